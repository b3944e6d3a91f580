// The level meter: the peak of each channel over the last 10 or 20 ms, whatever block sizes the
// consumer pulls (blocks cross the meter's 1 ms units).
#include <gtest/gtest.h>

#include "audio_test_util.h"
#include "audiolib/mixer.h"

namespace velora::audio::test {
namespace {

TEST(Meter, PeaksPerChannelOverTheWindowWhateverTheBlocks) {
  constexpr int kRate = 44100;
  constexpr int64_t kEnd = kRate;
  // Channel 0: 0.2 with one -0.9 spike 5 ms before the end (in both windows); channel 1: -0.3
  // with one 0.7 spike 15 ms before the end (only in the 20 ms window).
  auto source = ProcedureChannel::Create(kRate, 2, [](float* out, int64_t n, int64_t pos) {
    for (int64_t f = 0; f < n; ++f) {
      out[f * 2] = pos + f == kEnd - 220 ? -0.9f : 0.2f;
      out[f * 2 + 1] = pos + f == kEnd - 661 ? 0.7f : -0.3f;
    }
    return n;
  });
  auto mixer = Mixer::Create(kRate, 2);
  mixer->AddSource(source);
  OfflineRender render(mixer);
  for (int64_t done = 0; done < kEnd;) done += render.Render(std::min<int64_t>(37, kEnd - done));
  EXPECT_EQ(mixer->SourceLevels(*source, 0.01), (std::vector<float>{0.9f, 0.3f}));
  EXPECT_EQ(mixer->SourceLevels(*source, 0.02), (std::vector<float>{0.9f, 0.7f}));
}

}  // namespace
}  // namespace velora::audio::test
