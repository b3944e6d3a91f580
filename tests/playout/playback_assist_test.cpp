// Assist mode, the list hooks, the worker threads and the text commands of a playback control, on
// the no-audio output rendered offline.
#include <gtest/gtest.h>

#include "application/remote_controller.h"
#include "model/recycle_bin.h"
#include "playback_test_support.h"

namespace velora {
namespace {

using test::Frames;
using test::TPlaybackEnv;
using test::TRecorder;

Ref<IPlaylistItem> ItemOf(TPlaybackEnv& s, int player) { return s.pc->GetPlayer(player)->GetItem(); }

TEST(PlaybackAssist, AutomaticLoadingFillsOnePlayerPerPass) {
  TPlaybackEnv s;
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 3), b = s.Item(QStringLiteral("B"), 3), c = s.Item(QStringLiteral("C"), 3);
  s.Settle();
  EXPECT_EQ(ItemOf(s, 0), nullptr);
  s.pc->BeginUpdate();
  s.pc->Add(a);
  s.pc->Add(b);
  s.pc->Add(c);
  s.pc->EndUpdate();
  s.Settle();
  EXPECT_EQ(ItemOf(s, 0), a);
  EXPECT_EQ(ItemOf(s, 1), b);
  EXPECT_EQ(s.pc->GetPlayer(0)->GetState(), psLoaded);
  // Player 0 is next because its item comes first in the list. GetNextIndex therefore starts at 0
  // (A), passes 0 and 1, which the two players hold, and ends at 2, where C waits unloaded.
  EXPECT_TRUE(s.pc->GetPlayer(0)->GetIsNext());
  EXPECT_FALSE(s.pc->GetPlayer(1)->GetIsNext());
  // The next player's item, then raised past the items the other players hold.
  EXPECT_EQ(s.pc->GetNextIndex(), 2);
}

// Both players get the setting, since each loads by itself. Player 1 stays empty although B is
// free, because player 0 already holds an item.
TEST(PlaybackAssist, AutoLoadSingleKeepsOnePlayerLoaded) {
  TPlaybackEnv s;
  for (int p = 0; p < 2; ++p) s.PlayerSetting(p, QStringLiteral("AutoLoadSingle"), QStringLiteral("on"));
  s.Start();
  s.pc->Add(s.Item(QStringLiteral("A"), 3));
  s.pc->Add(s.Item(QStringLiteral("B"), 3));
  s.Settle();
  EXPECT_NE(ItemOf(s, 0), nullptr);
  EXPECT_EQ(ItemOf(s, 1), nullptr);
}

TEST(PlaybackAssist, AnItemAtItsEndIsPlayedAndThePlayerLoadsTheNext) {
  TPlaybackEnv s;
  s.KeepHistory();
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 1), b = s.Item(QStringLiteral("B"), 3), c = s.Item(QStringLiteral("C"), 3);
  s.pc->Add(a);
  s.pc->Add(b);
  s.pc->Add(c);
  s.Settle();
  s.pc->GetPlayer(0)->Start();
  s.Settle();
  EXPECT_EQ(s.StateOf(a), pisPlaying);
  // A lasts one second, so two seconds take it past its end and leave time for player 0 to reload.
  // Player 1 already holds B, so the first free item is C. Player 1 becomes next, since B stands
  // before C.
  s.Render(2);
  EXPECT_EQ(s.StateOf(a), pisPlayed);
  EXPECT_EQ(ItemOf(s, 0), c);
  EXPECT_EQ(ItemOf(s, 1), b);
  EXPECT_TRUE(s.pc->GetPlayer(1)->GetIsNext());
  // Assist next starts the player whose item comes first.
  s.pc->AssistNext();
  s.Settle();
  EXPECT_EQ(s.pc->GetPlayer(1)->GetState(), psPlaying);
  EXPECT_EQ(s.pc->GetPlayer(0)->GetState(), psLoaded);
}

