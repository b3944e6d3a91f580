// Schema upgrades of old music databases (a version-16 layout on SQLite and PostgreSQL, MySQL at
// versions 22 and 23) compared with new databases, catalogue by catalogue and row by row, and the
// rights that the role permission lists grant on the PostgreSQL test server.
#include <QRegularExpression>
#include <QSet>

#include "musicdb/db_templates.h"
#include "musicdb/db_upgrade.h"
#include "musicdb_test_support.h"
#include "old_schema_scripts.h"

namespace velora {
namespace {

// A connection that counts the transactions it commits.
class TCommitCountingConnection : public virtual ISQLConnection {
 public:
  explicit TCommitCountingConnection(Ref<ISQLConnection> inner) : fInner(std::move(inner)) {}
  Ref<ISQLPreparedStatement> PrepareStatement(const QString& iSQL) override {
    return fInner->PrepareStatement(iSQL);
  }
  bool PingServer() override { return fInner->PingServer(); }
  void SetIsolationLevel(TSQLIsolationLevel iLevel) override { fInner->SetIsolationLevel(iLevel); }
  void BeginTransaction() override { fInner->BeginTransaction(); }
  // Counts after the inner commit has returned, so a commit that throws is not counted.
  void CommitTransaction() override {
    fInner->CommitTransaction();
    ++Commits;
  }
  void RollbackTransaction() override { fInner->RollbackTransaction(); }
  int Commits = 0;

 private:
  Ref<ISQLConnection> fInner;
};

class DBUpgrade : public MusicDBRequests {
 protected:
  // Names MusicDBTest's SetUp directly, so whatever MusicDBRequests::SetUp does beyond it is left
  // out. The tests bring in their own schema, and the one that needs a backend makes it itself.
  void SetUp() override { MusicDBTest::SetUp(); }

  // Empties the test's database (a new file on SQLite) and connects to it again.
  void RenewDatabase() {
    // Lets go of the connection first, since the database behind it is about to be dropped or
    // left.
    connection.reset();
    if (dialect == kDialectSQLite) {
      // The old file stays where it is and the text now names another one. The name can be swapped
      // once per test, which is enough as long as a test renews its database once.
      connectionText.replace(QStringLiteral("music.vrdb"), QStringLiteral("music2.vrdb"));
    } else {
      // The drop runs over a connection made from serverText, not over the test's own. ownName is
      // a database on MySQL and a schema on PostgreSQL.
      auto admin = CreateSQLConnection(serverText);
      if (dialect == kDialectMySQL) {
        Exec(admin, QStringLiteral("DROP DATABASE ") + ownName);
        Exec(admin, QStringLiteral("CREATE DATABASE ") + ownName);
      } else {
        // Without CASCADE PostgreSQL refuses to drop a schema that still contains tables.
        Exec(admin, QStringLiteral("DROP SCHEMA ") + ownName + QStringLiteral(" CASCADE"));
        Exec(admin, QStringLiteral("CREATE SCHEMA ") + ownName);
      }
    }
    connection = Connect();
  }

