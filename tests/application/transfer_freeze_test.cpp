// A long HTTP or FTP transfer on the freeze-watched thread is no freeze: the transfers give their
// sign of life from their progress callbacks. The check runs on the virtual clock, which the test
// moves on in steps shorter than the freeze timeout, each after the transfer showed progress.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "application/crash_report.h"
#include "application/net_clients.h"
#include "base/clock.h"
#include "net_peers.h"

namespace velora {
namespace {

constexpr int kFileSize = 4 * 1024 * 1024;

// Sends 16 KiB every 20 ms until <folder>/stop exists, then the rest at once.
const char* kSlowHttpServer = R"PY(
import http.server as hs, os, ssl, sys, time
d, tls = sys.argv[1], False
size = int(sys.argv[2])
class H(hs.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        sent = 0
        while sent < size:
            n = min(16384, size - sent)
            self.wfile.write(b"a" * n); self.wfile.flush(); sent += n
            if not os.path.exists(d + "/stop"): time.sleep(0.02)
)PY";

// Serves <folder>/pub anonymously, reading files 16 KiB every 20 ms until <folder>/stop exists.
const char* kSlowFtpServer = R"PY(
import os, sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
d = sys.argv[1]
class Slow:
    def __init__(self, f): self.f, self.name, self.closed = f, f.name, False
    def read(self, n):
        if not os.path.exists(d + "/stop"): time.sleep(0.02)
        return self.f.read(min(n, 16384))
    def seek(self, *a): return self.f.seek(*a)
    def close(self): self.closed = True; self.f.close()
class FS(AbstractedFS):
    def open(self, filename, mode): return Slow(open(filename, mode))
a = DummyAuthorizer(); a.add_anonymous(d + "/pub")
h = FTPHandler; h.authorizer = a; h.abstracted_fs = FS; h.use_sendfile = False
srv = FTPServer(("127.0.0.1", 0), h)
print(srv.socket.getsockname()[1], flush=True)
srv.serve_forever()
)PY";

// The virtual clock of one test. Threads of objects that earlier tests left running may start an
// endless wait on it while it is the process's clock; once the real clock is back, the clock is
// moved to the end of time, so that they go back to the real clock before this one goes. (Moving
// the clock wakes its waiters only when one of them has a deadline: a helper waits with one.)
class TTestVirtualClock {
public:
  TTestVirtualClock() { scoped_.emplace(clock_); }
  ~TTestVirtualClock() {
    const Nanoseconds soon = clock_.Monotonic() + Nanoseconds(1);
    std::thread helper([] {
      ClockCondition never;
      std::mutex mutex;
      std::unique_lock lock(mutex);
      never.WaitFor(lock, Nanoseconds(1), [] { return false; });
    });
    for (int i = 0; i < 3000 && clock_.NextDeadline() > soon; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    scoped_.reset();
    clock_.AdvanceTo(Nanoseconds::max());
    helper.join();
    for (int i = 0; i < 3000 && clock_.WaiterCount() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  VirtualClock& operator*() { return clock_; }
  VirtualClock* operator->() { return &clock_; }

private:
  // Never freed: a waiter woken by the last move may be about to wait on it again when the count
  // reads zero, so the clock outlives every thread of the process.
  VirtualClock& clock_ = *new VirtualClock;
  std::optional<ScopedClock> scoped_;
};

class TransferFreezeTest : public ::testing::Test {
protected:
  void SetUp() override { saved_ = GetCrashReportSettings(); }
  void TearDown() override { SetCrashReportSettings(saved_); }

  QString ReportFile() const { return QDir(dir_.path()).filePath(QStringLiteral("report.txt")); }
  // Reports go to ReportFile; a thread without a sign of life for 10 s is frozen.
  void WatchWithTenSecondTimeout() {
    TCrashReportSettings settings;
    settings.ReportFile = ReportFile();
    settings.FreezeTimeoutMs = 10000;
    SetCrashReportSettings(settings);
  }
  // The server sends the rest of its data at once.
  void LetTheServerFinish() {
    QFile stop(QDir(dir_.path()).filePath(QStringLiteral("stop")));
    EXPECT_TRUE(stop.open(QIODevice::WriteOnly));
  }

  // Runs `transfer` on a watched thread while the virtual clock moves on 2 minutes in 5-second
  // steps (freeze timeout 10 s), each step only after the transfer gave a sign of life at the
  // clock's current time; then lets the server finish.
  void RunWatchedTransfer(const std::function<void()>& transfer) {
    WatchWithTenSecondTimeout();
    TTestVirtualClock clock;
    std::atomic<bool> started{false}, done{false};
    std::thread watched([&] {
      StartFreezeCheck();
      started = true;
      transfer();
      done = true;
    });
    while (!started.load()) std::this_thread::yield();
    EXPECT_TRUE(clock->WaitForWaiters(1));
    for (int step = 0; step < 24; ++step) {
      clock->Advance(std::chrono::seconds(5));
      const int64_t now = Clock::Current().MonotonicMs();
      // Real time, generously: the progress callback comes with every block and about once a
      // second while the transfer waits.
      bool alive = false;
      for (int i = 0; i < 3000 && !alive && !done.load(); ++i) {
        alive = FreezeCheckLastSignOfLifeMs() >= now;
        if (!alive) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      alive = alive || FreezeCheckLastSignOfLifeMs() >= now;
      // (On a failure the loop ends, and the server and the thread are still let finish.)
      EXPECT_TRUE(alive) << "no sign of life after " << (step + 1) * 5 << " s (transfer done: " << done.load() << ")";
      EXPECT_FALSE(done.load()) << "the transfer ended before the two minutes were over";
      if (!alive || done.load()) break;
    }
    LetTheServerFinish();
    watched.join();
    StopFreezeCheck();
  }

  QTemporaryDir dir_;
  test::TPythonPeer server_;
  TCrashReportSettings saved_;
};

TEST_F(TransferFreezeTest, ASlowHttpDownloadOnTheWatchedThreadIsNoFreeze) {
  ASSERT_TRUE(server_.Start(dir_.path(), test::ServeHttpScript(kSlowHttpServer), {dir_.path(), QString::number(kFileSize)}));
  QString body;
  RunWatchedTransfer([&] {
    TIdHTTPEx client(nullptr, false, 60000);
    client.SetMaxAnswerBytes(kFileSize);  // more than a small answer
    body = client.Get(QStringLiteral("http://127.0.0.1:%1/slow").arg(server_.Port()));
  });
  EXPECT_EQ(body.size(), kFileSize);
  EXPECT_FALSE(QFile::exists(ReportFile())) << "a freeze was reported";
}

TEST_F(TransferFreezeTest, ASlowFtpDownloadOnTheWatchedThreadIsNoFreeze) {
  ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("pub")));
  QFile source(QDir(dir_.path()).filePath(QStringLiteral("pub/long.bin")));
  ASSERT_TRUE(source.open(QIODevice::WriteOnly));
  ASSERT_TRUE(source.resize(kFileSize));
  source.close();
  ASSERT_TRUE(server_.Start(dir_.path(), QString::fromUtf8(kSlowFtpServer), {dir_.path()}));
  const QString dest = QDir(dir_.path()).filePath(QStringLiteral("long.out"));
  RunWatchedTransfer([&] {
    FTPDownloadFile(nullptr, QStringLiteral("127.0.0.1"), QString::number(server_.Port()), QStringLiteral("long.bin"),
                    dest, QString(), QString());
  });
  EXPECT_EQ(QFileInfo(dest).size(), kFileSize);
  EXPECT_FALSE(QFile::exists(ReportFile())) << "a freeze was reported";
}

// A transfer on another thread gives no sign of life for the watched one: a background download
// never hides a frozen user interface.
TEST_F(TransferFreezeTest, ATransferOnAnotherThreadGivesTheWatchedThreadNoSignOfLife) {
  ASSERT_TRUE(server_.Start(dir_.path(), test::ServeHttpScript(kSlowHttpServer), {dir_.path(), QString::number(kFileSize)}));
  WatchWithTenSecondTimeout();
  TTestVirtualClock clock;
  std::atomic<bool> release{false};
  std::thread watched([&] {
    StartFreezeCheck();
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  EXPECT_TRUE(clock->WaitForWaiters(1));
  const int64_t before = FreezeCheckLastSignOfLifeMs();
  std::thread background([&] {
    TIdHTTPEx client(nullptr, false, 60000);
    client.SetMaxAnswerBytes(kFileSize);
    client.Get(QStringLiteral("http://127.0.0.1:%1/slow").arg(server_.Port()));
  });
  // Let the background download run a while; the watched thread gives nothing meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(FreezeCheckLastSignOfLifeMs(), before);
  clock->Advance(std::chrono::seconds(11));
  for (int i = 0; i < 3000 && !QFile::exists(ReportFile()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(QFile::exists(ReportFile()));
  LetTheServerFinish();
  background.join();
  release = true;
  watched.join();
  StopFreezeCheck();
}

}  // namespace
}  // namespace velora
