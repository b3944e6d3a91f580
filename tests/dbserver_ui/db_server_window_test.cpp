// The database server window offscreen: where its settings go, which fields are locked while the
// server runs, the port fields, the log, a failed start, closing, and the user management down to
// the row in the sign-in store.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

#include "application/ini_configuration.h"
#include "application/net_clients.h"
#include "dbserver_ui/db_server_window.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_templates.h"
#include "musicdb_ui/db_permissions_form.h"
#include "musicdb_ui/musicdb_gui_module.h"
#include "window_test_support.h"

namespace velora::test {
namespace {

using dbwindows::Answer;
using dbwindows::ClickLater;
using dbwindows::Find;

// The music database dialogs' module offers the permission form.
const TModuleClassList kWindowModules{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                      &TMusicDBModule::ModuleClass(), &TMusicDBGUIModule::ModuleClass()};

// Each test writes its settings first and then calls Open, so that the window starts from them.
// The configuration, not the window, is the place where results are read back.
class DBServerWindowTest : public DBConnectionFixture {
protected:
  DBServerWindowTest() : DBConnectionFixture(false, &kWindowModules) {}
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // A skip or a fatal failure in the base only returns from the base's own SetUp, so it must be
    // checked here before the connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    database = Connected();
    // A port of its own: nothing else listens there.
    WriteSlot(QStringLiteral("Port"), QStringLiteral("0"));
    WriteSlot(QStringLiteral("ServerMode"), QStringLiteral("HTTP"));
  }
  // The window works on the connection, and the connection on what the base set up, so they are
  // released in that order.
  void TearDown() override {
    form.reset();
    database.reset();
    DBConnectionFixture::TearDown();
  }
  QString Section() { return QStringLiteral("Database VeloraDB:") + dbid; }
  // The cast is to a reference, so an instance without these services throws at once and doesn't
  // yield a null pointer.
  Ref<IConfiguration> Config() { return dynamic_cast<IInstanceServices&>(*instance).GetConfig(); }
  void WriteSlot(const QString& key, const QString& value) { Config()->WriteString(ccDBServer, Section(), key, value); }
  QString ReadSlot(const QString& key) { return Config()->ReadSectionValues(ccDBServer, Section())->ReadString(key, QStringLiteral("<none>")); }
  // The number of rounds is lowered before the window is shown, so that passwords of users created
  // from it are hashed quickly.
  void Open() {
    form = std::make_unique<TDBServerMainForm>(Ref<IInstanceData>(instance), std::dynamic_pointer_cast<ILocalDBConnection>(database));
    form->PasswordRounds = 1000;
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }

