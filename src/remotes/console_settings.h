// What the console remotes (Brenvo, Tessik/Dovrane) keep alike: a channel and options for every
// player of the playout configuration, the LED look per cart player state, and how both are kept
// in the remote's section.
#pragma once

#include <QString>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "application/instance_services.h"
#include "framework/config_string_list.h"
#include "framework/enum_helpers.h"
#include "framework/exception.h"
#include "remotes/brenvo_types.h"

namespace velora {

// Hands a command line straight to the instance's remote controller (not through the remote's
// own message); an empty line does nothing.
void RunConsoleCommand(IInstanceServices* services, const QString& command);

// Raises a range error naming `what` unless first <= value <= last.
void CheckConsoleRange(int value, int first, int last, const char* what);

// One entry per playback control and player of the playout configuration; entries kept, new ones
// as `TPlayer` starts.
template <class TPlayer>
using TConsolePlayers = std::vector<std::vector<TPlayer>>;

template <class TPlayer>
void SizeConsolePlayers(TConsolePlayers<TPlayer>& players, IInstanceServices* services) {
  const TPlayoutConfig playout = services ? services->GetPlayoutConfig() : TPlayoutConfig{};
  players.resize(size_t(std::max(0, playout.PlaybackControlCount)));
  for (size_t p = 0; p < players.size(); ++p)
    players[p].resize(size_t(std::max(0, p < playout.PlayerCount.size() ? playout.PlayerCount[p] : 0)));
}

// The entry of a player (both from 0); a range error outside the configuration.
template <class TPlayer>
TPlayer& ConsolePlayer(TConsolePlayers<TPlayer>& players, int iPlaylist, int iPlayer) {
  CheckConsoleRange(iPlaylist, 0, int(players.size()) - 1, "Playlist");
  auto& list = players[size_t(iPlaylist)];
  CheckConsoleRange(iPlayer, 0, int(list.size()) - 1, "Player");
  return list[size_t(iPlayer)];
}

// "Player_%d_%d_USBChannel" and "Player_%d_%d_<option key>" of every player; `defaults` are the
// options a player without keys has.
template <class TPlayer>
void WriteConsolePlayers(IConfigValues& values, const TConsolePlayers<TPlayer>& players) {
  using E = typename decltype(TPlayer::Options)::Element;
  for (size_t p = 0; p < players.size(); ++p) {
    for (size_t n = 0; n < players[p].size(); ++n) {
      const QString prefix = QStringLiteral("Player_%1_%2_").arg(p).arg(n);
      values.WriteInteger(prefix + QStringLiteral("USBChannel"), players[p][n].USBChannel);
      for (int o = 0; o < TEnum<E>::Count(); ++o)
        values.WriteOnOff(prefix + TEnum<E>::ToKey(E(o)), players[p][n].Options.Contains(E(o)));
    }
  }
}

template <class TPlayer>
void ReadConsolePlayers(IConfigValues& values, TConsolePlayers<TPlayer>& players) {
  using E = typename decltype(TPlayer::Options)::Element;
  const TPlayer fresh;
  for (size_t p = 0; p < players.size(); ++p) {
    for (size_t n = 0; n < players[p].size(); ++n) {
      TPlayer& player = players[p][n];
      const QString prefix = QStringLiteral("Player_%1_%2_").arg(p).arg(n);
      player.USBChannel = values.ReadInteger(prefix + QStringLiteral("USBChannel"), 0);
      player.Options = {};
      for (int o = 0; o < TEnum<E>::Count(); ++o)
        if (values.ReadOnOff(prefix + TEnum<E>::ToKey(E(o)), fresh.Options.Contains(E(o)))) player.Options.Include(E(o));
    }
  }
}

// "Cartwall<state key>Color/Blink/BlinkSpeed/BlinkColor" of the configurable states, the colours
// and speeds by the keys of `TColor` and `TSpeed`; an unknown key keeps the value.
template <class TColor, class TSpeed>
void WriteConsoleLEDs(IConfigValues& values, const std::vector<TBrenvoLEDConfig>& leds) {
  for (const auto& [state, key] : kBrenvoLEDStates) {
    const TBrenvoLEDConfig& led = leds[size_t(state)];
    const QString prefix = QStringLiteral("Cartwall") + QLatin1String(key);
    values.WriteString(prefix + QStringLiteral("Color"), TEnum<TColor>::ToKey(TColor(led.Color)));
    values.WriteOnOff(prefix + QStringLiteral("Blink"), led.Blink);
    values.WriteString(prefix + QStringLiteral("BlinkSpeed"), TEnum<TSpeed>::ToKey(TSpeed(led.BlinkSpeed)));
    values.WriteString(prefix + QStringLiteral("BlinkColor"), TEnum<TColor>::ToKey(TColor(led.BlinkColor)));
  }
}

template <class TColor, class TSpeed>
void ReadConsoleLEDs(IConfigValues& values, std::vector<TBrenvoLEDConfig>& leds) {
  for (const auto& [state, key] : kBrenvoLEDStates) {
    TBrenvoLEDConfig& led = leds[size_t(state)];
    const QString prefix = QStringLiteral("Cartwall") + QLatin1String(key);
    const auto read = [&](const QString& name, auto current) {
      return uint8_t(TEnum<decltype(current)>::FromKey(values.ReadString(prefix + name, QString()), current));
    };
    led.Color = read(QStringLiteral("Color"), TColor(led.Color));
    led.Blink = values.ReadOnOff(prefix + QStringLiteral("Blink"), led.Blink);
    led.BlinkSpeed = read(QStringLiteral("BlinkSpeed"), TSpeed(led.BlinkSpeed));
    led.BlinkColor = read(QStringLiteral("BlinkColor"), TColor(led.BlinkColor));
  }
}

}  // namespace velora
