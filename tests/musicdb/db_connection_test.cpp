// The music database connection of each local kind on a new music database of its dialect:
// verification on connect, the installation's user-level limit, file-name translation, items,
// hour playlists with conflicts and the playlist cache, and the connection texts.
#include "musicdb/db_connection_fixture.h"

#include <QTemporaryDir>

#include "application/crash_report.h"
#include "application/standard_attributes.h"

namespace velora {
namespace {

// Runs every parameterized test below once for each dialect in kTestDialects, against the
// database, storage folder and program instance of the fixture. A test takes a connection from
// NewConnection when it must change settings before connecting, or from Connected when it needs
// one that is ready. Calls expected to be refused go through Failure, which gives the error text,
// or an empty string when nothing was raised. Effects of background work, such as connecting and
// play logging, are awaited through the system log or by polling.
class DBConnection : public DBConnectionFixture {};

TEST_P(DBConnection, VerificationRefusesAnotherDatabaseOrStationAndStaysDisconnected) {
  // With an empty expected ID the message has nothing between "Expected: " and the full stop. The
  // connection made inside the lambda is examined afterwards through connectionObject.
  EXPECT_EQ(Failure([&] { NewConnection(QString())->SetActiveSync(); }),
            QStringLiteral("Database ID does not match. Expected: . Found: %1").arg(dbid));
  EXPECT_EQ(connectionObject->GetState(), TDatabaseState::dsDisconnected);
  // The database ID is right this time, so the check gets as far as the station.
  EXPECT_EQ(Failure([&] { NewConnection(dbid, QStringLiteral("2"))->SetActiveSync(); }),
            QStringLiteral("Invalid station ID: 2. Please check configuration."));
  EXPECT_EQ(connectionObject->GetState(), TDatabaseState::dsDisconnected);
  EXPECT_EQ(Failure([&] { connectionObject->GetConfigValue(QStringLiteral("dbid"), {}); }),
            QStringLiteral("Not connected."));
  // Disconnected, the sub-playlists are the master playlist and 64 categories of an hour each.
  Ref<IStrings> subs = connectionObject->GetSubPlaylists();
  // One master playlist plus 64 categories makes 65 entries, and because the master takes index 0,
  // a category's index equals its number. The data of each entry is its length in seconds, 3600
  // for an hour.
  ASSERT_EQ(subs->GetCount(), 65);
  EXPECT_EQ(subs->GetItem(0), QStringLiteral("Master Playlist"));
  EXPECT_EQ(subs->GetItem(1), QStringLiteral("Category 1"));
  EXPECT_EQ(subs->GetItem(64), QStringLiteral("Category 64"));
  for (int i = 0; i < 65; ++i) EXPECT_EQ(subs->GetData(i), 3600u) << i;

  auto c = Connected();
  EXPECT_EQ(c->GetState(), TDatabaseState::dsConnected);
  EXPECT_EQ(c->GetUniqueID(), QStringLiteral("VeloraDB:") + dbid);
  EXPECT_EQ(c->GetStations()->GetCount(), 2);
  EXPECT_EQ(c->GetStorages()->GetCount(), 3);
  // The location comes back with a closing slash, so a relative name can be appended to it
  // directly.
  EXPECT_EQ(c->GetStorageLocation(QStringLiteral("3")), storageRoot + u'/');
  EXPECT_EQ(Failure([&] { c->GetStorageLocation(QStringLiteral("9")); }),
            QStringLiteral("Invalid storage"));
  EXPECT_EQ(c->GetPermissions()->GetUserLevel(), TDBUserLevel::ulAdmin);
  EXPECT_TRUE(c->GetCapabilities().Contains(TDatabaseCapability::dcUpdateItem));
}

// The connect thread keeps trying a database it cannot reach, and a settings change that points
// it at a reachable one connects it.
TEST_P(DBConnection, AnUnreachableDatabaseIsRetriedUntilTheSettingsReachOne) {
  auto c = NewConnection(dbid);
  // Unreachable: a missing file, or a port nothing listens on.
  auto lite = std::dynamic_pointer_cast<TDBConnectionLite>(c);
  auto pg = std::dynamic_pointer_cast<TDBConnectionProPG>(c);
  auto local = std::dynamic_pointer_cast<TBaseLocalDBConnection>(c);
  // The working host and options are kept before setReachable overwrites them, because the second
  // half of the test has to put them back.
  const QString host = pg ? pg->GetHost() : QString();
  const QString options = local->GetExtraConnectionOptions();
  // Each kind is cut off through a setting of its own: the file name for the single file, the host
  // with port 1 for PG, and an extra port option for the others. The two casts above are null for
  // the kinds they do not fit, which selects the branch.
  auto setReachable = [&](bool iReachable) {
    if (lite)
      lite->SetFilename(iReachable ? file : file + QStringLiteral(".missing"));
    else if (pg)
      pg->SetHost(iReachable ? host : QStringLiteral("127.0.0.1:1"));
    else
      local->SetExtraConnectionOptions(iReachable ? options : QStringLiteral("Port=1;"));
  };
  setReachable(false);
  // Unlike SetActiveSync in the first test, this call does not raise the connection error. The
  // failure shows up in the system log instead.
  c->SetActive(true);
  const QString error = QStringLiteral("Error connecting to %1: ").arg(c->GetCaption());
  // The log entry is checked before the state: once it is there, an attempt has failed, and a
  // state that is still dsConnecting shows that the failure did not end the trying.
  EXPECT_TRUE(SystemLogHas(error));
  EXPECT_EQ(c->GetState(), TDatabaseState::dsConnecting);
  EXPECT_EQ(Failure([&] { c->GetConfigValue(QStringLiteral("dbid"), {}); }),
            QStringLiteral("Not connected."));

  // There is no second SetActive here, so the new setting alone has to lead to the connection.
  setReachable(true);
  EXPECT_TRUE(SystemLogHas(QStringLiteral("Connected to %1").arg(c->GetCaption())));
  // The state is polled because the log entry alone does not prove that it has already changed.
  EXPECT_TRUE(WaitFor([&] { return c->GetState() == TDatabaseState::dsConnected; }));
  EXPECT_EQ(c->GetConfigValue(QStringLiteral("dbid"), {}), dbid);
}

TEST_P(DBConnection, ALimitedInstallationGetsTheLimitedLevelAlsoFromTheBackend) {
  auto c = NewConnection(dbid);
  // The limit is set before connecting. Without it the same database grants ulAdmin, as the first
  // test shows.
  c->SetLimitUserLevel(TDBUserLevel::ulDJ);
  c->SetActiveSync();
  EXPECT_EQ(c->GetPermissions()->GetUserLevel(), TDBUserLevel::ulDJ);
  EXPECT_FALSE(c->GetCapabilities().Contains(TDatabaseCapability::dcUpdateItem));
  // The refusal has to come as an error from the operation itself, not just as a capability
  // missing from the set that callers may look at.
  EXPECT_EQ(Failure([&] { c->SetConfigValue(QStringLiteral("x"), QStringLiteral("1")); }),
            QStringLiteral("403 You must be Administrator to perform this operation"));
  // These capabilities belong to the kind of database, so the user limit leaves them alone: 4 for
  // the single file, 7 for the servers.
  EXPECT_EQ(c->GetDBCapabilities().Bits(), dialect == kDialectSQLite ? 4u : 7u);
}

TEST_P(DBConnection, FileNamesTranslateThroughTheStorageLocationsCaseSensitively) {
  auto c = NewConnection(dbid);
  c->SetOverrideLocations({QStringLiteral("3=/srv/audio")});
  c->SetActiveSync();
  // The ID 3 selects the override location, and what follows "files/" is appended to it:
  // "pop/a.mp3" gives "/srv/audio/pop/a.mp3". The way back replaces the location with the storage
  // form again.
  EXPECT_EQ(c->AdjustSingleFilenameForward(QStringLiteral("/storages/3/files/pop/a.mp3")),
            QStringLiteral("/srv/audio/pop/a.mp3"));
  EXPECT_EQ(c->AdjustSingleFilenameBackward(QStringLiteral("/srv/audio/pop/a.mp3")),
            QStringLiteral("/storages/3/files/pop/a.mp3"));
  // A path that matches no location comes back unchanged instead of raising an error. A difference
  // in case is enough for that.
  EXPECT_EQ(c->AdjustSingleFilenameBackward(QStringLiteral("/SRV/audio/pop/a.mp3")),
            QStringLiteral("/SRV/audio/pop/a.mp3"));
  // A stored name that climbs out of its storage names no local file.
  EXPECT_EQ(c->AdjustSingleFilenameForward(QStringLiteral("/storages/1/files/../../x")),
            QStringLiteral("/storages/1/files/../../x"));
  // Only the storage form itself translates; its ID has no blanks, its path no line break.
  const struct {
    const char* Stored;
    const char* Local;  // null: the name stays as it is
  } forms[] = {
      {"/storages/3/files/a/..b/c.mp3", "/srv/audio/a/..b/c.mp3"},
      {"/storages/3/files/files/a.mp3", "/srv/audio/files/a.mp3"},
      {"/storages/3/files/a/..", nullptr},
      {"/storages/3 /files/a.mp3", nullptr},
      {"/storages/3/files/a\nb.mp3", nullptr},
      {"/storages//files/a.mp3", nullptr},
      {"/Storages/3/files/a.mp3", nullptr},
  };
  for (const auto& f : forms) {
    const QString stored = QString::fromLatin1(f.Stored);
    EXPECT_EQ(c->AdjustSingleFilenameForward(stored), f.Local ? QString::fromLatin1(f.Local) : stored) << f.Stored;
  }

  // Deleting: only local files inside a storage, after resolving the path.
  QFile outside(root.path() + QStringLiteral("/x"));
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.close();
  EXPECT_EQ(Failure([&] { c->DeleteFile(storageRoot + QStringLiteral("/../x")); }),
            QStringLiteral("The file %1 cannot be deleted because it is not located in one of the "
                           "registered storages.")
                .arg(storageRoot + QStringLiteral("/../x")));
  EXPECT_TRUE(outside.exists());
  EXPECT_EQ(Failure([&] { c->DeleteFile(QStringLiteral("http://host/a.mp3")); }),
            QStringLiteral(
                "The file http://host/a.mp3 cannot be deleted because it is not a local file."));
  // Opening for writing creates the file but no folders, so the storage's pop folder must exist
  // already.
  QFile inside(storageRoot + QStringLiteral("/pop/a.mp3"));
  ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
  inside.close();
  EXPECT_EQ(Failure([&] { c->DeleteFile(storageRoot + QStringLiteral("/pop/a.mp3")); }), QString());
  EXPECT_FALSE(inside.exists());
  // The second attempt passes the storage check and fails at the deletion, because the file is
  // gone. Only the start of the message is compared.
  EXPECT_TRUE(Failure([&] {
                c->DeleteFile(storageRoot + QStringLiteral("/pop/a.mp3"));
              }).startsWith(QStringLiteral("Error deleting ")));
}

TEST_P(DBConnection, ItemsAreSavedLoadedInOrderAndRefusedWhenForeign) {
  auto c = Connected();
  const QString unique = c->GetUniqueID();
  QStringList ids;
  for (int i = 1; i <= 5; ++i) {
    // The returned item carries the database's unique ID and its new item ID, and has the local
    // path again although the database keeps the storage form.
    Ref<IPlaylistItem> saved = c->SavePlaylistItemEx(
        FileItem(storageRoot + QStringLiteral("/pop/%1.mp3").arg(i), QStringLiteral("T%1").arg(i)),
        {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"));
    EXPECT_EQ(saved->GetDatabase(), unique);
    EXPECT_EQ(Supports<IFilePlaylistItem>(saved)->GetFilename(),
              storageRoot + QStringLiteral("/pop/%1.mp3").arg(i));
    ids << saved->GetDatabaseID();
  }
  // The result follows the order of the request and leaves out unknown IDs without an error: the
  // fifth item, then the third, and nothing for 99999, so two entries.
  Ref<IPersistentArray> data =
      c->GetPlaylistItemDataMulti({ids[4], ids[2], QStringLiteral("99999")}, false, nullptr);
  ASSERT_EQ(data->GetCount(), 2);
  EXPECT_EQ(data->GetItem(0)->AsObject()->FindString(QStringLiteral("DatabaseID"), {}), ids[4]);
  EXPECT_EQ(data->GetItem(1)->AsObject()->FindString(QStringLiteral("DatabaseID"), {}), ids[2]);
  // Stored in storage form, loaded back as the local path.
  EXPECT_EQ(data->GetItem(0)->AsObject()->FindString(QStringLiteral("Filename"), {}),
            QStringLiteral("/storages/1/files/pop/5.mp3"));
  Ref<IPlaylistItem> first = c->CreatePlaylistItem(ids[0]);
  EXPECT_EQ(Supports<IFilePlaylistItem>(first)->GetFilename(),
            storageRoot + QStringLiteral("/pop/1.mp3"));
  EXPECT_EQ(first->GetTitle(), QStringLiteral("T1"));

  // Here the text is looked up as an external ID, and a missing one raises an error rather than
  // giving a null item.
  EXPECT_EQ(Failure([&] { c->CreatePlaylistItemEx(QStringLiteral("nope"), true); }),
            QStringLiteral("External ID nope not found"));
  Ref<IPlaylistItem> foreign = FileItem(QStringLiteral("/elsewhere/b.mp3"), QStringLiteral("B"));
  // The item belongs to no database and the options do not ask to add it, so there is nothing to
  // update and the save is refused.
  EXPECT_EQ(Failure([&] { c->SavePlaylistItemEx(foreign, {}, {}); }),
            QStringLiteral("404 Invalid item."));
  EXPECT_EQ(Failure([&] { c->DeleteItem(foreign); }),
            QStringLiteral("DeleteItem: Invalid database"));
  EXPECT_TRUE(foreign->GetDatabase().isEmpty());  // the caller's item never changes

  // Deleting by ID returns the local file name of the item. The list still holds all five IDs
  // afterwards, and the query skips the deleted one.
  EXPECT_EQ(c->DeleteItemByID(ids[1]), storageRoot + QStringLiteral("/pop/2.mp3"));
  EXPECT_EQ(c->GetPlaylistItemDataMulti(ids, false, nullptr)->GetCount(), 4);
}

TEST_P(DBConnection, HourPlaylistsConflictWithoutForceAndFallBackToTheirCache) {
  auto c = Connected();
  const QString unique = c->GetUniqueID();
  Ref<IPlaylistItem> own = c->SavePlaylistItemEx(
      FileItem(storageRoot + QStringLiteral("/pop/a.mp3"), QStringLiteral("A")),
      {TDBSaveOption::soAddItem}, {});
  Ref<IPlaylist> playlist = instance->GetFactory()->CreatePlaylist();
  playlist->Add(own);
  // An item that claims another database is accepted into an hour playlist, but it loses that
  // database and ID on the way: ID 7 would mean a different item here.
  Ref<IPlaylistItem> foreign = FileItem(QStringLiteral("/elsewhere/b.mp3"), QStringLiteral("B"));
  foreign->SetDatabase(QStringLiteral("VeloraDB:other"));
  foreign->SetDatabaseID(QStringLiteral("7"));
  playlist->Add(foreign);

  TDateTime slot = 0;
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 5, 23, 0, 0, 0, slot));
  c->SavePlaylist(slot, 0, playlist);
  Ref<IPlaylistVersionInfo> first, second;
  // Times are counted in days, so 0.01 is 14 minutes 24 seconds. 23:14:24 still belongs to the
  // hour of 23:00, and the loaded playlist starts at the full hour.
  Ref<IPlaylist> loaded = c->GetPlaylistEx(slot + 0.01, c->GetStation(), 0, first);
  ASSERT_EQ(loaded->GetCount(), 2);
  EXPECT_EQ(loaded->GetBaseTime(), slot);
  EXPECT_EQ(loaded->GetItem(0)->GetDatabase(), unique);
  EXPECT_EQ(Supports<IFilePlaylistItem>(loaded->GetItem(0))->GetFilename(),
            storageRoot + QStringLiteral("/pop/a.mp3"));
  EXPECT_TRUE(loaded->GetItem(1)->GetDatabase().isEmpty());
  EXPECT_TRUE(loaded->GetItem(1)->GetDatabaseID().isEmpty());
  // Both version infos are read before the next save, so they describe the same stored version,
  // like two editors who opened the hour together.
  c->GetPlaylistEx(slot, c->GetStation(), 0, second);

  // Two editors: the second save without force is refused with the first one's version.
  c->SavePlaylistEx(slot, 0, loaded, first, false);
  const QString conflict = Failure([&] { c->SavePlaylistEx(slot, 0, loaded, second, false); });
  EXPECT_TRUE(conflict.startsWith(QStringLiteral("409 "))) << conflict.toStdString();
  EXPECT_TRUE(conflict.contains(first->GetVersion())) << conflict.toStdString();
  // Kept as a copy of the text: the forced save below must store a new version and put it into
  // second, so second may not end up with this one.
  const QString before = first->GetVersion();
  c->SavePlaylistEx(slot, 0, loaded, second, true);
  EXPECT_NE(second->GetVersion(), before);

  // Disconnected, a connection without a cache file keeps the load's error.
  c->SetActive(true);
  c->SetActive(false);
  ASSERT_EQ(c->GetState(), TDatabaseState::dsDisconnected);
  // Loading may fall back to a cache file, but none exists for this hour, so the caller sees the
  // original error and not one about the cache.
  EXPECT_EQ(Failure([&] { c->GetPlaylist(slot, 0); }), QStringLiteral("Not connected."));
  // The name consists of year, month, day and hour, so each hour has a cache file of its own.
  EXPECT_EQ(QFileInfo(c->PlaylistCacheFilename(slot)).fileName(),
            QStringLiteral("2024-03-05-23.vrp"));
}

TEST_P(DBConnection, FoldersTemplatesAttributesAndStationSettings) {
  auto c = Connected();
  // An empty parent puts the folder at the top level, while the next call passes the new folder's
  // ID as parent.
  const QString pop = c->CreateFolder(QStringLiteral("Pop"), QString());
  const QString sub = c->CreateFolder(QStringLiteral("Eighties"), pop);
  // Only one level is listed: "Eighties" lies below "Pop" and must not appear under the root, so
  // the count is one.
  Ref<IPersistentArray> top = c->GetFolders(QStringLiteral("root"));
  ASSERT_EQ(top->GetCount(), 1);
  EXPECT_EQ(top->GetItem(0)->AsObject()->FindString(QStringLiteral("ID"), {}), pop);
  Ref<IPersistentArray> below = c->GetFolders(pop);
  ASSERT_EQ(below->GetCount(), 1);
  EXPECT_EQ(below->GetItem(0)->AsObject()->FindString(QStringLiteral("Name"), {}),
            QStringLiteral("Eighties"));

  Ref<IPlaylistItem> a = c->SavePlaylistItemEx(
      FileItem(storageRoot + QStringLiteral("/pop/a.mp3"), QStringLiteral("A")),
      {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"));
  EXPECT_EQ(c->GetFolderContent(QStringLiteral("unsorted"))->GetCount(), 1);
  c->AddItemToFolder(a->GetDatabaseID(), sub);
  Ref<IPlaylist> content = c->GetFolderContent(sub);
  ASSERT_EQ(content->GetCount(), 1);
  EXPECT_EQ(Supports<IFilePlaylistItem>(content->GetItem(0))->GetFilename(),
            storageRoot + QStringLiteral("/pop/a.mp3"));
  EXPECT_EQ(content->GetItem(0)->GetDatabase(), c->GetUniqueID());

  // Items written back keep their storage form in the database.
  content->GetItem(0)->SetTitle(QStringLiteral("A2"));
  c->UpdatePlaylistItems(content);
  Ref<IPersistentArray> data = c->GetPlaylistItemDataMulti({a->GetDatabaseID()}, false, nullptr);
  ASSERT_EQ(data->GetCount(), 1);
  EXPECT_EQ(data->GetItem(0)->AsObject()->FindString(QStringLiteral("Title"), {}),
            QStringLiteral("A2"));
  EXPECT_EQ(data->GetItem(0)->AsObject()->FindString(QStringLiteral("Filename"), {}),
            QStringLiteral("/storages/1/files/pop/a.mp3"));

  c->SetStationConfigValue(QStringLiteral("Logo"), QStringLiteral("blue"));
  EXPECT_EQ(c->GetStationConfigValue(QStringLiteral("Logo"), {}), QStringLiteral("blue"));

  TDateTime slot = 0;
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 5, 10, 0, 0, 0, slot));
  Ref<IStrings> attributes = TStringsAdapter::Create();
  attributes->Add(QStringLiteral("Host=Ann"));
  attributes->Add(QStringLiteral("Show=Morning"));
  // Attributes are saved for the hour at 10:00 and read with 10:14:24, so the lookup has to reduce
  // the time to its hour, as it does for playlists.
  c->SavePlaylistAttributes(slot, attributes);
  Ref<IStrings> loaded = c->GetPlaylistAttributes(slot + 0.01);
  ASSERT_EQ(loaded->GetCount(), 2);
  EXPECT_EQ(loaded->GetValue(QStringLiteral("Host")), QStringLiteral("Ann"));
  EXPECT_EQ(loaded->GetValue(QStringLiteral("Show")), QStringLiteral("Morning"));

  // Both kinds of template are created through the request interface, and the ID in the reply is
  // what the load functions expect. Hour and music templates have separate paths and separate load
  // functions.
  Ref<IPersistentStorage> hour =
      c->ProcessRequest(QStringLiteral("POST"), QStringLiteral("/templates/hour/items"), {},
                        JSONToPersistentStorage(QStringLiteral(R"({"Name":"Morning"})")), nullptr);
  EXPECT_EQ(c->LoadTemplate(hour->AsObject()->FindString(QStringLiteral("ID"), {}))->GetName(),
            QStringLiteral("Morning"));
  Ref<IPersistentStorage> music =
      c->ProcessRequest(QStringLiteral("POST"), QStringLiteral("/templates/music/items"), {},
                        JSONToPersistentStorage(QStringLiteral(R"({"Name":"Rotation"})")), nullptr);
  EXPECT_TRUE(c->LoadMusicTemplate(music->AsObject()->FindString(QStringLiteral("ID"), {})));
  EXPECT_TRUE(Failure([&] {
                c->LoadTemplate(QStringLiteral("999"));
              }).contains(QStringLiteral("Invalid ID: 999")));
}

TEST_P(DBConnection, LocationListsAttributeListsAndTheFilesOfAStorage) {
  auto c = NewConnection(dbid);
  // The location lists are plain settings, so they can be set and read before the connection is
  // active.
  c->SetOverrideLocations({QStringLiteral("3=/srv/audio")});
  c->SetBackupLocations({QStringLiteral("1=/backup"), QStringLiteral("2=/backup2")});
  c->SetCacheLocations({QStringLiteral("1=/cache")});
  auto lines = [](const Ref<IStrings>& strings) {
    QStringList list;
    for (int i = 0; i < strings->GetCount(); ++i) list << strings->GetItem(i);
    return list;
  };
  EXPECT_EQ(lines(c->GetOverrideLocations()), QStringList{"3=/srv/audio"});
  EXPECT_EQ(lines(c->GetBackupLocations()), (QStringList{"1=/backup", "2=/backup2"}));
  Ref<IStrings> copy = c->GetCacheLocations();
  EXPECT_EQ(lines(copy), QStringList{"1=/cache"});
  copy->Clear();  // a copy: the connection keeps its own
  EXPECT_EQ(c->GetCacheLocations()->GetCount(), 1);
  // Setting a list replaces the old one: an empty list clears it instead of adding nothing.
  c->SetCacheLocations({});
  EXPECT_EQ(c->GetCacheLocations()->GetCount(), 0);

  // The attribute definitions come with the database's settings on connect; an unreadable one is
  // logged with the connection's caption and changes nothing.
  c->SetActiveSync();
  c->SetConfigValue(QStringLiteral("PlaylistAttributes"),
                    QStringLiteral("<StandardAttributes><StandardAttribute Name=\"Host\"/>"
                                   "<StandardAttribute Name=\"Live\" Kind=\"Check\"/>"
                                   "</StandardAttributes>"));
  // The outer element is never closed, so this text cannot be parsed.
  c->SetConfigValue(QStringLiteral("StandardAttributes"),
                    QStringLiteral("<StandardAttributes><StandardAttribute Name=\"Mood\">"));
  // The open connection still has the empty list from its own connect, since saving the setting
  // does not reload it. The new connection below reads both values.
  EXPECT_EQ(c->GetPlaylistStandardAttributes()->GetCount(), 0);
  c = Connected();
  Ref<IStandardAttributeList> playlist = c->GetPlaylistStandardAttributes();
  ASSERT_TRUE(playlist);
  EXPECT_EQ(lines(playlist->GetNames()), (QStringList{"Host", "Live"}));
  // This compares pointers: repeated calls return the same list object, unlike the location lists,
  // which are handed out as copies.
  EXPECT_EQ(c->GetPlaylistStandardAttributes(), playlist);  // the list itself
  // The unreadable definition leaves an empty list, not a null one, so callers can use it without
  // a check.
  EXPECT_EQ(c->GetStandardAttributes()->GetCount(), 0);
  EXPECT_TRUE(SystemLogHas(c->GetCaption() + QStringLiteral(": StandardAttributes: ")));

  // The stored names of a storage's items, relative to its folder, in name order with their IDs.
  const QString b = c->SavePlaylistItemEx(FileItem(storageRoot + QStringLiteral("/pop/b.mp3"),
                                                   QStringLiteral("B")),
                                          {TDBSaveOption::soAddItem}, {})
                        ->GetDatabaseID();
  const QString a = c->SavePlaylistItemEx(FileItem(storageRoot + QStringLiteral("/a.mp3"),
                                                   QStringLiteral("A")),
                                          {TDBSaveOption::soAddItem}, {})
                        ->GetDatabaseID();
  Ref<IStrings> names, ids;
  auto local = std::dynamic_pointer_cast<ILocalDBConnection>(c);
  ASSERT_TRUE(local);
  local->GetFilenamesForStorage(QStringLiteral("1"), names, ids);
  EXPECT_EQ(lines(names), (QStringList{"a.mp3", "pop/b.mp3"}));
  EXPECT_EQ(lines(ids), (QStringList{a, b}));
  // Both lists still hold the result for storage 1, so the zero counts show that a call replaces
  // earlier contents.
  local->GetFilenamesForStorage(QStringLiteral("2"), names, ids);
  EXPECT_EQ(names->GetCount(), 0);
  EXPECT_EQ(ids->GetCount(), 0);
  c->SetActive(false);
  EXPECT_EQ(Failure([&] { local->GetFilenamesForStorage(QStringLiteral("1"), names, ids); }),
            QStringLiteral("Not connected."));
}

// Play logging through the logger's item messages, one table of rows.
TEST_P(DBConnection, PlayLoggingWritesStartsAndStopsOfItsOwnItems) {
  auto c = Connected();
  Ref<IPlaylistItem> song = c->SavePlaylistItemEx(
      FileItem(storageRoot + QStringLiteral("/pop/a.mp3"), QStringLiteral("A")),
      {TDBSaveOption::soAddItem}, {});
  Ref<IPlaylistItem> quiet = c->SavePlaylistItemEx(
      FileItem(storageRoot + QStringLiteral("/pop/q.mp3"), QStringLiteral("Q")),
      {TDBSaveOption::soAddItem}, {});
  quiet->SetOptions(quiet->GetOptions().Include(TPlaylistItemOption::pioNoLogging));
  // The clone keeps the song's item ID, so only the database name tells it apart from an item of
  // this connection.
  auto foreign = std::dynamic_pointer_cast<IPlaylistItem>(song->Clone());
  foreign->SetDatabase(QStringLiteral("VeloraDB:other"));
  auto& services = dynamic_cast<IInstanceServices&>(*instance);
  Ref<ILogger> logger = services.GetLogger();
  // Reads one column straight from the table, sorted by the play's ID. Every column comes in the
  // same row order, so index 0 is p1 and index 1 is p5 throughout.
  auto column = [&](const char* name) {
    return Column(QStringLiteral("SELECT %1 FROM playlistlog ORDER BY uniqueid")
                      .arg(QLatin1String(name)));
  };

  // On air: a start, then its stop; off air (logging off air is off by default) no start, but the
  // stop of a play that started on air is still written.
  TDateTime now = 0;
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 5, 9, 7, 3, 0, now));
  // The correction is cleared first so that FakeNow gives the uncorrected time. The difference to
  // the wanted time then makes the program's clock read about 09:07:03.
  services.SetTimeCorrection(0);
  services.SetTimeCorrection(now - services.FakeNow());
  logger->InternalStartLog(song, 0, true, QStringLiteral("p1"));
  logger->InternalStopLog(song, 0, false, QStringLiteral("p1"), 5.0);
  logger->InternalStartLog(song, 0, false, QStringLiteral("p2"));
  // Items that are not logged: with their no-logging option, or of another database.
  logger->InternalStartLog(quiet, 0, true, QStringLiteral("p3"));
  logger->InternalStartLog(foreign, 0, true, QStringLiteral("p4"));
  // Logged last as a marker: messages are handled in order on the connection's queue, so once p5
  // is in the table, p2, p3 and p4 have been handled too and their absence is final.
  logger->InternalStartLog(song, 0, true, QStringLiteral("p5"));
  EXPECT_TRUE(WaitFor([&] { return column("uniqueid").contains(QStringLiteral("p5")); }));
  EXPECT_EQ(column("uniqueid"), (QStringList{"p1", "p5"}));
  EXPECT_EQ(column("item"), QStringList(2, song->GetDatabaseID()));
  EXPECT_EQ(column("station"), (QStringList{"1", "1"}));
  EXPECT_EQ(column("studio"), QStringList(2, services.GetInstanceName()));
  const QStringList durations = column("duration");
  ASSERT_EQ(durations.size(), 2);
  // Compared as a number, because the text form of 5 may differ between databases. The other play
  // was never stopped, so its duration is empty.
  EXPECT_DOUBLE_EQ(durations[0].toDouble(), 5.0);
  EXPECT_TRUE(durations[1].isEmpty());
  const QStringList starts = column("starttime");
  ASSERT_EQ(starts.size(), 2);
  // Date and time are checked separately, which leaves the separator between them open. The clock
  // runs on from 09:07:03, so the last digit of the seconds is left open as well.
  EXPECT_TRUE(starts[0].startsWith(QStringLiteral("2024-03-05"))) << starts[0].toStdString();
  EXPECT_TRUE(starts[0].contains(QStringLiteral("09:07:0"))) << starts[0].toStdString();

