// Actions and action lists: running in order with emergency actions after a failure, the
// addressed playlist, placeholder expansion, the stored form, copies for background runs, and
// lists that stay usable while a slow action runs.
#include <gtest/gtest.h>

#include <QFile>
#include <future>

#include "framework/xml_document.h"
#include "model/action_test_support.h"

namespace velora {
namespace {

using test::TActionFixture;
using test::TActionRecorder;
using test::TRecordingAction;

// Prefix that picks the lines of failed actions out of the system log. The tests watch a run from
// two sides: what ran, through the process-wide TActionRecorder, and what failed, through log
// lines with this prefix. Each test, or each case of a table, builds its own TActionFixture, whose
// constructor clears the recorder, so expected names and counts start from nothing.
const QString kErrorLine = QStringLiteral("Error executing action ");

TEST(ActionList, EmptyListRunsNothingAndHasNoCaptions) {
  TActionFixture f;
  Ref<IActionList> empty = f.NewList();
  empty->Execute(0, 0);
  empty->ExecuteAsync(0, 0);
  // An empty background run leaves nothing to wait for, so a marker list is requested behind it.
  // Background runs keep request order: once the marker is recorded, the empty run is over, and
  // any run of its own would stand in Names.
  Ref<IActionList> marker = f.NewList();
  f.NewRecord(QStringLiteral("marker"), marker);
  marker->ExecuteAsync(0, 0);
  ASSERT_TRUE(TActionRecorder::Get().WaitForRuns(1));
  EXPECT_EQ(TActionRecorder::Get().Names(), QStringList{QStringLiteral("marker")});
  EXPECT_EQ(empty->GetCaptions(), QString());
  EXPECT_TRUE(f.LogLinesStartingWith(kErrorLine).isEmpty());
}

TEST(ActionList, CaptionsJoinTheActionsCaptionsInOrder) {
  TActionFixture f;
  Ref<IActionList> list = f.NewList();
  f.NewRecord(QStringLiteral("a"), list);
  f.NewAction<test::TFailingAction>(list);  // the base caption: the class description
  f.NewRecord(QStringLiteral("b"), list);
  EXPECT_EQ(list->GetCaptions(), QStringLiteral("Record a, Failing step, Record b"));
}

// A list runs its ordinary actions until one fails, then only its emergency actions.
TEST(ActionList, AFailureHandsOverToTheEmergencyActions) {
  // One row per scenario; `runs` lists the names recorded in order, `errors` the number of error
  // lines in the log.
  struct Case {
    const char* name;
    const char* actions;  // r<name>: records, e<name>: emergency, f: fails
    QStringList runs;
    int errors;
  };
  // Example, third row: E1 is passed over because nothing has failed yet, A runs, X fails and logs
  // one error, B is ordinary and is dropped, E2 runs. That gives {"A", "E2"} and 1. In the fourth
  // row Y would fail too, but it is never reached, so the count stays 1.
  const Case cases[] = {
      {"A fails", "fA eE rB", {"E"}, 1},
      {"nothing fails", "rA eE rB", {"A", "B"}, 0},
      {"emergency before the failure is skipped", "eE1 rA fX rB eE2", {"A", "E2"}, 1},
      {"ordinary actions after the failure never run", "fX eE1 fY eE2 rB", {"E1", "E2"}, 1},
      {"an action that cannot be copied fails at its turn", "rA nU eE rB", {"A", "E"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TActionFixture f;
    Ref<IActionList> list = f.NewList();
    // The first character selects the kind, the rest is the name. For "f" the name only helps the
    // reader of the table, since TFailingAction has no name to set.
    for (const QString& token : QString::fromLatin1(c.actions).split(u' ')) {
      const QString name = token.mid(1);
      if (token[0] == u'r') f.NewRecord(name, list);
      if (token[0] == u'f') f.NewAction<test::TFailingAction>(list);
      if (token[0] == u'e') f.NewAction<test::TEmergencyTestAction>(list)->SetName(name);
      // This kind inherits recording from TRecordingAction, so if it were executed, "U" would show
      // up among the names. Its absence shows that the failure comes before DoExecute.
      if (token[0] == u'n') f.NewAction<test::TUncopyableAction>(list)->SetName(name);
    }
    list->Execute(0, 0);  // never raises
    EXPECT_EQ(TActionRecorder::Get().Names(), c.runs);
    // Reading the log first logs a marker line and waits for it to arrive, so no error line can
    // still be under way when they are counted.
    const QStringList errors = f.LogLinesStartingWith(kErrorLine);
    EXPECT_EQ(errors.size(), c.errors);
    for (const QString& line : errors) {
      // The uncopyable action inherits the caption "Record U", which tells its line apart. Only a
      // fragment of its message is compared, while the test's own failing action has a fully known
      // text.
      if (line.startsWith(QStringLiteral("Error executing action Record U: ")))
        EXPECT_TRUE(line.contains(QStringLiteral("cannot be cloned"))) << line.toStdString();
      else
        EXPECT_EQ(line, QStringLiteral("Error executing action Failing step: Device is gone"));
    }
  }
}

TEST(ActionList, RunsPassTheDefaultPlaylistAndTimeOffsetToEveryAction) {
  TActionFixture f;
  Ref<IActionList> list = f.NewList();
  f.NewRecord(QStringLiteral("a"), list);
  f.NewRecord(QStringLiteral("b"), list);
  // Both values differ from the zeros a TActionRun starts with, so an argument lost on the way
  // would be noticed.
  list->Execute(3, -60);
  const auto runs = TActionRecorder::Get().Runs();
  // An assertion that ends the test, because the loop below would pass without checking anything
  // if no run was recorded.
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    EXPECT_EQ(run.playlist, 3);
    EXPECT_EQ(run.timeOffset, -60);
    EXPECT_EQ(run.thread, std::this_thread::get_id());  // synchronous: the caller's thread
  }
}

// TPlaylistTestAction resolves its playlist before it records, and the fixture's instance is not a
// playout instance, so the resolving fails. Called directly and not through a list, the action
// lets the exception reach its caller; a list would turn it into a log line.
TEST(Action, OutsideThePlayoutAnActionFindsNoPlaylist) {
  TActionFixture f;
  auto action = f.NewAction<test::TPlaylistTestAction>();
  try {
    action->Execute(0, 0);
    FAIL() << "ran without a playout instance";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("No playout instance."));
  }
}

TEST(Action, VariablesAreExpandedOnlyWhenSwitchedOnAndShiftedByBothOffsets) {
  struct Case {
    const char* name;
    bool useVariables, force;
    int ownOffset, runOffset;
    bool expanded;
    int shift;  // seconds
  };
  // `shift` is the sum of the action's own offset and the run's offset: 1800 + 1800 gives 3600. In
  // the first row it is unused, as the text must come back unchanged despite the offset of 3600.
  const Case cases[] = {
      {"off: literal", false, false, 3600, 0, false, 0},
      {"on, one hour ahead", true, false, 3600, 0, true, 3600},
      {"forced without the option", false, true, 0, 0, true, 0},
      {"both offsets add up", true, false, 1800, 1800, true, 3600},
      {"backwards", true, false, -7200, 0, true, -7200},
  };
  const QString text = QStringLiteral("news-%T{yyyy-mm-dd hh:nn}.mp3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TActionFixture f;
    auto action = f.NewRecord(QStringLiteral("a"));
    action->SetTimeOffset(c.ownOffset);
    action->SetOptions(c.useVariables ? TActionOptions{aoUseVariables} : TActionOptions{});
    auto expected = [&] {
      // TDateTime counts in days, so seconds are divided by 86400; 3600 becomes 1/24 of a day. The
      // divisor must be floating point, or the integer division would drop every shift shorter
      // than a day.
      const TDateTime time = f.instance->FakeNow() + c.shift / 86400.0;
      return QStringLiteral("news-") + FormatDateTimeEx(QStringLiteral("yyyy-mm-dd hh:nn"), time) +
             QStringLiteral(".mp3");
    };
    const QString before = expected();
    const QString result = action->ExpandVariables(text, c.runOffset, c.force);
    const QString after = expected();  // the minute may turn meanwhile
    if (c.expanded)
      EXPECT_TRUE(result == before || result == after) << result.toStdString() << " vs " << before.toStdString();
    else
      EXPECT_EQ(result, text);
  }
}

TEST(Action, SettersChangeTheActionOnlyWhenTheValueDiffers) {
  TActionFixture f;
  auto action = f.NewRecord(QStringLiteral("a"));
  // Each value must differ from what a new action holds, otherwise the first call below would not
  // count as a change. The playlist, for instance, starts at -1.
  const std::function<void()> sets[] = {
      [&] { action->SetTitle(QStringLiteral("Jingle")); },
      [&] { action->SetTimeOffset(30); },
      [&] { action->SetPlaylist(1); },
      [&] { action->SetOptions({aoUseVariables, aoConfirmationDialog}); },
  };
  for (const auto& set : sets) {
    // Read anew for every setter, so the entries don't depend on each other or on their order.
    const int32_t before = action->GetUpdateState();
    set();
    EXPECT_EQ(action->GetUpdateState(), before + 1);
    set();  // the same value again
    EXPECT_EQ(action->GetUpdateState(), before + 1);
  }
  EXPECT_EQ(action->GetTitle(), QStringLiteral("Jingle"));
  EXPECT_EQ(action->GetTimeOffset(), 30);
  EXPECT_EQ(action->GetPlaylist(), 1);
  EXPECT_TRUE(action->GetOptions() == (TActionOptions{aoUseVariables, aoConfirmationDialog}));
}

TEST(Action, CloneIsAnIndependentActionOfTheSameKind) {
  TActionFixture f;
  auto action = f.NewRecord(QStringLiteral("a"));
  action->SetTitle(QStringLiteral("T"));
  action->SetPlaylist(2);
  Ref<IAction> copy = action->CloneAsAction();
  // The cast checks the concrete class: a copy reduced to the base kind would lose the name and
  // the recording.
  ASSERT_TRUE(std::dynamic_pointer_cast<TRecordingAction>(copy));
  EXPECT_TRUE(copy->Equals(action));
  action->SetTitle(QStringLiteral("changed"));
  EXPECT_EQ(copy->GetTitle(), QStringLiteral("T"));
}

// ---- stored form ---------------------------------------------------------------------------

TEST(ActionListFile, SavedListReadsBackWithEveryFieldInTheStoredOrder) {
  TActionFixture f;
  Ref<IActionList> list = f.NewList();
  auto a = f.NewRecord(QStringLiteral("intro"), list);
  // The ampersand has to be escaped in the file and restored on loading, which the comparison with
  // the loaded list covers.
  a->SetTitle(QStringLiteral("Intro & more"));
  a->SetTimeOffset(-5);
  a->SetPlaylist(2);
  a->SetOptions({aoUseVariables});
  // Left at its defaults on purpose: its element must then have no child nodes at all.
  f.NewAction<test::TFailingAction>(list);
  f.NewAction<test::TEmergencyTestAction>(list)->SetName(QStringLiteral("rescue"));
  const QString file = f.root.filePath(QStringLiteral("list.vra"));
  list->SaveToFile(file);

  // The file is first read as plain XML, without the list's own loader. A round trip alone would
  // still pass if writer and reader changed the format together, and existing files would no
  // longer load.
  auto doc = CreateXMLDocFromFile(file);
  auto root = doc->GetDocumentElement();
  EXPECT_EQ(root->GetNodeName(), QStringLiteral("ActionList"));
  auto items = root->GetChildNodes();
  QStringList classes;
  for (int i = 0; i < items->GetCount(); ++i) {
    EXPECT_EQ(items->GetItem(i)->GetNodeName(), QStringLiteral("Action"));
    classes << items->GetItem(i)->GetAttribute(QStringLiteral("Class"));
  }
  EXPECT_EQ(classes, (QStringList{"TestRecord", "TestFail", "TestEmergency"}));
  // The kind's own fields first, then the shared ones; defaults are left out.
  QStringList fields;
  auto first = items->GetItem(0)->GetChildNodes();
  for (int i = 0; i < first->GetCount(); ++i) fields << first->GetItem(i)->GetNodeName();
  EXPECT_EQ(fields, (QStringList{"Name", "Title", "TimeOffset", "Playlist", "Options"}));
  EXPECT_EQ(items->GetItem(1)->GetChildNodes()->GetCount(), 0);

  Ref<IActionList> loaded = f.NewList();
  loaded->LoadFromFile(file);
  ASSERT_EQ(loaded->GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(loaded->GetItem(i)->Equals(list->GetItem(i))) << i;
  EXPECT_TRUE(loaded->GetItem(0)->GetOptions() == TActionOptions{aoUseVariables});
  EXPECT_EQ(loaded->GetItem(0)->GetPlaylist(), 2);
  EXPECT_EQ(loaded->GetItem(1)->GetPlaylist(), -1);
  // The emergency role is not a stored field; it comes back because the Class attribute leads to
  // the right class.
  EXPECT_TRUE(Supports<IEmergencyAction>(loaded->GetItem(2)));
}

TEST(ActionListFile, OlderElementsNamedByClassLoadAsTheSameActions) {
  TActionFixture f;
  const QString current = QStringLiteral(
      "<ActionList><Action Class=\"TestRecord\"><Name>a</Name><Playlist>1</Playlist></Action>"
      "<Action Class=\"EncoderSwitchInput\"/></ActionList>");
  // Here the element's own name is the class identifier, in place of an Action element with a
  // Class attribute. The second one also uses an old identifier, so it needs both the older form
  // and the translation.
  const QString older = QStringLiteral(
      "<ActionList><TestRecord><Name>a</Name><Playlist>1</Playlist></TestRecord>"
      "<EncoderMicInputDisable/></ActionList>");
  Ref<IActionList> a = f.NewList(), b = f.NewList();
  a->LoadFromXML(CreateXMLDocFromXML(current)->GetDocumentElement());
  b->LoadFromXML(CreateXMLDocFromXML(older)->GetDocumentElement());
  ASSERT_EQ(a->GetCount(), 2);
  ASSERT_EQ(b->GetCount(), 2);
  EXPECT_TRUE(b->GetItem(0)->Equals(a->GetItem(0)));
  auto encoder = std::dynamic_pointer_cast<test::TEncoderSwitchTestAction>(b->GetItem(1));
  ASSERT_TRUE(encoder);
  // storedAs is written only by HandleTranslatedClassName, so it shows that the old identifier was
  // handed to the action. The action from the current form was never translated and keeps the
  // initial value.
  EXPECT_EQ(encoder->storedAs, QStringLiteral("EncoderMicInputDisable"));
  EXPECT_EQ(std::dynamic_pointer_cast<test::TEncoderSwitchTestAction>(a->GetItem(1))->storedAs, QString());
}

TEST(ActionListFile, EveryOldEncoderIdentifierBecomesTheInputSwitch) {
  TActionFixture f;
  for (const char* old : {"EncoderLiveFeedEnable", "EncoderLiveFeedDisable", "EncoderMicInputEnable",
                          "EncoderMicInputDisable", "EncoderLineInputEnable", "EncoderLineInputDisable"}) {
    SCOPED_TRACE(old);
    Ref<IActionList> list = f.NewList();
    // The old identifier stands in the Class attribute here, while the test above has one as an
    // element name; both ways have to be translated.
    list->LoadFromXML(CreateXMLDocFromXML(QStringLiteral("<ActionList><Action Class=\"%1\"/></ActionList>")
                                              .arg(QLatin1String(old)))
                          ->GetDocumentElement());
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItem(0)->GetObjectClassID(), QStringLiteral("EncoderSwitchInput"));
  }
}

TEST(ActionListFile, ActionsOfUnknownKindsAreSkipped) {
  TActionFixture f;
  Ref<IActionList> list = f.NewList();
  // Unknown kinds appear in both stored forms, before and after a known one, so loading has to
  // continue past the first.
  list->LoadFromXML(CreateXMLDocFromXML(QStringLiteral("<ActionList><Action Class=\"NoSuchKind\"/>"
                                                       "<Action Class=\"TestRecord\"><Name>kept</Name></Action>"
                                                       "<NoSuchKindEither/></ActionList>"))
                        ->GetDocumentElement());
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(std::dynamic_pointer_cast<TRecordingAction>(list->GetItem(0))->GetName(), QStringLiteral("kept"));
}

// ---- runs that leave the list free ------------------------------------------------------------

TEST(ActionList, ASlowActionDoesNotBlockEditorsOfItsList) {
  TActionFixture f;
  Ref<IActionList> list = f.NewList();
  f.NewRecord(QStringLiteral("slow"), list)->SetHold(true);
  f.NewRecord(QStringLiteral("b"), list);
  // Execute is synchronous and will be stuck in the held action, so it needs a thread of its own.
  std::thread runner([&] { list->Execute(0, 0); });
  ASSERT_TRUE(TActionRecorder::Get().WaitUntilHeld());

  // The edits run on another thread so that a locked list shows up as a timeout and not as a
  // hanging test. The async policy matters: a deferred task would never start during wait_for.
  auto edit = std::async(std::launch::async, [&] {
    list->GetItem(0)->SetTitle(QStringLiteral("edited while running"));
    f.NewRecord(QStringLiteral("added"), list);
    // The list is slow, b, added at this point, so index 1 removes b, which the run in progress
    // has yet to execute.
    list->Delete(1);
    return list->GetCaptions();
  });
  // Only noted here and asserted after Release and join. Leaving the test earlier would abandon a
  // joinable thread and an editor that may still be waiting for the held action.
  const bool editorWasFree = edit.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
  TActionRecorder::Get().Release();
  runner.join();
  ASSERT_TRUE(editorWasFree) << "the list stayed locked while its action ran";
  EXPECT_EQ(edit.get(), QStringLiteral("Record slow, Record added"));
  // The run went on with the actions the list held when it started.
  EXPECT_EQ(TActionRecorder::Get().Names(), (QStringList{"slow", "b"}));
}

// ---- background runs ----------------------------------------------------------------------

TEST(ActionListAsync, RunsOneAfterTheOtherOnTheInstancesThreadInRequestOrder) {
  TActionFixture f;
  QStringList expected;
  for (int i = 0; i < 5; ++i) {
    Ref<IActionList> list = f.NewList();
    f.NewRecord(QStringLiteral("%1a").arg(i), list);
    f.NewRecord(QStringLiteral("%1b").arg(i), list);
    expected << QStringLiteral("%1a").arg(i) << QStringLiteral("%1b").arg(i);
    // The test gives up its reference to the list at the end of each pass, so a queued run can't
    // rely on the caller keeping the list alive.
    list->ExecuteAsync(i, 10 * i);
  }
  ASSERT_TRUE(TActionRecorder::Get().WaitForRuns(10));
  const auto runs = TActionRecorder::Get().Runs();
  EXPECT_EQ(TActionRecorder::Get().Names(), expected);
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_NE(runs[i].thread, std::this_thread::get_id());
    EXPECT_EQ(runs[i].thread, runs[0].thread);
    // Two runs belong to each list, so i / 2 is the list's number: runs 6 and 7 come from list 3,
    // with playlist 3 and offset 30.
    EXPECT_EQ(runs[i].playlist, int(i / 2));
    EXPECT_EQ(runs[i].timeOffset, int(i / 2) * 10);
  }
}

TEST(ActionListAsync, EditsAfterTheRequestDoNotReachTheRun) {
  TActionFixture f;
  // Keep the instance's thread busy so that the request below waits in its queue.
  Ref<IActionList> blocker = f.NewList();
  f.NewRecord(QStringLiteral("blocker"), blocker)->SetHold(true);
  blocker->ExecuteAsync(0, 0);
  ASSERT_TRUE(TActionRecorder::Get().WaitUntilHeld());

  Ref<IActionList> list = f.NewList();
  auto action = f.NewRecord(QStringLiteral("as requested"), list);
  list->ExecuteAsync(0, 0);
  // The blocker is still held, so both edits are certain to happen between the request and its
  // run. Without it the run might finish first and the test would prove nothing.
  action->SetName(QStringLiteral("edited"));
  f.NewRecord(QStringLiteral("added later"), list);
  TActionRecorder::Get().Release();

  ASSERT_TRUE(TActionRecorder::Get().WaitForRuns(2));
  Ref<IActionList> marker = f.NewList();  // everything requested before it has run when it runs
  f.NewRecord(QStringLiteral("marker"), marker);
  marker->ExecuteAsync(0, 0);
  ASSERT_TRUE(TActionRecorder::Get().WaitForRuns(3));
  EXPECT_EQ(TActionRecorder::Get().Names(), (QStringList{"blocker", "as requested", "marker"}));
}

// A disabled list (actions from a file made elsewhere) runs nothing, neither directly nor in the
// background, and neither do its copies; its stored form and hash are those of its actions alone,
// so nothing of it is lost on a save and the machine recognizes it once allowed.
TEST(ActionList, ADisabledListAndItsCopiesRunNothingAndStoreTheirActions) {
  TActionFixture f;
  Ref<IActionList> list = f.NewList();
  f.NewRecord(QStringLiteral("held"), list);
  // Taken while the list is still enabled, as the reference for the comparison after disabling.
  const QString xml = list->GetXML(false), hash = list->GetHash(0);
  list->SetDisabled(true);
  EXPECT_EQ(list->GetXML(false), xml);
  EXPECT_EQ(list->GetHash(0), hash);
  auto copy = std::dynamic_pointer_cast<IActionList>(list->Clone());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->GetDisabled());
  Ref<IActionList> assigned = f.NewList();
  assigned->Assign(list);
  EXPECT_TRUE(assigned->GetDisabled());
  // Covers the list itself and both ways of copying it, Clone and Assign, each with a direct and a
  // background run. Any of the six that did run would add another "held" to the names checked
  // below.
  for (const Ref<IActionList>& each : {list, copy, assigned}) {
    each->Execute(0, 0);
    each->ExecuteAsync(0, 0);
  }
  // Enabled again, the list runs; a marker run behind the background runs shows they are done.
  list->SetDisabled(false);
  list->Execute(0, 0);
  Ref<IActionList> marker = f.NewList();
  f.NewRecord(QStringLiteral("marker"), marker);
  marker->ExecuteAsync(0, 0);
  ASSERT_TRUE(TActionRecorder::Get().WaitForRuns(2));
  EXPECT_EQ(TActionRecorder::Get().Names(), (QStringList{"held", "marker"}));
  // The disabled state belongs to each list: enabling the original leaves its earlier copy
  // disabled.
  EXPECT_TRUE(copy->GetDisabled());
}

