// "Clone Database" through the dialog against CloneDatabase called directly, on a library of
// 20,000 items with a play history of 40,000 rows in an SQLite file: into a new SQLite file and,
// when VELORA_TEST_PG names the test server, into a new PostgreSQL schema. The dialog's OK is
// answered Yes and the copy runs on its worker with the progress window, so the time is the
// process's CPU time, both threads; each copy goes to a target of its own.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <cstdio>
#include <memory>
#include <string>

#include "application/instance_data.h"
#include "bench_figures.h"
#include "framework/sql_access.h"
#include "framework/time_values.h"
#include "model/core_module.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/db_admin_dump_form.h"

namespace velora {
namespace {

constexpr int kItems = 20000, kHistory = 40000;

void Exec(const Ref<ISQLConnection>& c, const QString& sql) { c->PrepareStatement(sql)->ExecuteUpdatePrepared(); }

// Statements of 500 rows each.
void InsertRows(const Ref<ISQLConnection>& c, const QString& head, const QStringList& rows) {
  for (qsizetype i = 0; i < rows.size(); i += 500) Exec(c, head + rows.mid(i, 500).join(u','));
}

// A value of the test server's connection text ("Server", "Port", ...).
QString ServerValue(const QString& server, const char* name) {
  return QRegularExpression(QStringLiteral("%1=([^;]*)").arg(QLatin1String(name)), QRegularExpression::CaseInsensitiveOption)
      .match(server)
      .captured(1);
}

struct TBench {
  TBench() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
    const QString file = root.filePath(QStringLiteral("music.vrdb"));
    Ref<ISQLConnection> sql = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(file));
    const QString dbid = CreateMusicDatabase(sql, kDialectSQLite).DatabaseID;
    sql->BeginTransaction();
    Exec(sql, QStringLiteral("INSERT INTO storages (name, defaultLocation) VALUES ('Music', '/music')"));
    QStringList rows;
    for (int i = 1; i <= kItems; ++i)
      rows << QStringLiteral("(%1, 'Title %1', 'Artist %2', 'Music', 'TFilePlaylistItem', 1, '/storages/1/files/%1.mp3', 180.0)")
                  .arg(i)
                  .arg(i % 977);
    InsertRows(sql, QStringLiteral("INSERT INTO items (idx, title, artist, type, xmltype, storage, filename, duration) VALUES "),
               rows);
    rows.clear();
    for (int i = 0; i < kHistory; ++i)
      rows << QStringLiteral("('2024-05-%1 %2:%3:00.000', 1, %4)")
                  .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                  .arg(i / 60 % 24, 2, 10, QLatin1Char('0'))
                  .arg(i % 60, 2, 10, QLatin1Char('0'))
                  .arg(1 + i % kItems);
    InsertRows(sql, QStringLiteral("INSERT INTO playlistlog (starttime, station, item) VALUES "), rows);
    sql->CommitTransaction();
    sql.reset();
    source = CreateObject<TDBConnectionLite>(instance);
    source->SetFilename(file);
    source->SetDatabaseID(dbid);
    source->SetStation(QStringLiteral("1"));
    source->SetActiveSync();
    // One copy first, so that neither of the timed pair pays for the first reads of the library.
    const QString warm = NewFile();
    CloneDatabase(source, kDialectSQLite, {}, warm, {}, {}, true, true, 0, true, 0, {}, nullptr);
    QFile::remove(warm);
  }
  ~TBench() {
    source.reset();
    instance->Finalize();
  }

  // A new file for each copy.
  QString NewFile() { return root.filePath(QStringLiteral("copy%1.vrdb").arg(++copies)); }

  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass()};
  Ref<TInstanceData> instance;
  Ref<TDBConnectionLite> source;
  int copies = 0;
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

const QString& PGServer() {
  static const QString server = QString::fromUtf8(qgetenv("VELORA_TEST_PG"));
  return server;
}

// A new schema on the test server, first on the search path of the connections made while it lives.
class TPGSchema {
 public:
  TPGSchema() : name_(QStringLiteral("velora_test_clone_") + QUuid::createUuid().toString(QUuid::Id128).left(8)) {
    Exec(CreateSQLConnection(PGServer()), QStringLiteral("CREATE SCHEMA ") + name_);
    qputenv("PGOPTIONS", QStringLiteral("-c search_path=%1").arg(name_).toUtf8());
  }
  ~TPGSchema() {
    qunsetenv("PGOPTIONS");
    Exec(CreateSQLConnection(PGServer()), QStringLiteral("DROP SCHEMA %1 CASCADE").arg(name_));
  }

