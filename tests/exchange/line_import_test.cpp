// The line loop every line-per-entry format shares, and the lookup of items by ID.
#include <gtest/gtest.h>

#include "application/database_list.h"
#include "exchange/line_based_importer.h"
#include "exchange_test_support.h"
#include "item_database.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using namespace velora::test;

// A format of the tests: "bad" lines cannot be read ("bad" alone raises a bare EInvalidLine),
// "ID <id>" lines name an item of the database (automatic mode), any other line becomes a dummy
// titled with the line.
class TTestLineImporter : public TLineBasedPlaylistImporter {
public:
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;
  // Gives the importer its class ID and ties it to the extension "lines", which the test files
  // carry.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestLineImporter, TLineBasedPlaylistImporter>(
        {ClassIDAttribute(QStringLiteral("TestLines")), SupportsExtensionAttribute(QStringLiteral("lines"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // Direct access for the lookup table.
  using TBasePlaylistImporter::BeginImport;
  using TBasePlaylistImporter::CreateItemByID;

  // Read through GetEncoding during a load, so a test sets it before calling Load.
  TImportTextEncoding encoding = TImportTextEncoding::System;
  // Never reset between loads, so a test that loads twice sees the sum.
  int processed = 0;
  QStringList beginFiles;

protected:
  TImportTextEncoding GetEncoding() override { return encoding; }
  void BeginFile(const Ref<IPlaylist>& iResult, int iHour, int iBlock, const Ref<IDatabase>& iReferenceDatabase,
                 TFileImportTasks iTasks) override {
    fLastHour = 7;  // the base sets the start values again
    TLineBasedPlaylistImporter::BeginFile(iResult, iHour, iBlock, iReferenceDatabase, iTasks);
    // The third number is fLastHour after the base has run. It reads -1 when the base has reset
    // it; a 7 here would mean that values from an earlier file leak into the next one.
    beginFiles << QStringLiteral("%1/%2/%3").arg(iHour).arg(iBlock).arg(fLastHour);
  }
  void ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int, int, TFileImportTasks,
                   const Ref<IProgressIndicator>&) override {
    // Counted before anything can throw, so unreadable lines are included.
    ++processed;
    // Must come before the prefix check, which "bad" alone would also satisfy; the exception
    // without a message would then never be raised.
    if (iLine == QLatin1String("bad")) throw EInvalidLine();
    // Keeps what follows "bad", so "bad: no such hour" gives "Cannot read: no such hour".
    if (iLine.startsWith(QLatin1String("bad"))) throw EInvalidLine(QStringLiteral("Cannot read") + iLine.mid(3));
    if (iLine.startsWith(QLatin1String("ID "))) {
      iResult->Add(CreateItemByID(iLine.mid(3), lmAutomatic));
      return;
    }
    Ref<IPlaylistItem> dummy = FactoryOf(GetInstance()).CreateDummyPlaylistItem();
    dummy->SetTitle(iLine);
    iResult->Add(dummy);
  }
};

// Writes each call into one list, so a test can check the order of the calls as well as their
// values.
class TRecordingIndicator : public TDummyProgressIndicator {
public:
  void StartProgress() override { calls << QStringLiteral("start"); }
  void StopProgress() override { calls << QStringLiteral("stop"); }
  void SetMax(int64_t value) override { calls << QStringLiteral("max %1").arg(value); }
  void SetCurrentItem(const QString& value) override { calls << QStringLiteral("item ") + value; }
  void StepIt() override {
    calls << QStringLiteral("step");
    ++steps;
  }
  // A negative cancelAfter never cancels. With 1 the answer turns true after the first StepIt and
  // stays true, so it does not matter how often the loader asks.
  bool WasCanceled() override { return cancelAfter >= 0 && steps >= cancelAfter; }
  QStringList calls;
  int steps = 0;
  int cancelAfter = -1;
};

struct LineImport : ::testing::Test {
  // Overwrites the same file and uses the fixture's one importer, so loads within a test share its
  // counters. No reference database is passed, and the indicator may be null.
  Ref<IPlaylist> Load(const QByteArray& bytes, const Ref<IProgressIndicator>& indicator = nullptr) {
    WriteFile(file, bytes);
    return importer->LoadPlaylist(file, nullptr, kAllFileImportTasks, indicator);
  }
  // Declared first because the importer and the file path below are initialised from it.
  TExchangeInstance f;
  Ref<TTestLineImporter> importer = CreateObject<TTestLineImporter>(f.instance);
  QString file = f.Path(QStringLiteral("log.lines"));
};

TEST_F(LineImport, EveryKindOfLineEndEndsALineAndAnEmptyFileGivesAnEmptyPlaylist) {
  Ref<IPlaylist> empty = Load("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetCount(), 0);
  EXPECT_EQ(importer->processed, 0);
  // CR LF counts as one line end and a lone CR as another. The end after "d" adds no empty fifth
  // line.
  EXPECT_EQ(Titles(Load("a\r\nb\nc\rd\r\n")), QStringList({"a", "b", "c", "d"}));
  // One entry per load: BeginFile also runs for the empty file, although no line follows.
  EXPECT_EQ(importer->beginFiles, QStringList({"-1/-1/-1", "-1/-1/-1"}));
}

TEST_F(LineImport, AMalformedLineBecomesAnErrorItemInItsPlace) {
  Ref<IPlaylist> list = Load("one\ntwo\nbad: no such hour\nfour\nbad\n");
  ASSERT_EQ(list->GetCount(), 5);
  // The title of an error item is the exception's message, so the bare exception leaves it empty.
  // Loading goes on after a bad line, and the items around it keep their order.
  EXPECT_EQ(Titles(list), QStringList({"one", "two", "Cannot read: no such hour", "four", ""}));
  for (int index : {2, 4}) {
    SCOPED_TRACE(index);
    Ref<IPlaylistItem> error = list->GetItem(index);
    EXPECT_TRUE(Supports<IErrorPlaylistItem>(error));
    // The comment has four parts separated by CR: the file, the time, the line number and the
    // original text of the line.
    const QStringList comment = error->GetComment().split(u'\r');
    ASSERT_EQ(comment.size(), 4) << error->GetComment().toStdString();
    EXPECT_EQ(comment[0], file);
    EXPECT_FALSE(comment[1].isEmpty());  // the local date and time
  }
  EXPECT_EQ(list->GetItem(2)->GetComment().section(u'\r', 2), QStringLiteral("Line 2\rbad: no such hour"));
  EXPECT_EQ(list->GetItem(4)->GetComment().section(u'\r', 2), QStringLiteral("Line 4\rbad"));
}

TEST_F(LineImport, CountsLinesOnTheIndicatorAndStopsWhenCancelled) {
  auto indicator = std::make_shared<TRecordingIndicator>();
  Load("a\nb\n", indicator);
  // The maximum is the number of lines and is set before the start. Each line is announced before
  // it is processed and stepped afterwards.
  EXPECT_EQ(indicator->calls,
            QStringList({"max 2", "start", "item a", "step", "item b", "step", "stop"}));

  auto cancelling = std::make_shared<TRecordingIndicator>();
  cancelling->cancelAfter = 1;
  Ref<IPlaylist> result;
  // A cancelled load throws instead of returning the part read so far, so result is never
  // assigned.
  EXPECT_THROW(result = Load("a\nb\nc\n", cancelling), EAbort);
  EXPECT_FALSE(result);
  // "stop" still arrives although the load was aborted, and "b" is not even announced.
  EXPECT_EQ(cancelling->calls, QStringList({"max 3", "start", "item a", "step", "stop"}));
  EXPECT_EQ(importer->processed, 3);  // 2 + 1: the load ended after the first line

  // A file that cannot be read fails with the file system's error.
  auto failing = std::make_shared<TRecordingIndicator>();
  EXPECT_THROW(importer->LoadPlaylist(f.Path(QStringLiteral("missing.lines")), nullptr, kAllFileImportTasks, failing),
               Exception);
}

TEST_F(LineImport, AByteOrderMarkIsNeverPartOfTheFirstLine) {
  struct TCase {
    const char* name;
    TImportTextEncoding encoding;
    QByteArray bytes;
    QString first;
  };
  // The literals are split after the mark because a hex escape takes in all hex digits that
  // follow, and C, a and f are hex digits. The UTF-16 text needs its length given because it
  // contains zero bytes: 2 for the mark plus 6 characters of 2 bytes make 14. In the last case E9
  // followed by a line break is not valid UTF-8, so the text has to be read in the legacy code
  // page.
  const std::vector<TCase> cases = {
      {"UTF-8 mark, system encoding", TImportTextEncoding::System, "\xEF\xBB\xBF" "Caf\xC3\xA9\nx", "Café"},
      {"UTF-8 mark, UTF-8 format", TImportTextEncoding::UTF8, "\xEF\xBB\xBF" "Caf\xC3\xA9\nx", "Café"},
      {"UTF-16 LE mark", TImportTextEncoding::System, QByteArray("\xFF\xFE" "C\0a\0f\0\xE9\0\n\0x\0", 14), "Café"},
      {"no mark, valid UTF-8", TImportTextEncoding::System, "Caf\xC3\xA9\nx", "Café"},
      {"no mark, legacy page", TImportTextEncoding::System, "Caf\xE9\nx", "Café"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    importer->encoding = c.encoding;
    EXPECT_EQ(Titles(Load(c.bytes)), QStringList({c.first, "x"}));
  }
}

// --- item lookup by ID -------------------------------------------------------------------------

struct TLookupFixture {
  // Sets the ID and the enabled state before the database joins the list. The concrete type is
  // returned so that a test can go on to fill it with items and settings.
  template <class D>
  Ref<D> AddDatabase(const QString& uniqueID, bool enabled = true) {
    auto database = CreateObject<D>(f.instance);
    database->uniqueID = uniqueID;
    database->SetEnabled(enabled);
    f.instance->GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(database));
    return database;
  }
  TExchangeInstance f;
  Ref<TTestLineImporter> importer = CreateObject<TTestLineImporter>(f.instance);
};

TEST(ItemLookup, FindsTheAnsweringDatabaseAndTurnsFailuresIntoErrorItems) {
  // setUp fills the fixture's database list and returns the reference database, or null for none.
  // An empty warning means that none may be reported.
  struct TCase {
    const char* name;
    std::function<Ref<IDatabase>(TLookupFixture&)> setUp;  // returns the reference database
    const char* id;
    int mode;
    std::string title;  // the item's title
    bool error;         // an error item
    std::string warning;
  };
  // Put takes the database ID, the external ID and the title. Mode 0 looks up by database ID and
  // mode 1 by external ID; mode 2 chooses by the database's options. Failures still produce an
  // item, and its title repeats the warning.
  const std::vector<TCase> cases = {
      {"mode 0 with a reference database: that database's item",
       [](TLookupFixture& t) {
         // This database is enabled, comes first and also knows ID 7, so only a preference for the
         // reference database can give "reference 7".
         t.AddDatabase<TItemDBConnection>("first")->Put("7", "", "first 7");
         auto reference = t.AddDatabase<TPlainItemDatabase>("reference");
         reference->Put("7", "", "reference 7");
         return std::dynamic_pointer_cast<IDatabase>(reference);
       },
       "7", 0, "reference 7", false, ""},
      {"no reference database: the first enabled one",
       [](TLookupFixture& t) {
         // The disabled database comes first and holds the same ID, which shows that it is passed
         // over and not merely empty.
         t.AddDatabase<TPlainItemDatabase>("off", false)->Put("7", "", "off 7");
         t.AddDatabase<TPlainItemDatabase>("on")->Put("7", "", "on 7");
         return Ref<IDatabase>();
       },
       "7", 0, "on 7", false, ""},
      {"no database at all", [](TLookupFixture&) { return Ref<IDatabase>(); }, "7", 0,
       "No active database connection found.", true, "No active database connection found."},
      {"an unknown database ID", [](TLookupFixture& t) { t.AddDatabase<TPlainItemDatabase>("db"); return Ref<IDatabase>(); },
       "8", 0, "Item 8 not found", true, "Item 8 not found"},
      {"mode 1 on a database that is no connection",
       [](TLookupFixture& t) {
         // The external ID does exist here, so the error comes from the kind of database and not
         // from a failed search.
         t.AddDatabase<TPlainItemDatabase>("db")->Put("7", "x7", "db 7");
         return Ref<IDatabase>();
       },
       "x7", 1, "Create by External ID requires a VeloraDB connection", true,
       "Create by External ID requires a VeloraDB connection"},
      {"mode 1 on a connection",
       [](TLookupFixture& t) {
         t.AddDatabase<TItemDBConnection>("db")->Put("7", "x7", "db 7");
         return Ref<IDatabase>();
       },
       "x7", 1, "db 7", false, ""},
      {"mode 2 with external IDs",
       [](TLookupFixture& t) {
         auto db = t.AddDatabase<TItemDBConnection>("db");
         // Both items below answer to "x7", one by external ID and one by database ID. This option
         // makes mode 2 take the external one; the next case leaves it unset and expects the
         // opposite.
         db->options = TDBOptions{dboUseExternalIDs};
         db->Put("7", "x7", "db 7");
         db->Put("x7", "", "wrong: by database ID");
         return Ref<IDatabase>();
       },
       "x7", 2, "db 7", false, ""},
      {"mode 2 without external IDs",
       [](TLookupFixture& t) {
         auto db = t.AddDatabase<TItemDBConnection>("db");
         db->Put("7", "x7", "wrong: by external ID");
         db->Put("x7", "", "db x7");
         return Ref<IDatabase>();
       },
       "x7", 2, "db x7", false, ""},
      {"mode 2 on a database that is no connection: by database ID",
       [](TLookupFixture& t) {
         t.AddDatabase<TPlainItemDatabase>("db")->Put("x7", "", "db x7");
         return Ref<IDatabase>();
       },
       "x7", 2, "db x7", false, ""},
      {"an unknown external ID, AutoCreateErrorItem off",
       [](TLookupFixture& t) {
         // With the setting off, an unknown external ID gives an error item and a warning. The
         // next test covers the setting switched on.
         t.AddDatabase<TItemDBConnection>("db")->config["AutoCreateErrorItem"] = "off";
         return Ref<IDatabase>();
       },
       "x9", 1, "External ID x9 not found", true, "External ID x9 not found"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so databases and warnings do not carry over.
    TLookupFixture t;
    Ref<IDatabase> reference = c.setUp(t);
    // CreateItemByID is called directly and not through LoadPlaylist, so the import must be begun
    // by hand to hand over the reference database.
    t.importer->BeginImport(QStringLiteral("log.txt"), reference);
    Ref<IPlaylistItem> item = t.importer->CreateItemByID(QString::fromLatin1(c.id), c.mode);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetTitle().toStdString(), c.title);
    EXPECT_EQ(bool(Supports<IErrorPlaylistItem>(item)), c.error);
    const QStringList warnings = StringsText(t.importer->GetWarnings());
    // Joined with a bar so that an unexpected second warning would show up in the comparison.
    EXPECT_EQ(warnings.join(u'|').toStdString(), c.warning);
  }
}

TEST(ItemLookup, AnUnknownExternalIDBecomesOneNewDatabaseItemWhenTheDatabaseSaysSo) {
  // The empty name stands for a database without a folder set, where the new item goes to the
  // default folder.
  for (const QString& folder : {QStringLiteral("Missing"), QString()}) {
    SCOPED_TRACE(folder.toStdString());
    TLookupFixture t;
    auto db = t.AddDatabase<TItemDBConnection>(QStringLiteral("db"));
    // The ID lines are looked up in automatic mode, which uses external IDs only with this option
    // set.
    db->options = TDBOptions{dboUseExternalIDs};
    db->config["AutoCreateErrorItem"] = "on";
    db->config["AutoCreateErrorItemFolder"] = folder;
    WriteFile(t.f.Path(QStringLiteral("log.lines")), "ID x9\nID x9\n");
    Ref<IPlaylist> list = t.importer->LoadPlaylist(t.f.Path(QStringLiteral("log.lines")), nullptr,
                                                   kAllFileImportTasks, nullptr);
    ASSERT_EQ(list->GetCount(), 2);
    // The first line saved one item; the second found it.
    ASSERT_EQ(db->byID.size(), 1u);
    const auto& [id, saved] = *db->byID.begin();
    EXPECT_EQ(saved->GetExternalID(), QStringLiteral("x9"));
    EXPECT_EQ(db->folders[id], folder.isEmpty() ? QStringLiteral("<default folder>") : folder);
    // Both entries are the very object the database saved, so the second line created no copy.
    EXPECT_EQ(list->GetItem(0), saved);
    EXPECT_EQ(list->GetItem(1), saved);
    EXPECT_EQ(saved->GetDatabaseID(), id);
    // The new item keeps the title and comment an error item would have, with the log file first
    // in the comment, but it now has a database ID and no warning is raised.
    EXPECT_EQ(saved->GetTitle(), QStringLiteral("External ID x9 not found"));
    EXPECT_TRUE(saved->GetComment().startsWith(t.f.Path(QStringLiteral("log.lines")) + u'\r'));
    EXPECT_EQ(t.importer->GetWarnings()->GetCount(), 0);
  }
}

TEST(ItemLookup, TheDatabaseAndItsSettingsAreLookedUpOncePerLoad) {
  TLookupFixture t;
  auto& f = t.f;
  auto& importer = t.importer;
  auto off = t.AddDatabase<TItemDBConnection>(QStringLiteral("off"), false);
  auto db = t.AddDatabase<TItemDBConnection>(QStringLiteral("db"));
  db->Put(QStringLiteral("1"), {}, QStringLiteral("one"));
  const QString file = f.Path(QStringLiteral("log.lines"));
  // The first database (disabled) is the default reference: name the enabled one.
  WriteFile(file, "ID 1\nID 1\nplain\nID 1\n");
  EXPECT_EQ(Titles(importer->LoadPlaylist(file, db, kAllFileImportTasks, nullptr)),
            QStringList({"one", "one", "plain", "one"}));
  // Three ID lines cost only the two reads of the first one, since the settings are kept for the
  // rest of the load.
  EXPECT_EQ(db->configReads, 2);  // the two settings, once
  // The items themselves are not kept: each ID line asks the database again, even for the same ID.
  EXPECT_EQ(db->lookups, 3);
  importer->LoadPlaylist(file, db, kAllFileImportTasks, nullptr);
  // The kept settings are dropped between loads, so a change in the database's settings takes
  // effect with the next file.
  EXPECT_EQ(db->configReads, 4);  // again for the next load
  // A load that names no ID reads nothing of any database.
  WriteFile(file, "plain\nplain\n");
  // Taken before the load, so the check below measures just this one. The database is searched for
  // at the first ID line, not at the start, and so neither database is asked whether it is
  // enabled.
  const int enabledReads = off->enabledReads + db->enabledReads;
  importer->LoadPlaylist(file, nullptr, kAllFileImportTasks, nullptr);
  EXPECT_EQ(db->configReads + off->configReads, 4);
  EXPECT_EQ(off->enabledReads + db->enabledReads, enabledReads);
}

}  // namespace
}  // namespace velora
