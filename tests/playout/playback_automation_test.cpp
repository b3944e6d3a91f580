// Automation on the no-audio output rendered offline: where each item's first sample lies after
// overlaps, fixed start times, breaks, command items, an exhausted list and a missing file.
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "application/net_peers.h"
#include "framework/core_test_support.h"
#include "playback_test_support.h"

namespace velora {
namespace {

using test::Frames;
using test::TPlaybackEnv;
using test::TRecorder;

// Starts automation on the list as it stands.
void Automate(TPlaybackEnv& s) {
  s.pc->SetAutomation(true);
  s.pc->AutomationPlay();
  s.Settle();
}

// The output of the no-audio device runs at `rate` while it lives (every 44.1 kHz file is
// resampled at another rate).
class TOutputRate {
public:
  explicit TOutputRate(int rate) : rate_(rate) { SetNoAudioSampleRate(rate); }
  ~TOutputRate() { SetNoAudioSampleRate(44100); }
  TOutputRate(const TOutputRate&) = delete;
  TOutputRate& operator=(const TOutputRate&) = delete;
  int64_t Frames(double seconds) const { return std::llround(seconds * rate_); }
  // The output frame at which the file frame `fileFrame` of an item that began at `start` is heard.
  int64_t At(int64_t start, int64_t fileFrame) const { return start + std::llround(double(fileFrame) * rate_ / 44100.0); }
  void Render(TPlaybackEnv& s, double seconds) const {
    const std::vector<float> block = test::RenderFrames(s.p.env, Frames(seconds));
    s.out.insert(s.out.end(), block.begin(), block.end());
    s.Settle();
  }
  int rate() const { return rate_; }

private:
  int rate_;
};

struct TOverlapCase {
  const char* name;
  bool singlePlayer;
  TPlaylistItemOptions bOptions;
};

TEST(PlaybackAutomation, OverlapsStartTheNextItemOnItsSample) {
  const TOverlapCase cases[] = {
      {"single player", true, {}},
      {"two players", false, {}},
      {"single player, no overlap", true, {pioNoOverlap}},
      {"two players, no overlap", false, {pioNoOverlap}},
      {"single player, fade out all", true, {pioFadeOutAll}},
      {"two players, fade out all", false, {pioFadeOutAll}},
  };
  for (const TOverlapCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaybackEnv s;
    s.Setting(QStringLiteral("AutomationSinglePlayer"), c.singlePlayer ? QStringLiteral("on") : QStringLiteral("off"));
    s.KeepHistory();
    s.Start();
    auto a = s.Item(QStringLiteral("A"), 8, 5);
    auto b = s.Item(QStringLiteral("B"), 4);
    b->SetOptions(c.bOptions);
    s.pc->Add(a);
    s.pc->Add(b);
    Automate(s);
    s.Render(14);
    const int64_t aStart = s.StartOf(a);
    const int64_t bStart = s.StartOf(b);
    ASSERT_GE(aStart, 0);
    ASSERT_GT(bStart, 0);
    if (c.bOptions.Contains(pioNoOverlap)) {
      // B follows on the sample right after A's last.
      EXPECT_EQ(bStart, s.LastOf(a) + 1);
      EXPECT_EQ(s.LastOf(a), aStart + Frames(8) - 1);
    } else {
      EXPECT_EQ(bStart - aStart, 220500);
    }
    if (c.bOptions.Contains(pioFadeOutAll)) {
      // A's fade begins on B's first sample (at full gain there) and falls from the next.
      EXPECT_NEAR(s.Gain(a, bStart - 1, bStart - 1 - aStart), 1.0, 1e-6);
      EXPECT_NEAR(s.Gain(a, bStart, bStart - aStart), 1.0, 1e-6);
      EXPECT_LT(s.Gain(a, bStart + 1, bStart + 1 - aStart), 1.0 - 2e-6);
      EXPECT_LT(s.Gain(a, bStart + Frames(1), bStart + Frames(1) - aStart), 0.9);
    } else if (!c.bOptions.Contains(pioNoOverlap)) {
      // A sounds on to its end beside B.
      EXPECT_EQ(s.LastOf(a), aStart + Frames(8) - 1);
      EXPECT_NEAR(s.Gain(a, aStart + Frames(7.5), Frames(7.5)), 1.0, 1e-3);
    }
    EXPECT_EQ(s.StateOf(a), pisPlayed);
  }
}


struct TFixedCase {
  const char* name;
  TTiming timing;
  bool waitHard;
  bool waitSoft;
  double before;           // length of the item before
  double beforeStartNext;  // its start-next point (0: none)
  // Where the fixed item must begin: at its fixed time, at the end of its soft frame ("frame"),
  // or right after the item before ("end") or its start-next point ("start next").
  const char* expected;
  bool silence;  // a silence item was put in front of it
  bool beforeFades;
  double at = 10;          // the fixed time, seconds after the start
  int frame = 0;           // the soft frame, whole seconds
  bool backtimed = false;  // two backtimed items (4 s and 2 s) stand between
};

// The item before starts at 0. Fixed times off the 100 ms grid of the update thread show that
// every start the time calculation places is met to the sample.
const std::vector<TFixedCase>& FixedCases() {
  static const std::vector<TFixedCase> cases = {
      {"hard, waits, item before ends 5 s early", timHard, true, false, 5, 0, "fixed", true, false},
      {"hard, no wait, follows at once", timHard, false, false, 5, 0, "end", false, false},
      {"hard, due 0.3 s after the end", timHard, true, false, 9.7, 0, "fixed", false, false},
      {"hard, item before runs past it", timHard, true, false, 15, 0, "fixed", false, true},
      {"hard off the grid, item before runs past it", timHard, true, false, 15, 0, "fixed", false, true, 10.04},
      {"soft, follows the start-next of a long item", timSoft, false, false, 15, 6.05, "start next", false, false},
      {"soft, waits, item before ends early", timSoft, false, true, 5, 0, "fixed", true, false},
      {"soft, item before runs past the frame", timSoft, false, false, 15, 0, "frame", false, true, 10.04, 2},
      {"soft, item before ends within the frame", timSoft, false, false, 11, 0, "end", false, false, 10.04, 2},
      {"hard, backtimed items before it cut the long item", timHard, true, false, 15, 0, "fixed", false, true, 10.04,
       0, true},
      {"hard, backtimed items before it, no wait", timHard, false, false, 15, 0, "fixed", false, true, 10.04, 0, true},
  };
  return cases;
}

// The list of a fixed-time case: A, the backtimed B1 and B2 when the case has them, and the fixed
// item H, in automation.
struct TFixedList {
  Ref<IPlaylistItem> a, b1, b2, h;
};

TFixedList StartFixedCase(TPlaybackEnv& s, const TFixedCase& c) {
  s.KeepHistory();
  s.Setting(QStringLiteral("FixedTimeWaitHard"), c.waitHard ? QStringLiteral("on") : QStringLiteral("off"));
  s.Setting(QStringLiteral("FixedTimeWaitSoft"), c.waitSoft ? QStringLiteral("on") : QStringLiteral("off"));
  s.Start();
  const TDateTime t0 = s.Services().FakeNow();
  const TDateTime due = t0 + TimeValueToDateTime(c.at);
  TFixedList l;
  l.a = s.Item(QStringLiteral("A"), c.before, c.beforeStartNext);
  s.pc->Add(l.a);
  if (c.backtimed) {
    l.b1 = s.Item(QStringLiteral("B1"), 4);
    l.b2 = s.Item(QStringLiteral("B2"), 2);
    for (const Ref<IPlaylistItem>& b : {l.b1, l.b2}) {
      b->SetTiming(timBacktimed);
      s.pc->Add(b);
    }
  }
  auto h = s.Item(QStringLiteral("H"), 4);
  h->SetTiming(c.timing);
  h->SetFixTime(due - std::trunc(due));
  h->SetFixTimeFrame(c.frame);
  s.pc->Add(h);
  l.h = h;
  Automate(s);
  return l;
}

TEST(PlaybackAutomation, FixedStartTimes) {
  for (const TFixedCase& c : FixedCases()) {
    SCOPED_TRACE(c.name);
    TPlaybackEnv s;
    const TFixedList l = StartFixedCase(s, c);
    const Ref<IPlaylistItem>& a = l.a, &b1 = l.b1, &b2 = l.b2, &h = l.h;
    s.Render(16);
    const int64_t aStart = s.StartOf(a);
    ASSERT_EQ(aStart, 0);
    // B1 plays on H's channel before it.
    const int64_t hStart = s.StartOf(h, c.backtimed ? Frames(c.at - 1) : 0);
    const std::string expected = c.expected;
    if (expected == "fixed") {
      EXPECT_EQ(hStart, Frames(c.at));
    } else if (expected == "frame") {
      EXPECT_EQ(hStart, Frames(c.at + c.frame));
    } else if (expected == "end") {
      EXPECT_EQ(hStart, s.LastOf(a) + 1);
    } else {
      EXPECT_EQ(hStart, Frames(c.beforeStartNext));
    }
    int64_t cut = hStart;
    if (c.backtimed) {
      // They end exactly at the fixed time: the first cuts the item before, the second plays whole.
      cut = Frames(c.at - 6);
      EXPECT_EQ(s.StartOf(b1), cut);
      EXPECT_EQ(s.StartOf(b2, Frames(1)), Frames(c.at - 2));
      // B1 sounds on the right channel (H follows there), B2 on the left.
      EXPECT_EQ(s.FileFrame(Frames(c.at - 2) - 1, 1), Frames(4) - 1);
      EXPECT_EQ(s.FileFrame(Frames(c.at - 2), 1), -1);
      EXPECT_EQ(s.LastOf(b2, Frames(c.at - 2)), hStart - 1);
      EXPECT_EQ(s.FileFrame(hStart - 1, 0), Frames(2) - 1);
    }
    const QStringList log = s.Log();
    const bool waited = std::any_of(log.begin(), log.end(),
                                    [](const QString& line) { return line.startsWith(QStringLiteral("Infinite wait: ")); });
    EXPECT_EQ(waited, c.silence);
    bool silenceInList = false;
    for (int i = 0; i < s.pc->GetCount(); ++i)
      if (std::dynamic_pointer_cast<IInfiniteSilencePlaylistItem>(s.pc->GetItem(i))) silenceInList = true;
    EXPECT_EQ(silenceInList, c.silence);
    if (c.beforeFades) {
      // The fade begins on the sample of the cut.
      EXPECT_NEAR(s.Gain(a, cut - 1, cut - 1), 1.0, 1e-6);
      EXPECT_NEAR(s.Gain(a, cut, cut), 1.0, 1e-6);
      EXPECT_LT(s.Gain(a, cut + 1, cut + 1), 1.0 - 2e-6);
      EXPECT_LT(s.Gain(a, cut + Frames(1), cut + Frames(1)), 0.9);
    }
  }
}

// At a 48 kHz output every file is resampled. The same list renders the same to the bit every
// time, and the items that end where a fixed-time item begins (the backtimed block, an item the
// fixed item follows) are heard to their last frame.
TEST(PlaybackAutomation, FixedStartTimesAt48kHzRenderTheSameEachTimeAndEveryItemToItsEnd) {
  const TOutputRate output(48000);
  for (const TFixedCase& c : FixedCases()) {
    SCOPED_TRACE(c.name);
    std::vector<float> first;
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      TPlaybackEnv s;
      const TFixedList l = StartFixedCase(s, c);
      output.Render(s, 16);
      const std::string expected = c.expected;
      // Item, where it began, its length: those that must play whole.
      std::vector<std::tuple<const char*, int64_t, double>> whole;
      if (c.backtimed) {
        whole.emplace_back("B1", output.Frames(c.at - 6), 4);
        whole.emplace_back("B2", output.Frames(c.at - 2), 2);
      } else if (expected == "end" || c.before < c.at) {
        whole.emplace_back("A", 0, c.before);
      }
      for (const auto& [name, start, seconds] : whole) {
        SCOPED_TRACE(name);
        const std::string which = name;
        const Ref<IPlaylistItem>& item = which == "A" ? l.a : which == "B1" ? l.b1 : l.b2;
        const int64_t last = output.At(start, test::Frames(seconds) - 1);
        // Sounding up to its last frame: a cut would end it earlier (after a short ramp).
        EXPECT_GE(s.LastOf(item, start + 1), last - 1);
        // At full level 10 ms before its end.
        const int64_t before = output.Frames(0.01);
        EXPECT_NEAR(s.Gain(item, last - before, test::Frames(seconds) - 1 - test::Frames(0.01)), 1.0, 2e-3);
      }
      if (run == 0) {
        first = s.out;
        continue;
      }
      ASSERT_EQ(s.out.size(), first.size());
      int64_t differs = -1;
      for (size_t i = 0; i < first.size() && differs < 0; ++i)
        if (s.out[i] != first[i]) differs = int64_t(i / 2);
      EXPECT_EQ(differs, -1) << "the renders part at frame " << differs;
    }
  }
}

struct TLoadingCase {
  const char* name;
  bool singlePlayer;
  bool noOverlap;  // B waits for A's end
  int bPlayer;     // the player that plays B
};

// Assist mode is still loading A and B into the two players when automation starts: those loads
// count as done and are dropped, so the players automation uses are the ones its rules choose.
TEST(PlaybackAutomation, LoadsStillRunningWhenAutomationStartsAreDropped) {
  const TLoadingCase cases[] = {
      {"single player", true, false, 0},
      {"single player, no overlap", true, true, 0},
      {"two players", false, false, 1},
      {"two players, no overlap", false, true, 1},
  };
  for (const TLoadingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPlaybackEnv s;
    s.KeepHistory();
    s.Setting(QStringLiteral("AutomationSinglePlayer"), c.singlePlayer ? QStringLiteral("on") : QStringLiteral("off"));
    s.Start();
    auto a = s.Item(QStringLiteral("A"), 6, 3);
    auto b = s.Item(QStringLiteral("B"), 4);
    if (c.noOverlap) b->SetOptions({pioNoOverlap});
    // One bracket: no load can finish before automation is on.
    s.pc->BeginUpdate();
    s.pc->Add(a);
    s.pc->Add(b);
    for (int p = 0; p < 2; ++p) {
      ASSERT_TRUE(s.pc->PlayerAutoLoad(s.pc->GetPlayer(p), true));
      ASSERT_EQ(s.pc->GetPlayer(p)->GetState(), psLoading);
    }
    s.pc->SetAutomation(true);
    s.pc->AutomationPlay();
    s.pc->EndUpdate();
    s.Settle();
    s.Render(6.5);
    EXPECT_EQ(s.StateOf(b), pisPlaying);
    EXPECT_EQ(s.pc->GetPlayerOfItem(b), c.bPlayer);
    s.Render(5);
    EXPECT_EQ(s.StartOf(a), 0);
    EXPECT_EQ(s.StartOf(b), c.noOverlap ? Frames(6) : Frames(3));
    EXPECT_EQ(s.LastOf(b), s.StartOf(b) + Frames(4) - 1);
  }
}

// Serves the files of its folder (argument 1) by name. Every request first leaves the file
// "requested" there; the answer waits until the file "release" exists.
const char* const kHeldFileServer = R"PY(
import http.server as hs, os, ssl, sys, time
d, tls = sys.argv[1], False
class H(hs.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self):
        open(d + "/requested", "w").close()
        while not os.path.exists(d + "/release"): time.sleep(0.02)
        with open(d + "/" + os.path.basename(self.path), "rb") as f: body = f.read()
        self.send_response(200); self.send_header("Content-Length", str(len(body))); self.end_headers()
        self.wfile.write(body)
)PY";

