// The schema scripts and the creation of a new music database, on SQLite and on the PostgreSQL
// and MariaDB test servers; the script runner on a small script of its own.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "musicdb/db_schema.h"
#include "musicdb/musicdb_test_support.h"

namespace velora {
namespace {

// The tables of a new database: their columns in order and their primary key.
struct TExpectedTable {
  const char* Name;
  // Lower case, in table order and without blanks after the commas, because the test splits the
  // text at each comma and compares the parts as they are.
  const char* Columns;
  // In key order, which can matter for lookups by a leading part of the key. An empty text stands
  // for a table without a primary key and equals the joined empty list that PrimaryKey then
  // returns.
  const char* PrimaryKey;
};
const TExpectedTable kTables[] = {
    {"config", "name,value", "name"},
    {"stations", "idx,name", "idx"},
    {"station_config", "station,name,value", "station,name"},
    {"folders", "idx,parent,name,description", "idx"},
    {"folder_config", "folder,station,name,value", "folder,station,name"},
    {"storages", "idx,name,description,defaultLocation,importfolder", "idx"},
    {"items",
     "idx,externalid,title,artist,type,duration,totalduration,fadeduration,amplification,pitch,tempo,comment,endtype,"
     "color,storage,filename,level_peak,level_truepeak,level_loudness,options,xmltype,xmldata,created,updated",
     "idx"},
    {"item_folders", "item,folder", "item,folder"},
    {"item_attributes", "item,name,value", "item,name"},
    {"item_cuemarkers", "item,type,value", "item,type"},
    {"item_cuedata", "item,class,xmldata", ""},
    {"item_containercontent", "item,pos,subitem,xmldata", "item,pos"},
    {"item_icons", "item,filename,data", "item"},
    {"item_restrictions", "item,station,hours,not_before,not_after", "item,station"},
    {"item_campaigns", "item,campaign,description,pos,priority,reminder,not_before,not_after,enabled", "item,campaign"},
    {"item_campaign_stations", "item,campaign,station", "item,campaign,station"},
    {"item_campaign_regions", "item,campaign,region", "item,campaign,region"},
    {"item_campaign_entries", "item,campaign,weekday,hour,block", "item,campaign,weekday,hour,block"},
    {"playlist",
     "station,subplaylist,slot,pos,item,duration,xmldata,timing,fixtime,state,starttime,startposition,stoptime,uniqueid",
     "station,subplaylist,slot,pos"},
    {"playlist_info",
     "station,subplaylist,slot,version,edit_user,edit_computer,edit_time,duration,has_underrun,has_error",
     "station,subplaylist,slot"},
    {"playlist_attributes", "station,slot,name,value", "station,slot,name"},
    {"subplaylists", "idx,name,groupname,target_duration", "idx"},
    {"templates", "idx,name,description,xmldata", "idx"},
    {"musictemplates", "idx,name,description,xmldata", "idx"},
    {"transitiontemplates", "idx,name,description,xmldata", "idx"},
    {"template_assignment", "station,subplaylist,condition,weekday,hour,template", "station,subplaylist,condition,weekday,hour"},
    {"musictemplate_assignment", "station,subplaylist,condition,weekday,hour,template",
     "station,subplaylist,condition,weekday,hour"},
    {"transitiontemplate_assignment", "station,subplaylist,condition,weekday,hour,template",
     "station,subplaylist,condition,weekday,hour"},
    {"playlistlog", "starttime,station,studio,item,uniqueid,playlist_uniqueid,duration,listeners_start,listeners_stop,info", ""},
};

// The index names found with each dialect. Their order here is free, since the test sorts a copy
// before it compares.
const QStringList kIndices = {"items_externalid",
                              "items_artist",
                              "items_title",
                              "items_type",
                              "items_xmltype",
                              "items_storagefilename",
                              "item_folders_folder",
                              "item_attributes_itemname",
                              "item_attributes_namevalue",
                              "item_containercontent_subitem",
                              "playlist_stationitemslot",
                              "playlistlog_station",
                              "playlistlog_item",
                              "item_restrictions_not_before",
                              "item_restrictions_not_after",
                              "item_campaigns_not_before",
                              "item_campaigns_not_after"};

// Takes the list by value, so the loop changes a copy and the caller's list stays as it is.
QStringList Lower(QStringList list) {
  for (QString& s : list) s = s.toLower();
  return list;
}

class MusicDBSchema : public MusicDBTest {
protected:
  // Columns in order and primary key columns in key order, in lower case.
  QStringList Columns(const QString& table) {
    if (dialect == kDialectSQLite)
      return Lower(Column(QStringLiteral("SELECT name FROM pragma_table_info(:t) ORDER BY cid"), QStringLiteral("t"), table));
    // The schema is a function call that the server must evaluate, so it goes into the SQL text;
    // bound as a parameter it would be compared as a plain string. The table name is a value and
    // is bound.
    const QString schema = dialect == kDialectPG ? QStringLiteral("current_schema()") : QStringLiteral("DATABASE()");
    return Lower(Column(QStringLiteral("SELECT column_name FROM information_schema.columns WHERE table_schema=%1 AND "
                                       "table_name=:t ORDER BY ordinal_position")
                            .arg(schema),
                        QStringLiteral("t"), table));
  }
  QStringList PrimaryKey(const QString& table) {
    if (dialect == kDialectSQLite)
      return Lower(Column(QStringLiteral("SELECT name FROM pragma_table_info(:t) WHERE pk>0 ORDER BY pk"), QStringLiteral("t"), table));
    const QString schema = dialect == kDialectPG ? QStringLiteral("current_schema()") : QStringLiteral("DATABASE()");
    // The join also compares schema and table, because the constraint name alone is not unique:
    // MariaDB calls each primary key PRIMARY, and without those conditions columns of other tables
    // would be mixed in.
    return Lower(Column(QStringLiteral("SELECT k.column_name FROM information_schema.table_constraints c JOIN "
                                       "information_schema.key_column_usage k ON k.constraint_name=c.constraint_name AND "
                                       "k.table_schema=c.table_schema AND k.table_name=c.table_name WHERE "
                                       "c.constraint_type='PRIMARY KEY' AND c.table_schema=%1 AND c.table_name=:t ORDER BY "
                                       "k.ordinal_position")
                            .arg(schema),
                        QStringLiteral("t"), table));
  }
  // Lists only indices made by name and leaves out those behind primary keys: in SQLite automatic
  // indices have no SQL text, in PostgreSQL the default name ends in _pkey, in MariaDB the name is
  // PRIMARY.
  QStringList Indices() {
    QStringList names;
    if (dialect == kDialectSQLite)
      names = Column(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"));
    else if (dialect == kDialectPG)
      names = Column(QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname=current_schema() AND indexname NOT LIKE '%_pkey'"));
    else
      // MariaDB gives each column that references another table an index of the column's name.
      names = Column(QStringLiteral("SELECT DISTINCT index_name FROM information_schema.statistics WHERE "
                                    "table_schema=DATABASE() AND index_name<>'PRIMARY' AND NOT (seq_in_index=1 AND "
                                    "index_name=column_name)"));
    // None of the queries asks for an order, so the names are sorted here; callers must sort what
    // they compare with.
    names.sort();
    return names;
  }
  // Each row becomes "name=value", ordered by name, so "dbid" comes before "schemaversion" in the
  // expected lists.
  QStringList ConfigRows() {
    auto result = connection->PrepareStatement(QStringLiteral("SELECT name, value FROM config ORDER BY name"))->ExecuteQueryPrepared();
    QStringList rows;
    while (result->Next()) rows << result->GetString(1) + u'=' + result->GetString(2);
    return rows;
  }
};

TEST_P(MusicDBSchema, NewDatabaseHasTheTablesIndicesAndRowsOfTheCurrentSchema) {
  const TDBCreation created = CreateMusicDatabase(connection, dialect);
  EXPECT_EQ(created.Report, QStringLiteral("Setup completed successfully."));
  // The ID is checked by form only, a GUID in braces with upper-case hex digits. The config row
  // below is then compared with the ID that was returned.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
                  .match(created.DatabaseID)
                  .hasMatch())
      << created.DatabaseID.toStdString();

  QStringList expectedTables;
  for (const TExpectedTable& t : kTables) expectedTables << QString::fromLatin1(t.Name);
  expectedTables.sort();
  // Guards the table list of this test itself: an entry lost from it would otherwise only show as
  // a difference to the database.
  EXPECT_EQ(expectedTables.size(), 29);
  EXPECT_EQ(Tables(), expectedTables);
  for (const TExpectedTable& t : kTables) {
    SCOPED_TRACE(t.Name);
    QStringList columns = Lower(QString::fromLatin1(t.Columns).split(u','));
    // PostgreSQL's transition-template assignments keep their own column order.
    if (dialect == kDialectPG && QLatin1String(t.Name) == QLatin1String("transitiontemplate_assignment"))
      columns = QStringList({"station", "subplaylist", "weekday", "condition", "hour", "template"});
    EXPECT_EQ(Columns(QString::fromLatin1(t.Name)), columns);
    // The key columns are joined with commas to match the notation of the list; a table without a
    // key gives an empty text.
    EXPECT_EQ(PrimaryKey(QString::fromLatin1(t.Name)).join(u','), QString::fromLatin1(t.PrimaryKey));
  }
  QStringList indices = kIndices;
  // SQLite's LIKE ignores the letter case of file names only through an index of that collation.
  if (dialect == kDialectSQLite) indices << QStringLiteral("items_storagefilename_nocase");
  // Sorting comes after the SQLite name has been appended, or that name would stand at the wrong
  // place in the comparison.
  indices.sort();
  EXPECT_EQ(Indices(), indices);

  EXPECT_EQ(Column(QStringLiteral("SELECT name FROM stations")), QStringList({"Default"}));
  EXPECT_EQ(Column(QStringLiteral("SELECT idx FROM stations")), QStringList({"1"}));
  EXPECT_EQ(ConfigRows(), QStringList({"dbid=" + created.DatabaseID, "schemaversion=24"}));
  EXPECT_EQ(ReadDBSchemaVersion(connection), 24);

  // The index script may run again (upgrades do): what exists already is left as it is.
  TSQLScriptRun lenient;
  // Without this flag the first CREATE INDEX for a name that exists would throw and end the run.
  lenient.IgnoreErrors = true;
  RunDBIndexScripts(connection, dialect, lenient);
  EXPECT_EQ(Indices(), indices);
  EXPECT_EQ(Tables(), expectedTables);
}

TEST_P(MusicDBSchema, FailedCreationLeavesNothingBehindWhereTheDatabaseCanRollBackTables) {
  // The last table of the schema exists already, so its CREATE fails after all the others.
  Exec(QStringLiteral("CREATE TABLE playlistlog (x INT)"));
  try {
    CreateMusicDatabase(connection, dialect);
    FAIL() << "the creation went through";
  } catch (const ESQLError& e) {
    // The text between the quotes comes from the database engine and differs by dialect, so only
    // the fixed start and the quoted statement are checked.
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("SQL Error: \""))) << e.what();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("\". Query: \"CREATE TABLE playlistlog ("))) << e.what();
  }
  // MySQL commits each CREATE by itself: there the tables made before the failure stay.
  EXPECT_EQ(Tables().size(), dialect == kDialectMySQL ? 29 : 1);
}

