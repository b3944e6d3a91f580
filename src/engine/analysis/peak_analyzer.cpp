/*
 * Answers waveform requests from peak chunks held in memory and leaves the missing ones to a
 * worker thread. Initialize must bind an item before GetData can deliver. GetData picks a level
 * for the wanted resolution, averages what is present and, where only coarser data was found,
 * gives the worker a list of chunks. The worker fetches each from the cache service or decodes it,
 * and posts MSG_DATA_READY when the list is done, so that observers ask again. fMutex guards the
 * state both threads share and is not held while decoding or calling the service.
 */
#include "engine/analysis/peak_analyzer.h"

#include <algorithm>
#include <cmath>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/placeholders.h"
#include "application/text_format.h"
#include "base/thread_name.h"
#include "engine/analysis/file_decoding.h"
#include "framework/paths.h"
#include "framework/translate.h"
#include "model/file_item.h"

namespace velora {

namespace {

constexpr int kChunkValues = 4096;

// Gives null when the instance does not offer IInstanceServices, so the caller needs a default of
// its own.
Ref<IConfiguration> ConfigOf(const Ref<IInstanceData>& instance) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  return services ? services->GetConfig() : nullptr;
}

}  // namespace

TBassPeakAnalyzer::TBassPeakAnalyzer(Ref<IInstanceData> instance) : TUpdateObject(std::move(instance)) {
  try {
    fService = FindPeakDataService(GetInstance());
  } catch (const std::exception&) {
    // Without the service the analyzer works without a cache.
  }
  // The thread's function uses this object, so the priority is set and Start called only at the
  // end, when the service is in place.
  fWorkerThread = std::make_unique<TSimpleThread>(
      true, [this](TThreadControl& thread) { WorkerLoop(thread); }, QStringLiteral("PeakAnalyzer WorkerThread"));
  Ref<IConfiguration> config = ConfigOf(GetInstance());
  fWorkerThread->SetPriority(
      config ? config->ReadInteger(ccBASS, QStringLiteral("General"), QStringLiteral("PeakAnalyzerPriority"), tpLowest)
             : tpLowest);
  fWorkerThread->Start();
}

TBassPeakAnalyzer::~TBassPeakAnalyzer() {
  MarkDeleting();
  // The worker finishes the chunk in progress before anything it uses goes.
  fWorkerThread.reset();
}

const TClassInfo& TBassPeakAnalyzer::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBassPeakAnalyzer>(
      {ClassIDAttribute(QStringLiteral("BassPeakAnalyzer")), ClassDescriptionAttribute(QStringLiteral("Peak analyzer"))});
  return info;
}

void TBassPeakAnalyzer::SetPeakDataService(const Ref<IPeakDataService>& iService) {
  std::lock_guard lock(fMutex);
  fService = iService;
}

int TBassPeakAnalyzer::ChunkCount() {
  std::lock_guard lock(fMutex);
  size_t count = 0;
  for (const TLevel& level : fChunks) count += level.size();
  return int(count);
}

QString TBassPeakAnalyzer::CacheURL() {
  std::lock_guard lock(fMutex);
  return fCacheURL;
}

void TBassPeakAnalyzer::LogError(const QString& iText) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(GetInstance());
  if (services && services->GetLogger()) services->GetLogger()->SystemLog(lcError, iText);
}

