// What one MP3 128 kbit/s stream adds to the CPU, against lame's own on the same audio. The
// program's side: program audio on a mixer pulled in real time by the no-audio device (a sound
// card's pace: 20 ms periods), once without and once with an encoder on it (lame, its output read
// and handed on as a streaming connection's is); the added cost is the difference of the two
// runs' user + system time of this process and its children (so lame's time is in it). lame's
// side: lame with the stream's arguments on the same audio as raw PCM from a file, its own user +
// system time.
// Paired rounds, in turn one way round and the other. Prints the ratio (goal: at most 1.2), what
// the program adds besides lame, and how often the encoder's writer thread woke per second.
// VELORA_BENCH_ROUNDS (default 3), VELORA_BENCH_SECONDS (default 30 s of audio per run, in real
// time).
//
// Then the encoder's CPU per stream against ffmpeg's encoder on the same input, offline: program
// audio rendered as fast as it goes into the same command, its output discarded, as user + system
// time of this process and its children, against the "-benchmark" utime + stime of ffmpeg
// "-f s16le -ar 44100 -ac 2 -i pcm -c:a libmp3lame -b:a 128k -f mp3 -" (goal: at most 1.15).
// VELORA_BENCH_OFFLINE_SECONDS (default 300; 0 skips it).
//
// Then the connections one core carries in real time: the whole process (and so its lame children)
// pinned to the least busy CPU, a mixer pulled in real time by the no-audio device, N MP3 128
// kbit/s encoders on it (a lame each, output discarded) for VELORA_BENCH_STEP_SECONDS (default 15)
// each N; N doubles from 8 until an encoder drops input (DroppedBytes), then is bisected down to a
// step of an eighth of the last good N. Prints the largest N without drops. The encoder holds about
// two seconds of input, so a step shows a shortfall of more than two seconds over its length: a
// core that falls behind by less than that (2 s / step length) is not caught, and the figure is an
// upper bound of that precision. Other work on that CPU takes its share: the load average before
// the steps is the one to read the figure with (the later ones count this run's own encoders).
// VELORA_BENCH_CONNECTIONS=0 skips this part. Needs sox, lame and ffmpeg.
#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audiolib/decode_channel.h"
#include "audiolib/devices.h"
#include "audiolib/encode/encoder.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"
#include "bench_support.h"

using namespace velora;

namespace {

const std::vector<std::string> kMp3Command = {"lame",  "-m", "j",   "-r", "-s",
                                              "44100", "-b", "128", "-"};

struct Cpu {
  double own = 0, children = 0;
  double Total() const { return own + children; }
};

// `seconds` of program audio pulled in real time, with or without a stream's encoder on it.
struct RealTimeRun {
  Cpu cpu;
  int64_t wakes = 0;
  int64_t dropped = 0;
};
RealTimeRun InRealTime(const std::string& wav, int seconds, bool stream) {
  auto mixer = audio::Mixer::Create(44100, 2);
  mixer->AddSource(audio::DecodeChannel::OpenFile(wav));
  RealTimeRun run;
  const double own = bench::ProcessCpuSeconds(), children = bench::ChildrenCpuSeconds();
  std::shared_ptr<audio::Encoder> encoder;
  if (stream) {
    audio::EncoderOptions options;
    options.command = kMp3Command;
    options.output = [](const uint8_t*, size_t) {};
    encoder = audio::Encoder::Start(mixer, options);
  }
  {
    audio::NoAudioDevice device(mixer, 100, 20);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }
  if (encoder) {
    encoder->Stop();  // waits for lame: its time is counted among the children
    run.wakes = encoder->WriterWakes();
    run.dropped = encoder->DroppedBytes();
  }
  run.cpu = {bench::ProcessCpuSeconds() - own, bench::ChildrenCpuSeconds() - children};
  return run;
}

// lame alone on the raw PCM, with the stream's arguments: its user + system time.
double LameAlone(const std::string& pcm) {
  std::vector<std::string> args(kMp3Command.begin() + 1, kMp3Command.end() - 1);
  args.insert(args.end(), {pcm, "/dev/null"});
  const double before = bench::ChildrenCpuSeconds();
  audio::fixtures::RunChecked("lame", args);
  return bench::ChildrenCpuSeconds() - before;
}

void MeasureAddedCost(const audio::fixtures::TempDir& dir) {
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 3);
  const int seconds = bench::EnvInt("VELORA_BENCH_SECONDS", 30);
  const std::string wav = dir.File("realtime.wav"), pcm = dir.File("realtime.pcm");
  // A little longer than the run: the device pulls for a moment more than the sleep.
  audio::fixtures::MakeProgramWav(wav, {double(seconds + 2), 44100, 2, 0});
  audio::fixtures::RunChecked("sox", {wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L",
                                      "--", pcm, "trim", "0", std::to_string(seconds)});
  std::vector<double> added, lame, ownAdded, wakes;
  int64_t dropped = 0;
  for (int r = 0; r < rounds; ++r) {
    RealTimeRun without, with;
    if (r % 2 == 0) {
      without = InRealTime(wav, seconds, false);
      with = InRealTime(wav, seconds, true);
      lame.push_back(LameAlone(pcm));
    } else {
      lame.push_back(LameAlone(pcm));
      with = InRealTime(wav, seconds, true);
      without = InRealTime(wav, seconds, false);
    }
    added.push_back(with.cpu.Total() - without.cpu.Total());
    ownAdded.push_back(with.cpu.own - without.cpu.own);
    wakes.push_back(double(with.wakes) / seconds);
    dropped += with.dropped;
  }
  std::printf("%s; load average %.2f\n", bench::ProcessorModel().c_str(), bench::LoadAverage());
  std::printf("One MP3 128 kbit/s stream, %d s of program audio in real time, median of %d paired "
              "rounds\n",
              seconds, rounds);
  bench::PrintComparison("CPU the stream adds (program and lame)", added, "lame alone", lame,
                         "(goal: at most 1.2)");
  std::printf("of which the program itself (conversion, writer, reader): %.3f s (median)\n",
              bench::Median(ownAdded));
  std::printf("the encoder's writer woke %.1f times a second (median); input dropped: %.2f s\n",
              bench::Median(wakes), double(dropped) / 176400.0);
  std::fflush(stdout);
}

