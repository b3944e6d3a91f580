// The music library the exchange benchmarks import into and export from: a new single-file
// database in `folder`, one storage "Music" there, open on station 1.
#pragma once

#include <QDir>

#include "application/factory.h"
#include "application/instance_data.h"
#include "framework/sql_access.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"

namespace velora::bench {

inline Ref<TDBConnectionLite> CreateBenchLibrary(const Ref<TInstanceData>& instance, const QString& folder) {
  const QString file = QDir(folder).filePath(QStringLiteral("music.vrdb"));
  Ref<ISQLConnection> sql = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(file));
  const QString dbid = CreateMusicDatabase(sql, kDialectSQLite).DatabaseID;
  sql->PrepareStatement(
         QStringLiteral("INSERT INTO storages (name, defaultLocation) VALUES ('Music', '%1')").arg(folder))
      ->ExecuteUpdatePrepared();
  sql.reset();
  Ref<TDBConnectionLite> database = CreateObject<TDBConnectionLite>(instance);
  database->SetFilename(file);
  database->SetDatabaseID(dbid);
  database->SetStation(QStringLiteral("1"));
  // The benchmarks time reads; filling the library without waiting for the disk after each item
  // saves about a minute a run.
  database->SetSynchronousMode(QStringLiteral("OFF"));
  database->SetActiveSync();
  return database;
}

}  // namespace velora::bench
