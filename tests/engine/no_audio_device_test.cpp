// The no-audio output and input: real-time pacing on a virtual clock, and the offline mode in
// which the render drives the instance's clock and waits for the work each moment sets off.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>

#include "audiolib/decode_channel.h"
#include "audiolib/mixer.h"
#include "engine/bass_helpers.h"
#include "engine/mix_sources.h"
#include "engine/mixer_playback_device.h"
#include "engine/record_device.h"
#include "engine_test_support.h"
#include "source_test_support.h"
#include "framework/message.h"
#include "framework/message_queue.h"

namespace velora {
namespace {

using namespace std::chrono_literals;

using test::WaitReal;
using test::RecordOutput;

// A source whose every sample is known and that needs no read-ahead (real-time pacing tests).
std::shared_ptr<audio::ProcedureChannel> Tone(int64_t frames) {
  return audio::ProcedureChannel::Create(
      44100, 2,
      [](float* out, int64_t n, int64_t) {
        std::fill(out, out + n * 2, 0.25f);
        return n;
      },
      frames);
}

TEST(NoAudioMixerRealTime, ASourceEndsAfterItsDurationWithinOneUpdateInterval) {
  VirtualClock clock;
  ScopedClock scope(clock);
  auto instance = test::NewTestInstance();
  auto output = CreateObject<TBassNoAudioMixer>(instance, 500, 100);
  ASSERT_FALSE(output->IsOffline());
  // The pull thread has made its first pass and waits for the next: the instance's own threads
  // wait on the clock too (without a deadline), so a count of waiters would not tell.
  ASSERT_TRUE(WaitReal([&] { return clock.NextDeadline() == 100ms; }));
  auto source = Tone(44100);  // 1 s
  std::atomic<int64_t> endedAt{-1};
  source->SetSync(audio::SyncKind::End, 0, [&](const audio::SyncEvent&) { endedAt = clock.MonotonicMs(); });
  output->GetMixer(0)->GetMixerChannel()->AddSource(source);
  for (int step = 0; step < 30 && endedAt < 0; ++step) {
    clock.Advance(100ms);
    // The pass for this moment has run (the thread pulls exactly up to the clock) and waits again.
    ASSERT_TRUE(WaitReal([&] {
      return output->FramesPulled() == (step + 1) * 4410 && clock.NextDeadline() > clock.Monotonic();
    }));
    // Once a pass went past the source's last frame, the end reaches the sync thread: wait for it
    // before the clock moves on.
    if (output->FramesPulled() > 44100) { ASSERT_TRUE(WaitReal([&] { return endedAt >= 0; })); }
  }
  ASSERT_GE(endedAt.load(), 1000);
  EXPECT_LE(endedAt.load(), 1100);
}

TEST(NoAudioMixerRealTime, AfterAThreeSecondJumpItCatchesUpOneBufferPerPass) {
  VirtualClock clock;
  ScopedClock scope(clock);
  auto instance = test::NewTestInstance();
  auto output = CreateObject<TBassNoAudioMixer>(instance, /*bufferSizeMs=*/200, /*updateIntervalMs=*/50);
  ASSERT_TRUE(WaitReal([&] { return clock.NextDeadline() == 50ms; }));
  EXPECT_EQ(output->FramesPulled(), 0);
  clock.Advance(3s);
  for (int pass = 1; pass <= 5; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(WaitReal([&] {
      return output->FramesPulled() == pass * 8820 && clock.NextDeadline() > clock.Monotonic();
    }));
    clock.Advance(50ms);
  }
}

// In real time a start-next point is told ahead, when the decoding reaches it (at most a device
// period before it is heard): a start made in answer before the device pulls the point begins at
// its very sample, not where the next pull begins. The device is paced by a virtual clock, a pass
// of 100 ms a step; the test answers the point's message before the pass that carries the point.
TEST(NoAudioMixerRealTime, AStartAnsweringAStartNextPointBeginsAtItsSample) {
  VirtualClock clock;
  ScopedClock scope(clock);
  test::TEngineFixture env(/*offline=*/false);
  env.Start();
  TBassNoAudioMixer& output = env.NoAudio();
  ASSERT_FALSE(output.IsOffline());
  const std::shared_ptr<audio::Mixer> mixer = output.MixerChannel();
  constexpr int64_t kFrames = 3 * 44100;
  auto [recorded, count, dsp] = RecordOutput(*mixer, kFrames);

  // The left channel carries the file's frame numbers (test::FrameOn), the right stays silent.
  auto item = CreateObject<TFilePlaylistItem>(env.instance);
  item->SetFilename(QString::fromStdString(test::MakeChannelRamp(env.TempFile("a.wav"), 2.5, 0)));
  item->SetCuePosition(ptStartNext, 1.234);
  const int64_t point = int64_t(std::floor(item->GetCuePosition(ptStartNext) * 44100 + 1e-6));
  auto device = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(env.module->GetNoPlaybackDevice());
  Ref<IAudioSource> source = device->BuildFileSource(item, item->GetFilename());
  std::atomic<bool> told{false};
  TThreadMessageQueue queue(*env.instance->GetMessageDispatcher(), QStringLiteral("StartNextProbe"));
  queue.SetHandlers(
      [&](const Ref<IBaseMessage>& m) {
        if (m->GetMessageType() == MSG_AUDIOSOURCE_MARKER && m->GetDataCount() > 0 &&
            m->GetData(0).toInt() == int(ptStartNext))
          told = true;
      },
      {});
  source->AddObserver(queue.GetHandle());
  // The next item: a constant on the right channel.
  auto next = audio::ProcedureChannel::Create(44100, 2, [](float* out, int64_t n, int64_t) {
    for (int64_t f = 0; f < n; ++f) {
      out[f * 2] = 0.0f;
      out[f * 2 + 1] = 0.25f;
    }
    return n;
  });

  ASSERT_TRUE(WaitReal([&] { return clock.NextDeadline() > clock.Monotonic(); }));
  source->Start();  // heard from the device's first frame on
  const std::vector<float>& out = *recorded;
  int64_t toldAt = -1;  // the output frame up to which the device had pulled when it was told
  for (int step = 1; output.FramesPulled() < kFrames - 4410; ++step) {
    clock.Advance(100ms);
    ASSERT_TRUE(WaitReal([&] {
      return output.FramesPulled() == step * 4410 && clock.NextDeadline() > clock.Monotonic();
    }));
    // The passes follow each other as fast as the test goes: the decoding gets the real time a
    // pass would give it (were it short, a stall moves the item, and the check below says so).
    std::this_thread::sleep_for(20ms);
    const int64_t pulled = count->load();
    // The pass that ended within a period of the point woke the decoding, which tells it.
    if (toldAt < 0 && test::FrameOn(out, pulled - 1, 0) >= point - 4410) {
      ASSERT_TRUE(WaitReal([&] { return told.load(); })) << "the point was not told ahead of its pass";
      ASSERT_LT(test::FrameOn(out, pulled - 1, 0), point);
      mixer->AddSource(next);
      toldAt = pulled;
    }
  }
  mixer->RemoveDsp(dsp);
  source->Stop();
  source->RemoveObserver(queue.GetHandle());
  mixer->RemoveSource(*next);
  ASSERT_GE(toldAt, 0);
  const int64_t frames = count->load();
  int64_t onset = 0, heardAt = -1;
  while (onset < frames && out[size_t(onset) * 2 + 1] == 0.0f) ++onset;
  for (int64_t f = toldAt; f < frames && heardAt < 0; ++f)
    if (test::FrameOn(out, f, 0) == point) heardAt = f;
  ASSERT_GE(heardAt, 0);
  for (int64_t f = toldAt - 4410; f < heardAt; ++f)
    if (out[size_t(f) * 2] == 0.0f) GTEST_SKIP() << "the item stalled before its point: the machine is too slow";
  EXPECT_EQ(onset, heardAt);
  EXPECT_EQ(out[size_t(heardAt) * 2 + 1], 0.25f);
  EXPECT_EQ(out[size_t(heardAt - 1) * 2 + 1], 0.0f);
}

// The next item's start prepared in the device's mixer: it begins at the start-next point's very
// sample although nothing (no message, no Start) answers the point in time; a Start that comes
// later takes the play as it is. A start taken back before the point is never heard; one taken
// back after the mixer began it stays begun (DisarmStart says so) and plays on.
TEST(NoAudioMixerRealTime, APreparedStartBeginsAtTheStartNextSampleWithoutItsMessages) {
  enum class Mode { Prepared, TakenBack, TakenBackTooLate };
  for (const Mode mode : {Mode::Prepared, Mode::TakenBack, Mode::TakenBackTooLate}) {
    const bool takenBack = mode == Mode::TakenBack;
    SCOPED_TRACE(mode == Mode::Prepared ? "prepared" : takenBack ? "taken back" : "taken back too late");
    VirtualClock clock;
    ScopedClock scope(clock);
    test::TEngineFixture env(/*offline=*/false);
    env.Start();
    TBassNoAudioMixer& output = env.NoAudio();
    const std::shared_ptr<audio::Mixer> mixer = output.MixerChannel();
    constexpr int64_t kFrames = 3 * 44100;
    auto [recorded, count, dsp] = RecordOutput(*mixer, kFrames);
    // Item A's frame numbers on the left channel, B's on the right.
    auto device = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(env.module->GetNoPlaybackDevice());
    auto itemA = CreateObject<TFilePlaylistItem>(env.instance);
    itemA->SetFilename(QString::fromStdString(test::MakeChannelRamp(env.TempFile("a.wav"), 2.5, 0)));
    itemA->SetCuePosition(ptStartNext, 1.234);
    const int64_t point = int64_t(std::floor(itemA->GetCuePosition(ptStartNext) * 44100 + 1e-6));
    auto itemB = CreateObject<TFilePlaylistItem>(env.instance);
    itemB->SetFilename(QString::fromStdString(test::MakeChannelRamp(env.TempFile("b.wav"), 2.5, 1)));
    Ref<IAudioSource> a = device->BuildFileSource(itemA, itemA->GetFilename());
    auto b = std::dynamic_pointer_cast<TBassMixCueableSource>(device->BuildFileSource(itemB, itemB->GetFilename()));
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->ArmStartAfter(a)) << "prepared after a source that does not play";

    ASSERT_TRUE(WaitReal([&] { return clock.NextDeadline() > clock.Monotonic(); }));
    a->Start();
    ASSERT_TRUE(b->ArmStartAfter(a));
    EXPECT_TRUE(b->IsStartArmed());
    EXPECT_FALSE(b->GetIsPlaying());
    EXPECT_FALSE(b->ArmStartAfter(a)) << "prepared twice";
    if (takenBack) { EXPECT_TRUE(b->DisarmStart()); }
    for (int step = 1; output.FramesPulled() < kFrames - 4410; ++step) {
      clock.Advance(100ms);
      ASSERT_TRUE(WaitReal([&] {
        return output.FramesPulled() == step * 4410 && clock.NextDeadline() > clock.Monotonic();
      }));
      // The decoding gets the real time a pass would give it: it tells the point ahead.
      std::this_thread::sleep_for(20ms);
    }
    mixer->RemoveDsp(dsp);
    const std::vector<float>& out = *recorded;
    const int64_t frames = count->load();
    int64_t heardAt = -1, onset = -1;  // A's point; B's first frame (its ramp's 0) is followed by 1
    for (int64_t f = 1; f < frames; ++f) {
      if (heardAt < 0 && test::FrameOn(out, f, 0) == point) heardAt = f;
      if (onset < 0 && test::FrameOn(out, f, 1) == 1) onset = f - 1;
    }
    ASSERT_GE(heardAt, 0);
    if (takenBack) {
      EXPECT_EQ(onset, -1) << "a start taken back was heard";
      EXPECT_FALSE(b->IsStartArmed());
      EXPECT_EQ(b->GetPosition(), 0.0);
    } else {
      for (int64_t f = 0; f < heardAt; ++f)
        if (out[size_t(f) * 2] == 0.0f && f > 0) GTEST_SKIP() << "item A stalled before its point: the machine is too slow";
      EXPECT_EQ(onset, heardAt);
      for (int64_t f = onset; f < onset + 4410 && f < frames; ++f)
        ASSERT_EQ(test::FrameOn(out, f, 1), f - onset) << "B plays on from its first frame at " << f;
      // The start that follows the point's messages takes the play as it is.
      EXPECT_TRUE(b->IsStartArmed());
      EXPECT_TRUE(b->IsStartCommitted());
      if (mode == Mode::TakenBackTooLate) {
        EXPECT_FALSE(b->DisarmStart()) << "taken back after the mixer began it";
        EXPECT_TRUE(b->IsStartArmed());
      }
      b->Start();
      EXPECT_FALSE(b->IsStartArmed());
      EXPECT_TRUE(b->GetIsPlaying());
      EXPECT_GT(b->GetPosition(), 0.5);
    }
    b->Stop();
    a->Stop();
  }
}

TEST(NoAudioMixer, GetMixerIsOneMixerForSubDeviceZeroOnly) {
  test::TEngineFixture env;
  env.Start();
  TBassNoAudioMixer& output = env.NoAudio();
  EXPECT_EQ(output.GetMixer(0), output.GetMixer(0));
  EXPECT_EQ(output.GetMixer(0)->GetChannelCount(), 2);
  EXPECT_EQ(output.GetMixer(0)->GetSamplerate(), 44100);
  EXPECT_FALSE(output.IsMixerMuted(0));
  EXPECT_THROW(output.GetMixer(1), EAssertionFailed);
}

TEST(NoAudioInput, DeliversSilenceAndSilentLevels) {
  test::TEngineFixture env;
  env.Start();
  auto input = env.module->GetNoRecordDevice();
  EXPECT_THROW(input->GetSamplerate(), Exception);
  const audio::Handle stream = input->CreateClientStream(0);
  EXPECT_EQ(input->GetSamplerate(), 44100);
  EXPECT_EQ(input->GetSampleFormat(), sfFloat);
  auto split = audio::Channel::FromHandle(stream);
  ASSERT_NE(split, nullptr);
  std::vector<float> data(4410 * 2, 1.0f);
  ASSERT_EQ(split->GetData(data.data(), int64_t(data.size()) * 4), int64_t(data.size()) * 4);
  EXPECT_EQ(data, std::vector<float>(data.size(), 0.0f));
  TLevelArray levels;
  input->GetLevels(levels);
  EXPECT_EQ(levels, TLevelArray({0.0f, 0.0f}));
  input->FreeClientStream(stream);
  input->FreeClientStream(stream);  // a second time: not one of its streams any more
  EXPECT_EQ(input->UseCount(), 0);
}

// Records, on a thread queue of its own, the clock when each message is handled, and how much
// audio had been handed out by then (whole ms).
class TClockProbe {
public:
  TClockProbe(IMessageDispatcher& dispatcher, const std::atomic<int64_t>& rendered)
      : queue_(dispatcher, QStringLiteral("TClockProbe")), rendered_(rendered) {
    queue_.SetHandlers(
        [this](const Ref<IBaseMessage>& m) {
          std::lock_guard lock(mutex_);
          seen_ << QStringLiteral("%1@%2ms").arg(m->GetMessageType()).arg(Clock::Current().MonotonicMs());
          renderedMs_.push_back(rendered_.load() * 1000 / 44100);
        },
        {});
  }
  TMessageHandle Handle() const { return queue_.GetHandle(); }
  QStringList Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::vector<int64_t> RenderedMs() {
    std::lock_guard lock(mutex_);
    return renderedMs_;
  }

private:
  TThreadMessageQueue queue_;
  const std::atomic<int64_t>& rendered_;
  std::mutex mutex_;
  QStringList seen_;
  std::vector<int64_t> renderedMs_;
};

TEST(NoAudioOffline, TheClockFollowsTheSamplesAndEachMomentsMessagesAreHandledBeforeRenderingOn) {
  VELORA_REQUIRE_SOX();
  test::TEngineFixture env;
  env.Start();
  const std::string file = test::MakeMultiSine(env.TempFile("one.wav"), 2, 1.0);
  const int64_t start = env.Clock().MonotonicMs();
  std::atomic<int64_t> rendered{0};
  IMessageDispatcher& dispatcher = *env.instance->GetMessageDispatcher();
  TClockProbe probe(dispatcher, rendered);

  auto device = std::dynamic_pointer_cast<IBassMixerPlaybackDevice>(env.module->GetNoPlaybackDevice());
  Ref<IBassMixer> slave = device->GetMixer(0);
  auto source = audio::DecodeChannel::OpenFile(file);
  source->SetSync(audio::SyncKind::End, 0, [&](const audio::SyncEvent&) {
    dispatcher.PostMessage(probe.Handle(), NewMessage(0, QStringLiteral("BASS_EOF")));
  });
  uint32_t flags = 0;
  std::vector<float> matrix;
  GetMixerMatrix(*slave, source->GetHandle(), 0, flags, matrix);
  AddSourceWithFlags(*slave->GetMixerChannel(), source, flags, matrix);
  slave->SourceAdded(source->GetHandle());
  dispatcher.PostMessageDelayed(probe.Handle(), 250, NewMessage(0, QStringLiteral("DUE")));

  int64_t peak = 0;
  const int64_t frames = env.NoAudio().RenderMs(1500, [&](const float* s, int64_t n) {
    rendered += n;
    for (int64_t i = 0; i < n * 2; ++i) peak = std::max<int64_t>(peak, std::lround(std::fabs(s[i]) * 1000));
  });
  EXPECT_EQ(frames, 66150);
  EXPECT_EQ(env.Clock().MonotonicMs() - start, 1500);
  EXPECT_GT(peak, 600);  // the sine went through slave, sub-mixer and device mixer
  // Each message was handled at its own moment, before the clock moved on: a due time splits the
  // render there; a sync's message is handled before the render goes past the end of the block
  // the sync fired in (1024 frames at most).
  EXPECT_EQ(probe.Seen(), (QStringList{QStringLiteral("DUE@%1ms").arg(start + 250),
                                       QStringLiteral("BASS_EOF@%1ms").arg(start + 1000)}));
  const std::vector<int64_t> renderedMs = probe.RenderedMs();
  ASSERT_EQ(renderedMs.size(), 2u);
  EXPECT_EQ(renderedMs[0], 250);
  EXPECT_GE(renderedMs[1], 1000);
  EXPECT_LE(renderedMs[1], 1000 + 1024 * 1000 / 44100);
  slave->SourceRemoved(source->GetHandle());
}

TEST(NoAudioOffline, RenderIsRefusedInRealTimeMode) {
  auto instance = test::NewTestInstance();
  auto output = CreateObject<TBassNoAudioMixer>(instance, 500, 100);
  EXPECT_THROW(output->Render(10), EAssertionFailed);
}

}  // namespace
}  // namespace velora
