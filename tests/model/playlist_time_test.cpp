// The playlist's time calculation against a corrected clock fixed at 10:00:00 of one day: where
// every entry is expected to start, which entries a fixed time holds, passes over or leaves a gap
// before, and what the list reports as its end and remaining time; SkipToTime; and the studio's
// view of one edit: every later start moves, the list says so once, nothing is calculated twice.
#include "model/playlist.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "item_test_support.h"
#include "model/simple_items.h"

using namespace velora;
using namespace velora::test;

namespace {

// The day on which the fixed clock stands. Adding Clock() gives a full date-time, while Clock()
// alone is a time of day or a base time.
const TDateTime kDay = EncodeDate(QDate(2026, 3, 10));

// A time of day as a fraction of a day, the unit of TDateTime: 10:05:00 is 36300 s / 86400.
TDateTime Clock(int hour, int minute, int second = 0) { return (hour * 3600 + minute * 60 + second) / 86400.0; }

// An instance whose corrected clock stands still.
class TFixedClockInstance : public TInstanceData {
public:
  using TInstanceData::TInstanceData;
  // Replaces the clock the calculation asks, so remaining times do not depend on when or how fast
  // the test runs. The value is atomic because it can be read by another thread than the one that
  // sets it.
  TDateTime FakeNow() override { return now.load(); }
  std::atomic<TDateTime> now{kDay + Clock(10, 0)};
};

// A list whose wait options and entries on air a case chooses, the way the playback control does.
class TTimedPlaylist : public TPlaylist {
public:
  using TPlaylist::TPlaylist;
  // Without a value the options of TPlaylist apply. An empty TBacktimingOptions{} is a value too
  // and turns every option off, as the case without btoWaitHard does.
  std::optional<TBacktimingOptions> options;
  // Keyed by the entry's index at the time of the calculation. An index that is not in the map
  // falls back to what TPlaylist says.
  std::map<int, TItemPlaybackInfo> onAir;
  QString skipped;  // the title of an entry the automation skips

  // This and FixedTime read protected results of the calculation under the list's lock.
  TTimeValue RemainingDuration() { return GetLocked(fRemainingDuration); }
  TDateTime FixedTime() { return GetLocked(fFixedTime); }
  int FixedTimeIndex() {
    TReadScope read(*this);
    // fFixedTimeItem may be null when no fixed time is in force, and then the result is -1. The
    // pointers are compared as IInterface, since the list and the field hold the item through
    // different types.
    for (size_t i = 0; i < fItems.size(); ++i)
      if (fFixedTimeItem && fItems[i] == std::dynamic_pointer_cast<IInterface>(fFixedTimeItem)) return int(i);
    return -1;
  }

protected:
  TBacktimingOptions GetTimeCalculationFlags() override {
    return options ? *options : TPlaylist::GetTimeCalculationFlags();
  }
  bool IsSkippedInTiming(const Ref<IPlaylistItem>& item) override {
    // The test for an empty title comes first: without it, a case that skips nothing would skip
    // entries that have no title.
    return !skipped.isEmpty() && item->GetTitle() == skipped;
  }
  TItemPlaybackInfo GetItemPlaybackInfo(int index) override {
    auto it = onAir.find(index);
    return it == onAir.end() ? TPlaylist::GetItemPlaybackInfo(index) : it->second;
  }
};

class TTimeFixture {
public:
  TTimeFixture() {
    // Uses the instance class with the fixed clock and the core modules alone. The test kinds are
    // not registered here, so MakeItem creates its items directly by their type.
    instance = TInstanceData::Create<TFixedClockInstance>(root.path(), kAllInstanceConfigParts, {}, {},
                                                          &CoreModuleClasses());
    instance->Initialize();
  }
  ~TTimeFixture() { instance->Finalize(); }