// Anything but a file item, null included, throws before any member is changed, so an earlier
// binding survives a failed call.
void TBassPeakAnalyzer::Initialize(const Ref<IPlaylistItem>& iItem) {
  Ref<IFilePlaylistItem> item = std::dynamic_pointer_cast<IFilePlaylistItem>(iItem);
  if (!item)
    throw Exception(FillS(Tr("BassPeakAnalyzer: Invalid item class: %s"),
                          {iItem ? iItem->GetObjectClassID() : QStringLiteral("nil")}));
  QString url = item->GetFilename();
  if (item->GetOptions().Contains(pioExpandVariables))
    url = ExpandLocationPlaceholders(url, GetInstance(), std::dynamic_pointer_cast<IInterface>(item));
  // The key stays empty for a location that is neither local, network nor database, and an empty
  // key turns off each use of the cache service in this class.
  QString cacheURL;
  TDateTime fileDate = 0;
  switch (GetFileLocationType(url)) {
    case fltLocal:
      cacheURL = QStringLiteral("file://") + url;
      if (!item->GetFileDate(fileDate)) fileDate = 0;
      break;
    case fltNetwork:
    case fltDatabase:
      cacheURL = url;
      break;
    default:
      break;  // held in memory: nothing to cache
  }
  Ref<IPeakDataService> service;
  {
    std::lock_guard lock(fMutex);
    // Makes ComputeChunk open a decoder for the new item the next time a chunk has to be decoded.
    fState = pasUninitialized;
    fItem = item;
    fStreamURL = url;
    fCacheURL = cacheURL;
    fFileDate = fileDate;
    fThreadName = QStringLiteral("PeakAnalyzerWorkerThread %1").arg(url);
    service = fService;
  }
  // Called without fMutex: the service receives this object, and SetCacheData locks the same
  // non-recursive mutex, so handing chunks back from within the call would otherwise deadlock.
  if (service && !cacheURL.isEmpty())
    service->FillCache(cacheURL, fileDate, std::dynamic_pointer_cast<IPeakAnalyzer>(shared_from_this()));
  // Only a thread can name itself: the worker takes its new name at the start of its next round.
  fWorkerThread->SignalEvent();
}

void TBassPeakAnalyzer::SetCacheData(int iLevel, int iIndex, const TPeakData& iData) {
  // Level L has 2^L chunks, so level 3 accepts indexes 0 to 7. The limit of 40 keeps the 64-bit
  // shift in range.
  if (iLevel < 0 || iLevel > 40 || iIndex < 0 || int64_t(iIndex) >= (int64_t(1) << iLevel)) return;
  // Declared before the lock and therefore destroyed after it, so the end of the update runs with
  // fMutex free.
  TUpdateScope update(*this);
  std::lock_guard lock(fMutex);
  EnsureLevels(iLevel);
  fChunks[size_t(iLevel)][iIndex] = std::make_unique<TPeakData>(iData);
}

void TBassPeakAnalyzer::ClearCache() {
  TUpdateScope update(*this);
  Ref<IPeakDataService> service;
  QString url;
  {
    std::lock_guard lock(fMutex);
    service = fService;
    url = fCacheURL;
  }
  if (service && !url.isEmpty()) service->DeletePeakData(url);
}

// Only ever grows the table. Growing may move the levels, so a reference to one must be taken
// after this call.
void TBassPeakAnalyzer::EnsureLevels(int iLevel) {
  if (iLevel >= 0 && size_t(iLevel) >= fChunks.size()) fChunks.resize(size_t(iLevel) + 1);
}

bool TBassPeakAnalyzer::Present(int iLevel, int64_t iChunk) const {
  return iLevel >= 0 && size_t(iLevel) < fChunks.size() && fChunks[size_t(iLevel)].count(iChunk) != 0;
}

// Position p of a level covers positions 2p and 2p+1 of the next finer one: value 5 of level 1 is
// the mean of values 10 and 11 of level 2, each of which may in turn come from finer levels. An
// empty level in between ends the search, even if a still finer one holds data.
bool TBassPeakAnalyzer::FinerValue(int iLevel, int64_t iPosition, float& oValue) const {
  if (size_t(iLevel) >= fChunks.size()) return false;
  const TLevel& level = fChunks[size_t(iLevel)];
  auto it = level.find(iPosition / kChunkValues);
  if (it != level.end()) {
    oValue = (*it->second)[size_t(iPosition % kChunkValues)];
    return true;
  }
  // The mean of the two values of the next finer level; the first one missing ends the search.
  float a = 0, b = 0;
  if (size_t(iLevel) + 1 >= fChunks.size() || fChunks[size_t(iLevel) + 1].empty()) return false;
  if (!FinerValue(iLevel + 1, 2 * iPosition, a) || !FinerValue(iLevel + 1, 2 * iPosition + 1, b)) return false;
  oValue = (a + b) / 2;
  return true;
}