  // Every table's columns (name, type, nullability, default), keys and indices, sorted, so that
  // the order of columns and tables does not count.
  QStringList Catalogue() {
    QStringList lines;
    if (dialect == kDialectSQLite) {
      for (const QString& table : Tables()) {
        // The column's position is not selected: a column that ALTER TABLE appends would otherwise
        // differ from the same column in a new database.
        for (const QString& row :
             Rows(QStringLiteral(
                      "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('%1')")
                      .arg(table)))
          lines << table + QStringLiteral(" column ") + row;
        for (const QString& row :
             Rows(QStringLiteral(
                      "SELECT \"table\", \"from\", \"to\", seq FROM pragma_foreign_key_list('%1')")
                      .arg(table)))
          lines << table + QStringLiteral(" foreign key ") + row;
        for (const QString& index :
             Column(QStringLiteral("SELECT name FROM pragma_index_list('%1')").arg(table))) {
          // The columns of an index are joined in seqno order, because an index on (a, b) is not
          // the same as one on (b, a); the sorting at the end moves whole lines only.
          lines << table + QStringLiteral(" index ") + index + QStringLiteral(" ") +
                       Rows(
                           QStringLiteral("SELECT name FROM pragma_index_info('%1') ORDER BY seqno")
                               .arg(index))
                           .join(u',');
        }
      }
    } else if (dialect == kDialectPG) {
      // current_schema() keeps the other schemas of the server out of the comparison, in this
      // query and the ones that follow.
      lines << Rows(
          QStringLiteral("SELECT table_name, column_name, data_type, character_maximum_length, "
                         "is_nullable, column_default "
                         "FROM information_schema.columns WHERE table_schema=current_schema()"));
      // pg_get_constraintdef returns the whole definition, so a foreign key that points to another
      // table or has another delete rule shows up as a difference.
      lines << Rows(QStringLiteral(
          "SELECT conrelid::regclass::text, conname, pg_get_constraintdef(oid) FROM pg_constraint "
          "WHERE connamespace=current_schema()::regnamespace"));
      lines << Rows(
          QStringLiteral("SELECT tablename, indexname, indexdef FROM pg_indexes WHERE "
                         "schemaname=current_schema()"));
      lines << Rows(
          QStringLiteral("SELECT sequence_name FROM information_schema.sequences WHERE "
                         "sequence_schema=current_schema()"));
    } else {
      // column_type includes the length, as in varchar(250), where data_type would say just
      // varchar.
      lines << Rows(
          QStringLiteral("SELECT table_name, column_name, column_type, is_nullable, column_default "
                         "FROM information_schema.columns WHERE table_schema=DATABASE()"));
      // sub_part is the indexed prefix length, so an index on part of a column differs from one on
      // the whole column.
      lines << Rows(QStringLiteral(
          "SELECT table_name, index_name, non_unique, seq_in_index, column_name, sub_part "
          "FROM information_schema.statistics WHERE table_schema=DATABASE()"));
      lines << Rows(
          QStringLiteral("SELECT table_name, constraint_name, column_name, referenced_table_name, "
                         "referenced_column_name "
                         "FROM information_schema.key_column_usage WHERE table_schema=DATABASE()"));
    }
    lines.sort();
    return lines;
  }

  // The catalogue of a new database of the test's dialect; the test's database is empty again
  // afterwards.
  QStringList NewDatabaseCatalogue() {
    // Builds the new schema in the test's own database and then renews it, so this has to run
    // before an old schema is loaded. It also replaces the connection; a wrapper around the
    // connection must be made afterwards.
    CreateMusicDatabase(connection, dialect);
    QStringList catalogue = Catalogue();
    RenewDatabase();
    return catalogue;
  }

