// The configuration forms of the action kinds and of a standard attribute, on a real instance:
// which form the factory picks for each kind, the controls it shows, and load, edit, OK and the
// stored value for each, with Cancel storing nothing and asking first only after a change.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/factory.h"
#include "application/standard_attributes.h"
#include "audiolib/pulse_server.h"
#include "editors/actions/action_config_forms.h"
#include "editors/actions/action_list_editor.h"
#include "editors_test_support.h"
#include "gui/gui_test_support.h"
#include "model/mixer_actions.h"
#include "model/mixer_control.h"
#include "model/network_action_kinds.h"
#include "model/standard_action_kinds.h"
#include "model/standard_attributes.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "gui/gui_dialogs.h"

namespace velora {
namespace {

using test::Find;
using test::TGUIInstance;
using test::TModalResponder;

// Each test gets a fresh program instance rooted in its own temporary directory. A test makes an
// action through the instance's factory, sets its fields, opens the form for it, works the
// controls by object name and then reads the action back after Save.
class ActionForms : public ::testing::Test {
 protected:
  ActionForms() { gui_ = std::make_unique<TGUIInstance>(root_.path()); }

  // Creates the action by its class id and casts it to the interface the test wants. The result is
  // null when the created object does not offer I, so a test that names a specific interface
  // depends on the id being a kind that has it.
  template <class I = IAction>
  Ref<I> NewAction(const char* id) {
    return std::dynamic_pointer_cast<I>(
        gui_->instance->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IAction::IID), id));
  }
  // The form the factory picks for the object, loaded as on its first show.
  std::unique_ptr<TBaseConfigForm> Open(const Ref<IInterface>& object) {
    // The lookup goes by the object, not by a form name, so what comes back is the choice under
    // test. Objects without an adapter give a null form; tests that could meet one assert on the
    // result before using it.
    const Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(gui_->instance, object);
    if (!adapter) return nullptr;
    // The form is created without a parent, which leaves the unique_ptr as its owner. It starts
    // out embedded, so tests that need it as a window with its own buttons call SetEmbedded(false)
    // before show().
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateEmbeddedConfigForm(nullptr, gui_->instance, object, nullptr));
    return form;
  }
  static QStringList Entries(QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
  }
  // Tab captions in their order on the form. The loop condition also covers a missing tab widget,
  // which gives an empty list.
  static QStringList TabsOf(QWidget* form) {
    QStringList texts;
    auto* tabs = Find<QTabWidget>(form, QStringLiteral("pcConfig"));
    for (int i = 0; tabs && i < tabs->count(); ++i) texts << tabs->tabText(i);
    return texts;
  }
  // A missing control is a non-fatal failure that names it, and null is returned, so the test goes
  // on; where a test could not continue, it asserts on the pointer itself.
  template <class W>
  static W* Control(QWidget* form, const char* name) {
    W* w = Find<W>(form, QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  // Declared before gui_ on purpose: members are destroyed in reverse order, so the instance is
  // gone before the directory it works in is removed.
  QTemporaryDir root_;
  std::unique_ptr<TGUIInstance> gui_;
};

TEST_F(ActionForms, EachKindGetsTheFormWithTheMostInterfacesItOffersAndItsNamedControls) {
  // The expected class info is held by reference because the check below compares addresses, not
  // contents.
  struct Case {
    const char* id;
    const TClassInfo& form;
    QString tab;
    std::vector<const char*> controls;
  };
  // PlayNetworkFile and PlayStream tell the choice apart: both forms have edURL and edItemTitle,
  // but the stream action must get the form that adds the duration controls. AutomationOn stands
  // for kinds without a page of their own, which get the base form and its Options tab.
  const Case cases[] = {
      {"PlayFile", TBaseFileActionConfigForm::ClassInfo(), "Action", {"edData", "btnSelect"}},
      {"LoadPlaylist", TBaseFileActionConfigForm::ClassInfo(), "Action", {"edData", "btnSelect"}},
      {"ComPortSend", TComPortActionConfigForm::ClassInfo(), "Action", {"edData", "cbPort"}},
      {"PlayNetworkFile", TURLActionConfigForm::ClassInfo(), "General", {"edURL", "edItemTitle"}},
      {"PlayStream",
       TStreamActionConfigForm::ClassInfo(),
       "General",
       {"edURL", "edItemTitle", "rbUnlimited", "rbDuration", "edDuration"}},
      {"ExecuteCommand", TExecuteCommandActionConfigForm::ClassInfo(), "Action", {"cbCommand"}},
      {"DownloadFile",
       TDownloadFileActionConfigForm::ClassInfo(),
       "General",
       {"edURL", "edUser", "edPassword", "edLocalFilename", "btnSelectFilename"}},
      {"SendEmail", TSendEmailActionConfigForm::ClassInfo(), "General", {"edRecipient", "edSubject", "memBody"}},
      {"ActionContainer", TActionListActionConfigForm::ClassInfo(), "Action List", {"fForm"}},
      {"AutomationOn", TBaseActionConfigForm::ClassInfo(), "Options", {"edTitle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto form = Open(NewAction(c.id));
    ASSERT_TRUE(form);
    // Compares identity, so a form derived from the expected one fails too. A stream form opened
    // for PlayNetworkFile would have both named controls and still be caught here.
    EXPECT_EQ(&form->FormClassInfo(), &c.form) << form->FormClassInfo().GetClassDescription().toStdString();
    const QStringList tabs = TabsOf(form.get());
    // Fatal, because front() on an empty list is undefined.
    ASSERT_FALSE(tabs.isEmpty());
    EXPECT_EQ(tabs.front(), c.tab) << "the kind's tab comes first";
    EXPECT_EQ(Find<QTabWidget>(form.get(), QStringLiteral("pcConfig"))->currentIndex(), 0);
    for (const char* name : c.controls) EXPECT_NE(Find<QWidget>(form.get(), QString::fromLatin1(name)), nullptr) << name;
  }
  auto download = Open(NewAction("DownloadFile"));
  EXPECT_EQ(Control<QLineEdit>(download.get(), "edPassword")->echoMode(), QLineEdit::Password);
}

TEST_F(ActionForms, TheTextOfAFileActionIsLabelledByItsCaptionAndChosenInTheOpenDialog) {
  auto action = NewAction<IBaseFileAction>("PlayFile");
  const QString first = root_.filePath(QStringLiteral("first.mp3"));
  action->SetData(first);
  auto form = Open(action);
  EXPECT_EQ(Control<QLabel>(form.get(), "lblDataCaption")->text(), QStringLiteral("Filename:"));
  auto* edit = Control<QLineEdit>(form.get(), "edData");
  EXPECT_EQ(edit->text(), first);
  QString started;
  QStringList filters;
  auto* select = Control<QPushButton>(form.get(), "btnSelect");
  {
    // The responder has to exist before the click: the dialog is modal, so mouseClick returns only
    // after it has closed. The values captured here are therefore filled in by the time the checks
    // after the block read them.
    TModalResponder responder({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      started = dialog->selectedFiles().value(0);
      filters = dialog->nameFilters();
      dialog->reject();
    }});
    QTest::mouseClick(select, Qt::LeftButton);
    EXPECT_TRUE(responder.Done());
  }
  EXPECT_EQ(started, first);
  EXPECT_EQ(filters, NameFiltersOf(action->GetFilter()));
  EXPECT_EQ(edit->text(), first) << "Cancel keeps the edit";

  const QString chosen = root_.filePath(QStringLiteral("second.mp3"));
  // Creates an empty file, so that the name picked in the open dialog exists on disk.
  QFile(chosen).open(QIODevice::WriteOnly);
  {
    TModalResponder responder({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      dialog->selectNameFilter(dialog->nameFilters().last());
      dialog->selectFile(chosen);
      // accept() is protected in QFileDialog but public in QDialog. The call through the base
      // class is virtual, so the file dialog's own accept still runs.
      static_cast<QDialog*>(dialog)->accept();
    }});
    QTest::mouseClick(select, Qt::LeftButton);
  }
  EXPECT_EQ(edit->text(), chosen);
  // The dialog's choice reaches only the line edit. The action keeps its old file until Save
  // copies the control's text into it.
  EXPECT_EQ(action->GetData(), first) << "nothing stored before OK";
  form->Save();
  EXPECT_EQ(action->GetData(), chosen);
}

TEST_F(ActionForms, AComPortNotOnThisMachineShowsTheFirstPortAndOKStoresIt) {
  // Every port name offered, as on a machine whose ports come and go.
  gui_->instance->GetConfig()->WriteOnOff(ccSerial, QStringLiteral("Options"), QStringLiteral("ShowAllPorts"), true);
  // The old instance is destroyed before the new one is built; assigning directly would construct
  // the second while the first was still alive. Both use the same root directory, which is how the
  // setting written above reaches the new instance.
  gui_.reset();
  gui_ = std::make_unique<TGUIInstance>(root_.path());
  // COM99 lies outside the 50 names offered and an empty port matches none, so both fall back to
  // COM1. COM7 is in the list and stays.
  struct Case {
    QString stored, shown;
  } cases[] = {{QStringLiteral("COM99"), QStringLiteral("COM1")},
               {QString(), QStringLiteral("COM1")},
               {QStringLiteral("COM7"), QStringLiteral("COM7")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.toStdString());
    auto action = NewAction<IComPortAction>("ComPortSend");
    action->SetPort(c.stored);
    action->SetData(QStringLiteral("ON"));
    auto form = Open(action);
    auto* port = Control<QComboBox>(form.get(), "cbPort");
    EXPECT_EQ(port->count(), 50);
    EXPECT_EQ(port->currentText(), c.shown);
    form->Save();
    // Save writes what the combo shows, not what was loaded: an action stored with COM99 becomes
    // COM1 through OK alone, without anyone touching the port.
    EXPECT_EQ(action->GetPort(), c.shown);
    EXPECT_EQ(action->GetData(), QStringLiteral("ON"));
  }
}

TEST_F(ActionForms, AStreamDurationOfZeroIsUnlimitedAndTheTextIsReadAsATime) {
  auto action = NewAction<IStreamAction>("PlayStream");
  action->SetDuration(0);
  auto form = Open(action);
  auto* unlimited = Control<QRadioButton>(form.get(), "rbUnlimited");
  auto* limited = Control<QRadioButton>(form.get(), "rbDuration");
  auto* duration = Control<QLineEdit>(form.get(), "edDuration");
  EXPECT_TRUE(unlimited->isChecked());
  EXPECT_FALSE(duration->isEnabled());
  form->show();
  QTest::mouseClick(limited, Qt::LeftButton);
  EXPECT_TRUE(duration->isEnabled());
  // Durations are in seconds: 1:30 is 60 + 30 = 90 and 1:00:05 is 3600 + 5 = 3605. Text that is no
  // time is stored as 0, the same value that stands for unlimited. The same form is saved three
  // times, so each Save must replace the previous result.
  struct Case {
    QString typed;
    TTimeValue stored;
  } cases[] = {{QStringLiteral("1:30"), 90}, {QStringLiteral("abc"), 0}, {QStringLiteral("1:00:05"), 3605}};
  for (const Case& c : cases) {
    duration->setText(c.typed);
    form->Save();
    EXPECT_DOUBLE_EQ(action->GetDuration(), c.stored) << c.typed.toStdString();
  }
  // A stored duration opens on the duration button with the time shown.
  action->SetDuration(90);
  auto reopened = Open(action);
  EXPECT_TRUE(Control<QRadioButton>(reopened.get(), "rbDuration")->isChecked());
  EXPECT_TRUE(Control<QLineEdit>(reopened.get(), "edDuration")->isEnabled());
  // Parses the shown text rather than comparing it, so the check does not depend on how the form
  // writes 90 seconds.
  EXPECT_DOUBLE_EQ(ParseTimeValue(Control<QLineEdit>(reopened.get(), "edDuration")->text()), 90);
  QTest::mouseClick(Control<QRadioButton>(reopened.get(), "rbUnlimited"), Qt::LeftButton);
  reopened->Save();
  EXPECT_DOUBLE_EQ(action->GetDuration(), 0);
}

TEST_F(ActionForms, TheCommandComboListsTheInstanceCommandsAndKeepsTheLoadedText) {
  auto action = NewAction("ExecuteCommand");
  action->SetField(QStringLiteral("Command"), QStringLiteral("AUTOMATION 1 ON"));
  auto form = Open(action);
  auto* command = Control<QComboBox>(form.get(), "cbCommand");
  QStringList expected;
  // The command list belongs to another interface of the instance, hence the cast. The combo must
  // show the same entries in the same order.
  const Ref<IStrings> commands = dynamic_cast<IInstanceServices*>(gui_->instance.get())->GetCommandList();
  for (int i = 0; i < commands->GetCount(); ++i) expected << commands->GetItem(i);
  // Without this, an instance with no commands and an empty combo would compare equal below and
  // the test would prove nothing.
  ASSERT_FALSE(expected.isEmpty());
  EXPECT_EQ(Entries(command), expected);
  EXPECT_EQ(command->currentText(), QStringLiteral("AUTOMATION 1 ON"));
  // The combo must be editable for this: the stored command is whatever text stands in the edit,
  // with its parameters, and need not be one of the listed entries.
  command->setEditText(QStringLiteral("PLAYLIST 1 LOAD"));
  form->Save();
  EXPECT_EQ(action->GetField(QStringLiteral("Command")).toString(), QStringLiteral("PLAYLIST 1 LOAD"));
}

TEST_F(ActionForms, TheDownloadFormsLinkedFieldsAndItsDestinationDialog) {
  auto action = NewAction<IDownloadFileAction>("DownloadFile");
  action->SetURL(QStringLiteral("https://example.org/news.mp3"));
  action->SetUser(QStringLiteral("studio"));
  action->SetPassword(QStringLiteral("s3cret"));
  action->SetLocalFilename(QStringLiteral("/tmp/news.mp3"));
  auto form = Open(action);
  EXPECT_EQ(Control<QLineEdit>(form.get(), "edURL")->text(), QStringLiteral("https://example.org/news.mp3"));
  EXPECT_EQ(Control<QLineEdit>(form.get(), "edUser")->text(), QStringLiteral("studio"));
  EXPECT_EQ(Control<QLineEdit>(form.get(), "edPassword")->text(), QStringLiteral("s3cret"));
  QString title, started;
  QStringList filters;
  {
    TModalResponder responder({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle();
      filters = dialog->nameFilters();
      started = dialog->selectedFiles().value(0);
      // The bare file name below is resolved against this directory, which gives the full path
      // expected in GetLocalFilename. The test's directory holds no latest.mp3, so no question
      // about overwriting can come up that the responder has no answer for.
      dialog->setDirectory(root_.path());
      dialog->selectFile(QStringLiteral("latest.mp3"));
      static_cast<QDialog*>(dialog)->accept();
    }});
    QTest::mouseClick(Control<QPushButton>(form.get(), "btnSelectFilename"), Qt::LeftButton);
  }
  EXPECT_EQ(title, QStringLiteral("Destination Filename"));
  EXPECT_EQ(filters, NameFiltersOf(QStringLiteral("Any file|*.*")));
  EXPECT_EQ(started, QStringLiteral("/tmp/news.mp3"));
  Control<QLineEdit>(form.get(), "edPassword")->setText(QStringLiteral("n3w"));
  form->Save();
  EXPECT_EQ(action->GetLocalFilename(), root_.filePath(QStringLiteral("latest.mp3")));
  EXPECT_EQ(action->GetPassword(), QStringLiteral("n3w"));
  // The user was loaded and not touched, so Save must write it back as it was.
  EXPECT_EQ(action->GetUser(), QStringLiteral("studio"));
}

