// The JACK device on a JACK server with its dummy driver, at 64 and 256 frames per period:
// - latency: from a file source's start in the engine to its first sample in the buffer of the
//   JACK output port (seen by a DSP on the output group's mixer, which the JACK process callback
//   renders straight into the port);
// - cost: the process's CPU per period with 16 file sources playing, and its ratio to the
//   period's length (goal at 64 frames: well under 0.25).
// Needs jackd (jackd2). VELORA_BENCH_SECONDS (default 5): how long the 16 sources are measured.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "application/device_lists.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "audiolib/devices/sound_card.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"
#include "audiolib/peer_process.h"
#include "bench_instance.h"
#include "engine/mixer_playback_device.h"
#include "model/audio_source.h"
#include "model/file_item.h"

using namespace velora;
using WallClock = std::chrono::steady_clock;

namespace {

Ref<IAudioSource> FileSource(const Ref<IInstanceData>& instance, const Ref<IPlaybackDevice>& device,
                             const std::string& path) {
  auto item = CreateObject<TFilePlaylistItem>(instance);
  item->SetFilename(QString::fromStdString(path));
  return device->BuildFileSource(item, item->GetFilename());
}

bool MeasureOnServer(int period, const std::vector<std::string>& files, const std::string& dc, int seconds);

bool RunAt(int period, const QTemporaryDir& dir, const std::vector<std::string>& files, const std::string& dc, int seconds) {
  const std::string name = "velorabench" + std::to_string(getpid()) + "_" + std::to_string(period);
  setenv("JACK_NO_START_SERVER", "1", 1);
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  audio::test::PeerProcess server;
  const std::string log = dir.path().toStdString() + "/jackd" + std::to_string(period) + ".log";
  if (!server.Start("jackd", {"-n", name, "-d", "dummy", "-r", "48000", "-p", std::to_string(period)}, log) ||
      !audio::test::WaitUntil([&] { return audio::fixtures::Run("jack_lsp", {"-s", name}).exitCode == 0; }, 30)) {
    std::fprintf(stderr, "jackd did not start (see %s)\n", log.c_str());
    return false;
  }
  const bool ok = MeasureOnServer(period, files, dc, seconds);
  audio::ReleaseSoundCards();
  server.Stop();
  return ok;
}

// Latency and cost on the running server, through an instance whose JACK device is used.
bool MeasureOnServer(int period, const std::vector<std::string>& files, const std::string& dc, int seconds) {
  // The device runs in real time on the server's clock.
  bench::TBenchInstanceOptions options;
  options.offline = false;
  options.configParts = {icpAudio};
  options.prepare = [](const QString& root) {
    Ref<IConfiguration> config = CreateIniFileConfiguration(root + QStringLiteral("/config/"));
    config->WriteString(ccBASS, QStringLiteral("ASIO Device 0"), QStringLiteral("IgnoreDevice"), QStringLiteral("off"));
    config->WriteString(ccBASS, QStringLiteral("ASIO Device 0"), QStringLiteral("InputChannelGroups"), QStringLiteral("-"));
  };
  bench::TBenchInstance b(options);
  const Ref<TInstanceData>& instance = b.instance;
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  auto device = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(
      services->GetPlaybackDevices()->FindByID(QStringLiteral("ASIO:0:1/2")));
  if (!device) {
    std::fprintf(stderr, "the JACK device was not found\n");
    return false;
  }
  const double periodMs = 1000.0 * period / 48000;

  // Latency: the device stays open (a mixer held) so that only the source's start is measured.
  std::vector<double> latencies;
  {
    Ref<IBassMixer> hold = device->GetMixer(0);
    auto group = hold->GetMixerChannel();
    std::atomic<int64_t> heardAt{0};
    group->SetDsp(
        [&](float* samples, int frames, int channels) {
          if (heardAt.load(std::memory_order_relaxed) != 0) return;
          for (int i = 0; i < frames * channels; ++i)
            if (samples[i] != 0.0f) {
              heardAt.store(WallClock::now().time_since_epoch().count());
              return;
            }
        },
        -1000);
    for (int trial = 0; trial < 20; ++trial) {
      Ref<IAudioSource> source = FileSource(instance, device, dc);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      heardAt.store(0);
      const auto start = WallClock::now();
      source->Start();
      while (heardAt.load() == 0 && WallClock::now() - start < std::chrono::seconds(5)) std::this_thread::yield();
      if (heardAt.load() != 0)
        latencies.push_back(std::chrono::duration<double, std::milli>(WallClock::duration(heardAt.load()) -
                                                                       start.time_since_epoch()).count());
      source.reset();
    }
  }

  // Cost: 16 sources playing.
  std::vector<Ref<IAudioSource>> sources;
  for (const auto& f : files) sources.push_back(FileSource(instance, device, f));
  for (auto& s : sources) s->Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double cpu0 = bench::ProcessCpuSeconds();
  const auto wall0 = WallClock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = bench::ProcessCpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(WallClock::now() - wall0).count();
  sources.clear();
  const double periods = wall * 48000 / period;
  const double costMs = 1000.0 * cpu / periods;

  std::printf("JACK dummy, 48000 Hz, %d frames per period (%.2f ms):\n", period, periodMs);
  if (latencies.empty()) {
    std::printf("  start to output port: no sample arrived\n");
  } else {
    std::printf("  start to output port: median %.2f ms, max %.2f ms (%zu starts)\n", bench::Median(latencies),
                *std::max_element(latencies.begin(), latencies.end()), latencies.size());
  }
  std::printf("  16 playing sources: engine CPU %.3f ms per period, ratio to the period %.3f%s\n", costMs,
              costMs / periodMs, period == 64 ? " (goal well under 0.25)" : "");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int seconds = bench::EnvInt("VELORA_BENCH_SECONDS", 5);
  QTemporaryDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 16; ++i) {
    const std::string path = dir.path().toStdString() + "/program" + std::to_string(i) + ".wav";
    audio::fixtures::MakeProgramWav(path, {double(seconds + 5), 48000, 2, i});
    files.push_back(path);
  }
  const std::string dc = dir.path().toStdString() + "/dc.wav";
  audio::fixtures::WriteWav(dc, std::vector<float>(48000 * 2, 0.25f), 48000, 2, true);
  bool ok = true;
  for (int period : {64, 256}) ok = RunAt(period, dir, files, dc, seconds) && ok;
  return ok ? 0 : 1;
}
