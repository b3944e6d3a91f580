/*
 * Builds the content of advertising blocks for a time slot and refreshes the advertising
 * containers of a playlist with it. GetAdBlock picks the block's source, either an import or the
 * station's campaigns, and returns plain items or one container. A scheduler keeps its
 * configuration, import managers and the campaigns of one day between calls, so asking for slots
 * day by day saves requests. UpdateAdvertising holds one scheduler per database, builds each
 * container's block anew and replaces the old content only where it differs.
 */
#include "musicdb/db_ad_scheduler.h"

#include <QDate>
#include <algorithm>
#include <map>

#include "application/database_list.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "exchange/playlist_import.h"
#include "framework/class_attributes.h"
#include "framework/error_log.h"
#include "framework/persistent_storage.h"
#include "framework/progress_indicator.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "model/container_items.h"
#include "model/playlist.h"
#include "model/region_container.h"
#include "model/simple_items.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_item_cache.h"

namespace velora {

namespace {

// Throws when the instance data is null or does not implement the services interface, so callers
// can use the reference without a test.
IInstanceServices& AdServicesOf(const Ref<IInstanceData>& iInstance) {
  auto* services = dynamic_cast<IInstanceServices*>(iInstance.get());
  if (!services) throw EAssertionFailed(QStringLiteral("The instance offers no services"));
  return *services;
}

// The station's advertising configuration; an empty one when the station has none stored.
QString ReadAdvertisingConfigText(IMusicDBConnection& iDatabase) {
  // Only a 404 counts as "nothing stored". Any other failure passes on to the constructor, so a
  // scheduler is not created with an empty configuration just because the request failed.
  try {
    Ref<IPersistentStorage> answer = iDatabase.ProcessRequest(
        QStringLiteral("GET"),
        QStringLiteral("/stations/%1/config/AdvertisingConfig").arg(iDatabase.GetStation()), {},
        nullptr, nullptr);
    if (answer && answer->GetType() == TPersistentType::ptString)
      return answer->AsString()->GetValue();
  } catch (const EDBBackendException404&) {
  }
  return {};
}

bool SameSpots(const std::vector<bool>& a, const std::vector<bool>& b) { return a == b; }

}  // namespace

// Reads the advertising configuration at once, so creating a scheduler costs a request and can
// throw. The configuration is not read again here, and later changes to it need a new scheduler.
TDBAdvertisingScheduler::TDBAdvertisingScheduler(Ref<IInstanceData> iInstance,
                                                 Ref<IMusicDBConnection> iDatabase)
    : fInstance(std::move(iInstance)),
      fDatabase(std::move(iDatabase)),
      fRandom(std::random_device{}()) {
  fItemCache = std::make_unique<TDBItemCache>(fInstance, fDatabase);
  // An item the cache reports as invalid is logged and replaced by an error item that carries the
  // message. The block is still built, with the problem visible at the place of the spot.
  fItemCache->SetOnInvalidItem(
      [this](TDBItemCache&, const QString&, const QString& iMessage, Ref<IPlaylistItem>& oItem) {
        Log(FillS(QStringLiteral("Error: %s"), {iMessage}));
        oItem = TErrorPlaylistItem::CreateWithMessage(fInstance, iMessage);
      });
  fAdConfig = std::make_unique<TDBAdvertisingConfig>(
      fInstance, ReadAdvertisingConfigText(*fDatabase), fDatabase->GetStation());
}

// Defined where db_item_cache.h is included, because deleting the object of a unique_ptr needs its
// complete type.
TDBAdvertisingScheduler::~TDBAdvertisingScheduler() = default;

void TDBAdvertisingScheduler::Log(const QString& iMessage) {
  if (fOnLog) fOnLog(*this, iMessage);
}

Ref<IPlaylist> TDBAdvertisingScheduler::NewPlaylist() {
  return AdServicesOf(fInstance).GetFactory()->CreatePlaylist();
}

Ref<IPlaylistItem> TDBAdvertisingScheduler::CachedItem(const QString& iID) {
  return fItemCache->CreatePlaylistItem(iID);
}

// Sources count from 1; 0 is the value with which GetAdBlock chooses campaigns and must not arrive
// here. Each manager is made on first use and kept, so later blocks of the same source share it.
TPlaylistImportManager& TDBAdvertisingScheduler::ImportManager(int iSource) {
  if (iSource < 1 || iSource > kDBAdImportSourceCount)
    throw ERangeError(FillS(Tr("Invalid import source: %d"), {QString::number(iSource)}));
  if (!fImportManagers[iSource])
    fImportManagers[iSource] = std::make_unique<TPlaylistImportManager>(
        fInstance, fAdConfig->ImportSources[iSource], fDatabase);
  return *fImportManagers[iSource];
}

// An empty playlist stays empty, so an opener and closer never stand alone without spots.
// Otherwise the spots A, B with opener O and closer C become O, A, B, C.
void TDBAdvertisingScheduler::AddOpenerAndCloser(const TAdBlockInfo& iBlock,
                                                 const Ref<IPlaylist>& ioPlaylist) {
  if (ioPlaylist->GetCount() == 0) return;
  if (!iBlock.Opener.isEmpty()) ioPlaylist->Insert(0, CachedItem(iBlock.Opener));
  if (!iBlock.Closer.isEmpty()) ioPlaylist->Add(CachedItem(iBlock.Closer));
}

// Replaces the campaigns of the remembered day. The request comes before the lists are cleared, so
// when it throws, the former day's campaigns and date are still in place.
void TDBAdvertisingScheduler::LoadDayCampaigns(TDateTime iDate) {
  const QDate date = DateTimeToDate(iDate);
  ++fCampaignRequests;
  Ref<IPersistentStorage> answer = fDatabase->ProcessRequest(
      QStringLiteral("GET"), QStringLiteral("/campaigns"),
      {QStringLiteral("date=") +
       QString::asprintf("%.04d-%.02d-%.02d", date.year(), date.month(), date.day())},
      nullptr, nullptr);
  fCurrentDayCampaigns.clear();
  // These are plain pointers to the campaigns just destroyed, so they must go as well.
  fCurrentSlotCampaigns.clear();
  if (answer && answer->GetType() == TPersistentType::ptArray) {
    Ref<IPersistentArray> campaigns = answer->AsArray();
    for (int i = 0; i < campaigns->GetCount(); ++i) {
      Ref<IPersistentStorage> element = campaigns->GetItem(i);
      if (!element || element->GetType() != TPersistentType::ptObject) continue;
      auto campaign = std::make_unique<TDBCampaign>(fInstance);
      campaign->Load(element->AsObject());
      fCurrentDayCampaigns.push_back(std::move(campaign));
    }
  }
  // CampaignBlock compares this with the slot's date without a time, so iDate has to be passed in
  // that form.
  fCurrentDayCampaignsDate = iDate;
}

// Makes the playlist for the current slot's campaigns whose flag is set. iFlags runs parallel to
// fCurrentSlotCampaigns and needs at least as many entries.
Ref<IPlaylist> TDBAdvertisingScheduler::BuildGroup(const std::vector<bool>& iFlags) {
  // Each campaign at a random place among those before it, so that spots equal in position and
  // priority change places from call to call.
  std::vector<TDBCampaign*> order;
  for (size_t c = 0; c < fCurrentSlotCampaigns.size(); ++c) {
    if (!iFlags[c]) continue;
    // Both bounds are inclusive: with two campaigns placed, 0, 1 and 2 are equally likely, and 2
    // appends at the end.
    std::uniform_int_distribution<size_t> position(0, order.size());
    order.insert(order.begin() + std::ptrdiff_t(position(fRandom)), fCurrentSlotCampaigns[c]);
  }
  const auto group = [](const TDBCampaign* c) {
    return c->fPosition == cpBeginning ? 0 : c->fPosition == cpEnd ? 2 : 1;
  };
  // Position outranks priority, and the lower priority number comes first. An end spot of priority
  // 1 and beginning spots of priority 5 and 2 come out as beginning 2, beginning 5, end 1.
  std::sort(order.begin(), order.end(), [&](const TDBCampaign* a, const TDBCampaign* b) {
    if (group(a) != group(b)) return group(a) < group(b);
    return a->fPriority < b->fPriority;
  });
  Ref<IPlaylist> result = NewPlaylist();
  std::vector<Ref<IPlaylistItem>> reminders;
  for (const TDBCampaign* campaign : order) {
    result->Add(CachedItem(campaign->fItem));
    if (!campaign->fReminder.isEmpty()) reminders.push_back(CachedItem(campaign->fReminder));
  }
  // Reminders follow after the last spot, in the order of their spots: A with reminder a, B, and C
  // with reminder c give A, B, C, a, c.
  for (const Ref<IPlaylistItem>& reminder : reminders) result->Add(reminder);
  return result;
}

// Returns a region container, or null with the items in oContent. Exceptions do not leave this
// function: they become a playlist with one error item, so GetAdBlock handles a failed import like
// any other plain content.
Ref<IPlaylistItem> TDBAdvertisingScheduler::ExternalBlock(const TAdBlockInfo& iBlock,
                                                          int iBlockNumber, TDateTime iSlot,
                                                          Ref<IPlaylist>& oContent) {
  try {
    TPlaylistImportManager& manager = ImportManager(iBlock.Source);
    if (iBlock.RegionCount != 0) {
      auto container = CreateObject<TAdRegionContainerPlaylistItem>(fInstance);
      container->SetAdDatabase(fDatabase->GetUniqueID());
      container->SetAdSlot(iSlot);
      container->SetAdBlock(iBlockNumber);
      // Regions count from 1. Each gets its own import and its own opener and closer, so a region
      // without spots stays empty.
      for (int r = 1; r <= iBlock.RegionCount; ++r) {
        Ref<IPlaylist> content = manager.GetPlaylist(iSlot, iBlock.ImportBlockNumber, r);
        AddOpenerAndCloser(iBlock, content);
        container->GetContent(uint8_t(r))->Append(content, false);
      }
      container->SetAutoFillMethod(iBlock.ContainerAutoFillMethod);
      if (!iBlock.ContainerFiller.isEmpty())
        container->SetFiller(CachedItem(iBlock.ContainerFiller));
      return container;
    }
    // Region 0 asks for the content of a block that is not split by region.
    oContent = manager.GetPlaylist(iSlot, iBlock.ImportBlockNumber, 0);
    AddOpenerAndCloser(iBlock, oContent);
  } catch (const std::exception& e) {
    // Starts from a new playlist, dropping whatever was imported before the error. A region
    // container that was only partly filled is given up too, since null is returned.
    oContent = NewPlaylist();
    oContent->Add(TErrorPlaylistItem::CreateWithMessage(fInstance, ErrorText(e)));
    CreateBugReport(fInstance);
  }
  return nullptr;
}

// Returns a region container, or null with the items in oContent, as ExternalBlock does. Errors
// are not caught here and reach the caller of GetAdBlock.
Ref<IPlaylistItem> TDBAdvertisingScheduler::CampaignBlock(const TAdBlockInfo& iBlock,
                                                          int iBlockNumber, TDateTime iSlot,
                                                          Ref<IPlaylist>& oContent) {
  const TDateTime day = EncodeDate(DateTimeToDate(iSlot));
  // Slots of the same day share one request; only a change of day loads the campaigns again.
  if (day != fCurrentDayCampaignsDate) LoadDayCampaigns(day);
  // Qt counts weekdays from 1 for Monday to 7 for Sunday.
  const int weekday = DateTimeToDate(iSlot).dayOfWeek();
  const int hour = DecodeDateTime(iSlot).Hour;
  fCurrentSlotCampaigns.clear();
  // The start limit is inclusive and the end limit exclusive; a value of 0 or less means no limit.
  // A campaign limited to 10:00 until 12:00 can run in the 10:00 and 11:00 slots but not at 12:00.
  for (const auto& campaign : fCurrentDayCampaigns)
    if (campaign->fEnabled && (campaign->fNotBefore <= 0 || campaign->fNotBefore <= iSlot) &&
        (campaign->fNotAfter <= 0 || campaign->fNotAfter > iSlot) &&
        campaign->HasEntry(weekday, hour, iBlockNumber))
      fCurrentSlotCampaigns.push_back(campaign.get());

  if (iBlock.RegionCount == 0) {
    oContent = BuildGroup(std::vector<bool>(fCurrentSlotCampaigns.size(), true));
    AddOpenerAndCloser(iBlock, oContent);
    return nullptr;
  }
  // Region numbers are passed on as uint8_t, where 256 would wrap round to 0.
  if (iBlock.RegionCount > 255)
    throw ERangeError(FillS(Tr("Invalid region count: %d"), {QString::number(iBlock.RegionCount)}));
  // Regions with the same set of spots form one group, so the random order is drawn once and they
  // play the same sequence. With three regions, spot A in all and spot B only in region 2, the
  // groups are regions 1 and 3 with A, and region 2 with A and B.
  std::vector<TRegionGroup> groups;
  for (int r = 1; r <= iBlock.RegionCount; ++r) {
    std::vector<bool> spots(fCurrentSlotCampaigns.size());
    for (size_t c = 0; c < spots.size(); ++c)
      spots[c] = fCurrentSlotCampaigns[c]->fRegions.test(size_t(r));
    auto match = std::find_if(groups.begin(), groups.end(),
                              [&](const TRegionGroup& g) { return SameSpots(g.Spots, spots); });
    if (match != groups.end()) {
      match->Regions.set(size_t(r));
    } else {
      TRegionGroup group;
      group.Regions.set(size_t(r));
      group.Spots = std::move(spots);
      groups.push_back(std::move(group));
    }
  }
  auto container = CreateObject<TAdRegionContainerPlaylistItem>(fInstance);
  container->SetAdDatabase(fDatabase->GetUniqueID());
  container->SetAdSlot(iSlot);
  container->SetAdBlock(iBlockNumber);
  for (const TRegionGroup& group : groups) {
    Ref<IPlaylist> playlist = BuildGroup(group.Spots);
    AddOpenerAndCloser(iBlock, playlist);
    // Skips groups without spots before GetContent is called for their regions.
    if (playlist->GetCount() == 0) continue;
    for (int r = 1; r <= iBlock.RegionCount; ++r)
      if (group.Regions.test(size_t(r))) container->GetContent(uint8_t(r))->Copy(playlist);
  }
  container->SetAutoFillMethod(iBlock.ContainerAutoFillMethod);
  if (!iBlock.ContainerFiller.isEmpty()) container->SetFiller(CachedItem(iBlock.ContainerFiller));
  return container;
}

// Blocks count from 1, and any other number throws. On return oPlaylist holds either one container
// or the plain items of the block, possibly none. The helpers either return a container or set
// content, so content is valid whenever container is null.
void TDBAdvertisingScheduler::GetAdBlock(int iBlock, Ref<IPlaylist>& oPlaylist, TDateTime iSlot) {
  oPlaylist = NewPlaylist();
  if (iBlock < 1 || iBlock > fAdConfig->GetBlockCount())
    throw EMessage(FillS(Tr("Advertising block %d is not defined"), {QString::number(iBlock)}));
  const TAdBlockInfo& block = fAdConfig->Blocks[size_t(iBlock)];
  Ref<IPlaylist> content;
  Ref<IPlaylistItem> container = block.Source != 0 ? ExternalBlock(block, iBlock, iSlot, content)
                                                   : CampaignBlock(block, iBlock, iSlot, content);
  // Wraps plain content for blocks that must always be a container. The database, slot and block
  // stored in it are what UpdateAdvertising later reads to build the same block again.
  if (!container && block.AlwaysContainer) {
    auto simple = CreateObject<TAdContainerPlaylistItem>(fInstance);
    simple->SetAdDatabase(fDatabase->GetUniqueID());
    simple->SetAdSlot(iSlot);
    simple->SetAdBlock(iBlock);
    simple->GetPlaylist()->Copy(content);
    container = simple;
  }
  if (container) {
    QString title = block.ContainerTitle;
    // A block without a title of its own shows its configured block name.
    if (title.isEmpty()) title = fAdConfig->GetBlockName(iBlock, false);
    container->SetTitle(title);
    container->SetArtist(block.ContainerArtist);
    container->SetItemType(block.ContainerItemType);
    container->SetColor(block.ContainerColor);
    oPlaylist->Add(container);
  } else {
    oPlaylist->Append(content, false);
  }
}

// ---------------------------------------------------------------------------------------------

namespace {

// The item must be one of the two advertising container types, as the second cast is used without
// a test. UpdateAdvertising collects only such items.
QString AdDatabaseOf(const Ref<IPlaylistItem>& iItem) {
  if (auto simple = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(iItem))
    return simple->GetAdDatabase();
  return std::dynamic_pointer_cast<IAdRegionContainerPlaylistItem>(iItem)->GetAdDatabase();
}

void AdSlotAndBlockOf(const Ref<IPlaylistItem>& iItem, TDateTime& oSlot, int& oBlock) {
  if (auto simple = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(iItem)) {
    oSlot = simple->GetAdSlot();
    oBlock = simple->GetAdBlock();
    return;
  }
  auto region = std::dynamic_pointer_cast<IAdRegionContainerPlaylistItem>(iItem);
  oSlot = region->GetAdSlot();
  oBlock = region->GetAdBlock();
}

// Equal stored forms of the items, in order.
bool SameAdContent(const Ref<IPlaylist>& a, const Ref<IPlaylist>& b) {
  if (a->GetCount() != b->GetCount()) return false;
  for (int i = 0; i < a->GetCount(); ++i)
    if (!a->GetItem(i)->Equals(b->GetItem(i))) return false;
  return true;
}

// Fillers match when both are missing or both are equal. A region that has content differs from
// one that has none, even before the items are compared.
bool SameRegionContent(const Ref<IAdRegionContainerPlaylistItem>& a,
                       const Ref<IAdRegionContainerPlaylistItem>& b) {
  if (a->GetAutoFillMethod() != b->GetAutoFillMethod()) return false;
  const Ref<IPlaylistItem> fa = a->GetFiller(), fb = b->GetFiller();
  if (bool(fa) != bool(fb) || (fa && !fa->Equals(fb))) return false;
  for (int r = 1; r <= 255; ++r) {
    const bool ha = a->HasContent(uint8_t(r)), hb = b->HasContent(uint8_t(r));
    if (ha != hb) return false;
    if (ha && !SameAdContent(a->GetContent(uint8_t(r)), b->GetContent(uint8_t(r)))) return false;
  }
  return true;
}

}  // namespace

// Rebuilds each advertising container among the items from the database, slot and block stored in
// it. The first exception ends the run and is passed on; containers updated before it keep their
// new content.
TAdvertisingUpdate UpdateAdvertising(const Ref<IInstanceData>& iInstance,
                                     const Ref<IPlaylist>& iItems,
                                     const Ref<IDBConnection>& iDatabase,
                                     Ref<IProgressIndicator> iProgressIndicator) {
  TAdvertisingUpdate result;
  result.Messages = TStringsAdapter::Create();
  IInstanceServices& services = AdServicesOf(iInstance);
  Ref<IDatabase> defaultDatabase = iDatabase;
  Ref<IDatabaseList> databases = services.GetDatabases();
  // Without a given database, the first database connection in the list is the default. It serves
  // only containers that name no database of their own.
  if (!defaultDatabase && databases) {
    TReadScope read(*databases);
    for (int i = 0; i < databases->GetCount() && !defaultDatabase; ++i)
      if (Ref<IDatabase> candidate = databases->GetItem(i);
          std::dynamic_pointer_cast<IDBConnection>(candidate))
        defaultDatabase = candidate;
  }
  // The containers are gathered first and the read scope ends here, so the database requests below
  // do not run while the playlist is held.
  std::vector<Ref<IPlaylistItem>> containers;
  {
    TReadScope read(*iItems);
    for (int i = 0; i < iItems->GetCount(); ++i) {
      Ref<IPlaylistItem> item = iItems->GetItem(i);
      if (std::dynamic_pointer_cast<IAdContainerPlaylistItem>(item) ||
          std::dynamic_pointer_cast<IAdRegionContainerPlaylistItem>(item))
        containers.push_back(item);
    }
  }
  EnsureProgressIndicator(iProgressIndicator);
  IProgressIndicator& progress = *iProgressIndicator;
  progress.SetMax(int64_t(containers.size()));
  progress.StartProgress();
  // One scheduler per stored database ID, so its configuration, import managers and day's
  // campaigns serve all containers of that database. Containers without an ID share the one for
  // the default database.
  std::map<QString, std::unique_ptr<TDBAdvertisingScheduler>> schedulers;
  try {
    for (const Ref<IPlaylistItem>& container : containers) {
      try {
        const QString adDatabase = AdDatabaseOf(container);
        Ref<IDatabase> database;
        if (!adDatabase.isEmpty()) {
          if (databases) {
            TReadScope read(*databases);
            database = databases->FindByUniqueID(adDatabase);
          }
          if (!database) throw EMessage(FillS(Tr("Unknown database: %s"), {adDatabase}));
        } else {
          database = defaultDatabase;
          if (!database) throw EMessage(Tr("No database found"));
        }
        auto connection = std::dynamic_pointer_cast<IMusicDBConnection>(database);
        if (!connection) throw EMessage(Tr("Invalid database type"));
        std::unique_ptr<TDBAdvertisingScheduler>& scheduler = schedulers[adDatabase];
        if (!scheduler)
          scheduler = std::make_unique<TDBAdvertisingScheduler>(iInstance, connection);

        // Counted only once the database is found and its scheduler exists, but before the block
        // is built.
        ++result.Inspected;
        TDateTime slot = 0;
        int block = 0;
        AdSlotAndBlockOf(container, slot, block);
        Ref<IPlaylist> fresh;
        scheduler->GetAdBlock(block, fresh, slot);

        bool refuse = false;
        // With this option a new block with errors does not replace existing content: the
        // container is left as it is, and the messages say why.
        if (connection->GetOptions().Contains(dboUpdateAdvertisingRefuseOnError)) {
          if (fresh->ErrorCheck(result.Messages, progress.CreateSubIndicator()) > 0) {
            result.Messages->Add(
                FillS(Tr("%s, block %d has errors, refusing to update"),
                      {FormatDateTimeEx(QStringLiteral("ttttt"), slot), QString::number(block)}));
            refuse = true;
          }
        }
        // Content is exchanged only between containers of the same kind. When the block now yields
        // plain items, or a simple container in place of a region container, the old one stays
        // unchanged.
        if (!refuse && fresh->GetCount() == 1) {
          Ref<IPlaylistItem> made = fresh->GetItem(0);
          auto oldSimple = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(container);
          auto newSimple = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(made);
          auto oldRegion = std::dynamic_pointer_cast<IAdRegionContainerPlaylistItem>(container);
          auto newRegion = std::dynamic_pointer_cast<IAdRegionContainerPlaylistItem>(made);
          if (oldSimple && newSimple) {
            if (!SameAdContent(oldSimple->GetPlaylist(), newSimple->GetPlaylist())) {
              Ref<IPlaylist> target = oldSimple->GetPlaylist();
              // The items are exchanged inside the existing container, so its place in the
              // playlist, title and colour remain. Equal content is not touched and not counted as
              // changed.
              target->Clear();
              target->Append(newSimple->GetPlaylist(), false);
              ++result.Changed;
            }
          } else if (oldRegion && newRegion && !SameRegionContent(oldRegion, newRegion)) {
            for (int r = 1; r <= 255; ++r) {
              if (newRegion->HasContent(uint8_t(r))) {
                Ref<IPlaylist> target = oldRegion->GetContent(uint8_t(r));
                target->Clear();
                target->Append(newRegion->GetContent(uint8_t(r)), false);
              } else if (oldRegion->HasContent(uint8_t(r))) {
                // A region that only the old container fills is emptied; otherwise it would keep
                // spots the block no longer has.
                oldRegion->GetContent(uint8_t(r))->Clear();
              }
            }
            oldRegion->SetAutoFillMethod(newRegion->GetAutoFillMethod());
            oldRegion->SetFiller(newRegion->GetFiller());
            ++result.Changed;
          }
        }
      } catch (...) {
        // The failing container is counted as a step as well, before the outer handler stops the
        // progress.
        progress.StepIt();
        throw;
      }
      progress.StepIt();
    }
  } catch (...) {
    // The schedulers are destroyed before the progress stops, here as on the normal way out.
    schedulers.clear();
    progress.StopProgress();
    throw;
  }
  schedulers.clear();
  progress.StopProgress();
  return result;
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TDBAdvertisingModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBAdvertisingModule>(
      {ClassIDAttribute(QStringLiteral("Advertising")),
       ClassDescriptionAttribute(QStringLiteral("Advertising scheduler"))});
  return info;
}

const TModuleClass& TDBAdvertisingModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TDBAdvertisingModule>({});
  return cls;
}

TAdvertisingUpdate TDBAdvertisingModule::UpdateAdvertising(
    const Ref<IInstanceData>& iInstance, const Ref<IPlaylist>& iPlaylist,
    const Ref<IDBConnection>& iConnection, const Ref<IProgressIndicator>& iProgress) {
  // The qualification is needed: the bare name would find this member function first and call
  // itself without end.
  return velora::UpdateAdvertising(iInstance, iPlaylist, iConnection, iProgress);
}

}  // namespace velora
