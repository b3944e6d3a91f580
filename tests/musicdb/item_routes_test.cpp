// The routes on an item's side tables on a new music database of each dialect: folders,
// restrictions, campaigns and play history, and the list-wide folder and type operations.
#include <gtest/gtest.h>

#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "musicdb/db_item_columns.h"
#include "musicdb/musicdb_test_support.h"

namespace velora {
namespace {

// The tests address these rows by literal number, so the insertion order matters: items one, two
// and three are 1 to 3, folders A and B are 1 and 2, and the added station is used as "2" beside
// station "1".
class ItemRoutes : public MusicDBRequests {
 protected:
  void SetUp() override {
    MusicDBRequests::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before the inserts run.
    if (IsSkipped() || HasFatalFailure()) return;
    Exec(QStringLiteral("INSERT INTO stations (name) VALUES ('Second')"));
    for (const char* title : {"one", "two", "three"})
      Exec(QStringLiteral("INSERT INTO items (title) VALUES ('%1')").arg(QLatin1String(title)));
    for (const char* name : {"A", "B"})
      Exec(QStringLiteral("INSERT INTO folders (name) VALUES ('%1')").arg(QLatin1String(name)));
  }
};

TEST_P(ItemRoutes, FoldersOfAnItemAndOfManyItems) {
  Send({"PUT", "/items/1/folders", R"(["1","2"])"});
  Send({"PUT", "/items/2/folders", R"(["2"])"});
  Send({"PUT", "/items/3/folders", R"(["1"])"});
  auto folders = Send({"GET", "/items/1/folders", {}})->AsArray();
  // The order of the folder IDs is not part of what is tested, so they are sorted before the
  // comparison.
  QStringList ids;
  for (int i = 0; i < folders->GetCount(); ++i) ids << folders->GetItem(i)->AsString()->GetValue();
  ids.sort();
  EXPECT_EQ(ids, QStringList({"1", "2"}));
  Send({"PUT", "/items/1/folders", R"(["2"])"});
  EXPECT_EQ(SendJSON({"GET", "/items/1/folders", {}}), Json(R"(["2"])"));
  EXPECT_EQ(Failure({"GET", "/items/x/folders", {}}),
            QStringLiteral("EConvertError: 'x' is not a valid integer value"));

  // The last two values of a request are the station and the user's level. A DJ is refused here,
  // while the same operation passes with ulFolderManager below.
  EXPECT_EQ(Failure({"POST", "/items", R"(["1"])", {"deletefromallfolders"}, "1", ulDJ}),
            QStringLiteral("403 You must be Folder Manager to perform this operation"));
  EXPECT_EQ(
      SendJSON({"POST", "/items", R"(["1","2"])", {"deletefromallfolders"}, "1", ulFolderManager}),
      Json("null"));
  // Before the call item 1 was in folder 2, item 2 in folder 2 and item 3 in folder 1. Only the
  // listed items 1 and 2 lose their rows.
  EXPECT_EQ(Rows(QStringLiteral("SELECT item, folder FROM item_folders")), QStringList({"3|1"}));
}

// Setting a type needs a higher level than emptying folders: ulFolderManager, enough for
// deletefromallfolders, is refused here.
TEST_P(ItemRoutes, SettingTheTypeOfManyItems) {
  EXPECT_EQ(Failure({"POST", "/items", R"(["1"])", {"settype=Music"}, "1", ulFolderManager}),
            QStringLiteral("403 You must be Manager to perform this operation"));
  Send({"POST", "/items", R"(["1","3"])", {"settype=Music"}, "1", ulManager});
  // Item 2 was not in the list, so its NULL shows that the update stays with the listed IDs.
  EXPECT_EQ(Rows(QStringLiteral("SELECT idx, type FROM items ORDER BY idx")),
            QStringList({"1|Music", "2|NULL", "3|Music"}));
  // A key that names no type clears it.
  Send({"POST", "/items", R"(["3"])", {"settype=Nothing"}});
  EXPECT_EQ(Rows(QStringLiteral("SELECT idx, type FROM items ORDER BY idx")),
            QStringList({"1|Music", "2|NULL", "3|NULL"}));
  // A bad ID fails the whole list.
  EXPECT_EQ(Failure({"POST", "/items", R"(["2","x"])", {"settype=Jingle"}}),
            QStringLiteral("EConvertError: 'x' is not a valid integer value"));
  // The valid "2" stands before the "x", so a type left on item 2 would mean that part of the list
  // had been applied before the error.
  EXPECT_EQ(Rows(QStringLiteral("SELECT type FROM items WHERE idx=2")), QStringList({"NULL"}));
}

TEST_P(ItemRoutes, RestrictionsArePerStation) {
  // One character per hour of the week.
  const QString hours = QStringLiteral("110").leftJustified(168, u'0');
  // The hours text is "110" filled up with zeros to 168 characters, 7 days of 24 hours, so just
  // the first two are set. It has to come back at the same length.
  Send({"PUT",
        "/items/1/restrictions",
        QStringLiteral(R"({"Hours":"%1","NotBefore":"2026-05-17T08:00:00"})").arg(hours),
        {},
        "1"});
  // This upload for the same item goes to station 2 and must leave the row of station 1 alone. The
  // reads below check both, and fields that were not set are missing from the answers.
  Send({"PUT", "/items/1/restrictions", R"({"NotAfter":"2026-06-01T00:00:00"})", {}, "2"});
  EXPECT_EQ(SendJSON({"GET", "/items/1/restrictions", {}, {}, "1"}),
            Json(QStringLiteral(R"({"Hours":"%1","NotBefore":"2026-05-17T08:00:00"})")
                     .arg(hours)
                     .toUtf8()
                     .constData()));
  EXPECT_EQ(SendJSON({"GET", "/items/1/restrictions", {}, {}, "2"}),
            Json(R"({"NotAfter":"2026-06-01T00:00:00"})"));
  // An item without a restriction row answers with an empty object, not with a failure.
  EXPECT_EQ(SendJSON({"GET", "/items/2/restrictions", {}, {}, "1"}), Json("{}"));

  // Without an upload, or with nothing in it, only the request station's row goes.
  Send({"PUT", "/items/1/restrictions", {}, {}, "2"});
  EXPECT_EQ(Rows(QStringLiteral("SELECT item, station FROM item_restrictions")),
            QStringList({"1|1"}));
  // Fields that are present but empty count as nothing, so this removes the last row instead of
  // storing one with blank values.
  Send({"PUT", "/items/1/restrictions", R"({"Hours":"","NotBefore":"","NotAfter":""})", {}, "1"});
  EXPECT_EQ(Count(QStringLiteral("item_restrictions")), 0);
  EXPECT_EQ(Failure({"PUT", "/items/1/restrictions", {}, {}, "1", ulDJ}),
            QStringLiteral("403 You must be Manager to perform this operation"));
}

TEST_P(ItemRoutes, CampaignsAreNumberedInListOrder) {
  // The campaign number comes from the position in the list, here 1 to 3. The first entry fills
  // the fields and side lists, while the other two leave most of them out to show the defaults.
  Send(
      {"PUT", "/items/1/campaigns",
       R"([{"Description":"first","Position":"Top","Priority":5,"Reminder":"2","NotBefore":"2026-05-01T00:00:00",)"
       R"("Stations":["1","2"],"Regions":[3],"Entries":[{"Weekday":1,"Hour":8,"Block":2}]},)"
       R"({"Description":"second","Enabled":false},{"Description":"third"}])"});
  // A missing priority is stored as 0, a missing reminder as NULL and a missing Enabled as 1, as
  // the third row shows. The second is 0 because it was sent as false.
  EXPECT_EQ(Rows(QStringLiteral("SELECT campaign, description, priority, reminder, enabled FROM "
                                "item_campaigns ORDER BY campaign")),
            QStringList({"1|first|5|2|1", "2|second|0|NULL|0", "3|third|0|NULL|1"}));
  auto campaigns = Send({"GET", "/items/1/campaigns", {}})->AsArray();
  ASSERT_EQ(campaigns->GetCount(), 3);
  // The campaigns are compared as text and sorted, so the order of the answer does not matter.
  // Each text begins with its Description, which puts "first" ahead of "second" and "third".
  QStringList answers;
  for (int i = 0; i < campaigns->GetCount(); ++i)
    answers << campaigns->GetItem(i)->AsJSon(false, true);
  answers.sort();
  EXPECT_EQ(answers.first(),
            Json(R"({"Description":"first","Position":"Top","Priority":5,"Reminder":"2",)"
                 R"("NotBefore":"2026-05-01T00:00:00","Enabled":true,"Stations":["1","2"],)"
                 R"("Regions":[3],"Entries":[{"Weekday":1,"Hour":8,"Block":2}]})"));
  // Unset values are answered in two ways: Position, Priority and the three lists appear with
  // empty or zero values, whereas Reminder and NotBefore are left out.
  EXPECT_TRUE(answers.contains(Json(
      R"({"Description":"second","Position":"","Priority":0,"Enabled":false,"Stations":[],"Regions":[],"Entries":[]})")));

  // A second list replaces the first; without a list all go.
  Send({"PUT", "/items/1/campaigns", R"([{"Description":"only"}])"});
  EXPECT_EQ(Rows(QStringLiteral("SELECT campaign, description FROM item_campaigns")),
            QStringList({"1|only"}));
  // The first campaign had stations 1 and 2 and its replacement has none, so rows remaining here
  // would belong to a campaign that is gone.
  EXPECT_EQ(Count(QStringLiteral("item_campaign_stations")), 0);
  Send({"PUT", "/items/1/campaigns", {}});
  EXPECT_EQ(Count(QStringLiteral("item_campaigns")), 0);
  // 4294967296 is 2 to the power of 32. Cut down to 32 bits it would become 0, a valid priority,
  // so the upload has to fail instead. The wording of the message is left open.
  EXPECT_NE(Failure({"PUT", "/items/1/campaigns", R"([{"Priority":4294967296}])"}), QString());
}

TEST_P(ItemRoutes, HistoryListsTheStationsPlaysByStartTime) {
  auto log = connection->PrepareStatement(QStringLiteral(
      "INSERT INTO playlistlog (starttime, station, studio, item, uniqueid, duration, info) VALUES "
      "(:start, :station, :studio, 1, :id, :duration, :info)"));
  // The rows are deliberately not in time order, and the earliest belongs to station 2. The answer
  // therefore has to sort by start time and filter by station to match.
  struct Row {
    const char* start;
    int station;
    const char* id;
    double duration;   // < 0: NULL
    const char* info;  // null: NULL
  } rows[] = {{"2026-05-17T09:00:00", 1, "b", 180.5, nullptr},
              {"2026-05-17T08:00:00", 1, "a", -1, "live"},
              {"2026-05-17T07:00:00", 2, "c", 60, "other station"}};
  // One prepared statement serves all rows, so each pass binds every parameter, with an explicit
  // NULL where a row has no value, and does not count on what the previous pass left.
  for (const Row& row : rows) {
    log->SetTimestampByName(QStringLiteral("start"),
                            ISOToDateTime(QString::fromLatin1(row.start), 0));
    log->SetIntByName(QStringLiteral("station"), row.station);
    log->SetStringByName(QStringLiteral("studio"), QStringLiteral("S1"));
    log->SetStringByName(QStringLiteral("id"), QString::fromLatin1(row.id));
    if (row.duration < 0)
      log->SetNullByName(QStringLiteral("duration"), ftFloat);
    else
      log->SetFloatByName(QStringLiteral("duration"), row.duration);
    if (row.info)
      log->SetStringByName(QStringLiteral("info"), QString::fromLatin1(row.info));
    else
      log->SetNullByName(QStringLiteral("info"), ftString);
    log->ExecuteUpdatePrepared();
  }
  // The NULL duration of "a" and the NULL info of "b" are left out of their objects instead of
  // being sent as null or zero.
  EXPECT_EQ(
      SendJSON({"GET", "/items/1/history", {}, {}, "1"}),
      Json(R"([{"Time":"2026-05-17T08:00:00","Studio":"S1","PlaybackID":"a","Info":"live"},)"
           R"({"Time":"2026-05-17T09:00:00","Studio":"S1","PlaybackID":"b","Duration":180.5}])"));
  EXPECT_EQ(SendJSON({"GET", "/items/2/history", {}, {}, "1"}), Json("[]"));
}

// The fixture has no item 5, yet the message is about the protocol, so the parameter is refused
// before a missing item could be reported.
TEST_P(ItemRoutes, OldClientsAskingByExternalIDAreTurnedAway) {
  EXPECT_EQ(Failure({"GET", "/items/5", {}, {"externalid=1"}}),
            QStringLiteral("Exception: Protocol error, please upgrade client"));
}

TEST_P(ItemRoutes, ArtistTitleAndAttributeLists) {
  // Items 1 and 2 now share artist and title, so the lists must merge them into one entry. Item 3
  // keeps the title "three" under another artist.
  Exec(QStringLiteral("UPDATE items SET artist='Band', title='Song' WHERE idx IN (1, 2)"));
  Exec(QStringLiteral("UPDATE items SET artist='Act' WHERE idx=3"));
  auto slot = connection->PrepareStatement(
      QStringLiteral("INSERT INTO playlist (station, subplaylist, slot, pos, item) VALUES "
                     "(:station, 0, :slot, :pos, :item)"));
  struct Play {
    int station;
    const char* slot;
    int item;
  } plays[] = {{1, "2026-05-17T08:00:00", 1},
               {1, "2026-05-17T09:00:00", 2},
               {1, "2026-05-17T11:00:00", 1},
               {2, "2026-05-17T10:00:00", 3}};
  // The position counts on across stations and slots, so no two rows share one.
  int pos = 0;
  for (const Play& p : plays) {
    slot->SetIntByName(QStringLiteral("station"), p.station);
    slot->SetTimestampByName(QStringLiteral("slot"), ISOToDateTime(QString::fromLatin1(p.slot), 0));
    slot->SetIntByName(QStringLiteral("pos"), pos++);
    slot->SetIntByName(QStringLiteral("item"), p.item);
    slot->ExecuteUpdatePrepared();
  }
  // The last use before the reference time, in the request's station.
  EXPECT_EQ(
      SendJSON({"GET", "/items", {}, {"artists", "time=2026-05-17T10:30:00"}, "1"}),
      Json(R"([{"Name":"Act","LastUse":""},{"Name":"Band","LastUse":"2026-05-17T09:00:00"}])"));
  // At 08:30 only the 08:00 play of item 1 has happened, so Song shows that time. The artists call
  // above, at 10:30, takes 09:00 from item 2 for Band and ignores the play at 11:00. Act and
  // "three" stay empty because item 3 was played only in station 2.
  EXPECT_EQ(
      SendJSON({"GET", "/items", {}, {"titles", "time=2026-05-17T08:30:00"}, "1"}),
      Json(R"([{"Name":"Song","LastUse":"2026-05-17T08:00:00"},{"Name":"three","LastUse":""}])"));

  // Polka and Pop share the prefix "Po" and Rock does not. Pop also occurs under Mood, so the
  // values of Genre must be selected by name, and Pop is inserted before Polka so that the sorted
  // answer differs from the insertion order.
  for (auto [item, name, value] : {std::tuple{1, "Genre", "Pop"},
                                   {2, "Genre", "Polka"},
                                   {3, "Genre", "Rock"},
                                   {1, "Mood", "Pop"}}) {
    auto attribute = connection->PrepareStatement(QStringLiteral(
        "INSERT INTO item_attributes (item, name, value) VALUES (:item, :name, :value)"));
    attribute->SetIntByName(QStringLiteral("item"), item);
    attribute->SetStringByName(QStringLiteral("name"), QString::fromLatin1(name));
    attribute->SetStringByName(QStringLiteral("value"), QString::fromLatin1(value));
    attribute->ExecuteUpdatePrepared();
  }
  // Genre is set on three items but is listed once.
  EXPECT_EQ(SendJSON({"GET", "/items", {}, {"attributes"}}), Json(R"(["Genre","Mood"])"));
  EXPECT_EQ(SendJSON({"GET", "/items", {}, {"attributevalues", "name=Genre"}}),
            Json(R"(["Polka","Pop","Rock"])"));
  EXPECT_EQ(SendJSON({"GET", "/items", {}, {"attributevalues", "name=Genre", "prefix=Po"}}),
            Json(R"(["Polka","Pop"])"));
}

TEST_P(ItemRoutes, StorageFilesAreFoundInEitherSpellingAndOnlyByTheirOwnName) {
  Exec(QStringLiteral("INSERT INTO storages (name) VALUES ('One')"));
  Exec(QStringLiteral("INSERT INTO storages (name) VALUES ('Two')"));
  // Returns the index of the new row by reading the highest one, which holds as long as indexes
  // grow and nothing else inserts in between.
  auto store = [&](int storage, const QString& filename) {
    auto insert = connection->PrepareStatement(QStringLiteral(
        "INSERT INTO items (title, storage, filename) VALUES ('f', :storage, :filename)"));
    insert->SetIntByName(QStringLiteral("storage"), storage);
    insert->SetStringByName(QStringLiteral("filename"), filename);
    insert->ExecuteUpdatePrepared();
    return Column(QStringLiteral("SELECT MAX(idx) FROM items")).value(0).toLongLong();
  };
  const int64_t backslash = store(2, QStringLiteral("Pop\\a.mp3"));
  const int64_t slash = store(2, QStringLiteral("Rock/b.mp3"));
  // Backslash spelling in another storage: the storage condition holds for both spellings.
  const int64_t other = store(1, QStringLiteral("Pop\\c.mp3"));
  // In an SQL LIKE pattern "_" stands for any one character and "%" for any run of them. Matched
  // as patterns, "a_b.mp3" would find axb.mp3 and "5%" would find 50%.mp3, so both lookups below
  // must find nothing, while the exact name 50%.mp3 is still found.
  const int64_t x = store(2, QStringLiteral("axb.mp3"));
  const int64_t percent = store(2, QStringLiteral("50%.mp3"));
  struct Case {
    const char* locator;
    int64_t found;  // 0: none
  } cases[] = {
      {"/storages/2/files/Pop/a.mp3", backslash}, {"/storages/2/files/Rock/b.mp3", slash},
      {"/STORAGES/1/files/Pop/c.mp3", other},     {"/storages/2/files/Pop/c.mp3", 0},
      {"/storages/2/files/axb.mp3", x},           {"/storages/2/files/a_b.mp3", 0},
      {"/storages/2/files/50%.mp3", percent},     {"/storages/2/files/5%", 0},
  };
  // Zero can stand for "none" because the items are numbered from 1.
  for (const Case& c : cases)
    EXPECT_EQ(FindStorageFileItem(*backend, QString::fromLatin1(c.locator)).value_or(0), c.found)
        << c.locator;
  // A locator that is not a storage path raises an exception, unlike a well-formed one without an
  // item, which gives an empty result.
  EXPECT_THROW(FindStorageFileItem(*backend, QStringLiteral("/x")), Exception);
}

// Every TEST_P above runs once for each value in kTestDialects, and SetUp is repeated each time,
// so a test cannot build on rows written by another.
INSTANTIATE_TEST_SUITE_P(Dialects, ItemRoutes, ::testing::ValuesIn(kTestDialects), DialectCaseName);

}  // namespace
}  // namespace velora
