/*
 * Builds the playlist for one hour from a template whose positions ask for random folder picks,
 * music block entries, sub-playlists, advertising or fills. The constructor fetches folder tree,
 * scheduler settings and last uses as of a reference slot; after that GenerateSinglePlaylist is
 * called per hour. It runs two passes: one produces the ordinary positions and leaves placeholders
 * for fills, the other sizes and fills those once their neighbours are known. Items placed through
 * AddItem update the use tracker and the folder order at once, so later picks see earlier ones.
 * Folder, item and template caches outlive the hour, while current slot, music template,
 * sub-playlists and warnings are set up afresh for it.
 */
#include "musicdb/db_generator.h"

#include <QDate>
#include <cmath>
#include <limits>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/placeholders.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "exchange/playlist_import.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "model/container_items.h"
#include "model/item_metadata.h"
#include "model/playlist.h"
#include "model/region_container.h"
#include "musicdb/db_ad_scheduler.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_item_cache.h"
#include "musicdb/db_tools.h"

namespace velora {

namespace {

const QString kRule80 = QString(80, QLatin1Char('='));
// The largest date-time: an item without an end date never runs out.
constexpr TDateTime kGeneratorMaxDate = 2958465.99999999;
// A fill gives up after this many picks.
constexpr int kFillLimit = 240;

// A value of 0 stands for no recorded use, matching the default that the date parsing below
// supplies when LastUse is absent.
QString LastUseText(TDateTime iValue) {
  return iValue == 0 ? QStringLiteral("never") : FormatDateTimeEx(QStringLiteral("ddddd tt"), iValue);
}

// Falls back to the enum key when the ordinal has no caption, so an item type outside the caption
// list still gives a readable text.
QString ItemTypeCaption(TPlaylistItemType iType) {
  const QStringList captions = TEnum<TPlaylistItemType>::Captions();
  const int ordinal = int(iType);
  return ordinal >= 0 && ordinal < captions.size() ? captions[ordinal]
                                                   : TEnum<TPlaylistItemType>::ToKey(iType);
}

// Keeps only the fraction of the day: 45000.75 becomes 0.75, which is 18:00. Fix times are
// compared by time of day, so the date part has to go.
TDateTime TimeOfDay(TDateTime iValue) { return iValue - std::floor(iValue); }

QString ClassIDOf(const Ref<IDBTemplateItem>& iItem) {
  const TClassInfo* info = iItem->GetImplementor()->GetClassInfo();
  return info ? info->GetClassID() : QString();
}

}  // namespace

QString DBGeneratorSlotText(TDateTime iSlot) {
  return FormatDateTimeEx(QStringLiteral("ddddd t"), iSlot);
}

// The check matters for recursive loads, where one item can arrive through several subfolders.
// Listing the folder once means NotePlaced reorders it once per placement.
void TDBPlaylistGenerator::TItemCacheEntry::AddInFolder(TFolderCacheEntry* iFolder) {
  if (std::find(InFolders.begin(), InFolders.end(), iFolder) == InFolders.end())
    InFolders.push_back(iFolder);
}

// ---------------------------------------------------------------------------------------------
// Creation

TDBPlaylistGenerator::TDBPlaylistGenerator(Ref<IInstanceData> iInstance,
                                           Ref<TBaseDBConnection> iDatabase,
                                           TDateTime iReferenceSlot, const QString& iLogFileName,
                                           TDBGeneratorLog iOnLog)
    : fInstance(std::move(iInstance)), fDatabase(std::move(iDatabase)), fOnLog(std::move(iOnLog)) {
  fUniqueID = fDatabase->GetUniqueID();
  // Cuts the slot down to the full hour: a fraction of 0.6 is 14:24, 0.6 * 24 = 14.4 is truncated
  // to 14, and 14 / 24 is 14:00. The item requests below ask for last uses as of this time.
  fReferenceSlot = std::trunc(iReferenceSlot * 24) / 24;
  if (!iLogFileName.isEmpty()) fLogFile = std::make_unique<TDBGeneratorLogFile>(iLogFileName);

  // The list is used as a flattened tree: the name is the folder ID, the value its display name
  // and the data its depth. LoadFolder relies on this to find subfolders.
  fAllFolders = GetFolderList(fDatabase->GetFolders({}), true);

  Ref<IStrings> config = TStringsAdapter::Create();
  config->LoadMap(fDatabase->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/config"), {},
                                            nullptr, nullptr));
  // These settings apply to folders whose own configuration does not switch on an override;
  // LoadFolder copies them.
  LoadSchedulerSettings(fDefaultSchedulerSettings, *config);
  const QList<QStringList> groups = ParseDBArtistGroups(config->GetValue(QStringLiteral("ArtistGroups")));

  fSubPlaylists = fDatabase->GetSubPlaylists();
  LoadSchedulerOptions(*fDatabase, {});

  Log(QStringLiteral("Calculating artist groups"));
  // SetArtistGroups returns the names found in more than one group. No warning list exists yet at
  // this point, so the texts wait in fRunWarnings until an hour is generated.
  for (const QString& name :
       fTracker.SetArtistGroups(groups, [this](const QString& text) { Log(text); }))
    fRunWarnings.append(FillS(Tr("Artist %s appears in multiple artist groups"), {name}));

  const QString time = QStringLiteral("time=") + DateTimeToISO(false, fReferenceSlot);
  // The same request shape serves both lists: artists are merged into the tracker first, then
  // titles. An entry without a LastUse is merged as 0, meaning never used.
  for (const bool artists : {true, false}) {
    Log(artists ? QStringLiteral("Fetching artists") : QStringLiteral("Fetching titles"));
    Ref<IPersistentArray> answer =
        fDatabase
            ->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/items"),
                             {artists ? QStringLiteral("artists") : QStringLiteral("titles"), time},
                             nullptr, nullptr)
            ->AsArray();
    for (int i = 0; i < answer->GetCount(); ++i) {
      Ref<IPersistentObject> entry = answer->GetItem(i)->AsObject();
      const QString name = entry->FindString(QStringLiteral("Name"), {});
      const TDateTime lastUse = ISOToDateTime(entry->FindString(QStringLiteral("LastUse"), {}), 0);
      if (artists)
        fTracker.MergeArtistUse(name, lastUse);
      else
        fTracker.MergeTitleUse(name, lastUse);
    }
    // Sorting and formatting the whole list is skipped when neither a log file nor a log callback
    // is there to receive it.
    if (fLogFile || fOnLog) LogLastUses(artists ? fTracker.Artists() : fTracker.Titles());
  }

  fPlaylistItemCache = std::make_unique<TDBItemCache>(fInstance, fDatabase);
  // Turns an invalid item into an error item, so that CachedItem can still hand its callers
  // something to place and the message shows up in the playlist.
  fPlaylistItemCache->SetOnInvalidItem(
      [this](TDBItemCache&, const QString&, const QString& iMessage, Ref<IPlaylistItem>& oItem) {
        oItem = ErrorItem(iMessage);
      });
  fAdScheduler = std::make_unique<TDBAdvertisingScheduler>(fInstance, fDatabase);
  fAdScheduler->SetOnLog([this](TDBAdvertisingScheduler&, const QString& iText) { Log(iText); });
}

