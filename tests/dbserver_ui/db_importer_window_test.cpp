// The auto importer's windows offscreen, on an SQLite music database with the instance's real
// modules: the folder page and the folder form driven by mouse and keys, and the main window with
// its monitor thread on a virtual clock, from a file landing in a watched folder to its row, its
// log lines, the log file and the settings kept when the window closes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "application/ini_configuration.h"
#include "base/clock.h"
#include "dbserver_ui/db_importer_window.h"
#include "engine/bass_audio_module.h"
#include "gui/base_list_tree_view.h"
#include "musicdb/db_connection_fixture.h"
#include "framework/version.h"
#include "musicdb/db_templates.h"
#include "musicdb_ui/musicdb_gui_module.h"
#include "window_test_support.h"

namespace velora::test {
namespace {

using namespace std::chrono_literals;

using dbwindows::Answer;
using dbwindows::ClickLater;
using dbwindows::Find;

// The importer's module with what it needs: the files are read by the audio engine, the import
// settings have their dialog in the database windows' module.
const TModuleClassList& WindowModules() {
  // Unlike the monitor's tests, this list contains the importer's own module, so SetUp() does not
  // register the folder class by hand.
  static const TModuleClassList modules{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                        &TBassAudioModule::ModuleClass(), &TMusicDBModule::ModuleClass(),
                                        &TMusicDBGUIModule::ModuleClass(),
                                        &TDBImporterModule::ModuleClass()};
  return modules;
}

class DBImporterWindowTest : protected dbwindows::TClockFirst, public DBConnectionFixture {
protected:
  DBImporterWindowTest() : DBConnectionFixture(false, &WindowModules()) {}
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // The base SetUp() may have skipped or failed without ending this function, and the statements
    // below need its database.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(watched.isValid());
    // Inserted before the connection is made, so both folders are there when the form first asks
    // for them.
    Exec(QStringLiteral("INSERT INTO folders (name) VALUES ('Rock')"));
    Exec(QStringLiteral("INSERT INTO folders (name) VALUES ('Pop')"));
    database = Connected();
  }
  // The form is destroyed first, as its monitor thread works on this connection and the form
  // stores its folders when it goes.
  void TearDown() override {
    form.reset();
    database.reset();
    DBConnectionFixture::TearDown();
  }
  // Asks through the IInstanceServices interface. Being a cast to a reference, it throws if the
  // instance does not offer that interface, so no null is passed on.
  Ref<IConfiguration> Config() { return dynamic_cast<IInstanceServices&>(*instance).GetConfig(); }
  // The ID of the database folder with that name, as the folder box offers it.
  QString FolderID(QComboBox* box, const QString& name) {
    // Names are compared trimmed, so spaces around an entry's text do not matter.
    for (int i = 0; i < box->count(); ++i)
      if (box->itemText(i).trimmed() == name) return box->itemData(i, Qt::UserRole).toString();
    // A fatal assertion cannot be used in a function that returns a value, so the test goes on
    // with an empty ID.
    ADD_FAILURE() << "no folder " << name.toStdString();
    return {};
  }
  QByteArray Tone() {
    // The file lies in the watched folder for a moment, so this must be called before the form and
    // its monitor exist. As the extension is not .wav, sox has to be told the format with "-t
    // wav".
    const QString path = watched.filePath(QStringLiteral("tone.tmp"));
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("wav"), QStringLiteral("-r"),
                                      QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("1"), path,
                                      QStringLiteral("synth"), QStringLiteral("0.3"), QStringLiteral("sine"), QStringLiteral("440")});
    EXPECT_TRUE(sox.waitForFinished(30000)) << "sox did not run (is it installed?)";
    EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Removed before returning, so the watched folder holds only what the test itself writes
    // there.
    f.remove();
    return bytes;
  }
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // Advances the clock by one poll and waits until the monitor thread waits again.
  void NextPass(int others) {
    // `others` is the number of threads that waited on the clock before the form was made. A
    // higher count with no woken thread still at work means the monitor has finished its pass and
    // waits for the next one.
    clock.Advance(5s);
    ASSERT_TRUE(WaitFor([&] { return clock.DueAwakeCount() == 0 && clock.WaiterCount() > others; }));
  }

  QTemporaryDir watched;
  Ref<TBaseDBConnection> database;
  std::unique_ptr<TDBImporterMainForm> form;
};

