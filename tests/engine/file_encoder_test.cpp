// The file encoder and its settings: the command lines as argument lists, the start errors, round
// trips through every Debian encoder checked by ffprobe, the exact byte limit of a WAV encoder,
// MustTranscode as a table, a cancelled conversion, and the settings in the ini configuration.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "application/ini_configuration.h"
#include "audiolib/channel.h"
#include "audiolib/decode_channel.h"
#include "audiolib/encode/encoder.h"
#include "engine/encoder/file_encoder.h"
#include "engine/file_data_stream.h"
#include "engine_test_support.h"
#include "model/file_item.h"

namespace velora {
namespace {

// The do/while(0) wrapper makes the macro one statement, so it can follow an unbraced if.
// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body. Used
// inside a loop, one missing program ends the whole test and the remaining cases do not run.
#define VELORA_REQUIRE_PROGRAM(name)                                                      \
  do {                                                                                   \
    if (!::velora::audio::fixtures::HaveProgram(name)) GTEST_SKIP() << name << " missing"; \
  } while (0)

using TValues = IBassFileEncoderSettings::TValues;

// Builds a settings value without a settings object. Fields not named here, such as Extension,
// keep the defaults of TValues.
TValues Values(TEncoderFileFormat format, TEncoderStereoMode mode = esmStereo, const QString& options = {},
               int bitrate = 128) {
  TValues v;
  v.AudioFormat = format;
  v.Mode = mode;
  v.Bitrate = bitrate;
  v.EncoderOptions = options;
  return v;
}

TEST(FileEncoderCommand, CommandLinesAreArgumentListsForEachFormat) {
  struct Case {
    TValues values;
    int rate, channels;
    QStringList expected;
  };
  // The space in the name shows that the target stays one list element and is never split or
  // quoted, whichever position the encoder wants it in.
  const QString f = QStringLiteral("/tmp/a b.x");
  // The rows pin rules that are easy to break. LAME takes its rate in kHz without trailing zeros
  // (48000 gives "48", 22050 gives "22.05"), while the others take Hz. One input channel gives "-m
  // m" whatever the mode says, and mono from two channels adds a downmix switch. User options are
  // split at spaces with quotes removed, and the trailing space adds no empty argument. In a
  // custom line $FILENAME is replaced even inside a longer word, but lower-case $filename is left
  // alone.
  const Case cases[] = {
      {Values(effMP3), 44100, 2, {"lame", "-m", "j", "-r", "--bitwidth", "16", "-s", "44.1", "-b", "128", "-", f}},
      {Values(effMP3), 48000, 2, {"lame", "-m", "j", "-r", "--bitwidth", "16", "-s", "48", "-b", "128", "-", f}},
      {Values(effMP3, esmLRStereo, QStringLiteral("-q 2 \"--tt\" ")), 22050, 2,
       {"lame", "-m", "s", "-r", "--bitwidth", "16", "-s", "22.05", "-b", "128", "-q", "2", "--tt", "-", f}},
      {Values(effMP3, esmMono), 44100, 2, {"lame", "-m", "s", "-a", "-r", "--bitwidth", "16", "-s", "44.1", "-b", "128", "-", f}},
      {Values(effMP3, esmMSStereo), 44100, 1, {"lame", "-m", "m", "-r", "--bitwidth", "16", "-s", "44.1", "-b", "128", "-", f}},
      {Values(effMP3, esmMSStereo), 44100, 2, {"lame", "-m", "f", "-r", "--bitwidth", "16", "-s", "44.1", "-b", "128", "-", f}},
      {Values(effMP2, esmMSStereo, {}, 192), 48000, 2,
       {"twolame", "-r", "--samplesize", "16", "-s", "48000", "-N", "2", "-m", "s", "-b", "192", "-", f}},
      {Values(effMP2, esmDualMono), 44100, 2,
       {"twolame", "-r", "--samplesize", "16", "-s", "44100", "-N", "2", "-m", "d", "-b", "128", "-", f}},
      {Values(effOgg), 44100, 2, {"oggenc", "-r", "-C", "2", "-R", "44100", "-b", "128", "-o", f, "-"}},
      {Values(effOgg, esmMono), 44100, 2, {"oggenc", "--downmix", "-r", "-C", "2", "-R", "44100", "-b", "128", "-o", f, "-"}},
      {Values(effOpus, esmMono, QStringLiteral("--vbr")), 48000, 2,
       {"opusenc", "--raw", "--raw-bits", "16", "--raw-rate", "48000", "--raw-chan", "2", "--bitrate", "128",
        "--downmix-mono", "--vbr", "-", f}},
      {Values(effFLAC), 44100, 2,
       {"flac", "--force-raw-format", "--endian=little", "--sign=signed", "--channels=2", "--bps=16",
        "--sample-rate=44100", "-f", "-o", f, "-"}},
      {Values(effCustom, esmStereo, QStringLiteral("myenc -o $FILENAME.tmp \"x y\" $filename")), 44100, 2,
       {"myenc", "-o", f + ".tmp", "x y", "$filename"}},
  };
  for (const Case& c : cases) {
    // The lists are compared element by element. The joined CommandLine() only serves the failure
    // message, where a wrong split would be hard to see.
    const TEncoderCommand command = BuildEncoderCommand(c.values, c.rate, c.channels, f);
    EXPECT_EQ(command.Kind, TEncoderCommand::ekProcess);
    EXPECT_EQ(command.Arguments, c.expected) << command.CommandLine().toStdString();
  }
  // The two WAV formats run no external program, so only their kind is checked and no argument
  // list is expected.
  EXPECT_EQ(BuildEncoderCommand(Values(effWAV16), 44100, 2, f).Kind, TEncoderCommand::ekWAV16);
  EXPECT_EQ(BuildEncoderCommand(Values(effWAV32), 44100, 2, f).Kind, TEncoderCommand::ekWAV32);
}

TEST(FileEncoderCommand, FiveChannelsAreRefusedByTheMpegEncoders) {
  // Both encoders use the same wording with their own program name. The call has to throw while
  // the command is being built, before any process could be started.
  for (auto [format, text] : {std::pair{effMP3, "Invalid channel count 5 for LAME"},
                              std::pair{effMP2, "Invalid channel count 5 for TwoLAME"}}) {
    try {
      BuildEncoderCommand(Values(format), 44100, 5, QStringLiteral("x"));
      ADD_FAILURE() << text;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), QString::fromLatin1(text));
    }
  }
  // The counter-check: the limit belongs to the two MPEG encoders and is not a general rule of
  // BuildEncoderCommand, so oggenc still accepts five channels.
  EXPECT_NO_THROW(BuildEncoderCommand(Values(effOgg), 44100, 5, QStringLiteral("x")));
}

