#include "model/cueable_item.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "application/instance_services.h"
#include "framework/persistent_nodes.h"
#include "framework/xml_document.h"

namespace velora {

namespace {

const QString kMarkers = QStringLiteral("Markers");

// The kinds' keys, any case; older files name the first ramp "Ramp". Every marker and every child
// of every stored item that no field reads is tried here, so the test works on the UTF-8 name as
// the XML engine holds it: the keys as written are matched first, then other spellings of ASCII
// names by their ASCII case; other names by full case folding.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool KindFromKey(const char* key, TCuePositionType& oType) {
  // The keys in ASCII lower case.
  static const std::vector<std::pair<QByteArray, TCuePositionType>> kKeys = [] {
    std::vector<std::pair<QByteArray, TCuePositionType>> keys;
    for (int type = ptCueIn; type <= ptAnchor; ++type)
      keys.emplace_back(TEnum<TCuePositionType>::ToKey(TCuePositionType(type)).toLatin1().toLower(), TCuePositionType(type));
    return keys;
  }();
  if (std::strcmp(key, "Ramp") == 0) {
    oType = ptRamp1;
    return true;
  }
  size_t length = 0;
  bool ascii = true;
  for (; key[length]; ++length)
    if (static_cast<unsigned char>(key[length]) >= 0x80) ascii = false;
  if (!ascii) {
    // A name beyond ASCII can still fold to a key (the long s, the Kelvin sign).
    const QString name = QString::fromUtf8(key, qsizetype(length));
    for (const auto& [text, type] : kKeys)
      if (name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0) {
        oType = type;
        return true;
      }
    return false;
  }
  // An ASCII name matches an ASCII key of its own length only, compared in lower case (the keys
  // differ in more than case, so at most one matches). Most names tried are the item's field
  // names: the lengths and first letters of the keys turn them away before the keys are compared.
  static const std::array<uint32_t, 32> kFirstLetters = [] {
    std::array<uint32_t, 32> letters{};
    for (const auto& [text, type] : kKeys)
      if (text.size() < qsizetype(letters.size()) && text[0] >= 'a' && text[0] <= 'z')
        letters[size_t(text.size())] |= 1u << (text[0] - 'a');
    return letters;
  }();
  const char first = LowerAscii(key[0]);
  if (length >= kFirstLetters.size() || first < 'a' || first > 'z' || !(kFirstLetters[length] >> (first - 'a') & 1u))
    return false;
  for (const auto& [text, type] : kKeys) {
    if (size_t(text.size()) != length || text[0] != LowerAscii(key[0])) continue;
    size_t i = 1;
    while (i < length && text[qsizetype(i)] == LowerAscii(key[i])) ++i;
    if (i == length) {
      oType = type;
      return true;
    }
  }
  return false;
}

// The kinds' keys as a tree object's members are ordered, each with its kind: the markers of an
// item are read in one walk over its "Markers" object.
const std::vector<std::pair<QString, TCuePositionType>>& KeysInMemberOrder() {
  static const std::vector<std::pair<QString, TCuePositionType>> kKeys = [] {
    std::vector<std::pair<QString, TCuePositionType>> keys;
    for (int type = ptCueIn; type <= ptAnchor; ++type)
      keys.emplace_back(TEnum<TCuePositionType>::ToKey(TCuePositionType(type)), TCuePositionType(type));
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return CompareCodeUnits(a.first, b.first) < 0; });
    return keys;
  }();
  return kKeys;
}

}  // namespace

TCueablePlaylistItem::TCueablePlaylistItem(Ref<IInstanceData> instance) : TPlayablePlaylistItem(std::move(instance)) {}

TCueablePlaylistItem::~TCueablePlaylistItem() {
  MarkDeleting();
  if (fCueData) fCueData->ReleaseOwner();
}

Ref<TEmbeddedCueData> TCueablePlaylistItem::EnsureCueData() {
  // Made under the item's lock, so it shares the lock the item has now.
  return EnsureLocked(fCueData, [&] { return CreateObject<TEmbeddedCueData>(GetInstance(), this, GetMutex()); });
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
        f.LazyObject(QStringLiteral("CueData"), &T::fCueData, &T::EnsureCueData, true)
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
  if (!iValue) return;
  Ref<IEnvelope> own = GetVolumeEnvelope();
  if (iValue != own) own->Assign(iValue);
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
  if (fCueData) fCueData->SetSharedLock(lock);
}

