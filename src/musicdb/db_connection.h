// The music database as the rest of the program sees it: a database whose every operation becomes
// one request of the database protocol, answered by the backend it owns while connected (a local
// SQL backend, or the client of the database server). Above the backend everything is shared:
// settings, the station, the permissions of the connected user (capped by the installation's
// limit), the storages and the translation of file names between the storage form the database
// keeps ("/storages/<id>/files/<path>") and local paths, items, hour playlists with their version
// information and play logging.
#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "application/base_database.h"
#include "framework/enum_helpers.h"
#include "framework/enum_types.h"
#include "framework/exception.h"
#include "musicdb/db_backend.h"
#include "musicdb/playlist_version_info.h"

namespace velora {

class IDBMusicTemplate;
class IDBTemplate;
class IFilePlaylistItem;
class IPersistentArray;
class IPersistentObject;
class IPersistentStorage;
class IProgressIndicator;

// What a kind of connection can do beyond the common operations.
VELORA_ENUM(TDBCapability, "dbc", (dbcLoginCredentials, dbcPlaylistCaching, dbcStorageRedirection),
            ())
using TDBCapabilities = TSet<TDBCapability>;

// The change details of the connection's settings.
inline constexpr uint32_t cdDBOptions = 0x40000;
inline constexpr uint32_t cdDBCredentials = 0x10004;

class EFileExists : public EMessage {
 public:
  using EMessage::EMessage;
  QString ClassName() const override { return QStringLiteral("EFileExists"); }
};

// The music database connection's own operations beyond those the playlist model knows.
class IMusicDBConnection : public virtual IDBConnection {
 public:
  static constexpr const char* IID = "{8D3F6A21-4C7B-4E95-A0D2-5B1C9E7F3A48}";
  virtual TDBCapabilities GetDBCapabilities() = 0;
  virtual QString GetDatabaseID() = 0;
  virtual QString GetStation() = 0;
  virtual Ref<IDBPermissions> GetPermissions() = 0;
  virtual Ref<IStrings> GetStations() = 0;
  virtual QString AdjustSingleFilenameForward(const QString& iName) = 0;
  virtual QString AdjustSingleFilenameBackward(const QString& iName) = 0;
  virtual Ref<IPlaylist> GetPlaylistEx(TDateTime iSlot, const QString& iStation, int iSubPlaylist,
                                       Ref<IPlaylistVersionInfo>& ioVersionInfo) = 0;
  virtual void SavePlaylistEx(TDateTime iSlot, int iSubPlaylist, const Ref<IPlaylist>& iPlaylist,
                              Ref<IPlaylistVersionInfo> ioVersionInfo, bool iForce) = 0;
  // Copies a file into a storage (iFilename inside it, "/"-separated) and stores its item, a new
  // one in iFolderID or, by iPolicy or iReplaceID, an existing one; returns the stored item.
  virtual Ref<IFilePlaylistItem> UploadFile(const QString& iLocalFile,
                                            const Ref<IFilePlaylistItem>& iItem,
                                            const QString& iStorageID, const QString& iFilename,
                                            const QString& iFolderID, const QString& iReplaceID,
                                            TDBOverwritePolicy iPolicy,
                                            const Ref<IProgressIndicator>& iProgress) = 0;
  // The same from a stream: iLength bytes of it, all of it when 0.
  virtual Ref<IFilePlaylistItem> UploadFileFromStream(
      QIODevice& iStream, int64_t iLength, const Ref<IFilePlaylistItem>& iItem,
      const QString& iStorageID, const QString& iFilename, const QString& iFolderID,
      const QString& iReplaceID, TDBOverwritePolicy iPolicy,
      const Ref<IProgressIndicator>& iProgress) = 0;
  virtual void DeleteFile(const QString& iFilename) = 0;
};

class TBaseDBConnection : public TBaseDatabase, public virtual IMusicDBConnection {
 public:
  explicit TBaseDBConnection(Ref<IInstanceData> instance);
  ~TBaseDBConnection() override;

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  void AfterConstruction() override;

  // IDatabase
  QString GetUniqueID() override;
  TDatabaseCapabilities GetCapabilities() override;
  Ref<IPlaylistItem> CreatePlaylistItem(const QString& iID) override;
  void SavePlaylistItem(const Ref<IPlaylistItem>& iItem) override;
  Ref<IPlaylist> GetPlaylist(TDateTime iSlot, int iSubPlaylist) override;
  Ref<IPlaylistItem> ReverseLookup(const QString& iFilename) override;
  Ref<IStrings> GetSubPlaylists() override;
  // One level of the browser's tree: categories, folders, artists, types, attribute values and
  // the items under them.
  void FillDatabaseTree(const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                        const TDatabaseNodeData& iData) override;
  // Whether the instance had the advertising module when the connection was made (the tree then
  // shows its category).
  bool AdvertisingModuleAvailable();
  Ref<IDatabaseSearchHandler> SearchItems(const QString& iText, TDatabaseSearchFields iFields,
                                          const Ref<IPlaylist>& iResult) override;

