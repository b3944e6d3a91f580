// The query list and the "Select Item" search on items of the SQLite fixture: what a query
// shows, how it sorts, what a reload keeps, and the item reference it fills in.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "gui/gui_test_support.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb_ui/db_gui_helpers.h"
#include "musicdb_ui/select_item_form.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

class QueryView : public DBConnectionFixture {
 protected:
  QString NewItem(Ref<TBaseDBConnection>& c, const QString& title, double duration = 10) {
    Ref<IPlaylistItem> item = FileItem(storageRoot + QStringLiteral("/pop/%1.mp3").arg(title), title);
    item->SetDuration(duration);
    return c->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))
        ->GetDatabaseID();
  }
  static QStringList Column(const TDBQueryTreeView& view, int column) {
    QStringList texts;
    for (int row = 0; row < view.RowCount(); ++row)
      texts << view.CellText(view.GetObject(row), column);
    return texts;
  }
  static QPoint RowCenter(TDBQueryTreeView& view, int row) {
    return view.visualRect(view.model()->index(row, 1)).center();
  }
};

TEST_P(QueryView, TitlesSortNaturallyWithoutCaseAndTheHeaderTogglesTheDirection) {
  Ref<TBaseDBConnection> c = Connected();
  for (const char* title : {"Track 10", "track 2", "Track 1", "Alpha"}) NewItem(c, QLatin1String(title));
  TDBSelectItemTreeView view(nullptr, instance, c);
  view.resize(400, 300);
  view.show();
  int changes = 0;
  view.SetOnContentChange([&] { ++changes; });
  view.SetSortColumn(1, Qt::AscendingOrder);
  view.SetURL(QStringLiteral("/items"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Column(view, 1), QStringList({"Alpha", "Track 1", "track 2", "Track 10"}));
  const QPoint titleHeader(view.header()->sectionViewportPosition(1) + 5, 5);
  QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, {}, titleHeader);
  EXPECT_EQ(view.SortDirection(), Qt::DescendingOrder);
  EXPECT_EQ(Column(view, 1), QStringList({"Track 10", "track 2", "Track 1", "Alpha"}));
  QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, {}, titleHeader);
  EXPECT_EQ(view.SortDirection(), Qt::AscendingOrder);
  EXPECT_EQ(Column(view, 1).first(), QStringLiteral("Alpha"));
  // Another column starts ascending.
  QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, {}, titleHeader);
  QTest::mouseClick(view.header()->viewport(), Qt::LeftButton, {},
                    QPoint(view.header()->sectionViewportPosition(0) + 5, 5));
  EXPECT_EQ(view.SortColumn(), 0);
  EXPECT_EQ(view.SortDirection(), Qt::AscendingOrder);

  // An empty path empties the list without a request: the disconnected connection refuses any.
  c->SetActive(false);
  ASSERT_EQ(c->GetState(), TDatabaseState::dsDisconnected);
  EXPECT_THROW(view.Reload(), std::exception);
  view.SetURL(QString());
  EXPECT_EQ(view.RowCount(), 0);
  EXPECT_EQ(changes, 2);
}

// After a reload the selection, the focus and the top row are on the same items again, wherever
// the items now sort; rows whose item is gone take nothing with them.
TEST_P(QueryView, AReloadKeepsSelectionFocusAndTopRowOnItemsStillThere) {
  Ref<TBaseDBConnection> c = Connected();
  QStringList ids;
  for (int i = 0; i < 60; ++i) ids << NewItem(c, QStringLiteral("Song %1").arg(i, 2, 10, QChar(u'0')));
  TDBSelectItemTreeView view(nullptr, instance, c);
  view.resize(400, 300);
  view.show();
  view.SetSortColumn(1, Qt::AscendingOrder);
  view.SetURL(QStringLiteral("/items"));
  ASSERT_EQ(view.RowCount(), 60);
  view.scrollTo(view.model()->index(20, 0), QAbstractItemView::PositionAtTop);
  const int top = view.TopRow();
  ASSERT_GT(top, 0);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, RowCenter(view, top + 2));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, RowCenter(view, top + 4));
  const QString topID = view.GetDatabaseID(view.TopRow());
  const QString firstSelected = view.GetDatabaseID(view.SelectedRows().first());
  const QString focused = view.GetDatabaseID(view.FocusedRow());
  ASSERT_NE(firstSelected, focused);

  // A new item sorts in before them all, another one is gone.
  NewItem(c, QStringLiteral("Aaa"));
  c->DeleteItemByID(ids[59]);
  view.Reload();
  EXPECT_EQ(view.RowCount(), 60);
  EXPECT_EQ(view.GetDatabaseID(view.TopRow()), topID);
  ASSERT_EQ(view.SelectedRows().size(), 1);
  EXPECT_EQ(view.GetDatabaseID(view.SelectedRows().first()), firstSelected);
  EXPECT_EQ(view.GetDatabaseID(view.FocusedRow()), focused);

  // The focused and selected items gone: nothing is selected or focused.
  c->DeleteItemByID(firstSelected);
  c->DeleteItemByID(focused);
  view.Reload();
  EXPECT_TRUE(view.SelectedRows().isEmpty());
  EXPECT_EQ(view.FocusedRow(), -1);
  EXPECT_EQ(view.RowOfID(firstSelected), -1);
}

TEST_P(QueryView, SelectItemSearchesAndFillsTheItemReference) {
  Ref<TBaseDBConnection> c = Connected();
  NewItem(c, QStringLiteral("Morning Jingle"), 5);
  const QString wanted = NewItem(c, QStringLiteral("Evening Jingle"), 7.5);
  NewItem(c, QStringLiteral("Song"));
  QLineEdit edit;
  QAction* clear = ItemReferenceClearAction(&edit);
  QString id;
  double duration = 0;
  QStringList found;
  auto choose = [&](QWidget* modal) {
    auto* search = Find<QLineEdit>(modal, QStringLiteral("edSearch"));
    auto* list = dynamic_cast<TDBSelectItemTreeView*>(Find<QTreeView>(modal, QStringLiteral("fTreeView")));
    ASSERT_NE(list, nullptr);
    // Enter on an empty search leaves the list as it is.
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(list->RowCount(), 0);
    QTest::keyClicks(search, QStringLiteral("Jingle"));
    QTest::keyClick(search, Qt::Key_Return);
    found = Column(*list, 1);
    // The rows are laid out once the events of the new answer have run.
    QApplication::processEvents();
    const int row = list->RowOfID(wanted);
    ASSERT_GE(row, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCenter(*list, row));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, RowCenter(*list, row));
  };
  {
    // Whatever the checks found, the dialog closes.
    TModalResponder responder({[&](QWidget* modal) {
      choose(modal);
      if (modal->isVisible()) QTest::keyClick(modal, Qt::Key_Escape);
    }});
    EXPECT_TRUE(SelectItemReference(instance, c, &edit, id, &duration));
  }
  // By ID: the list's first column.
  EXPECT_EQ(found, QStringList({"Morning Jingle", "Evening Jingle"}));
  EXPECT_EQ(id, wanted);
  EXPECT_DOUBLE_EQ(duration, 7.5);
  EXPECT_EQ(edit.text(), wanted + QStringLiteral(": Evening Jingle"));
  EXPECT_TRUE(clear->isVisible());

  // Escape changes nothing.
  TModalResponder responder({[](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); }});
  EXPECT_FALSE(SelectItemReference(instance, c, &edit, id, &duration));
  EXPECT_EQ(id, wanted);
}

INSTANTIATE_TEST_SUITE_P(SQLite, QueryView, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