// The first five of six items are marked as played. A history of 2 keeps I3 and I4 before the
// unplayed I5 and moves I0, I1 and I2 to the recycle bin. In repeat mode the limit removes
// nothing: all six stay, the played ones go behind I5 and return to the normal state.
TEST(PlaybackAssist, HistoryCleanUpKeepsTheMostRecentAndRepeatModeRecyclesInstead) {
  for (const bool repeat : {false, true}) {
    SCOPED_TRACE(repeat ? "repeat mode" : "history of 2");
    TPlaybackEnv s;
    s.Setting(QStringLiteral("MaxHistoryCount"), QStringLiteral("2"));
    s.Setting(QStringLiteral("RepeatMode"), repeat ? QStringLiteral("on") : QStringLiteral("off"));
    // With automatic loading off no player takes an item, so the list changes only through the
    // states set below.
    s.PlayerSetting(0, QStringLiteral("AutoLoad"), QStringLiteral("off"));
    s.PlayerSetting(1, QStringLiteral("AutoLoad"), QStringLiteral("off"));
    s.Start();
    std::vector<Ref<TFilePlaylistItem>> items;
    for (int i = 0; i < 6; ++i) {
      items.push_back(s.Item(QStringLiteral("I%1").arg(i), 1));
      s.pc->Add(items.back());
    }
    for (int i = 0; i < 5; ++i) s.pc->SetItemState(items[size_t(i)], pisPlayed);
    s.Settle();
    if (!repeat) {
      ASSERT_EQ(s.pc->GetCount(), 3);
      EXPECT_EQ(s.pc->GetItem(0), items[3]);
      EXPECT_EQ(s.pc->GetItem(1), items[4]);
      EXPECT_EQ(s.pc->GetItem(2), items[5]);
      EXPECT_EQ(s.Services().GetRecycleBin()->GetCount(), 3);
    } else {
      ASSERT_EQ(s.pc->GetCount(), 6);
      EXPECT_EQ(s.pc->GetItem(0), items[5]);
      for (int i = 0; i < 6; ++i) EXPECT_EQ(s.pc->GetMetadata(i)->GetState(), pisNormal);
    }
  }
}

// The grace period decides what a stop means. After 1 of the 2 seconds the player rewinds and
// keeps A, which is normal again; after 3 seconds the stop ends the item, which becomes played and
// leaves the player.
TEST(PlaybackAssist, StopWithinTheGracePeriodRewindsAndCloseMovesToHistory) {
  TPlaybackEnv s;
  s.Setting(QStringLiteral("GracePeriod"), QStringLiteral("2"));
  s.KeepHistory();
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 10);
  s.pc->Add(a);
  s.Settle();
  auto player = s.pc->GetPlayer(0);
  player->Start();
  s.Render(1);
  player->Stop();
  s.Settle();
  EXPECT_EQ(player->GetState(), psLoaded);
  EXPECT_EQ(s.StateOf(a), pisNormal);
  EXPECT_DOUBLE_EQ(player->GetPosition(), 0);
  // After the grace period the stop counts: the item is played and the player unloaded.
  player->Start();
  s.Render(3);
  player->Stop();
  s.Settle();
  EXPECT_EQ(s.StateOf(a), pisPlayed);
  EXPECT_NE(player->GetItem(), a);
}

TEST(PlaybackAssist, ClosingAPlayerAtItsEndMovesTheItemToHistory) {
  TPlaybackEnv s;
  s.KeepHistory();
  // Both options have to be off: the player then stays at psEOF with its item, and A still counts
  // as playing although it has reached its end. It takes the Close below to make it a played item.
  s.PlayerSetting(0, QStringLiteral("AutoUnloadEOF"), QStringLiteral("off"));
  s.PlayerSetting(0, QStringLiteral("AutoStopOnEOF"), QStringLiteral("off"));
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 1);
  s.pc->Add(a);
  s.Settle();
  auto player = s.pc->GetPlayer(0);
  player->Start();
  s.Render(2);
  ASSERT_EQ(player->GetState(), psEOF);
  EXPECT_EQ(s.StateOf(a), pisPlaying);
  player->Close();
  s.Settle();
  EXPECT_EQ(s.StateOf(a), pisPlayed);
}

