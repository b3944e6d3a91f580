// The page "Background Scripts" as an operator uses it: "Add..." asks for the file first (a
// cancelled dialog adds nothing), the script's form edits its file and options, "Remove" takes it
// out, and saving writes the list as the sections "NotificationScript%d". A file outside the
// folders scripts may run from is taken only after the operator allows its folder. Each script's
// row says whether it loaded, or why not.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QTabWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>

#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "gui/core_config_pages.h"
#include "editors/item/edit_playlist_item_form.h"
#include "gui/edit_watch.h"
#include "gui/gui_test_support.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "scripting/notification_scripts.h"
#include "scripting/script_database.h"
#include "scripting/script_folders.h"
#include "scripting/scripting_module.h"
#include "scripting_ui/notification_script_forms.h"
#include "scripting_ui/script_database_form.h"
#include "scripting_ui/scripting_gui_module.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// Drives the real page with simulated clicks against a live instance that holds the core,
// scripting and scripting GUI modules. The fixture initializes the instance first and then shows
// the page. Tests either press a tool button through Click, which queues one answer for each modal
// window, or change the script list directly and wait for the tree view to follow. Loading and
// view updates arrive through the event loop, so results are polled with RunEventsUntil rather
// than read at once. The class list is static because the instance is given only its address.
const TModuleClassList& ScriptingGUIClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &scripting::TScriptingModule::ModuleClass(),
                                        &TScriptingGUIModule::ModuleClass()};
  return classes;
}

// Makes the folder first, since QFile::open creates no folders. The open is checked with EXPECT
// because ASSERT cannot be used in a function that returns a value; on failure the name still
// comes back and the test is marked failed.
QString WriteFile(const QString& file, const QString& text) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  QFile out(file);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  out.write(text.toUtf8());
  return file;
}

// Picks `file` in the open dialog (empty: cancels it); the dialog's name is recorded.
TModalResponder::TAction PickFile(const QString& file, QStringList* names = nullptr) {
  // The action runs later, when the dialog is open, so `file` is captured by value. `names` stays
  // a plain pointer, and its list must outlive the responder.
  return [file, names](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // Appends three entries in a fixed order: object name, title, and the filters joined by '|'.
    // It runs before the cancel branch, so a cancelled dialog is recorded too.
    if (names) *names << dialog->objectName() << dialog->windowTitle() << dialog->nameFilters().join('|');
    if (file.isEmpty()) {
      dialog->reject();
      return;
    }
    dialog->selectFile(file);
    // QFileDialog declares accept() protected while QDialog has it public. The call is virtual, so
    // the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
  };
}

// Presses a standard button of a message box. The text is copied before the click because the
// click closes the box. The box must offer `button`, since QMessageBox::button() returns null for
// one it lacks.
TModalResponder::TAction Answer(QMessageBox::StandardButton button, QString* text = nullptr) {
  return [button, text](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    if (text) *text = box->text();
    box->button(button)->click();
  };
}

class BackgroundScriptsPage : public ::testing::Test {
 protected:
  BackgroundScriptsPage() {
    QDir().mkpath(root_.path() + QStringLiteral("/config"));
    instance_ = TInstanceData::Create(root_.path(), kAllInstanceConfigParts, {}, {}, &ScriptingGUIClasses());
    instance_->Initialize();
    // Files written below this folder are taken without a question about their folder, so those
    // tests queue no answer for one.
    scripts_ = scripting::ScriptsFolder(instance_);
    // Built only after Initialize(), because the constructor looks up the scripting module and
    // throws "Module not found" when there is none.
    page_ = std::make_unique<TNotificationScriptsConfigPageForm>(nullptr, instance_, false);
    // SelectRow and the tooltip test aim at cell rectangles, so the page needs a real size and
    // must be shown.
    page_->resize(600, 400);
    page_->show();
  }
  ~BackgroundScriptsPage() override {
    // Members are destroyed only after this body has run, so without the reset the page would
    // still be using the instance while it is finalized.
    page_.reset();
    instance_->Finalize();
  }

