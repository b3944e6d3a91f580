// "Template Assignments" on an SQLite music database: cells set through the cell menu of a
// selection, the colours of the template lists, templates that no longer exist, the XML files
// with their days counted from Monday = 1, read-only use and the template dialog behind a cell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include "db_gui_fixture.h"
#include "gui/gui_test_support.h"
#include "musicdb_ui/db_admin_template_grid.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// Works the weekly template grid as a user would, by selecting cells, opening the cell menu and
// switching tabs, and compares the form's assignments with what the grid shows. Templates are
// stored through the request routes first, and their IDs are the values of the cells. An
// assignment is indexed by condition, day from 0 for Monday and hour, whereas the visible grid has
// the hour as its row and the day as a column from 1. The form is handed to the test by Open, so
// that a test can have two at once. Music must be active before a template can be stored, which
// SetUp sees to.
class AdminTemplateGrid : public DBGUIFixture {
 protected:
  void SetUp() override {
    DBGUIFixture::SetUp();
    music->SetActiveSync();
  }
  // Posts a template that has nothing but a name and returns the ID from the reply, ready to be
  // put into a cell.
  QString Store(const QString& route, const QString& name) {
    Ref<IPersistentObject> body = CreatePersistentObject();
    body->SetString(QStringLiteral("Name"), name);
    return music->ProcessRequest(QStringLiteral("POST"), route, {}, body, nullptr)
        ->AsObject()
        ->FindString(QStringLiteral("ID"), {});
  }
  QString StoreHour(const QString& name) { return Store(QStringLiteral("/templates/hour/items"), name); }
  // The position of a name in subPlaylists is the index that SetAssignment and GetAssignment take.
  // The names are set before the form is shown.
  std::unique_ptr<TDBAdminTemplateGridForm> Open(const QStringList& subPlaylists = {QStringLiteral("Main")}) {
    auto form = std::make_unique<TDBAdminTemplateGridForm>(nullptr, music, gui);
    form->SetSubPlaylists(subPlaylists);
    form->show();
    return form;
  }
  // Day column 1 = Monday.
  static QPoint CellCenter(QTableWidget* grid, int hour, int day) {
    // Row is the hour and column the day, so the cell [4][10] of a condition, Friday 10:00, is
    // found at row 10, column 5.
    return grid->visualItemRect(grid->item(hour, day)).center();
  }
  // The click sets one corner and the click with Shift extends the selection to the opposite one;
  // equal corners select a single cell.
  static void SelectCells(QTableWidget* grid, int fromHour, int fromDay, int toHour, int toDay) {
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCenter(grid, fromHour, fromDay));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, CellCenter(grid, toHour, toDay));
  }
  static void RightClick(QTableWidget* grid, int hour, int day) {
    const QPoint pos = CellCenter(grid, hour, day);
    QTest::mousePress(grid->viewport(), Qt::RightButton, {}, pos);
    // A simulated mouse press doesn't produce the context menu event that the platform would send,
    // so it is sent by hand. sendEvent handles it before returning, and callers look at the cell
    // menu straight afterwards.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, grid->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(grid->viewport(), &event);
    QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, pos);
  }
  // Clicks the entry of the open cell menu.
  static void Choose(TDBAdminTemplateGridForm& form, const QString& caption) {
    // The menu must be open already, through RightClick. It has to be exposed before its entries
    // have positions that can be clicked.
    QMenu* menu = form.CellMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    for (QAction* action : menu->actions())
      if (action->text() == caption) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        // Returns at once, since choosing an entry closes the menu and the loop should not go on
        // over its actions.
        return;
      }
    FAIL() << "no entry " << caption.toStdString();
  }
  static void ClickTab(QTabBar* tabs, int index) {
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    ASSERT_EQ(tabs->currentIndex(), index);
  }
  // Counts the cells of one condition over the whole week; an empty string stands for a cell
  // without a template.
  static int CountSet(const TDBTemplateAssignmentGrid& grid, int condition) {
    int count = 0;
    for (const auto& day : grid[size_t(condition)])
      for (const QString& cell : day) count += cell.isEmpty() ? 0 : 1;
    return count;
  }
  QString TempFile(const char* name) { return QDir(tempDir.path()).filePath(QString::fromLatin1(name)); }
  static void WriteFile(const QString& name, const QByteArray& text) {
    // The file is closed when it goes out of scope, so the text is on disk before the import reads
    // it. Opening for writing also drops the content of an earlier case.
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  // GoogleTest builds a new fixture object per test, so files are not shared between tests, and
  // the directory is removed together with the object.
  QTemporaryDir tempDir;
};

