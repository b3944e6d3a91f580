// What the playlist model requires of the audio engine, which builds on the model: the analyzer
// and auto-cue classes the file import creates through the factory, the engine's error class and
// the measured level kinds. The engine registers its classes under these interfaces; the model
// only declares them. (The devices' source builders are in application/audio_device.h, the
// file type handlers in file_type_handler.h, the peak analyzers in peak_analyzer.h.)
#pragma once

#include <QString>
#include <array>

#include "application/file_data.h"
#include "framework/command_words.h"
#include "framework/enum_helpers.h"
#include "framework/enum_types.h"
#include "framework/exception.h"
#include "framework/interface.h"
#include "framework/progress_indicator.h"
#include "framework/time_values.h"

namespace velora {

class IFilePlaylistItem;
class IPlaylist;
class IPlaylistItem;

using TCuePositionTypes = TSet<TCuePositionType>;

// Measured levels of a file (TLevelType); a level of exactly -1000 means "not measured".
inline constexpr float kLevelNotMeasured = -1000.0f;

// The result of a loudness analysis. The position tables run over the levels -100 dBFS .. 0 dBFS
// in 1 dB steps (index = level + 100): the time of the first and of the last sample that reaches
// the level, -1 when none does.
struct TLoudnessInfo {
  static constexpr int kLowestLevel = -100;
  static constexpr int kLevelCount = 101;
  TTimeValue Duration = 0;
  std::array<float, 3> Levels{kLevelNotMeasured, kLevelNotMeasured, kLevelNotMeasured};  // by TLevelType, dB
  std::array<TTimeValue, kLevelCount> FirstSampleValuePosition = Unset();
  std::array<TTimeValue, kLevelCount> LastSampleValuePosition = Unset();
  TTimeValue FirstPosition(int iLevelDB) const { return FirstSampleValuePosition[size_t(iLevelDB - kLowestLevel)]; }
  TTimeValue LastPosition(int iLevelDB) const { return LastSampleValuePosition[size_t(iLevelDB - kLowestLevel)]; }

private:
  static std::array<TTimeValue, kLevelCount> Unset() {
    std::array<TTimeValue, kLevelCount> values;
    values.fill(-1);
    return values;
  }
};

// The audio engine's failures (the audio library's error, with its code).
class EBassAudio : public Exception {
public:
  explicit EBassAudio(QString message, int code = 0) : Exception(std::move(message)), code_(code) {}
  int Code() const { return code_; }
  QString ClassName() const override { return QStringLiteral("EBassAudio"); }

private:
  int code_;
};

class ILoudnessAnalyzer : public virtual IInterface {
public:
  static constexpr const char* IID = "{6E2B5A4C-3F1D-4C8E-9B7A-2D5E8F1A0C31}";
  // Measures the file; errors are raised to the caller. iPIndicator may be empty.
  virtual void AnalyzeFile(const Ref<IFileData>& iFileData, TLoudnessInfo& oResult,
                           const Ref<IProgressIndicator>& iPIndicator) = 0;
};

class IAutoCueEngine : public virtual IInterface {
public:
  static constexpr const char* IID = "{0F3C7D2E-8A41-4B6F-A5D9-6C1E2B7F4A93}";
  // Analyses the item's audio and, under the item's update lock, sets those of ptCueIn, ptFadeOut
  // and ptCueOut that are in iTypes (a detected position, or 0); other kinds stay.
  virtual void PerformAutoCueSelective(const Ref<IFilePlaylistItem>& iItem, TCuePositionTypes iTypes) = 0;
  // Cue in, fade out and cue out.
  void PerformAutoCue(const Ref<IFilePlaylistItem>& iItem) { PerformAutoCueSelective(iItem, {ptCueIn, ptFadeOut, ptCueOut}); }
  // The file's peak level in dBFS (-999 for digital silence). iPIndicator may be empty.
  virtual double GetPeakLevel(const Ref<IFileData>& iFileData, const Ref<IProgressIndicator>& iPIndicator) = 0;
  // Sets the item's amplification so that its peak reaches the configured target level.
  virtual void NormalizeFile(const Ref<IPlaylistItem>& iItem, const Ref<IProgressIndicator>& iPIndicator) = 0;
  // NormalizeFile for every item of the playlist, reporting each on the indicator.
  virtual void NormalizeFiles(const Ref<IPlaylist>& iItems, const Ref<IProgressIndicator>& iPIndicator) = 0;
};

}  // namespace velora
