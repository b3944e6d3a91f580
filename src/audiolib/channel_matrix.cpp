/*
 * Builds a zeroed gain matrix, then picks one branch by the pair of channel counts and writes the
 * non-zero gains through a small setter that counts from 1. Equal counts, and pairs with no entry
 * of their own, get a plain diagonal, so channels beyond the smaller count stay silent.
 */
#include "audiolib/channel_matrix.h"

#include <cstddef>

namespace velora::audio {

namespace {
// Single-precision values of the square-root-two family used by the table.
constexpr float kA = 0.4142136f;  // sqrt(2) - 1
// Rows made from these gains sum to sqrt(2), or to 2 from six sources up, not to 1: three to mono
// gives 0.4142 + 0.4142 + 0.5858 = 1.4142, so full-scale sources in phase go past full scale.
constexpr float kB = 0.5857865f;  // 2 - sqrt(2)
constexpr float kC = 0.2928932f;  // 1 - 1/sqrt(2)
constexpr float kD = 0.2071068f;  // (sqrt(2) - 1) / 2
constexpr float kE = 0.8284271f;  // 2 (sqrt(2) - 1)
}  // namespace

std::vector<float> StandardMixMatrix(int S, int N) {
  std::vector<float> m(static_cast<std::size_t>(S) * N, 0.0f);
  if (S <= 0 || N <= 0) return m;
  // o and s count from 1, as speakers are numbered.
  auto set = [&](int o, int s, float g) {
    // With S = 6, set(2, 3, g) writes index 1 * 6 + 2 = 8; numbers out of range are ignored.
    if (o >= 1 && o <= N && s >= 1 && s <= S) m[static_cast<std::size_t>(o - 1) * S + (s - 1)] = g;
  };
  auto identity = [&] {
    for (int i = 1; i <= (S < N ? S : N); ++i) set(i, i, 1.0f);
  };
  if (N == S) {
    identity();
  } else if (N > S) {
    if (S == 1) {
      // Other counts, such as 5 or 7, get the mono source on output 1 alone.
      if (N == 2 || N == 3 || N == 4 || N == 6 || N == 8)
        for (int o = 1; o <= N; ++o) set(o, 1, 1.0f);
      else
        set(1, 1, 1.0f);
    } else if (S == 2 && N == 4) {
      set(1, 1, 1.0f), set(3, 1, 1.0f), set(2, 2, 1.0f), set(4, 2, 1.0f);
    } else if (S == 2 && (N == 6 || N == 8)) {
      set(1, 1, 1.0f), set(5, 1, 1.0f), set(2, 2, 1.0f), set(6, 2, 1.0f);
    } else {
      identity();
    }
  } else if (N == 1 && S == 2) {
    set(1, 1, 0.5f), set(1, 2, 0.5f);
  } else if (N == 1 && S == 3) {
    set(1, 1, kA), set(1, 2, kA), set(1, 3, kB);
  } else if (N == 1 && S == 4) {
    set(1, 1, kA), set(1, 2, kA), set(1, 3, kC), set(1, 4, kC);
  } else if (N == 1 && S == 5) {
    set(1, 1, kC), set(1, 2, kC), set(1, 3, kA), set(1, 4, kD), set(1, 5, kD);
  } else if (N == 1 && S >= 6 && S <= 8) {
    set(1, 1, kC), set(1, 2, kC), set(1, 3, kA), set(1, 4, kB), set(1, 5, kD), set(1, 6, kD);
  } else if (N == 2 && S == 3) {
    set(1, 1, kE), set(1, 3, kB), set(2, 2, kE), set(2, 3, kB);
  } else if (N == 2 && S == 4) {
    set(1, 1, kE), set(1, 3, kB), set(2, 2, kE), set(2, 4, kB);
  } else if (N == 2 && S == 5) {
    set(1, 1, kB), set(1, 3, kA), set(1, 4, kA);
    set(2, 2, kB), set(2, 3, kA), set(2, 5, kA);
  } else if (N == 2 && S >= 6 && S <= 8) {
    set(1, 1, kB), set(1, 3, kA), set(1, 4, kB), set(1, 5, kA);
    set(2, 2, kB), set(2, 3, kA), set(2, 4, kB), set(2, 6, kA);
  } else {
    // Six to four, for example, keeps sources 1 to 4 and drops 5 and 6.
    identity();
  }
  return m;
}

}  // namespace velora::audio
