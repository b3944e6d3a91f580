// The database tools: folder tree and list, template assignment conditions and the template of an
// hour, role names, item captions, script runs, the broadcast test of a playlist change, and the
// copy of a whole database between the dialects.
#include "musicdb/db_tools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "application/factory.h"
#include "application/instance_data.h"
#include "application/logger.h"
#include "framework/message.h"
#include "framework/persistent_storage.h"
#include "framework/progress_indicator.h"
#include "framework/strings.h"
#include "model/model_test_support.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/musicdb_test_support.h"
#include "musicdb/playlist_version_info.h"

namespace velora {
namespace {

// TDateTime counts in days, so an hour is added as a fraction of one: h = 10 adds 10/24. The cast
// to a floating divisor matters, since an integer division would turn each hour below 24 into 0.
TDateTime Date(int y, int m, int d, int h = 0) { return EncodeDate(QDate(y, m, d)) + h / 24.0; }

// Each row is {ID, Name, Parent}. An empty Parent puts the folder at the top level, and the order
// of the rows is kept because the tests depend on it.
Ref<IPersistentArray> Folders(std::initializer_list<std::array<const char*, 3>> rows) {
  Ref<IPersistentArray> array = CreatePersistentArray();
  for (const auto& row : rows) {
    Ref<IPersistentObject> folder = array->AddObject();
    folder->SetString(QStringLiteral("ID"), QString::fromLatin1(row[0]));
    folder->SetString(QStringLiteral("Name"), QString::fromLatin1(row[1]));
    folder->SetString(QStringLiteral("Parent"), QString::fromLatin1(row[2]));
  }
  return array;
}

// Folder 3 stands before folder 2 in the array, yet the list must finish the branch of folder 1
// first. The walk is depth first (1, 2, 4, then 3), and array order only decides between siblings.
TEST(DBTools, FolderTreeAndListFollowTheParentsInArrayOrder) {
  const Ref<IPersistentArray> folders =
      Folders({{"1", "A", ""}, {"3", "C", ""}, {"2", "B", "1"}, {"4", "D", "2"}});
  Ref<IStrings> list = GetFolderList(folders, false);
  ASSERT_EQ(list->GetCount(), 4);
  // A line is "ID=Name". The nesting is not in the text but in the data value of the line, where a
  // top folder has depth 0 and folder 4, below 2 below 1, has depth 2.
  const QStringList lines = {"1=A", "2=B", "4=D", "3=C"};
  const uint32_t depths[] = {0, 1, 2, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list->GetItem(i), lines[i]);
    EXPECT_EQ(list->GetData(i), depths[i]) << i;
  }
  // The second argument adds the entry for unsorted items. It comes after the real folders and at
  // depth 0, so the four lines checked above keep their places.
  list = GetFolderList(folders, true);
  ASSERT_EQ(list->GetCount(), 5);
  EXPECT_EQ(list->GetItem(4), QStringLiteral("unsorted=Unsorted"));
  EXPECT_EQ(list->GetData(4), 0u);

  auto root = BuildFolderTree(folders, false);
  EXPECT_EQ(root->ID, QStringLiteral("root"));
  // Subfolders[0] is folder 1 and Subfolders[1] is folder 3. FindByID goes down through several
  // levels (1, 2, 4) but stays within its own subtree, so folder 3 does not find folder 2. Going
  // up twice from folder 4 has to end at the very node of folder 1, which checks the Parent
  // pointers.
  TDBFolderTreeNode* found = nullptr;
  ASSERT_TRUE(root->Subfolders[0]->FindByID(QStringLiteral("4"), found));
  EXPECT_EQ(found->Name, QStringLiteral("D"));
  EXPECT_EQ(found->Parent->Parent, root->Subfolders[0].get());
  EXPECT_FALSE(root->Subfolders[1]->FindByID(QStringLiteral("2"), found));

