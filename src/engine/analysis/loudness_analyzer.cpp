#include "engine/analysis/loudness_analyzer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "application/crash_report.h"
#include "engine/analysis/file_decoding.h"
#include "engine/analysis/loudness_meter.h"
#include "engine/analysis/true_peak_meter.h"
#include "framework/translate.h"

namespace velora {

namespace {

constexpr int kMagnitudes = 32768;
constexpr int64_t kNone = -1;

double ToDB(double linear) { return linear > 0 ? 20.0 * std::log10(linear) : -999.0; }

}  // namespace

const TClassInfo& TBassLoudnessAnalyzer::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBassLoudnessAnalyzer>({ClassIDAttribute(QStringLiteral("BassLoudnessAnalyzer"))});
  return info;
}

void TBassLoudnessAnalyzer::AnalyzeFile(const Ref<IFileData>& iFileData, TLoudnessInfo& oResult,
                                        const Ref<IProgressIndicator>& iPIndicator) {
  const Ref<IProgressIndicator> progress = IndicatorOrSilent(iPIndicator);
  auto decoder = OpenFileDataDecoder(iFileData, true);
  const int channels = decoder->Channels();
  const int rate = decoder->SampleRate();
  if (channels < 1 || rate < 5)
    throw EBassAudio(
        QStringLiteral("Loudness analysis: no audio format (%1 channels, %2 Hz)").arg(channels).arg(rate), 0);
  // Integrated loudness, sample peak and true peak: the figures of libebur128 (integrated and
  // true-peak modes) from meters of our own at a fraction of its cost.
  TLoudnessMeter loudnessMeter(channels, rate);
  TTruePeakMeter truePeakMeter(channels, rate);

  // Per 16-bit magnitude the first and the last byte position (of the float stream) it occurs at.
  std::vector<int64_t> first(kMagnitudes, kNone), last(kMagnitudes, kNone);
  const int64_t lengthFrames = std::max<int64_t>(0, decoder->LengthFrames());
  const int64_t lengthBytes = lengthFrames * channels * 4;
  int64_t counter = 0;
  int64_t total = 0;
  constexpr int64_t kBlockFrames = 131072 / 8;
  std::vector<float> block(size_t(kBlockFrames * channels));

  progress->SetTitle(Tr("Analyzing..."));
  progress->SetRateMode(rmPercent);
  progress->SetMax(1000);
  progress->StartProgress();
  try {
    for (;;) {
      const int64_t frames = decoder->Read(block.data(), kBlockFrames);
      if (frames <= 0) break;
      loudnessMeter.Add(block.data(), size_t(frames));
      truePeakMeter.Add(block.data(), size_t(frames));
      const int64_t samples = frames * channels;
      for (int64_t i = 0; i < samples; ++i) {
        const int m = std::clamp(int(std::fabs(block[size_t(i)]) * 32767.0f), 0, kMagnitudes - 1);
        if (first[size_t(m)] == kNone) first[size_t(m)] = counter;
        last[size_t(m)] = counter;
        counter += 4;
      }
      total += samples * 4;
      progress->SetPosition(lengthBytes > 0 ? std::clamp<int64_t>(std::llround(double(total) / lengthBytes * 1000), 0, 1000) : 0);
      // Long files take a while: the freeze check must not take the analysis for a hung thread.
      FreezeCheckSignOfLifeIfWatched();
      if (progress->WasCanceled()) throw EAbort();
    }
  } catch (...) {
    progress->StopProgress();
    throw;
  }
  progress->StopProgress();

  // Cumulative from the top: first[m] and last[m] then cover every magnitude of m or more.
  for (int m = kMagnitudes - 2; m >= 0; --m) {
    const int64_t f = first[size_t(m + 1)];
    if (f != kNone && (first[size_t(m)] == kNone || f < first[size_t(m)])) first[size_t(m)] = f;
    last[size_t(m)] = std::max(last[size_t(m)], last[size_t(m + 1)]);
  }

  // A true peak is never below the sample peak (without oversampling it is the sample peak).
  const double samplePeak = loudnessMeter.SamplePeak();
  double truePeak = samplePeak;
  for (int c = 0; c < channels; ++c) truePeak = std::max(truePeak, truePeakMeter.Peak(c));
  const double loudness = loudnessMeter.IntegratedLoudness();
  const double bytesPerSecond = double(channels) * 4.0 * rate;
  oResult.Duration = double(lengthFrames) / rate;
  oResult.Levels[size_t(ltPeak)] = float(ToDB(samplePeak));
  oResult.Levels[size_t(ltTruePeak)] = float(ToDB(truePeak));
  // Silence (or audio too short to measure) has no loudness: the same -999 as a silent peak.
  oResult.Levels[size_t(ltLoudness)] = std::isfinite(loudness) ? float(loudness) : -999.0f;
  for (int level = TLoudnessInfo::kLowestLevel; level <= 0; ++level) {
    const int m = std::clamp(int(std::pow(10.0, level / 20.0) * 32767.0), 0, kMagnitudes - 1);
    const size_t index = size_t(level - TLoudnessInfo::kLowestLevel);
    // A byte position is that of one float of one channel: its frame gives the time.
    auto seconds = [&](int64_t bytes) { return bytes == kNone ? -1.0 : double(bytes / (4 * channels)) * 4 * channels / bytesPerSecond; };
    oResult.FirstSampleValuePosition[index] = seconds(first[size_t(m)]);
    oResult.LastSampleValuePosition[index] = seconds(last[size_t(m)]);
  }
}

}  // namespace velora
