// Sound cards through PortAudio against a real JACK server with its dummy driver (this machine
// has no ALSA devices). Each test starts its own server under a private name.
#include <gtest/gtest.h>
#include <portaudio.h>

#include <cmath>
#include <cstdlib>

#include "audio_test_util.h"
#include "audiolib/devices/sound_card.h"
#include "audiolib/mixer.h"
#include "jack_server.h"
#include "peer_process.h"

namespace velora::audio::test {
namespace {

class JackServer : public ::testing::Test {
protected:
  // The server is started by each test (one test opens a card before it is there).
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(server_.Prepare("velora")); }
  void TearDown() override { server_.Stop(); }

  void StartServer() { ASSERT_NO_FATAL_FAILURE(server_.Launch()); }

  static const SoundCardInfo* FindCard(const std::vector<SoundCardInfo>& cards,
                                       const std::string& id) {
    for (const auto& c : cards)
      if (c.id == id) return &c;
    return nullptr;
  }

  std::string JackPorts() { return server_.ListPorts(); }

  JackTestServer server_;
};

std::shared_ptr<ProcedureChannel> Sine(int rate, int channels) {
  return ProcedureChannel::Create(rate, channels, [rate, channels](float* out, int64_t n, int64_t pos) {
    for (int64_t f = 0; f < n; ++f) {
      const float v = 0.5f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * (pos + f) / rate));
      for (int c = 0; c < channels; ++c) out[f * channels + c] = v;
    }
    return n;
  });
}

TEST_F(JackServer, OutputsAreListedWithStableIdentifiersAndPlay) {
  StartServer();
  const auto cards = EnumerateSoundCards();
  const SoundCardInfo* jack = FindCard(cards, "JACK:system");
  ASSERT_NE(jack, nullptr) << "the JACK server's device is not listed";
  EXPECT_EQ(jack->kind, DeviceKind::Pro);
  EXPECT_EQ(jack->outputChannels, 2);
  EXPECT_EQ(jack->inputChannels, 2);
  EXPECT_EQ(jack->defaultSampleRate, 48000);
  // A JACK server runs at its own rate only; its buffer is its period or more.
  EXPECT_EQ(jack->minSampleRate, 48000);
  EXPECT_EQ(jack->maxSampleRate, 48000);
  EXPECT_GT(jack->minBufferMs, 0.0);
  EXPECT_LT(jack->minBufferMs, 1000.0);
  EXPECT_EQ(jack->outputChannelNames, (std::vector<std::string>{"system:playback_1", "system:playback_2"}));
  const auto again = EnumerateSoundCards();
  ASSERT_EQ(again.size(), cards.size());
  for (size_t i = 0; i < cards.size(); ++i) EXPECT_EQ(again[i].id, cards[i].id);

  auto mixer = Mixer::Create(48000, 2);
  auto source = Sine(48000, 2);
  mixer->AddSource(source);
  auto output = SoundCardOutput::Open("JACK:system", mixer);
  ASSERT_TRUE(WaitUntil([&] { return output->FramesPlayed() >= 24000; }, 60))
      << "the card pulled " << output->FramesPlayed() << " frames";
  EXPECT_GE(source->PositionBytes(), 24000 * 8 - 8192 * 8);
  EXPECT_FALSE(mixer->Levels(0.02).empty());
}

// Stopped, an output pulls nothing and its sources stay where they are; started again it goes
// on from there. An input stopped records nothing. Both stay open (no one else can take them).
TEST_F(JackServer, OutputsAndInputsStopAndStartWithoutClosing) {
  StartServer();
  auto mixer = Mixer::Create(48000, 2);
  auto source = Sine(48000, 2);
  mixer->AddSource(source);
  auto output = SoundCardOutput::Open("JACK:system", mixer);
  auto input = SoundCardInput::Open("JACK:system", 48000, 2);
  EXPECT_TRUE(output->IsStarted());
  EXPECT_TRUE(input->IsStarted());
  ASSERT_TRUE(WaitUntil([&] { return output->FramesPlayed() > 4800; }, 60));
  ASSERT_TRUE(WaitUntil([&] { return input->FramesRecorded() > 4800; }, 60));

  output->Stop();
  input->Stop(/*discard=*/true);
  EXPECT_FALSE(output->IsStarted());
  EXPECT_FALSE(input->IsStarted());
  const int64_t played = output->FramesPlayed();
  const int64_t recorded = input->FramesRecorded();
  const int64_t position = source->PositionBytes();
  WaitUntil([] { return false; }, 0.3);  // several JACK periods
  EXPECT_EQ(output->FramesPlayed(), played);
  EXPECT_EQ(input->FramesRecorded(), recorded);
  EXPECT_EQ(source->PositionBytes(), position) << "a stopped output pulls nothing";
  output->Stop();  // stopping twice is harmless

  output->Start();
  input->Start();
  EXPECT_TRUE(output->IsStarted());
  EXPECT_TRUE(WaitUntil([&] { return output->FramesPlayed() > played + 4800; }, 60));
  EXPECT_TRUE(WaitUntil([&] { return input->FramesRecorded() > recorded + 4800; }, 60));
  EXPECT_GT(source->PositionBytes(), position);
  // A reset stop drops what the card holds; the output starts again all the same.
  output->Stop(/*discard=*/true);
  const int64_t reset = output->FramesPlayed();
  WaitUntil([] { return false; }, 0.2);
  EXPECT_EQ(output->FramesPlayed(), reset);
  output->Start();
  EXPECT_TRUE(WaitUntil([&] { return output->FramesPlayed() > reset + 4800; }, 60));
}

