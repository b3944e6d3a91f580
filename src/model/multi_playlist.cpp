#include "model/multi_playlist.h"

#include <cmath>

#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "model/simple_items.h"

namespace velora {

namespace {

[[noreturn]] void RefuseNotCueable(const Ref<IPlaylistItem>& item) {
  throw EMessage(FillS(Tr("Item '%s' is not cueable."), {item ? item->GetSummary() : QString()}));
}

bool IsBlacklisted(const Ref<IPlaylist>& blacklist, const Ref<IPlaylistItem>& item) {
  return blacklist && blacklist->Contains(item);
}

// A title or performer goes between double quotes in the sheet, so a double quote inside it
// would end the field early and misalign every reader; it is written as a single quote.
QString CueSheetText(const QString& text) {
  QString out = text;
  out.replace(u'"', u'\'');
  return out;
}

}  // namespace

// --- entries -----------------------------------------------------------------------------------

TMultiPlaylistItemMetadata::TMultiPlaylistItemMetadata(Ref<IInstanceData> instance, TSerializableList* owner)
    : TPlaylistItemMetadata(std::move(instance), owner) {}

const TPersistentClass& TMultiPlaylistItemMetadata::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TMultiPlaylistItemMetadata>(
      &TPlaylistItemMetadata::PersistentClass(), [](TFieldTable<TMultiPlaylistItemMetadata>& f) {
        f.Integer(QStringLiteral("Level"), &TMultiPlaylistItemMetadata::fLevel, 0);
        f.Integer(QStringLiteral("Region"), &TMultiPlaylistItemMetadata::fRegion, 0);
        f.OnOff(QStringLiteral("Expanded"), &TMultiPlaylistItemMetadata::fExpanded, false);
        f.TimeValue(QStringLiteral("Offset"), &TMultiPlaylistItemMetadata::fOffset, 0).WithFilter(FILTER_MULTI_OFFSET);
      });
  return cls;
}

// --- the list ----------------------------------------------------------------------------------

const TPersistentClass& TMultiPlaylist::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TMultiPlaylist>(
      &TPlaylist::PersistentClass(),
      [](TFieldTable<TMultiPlaylist>& f) { f.XMLNodeName(QStringLiteral("MultiPlaylist")); });
  return cls;
}

void TMultiPlaylist::CreateMetadata(const Ref<IInterface>&, Ref<IInterface>& metadata) {
  metadata = CreateObject<TMultiPlaylistItemMetadata>(GetInstance(), this);
}

Ref<IMultiPlaylistItemMetadata> TMultiPlaylist::DoGetMultiMetadata(int index) const {
  return Supports<IMultiPlaylistItemMetadata>(fMetadata.at(static_cast<size_t>(index)));
}

Ref<IMultiPlaylistItemMetadata> TMultiPlaylist::GetMultiMetadata(int iIndex) {
  return Supports<IMultiPlaylistItemMetadata>(GetListItemMetadata(iIndex));
}

TSetOfByte TMultiPlaylist::GetRegions() {
  TReadScope read(*this);
  TSetOfByte regions;
  for (size_t i = 0; i < fMetadata.size(); ++i) {
    auto metadata = DoGetMultiMetadata(int(i));
    if (!metadata) continue;
    const int region = metadata->GetRegion();
    if (region < 0 || region > 255) throw ERangeError(QStringLiteral("Range check error"));
    regions.set(size_t(region));
  }
  return regions;
}

