// "Clone Database" offscreen on an SQLite database with playlists, play history and icons: the
// question and the missing file, the defaults (everything, the ID kept), the limits and a new ID
// as the controls set them, a cancel in the progress window, and a PostgreSQL target.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTest>
#include <atomic>
#include <map>

#include "common/require_all.h"
#include "gui/gui_test_support.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/db_admin_dump_form.h"
#include "musicdb_ui/worker_progress.h"
#include "message_box_answers.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// ClickOK returns the texts of the boxes, and the tests compare them with this one word for word.
const QString kQuestion = QStringLiteral(
    "This will override all data in the target database. Do you really want to continue?");

class DBAdminDumpForm : public DBConnectionFixture {
 protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // Play history and playlists 40 and 20 days old, two items, an icon.
    Exec(QStringLiteral("INSERT INTO items (title) VALUES ('One')"));
    Exec(QStringLiteral("INSERT INTO items (title) VALUES ('Two')"));
    // Icon, history and playlist rows all refer to item 1. The second item is used by none of
    // them, yet a limited copy must still carry it.
    Exec(QStringLiteral("INSERT INTO item_icons (item, filename, data) VALUES (1, 'a.png', 'x')"));
    // One row on each side of the dialog's default limit of 30 days: with the limit on, the row of
    // 20 days ago stays and the one of 40 days ago is left out.
    for (int days : {40, 20}) {
      // A TDateTime counts in days, so adding 0.5 puts the row at noon.
      const TDateTime when = EncodeDate(QDate::currentDate().addDays(-days)) + 0.5;
      auto log = connection->PrepareStatement(
          QStringLiteral("INSERT INTO playlistlog (station, item, starttime) VALUES (1, 1, :t)"));
      log->SetTimestampByName(QStringLiteral("t"), when);
      log->ExecuteUpdatePrepared();
      auto playlist = connection->PrepareStatement(QStringLiteral(
          "INSERT INTO playlist (station, subplaylist, slot, pos, item) VALUES (1, 0, :t, 0, 1)"));
      playlist->SetTimestampByName(QStringLiteral("t"), when);
      playlist->ExecuteUpdatePrepared();
    }
    // The dialog works on this connection, while the tests count the original rows through the
    // fixture's own one.
    source = Connected();
  }
  void TearDown() override {
    // The hook is global and the cancel test's version refers to that test's local variables, so
    // it must be gone before another copy runs.
    gWorkerProgressStepHook = nullptr;
    source.reset();
    // The name is set only once the PostgreSQL test has a server to use, so other tests and a
    // skipped run drop nothing. PGOPTIONS goes first, so that later connections no longer get the
    // test's search path.
    if (!pgSchema.isEmpty()) {
      qunsetenv("PGOPTIONS");
      Exec(CreateSQLConnection(pgText), QStringLiteral("DROP SCHEMA %1 CASCADE").arg(pgSchema));
    }
    DBConnectionFixture::TearDown();
  }

  // Maps each table of the clone to its row count, or to -1 if the query gives no row. Two maps
  // are equal only if every table matches, so one comparison checks a whole copy.
  static std::map<QString, int64_t> Counts(const Ref<ISQLConnection>& c) {
    std::map<QString, int64_t> counts;
    for (const QString& table : CloneDatabaseTables()) {
      auto r = c->PrepareStatement(QStringLiteral("SELECT COUNT(*) FROM ") + table)
                   ->ExecuteQueryPrepared();
      counts[table] = r->First() ? r->GetInt(1) : -1;
    }
    return counts;
  }
  static QString DatabaseID(const Ref<ISQLConnection>& c) {
    auto r = c->PrepareStatement(QStringLiteral("SELECT value FROM config WHERE name='dbid'"))
                 ->ExecuteQueryPrepared();
    return r->First() ? r->GetString(1) : QString();
  }
  // Read-only, so that looking at a copy cannot change it. The quoting carries names with blanks
  // and double quotes through the connection string, which the first test needs.
  static Ref<ISQLConnection> File(const QString& name) {
    return CreateSQLConnection(
        QStringLiteral("DriverID=SQLite;Database=%1;OpenMode=ReadOnly").arg(QuoteConnectionValue(name)));
  }
  // Clicks OK and answers the message boxes in turn (OK when the answers run out); their texts.
  static QStringList ClickOK(TDBAdminDumpForm& form, std::vector<QMessageBox::StandardButton> answers,
                             int boxes) {
    QStringList texts;
    // Set up before the click, since the boxes can open while the click is still being handled.
    // The number of boxes is part of the expectation: 1 for the question alone, 2 when a message
    // follows it.
    TModalResponder responder(test::AnswerMessageBoxes(texts, answers, boxes));
    QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnOK")), Qt::LeftButton);
    // Waits up to 30 seconds until the boxes are answered and no modal window is left, so callers
    // can read the dialog's result and the target right away.
    EXPECT_TRUE(test::RunEventsUntil(
        [&] { return responder.Done() && !QApplication::activeModalWidget(); }, 30000));
    return texts;
  }
  static void Type(QWidget* form, const char* name, const QString& text) {
    auto* edit = Find<QLineEdit>(form, QString::fromLatin1(name));
    ASSERT_NE(edit, nullptr) << name;
    // Selecting and deleting first makes the text replace the old one, as when the password is
    // entered a second time. Key presses also emit textEdited, which setText does not.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  static void Toggle(QWidget* form, const char* name) {
    auto* box = Find<QAbstractButton>(form, QString::fromLatin1(name));
    ASSERT_NE(box, nullptr) << name;
    // Check boxes and radio buttons react only on their indicator and text. A click in the middle
    // of a wide one could miss, so this one lands near the left edge.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  }

  Ref<TBaseDBConnection> source;
  // Both stay empty outside the PostgreSQL test; TearDown takes a filled pgSchema as the sign that
  // there is a schema to drop.
  QString pgText, pgSchema;
};

