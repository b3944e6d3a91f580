// Bringing a music database of an older schema version up to DBSchemaVersion, one version per
// transaction, and granting the rights of each user level to its database role on the server
// dialects that have roles.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "framework/interface.h"

namespace velora {

class ISQLConnection;
class IDBTemplate;

struct TDBUpgrade {
  int Version = 0;      // the version the database has now
  QStringList Scripts;  // the script resources that ran, one per version, as stored (upper case)
  int Commits = 0;      // versions committed
  QString Report;       // "Upgrade completed successfully."
};

// Upgrades the database from its stored "schemaversion" to DBSchemaVersion. Each version runs in a
// transaction of its own: the script "db_upgrade_<v>" or else "db_upgrade_<v>_<dialect>", its
// data conversions, the new "schemaversion"; after the commit the dialect's index script runs
// with its failures ignored, and iShowVersion (when set) learns the version reached. A failure
// rolls back that version only and raises EMessage "Error upgrading to version %d: %s"; the
// versions before it stay committed.
TDBUpgrade UpgradeMusicDatabase(const Ref<ISQLConnection>& iConnection, const QString& iDialect,
                                const std::function<void(int)>& iShowVersion = {});

// An hour template of the layout before version 17 ("templateitems" and their attributes) as a
// template object of ID iID; EMessage "Invalid ID: %d" when "templates" has no such row.
Ref<IDBTemplate> ReadPreV17HourTemplate(const Ref<ISQLConnection>& iConnection, int iID);

// The artist groups of the layout before version 23, as the JSON text of the "ArtistGroups"
// setting: consecutive rows of one "idx" form a group.
QString ReadPreV23ArtistGroups(const Ref<ISQLConnection>& iConnection);

// One database role and what it may do.
struct TDBRoleGrants {
  QString Role;        // "velora_readonly" ... "velora_admin"
  QStringList All;     // tables (and key sequences) with all rights
  QStringList Select;  // read only
};

// The permission list of a dialect with roles ("pg" or "mssql"), from the lowest user level to
// the highest; EMessage "Resource %s not found" for any other dialect.
QList<TDBRoleGrants> LoadDBRolePermissions(const QString& iDialect);

// Grants every role its rights: "GRANT ALL ON <object> TO <role>" then "GRANT SELECT ..." from
// the lowest user level up. No transaction: the first failing grant raises the driver's error
// and the grants before it stay. Answers "Role permissions set successfully.".
QString GrantDBRolePermissions(const Ref<ISQLConnection>& iConnection, const QString& iDialect);

}  // namespace velora
