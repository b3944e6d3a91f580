// The playlist cache: a pass writes the coming hours' master playlists as playlist files and
// deletes the files of past hours; a connection that cannot load an hour falls back to its file;
// the cache thread runs a pass only in a playout instance, connected, with hours to cache.
#include <QDir>
#include <QFile>

#include "musicdb/db_connection_fixture.h"

namespace velora {
namespace {

class DBPlaylistCache : public DBConnectionFixture {
 protected:
  TDateTime Slot(int iDay, int iHour) {
    TDateTime slot = 0;
    EXPECT_TRUE(TryEncodeDateTime(2024, 3, iDay, iHour, 0, 0, 0, slot));
    return slot;
  }
  void Touch(const QString& iPath) {
    QFile f(iPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
};

TEST_P(DBPlaylistCache, APassWritesTheComingHoursAndTheConnectionFallsBackToThem) {
  auto c = Connected();
  for (const auto& [hour, title] : {std::pair{14, "A"}, std::pair{15, "B"}}) {
    Ref<IPlaylist> playlist = instance->GetFactory()->CreatePlaylist();
    playlist->Add(c->SavePlaylistItemEx(
        FileItem(storageRoot + QStringLiteral("/pop/%1.mp3").arg(QLatin1String(title)),
                 QLatin1String(title)),
        {TDBSaveOption::soAddItem}, {}));
    c->SavePlaylist(Slot(5, hour), 0, playlist);
  }
  const QString folder = QFileInfo(c->PlaylistCacheFilename(Slot(5, 14))).path();
  EXPECT_EQ(folder, root.path() + QStringLiteral("/PlaylistCache/%1/1").arg(dbid));
  ASSERT_TRUE(QDir().mkpath(folder));
  Touch(folder + QStringLiteral("/2024-03-05-13.vrp"));
  Touch(folder + QStringLiteral("/notes.vrp"));

  TDateTime now = 0;
  ASSERT_TRUE(TryEncodeDateTime(2024, 3, 5, 14, 40, 0, 0, now));
  c->CachePlaylists(now);
  QStringList expected{QStringLiteral("notes.vrp")};
  for (int h = 0; h < 24; ++h)
    expected << QStringLiteral("2024-03-%1-%2.vrp")
                    .arg(h < 10 ? 5 : 6, 2, 10, QLatin1Char('0'))
                    .arg((14 + h) % 24, 2, 10, QLatin1Char('0'));
  expected.sort();
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
  EXPECT_TRUE(SystemLogHas(QStringLiteral("Deleting playlist cache file ") + folder +
                           QStringLiteral("/2024-03-05-13.vrp")));
  Ref<IPlaylist> file =
      instance->GetFactory()->CreatePlaylistFromFile(folder + QStringLiteral("/2024-03-05-15.vrp"));
  ASSERT_EQ(file->GetCount(), 1);
  EXPECT_EQ(file->GetItem(0)->GetTitle(), QStringLiteral("B"));
  EXPECT_EQ(Supports<IFilePlaylistItem>(file->GetItem(0))->GetFilename(),
            storageRoot + QStringLiteral("/pop/B.mp3"));
  EXPECT_EQ(instance->GetFactory()
                ->CreatePlaylistFromFile(folder + QStringLiteral("/2024-03-05-16.vrp"))
                ->GetCount(),
            0);
  // Not a playout instance: the thread leaves the cache alone.
  EXPECT_FALSE(c->PlaylistCacheDue(LocalNow()));

  // The database out of reach: the master playlist of a cached hour comes from its file, on the
  // kinds that cache; another sub-playlist or an hour without a file keeps the load's error.
  c->SetActive(true);
  c->SetActive(false);
  ASSERT_EQ(c->GetState(), TDatabaseState::dsDisconnected);
  const bool caching = c->GetDBCapabilities().Contains(TDBCapability::dbcPlaylistCaching);
  if (caching) {
    Ref<IPlaylist> fallback = c->GetPlaylist(Slot(5, 14) + 0.01, 0);
    ASSERT_EQ(fallback->GetCount(), 1);
    EXPECT_EQ(fallback->GetItem(0)->GetTitle(), QStringLiteral("A"));
    EXPECT_EQ(fallback->GetBaseTime(), Slot(5, 14));
    EXPECT_TRUE(SystemLogHas(QStringLiteral("Using playlist cache file ") +
                             c->PlaylistCacheFilename(Slot(5, 14))));
  } else {
    EXPECT_EQ(Failure([&] { c->GetPlaylist(Slot(5, 14), 0); }), QStringLiteral("Not connected."));
  }
  EXPECT_EQ(Failure([&] { c->GetPlaylist(Slot(5, 14), 1); }), QStringLiteral("Not connected."));
  EXPECT_EQ(Failure([&] { c->GetPlaylist(Slot(7, 10), 0); }), QStringLiteral("Not connected."));
}

class DBPlaylistCacheThread : public DBConnectionFixture {
 protected:
  DBPlaylistCacheThread() : DBConnectionFixture(true) {}
};

TEST_P(DBPlaylistCacheThread, APassIsDueConnectedWithHoursToCacheAfterTheInterval) {
  auto c = NewConnection(dbid);
  EXPECT_FALSE(c->PlaylistCacheDue(LocalNow()));
  c->SetActiveSync();
  EXPECT_TRUE(c->PlaylistCacheDue(LocalNow()));
  c->SetPlaylistCacheHours(0);
  EXPECT_FALSE(c->PlaylistCacheDue(LocalNow()));
  c->SetPlaylistCacheHours(2);
  c->CachePlaylists(LocalNow());
  const double minute = 1.0 / (24 * 60);
  EXPECT_FALSE(c->PlaylistCacheDue(LocalNow() + minute));
  EXPECT_TRUE(c->PlaylistCacheDue(LocalNow() + 6 * minute));
  EXPECT_TRUE(QFileInfo::exists(c->PlaylistCacheFilename(LocalNow())));
}

INSTANTIATE_TEST_SUITE_P(Dialects, DBPlaylistCache, ::testing::ValuesIn(kTestDialects),
                         DialectCaseName);
INSTANTIATE_TEST_SUITE_P(Dialects, DBPlaylistCacheThread, ::testing::ValuesIn(kTestDialects),
                         DialectCaseName);

}  // namespace
}  // namespace velora
