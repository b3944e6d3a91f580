// The template routes on a new music database of each dialect: the three kinds on their own
// tables, their lists, single templates and assignment grids.
#include <gtest/gtest.h>

#include "framework/persistent_storage.h"
#include "musicdb/db_templates.h"
#include "musicdb/musicdb_test_support.h"

namespace velora {
namespace {

// Sends requests to the template routes and checks both the answers and the rows left in the
// database. Creating and listing go through the routes themselves, while direct SQL sets up states
// that no route call here makes, such as a name column that disagrees with the stored document. A
// word in the path picks the kind and a number picks the assignment grid, but the station travels
// with the request. The tests count rows in whole tables, so they need a new database for each
// run, with stations numbered 1 and 2.
class TemplateRoutes : public MusicDBRequests {
 protected:
  void SetUp() override {
    MusicDBRequests::SetUp();
    // A skip or fatal failure in the base set-up only returns from that function, so without this
    // check the insert would still run, with a connection that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    // With two stations a test can show that writing or reading the grid of one leaves the other's
    // rows alone.
    Exec(QStringLiteral("INSERT INTO stations (name) VALUES ('Second')"));
  }
  // The ID comes from the server's answer, so tests use the number the database gave and not one
  // written in the upload. An answer without an ID gives an empty string.
  QString Create(const QString& kind, const QString& json) {
    auto answer = Send({"POST", QStringLiteral("/templates/%1/items").arg(kind), json});
    return answer->AsObject()->FindString(QStringLiteral("ID"), {});
  }
  // The names stay in the order of the answer; sorting them here would hide a wrong order from the
  // route.
  QString Names(const QString& kind) {
    QStringList names;
    auto list = Send({"GET", QStringLiteral("/templates/%1/items").arg(kind), {}})->AsArray();
    for (int i = 0; i < list->GetCount(); ++i)
      names << list->GetItem(i)->AsObject()->FindString(QStringLiteral("Name"), {});
    return names.join(u',');
  }
};

// Ties the word used in the path to the table that must receive the templates and to the one that
// must receive their assignments.
struct TKindCase {
  const char* word;
  const char* table;
  const char* assignments;
};
const TKindCase kKinds[] = {
    {"hour", "templates", "template_assignment"},
    {"music", "musictemplates", "musictemplate_assignment"},
    {"transitions", "transitiontemplates", "transitiontemplate_assignment"}};

TEST_P(TemplateRoutes, EachKindOnItsOwnTable) {
  for (const TKindCase& k : kKinds) {
    SCOPED_TRACE(k.word);
    const QString kind = QString::fromLatin1(k.word);
    // The later name in the alphabet is created first, so the list "Alpha,beta" below can only
    // come from sorting by name, not from the order of insertion.
    const QString b = Create(kind, R"({"Name":"beta","Description":"second"})");
    const QString a = Create(kind, R"({"Name":"Alpha","ID":"77"})");
    EXPECT_EQ(Count(QString::fromLatin1(k.table)), 2);
    EXPECT_NE(a, QStringLiteral("77"));
    EXPECT_EQ(Names(kind), QStringLiteral("Alpha,beta"));
    auto one = Send({"GET", QStringLiteral("/templates/%1/items/%2").arg(kind, b), {}})->AsObject();
    EXPECT_EQ(one->FindString(QStringLiteral("ID"), {}), b);
    EXPECT_EQ(one->FindString(QStringLiteral("Name"), {}), QStringLiteral("beta"));
    EXPECT_EQ(one->FindString(QStringLiteral("Description"), {}), QStringLiteral("second"));

    // Name and description come from the columns; an ID in the upload means nothing.
    Send({"PUT", QStringLiteral("/templates/%1/items/%2").arg(kind, b),
          R"({"Name":"Gamma","ID":"999"})"});
    // The preceding PUT left Gamma in both the column and the stored document. Changing only the
    // column makes them disagree: the answer must say Delta while xmldata still holds Gamma.
    Exec(QStringLiteral("UPDATE %1 SET name='Delta' WHERE idx=%2")
             .arg(QString::fromLatin1(k.table), b));
    one = Send({"GET", QStringLiteral("/templates/%1/items/%2").arg(kind, b), {}})->AsObject();
    EXPECT_EQ(one->FindString(QStringLiteral("Name"), {}), QStringLiteral("Delta"));
    EXPECT_EQ(one->FindString(QStringLiteral("ID"), {}), b);
    EXPECT_TRUE(Column(QStringLiteral("SELECT xmldata FROM %1 WHERE idx=%2")
                           .arg(QString::fromLatin1(k.table), b))
                    .value(0)
                    .contains(QStringLiteral("Gamma")));

    EXPECT_EQ(Failure({"GET", QStringLiteral("/templates/%1/items/99").arg(kind), {}}),
              QStringLiteral("EMessage: Invalid ID: 99"));
    EXPECT_EQ(Failure({"POST", QStringLiteral("/templates/%1/items").arg(kind), {}}),
              QStringLiteral("Exception: Missing upload document"));
    EXPECT_EQ(Failure({"POST", QStringLiteral("/templates/%1/items").arg(kind), "[]"}),
              QStringLiteral("Exception: Invalid upload document type"));
    // The upload is a valid object here, so the user level alone causes the refusal.
    EXPECT_EQ(
        Failure({"POST", QStringLiteral("/templates/%1/items").arg(kind), "{}", {}, {}, ulDJ}),
        QStringLiteral("403 You must be Manager to perform this operation"));
    // None of the refused uploads may leave a row behind, so the table still holds just the two
    // templates from the start of the loop.
    EXPECT_EQ(Count(QString::fromLatin1(k.table)), 2);

    // Deleting removes the template's assignments of every station.
    for (const char* station : {"1", "2"})
      Send(
          {"PUT",
           QStringLiteral("/templates/%1/assignment/0").arg(kind),
           QStringLiteral(
               R"([{"Condition":"","Day":1,"Hour":7,"Template":"%1"},{"Day":1,"Hour":8,"Template":"%2"}])")
               .arg(b, a),
           {},
           QString::fromLatin1(station)});
    // Two rows for each of two stations make 4. Deleting beta takes the hour 7 row of both
    // stations, and the 2 rows pointing at Alpha stay.
    EXPECT_EQ(Count(QString::fromLatin1(k.assignments)), 4);
    Send({"DELETE", QStringLiteral("/templates/%1/items/%2").arg(kind, b), {}});
    EXPECT_EQ(Count(QString::fromLatin1(k.assignments)), 2);
    EXPECT_EQ(Names(kind), QStringLiteral("Alpha"));
  }
  // The kinds keep apart.
  EXPECT_EQ(Count(QStringLiteral("templates")), 1);
}

TEST_P(TemplateRoutes, AnHourTemplateKeepsItsItems) {
  auto t = CreateObject<TDBTemplate>(nullptr);
  t->SetName(QStringLiteral("Morning"));
  t->Add(CreateObject<TStartOfHourDBTemplateItem>(nullptr));
  t->Add(CreateObject<TMusicBlockDBTemplateItem>(nullptr));
  t->Add(CreateObject<TAdvertisingDBTemplateItem>(nullptr));
  t->Add(CreateObject<TEndOfHourDBTemplateItem>(nullptr));
  // The upload is the template's own tree as JSON, so this covers the whole path from tree to
  // stored XML and back to a tree.
  const QString id = Create(QStringLiteral("hour"), t->Save(0)->AsJSon(false, false));
  auto back = CreateObject<TDBTemplate>(nullptr);
  back->Load(Send({"GET", QStringLiteral("/templates/hour/items/") + id, {}}));
  EXPECT_EQ(back->GetID(), QString());  // not a stored field
  EXPECT_TRUE(back->Equals(t)) << back->Save(0)->AsJSon(false, false).toStdString();
  // The document is stored as XML although it arrived as JSON. The prefix also pins the attribute
  // order and the first item's place.
  EXPECT_TRUE(Column(QStringLiteral("SELECT xmldata FROM templates"))
                  .value(0)
                  .startsWith(QStringLiteral(
                      "<DBTemplate Name=\"Morning\"><DBTemplateItem Class=\"StartOfHour\"")));
}

// Station 1 gets four rows in music grid 0 and station 2 gets one, five in total. One of the four
// is then taken out of view by a different means for each dialect, so the same three rows are
// expected from the list everywhere.
TEST_P(TemplateRoutes, AssignmentGrids) {
  const QString music = Create(QStringLiteral("music"), R"({"Name":"M"})");
  const QString gone = Create(QStringLiteral("music"), R"({"Name":"Gone"})");
  Send({"PUT",
        "/templates/music/assignment/0",
        QStringLiteral(R"([{"Condition":"Even","Day":2,"Hour":7,"Template":"%1"},
                            {"Day":2,"Hour":8,"Template":"%1"},
                            {"Day":3,"Hour":7,"Template":"%1"},
                            {"Day":2,"Hour":9,"Template":"%2"}])")
            .arg(music, gone),
        {},
        QStringLiteral("1")});
  // Same grid number and template but another station: this row must neither replace the four
  // above nor show up in station 1's answers.
  Send({"PUT",
        "/templates/music/assignment/0",
        QStringLiteral(R"([{"Day":2,"Hour":7,"Template":"%1"}])").arg(music),
        {},
        QStringLiteral("2")});
  // An assignment whose template is gone; only SQLite, which does not enforce the reference, can
  // hold one.
  if (dialect == kDialectSQLite)
    Exec(QStringLiteral("DELETE FROM musictemplates WHERE idx=") + gone);
  else
    Exec(QStringLiteral("UPDATE musictemplate_assignment SET subplaylist=1 WHERE template=") +
         gone);
  struct Case {
    QStringList parameters;
    // An assignment with no condition gives "/2/8", which sorts before "Even/2/7" because the
    // slash precedes letters. A day that is not a number, as in "day=x", filters nothing and gives
    // the same rows as no parameters.
    QStringList expected;  // Condition/Day/Hour, sorted
  } const cases[] = {
      {{"day=2"}, {"/2/8", "Even/2/7"}},
      {{"day=2", "hour=7"}, {"Even/2/7"}},
      {{"day=x"}, {"/2/8", "/3/7", "Even/2/7"}},
      {{}, {"/2/8", "/3/7", "Even/2/7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters.join(u' ').toStdString());
    auto list =
        Send({"GET", "/templates/music/assignment/0", {}, c.parameters, QStringLiteral("1")})
            ->AsArray();
    QStringList got;
    for (int i = 0; i < list->GetCount(); ++i) {
      auto e = list->GetItem(i)->AsObject();
      // On SQLite the row for the deleted template is still in the table, so this shows that the
      // list leaves it out.
      EXPECT_EQ(e->FindString(QStringLiteral("Template"), {}), music);
      // The default of -9 lies outside the uploaded values, so a missing day or hour shows up as a
      // mismatch.
      got << QStringLiteral("%1/%2/%3")
                 .arg(e->FindString(QStringLiteral("Condition"), {}))
                 .arg(e->FindInteger(QStringLiteral("Day"), -9))
                 .arg(e->FindInteger(QStringLiteral("Hour"), -9));
    }
    got.sort();
    EXPECT_EQ(got, c.expected);
  }
  // On the other dialects the fourth row was moved to grid 1 and is found there; on SQLite it
  // stayed in grid 0 and this grid is empty.
  EXPECT_EQ(Send({"GET", "/templates/music/assignment/1", {}, {}, QStringLiteral("1")})
                ->AsArray()
                ->GetCount(),
            dialect == kDialectSQLite ? 0 : 1);

  // An empty upload empties that grid only.
  const QString transition = Create(QStringLiteral("transitions"), R"({"Name":"T"})");
  for (const char* sub : {"1", "2"})
    Send({"PUT",
          QStringLiteral("/templates/transitions/assignment/") + QLatin1String(sub),
          QStringLiteral(R"([{"Day":1,"Hour":1,"Template":"%1"}])").arg(transition),
          {},
          QStringLiteral("1")});
  Send({"PUT", "/templates/transitions/assignment/1", "[]", {}, QStringLiteral("1")});
  // Grid 1 was emptied, and grid 2 of the same station keeps its row.
  EXPECT_EQ(Rows(QStringLiteral("SELECT station, subplaylist FROM transitiontemplate_assignment")),
            QStringList({"1|2"}));
  // Nothing was removed from the music table: four rows of station 1, counting the hidden or moved
  // one, and one of station 2.
  EXPECT_EQ(Count(QStringLiteral("musictemplate_assignment")), 5);

  // A day beyond 32 bits fails and changes nothing.
  EXPECT_TRUE(
      Failure({"PUT",
               "/templates/transitions/assignment/2",
               QStringLiteral(R"([{"Day":4294967296,"Hour":1,"Template":"%1"}])").arg(transition),
               {},
               QStringLiteral("1")})
          .startsWith(QStringLiteral("EConvertError")));
  // 4294967296 is 2 to the power of 32 and would become 0 if cut to 32 bits. The row already in
  // grid 2 must survive the failed upload, although a successful one would have replaced it.
  EXPECT_EQ(Count(QStringLiteral("transitiontemplate_assignment")), 1);
  // Assignments are uploaded as an array, the reverse of the template upload, where an object is
  // required and an array is refused.
  EXPECT_EQ(Failure({"PUT", "/templates/hour/assignment/0", "{}", {}, QStringLiteral("1")}),
            QStringLiteral("Exception: Invalid upload document type"));
}

// Runs each test above once for every dialect in the list, with the dialect in the test's name.
INSTANTIATE_TEST_SUITE_P(Dialects, TemplateRoutes, ::testing::ValuesIn(kTestDialects),
                         DialectCaseName);

}  // namespace
}  // namespace velora
