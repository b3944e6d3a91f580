// The routes of the library's frame on a new music database of each dialect: configuration
// values, stations, storages, sub-playlists, folders with their configuration and their items;
// and the scheduler's separation settings.
#include <gtest/gtest.h>

#include "framework/conversions.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "musicdb/db_library_routes.h"
#include "musicdb/musicdb_test_support.h"

namespace velora {
namespace {

// Passes everything to a real connection and notes the text of every statement prepared.
class TStatementLog : public ISQLConnection {
 public:
  // The log shares ownership of the wrapped connection, so it stays usable for as long as the log
  // itself does.
  explicit TStatementLog(Ref<ISQLConnection> inner) : fInner(std::move(inner)) {}
  Ref<ISQLPreparedStatement> PrepareStatement(const QString& iSQL) override {
    // The text is noted before the call goes on, so a statement whose preparation throws is in the
    // list too, and a text prepared twice appears twice. Beginning, committing or rolling back a
    // transaction leaves no entry.
    Statements << iSQL;
    return fInner->PrepareStatement(iSQL);
  }
  bool PingServer() override { return fInner->PingServer(); }
  void SetIsolationLevel(TSQLIsolationLevel iLevel) override { fInner->SetIsolationLevel(iLevel); }
  void BeginTransaction() override { fInner->BeginTransaction(); }
  void CommitTransaction() override { fInner->CommitTransaction(); }
  void RollbackTransaction() override { fInner->RollbackTransaction(); }
  // Texts in the order of preparation, placeholders unresolved. The list grows from the backend's
  // construction on, so a test that compares it has to clear it first.
  QStringList Statements;

 private:
  // The same connection the fixture uses for its own Exec, Column and Rows. Those calls go past
  // the log, so the checks of a test never show up among the backend's statements, yet they see
  // the same database session.
  Ref<ISQLConnection> fInner;
};

// Each case gets a new fixture object and with it a new database. That is why the tests can write
// IDs such as "2" or "3" as literals: they follow from the order of the inserts within the test.
class LibraryRoutes : public MusicDBRequests {
 protected:
  // Called from the base class's SetUp once the connection is open and the music database created,
  // so the statements that build the schema are not in the log. The backend gets the log in place
  // of the bare connection, and the test keeps a reference to read it.
  Ref<ISQLConnection> BackendConnection() override {
    log = std::make_shared<TStatementLog>(connection);
    return log;
  }
  // Inserts straight into the table, past the backend. The title goes into the SQL text unescaped,
  // so it must not hold an apostrophe. The highest idx is the new row's because nothing else
  // writes to the test's database.
  QString NewItem(const QString& title) {
    Exec(QStringLiteral("INSERT INTO items (title) VALUES ('%1')").arg(title));
    return Column(QStringLiteral("SELECT MAX(idx) FROM items")).value(0);
  }
  // Goes through the route, so the parent follows the route's rules: "root" makes a top-level
  // folder. Both texts are put into the JSON unescaped. A refused request throws out of Send and
  // ends the test; an answer without an ID gives an empty text.
  QString NewFolder(const QString& name, const QString& parent = QStringLiteral("root")) {
    auto answer = Send({"POST", QStringLiteral("/folders"),
                        QStringLiteral(R"({"Name":"%1","Parent":"%2"})").arg(name, parent)});
    return answer->AsObject()->FindString(QStringLiteral("ID"), {});
  }