Cpu Ours(const std::string& wav, int seconds) {
  auto mixer = audio::Mixer::Create(44100, 2);
  mixer->AddSource(audio::DecodeChannel::OpenFile(wav));
  audio::EncoderOptions options;
  options.command = kMp3Command;
  const double own = bench::ProcessCpuSeconds(), children = bench::ChildrenCpuSeconds();
  auto encoder = audio::Encoder::Start(mixer, options);
  std::vector<float> buffer(4410 * 2);
  for (int block = 0; block < seconds * 10; ++block)
    mixer->GetData(buffer.data(), int64_t(buffer.size() * sizeof(float)));
  encoder->Stop();  // waits for lame: its time is counted among the children
  return {bench::ProcessCpuSeconds() - own, bench::ChildrenCpuSeconds() - children};
}

// Idle and total jiffies of each CPU ("cpuN" lines of /proc/stat).
std::vector<std::pair<long long, long long>> CpuTimes() {
  std::vector<std::pair<long long, long long>> times;
  if (FILE* f = std::fopen("/proc/stat", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
      int cpu = -1;
      long long v[8] = {};
      if (std::sscanf(line, "cpu%d %lld %lld %lld %lld %lld %lld %lld %lld", &cpu, &v[0], &v[1],
                      &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) != 9)
        continue;
      if (cpu >= int(times.size())) times.resize(cpu + 1);
      long long total = 0;
      for (long long x : v) total += x;
      times[cpu] = {v[3] + v[4], total};
    }
    std::fclose(f);
  }
  return times;
}

// The CPU with the most idle time over a second (0 when /proc/stat cannot be read).
int QuietestCpu() {
  const auto before = CpuTimes();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto after = CpuTimes();
  int best = 0;
  double bestIdle = -1;
  for (size_t c = 0; c < before.size() && c < after.size(); ++c) {
    const long long total = after[c].second - before[c].second;
    const double idle = total > 0 ? double(after[c].first - before[c].first) / double(total) : 0;
    if (idle > bestIdle) {
      bestIdle = idle;
      best = int(c);
    }
  }
  return best;
}

// Every thread of the process onto `cpu`: threads and children started later inherit it.
bool PinProcess(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  bool ok = true;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.')
        ok &= sched_setaffinity(pid_t(std::atoi(e->d_name)), sizeof set, &set) == 0;
    closedir(dir);
  }
  return ok && sched_setaffinity(0, sizeof set, &set) == 0;
}

