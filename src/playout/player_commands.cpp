#include "playout/player_commands.h"

#include <algorithm>
#include <cmath>

#include "framework/conversions.h"
#include "framework/regexpr.h"
#include "model/item_helpers.h"

namespace velora {

TPlayerCommand ResolvePlayerCommand(TPlayerCommand command, TPlayerState state, bool pfl) {
  const auto in = [state](std::initializer_list<TPlayerState> states) {
    for (TPlayerState s : states)
      if (s == state) return true;
    return false;
  };
  switch (command) {
    case pcStartPause:
      return in({psPlaying, psEOF}) ? pcPause : pcStart;
    case pcPauseStop:
      return in({psPlaying}) ? pcPause : pcStop;
    case pcStartPauseStop:
      if (in({psEmpty, psLoaded, psPaused})) return pcStart;
      return in({psPlaying}) ? pcPause : pcStop;
    case pcStartStop:
      return in({psPlaying, psEOF, psError, psPaused}) ? pcStop : pcStart;
    case pcStartFadeOut:
      return in({psPlaying, psEOF, psError, psPaused}) ? pcFadeOut : pcStart;
    case pcPFLOnOff:
      return pfl ? pcPFLOff : pcPFLOn;
    default:
      return command;
  }
}

namespace {

int64_t Number(const QString& text) {
  int64_t value = 0;
  if (!TryStrToInt64(text, value)) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
  return value;
}

// The loudest volume a command sets: the amplification's own top. Numbers of any size (bounds up to
// 64 bits, fractions of hundreds of digits) give a volume between silence and this, never a gain a
// float cannot hold.
constexpr double kLoudestCommandVolumeDB = 60.0;

float CommandVolume(double dB) {
  if (std::isnan(dB)) return -999.0f;
  return float(std::clamp(dB, -999.0, kLoudestCommandVolumeDB));
}

}  // namespace

std::optional<float> ParseVolumeCommand(const QString& iPrefix, const QString& iText, float iCurrentDB,
                                        bool& oMatched) {
  TVeloraRegExpr re;
  re.SetInputString(iText);
  // Without a prefix the text starts with the volume word itself (a cart's command).
  const QString head = iPrefix.isEmpty() ? QStringLiteral("^") : QStringLiteral("^") + iPrefix + QStringLiteral(" ");
  oMatched = true;
  if (re.Matches(head + QStringLiteral("VOLUME\\s+(\\d+)%$")))
    return CommandVolume(LinearToDB(float(double(Number(re.Match(1))) / 100.0)));
  if (re.Matches(head + QStringLiteral("VOLUME\\s+\\+(\\d+)%$")))
    return CommandVolume(LinearToDB(DBToLinear(iCurrentDB) + float(double(Number(re.Match(1))) / 100.0)));
  if (re.Matches(head + QStringLiteral("VOLUME\\s+\\-(\\d+)%$"))) {
    // The decrease is applied as it reads: -10% of 0 dB is a factor of 0.9 (about -0.92 dB). A
    // factor at or below 0 is silence (-999 dB), not an error.
    const double factor = double(DBToLinear(iCurrentDB)) - double(Number(re.Match(1))) / 100.0;
    return factor > 0 ? LinearToDB(float(factor)) : -999.0f;
  }
  if (re.Matches(head + QStringLiteral("VOLUME\\s+((\\-)?\\d+(\\.\\d+)?)$")))
    return CommandVolume(StrToFloatAnySep(re.Match(1)));
  if (re.Matches(head + QStringLiteral("VOLUME\\s+(\\d+)/(\\d+)$"))) {
    const int64_t a = Number(re.Match(1)), b = Number(re.Match(2));
    if (b == 0) return std::nullopt;
    return ScaleToDB(float(double(a) / double(b)), 0);
  }
  if (re.Matches(head + QStringLiteral("VOLUME\\s+(\\d+)/(\\d+)(/(%|dB)(/(\\-?\\d+)/(\\-?\\d+))?)?"))) {
    const int64_t a = Number(re.Match(1)), b = Number(re.Match(2));
    if (b == 0) return std::nullopt;
    const bool dB = re.Match(4).toUpper() == QStringLiteral("DB");
    int64_t low = dB ? -60 : 0, high = dB ? 0 : 100;
    int64_t value = 0;
    if (TryStrToInt64(re.Match(6), value)) low = value;
    if (TryStrToInt64(re.Match(7), value)) high = value;
    // The span is taken in floating point: bounds of any 64-bit value have a difference no 64-bit
    // integer holds.
    const double scaled = double(a) / double(b) * (double(high) - double(low)) + double(low);
    if (dB) return CommandVolume(scaled);
    return CommandVolume(LinearToDB(float(std::clamp(scaled / 100.0, 0.0, 1e6))));
  }
  oMatched = false;
  return std::nullopt;
}

}  // namespace velora
