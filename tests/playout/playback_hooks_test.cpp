// How a playback control keeps list and players consistent (marking items, skipping, the items on
// their way to the recycle bin, the next index) and how it answers its players' CLOSE and PFL
// commands, on the no-audio output rendered offline.
#include <gtest/gtest.h>

#include "application/logger.h"
#include "framework/message.h"
#include "model/recycle_bin.h"
#include "model/simple_items.h"
#include "playback_test_support.h"

namespace velora {
namespace {

using test::TPlaybackEnv;

Ref<IPlaylistItem> HookItemOf(TPlaybackEnv& s, int player) { return s.pc->GetPlayer(player)->GetItem(); }

void NoAutoLoad(TPlaybackEnv& s) {
  for (int p = 0; p < 2; ++p) s.PlayerSetting(p, QStringLiteral("AutoLoad"), QStringLiteral("off"));
}

// --- list hooks --------------------------------------------------------------------------------

// Marking a finished item normal again opens nothing itself, but lets go of the automatically
// loaded players at or after it, so the rules load again in list order.
TEST(PlaybackListHooks, AnItemMarkedNormalAgainReloadsThePlayersInListOrder) {
  TPlaybackEnv s;
  s.KeepHistory();
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 3), b = s.Item(QStringLiteral("B"), 3), c = s.Item(QStringLiteral("C"), 3);
  s.pc->Add(a);
  s.pc->Add(b);
  s.pc->Add(c);
  s.Settle();
  ASSERT_EQ(HookItemOf(s, 0), a);
  s.pc->SetItemState(a, pisPlayed);
  s.Settle();
  ASSERT_EQ(HookItemOf(s, 0), c);
  ASSERT_EQ(HookItemOf(s, 1), b);
  s.pc->SetItemState(a, pisNormal);
  s.Settle();
  EXPECT_EQ(s.StateOf(a), pisNormal);
  EXPECT_EQ(HookItemOf(s, 0), a);
  EXPECT_EQ(HookItemOf(s, 1), b);
  EXPECT_EQ(s.pc->GetPlayerOfItem(c), -1);
}

// Without automatic loading nothing is unloaded: the players keep what the operator gave them.
TEST(PlaybackListHooks, MarkingNormalLeavesManuallyLoadedPlayersAlone) {
  TPlaybackEnv s;
  s.KeepHistory();
  NoAutoLoad(s);
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 3), b = s.Item(QStringLiteral("B"), 3);
  s.pc->Add(a);
  s.pc->Add(b);
  s.pc->SetItemState(a, pisPlayed);
  s.pc->GetPlayer(0)->Open(b, nullptr, nullptr);
  s.Settle();
  ASSERT_EQ(HookItemOf(s, 0), b);
  s.pc->SetItemState(a, pisNormal);
  s.Settle();
  EXPECT_EQ(HookItemOf(s, 0), b);
  EXPECT_EQ(s.pc->GetPlayer(0)->GetState(), psLoaded);
}

struct TSkipCase {
  const char* name;
  int target;                               // index of the item skipped to
  std::vector<TPlaylistItemState> expected; // states of A, B, C afterwards
};

// SkipTo marks everything above the target skipped, played items too, and closes the player of a
// loaded one; skipping to the first item changes nothing.
TEST(PlaybackListHooks, SkipToMarksTheItemsAboveSkipped) {
  const TSkipCase cases[] = {
      {"to the first item", 0, {pisPlayed, pisNormal, pisNormal}},
      {"to the third item", 2, {pisSkipped, pisSkipped, pisNormal}},
  };
  for (const TSkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaybackEnv s;
    s.KeepHistory();
    s.Start();
    auto a = s.Item(QStringLiteral("A"), 3), b = s.Item(QStringLiteral("B"), 3), x = s.Item(QStringLiteral("C"), 3);
    s.pc->Add(a);
    s.pc->Add(b);
    s.pc->Add(x);
    // Once loaded: a player still loading its item vetoes marking it.
    s.Settle();
    s.pc->SetItemState(a, pisPlayed);
    s.Settle();
    ASSERT_GE(s.pc->GetPlayerOfItem(b), 0);
    ASSERT_GE(s.pc->GetPlayerOfItem(x), 0);
    s.pc->SkipTo(s.pc->GetItem(c.target));
    s.Settle();
    const Ref<IPlaylistItem> items[] = {a, b, x};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.StateOf(items[i]), c.expected[size_t(i)]) << i;
    // A skipped item lost its player.
    EXPECT_EQ(s.pc->GetPlayerOfItem(b) >= 0, c.target == 0);
    EXPECT_GE(s.pc->GetPlayerOfItem(x), 0);
  }
}