TEST(PlaybackAssist, SwappingMovesItemsButNeverAPlayingOne) {
  TPlaybackEnv s;
  // Players 1 and 2 must not load by themselves, so whatever they hold got there by a swap.
  s.PlayerSetting(1, QStringLiteral("AutoLoad"), QStringLiteral("off"));
  s.Setting(QStringLiteral("PlayerCount"), QStringLiteral("3"));
  s.PlayerSetting(2, QStringLiteral("AutoLoad"), QStringLiteral("off"));
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 10);
  s.pc->Add(a);
  s.Settle();
  ASSERT_EQ(ItemOf(s, 0), a);
  s.pc->SwapPlayers(0, 1);
  s.Settle();
  EXPECT_EQ(ItemOf(s, 1), a);
  EXPECT_EQ(s.pc->GetPlayer(1)->GetState(), psLoaded);
  s.pc->GetPlayer(1)->Start();
  s.Settle();
  s.pc->SwapPlayers(1, 2);
  s.Settle();
  EXPECT_EQ(ItemOf(s, 1), a);
  EXPECT_EQ(ItemOf(s, 2), nullptr);
}

TEST(PlaybackAssist, ThePlayingItemCannotBeRemovedAndAnInsertionUnloadsWhatFollows) {
  TPlaybackEnv s;
  s.KeepHistory();
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 10), b = s.Item(QStringLiteral("B"), 3), x = s.Item(QStringLiteral("X"), 3);
  s.pc->Add(a);
  s.pc->Add(b);
  s.Settle();
  s.pc->GetPlayer(0)->Start();
  s.Settle();
  EXPECT_FALSE(s.pc->Delete(0));
  EXPECT_EQ(s.pc->GetCount(), 2);
  // Setting the state from outside is ignored while the item plays, just as the deletion above is
  // refused.
  s.pc->SetItemState(a, pisPlayed);
  EXPECT_EQ(s.StateOf(a), pisPlaying);
  ASSERT_EQ(ItemOf(s, 1), b);
  // X goes between the playing A and the loaded B. If player 1 kept B, X would be passed over, so
  // B has to be released and X loaded as the earlier item.
  s.pc->Insert(1, x);
  s.Settle();
  // The player of B let it go and loaded again in list order; the playing one kept its item.
  EXPECT_EQ(ItemOf(s, 0), a);
  EXPECT_EQ(ItemOf(s, 1), x);
  // Removing a loaded item closes its player first.
  EXPECT_TRUE(s.pc->Delete(1));
  s.Settle();
  EXPECT_EQ(ItemOf(s, 1), b);
  EXPECT_EQ(s.pc->GetPlayerOfItem(b), 1);
}

TEST(PlaybackThreads, PrebufferingKeepsTheNextItemsBuiltAndReportsAFailureOnce) {
  struct TCase {
    int prebufferCount;
    int expected;
  };
  for (const TCase& c : {TCase{0, 0}, TCase{5, 5}}) {
    SCOPED_TRACE(c.prebufferCount);
    TPlaybackEnv s;
    s.Setting(QStringLiteral("PrebufferCount"), QString::number(c.prebufferCount));
    // No player may load an item here, so the source controls counted below come from prebuffering
    // alone.
    s.PlayerSetting(0, QStringLiteral("AutoLoad"), QStringLiteral("off"));
    s.PlayerSetting(1, QStringLiteral("AutoLoad"), QStringLiteral("off"));
    s.Start();
    for (int i = 0; i < 7; ++i) s.pc->Add(s.Item(QStringLiteral("I%1").arg(i), 1));
    s.Render(0.5);
    auto built = [&] {
      int count = 0;
      for (int i = 0; i < s.pc->GetCount(); ++i)
        if (s.pc->GetSourceControl(i)) ++count;
      return count;
    };
    // The thread's rounds follow its wake-ups on the clock; the last one may still run.
    EXPECT_TRUE(test::PumpUntil([&] { return built() >= c.expected; }));
    // The wait above ends as soon as the number is reached, at once for 0. This further half
    // second gives the thread the chance to build one too many of the seven items, so the equality
    // below checks the upper limit as well.
    s.Render(0.5);
    EXPECT_EQ(built(), c.expected);
    if (c.expected > 0) { EXPECT_NE(s.pc->GetSourceControl(0), nullptr); }
  }
  // This part leaves PrebufferCount at its default and puts an item that cannot be opened in
  // front. The failure must not hold up the thread, which has to go on to the item at index 1.
  TPlaybackEnv s;
  s.PlayerSetting(0, QStringLiteral("AutoLoad"), QStringLiteral("off"));
  s.PlayerSetting(1, QStringLiteral("AutoLoad"), QStringLiteral("off"));
  s.Start();
  auto missing = s.Missing(QStringLiteral("Gone"));
  auto after = s.Item(QStringLiteral("After"), 1);
  s.pc->Add(missing);
  s.pc->Add(after);
  s.Render(1);
  EXPECT_TRUE(test::PumpUntil([&] { return s.pc->GetSourceControl(1) != nullptr; }));
  // This leaves time for more rounds after the failure: if the thread tried the failed item again,
  // a second line would show up in the log.
  s.Render(1);
  const QStringList log = s.Log();
  const int failures = int(std::count_if(log.begin(), log.end(), [](const QString& line) {
    return line.startsWith(QStringLiteral("Error prebuffering item \"Gone\": "));
  }));
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(s.pc->GetMetadataOfItem(missing)->GetStatusFlags().Contains(pisfPrebufferError));
  EXPECT_NE(s.pc->GetSourceControl(1), nullptr);
}

