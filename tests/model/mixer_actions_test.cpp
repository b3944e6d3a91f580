// The mixer actions on a PulseAudio server with a null output, started by the test and reached
// through ALSA's pulse plugin as ALSA's "default" mixer (the machine has no sound card, so that is
// device 0); the server's own tool reads back the mute states.
#include "model/mixer_actions.h"
#include "model/mixer_control.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "action_test_support.h"
#include "audiolib/fixtures.h"
#include "audiolib/peer_process.h"

using namespace velora;
using namespace velora::test;
namespace fixtures = velora::audio::fixtures;

namespace {

class MixerActionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* tool : {"pulseaudio", "pactl"}) {
      // scripts/setup installs them (pulseaudio, pulseaudio-utils, libasound2-plugins).
      ASSERT_TRUE(fixtures::HaveProgram(tool)) << tool << " is not installed";
    }
    // Run as root, the server must run system-wide as its own user, which owns the socket folder.
    const bool root = getuid() == 0;
    if (root) {
      const passwd* pulse = getpwnam("pulse");
      ASSERT_NE(pulse, nullptr) << "no user pulse";
      ASSERT_EQ(chown(dir_.Path().c_str(), pulse->pw_uid, pulse->pw_gid), 0);
    }
    const std::string socket = dir_.Path() + "/native";
    std::vector<std::string> args;
    if (root) args.push_back("--system");
    args.insert(args.end(), {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                             "--log-target=stderr", "-L", "module-null-sink sink_name=velora_null rate=48000 channels=2",
                             "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket});
    ASSERT_TRUE(server_.Start("pulseaudio", args, logs_.File("pulseaudio.log")));
    // Before the process first reads ALSA's configuration, so that "default" is the sound server.
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    ASSERT_TRUE(audio::test::WaitUntil([] { return fixtures::Run("pactl", {"info"}).exitCode == 0; }, 60))
        << "the sound server did not start";
    fixture_.instance->Initialize();  // the core module registers the action kinds
  }
  void TearDown() override {
    fixture_.instance->Finalize();
    unsetenv("PULSE_SERVER");
    server_.Stop();
  }

  // "yes" or "no", as the sound server reports the output's or its monitor's mute state.
  static std::string Muted(bool capture) {
    const auto result = capture ? fixtures::Run("pactl", {"get-source-mute", "velora_null.monitor"})
                                : fixtures::Run("pactl", {"get-sink-mute", "velora_null"});
    if (result.exitCode != 0) return "pactl failed: " + result.err;
    const size_t colon = result.out.find(':');
    std::string value = colon == std::string::npos ? result.out : result.out.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(value.begin());
    while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
    return value;
  }
  template <class T>
  void Run(int device, int destination, int source) {
    auto action = fixture_.NewAction<T>();
    action->SetDevice(device);
    action->SetDestination(destination);
    action->SetSource(source);
    action->Execute(0, 0);
  }

  fixtures::TempDir dir_;   // the server's socket
  fixtures::TempDir logs_;  // ours
  audio::test::PeerProcess server_;
  TActionFixture fixture_;
};

TEST_F(MixerActionsTest, MuteAndUnmuteSwitchTheMasterOfPlaybackAndCapture) {
  struct Case {
    const char* name;
    int destination;
    bool capture;
  };
  const Case cases[] = {{"playback", 0, false}, {"capture", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Muted(c.capture), "no");
    Run<TMuteMixerAction>(0, c.destination, -1);
    EXPECT_EQ(Muted(c.capture), "yes");
    EXPECT_EQ(Muted(!c.capture), "no") << "the other side stays";
    Run<TUnmuteMixerAction>(0, c.destination, -1);
    EXPECT_EQ(Muted(c.capture), "no");
  }
  EXPECT_EQ(fixture_.LogLinesStartingWith(QStringLiteral("Mixer")), QStringList());
}

TEST_F(MixerActionsTest, AMissingDeviceOrLineChangesNothingAndIsLoggedByName) {
  Run<TMuteMixerAction>(7, 0, -1);
  Run<TMuteMixerAction>(-1, 0, -1);
  Run<TMuteMixerAction>(0, 2, -1);
  Run<TMuteMixerAction>(0, 0, 5);
  EXPECT_EQ(Muted(false), "no");
  EXPECT_EQ(Muted(true), "no");
  EXPECT_EQ(fixture_.LogLinesStartingWith(QStringLiteral("Mixer")),
            (QStringList{"Mixer device 7 does not exist", "Mixer device -1 does not exist",
                         "Mixer default has no line 2/-1", "Mixer default has no line 0/5"}));
}

