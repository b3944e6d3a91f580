// The database a music database benchmark runs on: an SQLite file in a temporary folder, or a
// schema of its own on the PostgreSQL server named by VELORA_TEST_PG, dropped afterwards.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QUuid>

#include <QRegularExpression>

#include "framework/sql_access.h"
#include "musicdb/db_local_connection.h"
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

// A connection of the dialect's kind on the prepared database, not yet connected; on PostgreSQL
// the schema comes first on the search path of every connection the process opens.
inline Ref<TBaseDBConnection> NewBenchConnection(const Ref<IInstanceData>& instance,
                                                 const TBenchDatabase& db,
                                                 const QTemporaryDir& dir, const QString& dbid) {
  Ref<TBaseDBConnection> connection;
  if (db.Dialect == kDialectSQLite) {
    auto lite = CreateObject<TDBConnectionLite>(instance);
    lite->SetFilename(dir.filePath(QStringLiteral("bench.vrdb")));
    connection = lite;
  } else {
    const auto value = [&](const char* name) {
      return QRegularExpression(QStringLiteral("%1=([^;]*)").arg(QLatin1String(name)),
                                QRegularExpression::CaseInsensitiveOption)
          .match(db.ServerText)
          .captured(1);
    };
    auto pg = CreateObject<TDBConnectionProPG>(instance);
    pg->SetHost(value("Server") + u':' + value("Port"));
    pg->SetDatabase(value("Database"));
    pg->SetUser(value("User_Name"));
    pg->SetPassword(value("Password"));
    qputenv("PGOPTIONS", QStringLiteral("-c search_path=%1").arg(db.Name).toUtf8());
    connection = pg;
  }
  connection->SetDatabaseID(dbid);
  return connection;
}

}  // namespace velora::bench
