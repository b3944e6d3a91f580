// The screen-object family as the factory offers it, and the time displays on a clock that moves
// only when told: the hour countdown around the top of the hour, next event and event countdown
// with and without a due event, the talk timer's clicks and remote commands, the formats and the
// player countdown's choice over the playing players.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "application/factory.h"
#include "application/remote_controller.h"
#include "base/clock.h"
#include "editors/tools/time_tool_windows.h"
#include "editors_test_support.h"
#include "framework/config_string_list.h"
#include "framework/conversions.h"
#include "framework/exception.h"
#include "framework/update_object.h"
#include "gui/button_skin.h"
#include "gui/gui_test_support.h"
#include "model/event_list.h"
#include "model/playout_instance.h"

namespace velora {
namespace {

using test::Find;

// An instance of the playout role as far as the time windows look at it: the instance and its
// event list, without playlists.
class TEventInstance : public TInstanceData, public virtual IPlayoutInstance {
 public:
  using TInstanceData::TInstanceData;
  void InitializePlayout() override {}
  // With a count of zero no index is valid, which is why GetPlaybackControl throws for whatever it
  // is given.
  int GetPlaybackControlCount() override { return 0; }
  Ref<IPlaybackControl> GetPlaybackControl(int) override { throw ERangeError(); }
  Ref<IEventList> GetEventList() override { return events; }
  void SaveEventList() override {}
  // Null until the fixture fills it after Initialize, and reset by the fixture before Finalize. It
  // is public so that the fixture can do both.
  Ref<IEventList> events;
};

// A time on one fixed day, so that differences between two of these values are plain differences
// in the time of day. A time that cannot be encoded fails the test but still returns.
TDateTime At(int h, int n, int s, int ms = 0) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime(2026, 3, 4, h, n, s, ms, value));
  return value;
}

// One process clock for all of these tests, never destroyed: a thread of the program that wakes
// late from a wait begun on it still finds it.
VirtualClock& TimeWindowsClock() {
  // Made on the first call and shared from then on, so the time one test advances is still there
  // in the next. Tests therefore set the instance's time with SetNow or measure from a start of
  // their own.
  static VirtualClock* clock = new VirtualClock();
  return *clock;
}

// Builds an instance with an event list on the virtual clock. Members are destroyed in reverse
// order, so the windows go first, then the instance, its directory and at last the scope that put
// the clock in place; the instance never outlives the clock setting it was made under.
class TimeWindows : public ::testing::Test {
 protected:
  TimeWindows() : clock_(TimeWindowsClock()), scoped_(clock_) {
    // The configuration directory has to exist before the instance is created over this root.
    QDir().mkpath(root_.path() + QStringLiteral("/config"));
    instance_ = TInstanceData::Create<TEventInstance>(root_.path(), kAllInstanceConfigParts, {}, {},
                                                      &test::CoreGUIClasses());
    instance_->Initialize();
    // An inert list, without a worker: only its times are read here.
    instance_->events = CreateObject<TEventList>(instance_, false);
  }
  // The order matters: windows and event list are let go first, then the instance is finalized,
  // and then events run until the fixture holds the last reference. That makes instance_ the one
  // whose release destroys the instance. If something keeps a reference past the limit, the test
  // fails here.
  ~TimeWindows() override {
    windows_.clear();
    instance_->events.reset();
    instance_->Finalize();
    // Gone on this thread, before the clock it ran on.
    EXPECT_TRUE(test::RunEventsUntil([this] { return instance_.use_count() == 1; }, 10000));
  }

