// The aircheck connection, rendered offline: its settings, the files it writes, and an encoder
// that dies at once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "audiolib/decode_channel.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"
#include "audiolib/split_stream.h"
#include "model/item_test_support.h"
#include "streaming/aircheck_connection.h"
#include "streaming_test_support.h"

namespace velora::test {
namespace {

// Records a mixer that the tests pull themselves, so an hour of audio needs no hour of waiting. A
// test sets the connection's folder, name format and encoder settings, hands it the master and
// activates it; RenderMs then moves the audio forward, and deactivating ends the last file before
// its contents are checked. File names come from the instance's corrected clock, so tests that
// expect exact names set it just before activation. Log lines and encoder failures arrive through
// events and are waited for with PumpUntil.
class AircheckTest : public ::testing::Test {
protected:
  void SetUp() override {
    fx.StartStreaming();
    pulled = std::make_unique<TPulledMaster>(fx);
    master = pulled->mixer;
    connection = CreateObject<TAircheckEncoderConnection>(fx.instance);
  }
  // The order matters: the connection stops encoding and is released before the mixer it listens
  // to, and all of this happens before the streaming fixture goes.
  void TearDown() override {
    connection->SetActive(false);
    connection.reset();
    master.reset();
    pulled.reset();
  }
  // The instance's corrected time, today at h:m:00.
  void SetClock(int hour, int minute) {
    // A TDateTime counts days, so floor() gives midnight and the time is added as a fraction:
    // 10:15 is 36900 seconds, or about 0.4271 of a day.
    const TDateTime target = std::floor(LocalNow()) + (hour * 3600.0 + minute * 60.0) / kSecondsPerDay;
    // What is set is an offset and not a fixed time, so the corrected clock keeps running from the
    // target.
    fx.instance->SetTimeCorrection(target - LocalNow());
  }
  QStringList FilesIn(const QString& folder) {
    // entryList returns bare names, so the folder is put in front. Sorting by name equals sorting
    // by time here, because the hour, minute and second in the names have two digits each. A
    // folder that does not exist gives an empty list.
    QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (QString& f : files) f = folder + QLatin1Char('/') + f;
    return files;
  }
  // Returns the connection's own settings object, so changes through it apply to the connection.
  // The reference cast throws std::bad_cast if the settings are of another kind.
  TBassFileEncoderSettings& Format() {
    return dynamic_cast<TBassFileEncoderSettings&>(*connection->GetEncoderSettings());
  }

