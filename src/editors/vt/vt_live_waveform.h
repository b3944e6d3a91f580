// The live picture of what the voice-track recorder's microphone records: one peak per pixel
// column, the last 10 seconds across the panel, scrolling left once the panel is full. The
// recording device's thread feeds every block it records (HandleStreamData); the block's peaks
// are collected without the lock, which it holds only to publish them. The picture keeps one
// value per column and is drawn through an off-screen image, so an hour of recording costs no
// more to show than a second.
#pragma once

#include <QImage>
#include <QWidget>
#include <atomic>
#include <mutex>
#include <vector>

#include "application/virtual_wav.h"
#include "editors/waveform/waveform_drawing.h"

namespace velora {

class TVTLiveWaveform : public QWidget {
 public:
  // The seconds the panel shows.
  static constexpr int kShownSeconds = 10;

  explicit TVTLiveWaveform(QWidget* parent = nullptr);

  void SetSkin(const TWaveformSkin& skin);
  const TWaveformSkin& Skin() const { return fRecordWaveformSkin; }

  // Empties the picture for a recording of this format over the panel's present width; a resize
  // empties it again for the new width. A panel without width shows nothing.
  void Reset(int sampleRate, int channelCount, TSampleFormat format);
  // One recorded block: 32-bit floats or 16-bit integers, channels interleaved. Any thread.
  void HandleStreamData(const void* data, int byteCount);

  // The columns holding peaks, from the left, and a copy of their values.
  int PeakCount();
  std::vector<float> Peaks();
  int SamplesPerPixel() const { return fRecordPeakSamplesPerPixel.load(std::memory_order_relaxed); }

  // Draws the picture into the off-screen image (the panel's size) and returns it.
  const QImage& RenderPicture();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ResetLocked();

  TWaveformSkin fRecordWaveformSkin;
  QImage fRecordWaveformDoublebuffer;
  std::vector<float> fPaintPeaks;  // the GUI thread's copy while it draws

  // Guarded by fRecordPeakDataMutex.
  std::mutex fRecordPeakDataMutex;
  std::vector<float> fRecordPeakData;
  int fRecordPeakDataCount = 0;
  int fSampleRate = 0, fChannelCount = 0;  // of the last Reset; 0 before any
  // Written under the mutex, read by the feed without it; each Reset advances the generation, and
  // the feed drops what it collected for an earlier one.
  std::atomic<int> fRecordPeakSamplesPerPixel{0};
  std::atomic<int> fRecordSampleFormat{sfFloat};
  std::atomic<unsigned> fGeneration{0};

  // The feeding thread's own: the column being collected and the peaks of the present block.
  float fRecordPeakValue = 0;
  int fRecordPeakSampleCount = 0;
  unsigned fFeedGeneration = 0;
  std::vector<float> fBlockPeaks;
};

}  // namespace velora
