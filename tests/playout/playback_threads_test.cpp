// The playback control's two worker threads: their names, the prebuffered source of an item that
// leaves the list (also while it is being built), and the update thread's once-a-second refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "base/thread_name.h"
#include "model/recycle_bin.h"
#include "playback_test_support.h"

namespace velora {
namespace {

using test::TPlaybackEnv;
using test::TRecorder;

int RunningThreadsNamed(const QString& name) {
  const std::vector<std::string> names = RunningThreadNames();
  return int(std::count(names.begin(), names.end(), name.toStdString()));
}

TEST(PlaybackWorkerThreads, AreNamedByTheirPlaylistAndEndWithIt) {
  TPlaybackEnv s;
  s.Start();
  Ref<TPlaybackControl> second = TPlaybackControl::Create(s.p.env.instance, 1);
  s.Settle();
  const QString update0 = QStringLiteral("PlaybackControl UpdateThread 0");
  const QString update1 = QStringLiteral("PlaybackControl UpdateThread 1");
  const QString prebuffer = QStringLiteral("PlaybackControl PrebufferThread");
  // A thread names itself when it begins to run.
  EXPECT_TRUE(test::PumpUntil([&] {
    return RunningThreadsNamed(update0) == 1 && RunningThreadsNamed(update1) == 1 && RunningThreadsNamed(prebuffer) == 2;
  })) << RunningThreadsNamed(update0) << " " << RunningThreadsNamed(update1) << " " << RunningThreadsNamed(prebuffer);
  second->Finalize();
  s.Settle();
  second.reset();
  EXPECT_EQ(RunningThreadsNamed(update1), 0);
  EXPECT_EQ(RunningThreadsNamed(update0), 1);
  EXPECT_EQ(RunningThreadsNamed(prebuffer), 1);
}

// A file item that runs a step of the test while its source is being built, and keeps a weak
// hold on the source it built.
class TBuildProbeFileItem : public TFilePlaylistItem {
public:
  using TFilePlaylistItem::TFilePlaylistItem;
  // Set before the item joins the list; runs once, on the thread that builds.
  std::function<void()> duringBuild;

  Ref<IAudioSource> BuildSource(const TPlaybackDeviceArray& iDevices) override {
    if (duringBuild) std::exchange(duringBuild, nullptr)();
    Ref<IAudioSource> source = TFilePlaylistItem::BuildSource(iDevices);
    std::lock_guard lock(mutex_);
    ++builds_;
    built_ = source;
    return source;
  }
  int Builds() {
    std::lock_guard lock(mutex_);
    return builds_;
  }
  bool BuiltSourceAlive() {
    std::lock_guard lock(mutex_);
    return !built_.expired();
  }

private:
  std::mutex mutex_;
  int builds_ = 0;
  std::weak_ptr<IAudioSource> built_;
};

Ref<TBuildProbeFileItem> ProbeItem(TPlaybackEnv& s, const QString& title, double seconds) {
  auto item = CreateObject<TBuildProbeFileItem>(s.p.env.instance);
  item->SetFilename(QString::fromStdString(test::MakeMarkedRamp(s.p.env.TempFile(title.toStdString() + ".wav"), seconds, 0)));
  item->SetTitle(title);
  item->SetDuration(seconds);
  return item;
}

bool AllSilent(const std::vector<float>& out) {
  return std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; });
}

struct TDeletedCase {
  const char* name;
  bool whileBuilding;  // removed by the build itself, else once its source is stored
  bool recycleBin;
};

