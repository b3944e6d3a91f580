// From the peer to the command: a MIDI note sent on a JACK port (dummy driver at 48 kHz with
// 64-frame periods, so one period is 1.3 ms) and a serial line written into a socat pseudo-
// terminal pair, each until the remote controller's "EXECUTE" of its command arrives.
// VELORA_BENCH_ROUNDS (default 2,000) of each; the median and the 99th percentile in ms are
// printed; the goal is a 99th percentile under 5 ms. The JACK server and socat are started here
// (jackd2 and socat, which scripts/setup installs).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include "application/ini_configuration.h"
#include "application/remote_controller.h"
#include "bench_instance.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "remotes/core_remote_module.h"
#include "remotes/midi.h"

using namespace velora;
using TSteadyClock = std::chrono::steady_clock;

namespace {

// The arrival times of the "EXECUTE" commands seen so far.
struct TArrivals {
  // Guards `seen`, which Add fills from the message queue's handler and main empties before each
  // round.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<QString, TSteadyClock::time_point>> seen;
  void Add(const QString& command) {
    std::lock_guard lock(mutex);
    // The time is taken here, on arrival, so the delay until WaitFor's next look at the list does
    // not count in the result.
    seen.emplace_back(command, TSteadyClock::now());
    changed.notify_all();
  }
  // Waits (running the main thread's events, where the serial ports read) for `command`.
  bool WaitFor(const QString& command, TSteadyClock::time_point& at, std::chrono::milliseconds limit) {
    const auto end = TSteadyClock::now() + limit;
    while (TSteadyClock::now() < end) {
      {
        // The lock must end before the events run below: an Add called from this thread's events
        // would otherwise deadlock on the non-recursive mutex.
        std::unique_lock lock(mutex);
        for (const auto& [c, t] : seen)
          if (c == command) {
            at = t;
            return true;
          }
      }
      // Returns as soon as no event is pending, so the loop polls without sleeping and serial
      // input is picked up at once.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    // On a timeout `at` keeps its old value; callers may use it only after true.
    return false;
  }
};

// Sorts its own copy and takes the element at index p * size, rounded down and capped at the last:
// 2,000 values at 0.99 give index 1980, ten values give index 9.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// A round that timed out has no entry in `ms`, so the first count can be below `rounds`, and the
// figures cover only the commands that arrived.
void Print(const char* what, const std::vector<double>& ms, int rounds) {
  std::printf("%-28s %5zu/%d  median %7.3f ms  p99 %7.3f ms  (goal p99 < 5 ms: %s)\n", what, ms.size(), rounds,
              bench::Median(ms), Percentile(ms, 0.99), Percentile(ms, 0.99) < 5.0 ? "met" : "MISSED");
}

// Checks every 20 ms and once more at the end. The limit counts only the sleeps, and no Qt events
// run meanwhile.
bool WaitUntil(const std::function<bool()>& done, int limitMs) {
  for (int waited = 0; waited < limitMs; waited += 20) {
    if (done()) return true;
    QThread::msleep(20);
  }
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 2000);
  QTemporaryDir dir;