class FileEncoderTest : public ::testing::Test {
protected:
  // The engine has to be started first, because both objects are created on env.instance.
  // GoogleTest makes a new fixture object for each test, so changed settings do not carry over to
  // the next one.
  void SetUp() override {
    env.Start();
    encoder = CreateObject<TBassFileEncoder>(env.instance);
    settings = CreateObject<TBassFileEncoderSettings>(env.instance);
  }
  QString Temp(const char* name) { return QString::fromStdString(env.TempFile(name)); }
  // Writes a 440 Hz tone at -3 dBFS and 44.1 kHz into the temporary folder. Callers choose only
  // the format, length and channel count.
  std::string Sine(const char* name, audio::fixtures::Format format, double seconds = 2.0, int channels = 2) {
    const std::string path = env.TempFile(name);
    audio::fixtures::MakeSine(path, format, {seconds, 44100, channels, 440.0, -3.0});
    return path;
  }
  // The name is passed as an lvalue because EncodeFileData may change it, for example by adding
  // the format's extension. Callers must use the returned name, not the target they gave. The
  // chosen format stays set in the shared settings afterwards.
  QString Convert(TEncoderFileFormat format, const std::string& source, const char* target,
                  const Ref<IProgressIndicator>& progress = nullptr) {
    settings->SetAudioFormat(format);
    QString name = Temp(target);
    encoder->EncodeFileData(settings, OpenLocalFileData(QString::fromStdString(source)), name, progress);
    return name;
  }