  // Parent links that run in a circle place no folder twice and do not recurse forever.
  EXPECT_EQ(
      GetFolderList(Folders({{"1", "A", ""}, {"2", "B", "3"}, {"3", "C", "2"}}), false)->GetCount(),
      1);
}

// A date holds several conditions at once: the default, the parity of its week number, its rank
// among the same weekdays of the month, and its place in cycles of 2, 3 and 4 weeks counted from
// the reference.
TEST(DBTools, AssignmentConditionsOfADate) {
  using C = TDBTemplateAssignmentCondition;
  struct Case {
    TDateTime Day;
    std::vector<C> Expected;
  };
  // 29 January 2017 is the fifth Sunday of its month and lies in the fourth week from 2 January,
  // so 3 weeks have passed. 3 mod 2 = 1 gives week 2 of 2, 3 mod 3 = 0 gives week 1 of 3, and 3
  // mod 4 = 3 gives week 4 of 4. 26 December 2016 lies one week before, at -1, which wraps to the
  // last week of each cycle.
  const Case cases[] = {
      {Date(2017, 1, 9),
       {tacDefault, tacEvenWeekNumber, tacWeekday2, tacWeek2of2, tacWeek2of3, tacWeek2of4}},
      {Date(2017, 1, 2),
       {tacDefault, tacOddWeekNumber, tacWeekday1, tacWeek1of2, tacWeek1of3, tacWeek1of4}},
      {Date(2017, 1, 29),
       {tacDefault, tacEvenWeekNumber, tacWeekday5, tacWeek2of2, tacWeek1of3, tacWeek4of4}},
      // Before the reference the cycles run on backwards.
      {Date(2016, 12, 26),
       {tacDefault, tacEvenWeekNumber, tacWeekday4, tacWeek2of2, tacWeek3of3, tacWeek4of4}},
  };
  for (const Case& c : cases) {
    TDBTemplateAssignmentConditions expected;
    for (C e : c.Expected) expected.Include(e);
    // Ten hours are added to show that the time of day does not change the conditions of a date.
    // The sets are compared as text so that a failure prints the names of the conditions.
    EXPECT_EQ(TEnumSet<TDBTemplateAssignmentConditions>::ToString(
                  GetAssignmentConditions(DBDefaultWeekRef(), c.Day + 10 / 24.0)),
              TEnumSet<TDBTemplateAssignmentConditions>::ToString(expected))
        << FormatDateTimeEx(QStringLiteral("yyyy-mm-dd"), c.Day).toStdString();
  }
  // The key is the enum name without its prefix. The same spelling is what the Condition field of
  // an assignment holds, as in "Week1of2" below.
  EXPECT_EQ(TEnum<TDBTemplateAssignmentCondition>::ToKey(tacWeek3of4), QStringLiteral("Week3of4"));
  EXPECT_EQ(TEnum<TDBTemplateAssignmentCondition>::ToCaption(tacWeekday1),
            QStringLiteral("1st in month"));
}

// Each row is {Condition, Day, Hour, Template}. Day runs from 1 for Monday to 7 and Hour from 0 to
// 23, while the grid is indexed from 0: day 2, hour 5 lands in grid[condition][1][5].
Ref<IPersistentArray> Assignments(
    std::initializer_list<std::tuple<const char*, int, int, const char*>> rows) {
  Ref<IPersistentArray> array = CreatePersistentArray();
  for (const auto& [condition, day, hour, templ] : rows) {
    Ref<IPersistentObject> entry = array->AddObject();
    entry->SetString(QStringLiteral("Condition"), QString::fromLatin1(condition));
    entry->SetInteger(QStringLiteral("Day"), day);
    entry->SetInteger(QStringLiteral("Hour"), hour);
    entry->SetString(QStringLiteral("Template"), QString::fromLatin1(templ));
  }
  return array;
}

// 2 January 2017 is a Monday, so the slots at 10:00 on it and on the three Mondays after it meet
// the entries for day 1, hour 10. Four weeks cover a full round of the longest cycle.
TEST(DBTools, TemplateOfASlotTakesTheStrongestConditionThatHolds) {
  TDBTemplateAssignmentGrid grid;
  grid[tacSpecial][0][3] = QStringLiteral("stale");  // emptied by the load
  LoadTemplateAssignments(Assignments({{"Default", 1, 10, "7"}}), grid);
  EXPECT_TRUE(grid[tacSpecial][0][3].isEmpty());
  const TDateTime ref = DBDefaultWeekRef();
  for (int week = 0; week < 4; ++week)
    EXPECT_EQ(GetTemplateForSlot(grid, false, ref, Date(2017, 1, 2, 10) + 7 * week),
              QStringLiteral("7"));
  // With no entry for the hour or the weekday the result is an empty string, not the template of a
  // neighbouring slot.
  EXPECT_EQ(GetTemplateForSlot(grid, false, ref, Date(2017, 1, 2, 11)), QString());
  EXPECT_EQ(GetTemplateForSlot(grid, false, ref, Date(2017, 1, 3, 10)), QString());

  LoadTemplateAssignments(
      Assignments({{"Default", 1, 10, "7"}, {"Week1of2", 1, 10, "8"}, {"Special", 1, 10, "9"}}),
      grid);
  // Week1of2 holds in the first and third week and beats Default there, giving template 8. In the
  // other two weeks only Default holds, giving 7. The Special entry plays no part as long as the
  // second argument is false.
  const char* expected[] = {"8", "7", "8", "7"};
  for (int week = 0; week < 4; ++week)
    EXPECT_EQ(GetTemplateForSlot(grid, false, ref, Date(2017, 1, 2, 10) + 7 * week),
              QString::fromLatin1(expected[week]));
  // On 9 January the normal choice would be 7, being the second week of two. With the second
  // argument true the Special entry wins over it.
  EXPECT_EQ(GetTemplateForSlot(grid, true, ref, Date(2017, 1, 9, 10)), QStringLiteral("9"));
}

// Of the six rows two may arrive. Days 0 and 8 and hours -1 and 24 lie just outside the grid and
// are dropped, while the unknown condition keeps its day and hour and is filed under Default.
TEST(DBTools, AssignmentsOutsideTheGridAreIgnoredAndUnknownConditionsAreDefault) {
  TDBTemplateAssignmentGrid grid;
  LoadTemplateAssignments(Assignments({{"NoSuchCondition", 2, 5, "1"},
                                       {"Default", 0, 5, "2"},
                                       {"Default", 8, 5, "3"},
                                       {"Default", 2, -1, "4"},
                                       {"Default", 2, 24, "5"},
                                       {"Week4of4", 7, 23, "6"}}),
                          grid);
  // Counting the filled cells of the whole grid also catches a row that was wrapped or clamped
  // into some other cell, which the two checks of single cells would miss.
  int filled = 0;
  for (const auto& condition : grid)
    for (const auto& day : condition)
      for (const QString& cell : day) filled += cell.isEmpty() ? 0 : 1;
  EXPECT_EQ(filled, 2);
  EXPECT_EQ(grid[tacDefault][1][5], QStringLiteral("1"));
  EXPECT_EQ(grid[tacWeek4of4][6][23], QStringLiteral("6"));
}

TEST(DBTools, RoleNames) {
  EXPECT_EQ(GetRoleName(ulReadOnly), QStringLiteral("velora_readonly"));
  EXPECT_EQ(GetRoleName(ulFolderManager), QStringLiteral("velora_foldermanager"));
}

TEST(DBTools, FailsafeStatementsOfAScriptResourceDoNotStopIt) {
  // The folder is declared before the connection and so is destroyed after it, when the database
  // file is no longer held by this reference.
  QTemporaryDir dir;
  Ref<ISQLConnection> c = CreateSQLConnection(
      QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(dir.filePath(QStringLiteral("s.db"))));
  // The upgrade script starts with failsafe statements on tables this database lacks.
  ASSERT_TRUE(
      LoadDBScript(QStringLiteral("db_upgrade_24_sqlite")).contains(QStringLiteral("#FAILSAFE# ")));
  CreateMusicDatabase(c, kDialectSQLite);
  // The DROP fails because the table does not exist, and the marker limits that failure to its own
  // statement. The CREATE behind it must still run.
  EXPECT_NO_THROW(RunSQLScriptText(
      c, QStringLiteral("#FAILSAFE# DROP TABLE nothing_here; CREATE TABLE t1 (a INT)"), {}));
  // COUNT(*) yields a row even for an empty table, so First() says nothing about the contents of
  // t1. The check is that the table exists and can be queried.
  EXPECT_EQ(c->PrepareStatement(QStringLiteral("SELECT COUNT(*) FROM t1"))
                ->ExecuteQueryPrepared()
                ->First(),
            true);
  // The last argument decides whether a failing statement ends the run. With false, the schema
  // script must throw on a database that is already set up; with true, the index script has to run
  // through without an exception.
  EXPECT_THROW(RunSQLScript(c, QStringLiteral("sql_schema_sqlite"), false), ESQLError);
  EXPECT_NO_THROW(RunSQLScript(c, QStringLiteral("sql_indices"), true));
}

// ---------------------------------------------------------------------------------------------

class DBToolsConnection : public ::testing::Test {
 protected:
  // The instance lives in the temporary folder of the test, so its path must exist before Create
  // is called. The member root is declared first for that reason.
  DBToolsConnection() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {},
                                     &test::CoreModuleClasses());
    instance->Initialize();
  }
  ~DBToolsConnection() override {
    // The connections were created with this instance and have to go before it is finalized.
    // References held by a derived fixture, such as DBClone::source, are already gone, because
    // derived members are destroyed before this body runs.
    for (auto& c : connections) c.reset();
    instance->Finalize();
  }

  // A new single-file music database, connected.
  Ref<TDBConnectionLite> LiteDatabase(const QString& iFile, QString* oDBID = nullptr) {
    // The SQL connection that creates the file is a temporary and is released at the end of this
    // statement, before OpenLite opens the same file. The ID kept from the creation is the one the
    // new connection is then given.
    const QString dbid =
        CreateMusicDatabase(
            CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(iFile)),
            kDialectSQLite)
            .DatabaseID;
    if (oDBID) *oDBID = dbid;
    return OpenLite(iFile, dbid);
  }
  // The file must already hold a music database with this ID. The connection is also stored in the
  // list, which the destructor clears before the instance is finalized, so a caller may drop its
  // own reference at any time.
  Ref<TDBConnectionLite> OpenLite(const QString& iFile, const QString& iDBID) {
    auto lite = CreateObject<TDBConnectionLite>(instance);
    lite->SetFilename(iFile);
    lite->SetDatabaseID(iDBID);
    lite->SetActiveSync();
    connections.push_back(lite);
    return lite;
  }

  // Members are destroyed in reverse order, so the folder is removed last, after the connections
  // and the instance that keep files in it.
  QTemporaryDir root;
  Ref<TInstanceData> instance;
  std::vector<Ref<TBaseDBConnection>> connections;
};