TEST_F(ActionForms, TheAttributeFormListsTheNineKindsAndKeepsEmptyValueLines) {
  Ref<IStandardAttribute> attribute = CreateObject<TStandardAttribute>(gui_->instance);
  attribute->SetName(QStringLiteral("Mood"));
  attribute->SetKind(akCheck);
  attribute->GetValues()->Assign(TStringsAdapter::FromList({QStringLiteral("calm"), QStringLiteral("busy")}));
  auto form = Open(attribute);
  ASSERT_TRUE(form);
  EXPECT_EQ(&form->FormClassInfo(), &TStandardAttributeConfigForm::ClassInfo());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Edit Standard Attribute"));
  auto* kind = Control<QComboBox>(form.get(), "cbKind");
  EXPECT_EQ(Entries(kind), (QStringList{"Single-line text field", "Text field with drop-down option list",
                                        "Option list", "Multi-line text field", "Checkbox", "Date", "Time",
                                        "Date and time", "iTunes Track ID"}));
  EXPECT_EQ(kind->currentText(), QStringLiteral("Checkbox"));
  auto* values = Control<QPlainTextEdit>(form.get(), "memValues");
  EXPECT_EQ(values->toPlainText(), QStringLiteral("calm\nbusy"));
  Control<QLineEdit>(form.get(), "edName")->setText(QStringLiteral("Tempo"));
  // Row 2 is "Option list", which must come back as akDropDownList. The order of the combo's rows
  // therefore carries the kind, and a row moved or inserted would change what gets stored.
  kind->setCurrentIndex(2);
  // Three lines with an empty one in the middle must give three values. Reading that skipped blank
  // lines would leave two and shift "fast" to the second place.
  values->setPlainText(QStringLiteral("slow\n\nfast"));
  form->Save();
  EXPECT_EQ(attribute->GetName(), QStringLiteral("Tempo"));
  EXPECT_EQ(attribute->GetKind(), akDropDownList);
  EXPECT_EQ(attribute->GetValues()->GetText(), TStringsAdapter::FromList({"slow", "", "fast"})->GetText());
}

