// Auto cue and peak normalization on decoded audio: Cue In at the first sample above its
// threshold, Fade Out and Cue Out at the last samples above theirs, and the peak level of a file
// for normalizing items to a target peak. Works on decoders only, never on an output.
//
// Settings (category "Velora", section "AutoCue", read when the engine is made): "CueInEnabled",
// "FadeOutEnabled", "CueOutEnabled" (on), "CueInThreshold" (-200), "FadeOutThreshold" (-30),
// "CueOutThreshold" (-200) in dBFS, "MaxFadeLength" (0 = no limit, seconds), "BufferSize"
// (262144 samples); "SetPos" (on: exact positions by a prescan) read at each run. Section
// "Normalization": "PeakTargetLevel" (0 dBFS).
#pragma once

#include <array>
#include <cstdint>

#include "framework/instance_object.h"
#include "model/audio_engine.h"

namespace velora {

class TBassAutoCueEngine : public TInstanceObject, public virtual IAutoCueEngine {
public:
  // A negative "BufferSize" raises ERangeError.
  explicit TBassAutoCueEngine(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // Sets those of Cue In, Fade Out and Cue Out that are in iTypes and enabled: the position found,
  // or 0 when none was. A disabled position stays as it is.
  void PerformAutoCueSelective(const Ref<IFilePlaylistItem>& iItem, TCuePositionTypes iTypes) override;
  // Over every channel and any length.
  double GetPeakLevel(const Ref<IFileData>& iFileData, const Ref<IProgressIndicator>& iPIndicator) override;
  // Amplification := target - peak; a digitally silent file keeps its amplification.
  void NormalizeFile(const Ref<IPlaylistItem>& iItem, const Ref<IProgressIndicator>& iPIndicator) override;
  void NormalizeFiles(const Ref<IPlaylist>& iItems, const Ref<IProgressIndicator>& iPIndicator) override;

  struct TScanResult {
    double CueIn = 0, FadeOut = 0, CueOut = 0;  // seconds; 0 = not found
  };
  // The level scan on the item's file for the wanted positions.
  TScanResult Scan(const Ref<IFilePlaylistItem>& iItem, bool iCueIn, bool iFadeOut, bool iCueOut);

private:
  bool fEnabled[3] = {true, true, true};  // Cue In, Fade Out, Cue Out
  int fThreshold[3] = {-200, -30, -200};
  double fMaxFadeLength = 0;
  uint32_t fSearchBufferSize = 262144;
};

}  // namespace velora
