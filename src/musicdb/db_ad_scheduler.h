// The advertising scheduler: fills one advertising block of an hour from the database's campaigns
// (read once per date) or from an external traffic system's logs, packaged as the station's
// advertising configuration says; and the refresh of the advertising containers of an existing
// playlist from the current campaigns, offered to the rest of the program as the advertising
// module.
#pragma once

#include <QString>
#include <array>
#include <bitset>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "application/module.h"
#include "framework/time_values.h"
#include "model/database_actions.h"
#include "musicdb/db_advertising.h"

namespace velora {

class IDBConnection;
class IMusicDBConnection;
class IPlaylist;
class IPlaylistItem;
class IProgressIndicator;
class TDBItemCache;
class TPlaylistImportManager;

class TDBAdvertisingScheduler {
 public:
  using TLogEvent = std::function<void(TDBAdvertisingScheduler& iSender, const QString& iMessage)>;

  // Reads the station's advertising configuration. The random generator behind the order of
  // equal spots is seeded once from the system here; tests seed it with SetRandomSeed.
  TDBAdvertisingScheduler(Ref<IInstanceData> iInstance, Ref<IMusicDBConnection> iDatabase);
  ~TDBAdvertisingScheduler();
  TDBAdvertisingScheduler(const TDBAdvertisingScheduler&) = delete;
  TDBAdvertisingScheduler& operator=(const TDBAdvertisingScheduler&) = delete;

  // A new playlist with the block's content, or with one advertising container holding it.
  // "Advertising block %d is not defined" outside 1..BlockCount; failures of the campaign request
  // reach the caller, those of an external source become an error item.
  void GetAdBlock(int iBlock, Ref<IPlaylist>& oPlaylist, TDateTime iSlot);

  void SetOnLog(TLogEvent iHandler) { fOnLog = std::move(iHandler); }
  void SetRandomSeed(uint64_t iSeed) { fRandom.seed(iSeed); }
  const TDBAdvertisingConfig& GetAdConfig() const { return *fAdConfig; }
  // How many campaign lists this scheduler has asked the database for (one per date).
  int GetCampaignRequestCount() const { return fCampaignRequests; }

 private:
  struct TRegionGroup {
    std::bitset<256> Regions;
    std::vector<bool> Spots;
  };

  void Log(const QString& iMessage);
  Ref<IPlaylist> NewPlaylist();
  Ref<IPlaylistItem> CachedItem(const QString& iID);
  TPlaylistImportManager& ImportManager(int iSource);
  void AddOpenerAndCloser(const TAdBlockInfo& iBlock, const Ref<IPlaylist>& ioPlaylist);
  void LoadDayCampaigns(TDateTime iDate);
  Ref<IPlaylist> BuildGroup(const std::vector<bool>& iFlags);
  // The region container (external sources carry ad database, slot and block too, so that a
  // refresh finds them), or none with the content in oContent.
  Ref<IPlaylistItem> ExternalBlock(const TAdBlockInfo& iBlock, int iBlockNumber, TDateTime iSlot,
                                   Ref<IPlaylist>& oContent);
  Ref<IPlaylistItem> CampaignBlock(const TAdBlockInfo& iBlock, int iBlockNumber, TDateTime iSlot,
                                   Ref<IPlaylist>& oContent);

  Ref<IInstanceData> fInstance;
  Ref<IMusicDBConnection> fDatabase;
  std::unique_ptr<TDBItemCache> fItemCache;
  std::array<std::unique_ptr<TPlaylistImportManager>, kDBAdImportSourceCount + 1> fImportManagers;
  std::unique_ptr<TDBAdvertisingConfig> fAdConfig;
  std::vector<std::unique_ptr<TDBCampaign>> fCurrentDayCampaigns;
  TDateTime fCurrentDayCampaignsDate = 0;
  std::vector<TDBCampaign*> fCurrentSlotCampaigns;
  TLogEvent fOnLog;
  std::mt19937_64 fRandom;
  int fCampaignRequests = 0;
};

// Re-fills the advertising containers of iItems from the current campaigns. Without iDatabase a
// container without its own ad database uses the first database connection of the instance.
TAdvertisingUpdate UpdateAdvertising(const Ref<IInstanceData>& iInstance,
                                     const Ref<IPlaylist>& iItems,
                                     const Ref<IDBConnection>& iDatabase,
                                     Ref<IProgressIndicator> iProgressIndicator);

class TDBAdvertisingModule : public TModule, public virtual IAdvertisingModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  TAdvertisingUpdate UpdateAdvertising(const Ref<IInstanceData>& iInstance,
                                       const Ref<IPlaylist>& iPlaylist,
                                       const Ref<IDBConnection>& iConnection,
                                       const Ref<IProgressIndicator>& iProgress) override;
};

}  // namespace velora
