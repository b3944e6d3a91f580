/*
 * Builds playlist items that are themselves made of parts, and turns those parts into audio
 * sources. An edit of an observed inner list arrives as a message, sets the content bit in
 * fChanged, and the next DoUpdate drops the cached parts list and renews the duration and
 * effective duration. Each aggregated kind supplies its layout through BuildPartsPlaylist, which
 * serves duration, cached list and playback alike; BuildSource opens the file parts first, because
 * their real lengths decide that layout. Inner lists share the mutex of their item, so a change of
 * mutex has to reach both. The embedded playlist stands outside this scheme: it follows its list's
 * length but lays out no parts.
 */
#include "model/container_items.h"

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/nesting_limit.h"
#include "framework/persistent_storage.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "model/action_list.h"
#include "model/audio_source.h"
#include "model/file_item.h"
#include "model/item_helpers.h"
#include "model/simple_items.h"

namespace velora {

namespace {

// The change messages of an inner list are recognised by these texts, both in IsContentChange and
// in the embedded playlist's HandleMessage.
const QString kPlaylistChange = QStringLiteral("PLAYLIST_CHANGE");
const QString kPlaylistItemChange = QStringLiteral("PLAYLIST_ITEMCHANGE");

// Null when the instance is null or does not offer the services, so callers test the result before
// use. The pointer owns nothing and is good only while the instance lives.
IInstanceServices* Services(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

// Null in gives null out, which lets optional items be cloned without a test. The result is also
// null if the clone is not a playlist item.
Ref<IPlaylistItem> CloneItem(const Ref<IPlaylistItem>& item) {
  return item ? std::dynamic_pointer_cast<IPlaylistItem>(item->Clone()) : nullptr;
}

// A null list contains nothing, so a missing blacklist excludes no item.
bool Contains(const Ref<IPlaylist>& list, const Ref<IPlaylistItem>& item) { return list && list->Contains(item); }

// The containers being loaded on this thread, one inside the other (a load stays on its thread).
thread_local int tContainerLoadDepth = 0;

}  // namespace

// The test comes before the increment: a constructor that throws gets no destructor call, so a
// refused level must not have been counted. With a limit of 64, the 64th nested level still finds
// a depth of 63 and passes, while the 65th finds 64 and throws.
TContainerLoadLevel::TContainerLoadLevel() {
  if (tContainerLoadDepth >= kMaxContainerNesting)
    throw ENestingTooDeep(
        FillS(Tr("Containers are nested deeper than %d levels"), {QString::number(kMaxContainerNesting)}));
  ++tContainerLoadDepth;
}

// Runs on normal return and on unwinding alike, so a load that fails halfway gives back its levels
// and the next load on the thread starts from the right depth.
TContainerLoadLevel::~TContainerLoadLevel() { --tContainerLoadDepth; }

// Null entries and items whose check returns no text are skipped, so an empty result means that
// nothing was reported.
QString JoinedItemErrors(const std::vector<Ref<IPlaylistItem>>& iItems) {
  QStringList errors;
  for (const Ref<IPlaylistItem>& item : iItems) {
    if (!item) continue;
    const QString error = item->ErrorCheck();
    if (!error.isEmpty()) errors << FillS(QStringLiteral("%s: %s"), {item->GetSummary(), error});
  }
  return errors.join(QStringLiteral(", "));
}

// --- the container's inner list ------------------------------------------------------------------

TContainerPlaylist::TContainerPlaylist(Ref<IInstanceData> instance) : TOnlyCueablePlaylist(std::move(instance)) {
  // The entries inside a container have no play state of their own.
  fSerializeMetadata = false;
}

// Adds no stored fields of its own; the class is declared so that it has its own identity below
// its parent's fields.
const TPersistentClass& TContainerPlaylist::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TContainerPlaylist>(
      &TOnlyCueablePlaylist::PersistentClass(), [](TFieldTable<TContainerPlaylist>&) {});
  return cls;
}

// --- aggregated items ------------------------------------------------------------------------------

const TClassInfo& TAggregatedPlaylistItem::ClassInfo() {
  // No class ID here or on the base container: only the concrete kinds further down carry one.
  static const TClassInfo info = TClassInfo::Make<TAggregatedPlaylistItem, TCueablePlaylistItem>();
  return info;
}

const TPersistentClass& TAggregatedPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TAggregatedPlaylistItem>(
      &TCueablePlaylistItem::PersistentClass(), [](TFieldTable<TAggregatedPlaylistItem>&) {});
  return cls;
}

// Throws instead of returning null, so callers use the result untested. Some constructors below
// call it too, which means those items cannot be created on an instance without a factory.
IFactory* TAggregatedPlaylistItem::Factory() const {
  IFactory* factory = InstanceFactory(GetInstance());
  if (!factory) throw EFactoryError(QStringLiteral("Don't have any classes of this kind"));
  return factory;
}

// Without a message queue nothing is observed, and edits of the list then do not mark the item's
// content.
void TAggregatedPlaylistItem::ObserveInnerList(const Ref<IObservable>& iList) {
  if (TMessageQueue* queue = EnsureMessageQueue()) queue->BeginObserve(iList);
}

// Static and free of item state: it looks at the message type alone, not at which list sent the
// message.
bool TAggregatedPlaylistItem::IsContentChange(const Ref<IBaseMessage>& message) {
  const QString type = message->GetMessageType();
  return type == kPlaylistChange || type == kPlaylistItemChange;
}