  // A version-16 database with rows in every table that an upgrade moves or converts.
  void CreateVersion16Database() {
    RunScript(dialect == kDialectPG ? test::kMusicDBVersion16PG : test::kMusicDBVersion16SQLite);
    // The rows leave out their idx where the database assigns it, and later rows refer to those
    // numbers, so the order matters. "North", for example, becomes station 2 after the script's
    // "Default", and the three items become 1, 2 and 3.
    for (const char* sql : {
             "INSERT INTO stations (name) VALUES ('North')",
             "INSERT INTO storages (name, description, defaultLocation) VALUES ('Main', 'Library', "
             "'/music')",
             "INSERT INTO folders (parent, station, name) VALUES (NULL, 1, 'Rock')",
             "INSERT INTO folders (parent, station, name) VALUES (1, NULL, 'Classics')",
             "INSERT INTO folder_config VALUES (1, 1, 'color', 'red')",
             "INSERT INTO folder_config VALUES (NULL, 1, 'orphan', 'x')",
             "INSERT INTO folder_config VALUES (2, 2, 'sort', 'title')",
             "INSERT INTO items (externalid, title, artists, type, duration, iconfilename, "
             "icondata) "
             "VALUES ('A1', 'Song A', 'Artist A', 'Music', 180, 'a.png', 'QUJD')",
             "INSERT INTO items (title, type, duration) VALUES ('Jingle', 'Jingle', 5)",
             "INSERT INTO items (title, type, duration) VALUES ('Block', 'Container', 185)",
             "INSERT INTO item_filenames VALUES (1, 1, 'a.mp3')",
             "INSERT INTO item_filenames VALUES (2, 1, 'jingle.wav')",
             "INSERT INTO item_artists VALUES (1, 'Artist A')",
             "INSERT INTO item_folders VALUES (1, 1, 0)",
             "INSERT INTO item_folders VALUES (1, 1, 2)",
             "INSERT INTO item_folders VALUES (2, 2, 0)",
             "INSERT INTO item_attributes VALUES (1, 0, 'Genre', 'Rock')",
             "INSERT INTO item_attributes VALUES (1, 0, 'Mood', 'calm')",
             "INSERT INTO item_attributes VALUES (1, 2, 'Genre', 'Pop')",
             "INSERT INTO item_attributes VALUES (2, 0, 'Genre', 'Jingle')",
             "INSERT INTO item_cuemarkers VALUES (1, 'Start', 1.5)",
             "INSERT INTO item_cuemarkers VALUES (1, 'FadeOut', 170)",
             "INSERT INTO item_cuedata VALUES (1, 'TWaveformData', '<Waveform/>')",
             "INSERT INTO item_containercontent VALUES (3, 0, 1, NULL)",
             "INSERT INTO item_containercontent VALUES (3, 1, 2, NULL)",
             "INSERT INTO playlist VALUES (1, '2026-12-16 10:00:00', 0, 1, 180, NULL, NULL)",
             "INSERT INTO playlist VALUES (1, '2026-12-16 10:00:00', 1, 2, 5, NULL, NULL)",
             "INSERT INTO templates (name, description) VALUES ('Morning', 'Weekday mornings')",
             "INSERT INTO templates (name, description) VALUES ('Empty', '')",
             "INSERT INTO templateitems VALUES (1, 0, 'Rock', 'Music')",
             "INSERT INTO templateitems VALUES (1, 1, 'Jingles', 'Jingle')",
             "INSERT INTO templateitems VALUES (1, 2, 'Misc', 'NoSuchType')",
             "INSERT INTO templateitem_attributes VALUES (1, 0, 'Tempo', 'fast')",
             "INSERT INTO templateitem_attributes VALUES (1, 0, 'Genre', 'Rock')",
             "INSERT INTO template_assignment VALUES (1, 1, 7, 1)",
             "INSERT INTO playlistlog VALUES ('2026-12-15 09:00:00', 1, 1, 'u1', 180, 'played')",
             "INSERT INTO artists (name) VALUES ('Old')",
         })
      Exec(QString::fromUtf8(sql));
  }

  // Fills the artist groups, which exist from version 20 to 22, once version 20 is reached.
  std::function<void(int)> ArtistGroupsAt20(QList<int>& shown) {
    // Captures shown by reference, so the caller's list must outlive the upgrade that calls this
    // function.
    return [this, &shown](int version) {
      shown << version;
      // The call with 20 comes when the table exists and version 21 has not run yet. Version 23
      // later moves these rows into "config", so this is early enough.
      if (version != 20) return;
      Exec(QStringLiteral("INSERT INTO artistgroups VALUES (1, 'A')"));
      // The quotes inside the name show whether the later conversion to JSON escapes them.
      Exec(QStringLiteral("INSERT INTO artistgroups VALUES (1, 'B \"the second\"')"));
      Exec(QStringLiteral("INSERT INTO artistgroups VALUES (2, 'C')"));
    };
  }

  QString Config(const char* name) {
    const QStringList values = Column(QStringLiteral("SELECT value FROM config WHERE name=:name"),
                                      QStringLiteral("name"), QString::fromLatin1(name));
    // value(0) gives an empty string when the name is missing, so the comparison in the test fails
    // instead of the access.
    return values.value(0);
  }

