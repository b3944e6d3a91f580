#include "model/cueable_item.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "application/instance_services.h"
#include "framework/persistent_storage.h"
#include "framework/xml_document.h"

namespace velora {

namespace {

const QString kMarkers = QStringLiteral("Markers");

// The kinds' keys, any case; older files name the first ramp "Ramp". Every marker and every child
// of every stored item that no field reads is tried here, so the test neither allocates nor builds
// a name: the keys as written are matched first, other spellings by a compare of equal lengths.
bool KindFromKey(const QString& key, TCuePositionType& oType) {
  static const std::vector<std::pair<QString, TCuePositionType>> kKeys = [] {
    std::vector<std::pair<QString, TCuePositionType>> keys;
    for (int type = ptCueIn; type <= ptAnchor; ++type)
      keys.emplace_back(TEnum<TCuePositionType>::ToKey(TCuePositionType(type)), TCuePositionType(type));
    return keys;
  }();
  if (key == QLatin1String("Ramp")) {
    oType = ptRamp1;
    return true;
  }
  for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
    for (const auto& [text, type] : kKeys)
      if (text.size() == key.size() && text.compare(key, cs) == 0) {
        oType = type;
        return true;
      }
  return false;
}

}  // namespace

TCueablePlaylistItem::TCueablePlaylistItem(Ref<IInstanceData> instance) : TPlayablePlaylistItem(std::move(instance)) {
  fCueData = CreateObject<TEmbeddedCueData>(GetInstance(), this, GetMutex());
}

TCueablePlaylistItem::~TCueablePlaylistItem() {
  MarkDeleting();
  if (auto embedded = std::dynamic_pointer_cast<TEmbeddedCueData>(fCueData)) embedded->ReleaseOwner();
}

const TClassInfo& TCueablePlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCueablePlaylistItem, TPlayablePlaylistItem>();
  return info;
}

const TPersistentClass& TCueablePlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TCueablePlaylistItem>(
      &TPlayablePlaylistItem::PersistentClass(), [](TFieldTable<TCueablePlaylistItem>& f) {
        using T = TCueablePlaylistItem;
        f.Float(QStringLiteral("Tempo"), &T::fTempo).WithChange(CHANGE_ITEM_TEMPO);
        f.Float(QStringLiteral("Pitch"), &T::fPitch).WithChange(CHANGE_ITEM_PITCH);
        f.Object(QStringLiteral("CueData"), &T::fCueData, true)
            .WithFilter(FILTER_ITEM_CUEDATA)
            .WithChange(CHANGE_ITEM_CUEDATA);
      });
  return cls;
}

TGlobalOptions TCueablePlaylistItem::InstanceOptions() const {
  auto services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  return services ? services->GetOptions() : TGlobalOptions{};
}

TTimeValue TCueablePlaylistItem::GetCuePosition(TCuePositionType iType) {
  TReadScope read(*this);
  return fCuePosition.at(size_t(iType));
}

void TCueablePlaylistItem::SetCuePosition(TCuePositionType iType, TTimeValue iValue) {
  SetFloatValue(fCuePosition.at(size_t(iType)), iValue, 0.001, CHANGE_ITEM_CUEPOSITION);
}

TCuePositions TCueablePlaylistItem::GetCuePositions() { return GetLocked(fCuePosition); }

TTimeValue TCueablePlaylistItem::GetEffectiveCuePosition(TCuePositionType iType) {
  TReadScope read(*this);
  return GetCuePositions().at(size_t(iType));
}

void TCueablePlaylistItem::SetVolumeEnvelope(const Ref<IEnvelope>& iValue) {
  if (iValue && iValue != fVolumeEnvelope) fVolumeEnvelope->Assign(iValue);
}

TTimeValue TCueablePlaylistItem::GetEffectivePlaybackEnd() {
  TReadScope read(*this);
  const TCuePositions p = GetCuePositions();
  const TTimeValue cueIn = p[ptCueIn];
  TTimeValue end = fDuration;
  if (p[ptCueOut] > 0 && p[ptCueOut] >= cueIn) end = std::min(end, p[ptCueOut]);
  if (p[ptStartNext] > 0 && p[ptStartNext] >= cueIn) end = std::min(end, p[ptStartNext]);
  else if (p[ptFadeOut] > 0 && p[ptFadeOut] >= cueIn) end = std::min(end, p[ptFadeOut]);
  return end;
}

TTimeValue TCueablePlaylistItem::GetEffectivePlaybackDuration() {
  TReadScope read(*this);
  return std::max(0.0, GetEffectivePlaybackEnd() - fCuePosition[ptCueIn]);
}

TTimeValue TCueablePlaylistItem::GetEffectiveDisplayEnd() {
  const TGlobalOptions options = InstanceOptions();
  TReadScope read(*this);
  const TCuePositions p = GetCuePositions();
  TTimeValue end = p[ptCueOut] > 0 ? std::min(fDuration, p[ptCueOut]) : fDuration;
  if (options.Contains(goStartNextEffectiveEnd) && p[ptStartNext] > 0) end = std::min(end, p[ptStartNext]);
  else if (options.Contains(goFadeOutEffectiveEnd) && p[ptFadeOut] > 0) end = std::min(end, p[ptFadeOut]);
  return end;
}