TEST_P(DBAdminDumpForm, TheDefaultsCopyEverythingIntoTheChosenFileAndKeepTheID) {
  TDBAdminDumpForm form(nullptr, instance, source);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Clone Database"));
  EXPECT_TRUE(Find<QRadioButton>(&form, QStringLiteral("rbSQLite"))->isChecked());
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edType"))->text(), QStringLiteral("pg"));
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edPassword"))->echoMode(), QLineEdit::Password);
  for (const char* on : {"cbIncludePlaylists", "cbIncludeHistory", "cbIncludeIcons"})
    EXPECT_TRUE(Find<QCheckBox>(&form, QString::fromLatin1(on))->isChecked()) << on;
  for (const char* off : {"cbPlaylistsLimit", "cbHistoryLimit", "cbChangeDatabaseID"})
    EXPECT_FALSE(Find<QCheckBox>(&form, QString::fromLatin1(off))->isChecked()) << off;
  for (const char* date : {"dePlaylistsLimit", "deHistoryLimit"})
    EXPECT_EQ(Find<QDateEdit>(&form, QString::fromLatin1(date))->date(),
              QDate::currentDate().addDays(-30))
        << date;
  // Every opening proposes an ID of its own.
  const QString proposed = Find<QLineEdit>(&form, QStringLiteral("edNewDatabaseID"))->text();
  // Braces around 8, three times 4, and 12 hex digits in upper case, joined by hyphens.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
                  .match(proposed)
                  .hasMatch())
      << proposed.toStdString();
  // A second dialog, never shown and gone after this statement: the ID is already there after
  // construction, and it must differ from the first one.
  EXPECT_NE(TDBAdminDumpForm(nullptr, instance, source)
                .findChild<QLineEdit*>(QStringLiteral("edNewDatabaseID"))
                ->text(),
            proposed);

  // No: nothing else happens. Yes without a file: the file is asked for.
  EXPECT_EQ(ClickOK(form, {QMessageBox::No}, 1), QStringList{kQuestion});
  // Yes answers the question; the answers have then run out, so the message about the file gets
  // OK.
  EXPECT_EQ(ClickOK(form, {QMessageBox::Yes}, 2),
            (QStringList{kQuestion, QStringLiteral("Please select an output file first.")}));
  EXPECT_TRUE(form.isVisible());

  // Typing the file name chooses the file as the target.
  Toggle(&form, "rbSQL");
  // The SQL target is chosen first so that the jump back to SQLite, caused by typing the file
  // name, can be seen.
  EXPECT_FALSE(Find<QRadioButton>(&form, QStringLiteral("rbSQLite"))->isChecked());
  const QString target = dir.filePath(QStringLiteral("the \"copy\" of it.vrdb"));
  Type(&form, "edFilename", target);
  EXPECT_TRUE(Find<QRadioButton>(&form, QStringLiteral("rbSQLite"))->isChecked());
  EXPECT_EQ(ClickOK(form, {QMessageBox::Yes}, 1), QStringList{kQuestion});
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  const std::map<QString, int64_t> expected = Counts(connection);
  // Makes sure there was history to copy: two empty databases would also have equal counts.
  EXPECT_EQ(expected.at(QStringLiteral("playlistlog")), 2);
  EXPECT_EQ(Counts(File(target)), expected);
  EXPECT_EQ(DatabaseID(File(target)), dbid);
}