TEST(PlaybackThreads, AClockCorrectionReEvaluatesTheIdlePlaylistWithinATenthOfASecond) {
  TPlaybackEnv s;
  s.Start();
  TRecorder recorder(s.p.env, s.pc);
  s.Render(1);
  // Assist mode without live backtiming: the update thread leaves the playlist alone.
  EXPECT_EQ(recorder.Count(QStringLiteral("PLAYLIST_CHANGE")), 0);
  // The position is taken just before the correction, so the reaction is measured in output
  // frames. 0.3 seconds are rendered against a limit of 0.2, so a change that comes a little late
  // is still recorded and fails by its distance.
  const int64_t changed = s.Rendered();
  s.Services().SetTimeCorrection(TimeValueToDateTime(30));
  s.Render(0.3);
  const auto changes = recorder.Seen({QStringLiteral("PLAYLIST_CHANGE")});
  ASSERT_FALSE(changes.empty());
  // The update thread's next pass, at most 100 ms on; the offline render learns that the woken
  // thread is done only from the count of threads waiting on the clock, and may run one step of
  // its own past it first.
  EXPECT_LE(changes.front().sample - changed, Frames(0.2));
}

// --- commands ----------------------------------------------------------------------------------

struct TCommandEnv {
  // Commands count playlists from one and the program from zero: s.pc is playlist 1, and the
  // control created here with index 1 is playlist 2. Its history setting goes to the section
  // Playlist1 and is written before Start.
  TCommandEnv() {
    s.KeepHistory();
    s.Setting(QStringLiteral("MaxHistoryCount"), QStringLiteral("50"), QStringLiteral("Playlist1"));
    s.Start();
    second = TPlaybackControl::Create(s.p.env.instance, 1);
    s.Settle();
  }
  // The second control is finalized and settled while s is still alive, and its reference is
  // dropped before the members are destroyed.
  ~TCommandEnv() {
    second->Finalize();
    s.Settle();
    second.reset();
  }
  void Send(const QString& command) {
    s.Services().GetRemoteController()->ExecuteCommand(command);
    s.Settle();
  }
  TPlaybackEnv s;
  Ref<TPlaybackControl> second;
};

