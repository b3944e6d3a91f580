// The streaming path in real time, checked from a listener's side: the program's Icecast and
// Shoutcast connections (MP3 128 kbit/s) stream a master mixer, pulled by the no-audio output in
// real time, to a local icecast2 (the Shoutcast one through the server's Shoutcast socket). Every
// VELORA_BENCH_ITEM_SECONDS (default 10) an item starts: the tone changes (330, 440, 550, 660 Hz in
// turn, without a break in its phase) and the item's title goes out. A listener on each mount
// records the stream with its in-stream titles (ICY metadata) for VELORA_BENCH_SECONDS (default
// 120). Then, per mount:
// - no gap: the tone runs without a silent stretch, and each whole item lasts in the recording as
//   long as it lasted on the clock (within a quarter of a second: the output's periods);
// - every title arrives, in order, and how long after its item's first sound (the tone change);
// - no line of dropped input or lost connection in the program's log.
// Prints the figures and exits with 1 when a check fails, so that it can be run again as a check
// of the streaming issues. VELORA_BENCH_PORT: the server's first port (it takes three). Needs
// icecast2, lame, curl and ffmpeg.
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "application/logger.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"
#include "audiolib/split_stream.h"
#include "bench_instance.h"
#include "engine/bass_mixer.h"
#include "icecast_bench_server.h"
#include "model/playlist_item.h"
#include "model/simple_items.h"
#include "streaming/encoder_module.h"
#include "streaming/shoutcast_connection.h"

using namespace velora;

namespace {

constexpr int kRate = 44100;
constexpr double kTones[] = {330.0, 440.0, 550.0, 660.0};

std::string ItemTitle(int item) { return "Check Artist - Item " + std::to_string(item); }

// Waits in real time while the program's queues are served.
void Serve(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

struct Recording {
  std::vector<float> pcm;  // mono, kRate
  struct Title {
    double seconds;  // where in the audio it came
    std::string text;
  };
  std::vector<Title> titles;
};

// The body of a stream fetched with "Icy-MetaData: 1": audio blocks of `metaint` bytes, each
// followed by a length byte and that many 16-byte units of metadata. The audio is decoded.
Recording Parse(const std::string& headers, const std::string& body, const std::string& dir,
                const std::string& name) {
  Recording r;
  const size_t at = headers.find("icy-metaint:");
  const long metaint = at == std::string::npos ? 0 : std::strtol(headers.c_str() + at + 12, nullptr, 10);
  std::string audio;
  std::vector<std::pair<size_t, std::string>> titles;  // audio byte offset
  size_t i = 0;
  while (i < body.size()) {
    const size_t n = metaint > 0 ? std::min(size_t(metaint), body.size() - i) : body.size() - i;
    audio.append(body, i, n);
    i += n;
    if (metaint <= 0 || i >= body.size()) break;
    const size_t length = size_t(uint8_t(body[i])) * 16;
    ++i;
    const std::string meta = body.substr(i, std::min(length, body.size() - i));
    i += length;
    const size_t start = meta.find("StreamTitle='");
    if (start == std::string::npos) continue;
    const size_t end = meta.find("';", start + 13);
    const std::string text = meta.substr(start + 13, end == std::string::npos ? std::string::npos : end - start - 13);
    if (titles.empty() || titles.back().second != text) titles.emplace_back(audio.size(), text);
  }
  const std::string mp3 = dir + "/" + name + ".mp3", raw = dir + "/" + name + ".pcm";
  std::ofstream(mp3, std::ios::binary).write(audio.data(), std::streamsize(audio.size()));
  audio::fixtures::Run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", mp3, "-f", "f32le", "-ac", "1", "-ar",
                                  std::to_string(kRate), raw});
  const auto bytes = audio::fixtures::ReadFileBytes(raw);
  r.pcm.resize(bytes.size() / 4);
  std::memcpy(r.pcm.data(), bytes.data(), r.pcm.size() * 4);
  // Byte offsets to seconds at the stream's own rate (constant bit rate).
  const double secondsPerByte = audio.empty() ? 0 : double(r.pcm.size()) / kRate / double(audio.size());
  for (const auto& [offset, text] : titles) r.titles.push_back({double(offset) * secondsPerByte, text});
  return r;
}

// Level of `frequency` over samples [from, from + n).
double Level(const std::vector<float>& pcm, size_t from, size_t n, double frequency) {
  const double coeff = 2.0 * std::cos(2.0 * M_PI * frequency / kRate);
  double s1 = 0, s2 = 0;
  for (size_t k = from; k < from + n && k < pcm.size(); ++k) {
    const double s0 = pcm[k] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return 2.0 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) / double(n);
}