class DBToolsCaption : public DBConnectionFixture {};

TEST_P(DBToolsCaption, ItemCaptions) {
  Ref<TBaseDBConnection> c = Connected();
  const QString id = c->SavePlaylistItemEx(FileItem(storageRoot + QStringLiteral("/pop/a.mp3"),
                                                    QStringLiteral("Title")),
                                           {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))
                         ->GetDatabaseID();
  EXPECT_EQ(GetItemCaption(*c, id), id + QStringLiteral(": Title"));
  // Only one item was saved, so its ID with a 9 appended belongs to no item: after ID 1 this asks
  // for 19. The caption then keeps the ID and shows a question mark for the title. An empty ID
  // gives an empty caption.
  EXPECT_EQ(GetItemCaption(*c, id + QStringLiteral("9")), id + QStringLiteral("9: ?"));
  EXPECT_EQ(GetItemCaption(*c, QString()), QString());
}
// The set passed in holds the defaults. Without a value in the configuration the default stands; a
// stored "off" removes an option that is on by default, and a stored "on" adds one that is not.
TEST_P(DBToolsCaption, SchedulerOptionsFromTheConfiguration) {
  Ref<TBaseDBConnection> c = Connected();
  EXPECT_TRUE(LoadSchedulerOptions(*c, {dbsoDummy}).Contains(dbsoDummy));
  EXPECT_FALSE(LoadSchedulerOptions(*c, {}).Contains(dbsoDummy));
  c->SetConfigValue(QStringLiteral("Dummy"), QStringLiteral("off"));
  EXPECT_FALSE(LoadSchedulerOptions(*c, {dbsoDummy}).Contains(dbsoDummy));
  c->SetConfigValue(QStringLiteral("Dummy"), QStringLiteral("on"));
  EXPECT_TRUE(LoadSchedulerOptions(*c, {}).Contains(dbsoDummy));
}

