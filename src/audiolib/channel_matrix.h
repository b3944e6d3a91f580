// The standard gains that place S source channels on N output channels: identity when they
// agree, the up-mix and down-mix table otherwise. Mixers use it for their down-mix option; the
// engine fills its region matrices with it. Speaker order: front left, front right, centre,
// low-frequency, rear left, rear right, then the further pair.
#pragma once

#include <vector>

namespace velora::audio {

// N x S gains, row-major: element [o * S + s] is the gain of source channel s on output o.
std::vector<float> StandardMixMatrix(int sourceChannels, int outputChannels);

}  // namespace velora::audio