TDBPlaylistGenerator::~TDBPlaylistGenerator() = default;

void TDBPlaylistGenerator::Log(const QString& iText) {
  if (fLogFile) fLogFile->Log(iText);
  if (fOnLog) fOnLog(iText);
}

// Each text is added once per list, however often the same problem recurs. Without a current list,
// as before the first hour or after a completed one, the text is dropped.
void TDBPlaylistGenerator::Warn(const QString& iText) {
  if (fWarnings && fWarnings->IndexOf(iText) < 0) fWarnings->Add(iText);
}

// The hash has no defined order, so the names are sorted to keep the log readable and comparable
// between runs.
void TDBPlaylistGenerator::LogLastUses(const QHash<QString, TDateTime>& iUses) {
  Log(QStringLiteral("Last use:"));
  QStringList names = iUses.keys();
  names.sort();
  for (const QString& name : names)
    Log(QString::asprintf("%-40.40s  ", name.toUtf8().constData()) + LastUseText(iUses.value(name)));
}

QString TDBPlaylistGenerator::FolderName(const QString& iID) {
  const QString name = fAllFolders->GetValue(iID);
  return name;
}

Ref<IPlaylistItem> TDBPlaylistGenerator::ErrorItem(const QString& iMessage) {
  return TErrorPlaylistItem::CreateWithMessage(fInstance, iMessage);
}

// The success flag is ignored on purpose of the callers here: they place whatever comes back,
// including the error item that the constructor's handler supplies for an invalid ID.
Ref<IPlaylistItem> TDBPlaylistGenerator::CachedItem(const QString& iID) {
  Ref<IPlaylistItem> item;
  fPlaylistItemCache->CreatePlaylistItemEx(iID, item);
  return item;
}

// Makes a failure visible in three places: the log, the playlist itself and a bug report. The
// caller can then go on with the next position instead of losing the hour.
void TDBPlaylistGenerator::HandleException(const std::exception& iError,
                                           const Ref<IPlaylist>& ioPlaylist) {
  const QString message = ErrorText(iError);
  Log(QStringLiteral("Error: ") + message);
  AddItem(ioPlaylist, ErrorItem(message));
  CreateBugReport(fInstance);
}

// ---------------------------------------------------------------------------------------------
// Folders

TDBPlaylistGenerator::TFolderCacheEntry& TDBPlaylistGenerator::LoadFolder(const QString& iID,
                                                                          bool iRecursive) {
  // The two caches are separate because one folder ID yields different item lists with and without
  // its subfolders. A hit returns the entry as it stands, including the order that earlier
  // placements have given it; the database is not asked again.
  auto& cache = iRecursive ? fRecursiveFolderCache : fFolderCache;
  auto found = cache.find(iID);
  if (found != cache.end()) return *found->second;

  auto folder = std::make_unique<TFolderCacheEntry>();
  folder->ID = iID;
  Log(QStringLiteral("Loading folder \"%1\" (%2), recursive=%3")
          .arg(FolderName(iID), iID, iRecursive ? QStringLiteral("True") : QStringLiteral("False")));
  LoadFolderItems(*folder, iID);
  if (iRecursive) {
    // Subfolders directly follow their parent with a greater depth, so the loop ends at the first
    // entry that is not deeper. With depths 1, 2, 3, 2, 1 and a start at the first entry, the next
    // three are loaded and the last is not. An ID missing from the list contributes just its own
    // items.
    const int index = fAllFolders->IndexOfName(iID);
    if (index >= 0) {
      const uint32_t depth = fAllFolders->GetData(index);
      for (int i = index + 1; i < fAllFolders->GetCount() && fAllFolders->GetData(i) > depth; ++i)
        LoadFolderItems(*folder, fAllFolders->GetName(i));
    }
  }

  Ref<IStrings> config = TStringsAdapter::Create();
  config->LoadMap(fDatabase->ProcessRequest(
      QStringLiteral("GET"), QStringLiteral("/folders/%1/config").arg(iID), {}, nullptr, nullptr));
  folder->SchedulerSettings = fDefaultSchedulerSettings;
  if (config->GetValue(QStringLiteral("SchedulerSettingsOverride")) == QLatin1String("on")) {
    // An override starts from fresh settings rather than from the defaults copied above, so a key
    // the folder leaves out does not inherit the general value.
    folder->SchedulerSettings = TDBSchedulerSettings{};
    LoadSchedulerSettings(folder->SchedulerSettings, *config);
  }
  const QString opener = config->GetValue(QStringLiteral("Opener")),
                closer = config->GetValue(QStringLiteral("Closer"));
  // Opener and closer are resolved once per folder and kept in the entry as masters;
  // PickFromFolder places clones of them.
  if (!opener.isEmpty()) folder->Opener = CachedItem(opener);
  if (!closer.isEmpty()) folder->Closer = CachedItem(closer);

  // Runs after the subfolders are loaded, so that the order spans the combined list. It is not
  // repeated later: NotePlaced keeps the order current by moving a used item to the back.
  DBOrderFolder<TItemCacheEntry*>(folder->Items, fRandom,
                                  [](TItemCacheEntry* const& e) { return e->Pick.LastUse; });
  Log(QStringLiteral("Items in this folder:"));
  if (fLogFile || fOnLog)
    for (TItemCacheEntry* entry : folder->Items)
      Log(QString::asprintf("%-10.10s  %-40.40s  Last use: ", entry->Pick.ID.toUtf8().constData(),
                            entry->Pick.Title.toUtf8().constData()) +
          LastUseText(entry->Pick.LastUse));
  // Moving the unique_ptr transfers ownership without relocating the entry, so the address that
  // LoadFolderItems gave to the items is still the cached folder's.
  return *cache.emplace(iID, std::move(folder)).first->second;
}