TEST(PlaybackWorkerThreads, AnItemRemovedFromTheListLosesItsPrebufferedSource) {
  const TDeletedCase cases[] = {
      {"while being built, to the recycle bin", true, true},
      {"while being built, without recycle bin", true, false},
      {"once built, to the recycle bin", false, true},
      {"once built, without recycle bin", false, false},
  };
  for (const TDeletedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaybackEnv s;
    s.Setting(QStringLiteral("UseRecycleBin"), c.recycleBin ? QStringLiteral("on") : QStringLiteral("off"));
    s.PlayerSetting(0, QStringLiteral("AutoLoad"), QStringLiteral("off"));
    s.PlayerSetting(1, QStringLiteral("AutoLoad"), QStringLiteral("off"));
    s.Start();
    auto gone = ProbeItem(s, QStringLiteral("Gone"), 2);
    auto next = ProbeItem(s, QStringLiteral("Next"), 2);
    if (c.whileBuilding) {
      // The build runs without the playlist's lock, so the list may change under it.
      TPlaybackControl* pc = s.pc.get();
      std::weak_ptr<TBuildProbeFileItem> weak = gone;
      gone->duringBuild = [pc, weak] {
        if (auto item = weak.lock()) pc->Remove(item);
      };
    }
    s.pc->Add(gone);
    s.pc->Add(next);
    s.Render(0.5);
    // The thread's rounds follow its wake-ups on the clock; the last one may still run.
    EXPECT_TRUE(test::PumpUntil([&] { return next->Builds() == 1; }));
    s.Render(0.5);
    if (!c.whileBuilding) {
      ASSERT_NE(s.pc->GetSourceControl(0), nullptr);
      s.pc->Remove(gone);
      s.Settle();
    }
    EXPECT_EQ(s.pc->IndexOf(gone), -1);
    ASSERT_EQ(s.pc->GetCount(), 1);
    EXPECT_NE(s.pc->GetSourceControl(0), nullptr);
    // Nothing holds the built source any more, nothing played it, and it was built once only.
    EXPECT_TRUE(test::PumpUntil([&] { return !gone->BuiltSourceAlive(); }));
    EXPECT_EQ(gone->Builds(), 1);
    s.Render(2);
    EXPECT_TRUE(AllSilent(s.out));
    const QStringList log = s.Log();
    EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const QString& line) {
      return line.startsWith(QStringLiteral("Error prebuffering item "));
    })) << log.join(QStringLiteral("\n")).toStdString();
    if (c.recycleBin) {
      Ref<IRecycleBinPlaylist> bin = s.Services().GetRecycleBin();
      ASSERT_EQ(bin->GetCount(), 1);
      auto metadata = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(bin->GetMetadata(0));
      if (metadata) { EXPECT_EQ(metadata->GetSourceControl(), nullptr); }
    }
  }
}

struct TRefreshCase {
  const char* name;
  bool automation;
  bool liveBacktiming;
  bool refreshed;
};

// Only automation and live backtiming have the update thread re-evaluate the playlist each
// second, timing the next item from the current time; an idle playlist in assist mode is left
// alone.
TEST(PlaybackWorkerThreads, TheUpdateThreadRefreshesOnceASecondOnlyWhereTimesRun) {
  const TRefreshCase cases[] = {
      {"assist mode", false, false, false},
      {"assist mode with live backtiming", false, true, true},
      {"automation, stopped", true, false, true},
  };
  for (const TRefreshCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaybackEnv s;
    s.Setting(QStringLiteral("LiveBacktiming"), c.liveBacktiming ? QStringLiteral("on") : QStringLiteral("off"));
    for (int p = 0; p < 2; ++p) s.PlayerSetting(p, QStringLiteral("AutoLoad"), QStringLiteral("off"));
    s.Start();
    auto a = s.Item(QStringLiteral("A"), 30);
    s.pc->Add(a);
    if (c.automation) s.pc->SetAutomation(true);
    s.Settle();
    auto calculated = [&] { return s.pc->GetMetadataOfItem(a)->GetStartTime(sttCalculated); };
    const TDateTime before = calculated();
    s.Render(5);
    const double sinceCalculated = DateTimeToTimeValue(s.Services().FakeNow() - calculated());
    if (c.refreshed) {
      // Timed from a moment within the last second.
      EXPECT_GE(sinceCalculated, 0);
      EXPECT_LE(sinceCalculated, 1.01);
    } else {
      EXPECT_EQ(calculated(), before);
    }
  }
}

}  // namespace
}  // namespace velora