TEST_P(MusicDBSchema, IgnoredIndexFailureInsideTheTransactionKeepsTheRest) {
  // An index of that name exists already (on another table): its CREATE fails and is passed over.
  Exec(QStringLiteral("CREATE TABLE other (x INT)"));
  Exec(QStringLiteral("CREATE INDEX items_title ON other(x)"));
  const TDBCreation created = CreateMusicDatabase(connection, dialect);
  EXPECT_EQ(created.Report, QStringLiteral("Setup completed successfully."));
  // The 29 tables of the schema and "other".
  EXPECT_EQ(Tables().size(), 30);
  // PostgreSQL refuses further statements in a transaction once one has failed, until it is rolled
  // back at least to a savepoint. That both rows are there shows the work around the ignored
  // failure was kept.
  EXPECT_EQ(ConfigRows(), QStringList({"dbid=" + created.DatabaseID, "schemaversion=24"}));
  EXPECT_EQ(Count(QStringLiteral("stations")), 1);
  // Names are counted, not tables: items_title is in the list through "other" even where the
  // schema's own index could not be made. The 18th on SQLite is items_storagefilename_nocase.
  EXPECT_EQ(Indices().size(), dialect == kDialectSQLite ? 18 : 17);
}

TEST_P(MusicDBSchema, SchemaVersionReaderWantsTheRow) {
  // The table exists but is empty, so the error comes from the missing row and not from a failing
  // query.
  Exec(QStringLiteral("CREATE TABLE config (name VARCHAR(250) PRIMARY KEY, value TEXT)"));
  try {
    ReadDBSchemaVersion(connection);
    FAIL() << "read a version that is not there";
  } catch (const EMessage& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Cannot retrieve schema version."));
  }
  Exec(QStringLiteral("INSERT INTO config VALUES('schemaversion', 'abc')"));
  // A row whose text is not a number raises nothing and reads as version 0.
  EXPECT_EQ(ReadDBSchemaVersion(connection), 0);
}

