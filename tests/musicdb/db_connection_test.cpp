// The music database connection of each local kind on a new music database of its dialect:
// verification on connect, the installation's user-level limit, file-name translation, items,
// hour playlists with conflicts and the playlist cache, and the connection texts.
#include "musicdb/db_connection_fixture.h"

namespace velora {
namespace {

class DBConnection : public DBConnectionFixture {};

TEST_P(DBConnection, VerificationRefusesAnotherDatabaseOrStationAndStaysDisconnected) {
  EXPECT_EQ(Failure([&] { NewConnection(QString())->SetActiveSync(); }),
            QStringLiteral("Database ID does not match. Expected: . Found: %1").arg(dbid));
  EXPECT_EQ(connectionObject->GetState(), TDatabaseState::dsDisconnected);
  EXPECT_EQ(Failure([&] { NewConnection(dbid, QStringLiteral("2"))->SetActiveSync(); }),
            QStringLiteral("Invalid station ID: 2. Please check configuration."));
  EXPECT_EQ(connectionObject->GetState(), TDatabaseState::dsDisconnected);
  EXPECT_EQ(Failure([&] { connectionObject->GetConfigValue(QStringLiteral("dbid"), {}); }),
            QStringLiteral("Not connected."));

  auto c = Connected();
  EXPECT_EQ(c->GetState(), TDatabaseState::dsConnected);
  EXPECT_EQ(c->GetUniqueID(), QStringLiteral("VeloraDB:") + dbid);
  EXPECT_EQ(c->GetStations()->GetCount(), 2);
  EXPECT_EQ(c->GetStorages()->GetCount(), 3);
  EXPECT_EQ(c->GetStorageLocation(QStringLiteral("3")), storageRoot + u'/');
  EXPECT_EQ(Failure([&] { c->GetStorageLocation(QStringLiteral("9")); }),
            QStringLiteral("Invalid storage"));
  EXPECT_EQ(c->GetPermissions()->GetUserLevel(), TDBUserLevel::ulAdmin);
  EXPECT_TRUE(c->GetCapabilities().Contains(TDatabaseCapability::dcUpdateItem));
}

TEST_P(DBConnection, ALimitedInstallationGetsTheLimitedLevelAlsoFromTheBackend) {
  auto c = NewConnection(dbid);
  c->SetLimitUserLevel(TDBUserLevel::ulDJ);
  c->SetActiveSync();
  EXPECT_EQ(c->GetPermissions()->GetUserLevel(), TDBUserLevel::ulDJ);
  EXPECT_FALSE(c->GetCapabilities().Contains(TDatabaseCapability::dcUpdateItem));
  EXPECT_EQ(Failure([&] { c->SetConfigValue(QStringLiteral("x"), QStringLiteral("1")); }),
            QStringLiteral("403 You must be Administrator to perform this operation"));
  EXPECT_EQ(c->GetDBCapabilities().Bits(), dialect == kDialectSQLite ? 4u : 7u);
}

TEST_P(DBConnection, FileNamesTranslateThroughTheStorageLocationsCaseSensitively) {
  auto c = NewConnection(dbid);
  c->SetOverrideLocations({QStringLiteral("3=/srv/audio")});
  c->SetActiveSync();
  EXPECT_EQ(c->AdjustSingleFilenameForward(QStringLiteral("/storages/3/files/pop/a.mp3")),
            QStringLiteral("/srv/audio/pop/a.mp3"));
  EXPECT_EQ(c->AdjustSingleFilenameBackward(QStringLiteral("/srv/audio/pop/a.mp3")),
            QStringLiteral("/storages/3/files/pop/a.mp3"));
  EXPECT_EQ(c->AdjustSingleFilenameBackward(QStringLiteral("/SRV/audio/pop/a.mp3")),
            QStringLiteral("/SRV/audio/pop/a.mp3"));
  // A stored name that climbs out of its storage names no local file.
  EXPECT_EQ(c->AdjustSingleFilenameForward(QStringLiteral("/storages/1/files/../../x")),
            QStringLiteral("/storages/1/files/../../x"));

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
  QFile inside(storageRoot + QStringLiteral("/pop/a.mp3"));
  ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
  inside.close();
  EXPECT_EQ(Failure([&] { c->DeleteFile(storageRoot + QStringLiteral("/pop/a.mp3")); }), QString());
  EXPECT_FALSE(inside.exists());
  EXPECT_TRUE(Failure([&] {
                c->DeleteFile(storageRoot + QStringLiteral("/pop/a.mp3"));
              }).startsWith(QStringLiteral("Error deleting ")));
}

TEST_P(DBConnection, ItemsAreSavedLoadedInOrderAndRefusedWhenForeign) {
  auto c = Connected();
  const QString unique = c->GetUniqueID();
  QStringList ids;
  for (int i = 1; i <= 5; ++i) {
    Ref<IPlaylistItem> saved = c->SavePlaylistItemEx(
        FileItem(storageRoot + QStringLiteral("/pop/%1.mp3").arg(i), QStringLiteral("T%1").arg(i)),
        {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"));
    EXPECT_EQ(saved->GetDatabase(), unique);
    EXPECT_EQ(Supports<IFilePlaylistItem>(saved)->GetFilename(),
              storageRoot + QStringLiteral("/pop/%1.mp3").arg(i));
    ids << saved->GetDatabaseID();
  }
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

  EXPECT_EQ(Failure([&] { c->CreatePlaylistItemEx(QStringLiteral("nope"), true); }),
            QStringLiteral("External ID nope not found"));
  Ref<IPlaylistItem> foreign = FileItem(QStringLiteral("/elsewhere/b.mp3"), QStringLiteral("B"));
  EXPECT_EQ(Failure([&] { c->SavePlaylistItemEx(foreign, {}, {}); }),
            QStringLiteral("404 Invalid item."));
  EXPECT_EQ(Failure([&] { c->DeleteItem(foreign); }),
            QStringLiteral("DeleteItem: Invalid database"));
  EXPECT_TRUE(foreign->GetDatabase().isEmpty());  // the caller's item never changes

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
  Ref<IPlaylistItem> foreign = FileItem(QStringLiteral("/elsewhere/b.mp3"), QStringLiteral("B"));
  foreign->SetDatabase(QStringLiteral("VeloraDB:other"));
  foreign->SetDatabaseID(QStringLiteral("7"));
  playlist->Add(foreign);

  TDateTime slot = 0;
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 5, 23, 0, 0, 0, slot));
  c->SavePlaylist(slot, 0, playlist);
  Ref<IPlaylistVersionInfo> first, second;
  Ref<IPlaylist> loaded = c->GetPlaylistEx(slot + 0.01, c->GetStation(), 0, first);
  ASSERT_EQ(loaded->GetCount(), 2);
  EXPECT_EQ(loaded->GetBaseTime(), slot);
  EXPECT_EQ(loaded->GetItem(0)->GetDatabase(), unique);
  EXPECT_EQ(Supports<IFilePlaylistItem>(loaded->GetItem(0))->GetFilename(),
            storageRoot + QStringLiteral("/pop/a.mp3"));
  EXPECT_TRUE(loaded->GetItem(1)->GetDatabase().isEmpty());
  EXPECT_TRUE(loaded->GetItem(1)->GetDatabaseID().isEmpty());
  c->GetPlaylistEx(slot, c->GetStation(), 0, second);

  // Two editors: the second save without force is refused with the first one's version.
  c->SavePlaylistEx(slot, 0, loaded, first, false);
  const QString conflict = Failure([&] { c->SavePlaylistEx(slot, 0, loaded, second, false); });
  EXPECT_TRUE(conflict.startsWith(QStringLiteral("409 "))) << conflict.toStdString();
  EXPECT_TRUE(conflict.contains(first->GetVersion())) << conflict.toStdString();
  const QString before = first->GetVersion();
  c->SavePlaylistEx(slot, 0, loaded, second, true);
  EXPECT_NE(second->GetVersion(), before);

  // Disconnected, a connection without a cache file keeps the load's error.
  c->SetActive(true);
  c->SetActive(false);
  ASSERT_EQ(c->GetState(), TDatabaseState::dsDisconnected);
  EXPECT_EQ(Failure([&] { c->GetPlaylist(slot, 0); }), QStringLiteral("Not connected."));
  EXPECT_EQ(QFileInfo(c->PlaylistCacheFilename(slot)).fileName(),
            QStringLiteral("2024-03-05-23.vrp"));
}

INSTANTIATE_TEST_SUITE_P(Dialects, DBConnection, ::testing::ValuesIn(kTestDialects),
                         DialectCaseName);

TEST(DBConnectionTexts, ValuesAreQuotedAndThePGPortComesFromTheHost) {
  EXPECT_EQ(QuoteConnectionValue(QStringLiteral("x\";Server=10.0.0.9")),
            QStringLiteral("\"x\"\";Server=10.0.0.9\""));
  QString server;
  int port = 0;
  TDBConnectionProPG::SplitHost(QStringLiteral("127.0.0.1:5433"), server, port);
  EXPECT_EQ(server, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(port, 5433);
  TDBConnectionProPG::SplitHost(QStringLiteral("127.0.0.1"), server, port);
  EXPECT_EQ(port, 5432);
}

}  // namespace
}  // namespace velora