TEST_F(ActionForms, CancellingTheActionListFormLeavesTheActionsListAsItWas) {
  auto action = NewAction<IActionListAction>("ActionContainer");
  action->GetActionList()->Add(NewAction("AutomationOn"));
  const QString before = action->GetActionList()->GetXML(false);
  // Cancel runs first, on the same action that OK uses afterwards. The count of 1 asserted at the
  // start of the second pass is what proves that Cancel left the list alone; in the reverse order
  // the second pass would begin with two actions.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    const Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(gui_->instance, action);
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateEmbeddedConfigForm(nullptr, gui_->instance, action, nullptr));
    auto* editor = Find<TEditActionListForm>(form.get(), QStringLiteral("fForm"));
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->ActionList()->GetCount(), 1) << "the editor shows a copy of the action's list";
    // The editor must hold a list object of its own. If it shared the action's list, the Add below
    // would change the action at once and Cancel would have nothing to fall back on.
    EXPECT_NE(editor->ActionList(), action->GetActionList());
    editor->ActionList()->Add(NewAction("AutomationOff"));
    if (ok) form->Save();
    else form->CancelClick();
  }
  ASSERT_EQ(action->GetActionList()->GetCount(), 2) << "OK copies the edited list back";
  EXPECT_NE(action->GetActionList()->GetXML(false), before);
}