  // Asks the module on each call, so the tests see the live list that the page's buttons change
  // and not a copy.
  Ref<INotificationScriptList> List() {
    return std::dynamic_pointer_cast<scripting::TScriptingModule>(
               GetModule<scripting::TScriptingModule>(instance_, true))
        ->GetNotificationScripts();
  }
  Ref<INotificationScript> Script(int index) { return List()->GetScript(index); }

  // Clicks the tool button `name` and answers the windows that open, in order.
  void Click(const char* name, std::deque<TModalResponder::TAction> answers) {
    // Counted before the move on the next line empties `answers`; the failure message needs the
    // number.
    const size_t count = answers.size();
    TModalResponder responder(std::move(answers));
    QToolButton* button = Find<QToolButton>(page_.get(), QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    // Queued instead of clicked here, so the click and the modal loops it enters run inside the
    // wait below, which has a time limit. With the button as context, the timer is dropped if the
    // button goes away.
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    // Both conditions are needed: the last answer may be given while its window is still closing.
    // If fewer windows open than answers were queued, Done() stays false and the message reads,
    // for example, "tbAdd: answered 1 of 2".
    EXPECT_TRUE(test::RunEventsUntil(
        [&] { return responder.Done() && !QApplication::activeModalWidget(); }, 10000))
        << name << ": answered " << responder.Answered() << " of " << count;
  }

  // Rows reach the view through events, so this waits until the row exists: row 0 needs a row
  // count of at least 1. A failed ASSERT leaves only this helper, and the test goes on.
  void SelectRow(int row) {
    QTreeView* view = page_->TreeView();
    ASSERT_TRUE(test::RunEventsUntil([&] { return view->model()->rowCount() > row; }));
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    // visualRect() is in viewport coordinates, so the viewport gets the click. The point lies
    // three quarters along the cell: for a cell 200 wide starting at 0, the center is 99 and the
    // click lands at 149.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center() + QPoint(cell.width() / 4, 0));
  }

  // Column 0 holds the file name and column 1 the status. A row that does not exist gives an empty
  // text as well, so an empty result proves "no status" only once the row count is known.
  QString StatusText(int row) {
    QTreeView* view = page_->TreeView();
    return view->model()->index(row, 1).data().toString();
  }

  // Declared first and so destroyed last: the folder is deleted after the page and the instance
  // that work in it are gone.
  QTemporaryDir root_;
  Ref<TInstanceData> instance_;
  QString scripts_;
  std::unique_ptr<TNotificationScriptsConfigPageForm> page_;
};

// Checks the registration from two sides: the factory must hand out the page's adapter at run
// time, and the module's attribute list must have exact entries in a fixed order.
TEST_F(BackgroundScriptsPage, IsRegisteredWithItsFormAtPriority110) {
  bool found = false;
  for (const Ref<IFactoryClass>& cls : FactoryOf(instance_).GetClasses(IID_IConfigPageAdapter))
    if (auto adapter = std::dynamic_pointer_cast<IConfigPageAdapter>(cls);
        adapter && adapter->GetPath() == QStringLiteral("Background Scripts"))
      found = true;
  EXPECT_TRUE(found);
  const auto& attributes = TScriptingGUIModule::ModuleClass().Attributes();
  // ASSERT, because the entries are indexed below.
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(attributes[0].ID, IID_IConfigFormAdapter);
  EXPECT_EQ(attributes[0].Priority, 0);
  EXPECT_EQ(attributes[1].ID, IID_IConfigPageAdapter);
  EXPECT_EQ(attributes[1].Priority, 110);
  EXPECT_EQ(attributes[2].ID, IID_IConfigFormAdapter);
  // The adapter is looked up by object, which shows that a single script, and not just the page,
  // has a form of its own.
  auto script = CreateObject<scripting::TNotificationScript>(instance_);
  EXPECT_NE(FindConfigFormAdapter(instance_, script), nullptr);
}

// The script database's form: its file on the page "Settings", chosen through "..." (a dialog
// that starts at the typed file), taken only when the dialog is confirmed and saved with OK.
TEST_F(BackgroundScriptsPage, TheScriptDatabaseFormChoosesItsFile) {
  const QString chosen = WriteFile(scripts_ + QStringLiteral("/db2.vrs"), QStringLiteral("begin end."));
  auto database = CreateObject<scripting::TScriptDatabase>(instance_);
  // Only db2.vrs is written to disk. The form has to show db.vrs, and the dialog has to start in
  // its folder, with no file behind the name.
  database->SetFilename(scripts_ + QStringLiteral("/db.vrs"));
  Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(instance_, database);
  ASSERT_TRUE(adapter);
  // Created without a parent, so the unique_ptr is the form's owner.
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateEmbeddedConfigForm(nullptr, instance_, database, nullptr));
  ASSERT_TRUE(dynamic_cast<TScriptDatabaseConfigForm*>(form.get()));
  form->SetEmbedded(false);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  auto* tabs = Find<QTabWidget>(form.get(), QStringLiteral("pcConfig"));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("Settings"));
  EXPECT_EQ(Find<QGroupBox>(form.get(), QStringLiteral("gbScriptFilename"))->title(), QStringLiteral("Script Filename"));
  auto* edit = Find<QLineEdit>(form.get(), QStringLiteral("edFilename"));
  EXPECT_EQ(edit->text(), scripts_ + QStringLiteral("/db.vrs"));
  auto* select = Find<QPushButton>(form.get(), QStringLiteral("btnSelectFile"));

  // Works like Click for a button of this form: one responder for one dialog, with the click
  // queued so that the modal loop runs inside the wait.
  const auto choose = [&](TModalResponder::TAction answer) {
    TModalResponder responder({std::move(answer)});
    QTimer::singleShot(0, select, [select] { QTest::mouseClick(select, Qt::LeftButton); });
    EXPECT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }, 10000));
  };
  QStringList dialog;
  QString start;
  // The starting folder is read while the dialog is still open; PickFile with an empty name then
  // records the texts and cancels.
  choose([&](QWidget* modal) {
    start = static_cast<QFileDialog*>(modal)->directory().absolutePath();
    PickFile({}, &dialog)(modal);
  });
  EXPECT_EQ(dialog, (QStringList{QStringLiteral("odScript"), QStringLiteral("Select File"),
                                 QStringLiteral("Velora Scripts (*.vrs)|All Files (*.*)")}));
  EXPECT_EQ(start, QDir(scripts_).absolutePath());
  EXPECT_EQ(edit->text(), scripts_ + QStringLiteral("/db.vrs")) << "cancelled: unchanged";

  choose(PickFile(chosen));
  EXPECT_EQ(edit->text(), chosen);
  EXPECT_EQ(database->GetFilename(), scripts_ + QStringLiteral("/db.vrs")) << "nothing saved before OK";
  form->Save();
  EXPECT_EQ(database->GetFilename(), chosen);
}

