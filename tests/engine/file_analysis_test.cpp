// Peak, auto-cue, normalization and loudness analysis on files made at test time, and the file
// import running on the engine's own classes.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <cmath>
#include <thread>

#include "application/crash_report.h"
#include "base/clock.h"
#include "engine/analysis/auto_cue_engine.h"
#include "engine/analysis/loudness_analyzer.h"
#include "engine/analysis/peak_analyzer.h"
#include "file_analysis_support.h"
#include "framework/message_dispatcher.h"
#include "model/peak_data_service.h"
#include "model/playlist.h"

namespace velora {
namespace {

using namespace velora::test;

// Records the analyzer's change messages.
class TDataReadyWatch {
public:
  TDataReadyWatch(const Ref<IInstanceData>& instance, IObservable& object) : instance_(instance) {
    handle_ = instance->GetMessageDispatcher()->CreateQueue(recorder_.Proc(), false);
    object.AddObserver(handle_);
  }
  ~TDataReadyWatch() { instance_->GetMessageDispatcher()->DeleteQueue(handle_); }
  bool Seen() { return recorder_.Names().contains(MSG_DATA_READY); }

private:
  Ref<IInstanceData> instance_;
  TMessageRecorder recorder_;
  TMessageHandle handle_{};
};

Ref<TBassPeakAnalyzer> NewAnalyzer(TFileAnalysisFixture& f, const Ref<IPlaylistItem>& item,
                                   const Ref<IPeakDataService>& service = nullptr) {
  auto analyzer = CreateObject<TBassPeakAnalyzer>(f.instance);
  analyzer->SetPeakDataService(service);
  analyzer->Initialize(item);
  return analyzer;
}

// Asks until the answer is complete (the worker computes the missing chunks meanwhile).
bool AwaitComplete(TBassPeakAnalyzer& analyzer, double offset, double resolution, TSingleArray& data) {
  return PumpUntil([&] { return analyzer.GetData(offset, resolution, data); });
}

// A WAV of 8 kHz mono 16-bit with a level of `level` (alternating sign) for `seconds`.
QString MakeLevelWav(TFileAnalysisFixture& f, const char* name, double seconds, float level) {
  std::vector<float> samples(size_t(seconds * 8000));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 2 ? -level : level);
  const QString path = f.Path(name);
  fx::WriteWav(path.toStdString(), samples, 8000, 1);
  return path;
}

TEST(PeakAnalysis, LevelChoiceDataReadyAndTheWindowEnd) {
  TFileAnalysisFixture f;
  auto item = f.NewItem(MakeLevelWav(f, "level.wav", 1.0, 0.5f));
  item->SetDuration(1.0);
  auto analyzer = NewAnalyzer(f, item);
  TDataReadyWatch watch(f.instance, *analyzer);

  // 4096 values for the whole file: level 0, one chunk.
  TSingleArray data(4096, -1.0f);
  EXPECT_FALSE(analyzer->GetData(0, 4096, data));
  EXPECT_EQ(std::count(data.begin(), data.end(), 0.0f), 4096);
  ASSERT_TRUE(AwaitComplete(*analyzer, 0, 4096, data));
  EXPECT_TRUE(PumpUntil([&] { return watch.Seen(); }));
  EXPECT_EQ(analyzer->ChunkCount(), 1);
  for (float v : data) ASSERT_FLOAT_EQ(v, 0.5f);

  // 4097: level 1 with perValue 2 (two chunks more).
  TSingleArray finer(4097, -1.0f);
  ASSERT_TRUE(AwaitComplete(*analyzer, 0, 4097, finer));
  EXPECT_EQ(analyzer->ChunkCount(), 3);
  for (float v : finer) ASSERT_FLOAT_EQ(v, 0.5f);

  // A window reaching past the end: 0 beyond it.
  TSingleArray window(8, -1.0f);
  ASSERT_TRUE(analyzer->GetData(1.0 - 4.0 / 4096, 4096, window));
  EXPECT_FLOAT_EQ(window[3], 0.5f);
  for (int i = 4; i < 8; ++i) EXPECT_FLOAT_EQ(window[size_t(i)], 0.0f) << i;
}

TEST(PeakAnalysis, TheCacheServesUnchangedFilesOnly) {
  TFileAnalysisFixture f;
  auto service = CreateObject<TPeakDataService>(f.instance);
  const QString path = MakeLevelWav(f, "cached.wav", 1.0, 0.25f);
  auto item = f.NewItem(path);
  item->SetDuration(1.0);
  TSingleArray data(4096);
  {
    auto first = NewAnalyzer(f, item, service);
    EXPECT_EQ(first->CacheURL(), QStringLiteral("file://") + path);
    EXPECT_FALSE(first->GetData(0, 4096, data));
    ASSERT_TRUE(AwaitComplete(*first, 0, 4096, data));
  }
  EXPECT_TRUE(QFileInfo::exists(service->DatabaseFile()));
  {
    auto second = NewAnalyzer(f, item, service);
    EXPECT_TRUE(second->GetData(0, 4096, data)) << f.LogLines().join(QLatin1Char('\n')).toStdString();  // filled from the cache at once
    EXPECT_FLOAT_EQ(data[100], 0.25f);
  }
  // A newer modification time: decoded again.
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
  file.close();
  {
    auto third = NewAnalyzer(f, item, service);
    EXPECT_FALSE(third->GetData(0, 4096, data));
    ASSERT_TRUE(AwaitComplete(*third, 0, 4096, data));
  }
  // ClearCache removes the location's blocks.
  auto fourth = NewAnalyzer(f, item, service);
  fourth->ClearCache();
  TPeakData block;
  EXPECT_FALSE(service->GetPeakData(QStringLiteral("file://") + path, 0, 0, 0, block));

  // Data in memory is never cached.
  auto ram = f.NewItem(QStringLiteral("ram:take"));
  EXPECT_EQ(NewAnalyzer(f, ram, service)->CacheURL(), QString());
}

// With pioExpandVariables the analyzer decodes and caches the file the placeholders name (their
// text cannot climb folders), and its worker takes the name "PeakAnalyzerWorkerThread <file>" of
// which the kernel keeps the first 15 bytes.
TEST(PeakAnalysis, PlaceholdersOfTheLocationAreExpandedAndTheWorkerIsNamedForIt) {
  TFileAnalysisFixture f;
  auto service = CreateObject<TPeakDataService>(f.instance);
  ASSERT_TRUE(QDir(f.Path("")).mkpath(QStringLiteral("shows")));
  const QString target = MakeLevelWav(f, "shows/.._take.wav", 1.0, 0.25f);
  f.instance->SetRuntimeData(QStringLiteral("Show"), QStringLiteral("../take"));
  auto item = f.NewItem(f.Path("shows/%R{Show}.wav"));
  item->SetDuration(1.0);

  auto plain = CreateObject<TBassPeakAnalyzer>(f.instance);
  plain->SetPeakDataService(service);
  EXPECT_TRUE(PumpUntil([] { return ThreadNames().contains(QStringLiteral("PeakAnalyzer Wo")); }));
  plain->Initialize(item);
  EXPECT_EQ(plain->CacheURL(), QStringLiteral("file://") + f.Path("shows/%R{Show}.wav"));
  EXPECT_TRUE(PumpUntil([] { return ThreadNames().contains(QStringLiteral("PeakAnalyzerWor")); }));
  plain.reset();

  item->SetOptions({pioExpandVariables});
  auto analyzer = NewAnalyzer(f, item, service);
  EXPECT_EQ(analyzer->CacheURL(), QStringLiteral("file://") + target);
  TSingleArray data(4096);
  ASSERT_TRUE(AwaitComplete(*analyzer, 0, 4096, data));
  EXPECT_FLOAT_EQ(data[100], 0.25f);
  // The worker hands a block to the analyzer's readers first and to the cache after it.
  TPeakData block;
  EXPECT_TRUE(PumpUntil([&] { return service->GetPeakData(QStringLiteral("file://") + target, 0, 0, 0, block); }));
}

TEST(PeakAnalysis, ABrokenFileGivesFullScaleAndALogLine) {
  TFileAnalysisFixture f;
  const QString path = f.Path("broken.wav");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("RIFF not really audio");
  file.close();
  auto item = f.NewItem(path);
  item->SetDuration(2.0);
  auto analyzer = NewAnalyzer(f, item);
  TSingleArray data(100);
  ASSERT_TRUE(AwaitComplete(*analyzer, 0, 50, data));
  for (float v : data) ASSERT_FLOAT_EQ(v, 1.0f);
  bool logged = false;
  for (const QString& line : f.LogLines()) logged |= line.startsWith(QStringLiteral("Peak generation error for ") + path);
  EXPECT_TRUE(logged);
}

// Two hours of audio served from memory by a synthetic WAV (8 kHz mono, 16 bit): a coarse window
// holds one chunk only.
class TLongWavData : public IFileData {
public:
  explicit TLongWavData(int64_t frames) : frames_(frames) {
    header_ = QByteArray("RIFF") + U32(uint32_t(36 + frames * 2)) + "WAVEfmt " + U32(16) + U16(1) + U16(1) +
              U32(8000) + U32(16000) + U16(2) + U16(16) + "data" + U32(uint32_t(frames * 2));
  }
  int64_t GetSize() override { return header_.size() + frames_ * 2; }
  int64_t GetDownloadPosition() override { return GetSize(); }
  void WaitForPosition(int64_t) override {}
  bool IsIncomplete() override { return false; }
  int Read(int64_t iOffset, void* iBuffer, int iCount) override {
    auto* out = static_cast<char*>(iBuffer);
    int n = 0;
    for (; n < iCount && iOffset + n < GetSize(); ++n) {
      const int64_t at = iOffset + n;
      if (at < header_.size()) out[n] = header_.at(at);
      else out[n] = ((at - header_.size()) % 2) ? char(0x10) : char(0);  // 4096 / 32768 = 0.125
    }
    return n;
  }

private:
  static QByteArray U32(uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); }
  static QByteArray U16(uint16_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); }
  int64_t frames_;
  QByteArray header_;
};

