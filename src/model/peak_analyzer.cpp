/*
 * Supplies the peak values drawn for an item. CreatePeakAnalyzer chooses the analyzer; for an
 * aggregated item the TMultiPeakAnalyzer constructor calls it again for each matching part, which
 * builds a tree. GetData runs down that tree with the offset converted at each level, and
 * MSG_DATA_READY travels back up through the observers added in AfterConstruction.
 */
#include "model/peak_analyzer.h"

#include <algorithm>
#include <cmath>

#include "application/factory.h"
#include "framework/message.h"
#include "model/file_item.h"
#include "model/item_helpers.h"
#include "model/multi_playlist.h"

namespace velora {

bool TDummyPeakAnalyzer::GetData(TTimeValue, double, TSingleArray& oData) {
  // Keeps the caller's size and reports complete data at once.
  std::fill(oData.begin(), oData.end(), 1.0f);
  return true;
}

TMultiPeakAnalyzer::TMultiPeakAnalyzer(Ref<IInstanceData> instance, const Ref<IMultiPlaylist>& iPlaylist,
                                       uint8_t iRegion)
    : TUpdateObject(std::move(instance)) {
  if (!iPlaylist) return;
  // Held over the whole loop so that count and indices stay valid.
  TReadScope read(*iPlaylist);
  const int count = iPlaylist->GetCount();
  for (int i = 0; i < count; ++i) {
    Ref<IMultiPlaylistItemMetadata> metadata = iPlaylist->GetMultiMetadata(i);
    if (!metadata || metadata->GetRegion() != iRegion) continue;
    Ref<IPlaylistItem> item = iPlaylist->GetItem(i);
    // The analyzer is never null, because creation falls back to the dummy; GetData and ClearCache
    // rely on this. The metadata is kept, not its offset, so GetData reads the offset afresh.
    fAnalyzers.push_back({item, metadata, CreatePeakAnalyzer(GetInstance(), item)});
  }
}

void TMultiPeakAnalyzer::AfterConstruction() {
  TUpdateObject::AfterConstruction();
  if (!GetMessageDispatcher()) return;
  for (const auto& part : fAnalyzers)
    if (part.Analyzer) part.Analyzer->AddObserver(GetMessageHandle());
}

bool TMultiPeakAnalyzer::GetData(TTimeValue iOffset, double iResolution, TSingleArray& oData) {
  TUpdateScope update(*this);
  bool complete = true;
  std::vector<TSingleArray> parts;
  parts.reserve(fAnalyzers.size());
  for (const auto& part : fAnalyzers) {
    TSingleArray data(oData.size(), 0.0f);
    // Converts to the part's own time: for a part at 10 s, a request from 12 s asks for 2 s, and
    // one from 4 s asks for -6 s. An incomplete part does not stop the loop.
    if (!part.Analyzer->GetData(iOffset - part.Metadata->GetOffset(), iResolution, data)) complete = false;
    parts.push_back(std::move(data));
  }
  std::fill(oData.begin(), oData.end(), 0.0f);
  for (size_t i = 0; i < fAnalyzers.size(); ++i) {
    float factor = 1.0f;
    try {
      factor = DBToLinear(fAnalyzers[i].Item ? fAnalyzers[i].Item->GetAmplification() : 0.0f);
    } catch (const std::exception&) {
      // A part that does not play has no amplification of its own.
    }
    // The louder part wins, nothing is summed: 0.8 at -20 dB becomes 0.08, so beside 0.5 the
    // result is 0.5.
    for (size_t j = 0; j < oData.size(); ++j) oData[j] = std::max(oData[j], parts[i][j] * factor);
  }
  return complete;
}

void TMultiPeakAnalyzer::ClearCache() {
  TUpdateScope update(*this);
  for (const auto& part : fAnalyzers) part.Analyzer->ClearCache();
}

void TMultiPeakAnalyzer::HandleMessage(const Ref<IBaseMessage>& message) {
  if (message->GetMessageType() == MSG_DATA_READY) PostChangeMessage(MSG_DATA_READY);
}

Ref<IPeakAnalyzer> CreatePeakAnalyzer(const Ref<IInstanceData>& iInstance, const Ref<IPlaylistItem>& iItem) {
  try {
    if (iItem && iItem->IsFile()) {
      IFactory& factory = FactoryOf(iInstance);
      const QString guid = QString::fromLatin1(IPeakAnalyzer::IID);
      const auto classes = factory.GetClasses(guid);
      // With no registered class, or one of another type, control falls through to the tests
      // below.
      if (!classes.empty()) {
        auto analyzer = std::dynamic_pointer_cast<IPeakAnalyzer>(classes.front()->CreateInstance(iInstance));
        if (analyzer) {
          analyzer->Initialize(iItem);
          return analyzer;
        }
      }
    }
    if (auto aggregate = std::dynamic_pointer_cast<IAggregatedPlaylistItem>(iItem)) {
      int errors = 0;
      // The error count is dropped: parts that could not be laid out are simply missing from the
      // waveform.
      return CreateObject<TMultiPeakAnalyzer>(iInstance, aggregate->GetMultiPlaylist(nullptr, errors), uint8_t(0));
    }
  } catch (const std::exception&) {
    // The waveform is a help, never a reason to fail: full level instead.
  }
  return CreateObject<TDummyPeakAnalyzer>(iInstance);
}

}  // namespace velora
