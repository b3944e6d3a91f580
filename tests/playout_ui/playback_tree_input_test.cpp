// The playlist view's input: where drops go, moving rows, drops from outside, the clipboard,
// clicks and keys; and its context menu and text commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "audiolib/fixtures.h"
#include "common/require_all.h"
#include "editors/item/edit_playlist_item_form.h"
#include "gui/clipboard.h"
#include "gui/gui_test_support.h"
#include "model/region_container.h"
#include "playback_tree_view_fixture.h"
#include "playout/player_control.h"
#include "playout/cartwall_test_support.h"
#include "model/standard_action_kinds.h"

namespace {

using velora::test::TModalResponder;

// A null list gives an empty result, because the loop condition tests the pointer before it asks
// for a count. Every entry has to be an IPlaylistItem, since the cast result is used at once.
// Expected orders in the moves and pastes below are compared through this list, not through the
// rows of the view.
QStringList Titles(const Ref<IBaseList>& list) {
  QStringList titles;
  for (int i = 0; list && i < list->GetCount(); ++i)
    titles << std::dynamic_pointer_cast<IPlaylistItem>(list->GetListItem(i))->GetTitle();
  return titles;
}


}  // namespace

// ---- drop targets ----------------------------------------------------------------------------

TEST(PlaybackTreeInput, DropTargetsByRowKindAndMode) {
  TViewFixture x;
  x.LiveBacktiming();
  auto box = x.Container({"c1", "c2"});
  box->SetTitle(QStringLiteral("Box"));
  auto regions = CreateObject<TRegionContainerPlaylistItem>(x.f.s.env.instance);
  regions->SetTitle(QStringLiteral("Regional"));
  // Region contents are counted from 1 and rows from 0, so content 2 appears under the region
  // container's second child row, Children[1]. Only this region gets an item, which makes an index
  // of 1 in the table mean the end of its list.
  regions->GetContent(2)->Add(x.Silence(QStringLiteral("Only in 2")));
  // B is fixed an hour ahead while little stands before it, so the view shows the gap as an extra
  // "[U]" row. From there on rows and list indexes differ: B is row 4 but item 3.
  Ref<IPlaylistItem> b = x.FixedInAnHour(QStringLiteral("B"));
  {
    // The inner block ends the update scope before Settle runs and the rows are read.
    TUpdateScope update(*x.control);
    x.control->Add(x.Dummy(QStringLiteral("A")));
    x.control->Add(box);
    x.control->Add(regions);
    x.control->Add(b);
  }
  test::Settle();
  // This has to be an ASSERT: the raw node pointers below are taken by position and would point at
  // the wrong rows, or past the end, if the layout differed. They can be used through the whole
  // table because no case changes the playlist.
  ASSERT_EQ(x.Rows(), QStringList({"A", "Box", "Regional", "[U]", "B"}));
  TPlaylistNode* root = x.view->Model().Root();
  TPlaylistNode* boxRow = root->Children[1].get();
  TPlaylistNode* regionRow2 = root->Children[2]->Children[1].get();
  TPlaylistNode* underrun = root->Children[3].get();
  TPlaylistNode* child1 = boxRow->Children[0].get();
  TPlaylistNode* onlyIn2 = regionRow2->Children[0].get();
  const Ref<IBaseList> playlist = x.control;
  const Ref<IBaseList> inBox = box->GetPlaylist();
  const Ref<IBaseList> region2 = regions->GetContent(2);
  struct TCase {
    const char* name;
    TPlaylistNode* node;
    TDropMode mode;
    bool expanded;  // the container row's state
    bool found;
    Ref<IBaseList> list;
    int index;
  };
  // Expected indexes count items in the target list, not rows. The box is item 1, so above it is 1
  // and below it, collapsed, is 2; on it means after its two children, again 2, but in its own
  // list. Below the expanded box the next visible line is its first child, hence 0. The underrun
  // row stands for the gap before B and gives B's index, 3. Above a region row there is no place
  // to insert, so that case is refused.
  const TCase cases[] = {
      {"no row appends", nullptr, TDropMode::Nowhere, false, true, playlist, 4},
      {"above a collapsed container", boxRow, TDropMode::Above, false, true, playlist, 1},
      {"on a container", boxRow, TDropMode::OnNode, false, true, inBox, 2},
      {"below an expanded container", boxRow, TDropMode::Below, true, true, inBox, 0},
      {"below a collapsed container", boxRow, TDropMode::Below, false, true, playlist, 2},
      {"on a region row", regionRow2, TDropMode::OnNode, false, true, region2, 1},
      {"below a region row", regionRow2, TDropMode::Below, false, true, region2, 1},
      {"above a region row", regionRow2, TDropMode::Above, false, false, nullptr, -1},
      {"an underrun row", underrun, TDropMode::Below, false, true, playlist, 3},
      {"above a child", child1, TDropMode::Above, true, true, inBox, 0},
      {"below a child", child1, TDropMode::Below, true, true, inBox, 1},
      {"below a region's item", onlyIn2, TDropMode::Below, true, true, region2, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The box is set to the wanted state for each case, also where another row is the target, so
    // no case inherits the state left by the one before.
    x.view->setExpanded(x.view->Model().IndexOf(boxRow), c.expanded);
    // Both outputs start from the values a refused drop must show, -1 and null, and are made anew
    // for each case so that an earlier target cannot pass for a result.
    int index = -1;
    Ref<IBaseList> list;
    EXPECT_EQ(x.view->GetDropTarget(c.node, c.mode, index, list), c.found);
    EXPECT_TRUE(list == c.list);
    EXPECT_EQ(index, c.index);
  }
  // Without expandable containers a drop on a container goes beside it.
  x.view->SetOptions(x.view->Options() - TPlaylistGUIOptions{plgoExpandContainers});
  int index = -1;
  Ref<IBaseList> list;
  ASSERT_TRUE(x.view->GetDropTarget(boxRow, TDropMode::OnNode, index, list));
  EXPECT_TRUE(list == playlist);
  // 1 is the box's own index in the playlist, so the drop goes directly before it. With the option
  // on, the same node and mode gave index 2 in the box's list.
  EXPECT_EQ(index, 1);
}

// ---- moves -----------------------------------------------------------------------------------

TEST(PlaybackTreeInput, MovesOfTheSelection) {
  TFlatView x({"1", "2", "3", "4", "5", "6"});
  // Row numbers start at 0, so this selects "2" and "3".
  x.SelectRows({1, 2});
  // Nothing lands on a dragged row.
  EXPECT_FALSE(x.view->CanAcceptDrop(x.view.get(), x.Row(2)));
  EXPECT_TRUE(x.view->CanAcceptDrop(x.view.get(), x.Row(4)));
  // Row 4 is "5". Taking out "2" and "3" leaves 1, 4, 5, 6, and the pair goes in after "5" in its
  // old order. The target index has to allow for the two items removed in front of it, or the pair
  // would land behind "6".
  x.view->DropOn(x.view.get(), x.Row(4), TDropMode::Below, {}, nullptr);
  EXPECT_EQ(Titles(x.control), QStringList({"1", "4", "5", "2", "3", "6"}));
  // The playlist itself has already changed when DropOn returns, as the check above shows; the
  // rows are settled before the next selection and Row calls use them.
  test::Settle();
  // The last item dropped above itself is refused; below the row before it keeps the order.
  x.SelectRows({5});
  EXPECT_FALSE(x.view->CanAcceptDrop(x.view.get(), x.Row(5)));
  x.view->DropOn(x.view.get(), x.Row(4), TDropMode::Below, {}, nullptr);
  EXPECT_EQ(Titles(x.control), QStringList({"1", "4", "5", "2", "3", "6"}));
}

// A dragged container comes back as it was: open, with its open comment, selected and focused; the
// rows it passed keep their rows and show their new start times.
TEST(PlaybackTreeInput, AMovedContainerStaysOpenAndTheRowsItPassesAreNotMadeAgain) {
  TFlatView x({"1", "2", "3", "4", "5", "6"});
  x.view->SetOptions(x.view->Options() + TPlaylistGUIOptions{plgoCommentButtons});
  Ref<TContainerPlaylistItem> box = x.Container({"In 1", "In 2"});
  box->SetTitle(QStringLiteral("Box"));
  box->SetComment(QStringLiteral("Say the station name"));
  // The box goes in at index 1, so "2" to "5" move to rows 2 to 5 and "6" to row 6. These four are
  // the rows the box will pass.
  x.control->Insert(1, box);
  x.view->show();
  test::Settle();
  TPlaylistNode* boxRow = x.view->NodeOfItem(box);
  ASSERT_TRUE(boxRow);
  x.view->setExpanded(x.view->Model().IndexOf(boxRow), true);
  x.view->SetCommentExpanded(boxRow, true);
  std::vector<TPlaylistNode*> passed;
  for (int row : {2, 3, 4, 5}) passed.push_back(x.Row(row));
  std::vector<QString> timesBefore;
  // Start times are kept as text before the move, because the nodes are expected to survive it and
  // will then give only the new times.
  for (TPlaylistNode* node : passed) timesBefore.push_back(x.view->GetStartTimeText(node));
  x.SelectRows({1});

  x.view->DropOn(x.view.get(), x.Row(5), TDropMode::Below, {}, nullptr);
  test::Settle();

  EXPECT_EQ(x.Rows(), QStringList({"1", "2", "3", "4", "5", "Box", "6"}));
  // The node is looked up again from the item, since the move may give the box a new one. Only the
  // state it shows has to survive, while for the passed rows the node itself must stay the same.
  TPlaylistNode* moved = x.view->NodeOfItem(box);
  ASSERT_TRUE(moved);
  const QModelIndex index = x.view->Model().IndexOf(moved);
  EXPECT_TRUE(x.view->isExpanded(index));
  EXPECT_TRUE(moved->CommentExpanded);
  EXPECT_EQ(x.Rows(moved), QStringList({"In 1", "In 2"}));
  EXPECT_TRUE(x.view->selectionModel()->isSelected(index));
  EXPECT_EQ(x.view->FocusedItem(), Ref<IPlaylistItem>(box));
  // Exactly one selected row: the children of the open box are not selected along with it.
  EXPECT_EQ(x.view->selectionModel()->selectedRows().size(), 1);
  // The rows it passed stay and start earlier by the container's length.
  for (size_t i = 0; i < passed.size(); ++i) {
    // Comparing pointers shows that the row was kept and not rebuilt with the same title. The
    // first passed row was at 2 and is now at 1, hence i + 1.
    EXPECT_EQ(x.Row(int(i) + 1), passed[i]);
    EXPECT_NE(x.view->GetStartTimeText(passed[i]), timesBefore[i]) << "row " << i + 1;
  }
  // Every row the tree shows has the height it measures now.
  for (int row = 0; row < x.view->Model().rowCount(); ++row) {
    TPlaylistNode* node = x.Row(row);
    // The height in the layout is compared with a fresh measurement. A height kept from before the
    // move, for instance without the open comment of the box, would differ here.
    EXPECT_EQ(x.view->visualRect(x.view->Model().IndexOf(node)).height(),
              x.view->MeasureRowHeight(node))
        << "row " << row;
  }
}

TEST(PlaybackTreeInput, AutoRecycleResetsItemsMovedAtOrAfterTheNextItem) {
  TFlatView x({"1", "2", "3", "4"});
  x.view->SetOptions(x.view->Options() + TPlaylistGUIOptions{plgoAutoRecycle});
  // "1" and "2" become the played items; "3" and "4" are left as they are.
  for (int i = 0; i < 2; ++i) x.control->SetItemState(x.control->GetItem(i), pisPlayed);
  test::Settle();
  // The players have taken the next items: the next index lies beyond the played ones.
  ASSERT_GE(x.control->GetNextIndex(), 2);
  // Items are found by title because each move changes their indexes, and state is held per index
  // in the metadata. A title that is missing gives pisPlaying, which neither check below expects,
  // so a lost item makes the test fail.
  auto stateOf = [&](const char* title) {
    for (int i = 0; i < x.control->GetCount(); ++i)
      if (x.control->GetItem(i)->GetTitle() == QLatin1String(title)) return x.control->GetMetadata(i)->GetState();
    return pisPlaying;
  };
  // Played "2" moved to the top: before the next item, it stays played.
  x.SelectRows({1});
  // "2" goes from index 1 to 0, which is before the next item, so recycling must leave it alone.
  x.view->DropOn(x.view.get(), x.Row(0), TDropMode::Above, {}, nullptr);
  test::Settle();
  EXPECT_EQ(Titles(x.control), QStringList({"2", "1", "3", "4"}));
  EXPECT_EQ(stateOf("2"), pisPlayed);
  // Played "1" moved to the end: it will play again.
  x.SelectRows({1});
  // With no target row the item is appended. "1" stands at row 1 after the first move and goes to
  // index 3, past the next item, so its state is reset to pisNormal.
  x.view->DropOn(x.view.get(), nullptr, TDropMode::Nowhere, {}, nullptr);
  test::Settle();
  EXPECT_EQ(Titles(x.control), QStringList({"2", "3", "4", "1"}));
  EXPECT_EQ(stateOf("1"), pisNormal);
}

// ---- drops from outside ----------------------------------------------------------------------

TEST(PlaybackTreeInput, DroppedFilesArriveAsItemsOrWithShiftAsOneContainer) {
  if (!audio::fixtures::HaveProgram("sox")) {
    // A missing sox normally skips the test; where RequireAll is set it counts as a failure, so
    // the gap can't go unnoticed.
    if (test::RequireAll()) FAIL() << "sox is missing";
    GTEST_SKIP() << "sox is missing";
  }
  QTemporaryDir dir;
  QList<QUrl> urls;
  for (const char* name : {"one.wav", "two.wav", "three.wav"}) {
    const QString path = dir.filePath(QLatin1String(name));
    audio::fixtures::MakeSine(path.toStdString(), audio::fixtures::Format::Wav);
    urls << QUrl::fromLocalFile(path);
  }
  for (bool shift : {false, true}) {
    SCOPED_TRACE(shift ? "shift" : "plain");
    TFlatView x({"A"});
    x.view->show();
    EXPECT_THROW(x.view->GetDragData(QStringLiteral("{00000000-0000-0000-0000-000000000000}")), Exception);
    QMimeData data;
    data.setUrls(urls);
    // Below the only row: after it.
    const QRect rect = x.view->visualRect(x.view->Model().IndexOf(x.Row(0)));
    // The point lies just inside the lower edge of the row, so it still hits the row but counts as
    // below it and not on it.
    const QPoint below(rect.center().x(), rect.bottom() - 1);
    // Enter, move and drop are sent by hand in the order a real drag produces them. They go to the
    // viewport, which is where an item view receives its drag events.
    QDragEnterEvent enter(below, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(x.view->viewport(), &enter);
    QDragMoveEvent move(below, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(x.view->viewport(), &move);
    EXPECT_TRUE(move.isAccepted());
    // Only the drop event carries Shift; enter and move came without modifiers. The choice between
    // single items and one container therefore has to be made from the drop itself.
    QDropEvent drop(below, Qt::CopyAction, &data, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier);
    QApplication::sendEvent(x.view->viewport(), &drop);
    test::Settle();
    if (shift) {
      ASSERT_EQ(Titles(x.control), QStringList({"A", "Container"}));
      auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(x.control->GetItem(1));
      ASSERT_TRUE(container);
      EXPECT_EQ(container->GetPlaylist()->GetCount(), 3);
    } else {
      // The row that was there plus three files gives 4. With Shift the same three files are
      // counted inside the container, and the playlist grows by just one.
      EXPECT_EQ(x.control->GetCount(), 4);
    }
  }
}

// ---- clipboard -------------------------------------------------------------------------------

TEST(PlaybackTreeInput, CutKeepsTheItemsWhenTheClipboardIsBusyAndPasteInsertsBeforeTheFocus) {
  TFlatView x({"1", "2", "3"});
  x.SelectRows({0});
  {
    // Another transaction holds the clipboard: the cut fails and nothing is lost.
    TClipboardTransaction other;
    ASSERT_TRUE(other.Open());
    // The failed cut shows a modal dialog, and CutSelection cannot return until it is closed. The
    // responder has to exist before the call and rejects the dialog.
    TModalResponder answers({[](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }});
    EXPECT_FALSE(x.view->CutSelection());
  }
  EXPECT_EQ(Titles(x.control), QStringList({"1", "2", "3"}));
  // The other transaction ended with the block above, so the same selection can now be cut.
  EXPECT_TRUE(x.view->CutSelection());
  test::Settle();
  EXPECT_EQ(Titles(x.control), QStringList({"2", "3"}));
  // Paste before the focused row, then with nothing focused at the end.
  x.SelectRows({1});
  // Row 1 is "3" after the cut, so "1" comes back between "2" and "3".
  x.view->PasteFromClipboard();
  test::Settle();
  EXPECT_EQ(Titles(x.control), QStringList({"2", "1", "3"}));
  x.view->selectionModel()->clear();
  x.view->setCurrentIndex({});
  // Pasting does not empty the clipboard: the "1" that was cut goes in a second time, now at the
  // end because there is no focused row.
  x.view->PasteFromClipboard();
  test::Settle();
  EXPECT_EQ(Titles(x.control), QStringList({"2", "1", "3", "1"}));
  // Pasted items are new objects, never the originals again.
  EXPECT_NE(x.control->GetItem(1).get(), x.control->GetItem(3).get());
}

// A paste takes its place from the focused row, and a region row offers none. Drops differ:
// dropping on a region row is accepted and adds to that region's list.
TEST(PlaybackTreeInput, PasteOntoARegionRowDoesNothing) {
  TViewFixture x;
  auto regions = CreateObject<TRegionContainerPlaylistItem>(x.f.s.env.instance);
  x.control->Add(regions);
  x.control->Add(x.Silence(QStringLiteral("S")));
  test::Settle();
  x.Focus(x.view->Model().Root()->Children[1].get());
  x.view->CopySelection();
  x.Focus(x.view->Model().Root()->Children[0]->Children[0].get());
  x.view->PasteFromClipboard();
  test::Settle();
  // Both lists are checked, so the copied item may neither fall back to the playlist nor end up in
  // the region.
  EXPECT_EQ(x.control->GetCount(), 2);
  EXPECT_EQ(regions->GetContent(1)->GetCount(), 0);
}

// ---- clicks and keys -------------------------------------------------------------------------

TEST(PlaybackTreeInput, TheLinkCellTogglesLinkedOnTopLevelRowsOnly) {
  TFlatView x({"1"});
  auto box = x.Container({"inner"});
  x.control->Add(box);
  test::Settle();
  x.view->show();
  // The link column has to be visible and the box expanded before clicking, since a hidden column
  // or a child of a collapsed row has no rectangle to click in.
  x.view->header()->showSection(TPlaybackTreeView::colLink);
  x.view->expandAll();
  test::Settle();
  auto clickLink = [&](TPlaylistNode* node) {
    const QRect rect = x.view->visualRect(x.view->Model().IndexOf(node, TPlaybackTreeView::colLink));
    QTest::mouseClick(x.view->viewport(), Qt::LeftButton, {}, rect.center());
  };
  clickLink(x.Row(0));
  EXPECT_TRUE(x.control->GetItem(0)->GetOptions().Contains(pioLinked));
  clickLink(x.Row(0));
  EXPECT_FALSE(x.control->GetItem(0)->GetOptions().Contains(pioLinked));
  // The child's cell is clicked just like the others, but its option must stay off: linking works
  // on rows of the playlist itself, not on items inside a container.
  clickLink(x.Row(1)->Children[0].get());
  EXPECT_FALSE(box->GetPlaylist()->GetItem(0)->GetOptions().Contains(pioLinked));
}

TEST(PlaybackTreeInput, EscapeAndSpaceActOnlyWithTheirOptions) {
  TFlatView x({"1", "2"});
  x.control->SetOptions(x.control->GetOptions() + TPlaybackControlOptions{plcoAllowAutomation});
  x.control->SetAutomation(true);
  x.control->AutomationPlay();
  test::Settle();
  ASSERT_TRUE(x.control->GetAutomationPlaying());
  // Both Escape options are taken away first, so the key must leave automation running. After that
  // only the stop option is put back, which ties the stop to that one option.
  x.view->SetOptions(x.view->Options() - TPlaylistGUIOptions{plgoEscapeAutomationStop, plgoEscapeAutomationBreak});
  QTest::keyClick(x.view.get(), Qt::Key_Escape);
  test::Settle();
  EXPECT_TRUE(x.control->GetAutomationPlaying());
  x.view->SetOptions(x.view->Options() + TPlaylistGUIOptions{plgoEscapeAutomationStop});
  QTest::keyClick(x.view.get(), Qt::Key_Escape);
  test::Settle();
  EXPECT_FALSE(x.control->GetAutomationPlaying());
}

TEST(PlaybackTreeInput, TheIconTogglesExtraPFLOnlyWithTheFeatureAndBothOptions) {
  struct TCase {
    const char* name;
    bool feature, icons, iconClick;
    size_t dialogs;
  };
  const TCase cases[] = {
      {"all on", true, true, true, 1},
      {"no Extra PFL feature", false, true, true, 0},
      {"no icon click option", true, true, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The callback changes the settings through the form start object and only writes when the
    // feature is to be off; otherwise the default applies.
    TFlatView x({"1"}, [&](TFormStart& f) {
      if (!c.feature)
        f.Setting(QStringLiteral("EnabledFeatures"), TEnum<TVeloraFeature>::ToKey(vfExtraPFL), QStringLiteral("off"));
    });
    TPlaylistGUIOptions options = x.view->Options();
    c.icons ? options.Include(plgoIcons) : options.Exclude(plgoIcons);
    c.iconClick ? options.Include(plgoIconClickPFL) : options.Exclude(plgoIconClickPFL);
    x.view->SetOptions(options);
    x.view->show();
    // grab paints the view at once instead of waiting for a paint event. IconRect is read only
    // after painting, and the second grab paints again once pending work has settled.
    x.view->grab();
    test::Settle();
    x.view->grab();
    const QRect icon = x.Row(0)->IconRect;
    // Icons are on in all three cases, so an empty rectangle would mean that the click misses the
    // icon, and the cases expecting no dialog would pass for the wrong reason.
    ASSERT_FALSE(icon.isEmpty());
    QTest::mouseClick(x.view->viewport(), Qt::LeftButton, {}, icon.center());
    test::Settle();
    EXPECT_EQ(OpenEditPlaylistItemForms().size(), c.dialogs);
    // A second click closes it again.
    QTest::mouseClick(x.view->viewport(), Qt::LeftButton, {}, icon.center());
    test::Settle();
    size_t open = 0;
    // A closed form may still be in the list, so only visible ones are counted and null entries
    // are passed over. In the cases where nothing opened the sum is 0 as well.
    for (const auto& form : OpenEditPlaylistItemForms()) open += form && form->isVisible() ? 1 : 0;
    EXPECT_EQ(open, 0u);
  }
}

TEST(PlaybackTreeInput, TheDragSourceAndDropsFromAnotherPlaylistsView) {
  TFlatView x({"1", "2", "3"}, {}, 2);
  auto box = x.Container({"in"});
  x.control->Add(box);
  test::Settle();
  const QString playlistIID = QString::fromLatin1(IPlaylist::IID);
  // The view offers its selection as a playlist, not as a single item, so asking for the item type
  // is refused here and throws below.
  EXPECT_TRUE(x.view->HasDragData(playlistIID));
  EXPECT_FALSE(x.view->HasDragData(QString::fromLatin1(IPlaylistItem::IID)));
  try {
    x.view->GetDragData(QString::fromLatin1(IPlaylistItem::IID));
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid data type"));
  }
  // Levels from the first selected row up to the list asked about.
  EXPECT_EQ(x.view->GetDragDataLevel(x.control), -1);
  x.view->expandAll();
  x.Focus(x.Row(3)->Children[0].get());
  // "in" lies directly in the box's list, level 0; the playlist holding the box is one step
  // further up, level 1. The second playlist is not among its parents and gives -1, the same
  // answer as for no selection.
  EXPECT_EQ(x.view->GetDragDataLevel(box->GetPlaylist()), 0);
  EXPECT_EQ(x.view->GetDragDataLevel(x.control), 1);
  EXPECT_EQ(x.view->GetDragDataLevel(x.f.s.Control(1)), -1);

  // Played items dropped into the other playlist's view: at or after its next item they will
  // play again; before it they keep their state.
  for (int i = 0; i < 2; ++i) x.control->SetItemState(x.control->GetItem(i), pisPlayed);
  Ref<TPlaybackControl> second = x.f.s.Control(1);
  second->Add(x.Silence(QStringLiteral("x")));
  test::Settle();
  std::unique_ptr<TTestView> other = x.MakeView(1);
  other->SetOptions(other->Options() + TPlaylistGUIOptions{plgoAutoRecycle});
  test::Settle();
  x.SelectRows({0, 1});
  EXPECT_TRUE(other->CanAcceptDrop(x.view.get(), nullptr));
  // The next index is read before the drop, because the drop adds items and could change it.
  const int next = second->GetNextIndex();
  other->DropOn(x.view.get(), nullptr, TDropMode::Nowhere, {}, nullptr);
  test::Settle();
  ASSERT_EQ(second->GetCount(), 3);
  // "x" is item 0, so the two dropped items land at 1 and 2. A next index of at most 1 puts both
  // at or after it, which is the condition for their reset.
  EXPECT_LE(next, 1);
  EXPECT_EQ(second->GetMetadata(1)->GetState(), pisNormal);
  EXPECT_EQ(second->GetMetadata(2)->GetState(), pisNormal);
  // The source keeps its items.
  EXPECT_EQ(x.control->GetCount(), 4);
  other->SetOptions(other->Options() - TPlaylistGUIOptions{plgoAutoRecycle});
  // The source selection is unchanged, so the same two items are dropped again and land at 3 and
  // 4. Without recycling they bring the played state along, which also shows that the first drop
  // did not reset the source.
  other->DropOn(x.view.get(), nullptr, TDropMode::Nowhere, {}, nullptr);
  test::Settle();
  ASSERT_EQ(second->GetCount(), 5);
  EXPECT_EQ(second->GetMetadata(3)->GetState(), pisPlayed);
}

// Pasted items whose actions were not saved on this machine keep them only with the operator's
// consent; without anybody to ask they arrive with the actions disabled.
TEST(PlaybackTreeInput, PastedActionsRunOnlyWithConsent) {
  for (bool consent : {false, true}) {
    SCOPED_TRACE(consent ? "allowed" : "no consent");
    static const TModuleClassList withConsent{
        &TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(), &TPlayoutModule::ModuleClass(),
        &TPlaylistModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(), &test::TConsentModule::ModuleClass()};
    // The answer is yes in both runs, so the module list alone decides the outcome. Both members
    // are static and outlive the fixture, so they are set before each run, and the answer goes
    // back to false at the end.
    test::TConsentModule::answer = true;
    test::TConsentModule::asked.clear();
    TViewFixture x(1, {}, consent ? withConsent : test::FormClasses());
    KeepDoneItems(x.control);
    Ref<IPlaylistItem> item = x.Silence(QStringLiteral("with action"));
    auto action = CreateObject<TExecuteCommandAction>(x.f.s.env.instance);
    action->SetCommand(QStringLiteral("PASTED MARK"));
    item->GetStartActions()->Add(action);
    Ref<IPlaylist> list = x.f.s.env.instance->GetFactory()->CreatePlaylist();
    list->Add(item);
    // The list is copied directly and not from the view, so the playlist is still empty and the
    // pasted item is the only one in it.
    ASSERT_TRUE(CopyListToClipboard(list, {}, false));
    x.view->PasteFromClipboard();
    test::Settle();
    ASSERT_EQ(x.control->GetCount(), 1);
    Ref<IActionList> actions = x.control->GetItem(0)->GetStartActions();
    // The action arrives in both runs. Lack of consent disables the action list but does not
    // remove its content.
    ASSERT_EQ(actions->GetCount(), 1);
    EXPECT_EQ(actions->GetDisabled(), !consent);
    EXPECT_EQ(test::TConsentModule::asked.size(), consent ? 1 : 0);
    test::TConsentModule::answer = false;
  }
}