  Ref<TStatementLog> log;
};

TEST_P(LibraryRoutes, ConfigurationValuesAreReadAndWrittenOneAtATime) {
  EXPECT_EQ(SendJSON({"GET", "/ping", {}}), Json("\"pong\""));
  // A name that was never written reads as the empty text, not as a 404. The slash belongs to the
  // name: all that follows "/config/" is one key.
  EXPECT_EQ(SendJSON({"GET", "/config/Some/Name", {}}), Json("\"\""));
  // Only the first member is written.
  EXPECT_EQ(SendJSON({"POST", "/config", R"({"Some/Name":"first","Tail":"second"})"}),
            Json("null"));
  EXPECT_EQ(SendJSON({"GET", "/config/Some/Name", {}}), Json("\"first\""));
  // Looks in the table itself, because the route would answer "" for a missing row as well as for
  // an empty value.
  EXPECT_TRUE(Column(QStringLiteral("SELECT value FROM config WHERE name='Tail'")).isEmpty());
  // The second write of a name has to replace its row. The one-element list expected below would
  // show two values if it had added another.
  Send({"POST", "/config", R"({"Some/Name":"changed"})"});
  EXPECT_EQ(Column(QStringLiteral("SELECT value FROM config WHERE name='Some/Name'")),
            QStringList({"changed"}));
  // Without a name the route answers one object with the stored values as members, including those
  // written when the database was created, such as the schema version.
  auto all = Send({"GET", "/config", {}})->AsObject();
  EXPECT_EQ(all->FindString(QStringLiteral("Some/Name"), {}), QStringLiteral("changed"));
  EXPECT_EQ(all->FindString(QStringLiteral("schemaversion"), {}), QString::number(DBSchemaVersion));

  // Counted before the three failing requests and compared after them, so a row written by a
  // request that then failed would be noticed.
  const int64_t rows = Count(QStringLiteral("config"));
  // An object without members has no first member to write. The test asks just for a failure and
  // leaves its text open.
  EXPECT_FALSE(Failure({"POST", "/config", "{}"}).isEmpty());
  EXPECT_EQ(Failure({"POST", "/config", R"(["a"])"}),
            QStringLiteral("Exception: Invalid upload document type"));
  // The last member of the request is the user level. A manager is refused here although the
  // upload is well formed.
  EXPECT_EQ(Failure({"POST", "/config", R"({"a":"b"})", {}, {}, ulManager}),
            QStringLiteral("403 You must be Administrator to perform this operation"));
  EXPECT_EQ(Count(QStringLiteral("config")), rows);
}

TEST_P(LibraryRoutes, StationsAndTheirConfiguration) {
  // The answer is built from the new ID and the name; the unknown member "Extra" does not come
  // back. The ID is 2 because a new database already holds the station "Default" as 1.
  EXPECT_EQ(SendJSON({"POST", "/stations", R"({"Name":"Second","Extra":"x"})"}),
            Json(R"({"ID":"2","Name":"Second"})"));
  Send({"PUT", "/stations/2", R"({"Name":"Two"})"});
  EXPECT_EQ(SendJSON({"GET", "/stations", {}}),
            Json(R"([{"ID":"1","Name":"Default"},{"ID":"2","Name":"Two"}])"));

  // A single value is uploaded as a bare JSON text, not as an object with a member.
  Send({"PUT", "/stations/2/config/Opener", R"("jingle")"});
  Send({"PUT", "/stations/2/config/a/b", R"("slash")"});
  // The same name at another station, so that a read or a delete that forgot to filter by station
  // would give "other" or remove this row.
  Send({"PUT", "/stations/1/config/Opener", R"("other")"});
  EXPECT_EQ(SendJSON({"GET", "/stations/2/config/Opener", {}}), Json("\"jingle\""));
  EXPECT_EQ(SendJSON({"GET", "/stations/2/config/a/b", {}}), Json("\"slash\""));
  // Two values, "Opener" and "a/b": station 1's row is not counted.
  EXPECT_EQ(Send({"GET", "/stations/2/config", {}})->AsObject()->GetCount(), 2);
  // The empty text removes the row and writes none.
  Send({"PUT", "/stations/2/config/Opener", R"("")"});
  EXPECT_EQ(Rows(QStringLiteral(
                "SELECT station, name, value FROM station_config ORDER BY station, name")),
            QStringList({"1|Opener|other", "2|a/b|slash"}));
  // After the removal the value reads as the empty text again, so a reader sees no difference
  // between a cleared value and one never set.
  EXPECT_EQ(SendJSON({"GET", "/stations/2/config/Opener", {}}), Json("\"\""));
}

TEST_P(LibraryRoutes, DeletingAStationClearsEveryTableThatNamesItInOrder) {
  Send({"POST", "/stations", R"({"Name":"Second"})"});
  Send({"POST", "/stations", R"({"Name":"Third"})"});
  // The folder and the item exist just to carry rows that name a station.
  const QString folder = NewFolder(QStringLiteral("F"));
  const QString item = NewItem(QStringLiteral("x"));
  // Stations 1 and 3 get the same rows in three tables. Deleting 3 must then leave exactly those
  // of 1; station 2 has none.
  for (const char* station : {"1", "3"}) {
    Send({"PUT", QStringLiteral("/stations/%1/config/Opener").arg(QLatin1String(station)),
          R"("x")"});
    // The folder configuration takes its station from the request's Station member, not from the
    // path, so it is passed as the fifth value here.
    Send({"PUT",
          QStringLiteral("/folders/%1/config").arg(folder),
          R"({"Rule":"y"})",
          {},
          QString::fromLatin1(station)});
    Exec(QStringLiteral("INSERT INTO item_restrictions (item, station) VALUES (%1, %2)")
             .arg(item, QLatin1String(station)));
  }
  // A path below the station is no station: it is not found, and nothing goes.
  EXPECT_EQ(Failure({"DELETE", "/stations/3/config", {}}),
            QStringLiteral("404 The requested resource was not found."));
  EXPECT_EQ(Count(QStringLiteral("stations")), 3);

  // Drops what the backend prepared while the data was set up, so the list holds the statements of
  // the deletion alone.
  log->Statements.clear();
  Send({"DELETE", "/stations/3", {}});
  QStringList expected;
  // The tables whose rows name a station are emptied before the station's own row goes; where
  // foreign keys are enforced, the reverse order would be rejected. The comparison is exact, so an
  // added table, a changed order or an extra SELECT in the deletion has to be entered here as
  // well.
  for (const char* table :
       {"folder_config", "template_assignment", "musictemplate_assignment",
        "transitiontemplate_assignment", "playlistlog", "playlist_info", "playlist_attributes",
        "playlist", "item_restrictions", "item_campaign_stations", "station_config"})
    expected << QStringLiteral("DELETE FROM %1 WHERE station=:station").arg(QLatin1String(table));
  expected << QStringLiteral("DELETE FROM stations WHERE idx=:station");
  EXPECT_EQ(log->Statements, expected);
  EXPECT_EQ(Column(QStringLiteral("SELECT name FROM stations ORDER BY idx")),
            QStringList({"Default", "Second"}));
  // One row per table is left, that of station 1. The table's name is added to the message because
  // the three checks share one line.
  for (const char* table : {"station_config", "folder_config", "item_restrictions"})
    EXPECT_EQ(Column(QStringLiteral("SELECT station FROM %1").arg(QLatin1String(table))),
              QStringList({"1"}))
        << table;
}

TEST_P(LibraryRoutes, StoragesCountTheirItemsAndStayWhileInUse) {
  // The answer repeats the upload, unknown members such as "Own" included, and adds the new ID.
  // Json and SendJSON both bring the members into the same order, so their order in the literals
  // does not matter.
  EXPECT_EQ(
      SendJSON({"POST", "/storages",
                R"({"Name":"Music","Description":"d","DefaultLocation":"/srv/a","Own":"kept"})"}),
      Json(
          R"({"Name":"Music","Description":"d","DefaultLocation":"/srv/a","Own":"kept","ID":"1"})"));
  EXPECT_EQ(SendJSON({"POST", "/storages", R"({"Name":"Jingles"})"}),
            Json(R"({"Name":"Jingles","ID":"2"})"));
  // This item gives storage 1 an ItemCount of 1, and it is what later keeps that storage from
  // being deleted.
  Exec(QStringLiteral("INSERT INTO items (title, storage, filename) VALUES ('x', 1, 'a.mp3')"));
  Send({"PUT", "/storages/2", R"({"Name":"Spots","Description":"short"})"});
  // Storage 2 was never given a location and reads as an empty text, not as null or a missing
  // member. A storage without items is listed with the count 0 and not left out.
  EXPECT_EQ(
      SendJSON({"GET", "/storages", {}}),
      Json(
          R"([{"ID":"1","Name":"Music","Description":"d","DefaultLocation":"/srv/a","ItemCount":1},)"
          R"({"ID":"2","Name":"Spots","Description":"short","DefaultLocation":"","ItemCount":0}])"));
  // A single storage is answered as an object with the same members as in the list, not as a list
  // of one.
  EXPECT_EQ(
      SendJSON({"GET", "/storages/2", {}}),
      Json(
          R"({"ID":"2","Name":"Spots","Description":"short","DefaultLocation":"","ItemCount":0})"));
  EXPECT_EQ(Failure({"GET", "/storages/9", {}}),
            QStringLiteral("404 The requested resource was not found."));
  // Only a whole path is a storage's path.
  EXPECT_EQ(Failure({"PUT", "/storages/2/x", R"({"Name":"Lost"})"}),
            QStringLiteral("404 The requested resource was not found."));

  // The ID is converted to a number first, so a text that is none fails with the conversion's
  // exception and not with a 404.
  EXPECT_EQ(Failure({"DELETE", "/storages/x", {}}),
            QStringLiteral("EConvertError: 'x' is not a valid integer value"));
  EXPECT_EQ(Failure({"DELETE", "/storages/1", {}}),
            QStringLiteral("EInvalidRequest: The storage cannot be removed because it is in use."));
  // Neither failed deletion removed a storage. Storage 2 has no items, so the next request may
  // delete it.
  EXPECT_EQ(Count(QStringLiteral("storages")), 2);
  Send({"DELETE", "/storages/2", {}});
  EXPECT_EQ(Column(QStringLiteral("SELECT name FROM storages")), QStringList({"Music"}));
}

TEST_P(LibraryRoutes, SubPlaylistsFollowTheMasterPlaylist) {
  // The master playlist is listed in a new database too, with a target of 3600 as long as none has
  // been stored.
  EXPECT_EQ(SendJSON({"GET", "/subplaylists", {}}),
            Json(R"([{"Name":"Master Playlist","Group":"","TargetDuration":3600}])"));
  // The first entry stands for the master playlist: its name is ignored, and its target goes into
  // the configuration. The others become rows numbered from 1 in list order, so "Morning" is 1 and
  // "Night" 2. "Night" has no group or target and gets an empty text and 0.
  Send(
      {"PUT", "/subplaylists",
       R"([{"Name":"ignored","TargetDuration":1800},{"Name":"Morning","Group":"Day","TargetDuration":900},{"Name":"Night"}])"});
  // The group of "Night" is stored as an empty text: Rows would print "NULL" for a null column.
  EXPECT_EQ(Rows(QStringLiteral(
                "SELECT idx, name, groupname, target_duration FROM subplaylists ORDER BY idx")),
            QStringList({"1|Morning|Day|900", "2|Night||0"}));
  EXPECT_EQ(
      SendJSON({"GET", "/subplaylists", {}}),
      Json(
          R"([{"Name":"Master Playlist","Group":"","TargetDuration":1800},)"
          R"({"Name":"Morning","Group":"Day","TargetDuration":900},{"Name":"Night","Group":"","TargetDuration":0}])"));

  // An empty list and a target beyond 32 bits fail and change nothing.
  EXPECT_FALSE(Failure({"PUT", "/subplaylists", "[]"}).isEmpty());
  // 4294967296 is 2 to the power of 32; cut down to 32 bits it would be stored as 0 without
  // notice. The bad value is in the second entry, after the one for the master playlist, so the
  // checks below also show that the master's target was not changed before the failure.
  EXPECT_FALSE(
      Failure({"PUT", "/subplaylists", R"([{},{"Name":"Big","TargetDuration":4294967296}])"})
          .isEmpty());
  EXPECT_EQ(Count(QStringLiteral("subplaylists")), 2);
  // Still the 1800 of the successful PUT. The master's target is kept in config, so counting the
  // rows of subplaylists would not show a change to it.
  EXPECT_EQ(
      Column(QStringLiteral("SELECT value FROM config WHERE name='MasterPlaylistTargetDuration'")),
      QStringList({"1800"}));
}

TEST_P(LibraryRoutes, FolderTree) {
  // The answer gives back the parent as it was sent, "0", while the row gets a NULL parent, as the
  // query below shows.
  EXPECT_EQ(SendJSON({"POST", "/folders", R"({"Name":"Pop","Parent":"0"})"}),
            Json(R"({"ID":"1","Parent":"0","Name":"Pop"})"));
  const QString rock = NewFolder(QStringLiteral("rock"));
  const QString sub = NewFolder(QStringLiteral("Sub"), rock);
  EXPECT_EQ(Rows(QStringLiteral("SELECT idx, parent FROM folders ORDER BY idx")),
            QStringList({"1|NULL", "2|NULL", "3|2"}));
  // Case does not decide the order on SQLite either.
  EXPECT_EQ(SendJSON({"GET", "/folders", {}, {"parent=root"}}),
            Json(R"([{"ID":"1","Name":"Pop","Parent":"root","SubfolderCount":0},)"
                 R"({"ID":"2","Name":"rock","Parent":"root","SubfolderCount":1}])"));
  // Subfolders are found by the parent's ID, and the answer names that ID as "Parent", where a
  // top-level folder has "root".
  EXPECT_EQ(SendJSON({"GET", "/folders", {}, {"parent=2"}}),
            Json(R"([{"ID":"3","Name":"Sub","Parent":"2","SubfolderCount":0}])"));
  // Without the parent parameter the list holds the folders of all depths: 1, 2 and the nested 3.
  EXPECT_EQ(Send({"GET", "/folders", {}})->AsArray()->GetCount(), 3);

  // "0" is a parent ID when a folder moves, a top-level folder when it is made.
  Send({"PUT", "/folders/3", R"({"Parent":"0"})"});
  EXPECT_EQ(Rows(QStringLiteral("SELECT name, parent FROM folders WHERE idx=3")),
            QStringList({"Sub|0"}));
  // "root" is the text that takes a folder back to the top: it is stored as a NULL parent. Name
  // and parent can change in one request.
  Send({"PUT", "/folders/3", R"({"Parent":"root","Name":"Renamed"})"});
  EXPECT_EQ(Rows(QStringLiteral("SELECT name, parent FROM folders WHERE idx=3")),
            QStringList({"Renamed|NULL"}));
  // An empty name leaves the old one in place, while the parent in the same upload is still
  // applied.
  Send({"PUT", "/folders/3", R"({"Parent":"2","Name":""})"});
  EXPECT_EQ(Rows(QStringLiteral("SELECT name, parent FROM folders WHERE idx=3")),
            QStringList({"Renamed|2"}));

  // A folder with sub-folders is not deleted: nothing of it goes.
  const QString item = NewItem(QStringLiteral("x"));
  Send(
      {"POST", QStringLiteral("/folders/2/items"), QStringLiteral(R"(["%1"])").arg(item), {"add"}});
  // Together with the item added above, this gives folder 2 a row in each of two dependent tables,
  // so a deletion that cleared them before it was refused would be seen.
  Send({"PUT", "/folders/2/config", R"({"Rule":"y"})", {}, "1"});
  EXPECT_EQ(Failure({"DELETE", "/folders/2", {}}),
            QStringLiteral("409 The folder has sub-folders; move or delete them first."));
  EXPECT_EQ(Rows(QStringLiteral("SELECT idx, parent FROM folders ORDER BY idx")),
            QStringList({"1|NULL", "2|NULL", "3|2"}));
  EXPECT_EQ(Count(QStringLiteral("item_folders")), 1);
  EXPECT_EQ(Count(QStringLiteral("folder_config")), 1);
  // Once the sub-folder is gone the folder goes, with its items and configuration.
  Send({"DELETE", "/folders/3", {}});
  // Folder 2 can go now because its only sub-folder, 3, was deleted first. The other way round,
  // the request is the 409 from above.
  Send({"DELETE", "/folders/2", {}});
  EXPECT_EQ(Rows(QStringLiteral("SELECT idx, parent FROM folders ORDER BY idx")),
            QStringList({"1|NULL"}));
  EXPECT_EQ(Count(QStringLiteral("item_folders")), 0);
  EXPECT_EQ(Count(QStringLiteral("folder_config")), 0);

  // The level is below the one the route asks for, so a valid upload is refused.
  EXPECT_EQ(Failure({"POST", "/folders", R"({"Name":"x"})", {}, {}, ulDJ}),
            QStringLiteral("403 You must be Folder Manager to perform this operation"));
}

// A folder never moves below itself: the move is refused before anything, its name included,
// is written, at every depth of the subtree.
TEST_P(LibraryRoutes, FolderMovedIntoItsOwnSubtreeIsRefused) {
  // Builds the chain A, B, C, each below the one before, and the separate folder Other as a
  // permitted target.
  const QString a = NewFolder(QStringLiteral("A"));
  const QString b = NewFolder(QStringLiteral("B"), a);
  const QString c = NewFolder(QStringLiteral("C"), b);
  const QString other = NewFolder(QStringLiteral("Other"));
  // The names are part of the picture, so a rename to "Moved" that was written before the refusal
  // would show in the comparison after the loop.
  const QStringList before = Rows(QStringLiteral("SELECT idx, name, parent FROM folders ORDER BY idx"));
  // The folder itself, its child and its grandchild: a check that looked only at the direct parent
  // would let the last one through and close a circle.
  for (const QString& target : {a, b, c}) {
    // The message is the same for the three targets, so the trace tells which one failed.
    SCOPED_TRACE(target.toStdString());
    EXPECT_EQ(Failure({"PUT", QStringLiteral("/folders/%1").arg(a),
                       QStringLiteral(R"({"Name":"Moved","Parent":"%1"})").arg(target)}),
              QStringLiteral(
                  "400 A folder cannot be moved into itself or one of its sub-folders."));
  }
  // The folder moved here is itself a child, so the check has to work from the middle of a tree as
  // well as from the top.
  EXPECT_EQ(Failure({"PUT", QStringLiteral("/folders/%1").arg(b),
                     QStringLiteral(R"({"Parent":"%1"})").arg(c)}),
            QStringLiteral("400 A folder cannot be moved into itself or one of its sub-folders."));
  EXPECT_EQ(Rows(QStringLiteral("SELECT idx, name, parent FROM folders ORDER BY idx")), before);

  // Moves elsewhere still work: into a sibling tree, up to the root, into the former child's
  // former parent.
  Send({"PUT", QStringLiteral("/folders/%1").arg(a), QStringLiteral(R"({"Parent":"%1"})").arg(other)});
  // C has to leave the tree before the next move. At this point the chain is Other, A, B, C, and
  // Other could not go below C while C is still under it.
  Send({"PUT", QStringLiteral("/folders/%1").arg(c), QStringLiteral(R"({"Parent":"root"})")});
  // Now permitted, since C is at the root. The chain ends as C, Other, A, B, which the expected
  // rows list in the order of their IDs.
  Send({"PUT", QStringLiteral("/folders/%1").arg(other), QStringLiteral(R"({"Parent":"%1"})").arg(c)});
  EXPECT_EQ(Rows(QStringLiteral("SELECT idx, parent FROM folders ORDER BY idx")),
            QStringList({QStringLiteral("%1|%2").arg(a, other), QStringLiteral("%1|%2").arg(b, a),
                         QStringLiteral("%1|NULL").arg(c), QStringLiteral("%1|%2").arg(other, c)}));
}

TEST_P(LibraryRoutes, FolderConfigurationIsPerStation) {
  Send({"POST", "/stations", R"({"Name":"Second"})"});
  const QString folder = NewFolder(QStringLiteral("F"));
  const QString path = QStringLiteral("/folders/%1/config").arg(folder);
  // Four kinds of member in one upload: of these the texts "one" and "four" are stored, while the
  // empty text B and the number C leave no row.
  Send({"PUT", path, R"({"A":"one","B":"","C":5,"D":"four"})", {}, "2"});
  Send({"PUT", path, R"({"A":"station one"})", {}, "1"});
  EXPECT_EQ(
      Rows(QStringLiteral("SELECT station, name, value FROM folder_config ORDER BY station, name")),
      QStringList({"1|A|station one", "2|A|one", "2|D|four"}));
  // A PUT replaces the request station's rows only.
  Send({"PUT", path, R"({"D":"new"})", {}, "2"});
  // The PUT replaces the station's whole set: A is gone from station 2 because the new upload does
  // not name it. Station 1's A stays.
  EXPECT_EQ(
      Rows(QStringLiteral("SELECT station, name, value FROM folder_config ORDER BY station, name")),
      QStringList({"1|A|station one", "2|D|new"}));
  EXPECT_EQ(SendJSON({"GET", path, {}, {}, "2"}), Json(R"({"D":"new"})"));
  // A folder ID that is no number gives an empty object here, not a conversion error as with the
  // storages.
  EXPECT_EQ(SendJSON({"GET", "/folders/abc/config", {}, {}, "2"}), Json("{}"));
  // The level that suffices to create folders is not enough to change their configuration.
  EXPECT_EQ(Failure({"PUT", path, R"({"A":"x"})", {}, "2", ulFolderManager}),
            QStringLiteral("403 You must be Manager to perform this operation"));

  // Database-wide values (no station; only SQLite's key allows them) yield to the station's own.
  if (dialect != kDialectSQLite) return;
  // D exists for station 2 as "new" too, so this row shows which of the two wins. W, inserted
  // next, has no counterpart at the station.
  Exec(
      QStringLiteral(
          "INSERT INTO folder_config (station, folder, name, value) VALUES (NULL, %1, 'D', 'wide')")
          .arg(folder));
  Exec(
      QStringLiteral(
          "INSERT INTO folder_config (station, folder, name, value) VALUES (NULL, %1, 'W', 'wide')")
          .arg(folder));
  // D comes from the station's own row and W from the database-wide one.
  EXPECT_EQ(SendJSON({"GET", path, {}, {}, "2"}), Json(R"({"D":"new","W":"wide"})"));
  // Replacing the station's set removes its D and writes E. The two rows without a station have to
  // survive, which a delete by folder alone would break.
  Send({"PUT", path, R"({"E":"e"})", {}, "2"});
  EXPECT_EQ(Rows(QStringLiteral("SELECT station, name FROM folder_config WHERE station IS NULL OR "
                                "station=2 ORDER BY name")),
            QStringList({"NULL|D", "2|E", "NULL|W"}));
}

TEST_P(LibraryRoutes, ItemsAreAddedMovedAndRemovedFromFolders) {
  const QString a = NewFolder(QStringLiteral("A")), b = NewFolder(QStringLiteral("B")),
                c = NewFolder(QStringLiteral("C"));
  const QString i1 = NewItem(QStringLiteral("one")), i2 = NewItem(QStringLiteral("two"));
  // Returns the text of the failure, empty when the request was answered. The IDs become a JSON
  // list of texts: 1 and 2 give ["1","2"]. The operation is passed as a request parameter, not in
  // the upload.
  auto post = [&](const QString& folder, const QStringList& ids, const QStringList& params) {
    return Failure({"POST", QStringLiteral("/folders/%1/items").arg(folder),
                    QStringLiteral("[\"%1\"]").arg(ids.join(QStringLiteral("\",\""))), params});
  };
  auto membership = [&] {
    return Rows(QStringLiteral("SELECT item, folder FROM item_folders ORDER BY item, folder"));
  };
  // Writes an item and a folder the way Rows joins two columns, so the expected lists do not
  // depend on the actual IDs.
  auto pair = [](const QString& x, const QString& y) { return x + QStringLiteral("|") + y; };

  EXPECT_EQ(post(a, {i1, i2}, {"add"}), QString());
  // Adding an item to a folder it is already in is answered normally and leaves a single row.
  EXPECT_EQ(post(a, {i1}, {"add"}), QString());
  EXPECT_EQ(post(b, {i1}, {"add"}), QString());
  EXPECT_EQ(membership(), QStringList({pair(i1, a), pair(i1, b), pair(i2, a)}));
  // A plain move takes the item out of all its folders: item one was in A and B and is afterwards
  // in C alone.
  EXPECT_EQ(post(c, {i1}, {"move"}), QString());
  EXPECT_EQ(membership(), QStringList({pair(i1, c), pair(i2, a)}));
  // This form of the move names the folder the item leaves, A, while the path names the one it
  // enters, B.
  EXPECT_EQ(post(b, {i2}, {"movefrom=" + a}), QString());
  EXPECT_EQ(membership(), QStringList({pair(i1, c), pair(i2, b)}));
  // Removes the item from the folder in the path; its membership there is the only row that goes.
  EXPECT_EQ(post(c, {i1}, {"delete"}), QString());
  EXPECT_EQ(membership(), QStringList({pair(i2, b)}));

  // The operation is chosen after the level and upload checks.
  EXPECT_EQ(post(a, {i1}, {"movefrom="}), QStringLiteral("EMessage: Invalid operation"));
  // The request has no operation either, yet the missing upload is what is reported: the upload is
  // checked first.
  EXPECT_EQ(Failure({"POST", QStringLiteral("/folders/%1/items").arg(a), {}}),
            QStringLiteral("Exception: Missing upload document"));
  // Again no operation is given, but the user level is reported, which shows that this check too
  // comes before the choice of the operation.
  EXPECT_EQ(Failure({"POST", QStringLiteral("/folders/%1/items").arg(a), R"(["1"])", {}, {}, ulDJ}),
            QStringLiteral("403 You must be Folder Manager to perform this operation"));
  // The valid ID comes first in the list. If items were added one by one without undoing the
  // first, item one would be in A afterwards; the membership below shows it is not.
  EXPECT_EQ(post(a, {i1, QStringLiteral("x")}, {"add"}),
            QStringLiteral("EConvertError: 'x' is not a valid integer value"));
  EXPECT_EQ(membership(), QStringList({pair(i2, b)}));
}

// Runs the tests of the fixture once for each dialect, with the dialect's name at the end of the
// case name, such as "/PG".
INSTANTIATE_TEST_SUITE_P(Dialects, LibraryRoutes, ::testing::ValuesIn(kTestDialects),
                         DialectCaseName);

TEST(SchedulerSettings, MissingOrBrokenValuesReadAsTheDefaults) {
  TDBSchedulerSettings settings;
  // A value left over from earlier: loading has to overwrite it with the default, not keep it
  // because the key is missing.
  settings.TrackSeparation = 99;
  auto values = TStringsAdapter::Create();
  // Three ways to have no usable number: this one is no number, the next is empty, and the
  // remaining keys are missing altogether.
  values->Add(QStringLiteral("ArtistSeparation=x"));
  values->Add(QStringLiteral("TitleSeparation="));
  LoadSchedulerSettings(settings, *values);
  // Puts the six settings into one list, separation before penalty for track, artist and title, so
  // that one comparison covers them all.
  const auto fields = [](const TDBSchedulerSettings& s) {
    return std::vector<int>{s.TrackSeparation,  s.TrackSeparationPenalty,
                            s.ArtistSeparation, s.ArtistSeparationPenalty,
                            s.TitleSeparation,  s.TitleSeparationPenalty};
  };
  // The defaults as pairs of separation and penalty: track 3 and 2, artist 2 and 1, title 3 and 1.
  // Neither the 99 nor the broken texts have left a trace.
  EXPECT_EQ(fields(settings), std::vector<int>({3, 2, 2, 1, 3, 1}));

  // The values follow the order in which the struct declares its members. They are all different,
  // so two settings exchanged in saving or loading would be noticed.
  const TDBSchedulerSettings written{10, 11, 12, 13, 14, 15};
  // Saved into the same list that still holds "ArtistSeparation=x" and the empty title value, so
  // saving has to replace existing entries: the lookup below finds 12, not x.
  SaveSchedulerSettings(written, *values);
  EXPECT_EQ(values->GetValue(QStringLiteral("ArtistSeparation")), QStringLiteral("12"));
  EXPECT_EQ(values->GetValue(QStringLiteral("TitleSeparationPenalty")), QStringLiteral("15"));
  // Loaded into a new object, so the values compared can only come from the list.
  TDBSchedulerSettings read;
  LoadSchedulerSettings(read, *values);
  EXPECT_EQ(fields(read), fields(written));
}

}  // namespace
}  // namespace velora