INSTANTIATE_TEST_SUITE_P(Dialects, MusicDBSchema, ::testing::ValuesIn(kTestDialects), DialectCaseName);

// --- the script runner ---------------------------------------------------------------------------

TEST(SQLScriptText, SplitsAtSemicolonsWithTheirWhiteSpaceAndReadsLineBreaksAsBlanks) {
  struct Case {
    const char* script;
    QStringList statements;
  } cases[] = {
      {"CREATE TABLE a (\r\n  x INT,\r\n  y INT\r\n)  ;\nINSERT INTO a VALUES(1, 2);\n",
       {"CREATE TABLE a (   x INT,   y INT )", "INSERT INTO a VALUES(1, 2)"}},
      {"A ;B;; C", {"A", "B", "C"}},
      {"  \n ", {"    "}},
      {"", {}},
      {"#FAILSAFE# ALTER TABLE a ADD z INT\r\n;", {"#FAILSAFE# ALTER TABLE a ADD z INT"}},
  };
  // A CR LF pair becomes one blank, so a line break with two blanks of indentation gives three.
  // White space around a semicolon goes with it, and ";;" gives no empty statement. Text without a
  // semicolon is not trimmed: "  \n " stays a statement of four blanks, while an empty script has
  // none.
  for (const Case& c : cases) EXPECT_EQ(SplitSQLScript(QString::fromLatin1(c.script)), c.statements) << c.script;
}