TEST(PlaybackCommands, AutomationAndOptionsAddressOnePlaylist) {
  TCommandEnv e;
  // ON/OFF toggles, so the same text switches automation on here and off further down, even while
  // it plays. The other playlist must stay as it is.
  e.Send(QStringLiteral("AUTOMATION 1 ON/OFF"));
  EXPECT_TRUE(e.s.pc->GetAutomation());
  EXPECT_FALSE(e.second->GetAutomation());
  e.Send(QStringLiteral("AUTOMATION 1 PLAY"));
  EXPECT_TRUE(e.s.pc->GetAutomationPlaying());
  e.Send(QStringLiteral("AUTOMATION 1 ON/OFF"));
  EXPECT_FALSE(e.s.pc->GetAutomation());
  e.Send(QStringLiteral("AUTOMATION 2 ON"));
  EXPECT_TRUE(e.second->GetAutomation());
  EXPECT_FALSE(e.s.pc->GetAutomation());

  // The option name is matched without regard to case.
  e.Send(QStringLiteral("PLAYLIST 1 OPTION repeatmode ON"));
  EXPECT_TRUE(e.s.pc->GetOptions().Contains(plcoRepeatMode));
  EXPECT_FALSE(e.second->GetOptions().Contains(plcoRepeatMode));
  e.Send(QStringLiteral("PLAYLIST 1 OPTION RepeatMode ON/OFF"));
  EXPECT_FALSE(e.s.pc->GetOptions().Contains(plcoRepeatMode));
  // This option is not open to the command: OFF is sent and the option stays set.
  e.Send(QStringLiteral("PLAYLIST 1 OPTION AllowAutomation OFF"));
  EXPECT_TRUE(e.s.pc->GetOptions().Contains(plcoAllowAutomation));
}

TEST(PlaybackCommands, AFileNamedLikeACommandIsOnlyAFileName) {
  TCommandEnv e;
  e.Send(QStringLiteral("AUTOMATION 1 ON"));
  e.Send(QStringLiteral("AUTOMATION 1 PLAY"));
  ASSERT_TRUE(e.s.pc->GetAutomationPlaying());
  // The file name contains a whole valid command. If commands were searched for anywhere in the
  // text, this load would stop the running automation. The load itself fails, and the logged line
  // shows that the full name arrived as a file name.
  const QString file = QStringLiteral("/media/AUTOMATION 1 STOP.vrp");
  e.Send(QStringLiteral("PLAYLIST 1 LOAD ") + file);
  EXPECT_TRUE(e.s.pc->GetAutomation());
  EXPECT_TRUE(e.s.pc->GetAutomationPlaying());
  const QStringList log = e.s.Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& line) {
    return line.startsWith(QStringLiteral("Error loading ") + file + QStringLiteral(": "));
  })) << log.join(QStringLiteral("\n")).toStdString();
  // "NEXT" is the whole word: a longer one is no assist command.
  e.Send(QStringLiteral("AUTOMATION 1 OFF"));
  e.s.pc->Add(e.s.Item(QStringLiteral("A"), 3));
  e.s.Settle();
  e.Send(QStringLiteral("PLAYLIST 1 NEXTFILE"));
  EXPECT_EQ(e.s.pc->GetPlayer(0)->GetState(), psLoaded);
  e.Send(QStringLiteral("PLAYLIST 1 NEXT"));
  EXPECT_EQ(e.s.pc->GetPlayer(0)->GetState(), psPlaying);
}