TEST_F(JackServer, DeviceThatFailedToOpenOpensLater) {
  auto mixer = Mixer::Create(48000, 2);
  try {
    SoundCardOutput::Open("JACK:system", mixer);
    FAIL() << "opened a JACK device without a server";
  } catch (const AudioError& e) {
    EXPECT_EQ(e.Code(), ErrorCode::IllegalDevice) << e.what();
  }
  StartServer();
  auto output = SoundCardOutput::Open("JACK:system", mixer);
  EXPECT_TRUE(WaitUntil([&] { return output->FramesPlayed() > 4800; }, 60));
}

// The server goes while an output and an input run: both say they are no longer started (nothing
// else happens), close at once, and the same card opens again when a server is back.
TEST_F(JackServer, AServerThatWentIsNoticedAndItsCardOpensAgainWhenItIsBack) {
  StartServer();
  auto mixer = Mixer::Create(48000, 2);
  mixer->AddSource(Sine(48000, 2));
  auto output = SoundCardOutput::Open("JACK:system", mixer);
  auto input = SoundCardInput::Open("JACK:system", 48000, 2);
  ASSERT_TRUE(WaitUntil([&] { return output->FramesPlayed() > 4800 && input->FramesRecorded() > 4800; }, 60));

  server_.Kill();
  ASSERT_TRUE(WaitUntil([&] { return !output->IsStarted() && !input->IsStarted(); }, 60))
      << "the loss was not noticed";
  EXPECT_THROW(output->Start(), AudioError);
  output.reset();
  input.reset();
  EXPECT_EQ(FindCard(EnumerateSoundCards(), "JACK:system"), nullptr);
  EXPECT_THROW(SoundCardOutput::Open("JACK:system", mixer), AudioError);

  StartServer();
  output = SoundCardOutput::Open("JACK:system", mixer);
  input = SoundCardInput::Open("JACK:system", 48000, 2);
  EXPECT_TRUE(output->IsStarted());
  EXPECT_TRUE(WaitUntil([&] { return output->FramesPlayed() > 4800 && input->FramesRecorded() > 4800; }, 60));
}

// Opening a JACK card, also again after its server went and came back, looks at the JACK server
// only: PortAudio's scan of the other devices stays undone. That scan opens every ALSA device, the
// jack plugin's among them, whose libjack client can hang in its closing while the server is coming
// back, just when a lost card is opened again.
TEST_F(JackServer, OpeningAJackCardLeavesTheOtherDevicesUnprobed) {
  StartServer();
  ReleaseSoundCards();  // nothing else is open: PortAudio goes
  ASSERT_EQ(Pa_GetDeviceCount(), paNotInitialized) << "a stream of another test is still open";
  auto mixer = Mixer::Create(48000, 2);
  mixer->AddSource(Sine(48000, 2));
  auto output = SoundCardOutput::Open("JACK:system", mixer);
  auto input = SoundCardInput::Open("JACK:system", 48000, 2);
  EXPECT_EQ(Pa_GetDeviceCount(), paNotInitialized) << "opening a JACK card scanned the other devices";

  server_.Kill();
  ASSERT_TRUE(WaitUntil([&] { return !output->IsStarted() && !input->IsStarted(); }, 60))
      << "the loss was not noticed";
  output.reset();
  input.reset();
  EXPECT_THROW(SoundCardOutput::Open("JACK:system", mixer), AudioError);
  StartServer();
  output = SoundCardOutput::Open("JACK:system", mixer);
  input = SoundCardInput::Open("JACK:system", 48000, 2);
  EXPECT_TRUE(WaitUntil([&] { return output->FramesPlayed() > 4800 && input->FramesRecorded() > 4800; }, 60));
  EXPECT_EQ(Pa_GetDeviceCount(), paNotInitialized) << "opening a JACK card again scanned the other devices";
}

TEST_F(JackServer, ChannelGroupsRouteMixerChannelsToDeviceChannels) {
  StartServer();
  auto mono = Mixer::Create(48000, 1);
  mono->AddSource(Sine(48000, 1));
  SoundCardOptions second;
  second.route = {1};
  auto output = SoundCardOutput::Open("JACK:system", mono, second);
  EXPECT_TRUE(WaitUntil([&] { return output->FramesPlayed() > 4800; }, 60));
  output.reset();
  SoundCardOptions beyond;
  beyond.route = {2};
  try {
    SoundCardOutput::Open("JACK:system", mono, beyond);
    FAIL() << "routed to a channel the device lacks";
  } catch (const AudioError& e) {
    EXPECT_EQ(e.Code(), ErrorCode::IllegalDevice);
  }
}

