/*
 * Keeps one playlist per region inside a single playlist item and lays the regions out side by
 * side, so that shorter ones can be filled up to the length of the longest. Region lists are
 * created on demand, share the item's lock and are observed; a change in one sets the item's
 * content bit, and DoUpdate then takes the longest active region as the item's length.
 * BuildPartsPlaylist works on separate lists and evens them out with gaps or clones of the filler.
 * Saving, loading and assigning cover regions 1 to 255, while length and playback count only the
 * active ones.
 */
#include "model/region_container.h"

#include <cmath>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "framework/error_log.h"
#include "framework/persistent_storage.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "model/action_list.h"
#include "model/item_helpers.h"

namespace velora {

namespace {

// Saving and loading both use these names, so changing one leaves that part of already saved data
// unread. kFiller serves the XML form and the object tree alike.
const QString kRegionContent = QStringLiteral("RegionContent");
const QString kFiller = QStringLiteral("Filler");
const QString kContent = QStringLiteral("Content");

// Null when the instance does not implement the services; the callers then reckon with no active
// regions.
IInstanceServices* Services(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

// Lengths are sums of floating-point seconds, so equal ones may differ in the last digits: 0.1 +
// 0.2 misses 0.3 by about 5.6e-17. Without the tolerance such a remnant would add another filler
// clone.
bool IsZero(double value) { return std::fabs(value) <= 1e-12; }

}  // namespace

const TPersistentClass& TRegionContentPlaylist::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TRegionContentPlaylist>(
      &TOnlyCueablePlaylist::PersistentClass(),
      [](TFieldTable<TRegionContentPlaylist>& f) { f.XMLNodeName(kRegionContent); });
  return cls;
}

// --- the region container --------------------------------------------------------------------------

TRegionContainerPlaylistItem::~TRegionContainerPlaylistItem() {
  MarkDeleting();
  for (Ref<IPlaylist>& content : fContent) content.reset();
}

const TClassInfo& TRegionContainerPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TRegionContainerPlaylistItem, TAggregatedPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("RegionContainer")),
       ClassDescriptionAttribute(QStringLiteral("Region Container"))});
  return info;
}

// Only the fill method is a declared field. The regions and the filler are objects of their own,
// written and read by the DoSave and DoLoad pairs below.
const TPersistentClass& TRegionContainerPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TRegionContainerPlaylistItem>(
      &TAggregatedPlaylistItem::PersistentClass(), [](TFieldTable<TRegionContainerPlaylistItem>& f) {
        f.Enum(QStringLiteral("AutoFill"), &TRegionContainerPlaylistItem::fAutoFillMethod, QStringLiteral("Silence"))
            .WithChange(CHANGE_ITEM_AUTOFILL);
      });
  return cls;
}

void TRegionContainerPlaylistItem::AfterConstruction() {
  TAggregatedPlaylistItem::AfterConstruction();
  fItemType = pitContainer;
  fAutoStartNext = true;
}

// The region number indexes fContent directly and slot 0 stays unused. The upper end needs no
// test, since a uint8_t cannot exceed 255.
void TRegionContainerPlaylistItem::CheckRegion(uint8_t region) {
  if (region == 0) throw ERangeError(QStringLiteral("Range check error"));
}

// A list that exists but is empty counts as no content. Takes no lock itself, so callers must
// already hold one.
bool TRegionContainerPlaylistItem::DoHasContent(int region) const {
  const Ref<IPlaylist>& content = fContent[size_t(region)];
  return content && content->GetCount() > 0;
}

bool TRegionContainerPlaylistItem::HasContent(uint8_t iRegion) {
  CheckRegion(iRegion);
  TReadScope read(*this);
  return DoHasContent(iRegion);
}

// Needs an update rather than a read scope because the call may create the list. A region asked
// for this way still has no content until something is added.
Ref<IPlaylist> TRegionContainerPlaylistItem::GetContent(uint8_t iRegion) {
  CheckRegion(iRegion);
  TUpdateScope update(*this);
  return GetOrCreateRegionContent(iRegion);
}

// Does not check the region, so callers must pass 1 to 255. The new list gets the item's lock
// before it is observed, so its messages come from a list already under that lock.
Ref<IPlaylist> TRegionContainerPlaylistItem::GetOrCreateRegionContent(int region) {
  Ref<IPlaylist>& content = fContent[size_t(region)];
  if (!content) {
    content = CreateObject<TRegionContentPlaylist>(GetInstance());
    content->SetSharedLock(GetMutex());
    ObserveInnerList(content);
  }
  return content;
}

