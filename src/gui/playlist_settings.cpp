/*
 * Loads and stores the settings of the playlists and their players. Each playlist and player has a
 * numbered section, and the same section name is used in both the ccMain and ccGUI categories, so
 * a key must be read and written under the same category. Read fills every slot up to the maximum
 * counts, with defaults for what is absent, while Write stores only the slots in use. Option sets
 * pass through ReadSet and WriteSet, whose prefix, filter and postfix have to match between the
 * two directions.
 */
#include "gui/playlist_settings.h"

#include "application/ini_configuration.h"
#include "framework/strings.h"

namespace velora {

namespace {

const QString kGeneral = QStringLiteral("General");
// The numeric defaults are raw set bits, tied to the bit positions of their enums: renumbering an
// enum silently changes what its default selects.
constexpr uint32_t kPlaybackControlDefault = 0x0C8F;
constexpr uint32_t kPlayerControlDefault = 0x258E9;
constexpr uint32_t kProgressBarDefault = 0x07;
constexpr uint32_t kProgressBarShown = kShownProgressBarOptions.Bits();
constexpr uint32_t kPeakmeterDefault = 0x03;
const QString kDurationFormat = QStringLiteral("hh:n!n:ss");
const QString kRampFormat = QStringLiteral("hh:nn:s!s");

// Section numbers start at 0: the first playlist is "Playlist0" and its second player "Player0_1".
QString PlaylistSection(int i) { return QStringLiteral("Playlist%1").arg(i); }
QString PlayerSection(int i, int j) { return QStringLiteral("Player%1_%2").arg(i).arg(j); }

// Hands the values of the whole section to the converter, which works from the enum's key names.
// Prefix and postfix keep several sets apart within one section. Mind the argument order: here the
// filter comes before the postfix, in the converter after it.
template <class E>
uint32_t ReadSet(IConfiguration& config, const QString& category, const QString& section, uint32_t def,
                 const QString& prefix = {}, uint32_t filter = ~0u, const QString& postfix = {}) {
  return ConfigSectionToSetValue(TEnum<E>::Info(), config.ReadSectionValues(category, section), def, prefix, postfix,
                                 filter);
}

// Option sets are merged into their sections: other keys of the section stay.
template <class E>
void WriteSet(IConfiguration& config, const QString& category, const QString& section, uint32_t bits,
              const QString& prefix = {}, uint32_t filter = ~0u, const QString& postfix = {}) {
  const Ref<IStrings> entries = SetValueToConfigSection(TEnum<E>::Info(), bits, prefix, postfix, filter);
  for (int i = 0; i < entries->GetCount(); ++i) {
    // Each entry is a line of the form key=on, split at its first equals sign. Anything but
    // exactly "on" after it is written as off.
    const QString line = entries->GetItem(i);
    const int eq = line.indexOf(QLatin1Char('='));
    config.WriteOnOff(category, section, line.left(eq), line.mid(eq + 1) == QLatin1String("on"));
  }
}

}  // namespace

// Index 0 gives "A", 1 gives "B"; the index is simply added to the character code.
QString TPlaylistSettings::DefaultPlayerName(int index) { return QString(QChar(u'A' + index)); }

// The values hold blue in the high byte and red in the low one, so 0x0000FF is red. The colours
// repeat after four: index 4 is red again. The index must not be negative.
TColor TPlaylistSettings::DefaultPlayerColor(int index) {
  static const TColor colors[] = {0x0000FF, 0xF0CAA6, 0x00FFFF, 0x00FF00};  // red, sky blue, yellow, lime
  return colors[index % 4];
}

// Puts a text of several lines on one line for the configuration. Backslashes are doubled so that
// a backslash followed by the letter n in the text is not taken for a line break by UnescapeLines.
QString TPlaylistSettings::EscapeLines(const QString& text) {
  QString result;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\\')) {
      result += QStringLiteral("\\\\");
    } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      // A CR LF pair counts as one break. CR, LF and CR LF all become the same escape, so the text
      // comes back with plain LF.
      if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
      result += QStringLiteral("\\n");
    } else {
      result += c;
    }
  }
  return result;
}