  // What one catalogue has that the other lacks, both ways; empty when they are alike.
  static QStringList CatalogueDifference(const QStringList& actual, const QStringList& expected) {
    QStringList difference;
    // The sets serve the lookup alone; the loops walk the sorted lists, so the reported lines come
    // out in a stable order.
    const QSet<QString> a(actual.begin(), actual.end()), e(expected.begin(), expected.end());
    for (const QString& line : actual)
      if (!e.contains(line)) difference << QStringLiteral("extra: ") + line;
    for (const QString& line : expected)
      if (!a.contains(line)) difference << QStringLiteral("missing: ") + line;
    return difference;
  }

  // Returns a null string when the upgrade succeeds, so a test that expects an error text fails on
  // the comparison. Exceptions other than EMessage pass through to GoogleTest.
  QString UpgradeFailure(const std::function<void(int)>& show = {}) {
    try {
      UpgradeMusicDatabase(connection, dialect, show);
    } catch (const EMessage& e) {
      return e.Message();
    }
    return {};
  }
};

// A suite of its own, because dialects are assigned per suite and the version-16 scripts exist for
// SQLite and PostgreSQL.
class DBUpgradeFrom16 : public DBUpgrade {};

TEST_P(DBUpgradeFrom16, EqualsANewDatabaseAndKeepsTheRows) {
  // Has to come first, as it fills and then renews the database that the old schema goes into.
  const QStringList expected = NewDatabaseCatalogue();
  CreateVersion16Database();
  auto counting = std::make_shared<TCommitCountingConnection>(connection);
  QList<int> shown;
  const TDBUpgrade upgrade = UpgradeMusicDatabase(counting, dialect, ArtistGroupsAt20(shown));

  EXPECT_EQ(upgrade.Report, QStringLiteral("Upgrade completed successfully."));
  EXPECT_EQ(upgrade.Version, 24);
  // One commit per version, 17 to 24, makes eight. The wrapper's count is independent of the one
  // the upgrade reports, so the two check each other.
  EXPECT_EQ(counting->Commits, 8);
  EXPECT_EQ(upgrade.Commits, 8);
  EXPECT_EQ(shown, (QList<int>{17, 18, 19, 20, 21, 22, 23, 24}));
  const QString d = dialect.toUpper();
  // Version 18 is the one step whose script name has no dialect suffix.
  EXPECT_EQ(upgrade.Scripts,
            (QStringList{"DB_UPGRADE_17_" + d, "DB_UPGRADE_18", "DB_UPGRADE_19_" + d,
                         "DB_UPGRADE_20_" + d, "DB_UPGRADE_21_" + d, "DB_UPGRADE_22_" + d,
                         "DB_UPGRADE_23_" + d, "DB_UPGRADE_24_" + d}));
  // Compares the difference with an empty list, so a failure prints the lines that differ and not
  // two whole catalogues.
  EXPECT_EQ(CatalogueDifference(Catalogue(), expected), QStringList{});

  EXPECT_EQ(Config("schemaversion"), QStringLiteral("24"));
  EXPECT_EQ(Config("dbid"), QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
  // The group numbers 1 and 2 are gone; each group is now an inner array, in the order of those
  // numbers.
  EXPECT_EQ(Config("ArtistGroups"), QStringLiteral(R"([["A","B \"the second\""],["C"]])"));
  // The storage and file name used to be rows of item_filenames and are now columns of the item.
  // "Block" had no such row, so both are NULL.
  EXPECT_EQ(
      Rows(QStringLiteral("SELECT idx, title, artist, storage, filename FROM items ORDER BY idx")),
      (QStringList{"1|Song A|Artist A|1|a.mp3", "2|Jingle|NULL|1|jingle.wav",
                   "3|Block|NULL|NULL|NULL"}));
  EXPECT_EQ(Rows(QStringLiteral("SELECT item, filename, data FROM item_icons")),
            QStringList{"1|a.png|QUJD"});
  // One value per item and name: the last of the old per-station values.
  EXPECT_EQ(
      Rows(QStringLiteral("SELECT item, name, value FROM item_attributes ORDER BY item, name")),
      (QStringList{"1|Genre|Pop", "1|Mood|calm", "2|Genre|Jingle"}));
  // Item 1 was in folder 1 twice, with 0 and 2 in the third column; without that column one row is
  // left.
  EXPECT_EQ(Rows(QStringLiteral("SELECT item, folder FROM item_folders ORDER BY item")),
            (QStringList{"1|1", "2|2"}));
  EXPECT_EQ(Rows(QStringLiteral("SELECT idx, parent, name FROM folders ORDER BY idx")),
            (QStringList{"1|NULL|Rock", "2|1|Classics"}));
  // The "orphan" row, which had NULL in its first column, does not survive the upgrade.
  EXPECT_EQ(Rows(QStringLiteral(
                "SELECT folder, station, name, value FROM folder_config ORDER BY folder")),
            (QStringList{"1|1|color|red", "2|2|sort|title"}));
  EXPECT_EQ(Rows(QStringLiteral("SELECT item, type, value FROM item_cuemarkers ORDER BY type")),
            (QStringList{"1|FadeOut|170", "1|Start|1.5"}));
  EXPECT_EQ(Count(QStringLiteral("item_cuedata")), 1);
  EXPECT_EQ(
      Rows(QStringLiteral("SELECT item, pos, subitem FROM item_containercontent ORDER BY pos")),
      (QStringList{"3|0|1", "3|1|2"}));
  EXPECT_EQ(Rows(QStringLiteral(
                "SELECT station, subplaylist, pos, item, duration FROM playlist ORDER BY pos")),
            (QStringList{"1|0|0|1|180", "1|0|1|2|5"}));
  // The old row had four values, 1, 1, 7 and 1. The upgrade adds subplaylist 0 and the condition
  // "Default".
  EXPECT_EQ(Rows(QStringLiteral("SELECT station, subplaylist, condition, weekday, hour, template "
                                "FROM template_assignment")),
            QStringList{"1|0|Default|1|7|1"});
  EXPECT_EQ(Rows(QStringLiteral("SELECT station, item, uniqueid, info FROM playlistlog")),
            QStringList{"1|1|u1|played"});
  EXPECT_EQ(Rows(QStringLiteral("SELECT idx, name FROM stations ORDER BY idx")),
            (QStringList{"1|Default", "2|North"}));

  // The old hour templates, now as XML: one random entry per old row, attributes by name.
  auto morning = CreateObject<TDBTemplate>(nullptr);
  morning->LoadFromXML(
      CreateXMLDocFromXML(
          Column(QStringLiteral("SELECT xmldata FROM templates WHERE idx=1")).value(0))
          ->GetDocumentElement());
  EXPECT_EQ(Column(QStringLiteral("SELECT name FROM templates ORDER BY idx")),
            (QStringList{"Morning", "Empty"}));
  EXPECT_EQ(morning->GetName(), QStringLiteral("Morning"));
  EXPECT_EQ(morning->GetDescription(), QStringLiteral("Weekday mornings"));
  // Asserted, because the loop below reads the entries 0 to 2.
  ASSERT_EQ(morning->GetCount(), 3);
  struct Entry {
    const char* folder;
    TPlaylistItemType type;
    const char* attributes;
  } const entries[] = {{"Rock", pitMusic, "Genre=Rock,Tempo=fast"},
                       {"Jingles", pitJingle, ""},
                       {"Misc", pitUnknown, ""}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The cast gives null for an entry of another kind, which the next line turns into a failure
    // before it is used.
    auto entry = std::dynamic_pointer_cast<IRandomDBTemplateItem>(morning->GetItem(i));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetFolder(), QString::fromLatin1(entries[i].folder));
    EXPECT_EQ(entry->GetItemType(), entries[i].type);
    EXPECT_EQ(entry->GetAttributes()->GetCommaText(), QString::fromLatin1(entries[i].attributes));
  }
  // A template without any rows in templateitems must get its XML as well.
  EXPECT_FALSE(
      Column(QStringLiteral("SELECT xmldata FROM templates WHERE idx=2")).value(0).isEmpty());

