#include "model/peak_analyzer.h"

#include <algorithm>
#include <cmath>

#include "application/factory.h"
#include "framework/message.h"
#include "model/file_item.h"
#include "model/item_helpers.h"

namespace velora {

bool TDummyPeakAnalyzer::GetData(TTimeValue, double, TSingleArray& oData) {
  std::fill(oData.begin(), oData.end(), 1.0f);
  return true;
}

TMultiPeakAnalyzer::TMultiPeakAnalyzer(Ref<IInstanceData> instance, std::vector<TAnalyzerInfo> parts)
    : TUpdateObject(std::move(instance)), fAnalyzers(std::move(parts)) {}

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
    if (!part.Analyzer->GetData(iOffset - part.Offset, iResolution, data)) complete = false;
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
      if (!classes.empty()) {
        auto analyzer = std::dynamic_pointer_cast<IPeakAnalyzer>(classes.front()->CreateInstance(iInstance));
        if (analyzer) {
          analyzer->Initialize(iItem);
          return analyzer;
        }
      }
    }
    // Aggregated items get the joined analyzer over their parts once containers exist.
  } catch (const std::exception&) {
    // The waveform is a help, never a reason to fail: full level instead.
  }
  return CreateObject<TDummyPeakAnalyzer>(iInstance);
}

}  // namespace velora