TEST(PeakAnalysis, ALongFileKeepsOnlyTheChunksAWindowNeeds) {
  TFileAnalysisFixture f;
  auto item = f.NewItem(QStringLiteral("ram:two-hours"));
  item->SetRAMFileData(std::make_shared<TLongWavData>(int64_t(7200) * 8000));
  item->SetDuration(7200);
  auto analyzer = NewAnalyzer(f, item);
  TSingleArray data(60);  // the first minute at one value per second
  ASSERT_TRUE(AwaitComplete(*analyzer, 0, 1, data));
  EXPECT_EQ(analyzer->ChunkCount(), 1);
  for (float v : data) ASSERT_NEAR(v, 0.125f, 1e-6);
}

// 8 kHz mono: silence to 0.5 s, 0.5 to 2.5 s, 0.01 (-40 dBFS) to 3.0 s, silence to 4 s.
QString MakeCueWav(TFileAnalysisFixture& f, const char* name) {
  std::vector<float> samples(32000, 0.0f);
  for (int i = 4000; i < 20000; ++i) samples[size_t(i)] = 0.5f;
  for (int i = 20000; i < 24000; ++i) samples[size_t(i)] = 0.01f;
  const QString path = f.Path(name);
  fx::WriteWav(path.toStdString(), samples, 8000, 1);
  return path;
}

