// The true-peak meter built without optimisation, for the tests: see true_peak_meter_unoptimised.cpp.
#pragma once

#include <cstddef>
#include <vector>

namespace velora::test {

// Every channel's true peak (TTruePeakMeter::Peak) of interleaved audio, given to a meter compiled
// without optimisation in pieces of iPiece frames.
std::vector<double> UnoptimisedTruePeaks(int iChannels, int iRate, const std::vector<float>& iAudio, size_t iPiece);

}  // namespace velora::test
