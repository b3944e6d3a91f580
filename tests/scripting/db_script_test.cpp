// The music database for scripts: the two database units as the compiler gets them, and scripts
// run by the interpreter on an instance whose database list holds a single-file music database,
// a database of another kind and a connection to the PostgreSQL test server.
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include "application/base_database.h"
#include "application/database_list.h"
#include "application/factory.h"
#include "application/factory_class.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "application/instance_services_double.h"
#include "application/logger.h"
#include "common/test_paths.h"
#include "exchange/exchange_module.h"
#include "framework/class_attributes.h"
#include "framework/exception.h"
#include "framework/persistent_storage.h"
#include "framework/progress_indicator.h"
#include "framework/strings.h"
#include "framework/sql_access.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "musicdb/db_import_settings.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"
#include "musicdb/db_tools.h"
#include "script/velora_script.h"
#include "scripting/api_binding.h"
#include "scripting/db_script_plugin.h"
#include "scripting/shared_api_plugin.h"
#include "scripting_test_support.h"

namespace velora {
namespace dbscript_test {

// ---- the units as the compiler gets them ----

TEST(DBScriptUnits, TheDeclarationsAreHandedOverInTheirOrder) {
  // The expected list is plain text with one declaration per line. Blank lines and lines starting
  // with # are dropped, so notes in the file do not shift the numbering of the declarations.
  QFile file(QString::fromUtf8(test::paths::kDBScriptUnitsExpected));
  // Stops the test here when the list cannot be opened; reading on would compare against an empty
  // list and hide the real cause.
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  std::vector<std::string> expected;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
    if (!line.isEmpty() && !line.startsWith(u'#')) expected.push_back(line.toStdString());
  // The GUIDs are the program's own; every interface has one.
  static const QRegularExpression guid(QStringLiteral(" \\[\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}\\]$"));
  std::vector<std::string> handed;
  for (const std::string& line : scripting::DBScriptDeclarations()) {
    QString text = QString::fromStdString(line);
    // Only interface lines carry a GUID. It is checked for its form and then cut off together with
    // the space before it, so a line ending in a bracketed GUID is compared as "interface
    // Name(Parent)" and the expected file needs no GUIDs.
    if (text.startsWith(QStringLiteral("interface "))) {
      EXPECT_TRUE(guid.match(text).hasMatch()) << line;
      text.remove(guid);
    }
    handed.push_back(text.toStdString());
  }
  // Must be an ASSERT: the loop below runs over the size of expected and indexes handed with it,
  // so a shorter handed list would be read past its end.
  ASSERT_EQ(handed.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(handed[i], expected[i]) << "declaration " << i;
  for (const auto& unit : scripting::DBScriptUnits()) EXPECT_TRUE(unit->RegistrationErrors().empty());
}

// Every method of every interface has its native entry; a forward declaration and its full one
// share their GUID, and no two interfaces of the units share one.
TEST(DBScriptUnits, EveryDeclaredMethodReachesNativeCode) {
  // Matches a method line by its two leading spaces and captures the method's name. Lines of other
  // shapes match neither pattern and are passed over.
  static const QRegularExpression header(QStringLiteral("^  (?:Function|Procedure) (\\w+)"));
  // Capture 1 is the interface's name, capture 2 its GUID with the braces but without the square
  // brackets, which is the form DeclaredGuid is compared with below.
  static const QRegularExpression interfaceLine(QStringLiteral("^interface (\\w+)\\(\\w+\\) \\[(\\{[^}]+\\})\\]$"));
  // The interface whose line was read last. Method lines do not name their interface, so the check
  // relies on the declarations coming in order, with the methods after their interface.
  std::string current;
  std::map<std::string, std::string> guids;
  int methods = 0;
  for (const std::string& line : scripting::DBScriptDeclarations()) {
    const QString text = QString::fromStdString(line);
    if (auto m = interfaceLine.match(text); m.hasMatch()) {
      current = m.captured(1).toStdString();
      EXPECT_TRUE(scripting::TApiTables::Get().HasInterface(current)) << current;
      // Compares the new GUID with those of the interfaces seen so far. An entry of the same name
      // is left out, because a forward declaration followed by the full one repeats its GUID
      // rightly.
      for (const auto& [name, known] : guids) {
        if (name != current) {
          EXPECT_NE(known, m.captured(2).toStdString()) << name << " and " << current;
        }
      }
      // Asks with count first, since operator[] would insert an empty GUID for a name seen for the
      // first time and the comparison would then fail.
      if (guids.count(current)) {
        EXPECT_EQ(guids[current], m.captured(2).toStdString());
      }
      guids[current] = m.captured(2).toStdString();
      EXPECT_EQ(scripting::DeclaredGuid(current), guids[current]);
    } else if (auto h = header.match(text); h.hasMatch()) {
      ++methods;
      EXPECT_TRUE(scripting::TApiTables::Get().HasMethod(current, h.captured(1).toStdString()))
          << current << "." << h.captured(1).toStdString();
    }
  }
  // Without this the test would also pass if the pattern matched no line at all, because the
  // checks in the loop would not run.
  EXPECT_GT(methods, 0);
}

// ---- scripts on an instance with three databases ----

// Compiles and runs a program on the instance: what it printed, then "error: " and the error that
// ended it.
std::string RunProgram(const Ref<IInstanceData>& instance, const std::string& source) {
  auto script = TVeloraScript::Create(instance, nullptr);
  // The name appears in compile errors, for example "[Error] db.vrs(2:9)", so tests that compare
  // such texts depend on it.
  script->ScriptFilename = "db.vrs";
  script->Source = QString::fromStdString(source);
  // The printed text is shared by the whole process. Clearing it before the compilation makes the
  // result hold this run's output and nothing from an earlier one.
  test::ScriptOutput().clear();
  try {
    script->Compile();
    script->Execute();
  } catch (const Exception& e) {
    // What was printed before the failure is kept in front of the error, so a test can check how
    // far the program came. Exceptions of other types than Exception pass on to the caller.
    return std::string(test::ScriptOutput()) + "error: " + e.Message().toStdString();
  }
  return test::ScriptOutput();
}

// Cancels after a number of steps.
class TCancelAfter : public TDummyProgressIndicator {
 public:
  explicit TCancelAfter(int iSteps) : fLeft(iSteps) {}
  void StepIt() override {
    // Counts down before comparing: with 3 the counter goes 2, 1, 0 and the third step cancels. A
    // start value of -1 moves away from zero, which is how the tests ask for an indicator that
    // does not cancel.
    if (--fLeft == 0) Cancel();
  }

 private:
  int fLeft;
};

// What the scripts of these tests need besides the program's plug-ins and Print: progress
// indicators that cancel, and import settings.
class TTestRoutines : public TBaseScriptPlugin {
 public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info =
        TClassInfo::Make<TTestRoutines>({ClassIDAttribute("DBTestRoutines"), ClassDescriptionAttribute("Test")});
    return info;
  }
  void OnCreate(const Ref<IScript>&) override {}
  // Called for a script being compiled; it makes the two functions known to that script under the
  // Pascal declarations given with them. The arguments are read by position, so c.Int(0) is
  // iSteps.
  void OnCompile(const Ref<IScript>& iScript) override {
    iScript->AddFunction(
        [](script::NativeCall& c) {
          c.ReturnObject(scripting::Wrap(Ref<IProgressIndicator>(std::make_shared<TCancelAfter>(int(c.Int(0))))));
        },
        "function CancelAfter(iSteps: integer): IProgressIndicator;");
    // A local copy of the reference, so that the function below captures the instance itself and
    // not a pointer to this plug-in.
    Ref<IInstanceData> instance = fInstance;
    iScript->AddFunction(
        [instance](script::NativeCall& c) {
          c.ReturnObject(scripting::Wrap(Ref<IDBImportSettings>(CreateObject<TDBImportSettings>(instance))));
        },
        "function NewImportSettings: IDBImportSettings;");
  }
  void Finalize() override {}
};

// A database of another kind: no music database connection.
class TOtherDatabase final : public TBaseDatabase {
 public:
  using TBaseDatabase::TBaseDatabase;
  // The shutdown is called here, while this object is still a TOtherDatabase. During the base
  // class's destructor virtual calls would no longer reach the overrides below.
  ~TOtherDatabase() override { ShutDownDatabase(); }
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info =
        TClassInfo::Make<TOtherDatabase>({ClassIDAttribute("OtherTestDB"), ClassDescriptionAttribute("Other database")});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  QString GetUniqueID() override { return QStringLiteral("Other:1"); }

