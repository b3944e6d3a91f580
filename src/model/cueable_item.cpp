#include "model/cueable_item.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "application/instance_services.h"
#include "framework/key_index.h"
#include "framework/persistent_nodes.h"
#include "framework/text_table.h"
#include "framework/xml_document.h"

namespace velora {

namespace {

const QString kMarkers = QStringLiteral("Markers");

// The kinds' keys, any case; older files name the first ramp "Ramp". Every marker and every child
// of every stored item that no field reads is tried here, so the test works on the UTF-8 name as
// the XML engine holds it: an ASCII name is packed into two words, read a few bytes at a time, and
// compared whole with the keys of its length and first letter, letters in either case (the keys
// differ in more than case, so at most one matches); other names by full case folding.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Up to 16 bytes of a name as they lie in memory, the first eight in `low`, zeros after the name.
struct TPackedName {
  uint64_t low = 0, high = 0;
};

// The `n` bytes at `text` (at most eight) as they lie in memory, zeros after them; read as at most
// two words that may overlap (their common bytes are the same), or three single bytes.
[[gnu::always_inline]] inline uint64_t PackUpTo8(const char* text, size_t n) {
  if (n >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, text, 4);
    std::memcpy(&tail, text + n - 4, 4);
    return std::endian::native == std::endian::little ? uint64_t(head) | uint64_t(tail) << (8 * (n - 4))
                                                      : uint64_t(head) << 32 | uint64_t(tail) << (8 * (8 - n));
  }
  if (n == 0) return 0;
  // One to three bytes: the first, the middle and the last (the same byte twice for fewer).
  const auto byte = [&](size_t i) {
    const uint64_t b = static_cast<unsigned char>(text[i]);
    return std::endian::native == std::endian::little ? b << (8 * i) : b << (8 * (7 - i));
  };
  return byte(0) | byte(n / 2) | byte(n - 1);
}

// The first min(n, 16) bytes of `text`.
[[gnu::always_inline]] inline TPackedName PackName(const char* text, size_t n) {
  TPackedName name;
  if (n >= 8) {
    std::memcpy(&name.low, text, 8);
    name.high = PackUpTo8(text + 8, std::min<size_t>(n - 8, 8));
  } else {
    name.low = PackUpTo8(text, n);
  }
  return name;
}

struct TKindKeys {
  static constexpr size_t kMaxLength = 16;  // longer than any key; packs into two words
  TKindKeys() {
    for (int type = ptCueIn; type <= ptAnchor; ++type)
      keys.emplace_back(TEnum<TCuePositionType>::ToKey(TCuePositionType(type)).toLatin1().toLower(), TCuePositionType(type));
    // Keys of one length and first letter next to each other, in their kinds' order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
      return std::pair(a.first.size(), a.first[0]) < std::pair(b.first.size(), b.first[0]);
    });
    for (size_t i = 0; i < keys.size(); ++i) {
      const QByteArray& text = keys[i].first;
      // A letter's case bit is set in the name before the comparison: 'A' | 0x20 is 'a', and only
      // the two cases of a letter give it. Other bytes are compared as they are.
      QByteArray bits(text.size(), '\0');
      for (qsizetype k = 0; k < text.size(); ++k)
        if (text[k] >= 'a' && text[k] <= 'z') bits[k] = 0x20;
      const size_t n = size_t(text.size());
      packed.push_back({PackName(text.constData(), n), PackName(bits.constData(), n)});
      if (n >= kMaxLength || text[0] < 'a' || text[0] > 'z') continue;
      firstLetters |= 1u << (text[0] - 'a');
      Range& range = ranges[n][size_t(text[0] - 'a')];
      if (range.count++ == 0) range.first = uint8_t(i);
    }
  }
  struct Range {
    uint8_t first = 0, count = 0;
  };
  struct TPacked {
    TPackedName key, caseBits;
    bool Matches(const TPackedName& name) const {
      return ((name.low | caseBits.low) == key.low) & ((name.high | caseBits.high) == key.high);
    }
  };
  std::vector<std::pair<QByteArray, TCuePositionType>> keys;  // in ASCII lower case
  std::vector<TPacked> packed;                                // the same, packed
  uint32_t firstLetters = 0;                                  // of all keys
  std::array<std::array<Range, 26>, kMaxLength> ranges{};     // by length and first letter
  const uint64_t ramp = PackName("Ramp", 4).low;              // the older key, as written only
};

// A name beyond ASCII can still fold to a key (the long s, the Kelvin sign).
bool KindFromFoldedKey(const TKindKeys& kKeys, const char* key, TCuePositionType& oType) {
  const QString name = QString::fromUtf8(key);
  for (const auto& [text, type] : kKeys.keys)
    if (name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0) {
      oType = type;
      return true;
    }
  return false;
}