  // Declared before the two references so that it is destroyed after them: the encoder and the
  // settings are released while the engine instance still exists.
  test::TEngineFixture env{false};
  Ref<TBassFileEncoder> encoder;
  Ref<TBassFileEncoderSettings> settings;
};

TEST_F(FileEncoderTest, RoundTripsThroughEveryEncoderKeepTheDurationWithinOneFrame) {
  VELORA_REQUIRE_SOX();
  const std::string wav = Sine("source.wav", audio::fixtures::Format::Wav, 2.0);
  struct Case {
    TEncoderFileFormat format;
    const char* program;
    double frameSeconds;  // one codec frame
    const char* extension;
  };
  // The third value is the allowed length error: 1152 / 44100 is about 26 ms for the MPEG formats,
  // while WAV has no frames and gets 0, which leaves only the 1e-6 s rounding margin. A null
  // program marks a format that needs no external encoder.
  const Case cases[] = {{effMP3, "lame", 1152 / 44100.0, ".mp3"}, {effMP2, "twolame", 1152 / 44100.0, ".mp2"},
                        {effOgg, "oggenc", 2048 / 44100.0, ".ogg"}, {effOpus, "opusenc", 0.02, ".opus"},
                        {effFLAC, "flac", 4608 / 44100.0, ".flac"}, {effWAV16, nullptr, 0, ".wav"},
                        {effWAV32, nullptr, 0, ".wav"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(TEnum<TEncoderFileFormat>::ToKey(c.format).toStdString());
    if (c.program) VELORA_REQUIRE_PROGRAM(c.program);
    // The target is the format's key without an extension. The differing keys keep the two WAV
    // results apart, and the check below shows that the encoder itself added the extension.
    const QString name = Convert(c.format, wav, TEnum<TEncoderFileFormat>::ToKey(c.format).toLatin1().constData());
    EXPECT_TRUE(name.endsWith(QLatin1String(c.extension))) << name.toStdString();
    ASSERT_TRUE(QFileInfo::exists(name));
    // Our decoder trims the delay and padding the encoders declare; ffprobe counts some of them
    // (MP3's), so it is held to two frames: it reads the file as what it is.
    auto decoded = audio::DecodeChannel::OpenFile(name.toStdString());
    EXPECT_NEAR(decoded->BytesToSeconds(decoded->LengthBytes()), 2.0, c.frameSeconds + 1e-6);
    EXPECT_NEAR(audio::fixtures::ProbeDurationSeconds(name.toStdString()), 2.0, 2 * c.frameSeconds + 1e-6);
  }
}

TEST_F(FileEncoderTest, AMissingEncoderProgramNamesItself) {
  const QByteArray path = qgetenv("PATH");
  // The environment belongs to the whole process, so the old PATH must be put back at the end.
  // Only non-fatal checks stand in between, so a failed expectation still reaches that line.
  qputenv("PATH", QFile::encodeName(env.root.path()));  // a folder without encoders
  auto stream = audio::ProcedureChannel::CreateSilence(44100, 2);
  QString name = Temp("out");
  try {
    // No format has been set yet, so this uses the default, MP3 in joint stereo, which explains
    // the "lame -m j" expected below.
    encoder->SetupEncoder(settings, stream->GetHandle(), name, 0, false);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Error starting encoder process lame -m j"))) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().endsWith(QStringLiteral(": lame missing?"))) << e.Message().toStdString();
  }
  // The extension is written into the caller's name before the start is attempted, so it is there
  // even though the call threw.
  EXPECT_EQ(name, Temp("out.mp3"));
  settings->SetAudioFormat(effFLAC);
  try {
    QString flac = Temp("out");
    encoder->SetupEncoder(settings, stream->GetHandle(), flac, 0, false);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    // FLAC reports its failure in another form: the target file and the text of error code 2,
    // without the command line or the hint about a missing program.
    EXPECT_EQ(e.Message(), QStringLiteral("Error starting encoder for %1: %2").arg(Temp("out.flac"), BassErrorText(2)));
  }
  qputenv("PATH", path);
}

TEST_F(FileEncoderTest, AWav16EncoderWithATenSecondLimitStopsAtExactlyItsBytes) {
  // The source runs for 15 s, so the 10 s limit and not the end of the audio has to stop the
  // encoder. Using the running position keeps the sine continuous from one block to the next.
  auto stream = audio::ProcedureChannel::Create(
      44100, 2,
      [](float* out, int64_t frames, int64_t position) {
        for (int64_t i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = 0.25f * float(std::sin(double(position + i) * 0.05));
        return frames;
      },
      44100 * 15);
  settings->SetAudioFormat(effWAV16);
  QString name = Temp("limited");
  std::shared_ptr<audio::Encoder> started = encoder->SetupEncoder(settings, stream->GetHandle(), name, 10.0, false);
  // 44100 frames * 2 channels * 2 bytes = 176400. The rate is that of the encoded 16-bit data, not
  // of the float samples the stream delivers.
  EXPECT_EQ(encoder->GetBytesPerSecond(), 176400);
  std::vector<float> buffer(8192);
  try {
    // Pulling data from the stream is what feeds the encoder attached to it, so the body is empty.
    // A read may end the loop by returning nothing or by throwing an AudioError, and both are
    // accepted.
    while (stream->GetData(buffer.data(), int64_t(buffer.size() * sizeof(float))) > 0) {
    }
  } catch (const audio::AudioError&) {
  }
  started->Stop();
  // 10 s * 176400 = 1764000 bytes. One read holds 4096 frames, and 441000 frames are 107 full
  // reads plus 2728 frames, so the limit falls inside a block and that block has to be cut. The
  // file adds a 44-byte WAV header.
  EXPECT_EQ(started->BytesTaken(), 1764000);
  EXPECT_EQ(QFileInfo(name).size(), 1764000 + 44);
  EXPECT_NEAR(audio::fixtures::ProbeDurationSeconds(name.toStdString()), 10.0, 1e-6);
}

TEST_F(FileEncoderTest, MustTranscodeComparesFormatAndChannels) {
  VELORA_REQUIRE_SOX();
  VELORA_REQUIRE_PROGRAM("lame");
  VELORA_REQUIRE_PROGRAM("flac");
  const auto F = audio::fixtures::Format::Wav;
  const std::string mp3 = Sine("s.mp3", audio::fixtures::Format::Mp3Cbr);
  const std::string wav = Sine("s.wav", F);
  const std::string monoWav = Sine("m.wav", F, 1.0, 1);
  const std::string floatWav = Sine("f.wav", audio::fixtures::Format::WavFloat);
  const std::string flac = Sine("s.flac", audio::fixtures::Format::Flac);
  struct Case {
    std::string file;
    TEncoderFileFormat format;
    TEncoderStereoMode mode;
    TTranscodeCondition condition;
    bool expected;
  };
  // tcNever and tcAlways decide without looking at the file. For tcOtherFormat both the format and
  // the channel count must match: dual mono counts as two channels, so it fits a stereo WAV, while
  // mono does not fit a stereo MP3. Float and 16-bit WAV are different formats, and the custom
  // format is transcoded even from FLAC.
  const Case cases[] = {
      {mp3, effMP3, esmStereo, tcNever, false},      {wav, effMP3, esmStereo, tcNever, false},
      {mp3, effMP3, esmStereo, tcAlways, true},      {mp3, effMP3, esmStereo, tcOtherFormat, false},
      {mp3, effMP3, esmMono, tcOtherFormat, true},   {mp3, effMP2, esmStereo, tcOtherFormat, true},
      {wav, effWAV16, esmDualMono, tcOtherFormat, false}, {wav, effWAV32, esmStereo, tcOtherFormat, true},
      {floatWav, effWAV32, esmStereo, tcOtherFormat, false}, {floatWav, effWAV16, esmStereo, tcOtherFormat, true},
      {monoWav, effWAV16, esmMono, tcOtherFormat, false}, {monoWav, effWAV16, esmStereo, tcOtherFormat, true},
      {flac, effFLAC, esmStereo, tcOtherFormat, false}, {flac, effCustom, esmStereo, tcOtherFormat, true},
  };
  for (const Case& c : cases) {
    settings->SetAudioFormat(c.format);
    settings->SetMode(c.mode);
    EXPECT_EQ(encoder->MustTranscode(settings, OpenLocalFileData(QString::fromStdString(c.file)), c.condition),
              c.expected)
        << c.file << " " << TEnum<TEncoderFileFormat>::ToKey(c.format).toStdString() << " "
        << TEnum<TEncoderStereoMode>::ToKey(c.mode).toStdString() << " " << int(c.condition);
  }
}

// Cancels at the first progress step.
class TCancelAtFirstStep : public TDummyProgressIndicator {
public:
  // The value is ignored, so the cancel does not depend on how progress is scaled.
  void SetPosition(int64_t) override { Cancel(); }
};

TEST_F(FileEncoderTest, ACancelledConversionLeavesNoPartialFileAndKeepsTheOldOne) {
  VELORA_REQUIRE_SOX();
  VELORA_REQUIRE_PROGRAM("lame");
  const std::string wav = Sine("long.wav", audio::fixtures::Format::Wav, 20.0);
  // MP3 goes through an external process and WAV through the built-in writer, so both ways of
  // producing a file have to clean up after a cancel.
  for (TEncoderFileFormat format : {effMP3, effWAV16}) {
    const QString target = Temp(format == effMP3 ? "old.mp3" : "old.wav");
    {
      // The inner scope closes the file, which flushes its content to disk before the conversion
      // starts.
      QFile old(target);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.write("old content");
    }
    Convert(format, wav, format == effMP3 ? "old.mp3" : "old.wav", std::make_shared<TCancelAtFirstStep>());
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old content"));
    // QDir leaves out hidden files unless asked, so the Hidden flag is needed to catch a partial
    // file whose name begins with a dot.
    EXPECT_EQ(QDir(env.root.path()).entryList(QStringList{QStringLiteral("*partial*")}, QDir::Files | QDir::Hidden),
              QStringList());
  }
}

// A file item's own data (through the file manager, as the mixdown and the file exports read it):
// the converted file is one ffprobe reads with the item's duration; a cancelled conversion of the
// same item leaves the folder as it was, with neither the target nor a partial file.
TEST_F(FileEncoderTest, AFileItemConvertsIntoAFileFfprobeAcceptsAndACancelLeavesNothing) {
  VELORA_REQUIRE_SOX();
  VELORA_REQUIRE_PROGRAM("lame");
  VELORA_REQUIRE_PROGRAM("flac");
  // A subfolder of its own makes the exact listings below possible, since nothing else the engine
  // puts into the temporary root can appear in them.
  const QDir folder(QString::fromStdString(env.TempFile("items")));
  ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
  const QString source = folder.filePath(QStringLiteral("take.mp3"));
  audio::fixtures::MakeSine(source.toStdString(), audio::fixtures::Format::Mp3Cbr, {6.0, 44100, 2, 440.0, -3.0});
  auto item = CreateObject<TFilePlaylistItem>(env.instance);
  item->SetFilename(source);

  settings->SetAudioFormat(effFLAC);
  QString converted = folder.filePath(QStringLiteral("take-converted"));
  encoder->EncodeFileData(settings, item->CreateFileData(), converted, nullptr);
  EXPECT_EQ(converted, folder.filePath(QStringLiteral("take-converted.flac")));
  EXPECT_NEAR(audio::fixtures::ProbeDurationSeconds(converted.toStdString()), 6.0, 0.06);
  // Taken after the successful conversion, so it holds the source and the FLAC file. Comparing the
  // complete listing again after the cancel catches a leftover under any name.
  const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(before, (QStringList{"take-converted.flac", "take.mp3"}));

  settings->SetAudioFormat(effMP3);
  QString cancelled = folder.filePath(QStringLiteral("take-cancelled"));
  encoder->EncodeFileData(settings, item->CreateFileData(), cancelled, std::make_shared<TCancelAtFirstStep>());
  EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), before);
}