// Appends one folder's items to the entry, without its subfolders, so a recursive load calls this
// once per folder. Items are shared through fItemCache: a new last use set through one folder is
// seen by the others that hold the same item.
void TDBPlaylistGenerator::LoadFolderItems(TFolderCacheEntry& ioFolder, const QString& iID) {
  ++fFolderRequests;
  Ref<IPersistentArray> answer =
      fDatabase
          ->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/items"),
                           {QStringLiteral("folder=") + iID,
                            QStringLiteral("time=") + DateTimeToISO(false, fReferenceSlot)},
                           nullptr, nullptr)
          ->AsArray();
  for (int i = 0; i < answer->GetCount(); ++i) {
    Ref<IPersistentObject> object = answer->GetItem(i)->AsObject();
    const QString id = object->FindString(QStringLiteral("DatabaseID"), {});
    // Looking up a new ID creates an empty slot, and the null pointer marks it as not loaded. An
    // existing entry is left untouched, because the answer reflects the reference slot and would
    // overwrite a later use already noted by NotePlaced.
    std::unique_ptr<TItemCacheEntry>& slot = fItemCache[id];
    if (!slot) {
      auto entry = std::make_unique<TItemCacheEntry>();
      entry->Item = fDatabase->DeserializePlaylistItem(object);
      TDBPickEntry& pick = entry->Pick;
      pick.ID = id;
      pick.Artist = entry->Item->GetArtist();
      pick.Title = entry->Item->GetTitle();
      pick.ItemType = int(entry->Item->GetItemType());
      pick.ItemTypeCaption = ItemTypeCaption(entry->Item->GetItemType());
      pick.LastUse = ISOToDateTime(object->FindString(QStringLiteral("LastUse"), {}), 0);
      Ref<IPersistentObject> restrictions;
      if (object->FindObject(QStringLiteral("Restrictions"), restrictions)) {
        const QString hours = restrictions->FindString(QStringLiteral("Hours"), {});
        // The mask needs one character for each hour of the week, 7 * 24 = 168. Text of another
        // length, or none, leaves the item allowed at every hour.
        pick.Hours = hours.size() == 168 ? StringToHourMask(hours, true) : FilledHourMask(true);
        // Missing limits become the widest range: 0 as the start and the largest date as the end.
        // Without a Restrictions object, the hours and both limits keep the defaults of the pick
        // entry.
        pick.NotBefore = ISOToDateTime(restrictions->FindString(QStringLiteral("NotBefore"), {}), 0);
        pick.NotAfter = ISOToDateTime(restrictions->FindString(QStringLiteral("NotAfter"), {}),
                                      kGeneratorMaxDate);
      }
      slot = std::move(entry);
    }
    slot->AddInFolder(&ioFolder);
    // Unlike InFolders, this list takes the item again for each subfolder that contains it, so
    // such an item occupies several places in the walk.
    ioFolder.Items.push_back(slot.get());
  }
}