 protected:
  // The connection hooks do nothing and report a live connection, so this database can stand in
  // the list without a file or a server.
  bool IsConnectionAlive() override { return true; }
  void DoConnect() override {}
  void DoDisconnect() override {}
};

// Runs one statement that returns no rows. The statement object is a temporary that lives until
// the end of the expression, long enough for the execution.
int Exec(const Ref<ISQLConnection>& c, const QString& sql) { return c->PrepareStatement(sql)->ExecuteUpdatePrepared(); }

// Gives the number of rows per table, for the tables that cloning works on. Two databases can then
// be compared by comparing two maps, and a difference is reported with the table's name.
std::map<QString, int64_t> Counts(const Ref<ISQLConnection>& c) {
  std::map<QString, int64_t> counts;
  for (const QString& table : CloneDatabaseTables()) {
    auto r = c->PrepareStatement(QStringLiteral("SELECT COUNT(*) FROM ") + table)->ExecuteQueryPrepared();
    // Moves to the single row of the count before it is read; columns are numbered from 1.
    r->First();
    counts[table] = r->GetInt(1);
  }
  return counts;
}

// Reads one value out of a "Name=value;Name=value" connection text, ignoring the case of the name.
// The value ends before the next semicolon or at the end of the text: "Server=a;Port=5" gives "5"
// for Port. A name that does not occur gives an empty string.
QString ServerValue(const QString& text, const char* name) {
  return QRegularExpression(QStringLiteral("%1=([^;]*)").arg(QLatin1String(name)), QRegularExpression::CaseInsensitiveOption)
      .match(text)
      .captured(1);
}

// Google Test makes a new object of this class for each test, so the directory, the instance and
// the databases are not shared between tests. The constructor prepares the instance and its script
// functions, SetUp fills the database list, TearDown empties it again, and the destructor
// finalizes the instance last.
class DBScripts : public ::testing::Test {
 protected:
  DBScripts() {
    // Static because its address is handed to the instance; the list stays valid however long the
    // instance keeps the pointer.
    static const TModuleClassList modules{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &modules);
    instance->Initialize();
    IFactory& factory = *instance->GetFactory();
    test::RegisterPrint(instance);
    // The plug-ins are registered before a script is compiled, since scripts get their functions
    // from them. TOtherDatabase is registered under the database interface below, which lets SetUp
    // create it by its class ID.
    factory.RegisterClass(QString::fromLatin1(IScriptPlugin::IID), CreateAdapter<TTestRoutines>(), 0);
    scripting::RegisterSharedScriptApi(factory);
    scripting::RegisterDBLiteScriptApi(factory);
    factory.RegisterClass(QString::fromLatin1(IDatabase::IID), CreateAdapter<TOtherDatabase>(), 0);
  }
  ~DBScripts() override { instance->Finalize(); }

