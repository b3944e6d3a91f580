// What the HTTPS frame costs a database request, and what an upload and a sign-in cost the server.
// The client is wrk (requests/s, p50, p99) against the same station list through the connection's
// ProcessRequest on as many threads in this process; an upload of 200 MB by curl, the server's
// peak resident memory watched (reset before it) and its rate against a plain copy of the file into
// the storage folder; the server's CPU for one password sign-in and for one Basic request whose
// password it verified a moment ago. Server and clients share the machine: the figures compare
// like with like in one run, not with another machine's.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "application/instance_data.h"
#include "bench_database.h"
#include "bench_support.h"
#include "peak_memory.h"
#include "dbserver/auth_manager.h"
#include "dbserver/db_server_slot.h"
#include "framework/exception.h"
#include "model/core_module.h"
#include "musicdb/db_templates.h"

using namespace velora;

namespace {

// Seeds the stored hash in RunDialect and is what curl sends in SignInCosts and SignIn, so all of
// them must use this one constant. It contains a space, which is why the form posts go through
// --data-urlencode.
const QString kPassword = QStringLiteral("bench password");

// What a finished tool left behind. ExitCode stays -1 for a program that never started, and Output
// then holds the reason instead of the tool's text.
struct TRun {
  QString Output;
  int ExitCode = -1;
};

// Blocks until the program ends or timeoutMs has passed, with a separate limit of 10 s for the
// start. The callers judge success by the text in Output, such as an HTTP status or a
// "Requests/sec" line.
TRun Run(const QString& program, const QStringList& args, int timeoutMs = 120000) {
  QProcess p;
  // With stderr merged in, a tool's own error message reaches Output and so the printed report.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(10000)) return {QStringLiteral("%1 did not start").arg(program), -1};
  p.waitForFinished(timeoutMs);
  return {QString::fromUtf8(p.readAll()), p.exitCode()};
}

// wrk's latency figure ("1.23ms", "850.00us", "1.02s") in milliseconds.
double Millis(const QString& text) {
  // "850.00us" gives 0.85, "1.23ms" gives 1.23 and "1.02s" gives 1020. Text without a number and
  // one of these units, such as the empty capture of a missing percentile row, gives -1.
  const auto m = QRegularExpression(QStringLiteral("([\\d.]+)(us|ms|s)")).match(text);
  if (!m.hasMatch()) return -1;
  const double v = m.captured(1).toDouble();
  return m.captured(2) == QLatin1String("us") ? v / 1000 : m.captured(2) == QLatin1String("s") ? v * 1000 : v;
}

// Takes the vector by value because it sorts it. The index is p times the size, cut to a whole
// number: of 200 values, p = 0.99 reads index 198. The cap keeps p = 1 on the last element, and an
// empty set gives 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Each worker sends its next request as soon as the last one is answered, so the rate is what this
// many callers without pauses can get from the one shared connection.
void InProcess(const Ref<TBaseDBConnection>& db, int threads, double seconds) {
  std::atomic<bool> stop{false};
  // Sized before the first thread starts and never resized after, so each worker can append to its
  // own inner vector without a lock.
  std::vector<std::vector<double>> latencies(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  const double start = bench::WallSeconds();
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      // The flag is looked at only between requests: one that has begun is finished and counted.
      while (!stop.load()) {
        const double begin = bench::WallSeconds();
        db->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/stations"), {}, nullptr, nullptr);
        latencies[size_t(t)].push_back(bench::WallSeconds() - begin);
      }
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000)));
  stop = true;
  for (auto& w : workers) w.join();
  // Taken after the joins, so the requests that ran on past the stop flag are matched by the time
  // they took.
  const double elapsed = bench::WallSeconds() - start;
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::printf("  in-process ProcessRequest, %d threads: %.0f requests/s, p50 %.2f ms, p99 %.2f ms\n", threads,
              double(all.size()) / elapsed, Percentile(all, 0.5) * 1e3, Percentile(all, 0.99) * 1e3);
}