// Observation ends while the list is still at hand; after the reset there would be nothing left to
// name. Setting every change bit includes the content bit, so the next DoUpdate measures the
// regions again.
void TRegionContainerPlaylistItem::ClearRegionContent(int region) {
  Ref<IPlaylist>& content = fContent[size_t(region)];
  if (!content) return;
  if (TMessageQueue* queue = GetMessageQueue()) queue->EndObserve(content);
  content.reset();
  fChanged |= 0xFFFFFFFFu;
}

// Keeps the given item itself, not a clone, and compares by identity: an equal but different item
// counts as a change.
void TRegionContainerPlaylistItem::SetFiller(const Ref<IPlaylistItem>& iValue) {
  TUpdateScope update(*this);
  if (fFiller == iValue) return;
  fFiller = iValue;
  fChanged |= CHANGE_ITEM_AUTOFILL;
}

void TRegionContainerPlaylistItem::HandleMessage(const Ref<IBaseMessage>& message) {
  TAggregatedPlaylistItem::HandleMessage(message);
  if (IsContentChange(message)) fChanged |= CHANGE_ITEM_CONTENT;
}

// Existing region lists must follow to the new lock, or item and lists would be guarded by
// different ones. Lists created later pick it up from GetMutex.
void TRegionContainerPlaylistItem::SetMutex(const Ref<IMutex>& lock) {
  TAggregatedPlaylistItem::SetMutex(lock);
  for (const Ref<IPlaylist>& content : fContent)
    if (content) content->SetSharedLock(lock);
}

void TRegionContainerPlaylistItem::DoUpdate() {
  // A new fill method or filler lays the regions out anew, like a change of content.
  if (fChanged & CHANGE_ITEM_AUTOFILL) fChanged |= CHANGE_ITEM_CONTENT;
  // Runs after the bit above is set, so the base class sees the content change too, and before the
  // lengths are stored, so the values below stand.
  TAggregatedPlaylistItem::DoUpdate();
  if (!(fChanged & CHANGE_ITEM_CONTENT)) return;
  // Only the active regions play, so only they count for the item's length.
  auto* services = Services(GetInstance());
  const int active = services ? services->GetActiveRegionCount() : 0;
  // Regions play in parallel, so the longest counts, not the sum: 30 s and 45 s give 45 s. The two
  // maxima are independent and may come from different regions.
  double duration = 0, effective = 0;
  for (int region = 1; region <= active; ++region) {
    if (!DoHasContent(region)) continue;
    duration = std::max(duration, fContent[size_t(region)]->GetDuration());
    effective = std::max(effective, fContent[size_t(region)]->GetEffectiveDuration());
  }
  fDuration = duration;
  fEffectiveDuration = effective;
}

TSetOfByte TRegionContainerPlaylistItem::GetRegions(uint8_t) {
  TReadScope read(*this);
  TSetOfByte regions;
  for (int region = 1; region <= 255; ++region)
    if (DoHasContent(region)) regions |= fContent[size_t(region)]->GetRegions(uint8_t(region));
  return regions;
}

// Calculates no length itself; it gathers the items of all regions, active or not, and returns
// their joined errors.
QString TRegionContainerPlaylistItem::DetermineDuration() {
  std::vector<Ref<IPlaylistItem>> items;
  for (int region = 1; region <= 255; ++region) {
    const Ref<IPlaylist>& content = fContent[size_t(region)];
    if (!content) continue;
    for (int i = 0; i < content->GetCount(); ++i) items.push_back(content->GetItem(i));
  }
  return JoinedItemErrors(items);
}

void TRegionContainerPlaylistItem::DoTraverse(const TItemCallback& iCallback) {
  TAggregatedPlaylistItem::DoTraverse(iCallback);
  for (int region = 1; region <= 255; ++region)
    if (DoHasContent(region)) fContent[size_t(region)]->Traverse(iCallback);
}

void TRegionContainerPlaylistItem::AppendActionLists(std::vector<Ref<IActionList>>& oLists) {
  TAggregatedPlaylistItem::AppendActionLists(oLists);
  // The filler belongs to no region list, so its action lists have to be added separately.
  if (Ref<IPlaylistItem> filler = GetFiller())
    for (Ref<IActionList>& list : ItemActionLists(filler)) oLists.push_back(std::move(list));
}