  TStreamingFixture fx;
  std::unique_ptr<TPulledMaster> pulled;
  Ref<IBassMixer> master;
  Ref<TAircheckEncoderConnection> connection;
};

TEST_F(AircheckTest, DefaultsFlagsAndTheFormatInTheConnectionsSection) {
  EXPECT_EQ(QDir::cleanPath(connection->GetDirectory()), QDir::cleanPath(fx.root.path() + QStringLiteral("/Aircheck")));
  EXPECT_EQ(connection->GetFilenameFormat(), QStringLiteral("Aircheck-%Y-%M-%D-%h-%m-%s"));
  // The unit is minutes: the split tests below set 1 for files of 60 seconds and 60 for a file of
  // 3600.
  EXPECT_EQ(connection->GetSplitDuration(), 0);

  struct Change {
    const char* name;
    std::function<void()> set;
    uint32_t flags;
  } const changes[] = {
      {"Directory", [&] { connection->SetDirectory(QStringLiteral("/tmp/x")); }, cdECConnectionDetails},
      {"FilenameFormat", [&] { connection->SetFilenameFormat(QStringLiteral("a-%h")); }, cdECConnectionDetails},
      {"SplitDuration", [&] { connection->SetSplitDuration(60); }, cdECSplitDuration},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    // A new watch for each setter, so that only its own notification is seen. Comparing the whole
    // list demands exactly one change with exactly these flags; the split duration has a flag of
    // its own.
    TChangeWatch watch(fx.instance, *connection);
    c.set();
    EXPECT_EQ(watch.Settled(), QStringList{QStringLiteral("CHANGE:%1").arg(c.flags)});
  }

  Format().SetAudioFormat(effWAV16);
  const Ref<IConfigValues> stored = connection->GetConfig();
  const Ref<IConfigValues> format = Format().GetEmbeddedConfig();
  // Every key of the encoder settings must appear in the connection's section with the same value.
  // The "<missing>" default tells an absent key from one stored with an empty value.
  for (int i = 0; i < format->GetCount(); ++i)
    EXPECT_EQ(stored->ReadString(format->GetName(i), QStringLiteral("<missing>")), format->GetValueFromIndex(i))
        << format->GetName(i).toStdString();
  // The expected values are those the setters in the table left on the original, so the copy shows
  // that they survive storing and loading.
  auto copy = CreateObject<TAircheckEncoderConnection>(fx.instance);
  copy->SetConfig(stored);
  EXPECT_EQ(copy->GetDirectory(), QStringLiteral("/tmp/x"));
  EXPECT_EQ(copy->GetSplitDuration(), 60);
  EXPECT_EQ(copy->GetEncoderSettings()->GetSummary(), Format().GetSummary());
}

TEST_F(AircheckTest, RecordsTheDownmixIntoANewFolder) {
  VELORA_REQUIRE_SOX();
  const std::string tone = fx.TempFile("tone.wav");
  // Ten seconds of tone for a render of two, so the source does not run out during the recording.
  audio::fixtures::MakeSine(tone, audio::fixtures::Format::Wav, {10.0, 44100, 2, 440.0, -6.0});
  master->GetMixerChannel()->AddSource(audio::DecodeChannel::OpenFile(tone));
  // Two folder levels that the test does not create; the connection has to make them.
  const QString folder = QString::fromStdString(fx.TempFile("checks/today"));
  connection->SetDirectory(folder);
  connection->SetFilenameFormat(QStringLiteral("rec-%h%m%s"));
  Format().SetAudioFormat(effWAV16);
  connection->SetEncoderStream(master);
  connection->SetActive(true);
  ASSERT_EQ(connection->GetState(), TEncoderConnectionState::ecsConnected);
  const QString file = connection->CurrentFile();
  EXPECT_TRUE(file.startsWith(folder + QStringLiteral("/rec-"))) << file.toStdString();
  EXPECT_TRUE(file.endsWith(QStringLiteral(".wav"))) << "the extension is the format's";
  // The log line is waited for, since it need not be there as soon as the connection is active.
  ASSERT_TRUE(PumpUntil([&] { return !fx.LogLines().filter(QStringLiteral("Encoding into ") + file).isEmpty(); }));
  fx.NoAudio().RenderMs(2000);
  // Deactivating ends the recording, so the file is complete before its length is measured: 2000
  // ms rendered must give 2.0 seconds, within 0.05.
  connection->SetActive(false);
  EXPECT_NEAR(audio::fixtures::ProbeDurationSeconds(file.toStdString()), 2.0, 0.05);
}

TEST_F(AircheckTest, AnEncoderThatDiesAtOnceIsAnErrorAndNotStartedAgain) {
  Format().SetAudioFormat(effCustom);
  // With effCustom the options are the command itself. /bin/false exits at once and reads no
  // input.
  Format().SetEncoderOptions(QStringLiteral("/bin/false $FILENAME"));
  connection->SetDirectory(QString::fromStdString(fx.TempFile("dead")));
  connection->SetEncoderStream(master);
  connection->SetActive(true);
  // Activation still reports a connection, because the program's death is noticed only afterwards.
  // The error state is therefore waited for.
  EXPECT_EQ(connection->GetState(), TEncoderConnectionState::ecsConnected);
  fx.NoAudio().RenderMs(500);  // the input the program never takes
  ASSERT_TRUE(PumpUntil([&] { return connection->GetState() == TEncoderConnectionState::ecsError; },
                        std::chrono::seconds(20)));
  EXPECT_EQ(fx.LogLines().filter(QStringLiteral("Aircheck: Encoder process died")).size(), 1);
  // The condition is never true, so this runs events for the full 300 ms and gives an unwanted
  // restart time to show. The result is ignored on purpose.
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(fx.LogLines().filter(QStringLiteral("Encoding into")).size(), 1) << "not started again";
}

// The 16-bit samples of a WAV file with the canonical 44-byte header.
std::vector<int16_t> WavSamples(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  // The header is subtracted before halving, and the maximum keeps a file shorter than 44 bytes
  // from giving a negative size. One minute of 44100 Hz stereo has 10584000 bytes after the
  // header, which makes 5292000 samples.
  std::vector<int16_t> samples(size_t(std::max<qsizetype>(0, bytes.size() - 44)) / 2);
  std::memcpy(samples.data(), bytes.constData() + 44, samples.size() * 2);
  return samples;
}

TEST_F(AircheckTest, SplitsIntoFilesNamedFromTheSwitchWithoutLosingASample) {
  // A sample sequence that never repeats: a lost or doubled stretch at a split shows.
  constexpr int kRate = 44100;
  // Two full splits of one minute and a last file of 30 seconds, so the test covers both switches
  // and an ending between them.
  constexpr int kSeconds = 150;
  std::vector<float> source(size_t(kRate) * kSeconds * 2);
  // The seed is fixed, so each run renders the same sequence.
  std::mt19937 random(72);
  // Whole 16-bit steps divided by 32768 are exact in a float, so they can be turned back into the
  // same integers. The limit of 16000 keeps the level below half of full scale, away from
  // clipping.
  std::uniform_int_distribution<int> value(-16000, 16000);
  for (float& v : source) v = float(value(random)) / 32768.0f;
  const std::string input = fx.TempFile("input.wav");
  audio::fixtures::WriteWav(input, source, kRate, 2);
  master->GetMixerChannel()->AddSource(audio::DecodeChannel::OpenFile(input));

  const QString folder = QString::fromStdString(fx.TempFile("split"));
  connection->SetDirectory(folder);
  connection->SetFilenameFormat(QStringLiteral("air-%h-%m-%s"));
  connection->SetSplitDuration(1);
  Format().SetAudioFormat(effWAV16);
  // Set just before activation because the name carries seconds. The later names, 10-16-00 and
  // 10-17-00, must follow the audio rendered and not the time the test takes.
  SetClock(10, 15);
  connection->SetEncoderStream(master);
  connection->SetActive(true);
  ASSERT_EQ(connection->GetState(), TEncoderConnectionState::ecsConnected);
  fx.NoAudio().RenderMs(kSeconds * 1000);
  connection->SetActive(false);

  const QStringList files = FilesIn(folder);
  // ASSERT, because the loop below takes the expected length by the file's index and there are
  // just three lengths.
  ASSERT_EQ(files, (QStringList{folder + QStringLiteral("/air-10-15-00.wav"), folder + QStringLiteral("/air-10-16-00.wav"),
                                folder + QStringLiteral("/air-10-17-00.wav")}));
  const double lengths[] = {60.0, 60.0, 30.0};
  std::vector<int16_t> joined;
  for (int i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].toStdString());
    const std::vector<int16_t> samples = WavSamples(files[i]);
    // Seconds times rate times two channels: 5292000 samples for a full minute and 2646000 for the
    // last file.
    EXPECT_EQ(samples.size(), size_t(lengths[i] * kRate) * 2);
    joined.insert(joined.end(), samples.begin(), samples.end());
  }
  // Equal sizes are required before the comparison by index. A wrong size alone already means that
  // audio was lost or doubled at a switch.
  ASSERT_EQ(joined.size(), source.size());
  // Differences are counted and checked once; a check for each of the 13230000 samples would flood
  // the output on failure.
  size_t mismatches = 0;
  for (size_t i = 0; i < source.size(); ++i)
    if (joined[i] != int16_t(std::lrint(source[i] * 32768.0f))) ++mismatches;
  EXPECT_EQ(mismatches, 0u) << "the joined files are the render, sample for sample";
  // One line for each file started, so three files must give three lines.
  const QStringList logged = fx.LogLines().filter(QStringLiteral("Encoding into "));
  EXPECT_EQ(logged.size(), 3) << logged.join(QLatin1Char('\n')).toStdString();
}