// The fixture takes a dialect as its parameter, but these tests run on the first one alone, so
// they need no server.
INSTANTIATE_TEST_SUITE_P(SQLite, DBToolsCaption, ::testing::Values(kTestDialects[0]),
                         DialectCaseName);

TEST_F(DBToolsConnection, PlaylistChangeMessages) {
  // This connection is never made active. The message check needs only its database ID, so no file
  // has to exist.
  auto db = CreateObject<TDBConnectionLite>(instance);
  connections.push_back(db);
  db->SetDatabaseID(QStringLiteral("DB1"));
  const TDateTime slot = Date(2024, 5, 6, 10);
  Ref<IPlaylistVersionInfo> version = CreateObject<TPlaylistVersionInfo>(Ref<IInstanceData>());
  version->SetVersion(QStringLiteral("5"));
  // Builds a message in the form the check reads: the parameters are the type, an empty string and
  // an object with the details. A null announced leaves VersionInfo out of that object.
  const auto message = [](const char* type, const char* database, const char* slotText,
                          int subPlaylist, const char* announced) {
    Ref<IPersistentObject> data = CreatePersistentObject();
    data->SetString(QStringLiteral("Database"), QString::fromLatin1(database));
    data->SetString(QStringLiteral("Slot"), QString::fromLatin1(slotText));
    data->SetInteger(QStringLiteral("SubPlaylist"), subPlaylist);
    if (announced) {
      Ref<IPersistentObject> info = CreatePersistentObject();
      info->SetString(QStringLiteral("Version"), QString::fromLatin1(announced));
      data->SetValue(QStringLiteral("VersionInfo"), info);
    }
    return NewMessage(0, QStringLiteral("NETWORKMSG"),
                      {QString::fromLatin1(type), QString(), InterfaceToVariant(data)});
  };
  struct Case {
    const char* Name;
    Ref<IBaseMessage> Message;
    bool WithVersion;
    bool Expected;
  };
  // The first case matches in every respect, and the ones that expect false change a single thing
  // from it or are no network message at all. An announced version equal to the known "5" means
  // nothing new. Without a known version there is nothing to compare, so the same "5" counts as a
  // change.
  const Case cases[] = {
      {"matching", message("DB_PLAYLIST_CHANGE", "DB1", "2024-05-06T10:00:00", 2, "6"), true, true},
      {"other sub-playlist", message("DB_PLAYLIST_CHANGE", "DB1", "2024-05-06T10:00:00", 3, "6"),
       true, false},
      {"other database", message("DB_PLAYLIST_CHANGE", "DB2", "2024-05-06T10:00:00", 2, "6"), true,
       false},
      {"other slot", message("DB_PLAYLIST_CHANGE", "DB1", "2024-05-06T11:00:00", 2, "6"), true,
       false},
      {"same version", message("DB_PLAYLIST_CHANGE", "DB1", "2024-05-06T10:00:00", 2, "5"), true,
       false},
      {"no version given", message("DB_PLAYLIST_CHANGE", "DB1", "2024-05-06T10:00:00", 2, "5"),
       false, true},
      {"other network message", message("DB_OTHER", "DB1", "2024-05-06T10:00:00", 2, "6"), true,
       false},
      {"not a network message", NewMessage(0, QStringLiteral("ITEM_START"), {}), true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsPlaylistChangeMessage(c.Message, *db, 2, c.WithVersion ? version : nullptr, slot),
              c.Expected)
        << c.Name;
}

// ---------------------------------------------------------------------------------------------
// The copy of a database, from a single file seeded in every table.

// Cancels after a number of rows.
class TCancelAfter : public TDummyProgressIndicator {
 public:
  // The count goes down by one with each step and cancels when it reaches exactly 0, so 10 cancels
  // on the tenth step. A start of -1 moves away from 0 and serves as an indicator that does not
  // cancel.
  explicit TCancelAfter(int iSteps) : fLeft(iSteps) {}
  void StepIt() override {
    if (--fLeft == 0) Cancel();
  }
  // Messages are collected so that a test can check the final report and that nothing else was
  // announced.
  void AddMessage(const QString& iText) override { Messages << iText; }
  QStringList Messages;

 private:
  int fLeft;
};

// EnvVar names the environment variable with the connection text of the test server. Name becomes
// the suffix of the test case.
struct TCloneTarget {
  const char* Name;
  const char* Dialect;
  const char* EnvVar;
};
// GoogleTest finds this overload by argument lookup and prints the name of a target instead of the
// raw bytes of the struct.
void PrintTo(const TCloneTarget& c, std::ostream* os) { *os << c.Name; }

// SetUp makes and seeds the single-file source. A test for a server then calls PrepareServer,
// which creates a database or schema of its own there, copies into it and reads the result through
// TargetSQL. TearDown drops what PrepareServer created.
class DBClone : public DBToolsConnection, public ::testing::WithParamInterface<TCloneTarget> {
 protected:
  void SetUp() override {
    sourceFile = root.filePath(QStringLiteral("source.vrdb"));
    source = LiteDatabase(sourceFile, &sourceID);
    // The rows are written over a second, plain SQL connection to the file that source already has
    // open. It is a temporary and ends with this statement.
    Seed(CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(sourceFile)));
  }
  void TearDown() override {
    // Besides tests that were skipped, this return serves the tests of DBCloneFile: they run
    // without a parameter, and GetParam further down may not be called for them.
    if (!created) return;
    // The variable holds for the whole process. Left set, it would point the PostgreSQL
    // connections of later tests at a schema that no longer exists.
    qunsetenv("PGOPTIONS");
    try {
      CreateSQLConnection(serverText)
          ->PrepareStatement(QString::fromLatin1(GetParam().Dialect) == kDialectMySQL
                                 ? QStringLiteral("DROP DATABASE ") + ownName
                                 : QStringLiteral("DROP SCHEMA %1 CASCADE").arg(ownName))
          ->ExecuteUpdatePrepared();
    } catch (const Exception& e) {
      ADD_FAILURE() << "dropping the test database: " << e.what();
    }
  }

  // Two rows in every table of the copy (one where the initial data holds the first): every
  // number column 1 or 2, which makes the references hold; the dates of the second row later.
  static void Seed(const Ref<ISQLConnection>& c) {
    for (const QString& table : CloneDatabaseTables()) {
      auto info = c->PrepareStatement(QStringLiteral("PRAGMA table_info(%1)").arg(table))
                      ->ExecuteQueryPrepared();
      QStringList names, types;
      while (info->Next()) {
        names << info->GetString(2);
        types << info->GetString(3).toUpper();
      }
      for (int k = 1; k <= 2; ++k) {
        QStringList values;
        for (int i = 0; i < names.size(); ++i) {
          const QString& type = types[i];
          // The declared type picks the literal. A column that matches none of the types is filled
          // with its own name and the row number, so title becomes 'title 1' and 'title 2', which
          // the tests look for after the copy.
          if (type.startsWith(QStringLiteral("INT")))
            values << QString::number(k);
          else if (type == QStringLiteral("REAL") || type == QStringLiteral("FLOAT"))
            values << QString::number(k) + QStringLiteral(".5");
          else if (type == QStringLiteral("DATETIME") || type == QStringLiteral("TIMESTAMP"))
            values << (k == 1 ? QStringLiteral("'2021-03-01 10:00:00.000'")
                              : QStringLiteral("'2021-03-05 10:00:00.000'"));
          else if (type == QStringLiteral("TIME"))
            values << QStringLiteral("'10:00:00'");
          else
            values << QStringLiteral("'%1 %2'").arg(names[i]).arg(k);
        }
        // OR IGNORE skips a seeded row whose key is already taken by the initial data, where a
        // plain INSERT would fail and stop the set-up.
        c->PrepareStatement(QStringLiteral("INSERT OR IGNORE INTO %1 (%2) VALUES (%3)")
                                .arg(table, names.join(u','), values.join(u',')))
            ->ExecuteUpdatePrepared();
      }
    }
  }

  // The map has an entry for each table of the copy, and the query fails if one is absent. Two
  // equal maps therefore mean that the same tables exist with the same number of rows.
  static std::map<QString, int64_t> Counts(const Ref<ISQLConnection>& c) {
    std::map<QString, int64_t> counts;
    for (const QString& table : CloneDatabaseTables()) {
      auto r = c->PrepareStatement(QStringLiteral("SELECT COUNT(*) FROM ") + table)
                   ->ExecuteQueryPrepared();
      r->First();
      counts[table] = r->GetInt(1);
    }
    return counts;
  }
  // Returns the first column of the result as text, in the order of the query. A statement that
  // can give several rows needs an ORDER BY for a stable comparison.
  static QStringList Column(const Ref<ISQLConnection>& c, const QString& sql) {
    auto r = c->PrepareStatement(sql)->ExecuteQueryPrepared();
    QStringList values;
    while (r->Next()) values << r->GetString(1);
    return values;
  }

  // The server of the target; false when the test is to skip.
  bool PrepareServer() {
    const TCloneTarget& t = GetParam();
    serverText = QString::fromUtf8(qgetenv(t.EnvVar));
    // qgetenv gives an empty value for a variable that is unset, so unset and empty both lead to a
    // skip.
    if (serverText.isEmpty()) return false;
    // Twelve hex digits of a new UUID keep runs on the same server apart. With the fixed prefix
    // the name has only lower-case letters, digits and underscores, so it can stand unquoted in
    // the statements.
    ownName = QStringLiteral("velora_test_k") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    // Takes the text between "name=" and the next semicolon, ignoring case, and gives an empty
    // string for a missing entry. "Server=localhost;Port=5432" becomes the host "localhost:5432".
    const auto value = [&](const char* name) {
      return QRegularExpression(QStringLiteral("%1=([^;]*)").arg(QLatin1String(name)),
                                QRegularExpression::CaseInsensitiveOption)
          .match(serverText)
          .captured(1);
    };
    host = value("Server") + u':' + value("Port");
    user = value("User_Name");
    password = value("Password");
    Ref<ISQLConnection> admin = CreateSQLConnection(serverText);
    if (QString::fromLatin1(t.Dialect) == kDialectMySQL) {
      admin->PrepareStatement(QStringLiteral("CREATE DATABASE ") + ownName)
          ->ExecuteUpdatePrepared();
      database = ownName;
    } else {
      // The copy lands in a schema of the test's own, first on the search path of every new
      // connection through the client library's default options.
      admin->PrepareStatement(QStringLiteral("CREATE SCHEMA ") + ownName)->ExecuteUpdatePrepared();
      qputenv("PGOPTIONS", QStringLiteral("-c search_path=%1").arg(ownName).toUtf8());
      database = value("Database");
    }
    // Set only once the database or schema exists. If the CREATE throws, TearDown has nothing to
    // drop.
    created = true;
    return true;
  }
  // Opens a new connection on each call. For PostgreSQL the search path set in PrepareServer
  // applies to it, so unqualified table names mean the tables of the copy.
  Ref<ISQLConnection> TargetSQL() {
    return CreateSQLConnection(QString::fromLatin1(GetParam().Dialect) == kDialectMySQL
                                   ? MySQLConnectionText(host, database, user, password)
                                   : PGConnectionText(host, database, user, password));
  }

  QString sourceFile, sourceID, serverText, ownName, host, database, user, password;
  Ref<TDBConnectionLite> source;
  bool created = false;
};