  Ref<TBaseDBConnection> database;
  std::unique_ptr<TDBServerMainForm> form;
};

// The window, the slot behind it and the stored configuration are compared at each step, since a
// change has to reach all three.
TEST_P(DBServerWindowTest, SettingsLockWhileServing) {
  Open();
  EXPECT_EQ(form->Section(), Section());
  auto* enabled = Find<QCheckBox>(form.get(), QStringLiteral("chkEnabled"));
  auto* port = Find<QLineEdit>(form.get(), QStringLiteral("edPort"));
  EXPECT_FALSE(enabled->isChecked());
  EXPECT_EQ(port->text(), QStringLiteral("0"));
  EXPECT_EQ(Find<QComboBox>(form.get(), QStringLiteral("cbMode"))->currentText(), QStringLiteral("HTTP only"));

  // Letters keep the old port; a number is taken and saved.
  port->setFocus();
  port->selectAll();
  QTest::keyClicks(port, QStringLiteral("abc"));
  // Return completes the entry. Text that isn't a number is then replaced by the last valid port,
  // and the stored value stays "0".
  QTest::keyClick(port, Qt::Key_Return);
  EXPECT_EQ(port->text(), QStringLiteral("0"));
  EXPECT_EQ(ReadSlot(QStringLiteral("Port")), QStringLiteral("0"));
  port->selectAll();
  QTest::keyClicks(port, QStringLiteral("18841"));
  QTest::keyClick(port, Qt::Key_Return);
  EXPECT_EQ(form->Slot().GetPort(), 18841);
  EXPECT_EQ(ReadSlot(QStringLiteral("Port")), QStringLiteral("18841"));
  // The port goes back to 0 before the start, so the server listens on one the system picks and
  // can't collide with a program using 18841.
  port->selectAll();
  QTest::keyClicks(port, QStringLiteral("0"));
  QTest::keyClick(port, Qt::Key_Return);

  QTest::mouseClick(enabled, Qt::LeftButton);
  EXPECT_TRUE(form->Slot().IsServing());
  EXPECT_EQ(ReadSlot(QStringLiteral("Enabled")).toLower(), QStringLiteral("on"));
  for (const char* name : {"grpServer", "grpSSL"}) EXPECT_FALSE(Find<QGroupBox>(form.get(), QLatin1String(name))->isEnabled()) << name;
  EXPECT_FALSE(port->isEnabled());
  EXPECT_FALSE(Find<QLineEdit>(form.get(), QStringLiteral("edCertificate"))->isEnabled());
  EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("lblState"))->text(), QStringLiteral("Running"));
  // The same check box stops the server, and the fields must be open for editing again right after
  // it.
  QTest::mouseClick(enabled, Qt::LeftButton);
  EXPECT_FALSE(form->Slot().IsServing());
  EXPECT_TRUE(port->isEnabled());
  EXPECT_TRUE(Find<QGroupBox>(form.get(), QStringLiteral("grpSSL"))->isEnabled());
}

// The fingerprint is taken from a real connection and compared with the label, so the window can't
// show a certificate other than the one being served.
TEST_P(DBServerWindowTest, OverHTTPSTheWindowShowsTheFingerprintAClientIsShown) {
  WriteSlot(QStringLiteral("ServerMode"), QStringLiteral("HTTPS"));
  WriteSlot(QStringLiteral("SSLPort"), QStringLiteral("0"));
  Open();
  auto* fingerprint = Find<QLabel>(form.get(), QStringLiteral("lblFingerprint"));
  EXPECT_TRUE(fingerprint->text().isEmpty());
  QTest::mouseClick(Find<QCheckBox>(form.get(), QStringLiteral("chkEnabled")), Qt::LeftButton);
  ASSERT_TRUE(form->Slot().IsServing());
  // The configured port is 0, so the address needs the port the running server really got.
  const QString seen = TIdHTTPEx::PeerCertificateFingerprint(QStringLiteral("https://127.0.0.1:%1/api/v1").arg(form->Slot().ServingSSLPort()));
  // A SHA-256 value has 32 bytes, hence 64 hex digits. Checking the length first keeps a failed
  // connection from being compared as if it had given a fingerprint.
  ASSERT_EQ(seen.size(), 64) << seen.toStdString();
  EXPECT_EQ(fingerprint->text(), QStringLiteral("Certificate SHA-256 fingerprint: ") + TIdHTTPEx::FormatFingerprint(seen));
  // Stopping clears the label, so it doesn't go on showing a fingerprint for a server that is no
  // longer reachable.
  QTest::mouseClick(Find<QCheckBox>(form.get(), QStringLiteral("chkEnabled")), Qt::LeftButton);
  EXPECT_TRUE(fingerprint->text().isEmpty());
}

