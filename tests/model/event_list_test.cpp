#include "model/event_list.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "action_test_support.h"
#include "item_test_support.h"
#include "framework/xml_document.h"

using namespace velora;
using namespace velora::test;

namespace {

TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TDateTime value = 0;
  if (!TryEncodeDateTime(y, mo, d, h, mi, s, ms, value)) throw std::runtime_error("bad date");
  return value;
}

std::string Text(TDateTime value) {
  return value < 0 ? "never" : FormatDateTimeEx(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), value).toStdString();
}

// The corrected clock every test runs on: the instance's time correction on top of a virtual
// process clock in Berlin's zone, with the test actions registered.
constexpr TDateTime kCorrection = 150.0 / 86400;  // the studio clock starts 2:30 ahead

// One process clock for all of these tests, never destroyed: a list that a message thread
// releases late keeps a valid clock for its worker to wait on.
VirtualClock& SharedClock() {
  static VirtualClock* clock = new VirtualClock();
  return *clock;
}

class TEventFixture {
public:
  TEventFixture() : zone("Europe/Berlin"), clock(SharedClock()), scope(clock) {
    actions.instance->SetTimeCorrection(kCorrection);
  }
  ~TEventFixture() {
    // Every list goes (and joins its worker) here, once no message thread holds it any more.
    for (Ref<IEventList>& list : lists) {
      AwaitSoleOwner(list);
      list.reset();
    }
    actions.instance->Finalize();
    AwaitSoleOwner(actions.instance);
  }
  Ref<IEventList> NewList() {
    lists.push_back(Factory().CreateEventList());
    return lists.back();
  }
  Ref<TInstanceData>& Instance() { return actions.instance; }
  IFactory& Factory() { return *actions.instance->GetFactory(); }

  // Sets the time correction so that the corrected clock reads `corrected`; the process clock
  // stays where it is (it only moves forward, in the worker tests).
  void SetNow(TDateTime corrected) { actions.instance->SetTimeCorrection(corrected - LocalNow()); }
  // Moves the corrected clock on by that many seconds, the process clock standing still.
  void Shift(double seconds) {
    actions.instance->SetTimeCorrection(actions.instance->GetTimeCorrection() + seconds / 86400);
  }
  void SetSkipRepeatedHour(bool on) {
    TGlobalOptions options = actions.instance->GetOptions();
    if (on) options.Include(goNoEventsDuringTimeSwitch);
    else options.Exclude(goNoEventsDuringTimeSwitch);
    actions.instance->SetOptions(options);
  }
  Ref<IEventListItem> Event(const QString& hour, const QString& minute = QStringLiteral("0"),
                            const QString& second = QStringLiteral("0")) {
    Ref<IEventListItem> event = Factory().CreateEventListItem();
    TUpdateScope update(*event);
    event->SetHour(hour);
    event->SetMinute(minute);
    event->SetSecond(second);
    return event;
  }

  ScopedTimeZone zone;
  VirtualClock& clock;
  ScopedClock scope;
  TActionFixture actions;
  std::vector<Ref<IEventList>> lists;
};

// --- when an event fires next ------------------------------------------------------------------

struct TNextCase {
  const char* name;
  TDateTime now;
  TDateTime expected;
  std::function<void(IEventListItem&)> setup;
  bool skipRepeatedHour = false;
};

