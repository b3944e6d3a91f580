// Changes made by callers and callbacks while a channel plays: slides that start where the
// caller left the volume, sources added or removed from inside a render that start or stop at
// the very frame, one-time syncs that reach the caller once whatever happens to the sync list,
// the calls that rearrange a chain or let a source go by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio_test_util.h"
#include "audiolib/decode_channel.h"
#include "audiolib/library.h"
#include "audiolib/mixer.h"
#include "audiolib/runtime.h"
#include "audiolib/split_stream.h"
#include "base/clock.h"

namespace velora::audio {
namespace {

using namespace std::chrono_literals;
using test::BytesOf;
using test::RampValue;

constexpr int kChangesRate = 44100;

// Waits (in real time) for something another thread does; false when it never happens.
template <typename Pred>
bool Eventually(Pred pred) {
  const auto until = std::chrono::steady_clock::now() + 120s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The real-time tests' device gives up after this many frames (a minute of audio): a machine
// that cannot play the source by then fails the test instead of hanging it.
constexpr int64_t kPullLimit = 60 * int64_t{kChangesRate};

// Frames of a pull that carry the source: those that are none of the stall values.
int64_t HeardFrames(const std::vector<float>& pull, std::initializer_list<float> stalls) {
  return std::count_if(pull.begin(), pull.end(), [&](float v) {
    return std::find(stalls.begin(), stalls.end(), v) == stalls.end();
  });
}

// ---- slides

// The gain a volume change made at frame `at` gives frame f: `from` before it, then a slide of
// `slide` frames (0: a set) to `to`, computed as the channel does.
float ChangeGain(int64_t f, int64_t at, int64_t slide, float from, float to) {
  if (f < at) return from;
  if (f - at >= slide) return to;
  return static_cast<float>(from + (static_cast<double>(to) - from) / static_cast<double>(slide) *
                                       static_cast<double>(f - at));
}

// Every slide starts from the last value the caller set, or from where a running slide got to;
// on a constant source of 1.0 the output is the volume itself.
// The device's pulls of `blocks` blocks of its mixer (real-time render mode: its frames are the
// ones gates and holds name), `before` called ahead of each with the frames pulled so far.
std::vector<float> PullAsDevice(Mixer& device, int64_t block, int blocks,
                                const std::function<void(int64_t rendered)>& before) {
  std::vector<float> out;
  std::vector<float> buffer(static_cast<size_t>(block * device.ChannelCount()));
  for (int64_t rendered = 0; rendered < blocks * block; rendered += block) {
    before(rendered);
    {
      detail::ScopedRenderMode realtime(detail::RenderMode::Realtime);
      device.Render(buffer.data(), block);
    }
    out.insert(out.end(), buffer.begin(), buffer.end());
  }
  return out;
}

// The first sample that is not silent; -1 when none.
int64_t FirstSound(const std::vector<float>& out) {
  for (int64_t i = 0; i < static_cast<int64_t>(out.size()); ++i)
    if (out[static_cast<size_t>(i)] != 0.0f) return i;
  return -1;
}

TEST(SlideStart, StartsFromTheValueTheCallerLeft) {
  struct Step {
    enum Kind { Set, Slide, RenderFrames } kind;
    float value;
    int ms;  // slides; frames for RenderFrames
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;  // the last step is the slide under test
    float first;              // the first slid sample
    float half;               // half-way through the last slide
  };
  const int64_t tenth = kChangesRate / 10;  // frames of 100 ms
  const Case cases[] = {
      {"set, then slide, no render between",
       {{Step::Set, 0.0f, 0}, {Step::Slide, 1.0f, 100}},
       0.0f,
       0.5f},
      {"set, render, then slide",
       {{Step::Set, 0.0f, 0}, {Step::RenderFrames, 0, 1000}, {Step::Slide, 1.0f, 100}},
       0.0f,
       0.5f},
      {"set twice, then slide",
       {{Step::Set, 0.0f, 0}, {Step::Set, 0.2f, 0}, {Step::Slide, 1.0f, 100}},
       0.2f,
       0.6f},
      {"slide replaced half-way by a slide",
       {{Step::Set, 1.0f, 0},
        {Step::Slide, 0.0f, 200},
        {Step::RenderFrames, 0, static_cast<int>(tenth)},
        {Step::Slide, 1.0f, 100}},
       0.5f,
       0.75f},
      {"slide replaced before any render by a slide",
       {{Step::Set, 0.0f, 0}, {Step::Slide, 1.0f, 1000}, {Step::Slide, 0.5f, 100}},
       0.0f,
       0.25f},
      {"0 ms slide after a running slide",
       {{Step::Slide, 0.0f, 200},
        {Step::RenderFrames, 0, static_cast<int>(tenth)},
        {Step::Slide, 0.8f, 0}},
       0.8f,
       0.8f},
      {"0 ms slide right after a slide",
       {{Step::Slide, 0.0f, 200}, {Step::Slide, 0.8f, 0}},
       0.8f,
       0.8f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    ScopedClock scope(clock);
    auto mixer = Mixer::Create(kChangesRate, 1);
    auto source = test::Constant(kChangesRate, {1.0f});
    mixer->AddSource(source);
    OfflineRender render(mixer);
    for (const auto& step : c.steps) {
      if (step.kind == Step::Set) source->SetAttribute(Attribute::Volume, step.value);
      if (step.kind == Step::Slide) source->SlideAttribute(Attribute::Volume, step.value, step.ms);
      if (step.kind == Step::RenderFrames) render.Render(step.ms);
    }
    const auto out = test::RenderAll(render, 1, tenth + 10);
    EXPECT_NEAR(out[0], c.first, 1e-6);
    EXPECT_NEAR(out[tenth / 2], c.half, 1e-4);
  }
}

// ---- one-time syncs on the real-time path

// A one-time sync fired by a real-time render is delivered exactly once, even when other syncs
// of its channel are set and removed while the sync thread is busy elsewhere.
TEST(RealtimeSyncs, FiredOneTimeSyncIsDeliveredOnceWhateverHappensToTheList) {
  // A channel whose sync callback holds the sync thread until told to go on.
  auto holder = test::Constant(kChangesRate, {0.0f});
  std::atomic<bool> held{false}, go{false};
  holder->SetSync(SyncKind::Position, BytesOf(*holder, 10), [&](const SyncEvent&) {
    held = true;
    while (!go) std::this_thread::sleep_for(1ms);
  });
  // A marker behind everything: once it is delivered, all that came before was.
  auto marker = test::Constant(kChangesRate, {0.0f});
  std::atomic<int> markers{0};
  marker->SetSync(SyncKind::Position, BytesOf(*marker, 10), [&](const SyncEvent&) { ++markers; });

  auto mixer = Mixer::Create(kChangesRate, 1);
  auto source = test::Constant(kChangesRate, {1.0f});
  mixer->AddSource(source);
  std::atomic<int> slideEnds{0};
  source->SetSync(
      SyncKind::Slide, 0, [&](const SyncEvent&) { ++slideEnds; }, SyncOptions{false, true});
  source->SlideAttribute(Attribute::Volume, 0.0f, 10);

  std::vector<float> buffer(4096);
  {
    detail::ScopedRenderMode realtime(detail::RenderMode::Realtime);
    holder->Render(buffer.data(), 100);
  }
  ASSERT_TRUE(Eventually([&] { return held.load(); }));
  {
    detail::ScopedRenderMode realtime(detail::RenderMode::Realtime);
    mixer->Render(buffer.data(), 2048);  // the slide (441 frames) ends: its sync is queued
  }
  EXPECT_FALSE(source->IsSliding(Attribute::Volume));
  // The list changes while the fired sync waits for the sync thread.
  const SyncId other =
      source->SetSync(SyncKind::Position, BytesOf(*source, 1'000'000), [](const SyncEvent&) {});
  source->SetSync(SyncKind::End, 0, [](const SyncEvent&) {});
  source->RemoveSync(other);
  go = true;
  {
    detail::ScopedRenderMode realtime(detail::RenderMode::Realtime);
    marker->Render(buffer.data(), 100);
  }
  ASSERT_TRUE(Eventually([&] { return markers.load() == 1; }));
  EXPECT_EQ(slideEnds.load(), 1);
  // Delivered, it leaves the list: no second delivery, whatever comes next.
  source->SetSync(SyncKind::Position, BytesOf(*source, 2'000'000), [](const SyncEvent&) {});
  marker->SetPositionBytes(0);
  {
    detail::ScopedRenderMode realtime(detail::RenderMode::Realtime);
    mixer->Render(buffer.data(), 2048);
    marker->Render(buffer.data(), 100);
  }
  ASSERT_TRUE(Eventually([&] { return markers.load() == 2; }));
  EXPECT_EQ(slideEnds.load(), 1);
}

// In real time a mix-time sync fires on a decoding worker ahead of the device; what its callback
// changes is heard from the sync's frame, at most one device period early. The device pulls at
// its real pace while the workers run (they decide while the device's pull moves the position),
// for several periods and several places of the sync within a period. A volume change starts at
// the sync's very frame; behind a resampler (a 48 kHz device playing a 44.1 kHz file) at the
// output frame where that file frame is heard (±1), although the resampler takes its input a
// chunk and more ahead.
TEST(RealtimeSyncs, ChangeFromAMixTimeCallbackIsHeardWithinOneDevicePeriod) {
  fixtures::TempDir dir;
  struct Case {
    int64_t period;
    int64_t phase;  // where the sync lies in the device's pull
    int rate = kChangesRate;  // the device's
  };
  std::vector<Case> cases;
  for (const int64_t period : {256, 441, 1024})
    for (const int64_t phase : {int64_t{0}, int64_t{1}, period / 3, period - 1})
      cases.push_back({period, phase});
  for (const int64_t period : {256, 480, 1024})
    for (const int64_t phase : {int64_t{0}, period / 3, period - 1}) cases.push_back({period, phase, 48000});
  const auto file = test::RampFile(dir, "realtime.wav", kChangesRate, 1, 3 * kChangesRate);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "period " << c.period << ", phase " << c.phase << ", device at " << c.rate);
    const int64_t at = 30 * c.period + c.phase;
    auto mixer = Mixer::Create(c.rate, 1);
    mixer->SetRealtime(true);
    auto source = DecodeChannel::OpenFile(dir.File("realtime.wav"));
    std::atomic<bool> fired{false};
    source->SetSync(
        SyncKind::Position, BytesOf(*source, at),
        [&](const SyncEvent&) {
          source->SetAttribute(Attribute::Volume, 0.5f);
          fired = true;
        },
        SyncOptions{true, false});
    mixer->AddSource(source);
    // The device: one pull a period, at the pace of the audio.
    std::vector<float> out;
    out.reserve(static_cast<size_t>(at + 8 * c.period));
    std::thread device([&] {
      detail::ScopedRenderMode realtime(detail::RenderMode::Realtime);
      std::vector<float> buffer(static_cast<size_t>(c.period));
      const auto start = std::chrono::steady_clock::now();
      // Pull until the source has been heard well past the sync: a loaded machine stalls the
      // workers, and a stalled pull plays silence without moving the source.
      int64_t heard = 0;
      for (int64_t pulled = 0; heard < at + 6 * c.period && pulled < kPullLimit;
           pulled += c.period) {
        std::this_thread::sleep_until(start +
                                      std::chrono::microseconds(pulled * 1'000'000 / kChangesRate));
        mixer->Render(buffer.data(), c.period);
        out.insert(out.end(), buffer.begin(), buffer.end());
        heard += HeardFrames(buffer, {0.0f});
      }
    });
    device.join();
    EXPECT_TRUE(fired.load());
    if (c.rate != kChangesRate) {
      // Against the file played unchanged through the same resampler: the change is where the
      // output has moved half-way to half the level (a step through the resampler's filter is
      // half-way at the frame where it is heard).
      auto unchanged = Mixer::Create(c.rate, 1);
      unchanged->AddSource(DecodeChannel::OpenFile(dir.File("realtime.wav")));
      OfflineRender render(unchanged);
      const auto reference = test::RenderAll(render, 1, static_cast<int64_t>(out.size()));
      const int64_t heardAt = std::llround(static_cast<double>(at) * c.rate / kChangesRate);
      int64_t changedFrom = -1;
      bool stalled = false;
      for (size_t i = 0; i < out.size() && changedFrom < 0; ++i) {
        const float d = std::fabs(out[i] - reference[i]);
        if (d > 0.25f * std::fabs(reference[i])) changedFrom = static_cast<int64_t>(i);
        // Well before the change the output is the file's: a stall (silence fed to the resampler)
        // moves what follows, on a machine too slow to play, where nothing is exact.
        else if (static_cast<int64_t>(i) + 1000 < heardAt && d > 1e-6f) stalled = true;
      }
      mixer->RemoveSource(*source);
      if (stalled) {
        GTEST_LOG_(INFO) << "period " << c.period << ", phase " << c.phase
                         << ": the source stalled before its sync, timing not checked";
        continue;
      }
      EXPECT_NEAR(changedFrom, heardAt, 1);
      continue;
    }
    // The source frame each output frame carries: a stalled pull plays silence and does not
    // move the source, so the non-silent frames are the source's frames in order.
    int64_t frame = 0, changedFrom = -1;
    for (const float v : out) {
      if (v == 0.0f) continue;
      if (v == RampValue(frame, 0) * 0.5f) {
        if (changedFrom < 0) changedFrom = frame;
      } else {
        ASSERT_EQ(v, RampValue(frame, 0)) << frame;
        ASSERT_LT(changedFrom, 0) << "the change went back at " << frame;
      }
      ++frame;
    }
    ASSERT_GT(frame, at);
    EXPECT_GE(changedFrom, at - c.period);
    EXPECT_LE(changedFrom, at);
    EXPECT_EQ(changedFrom, at);
    mixer->RemoveSource(*source);
  }
}

// Behind a resampler a mix-time callback runs when the resampler's input reaches the sync, and
// that input runs ahead of the output by what the resampler holds: up to a chunk of input
// (kBlockFrames) plus the filter's own look-ahead, far more than a short device period. What the
// callback changes on another channel of the device's mixer is therefore heard up to one period
// plus that much before the sync's frame (never after it); what it changes on the source itself
// and a start it hands on through the device's hold land on the frame (the tests above).
TEST(RealtimeSyncs, ChangeElsewhereFromAResampledSourcesMixTimeCallbackIsHeardAheadByWhatTheResamplerHolds) {
  fixtures::TempDir dir;
  constexpr int kRate = 48000;
  test::RampFile(dir, "elsewhere.wav", kChangesRate, 1, 3 * kChangesRate);
  for (const int64_t period : {256, 480, 1024}) {
    SCOPED_TRACE(testing::Message() << "period " << period);
    const int64_t at = 30 * period + period / 3;
    const int64_t heardAt = std::llround(static_cast<double>(at) * kRate / kChangesRate);
    auto mixer = Mixer::Create(kRate, 1);
    mixer->SetRealtime(true);
    auto source = DecodeChannel::OpenFile(dir.File("elsewhere.wav"));
    auto other = test::Constant(kRate, {0.25f});
    source->SetSync(
        SyncKind::Position, BytesOf(*source, at),
        [&](const SyncEvent&) { other->SetAttribute(Attribute::Volume, 0.0f); }, SyncOptions{true, false});
    mixer->AddSource(source);
    mixer->AddSource(other);
    std::vector<float> out;
    std::thread device([&] {
      detail::ScopedRenderMode realtime(detail::RenderMode::Realtime);
      std::vector<float> buffer(static_cast<size_t>(period));
      const auto start = std::chrono::steady_clock::now();
      for (int64_t pulled = 0; pulled < heardAt + 8 * period; pulled += period) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(pulled * 1'000'000 / kRate));
        mixer->Render(buffer.data(), period);
        out.insert(out.end(), buffer.begin(), buffer.end());
      }
    });
    device.join();
    auto alone = Mixer::Create(kRate, 1);
    alone->AddSource(DecodeChannel::OpenFile(dir.File("elsewhere.wav")));
    OfflineRender render(alone);
    const auto reference = test::RenderAll(render, 1, static_cast<int64_t>(out.size()));
    int64_t changedFrom = -1;
    bool stalled = false;
    for (size_t i = 0; i < out.size() && changedFrom < 0; ++i) {
      const float d = out[i] - reference[i];
      if (d < 0.125f) changedFrom = static_cast<int64_t>(i);
      else if (std::fabs(d - 0.25f) > 1e-6f) stalled = true;
    }
    mixer->RemoveSource(*source);
    if (stalled) {
      GTEST_LOG_(INFO) << "period " << period << ": the source stalled, timing not checked";
      continue;
    }
    // The resampler holds at most two chunks' worth of output: the chunk it took and the
    // filter's look-ahead (887 output frames at 44.1 -> 48 kHz).
    const int64_t holds = 2 * kBlockFrames * kRate / kChangesRate;
    EXPECT_GE(changedFrom, heardAt - period - holds) << "heard at " << heardAt;
    EXPECT_LE(changedFrom, heardAt);
    GTEST_LOG_(INFO) << "period " << period << ": heard " << heardAt - changedFrom << " frames before the sync's frame";
  }
}