// The parts build on one another: the failed start leaves the server enabled in the window, and
// closing it in that state still asks for confirmation.
TEST_P(DBServerWindowTest, LogFailedStartAndClosing) {
  Open();
  auto* log = Find<QPlainTextEdit>(form.get(), QStringLiteral("memLog"));
  for (int i = 0; i < 1005; ++i) form->Slot().Log(QStringLiteral("line %1").arg(i));
  // Logged lines reach the memo through the event loop, so the last one is awaited before lines
  // are counted.
  ASSERT_TRUE(RunEventsUntil([&] { return log->toPlainText().endsWith(QLatin1String("line 1004")); }));
  EXPECT_EQ(log->blockCount(), kMaxSlotLogLines);
  EXPECT_TRUE(log->toPlainText().startsWith(QLatin1String("line 5\n")));
  // A long access line shows from its start, also once the memo has the focus.
  const QString access = QStringLiteral("127.0.0.1 dj1 [17/Dec/2026:14:05:09 +0100] \"GET /api/v1/") + QString(300, u'x') +
                         QStringLiteral(" HTTP/1.1\" 200 - \"-\" \"curl/7.88.1\"");
  form->Slot().Log(access);
  ASSERT_TRUE(RunEventsUntil([&] { return log->toPlainText().endsWith(QLatin1String("curl/7.88.1\"")); }));
  log->setFocus();
  // Taking the focus may scroll the memo to its cursor. Pending events are handled first, so the
  // scroll bars are read after any such move.
  QApplication::processEvents();
  EXPECT_EQ(log->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());

  // A port in use: the window says the start failed.
  TBaseRESTServer other(std::make_unique<TSimpleAuthManager>(root.path() + QStringLiteral("/other.db"), QStringLiteral("x")),
                        QStringLiteral("x"));
  other.ServerMode = smHTTP;
  // Port 0 asks for a free port, and once the server is active the same field holds the real one.
  // That number is typed into the window below, which makes the conflict certain.
  other.Port = 0;
  other.SetActive(true);
  auto* port = Find<QLineEdit>(form.get(), QStringLiteral("edPort"));
  port->selectAll();
  QTest::keyClicks(port, QString::number(other.Port));
  QTest::keyClick(port, Qt::Key_Return);
  QTest::mouseClick(Find<QCheckBox>(form.get(), QStringLiteral("chkEnabled")), Qt::LeftButton);
  // The outcome is awaited in the log, and the label is read after that, when the failure has been
  // reported.
  ASSERT_TRUE(RunEventsUntil([&] { return log->toPlainText().contains(QLatin1String("Error starting server: ")); }));
  EXPECT_TRUE(Find<QLabel>(form.get(), QStringLiteral("lblState"))->text().startsWith(QLatin1String("Failed: ")));

  {
    // Answering "No" must leave the window open. The block ends this responder before the next one
    // is set up, so only one of them answers at a time.
    TModalResponder responder({Answer(QStringLiteral("No"))});
    form->close();
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done(); }));
    EXPECT_EQ(responder.Seen(), QStringList{QStringLiteral("Confirmation")});
    EXPECT_TRUE(form->isVisible());
  }
  // With "Yes" the window may hide a little after the answer, so both conditions are awaited
  // together.
  TModalResponder responder({Answer(QStringLiteral("Yes"))});
  form->close();
  ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !form->isVisible(); }));
}