TEST(ActionListAsync, ASingleActionRunsACopyAndStaysInItsList) {
  TActionFixture f;
  Ref<IActionList> list = f.NewList();
  auto action = f.NewRecord(QStringLiteral("single"), list);
  action->ExecuteAsync(4, 7);
  ASSERT_TRUE(TActionRecorder::Get().WaitForRuns(1));
  // Has to be a value: Runs() returns a temporary vector, and a reference to its element would
  // dangle after this statement.
  const auto run = TActionRecorder::Get().Runs().at(0);
  EXPECT_EQ(run.name, QStringLiteral("single"));
  EXPECT_EQ(run.playlist, 4);
  EXPECT_EQ(run.timeOffset, 7);
  // Running in the background must not take the action out of its list or change its owner.
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_EQ(action->GetOwner(), std::dynamic_pointer_cast<IInterface>(list));
}

TEST(ActionListAsync, FailuresOfABackgroundRunReachOnlyTheLog) {
  TActionFixture f;
  Ref<IActionList> list = f.NewList();
  f.NewAction<test::TFailingAction>(list);
  f.NewAction<test::TEmergencyTestAction>(list)->SetName(QStringLiteral("E"));
  list->ExecuteAsync(0, 0);
  // The emergency action runs only after the failure, so waiting for its record also waits until
  // the failing action has had its turn.
  ASSERT_TRUE(TActionRecorder::Get().WaitForRuns(1));
  EXPECT_EQ(TActionRecorder::Get().Names(), QStringList{QStringLiteral("E")});
  EXPECT_EQ(f.LogLinesStartingWith(kErrorLine),
            QStringList{QStringLiteral("Error executing action Failing step: Device is gone")});
}

}  // namespace
}  // namespace velora