TEST_P(DBAdminDumpForm, LimitsAndANewIDAreTakenAsTheControlsSetThem) {
  TDBAdminDumpForm form(nullptr, instance, source);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // A date changed ticks its limit; an edited ID ticks the change.
  auto* date = Find<QDateEdit>(&form, QStringLiteral("deHistoryLimit"));
  date->setFocus();
  // Up steps the date by one unit, which is enough of a change to tick the limit beside it. The
  // playlist limit must stay off, as each date has its own.
  QTest::keyClick(date, Qt::Key_Up);
  EXPECT_TRUE(Find<QCheckBox>(&form, QStringLiteral("cbHistoryLimit"))->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(&form, QStringLiteral("cbPlaylistsLimit"))->isChecked());
  auto* id = Find<QLineEdit>(&form, QStringLiteral("edNewDatabaseID"));
  const QString proposed = id->text();
  auto* newID = id->findChild<QToolButton*>();
  ASSERT_NE(newID, nullptr);
  QTest::mouseClick(newID, Qt::LeftButton);
  EXPECT_NE(id->text(), proposed);
  EXPECT_TRUE(Find<QCheckBox>(&form, QStringLiteral("cbChangeDatabaseID"))->isChecked());
  // The ID is free text and need not have the form of the proposed one.
  Type(&form, "edNewDatabaseID", QStringLiteral("COPY-1"));
  // The history of the last 30 days, no playlists, no icons.
  date->setDate(QDate::currentDate().addDays(-30));
  // Both boxes are on by default, so one click turns each off.
  Toggle(&form, "cbIncludePlaylists");
  Toggle(&form, "cbIncludeIcons");
  const QString target = dir.filePath(QStringLiteral("limited.vrdb"));
  Type(&form, "edFilename", target);
  EXPECT_EQ(ClickOK(form, {QMessageBox::Yes}, 1), QStringList{kQuestion});
  ASSERT_EQ(form.result(), QDialog::Accepted);
  std::map<QString, int64_t> counts = Counts(File(target));
  // Of the rows 40 and 20 days old only the newer one passes the limit of 30 days. Excluded tables
  // still exist in the copy but hold 0 rows, and both items are there.
  EXPECT_EQ(counts[QStringLiteral("playlistlog")], 1);
  EXPECT_EQ(counts[QStringLiteral("playlist")], 0);
  EXPECT_EQ(counts[QStringLiteral("item_icons")], 0);
  EXPECT_EQ(counts[QStringLiteral("items")], 2);
  EXPECT_EQ(DatabaseID(File(target)), QStringLiteral("COPY-1"));
}

TEST_P(DBAdminDumpForm, ACancelInTheProgressWindowCopiesNothingAndKeepsTheDialog) {
  TDBAdminDumpForm form(nullptr, instance, source);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QString target = dir.filePath(QStringLiteral("canceled.vrdb"));
  Type(&form, "edFilename", target);
  // The copy waits at its first row until the window's Cancel has reached it.
  std::atomic<bool> canceledSeen{false};
  // Only the first row waits, for at most 1000 times 10 ms, about ten seconds. If Cancel never
  // arrives, the copy goes on and canceledSeen stays false, so the test fails instead of hanging.
  gWorkerProgressStepHook = [&](int64_t position, IProgressIndicator& progress) {
    if (position != 1) return;
    for (int i = 0; i < 1000 && !progress.WasCanceled(); ++i) QThread::msleep(10);
    canceledSeen = progress.WasCanceled();
  };
  // okEnabled starts with the value the test rejects, so a run in which the timer never finds the
  // progress window fails too.
  bool okEnabled = true, closedWhileBusy = false;
  QTimer press;
  QObject::connect(&press, &QTimer::timeout, [&] {
    auto* window = form.findChild<QWidget*>(QStringLiteral("ProgressForm"));
    if (!window || !window->isVisible()) return;
    // Stopped first, so that the steps below run once even if events are handled in between.
    press.stop();
    okEnabled = Find<QPushButton>(&form, QStringLiteral("btnOK"))->isEnabled();
    // The close box does nothing while the copy runs.
    form.close();
    closedWhileBusy = !form.isVisible();
    QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("btnCancel")), Qt::LeftButton);
  });
  // Started before OK is clicked, because the progress window exists only while ClickOK is at
  // work; the timer looks for it every 10 ms.
  press.start(10);
  // One box only: a cancel brings up no message of its own.
  EXPECT_EQ(ClickOK(form, {QMessageBox::Yes}, 1), QStringList{kQuestion});
  EXPECT_TRUE(canceledSeen);
  EXPECT_FALSE(okEnabled);
  EXPECT_FALSE(closedWhileBusy);
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(Find<QPushButton>(&form, QStringLiteral("btnOK"))->isEnabled());
  EXPECT_EQ(form.findChild<QWidget*>(QStringLiteral("ProgressForm")), nullptr);
  // Not even a partly filled file may be left behind.
  EXPECT_FALSE(QFile::exists(target));
}