// Follows one list through its whole life, each step building on the one before: nothing added,
// one script added, a second one abandoned, the first edited, saved, read back and removed.
TEST_F(BackgroundScriptsPage, AddAsksForTheFileFirstEditChangesItAndRemoveTakesItOut) {
  const QString first = WriteFile(scripts_ + QStringLiteral("/first.vrs"), QStringLiteral("procedure OnLoad; begin end;"));
  const QString second = WriteFile(scripts_ + QStringLiteral("/second.vrs"), QStringLiteral("begin end."));

  // A cancelled dialog adds nothing, and no form opens.
  QStringList dialog;
  Click("tbAdd", {PickFile({}, &dialog)});
  EXPECT_EQ(List()->GetCount(), 0);
  ASSERT_EQ(dialog.size(), 3);
  EXPECT_EQ(dialog[0], QStringLiteral("odScript"));
  EXPECT_EQ(dialog[1], QStringLiteral("Select File"));
  EXPECT_TRUE(dialog[2].contains(QStringLiteral("*.vrs"))) << dialog[2].toStdString();

  // The chosen file, then the form with it and "Automatically reload when changed on disk" set.
  QString shownFile;
  QStringList options;
  // The answers are used in order, first the file dialog and then the script's form. The form's
  // contents are collected before OK closes it. Each option gets "+" when checked and "-" when
  // not, so comparing with a list of one also shows that no other option is offered.
  Click("tbAdd", {PickFile(first), [&](QWidget* form) {
                    shownFile = Find<QLineEdit>(form, QStringLiteral("edFilename"))->text();
                    auto* list = Find<QListWidget>(form, QStringLiteral("clbOptions"));
                    for (int i = 0; i < list->count(); ++i)
                      options << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? "+" : "-");
                    QTest::mouseClick(Find<QPushButton>(form, QStringLiteral("btnOK")), Qt::LeftButton);
                  }});
  EXPECT_EQ(shownFile, first);
  EXPECT_EQ(options, QStringList{QStringLiteral("Automatically reload when changed on disk+")});
  ASSERT_EQ(List()->GetCount(), 1);
  EXPECT_EQ(Script(0)->GetFilename(), first);
  EXPECT_EQ(Script(0)->GetOptions(), TNotificationScriptOptions{nsoAutoReload});
  // The list already holds the script; the view's row follows through events.
  EXPECT_TRUE(test::RunEventsUntil(
      [&] { return page_->TreeView()->model()->index(0, 0).data().toString() == first; }, 5000));

  // Cancel in the form after the file: nothing more is added.
  Click("tbAdd", {PickFile(second), [](QWidget* form) {
                    QTest::mouseClick(Find<QPushButton>(form, QStringLiteral("btnCancel")), Qt::LeftButton);
                  }});
  EXPECT_EQ(List()->GetCount(), 1);

  // Edit: another file through "...", the option cleared with the keyboard.
  SelectRow(0);
  Click("tbEdit", {[&](QWidget* form) {
    // The file dialog opens from inside the form's own answer, so it needs a second responder,
    // which must live until the click on "..." has returned. The outer one has just this single
    // answer.
    TModalResponder inner({PickFile(second)});
    QTest::mouseClick(Find<QPushButton>(form, QStringLiteral("btnSelect")), Qt::LeftButton);
    auto* list = Find<QListWidget>(form, QStringLiteral("clbOptions"));
    // Space toggles the check mark of the current row, so the list needs the focus and row 0 must
    // be current before the key is sent. Row 0 is the automatic reload, which was set when the
    // script was added.
    list->setFocus();
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Space);
    QTest::mouseClick(Find<QPushButton>(form, QStringLiteral("btnOK")), Qt::LeftButton);
  }});
  ASSERT_EQ(List()->GetCount(), 1);
  EXPECT_EQ(Script(0)->GetFilename(), second);
  EXPECT_EQ(Script(0)->GetOptions(), TNotificationScriptOptions{});

  // Saved as the first numbered section; a list read back from it is the same.
  page_->SavePermanently();
  IConfiguration& config = *instance_->GetConfig();
  EXPECT_EQ(config.ReadString(scripting::kScriptingCategory, QStringLiteral("NotificationScript0"),
                              QStringLiteral("Filename"), {}),
            second);
  // A separate list object, so the values compared below can come only from the configuration. A
  // script added on the page starts with nsoAutoReload, so the empty set read back shows that the
  // cleared option was really stored.
  auto reread = CreateObject<scripting::TNotificationScriptList>(instance_);
  reread->LoadFromConfig();
  ASSERT_EQ(reread->GetCount(), 1);
  EXPECT_EQ(reread->GetScript(0)->GetFilename(), second);
  EXPECT_EQ(reread->GetScript(0)->GetOptions(), TNotificationScriptOptions{});

  // Remove asks, then the list is empty, and so is the saved list.
  SelectRow(0);
  Click("tbRemove", {Answer(QMessageBox::Yes)});
  EXPECT_EQ(List()->GetCount(), 0);
  page_->SavePermanently();
  // Saving must also delete sections that no longer have a script, or a removed script could be
  // loaded again from what was left behind.
  EXPECT_FALSE(config.SectionExists(scripting::kScriptingCategory, QStringLiteral("NotificationScript0")));
}