// Automation fetches N from a server that holds its answer. The fetch runs on the player's own
// thread: meanwhile the playlist's lock is free for every other thread.
TEST(PlaybackAutomation, ANetworkFileIsFetchedWithoutHoldingThePlaylist) {
  TPlaybackEnv s;
  s.KeepHistory();
  // Nothing is fetched ahead: the automation's own open is what waits.
  s.Setting(QStringLiteral("PrebufferCount"), QStringLiteral("0"));
  // The open waits on the virtual clock, which the render moves much faster than the server.
  s.Setting(QStringLiteral("HTTPTimeout"), QStringLiteral("3600000"), QStringLiteral("Options"));
  s.Start();
  auto n = s.Item(QStringLiteral("N"), 2);
  auto b = s.Item(QStringLiteral("B"), 2);
  const QFileInfo served(n->GetFilename());
  const QString folder = served.absolutePath();
  test::TPythonPeer server;
  ASSERT_TRUE(server.Start(folder, test::ServeHttpScript(kHeldFileServer), {folder}));
  n->SetFilename(QStringLiteral("http://127.0.0.1:%1/%2").arg(server.Port()).arg(served.fileName()));
  // Automation first, so that no assist-mode load fetches N.
  Automate(s);
  // The list is filled from a thread of its own: an open under the lock shows as a lock that
  // stays taken, not as a test that hangs.
  std::atomic<bool> filled{false};
  std::thread filler([&] {
    s.pc->BeginUpdate();
    s.pc->Add(n);
    s.pc->Add(b);
    s.pc->EndUpdate();
    filled = true;
  });
  ASSERT_TRUE(test::PumpUntil([&] { return QFileInfo::exists(folder + QStringLiteral("/requested")); }));
  const Ref<IMutex> lock = s.pc->GetMutex();
  const bool free = test::PumpUntil(
      [&] {
        if (!lock->TryLock()) return false;
        lock->Unlock();
        return true;
      },
      std::chrono::seconds(5));
  EXPECT_TRUE(free) << "the playlist stayed locked while the server held its answer";
  if (free) {
    EXPECT_EQ(s.pc->GetPlayer(0)->GetState(), psLoading);
    EXPECT_EQ(s.StateOf(n), pisNormal);
  }
  QFile release(folder + QStringLiteral("/release"));
  ASSERT_TRUE(release.open(QIODevice::WriteOnly));
  release.close();
  // The transfer ends in real time; the render moves on in small steps until N plays (and, were
  // the open held under the lock, until that open ends: nothing takes the lock before). The open
  // is work in flight that waits on the render's clock, so the steps do not wait for it to end.
  const auto until = std::chrono::steady_clock::now() + test::kHangLimit;
  while ((!filled || s.StateOf(n) != pisPlaying) && std::chrono::steady_clock::now() < until) {
    const std::vector<float> block = test::RenderFrames(s.p.env, Frames(0.05));
    s.out.insert(s.out.end(), block.begin(), block.end());
  }
  filler.join();
  s.Settle();
  s.Render(5);
}

