// What the network client costs against a local connection, and what the auto importer's poll
// costs. On one SQLite music database of 5,000 items served over HTTPS on loopback:
// - 1,000 item searches ("GET /items") through the client against the same through the local
//   connection (ratio; goal at most 3, which needs the one kept-alive TLS connection per backend);
// - an upload of 200 MB through the client against curl -F to the same route (throughput ratio,
//   median of paired rounds, goal at least 0.8), with this process's peak memory growth for each (the server shares the
//   process: the client's own growth is the difference; goal at most 32 MB);
// - the CPU of one poll pass over a watched folder of 2,000 finished files (goal at most 20 ms).
// Server and clients share the machine: the figures compare like with like in one run.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "application/instance_data.h"
#include "application/net_clients.h"
#include "base/clock.h"
#include "bench_database.h"
#include "bench_support.h"
#include "peak_memory.h"
#include "dbserver/auth_manager.h"
#include "dbserver/db_client.h"
#include "dbserver/db_server_slot.h"
#include "dbserver_ui/db_importer.h"
#include "framework/exception.h"
#include "framework/persistent_storage.h"
#include "model/core_module.h"
#include "musicdb/db_templates.h"

using namespace velora;

namespace {

void BuildLibrary(const Ref<ISQLConnection>& c, const QString& storage, int items) {
  c->BeginTransaction();
  auto insert = c->PrepareStatement(QStringLiteral("INSERT INTO storages (name, defaultLocation) VALUES ('Bench', :l)"));
  insert->SetStringByName(QStringLiteral("l"), storage);
  insert->ExecuteUpdatePrepared();
  QStringList rows;
  for (int i = 1; i <= items; ++i)
    rows << QStringLiteral("(%1, 'Title %1', 'Artist %2', 'Music', 'File', 1, '%1.mp3', 180.0, 180.0, '2024-01-01 00:00:00.000')")
                .arg(i)
                .arg(i % 977);
  for (qsizetype i = 0; i < rows.size(); i += 500)
    c->PrepareStatement(QStringLiteral("INSERT INTO items (idx, title, artist, type, xmltype, storage, filename, duration, "
                                       "totalduration, created) VALUES ") +
                        rows.mid(i, 500).join(u','))
        ->ExecuteUpdatePrepared();
  c->CommitTransaction();
}

// Seconds for `count` searches, each for another artist; the hits of the last one.
double Searches(IMusicDBConnection& db, int count, int& oHits) {
  const double start = bench::WallSeconds();
  for (int i = 0; i < count; ++i) {
    Ref<IPersistentStorage> answer = db.ProcessRequest(QStringLiteral("GET"), QStringLiteral("/items"),
                                                       {QStringLiteral("search=Artist %1").arg(i % 977 + 1)}, nullptr, nullptr);
    oHits = answer && answer->AsArray() ? answer->AsArray()->GetCount() : -1;
  }
  return bench::WallSeconds() - start;
}

// Removes what the uploads stored and writes back what is still dirty, so that the next upload
// neither finds its name taken nor pays for the previous one's writing.
void ClearStorage(const QString& storage) {
  QDirIterator it(storage, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) QFile::remove(it.next());
  ::sync();
}

// Seconds of one upload of `source` with curl -F; its HTTP status in oStatus.
double CurlUpload(const QString& source, const QString& base, const QString& token, QString& oStatus) {
  const double start = bench::WallSeconds();
  QProcess curl;
  curl.setProcessChannelMode(QProcess::MergedChannels);
  curl.start(QStringLiteral("curl"), {QStringLiteral("-sk"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                                      QStringLiteral("%{http_code}"), QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + token,
                                      QStringLiteral("-F"), QStringLiteral("file=@") + source, QStringLiteral("-F"),
                                      QStringLiteral("filename=curl.mp3"), base + QStringLiteral("/api/v1/storages/1/files")});
  curl.waitForFinished(600000);
  oStatus = QString::fromUtf8(curl.readAll()).trimmed();
  return bench::WallSeconds() - start;
}

// Seconds of one upload of `source` through the client; "200" or the error in oResult.
double ClientUpload(TDBClientDatabase& client, const QString& source, QString& oResult) {
  QFile file(source);
  if (!file.open(QIODevice::ReadOnly)) {
    oResult = QStringLiteral("cannot open the file");
    return 0;
  }
  const double start = bench::WallSeconds();
  oResult = QStringLiteral("200");
  try {
    Ref<IFilePlaylistItem> sent = FactoryOf(client.GetInstance()).CreateFilePlaylistItem(QStringLiteral("client.mp3"), {});
    client.UploadFileFromStream(file, file.size(), sent, QStringLiteral("1"), QStringLiteral("client.mp3"), {}, {}, opRename, nullptr);
  } catch (const std::exception& e) {
    oResult = QString::fromUtf8(e.what());
  }
  return bench::WallSeconds() - start;
}

// The rate ratio is the median of paired rounds, in turn curl first and the client first: a
// change of the machine's load, or the page cache, would otherwise favour one side.
void Upload(TDBClientDatabase& client, const QString& base, const QString& token, const QString& storage, int megabytes,
            int rounds) {
  QTemporaryDir dir;
  const QString source = dir.filePath(QStringLiteral("big.mp3"));
  if (!WriteUploadFile(source, megabytes)) return;
  QString curlStatus, result;
  CurlUpload(source, base, token, curlStatus);  // into the page cache for both
  ClearStorage(storage);

  std::vector<double> ratios, clientRates, curlRates;
  long curlGrown = 0, clientGrown = 0;
  for (int round = 0; round < rounds; ++round) {
    double curlSecs = 0, clientSecs = 0;
    const auto timeCurl = [&] {
      ResetPeak();
      const long before = PeakKB();
      curlSecs = CurlUpload(source, base, token, curlStatus);
      curlGrown = std::max(curlGrown, PeakKB() - before);
      ClearStorage(storage);
    };
    const auto timeClient = [&] {
      ResetPeak();
      const long before = PeakKB();
      clientSecs = ClientUpload(client, source, result);
      clientGrown = std::max(clientGrown, PeakKB() - before);
      ClearStorage(storage);
    };
    if (round % 2 == 0) {
      timeCurl();
      timeClient();
    } else {
      timeClient();
      timeCurl();
    }
    if (clientSecs <= 0 || curlSecs <= 0) continue;
    ratios.push_back(curlSecs / clientSecs);
    clientRates.push_back(megabytes / clientSecs);
    curlRates.push_back(megabytes / curlSecs);
  }
  if (ratios.empty()) {
    std::printf("upload of %d MB: failed (client %s, curl status %s)\n", megabytes, qPrintable(result), qPrintable(curlStatus));
    return;
  }
  std::printf("upload of %d MB, median of %d paired rounds: client %.0f MB/s (%s), curl -F %.0f MB/s (status %s): ratio %.2f "
              "(goal: at least 0.8)\n",
              megabytes, int(ratios.size()), bench::Median(clientRates), qPrintable(result), bench::Median(curlRates),
              qPrintable(curlStatus), bench::Median(ratios));
  std::printf("  peak memory growth of this process: with curl (server alone) %.1f MB, with the client (server and client) "
              "%.1f MB: the client's own about %.1f MB (goal: at most 32)\n",
              curlGrown / 1024.0, clientGrown / 1024.0, (clientGrown - curlGrown) / 1024.0);
}

void PollPass(const Ref<TInstanceData>& instance, const Ref<IMusicDBConnection>& db, int files) {
  QTemporaryDir watched;
  for (int i = 0; i < files; ++i) {
    QFile f(watched.filePath(QStringLiteral("file %1.wav").arg(i, 4, 10, QChar(u'0'))));
    if (f.open(QIODevice::WriteOnly)) f.write("finished");
  }
  auto folders = CreateObject<TDBImporterFolderList>(Ref<IInstanceData>(instance));
  auto folder = CreateObject<TDBImporterFolder>(Ref<IInstanceData>(instance));
  folder->SetFolder(watched.path());
  folders->Add(folder);
  // The clock stands still: the files stay settling, and every pass is the same scan. The clock is
  // the whole process's: a thread of the instance (the message dispatcher's delay thread, the
  // database's connect thread) whose timed wait begins meanwhile waits on it. It is therefore never
  // destroyed (destroying a condition a thread still waits on blocks for ever), and once the real
  // clock is back it jumps ahead, so that such a wait ends and the next one is on the real clock.
  static VirtualClock& clock = *new VirtualClock(std::chrono::system_clock::now());
  const int passes = 20;
  double first = 0, each = 0;
  {
    ScopedClock scoped(clock);
    TDBImporterMonitor monitor(instance, db, folders);
    double cpu = bench::ProcessCpuSeconds();
    monitor.Pass();
    first = bench::ProcessCpuSeconds() - cpu;
    cpu = bench::ProcessCpuSeconds();
    for (int i = 0; i < passes; ++i) monitor.Pass();
    each = (bench::ProcessCpuSeconds() - cpu) / passes;
  }
  clock.Advance(std::chrono::hours(24 * 365));
  std::printf("poll pass over %d finished files: %.1f ms CPU (goal: at most 20); the first, finding them all, %.1f ms\n", files,
              each * 1e3, first * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int searches = bench::EnvInt("VELORA_BENCH_SEARCHES", 1000), megabytes = bench::EnvInt("VELORA_BENCH_UPLOAD_MB", 200),
            files = bench::EnvInt("VELORA_BENCH_FILES", 2000);
  std::printf("Processor: %s\n", bench::ProcessorModel().c_str());
  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass(), &TMusicDBModule::ModuleClass()};
  auto instance = TInstanceData::Create(root.filePath(QStringLiteral("root")), {}, {}, {}, &classes);
  instance->Initialize();
  {
    QTemporaryDir dir;
    bench::TBenchDatabase target{QString(kDialectSQLite)};
    bench::PrepareBenchDatabase(target, dir);
    const QString storage = dir.filePath(QStringLiteral("storage"));
    QDir().mkpath(storage);
    Ref<TBaseDBConnection> db;
    Ref<TDBServerSlot> slot;
    Ref<TDBClientDatabase> client;
    try {
      QString dbid;
      {
        Ref<ISQLConnection> sql = bench::ConnectBenchDatabase(target);
        dbid = CreateMusicDatabase(sql, QString(kDialectSQLite)).DatabaseID;
        BuildLibrary(sql, storage, 5000);
      }
      db = bench::NewBenchConnection(instance, target, dir, dbid);
      db->SetActiveSync();
      slot = CreateObject<TDBServerSlot>(Ref<IInstanceData>(instance), std::dynamic_pointer_cast<ILocalDBConnection>(db));
      slot->SetServerMode(smHTTPS);
      slot->SetSSLPort(0);
      slot->SetActive(true);
      slot->SetEnabled(true);
      if (!slot->IsServing()) throw EMessage(QStringLiteral("the server did not start: ") + slot->GetStartError());
      TVeloraAuthManager auth(Ref<IInstanceData>(instance), slot->GetScope());
      Ref<ISQLConnection> store = TSimpleAuthManager::CreateDBConnection(auth.DBFile());
      QString salt;
      const QString hash = HashPassword(QStringLiteral("bench password"), salt);
      auto user = store->PrepareStatement(QStringLiteral("INSERT INTO auth_users (name, pw_salt, pw_hash) VALUES ('bench', :s, :h)"));
      user->SetStringByName(QStringLiteral("s"), salt);
      user->SetStringByName(QStringLiteral("h"), hash);
      user->ExecuteUpdatePrepared();
      int id = 0;
      {
        auto find = store->PrepareStatement(QStringLiteral("SELECT id FROM auth_users WHERE name='bench'"));
        auto rows = find->ExecuteQueryPrepared();
        if (rows->Next()) id = int(rows->GetInt(1));
      }
      auto grant = store->PrepareStatement(
          QStringLiteral("INSERT INTO auth_user_scopes (user_id, scope_id, permissions) VALUES (:u, :s, "
                         "'{\"UserLevel\":\"Admin\",\"GeneralPermissions\":\"All\"}')"));
      grant->SetIntByName(QStringLiteral("u"), id);
      grant->SetIntByName(QStringLiteral("s"), auth.ScopeID());
      grant->ExecuteUpdatePrepared();
      QString token, refresh;
      auth.CreateToken(id, token, refresh);
      const QString base = QStringLiteral("https://127.0.0.1:%1").arg(slot->ServingSSLPort());
      const QString fingerprint = TIdHTTPEx::PeerCertificateFingerprint(base + QStringLiteral("/api/v1"));

      client = CreateObject<TDBClientDatabase>(Ref<IInstanceData>(instance));
      client->SetHost(QStringLiteral("127.0.0.1"));
      client->SetPort(slot->ServingSSLPort());
      client->SetUseSSL(true);
      client->SetCertificateFingerprint(fingerprint);
      client->SetToken(token);
      client->SetDatabaseID(dbid);
      client->SetActiveSync();

      int localHits = 0, clientHits = 0;
      Searches(*db, 20, localHits);
      Searches(*client, 20, clientHits);
      const double local = Searches(*db, searches, localHits);
      const double remote = Searches(*client, searches, clientHits);
      std::printf("%d item searches: client over HTTPS %.2f ms each (%d hits), local connection %.2f ms each (%d hits): "
                  "ratio %.2f (goal: at most 3)\n",
                  searches, remote * 1e3 / searches, clientHits, local * 1e3 / searches, localHits, remote / local);
      Upload(*client, base, token, storage, megabytes, bench::EnvInt("VELORA_BENCH_UPLOAD_ROUNDS", 5));
      PollPass(instance, db, files);
    } catch (const std::exception& e) {
      std::printf("failed: %s\n", e.what());
    }
    client.reset();
    slot.reset();
    db.reset();
    bench::DropBenchDatabase(target);
  }
  instance->Finalize();
  return 0;
}