// Walks towards level 0, halving the position at each step, and takes the first value found, or 0
// if there is none. Called with level -1 it gives 0 at once. The levels up to iLevel must exist,
// which ObtainChunk ensures through EnsureLevels.
float TBassPeakAnalyzer::CoarseValue(int iLevel, int64_t iPosition) const {
  for (int level = iLevel; level >= 0; --level, iPosition /= 2) {
    const TLevel& chunks = fChunks[size_t(level)];
    auto it = chunks.find(iPosition / kChunkValues);
    if (it != chunks.end()) return (*it->second)[size_t(iPosition % kChunkValues)];
  }
  return 0;
}

// Takes fMutex itself, so the caller must not hold it. Values averaged from finer levels count as
// complete, so the worker is not asked for a chunk that finer data covers entirely.
bool TBassPeakAnalyzer::ObtainChunk(int iLevel, int64_t iChunk, TPeakData& oData) {
  std::lock_guard lock(fMutex);
  EnsureLevels(iLevel);
  bool complete = true;
  for (int j = 0; j < kChunkValues; ++j) {
    const int64_t q = iChunk * kChunkValues + j;
    float value = 0;
    if (!FinerValue(iLevel, q, value)) {
      complete = false;
      value = CoarseValue(iLevel - 1, q / 2);
    }
    oData[size_t(j)] = value;
  }
  return complete;
}

bool TBassPeakAnalyzer::GetData(TTimeValue iOffset, double iResolution, TSingleArray& oData) {
  // Declared outside the try block so that the error message can report how far the calculation
  // got.
  int64_t first = 0, position = 0, perValue = 0, levelSize = kChunkValues;
  int level = 0;
  Ref<IFilePlaylistItem> item;
  QString url;
  {
    std::lock_guard lock(fMutex);
    item = fItem;
    url = fStreamURL;
  }
  try {
    if (!item) throw Exception(QStringLiteral("Not initialized"));
    const double totalValues = std::ceil(item->GetDuration() * iResolution);
    const double firstValue = std::trunc(iResolution * iOffset);
    // Written as a negated range test so that NaN, for which each comparison is false, is refused
    // too, before the conversions to integer.
    if (!(totalValues >= 0 && totalValues <= 2147483647.0) || !(firstValue >= -2147483648.0 && firstValue <= 2147483647.0))
      throw ERangeError();
    const int64_t total = int64_t(totalValues);
    first = int64_t(firstValue);
    if (total == 0) return true;
    // Takes the coarsest level with at least as many values as the whole file needs. For 200 s at
    // 50 values per second, total is 10000, which gives level 2 with 16384 values, and perValue
    // rounds up to 2.
    while (levelSize < total) {
      ++level;
      levelSize *= 2;
    }
    perValue = (levelSize + total - 1) / total;
    bool result = true;
    std::vector<bool> needed(size_t(1) << level, false);
    int64_t current = -1;
    bool currentComplete = true;
    TPeakData chunk{};
    for (size_t i = 0; i < oData.size(); ++i) {
      const int64_t p = first + int64_t(i);
      // Maps an output position to the level in proportion: with total 10000 and levelSize 16384,
      // position 5000 starts at value 8192, the first of chunk 2. Positions before the file are
      // clamped to its start; those past its end give 0.
      const int64_t start = std::max<int64_t>(0, int64_t(std::trunc(double(p) / double(total) * double(levelSize))));
      position = start;
      if (start >= levelSize) {
        oData[i] = 0;
        continue;
      }
      const int64_t end = std::min(start + perValue - 1, levelSize - 1);
      double sum = 0;
      for (int64_t v = start; v <= end; ++v) {
        const int64_t c = v / kChunkValues;
        // Neighbouring outputs mostly fall in the same chunk, so it is assembled again only when
        // the index changes.
        if (c != current) {
          current = c;
          currentComplete = ObtainChunk(level, c, chunk);
          if (!currentComplete) {
            needed[size_t(c)] = true;
            result = false;
          }
        }
        sum += chunk[size_t(v % kChunkValues)];
      }
      oData[i] = float(sum / double(perValue));
    }
    if (!result) {
      {
        // Level and list change together, since the indexes mean something only at that level. The
        // new list replaces the old one, so the worker drops what an earlier request still wanted.
        std::lock_guard lock(fMutex);
        fCurrentLevel = level;
        fChunksNeeded = std::move(needed);
      }
      fWorkerThread->SignalEvent();
    }
    return result;
  } catch (const std::exception& e) {
    LogError(FillS(Tr("Peak generation error for %s, offset=%f, resolution=%f, first=%d, perValue=%d, level=%d, "
                      "levelSize=%d: %s"),
                   {url, QString::number(iOffset, 'f', 6), QString::number(iResolution, 'f', 6), QString::number(position),
                    QString::number(perValue), QString::number(level), QString::number(levelSize),
                    QString::fromUtf8(e.what())}));
    // A failure shows as full scale and returns true, so the caller does not wait for better data.
    std::fill(oData.begin(), oData.end(), 1.0f);
    return true;
  }
}

