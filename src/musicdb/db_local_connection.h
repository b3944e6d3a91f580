// The connections whose backend runs inside the program on an SQL connection of their own: the
// single-file database and the three server kinds. They differ in the connection text they build,
// their settings and what they can do; the file operations only a process with direct access to
// the storage folders can do live here too.
#pragma once

#include <QString>

#include "application/module.h"
#include "framework/sql_statement_text.h"
#include "musicdb/db_connection.h"

namespace velora {

class ISQLConnection;

class ILocalDBConnection : public virtual IMusicDBConnection {
 public:
  static constexpr const char* IID = "{EE6BB5E8-9A81-4F7E-8453-4A4F6F9B52D3}";
  // The stored file names of a storage's items, relative to its folder, and the items' IDs,
  // in file-name order (the storage synchronisation compares them with the folder).
  virtual void GetFilenamesForStorage(const QString& iStorageID, Ref<IStrings>& oFilenames,
                                      Ref<IStrings>& oIDs) = 0;
};

// The connection texts of the server kinds ("host:port" or a bare host for PostgreSQL and MySQL;
// an empty user logs in to SQL Server as the operating system's user).
QString PGConnectionText(const QString& iHost, const QString& iDatabase, const QString& iUser,
                         const QString& iPassword);
QString MySQLConnectionText(const QString& iHost, const QString& iDatabase, const QString& iUser,
                            const QString& iPassword);
QString MSSQLConnectionText(const QString& iHost, const QString& iDatabase, const QString& iUser,
                            const QString& iPassword);
// Opens the connection; a failure's message reaches the caller with the password and any other
// secret masked, since a driver may quote the connection text back.
Ref<ISQLConnection> OpenSQLConnectionMasked(const QString& iText, const QString& iPassword);

// The path with "." and ".." resolved and the symbolic links of its deepest existing folder
// followed.
QString ResolvedPath(const QString& iPath);
// Whether the path lies inside the folder once both are resolved, compared as the file system
// compares names (case-sensitive, the folder's name plus a separator): a link out of the folder,
// or a sibling folder whose name only starts like it, is outside; a NUL character never matches.
bool IsInsideFolder(const QString& iPath, const QString& iFolder);

class TBaseLocalDBConnection : public TBaseDBConnection, public virtual ILocalDBConnection {
 public:
  using TBaseDBConnection::TBaseDBConnection;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetExtraConnectionOptions() { return GetLocked(fExtraConnectionOptions); }
  void SetExtraConnectionOptions(const QString& iValue) {
    SetLocked(fExtraConnectionOptions, iValue, cdDBCredentials);
  }
  void GetFilenamesForStorage(const QString& iStorageID, Ref<IStrings>& oFilenames,
                              Ref<IStrings>& oIDs) override;
  // Deletes a storage file (the database item stays).
  void DeleteFile(const QString& iFilename) override;
  // Writes the file into the storage folder beside its final name and puts it in place only once
  // its item is stored, so a refused or failed save leaves the storage as it was.
  Ref<IFilePlaylistItem> UploadFileFromStream(QIODevice& iStream, int64_t iLength,
                                              const Ref<IFilePlaylistItem>& iItem,
                                              const QString& iStorageID, const QString& iFilename,
                                              const QString& iFolderID, const QString& iReplaceID,
                                              TDBOverwritePolicy iPolicy,
                                              const Ref<IProgressIndicator>& iProgress) override;

 protected:
  Ref<IDBPermissions> GetConnectionPermissions() override;
  // The kind's connection text, without the extra options.
  virtual QString ConnectionText(const QString& iUser, const QString& iPassword) = 0;
  // The dialect's backend on that connection.
  virtual Ref<IDBBackend> NewBackend(const Ref<ISQLConnection>& iConnection) = 0;
  Ref<IDBBackend> CreateBackend(const QString& iUser, const QString& iPassword) override;

  QString fExtraConnectionOptions;
};

class TDBConnectionLite final : public TBaseLocalDBConnection {
 public:
  using TBaseLocalDBConnection::TBaseLocalDBConnection;
  ~TDBConnectionLite() override { ShutDownDatabase(); }
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  TDBCapabilities GetDBCapabilities() override { return {TDBCapability::dbcStorageRedirection}; }
  QString GetFilename() { return GetLocked(fFilename); }
  void SetFilename(const QString& iValue) { SetLocked(fFilename, iValue, cdDBCredentials); }
  // "OFF", "NORMAL", "FULL", or empty for the driver's default.
  QString GetSynchronousMode() { return GetLocked(fSynchronousMode); }
  void SetSynchronousMode(const QString& iValue) {
    SetLocked(fSynchronousMode, iValue, cdDBCredentials);
  }

 protected:
  QString ConnectionText(const QString& iUser, const QString& iPassword) override;
  Ref<IDBBackend> NewBackend(const Ref<ISQLConnection>& iConnection) override;
  Ref<IDBBackend> CreateBackend(const QString& iUser, const QString& iPassword) override;
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;

 private:
  QString fFilename, fSynchronousMode;
};

// The server kinds: host, database, user and password.
class TDBConnectionPro : public TBaseLocalDBConnection {
 public:
  using TBaseLocalDBConnection::TBaseLocalDBConnection;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  TDBCapabilities GetDBCapabilities() override {
    return {TDBCapability::dbcLoginCredentials, TDBCapability::dbcPlaylistCaching,
            TDBCapability::dbcStorageRedirection};
  }
  QString GetHost() { return GetLocked(fHost); }
  void SetHost(const QString& iValue) { SetLocked(fHost, iValue, cdDBCredentials); }
  QString GetDatabase() { return GetLocked(fDatabase); }
  void SetDatabase(const QString& iValue) { SetLocked(fDatabase, iValue, cdDBCredentials); }

 protected:
  // Log requests to a server wait behind nothing else: a thread of their own.
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override {
    if (!GetMessageDispatcher()) return nullptr;
    return NewThreadQueue(tpLower);
  }
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  QString fHost, fDatabase;
};

class TDBConnectionProPG final : public TDBConnectionPro {
 public:
  using TDBConnectionPro::TDBConnectionPro;
  ~TDBConnectionProPG() override { ShutDownDatabase(); }
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  // The server and port of a host setting: "name:port", else port 5432.
  static void SplitHost(const QString& iHost, QString& oServer, int& oPort);

 protected:
  QString ConnectionText(const QString& iUser, const QString& iPassword) override;
  Ref<IDBBackend> NewBackend(const Ref<ISQLConnection>& iConnection) override;
};

class TDBConnectionProMySQL final : public TDBConnectionPro {
 public:
  using TDBConnectionPro::TDBConnectionPro;
  ~TDBConnectionProMySQL() override { ShutDownDatabase(); }
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  QString ConnectionText(const QString& iUser, const QString& iPassword) override;
  Ref<IDBBackend> NewBackend(const Ref<ISQLConnection>& iConnection) override;
};

class TDBConnectionProMSSQL final : public TDBConnectionPro {
 public:
  using TDBConnectionPro::TDBConnectionPro;
  ~TDBConnectionProMSSQL() override { ShutDownDatabase(); }
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  QString ConnectionText(const QString& iUser, const QString& iPassword) override;
  Ref<IDBBackend> NewBackend(const Ref<ISQLConnection>& iConnection) override;
};

// "DBPro": the hidden module that gives the factory the three server kinds as databases, ahead of
// the single file (which the music database's own module brings).
class TDBProModule : public TModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

}  // namespace velora
