#include "application/database_location.h"

#include "application/database_list.h"
#include "application/instance_services.h"

namespace velora {

bool ResolveDatabaseLocation(IDatabaseList& iDatabases, const QString& iLocation, QString& oURL) {
  oURL.clear();
  TReadScope read(iDatabases);
  const int count = iDatabases.GetCount();
  for (int i = 0; i < count; ++i) {
    auto client = std::dynamic_pointer_cast<IDBClientDatabase>(iDatabases.GetItem(i));
    if (client && client->ResolveDBUrl(iLocation, oURL)) return true;
  }
  oURL.clear();
  return false;
}

bool ResolveDatabaseLocation(const Ref<IInstanceData>& iInstance, const QString& iLocation, QString& oURL) {
  oURL.clear();
  auto services = std::dynamic_pointer_cast<IInstanceServices>(iInstance);
  Ref<IDatabaseList> databases = services ? services->GetDatabases() : nullptr;
  return databases && ResolveDatabaseLocation(*databases, iLocation, oURL);
}

}  // namespace velora