void TBassPeakAnalyzer::WorkerLoop(TThreadControl& iThread) {
  QString threadName;  // the name last given to the thread (after its creation name)
  while (!iThread.Terminated()) {
    {
      std::lock_guard lock(fMutex);
      if (fThreadName != threadName) {
        threadName = fThreadName;
        SetCurrentThreadName(threadName.toStdString());
      }
    }
    bool computed = false;
    while (!iThread.Terminated()) {
      int level = -1, chunk = -1;
      {
        // The list is read afresh for each chunk, so a newer request takes effect as soon as the
        // current chunk is finished. A computed chunk is struck off on the next pass, when it is
        // found present.
        std::lock_guard lock(fMutex);
        level = fCurrentLevel;
        if (level >= 0) {
          EnsureLevels(level);
          for (size_t i = 0; i < fChunksNeeded.size(); ++i) {
            if (!fChunksNeeded[i]) continue;
            if (Present(level, int64_t(i))) {
              fChunksNeeded[i] = false;
              continue;
            }
            chunk = int(i);
            break;
          }
        }
      }
      if (chunk < 0) break;
      ComputeChunk(level, chunk, iThread);
      computed = true;
    }
    // One message for the whole batch rather than one per chunk.
    if (computed && !iThread.Terminated()) PostChangeMessage(MSG_DATA_READY);
    // A timeout merely leads to another look at the list; without work the thread waits again.
    iThread.WaitForEvent(30000);
  }
}

