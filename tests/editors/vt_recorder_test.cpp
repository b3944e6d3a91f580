// The voice-track recorder's logic on the no-audio output rendered offline with a virtual clock:
// opening on two ramp items, the nine actions, the takes built from recordings (cue points, fader
// envelopes, the recorded item, cart wall items in a container), the volume commands and their
// message, and saving a take's audio into the output folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <mutex>
#include <thread>

#include "vt_test_support.h"
#include "application/audio_device_config.h"
#include "application/remote_controller.h"
#include "application/virtual_wav.h"
#include "editors/vt/vt_recorder.h"
#include "editors/vt/vt_save.h"
#include "engine/dsp/builtin_dsp_plugins.h"
#include "engine/dsp/dsp_plugin.h"
#include "engine/encoder/file_encoder_settings.h"
#include "framework/exception.h"
#include "gui/gui_test_support.h"
#include "model/container_items.h"
#include "model/item_helpers.h"
#include "model/multi_playlist.h"
#include "playout/cartwall_items.h"
#include "playout/vt_cartwall_module.h"

namespace velora {
namespace {

using namespace velora::test;

// Each test opens a recorder on two items, drives it with Do and Run and reads back the slots and
// takes. SetUp makes A 30 s and B 20 s long, and nearly all expected positions follow from these
// lengths. With the default options A waits 10 s before its end, at 20 s.
struct TVTRecorderFixture : ::testing::Test {
  TPlayoutEnv s{false};
  Ref<TFilePlaylistItem> itemA, itemB;
  std::unique_ptr<TVTRecorder> recorder;
  // Collects the text of each OnError call. It is not emptied by a second Open, so a test that
  // checks messages case by case clears it itself.
  QStringList errors;
  std::vector<std::pair<TVTSlot, float>> faderMoves;

