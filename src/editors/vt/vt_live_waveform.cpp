/*
 * Reduces recorded sound to one peak per pixel column and draws the columns as a waveform. Reset
 * fixes the scale and empties the picture; HandleStreamData then collects peaks on the feeding
 * thread and publishes them to fRecordPeakData under the mutex, and RenderPicture copies them out
 * under the same mutex before drawing. A generation counter ties the two sides together, so peaks
 * collected for an earlier scale never reach the new picture. The feed requests no repaint, so the
 * widget's user has to do that for new peaks to show.
 */
#include "editors/vt/vt_live_waveform.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace velora {

TVTLiveWaveform::TVTLiveWaveform(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pbRecordWaveform"));
  // Qt then skips erasing the background, which suits a paintEvent that covers the whole widget
  // with the picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TVTLiveWaveform::SetSkin(const TWaveformSkin& skin) {
  fRecordWaveformSkin = skin;
  update();
}

void TVTLiveWaveform::Reset(int sampleRate, int channelCount, TSampleFormat format) {
  {
    std::lock_guard lock(fRecordPeakDataMutex);
    fSampleRate = std::max(sampleRate, 0);
    fChannelCount = std::max(channelCount, 0);
    fRecordSampleFormat.store(format, std::memory_order_relaxed);
    ResetLocked();
  }
  update();
}

// The caller holds fRecordPeakDataMutex. The scale counts single values of all channels: 44100 Hz,
// 2 channels and 10 seconds are 882000 values, so 600 columns take 1470 each. A panel without
// columns gets 0, which makes the feed ignore its blocks.
void TVTLiveWaveform::ResetLocked() {
  const int columns = std::max(width(), 0);
  fRecordPeakData.assign(size_t(columns), 0.0f);
  fRecordPeakDataCount = 0;
  const int64_t samples = int64_t(fSampleRate) * fChannelCount * kShownSeconds;
  fRecordPeakSamplesPerPixel.store(columns > 0 ? int(std::min<int64_t>(samples / columns, INT32_MAX)) : 0,
                                   std::memory_order_relaxed);
  // Comes last: the release pairs with the acquire in HandleStreamData, so a feed that sees the
  // new generation also sees the new scale and format.
  fGeneration.fetch_add(1, std::memory_order_release);
}

void TVTLiveWaveform::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  std::lock_guard lock(fRecordPeakDataMutex);
  if (fSampleRate > 0) ResetLocked();
}

void TVTLiveWaveform::HandleStreamData(const void* data, int byteCount) {
  const unsigned generation = fGeneration.load(std::memory_order_acquire);
  const int perPixel = fRecordPeakSamplesPerPixel.load(std::memory_order_relaxed);
  const auto format = TSampleFormat(fRecordSampleFormat.load(std::memory_order_relaxed));
  // A column begun before the reset was counted on the old scale and is thrown away.
  if (generation != fFeedGeneration) {
    fFeedGeneration = generation;
    fRecordPeakValue = 0;
    fRecordPeakSampleCount = 0;
  }
  if (perPixel <= 0 || !data || byteCount <= 0) return;

  fBlockPeaks.clear();
  auto take = [&](float value) {
    // The signed maximum: the picture is symmetric only for symmetric sound.
    if (value > fRecordPeakValue) fRecordPeakValue = value;
    // A column not yet full stays in the members and is continued by the next block.
    if (++fRecordPeakSampleCount >= perPixel) {
      fBlockPeaks.push_back(fRecordPeakValue);
      fRecordPeakValue = 0;
      fRecordPeakSampleCount = 0;
    }
  };
  if (format == sf16bit) {
    const int count = byteCount / int(sizeof(int16_t));
    const auto* samples = static_cast<const int16_t*>(data);
    for (int i = 0; i < count; ++i) take(float(samples[i]) / 32768.0f);
  } else {
    const int count = byteCount / int(sizeof(float));
    const auto* samples = static_cast<const float*>(data);
    for (int i = 0; i < count; ++i) take(samples[i]);
  }
  if (fBlockPeaks.empty()) return;

  std::lock_guard lock(fRecordPeakDataMutex);
  // The generation changes only under this mutex, so it cannot move again before the peaks are
  // stored.
  if (fGeneration.load(std::memory_order_relaxed) != generation) return;  // reset meanwhile
  const int columns = int(fRecordPeakData.size());
  const int added = int(fBlockPeaks.size());
  float* peaks = fRecordPeakData.data();
  if (added >= columns) {
    if (columns > 0) std::memcpy(peaks, fBlockPeaks.data() + (added - columns), size_t(columns) * sizeof(float));
    fRecordPeakDataCount = columns;
    return;
  }
  // Scrolls left to make room. With 600 columns, 598 filled and 5 new peaks, overflow is 3: 595
  // old peaks move 3 places left and the new ones fill the rest. It takes memmove because the two
  // ranges can overlap.
  const int overflow = fRecordPeakDataCount + added - columns;
  if (overflow > 0) {
    std::memmove(peaks, peaks + overflow, size_t(fRecordPeakDataCount - overflow) * sizeof(float));
    fRecordPeakDataCount -= overflow;
  }
  std::memcpy(peaks + fRecordPeakDataCount, fBlockPeaks.data(), size_t(added) * sizeof(float));
  fRecordPeakDataCount += added;
}

