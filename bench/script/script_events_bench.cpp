// A background script's way from the message to its event procedure: "ITEM_START" messages sent by
// the logger at a steady pace (1,000 a second, VELORA_BENCH_MESSAGES in all, default 10,000) reach
// a background script whose "ONITEMSTART" builds a short text, and a C++ observer of the same
// messages on a thread queue of its own, at the same priority, that builds the same text. Both
// receive every message side by side, so each round pairs them under the same load. Printed: the
// delay from the post to the call (median and p99, goal: p99 below 5 ms) and the CPU time per
// message of the receiving thread (medians of the rounds, ratio script / C++).
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "application/logger.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/threads.h"
#include "model/file_item.h"
#include "model/playlist_item.h"
#include "scripting_bench_instance.h"

using namespace velora;

namespace {

// When each message arrived at one side (seconds of the monotonic clock, 0: not yet), and the CPU
// clock of the thread it arrives on.
struct TArrivals {
  explicit TArrivals(int count) : times(size_t(count)) {}
  void Arrived(int id) {
    if (!clockKnown.load(std::memory_order_acquire)) {
      pthread_getcpuclockid(pthread_self(), &cpuClock);
      clockKnown.store(true, std::memory_order_release);
    }
    if (id >= 0 && id < int(times.size())) times[size_t(id)].store(bench::WallSeconds(), std::memory_order_release);
    count.fetch_add(1, std::memory_order_acq_rel);
  }
  double Cpu() const { return clockKnown.load(std::memory_order_acquire) ? bench::ClockSeconds(cpuClock) : 0; }