  // IDBConnection
  void SavePlaylist(TDateTime iSlot, int iSubPlaylist, const Ref<IPlaylist>& iPlaylist) override;
  Ref<IPlaylistItem> CreatePlaylistItemEx(const QString& iID, bool iExternal) override;
  Ref<IPlaylistItem> SavePlaylistItemEx(const Ref<IPlaylistItem>& iItem, TDBSaveOptions iOptions,
                                        const QString& iDefaultFolder) override;
  TDBOptions GetOptions() override;
  void SetOptions(TDBOptions iValue) override;
  QString GetConfigValue(const QString& iName, const QString& iDefault) override;

  // IMusicDBConnection
  QString GetDatabaseID() override;
  void SetDatabaseID(const QString& iValue);
  QString GetStation() override;
  void SetStation(const QString& iValue);
  QString GetUser();
  void SetUser(const QString& iValue);
  QString GetPassword();
  void SetPassword(const QString& iValue);
  int GetPlaylistCacheHours();
  void SetPlaylistCacheHours(int iValue);
  int GetPlaylistCacheInterval();
  void SetPlaylistCacheInterval(int iValue);
  TDBUserLevel GetLimitUserLevel();
  void SetLimitUserLevel(TDBUserLevel iValue);
  // Replaced only by kinds with dbcStorageRedirection; lines "ID=folder".
  void SetOverrideLocations(const QStringList& iLines);
  void SetBackupLocations(const QStringList& iLines);
  void SetCacheLocations(const QStringList& iLines);
  // Copies of the configured lists, lines "ID=folder".
  Ref<IStrings> GetOverrideLocations();
  Ref<IStrings> GetBackupLocations();
  Ref<IStrings> GetCacheLocations();
  // The attributes hour playlists offer, as the database's settings define them (loaded on
  // connect); the list itself.
  Ref<IStandardAttributeList> GetPlaylistStandardAttributes();
  // Opens the file and uploads all of it (UploadFileFromStream).
  Ref<IFilePlaylistItem> UploadFile(const QString& iLocalFile, const Ref<IFilePlaylistItem>& iItem,
                                    const QString& iStorageID, const QString& iFilename,
                                    const QString& iFolderID, const QString& iReplaceID,
                                    TDBOverwritePolicy iPolicy,
                                    const Ref<IProgressIndicator>& iProgress) override;
  // The network client resolves storages without an override to "dbserver:" locators.
  void SetUseDBUrls(bool iValue);

  // A backend of its own on a new session (the database server serves each request on one).
  virtual Ref<IDBBackend> CreateBackend(const QString& iUser, const QString& iPassword) = 0;

  Ref<IDBPermissions> GetPermissions() override;
  Ref<IStrings> GetStations() override;
  Ref<IStrings> GetStorages() override;
  QString GetStorageLocation(const QString& iStorageID) override;
  QString AdjustSingleFilenameForward(const QString& iName) override;
  QString AdjustSingleFilenameBackward(const QString& iName) override;
  // Connects with these credentials instead of the stored ones (which stay as they are).
  void ConnectWithLogin(const QString& iUser, const QString& iPassword);

  Ref<IPersistentStorage> ProcessRequestForStation(const QString& iStation, const QString& iMethod,
                                                   const QString& iPath,
                                                   const QStringList& iParameters,
                                                   const Ref<IPersistentStorage>& iDocument,
                                                   const Ref<IProgressIndicator>& iProgress);
  Ref<IPersistentStorage> ProcessRequest(const QString& iMethod, const QString& iPath,
                                         const QStringList& iParameters,
                                         const Ref<IPersistentStorage>& iDocument,
                                         const Ref<IProgressIndicator>& iProgress) override;

  Ref<IPlaylistItem> DeserializePlaylistItem(const Ref<IPersistentObject>& iObject) override;
  // The answer objects of those IDs in the order given; unknown IDs are left out.
  Ref<IPersistentArray> GetPlaylistItemDataMulti(const QStringList& iIDs, bool iWithIcons,
                                                 const Ref<IProgressIndicator>& iProgress) override;
  Ref<IPersistentArray> GetPlaylistItemDataAll(bool iWithIcons,
                                               const Ref<IProgressIndicator>& iProgress) override;
  Ref<IPlaylist> CreatePlaylistItemMulti(const QStringList& iIDs, bool iWithIcons,
                                         const Ref<IProgressIndicator>& iProgress);
  Ref<IPlaylist> CreatePlaylistItemAll(bool iWithIcons, const Ref<IProgressIndicator>& iProgress);
  void DeleteItem(const Ref<IPlaylistItem>& iItem);
  // The local path of the deleted item's file (the file stays).
  QString DeleteItemByID(const QString& iID);
  void SetConfigValue(const QString& iName, const QString& iValue);
  Ref<IPersistentArray> GetFolders(const QString& iParentID);
  // The backend while connected (none otherwise).
  Ref<IDBBackend> GetBackend() { return GetLocked(fBackend); }
  // The items of a folder ("unsorted" for those in none), with icons.
  Ref<IPlaylist> GetFolderContent(const QString& iFolderID);
  // The new folder's ID.
  QString CreateFolder(const QString& iName, const QString& iParentID);
  void AddItemToFolder(const QString& iItemID, const QString& iFolderID);
  // Writes back every item of the playlist (all must be items of this database).
  void UpdatePlaylistItems(const Ref<IPlaylist>& iPlaylist);
  QString GetStationConfigValue(const QString& iName, const QString& iDefault);
  void SetStationConfigValue(const QString& iName, const QString& iValue);
  Ref<IDBTemplate> LoadTemplate(const QString& iID);
  Ref<IDBMusicTemplate> LoadMusicTemplate(const QString& iID);
  // One playlist generated for the current hour from these templates; warnings are dropped.
  Ref<IPlaylist> GeneratePlaylist(const QString& iTemplateID, const QString& iMusicTemplateID,
                                  int iTargetDuration);
  // The attributes of an hour (always those of its master playlist), as name=value lines.
  Ref<IStrings> GetPlaylistAttributes(TDateTime iSlot);
  void SavePlaylistAttributes(TDateTime iSlot, const Ref<IStrings>& iAttributes);

