// A playlist file inserted into another playlist: with fitUnpackPlaylists its entries come in
// with their records (play state, entry IDs), through the registered format.
#include <gtest/gtest.h>

#include "exchange_test_support.h"
#include "framework/progress_indicator.h"

namespace velora {
namespace {

using namespace velora::test;

TEST(PlaylistInsertion, APlaylistFileIsUnpackedWithItsEntriesRecords) {
  TExchangeInstance f;
  Ref<IPlaylist> stored = f.Factory().CreatePlaylist();
  f.Append(stored, QStringLiteral("Break"), QStringLiteral("A"));
  f.Append(stored, QStringLiteral("TestCueable"), QStringLiteral("B"), 30);
  stored->GetMetadata(0)->SetState(pisPlayed);
  const QString file = f.Path(QStringLiteral("block.vrp"));
  stored->SaveToFile(file);

  Ref<IPlaylist> target = f.Factory().CreatePlaylist();
  f.Append(target, QStringLiteral("Break"), QStringLiteral("X"));
  EXPECT_EQ(target->InsertFile(0, file, {fitUnpackPlaylists}), 2);
  EXPECT_EQ(Titles(target), QStringList({"A", "B", "X"}));
  EXPECT_EQ(target->GetMetadata(0)->GetState(), pisPlayed);
  EXPECT_EQ(target->GetMetadata(0)->GetUniqueID(), stored->GetMetadata(0)->GetUniqueID());
  EXPECT_DOUBLE_EQ(target->GetItem(1)->GetDuration(), 30);

  // The same file twice more, through the file list: the number of paths; the entries all come
  // in, those whose IDs are taken with new ones.
  Ref<IStrings> files = f.Factory().CreateStrings();
  files->Add(file);
  files->Add(file);
  EXPECT_EQ(target->InsertFiles(3, files, {fitUnpackPlaylists}), 2);
  EXPECT_EQ(Titles(target), QStringList({"A", "B", "X", "A", "B", "A", "B"}));
  QStringList ids;
  for (int i = 0; i < target->GetCount(); ++i) ids << target->GetMetadata(i)->GetUniqueID();
  ids.removeDuplicates();
  EXPECT_EQ(ids.size(), 7);
}

}  // namespace
}  // namespace velora