TTimeValue TCueablePlaylistItem::GetEffectiveDisplayDuration() {
  TReadScope read(*this);
  return std::max(0.0, GetEffectiveDisplayEnd() - GetCuePositions()[ptCueIn]);
}

TTimeValue TCueablePlaylistItem::GetFadeEnd() {
  TReadScope read(*this);
  return GetFadeEndPosition(GetInstance(), GetCuePositions(), fFadeDuration, fDuration);
}

TTimeValue TCueablePlaylistItem::GetAudibleDuration() {
  TReadScope read(*this);
  return std::max(0.0, GetFadeEnd() - GetCuePositions()[ptCueIn]);
}

void TCueablePlaylistItem::SetMutex(const Ref<IMutex>& lock) {
  TPlayablePlaylistItem::SetMutex(lock);
  fCueData->SetSharedLock(lock);
}

void TCueablePlaylistItem::DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) {
  TPlayablePlaylistItem::DoSaveToXML(element, filter);
  if (filter & FILTER_ITEM_MARKERS) return;
  Ref<ISXMLNode> markers;
  for (int type = ptCueIn; type <= ptAnchor; ++type) {
    if (fCuePosition[size_t(type)] <= 0) continue;
    if (!markers) markers = element->AddChild(kMarkers, QString());
    auto marker = markers->AddChild(QStringLiteral("Marker"), QString());
    marker->SetAttribute(QStringLiteral("Type"), TEnum<TCuePositionType>::ToKey(TCuePositionType(type)));
    marker->SetAttribute(QStringLiteral("Position"),
                         TimeValueToStorageText(UseCompat3x(), fCuePosition[size_t(type)]));
  }
}

void TCueablePlaylistItem::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  // The positions are read from the children in the item's pass over them.
  fCuePosition.fill(0);
  TPlayablePlaylistItem::DoLoadFromXML(element);
}

void TCueablePlaylistItem::LoadOtherChildElement(const QString& iName, const Ref<ISXMLNode>& iChild) {
  static const QString kType = QStringLiteral("Type");
  static const QString kPosition = QStringLiteral("Position");
  auto setFromAttributes = [&](const Ref<ISXMLNode>& node) {
    TCuePositionType type;
    if (KindFromKey(node->GetAttribute(kType), type))
      fCuePosition[size_t(type)] = StorageTextToTimeValue(UseCompat3x(), node->GetAttribute(kPosition), 0);
  };
  if (iName == kMarkers) {
    auto parts = iChild->GetChildNodes();
    for (int j = 0; j < parts->GetCount(); ++j) {
      auto part = parts->GetItem(j);
      if (part->IsElement()) setFromAttributes(part);
    }
  } else if (iName == QLatin1String("CueData")) {
    // Older files kept the positions as "Marker" entries of the cue data.
    auto parts = iChild->GetChildNodes();
    for (int j = 0; j < parts->GetCount(); ++j) {
      auto entry = parts->GetItem(j);
      if (entry->IsElement() && entry->GetNodeName() == QLatin1String("CueDataItem") &&
          entry->GetAttribute(QStringLiteral("Class")) == QLatin1String("Marker"))
        setFromAttributes(entry);
    }
  } else {
    TCuePositionType type;
    if (!KindFromKey(iName, type)) return;
    // Even older files: one element per kind holding a "Value".
    auto parts = iChild->GetChildNodes();
    for (int j = 0; j < parts->GetCount(); ++j) {
      auto value = parts->GetItem(j);
      if (value->IsElement() && value->GetNodeName() == QLatin1String("Value"))
        fCuePosition[size_t(type)] = StorageTextToTimeValue(UseCompat3x(), value->GetNodeText(), 0);
    }
  }
}

Ref<IPersistentObject> TCueablePlaylistItem::DoSave(uint32_t filter) {
  auto tree = TPlayablePlaylistItem::DoSave(filter);
  if (filter & FILTER_ITEM_MARKERS) return tree;
  Ref<IPersistentObject> markers;
  for (int type = ptCueIn; type <= ptAnchor; ++type) {
    if (fCuePosition[size_t(type)] <= 0) continue;
    if (!markers) markers = tree->CreateObject(kMarkers);
    markers->SetNumber(TEnum<TCuePositionType>::ToKey(TCuePositionType(type)), fCuePosition[size_t(type)]);
  }
  return tree;
}

void TCueablePlaylistItem::DoLoad(const Ref<IPersistentObject>& tree) {
  TPlayablePlaylistItem::DoLoad(tree);
  fCuePosition.fill(0);
  Ref<IPersistentObject> markers;
  if (!tree->FindObject(kMarkers, markers)) return;
  for (int type = ptCueIn; type <= ptAnchor; ++type)
    fCuePosition[size_t(type)] = markers->FindNumber(TEnum<TCuePositionType>::ToKey(TCuePositionType(type)), 0);
}

void TCueablePlaylistItem::DoAssign(TSerializableObject& source, bool copy) {
  TPlayablePlaylistItem::DoAssign(source, copy);
  if (auto* other = dynamic_cast<TCueablePlaylistItem*>(&source)) fCuePosition = other->fCuePosition;
}

}  // namespace velora