TEST(AutoCue, ThresholdsFindTheCuePointsAndSilenceClearsThem) {
  TFileAnalysisFixture f;
  auto engine = CreateObject<TBassAutoCueEngine>(f.instance);
  auto item = f.NewItem(MakeCueWav(f, "cue.wav"));
  engine->PerformAutoCue(item);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 0.5);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptFadeOut), 2.5);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueOut), 3.0);

  // Fade Out only: the others stay.
  item->SetCuePosition(ptCueIn, 0.1);
  item->SetCuePosition(ptCueOut, 3.9);
  item->SetCuePosition(ptFadeOut, 1.0);
  engine->PerformAutoCueSelective(item, {ptFadeOut, ptRamp1});
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 0.1);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptFadeOut), 2.5);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueOut), 3.9);

  // Digital silence clears all three.
  auto silent = f.NewItem(MakeLevelWav(f, "silent.wav", 1.0, 0.0f));
  for (TCuePositionType type : {ptCueIn, ptFadeOut, ptCueOut}) silent->SetCuePosition(type, 0.5);
  engine->PerformAutoCue(silent);
  for (TCuePositionType type : {ptCueIn, ptFadeOut, ptCueOut}) EXPECT_DOUBLE_EQ(silent->GetCuePosition(type), 0);
}

