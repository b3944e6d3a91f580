// The database a music database benchmark runs on: an SQLite file in a temporary folder, or a
// schema of its own on the PostgreSQL server named by VELORA_TEST_PG, dropped afterwards.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QUuid>

#include "framework/sql_access.h"
#include "musicdb/db_schema.h"

namespace velora::bench {

struct TBenchDatabase {
  QString Dialect, Name, ServerText, ConnectionText;
};

// False when the dialect needs a server and none is named.
inline bool PrepareBenchDatabase(TBenchDatabase& db, const QTemporaryDir& dir) {
  if (db.Dialect == kDialectSQLite) {
    db.ConnectionText = QStringLiteral("DriverID=SQLite;Database=\"%1\"")
                            .arg(dir.filePath(QStringLiteral("bench.vrdb")));
    return true;
  }
  db.ServerText = QString::fromUtf8(qgetenv("VELORA_TEST_PG"));
  if (db.ServerText.isEmpty()) return false;
  db.Name =
      QStringLiteral("velora_test_bench_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
  CreateSQLConnection(db.ServerText)
      ->PrepareStatement(QStringLiteral("CREATE SCHEMA ") + db.Name)
      ->ExecuteUpdatePrepared();
  db.ConnectionText = db.ServerText;
  return true;
}

inline Ref<ISQLConnection> ConnectBenchDatabase(const TBenchDatabase& db) {
  auto c = CreateSQLConnection(db.ConnectionText);
  if (db.Dialect == kDialectPG)
    c->PrepareStatement(QStringLiteral("SET search_path TO ") + db.Name)->ExecuteUpdatePrepared();
  return c;
}

inline void DropBenchDatabase(const TBenchDatabase& db) {
  if (db.Name.isEmpty()) return;
  CreateSQLConnection(db.ServerText)
      ->PrepareStatement(QStringLiteral("DROP SCHEMA ") + db.Name + QStringLiteral(" CASCADE"))
      ->ExecuteUpdatePrepared();
}

}  // namespace velora::bench