  // The order of the Add calls decides the indexes the scripts use: DB(0) is the single file,
  // DB(1) the database of another kind and DB(2) the PostgreSQL connection. Adding a database in
  // between would change the meaning of the tests.
  void SetUp() override {
    // The single file, with storages and one item.
    file = root.filePath(QStringLiteral("music.vrdb"));
    liteSQL = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(file));
    // Creating the database yields its ID. The connection below is given the same ID together with
    // the file name before it is activated.
    const QString dbid = CreateMusicDatabase(liteSQL, kDialectSQLite).DatabaseID;
    const QString storage = root.filePath(QStringLiteral("storage"));
    QDir().mkpath(storage);
    // The first storage of the new database; the scripts address it as storage '1'.
    Exec(liteSQL, QStringLiteral("INSERT INTO storages (name, defaultLocation) VALUES ('Main', '%1')").arg(storage));
    lite = CreateObject<TDBConnectionLite>(instance);
    lite->SetFilename(file);
    lite->SetDatabaseID(dbid);
    lite->SetStation(QStringLiteral("1"));
    Databases()->Add(std::dynamic_pointer_cast<IDatabase>(lite));
    // The connection has to be active before the item is saved through it a few lines further
    // down.
    lite->SetActiveSync();
    // No audio file is written at this path; the tests use the item's file name, title and ID.
    Ref<IFilePlaylistItem> item = instance->GetFactory()->CreateFilePlaylistItem(storage + QStringLiteral("/tone3.mp3"), {});
    item->SetTitle(QStringLiteral("Tone 3"));
    seededID = lite->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))->GetDatabaseID();

