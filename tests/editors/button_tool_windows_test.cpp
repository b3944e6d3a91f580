// The button screen objects running real action lists: each button's actions send a text command
// of their own through the remote controller, and the test counts what arrives. The simple
// button's click and commands, the extended button's command order as a case table, its drawn
// states, its start-up state and stored actions that do not load.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "editors/tools/button_tool_windows.h"
#include "editors_test_support.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "gui/gui_test_support.h"
#include "model/standard_action_kinds.h"
#include "tool_window_test_support.h"

namespace velora {
namespace {

using test::TToolWindowInstance;

// The fixture opens button windows on a live instance and observes which text commands their
// action lists send. Actions run asynchronously and send their text through the remote controller;
// the queue observing that controller collects the texts in one list. Fired() waits for a marker
// of its own, returns the texts beginning with FIRED and empties the list, so each result covers
// the time since the previous call. Send() works in the other direction: it addresses a window by
// its remote ID and waits until a marker text shows as the caption. The markers replace fixed
// delays, so an empty result means that nothing was sent rather than that the test looked too
// early.
class Buttons : public ::testing::Test {
 protected:
  // The queue is built on the instance's dispatcher, and the instance on the temporary folder, so
  // the members have to stay declared in the order folder, instance, queue.
  Buttons()
      : gui_(root_.path()),
        queue_(*gui_.instance->GetMessageDispatcher(), QStringLiteral("Buttons")) {
    remote_ = std::dynamic_pointer_cast<IObservable>(gui_.instance->GetRemoteController());
    // What arrives is stored unfiltered, markers included; Fired() sorts it out later. The handler
    // needs a running event loop, which the waits in Fired() and Send() provide.
    queue_.SetHandlers(
        [this](const Ref<IBaseMessage>& message) {
          if (message->GetMessageType() == QLatin1String("EXECUTE"))
            seen_ << message->GetData(0).toString();
        },
        nullptr);
    queue_.BeginObserve(remote_);
  }
  ~Buttons() override {
    // Observation ends while the controller and the instance still exist; the windows go next,
    // before the members they depend on are destroyed.
    queue_.EndObserve(remote_);
    windows_.clear();
  }

  // The caller gets a plain pointer into a window that windows_ keeps alive until the test ends. T
  // has to be the form class that classID creates, because the result of the cast is used without
  // a check.
  template <class T>
  T* Make(const char* classID, const char* remoteID) {
    auto window = std::dynamic_pointer_cast<IToolWindow>(
        FactoryOf(gui_.instance)
            .CreateObjectByClassID(QString::fromLatin1(IToolWindow::IID), classID));
    windows_.push_back(window);
    auto* form = dynamic_cast<T*>(window->GetForm());
    // The ID is the first word of a command meant for this window: with B1, Send() produces "B1
    // DISABLE".
    form->SetRemoteID(QString::fromLatin1(remoteID));
    form->resize(200, 50);
    form->show();
    return form;
  }
  // An action that sends `command` when it runs.
  void AddCommand(const Ref<IActionList>& list, const QString& command) {
    // The text starts with FIRED for actions under test and with MARK for the marker in Fired();
    // the prefix is all that tells them apart afterwards.
    auto action = std::dynamic_pointer_cast<TExecuteCommandAction>(
        FactoryOf(gui_.instance)
            .CreateObjectByClassID(QString::fromLatin1(IAction::IID), "ExecuteCommand"));
    action->SetCommand(command);
    list->Add(action);
  }
  // Runs until everything the actions sent before now has arrived: a marker action on the same
  // execution thread comes after them.
  QStringList Fired() {
    Ref<IActionList> marker = FactoryOf(gui_.instance).CreateActionList();
    // A new number per call keeps a late marker from ending a later wait. The list is searched for
    // the whole text, so "MARK 1" is not found in "MARK 12".
    const QString mark = QStringLiteral("MARK %1").arg(++marks_);
    AddCommand(marker, mark);
    marker->ExecuteAsync(0, 0);
    EXPECT_TRUE(test::RunEventsUntil([&] { return seen_.contains(mark); }));
    QStringList fired;
    for (const QString& s : seen_)
      if (s.startsWith(QLatin1String("FIRED"))) fired << s;
    // Emptied after copying, so that the next call does not report the same actions again.
    seen_.clear();
    return fired;
  }
  // Sends a remote command and waits until the window took it: the marker text sent after it to
  // the same window shows up in `caption`.
  void Send(const QString& command, const QString& remoteID,
            const std::function<QString()>& caption) {
    // The marker replaces the window's caption for good. A test that needs its own caption
    // afterwards has to set it again.
    const QString mark = QStringLiteral("mark%1").arg(++marks_);
    gui_.instance->GetRemoteController()->ExecuteCommand(remoteID + u' ' + command);
    // Relies on the window taking its commands in the order sent: once "B1 TEXT mark3" shows, the
    // command before it has been handled too, even if it had no visible effect.
    gui_.instance->GetRemoteController()->ExecuteCommand(remoteID + QStringLiteral(" TEXT ") +
                                                         mark);
    EXPECT_TRUE(test::RunEventsUntil([&] { return caption() == mark; })) << command.toStdString();
  }
  bool Logged(const QString& part) { return test::SystemLogContains(gui_.instance, part); }