TEST_F(BackgroundScriptsPage, AFileOutsideTheScriptFoldersIsTakenOnlyWhenItsFolderIsAllowed) {
  // A second temporary folder, outside the instance's root and so outside its script folder.
  QTemporaryDir elsewhere;
  const QString outside = WriteFile(elsewhere.filePath(QStringLiteral("outside.vrs")), QStringLiteral("begin end."));
  auto module = GetModule<scripting::TScriptingModule>(instance_, true);
  // If the file were allowed from the start, no question would appear and the answers queued below
  // would not fit the windows.
  ASSERT_FALSE(module->IsScriptAllowed(outside));

  QString question;
  // Two windows only: after No the form must not open. The question has to name the full file so
  // the operator knows what is being allowed.
  Click("tbAdd", {PickFile(outside), Answer(QMessageBox::No, &question)});
  EXPECT_TRUE(question.contains(outside)) << question.toStdString();
  EXPECT_EQ(List()->GetCount(), 0) << "refused: nothing added";
  EXPECT_FALSE(module->IsScriptAllowed(outside));

  // The same file again, now with three windows. The question appearing a second time shows that
  // the earlier No was not remembered.
  Click("tbAdd", {PickFile(outside), Answer(QMessageBox::Yes), [](QWidget* form) {
                    QTest::mouseClick(Find<QPushButton>(form, QStringLiteral("btnOK")), Qt::LeftButton);
                  }});
  ASSERT_EQ(List()->GetCount(), 1);
  EXPECT_EQ(Script(0)->GetFilename(), outside);
  EXPECT_TRUE(module->IsScriptAllowed(outside)) << "its folder was allowed";
}

