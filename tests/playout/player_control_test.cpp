// Player controls on the no-audio output rendered offline: the state table with its messages,
// opening (at once, by the build thread, a prebuffered source, a failing file, a stale build),
// pre-listen, the end-of-file warning, loops at close, levels and a new device assignment while
// playing.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>

#include "application/audio_device_config.h"
#include "application/device_lists.h"
#include "playout_test_support.h"

namespace velora {
namespace {

using test::Frames;
using test::TPlayoutEnv;
using test::TRecorder;

const QStringList kPlayerMessages{MSG_PLAYERCONTROL_STATECHANGE, MSG_PLAYERCONTROL_START, MSG_PLAYERCONTROL_STOP};

// Brings a new player with a 2 s item to the state.
void Bring(TPlayoutEnv& s, TPlayerControl& player, TPlayerState state) {
  if (state == psEmpty) return;
  if (state == psError) {
    auto missing = CreateObject<TFilePlaylistItem>(s.env.instance);
    missing->SetFilename(QString::fromStdString(s.env.TempFile("missing.wav")));
    player.DoOpen(missing, nullptr, false, nullptr);
    return;
  }
  player.DoOpen(s.Ramp("two.wav", 2), nullptr, false, nullptr);
  if (state == psLoaded) return;
  player.DoStart();
  s.Render(0.5);
  if (state == psFading) player.DoFadeOut();
  if (state == psPaused) player.DoPause();
  if (state == psStopped) player.DoStop();
  if (state == psEOF) s.Render(2);
  s.Settle();
}

struct TStateCase {
  TPlayerState from;
  const char* event;
  TPlayerState to;
  QStringList messages;
};

TEST(PlayerControl, TheStateTableWithItsMessages) {
  const QString change = MSG_PLAYERCONTROL_STATECHANGE, start = MSG_PLAYERCONTROL_START, stop = MSG_PLAYERCONTROL_STOP;
  const TStateCase cases[] = {
      {psLoaded, "start", psPlaying, {change, start}},
      {psPaused, "start", psPlaying, {change, start}},
      {psStopped, "start", psStopped, {}},
      {psEmpty, "start", psEmpty, {}},
      {psError, "start", psError, {}},
      {psPlaying, "fade", psFading, {change}},
      {psLoaded, "fade", psLoaded, {}},
      {psPlaying, "end", psEOF, {stop, change}},
      {psFading, "end", psEOF, {stop, change}},
      {psPlaying, "pause", psPaused, {stop, change}},
      {psFading, "pause", psPaused, {stop, change}},
      {psLoaded, "pause", psLoaded, {}},
      {psPlaying, "stop", psStopped, {stop, change}},
      {psFading, "stop", psStopped, {stop, change}},
      {psEOF, "stop", psStopped, {change}},
      {psPaused, "stop", psStopped, {change}},
      {psLoaded, "stop", psLoaded, {}},
      {psLoaded, "reset", psLoaded, {}},
      {psEOF, "reset", psLoaded, {change}},
      {psPaused, "reset", psLoaded, {change}},
      {psStopped, "reset", psLoaded, {change}},
      {psPlaying, "reset", psPlaying, {}},
      {psPlaying, "close", psEmpty, {change}},
      {psError, "close", psEmpty, {change}},
      {psEmpty, "close", psEmpty, {}},
  };
  for (const TStateCase& c : cases) {
    SCOPED_TRACE(std::string(TEnum<TPlayerState>::ToKey(c.from).toStdString()) + " " + c.event);
    TPlayoutEnv s;
    auto player = s.Player();
    Bring(s, *player, c.from);
    ASSERT_EQ(player->GetState(), c.from);
    TRecorder recorder(s.env, player);
    const std::string event = c.event;
    if (event == "start") player->DoStart();
    if (event == "fade") player->DoFadeOut();
    if (event == "pause") player->DoPause();
    if (event == "stop") player->DoStop();
    if (event == "reset") player->DoReset();
    if (event == "close") player->DoClose();
    if (event == "end") s.Render(4);
    s.Settle();
    EXPECT_EQ(player->GetState(), c.to);
    EXPECT_EQ(recorder.Types(kPlayerMessages), c.messages);
    for (const test::TSeen& m : recorder.Seen(kPlayerMessages)) {
      EXPECT_EQ(m.data.value(0).toInt(), int(ptOrdinaryPlayer));
      if (m.type == MSG_PLAYERCONTROL_STATECHANGE) {
        EXPECT_EQ(m.data.value(3).toInt(), int(c.from));
        EXPECT_EQ(m.data.value(4).toInt(), int(c.to));
      }
      if (m.type == MSG_PLAYERCONTROL_STOP) { EXPECT_GT(m.data.value(3).toDouble(), 0.4); }
    }
  }
}

TEST(PlayerControl, PausingAfterTwoSecondsReportsThePlayedSeconds) {
  TPlayoutEnv s;
  auto player = s.Player();
  player->DoOpen(s.Ramp("ten.wav", 10), nullptr, false, nullptr);
  TRecorder recorder(s.env, player);
  ASSERT_TRUE(player->DoStart());
  s.Render(2);
  ASSERT_TRUE(player->DoPause());
  s.Settle();
  const auto stops = recorder.Seen({MSG_PLAYERCONTROL_STOP});
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_NEAR(stops[0].data.value(3).toDouble(), 2.0, 0.001);
}

TEST(PlayerControl, OpeningALoadedPlayingOrPreListeningPlayerDoesNothing) {
  TPlayoutEnv s;
  auto other = s.Ramp("other.wav", 2);
  for (TPlayerState state : {psLoaded, psPlaying}) {
    auto player = s.Player();
    Bring(s, *player, state);
    const Ref<IPlaylistItem> item = player->GetItem();
    player->DoOpen(other, nullptr, false, nullptr);
    EXPECT_EQ(player->GetItem(), item);
    EXPECT_EQ(player->GetState(), state);
  }
  auto player = s.Player();
  Bring(s, *player, psLoaded);
  player->DoSetPFL(true);
  ASSERT_TRUE(player->GetPFL());
  player->DoClose();
  EXPECT_FALSE(player->GetPFL());
  EXPECT_EQ(player->GetState(), psEmpty);
}

TEST(PlayerControl, AMissingFileLeavesThePlayerInErrorWithTheReason) {
  TPlayoutEnv s;
  for (bool async : {false, true}) {
    auto player = s.Player();
    auto missing = CreateObject<TFilePlaylistItem>(s.env.instance);
    missing->SetFilename(QString::fromStdString(s.env.TempFile("missing.wav")));
    player->DoOpen(missing, nullptr, async, nullptr);
    ASSERT_TRUE(test::PumpUntil([&] { return player->GetState() != psLoading; }));
    EXPECT_EQ(player->GetState(), psError);
    EXPECT_FALSE(player->GetErrorMessage().isEmpty());
    EXPECT_EQ(player->GetOnAirSourceControl(), nullptr);
  }
}

TEST(PlayerControl, TheBuildThreadLoadsThePlayer) {
  TPlayoutEnv s;
  auto player = s.Player();
  auto item = s.Ramp("async.wav", 2);
  TRecorder recorder(s.env, player);
  player->DoOpen(item, nullptr, true, nullptr);
  EXPECT_EQ(player->GetState(), psLoading);
  s.Settle();
  EXPECT_EQ(player->GetState(), psLoaded);
  ASSERT_NE(player->GetOnAirSourceControl(), nullptr);
  EXPECT_EQ(player->GetOnAirSourceControl()->GetItem(), item);
  const auto changes = recorder.Seen({MSG_PLAYERCONTROL_STATECHANGE});
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].data.value(4).toInt(), int(psLoaded));
}

