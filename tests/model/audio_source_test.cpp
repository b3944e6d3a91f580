// The audio-source base on its two library-free sources: the silence timeline and the slave
// source. The timeline runs on the virtual clock; a test steps the clock and runs one pass itself
// (a pass at an unchanged clock time finds nothing new, so the source's own thread running the
// same pass beside it changes nothing). Assertions are on positions and message order.
#include <gtest/gtest.h>

#include "action_test_support.h"
#include "base/clock.h"

#include <optional>
#include <thread>
#include "item_test_support.h"
#include "model/audio_source.h"

namespace velora {
namespace {

using namespace velora::test;
using namespace std::chrono_literals;

// Exposes what a play holds, and counts the hooks the base calls.
class TProbeSource : public TSilenceAudioSource {
public:
  using TSilenceAudioSource::TSilenceAudioSource;
  // The timeline's thread calls the hooks below: it ends before this class's part goes.
  ~TProbeSource() override { StopTimeline(); }
  bool HasTicket() { return GetLocked(fLoggingTicket) != nullptr; }
  int Stops() { return GetLocked(stops_); }
  int Starts() { return GetLocked(starts_); }

protected:
  void DoStart() override {
    ++starts_;
    TSilenceAudioSource::DoStart();
  }
  void DoStop() override {
    ++stops_;
    TSilenceAudioSource::DoStop();
  }
  void DoSetVolume() override { ++volumeHooks; }

public:
  int volumeHooks = 0;

private:
  int stops_ = 0;
  int starts_ = 0;
};

class AudioSourceTest : public ::testing::Test {
protected:
  AudioSourceTest() {
    item = CreateObject<TTestCueableItem>(f->instance);
    item->SetTitle(QStringLiteral("Song"));
    item->SetDuration(10);
    handle = f->instance->GetMessageDispatcher()->CreateQueue(recorder.Proc(), false);
  }
  ~AudioSourceTest() override {
    f->instance->GetMessageDispatcher()->DeleteQueue(handle);
    item.reset();
    f.reset();
    // Threads that share the process (the dispatch thread) may be waiting on this clock: the real
    // clock comes back first, then the waiters are woken until none is left, so that none waits on
    // the clock once it is gone.
    scoped.reset();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (clock.WaiterCount() > 0 && std::chrono::steady_clock::now() < end) {
      clock.Advance(1ms);
      std::this_thread::sleep_for(1ms);
    }
  }

  template <class T = TProbeSource>
  Ref<T> NewSilence(double duration) {
    auto source = CreateObject<T>(f->instance, item, QString(), duration);
    source->AddObserver(handle);
    return source;
  }
  void Step(std::chrono::milliseconds d) { clock.Advance(d); }
  // "TYPE" or "TYPE:value" of what the sources announced (change notifications left out).
  QStringList Announced() {
    QStringList names = recorder.Names();
    names.removeIf([](const QString& n) { return !n.startsWith(QStringLiteral("AUDIOSOURCE_")); });
    return names;
  }
  bool WaitAnnounced(int n) {
    return PumpUntil([&] { return Announced().size() >= n; });
  }
  static QString Marker(TCuePositionType k) { return QStringLiteral("AUDIOSOURCE_MARKER:%1").arg(int(k)); }