// Reverses EscapeLines in a single pass from left to right. Replacing the two escapes one after
// the other over the whole text would misread a doubled backslash followed by n. An unknown escape
// or a single backslash at the end stays as it is, so C:\temp is unchanged.
QString TPlaylistSettings::UnescapeLines(const QString& text) {
  QString result;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
      if (text[i + 1] == QLatin1Char('n')) {
        result += QLatin1Char('\n');
        // Skips the second character of the escape; the loop's own increment skips the first.
        ++i;
        continue;
      }
      if (text[i + 1] == QLatin1Char('\\')) {
        result += QLatin1Char('\\');
        ++i;
        continue;
      }
    }
    result += text[i];
  }
  return result;
}

void TPlaylistSettings::Read(IConfiguration& config) {
  // An absent count means one playlist. Zero playlists are accepted, whereas a playlist has at
  // least one player; values outside the range are pulled to its nearest end.
  PlaylistCount = std::clamp(config.ReadInteger(ccMain, kGeneral, QStringLiteral("PlaylistCount"), 1), 0, kMaxPlaylists);
  // Runs over all slots, not just PlaylistCount, so that a playlist or player added later already
  // has its stored values or the defaults.
  for (int i = 0; i < kMaxPlaylists; ++i) {
    TPlaylistConfig& p = Playlists[static_cast<size_t>(i)];
    const QString section = PlaylistSection(i);
    p.PlayerCount = std::clamp(config.ReadInteger(ccMain, section, QStringLiteral("PlayerCount"), 2), 1, kMaxPlayers);
    p.ControlOptions = TPlaybackControlOptions::FromBits(
        ReadSet<TPlaybackControlOption>(config, ccMain, section, kPlaybackControlDefault));
    p.MaxHistoryCount = config.ReadInteger(ccMain, section, QStringLiteral("MaxHistoryCount"), 0);
    p.PrebufferCount = config.ReadInteger(ccMain, section, QStringLiteral("PrebufferCount"), 5);
    p.GUIOptions = TPlaylistGUIOptions::FromBits(
        ReadSet<TPlaylistGUIOption>(config, ccGUI, section, kDefaultPlaylistGUIOptions.Bits()));
    p.ControlBarOptions = TControlBarOptions::FromBits(ReadSet<TControlBarOption>(
        config, ccGUI, QStringLiteral("ControlBar%1").arg(i), kDefaultControlBarOptions.Bits()));
    // These options share the section with GUIOptions; the prefix "ProgressBar" tells their keys
    // apart.
    p.ProgressBarOptions = TProgressBarOptions::FromBits(ReadSet<TProgressBarOption>(
        config, ccGUI, section, kProgressBarDefault, QStringLiteral("ProgressBar"), kProgressBarShown));
    // This format and TimeFormatRamp must be read before the two overlay formats, which take the
    // values just read as their defaults.
    p.TimeFormatDuration = config.ReadString(ccGUI, section, QStringLiteral("TimeFormatDuration"), kDurationFormat);
    p.TimeFormatRamp = config.ReadString(ccGUI, section, QStringLiteral("TimeFormatRamp"), kRampFormat);
    // The overlays default to the playlist's own formats, not the global ones.
    p.TimeFormatRampOverlay = config.ReadString(ccGUI, section, QStringLiteral("TimeFormatRampOverlay"), p.TimeFormatRamp);
    p.TimeFormatEOFWarningOverlay =
        config.ReadString(ccGUI, section, QStringLiteral("TimeFormatEOFWarningOverlay"), p.TimeFormatDuration);
    p.AutoCommentFormat = UnescapeLines(config.ReadString(ccGUI, section, QStringLiteral("AutoCommentFormat"), {}));
    const Ref<IStrings> columns = config.ReadSectionItems(ccGUI, QStringLiteral("PlaylistColumns%1").arg(i));
    // Read may run on an object that already holds columns; without clearing, they would pile up.
    // A null item list leaves the playlist without columns.
    p.AttributeColumns.clear();
    for (int k = 0; columns && k < columns->GetCount(); ++k) p.AttributeColumns << columns->GetItem(k);
    for (int j = 0; j < kMaxPlayers; ++j) {
      TPlayerConfig& q = Players[static_cast<size_t>(i)][static_cast<size_t>(j)];
      const QString ps = PlayerSection(i, j);
      q.Name = config.ReadString(ccMain, ps, QStringLiteral("Name"), DefaultPlayerName(j));
      q.Color = config.ReadColor(ccMain, ps, QStringLiteral("Color"), DefaultPlayerColor(j));
      // 0 (no warning) is the player's own default; the dialog agrees with it.
      q.EOFWarning = config.ReadInteger(ccMain, ps, QStringLiteral("EOFWarning"), 0);
      q.FadeDuration = config.ReadInteger(ccMain, ps, QStringLiteral("FadeDuration"), 0);
      q.ControlOptions =
          TPlayerControlOptions::FromBits(ReadSet<TPlayerControlOption>(config, ccMain, ps, kPlayerControlDefault));
      q.GUIOptions = TPlayerOptions::FromBits(ReadSet<TPlayerOption>(config, ccGUI, ps, kDefaultPlayerOptions.Bits(),
                                                                     {}, kShownPlayerOptions.Bits()));
      q.ProgressBarOptions = TProgressBarOptions::FromBits(ReadSet<TProgressBarOption>(
          config, ccGUI, ps, kProgressBarDefault, QStringLiteral("ProgressBar"), kProgressBarShown));
      q.WaveformOptions = TWaveformOptions::FromBits(ReadSet<TWaveformOption>(
          config, ccGUI, ps, kDefaultWaveformOptions.Bits(), QStringLiteral("Waveform"), kShownWaveformOptions.Bits()));
      q.PeakmeterOptions = TPeakmeterOptions::FromBits(
          ReadSet<TPeakmeterOption>(config, ccGUI, ps, kPeakmeterDefault, QStringLiteral("Peakmeter")));
      // With all bits as the default, a button is shown unless the configuration turns it off. Its
      // key carries both the prefix "Show" and the postfix "Button".
      q.Buttons = TPlayerButtons::FromBits(ReadSet<TPlayerButton>(config, ccGUI, ps, TEnum<TPlayerButton>::Info().AllBits(),
                                                                  QStringLiteral("Show"), ~0u, QStringLiteral("Button")));
      // Enums are stored by key name; the last argument is the fallback, here pcNone and for the
      // display mode dmRemain.
      q.ClickCommand = TEnum<TPlayerCommand>::FromKey(config.ReadString(ccGUI, ps, QStringLiteral("ClickCommand"), {}), pcNone);
      q.DisplayMode =
          TEnum<TPlayerDisplayMode>::FromKey(config.ReadString(ccGUI, ps, QStringLiteral("DisplayMode"), {}), dmRemain);
      q.TimeFormatRemain = config.ReadString(ccGUI, ps, QStringLiteral("TimeFormatRemain"), kDurationFormat);
      q.TimeFormatElapsed = config.ReadString(ccGUI, ps, QStringLiteral("TimeFormatElapsed"), kDurationFormat);
      q.TimeFormatRamp = config.ReadString(ccGUI, ps, QStringLiteral("TimeFormatRamp"), kRampFormat);
      // Kept in ccMain, unlike the display settings around it. The fallback is the full set of
      // item types.
      q.AutoLoadItemTypes = TEnumSet<TPlaylistItemTypes>::FromString(
          config.ReadString(ccMain, ps, QStringLiteral("AutoLoadItemTypes"), {}), TEnumSet<TPlaylistItemTypes>::AllValues());
    }
  }
}

