// The request protocol of the music database: every operation is one request (method, path,
// station, permissions, parameters, optional upload document) that a backend answers with a
// value tree or refuses with an HTTP-like status. The same requests travel in process (local
// connections) and over HTTP (the database server), so the status codes are part of the protocol.
#pragma once

#include <QString>

#include "framework/enum_helpers.h"
#include "application/db_errors.h"
#include "framework/exception.h"
#include "framework/update_object.h"
#include "musicdb/db_permissions.h"

namespace velora {

class IPersistentStorage;
class IProgressIndicator;
class IStrings;

// The protocol versions a backend of this program accepts.
inline constexpr int MinDBAPIVersion = 1;
inline constexpr int DBAPIVersion = 1;

VELORA_ENUM(TDBBackendCapability, "dbbc",
            (dbbcEditStations, dbbcEditStorages, dbbcEditSubplaylists, dbbcEditFolders, dbbcFolderConfig,
             dbbcAssignFolders, dbbcMiniScheduler, dbbcEditItems, dbbcCreateItems, dbbcEditPlaylist,
             dbbcPlaylistAttributes),
            ())
using TDBBackendCapabilities = TSet<TDBBackendCapability>;

VELORA_ENUM(TDBBackendOption, "dbbo", (dbboDummy), ())
using TDBBackendOptions = TSet<TDBBackendOption>;

// One request. Parameters are lines "name=value" or bare flag words.
struct TDBRequest {
  int APIVersion = DBAPIVersion;
  QString Method;    // "GET", "POST", "PUT" or "DELETE", compared case-sensitively
  QString Document;  // the path, without a query part
  QString Station;   // the station's ID as decimal text; may be empty
  Ref<IDBPermissions> Permissions;
  Ref<IStrings> Parameters;
  Ref<IPersistentStorage> UploadDocument;
};

// A refused request: Code is the HTTP status, the message its reason text, Content the body
// (the message when none is given).
// The content of a 404 for a path no route knows, or a row that is not there.
QString DBResourceNotFoundText();

class IDBBackend : public virtual IInterface {
public:
  static constexpr const char* IID = "{5A0E3C87-3E5B-4C43-9F1B-51C8C2F0D6A4}";
  // The answer tree, owned by the caller; iProgress may be null.
  virtual Ref<IPersistentStorage> ProcessRequest(const TDBRequest& iRequest,
                                                 const Ref<IProgressIndicator>& iProgress) = 0;
  // A request of API version 1 with the URL as path, no permissions, parameters or upload.
  virtual Ref<IPersistentStorage> ProcessRequest2(const QString& iMethod, const QString& iURL,
                                                  const QString& iStation) = 0;
  virtual bool IsConnectionAlive() = 0;
  // A copy of the permissions this backend grants.
  virtual Ref<IDBPermissions> GetPermissions() = 0;
  virtual TDBBackendCapabilities GetCapabilities() = 0;
};

// The common part of backends: the options, the permissions the backend itself grants, and one
// request at a time under the object's update lock.
class TBaseDBBackend : public TUpdateObject, public virtual IDBBackend {
public:
  TBaseDBBackend(Ref<IInstanceData> instance, TDBBackendOptions options);

  // Sets the backend up once it is complete (DeterminePermissions); a failure leaves no backend.
  void AfterConstruction() override;

  Ref<IPersistentStorage> ProcessRequest(const TDBRequest& iRequest,
                                         const Ref<IProgressIndicator>& iProgress) override;
  Ref<IPersistentStorage> ProcessRequest2(const QString& iMethod, const QString& iURL,
                                          const QString& iStation) override;
  bool IsConnectionAlive() override { return true; }
  Ref<IDBPermissions> GetPermissions() override;

  TDBBackendOptions GetOptions() const { return Options; }

protected:
  // The set-up after construction; the base determines the permissions.
  virtual void SetUp();
  // Fills Permissions for the current login; nothing in the base.
  virtual void DeterminePermissions() {}
  // Answers one request (ProcessRequest holds the lock around it).
  virtual Ref<IPersistentStorage> DoProcessRequest(const TDBRequest& iRequest,
                                                   const Ref<IProgressIndicator>& iProgress) = 0;

  TDBBackendOptions Options;
  Ref<IDBPermissions> Permissions;
};

// The backend of a connection that is not connected: refuses everything.
class TDisconnectedDBBackend : public TBaseDBBackend {
public:
  using TBaseDBBackend::TBaseDBBackend;
  bool IsConnectionAlive() override { return false; }
  TDBBackendCapabilities GetCapabilities() override { return {}; }

protected:
  void DeterminePermissions() override;
  Ref<IPersistentStorage> DoProcessRequest(const TDBRequest& iRequest,
                                           const Ref<IProgressIndicator>& iProgress) override;
};

}  // namespace velora