// The steps build on one another: each change is made to the same settings object, so their order
// matters to the expected summaries.
TEST_F(FileEncoderTest, SettingsDefaultsSummariesAndExtensions) {
  EXPECT_EQ(settings->GetSummary(), QStringLiteral("MP3, 128 kbps, joint stereo"));
  EXPECT_EQ(settings->GetExtension(), QStringLiteral("mp3"));
  EXPECT_EQ(settings->GetCaption(), QStringLiteral("File encoder settings"));
  settings->SetAudioFormat(effOpus);
  settings->SetBitrate(96);
  settings->SetMode(esmMono);
  EXPECT_EQ(settings->GetSummary(), QStringLiteral("Opus, 96 kbps, mono"));
  settings->PreferLinear();
  EXPECT_EQ(settings->GetValues().AudioFormat, effWAV16);
  EXPECT_EQ(settings->GetExtension(), QStringLiteral("wav"));
  EXPECT_EQ(settings->GetSummary(), QStringLiteral("WAV (linear PCM, 16 bit)"));
  // An extension set by hand wins over the one derived from the format, and setting it to empty
  // brings the derived one back.
  settings->SetFileExtension(QStringLiteral("bwf"));
  EXPECT_EQ(settings->GetExtension(), QStringLiteral("bwf"));
  settings->SetFileExtension({});
  settings->SetAudioFormat(effCustom);
  EXPECT_EQ(settings->GetExtension(), QString());
  EXPECT_EQ(settings->GetSummary(), QStringLiteral("Custom"));
  // A custom format without an extension keeps the caller's name as it is.
  settings->SetEncoderOptions(QStringLiteral("true $FILENAME"));
  auto stream = audio::ProcedureChannel::CreateSilence(44100, 2);
  QString name = Temp("noext");
  encoder->SetupEncoder(settings, stream->GetHandle(), name, 0, false)->Stop();
  EXPECT_EQ(name, Temp("noext"));
}

