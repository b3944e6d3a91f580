// The playlist and player settings that the configuration dialog edits: ten playlists of ten
// players each, read whatever the counts are (so that raising a count shows stored or default
// values) and written only up to the counts (sections beyond them stay as they are).
#pragma once

#include <QString>
#include <QStringList>
#include <array>

#include "application/playout_options.h"
#include "framework/color.h"
#include "framework/command_words.h"
#include "gui/peak_meter.h"
#include "gui/playout_gui_options.h"
#include "gui/progress_bar_drawing.h"
#include "model/item_types.h"

namespace velora {

class IConfiguration;

inline constexpr int kMaxPlaylists = 10;
inline constexpr int kMaxPlayers = 10;

struct TPlaylistConfig {
  int PlayerCount = 2;
  TPlaybackControlOptions ControlOptions;
  TPlaylistGUIOptions GUIOptions;
  TControlBarOptions ControlBarOptions;
  TProgressBarOptions ProgressBarOptions;
  int MaxHistoryCount = 0;
  int PrebufferCount = 5;
  QString TimeFormatDuration, TimeFormatRamp, TimeFormatRampOverlay, TimeFormatEOFWarningOverlay;
  QString AutoCommentFormat;
  QStringList AttributeColumns;
  bool operator==(const TPlaylistConfig&) const = default;
};

struct TPlayerConfig {
  QString Name;
  TColor Color = 0;
  int EOFWarning = 0;
  int FadeDuration = 0;
  TPlayerOptions GUIOptions;
  TPlayerControlOptions ControlOptions;
  TPlayerButtons Buttons;
  TProgressBarOptions ProgressBarOptions;
  TWaveformOptions WaveformOptions;
  TPeakmeterOptions PeakmeterOptions;
  TPlayerCommand ClickCommand = pcNone;
  TPlayerDisplayMode DisplayMode = dmRemain;
  QString TimeFormatRemain, TimeFormatElapsed, TimeFormatRamp;
  TPlaylistItemTypes AutoLoadItemTypes;
  bool operator==(const TPlayerConfig&) const = default;
};

// The progress bar options the settings show and write: the first four.
inline constexpr TProgressBarOptions kShownProgressBarOptions = TProgressBarOptions::FromBits(0x0F);

class TPlaylistSettings {
 public:
  int PlaylistCount = 1;
  std::array<TPlaylistConfig, kMaxPlaylists> Playlists;
  std::array<std::array<TPlayerConfig, kMaxPlayers>, kMaxPlaylists> Players;

  void Read(IConfiguration& config);
  void Write(IConfiguration& config) const;

  // The default name and colour of the player at `index`.
  static QString DefaultPlayerName(int index);
  static TColor DefaultPlayerColor(int index);
  // A text with line breaks as the two characters "\n" (a backslash itself doubled), and back.
  static QString EscapeLines(const QString& text);
  static QString UnescapeLines(const QString& text);

  bool operator==(const TPlaylistSettings&) const = default;
};

}  // namespace velora