namespace {

// Where the parts of items and lists go on a timeline: place(item, level, region, offset) for each
// part in order, an aggregate expanded into its cached parts when expand is set. Adding to a
// multi-playlist and measuring a timeline without making one both follow it.
template <class Place>
void LayOutMultiPlaylist(const Ref<IMultiPlaylist>& list, bool expand, const Ref<IPlaylist>& blacklist, int level,
                         uint8_t region, TTimeValue offset, Place& place);

template <class Place>
void LayOutItem(const Ref<IPlaylistItem>& item, bool expand, const Ref<IPlaylist>& blacklist, int level,
                uint8_t region, TTimeValue offset, Place& place) {
  (void)blacklist;  // the parts of an aggregate are laid out whole
  if (expand)
    if (auto aggregate = Supports<IAggregatedPlaylistItem>(item)) {
      // Its cached parts, kept up to date by its own content changes: building them afresh would
      // build those of every aggregate inside again, at every level (quadratic in the nesting).
      Ref<IMultiPlaylist> parts = aggregate->GetCachedMultiPlaylist();
      if (parts) LayOutMultiPlaylist(parts, true, nullptr, level + 1, region, offset, place);
      return;
    }
  place(item, level, region, offset);
}

template <class Place>
void LayOutPlaylist(const Ref<IPlaylist>& list, bool expand, const Ref<IPlaylist>& blacklist, int level,
                    uint8_t region, TTimeValue offset, TTimeValue extraOffset, Place& place) {
  if (!list) return;
  TReadScope read(*list);
  TTimeValue running = offset;
  for (int i = 0; i < list->GetCount(); ++i) {
    Ref<IPlaylistItem> item = list->GetItem(i);
    if (!item || Supports<IErrorPlaylistItem>(item)) continue;
    if (IsBlacklisted(blacklist, item)) continue;
    if (!item->IsCueable()) RefuseNotCueable(item);
    const TTimeValue cueIn = item->GetEffectiveCuePosition(ptCueIn);
    const TTimeValue padding = item->GetPadding();
    if (padding <= 0) {
      LayOutItem(item, expand, blacklist, level, region, running - cueIn, place);
      running += item->GetEffectivePlaybackDuration() + extraOffset;
    } else {
      // A padded item starts its padding after the items before it, on top of those after it.
      LayOutItem(item, expand, blacklist, level, region, padding + running - cueIn, place);
    }
  }
}

template <class Place>
void LayOutMultiPlaylist(const Ref<IMultiPlaylist>& list, bool expand, const Ref<IPlaylist>& blacklist, int level,
                         uint8_t region, TTimeValue offset, Place& place) {
  if (!list) return;
  TReadScope read(*list);
  for (int i = 0; i < list->GetCount(); ++i) {
    Ref<IPlaylistItem> item = list->GetItem(i);
    if (!item || !item->IsCueable()) RefuseNotCueable(item);
    Ref<IMultiPlaylistItemMetadata> entry = list->GetMultiMetadata(i);
    LayOutItem(item, expand, blacklist, level, region, (entry ? entry->GetOffset() : 0) + offset, place);
  }
}

// The length a timeline grows to with an item at an offset (see TMultiPlaylist::CalculateTimelineLength).
void ExtendTimeline(TTimelineLength& length, IPlaylistItem& item, TTimeValue offset) {
  // Only a stored list can bring an item that cannot be cued; it takes no room on the timeline.
  if (!item.IsCueable()) return;
  length.Duration = std::max(length.Duration, offset + item.GetFadeEnd());
  length.Effective = std::max(length.Effective, offset + item.GetEffectivePlaybackEnd());
}

}  // namespace

TTimelineLength PlaylistTimelineLength(const Ref<IPlaylist>& iList) {
  TTimelineLength length;
  auto place = [&](const Ref<IPlaylistItem>& item, int, uint8_t, TTimeValue offset) {
    if (item) ExtendTimeline(length, *item, offset);
  };
  LayOutPlaylist(iList, true, nullptr, 0, 0, 0, 0, place);
  return length;
}

void TMultiPlaylist::AddItem(const Ref<IPlaylistItem>& iItem, TTimeValue iOffset, bool iExpand, uint8_t iRegion,
                             int iLevel, const Ref<IPlaylist>& iBlacklist) {
  TUpdateScope update(*this);
  if (IsBlacklisted(iBlacklist, iItem)) return;
  // Refused here like in the two other ways of adding: once in the list, an item that cannot be
  // cued would fail every later recalculation of the timeline.
  if (!iItem || !iItem->IsCueable()) RefuseNotCueable(iItem);
  auto place = [this](const Ref<IPlaylistItem>& item, int level, uint8_t region, TTimeValue offset) {
    PlaceItem(item, level, region, offset);
  };
  LayOutItem(iItem, iExpand, iBlacklist, iLevel, iRegion, iOffset, place);
}

void TMultiPlaylist::AddPlaylist(const Ref<IPlaylist>& iList, TTimeValue iOffset, bool iExpand, uint8_t iRegion,
                                 int iLevel, TTimeValue iExtraOffset, const Ref<IPlaylist>& iBlacklist) {
  TUpdateScope update(*this);
  auto place = [this](const Ref<IPlaylistItem>& item, int level, uint8_t region, TTimeValue offset) {
    PlaceItem(item, level, region, offset);
  };
  LayOutPlaylist(iList, iExpand, iBlacklist, iLevel, iRegion, iOffset, iExtraOffset, place);
}