TEST_F(MixerActionsTest, TheKindsAreRegisteredAndSurviveAnActionListFile) {
  Ref<IActionList> list = fixture_.NewList();
  for (const char* id : {"MuteMixer", "UnmuteMixer"}) {
    auto action = std::dynamic_pointer_cast<TBaseMixerAction>(
        fixture_.instance->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IAction::IID), id));
    ASSERT_TRUE(action) << id;
    EXPECT_EQ(action->GetClassInfo()->GetClassCategory(), QStringLiteral("Mixer"));
    action->SetDevice(1);
    action->SetDestination(1);
    action->SetSource(-1);
    list->Add(action);
  }
  EXPECT_EQ(list->GetCaptions(), QStringLiteral("Mute mixer channel, Unmute mixer channel"));
  const QString file = fixture_.root.filePath(QStringLiteral("mixer.vra"));
  list->SaveToFile(file);
  Ref<IActionList> loaded = fixture_.NewList();
  loaded->LoadFromFile(file);
  ASSERT_EQ(loaded->GetCount(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(loaded->GetItem(i)->Equals(list->GetItem(i))) << i;
}

}  // namespace

namespace {

// The sink's volume as the sound server reports it, per channel in its raw units ("65536 / 100%").
std::vector<long> SinkVolumes() {
  const auto result = fixtures::Run("pactl", {"get-sink-volume", "velora_null"});
  std::vector<long> volumes;
  for (const char* channel : {"front-left: ", "front-right: "}) {
    const size_t at = result.out.find(channel);
    if (at != std::string::npos) volumes.push_back(std::strtol(result.out.c_str() + at + strlen(channel), nullptr, 10));
  }
  return volumes;
}

TEST_F(MixerActionsTest, TheScriptMixerReadsAndSetsVolumesAndMuteOfTheLinesAsTheServerHasThem) {
  ASSERT_GE(MixerCount(), 1);
  const int def = MixerCount() - 1;
  Ref<IMixer> mixer = CreateMixer(def);
  EXPECT_EQ(mixer->GetProductName(), QStringLiteral("default"));
  EXPECT_EQ(mixer->GetDestinationCount(), 2);

  // Missing lines: -1 and -1, not muted, and nothing changes.
  struct Missing {
    int destination, connection;
  } missing[] = {{2, -1}, {-1, -1}, {0, 40}, {0, -2}};
  for (const Missing& m : missing) {
    int left = 0, right = 0;
    mixer->GetVolume(m.destination, m.connection, left, right);
    EXPECT_EQ(left, -1) << m.destination << "/" << m.connection;
    EXPECT_EQ(right, -1) << m.destination << "/" << m.connection;
    mixer->Mute(m.destination, m.connection);
    EXPECT_FALSE(mixer->IsMuted(m.destination, m.connection));
  }
  EXPECT_EQ(Muted(false), "no");

  // Volumes in the control's own units; -1 on the right sets both, -1 on the left nothing.
  int left = 0, right = 0;
  mixer->GetVolume(0, -1, left, right);
  ASSERT_GT(left, 0);
  mixer->SetVolume(0, -1, 20000, 30000);
  mixer->GetVolume(0, -1, left, right);
  EXPECT_EQ(left, 20000);
  EXPECT_EQ(right, 30000);
  ASSERT_EQ(SinkVolumes().size(), 2u);
  EXPECT_NEAR(SinkVolumes()[0], 20000, 2);
  EXPECT_NEAR(SinkVolumes()[1], 30000, 2);
  mixer->SetVolume(0, -1, 25000, -1);
  mixer->GetVolume(0, -1, left, right);
  EXPECT_EQ(left, 25000);
  EXPECT_EQ(right, 25000);
  mixer->SetVolume(0, -1, -1, 10000);
  mixer->GetVolume(0, -1, left, right);
  EXPECT_EQ(left, 25000);
  EXPECT_EQ(right, 25000);

  // Mute and unmute the master of each side, as the server sees it; volumes leave it alone.
  for (int destination : {0, 1}) {
    SCOPED_TRACE(destination);
    mixer->Mute(destination, -1);
    EXPECT_EQ(Muted(destination == 1), "yes");
    EXPECT_TRUE(mixer->IsMuted(destination, -1));
    mixer->SetVolume(destination, -1, 30000, -1);
    EXPECT_EQ(Muted(destination == 1), "yes") << "a volume keeps the mute state";
    mixer->Unmute(destination, -1);
    EXPECT_EQ(Muted(destination == 1), "no");
    EXPECT_FALSE(mixer->IsMuted(destination, -1));
    mixer->SetVolume(destination, -1, 20000, -1);
    EXPECT_EQ(Muted(destination == 1), "no");
  }

  // A device number out of range is device 0.
  for (int device : {-1, MixerCount(), 99})
    EXPECT_EQ(CreateMixer(device)->GetProductName(), CreateMixer(0)->GetProductName()) << device;
}

}  // namespace