// Returns the requests per second, or 0 when wrk gave no rate. The process limit is the run time
// plus a minute: 20 s of load may take 80 s before Run stops waiting.
double Wrk(const QString& url, const QString& token, int seconds) {
  const TRun run = Run(QStringLiteral("wrk"),
                       {QStringLiteral("--latency"), QStringLiteral("-t4"), QStringLiteral("-c32"),
                        QStringLiteral("-d%1s").arg(seconds), QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + token, url},
                       (seconds + 60) * 1000);
  const auto rate = QRegularExpression(QStringLiteral("Requests/sec:\\s*([\\d.]+)")).match(run.Output);
  // The percentile rows exist only because of --latency. Requiring the line break before the
  // number ties the match to the start of a row, so a percentage further along another line is not
  // taken for it.
  const auto p50 = QRegularExpression(QStringLiteral("\\n\\s*50%\\s+(\\S+)")).match(run.Output);
  const auto p99 = QRegularExpression(QStringLiteral("\\n\\s*99%\\s+(\\S+)")).match(run.Output);
  // wrk prints this line only when there were such responses, so no match means nothing to report.
  const auto errors = QRegularExpression(QStringLiteral("Non-2xx or 3xx responses: (\\d+)")).match(run.Output);
  if (!rate.hasMatch()) {
    std::printf("  wrk failed: %s\n", qPrintable(run.Output));
    return 0;
  }
  std::printf("  HTTPS under wrk (4 threads, 32 connections, %d s): %s requests/s, p50 %.2f ms, p99 %.2f ms%s\n", seconds,
              qPrintable(rate.captured(1)), Millis(p50.captured(1)), Millis(p99.captured(1)),
              errors.hasMatch() ? qPrintable(QStringLiteral(", %1 refused").arg(errors.captured(1))) : "");
  return rate.captured(1).toDouble();
}

void Upload(const QString& base, const QString& token, const QString& storage, int megabytes) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("big.mp3"));
  if (!WriteUploadFile(source, megabytes)) return;
  // The plain copy first: the page cache then holds the file for both.
  double start = bench::WallSeconds();
  QFile::copy(source, storage + QStringLiteral("/copy.mp3"));
  const double copySecs = bench::WallSeconds() - start;
  // Must come directly before the reading below: the peak is then the current resident size, and
  // the growth holds the upload alone, not the file writing and copying before it. curl is a
  // process of its own, so its memory does not count here.
  ResetPeak();
  const long before = PeakKB();
  start = bench::WallSeconds();
  // The body goes to /dev/null and -w prints the status, so Output is just the code, or curl's
  // complaint. The time includes starting curl and the TLS handshake.
  const TRun run = Run(QStringLiteral("curl"),
                       {QStringLiteral("-sk"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                        QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + token, QStringLiteral("-F"),
                        QStringLiteral("file=@") + source, QStringLiteral("-F"), QStringLiteral("filename=up/big.mp3"),
                        base + QStringLiteral("/api/v1/storages/1/files")},
                       600000);
  const double uploadSecs = bench::WallSeconds() - start;
  const long grown = PeakKB() - before;
  std::printf("  upload of %d MB by curl: status %s, %.0f MB/s against a plain copy's %.0f MB/s; server's peak memory "
              "grew by %.1f MB (goal: at most 32)\n",
              megabytes, qPrintable(run.Output.trimmed()), megabytes / uploadSecs, megabytes / copySecs, grown / 1024.0);
}