// This has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, and inside a
// helper they would leave only the helper while the test went on. When all tests are required, a
// missing server is a failure and not a skip.
#define SKIP_WITHOUT_SERVER()                                                   \
  if (!PrepareServer()) {                                                       \
    if (test::RequireAll()) FAIL() << GetParam().EnvVar << " is not set";       \
    GTEST_SKIP() << GetParam().EnvVar                                           \
                 << " is not set: start the server with scripts/test-servers/"; \
  }

TEST_P(DBClone, EveryTableArrivesWithTheSameRowsAndBack) {
  SKIP_WITHOUT_SERVER();
  const std::map<QString, int64_t> expected = Counts(
      CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(sourceFile)));
  int64_t sum = 0;
  for (const auto& [table, count] : expected) {
    // An empty table would compare equal whether or not its copy works, so each one must have rows
    // for the comparison below to mean anything.
    EXPECT_GT(count, 0) << table.toStdString();
    sum += count;
  }
  auto progress = std::make_shared<TCancelAfter>(-1);
  const QString report =
      CloneDatabase(source, QString::fromLatin1(GetParam().Dialect), host, database, user, password,
                    true, true, 0, true, 0, {}, progress);
  // The report counts the rows of all tables together, so it must name the sum taken from the
  // source. It is both returned and sent to the progress indicator, as its only message.
  EXPECT_EQ(report, QStringLiteral("Dump successful, %1 rows exported").arg(sum));
  EXPECT_EQ(progress->Messages, QStringList{report});
  Ref<ISQLConnection> target = TargetSQL();
  EXPECT_EQ(Counts(target), expected);
  EXPECT_EQ(Column(target, QStringLiteral("SELECT title FROM items ORDER BY idx")),
            (QStringList{"title 1", "title 2"}));
  // The argument for a new database ID was left empty, so the copy keeps the ID of the source.
  EXPECT_EQ(Column(target, QStringLiteral("SELECT value FROM config WHERE name='dbid'")),
            QStringList{sourceID});
  // The column named like a reserved word of MySQL arrived.
  EXPECT_EQ(Column(target, QStringLiteral("SELECT {IIF (MySQL, `condition`, condition)} FROM "
                                          "template_assignment ORDER BY weekday")),
            (QStringList{"condition 1", "condition 2"}));

  if (QString::fromLatin1(GetParam().Dialect) == kDialectPG) {
    // The sequences continue after the copied rows.
    for (const char* table : {"folders", "items", "musictemplates", "stations", "storages",
                              "templates", "transitiontemplates"}) {
      const QString name = QString::fromLatin1(table);
      // The copied rows brought their own idx values. The items have 1 and 2, so a new item must
      // get 3; a sequence still at its start would hand out a number that is already taken.
      const int64_t max =
          Column(target, QStringLiteral("SELECT MAX(idx) FROM ") + name)[0].toLongLong();
      const QString column =
          name == QStringLiteral("items") ? QStringLiteral("title") : QStringLiteral("name");
      EXPECT_EQ(Column(target, QStringLiteral("INSERT INTO %1 (%2) VALUES ('new') RETURNING idx")
                                   .arg(name, column))[0]
                    .toLongLong(),
                max + 1)
          << table;
      // The extra row is removed again, because the copy back is compared with the row counts and
      // the report of the first copy.
      target->PrepareStatement(QStringLiteral("DELETE FROM %1 WHERE idx > %2").arg(name).arg(max))
          ->ExecuteUpdatePrepared();
    }
    // And back: the server copy into a new single file.
    auto pg = CreateObject<TDBConnectionProPG>(instance);
    connections.push_back(pg);
    pg->SetHost(host);
    pg->SetDatabase(database);
    pg->SetUser(user);
    pg->SetPassword(password);
    // The dbid was copied along with the configuration, so the server database is opened under the
    // ID of the source.
    pg->SetDatabaseID(sourceID);
    pg->SetActiveSync();
    const QString back = root.filePath(QStringLiteral("back.vrdb"));
    // For a single-file target the database argument is the path of the file, and host, user and
    // password stay empty. The progress indicator may be null.
    EXPECT_EQ(
        CloneDatabase(pg, kDialectSQLite, {}, back, {}, {}, true, true, 0, true, 0, {}, nullptr),
        report);
    EXPECT_EQ(
        Counts(CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(back))),
        expected);
    // Equal row counts do not show that the file is usable as a music database, so it is also
    // opened as one under the copied ID.
    EXPECT_EQ(OpenLite(back, sourceID)->GetState(), TDatabaseState::dsConnected);
  }
}