  std::vector<std::atomic<double>> times;
  std::atomic<int> count{0};
  std::atomic<bool> clockKnown{false};
  clockid_t cpuClock{};
};

double Percentile(std::vector<double> v, double share) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(share * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int messages = bench::EnvInt("VELORA_BENCH_MESSAGES", 10000);
  constexpr int kRounds = 5, kWarmUp = 200;
  const int perRound = std::max(1, messages / kRounds);
  const int total = kWarmUp + perRound * kRounds;

  TArrivals scripted(total), native(total);
  bench::TArrivedRoutine::Handler() = [&](const std::string& id, int64_t size) {
    if (size > 0) scripted.Arrived(std::atoi(id.c_str()));
  };

  bench::TScriptingBenchInstance b([](const QString& root) {
    Ref<IConfiguration> config = CreateIniFileConfiguration(root + QStringLiteral("config/"));
    const QString section = QStringLiteral("NotificationScript0");
    config->WriteString(scripting::kScriptingCategory, section, QStringLiteral("Type"), QStringLiteral("NotificationScript"));
    config->WriteString(scripting::kScriptingCategory, section, QStringLiteral("Filename"), QStringLiteral("events.vrs"));
    // No reloading: the file does not change.
    config->WriteString(scripting::kScriptingCategory, section, QStringLiteral("Options"), QString());
    bench::TScriptingBenchInstance::WriteText(
        root + QStringLiteral("Scripts/events.vrs"),
        QStringLiteral("procedure OnItemStart(item: IPlaylistItem; region: integer; onAir: boolean; id: string);\n"
                       "var s: string;\nbegin\n"
                       "  s := 'Started ' + item.GetTitle + ' in region ' + IntToStr(region) + ' (' + id + ')';\n"
                       "  Arrived(id, Length(s));\nend;\n"));
  });

  // The C++ side: a thread queue below normal priority, as a background script's.
  auto observer = std::make_unique<TThreadMessageQueue>(*b.instance->GetMessageDispatcher(), QStringLiteral("BenchObserver"),
                                                        false, tpLower);
  observer->SetHandlers(
      [&](const Ref<IBaseMessage>& message) {
        if (message->GetMessageType() != QLatin1String("ITEM_START")) return;
        auto item = std::dynamic_pointer_cast<IPlaylistItem>(VariantToInterface(message->GetData(0)));
        const QString id = message->GetData(3).toString();
        const QString s = QStringLiteral("Started ") + (item ? item->GetTitle() : QString()) + QStringLiteral(" in region ") +
                          QString::number(message->GetData(1).toInt()) + QStringLiteral(" (") + id + QStringLiteral(")");
        if (!s.isEmpty()) native.Arrived(id.toInt());
      },
      nullptr);
  observer->SubscribeToMessage(QStringLiteral("ITEM_START"));

  b.Services().Startup();
  if (!bench::PumpUntil([&] { return !b.LogLines().filter(QStringLiteral("Loaded background script events.vrs")).isEmpty(); },
                        10)) {
    std::fprintf(stderr, "the background script did not load:\n%s\n", qPrintable(b.LogLines().join(u'\n')));
    return 1;
  }

  Ref<IFilePlaylistItem> item = FactoryOf(b.instance).CreateFilePlaylistItem(QStringLiteral("/music/song.wav"), {});
  item->SetTitle(QStringLiteral("Song"));
  Ref<ILogger> logger = b.Services().GetLogger();
  std::vector<double> posted(size_t(total), 0);
  // Posts messages [from, to) at one a millisecond and waits until both sides have them all.
  const auto Send = [&](int from, int to) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = from; i < to; ++i) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(i - from));
      posted[size_t(i)] = bench::WallSeconds();
      logger->InternalStartLog(item, 1, true, QString::number(i));
    }
    return bench::PumpUntil([&] { return scripted.count.load() >= to && native.count.load() >= to; }, 30);
  };

  if (!Send(0, kWarmUp)) {
    std::fprintf(stderr, "the messages did not arrive (script %d, C++ %d of %d)\n", scripted.count.load(),
                 native.count.load(), kWarmUp);
    return 1;
  }
  std::vector<double> scriptCpu, nativeCpu;
  for (int round = 0; round < kRounds; ++round) {
    const int from = kWarmUp + round * perRound;
    const double s0 = scripted.Cpu(), n0 = native.Cpu();
    if (!Send(from, from + perRound)) {
      std::fprintf(stderr, "the messages did not arrive (script %d, C++ %d of %d)\n", scripted.count.load(),
                   native.count.load(), from + perRound);
      return 1;
    }
    scriptCpu.push_back((scripted.Cpu() - s0) / perRound);
    nativeCpu.push_back((native.Cpu() - n0) / perRound);
  }

  std::vector<double> scriptDelay, nativeDelay;
  for (int i = kWarmUp; i < total; ++i) {
    scriptDelay.push_back(scripted.times[size_t(i)].load() - posted[size_t(i)]);
    nativeDelay.push_back(native.times[size_t(i)].load() - posted[size_t(i)]);
  }
  std::printf("processor: %s, load average %.2f\n", bench::ProcessorModel().c_str(), bench::LoadAverage());
  std::printf("%d ITEM_START messages at 1,000 a second (after %d to warm up), %d rounds\n", perRound * kRounds,
              kWarmUp, kRounds);
  std::printf("post to call, background script: median %.3f ms, p99 %.3f ms, max %.3f ms (goal: p99 below 5 ms)\n",
              bench::Median(scriptDelay) * 1e3, Percentile(scriptDelay, 0.99) * 1e3,
              Percentile(scriptDelay, 1.0) * 1e3);
  std::printf("post to call, C++ observer:      median %.3f ms, p99 %.3f ms, max %.3f ms\n",
              bench::Median(nativeDelay) * 1e3, Percentile(nativeDelay, 0.99) * 1e3, Percentile(nativeDelay, 1.0) * 1e3);
  const double sc = bench::Median(scriptCpu), nc = bench::Median(nativeCpu);
  std::printf("CPU per message of the receiving thread, medians of %d rounds: script %.2f us, C++ %.2f us, ratio %.2f\n",
              kRounds, sc * 1e6, nc * 1e6, nc > 0 ? sc / nc : 0.0);

  observer.reset();
  b.Services().Shutdown();
  return 0;
}