  Ref<IPlaylist> GetPlaylistEx(TDateTime iSlot, const QString& iStation, int iSubPlaylist,
                               Ref<IPlaylistVersionInfo>& ioVersionInfo) override;
  void SavePlaylistEx(TDateTime iSlot, int iSubPlaylist, const Ref<IPlaylist>& iPlaylist,
                      Ref<IPlaylistVersionInfo> ioVersionInfo, bool iForce) override;
  Ref<IPlaylistVersionInfo> GetPlaylistVersionInfo(TDateTime iSlot, int iSubPlaylist);
  // The cache file of an hour: <root>/PlaylistCache/<database ID>/<station>/yyyy-mm-dd-hh.vrp.
  QString PlaylistCacheFilename(TDateTime iSlot);
  // One pass of the playlist cache as of the local hour iNow: writes the next
  // PlaylistCacheHours hours' master playlists and deletes older files of the folder.
  void CachePlaylists(TDateTime iNow);
  // Whether the cache thread runs a pass at iNow: in a playout instance, connected, with hours to
  // cache, and PlaylistCacheInterval minutes after the last pass.
  bool PlaylistCacheDue(TDateTime iNow);

 protected:
  void StopWorkerThreads() override;
  virtual void VerifyConnection();
  virtual Ref<IDBPermissions> GetConnectionPermissions() = 0;

  QString GetDefaultCaption() override;
  bool IsConnectionAlive() override;
  void DoConnect() override;
  void DoDisconnect() override;
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  // Play-log messages are handled on the shared dispatch thread.
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override;
  // Play logging: "ITEM_START" and "ITEM_STOP" of the instance's logger.
  void HandleMessage(const Ref<IBaseMessage>& message) override;

  // The items of a playlist and of its containers, depth first.
  static std::vector<Ref<IPlaylistItem>> ItemTree(const Ref<IPlaylist>& iPlaylist);
  void AdjustItemForward(const Ref<IPlaylistItem>& iItem);
  // The tree's nodes of the items "GET /items" answers with these parameters.
  void AddItemNodes(const Ref<IDatabaseTree>& iTree, uint32_t iParent,
                    const QStringList& iParameters, bool iWithArtists);
  void AdjustItemBackward(const Ref<IPlaylistItem>& iItem);
  // Opens the backend with these credentials and verifies it (update lock held).
  void ConnectWith(const QString& iUser, const QString& iPassword);
  // The storage whose location iName starts with (case-sensitive), or none.
  bool FindStorageOf(const QString& iName, QString& oID, QString& oRest);
  // Loads an attribute list from the XML text of a database setting; an unreadable text is
  // logged and leaves the list as it was.
  void LoadAttributeList(const Ref<IStandardAttributeList>& iList, const QString& iKey,
                         const QString& iXML);

  QString fUser, fPassword, fDatabaseID;
  TDBOptions fOptions = kDefaultDBOptions;
  int fPlaylistCacheHours = 24, fPlaylistCacheInterval = 5;
  Ref<IDBBackend> fBackend;
  QString fStation = QStringLiteral("1");
  // Lines "ID=Name" and "ID=location", in the database's order.
  std::vector<std::pair<QString, QString>> fStations, fStorages, fStorageLocations;
  std::map<QString, QString> fOverrideLocations, fBackupLocations, fCacheLocations;
  bool fUseDBUrls = false;
  bool fAdvertisingModuleAvailable = false;
  Ref<IStandardAttributeList> fPlaylistStandardAttributes;
  TDBUserLevel fLimitUserLevel = TDBUserLevel::ulAdmin;
  Ref<IDBPermissions> fCachedPermissions;
  TDateTime fLastCachePass = 0;
  // The queue the logger's item messages come to; 0 without a logger.
  TMessageHandle fLoggerObserved = 0;

 private:
  std::unique_ptr<TSimpleThread> fPlaylistCacheThread;
  // One cache pass at a time: passes share the temporary file names.
  std::mutex fCachePassMutex;
};

}  // namespace velora