TEST_F(BackgroundScriptsPage, EachRowSaysWhetherItsScriptLoadedOrWhyNot) {
  const QString good = WriteFile(scripts_ + QStringLiteral("/good.vrs"), QStringLiteral("procedure OnLoad; begin end;"));
  // The assignment lacks its expression, so the script cannot be compiled.
  const QString bad = WriteFile(scripts_ + QStringLiteral("/bad.vrs"), QStringLiteral("procedure OnLoad; begin x := ; end;"));
  for (const QString& file : {good, bad}) {
    // Added straight to the list, without the page's dialogs; the page must still pick the rows
    // up.
    auto script = CreateObject<scripting::TNotificationScript>(instance_);
    script->SetFilename(file);
    List()->Add(script);
  }
  // Has no file name at all, the third way a row can end.
  auto missing = CreateObject<scripting::TNotificationScript>(instance_);
  List()->Add(missing);
  ASSERT_TRUE(test::RunEventsUntil([&] { return page_->TreeView()->model()->rowCount() == 3; }));
  EXPECT_EQ(StatusText(0), QString()) << "not active: no status";
  // A snapshot of the page's inputs before any script reports. It is compared at the end, after
  // the status texts have changed.
  const QString before = InputControlsState(page_.get());

  // Loading starts here and finishes at its own pace, so each row's status is waited for
  // separately.
  List()->SetActive(true);
  ASSERT_TRUE(test::RunEventsUntil([&] { return StatusText(0) == QStringLiteral("Loaded"); }, 10000))
      << StatusText(0).toStdString();
  ASSERT_TRUE(test::RunEventsUntil([&] { return StatusText(1).startsWith(QStringLiteral("Failed: ")); }, 10000));
  EXPECT_EQ(StatusText(1), QStringLiteral("Failed: ") + Script(1)->GetLoadError());
  // The whole error shows as the cell's tooltip; a loaded script's too, the name's cell has none.
  QAbstractItemModel* model = page_->TreeView()->model();
  EXPECT_EQ(model->index(1, 1).data(Qt::ToolTipRole).toString(), StatusText(1));
  EXPECT_EQ(model->index(0, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("Loaded"));
  EXPECT_FALSE(model->index(1, 0).data(Qt::ToolTipRole).isValid());
  // Hovering the cell shows it.
  QTreeView* view = page_->TreeView();
  // The event carries the position twice, in viewport coordinates and on the screen. It goes to
  // the viewport, the widget in which visualRect() measures.
  const QPoint cell = view->visualRect(model->index(1, 1)).center();
  QHelpEvent hover(QEvent::ToolTip, cell, view->viewport()->mapToGlobal(cell));
  QApplication::sendEvent(view->viewport(), &hover);
  EXPECT_TRUE(test::RunEventsUntil([&] { return QToolTip::isVisible(); }, 5000));
  EXPECT_EQ(QToolTip::text(), StatusText(1));
  EXPECT_FALSE(Script(1)->GetLoadError().isEmpty());
  ASSERT_TRUE(test::RunEventsUntil([&] { return !StatusText(2).isEmpty(); }, 10000));
  EXPECT_EQ(StatusText(2), QStringLiteral("Failed: File name is not specified"));
  // What the scripts report is no change of the operator's: closing asks nothing.
  EXPECT_EQ(InputControlsState(page_.get()), before);
  // Stops the scripts while the instance is still running, before the fixture finalizes it.
  List()->SetActive(false);
}

// The item dialog's OK hands the edited item to "ONAFTEREDITPLAYLISTITEM" of a background script.
TEST_F(BackgroundScriptsPage, AnItemEditedInItsDialogReachesTheBackgroundScripts) {
  // The script writes its mark into the comment, giving "seen Song" for the title "Song", so one
  // text proves both that the handler ran and that it got this item.
  const QString file = WriteFile(scripts_ + QStringLiteral("/edited.vrs"),
                                 QStringLiteral("procedure OnAfterEditPlaylistItem(item: IPlaylistItem);\n"
                                                "begin item.SetComment('seen ' + item.GetTitle); end;\n"));
  auto script = CreateObject<scripting::TNotificationScript>(instance_);
  script->SetFilename(file);
  List()->Add(script);
  List()->SetActive(true);
  // The form must not be confirmed before the script has loaded, or there would be no handler yet
  // to receive the item.
  ASSERT_TRUE(test::RunEventsUntil([&] { return script->IsLoaded(); }, 10000)) << script->GetLoadError().toStdString();
  Ref<IPlaylistItem> item = FactoryOf(instance_).CreateFilePlaylistItem(QStringLiteral("/music/song.wav"), {});
  item->SetTitle(QStringLiteral("Song"));
  TEditPlaylistItemForm form(nullptr, instance_, item, nullptr);
  // The form lives on the stack; deleting it on close would free memory that was never allocated
  // with new.
  form.setAttribute(Qt::WA_DeleteOnClose, false);
  form.show();
  QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnOk")), Qt::LeftButton);
  // The handler's effect is waited for, since it need not be there when the click returns.
  EXPECT_TRUE(test::RunEventsUntil([&] { return item->GetComment() == QStringLiteral("seen Song"); }, 10000))
      << item->GetComment().toStdString();
  List()->SetActive(false);
}

// Uses no fixture, because the fixture's constructor builds the page with the scripting module
// present. The class list here leaves that module out.
TEST(BackgroundScriptsPageWithoutModule, RaisesModuleNotFound) {
  QTemporaryDir root;
  QDir().mkpath(root.path() + QStringLiteral("/config"));
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TScriptingGUIModule::ModuleClass()};
  Ref<TInstanceData> instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &classes);
  instance->Initialize();
  QString error;
  // If nothing is thrown, `error` stays empty and the comparison below fails. The page lives only
  // inside the try block, so it is gone before Finalize().
  try {
    TNotificationScriptsConfigPageForm page(nullptr, instance, false);
  } catch (const Exception& e) {
    error = e.Message();
  }
  EXPECT_EQ(error, QStringLiteral("Module not found"));
  instance->Finalize();
}

}  // namespace
}  // namespace velora
