#include "engine/analysis/loudness_meter.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/flush_to_zero.h"

namespace velora {

namespace {

// The absolute gate, -70 LUFS, as an energy (with the 0.691 dB of the loudness formula), and the
// relative gate, -10 LU, as a factor: computed as the reference computes them.
double AbsoluteGate() { return std::pow(10.0, (-70.0 + 0.691) / 10.0); }
double RelativeGateFactor() { return std::pow(10.0, -10.0 / 10.0); }

double EnergyToLoudness(double iEnergy) { return 10 * (std::log(iEnergy) / std::log(10.0)) - 0.691; }

}  // namespace

TLoudnessMeter::TLoudnessMeter(int iChannels, int iSampleRate)
    : fChannels(std::max(1, iChannels)), fGroups(size_t(fChannels + 1) / 2), fWeights(size_t(fChannels), 0.0) {
  // The channels' roles (see the header): 1 counts, 0 is unused, 1.41 is a surround channel.
  if (fChannels == 4) {
    fWeights = {1, 1, 1.41, 1.41};
  } else if (fChannels == 5) {
    fWeights = {1, 1, 1, 1.41, 1.41};
  } else {
    static const double kRoles[6] = {1, 1, 1, 0, 1.41, 1.41};
    for (int c = 0; c < std::min(fChannels, 6); ++c) fWeights[size_t(c)] = kRoles[c];
  }

  // The K-weighting, a high shelf and a high pass, as one filter of order four. The expressions
  // are written as the reference evaluates them, so each coefficient is the same double.
  const double rate = double(std::max(1, iSampleRate));
  double f0 = 1681.974450955533;
  const double G = 3.999843853973347;
  double Q = 0.7071752369554196;
  double K = std::tan(M_PI * f0 / rate);
  const double Vh = std::pow(10.0, G / 20.0);
  const double Vb = std::pow(Vh, 0.4996667741545416);
  double pb[3] = {0.0, 0.0, 0.0};
  double pa[3] = {1.0, 0.0, 0.0};
  const double rb[3] = {1.0, -2.0, 1.0};
  double ra[3] = {1.0, 0.0, 0.0};
  const double a0 = 1.0 + K / Q + K * K;
  pb[0] = (Vh + Vb * K / Q + K * K) / a0;
  pb[1] = 2.0 * (K * K - Vh) / a0;
  pb[2] = (Vh - Vb * K / Q + K * K) / a0;
  pa[1] = 2.0 * (K * K - 1.0) / a0;
  pa[2] = (1.0 - K / Q + K * K) / a0;
  f0 = 38.13547087602444;
  Q = 0.5003270373238773;
  K = std::tan(M_PI * f0 / rate);
  ra[1] = 2.0 * (K * K - 1.0) / (1.0 + K / Q + K * K);
  ra[2] = (1.0 - K / Q + K * K) / (1.0 + K / Q + K * K);
  fB[0] = pb[0] * rb[0];
  fB[1] = pb[0] * rb[1] + pb[1] * rb[0];
  fB[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
  fB[3] = pb[1] * rb[2] + pb[2] * rb[1];
  fB[4] = pb[2] * rb[2];
  fA[0] = pa[0] * ra[0];
  fA[1] = pa[0] * ra[1] + pa[1] * ra[0];
  fA[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
  fA[3] = pa[1] * ra[2] + pa[2] * ra[1];
  fA[4] = pa[2] * ra[2];
  fState.assign(fGroups * 5, TDuo{});

  // 100 ms rounded; the filtered audio kept for the blocks, at least 400 ms, in whole 100 ms steps.
  const size_t r = size_t(std::max(5, iSampleRate));
  fFramesIn100ms = (r + 5) / 10;
  fRingFrames = r * 400 / 1000;
  if (fRingFrames % fFramesIn100ms) fRingFrames += fFramesIn100ms - fRingFrames % fFramesIn100ms;
  fRingFrames = std::max(fRingFrames, 4 * fFramesIn100ms);
  fRing.assign(fGroups * fRingFrames, TDuo{});
  fNeededFrames = 4 * fFramesIn100ms;
}

void TLoudnessMeter::Add(const float* iFrames, size_t iCount) {
  const size_t channels = size_t(fChannels);
  for (size_t i = 0; i < iCount * channels; ++i) {
    const float magnitude = std::fabs(iFrames[i]);
    fSamplePeak = magnitude > fSamplePeak ? magnitude : fSamplePeak;
  }
  // The first block needs 400 ms, every later one 100 ms more.
  while (iCount > 0) {
    if (iCount >= fNeededFrames) {
      Filter(iFrames, fNeededFrames);
      iFrames += fNeededFrames * channels;
      iCount -= fNeededFrames;
      fRingIndex += fNeededFrames;
      AddBlock();
      fNeededFrames = fFramesIn100ms;
      if (fRingIndex == fRingFrames) fRingIndex = 0;
    } else {
      Filter(iFrames, iCount);
      fRingIndex += iCount;
      fNeededFrames -= iCount;
      iCount = 0;
    }
  }
}

void TLoudnessMeter::Filter(const float* iFrames, size_t iCount) {
  const TFlushToZero flush;
  const size_t channels = size_t(fChannels);
  const TDuo b0 = TDuo{} + fB[0], b1 = TDuo{} + fB[1], b2 = TDuo{} + fB[2], b3 = TDuo{} + fB[3], b4 = TDuo{} + fB[4];
  const TDuo a1 = TDuo{} + fA[1], a2 = TDuo{} + fA[2], a3 = TDuo{} + fA[3], a4 = TDuo{} + fA[4];
  for (size_t g = 0; g < fGroups; ++g) {
    const size_t left = 2 * g, right = left + 1;
    TDuo v0 = fState[g * 5], v1 = fState[g * 5 + 1], v2 = fState[g * 5 + 2], v3 = fState[g * 5 + 3],
         v4 = fState[g * 5 + 4];
    TDuo* out = fRing.data() + g * fRingFrames + fRingIndex;
    for (size_t n = 0; n < iCount; ++n) {
      const float* frame = iFrames + n * channels;
      const TDuo x = {double(frame[left]), right < channels ? double(frame[right]) : 0.0};
      // Term by term, left to right, as the reference's expressions run.
      v0 = x - a1 * v1 - a2 * v2 - a3 * v3 - a4 * v4;
      out[n] = b0 * v0 + b1 * v1 + b2 * v2 + b3 * v3 + b4 * v4;
      v4 = v3;
      v3 = v2;
      v2 = v1;
      v1 = v0;
    }
    fState[g * 5] = v0;
    fState[g * 5 + 1] = v1;
    fState[g * 5 + 2] = v2;
    fState[g * 5 + 3] = v3;
    fState[g * 5 + 4] = v4;
  }
}

void TLoudnessMeter::AddBlock() {
  const size_t blockFrames = 4 * fFramesIn100ms;
  double sum = 0.0;
  for (size_t g = 0; g < fGroups; ++g) {
    // The squares in the order of the ring's positions, as the reference adds them: the newest
    // part at the ring's start first when the block wraps around its end.
    const TDuo* ring = fRing.data() + g * fRingFrames;
    TDuo energy = {};
    if (fRingIndex < blockFrames) {
      for (size_t i = 0; i < fRingIndex; ++i) energy += ring[i] * ring[i];
      for (size_t i = fRingFrames - (blockFrames - fRingIndex); i < fRingFrames; ++i) energy += ring[i] * ring[i];
    } else {
      for (size_t i = fRingIndex - blockFrames; i < fRingIndex; ++i) energy += ring[i] * ring[i];
    }
    for (size_t lane = 0; lane < 2; ++lane) {
      const size_t c = 2 * g + lane;
      if (c < size_t(fChannels) && fWeights[c] != 0) sum += energy[lane] * fWeights[c];
    }
  }
  sum /= double(blockFrames);
  if (sum >= AbsoluteGate()) fBlocks.push_back(sum);
}

double TLoudnessMeter::IntegratedLoudness() const {
  if (fBlocks.empty()) return -HUGE_VAL;
  double threshold = 0.0;
  for (double block : fBlocks) threshold += block;
  threshold /= double(fBlocks.size());
  threshold *= RelativeGateFactor();
  double energy = 0.0;
  size_t counted = 0;
  for (double block : fBlocks)
    if (block >= threshold) {
      energy += block;
      ++counted;
    }
  if (counted == 0) return -HUGE_VAL;
  return EnergyToLoudness(energy / double(counted));
}

}  // namespace velora