  void SetUp() override {
    s.Start();
    DeclareVTNodesOnNoAudio(s);
    itemA = s.Ramp("a.wav", 30);
    itemB = s.Ramp("b.wav", 20);
  }
  void TearDown() override {
    // The recorder goes first, while the engine still runs, and the events its closing leaves
    // behind are handled before the environment is torn down.
    recorder.reset();
    SettleWithEvents();
  }
  // A null item is replaced by the fixture's own unless useDefaults is false, which is the way to
  // open a slot empty. Calling it again constructs the new recorder before the old one is
  // destroyed, so tests reset the recorder first when the old one must have closed.
  void Open(TVTOptions options = {}, Ref<IPlaylistItem> a = nullptr, Ref<IPlaylistItem> b = nullptr,
            bool useDefaults = true) {
    if (useDefaults) {
      if (!a) a = itemA;
      if (!b) b = itemB;
    }
    recorder = std::make_unique<TVTRecorder>(s.env.instance, a, b, std::move(options));
    // The callbacks are set before Open, because opening itself can report errors.
    recorder->OnError = [this](const QString& text) { errors << text; };
    recorder->OnMoveFader = [this](TVTSlot slot, float db) { faderMoves.emplace_back(slot, db); };
    recorder->Open();
  }
  // Null when the slot has no item or its item could not be opened, so tests check it before
  // dereferencing. The reference points into the current recorder and ends with it.
  const Ref<ISourceControl>& Player(TVTSlot slot) { return recorder->Slot(slot).SourceControl; }
  void Do(TVTRecorderAction action) {
    // Only the record start needs the output rendered just ahead of it; the other actions run at
    // the current clock time and take no rendered time. Times between actions are therefore the
    // sum of the Run calls.
    if (action == vtraRecordStart) {
      WhileStarting([&] { recorder->ExecuteAction(action); });
    } else {
      recorder->ExecuteAction(action);
    }
    SettleWithEvents();
  }
  // A recording begins with a little of what the input holds, which the silent input delivers as
  // the clock goes: the clock moves on in 10 ms steps meanwhile, and the output is then rendered
  // as far, so that output and clock agree again.
  void WhileStarting(const std::function<void()>& start) {
    // No EnvelopeTick follows this 0.1 s, so starting a recording adds no timer point to the
    // envelopes. The point counts in the fader test rely on that.
    RenderFrames(s.env, Frames(0.1));
    SettleWithEvents();
    start();
  }
  // Renders `seconds` in 100 ms steps with the window's envelope timer after each.
  void Run(double seconds) {
    // Rounding absorbs errors such as 4.2 - 3.0 not being exactly 1.2, and gives 12 steps there.
    // Only multiples of 0.1 s are exact: Run(0.05) would round 0.5 up and render a full step.
    for (int i = 0; i < int(std::lround(seconds * 10)); ++i) {
      RenderFrames(s.env, Frames(0.1));
      SettleWithEvents();
      // The tick comes after rendering and events, so that its point is taken at the position the
      // players have just reached.
      recorder->EnvelopeTick();
    }
  }
  // The points in position order: positions within 1 ms, levels exactly.
  static void ExpectPoints(const Ref<IEnvelope>& envelope, const std::vector<std::pair<double, float>>& expected) {
    const auto points = Points(envelope);
    // The assertion guards the indexing below. It leaves only this helper, and the calling test
    // goes on after a mismatch.
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i) {
      EXPECT_NEAR(points[i].first, expected[i].first, 1e-3) << i;
      EXPECT_EQ(points[i].second, expected[i].second) << i;
    }
  }
  static std::vector<std::pair<double, float>> Points(const Ref<IEnvelope>& envelope) {
    std::vector<TTimeValue> positions;
    std::vector<float> values;
    envelope->GetSortedPoints(positions, values);
    std::vector<std::pair<double, float>> points;
    for (size_t i = 0; i < positions.size(); ++i) points.emplace_back(positions[i], values[i]);
    return points;
  }
};

TEST_F(TVTRecorderFixture, OpeningPutsAAtItsPrerollAndTheClonesLoseTheirSlotsPoints) {
  // Each slot drops the points of one tag: A's clone those with kVTEndTag, B's clone those with
  // kVTBeginTag. The second point on each item carries a different tag and must survive, which
  // shows that the tag decides and not the position.
  itemA->GetVolumeEnvelope()->AddPoint(5, -3, kVTEndTag);
  itemA->GetVolumeEnvelope()->AddPoint(6, -4, kVTBeginTag);
  itemB->GetVolumeEnvelope()->AddPoint(1, -3, kVTBeginTag);
  itemB->GetVolumeEnvelope()->AddPoint(2, -4, QStringLiteral("OTHER"));
  TVTOptions options;
  options.Preroll = 12;
  Open(options);
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(recorder->IsRecordDeviceAcquired());
  ASSERT_TRUE(Player(slotA));
  ASSERT_TRUE(Player(slotB));
  EXPECT_TRUE(std::dynamic_pointer_cast<TVTPlayerSourceControl>(Player(slotA)));
  // A is 30 s long and the preroll 12 s, so it waits at 30 - 12 = 18 s.
  EXPECT_NEAR(Player(slotA)->GetPosition(), 18, 1e-3);
  EXPECT_NEAR(Player(slotB)->GetPosition(), 0, 1e-3);
  EXPECT_EQ(Player(slotA)->GetOptions(), TSourceControlOptions{scoAutoCueOut});
  EXPECT_EQ(Player(slotB)->GetOptions(), TSourceControlOptions{scoAutoCueOut});
  EXPECT_EQ(recorder->Slot(slotA).OriginalItem, itemA);
  // The slot works on a clone, so whatever a recording changes stays away from the playlist's own
  // item.
  EXPECT_NE(recorder->Slot(slotA).ClonedItem, Ref<IPlaylistItem>(itemA));
  EXPECT_EQ(Points(recorder->Slot(slotA).ClonedItem->GetVolumeEnvelope()),
            (std::vector<std::pair<double, float>>{{6, -4}}));
  EXPECT_EQ(Points(recorder->Slot(slotB).ClonedItem->GetVolumeEnvelope()),
            (std::vector<std::pair<double, float>>{{2, -4}}));
  // The originals keep theirs.
  EXPECT_EQ(itemA->GetVolumeEnvelope()->GetCount(), 2);
  // Closed here so that the first recorder is gone before Open constructs the next one.
  recorder.reset();

  // The cue-in wins over an earlier preroll position; the option adds the auto fade-out to A.
  itemA->SetCuePosition(ptCueIn, 25);
  options.AutoFadeOutPlayerA = true;
  Open(options);
  // The preroll alone would give 18 s again; the cue-in at 25 s is later and is taken instead.
  EXPECT_NEAR(Player(slotA)->GetPosition(), 25, 1e-3);
  EXPECT_EQ(Player(slotA)->GetOptions(), (TSourceControlOptions{scoAutoCueOut, scoAutoFadeOut}));
  EXPECT_EQ(Player(slotB)->GetOptions(), TSourceControlOptions{scoAutoCueOut});
}

TEST_F(TVTRecorderFixture, EmptySlotsAndFailingPartsAreLeftOutWithTheirMessages) {
  // The two slots fail in different ways. An item that cannot be cued is left out altogether and
  // without a message, while one whose file cannot be opened keeps its clone, gets no player and
  // reports an error.
  auto uncueable = s.Ramp<TUncueableFileItem>("u.wav", 10);
  auto missing = CreateObject<TFilePlaylistItem>(s.env.instance);
  missing->SetFilename(QString::fromStdString(s.env.TempFile("missing.wav")));
  missing->SetTitle(QStringLiteral("Missing"));
  Open({}, uncueable, missing, false);
  EXPECT_FALSE(recorder->Slot(slotA).ClonedItem);
  EXPECT_FALSE(Player(slotA));
  ASSERT_TRUE(recorder->Slot(slotB).ClonedItem);
  EXPECT_FALSE(Player(slotB));
  // Exactly one message, from B: the empty slot A is not an error.
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error opening ") + missing->GetSummary() + QStringLiteral(": ")))
      << errors[0].toStdString();
  // Without players the player actions do nothing; the recording still runs on the microphone.
  for (TVTRecorderAction action : {vtraPlayerAStart, vtraPlayerBStart, vtraPlayerAStop, vtraPlayerBFadeOut}) Do(action);
  Do(vtraRecordStart);
  EXPECT_TRUE(recorder->IsRecording());
  // With no player in slot A there is no position to remember, and -1 stands for that.
  EXPECT_EQ(recorder->RecordStartPos(), -1.0);
  Run(1);
  Do(vtraRecordStop);
  ASSERT_EQ(recorder->Takes().size(), 1u);
  EXPECT_FALSE(recorder->Takes()[0]->ItemA);
  EXPECT_TRUE(recorder->Takes()[0]->ItemB);  // the clone could not be played but is kept
}

TEST_F(TVTRecorderFixture, TheNineActionsUnderTheirCommands) {
  // Remote control depends on these exact strings, so the table spells them out instead of
  // deriving them.
  const std::vector<std::pair<TVTRecorderAction, const char*>> commands{
      {vtraPlayerAStart, "VT PLAYER A START"},   {vtraPlayerAFadeOut, "VT PLAYER A FADEOUT"},
      {vtraPlayerAStop, "VT PLAYER A STOP"},     {vtraPlayerBStart, "VT PLAYER B START"},
      {vtraPlayerBFadeOut, "VT PLAYER B FADEOUT"}, {vtraPlayerBStop, "VT PLAYER B STOP"},
      {vtraRecordStart, "VT RECORD START"},     {vtraRecordStop, "VT RECORD STOP"},
      {vtraRecordCancel, "VT RECORD CANCEL"}};
  for (const auto& [action, command] : commands) EXPECT_EQ(VTRecorderActionCommand(action), command);

  Open();
  int updates = 0;
  // Set after Open, so that refreshes during the opening are not counted and the two idle actions
  // below give exactly 2.
  recorder->OnUpdateControls = [&] { ++updates; };
  // Record cancel and stop while idle change nothing, and still refresh the controls.
  Do(vtraRecordCancel);
  Do(vtraRecordStop);
  EXPECT_EQ(updates, 2);
  EXPECT_FALSE(recorder->IsRecording());
  EXPECT_TRUE(recorder->Takes().empty());
  // A fade-out of A that is not playing changes nothing.
  Do(vtraPlayerAFadeOut);
  EXPECT_EQ(Player(slotA)->GetState(), scsStopped);

  // The commands reach the actions through the remote controller.
  WhileStarting([&] {
    s.Services().GetRemoteController()->ExecuteCommand(QStringLiteral("VT RECORD START"));
    // The remote controller may carry out the command after the call has returned, so events are
    // run until the recording is seen to have begun.
    EXPECT_TRUE(RunEventsUntil([&] { return recorder->IsRecording(); }, 10000));
  });
  ASSERT_TRUE(recorder->IsRecording());
  // Starting a recording also starts A, without a player command of its own.
  EXPECT_TRUE(Player(slotA)->IsPlaying());
  Run(1);
  // B started twice starts once and keeps the first time; its fade-out and stop are ignored.
  Do(vtraPlayerBStart);
  const int64_t firstB = recorder->PlayerBStartTime();
  EXPECT_GT(firstB, 0);
  Run(0.5);
  Do(vtraPlayerBStart);
  EXPECT_EQ(recorder->PlayerBStartTime(), firstB);
  Do(vtraPlayerBFadeOut);
  Do(vtraPlayerBStop);
  EXPECT_EQ(Player(slotB)->GetState(), scsPlaying);
  // Only the 0.5 s run lies between B's first start and here, so a restart by the second start
  // command would show as a position near 0.
  EXPECT_NEAR(Player(slotB)->GetPosition(), 0.5, 0.05);
  // A's start during a recording only remembers the position.
  Do(vtraPlayerAStart);
  // A began at 20 s and has played for 1 + 0.5 s, so the remembered position is 21.5 s.
  EXPECT_NEAR(recorder->ItemAStartPos(), 21.5, 0.05);
  Do(vtraRecordCancel);
  EXPECT_FALSE(recorder->IsRecording());
  // Cancelling ends the recording as stopping does but leaves no take behind.
  EXPECT_TRUE(recorder->Takes().empty());
  // Stopping puts A back where the recording began, and stops B.
  EXPECT_EQ(Player(slotA)->GetState(), scsStopped);
  EXPECT_NEAR(Player(slotA)->GetPosition(), 20, 1e-3);
  EXPECT_EQ(Player(slotB)->GetState(), scsStopped);

  // Idle: B fades and stops freely; A's stop puts it back to where its start found it.
  Do(vtraPlayerBStart);
  Run(0.3);
  Do(vtraPlayerBStop);
  EXPECT_EQ(Player(slotB)->GetState(), scsStopped);
  Do(vtraPlayerAStart);
  Run(1);
  Do(vtraPlayerAStop);
  EXPECT_EQ(Player(slotA)->GetState(), scsStopped);
  // A had played on to 21 s; its stop returns it to 20 s, ready for another try.
  EXPECT_NEAR(Player(slotA)->GetPosition(), 20, 1e-3);
}

// One recording: the steps at their clock times and what the take holds.
TEST_F(TVTRecorderFixture, TakesFollowTheStepsOfTheRecording) {
  struct TCase {
    const char* name;
    bool autoFadeOut;
    double fadeAt;  // seconds into the recording; < 0 for none
    double stopAt;
    double bAt;
    // Both expectations are positions within A in seconds, with 0 where the take has no such cue.
    double expectFadeOut;  // A's fade-out in the take
    double expectCueOut;
  };
  // Steps are timed from the start of the recording, and A's cues are that time plus 18 s: the
  // fade at 4.2 gives 22.2 and the stop at 2.5 gives 20.5. With neither step, the item's own
  // fade-out at 28 s is cleared, unless the auto fade-out option is on, when it stays.
  const std::vector<TCase> cases{
      {"fade-out at 4.2, B at 3.0", false, 4.2, -1, 3.0, 22.2, 0},
      {"no fade-out clears A's own", false, -1, -1, -1, 0, 0},
      {"no fade-out keeps A's own with the option", true, -1, -1, 2.0, 28, 0},
      {"stop at 2.5", false, -1, 2.5, -1, 0, 20.5},
  };
  // A's own fade-out ends its playback at 28 s: the recording starts 10 s before, at 18 s.
  itemA->SetCuePosition(ptFadeOut, 28);
  // All cases share itemA. Its fade-out at 28 s survives from case to case because recorder and
  // takes change clones only.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TVTOptions options;
    options.AutoFadeOutPlayerA = c.autoFadeOut;
    Open(options);
    Do(vtraRecordStart);
    ASSERT_TRUE(recorder->IsRecording());
    EXPECT_NEAR(recorder->RecordStartPos(), 18, 1e-3);
    std::vector<std::pair<double, TVTRecorderAction>> steps;
    if (c.fadeAt >= 0) steps.emplace_back(c.fadeAt, vtraPlayerAFadeOut);
    if (c.stopAt >= 0) steps.emplace_back(c.stopAt, vtraPlayerAStop);
    if (c.bAt >= 0) steps.emplace_back(c.bAt, vtraPlayerBStart);
    // The first case lists the fade at 4.2 s ahead of B at 3.0 s. Unsorted, Run(3.0 - 4.2) would
    // render nothing and B would start at 4.2 s.
    std::sort(steps.begin(), steps.end());
    double at = 0;
    for (const auto& [when, action] : steps) {
      Run(when - at);
      at = when;
      Do(action);
    }
    // Fills up to 5 s, so every case records equally long whatever its steps.
    Run(5.0 - at);
    Do(vtraRecordStop);
    ASSERT_EQ(recorder->Takes().size(), 1u);
    const TVTTake& take = *recorder->Takes()[0];
    EXPECT_EQ(take.TakeNo, 1);
    ASSERT_TRUE(take.ItemA);
    // The take has a clone of its own, so the cues set on it do not show up in the slot that the
    // next recording starts from.
    EXPECT_NE(take.ItemA, recorder->Slot(slotA).ClonedItem);
    // A's start-next mark is where the voice track begins over it, which is the position at which
    // recording started.
    EXPECT_NEAR(take.ItemA->GetCuePosition(ptStartNext), 18, 1e-3);
    EXPECT_NEAR(take.ItemA->GetCuePosition(ptFadeOut), c.expectFadeOut, 0.002);
    EXPECT_NEAR(take.ItemA->GetCuePosition(ptCueOut), c.expectCueOut, 0.002);
    ASSERT_TRUE(take.ItemB);
    EXPECT_EQ(take.ItemB->GetCuePosition(ptStartNext), itemB->GetCuePosition(ptStartNext));
    ASSERT_TRUE(take.ItemMic);
    // With no carts played, the recorded item itself is the voice track; a container is built only
    // when there are carts to hold.
    EXPECT_EQ(take.ItemVT, Ref<IPlaylistItem>(take.ItemMic));
    // The recording has no file yet. Its name is the prefix "ram:" followed by a fresh GUID, which
    // keeps the names of takes distinct.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ram:VoiceTrack-\\{[0-9A-F-]{36}\\}\\.wav$"))
                    .match(take.ItemMic->GetFilename())
                    .hasMatch())
        << take.ItemMic->GetFilename().toStdString();
    EXPECT_EQ(take.ItemMic->GetTitle(), "Voice Track");
    EXPECT_EQ(take.ItemMic->GetItemType(), pitVoice);
    ASSERT_TRUE(take.ItemMic->GetRAMFileData());
    // The silent input's thread takes what the clock made due in its own time: up to 5 s.
    EXPECT_GE(take.ItemMic->GetDuration(), 0);
    EXPECT_LE(take.ItemMic->GetDuration(), 5.1);
    // The voice track's start-next is the time from the start of the recording to B's start, here
    // 3.0 or 2.0 s, and 0 when B was never started.
    EXPECT_NEAR(take.ItemVT->GetCuePosition(ptStartNext), c.bAt >= 0 ? c.bAt : 0, 0.002);
    EXPECT_GT(recorder->TakesMemory(), 0);  // at least the WAV header
    recorder.reset();
  }
}

