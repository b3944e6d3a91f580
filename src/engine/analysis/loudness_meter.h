// Integrated loudness (ITU-R BS.1770, EBU R128: K-weighting, 400 ms blocks every 100 ms, the
// absolute gate at -70 LUFS and the relative gate 10 LU below) and the sample peak of interleaved
// float audio.
//
// Its filter, blocks and gates, their arithmetic and order of summation are those of libebur128's
// integrated mode, so the figures are the same to the bit (the loudness analysis used that mode
// before, and the tests hold the two side by side). Only the work is laid out differently: two
// channels share one vector register, so their filter recursions and block sums, each a long chain
// of dependent additions, run side by side where the library runs one channel after the other.
// With the oversampling gone to our true-peak meter, the library's filter was most of the cost.
//
// Channels as libebur128 assigns them by default: 4 channels are left, right, left and right
// surround; 5 add a centre; otherwise left, right, centre, an unused (LFE) channel, left and right
// surround, and none beyond six. Surround channels weigh 1.41.
#pragma once

#include <cstddef>
#include <vector>

namespace velora {

class TLoudnessMeter {
public:
  TLoudnessMeter(int iChannels, int iSampleRate);

  // Any number of frames; blocks span calls.
  void Add(const float* iFrames, size_t iCount);
  // LUFS; -HUGE_VAL when no block passes the gates (silence, or less than 400 ms of audio).
  double IntegratedLoudness() const;
  // The largest magnitude of any sample of any channel (NaN never counts).
  double SamplePeak() const { return fSamplePeak; }

private:
  using TDuo = double __attribute__((vector_size(16)));

  void Filter(const float* iFrames, size_t iCount);
  void AddBlock();

  int fChannels;
  size_t fGroups;  // channel pairs, the last one half empty for an odd count
  std::vector<double> fWeights;  // per channel: 0 unused, 1, or 1.41 for surround
  double fB[5], fA[5];
  std::vector<TDuo> fState;  // per pair, the filter's five values (the newest first)
  size_t fFramesIn100ms, fRingFrames, fRingIndex = 0, fNeededFrames;
  std::vector<TDuo> fRing;  // per pair, fRingFrames filtered frames
  std::vector<double> fBlocks;  // the energy of every block above the absolute gate
  float fSamplePeak = 0;
};

}  // namespace velora