// Lays out a new list on each call and leaves the cached one alone, since a list made with a
// blacklist must not be handed to callers of GetCachedMultiPlaylist. The count is zeroed first
// because a kind may leave it untouched, as the hook container does.
Ref<IMultiPlaylist> TAggregatedPlaylistItem::GetMultiPlaylist(const Ref<IPlaylist>& iBlacklist, int& oErrorCount) {
  TReadScope read(*this);
  oErrorCount = 0;
  return BuildPartsPlaylist(iBlacklist, oErrorCount);
}

// The level is held until the base load returns, so containers read inside this one count on top
// of it.
void TAggregatedPlaylistItem::LoadFromXML(const Ref<ISXMLNode>& iXML) {
  TContainerLoadLevel level;
  TCueablePlaylistItem::LoadFromXML(iXML);
}

void TAggregatedPlaylistItem::Load(const Ref<IPersistentStorage>& iSource) {
  TContainerLoadLevel level;
  TCueablePlaylistItem::Load(iSource);
}

// Built on the first request after a refresh and then shared by later callers until
// RefreshFromParts drops it. The error count of this build is discarded; callers who need it use
// GetMultiPlaylist.
Ref<IMultiPlaylist> TAggregatedPlaylistItem::GetCachedMultiPlaylist() {
  TReadScope read(*this);
  if (!fCachedMultiplaylist) {
    int errors = 0;
    fCachedMultiplaylist = BuildPartsPlaylist(nullptr, errors);
  }
  return fCachedMultiplaylist;
}

// The refresh runs after the inherited update and only for a content change, so an edit of the
// title, for example, costs no new layout.
void TAggregatedPlaylistItem::DoUpdate() {
  TCueablePlaylistItem::DoUpdate();
  if (fChanged & CHANGE_ITEM_CONTENT) RefreshFromParts();
}

// The cache goes first, before anything can fail, so that a stale parts list is never served after
// a content change. Duration and effective duration are then set together, and only once both
// lengths are known.
void TAggregatedPlaylistItem::RefreshFromParts() {
  fCachedMultiplaylist = nullptr;
  TTimelineLength length;
  try {
    // Measured without the parts list where the kind can: a load only needs the lengths, and the
    // list is made when it is first asked for.
    if (!MeasureParts(length)) {
      // Goes through the cache, so a kind that needs the list for measuring keeps it for the next
      // caller instead of building it twice.
      Ref<IMultiPlaylist> parts = GetCachedMultiPlaylist();
      if (!parts) return;
      length = {parts->GetDuration(), parts->GetEffectiveDuration()};
    }
  } catch (const std::exception& e) {
    // Parts that cannot be laid out (an item that cannot be cued) leave the old values; the
    // reason reaches the user when the item is checked or played.
    LogFrameworkError(QStringLiteral("%1: %2").arg(GetSummary(), ErrorText(e)));
    return;
  }
  SetDuration(length.Duration);
  fEffectiveDuration = length.Effective;
}

// A start-next of 0 counts as not set. With fAutoStartNext on and an effective duration of 30, the
// caller gets 30; a stored 25 is returned as it is. Only the returned positions are filled in, so
// fCuePosition stays 0 and the value keeps following the parts.
TCuePositions TAggregatedPlaylistItem::GetCuePositions() {
  TReadScope read(*this);
  TCuePositions positions = fCuePosition;
  if (fAutoStartNext && positions[ptStartNext] == 0) positions[ptStartNext] = fEffectiveDuration;
  return positions;
}