// An item removed and inserted again in one update bracket never reaches the recycle bin.
TEST(PlaybackListHooks, AnItemInsertedAgainIsTakenBackFromTheWayToTheRecycleBin) {
  for (const bool reinsert : {false, true}) {
    SCOPED_TRACE(reinsert ? "inserted again" : "only removed");
    TPlaybackEnv s;
    NoAutoLoad(s);
    s.Start();
    auto a = s.Item(QStringLiteral("A"), 3), b = s.Item(QStringLiteral("B"), 3);
    s.pc->Add(a);
    s.pc->Add(b);
    s.Settle();
    s.pc->BeginUpdate();
    ASSERT_TRUE(s.pc->Delete(1));
    if (reinsert) s.pc->Insert(0, b);
    s.pc->EndUpdate();
    s.Settle();
    Ref<IRecycleBinPlaylist> bin = s.Services().GetRecycleBin();
    EXPECT_EQ(bin->GetCount(), reinsert ? 0 : 1);
    EXPECT_EQ(s.pc->IndexOf(b), reinsert ? 0 : -1);
  }
}

// Where an item for immediate use goes: after the finished items, then after what the players
// hold; without players only the finished items count.
TEST(PlaybackListHooks, TheNextIndexFollowsTheHistoryAndThePlayers) {
  struct TCase {
    const char* name;
    int players;
    int played;
    int expected;
  };
  for (const TCase& c : {TCase{"no players", 0, 2, 2}, TCase{"two loaded players", 2, 0, 2}}) {
    SCOPED_TRACE(c.name);
    TPlaybackEnv s;
    s.KeepHistory();
    s.Setting(QStringLiteral("PlayerCount"), QString::number(c.players));
    s.Start();
    for (int i = 0; i < 4; ++i) s.pc->Add(s.Item(QStringLiteral("I%1").arg(i), 3));
    for (int i = 0; i < c.played; ++i) s.pc->SetItemState(s.pc->GetItem(i), pisPlayed);
    s.Settle();
    EXPECT_EQ(s.pc->GetHistoryCount(), c.played);
    EXPECT_EQ(s.pc->GetNextIndex(), c.expected);
  }
}

// With the option, assist mode marks the items that cannot play as played from the first
// unfinished one on, passing over those that must not go to the history, up to the first item
// that can play.
TEST(PlaybackListHooks, ItemsThatCannotPlayArePlayedUpToTheFirstPlayableOne) {
  for (const bool cleanUp : {false, true}) {
    SCOPED_TRACE(cleanUp ? "option on" : "option off");
    TPlaybackEnv s;
    s.KeepHistory();
    NoAutoLoad(s);
    s.Setting(QStringLiteral("CleanUpNonPlayables"), cleanUp ? QStringLiteral("on") : QStringLiteral("off"));
    s.Start();
    IFactory& factory = FactoryOf(s.p.env.instance);
    Ref<IPlaylistItem> d1 = factory.CreateDummyPlaylistItem(), kept = factory.CreateDummyPlaylistItem(),
                       d3 = factory.CreateDummyPlaylistItem(), d4 = factory.CreateDummyPlaylistItem();
    kept->SetOptions({pioDontMoveToHistory});
    auto a = s.Item(QStringLiteral("A"), 3);
    s.pc->BeginUpdate();
    for (const Ref<IPlaylistItem>& item : {d1, kept, d3, Ref<IPlaylistItem>(a), d4}) s.pc->Add(item);
    s.pc->EndUpdate();
    s.Settle();
    const TPlaylistItemState marked = cleanUp ? pisPlayed : pisNormal;
    EXPECT_EQ(s.StateOf(d1), marked);
    EXPECT_EQ(s.StateOf(kept), pisNormal);
    EXPECT_EQ(s.StateOf(d3), marked);
    EXPECT_EQ(s.StateOf(a), pisNormal);
    EXPECT_EQ(s.StateOf(d4), pisNormal);
  }
}

// --- player commands ---------------------------------------------------------------------------

struct TCloseCase {
  const char* name;
  TPlayerState state;       // the player's state when CLOSE comes
  bool historyOnClose;
  bool historyOnCloseLoaded;
  TPlaylistItemState expected;
  bool closed;
};

TEST(PlaybackPlayerCommands, CloseMovesTheItemToTheHistoryByThePlayersState) {
  const TCloseCase cases[] = {
      {"loaded, history on close of loaded", psLoaded, true, true, pisSkipped, true},
      {"loaded, no history on close of loaded", psLoaded, true, false, pisNormal, true},
      {"paused, history on close", psPaused, true, false, pisPlayed, true},
      {"paused, no history on close", psPaused, false, false, pisNormal, true},
      {"at its end, history on close", psEOF, true, false, pisPlayed, true},
      {"in error, history on close", psError, true, false, pisPlayed, true},
      {"playing", psPlaying, true, true, pisPlaying, false},
  };
  for (const TCloseCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaybackEnv s;
    s.KeepHistory();
    NoAutoLoad(s);
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    s.PlayerSetting(0, QStringLiteral("HistoryOnClose"), onOff(c.historyOnClose));
    s.PlayerSetting(0, QStringLiteral("HistoryOnCloseLoaded"), onOff(c.historyOnCloseLoaded));
    s.PlayerSetting(0, QStringLiteral("AutoUnloadEOF"), QStringLiteral("off"));
    s.PlayerSetting(0, QStringLiteral("AutoStopOnEOF"), QStringLiteral("off"));
    s.Start();
    Ref<IPlaylistItem> item = c.state == psError ? Ref<IPlaylistItem>(s.Missing(QStringLiteral("Gone")))
                                                 : Ref<IPlaylistItem>(s.Item(QStringLiteral("A"), 2));
    s.pc->Add(item);
    auto player = s.pc->GetPlayer(0);
    player->Open(item, nullptr, nullptr);
    s.Settle();
    if (c.state != psLoaded && c.state != psError) {
      player->Start();
      s.Render(c.state == psEOF ? 3 : 1);
      if (c.state == psPaused) player->Pause();
      s.Settle();
    }
    ASSERT_EQ(player->GetState(), c.state);
    player->Close();
    s.Settle();
    EXPECT_EQ(s.StateOf(item), c.expected);
    EXPECT_EQ(player->GetItem() == nullptr, c.closed);
  }
}