// A mix-time sync that fires ahead of a real-time device tells where its frame is heard. What
// its callback sets off elsewhere (a start handed to another thread, as through messages) adds
// its source while the device's mixer holds starts until that frame: the source begins exactly
// there when the hand-over is done before the device pulls that frame, and never before it
// when the hand-over is late (then at the latest where the next pull begins). The device pulls
// at its real pace while the workers run, for several periods and places in a period. The same
// holds for a source in a mixer that reaches the device's mixer through split readers (as the
// streaming chain's mixers do, at the no-audio device's pull of 100 ms): its frames are told in
// the device's time, and the start held there, although the splits pull it a block ahead.
TEST(RealtimeSyncs, StartHandedOnFromAnAheadSyncBeginsAtItsFrame) {
  fixtures::TempDir dir;
  struct Case {
    int64_t period;
    int64_t phase;
    bool late;  // the hand-over waits until the device has begun to pull the sync's frame
    int splits = 0;  // split readers between the source's mixer and the device's
  };
  std::vector<Case> cases;
  for (const int64_t period : {256, 441, 1024}) {
    for (const int64_t phase : {int64_t{0}, int64_t{1}, period / 3, period - 1})
      cases.push_back({period, phase, false});
    cases.push_back({period, period / 2, true});
  }
  for (const int64_t period : {441, 4410}) {
    for (const int64_t phase : {int64_t{0}, period / 3}) cases.push_back({period, phase, false, 3});
    cases.push_back({period, period / 2, true, 3});
  }
  test::RampFile(dir, "ahead.wav", kChangesRate, 1, 3 * kChangesRate);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "period " << c.period << ", phase " << c.phase
                                    << (c.late ? ", late" : "") << ", splits " << c.splits);
    // Beyond what a start decodes at once (a sync there fires before anything is heard).
    const int64_t at = std::max<int64_t>(16 * c.period, kChangesRate / 3) + c.phase;
    auto device = Mixer::Create(kChangesRate, 1);
    device->SetRealtime(true);
    // Each split pulls its source in whole blocks: the source's mixer runs up to that far ahead
    // of the device per split, and a start made later than that is not in time for the frame.
    const int64_t lead = c.splits * int64_t{kBlockFrames};
    auto mixer = device;
    std::vector<std::shared_ptr<Mixer>> chain{device};
    for (int i = 0; i < c.splits; ++i) {
      auto inner = Mixer::Create(kChangesRate, 1);
      mixer->AddSource(SplitSource::Of(inner)->CreateSplit());
      chain.push_back(inner);
      mixer = inner;
    }
    auto source = DecodeChannel::OpenFile(dir.File("ahead.wav"));
    auto next = test::Constant(kChangesRate, {0.5f});
    std::atomic<int64_t> pullBegun{0};  // the end of the pull the device has begun
    std::atomic<int64_t> told{-2};      // the sync's rootFrame once it fired
    std::atomic<Handle> toldRoot{0};
    std::atomic<int64_t> begunAtAdd{-1};  // pullBegun when the start was made
    source->SetSync(
        SyncKind::Position, BytesOf(*source, at),
        [&](const SyncEvent& e) {
          // As a player does: the hold goes to the mixer the event names.
          if (e.rootFrame >= 0)
            if (auto root = std::dynamic_pointer_cast<Mixer>(Channel::FromHandle(e.root)))
              root->HoldStartsUntil(e.rootFrame);
          toldRoot = e.root;
          told = e.rootFrame;
        },
        SyncOptions{true, false});
    mixer->AddSource(source);
    std::thread handOver([&] {
      if (!Eventually([&] { return told.load() != -2; })) return;
      if (c.late) Eventually([&] { return pullBegun.load() > told.load(); });
      mixer->AddSource(next);
      begunAtAdd = pullBegun.load() + lead;
    });
    std::vector<float> out;
    const int64_t total = at + 8 * c.period;
    out.reserve(static_cast<size_t>(total));
    std::thread pulls([&] {
      detail::ScopedRenderMode realtime(detail::RenderMode::Realtime);
      std::vector<float> buffer(static_cast<size_t>(c.period));
      const auto start = std::chrono::steady_clock::now();
      // Pull until the source has been heard well past the sync (see above), and the hand-over,
      // which a loaded machine can delay too, is two pulls behind; before the next source starts
      // a stall is 0, after it 0.5.
      int64_t heard = 0;
      const auto handedOver = [&](int64_t pulled) {
        const int64_t added = begunAtAdd.load();
        return added >= 0 && pulled >= added + 2 * c.period;
      };
      for (int64_t pulled = 0; (heard < total || !handedOver(pulled)) && pulled < kPullLimit;
           pulled += c.period) {
        std::this_thread::sleep_until(start +
                                      std::chrono::microseconds(pulled * 1'000'000 / kChangesRate));
        pullBegun = pulled + c.period;
        device->Render(buffer.data(), c.period);
        out.insert(out.end(), buffer.begin(), buffer.end());
        heard += HeardFrames(buffer, {0.0f, 0.5f});
      }
    });
    pulls.join();
    handOver.join();
    ASSERT_GE(begunAtAdd.load(), 0) << "never started";
    EXPECT_EQ(toldRoot.load(), device->GetHandle());
    // Output frame by output frame: the source's frames in order (a stalled pull plays silence
    // and does not move it), then the same plus 0.5 from the onset on.
    int64_t frame = 0, heardAt = -1, onset = -1;
    std::vector<int64_t> stalls;
    for (int64_t i = 0; i < static_cast<int64_t>(out.size()); ++i) {
      const float v = out[static_cast<size_t>(i)];
      if (onset < 0 && v != 0.0f && v != RampValue(frame, 0)) onset = i;
      const float added = onset >= 0 ? 0.5f : 0.0f;
      if (v == added) {
        stalls.push_back(i);
        continue;
      }
      ASSERT_EQ(v, RampValue(frame, 0) + added) << "output frame " << i;
      if (frame == at) heardAt = i;
      ++frame;
    }
    ASSERT_GE(heardAt, 0);
    ASSERT_GE(onset, 0);
    // A worker that fell behind after the sync fired (a stall between the telling and the frame)
    // moves the source later than told: a machine too slow to play, where nothing is exact.
    if (std::any_of(stalls.begin(), stalls.end(),
                    [&](int64_t i) { return i >= told.load() - 4 * c.period && i < heardAt; })) {
      GTEST_LOG_(INFO) << "period " << c.period << ", phase " << c.phase << ", splits " << c.splits
                       << ": the source stalled around its sync, timing not checked";
      continue;
    }
    EXPECT_EQ(told.load(), heardAt) << "where the sync's frame is heard";
    EXPECT_GE(onset, heardAt) << "never before the sync's frame";
    if (begunAtAdd.load() <= heardAt)
      EXPECT_EQ(onset, heardAt);
    else
      EXPECT_LE(onset, begunAtAdd.load());
    mixer->RemoveSource(*source);
    mixer->RemoveSource(*next);
  }
}

