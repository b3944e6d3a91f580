// The playlist generator: builds the playlist of one hour of a station from an hour template and
// a music template, picking items from the music database's folders under the separation rules of
// db_generator_rules.h. One generator serves a run of consecutive hours: what the hours share
// (settings, artist groups, last uses, folder contents, templates) is fetched once, and every item
// placed counts as used for the later hours of the run. It writes nothing into the database; the
// caller stores the result.
#pragma once

#include <QHash>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "framework/time_values.h"
#include "model/simple_items.h"
#include "musicdb/db_generator_log.h"
#include "musicdb/db_generator_rules.h"
#include "musicdb/db_templates.h"

namespace velora {

class IPlaylist;
class IPlaylistItem;
class IStrings;
class TBaseDBConnection;
class TDBAdvertisingScheduler;
class TDBItemCache;
class TPlaylistImportManager;

// A fill position waiting for the second pass, which knows the time left to fill.
class IHandleLaterPlaylistItem : public virtual IDummyPlaylistItem {
 public:
  static constexpr const char* IID = "{5C0A8E3B-2F41-4D7A-9B36-81E4C27D05A9}";
  virtual Ref<IDBTemplateItem> GetTemplateItem() = 0;
};

class THandleLaterPlaylistItem : public TDummyPlaylistItem, public virtual IHandleLaterPlaylistItem {
 public:
  using TDummyPlaylistItem::TDummyPlaylistItem;
  Ref<IDBTemplateItem> GetTemplateItem() override { return fTemplateItem; }
  void SetTemplateItem(Ref<IDBTemplateItem> iValue) { fTemplateItem = std::move(iValue); }

 private:
  Ref<IDBTemplateItem> fTemplateItem;
};

// Holds the place of a missing opener or closer while a music fill keeps three slots per pick.
class IAutoRemovePlaylistItem : public virtual IDummyPlaylistItem {
 public:
  static constexpr const char* IID = "{A73D1F60-94C2-4B8E-8E05-6D2F3B19C4E7}";
};

class TAutoRemovePlaylistItem : public TDummyPlaylistItem, public virtual IAutoRemovePlaylistItem {
 public:
  using TDummyPlaylistItem::TDummyPlaylistItem;
};

// An hour as the generator's and the action's log lines show it.
QString DBGeneratorSlotText(TDateTime iSlot);

class TDBPlaylistGenerator {
 public:
  // Fetches what all hours share; a failed request ends the construction with its exception.
  // An empty iLogFileName writes no log file. iOnLog, when given, sees every log line too.
  TDBPlaylistGenerator(Ref<IInstanceData> iInstance, Ref<TBaseDBConnection> iDatabase,
                       TDateTime iReferenceSlot, const QString& iLogFileName,
                       TDBGeneratorLog iOnLog = {});
  ~TDBPlaylistGenerator();
  TDBPlaylistGenerator(const TDBPlaylistGenerator&) = delete;
  TDBPlaylistGenerator& operator=(const TDBPlaylistGenerator&) = delete;

  // The playlist of the hour iSlot. oWarnings gets a new list of what the caller shows the user,
  // one line each: what the run found at its start (artists in several groups) comes with the
  // first hour generated, and an hour's blocks that fell back from their imported logs to the
  // database come with that hour. Failures of positions and picks are not repeated there: they
  // are the playlist's error items. iTargetDuration is not used.
  Ref<IPlaylist> GenerateSinglePlaylist(const QString& iTemplateID, const QString& iMusicTemplateID,
                                        TDateTime iSlot, int iTargetDuration,
                                        Ref<IStrings>& oWarnings);

  // One item of a folder; false with an error item in oItem when none could be picked.
  bool PickFromFolder(const QString& iFolder, bool iRecursive, TPlaylistItemType iItemType,
                      const Ref<IStrings>& iAttributes, TDateTime iSlot, Ref<IPlaylistItem>& oItem,
                      Ref<IPlaylistItem>& oOpener, Ref<IPlaylistItem>& oCloser);

  // The run's random source; tests seed it.
  TDBGeneratorRandom& Random() { return fRandom; }
  TDBAdvertisingScheduler& AdScheduler() { return *fAdScheduler; }
  // How many folder contents this run has asked the database for.
  int GetFolderRequestCount() const { return fFolderRequests; }