TEST(EventList, NextExecutionFollowsTheRangesOnTheCorrectedClock) {
  TEventFixture f;
  auto hours = [](const char* h, const char* m, const char* s) {
    return [=](IEventListItem& e) {
      e.SetHour(QString::fromLatin1(h));
      e.SetMinute(QString::fromLatin1(m));
      e.SetSecond(QString::fromLatin1(s));
    };
  };
  auto none = [](IEventListItem&) {};
  // 4 March 2024 is a Monday; 31 March and 27 October 2024 are Berlin's clock-change days.
  const std::vector<TNextCase> cases = {
      {"defaults: midnight of the next day", At(2024, 3, 4, 10), At(2024, 3, 5), none},
      {"the next half hour today", At(2024, 3, 4, 8, 29, 59), At(2024, 3, 4, 8, 30), hours("8-18", "0,30", "0")},
      {"after the last one: the first of the next day", At(2024, 3, 4, 18, 30), At(2024, 3, 5, 8),
       hours("8-18", "0,30", "0")},
      {"every second: the next one", At(2024, 3, 4, 10, 0, 0, 400), At(2024, 3, 4, 10, 0, 1),
       hours("0-23", "0-59", "0-59")},
      {"every second across midnight", At(2024, 3, 4, 23, 59, 59), At(2024, 3, 5), hours("0-23", "0-59", "0-59")},
      {"a weekend event on a Friday evening", At(2024, 3, 8, 20), At(2024, 3, 9, 9),
       [](IEventListItem& e) {
         e.SetWeekday(QStringLiteral("6-7"));
         e.SetHour(QStringLiteral("9"));
       }},
      {"weekday 7 is Sunday", At(2024, 3, 4, 10), At(2024, 3, 10), [](IEventListItem& e) { e.SetWeekday("7"); }},
      {"weekdays above 7 name no day", At(2024, 3, 4, 10), At(2024, 3, 11),
       [](IEventListItem& e) { e.SetWeekday("1,8-12"); }},
      {"only weekdays above 7: never", At(2024, 3, 4, 10), -1, [](IEventListItem& e) { e.SetWeekday("8-12"); }},
      {"day 31 skips the short months", At(2024, 4, 1, 0, 0, 1), At(2024, 5, 31),
       [](IEventListItem& e) { e.SetDay("31"); }},
      {"29 February searches years ahead", At(2025, 3, 1), At(2028, 2, 29),
       [](IEventListItem& e) {
         e.SetDay("29");
         e.SetMonth("2");
       }},
      {"31 February never comes", At(2024, 3, 4), -1,
       [](IEventListItem& e) {
         e.SetDay("31");
         e.SetMonth("2");
       }},
      {"a range of one number", At(2024, 3, 4, 10), At(2024, 5, 1), [](IEventListItem& e) { e.SetMonth("5-5"); }},
      {"a reversed range counts for nothing", At(2024, 3, 4, 10), -1, [](IEventListItem& e) { e.SetMonth("6-5"); }},
      {"this year", At(2024, 3, 4, 10), At(2024, 3, 5), [](IEventListItem& e) { e.SetYear(2024); }},
      {"last year: never", At(2024, 3, 4, 10), -1, [](IEventListItem& e) { e.SetYear(2023); }},
      {"disabled: never", At(2024, 3, 4, 10), -1, [](IEventListItem& e) { e.SetEnabled(false); }},
      {"expired: never", At(2024, 3, 4, 10), -1, [](IEventListItem& e) { e.SetExpiration(At(2024, 3, 4, 9)); }},
      {"expires later: fires", At(2024, 3, 4, 10), At(2024, 3, 5),
       [](IEventListItem& e) { e.SetExpiration(At(2024, 3, 6)); }},
      {"the occurrence lies at the expiration: never", At(2024, 3, 4, 10), -1,
       [](IEventListItem& e) { e.SetExpiration(At(2024, 3, 5)); }},
      {"the occurrence lies after the expiration: never", At(2024, 3, 4, 10), -1,
       [](IEventListItem& e) { e.SetExpiration(At(2024, 3, 4, 23)); }},
      // Clocks go forward at 02:00 on 31 March: that day has no 02:30.
      {"spring: the missing time moves to the next day", At(2024, 3, 30, 12), At(2024, 4, 1, 2, 30),
       hours("2", "30", "0")},
      {"spring, skipping repeated hours as well", At(2024, 3, 30, 12), At(2024, 4, 1, 2, 30), hours("2", "30", "0"),
       true},
      {"spring: 03:00 exists", At(2024, 3, 31, 1), At(2024, 3, 31, 3), hours("2-3", "0", "0")},
      // Clocks go back at 03:00 on 27 October: 02:00 to 02:59 come twice.
      {"autumn: fires when 02:30 first comes", At(2024, 10, 26, 12), At(2024, 10, 27, 2, 30),
       hours("2", "30", "0")},
      {"autumn: after firing, not again in the repeated hour", At(2024, 10, 27, 2, 30), At(2024, 10, 28, 2, 30),
       hours("2", "30", "0")},
      {"autumn with the option: the repeated hour is left out", At(2024, 10, 26, 12), At(2024, 10, 28, 2, 30),
       hours("2", "30", "0"), true},
      {"autumn with the option: the next moment outside it", At(2024, 10, 27, 1, 30), At(2024, 10, 27, 3),
       hours("1-3", "0", "0"), true},
      {"autumn without the option: 02:00 counts", At(2024, 10, 27, 1, 30), At(2024, 10, 27, 2),
       hours("1-3", "0", "0")},
  };
  for (const TNextCase& c : cases) {
    SCOPED_TRACE(c.name);
    f.SetSkipRepeatedHour(c.skipRepeatedHour);
    f.SetNow(c.now);
    ASSERT_NEAR(f.Instance()->FakeNow(), c.now, 1e-8) << Text(f.Instance()->FakeNow());
    Ref<IEventListItem> event = f.Factory().CreateEventListItem();
    {
      TUpdateScope update(*event);
      event->SetDescription(QString::fromLatin1(c.name));  // a change even for the defaults
      c.setup(*event);
    }
    EXPECT_EQ(Text(event->GetNextExecution()), Text(c.expected));
  }
}

