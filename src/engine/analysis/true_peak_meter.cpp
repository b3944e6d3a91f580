#include "engine/analysis/true_peak_meter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/analysis/flush_to_zero.h"

namespace velora {

namespace {

constexpr unsigned kTaps = 49;
// Coefficients this small are left out, as the reference meter leaves them out.
constexpr double kAlmostZero = 0.000001;
// Frames per pass: the sums and the lines of one pass stay in the first-level cache.
constexpr size_t kBlockFrames = 1024;

// Four doubles as one vector: two SSE2 registers, or one AVX register in the variant for
// processors that have AVX2; plain code where there are no vectors.
using TQuad = double __attribute__((vector_size(32)));
// The compilers note that such a vector, given or returned, is passed differently with AVX than
// without: no call of these helpers crosses that line (see below), so the note says nothing here.
#pragma GCC diagnostic ignored "-Wpsabi"
constexpr size_t kLanes = 4;

// The helpers that take or give a TQuad are always inlined: GCC calls a function from the AVX2
// variant below with the AVX2 convention for 32-byte vectors (in a register), where the function,
// compiled for the baseline, takes and gives them in memory. Out of line (unoptimised, or at -O1)
// such a call would read and write at whatever address the caller left in a register.
inline __attribute__((always_inline)) TQuad Load(const double* iAt) {
  TQuad v;
  std::memcpy(&v, iAt, sizeof v);
  return v;
}

// The larger of a magnitude and the largest so far, lane by lane; a NaN never wins, since every
// comparison with it is false (as in the reference, which compares the same way).
inline __attribute__((always_inline)) TQuad KeepLarger(TQuad iLargest, TQuad iValue) {
  const TQuad magnitude = iValue > -iValue ? iValue : -iValue;
  return magnitude > iLargest ? magnitude : iLargest;
}

// The largest magnitude of a phase's outputs for the block at iInput (its history before it), 0
// if none. Each output adds its products in the reference's order, in double, so it is the same
// double; the reference keeps the largest of them rounded to float, which is the largest of them
// rounded once, since rounding keeps the order. Sixteen outputs at a time stay in vector
// registers across the taps.
inline __attribute__((always_inline)) double LargestOutputOf(const std::vector<double>& iCoefficients,
                                                             const std::vector<int>& iLags, const double* iInput,
                                                             size_t iCount) {
  constexpr size_t kQuads = 4, kStrip = kLanes * kQuads;
  const size_t taps = iCoefficients.size();
  const double* coefficients = iCoefficients.data();
  const int* lags = iLags.data();
  TQuad largest[kQuads] = {};
  size_t n = 0;
  for (; n + kStrip <= iCount; n += kStrip) {
    TQuad sums[kQuads] = {};
    for (size_t t = 0; t < taps; ++t) {
      const double* in = iInput + (ptrdiff_t(n) - lags[t]);
      const TQuad k = TQuad{} + coefficients[t];
#pragma GCC unroll 4
      for (size_t q = 0; q < kQuads; ++q) sums[q] += Load(in + kLanes * q) * k;
    }
#pragma GCC unroll 4
    for (size_t q = 0; q < kQuads; ++q) largest[q] = KeepLarger(largest[q], sums[q]);
  }
  for (; n < iCount; ++n) {
    double sum = 0.0;
    for (size_t t = 0; t < taps; ++t) sum += iInput[ptrdiff_t(n) - lags[t]] * coefficients[t];
    largest[0] = KeepLarger(largest[0], TQuad{sum});
  }
  double result = 0;
  for (const TQuad& quad : largest)
    for (size_t lane = 0; lane < kLanes; ++lane) result = std::max(result, quad[lane]);
  return result;
}

using TLargestOutput = double (*)(const std::vector<double>&, const std::vector<int>&, const double*, size_t);

double LargestOutputPlain(const std::vector<double>& iCoefficients, const std::vector<int>& iLags,
                          const double* iInput, size_t iCount) {
  return LargestOutputOf(iCoefficients, iLags, iInput, iCount);
}

// The same code for AVX2, chosen at the first use rather than by the loader (an indirect
// function), which the sanitizers' instrumentation cannot run that early.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) double LargestOutputAvx2(const std::vector<double>& iCoefficients,
                                                         const std::vector<int>& iLags, const double* iInput,
                                                         size_t iCount) {
  return LargestOutputOf(iCoefficients, iLags, iInput, iCount);
}

TLargestOutput ChooseLargestOutput() {
  return __builtin_cpu_supports("avx2") ? LargestOutputAvx2 : LargestOutputPlain;
}
#else
TLargestOutput ChooseLargestOutput() { return LargestOutputPlain; }
#endif

double LargestOutput(const std::vector<double>& iCoefficients, const std::vector<int>& iLags, const double* iInput,
                     size_t iCount) {
  static const TLargestOutput chosen = ChooseLargestOutput();
  return chosen(iCoefficients, iLags, iInput, iCount);
}

}  // namespace

TTruePeakMeter::TTruePeakMeter(int iChannels, int iSampleRate)
    : fChannels(std::max(1, iChannels)), fLines(size_t(fChannels)), fPeaks(size_t(fChannels), 0.0f) {
  const unsigned factor = iSampleRate < 96000 ? 4 : iSampleRate < 192000 ? 2 : 0;
  if (factor == 0) return;
  fPhases.resize(factor);
  // The expressions are written as the reference meter evaluates them, so each coefficient is the
  // same double.
  for (unsigned j = 0; j < kTaps; ++j) {
    const double m = double(j) - double(kTaps - 1) / 2.0;
    double c = 1.0;
    if (std::fabs(m) > kAlmostZero) c = std::sin(m * M_PI / factor) / (m * M_PI / factor);
    c *= 0.5 * (1 - std::cos(2 * M_PI * j / (kTaps - 1)));
    if (std::fabs(c) > kAlmostZero) {
      TPhase& phase = fPhases[j % factor];
      phase.Coefficients.push_back(c);
      phase.Lags.push_back(int(j / factor));
      fHistory = std::max(fHistory, int(j / factor));
    }
  }
  for (auto& line : fLines) line.assign(size_t(fHistory) + kBlockFrames, 0.0);
}

void TTruePeakMeter::Add(const float* iFrames, size_t iCount) {
  if (fPhases.empty()) return;
  const TFlushToZero flush;
  for (size_t done = 0; done < iCount; done += kBlockFrames)
    AddBlock(iFrames + done * size_t(fChannels), std::min(kBlockFrames, iCount - done));
}

void TTruePeakMeter::AddBlock(const float* iFrames, size_t iCount) {
  const size_t history = size_t(fHistory);
  for (int c = 0; c < fChannels; ++c) {
    // The samples in double once (exact), rather than once per tap.
    double* line = fLines[size_t(c)].data();
    for (size_t n = 0; n < iCount; ++n) line[history + n] = iFrames[n * size_t(fChannels) + size_t(c)];
    double largest = 0;
    for (const TPhase& phase : fPhases)
      largest = std::max(largest, LargestOutput(phase.Coefficients, phase.Lags, line + history, iCount));
    fPeaks[size_t(c)] = std::max(fPeaks[size_t(c)], float(largest));
    // The newest samples are the next block's history.
    std::copy(line + iCount, line + iCount + history, line);
  }
}

}  // namespace velora