// A file item whose source is built only once the test lets it.
class TGatedFileItem : public TFilePlaylistItem {
public:
  using TFilePlaylistItem::TFilePlaylistItem;
  Ref<IAudioSource> BuildSource(const TPlaybackDeviceArray& iDevices) override {
    {
      std::unique_lock lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    }
    Ref<IAudioSource> source = TFilePlaylistItem::BuildSource(iDevices);
    returned_ = true;
    return source;
  }
  bool Returned() const { return returned_; }
  void WaitEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, open_ = false;
  std::atomic<bool> returned_{false};
};

TEST(PlayerControl, ABuildThatEndsAfterCloseAndReopenNeverReplacesTheNewerOpen) {
  TPlayoutEnv s;
  auto player = s.Player();
  auto slow = s.Ramp<TGatedFileItem>("slow.wav", 2);
  auto fast = s.Ramp<TGatedFileItem>("fast.wav", 2);
  const size_t observers = slow->GetObservers().size();
  player->DoOpen(slow, nullptr, true, nullptr);
  slow->WaitEntered();
  player->DoClose();
  player->DoOpen(fast, nullptr, true, nullptr);
  fast->WaitEntered();
  // The older build ends first, while the player is loading the newer item; once it is through,
  // the only work left is the newer build.
  slow->Open();
  ASSERT_TRUE(test::PumpUntil([&] { return slow->Returned() && WorkInFlight() == 1; }));
  EXPECT_EQ(player->GetState(), psLoading);
  EXPECT_EQ(player->GetOnAirSourceControl(), nullptr);
  fast->Open();
  s.Settle();
  EXPECT_EQ(player->GetState(), psLoaded);
  EXPECT_EQ(player->GetItem(), fast);
  ASSERT_NE(player->GetOnAirSourceControl(), nullptr);
  EXPECT_EQ(player->GetOnAirSourceControl()->GetItem(), fast);
  // The stale control was let go: once the item announces a change, the observers whose queues
  // are gone drop out and nothing of the stale build observes it any more.
  slow->SetTitle(QStringLiteral("changed"));
  EXPECT_TRUE(test::PumpUntil([&] { return slow->GetObservers().size() == observers; }, std::chrono::seconds(20)));

  // A build that ends while the player is closed leaves it empty.
  auto late = s.Ramp<TGatedFileItem>("late.wav", 2);
  player->DoClose();
  player->DoOpen(late, nullptr, true, nullptr);
  late->WaitEntered();
  player->DoClose();
  late->Open();
  s.Settle();
  EXPECT_EQ(player->GetState(), psEmpty);
  EXPECT_EQ(player->GetItem(), nullptr);
}