TEST_F(AircheckTest, AnHourlySplitStartsTheNextFileAnHourAfterTheStart) {
  if (!audio::fixtures::HaveProgram("flac")) GTEST_SKIP() << "flac missing";
  if (!audio::fixtures::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  const QString folder = QString::fromStdString(fx.TempFile("hourly"));
  connection->SetDirectory(folder);
  connection->SetFilenameFormat(QStringLiteral("air-%h-%m-%s"));
  connection->SetSplitDuration(60);
  Format().SetAudioFormat(effFLAC);  // of the silent master: small and quick
  SetClock(10, 15);
  connection->SetEncoderStream(master);
  connection->SetActive(true);
  ASSERT_EQ(connection->GetState(), TEncoderConnectionState::ecsConnected);
  // Stops one second short of the hour, at 3599 seconds, where there must still be a single file.
  fx.NoAudio().RenderMs(3600 * 1000 - 1000);
  EXPECT_EQ(FilesIn(folder), QStringList{folder + QStringLiteral("/air-10-15-00.flac")}) << "no switch before 11:15";
  // Six more seconds: one completes the hour in the first file and five go into the second, which
  // is where the lengths checked below come from.
  fx.NoAudio().RenderMs(6000);
  // Asked while the connection is still active, so it names the file being written after the
  // switch.
  EXPECT_EQ(connection->CurrentFile(), folder + QStringLiteral("/air-11-15-00.flac"));
  connection->SetActive(false);
  const QStringList files = FilesIn(folder);
  ASSERT_EQ(files, (QStringList{folder + QStringLiteral("/air-10-15-00.flac"), folder + QStringLiteral("/air-11-15-00.flac")}));
  EXPECT_NEAR(audio::fixtures::ProbeDurationSeconds(files[0].toStdString()), 3600.0, 0.001);
  EXPECT_NEAR(audio::fixtures::ProbeDurationSeconds(files[1].toStdString()), 5.0, 0.001);
}

TEST_F(AircheckTest, AnMp3RecordingLastsAsLongAsTheRender) {
  if (!audio::fixtures::HaveProgram("lame")) GTEST_SKIP() << "lame missing";
  if (!audio::fixtures::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  const std::string tone = fx.TempFile("tone.wav");
  // Twelve seconds of stereo for a render of ten, so the tone lasts past the end of the recording.
  std::vector<float> sine(size_t(44100) * 12 * 2);
  // The integer division turns a sample index into a frame index, so both channels get the same
  // value: samples 6 and 7 both belong to frame 3.
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i / 2) / 44100.0));
  audio::fixtures::WriteWav(tone, sine, 44100, 2);
  master->GetMixerChannel()->AddSource(audio::DecodeChannel::OpenFile(tone));
  connection->SetDirectory(QString::fromStdString(fx.TempFile("mp3")));
  Format().SetAudioFormat(effMP3);
  connection->SetEncoderStream(master);
  connection->SetActive(true);
  ASSERT_EQ(connection->GetState(), TEncoderConnectionState::ecsConnected);
  const QString file = connection->CurrentFile();
  EXPECT_TRUE(file.endsWith(QStringLiteral(".mp3"))) << file.toStdString();
  fx.NoAudio().RenderMs(10000);
  connection->SetActive(false);
  // What ffprobe decodes (the encoder's delay and padding left out by the file's info frame), within
  // one MP3 frame of 1152 samples. The container's duration line also counts lame's padding.
  const std::string frames = audio::fixtures::RunChecked(
      "ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries", "frame=nb_samples", "-of", "csv=p=0",
                  file.toStdString()});
  // ffprobe prints one sample count per decoded frame, counted per channel, so ten seconds should
  // add up to about 441000. A line that is not a number adds 0.
  int64_t samples = 0;
  for (const QString& line : QString::fromStdString(frames).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    samples += line.trimmed().toLongLong();
  EXPECT_NEAR(double(samples), 10.0 * 44100, 1152.0);
}

}  // namespace
}  // namespace velora::test
