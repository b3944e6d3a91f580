// A playlist mixdown of 40 program-like items (ten WAV files of VELORA_BENCH_SECONDS, default 90,
// each used four times), every next item starting 2 s before the end of the one before, rendered
// offline to a 16-bit WAV and to a 128 kbit/s MP3 through lame. Prints the real-time factor of
// each (goal: WAV above 200x) and the MP3 mixdown's wall time against lame alone encoding the WAV
// just written (goal: at most 1.2 times lame's time). Wall time, since the encoder of the MP3 is a
// child process. VELORA_BENCH_ROUNDS (default 3).
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "audiolib/fixtures.h"
#include "bench_instance.h"
#include "engine/mixdown.h"
#include "model/file_item.h"
#include "model/playlist.h"

using namespace velora;
namespace fixtures = velora::audio::fixtures;

namespace {

constexpr int kItems = 40;
constexpr int kFiles = 10;
constexpr double kOverlap = 2.0;

double Mixdown(bench::TBenchInstance& b, const Ref<IPlaylist>& playlist, TEncoderFileFormat format,
               const QString& filename) {
  const double start = bench::WallSeconds();
  MixdownPlaylist(b.instance, playlist, filename, format, 128, esmStereo, 44100, QString(), FullByteSet());
  return bench::WallSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 3);
  const int seconds = bench::EnvInt("VELORA_BENCH_SECONDS", 90);
  bench::TBenchInstance b;
  std::vector<std::string> files;
  for (int i = 0; i < kFiles; ++i) {
    files.push_back(b.File("program" + std::to_string(i) + ".wav"));
    fixtures::MakeProgramWav(files.back(), {double(seconds), 44100, 2, i});
  }
  auto playlist = CreateObject<TPlaylist>(b.instance);
  for (int k = 0; k < kItems; ++k) {
    auto item = CreateObject<TFilePlaylistItem>(b.instance);
    item->SetFilename(QString::fromStdString(files[size_t(k % kFiles)]));
    item->SetDuration(seconds);
    item->SetCuePosition(ptStartNext, seconds - kOverlap);
    playlist->Add(item);
  }
  const double duration = MixdownTimeline(b.instance, playlist)->GetDuration();
  const QString wav = QString::fromStdString(b.File("mix.wav"));
  const QString mp3 = QString::fromStdString(b.File("mix.mp3"));
  const std::string lameOut = b.File("lame.mp3");

  std::vector<double> wavTimes, mp3Times, lameTimes;
  for (int r = 0; r < rounds; ++r) {
    wavTimes.push_back(Mixdown(b, playlist, effWAV16, wav));
    mp3Times.push_back(Mixdown(b, playlist, effMP3, mp3));
    const double start = bench::WallSeconds();
    fixtures::RunChecked("lame", {"--quiet", "-b", "128", wav.toStdString(), lameOut});
    lameTimes.push_back(bench::WallSeconds() - start);
    std::printf("round %d: WAV mixdown %.3f s, MP3 mixdown %.3f s, lame alone %.3f s\n", r + 1, wavTimes.back(),
                mp3Times.back(), lameTimes.back());
  }
  const double w = bench::Median(wavTimes), m = bench::Median(mp3Times), l = bench::Median(lameTimes);
  std::printf("%d items, %.1f min of playlist: WAV16 %.3f s (%.0fx real time, goal > 200x), MP3 128 kbps %.3f s "
              "(%.0fx real time), lame alone %.3f s, MP3 mixdown / lame %.3f (goal <= 1.2)\n",
              kItems, duration / 60.0, w, duration / w, m, duration / m, l, m / l);
  return 0;
}