struct TPFLCase {
  const char* name;
  bool automation;
  bool independentPFL;
  bool loadOnDemand;  // the player is empty and loads on demand
  bool expected;
};

TEST(PlaybackPlayerCommands, PreListenInAutomationNeedsIndependentPreListen) {
  const TPFLCase cases[] = {
      {"assist", false, false, false, true},
      {"assist, an empty player loading on demand", false, false, true, true},
      {"automation", true, false, false, false},
      {"automation, independent pre-listen", true, true, false, true},
  };
  for (const TPFLCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaybackEnv s;
    if (c.loadOnDemand) {
      NoAutoLoad(s);
      s.PlayerSetting(0, QStringLiteral("AutoLoadOnDemand"), QStringLiteral("on"));
    }
    if (c.independentPFL) s.PlayerSetting(0, QStringLiteral("IndependentPFL"), QStringLiteral("on"));
    s.Start();
    auto a = s.Item(QStringLiteral("A"), 3);
    s.pc->Add(a);
    if (c.automation) s.pc->SetAutomation(true);
    s.Settle();
    auto player = s.pc->GetPlayer(0);
    ASSERT_EQ(player->GetItem() == nullptr, c.loadOnDemand);
    player->SetPFL(true);
    s.Settle();
    EXPECT_EQ(player->GetPFL(), c.expected);
    if (c.loadOnDemand) { EXPECT_EQ(player->GetItem(), a); }
    if (!c.expected) continue;
    player->SetPFL(false);
    s.Settle();
    EXPECT_FALSE(player->GetPFL());
  }
}

TEST(PlaybackPlayerCommands, AssistNextWithoutALoadedPlayerDoesNothing) {
  TPlaybackEnv s;
  NoAutoLoad(s);
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 10);
  s.pc->Add(a);
  s.Settle();
  s.pc->AssistNext();
  s.Settle();
  EXPECT_EQ(s.StateOf(a), pisNormal);
  EXPECT_EQ(HookItemOf(s, 0), nullptr);
  EXPECT_EQ(HookItemOf(s, 1), nullptr);
}

// Another object asks the playlist to play an item without a player: it sounds at once, stays in
// the background list while it sounds and leaves it at its end; an item that cannot play is
// refused with an error in the log.
TEST(PlaybackPlayerCommands, AnItemPlayedDetachedSoundsAtOnceAndLeavesTheBackgroundAtItsEnd) {
  for (const bool playable : {true, false}) {
    SCOPED_TRACE(playable ? "playable" : "not playable");
    TPlaybackEnv s;
    NoAutoLoad(s);
    s.Start();
    s.Render(1);
    const int64_t posted = s.Rendered();
    Ref<IPlaylistItem> item = playable ? Ref<IPlaylistItem>(s.Item(QStringLiteral("X"), 2))
                                       : Ref<IPlaylistItem>(FactoryOf(s.p.env.instance).CreateDummyPlaylistItem());
    s.p.env.instance->GetMessageDispatcher()->PostMessage(
        s.pc->GetMessageHandle(), NewMessage(0, MSG_PLAY_DETACHED, {InterfaceToVariant(item)}));
    s.Settle();
    EXPECT_EQ(s.pc->GetBackgroundSourceControls().size(), playable ? 1u : 0u);
    s.Render(3);
    EXPECT_TRUE(s.pc->GetBackgroundSourceControls().empty());
    EXPECT_EQ(s.pc->GetCount(), 0);
    const QStringList log = s.Log();
    const bool refused = std::any_of(log.begin(), log.end(),
                                     [](const QString& line) { return line.contains(QStringLiteral("Item is not playable.")); });
    EXPECT_EQ(refused, !playable) << log.join(QStringLiteral("\n")).toStdString();
    if (playable) {
      EXPECT_EQ(s.StartOf(item), posted);
      EXPECT_EQ(s.LastOf(item), posted + test::Frames(2) - 1);
    }
  }
}

}  // namespace
}  // namespace velora
