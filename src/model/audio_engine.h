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
#include "framework/exception.h"
#include "framework/interface.h"
#include "framework/progress_indicator.h"
#include "framework/time_values.h"

namespace velora {

class IFilePlaylistItem;

using TCuePositionTypes = TSet<TCuePositionType>;

// Measured levels of a file; a level of exactly -1000 means "not measured".
VELORA_ENUM(TLevelType, "lt", (ltPeak, ltTruePeak, ltLoudness), ("Peak (dBFS)", "True Peak (dBTP)", "R128 (LUFS)"))
inline constexpr float kLevelNotMeasured = -1000.0f;

// The result of a loudness analysis.
struct TLoudnessInfo {
  TTimeValue Duration = 0;
  std::array<float, 3> Levels{kLevelNotMeasured, kLevelNotMeasured, kLevelNotMeasured};  // by TLevelType, dB
  TTimeValue FirstSampleValuePosition = 0;
  TTimeValue LastSampleValuePosition = 0;
};

// The audio engine's failures (the audio library's error, with its code).
class EBassAudio : public Exception {
public:
  EBassAudio(QString message, int code) : Exception(std::move(message)), code_(code) {}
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
};

}  // namespace velora
