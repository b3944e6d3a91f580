// The Brenvo console remote on an offline playout instance with a 24-player cart wall (4 x 6, one
// sox-made cart per player), over the stand-in console library:
// - a switch callback entered on the library's own thread until the remote controller's "EXECUTE"
//   of its command arrives: VELORA_BENCH_ROUNDS (default 2,000) events, median and 99th percentile
//   in ms printed; the goal is a 99th percentile under 5 ms. The same from the request to the
//   stand-in, which starts a thread per event, is printed besides;
// - the cart wall's players started and stopped by text commands until the cart wall has reported
//   VELORA_BENCH_CHANGES (default 1,000) state changes, once with the A and B buttons vertical (an
//   LED for each of the 24) and once with the A buttons (players 1..8): the LED calls the library
//   received against the changes of players that have an LED; the goal is exactly one call per
//   such change.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "application/ini_configuration.h"
#include "application/remote_controller.h"
#include "audiolib/fixtures.h"
#include "bench_support.h"
#include "engine/bass_audio_module.h"
#include "engine/no_audio_device.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "framework/message_queue.h"
#include "framework/work_in_flight.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "playout/cartwall_control.h"
#include "playout/cartwall_items.h"
#include "playout/cartwall_module.h"
#include "playout/playout_instance.h"
#include "playout/playout_module.h"
#include "remotes/brenvo.h"
#include "remotes/brenvo_types.h"

using namespace velora;
using TSteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kColumns = 4, kRows = 6, kPlayers = kColumns * kRows;
// A switch that is neither an LED button nor a channel strip: it runs its own command only.
constexpr int kSwitch = 26;

// The stand-in's test hooks, from the same library the remote opens.
struct TStandIn {
  TStandIn() {
    handle = dlopen("libbrenvo.so", RTLD_NOW);
    if (!handle) return;
    log = reinterpret_cast<const char* (*)()>(dlsym(handle, "standIn_CallLog"));
    clearLog = reinterpret_cast<void (*)()>(dlsym(handle, "standIn_ClearCallLog"));
    fireSwitch = reinterpret_cast<void (*)(int, unsigned char)>(dlsym(handle, "standIn_FireSwitch"));
    lastSwitchCallNs = reinterpret_cast<long long (*)()>(dlsym(handle, "standIn_LastSwitchCallNs"));
  }
  ~TStandIn() {
    if (handle) dlclose(handle);
  }
  bool Ready() const { return handle && log && clearLog && fireSwitch && lastSwitchCallNs; }
  // When the library's thread entered the switch callback last (the steady clock is CLOCK_MONOTONIC).
  TSteadyClock::time_point LastSwitchCall() const {
    return TSteadyClock::time_point(std::chrono::nanoseconds(lastSwitchCallNs()));
  }
  void* handle = nullptr;
  const char* (*log)() = nullptr;
  void (*clearLog)() = nullptr;
  void (*fireSwitch)(int, unsigned char) = nullptr;
  long long (*lastSwitchCallNs)() = nullptr;
};

// The commands the remote controller executed and the cart wall's state changes, with the time
// each arrived (a queue of its own thread, so the time is taken as the message comes).
struct TSeen {
  std::mutex mutex;
  std::vector<std::pair<QString, TSteadyClock::time_point>> executed;
  std::vector<std::pair<int, int>> changes;  // player, new state

  bool Executed(const QString& command, TSteadyClock::time_point& at) {
    std::lock_guard lock(mutex);
    for (const auto& [c, t] : executed)
      if (c == command) {
        at = t;
        return true;
      }
    return false;
  }
  size_t ChangeCount() {
    std::lock_guard lock(mutex);
    return changes.size();
  }
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The engine's messages of the last calls are handled (the instance's queue runs on this thread).
bool Settle() {
  return WaitForNoWorkInFlight(std::chrono::seconds(30), [] { QCoreApplication::processEvents(); });
}