// Works in three stages: open the file parts and note the failures, lay out the parts twice
// (complete for the item's length, reduced for playing), then build one source over all regions or
// one per region. The first device is required, as it decides between these two ways.
Ref<IAudioSource> TAggregatedPlaylistItem::BuildSource(const TPlaybackDeviceArray& iDevices) {
  TReadScope read(*this);
  if (iDevices.empty() || !iDevices.front()) throw EListError(QStringLiteral("List index out of bounds (0)"));
  IInstanceServices* services = Services(GetInstance());
  // Holds the original part objects that failed to open. BuildPartsPlaylist compares by these
  // originals, so it has to filter before it clones anything.
  Ref<IPlaylist> blacklist = Factory()->CreatePlaylist();
  // The file parts are opened first, so that their real lengths lay out the parts; the sources
  // stay open until the parts' sources are built.
  std::vector<Ref<IAudioSource>> pending;
  const bool failsafe = fOptions.Contains(pioFailsafeContainerPlayback);
  // Traverse reaches the items the kinds pass on in DoTraverse, which for the news container
  // includes the role items and not just the list.
  Traverse([&](const Ref<IPlaylistItem>& part) {
    if (!part || !part->IsFile()) return;
    try {
      Ref<IAudioSource> source = part->BuildSource(iDevices);
      if (source) {
        // The length measured from the opened file replaces the stored one, so the layouts built
        // below use real lengths.
        part->SetDuration(source->GetDuration());
        pending.push_back(source);
      }
    } catch (const std::exception& e) {
      // Without the failsafe option a single bad part ends the whole build; the sources opened so
      // far are released as the vector unwinds.
      if (!failsafe) throw;
      const QString text = FillS(Tr("Error opening %s: %s"), {part->GetSummary(), ErrorText(e)});
      if (Ref<ILogger> logger = services ? services->GetLogger() : nullptr) logger->SystemLog(lcWarning, text);
      else LogFrameworkError(text);
      blacklist->Add(part);
    }
  });

  int errors = 0;
  // This first layout ignores the blacklist, so the item's own duration covers the parts that
  // failed too and does not depend on which files could be opened just now.
  Ref<IMultiPlaylist> parts = BuildPartsPlaylist(nullptr, errors);
  SetDuration(parts->GetDuration());
  fEffectiveDuration = parts->GetEffectiveDuration();
  // Reset because the first layout may have counted errors and not every kind writes the counter;
  // the warning below must speak for the list that is really played.
  errors = 0;
  parts = BuildPartsPlaylist(blacklist, errors);
  if (!parts || parts->GetCount() == 0) throw EContainerIsEmpty(Tr("Container is empty."));

  auto self = std::dynamic_pointer_cast<IPlaylistItem>(shared_from_this());
  const Ref<IPlaybackDevice>& device0 = iDevices.front();
  Ref<IAudioSource> result;
  // A multi-region device takes the complete list in one call, so the per-region devices and the
  // failsafe service option are not consulted.
  if (device0->GetCapabilities().Contains(pdcMultiRegion)) {
    result = device0->BuildMultiRegionSource(self, parts, false);
  } else {
    const TSetOfByte regions = parts->GetRegions();
    const bool failsafeParts = services && services->GetOptions().Contains(goFailsafeContainers);
    const int activeRegions = services ? services->GetActiveRegionCount() : 0;
    // A region may use its own device only if the array has one at that index. With 3 active
    // regions and 2 devices the limit is min(3, 1) = 1: regions 0 and 1 get their devices, region
    // 2 the no-audio device. Without services the limit is 0.
    const int limit = std::min(activeRegions, int(iDevices.size()) - 1);
    std::vector<Ref<IAudioSource>> sources;
    // The counter is an int because a uint8_t could never exceed 255 and the loop would not end.
    // Regions without parts are passed over and get no source.
    for (int region = 0; region <= 255; ++region) {
      if (!regions.test(size_t(region))) continue;
      Ref<IPlaybackDevice> device;
      if (region <= limit) device = iDevices[size_t(region)];
      else if (services && services->GetDeviceConfig()) device = services->GetDeviceConfig()->GetNoAudioPlaybackDevice();
      // Reached when the array holds a null device for the region, or when a region beyond the
      // limit finds no device configuration or no no-audio device in it.
      if (!device) throw EMessage(QStringLiteral("No playback device for region %1").arg(region));
      // Each source is given the full parts list with a set of one region, and picks its parts by
      // that set; the offsets therefore stay on one common timeline.
      TSetOfByte one;
      one.set(size_t(region));
      Ref<IAudioSource> source = device->BuildMultiSource(self, parts, one, failsafeParts);
      source->SetRegion(uint8_t(region));
      sources.push_back(source);
    }
    // One region needs no wrapper and its source is returned directly. Several are joined under
    // one source that carries the first device's ID and the length of the reduced list.
    if (sources.size() == 1)
      result = sources.front();
    else
      result = CreateObject<TSlaveAudioSource>(GetInstance(), self, device0->GetID(), parts->GetDuration(), sources);
  }
  // Playback goes on with parts missing, so the source is marked with a warning. The options are
  // read, extended and written back, which keeps those already set.
  if (result && (blacklist->GetCount() > 0 || errors > 0)) {
    TAudioSourceOptions options = result->GetOptions();
    options.Include(asoWarning);
    result->SetOptions(options);
  }
  return result;
}

// --- the base container ----------------------------------------------------------------------------

TBaseContainerPlaylistItem::TBaseContainerPlaylistItem(Ref<IInstanceData> instance)
    : TAggregatedPlaylistItem(std::move(instance)) {
  // The list exists before AfterConstruction, which observes it, and takes the item's mutex at
  // once so that item and list lock as one.
  fPlaylist = CreateObject<TContainerPlaylist>(GetInstance());
  fPlaylist->SetSharedLock(GetMutex());
}

const TClassInfo& TBaseContainerPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseContainerPlaylistItem, TAggregatedPlaylistItem>();
  return info;
}

const TPersistentClass& TBaseContainerPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseContainerPlaylistItem>(
      &TAggregatedPlaylistItem::PersistentClass(), [](TFieldTable<TBaseContainerPlaylistItem>& f) {
        using T = TBaseContainerPlaylistItem;
        f.Object(QStringLiteral("Playlist"), &T::fPlaylist, true)
            .WithFilter(FILTER_ITEM_INNER_PLAYLIST)
            .WithChange(CHANGE_ITEM_CONTENT);
        // The 2.0 repeats the initialiser of fInnerFadeDuration; change both together.
        f.TimeValue(QStringLiteral("InnerFadeDuration"), &T::fInnerFadeDuration, 2.0);
      });
  return cls;
}

void TBaseContainerPlaylistItem::AfterConstruction() {
  TAggregatedPlaylistItem::AfterConstruction();
  // Containers of this branch hand over to the next item at the end of their parts unless a
  // start-next is stored; see GetCuePositions.
  fAutoStartNext = true;
  ObserveInnerList(fPlaylist);
}

// Suppose the parts were laid out at list state 5. A message that arrives while the list is still
// at 5 is ignored; after an edit moves it to 6, the message sets the content bit and DoUpdate lays
// out again. The initial -1 stands for no layout yet.
void TBaseContainerPlaylistItem::HandleMessage(const Ref<IBaseMessage>& message) {
  TAggregatedPlaylistItem::HandleMessage(message);
  // The inner list counts its updates, and each change message of it follows one: a message
  // about an update the parts were laid out after (the load's own, say, which arrives after the
  // load laid them out) brings nothing new.
  if (IsContentChange(message) && fPlaylist->GetUpdateState() != fLaidOutListState)
    fChanged |= CHANGE_ITEM_CONTENT;
}