  // The keys go on where they were.
  Exec(QStringLiteral("INSERT INTO items (title) VALUES ('New')"));
  // Three items were there, so the next key is 4. A key counter that started again after a table
  // was rebuilt would show here.
  EXPECT_EQ(Column(QStringLiteral("SELECT MAX(idx) FROM items")), QStringList{"4"});
}

TEST_P(DBUpgradeFrom16, AFailingVersionRollsBackOnlyItself) {
  CreateVersion16Database();
  // Version 21 creates this table.
  Exec(QStringLiteral("CREATE TABLE musictemplates (idx INT)"));
  // The table made above collides with the one version 21 creates, so the versions 17 to 20
  // succeed and the next one fails.
  const QString failure = UpgradeFailure();
  // Only the beginning is compared, because the rest of the message is the database's own wording.
  EXPECT_TRUE(failure.startsWith(QStringLiteral("Error upgrading to version 21: SQL Error: \"")))
      << failure.toStdString();
  EXPECT_TRUE(failure.contains(QStringLiteral("musictemplates"))) << failure.toStdString();
  EXPECT_EQ(ReadDBSchemaVersion(connection), 20);
  // Nothing of version 21 may be left: station_config is absent and artistgroups still there,
  // while the columns that earlier versions gave to items remain.
  EXPECT_FALSE(Tables().contains(QStringLiteral("station_config")));
  EXPECT_TRUE(Tables().contains(QStringLiteral("artistgroups")));
  EXPECT_EQ(Rows(QStringLiteral("SELECT artist, filename FROM items WHERE idx=1")),
            QStringList{"Artist A|a.mp3"});

  // Mended, the upgrade goes on from there.
  Exec(QStringLiteral("DROP TABLE musictemplates"));
  QList<int> shown;
  // The upgrade starts from the stored schema version, so the first step shown is 21 and the
  // finished ones do not run again.
  EXPECT_EQ(UpgradeMusicDatabase(connection, dialect, [&](int v) { shown << v; }).Version, 24);
  EXPECT_EQ(shown, (QList<int>{21, 22, 23, 24}));
}

const TDialectCase kVersion16Dialects[] = {kTestDialects[0], kTestDialects[1]};
TEST_P(DBUpgradeFrom16, TheBackendServesTheUpgradedLibraryAndTemplates) {
  CreateVersion16Database();
  try {
    // The failure on the next line is reached only if the backend accepts the old schema; the
    // expected way out is the exception.
    NewBackend(connection);
    ADD_FAILURE() << "an old database was opened";
  } catch (const EMessage& e) {
    EXPECT_EQ(e.Message(),
              QStringLiteral(
                  "Invalid schema version (found 16, need 24). Please upgrade your database."));
  }
  UpgradeMusicDatabase(connection, dialect);
  backend = NewBackend(connection);
  QStringList names;
  auto list = Send({"GET", "/templates/hour/items", {}})->AsArray();
  for (int i = 0; i < list->GetCount(); ++i)
    names << list->GetItem(i)->AsObject()->FindString(QStringLiteral("Name"), {});
  // Sorted here, so the test does not depend on the order in which the templates are sent.
  names.sort();
  EXPECT_EQ(names, (QStringList{"Empty", "Morning"}));
  // A single folder is expected, although the old database listed item 1 in it twice.
  EXPECT_EQ(SendJSON({"GET", "/items/1/folders", {}}), Json(R"(["1"])"));
}

INSTANTIATE_TEST_SUITE_P(Dialects, DBUpgradeFrom16, ::testing::ValuesIn(kVersion16Dialects),
                         DialectCaseName);

class DBUpgradeSQLite : public DBUpgrade {};

TEST_P(DBUpgradeSQLite, AFailSafeStatementThatFailsDoesNotStopVersion24) {
  const QStringList expected = NewDatabaseCatalogue();
  CreateVersion16Database();
  // The column that version 24 adds fail-safe is there already.
  auto show = [this](int version) {
    // At 23 the playlist table has its version-23 form and version 24 is still to come, so its own
    // attempt to add the column must fail.
    if (version == 23)
      Exec(QStringLiteral("ALTER TABLE playlist ADD COLUMN starttime DATETIME DEFAULT NULL"));
  };
  EXPECT_EQ(UpgradeMusicDatabase(connection, dialect, show).Version, 24);
  // The column added by hand has the definition a new database has, so skipping the failed
  // statement leaves no difference.
  EXPECT_EQ(CatalogueDifference(Catalogue(), expected), QStringList{});
}

TEST_P(DBUpgradeSQLite, TheOldestUpgradableVersionIs16) {
  CreateVersion16Database();
  // Only the stored number changes, not the tables. The upgrade then looks for a step to version
  // 16 and fails on its missing script, before anything is altered.
  Exec(QStringLiteral("UPDATE config SET value='15' WHERE name='schemaversion'"));
  EXPECT_EQ(
      UpgradeFailure(),
      QStringLiteral("Error upgrading to version 16: Resource DB_UPGRADE_16_SQLITE not found"));
  EXPECT_EQ(ReadDBSchemaVersion(connection), 15);
}

TEST_P(DBUpgradeSQLite, AnOldTemplateThatVanishedIsAnInvalidID) {
  CreateVersion16Database();
  try {
    // Calls the reader directly with an ID that does not exist; the old database holds the
    // templates 1 and 2.
    ReadPreV17HourTemplate(connection, 99);
    ADD_FAILURE() << "no error";
  } catch (const EMessage& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid ID: 99"));
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, DBUpgradeSQLite, ::testing::Values(kTestDialects[0]),
                         DialectCaseName);

class DBUpgradeMySQL : public DBUpgrade {};

TEST_P(DBUpgradeMySQL, Version22HasNoScriptAndStays) {
  RunScript(test::kMusicDBVersion23MySQL);
  // Version 22 still has the artist groups that version 23 moves into "config".
  Exec(
      QStringLiteral("CREATE TABLE artistgroups (idx INT NOT NULL, artist VARCHAR(250) NOT NULL)"));
  // The script creates a version-23 database; the extra table and this number turn it back into
  // one that claims to be version 22.
  Exec(QStringLiteral("UPDATE config SET value='22' WHERE name='schemaversion'"));
  EXPECT_EQ(
      UpgradeFailure(),
      QStringLiteral("Error upgrading to version 23: Resource DB_UPGRADE_23_MYSQL not found"));
  // The failed step must not move the stored version.
  EXPECT_EQ(ReadDBSchemaVersion(connection), 22);
}

TEST_P(DBUpgradeMySQL, Version23EqualsANewDatabase) {
  const QStringList expected = NewDatabaseCatalogue();
  RunScript(test::kMusicDBVersion23MySQL);
  Exec(QStringLiteral("INSERT INTO templates (name) VALUES ('T')"));
  // The condition is not given, so the value expected below has to come from the upgrade or the
  // column's default.
  Exec(
      QStringLiteral("INSERT INTO template_assignment (station, subplaylist, weekday, hour, "
                     "template) VALUES (1, 0, 1, 7, 1)"));
  const TDBUpgrade upgrade = UpgradeMusicDatabase(connection, dialect);
  // From version 23 a single step is left, so one script is expected.
  EXPECT_EQ(upgrade.Scripts, QStringList{"DB_UPGRADE_24_MYSQL"});
  EXPECT_EQ(CatalogueDifference(Catalogue(), expected), QStringList{});
  // condition is a reserved word in MySQL and needs the backticks; the queries for the other
  // dialects do without them.
  EXPECT_EQ(
      Rows(QStringLiteral("SELECT station, `condition`, weekday, hour FROM template_assignment")),
      QStringList{"1|Default|1|7"});
}

INSTANTIATE_TEST_SUITE_P(Dialects, DBUpgradeMySQL, ::testing::Values(kTestDialects[2]),
                         DialectCaseName);

}  // namespace
}  // namespace velora
