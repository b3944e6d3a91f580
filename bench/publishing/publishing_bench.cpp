// The now-playing publishers on the logger's thread.
//
// Throughput: start/stop report pairs posted to the logger as tickets post them, with one
// interface configured at a time (File, SystemLogFile, XML, SQLite "Database") and then File, XML
// and SQLite together; reports per second (a start and a stop are two reports), the median of
// VELORA_BENCH_RUNS runs (default 5). File and SystemLogFile runs take VELORA_BENCH_PAIRS pairs
// (default 10,000). Every XML document and every SQLite commit is synced to the disk, so those
// runs take VELORA_BENCH_SYNCED_PAIRS pairs (default 500): at the disk's pace 10,000 pairs would
// take minutes per run without changing the figure.
//
// Latency: a system-log line from the post to its line in the system log file, the median over
// VELORA_BENCH_LINES lines (default 500), once with a File interface alone and once with a
// Database interface beside it whose server accepts the connection and never answers (its worker
// holds reports that wait behind the stalled statement). Goal: the stalled case within 20 % of the
// other (ratio at most 1.2).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "bench_instance.h"
#include "framework/sql_access.h"
#include "model/simple_items.h"
#include "publishing/log_interface.h"
#include "publishing/publishing_module.h"

using namespace velora;

namespace {

// One interface's keys in "logging.ini".
struct TInterfaceKeys {
  std::vector<std::pair<QString, QString>> keys;
};

// A listening socket that is never accepted from: the kernel completes the handshakes, and no
// database answer ever comes. Closing it resets the waiting connections.
class TSilentServer {
 public:
  TSilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot open the silent server's socket");
    port_ = ntohs(address.sin_port);
  }
  ~TSilentServer() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// An instance with the publishing module whose logger has the given interfaces (and, when
// `systemLogFile` is set, writes its system log file there).
class TPublishingBench {
 public:
  TPublishingBench(const std::vector<TInterfaceKeys>& interfaces,
                   const QString& systemLogFile = QString())
      : bench_(Options(interfaces, systemLogFile)) {
    logger_ = std::dynamic_pointer_cast<IInstanceServices>(bench_.instance)->GetLogger();
    if (!logger_) throw std::runtime_error("the instance has no logger");
    if (logger_->GetLogInterfaces()->GetCount() != int(interfaces.size()))
      throw std::runtime_error("the log interfaces were not all made");
    // As the playout role does once it runs.
    logger_->GetLogInterfaces()->SetActive(true);
    item_ = Supports<IPlaylistItem>(bench_.instance->GetFactory()->CreateDummyPlaylistItem());
    if (!item_) throw std::runtime_error("no playlist item");
    item_->SetTitle(QStringLiteral("Title of the benchmark's item"));
    item_->SetArtist(QStringLiteral("Artist"));
    item_->SetDuration(180);
  }

  // Posts `pairs` start/stop reports and waits until the logger and every interface's worker have
  // handled them; the wall time taken.
  double Reports(int pairs) {
    const double start = bench::WallSeconds();
    for (int i = 0; i < pairs; ++i) {
      const QString id = QStringLiteral("play-%1").arg(i);
      logger_->InternalStartLog(item_, 0, true, id);
      logger_->InternalStopLog(item_, 0, true, id, 180.0);
    }
    WaitForLogger();
    Ref<ILogInterfaceList> list = logger_->GetLogInterfaces();
    for (int i = 0; i < list->GetCount(); ++i)
      if (auto log = std::dynamic_pointer_cast<TBaseLogInterface>(list->GetItem(i)))
        if (!log->WaitForWorker(std::chrono::minutes(10)))
          throw std::runtime_error("a worker did not finish");
    const double seconds = bench::WallSeconds() - start;
    // A report that failed would make the figure meaningless.
    WaitForLogger();
    Ref<ILogEntryList> entries = logger_->GetEntries();
    TReadScope read(*entries);
    for (int i = 0; i < entries->GetCount(); ++i)
      if (entries->GetItem(i)->GetMessage().startsWith(QStringLiteral("Logging error")))
        throw std::runtime_error(entries->GetItem(i)->GetMessage().toStdString());
    return seconds;
  }

  // Posts start reports without waiting for them (they queue behind a stalled interface).
  void PostStarts(int count) {
    for (int i = 0; i < count; ++i)
      logger_->InternalStartLog(item_, 0, true, QStringLiteral("queued-%1").arg(i));
    WaitForLogger();
  }

