/*
 * Runs requests for the music database under the object's update lock and passes them to
 * DoProcessRequest, so a concrete backend only has to supply the answer. The permissions are
 * determined once the object is complete and are handed out as clones. Where there is no
 * connection, the disconnected backend takes its place: it has the read-only level, no general
 * permissions, and throws on a request.
 */
#include "musicdb/db_backend.h"

#include "framework/persistent_storage.h"
#include "framework/progress_indicator.h"
#include "framework/translate.h"

namespace velora {

QString DBResourceNotFoundText() { return QStringLiteral("The requested resource was not found."); }

TBaseDBBackend::TBaseDBBackend(Ref<IInstanceData> instance, TDBBackendOptions options)
    : TUpdateObject(instance), Options(options), Permissions(CreateObject<TDBPermissions>(instance)) {}

void TBaseDBBackend::AfterConstruction() {
  // The base class finishes first; SetUp is virtual and would not reach a derived class from the
  // constructor.
  TUpdateObject::AfterConstruction();
  SetUp();
}

void TBaseDBBackend::SetUp() { DeterminePermissions(); }

Ref<IPersistentStorage> TBaseDBBackend::ProcessRequest(const TDBRequest& iRequest,
                                                       const Ref<IProgressIndicator>& iProgress) {
  BeginUpdate();
  Ref<IPersistentStorage> answer;
  try {
    answer = DoProcessRequest(iRequest, iProgress);
  } catch (...) {
    // The lock is released on the failing path too, otherwise a refused request would leave the
    // object in update.
    EndUpdate();
    throw;
  }
  EndUpdate();
  return answer;
}

Ref<IPersistentStorage> TBaseDBBackend::ProcessRequest2(const QString& iMethod, const QString& iURL,
                                                        const QString& iStation) {
  TDBRequest request;
  request.APIVersion = DBAPIVersion;
  request.Method = iMethod;
  request.Document = iURL;
  request.Station = iStation;
  return ProcessRequest(request, nullptr);
}

Ref<IDBPermissions> TBaseDBBackend::GetPermissions() {
  return std::dynamic_pointer_cast<IDBPermissions>(Permissions->Clone());
}

void TDisconnectedDBBackend::DeterminePermissions() {
  Permissions->SetUserLevel(ulReadOnly);
  Permissions->SetGeneralPermissions({});
}

Ref<IPersistentStorage> TDisconnectedDBBackend::DoProcessRequest(const TDBRequest&, const Ref<IProgressIndicator>&) {
  throw Exception(Tr("Not connected."));
}

}  // namespace velora