Ref<IMultiPlaylist> TRegionContainerPlaylistItem::BuildPartsPlaylist(const Ref<IPlaylist>& iBlacklist,
                                                                     int& oErrorCount) {
  oErrorCount = 0;
  IFactory* factory = Factory();
  const bool fillerMode = fAutoFillMethod == afmFillerFadeOut || fAutoFillMethod == afmFillerFadeIn;
  const Ref<IPlaylistItem> filler = fillerMode ? fFiller : nullptr;
  const double fillLength = filler ? filler->GetEffectivePlaybackDuration() : 0;
  auto* services = Services(GetInstance());
  const int active = services ? services->GetActiveRegionCount() : 0;

  // Measured on the full content, before the blacklist applies, so entries removed below leave a
  // shortfall that is filled like any other.
  double maxDuration = 0, maxEffective = 0;
  for (int region = 1; region <= active; ++region) {
    const Ref<IPlaylist>& content = fContent[size_t(region)];
    if (!content) continue;
    maxDuration = std::max(maxDuration, content->GetDuration());
    maxEffective = std::max(maxEffective, content->GetEffectiveDuration());
  }

  auto result = CreateObject<TMultiPlaylist>(GetInstance());
  for (int region = 1; region <= active; ++region) {
    // An active region without content still gets a list, which a filler mode then fills entirely.
    Ref<IPlaylist> parts = factory->CreatePlaylist();
    if (const Ref<IPlaylist>& content = fContent[size_t(region)]) parts->Assign(content);
    oErrorCount += parts->GetErrorCount();
    // Runs from the bottom up, so a deletion does not shift the entries still to be checked. The
    // errors were counted before, so those of blacklisted entries are included.
    if (iBlacklist)
      for (int i = parts->GetCount() - 1; i >= 0; --i)
        if (iBlacklist->Contains(parts->GetItem(i))) parts->Delete(i);
    // Adds whole clones while one more stays short of the target. With a target of 100 s, a region
    // of 70 s and a filler of 12 s, two clones give 94 s and 6 s remain. A filler without length
    // would never end the loop, hence the first condition.
    if (filler)
      while (fillLength > 0 && fillLength + parts->GetEffectiveDuration() < maxEffective)
        parts->Add(std::dynamic_pointer_cast<IPlaylistItem>(filler->Clone()));
    const double diff = maxEffective - parts->GetEffectiveDuration();
    double gap = 0;
    // Spreads the missing time evenly between the entries: 30 s missing with four entries gives
    // three gaps of 10 s. A single entry has no place for a gap, and the count check also avoids
    // dividing by zero.
    if (fAutoFillMethod == afmSilence && parts->GetCount() >= 2 && !IsZero(diff))
      gap = (maxDuration - parts->GetDuration()) / (parts->GetCount() - 1);
    // The last clone covers the remainder. Its cue points are altered, so it must not be the
    // filler itself.
    if (filler && !IsZero(diff)) {
      auto last = std::dynamic_pointer_cast<IPlaylistItem>(filler->Clone());
      if (fAutoFillMethod == afmFillerFadeOut) {
        // Plays from its cue-in and fades out when the longest region ends.
        last->SetCuePosition(ptFadeOut, last->GetCuePosition(ptCueIn) + diff);
      } else {
        // Plays its last seconds, fading in over at most two of them.
        const double end = last->GetEffectivePlaybackEnd();
        // With an end at 12 s and 6 s to fill, the clone starts at 6 s and has faded in at 8 s.
        // With 1.5 s to fill it starts at 10.5 s, and the fade-in stops at the end, 12 s.
        const double cueIn = std::max(0.0, end - diff);
        last->SetCuePosition(ptCueIn, cueIn);
        last->SetCuePosition(ptFadeIn, std::min(cueIn + 2, end));
      }
      parts->Add(last);
    }
    result->AddPlaylist(parts, 0, true, uint8_t(region), 0, gap, iBlacklist);
  }
  return result;
}

void TRegionContainerPlaylistItem::DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) {
  TAggregatedPlaylistItem::DoSaveToXML(element, filter);
  // This filter bit leaves out the filler as well as the regions.
  if (filter & FILTER_ITEM_INNER_PLAYLIST) return;
  auto doc = element->GetOwnerDocument();
  for (int region = 1; region <= 255; ++region) {
    if (!DoHasContent(region)) continue;
    auto child = fContent[size_t(region)]->SaveAsXML(doc, 0);
    child->SetAttribute(QStringLiteral("Region"), QString::number(region));
    element->AppendChild(child);
  }
  if (fFiller) {
    // The filler is wrapped in a one-entry playlist, which the loader unwraps by taking the first
    // entry.
    Ref<IPlaylist> holder = Factory()->CreatePlaylist();
    holder->Add(fFiller);
    element->AppendChild(holder->SaveAsXMLRenamed(doc, kFiller, 0));
  }
}