TEST_P(DBClone, LeftOutAndLimitedTablesAndANewDatabaseID) {
  SKIP_WITHOUT_SERVER();
  // The three switches are off, which leaves the icons, the playlists and the playlist log out of
  // the copy. The last text argument replaces the database ID.
  CloneDatabase(source, QString::fromLatin1(GetParam().Dialect), host, database, user, password,
                false, false, 0, false, 0, QStringLiteral("NEWID"), nullptr);
  Ref<ISQLConnection> target = TargetSQL();
  std::map<QString, int64_t> counts = Counts(target);
  // The tables must still exist in the target, since Counts reads each of them; they are merely
  // empty. The items keep both rows.
  for (const char* table :
       {"item_icons", "playlist", "playlist_info", "playlist_attributes", "playlistlog"})
    EXPECT_EQ(counts[QString::fromLatin1(table)], 0) << table;
  EXPECT_EQ(counts[QStringLiteral("items")], 2);
  EXPECT_EQ(Column(target, QStringLiteral("SELECT value FROM config WHERE name='dbid'")),
            QStringList{QStringLiteral("NEWID")});
}

TEST_P(DBClone, ACancelLeavesNoRows) {
  SKIP_WITHOUT_SERVER();
  // The tenth step falls in the middle of the copy, when rows have already been sent. The result
  // is an empty string instead of a report, and even the tables copied first must be empty
  // afterwards.
  auto progress = std::make_shared<TCancelAfter>(10);
  EXPECT_EQ(CloneDatabase(source, QString::fromLatin1(GetParam().Dialect), host, database, user,
                          password, true, true, 0, true, 0, {}, progress),
            QString());
  const std::map<QString, int64_t> counts = Counts(TargetSQL());
  for (const auto& [table, count] : counts) EXPECT_EQ(count, 0) << table.toStdString();
}