  // The peers.
  const QByteArray jackName = "velora-bench-" + QByteArray::number(QCoreApplication::applicationPid());
  // Keeps the JACK library from starting a server of its own. These variables must be set before
  // jackd starts and before the first client opens; the process ID in the name keeps this server
  // apart from others.
  qputenv("JACK_NO_START_SERVER", "1");
  qputenv("JACK_DEFAULT_SERVER", jackName);
  qputenv("VELORA_MIDI_API", "jack");
  QProcess jackd;
  jackd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  jackd.start(QStringLiteral("jackd"), {QStringLiteral("-n"), QString::fromLatin1(jackName), QStringLiteral("-d"),
                                        QStringLiteral("dummy"), QStringLiteral("-r"), QStringLiteral("48000"),
                                        QStringLiteral("-p"), QStringLiteral("64")});
  const QString near = dir.filePath(QStringLiteral("near")), far = dir.filePath(QStringLiteral("far"));
  QProcess socat;
  // Raw mode without echo passes the bytes unchanged; otherwise the terminal could turn the
  // carriage return that ends each command into a newline.
  socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + near,
                                        QStringLiteral("pty,raw,echo=0,link=") + far});
  // A started process is not yet a ready one: the two links show that socat is ready, while the
  // loop below finds out when jackd accepts clients.
  if (!jackd.waitForStarted() || !socat.waitForStarted() ||
      !WaitUntil([&] { return QFile::exists(near) && QFile::exists(far); }, 10000)) {
    std::fprintf(stderr, "jackd or socat did not start (scripts/setup installs jackd2 and socat)\n");
    return 1;
  }
  std::unique_ptr<RtMidiOut> out;
  for (int attempt = 0; attempt < 100 && !out; ++attempt) {
    try {
      out = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "VeloraBench");
      out->openVirtualPort("MIDI test port");
    } catch (const RtMidiError&) {
      // An object whose port failed to open must go, or the loop would end with it. The 100
      // attempts, 100 ms apart, allow about ten seconds.
      out.reset();
      QThread::msleep(100);
    }
  }
  if (!out) {
    std::fprintf(stderr, "the JACK server did not come up\n");
    return 1;
  }

  bench::TBenchInstanceOptions options;
  options.modules = {&TCoreRemoteModule::ModuleClass(), &TWindowsMidiModule::ModuleClass()};
  options.prepare = [&](const QString& root) {
    Ref<IConfiguration> config = CreateIniFileConfiguration(root + QStringLiteral("/config/"));
    config->WriteString(ccSerial, QStringLiteral("COM1"), QStringLiteral("Device"), far);
  };
  bench::TBenchInstance bench(options);
  Ref<IRemoteController> controller = bench.instance->GetRemoteController();
  int device = -1;
  // Finds the test port's index by part of its name, as the listed name may hold more than the
  // port's own. The port must already be open here.
  for (int i = 0; i < bench.instance->GetModules()->GetCount() && device < 0; ++i)
    if (auto midi = std::dynamic_pointer_cast<IMidiModule>(bench.instance->GetModules()->GetItem(i))) {
      Ref<IStrings> names = midi->GetInputDevices();
      for (int d = 0; d < names->GetCount(); ++d)
        if (names->GetItem(d).contains(QStringLiteral("MIDI test port"))) device = d;
    }
  if (device < 0) {
    std::fprintf(stderr, "the MIDI module does not list the test port\n");
    return 1;
  }
  // Status 144 is 0x90 and Data1 64 is 0x40, the first two bytes of the notes sent below; with any
  // third byte accepted, 0x90 0x40 0x05 is expected as "NOTE 5".
  auto sections = TConfigStringListList::Create();
  for (const QStringList& lines :
       {QStringList{QStringLiteral("Type=Serial"), QStringLiteral("Port=COM1")},
        QStringList{QStringLiteral("Type=MIDI"), QStringLiteral("Device=%1").arg(device),
                    QStringLiteral("Command0_Type=MidiCommand"), QStringLiteral("Command0_Status=144"),
                    QStringLiteral("Command0_Data1=64"), QStringLiteral("Command0_Data2Condition=Any"),
                    QStringLiteral("Command0_Command=NOTE $DATA2")}}) {
    auto values = TConfigStringList::Create();
    for (const QString& line : lines) values->Add(line);
    sections->Add(values);
  }
  controller->SetConfig(sections);
  TArrivals arrivals;
  IMessageDispatcher* dispatcher = bench.instance->GetMessageDispatcher();
  const TMessageHandle handle = dispatcher->CreateQueue(
      [&](const Ref<IBaseMessage>& message) {
        if (message->GetMessageType() == QStringLiteral("EXECUTE")) arrivals.Add(message->GetData(0).toString());
      },
      false);
  // The observer is added before activation, so that no early command is missed.
  controller->AddObserver(handle);
  controller->SetActive(true);

  const int serialFd = ::open(near.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  std::vector<double> serialMs, midiMs;
  TSteadyClock::time_point at;
  // JACK connects an opened port within a few periods; messages before that are lost.
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Velocity 0 is not used in the measured rounds, so a late answer to one of these notes cannot
    // pass for a measured one.
    std::vector<unsigned char> note{0x90, 0x40, 0x00};
    out->sendMessage(&note);
    if (arrivals.WaitFor(QStringLiteral("NOTE 0"), at, std::chrono::milliseconds(50))) break;
  }
  for (int i = 0; i < rounds; ++i) {
    const QByteArray line = "SERIAL " + QByteArray::number(i) + "\r";
    {
      std::lock_guard lock(arrivals.mutex);
      arrivals.seen.clear();
    }
    const auto sent = TSteadyClock::now();
    if (::write(serialFd, line.constData(), size_t(line.size())) != line.size()) break;
    // The command is expected without its carriage return. After five seconds the round is
    // dropped, and its late answer cannot match a later number.
    if (arrivals.WaitFor(QString::fromLatin1(line.chopped(1)), at, std::chrono::seconds(5)))
      serialMs.push_back(std::chrono::duration<double, std::milli>(at - sent).count());
  }
  for (int i = 0; i < rounds; ++i) {
    // Velocity i % 127 + 1: each command text differs from the last.
    std::vector<unsigned char> note{0x90, 0x40, static_cast<unsigned char>(i % 127 + 1)};
    {
      std::lock_guard lock(arrivals.mutex);
      // Needed because the texts repeat: round 127 sends velocity 1 again, and the arrival kept
      // from round 0 would match at once with a time before the sending.
      arrivals.seen.clear();
    }
    const auto sent = TSteadyClock::now();
    out->sendMessage(&note);
    if (arrivals.WaitFor(QStringLiteral("NOTE %1").arg(i % 127 + 1), at, std::chrono::seconds(5)))
      midiMs.push_back(std::chrono::duration<double, std::milli>(at - sent).count());
  }
  ::close(serialFd);
  Print("serial line to EXECUTE", serialMs, rounds);
  Print("MIDI note to EXECUTE", midiMs, rounds);

  controller->SetActive(false);
  // The observer goes before its queue, so the controller does not keep a deleted handle. The
  // queue's handler refers to `arrivals`, so it must be gone before main returns.
  controller->RemoveObserver(handle);
  dispatcher->DeleteQueue(handle);
  controller->Clear();
  // Closes the JACK client while its server still runs.
  out.reset();
  socat.terminate();
  jackd.terminate();
  socat.waitForFinished();
  jackd.waitForFinished();
  return 0;
}
