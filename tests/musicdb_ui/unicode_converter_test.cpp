// "Convert Database File to Unicode" offscreen with the real SQLite tool: an old file of schema 16
// with Windows-1252 text and the old items view, made here, under a name with blanks and quotes;
// the progress lines, the view left out, the slots normalised, the text read back as UTF-8, the
// work folder removed; an existing output; the tool missing; the single-file form's button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "application/text_format.h"
#include "framework/sql_access.h"
#include "gui/gui_test_support.h"
#include "message_box_answers.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_schema.h"
#include "musicdb/old_schema_scripts.h"
#include "musicdb_ui/db_config_forms.h"
#include "musicdb_ui/db_unicode_converter_form.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// Builds an old SQLite file with text in a legacy code page and runs the conversion dialog on it.
// SetUp redirects the temporary folder and then fills the file; Convert clicks the button and
// answers the message boxes. The remaining helpers read what the run left behind: the log, the new
// database and any work folders. The environment is shared by the whole process, so TearDown puts
// the temporary folder back.
class UnicodeConverter : public DBConnectionFixture {
 protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // The work folders land in a temporary folder of the test's own.
    ASSERT_TRUE(temp.isValid());
    oldTemp = qgetenv("TMPDIR");
    // On Unix, Qt takes its temporary path from TMPDIR, so this must be set before a conversion
    // starts. WorkFolders can then look for leftovers without meeting those of other programs.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    // The blanks and quotes have to survive both the connection string and the command line of the
    // sqlite3 tool. Without proper quoting, the file would not be found.
    legacy = dir.filePath(QStringLiteral("old \"legacy\" file.db"));
    Ref<ISQLConnection> old = CreateSQLConnection(
        QStringLiteral("DriverID=SQLite;Database=%1;Synchronous=Off").arg(QuoteConnectionValue(legacy)));
    TSQLScriptRun run;
    RunSQLScriptText(old, QString::fromUtf8(test::kMusicDBVersion16SQLite), run);
    // 1,200 items titled in the legacy page ("Caf" and e-acute as one byte), the old view, a slot.
    old->BeginTransaction();
    // X'436166E9' is "Caf" followed by the single byte E9, which is not valid UTF-8 here. The cast
    // to TEXT keeps the bytes as they are, and the row number is appended. With 1,200 rows the
    // dump passes 1,000 lines but not 1,500, so exactly two progress lines are expected.
    old->PrepareStatement(QStringLiteral(
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
                              "INSERT INTO items (title) SELECT CAST(X'436166E9' AS TEXT) || i FROM n"))
        ->ExecuteUpdatePrepared();
    old->CommitTransaction();
    old->PrepareStatement(QStringLiteral("CREATE VIEW v_items AS SELECT idx, title FROM items"))
        ->ExecuteUpdatePrepared();
    // The slot has no milliseconds, so the converted file has to show it as 10:00:00.000.
    old->PrepareStatement(QStringLiteral(
                              "INSERT INTO playlist (station, slot, pos, item) VALUES (1, '2021-03-01 10:00:00', 0, 1)"))
        ->ExecuteUpdatePrepared();
  }
  void TearDown() override {
    qputenv("TMPDIR", oldTemp);
    DBConnectionFixture::TearDown();
  }
  // Clicks "Convert" and answers the boxes; their texts.
  static QStringList Convert(TDBLiteUnicodeConverterForm& form, std::vector<QMessageBox::StandardButton> answers,
                             int boxes) {
    QStringList texts;
    // The responder must exist before the click, because the boxes are modal and can open while
    // the click is still being handled.
    TModalResponder responder(test::AnswerMessageBoxes(texts, answers, boxes));
    QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnConvert")), Qt::LeftButton);
    // Waits until the expected number of boxes is answered and no modal window is left, so the
    // caller sees the result of the finished run.
    EXPECT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
    return texts;
  }
  static QStringList LogLines(TDBLiteUnicodeConverterForm& form) {
    const QString text = Find<QPlainTextEdit>(&form, QStringLiteral("memLog"))->toPlainText();
    // Splitting an empty text would give a list with one empty line, so an empty log is returned
    // as an empty list.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
  }
  static QStringList Column(const QString& file, const QString& sql) {
    // Opened read-only, so a check can neither change the file nor create a missing one.
    auto r = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=%1;OpenMode=ReadOnly")
                                     .arg(QuoteConnectionValue(file)))
                 ->PrepareStatement(sql)
                 ->ExecuteQueryPrepared();
    QStringList values;
    while (r->Next()) values << r->GetString(1);
    return values;
  }

  // The conversion's work folders left in the temporary folder.
  QStringList WorkFolders() const {
    // Hidden entries are included, so a leftover cannot escape the check by its attributes.
    return QDir(temp.path()).entryList({QStringLiteral("veloradb-*")}, QDir::AllEntries | QDir::Hidden);
  }

  QTemporaryDir temp;
  QByteArray oldTemp;
  QString legacy;
};