TEST_F(JackServer, ConsumersOfOneInputReceiveIdenticalSamplesStartingWithThePrebuffer) {
  StartServer();
  auto input = SoundCardInput::Open("JACK:system", 48000, 2);
  // Play a tone into our own input through JACK, so that the recording is not silence.
  auto mixer = Mixer::Create(48000, 2);
  mixer->AddSource(Sine(48000, 2));
  auto output = SoundCardOutput::Open("JACK:system", mixer);
  const auto outs = server_.ClientPorts("out"), ins = server_.ClientPorts("in");
  const bool looped = outs.size() == 2 && ins.size() == 2 && server_.Connect(outs[0], ins[0]) &&
                      server_.Connect(outs[1], ins[1]);
  // Half a second recorded after the connections (each made by a process of its own, which takes
  // its time on a loaded machine): the pre-buffer below holds the tone.
  const int64_t connected = input->FramesRecorded();
  ASSERT_TRUE(WaitUntil([&] { return input->FramesRecorded() >= connected + 48000 / 2; }, 60));
  auto first = input->CreateReader({}, 200);
  EXPECT_GE(first->PendingFrames(), 9600) << "a new reader starts with the pre-buffer";
  auto second = input->CreateReader({}, 200);
  // The two may start a callback period apart; the same source frames must hold the same
  // samples for both, whenever each reads them.
  const int64_t offset = second->SourcePosition() - first->SourcePosition();
  ASSERT_GE(offset, 0);
  ASSERT_LT(offset, 4800);
  const int64_t frames = 4800;
  std::vector<float> a((frames + offset) * 2), b(frames * 2);
  ASSERT_EQ(first->GetData(a.data(), (frames + offset) * 8), (frames + offset) * 8);
  WaitUntil([] { return false; }, 0.2);
  ASSERT_EQ(second->GetData(b.data(), frames * 8), frames * 8);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin() + offset * 2))
      << "two consumers of one input receive identical samples";
  EXPECT_TRUE(looped) << "could not connect our output to our input in JACK ("
                      << server_.ConnectError() << "):\n" << JackPorts();
  if (looped) {
    float peak = 0;
    for (float v : a) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.1f) << "the tone played into the input was recorded";
  }
}

}  // namespace
}  // namespace velora::audio::test

namespace velora::audio::test {
namespace {

// A hardware device in shared mode goes through ALSA's converting layer, named by its card's ID
// (stable when another card is plugged in); only ALSA hardware devices have such an address.
TEST(SoundCardAddress, SharedModeOfAHardwareDeviceIsItsConvertingAddress) {
  struct Case {
    DeviceKind kind;
    const char* cardId;
    int device;
    const char* address;
  };
  const Case cases[] = {
      {DeviceKind::Exclusive, "PCH", 0, "plughw:CARD=PCH,DEV=0"},
      {DeviceKind::Exclusive, "USB_Audio2", 3, "plughw:CARD=USB_Audio2,DEV=3"},
      {DeviceKind::Exclusive, "", 0, ""},
      {DeviceKind::Exclusive, "PCH", -1, ""},
      {DeviceKind::Exclusive, "PCH,DEV=1", 0, ""},
      {DeviceKind::Shared, "PCH", 0, ""},
      {DeviceKind::Pro, "system", 0, ""},
  };
  for (const Case& c : cases) {
    SoundCardInfo card;
    card.kind = c.kind;
    card.alsaCardId = c.cardId;
    card.alsaDevice = c.device;
    EXPECT_EQ(ConvertingAddress(card), c.address) << c.cardId << " " << c.device;
  }
}

}  // namespace
}  // namespace velora::audio::test

namespace velora::audio::test {
namespace {

// Run by the test below in a process of its own (libjack's handlers are set once per process):
// the first listing of a process, with no JACK server to be found.
TEST(SoundCardQuietStart, DISABLED_ListOnce) {
  EnumerateSoundCards();
  ReleaseSoundCards();
}

// A machine without a JACK server lists its cards without a word on stderr: PortAudio's probe of
// the ALSA jack plugin opens a libjack client of its own, whose failures must stay as quiet as
// ours. The child may not start a server either (none is running afterwards under its name).
TEST(SoundCardQuietStart, ListingWithoutAJackServerLeavesStderrClean) {
  const std::string server = "velora-none-" + std::to_string(getpid());
  const char* kept = std::getenv("JACK_NO_START_SERVER");
  const std::string keptValue = kept ? kept : "";
  unsetenv("JACK_NO_START_SERVER");
  setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
  const auto result = fixtures::Run("/proc/self/exe", {"--gtest_also_run_disabled_tests",
                                                       "--gtest_filter=SoundCardQuietStart.DISABLED_ListOnce"});
  unsetenv("JACK_DEFAULT_SERVER");
  if (kept) setenv("JACK_NO_START_SERVER", keptValue.c_str(), 1);
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out;
  std::string lower = result.err;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_EQ(lower.find("jack"), std::string::npos) << result.err;
  EXPECT_NE(fixtures::Run("jack_lsp", {"-s", server}).exitCode, 0) << "the listing started a JACK server";
}

}  // namespace
}  // namespace velora::audio::test