// Stores only the first PlaylistCount playlists and, in each, the first PlayerCount players.
// Sections beyond these are not touched, so lowering a count and raising it later brings the old
// settings back through Read. The counts index the arrays directly and are not clamped here: they
// must not exceed kMaxPlaylists and kMaxPlayers.
void TPlaylistSettings::Write(IConfiguration& config) const {
  config.WriteInteger(ccMain, kGeneral, QStringLiteral("PlaylistCount"), PlaylistCount);
  for (int i = 0; i < PlaylistCount; ++i) {
    const TPlaylistConfig& p = Playlists[static_cast<size_t>(i)];
    const QString section = PlaylistSection(i);
    config.WriteInteger(ccMain, section, QStringLiteral("PlayerCount"), p.PlayerCount);
    // The sets are written with the same category, section, prefix and filter that Read uses; a
    // change on one side alone would make the setting fall back to its default.
    WriteSet<TPlaybackControlOption>(config, ccMain, section, p.ControlOptions.Bits());
    config.WriteInteger(ccMain, section, QStringLiteral("MaxHistoryCount"), p.MaxHistoryCount);
    config.WriteInteger(ccMain, section, QStringLiteral("PrebufferCount"), p.PrebufferCount);
    WriteSet<TPlaylistGUIOption>(config, ccGUI, section, p.GUIOptions.Bits());
    WriteSet<TControlBarOption>(config, ccGUI, QStringLiteral("ControlBar%1").arg(i), p.ControlBarOptions.Bits());
    WriteSet<TProgressBarOption>(config, ccGUI, section, p.ProgressBarOptions.Bits(), QStringLiteral("ProgressBar"),
                                 kProgressBarShown);
    config.WriteString(ccGUI, section, QStringLiteral("TimeFormatDuration"), p.TimeFormatDuration);
    config.WriteString(ccGUI, section, QStringLiteral("TimeFormatRamp"), p.TimeFormatRamp);
    // Both overlay formats are written even when they equal the playlist's own formats. Once
    // stored, they no longer follow a later change of those formats.
    config.WriteString(ccGUI, section, QStringLiteral("TimeFormatRampOverlay"), p.TimeFormatRampOverlay);
    config.WriteString(ccGUI, section, QStringLiteral("TimeFormatEOFWarningOverlay"), p.TimeFormatEOFWarningOverlay);
    // The comment format may span lines, so it is escaped here and unescaped in Read.
    config.WriteString(ccGUI, section, QStringLiteral("AutoCommentFormat"), EscapeLines(p.AutoCommentFormat));
    Ref<IStrings> columns = TStringsAdapter::Create();
    for (const QString& column : p.AttributeColumns) columns->Add(column);
    // The order of the columns is kept, and an empty list is passed on as well.
    config.WriteSectionItems(ccGUI, QStringLiteral("PlaylistColumns%1").arg(i), columns);
    for (int j = 0; j < p.PlayerCount; ++j) {
      const TPlayerConfig& q = Players[static_cast<size_t>(i)][static_cast<size_t>(j)];
      const QString ps = PlayerSection(i, j);
      config.WriteString(ccMain, ps, QStringLiteral("Name"), q.Name);
      config.WriteColor(ccMain, ps, QStringLiteral("Color"), q.Color);
      config.WriteInteger(ccMain, ps, QStringLiteral("EOFWarning"), q.EOFWarning);
      config.WriteInteger(ccMain, ps, QStringLiteral("FadeDuration"), q.FadeDuration);
      WriteSet<TPlayerControlOption>(config, ccMain, ps, q.ControlOptions.Bits());
      WriteSet<TPlayerOption>(config, ccGUI, ps, q.GUIOptions.Bits(), {}, kShownPlayerOptions.Bits());
      WriteSet<TProgressBarOption>(config, ccGUI, ps, q.ProgressBarOptions.Bits(), QStringLiteral("ProgressBar"),
                                   kProgressBarShown);
      WriteSet<TWaveformOption>(config, ccGUI, ps, q.WaveformOptions.Bits(), QStringLiteral("Waveform"),
                                kShownWaveformOptions.Bits());
      WriteSet<TPeakmeterOption>(config, ccGUI, ps, q.PeakmeterOptions.Bits(), QStringLiteral("Peakmeter"));
      WriteSet<TPlayerButton>(config, ccGUI, ps, q.Buttons.Bits(), QStringLiteral("Show"), ~0u, QStringLiteral("Button"));
      // Storing the key name rather than the number keeps existing configurations valid when the
      // enum is reordered.
      config.WriteString(ccGUI, ps, QStringLiteral("ClickCommand"), TEnum<TPlayerCommand>::ToKey(q.ClickCommand));
      config.WriteString(ccGUI, ps, QStringLiteral("DisplayMode"), TEnum<TPlayerDisplayMode>::ToKey(q.DisplayMode));
      config.WriteString(ccGUI, ps, QStringLiteral("TimeFormatRemain"), q.TimeFormatRemain);
      config.WriteString(ccGUI, ps, QStringLiteral("TimeFormatElapsed"), q.TimeFormatElapsed);
      config.WriteString(ccGUI, ps, QStringLiteral("TimeFormatRamp"), q.TimeFormatRamp);
      config.WriteString(ccMain, ps, QStringLiteral("AutoLoadItemTypes"),
                         TEnumSet<TPlaylistItemTypes>::ToString(q.AutoLoadItemTypes));
    }
  }
}

}  // namespace velora
