// What the instance's services need of a configured database (music databases, other systems'
// databases, read-only playlist and folder databases). The database subsystem implements it; the
// database list connects, starts and finds databases through it.
#pragma once

#include <QString>

#include "application/config_object.h"
#include "framework/enum_helpers.h"
#include "framework/time_values.h"

namespace velora {

class IPlaylistItem;
class IPlaylist;

// What a database offers beyond searching and loading: items can be saved back (dcUpdateItem), a
// file name can be looked up (dcReverseLookup).
VELORA_ENUM(TDatabaseCapability, "dc", (dcUpdateItem, dcReverseLookup), ())
using TDatabaseCapabilities = TSet<TDatabaseCapability>;

// What the operator chose for a database connection (stored one on/off key per member); the
// import and export formats read dboUseExternalIDs (items are named by their external IDs rather
// than by the database's own IDs).
VELORA_ENUM(TDBOption, "dbo",
            (dboManagementLogin, dboDBServerLogin, dboAutoImporterLogin, dboDatabaseButtonInPlayoutWindow,
             dboUseExternalIDs, dboDisableInternalLogging, dboDisableLoggingOffAir, dboDisableSchedulingTab,
             dboDisableHistoryTab, dboImportVoiceTracks, dboImportVoiceTracksPlayout,
             dboUpdateAdvertisingRefuseOnError),
            ("Management software requires login", "Internet Server requires login", "Auto Importer requires login",
             "Show Database button in playout window", "Use external IDs for import and export",
             "Disable internal logging", "Disable internal logging when OFF AIR",
             "Disable Scheduling tab in Properties dialog", "Disable History tab in Properties dialog",
             "Import new voice tracks recorded in the playlist editor",
             "Import new voice tracks recorded in the playout window",
             "Refuse advertising update when new block has errors"))
using TDBOptions = TSet<TDBOption>;
// A new connection's options.
inline constexpr TDBOptions kDefaultDBOptions = TDBOptions::FromBits(0x0248);

// How an item is saved: soAddItem inserts an item the database does not hold yet; soForceFolder
// replaces an existing item's folders by the default folder.
VELORA_ENUM(TDBSaveOption, "so", (soAddItem, soForceFolder), ())
using TDBSaveOptions = TSet<TDBSaveOption>;

// The message a database sends when it changes; the database list counts it as its own change.
inline const QString kDatabaseChangeMessage = QStringLiteral("DATABASE_CHANGE");

class IDatabase : public virtual IConfigObject {
public:
  static constexpr const char* IID = "{66386898-74FF-40C7-AC37-95C3034B9214}";
  // The identifier playlist items name their database by.
  virtual QString GetUniqueID() = 0;
  // Connects on the calling thread and becomes active; nothing when active already. Raises
  // "Cannot connect to database because connection is disabled." for a disabled database, and
  // the connection's error when it fails (the database is then disconnected and not active).
  virtual void SetActiveSync() = 0;
  // A database kind that offers more says so; the base offers nothing.
  virtual TDatabaseCapabilities GetCapabilities() { return {}; }
  // With dcReverseLookup: the database's own item that plays iFilename, or none. Never raises: a
  // database that cannot answer (not connected, a failed query) gives none.
  virtual Ref<IPlaylistItem> ReverseLookup(const QString& iFilename) {
    (void)iFilename;
    return nullptr;
  }
  // The stored playlist of the hour that starts at iSlot (local time) and of sub-playlist
  // iSubPlaylist. A database kind without hour playlists refuses the request with EMessage.
  virtual Ref<IPlaylist> GetPlaylist(TDateTime iSlot, int iSubPlaylist);
  // The database's item of that database ID; an unknown ID raises. A database kind that holds no
  // items refuses with EMessage.
  virtual Ref<IPlaylistItem> CreatePlaylistItem(const QString& iID);
};

// A database the program writes to (the music database over its own connection).
class IDBConnection : public virtual IDatabase {
public:
  static constexpr const char* IID = "{2F5F4478-F760-4F14-BA8F-B7820D588A8F}";
  // Stores iPlaylist as the playlist of that hour and sub-playlist.
  virtual void SavePlaylist(TDateTime iSlot, int iSubPlaylist, const Ref<IPlaylist>& iPlaylist) = 0;
  // With iExternal the item whose external ID is iID, else the item of that database ID; an
  // unknown one raises.
  virtual Ref<IPlaylistItem> CreatePlaylistItemEx(const QString& iID, bool iExternal) = 0;
  // Stores iItem (with soAddItem as a new item, put into iDefaultFolder) and returns the stored
  // copy, which carries this database and its new database ID.
  virtual Ref<IPlaylistItem> SavePlaylistItemEx(const Ref<IPlaylistItem>& iItem, TDBSaveOptions iOptions,
                                                const QString& iDefaultFolder) = 0;
  virtual TDBOptions GetOptions() = 0;
  virtual void SetOptions(TDBOptions iValue) = 0;
  // The database's stored value of that name; iDefault when none is stored.
  virtual QString GetConfigValue(const QString& iName, const QString& iDefault) = 0;
};

}  // namespace velora