TEST(PlayerControl, TheBuildThreadNameCarriesTheSummaryWithoutSecrets) {
  TPlayoutEnv s;
  auto item = CreateObject<TFilePlaylistItem>(s.env.instance);
  item->SetFilename(QStringLiteral("http://dj:secret@127.0.0.1:9/live.mp3"));
  item->SetTitle(QStringLiteral("Live http://dj:secret@127.0.0.1:9/live.mp3"));
  ASSERT_TRUE(item->GetSummary().contains(QStringLiteral("secret")));
  const QString name = TPlayerControl::BuildThreadName(item);
  EXPECT_TRUE(name.startsWith(QStringLiteral("PlayerControl BuildThread ")));
  EXPECT_FALSE(name.contains(QStringLiteral("secret"))) << name.toStdString();
}

TEST(PlayerControl, APrebufferedSourceControlIsAdoptedStopped) {
  TPlayoutEnv s;
  auto player = s.Player();
  auto item = s.Ramp("pre.wav", 4);
  auto prebuffered = s.Control(item);
  prebuffered->SetPosition(1);
  player->DoOpen(item, nullptr, true, prebuffered);
  EXPECT_EQ(player->GetState(), psLoaded);
  EXPECT_EQ(player->GetOnAirSourceControl(), prebuffered);
  EXPECT_DOUBLE_EQ(player->GetPosition(), 0);
}

TEST(PlayerControl, StartingWhilePreListeningNeedsIndependentPreListen) {
  for (bool independent : {false, true}) {
    SCOPED_TRACE(independent);
    TPlayoutEnv s;
    auto player = s.Player();
    if (independent) player->SetOptions(player->GetOptions() + TPlayerControlOptions{poIndependentPFL});
    Bring(s, *player, psLoaded);
    TRecorder recorder(s.env, player);
    player->DoSetPFL(true);
    s.Settle();
    EXPECT_TRUE(player->GetPFL());
    EXPECT_EQ(recorder.Count(MSG_PLAYERCONTROL_PFLON), 1);
    EXPECT_EQ(s.Services().GetPFLCount(), 1);
    EXPECT_EQ(s.Services().GetRemoteController()->GetPFLCount(), 1);
    EXPECT_EQ(player->DoStart(), independent);
    EXPECT_EQ(player->GetState(), independent ? psPlaying : psLoaded);
    player->DoSetPFL(false);
    s.Settle();
    EXPECT_EQ(recorder.Count(MSG_PLAYERCONTROL_PFLOFF), 1);
    EXPECT_EQ(s.Services().GetPFLCount(), 0);
    EXPECT_EQ(s.Services().GetRemoteController()->GetPFLCount(), 0);
  }
}

