#include "application/database_location.h"

#include "application/database_list.h"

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

}  // namespace velora