TEST(PlaybackAutomation, ABreakStopsAutomationUntilItIsPlayedAgain) {
  TPlaybackEnv s;
  s.KeepHistory();
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 3);
  auto b = s.Item(QStringLiteral("B"), 3);
  Ref<IBreakPlaylistItem> pause = FactoryOf(s.p.env.instance).CreateBreakPlaylistItem();
  s.pc->Add(a);
  s.pc->Add(pause);
  s.pc->Add(b);
  Automate(s);
  s.Render(6);
  EXPECT_EQ(s.StartOf(b), -1);
  EXPECT_FALSE(s.pc->GetAutomationPlaying());
  EXPECT_EQ(s.StateOf(pause), pisPlayed);
  EXPECT_EQ(s.StateOf(a), pisPlayed);
  const int64_t resumed = s.Rendered();
  s.pc->AutomationPlay();
  s.Settle();
  s.Render(1);
  EXPECT_EQ(s.StartOf(b), resumed);
}

TEST(PlaybackAutomation, ACommandItemReachesTheRemotesAndTheNextItemStartsAtOnce) {
  TPlaybackEnv s;
  s.KeepHistory();
  s.Start();
  auto remotes = std::dynamic_pointer_cast<IObservable>(s.Services().GetRemoteController());
  TRecorder recorder(s.p.env, remotes);
  auto a = s.Item(QStringLiteral("A"), 6, 3);
  auto b = s.Item(QStringLiteral("B"), 3);
  Ref<ICommandPlaylistItem> command = FactoryOf(s.p.env.instance).CreateCommandPlaylistItem();
  command->SetCommand(QStringLiteral("STUDIO LIGHT ON"));
  s.pc->Add(a);
  s.pc->Add(command);
  s.pc->Add(b);
  Automate(s);
  s.Render(5);
  EXPECT_EQ(s.StartOf(b), Frames(3));
  EXPECT_EQ(s.StateOf(command), pisPlayed);
  bool seen = false;
  for (const test::TSeen& m : recorder.Seen({QStringLiteral("EXECUTE")}))
    if (m.data.value(0).toString() == QStringLiteral("STUDIO LIGHT ON")) seen = true;
  EXPECT_TRUE(seen);
}