 private:
  struct TFolderCacheEntry;
  struct TItemCacheEntry {
    Ref<IPlaylistItem> Item;
    TDBPickEntry Pick;
    std::vector<TFolderCacheEntry*> InFolders;
    void AddInFolder(TFolderCacheEntry* iFolder);
  };
  struct TFolderCacheEntry {
    QString ID;
    std::vector<TItemCacheEntry*> Items;
    Ref<IPlaylistItem> Opener, Closer;
    TDBSchedulerSettings SchedulerSettings;
  };
  struct TMusicBlock {
    TDBMusicSource Source = msInternal;
    TDBMusicBlockMode Mode = mbmExactRepeat;
    Ref<IDBMusicBlockConfig> Config;
    TDBMusicBlockState State;
  };
  struct TBlockPick {
    Ref<IPlaylistItem> Item, Opener, Closer;
    TDBBlockChoice Choice;
  };

  void Log(const QString& iText);
  // A line for the current hour's warnings, once per hour.
  void Warn(const QString& iText);
  void LogLastUses(const QHash<QString, TDateTime>& iUses);
  QString FolderName(const QString& iID);
  TFolderCacheEntry& LoadFolder(const QString& iID, bool iRecursive);
  void LoadFolderItems(TFolderCacheEntry& ioFolder, const QString& iID);
  Ref<IPlaylistItem> CachedItem(const QString& iID);
  Ref<IPlaylistItem> ErrorItem(const QString& iMessage);
  void HandleException(const std::exception& iError, const Ref<IPlaylist>& ioPlaylist);

  void SelectMusicTemplate(const QString& iID);
  bool PickFromBlock(int iBlock, const TDBBlockPickFlags& iFlags, TBlockPick& oPick);
  Ref<IPlaylist> ImportedPlaylist(int iBlock);
  void ApplyTransitionRules(const Ref<IPlaylist>& ioPlaylist);

  void AddItem(const Ref<IPlaylist>& ioPlaylist, int iIndex, const Ref<IPlaylistItem>& iItem);
  void AddItem(const Ref<IPlaylist>& ioPlaylist, const Ref<IPlaylistItem>& iItem) {
    AddItem(ioPlaylist, -1, iItem);
  }
  void NotePlaced(const Ref<IPlaylistItem>& iItem);
  Ref<IPlaylist> CachedSubPlaylist(int iNumber);
  // One pick of a random position with its opener and closer (or its error item).
  void AddRandomPick(IBaseRandomDBTemplateItem& iItem, const Ref<IPlaylist>& ioTemp);
  void ProducePosition(const Ref<IDBTemplateItem>& iItem, const Ref<IPlaylist>& ioResult,
                       const Ref<IPlaylist>& ioTemp);
  void FillPosition(const Ref<IDBTemplateItem>& iItem, double iTarget, const Ref<IPlaylist>& ioTemp);
  void ApplySettings(const Ref<IDBTemplateItem>& iItem, const Ref<IPlaylist>& ioTemp);
  Ref<IPlaylistItem> NewDummy(TTiming iTiming, TDateTime iFixTime);

  Ref<IInstanceData> fInstance;
  Ref<TBaseDBConnection> fDatabase;
  QString fUniqueID;
  Ref<IStrings> fSubPlaylists;
  TDateTime fReferenceSlot = 0;
  TDateTime fCurrentSlot = 0;
  Ref<IDBTemplate> fCurrentTemplate;
  Ref<IDBMusicTemplate> fCurrentMusicTemplate;
  QString fCurrentMusicTemplateID;
  QString fCurrentMusicTemplateName;
  std::array<TMusicBlock, kDBMusicBlockCount + 1> fBlocks;  // [0] unused
  std::unique_ptr<TDBGeneratorLogFile> fLogFile;
  TDBGeneratorLog fOnLog;
  // The warnings of the run's start, until an hour has taken them; the hour's own.
  QStringList fRunWarnings;
  Ref<IStrings> fWarnings;
  Ref<IStrings> fAllFolders;
  TDBSchedulerSettings fDefaultSchedulerSettings;
  std::map<QString, Ref<IDBTemplate>> fTemplateCache;
  std::map<QString, Ref<IDBMusicTemplate>> fMusicTemplateCache;
  std::map<QString, std::unique_ptr<TItemCacheEntry>> fItemCache;
  std::map<QString, std::unique_ptr<TFolderCacheEntry>> fFolderCache, fRecursiveFolderCache;
  TDBSeparationTracker fTracker;
  std::unique_ptr<TDBItemCache> fPlaylistItemCache;
  std::map<IDBMusicTemplate*, std::unique_ptr<TPlaylistImportManager>> fImportManagerCache;
  std::map<int, Ref<IPlaylist>> fImportedPlaylists;
  std::map<int, Ref<IPlaylist>> fSubPlaylistCache;
  std::unique_ptr<TDBAdvertisingScheduler> fAdScheduler;
  TDBGeneratorRandom fRandom;
  int fFolderRequests = 0;
};

}  // namespace velora