void TBassPeakAnalyzer::ComputeChunk(int iLevel, int iChunk, TThreadControl& iThread) {
  Ref<IFilePlaylistItem> item;
  Ref<IPeakDataService> service;
  QString cacheURL, url;
  TDateTime fileDate = 0;
  TPeakAnalyzerState state;
  {
    // Copies what the work needs, so that slow decoding does not hold up GetData.
    std::lock_guard lock(fMutex);
    if (Present(iLevel, iChunk)) return;
    item = fItem;
    service = fService;
    cacheURL = fCacheURL;
    url = fStreamURL;
    fileDate = fFileDate;
    state = fState;
  }
  if (!item) return;
  auto data = std::make_unique<TPeakData>();
  data->fill(0.0f);
  bool fromCache = service && !cacheURL.isEmpty() && service->GetPeakData(cacheURL, iLevel, iChunk, fileDate, *data);
  bool decoded = false;
  if (!fromCache) {
    if (state == pasUninitialized) {
      try {
        fChannel = OpenFileDataDecoder(item->CreateFileData(), true);
        fSampleCount = std::max<int64_t>(0, fChannel->LengthFrames());
        // The length found by the decoder replaces the item's duration, on which GetData bases its
        // positions, unless the item's options forbid it.
        if (!item->GetOptions().Contains(pioDontUpdateDuration))
          item->SetDuration(double(fSampleCount) / fChannel->SampleRate());
        state = pasReady;
      } catch (const std::exception& e) {
        fChannel.reset();
        state = pasError;
        LogError(FillS(Tr("Peak generation error for %s: %s"), {url, QString::fromUtf8(e.what())}));
      }
      std::lock_guard lock(fMutex);
      fState = state;
    }
    if (state != pasReady) {
      // Undecodable: a full-scale block in the display, never cached.
      data->fill(1.0f);
    } else {
      const int channels = fChannel->Channels();
      // Sizes count 4 bytes per sample, with channels interleaved. A stereo file of 1,000,000
      // frames has 8,000,000 bytes; at level 2 a chunk has 2,000,000, or 500,000 samples, about
      // 122.07 per value. Chunk 3 starts at sample 1,500,000, which is frame 750,000.
      const double lengthBytes = double(fSampleCount) * channels * 4;
      const double chunkBytes = lengthBytes / std::ldexp(1.0, iLevel);
      const double samplesPerValue = double(int64_t(std::trunc(chunkBytes)) / 4) / kChunkValues;
      const int64_t startSample = int64_t(std::trunc(iChunk * chunkBytes)) / 4;
      int done = 0;
      try {
        fChannel->Seek(std::min(fSampleCount, startSample / channels));
        // A chunk may begin in the middle of a frame, while Seek works in whole frames; the
        // samples before the start are passed over in the first block only.
        int64_t skip = startSample % channels;
        // A whole number of frames, and at least one: 3 channels give 3413 frames, or 10239
        // floats.
        std::vector<float> block(size_t(std::max(1, 10240 / channels) * channels));
        float max = 0;
        double count = 0;
        while (!iThread.Terminated() && done < kChunkValues) {
          const int64_t frames = fChannel->Read(block.data(), int64_t(block.size()) / channels);
          if (frames <= 0) break;
          for (int64_t s = skip; s < frames * channels && done < kChunkValues; ++s) {
            const float v = std::fabs(block[size_t(s)]);
            max = std::max(max, v);
            count += 1;
            // A sample that straddles a boundary counts for both values. With 2.5 samples per
            // value, the third sample completes the first value, leaves a count of 0.5 and starts
            // the next maximum. Below one sample per value, a single sample fills several values.
            while (count >= samplesPerValue && done < kChunkValues) {
              (*data)[size_t(done++)] = max;
              max = count != samplesPerValue ? v : 0.0f;
              count -= samplesPerValue;
              // With a size of zero the count never falls, and one sample would fill the rest of
              // the chunk.
              if (samplesPerValue <= 0) break;
            }
          }
          skip = 0;
        }
        // Keeps the peak of a last, incomplete value; the values after it stay 0.
        if (count != 0 && done < kChunkValues) (*data)[size_t(done++)] = max;
      } catch (const std::exception& e) {
        // A failed read ends the reading; what was read stays.
        LogError(FillS(Tr("Peak generation error for %s: %s"), {url, QString::fromUtf8(e.what())}));
      }
      decoded = true;
    }
  }
  // A stopped read leaves the chunk partly filled, so it goes neither into the table nor to the
  // service.
  if (iThread.Terminated()) return;
  // The table takes over the original, so the service gets a copy that can be read without the
  // lock.
  TPeakData stored = *data;
  {
    std::lock_guard lock(fMutex);
    EnsureLevels(iLevel);
    TLevel& level = fChunks[size_t(iLevel)];
    // A chunk that arrived through SetCacheData in the meantime is kept.
    if (level.count(iChunk) == 0) level[iChunk] = std::move(data);
  }
  // Only freshly decoded chunks are stored: level 0 at any length, finer levels only if a chunk
  // lasts at least the service's threshold. A chunk of a 240 s file at level 3 lasts 30 s.
  if (decoded && service && !cacheURL.isEmpty() &&
      (iLevel == 0 || item->GetDuration() / std::ldexp(1.0, iLevel) >= service->GetCacheThreshold()))
    service->SetPeakData(cacheURL, iLevel, iChunk, stored);
}

}  // namespace velora