void TRegionContainerPlaylistItem::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  TAggregatedPlaylistItem::DoLoadFromXML(element);
  // Cleared first, so regions and filler missing from the file do not survive from the previous
  // state.
  for (int region = 1; region <= 255; ++region) ClearRegionContent(region);
  fFiller = nullptr;
  auto children = element->GetChildNodes();
  for (int i = 0; i < children->GetCount(); ++i) {
    auto child = children->GetItem(i);
    if (!child->IsElement()) continue;
    const QString name = child->GetNodeName();
    if (name == kRegionContent) {
      bool ok = false;
      int region = child->GetAttribute(QStringLiteral("Region")).toInt(&ok);
      if (!ok) region = 0;
      // GetOrCreateRegionContent indexes the array unchecked, so the range has to be settled here.
      if (region < 0 || region > 255) {
        // One bad region in a file costs that region only; the rest of the item loads.
        const QString text =
            QStringLiteral("%1: region %2 is outside 0..255; its content was skipped").arg(GetSummary()).arg(region);
        auto* services = Services(GetInstance());
        if (Ref<ILogger> logger = services ? services->GetLogger() : nullptr) logger->SystemLog(lcWarning, text);
        else LogFrameworkError(text);
        continue;
      }
      // A missing or unreadable number has become 0 as well, so such content is passed over
      // without a log entry.
      if (region == 0) continue;
      GetOrCreateRegionContent(region)->LoadFromXML(child);
    } else if (name == kFiller) {
      Ref<IPlaylist> holder = Factory()->CreatePlaylist();
      holder->LoadFromXML(child);
      if (holder->GetCount() > 0) fFiller = holder->GetItem(0);
    }
  }
}

Ref<IPersistentObject> TRegionContainerPlaylistItem::DoSave(uint32_t filter) {
  auto tree = TAggregatedPlaylistItem::DoSave(filter);
  auto content = tree->CreateObject(kContent);
  for (int region = 1; region <= 255; ++region)
    if (DoHasContent(region)) content->SetValue(QString::number(region), fContent[size_t(region)]->Save(0));
  if (fFiller) tree->SetValue(kFiller, fFiller->Save(0));
  return tree;
}

void TRegionContainerPlaylistItem::DoLoad(const Ref<IPersistentObject>& tree) {
  TAggregatedPlaylistItem::DoLoad(tree);
  for (int region = 1; region <= 255; ++region) ClearRegionContent(region);
  Ref<IPersistentObject> content;
  if (tree->FindObject(kContent, content)) {
    // Members are stored under their region number, so each possible number is tried.
    for (int region = 1; region <= 255; ++region) {
      Ref<IPersistentObject> member;
      if (content->FindObject(QString::number(region), member)) GetOrCreateRegionContent(region)->Load(member);
    }
  }
  Ref<IPersistentObject> filler;
  fFiller = tree->FindObject(kFiller, filler) ? Factory()->CreatePlaylistItemFromPersistentObject(filler) : nullptr;
}

// A source of another kind gives only what the base class takes over. Regions empty in the source
// are cleared here, so the result matches the source instead of merging with it.
void TRegionContainerPlaylistItem::DoAssign(TSerializableObject& source, bool copy) {
  TAggregatedPlaylistItem::DoAssign(source, copy);
  auto* other = dynamic_cast<TRegionContainerPlaylistItem*>(&source);
  if (!other || other == this) return;
  for (int region = 1; region <= 255; ++region) {
    if (!other->HasContent(uint8_t(region))) {
      ClearRegionContent(region);
      continue;
    }
    Ref<IPlaylist> from = other->GetContent(uint8_t(region));
    Ref<IPlaylist> to = GetOrCreateRegionContent(region);
    if (copy) to->AssignCopy(from);
    else to->Assign(from);
  }
  // The filler is the container's own: never shared.
  Ref<IPlaylistItem> filler = other->GetFiller();
  fFiller = filler ? std::dynamic_pointer_cast<IPlaylistItem>(filler->Clone()) : nullptr;
  fChanged |= CHANGE_ITEM_CONTENT;
}

// --- the advertising region container ----------------------------------------------------------------

const TClassInfo& TAdRegionContainerPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TAdRegionContainerPlaylistItem, TRegionContainerPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("AdRegionContainer")),
       ClassDescriptionAttribute(QStringLiteral("Advertising Region Container"))});
  return info;
}

const TPersistentClass& TAdRegionContainerPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TAdRegionContainerPlaylistItem>(
      &TRegionContainerPlaylistItem::PersistentClass(),
      [](TFieldTable<TAdRegionContainerPlaylistItem>& f) { DeclareAdFields(f); });
  return cls;
}

// The advertising set-up comes last, so what it sets takes precedence over the inherited
// construction.
void TAdRegionContainerPlaylistItem::AfterConstruction() {
  TAdFieldsItem::AfterConstruction();
  SetUpAdvertising();
}

}  // namespace velora