TEST_F(TVTRecorderFixture, ARecordingAtTheStartOfAMarksItsStartNextJustAfterZero) {
  // At 5 s the item is shorter than the default preroll, so it waits at 0 and not at -5 s.
  Open({}, s.Ramp("short.wav", 5));
  EXPECT_NEAR(Player(slotA)->GetPosition(), 0, 1e-6);
  Do(vtraRecordStart);
  Run(1);
  Do(vtraRecordStop);
  // A second recording with the same recorder adds a take and leaves the first in place, numbered
  // from 1 upwards.
  Do(vtraRecordStart);
  Run(1);
  Do(vtraRecordStop);
  ASSERT_EQ(recorder->Takes().size(), 2u);
  EXPECT_EQ(recorder->Takes()[1]->TakeNo, 2);
  // A start-next of 0 could not be told from an absent one, so a recording that begins at 0 is
  // marked 1 ms in.
  EXPECT_DOUBLE_EQ(recorder->Takes()[0]->ItemA->GetCuePosition(ptStartNext), 0.001);
}

TEST_F(TVTRecorderFixture, TheEffectChainProcessesTheRecordingAndAFailureKeepsItRaw) {
  auto chain = CreateObject<TBassFileDSPPluginList>(s.env.instance);
  chain->Add(CreateObject<TAmplificationDSPPlugin>(s.env.instance));
  TVTOptions options;
  options.EffectChain = chain;
  Open(options);
  // A separate object of known identity, so the check below can tell that the take holds the
  // callback's result itself.
  Ref<IFileData> processed = CreateObject<TSilenceFileData>(s.env.instance, 0.5);
  struct TCase {
    const char* name;
    std::function<Ref<IFileData>()> run;
    bool raw;
    QString error;
  };
  // An EAbort counts as the user cancelling and stays silent, while another exception passes its
  // text to OnError. In both cases the take is still made, with the unprocessed recording.
  const std::vector<TCase> cases{
      {"processed", [&] { return processed; }, false, {}},
      {"cancelled", []() -> Ref<IFileData> { throw EAbort(QStringLiteral("Aborted")); }, true, {}},
      {"failed", []() -> Ref<IFileData> { throw Exception(QStringLiteral("Plug-in failed")); }, true,
       QStringLiteral("Plug-in failed")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    Ref<IBassFileDSPPluginList> seenChain;
    // Set anew in each case because it refers to that case's locals. It runs when the recording is
    // stopped and receives the raw recording, a TVirtualWAVFile.
    recorder->OnProcessEffects = [&](const Ref<IBassFileDSPPluginList>& effects, const Ref<IFileData>& data) {
      seenChain = effects;
      EXPECT_TRUE(std::dynamic_pointer_cast<TVirtualWAVFile>(data));
      return c.run();
    };
    Do(vtraRecordStart);
    Run(0.5);
    Do(vtraRecordStop);
    EXPECT_EQ(seenChain, Ref<IBassFileDSPPluginList>(chain));
    // The takes of all three cases add up in one recorder, so the newest is the last.
    Ref<IFileData> data = recorder->Takes().back()->ItemMic->GetRAMFileData();
    if (c.raw) {
      EXPECT_TRUE(std::dynamic_pointer_cast<TVirtualWAVFile>(data));
    } else {
      EXPECT_EQ(data, processed);
    }
    EXPECT_EQ(errors, c.error.isEmpty() ? QStringList() : QStringList{c.error});
  }
}

// A point goes when it equals the points on both sides, with 0 assumed before the first and after
// the last. In 0, -6, -6, -6, 0 only the middle -6 goes: the outer two each have a 0 beside them,
// and each end 0 has a -6. A lone 0 lies between two assumed zeros and vanishes.
TEST(VTEnvelopeThinning, EqualNeighboursGoAndZeroCountsBeyondTheEnds) {
  struct TCase {
    std::vector<float> values;
    std::vector<float> kept;
  };
  const std::vector<TCase> cases{
      {{0, -6, -6, -6, 0}, {0, -6, -6, 0}},
      {{0}, {}},
      {{-6}, {-6}},
      {{-3, -3, -3}, {-3, -3}},
      {{0, 0, -6}, {0, -6}},
      {{-6, 0, 0, 0}, {-6, 0}},
  };
  TEngineFixture env(false);
  env.Start();
  for (const TCase& c : cases) {
    auto envelope = CreateObject<TEnvelope>(env.instance);
    // The index serves as the position, so the kept values come back in the order of the table.
    for (size_t i = 0; i < c.values.size(); ++i) envelope->AddPoint(double(i), c.values[i], kVTEndTag);
    ThinVTEnvelope(envelope);
    std::vector<TTimeValue> positions;
    std::vector<float> values;
    envelope->GetSortedPoints(positions, values);
    EXPECT_EQ(values, c.kept) << ::testing::PrintToString(c.values);
  }
}

TEST_F(TVTRecorderFixture, FaderLevelsBecomeEnvelopePoints) {
  Open();
  // The levels are set before the recording and must be carried into the envelopes when it starts.
  recorder->SetVolume(slotA, kVTSourceGUI, -6);
  recorder->SetVolume(slotB, kVTSourceGUI, -3);
  Do(vtraRecordStart);
  // A plays from 20 s: the level takes effect 10 ms in.
  ExpectPoints(recorder->Slot(slotA).VolumeEnvelope, {{20, 0}, {20.01, -6}});
  // B is not playing yet, so its level holds from its very beginning and needs no ramp from 0.
  EXPECT_EQ(Points(recorder->Slot(slotB).VolumeEnvelope), (std::vector<std::pair<double, float>>{{0, -3}}));
  Run(1);
  Do(vtraPlayerBStart);
  Run(1);
  // Every 100 ms a point per playing player.
  EXPECT_EQ(recorder->Slot(slotA).VolumeEnvelope->GetCount(), 2 + 20);
  EXPECT_EQ(recorder->Slot(slotB).VolumeEnvelope->GetCount(), 1 + 10);
  Do(vtraRecordStop);
  // Thinned: A keeps its ramp in and the level to its end, B its level and the return to unity.
  ExpectPoints(recorder->Slot(slotA).VolumeEnvelope, {{20, 0}, {20.01, -6}, {30, -6}});
  // B starts at 0 and plays for 1 s before the stop, so its level ends near 1.0 s. Two points are
  // needed there, the last at -3 and one at 0, or the level would slide back over the whole
  // second.
  const auto b = Points(recorder->Slot(slotB).VolumeEnvelope);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0], (std::pair<double, float>{0, -3}));
  EXPECT_EQ(b[1].second, -3);
  EXPECT_NEAR(b[2].first, 1.0, 0.05);
  EXPECT_EQ(b[2].second, 0);
  // The takes' items carry the merged envelopes.
  const TVTTake& take = *recorder->Takes()[0];
  // 25 s lies within the recorded stretch from 20 to 30 s, 10 s lies before it. For B, 0.5 s is
  // within the recorded second and 5 s after it.
  EXPECT_NEAR(take.ItemA->GetVolumeEnvelope()->GetValueAtPosition(25, take.ItemA->GetDuration()), -6, 0.01);
  EXPECT_NEAR(take.ItemA->GetVolumeEnvelope()->GetValueAtPosition(10, take.ItemA->GetDuration()), 0, 0.01);
  EXPECT_NEAR(take.ItemB->GetVolumeEnvelope()->GetValueAtPosition(0.5, take.ItemB->GetDuration()), -3, 0.01);
  EXPECT_NEAR(take.ItemB->GetVolumeEnvelope()->GetValueAtPosition(5, take.ItemB->GetDuration()), 0, 0.01);
}