// The steps of the responder run in the order in which dialogs become active: user list, editor,
// permission form, editor again, list again. Adding a dialog to this path means adding a step at
// its place.
TEST_P(DBServerWindowTest, ManageUsersCreatesAUserWithPermissions) {
  Open();
  // The start value -1 tells a list that was not read from one that was read as empty.
  int rows = -1;
  TModalResponder responder({
      [](QWidget* list) { ClickLater(list, QStringLiteral("btnNew")); },
      [](QWidget* editor) {
        EXPECT_EQ(editor->windowTitle(), QStringLiteral("Create User"));
        QTest::keyClicks(Find<QLineEdit>(editor, QStringLiteral("edLogin")), QStringLiteral("dj1"));
        auto* password = Find<QLineEdit>(editor, QStringLiteral("edPassword"));
        // The generated password shows whole, to be passed on.
        EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
        EXPECT_GE(password->contentsRect().width(), password->fontMetrics().horizontalAdvance(password->text()))
            << password->text().toStdString();
        // The field already holds the generated password, so it is cleared first, or the typed
        // text would be added to it. Both fields must end up with the same password for the editor
        // to accept it.
        password->clear();
        QTest::keyClicks(password, QStringLiteral("secret"));
        auto* repeat = Find<QLineEdit>(editor, QStringLiteral("edPasswordRepeat"));
        repeat->clear();
        QTest::keyClicks(repeat, QStringLiteral("secret"));
        // The click is left for later because it opens another modal dialog, whose event loop
        // would otherwise start inside this step.
        ClickLater(editor, QStringLiteral("btnEditPermissions"));
      },
      [](QWidget* permissions) {
        // The registry's permission form, starting at reading only without general permissions.
        ASSERT_TRUE(dynamic_cast<TDBPermissionsConfigForm*>(permissions)) << permissions->windowTitle().toStdString();
        auto* level = Find<QComboBox>(permissions, QStringLiteral("cbUserLevel"));
        EXPECT_EQ(level->currentIndex(), int(ulReadOnly));
        auto* general = Find<QListWidget>(permissions, QStringLiteral("clbGeneralPermissions"));
        // Each entry is checked, so a permission granted by default would be reported with its
        // index.
        for (int i = 0; i < general->count(); ++i) EXPECT_EQ(general->item(i)->checkState(), Qt::Unchecked) << i;
        level->setCurrentIndex(int(ulDJ));
        QTest::keyClicks(Find<QLineEdit>(permissions, QStringLiteral("edStations")), QStringLiteral("1"));
        ClickLater(permissions, QStringLiteral("btnOK"));
      },
      [](QWidget* editor) { ClickLater(editor, QStringLiteral("btnOK")); },
      [&rows](QWidget* list) {
        // The list is active again as soon as the editor hides, but it reloads only once the
        // editor's own event loop has returned: wait for that before reading it.
        auto* view = Find<QTreeWidget>(list, QStringLiteral("lvUsers"));
        // The timer belongs to the list, which is also the context of the connection, so neither
        // outlives the dialog.
        auto* reloaded = new QTimer(list);
        QObject::connect(reloaded, &QTimer::timeout, list, [&rows, view, list, reloaded] {
          if (view->topLevelItemCount() == 0) return;
          // Stopping comes before the close is scheduled, so a further tick can't schedule it a
          // second time.
          reloaded->stop();
          rows = view->topLevelItemCount();
          ClickLater(list, QStringLiteral("btnClose"));
        });
        reloaded->start(5);
      },
  });
  // The user list is modal as well. Clicking directly would hold the test here until it closed,
  // before the wait below had begun.
  ClickLater(form.get(), QStringLiteral("btnManageUsers"));
  // The last step ends before its dialog has closed, so the test also waits until no modal window
  // is left.
  ASSERT_TRUE(RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(rows, 1);
  // A manager of its own reads the store for the same database scope, so the sign-in below depends
  // on what was written and not on anything the window still holds.
  TVeloraAuthManager manager(Ref<IInstanceData>(instance), TDBServerSlot::ScopeOf(std::dynamic_pointer_cast<ILocalDBConnection>(database)));
  TAuthInfo info;
  ASSERT_TRUE(manager.AuthUserEx(QStringLiteral("dj1"), QStringLiteral("secret"), info));
  // The permissions are kept as JSON text. The level appears by its name "DJ" and the stations as
  // a quoted string, even for a single number.
  EXPECT_TRUE(info.Permissions.contains(QLatin1String("\"UserLevel\":\"DJ\""))) << info.Permissions.toStdString();
  EXPECT_TRUE(info.Permissions.contains(QLatin1String("\"Stations\":\"1\""))) << info.Permissions.toStdString();
}

// Parameterized tests run only through an instantiation. This one passes the first dialect alone,
// so each test above runs once.
INSTANTIATE_TEST_SUITE_P(SQLite, DBServerWindowTest, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora::test
