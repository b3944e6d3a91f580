// The loudness analysis of a whole file: EBU R128 integrated loudness, sample peak and true peak
// (libebur128's figures, from our meters), the duration, and for every level from -100 dBFS to
// 0 dBFS the times of the first and the last sample that reach it, all from one decoding pass.
#pragma once

#include "framework/instance_object.h"
#include "model/audio_engine.h"

namespace velora {

class TBassLoudnessAnalyzer : public TInstanceObject, public virtual ILoudnessAnalyzer {
public:
  using TInstanceObject::TInstanceObject;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // Errors are raised; cancelling through the indicator raises EAbort (the result is then partly
  // filled). Digital silence gives -999 for every level and -1 positions for the levels above it.
  void AnalyzeFile(const Ref<IFileData>& iFileData, TLoudnessInfo& oResult,
                   const Ref<IProgressIndicator>& iPIndicator) override;
};

}  // namespace velora