// The list state is recorded after the refresh, so it also covers any update the refresh itself
// caused. It is recorded even when RefreshFromParts caught an error, so an old message does not
// retry a failed layout; the next real edit does.
void TBaseContainerPlaylistItem::DoUpdate() {
  const bool layOut = (fChanged & CHANGE_ITEM_CONTENT) != 0;
  TAggregatedPlaylistItem::DoUpdate();
  if (layOut) fLaidOutListState = fPlaylist->GetUpdateState();
}

// The list must follow to the new mutex; otherwise item and list would guard the same data with
// different locks.
void TBaseContainerPlaylistItem::SetMutex(const Ref<IMutex>& lock) {
  TAggregatedPlaylistItem::SetMutex(lock);
  if (fPlaylist) fPlaylist->SetSharedLock(lock);
}

TSetOfByte TBaseContainerPlaylistItem::GetRegions(uint8_t iDefault) {
  TReadScope read(*this);
  return fPlaylist->GetRegions(iDefault);
}

// Returns error text, not a length: each message of the inner list's check, ended by a line break.
// Empty means the check reported nothing.
QString TBaseContainerPlaylistItem::DetermineDuration() {
  Ref<IStrings> messages = TStringsAdapter::Create();
  fPlaylist->ErrorCheck(messages, nullptr);
  QString text;
  for (int i = 0; i < messages->GetCount(); ++i) text += messages->GetItem(i) + QStringLiteral("\r\n");
  return text;
}

// The item's own traversal comes first, then the inner list's. BuildSource depends on this to find
// the file parts.
void TBaseContainerPlaylistItem::DoTraverse(const TItemCallback& iCallback) {
  TAggregatedPlaylistItem::DoTraverse(iCallback);
  fPlaylist->Traverse(iCallback);
}

// --- the container ---------------------------------------------------------------------------------

const TClassInfo& TContainerPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TContainerPlaylistItem, TBaseContainerPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("Container")), ClassDescriptionAttribute(QStringLiteral("Container"))});
  return info;
}

const TPersistentClass& TContainerPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TContainerPlaylistItem>(
      &TBaseContainerPlaylistItem::PersistentClass(), [](TFieldTable<TContainerPlaylistItem>&) {});
  return cls;
}

void TContainerPlaylistItem::AfterConstruction() {
  TBaseContainerPlaylistItem::AfterConstruction();
  fItemType = pitContainer;
  fTitle = Tr("Container");
}

// The inner list is handed over as it is, starting at 0, and AddPlaylist gets the blacklist to
// apply. The error count is read from the inner list after that step, not from the result.
Ref<IMultiPlaylist> TContainerPlaylistItem::BuildPartsPlaylist(const Ref<IPlaylist>& iBlacklist, int& oErrorCount) {
  auto result = CreateObject<TMultiPlaylist>(GetInstance());
  result->AddPlaylist(fPlaylist, 0, true, 0, 0, 0, iBlacklist);
  oErrorCount = fPlaylist->GetErrorCount();
  return result;
}

// Returning true spares RefreshFromParts the parts list, so for this kind the cache stays empty
// until someone asks for it.
bool TContainerPlaylistItem::MeasureParts(TTimelineLength& oLength) {
  oLength = PlaylistTimelineLength(fPlaylist);
  return true;
}

// --- the hook container ----------------------------------------------------------------------------

const TClassInfo& THookContainerPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<THookContainerPlaylistItem, TBaseContainerPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("HookContainer")), ClassDescriptionAttribute(QStringLiteral("Hook Container"))});
  return info;
}

const TPersistentClass& THookContainerPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<THookContainerPlaylistItem>(
      &TBaseContainerPlaylistItem::PersistentClass(), [](TFieldTable<THookContainerPlaylistItem>&) {});
  return cls;
}

void THookContainerPlaylistItem::AfterConstruction() {
  TBaseContainerPlaylistItem::AfterConstruction();
  fItemType = pitContainer;
  fTitle = Tr("Hook Container");
  fInnerFadeDuration = 1.0;
  fOptions.Include(pioNoLogging);
  if (IInstanceServices* services = Services(GetInstance())) {
    fOpenerItem = services->GetRepositoryItem(riHookOpener);
    fSweeperItem = services->GetRepositoryItem(riHookSweeper);
    fCloserItem = services->GetRepositoryItem(riHookCloser);
  }
}

// Filters, orders, then assembles: parts A and B with all three extras give opener, A, sweeper, B,
// closer, so there is one sweeper fewer than parts. The error counter is not written, which is why
// callers must start it at 0.
Ref<IMultiPlaylist> THookContainerPlaylistItem::BuildPartsPlaylist(const Ref<IPlaylist>& iBlacklist, int&) {
  IFactory* factory = Factory();
  std::vector<Ref<IPlaylistItem>> parts;
  for (int i = 0; i < fPlaylist->GetCount(); ++i) {
    Ref<IPlaylistItem> item = fPlaylist->GetItem(i);
    // The filter works on the original items, since the hook items made further down are new
    // objects that the blacklist would not match.
    if (!Contains(iBlacklist, item)) parts.push_back(item);
  }
  auto* services = Services(GetInstance());
  // Reversed before the comment and the sequence are made, so both show the order in which the
  // parts play.
  if (services && services->GetOptions().Contains(goReverseHookContainers)) std::reverse(parts.begin(), parts.end());
  QString comment;
  for (const Ref<IPlaylistItem>& part : parts) comment += part->GetTitle() + QStringLiteral("\r\n");
  // A side effect of the layout: the item's comment is replaced by the titles of the parts, one
  // per line, so a comment set by other means lasts only until the next build.
  SetComment(comment);

  Ref<IPlaylist> sequence = factory->CreatePlaylist();
  // The extras are shared repository items, so a clone goes into each sequence, and the sweeper
  // gets a fresh clone for each gap.
  if (fOpenerItem) sequence->Add(CloneItem(fOpenerItem));
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0 && fSweeperItem) sequence->Add(CloneItem(fSweeperItem));
    sequence->Add(CreateHookItem(GetInstance(), parts[i]));
  }
  if (fCloserItem) sequence->Add(CloneItem(fCloserItem));
  Ref<IMultiPlaylist> result = factory->CreateMultiPlaylist();
  result->AddPlaylist(sequence, 0, true, 0, 0, 0, nullptr);
  return result;
}