    // The other kind, made by the factory as the configuration makes databases.
    Ref<IDatabase> other = Supports<IDatabase>(instance->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IDatabase::IID), QStringLiteral("OtherTestDB")));
    // A fatal check is possible here because SetUp returns void. Google Test runs TearDown even
    // after a fatal failure in SetUp, so what was added so far is still removed.
    ASSERT_TRUE(other);
    Databases()->Add(other);

    // PostgreSQL: a schema of the test's own, first on the search path of every connection.
    serverText = QString::fromUtf8(qgetenv("VELORA_TEST_PG"));
    // A missing server fails the test, it does not skip it. The schema name is still empty at this
    // point, which tells TearDown that there is nothing to drop on the server.
    ASSERT_FALSE(serverText.isEmpty()) << "VELORA_TEST_PG is not set: start the server with scripts/test-servers/";
    // Twelve hexadecimal digits of a random UUID keep runs on the same server apart. Letters,
    // digits and underscores in lower case make a name PostgreSQL accepts without quotes.
    schema = QStringLiteral("velora_test_s") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    Exec(CreateSQLConnection(serverText), QStringLiteral("CREATE SCHEMA ") + schema);
    // The PostgreSQL client library reads this variable when it connects, so connections opened
    // from here on find the test's schema first. The connection that created the schema was opened
    // before. The variable belongs to the process, hence its removal in TearDown.
    qputenv("PGOPTIONS", QStringLiteral("-c search_path=%1").arg(schema).toUtf8());
    pgID = CreateMusicDatabase(CreateSQLConnection(serverText), kDialectPG).DatabaseID;
    pg = CreateObject<TDBConnectionProPG>(instance);
    pg->SetHost(ServerValue(serverText, "Server") + u':' + ServerValue(serverText, "Port"));
    pg->SetDatabase(ServerValue(serverText, "Database"));
    pg->SetUser(ServerValue(serverText, "User_Name"));
    pg->SetPassword(ServerValue(serverText, "Password"));
    pg->SetDatabaseID(pgID);
    Databases()->Add(std::dynamic_pointer_cast<IDatabase>(pg));
  }
  // The order matters: the databases leave the list and the references are dropped before the
  // schema is deleted, so the tests' own connections do not stand in the way.
  void TearDown() override {
    while (Databases()->GetCount() > 0) Databases()->Delete(0);
    lite.reset();
    pg.reset();
    liteSQL.reset();
    // Empty when SetUp ended before it chose a schema; there is nothing on the server to remove
    // then.
    if (schema.isEmpty()) return;
    // Removed before the next connection is opened, so neither this one nor a later test starts
    // with the search path of a schema that is about to go.
    qunsetenv("PGOPTIONS");
    Ref<ISQLConnection> admin = CreateSQLConnection(serverText);
    // DROP with CASCADE reports the dropped tables as notices; this level holds them back from the
    // test output.
    Exec(admin, QStringLiteral("SET client_min_messages TO WARNING"));
    Exec(admin, QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema));
  }
  Ref<IDatabaseList> Databases() { return dynamic_cast<IInstanceServices&>(*instance).GetDatabases(); }
  QStringList Log() {
    return test::LogEntryTexts(*dynamic_cast<IInstanceServices&>(*instance).GetLogger());
  }

  std::string Run(const std::string& declarations, const std::string& body) {
    return RunProgram(instance, declarations + "begin\n" + body + "end.\n");
  }

  // Declared first and so destroyed last: the directory with the database files is removed after
  // the references declared below it are gone.
  QTemporaryDir root;
  Ref<TInstanceData> instance;
  QString file, seededID, serverText, schema, pgID;
  Ref<ISQLConnection> liteSQL;
  Ref<TDBConnectionLite> lite;
  Ref<TDBConnectionProPG> pg;
};

// Each body runs as a program of its own, but on the same databases, so changes stay for the cases
// after it: Database(1) is left disabled, for example. DB(1) fails because that entry is no music
// database, while Database(1) of the shared API accepts it. DB(3) is the first index past the end.
TEST_F(DBScripts, TheDatabasesOfTheListByIndex) {
  struct Case {
    std::string body, printed;
  } cases[] = {
      {"  Print(DB(0).GetSubPlaylists.GetItem(0));\n", "Master Playlist\n"},
      {"  Print(DB(0).ProcessRequest('GET', '/ping', nil, nil, nil).AsJSon(False, False));\n", "\"pong\"\n"},
      {"  Print(DB(0).CreatePlaylistItem('" + seededID.toStdString() + "').GetTitle);\n", "Tone 3\n"},
      {"  Print((DB(0) as IDBConnectionLite).GetFilename = '" + file.toStdString() + "');\n", "TRUE\n"},
      {"  Print(Assigned(DB(0) as ILocalDBConnection));\n  Print(Assigned(DB(0) as IDBConnectionPro));\n",
       "TRUE\nerror: Runtime error: (3,24) Cannot cast an interface"},
      {"  DB(1);\n", "error: Runtime error: (2,3) Interface not supported"},
      // The same database through the shared API: a configured object with its caption.
      {"  Print(Database(0).GetCaption);\n  Print(Database(0).GetActive);\n  Print(Database(0).GetEnabled);\n"
       "  Print(Database(0).GetConfig.GetCount > 0);\n  Print(Assigned(Database(0).GetStandardAttributes));\n"
       "  Print(Database(1).GetCaption);\n  Database(1).SetEnabled(False);\n  Print(Database(1).GetEnabled);\n",
       "Database\nTRUE\nTRUE\nTRUE\nTRUE\nOther database\nFALSE\n"},
      {"  DB(3);\n", "error: Runtime error: (2,3) List index out of bounds (3)"},
      {"  Print(DB(2).GetDatabaseID = '" + pgID.toStdString() + "');\n  Print(DB(2).GetSubPlaylists.GetItem(0));\n"
       "  Print((DB(2) as IDBConnectionPro).GetDatabase);\n",
       "TRUE\nMaster Playlist\n" + ServerValue(serverText, "Database").toStdString() + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Run("", c.body), c.printed);
  }
}

