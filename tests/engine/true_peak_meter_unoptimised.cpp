// The true-peak meter's own source once more, compiled without optimisation (see this folder's
// CMakeLists.txt) and in a namespace of its own. Nothing is then inlined that need not be, so every
// call between its processor variants and its helpers really happens: one the optimised library
// inlines, and whose arguments would travel differently from how the callee takes them, shows here.
#include "engine/true_peak_meter_unoptimised.h"

// The headers the meter includes, first, so that they stay out of the renamed namespace.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>
#if defined(__SSE2_MATH__)
#include <xmmintrin.h>
#endif

#define velora velora_unoptimised
#include "engine/analysis/true_peak_meter.cpp"
#undef velora

namespace velora::test {

std::vector<double> UnoptimisedTruePeaks(int iChannels, int iRate, const std::vector<float>& iAudio, size_t iPiece) {
  velora_unoptimised::TTruePeakMeter meter(iChannels, iRate);
  const size_t frames = iAudio.size() / size_t(iChannels);
  for (size_t done = 0; done < frames; done += iPiece)
    meter.Add(iAudio.data() + done * size_t(iChannels), std::min(iPiece, frames - done));
  std::vector<double> peaks;
  for (int c = 0; c < iChannels; ++c) peaks.push_back(meter.Peak(c));
  return peaks;
}

}  // namespace velora::test