TEST_P(AdminTemplateGrid, ASelectionSetThroughTheMenuChangesTheCurrentConditionOnly) {
  QStringList names{"One", "Two", "Three", "Four", "Five", "Six"};
  QStringList ids;
  for (const QString& name : names) ids << StoreHour(name);
  auto form = Open();
  // Five colours are used in turn: the sixth template, at index 5, gets red again as the one at
  // index 0.
  const QColor expected[] = {Qt::red, QColor(0, 128, 0), QColor(128, 0, 128), QColor(128, 128, 0), Qt::black, Qt::red};
  ASSERT_EQ(form->Templates(akHour).size(), 6u);
  // The colours go by the position in the list the database gives.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(form->Templates(akHour)[i].Color, expected[i]) << i;

  TDBTemplateAssignmentGrid start;
  // Monday 06:00 lies inside the rectangle selected below, so mixing up the conditions would
  // overwrite this cell.
  start[tacSpecial][0][6] = ids[0];
  form->SetAssignment(0, akHour, start);
  auto* grid = form->Grid();
  SelectCells(grid, 6, 1, 9, 3);  // Monday to Wednesday, 06 to 09
  // The right click lands inside the selection, which must survive it: 4 hours by 3 days give the
  // 12 cells counted below.
  RightClick(grid, 7, 2);
  Choose(*form, QStringLiteral("Three"));
  const TDBTemplateAssignmentGrid& after = form->GetAssignment(0, akHour);
  EXPECT_EQ(CountSet(after, tacDefault), 12);
  EXPECT_EQ(after[tacDefault][2][9], ids[2]);
  EXPECT_EQ(after[tacSpecial][0][6], ids[0]) << "another condition is untouched";
  EXPECT_EQ(CountSet(after, tacSpecial), 1);
  EXPECT_TRUE(form->GetAssignment(0, akMusic)[tacDefault][0][6].isEmpty()) << "the other kind is untouched";
  EXPECT_EQ(grid->item(8, 3)->text(), QStringLiteral("Three"));
  // The entry is looked up by name because the order of the list, and with it the colour, comes
  // from the database.
  for (const auto& entry : form->Templates(akHour)) {
    if (entry.Name == QLatin1String("Three")) {
      EXPECT_EQ(grid->item(8, 3)->foreground().color(), entry.Color);
    }
  }
  // Column 4 is Thursday, the first day outside the selection.
  EXPECT_TRUE(grid->item(8, 4)->text().isEmpty());

  // The special condition's tab shows its own cells; deleting there leaves the default ones.
  auto* conditions = Find<QTabBar>(form.get(), QStringLiteral("tcConditions"));
  EXPECT_EQ(conditions->tabText(0), QStringLiteral("Default"));
  ClickTab(conditions, tacSpecial);
  EXPECT_EQ(grid->item(6, 1)->text(), QStringLiteral("One"));
  EXPECT_TRUE(grid->item(8, 3)->text().isEmpty());
  SelectCells(grid, 6, 1, 6, 1);
  RightClick(grid, 6, 1);
  Choose(*form, QStringLiteral("Delete Assignment"));
  EXPECT_EQ(CountSet(form->GetAssignment(0, akHour), tacSpecial), 0);
  EXPECT_EQ(CountSet(form->GetAssignment(0, akHour), tacDefault), 12);

  // The music tab's menu lists the music templates.
  Store(QStringLiteral("/templates/music/items"), QStringLiteral("Rotation"));
  // This form is opened after the music template was stored, so that its list includes it.
  auto second = Open();
  ClickTab(Find<QTabBar>(second.get(), QStringLiteral("tcKind")), 1);
  SelectCells(second->Grid(), 0, 7, 0, 7);
  RightClick(second->Grid(), 0, 7);
  // Separators have no caption worth comparing and are left out.
  QStringList entries;
  for (QAction* action : second->CellMenu()->actions())
    if (!action->isSeparator()) entries << action->text();
  EXPECT_EQ(entries, QStringList({"Delete Assignment", "Rotation"}));
  // Nothing was chosen, so the menu is still open and has to be closed by hand.
  second->CellMenu()->close();
}

