// Playlist files that are no regular files, and containers nested too deep: each load fails at
// once with an error naming the file, and leaves the list as it was.
#include <gtest/gtest.h>

#include <functional>

#include "common/special_files.h"
#include "exchange_test_support.h"
#include "model/container_items.h"
#include "model/region_container.h"
#include "nested_playlists.h"

namespace velora {
namespace {

using namespace velora::test;

TEST(PlaylistFileBounds, WhatIsNoRegularFileIsRefusedAtOnceByEveryLoad) {
  TExchangeInstance f;
  const auto files = MakeSpecialFiles(f.root.path(), QStringLiteral(".vrp"));
  struct TLoad {
    const char* name;
    std::function<void(const Ref<IPlaylist>&, const QString&)> load;
  };
  const TLoad loads[] = {
      {"LoadFromFile", [](const Ref<IPlaylist>& list, const QString& file) { list->LoadFromFile(file); }},
      {"InsertFile", [](const Ref<IPlaylist>& list, const QString& file) { list->InsertFile(0, file, kAllFileImportTasks); }},
      {"CreatePlaylistFromFile", [&](const Ref<IPlaylist>&, const QString& file) { f.Factory().CreatePlaylistFromFile(file); }},
  };
  for (const TLoad& load : loads) {
    for (const TSpecialFile& file : files) {
      SCOPED_TRACE(std::string(load.name) + ", " + file.kind);
      Ref<IPlaylist> list = f.Factory().CreatePlaylist();
      f.Append(list, QStringLiteral("TestCueable"), QStringLiteral("Kept"), 60);
      const QString error = ErrorOf([&] { load.load(list, file.path); });
      EXPECT_TRUE(error.contains(file.path)) << error.toStdString();
      EXPECT_EQ(Titles(list), QStringList{QStringLiteral("Kept")});
    }
  }
}

// How many containers of any kind are nested in the list, each found among the items of the one
// before (a region container by its region 1).
int NestingOf(const Ref<IPlaylist>& list) {
  int depth = 0;
  for (Ref<IPlaylist> level = list; level; ++depth) {
    Ref<IPlaylist> inner;
    for (int i = 0; i < level->GetCount(); ++i) {
      const Ref<IPlaylistItem> item = level->GetItem(i);
      if (auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(item))
        inner = regions->GetContent(1);
      else if (auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(item))
        inner = container->GetPlaylist();
    }
    if (!inner) break;
    level = inner;
  }
  return depth;
}

TEST(PlaylistFileBounds, ContainersNestedDeeperThanTheLimitAreRefusedNamingTheFile) {
  TExchangeInstance f;
  struct TCase {
    int depth;
    bool loads;
  };
  for (const TCase c : {TCase{kMaxContainerNesting, true}, TCase{kMaxContainerNesting + 1, false}, TCase{5000, false}}) {
    SCOPED_TRACE(c.depth);
    const QString file = f.Path(QStringLiteral("nested%1.vrp").arg(c.depth));
    WriteFile(file, NestedPlaylistFile(c.depth, 1));
    Ref<IPlaylist> list = f.Factory().CreatePlaylist();
    list->SetTitle(QStringLiteral("Kept"));
    const QString error = ErrorOf([&] { list->LoadFromFile(file); });
    if (c.loads) {
      EXPECT_EQ(error, QString());
      EXPECT_EQ(NestingOf(list), c.depth);
      // The minute of each level reaches the outermost container.
      ASSERT_EQ(list->GetCount(), 1);
      EXPECT_DOUBLE_EQ(list->GetItem(0)->GetDuration(), 60.0 * c.depth);
    } else {
      EXPECT_EQ(error, QStringLiteral("Error loading playlist: %1: Containers are nested deeper than 64 levels").arg(file));
      EXPECT_EQ(list->GetTitle(), QStringLiteral("Kept"));
      EXPECT_EQ(list->GetCount(), 0);
    }
  }
}

// M3U files are held to the same limit, with the same message, for every container kind.
TEST(PlaylistFileBounds, M3UContainersNestedDeeperThanTheLimitAreRefusedNamingTheFile) {
  TExchangeInstance f;
  for (const char* kind : {"container", "ad", "region"}) {
    for (const int depth : {kMaxContainerNesting, kMaxContainerNesting + 1, 5000}) {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(depth));
      const QString file = f.Path(QStringLiteral("%1%2.m3u").arg(QString::fromLatin1(kind)).arg(depth));
      WriteFile(file, NestedM3UFile(kind, depth, 1));
      Ref<IPlaylist> list = f.Factory().CreatePlaylist();
      const QString error = ErrorOf([&] { list->LoadFromFile(file); });
      if (depth <= kMaxContainerNesting) {
        EXPECT_EQ(error, QString());
        EXPECT_EQ(NestingOf(list), depth);
      } else {
        EXPECT_EQ(error, QStringLiteral("Error loading playlist: %1: Containers are nested deeper than 64 levels").arg(file));
        EXPECT_EQ(list->GetCount(), 0);
      }
    }
  }
  // A file too deep that another one includes or names on a file line is refused at that line,
  // naming it; the rest of the other file loads.
  const QString deep = f.Path(QStringLiteral("container65.m3u"));
  for (const QString& line : {QStringLiteral("#Velora INCLUDE container65.m3u"), QStringLiteral("container65.m3u")}) {
    SCOPED_TRACE(line.toStdString());
    const QString outer = f.Path(QStringLiteral("outer.m3u"));
    WriteFile(outer, ("#Velora SILENCE 60 Before\n" + line + "\n#Velora SILENCE 60 After\n").toUtf8());
    Ref<IPlaylist> list = f.Factory().CreatePlaylist();
    list->LoadFromFile(outer);
    ASSERT_EQ(Titles(list), QStringList({"Before", "M3U IMPORT ERROR: " + line, "After"}));
    EXPECT_EQ(StringsText(list->GetItem(1)->GetAttributes()),
              QStringList({"Error Message=Error loading playlist: " + deep + ": Containers are nested deeper than 64 levels"}));
  }
}

// The value tree a container is stored in elsewhere (a database, the clipboard) is held to the
// same limit.
TEST(PlaylistFileBounds, ContainerTreesNestedDeeperThanTheLimitAreRefused) {
  TExchangeInstance f;
  for (const int depth : {kMaxContainerNesting, kMaxContainerNesting + 1}) {
    SCOPED_TRACE(depth);
    Ref<IPlaylistItem> outer = f.Make(QStringLiteral("TestCueable"));
    for (int i = 0; i < depth; ++i) {
      auto container = f.Factory().CreateContainerPlaylistItem();
      container->GetPlaylist()->Add(outer);
      outer = container;
    }
    Ref<IPersistentStorage> tree = outer->Save(0);
    auto copy = f.Factory().CreateContainerPlaylistItem();
    const QString error = ErrorOf([&] { copy->Load(tree); });
    if (depth <= kMaxContainerNesting) EXPECT_EQ(error, QString());
    else EXPECT_EQ(error, QStringLiteral("Containers are nested deeper than 64 levels"));
  }
}

}  // namespace
}  // namespace velora