TEST_F(TVTRecorderFixture, VolumeCommandsSetTheLevelAndAnnounceIt) {
  // Guards the announced list, which the listener's handler fills and the test reads and clears.
  std::mutex mutex;
  std::vector<QVariantList> announced;
  TThreadMessageQueue listener(*s.env.instance->GetMessageDispatcher(), QStringLiteral("VTVolumeListener"));
  listener.SetHandlers(
      [&](const Ref<IBaseMessage>& m) {
        QVariantList data;
        for (int i = 0; i < m->GetDataCount(); ++i) data << m->GetData(i);
        std::lock_guard lock(mutex);
        announced.push_back(data);
      },
      {});
  listener.SubscribeToMessage(MSG_VT_VOLUME);
  Open();
  // Lets the messages of the opening arrive before they are cleared; a late one would upset the
  // count below.
  SettleWithEvents();
  {
    std::lock_guard lock(mutex);
    announced.clear();  // the two unity levels of the opening
  }
  QStringList hints;
  recorder->OnFaderHint = [&](TVTSlot, const QString& hint) { hints << hint; };
  // The window's fader answers a remote move by calling back: that changes nothing.
  recorder->OnMoveFader = [&](TVTSlot slot, float db) {
    faderMoves.emplace_back(slot, db);
    recorder->SetVolume(slot, kVTSourceGUI, 0);
  };

  struct TCase {
    const char* command;
    bool recognised;
    TVTSlot slot;
    float level;  // NAN: unchanged
  };
  // A decimal comma and lower-case letters make a command unrecognised, while an extra space is
  // accepted. A fraction is value over range: 64/127 is about 0.504, converted to dB. With a range
  // of 0 there is nothing to divide by, so 50/0 is recognised but leaves the level alone.
  const std::vector<TCase> cases{
      {"VT PLAYER A VOLUME -6.5", true, slotA, -6.5f},
      {"VT PLAYER A VOLUME -6,5", false, slotA, NAN},
      {"VT PLAYER B VOLUME 50/0", true, slotB, NAN},
      {"VT PLAYER B VOLUME 64/127", true, slotB, ScaleToDB(64.0f / 127.0f, 0)},
      {"VT PLAYER B VOLUME  3", true, slotB, 3},
      {"vt player a volume -3", false, slotA, NAN},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.command);
    // Read before the command, as the expected level for the cases that must change nothing.
    const float before = recorder->Slot(c.slot).Volume;
    faderMoves.clear();
    EXPECT_EQ(recorder->ExecuteCommand(QString::fromLatin1(c.command)), c.recognised);
    const float expected = std::isnan(c.level) ? before : c.level;
    EXPECT_FLOAT_EQ(recorder->Slot(c.slot).Volume, expected);
    EXPECT_FLOAT_EQ(Player(c.slot)->GetVolume(), expected);  // "Adjust player volume" is on
    // A remote change moves the window's fader exactly once; a command without a usable level must
    // not move it at all.
    if (!std::isnan(c.level)) {
      ASSERT_EQ(faderMoves.size(), 1u);
      EXPECT_FLOAT_EQ(faderMoves[0].second, c.level);
    } else {
      EXPECT_TRUE(faderMoves.empty());
    }
  }
  EXPECT_EQ(hints.first(), "-6.5 dB");
  SettleWithEvents();
  {
    std::lock_guard lock(mutex);
    // Three of the six commands changed a level: -6.5, 64/127 and 3. Neither the rejected ones nor
    // the handler's calls back are announced.
    ASSERT_EQ(announced.size(), 3u);
    EXPECT_EQ(announced[0], (QVariantList{QStringLiteral("A"), -6.5, QStringLiteral("REMOTE")}));
    EXPECT_EQ(announced[1][0], "B");
  }
  // The window's own fader: no move back; through the remote controller as "EXECUTE".
  faderMoves.clear();
  recorder->SetVolume(slotA, kVTSourceGUI, -2);
  EXPECT_TRUE(faderMoves.empty());
  s.Services().GetRemoteController()->ExecuteCommand(QStringLiteral("VT PLAYER A VOLUME -9"));
  // The command may take effect after the call returns, so the test waits for the level itself.
  EXPECT_TRUE(RunEventsUntil([&] { return recorder->Slot(slotA).Volume == -9.0f; }, 10000));
  EXPECT_EQ(faderMoves.size(), 1u);
  // The fader position counts from the top: 0 dB is at 0 and the lowest levels are at the full
  // range, here 100.
  EXPECT_EQ(VTFaderPosition(0, 100), 0);
  EXPECT_EQ(VTFaderPosition(-999, 100), 100);
  recorder.reset();

  // Without "Adjust player volume" the player keeps its level.
  TVTOptions options;
  options.AdjustPlayerVolume = false;
  Open(options);
  recorder->ExecuteCommand(QStringLiteral("VT PLAYER A VOLUME -6.5"));
  // The slot still remembers the level even though the player's output is left at 0 dB.
  EXPECT_FLOAT_EQ(recorder->Slot(slotA).Volume, -6.5f);
  EXPECT_FLOAT_EQ(Player(slotA)->GetVolume(), 0);
}