  // Nothing at all while the internal log is off. The option counts when the message is handled,
  // on the connection's queue: it stays set for a while, so that the start is handled before the
  // option goes again.
  c->SetOptions(c->GetOptions().Include(TDBOption::dboDisableInternalLogging));
  logger->InternalStartLog(song, 0, true, QStringLiteral("p6"));
  QThread::msleep(1000);
  c->SetOptions(c->GetOptions().Exclude(TDBOption::dboDisableInternalLogging));
  logger->InternalStartLog(song, 0, true, QStringLiteral("p7"));
  EXPECT_TRUE(WaitFor([&] { return column("uniqueid").contains(QStringLiteral("p7")); }));
  EXPECT_EQ(column("uniqueid"), (QStringList{"p1", "p5", "p7"}));

  // A failed write is logged and leaves a crash report; the connection carries on.
  TCrashReportSettings saved = GetCrashReportSettings(), settings = saved;
  QTemporaryDir reports;
  settings.ReportFile = reports.filePath(QStringLiteral("bugreport.txt"));
  settings.AutoSave = true;
  SetCrashReportSettings(settings);
  // Without its table the next log entry cannot be written, while the connection itself stays
  // intact.
  Exec(QStringLiteral("DROP TABLE playlistlog"));
  logger->InternalStartLog(song, 0, true, QStringLiteral("p8"));
  EXPECT_TRUE(SystemLogHas(
      QStringLiteral("Error writing log entry into database %1: ").arg(c->GetCaption())));
  // No report file can be expected while the crash reporter is paused, so the wait is skipped
  // then.
  if (!IsCrashReporterPaused()) {
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(settings.ReportFile); }));
  }
  SetCrashReportSettings(saved);
  EXPECT_EQ(c->GetState(), TDatabaseState::dsConnected);
}

INSTANTIATE_TEST_SUITE_P(Dialects, DBConnection, ::testing::ValuesIn(kTestDialects),
                         DialectCaseName);

TEST(DBConnectionTexts, ValuesAreQuotedAndThePGPortComesFromTheHost) {
  // The inner quote is doubled and the whole value is put in quotes, so the semicolon stays part
  // of the value and does not start a new setting.
  EXPECT_EQ(QuoteConnectionValue(QStringLiteral("x\";Server=10.0.0.9")),
            QStringLiteral("\"x\"\";Server=10.0.0.9\""));
  QString server;
  int port = 0;
  TDBConnectionProPG::SplitHost(QStringLiteral("127.0.0.1:5433"), server, port);
  EXPECT_EQ(server, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(port, 5433);
  // The variables are reused on purpose: port still holds 5433 from the call before, so 5432, the
  // PostgreSQL default, must have been written by this call.
  TDBConnectionProPG::SplitHost(QStringLiteral("127.0.0.1"), server, port);
  EXPECT_EQ(port, 5432);
}

}  // namespace
}  // namespace velora