void TCueablePlaylistItem::DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) {
  TPlayablePlaylistItem::DoSaveToXML(element, filter);
  if (filter & FILTER_ITEM_MARKERS) return;
  // Written straight into the element: every saved item passes here.
  const TXMLElementWriter out = TXMLElementWriter::Of(*element);
  TXMLElementWriter markers;
  bool compat3x = false;
  for (int type = ptCueIn; type <= ptAnchor; ++type) {
    if (fCuePosition[size_t(type)] <= 0) continue;
    if (!markers) {
      markers = out.AddChild("Markers");
      compat3x = UseCompat3x();
    }
    const TXMLElementWriter marker = markers.AddChild("Marker");
    marker.SetAttribute("Type", TEnum<TCuePositionType>::ToKey(TCuePositionType(type)));
    char buffer[32];
    const std::string_view position = TimeValueToStorageAscii(compat3x, fCuePosition[size_t(type)], buffer);
    if (!position.empty()) marker.SetAttributeUtf8("Position", position.data(), position.size());
    else marker.SetAttribute("Position", TimeValueToStorageText(compat3x, fCuePosition[size_t(type)]));
  }
}

void TCueablePlaylistItem::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  // The positions are read from the children in the item's pass over them.
  fCuePosition.fill(0);
  TPlayablePlaylistItem::DoLoadFromXML(element);
}

void TCueablePlaylistItem::LoadOtherChildElement(const TXMLElementView& iChild, ISXMLNode&) {
  auto setFromAttributes = [&](const TXMLElementView& node) {
    TCuePositionType type;
    if (KindFromKey(node.Attribute("Type"), type))
      fCuePosition[size_t(type)] = StorageTextToTimeValue(UseCompat3x(), node.Attribute("Position"), 0);
  };
  if (iChild.NameIs("Markers")) {
    for (TXMLElementView part = iChild.FirstChildElement(); part; part = part.NextSiblingElement())
      setFromAttributes(part);
  } else if (iChild.NameIs("CueData")) {
    // Older files kept the positions as "Marker" entries of the cue data.
    for (TXMLElementView entry = iChild.FirstChildElement(); entry; entry = entry.NextSiblingElement())
      if (entry.NameIs("CueDataItem") && std::strcmp(entry.Attribute("Class"), "Marker") == 0)
        setFromAttributes(entry);
  } else {
    TCuePositionType type;
    if (!KindFromKey(iChild.Name(), type)) return;
    // Even older files: one element per kind holding a "Value".
    for (TXMLElementView value = iChild.FirstChildElement(); value; value = value.NextSiblingElement())
      if (value.NameIs("Value")) fCuePosition[size_t(type)] = StorageTextToTimeValue(UseCompat3x(), value.Text(), 0);
  }
}

Ref<IPersistentObject> TCueablePlaylistItem::DoSave(uint32_t filter) {
  auto tree = TPlayablePlaylistItem::DoSave(filter);
  if (filter & FILTER_ITEM_MARKERS) return tree;
  TPersistentObject* markers = nullptr;
  for (int type = ptCueIn; type <= ptAnchor; ++type) {
    if (fCuePosition[size_t(type)] <= 0) continue;
    if (!markers) markers = &ObjectNode(*tree).PutObject(kMarkers);
    markers->PutNumber(TEnum<TCuePositionType>::ToKey(TCuePositionType(type)), fCuePosition[size_t(type)]);
  }
  return tree;
}

void TCueablePlaylistItem::DoLoad(const Ref<IPersistentObject>& tree) {
  TPlayablePlaylistItem::DoLoad(tree);
  fCuePosition.fill(0);
  auto* markers = ObjectNode(*tree).FindOf<TPersistentObject>(kMarkers, ptObject);
  if (!markers) return;
  const auto& keys = KeysInMemberOrder();
  markers->Members().FindSorted(
      keys.size(), [&](size_t i) { return QStringView(keys[i].first); },
      [&](size_t i, const Ref<IPersistentStorage>& member) {
        TPersistentStorage* node = member ? member->GetImplementor() : nullptr;
        if (node && node->Type() == ptNumber)
          fCuePosition[size_t(keys[i].second)] = static_cast<TPersistentNumber*>(node)->Value();
      });
}

void TCueablePlaylistItem::DoAssign(TSerializableObject& source, bool copy) {
  TPlayablePlaylistItem::DoAssign(source, copy);
  if (auto* other = dynamic_cast<TCueablePlaylistItem*>(&source)) fCuePosition = other->fCuePosition;
}

}  // namespace velora