// Every kind's dialog, opened as the program opens it and left with Escape at once, closes
// without a question; after an edit, Escape, Cancel and the close box ask, and No keeps it open.
TEST_F(ActionForms, GoingWithoutEditsAsksOnlyAfterAChange) {
  // The kinds are taken from the factory's own registry, so a newly registered action is covered
  // here without touching the test.
  std::vector<std::pair<QString, Ref<IInterface>>> objects;
  for (const Ref<IFactoryClass>& entry : FactoryOf(gui_->instance).GetClasses(QString::fromLatin1(IAction::IID)))
    objects.emplace_back(entry->GetClassID(), NewAction(entry->GetClassID().toLatin1().constData()));
  objects.emplace_back(QStringLiteral("attribute"), CreateObject<TStandardAttribute>(gui_->instance));
  for (const auto& [id, object] : objects) {
    SCOPED_TRACE(id.toStdString());
    QStringList asked;
    bool closed = false;
    TModalResponder responder({[&](QWidget* modal) {
      // Yes is only the answer held ready in case a question appears. The list of questions
      // returned must be empty, and the dialog must be hidden by the time the call comes back.
      asked = test::CloseAsOperator(modal, modal, nullptr, QStringLiteral("escape"), QMessageBox::Yes);
      closed = !modal->isVisible();
    }});
    FindConfigFormAdapter(gui_->instance, object)->ConfigureObject(gui_->instance, object, nullptr);
    EXPECT_EQ(asked, QStringList());
    EXPECT_TRUE(closed);
  }

  auto action = NewAction<IBaseFileAction>("PlayFile");
  action->SetData(QStringLiteral("first.mp3"));
  for (const test::TDiscardCase& c : test::kDiscardCases) {
    SCOPED_TRACE(c.name);
    auto form = Open(action);
    // Turns the embedded form into a window of its own. It has to be exposed before the clicks and
    // keys below are sent.
    form->SetEmbedded(false);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* edit = Control<QLineEdit>(form.get(), "edData");
    // The edit is made with mouse and key events, as an operator would make it. End puts the
    // cursor behind the loaded text, so the control then reads first.mp3x.
    if (c.edit) {
      QTest::mouseClick(edit, Qt::LeftButton);
      QTest::keyClick(edit, Qt::Key_End);
      QTest::keyClicks(edit, QStringLiteral("x"));
    }
    EXPECT_EQ(test::CloseAsOperator(form.get(), edit, Control<QPushButton>(form.get(), "btnCancel"),
                                    QString::fromLatin1(c.how), c.answer),
              test::DiscardQuestions(c));
    EXPECT_EQ(form->isVisible(), !c.closed);
    // No way of leaving stores anything, whatever the answer to the question. That also lets every
    // case open from the same first.mp3.
    EXPECT_EQ(action->GetData(), QStringLiteral("first.mp3"));
  }
}