TEST(AutoCue, ADisabledPositionStaysAndTheFadeLengthIsLimited) {
  TFileAnalysisFixture f;
  Ref<IConfiguration> config = f.instance->GetConfig();
  config->WriteString(ccMain, QStringLiteral("AutoCue"), QStringLiteral("CueInEnabled"), QStringLiteral("off"));
  config->WriteString(ccMain, QStringLiteral("AutoCue"), QStringLiteral("MaxFadeLength"), QStringLiteral("3"));
  auto engine = CreateObject<TBassAutoCueEngine>(f.instance);

  auto item = f.NewItem(MakeCueWav(f, "cue.wav"));
  item->SetCuePosition(ptCueIn, 0.25);
  engine->PerformAutoCue(item);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 0.25);

  // Loud to 120 s, -40 dBFS to 126.5 s, silence to 127 s.
  std::vector<float> samples(127 * 8000, 0.0f);
  for (size_t i = 0; i < 120 * 8000; ++i) samples[i] = 0.5f;
  for (size_t i = 120 * 8000; i < 126 * 8000 + 4000; ++i) samples[i] = 0.01f;
  const QString longPath = f.Path("long.wav");
  fx::WriteWav(longPath.toStdString(), samples, 8000, 1);
  auto clamped = f.NewItem(longPath);
  engine->PerformAutoCue(clamped);
  EXPECT_DOUBLE_EQ(clamped->GetCuePosition(ptFadeOut), 120.0);
  EXPECT_DOUBLE_EQ(clamped->GetCuePosition(ptCueOut), 123.0);

  // Without a Fade Out nothing is clamped.
  for (size_t i = 0; i < 120 * 8000; ++i) samples[i] = 0.01f;
  fx::WriteWav(longPath.toStdString(), samples, 8000, 1);
  auto quiet = f.NewItem(longPath);
  engine->PerformAutoCue(quiet);
  EXPECT_DOUBLE_EQ(quiet->GetCuePosition(ptFadeOut), 0);
  EXPECT_DOUBLE_EQ(quiet->GetCuePosition(ptCueOut), 126.5);
}

TEST(Normalization, PeakOfEveryChannelAndTheTargetLevel) {
  VELORA_REQUIRE_SOX();
  TFileAnalysisFixture f;
  f.instance->GetConfig()->WriteString(ccMain, QStringLiteral("Normalization"), QStringLiteral("PeakTargetLevel"),
                                       QStringLiteral("-1"));
  auto engine = CreateObject<TBassAutoCueEngine>(f.instance);
  const QString sine = f.Path("minus6.wav");
  fx::MakeSine(sine.toStdString(), fx::Format::Wav, {1.0, 44100, 2, 1000.0, -6.0});
  auto item = f.NewItem(sine);
  engine->NormalizeFile(item, nullptr);
  EXPECT_NEAR(item->GetAmplification(), 5.0, 0.05);

  // Six channels, the loudest only on the sixth.
  std::vector<float> samples(6 * 8000, 0.0f);
  for (size_t frame = 0; frame < 8000; ++frame) {
    samples[frame * 6] = 0.01f;
    samples[frame * 6 + 5] = frame == 4000 ? 0.25f : 0.0f;
  }
  const QString six = f.Path("six.wav");
  fx::WriteWav(six.toStdString(), samples, 8000, 6);
  auto indicator = std::make_shared<TRecordingIndicator>();
  EXPECT_NEAR(engine->GetPeakLevel(f.NewItem(six)->CreateFileData(), indicator), -12.04, 0.01);
  EXPECT_TRUE(indicator->Titles().contains(QStringLiteral("Normalizing...")));
  EXPECT_EQ(indicator->Position(), 1000);

  // A playlist: one message per item, a failing item reported and passed.
  Ref<IPlaylist> playlist = f.Factory().CreatePlaylist();
  auto silent = f.NewItem(MakeLevelWav(f, "silent.wav", 0.5, 0.0f));
  silent->SetAmplification(2.0f);
  playlist->Add(f.NewItem(sine));
  playlist->Add(f.NewItem(f.Path("missing.wav")));
  playlist->Add(silent);
  auto progress = std::make_shared<TRecordingIndicator>();
  engine->NormalizeFiles(playlist, progress);
  const QStringList messages = progress->Messages();
  ASSERT_EQ(messages.size(), 3);
  EXPECT_TRUE(messages[0].endsWith(QStringLiteral(": 5.0 dBFS"))) << messages[0].toStdString();
  EXPECT_FALSE(messages[1].endsWith(QStringLiteral("dBFS"))) << messages[1].toStdString();
  EXPECT_FLOAT_EQ(silent->GetAmplification(), 2.0f);  // digital silence keeps its amplification
}

