// A playlist in automation that has nothing left to play: the warning, the message and the
// "PlaylistEmpty" action list come once, and again only after an item was inserted and ran out.
#include <gtest/gtest.h>

#include "application/remote_controller.h"
#include "application/standard_actions.h"
#include "model/standard_action_kinds.h"
#include "playback_test_support.h"

namespace velora {
namespace {

using test::TPlaybackEnv;
using test::TRecorder;

const QString kEmptyLine = QStringLiteral("Playlist 0 ran empty.");
// The line the "PlaylistEmpty" list writes through the remote controller each time it runs.
const QString kListRan = QStringLiteral("PlaylistEmpty list ran");

// The "PlaylistEmpty" list of the configuration folder: one command that writes kListRan.
void SavePlaylistEmptyList(TPlaybackEnv& s) {
  Ref<IActionList> list = s.p.env.instance->GetFactory()->CreateActionList();
  auto command = CreateObject<TExecuteCommandAction>(s.p.env.instance);
  command->SetCommand(QStringLiteral("SYSTEMLOG ") + kListRan);
  list->Add(command);
  SaveStandardActionList(s.p.env.instance, salPlaylistEmpty, list);
}

struct TEmptyCase {
  const char* name;
  int itemsBefore;    // items in the list when automation starts (2 s each)
  bool play;          // automation is played, not only switched on
  bool insertAfter;   // an item is inserted once the list ran empty
  int reports;        // reports expected after the first 60 s
};

TEST(PlaybackRunningEmpty, IsReportedOnceAndAgainAfterAnInsertedItemEnded) {
  const TEmptyCase cases[] = {
      {"empty from the start", 0, true, false, 1},
      {"emptied by the last item's end", 1, true, false, 1},
      {"empty from the start, an item inserted afterwards", 0, true, true, 1},
      {"emptied by the last item's end, an item inserted afterwards", 2, true, true, 1},
      {"automation switched on but stopped", 0, false, false, 0},
  };
  for (const TEmptyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaybackEnv s;
    s.Start();
    SavePlaylistEmptyList(s);
    TRecorder recorder(s.p.env, s.pc);
    std::vector<Ref<TFilePlaylistItem>> before;
    for (int i = 0; i < c.itemsBefore; ++i) {
      before.push_back(s.Item(QStringLiteral("A%1").arg(i), 2));
      s.pc->Add(before.back());
    }
    s.pc->SetAutomation(true);
    if (c.play) s.pc->AutomationPlay();
    s.Settle();
    s.Render(60);
    QStringList log = s.Log();
    EXPECT_EQ(TPlaybackEnv::CountOf(log, kEmptyLine), c.reports) << log.join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(TPlaybackEnv::CountOf(log, kListRan), c.reports);
    EXPECT_EQ(recorder.Count(MSG_PLAYBACKCONTROL_PLAYLISTEMPTY), c.reports);
    for (const auto& item : before) EXPECT_NE(s.StartOf(item), -1);
    // The played items went to the recycle bin with the clean-up.
    EXPECT_EQ(s.pc->GetCount(), 0);
    if (!c.insertAfter) continue;

    auto b = s.Item(QStringLiteral("B"), 2);
    const int64_t inserted = s.Rendered();
    s.pc->Add(b);
    s.Settle();
    s.Render(10);
    EXPECT_EQ(s.StartOf(b, inserted), inserted);
    log = s.Log();
    EXPECT_EQ(TPlaybackEnv::CountOf(log, kEmptyLine), c.reports + 1);
    EXPECT_EQ(TPlaybackEnv::CountOf(log, kListRan), c.reports + 1);
    const auto reports = recorder.Seen({MSG_PLAYBACKCONTROL_PLAYLISTEMPTY});
    ASSERT_EQ(int(reports.size()), c.reports + 1);
    for (const test::TSeen& report : reports) EXPECT_EQ(report.data.value(0).toInt(), 0);
    // The second report came at B's end, not at its insertion.
    EXPECT_GE(reports.back().sample, inserted + test::Frames(2));
  }
}

// With the option to keep them, items that cannot play are left in the list once nothing playable
// remains, and the list counts as run empty at once; without it they are played on the way.
TEST(PlaybackRunningEmpty, ItemsThatCannotPlayAreKeptWhenNothingPlayableRemains) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "played");
    TPlaybackEnv s;
    s.KeepHistory();
    s.Setting(QStringLiteral("AutomationKeepNonPlayables"), keep ? QStringLiteral("on") : QStringLiteral("off"));
    s.Start();
    TRecorder recorder(s.p.env, s.pc);
    auto a = s.Item(QStringLiteral("A"), 1);
    Ref<IPlaylistItem> dummy = FactoryOf(s.p.env.instance).CreateDummyPlaylistItem();
    s.pc->Add(a);
    s.pc->Add(dummy);
    s.pc->SetAutomation(true);
    s.pc->AutomationPlay();
    s.Settle();
    s.Render(3);
    EXPECT_EQ(s.StateOf(a), pisPlayed);
    EXPECT_EQ(s.StateOf(dummy), keep ? pisNormal : pisPlayed);
    EXPECT_EQ(recorder.Count(MSG_PLAYBACKCONTROL_PLAYLISTEMPTY), 1);
    EXPECT_EQ(TPlaybackEnv::CountOf(s.Log(), kEmptyLine), 1);
  }
}

}  // namespace
}  // namespace velora