 private:
  QString name_;
};

struct TTarget {
  QString Type, Host, Database, User, Password;
};

TTarget SQLiteTarget(TBench& b) { return {kDialectSQLite, {}, b.NewFile(), {}, {}}; }
TTarget PGTarget() {
  const QString& s = PGServer();
  return {kDialectPG, ServerValue(s, "Server") + u':' + ServerValue(s, "Port"), ServerValue(s, "Database"),
          ServerValue(s, "User_Name"), ServerValue(s, "Password")};
}

void CloneDirect(benchmark::State& state, const TTarget& t) {
  const QString report = CloneDatabase(Bench().source, t.Type, t.Host, t.Database, t.User, t.Password, true, true, 0,
                                       true, 0, {}, nullptr);
  if (!report.startsWith(QStringLiteral("Dump successful"))) state.SkipWithError("the copy failed");
}

// The dialog's OK with its question answered Yes; the form sets the target as a user would.
void CloneThroughDialog(benchmark::State& state, const TTarget& t) {
  TDBAdminDumpForm form(nullptr, Bench().instance, Bench().source);
  form.show();
  auto* sqlite = form.findChild<QRadioButton*>(QStringLiteral("rbSQLite"));
  auto* server = form.findChild<QRadioButton*>(QStringLiteral("rbSQL"));
  const auto text = [&](const char* name, const QString& value) {
    form.findChild<QLineEdit*>(QString::fromLatin1(name))->setText(value);
  };
  if (t.Type == kDialectSQLite) {
    sqlite->setChecked(true);
    text("edFilename", t.Database);
  } else {
    server->setChecked(true);
    text("edType", t.Type);
    text("edHostname", t.Host);
    text("edDatabase", t.Database);
    text("edUser", t.User);
    text("edPassword", t.Password);
  }
  bool asked = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || asked) return;
    asked = true;
    box->button(QMessageBox::Yes)->click();
  });
  answer.start(1);
  form.OkClick();
  if (!asked || form.result() != QDialog::Accepted) state.SkipWithError("the dialog did not copy");
}

void BM_CloneToSQLite(benchmark::State& state) {
  TBench& b = Bench();
  for (auto _ : state) {
    state.PauseTiming();
    const TTarget target = SQLiteTarget(b);
    state.ResumeTiming();
    if (state.range(0) == 0) CloneDirect(state, target);
    else CloneThroughDialog(state, target);
    state.PauseTiming();
    QFile::remove(target.Database);
    state.ResumeTiming();
  }
}

void BM_CloneToPostgreSQL(benchmark::State& state) {
  if (PGServer().isEmpty()) {
    state.SkipWithError("no server (VELORA_TEST_PG)");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto schema = std::make_unique<TPGSchema>();
    state.ResumeTiming();
    if (state.range(0) == 0) CloneDirect(state, PGTarget());
    else CloneThroughDialog(state, PGTarget());
    state.PauseTiming();
    schema.reset();
    state.ResumeTiming();
  }
}

// Argument 0: CloneDatabase directly; 1: through the dialog. Pairs run one after the other.
BENCHMARK(BM_CloneToSQLite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);
BENCHMARK(BM_CloneToPostgreSQL)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

}  // namespace
}  // namespace velora

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return velora::bench::RunBenchmarks(argc, argv, [](const velora::bench::TFigureReporter& r) {
    const struct {
      const char *Name, *Target, *Iterations;
    } pairs[] = {{"BM_CloneToSQLite", "SQLite", "5"}, {"BM_CloneToPostgreSQL", "PostgreSQL", "3"}};
    for (const auto& p : pairs) {
      const auto time = [&](const char* variant) {
        return r.CpuTime(std::string(p.Name) + variant + "/iterations:" + p.Iterations + "/process_time");
      };
      const double direct = time("/0"), dialog = time("/1");
      if (direct > 0 && dialog > 0)
        std::printf("Clone into %s, through the dialog / CloneDatabase directly: %.2f (goal under 1.1)\n", p.Target,
                    dialog / direct);
    }
  });
}