// --- the advertising container -----------------------------------------------------------------------

const TClassInfo& TAdContainerPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TAdContainerPlaylistItem, TContainerPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("AdContainer")),
       ClassDescriptionAttribute(QStringLiteral("Advertising Container"))});
  return info;
}

// The fields belong to the TAdFieldsItem template, which declares them here for the concrete
// class; they are stored as XML attributes.
const TPersistentClass& TAdContainerPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TAdContainerPlaylistItem>(
      &TContainerPlaylistItem::PersistentClass(),
      [](TFieldTable<TAdContainerPlaylistItem>& f) { DeclareAdFields(f); });
  return cls;
}

// The order matters: the inherited call sets the type and title of a plain container, and
// SetUpAdvertising then overwrites both.
void TAdContainerPlaylistItem::AfterConstruction() {
  TAdFieldsItem::AfterConstruction();
  SetUpAdvertising();
}

// --- the news container ----------------------------------------------------------------------------

TNewsContainerPlaylistItem::TNewsContainerPlaylistItem(Ref<IInstanceData> instance)
    : TAggregatedPlaylistItem(std::move(instance)) {
  fContent = Factory()->CreatePlaylist();
  fContent->SetSharedLock(GetMutex());
}

const TClassInfo& TNewsContainerPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TNewsContainerPlaylistItem, TAggregatedPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("NewsContainer")), ClassDescriptionAttribute(QStringLiteral("News Container"))});
  return info;
}

// Only the news list is a declared field. The four role items are written and read by the Do...
// overrides below, so a new role needs no entry here but has to fit the size of fItems.
const TPersistentClass& TNewsContainerPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TNewsContainerPlaylistItem>(
      &TAggregatedPlaylistItem::PersistentClass(), [](TFieldTable<TNewsContainerPlaylistItem>& f) {
        f.Object(QStringLiteral("Content"), &TNewsContainerPlaylistItem::fContent, true)
            .WithFilter(0x80000000u)
            .WithChange(CHANGE_ITEM_CONTENT);
      });
  return cls;
}

void TNewsContainerPlaylistItem::AfterConstruction() {
  TAggregatedPlaylistItem::AfterConstruction();
  fItemType = pitNews;
  fTitle = Tr("News");
  fAutoStartNext = true;
  ObserveInnerList(fContent);
}

// Unlike the base container there is no comparison of list states, so each change message leads to
// a new layout, even one about an update already laid out.
void TNewsContainerPlaylistItem::HandleMessage(const Ref<IBaseMessage>& message) {
  TAggregatedPlaylistItem::HandleMessage(message);
  // Edits of the news refresh the duration and the parts, as in every other container.
  if (IsContentChange(message)) fChanged |= CHANGE_ITEM_CONTENT;
}

void TNewsContainerPlaylistItem::SetMutex(const Ref<IMutex>& lock) {
  TAggregatedPlaylistItem::SetMutex(lock);
  if (fContent) fContent->SetSharedLock(lock);
}

// Returns the stored item itself, not a copy. A role outside the four slots makes at() throw
// std::out_of_range.
Ref<IPlaylistItem> TNewsContainerPlaylistItem::GetItem(TNewsContainerItemRole iRole) {
  TReadScope read(*this);
  return fItems.at(size_t(iRole));
}

// The role items are not in fContent, so no list message announces a new one and the content bit
// is set here by hand, inside the update scope. Null empties the slot; setting the same object
// again changes nothing. The item is stored as passed, without cloning.
void TNewsContainerPlaylistItem::SetItem(TNewsContainerItemRole iRole, const Ref<IPlaylistItem>& iValue) {
  TUpdateScope update(*this);
  Ref<IPlaylistItem>& slot = fItems.at(size_t(iRole));
  if (slot == iValue) return;
  slot = iValue;
  fChanged |= CHANGE_ITEM_CONTENT;
}

// Role items are traversed in full, not just reported, so parts nested in an opener or a closer
// are reached as well. Empty slots are skipped.
void TNewsContainerPlaylistItem::DoTraverse(const TItemCallback& iCallback) {
  TAggregatedPlaylistItem::DoTraverse(iCallback);
  fContent->Traverse(iCallback);
  for (const Ref<IPlaylistItem>& role : fItems)
    if (role) role->Traverse(iCallback);
}