TEST(EventList, AnEventStartsWithItsDefaultsAndNoNextExecution) {
  TEventFixture f;
  Ref<IEventListItem> event = f.Factory().CreateEventListItem();
  EXPECT_EQ(event->GetMonth(), QStringLiteral("1-12"));
  EXPECT_EQ(event->GetDay(), QStringLiteral("1-31"));
  EXPECT_EQ(event->GetWeekday(), QStringLiteral("1-7"));
  EXPECT_EQ(event->GetHour(), QStringLiteral("0"));
  EXPECT_TRUE(event->GetRunInAutomation());
  EXPECT_FALSE(event->GetRunInAssist());
  EXPECT_TRUE(event->GetEnabled());
  EXPECT_EQ(event->GetNextExecution(), -1);
  ASSERT_TRUE(event->GetActions());
  EXPECT_EQ(event->GetActions()->GetCount(), 0);
}

TEST(EventList, ANumberAbove255FailsTheChange) {
  TEventFixture f;
  Ref<IEventListItem> event = f.Factory().CreateEventListItem();
  EXPECT_THROW(event->SetHour(QStringLiteral("300")), ERangeError);
  EXPECT_EQ(event->GetNextExecution(), -1);
}

// --- the list and its worker -----------------------------------------------------------------

// Records the announcements of a list.
class TAnnouncements {
public:
  TAnnouncements(const Ref<IInstanceData>& instance, IObservable& list) : instance_(instance) {
    handle_ = instance->GetMessageDispatcher()->CreateQueue(recorder_.Proc(), false);
    list.AddObserver(handle_);
  }
  ~TAnnouncements() { instance_->GetMessageDispatcher()->DeleteQueue(handle_); }
  // "object ID/scheduled flag" of every "EVENTLIST_EVENT" so far.
  std::vector<std::pair<qint64, bool>> Events() {
    std::vector<std::pair<qint64, bool>> events;
    for (const auto& seen : recorder_.Seen())
      if (seen.message->GetMessageType() == QLatin1String("EVENTLIST_EVENT"))
        events.emplace_back(seen.message->GetData(0).toLongLong(), seen.message->GetData(1).toBool());
    return events;
  }

private:
  Ref<IInstanceData> instance_;
  TMessageRecorder recorder_;
  TMessageHandle handle_ = 0;
};

