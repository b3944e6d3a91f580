// Results too small for a float or double become zero while an object of this class lives (the
// processor's flush-to-zero mode, on x86-64), as libebur128 runs its filters; the meters that give
// its figures run theirs the same way. It also spares the processor the slow path of denormals.
#pragma once

#if defined(__SSE2_MATH__)
#include <xmmintrin.h>
#endif

namespace velora {

class TFlushToZero {
public:
#if defined(__SSE2_MATH__)
  TFlushToZero() : fSaved(_mm_getcsr()) { _mm_setcsr(fSaved | _MM_FLUSH_ZERO_ON); }
  ~TFlushToZero() { _mm_setcsr(fSaved); }
  TFlushToZero(const TFlushToZero&) = delete;
  TFlushToZero& operator=(const TFlushToZero&) = delete;

private:
  unsigned fSaved;
#endif
};

}  // namespace velora