TEST(PlaybackAutomation, RunningEmptyIsReportedOnceUntilAnInsertion) {
  TPlaybackEnv s;
  s.Start();
  TRecorder recorder(s.p.env, s.pc);
  auto a = s.Item(QStringLiteral("A"), 2);
  s.pc->Add(a);
  Automate(s);
  s.Render(60);
  const QString empty = QStringLiteral("Playlist 0 ran empty.");
  EXPECT_EQ(TPlaybackEnv::CountOf(s.Log(), empty), 1);
  EXPECT_EQ(recorder.Count(MSG_PLAYBACKCONTROL_PLAYLISTEMPTY), 1);
  // The played item went to the recycle bin with the clean-up.
  EXPECT_EQ(s.pc->GetCount(), 0);
  auto b = s.Item(QStringLiteral("B"), 2);
  const int64_t inserted = s.Rendered();
  s.pc->Add(b);
  s.Settle();
  s.Render(5);
  EXPECT_EQ(s.StartOf(b), inserted);
  EXPECT_EQ(TPlaybackEnv::CountOf(s.Log(), empty), 2);
  const auto reports = recorder.Seen({MSG_PLAYBACKCONTROL_PLAYLISTEMPTY});
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].data.value(0).toInt(), 0);
}

TEST(PlaybackAutomation, AMissingFileIsSkippedAndTheNextItemStartsOnTime) {
  TPlaybackEnv s;
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 6, 3);
  auto missing = s.Missing(QStringLiteral("Gone"));
  auto b = s.Item(QStringLiteral("B"), 3);
  // Automation first: no assist-mode loading of the list before it.
  Automate(s);
  s.pc->BeginUpdate();
  s.pc->Add(a);
  s.pc->Add(missing);
  s.pc->Add(b);
  s.pc->EndUpdate();
  s.Settle();
  s.Render(5);
  EXPECT_EQ(s.StartOf(b), Frames(3));
  const QStringList log = s.Log();
  const int skipped = int(std::count_if(log.begin(), log.end(), [](const QString& line) {
    return line.startsWith(QStringLiteral("Skipping erroneous item \"Gone\": "));
  }));
  EXPECT_EQ(skipped, 1) << log.join(QStringLiteral("\n")).toStdString();
}

