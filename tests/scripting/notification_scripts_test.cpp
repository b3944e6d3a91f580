// Background scripts in a playout instance rendered offline: loading at the instance's start,
// the events as their senders send them, in order; the timer; run-time and load errors with their
// positions; the time limit; locks an event keeps; reloading a changed or a created file; unloading
// at the end.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <sstream>

#include "application/factory.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "playout_instance_test_support.h"
#include "scripting/notification_scripts.h"
#include "scripting/script_folders.h"
#include "scripting/scripting_module.h"
#include "scripting_test_support.h"
#include "application/audio_device_config.h"
#include "application/serial_ports.h"
#include "playout/cartwall_control.h"
#include "playout/cartwall_items.h"
#include "playout/cartwall_page.h"
#include "playout/cartwall_player.h"
#include "playout/player_control.h"
#include "playout/source_control.h"
#include "socat_cable.h"

namespace velora {
namespace {

using test::ScriptOutput;
using test::WriteText;

// Tests add settings and script files first, then call Start, then send events and wait for their
// effect. There are two ways to wait: WaitForLog and WaitForOutput pump messages in real time,
// while StepClock also moves the instance's virtual clock, which the timer and the reloading of
// files need.
struct TBackgroundScripts : ::testing::Test {
  // Settings of category "scripting" are written before the start; the script files too.
  void Setting(const QString& section, const QString& key, const QString& value) {
    start.env.WriteSetting(scripting::kScriptingCategory, section, key, value);
  }
  // The index makes the section name, NotificationScript0 and so on, and is the one the tests pass
  // to GetScript. Null strings have a meaning of their own: null options write no Options key at
  // all, and a null text writes no file, so the section names a script that does not exist.
  void AddScript(int index, const QString& name, const QString& text, const QString& options = QStringLiteral("AutoReload")) {
    const QString section = QStringLiteral("NotificationScript%1").arg(index);
    Setting(section, QStringLiteral("Type"), QStringLiteral("NotificationScript"));
    Setting(section, QStringLiteral("Filename"), name);
    if (!options.isNull()) Setting(section, QStringLiteral("Options"), options);
    if (!text.isNull()) WriteText(Scripts() + name, text);
  }
  QString Scripts() const { return start.Root() + QStringLiteral("Scripts/"); }
  // The order is needed. Print has to be registered before the scripts are compiled, and the
  // output left by an earlier test must be cleared before an OnLoad can print. Passing false
  // leaves out Startup, the point at which the scripts are loaded.
  void Start(bool startup = true) {
    start.Start(test::ScriptingClasses());
    test::RegisterPrint(start.env.instance);
    ScriptOutput().clear();
    if (startup) Services().Startup();
  }
  IInstanceServices& Services() { return dynamic_cast<IInstanceServices&>(*start.env.instance); }
  Ref<INotificationScriptList> List() {
    auto module = std::dynamic_pointer_cast<scripting::TScriptingModule>(GetModule<IScriptingModule>(start.env.instance, true));
    return module->GetNotificationScripts();
  }
  QStringList Log() { return test::LogLines(start.env.instance); }
  // Succeeds as soon as some log line contains the text, also one that was there before the call.
  // Tests that count lines therefore look at the log themselves.
  bool WaitForLog(const QString& text) {
    return test::PumpUntil([&] { return !Log().filter(text).isEmpty(); });
  }
  // Compares the whole output since it was last cleared, so a line too many fails as well as a
  // missing one. Callers pass the accumulated text.
  bool WaitForOutput(const std::string& text) {
    return test::PumpUntil([&] { return ScriptOutput() == text; });
  }
  // Steps the instance's virtual clock 10 ms at a time until `done` holds or `span` has passed.
  bool StepClock(std::chrono::milliseconds span, const std::function<bool()>& done = [] { return false; }) {
    // A round checks the condition, advances the virtual clock by 10 ms and pumps messages for 2
    // ms of real time; the predicate that stays false makes the pump use that time up. A span of
    // 1500 ms thus takes 150 rounds. Many tests expect false here, to show that something did not
    // happen within the span.
    for (auto passed = std::chrono::milliseconds(0); passed < span; passed += std::chrono::milliseconds(10)) {
      if (done()) return true;
      start.env.Clock().Advance(std::chrono::milliseconds(10));
      test::PumpUntil([] { return false; }, std::chrono::milliseconds(2));
    }
    // One more look after the last step, since the loop checks before it advances and would miss
    // what the final 10 ms brought.
    return done();
  }
  // Looks for a part of the output, for tests in which other lines come before it or in an order
  // that is not fixed.
  bool Printed(const char* text) { return std::string(ScriptOutput()).find(text) != std::string::npos; }