TEST_P(DBAdminDumpForm, APostgreSQLTargetKeepsEveryRowCountAndAWrongPasswordIsNotShown) {
  pgText = QString::fromUtf8(qgetenv("VELORA_TEST_PG"));
  if (pgText.isEmpty()) {
    // Where all tests are required, a missing server counts as a failure; elsewhere the test is
    // skipped.
    if (test::RequireAll()) FAIL() << "VELORA_TEST_PG is not set";
    GTEST_SKIP() << "VELORA_TEST_PG is not set: start the server with scripts/test-servers/";
  }
  // Takes one value out of the connection text, up to the next semicolon and ignoring case: from
  // "Server=db;Port=5433", value("Port") gives "5433". A name that is not there gives an empty
  // string.
  const auto value = [&](const char* name) {
    return QRegularExpression(QStringLiteral("%1=([^;]*)").arg(QLatin1String(name)),
                              QRegularExpression::CaseInsensitiveOption)
        .match(pgText)
        .captured(1);
  };
  // Id128 is the UUID as plain hex digits, of which 12 are kept. The name needs no quoting in SQL,
  // and runs on the same server do not meet in one schema.
  pgSchema = QStringLiteral("velora_test_d") + QUuid::createUuid().toString(QUuid::Id128).left(12);
  Exec(CreateSQLConnection(pgText), QStringLiteral("CREATE SCHEMA ") + pgSchema);
  // The copy lands in the test's own schema, first on every new connection's search path.
  qputenv("PGOPTIONS", QStringLiteral("-c search_path=%1").arg(pgSchema).toUtf8());

  TDBAdminDumpForm form(nullptr, instance, source);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  Toggle(&form, "rbSQL");
  Type(&form, "edHostname", value("Server") + u':' + value("Port"));
  Type(&form, "edDatabase", value("Database"));
  Type(&form, "edUser", value("User_Name"));
  Type(&form, "edPassword", QStringLiteral("Wr0ng-Secret"));
  const QStringList wrong = ClickOK(form, {QMessageBox::Yes}, 2);
  // Asserted before wrong[1] is read: the question comes first, the connection error second.
  ASSERT_EQ(wrong.size(), 2);
  EXPECT_FALSE(wrong[1].isEmpty());
  EXPECT_FALSE(wrong[1].contains(QStringLiteral("Wr0ng-Secret"))) << wrong[1].toStdString();
  EXPECT_TRUE(form.isVisible());

  // The dialog stayed open with its other fields filled, so only the password is entered again.
  Type(&form, "edPassword", value("Password"));
  EXPECT_EQ(ClickOK(form, {QMessageBox::Yes}, 1), QStringList{kQuestion});
  ASSERT_EQ(form.result(), QDialog::Accepted);
  // Opened while PGOPTIONS is still set, so the plain table names in Counts and DatabaseID find
  // the copy in the test's schema.
  Ref<ISQLConnection> target = CreateSQLConnection(pgText);
  EXPECT_EQ(Counts(target), Counts(connection));
  EXPECT_EQ(DatabaseID(target), dbid);
}

// The dialect is that of the source database; PostgreSQL comes in only as a target.
INSTANTIATE_TEST_SUITE_P(SQLite, DBAdminDumpForm, ::testing::Values(kTestDialects[0]),
                         DialectCaseName);

}  // namespace
}  // namespace velora
