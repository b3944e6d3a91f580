// The playlist's typed enumerator and its file operations without any file format registered.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "item_test_support.h"
#include "model/playlist.h"
#include "model/playlist_enumerator.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using namespace velora::test;

// Whether another thread can open an update of the list now (it waits at most `timeoutMs`).
bool OtherThreadCanUpdate(const Ref<IPlaylist>& list, uint32_t timeoutMs) {
  return std::async(std::launch::async, [&] {
           if (!list->BeginUpdateWithTimeout(timeoutMs)) return false;
           list->EndUpdate();
           return true;
         }).get();
}

TEST(PlaylistEnumerator, WalksTheItemsInOrderHoldingTheReadLockWhileItLives) {
  TItemInstance f;
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  for (const char* title : {"one", "two", "three"}) {
    auto item = f.Factory().CreateBreakPlaylistItem();
    item->SetTitle(QString::fromLatin1(title));
    list->Add(item);
  }
  QStringList seen;
  {
    Ref<IPlaylistEnumerator> items = list->GetPlaylistEnumerator();
    while (items->MoveNext()) seen << items->GetCurrent()->GetTitle();
    // A writer on another thread cannot get in while the enumerator lives: its short wait can only
    // end without the lock.
    EXPECT_FALSE(OtherThreadCanUpdate(list, 50));
  }
  EXPECT_EQ(seen, QStringList({"one", "two", "three"}));
  EXPECT_TRUE(OtherThreadCanUpdate(list, 5000));
}

TEST(PlaylistFiles, WithoutARegisteredFormatNoFileCanBeReadOrWritten) {
  TItemInstance f;
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  list->Add(f.Factory().CreateBreakPlaylistItem());
  const QString file = f.root.filePath(QStringLiteral("list.vrp"));
  try {
    list->SaveToFile(file);
    FAIL() << "saved";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().toStdString(), "Error saving playlist: Unknown file extension: vrp");
  }
  try {
    list->LoadFromFileWithFilter(file, QStringLiteral("VRP"));
    FAIL() << "loaded";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().toStdString(), "Error loading playlist: Unknown file filter: VRP");
  }
  EXPECT_EQ(list->GetCount(), 1);
}

}  // namespace
}  // namespace velora
