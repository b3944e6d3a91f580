// The database playlist views over playlists of the SQLite fixture's items: which rows show as
// original, customized or foreign, what marks an item customized, skip and recycle on mixed
// selections, and the marker columns of items that have no cue points.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QMenu>

#include "gui/base_instance_form.h"
#include "gui/gui_test_support.h"
#include "model/container_items.h"
#include "model/simple_items.h"
#include "model/item_metadata.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb_ui/db_gui_helpers.h"
#include "musicdb_ui/db_playlist_views.h"

namespace velora {
namespace {

// Opens the protected hook the item properties dialog calls when it closes.
class TTestView : public TDBMainTextPlaylistTreeView {
 public:
  using TDBMainTextPlaylistTreeView::AfterEditItem;
  using TDBMainTextPlaylistTreeView::TDBMainTextPlaylistTreeView;
};

// Keeps an open connection and its unique ID. An item counts as belonging to this database when
// its database string equals that ID, and the tests use "{other}" for a foreign one. Tests fill a
// playlist with Item, show it through View, and then check rows by node or by model index.
class PlaylistViews : public DBConnectionFixture {
 protected:
  // The title also forms the file name, so it has to be usable as one; the database string decides
  // whether the view treats the item as its own.
  Ref<IPlaylistItem> Item(const QString& title, const QString& database) {
    Ref<IPlaylistItem> item = FileItem(storageRoot + QStringLiteral("/pop/%1.mp3").arg(title), title);
    item->SetDatabase(database);
    return item;
  }
  Ref<IPlaylist> NewPlaylist() { return instance->GetFactory()->CreatePlaylist(); }
  // The view is shown and pending events are processed before it is returned, so tests meet it
  // laid out. It works on the fixture's connection and must be gone before TearDown releases that.
  std::unique_ptr<TTestView> View(const Ref<IPlaylist>& playlist) {
    auto view = std::make_unique<TTestView>(nullptr, instance, QString(), c);
    view->SetList(playlist);
    view->resize(900, 400);
    view->show();
    QApplication::processEvents();
    return view;
  }
  // Finds the node by item identity, so two items with equal titles are not confused. If the item
  // has no row, the failure is recorded and the first node is returned just to satisfy the
  // reference, which needs a non-empty playlist. The reference points into the model, so use it
  // before the rows change.
  const TListTreeNode& NodeOf(TTestView& view, const Ref<IPlaylistItem>& item) {
    for (const TListTreeNode& node : view.Model().Nodes())
      if (node.item == item) return node;
    ADD_FAILURE() << "no row for " << item->GetTitle().toStdString();
    return view.Model().Nodes().front();
  }
  // Replaces the previous selection with whole top-level rows. The rows need not be adjacent.
  void Select(TTestView& view, const std::vector<int>& rows) {
    view.clearSelection();
    for (int row : rows)
      view.selectionModel()->select(view.model()->index(row, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // The state belongs to the entry in the playlist, not to the item, so it is looked up by index.
  TPlaylistItemState State(const Ref<IPlaylist>& playlist, int index) {
    return playlist->GetMetadata(index)->GetState();
  }

  void SetUp() override {
    DBConnectionFixture::SetUp();
    // A fatal failure or skip in the base SetUp returns from that function alone. Without this
    // check the code below would go on to use a connection that was never prepared.
    if (HasFatalFailure() || IsSkipped()) return;
    c = Connected();
    own = c->GetUniqueID();
  }
  void TearDown() override {
    // The connection is released before the base fixture takes down what it depends on.
    c.reset();
    DBConnectionFixture::TearDown();
  }
  Ref<TBaseDBConnection> c;
  QString own;
};

// The number column tells where an item comes from, the title column its type or its playback
// state.
TEST_P(PlaylistViews, RowsShowOriginalCustomizedForeignAndPlayedItems) {
  Ref<IPlaylist> playlist = NewPlaylist();
  Ref<IPlaylistItem> original = Item(QStringLiteral("Original"), own);
  original->SetItemType(pitMusic);
  Ref<IPlaylistItem> customized = Item(QStringLiteral("Customized"), own);
  customized->SetCustomized(true);
  Ref<IPlaylistItem> foreign = Item(QStringLiteral("Foreign"), QStringLiteral("{other}"));
  // Customized as well, yet the foreign icon is expected: belonging to another database takes
  // precedence over being customized.
  foreign->SetCustomized(true);
  for (const auto& item : {original, customized, foreign}) playlist->Add(item);
  // The states go to the second and third rows, whose title icons then show played and skipped.
  // The first row stays normal and shows its item type instead.
  playlist->GetMetadata(1)->SetState(pisPlayed);
  playlist->GetMetadata(2)->SetState(pisSkipped);
  auto view = View(playlist);
  const struct {
    Ref<IPlaylistItem> Item;
    const char* Number;
    const char* Title;
  } cases[] = {
      {original, "dbicon_originalitem", "itemtype_music"},
      {customized, "dbicon_customizeditem", "dbicon_played"},
      {foreign, "dbicon_foreignitem", "dbicon_skipped"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Item->GetTitle().toStdString());
    EXPECT_EQ(view->ImageName(NodeOf(*view, test.Item), colNumber), QLatin1String(test.Number));
    EXPECT_EQ(view->ImageName(NodeOf(*view, test.Item), colTitle), QLatin1String(test.Title));
  }
  EXPECT_EQ(view->MIProperties()->text(), QStringLiteral("Customize Properties..."));
}

// Builds one row per timing, one with padding and a container with a child, in the order the
// expected icons are listed.
TEST_P(PlaylistViews, TheTimeColumnShowsPaddingOrTheTimingBoldWhenFixedAndChildRowsNothing) {
  Ref<IPlaylist> playlist = NewPlaylist();
  auto add = [&](const char* title, TTiming timing, double padding) {
    Ref<IPlaylistItem> item = Item(QLatin1String(title), own);
    item->SetTiming(timing);
    if (padding > 0) item->SetPadding(padding);
    playlist->Add(item);
    return item;
  };
  add("Normal", timNormal, 0);
  add("Hard", timHard, 0);
  add("Soft", timSoft, 0);
  add("Backtimed", timBacktimed, 0);
  add("Fixed", timFixed, 0);
  add("Excluded", timExcluded, 0);
  // Padding on a hard-timed item: the padding icon replaces the timing icon, but the cell remains
  // bold.
  add("Padded", timHard, 2);
  Ref<IPlaylist> inner = NewPlaylist();
  Ref<IPlaylistItem> child = Item(QStringLiteral("Inner"), own);
  // The child is given a hard timing on purpose, so the empty icon expected at the end cannot come
  // from a lack of timing.
  child->SetTiming(timHard);
  inner->Add(child);
  Ref<IPlaylistItem> container = CreateContainerFromPlaylist(instance, inner, false);
  container->SetDatabase(own);
  playlist->Add(container);
  auto view = View(playlist);
  view->expandAll();
  // The model's picture of a cell is the store's picture of that name.
  auto shows = [&](const QModelIndex& index, const QString& alias) {
    // QIcon has no comparison operator, so the cache keys are compared. A null icon is ruled out
    // first, so that a missing picture cannot pass as a match.
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    return !icon.isNull() && icon.cacheKey() == StoreIcon16(alias).cacheKey();
  };
  const char* const expected[] = {"timing_normal", "timing_hard",    "timing_soft",    "timing_backtimed",
                                  "timing_fixed",  "timing_excluded", "dbicon_padding", "timing_normal"};
  for (int row = 0; row < 8; ++row) {
    SCOPED_TRACE(row);
    EXPECT_TRUE(shows(view->model()->index(row, colTime), QLatin1String(expected[row])));
  }
  // Hard and soft fixed times: the "Time" cell in bold, the others in the view's font.
  for (int row = 0; row < 8; ++row) {
    SCOPED_TRACE(row);
    const QVariant font = view->model()->index(row, colTime).data(Qt::FontRole);
    // Rows 1, 2 and 6 are "Hard", "Soft" and "Padded", the last being hard-timed too. Row 4, with
    // the timing called fixed, is not among them and stays in the normal font.
    const bool fixed = row == 1 || row == 2 || row == 6;
    EXPECT_EQ(font.isValid() && qvariant_cast<QFont>(font).bold(), fixed);
    EXPECT_FALSE(view->model()->index(row, colTitle).data(Qt::FontRole).isValid());
  }
  const QModelIndex parent = view->model()->index(7, 0);
  ASSERT_EQ(view->model()->rowCount(parent), 1);
  EXPECT_TRUE(shows(view->model()->index(0, colTime, parent), QStringLiteral("dbicon_empty")));
  EXPECT_TRUE(shows(view->model()->index(0, colNumber, parent), QStringLiteral("dbicon_empty")));
}

// Covers the two ways an item gets marked: closing its properties with OK, and changing the
// content of a container.
TEST_P(PlaylistViews, EditsMarkTheTopLevelItemOfThisDatabaseCustomized) {
  Ref<IPlaylist> playlist = NewPlaylist();
  Ref<IPlaylistItem> own1 = Item(QStringLiteral("Own"), own);
  Ref<IPlaylistItem> foreign = Item(QStringLiteral("Foreign"), QStringLiteral("{other}"));
  Ref<IPlaylist> inner = NewPlaylist();
  inner->Add(Item(QStringLiteral("Inner"), own));
  Ref<IPlaylistItem> container = CreateContainerFromPlaylist(instance, inner, false);
  container->SetDatabase(QStringLiteral("{other}"));
  for (const auto& item : {own1, foreign, container}) playlist->Add(item);
  auto view = View(playlist);

  // The properties dialog closed with OK: only this database's item becomes a copy.
  view->AfterEditItem(foreign, TBaseInstanceForm::mrOk);
  EXPECT_FALSE(foreign->GetCustomized());
  // Cancel is tried before OK, because the mark set by OK would hide a wrong one set by Cancel.
  view->AfterEditItem(own1, TBaseInstanceForm::mrCancel);
  EXPECT_FALSE(own1->GetCustomized());
  view->AfterEditItem(own1, TBaseInstanceForm::mrOk);
  EXPECT_TRUE(own1->GetCustomized());

  // Pasting into the container's content marks the container, even of another database, and not
  // the pasted item.
  Ref<IPlaylist> pasted = NewPlaylist();
  Ref<IPlaylistItem> newcomer = Item(QStringLiteral("New"), own);
  pasted->Add(newcomer);
  // The content is reached through the container interface, so the paste goes into the nested
  // playlist and not into the one the view shows at top level.
  auto content = std::dynamic_pointer_cast<IContainerPlaylistItem>(container)->GetPlaylist();
  view->InsertDroppedData(content, 0, {}, pasted);
  ASSERT_EQ(content->GetCount(), 2);
  EXPECT_TRUE(container->GetCustomized());
  for (int i = 0; i < content->GetCount(); ++i) EXPECT_FALSE(content->GetItem(i)->GetCustomized());
}

// Skip is offered when the selection holds a normal item, Recycle when it holds a played one, and
// a mixed selection offers both.
TEST_P(PlaylistViews, SkipAndRecycleFollowTheSelectionAndSkipToHereStaysDisabled) {
  Ref<IPlaylist> playlist = NewPlaylist();
  for (const char* title : {"A", "B", "C"}) playlist->Add(Item(QLatin1String(title), own));
  playlist->GetMetadata(1)->SetState(pisPlayed);
  auto view = View(playlist);
  // The selection has to be made first, since PopupMenuPopup sets up the entries for the current
  // one. The menu is not opened; the visibility is read from the actions themselves, in the order
  // Skip, Recycle.
  auto entries = [&](const std::vector<int>& rows) {
    Select(*view, rows);
    view->PopupMenuPopup();
    return std::make_pair(view->MISkip()->isVisible(), view->MIRecycle()->isVisible());
  };
  EXPECT_EQ(entries({0}), std::make_pair(true, false));
  EXPECT_EQ(entries({1}), std::make_pair(false, true));
  EXPECT_EQ(entries({0, 1}), std::make_pair(true, true));
  EXPECT_TRUE(view->MISkipToHere()->isVisible());
  EXPECT_FALSE(view->MISkipToHere()->isEnabled());

  // Skips "A" and "C" around the played "B", whose state must not change.
  Select(*view, {0, 2});
  view->MISkip()->trigger();
  EXPECT_EQ(State(playlist, 0), pisSkipped);
  EXPECT_EQ(State(playlist, 1), pisPlayed);
  EXPECT_EQ(State(playlist, 2), pisSkipped);
  // One row is skipped and the other played, and Recycle returns both to normal. The third,
  // skipped but not selected, stays as it is.
  Select(*view, {0, 1});
  view->MIRecycle()->trigger();
  EXPECT_EQ(State(playlist, 0), pisNormal);
  EXPECT_EQ(State(playlist, 1), pisNormal);
  EXPECT_EQ(State(playlist, 2), pisSkipped);
  // The menu's own entries come before the base's.
  QList<QAction*> actions = view->PopupMenu()->actions();
  EXPECT_EQ(actions.first()->objectName(), QStringLiteral("MIMixEditorThisAndPrevious"));
}

// Compares cue-in positions of 75 and 2 with an item that cannot have cue points at all.
TEST_P(PlaylistViews, MarkerColumnsShowAndSortItemsWithoutCuePointsAsZero) {
  Ref<IPlaylist> playlist = NewPlaylist();
  Ref<IPlaylistItem> late = Item(QStringLiteral("Late"), own);
  late->SetCuePosition(ptCueIn, 75);
  Ref<IPlaylistItem> early = Item(QStringLiteral("Early"), own);
  early->SetCuePosition(ptCueIn, 2);
  Ref<IPlaylistItem> dummy = std::dynamic_pointer_cast<IPlaylistItem>(instance->GetFactory()->CreateDummyPlaylistItem());
  ASSERT_FALSE(dummy->IsCueable());
  for (const auto& item : {late, early, dummy}) playlist->Add(item);
  auto view = View(playlist);
  // The marker columns follow one another in the order of the cue point types, so a type's value
  // is its offset from the first of them.
  const int cueIn = view->FirstMarkerColumn() + int(ptCueIn);
  EXPECT_EQ(view->model()->headerData(cueIn, Qt::Horizontal).toString(), QStringLiteral("Cue In"));
  // 75 seconds are one minute and 15 seconds.
  EXPECT_EQ(view->GetNodeText(NodeOf(*view, late), cueIn), QStringLiteral("1:15"));
  EXPECT_EQ(view->GetNodeText(NodeOf(*view, dummy), cueIn), QString());
  // The dummy's cell is blank, but it sorts as zero, giving the order 0, 2, 75.
  EXPECT_LT(view->CompareNodes(NodeOf(*view, dummy), NodeOf(*view, early), cueIn), 0);
  EXPECT_LT(view->CompareNodes(NodeOf(*view, early), NodeOf(*view, late), cueIn), 0);
  // The marker column starts hidden while the ID column is visible; the text and comparison checks
  // above work on the hidden column all the same.
  EXPECT_TRUE(view->header()->isSectionHidden(cueIn));
  EXPECT_FALSE(view->header()->isSectionHidden(colID));
}

// Runs the tests for the first dialect, SQLite, which is enough here because they look at the
// views rather than at SQL.
INSTANTIATE_TEST_SUITE_P(SQLite, PlaylistViews, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