  test::TPlayoutStart start;
};

TEST_F(TBackgroundScripts, EventsReachTheirProceduresInOrderFromTheirSenders) {
  // The script prints one line per event with the parameters it was given, so that wrong or
  // swapped values show. OnSystemLog reacts to texts with 'marker' alone; otherwise the instance's
  // own log lines would mix into the expected output.
  AddScript(0, QStringLiteral("events.vrs"),
            QStringLiteral("procedure OnLoad; begin Print('load'); end;\n"
                           "procedure OnItemStart(item: IPlaylistItem; region: integer; onAir: boolean; id: string);\n"
                           "begin Print('start ' + item.GetTitle + ' ' + IntToStr(region) + ' ' + id); Print(onAir); end;\n"
                           "procedure OnItemStop(item: IPlaylistItem; region: integer; onAir: boolean; id: string; d: TTimeValue);\n"
                           "begin Print('stop ' + id + ' ' + FloatToStr(d)); end;\n"
                           "procedure OnExecuteCommand(line: string); begin Print('command ' + line); end;\n"
                           "procedure OnRuntimeDataChange(key, value: string); begin Print(key + '=' + value); end;\n"
                           "procedure OnOffAir; begin Print('off air'); end;\n"
                           "procedure OnSystemLog(category: TLogCategory; text: string);\n"
                           "begin if Pos('marker', text) > 0 then Print(category); end;\n"
                           "procedure OnUnload; begin Print('unload'); end;\n"));
  // A second script with the on-air procedure alone.
  AddScript(1, QStringLiteral("onair.vrs"), QStringLiteral("procedure OnOnAir; begin Print('on air'); end;\n"));
  Start();
  ASSERT_TRUE(WaitForOutput("load\n"));
  EXPECT_TRUE(WaitForLog(QStringLiteral("Loaded background script events.vrs")));
  // Both scripts must be loaded before the first event is sent, because the on-air step relies on
  // the second one.
  ASSERT_TRUE(WaitForLog(QStringLiteral("Loaded background script onair.vrs")));
  Ref<IPlaylistItem> item = FactoryOf(start.env.instance).CreateFilePlaylistItem(QStringLiteral("/x/song.wav"), {});
  item->SetTitle(QStringLiteral("Song"));
  // A step pairs an action with the text it adds to the output. Keeping them together lets the
  // loop build the expected output as it goes.
  struct Step {
    std::function<void()> send;
    std::string adds;
  } steps[] = {
      {[&] { Services().GetLogger()->InternalStartLog(item, 2, true, QStringLiteral("u1")); }, "start Song 2 u1\nTRUE\n"},
      {[&] { Services().GetLogger()->InternalStopLog(item, 2, true, QStringLiteral("u1"), 2.5); }, "stop u1 2.5\n"},
      {[&] { Services().GetRemoteController()->ExecuteCommand(QStringLiteral("HELLO THERE")); }, "command HELLO THERE\n"},
      {[&] { Services().SetRuntimeData(QStringLiteral("key"), QStringLiteral("value")); }, "key=value\n"},
      // On air calls the second script's procedure alone, off air the first script's.
      {[&] { Services().SetOnAir(true); }, "on air\n"},
      {[&] { Services().SetOnAir(false); }, "off air\n"},
      {[&] { Services().GetLogger()->SystemLog(lcWarning, QStringLiteral("a marker line")); }, "lcWarning\n"},
  };
  std::string expected = "load\n";
  for (const Step& step : steps) {
    step.send();
    expected += step.adds;
    // The next event is sent after the output of this one has arrived, and the complete text is
    // compared. An event delivered twice, to the wrong procedure or out of order therefore ends
    // the test at its step.
    ASSERT_TRUE(WaitForOutput(expected)) << ScriptOutput();
  }
  // Shutting down runs OnUnload, whose line must come after those of the events, and leaves the
  // script unloaded.
  Services().Shutdown();
  EXPECT_TRUE(WaitForOutput(expected + "unload\n")) << ScriptOutput();
  EXPECT_FALSE(List()->GetScript(0)->IsLoaded());
}

TEST_F(TBackgroundScripts, ErrorsAreLoggedWithTheirPositionsAndTheScriptStaysLoaded) {
  // The division stands in the script's fifth line, the line number the log is expected to report.
  // The error leaves the event, so 'done DIVIDE' is not printed.
  AddScript(0, QStringLiteral("faulty.vrs"),
            QStringLiteral("procedure OnExecuteCommand(line: string);\nvar i: integer;\nbegin\n  i := 0;\n"
                           "  if line = 'DIVIDE' then Print(10 div i);\n  Print('done ' + line);\nend;\n"));
  AddScript(1, QStringLiteral("broken.vrs"), QStringLiteral("procedure OnLoad; begin Print('x') end\n"));
  // The null text writes no file, so loading fails for a name that is configured. The next section
  // has no name either and gives an error of its own.
  AddScript(2, QStringLiteral("missing.vrs"), QString());
  AddScript(3, QString(), QString());
  Start();
  ASSERT_TRUE(WaitForLog(QStringLiteral("Loaded background script faulty.vrs")));
  ASSERT_TRUE(WaitForLog(QStringLiteral("Error loading background script broken.vrs: [Error] broken.vrs(2:")))
      << Log().join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(WaitForLog(QStringLiteral("Error loading background script missing.vrs: ")));
  ASSERT_TRUE(WaitForLog(QStringLiteral("Error loading background script : File name is not specified")));
  EXPECT_FALSE(List()->GetScript(1)->IsLoaded());
  // The list keeps the load error for a script that did not load, with the same position as in the
  // log.
  EXPECT_TRUE(List()->GetScript(1)->GetLoadError().contains(QStringLiteral("broken.vrs(2:")));
  Services().GetRemoteController()->ExecuteCommand(QStringLiteral("DIVIDE"));
  ASSERT_TRUE(WaitForLog(QStringLiteral("Runtime error \"Division by zero\" in background script faulty.vrs (line 5, column")));
  Services().GetRemoteController()->ExecuteCommand(QStringLiteral("AGAIN"));
  // The exact comparison shows two things: the script still receives events after its run-time
  // error, and the failed event printed nothing.
  EXPECT_TRUE(WaitForOutput("done AGAIN\n")) << ScriptOutput();
  // The missing file is created: it loads within about a second.
  WriteText(Scripts() + QStringLiteral("missing.vrs"), QStringLiteral("procedure OnLoad; begin Print('created'); end;\n"));
  // The file is looked for by the instance's virtual clock, so the wait steps that clock. Part of
  // the output is enough here because 'done AGAIN' is already in it.
  EXPECT_TRUE(StepClock(std::chrono::seconds(5), [&] { return Printed("created\n"); }));
}

TEST_F(TBackgroundScripts, TheTimeLimitEndsAnEndlessEventAndTheScriptGoesOn) {
  // The limit is given in milliseconds, as the expected log text "200 ms" shows. It is written
  // before Start like the other settings.
  Setting(scripting::kNotificationScriptsSection, QStringLiteral("TimeLimit"), QStringLiteral("200"));
  // LOOP keeps the interpreter busy, SLEEP waits in a call for far longer than the limit. The
  // limit has to end both kinds, and neither may get to the Print at the end.
  AddScript(0, QStringLiteral("endless.vrs"),
            QStringLiteral("procedure OnExecuteCommand(line: string);\nbegin\n  if line = 'LOOP' then while True do ;\n"
                           "  if line = 'SLEEP' then Sleep(100000);\n  Print(line);\nend;\n"));
  Start();
  ASSERT_TRUE(WaitForLog(QStringLiteral("Loaded background script endless.vrs")));
  for (const char* command : {"LOOP", "SLEEP"}) {
    Services().GetRemoteController()->ExecuteCommand(QString::fromLatin1(command));
  }
  Services().GetRemoteController()->ExecuteCommand(QStringLiteral("AFTER"));
  // The three commands are sent without waiting in between. AFTER alone in the output shows that
  // the first two events were ended before their last line and that the script then handled the
  // third.
  ASSERT_TRUE(WaitForOutput("AFTER\n")) << ScriptOutput();
  // The log's lines reach it through the instance's queue, the script's output at once: the second
  // error may come after "AFTER".
  const QString exceeded = QStringLiteral("Runtime error \"Script time limit of 200 ms exceeded\" in background script endless.vrs (line");
  EXPECT_TRUE(test::PumpUntil([&] { return Log().filter(exceeded).size() >= 2; }));
  // First at least two lines are awaited, then exactly two are required: one per ended event and
  // none for AFTER.
  EXPECT_EQ(Log().filter(exceeded).size(), 2);
}

// Locks an event took and kept are released when it ends, also when the time limit ends it, and
// are counted in the log; locks it gave back itself are not counted again.
TEST_F(TBackgroundScripts, LocksAnEventKeepsAreReleasedWhenItEnds) {
  Setting(scripting::kNotificationScriptsSection, QStringLiteral("TimeLimit"), QStringLiteral("200"));
  // KEEP takes four locks and gives none back. GIVE takes and returns an update and a write lock,
  // then takes two read locks and returns one, which leaves 1. LOOP takes one and runs into the
  // time limit before it prints.
  AddScript(0, QStringLiteral("locks.vrs"),
            QStringLiteral("procedure OnExecuteCommand(line: string);\nvar c: IPlaybackControl;\nbegin\n"
                           "  c := CurrentPlaybackControl;\n"
                           "  if line = 'KEEP' then begin\n"
                           "    c.BeginUpdate; c.BeginRead; c.GetTempData.BeginRead; c.GetTempData.BeginWrite;\n  end;\n"
                           "  if line = 'GIVE' then begin\n"
                           "    c.BeginUpdate; c.EndUpdate; c.GetTempData.BeginWrite; c.GetTempData.EndWrite;\n"
                           "    c.BeginRead; c.BeginRead; c.EndRead;\n  end;\n"
                           "  if line = 'LOOP' then begin c.BeginUpdate; while True do ; end;\n"
                           "  Print(line);\nend;\n"));
  Start();
  ASSERT_TRUE(WaitForLog(QStringLiteral("Loaded background script locks.vrs")));
  // The same control the script gets as CurrentPlaybackControl; the test tries its locks from
  // outside the script.
  auto control = start.Control(0);
  // Whether another thread can have the control's update lock and its string list's lock now.
  const auto free = [&] {
    // The timeout of 0 asks without waiting: if the lock is still held elsewhere, the answer is
    // false and the caller tries again later.
    if (!control->BeginUpdateWithTimeout(0)) return false;
    Ref<IStrings> temp = control->GetTempData();
    const bool written = temp->BeginWrite();
    // What the probe takes it gives back, in reverse order, so that it does not hold up the next
    // command or the next try.
    if (written) temp->EndWrite();
    control->EndUpdate();
    return written;
  };
  // The common beginning of the messages about kept locks. The loop counts the lines that contain
  // it, so logged is the total up to that case and not the number for the case alone.
  const QString left = QStringLiteral("Script locks.vrs left ");
  struct Case {
    const char* command;
    std::string output;
    int logged;
    const char* line;
  } cases[] = {
      {"KEEP", "KEEP\n", 1, "Script locks.vrs left 4 locks held"},
      {"GIVE", "KEEP\nGIVE\n", 2, "Script locks.vrs left 1 locks held"},
      {"LOOP", "KEEP\nGIVE\n", 3, "Script locks.vrs left 1 locks held"},
  };
  for (const Case& c : cases) {
    Services().GetRemoteController()->ExecuteCommand(QString::fromLatin1(c.command));
    // Waits for the line of this event and afterwards requires the exact number, so a second
    // message for the same event would be noticed. The last line must then give the count of this
    // event's locks.
    ASSERT_TRUE(test::PumpUntil([&] { return Log().filter(left).size() >= c.logged; }))
        << c.command << "\n" << Log().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Log().filter(left).size(), c.logged) << c.command;
    EXPECT_EQ(Log().filter(left).last(), c.line) << c.command;
    // For LOOP the output stays as it was after GIVE, because the time limit ended the event
    // before its Print.
    EXPECT_EQ(ScriptOutput(), c.output) << c.command;
    // The release may post the control's change, whose handling takes its lock for a moment.
    EXPECT_TRUE(test::PumpUntil(free, std::chrono::seconds(5))) << c.command;
  }
}

TEST_F(TBackgroundScripts, TheTimerRunsOnlyWhileEnabledAndWithItsLastInterval) {
  // The script counts its ticks. In the second call it prints first and then divides by count - 2,
  // that is by zero; in the third it disables the timer. That call also shows that an error does
  // not stop the ticks after it.
  AddScript(0, QStringLiteral("timer.vrs"),
            QStringLiteral("var count: integer;\n"
                           "procedure OnExecuteCommand(line: string);\nbegin\n"
                           "  if line = 'ONCE' then begin EnableTimer(1000); DisableTimer; Print('disabled'); end;\n"
                           "  if line = 'TWICE' then begin EnableTimer(100000); EnableTimer(20); end;\n"
                           "  if line = 'FAST' then begin count := 0; EnableTimer(0); end;\nend;\n"
                           "procedure OnTimer;\nbegin\n  count := count + 1;\n  Print('tick ' + IntToStr(count));\n"
                           "  if count = 2 then Print(10 div (count - 2));\n  if count >= 3 then DisableTimer;\nend;\n"));
  // This script has no OnTimer. It enables a timer on the same command, and the check for ticks
  // below covers it too.
  AddScript(1, QStringLiteral("notimer.vrs"),
            QStringLiteral("procedure OnExecuteCommand(line: string); begin if line = 'ONCE' then EnableTimer(10); end;\n"));
  Start();
  ASSERT_TRUE(WaitForLog(QStringLiteral("Loaded background script notimer.vrs")));
  ASSERT_TRUE(WaitForLog(QStringLiteral("Loaded background script timer.vrs")));
  Services().GetRemoteController()->ExecuteCommand(QStringLiteral("ONCE"));
  ASSERT_TRUE(WaitForOutput("disabled\n"));
  // Steps 1500 ms of virtual time, more than the interval of 1000 ms that ONCE enabled and then
  // disabled, and expects no tick.
  EXPECT_FALSE(StepClock(std::chrono::milliseconds(1500), [&] { return Printed("tick"); }));
  // The second interval counts; the error in the second call does not end the chain; the third
  // call disables it.
  Services().GetRemoteController()->ExecuteCommand(QStringLiteral("TWICE"));
  // With the first interval of 100000 ms three ticks would take 300 seconds of virtual time.
  // Seeing the third within 5 seconds shows that the second call, with 20 ms, replaced it.
  ASSERT_TRUE(StepClock(std::chrono::seconds(5), [&] { return Printed("tick 3\n"); })) << ScriptOutput();
  EXPECT_EQ(ScriptOutput(), "disabled\ntick 1\ntick 2\ntick 3\n");
  EXPECT_TRUE(WaitForLog(QStringLiteral("Runtime error \"Division by zero\" in background script timer.vrs (line 12,")));
  // The third tick disabled the timer, so a further 1500 ms must bring no fourth one.
  EXPECT_FALSE(StepClock(std::chrono::milliseconds(1500), [&] { return Printed("tick 4"); }));
}

TEST_F(TBackgroundScripts, AChangedFileIsReloadedOnlyWithAutoReload) {
  AddScript(0, QStringLiteral("auto.vrs"), QStringLiteral("procedure OnLoad; begin Print('auto 1'); end;\n"));
  // The last argument is a null string, so this section gets no Options key, unlike the script
  // before it, which takes the default AutoReload.
  AddScript(1, QStringLiteral("fixed.vrs"), QStringLiteral("procedure OnLoad; begin Print('fixed 1'); end;\n"), QString());
  AddScript(2, QStringLiteral("main.vrs"), QStringLiteral("begin Print('main block'); end.\n"));
  Start();
  // The two scripts may print in either order, so their lines are looked for separately and the
  // output is not compared as a whole.
  ASSERT_TRUE(test::PumpUntil([] {
    const std::string out = ScriptOutput();
    return out.find("auto 1") != std::string::npos && out.find("fixed 1") != std::string::npos;
  }));
  // A section without options has none; a file with its own main block loads (that block is not
  // an event).
  EXPECT_EQ(List()->GetScript(1)->GetOptions(), TNotificationScriptOptions{});
  EXPECT_TRUE(List()->GetScript(2)->IsLoaded());
  EXPECT_EQ(std::string(ScriptOutput()).find("main block"), std::string::npos);
  // Lets some real time pass between the first writing of the files and their change, so that the
  // modification times of the two can differ.
  QThread::msleep(20);
  WriteText(Scripts() + QStringLiteral("auto.vrs"), QStringLiteral("procedure OnLoad; begin Print('auto 2'); end;\n"));
  WriteText(Scripts() + QStringLiteral("fixed.vrs"), QStringLiteral("procedure OnLoad; begin Print('fixed 2'); end;\n"));
  // The reloaded script runs its OnLoad again, and the new text in the output proves that the
  // changed file was compiled.
  ASSERT_TRUE(StepClock(std::chrono::seconds(5), [&] { return Printed("auto 2"); }));
  // The unchanged behavior of the second script is checked after the first was seen to reload,
  // over another 2500 ms of virtual time, so a reload would have had its chance.
  EXPECT_FALSE(StepClock(std::chrono::milliseconds(2500), [&] { return Printed("fixed 2"); }));
}

TEST_F(TBackgroundScripts, NothingLoadsWithoutTheInstancesStart) {
  AddScript(0, QStringLiteral("quiet.vrs"), QStringLiteral("procedure OnLoad; begin Print('load'); end;\n"));
  // Everything is set up as in the other tests except for the instance's Startup. The command and
  // the stepped clock then give the script an occasion to run, and it must still be unloaded at
  // the end.
  Start(false);
  Services().GetRemoteController()->ExecuteCommand(QStringLiteral("X"));
  EXPECT_FALSE(StepClock(std::chrono::milliseconds(1500), [&] { return Printed("load"); }));
  EXPECT_EQ(ScriptOutput(), "");
  EXPECT_FALSE(List()->GetScript(0)->IsLoaded());
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

// Each step's lines in sorted order: what one sender's queue delivers keeps its order, but
// messages of the engine's threads and of the instance's queue may interleave.
std::vector<std::string> SortedLines(const std::string& text) {
  // Repeated lines stay in the result, so the number of events is compared too. An empty text
  // gives an empty list, which equals the expectation of a step without events.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The playout's own senders: a playlist (with a cue marker) played in automation on the no-audio
// output, rendered offline, and a player's pre-listen; a pre-listen player's start in its sender's
// data layout (no part of the playout starts one).
TEST_F(TBackgroundScripts, PlayoutEventsComeFromTheirSendersWithTheirData) {
  // The procedures print the numbers and titles they are given. Played times are rounded to whole
  // seconds to keep small differences out of the comparison, and of the state changes the one to
  // psPlaying alone is printed.
  AddScript(0, QStringLiteral("playout.vrs"),
            QStringLiteral(
                "function Num(i: integer): string; begin Result := IntToStr(i); end;\n"
                "procedure OnAutomationOn(p: integer); begin Print('automation on ' + Num(p)); end;\n"
                "procedure OnAutomationOff(p: integer); begin Print('automation off ' + Num(p)); end;\n"
                "procedure OnPlayerStart(p, n: integer; item: IPlaylistItem);\n"
                "begin Print('player start ' + Num(p) + ' ' + Num(n) + ' ' + item.GetTitle); end;\n"
                "procedure OnPlayerStop(p, n: integer; played: TTimeValue; item: IPlaylistItem);\n"
                "begin Print('player stop ' + Num(p) + ' ' + Num(n) + ' ' + Num(Round(played)) + ' ' + item.GetTitle); end;\n"
                "procedure OnPlayerEOFWarning(p, n: integer); begin Print('eof warning ' + Num(p) + ' ' + Num(n)); end;\n"
                "procedure OnPlayerStateChange(p, n: integer; old, new: TPlayerState; item: IPlaylistItem);\n"
                "begin if new = psPlaying then Print('playing ' + Num(n) + ' ' + item.GetTitle); end;\n"
                "procedure OnPlayerPFLOn(p, n, count: integer); begin Print('player pfl on ' + Num(n) + ' ' + Num(count)); end;\n"
                "procedure OnPlayerPFLOff(p, n, count: integer); begin Print('player pfl off ' + Num(n) + ' ' + Num(count)); end;\n"
                "procedure OnPFLOn(item: IPlaylistItem; count: integer); begin Print('pfl on ' + item.GetTitle + ' ' + Num(count)); end;\n"
                "procedure OnPFLOff(item: IPlaylistItem; count: integer); begin Print('pfl off ' + item.GetTitle + ' ' + Num(count)); end;\n"
                "procedure OnExtPFLOn(item: IPlaylistItem; count: integer); begin Print('ext pfl on ' + item.GetTitle + ' ' + Num(count)); end;\n"
                "procedure OnExtPFLOff(item: IPlaylistItem; count: integer); begin Print('ext pfl off ' + item.GetTitle + ' ' + Num(count)); end;\n"
                "procedure OnItemStart(item: IPlaylistItem; region: integer; onAir: boolean; id: string);\n"
                "begin Print('item start ' + item.GetTitle); end;\n"
                "procedure OnItemStop(item: IPlaylistItem; region: integer; onAir: boolean; id: string; d: TTimeValue);\n"
                "begin Print('item stop ' + item.GetTitle + ' ' + Num(Round(d))); end;\n"
                "procedure OnPlaylistChange(p: integer); begin Print('playlist change ' + Num(p)); end;\n"
                "procedure OnPlaylistEmpty(p: integer); begin Print('empty ' + Num(p)); end;\n"
                "procedure OnItemCueMarker(item: IPlaylistItem; marker: TCuePositionType);\n"
                "begin Print('marker ' + item.GetTitle + ' ' + Num(Ord(marker))); end;\n"));
  Start();
  // The text matches both the message of success and the one of a failed load, so the wait ends in
  // either case and the next line can show the load error.
  ASSERT_TRUE(WaitForLog(QStringLiteral("background script playout.vrs")));
  ASSERT_TRUE(List()->GetScript(0)->IsLoaded()) << List()->GetScript(0)->GetLoadError().toStdString();
  Ref<IPlaylist> list = FactoryOf(start.env.instance).CreatePlaylist();
  // Two files with a length of 2 seconds, the value expected later as the played time in the stop
  // events. They are generated here, so the test needs no audio of its own.
  for (const char* title : {"One", "Two"}) {
    const std::string file = test::MakeRamp(start.env.TempFile(std::string(title) + ".wav"), 2);
    Ref<IPlaylistItem> item = FactoryOf(start.env.instance).CreateFilePlaylistItem(QString::fromStdString(file), {});
    item->SetTitle(QString::fromLatin1(title));
    list->Add(item);
  }
  // A marker the on-air source passes.
  list->GetItem(0)->SetCuePosition(ptRamp1, 0.3);
  auto control = start.Control(0);
  // The playlist's changes come with many steps; each step is checked for its other lines, and
  // for a change of playlist 0 where it changes the playback control's list.
  const auto step = [&](const std::function<void()>& act, double seconds, std::vector<std::string> expected,
                        bool listChanged) {
    // The action comes first, then the audio is rendered, with a settling before and after it. A
    // step of 0 seconds renders nothing and covers events that come from the action alone.
    act();
    test::TPlayoutStart::Settle();
    if (seconds > 0) test::RenderFrames(start.env, test::Frames(seconds));
    test::TPlayoutStart::Settle();
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> lines;
    bool changed = false;
    // The output is evaluated anew on each try, from everything printed since the last step. Both
    // results are therefore reset first; otherwise lines would add up over the tries.
    test::PumpUntil([&] {
      lines.clear();
      changed = false;
      for (const std::string& line : SortedLines(ScriptOutput()))
        if (line.rfind("playlist change ", 0) == 0) {
          // Playlist changes are taken out of the comparison because their number varies. Whether
          // one came is noted, and one with another playlist index fails at once.
          EXPECT_EQ(line, "playlist change 0") << "only the playback control's list, by its index";
          changed = true;
        } else {
          lines.push_back(line);
        }
      // The wait ends when the lines and the change both fit. If that does not happen within 10
      // seconds, the checks below report what was there last.
      return lines == expected && changed == listChanged;
    }, std::chrono::seconds(10));
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(changed, listChanged) << (expected.empty() ? std::string() : expected.front());
    // The next step must see its own lines alone.
    ScriptOutput().clear();
  };
  // The warning comes 1 second before the end. For the items of 2 seconds that is 1 second after
  // their start, which the render lengths below are chosen around.
  control->GetPlayer(0)->SetEOFWarning(1);
  step([&] { control->Append(list, false); }, 0, {}, true);
  // Pre-listening gives two events, one for the player and one for the item. The count in them is
  // the number of active pre-listens after the change: 1 here, and 0 in the next step.
  step([&] { control->GetPlayer(0)->SetPFL(true); }, 0.2, {"player pfl on 0 1", "pfl on One 1"}, false);
  step([&] { control->GetPlayer(0)->SetPFL(false); }, 0.2, {"player pfl off 0 0", "pfl off One 0"}, false);
  // The pre-listen of the item dialog and the pre-listen window: an external one, counted apart.
  Ref<ISourceControl> external;
  // The source is kept in a variable outside the step, because the following step stops the same
  // object.
  step([&] {
    const TRegionPlaybackDevices pfl = Services().GetDeviceConfig()->GetPlaybackDevices(QStringLiteral("PFLScreenObject"));
    external = TBaseSourceControl::Create<TExtPFLSourceControl>(start.env.instance, list->GetItem(1),
                                                                TPlaybackDeviceArray(pfl.begin(), pfl.end()));
    external->Play();
  }, 0.2, {"pfl on Two 1", "ext pfl on Two 1"}, false);
  step([&] { external->Stop(); }, 0.2, {"pfl off Two 0", "ext pfl off Two 0"}, false);
  // The steps follow the audio time. After 0.5 s item One is playing and its marker at 0.3 s has
  // been passed; the marker is printed by its ordinal, 2.
  step([&] {
    control->SetAutomation(true);
    control->AutomationPlay();
  }, 0.5, {"automation on 0", "item start One", "playing 0 One", "player start 0 0 One", "marker One 2"}, true);
  // Renders from 0.5 s to 1.5 s, which includes the warning of item One at 1 s but not its end at
  // 2 s.
  step([] {}, 1, {"eof warning 0 0"}, false);
  // Renders on to 2.5 s. One ends after 2 s of play and Two starts in the same player, so it has
  // played about 0.5 s when the step is over.
  step([] {}, 1, {"player stop 0 0 2 One", "item stop One 2", "item start Two", "playing 0 Two", "player start 0 0 Two"},
       true);
  // Three more seconds cover the rest of Two, with its warning and its end, and some time after it
  // in which the empty list is reported.
  step([] {}, 3, {"eof warning 0 0", "player stop 0 0 2 Two", "item stop Two 2", "empty 0"}, true);
  step([&] { control->SetAutomation(false); }, 0, {"automation off 0"}, true);

  // A pre-listen player's start calls nothing; an ordinary player's start in the same layout does.
  Ref<IPlaylistItem> item = list->GetItem(0);
  // Sends the same message for both player types. The values after the type reach the procedure as
  // p and n, hence "0 1". A single line is expected below, so one of the two messages must have
  // been ignored.
  for (TPlayerType type : {ptPFLPlayer, ptOrdinaryPlayer})
    start.env.instance->GetMessageDispatcher()->BroadcastMessage(
        NewMessage(0, MSG_PLAYERCONTROL_START, {int(type), 0, 1, InterfaceToVariant(item)}));
  step([] {}, 0, {"player start 0 1 One"}, false);
}

// The cart wall's senders: its on-air mode, and a cart played offline to its end.
TEST_F(TBackgroundScripts, CartwallEventsComeFromTheirSendersWithTheCartsData) {
  // The carts' procedures print the index, the title and, where a playing state is reported, the
  // on-air mode, so the test sees that the cart's own item is passed on.
  AddScript(0, QStringLiteral("carts.vrs"),
            QStringLiteral(
                "function Num(i: integer): string; begin Result := IntToStr(i); end;\n"
                "procedure OnCartwallOnAirModeChange(old, new: TCartwallOnAirMode);\n"
                "begin Print('mode ' + Num(Ord(old)) + ' ' + Num(Ord(new))); end;\n"
                "procedure OnCartwallPlayerStart(index: integer; cart: IAudioCartwallItem; item: IPlaylistItem);\n"
                "begin Print('cart start ' + Num(index) + ' ' + item.GetTitle); end;\n"
                "procedure OnCartwallPlayerStop(index: integer; cart: IAudioCartwallItem; item: IPlaylistItem;\n"
                "  played: TTimeValue);\nbegin Print('cart stop ' + Num(index) + ' ' + item.GetTitle + ' ' + Num(Round(played))); end;\n"
                "procedure OnCartwallPlayerEOFWarning(index: integer; cart: IAudioCartwallItem; item: IPlaylistItem);\n"
                "begin Print('cart eof warning ' + Num(index) + ' ' + item.GetTitle); end;\n"
                "procedure OnCartwallPlayerStateChange(number: integer; old, new: TPlayerState; cart: IAudioCartwallItem;\n"
                "  item: IPlaylistItem; mode: TCartwallOnAirMode);\n"
                "begin if new = psPlaying then Print('cart playing ' + Num(number) + ' ' + item.GetTitle + ' ' + Num(Ord(mode))); end;\n"));
  Start();
  ASSERT_TRUE(WaitForLog(QStringLiteral("background script carts.vrs")));
  ASSERT_TRUE(List()->GetScript(0)->IsLoaded()) << List()->GetScript(0)->GetLoadError().toStdString();
  Ref<ICartwallControl> wall = start.playout->GetCartwallControl();
  ASSERT_TRUE(wall);
  // The modes are printed by their ordinals, old before new: 0 to 2 for oamPFL, then 2 to 0 for
  // oamOnAir. The second call also brings the wall back to the mode that the cart is played in.
  wall->SetOnAirMode(oamPFL);
  wall->SetOnAirMode(oamOnAir);
  ASSERT_TRUE(WaitForOutput("mode 0 2\nmode 2 0\n")) << ScriptOutput();
  // Removes the mode lines, since the comparison at the end takes the complete output.
  ScriptOutput().clear();

  Ref<IPlaylistItem> item = FactoryOf(start.env.instance)
                                .CreateFilePlaylistItem(QString::fromStdString(test::MakeRamp(start.env.TempFile("jingle.wav"), 1)), {});
  item->SetTitle(QStringLiteral("Jingle"));
  auto cart = CreateObject<TAudioCartwallItem>(start.env.instance, item);
  cart->SetRect(QRect(0, 0, 1, 1));
  // The page's player for the cart is asked for after the cart was added and the instance has
  // settled; a missing one ends the test before it is used.
  wall->GetActivePage()->GetItems()->Add(cart);
  test::TPlayoutStart::Settle();
  Ref<ICartPlayerControl> player = wall->GetActivePage()->GetPlayerControlOfItem(cart);
  ASSERT_TRUE(player);
  player->Play();
  test::TPlayoutStart::Settle();
  // Renders 2 seconds for a cart of 1 second, so its end lies well within the rendered time and
  // the stop event reports 1 second played.
  test::RenderFrames(start.env, test::Frames(2));
  test::TPlayoutStart::Settle();
  // The final 0 of the first line is the ordinal of oamOnAir, set above. Both sides are sorted
  // before they are compared, so the four lines must all be there but may come in any order.
  const std::string expected = "cart playing 1 Jingle 0\ncart start 1 Jingle\ncart eof warning 1 Jingle\ncart stop 1 Jingle 1\n";
  EXPECT_TRUE(test::PumpUntil([&] { return SortedLines(ScriptOutput()) == SortedLines(expected); }, std::chrono::seconds(10)))
      << ScriptOutput();
}

// Bytes arriving at a serial port (a pseudo-terminal pair made by socat) reach "ONSERIALDATA" as
// they are, with the port's name.
TEST_F(TBackgroundScripts, SerialDataReachesItsProcedureBytesIntact) {
  QTemporaryDir folder;
  test::TSocatCable cable(folder.path());
  // The cable must exist before its end is written into the settings below.
  ASSERT_TRUE(cable.Ready()) << "socat made no pseudo terminals";
  // Gives the pseudo terminal's near end the name COM1. Like the other settings it is written
  // before Start; the script sees the port under this name and not under the device's path.
  start.env.WriteSetting(ccSerial, QStringLiteral("COM1"), QStringLiteral("Device"), cable.NearEnd());
  // Prints the code of each received character after the port's name, so that bytes which cannot
  // be shown as text can still be compared.
  AddScript(0, QStringLiteral("serial.vrs"),
            QStringLiteral("procedure OnSerialData(port: string; data: AnsiString);\nvar i: integer; s: string;\nbegin\n"
                           "  s := port + ':';\n  for i := 1 to Length(data) do s := s + ' ' + IntToStr(Ord(data[i]));\n"
                           "  Print(s);\nend;\n"));
  Start();
  ASSERT_TRUE(WaitForLog(QStringLiteral("Loaded background script serial.vrs")));
  Ref<IComPort> port = Services().GetSerialPortManager()->GetPort(QStringLiteral("COM1"));
  // The port is opened after the script has loaded, so no bytes can arrive before there is a
  // procedure to take them.
  port->Open();
  // The length is passed explicitly because the data holds a zero byte, at which a plain C string
  // would end. The zero and the 255 would show a cut or a conversion to another encoding, and CR
  // and LF one of line ends.
  cable.Send(QByteArray("A\0\xff\r\n", 5));
  EXPECT_TRUE(WaitForOutput("COM1: 65 0 255 13 10\n")) << ScriptOutput();
  // Closed while the cable still exists: the cable is a local of this test and goes before the
  // instance held by the fixture.
  port->Close();
}

}  // namespace
}  // namespace velora