TEST(PlaybackAutomation, SwitchingNeedsPermissionAndSkipsAnItemAtItsEnd) {
  {
    TPlaybackEnv s;
    s.Setting(QStringLiteral("AllowAutomation"), QStringLiteral("off"));
    s.Start();
    s.pc->SetAutomation(true);
    EXPECT_FALSE(s.pc->GetAutomation());
  }
  TPlaybackEnv s;
  s.KeepHistory();
  for (int p = 0; p < 2; ++p) {
    s.PlayerSetting(p, QStringLiteral("AutoUnloadEOF"), QStringLiteral("off"));
    s.PlayerSetting(p, QStringLiteral("AutoStopOnEOF"), QStringLiteral("off"));
  }
  s.Start();
  TRecorder recorder(s.p.env, s.pc);
  auto a = s.Item(QStringLiteral("A"), 1);
  auto b = s.Item(QStringLiteral("B"), 3);
  s.pc->Add(a);
  s.pc->Add(b);
  s.Settle();
  ASSERT_EQ(s.pc->GetPlayer(0)->GetItem(), a);
  s.pc->GetPlayer(0)->Start();
  s.Render(2);
  ASSERT_EQ(s.pc->GetPlayer(0)->GetState(), psEOF);
  s.pc->SetAutomation(true);
  s.Settle();
  EXPECT_TRUE(s.pc->GetAutomation());
  EXPECT_FALSE(s.pc->GetAutomationPlaying());
  EXPECT_EQ(s.StateOf(a), pisSkipped);
  EXPECT_NE(s.pc->GetPlayer(0)->GetItem(), a);
  EXPECT_EQ(recorder.Count(MSG_PLAYBACKCONTROL_AUTOMATIONON), 1);
  // Stopped automation starts nothing.
  s.Render(1);
  EXPECT_EQ(s.StartOf(b), -1);
}

