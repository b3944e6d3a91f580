// The peak envelope of a file for waveform displays at any zoom: peak values on a pyramid of
// levels (level L divides the file into 4096 x 2^L values, kept in chunks of 4096), computed one
// chunk at a time by a background worker, approximated at once from finer or coarser chunks while
// missing, and stored through the peak-data cache service when one is loaded. "DATA_READY" tells
// the observers to ask again.
#pragma once

#include <QString>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "audiolib/decoder.h"
#include "framework/threads.h"
#include "model/peak_analyzer.h"
#include "model/peak_data_service.h"

namespace velora {

class IFilePlaylistItem;

enum TPeakAnalyzerState { pasUninitialized, pasReady, pasError };

class TBassPeakAnalyzer : public TUpdateObject, public virtual IPeakAnalyzer {
public:
  // Looks up the instance's peak-data service (optional) and starts the worker thread at
  // "PeakAnalyzerPriority" (category "bass", section "General", default 1 = lowest).
  explicit TBassPeakAnalyzer(Ref<IInstanceData> instance);
  ~TBassPeakAnalyzer() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // Binds a file item ("BassPeakAnalyzer: Invalid item class: %s" for any other) and fills the
  // chunks from the cache.
  void Initialize(const Ref<IPlaylistItem>& iItem) override;
  bool GetData(TTimeValue iOffset, double iResolution, TSingleArray& oData) override;
  void SetCacheData(int iLevel, int iIndex, const TPeakData& iData) override;
  void ClearCache() override;

  // For tests and diagnostics: chunks held in memory, the key used in the cache.
  int ChunkCount();
  QString CacheURL();
  // Replaces the service found at creation (empty: no cache).
  void SetPeakDataService(const Ref<IPeakDataService>& iService);

private:
  using TLevel = std::unordered_map<int64_t, std::unique_ptr<TPeakData>>;
  // Under fMutex.
  void EnsureLevels(int iLevel);
  bool Present(int iLevel, int64_t iChunk) const;
  bool FinerValue(int iLevel, int64_t iPosition, float& oValue) const;
  float CoarseValue(int iLevel, int64_t iPosition) const;
  // The 4096 values of chunk c of level L; false when some came from coarser levels.
  bool ObtainChunk(int iLevel, int64_t iChunk, TPeakData& oData);
  void WorkerLoop(TThreadControl& iThread);
  void ComputeChunk(int iLevel, int iChunk, TThreadControl& iThread);
  void LogError(const QString& iText);

  std::mutex fMutex;  // chunk table, work list, bound item
  std::vector<TLevel> fChunks;
  int fCurrentLevel = -1;
  std::vector<bool> fChunksNeeded;
  Ref<IFilePlaylistItem> fItem;
  QString fStreamURL, fCacheURL;
  QString fThreadName;  // "PeakAnalyzerWorkerThread <location>", taken by the worker itself
  TDateTime fFileDate = 0;
  Ref<IPeakDataService> fService;

  // The worker's own: the decoding stream, opened on the first chunk that must be decoded.
  TPeakAnalyzerState fState = pasUninitialized;
  std::unique_ptr<audio::Decoder> fChannel;
  int64_t fSampleCount = 0;

  std::unique_ptr<TSimpleThread> fWorkerThread;
};

}  // namespace velora