TEST(EventList, TheNextEventIsTheEarliestAndOfEqualOnesTheFirstInTheList) {
  TEventFixture f;
  f.SetNow(At(2024, 3, 4, 9));
  Ref<IEventList> list = f.NewList();
  EXPECT_EQ(list->GetNextExecution(), -1);
  EXPECT_FALSE(list->GetNextItem());
  Ref<IEventListItem> late = f.Event("12");
  Ref<IEventListItem> first = f.Event("10");
  Ref<IEventListItem> tie = f.Event("10");
  for (const auto& event : {late, first, tie}) list->Add(event);
  EXPECT_EQ(Text(list->GetNextExecution()), Text(At(2024, 3, 4, 10)));
  EXPECT_EQ(list->GetNextItem(), first);
  // An edit counts at once.
  first->SetHour(QStringLiteral("11"));
  EXPECT_EQ(list->GetNextItem(), tie);
}

TEST(EventList, EventsDueInTheSameSecondFireInListOrderOnTheWorkerThread) {
  TEventFixture f;
  f.SetNow(At(2024, 3, 4, 9, 59, 59));
  Ref<IEventList> list = f.NewList();
  TAnnouncements announcements(f.Instance(), *list);
  Ref<IEventListItem> second = f.Event("10");
  Ref<IEventListItem> first = f.Event("10");
  Ref<IEventListItem> later = f.Event("11");
  {
    TUpdateScope update(*list);
    for (const auto& event : {first, second, later}) list->Add(event);
  }
  // The worker sleeps 100 ms between passes: the clock is stepped to its next wake-up until both
  // announcements are out; their order, not their spacing, is the point. Other threads' later
  // wake-ups are never jumped to, so the clock cannot run past the events while the worker is
  // between two waits.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (announcements.Events().size() < 2 && std::chrono::steady_clock::now() < end) {
    const Nanoseconds deadline = f.clock.NextDeadline();
    if (deadline <= f.clock.Monotonic() + std::chrono::milliseconds(100)) f.clock.AdvanceTo(deadline);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::vector<std::pair<qint64, bool>> expected = {{first->GetObjectID(), false},
                                                         {second->GetObjectID(), false}};
  EXPECT_EQ(announcements.Events(), expected);
  // Each fired once, stamped and moved on to the next day; the list waits for the 11:00 one.
  for (const auto& event : {first, second}) {
    EXPECT_GE(event->GetLastExecution(), At(2024, 3, 4, 10));
    EXPECT_EQ(Text(event->GetNextExecution()), Text(At(2024, 3, 5, 10)));
  }
  EXPECT_EQ(list->GetNextItem(), later);
}

// Lets the worker go to sleep on the virtual clock, which then stands still: from here on only
// the test runs passes, so what they find is deterministic.
void ParkWorker(TEventFixture& f) {
  ASSERT_TRUE(WaitForDeadline(f.clock, f.clock.Monotonic() + std::chrono::milliseconds(100)));
}

TEST(EventList, NeitherADisabledListNorADisabledOrExpiredEventFires) {
  TEventFixture f;
  f.SetNow(At(2024, 3, 4, 9));
  Ref<IEventList> list = f.NewList();
  auto worker = std::dynamic_pointer_cast<TEventList>(list);
  ParkWorker(f);
  Ref<IEventListItem> event = f.Event("9", "30");
  list->Add(event);
  list->SetEnabled(false);
  EXPECT_FALSE(list->GetEnabled());
  // The studio clock reaches the event through the correction; the process clock stays put.
  f.Shift(1800);
  EXPECT_FALSE(worker->ExecuteDue());
  EXPECT_EQ(event->GetLastExecution(), 0);
  EXPECT_EQ(Text(list->GetNextExecution()), Text(At(2024, 3, 4, 9, 30)));

  list->SetEnabled(true);
  EXPECT_TRUE(worker->ExecuteDue());
  EXPECT_NEAR(event->GetLastExecution(), At(2024, 3, 4, 9, 30), 1e-8);
  EXPECT_EQ(Text(event->GetNextExecution()), Text(At(2024, 3, 5, 9, 30)));
  EXPECT_FALSE(worker->ExecuteDue());

  // An event's own flag silences it as well.
  Ref<IEventListItem> other = f.Event("9", "31");
  list->Add(other);
  other->SetEnabled(false);
  f.Shift(100);
  EXPECT_FALSE(worker->ExecuteDue());
  EXPECT_EQ(other->GetLastExecution(), 0);

  // And an occurrence after the expiration does not fire.
  Ref<IEventListItem> expiring = f.Event("9", "40");
  expiring->SetExpiration(At(2024, 3, 4, 9, 35));
  list->Add(expiring);
  f.Shift(600);
  EXPECT_FALSE(worker->ExecuteDue());
  EXPECT_EQ(expiring->GetLastExecution(), 0);
}