  // Every message posted to the logger so far has been handled: a local-only marker line has
  // reached the in-memory list.
  void WaitForLogger() {
    const QString marker = QStringLiteral("-- bench marker %1 --").arg(++markers_);
    logger_->SystemLog(lcDebug, marker, true);
    Ref<ILogEntryList> entries = logger_->GetEntries();
    const bool seen = bench::SpinUntil(
        [&] {
          TReadScope read(*entries);
          const int count = entries->GetCount();
          return count > 0 && entries->GetItem(count - 1)->GetMessage() == marker;
        },
        600);
    if (!seen) throw std::runtime_error("the logger did not catch up");
  }

  // The seconds from posting a system-log line to its line in `file`, per line.
  std::vector<double> LineLatencies(const QString& file, int lines) {
    const QByteArray path = QFile::encodeName(file);
    std::vector<double> latencies;
    latencies.reserve(size_t(lines));
    const auto size = [&] {
      struct stat info {};
      return ::stat(path.constData(), &info) == 0 ? int64_t(info.st_size) : int64_t(-1);
    };
    for (int i = 0; i < lines; ++i) {
      const int64_t before = size();
      const double start = bench::WallSeconds();
      logger_->SystemLog(lcInfo, QStringLiteral("A line of the benchmark, number %1").arg(i));
      if (!bench::SpinUntil([&] { return size() > before; }, 60))
        throw std::runtime_error("a line was not written");
      latencies.push_back(bench::WallSeconds() - start);
    }
    return latencies;
  }

  // No interface's worker holds a report.
  bool WorkersIdle() {
    Ref<ILogInterfaceList> list = logger_->GetLogInterfaces();
    for (int i = 0; i < list->GetCount(); ++i)
      if (auto log = std::dynamic_pointer_cast<TBaseLogInterface>(list->GetItem(i)))
        if (!log->WaitForWorker(std::chrono::milliseconds(0))) return false;
    return true;
  }

 private:
  static bench::TBenchInstanceOptions Options(const std::vector<TInterfaceKeys>& interfaces,
                                              const QString& systemLogFile) {
    bench::TBenchInstanceOptions options;
    options.modules = {&TPublishingModule::ModuleClass()};
    options.prepare = [interfaces, systemLogFile](const QString& root) {
      const QString config = root + QStringLiteral("/config");
      if (!QDir().mkpath(config)) throw std::runtime_error("cannot make the configuration folder");
      Ref<IConfiguration> ini = CreateIniFileConfiguration(config);
      for (size_t i = 0; i < interfaces.size(); ++i)
        for (const auto& [key, value] : interfaces[i].keys)
          ini->WriteString(ccLogging, QStringLiteral("LogInterface%1").arg(i), key, value);
      if (!systemLogFile.isEmpty())
        ini->WriteString(ccMain, QStringLiteral("SystemLogFile"), QStringLiteral("Filename"),
                         systemLogFile);
    };
    return options;
  }

