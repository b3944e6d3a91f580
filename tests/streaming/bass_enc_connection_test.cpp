// The settings of the connections that run an encoder process, and the command lines they give:
// argument lists for the audio library's encoder, never a shell's text.
#include <gtest/gtest.h>

#include <functional>

#include "audiolib/mixer.h"
#include "model/audio_engine.h"
#include "model/item_test_support.h"
#include "streaming/bass_enc_connection.h"
#include "streaming_test_support.h"

namespace velora::test {
namespace {

using Args = std::vector<std::string>;

// Checks the connection's settings and the argument lists built from them without running an
// encoder. The fixture supplies a started streaming instance, and tests make their own connections
// so that each begins with the defaults. Settings are followed from setter to change notification
// to stored keys and into a second connection. Command lines are checked twice: from a plain
// settings snapshot, and through a connection, which takes the sample rate from its down-mix and
// so needs a stream first.
class BassEncConnectionTest : public ::testing::Test {
protected:
  void SetUp() override { fx.StartStreaming(); }
  Ref<TBaseBassEncEncoderConnection> NewConnection() { return CreateObject<TBaseBassEncEncoderConnection>(fx.instance); }
  // A master of one region of `channels` channels at `rate`.
  Ref<IBassMixer> NewMaster(int rate, int channels) {
    return CreateObject<TBassMixer>(fx.instance, audio::Mixer::Create(rate, channels), 1);
  }