// The order matters: the sign-in verifies the password, and the Basic request after it measures
// the case where that has just happened.
void SignInCosts(const QString& base) {
  double cpu = bench::ProcessCpuSeconds();
  const TRun signIn = Run(QStringLiteral("curl"), {QStringLiteral("-sk"), QStringLiteral("--data-urlencode"), QStringLiteral("grant_type=password"),
                                                   QStringLiteral("--data-urlencode"), QStringLiteral("username=bench"), QStringLiteral("--data-urlencode"),
                                                   QStringLiteral("password=") + kPassword, base + QStringLiteral("/auth/token")});
  const double signInCpu = bench::ProcessCpuSeconds() - cpu;
  cpu = bench::ProcessCpuSeconds();
  const TRun basic = Run(QStringLiteral("curl"), {QStringLiteral("-sk"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                                                  QStringLiteral("%{http_code}"), QStringLiteral("-u"), QStringLiteral("bench:") + kPassword,
                                                  base + QStringLiteral("/api/v1/stations")});
  const double basicCpu = bench::ProcessCpuSeconds() - cpu;
  // The sign-in counts as done when its answer contains an access token; the Basic request shows
  // its HTTP status instead.
  std::printf("  server CPU: one sign-in (PBKDF2, %d rounds) %.1f ms%s; one Basic request with a remembered password %.1f ms "
              "(status %s)\n",
              kPasswordRounds, signInCpu * 1e3, signIn.Output.contains(QLatin1String("access_token")) ? "" : " (failed)",
              basicCpu * 1e3, qPrintable(basic.Output.trimmed()));
}

// Gives an empty string when the answer holds no token, which RunDialect turns into an error. It
// signs in again after SignInCosts, so that the timed sign-in there is the first one.
QString SignIn(const QString& base) {
  const TRun run = Run(QStringLiteral("curl"), {QStringLiteral("-sk"), QStringLiteral("--data-urlencode"), QStringLiteral("grant_type=password"),
                                                QStringLiteral("--data-urlencode"), QStringLiteral("username=bench"), QStringLiteral("--data-urlencode"),
                                                QStringLiteral("password=") + kPassword, base + QStringLiteral("/auth/token")});
  return QRegularExpression(QStringLiteral("\"access_token\":\\s*\"([^\"]+)\"")).match(run.Output).captured(1);
}

// Builds a database, serves it, measures it and takes it all down again. The connection and slot
// are declared outside the try block so that the cleanup at the end also runs after a failure
// halfway.
void RunDialect(const Ref<TInstanceData>& instance, const QString& dialect, int seconds, int megabytes) {
  QTemporaryDir dir;
  bench::TBenchDatabase target{dialect};
  if (!bench::PrepareBenchDatabase(target, dir)) {
    std::printf("%s: no server (VELORA_TEST_PG), skipped\n", qPrintable(dialect));
    return;
  }
  std::printf("%s:\n", qPrintable(dialect));
  const QString storage = dir.filePath(QStringLiteral("storage"));
  // Upload sends its file under the name up/big.mp3, which lies in this subfolder.
  QDir().mkpath(storage + QStringLiteral("/up"));
  Ref<TBaseDBConnection> db;
  Ref<TDBServerSlot> slot;
  try {
    QString dbid;
    {
      Ref<ISQLConnection> sql = bench::ConnectBenchDatabase(target);
      dbid = CreateMusicDatabase(sql, dialect).DatabaseID;
      // A few stations, as a studio has, and one storage.
      for (int i = 2; i <= 5; ++i)
        sql->PrepareStatement(QStringLiteral("INSERT INTO stations (name) VALUES('Station %1')").arg(i))->ExecuteUpdatePrepared();
      // Upload posts to storages/1, so this row has to be the storage with that id. The path is
      // bound as a parameter and needs no quoting.
      auto insert = sql->PrepareStatement(QStringLiteral("INSERT INTO storages (name, defaultLocation) VALUES ('Bench', :l)"));
      insert->SetStringByName(QStringLiteral("l"), storage);
      insert->ExecuteUpdatePrepared();
    }
    db = bench::NewBenchConnection(instance, target, dir, dbid);
    db->SetActiveSync();
    // The slot serves the same connection object that InProcess calls directly, so the two figures
    // differ by the way in and not by the database behind it.
    slot = CreateObject<TDBServerSlot>(Ref<IInstanceData>(instance), std::dynamic_pointer_cast<ILocalDBConnection>(db));
    slot->SetServerMode(smHTTPS);
    // Port 0 lets the system choose a free port; the real one is read from ServingSSLPort once the
    // server runs.
    slot->SetSSLPort(0);
    {
      Ref<ISQLConnection> store = TSimpleAuthManager::CreateDBConnection(TVeloraAuthManager::AuthDBFile(instance));
      QString salt;
      // Salt and hash belong together and are stored in the same row: without the same salt a
      // sign-in could not arrive at this hash.
      const QString hash = HashPassword(kPassword, salt);
      auto user = store->PrepareStatement(QStringLiteral("INSERT INTO auth_users (name, pw_salt, pw_hash) VALUES ('bench', :s, :h)"));
      user->SetStringByName(QStringLiteral("s"), salt);
      user->SetStringByName(QStringLiteral("h"), hash);
      user->ExecuteUpdatePrepared();
      // Looks both ids up by name, one user row and one scope row giving one grant. If no scope
      // has the slot's name, the SELECT is empty and the statement inserts nothing without an
      // error.
      auto grant = store->PrepareStatement(QStringLiteral(
          "INSERT INTO auth_user_scopes (user_id, scope_id, permissions) SELECT u.id, s.id, "
          "'{\"UserLevel\":\"Admin\",\"GeneralPermissions\":\"All\"}' FROM auth_users u, auth_scopes s "
          "WHERE u.name='bench' AND s.name=:scope"));
      grant->SetStringByName(QStringLiteral("scope"), slot->GetScope());
      grant->ExecuteUpdatePrepared();
    }
    // Switched on only after the user and the grant are stored, so the first request already finds
    // them.
    slot->SetActive(true);
    slot->SetEnabled(true);
    if (!slot->IsServing()) throw EMessage(QStringLiteral("the server did not start: ") + slot->GetStartError());
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(slot->ServingSSLPort());
    SignInCosts(base);
    const QString token = SignIn(base);
    if (token.isEmpty()) throw EMessage(QStringLiteral("no token"));
    // Four threads, as many as wrk gets with -t4, for a fixed 5 s; the configured seconds apply to
    // wrk alone.
    InProcess(db, 4, 5);
    Wrk(base + QStringLiteral("/api/v1/stations"), token, seconds);
    Upload(base, token, storage, megabytes);
  } catch (const Exception& e) {
    std::printf("  failed: %s\n", e.what());
  }
  // The slot was given the connection, so it goes first, and both are released before the database
  // under them is dropped.
  slot.reset();
  db.reset();
  // libpq reads this variable for every new connection, so a value left set would also apply to
  // those opened later in this process.
  qunsetenv("PGOPTIONS");
  bench::DropBenchDatabase(target);
  // The file belongs to the instance, which both dialects share. Left in place, it would still
  // hold this run's "bench" user when the next dialect inserts its own.
  QFile::remove(TVeloraAuthManager::AuthDBFile(instance));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Line buffering brings each result out as it is measured, even when the output goes to a pipe
  // or file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int seconds = bench::EnvInt("VELORA_BENCH_SECONDS", 20), megabytes = bench::EnvInt("VELORA_BENCH_UPLOAD_MB", 200);
  std::printf("Processor: %s\n", bench::ProcessorModel().c_str());
  // Declared before the instance, so the folder is removed only after the instance that lives in
  // it is gone.
  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass(), &TMusicDBModule::ModuleClass()};
  auto instance = TInstanceData::Create(root.filePath(QStringLiteral("root")), {}, {}, {}, &classes);
  instance->Initialize();
  // One after the other, so the two databases never compete for the machine. A dialect without a
  // server is skipped inside RunDialect.
  for (const QString& dialect : {QString(kDialectSQLite), QString(kDialectPG)}) RunDialect(instance, dialect, seconds, megabytes);
  instance->Finalize();
  return 0;
}