TEST(SQLScriptText, ResourcesAreFoundWhateverTheLetterCase) {
  EXPECT_EQ(LoadDBScript(QStringLiteral("sql_initdata")), LoadDBScript(QStringLiteral("SQL_INITDATA")));
  EXPECT_EQ(SplitSQLScript(LoadDBScript(QStringLiteral("Sql_InitData"))),
            QStringList({"INSERT INTO stations (name) VALUES('Default')"}));
  for (const char* d : {"sqlite", "pg", "mssql", "mysql"})
    EXPECT_EQ(SplitSQLScript(LoadDBScript(QStringLiteral("sql_schema_") + QLatin1String(d))).size(), 29) << d;
  EXPECT_EQ(SplitSQLScript(LoadDBScript(QStringLiteral("sql_indices"))).size(), 17);
  EXPECT_EQ(SplitSQLScript(LoadDBScript(QStringLiteral("sql_indices_mysql"))).size(), 17);
  // This one statement is the additional index that SQLite databases have, 18 in place of 17.
  EXPECT_EQ(SplitSQLScript(LoadDBScript(QStringLiteral("sql_indices_sqlite"))).size(), 1);
  // An unknown script name raises an error instead of giving an empty script, which would run
  // without doing anything.
  EXPECT_THROW(LoadDBScript(QStringLiteral("db_upgrade_99")), EMessage);
}

