// Files in the storages of a database server are named "dbserver:<database ID>:<storage>:<path>".
// The database-server client databases of the instance translate such a location into the
// address under which their server serves the file.
#pragma once

#include <QString>

#include "framework/instance_data.h"
#include "framework/interface.h"
#include "framework/time_values.h"

namespace velora {

class IDatabaseList;

// What a download of a database-server file needs: its address, the client's token (sent as a
// bearer header, never in the address) and the server certificate the client pinned (SHA-256
// hex; empty: the system store decides).
struct TDBFileAccess {
  QString URL;
  QString Token;
  QString CertificateFingerprint;
};

// A database that is a client of a database server (implemented by the database server subsystem).
class IDBClientDatabase : public virtual IInterface {
public:
  static constexpr const char* IID = "{8E2F4C61-7A3D-4B90-A1C5-3D6E9F0B2A74}";
  // True when iURL is "dbserver:" + this database's ID + ":" + storage + ":" + path (the ID
  // compared ignoring case); oURL is then the server's address of that file. False for locations
  // of other databases.
  virtual bool ResolveDBUrl(const QString& iURL, QString& oURL) = 0;
  // The file's date as the server reports it; false when the location is not this database's,
  // cannot be resolved or the server gives no date.
  virtual bool GetFileDate(const QString& iURL, TDateTime& oDate) = 0;
  // ResolveDBUrl with what a download needs besides the address; a client that signs in gives
  // its token and pinned certificate too.
  virtual bool ResolveDBFileAccess(const QString& iURL, TDBFileAccess& oAccess) { return ResolveDBUrl(iURL, oAccess.URL); }
};

// Asks every database-server client of the list, in list order and under the list's read lock,
// to resolve iLocation; the first that can gives oURL and true. oURL is emptied first.
bool ResolveDatabaseLocation(IDatabaseList& iDatabases, const QString& iLocation, QString& oURL);
// The same with the token and pinned certificate of the client that resolved it.
bool ResolveDatabaseFile(IDatabaseList& iDatabases, const QString& iLocation, TDBFileAccess& oAccess);
// The same with the instance's database list; false for an instance without one.
bool ResolveDatabaseLocation(const Ref<IInstanceData>& iInstance, const QString& iLocation, QString& oURL);
// The date of a database-server file: the first client database of the instance's list (in list
// order, under the list's read lock) that gives one; false (oDate untouched) when none does.
bool DatabaseFileDate(const Ref<IInstanceData>& iInstance, const QString& iLocation, TDateTime& oDate);

}  // namespace velora
