// The database server's service for one local music database: requests of the database protocol
// over HTTP(S) under "/api/v1", answered from backends of the served connection (a pool of idle
// ones is kept), the audio files of the database's storages, and a log with one access line per
// request.
#pragma once

#include <QMutex>
#include <QWaitCondition>
#include <QString>
#include <QStringList>
#include <deque>
#include <map>
#include <memory>

#include "application/config_object.h"
#include "dbserver/rest_server.h"
#include "musicdb/db_local_connection.h"

namespace velora {

class IDBServerSlot : public virtual IConfigObject {
public:
  static constexpr const char* IID = "{4B7D2E19-8C3A-4F6B-9D15-2A7E6C0B8F31}";
  virtual Ref<ILocalDBConnection> GetDatabase() = 0;
  // A copy of the log (at most 1000 lines).
  virtual Ref<IStrings> GetLog() = 0;
};

// Idle backends kept for reuse.
inline constexpr int kMaxIdleBackends = 5;
// Lines the slot's log keeps.
inline constexpr int kMaxSlotLogLines = 1000;

class TDBServerSlot : public TConfigObject, public virtual IDBServerSlot {
public:
  TDBServerSlot(Ref<IInstanceData> instance, Ref<ILocalDBConnection> iDatabase);
  ~TDBServerSlot() override;

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // A configuration without the enabled flag leaves the slot disabled (a new one serves only once
  // the user enables it).
  void SetConfig(const Ref<IConfigValues>& iConfig) override;
  Ref<ILocalDBConnection> GetDatabase() override { return fDatabase; }
  Ref<IStrings> GetLog() override;
  // Appends a line (dropping the oldest beyond 1000) and tells the observers with the message
  // "DBSERVERSLOT_LOG" (the line its one value).
  void Log(const QString& iLine);

  // "DBServer_" and the served database's unique identifier.
  static QString ScopeOf(const Ref<ILocalDBConnection>& iDatabase);
  QString GetScope() const { return fScope; }

  TRESTServerMode GetServerMode() { return GetLocked(fServerMode); }
  void SetServerMode(TRESTServerMode iValue) { SetLocked(fServerMode, iValue, kRestart); }
  int GetPort() { return GetLocked(fPort); }
  void SetPort(int iValue) { SetLocked(fPort, iValue, kRestart); }
  int GetSSLPort() { return GetLocked(fSSLPort); }
  void SetSSLPort(int iValue) { SetLocked(fSSLPort, iValue, kRestart); }
  QString GetSSLCertificateFile() { return GetLocked(fSSLCertificateFile); }
  void SetSSLCertificateFile(const QString& iValue) { SetLocked(fSSLCertificateFile, iValue, kRestart); }
  QString GetSSLKeyFile() { return GetLocked(fSSLKeyFile); }
  void SetSSLKeyFile(const QString& iValue) { SetLocked(fSSLKeyFile, iValue, kRestart); }
  QString GetSSLRootCertificateFile() { return GetLocked(fSSLRootCertificateFile); }
  void SetSSLRootCertificateFile(const QString& iValue) { SetLocked(fSSLRootCertificateFile, iValue, kRestart); }
  QString GetBindAddress() { return GetLocked(fBindAddress); }
  void SetBindAddress(const QString& iValue) { SetLocked(fBindAddress, iValue, kRestart); }

  // Whether the listeners run (false while disabled, inactive, or after a failed start).
  bool IsServing();
  // The reason of the last failed start; empty when it started or was not started.
  QString GetStartError();
  // The ports the listeners run on (a port 0 in the settings becomes a free one).
  int ServingPort();
  int ServingSSLPort();
  // The SHA-256 fingerprint (hex) of the certificate the HTTPS listener shows, for the operator to
  // compare with the one a client is shown before it trusts this server; empty without HTTPS.
  QString ServingCertificateFingerprint();
  // The idle backends in the pool, and the database sessions opened for requests since the last
  // start (the start's own included).
  int IdleBackendCount();
  int BackendsOpened();

  // The local offset from UTC (minutes, east positive) the access log writes; by default the
  // system's at the time of each request.
  void SetAccessLogOffset(std::optional<int> iMinutes) { fAccessLogOffset = iMinutes; }

protected:
  void DoActivate() override;
  void DoDeactivate() override;
  QString GetDescription() override;

private:
  static constexpr uint32_t kRestart = cdCOGeneral | cdCORestartCritical;
  void HandleRequest(TRESTCall& iCall, TAuthInfo& ioAuthInfo);
  // The user's permission set; EDBBackendException 403 (and a log line) when the text is empty or
  // no permission set.
  Ref<IDBPermissions> PermissionsOf(const TAuthInfo& iAuthInfo);
  // An idle backend, or a new one while fewer than the pool's size are open; else waits for one
  // that another request returns.
  Ref<IDBBackend> TakeBackend();
  void ReturnBackend(const Ref<IDBBackend>& iBackend);
  // A taken backend that is not returned (its session may be broken).
  void DropBackend();
  Ref<IDBBackend> NewBackend();
  // The local file of a storage path; EDBBackendException 400 when the storage is unknown or
  // remote, or the path leaves it.
  QString ResolveStorageFile(const QString& iStorageID, const QString& iPath, const QByteArray& iRawTarget);
  void SendFile(TRESTCall& iCall, const QString& iFile, bool iDateOnly);
  void DeleteStorageFile(TRESTCall& iCall, const QString& iFile);
  void Upload(TRESTCall& iCall, const QString& iStorageID);

  Ref<ILocalDBConnection> fDatabase;
  QString fScope;
  std::unique_ptr<TBaseRESTServer> fServer;

  TRESTServerMode fServerMode = smHTTPS;
  int fPort = 8840;
  int fSSLPort = 9840;
  QString fSSLCertificateFile, fSSLKeyFile, fSSLRootCertificateFile, fBindAddress;
  int fMaxUploadSizeMB = 2048;
  int fTokenIdleDays = 30;

  QMutex fLogLock;
  QStringList fLog;
  QString fStartError;
  std::optional<int> fAccessLogOffset;

  // Filled on activation, read while serving.
  std::map<QString, QString> fStorages, fStorageLocations;

  QMutex fPoolLock;
  QWaitCondition fBackendReturned;
  std::deque<Ref<IDBBackend>> fBackendPool;
  // Idle and taken backends together.
  int fOpenBackends = 0;
  int fBackendsOpened = 0;
};

}  // namespace velora