TEST_P(UnicodeConverter, ALegacyFileBecomesAUnicodeFileWithoutTheOldView) {
  TDBLiteUnicodeConverterForm form(nullptr, instance);
  form.SetInputFilename(legacy);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Convert Database File to Unicode"));
  // The proposed output stays in the same folder and keeps the base name; only the extension
  // changes to .vrdb.
  const QString output = dir.filePath(QStringLiteral("old \"legacy\" file.vrdb"));
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edInputFile"))->text(), legacy);
  EXPECT_EQ(form.GetOutputFilename(), output);

  EXPECT_EQ(Convert(form, {}, 1), QStringList{QStringLiteral("Conversion completed successfully.")});
  EXPECT_EQ(form.result(), QDialog::Accepted);
  const QStringList log = LogLines(form);
  ASSERT_EQ(log.size(), 7) << log.join(u'\n').toStdString();
  EXPECT_EQ(log[0], QStringLiteral("Conversion process started"));
  // The name of the work folder differs from run to run, so the dump path is taken from the log
  // line itself, as the part after the last " to ". The whole line is then rebuilt with it and
  // compared.
  const QString dump = log[1].section(QStringLiteral(" to "), -1);
  EXPECT_EQ(log[1], FillS(QStringLiteral("Creating text dump of %s to %s"), {legacy, dump}));
  EXPECT_TRUE(dump.endsWith(QStringLiteral("/veloradb-dump.txt"))) << dump.toStdString();
  const QString unicode = QFileInfo(dump).dir().filePath(QStringLiteral("veloradb-dump-unicode.txt"));
  EXPECT_EQ(log[2], FillS(QStringLiteral("Converting dump from  %s to %s"), {dump, unicode}));
  EXPECT_EQ(log[3], QStringLiteral("500 lines..."));
  EXPECT_EQ(log[4], QStringLiteral("1000 lines..."));
  EXPECT_EQ(log[5], FillS(QStringLiteral("Creating %s from %s"), {output, unicode}));
  EXPECT_EQ(log[6], QStringLiteral("Finished"));
  // The work folder went with the run.
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(dump).path()));
  EXPECT_TRUE(WorkFolders().isEmpty());

  EXPECT_EQ(Column(output, QStringLiteral("SELECT title FROM items WHERE idx IN (1, 1200) ORDER BY idx")),
            (QStringList{QStringLiteral("Caf\u00e91"), QStringLiteral("Caf\u00e91200")}));
  EXPECT_EQ(Column(output, QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'v_items'")), QStringList());
  EXPECT_EQ(Column(output, QStringLiteral("SELECT slot FROM playlist")),
            QStringList{QStringLiteral("2021-03-01 10:00:00.000")});
  // The conversion changes the encoding but not the schema version, which stays at 16.
  EXPECT_EQ(ReadDBSchemaVersion(CreateSQLConnection(
                QStringLiteral("DriverID=SQLite;Database=%1").arg(QuoteConnectionValue(output)))),
            16);
}

TEST_P(UnicodeConverter, AnExistingOutputIsReplacedOnlyWhenConfirmed) {
  TDBLiteUnicodeConverterForm form(nullptr, instance);
  form.SetInputFilename(legacy);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QString output = form.GetOutputFilename();
  {
    // The inner scope closes the file, so its five bytes are on disk before the dialog looks at
    // it.
    QFile existing(output);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("older");
  }
  const QString question = FillS(QStringLiteral("%s already exists, overwrite?"), {output});
  // Answering No ends the run before any work: the log stays empty, no work folder appears and the
  // old file keeps its size of 5.
  EXPECT_EQ(Convert(form, {QMessageBox::No}, 1), QStringList{question});
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(LogLines(form), QStringList());
  EXPECT_TRUE(WorkFolders().isEmpty());
  EXPECT_EQ(QFileInfo(output).size(), 5);

  // The same dialog is used again after the refusal. Two boxes are expected this time, the
  // question and the final message.
  EXPECT_EQ(Convert(form, {QMessageBox::Yes}, 2),
            (QStringList{question, QStringLiteral("Conversion completed successfully.")}));
  // The count can be read only from a real database, so the text "older" was replaced and not
  // added to.
  EXPECT_EQ(Column(output, QStringLiteral("SELECT COUNT(*) FROM items")), QStringList{QStringLiteral("1200")});
}

TEST_P(UnicodeConverter, WithoutTheToolTheDumpStepFailsAndNoOutputIsMade) {
  QTemporaryDir emptyPath;
  const QByteArray path = qgetenv("PATH");
  // PATH points to an empty folder, so sqlite3 cannot be found. 127 is the usual shell exit code
  // for a command that was not found, and the dialog reports it in its message.
  qputenv("PATH", QFile::encodeName(emptyPath.path()));
  TDBLiteUnicodeConverterForm form(nullptr, instance);
  form.SetInputFilename(legacy);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QStringList texts = Convert(form, {}, 1);
  // Restored straight after the run, before the results are compared, as the variable applies to
  // the whole process.
  qputenv("PATH", path);
  EXPECT_EQ(texts, QStringList{FillS(QStringLiteral("Error executing %s %s. Exit code %d"),
                                     {QStringLiteral("sqlite3"), u'"' + legacy + QStringLiteral("\" .dump"),
                                      QStringLiteral("127")})});
  EXPECT_TRUE(form.isVisible());
  // The dump is the first step, so its failure must leave no output file, and the work folder has
  // to be removed on this path too.
  EXPECT_FALSE(QFile::exists(form.GetOutputFilename()));
  EXPECT_TRUE(WorkFolders().isEmpty());
}

TEST_P(UnicodeConverter, TheSingleFileFormConvertsItsOldFileAndTakesTheNewOne) {
  Ref<TBaseDBConnection> c = NewConnection(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
  std::dynamic_pointer_cast<TDBConnectionLite>(c)->SetFilename(legacy);
  TDBLiteConfigForm form(nullptr, instance, c, nullptr);
  QStringList warnings;
  {
    // The warning appears while the form is being shown, so the responder is set up before show().
    TModalResponder responder(test::AnswerMessageBoxes(warnings, {}, 1));
    form.show();
    ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  }
  EXPECT_EQ(warnings, QStringList{QStringLiteral("Warning: Please perform a Unicode conversion on the Upgrade tab in "
                                                 "order to use this database file with this program version.")});
  auto* convert = Find<QPushButton>(&form, QStringLiteral("btnConvertUnicode"));
  ASSERT_TRUE(convert->isEnabled());
  QStringList done;
  std::deque<TModalResponder::TAction> actions;
  actions.push_back([](QWidget* modal) {
    ASSERT_EQ(modal->objectName(), QStringLiteral("DBLiteUnicodeConverterForm"));
    // Clicked once the responder is free again to answer the box the conversion ends with.
    QPointer<QPushButton> button = Find<QPushButton>(modal, QStringLiteral("btnConvert"));
    QTimer::singleShot(0, [button] {
      if (button) QTest::mouseClick(button, Qt::LeftButton);
    });
  });
  // Actions are used in the order in which the dialogs open: first the converter form, then the
  // message box at its end.
  for (auto& action : test::AnswerMessageBoxes(done, {}, 1)) actions.push_back(action);
  TModalResponder responder(std::move(actions));
  // The button is on the Upgrade page, which must be in front for a mouse click to reach it.
  form.findChild<QTabWidget*>(QStringLiteral("pcConfig"))->setCurrentWidget(form.findChild<QWidget*>(QStringLiteral("tsUpgrade")));
  QTest::mouseClick(convert, Qt::LeftButton);
  ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  EXPECT_EQ(done, QStringList{QStringLiteral("Conversion completed successfully.")});
  const QString output = dir.filePath(QStringLiteral("old \"legacy\" file.vrdb"));
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edFilename"))->text(), output);
  // The form now points to the converted file, which needs no further conversion, so the button is
  // locked.
  EXPECT_FALSE(convert->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(SQLite, UnicodeConverter, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