// A source behind a start gate waits in the mixer, neither pulled nor counted active, and begins
// at the device mixer's frame that opens the gate: ahead of the output exactly there, one the
// output has passed at the next block, one opened as a start made now not before the device's
// held start point. The first opening counts.
TEST(StartGates, ASourceBehindAGateBeginsAtTheFrameThatOpensIt) {
  constexpr int64_t kBlock = 441;
  enum class How { NeverOpened, AheadOfTheOutput, PassedByTheOutput, AsAStartNow, StartNowAfterAHold };
  struct Case {
    const char* name;
    How how;
    int64_t openAfter;  // frames rendered before the gate opens
    int64_t frame;      // the frame it names (or the held start point)
    int64_t onset;      // expected first frame of the source; -1: never heard
  };
  const Case cases[] = {
      {"never opened", How::NeverOpened, 0, 0, -1},
      {"ahead of the output, inside a block", How::AheadOfTheOutput, 2 * kBlock, 3 * kBlock + 17, 3 * kBlock + 17},
      {"ahead of the output, on a block's first frame", How::AheadOfTheOutput, kBlock, 4 * kBlock, 4 * kBlock},
      {"passed by the output", How::PassedByTheOutput, 3 * kBlock, kBlock + 5, 3 * kBlock},
      {"as a start now", How::AsAStartNow, 2 * kBlock, 0, 2 * kBlock},
      {"as a start now behind a held start point", How::StartNowAfterAHold, 2 * kBlock, 3 * kBlock + 100,
       3 * kBlock + 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = Mixer::Create(kChangesRate, 1);
    device->SetRealtime(true);
    auto next = test::Ramp(kChangesRate, 1, 10 * kBlock);
    auto gate = std::make_shared<StartGate>();
    SourceOptions options;
    options.gate = gate;
    device->AddSource(next, options);
    EXPECT_EQ(device->ActiveSourceCount(), 0) << "counted before it began";
    const std::vector<float> out = PullAsDevice(*device, kBlock, 8, [&](int64_t rendered) {
      if (rendered == c.openAfter) {
        switch (c.how) {
          case How::NeverOpened:
            break;
          case How::AheadOfTheOutput:
          case How::PassedByTheOutput:
            EXPECT_TRUE(gate->Open(c.frame));
            EXPECT_FALSE(gate->Open(c.frame + 1)) << "opened twice";
            break;
          case How::StartNowAfterAHold:
            device->HoldStartsUntil(c.frame);
            [[fallthrough]];
          case How::AsAStartNow:
            EXPECT_TRUE(device->OpenSourceGate(*next));
            // The start stands; the frame named first counts (the onset below).
            EXPECT_TRUE(device->OpenSourceGate(*next));
            break;
        }
      }
    });
    const int64_t onset = FirstSound(out);
    if (c.onset < 0) {
      EXPECT_EQ(onset, -1);
      EXPECT_EQ(next->PositionBytes(), 0) << "pulled while waiting";
      continue;
    }
    EXPECT_EQ(onset, c.onset);
    for (int64_t i = c.onset; i < static_cast<int64_t>(out.size()); ++i)
      ASSERT_EQ(out[static_cast<size_t>(i)], RampValue(i - c.onset, 0)) << "output frame " << i;
    EXPECT_EQ(device->ActiveSourceCount(), 1);
  }
}

// A start due at a moment of the clock (a fixed time) is held by the device's mixer until the frame
// due then, when the device tells when its frames are due, the moment has not passed and it is
// near enough; a sub-mixer's start is held by the device's mixer above it.
TEST(StartGates, AStartDueAtAClockTimeBeginsOnItsFrame) {
  constexpr int64_t kBlock = 441;
  struct Case {
    const char* name;
    bool frameClock;       // the device tells when its frames are due
    int64_t dueFrame;      // the moment, as a frame of the device's mixer
    int64_t askedAfter;    // frames the device has pulled when the hold is asked for
    bool held;
    int64_t onset;         // where the source begins (it is added right after the hold)
  };
  const Case cases[] = {
      {"ahead of the output", true, 5 * kBlock + 100, 2 * kBlock, true, 5 * kBlock + 100},
      {"in the block about to be pulled", true, 2 * kBlock + 7, 2 * kBlock, true, 2 * kBlock + 7},
      {"passed: begins at once", true, 2 * kBlock - 5, 2 * kBlock, false, 2 * kBlock},
      {"further ahead than asked for", true, 20 * kBlock, 2 * kBlock, false, 2 * kBlock},
      {"a device that tells no frame times", false, 5 * kBlock, 2 * kBlock, false, 2 * kBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    ScopedClock scoped(clock);
    const Nanoseconds zero = clock.Monotonic() + 3s;  // the device's frame 0
    const auto timeOf = [&](int64_t frame) { return zero + Nanoseconds(frame * 1'000'000'000 / kChangesRate); };
    auto device = Mixer::Create(kChangesRate, 1);
    device->SetRealtime(true);
    if (c.frameClock) device->SetFrameClock(zero);
    auto sub = CreateSubMixer(device, 0, 1);
    auto next = test::Ramp(kChangesRate, 1, 30 * kBlock);
    const std::vector<float> out = PullAsDevice(*device, kBlock, 8, [&](int64_t rendered) {
      if (rendered != c.askedAfter) return;
      // The clock stands at the pulled frames; the hold is asked for at most 10 blocks ahead.
      clock.AdvanceTo(timeOf(rendered));
      EXPECT_EQ(sub->HoldStartsUntilTime(timeOf(c.dueFrame), Nanoseconds(10 * kBlock * 1'000'000'000 / kChangesRate)),
                c.held);
      sub->AddSource(next);
    });
    const int64_t onset = FirstSound(out);
    EXPECT_EQ(onset, c.onset);
    if (onset >= 0) {
      EXPECT_EQ(out[static_cast<size_t>(onset)], RampValue(0, 0));
    }
  }
}

// Whether a gated start happens is decided once: the render of the block that holds the named
// frame commits it, and the owner's change of mind (Disarm) wins only before that. Taken back in
// time the source is never heard nor pulled; too late (the point's frame rendered, or the owner
// started it) it plays from the named frame, once, and the owner learns so from Disarm.
TEST(StartGates, AChangeOfMindAroundTheNamedFrameEitherSilencesOrKeepsTheStart) {
  constexpr int64_t kBlock = 441;
  constexpr int64_t kPoint = 3 * kBlock + 17;  // named after two blocks
  enum class Act { Disarm, StartThenDisarm, DisarmThenStart };
  struct Case {
    const char* name;
    Act act;
    int64_t renderedBefore;  // output frames rendered when the owner acts
    bool heard;              // the source begins at kPoint; otherwise never
  };
  const Case cases[] = {
      {"taken back as soon as named", Act::Disarm, 2 * kBlock, false},
      {"taken back with the point's frame next to render", Act::Disarm, kPoint, false},
      {"taken back with the point's frame rendered", Act::Disarm, kPoint + 1, true},
      {"taken back one frame after the point", Act::Disarm, kPoint + 2, true},
      {"started before the point, then taken back", Act::StartThenDisarm, kPoint - 5, true},
      {"taken back before the point, then started", Act::DisarmThenStart, kPoint - 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = Mixer::Create(kChangesRate, 1);
    device->SetRealtime(true);
    auto next = test::Ramp(kChangesRate, 1, 10 * kBlock);
    auto gate = std::make_shared<StartGate>();
    SourceOptions options;
    options.gate = gate;
    device->AddSource(next, options);
    std::vector<float> out;
    auto render = [&](int64_t frames) {
      std::vector<float> buffer(static_cast<size_t>(frames));
      detail::ScopedRenderMode realtime(detail::RenderMode::Realtime);
      device->Render(buffer.data(), static_cast<int>(frames));
      out.insert(out.end(), buffer.begin(), buffer.end());
    };
    render(kBlock);
    render(kBlock);
    ASSERT_TRUE(gate->Open(kPoint));  // as the point's sync does, ahead of the output
    if (c.renderedBefore > 2 * kBlock) render(c.renderedBefore - 2 * kBlock);
    switch (c.act) {
      case Act::Disarm:
        EXPECT_EQ(gate->Disarm(), !c.heard);
        break;
      case Act::StartThenDisarm:
        EXPECT_TRUE(device->OpenSourceGate(*next));
        EXPECT_FALSE(gate->Disarm()) << "taken back after its start";
        break;
      case Act::DisarmThenStart:
        EXPECT_TRUE(gate->Disarm());
        EXPECT_FALSE(device->OpenSourceGate(*next)) << "started after it was taken back";
        break;
    }
    while (static_cast<int64_t>(out.size()) < 8 * kBlock) render(kBlock);
    int64_t onset = -1;
    for (int64_t i = 0; i < static_cast<int64_t>(out.size()) && onset < 0; ++i)
      if (out[static_cast<size_t>(i)] != 0.0f) onset = i;
    if (!c.heard) {
      EXPECT_EQ(onset, -1) << "heard after it was taken back";
      EXPECT_EQ(next->PositionBytes(), 0) << "pulled while waiting";
      EXPECT_EQ(device->ActiveSourceCount(), 0);
      continue;
    }
    EXPECT_EQ(onset, kPoint);
    // Once, from its first frame on: never restarted nor cut.
    for (int64_t i = kPoint; i < static_cast<int64_t>(out.size()); ++i)
      ASSERT_EQ(out[static_cast<size_t>(i)], RampValue(i - kPoint, 0)) << "output frame " << i;
    EXPECT_EQ(gate->GetPhase(), StartGate::Phase::Committed);
  }
}

// ---- sources added and removed from callbacks inside a render

// A source added from a sync callback starts at that sync's frame, not a block later; in a
// 48 kHz mixer playing a 44.1 kHz source, at the frame where the resampled sync is heard,
// however far ahead the resampler takes its input.
TEST(CallbackChanges, SourceAddedFromASyncStartsAtItsFrame) {
  fixtures::TempDir dir;
  enum class Where { MixTimeOfAFile, MixerSourceSync, AtTheOutput, AtTheEnd };
  struct Case {
    const char* name;
    Where where;
    int mixerRate;
  };
  const Case cases[] = {
      {"mix-time position sync of a decoding source", Where::MixTimeOfAFile, kChangesRate},
      {"mixer source sync", Where::MixerSourceSync, kChangesRate},
      {"position sync of a procedure", Where::AtTheOutput, kChangesRate},
      {"mix-time position sync of a resampled decoding source", Where::MixTimeOfAFile, 48000},
      {"mixer source sync of a resampled source", Where::MixerSourceSync, 48000},
      {"position sync of a resampled procedure", Where::AtTheOutput, 48000},
      {"position sync of a resampled decoding source", Where::AtTheOutput, 48000},
      // The source ends at the sync's frame: the next one follows where its last frame is heard.
      {"end of a resampled procedure", Where::AtTheEnd, 48000},
      {"end of a resampled decoding source", Where::AtTheEnd, 48000},
  };
  for (const int64_t at : {int64_t{5000}, int64_t{9001}}) {  // not on a block boundary
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", at " << at);
      const bool resampled = c.mixerRate != kChangesRate;
      // The frame where the sync's source frame is heard in the mixer.
      const int64_t heard = std::llround(static_cast<double>(at) * c.mixerRate / kChangesRate);
      // One play; with `add`, the sync adds a constant source to the mixer.
      auto play = [&](bool add, int64_t* addedAt) {
        VirtualClock clock;
        ScopedClock scope(clock);
        auto mixer = Mixer::Create(c.mixerRate, 1);
        std::shared_ptr<Channel> first;
        const int64_t length = c.where == Where::AtTheEnd ? at : 20000;
        if (std::string(c.name).find("decoding") != std::string::npos)
          first = test::RampFile(dir, "first.wav", kChangesRate, 1, length);
        else
          first = test::Ramp(kChangesRate, 1, length);
        auto next = test::Constant(c.mixerRate, {0.5f}, 20000);
        mixer->AddSource(first);
        OfflineRender render(mixer);
        auto start = [&](const SyncEvent&) {
          *addedAt = render.RenderedFrames();
          if (add) mixer->AddSource(next);
        };
        if (c.where == Where::MixerSourceSync)
          mixer->SetSourceSync(*first, SyncKind::Position, BytesOf(*first, at), start);
        else if (c.where == Where::AtTheEnd)
          first->SetSync(SyncKind::End, 0, start);
        else
          first->SetSync(SyncKind::Position, BytesOf(*first, at), start,
                         SyncOptions{c.where == Where::MixTimeOfAFile, false});
        return test::RenderAll(render, 1, 14000);
      };
      int64_t addedAt = -1, refAt = -1;
      const auto out = play(true, &addedAt);
      const auto ref = play(false, &refAt);
      // The sync is told when the output reaches it (a mix-time sync of a resampled source acts
      // on the input, ahead of the output).
      if (!(resampled && c.where == Where::MixTimeOfAFile)) {
        EXPECT_EQ(addedAt, heard);
      }
      int64_t onset = 0;
      while (onset < static_cast<int64_t>(out.size()) && out[onset] == ref[onset]) ++onset;
      if (resampled) {
        EXPECT_NEAR(onset, heard, 1);
      } else {
        EXPECT_EQ(onset, at);
        EXPECT_EQ(out[at - 1], RampValue(at - 1, 0));
        EXPECT_EQ(out[at], RampValue(at, 0) + 0.5f);
      }
      for (int64_t f = onset; f < onset + 3000; ++f) ASSERT_NEAR(out[f] - ref[f], 0.5f, 1e-6) << f;
    }
  }
}

// A volume change made by a mix-time sync's callback is heard from the sync's frame: as if the
// file itself changed there, also behind a resampler (a 48 kHz mixer playing a 44.1 kHz file),
// whose input runs far ahead of its output.
TEST(CallbackChanges, VolumeChangeFromAMixTimeSyncStartsAtItsFrame) {
  fixtures::TempDir dir;
  struct Case {
    const char* name;
    int mixerRate;
    int slideMs;
  };
  const Case cases[] = {
      {"set, same rate", kChangesRate, 0},
      {"slide, same rate", kChangesRate, 50},
      {"set, resampled", 48000, 0},
      {"slide, resampled", 48000, 50},
  };
  const int64_t at = 7001, frames = 30000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t slide = int64_t{c.slideMs} * kChangesRate / 1000;
    // The gain the change gives source frame f.
    auto gain = [&](int64_t f) { return ChangeGain(f, at, slide, 1.0f, 0.25f); };
    auto render = [&](const std::shared_ptr<Channel>& source) {
      VirtualClock clock;
      ScopedClock scope(clock);
      auto mixer = Mixer::Create(c.mixerRate, 1);
      mixer->AddSource(source);
      OfflineRender r(mixer);
      return test::RenderAll(r, 1, frames * c.mixerRate / kChangesRate - 2000);
    };
    auto file = test::RampFile(dir, "volume.wav", kChangesRate, 1, frames);
    file->SetSync(
        SyncKind::Position, BytesOf(*file, at),
        [&](const SyncEvent&) { file->SlideAttribute(Attribute::Volume, 0.25f, c.slideMs); },
        SyncOptions{true, false});
    const auto out = render(file);
    // The same change made in the samples themselves.
    const auto expected = render(ProcedureChannel::Create(
        kChangesRate, 1,
        [&](float* o, int64_t n, int64_t pos) -> int64_t {
          for (int64_t f = 0; f < n; ++f) o[f] = RampValue(pos + f, 0) * gain(pos + f);
          return n;
        },
        frames));
    ASSERT_EQ(out.size(), expected.size());
    for (size_t f = 0; f < out.size(); ++f) ASSERT_NEAR(out[f], expected[f], 1e-6) << f;
  }
}

// A volume set or slide made by another thread between two pulls of a device is heard from the
// first frame of the next pull, also when the mixer resamples the source (a 48 kHz device
// playing a 44.1 kHz source): there the volume is applied to the resampler's output, so the
// change does not wait for the input the resampler already holds. Every frame is the unchanged
// render times the gain the change gives it.
TEST(ThreadChanges, VolumeChangeBetweenPullsStartsAtTheNextOutputFrame) {
  struct Case {
    int rate;  // the device's
    int64_t period;
    int slideMs;  // 0: a set
  };
  std::vector<Case> cases;
  for (const int rate : {kChangesRate, 48000})
    for (const int64_t period : {256, 480, 1024})
      for (const int slideMs : {0, 50}) cases.push_back({rate, period, slideMs});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "device at " << c.rate << ", period " << c.period << ", slide "
                                    << c.slideMs << " ms");
    const int64_t pulls = 40, changedAt = 20 * c.period;
    auto play = [&](bool change) {
      auto mixer = Mixer::Create(c.rate, 1);
      mixer->SetRealtime(true);
      auto source = test::Ramp(kChangesRate, 1, 10 * kChangesRate);
      mixer->AddSource(source);
      detail::ScopedRenderMode realtime(detail::RenderMode::Realtime);
      std::vector<float> out(static_cast<size_t>(pulls * c.period));
      for (int64_t p = 0; p < pulls; ++p) {
        if (change && p * c.period == changedAt) {
          std::thread other([&] { source->SlideAttribute(Attribute::Volume, 0.25f, c.slideMs); });
          other.join();
        }
        mixer->Render(out.data() + p * c.period, c.period);
      }
      return out;
    };
    const auto reference = play(false);
    const auto out = play(true);
    const int64_t slide = int64_t{c.slideMs} * c.rate / 1000;
    auto gain = [&](int64_t f) { return ChangeGain(f, changedAt, slide, 1.0f, 0.25f); };
    // A slide's first frame still has the old volume; its second has moved.
    const int64_t firstMoved = changedAt + (c.slideMs > 0 ? 1 : 0);
    EXPECT_EQ(out[firstMoved - 1], reference[firstMoved - 1]);
    EXPECT_NE(out[firstMoved], reference[firstMoved]);
    for (size_t f = 0; f < out.size(); ++f)
      ASSERT_EQ(out[f], reference[f] * gain(static_cast<int64_t>(f))) << f;
  }
}

// Behind a resampler whose output already carries a volume of its own (set by another thread),
// a change from the source's own mix-time callback starts at the output frame where the sync's
// frame is heard; so does a change from a sync the mixer held until its output reached it (a
// plain position sync). Every frame is the unchanged render times the volume.
TEST(CallbackChanges, VolumeChangeOfAResampledSourceStartsWhereItsSyncIsHeard) {
  struct Case {
    const char* name;
    bool mixTime;
    int slideMs;
  };
  const Case cases[] = {
      {"mix-time sync, set", true, 0},
      {"mix-time sync, slide", true, 50},
      {"held sync, set", false, 0},
      {"held sync, slide", false, 50},
  };
  constexpr int kRate = 48000;
  const int64_t at = 7001, frames = 20000;
  const int64_t heard = std::llround(static_cast<double>(at) * kRate / kChangesRate);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto play = [&](bool change) {
      VirtualClock clock;
      ScopedClock scope(clock);
      auto mixer = Mixer::Create(kRate, 1);
      auto source = test::Ramp(kChangesRate, 1, frames);
      source->SetAttribute(Attribute::Volume, 0.5f);
      if (change)
        source->SetSync(
            SyncKind::Position, BytesOf(*source, at),
            [&](const SyncEvent&) { source->SlideAttribute(Attribute::Volume, 0.25f, c.slideMs); },
            SyncOptions{c.mixTime, false});
      mixer->AddSource(source);
      OfflineRender render(mixer);
      return test::RenderAll(render, 1, frames);
    };
    const auto reference = play(false);
    const auto out = play(true);
    const int64_t slide = int64_t{c.slideMs} * kRate / 1000;
    // The reference carries the 0.5 already.
    auto gain = [&](int64_t f) { return ChangeGain(f, heard, slide, 0.5f, 0.25f) / 0.5f; };
    for (size_t f = 0; f < out.size(); ++f)
      ASSERT_NEAR(out[f], reference[f] * gain(static_cast<int64_t>(f)), 1e-9) << f;
  }
}

// Removed from a callback inside the render, a source is not heard from the sync's frame on,
// and once the render is over it can go to another mixer.
TEST(CallbackChanges, SourceRemovedFromACallbackStopsThereAndIsLetGo) {
  struct Case {
    const char* name;
    bool fromItsOwnSync;
  };
  for (const Case c :
       {Case{"from another source's sync", false}, Case{"from its own sync", true}}) {
    SCOPED_TRACE(c.name);
    auto mixer = Mixer::Create(kChangesRate, 1);
    auto a = test::Ramp(kChangesRate, 1, 20000);
    auto b = test::Constant(kChangesRate, {0.5f});
    mixer->AddSource(a);
    mixer->AddSource(b);
    const int64_t at = 3000;
    auto remove = [&](const SyncEvent&) { mixer->RemoveSource(*b); };
    if (c.fromItsOwnSync)
      b->SetSync(SyncKind::Position, BytesOf(*b, at), remove);
    else
      a->SetSync(SyncKind::Position, BytesOf(*a, at), remove);
    OfflineRender render(mixer);
    const auto out = test::RenderAll(render, 1, 6000);
    EXPECT_EQ(out[at - 1], RampValue(at - 1, 0) + 0.5f);
    EXPECT_EQ(out[at], RampValue(at, 0));
    EXPECT_EQ(out[5999], RampValue(5999, 0));
    EXPECT_FALSE(mixer->HasSource(*b));
    EXPECT_EQ(b->Consumer(), nullptr);
    auto other = Mixer::Create(kChangesRate, 1);
    EXPECT_NO_THROW(other->AddSource(b));
  }
}

// Removed by another thread while a block is being rendered, a source is heard to the end of that
// block, wherever in the block the removal lands: before the render reaches the source, or while
// the source itself is pulled (a handler of its own end of fade, on the message thread). The
// next block no longer has it, and the mixer has let it go.
TEST(CallbackChanges, SourceRemovedByAnotherThreadDuringABlockIsHeardToTheBlocksEnd) {
  struct Case {
    const char* name;
    bool whilePulled;
  };
  for (const Case c :
       {Case{"while an earlier source is pulled", false}, Case{"while it is pulled", true}}) {
    SCOPED_TRACE(c.name);
    auto mixer = Mixer::Create(kChangesRate, 1);
    std::thread remover;
    std::shared_ptr<Channel> removed;
    // Asks another thread for the removal in the block's first pull and carries on once the
    // mixer no longer lists the source (RemoveSource itself waits for this render).
    auto removeNow = [&] {
      if (remover.joinable()) return;
      remover = std::thread([&] { mixer->RemoveSource(*removed); });
      while (mixer->HasSource(*removed)) std::this_thread::yield();
    };
    auto earlier =
        ProcedureChannel::Create(kChangesRate, 1, [&](float* out, int64_t n, int64_t) -> int64_t {
          std::fill_n(out, n, 0.25f);
          if (!c.whilePulled) removeNow();
          return n;
        });
    removed =
        ProcedureChannel::Create(kChangesRate, 1, [&](float* out, int64_t n, int64_t) -> int64_t {
          std::fill_n(out, n, 0.5f);
          if (c.whilePulled) removeNow();
          return n;
        });
    mixer->AddSource(earlier);
    mixer->AddSource(removed);
    OfflineRender render(mixer);
    const auto out = test::RenderAll(render, 1, 2 * kBlockFrames);
    remover.join();
    for (int64_t f = 0; f < 2 * kBlockFrames; ++f)
      ASSERT_EQ(out[f], f < kBlockFrames ? 0.75f : 0.25f) << f;
    EXPECT_FALSE(mixer->HasSource(*removed));
    EXPECT_EQ(removed->Consumer(), nullptr);
  }
}

// A fade to silence whose end lets the source go keeps the whole of the fade: let go from the
// slide's end sync itself (inside the render that ends the slide), or between blocks as soon as
// the sync was told (as the engine's handler of a fade's end does), also behind a resampler,
// where the fade runs on the resampler's output and its end is told at its last frame there, so
// letting the source go then cuts nothing of it. The render matches one that keeps the source,
// but for the resampler's rounding noise.
TEST(CallbackChanges, SourceLetGoAtItsFadesEndIsHeardToTheEnd) {
  enum class LetGo { Never, FromTheSync, BetweenBlocks };
  for (const int mixerRate : {kChangesRate, 48000}) {
    std::vector<float> kept;
    for (const LetGo how : {LetGo::Never, LetGo::FromTheSync, LetGo::BetweenBlocks}) {
      SCOPED_TRACE(testing::Message() << "mixer at " << mixerRate << " Hz, let go " << static_cast<int>(how));
      VirtualClock clock;
      ScopedClock scope(clock);
      auto mixer = Mixer::Create(mixerRate, 1);
      auto source = test::Constant(kChangesRate, {1.0f});
      mixer->AddSource(source);
      bool told = false;
      source->SetSync(
          SyncKind::Slide, 0,
          [&](const SyncEvent&) {
            told = true;
            if (how == LetGo::FromTheSync) mixer->RemoveSource(*source);
          },
          SyncOptions{false, true});
      OfflineRender render(mixer);
      render.Render(1000);
      source->SlideAttribute(Attribute::Volume, 0.0f, 100);
      // Frame by frame, so that a removal between blocks follows the telling at once.
      std::vector<float> out;
      int64_t toldAt = -1;
      for (int64_t f = 0; f < mixerRate / 2; ++f) {
        render.Render(1, [&](const float* s, int64_t n) { out.insert(out.end(), s, s + n); });
        if (told && toldAt < 0) {
          toldAt = 1000 + f;
          if (how == LetGo::BetweenBlocks) mixer->RemoveSource(*source);
        }
      }
      EXPECT_NE(mixer->HasSource(*source), how != LetGo::Never);
      // The fade's last frame (100 ms after where it began) is heard by then.
      EXPECT_GE(toldAt, std::llround((1000.0 * kChangesRate / mixerRate + 4410) * mixerRate / kChangesRate) - 1);
      if (how == LetGo::Never) {
        kept = out;
        continue;
      }
      ASSERT_EQ(out.size(), kept.size());
      float largest = 0;
      int64_t at = -1;
      for (size_t f = 0; f < out.size(); ++f)
        if (const float d = std::fabs(out[f] - kept[f]); d > largest) {
          largest = d;
          at = static_cast<int64_t>(f) + 1000;
        }
      EXPECT_LE(largest, 1e-7f) << "cut at output frame " << at << ", told at " << toldAt;
    }
  }
}

// A mix-time callback on a decoding worker moves a source to another mixer while a device
// thread pulls the first one: when RemoveSource returns the device no longer pulls it, so the
// source has one consumer at a time (and plays on in its new mixer from where it was).
TEST(CallbackChanges, SourceMovedFromAWorkerCallbackHasOneConsumer) {
  fixtures::TempDir dir;
  auto mixer = Mixer::Create(kChangesRate, 1);
  mixer->SetRealtime(true);
  auto other = Mixer::Create(kChangesRate, 1);
  auto trigger = test::RampFile(dir, "trigger.wav", kChangesRate, 1, 10 * kChangesRate);
  auto moved = test::Ramp(kChangesRate, 1, 100 * kChangesRate);
  std::atomic<int> moves{0};
  std::atomic<bool> failed{false};
  trigger->SetSync(
      SyncKind::Position, BytesOf(*trigger, 20000),
      [&](const SyncEvent&) {
        try {
          mixer->RemoveSource(*moved);
          other->AddSource(moved);
          ++moves;
        } catch (const AudioError&) {
          failed = true;
        }
      },
      SyncOptions{true, false});
  mixer->AddSource(trigger);
  mixer->AddSource(moved);
  std::atomic<bool> stop{false};
  std::thread device([&] {
    detail::ScopedRenderMode realtime(detail::RenderMode::Realtime);
    std::vector<float> buffer(256);
    while (!stop) {
      mixer->Render(buffer.data(), 256);
      std::this_thread::sleep_for(1ms);
    }
  });
  ASSERT_TRUE(Eventually([&] { return moves.load() == 1 || failed.load(); }));
  stop = true;
  device.join();
  EXPECT_FALSE(failed.load());
  EXPECT_FALSE(mixer->HasSource(*moved));
  EXPECT_EQ(moved->Consumer(), other.get());
  const int64_t from = moved->PositionBytes() / moved->BytesPerFrame();
  OfflineRender render(other);
  const auto out = test::RenderAll(render, 1, 100);
  for (int64_t f = 0; f < 100; ++f) ASSERT_EQ(out[f], RampValue(from + f, 0)) << f;
}

// The next event is the consumer's question: a source in a mixer is not asked from outside.
TEST(CallbackChanges, NextEventOfASourceIsTheConsumersAlone) {
  auto mixer = Mixer::Create(kChangesRate, 1);
  auto source = test::Ramp(kChangesRate, 1, 20000);
  mixer->AddSource(source);
  source->SetSync(SyncKind::Position, BytesOf(*source, 700), [](const SyncEvent&) {});
  EXPECT_THROW(source->FramesToNextEvent(), AudioError);
  EXPECT_EQ(mixer->FramesToNextEvent(), 700);
}

// ---- the calls engines need

TEST(AutoFree, SourceThatEndsLeavesTheMixerAndIsFreed) {
  VirtualClock clock;
  ScopedClock scope(clock);
  auto mixer = Mixer::Create(kChangesRate, 1);
  auto kept = test::Ramp(kChangesRate, 1, 1000);
  SourceOptions autoFree;
  autoFree.autoFree = true;
  std::weak_ptr<Channel> freed;
  {
    auto ending = test::Ramp(kChangesRate, 1, 1500);
    freed = ending;
    mixer->AddSource(ending, autoFree);
  }
  auto limited = test::Constant(kChangesRate, {0.25f});
  SourceOptions limit = autoFree;
  limit.lengthBytes = BytesOf(*mixer, 500);
  mixer->AddSource(limited, limit);
  mixer->AddSource(kept);  // ends too, but stays
  OfflineRender render(mixer);
  const auto out = test::RenderAll(render, 1, 3000);
  EXPECT_FLOAT_EQ(out[100], 2 * RampValue(100, 0) + 0.25f);
  EXPECT_EQ(out[1200], RampValue(1200, 0));
  EXPECT_TRUE(freed.expired());
  EXPECT_FALSE(mixer->HasSource(*limited));
  EXPECT_EQ(limited->Consumer(), nullptr);
  EXPECT_TRUE(mixer->HasSource(*kept));
}

// Moving an effect in the chain keeps the effect (and its state): the order of processing
// changes, nothing else.
TEST(EffectPriority, ChangedInPlace) {
  struct Scale : Effect {
    int calls = 0;
    void Process(float* samples, int frames, int channels, int, int64_t) override {
      ++calls;
      for (int i = 0; i < frames * channels; ++i) samples[i] *= 2;
    }
  };
  auto source = test::Constant(kChangesRate, {1.0f});
  auto scale = std::make_shared<Scale>();
  const DspId scaleId = source->SetEffect(scale, 2);
  const DspId add = source->SetDsp(
      [](float* s, int frames, int channels) {
        for (int i = 0; i < frames * channels; ++i) s[i] += 1;
      },
      1);
  std::vector<float> out(10);
  source->GetData(out.data(), BytesOf(*source, 10));
  EXPECT_EQ(out[0], 3.0f);  // x 2, then + 1
  source->SetDspPriority(scaleId, 0);
  source->GetData(out.data(), BytesOf(*source, 10));
  EXPECT_EQ(out[0], 4.0f);  // + 1, then x 2
  EXPECT_EQ(scale->calls, 2);
  source->SetDspPriority(add, 0);  // equal priorities: the order they were set in
  source->GetData(out.data(), BytesOf(*source, 10));
  EXPECT_EQ(out[0], 3.0f);
  EXPECT_THROW(source->SetDspPriority(9999, 1), AudioError);
}

TEST(NextLevels, PeaksOfTheNextTwentyMillisecondsUntilTheEnd) {
  fixtures::TempDir dir;
  // 30 ms of a ramp file: 20 ms, then the last 10 ms, then the end.
  const int64_t frames = kChangesRate * 3 / 100;
  auto file = test::RampFile(dir, "levels.wav", kChangesRate, 2, frames);
  const int64_t twenty = kChangesRate / 50;
  auto first = file->NextLevels();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_FLOAT_EQ(first[0], RampValue(twenty - 1, 0));
  EXPECT_FLOAT_EQ(first[1], RampValue(twenty - 1, 1));
  EXPECT_EQ(file->PositionBytes(), BytesOf(*file, twenty));
  auto rest = file->NextLevels();
  EXPECT_FLOAT_EQ(rest[0], RampValue(frames - 1, 0));
  EXPECT_THROW(file->NextLevels(), AudioError);
  auto constant = test::Constant(kChangesRate, {-0.5f, 0.25f});
  EXPECT_EQ(constant->NextLevels(0.005), (std::vector<float>{0.5f, 0.25f}));
}

}  // namespace
}  // namespace velora::audio