// The entries whose shape needs code of their own: the request record, "out" and "var"
// parameters, string lists handed in, a stream uploaded.
TEST_F(DBScripts, RecordsParametersAndStreamsReachTheProgram) {
  const std::string declarations = "var r: TDBRequest;\n  p: IDBPermissions;\n  f, ids: IStrings;\n  v: IPlaylistVersionInfo;\n  l: ILocalDBConnection;\n  b: ISQLDBBackend;\n";
  struct Case {
    std::string body, printed;
  } cases[] = {
      // A saved hour's version: what the script sets it reads back.
      {"  DB(0).SavePlaylistEx(46388, 0, Factory.CreatePlaylist, nil, True);\n"
       "  v := DB(0).GetPlaylistVersionInfo(46388, 0);\n  Print(Assigned(v));\n"
       "  v.SetVersion('7');\n  v.SetEditUser('night shift');\n  v.SetEditComputer('studio-b');\n"
       "  v.SetEditTime(46388.5);\n  Print(v.GetVersion + '/' + v.GetEditUser + '/' + v.GetEditComputer);\n"
       "  Print(v.GetEditTime);\n",
       "TRUE\n7/night shift/studio-b\n46388.5\n"},
      {"  r.APIVersion := 1;\n  r.Method := 'GET';\n  r.Document := '/ping';\n"
       "  Print(DB(0).GetBackend.ProcessRequest(r, nil).AsJSon(False, False));\n",
       "\"pong\"\n"},
      {"  r.APIVersion := 99;\n  r.Method := 'GET';\n  r.Document := '/ping';\n  DB(0).GetBackend.ProcessRequest(r, nil);\n",
       "error: Runtime error: (11,20) Invalid API Version"},
      {"  p := DB(0).GetPermissions;\n  p.SetUserLevel(ulReadOnly);\n  r.APIVersion := 1;\n  r.Method := 'POST';\n"
       "  r.Document := '/folders';\n  r.Station := '1';\n  r.Permissions := p;\n  r.Parameters := Factory.CreateStrings;\n"
       "  r.Parameters.Add('name=New');\n  r.Parameters.Add('parent=root');\n"
       "  try\n    DB(0).GetBackend.ProcessRequest(r, nil);\n  except\n    on E: EAccessDenied do Print(E.Message);\n  end;\n",
       "You must be Folder Manager to perform this operation\n"},
      {"  Print(DB(0).GetBackend.ProcessRequest2('GET', '/ping', '1').AsJSon(False, False));\n", "\"pong\"\n"},
      {"  l := DB(0) as ILocalDBConnection;\n  l.GetFilenamesForStorage('1', f, ids);\n  Print(f.GetText + ids.GetText);\n",
       "tone3.mp3\r\n" + seededID.toStdString() + "\r\n\n"},
      {"  b := DB(0).GetBackend as ISQLDBBackend;\n  b.GetFilenamesForStorage('1', f, ids);\n  Print(f.GetCount + ids.GetCount);\n",
       "2\n"},
      {"  f := Factory.CreateStrings;\n  f.Add('" + seededID.toStdString() + "');\n  f.Add('987654');\n"
       "  Print(DB(0).CreatePlaylistItemMulti(f, False, nil).GetCount);\n  Print(DB(0).GetPlaylistItemDataMulti(f, False, nil).GetCount);\n",
       "1\n1\n"},
      {"  DB(0).GetPlaylistEx(0, '1', 0, v);\n  Print(Assigned(v));\n", "TRUE\n"},
      {"  Print(ExtractFileName(DB(0).UploadFileFromStream(TStringStream.Create('abc'), 0,"
       " Factory.CreateFilePlaylistItem('up.mp3', []), '1', 'up/up.mp3', 'unsorted', '', opRename, nil).GetFilename));\n",
       "up.mp3\n"},
  };
  // The cases share one database and their order counts. The file name cases expect the seeded
  // item alone in the storage, 1 name + 1 ID = 2, so the upload stands last. In the lists handed
  // in, the unknown ID 987654 is left out without an error, which gives a count of 1 for two IDs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Run(declarations, c.body), c.printed);
  }
  // The upload is checked on disk as well: the stream's three bytes must lie under the storage's
  // directory at the relative path the script gave.
  QFile uploaded(root.filePath(QStringLiteral("storage/up/up.mp3")));
  ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
  EXPECT_EQ(uploaded.readAll(), QByteArray("abc"));
}

