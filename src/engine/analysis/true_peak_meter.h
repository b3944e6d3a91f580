// The true peak of interleaved float audio (ITU-R BS.1770 annex 2): each channel oversampled four
// times (twice from 96 kHz, not at all from 192 kHz) by a 49-tap Hann-windowed sinc, the largest
// magnitude of the oversampled signal kept.
//
// The filter, its arithmetic and its order of summation are those of libebur128's true-peak mode,
// so the figures are the same to the bit (the loudness analysis used that mode before); only the
// loop order differs: outputs are summed several at a time in vector registers from a linear
// buffer, where the library sums one output at a time through a ring buffer. The oversampling was
// most of the analysis's cost.
#pragma once

#include <cstddef>
#include <vector>

namespace velora {

class TTruePeakMeter {
public:
  TTruePeakMeter(int iChannels, int iSampleRate);

  // Any number of frames; the filter's memory carries over from call to call.
  void Add(const float* iFrames, size_t iCount);
  // The largest oversampled magnitude of a channel so far (0 without oversampling: the sample peak
  // is then the true peak, and the caller takes the larger of the two as libebur128 does).
  double Peak(int iChannel) const { return fPeaks[size_t(iChannel)]; }

private:
  struct TPhase {
    std::vector<double> Coefficients;
    std::vector<int> Lags;  // in input samples, the newest being 0
  };
  void AddBlock(const float* iFrames, size_t iCount);

  int fChannels;
  std::vector<TPhase> fPhases;  // one per output of an input sample; empty: no oversampling
  int fHistory = 0;             // input samples of a channel the filter looks back on
  std::vector<std::vector<double>> fLines;  // per channel: the history, then the block
  std::vector<float> fPeaks;
};

}  // namespace velora
