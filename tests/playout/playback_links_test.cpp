// Linked items with padded slaves and embedded playlists unpacked into the list, in assist mode
// and in automation, on the no-audio output rendered offline.
#include <gtest/gtest.h>

#include "model/container_items.h"
#include "model/simple_items.h"
#include "model/standard_action_kinds.h"
#include "playback_test_support.h"

namespace velora {
namespace {

using test::Frames;
using test::TPlaybackEnv;


// The first output frame at or after `from` at which the channel plays file frame 0; -1 for none.
int64_t FirstStartOn(const TPlaybackEnv& s, int channel, int64_t from = 0) {
  for (int64_t f = from; f < s.Rendered(); ++f)
    if (s.FileFrame(f, channel) == 0) return f;
  return -1;
}

// --- links with padded slaves ------------------------------------------------------------------

enum TLinkShape {
  lsPaddedFirst,     // assist: the padded linked item L, then F
  lsLinkedMaster,    // assist: the linked master A, the padded linked L, then B
  lsAutomationOne,   // automation, single player: A, the padded L, then B
  lsAutomationTwo,   // automation, two players: A, the padded L, then B
};

struct TPaddedCase {
  const char* name;
  TLinkShape shape;
};

// A padded item never gets a player of its own: it sounds detached, its padding after the start
// of the item that follows it, and counts as played.
TEST(PlaybackLinks, APaddedItemSoundsItsPaddingAfterTheFollowersStart) {
  const TPaddedCase cases[] = {
      {"assist, padded linked item first", lsPaddedFirst},
      {"assist, passed over by a linked master", lsLinkedMaster},
      {"automation, single player", lsAutomationOne},
      {"automation, two players", lsAutomationTwo},
  };
  constexpr double kPadding = 1.5;
  for (const TPaddedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool automation = c.shape == lsAutomationOne || c.shape == lsAutomationTwo;
    TPlaybackEnv s;
    s.KeepHistory();
    s.Setting(QStringLiteral("AutomationSinglePlayer"), c.shape == lsAutomationTwo ? QStringLiteral("off") : QStringLiteral("on"));
    s.Start();
    // The padded item sounds on channel 1, the others on channel 0.
    Ref<TFilePlaylistItem> a;
    if (c.shape != lsPaddedFirst) a = s.Item(QStringLiteral("A"), 2, 0, 0);
    auto padded = s.Item(QStringLiteral("L"), 1, 0, 1);
    padded->SetPadding(kPadding);
    if (!automation) padded->SetOptions({pioLinked});
    if (c.shape == lsLinkedMaster) a->SetOptions({pioLinked});
    auto follower = s.Item(QStringLiteral("F"), 4, 0, 0);
    s.pc->BeginUpdate();
    if (automation) s.pc->SetAutomation(true);
    if (a) s.pc->Add(a);
    s.pc->Add(padded);
    s.pc->Add(follower);
    s.pc->EndUpdate();
    s.Settle();

    int64_t followerStart = 0;
    if (automation) {
      s.pc->AutomationPlay();
      s.Settle();
      followerStart = Frames(2);
    } else {
      const TPlaylistItemStatusFlags flags = s.pc->GetMetadataOfItem(padded)->GetStatusFlags();
      EXPECT_TRUE(flags.Contains(pisfLinkSlave));
      EXPECT_TRUE(flags.Contains(pisfLinkSlavePadded));
      EXPECT_EQ(s.pc->GetPlayerOfItem(padded), -1);
      // The follower of a padded item is an item of its own; the follower of a linked master is
      // played by the master's player.
      const bool followerIsSlave = c.shape == lsLinkedMaster;
      EXPECT_EQ(s.pc->GetMetadataOfItem(follower)->GetStatusFlags().Contains(pisfLinkSlave), followerIsSlave);
      EXPECT_EQ(s.pc->GetPlayerOfItem(follower) >= 0, !followerIsSlave);
      const Ref<IPlaylistItem> first = a ? Ref<IPlaylistItem>(a) : Ref<IPlaylistItem>(follower);
      const int player = s.pc->GetPlayerOfItem(first);
      ASSERT_GE(player, 0);
      s.pc->GetPlayer(player)->Start();
      s.Settle();
      if (a) followerStart = Frames(2);
    }
    s.Render(7);
    const int64_t from = a ? Frames(1) : 0;
    EXPECT_EQ(FirstStartOn(s, 0, from), followerStart);
    EXPECT_EQ(FirstStartOn(s, 1), followerStart + Frames(kPadding));
    // Once only, and whole.
    EXPECT_EQ(FirstStartOn(s, 1, followerStart + Frames(kPadding) + 1), -1);
    EXPECT_EQ(s.LastOf(padded), followerStart + Frames(kPadding) + Frames(1) - 1);
    EXPECT_EQ(s.StateOf(padded), pisPlayed);
    EXPECT_NE(s.StateOf(follower), pisNormal);
  }
}

// A linked item whose follower cannot play: at its end the follower's start and stop actions run
// and it counts as played; the player then does what it does at any end.
struct TUnplayableFollowerCase {
  const char* name;
  bool autoUnloadEOF;
  bool autoStopOnEOF;
};

TEST(PlaybackLinks, AFollowerThatCannotPlayRunsItsActionsAndThePlayerEndsAsUsual) {
  const TUnplayableFollowerCase cases[] = {
      {"closing at the end", true, false},
      {"rewinding at the end", false, true},
  };
  for (const TUnplayableFollowerCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaybackEnv s;
    s.KeepHistory();
    const auto onOff = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    s.PlayerSetting(0, QStringLiteral("AutoUnloadEOF"), onOff(c.autoUnloadEOF));
    s.PlayerSetting(0, QStringLiteral("AutoStopOnEOF"), onOff(c.autoStopOnEOF));
    s.Start();
    auto a = s.Item(QStringLiteral("A"), 1, 0, 0);
    a->SetOptions({pioLinked});
    Ref<IDummyPlaylistItem> follower = FactoryOf(s.p.env.instance).CreateDummyPlaylistItem();
    for (const char* when : {"start", "stop"}) {
      auto command = CreateObject<TExecuteCommandAction>(s.p.env.instance);
      command->SetCommand(QStringLiteral("SYSTEMLOG follower %1").arg(QString::fromLatin1(when)));
      (QByteArray(when) == "start" ? follower->GetStartActions() : follower->GetStopActions())->Add(command);
    }
    auto c2 = s.Item(QStringLiteral("C"), 2, 0, 1);
    s.pc->Add(a);
    s.pc->Add(follower);
    s.pc->Add(c2);
    s.Settle();
    ASSERT_EQ(s.pc->GetPlayer(0)->GetItem(), a);
    s.pc->GetPlayer(0)->Start();
    s.Settle();
    s.Render(2);
    EXPECT_EQ(s.StateOf(follower), pisPlayed);
    const QStringList log = s.Log();
    EXPECT_EQ(TPlaybackEnv::CountOf(log, QStringLiteral("follower start")), 1) << log.join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(TPlaybackEnv::CountOf(log, QStringLiteral("follower stop")), 1);
    EXPECT_LT(log.indexOf(QStringLiteral("follower start")), log.indexOf(QStringLiteral("follower stop")));
    // Nothing else started in A's place.
    EXPECT_EQ(s.StartOf(c2), -1);
    if (c.autoUnloadEOF) {
      EXPECT_EQ(s.StateOf(a), pisPlayed);
      EXPECT_NE(s.pc->GetPlayer(0)->GetItem(), a);
    } else {
      EXPECT_EQ(s.pc->GetPlayer(0)->GetItem(), a);
      EXPECT_EQ(s.pc->GetPlayer(0)->GetState(), psLoaded);
      EXPECT_DOUBLE_EQ(s.pc->GetPlayer(0)->GetPosition(), 0);
    }
  }
}

// --- embedded playlists ------------------------------------------------------------------------

struct TUnpackCase {
  const char* name;
  bool automation;
  bool optionAtInsert;   // the option is on when the embedded playlist is inserted
  bool optionLater;      // the option is switched on afterwards
  bool dummy;            // a dummy stays in the embedded playlist's place
};

TEST(PlaybackEmbeddedPlaylists, AreReplacedByTheirItemsWhenTheOptionIsOn) {
  const TUnpackCase cases[] = {
      {"assist", false, true, false, false},
      {"assist, keeping a dummy", false, true, false, true},
      {"assist, option off", false, false, false, false},
      {"assist, option switched on later", false, false, true, false},
      {"automation", true, true, false, false},
      {"automation, keeping a dummy", true, true, false, true},
  };
  for (const TUnpackCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaybackEnv s;
    s.KeepHistory();
    s.Setting(QStringLiteral("AutoUnpackEmbeddedPlaylists"), c.optionAtInsert ? QStringLiteral("on") : QStringLiteral("off"));
    s.Setting(QStringLiteral("UnpackEmbeddedPlaylistsDummy"), c.dummy ? QStringLiteral("on") : QStringLiteral("off"));
    s.Start();
    auto embedded = CreateObject<TEmbeddedPlaylistPlaylistItem>(s.p.env.instance);
    embedded->SetTitle(QStringLiteral("E"));
    embedded->GetPlaylist()->Add(s.Item(QStringLiteral("X"), 1, 0, 0));
    embedded->GetPlaylist()->Add(s.Item(QStringLiteral("Y"), 1, 0, 1));
    auto after = s.Item(QStringLiteral("B"), 1, 0, 0);
    if (c.automation) {
      // Running already: the embedded playlist must be unpacked before automation looks for the
      // next item, or it would be passed over as an item that cannot play.
      s.pc->SetAutomation(true);
      s.pc->AutomationPlay();
      s.Settle();
    }
    s.pc->BeginUpdate();
    s.pc->Add(embedded);
    s.pc->Add(after);
    s.pc->EndUpdate();
    s.Settle();
    if (c.optionLater) {
      s.pc->SetOptions(s.pc->GetOptions() + TPlaybackControlOptions{plcoAutoUnpackEmbeddedPlaylists});
      s.Settle();
    }
    const bool unpacked = c.optionAtInsert || c.optionLater;
    QStringList titles;
    for (int i = 0; i < s.pc->GetCount(); ++i) titles << s.pc->GetItem(i)->GetTitle();
    if (!unpacked) {
      EXPECT_EQ(titles, (QStringList{"E", "B"}));
      EXPECT_EQ(s.pc->IndexOf(embedded), 0);
      continue;
    }
    EXPECT_EQ(s.pc->IndexOf(embedded), -1);
    const int first = c.dummy ? 1 : 0;
    if (c.dummy) {
      EXPECT_NE(std::dynamic_pointer_cast<IDummyPlaylistItem>(s.pc->GetItem(0)), nullptr);
      EXPECT_EQ(titles.value(0), QStringLiteral("E"));
    }
    EXPECT_EQ(titles.mid(first), (QStringList{"X", "Y", "B"}));
    // The list holds copies: the embedded playlist keeps its own items.
    EXPECT_EQ(embedded->GetPlaylist()->GetCount(), 2);
    EXPECT_NE(s.pc->GetItem(first), embedded->GetPlaylist()->GetItem(0));
    if (!c.automation) {
      // The unpacked items load like any others.
      EXPECT_EQ(s.pc->GetPlayer(0)->GetItem(), s.pc->GetItem(first));
      EXPECT_EQ(s.pc->GetPlayer(1)->GetItem(), s.pc->GetItem(first + 1));
      continue;
    }
    // In automation they play in their order, the first at once.
    s.Render(4);
    EXPECT_EQ(FirstStartOn(s, 0), 0);
    EXPECT_EQ(FirstStartOn(s, 1), Frames(1));
    EXPECT_EQ(FirstStartOn(s, 0, 1), Frames(2));
  }
}

}  // namespace
}  // namespace velora