bool Check(const char* what, const Recording& r, int items, double itemSeconds) {
  bool ok = true;
  const size_t window = kRate / 50;  // 20 ms
  // The tone per window (-1: silence), from the first sound on.
  std::vector<int> tone;
  size_t first = 0;
  while (first + window <= r.pcm.size() && Level(r.pcm, first, window, 440) < 0.01 &&
         Level(r.pcm, first, window, 330) < 0.01 && Level(r.pcm, first, window, 550) < 0.01 &&
         Level(r.pcm, first, window, 660) < 0.01)
    first += window;
  int silentRun = 0, longestSilence = 0;
  for (size_t at = first; at + window <= r.pcm.size(); at += window) {
    int best = -1;
    double bestLevel = 0.05;
    for (int t = 0; t < 4; ++t) {
      const double level = Level(r.pcm, at, window, kTones[t]);
      if (level > bestLevel) {
        bestLevel = level;
        best = t;
      }
    }
    tone.push_back(best);
    silentRun = best < 0 ? silentRun + 1 : 0;
    longestSilence = std::max(longestSilence, silentRun);
  }
  // Runs of one tone: where each starts (seconds in the recording) and how long it lasts.
  struct Run {
    int tone;
    double start, length;
  };
  std::vector<Run> runs;
  for (size_t w = 0; w < tone.size(); ++w) {
    if (tone[w] < 0) continue;
    const double at = double(first + w * window) / kRate;
    if (runs.empty() || runs.back().tone != tone[w])
      runs.push_back({tone[w], at, 0});
    runs.back().length = at + double(window) / kRate - runs.back().start;
  }
  std::printf("%s: %.1f s of audio, %zu tone runs, longest silence %d ms\n", what, double(r.pcm.size()) / kRate,
              runs.size(), longestSilence * 20);
  if (longestSilence * 20 > 60) {
    std::printf("  FAIL: a silent stretch of %d ms\n", longestSilence * 20);
    ok = false;
  }
  // Whole items: every run but the first and the last (the recording cuts those).
  double worst = 0;
  for (size_t k = 1; k + 1 < runs.size(); ++k) worst = std::max(worst, std::abs(runs[k].length - itemSeconds));
  std::printf("  whole items: %zu, largest difference from their %.1f s on the clock: %.0f ms\n",
              runs.size() >= 2 ? runs.size() - 2 : 0, itemSeconds, worst * 1000);
  if (worst > 0.25) {
    std::printf("  FAIL: an item's length differs by more than 250 ms (a gap or a jump)\n");
    ok = false;
  }
  // Titles: item i's title after the tone of item i began.
  std::vector<double> delays;
  size_t next = 0;
  int missing = 0;
  for (int item = 0; item < items; ++item) {
    size_t found = next;
    while (found < r.titles.size() && r.titles[found].text != ItemTitle(item)) ++found;
    if (found == r.titles.size()) {
      ++missing;
      continue;
    }
    next = found + 1;
    // The recording begins in the first item's tone (it plays before the first title too), so
    // run k is item k's.
    if (item > 0 && size_t(item) < runs.size() && runs[size_t(item)].tone == item % 4)
      delays.push_back(r.titles[found].seconds - runs[size_t(item)].start);
  }
  std::sort(delays.begin(), delays.end());
  if (!delays.empty())
    std::printf("  titles after their item's first sound: min %.2f s, median %.2f s, max %.2f s (%zu)\n",
                delays.front(), delays[delays.size() / 2], delays.back(), delays.size());
  if (missing > 0) {
    std::printf("  FAIL: %d of %d titles did not arrive in order\n", missing, items);
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int seconds = std::max(30, bench::EnvInt("VELORA_BENCH_SECONDS", 120));
  const double itemSeconds = std::max(3, bench::EnvInt("VELORA_BENCH_ITEM_SECONDS", 10));
  const int port = bench::EnvInt("VELORA_BENCH_PORT", 19000 + int(::getpid() % 500) * 3);
  for (const char* tool : {"icecast2", "lame", "curl", "ffmpeg"})
    if (audio::fixtures::FindProgram(tool).empty()) {
      std::fprintf(stderr, "%s missing\n", tool);
      return 1;
    }
  bench::IcecastBenchServer server(port, port + 1, "/sc");
  if (!server.Running()) {
    std::fprintf(stderr, "icecast2 cannot be started\n");
    return 1;
  }
  bench::TBenchInstance b({.modules = {&TEncoderModule::ModuleClass()}, .offline = false});
  const Ref<TInstanceData>& instance = b.instance;

  // The master: a continuous tone whose frequency the items change, pulled (silently) by the
  // no-audio output as the streaming mixer pulls its own.
  std::atomic<int> current{0};
  auto master = CreateObject<TBassMixer>(instance, audio::Mixer::Create(kRate, 2), 1);
  double phase = 0;
  master->GetMixerChannel()->AddSource(audio::ProcedureChannel::Create(
      kRate, 2, [&current, &phase](float* out, int64_t frames, int64_t) {
        const double step = 2 * M_PI * kTones[current.load() % 4] / kRate;
        for (int64_t i = 0; i < frames; ++i) {
          out[2 * i] = out[2 * i + 1] = float(0.4 * std::sin(phase));
          phase = std::fmod(phase + step, 2 * M_PI);
        }
        return frames;
      }));
  auto pull = audio::SplitSource::Of(master->GetMixerChannel())->CreateSplit();
  pull->SetAttribute(audio::Attribute::Volume, 0.0f);
  b.module->GetNoAudioMixer()->MixerChannel()->AddSource(pull);

  const auto setUp = [&](const Ref<TBaseShoutcastEncoderConnection>& c, int serverPort) {
    c->SetText(TBassEncText::Hostname, QStringLiteral("127.0.0.1"));
    c->SetPort(serverPort);
    c->SetPassword(QStringLiteral("srcpw"));
    c->SetAudioFormat(TBassStreamingFormat::sfMP3);
    c->SetBitrate(128);
    c->SetConnectDelay(1);
    c->SetCountListeners(false);
    c->SetEncoderStream(master);
    c->SetActive(true);
  };
  auto ice = CreateObject<TIcecastEncoderConnection>(instance);
  ice->SetMount(QStringLiteral("live"));
  setUp(ice, port);
  auto sc = CreateObject<TShoutcastEncoderConnection>(instance);
  setUp(sc, port + 1);
  for (int i = 0; i < 300 && !(ice->IsStreaming() && sc->IsStreaming()); ++i) Serve(0.1);
  if (!ice->IsStreaming() || !sc->IsStreaming()) {
    std::fprintf(stderr, "the connections did not come up (Icecast %d, Shoutcast %d)\n", ice->IsStreaming(),
                 sc->IsStreaming());
    return 1;
  }
  Serve(1.0);

  // The listeners, for the whole run and a little more.
  const std::string dir = b.File("");
  const int listenSeconds = seconds + 6;
  const auto listen = [&](const std::string& mount) {
    return std::thread([&, mount] {
      audio::fixtures::Run("curl", {"-s", "-H", "Icy-MetaData: 1", "-D", dir + mount + ".headers", "-o",
                                    dir + mount + ".body", "--max-time", std::to_string(listenSeconds),
                                    "http://127.0.0.1:" + std::to_string(port) + "/" + mount});
    });
  };
  std::thread iceListener = listen("live"), scListener = listen("sc");
  Serve(2.0);

  const int items = std::max(2, int(seconds / itemSeconds));
  const auto t0 = std::chrono::steady_clock::now();
  for (int item = 0; item < items; ++item) {
    current.store(item);
    Ref<IPlaylistItem> playlistItem = instance->GetFactory()->CreateDummyPlaylistItem();
    playlistItem->SetArtist(QStringLiteral("Check Artist"));
    playlistItem->SetTitle(QStringLiteral("Item %1").arg(item));
    ice->ItemStarted(playlistItem, 0);
    sc->ItemStarted(playlistItem, 0);
    const auto until = t0 + std::chrono::duration<double>(itemSeconds * (item + 1));
    while (std::chrono::steady_clock::now() < until) Serve(0.02);
  }
  iceListener.join();
  scListener.join();

  // The program's own account of the run.
  QStringList log;
  {
    bench::Settle();
    Serve(0.5);
    auto entries = instance->GetLogger()->GetEntries();
    TReadScope read(*entries);
    for (int i = 0; i < entries->GetCount(); ++i) log << entries->GetItem(i)->GetMessage();
  }
  ice->SetActive(false);
  sc->SetActive(false);
  ice->SetEncoderStream(nullptr);
  sc->SetEncoderStream(nullptr);
  b.module->GetNoAudioMixer()->MixerChannel()->RemoveSource(*pull);

  std::printf("%s; load average %.2f\n", bench::ProcessorModel().c_str(), bench::LoadAverage());
  std::printf("%d items of %.0f s in real time, MP3 128 kbit/s to icecast2 on loopback\n", items, itemSeconds);
  bool ok = true;
  for (const char* mount : {"live", "sc"}) {
    const auto headers = audio::fixtures::ReadFileBytes(dir + mount + ".headers");
    const auto body = audio::fixtures::ReadFileBytes(dir + mount + ".body");
    const Recording r = Parse(std::string(headers.begin(), headers.end()), std::string(body.begin(), body.end()),
                              dir, mount);
    ok &= Check(std::string(mount) == "live" ? "Icecast connection (/live)" : "Shoutcast connection (/sc)", r, items,
                itemSeconds);
  }
  for (const QString& line : log)
    if (line.contains(QStringLiteral("Encoder queue overflow")) || line.contains(QStringLiteral("Lost encoder")) ||
        line.contains(QStringLiteral("Error sending title"))) {
      std::printf("FAIL: the program logged \"%s\"\n", line.toUtf8().constData());
      ok = false;
    }
  std::printf("%s\n", ok ? "all checks passed" : "CHECKS FAILED");
  return ok ? 0 : 1;
}