struct TReference {
  double integrated = 0, samplePeak = 0, truePeak = 0;
};

// ffmpeg's ebur128 filter on the same file.
TReference FfmpegLoudness(const QString& path) {
  const auto run = fx::Run("ffmpeg", {"-nostats", "-hide_banner", "-i", path.toStdString(), "-af",
                                      "ebur128=peak=sample+true", "-f", "null", "-"});
  const QString text = QString::fromStdString(run.err);
  const QString summary = text.mid(text.lastIndexOf(QStringLiteral("Summary:")));
  TReference r;
  auto number = [&](const QString& pattern) {
    const QRegularExpressionMatch m = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption).match(summary);
    EXPECT_TRUE(m.hasMatch()) << pattern.toStdString() << "\n" << summary.toStdString();
    return m.captured(1).toDouble();
  };
  r.integrated = number(QStringLiteral("I:\\s+(-?[\\d.]+) LUFS"));
  r.samplePeak = number(QStringLiteral("Sample peak:\\s+Peak:\\s+(-?[\\d.]+) dBFS"));
  r.truePeak = number(QStringLiteral("True peak:\\s+Peak:\\s+(-?[\\d.]+) dBFS"));
  return r;
}

TEST(Loudness, MatchesTheReferenceMeterOnSoxFixtures) {
  VELORA_REQUIRE_SOX();
  if (!fx::HaveProgram("ffmpeg")) GTEST_SKIP();
  TFileAnalysisFixture f;
  auto analyzer = CreateObject<TBassLoudnessAnalyzer>(f.instance);
  struct Fixture {
    const char* name;
    std::vector<std::string> synth;
  };
  for (const Fixture& c : {Fixture{"sine.wav", {"synth", "10", "sine", "1000", "gain", "-23"}},
                           // Band-limited, so that the two meters' different oversampling filters agree on
                           // its true peak (broadband noise has inter-sample peaks they judge apart).
                           Fixture{"pink.wav", {"synth", "10", "pinknoise", "lowpass", "8000", "gain", "-12"}},
                           Fixture{"half.wav", {"synth", "5", "sine", "1000", "gain", "-20", "pad", "0", "5"}}}) {
    const QString path = f.Path(c.name);
    std::vector<std::string> args{"-R", "-n", "-r", "48000", "-c", "2", "-b", "16", path.toStdString()};
    args.insert(args.end(), c.synth.begin(), c.synth.end());
    fx::RunChecked("sox", args);
    const TReference reference = FfmpegLoudness(path);
    TLoudnessInfo info;
    auto indicator = std::make_shared<TRecordingIndicator>();
    analyzer->AnalyzeFile(f.NewItem(path)->CreateFileData(), info, indicator);
    EXPECT_NEAR(info.Levels[ltLoudness], reference.integrated, 0.1) << c.name;
    EXPECT_NEAR(info.Levels[ltPeak], reference.samplePeak, 0.1) << c.name;
    EXPECT_NEAR(info.Levels[ltTruePeak], reference.truePeak, 0.1) << c.name;
    EXPECT_NEAR(info.Duration, 10.0, 1e-9) << c.name;
    EXPECT_TRUE(indicator->Titles().contains(QStringLiteral("Analyzing..."))) << c.name;
    EXPECT_EQ(indicator->Position(), 1000) << c.name;
    if (QLatin1String(c.name) == QLatin1String("half.wav")) {
      // The sine peaks at -20 dBFS: -20 is reached within its first half second; nothing reaches -19.
      EXPECT_GE(info.FirstPosition(-20), 0.0);
      EXPECT_LT(info.FirstPosition(-20), 0.01);
      EXPECT_GT(info.LastPosition(-20), 4.99);
      EXPECT_LE(info.LastPosition(-20), 5.0);
      EXPECT_DOUBLE_EQ(info.FirstPosition(-19), -1);
      EXPECT_DOUBLE_EQ(info.LastPosition(0), -1);
    }
  }
}

