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
class IStandardAttributeList;
class IStrings;
class IDatabase;
class IPersistentArray;
class IPersistentObject;
class IPersistentStorage;
class IProgressIndicator;

// How far a database is with its connection.
VELORA_ENUM(TDatabaseState, "ds", (dsDisconnected, dsConnecting, dsConnected), ())

// The fields a free-text item search looks in.
VELORA_ENUM(TDatabaseSearchField, "dbsf",
            (dbsfArtist, dbsfTitle, dbsfComment, dbsfDuration, dbsfID, dbsfExternalID,
             dbsfStandardAttributes, dbsfAllAttributes, dbsfFullText, dbsfAdvanced),
            ())
using TDatabaseSearchFields = TSet<TDatabaseSearchField>;

// The node kinds of the database tree; kinds of a database's own start at ntCustom.
namespace dbtree {
inline constexpr int ntRoot = 0, ntItem = 1, ntPlaylistRoot = 2, ntPlaylist = 3, ntText = 4,
                     ntFolderRoot = 5, ntArtistRoot = 6, ntFolder = 7, ntAttributeRoot = 8,
                     ntAttribute = 9, ntAttributeValue = 10, ntAttributeRange = 11, ntTypeRoot = 12,
                     ntType = 13, ntArtist = 14, ntNoArtist = 15, ntAdvertisingRoot = 16,
                     ntAdvertisingCurrent = 17, ntAdvertisingAll = 18, ntCustom = 128;
}  // namespace dbtree
using TDatabaseTreeNodeType = int;

// What the tree keeps of one node.
struct TDatabaseNodeData {
  Ref<IDatabase> Database;
  TDatabaseTreeNodeType NodeType = dbtree::ntRoot;
  QString Caption;
  double Duration = 0;  // seconds
  bool ExpectChildren = false;
  QString Data;
  QString Data2;
  int SubType = 0;
  Ref<IPlaylistItem> Item;
};

// The tree a database fills one level at a time: asked again when a node that expects children
// is expanded.
class IDatabaseTree : public virtual IInterface {
 public:
  static constexpr const char* IID = "{9C1E0B7A-5D7F-4C3B-8F2E-6A4D1B9E0C53}";
  // The new node's handle.
  virtual uint32_t AddNode(uint32_t iParent, const Ref<IDatabase>& iDatabase,
                           TDatabaseTreeNodeType iNodeType, const QString& iCaption,
                           bool iExpectChildren, double iDuration, const QString& iData,
                           const QString& iData2, int iSubType,
                           const Ref<IPlaylistItem>& iItem) = 0;
  virtual TDatabaseNodeData GetDataOfNode(uint32_t iNode) = 0;
  virtual QString GetCaptionOfNode(uint32_t iNode) = 0;
};

// A running search: its results are added to the playlist the caller passed.
class IDatabaseSearchHandler : public virtual IInterface {
 public:
  static constexpr const char* IID = "{4B7E2C19-0A8D-4F6E-B3C5-7D9A1E2F8B64}";
  virtual bool IsActive() = 0;
};

// What a database offers beyond searching and loading: items can be saved back (dcUpdateItem), a
// file name can be looked up (dcReverseLookup).
VELORA_ENUM(TDatabaseCapability, "dc", (dcUpdateItem, dcReverseLookup), ())
using TDatabaseCapabilities = TSet<TDatabaseCapability>;

// What the operator chose for a database connection (stored one on/off key per member); the
// import and export formats read dboUseExternalIDs (items are named by their external IDs rather
// than by the database's own IDs).
VELORA_ENUM(TDBOption, "dbo",
            (dboManagementLogin, dboDBServerLogin, dboAutoImporterLogin,
             dboDatabaseButtonInPlayoutWindow, dboUseExternalIDs, dboDisableInternalLogging,
             dboDisableLoggingOffAir, dboDisableSchedulingTab, dboDisableHistoryTab,
             dboImportVoiceTracks, dboImportVoiceTracksPlayout, dboUpdateAdvertisingRefuseOnError),
            ("Management software requires login", "Internet Server requires login",
             "Auto Importer requires login", "Show Database button in playout window",
             "Use external IDs for import and export", "Disable internal logging",
             "Disable internal logging when OFF AIR", "Disable Scheduling tab in Properties dialog",
             "Disable History tab in Properties dialog",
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

  // The further operations: a kind without a connection of its own counts as connected and
  // offers the plain answers below.
  virtual TDatabaseState GetState() { return TDatabaseState::dsConnected; }
  // The message of the last failed connect.
  virtual QString GetErrorMessage() { return {}; }
  // The class identifier.
  virtual QString GetID() { return GetObjectClassID(); }
  virtual QString GetCustomCaption() { return {}; }
  virtual void SetCustomCaption(const QString& iValue) { (void)iValue; }
  // Found items are added to iResult; the handler tells whether the search still runs.
  virtual Ref<IDatabaseSearchHandler> SearchItems(const QString& iText,
                                                  TDatabaseSearchFields iFields,
                                                  const Ref<IPlaylist>& iResult);
  virtual void SavePlaylistItem(const Ref<IPlaylistItem>& iItem);
  // The playlist of the hour at the computer's local time, and of the hour after it.
  virtual Ref<IPlaylist> GetCurrentPlaylist(int iSubPlaylist);
  virtual Ref<IPlaylist> GetNextPlaylist(int iSubPlaylist);
  virtual void ExecuteSQL(const QString& iSQL);
  // Adds the children of one node.
  virtual void FillDatabaseTree(const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                                const TDatabaseNodeData& iData) {
    (void)iTree, (void)iParent, (void)iData;
  }
  // The sub-playlists' names, each with its target duration in seconds as the entry's data.
  virtual Ref<IStrings> GetSubPlaylists();
  // The database's own attribute list (not a copy); none for a kind without attributes.
  virtual Ref<IStandardAttributeList> GetStandardAttributes() { return nullptr; }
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
  virtual Ref<IPlaylistItem> SavePlaylistItemEx(const Ref<IPlaylistItem>& iItem,
                                                TDBSaveOptions iOptions,
                                                const QString& iDefaultFolder) = 0;
  virtual TDBOptions GetOptions() = 0;
  virtual void SetOptions(TDBOptions iValue) = 0;
  // The database's stored value of that name; iDefault when none is stored.
  virtual QString GetConfigValue(const QString& iName, const QString& iDefault) = 0;

  // What the database import and export filters use. A kind of database that does not keep a
  // library of its own answers these with "not supported".
  // The answer objects of those IDs in the order given; unknown IDs are left out.
  virtual Ref<IPersistentArray> GetPlaylistItemDataMulti(const QStringList& iIDs, bool iWithIcons,
                                                         const Ref<IProgressIndicator>& iProgress);
  virtual Ref<IPersistentArray> GetPlaylistItemDataAll(bool iWithIcons,
                                                       const Ref<IProgressIndicator>& iProgress);
  // The item of one answer object.
  virtual Ref<IPlaylistItem> DeserializePlaylistItem(const Ref<IPersistentObject>& iObject);
  // One request as the database's request interface takes it; iParameters are name, value pairs.
  virtual Ref<IPersistentStorage> ProcessRequest(const QString& iMethod, const QString& iPath,
                                                 const QStringList& iParameters,
                                                 const Ref<IPersistentStorage>& iDocument,
                                                 const Ref<IProgressIndicator>& iProgress);
  virtual Ref<IStrings> GetStorages();
  virtual QString GetStorageLocation(const QString& iStorageID);
};

}  // namespace velora