TEST_P(DBImporterWindowTest, TheModuleIsHiddenAndOffersTheRole) {
  EXPECT_EQ(TDBImporterModule::ModuleClass().ClassID(), QStringLiteral("DBImporter"));
  EXPECT_TRUE(TDBImporterModule::ModuleClass().IsHidden());
  // Compared by address: the lookup by role has to return the importer's own window class object.
  EXPECT_EQ(FindMainWindowClass(WindowModules(), QStringLiteral("dbimporter")), &TDBImporterMainWindow::WindowClass());
  // The window class declares no configuration parts, so the set is empty.
  EXPECT_EQ(TDBImporterMainWindow::WindowClass().ConfigParts, (TInstanceConfigParts{}));
}

TEST_P(DBImporterWindowTest, AFolderIsAddedThroughTheDirectoryChooserAndItsFormKeepsAWorkingCopyOfTheSettings) {
  auto folders = CreateObject<TDBImporterFolderList>(Ref<IInstanceData>(instance));
  TEditDBImporterFoldersForm page(nullptr, database.get(), false, Ref<IInstanceData>(instance));
  // The page works on this list itself, so the test reads the results straight from `folders`.
  page.SetList(folders);
  page.resize(500, 300);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  TBaseListTreeView* view = page.TreeView();
  EXPECT_TRUE(view->header()->isVisible());
  EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Folder"));

  // Cancelled, the chooser adds nothing.
  {
    // The responder takes one handler for each modal window, in the order they open. It has to
    // exist before the click, because the click opens a dialog that blocks until it is answered.
    TModalResponder responder({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_TRUE(dialog);
      dialog->setDirectory(watched.path());
      QMetaObject::invokeMethod(modal, "reject");
    }});
    ClickLater(&page, QStringLiteral("tbAdd"));
    // The last handler returns before its dialog has finished closing, so the test also waits
    // until no modal window is left. Only then has the page acted on the answer.
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(responder.Seen(), QStringList{QStringLiteral("Select directory")});
    EXPECT_EQ(folders->GetCount(), 0);
  }

  // Declared outside the handlers because the ID found in the form is compared with the stored one
  // after the form has closed.
  QString pop;
  TModalResponder responder({
      [&](QWidget* chooser) {
        qobject_cast<QFileDialog*>(chooser)->setDirectory(watched.path());
        // Called by name because accept() is protected in QFileDialog.
        QMetaObject::invokeMethod(chooser, "accept");
      },
      [&](QWidget* editor) {
        // Both sides go through QDir, so a difference in how the path is written does not matter.
        EXPECT_EQ(QDir(Find<QLineEdit>(editor, QStringLiteral("edFolder"))->text()).absolutePath(), QDir(watched.path()).absolutePath());
        auto* box = Find<QComboBox>(editor, QStringLiteral("cbDBFolder"));
        EXPECT_FALSE(FolderID(box, QStringLiteral("Rock")).isEmpty());
        pop = FolderID(box, QStringLiteral("Pop"));
        // Chosen by its ID and not by its position, so the order of the entries in the box does
        // not matter.
        box->setCurrentIndex(box->findData(pop, Qt::UserRole));
        auto* tasks = Find<QListWidget>(editor, QStringLiteral("clbImportTasks"));
        ASSERT_EQ(tasks->count(), 10);
        // A task's enum value is its row in this list, which is why the tasks can be used as
        // indexes here and below.
        EXPECT_EQ(tasks->item(fitAutoCue)->text(), QStringLiteral("Perform Auto Cue"));
        // A new folder runs every task; two are switched off.
        for (int i = 0; i < tasks->count(); ++i) EXPECT_EQ(tasks->item(i)->checkState(), Qt::Checked) << i;
        for (TFileImportTask task : {fitAutoCue, fitNormalize}) tasks->item(task)->setCheckState(Qt::Unchecked);
        auto* edit = Find<QPushButton>(editor, QStringLiteral("btnEdit"));
        // The button follows the override box: off for a new folder, on once the box is checked.
        EXPECT_FALSE(edit->isEnabled());
        QTest::mouseClick(Find<QCheckBox>(editor, QStringLiteral("cbOverride")), Qt::LeftButton);
        EXPECT_TRUE(edit->isEnabled());
        // The click is queued. Done directly, it would open the settings dialog inside this
        // handler, and the responder could not go on to the next one.
        ClickLater(editor, QStringLiteral("btnEdit"));
      },
      [](QWidget* settings) {
        auto* policy = Find<QComboBox>(settings, QStringLiteral("cbOverwritePolicy"));
        // The rows of the policy box are in the order of the enum, so the value serves as the
        // index.
        policy->setCurrentIndex(int(opSkip));
        ClickLater(settings, QStringLiteral("btnOK"));
      },
      [](QWidget* editor) { ClickLater(editor, QStringLiteral("btnOK")); },
  });
  ClickLater(&page, QStringLiteral("tbAdd"));
  ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  ASSERT_EQ(folders->GetCount(), 1);
  Ref<IDBImporterFolder> folder = folders->GetItem(0);
  EXPECT_EQ(QDir(folder->GetFolder()).absolutePath(), QDir(watched.path()).absolutePath());
  EXPECT_EQ(folder->GetDBFolder(), pop);
  EXPECT_EQ(folder->GetImportTasks(), (kAllFileImportTasks - TFileImportTasks{fitAutoCue, fitNormalize}));
  EXPECT_TRUE(folder->GetImportSettingsOverride());
  EXPECT_EQ(folder->GetImportSettings()->GetOverwritePolicy(), opSkip);
  // The row follows the list's change message.
  ASSERT_TRUE(RunEventsUntil([&] { return view->model()->rowCount() == 1; }));
  EXPECT_EQ(view->model()->index(0, 0).data().toString(), folder->GetFolder());

  // The settings dialog works on a copy: a form left with Cancel changes nothing.
  view->setCurrentIndex(view->model()->index(0, 0));
  // Typing "x" makes the form a changed one, so Cancel asks before it drops the changes; the last
  // handler answers that question.
  TModalResponder cancelled({
      [](QWidget* editor) {
        QTest::keyClicks(Find<QLineEdit>(editor, QStringLiteral("edFolder")), QStringLiteral("x"));
        ClickLater(editor, QStringLiteral("btnEdit"));
      },
      [](QWidget* settings) {
        Find<QComboBox>(settings, QStringLiteral("cbOverwritePolicy"))->setCurrentIndex(int(opReplace));
        // The settings dialog is confirmed, so opReplace has reached the form's copy. That opSkip
        // is still stored afterwards is owed to the form's Cancel alone.
        ClickLater(settings, QStringLiteral("btnOK"));
      },
      [](QWidget* editor) { ClickLater(editor, QStringLiteral("btnCancel")); },
      Answer(QStringLiteral("Yes")),
  });
  ClickLater(&page, QStringLiteral("tbEdit"));
  ASSERT_TRUE(RunEventsUntil([&] { return cancelled.Done() && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(folder->GetImportSettings()->GetOverwritePolicy(), opSkip);
  EXPECT_EQ(QDir(folder->GetFolder()).absolutePath(), QDir(watched.path()).absolutePath());

  // A database folder deleted meanwhile: nothing is selected, and the stored ID stays. Unchecking
  // the override keeps the folder's own settings.
  folder->SetDBFolder(QStringLiteral("999"));
  TModalResponder unknown({
      [](QWidget* editor) {
        EXPECT_EQ(Find<QComboBox>(editor, QStringLiteral("cbDBFolder"))->currentIndex(), -1);
        // The override was on, so this click turns it off.
        QTest::mouseClick(Find<QCheckBox>(editor, QStringLiteral("cbOverride")), Qt::LeftButton);
        EXPECT_FALSE(Find<QPushButton>(editor, QStringLiteral("btnEdit"))->isEnabled());
        ClickLater(editor, QStringLiteral("btnOK"));
      },
  });
  ClickLater(&page, QStringLiteral("tbEdit"));
  ASSERT_TRUE(RunEventsUntil([&] { return unknown.Done() && !QApplication::activeModalWidget(); }));
  // Confirming the form with nothing selected must not replace the stored ID by an empty one.
  EXPECT_EQ(folder->GetDBFolder(), QStringLiteral("999"));
  EXPECT_FALSE(folder->GetImportSettingsOverride());
  EXPECT_EQ(folder->GetImportSettings()->GetOverwritePolicy(), opSkip);
}

TEST_P(DBImporterWindowTest, TheWindowShowsAFileFromDiscoveryToDoneAndKeepsItsSettings) {
  QTemporaryDir logs;
  ASSERT_TRUE(logs.isValid());
  {
    // The list lives in this block alone. It is saved and let go, so the window has to read the
    // folder from the configuration by itself.
    auto folders = CreateObject<TDBImporterFolderList>(Ref<IInstanceData>(instance));
    auto folder = CreateObject<TDBImporterFolder>(Ref<IInstanceData>(instance));
    folder->SetFolder(watched.path());
    folder->SetImportTasks({fitDuration});
    folder->SetImportSettingsOverride(true);
    folder->GetImportSettings()->SetStorage(QStringLiteral("1"));
    folders->Add(folder);
    folders->SaveToConfig(*Config(), *database);
  }
  const QString logFile = logs.filePath(QStringLiteral("import.log"));
  // Written before the window is made, because it takes the log file name from the configuration
  // when it opens.
  Config()->WriteString(kDBImporterCategory, QStringLiteral("Options"), QStringLiteral("Logfile"), logFile);
  const QByteArray tone = Tone();
  // The complete file is there before the monitor starts, so the first pass finds it at full size
  // and no "changed" line is logged.
  Write(watched.filePath(QStringLiteral("song.wav")), tone);

  ScopedClock scoped(clock);
  // Counted before the form exists, so that one waiter more means the form's monitor thread.
  const int others = clock.WaiterCount();
  form = std::make_unique<TDBImporterMainForm>(Ref<IInstanceData>(instance), database);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_EQ(form->windowTitle(), GetEditionName() + QStringLiteral(" DB Auto Importer"));
  auto* tabs = Find<QTabWidget>(form.get(), QStringLiteral("pcMain"));
  QStringList tabTexts;
  for (int i = 0; i < tabs->count(); ++i) tabTexts << tabs->tabText(i);
  EXPECT_EQ(tabTexts, (QStringList{QStringLiteral("Status"), QStringLiteral("Log"), QStringLiteral("Monitored Folders")}));
  EXPECT_EQ(Find<QLineEdit>(form.get(), QStringLiteral("edLogfile"))->text(), logFile);
  EXPECT_EQ(form->FoldersPage()->TreeView()->model()->rowCount(), 1);

  auto* status = Find<QTreeWidget>(form.get(), QStringLiteral("lvStatus"));
  auto* memo = Find<QPlainTextEdit>(form.get(), QStringLiteral("memLog"));
  // The first pass is over once the thread waits. Its row reaches the list through the event loop,
  // which the next line runs.
  ASSERT_TRUE(clock.WaitForWaiters(others + 1));
  ASSERT_TRUE(RunEventsUntil([&] { return status->topLevelItemCount() == 1; }));
  EXPECT_EQ(status->topLevelItem(0)->text(2), QStringLiteral("Waiting..."));
  EXPECT_EQ(QDir::fromNativeSeparators(status->topLevelItem(0)->text(1)), watched.filePath(QStringLiteral("song.wav")));
  // With the first pass at 0 s, these two come at 5 s and 10 s, and the second finds that the size
  // has held long enough.
  NextPass(others);
  NextPass(others);
  ASSERT_TRUE(RunEventsUntil([&] { return status->topLevelItem(0)->text(2).startsWith(QLatin1String("Done, ID: ")); }))
      << status->topLevelItem(0)->text(2).toStdString();
  // The row and the log line are waited for separately, as one can arrive before the other.
  ASSERT_TRUE(RunEventsUntil([&] { return memo->toPlainText().contains(QLatin1String(": done, ID: ")); }));
  const QStringList lines = memo->toPlainText().split(u'\n');
  // Discovered, ready, uploading and done.
  ASSERT_EQ(lines.size(), 4) << memo->toPlainText().toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(": %1: discovered, %2 bytes").arg(watched.filePath(QStringLiteral("song.wav"))).arg(tone.size())))
      << lines[0].toStdString();
  // "Done, ID: " is 10 characters long, so mid(10) is the ID, and the log has to name the same one
  // as the row.
  EXPECT_TRUE(lines[3].contains(QStringLiteral(": done, ID: ") + status->topLevelItem(0)->text(2).mid(10))) << lines[3].toStdString();
  QFile log(logFile);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // The file holds the same lines as the memo, time stamps included. Trimming takes off the line
  // break at its end.
  EXPECT_EQ(QString::fromUtf8(log.readAll()).trimmed(), memo->toPlainText());
  EXPECT_FALSE(QFile::exists(watched.filePath(QStringLiteral("song.wav"))));

  // The memo keeps the newest 50 lines.
  for (int i = 0; i < 60; ++i) Write(watched.filePath(QStringLiteral("f%1.wav").arg(i, 2, 10, QChar(u'0'))), "x");
  NextPass(others);
  ASSERT_TRUE(RunEventsUntil([&] { return memo->toPlainText().contains(QLatin1String("f59.wav: discovered")); }));
  // The 60 new lines and the 4 before them make 64, of which the oldest 14 are dropped.
  EXPECT_EQ(memo->blockCount(), 50);
  // The status list has a limit of its own: all 60 new files are shown with the finished song.wav.
  EXPECT_EQ(status->topLevelItemCount(), 61);

  // A line longer than the memo is wide, come while the status list was shown, shows from its
  // start (time and file) when the log is looked at, also once the memo has the focus.
  const QString longName = QString(200, u'n') + QStringLiteral(".wav");
  Write(watched.filePath(longName), "x");
  NextPass(others);
  ASSERT_TRUE(RunEventsUntil([&] { return memo->toPlainText().contains(longName + QStringLiteral(": discovered")); }));
  // Tab 1 is the log. The events are processed before the focus is set, so the memo is laid out at
  // its real width by then.
  tabs->setCurrentIndex(1);
  QApplication::processEvents();
  memo->setFocus();
  QApplication::processEvents();
  // Proves that the line really is wider than the memo; otherwise a scroll position of 0 would say
  // nothing.
  EXPECT_GT(memo->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(memo->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(memo->verticalScrollBar()->value(), memo->verticalScrollBar()->maximum());
  tabs->setCurrentIndex(0);

  // A new log file name is taken and stored when the field is left.
  auto* field = Find<QLineEdit>(form.get(), QStringLiteral("edLogfile"));
  // The field is on the log page, which has to be shown before the field can take the focus.
  // Selecting its text makes the typed name replace the old one.
  tabs->setCurrentIndex(1);
  field->setFocus();
  field->selectAll();
  QTest::keyClicks(field, logs.filePath(QStringLiteral("other-%T{yyyy}.log")));
  QTest::keyClick(field, Qt::Key_Return);
  // The placeholder is kept as typed, both in the monitor and in the configuration, so the name
  // can follow the date later.
  EXPECT_EQ(form->Monitor().GetLogFileName(), logs.filePath(QStringLiteral("other-%T{yyyy}.log")));
  EXPECT_EQ(Config()->ReadString(kDBImporterCategory, QStringLiteral("Options"), QStringLiteral("Logfile"), {}),
            logs.filePath(QStringLiteral("other-%T{yyyy}.log")));

  {
    // Answered with No, the window stays open and the test can close it again below.
    TModalResponder responder({Answer(QStringLiteral("No"))});
    form->close();
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done(); }));
    EXPECT_EQ(responder.Seen(), QStringList{QStringLiteral("Confirmation")});
    EXPECT_TRUE(form->isVisible());
  }
  {
    TModalResponder responder({[](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_TRUE(box);
      EXPECT_EQ(box->text(), QStringLiteral("Exit Auto Importer?"));
      Answer(QStringLiteral("Yes"))(modal);
    }});
    form->close();
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !form->isVisible(); }));
  }
  // The folders as the window left them are stored when it goes.
  form->Folders()->GetItem(0)->SetDBFolder(QStringLiteral("unsorted"));
  form.reset();
  // Read into a fresh list, so the value comes from the configuration and not from the form's own
  // objects.
  auto loaded = CreateObject<TDBImporterFolderList>(Ref<IInstanceData>(instance));
  loaded->LoadFromConfig(*Config(), *database);
  ASSERT_EQ(loaded->GetCount(), 1);
  EXPECT_EQ(loaded->GetItem(0)->GetDBFolder(), QStringLiteral("unsorted"));
}

INSTANTIATE_TEST_SUITE_P(SQLite, DBImporterWindowTest, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora::test