  // Never freed: a thread the process shares (the dispatcher's) woken by the last steps may be
  // about to wait on this clock again when the count above reads zero, so the clock outlives it.
  VirtualClock& clock = *new VirtualClock;
  std::optional<ScopedClock> scoped{std::in_place, clock};
  std::optional<TActionFixture> f{std::in_place};
  Ref<TTestCueableItem> item;
  TMessageRecorder recorder;
  TMessageHandle handle = 0;
};

TEST_F(AudioSourceTest, StopWhenStoppedDoesNothingAndEndOfFileWhenStoppedOnlyAnnounces) {
  auto source = NewSilence(1.0);
  source->Stop();
  EXPECT_EQ(source->Stops(), 0);

  source->Start();
  source->RunPass();
  Step(1001ms);
  source->RunPass();  // past the end: one stop, one end message
  ASSERT_TRUE(WaitAnnounced(1));
  EXPECT_EQ(source->Stops(), 1);
  EXPECT_FALSE(source->GetIsPlaying());
  EXPECT_DOUBLE_EQ(source->GetPosition(), 1.0);

  // An end of file reported by the engine on a stopped source: the message, no second stop.
  f->instance->GetMessageDispatcher()->PostMessage(source->GetMessageHandle(),
                                                  NewMessage(0, QStringLiteral("BASS_EOF")));
  ASSERT_TRUE(WaitAnnounced(2));
  EXPECT_EQ(Announced(), (QStringList{QStringLiteral("AUDIOSOURCE_EOF"), QStringLiteral("AUDIOSOURCE_EOF")}));
  EXPECT_EQ(source->Stops(), 1);
}

TEST_F(AudioSourceTest, APauseAtThreePointTwoResumesThere) {
  auto source = NewSilence(60);
  source->Start();
  source->RunPass();
  Step(3200ms);
  source->RunPass();
  source->Pause();
  EXPECT_FALSE(source->GetIsPlaying());
  Step(5000ms);
  source->RunPass();
  EXPECT_DOUBLE_EQ(source->GetPosition(), 3.2);
  source->Start();
  EXPECT_DOUBLE_EQ(source->GetPosition(), 3.2);
  Step(100ms);
  source->RunPass();
  EXPECT_NEAR(source->GetPosition(), 3.3, 1e-9);
}

TEST_F(AudioSourceTest, MarkersLieInTheIntervalSinceTheLastPass) {
  item->SetCuePosition(ptCueIn, 0);      // at the start: the first pass reports nothing
  item->SetCuePosition(ptRamp1, 2.0);    // reached exactly by a pass
  item->SetCuePosition(ptOutro, 4.5);    // passed while paused? no: before the pause
  item->SetCuePosition(ptStartNext, 6);  // at a SetPosition target: not reported
  item->SetCuePosition(ptFadeOut, 8);    // after the target: reported
  auto source = NewSilence(60);
  source->Start();
  source->RunPass();
  Step(2000ms);
  source->RunPass();
  ASSERT_TRUE(WaitAnnounced(1));
  EXPECT_EQ(Announced(), QStringList{Marker(ptRamp1)});

  Step(1000ms);
  source->RunPass();  // 3.0
  source->Pause();
  Step(10000ms);
  source->Start();    // resumes at 3.0; the marker between the last pass and the new position
  Step(2000ms);
  source->RunPass();  // 5.0
  ASSERT_TRUE(WaitAnnounced(2));
  EXPECT_EQ(Announced().last(), Marker(ptOutro));

  source->SetPosition(6);
  Step(2500ms);
  source->RunPass();  // 8.5
  ASSERT_TRUE(WaitAnnounced(3));
  EXPECT_EQ(Announced(), (QStringList{Marker(ptRamp1), Marker(ptOutro), Marker(ptFadeOut)}));
}

TEST_F(AudioSourceTest, CueDataEntriesReachedAnnounceTheWarningAfterTheChangeNotification) {
  class TWarning : public TBaseCueDataItem, public virtual IEOFWarningCueDataItem {
  public:
    using TBaseCueDataItem::TBaseCueDataItem;
  };
  auto source = NewSilence(60);
  auto cueData = CreateObject<TCueData>(f->instance);
  cueData->Add(CreateObject<TWarning>(f->instance, 1.5));
  source->SetCueData(cueData);
  EXPECT_EQ(source->GetOwnCueData()->GetCount(), 1);
  source->Start();
  source->RunPass();
  source->BeginUpdate();  // held while the clock moves: the source's own thread cannot pass first
  Step(1500ms);
  source->RunPass();
  source->SetRegion(3);  // a change in the same update: its notification goes out first
  source->EndUpdate();
  ASSERT_TRUE(WaitAnnounced(1));
  const QStringList all = recorder.Names();
  int change = -1;
  for (int i = 0; i < all.size() && change < 0; ++i)
    if (all[i].startsWith(QStringLiteral("CHANGE:"))) change = i;
  const int warning = int(all.indexOf(QStringLiteral("AUDIOSOURCE_CUEDATA_EOFWARNING")));
  ASSERT_GE(change, 0) << all.join(QStringLiteral(" ")).toStdString();
  EXPECT_GT(warning, change);
}

TEST_F(AudioSourceTest, AFadeEndsThePlayWithItsOwnMessage) {
  auto source = NewSilence(60);
  source->FadeOut(1);  // stopped: nothing
  source->Start();
  source->RunPass();
  source->FadeOut(2);
  Step(2001ms);
  source->RunPass();
  ASSERT_TRUE(WaitAnnounced(1));
  EXPECT_EQ(Announced(), QStringList{QStringLiteral("AUDIOSOURCE_ENDOFFADE")});
  EXPECT_FALSE(source->GetIsPlaying());
}

TEST_F(AudioSourceTest, LevelSettersCallTheirHookOnlyOnAChange) {
  auto source = NewSilence(60);
  source->SetVolume(0);
  EXPECT_EQ(source->volumeHooks, 0);
  source->SetVolume(-6);
  source->SetVolume(-6);
  EXPECT_EQ(source->volumeHooks, 1);
  EXPECT_FLOAT_EQ(source->GetVolume(), -6);
}

TEST_F(AudioSourceTest, TheBaseRefusesWhatItCannotDo) {
  auto base = CreateObject<TBaseAudioSource>(f->instance, item, QString());
  EXPECT_FALSE(base->IsCueable());
  EXPECT_THROW(
      {
        try {
          base->GetPosition();
        } catch (const Exception& e) {
          EXPECT_EQ(e.Message(), QStringLiteral("Source is not cueable"));
          throw;
        }
      },
      Exception);
  EXPECT_THROW(base->GetDynamicTitle(), Exception);
  EXPECT_THROW(base->ChangeDevices({}), Exception);
  auto silence = NewSilence(1);
  EXPECT_THROW(silence->ChangeDevices({}), EListError);
  std::vector<float> levels;
  silence->GetLevels(levels);
  EXPECT_EQ(levels, std::vector<float>{0.0f});
}

// A pause keeps the play open: the ticket stays, no stop actions run; a resume opens no new
// ticket and runs no start actions again; the stop ends the play once.
TEST_F(AudioSourceTest, APauseDoesNotEndThePlay) {
  f->NewRecord(QStringLiteral("start"), item->GetStartActions());
  f->NewRecord(QStringLiteral("stop"), item->GetStopActions());
  auto source = NewSilence(60);
  source->SetOptions({asoLogging, asoWorkActionLists});
  source->Start();
  EXPECT_TRUE(source->HasTicket());
  source->Pause();
  EXPECT_TRUE(source->HasTicket());
  EXPECT_EQ(source->Stops(), 0);
  source->Start();
  EXPECT_EQ(source->Starts(), 2);  // the timeline restarts
  EXPECT_TRUE(source->HasTicket());
  source->Pause();
  source->Stop();  // stopping a paused source ends its play
  EXPECT_FALSE(source->HasTicket());
  EXPECT_EQ(source->Stops(), 1);
  source->Stop();
  ASSERT_TRUE(TActionRecorder::Get().WaitForRuns(2));
  EXPECT_EQ(TActionRecorder::Get().Names(), (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));

  // The end of file on a paused source ends the play once too.
  auto other = NewSilence(60);
  other->SetOptions({asoLogging});
  other->Start();
  other->Pause();
  f->instance->GetMessageDispatcher()->PostMessage(other->GetMessageHandle(), NewMessage(0, QStringLiteral("BASS_EOF")));
  ASSERT_TRUE(WaitAnnounced(1));
  EXPECT_FALSE(other->HasTicket());
  EXPECT_EQ(other->Stops(), 1);
}

TEST_F(AudioSourceTest, AnItemWithoutLoggingGetsNoTicket) {
  item->SetOptions({pioNoLogging});
  auto source = NewSilence(60);
  source->SetOptions({asoLogging});
  source->Start();
  EXPECT_FALSE(source->HasTicket());
}

class SlaveSourceTest : public AudioSourceTest {
protected:
  // A slave source of two silence slaves, the second longer; the master's own duration given.
  void Make(double ownDuration) {
    first = CreateObject<TProbeSource>(f->instance, item, QString(), 1.0);
    second = CreateObject<TProbeSource>(f->instance, item, QString(), 2.0);
    master = CreateObject<TSlaveAudioSource>(f->instance, item, QString(), ownDuration,
                                             std::vector<Ref<IAudioSource>>{first, second});
    master->AddObserver(handle);
  }
  Ref<TProbeSource> first, second;
  Ref<TSlaveAudioSource> master;
};

TEST_F(SlaveSourceTest, EndsAfterTheSecondSlavesEnd) {
  Make(60);
  master->Start();
  EXPECT_TRUE(first->GetIsPlaying());
  EXPECT_TRUE(second->GetIsPlaying());
  master->RunPass();
  first->RunPass();
  second->RunPass();
  Step(1001ms);
  first->RunPass();
  // One slave has ended; an end message sent twice by it does not end the master.
  f->instance->GetMessageDispatcher()->PostMessage(master->GetMessageHandle(),
                                                  NewMessage(first->GetObjectID(), QStringLiteral("AUDIOSOURCE_EOF")));
  master->RunPass();
  // A marker message through the master's queue proves the two end messages were handled.
  f->instance->GetMessageDispatcher()->PostMessage(master->GetMessageHandle(),
                                                  NewMessage(0, QStringLiteral("BASS_MARKERSYNC"), {int(ptRamp1)}));
  ASSERT_TRUE(WaitAnnounced(1));
  EXPECT_TRUE(master->GetIsPlaying());
  Step(1000ms);
  second->RunPass();
  ASSERT_TRUE(WaitAnnounced(2));
  EXPECT_EQ(Announced(), (QStringList{Marker(ptRamp1), QStringLiteral("AUDIOSOURCE_EOF")}));
  EXPECT_FALSE(master->GetIsPlaying());
}

TEST_F(SlaveSourceTest, EndsAtItsOwnDurationAndStopsTheSlaves) {
  Make(0.5);
  master->Start();
  master->RunPass();
  Step(501ms);
  master->RunPass();
  ASSERT_TRUE(WaitAnnounced(1));
  EXPECT_EQ(Announced(), QStringList{QStringLiteral("AUDIOSOURCE_EOF")});
  EXPECT_FALSE(first->GetIsPlaying());
  EXPECT_FALSE(second->GetIsPlaying());
  EXPECT_EQ(first->Stops(), 1);
}

TEST_F(SlaveSourceTest, PositionsOptionsAndDevicesPassToTheSlaves) {
  Make(60);
  master->SetOptions({asoLogging, asoLoop});
  EXPECT_EQ(first->GetOptions(), TAudioSourceOptions{asoLogging});
  master->SetPosition(1.5);
  EXPECT_DOUBLE_EQ(second->GetPosition(), 1.5);
  master->SetVolume(-3);
  EXPECT_FLOAT_EQ(first->GetVolume(), -3);
  EXPECT_TRUE(master->CanChangeDevices({}));
  std::vector<float> levels;
  master->GetLevels(levels);
  EXPECT_EQ(levels.size(), 2u);
  EXPECT_EQ(master->GetCapabilities(), TAudioSourceCapabilities{ascCueable});
}

}  // namespace
}  // namespace velora