  // A window of class `classID` made by the factory, as the screen-object list makes it.
  TBaseToolWindowForm* Make(const QString& classID) {
    auto window = std::dynamic_pointer_cast<IToolWindow>(
        FactoryOf(instance_).CreateObjectByClassID(QString::fromLatin1(IToolWindow::IID), classID));
    EXPECT_TRUE(window) << classID.toStdString();
    if (!window) return nullptr;
    // Keeps the window alive for the test, as callers get a bare pointer to its form.
    windows_.push_back(window);
    return window->GetForm();
  }
  // Adds the cast to the form class that a test needs. A failed creation comes through as null,
  // and a form of another class becomes null in the cast; both are reported here.
  template <class T>
  T* Make(const char* classID) {
    auto* form = dynamic_cast<T*>(Make(QString::fromLatin1(classID)));
    EXPECT_TRUE(form) << classID;
    return form;
  }
  // Moves the instance's time and leaves the clock alone. The correction is the distance from the
  // local time: with 08:00:00 on the clock and 09:59:58.5 wanted, it is 1:59:58.5. The value holds
  // until the clock is advanced.
  void SetNow(TDateTime corrected) { instance_->SetTimeCorrection(corrected - LocalNow()); }
  void AddEvent(const QString& hour, const QString& minute) {
    Ref<IEventListItem> event = FactoryOf(instance_).CreateEventListItem();
    {
      // The inner block ends the update before the item is added, so the list receives a finished
      // event and not one with just its hour set.
      TUpdateScope update(*event);
      event->SetHour(hour);
      event->SetMinute(minute);
      event->SetSecond(QStringLiteral("0"));
    }
    instance_->events->Add(event);
  }
  // Calls the update directly instead of waiting for a tick, so the text belongs to exactly the
  // time set before the call.
  static QString Shown(TBaseTimeToolWindowForm* window) {
    window->UpdateTime();
    return window->Text();
  }
  // Sends a remote command and runs the GUI thread until `arrived` holds.
  void Remote(const QString& command, const std::function<bool()>& arrived) {
    instance_->GetRemoteController()->ExecuteCommand(command);
    EXPECT_TRUE(test::RunEventsUntil(arrived)) << command.toStdString();
  }

  VirtualClock& clock_;
  ScopedClock scoped_;
  QTemporaryDir root_;
  Ref<TEventInstance> instance_;
  std::vector<Ref<IToolWindow>> windows_;
};

TEST_F(TimeWindows, TheFamilyAsTheFactoryOffersIt) {
  const int text = 32;  // the text base's default font, in pixels
  // The extended button's height depends on the skin's fonts, so the expected value is computed
  // from a default skin and not written down as a number.
  TALButtonSkin skin;
  const int button = skin.GetMaxFontHeight() + 14;  // the default skin's largest font
  struct Row {
    const char* id;
    const char* description;
    int capabilities;
    // Measured first, while the window still has its default border.
    int height;           // with no border
    // False for windows that bring a height of their own: the LED clock stays at 150 whatever its
    // border.
    bool margins = true;  // the border adds to the height
  } rows[] = {
      {"Time", "Date or time", 0, text},
      {"HourCountdown", "Countdown to top of the hour", 0, text},
      {"NextEvent", "Time of next event", twcapAutoHide, text},
      {"EventCountdown", "Countdown to next event", twcapAutoHide, text},
      {"TalkTimer", "Talk timer", twcapRemote, text},
      {"PlayerCountdown", "Player countdown", twcapAutoHide, text},
      {"LEDClock", "LED Clock", 0, 150, false},
      {"StaticText", "Static Text", twcapRemote, text},
      {"CommentViewer", "Comment Viewer", twcapRemote, 200, false},
      {"OnAirStatus", "On Air Status", 0, text},
      {"OnAirSwitch", "On Air Switch", 0, text},
      {"Image", "Image", 0, 0, false},
      {"Button", "Simple Button", twcapRemote, 13 + 14},
      {"ExtendedButton", "Extended Button", twcapRemote, button},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    TBaseToolWindowForm* window = Make(QString::fromLatin1(row.id));
    // Stops the test here, as the lines below use the pointer.
    ASSERT_TRUE(window);
    EXPECT_EQ(window->FormClassInfo().GetClassDescription(), QString::fromLatin1(row.description));
    EXPECT_EQ(window->GetCapabilities(), row.capabilities);
    EXPECT_EQ(window->GetPreferredHeight(), row.height);
    // The border counts at the top and at the bottom: a width of 3 adds 6, so a text window goes
    // from 32 to 38.
    window->SetBorderWidth(3);
    EXPECT_EQ(window->GetPreferredHeight(), row.margins ? row.height + 6 : row.height);

    // The two capability keys are stored only with their capability.
    window->SetAutoHide(true);
    window->SetRemoteID(QStringLiteral("X1"));
    Ref<IConfigValues> stored = window->GetConfig();
    EXPECT_EQ(stored->IndexOfName(QStringLiteral("AutoHide")) >= 0,
              bool(row.capabilities & twcapAutoHide));
    EXPECT_EQ(stored->IndexOfName(QStringLiteral("RemoteID")) >= 0,
              bool(row.capabilities & twcapRemote));

    // Every key comes back on a new window of the class.
    TBaseToolWindowForm* copy = Make(QString::fromLatin1(row.id));
    copy->SetConfig(stored);
    // Comparing the whole text finds a key that is lost, added or changed on the way, without
    // naming the keys one by one.
    EXPECT_EQ(copy->GetConfig()->GetText(), stored->GetText());
  }
}

