// A container of 50 entries played through the multiplexer (the multi-item source on the
// "NOAUDIO" output, rendered offline to its end) against the audio library's own mix of the same
// files with the same start delays into one mixer, played on the same output (the goal, at most
// 1.10, is about the multiplexer, not the output's mixers) and rendered bare. Every side opens its
// 50 decoders and renders the whole time line; the process's CPU time is measured, round after
// round, and the medians printed with their ratios. Entry k starts at k x 8 s; the files (ten
// program-like WAV files of VELORA_BENCH_SECONDS, default 10) are used five times each.
// VELORA_BENCH_ROUNDS (default 5).
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "audiolib/decode_channel.h"
#include "audiolib/devices.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"
#include "engine/mixer_playback_device.h"
#include "engine/stream_multiplexer.h"
#include "bench_instance.h"
#include "model/file_item.h"
#include "model/multi_playlist.h"

using namespace velora;
namespace fixtures = velora::audio::fixtures;

namespace {

constexpr int kEntries = 50;
constexpr double kSpacing = 8.0;

struct TEntry {
  std::string path;
  double offset;
};

// The library's mix of the entries, rendered bare, or (with `b`) played on the no-audio output
// the way a source is: in a slave mixer of the output's device, so that the device's mixers and
// meter cost both sides the same.
double LayerMix(const std::vector<TEntry>& entries, int64_t frames, bench::TBenchInstance* b = nullptr) {
  const double start = bench::ProcessCpuSeconds();
  audio::MixerOptions options;
  options.endWithSources = true;
  auto mixer = audio::Mixer::Create(44100, 2, options);
  for (const TEntry& entry : entries) {
    audio::SourceOptions source;
    source.startDelayBytes = mixer->SecondsToBytes(entry.offset);
    mixer->AddSource(audio::DecodeChannel::OpenFile(entry.path), source);
  }
  if (!b) {
    audio::OfflineRender render(mixer);
    render.Render(frames);
    return bench::ProcessCpuSeconds() - start;
  }
  auto device = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(b->module->GetNoPlaybackDevice());
  Ref<IBassMixer> slave = device->GetMixer(0);
  slave->GetMixerChannel()->AddSource(mixer);
  slave->SourceAdded(mixer->GetHandle());
  b->module->GetNoAudioMixer()->Render(frames);
  slave->SourceRemoved(mixer->GetHandle());
  slave->GetMixerChannel()->RemoveSource(*mixer);
  slave.reset();
  bench::Settle();
  return bench::ProcessCpuSeconds() - start;
}

// The container as the studio has it before it plays: its entries' files already looked at.
Ref<TMultiPlaylist> Container(bench::TBenchInstance& b, const std::vector<TEntry>& entries) {
  auto playlist = CreateObject<TMultiPlaylist>(b.instance);
  for (const TEntry& entry : entries) {
    auto item = CreateObject<TFilePlaylistItem>(b.instance);
    item->SetFilename(QString::fromStdString(entry.path));
    playlist->AddItem(item, entry.offset, false, 0, 0, nullptr);
  }
  bench::Settle();
  return playlist;
}

double Multiplexer(bench::TBenchInstance& b, const Ref<TMultiPlaylist>& playlist, int64_t frames) {
  const double start = bench::ProcessCpuSeconds();
  auto device = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(b.module->GetNoPlaybackDevice());
  Ref<IAudioSource> source = device->BuildMultiSource(nullptr, playlist, FullByteSet(), false);
  source->Start();
  b.module->GetNoAudioMixer()->Render(frames);
  source.reset();
  bench::Settle();
  return bench::ProcessCpuSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (fixtures::FindProgram("sox").empty()) {
    std::fprintf(stderr, "the benchmark needs sox\n");
    return 1;
  }
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 5);
  const int seconds = bench::EnvInt("VELORA_BENCH_SECONDS", 10);
  bench::TBenchInstance b;
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back(b.File("program" + std::to_string(i) + ".wav"));
    fixtures::MakeProgramWav(files.back(), {double(seconds), 44100, 2, i});
  }
  std::vector<TEntry> entries;
  for (int k = 0; k < kEntries; ++k) entries.push_back({files[size_t(k % 10)], k * kSpacing});
  const double total = (kEntries - 1) * kSpacing + seconds;
  const int64_t frames = int64_t(total * 44100) + 44100;

  const Ref<TMultiPlaylist> container = Container(b, entries);
  std::vector<double> layer, layerOnOutput, ours;
  for (int r = 0; r < rounds; ++r) {
    layer.push_back(LayerMix(entries, frames));
    layerOnOutput.push_back(LayerMix(entries, frames, &b));
    ours.push_back(Multiplexer(b, container, frames));
    std::printf("round %d: layer mix %.3f s, on the output %.3f s, multiplexer %.3f s\n", r + 1, layer.back(),
                layerOnOutput.back(), ours.back());
  }
  std::printf("%d entries, %.0f s of time line, CPU, median of %d rounds\n", kEntries, total, rounds);
  bench::PrintComparison("multiplexer on NOAUDIO", ours, "layer mix on NOAUDIO", layerOnOutput, "(goal <= 1.10)");
  bench::PrintComparison("multiplexer on NOAUDIO", ours, "bare layer mix", layer);
  return 0;
}
