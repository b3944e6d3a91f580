// The playlist mixdown rendered offline into real files: sox-made sweeps laid on the time line with
// start-next overlaps and a fade, each found at its sample by correlation; the file as long as the
// time line; a DSP chain on the mix; a region left out; MP3 through lame; the script form in mono
// with the items it cannot render logged; the CUE sheet beside the file that is really written.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cmath>

#include "audiolib/decode_channel.h"
#include "dsp_test_support.h"
#include "engine/dsp/builtin_dsp_plugins.h"
#include "engine/mixdown.h"
#include "engine_test_support.h"
#include "model/file_item.h"
#include "model/simple_items.h"

namespace velora {
namespace {

constexpr int64_t R = 44100;

struct TDecoded {
  int channels = 0;
  std::vector<float> samples;  // interleaved
  int64_t Frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
  float At(int64_t frame, int channel = 0) const {
    return frame >= 0 && frame < Frames() ? samples[size_t(frame * channels + channel)] : 0.0f;
  }
};

TDecoded Decode(const QString& path) {
  auto channel = audio::DecodeChannel::OpenFile(path.toStdString());
  TDecoded d;
  d.channels = channel->ChannelCount();
  d.samples = test::Pull(*channel);
  return d;
}

class MixdownTest : public ::testing::Test {
protected:
  void SetUp() override {
    VELORA_REQUIRE_SOX();
    env.Start();
  }
  // A stereo sweep from `from` to `to` Hz: every stretch of it is unlike every other, so a
  // correlation finds exactly where it lies.
  QString Sweep(const std::string& name, double seconds, int from, int to) {
    const std::string path = env.TempFile(name);
    audio::fixtures::RunChecked("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", path, "synth",
                                        std::to_string(seconds), "sine",
                                        std::to_string(from) + "-" + std::to_string(to), "gain", "-8"});
    return QString::fromStdString(path);
  }
  Ref<TFilePlaylistItem> Item(const QString& path, double duration) {
    auto item = CreateObject<TFilePlaylistItem>(env.instance);
    item->SetFilename(path);
    item->SetDuration(duration);
    item->SetTitle(QFileInfo(path).completeBaseName());
    return item;
  }
  Ref<IFileEncoderSettings> Format(TEncoderFileFormat format, TEncoderStereoMode mode = esmStereo) {
    auto settings = CreateObject<TBassFileEncoderSettings>(env.instance);
    settings->SetAudioFormat(format);
    settings->SetMode(mode);
    return settings;
  }
  // Renders to the end; returns the name the encoder wrote.
  QString Render(const Ref<IMultiPlaylist>& timeline, TMixdownSetup setup) {
    TMixdownRender render(env.instance, timeline, setup);
    while (render.PullBlock()) {
    }
    render.Finish();
    return render.Filename();
  }
  QString Out(const char* name) { return QString::fromStdString(env.TempFile(name)); }

