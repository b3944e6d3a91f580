// The live microphone waveform of the voice-track recorder: the columns a full-scale square wave
// and silence draw, the last ten seconds scrolling left, blocks larger than the panel, a feed
// from another thread while the GUI thread draws, and a panel without width.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "editors/vt/vt_live_waveform.h"

namespace velora {
namespace {

constexpr int kRate = 48000;

// `seconds` of a 16-bit square wave at full scale (100 Hz), mono.
std::vector<int16_t> Square16(double seconds) {
  std::vector<int16_t> samples(size_t(seconds * kRate));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 240) % 2 == 0 ? int16_t(32767) : int16_t(-32768);
  return samples;
}

// Feeds float samples in blocks of 10 ms of `channels` channels.
void FeedFloat(TVTLiveWaveform& view, double seconds, float value, int channels = 1) {
  std::vector<float> block(size_t(kRate / 100 * channels), value);
  for (int b = 0; b < int(std::lround(seconds * 100)); ++b)
    view.HandleStreamData(block.data(), int(block.size() * sizeof(float)));
}

// The rows painted in the pen's colour in column x.
std::vector<int> PaintedRows(const QImage& picture, int x, QRgb pen) {
  std::vector<int> rows;
  for (int y = 0; y < picture.height(); ++y)
    if (picture.pixel(x, y) == pen) rows.push_back(y);
  return rows;
}

TEST(VTLiveWaveform, AFullScaleSquareFillsEachColumnAndSilenceLeavesOnePixelInTheMiddle) {
  TVTLiveWaveform view;
  view.resize(200, 60);
  view.Reset(kRate, 1, sf16bit);
  EXPECT_EQ(view.SamplesPerPixel(), kRate * 10 / 200);
  const std::vector<int16_t> square = Square16(5);
  for (size_t at = 0; at < square.size(); at += kRate / 100)
    view.HandleStreamData(square.data() + at, int(kRate / 100 * sizeof(int16_t)));
  const std::vector<int16_t> silence(size_t(kRate / 100), 0);
  for (int b = 0; b < 500; ++b) view.HandleStreamData(silence.data(), int(silence.size() * sizeof(int16_t)));
  ASSERT_EQ(view.PeakCount(), 200);

  const QImage& picture = view.RenderPicture();
  ASSERT_EQ(picture.size(), QSize(200, 60));
  const QRgb pen = view.Skin().Color(wcNormal).rgb();
  const QRgb background = view.Skin().Color(wcBackground).rgb();
  ASSERT_NE(pen, background);
  // h = 58: from the top row down to trunc(29 * (1 + 32767/32768)) = 57, its last pixel left out.
  std::vector<int> full;
  for (int y = 0; y <= 56; ++y) full.push_back(y);
  for (int x : {0, 57, 99}) EXPECT_EQ(PaintedRows(picture, x, pen), full) << x;
  for (int x : {100, 150, 199}) EXPECT_EQ(PaintedRows(picture, x, pen), std::vector<int>{29}) << x;
  EXPECT_EQ(picture.pixel(0, 59), background);
}

TEST(VTLiveWaveform, TheLastTenSecondsScrollLeft) {
  TVTLiveWaveform view;
  view.resize(100, 40);
  view.Reset(kRate, 2, sfFloat);
  FeedFloat(view, 5, 0.5f, 2);
  std::vector<float> peaks = view.Peaks();
  ASSERT_EQ(peaks.size(), 50u) << "the panel fills from the left";
  FeedFloat(view, 7, 0.0f, 2);
  peaks = view.Peaks();
  ASSERT_EQ(peaks.size(), 100u);
  // 12 s recorded: the first 2 s are gone, 3 s of sound remain at the left.
  for (int x = 0; x < 100; ++x) EXPECT_FLOAT_EQ(peaks[size_t(x)], x < 30 ? 0.5f : 0.0f) << x;

  // One block longer than the panel leaves only its newest columns.
  std::vector<float> block(size_t(kRate * 2 * 12));
  for (size_t i = 0; i < block.size(); ++i) block[i] = i < block.size() - size_t(kRate * 2) ? 0.25f : 0.75f;
  view.HandleStreamData(block.data(), int(block.size() * sizeof(float)));
  peaks = view.Peaks();
  ASSERT_EQ(peaks.size(), 100u);
  for (int x = 0; x < 100; ++x) EXPECT_FLOAT_EQ(peaks[size_t(x)], x < 90 ? 0.25f : 0.75f) << x;

  // A reset (the next recording) empties the panel and starts the running column afresh.
  std::vector<float> half(size_t(view.SamplesPerPixel() / 2), 1.0f);
  view.HandleStreamData(half.data(), int(half.size() * sizeof(float)));
  view.Reset(kRate, 2, sfFloat);
  EXPECT_EQ(view.PeakCount(), 0);
  std::vector<float> quiet(size_t(view.SamplesPerPixel()), 0.1f);
  view.HandleStreamData(quiet.data(), int(quiet.size() * sizeof(float)));
  ASSERT_EQ(view.Peaks(), std::vector<float>{0.1f});
}

TEST(VTLiveWaveform, FedFromAnotherThreadWhileTheGUIThreadDrawsAndResizes) {
  TVTLiveWaveform view;
  view.resize(300, 50);
  view.show();  // a shown panel hears of its resizes at once
  view.Reset(kRate, 2, sfFloat);
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    FeedFloat(view, 30, 0.5f, 2);
    done = true;
  });
  int frames = 0;
  while (!done) {
    view.RenderPicture();
    if (++frames == 20) view.resize(400, 50);  // a resize empties the panel for the new width
  }
  feeder.join();
  // Whatever arrived after the resize filled the new width; 30 s is more than it holds.
  if (frames >= 20) {
    EXPECT_EQ(view.SamplesPerPixel(), kRate * 2 * 10 / 400);
  }
  QApplication::processEvents();
  FeedFloat(view, 10, 0.5f, 2);
  const std::vector<float> peaks = view.Peaks();
  ASSERT_EQ(int(peaks.size()), view.width());
  for (float peak : peaks) EXPECT_FLOAT_EQ(peak, 0.5f);
}

TEST(VTLiveWaveform, APanelWithoutWidthStaysEmpty) {
  TVTLiveWaveform view;
  view.resize(0, 40);
  view.Reset(kRate, 1, sfFloat);
  EXPECT_EQ(view.SamplesPerPixel(), 0);
  FeedFloat(view, 1, 0.5f);
  EXPECT_EQ(view.PeakCount(), 0);
  EXPECT_TRUE(view.RenderPicture().isNull() || view.RenderPicture().width() == 0);
  // Before any reset nothing is collected either.
  TVTLiveWaveform fresh;
  fresh.resize(100, 40);
  FeedFloat(fresh, 1, 0.5f);
  EXPECT_EQ(fresh.PeakCount(), 0);
}

}  // namespace
}  // namespace velora