TEST_F(DBScripts, OrdinalsSetsAndConstants) {
  // These numbers are written out because scripts may hold them as plain integers. A set is
  // printed as its bit mask: 584 = 512 + 64 + 8 stands for the members with the ordinals 9, 6 and
  // 3, and 2047 has the lowest eleven bits set.
  EXPECT_EQ(Run("", "  Print(Ord(ulManager));\n  Print(Ord(tacSpecial));\n  Print(Ord(dbcStorageRedirection));\n"
                    "  Print(Ord(opSkip));\n  Print(Ord(mbmOrderRandomRepeat));\n"
                    "  Print(AllDBGeneralPermissions);\n  Print(DefaultDBOptions);\n  Print(AllDBBackendCapabilities);\n"
                    "  Print(MAX_DB_AD_BLOCK);\n  Print(DBDefaultWeekRef);\n  Print(ccDB);\n  Print(IID_IDBConnectionLite);\n"),
            "4\n17\n2\n2\n4\n3\n584\n2047\n128\n42737\nVeloraDB\n{2393E23B-A05A-452E-BC04-0E87492EC41E}\n");
  // The set-named constants are the masks of the program's own sets.
  const TDBGeneralPermissions allPermissions{TDBGeneralPermission::gpDownloadFiles, TDBGeneralPermission::gpDeleteFiles};
  EXPECT_EQ(allPermissions.Bits(), 3u);
  EXPECT_EQ(kDefaultDBOptions.Bits(), 584u);
  EXPECT_EQ(TEnum<TDBBackendCapability>::Info().AllBits(), 2047u);
  // A set passes both ways: the script writes it, the program reads it, and the script reads back
  // what the program holds.
  EXPECT_EQ(Run("", "  DB(0).SetOptions([dboManagementLogin, dboImportVoiceTracks]);\n"
                    "  Print(dboImportVoiceTracks in DB(0).GetOptions);\n  Print(dboDBServerLogin in DB(0).GetOptions);\n"),
            "TRUE\nFALSE\n");
  EXPECT_EQ(lite->GetOptions(), (TDBOptions{TDBOption::dboManagementLogin, TDBOption::dboImportVoiceTracks}));
  // Puts the default options back, because the next script compares what it reads from the
  // database with the constant DefaultDBOptions.
  lite->SetOptions(kDefaultDBOptions);
  // Rebuilds the mask member by member: for an option in the set the script adds 1 shl its
  // ordinal. The sum equals the constant only if the set arrives with the same ordinals the
  // script's enumeration uses.
  EXPECT_EQ(Run("var o: TDBOptions;\n  i: TDBOption;\n  n: integer;\n",
                "  o := DB(0).GetOptions;\n  n := 0;\n  for i := dboManagementLogin to dboUpdateAdvertisingRefuseOnError do\n"
                "    if i in o then n := n + (1 shl Ord(i));\n  Print(n = DefaultDBOptions);\n"),
            "TRUE\n");
}