// The kinds' keys as written, by kind: a tree's markers are named by them exactly.
const TKeyIndex& ExactKindKeys() {
  static const TKeyIndex kIndex = [] {
    std::vector<QString> keys;
    for (int type = 0; type <= ptAnchor; ++type) keys.push_back(TEnum<TCuePositionType>::ToKey(TCuePositionType(type)));
    return TKeyIndex(keys);
  }();
  return kIndex;
}

bool KindFromKey(const char* key, TCuePositionType& oType) {
  static const TKindKeys kKeys;
  // Most names tried are the item's field names: an ASCII first letter (which folds to no other
  // letter) that starts no key turns them away before anything else is done.
  const char first = LowerAscii(key[0]);
  if (static_cast<unsigned char>(first) < 0x80 && (first < 'a' || first > 'z' || !(kKeys.firstLetters >> (first - 'a') & 1u)))
    return false;
  const size_t length = std::strlen(key);
  const TPackedName name = PackName(key, std::min(length, TKindKeys::kMaxLength));
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  if ((name.low | name.high) & kHighBits) return KindFromFoldedKey(kKeys, key, oType);
  // As long as no key and all ASCII so far: no key either whatever follows.
  if (length >= TKindKeys::kMaxLength) return false;
  if (length == 4 && name.low == kKeys.ramp) {
    oType = ptRamp1;
    return true;
  }
  const TKindKeys::Range range = kKeys.ranges[length][size_t(first - 'a')];
  for (size_t k = range.first; k < size_t(range.first) + range.count; ++k)
    if (kKeys.packed[k].Matches(name)) {
      oType = kKeys.keys[k].second;
      return true;
    }
  return false;
}

// The kinds' keys as written, made once: every saved item writes a few markers.
const std::array<QByteArray, ptAnchor + 1>& MarkerTypeKeys() {
  static const std::array<QByteArray, ptAnchor + 1> keys = [] {
    std::array<QByteArray, ptAnchor + 1> made;
    for (int type = 0; type <= ptAnchor; ++type) made[size_t(type)] = TEnum<TCuePositionType>::ToKey(TCuePositionType(type)).toUtf8();
    return made;
  }();
  return keys;
}

// Markers are written in the kinds' order with their keys as written, and the items of a file
// mostly hold the same kinds: the kind that followed the previous marker's kind in the last item
// read (by the previous kind plus one, 0 before the first marker) is tried first, by comparing
// the text with its key as written, which only that kind's key matches. Any other text is looked
// up as ever, and what it finds is tried first the next time. The guesses are shared by the
// threads without order: a guess that is stale costs the lookup, nothing else.
std::array<std::atomic<uint8_t>, ptAnchor + 2> gMarkerKindAfter{};

// `keys` is MarkerTypeKeys(), taken once for the markers of an item.
bool MarkerKindFromKey(const std::array<QByteArray, ptAnchor + 1>& keys, const char* key, size_t& previous,
                       TCuePositionType& oType) {
  std::atomic<uint8_t>& after = gMarkerKindAfter[previous];
  const uint8_t guess = after.load(std::memory_order_relaxed);
  const char* guessKey = keys[guess].constData();
  if (key[0] == guessKey[0] && std::strcmp(key, guessKey) == 0) {
    oType = TCuePositionType(guess);
  } else {
    if (!KindFromKey(key, oType)) return false;
    after.store(uint8_t(oType), std::memory_order_relaxed);
  }
  previous = size_t(oType) + 1;
  return true;
}

// The kinds' keys as a tree object's members are ordered, each with its kind: the markers of an
// item are read in one walk over its "Markers" object, and written in this order. The keys are
// texts kept for the process where the table keeps them: a saved item's markers object then
// holds names that take no count when copied and release nothing when the tree is dropped.
const std::vector<std::pair<QString, TCuePositionType>>& KeysInMemberOrder() {
  static const std::vector<std::pair<QString, TCuePositionType>> kKeys = [] {
    std::vector<std::pair<QString, TCuePositionType>> keys;
    for (int type = ptCueIn; type <= ptAnchor; ++type) {
      const QString key = TEnum<TCuePositionType>::ToKey(TCuePositionType(type));
      const QString kept = KeptText(key, TTextKind::Name);
      keys.emplace_back(kept.isNull() ? key : kept, TCuePositionType(type));
    }
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return CompareCodeUnits(a.first, b.first) < 0; });
    return keys;
  }();
  return kKeys;
}

}  // namespace