// Paste and drops carry events through a working copy of the target's kind (CreateEmpty, or a
// clone). Such a copy neither runs a worker nor fires: an event due in the second it is pasted
// runs once, from its own list, instead of also from the copy with its last execution stamped.
TEST(EventList, AWorkingCopyOfTheListIsInert) {
  TEventFixture f;
  f.SetNow(At(2024, 3, 4, 9));
  Ref<IEventList> list = f.NewList();
  ParkWorker(f);
  list->Add(f.Event("9", "30"));
  struct TCopy {
    const char* name;
    Ref<IEventList> copy;
  };
  const TCopy copies[] = {
      {"CloneList", std::dynamic_pointer_cast<IEventList>(list->CloneList())},
      {"CreateEmpty", std::dynamic_pointer_cast<IEventList>(list->CreateEmpty())},
  };
  copies[1].copy->Add(f.Event("9", "30"));
  f.Shift(1800);
  for (const TCopy& c : copies) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.copy);
    auto copy = std::dynamic_pointer_cast<TEventList>(c.copy);
    ASSERT_TRUE(copy);
    TAnnouncements announcements(f.Instance(), *copy);
    EXPECT_FALSE(copy->Schedules());
    EXPECT_FALSE(copy->ExecuteDue());
    ASSERT_EQ(copy->GetCount(), 1);
    EXPECT_EQ(copy->GetItem(0)->GetLastExecution(), 0);
    EXPECT_TRUE(announcements.Events().empty());
  }
  // The list itself still fires.
  EXPECT_TRUE(std::dynamic_pointer_cast<TEventList>(list)->ExecuteDue());
}

// --- files -----------------------------------------------------------------------------------

TEST(EventList, TheFileHoldsEventsWithoutClassAndWithTheirActions) {
  TEventFixture f;
  Ref<IEventList> list = f.NewList();
  Ref<IEventListItem> news = f.Event("7-9", "0,30");
  news->SetDescription(QStringLiteral("News"));
  news->SetPlaylist(1);
  f.actions.NewRecord(QStringLiteral("jingle"), news->GetActions());
  Ref<IEventListItem> off = f.Event("23");
  off->SetEnabled(false);
  off->SetRunInAutomation(false);
  list->Add(news);
  list->Add(off);

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("events.vre"));
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("<EventList/>");
  old.close();
  list->SaveToFile(path);
  // Written through a temporary file renamed over the old one: nothing else is left behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"events.vre"});

  auto root = CreateXMLDocFromFile(path)->GetDocumentElement();
  EXPECT_EQ(root->GetNodeName(), QStringLiteral("EventList"));
  ASSERT_EQ(ChildNames(root), (QStringList{"Event", "Event"}));
  auto first = root->GetChildNodes()->GetItem(0);
  for (int i = 0; !first->IsElement(); ++i) first = root->GetChildNodes()->GetItem(i + 1);
  EXPECT_FALSE(first->HasAttribute(QStringLiteral("Class")));
  // "Enabled" is an attribute, left out at its default like every other field.
  EXPECT_NE(first->GetAttribute(QStringLiteral("Enabled")), QStringLiteral("off"));
  const QStringList names = ChildNames(first);
  EXPECT_TRUE(names.contains(QStringLiteral("Hour")) && names.contains(QStringLiteral("ActionList")))
      << names.join(u',').toStdString();
  EXPECT_FALSE(names.contains(QStringLiteral("Enabled")));
  EXPECT_TRUE(list->GetXML(false).contains(QStringLiteral("Enabled=\"off\""))) << list->GetXML(false).toStdString();

  Ref<IEventList> back = f.NewList();
  back->LoadFromFile(path);
  ASSERT_EQ(back->GetCount(), 2);
  EXPECT_TRUE(back->GetItem(0)->Equals(news));
  EXPECT_EQ(back->GetItem(0)->GetActions()->GetCaptions(), news->GetActions()->GetCaptions());
  EXPECT_EQ(back->GetItem(0)->GetHour(), QStringLiteral("7-9"));
  EXPECT_FALSE(back->GetItem(1)->GetEnabled());
  EXPECT_FALSE(back->GetItem(1)->GetRunInAutomation());
  EXPECT_EQ(back->GetItem(1)->GetNextExecution(), -1);
}

void WriteFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

TEST(EventList, LoadsTheHandWrittenFormsOfTheFile) {
  TEventFixture f;
  f.SetNow(At(2024, 3, 4, 9));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("events.vre"));
  struct TCase {
    const char* name;
    QByteArray xml;
    QStringList descriptions;
  };
  const std::vector<TCase> cases = {
      {"an EventList root",
       "<EventList><Event Enabled=\"off\"><Hour>5</Hour><Description>a</Description>"
       "<ActionList><Action Class=\"TestRecord\"><Name>x</Name></Action></ActionList></Event></EventList>",
       {"a"}},
      {"an EventList inside another root; the last one counts",
       "<Config><Other/><EventList><Event><Description>old</Description></Event></EventList>"
       "<EventList><Event><Description>b</Description></Event><Event><Description>c</Description></Event>"
       "</EventList></Config>",
       {"b", "c"}},
      {"a root without an EventList keeps the list", "<Config><Other/></Config>", {"keep"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IEventList> list = f.NewList();
    Ref<IEventListItem> keep = f.Event("1");
    keep->SetDescription(QStringLiteral("keep"));
    list->Add(keep);
    WriteFile(path, c.xml);
    list->LoadFromFile(path);
    QStringList descriptions;
    for (int i = 0; i < list->GetCount(); ++i) descriptions << list->GetItem(i)->GetDescription();
    EXPECT_EQ(descriptions, c.descriptions);
  }
  // The first form: "Enabled" as an attribute, and the nested action list.
  Ref<IEventList> list = f.NewList();
  WriteFile(path, cases[0].xml);
  list->LoadFromFile(path);
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_FALSE(list->GetItem(0)->GetEnabled());
  EXPECT_FALSE(list->GetItem(0)->GetRunInAutomation());  // an absent element reads as false
  EXPECT_EQ(list->GetItem(0)->GetActions()->GetCount(), 1);
}

TEST(EventList, AnEventWithANumberAbove255IsLoggedAndTheRestLoads) {
  TEventFixture f;
  f.SetNow(At(2024, 3, 4, 9));
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("events.vre"));
  WriteFile(path,
            "<EventList><Event><Hour>10</Hour><Description>a</Description></Event>"
            "<Event><Hour>300</Hour><Description>bad</Description></Event>"
            "<Event><Hour>11</Hour><Description>c</Description></Event></EventList>");
  TErrorLogCapture log;
  Ref<IEventList> list = f.NewList();
  list->LoadFromFile(path);
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetItem(0)->GetDescription(), QStringLiteral("a"));
  EXPECT_EQ(list->GetItem(1)->GetDescription(), QStringLiteral("c"));
  EXPECT_EQ(Text(list->GetItem(1)->GetNextExecution()), Text(At(2024, 3, 4, 11)));
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_TRUE(log.Lines().join(u'\n').contains(QStringLiteral("item 2"))) << log.Lines().join(u'\n').toStdString();
}

}  // namespace