// N encoders on a mixer pulled in real time for `seconds`: true when none dropped input.
bool CarriesInRealTime(const std::string& wav, int connections, int seconds) {
  auto mixer = audio::Mixer::Create(44100, 2);
  mixer->AddSource(audio::DecodeChannel::OpenFile(wav));
  audio::EncoderOptions options;
  options.command = kMp3Command;
  std::vector<std::shared_ptr<audio::Encoder>> encoders;
  for (int i = 0; i < connections; ++i) encoders.push_back(audio::Encoder::Start(mixer, options));
  int64_t dropped = 0, taken = 0;
  {
    // A sound card's pace: a tenth of a second at most per pass, every 20 ms.
    audio::NoAudioDevice device(mixer, 100, 20);
    static bool told = false;
    if (!told) {
      told = true;
      std::printf("  (the pulling thread %s)\n",
                  device.HasRealtimePriority() ? "runs under SCHED_FIFO, ahead of the encoders"
                                               : "has no real-time priority");
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }
  for (const auto& e : encoders) {
    dropped += e->DroppedBytes();
    taken += e->BytesTaken();
  }
  encoders.clear();  // stops them: each lame finishes what it was given
  std::printf(
      "  %4d connections: %s (taken %.1f s per connection, dropped %.2f s in all); load average "
      "%.2f with them\n",
      connections, dropped == 0 ? "carried" : "dropped input",
      double(taken) / connections / 176400.0, double(dropped) / 176400.0, bench::LoadAverage());
  std::fflush(stdout);
  return dropped == 0;
}

void MeasureConnectionsPerCore(const audio::fixtures::TempDir& dir) {
  const int seconds = bench::EnvInt("VELORA_BENCH_STEP_SECONDS", 15);
  const std::string wav = dir.File("live.wav");
  audio::fixtures::MakeProgramWav(wav, {double(seconds + 5), 44100, 2, 0});
  const int cpu = QuietestCpu();
  if (!PinProcess(cpu)) {
    std::fprintf(stderr, "cannot pin the process to CPU %d\n", cpu);
    return;
  }
  std::printf("Real time on CPU %d alone, %d s per step; load average %.2f before the steps\n", cpu,
              seconds, bench::LoadAverage());
  int good = 0, bad = 0;
  for (int n = 8; bad == 0; n *= 2) {
    if (CarriesInRealTime(wav, n, seconds))
      good = n;
    else
      bad = n;
    if (n >= 4096) break;  // not a machine this figure is about
  }
  if (bad == 0) {
    std::printf("one core carries at least %d MP3 128 kbit/s connections in real time\n", good);
    return;
  }
  while (bad - good > std::max(1, good / 8)) {
    const int n = (good + bad) / 2;
    (CarriesInRealTime(wav, n, seconds) ? good : bad) = n;
  }
  std::printf(
      "one core carries %d MP3 128 kbit/s connections in real time (measured: %d dropped input)\n",
      good, bad);
}

double Field(const std::string& text, const std::string& key) {
  const auto at = text.rfind(key);
  return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + key.size(), nullptr);
}

double Theirs(const std::string& pcm) {
  const auto result = audio::fixtures::Run(
      "ffmpeg", {"-nostdin", "-hide_banner", "-benchmark", "-f", "s16le", "-ar", "44100", "-ac",
                 "2", "-i", pcm, "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3", "-"});
  const double user = Field(result.err, "utime="), system = Field(result.err, "stime=");
  if (result.exitCode != 0 || user < 0 || system < 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", result.err.c_str());
    std::exit(1);
  }
  return user + system;
}

}  // namespace

int main() {
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 3);
  // 0 skips the offline part (EnvInt takes 0 for unset).
  const char* offline = std::getenv("VELORA_BENCH_OFFLINE_SECONDS");
  const int seconds = offline ? std::atoi(offline) : 300;
  for (const char* tool : {"sox", "lame", "ffmpeg"})
    if (audio::fixtures::FindProgram(tool).empty()) {
      std::fprintf(stderr, "%s missing\n", tool);
      return 1;
    }
  audio::fixtures::TempDir dir;
  MeasureAddedCost(dir);
  if (seconds <= 0) return 0;
  const std::string wav = dir.File("program.wav"), pcm = dir.File("program.pcm");
  audio::fixtures::MakeProgramWav(wav, {double(seconds), 44100, 2, 0});
  audio::fixtures::RunChecked("sox",
                              {wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", pcm});
  std::vector<double> ours, own, theirs;
  for (int r = 0; r < rounds; ++r) {
    Cpu cpu;
    if (r % 2 == 0) {
      cpu = Ours(wav, seconds);
      theirs.push_back(Theirs(pcm));
    } else {
      theirs.push_back(Theirs(pcm));
      cpu = Ours(wav, seconds);
    }
    ours.push_back(cpu.Total());
    own.push_back(cpu.own);
  }
  std::printf("%s; load average %.2f\n", bench::ProcessorModel().c_str(), bench::LoadAverage());
  std::printf("MP3 128 kbit/s, %d s of program audio per stream, median of %d paired rounds\n",
              seconds, rounds);
  bench::PrintComparison("encoder CPU per stream", ours, "ffmpeg", theirs, "(goal: at most 1.15)");
  std::printf("of which our own process (decode, mix, conversion, pipe writes): %.3f ms (median)\n",
              bench::Median(own) * 1e3);
  const double perSecond = bench::Median(ours) / seconds;
  std::printf(
      "CPU per second of audio: %.2f ms; by CPU alone one core would carry about %.0f such "
      "streams\n",
      perSecond * 1e3, perSecond > 0 ? 1.0 / perSecond : 0.0);
  std::fflush(stdout);
  if (std::getenv("VELORA_BENCH_CONNECTIONS") &&
      std::atoi(std::getenv("VELORA_BENCH_CONNECTIONS")) == 0)
    return 0;
  MeasureConnectionsPerCore(dir);
  return 0;
}
