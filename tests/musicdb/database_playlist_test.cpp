// The database manager's playlist: how its wait options time a fixed-time entry that would start
// early, what a change of the options announces, and the empty copy it makes of itself.
#include "musicdb/database_playlist.h"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/core_test_support.h"
#include "model/model_test_support.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using test::CoreModuleClasses;
using test::PumpUntil;
using test::TMessageRecorder;

// 10:00 on a day; the list starts there.
const TDateTime kBase = 46000 + 10.0 / 24;

class DatabasePlaylist : public ::testing::Test {
 protected:
  DatabasePlaylist() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &CoreModuleClasses());
    instance->Initialize();
  }
  ~DatabasePlaylist() override { instance->Finalize(); }

  // A one-minute entry, then one with a hard fixed time five minutes after the list's start.
  Ref<TDatabasePlaylist> TwoEntries() {
    auto list = CreateObject<TDatabasePlaylist>(instance, QStringLiteral("{DB-1}"));
    TUpdateScope update(*list);
    list->SetBaseTime(kBase);
    auto first = CreateObject<TDummyPlaylistItem>(instance);
    first->SetDuration(60);
    list->Add(first);
    auto fixed = CreateObject<TDummyPlaylistItem>(instance);
    fixed->SetDuration(60);
    fixed->SetTiming(timHard);
    fixed->SetFixTime(kBase - int(kBase) + 300.0 / 86400);
    list->Add(fixed);
    return list;
  }
  static double SecondStart(TDatabasePlaylist& list) {
    // Only the base's time of day counts; the calculation puts it on the current day.
    const TDateTime start = list.GetMetadata(1)->GetStartTime(sttCalculated);
    return std::round((start - std::floor(start) - (kBase - std::floor(kBase))) * 86400 * 1000) / 1000;
  }

  QTemporaryDir root;
  Ref<TInstanceData> instance;
};

TEST_F(DatabasePlaylist, WaitOptionsDecideWhetherAnEarlyFixedEntryWaits) {
  Ref<TDatabasePlaylist> list = TwoEntries();
  EXPECT_TRUE(list->GetBacktimingOptions().IsEmpty());
  // Without waiting the gap is only reported: the entry follows the first one.
  EXPECT_NEAR(SecondStart(*list), 60, 1e-3);
  EXPECT_NEAR(list->GetMetadata(1)->GetCalculatedDuration(cdtUnderrun), 240, 1e-3);

  list->SetBacktimingOptions({btoWaitHard});
  EXPECT_NEAR(SecondStart(*list), 300, 1e-3);
  list->SetBacktimingOptions({btoWaitSoft});
  EXPECT_NEAR(SecondStart(*list), 60, 1e-3);
}

TEST_F(DatabasePlaylist, AChangedOptionIsAnnouncedOnceAndTheSameValueNotAtAll) {
  Ref<TDatabasePlaylist> list = TwoEntries();
  PumpUntil([] { return false; }, std::chrono::milliseconds(100));
  TMessageRecorder recorder;
  const TMessageHandle handle = instance->GetMessageDispatcher()->CreateQueue(recorder.Proc(), false);
  list->AddObserver(handle);

  // The list's own announcements (the moved entry reports its times apart).
  auto listChanges = [&] {
    QStringList changes;
    for (const auto& seen : recorder.Seen())
      if (seen.message->GetMessageType() == QLatin1String("PLAYLIST_CHANGE"))
        changes << ((seen.message->GetData(0).toUInt() & 0x2) ? QStringLiteral("times") : QStringLiteral("other"));
    return changes;
  };
  list->SetBacktimingOptions({btoWaitHard});
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(listChanges(), QStringList({"times"}));
  EXPECT_NEAR(SecondStart(*list), 300, 1e-3);

  const size_t before = recorder.Count();
  list->SetBacktimingOptions({btoWaitHard});
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(recorder.Count(), before);
  instance->GetMessageDispatcher()->DeleteQueue(handle);
}

TEST_F(DatabasePlaylist, TheEmptyCopyKeepsInstanceAndDatabase) {
  Ref<TDatabasePlaylist> list = TwoEntries();
  list->SetBacktimingOptions({btoWaitSoft});
  auto copy = std::dynamic_pointer_cast<TDatabasePlaylist>(list->CreateEmpty());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetDatabase(), QStringLiteral("{DB-1}"));
  EXPECT_EQ(copy->GetInstance(), list->GetInstance());
  EXPECT_EQ(copy->GetCount(), 0);
  EXPECT_TRUE(copy->GetBacktimingOptions().IsEmpty());
}

}  // namespace
}  // namespace velora
