/*
 * Finds cue positions and peak levels by reading decoded float samples block by block.
 * PerformAutoCueSelective narrows the requested cue types to the enabled ones, has Scan search the
 * item's file and writes the results to the item. NormalizeFiles runs NormalizeFile for the
 * entries of a playlist, and that turns the peak from GetPeakLevel into the item's amplification.
 * The constructor must have read the thresholds and limits before a scan; each scan or peak
 * measurement opens a decoder of its own.
 */
#include "engine/analysis/auto_cue_engine.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "engine/analysis/file_decoding.h"
#include "framework/conversions.h"
#include "framework/translate.h"
#include "model/file_item.h"
#include "model/item_helpers.h"
#include "model/playlist.h"

namespace velora {

namespace {

const QString kAutoCue = QStringLiteral("AutoCue");

// Gives null when the instance does not offer IInstanceServices; the callers then work with
// built-in defaults.
Ref<IConfiguration> ConfigOf(const Ref<IInstanceData>& instance) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  return services ? services->GetConfig() : nullptr;
}

// Converts dB to a linear amplitude: -30 gives about 0.0316. From -999 down the result is exactly
// 0, so every non-zero sample counts as louder.
double Linear(int db) { return db > -999 ? std::pow(10.0, db / 20.0) : 0.0; }

}  // namespace

TBassAutoCueEngine::TBassAutoCueEngine(Ref<IInstanceData> instance) : TInstanceObject(std::move(instance)) {
  Ref<IConfiguration> config = ConfigOf(GetInstance());
  if (!config) return;
  const char* keys[3] = {"CueIn", "FadeOut", "CueOut"};
  for (int i = 0; i < 3; ++i) {
    const QString key = QLatin1String(keys[i]);
    fEnabled[i] = config->ReadOnOff(ccMain, kAutoCue, key + QStringLiteral("Enabled"), true);
    const QString text = config->ReadString(ccMain, kAutoCue, key + QStringLiteral("Threshold"), QString());
    // Blank text keeps the default from the header. The fraction is cut toward zero, so "-30.7"
    // becomes -30.
    if (!text.trimmed().isEmpty()) fThreshold[i] = int(std::trunc(StrToFloatAnySepDef(text, fThreshold[i])));
  }
  fMaxFadeLength = config->ReadFloat(ccMain, kAutoCue, QStringLiteral("MaxFadeLength"), 0);
  const int bufferSize = config->ReadInteger(ccMain, kAutoCue, QStringLiteral("BufferSize"), 262144);
  // Checked before the cast, because a negative number would wrap to a huge unsigned size (-1 to
  // 4294967295).
  if (bufferSize < 0) throw ERangeError();
  fSearchBufferSize = uint32_t(bufferSize);
}

const TClassInfo& TBassAutoCueEngine::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBassAutoCueEngine>({ClassIDAttribute(QStringLiteral("BassAutoCueEngine"))});
  return info;
}