// Lays out opener, then the news with bumpers between them, over an optional music bed, then the
// closer. It works on clones throughout because it rewrites cue positions, and the stored items
// must keep theirs.
Ref<IMultiPlaylist> TNewsContainerPlaylistItem::BuildPartsPlaylist(const Ref<IPlaylist>& iBlacklist,
                                                                   int& oErrorCount) {
  IFactory* factory = Factory();
  std::array<Ref<IPlaylistItem>, 4> roles;
  for (size_t r = 0; r < roles.size(); ++r)
    if (fItems[r] && !Contains(iBlacklist, fItems[r])) roles[r] = CloneItem(fItems[r]);

  std::vector<Ref<IPlaylistItem>> news;
  for (int i = 0; i < fContent->GetCount(); ++i) {
    Ref<IPlaylistItem> item = fContent->GetItem(i);
    if (!item || Contains(iBlacklist, item)) continue;
    Ref<IPlaylistItem> copy = CloneItem(item);
    // Start-next, fade-out and cue-out are cleared on the copy, so marks set for other uses do not
    // shorten a news item here. The cue-in is kept.
    if (copy->IsCueable()) {
      copy->SetCuePosition(ptStartNext, 0);
      copy->SetCuePosition(ptFadeOut, 0);
      copy->SetCuePosition(ptCueOut, 0);
    }
    news.push_back(copy);
  }
  Ref<IPlaylist> sequence = factory->CreatePlaylist();
  const Ref<IPlaylistItem>& bumper = roles[ncirBumper];
  for (size_t i = 0; i < news.size(); ++i) {
    sequence->Add(news[i]);
    // A bumper goes only between two news items: three items give news, bumper, news, bumper,
    // news. Each gap gets its own clone, so no object stands in the sequence twice.
    if (bumper && i + 1 < news.size()) sequence->Add(CloneItem(bumper));
  }
  // Counts the errors of the news sequence alone; opener, bed and closer do not enter it.
  oErrorCount = sequence->GetErrorCount();
  // Needed before anything is placed, because the fade-out of the bed is derived from it.
  const TTimeValue sequenceDuration = sequence->GetEffectiveDuration();

  Ref<IMultiPlaylist> result = factory->CreateMultiPlaylist();
  // Groups the additions below into one update of the result.
  TUpdateScope update(*result);
  TTimeValue offset = 0;
  // Every part is placed minus its cue-in, so that its audible start lies at the offset.
  if (const Ref<IPlaylistItem>& opener = roles[ncirOpener]) {
    // An opener with cue-in 2 and a playback duration of 10 is placed at -2, is heard from 0, and
    // moves the offset to 10.
    result->AddItem(opener, offset - opener->GetEffectiveCuePosition(ptCueIn), true, 0, 0, nullptr);
    offset += opener->GetEffectivePlaybackDuration();
  }
  if (const Ref<IPlaylistItem>& bed = roles[ncirMusicBed]) {
    // A stored cue-out could end the bed in the middle of the news, so it is cleared and the
    // fade-out set below decides the end.
    bed->SetCuePosition(ptCueOut, 0);
    const TTimeValue cueIn = bed->GetCuePosition(ptCueIn);
    const TTimeValue startNext = bed->GetCuePosition(ptStartNext);
    if (startNext == 0) {
      // Without a start-next the news begins together with the bed, so the offset stays. With
      // offset 10, cue-in 1 and 60 of news, the bed is placed at 9 and fades from its position 61,
      // which is 70 on the timeline, just where the news ends.
      bed->SetCuePosition(ptFadeOut, cueIn + sequenceDuration);
      result->AddItem(bed, offset - cueIn, true, 0, 0, nullptr);
    } else {
      // With a start-next the bed plays alone first, and the news waits. Take offset 10, cue-in 1,
      // start-next 6, 60 of news and a playback duration of 5: the bed is placed at 9 and fades
      // from 66, so at 75; the news runs from 15 to 75.
      bed->SetCuePosition(ptFadeOut, startNext + sequenceDuration);
      result->AddItem(bed, offset - cueIn, true, 0, 0, nullptr);
      offset += bed->GetEffectivePlaybackDuration();
    }
  }
  result->AddPlaylist(sequence, offset, true, 0, 0, 0, nullptr);
  // The closer follows the end of the news, not the end of the bed, so it sounds over the bed's
  // fade.
  offset += sequenceDuration;
  if (const Ref<IPlaylistItem>& closer = roles[ncirCloser])
    result->AddItem(closer, offset - closer->GetEffectiveCuePosition(ptCueIn), true, 0, 0, nullptr);
  return result;
}

// The Items element is written even when all slots are empty. Role items are saved with filter 0,
// whatever filter the container itself was given, and are matched by role name instead of
// position.
void TNewsContainerPlaylistItem::DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) {
  TAggregatedPlaylistItem::DoSaveToXML(element, filter);
  auto items = element->AddChild(QStringLiteral("Items"), QString());
  auto doc = element->GetOwnerDocument();
  for (size_t r = 0; r < fItems.size(); ++r) {
    if (!fItems[r]) continue;
    auto child = fItems[r]->SaveAsXML(doc, 0);
    child->SetAttribute(QStringLiteral("Role"), TEnum<TNewsContainerItemRole>::ToKey(TNewsContainerItemRole(r)));
    items->AppendChild(child);
  }
}