TEST(PlaybackAutomation, ManualPlayerCommandsAreIgnored) {
  TPlaybackEnv s;
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 10);
  s.pc->Add(a);
  Automate(s);
  s.Render(1);
  auto player = s.pc->GetPlayer(0);
  ASSERT_EQ(player->GetState(), psPlaying);
  for (TPlayerCommand command : {pcStop, pcPause, pcReset, pcClose, pcStart}) {
    player->ExecutePlayerCommand(command);
    s.Settle();
    EXPECT_EQ(player->GetState(), psPlaying) << TEnum<TPlayerCommand>::ToKey(command).toStdString();
  }
}

TEST(PlaybackAutomation, NextPlaysAnOverflowingItemAndJumpSoftLeavesThePlayingOne) {
  {
    // X lies between a long item and a fixed time that passes over it.
    TPlaybackEnv s;
    s.KeepHistory();
    s.Start();
    const TDateTime due = s.Services().FakeNow() + TimeValueToDateTime(5);
    auto a = s.Item(QStringLiteral("A"), 20);
    auto x = s.Item(QStringLiteral("X"), 3);
    auto h = s.Item(QStringLiteral("H"), 3);
    h->SetTiming(timHard);
    h->SetFixTime(due - std::trunc(due));
    s.pc->Add(a);
    s.pc->Add(x);
    s.pc->Add(h);
    Automate(s);
    s.Render(1);
    ASSERT_TRUE(s.pc->GetMetadataOfItem(x)->GetStatusFlags().Contains(pisfOverflow));
    s.pc->AutomationNext();
    s.Settle();
    EXPECT_EQ(s.StateOf(x), pisPlaying);
    s.Render(1);
    EXPECT_EQ(s.StartOf(x), Frames(1));
  }
  TPlaybackEnv s;
  s.KeepHistory();
  s.Start();
  auto a = s.Item(QStringLiteral("A"), 3);
  auto b = s.Item(QStringLiteral("B"), 3);
  auto c = s.Item(QStringLiteral("C"), 3);
  s.pc->Add(a);
  s.pc->Add(b);
  s.pc->Add(c);
  Automate(s);
  s.Render(1);
  s.pc->AutomationJumpSoft(c);
  s.Settle();
  EXPECT_EQ(s.StateOf(a), pisPlaying);
  EXPECT_EQ(s.StateOf(b), pisSkipped);
  s.Render(4);
  EXPECT_EQ(s.StartOf(b), -1);
  EXPECT_EQ(s.StartOf(c, Frames(2)), Frames(3));
}