// An action of an action list changed in its own dialog shows in no row of the list; leaving the
// list's dialog still asks, and Apply makes the change the one that counts.
TEST_F(ActionForms, AnActionChangedInsideTheListIsAChangeTooUntilApplied) {
  auto container = NewAction<IActionListAction>("ActionContainer");
  auto inner = NewAction<IBaseFileAction>("PlayFile");
  inner->SetData(QStringLiteral("first.mp3"));
  container->GetActionList()->Add(inner);
  // The pass without Apply comes first and ends by discarding, then the second edits the same
  // container again and applies.
  for (bool apply : {false, true}) {
    SCOPED_TRACE(apply ? "applied" : "not applied");
    auto form = Open(container);
    form->SetEmbedded(false);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* editor = Find<TEditActionListForm>(form.get(), QStringLiteral("fForm"));
    ASSERT_NE(editor, nullptr);
    QAbstractItemView* view = editor->TreeView();
    {
      TModalResponder responder({[&](QWidget* modal) {
        auto* edit = Find<QLineEdit>(modal, QStringLiteral("edData"));
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, QStringLiteral("x"));
        QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOK")), Qt::LeftButton);
      }});
      // Item views take their mouse events on the viewport, so the click goes there, at the centre
      // of the first row, to select the action before the edit button is pressed.
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    QTest::mouseClick(Find<QWidget>(view->parentWidget()->parentWidget(), QStringLiteral("tbEdit")), Qt::LeftButton);
      // Makes sure the inner dialog really opened and was answered. Otherwise nothing would have
      // been edited, and the missing question in the applied pass would pass for the wrong reason.
      ASSERT_TRUE(responder.Done());
    }
    if (apply) QTest::mouseClick(Control<QPushButton>(form.get(), "btnApply"), Qt::LeftButton);
    // Yes discards the change, so the form closes in both passes. What differs is whether the
    // question came: once without Apply, not at all after it.
    const QStringList asked = test::CloseAsOperator(form.get(), view, Control<QPushButton>(form.get(), "btnCancel"),
                                                    QStringLiteral("escape"), QMessageBox::Yes);
    EXPECT_EQ(asked, apply ? QStringList() : QStringList{QString::fromLatin1(test::kDiscardQuestion)});
    EXPECT_FALSE(form->isVisible());
  }
}