TEST(PlayerControl, PreListenForAPlayingPlayerWithoutIndependentPreListenChangesNothing) {
  TPlayoutEnv s;
  auto player = s.Player();
  Bring(s, *player, psPlaying);
  player->DoSetPFL(true);
  EXPECT_FALSE(player->GetPFL());
  EXPECT_EQ(player->GetState(), psPlaying);
  EXPECT_EQ(s.Services().GetPFLCount(), 0);
}

TEST(PlayerControl, TheOnAirWarningReachesThePlayerOnce) {
  TPlayoutEnv s;
  auto player = s.Player();
  player->SetEOFWarning(10);
  player->DoOpen(s.Ramp("thirty.wav", 30), nullptr, false, nullptr);
  TRecorder recorder(s.env, player);
  player->DoStart();
  s.Render(19.5);
  EXPECT_FALSE(player->IsAfterEOFWarning());
  s.Render(11);
  const auto warnings = recorder.Seen({MSG_PLAYERCONTROL_EOFWARNING});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].sample, Frames(20));
}

TEST(PlayerControl, ResetLoopDropsLoopAudioAtClose) {
  TPlayoutEnv s;
  auto player = s.Player();
  player->SetOptions(player->GetOptions() + TPlayerControlOptions{poLoopAudio});
  Bring(s, *player, psLoaded);
  EXPECT_TRUE(player->GetOnAirSourceControl()->GetOptions().Contains(scoLoop));
  player->DoClose();
  EXPECT_TRUE(player->GetOptions().Contains(poLoopAudio));
  player->SetOptions(player->GetOptions() + TPlayerControlOptions{poResetLoop});
  Bring(s, *player, psLoaded);
  player->DoClose();
  EXPECT_FALSE(player->GetOptions().Contains(poLoopAudio));
}

TEST(PlayerControl, LevelsAreEmptyWithoutASource) {
  TPlayoutEnv s;
  auto player = s.Player();
  std::vector<float> levels{1.0f};
  player->GetLevels(levels);
  EXPECT_TRUE(levels.empty());
}

