// Automation through the streaming mixer in real time: a list of items (WAV, FLAC and MP3 marked
// ramps on alternate channels, VELORA_BENCH_REALTIME_ITEMS of them, default 30, start-next points
// 0.6 to 0.75 s apart) played by a playlist in automation on the "Encoder" device, while the
// no-audio output pulls the streaming chain in real time at its update interval. The local
// output's tap plays the master into that output, which is recorded as its device pulls it.
// Prints per transition where the next item's first sample lies after the start-next sample (goal:
// 0, as on a sound card; never before it).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "application/audio_device_config.h"
#include "application/device_lists.h"
#include "application/ini_configuration.h"
#include "automation_support.h"
#include "bench_instance.h"
#include "framework/work_in_flight.h"
#include "streaming/encoder_module.h"
#include "streaming/streaming_encoder.h"

using namespace velora;

namespace {

constexpr int64_t kRate = bench::kItemRate;

struct TGaplessItem {
  std::string path;
  int channel = 0;
  int64_t frames = 0;
  int64_t startNext = 0;  // frames, as the item keeps it (whole milliseconds)
  Ref<TFilePlaylistItem> item;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int count = std::max(2, bench::EnvInt("VELORA_BENCH_REALTIME_ITEMS", 30));
  QTemporaryDir dir;
  bench::TBenchInstance b({.modules = {&TEncoderModule::ModuleClass()}, .offline = false});
  const Ref<TInstanceData>& instance = b.instance;
  const int periodMs = instance->GetConfig()->ReadInteger(ccBASS, QStringLiteral("NoAudio"),
                                                          QStringLiteral("UpdateInterval"), 100);
  for (int player = 0; player < 4; ++player)
    instance->GetDeviceConfig()->SetSingleAssignment(adtPlayback, QStringLiteral("Player0_%1").arg(player),
                                                     QStringLiteral("Encoder"));

  std::srand(5);
  std::vector<TGaplessItem> items;
  std::vector<std::vector<float>> heads;
  int64_t total = kRate * 5;
  for (int i = 0; i < count; ++i) {
    TGaplessItem g;
    g.channel = i % 2;
    const int64_t point = kRate * 6 / 10 + std::rand() % (kRate * 15 / 100);
    g.frames = point + kRate / 5;
    g.path = bench::MakeItemFile(dir.path().toStdString() + "/item" + std::to_string(i), i, g.frames, g.channel);
    g.item = CreateObject<TFilePlaylistItem>(instance);
    g.item->SetFilename(QString::fromStdString(g.path));
    g.item->SetDuration(double(g.frames) / kRate);
    g.item->SetCuePosition(ptStartNext, double(point) / kRate);
    g.startNext = int64_t(std::floor(g.item->GetCuePosition(ptStartNext) * kRate + 1e-6));
    total += g.startNext;
    heads.push_back(bench::DecodedHead(g.path, g.channel, int(kRate)));
    items.push_back(std::move(g));
  }
  total += items.back().frames;

  std::vector<Ref<TFilePlaylistItem>> list;
  for (const TGaplessItem& g : items) list.push_back(g.item);
  Ref<TPlaybackControl> pc;
  const std::vector<float> out = bench::RecordRealtime(b.module->GetNoAudioMixer()->MixerChannel(), total,
                                                       [&] { pc = bench::Automate(instance, list); });
  pc->Finalize();
  WaitForNoWorkInFlight(std::chrono::seconds(20));

  std::vector<double> errors;  // ms
  int missed = 0;
  int64_t previous = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    const int64_t onset = bench::FindOnset(out.data(), 0, int64_t(out.size() / 2), items[i].channel, heads[i],
                                           std::max<int64_t>(0, previous + 1));
    if (onset < 0) {
      missed = int(items.size() - i);
      break;
    }
    if (i > 0) errors.push_back(double(onset - (previous + items[i - 1].startNext)) * 1000.0 / double(kRate));
    previous = onset;
  }
  std::printf("real time through the streaming mixer (no-audio output, period %d ms): items %zu, transitions "
              "measured %zu, not found %d\n",
              periodMs, items.size(), errors.size(), missed);
  bench::ReportRealtimeErrors(errors, periodMs);
  const auto exact = std::count_if(errors.begin(), errors.end(), [](double e) { return e == 0.0; });
  std::printf("transitions exact to the sample: %lld of %zu\n", (long long)exact, errors.size());
  return 0;
}
