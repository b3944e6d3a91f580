// What the instance's services need of a configured database (music databases, other systems'
// databases, read-only playlist and folder databases). The database subsystem implements it; the
// database list connects, starts and finds databases through it.
#pragma once

#include <QString>

#include "application/config_object.h"
#include "framework/enum_helpers.h"

namespace velora {

class IPlaylistItem;

// What a database offers beyond searching and loading: items can be saved back (dcUpdateItem), a
// file name can be looked up (dcReverseLookup).
VELORA_ENUM(TDatabaseCapability, "dc", (dcUpdateItem, dcReverseLookup), ())
using TDatabaseCapabilities = TSet<TDatabaseCapability>;

// The message a database sends when it changes; the database list counts it as its own change.
inline const QString kDatabaseChangeMessage = QStringLiteral("DATABASE_CHANGE");

class IDatabase : public virtual IConfigObject {
public:
  static constexpr const char* IID = "{66386898-74FF-40C7-AC37-95C3034B9214}";
  // The identifier playlist items name their database by.
  virtual QString GetUniqueID() = 0;
  // Connects on the calling thread and becomes active; nothing when active already. Raises
  // "Cannot connect to database because connection is disabled." for a disabled database, and
  // the connection's error when it fails (the database is then disconnected and not active).
  virtual void SetActiveSync() = 0;
  // A database kind that offers more says so; the base offers nothing.
  virtual TDatabaseCapabilities GetCapabilities() { return {}; }
  // With dcReverseLookup: the database's own item that plays iFilename, or none. Never raises: a
  // database that cannot answer (not connected, a failed query) gives none.
  virtual Ref<IPlaylistItem> ReverseLookup(const QString& iFilename) {
    (void)iFilename;
    return nullptr;
  }
};

}  // namespace velora