TBassAutoCueEngine::TScanResult TBassAutoCueEngine::Scan(const Ref<IFilePlaylistItem>& iItem, bool iCueIn,
                                                         bool iFadeOut, bool iCueOut) {
  TScanResult result;
  if (!iCueIn && !iFadeOut && !iCueOut) return result;
  // Bounds the sample buffer: 2^29 floats of 4 bytes would already take 2 GiB.
  if (fSearchBufferSize >= (1u << 29)) throw ERangeError();
  Ref<IConfiguration> config = ConfigOf(GetInstance());
  const bool prescan = !config || config->ReadOnOff(ccMain, kAutoCue, QStringLiteral("SetPos"), true);
  auto decoder = OpenFileDataDecoder(iItem->CreateFileData(), prescan);
  const int channels = decoder->Channels();
  const double bytesPerSecond = double(channels) * 4.0 * decoder->SampleRate();
  const double cueIn = Linear(fThreshold[0]), fadeOut = Linear(fThreshold[1]), cueOut = Linear(fThreshold[2]);
  // Whole frames per block, at least one.
  const int64_t blockFrames = std::max<int64_t>(1, int64_t(fSearchBufferSize) / channels);
  // The default 262144 samples make 131072 stereo frames, about 3 s at 44.1 kHz. With 6 channels
  // the division rounds down to 43690 frames, so a block never ends inside a frame.
  std::vector<float> buffer(size_t(blockFrames * channels));

  if (iCueIn) {
    int64_t position = 0;  // bytes of the float stream
    bool found = false;
    while (!found) {
      const int64_t frames = decoder->Read(buffer.data(), blockFrames);
      if (frames <= 0) break;
      for (int64_t i = 0; i < frames * channels; ++i) {
        if (std::fabs(buffer[size_t(i)]) > cueIn) {
          // Samples are interleaved and 4 bytes each. In 44.1 kHz stereo a second is 352800 bytes,
          // so a hit at i = 88200 in the first block gives 1.0 s.
          result.CueIn = double(position + i * 4) / bytesPerSecond;
          found = true;
          break;
        }
      }
      position += frames * channels * 4;
    }
  }

  bool wantFadeOut = iFadeOut, wantCueOut = iCueOut;
  bool fadeOutFound = false, cueOutFound = false;
  // The backward search starts from the decoder's length; if that is zero or negative, the loop
  // does not run and both positions stay 0.
  int64_t remaining = std::max<int64_t>(0, decoder->LengthFrames());  // frames
  while ((wantFadeOut || wantCueOut) && remaining > 0) {
    const int64_t block = std::min(remaining, blockFrames);
    remaining -= block;
    // Blocks go backward through the file, but each is read forward, hence the seek before every
    // read. For 300000 frames and blocks of 131072 the starts are 168928, 37856 and 0, the last
    // block holding the remaining 37856 frames.
    decoder->Seek(remaining);
    // Only what was read is examined; an empty read ends the search.
    const int64_t frames = decoder->Read(buffer.data(), block);
    if (frames <= 0) break;
    const int64_t blockStart = remaining * channels * 4;
    // Walks from the block's end, so the first hit for a threshold is the last sample above it.
    // The two searches finish independently: usually the lower threshold is met first and the walk
    // goes on for the other.
    for (int64_t i = frames * channels - 1; i >= 0 && (wantFadeOut || wantCueOut); --i) {
      const float magnitude = std::fabs(buffer[size_t(i)]);
      // The position after the sample: the last audible sample's end is where the audio ends.
      const double at = double(blockStart + (i + 1) * 4) / bytesPerSecond;
      if (wantFadeOut && magnitude > fadeOut) {
        result.FadeOut = at;
        wantFadeOut = false;
        fadeOutFound = true;
      }
      if (wantCueOut && magnitude > cueOut) {
        result.CueOut = at;
        wantCueOut = false;
        cueOutFound = true;
      }
    }
  }
  // Both positions must come from this run, since an unfound one is 0 and would give a meaningless
  // distance. With Fade Out at 180 s, Cue Out at 200 s and a limit of 8, Cue Out moves to 188 s.
  if (fadeOutFound && cueOutFound && fMaxFadeLength > 0 && result.CueOut - result.FadeOut > fMaxFadeLength)
    result.CueOut = result.FadeOut + fMaxFadeLength;
  return result;
}

void TBassAutoCueEngine::PerformAutoCueSelective(const Ref<IFilePlaylistItem>& iItem, TCuePositionTypes iTypes) {
  if (!iItem) throw Exception(QStringLiteral("No item"));
  TUpdateScope update(*iItem);
  const bool cueIn = fEnabled[0] && iTypes.Contains(ptCueIn);
  const bool fadeOut = fEnabled[1] && iTypes.Contains(ptFadeOut);
  const bool cueOut = fEnabled[2] && iTypes.Contains(ptCueOut);
  const TScanResult found = Scan(iItem, cueIn, fadeOut, cueOut);
  // The same flags guard the setters: without them the 0 of a position that was not searched would
  // overwrite the item's existing one.
  if (cueIn) iItem->SetCuePosition(ptCueIn, found.CueIn);
  if (fadeOut) iItem->SetCuePosition(ptFadeOut, found.FadeOut);
  if (cueOut) iItem->SetCuePosition(ptCueOut, found.CueOut);
}