TEST_F(DBScripts, RightsAndTheDatabaseErrorsByClass) {
  // The limit is set between deactivating and activating the connection again; the scripts below
  // then see the user level ulDJ.
  lite->SetActive(false);
  lite->SetLimitUserLevel(TDBUserLevel::ulDJ);
  lite->SetActiveSync();
  EXPECT_EQ(Run("", "  Print(DB(0).GetPermissions.GetUserLevel);\n  Print(DB(0).GetPermissions.GetUserLevel < ulManager);\n"),
            "ulDJ\nTRUE\n");
  // The first requirement raises before 'allowed' is printed. The script goes on after the
  // handler, and the permission left in the set passes without an exception.
  EXPECT_EQ(Run("var p: IDBPermissions;\n",
                "  p := DB(0).GetPermissions;\n  p.SetGeneralPermissions([gpDownloadFiles]);\n  try\n"
                "    p.RequireGeneralPermission(gpDeleteFiles);\n    Print('allowed');\n  except\n"
                "    on E: EAccessDenied do Print('denied: ' + E.Message);\n  end;\n"
                "  p.RequireGeneralPermission(gpDownloadFiles);\n  Print('download allowed');\n"),
            "denied: Permission denied for this operation (Delete audio files)\ndownload allowed\n");
  EXPECT_EQ(Run("", "  try\n    DB(0).GetPermissions.RequireUserLevel('1', ulManager);\n  except\n"
                    "    on E: EAccessDenied do Print(E.ClassName + ': ' + E.Message);\n  end;\n"),
            "EAccessDenied: You must be Manager to perform this operation\n");
  // A handler for every error catches them too.
  EXPECT_EQ(Run("", "  try\n    DB(0).GetPermissions.RequireUserLevel('1', ulAdmin);\n  except\n"
                    "    on E: Exception do Print(E.ClassName);\n  end;\n"),
            "EAccessDenied\n");
  // An unknown external ID is an invalid item; an unknown ID stays the request's error.
  EXPECT_EQ(Run("", "  try\n    DB(0).CreatePlaylistItemEx('no such', True);\n  except\n"
                    "    on E: EAccessDenied do Print('wrong class');\n    on E: EInvalidItem do Print(E.ClassName + ': ' + E.Message);\n  end;\n"
                    "  try\n    DB(0).CreatePlaylistItem('987654');\n  except\n"
                    "    on E: EInvalidItem do Print('wrong class');\n    on E: Exception do Print(E.ClassName + ': ' + E.Message);\n  end;\n"),
            "EInvalidItem: External ID no such not found\nException: Not found\n");
}

TEST_F(DBScripts, CloneDatabaseCopiesCancelsAndKeepsThePasswordToItself) {
  const QString target = root.filePath(QStringLiteral("copy.vrdb"));
  // Builds the script call from its varying parts. The indicator is inserted as script source, so
  // it can be an expression such as CancelAfter(3), and the word "done" shows that CloneDatabase
  // returned without raising.
  auto clone = [&](const QString& to, const std::string& newID, const std::string& indicator) {
    return Run("", "  CloneDatabase(DB(0), 'sqlite', '', '" + to.toStdString() +
                       "', '', '', true, true, 0, true, 0, '" + newID + "', " + indicator + ");\n  Print('done');\n");
  };
  EXPECT_EQ(clone(target, "NEWID", "CancelAfter(-1)"), "done\n");
  auto copy = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(target));
  EXPECT_EQ(Counts(copy), Counts(liteSQL));
  // The copy must carry the new ID passed by the script, although its tables have as many rows as
  // the source's.
  auto r = copy->PrepareStatement(QStringLiteral("SELECT value FROM config WHERE name='dbid'"))->ExecuteQueryPrepared();
  ASSERT_TRUE(r->First());
  EXPECT_EQ(r->GetString(1), QStringLiteral("NEWID"));
  copy.reset();

  const QString canceled = root.filePath(QStringLiteral("canceled.vrdb"));
  // Canceling is no error for the script, so "done" is expected here as well.
  EXPECT_EQ(clone(canceled, "", "CancelAfter(3)"), "done\n");
  // Two outcomes are accepted after a cancel: there is no file, or its tables are empty. A partly
  // filled copy fails the test.
  if (QFile::exists(canceled)) {
    for (const auto& [table, count] : Counts(CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(canceled))))
      EXPECT_EQ(count, 0) << table.toStdString();
  }

  // A server target with a wrong password: the failure reaches the script, never the password.
  const std::string secret = "Wr0ng-s3cret";
  const std::string failed =
      Run("", "  CloneDatabase(DB(0), 'pg', '" + (ServerValue(serverText, "Server") + u':' + ServerValue(serverText, "Port")).toStdString() +
                  "', '" + ServerValue(serverText, "Database").toStdString() + "', 'velora', '" + secret +
                  "', true, true, 0, true, 0, '', nil);\n");
  // Makes sure that the call did fail; without an error text the search for the password below
  // would prove nothing.
  EXPECT_NE(failed.find("error: "), std::string::npos) << failed;
  EXPECT_EQ(failed.find(secret), std::string::npos) << failed;
  for (const QString& line : Log()) EXPECT_FALSE(line.contains(QString::fromStdString(secret))) << line.toStdString();
}