TEST_F(TimeWindows, DefaultsAndCaptionsPerClass) {
  struct Row {
    const char* id;
    QString timeFormat, textFormat, caption;
  } rows[] = {
      {"Time", UserFormatSettings().LongTimeFormat, "%s",
       "Date or time (" + UserFormatSettings().LongTimeFormat + ")"},
      {"HourCountdown", "nn:ss", "- %s", "Countdown to top of the hour"},
      {"NextEvent", UserFormatSettings().LongTimeFormat, "%s", "Time of next event"},
      {"EventCountdown", "nn:ss", "- %s", "Countdown to next event"},
      {"TalkTimer", "hh:n!n:ss", "%s", "Talk timer"},
      {"PlayerCountdown", "nn:ss", "%s", "Player countdown (Remaining time)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    auto* window = dynamic_cast<TBaseTimeToolWindowForm*>(Make(QString::fromLatin1(row.id)));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->TimeFormat(), row.timeFormat);
    EXPECT_EQ(window->TextFormat(), row.textFormat);
    EXPECT_EQ(window->GetCaption(), row.caption);
  }
  // The talk timer starts with a remote ID already set; the test of its commands relies on it.
  EXPECT_EQ(Make<TTalkTimerToolWindowForm>("TalkTimer")->RemoteID(), QStringLiteral("TALKTIMER"));
}

// Seconds left are rounded up. At 09:59:58.500 there are 1.5 seconds to go, shown as 00:02, and at
// 09:59:59.001 it is 0.999, shown as 00:01. The whole first second of the hour stays at 00:00.
// From 10:00:01 the next hour counts, with 3599 seconds left, which is 59:59.
TEST_F(TimeWindows, TheHourCountdownTurnsOverOneSecondAfterTheTopOfTheHour) {
  auto* window = Make<THourCountdownToolWindowForm>("HourCountdown");
  const struct {
    TDateTime now;
    const char* shown;
  } cases[] = {
      {At(9, 59, 58, 500), "- 00:02"}, {At(9, 59, 59, 1), "- 00:01"}, {At(10, 0, 0), "- 00:00"},
      {At(10, 0, 0, 999), "- 00:00"},  {At(10, 0, 1), "- 59:59"},     {At(10, 0, 1, 1), "- 59:59"},
      {At(10, 30, 0), "- 30:00"},
  };
  for (const auto& c : cases) {
    SetNow(c.now);
    // The message gives the time with milliseconds, since several rows differ by nothing else.
    EXPECT_EQ(Shown(window), QString::fromLatin1(c.shown))
        << FormatDateTimeEx("hh:nn:ss.zzz", c.now).toStdString();
  }
}

TEST_F(TimeWindows, NextEventAndEventCountdownFollowTheEventList) {
  auto* next = Make<TNextEventToolWindowForm>("NextEvent");
  auto* countdown = Make<TEventCountdownToolWindowForm>("EventCountdown");
  // Replaces the default, which follows the user's settings, so that the expected text is the same
  // on any machine.
  next->SetTimeFormat(QStringLiteral("hh:nn:ss"));
  for (TBaseTimeToolWindowForm* w :
       std::initializer_list<TBaseTimeToolWindowForm*>{next, countdown}) {
    // Visibility depends on three things here: the window has to be active, and with auto-hide it
    // also needs an event that is due. The updates made by Shown apply the result.
    w->SetActive(true);
    w->SetAutoHide(true);
    w->show();
  }
  SetNow(At(9, 0, 0));
  // Nothing due: the dashes, and hidden with auto-hide.
  EXPECT_EQ(Shown(next), QStringLiteral("----"));
  EXPECT_EQ(Shown(countdown), QStringLiteral("----"));
  EXPECT_FALSE(next->isVisible());
  EXPECT_FALSE(countdown->isVisible());
  countdown->SetAutoHide(false);
  // Changing the option is followed by an update, because that is where the visibility is worked
  // out again.
  Shown(countdown);
  EXPECT_TRUE(countdown->isVisible());
  countdown->SetAutoHide(true);

  // An event one hour and five minutes away: the default format leaves the hour out.
  AddEvent(QStringLiteral("10"), QStringLiteral("5"));
  EXPECT_EQ(Shown(next), QStringLiteral("10:05:00"));
  // From 09:00:00 to 10:05:00 it is 1:05:00; nn:ss prints the minutes and seconds of that, so
  // 05:00 appears and not 65:00.
  EXPECT_EQ(Shown(countdown), QStringLiteral("- 05:00"));
  EXPECT_TRUE(next->isVisible());
  EXPECT_TRUE(countdown->isVisible());
  // Seconds left round up.
  SetNow(At(10, 4, 58, 1));
  // From 10:04:58.001 there are 1.999 seconds left, which show as 2.
  EXPECT_EQ(Shown(countdown), QStringLiteral("- 00:02"));
  // An inactive window stays hidden whatever is due.
  countdown->SetActive(false);
  Shown(countdown);
  EXPECT_FALSE(countdown->isVisible());
}

TEST_F(TimeWindows, AnInvalidFormatShowsTheErrorAndIsRetried) {
  auto* window = Make<TTimeToolWindowForm>("Time");
  SetNow(At(14, 3, 9));
  window->SetTimeFormat(QStringLiteral("hh:nn"));
  // %d is not a placeholder the text format knows, so applying it fails and the message quoting
  // the format takes the place of the time.
  window->SetTextFormat(QStringLiteral("%d o'clock"));
  const QString error = Shown(window);
  EXPECT_TRUE(error.contains(QStringLiteral("%d o'clock"))) << error.toStdString();
  // The next tick tries again with what is set then.
  window->SetTextFormat(QStringLiteral("It is %s"));
  // The earlier failure must leave nothing behind: correcting the format is enough, and the 9
  // seconds of 14:03:09 are left out by hh:nn.
  EXPECT_EQ(Shown(window), QStringLiteral("It is 14:03"));
  // A percent sign at the end has nothing to introduce and is refused.
  EXPECT_THROW(ApplyTextFormat(QStringLiteral("%"), QStringLiteral("x")), EConvertError);
  // Both placeholders take the same value, and a doubled percent sign yields a single one.
  EXPECT_EQ(ApplyTextFormat(QStringLiteral("%s %% %s"), QStringLiteral("x")),
            QStringLiteral("x % x"));
}

TEST_F(TimeWindows, TheTalkTimerCountsFromItsStartAndTakesItsCommands) {
  auto* timer = Make<TTalkTimerToolWindowForm>("TalkTimer");
  timer->resize(200, 50);
  timer->show();
  // Moves the virtual clock, so an hour of talk passes without waiting. Seconds are turned into
  // whole milliseconds: 5.2 becomes 5200.
  const auto advance = [this](double seconds) {
    clock_.Advance(std::chrono::milliseconds(qint64(seconds * 1000)));
  };
  timer->SetText(QStringLiteral("Talk"));
  // Stopped, it keeps its text.
  advance(3);
  // The clock has moved by 3 seconds, but a stopped timer leaves its text alone on an update.
  EXPECT_EQ(Shown(timer), QStringLiteral("Talk"));
  // A click starts it from zero.
  QTest::mouseClick(timer->TextPanel(), Qt::LeftButton);
  EXPECT_TRUE(timer->Running());
  advance(5.2);
  // Elapsed time is rounded down, unlike the countdowns: 5.2 seconds show as 0:05.
  EXPECT_EQ(Shown(timer), QStringLiteral("0:05"));
  // Adds 749 seconds to the 5.2 already run, 754.2 in all, which is 12:34.
  advance(12 * 60 + 29);
  EXPECT_EQ(Shown(timer), QStringLiteral("12:34"));
  // Takes the total to one hour, two minutes and three seconds: 2969 more seconds after 754.2 make
  // 3723.2. The hour part appears only now that there is one.
  advance(3600 - 12 * 60 - 34 + 2 * 60 + 3);
  EXPECT_EQ(Shown(timer), QStringLiteral("1:02:03"));
  // A second click stops it; the text stays.
  QTest::mouseClick(timer->TextPanel(), Qt::LeftButton);
  EXPECT_FALSE(timer->Running());
  advance(10);
  EXPECT_EQ(Shown(timer), QStringLiteral("1:02:03"));

  // Remote commands after its ID, compared exactly.
  const auto running = [timer] { return timer->Running(); };
  const auto stopped = [timer] { return !timer->Running(); };
  const auto zero = [timer] { return timer->Text() == QLatin1String("0:00"); };
  // On a stopped timer a reset sets the text to zero but does not start it.
  Remote(QStringLiteral("TALKTIMER RESET"), zero);
  EXPECT_FALSE(timer->Running());
  Remote(QStringLiteral("TALKTIMER START"), running);
  advance(7);
  EXPECT_EQ(Shown(timer), QStringLiteral("0:07"));
  // On a running timer a reset moves the start to now and lets it run on: 2 seconds later it shows
  // 0:02 and not 0:09.
  Remote(QStringLiteral("TALKTIMER RESET"), zero);
  EXPECT_TRUE(timer->Running());
  advance(2);
  EXPECT_EQ(Shown(timer), QStringLiteral("0:02"));
  Remote(QStringLiteral("TALKTIMER START/STOP"), stopped);
  Remote(QStringLiteral("TALKTIMER START/STOP"), running);
  // Starting again begins at zero and does not carry on from the 0:02 shown before the stop.
  EXPECT_EQ(timer->Text(), QStringLiteral("0:00"));
  Remote(QStringLiteral("TALKTIMER STOP"), stopped);
  // Other windows' commands and other spellings pass it by: the reset after them shows they came.
  advance(4);
  // Any text other than 0:00 will do: it makes the wait for the reset below a real one.
  timer->SetText(QStringLiteral("Talk"));
  Remote(QStringLiteral("OTHER START"), [] { return true; });
  // Nothing is awaited for this one and the one before, since an ignored command has no effect to
  // see.
  Remote(QStringLiteral("TALKTIMER start"), [] { return true; });
  Remote(QStringLiteral("TALKTIMER RESET"), zero);
  // A reset keeps the running state, so a start wrongly accepted from either command would still
  // be visible here.
  EXPECT_FALSE(timer->Running());
}

TEST_F(TimeWindows, ADoubleClickOnTheClockOpensTheTimeAdjustment) {
  auto* clock = Make<TTimeToolWindowForm>("Time");
  clock->resize(200, 50);
  clock->show();
  // Has to be in place before the double click: the dialog is modal, so the click does not return
  // until something closes it.
  test::TModalResponder responder({[](QWidget* dialog) { dialog->close(); }});
  QTest::mouseDClick(clock->TextPanel(), Qt::LeftButton);
  // Compares the whole list, so a second dialog would fail the test as well.
  EXPECT_EQ(responder.Seen(), QStringList{QStringLiteral("Adjust Internal Time")});
}

TEST_F(TimeWindows, TheSettingsDialogPreviewsTheFormats) {
  auto* window = Make<THourCountdownToolWindowForm>("HourCountdown");
  // A quarter to nine leaves 15:00 to the top of the hour, the value that the preview shows below.
  SetNow(At(8, 45, 0));
  // Made without a parent, so the test owns the form and deletes it.
  std::unique_ptr<TBaseToolWindowConfigForm> form(window->GetConfigForm(nullptr));
  // The controls are looked up by name below, so the form has to be loaded first.
  form->EnsureLoaded();
  auto* tabs = Find<QTabWidget>(form.get(), QStringLiteral("pcConfig"));
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Appearance"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("Advanced"));
  auto* timeFormat = Find<QComboBox>(form.get(), QStringLiteral("cbTimeFormat"));
  QStringList choices;
  for (int i = 0; i < timeFormat->count(); ++i) choices << timeFormat->itemText(i);
  EXPECT_EQ(choices, (QStringList{"hh:nn:ss", "t", "tt", "dd.mm.yyyy", "ddd, dd.mm.yyyy",
                                  "dddd, dd.mm.yyyy", "ddddd", "dddddd", "ddddd, tt"}));
  // The window's nn:ss is not among the choices listed above, yet the box has to show it as its
  // current text.
  EXPECT_EQ(timeFormat->currentText(), QStringLiteral("nn:ss"));
  auto* preview = dynamic_cast<TBaseTextToolWindowConfigForm*>(form.get())->Preview();
  EXPECT_EQ(preview->text(), QStringLiteral("- 15:00"));
  auto* textFormat = Find<QLineEdit>(form.get(), QStringLiteral("edTextFormat"));
  textFormat->clear();
  // Typed key by key, so the preview also meets the incomplete "left %" on the way and has to
  // recover from it with the next key.
  QTest::keyClicks(textFormat, QStringLiteral("left %s"));
  EXPECT_EQ(preview->text(), QStringLiteral("left 15:00"));
  textFormat->setText(QStringLiteral("%x"));
  // An invalid format gives a message in the preview; the dialog stays usable, as the next text
  // shows.
  EXPECT_TRUE(preview->text().contains(QStringLiteral("invalid"))) << preview->text().toStdString();
  textFormat->setText(QStringLiteral("%s!"));
  form->OkClick();
  // The window takes over the text that the box held last, not one of the formats tried before it.
  EXPECT_EQ(window->TextFormat(), QStringLiteral("%s!"));
}

// --- player countdown ------------------------------------------------------------------------

TPlayerCountdownReading Playing(TTimeValue position, TTimeValue end) {
  // A player in the middle of an item, with times in seconds. Duration equals the end unless a
  // test changes it, and cue-in, outro, warning and ramp keep their defaults.
  TPlayerCountdownReading r;
  r.Counts = true;
  r.Playing = true;
  r.Position = position;
  r.End = end;
  r.Duration = end;
  return r;
}

TEST(PlayerCountdown, ChoosesOverThePlayingPlayers) {
  TPlayerCountdownReading live;  // playing, but nothing to count (a live feed)
  live.Playing = true;
  TPlayerCountdownReading older = Playing(10, 215);   // 3:25 left
  TPlayerCountdownReading newer = Playing(100, 130);  // 0:30 left
  // With position 100 and end 130, these values give one result per type: 60 seconds since the
  // cue-in at 40, 20 to the outro at 120, and 30 to the end, which lies within the warning of 40.
  newer.CueIn = 40;
  newer.Outro = 120;
  newer.EOFWarning = 40;
  TPlayerCountdownReading ramp = Playing(5, 200);
  ramp.RampValue = 12;
  ramp.RampText = QStringLiteral("0:07/0:12");
  // Five seconds beyond the end: the remaining time is used up, and whether EOF appears depends on
  // the option alone.
  TPlayerCountdownReading pastEnd = Playing(205, 200);
  pastEnd.EOFWarning = 10;
  // 100 seconds are left and the warning covers the last 10, so nothing is due yet.
  TPlayerCountdownReading beforeWarning = Playing(100, 200);
  beforeWarning.EOFWarning = 10;
  // Five seconds past the outro, which has to show as 0:00 and not as a negative time.
  TPlayerCountdownReading afterOutro = Playing(125, 200);
  afterOutro.Outro = 120;

  const TPlayerCountdownOptions none;
  const TPlayerCountdownOptions eofPast{pcoEOFWarningAfterEffectiveEnd};
  const TPlayerCountdownOptions newest{pcoOnlyMostRecentPlayer};
  // The lists start with the most recent player, so {newer, older} gives 0:30 with the newest-only
  // option and the longer 3:25 without it. No player at all gives an empty text. A player with
  // nothing to count gives 0:00, except for ramp and EOF, which stay empty. The expected minutes
  // have no leading zero, although nn:ss is passed in.
  const struct {
    const char* name;
    TPlayerCountdownType type;
    TPlayerCountdownOptions options;
    std::vector<TPlayerCountdownReading> players;
    const char* text;
  } cases[] = {
      {"no player", pctRemain, none, {}, ""},
      {"no player, elapsed", pctElapsed, none, {}, ""},
      {"no player, ramp", pctRamp, none, {}, ""},
      {"no player, EOF", pctEOF, eofPast, {}, ""},
      {"none counting, remaining", pctRemain, none, {live}, "0:00"},
      {"none counting, elapsed", pctElapsed, none, {live}, "0:00"},
      {"none counting, duration", pctDuration, none, {live}, "0:00"},
      {"none counting, outro", pctOutro, none, {live}, "0:00"},
      {"none counting, ramp", pctRamp, none, {live}, ""},
      {"none counting, EOF", pctEOF, eofPast, {live}, ""},
      {"the longer remaining time", pctRemain, none, {newer, older}, "3:25"},
      {"the newest only", pctRemain, newest, {newer, older}, "0:30"},
      {"elapsed from the cue-in", pctElapsed, newest, {newer}, "1:00"},
      {"time to the outro", pctOutro, none, {newer}, "0:20"},
      {"after the outro", pctOutro, none, {afterOutro}, "0:00"},
      {"no outro", pctOutro, none, {older}, "0:00"},
      {"the ramp's own text", pctRamp, none, {ramp}, "0:07/0:12"},
      {"EOF within the warning", pctEOF, none, {newer}, "0:30"},
      {"EOF before the warning", pctEOF, eofPast, {beforeWarning}, ""},
      {"past the end with the option", pctEOF, eofPast, {pastEnd}, "EOF"},
      {"past the end without it", pctEOF, none, {pastEnd}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlayerCountdownText(c.type, c.options, c.players, QStringLiteral("nn:ss")),
              QString::fromLatin1(c.text));
  }
  // A player that is not playing counts no ramp and no EOF warning.
  TPlayerCountdownReading paused = newer;
  // Everything else stays as in the reading that gave 0:30 for EOF above, so the empty text is due
  // to the pause. The remaining time does not ask whether the player runs.
  paused.Playing = false;
  EXPECT_EQ(PlayerCountdownText(pctEOF, none, {paused}, QStringLiteral("nn:ss")), QString());
  EXPECT_EQ(PlayerCountdownText(pctRemain, none, {paused}, QStringLiteral("nn:ss")),
            QStringLiteral("0:30"));
}

TEST_F(TimeWindows, ThePlayerCountdownWithoutPlayersAndItsStoredOptions) {
  auto* window = Make<TPlayerCountdownToolWindowForm>("PlayerCountdown");
  // The option is on by default, which matters below, where stored values switch it off.
  EXPECT_EQ(window->CountdownOptions(), TPlayerCountdownOptions{pcoEOFWarningAfterEffectiveEnd});
  window->SetCountdownType(pctRamp);
  EXPECT_EQ(window->GetCaption(), QStringLiteral("Player countdown (Remaining ramp)"));
  window->SetActive(true);
  window->SetAutoHide(true);
  window->show();
  // No playout engine here: no player, the empty text, hidden with auto-hide.
  window->SetTextFormat(QStringLiteral("[%s]"));
  // The brackets are missing on purpose: an empty countdown is shown as an empty text, without the
  // text format around it, where "[]" would count as content.
  EXPECT_EQ(Shown(window), QString());
  EXPECT_FALSE(window->isVisible());
  window->SetAutoHide(false);
  // The update applies the changed option; without auto-hide an empty window stays on screen.
  Shown(window);
  EXPECT_TRUE(window->isVisible());

  // Stored values without the option keys have every option off; an unknown type keeps the type.
  auto stored = TConfigStringList::Create();
  stored->WriteString(QStringLiteral("CountdownType"), QStringLiteral("Sideways"));
  window->SetConfig(stored);
  // A missing key means off and not unchanged, so the default option set at creation is gone after
  // this.
  EXPECT_TRUE(window->CountdownOptions().IsEmpty());
  // The type follows the other rule: "Sideways" names none, so the ramp chosen above stays.
  EXPECT_EQ(window->CountdownType(), pctRamp);
  stored->WriteString(QStringLiteral("CountdownType"), QStringLiteral("Outro"));
  stored->WriteOnOff(QStringLiteral("OnlyMostRecentPlayer"), true);
  // Loads the same list again, now with a known type and one option key: the type changes, and
  // just the option that is stored as on is set.
  window->SetConfig(stored);
  EXPECT_EQ(window->CountdownType(), pctOutro);
  EXPECT_EQ(window->CountdownOptions(), TPlayerCountdownOptions{pcoOnlyMostRecentPlayer});
}

}  // namespace
}  // namespace velora