void TCueablePlaylistItem::AppendActionLists(std::vector<Ref<IActionList>>& oLists) {
  TPlayablePlaylistItem::AppendActionLists(oLists);
  Ref<TEmbeddedCueData> cues = GetLocked(fCueData);
  if (!cues) return;
  TReadScope read(*cues);
  for (int i = 0; i < cues->GetCount(); ++i)
    if (auto entry = std::dynamic_pointer_cast<IActionsCueDataItem>(cues->GetItem(i)))
      if (Ref<IActionList> actions = entry->GetActions()) oLists.push_back(actions);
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
    const QByteArray& key = MarkerTypeKeys()[size_t(type)];
    char buffer[32];
    const std::string_view position = TimeValueToStorageAscii(compat3x, fCuePosition[size_t(type)], buffer);
    if (!position.empty()) {
      markers.AddChildWithAttributesUtf8(
          "Marker", {{"Type", key.constData(), size_t(key.size())}, {"Position", position.data(), position.size()}});
    } else {
      const TXMLElementWriter marker = markers.AddChild("Marker");
      marker.SetAttributeUtf8("Type", key.constData(), size_t(key.size()));
      marker.SetAttribute("Position", TimeValueToStorageText(compat3x, fCuePosition[size_t(type)]));
    }
  }
}

void TCueablePlaylistItem::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  // The positions are read from the children in the item's pass over them.
  fCuePosition.fill(0);
  TPlayablePlaylistItem::DoLoadFromXML(element);
}

bool TCueablePlaylistItem::ReadsFieldElementAsOther(const char* utf8Name) const {
  // The names LoadOtherChildElement reads (the cue data is a field of its own as well).
  TCuePositionType type;
  return std::strcmp(utf8Name, "Markers") == 0 || std::strcmp(utf8Name, "CueData") == 0 || KindFromKey(utf8Name, type);
}

void TCueablePlaylistItem::LoadOtherChildElement(const TXMLElementView& iChild, ISXMLNode&) {
  const char* name = iChild.Name();
  auto is = [name](const char* other) { return name[0] == other[0] && std::strcmp(name, other) == 0; };
  const std::array<QByteArray, ptAnchor + 1>& keys = MarkerTypeKeys();
  size_t previous = 0;  // for the guess of the next marker's kind
  auto setFromAttributes = [&](const TXMLElementView& node, bool compat3x) {
    TCuePositionType type;
    if (MarkerKindFromKey(keys, node.Attribute("Type"), previous, type))
      fCuePosition[size_t(type)] = StorageTextToTimeValue(compat3x, node.Attribute("Position"), 0);
  };
  if (is("Markers")) {
    const bool compat3x = UseCompat3x();
    for (TXMLElementView part = iChild.FirstChildElement(); part; part = part.NextSiblingElement())
      setFromAttributes(part, compat3x);
  } else if (is("CueData")) {
    // Older files kept the positions as "Marker" entries of the cue data.
    const bool compat3x = UseCompat3x();
    for (TXMLElementView entry = iChild.FirstChildElement(); entry; entry = entry.NextSiblingElement())
      if (entry.NameIs("CueDataItem") && std::strcmp(entry.Attribute("Class"), "Marker") == 0)
        setFromAttributes(entry, compat3x);
  } else {
    TCuePositionType type;
    if (!KindFromKey(name, type)) return;
    // Even older files: one element per kind holding a "Value".
    for (TXMLElementView value = iChild.FirstChildElement(); value; value = value.NextSiblingElement())
      if (value.NameIs("Value")) fCuePosition[size_t(type)] = StorageTextToTimeValue(UseCompat3x(), value.TextUtf8(), 0);
  }
}

Ref<IPersistentObject> TCueablePlaylistItem::DoSave(uint32_t filter) {
  auto tree = TPlayablePlaylistItem::DoSave(filter);
  if (filter & FILTER_ITEM_MARKERS) return tree;
  TPersistentObject* markers = nullptr;
  // In the members' order, so that each marker goes to the end of the object.
  for (const auto& [key, type] : KeysInMemberOrder()) {
    if (fCuePosition[size_t(type)] <= 0) continue;
    if (!markers) markers = &ObjectNode(*tree).PutObject(kMarkers);
    markers->PutNumber(key, fCuePosition[size_t(type)]);
  }
  return tree;
}

void TCueablePlaylistItem::DoLoad(const Ref<IPersistentObject>& tree) {
  TPlayablePlaylistItem::DoLoad(tree);
  fCuePosition.fill(0);
  auto* markers = ObjectNode(*tree).FindOf<TPersistentObject>(kMarkers, ptObject);
  if (!markers) return;
  // The kind of each member found by its name as written; other members are passed over.
  const TKeyIndex& kinds = ExactKindKeys();
  for (const TMemberMap::TMember& member : markers->Members()) {
    const int type = kinds.Find(member.name);
    TPersistentStorage* node = type >= 0 && member.node ? member.node->GetImplementor() : nullptr;
    if (node && node->Type() == ptNumber) fCuePosition[size_t(type)] = static_cast<TPersistentNumber*>(node)->Value();
  }
}

void TCueablePlaylistItem::DoAssign(TSerializableObject& source, bool copy) {
  TPlayablePlaylistItem::DoAssign(source, copy);
  if (auto* other = dynamic_cast<TCueablePlaylistItem*>(&source)) fCuePosition = other->fCuePosition;
}

}  // namespace velora