// The slots are emptied before the search, so a source without Items leaves no roles from an
// earlier state. Other elements and unknown role names are skipped; if a role occurs twice, the
// later item wins.
void TNewsContainerPlaylistItem::DoLoadFromXML(const Ref<ISXMLNode>& element) {
  TAggregatedPlaylistItem::DoLoadFromXML(element);
  fItems.fill(nullptr);
  auto items = element->FindChildElement(QStringLiteral("Items"));
  if (!items) return;
  auto children = items->GetChildNodes();
  for (int i = 0; i < children->GetCount(); ++i) {
    auto child = children->GetItem(i);
    if (!child->IsElement() || child->GetNodeName() != QLatin1String("PlaylistItem")) continue;
    int role = -1;
    // On success the ordinal is one of the four enum values and thus a valid index into fItems,
    // which is not checked again below.
    if (!DescribeEnum(TNewsContainerItemRole{}).TryKeyToOrdinal(child->GetAttribute(QStringLiteral("Role")), role))
      continue;
    fItems[size_t(role)] = Factory()->CreatePlaylistItemFromXML(child);
  }
}

// The same content as in the XML form, with each entry an object holding Role and Item. Both forms
// have to be changed together with their loaders.
Ref<IPersistentObject> TNewsContainerPlaylistItem::DoSave(uint32_t filter) {
  auto tree = TAggregatedPlaylistItem::DoSave(filter);
  auto items = tree->CreateArray(QStringLiteral("Items"));
  for (size_t r = 0; r < fItems.size(); ++r) {
    if (!fItems[r]) continue;
    auto entry = items->AddObject();
    entry->SetString(QStringLiteral("Role"), TEnum<TNewsContainerItemRole>::ToKey(TNewsContainerItemRole(r)));
    entry->SetValue(QStringLiteral("Item"), fItems[r]->Save(0));
  }
  return tree;
}

// Follows the XML loader: slots emptied first, then filled by role. An entry that is no object,
// has an unknown role or lacks its item is passed over without an error.
void TNewsContainerPlaylistItem::DoLoad(const Ref<IPersistentObject>& tree) {
  TAggregatedPlaylistItem::DoLoad(tree);
  fItems.fill(nullptr);
  Ref<IPersistentArray> items;
  if (!tree->FindArray(QStringLiteral("Items"), items)) return;
  for (int i = 0; i < items->GetCount(); ++i) {
    Ref<IPersistentObject> entry = items->GetItem(i) ? items->GetItem(i)->AsObject() : nullptr;
    if (!entry) continue;
    int role = -1;
    Ref<IPersistentObject> item;
    if (!DescribeEnum(TNewsContainerItemRole{}).TryKeyToOrdinal(entry->FindString(QStringLiteral("Role"), QString()),
                                                                 role) ||
        !entry->FindObject(QStringLiteral("Item"), item))
      continue;
    fItems[size_t(role)] = Factory()->CreatePlaylistItemFromPersistentObject(item);
  }
}

void TNewsContainerPlaylistItem::DoClear() {
  TAggregatedPlaylistItem::DoClear();
  fItems.fill(nullptr);
}

// The flag copy reaches only the inherited part. A source of another type leaves the roles as they
// are, and assigning an item to itself stops early, before its roles would be replaced by clones.
void TNewsContainerPlaylistItem::DoAssign(TSerializableObject& source, bool copy) {
  TAggregatedPlaylistItem::DoAssign(source, copy);
  auto* other = dynamic_cast<TNewsContainerPlaylistItem*>(&source);
  if (!other || other == this) return;
  // Role items are the container's own: always copies.
  for (size_t r = 0; r < fItems.size(); ++r) fItems[r] = CloneItem(other->GetItem(TNewsContainerItemRole(r)));
}

// --- the multi-track container -----------------------------------------------------------------------

TMultiTrackContainerPlaylistItem::TMultiTrackContainerPlaylistItem(Ref<IInstanceData> instance)
    : TAggregatedPlaylistItem(std::move(instance)) {
  fPlaylist = Factory()->CreateMultiPlaylist();
  fPlaylist->SetSharedLock(GetMutex());
}

const TClassInfo& TMultiTrackContainerPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMultiTrackContainerPlaylistItem, TAggregatedPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("MultiTrackContainer")),
       ClassDescriptionAttribute(QStringLiteral("Multi-Track Container"))});
  return info;
}

const TPersistentClass& TMultiTrackContainerPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TMultiTrackContainerPlaylistItem>(
      &TAggregatedPlaylistItem::PersistentClass(), [](TFieldTable<TMultiTrackContainerPlaylistItem>& f) {
        f.Object(QStringLiteral("Items"), &TMultiTrackContainerPlaylistItem::fPlaylist, true)
            .WithChange(CHANGE_ITEM_CONTENT);
      });
  return cls;
}

// With fAutoStartNext off, GetCuePositions reports a missing start-next as 0 instead of filling in
// the end of the parts: freely placed tracks have no natural hand-over point.
void TMultiTrackContainerPlaylistItem::AfterConstruction() {
  TAggregatedPlaylistItem::AfterConstruction();
  fItemType = pitContainer;
  fAutoStartNext = false;
  ObserveInnerList(fPlaylist);
}

// Sets the bit for each change message, without the state comparison the base container makes.
void TMultiTrackContainerPlaylistItem::HandleMessage(const Ref<IBaseMessage>& message) {
  TAggregatedPlaylistItem::HandleMessage(message);
  if (IsContentChange(message)) fChanged |= CHANGE_ITEM_CONTENT;
}

void TMultiTrackContainerPlaylistItem::SetMutex(const Ref<IMutex>& lock) {
  TAggregatedPlaylistItem::SetMutex(lock);
  if (fPlaylist) fPlaylist->SetSharedLock(lock);
}

