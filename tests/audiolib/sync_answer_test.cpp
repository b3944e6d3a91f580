// Answers given between the blocks of an offline render, as the playout's threads give them: a
// sync callback only marks work as pending, and the render's settle hook then starts another
// source. Whatever kind of channel and sync, the answer is heard from the sync's own frame.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio_test_util.h"
#include "audiolib/mixer.h"
#include "audiolib/tempo_channel.h"
#include "base/clock.h"

namespace velora::audio {
namespace {

using test::BytesOf;

constexpr int kAnswerRate = 44100;
constexpr int64_t kAt = 1000;       // the sync's frame (inside a render block)
constexpr int64_t kLength = 3000;   // the first source's length

enum class Kind {
  ProcedurePosition,  // a channel whose position counts the frames it delivered
  ProcedureEnd,
  FileMixTime,        // fires where the file is decoded
  FileAtConsumer,     // fires where the consumer passes
  FileEnd,
  FileMixTimeEnd,
  TempoFileMixTime,   // through a tempo stage that passes the audio untouched
  MixerSourceSync,    // a mixer's source sync (in the mixer's time)
};

struct Case {
  const char* name;
  Kind kind;
  int64_t expected;  // the answer's first frame
};

TEST(SyncAnswer, AnAnswerBetweenBlocksIsHeardFromTheSyncsFrame) {
  const Case cases[] = {
      {"procedure, position", Kind::ProcedurePosition, kAt},
      {"procedure, end", Kind::ProcedureEnd, kLength},
      {"file, mix-time position", Kind::FileMixTime, kAt},
      {"file, position at the consumer", Kind::FileAtConsumer, kAt},
      {"file, end", Kind::FileEnd, kLength},
      {"file, mix-time end", Kind::FileMixTimeEnd, kLength},
      {"tempo stage over a file, mix-time position", Kind::TempoFileMixTime, kAt},
      {"mixer source sync", Kind::MixerSourceSync, kAt},
  };
  fixtures::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    ScopedClock scope(clock);
    auto mixer = Mixer::Create(kAnswerRate, 2);
    // The first source plays on the left only, the answer a constant on the right only.
    std::shared_ptr<Channel> first;
    const bool file = c.kind != Kind::ProcedurePosition && c.kind != Kind::ProcedureEnd;
    if (file) first = test::RampFile(dir, (std::string(c.name) + ".wav").c_str(), kAnswerRate, 1, kLength);
    else first = test::Ramp(kAnswerRate, 1, kLength);
    if (c.kind == Kind::TempoFileMixTime) first = TempoChannel::Create(first);
    auto answer = test::Constant(kAnswerRate, {0.0f, 0.5f});

    std::atomic<bool> pending{false};
    const SyncCallback mark = [&](const SyncEvent&) { pending.store(true); };
    SyncOptions mixTime;
    mixTime.mixTime = true;
    mixer->AddSource(first);
    switch (c.kind) {
      case Kind::ProcedurePosition:
      case Kind::FileAtConsumer:
        first->SetSync(SyncKind::Position, BytesOf(*first, kAt), mark);
        break;
      case Kind::FileMixTime:
      case Kind::TempoFileMixTime:
        first->SetSync(SyncKind::Position, BytesOf(*first, kAt), mark, mixTime);
        break;
      case Kind::ProcedureEnd:
      case Kind::FileEnd:
        first->SetSync(SyncKind::End, 0, mark);
        break;
      case Kind::FileMixTimeEnd:
        first->SetSync(SyncKind::End, 0, mark, mixTime);
        break;
      case Kind::MixerSourceSync:
        mixer->SetSourceSync(*first, SyncKind::Position, BytesOf(*first, kAt), mark);
        break;
    }

    OfflineRender render(mixer);
    render.SetPending([&] { return pending.load(); });
    render.SetSettle([&] {
      // Outside any render, as another thread would answer.
      if (pending.exchange(false)) mixer->AddSource(answer);
    });
    const std::vector<float> out = test::RenderAll(render, 2, 2 * kLength);
    int64_t begins = -1;
    for (int64_t f = 0; f < int64_t(out.size() / 2) && begins < 0; ++f)
      if (out[size_t(f) * 2 + 1] != 0.0f) begins = f;
    EXPECT_EQ(begins, c.expected);
    // The first source played whole, each frame once.
    int64_t last = -1;
    for (int64_t f = 0; f < int64_t(out.size() / 2); ++f)
      if (out[size_t(f) * 2] != 0.0f) {
        EXPECT_EQ(out[size_t(f) * 2], test::RampValue(f, 0)) << "frame " << f;
        last = f;
      }
    EXPECT_EQ(last, kLength - 1);
  }
}

}  // namespace
}  // namespace velora::audio