TEST_P(AdminTemplateGrid, ADeletedTemplateShowsNothingAndKeepsItsID) {
  const QString kept = StoreHour(QStringLiteral("Kept"));
  const QString gone = StoreHour(QStringLiteral("Gone"));
  // Deleted before the form opens, so the form's template list never contains it although a cell
  // still refers to its ID.
  music->ProcessRequest(QStringLiteral("DELETE"), QStringLiteral("/templates/hour/items/") + gone, {}, nullptr,
                        nullptr);
  auto form = Open({QStringLiteral("Main"), QStringLiteral("Second")});
  TDBTemplateAssignmentGrid cells;
  cells[tacDefault][0][0] = kept;
  cells[tacDefault][0][1] = gone;
  // Sets the second sub-playlist while the first is on display, which must not change the visible
  // cells.
  form->SetAssignment(1, akHour, cells);
  EXPECT_TRUE(form->Grid()->item(0, 1)->text().isEmpty()) << "the first sub-playlist is shown";
  ClickTab(Find<QTabBar>(form.get(), QStringLiteral("tcSubPlaylists")), 1);
  EXPECT_EQ(form->Grid()->item(0, 1)->text(), QStringLiteral("Kept"));
  EXPECT_TRUE(form->Grid()->item(1, 1)->text().isEmpty());
  // The grid shows an empty text, yet the assignment keeps the ID, so saving does not silently
  // drop the reference.
  EXPECT_EQ(form->GetAssignment(1, akHour)[tacDefault][0][1], gone);
  // Two sub-playlists allow the indices 0 and 1; 2 and -1 lie just outside on either side.
  EXPECT_THROW(form->GetAssignment(2, akHour), std::out_of_range);
  EXPECT_THROW(form->SetAssignment(-1, akMusic, cells), std::out_of_range);
}