double TBassAutoCueEngine::GetPeakLevel(const Ref<IFileData>& iFileData, const Ref<IProgressIndicator>& iPIndicator) {
  const Ref<IProgressIndicator> progress = IndicatorOrSilent(iPIndicator);
  auto decoder = OpenFileDataDecoder(iFileData, true);
  const int channels = decoder->Channels();
  const int64_t length = std::max<int64_t>(0, decoder->LengthFrames());
  // 20 ms per read, as a level meter would take it.
  const int64_t blockFrames = std::max<int64_t>(1, decoder->SampleRate() / 50);
  std::vector<float> buffer(size_t(blockFrames * channels));
  progress->SetTitle(Tr("Normalizing..."));
  progress->SetRateMode(rmPercent);
  progress->SetMax(1000);
  progress->StartProgress();
  float peak = 0;
  int64_t done = 0;
  try {
    for (;;) {
      const int64_t frames = decoder->Read(buffer.data(), blockFrames);
      if (frames <= 0) break;
      // The peak is not limited to 1, so float samples beyond full scale give a level above 0
      // dBFS.
      for (int64_t i = 0; i < frames * channels; ++i) peak = std::max(peak, std::fabs(buffer[size_t(i)]));
      done += frames;
      // Progress runs in thousandths: 441000 of 1764000 frames give 250. An unknown length stays
      // at 0, and the clamp covers files that deliver more frames than announced.
      progress->SetPosition(length > 0 ? std::clamp<int64_t>(std::llround(double(done) / length * 1000), 0, 1000) : 0);
      if (progress->WasCanceled()) throw EAbort();
    }
  } catch (...) {
    progress->StopProgress();
    throw;
  }
  progress->StopProgress();
  return LinearToDB(peak);
}

void TBassAutoCueEngine::NormalizeFile(const Ref<IPlaylistItem>& iItem, const Ref<IProgressIndicator>& iPIndicator) {
  Ref<IFilePlaylistItem> file = iItem ? iItem->AsFile() : nullptr;
  if (!file) throw Exception(Tr("not a file"));
  const double peak = GetPeakLevel(file->CreateFileData(), iPIndicator);
  // Nothing to scale in digital silence: a gain of almost 1000 dB would only wait to do harm.
  if (peak <= -999) return;
  Ref<IConfiguration> config = ConfigOf(GetInstance());
  const double target = config ? config->ReadFloat(ccMain, QStringLiteral("Normalization"), QStringLiteral("PeakTargetLevel"), 0) : 0;
  // Replaces the old amplification instead of adding to it, as the peak was measured on the file's
  // own samples. A peak of -3.5 dB with a target of -1 gives +2.5 dB.
  iItem->SetAmplification(float(target - peak));
}

void TBassAutoCueEngine::NormalizeFiles(const Ref<IPlaylist>& iItems, const Ref<IProgressIndicator>& iPIndicator) {
  const Ref<IProgressIndicator> progress = IndicatorOrSilent(iPIndicator);
  const int count = iItems ? iItems->GetCount() : 0;
  progress->SetMax(count);
  progress->StartProgress();
  try {
    for (int i = 0; i < count; ++i) {
      Ref<IPlaylistItem> item = iItems->GetItem(i);
      Ref<IProgressIndicator> sub = progress->CreateSubIndicator();
      progress->SetCurrentItem(item->GetSummary());
      try {
        NormalizeFile(item, sub);
        progress->AddMessage(FillS(Tr("%s: %.1f dBFS"), {item->GetSummary(), QString::number(item->GetAmplification(), 'f', 1)}));
        progress->StepIt();
      } catch (const EAbort&) {
        throw;
      } catch (const std::exception& e) {
        progress->AddMessage(FillS(Tr("%s: %s"), {item->GetSummary(), QString::fromUtf8(e.what())}));
      }
      // Also catches a cancel that NormalizeFile did not report itself, for example one made while
      // an item failed. The sub-indicator may be null.
      if ((sub && sub->WasCanceled()) || progress->WasCanceled()) throw EAbort();
    }
  } catch (...) {
    progress->StopProgress();
    throw;
  }
  progress->StopProgress();
}

}  // namespace velora