TEST_F(FileEncoderTest, SettingsRoundTripThroughTheIniConfiguration) {
  // Each value differs from the defaults (MP3, 128 kbps, joint stereo), so one that was lost on
  // the way would show up as its default.
  settings->SetAudioFormat(effOgg);
  settings->SetBitrate(192);
  settings->SetMode(esmDualMono);
  settings->SetEncoderOptions(QStringLiteral("-q 5"));
  settings->SetFileExtension(QStringLiteral("oga"));
  Ref<IConfiguration> config = CreateIniFileConfiguration(env.ConfigFolder());
  config->WriteSectionValues(QStringLiteral("encoder"), QStringLiteral("Settings"), settings->GetConfig());
  config.reset();  // written to the file
  // A second configuration object and a second settings object make sure the values come from the
  // file and not from memory.
  Ref<IConfiguration> reread = CreateIniFileConfiguration(env.ConfigFolder());
  auto copy = CreateObject<TBassFileEncoderSettings>(env.instance);
  copy->SetConfig(reread->ReadSectionValues(QStringLiteral("encoder"), QStringLiteral("Settings")));
  const TValues v = copy->GetValues();
  EXPECT_EQ(v.AudioFormat, effOgg);
  EXPECT_EQ(v.Bitrate, 192);
  EXPECT_EQ(v.Mode, esmDualMono);
  EXPECT_EQ(v.EncoderOptions, QStringLiteral("-q 5"));
  EXPECT_EQ(v.Extension, QStringLiteral("oga"));
  // The format is stored as its readable key without the "eff" prefix, not as a number, so
  // renaming the key would change what existing ini files mean.
  EXPECT_EQ(reread->ReadString(QStringLiteral("encoder"), QStringLiteral("Settings"), QStringLiteral("AudioFormat"), {}),
            QStringLiteral("Ogg"));
  // IndexOfName gives -1 for a name that is not there: the embedded form leaves out "Enabled",
  // while the full form contains it.
  EXPECT_EQ(copy->GetEmbeddedConfig()->IndexOfName(QStringLiteral("Enabled")), -1);
  EXPECT_GE(copy->GetConfig()->IndexOfName(QStringLiteral("Enabled")), 0);
}

}  // namespace
}  // namespace velora