  test::TEngineFixture env;
};

// Where in `out` the stretch of `file` from frame `from` (length `n`) lies best, searched within
// `expected` +- `radius`: the lag of the highest correlation.
int64_t FindStretch(const TDecoded& out, const TDecoded& file, int64_t from, int64_t n, int64_t expected,
                    int64_t radius = 300) {
  int64_t best = 0;
  double bestValue = -1e300;
  for (int64_t at = expected - radius; at <= expected + radius; ++at) {
    double sum = 0;
    for (int64_t k = 0; k < n; ++k) sum += double(out.At(at + k)) * double(file.At(from + k));
    if (sum > bestValue) {
      bestValue = sum;
      best = at;
    }
  }
  return best;
}

// The peak of channel 0 over [from, to).
float Peak(const TDecoded& d, int64_t from, int64_t to) {
  float peak = 0;
  for (int64_t f = from; f < to; ++f) peak = std::max(peak, std::fabs(d.At(f)));
  return peak;
}

TEST_F(MixdownTest, ItemsAreMixedAtTheirOffsetsWithOverlapsAndFadesIntoAFileAsLongAsTheTimeLine) {
  const QString a = Sweep("a.wav", 5, 200, 900), b = Sweep("b.wav", 5, 1200, 3000), c = Sweep("c.wav", 3, 4000, 3100);
  auto playlist = CreateObject<TPlaylist>(env.instance);
  auto ia = Item(a, 5), ib = Item(b, 5), ic = Item(c, 3);
  ia->SetCuePosition(ptStartNext, 4.0);  // b starts under a's last second
  ib->SetCuePosition(ptCueIn, 0.5);
  ib->SetCuePosition(ptStartNext, 4.0);
  ib->SetCuePosition(ptFadeOut, 4.0);  // b fades out under c's first half second
  ib->SetCuePosition(ptFadeEnd, 4.5);
  playlist->Add(ia);
  playlist->Add(ib);
  playlist->Add(ic);
  Ref<IMultiPlaylist> timeline = MixdownTimeline(env.instance, playlist);
  ASSERT_DOUBLE_EQ(timeline->GetDuration(), 10.5);

  TMixdownSetup setup;
  setup.EncoderSettings = Format(effWAV32);
  setup.Filename = Out("mix");
  const QString written = Render(timeline, setup);
  EXPECT_EQ(written, Out("mix.wav"));
  const TDecoded out = Decode(written);
  ASSERT_EQ(out.channels, 2);
  EXPECT_NEAR(double(out.Frames()), 10.5 * R, 1.0);

  // a from 0, b's 0.5 s at 4.0 s (offset 3.5), c at 7.5 s; each where only it is heard and where
  // the others overlap it.
  const TDecoded da = Decode(a), db = Decode(b), dc = Decode(c);
  EXPECT_EQ(FindStretch(out, da, R, R / 4, R), R);
  EXPECT_EQ(FindStretch(out, da, 4 * R + R / 2, R / 4, 4 * R + R / 2), 4 * R + R / 2);
  EXPECT_EQ(FindStretch(out, db, R / 2, R / 4, 4 * R), 4 * R);
  EXPECT_EQ(FindStretch(out, db, 2 * R, R / 4, 11 * R / 2), 11 * R / 2);
  EXPECT_EQ(FindStretch(out, dc, R / 10, R / 4, 7 * R + R / 2 + R / 10), 7 * R + R / 2 + R / 10);
  // Nothing of b before its cue-in point; its fade is over at 8.0 s.
  EXPECT_LT(Peak(out, 3 * R + R / 2, 4 * R) - Peak(da, 3 * R + R / 2, 4 * R), 1e-6f);
  // At the midpoint of the fade b is at half its level; a sample of the original alone gives
  // b's part: c plays there too, so take the correlation's scale.
  double num = 0, den = 0;
  const int64_t mid = 7 * R + 3 * R / 4, fileMid = mid - (7 * R / 2);
  for (int64_t k = -200; k < 200; ++k) {
    num += double(out.At(mid + k)) * double(db.At(fileMid + k));
    den += double(db.At(fileMid + k)) * double(db.At(fileMid + k));
  }
  EXPECT_NEAR(num / den, 0.5, 0.05);
  for (int64_t f = 8 * R + 10; f < 8 * R + R / 10; ++f) ASSERT_NEAR(out.At(f), dc.At(f - 15 * R / 2), 1e-6f) << f;
}

TEST_F(MixdownTest, AnAmplifierInTheChainRaisesTheMixAndARegionNotTickedIsLeftOut) {
  const QString a = Sweep("a.wav", 2, 300, 600), b = Sweep("b.wav", 2, 2000, 2600);
  auto timeline = CreateObject<TMultiPlaylist>(env.instance);
  timeline->AddItem(Item(a, 2), 0, false, 0, 0, nullptr);
  timeline->AddItem(Item(b, 2), 1, false, 1, 0, nullptr);

  TMixdownSetup plain;
  plain.EncoderSettings = Format(effWAV32);
  plain.Filename = Out("plain.wav");
  plain.Regions = ByteSet({0});
  const TDecoded dry = Decode(Render(timeline, plain));
  // Region 1 is not rendered: where b would overlap a only a is heard, and the file ends with a.
  const TDecoded da = Decode(a);
  EXPECT_NEAR(double(dry.Frames()), 2.0 * R, 1.0);
  for (int64_t f = R; f < 2 * R; f += 101) ASSERT_NEAR(dry.At(f), da.At(f), 1e-6f) << f;

  auto chain = CreateObject<TBassStreamDSPPluginList>(env.instance);
  auto amplify = CreateObject<TAmplificationDSPPlugin>(env.instance);
  amplify->SetParameter(0, 6.0206);
  chain->Add(amplify);
  TMixdownSetup wet = plain;
  wet.Filename = Out("wet.wav");
  wet.DSPPlugins = chain;
  const TDecoded loud = Decode(Render(timeline, wet));
  ASSERT_EQ(loud.Frames(), dry.Frames());
  for (int64_t f = 0; f < 2 * R; f += 997) ASSERT_NEAR(loud.At(f), 2.0f * dry.At(f), 1e-4f) << f;
  // The chain is free again once the render is over.
  EXPECT_EQ(chain->GetChannel(), 0u);

  TMixdownSetup both = plain;
  both.Filename = Out("both.wav");
  both.Regions = FullByteSet();
  const TDecoded all = Decode(Render(timeline, both));
  EXPECT_NEAR(double(all.Frames()), 3.0 * R, 1.0);
  EXPECT_GT(Peak(all, 2 * R + 10, 3 * R), 0.3f);
}

TEST_F(MixdownTest, AnMP3ThroughLamePassesFFprobeAndTheCueSheetNamesTheFileWritten) {
  if (!audio::fixtures::HaveProgram("lame") || !audio::fixtures::HaveProgram("ffprobe")) GTEST_SKIP() << "lame or ffprobe missing";
  const QString a = Sweep("a.wav", 3, 300, 600), b = Sweep("b.wav", 3, 2000, 2600);
  auto playlist = CreateObject<TPlaylist>(env.instance);
  auto ia = Item(a, 3), ib = Item(b, 3);
  ia->SetCuePosition(ptStartNext, 2.0);
  ib->SetCuePosition(ptCueIn, 0.25);
  playlist->Add(ia);
  playlist->Add(ib);
  TMixdownSetup setup;
  setup.EncoderSettings = Format(effMP3);
  setup.Filename = Out("show");
  setup.CueSheet = true;
  setup.CueSheetItemTypes = TEnumSet<TPlaylistItemTypes>::AllValues();
  const QString written = Render(MixdownTimeline(env.instance, playlist), setup);
  EXPECT_EQ(written, Out("show.mp3"));
  EXPECT_NEAR(audio::fixtures::ProbeDurationSeconds(written.toStdString()), 4.75, 0.06);
  EXPECT_FALSE(QFileInfo::exists(Out("show.cue")));
  QFile sheet(Out("show.mp3.cue"));
  ASSERT_TRUE(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
  const QStringList lines = QTextStream(&sheet).readAll().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 9);
  EXPECT_EQ(lines[0], QStringLiteral("FILE \"show.mp3\" MP3"));
  EXPECT_EQ(lines.filter(QStringLiteral("INDEX 01")),
            QStringList({QStringLiteral("    INDEX 01 00:00:00"), QStringLiteral("    INDEX 01 00:02:00")}));
}

TEST_F(MixdownTest, TheScriptFormInMonoWritesOneChannelAndLogsTheItemsItLeavesOut) {
  const QString a = Sweep("a.wav", 1, 300, 600);
  auto playlist = CreateObject<TPlaylist>(env.instance);
  auto command = CreateObject<TCommandPlaylistItem>(env.instance);
  command->SetCommand(QStringLiteral("PLAYER 1 START"));
  auto another = CreateObject<TCommandPlaylistItem>(env.instance);
  another->SetCommand(QStringLiteral("PLAYER 2 STOP"));
  playlist->Add(command);
  playlist->Add(Item(a, 1));
  playlist->Add(another);
  const QString name = Out("mono.wav");
  MixdownPlaylist(env.instance, playlist, name, effWAV16, 128, esmMono, 22050, QString(), FullByteSet());
  auto decoded = audio::DecodeChannel::OpenFile(name.toStdString());
  EXPECT_EQ(decoded->ChannelCount(), 1);
  EXPECT_EQ(decoded->SampleRate(), 22050);
  EXPECT_NEAR(double(test::Pull(*decoded).size()), 22050.0, 1.0);
  const QStringList log = env.LogLines();
  const qsizetype at = log.indexOf(QStringLiteral("The following items cannot be mixed down and will be ignored:"));
  ASSERT_GE(at, 0) << log.join(u'\n').toStdString();
  ASSERT_GT(log.size(), at + 2);
  EXPECT_EQ(log[at + 1], command->GetSummary());
  EXPECT_EQ(log[at + 2], another->GetSummary());
}

TEST_F(MixdownTest, AnEmptyListAndAMixerThatCannotBeMadeFailWithTheirTexts) {
  auto playlist = CreateObject<TPlaylist>(env.instance);
  try {
    MixdownPlaylist(env.instance, playlist, Out("x.wav"), effWAV16, 128, esmStereo, 44100, QString(), FullByteSet());
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Playlist must not be empty."));
  }
  playlist->Add(Item(Sweep("a.wav", 1, 300, 600), 1));
  try {
    MixdownPlaylist(env.instance, playlist, Out("x.wav"), effWAV16, 128, esmStereo, 0, QString(), FullByteSet());
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Error creating BASS mixer channel: "))) << e.Message().toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(Out("x.wav")));
}

}  // namespace
}  // namespace velora
