// "SQL Console" offscreen on the SQLite fixture: queries whatever their first word, updates with
// their count, an empty result with its headings, a driver error that keeps the last result, and
// the rows saved as CSV.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include "gui/gui_test_support.h"
#include "message_box_answers.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb_ui/sql_console_form.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

class SQLConsole : public DBConnectionFixture {
 protected:
  // Types the text into the query field and clicks "Execute"; the texts of the boxes that opened.
  static QStringList Run(TSimpleSQLConsoleForm& form, const QString& sql, int boxes = 0) {
    auto* memo = Find<QPlainTextEdit>(&form, QStringLiteral("memQuery"));
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Delete);
    // Line breaks as the Return key.
    const QStringList lines = sql.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (i > 0) QTest::keyClick(memo, Qt::Key_Return);
      QTest::keyClicks(memo, lines[i]);
    }
    EXPECT_EQ(memo->toPlainText(), sql);
    QStringList texts;
    TModalResponder responder(test::AnswerMessageBoxes(texts, {}, boxes));
    QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnExecute")), Qt::LeftButton);
    EXPECT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
    return texts;
  }
  static QString Status(TSimpleSQLConsoleForm& form) {
    return Find<QStatusBar>(&form, QStringLiteral("sbStatus"))->currentMessage();
  }
  // The grid: the headings, then each row, columns joined by "|".
  static QStringList Grid(TSimpleSQLConsoleForm& form) {
    auto* grid = Find<QTableWidget>(&form, QStringLiteral("grdResult"));
    QStringList lines, headings;
    for (int c = 0; c < grid->columnCount(); ++c) headings << grid->horizontalHeaderItem(c)->text();
    lines << headings.join(u'|');
    for (int r = 0; r < grid->rowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < grid->columnCount(); ++c) cells << grid->item(r, c)->text();
      lines << cells.join(u'|');
    }
    return lines;
  }
};

TEST_P(SQLConsole, QueriesAndUpdatesAreToldApartByTheirResults) {
  TSimpleSQLConsoleForm form(nullptr, connection);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("SQL Console"));

  // Leading blanks and a lower-case keyword.
  EXPECT_EQ(Run(form, QStringLiteral("  \n select idx, name from stations order by idx")), QStringList());
  EXPECT_EQ(Status(form), QStringLiteral("2 rows"));
  const QStringList stations = Grid(form);
  ASSERT_EQ(stations.size(), 3);
  EXPECT_EQ(stations[0], QStringLiteral("idx|name"));
  EXPECT_EQ(stations[2], QStringLiteral("3|Third"));

  // Statements that yield rows are queries, whatever they begin with.
  Run(form, QStringLiteral("WITH s AS (SELECT idx * 10 AS tens FROM stations) SELECT tens FROM s ORDER BY tens"));
  EXPECT_EQ(Status(form), QStringLiteral("2 rows"));
  EXPECT_EQ(Grid(form), (QStringList{"tens", "10", "30"}));
  Run(form, QStringLiteral("-- the first one\nSELECT name FROM stations WHERE idx = 1"));
  EXPECT_EQ(Status(form), QStringLiteral("1 rows"));

  // No rows: the headings stay.
  Run(form, QStringLiteral("SELECT idx, name FROM stations WHERE idx > 100"));
  EXPECT_EQ(Status(form), QStringLiteral("0 rows"));
  EXPECT_EQ(Grid(form), QStringList{QStringLiteral("idx|name")});

  Run(form, QStringLiteral("SELECT name FROM stations WHERE idx = 3"));
  // A driver error keeps the result there was.
  const QStringList error = Run(form, QStringLiteral("SELEC name FROM stations"), 1);
  ASSERT_EQ(error.size(), 1);
  EXPECT_TRUE(error[0].contains(QStringLiteral("syntax"), Qt::CaseInsensitive)) << error[0].toStdString();
  EXPECT_EQ(Grid(form), (QStringList{"name", "Third"}));
  EXPECT_EQ(Status(form), QStringLiteral("1 rows"));

  Run(form, QStringLiteral("UPDATE stations SET name = name || '!'"));
  EXPECT_EQ(Status(form), QStringLiteral("Query executed succesfully, 2 rows affected"));
  EXPECT_EQ(Grid(form), QStringList{QString()});
  EXPECT_EQ(Column(QStringLiteral("SELECT name FROM stations WHERE idx = 3")), QStringList{QStringLiteral("Third!")});
}

TEST_P(SQLConsole, TheRowsAreSavedAsCSVInUTF8) {
  TSimpleSQLConsoleForm form(nullptr, connection);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  Run(form, QStringLiteral("SELECT 'a,b', 'two words', 'say \"hi\"', 'plain', 'Caf' || char(233), '' "
                           "UNION ALL SELECT 'x', 'y', 'z', '1', '2', '3'"));
  EXPECT_EQ(Status(form), QStringLiteral("2 rows"));
  const QString target = dir.filePath(QStringLiteral("result rows.csv"));
  form.SaveResults(target);
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(),
            QByteArray("\xEF\xBB\xBF\"a,b\",\"two words\",\"say \"\"hi\"\"\",plain,Caf\xC3\xA9,\r\n"
                       "x,y,z,1,2,3\r\n"));
}

INSTANTIATE_TEST_SUITE_P(SQLite, SQLConsole, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
