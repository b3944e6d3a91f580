// The process-wide pseudo-random generator behind object IDs and queue handles. It is seeded once,
// on first use, and offers no way to reseed it: a shuffle that reseeded it could make two objects
// or two queues draw the same numbers. Shuffles and schedulers own generators of their own.
#pragma once

#include <cstdint>

namespace velora {

using TObjectID = int64_t;

// A draw from 0 to 2147483646, the range object IDs and queue handles are made of.
int32_t SystemRandom31();

// A new random object ID: the first draw gives the high 32 bits, the second the low 32 bits.
TObjectID NewObjectID();

}  // namespace velora