TEST_F(TVTRecorderFixture, CartsPlayedDuringTheRecordingLandInAMultiTrackContainer) {
  auto cart1 = CreateObject<TAudioCartwallItem>(s.env.instance, s.Ramp("c1.wav", 10));
  auto cart2 = CreateObject<TAudioCartwallItem>(s.env.instance, s.Ramp("c2.wav", 4));
  auto cart3Item = s.Ramp("c3.wav", 10);
  cart3Item->SetCuePosition(ptCueIn, 2);
  auto cart3 = CreateObject<TAudioCartwallItem>(s.env.instance, cart3Item);
  // A cart that cannot be cued is ignored when it starts, which is why four starts leave only
  // three captured carts.
  auto uncueable = CreateObject<TAudioCartwallItem>(s.env.instance, s.Ramp<TUncueableFileItem>("u.wav", 4));
  // The durations are read up front, as the rule for a stop close to the end needs the 4 s of
  // cart2.
  for (const auto& cart : {cart1, cart2, cart3})
    cart->GetPlaylistItem()->AsFile()->GetFileTypeHandler()->ReadDuration();
  Open();
  // Before the recording nothing is captured.
  recorder->CartStarted(cart1);
  Do(vtraRecordStart);
  EXPECT_TRUE(recorder->CartItems().empty());
  Run(1);
  recorder->CartStarted(cart1);  // stopped early by a fade-out at +3
  recorder->CartStarted(uncueable);
  Run(0.5);
  recorder->CartStarted(cart2);  // stopped 0.05 s before its end: keeps it
  recorder->CartStarted(cart3);  // cue-in 2 s, stopped after 1 s: cue-out at 3 s
  Run(1);
  // The flag tells a plain stop, which sets a cue-out, from a fade-out. This cart began at its
  // cue-in of 2 s and played for 1 s, so it gets a cue-out at 3 s.
  recorder->CartStopped(cart3, false);
  Run(0.5);
  // Started at 1.0 s and faded at 3.0 s of the recording, so the fade-out lies 2.0 s into the
  // cart.
  recorder->CartStopped(cart1, true);
  Run(2.4);
  // Rendered directly because Run moves in 0.1 s steps. Cart2 has then played 1 + 0.5 + 2.4 + 0.05
  // = 3.95 s of its 4 s, near enough to its end to count as played out, and gets no cue-out.
  RenderFrames(s.env, Frames(0.05));
  SettleWithEvents();
  // Stops also reach the recorder as messages, which must have the same effect as calling
  // CartStopped.
  recorder->HandleMessage(NewMessage(0, MSG_CARTPLAYERCONTROL_STOP, {InterfaceToVariant(cart2)}));
  Run(0.6);
  Do(vtraRecordStop);
  ASSERT_EQ(recorder->CartItems().size(), 3u);
  const TVTTake& take = *recorder->Takes()[0];
  auto container = std::dynamic_pointer_cast<TMultiTrackContainerPlaylistItem>(take.ItemVT);
  ASSERT_TRUE(container);
  EXPECT_EQ(container->GetTitle(), "Voice Track");
  Ref<IMultiPlaylist> tracks = container->GetPlaylist();
  // The recorded voice comes first, followed by the three carts in the order they were started.
  ASSERT_EQ(tracks->GetCount(), 4);
  EXPECT_EQ(tracks->GetItem(0), Ref<IPlaylistItem>(take.ItemMic));
  // An offset places the start of the cart's file, not its cue-in, on the recording's time line.
  // Cart3 was started at 1.5 s with a cue-in of 2 s, so its offset is -0.5 s and its cue-in falls
  // at 1.5 s.
  const std::vector<std::tuple<double, double, double>> expected{
      // offset, fade-out, cue-out
      {1.0, 2.0, 0},
      {1.5, 0, 0},
      {1.5 - 2, 0, 3.0},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Ref<IPlaylistItem> track = tracks->GetItem(i + 1);
    // The tracks are clones, so the cues set here leave the captured cart items as they are.
    EXPECT_NE(track, recorder->CartItems()[size_t(i)].Item);
    EXPECT_NEAR(tracks->GetMultiMetadata(i + 1)->GetOffset(), std::get<0>(expected[size_t(i)]), 0.002);
    EXPECT_NEAR(track->GetCuePosition(ptFadeOut), std::get<1>(expected[size_t(i)]), 0.002);
    EXPECT_NEAR(track->GetCuePosition(ptCueOut), std::get<2>(expected[size_t(i)]), 0.002);
    EXPECT_EQ(tracks->GetMultiMetadata(i + 1)->GetLevel(), 0);
    EXPECT_EQ(tracks->GetMultiMetadata(i + 1)->GetRegion(), 0);
    EXPECT_FALSE(tracks->GetMultiMetadata(i + 1)->GetExpanded());
  }
}