TEST(Loudness, SilenceAndFullScale) {
  TFileAnalysisFixture f;
  auto analyzer = CreateObject<TBassLoudnessAnalyzer>(f.instance);
  TLoudnessInfo silence;
  analyzer->AnalyzeFile(f.NewItem(MakeLevelWav(f, "silent.wav", 1.0, 0.0f))->CreateFileData(), silence, nullptr);
  EXPECT_FLOAT_EQ(silence.Levels[ltPeak], -999.0f);
  EXPECT_FLOAT_EQ(silence.Levels[ltTruePeak], -999.0f);
  EXPECT_FLOAT_EQ(silence.Levels[ltLoudness], -999.0f);
  for (int level = -90; level <= 0; ++level) {
    EXPECT_DOUBLE_EQ(silence.FirstPosition(level), -1) << level;
    EXPECT_DOUBLE_EQ(silence.LastPosition(level), -1) << level;
  }
  // The lowest levels are the 16-bit value 0: the first and the last sample of the file.
  EXPECT_DOUBLE_EQ(silence.FirstPosition(-100), 0.0);
  EXPECT_DOUBLE_EQ(silence.LastPosition(-100), 7999.0 / 8000);

  // Full scale (a float WAV holds exactly 1.0) reaches 0 dB; 32766/32767 does not.
  const QString full = f.Path("full.wav");
  std::vector<float> samples(8000, 0.0f);
  samples[2000] = 1.0f;
  fx::WriteWav(full.toStdString(), samples, 8000, 1, true);
  TLoudnessInfo peak;
  analyzer->AnalyzeFile(f.NewItem(full)->CreateFileData(), peak, nullptr);
  EXPECT_NEAR(peak.Levels[ltPeak], 0.0f, 1e-4);
  EXPECT_DOUBLE_EQ(peak.FirstPosition(0), 0.25);
  samples[2000] = 32766.0f / 32767.0f;
  fx::WriteWav(full.toStdString(), samples, 8000, 1, true);
  TLoudnessInfo below;
  analyzer->AnalyzeFile(f.NewItem(full)->CreateFileData(), below, nullptr);
  EXPECT_DOUBLE_EQ(below.FirstPosition(0), -1);
  EXPECT_DOUBLE_EQ(below.FirstPosition(-1), 0.25);

  EXPECT_THROW(analyzer->AnalyzeFile(f.NewItem(f.Path("missing.wav"))->CreateFileData(), below, nullptr), std::exception);
}

// The level/time tables against a direct search of the samples, on a file of several decoding
// blocks whose envelope rises and falls, so that the first and last samples of each level lie in
// different blocks and the loudest one is neither first nor last.
TEST(Loudness, EveryLevelsFirstAndLastSampleMatchADirectSearch) {
  TFileAnalysisFixture f;
  constexpr int kRate = 8000, kChannels = 2, kFrames = 50000;
  std::vector<float> samples(size_t(kFrames * kChannels));
  uint32_t seed = 12345;
  for (size_t i = 0; i < samples.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = double(seed >> 8) / double(1u << 24);  // 0..1
    const double frame = double(i / kChannels) / kFrames;
    const double envelope = std::pow(std::sin(M_PI * frame), 8.0);  // near 0 at both ends
    samples[i] = float((i % 3 ? 1 : -1) * noise * envelope * 0.9);
  }
  samples[size_t(kFrames * kChannels * 7 / 10)] = 1.0f;  // full scale late in the file, on the left
  samples[size_t(kFrames * kChannels * 3 / 10 + 1)] = -0.995f;
  const QString path = f.Path("levels.wav");
  fx::WriteWav(path.toStdString(), samples, kRate, kChannels, true);

  TLoudnessInfo info;
  CreateObject<TBassLoudnessAnalyzer>(f.instance)->AnalyzeFile(f.NewItem(path)->CreateFileData(), info, nullptr);
  for (int level = TLoudnessInfo::kLowestLevel; level <= 0; ++level) {
    const int threshold = std::min(int(std::pow(10.0, level / 20.0) * 32767.0), 32767);
    double first = -1, last = -1;
    for (size_t i = 0; i < samples.size(); ++i)
      if (int(std::fabs(samples[i]) * 32767.0f) >= threshold) {
        if (first < 0) first = double(i / kChannels) / kRate;
        last = double(i / kChannels) / kRate;
      }
    EXPECT_DOUBLE_EQ(info.FirstPosition(level), first) << level;
    EXPECT_DOUBLE_EQ(info.LastPosition(level), last) << level;
  }
  EXPECT_DOUBLE_EQ(info.FirstPosition(0), 0.7 * kFrames / kRate);
}