  QTemporaryDir root_;
  TToolWindowInstance gui_;
  TVCLMessageQueue queue_;
  Ref<IObservable> remote_;
  QStringList seen_;
  // Counts for Fired() and Send() together and is not reset within a test, so no marker text
  // repeats.
  int marks_ = 0;
  std::vector<Ref<IToolWindow>> windows_;
};

TEST_F(Buttons, TheSimpleButtonRunsItsActionsPerClickAndTakesItsCommands) {
  auto* button = Make<TButtonToolWindowForm>("Button", "B1");
  const auto caption = [button] { return button->Button()->text(); };
  EXPECT_EQ(caption(), QStringLiteral("Button"));
  EXPECT_EQ(button->GetCaption(), QStringLiteral("Simple Button (Button)"));
  AddCommand(button->Actions(), QStringLiteral("FIRED B1"));
  QTest::mouseClick(button->Button(), Qt::LeftButton);
  EXPECT_EQ(Fired(), QStringList{"FIRED B1"});
  // Two clicks without a wait between them have to give two entries, which shows that quick
  // presses are not merged into one run.
  QTest::mouseClick(button->Button(), Qt::LeftButton);
  QTest::mouseClick(button->Button(), Qt::LeftButton);
  EXPECT_EQ(Fired(), (QStringList{"FIRED B1", "FIRED B1"}));

  Send(QStringLiteral("DISABLE"), "B1", caption);
  EXPECT_FALSE(button->Button()->isEnabled());
  // Qt does not pass mouse clicks to a disabled widget, so the list must stay empty.
  QTest::mouseClick(button->Button(), Qt::LeftButton);
  EXPECT_EQ(Fired(), QStringList());
  // A remote press works while the button is disabled.
  Send(QStringLiteral("PRESS"), "B1", caption);
  EXPECT_EQ(Fired(), QStringList{"FIRED B1"});
  // The button is still disabled here, so the first toggle enables it and the second disables it
  // again.
  Send(QStringLiteral("ENABLE/DISABLE"), "B1", caption);
  EXPECT_TRUE(button->Button()->isEnabled());
  Send(QStringLiteral("ENABLE/DISABLE"), "B1", caption);
  EXPECT_FALSE(button->Button()->isEnabled());
  Send(QStringLiteral("ENABLE"), "B1", caption);
  EXPECT_TRUE(button->Button()->isEnabled());

  // The text and font commands, without the background colour.
  Send(QStringLiteral("FONTSIZE 20"), "B1", caption);
  EXPECT_EQ(button->ButtonFont().Size, 20);
  // The preferred height follows the font: its height without the sign, plus 14 pixels.
  EXPECT_EQ(button->GetPreferredHeight(), std::abs(FontSpecHeight(button->ButtonFont())) + 14);
  Send(QStringLiteral("FONTSTYLE 1"), "B1", caption);
  EXPECT_TRUE(button->Button()->font().bold());
  // Taken after the font commands, so the comparison below covers just the colour command and the
  // caption.
  const Ref<IConfigValues> before = button->GetConfig();
  gui_.instance->GetRemoteController()->ExecuteCommand(
      QStringLiteral("B1 BACKGROUNDCOLOR #102030"));
  // The empty text doubles as the marker: it is sent after the colour command, so an empty caption
  // means both were handled. Send() would leave a marker text instead of the empty caption wanted
  // here.
  gui_.instance->GetRemoteController()->ExecuteCommand(QStringLiteral("B1 TEXT \"\""));
  EXPECT_TRUE(test::RunEventsUntil([&] { return caption().isEmpty(); }));
  const Ref<IConfigValues> after = button->GetConfig();
  // The default "none" would come back if the key were missing, so this tells a stored empty
  // caption from no caption.
  EXPECT_EQ(after->ReadString("Caption", "none"), QString());
  // The captions differ by design, a marker before and nothing after. With that key removed from
  // both, equal texts mean that the colour command changed no stored setting.
  before->DeleteKey(QStringLiteral("Caption"));
  after->DeleteKey(QStringLiteral("Caption"));
  EXPECT_EQ(after->GetText().toStdString(), before->GetText().toStdString());
}

TEST_F(Buttons, TheExtendedButtonFollowsItsCommandOrder) {
  auto* button = Make<TALButtonToolWindowForm>("ExtendedButton", "X1");
  const auto caption = [button] { return button->DefaultCaption(); };
  // Different texts for the two lists show which way the button switched, not merely that
  // something ran.
  AddCommand(button->ActivateActions(), QStringLiteral("FIRED ON"));
  AddCommand(button->DeactivateActions(), QStringLiteral("FIRED OFF"));
  const QStringList none;
  // The rows build on each other: each starts in the state the row before it left, beginning with
  // an inactive, enabled button. Moving or removing a row changes what the later ones must expect.
  const struct Step {
    const char* name;
    const char* command;  // nullptr: a click
    bool active;          // afterwards
    QStringList fired;
  } toggleSteps[] = {
      {"activate", "ACTIVATE", true, none},
      {"activate an active toggle", "ACTIVATE", true, none},
      {"off", "OFF", false, none},
      {"off when inactive", "DEACTIVATE", false, none},
      {"on/off", "ON/OFF", true, none},
      {"a click always runs", nullptr, false, {"FIRED OFF"}},
      {"and again", nullptr, true, {"FIRED ON"}},
      {"disable", "DISABLE", true, none},
      {"on/off while disabled", "ON/OFF", true, none},
      {"off while disabled", "OFF", true, none},
      {"enable", "ENABLE", true, none},
      {"press is for click buttons", "PRESS", true, none},
  };
  // Send() returns after the window took the command, so the state can be checked at once. Fired()
  // then empties the list for the next row.
  const auto run = [&](const Step& step) {
    SCOPED_TRACE(step.name);
    if (step.command)
      Send(QString::fromLatin1(step.command), "X1", caption);
    else
      QTest::mouseClick(button->Button(), Qt::LeftButton);
    EXPECT_EQ(button->IsActive(), step.active);
    EXPECT_EQ(Fired(), step.fired);
  };
  button->SetStyle(bsToggle);
  for (const Step& step : toggleSteps) run(step);
  // Toggled remotely with "Execute actions when toggled remotely".
  button->SetExecuteActions(true);
  // The table ended active and enabled, so OFF runs the deactivate list and ON/OFF the activate
  // list. ACTIVATE then finds the button active already and adds nothing, which leaves two entries
  // for three commands.
  Send(QStringLiteral("OFF"), "X1", caption);
  Send(QStringLiteral("ON/OFF"), "X1", caption);
  Send(QStringLiteral("ACTIVATE"), "X1", caption);
  EXPECT_EQ(Fired(), (QStringList{"FIRED OFF", "FIRED ON"}));

  // The click style: never active; a press runs the activate list only while enabled.
  button->SetStyle(bsButton);
  // The button was active as a toggle until the line above; changing the style alone has to end
  // that.
  EXPECT_FALSE(button->IsActive());
  // Running actions on remote toggling is still switched on from above, and ACTIVATE must fire
  // nothing on a click button even so.
  const Step clickSteps[] = {
      {"activate a click button", "ACTIVATE", false, none},
      {"press", "PRESS", false, {"FIRED ON"}},
      {"click", nullptr, false, {"FIRED ON"}},
      {"disable", "DISABLE", false, none},
      {"press while disabled", "PRESS", false, none},
      {"enable", "ENABLE", false, none},
  };
  for (const Step& step : clickSteps) run(step);

  // State captions and the skin's own font commands.
  Send(QStringLiteral("ACTIVEHOVERTEXT x"), "X1", caption);
  // The hover caption belongs to its own state; the plain active state must not pick it up.
  EXPECT_EQ(button->GetStateCaption(bsActiveHover), QStringLiteral("x"));
  EXPECT_EQ(button->GetStateCaption(bsActive), QString());
  Send(QStringLiteral("DISABLEDTEXT \"\""), "X1", caption);
  Send(QStringLiteral("INACTIVEFONTSIZE 20"), "X1", caption);
  EXPECT_EQ(button->Skin().GetFont(bsInactive).Size, 20);
  EXPECT_EQ(button->GetPreferredHeight(),
            std::abs(FontSpecHeight(button->Skin().GetFont(bsInactive))) + 14);
}

TEST_F(Buttons, TheExtendedButtonDrawsItsStatesAndStartsInItsDefaultState) {
  auto* button = Make<TALButtonToolWindowForm>("ExtendedButton", "X2");
  button->SetStyle(bsToggle);
  button->SetDefaultCaption(QStringLiteral("MIC"));
  button->SetStateCaption(bsActive, QStringLiteral("MIC LIVE"));
  button->SetStateCaption(bsDisabledActive, QStringLiteral("MIC LOCKED"));
  button->Skin().SetColor(bsActive, RGBToColor(200, 0, 0));
  button->Skin().SetColor(bsDisabledActive, RGBToColor(90, 0, 0));
  const auto paint = [button] {
    // Grabbing renders the widget immediately, so the caption is read after a real paint without
    // waiting for the event loop.
    button->Button()->grab();
    return button->Button()->Caption();
  };
  // No pointer over the button (an earlier test may have left it where this window opened).
  const auto leave = [button] {
    // Sent directly to the button, so its hover state ends before the next check, wherever the
    // real pointer is.
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(button->Button(), &event);
  };
  leave();
  EXPECT_EQ(button->DrawnState(), bsInactive);
  EXPECT_EQ(paint(), QStringLiteral("MIC"));
  // Remotely, so that no pointer rests over the button.
  Send(QStringLiteral("ON"), "X2", [button] { return button->DefaultCaption(); });
  // Send() left its marker as the default caption, so the original text is put back.
  button->SetDefaultCaption(QStringLiteral("MIC"));
  leave();
  // With the pointer over the button a hover state could be drawn, and the expectations below
  // would not apply.
  ASSERT_FALSE(button->Button()->IsButtonUnderMouse());
  // The button stays active in both rows; being enabled or not is what selects the state, and with
  // it the caption and colour.
  const struct {
    bool enabled;
    TButtonState state;
    const char* caption;
    TColor color;
  } looks[] = {
      {true, bsActive, "MIC LIVE", RGBToColor(200, 0, 0)},
      {false, bsDisabledActive, "MIC LOCKED", RGBToColor(90, 0, 0)},
  };
  for (const auto& look : looks) {
    button->Button()->setEnabled(look.enabled);
    EXPECT_EQ(button->DrawnState(), look.state);
    EXPECT_EQ(paint(), QString::fromLatin1(look.caption));
    EXPECT_EQ(button->Button()->Look().Color, look.color);
  }
  button->Button()->setEnabled(true);

  // Stored and read back; "Active at startup" sets the state at every reading.
  button->SetDefaultActive(true);
  Ref<IConfigValues> stored = button->GetConfig();
  EXPECT_EQ(stored->ReadString("Style", {}), QStringLiteral("Toggle"));
  EXPECT_EQ(stored->ReadString("ActiveCaption", {}), QStringLiteral("MIC LIVE"));
  auto* copy = Make<TALButtonToolWindowForm>("ExtendedButton", "X3");
  copy->SetConfig(stored);
  // Set again after reading, so that commands to X3 reach the copy whatever ID the stored settings
  // brought along.
  copy->SetRemoteID(QStringLiteral("X3"));
  EXPECT_TRUE(copy->IsActive());
  EXPECT_EQ(copy->GetStateCaption(bsDisabledActive), QStringLiteral("MIC LOCKED"));
  EXPECT_EQ(copy->Skin().GetColor(bsActive), RGBToColor(200, 0, 0));
  // Switched off first, so that the second reading has a state to change.
  Send(QStringLiteral("OFF"), "X3", [copy] { return copy->DefaultCaption(); });
  EXPECT_FALSE(copy->IsActive());
  copy->SetConfig(stored);
  EXPECT_TRUE(copy->IsActive());
  EXPECT_TRUE(copy->GetCaption().startsWith(QStringLiteral("Extended Button (")));
}

TEST_F(Buttons, StoredActionsThatAreNoActionListLoadEmptyAndAreLogged) {
  auto* simple = Make<TButtonToolWindowForm>("Button", "B2");
  AddCommand(simple->Actions(), QStringLiteral("FIRED B2"));
  const QString xml = simple->GetConfig()->ReadString("Actions", {});
  EXPECT_TRUE(xml.startsWith(u'<')) << xml.toStdString();
  auto* copy = Make<TButtonToolWindowForm>("Button", "B3");
  // Holds no key but the actions, so the form also has to cope with settings that lack everything
  // else.
  auto values = TConfigStringList::Create();
  values->WriteString(QStringLiteral("Actions"), xml);
  copy->SetConfig(values);
  // One action has to be loaded here; otherwise the count of zero below would not show that the
  // broken text emptied the list.
  EXPECT_EQ(copy->Actions()->GetCount(), 1);
  values->WriteString(QStringLiteral("Actions"), QStringLiteral("<ActionList><broken"));
  copy->SetConfig(values);
  EXPECT_EQ(copy->Actions()->GetCount(), 0);
  EXPECT_TRUE(test::RunEventsUntil(
      [this] { return Logged(QStringLiteral("Simple Button (Button): The stored actions")); }));
  // An empty list is stored as an empty value.
  EXPECT_EQ(copy->GetConfig()->ReadString("Actions", "none"), QString());

  auto* extended = Make<TALButtonToolWindowForm>("ExtendedButton", "X4");
  auto broken = TConfigStringList::Create();
  // The extended button stores its lists under separate keys, and the log entry has to name the
  // one that failed.
  broken->WriteString(QStringLiteral("DeactivateActions"), QStringLiteral("not xml at all"));
  extended->SetConfig(broken);
  EXPECT_EQ(extended->DeactivateActions()->GetCount(), 0);
  EXPECT_TRUE(
      test::RunEventsUntil([this] { return Logged(QStringLiteral("\"DeactivateActions\"")); }));
}

}  // namespace
}  // namespace velora