TEST(PlaybackCommands, SwapAllPlayersInsertAndCheck) {
  TCommandEnv e;
  auto a = e.s.Item(QStringLiteral("A"), 10);
  e.second->Add(a);
  e.s.Settle();
  ASSERT_EQ(e.second->GetPlayer(0)->GetItem(), a);
  // Commands count players from one as well, so 1 and 2 are the indexes 0 and 1. Player 0 ends
  // empty because the other one holds A, the only item.
  e.Send(QStringLiteral("PLAYLIST 2 SWAP 1 2"));
  EXPECT_EQ(e.second->GetPlayer(0)->GetItem(), nullptr);
  EXPECT_EQ(e.second->GetPlayer(1)->GetItem(), a);

  auto b = e.s.Item(QStringLiteral("B"), 10);
  e.s.pc->Add(b);
  e.s.Settle();
  e.Send(QStringLiteral("ALL PLAYERS START"));
  EXPECT_EQ(e.s.pc->GetPlayer(0)->GetState(), psPlaying);
  EXPECT_EQ(e.second->GetPlayer(1)->GetState(), psPlaying);
  e.Send(QStringLiteral("ALL PLAYERS STOP"));
  // Just the end of playing is checked, since a stop can leave a player either rewound or
  // unloaded.
  EXPECT_NE(e.s.pc->GetPlayer(0)->GetState(), psPlaying);
  EXPECT_NE(e.second->GetPlayer(1)->GetState(), psPlaying);

  const int count = e.s.pc->GetCount();
  const QString unreadable = QString::fromStdString(e.s.p.env.TempFile("nothing.vrp"));
  e.Send(QStringLiteral("PLAYLIST 1 INSERT ") + unreadable);
  EXPECT_EQ(e.s.pc->GetCount(), count);
  QStringList log = e.s.Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& line) {
    return line.startsWith(QStringLiteral("Error inserting ") + unreadable + QStringLiteral(": "));
  }));

  // One check runs before and one after a missing file joins the list; both results are then read
  // from the same log, where a check without errors has its own wording.
  e.Send(QStringLiteral("PLAYLIST 1 CHECK"));
  e.s.pc->Add(e.s.Missing(QStringLiteral("Gone")));
  e.s.Settle();
  e.Send(QStringLiteral("PLAYLIST 1 CHECK"));
  log = e.s.Log();
  EXPECT_TRUE(log.contains(QStringLiteral("Error check completed, no errors found")));
  EXPECT_TRUE(log.contains(QStringLiteral("Error check completed, 1 errors found")));
}

TEST(PlaybackAssist, ADroppedItemIsCopiedAfterWhatPlaysAndTheHolderRefusesItAgain) {
  TPlaybackEnv s;
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 10), b = s.Item(QStringLiteral("B"), 10), x = s.Item(QStringLiteral("X"), 10);
  s.pc->Add(a);
  s.pc->Add(b);
  s.Settle();
  auto first = s.pc->GetPlayer(0), second = s.pc->GetPlayer(1);
  first->Start();
  s.Settle();
  ASSERT_EQ(second->GetItem(), b);
  // X is opened on a player that holds B. The list gets a copy, not X itself, right after the
  // playing A: the order becomes A, copy, B, and player 1 gives up B for the copy.
  second->Open(x, nullptr, nullptr);
  s.Settle();
  ASSERT_EQ(s.pc->GetCount(), 3);
  const Ref<IPlaylistItem> copy = s.pc->GetItem(1);
  EXPECT_NE(copy, x);
  EXPECT_EQ(s.pc->GetItem(2), b);
  EXPECT_EQ(second->GetItem(), copy);
  EXPECT_EQ(second->GetState(), psLoaded);
  EXPECT_THROW(second->Open(copy, nullptr, nullptr), EMessage);
  EXPECT_EQ(second->GetItem(), copy);
}

TEST(PlaybackAssist, ALinkedItemHandsItsPlayerToTheNextAtItsEnd) {
  TPlaybackEnv s;
  s.KeepHistory();
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 2), b = s.Item(QStringLiteral("B"), 2), c = s.Item(QStringLiteral("C"), 2);
  // The link is set before the items are added and makes B follow in A's player, so player 1 skips
  // B and loads C.
  a->SetOptions({pioLinked});
  s.pc->Add(a);
  s.pc->Add(b);
  s.pc->Add(c);
  s.Settle();
  // B is played by A's player, never loaded on its own.
  EXPECT_TRUE(s.pc->GetMetadataOfItem(b)->GetStatusFlags().Contains(pisfLinkSlave));
  EXPECT_EQ(s.pc->GetPlayer(0)->GetItem(), a);
  EXPECT_EQ(s.pc->GetPlayer(1)->GetItem(), c);
  s.pc->GetPlayer(0)->Start();
  // Nothing was rendered before the start, so A fills the output from 0 to 2 seconds. At 3 seconds
  // B is halfway through its own 2 seconds and still playing in player 0.
  s.Render(3);
  // On the sample right after A's last.
  EXPECT_EQ(s.StartOf(b), Frames(2));
  EXPECT_EQ(s.StateOf(a), pisPlayed);
  EXPECT_EQ(s.StateOf(b), pisPlaying);
  EXPECT_EQ(s.pc->GetPlayer(0)->GetItem(), b);
}

}  // namespace
}  // namespace velora
