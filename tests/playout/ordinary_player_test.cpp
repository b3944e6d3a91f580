// The ordinary player: its section, command ID and defaults by index, the settings it reads, its
// two audio-device nodes, and the playlist's lock it shares.
#include <gtest/gtest.h>

#include "application/audio_device_config.h"
#include "application/ini_configuration.h"
#include "playout_test_support.h"

namespace velora {
namespace {

using test::TPlayoutEnv;

// No settings are stored here, so caption and colour come from the index alone. Index 25 still
// gives a letter, Z, while 26 gives the number as text. The colours repeat after four: 4 has the
// colour of 0, 25 that of 1 (25 mod 4) and 26 that of 2.
TEST(OrdinaryPlayer, DefaultsByIndex) {
  TPlayoutEnv s;
  struct TCase {
    int index;
    QString caption;
    TColor color;
  };
  const TCase cases[] = {{0, QStringLiteral("A"), 0xFF},     {1, QStringLiteral("B"), 0xF0CAA6},
                         {2, QStringLiteral("C"), 0xFFFF},   {3, QStringLiteral("D"), 0xFF00},
                         {4, QStringLiteral("E"), 0xFF},     {25, QStringLiteral("Z"), 0xF0CAA6},
                         {26, QStringLiteral("26"), 0xFFFF}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.index);
    auto player = s.Player(c.index, 0);
    EXPECT_EQ(player->GetCaption(), c.caption);
    EXPECT_EQ(player->GetColor(), c.color);
  }
  auto first = s.Player(0, 0);
  EXPECT_EQ(first->GetDeviceConfigID(), QStringLiteral("Player0_0"));
  EXPECT_EQ(first->GetCommandID(), QStringLiteral("PLAYER 1-1"));
  EXPECT_EQ(first->GetPlaybackControlIndex(), 0);
  EXPECT_DOUBLE_EQ(first->GetEOFWarning(), 0);
  EXPECT_DOUBLE_EQ(first->GetFadeDuration(), 0);
  EXPECT_EQ(first->GetOptions(), kDefaultPlayerControlOptions);
  EXPECT_EQ(first->GetRuntimeOptions(), TEnumSet<TPlayerControlOptions>::AllValues());
  // No stored types: automatic loading may take every item type.
  EXPECT_EQ(first->GetAutoLoadItemTypes(), TEnumSet<TPlaylistItemTypes>::AllValues());
  // The call takes the player index first and the playlist index second, but both IDs put the
  // playlist first. The section counts from zero and the command ID from one: player 2 of playlist
  // 1 has the section Player1_2 and the command ID PLAYER 2-3.
  auto other = s.Player(2, 1);
  EXPECT_EQ(other->GetDeviceConfigID(), QStringLiteral("Player1_2"));
  EXPECT_EQ(other->GetCommandID(), QStringLiteral("PLAYER 2-3"));
  EXPECT_EQ(other->GetPlaybackControlIndex(), 1);
}

TEST(OrdinaryPlayer, ReadsItsSection) {
  // Passing false leaves the start to the Start call below, so the settings are in place before
  // the player that reads them is built.
  TPlayoutEnv s(false);
  const QString section = QStringLiteral("Player1_2");
  s.env.WriteSetting(ccMain, section, QStringLiteral("EOFWarning"), QStringLiteral("15"));
  s.env.WriteSetting(ccMain, section, QStringLiteral("Name"), QStringLiteral("Jingles"));
  s.env.WriteSetting(ccMain, section, QStringLiteral("Color"), QStringLiteral("4660"));
  // An empty stored list must act like a missing one: this player still takes all item types, as
  // checked further down.
  s.env.WriteSetting(ccMain, QStringLiteral("Player0_0"), QStringLiteral("AutoLoadItemTypes"), QString());
  s.env.WriteSetting(ccMain, section, QStringLiteral("AutoLoad"), QStringLiteral("off"));
  s.env.WriteSetting(ccMain, section, QStringLiteral("LoopAudio"), QStringLiteral("on"));
  // Stored in milliseconds and handed out in seconds, so 2500 becomes 2.5; EOFWarning is not
  // converted and 15 stays 15.
  s.env.WriteSetting(ccMain, section, QStringLiteral("FadeDuration"), QStringLiteral("2500"));
  s.env.WriteSetting(ccMain, section, QStringLiteral("AutoLoadItemTypes"), QStringLiteral("Music,Jingle"));
  s.Start();
  auto player = s.Player(2, 1);
  EXPECT_DOUBLE_EQ(player->GetEOFWarning(), 15);
  EXPECT_EQ(player->GetCaption(), QStringLiteral("Jingles"));
  EXPECT_EQ(player->GetColor(), TColor(4660));
  EXPECT_FALSE(player->GetOptions().Contains(poAutoLoad));
  EXPECT_TRUE(player->GetOptions().Contains(poLoopAudio));
  // Nothing was written for logging, so this option comes from the defaults: the stored switches
  // change their own options and leave it alone.
  EXPECT_TRUE(player->GetOptions().Contains(poLogging));
  EXPECT_DOUBLE_EQ(player->GetFadeDuration(), 2.5);
  EXPECT_EQ(player->GetAutoLoadItemTypes(), (TPlaylistItemTypes{pitMusic, pitJingle}));
  EXPECT_EQ(s.Player(0, 0)->GetAutoLoadItemTypes(), TEnumSet<TPlaylistItemTypes>::AllValues());
  // Settings reach the source control it opens.
  player->DoOpen(s.Ramp("set.wav", 30), nullptr, false, nullptr);
  auto control = player->GetOnAirSourceControl();
  EXPECT_DOUBLE_EQ(control->GetEOFWarning(), 15);
  EXPECT_DOUBLE_EQ(control->GetFadeDuration(), 2.5);
  EXPECT_TRUE(control->GetOptions().Contains(scoLoop));
  EXPECT_TRUE(control->GetOptions().Contains(scoLogging));
}

TEST(OrdinaryPlayer, RegistersItsPlaybackAndPreListenNodesAndRemovesThemAtTheEnd) {
  TPlayoutEnv s;
  auto config = std::dynamic_pointer_cast<TAudioDeviceConfig>(s.Services().GetDeviceConfig());
  ASSERT_NE(config, nullptr);
  {
    // The block bounds the player's life: both nodes exist while it does, and must be gone once
    // the block has dropped its reference.
    auto player = s.Player(1, 0);
    const TDeviceTypeInfo info = config->GetTypeDeviceInfo(adtPlayback);
    const TDeviceConfigNodeInfo* playback = info.Nodes.Find(QStringLiteral("Player0_1"));
    const TDeviceConfigNodeInfo* pfl = info.Nodes.Find(QStringLiteral("Player0_1_PFL"));
    ASSERT_NE(playback, nullptr);
    ASSERT_NE(pfl, nullptr);
    EXPECT_EQ(playback->Node.DefaultID, QStringLiteral("Default"));
    EXPECT_EQ(playback->Node.ReadablePath, QStringLiteral("Playlist 1\\Player 2\\Playback"));
    EXPECT_EQ(playback->Node.Priority, 1);
    EXPECT_EQ(playback->Node.FilterGUID, QString::fromLatin1(IPlaybackDevice::IID));
    // The defaults form a chain: the pre-listen node falls back to the ID of the playback node,
    // Player0_1, and that one to Default. Readable paths count from one, IDs from zero.
    EXPECT_EQ(pfl->Node.DefaultID, QStringLiteral("Player0_1"));
    EXPECT_EQ(pfl->Node.ReadablePath, QStringLiteral("Playlist 1\\Player 2\\PFL"));
    EXPECT_EQ(pfl->Node.Priority, 1);
  }
  const TDeviceTypeInfo info = config->GetTypeDeviceInfo(adtPlayback);
  EXPECT_EQ(info.Nodes.Find(QStringLiteral("Player0_1")), nullptr);
  EXPECT_EQ(info.Nodes.Find(QStringLiteral("Player0_1_PFL")), nullptr);
}

TEST(OrdinaryPlayer, SharesThePlaylistsLock) {
  TPlayoutEnv s;
  // The player has to hand out this very mutex and not one of its own; with two locks, playlist
  // and player could change shared state side by side.
  Ref<IMutex> lock = NewMutex();
  auto player = CreateObject<TOrdinaryPlayerControl>(s.env.instance, lock, 0, 0);
  EXPECT_EQ(player->GetMutex(), lock);
}

}  // namespace
}  // namespace velora