  bench::TBenchInstance bench_;
  Ref<ILogger> logger_;
  Ref<IPlaylistItem> item_;
  int markers_ = 0;
};

// A temporary folder of the benchmark's own for the interfaces' files.
struct TFolder {
  QTemporaryDir dir;
  QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
};

TInterfaceKeys FileKind(const TFolder& folder) {
  return {{{QStringLiteral("Type"), QStringLiteral("File")},
           {QStringLiteral("Filename"), folder.Path(QStringLiteral("plays.txt"))},
           {QStringLiteral("StartFormat"), QStringLiteral("%Y-%M-%D %h:%m:%s start %a - %b")},
           {QStringLiteral("StopFormat"), QStringLiteral("%Y-%M-%D %h:%m:%s stop %a - %b (%d)")}}};
}

TInterfaceKeys SystemLogFileKind(const TFolder& folder) {
  // Item reports write nothing here: the run measures the filter and hand-over of each report.
  return {{{QStringLiteral("Type"), QStringLiteral("SystemLogFile")},
           {QStringLiteral("Filename"), folder.Path(QStringLiteral("system.txt"))}}};
}

TInterfaceKeys XMLKind(const TFolder& folder) {
  return {{{QStringLiteral("Type"), QStringLiteral("XML")},
           {QStringLiteral("Filename"), folder.Path(QStringLiteral("nowplaying.xml"))},
           {QStringLiteral("XMLTemplate"),
            QStringLiteral("<nowplaying><artist>%a</artist><title>%b</title><next>%+b</next>"
                           "<length>%d</length></nowplaying>")},
           {QStringLiteral("Scope"), QStringLiteral("OnStart,OnStop")}}};
}

TInterfaceKeys SQLiteKind(const TFolder& folder) {
  const QString url = QStringLiteral("DriverID=SQLite;Database=\"%1\"")
                          .arg(folder.Path(QStringLiteral("plays.db")));
  CreateSQLConnection(url)
      ->PrepareStatement(QStringLiteral(
          "CREATE TABLE IF NOT EXISTS plays (id TEXT, artist TEXT, title TEXT, dur TEXT)"))
      ->ExecuteUpdatePrepared();
  return {{{QStringLiteral("Type"), QStringLiteral("Database")},
           {QStringLiteral("URL"), url},
           {QStringLiteral("StartStatement"),
            QStringLiteral("INSERT INTO plays VALUES (%g, %a, %b, %d)")},
           {QStringLiteral("StopStatement"),
            QStringLiteral("INSERT INTO plays VALUES (%g, %a, %b, %d)")}}};
}

void Throughput(const char* what,
                const std::function<std::vector<TInterfaceKeys>(const TFolder&)>& kinds, int pairs,
                int runs) {
  std::vector<double> rates;
  for (int run = 0; run < runs; ++run) {
    TFolder folder;
    TPublishingBench bench(kinds(folder));
    rates.push_back(2.0 * pairs / bench.Reports(pairs));
  }
  // Other work on a shared machine only ever slows a run: the highest rate is the least disturbed.
  std::printf("%-28s %6d pairs: %10.0f reports/s (median of %d runs, best %.0f)\n", what, pairs, bench::Median(rates),
              runs, *std::max_element(rates.begin(), rates.end()));
  std::fflush(stdout);
}

// A system-log line's latency, per line, with a File interface; `withStall` adds a Database
// interface whose server never answers, with reports waiting behind its first statement.
std::vector<double> LineLatencies(bool withStall, int lines) {
  TFolder folder;
  TSilentServer silent;
  const QString logFile = folder.Path(QStringLiteral("system.log"));
  std::vector<TInterfaceKeys> kinds{FileKind(folder)};
  if (withStall)
    kinds.push_back(
        {{{QStringLiteral("Type"), QStringLiteral("Database")},
          {QStringLiteral("URL"),
           QStringLiteral("DriverID=PG;Server=127.0.0.1;Port=%1;Database=x;User_Name=u")
               .arg(silent.Port())},
          {QStringLiteral("StartStatement"), QStringLiteral("INSERT INTO plays VALUES (%b)")}}});
  TPublishingBench bench(kinds, logFile);
  // With the stall, the first statement waits for the silent server and the others queue behind it.
  bench.PostStarts(3);
  std::vector<double> figures = bench.LineLatencies(logFile, lines);
  if (withStall && bench.WorkersIdle())
    throw std::runtime_error("the Database interface did not stall");
  // Resets the waiting connection, so that the worker ends with the instance.
  silent.Close();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = bench::EnvInt("VELORA_BENCH_RUNS", 5);
  const int pairs = bench::EnvInt("VELORA_BENCH_PAIRS", 10000);
  const int syncedPairs = bench::EnvInt("VELORA_BENCH_SYNCED_PAIRS", 500);
  const int lines = bench::EnvInt("VELORA_BENCH_LINES", 500);
  std::printf("%s; load %.1f\n", bench::ProcessorModel().c_str(), bench::LoadAverage());
  try {
    std::printf("Reports per second on the logger's thread, one interface at a time:\n");
    Throughput(
        "File", [](const TFolder& f) { return std::vector{FileKind(f)}; }, pairs, runs);
    Throughput(
        "SystemLogFile", [](const TFolder& f) { return std::vector{SystemLogFileKind(f)}; }, pairs,
        runs);
    Throughput(
        "XML (synced)", [](const TFolder& f) { return std::vector{XMLKind(f)}; }, syncedPairs,
        runs);
    Throughput(
        "Database, SQLite (synced)", [](const TFolder& f) { return std::vector{SQLiteKind(f)}; },
        syncedPairs, runs);
    Throughput(
        "File + XML + SQLite",
        [](const TFolder& f) {
          return std::vector{FileKind(f), XMLKind(f), SQLiteKind(f)};
        },
        syncedPairs, runs);

    std::printf(
        "System-log line latency (post to the line in the system log file), %d rounds of %d "
        "lines:\n",
        runs, lines);
    // The two cases take turns, so that a change of the machine's load falls on both alike.
    std::vector<double> plain, stalled;
    for (int round = 0; round < runs; ++round)
      for (const bool withStall : {round % 2 == 0, round % 2 != 0}) {
        std::vector<double> figures = LineLatencies(withStall, lines);
        (withStall ? stalled : plain)
            .insert((withStall ? stalled : plain).end(), figures.begin(), figures.end());
      }
    const double p = bench::Median(plain), s = bench::Median(stalled);
    std::printf("  without a Database interface: median %8.1f us\n", p * 1e6);
    std::printf("  with a stalled Database:      median %8.1f us\n", s * 1e6);
    std::printf("  ratio %.2f (goal at most 1.2)\n", p > 0 ? s / p : 0.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "publishing_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