// The password is part of the connection text, and an error raised while connecting could quote
// that text. The server has to check passwords for this test, as a login that succeeds is reported
// as a failure.
TEST_P(DBClone, TheServerPasswordIsNotInAFailure) {
  SKIP_WITHOUT_SERVER();
  const QString secret = QStringLiteral("Wr0ng-s3cret");
  try {
    CloneDatabase(source, QString::fromLatin1(GetParam().Dialect), host, database, user, secret,
                  true, true, 0, true, 0, {}, nullptr);
    ADD_FAILURE() << "a wrong password was accepted";
  } catch (const Exception& e) {
    EXPECT_FALSE(e.Message().contains(secret)) << e.what();
  }
}

const TCloneTarget kCloneTargets[] = {{"PG", "pg", "VELORA_TEST_PG"},
                                      {"MySQL", "mysql", "VELORA_TEST_MYSQL"}};
// The generator turns the name of the target into the suffix of the test name, so a single target
// can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Targets, DBClone, ::testing::ValuesIn(kCloneTargets),
                         [](const auto& info) { return std::string(info.param.Name); });

// Single-file targets need no server.
class DBCloneFile : public DBClone {};

// The seeded rows date from 1 and 5 March 2021 at 10:00. A limit of 2 March drops the first. A
// limit of 5 March means midnight, so the second row of that same day is still copied. One row per
// limited table remains, and the icons, which have no limit, keep both.
TEST_F(DBCloneFile, LimitsCopyRowsFromTheirDateOn) {
  const QString target = root.filePath(QStringLiteral("copy.vrdb"));
  CloneDatabase(source, kDialectSQLite, {}, target, {}, {}, true, true, Date(2021, 3, 2), true,
                Date(2021, 3, 5), {}, nullptr);
  Ref<ISQLConnection> c =
      CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(target));
  std::map<QString, int64_t> counts = Counts(c);
  for (const char* table : {"playlist", "playlist_info", "playlist_attributes", "playlistlog"})
    EXPECT_EQ(counts[QString::fromLatin1(table)], 1) << table;
  // value(0) gives an empty string if no row arrived, so the check fails instead of reading past
  // the list. Ten characters are the date without its time.
  EXPECT_EQ(Column(c, QStringLiteral("SELECT slot FROM playlist")).value(0).left(10),
            QStringLiteral("2021-03-05"));
  EXPECT_EQ(counts[QStringLiteral("item_icons")], 2);
}