// At 1280x720 and a scale factor of 2 the screen is 360 logical pixels tall. Every action kind's
// dialog, and the attribute one, still fits there with OK and Cancel in view: its page content
// scrolls. On a screen large enough it opens at full size without scrolling, and embedded in
// another window it does not scroll at all.
TEST_F(ActionForms, EveryDialogFitsAScreenThreeHundredSixtyPixelsTallWithItsButtonsInView) {
  std::vector<std::pair<QString, Ref<IInterface>>> objects;
  for (const Ref<IFactoryClass>& entry :
       FactoryOf(gui_->instance).GetClasses(QString::fromLatin1(IAction::IID)))
    objects.emplace_back(entry->GetClassID(),
                         NewAction(entry->GetClassID().toLatin1().constData()));
  Ref<IStandardAttribute> attribute = CreateObject<TStandardAttribute>(gui_->instance);
  attribute->SetKind(akDropDownList);
  objects.emplace_back(QStringLiteral("attribute"), attribute);
  // Guards against a registry that comes back nearly empty, with which the loop would check next
  // to nothing and still pass.
  ASSERT_GT(objects.size(), 10u);
  bool someScrolled = false;
  for (const auto& [id, object] : objects) {
    SCOPED_TRACE(id.toStdString());
    ASSERT_NE(object, nullptr);
    auto form = Open(object);
    ASSERT_NE(form, nullptr);
    auto* area = Control<QScrollArea>(form.get(), "sbMain");
    ASSERT_NE(area, nullptr);
    // The form has not been shown yet, so isVisible() would be false for every child.
    // isVisibleTo() tells whether the area would appear once the form does, which is the thing to
    // check.
    EXPECT_FALSE(area->isVisibleTo(form.get())) << "embedded: the host scrolls";
    // Opened as the program opens it: as large as its content where the screen allows.
    bool opened = false;
    TModalResponder responder({[&](QWidget* modal) {
      opened = true;
      // Lets pending layout and resize events run before the geometry and the scroll bar are read.
      QApplication::processEvents();
      auto* shown = modal->findChild<QScrollArea*>(QStringLiteral("sbMain"));
      const QRect free = modal->screen()->availableGeometry();
      EXPECT_TRUE(free.contains(modal->geometry()));
      // Only dialogs that fit with 48 pixels to spare must open without scrolling. With 720 pixels
      // available that means a height hint of up to 672; a taller form may scroll.
      if (modal->sizeHint().height() <= free.height() - 48) {
        EXPECT_EQ(shown->verticalScrollBar()->maximum(), 0) << "room enough: nothing to scroll";
      }
      // Queued, so the dialog closes after this answer has returned and not in the middle of it.
      // ConfigureObject returns once it is closed.
      QMetaObject::invokeMethod(
          modal, [modal] { static_cast<TBaseConfigForm*>(modal)->CancelClick(); },
          Qt::QueuedConnection);
    }});
    FindConfigFormAdapter(gui_->instance, object)->ConfigureObject(gui_->instance, object, nullptr);
    EXPECT_TRUE(opened);
    form->SetEmbedded(false);
    form->show();
    // The limits come from the small screen: 1280 / 2 = 640 wide, and 330 stays 30 below the 720 /
    // 2 = 360 high. The minimum has to be within them for the resize below to take effect, since a
    // window is not made smaller than its layout's minimum.
    EXPECT_LE(form->minimumSizeHint().height(), 330);
    EXPECT_LE(form->minimumSizeHint().width(), 640);
    form->resize(600, 330);
    // Runs the pending events, so that the layout has followed the resize before positions are
    // read.
    QTest::qWait(0);
    auto* ok = Control<QPushButton>(form.get(), "btnOK");
    auto* cancel = Control<QPushButton>(form.get(), "btnCancel");
    for (QPushButton* button : {ok, cancel}) {
      ASSERT_TRUE(button->isVisible());
      // The buttons may sit inside nested widgets, so their position is mapped to the form's
      // coordinates before it is compared with the form's rectangle.
      const QRect at(button->mapTo(form.get(), QPoint()), button->size());
      EXPECT_TRUE(form->rect().contains(at)) << button->objectName().toStdString();
    }
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << "only the height scrolls";
    const QWidget* content = area->widget();
    ASSERT_NE(content, nullptr);
    // Scrolling is required only where the content cannot shrink to the viewport. Short forms pass
    // without it, so someScrolled makes sure that at least one form took this branch.
    if (content->minimumSizeHint().height() > area->viewport()->height()) {
      EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
      someScrolled = true;
    }
  }
  EXPECT_TRUE(someScrolled) << "the tall forms scroll at this height";
}