// Takes the lengths from the own list after the inherited refresh, so they hold even if that
// refresh gave up on an error and kept the old values.
void TMultiTrackContainerPlaylistItem::DoUpdate() {
  TAggregatedPlaylistItem::DoUpdate();
  if (!(fChanged & CHANGE_ITEM_CONTENT)) return;
  SetDuration(fPlaylist->GetDuration());
  fEffectiveDuration = fPlaylist->GetEffectiveDuration();
}

void TMultiTrackContainerPlaylistItem::DoTraverse(const TItemCallback& iCallback) {
  TAggregatedPlaylistItem::DoTraverse(iCallback);
  fPlaylist->Traverse(iCallback);
}

// Assigning into a new list keeps the caller's list object apart from fPlaylist, so adding to or
// removing from the result leaves the stored tracks' list alone. No layout errors are counted for
// this kind.
Ref<IMultiPlaylist> TMultiTrackContainerPlaylistItem::BuildPartsPlaylist(const Ref<IPlaylist>&, int& oErrorCount) {
  oErrorCount = 0;
  Ref<IMultiPlaylist> result = Factory()->CreateMultiPlaylist();
  result->Assign(fPlaylist);
  return result;
}

// --- the embedded playlist -------------------------------------------------------------------------

TEmbeddedPlaylistPlaylistItem::TEmbeddedPlaylistPlaylistItem(Ref<IInstanceData> instance)
    : TPlaylistItem(std::move(instance)) {
  fPlaylist = CreateObject<TPlaylist>(GetInstance());
  fPlaylist->SetSharedLock(GetMutex());
}

const TClassInfo& TEmbeddedPlaylistPlaylistItem::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEmbeddedPlaylistPlaylistItem, TPlaylistItem>(
      {ClassIDAttribute(QStringLiteral("EmbeddedPlaylist")),
       ClassDescriptionAttribute(QStringLiteral("Embedded Playlist"))});
  return info;
}

const TPersistentClass& TEmbeddedPlaylistPlaylistItem::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TEmbeddedPlaylistPlaylistItem>(
      &TPlaylistItem::PersistentClass(), [](TFieldTable<TEmbeddedPlaylistPlaylistItem>& f) {
        f.Object(QStringLiteral("Playlist"), &TEmbeddedPlaylistPlaylistItem::fPlaylist, true)
            .WithFilter(FILTER_ITEM_INNER_PLAYLIST)
            .WithChange(CHANGE_ITEM_CONTENT);
      });
  return cls;
}

// Not an aggregated item, so it has to start observing its list itself, and it repeats the nesting
// guard and the message test for the same reason.
void TEmbeddedPlaylistPlaylistItem::AfterConstruction() {
  TPlaylistItem::AfterConstruction();
  fItemType = pitPlaylist;
  fTitle = Tr("Embedded Playlist");
  if (TMessageQueue* queue = EnsureMessageQueue()) queue->BeginObserve(fPlaylist);
}

// Embedded playlists use the same thread counter as the containers, so a chain that alternates
// between the two kinds still meets the one common limit.
void TEmbeddedPlaylistPlaylistItem::LoadFromXML(const Ref<ISXMLNode>& iXML) {
  TContainerLoadLevel level;
  TPlaylistItem::LoadFromXML(iXML);
}

void TEmbeddedPlaylistPlaylistItem::Load(const Ref<IPersistentStorage>& iSource) {
  TContainerLoadLevel level;
  TPlaylistItem::Load(iSource);
}

void TEmbeddedPlaylistPlaylistItem::HandleMessage(const Ref<IBaseMessage>& message) {
  TPlaylistItem::HandleMessage(message);
  const QString type = message->GetMessageType();
  if (type == kPlaylistChange || type == kPlaylistItemChange) fChanged |= CHANGE_ITEM_CONTENT;
}

void TEmbeddedPlaylistPlaylistItem::SetMutex(const Ref<IMutex>& lock) {
  TPlaylistItem::SetMutex(lock);
  if (fPlaylist) fPlaylist->SetSharedLock(lock);
}

// Only the duration is kept, set to the effective length of the list; there is no parts cache to
// renew.
void TEmbeddedPlaylistPlaylistItem::DoUpdate() {
  TPlaylistItem::DoUpdate();
  if (fChanged & CHANGE_ITEM_CONTENT) SetDuration(fPlaylist->GetEffectiveDuration());
}

// Like the container's version this yields error text, but joined by commas and with each item's
// summary in front.
QString TEmbeddedPlaylistPlaylistItem::DetermineDuration() {
  std::vector<Ref<IPlaylistItem>> items;
  for (int i = 0; i < fPlaylist->GetCount(); ++i) items.push_back(fPlaylist->GetItem(i));
  return JoinedItemErrors(items);
}

void TEmbeddedPlaylistPlaylistItem::DoTraverse(const TItemCallback& iCallback) {
  TPlaylistItem::DoTraverse(iCallback);
  fPlaylist->Traverse(iCallback);
}

// --- helpers ---------------------------------------------------------------------------------------

Ref<IPlaylistItem> CreateContainerFromPlaylist(const Ref<IInstanceData>& iInstance, const Ref<IPlaylist>& iPlaylist,
                                               bool iCopy) {
  IFactory* factory = InstanceFactory(iInstance);
  if (!factory) throw EFactoryError(QStringLiteral("Don't have any classes of this kind"));
  Ref<IContainerPlaylistItem> container = factory->CreateContainerPlaylistItem();
  container->SetTitle(Tr("Container"));
  if (iPlaylist) {
    if (iCopy) container->GetPlaylist()->Copy(iPlaylist);
    else container->GetPlaylist()->Assign(iPlaylist);
  }
  return container;
}

}  // namespace velora