// Runs this thread's events until `done` holds or `seconds` have passed.
template <class Done>
bool PumpUntil(Done done, double seconds) {
  const auto limit = TSteadyClock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (TSteadyClock::now() > limit) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

int CountLEDCalls(const QString& log) {
  int calls = 0;
  for (const QString& line : log.split(u'\n', Qt::SkipEmptyParts))
    if (line.startsWith(QStringLiteral("SetLed ")) || line.startsWith(QStringLiteral("SetLedBlink "))) ++calls;
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 2000);
  const int wantedChanges = bench::EnvInt("VELORA_BENCH_CHANGES", 1000);
  TStandIn library;
  if (!library.Ready()) {
    std::fprintf(stderr, "the console stand-in library did not load: %s\n", dlerror());
    return 1;
  }

  QTemporaryDir root;
  QDir().mkpath(root.path() + QStringLiteral("/config"));
  {
    Ref<IConfiguration> config = CreateIniFileConfiguration(root.path() + QStringLiteral("/config/"));
    config->WriteInteger(ccMain, QStringLiteral("Cartwall"), QStringLiteral("PlayerCountX"), kColumns);
    config->WriteInteger(ccMain, QStringLiteral("Cartwall"), QStringLiteral("PlayerCountY"), kRows);
  }
  SetNoAudioOfflineMode(true);
  static const TModuleClassList classes{&TCoreModule::ModuleClass(),     &TBassAudioModule::ModuleClass(),
                                        &TPlayoutModule::ModuleClass(),  &TPlaylistModule::ModuleClass(),
                                        &TCartwallModule::ModuleClass(), &TBrenvoModule::ModuleClass()};
  Ref<TPlayoutInstance> instance = TInstanceData::Create<TPlayoutInstance>(root.path(), {}, {}, {}, &classes);
  instance->Initialize();
  instance->InitializePlayout();
  int status = 0;
  {
    Ref<ICartwallControl> cartwall = instance->GetCartwallControl();
    auto controller = std::dynamic_pointer_cast<TRemoteController>(instance->GetRemoteController());
    if (!cartwall || !controller || cartwall->GetPlayerCount() != kPlayers) {
      std::fprintf(stderr, "the playout instance has no cart wall of %d players\n", kPlayers);
      instance->Finalize();
      return 1;
    }

    // One cart per player, each a file of its own.
    for (int n = 1; n <= kPlayers; ++n) {
      const std::string file = root.filePath(QStringLiteral("cart%1.wav").arg(n)).toStdString();
      audio::fixtures::MakeProgramWav(file, {30.0, 44100, 2, n});
      auto item = CreateObject<TFilePlaylistItem>(instance);
      item->SetFilename(QString::fromStdString(file));
      auto cart = CreateObject<TAudioCartwallItem>(instance, item);
      cart->SetRect(QRect(QPoint((n - 1) % kColumns, (n - 1) / kColumns), QSize(1, 1)));
      cartwall->GetActivePage()->GetItems()->Add(cart);
    }
    const auto AllReady = [&] {
      TPlayerStateArray states;
      cartwall->GetActivePagePlayerStates(states);
      for (int n = 1; n <= kPlayers; ++n)
        if (n >= int(states.size()) || states[size_t(n)] != psStopped) return false;
      return true;
    };
    if (!PumpUntil([&] { return Settle() && AllReady(); }, 60)) {
      std::fprintf(stderr, "the carts did not load\n");
      status = 1;
    }

    // The console, its switch running a command of its own on and off.
    auto sections = TConfigStringListList::Create();
    auto values = TConfigStringList::Create();
    for (const QString& line : {QStringLiteral("Type=Brenvo"), QStringLiteral("CartwallButtons=AandBButtonsVertical"),
                                QStringLiteral("Switch_%1_On=SWITCH ON").arg(kSwitch),
                                QStringLiteral("Switch_%1_Off=SWITCH OFF").arg(kSwitch)})
      values->Add(line);
    sections->Add(values);
    controller->SetConfig(sections);
    controller->SetActive(true);
    auto remote = std::dynamic_pointer_cast<TBrenvoRemote>(controller->GetItem(0));
    if (status == 0 && !(remote && remote->IsStarted())) {
      std::fprintf(stderr, "the Brenvo remote did not start: %s\n", library.log());
      status = 1;
    }

    TSeen seen;
    TThreadMessageQueue queue(*instance->GetMessageDispatcher(), QStringLiteral("BrenvoBench"));
    queue.SetHandlers(
        [&](const Ref<IBaseMessage>& message) {
          const QString type = message->GetMessageType();
          if (type == QStringLiteral("EXECUTE")) {
            std::lock_guard lock(seen.mutex);
            seen.executed.emplace_back(message->GetData(0).toString(), TSteadyClock::now());
          } else if (type == MSG_CARTWALL_PLAYERSTATECHANGE && message->GetDataCount() >= 3) {
            std::lock_guard lock(seen.mutex);
            seen.changes.emplace_back(message->GetData(0).toInt(), message->GetData(2).toInt());
          }
        },
        {});
    controller->AddObserver(queue.GetHandle());
    cartwall->AddObserver(queue.GetHandle());

    // Switch events to "EXECUTE".
    // Timed from the callback's entry on the library's thread; and, besides, from the request to
    // the stand-in, which starts a thread for each event (its start is the stand-in's, not ours).
    std::vector<double> switchMs, requestMs;
    for (int i = 0; status == 0 && i < rounds; ++i) {
      const bool on = i % 2 == 0;
      const QString command = on ? QStringLiteral("SWITCH ON") : QStringLiteral("SWITCH OFF");
      {
        std::lock_guard lock(seen.mutex);
        seen.executed.clear();
      }
      TSteadyClock::time_point at;
      const auto sent = TSteadyClock::now();
      library.fireSwitch(kSwitch, on ? 1 : 0);
      if (bench::SpinUntil([&] { return seen.Executed(command, at); }, 5)) {
        switchMs.push_back(std::chrono::duration<double, std::milli>(at - library.LastSwitchCall()).count());
        requestMs.push_back(std::chrono::duration<double, std::milli>(at - sent).count());
      }
    }

    // Waits until the remote's thread has handled everything posted to it so far: a switch event
    // queues behind it there, so once its command ran the rest was done.
    const auto RemoteDone = [&] {
      Settle();
      {
        std::lock_guard lock(seen.mutex);
        seen.executed.clear();
      }
      TSteadyClock::time_point at;
      library.fireSwitch(kSwitch, 1);
      return bench::SpinUntil([&] { return seen.Executed(QStringLiteral("SWITCH ON"), at); }, 5);
    };
    // Cart wall state changes to LED calls, for a layout with an LED for every player and one with
    // LEDs for the first eight only: random players started when stopped and stopped when playing,
    // one command at a time, each once the last one's changes have been shown.
    struct TLEDRun {
      TBrenvoCartwallButtons buttons;
      const char* name;
      int changes = 0, ledChanges = 0, ledCalls = 0;
    };
    std::vector<TLEDRun> ledRuns{{bcbAandBButtonsVertical, "A and B buttons, vertical"}, {bcbAButtons, "A buttons"}};
    std::mt19937 random(112);
    std::vector<bool> playing(kPlayers + 1, false);
    for (TLEDRun& run : ledRuns) {
      if (status != 0) break;
      remote->SetCartwallButtons(run.buttons);  // restarts the remote, which shows every player anew
      if (!RemoteDone()) {
        status = 1;
        break;
      }
      {
        std::lock_guard lock(seen.mutex);
        seen.changes.clear();
      }
      library.clearLog();
      while (int(seen.ChangeCount()) < wantedChanges) {
        const int n = std::uniform_int_distribution<int>(1, kPlayers)(random);
        const size_t before = seen.ChangeCount();
        controller->ExecuteCommand(QStringLiteral("CARTWALL %1 %2").arg(n).arg(playing[size_t(n)] ? "STOP" : "START"));
        playing[size_t(n)] = !playing[size_t(n)];
        if (!PumpUntil([&] { return Settle() && seen.ChangeCount() > before; }, 10)) {
          std::fprintf(stderr, "cart player %d did not change its state\n", n);
          status = 1;
          break;
        }
      }
      // Every change was posted to the remote's thread too.
      if (!RemoteDone()) status = 1;
      std::lock_guard lock(seen.mutex);
      run.changes = int(seen.changes.size());
      for (const auto& [player, state] : seen.changes)
        if (BrenvoPlayerToLED(run.buttons, true, kPlayers, player) > 0) ++run.ledChanges;
      run.ledCalls = CountLEDCalls(QString::fromLatin1(library.log()));
    }

    cartwall->RemoveObserver(queue.GetHandle());
    controller->RemoveObserver(queue.GetHandle());
    controller->SetActive(false);
    controller->Clear();
    cartwall->StopAllPlayers();
    Settle();

    std::printf("Brenvo remote on %s, load %.2f\n", bench::ProcessorModel().c_str(), bench::LoadAverage());
    const double p99 = Percentile(switchMs, 0.99);
    std::printf("%-30s %5zu/%d  median %7.3f ms  p99 %7.3f ms  (goal p99 < 5 ms: %s)\n", "switch callback to EXECUTE",
                switchMs.size(), rounds, bench::Median(switchMs), p99,
                !switchMs.empty() && int(switchMs.size()) == rounds && p99 < 5.0 ? "met" : "MISSED");
    std::printf("%-30s %5zu/%d  median %7.3f ms  p99 %7.3f ms  (with the stand-in's thread start)\n",
                "request to EXECUTE", requestMs.size(), rounds, bench::Median(requestMs), Percentile(requestMs, 0.99));
    for (const TLEDRun& run : ledRuns)
      std::printf("cart wall states to LEDs (%s): %d state changes of %d cart players, %d of them on an LED, "
                  "%d LED calls (goal one call per change on an LED: %s)\n",
                  run.name, run.changes, kPlayers, run.ledChanges, run.ledCalls,
                  run.ledChanges > 0 && run.ledCalls == run.ledChanges ? "met" : "MISSED");
  }
  instance->Finalize();
  Settle();
  instance.reset();
  SetNoAudioOfflineMode(false);
  return status;
}