  QTemporaryDir root;
  Ref<TFixedClockInstance> instance;
};

// One entry of a case. Kinds: "Dummy" (plain, not playable), "Break", "Cue" (cueable), "Stream"
// (playable, open length).
struct TTimeEntry {
  // The fields are ordered by how often cases need them, so {"A"} means a dummy of 60 s without a
  // fixed time, and {"A", 90} changes the length alone.
  const char* name;
  TTimeValue duration = 60;
  TTiming timing = timNormal;
  // A time of day and not a date-time; the calculation chooses the day, or the hour for an hourly
  // entry.
  TDateTime fixTime = 0;
  const char* kind = "Dummy";
  int frame = 0;
  TPlaylistItemOptions options{};
  TTimeValue padding = 0;
  TTimeValue cueIn = 0;
  TTimeValue anchor = 0;
  TPlaylistItemState state = pisNormal;
  // A full date-time; -1 stands for an entry that has not started.
  TDateTime started = -1;
};

TTimeEntry Hard(const char* name, TDateTime fixTime, TTimeValue duration = 60) {
  TTimeEntry e{name, duration, timHard, fixTime};
  return e;
}

Ref<IPlaylistItem> MakeItem(const Ref<IInstanceData>& instance, const TTimeEntry& e) {
  const QString kind = QString::fromLatin1(e.kind);
  Ref<IPlaylistItem> item;
  // A kind that matches none of the three names becomes a dummy, so a misspelt kind gives a plain
  // item and no error.
  if (kind == u"Cue") item = CreateObject<TTestCueableItem>(instance);
  else if (kind == u"Stream") item = CreateObject<TTestPlayableItem>(instance);
  else if (kind == u"Break") item = CreateObject<TBreakPlaylistItem>(instance);
  else item = CreateObject<TDummyPlaylistItem>(instance);
  item->SetTitle(QString::fromLatin1(e.name));
  item->SetDuration(e.duration);
  item->SetTiming(e.timing);
  item->SetFixTime(e.fixTime);
  item->SetFixTimeFrame(e.frame);
  item->SetOptions(e.options);
  // Padding and cue points are set just where a case asks for them. The plain kinds have no cue
  // points, so the calls must not reach them with the default 0.
  if (e.padding > 0) item->SetPadding(e.padding);
  if (e.cueIn > 0) item->SetCuePosition(ptCueIn, e.cueIn);
  if (e.anchor > 0) item->SetCuePosition(ptAnchor, e.anchor);
  return item;
}

void Fill(const Ref<IInstanceData>& instance, TPlaylist& list, const std::vector<TTimeEntry>& entries) {
  // One scope around all entries: the list is calculated for the complete content and not after
  // each Add with half of the entries.
  TUpdateScope update(list);
  for (const TTimeEntry& e : entries) {
    auto metadata = list.GetMetadata(list.Add(MakeItem(instance, e)));
    metadata->SetState(e.state);
    // Zero is a valid date-time, so the test is for negative values, of which -1 is the default.
    if (e.started >= 0) metadata->SetStartTime(sttStarted, e.started);
  }
}

// A date-time as the clock time on the test day ("d-1 23:59:00" on another day), a time from the
// list's start as seconds ("60s"), -1 as "-".
QString TimeText(TDateTime value) {
  if (value == -1) return QStringLiteral("-");
  // Tells the two uses of the type apart by size: a time from the start of the list is a small
  // part of a day, a date of this century is above 36000. For example 60/86400 becomes "60s".
  if (value < 1000) return QString::number(std::round(value * 86400000) / 1000) + u's';
  const qint64 ms = std::llround((value - kDay) * 86400000);
  // Integer division rounds towards zero, but the day must be rounded down. For 23:59:00 of the
  // day before, ms is -60000, days becomes -1, and -60000 + 86400000 leaves 86340000, which is
  // 23:59:00. Plain division would give day 0 and a negative time.
  const qint64 days = ms >= 0 ? ms / 86400000 : -((-ms + 86400000 - 1) / 86400000);
  QString text = QTime::fromMSecsSinceStartOfDay(int(ms - days * 86400000)).toString(QStringLiteral("hh:mm:ss"));
  if (days != 0) text.prepend(QStringLiteral("d%1%2 ").arg(days > 0 ? "+" : "").arg(days));
  return text;
}

// Rounds to milliseconds, so a length computed from day fractions prints as "232" and not with the
// remains of the conversion.
QString Seconds(TTimeValue value) { return QString::number(std::round(value * 1000) / 1000); }

// The calculation's marks: R realtime, F fixed start, W waits for a fixed time, O overflow.
QString Marks(TPlaylistItemStatusFlags flags) {
  QString marks;
  if (flags.Contains(pisfRealtime)) marks += u'R';
  if (flags.Contains(pisfFixedStart)) marks += u'F';
  if (flags.Contains(pisfFixedStartWait)) marks += u'W';
  if (flags.Contains(pisfOverflow)) marks += u'O';
  // A dot keeps the column filled when no mark is set, so the fields of a line stay in place.
  return marks.isEmpty() ? QStringLiteral(".") : marks;
}

// "name start marks underrun @offset" per entry, then the list's end, remaining duration and fixed
// entry.
QStringList Outcome(TTimedPlaylist& list) {
  QStringList lines;
  for (int i = 0; i < list.GetCount(); ++i) {
    auto m = list.GetMetadata(i);
    // Reads results the list has stored; nothing here starts a calculation. The offset adds up the
    // entries above whatever the clock says: in the case with a wait until 10:05:00 it is 180 for
    // H, and the 120 s of waiting stand under underrun.
    lines << QStringLiteral("%1 %2 %3 %4 @%5")
                 .arg(list.GetItem(i)->GetTitle(), TimeText(m->GetStartTime(sttCalculated)), Marks(m->GetStatusFlags()),
                      Seconds(m->GetCalculatedDuration(cdtUnderrun)), Seconds(m->GetCalculatedDuration(cdtOffset)));
  }
  const int fixed = list.FixedTimeIndex();
  // With an end on the clock the remaining duration runs from the fixed 10:00:00, so an end at
  // 10:06:00 leaves 360 and an end at midnight before it gives -36000. In a relative list it is
  // the sum of the lengths.
  lines << QStringLiteral("end %1 remaining %2 fixed %3 %4")
               .arg(TimeText(list.GetEndTime()), Seconds(list.RemainingDuration()),
                    fixed < 0 ? QStringLiteral("-") : list.GetItem(fixed)->GetTitle(), TimeText(list.FixedTime()));
  return lines;
}

// A case is a base time, the entries and the full text of the outcome, so an unexpected change in
// another entry or in the totals fails as well. Where two days are possible for a fixed time, the
// nearer is expected: from 00:10:00, 23:59:00 is 11 minutes back. At exactly twelve hours,
// 12:10:00, the later one wins.
TEST(PlaylistTime, EdgeCases) {
  struct TCase {
    const char* name;
    TDateTime base;
    std::vector<TTimeEntry> entries;
    QStringList expected;
    // This field and those below have defaults, so most cases stop after the expected lines. A
    // case that needs a later one has to write out those before it.
    std::optional<TBacktimingOptions> options = std::nullopt;
    std::map<int, TItemPlaybackInfo> onAir = {};
    bool balance = false;
    const char* skipped = "";
  };
  const TDateTime b10 = Clock(10, 0);
  // A length of 0 on a playable item means that the end is open. The entry itself still has a
  // start, but the next one shows "-" until a fixed time gives the clock back.
  TTimeEntry stream{"S", 0};
  stream.kind = "Stream";
  // Padding shifts the entry's own offset, 60 + 5 = 65, while the next entry is expected at 60 as
  // if this one were not there.
  TTimeEntry padded{"P", 30};
  padded.kind = "Cue";
  padded.padding = 5;
  // Started exactly at the time of the clock. Together with the playback info of its case the next
  // entry is expected at 10:03:00, 180 s later, although the length is 200 and the offset of that
  // entry counts all of it.
  TTimeEntry playing{"P", 200};
  playing.kind = "Cue";
  playing.state = pisPlaying;
  playing.started = kDay + Clock(10, 0);
  // The frame limits how far the start may slip. The entry above ends at 10:03:00 and the fixed
  // time is 10:02:30: a frame of 20 s starts it at 10:02:50, and a frame of 0 sets no limit, so it
  // starts at 10:03:00.
  auto soft = [](TDateTime fixTime, int frame) {
    TTimeEntry e{"S", 60, timSoft, fixTime};
    e.frame = frame;
    return e;
  };
  // Two of these before a hard 10:05:00 are laid back from it, 30 s each, and start at 10:04:00
  // and 10:04:30. The first carries the gap of 60 s to the entry above, which ends at 10:03:00.
  auto backtimed = [](const char* name) { return TTimeEntry{name, 30, timBacktimed}; };
  // Only the minutes count, and the hour nearest to the list's time is taken. From 10:50, 11:05 is
  // 15 minutes away and 10:05 is 45, so it is 11:05; from 10:20 it is 10:05. At 10:35 both are 30
  // minutes away and the later one wins.
  auto hourly = [](TDateTime fixTime) {
    TTimeEntry e = Hard("H", fixTime);
    e.options = {pioHourlyFixTime};
    return e;
  };
  // A cueable entry on a hard 10:05:00 with cue-in 2 s, anchor as given.
  auto anchored = [](TTimeValue anchor) {
    // With an anchor of 10 the start is 10:05:00 - (10 - 2) s = 10:04:52. The cue-in shortens the
    // entry to 58 s, so it ends at 10:05:50. An anchor of 2 or less would move the start later or
    // not at all, and the cases expect 10:05:00.
    TTimeEntry e = Hard("H", Clock(10, 5));
    e.kind = "Cue";
    e.cueIn = 2;
    e.anchor = anchor;
    return e;
  };
  // The gap between the first entry and the fixed 10:02:00 is 60 s. An entry of 50 s floats into
  // it and leaves 10. With an entry in between that prevents floating, the 50 s entry stays where
  // it is, although it would still fit.
  auto floating = [](const char* name, TTimeValue duration, bool prevent) {
    TTimeEntry e{name, duration};
    if (prevent) e.options = {pioPreventFloat};
    return e;
  };

  const std::vector<TCase> cases = {
      {"an empty list with base 0", 0, {}, {"end 0s remaining 0 fixed - -"}},
      {"three normal entries from 10:00:00",
       b10,
       {{"A"}, {"B"}, {"C"}},
       {"A 10:00:00 R 0 @0", "B 10:01:00 R 0 @60", "C 10:02:00 R 0 @120", "end 10:03:00 remaining 180 fixed - -"}},
      {"three normal entries with base 0 are relative",
       0,
       {{"A"}, {"B"}, {"C"}},
       {"A 0s . 0 @0", "B 60s . 0 @60", "C 120s . 0 @120", "end 180s remaining 180 fixed - -"}},
      // Relative times meet a fixed time on the clock: from then on the times are absolute.
      {"a hard fixed time in a list with base 0 is placed from now",
       0,
       {{"A"}, Hard("H", Clock(10, 5)), {"B"}},
       {"A 0s . 0 @0", "H 10:05:00 RFW 0 @60", "B 10:06:00 R 0 @120", "end 10:07:00 remaining 420 fixed H 10:05:00"}},
      {"a hard fixed time waits for its time",
       b10,
       {{"A"}, {"B"}, {"C"}, Hard("H", Clock(10, 5))},
       {"A 10:00:00 R 0 @0", "B 10:01:00 R 0 @60", "C 10:02:00 R 0 @120", "H 10:05:00 RFW 120 @180",
        "end 10:06:00 remaining 360 fixed H 10:05:00"}},
      {"a hard fixed time without btoWaitHard only reports the gap",
       b10,
       {{"A"}, {"B"}, {"C"}, Hard("H", Clock(10, 5))},
       {"A 10:00:00 R 0 @0", "B 10:01:00 R 0 @60", "C 10:02:00 R 0 @120", "H 10:03:00 RF 120 @180",
        "end 10:04:00 remaining 240 fixed H 10:03:00"},
       TBacktimingOptions{}},
      {"a hard fixed time cuts the entry it falls into and passes over the next",
       b10,
       {{"A", 90}, {"B", 90}, {"C", 60}, Hard("H", Clock(10, 2, 30))},
       {"A 10:00:00 R 0 @0", "B 10:01:30 R 0 @90", "C 10:03:00 RO 0 @180", "H 10:02:30 RFW 0 @240",
        "end 10:03:30 remaining 210 fixed H 10:02:30"}},
      {"a soft fixed time waits for the entry above at most its frame",
       b10,
       {{"A", 180}, soft(Clock(10, 2, 30), 20)},
       {"A 10:00:00 R 0 @0", "S 10:02:50 RF 0 @180", "end 10:03:50 remaining 230 fixed S 10:02:50"}},
      {"a soft fixed time without frame waits for the entry above",
       b10,
       {{"A", 180}, soft(Clock(10, 2, 30), 0)},
       {"A 10:00:00 R 0 @0", "S 10:03:00 RF 0 @180", "end 10:04:00 remaining 240 fixed S 10:03:00"}},
      {"backtimed entries end on the fixed time",
       b10,
       {{"A", 180}, backtimed("B1"), backtimed("B2"), Hard("H", Clock(10, 5))},
       {"A 10:00:00 R 0 @0", "B1 10:04:00 RFW 60 @180", "B2 10:04:30 RW 0 @210", "H 10:05:00 RW 0 @240",
        "end 10:06:00 remaining 360 fixed B1 10:04:00"}},
      {"of two equal hard times the last is placed on it",
       b10,
       {{"A"}, Hard("H1", Clock(10, 5)), Hard("H2", Clock(10, 5))},
       {"A 10:00:00 R 0 @0", "H1 10:05:00 RWO 0 @60", "H2 10:05:00 RFW 240 @120",
        "end 10:06:00 remaining 360 fixed H2 10:05:00"}},
      {"23:59:00 from 00:10:00 lies on the day before",
       Clock(0, 10),
       {Hard("H", Clock(23, 59))},
       {"H d-1 23:59:00 RFW 0 @0", "end 00:00:00 remaining -36000 fixed H d-1 23:59:00"}},
      {"12:10:00 from 00:10:00, twelve hours, lies on the same day",
       Clock(0, 10),
       {Hard("H", Clock(12, 10))},
       {"H 12:10:00 RFW 43200 @0", "end 12:11:00 remaining 7860 fixed H 12:10:00"}},
      {"hourly xx:05:00 from 10:50:00 is 11:05:00",
       Clock(10, 50),
       {hourly(Clock(0, 5))},
       {"H 11:05:00 RFW 900 @0", "end 11:06:00 remaining 3960 fixed H 11:05:00"}},
      {"hourly xx:05:00 from 10:20:00 is 10:05:00",
       Clock(10, 20),
       {hourly(Clock(0, 5))},
       {"H 10:05:00 RFW 0 @0", "end 10:06:00 remaining 360 fixed H 10:05:00"}},
      {"hourly xx:05:00 from 10:35:00, half an hour, is 11:05:00",
       Clock(10, 35),
       {hourly(Clock(0, 5))},
       {"H 11:05:00 RFW 1800 @0", "end 11:06:00 remaining 3960 fixed H 11:05:00"}},
      {"after a stream of open length nothing is known",
       b10,
       {{"A"}, stream, {"B"}},
       {"A 10:00:00 R 0 @0", "S 10:01:00 R 0 @60", "B - R 0 @60", "end - remaining -1 fixed - -"}},
      {"a fixed time after a stream is known again",
       b10,
       {{"A"}, stream, {"B"}, Hard("H", Clock(10, 5)), {"C"}},
       {"A 10:00:00 R 0 @0", "S 10:01:00 R 0 @60", "B - RO 0 @60", "H 10:05:00 RFW 0 @120", "C 10:06:00 R 0 @180",
        "end 10:07:00 remaining 420 fixed H 10:05:00"}},
      {"an entry the automation skips keeps no start and moves nothing",
       b10,
       {{"A"}, {"X"}, {"B"}},
       {"A 10:00:00 R 0 @0", "X - R 0 @60", "B 10:01:00 R 0 @120", "end 10:02:00 remaining 120 fixed - -"},
       std::nullopt,
       {},
       false,
       "X"},
      {"a padded entry keeps no start and moves nothing",
       b10,
       {{"A"}, padded, {"B"}},
       {"A 10:00:00 R 0 @0", "P - R 0 @65", "B 10:01:00 R 0 @60", "end 10:02:00 remaining 120 fixed - -"}},
      {"the playing entry sets the clock and passes over what waits above it",
       0,
       {{"W"}, playing, {"N"}},
       {"W 0s O 0 @0", "P 10:00:00 R 0 @60", "N 10:03:00 R 0 @260", "end 10:04:00 remaining 240 fixed - -"},
       std::nullopt,
       {{1, TItemPlaybackInfo{true, 30, 20, kDay + Clock(10, 0)}}}},
      // The anchor is heard at the fixed time: the start moves back by the anchor behind the cue-in.
      {"an anchor 8 s behind the cue-in",
       b10,
       {{"A"}, anchored(10)},
       {"A 10:00:00 R 0 @0", "H 10:04:52 RFW 232 @60", "end 10:05:50 remaining 350 fixed H 10:04:52"}},
      {"an anchor before the cue-in moves nothing",
       b10,
       {{"A"}, anchored(1)},
       {"A 10:00:00 R 0 @0", "H 10:05:00 RFW 240 @60", "end 10:05:58 remaining 358 fixed H 10:05:00"}},
      {"an anchor on the cue-in moves nothing",
       b10,
       {{"A"}, anchored(2)},
       {"A 10:00:00 R 0 @0", "H 10:05:00 RFW 240 @60", "end 10:05:58 remaining 358 fixed H 10:05:00"}},
      {"no anchor moves nothing",
       b10,
       {{"A"}, anchored(0)},
       {"A 10:00:00 R 0 @0", "H 10:05:00 RFW 240 @60", "end 10:05:58 remaining 358 fixed H 10:05:00"}},
      {"balancing floats a normal entry into the gap before a fixed time",
       b10,
       {{"A"}, Hard("H", Clock(10, 2)), floating("N", 50, false)},
       {"A 10:00:00 R 0 @0", "N 10:01:00 R 0 @60", "H 10:02:00 RFW 10 @110", "end 10:03:00 remaining 180 fixed H 10:02:00"},
       std::nullopt,
       {},
       true},
      {"pioPreventFloat blocks floating across it",
       b10,
       {{"A"}, Hard("H", Clock(10, 2)), floating("X", 30, true), floating("N", 50, false)},
       {"A 10:00:00 R 0 @0", "H 10:02:00 RFW 60 @60", "X 10:03:00 R 0 @120", "N 10:03:30 R 0 @150",
        "end 10:04:20 remaining 260 fixed H 10:02:00"},
       std::nullopt,
       {},
       true},
      {"balancing moves an entry a fixed time passes over below the next entry in time",
       b10,
       {{"A", 90}, {"B", 90}, {"C", 60}, Hard("H", Clock(10, 2, 30)), {"D"}},
       {"A 10:00:00 R 0 @0", "B 10:01:30 R 0 @90", "H 10:02:30 RFW 0 @180", "D 10:03:30 R 0 @240",
        "C 10:04:30 R 0 @300", "end 10:05:30 remaining 330 fixed H 10:02:30"},
       std::nullopt,
       {},
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTimeFixture f;
    auto list = CreateObject<TTimedPlaylist>(f.instance);
    // These three are plain fields and the list does not notice when they change. They must be set
    // before the base time and the entries, which bring about the calculation that asks for them.
    list->options = c.options;
    list->onAir = c.onAir;
    list->skipped = QString::fromLatin1(c.skipped);
    list->SetBaseTime(c.base);
    Fill(f.instance, *list, c.entries);
    // Balancing changes the order of the entries, so it comes after filling, and the expected
    // lines of these cases show the new order.
    if (c.balance) list->BalanceFixTimes();
    EXPECT_EQ(Outcome(*list).join(u'\n').toStdString(), c.expected.join(u'\n').toStdString());
  }
}

// Gives a normal and a temporary list the same five entries and reads every total from both. The
// lengths are 60, 30, 0, 45 and 15 s, where the first has been played and the third becomes a
// break.
TEST(PlaylistTime, DurationsCountsAndTheTimeSinceTheLastBreak) {
  TTimeFixture f;
  TTimeEntry played{"A", 60};
  played.state = pisPlayed;
  played.started = kDay + Clock(9, 59);
  const std::vector<TTimeEntry> entries = {played, {"B", 30}, {"K", 0}, {"C", 45}, {"D", 15}};
  auto list = CreateObject<TTimedPlaylist>(f.instance);
  auto temporary = CreateObject<TTemporaryPlaylist>(f.instance);
  for (const Ref<TPlaylist>& l : {Ref<TPlaylist>(list), Ref<TPlaylist>(temporary)}) {
    l->SetBaseTime(Clock(10, 0));
    // A copy, so that the third entry can be turned into a break without touching the constant
    // list.
    std::vector<TTimeEntry> withBreak = entries;
    withBreak[2].kind = "Break";
    Fill(f.instance, *l, withBreak);
  }
  EXPECT_EQ(list->GetDuration(), 150);
  EXPECT_EQ(list->GetEffectiveDuration(), 150);
  // Leaves out the played entry: 150 - 60 = 90. The count of remaining entries leaves it out too,
  // while the break counts as one, which gives 4.
  EXPECT_EQ(list->GetActiveDuration(), 90);
  EXPECT_EQ(list->GetRemainingCount(), 4);
  // The played entry keeps the time it started; the others follow from the base.
  QStringList starts, sinceBreak;
  for (int i = 0; i < list->GetCount(); ++i) {
    starts << TimeText(list->GetStartTime(i, sttCalculated));
    sinceBreak << TimeText(list->GetStartTime(i, sttSinceLastBreak));
  }
  // The break has no length, so the entry after it starts at the same 10:00:30.
  EXPECT_EQ(starts.join(u' ').toStdString(), "09:59:00 10:00:00 10:00:30 10:00:30 10:01:15");
  // Unknown up to and including the break itself, since no break lies above these entries. Behind
  // it the time starts at 0 and grows by the 45 s of the next entry.
  EXPECT_EQ(sinceBreak.join(u' ').toStdString(), "- - - 0s 45s");
  // A scratch list calculates nothing.
  EXPECT_EQ(temporary->GetDuration(), 0);
  EXPECT_EQ(temporary->GetActiveDuration(), 0);
  EXPECT_EQ(temporary->GetRemainingCount(), 0);
  EXPECT_EQ(temporary->GetStartTime(1, sttCalculated), -1);
}

// Skipping removes the entries that would be over at the given time and moves the cue-in of the
// one that would be running. The expected texts show what is left: the entry's title and its
// cue-in.
TEST(PlaylistTime, SkipToTime) {
  struct TCase {
    const char* name;
    std::vector<TTimeEntry> entries;
    TDateTime time;
    QStringList expected;  // "title cue-in" of the entries left
  };
  // Entries here are cueable by default, because an item without a cue-in can be moved up but not
  // started in the middle.
  auto cue = [](const char* name, TTimeValue cueIn = 0) {
    TTimeEntry e{name};
    e.kind = "Cue";
    e.cueIn = cueIn;
    return e;
  };
  TTimeEntry stream{"S", 0};
  stream.kind = "Stream";
  const std::vector<TCase> cases = {
      {"a time before the first start changes nothing",
       {cue("A"), cue("B"), cue("C", 1)},
       kDay + Clock(9, 59),
       {"A 0", "B 0", "C 1"}},
      {"a time inside the third entry drops two and cues the third on",
       {cue("A"), cue("B"), cue("C", 1)},
       kDay + Clock(10, 2, 20),
       {"C 21"}},
      {"an item that cannot be cued only moves up", {cue("A"), cue("B"), {"C"}}, kDay + Clock(10, 2, 20), {"C -"}},
      {"the start of the last entry", {cue("A"), cue("B")}, kDay + Clock(10, 1), {"B 0"}},
      // After a stream the start is unknown: how much of the item has played is not known either.
      {"an entry of unknown start keeps its cue-in", {stream, cue("B", 3)}, kDay + Clock(10, 0, 30), {"B 3"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTimeFixture f;
    auto list = CreateObject<TTimedPlaylist>(f.instance);
    list->SetBaseTime(Clock(10, 0));
    Fill(f.instance, *list, c.entries);
    // For the third entry in the second case: it starts at 10:02:00, the time asked for is
    // 10:02:20, so 20 s have played. Added to its cue-in of 1 s this gives 21.
    list->SkipToTime(c.time);
    QStringList left;
    for (int i = 0; i < list->GetCount(); ++i) {
      auto item = list->GetItem(i);
      // The cue-in is read for cueable items alone; a dash shows that the item has none, which
      // differs from a cue-in of 0.
      left << item->GetTitle() + u' ' + (item->IsCueable() ? Seconds(item->GetCuePosition(ptCueIn)) : QStringLiteral("-"));
    }
    EXPECT_EQ(left.join(u',').toStdString(), c.expected.join(u',').toStdString());
  }
}

// The studio edits one duration in a running list: every later entry starts later by the
// difference, and observers hear of it once: one "PLAYLIST_CHANGE" with the list's change (0x1)
// and the recalculated times (0x2), the item's change, and one 0x40 per entry that moved (and from
// the edited entry, whose remaining duration grew).
TEST(StudioCheck, OneDurationChangeMovesEveryLaterStartWithOneCalculation) {
  TTimeFixture f;
  Ref<TPlaylist> list = CreateObject<TPlaylist>(f.instance);
  list->SetBaseTime(Clock(10, 0));
  Fill(f.instance, *list, {{"A"}, {"B"}, {"C"}, {"D"}, {"E"}});
  // Lets the messages from filling the list run out before the recorder is attached.
  PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  std::vector<TDateTime> before;
  for (int i = 0; i < list->GetCount(); ++i) before.push_back(list->GetStartTime(i, sttCalculated));
  std::map<qint64, QString> names;
  // Messages carry object IDs, which differ from run to run, so the map turns them into titles for
  // the comparison.
  for (int i = 0; i < list->GetCount(); ++i) names[list->GetItem(i)->GetObjectID()] = list->GetItem(i)->GetTitle();

  TMessageRecorder recorder;
  const TMessageHandle handle = f.instance->GetMessageDispatcher()->CreateQueue(recorder.Proc(), false);
  list->AddObserver(handle);
  // Taken right before the edit, so that the difference at the end counts this one update and none
  // from the setup.
  const int32_t state = list->GetUpdateState();
  list->GetItem(1)->SetDuration(90);
  // Waits until most of the messages are in; the 300 ms after it give the rest time to arrive, and
  // also any surplus message, which the comparison below would then show.
  ASSERT_TRUE(PumpUntil([&] { return recorder.Count() >= 5; }));
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  // The queue is removed before the recorder is read, so the list of messages can no longer grow.
  f.instance->GetMessageDispatcher()->DeleteQueue(handle);

  QStringList seen;
  for (const auto& s : recorder.Seen()) {
    QString line = s.message->GetMessageType();
    const int count = s.message->GetDataCount();
    // A message with two values has the item's ID first; in both forms the last value holds the
    // flags. The list's own message has no name in its line.
    if (count == 2) line += u':' + names[s.message->GetData(0).toLongLong()];
    if (count > 0) line += QStringLiteral(":0x%1").arg(s.message->GetData(count - 1).toUInt(), 0, 16);
    seen << line;
  }
  // Stops here when nothing arrived, since begin() + 1 must not be formed on an empty list.
  ASSERT_FALSE(seen.isEmpty());
  // The forwarded messages follow the list's own; among themselves their order is free.
  std::sort(seen.begin() + 1, seen.end());
  EXPECT_EQ(seen.join(u' ').toStdString(),
            "PLAYLIST_CHANGE:0x3 PLAYLIST_ITEMCHANGE:B:0x1 PLAYLIST_METADATACHANGE:B:0x40 PLAYLIST_METADATACHANGE:C:0x40 "
            "PLAYLIST_METADATACHANGE:D:0x40 PLAYLIST_METADATACHANGE:E:0x40");
  // Exactly one step: the new times are part of the same update as the edit and do not cause a
  // second one.
  EXPECT_EQ(list->GetUpdateState(), state + 1);
  for (int i = 0; i < list->GetCount(); ++i) {
    SCOPED_TRACE(i);
    const TTimeValue moved = DateTimeToTimeValue(list->GetStartTime(i, sttCalculated) - before[size_t(i)]);
    // The second entry grew from 60 to 90 s. It and the first keep their start, and the three
    // behind it move by 30 s. The tolerance is needed because the starts are fractions of a day in
    // floating point.
    EXPECT_NEAR(moved, i < 2 ? 0 : 30, 1e-3);
  }
}

}  // namespace