// At a 48 kHz output every 44.1 kHz file is resampled. The offline render cuts its blocks where
// the clock's due times fall, and those follow the other threads' waits; a fade begun by a
// message must land on the same frame however the output was cut, so that two renders of one
// list are the same to the bit. Pulled whole and in odd slices: the same output.
TEST(PlaybackAutomation, ResampledFadesRenderTheSameWhateverTheBlocks) {
  auto render = [](int64_t slice) {
    SetNoAudioSampleRate(48000);
    std::vector<float> out;
    {
      TPlaybackEnv s;
      s.Start();
      auto a = s.Item(QStringLiteral("A"), 2, 1.5);
      a->SetCuePosition(ptFadeOut, 1.2);
      a->SetFadeDuration(0.5);
      auto b = s.Item(QStringLiteral("B"), 1);
      s.pc->Add(a);
      s.pc->Add(b);
      Automate(s);
      for (int64_t done = 0, total = 48000 * 3; done < total; done += slice) {
        const std::vector<float> block = test::RenderFrames(s.p.env, std::min(slice, total - done));
        out.insert(out.end(), block.begin(), block.end());
        s.Settle();
      }
    }
    SetNoAudioSampleRate(44100);
    return out;
  };
  const std::vector<float> whole = render(48000 * 3);
  for (const int64_t slice : {int64_t{4799}, int64_t{1337}}) {
    const std::vector<float> cut = render(slice);
    ASSERT_EQ(cut.size(), whole.size());
    int64_t differs = -1;
    for (size_t i = 0; i < whole.size() && differs < 0; ++i)
      if (cut[i] != whole[i]) differs = int64_t(i / 2);
    EXPECT_EQ(differs, -1) << "slices of " << slice << " frames: the renders part at frame " << differs;
  }
}