  TStreamingFixture fx;
};

TEST_F(BassEncConnectionTest, DefaultsAndStoredKeys) {
  auto connection = NewConnection();
  const Ref<IConfigValues> stored = connection->GetConfig();
  // Texts as they are stored. The "<missing>" default in the check below matters because many
  // defaults are empty: an absent key must not pass for an empty one.
  struct Key {
    const char* key;
    const char* value;
  } const defaults[] = {{"Hostname", ""},   {"Port", "8000"}, {"Format", "MP3"},        {"Bitrate", "128"},
                        {"Mode", "JointStereo"}, {"EncoderOptions", ""}, {"MIMEType", ""}, {"Title", ""},
                        {"URL", ""},        {"Genre", ""},    {"AIM", ""},              {"IRC", ""},
                        {"ICQ", ""},        {"Description", ""}, {"CountListeners", "on"}};
  for (const Key& k : defaults)
    EXPECT_EQ(stored->ReadString(QString::fromLatin1(k.key), QStringLiteral("<missing>")), QString::fromLatin1(k.value))
        << k.key;
  EXPECT_EQ(connection->GetAllowedAudioFormats(), kAllBassStreamingFormats);
}

TEST_F(BassEncConnectionTest, EveryKeyButTheListenerPollMarksTheConnectionDetails) {
  using C = TBaseBassEncEncoderConnection;
  // The setter takes the connection as an argument, so each entry can run on a new one and no
  // change leaks into the next.
  struct Change {
    QString key;
    std::function<void(C&)> set;
    uint32_t flags;
  };
  // Each value must differ from the default, such as port 8010 against 8000 and bitrate 96 against
  // 128. Otherwise the setter would change nothing and the entry would fail.
  std::vector<Change> changes = {
      {"Port", [](C& c) { c.SetPort(8010); }, cdECConnectionDetails},
      {"Format", [](C& c) { c.SetAudioFormat(TBassStreamingFormat::sfOpus); }, cdECConnectionDetails},
      {"Bitrate", [](C& c) { c.SetBitrate(96); }, cdECConnectionDetails},
      {"Mode", [](C& c) { c.SetMode(TAudioMode::amMono); }, cdECConnectionDetails},
      {"CountListeners", [](C& c) { c.SetCountListeners(false); }, 0}};
  // The text settings are added by counting up to kBassEncTextCount, so the loop covers each of
  // them without an entry of its own.
  for (int t = 0; t < kBassEncTextCount; ++t)
    changes.push_back({BassEncTextKey(TBassEncText(t)),
                       [t](C& c) { c.SetText(TBassEncText(t), QStringLiteral("x")); }, cdECConnectionDetails});
  for (const Change& change : changes) {
    SCOPED_TRACE(change.key.toStdString());
    auto connection = NewConnection();
    const QString before = connection->GetConfig()->ReadString(change.key, {});
    TChangeWatch watch(fx.instance, *connection);
    change.set(*connection);
    change.set(*connection);  // the same again: nothing more
    uint32_t flags = 0;
    int count = 0;
    // Notifications read "CHANGE:" and a number, and the number after the colon is added to the
    // flags. Checking flags and count separately lets the listener poll pass with no notification
    // at all or with one whose flags are 0, while a second one from the repeated setter always
    // fails.
    for (const QString& seen : watch.Settled().filter(QStringLiteral("CHANGE:"))) {
      flags |= seen.section(QLatin1Char(':'), 1).toUInt();
      ++count;
    }
    EXPECT_EQ(flags, change.flags);
    EXPECT_LE(count, 1);
    // What is stored is read back.
    const Ref<IConfigValues> stored = connection->GetConfig();
    // Without this check a setter that stores nothing would still pass the round trip below.
    EXPECT_NE(stored->ReadString(change.key, {}), before);
    auto copy = NewConnection();
    copy->SetConfig(stored);
    // Compares the whole stored text and not just the changed key, so a key lost or altered while
    // loading shows as well.
    EXPECT_EQ(copy->GetConfig()->AsStrings()->GetText(), stored->AsStrings()->GetText());
  }
}

TEST_F(BassEncConnectionTest, TheDownmixIsForcedToTwoChannels) {
  auto connection = NewConnection();
  // Six channels going in, so the two channels checked below can only come from the down-mix.
  connection->SetEncoderStream(NewMaster(44100, 6));
  ASSERT_TRUE(connection->GetDownmix());
  EXPECT_EQ(connection->GetDownmix()->ChannelCount(), 2);
  connection->SetEncoderStream(nullptr);
}

// Needs no fixture, since the command line depends only on the snapshot. For mono the raw input
// still has two channels, and the encoder is told to mix them: "-a" for lame, "--downmix" for
// oggenc, "--downmix-mono" for opusenc, which is also told "--raw-chan 2".
TEST(EncoderCommandLines, EachFormatGivesItsArgumentList) {
  using F = TBassStreamingFormat;
  using M = TAudioMode;
  struct Case {
    F format;
    M mode;
    int bitrate;
    // For the named formats the options are split at spaces and placed before the closing "-", so
    // "--abr 96 -q 2" becomes four arguments. For sfCustom they are the whole command, and empty
    // options give an empty list.
    const char* options;
    Args command;
  } const cases[] = {
      // No options give no argument at all (not an empty one).
      {F::sfMP3, M::amJointStereo, 128, "", {"lame", "-m", "j", "-r", "-s", "44100", "-b", "128", "-"}},
      {F::sfMP3, M::amStereo, 192, "", {"lame", "-m", "s", "-r", "-s", "44100", "-b", "192", "-"}},
      {F::sfMP3, M::amMono, 64, "", {"lame", "-m", "m", "-a", "-r", "-s", "44100", "-b", "64", "-"}},
      {F::sfOggVorbis, M::amMono, 96, "", {"oggenc", "-r", "-R", "44100", "-m", "96", "-M", "96", "--downmix", "-"}},
      {F::sfOggVorbis, M::amStereo, 128, "", {"oggenc", "-r", "-R", "44100", "-m", "128", "-M", "128", "-"}},
      {F::sfOpus,
       M::amStereo,
       96,
       "",
       {"opusenc", "--raw", "--raw-bits", "16", "--raw-rate", "44100", "--raw-chan", "2", "--bitrate", "96", "-", "-"}},
      {F::sfOpus,
       M::amMono,
       32,
       "",
       {"opusenc", "--raw", "--raw-bits", "16", "--raw-rate", "44100", "--raw-chan", "2", "--bitrate", "32",
        "--downmix-mono", "-", "-"}},
      {F::sfMP3,
       M::amJointStereo,
       128,
       "--abr 96 -q 2",
       {"lame", "-m", "j", "-r", "-s", "44100", "-b", "128", "--abr", "96", "-q", "2", "-"}},
      // No shell: what would redirect or substitute there is a plain argument here.
      {F::sfMP3,
       M::amJointStereo,
       128,
       "--tt a|b > $(touch x)",
       {"lame", "-m", "j", "-r", "-s", "44100", "-b", "128", "--tt", "a|b", ">", "$(touch", "x)", "-"}},
      {F::sfCustom,
       M::amMono,
       128,
       "ffmpeg -f s16le -ar 44100 -ac 2 -i - -f adts -",
       {"ffmpeg", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", "-", "-f", "adts", "-"}},
      {F::sfCustom, M::amStereo, 128, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // The sample rate is left alone, so the 44100 in the lame, oggenc and opusenc lists is the
    // snapshot's default.
    TEncoderSettingsSnapshot settings;
    settings.format = c.format;
    settings.mode = c.mode;
    settings.bitrate = c.bitrate;
    settings.options = QString::fromLatin1(c.options);
    EXPECT_EQ(EncoderCommandLine(settings), c.command);
  }
}

TEST_F(BassEncConnectionTest, TheSampleRateIsTheDownmixOnes) {
  auto connection = NewConnection();
  try {
    // There is no stream yet and so no rate to pass on; the call must throw instead of falling
    // back to a default rate. ADD_FAILURE is reached only when it does not.
    connection->EncoderCommand();
    ADD_FAILURE() << "no down-mix, no rate";
  } catch (const EBassAudio& e) {
    // Only the beginning is compared, so the reason after the colon may change without breaking
    // the test.
    EXPECT_TRUE(e.Message().startsWith(
        QStringLiteral("Error determining stream samplerate for encoder Encoder process connection: ")))
        << e.Message().toStdString();
  }
  // A rate other than the snapshot's default of 44100, so the "48000" below must have come from
  // the stream.
  connection->SetEncoderStream(NewMaster(48000, 2));
  EXPECT_EQ(connection->EncoderCommand(), (Args{"lame", "-m", "j", "-r", "-s", "48000", "-b", "128", "-"}));
  // The text form is the same arguments joined by spaces.
  EXPECT_EQ(CommandLineText(connection->EncoderCommand()), QStringLiteral("lame -m j -r -s 48000 -b 128 -"));
  // Takes the stream away before the connection and the streaming fixture are destroyed.
  connection->SetEncoderStream(nullptr);
}

}  // namespace
}  // namespace velora::test