bool TDBPlaylistGenerator::PickFromFolder(const QString& iFolder, bool iRecursive,
                                          TPlaylistItemType iItemType,
                                          const Ref<IStrings>& iAttributes, TDateTime iSlot,
                                          Ref<IPlaylistItem>& oItem, Ref<IPlaylistItem>& oOpener,
                                          Ref<IPlaylistItem>& oCloser) {
  // Failures do not reach the caller as standard exceptions: they turn into an error item and a
  // false result, with opener and closer cleared. Callers that place the outputs without looking
  // at the result therefore still show the error.
  oItem.reset();
  oOpener.reset();
  oCloser.reset();
  try {
    TFolderCacheEntry& folder = LoadFolder(iFolder, iRecursive);
    const int count = int(folder.Items.size());
    TDBPickRequest request;
    // The index is drawn before the check for an empty folder, so that the log line carries the
    // count even then. DBPickIndex must therefore accept a count of 0.
    request.PickIndex = DBPickIndex(fRandom.Next31(), count);
    Log(QStringLiteral("Pick random item from folder \"%1\" (%2), item count: %3, pick idx: %4")
            .arg(FolderName(iFolder), iFolder)
            .arg(count)
            .arg(request.PickIndex));
    if (count == 0)
      throw EMessage(FillS(Tr("Folder \"%s\" (%s) is empty."), {FolderName(iFolder), iFolder}));
    // pitUnknown means that no type was asked for, and the request then keeps its default type.
    if (iItemType != pitUnknown) {
      request.ItemType = int(iItemType);
      request.ItemTypeCaption = ItemTypeCaption(iItemType);
    }
    if (iAttributes)
      for (int i = 0; i < iAttributes->GetCount(); ++i) request.Attributes << iAttributes->GetItem(i);
    request.Slot = iSlot;
    request.Settings = folder.SchedulerSettings;
    std::vector<const TDBPickEntry*> picks;
    picks.reserve(folder.Items.size());
    // Built in the same order as folder.Items, so that an index into one is valid for the other.
    // Both the attribute callback and the chosen result depend on this match; nothing may reorder
    // the folder during the walk.
    for (TItemCacheEntry* entry : folder.Items) picks.push_back(&entry->Pick);
    const int chosen = DBWalkFolder(
        picks, request, fTracker,
        [&](int iEntry, const QString& iName) {
          return folder.Items[size_t(iEntry)]->Item->GetAttributes()->GetValue(iName);
        },
        [&](const QString& iValue) {
          // Requested attribute values may contain placeholders, which are expanded for the slot
          // being generated rather than for the present time.
          return ExpandPlaceholders(iValue, fInstance, nullptr, 0, iSlot, {});
        },
        [this](const QString& text) { Log(text); });
    // The index is used without a further check, so DBWalkFolder has to return a valid position or
    // throw when no item fits.
    TItemCacheEntry& entry = *folder.Items[size_t(chosen)];
    Log(QStringLiteral("Picked: ID %1, artist \"%2\", title \"%3\"")
            .arg(entry.Pick.ID, entry.Pick.Artist, entry.Pick.Title));
    // The cached item stays behind for later picks, while the copy may get its own timing and
    // options in ApplySettings. The pick is not yet counted as a use; that happens when the caller
    // passes it to AddItem.
    oItem = std::dynamic_pointer_cast<IPlaylistItem>(entry.Item->Clone());
    // The folder's opener and closer are placed once per pick: each placement is a copy.
    if (folder.Opener) oOpener = std::dynamic_pointer_cast<IPlaylistItem>(folder.Opener->Clone());
    if (folder.Closer) oCloser = std::dynamic_pointer_cast<IPlaylistItem>(folder.Closer->Clone());
    return true;
  } catch (const std::exception& e) {
    const QString message = ErrorText(e);
    Log(QStringLiteral("Error: ") + message);
    CreateBugReport(fInstance);
    oItem = ErrorItem(message);
    oOpener.reset();
    oCloser.reset();
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Placing items

void TDBPlaylistGenerator::AddItem(const Ref<IPlaylist>& ioPlaylist, int iIndex,
                                   const Ref<IPlaylistItem>& iItem) {
  // Null is accepted and ignored, which lets callers pass an absent opener or closer without
  // testing for it.
  if (!iItem) return;
  // An index outside the list, such as a negative one, appends. An index equal to the count is
  // valid and also ends up at the end.
  if (iIndex < 0 || iIndex > ioPlaylist->GetCount())
    ioPlaylist->Add(iItem);
  else
    ioPlaylist->Insert(iIndex, iItem);
  NotePlaced(iItem);
  // Items nested inside the placed one, as in a container, are noted too, so their artists and
  // titles count as used in this slot.
  iItem->Traverse([this](const Ref<IPlaylistItem>& sub) {
    if (sub) NotePlaced(sub);
  });
}

// Records a use in two steps. The tracker learns artist and title for any item; the folder order
// changes only for items of this database that LoadFolderItems has already cached.
void TDBPlaylistGenerator::NotePlaced(const Ref<IPlaylistItem>& iItem) {
  const QString title = iItem->GetTitle();
  fTracker.NotePlaced(iItem->GetArtist(), title, fCurrentSlot);
  if (iItem->GetDatabase() != fUniqueID) return;
  auto found = fItemCache.find(iItem->GetDatabaseID());
  if (found == fItemCache.end()) return;
  TItemCacheEntry* entry = found->second.get();
  entry->Pick.LastUse = fCurrentSlot;
  for (TFolderCacheEntry* folder : entry->InFolders) {
    // An item present in several subfolders of a recursive load stands there once per subfolder.
    std::vector<TItemCacheEntry*>& items = folder->Items;
    // Moves the item behind the others without disturbing their relative order: A, B, C, D becomes
    // A, C, D, B when B is placed. Where B stands twice, B, A, B, C becomes A, C, B, B, so no copy
    // is left near the front.
    const auto moved = std::stable_partition(items.begin(), items.end(),
                                             [&](TItemCacheEntry* e) { return e != entry; });
    (void)moved;
  }
}

// Supplies the temporary markers that bound the hour for the time calculation in
// GenerateSinglePlaylist.
Ref<IPlaylistItem> TDBPlaylistGenerator::NewDummy(TTiming iTiming, TDateTime iFixTime) {
  Ref<IPlaylistItem> dummy =
      std::dynamic_pointer_cast<IPlaylistItem>(FactoryOf(fInstance).CreateDummyPlaylistItem());
  dummy->SetTiming(iTiming);
  dummy->SetFixTime(iFixTime);
  return dummy;
}

// ---------------------------------------------------------------------------------------------
// Music templates

void TDBPlaylistGenerator::SelectMusicTemplate(const QString& iID) {
  // The first selection holds for the rest of the hour, whatever ID a later call passes. Positions
  // that use the same block thus continue from its current state; GenerateSinglePlaylist clears
  // the selection to start over.
  if (fCurrentMusicTemplate) return;
  if (iID.isEmpty()) throw EMessage(Tr("No music template was specified"));
  Ref<IDBMusicTemplate>& cached = fMusicTemplateCache[iID];
  // If loading throws, the cache slot stays null and the next call tries again.
  if (!cached) cached = fDatabase->LoadMusicTemplate(iID);
  fCurrentMusicTemplate = cached;
  fCurrentMusicTemplateName = cached->GetField(QStringLiteral("Name")).toString();
  // Blocks are numbered from 1, and fBlocks is indexed by that number directly. Resetting the
  // state makes the block's entries available again for the new hour.
  for (int b = 1; b <= kDBMusicBlockCount; ++b) {
    TMusicBlock& block = fBlocks[size_t(b)];
    block.Config = cached->GetBlockConfig(b);
    block.Source = TDBMusicSource(block.Config->GetField(QStringLiteral("Source")).toInt());
    block.Mode = TDBMusicBlockMode(block.Config->GetField(QStringLiteral("Mode")).toInt());
    block.State.Reset(block.Config->GetCount());
  }
  // Imported playlists belong to one slot and are used up by PickFromBlock, so leftovers must not
  // carry over into the next hour.
  fImportedPlaylists.clear();
}

// The import manager is kept per music template across hours, the imported playlist per block
// within the hour. If the import throws, the entry stays null, and the next pick from the block
// attempts it again.
Ref<IPlaylist> TDBPlaylistGenerator::ImportedPlaylist(int iBlock) {
  Ref<IPlaylist>& imported = fImportedPlaylists[iBlock];
  if (!imported) {
    std::unique_ptr<TPlaylistImportManager>& manager =
        fImportManagerCache[fCurrentMusicTemplate.get()];
    if (!manager)
      manager = std::make_unique<TPlaylistImportManager>(
          fInstance, fCurrentMusicTemplate->GetImportSettings(), fDatabase);
    imported = manager->GetPlaylist(fCurrentSlot, iBlock, 0);
  }
  return imported;
}

// A false result means that the block has nothing more to give, which ends the loops of the
// callers. A failed pick still returns true, with an error item in oPick, because a block entry
// was consumed.
bool TDBPlaylistGenerator::PickFromBlock(int iBlock, const TDBBlockPickFlags& iFlags,
                                         TBlockPick& oPick) {
  oPick = TBlockPick{};
  DBCheckBlockNumber(iBlock);
  TMusicBlock& block = fBlocks[size_t(iBlock)];
  if (block.Source == msExternal || block.Source == msHybrid) {
    try {
      Ref<IPlaylist> imported = ImportedPlaylist(iBlock);
      if (imported->GetCount() > 0) {
        // Taking the item out of the imported playlist is what advances the block: the next call
        // gets the following one. Choice.Index keeps its default here, since no block entry was
        // chosen.
        oPick.Item = imported->GetItem(0);
        imported->Delete(0);
        oPick.Choice.Picked = true;
        return true;
      }
      // This throw is inside the try, so for a hybrid block it leads to internal scheduling below,
      // while for an external block it reaches the caller. Without the flag, an exhausted import
      // simply returns false and no fallback takes place, hybrid or not.
      if (iFlags.RaiseWhenEmpty)
        throw EMessage(FillS(Tr("Music template \"%s\", block %d, has no items left."),
                             {fCurrentMusicTemplateName, QString::number(iBlock)}));
      return false;
    } catch (const std::exception& e) {
      // Only hybrid blocks have internal entries to fall back on. The reason goes to both the log
      // and the warnings, and control continues below the if.
      if (block.Source != msHybrid) throw;
      Log(ErrorText(e));
      Log(QStringLiteral("Fallback to internal scheduling"));
      Warn(FillS(Tr("Music template \"%s\", block %d: %s"),
                 {fCurrentMusicTemplateName, QString::number(iBlock), ErrorText(e)}) +
           QStringLiteral(" - ") + Tr("Fallback to internal scheduling"));
    }
  }
  oPick.Choice =
      DBChooseBlockEntry(block.State, block.Mode, iFlags, fCurrentMusicTemplateName, iBlock, fRandom);
  if (!oPick.Choice.Picked) return false;
  Ref<IDBMusicBlockConfigItem> entry = block.Config->GetItem(oPick.Choice.Index);
  // Marked before the item is fetched, so an entry whose pick fails counts as used as well.
  block.State.MarkUsed(oPick.Choice.Index);
  bool ok;
  if (TDBMusicBlockConfigItemMode(entry->GetField(QStringLiteral("Mode")).toInt()) != imSpecificItem) {
    Ref<IPlaylistItem> opener, closer;
    ok = PickFromFolder(entry->GetField(QStringLiteral("Folder")).toString(),
                        entry->GetField(QStringLiteral("Recursive")).toBool(),
                        TPlaylistItemType(entry->GetField(QStringLiteral("ItemType")).toInt()),
                        entry->GetAttributes(), fCurrentSlot, oPick.Item, opener, closer);
  } else {
    ok = fPlaylistItemCache->CreatePlaylistItemEx(entry->GetField(QStringLiteral("Item")).toString(),
                                                  oPick.Item);
  }
  // These come from the block entry, not from the folder it picks from. After a failed pick
  // neither is set, so an error item stands alone.
  if (ok) {
    const QString opener = entry->GetField(QStringLiteral("Opener")).toString(),
                  closer = entry->GetField(QStringLiteral("Closer")).toString();
    if (!opener.isEmpty()) oPick.Opener = CachedItem(opener);
    if (!closer.isEmpty()) oPick.Closer = CachedItem(closer);
  }
  return true;
}

// Works on the finished items of one block or fill: it plans the insertions over a snapshot of the
// playlist and then carries them out. Without a selected music template or without rules nothing
// changes.
void TDBPlaylistGenerator::ApplyTransitionRules(const Ref<IPlaylist>& ioPlaylist) {
  if (!fCurrentMusicTemplate) return;
  Ref<IDBTransitionRuleList> list = fCurrentMusicTemplate->GetTransitionRules();
  std::vector<TDBTransitionRuleData> rules;
  std::vector<Ref<IDBTransitionRule>> ruleObjects;
  for (int r = 0; r < list->GetCount(); ++r) {
    Ref<IDBTransitionRule> rule = list->GetItem(r);
    TDBTransitionRuleData data;
    data.MusicItemCount = rule->GetField(QStringLiteral("MusicItemCount")).toInt();
    data.Item1AttributeName = rule->GetField(QStringLiteral("Item1AttributeName")).toString();
    data.Item1AttributeValue = rule->GetField(QStringLiteral("Item1AttributeValue")).toString();
    data.Item2AttributeName = rule->GetField(QStringLiteral("Item2AttributeName")).toString();
    data.Item2AttributeValue = rule->GetField(QStringLiteral("Item2AttributeValue")).toString();
    data.Folder = rule->GetField(QStringLiteral("Folder")).toString();
    data.Recursive = rule->GetField(QStringLiteral("Recursive")).toBool();
    rules.push_back(data);
  }
  if (rules.empty()) return;
  // Both vectors run parallel to the playlist positions, which lets the callback below find an
  // item's attributes by position. Error items get a kind of their own, whatever item type they
  // report.
  std::vector<TDBTransitionSlotKind> kinds;
  std::vector<Ref<IPlaylistItem>> items;
  for (int i = 0; i < ioPlaylist->GetCount(); ++i) {
    Ref<IPlaylistItem> item = ioPlaylist->GetItem(i);
    items.push_back(item);
    if (Supports<IErrorPlaylistItem>(item))
      kinds.push_back(TDBTransitionSlotKind::Error);
    else if (item->GetItemType() == pitMusic)
      kinds.push_back(TDBTransitionSlotKind::Music);
    else
      kinds.push_back(TDBTransitionSlotKind::Other);
  }
  const std::vector<TDBTransitionInsert> inserts = DBPlanTransitions(
      kinds,
      [&](int iPosition, const QString& iName) {
        return items[size_t(iPosition)]->GetAttributes()->GetValue(iName);
      },
      rules);
  // From the end, so that the earlier positions stay valid.
  for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) {
    // Walking backwards keeps positions valid only if the plan is sorted by ascending position.
    const TDBTransitionRuleData& rule = rules[size_t(it->Rule)];
    Ref<IPlaylistItem> item, opener, closer;
    PickFromFolder(rule.Folder, rule.Recursive, pitUnknown, nullptr, fCurrentSlot, item, opener,
                   closer);
    // The index advances only for parts that exist. At position 3 a full set goes to 3, 4 and 5;
    // without an opener the item takes 3 and the closer 4.
    int at = it->Position;
    for (const Ref<IPlaylistItem>& part : {opener, item, closer}) {
      if (!part) continue;
      AddItem(ioPlaylist, at, part);
      ++at;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// One hour

Ref<IPlaylist> TDBPlaylistGenerator::CachedSubPlaylist(int iNumber) {
  // Positions of the same hour share one playlist object per number, and some of them take items
  // out of it. What a position finds therefore depends on the positions before it; the cache is
  // emptied at the start of each hour.
  Ref<IPlaylist>& cached = fSubPlaylistCache[iNumber];
  if (!cached) {
    Ref<IPlaylistVersionInfo> version;
    cached = fDatabase->GetPlaylistEx(fCurrentSlot, fDatabase->GetStation(), iNumber, version);
  }
  return cached;
}

void TDBPlaylistGenerator::AddRandomPick(IBaseRandomDBTemplateItem& iItem,
                                         const Ref<IPlaylist>& ioTemp) {
  Ref<IPlaylistItem> item, opener, closer;
  PickFromFolder(iItem.GetFolder(), iItem.GetField(QStringLiteral("Recursive")).toBool(),
                 iItem.GetItemType(), iItem.GetAttributes(), fCurrentSlot, item, opener, closer);
  AddItem(ioTemp, opener);
  AddItem(ioTemp, item);
  AddItem(ioTemp, closer);
}

// Fills ioTemp with the items of one position, or throws, which the caller turns into an error
// item. The first interface that matches decides, so an item supporting several is handled by the
// earliest branch.
void TDBPlaylistGenerator::ProducePosition(const Ref<IDBTemplateItem>& iItem,
                                           const Ref<IPlaylist>& ioResult,
                                           const Ref<IPlaylist>& ioTemp) {
  const QString classID = ClassIDOf(iItem);
  if (auto random = Supports<IRandomDBTemplateItem>(iItem)) {
    AddRandomPick(*random, ioTemp);
  } else if (Supports<IRandomFillDBTemplateItem>(iItem) || Supports<IMusicFillDBTemplateItem>(iItem)) {
    // A fill goes straight into ioResult as a placeholder that remembers its template item. ioTemp
    // stays empty, so the first pass applies no settings; the second pass does both the filling
    // and the settings.
    auto later = CreateObject<THandleLaterPlaylistItem>(fInstance);
    later->SetTemplateItem(iItem);
    ioResult->Add(later);
  } else if (auto specific = Supports<ISpecificDBTemplateItem>(iItem)) {
    AddItem(ioTemp, CachedItem(specific->GetItem()));
  } else if (auto container = Supports<ISubPlaylistContainerDBTemplateItem>(iItem)) {
    const int number = container->GetSubPlaylist();
    Ref<IPlaylist> sub = CachedSubPlaylist(number);
    Ref<IContainerPlaylistItem> result = FactoryOf(fInstance).CreateContainerPlaylistItem();
    result->GetPlaylist()->Copy(sub);
    QString title = container->GetTitle();
    // An untitled container takes the name of its sub-playlist, provided the number is a valid
    // index into the list.
    if (title.isEmpty() && number >= 0 && number < fSubPlaylists->GetCount())
      title = fSubPlaylists->GetItem(number);
    result->SetTitle(title);
    result->SetArtist(container->GetArtist());
    if (container->GetItemType() != pitUnknown) result->SetItemType(container->GetItemType());
    // The container has consumed the content: a later position of this hour that draws on the same
    // sub-playlist finds it empty.
    sub->Clear();
    AddItem(ioTemp, result);
  } else if (auto next = Supports<INextFromSubPlaylistDBTemplateItem>(iItem)) {
    Ref<IPlaylist> sub = CachedSubPlaylist(next->GetSubPlaylist());
    // Reached when earlier positions have used up the sub-playlist or when it had no items to
    // begin with.
    if (sub->GetCount() == 0)
      throw EMessage(FillS(Tr("Sub-playlist %d is empty."), {QString::number(next->GetSubPlaylist())}));
    Ref<IPlaylistItem> first = sub->GetItem(0);
    sub->Delete(0);
    AddItem(ioTemp, first);
  } else if (auto all = Supports<IAllFromSubPlaylistDBTemplateItem>(iItem)) {
    Ref<IPlaylist> sub = CachedSubPlaylist(all->GetSubPlaylist());
    // Clones leave the shared sub-playlist intact, so it can be used again in this hour. Items
    // already removed by earlier positions are missing here.
    for (int i = 0; i < sub->GetCount(); ++i)
      AddItem(ioTemp, std::dynamic_pointer_cast<IPlaylistItem>(sub->GetItem(i)->Clone()));
  } else if (auto region = Supports<IRegionContainerDBTemplateItem>(iItem)) {
    Ref<IRegionContainerPlaylistItem> result = FactoryOf(fInstance).CreateRegionContainerPlaylistItem();
    int regions = kDBTemplateRegionCount;
    // Regions beyond the active count are not filled. If the instance offers no such services, all
    // regions known to the template are processed.
    if (auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance))
      regions = std::min(regions, services->GetActiveRegionCount());
    for (int r = 1; r <= regions; ++r) {
      // 0 maps the region to nothing; sub-playlist 0 would be the hour's own main playlist.
      const int number = region->GetSubPlaylist(r);
      if (number != 0) result->GetContent(uint8_t(r))->Copy(CachedSubPlaylist(number));
    }
    if (!region->GetTitle().isEmpty()) result->SetTitle(region->GetTitle());
    result->SetArtist(region->GetArtist());
    if (region->GetItemType() != pitUnknown) result->SetItemType(region->GetItemType());
    result->SetAutoFillMethod(region->GetAutoFillMethod());
    AddItem(ioTemp, result);
  } else if (auto dummy = Supports<IBaseDummyDBTemplateItem>(iItem)) {
    Ref<IPlaylistItem> result =
        std::dynamic_pointer_cast<IPlaylistItem>(FactoryOf(fInstance).CreateDummyPlaylistItem());
    result->SetTitle(dummy->GetItemTitle());
    result->SetArtist(dummy->GetItemArtist());
    result->SetItemType(dummy->GetItemType());
    result->SetColor(dummy->GetItemColor());
    result->SetDuration(dummy->GetDuration());
    AddItem(ioTemp, result);
  } else if (Supports<IMusicOneSongDBTemplateItem>(iItem)) {
    SelectMusicTemplate(fCurrentMusicTemplateID);
    TBlockPick pick;
    PickFromBlock(iItem->GetField(QStringLiteral("Block")).toInt(), {true, false, true}, pick);
    AddItem(ioTemp, pick.Opener);
    AddItem(ioTemp, pick.Item);
    AddItem(ioTemp, pick.Closer);
  } else if (Supports<IMusicBlockDBTemplateItem>(iItem)) {
    SelectMusicTemplate(fCurrentMusicTemplateID);
    const int block = iItem->GetField(QStringLiteral("Block")).toInt();
    TBlockPick pick;
    // Plays the block to its end: the loop runs until PickFromBlock reports that nothing is left.
    // Failed picks appear as error items and do not stop it.
    while (PickFromBlock(block, {false, false, false}, pick)) {
      AddItem(ioTemp, pick.Opener);
      AddItem(ioTemp, pick.Item);
      AddItem(ioTemp, pick.Closer);
    }
    // At this point ioTemp holds just this block, so the rules do not see neighbouring positions
    // or the position's own opener and closer, which ApplySettings adds afterwards.
    ApplyTransitionRules(ioTemp);
  } else if (Supports<IAdvertisingDBTemplateItem>(iItem)) {
    Ref<IPlaylist> block;
    // The block pointer starts out null and is tested afterwards, so a slot without advertising
    // adds nothing.
    fAdScheduler->GetAdBlock(iItem->GetField(QStringLiteral("Block")).toInt(), block, fCurrentSlot);
    if (block)
      for (int i = 0; i < block->GetCount(); ++i) AddItem(ioTemp, block->GetItem(i));
  } else {
    throw EMessage(FillS(Tr("Invalid template item type: %s"), {classID}));
  }
}

// The order of steps matters: opener and closer go in first, so that they end up inside a
// container and the timing below falls on whatever now comes first.
void TDBPlaylistGenerator::ApplySettings(const Ref<IDBTemplateItem>& iItem,
                                         const Ref<IPlaylist>& ioTemp) {
  const QString opener = iItem->GetOpener(), closer = iItem->GetCloser();
  // Both an empty string and "0" mean that none is set.
  if (!opener.isEmpty() && opener != QLatin1String("0")) AddItem(ioTemp, 0, CachedItem(opener));
  if (!closer.isEmpty() && closer != QLatin1String("0")) AddItem(ioTemp, CachedItem(closer));
  // The count for tioContainerIfMany includes opener and closer, so a single item with an opener
  // makes two and is wrapped.
  const TDBTemplateItemOptions options = iItem->GetOptions();
  if (options.Contains(tioContainerAlways) ||
      (options.Contains(tioContainerIfMany) && ioTemp->GetCount() >= 2)) {
    Ref<IContainerPlaylistItem> container = FactoryOf(fInstance).CreateContainerPlaylistItem();
    container->GetPlaylist()->Copy(ioTemp);
    ioTemp->Clear();
    // Added directly instead of through AddItem, because the contents were noted as used when they
    // were placed.
    ioTemp->Add(container);
  }
  if (ioTemp->GetCount() == 0) return;
  const TTiming timing = iItem->GetTiming();
  if (timing == timHard || timing == timSoft) {
    // A hard or soft time belongs to the start of the position, so only the first item gets it and
    // the others follow on.
    Ref<IPlaylistItem> first = ioTemp->GetItem(0);
    first->SetTiming(timing);
    // The template's fix time is relative to the slot: 1/48 (30 minutes) in a slot at 12:00 gives
    // 0.5208, or 12:30. A sum that passes midnight wraps to the next day's time.
    first->SetFixTime(TimeOfDay(iItem->GetFixTime() + fCurrentSlot));
    first->SetFixTimeFrame(iItem->GetFixTimeFrame());
  } else if (timing == timBacktimed || timing == timFixed || timing == timExcluded) {
    for (int i = 0; i < ioTemp->GetCount(); ++i) ioTemp->GetItem(i)->SetTiming(timing);
  }
  if (options.Contains(tioPreventFloat))
    for (int i = 0; i < ioTemp->GetCount(); ++i) {
      Ref<IPlaylistItem> item = ioTemp->GetItem(i);
      // Reads the existing options and adds one flag, so that those already set on the item
      // survive.
      TPlaylistItemOptions itemOptions = item->GetOptions();
      itemOptions.Include(pioPreventFloat);
      item->SetOptions(itemOptions);
    }
}

// Adds picks to ioTemp until the target is reached. Expects one of the two fill types that
// ProducePosition defers; anything that is not a music fill is treated as a random fill, and its
// pointer is used without a test.
void TDBPlaylistGenerator::FillPosition(const Ref<IDBTemplateItem>& iItem, double iTarget,
                                        const Ref<IPlaylist>& ioTemp) {
  const bool musicFill = bool(Supports<IMusicFillDBTemplateItem>(iItem));
  auto random = Supports<IRandomFillDBTemplateItem>(iItem);
  int picks = 0;
  auto more = [&] {
    // The length is checked before a pick, not after, so the last item stays whole and may
    // overshoot: with a target of 600 and 590 reached, one more is added. An end time of -1 stops
    // the fill regardless of the duration.
    return ioTemp->GetEffectiveDuration() < iTarget && ioTemp->GetEndTime() != -1;
  };
  if (!musicFill) {
    while (more()) {
      // Picks that add no duration, such as failing ones might, would otherwise keep the loop
      // running forever. The error item makes the early end visible in the playlist.
      if (picks == kFillLimit) {
        ioTemp->Add(ErrorItem(Tr("Fill limit reached, giving up")));
        break;
      }
      ++picks;
      AddRandomPick(*random, ioTemp);
    }
    return;
  }
  SelectMusicTemplate(fCurrentMusicTemplateID);
  const int block = iItem->GetField(QStringLiteral("Block")).toInt();
  // base is the playlist index where the current round through the block begins, and round records
  // the entries placed in it. Every pick takes exactly three places, so pick k of the round starts
  // at base + 3 * k.
  int base = 0;
  std::vector<int> round;
  while (more()) {
    if (picks == kFillLimit) {
      ioTemp->Add(ErrorItem(Tr("Fill limit reached, giving up")));
      break;
    }
    ++picks;
    TBlockPick pick;
    if (!PickFromBlock(block, {true, true, false}, pick)) break;
    // Once the block starts over, new picks go behind everything present, and the earlier round is
    // no longer rearranged.
    if (pick.Choice.WasRestarted) {
      base = ioTemp->GetCount();
      round.clear();
    }
    // Imported items have no entry index and are appended to the round. For the others,
    // DBFillInsertPosition has to record the entry in round itself, since only the imported case
    // does so below.
    const int k = pick.Choice.Index < 0
                      ? int(round.size())
                      : DBFillInsertPosition(round, pick.Choice.Index, pick.Choice.WasRandom, fRandom);
    // The largest int ranks an imported item behind any real entry index.
    if (pick.Choice.Index < 0) round.push_back(std::numeric_limits<int>::max());
    Ref<IPlaylistItem> opener = pick.Opener, closer = pick.Closer;
    if (!opener) opener = CreateObject<TAutoRemovePlaylistItem>(fInstance);
    if (!closer) closer = CreateObject<TAutoRemovePlaylistItem>(fInstance);
    AddItem(ioTemp, base + 3 * k, opener);
    AddItem(ioTemp, base + 3 * k + 1, pick.Item);
    AddItem(ioTemp, base + 3 * k + 2, closer);
  }
  for (int i = ioTemp->GetCount() - 1; i >= 0; --i)
    if (Supports<IAutoRemovePlaylistItem>(ioTemp->GetItem(i))) ioTemp->Delete(i);
  // Transition items come on top of the target, because the length is not measured again after
  // this.
  ApplyTransitionRules(ioTemp);
}

// A failing position costs only itself, as it is replaced by an error item. Loading the template
// is outside those handlers, so an exception there goes to the caller and no playlist is returned.
Ref<IPlaylist> TDBPlaylistGenerator::GenerateSinglePlaylist(const QString& iTemplateID,
                                                            const QString& iMusicTemplateID,
                                                            TDateTime iSlot, int iTargetDuration,
                                                            Ref<IStrings>& oWarnings) {
  (void)iTargetDuration;  // the hour's length comes from the template's positions
  // Sets the state that the helper methods read, so it must precede any of their calls. The
  // tracker and the folder caches are deliberately not reset: uses noted in earlier hours keep
  // influencing this one.
  fCurrentSlot = iSlot;
  fCurrentMusicTemplate.reset();
  fCurrentMusicTemplateID = iMusicTemplateID;
  fSubPlaylistCache.clear();
  IFactory& factory = FactoryOf(fInstance);
  Ref<IPlaylist> result = factory.CreatePlaylist();
  oWarnings = TStringsAdapter::Create();
  fWarnings = oWarnings;
  // Warnings from the constructor are copied in before anything else, and they remain stored until
  // an hour completes.
  for (const QString& line : fRunWarnings) Warn(line);
  Ref<IPlaylist> temp = factory.CreatePlaylist();
  Ref<IDBTemplate>& cachedTemplate = fTemplateCache[iTemplateID];
  if (!cachedTemplate) cachedTemplate = fDatabase->LoadTemplate(iTemplateID);
  fCurrentTemplate = cachedTemplate;
  Log(kRule80);
  Log(kRule80);
  Log(QStringLiteral("Generating playlist for %1, template %2")
          .arg(DBGeneratorSlotText(iSlot), fCurrentTemplate->GetName()));

  // First pass: every position but the fills, which need to know the time left.
  for (int p = 0; p < fCurrentTemplate->GetCount(); ++p) {
    Ref<IDBTemplateItem> position = fCurrentTemplate->GetItem(p);
    Log(kRule80);
    Log(QStringLiteral("Template position %1: %2")
            .arg(p + 1)
            .arg(position->GetImplementor()->GetClassInfo()->GetClassDescription()));
    temp->Clear();
    const QString restriction = position->GetHourRestrictions();
    // An empty restriction allows every hour. The test comes before anything is picked, so a
    // skipped position leaves the tracker and the sub-playlists unchanged.
    if (!restriction.isEmpty() && !DBHourAllowed(StringToHourMask(restriction, true), iSlot)) {
      Log(QStringLiteral("Item skipped due to weekday/hour restrictions"));
      continue;
    }
    try {
      ProducePosition(position, result, temp);
    } catch (const std::exception& e) {
      // Items that the position placed before the failure stay in temp, with the error item behind
      // them.
      HandleException(e, temp);
    }
    // A position that yields nothing gets no opener, closer or container here. Deferred fills also
    // pass through with an empty temp.
    if (temp->GetCount() > 0) {
      ApplySettings(position, temp);
      result->Append(temp, false);
    }
    Log({});
  }

  // The time calculation starts at the top of the hour.
  Ref<IPlaylistItem> startMarker, endMarker;
  if (result->GetCount() > 0) {
    const TTiming first = result->GetItem(0)->GetTiming();
    // An item with a hard or soft time already anchors the calculation. Otherwise a dummy is put
    // in front for the second pass; it bypasses AddItem and so does not count as a use.
    if (first != timHard && first != timSoft) {
      startMarker = NewDummy(timHard, TimeOfDay(iSlot));
      result->Insert(0, startMarker);
    }
  }

  // Second pass: the fills, in order.
  for (int i = 0; i < result->GetCount(); ++i) {
    auto later = Supports<IHandleLaterPlaylistItem>(result->GetItem(i));
    if (!later) continue;
    // A fill at the very end has no successor to limit it, so a marker is set one hour after the
    // slot: 15:00 for a slot at 14:00.
    if (i == result->GetCount() - 1 && !endMarker) {
      endMarker = NewDummy(timHard, TimeOfDay(iSlot + 1.0 / 24));
      result->Add(endMarker);
    }
    // With the placeholder gone, index i refers to the item that follows the fill. That item
    // exists, since a fill in last place has just been given the end marker. The later pointer
    // keeps the placeholder alive for reading its template item.
    result->Delete(i);
    Ref<IDBTemplateItem> position = later->GetTemplateItem();
    double target = position->GetDuration();
    // An open-ended fill takes the gap calculated before the following item, plus the extra
    // duration; other fills use their set duration. Earlier fills are already real items by now,
    // so the calculation includes them.
    if (position->GetInfinite())
      target = result->GetMetadata(i)->GetCalculatedDuration(cdtUnderrun) +
               position->GetField(QStringLiteral("ExtraDuration")).toDouble();
    temp->Clear();
    try {
      FillPosition(position, target, temp);
    } catch (const std::exception& e) {
      HandleException(e, temp);
    }
    ApplySettings(position, temp);
    const int count = temp->GetCount();
    result->InsertList(i, temp, false);
    // Steps over the inserted items: three inserted at 4 occupy 4 to 6, i becomes 6 and the loop
    // goes on at 7. With none inserted, i drops to 3 and the loop looks at 4 again, where the
    // following item now stands.
    i += count - 1;
  }

  // The markers go before the fix times are balanced, so that they have no part in it and do not
  // appear in the finished hour.
  if (startMarker) result->Remove(startMarker);
  if (endMarker) result->Remove(endMarker);
  if (fCurrentTemplate->GetOptions().Contains(toAutoFloat)) result->BalanceFixTimes();
  // The run's own warnings are shown once, with the first hour that came through.
  fRunWarnings.clear();
  // Ends the collection for this hour; the caller keeps the list through oWarnings.
  fWarnings.reset();
  return result;
}

}  // namespace velora