int TVTLiveWaveform::PeakCount() {
  std::lock_guard lock(fRecordPeakDataMutex);
  return fRecordPeakDataCount;
}

std::vector<float> TVTLiveWaveform::Peaks() {
  std::lock_guard lock(fRecordPeakDataMutex);
  return {fRecordPeakData.begin(), fRecordPeakData.begin() + fRecordPeakDataCount};
}

const QImage& TVTLiveWaveform::RenderPicture() {
  const QSize area = size();
  if (fRecordWaveformDoublebuffer.size() != area)
    fRecordWaveformDoublebuffer = QImage(area, QImage::Format_RGB32);
  if (area.isEmpty()) return fRecordWaveformDoublebuffer;
  fRecordWaveformDoublebuffer.fill(fRecordWaveformSkin.Color(wcBackground));
  {
    // Holding the lock for the copy alone keeps the drawing from blocking the recording thread.
    std::lock_guard lock(fRecordPeakDataMutex);
    const int shown = std::min({area.width(), fRecordPeakDataCount, int(fRecordPeakData.size())});
    fPaintPeaks.assign(fRecordPeakData.begin(), fRecordPeakData.begin() + shown);
  }
  // Each column is a line from the peak above the middle down to its mirror, its last pixel left
  // out; so silence is one pixel at the middle.
  const int height = area.height();
  // With a height of 102, h is 100: a peak of 0.5 covers rows 25 to 74, and silence gives 50 and
  // 51, so row 50 alone.
  const int h = height - 2;
  const QRgb pen = fRecordWaveformSkin.Color(wcNormal).rgb();
  const qsizetype stride = fRecordWaveformDoublebuffer.bytesPerLine() / qsizetype(sizeof(QRgb));
  auto* bits = reinterpret_cast<QRgb*>(fRecordWaveformDoublebuffer.bits());
  for (int x = 0; x < int(fPaintPeaks.size()); ++x) {
    const double v = std::clamp(double(fPaintPeaks[size_t(x)]), -2.0, 2.0);
    const int from = int(std::trunc(h / 2.0 * (1 - v)));
    const int to = std::max(h / 2 + 1, int(std::trunc(h / 2.0 * (1 + v))));
    // Drawn from `from` towards `to`; a peak below zero runs upwards.
    const int first = std::max(from <= to ? from : to + 1, 0);
    const int last = std::min(from <= to ? to - 1 : from, height - 1);
    for (int y = first; y <= last; ++y) bits[y * stride + x] = pen;
  }
  return fRecordWaveformDoublebuffer;
}

void TVTLiveWaveform::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, RenderPicture());
}

}  // namespace velora