TEST_P(AdminTemplateGrid, FilesCountDaysFromMondayAndRoundTripWithTheRoutes) {
  const QString morning = StoreHour(QStringLiteral("Morning"));
  const QString night = StoreHour(QStringLiteral("Night"));
  TDBTemplateAssignmentGrid cells;
  // Day index 6 becomes Day="7" in the file, and index 3 in the Week2of4 cell becomes Day="4"; the
  // hours stay as they are.
  cells[tacDefault][6][23] = night;  // Sunday 23:00
  cells[tacDefault][0][0] = morning;
  cells[tacWeek2of4][3][12] = morning;

  // Through the assignment routes and back.
  music->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/templates/hour/assignment/0"), {},
                        SaveTemplateAssignments(cells), nullptr);
  TDBTemplateAssignmentGrid loaded;
  LoadTemplateAssignments(
      music->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/templates/hour/assignment/0"), {}, nullptr, nullptr)
          ->AsArray(),
      loaded);
  // Compares whole grids, so a cell that turned up in the wrong place would fail the test as well
  // as a missing one.
  EXPECT_EQ(loaded, cells);

  auto form = Open();
  form->SetAssignment(0, akHour, loaded);
  const QString file = TempFile("assignments.xml");
  form->Export(file);
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(written.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral("<TemplateAssignments>"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(R"(Condition="Default" Day="7" Hour="23" Template=")") + night))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(R"(Condition="Week2of4" Day="4" Hour="12")"))) << text.toStdString();

  // Empties the assignment first, so that what is found after the import can have come from the
  // file alone.
  form->SetAssignment(0, akHour, {});
  form->Import(file);
  EXPECT_EQ(form->GetAssignment(0, akHour), cells);
  EXPECT_EQ(form->Grid()->item(23, 7)->text(), QStringLiteral("Night"));
}

TEST_P(AdminTemplateGrid, ImportReplacesEveryConditionAndReportsWhatItCannotUse) {
  const QString morning = StoreHour(QStringLiteral("Morning"));
  auto form = Open();
  TDBTemplateAssignmentGrid before;
  // One cell in each of two conditions that the files below don't mention, to show whether an
  // import clears them.
  before[tacSpecial][1][5] = morning;
  before[tacOddWeekNumber][2][5] = morning;
  form->SetAssignment(0, akHour, before);

  // The cases run in this order on the same form. The wrong root is refused as a whole, so the
  // cell under Special is still there. Of the five entries in the second file, Monday and the one
  // with the unknown condition count, which makes 2; the unknown template, day 8 and day "x" are
  // left out.
  const struct {
    const char* Name;
    QByteArray Text;
    QString Message;  // empty: none
    int Default, Special;  // cells afterwards
  } cases[] = {
      {"wrong root", "<Assignments><TemplateAssignment Condition=\"Default\" Day=\"1\" Hour=\"1\" Template=\"" +
                         morning.toUtf8() + "\"/></Assignments>",
       QStringLiteral("Invalid input file."), 0, 1},
      {"unknown template",
       "<TemplateAssignments><TemplateAssignment Condition=\"Default\" Day=\"1\" Hour=\"1\" Template=\"" +
           morning.toUtf8() +
           "\"/><TemplateAssignment Condition=\"Default\" Day=\"2\" Hour=\"1\" Template=\"9999\"/>"
           "<TemplateAssignment Condition=\"Nonsense\" Day=\"3\" Hour=\"1\" Template=\"" + morning.toUtf8() +
           "\"/><TemplateAssignment Condition=\"Default\" Day=\"8\" Hour=\"1\" Template=\"" + morning.toUtf8() +
           "\"/><TemplateAssignment Condition=\"Default\" Day=\"x\" Hour=\"1\" Template=\"" + morning.toUtf8() +
           "\"/></TemplateAssignments>",
       QStringLiteral("The import file contained one or more references to templates that don't exist anymore."), 2,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = TempFile("import.xml");
    WriteFile(file, c.Text);
    QString shown;
    // If no box appears, shown stays empty and the comparison below fails. Return presses the
    // default button of the box.
    TModalResponder responder({[&](QWidget* modal) {
      shown = static_cast<QMessageBox*>(modal)->text();
      QTest::keyClick(modal, Qt::Key_Return);
    }});
    form->Import(file);
    EXPECT_EQ(shown, c.Message);
    EXPECT_EQ(CountSet(form->GetAssignment(0, akHour), tacDefault), c.Default);
    EXPECT_EQ(CountSet(form->GetAssignment(0, akHour), tacSpecial), c.Special);
  }
  EXPECT_EQ(CountSet(form->GetAssignment(0, akHour), tacOddWeekNumber), 0) << "a default-only file clears the rest";
  // Day="3" in the file is index 2, Wednesday.
  EXPECT_EQ(form->GetAssignment(0, akHour)[tacDefault][2][1], morning) << "an unknown condition counts as Default";
}

TEST_P(AdminTemplateGrid, ReadOnlyHasNoMenuAndDoubleClickOpensNothing) {
  const QString morning = StoreHour(QStringLiteral("Morning"));
  auto form = Open();
  TDBTemplateAssignmentGrid cells;
  cells[tacDefault][0][0] = morning;
  form->SetAssignment(0, akHour, cells);
  // Set after the assignment, which remains visible but can no longer be changed through the grid.
  form->SetReadOnly(true);
  EXPECT_FALSE(Find<QPushButton>(form.get(), QStringLiteral("btnOk"))->isEnabled());
  RightClick(form->Grid(), 0, 1);
  EXPECT_EQ(form->CellMenu(), nullptr);
  QTest::mouseDClick(form->Grid()->viewport(), Qt::LeftButton, {}, CellCenter(form->Grid(), 0, 1));
  // Gives a dialog that opens by way of a queued event the chance to appear before its absence is
  // checked.
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(form->GetAssignment(0, akHour), cells);
}

TEST_P(AdminTemplateGrid, DoubleClickEditsTheHourTemplateAndTheGridShowsItsNewName) {
  const QString morning = StoreHour(QStringLiteral("Morning"));
  auto form = Open();
  TDBTemplateAssignmentGrid cells;
  cells[tacDefault][4][10] = morning;  // Friday 10:00
  form->SetAssignment(0, akHour, cells);
  QString title;
  // Set up before the double-click, as the template dialog is modal. The title is read first and
  // so still has the old name.
  TModalResponder responder({[&](QWidget* modal) {
    title = modal->windowTitle();
    auto* name = Find<QLineEdit>(modal, QStringLiteral("edName"));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Early"));
    QTest::mouseClick(Find<QPushButton>(modal, QStringLiteral("btnOk")), Qt::LeftButton);
  }});
  QTest::mouseDClick(form->Grid()->viewport(), Qt::LeftButton, {}, CellCenter(form->Grid(), 10, 5));
  EXPECT_TRUE(test::RunEventsUntil([&] { return responder.Done(); }, 5000));
  EXPECT_EQ(title, QStringLiteral("Edit Hour Template - Morning"));
  EXPECT_EQ(music->LoadTemplate(morning)->GetName(), QStringLiteral("Early"));
  // The cell holds the ID, which a renaming does not change; the form has to fetch the name again
  // for the grid to show it.
  EXPECT_EQ(form->Grid()->item(10, 5)->text(), QStringLiteral("Early"));
}

INSTANTIATE_TEST_SUITE_P(SQLite, AdminTemplateGrid, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