TEST_F(DBCloneFile, RefusalsTouchNeitherSourceNorTarget) {
  QTemporaryDir targetDir;
  const QString target = targetDir.filePath(QStringLiteral("old.vrdb"));
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old content");
  }
  // Turns a call into the message of its exception, so that the exact text can be compared. A call
  // that does not throw gives a text that matches none of the expected messages.
  const auto failure = [&](const std::function<void()>& f) -> QString {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message();
    }
    return QStringLiteral("no failure");
  };
  EXPECT_EQ(failure([&] {
              CloneDatabase(source, QStringLiteral("oracle"), {}, target, {}, {}, true, true, 0,
                            true, 0, {}, nullptr);
            }),
            QStringLiteral("Invalid target type: oracle"));
  // The live file itself, under another spelling of its path.
  const QString alias = targetDir.filePath(QStringLiteral("alias"));
  // The link leads to the folder of the source, and the path adds "/./" on top. Comparing the two
  // paths as text would miss that they name one file, and the copy would then overwrite its own
  // source.
  ASSERT_TRUE(QFile::link(root.path(), alias));
  EXPECT_EQ(failure([&] {
              CloneDatabase(source, kDialectSQLite, {}, alias + QStringLiteral("/./source.vrdb"),
                            {}, {}, true, true, 0, true, 0, {}, nullptr);
            }),
            QStringLiteral("The target file is the database being copied."));
  EXPECT_EQ(Counts(CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"")
                                           .arg(sourceFile)))[QStringLiteral("items")],
            2);
  // A source without an SQL backend (not connected).
  auto idle = CreateObject<TDBConnectionLite>(instance);
  connections.push_back(idle);
  idle->SetFilename(sourceFile);
  EXPECT_THROW(
      CloneDatabase(idle, kDialectSQLite, {}, target, {}, {}, true, true, 0, true, 0, {}, nullptr),
      EAssertionFailed);
  // A cancel keeps the old file and leaves nothing beside it.
  EXPECT_EQ(CloneDatabase(source, kDialectSQLite, {}, target, {}, {}, true, true, 0, true, 0, {},
                          std::make_shared<TCancelAfter>(5)),
            QString());
  // The refused copies above, except the one onto the source itself, named this same file. Its old
  // content therefore shows that neither they nor the cancelled copy wrote to it.
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("old content"));
  // Hidden files are listed too, so a temporary file left by the cancelled copy would show up. The
  // link is not listed because it leads to a folder.
  EXPECT_EQ(QDir(targetDir.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("old.vrdb")}));
}

}  // namespace
}  // namespace velora