void TMultiPlaylist::AddMultiPlaylist(const Ref<IMultiPlaylist>& iList, TTimeValue iOffset, bool iExpand,
                                      uint8_t iRegion, int iLevel, const Ref<IPlaylist>& iBlacklist) {
  TUpdateScope update(*this);
  auto place = [this](const Ref<IPlaylistItem>& item, int level, uint8_t region, TTimeValue offset) {
    PlaceItem(item, level, region, offset);
  };
  LayOutMultiPlaylist(iList, iExpand, iBlacklist, iLevel, iRegion, iOffset, place);
}

void TMultiPlaylist::PlaceItem(const Ref<IPlaylistItem>& item, int level, uint8_t region, TTimeValue offset) {
  const int index = Add(item);
  if (auto metadata = DoGetMultiMetadata(index)) {
    metadata->SetOffset(offset);
    metadata->SetRegion(region);
    metadata->SetLevel(level);
  }
}

void TMultiPlaylist::CalculateTimes(TDateTime) { CalculateTimelineLength(); }

void TMultiPlaylist::CalculateTimelineLength() {
  TTimelineLength length;
  for (size_t i = 0; i < fItems.size(); ++i) {
    Ref<IPlaylistItem> item = DoGetPlaylistItem(int(i));
    auto metadata = DoGetMultiMetadata(int(i));
    if (item && metadata) ExtendTimeline(length, *item, metadata->GetOffset());
  }
  fDuration = length.Duration;
  fEffectiveDuration = length.Effective;
}

QString CueSheetIndex(TTimeValue iSeconds) {
  const int64_t ms = iSeconds > 0 ? std::llround(iSeconds * 1000.0) : 0;
  const int64_t minutes = ms / 60000;
  const int64_t seconds = (ms / 1000) % 60;
  const int64_t frames = (ms % 1000) * 75 / 1000;
  return QString::asprintf("%.2lld:%.2lld:%.2lld", static_cast<long long>(minutes), static_cast<long long>(seconds),
                           static_cast<long long>(frames));
}

Ref<IStrings> TMultiPlaylist::CreateCueSheet(const QString& iFilename, TTimeValue iMinCueIn,
                                             const TSetOfByte& iRegions, TPlaylistItemTypes iItemTypes) {
  TReadScope read(*this);
  // The name may come from either kind of system ("D:\out\mix.wav" as well as "/out/mix.wav").
  const qsizetype slash = std::max(iFilename.lastIndexOf(u'/'), iFilename.lastIndexOf(u'\\'));
  const QString name = iFilename.mid(slash + 1);
  const qsizetype dot = name.lastIndexOf(u'.');
  QString type = dot >= 0 ? name.mid(dot + 1).toUpper() : QString();
  if (type == QLatin1String("WAV")) type = QStringLiteral("WAVE");

  Ref<IStrings> sheet = TStringsAdapter::Create();
  sheet->Add(QStringLiteral("FILE \"%1\" %2").arg(name, type));
  int track = 0;
  for (size_t i = 0; i < fItems.size(); ++i) {
    Ref<IPlaylistItem> item = DoGetPlaylistItem(int(i));
    auto metadata = DoGetMultiMetadata(int(i));
    if (!item || !metadata) continue;
    if (!iItemTypes.Contains(item->GetItemType())) continue;
    const int region = metadata->GetRegion();
    if (region < 0 || region > 255) throw ERangeError(QStringLiteral("Range check error"));
    if (!iRegions.test(size_t(region))) continue;
    const TTimeValue position = metadata->GetOffset() + item->GetEffectiveCuePosition(ptCueIn) - iMinCueIn;
    ++track;
    sheet->Add(QString::asprintf("  TRACK %.2d AUDIO", track));
    sheet->Add(QStringLiteral("    TITLE \"%1\"").arg(CueSheetText(item->GetTitle())));
    sheet->Add(QStringLiteral("    PERFORMER \"%1\"").arg(CueSheetText(item->GetArtist())));
    sheet->Add(QStringLiteral("    INDEX 01 ") + CueSheetIndex(position));
  }
  return sheet;
}

}  // namespace velora
