// The voice-track recorder's live microphone waveform on an 800-pixel panel, fed with 10 ms
// blocks of 48 kHz stereo float as the recording device delivers them: the feed time per block,
// and the paint time after 10 s and after 30 min of recording, with their ratio. The goals: a
// feed under 50 us, a paint under 1 ms, a ratio of at most 1.1 (a long recording costs no more
// to show than a short one). Runs on any display (QT_QPA_PLATFORM=offscreen by default).
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "editors/vt/vt_live_waveform.h"

using namespace velora;

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBlockFrames = kRate / 100;
constexpr int kPaints = 200;

// A 440 Hz tone whose level wanders, so that the columns differ.
std::vector<float> Block(int index) {
  std::vector<float> block(size_t(kBlockFrames * kChannels));
  const double level = 0.2 + 0.7 * std::fabs(std::sin(index * 0.013));
  for (int f = 0; f < kBlockFrames; ++f) {
    const auto value = float(level * std::sin(2 * M_PI * 440.0 * (double(index) * kBlockFrames + f) / kRate));
    for (int c = 0; c < kChannels; ++c) block[size_t(f * kChannels + c)] = value;
  }
  return block;
}

// Feeds `blocks` blocks starting at `first`; the mean time per block in microseconds.
double Feed(TVTLiveWaveform& view, const std::vector<std::vector<float>>& material, int first, int blocks) {
  QElapsedTimer timer;
  timer.start();
  for (int i = first; i < first + blocks; ++i) {
    const std::vector<float>& block = material[size_t(i) % material.size()];
    view.HandleStreamData(block.data(), int(block.size() * sizeof(float)));
  }
  return double(timer.nsecsElapsed()) / 1e3 / blocks;
}

// The median of kPaints full repaints of the shown panel, in milliseconds.
double Paint(TVTLiveWaveform& view) {
  std::vector<double> times;
  QElapsedTimer timer;
  for (int i = 0; i < kPaints; ++i) {
    timer.restart();
    view.repaint();
    times.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::nth_element(times.begin(), times.begin() + kPaints / 2, times.end());
  return times[kPaints / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TVTLiveWaveform view;
  view.resize(800, 92);
  view.show();
  QApplication::processEvents();
  view.Reset(kRate, kChannels, sfFloat);

  // One minute of material, repeated.
  std::vector<std::vector<float>> material;
  for (int i = 0; i < 6000; ++i) material.push_back(Block(i));

  const int tenSeconds = 10 * 100;
  const int thirtyMinutes = 30 * 60 * 100;
  const double feedShort = Feed(view, material, 0, tenSeconds);
  const double paintShort = Paint(view);
  const double feedLong = Feed(view, material, tenSeconds, thirtyMinutes - tenSeconds);
  const double paintLong = Paint(view);
  std::printf("feed per 10 ms block (48 kHz stereo float): %.2f us over the first 10 s, %.2f us up to 30 min\n",
              feedShort, feedLong);
  std::printf("paint of the 800-pixel panel: %.3f ms after 10 s, %.3f ms after 30 min\n", paintShort, paintLong);
  std::printf("paint ratio (30 min / 10 s): %.2f\n", paintLong / paintShort);
  return 0;
}