TEST(PlayerControl, ANewAssignmentMovesThePlayingSourceWithoutAGap) {
  TPlayoutEnv s;
  auto second = CreateObject<TBassMixerPlaybackDevice>(s.env.instance, s.env.module->GetNoAudioMixer(), 0, 0, 2, 1,
                                                       QString(), QStringLiteral("SECOND"), QStringLiteral("Second"),
                                                       QString());
  s.Services().GetPlaybackDevices()->Add(second);
  s.Services().UpdateDevices();
  s.Services().GetDeviceConfig()->SetSingleAssignment(adtPlayback, QStringLiteral("Player0_0"), kNoAudioDeviceID);
  auto player = s.Player();
  ASSERT_EQ(player->GetOnAirDevices().at(0), s.device);
  player->DoOpen(s.Ramp("move.wav", 4), nullptr, false, nullptr);
  player->DoStart();
  s.Settle();
  std::vector<float> out = test::RenderFrames(s.env, Frames(1));
  s.Services().GetDeviceConfig()->SetSingleAssignment(adtPlayback, QStringLiteral("Player0_0"), QStringLiteral("SECOND"));
  s.Settle();
  ASSERT_EQ(player->GetOnAirDevices().at(0), second);
  const std::vector<float> more = test::RenderFrames(s.env, Frames(1));
  out.insert(out.end(), more.begin(), more.end());
  int64_t gaps = 0;
  for (int64_t n = 1; n < Frames(2); ++n)
    if (test::SourceFrame(out, n) != test::SourceFrame(out, n - 1) + 1) ++gaps;
  EXPECT_EQ(gaps, 0);
  EXPECT_NE(second->MixerChannel(), 0u);
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

TEST(PlayerControl, AnAutomaticFadeStaysActiveUntilStartNextAManualOneDoesNot) {
  test::TPlayoutEnv s;
  auto item = s.Ramp("active.wav", 10);
  item->SetFadeDuration(5);
  item->SetCuePosition(ptFadeOut, 2);
  item->SetCuePosition(ptStartNext, 4);
  auto player = s.Player();
  player->SetOptions(player->GetOptions() + TPlayerControlOptions{poAutoFadeOut});
  player->DoOpen(item, nullptr, false, nullptr);
  EXPECT_TRUE(player->GetOnAirSourceControl()->GetOptions().Contains(scoAutoFadeOut));
  player->DoStart();
  s.Render(1);
  EXPECT_TRUE(player->IsActive());
  s.Render(2);
  EXPECT_EQ(player->GetState(), psFading);
  EXPECT_TRUE(player->IsActive());
  s.Render(1.5);
  EXPECT_TRUE(player->IsAfterStartNext());
  EXPECT_FALSE(player->IsActive());

  auto manual = s.Player(1);
  manual->DoOpen(s.Ramp("manual.wav", 10), nullptr, false, nullptr);
  manual->GetItem()->SetCuePosition(ptStartNext, 4);
  manual->DoStart();
  s.Render(1);
  manual->DoFadeOut();
  EXPECT_EQ(manual->GetState(), psFading);
  EXPECT_FALSE(manual->IsActive());
}


// Pre-listen never reaches the air: a player whose pre-listen node ("Player0_0_PFL", which falls
// back to the player's own node) has no device of its own refuses a PFL request with a warning
// that names the node, and nothing plays; with a device of its own the request is granted. The
// no-audio output plays into nothing, so on it pre-listen is never refused.
TEST(PlayerControl, PreListenWithoutAnOutputOfItsOwnIsRefusedAndPlaysNothing) {
  TPlayoutEnv s;
  auto studio = CreateObject<TBassMixerPlaybackDevice>(s.env.instance, s.env.module->GetNoAudioMixer(), 0, 0, 2, 1,
                                                       QString(), QStringLiteral("STUDIO"), QStringLiteral("Studio"),
                                                       QString());
  s.Services().GetPlaybackDevices()->Add(studio);
  s.Services().UpdateDevices();
  Ref<IAudioDeviceConfig> devices = s.Services().GetDeviceConfig();
  struct TCase {
    const char* onAir;   // assigned to "Player0_0"
    const char* pfl;     // assigned to "Player0_0_PFL" ("" none)
    const char* defaultPFL;  // assigned to "DefaultPFL" ("" none)
    bool granted;
  };
  const TCase cases[] = {
      {"STUDIO", "", "", false},         // falls back to "Default": the studio output, on air
      {"STUDIO", "", "STUDIO", false},   // the default pre-listen node is the air as well
      {"STUDIO", "STUDIO", "", false},   // assigned, but to the on-air output
      {"STUDIO", "NOAUDIO", "", true},   // an output of its own
      {"STUDIO", "", "NOAUDIO", false},  // a player's node falls back to its own, not "DefaultPFL"
      {"NOAUDIO", "", "", true},         // on air is nothing: nothing of pre-listen goes on air
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.onAir << " / " << c.pfl << " / " << c.defaultPFL);
    devices->BeginUpdate();
    devices->SetSingleAssignment(adtPlayback, QStringLiteral("Player0_0"), QString::fromLatin1(c.onAir));
    devices->SetSingleAssignment(adtPlayback, QStringLiteral("Player0_0_PFL"), QString::fromLatin1(c.pfl));
    devices->SetSingleAssignment(adtPlayback, QStringLiteral("DefaultPFL"), QString::fromLatin1(c.defaultPFL));
    devices->EndUpdate();
    s.Settle();
    auto player = s.Player();
    Bring(s, *player, psLoaded);
    TRecorder recorder(s.env, player);
    const int lines = int(s.env.LogLines().size());
    player->DoSetPFL(true);
    s.Settle();
    EXPECT_EQ(player->GetPFL(), c.granted);
    EXPECT_EQ(recorder.Count(MSG_PLAYERCONTROL_PFLON), c.granted ? 1 : 0);
    const QStringList added = s.env.LogLines().mid(lines);
    const bool warned = added.join(u'\n').contains(QStringLiteral("Pre-listen refused: \"Player0_0_PFL\""));
    EXPECT_EQ(warned, !c.granted) << added.join(u'\n').toStdString();
    if (!c.granted) {
      // Nothing was opened to play: the player's output stays silent.
      const std::vector<float> out = test::RenderFrames(s.env, Frames(0.5));
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    }
    player->DoSetPFL(false);
    player->DoClose();
    s.Settle();
  }
}

}  // namespace
}  // namespace velora
