/*
 * Turns a location into a URL, file access details or a file date by asking the database-server
 * clients of a list in turn; the first one that answers ends the search. The forms that take an
 * instance get the list from its services first and return false when there is none.
 */
#include "application/database_location.h"

#include "application/database_list.h"
#include "application/instance_services.h"

namespace velora {

namespace {

// Each database-server client of the list in list order, under the list's read lock, until one
// answers.
template <class Ask>
bool AskClients(IDatabaseList& databases, const Ask& ask) {
  TReadScope read(databases);
  const int count = databases.GetCount();
  for (int i = 0; i < count; ++i) {
    auto client = std::dynamic_pointer_cast<IDBClientDatabase>(databases.GetItem(i));
    if (client && ask(*client)) return true;
  }
  return false;
}

Ref<IDatabaseList> DatabasesOf(const Ref<IInstanceData>& instance) {
  // A null instance, or one without these services, gives a null list here, which the callers
  // treat as not found.
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  return services ? services->GetDatabases() : nullptr;
}

}  // namespace

bool ResolveDatabaseLocation(IDatabaseList& iDatabases, const QString& iLocation, QString& oURL) {
  oURL.clear();
  if (AskClients(iDatabases, [&](IDBClientDatabase& client) { return client.ResolveDBUrl(iLocation, oURL); }))
    return true;
  // A client may have written to the output before it returned false, so it is cleared again and a
  // failure leaves it empty.
  oURL.clear();
  return false;
}

bool ResolveDatabaseFile(IDatabaseList& iDatabases, const QString& iLocation, TDBFileAccess& oAccess) {
  oAccess = {};
  if (AskClients(iDatabases, [&](IDBClientDatabase& client) { return client.ResolveDBFileAccess(iLocation, oAccess); }))
    return true;
  oAccess = {};
  return false;
}

bool ResolveDatabaseLocation(const Ref<IInstanceData>& iInstance, const QString& iLocation, QString& oURL) {
  oURL.clear();
  Ref<IDatabaseList> databases = DatabasesOf(iInstance);
  return databases && ResolveDatabaseLocation(*databases, iLocation, oURL);
}

bool DatabaseFileDate(const Ref<IInstanceData>& iInstance, const QString& iLocation, TDateTime& oDate) {
  Ref<IDatabaseList> databases = DatabasesOf(iInstance);
  // The clients write to this local, so oDate keeps the caller's value unless one of them
  // succeeds.
  TDateTime date = 0;
  if (!databases ||
      !AskClients(*databases, [&](IDBClientDatabase& client) { return client.GetFileDate(iLocation, date); }))
    return false;
  oDate = date;
  return true;
}

}  // namespace velora