class SQLScriptRun : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    connection = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(dir.filePath(QStringLiteral("s.db"))));
    // The empty options leave IgnoreErrors off, so a failure here would throw.
    RunSQLScriptText(connection, QStringLiteral("CREATE TABLE a (x INT)"), {});
  }
  QStringList Values() {
    auto result = connection->PrepareStatement(QStringLiteral("SELECT x FROM a ORDER BY x"))->ExecuteQueryPrepared();
    QStringList values;
    while (result->Next()) values << result->GetString(1);
    return values;
  }
  // Declared before the connection: members are destroyed in reverse order, so the connection is
  // let go before the directory with its database file is removed.
  QTemporaryDir dir;
  Ref<ISQLConnection> connection;
};

TEST_F(SQLScriptRun, StatementOverSeveralLinesRunsAsOne) {
  RunSQLScriptText(connection, QStringLiteral("INSERT INTO a\r\nVALUES\n(1)   ;\n  INSERT INTO a VALUES(2)"), {});
  EXPECT_EQ(Values(), QStringList({"1", "2"}));
}

TEST_F(SQLScriptRun, FailSafeStatementRunsWithoutItsMarkerAndItsFailureIsPassedOver) {
  RunSQLScriptText(connection,
                   QStringLiteral("#FAILSAFE# INSERT INTO nosuch VALUES(1);#FAILSAFE# INSERT INTO a VALUES(5);INSERT INTO a VALUES(6)"),
                   {});
  // The first statement names a table that does not exist and is skipped, the second runs once its
  // marker is taken off, and the third runs as usual.
  EXPECT_EQ(Values(), QStringList({"5", "6"}));
}

TEST_F(SQLScriptRun, OtherFailureStopsTheRunUnlessErrorsAreIgnored) {
  const QString script = QStringLiteral("INSERT INTO a VALUES(1);INSERT INTO nosuch VALUES(2);INSERT INTO a VALUES(3)");
  try {
    RunSQLScriptText(connection, script, {});
    FAIL() << "the run went on";
  } catch (const ESQLError& e) {
    // The first group takes the engine's message, the second the statement. The error must quote
    // just the failing statement, not the whole script.
    const auto match = QRegularExpression(QStringLiteral("^SQL Error: \"(.+)\". Query: \"(.*)\"$")).match(e.Message());
    ASSERT_TRUE(match.hasMatch()) << e.what();
    EXPECT_TRUE(match.captured(1).contains(QStringLiteral("nosuch"))) << e.what();
    EXPECT_EQ(match.captured(2), QStringLiteral("INSERT INTO nosuch VALUES(2)"));
  }
  // The statement before the failure keeps its effect, since the runner does not roll back; the
  // one after it did not run.
  EXPECT_EQ(Values(), QStringList({"1"}));
  TSQLScriptRun lenient;
  lenient.IgnoreErrors = true;
  RunSQLScriptText(connection, script, lenient);
  // The second run adds 1 and 3 to the 1 left by the first run and passes over the failing
  // statement between them.
  EXPECT_EQ(Values(), QStringList({"1", "1", "3"}));
}

}  // namespace
}  // namespace velora
