// Peak analyzers: the waveform data an editor or a player draws for an item. The audio engine
// registers its analyzer under IPeakAnalyzer; here are the two that need no audio library (the
// dummy analyzer of items without audio, and the joined analyzer over the parts of a container)
// and CreatePeakAnalyzer, which picks the right one for an item and never fails.
#pragma once

#include <array>
#include <vector>

#include "framework/time_values.h"
#include "framework/update_object.h"

namespace velora {

class IPlaylistItem;
class IMultiPlaylist;
class IMultiPlaylistItemMetadata;

// A block of peak values.
using TPeakData = std::array<float, 4096>;
using TSingleArray = std::vector<float>;

inline const QString MSG_DATA_READY = QStringLiteral("DATA_READY");

class IPeakAnalyzer : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{1793D83B-F6FD-4C4D-B292-2D87FF06950D}";
  virtual void Initialize(const Ref<IPlaylistItem>& iItem) = 0;
  // Fills oData (sized by the caller) from iOffset on, one value per iResolution seconds; false
  // while the data are not complete yet.
  virtual bool GetData(TTimeValue iOffset, double iResolution, TSingleArray& oData) = 0;
  virtual void SetCacheData(int iLevel, int iIndex, const TPeakData& iData) = 0;
  virtual void ClearCache() = 0;
};

// Full level everywhere: the analyzer of items without audio, and the fall-back on errors.
class TDummyPeakAnalyzer : public TUpdateObject, public virtual IPeakAnalyzer {
public:
  using TUpdateObject::TUpdateObject;
  void Initialize(const Ref<IPlaylistItem>&) override {}
  bool GetData(TTimeValue, double, TSingleArray& oData) override;
  void SetCacheData(int, int, const TPeakData&) override {}
  void ClearCache() override {}
};

// The peaks of the parts of an aggregated item at their offsets on its timeline, each scaled by its
// item's amplification, joined by their maximum.
class TMultiPeakAnalyzer : public TUpdateObject, public virtual IPeakAnalyzer {
public:
  struct TAnalyzerInfo {
    Ref<IPlaylistItem> Item;
    Ref<IMultiPlaylistItemMetadata> Metadata;  // the part's offset within the whole
    Ref<IPeakAnalyzer> Analyzer;
  };
  // The entries of iPlaylist on iRegion, in list order, each with an analyzer of its own
  // (CreatePeakAnalyzer, so nested aggregates are joined in turn).
  TMultiPeakAnalyzer(Ref<IInstanceData> instance, const Ref<IMultiPlaylist>& iPlaylist, uint8_t iRegion);
  // Observes every part's analyzer.
  void AfterConstruction() override;

  void Initialize(const Ref<IPlaylistItem>&) override {}
  bool GetData(TTimeValue iOffset, double iResolution, TSingleArray& oData) override;
  void SetCacheData(int, int, const TPeakData&) override {}
  void ClearCache() override;

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewDefaultQueue(); }
  // A part's new data are new data of the whole.
  void HandleMessage(const Ref<IBaseMessage>& message) override;

private:
  std::vector<TAnalyzerInfo> fAnalyzers;
};

// For a file item, the first analyzer class registered under IPeakAnalyzer, initialised with the
// item; for an aggregated item, the joined analyzer over its parts on region 0 (where containers
// lay their parts); for any other item, and whenever something fails on the way, a dummy analyzer.
Ref<IPeakAnalyzer> CreatePeakAnalyzer(const Ref<IInstanceData>& iInstance, const Ref<IPlaylistItem>& iItem);

}  // namespace velora
