// The music database of a database server, reached over HTTP(S): a database connection whose
// backend sends every request to the server ("/api/v1" below the configured address) with the
// access token as a bearer token, and turns the JSON answers back into value trees. The audio
// files of its storages stay on the server; they are named by "dbserver:" locators.
#pragma once

#include <QString>

#include "application/database_location.h"
#include "application/module.h"
#include "application/net_clients.h"
#include "musicdb/db_backend.h"
#include "musicdb/db_connection.h"

namespace velora {

// The protocol version the client speaks.
inline constexpr int kDBClientAPIVersion = 1;
// A new server's HTTPS port (it serves HTTPS only until told otherwise).
inline constexpr int kDBClientDefaultPort = 9840;

class TDBClientBackend : public TBaseDBBackend {
public:
  // iURL: the server's API address ("https://host:9840/api/v1"); iToken: the access token.
  // Asks the server for the user's permissions and the capabilities; fails when either fails.
  // iPinnedCertificate: the SHA-256 fingerprint of the only server certificate accepted (empty:
  // the system's certificate store decides).
  TDBClientBackend(Ref<IInstanceData> instance, QString iURL, QString iToken, TDBBackendOptions options,
                   QString iPinnedCertificate = {});
  TDBBackendCapabilities GetCapabilities() override { return GetLocked(fCapabilities); }

protected:
  void DeterminePermissions() override;
  Ref<IPersistentStorage> DoProcessRequest(const TDBRequest& iRequest, const Ref<IProgressIndicator>& iProgress) override;

private:
  QString fURL;
  QString fToken;
  QString fPinnedCertificate;
  TDBBackendCapabilities fCapabilities;
  // One kept-alive connection (and TLS session) for the backend's requests.
  std::shared_ptr<TIdHTTPConnectionCache> fConnections;
};

// "DBClient": host, port, path below which the server's API lies, HTTPS or not, and the token.
class TDBClientDatabase : public TBaseDBConnection, public virtual IDBClientDatabase {
public:
  explicit TDBClientDatabase(Ref<IInstanceData> instance);
  ~TDBClientDatabase() override;

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // No login of its own (the token stands for it), no playlist cache; storage overrides written.
  TDBCapabilities GetDBCapabilities() override { return {TDBCapability::dbcStorageRedirection}; }

  QString GetHost() { return GetLocked(fHost); }
  void SetHost(const QString& iValue) { SetLocked(fHost, iValue); }
  int GetPort() { return GetLocked(fPort); }
  void SetPort(int iValue) { SetLocked(fPort, iValue); }
  QString GetPath() { return GetLocked(fPath); }
  void SetPath(const QString& iValue) { SetLocked(fPath, iValue); }
  bool GetUseSSL() { return GetLocked(fUseSSL); }
  void SetUseSSL(bool iValue) { SetLocked(fUseSSL, iValue); }
  QString GetToken() { return GetLocked(fToken); }
  void SetToken(const QString& iValue) { SetLocked(fToken, iValue); }
  // The SHA-256 fingerprint (hex) of the server certificate the operator trusted for this
  // connection; empty: the system's certificate store decides.
  QString GetCertificateFingerprint() { return GetLocked(fCertificateFingerprint); }
  void SetCertificateFingerprint(const QString& iValue) { SetLocked(fCertificateFingerprint, iValue); }
  // "http(s)://host:port<path>/api/v1".
  QString BaseURL();

  // "dbserver:<this database's ID>:<storage>:<path>" as the file's address on the server.
  bool ResolveDBUrl(const QString& iURL, QString& oURL) override;
  bool GetFileDate(const QString& iURL, TDateTime& oDate) override;
  bool ResolveDBFileAccess(const QString& iURL, TDBFileAccess& oAccess) override;
  // Raises "Invalid file URL." for a locator of another database.
  void DeleteFile(const QString& iFilename) override;
  Ref<IFilePlaylistItem> UploadFileFromStream(QIODevice& iStream, int64_t iLength, const Ref<IFilePlaylistItem>& iItem,
                                              const QString& iStorageID, const QString& iFilename,
                                              const QString& iFolderID, const QString& iReplaceID,
                                              TDBOverwritePolicy iPolicy,
                                              const Ref<IProgressIndicator>& iProgress) override;

protected:
  Ref<IDBPermissions> GetConnectionPermissions() override;
  Ref<IDBBackend> CreateBackend(const QString& iUser, const QString& iPassword) override;

private:
  // The path of a resolved address below the API address ("/storages/1/files/a%20b.mp3").
  bool ResolveDBPath(const QString& iURL, QString& oPath);

  QString fHost;
  // A new connection reaches a new server as it comes.
  int fPort = kDBClientDefaultPort;
  QString fPath;
  bool fUseSSL = true;
  QString fToken;
  QString fCertificateFingerprint;
};

// "DBClient": the database server's client connection kind.
class TDBClientModule : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
};

}  // namespace velora