// A fade asked for when less of the file is left than the fade lasts is cut to what is left: it
// reaches silence with the file's last frame, at the files' rate as at a rate that resamples them
// (where the source's decoding runs ahead of what is heard by what the resampler holds).
TEST(PlaybackAutomation, AFadeCutToTheRestOfTheFileEndsWithTheFile) {
  for (const int rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    const TOutputRate output(rate);
    TPlaybackEnv s;
    s.PlayerSetting(0, QStringLiteral("FadeDuration"), QStringLiteral("3000"));
    s.PlayerSetting(1, QStringLiteral("FadeDuration"), QStringLiteral("3000"));
    s.Start();
    auto a = s.Item(QStringLiteral("A"), 4);
    auto b = s.Item(QStringLiteral("B"), 4);
    s.pc->Add(a);
    s.pc->Add(b);
    Automate(s);
    output.Render(s, 2.5);
    s.pc->AutomationNext();
    s.Settle();
    output.Render(s, 2.5);
    const int64_t aStart = s.StartOf(a);
    ASSERT_EQ(aStart, 0);
    const int64_t bStart = s.StartOf(b);
    ASSERT_GT(bStart, output.Frames(2.4));
    ASSERT_LT(bStart, output.Frames(2.6));
    // The fade falls in a straight line from B's start on; where the line reaches silence is
    // where A's last frame is heard (the fade is counted in whole milliseconds).
    const int64_t f1 = bStart + output.Frames(0.5), f2 = bStart + output.Frames(1.0);
    const auto fileFrame = [&](int64_t f) { return std::llround(double(f - aStart) * 44100.0 / rate); };
    const double g1 = s.Gain(a, f1, fileFrame(f1)), g2 = s.Gain(a, f2, fileFrame(f2));
    ASSERT_LT(g2, g1);
    const double silentAt = double(f1) + g1 * double(f2 - f1) / (g1 - g2);
    const int64_t lastHeard = output.At(aStart, test::Frames(4) - 1);
    EXPECT_LE(silentAt, double(lastHeard) + 2);
    EXPECT_GE(silentAt, double(lastHeard) - double(rate) / 1000.0 - 2);
    // Heard up to its end, never cut before.
    EXPECT_GE(s.LastOf(a), lastHeard - rate / 1000 - 2);
  }
}

}  // namespace
}  // namespace velora