// The analysis of a long file on the watched thread gives the freeze check signs of life; the
// same work on another thread gives none (it must not hide a frozen watched thread).
TEST(Loudness, TheWatchedThreadGivesSignsOfLifeWhileAnalyzing) {
  TFileAnalysisFixture f;
  const QString path = MakeLevelWav(f, "long.wav", 2.0, 0.5f);
  auto analyzer = CreateObject<TBassLoudnessAnalyzer>(f.instance);
  auto analyze = [&] {
    TLoudnessInfo info;
    analyzer->AnalyzeFile(f.NewItem(path)->CreateFileData(), info, nullptr);
  };
  // Waits until the clock has moved past the last sign of life, so a new one is seen as newer.
  auto clockPassesLastSignOfLife = [] {
    const int64_t last = FreezeCheckLastSignOfLifeMs();
    while (Clock::Current().MonotonicMs() <= last) std::this_thread::yield();
    return last;
  };
  StartFreezeCheck();
  int64_t before = clockPassesLastSignOfLife();
  std::thread other(analyze);
  other.join();
  EXPECT_EQ(FreezeCheckLastSignOfLifeMs(), before);
  before = clockPassesLastSignOfLife();
  analyze();
  EXPECT_GT(FreezeCheckLastSignOfLifeMs(), before);
  StopFreezeCheck();
}

// The file import on the engine's own classes: durations, levels, auto cue and normalization of
// WAV, MP3 and FLAC; cue markers of a sidecar stop the auto cue.
TEST(FileImportOnTheEngine, WavMp3AndFlac) {
  VELORA_REQUIRE_SOX();
  if (!fx::HaveProgram("lame") || !fx::HaveProgram("flac")) GTEST_SKIP();
  TFileAnalysisFixture f;
  f.Factory().SetFileImportOptions({fioLoudness, fioNormalize});
  for (const auto& [name, format] : {std::pair{"take.wav", fx::Format::Wav}, std::pair{"take.mp3", fx::Format::Mp3Cbr},
                                     std::pair{"take.flac", fx::Format::Flac}}) {
    const QString path = f.Path(name);
    fx::MakeSine(path.toStdString(), format, {2.5, 44100, 2, 440.0, -3.0});
    auto item = f.Factory().CreateFilePlaylistItem(path, kAllFileImportTasks);
    EXPECT_NEAR(item->GetDuration(), 2.5, 0.001) << name;
    // Lossy coding moves the peak a little.
    EXPECT_NEAR(item->GetLevel(ltPeak), -3.0, format == fx::Format::Mp3Cbr ? 0.6 : 0.05) << name;
    EXPECT_GT(item->GetLevel(ltLoudness), -10.0f) << name;
    EXPECT_NEAR(item->GetAmplification(), -item->GetLevel(ltPeak), 0.001) << name;
    EXPECT_NEAR(item->GetCuePosition(ptCueOut), 2.5, 0.01) << name;
    EXPECT_LT(item->GetCuePosition(ptCueIn), 0.01) << name;
  }
  const QString marked = f.Path("marked.flac");
  fx::MakeSine(marked.toStdString(), fx::Format::Flac, {3.0});
  QFile pfmd(marked + QStringLiteral(".pfmd"));
  ASSERT_TRUE(pfmd.open(QIODevice::WriteOnly));
  pfmd.write("<MediaEntry><cuePoints><fadeOut>2.5</fadeOut></cuePoints></MediaEntry>");
  pfmd.close();
  auto item = f.Factory().CreateFilePlaylistItem(marked, kAllFileImportTasks);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptFadeOut), 2.5);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueOut), 0);
}

}  // namespace
}  // namespace velora
