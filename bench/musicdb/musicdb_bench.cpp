// What a request costs beyond its SQL, and how long a new database takes. The station list is read
// by a route of the benchmark's own that runs the station list's SELECT and builds its answer
// ({ID, Name} per row), so the two sides differ only by the frame: the lock, the version check,
// the permissions, the route match and the transaction per request. Wall time: the server's share
// of a round trip is part of the cost.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "framework/exception.h"
#include "framework/persistent_storage.h"
#include "framework/sql_access.h"
#include "musicdb/db_schema.h"
#include "musicdb/sql_backend.h"

using namespace velora;

namespace {

const QString kStationsSQL = QStringLiteral("SELECT idx, name FROM stations ORDER BY idx");

Ref<IPersistentStorage> StationList(ISQLConnection& connection) {
  auto result = connection.PrepareStatement(kStationsSQL)->ExecuteQueryPrepared();
  auto list = CreatePersistentArray();
  while (result->Next()) {
    auto station = CreatePersistentObject();
    station->SetString(QStringLiteral("ID"), QString::number(result->GetInt(1)));
    station->SetString(QStringLiteral("Name"), result->GetString(2));
    list->Add(station);
  }
  return list;
}

template <class B>
class TBenchBackend : public B {
public:
  using B::B;
  void AfterConstruction() override {
    B::AfterConstruction();
    this->AddRoute({QStringLiteral("GET"), QRegularExpression(QStringLiteral("^/bench/stations$")),
                    [](TSQLDBBackend& b, TDBRouteContext& c) { c.Answer = StationList(*b.GetConnection()); }});
  }
};

struct TDatabase {
  QString Dialect, Name, ServerText, ConnectionText;
};

// An empty database of the dialect: a file in `dir`, or a schema (PostgreSQL) or database (MySQL)
// of the run's own on the server, dropped at the end.
bool Prepare(TDatabase& db, const QTemporaryDir& dir) {
  if (db.Dialect == kDialectSQLite) {
    db.ConnectionText = QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(dir.filePath(QStringLiteral("bench.vrdb")));
    return true;
  }
  db.ServerText = QString::fromUtf8(qgetenv(db.Dialect == kDialectPG ? "VELORA_TEST_PG" : "VELORA_TEST_MYSQL"));
  if (db.ServerText.isEmpty()) return false;
  db.Name = QStringLiteral("velora_test_bench_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
  auto admin = CreateSQLConnection(db.ServerText);
  db.ConnectionText = db.ServerText;
  if (db.Dialect == kDialectPG) {
    admin->PrepareStatement(QStringLiteral("CREATE SCHEMA ") + db.Name)->ExecuteUpdatePrepared();
  } else {
    admin->PrepareStatement(QStringLiteral("CREATE DATABASE ") + db.Name)->ExecuteUpdatePrepared();
    db.ConnectionText.replace(QRegularExpression(QStringLiteral("Database=\\w+")), QStringLiteral("Database=") + db.Name);
  }
  return true;
}

Ref<ISQLConnection> Connect(const TDatabase& db) {
  auto c = CreateSQLConnection(db.ConnectionText);
  if (db.Dialect == kDialectPG) c->PrepareStatement(QStringLiteral("SET search_path TO ") + db.Name)->ExecuteUpdatePrepared();
  return c;
}

void Drop(const TDatabase& db) {
  if (db.Name.isEmpty()) return;
  auto admin = CreateSQLConnection(db.ServerText);
  admin->PrepareStatement(db.Dialect == kDialectPG ? QStringLiteral("DROP SCHEMA ") + db.Name + QStringLiteral(" CASCADE")
                                                   : QStringLiteral("DROP DATABASE ") + db.Name)
      ->ExecuteUpdatePrepared();
}

void FrameCost(const TDatabase& db, const Ref<ISQLConnection>& connection, int requests, int rounds, const char* goal) {
  Ref<TSQLDBBackend> backend;
  if (db.Dialect == kDialectPG)
    backend = CreateObject<TBenchBackend<TPostgreSQLDBBackend>>(nullptr, connection, TDBBackendOptions{});
  else
    backend = CreateObject<TBenchBackend<TSQLiteDBBackend>>(nullptr, connection, TDBBackendOptions{});
  // A few stations, as a studio has.
  for (int i = 2; i <= 5; ++i)
    connection->PrepareStatement(QStringLiteral("INSERT INTO stations (name) VALUES('Station %1')").arg(i))->ExecuteUpdatePrepared();
  TDBRequest request;
  request.Method = QStringLiteral("GET");
  request.Document = QStringLiteral("/bench/stations");
  std::vector<double> frame, direct;
  for (int round = 0; round < rounds; ++round) {
    double start = bench::WallSeconds();
    for (int i = 0; i < requests; ++i) backend->ProcessRequest(request, nullptr);
    frame.push_back(bench::WallSeconds() - start);
    start = bench::WallSeconds();
    for (int i = 0; i < requests; ++i) {
      connection->BeginTransaction();
      StationList(*connection);
      connection->CommitTransaction();
    }
    direct.push_back(bench::WallSeconds() - start);
  }
  bench::PrintComparison(db.Dialect.toStdString() + ": " + std::to_string(requests) + " station lists", frame,
                         "bare SQL", direct, goal);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int requests = bench::EnvInt("VELORA_BENCH_REQUESTS", 10000), rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 5);
  std::printf("Processor: %s\n", bench::ProcessorModel().c_str());
  for (const QString& dialect : {kDialectSQLite, kDialectPG, kDialectMySQL}) {
    QTemporaryDir dir;
    TDatabase db{dialect};
    try {
      if (!Prepare(db, dir)) {
        std::printf("%s: no server (VELORA_TEST_PG / VELORA_TEST_MYSQL), skipped\n", dialect.toUtf8().constData());
        continue;
      }
      auto connection = Connect(db);
      const double start = bench::WallSeconds();
      CreateMusicDatabase(connection, dialect);
      std::printf("%s: creating a database %.1f ms\n", dialect.toUtf8().constData(), (bench::WallSeconds() - start) * 1e3);
      if (dialect == kDialectSQLite) FrameCost(db, connection, requests, rounds, "(goal: at most 2)");
      if (dialect == kDialectPG) FrameCost(db, connection, requests, rounds, "(goal: at most 1.5)");
    } catch (const Exception& e) {
      std::printf("%s: %s\n", dialect.toUtf8().constData(), e.what());
    }
    Drop(db);
  }
  return 0;
}