TEST_F(TVTRecorderFixture, SavingEncodesTheTakeIntoTheOutputFolder) {
  Open();
  Do(vtraRecordStart);
  Run(1);
  Do(vtraRecordStop);
  Ref<IFilePlaylistItem> mic = recorder->Takes()[0]->ItemMic;
  // Kept aside because a successful save gives the item the name of its file on disk.
  const QString ramName = mic->GetFilename();
  TVTOptions options;
  // The placeholder and the backslash must both be resolved to a folder below the environment's
  // root. The folder does not exist yet, so saving has to create it.
  options.OutputFolder = QStringLiteral("$ROOTFOLDER\\VoiceTracks");
  auto settings = CreateObject<TBassFileEncoderSettings>(s.env.instance);
  settings->SetAudioFormat(effWAV16);
  options.EncoderSettings = settings;
  const QString folder = s.env.root.path() + QStringLiteral("/VoiceTracks");
  ASSERT_FALSE(QFileInfo::exists(folder));

  // An encoder failure keeps the item as it was.
  auto failing = CreateObject<TBassFileEncoderSettings>(s.env.instance);
  failing->SetAudioFormat(effCustom);
  // The custom format runs an external encoder, and a program path that does not exist makes that
  // step fail.
  failing->SetEncoderOptions(QStringLiteral("/nonexistent/velora-encoder $FILENAME"));
  failing->SetFileExtension(QStringLiteral("xyz"));
  TVTOptions failingOptions = options;
  failingOptions.EncoderSettings = failing;
  EXPECT_ANY_THROW(SaveVoiceTrack(s.env.instance, mic, failingOptions));
  // The name and the recording in memory must both outlast the failure, since the save below works
  // from the same item.
  EXPECT_EQ(mic->GetFilename(), ramName);
  EXPECT_TRUE(mic->GetRAMFileData());

  SaveVoiceTrack(s.env.instance, mic, options);
  // The file keeps the recording's GUID name; mid(4) cuts off the "ram:" prefix.
  const QString expected = folder + QLatin1Char('/') + ramName.mid(4);
  EXPECT_EQ(QDir::cleanPath(mic->GetFilename()), QDir::cleanPath(expected));
  EXPECT_TRUE(QFileInfo(mic->GetFilename()).isFile());
  EXPECT_FALSE(mic->GetRAMFileData());
  // Saving lets go of the audio in memory. As mic is the very item in the take, the recorder's
  // total falls to 0.
  EXPECT_EQ(recorder->TakesMemory(), 0);

  // A second save of an item that is no longer in memory is refused, and nothing is written.
  try {
    SaveVoiceTrack(s.env.instance, mic, options);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Unexpected filename: ") + mic->GetFilename());
  }
  // One file in all: neither the failed encoding nor the refused second save left anything in the
  // folder.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

using namespace velora::test;

TEST(VTRecorderCartwall, TheCartWallGoesToVTAndBackWhenTheRecorderCloses) {
  // Static because the cases point to it, and its address later tells which list is in use. It has
  // TVTCartwallModule among its modules, whose presence is the marker that the recorder looks for.
  static const TModuleClassList withMarker{&TCoreModule::ModuleClass(),     &TBassAudioModule::ModuleClass(),
                                           &TPlayoutModule::ModuleClass(),  &TPlaylistModule::ModuleClass(),
                                           &TVTCartwallModule::ModuleClass(), &TCartwallModule::ModuleClass()};
  struct TCase {
    const char* name;
    const TModuleClassList* classes;
    bool option;
    bool used;
  };
  // The recorder takes the cart wall only if both the marker module and the option are there; the
  // other two cases each lack one of them.
  for (const TCase& c : {TCase{"marker and option", &withMarker, true, true},
                         TCase{"option off", &withMarker, false, false},
                         TCase{"no marker module", &ClassesWithCartwall(), true, false}}) {
    SCOPED_TRACE(c.name);
    TPlayoutStart p;
    p.Start(*c.classes);
    Ref<ICartwallControl> cartwall = p.playout->GetCartwallControl();
    ASSERT_TRUE(cartwall);
    // A mode set on purpose, so that the check at the end can tell a restored mode from one that
    // was merely reset.
    cartwall->SetOnAirMode(oamPFL);
    EXPECT_EQ(HasVTCartwallModule(p.env.instance), c.classes == &withMarker);
    TVTOptions options;
    options.Cartwall = c.option;
    {
      // The inner block ends the recorder's life, and its destructor has to give the cart wall
      // back its earlier mode. Both slots are empty, as no players are needed here.
      TVTRecorder recorder(p.env.instance, nullptr, nullptr, options);
      recorder.OnError = [](const QString&) {};
      recorder.Open();
      EXPECT_EQ(bool(recorder.CartwallControl()), c.used);
      EXPECT_EQ(cartwall->GetOnAirMode(), c.used ? oamVT : oamPFL);
    }
    EXPECT_EQ(cartwall->GetOnAirMode(), oamPFL);
    // Handles what the closing has left in the event queue before the playout of this case is
    // destroyed.
    SettleWithEvents();
  }
}

}  // namespace
}  // namespace velora