TEST_F(DBScripts, ThePasswordAScriptReadsStaysOutOfItsErrorTexts) {
  // The comparison is made inside the script, so the password itself is not printed. The raised
  // text contains it, and the reported error must show *** in its place.
  EXPECT_EQ(Run("", "  Print(DB(2).GetPassword = '" + ServerValue(serverText, "Password").toStdString() +
                        "');\n  raise Exception.Create('login ' + DB(2).GetPassword);\n"),
            "TRUE\nerror: Runtime error: (3,3) login ***");
  EXPECT_EQ(Run("", "  SystemLog('password ' + DB(2).GetPassword);\n"), "");
  const QString password = ServerValue(serverText, "Password");
  // The log line arrives with a delay. Waiting for its masked form first makes sure that the loop
  // below looks at a log that already holds the line.
  EXPECT_TRUE(test::PumpUntil([&] { return !Log().filter(QStringLiteral("password ***")).isEmpty(); }));
  for (const QString& line : Log()) EXPECT_FALSE(line.contains(QStringLiteral("password ") + password)) << line.toStdString();
}

TEST_F(DBScripts, ImportSettingsOfAFolderAsTheProgramFindsThem) {
  // Builds the chain root, A, B, D. The setting is stored for A alone, and the lookup starts two
  // levels deeper at D, so the value has to be found by going up through B.
  const QString a = lite->CreateFolder(QStringLiteral("A"), QStringLiteral("root"));
  const QString b = lite->CreateFolder(QStringLiteral("B"), a);
  const QString d = lite->CreateFolder(QStringLiteral("D"), b);
  // The database-wide value. It must lose against the one of folder A, which also switches its
  // override on.
  lite->SetConfigValue(QStringLiteral("ImportStorageSubfolder"), QStringLiteral("global"));
  Ref<IStrings> values = TStringsAdapter::Create();
  values->Add(QStringLiteral("ImportSettingsOverride=on"));
  values->Add(QStringLiteral("ImportStorageSubfolder=grandparent"));
  lite->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/folders/%1/config").arg(a), {}, values->SaveMap(), nullptr);
  Ref<TDBImportSettings> native = CreateObject<TDBImportSettings>(instance);
  native->LoadForFolder(*lite, d);
  EXPECT_EQ(native->GetStorageSubfolder(), QStringLiteral("grandparent"));
  // The overwrite policy is not set in this test, so the expected text is taken from the native
  // object: the script has to print the name of the same enumeration value.
  EXPECT_EQ(Run("var s: IDBImportSettings;\n", "  s := NewImportSettings;\n  s.LoadForFolder(DB(0), '" + d.toStdString() +
                                                   "');\n  Print(s.GetStorageSubfolder);\n  Print(s.GetOverwritePolicy);\n"),
            "grandparent\n" + std::string(TEnum<TDBOverwritePolicy>::Info().Name(int(native->GetOverwritePolicy())).toStdString()) + "\n");
}

// The exception classes exist for scripts only through the database types unit; a script that
// names no database type compiles with the core plug-in alone.
TEST(DBScriptRuntime, TheExceptionClassesComeWithTheTypesUnitOnly) {
  QTemporaryDir root;
  auto instance = TInstanceData::Create(root.path());
  test::RegisterPrint(instance);
  EXPECT_EQ(RunProgram(instance, "begin\n  Print(1 + 1);\nend.\n"), "2\n");
  // Compares the beginning of the message alone. The position (2:9) is that of the class name,
  // after two spaces and "raise ".
  EXPECT_EQ(RunProgram(instance, "begin\n  raise EAccessDenied.Create('x');\nend.\n").rfind("error: [Error] db.vrs(2:9): Unknown", 0),
            0u);
  // Only the types unit registers run-time classes.
  std::vector<std::string> runtime;
  // The prefix "runtimeclass " has 13 characters, so substr(13) leaves the class name. The names
  // are compared in their order too.
  for (const std::string& line : scripting::DBScriptDeclarations())
    if (line.rfind("runtimeclass ", 0) == 0) runtime.push_back(line.substr(13));
  EXPECT_EQ(runtime, (std::vector<std::string>{"EStorageNotFound", "EAccessDenied", "EInvalidRequest", "ERequestError",
                                               "EFileExists", "EInvalidItem"}));
}

}  // namespace dbscript_test
}  // namespace velora
