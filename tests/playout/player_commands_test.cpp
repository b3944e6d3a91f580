// Player commands: composite commands resolved over every state, the text commands through the
// remote controller (VOLUME forms, OPTION, command words) and players without a command handler.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "framework/conversions.h"
#include "model/item_helpers.h"
#include "playout/player_commands.h"
#include "playout_test_support.h"

namespace velora {
namespace {

using test::TPlayoutEnv;

TEST(PlayerCommands, CompositeCommandsResolveByStateAndPreListenByItsFlag) {
  const TPlayerState states[] = {psEmpty, psLoading, psLoaded, psPlaying, psFading,
                                 psEOF,   psError,   psPaused, psStopped};
  // Per composite command: the states that give the first command, every other state the second.
  struct TRule {
    TPlayerCommand command;
    std::vector<TPlayerState> first;
    TPlayerCommand ifFirst, otherwise;
  };
  const TRule rules[] = {
      {pcStartPause, {psPlaying, psEOF}, pcPause, pcStart},
      {pcPauseStop, {psPlaying}, pcPause, pcStop},
      {pcStartStop, {psPlaying, psEOF, psError, psPaused}, pcStop, pcStart},
      {pcStartFadeOut, {psPlaying, psEOF, psError, psPaused}, pcFadeOut, pcStart},
  };
  for (const TRule& rule : rules)
    for (TPlayerState state : states) {
      const bool first = std::find(rule.first.begin(), rule.first.end(), state) != rule.first.end();
      for (bool pfl : {false, true})
        EXPECT_EQ(ResolvePlayerCommand(rule.command, state, pfl), first ? rule.ifFirst : rule.otherwise)
            << TEnum<TPlayerCommand>::ToKey(rule.command).toStdString() << " in "
            << TEnum<TPlayerState>::ToKey(state).toStdString();
    }
  const std::map<TPlayerState, TPlayerCommand> startPauseStop = {
      {psEmpty, pcStart},  {psLoading, pcStop}, {psLoaded, pcStart}, {psPlaying, pcPause}, {psFading, pcStop},
      {psEOF, pcStop},     {psError, pcStop},   {psPaused, pcStart}, {psStopped, pcStop}};
  for (const auto& [state, command] : startPauseStop)
    EXPECT_EQ(ResolvePlayerCommand(pcStartPauseStop, state, false), command)
        << TEnum<TPlayerState>::ToKey(state).toStdString();
  for (TPlayerState state : states) {
    EXPECT_EQ(ResolvePlayerCommand(pcPFLOnOff, state, false), pcPFLOn);
    EXPECT_EQ(ResolvePlayerCommand(pcPFLOnOff, state, true), pcPFLOff);
    for (TPlayerCommand plain : {pcNone, pcStart, pcPause, pcStop, pcFadeOut, pcPFLOn, pcPFLOff, pcReset, pcClose})
      EXPECT_EQ(ResolvePlayerCommand(plain, state, true), plain);
  }
}

// A player whose owner records the commands it is handed.
struct TCommandedPlayer {
  explicit TCommandedPlayer(TPlayoutEnv& s) : player(s.Player()) {
    player->SetOnPlayerCommand([this](IPlayerControl*, TPlayerCommand command) { commands.push_back(command); });
  }
  Ref<TOrdinaryPlayerControl> player;
  std::vector<TPlayerCommand> commands;
};

void Execute(TPlayoutEnv& s, const QString& text) {
  s.Services().GetRemoteController()->ExecuteCommand(text);
  s.Settle();
}

struct TCommandVolumeCase {
  float before;
  const char* text;
  float after;
};

TEST(PlayerCommands, TheVolumeForms) {
  const TCommandVolumeCase cases[] = {
      {0, "VOLUME 50%", -6.0206f},
      {-20, "VOLUME 100%", 0},
      {0, "VOLUME +50%", 3.5218f},
      {0, "VOLUME -3.5", -3.5f},
      {-1, "VOLUME 2", 2},
      {0, "VOLUME 64/127/dB/-40/0", -19.8425f},
      {0, "VOLUME 1/2/dB", -30},
      {0, "VOLUME 1/4/%", -12.0412f},
      {0, "VOLUME 1/2/%/0/50", -12.0412f},
      {0, "VOLUME 1/2", ScaleToDB(0.5f, 0)},
      {-5, "VOLUME 0/0", -5},
      {-5, "VOLUME 3/0/dB", -5},
      {-5, "VOLUME 3,5", -5},
      // The decrease applies as it reads, from any level.
      {6, "VOLUME -10%", 5.5528f},
      {0, "VOLUME -10%", -0.9151f},
      {-10, "VOLUME -10%", LinearToDB(DBToLinear(-10) - 0.1f)},
      // Down to nothing or below it is silence.
      {0, "VOLUME -100%", -999},
      {0, "VOLUME -150%", -999},
  };
  TPlayoutEnv s;
  TCommandedPlayer p(s);
  for (const TCommandVolumeCase& c : cases) {
    SCOPED_TRACE(c.text);
    p.player->SetVolume(c.before);
    Execute(s, QStringLiteral("PLAYER 1-1 ") + QString::fromLatin1(c.text));
    EXPECT_NEAR(p.player->GetVolume(), c.after, 0.001);
  }
  // Addressed to another player, nothing changes.
  p.player->SetVolume(0);
  Execute(s, QStringLiteral("PLAYER 1-2 VOLUME 50%"));
  EXPECT_FLOAT_EQ(p.player->GetVolume(), 0);
  EXPECT_TRUE(p.commands.empty());
}

// Numbers at and beyond the ends of 64 bits: a volume between silence (-999 dB) and +60 dB, or,
// where a number does not convert, an error that leaves the volume alone; never a span or a
// gain that overflows. Players and carts read the forms alike.
TEST(PlayerCommands, VolumeNumbersOfAnySize) {
  const QString digits400 = QString(400, u'9');
  struct Case {
    QString text;
    std::optional<float> volume;  // none: the text raises, the volume stays
  } cases[] = {
      {QStringLiteral("VOLUME 1/1/dB/-9223372036854775808/9223372036854775807"), 60},
      {QStringLiteral("VOLUME 0/1/dB/-9223372036854775808/9223372036854775807"), -999},
      {QStringLiteral("VOLUME 1/2/dB/-9223372036854775808/9223372036854775807"), 0},
      {QStringLiteral("VOLUME 9223372036854775807/1/dB/-9223372036854775808/9223372036854775807"), 60},
      {QStringLiteral("VOLUME 1/1/%/-9223372036854775808/9223372036854775807"), 60},
      {QStringLiteral("VOLUME 0/1/%/-9223372036854775808/9223372036854775807"), -999},
      {QStringLiteral("VOLUME 1/1/dB/0/9223372036854775807"), 60},
      // Bounds beyond 64 bits do not convert and take their defaults (-60 .. 0 dB).
      {QStringLiteral("VOLUME 1/2/dB/-99999999999999999999/99999999999999999999"), -30},
      {QStringLiteral("VOLUME 9223372036854775807%"), 60},
      {QStringLiteral("VOLUME +9223372036854775807%"), 60},
      {QStringLiteral("VOLUME 9223372036854775808%"), std::nullopt},
      {QStringLiteral("VOLUME 99999999999999999999/1/dB"), std::nullopt},
      // Beyond what a double holds: an error, like any number that does not convert.
      {QStringLiteral("VOLUME ") + digits400, std::nullopt},
      {QStringLiteral("VOLUME -") + digits400, std::nullopt},
      {QStringLiteral("VOLUME 61"), 60},
      {QStringLiteral("VOLUME -1000.5"), -999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.left(80).toStdString());
    bool matched = false;
    for (const QString& prefix : {QStringLiteral("PLAYER 1-1"), QString()}) {
      const QString text = prefix.isEmpty() ? c.text : prefix + QLatin1Char(' ') + c.text;
      if (c.volume) {
        const std::optional<float> volume = ParseVolumeCommand(prefix, text, -6, matched);
        EXPECT_TRUE(matched);
        ASSERT_TRUE(volume.has_value());
        EXPECT_NEAR(*volume, *c.volume, 0.001);
      } else {
        EXPECT_THROW(ParseVolumeCommand(prefix, text, -6, matched), EConvertError);
      }
    }
  }
  // Through the remote controller to a player: the error leaves the volume as it was.
  TPlayoutEnv s;
  TCommandedPlayer p(s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.left(80).toStdString());
    p.player->SetVolume(-6);
    Execute(s, QStringLiteral("PLAYER 1-1 ") + c.text);
    EXPECT_NEAR(p.player->GetVolume(), c.volume.value_or(-6), 0.001);
  }
}

TEST(PlayerCommands, TheVolumeReachesTheSourceControls) {
  TPlayoutEnv s;
  TCommandedPlayer p(s);
  p.player->DoOpen(s.Ramp("vol.wav", 2), nullptr, false, nullptr);
  Execute(s, QStringLiteral("PLAYER 1-1 VOLUME -6"));
  EXPECT_FLOAT_EQ(p.player->GetOnAirSourceControl()->GetVolume(), -6);
  EXPECT_FLOAT_EQ(p.player->GetSource()->GetVolume(), -6);
}

TEST(PlayerCommands, OptionSwitchesRuntimeOptionsByKeyIgnoringCase) {
  TPlayoutEnv s;
  TCommandedPlayer p(s);
  ASSERT_TRUE(p.player->GetOptions().Contains(poAutoLoad));
  Execute(s, QStringLiteral("PLAYER 1-1 OPTION autoload OFF"));
  EXPECT_FALSE(p.player->GetOptions().Contains(poAutoLoad));
  Execute(s, QStringLiteral("PLAYER 1-1 OPTION LOOPAUDIO ON/OFF"));
  EXPECT_TRUE(p.player->GetOptions().Contains(poLoopAudio));
  Execute(s, QStringLiteral("PLAYER 1-1 OPTION LoopAudio ON/OFF"));
  EXPECT_FALSE(p.player->GetOptions().Contains(poLoopAudio));
  const TPlayerControlOptions before = p.player->GetOptions();
  Execute(s, QStringLiteral("PLAYER 1-1 OPTION NoSuchOption ON"));
  Execute(s, QStringLiteral("PLAYER 1-1 OPTION autoload on"));  // the switch word is case-sensitive
  EXPECT_EQ(p.player->GetOptions(), before);
  // Every option is a runtime option of an ordinary player.
  for (const QString& key : TEnum<TPlayerControlOption>::Keys()) {
    Execute(s, QStringLiteral("PLAYER 1-1 OPTION %1 ON/OFF").arg(key));
    Execute(s, QStringLiteral("PLAYER 1-1 OPTION %1 ON/OFF").arg(key));
  }
  EXPECT_EQ(p.player->GetOptions(), before);
}

TEST(PlayerCommands, CommandWordsGoToTheHandlerResolvedByState) {
  TPlayoutEnv s;
  TCommandedPlayer p(s);
  Execute(s, QStringLiteral("PLAYER 1-1 START/STOP"));
  Execute(s, QStringLiteral("PLAYER 1-1 PFL ON/OFF"));
  Execute(s, QStringLiteral("PLAYER 1-1 CLOSE"));
  Execute(s, QStringLiteral("PLAYER 1-1 START;PLAYER 1-1 FADEOUT"));
  Execute(s, QStringLiteral("PLAYER 1-1 start"));
  EXPECT_EQ(p.commands, (std::vector<TPlayerCommand>{pcStart, pcPFLOn, pcClose, pcStart, pcFadeOut}));
  p.commands.clear();
  p.player->DoOpen(s.Ramp("cmd.wav", 2), nullptr, false, nullptr);
  p.player->DoStart();
  Execute(s, QStringLiteral("PLAYER 1-1 START/STOP"));
  Execute(s, QStringLiteral("PLAYER 1-1 START/PAUSE/STOP"));
  EXPECT_EQ(p.commands, (std::vector<TPlayerCommand>{pcStop, pcPause}));
}

TEST(PlayerCommands, WithoutACommandHandlerNothingHappens) {
  TPlayoutEnv s;
  auto player = s.Player();
  player->DoOpen(s.Ramp("none.wav", 2), nullptr, false, nullptr);
  for (const char* word : {"START", "START/STOP", "PFL ON", "CLOSE"}) Execute(s, QStringLiteral("PLAYER 1-1 ") + word);
  player->Start();
  player->Close();
  player->SetPFL(true);
  EXPECT_EQ(player->GetState(), psLoaded);
  EXPECT_FALSE(player->GetPFL());
}

}  // namespace
}  // namespace velora