// Not a check: pictures of the whole screen while each tall dialog is open as in the program, run
// by hand on a real X server at 1280x720, also with QT_SCALE_FACTOR=2:
//   VELORA_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb DISPLAY=:81
//   build/tests/editors/editors_tests
//     --gtest_also_run_disabled_tests --gtest_filter=ActionForms.DISABLED_ScreenPictures
TEST_F(ActionForms, DISABLED_ScreenPictures) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("VELORA_SCREENSHOT_DIR"));
  for (const char* id :
       {"DownloadFile", "SendEmail", "PlayStream", "ActionContainer", "MuteMixer"}) {
    // An id that gives no action is skipped, so the remaining pictures are still taken.
    const Ref<IInterface> action = NewAction(id);
    if (!action) continue;
    const Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(gui_->instance, action);
    ASSERT_NE(adapter, nullptr) << id;
    TModalResponder responder({[id](QWidget* modal) {
      // The condition is never true, so the wait always runs to its limit and the dialog has time
      // to be painted before the screen is grabbed.
      test::RunEventsUntil([] { return false; }, 400);
      const QString path = qEnvironmentVariable("VELORA_SCREENSHOT_DIR") +
                           QStringLiteral("/action_") + QString::fromLatin1(id) +
                           QStringLiteral(".png");
      EXPECT_TRUE(modal->screen()->grabWindow(0).save(path)) << path.toStdString();
      QMetaObject::invokeMethod(
          modal, [modal] { static_cast<TBaseConfigForm*>(modal)->CancelClick(); },
          Qt::QueuedConnection);
    }});
    adapter->ConfigureObject(gui_->instance, action, nullptr);
  }
}

