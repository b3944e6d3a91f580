// The encoder's CPU per stream against ffmpeg's encoder on the same input. Ours: program audio
// rendered offline through a mixer into the MP3 128 kbit/s command of a streaming connection, its
// output discarded, as user + system time of this process and its children (lame). FFmpeg: the
// "-benchmark" utime + stime of "-f s16le -ar 44100 -ac 2 -i pcm -c:a libmp3lame -b:a 128k -f mp3 -"
// on the same PCM. Paired rounds, in turn one way round and the other. Prints the ratio (goal: at
// most 1.15). VELORA_BENCH_ROUNDS (default 5), VELORA_BENCH_SECONDS (default 300). Needs sox,
// lame and ffmpeg.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audiolib/decode_channel.h"
#include "audiolib/encode/encoder.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"
#include "bench_support.h"

using namespace velora;

namespace {

double Ours(const std::string& wav, int seconds) {
  auto mixer = audio::Mixer::Create(44100, 2);
  mixer->AddSource(audio::DecodeChannel::OpenFile(wav));
  audio::EncoderOptions options;
  options.command = {"lame", "-m", "j", "-r", "-s", "44100", "-b", "128", "-"};
  const double start = bench::ProcessCpuSeconds() + bench::ChildrenCpuSeconds();
  auto encoder = audio::Encoder::Start(mixer, options);
  std::vector<float> buffer(4410 * 2);
  for (int block = 0; block < seconds * 10; ++block)
    mixer->GetData(buffer.data(), int64_t(buffer.size() * sizeof(float)));
  encoder->Stop();  // waits for lame: its time is counted among the children
  return bench::ProcessCpuSeconds() + bench::ChildrenCpuSeconds() - start;
}

double Field(const std::string& text, const std::string& key) {
  const auto at = text.rfind(key);
  return at == std::string::npos ? -1 : std::strtod(text.c_str() + at + key.size(), nullptr);
}

double Theirs(const std::string& pcm) {
  const auto result = audio::fixtures::Run(
      "ffmpeg", {"-nostdin", "-hide_banner", "-benchmark", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", pcm,
                 "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3", "-"});
  const double user = Field(result.err, "utime="), system = Field(result.err, "stime=");
  if (result.exitCode != 0 || user < 0 || system < 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", result.err.c_str());
    std::exit(1);
  }
  return user + system;
}

}  // namespace

int main() {
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 5);
  const int seconds = bench::EnvInt("VELORA_BENCH_SECONDS", 300);
  for (const char* tool : {"sox", "lame", "ffmpeg"})
    if (audio::fixtures::FindProgram(tool).empty()) {
      std::fprintf(stderr, "%s missing\n", tool);
      return 1;
    }
  audio::fixtures::TempDir dir;
  const std::string wav = dir.File("program.wav"), pcm = dir.File("program.pcm");
  audio::fixtures::MakeProgramWav(wav, {double(seconds), 44100, 2, 0});
  audio::fixtures::RunChecked("sox", {wav, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", pcm});
  std::vector<double> ours, theirs;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      ours.push_back(Ours(wav, seconds));
      theirs.push_back(Theirs(pcm));
    } else {
      theirs.push_back(Theirs(pcm));
      ours.push_back(Ours(wav, seconds));
    }
  }
  std::printf("%s; load average %.2f\n", bench::ProcessorModel().c_str(), bench::LoadAverage());
  std::printf("MP3 128 kbit/s, %d s of program audio per stream, median of %d paired rounds\n", seconds, rounds);
  bench::PrintComparison("encoder CPU per stream", ours, "ffmpeg", theirs, "(goal: at most 1.15)");
  const double perSecond = bench::Median(ours) / seconds;
  std::printf("CPU per second of audio: %.2f ms; one core would carry about %.0f such streams (from CPU, "
              "not measured by drops)\n",
              perSecond * 1e3, perSecond > 0 ? 1.0 / perSecond : 0.0);
  return 0;
}