// The mixer lists, on a sound server's mixer (ALSA's "default" through the pulse plugin).
class MixerForm : public ActionForms {
 protected:
  // The base constructor has already built the instance when this runs, so the server starts after
  // it but before any mixer form is opened. A fatal failure here keeps the test body from running.
  // TearDown stops the server while the instance still exists.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(server_.Start()); }
  void TearDown() override { server_.Stop(); }
  audio::test::PulseServer server_;
};

TEST_F(MixerForm, TheListsFollowTheDeviceAndDestinationAndNothingSelectedStoresMinusOne) {
  // (The mixer forms are opened only here, with the server running: ALSA reads its configuration
  // of "default" once per process.)
  for (const char* id : {"MuteMixer", "UnmuteMixer"}) {
    auto form = Open(NewAction(id));
    EXPECT_EQ(&form->FormClassInfo(), &TMixerActionConfigForm::ClassInfo()) << id;
    EXPECT_EQ(TabsOf(form.get()).value(0), QStringLiteral("Mixer")) << id;
  }
  const QStringList devices = MixerProductNames();
  // "default" is expected as the last device, so its number is the count less one: with three
  // names it is 2.
  const int def = int(devices.size()) - 1;
  ASSERT_EQ(devices.back(), QStringLiteral("default"));
  auto action = NewAction<IBaseMixerAction>("MuteMixer");
  action->SetDevice(def);
  action->SetDestination(1);
  // The source is stored one below its row in the combo, because row 0 is "(All channels)": -1
  // selects row 0. Device and destination are stored as the row itself, so destination 1 is
  // "Capture".
  action->SetSource(-1);
  auto form = Open(action);
  auto* device = Control<QComboBox>(form.get(), "cbDevice");
  auto* destination = Control<QComboBox>(form.get(), "cbDestination");
  auto* source = Control<QComboBox>(form.get(), "cbSource");
  EXPECT_EQ(Entries(device), devices);
  EXPECT_EQ(device->currentIndex(), def);
  EXPECT_EQ(Entries(destination), (QStringList{"Playback", "Capture"}));
  EXPECT_EQ(destination->currentIndex(), 1);
  EXPECT_EQ(source->currentText(), QStringLiteral("(All channels)"));
  EXPECT_EQ(source->currentIndex(), 0);
  form->Save();
  EXPECT_EQ(action->GetDevice(), def);
  EXPECT_EQ(action->GetDestination(), 1);
  EXPECT_EQ(action->GetSource(), -1);

  // Another device: the first destination and every channel.
  if (def > 0) {
    // Goes to another device and back, because setting the current index again would signal no
    // change. The destination was 1 before, so finding it at 0 shows that the lists were filled
    // anew.
    device->setCurrentIndex(0);
    device->setCurrentIndex(def);
  } else {
    // With a single device the detour goes through no selection. The destination is set to 1 first
    // so that the reset to 0 can be seen.
    destination->setCurrentIndex(1);
    device->setCurrentIndex(-1);
    device->setCurrentIndex(def);
  }
  EXPECT_EQ(destination->currentIndex(), 0);
  EXPECT_EQ(source->currentIndex(), 0);

  // A device number not below the count: no device, no destinations, only "(All channels)".
  action->SetDevice(int(devices.size()));
  auto missing = Open(action);
  EXPECT_EQ(Control<QComboBox>(missing.get(), "cbDevice")->currentIndex(), -1);
  EXPECT_EQ(Entries(Control<QComboBox>(missing.get(), "cbDestination")), QStringList());
  EXPECT_EQ(Entries(Control<QComboBox>(missing.get(), "cbSource")), QStringList{"(All channels)"});
  missing->Save();
  // With nothing selected the row is -1, and it is stored unchanged for device and destination. OK
  // thus replaces the number that was out of range.
  EXPECT_EQ(action->GetDevice(), -1);
  EXPECT_EQ(action->GetDestination(), -1);

  // A source beyond the list selects nothing, which stores -2.
  action->SetDevice(def);
  action->SetDestination(0);
  action->SetSource(50);
  auto beyond = Open(action);
  EXPECT_EQ(Control<QComboBox>(beyond.get(), "cbSource")->currentIndex(), -1);
  beyond->Save();
  // An empty selection is row -1, and one less gives -2. It stays distinct from -1, which means
  // all channels.
  EXPECT_EQ(action->GetSource(), -2);
}

}  // namespace
}  // namespace velora
