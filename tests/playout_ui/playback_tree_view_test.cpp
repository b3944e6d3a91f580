// The playlist view over a real playback control: rows in list order after each batch, rows kept
// across moves, underrun and region rows, the display state of a row, the queries on the focused
// and selected rows, and the options, formats and columns read from the configuration.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTest>

#include <QBuffer>
#include <QImage>
#include "album_art/mp4_fixture.h"
#include "application/ini_configuration.h"
#include "editors/core_gui_module.h"
#include "framework/lcs.h"
#include "gui/png_image_store.h"
#include "gui/ui_startup_values.h"
#include "main_form_test_support.h"
#include "model/container_items.h"
#include "model/file_item.h"
#include "model/region_container.h"
#include "model/simple_items.h"
#include "playout/playback_control.h"
#include "playout/player_control.h"
#include "playout_ui/playlist/playback_tree_view.h"
#include "playback_tree_view_fixture.h"
#include "studio_fixture.h"

using namespace velora;
using test::TFormStart;


// Starts from an empty tree, so the rows read later can only come from the batch. The inner block
// ends the update scope before Settle, and the rows are read after that.
TEST(PlaybackTreeView, RowsFollowTheListOnceABatchEnds) {
  TViewFixture x;
  EXPECT_TRUE(x.Rows().isEmpty());
  {
    TUpdateScope update(*x.control);
    for (const char* title : {"One", "Two", "Three"})
      x.control->Add(x.Dummy(QString::fromLatin1(title)));
  }
  test::Settle();
  EXPECT_EQ(x.Rows(), QStringList({"One", "Two", "Three"}));
  // Reads the cell through Qt's model interface as well, so the node tree and what the model
  // reports for row 1 are both covered.
  EXPECT_EQ(x.view->model()->index(1, TPlaybackTreeView::colTitle).data().toString(),
            QStringLiteral("Two"));
  // Every item row is found by its item.
  for (const auto& child : x.view->Model().Root()->Children)
    EXPECT_EQ(x.view->NodeOfItem(child->Item), child.get());
}

// Move(0, 3) takes "A" out and puts it at index 3, giving B, C, D, A. The three items that keep
// their order must keep their row objects; the moved item may get a new one, so its focus is
// checked by item and not by row.
TEST(PlaybackTreeView, AMoveKeepsTheRowsOfItemsInTheSameOrderAndTheFocus) {
  TViewFixture x;
  for (const char* title : {"A", "B", "C", "D"})
    x.control->Add(x.Dummy(QString::fromLatin1(title)));
  test::Settle();
  // Only compared by address after the move, not followed: the row of the moved item may be gone
  // by then.
  std::vector<TPlaylistNode*> before;
  for (const auto& child : x.view->Model().Root()->Children) before.push_back(child.get());
  x.Focus(before[0]);
  x.control->Move(0, 3);
  test::Settle();
  EXPECT_EQ(x.Rows(), QStringList({"B", "C", "D", "A"}));
  const auto& rows = x.view->Model().Root()->Children;
  EXPECT_EQ(rows[0].get(), before[1]);
  EXPECT_EQ(rows[1].get(), before[2]);
  EXPECT_EQ(rows[2].get(), before[3]);
  ASSERT_TRUE(x.view->FocusedItem());
  EXPECT_EQ(x.view->FocusedItem()->GetTitle(), QStringLiteral("A"));
  EXPECT_EQ(x.view->FocusedIndex(), 3);
  EXPECT_EQ(x.view->NodeOfItem(x.view->FocusedItem()), rows[3].get());
}

// Feeds hand-made PLAYLIST_CHANGE messages to the view, so the test decides exactly where a batch
// ends. The expected number is how far SyncCount moves per batch, not per message.
TEST(PlaybackTreeView, ListChangesInOneBatchRebuildOnceAndTimeChangesNever) {
  TViewFixture x;
  x.control->Add(x.Dummy(QStringLiteral("A")));
  test::Settle();
  struct TCase {
    const char* name;
    // The numbers go into the message unchanged. In {3, 2} the first message carries both kinds of
    // change and the second only the time change, and one rebuild is expected for the pair.
    std::vector<uint32_t> flags;  // one message each, the last ends the batch
    int rebuilds;
  };
  const TCase cases[] = {
      {"two list changes", {1, 1}, 1},
      {"time recalculation only", {2, 2}, 0},
      {"list change then time recalculation", {3, 2}, 1},
      {"player count", {32}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter runs on through all the cases, so each case looks only at the difference.
    const int before = x.view->SyncCount();
    // Only the last message ends the batch. For two flags the second argument is false and then
    // true, so a view that rebuilt at each message would count 2 for the first case.
    for (size_t i = 0; i < c.flags.size(); ++i)
      x.view->HandleMessage(x.Message(QStringLiteral("PLAYLIST_CHANGE"), {c.flags[i]}),
                            i + 1 == c.flags.size());
    EXPECT_EQ(x.view->SyncCount() - before, c.rebuilds);
  }
}

// A change of an entry's record re-initialises its row (state, skin values, height) unless only
// its start time moved: a move changes the start times of every entry after the place it left,
// and those rows are only repainted. Either way the rows show the records as they are now.
TEST(PlaybackTreeView, RecordChangesReinitialiseTheRowUnlessOnlyTheStartTimeMoved) {
  // Eight items of 5 s each, so taking "B" away shifts every later start by the same amount.
  TFlatView x({"A", "B", "C", "D", "E", "F", "G", "H"});
  x.view->show();
  test::Settle();
  // Compares the height a row has on the screen with a fresh measurement. A row that should have
  // been measured again but was only repainted would show up here.
  auto heightsAsMeasured = [&] {
    for (int row = 0; row < x.view->Model().rowCount(); ++row) {
      TPlaylistNode* node = x.Row(row);
      EXPECT_EQ(x.view->visualRect(x.view->Model().IndexOf(node)).height(),
                x.view->MeasureRowHeight(node))
          << "row " << row;
    }
  };
  // "B" moved to the end: "C" to "H" start 5 s earlier.
  std::vector<TPlaylistNode*> after;
  QStringList timesBefore;
  for (int row = 2; row < 8; ++row) {
    after.push_back(x.Row(row));
    timesBefore << x.view->GetStartTimeText(x.Row(row));
  }
  int reinits = x.view->ReinitCount();
  // "B" goes from index 1 to the end. The node that stood at row i + 2 is expected at row i + 1:
  // "C" from row 2 to row 1, "H" from row 7 to row 6.
  x.control->Move(1, 7);
  test::Settle();
  EXPECT_EQ(x.Rows(), QStringList({"A", "C", "D", "E", "F", "G", "H", "B"}));
  // The rows the players changed and the moved one, which the list gave a new record; not the six
  // rows whose start times alone moved.
  EXPECT_LT(x.view->ReinitCount() - reinits, int(after.size()));
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(x.Row(int(i) + 1), after[i]);
    EXPECT_NE(x.view->GetStartTimeText(after[i]), timesBefore[int(i)]) << "row " << i + 1;
  }
  heightsAsMeasured();

  // A status flag gives the row another state: that row is made again, the others are not.
  TPlaylistNode* node = x.Row(6);
  ASSERT_EQ(node->InPlayer, -1);
  reinits = x.view->ReinitCount();
  {
    // The record is wrapped in its own update scope, so the flag is set within one update that is
    // complete before Settle.
    TUpdateScope record(*std::dynamic_pointer_cast<IUpdateObject>(node->Metadata));
    node->Metadata->SetStatusFlags(node->Metadata->GetStatusFlags() + TPlaylistItemStatusFlags{pisfError});
  }
  test::Settle();
  EXPECT_EQ(x.view->ReinitCount() - reinits, 1);
  EXPECT_EQ(node->State, psError);
  heightsAsMeasured();
}

// Compares with the control's own player count instead of a fixed number, so the test holds
// whatever number of players the fixture starts with.
TEST(PlaybackTreeView, PlayersAddedLaterAreHeard) {
  TViewFixture x;
  const int players = x.control->GetPlayerCount();
  EXPECT_EQ(x.view->ObservedPlayerCount(), players);
  x.control->SetPlayerCount(players + 1);
  test::Settle();
  EXPECT_EQ(x.view->ObservedPlayerCount(), players + 1);
}

// "B" has a hard fixed time one hour ahead and so little before it that the list has a gap. The
// view shows that gap as a row of its own, which belongs to "B" but is no entry of the list.
TEST(PlaybackTreeView, UnderrunRowsStandAboveTheirItemsWhileTheOptionIsOn) {
  TViewFixture x;
  x.LiveBacktiming();
  Ref<IPlaylistItem> b = x.FixedInAnHour(QStringLiteral("B"));
  {
    TUpdateScope update(*x.control);
    x.control->Add(x.Dummy(QStringLiteral("A")));
    x.control->Add(b);
    x.control->Add(x.Dummy(QStringLiteral("C")));
  }
  test::Settle();
  // Makes sure the gap exists before the rows are judged; without it a missing "[U]" would say
  // nothing about the view.
  ASSERT_GT(x.control->GetMetadataOfItem(b)->GetCalculatedDuration(cdtUnderrun), 0);
  EXPECT_EQ(x.Rows(), QStringList({"A", "[U]", "B", "C"}));
  EXPECT_EQ(x.view->model()->index(1, TPlaybackTreeView::colTitle).data().toString(),
            QStringLiteral("Underrun"));
  EXPECT_FALSE(
      x.view->model()->index(1, TPlaybackTreeView::colDuration).data().toString().isEmpty());
  // The underrun row goes with its item.
  x.control->Move(1, 2);
  test::Settle();
  EXPECT_EQ(x.Rows(), QStringList({"A", "C", "[U]", "B"}));
  // The rows are read straight after SetOptions, without Settle, so the view has to rebuild them
  // within the call. A change in the list, such as the timing change below, is allowed to arrive
  // later.
  x.view->SetOptions(x.view->Options() - TPlaylistGUIOptions{plgoUnderruns});
  EXPECT_EQ(x.Rows(), QStringList({"A", "C", "B"}));
  // Without underrun rows the item itself carries the underrun line.
  EXPECT_TRUE(x.view->model()
                  ->index(2, TPlaybackTreeView::colTitle)
                  .data()
                  .toString()
                  .startsWith(QStringLiteral("Underrun: ")));
  x.view->SetOptions(x.view->Options() + TPlaylistGUIOptions{plgoUnderruns});
  EXPECT_EQ(x.Rows(), QStringList({"A", "C", "[U]", "B"}));
  // Without its fixed time the gap and its row go.
  b->SetTiming(timNormal);
  test::Settle();
  EXPECT_EQ(x.control->GetMetadataOfItem(b)->GetCalculatedDuration(cdtUnderrun), 0);
  EXPECT_EQ(x.Rows(), QStringList({"A", "C", "B"}));
}

// The studio fixture sets up its station's regions as the regions page saves them, so a region
// container in that studio shows one row per region of the station, not one for each of the 255
// regions an unset active count leaves in use.
TEST(PlaybackTreeView, ARegionContainerInTheStudioFixtureShowsTheStationsRegions) {
  // Built on TFormStart and not on TViewFixture, because TViewFixture writes three regions of its
  // own and would hide what the studio fixture saves.
  TFormStart f;
  test::TStudioFixtureOptions options;
  options.Playlists = 1;
  options.PlayersPerPlaylist = 1;
  options.DefaultPlaylists = 0;
  options.AudioFiles = 0;
  // The studio's files have to be in place before StartEngine, which starts from that root folder.
  test::MakeStudioFixture(f.s.Root(), options);
  f.StartEngine();
  // Declared after the start object and therefore destroyed before it, so the view does not
  // outlive the engine it works on.
  TTestView view(nullptr, f.s.env.instance, f.s.playout->GetPlaybackControl(0));
  view.resize(800, 600);
  view.Initialize();
  auto regions = CreateObject<TRegionContainerPlaylistItem>(f.s.env.instance);
  auto news = CreateObject<TSilencePlaylistItem>(f.s.env.instance);
  // Region contents are numbered from 1: content 2 belongs to the second region row, Children[1],
  // which is "South".
  news->SetTitle(QStringLiteral("South news"));
  news->SetDuration(5);
  regions->GetContent(2)->Add(news);
  f.s.Control(0)->Add(regions);
  test::Settle();
  const auto& top = view.Model().Root()->Children;
  ASSERT_EQ(top.size(), 1u);
  QStringList names;
  // The region names are read through the model with the container's index as parent, because
  // region rows have no item title to compare.
  for (int row = 0; row < int(top[0]->Children.size()); ++row)
    names << view.model()->index(row, TPlaybackTreeView::colTitle, view.Model().IndexOf(top[0].get())).data().toString();
  EXPECT_EQ(names, options.Regions);
  EXPECT_EQ(names, QStringList({"North", "South"}));
  ASSERT_EQ(top[0]->Children.size(), 2u);
  EXPECT_TRUE(top[0]->Children[0]->Children.empty());
  ASSERT_EQ(top[0]->Children[1]->Children.size(), 1u);
  EXPECT_EQ(top[0]->Children[1]->Children[0]->Item->GetTitle(), QStringLiteral("South news"));
}

TEST(PlaybackTreeView, ContainersShowTheirItemsAndRegionContainersOneRowPerRegion) {
  TViewFixture x;
  // Two levels of nesting: "In 1" and an inner container holding "Deep". The inner one was given
  // no title, and its row is expected as "Container".
  auto outer = x.Container({"In 1"});
  outer->GetPlaylist()->Add(x.Container({"Deep"}));
  x.control->Add(outer);
  auto regions = CreateObject<TRegionContainerPlaylistItem>(x.f.s.env.instance);
  regions->SetTitle(QStringLiteral("Regional"));
  // Only region 2 gets an item, so rows 1 and 3 show that a region without content still has its
  // row.
  regions->GetContent(2)->Add(x.Silence(QStringLiteral("Only in 2")));
  x.control->Add(regions);
  test::Settle();
  // A reference to the root's own child list, so the checks after each option change read the
  // present rows without looking them up again.
  const auto& top = x.view->Model().Root()->Children;
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(x.Rows(top[0].get()), QStringList({"In 1", "Container"}));
  EXPECT_EQ(x.Rows(top[0]->Children[1].get()), QStringList({"Deep"}));
  EXPECT_EQ(x.Rows(top[1].get()), QStringList({"[R1]", "[R2]", "[R3]"}));
  EXPECT_TRUE(top[1]->Children[0]->Children.empty());
  EXPECT_EQ(x.Rows(top[1]->Children[1].get()), QStringList({"Only in 2"}));
  EXPECT_TRUE(top[1]->Children[2]->Children.empty());
  EXPECT_EQ(x.view->model()
                ->index(1, TPlaybackTreeView::colTitle, x.view->Model().IndexOf(top[1].get()))
                .data()
                .toString(),
            QStringLiteral("Region 2"));
  // Nested items are found by their item too; the region rows are not item rows.
  const TPlaylistNode* deep = top[0]->Children[1]->Children[0].get();
  EXPECT_EQ(x.view->NodeOfItem(deep->Item), deep);

  // Switching the option off must remove the children and the tree's expand marks at once. Nested
  // items can then no longer be found by their item, which is why NodeOfItem gives null below.
  x.view->SetOptions(x.view->Options() - TPlaylistGUIOptions{plgoExpandContainers});
  EXPECT_TRUE(top[0]->Children.empty());
  EXPECT_TRUE(top[1]->Children.empty());
  EXPECT_FALSE(x.view->rootIsDecorated());
  EXPECT_EQ(x.view->NodeOfItem(outer->GetPlaylist()->GetItem(0)), nullptr);
  x.view->SetOptions(x.view->Options() + TPlaylistGUIOptions{plgoExpandContainers});
  EXPECT_TRUE(x.view->rootIsDecorated());
  EXPECT_EQ(x.Rows(top[1].get()), QStringList({"[R1]", "[R2]", "[R3]"}));
  EXPECT_EQ(x.Rows(top[1]->Children[1].get()), QStringList({"Only in 2"}));

  // A change inside a container reaches its rows on the container's item change.
  outer->GetPlaylist()->Add(x.Silence(QStringLiteral("In 3")));
  // The container is named by its object ID, and the message ends its batch. The rows are read
  // right away, so the view has to refresh them while it handles the message.
  x.view->HandleMessage(
      x.Message(QStringLiteral("PLAYLIST_ITEMCHANGE"), {qint64(outer->GetObjectID()), 1u}), true);
  EXPECT_EQ(x.Rows(top[0].get()), QStringList({"In 1", "Container", "In 3"}));
}

// Each case adds one container, sets its record, reads the row and clears the list again. The same
// view and control serve every case, so the list must be empty before the next one starts.
TEST(PlaybackTreeView, DisplayStates) {
  TViewFixture x;
  // Without players the row's state comes from the list's record and the item alone.
  x.control->SetPlayerCount(0);
  // Played and skipped entries stay in the list.
  x.control->SetMaxHistoryCount(100);
  struct TCase {
    const char* name;
    TPlaylistItemState state;
    std::vector<TPlaylistItemStatusFlag> flags;
    bool errorCheckError;
    TPlayerState expected;
  };
  // Three rules of precedence are in the table: played beats an error flag, an error beats an
  // overflow whatever the order of the flags, and the item's own pioErrorCheckError option is
  // enough for the error state without any flag.
  const TCase cases[] = {
      {"normal", pisNormal, {}, false, psEmpty},
      {"played", pisPlayed, {pisfError}, false, psPlayed},
      {"skipped", pisSkipped, {}, false, psSkipped},
      {"error", pisNormal, {pisfError}, false, psError},
      {"prebuffer error", pisNormal, {pisfPrebufferError}, false, psError},
      {"error check", pisNormal, {}, true, psError},
      {"error before overflow", pisNormal, {pisfOverflow, pisfError}, false, psError},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto container = x.Container({"Child"});
    if (c.errorCheckError)
      container->SetOptions(container->GetOptions() + TPlaylistItemOptions{pioErrorCheckError});
    x.control->Add(container);
    Ref<IPlaylistItemMetadata> metadata = x.control->GetMetadataOfItem(container);
    metadata->SetState(c.state);
    TPlaylistItemStatusFlags flags;
    for (TPlaylistItemStatusFlag flag : c.flags) flags.Include(flag);
    metadata->SetStatusFlags(flags);
    test::Settle();
    TPlaylistNode* node = x.view->NodeOfItem(container);
    ASSERT_NE(node, nullptr);
    // Marked stale so that UpdateNodeCache works the state out from the present record instead of
    // keeping what an earlier paint or batch had stored.
    node->CacheValid = false;
    x.view->UpdateNodeCache(node);
    EXPECT_EQ(node->State, c.expected);
    EXPECT_EQ(node->InPlayer, -1);
    // The child takes played or skipped from its top-level row, nothing else.
    TPlaylistNode* child = node->Children.at(0).get();
    child->CacheValid = false;
    x.view->UpdateNodeCache(child);
    // For the "error" cases the child is expected to be psEmpty, so an error on the container is
    // not passed down; played and skipped are.
    EXPECT_EQ(child->State,
              c.expected == psPlayed || c.expected == psSkipped ? c.expected : psEmpty);
    x.control->Clear();
    test::Settle();
  }
}

TEST(PlaybackTreeView, ARowInAPlayerShowsThePlayersState) {
  TViewFixture x;
  // A player loads the first item and is marked as next: the row shows it, with its player.
  auto loaded = x.Container({"Child"});
  x.control->Add(loaded);
  test::Settle();
  // Loading takes place while events run, so the test waits for it. The two assertions after it
  // fix what the expected state depends on: the player is next and not in PFL.
  ASSERT_TRUE(test::RunEventsUntil([&] { return x.control->GetPlayerOfItem(loaded) == 0; }));
  test::Settle();
  ASSERT_TRUE(x.control->GetPlayer(0)->GetIsNext());
  ASSERT_FALSE(x.control->GetPlayer(0)->GetPFL());
  TPlaylistNode* node = x.view->NodeOfItem(loaded);
  ASSERT_NE(node, nullptr);
  node->CacheValid = false;
  x.view->UpdateNodeCache(node);
  EXPECT_EQ(node->InPlayer, 0);
  EXPECT_EQ(node->State, psNext);
}

// Covers two queries that look at rows in different ways: the voice-track pair goes by the focused
// row's place in the top list, while deletion goes by the selected rows and stays within one
// parent list.
TEST(PlaybackTreeView, VoiceTrackItemsAndDeletionStayInTheFirstSelectedList) {
  TViewFixture x;
  auto first = x.Container({"F1", "F2"});
  auto second = x.Container({"S1", "S2"});
  x.control->Add(first);
  x.control->Add(second);
  x.control->Add(x.Dummy(QStringLiteral("Last")));
  test::Settle();
  const auto& top = x.view->Model().Root()->Children;
  // A child's voice track goes between its container and the next item.
  x.Focus(top[0]->Children[1].get());
  Ref<IPlaylistItem> a, b;
  // The pair comes back through the two arguments. From the child "F2" it is expected to be the
  // container itself and the item after it; from the last row the second one is null.
  x.view->GetVTItems(a, b);
  EXPECT_TRUE(SameObject<IPlaylistItem>(a, first));
  EXPECT_TRUE(SameObject<IPlaylistItem>(b, second));
  x.Focus(top[2].get());
  x.view->GetVTItems(a, b);
  EXPECT_EQ(a->GetTitle(), QStringLiteral("Last"));
  EXPECT_EQ(b, nullptr);
  // A child's list is the container's inner list, not the playback control. That is the list a
  // deletion or insertion at this row has to work on.
  EXPECT_EQ(x.view->GetParentList(top[0]->Children[1].get()), Ref<IBaseList>(first->GetPlaylist()));

  // clearSelection leaves the current index on "Last", so the result below also shows that
  // deletion follows the selection and not the focus.
  x.view->selectionModel()->clearSelection();
  x.Select(top[0]->Children[1].get());
  x.Select(top[1]->Children[0].get());
  // "F2" and "S1" are selected in two containers. Only the list of the first selected row is
  // touched, so one item comes back and the second container keeps both of its own.
  Ref<IPlaylist> removed = x.view->DeleteSelectedItems();
  ASSERT_EQ(removed->GetCount(), 1);
  EXPECT_EQ(removed->GetItem(0)->GetTitle(), QStringLiteral("F2"));
  EXPECT_EQ(first->GetPlaylist()->GetCount(), 1);
  EXPECT_EQ(second->GetPlaylist()->GetCount(), 2);
}

// An underrun row stands at the top level, so its list is the playback control; a null row has no
// list. Only a row under a parent that can hold no items is an error.
TEST(PlaybackTreeView, ARowUnderAnyOtherParentHasNoList) {
  TViewFixture x;
  x.LiveBacktiming();
  x.control->Add(x.FixedInAnHour(QStringLiteral("A")));
  test::Settle();
  TPlaylistNode* underrun = x.view->Model().Root()->Children.at(0).get();
  ASSERT_EQ(underrun->NodeType, TPlaylistNodeType::ntUnderrun);
  EXPECT_EQ(x.view->GetParentList(nullptr), nullptr);
  EXPECT_EQ(x.view->GetParentList(underrun), Ref<IBaseList>(x.control));
  auto stray = std::make_unique<TPlaylistNode>();
  stray->Item = x.Dummy(QStringLiteral("Stray"));
  // Ownership passes to the model; the returned pointer is only for use here. A row below an
  // underrun row does not come about in the other tests, so it is made by hand.
  TPlaylistNode* node = x.view->Model().Insert(underrun, 0, std::move(stray));
  // Caught by hand instead of with a throw macro so that the text of the exception can be
  // compared. Reaching ADD_FAILURE means nothing was thrown.
  try {
    x.view->GetParentList(node);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid parent."));
  }
}

// --- options, formats and columns
// -----------------------------------------------------------------

TEST(PlaybackTreeView, WithoutConfigurationTheDefaultsApply) {
  TViewFixture x;
  // Compared with the constant as a whole first; the loops below then name single options, so a
  // change of the constant itself is noticed as well.
  EXPECT_EQ(x.view->Options(), kDefaultPlaylistGUIOptions);
  for (TPlaylistGUIOption o : {plgoColumnHeaders, plgoExtended, plgoBacktiming, plgoUnderruns,
                               plgoExpandContainers, plgoAutoRecycle})
    EXPECT_TRUE(x.view->Options().Contains(o)) << TEnum<TPlaylistGUIOption>::ToKey(o).toStdString();
  for (TPlaylistGUIOption o :
       {plgoSwapArtistTitle, plgoNearestRamp, plgoAlbumArt, plgoExpandComments})
    EXPECT_FALSE(x.view->Options().Contains(o))
        << TEnum<TPlaylistGUIOption>::ToKey(o).toStdString();
  EXPECT_EQ(x.view->ProgressBarOptions(), (TProgressBarOptions{pboEnabled, pboRamp, pboSplit}));
  EXPECT_EQ(x.view->TimeFormatDuration(), QStringLiteral("nn:ss"));
  EXPECT_EQ(x.view->TimeFormatRamp(), QStringLiteral("ss"));
  EXPECT_EQ(x.view->TimeFormatRampOverlay(), QStringLiteral("ss"));
  EXPECT_EQ(x.view->TimeFormatEOFWarningOverlay(), QStringLiteral("nn:ss"));
  EXPECT_EQ(x.view->ClockFormat(), QStringLiteral("tt"));
  EXPECT_EQ(x.view->RampSeparator(), QStringLiteral("/"));
  EXPECT_TRUE(x.view->AutoCommentFormat().isEmpty());
  // The view has not been shown, so isVisible would be false for any child. isVisibleTo asks
  // whether the header would appear once the view does.
  EXPECT_TRUE(x.view->header()->isVisibleTo(x.view.get()));
}

// Each case writes a few keys and checks all four patterns, so it also shows which ones must stay
// untouched. An overlay pattern that is absent follows the pattern it belongs to, while one that
// is present but empty stays empty.
TEST(PlaybackTreeView, OptionsAndFormatsComeFromThePlaylistsSection) {
  struct TCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;  // section "Playlist0" of "gui"
    QString ramp, rampOverlay, duration, eofOverlay;
  };
  const TCase cases[] = {
      {"ramp pattern carries to its overlay",
       {{"TimeFormatRamp", "nn:ss"}},
       "nn:ss",
       "nn:ss",
       "nn:ss",
       "nn:ss"},
      {"an empty overlay stays empty",
       {{"TimeFormatRampOverlay", ""}, {"TimeFormatEOFWarningOverlay", ""}},
       "ss",
       "",
       "nn:ss",
       ""},
      {"duration pattern carries to the EOF overlay",
       {{"TimeFormatDuration", "hh:nn:ss"}},
       "ss",
       "ss",
       "hh:nn:ss",
       "hh:nn:ss"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The keys are written in the configure callback, before the view is made and initialised, so
    // the view finds them when it reads its configuration.
    TViewFixture x(1, [&](TFormStart& f) {
      for (const auto& [key, value] : c.keys)
        f.Write(ccGUI, QStringLiteral("Playlist0"), QString::fromLatin1(key),
                QString::fromLatin1(value));
    });
    EXPECT_EQ(x.view->TimeFormatRamp(), c.ramp);
    EXPECT_EQ(x.view->TimeFormatRampOverlay(), c.rampOverlay);
    EXPECT_EQ(x.view->TimeFormatDuration(), c.duration);
    EXPECT_EQ(x.view->TimeFormatEOFWarningOverlay(), c.eofOverlay);
  }
  TViewFixture x(1, [](TFormStart& f) {
    const QString s = QStringLiteral("Playlist0");
    f.Write(ccGUI, s, QStringLiteral("ColumnHeaders"), QStringLiteral("off"));
    f.Write(ccGUI, s, QStringLiteral("AlbumArt"), QStringLiteral("on"));
    f.Write(ccGUI, s, QStringLiteral("ProgressBarSplit"), QStringLiteral("off"));
    // The C++ literal puts a backslash and an "n" into the configuration, not a line break. The
    // view turns the pair into a real line break, as the check further down expects.
    f.Write(ccGUI, s, QStringLiteral("AutoCommentFormat"), QStringLiteral("%a\\n%b"));
    f.Write(ccGUI, QStringLiteral("General"), QStringLiteral("ClockFormat"),
            QStringLiteral("hh:nn"));
    f.Write(ccGUI, QStringLiteral("General"), QStringLiteral("RampSeparator"),
            QStringLiteral(" | "));
  });
  EXPECT_FALSE(x.view->Options().Contains(plgoColumnHeaders));
  EXPECT_TRUE(x.view->Options().Contains(plgoAlbumArt));
  // Switching the split off removes that one option; the bar and its ramp keep their defaults
  // because their keys are absent.
  EXPECT_EQ(x.view->ProgressBarOptions(), (TProgressBarOptions{pboEnabled, pboRamp}));
  EXPECT_EQ(x.view->AutoCommentFormat(), QStringLiteral("%a\n%b"));
  EXPECT_EQ(x.view->ClockFormat(), QStringLiteral("hh:nn"));
  EXPECT_EQ(x.view->RampSeparator(), QStringLiteral(" | "));
  EXPECT_TRUE(x.view->header()->isHidden());
  bool told = false;
  // Set only now, so it is this change at run time that is reported and not the reading of the
  // configuration.
  x.view->OnOptionsChange = [&] { told = true; };
  x.view->SetOptions(x.view->Options() + TPlaylistGUIOptions{plgoColumnHeaders});
  EXPECT_TRUE(told);
  EXPECT_FALSE(x.view->header()->isHidden());
}

TEST(PlaybackTreeView, AttributeColumnsFollowTheFixedOnesInTheFirstPlaylistOnly) {
  // Both attribute columns are written for playlist 0 only. The second view then shows whether the
  // section's number is respected.
  TViewFixture x(2, [](TFormStart& f) {
    f.Write(ccGUI, QStringLiteral("PlaylistColumns0"), QStringLiteral("Item0"),
            QStringLiteral("Album"));
    f.Write(ccGUI, QStringLiteral("PlaylistColumns0"), QStringLiteral("Item1"),
            QStringLiteral("Year"));
  });
  auto captions = [](QTreeView& v) {
    QStringList result;
    for (int i = 0; i < v.model()->columnCount(); ++i)
      result << v.model()->headerData(i, Qt::Horizontal).toString();
    return result;
  };
  EXPECT_EQ(captions(*x.view), QStringList({"Time", "Title/Artist", "Duration", "Ramp", "End",
                                            "Link", "Album", "Year"}));
  // The fixed columns take 0 to 5, so the two attributes stand at 6 and 7. Both are expected at a
  // width of 100, since the configuration gives them none.
  EXPECT_EQ(x.view->header()->sectionSize(6), 100);
  EXPECT_EQ(x.view->header()->sectionSize(7), 100);
  EXPECT_EQ(x.view->header()->sectionSize(TPlaybackTreeView::colLink), 32);
  auto second = x.MakeView(1);
  EXPECT_EQ(captions(*second),
            QStringList({"Time", "Title/Artist", "Duration", "Ramp", "End", "Link"}));
}

TEST(PlaybackTreeView, TheHeaderMenuTogglesColumnsAndASavedLayoutReturnsAfterARestart) {
  TViewFixture x;
  QMenu* menu = x.view->HeaderMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(test::MenuCaptions(menu),
            QStringList({"Time", "Title/Artist", "Duration", "Ramp", "End", "Link", "-",
                         "Save column layout", "Reset column layout"}));
  // The menu lists the columns first and in column order, so a column number is also the index of
  // its action. The separator follows at 6, then saving at 7 and resetting at 8.
  menu->actions()[TPlaybackTreeView::colRamp]->trigger();
  EXPECT_TRUE(x.view->header()->isSectionHidden(TPlaybackTreeView::colRamp));
  // The check marks are brought up to date when the menu is about to show. The signal is emitted
  // by hand because the test does not open the menu on the screen.
  emit menu->aboutToShow();
  EXPECT_FALSE(menu->actions()[TPlaybackTreeView::colRamp]->isChecked());
  EXPECT_TRUE(menu->actions()[TPlaybackTreeView::colTime]->isChecked());
  x.view->header()->resizeSection(TPlaybackTreeView::colTime, 123);
  // Resizing a column by itself does not count as a manual layout; the flag is expected only in a
  // view that has read a saved one.
  EXPECT_FALSE(x.view->ManualColWidths());
  menu->actions()[7]->trigger();  // Save column layout

  // A new view of the same playlist (the next start) finds the layout, and the Time column keeps
  // its saved width.
  auto again = x.MakeView(0);
  EXPECT_TRUE(again->ManualColWidths());
  EXPECT_TRUE(again->header()->isSectionHidden(TPlaybackTreeView::colRamp));
  EXPECT_EQ(again->header()->sectionSize(TPlaybackTreeView::colTime), 123);

  again->HeaderMenu()->actions()[8]->trigger();  // Reset column layout
  // The box is found after trigger() has returned, so it does not block. It is a named child of
  // the view and is closed by the test.
  auto* box = again->findChild<QMessageBox*>(QStringLiteral("ColumnResetBox"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QStringLiteral("The column layout will be reset upon next restart."));
  box->close();
  // The reset takes effect for the next view, not for the one it was chosen in, so a third view is
  // needed to see the defaults back.
  auto third = x.MakeView(0);
  EXPECT_FALSE(third->ManualColWidths());
  EXPECT_FALSE(third->header()->isSectionHidden(TPlaybackTreeView::colRamp));
}

TEST(PlaybackTreeView, DraggingAColumnElsewhereMeasuresEveryRowAgain) {
  TViewFixture x;
  x.control->SetPlayerCount(0);
  Ref<IPlaylistItem> commented = x.Dummy(QStringLiteral("With comment"));
  commented->SetComment(
      QStringLiteral("A comment long enough to wrap over several lines of the "
                     "Title/Artist column once it is opened"));
  x.control->Add(commented);
  x.control->Add(x.Dummy(QStringLiteral("Plain")));
  // With comments opened, the row's height depends on how the text wraps in the Title/Artist
  // column. That makes a missed measurement visible in the last check.
  x.view->SetOptions(x.view->Options() + TPlaylistGUIOptions{plgoExpandComments});
  x.view->resize(900, 400);
  x.view->show();
  test::Settle();
  QHeaderView* header = x.view->header();
  const int before = x.view->ReinitCount();
  // The operator drags "Duration" by its caption to the left edge of "Time".
  auto send = [header](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, header->mapToGlobal(pos),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, {});
    QApplication::sendEvent(header->viewport(), &event);
  };
  const int y = header->height() / 2;
  const QPoint from(header->sectionViewportPosition(TPlaybackTreeView::colDuration) +
                        header->sectionSize(TPlaybackTreeView::colDuration) / 2,
                    y);
  const QPoint to(header->sectionViewportPosition(TPlaybackTreeView::colTime) + 2, y);
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  // Goes in ten steps because a drag begins only after the mouse has travelled some distance. Step
  // 10 lands exactly on the target: from + (to - from) * 10 / 10.
  for (int step = 1; step <= 10; ++step)
    send(QEvent::MouseMove, from + (to - from) * step / 10, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, to, Qt::NoButton);
  // Proves that the drag took hold: "Duration" now stands left of its original place. Without this
  // the row count below could fail for a reason that has nothing to do with the rows.
  ASSERT_LT(header->visualIndex(TPlaybackTreeView::colDuration), TPlaybackTreeView::colDuration);
  // Both rows were re-initialised and measured again for the present Title/Artist width.
  EXPECT_EQ(x.view->ReinitCount(), before + 2);
  test::Settle();
  TPlaylistNode* node = x.view->NodeOfItem(commented);
  EXPECT_EQ(x.view->visualRect(x.view->Model().IndexOf(node, TPlaybackTreeView::colTitle)).height(),
            x.view->MeasureRowHeight(node));
}

// --- cell texts
// -----------------------------------------------------------------------------------

TEST(PlaybackTreeView, CellTextsOfItemRows) {
  TViewFixture x(1, [](TFormStart& f) {
    f.Write(ccGUI, QStringLiteral("PlaylistColumns0"), QStringLiteral("Item0"),
            QStringLiteral("Album"));
  });
  // Without players the Time column shows start times alone; the list is timed from 0.
  x.control->SetPlayerCount(0);
  // 65 s long, so the container starts at 00:01:05. Its two children of 5 s put "C2" at 00:01:10
  // and the break after it at 00:01:15.
  Ref<IPlaylistItem> first = x.Dummy(QStringLiteral("First"));
  first->SetDuration(65);
  first->SetEndType(QStringLiteral("CF"));
  first->GetAttributes()->SetValue(QStringLiteral("Album"), QStringLiteral("Blue"));
  Ref<IPlaylistItem> container = x.Container({"C1", "C2"});
  Ref<IPlaylistItem> brk = CreateObject<TBreakPlaylistItem>(x.f.s.env.instance);
  {
    TUpdateScope update(*x.control);
    x.control->Add(first);
    x.control->Add(container);
    x.control->Add(brk);
  }
  test::Settle();
  // Finds the row anew on each call, so the texts can still be read after an option change that
  // rebuilds the rows.
  auto text = [&](const Ref<IPlaylistItem>& item, int column) {
    return x.view->GetCellText(x.view->NodeOfItem(item), column);
  };
  EXPECT_EQ(text(first, TPlaybackTreeView::colTime), QStringLiteral("00:00:00"));
  EXPECT_EQ(text(container, TPlaybackTreeView::colTime), QStringLiteral("00:01:05"));
  // A child: its container's start plus its own offset.
  const TPlaylistNode* c2 = x.view->NodeOfItem(container)->Children.at(1).get();
  EXPECT_EQ(x.view->GetCellText(const_cast<TPlaylistNode*>(c2), TPlaybackTreeView::colTime),
            QStringLiteral("00:01:10"));
  EXPECT_EQ(text(brk, TPlaybackTreeView::colTime), QStringLiteral("BREAK\n00:01:15"));
  EXPECT_EQ(text(first, TPlaybackTreeView::colDuration), QStringLiteral("1:05"));
  EXPECT_EQ(text(first, TPlaybackTreeView::colEnd), QStringLiteral("CF"));
  // kColumnAttributes is the first attribute column, here "Album". An item without that attribute
  // gives an empty text.
  EXPECT_EQ(text(first, TPlaybackTreeView::kColumnAttributes), QStringLiteral("Blue"));
  EXPECT_EQ(text(container, TPlaybackTreeView::kColumnAttributes), QString());

  struct TCase {
    const char* name;
    TPlaylistGUIOptions remove;
    const char* firstTime;
  };
  // Each case takes one option away, reads the texts and puts the old options back. Without
  // backtiming the start times go and the break shows its word alone; without truncation the
  // duration keeps its leading zero, "01:05" in place of "1:05".
  for (const TCase& c :
       {TCase{"no backtiming", TPlaylistGUIOptions{plgoBacktiming}, ""},
        TCase{"no truncation", TPlaylistGUIOptions{plgoTruncateTime}, "00:00:00"}}) {
    SCOPED_TRACE(c.name);
    const TPlaylistGUIOptions before = x.view->Options();
    x.view->SetOptions(before - c.remove);
    EXPECT_EQ(text(first, TPlaybackTreeView::colTime), QString::fromLatin1(c.firstTime));
    if (c.remove.Contains(plgoTruncateTime)) {
      EXPECT_EQ(text(first, TPlaybackTreeView::colDuration), QStringLiteral("01:05"));
    }
    if (c.remove.Contains(plgoBacktiming)) {
      EXPECT_EQ(text(brk, TPlaybackTreeView::colTime), QStringLiteral("BREAK"));
    }
    x.view->SetOptions(before);
  }
  // Padding stands for an unknown start: a space.
  auto padded = x.Silence(QStringLiteral("Padded"));
  padded->SetPadding(2);
  x.control->Add(padded);
  test::Settle();
  // The column holds a single space, not an empty text, so the comparison must not be loosened to
  // a check for emptiness.
  EXPECT_EQ(text(padded, TPlaybackTreeView::colTime), QStringLiteral(" "));
}

// Waits until player 0 holds the container and is the next one, since the expected word depends on
// both. The caption is read from the player, so the test does not depend on how players are named.
TEST(PlaybackTreeView, TheTimeColumnNamesThePlayersState) {
  TViewFixture x;
  auto loaded = x.Container({"Child"});
  x.control->Add(loaded);
  ASSERT_TRUE(test::RunEventsUntil([&] { return x.control->GetPlayerOfItem(loaded) == 0; }));
  test::Settle();
  ASSERT_TRUE(x.control->GetPlayer(0)->GetIsNext());
  TPlaylistNode* node = x.view->NodeOfItem(loaded);
  const QString caption = x.control->GetPlayer(0)->GetCaption();
  EXPECT_EQ(x.view->GetStateText(node), QStringLiteral("NEXT - ") + caption);
  x.view->SetOptions(x.view->Options() - TPlaylistGUIOptions{plgoPlayerName});
  EXPECT_EQ(x.view->GetStateText(node), QStringLiteral("NEXT"));
}

TEST(PlaybackTreeView, TheCommentTextPutsTheAutomaticLineFirst) {
  TViewFixture x(1, [](TFormStart& f) {
    // The configuration holds a backslash and an "n"; the view reads them as a line break, so the
    // automatic text has two lines.
    f.Write(ccGUI, QStringLiteral("Playlist0"), QStringLiteral("AutoCommentFormat"),
            QStringLiteral("Line one\\nLine two"));
  });
  Ref<IPlaylistItem> item = x.Dummy(QStringLiteral("A"));
  // With no comment of its own the item's text ends after the automatic lines, with no line break
  // left over. With one, the comment follows on a new line.
  EXPECT_EQ(x.view->GetCommentText(item), QStringLiteral("Line one\nLine two"));
  item->SetComment(QStringLiteral("Own"));
  EXPECT_EQ(x.view->GetCommentText(item), QStringLiteral("Line one\nLine two\nOwn"));
}

// --- the update tick and the overlay
// ---------------------------------------------------------------

TEST(PlaybackTreeView, TheOverlayCountsDownRampsAndEndsOfFile) {
  VELORA_REQUIRE_SOX();
  // One player 12 s before its ramp; the other 7 s before the end of its file, inside its
  // warning time, or past the end of a 1 s file (kept there: the player stays in EOF).
  struct TCase {
    const char* name;
    double seconds;
    const char* overlay;
  };
  // Two seconds are rendered. The ramp at 14 s is then 12 s away, and the 9 s file has 7 s left,
  // which is inside its warning time of 10 s. The 1 s file is already over, so it shows EOF
  // instead of a count.
  const TCase cases[] = {{"inside the warning time", 9, "12 / -0:07"},
                         {"at its end", 1, "12 / EOF"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TViewFixture x(1, [](TFormStart& f) {
      // Section Player0_1 is the second player of the first playlist, the one whose file ends. The
      // ramp player keeps its defaults.
      for (const char* key : {"AutoUnloadEOF", "AutoStopOnEOF"})
        f.Setting(QStringLiteral("Player0_1"), QString::fromLatin1(key), QStringLiteral("off"));
    });
    x.view->SetOptions(x.view->Options() + TPlaylistGUIOptions{plgoEOFWarningOverlay});
    // Hidden, the view does not tick on its own: the test runs the tick.
    Ref<TOrdinaryPlayerControl> ramped = x.control->GetPlayer(0);
    Ref<TOrdinaryPlayerControl> ending = x.control->GetPlayer(1);
    auto long_ = test::FileItem(x.f.s.env, test::MakeRamp(x.f.s.env.TempFile("long.wav"), 30));
    long_->SetCuePosition(ptRamp1, 14);
    ramped->DoOpen(long_, nullptr, false, nullptr);
    ending->SetEOFWarning(10);
    ending->DoOpen(
        test::FileItem(x.f.s.env, test::MakeRamp(x.f.s.env.TempFile("end.wav"), c.seconds)),
        nullptr, false, nullptr);
    ASSERT_TRUE(ramped->DoStart());
    ASSERT_TRUE(ending->DoStart());
    // The playing position moves because sound is rendered, not because time passes, so the
    // overlay's numbers come out the same on a slow machine.
    test::RenderFrames(x.f.s.env, test::Frames(2));
    test::Settle();
    ASSERT_EQ(ramped->GetState(), psPlaying);
    // Counts repaints of the whole view. The first tick changes the text and must cost exactly
    // one; the second finds the same text and must cost none.
    const int before = x.view->ViewRepaintCount();
    x.view->UpdateTick();
    EXPECT_EQ(x.view->OverlayText(), QString::fromLatin1(c.overlay));
    EXPECT_EQ(x.view->ViewRepaintCount(), before + 1);
    // The same text again: no repaint of the whole view.
    x.view->UpdateTick();
    EXPECT_EQ(x.view->ViewRepaintCount(), before + 1);
    // Without the EOF overlay only the ramp counts; with neither the overlay goes.
    x.view->SetOptions(x.view->Options() - TPlaylistGUIOptions{plgoEOFWarningOverlay});
    // The options are changed first and the tick run afterwards, as the overlay text is read only
    // after a tick here.
    x.view->UpdateTick();
    EXPECT_EQ(x.view->OverlayText(), QStringLiteral("12"));
    x.view->SetOptions(x.view->Options() - TPlaylistGUIOptions{plgoRampOverlay});
    x.view->UpdateTick();
    EXPECT_TRUE(x.view->OverlayText().isEmpty());
    ramped->DoStop();
    ending->DoStop();
    test::Settle();
  }
}

TEST(PlaybackTreeView, TheOverlaySitsWhereItsPositionSays) {
  TViewFixture x;
  // Sized and shown before the viewport is measured, since the header and the layout decide how
  // much room is left for it.
  x.view->resize(1000, 700);
  x.view->show();
  const QFontMetrics metrics(x.view->OverlayFont());
  const QSize viewport = x.view->viewport()->size();
  const QRect se = [&] {
    x.view->SetOverlayPosition(QStringLiteral("SE"), 10, 10);
    return x.view->OverlayRect();
  }();
  // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the edge the
  // padding of 10 is measured from. The same holds for bottom().
  EXPECT_EQ(se.right() + 1, viewport.width() - 10);
  EXPECT_EQ(se.bottom() + 1, viewport.height() - 10);
  x.view->SetOverlayPosition(QStringLiteral("NW"), 5, 7);
  EXPECT_EQ(x.view->OverlayRect().topLeft(), QPoint(5, 7));
  x.view->SetOverlayPosition(QStringLiteral("C"), 5, 7);
  // The first part is the top of a centred line of text, the second the middle row of a rectangle
  // of that height. With a viewport of 600 and a line of 100 that is 250 + 49 = 299. The padding
  // of 7 has no part in it.
  EXPECT_EQ(x.view->OverlayRect().center().y(),
            (viewport.height() - metrics.height()) / 2 + (metrics.height() - 1) / 2);
  EXPECT_EQ(x.view->OverlayFont().family(), QStringLiteral("Arial"));
  EXPECT_EQ(x.view->OverlayFont().pixelSize(), 144);
  EXPECT_TRUE(x.view->OverlayFont().bold());
}

// --- album art
// ------------------------------------------------------------------------------------

TEST(PlaybackTreeView, AlbumArtStandsInForTheIconOnceTheThreadHasIt) {
  // Takes the place of the fixture's default class list, so the view runs with exactly these
  // modules, the one for file items among them.
  static const TModuleClassList classes{
      &TCoreModule::ModuleClass(),     &TBassAudioModule::ModuleClass(),
      &TCoreGUIModule::ModuleClass(),  &TPlayoutModule::ModuleClass(),
      &TPlaylistModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
  TViewFixture x(1, {}, classes);
  x.control->SetPlayerCount(0);
  QImage cover(64, 32, QImage::Format_RGB32);
  cover.fill(Qt::blue);
  QByteArray png;
  // The cover is encoded in memory so that the same bytes can be put into the file and compared
  // with what the view read back.
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(cover.save(&buffer, "png"));
  const QString path = QString::fromStdString(x.f.s.env.TempFile("cover.m4a"));
  {
    // The inner block closes the file, and with that writes it out, before an item is pointed at
    // it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::Mp4WithCover(14, png));
  }
  auto item = CreateObject<TFilePlaylistItem>(x.f.s.env.instance);
  item->SetFilename(path);
  x.control->Add(item);
  test::Settle();
  TPlaylistNode* node = x.view->NodeOfItem(item);
  ASSERT_NE(node, nullptr);
  const QModelIndex title = x.view->Model().IndexOf(node, TPlaybackTreeView::colTitle);
  // Off by default: nothing is asked.
  EXPECT_FALSE(node->AlbumArtProcessed);
  EXPECT_TRUE(title.data(Qt::DecorationRole).isNull());
  x.view->SetOptions(x.view->Options() + TPlaylistGUIOptions{plgoAlbumArt});
  // The picture is read in a thread, so the result arrives some time after the option is set. The
  // wait ends on the node's flag and the fields are read after it.
  ASSERT_TRUE(test::RunEventsUntil([&] { return node->AlbumArtProcessed; }));
  EXPECT_TRUE(node->AlbumArtFound);
  EXPECT_EQ(node->AlbumArtMimeType, QStringLiteral("image/png"));
  // The stored data are the picture's bytes as they were in the file, not a version encoded again;
  // scaling concerns only the icon that the model hands out.
  EXPECT_EQ(node->AlbumArtData->AsString(), png);
  const QImage icon = qvariant_cast<QImage>(title.data(Qt::DecorationRole));
  // Scaled to the icon height with its aspect kept.
  EXPECT_EQ(icon.size(), QSize(64, 32));
  EXPECT_EQ(QColor(icon.pixel(10, 10)), QColor(Qt::blue));
  // Switched off, the picture goes at once.
  x.view->SetOptions(x.view->Options() - TPlaylistGUIOptions{plgoAlbumArt});
  EXPECT_TRUE(title.data(Qt::DecorationRole).isNull());
  EXPECT_TRUE(QFile::exists(x.f.s.Root() + QStringLiteral("AlbumArt.db")));
}

// --- skin ---------------------------------------------------------------------------------------

namespace {

// Skin lines of the category the process reads its skin from.
void SkinLines(TFormStart& f, const QString& section,
               const std::vector<std::pair<const char*, const char*>>& lines) {
  // Set again on each call, so a test may call this helper for several sections. It has to come
  // before the engine and the view, hence its use in the configure callbacks.
  SetSkinCategory(ccSkin);
  for (const auto& [key, value] : lines)
    f.Write(ccSkin, section, QString::fromLatin1(key), QString::fromUtf8(value));
}

// The viewport as painted now.
QImage Picture(TPlaybackTreeView& view) {
  // Events are settled first so that pending layout and repaints are in the picture. RGB32 has no
  // transparency, so a pixel can be compared with a plain colour.
  test::Settle();
  return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixels of `rect` that are not `background`, as a bounding box.
QRect Ink(const QImage& image, const QRect& rect, QColor background) {
  // Starts as a null rectangle, and uniting that with a pixel gives just the pixel. Ink at (3, 4)
  // and (7, 5) gives the box from (3, 4) to (7, 5). If nothing differs from the background the
  // result stays null, which callers test with isEmpty.
  QRect ink;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (image.rect().contains(x, y) && QColor(image.pixel(x, y)) != background)
        ink |= QRect(x, y, 1, 1);
  return ink;
}

}  // namespace

// Loads one skin from two sections with good and bad values mixed, then asks it about made-up
// rows. No view is involved, so only the reading and matching of the lines is tested.
TEST(PlaylistSkin, EntriesMatchTheirRowsAndTheLastMatchingLineWins) {
  TFormStart f;
  SkinLines(f, QStringLiteral("Playlist"),
            {{"RowColor", "#FF0000"},
             {"DefaultRowColor", "#111111"},
             {"ErrorFontColor", "#00FF00"},
             {"StreamRowColor", "#0000FF"},
             {"MusicRowColor1", "#000080"},
             {"TitleFontStyle", "BI"},
             {"ArtistFontStyle", "3"},
             {"CommentFontStyle", "U"},
             {"SelectedFontColor", "#123456"}});
  SkinLines(f, QStringLiteral("Playlist0"),
            {{"AlternateRowColor", "#00FF00"},
             {"DefaultRowColor", "#222222"},
             {"MusicRowColor", "FF0000"},
             {"RibbonColor", "#12345"},
             {"ColWidths", "x, 10"},
             {"RowPadding", "4"},
             {"PlayingRowPadding", "two"}});
  f.StartEngine();
  TPlaylistSkin skin;
  // The order of the section names counts: lines of "Playlist0" come after those of "Playlist" and
  // so win where both match a row.
  const QStringList warnings = skin.Load(*f.Services().GetConfig(), ccSkin,
                                         {QStringLiteral("Playlist"), QStringLiteral("Playlist0")});
  // Every value that does not parse is ignored and named once, with its section.
  EXPECT_EQ(warnings.size(), 4);
  for (const char* key :
       {"\"MusicRowColor\" in section \"Playlist0\"", "\"RibbonColor\" in section \"Playlist0\"",
        "\"ColWidths\" in section \"Playlist0\"", "\"PlayingRowPadding\" in section \"Playlist0\""})
    EXPECT_EQ(warnings.filter(QString::fromLatin1(key)).size(), 1)
        << key << "\n"
        << warnings.join('\n').toStdString();
  EXPECT_TRUE(skin.ColWidths.empty());
  // The general section's default counts first.
  EXPECT_EQ(skin.RowColor.DefaultValue(), QColor(0x11, 0x11, 0x11));
  EXPECT_EQ(skin.SelectedFontColor, QColor(0x12, 0x34, 0x56));
  EXPECT_EQ(skin.RibbonColor.Count(), 0);

  struct TCase {
    const char* name;
    TSkinRow row;
    QColor rowColor;  // invalid: no entry matches
  };
  // Builds a row description with no font category, since the row colours do not depend on one.
  // The font checks further down set it themselves.
  auto row = [](bool alternate, TPlayerState state, TPlaylistItemType type, int level) {
    TSkinRow r;
    r.Alternate = alternate;
    r.State = state;
    r.ItemType = type;
    r.Level = level;
    return r;
  };
  // In the last case the music line for level 1 and the alternate line both match. The alternate
  // one comes from the later section and wins, although the other names the row more closely:
  // position decides, not detail.
  const TCase cases[] = {
      {"any row", row(false, psEmpty, pitUnknown, 0), QColor(0xFF, 0, 0)},
      {"alternate row: the later line", row(true, psEmpty, pitUnknown, 0), QColor(0, 0xFF, 0)},
      {"a stream by its type", row(false, psEmpty, pitStream, 0), QColor(0, 0, 0xFF)},
      {"music at level 1", row(false, psEmpty, pitMusic, 1), QColor(0, 0, 0x80)},
      {"music at level 0: the colour without '#' was ignored", row(false, psEmpty, pitMusic, 0),
       QColor(0xFF, 0, 0)},
      {"alternate music at level 1: the later line", row(true, psEmpty, pitMusic, 1),
       QColor(0, 0xFF, 0)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QColor color;
    EXPECT_TRUE(skin.RowColor.GetValue(c.row, color));
    EXPECT_EQ(color, c.rowColor);
  }
  // "Error" is the player state, for every text of the row.
  TSkinRow error = row(false, psError, pitError, 0);
  QColor color;
  error.FontCategory = pfcDuration;
  EXPECT_TRUE(skin.FontColor.GetValue(error, color));
  EXPECT_EQ(color, QColor(0, 0xFF, 0));
  EXPECT_FALSE(skin.FontColor.GetValue(row(false, psEmpty, pitError, 0), color));
  // Styles: letters anywhere or the bits.
  for (const auto& [category, expected] :
       {std::pair{pfcTitle, 3}, std::pair{pfcArtist, 3}, std::pair{pfcComment, 4}}) {
    TSkinRow r;
    r.FontCategory = category;
    int style = 0;
    EXPECT_TRUE(skin.FontStyle.GetValue(r, style));
    EXPECT_EQ(style, expected);
  }
  int padding = 0;
  // The row is playing, but the padding for playing rows was "two" and got ignored, so the plain
  // RowPadding of 4 applies.
  EXPECT_TRUE(skin.RowPadding.GetValue(row(false, psPlaying, pitUnknown, 0), padding));
  EXPECT_EQ(padding, 4);
}

// Moved rows may turn from even to odd: only a skin that sizes alternate rows apart has them
// measured again for that.
TEST(PlaylistSkin, RowHeightsFollowAlternateRowsOnlyWhereAnEntrySizesThem) {
  // Colours do not change a row's height, and a size tied to playing does not depend on the row
  // being alternate; those three give false. Size, padding, style and font name of alternate rows
  // can each change the measured height.
  const std::vector<std::pair<std::pair<const char*, const char*>, bool>> cases = {
      {{"AlternateRowColor", "#00FF00"}, false},
      {{"AlternateTitleFontColor", "#00FF00"}, false},
      {{"PlayingTitleFontSize", "20"}, false},
      {{"AlternateTitleFontSize", "20"}, true},
      {{"AlternateRowPadding", "3"}, true},
      {{"AlternateArtistFontStyle", "B"}, true},
      {{"AlternateTitleFontName", "Courier"}, true},
  };
  for (const auto& [line, follows] : cases) {
    SCOPED_TRACE(line.first);
    // A fresh start per case, so that the one skin line under test is the only one loaded.
    TFormStart f;
    SkinLines(f, QStringLiteral("Playlist"), {line});
    f.StartEngine();
    TPlaylistSkin skin;
    // No warnings means the line was accepted. Otherwise a false below might come from a line that
    // had been ignored.
    EXPECT_TRUE(skin.Load(*f.Services().GetConfig(), ccSkin, {QStringLiteral("Playlist")}).isEmpty());
    EXPECT_EQ(skin.RowHeightFollowsAlternate(), follows);
  }
}

TEST(PlaylistSkin, PlainKeysSetTheColumnsLinesAndOverlay) {
  // The plain keys are spread over both sections on purpose: the view must combine them, as no key
  // appears twice.
  TViewFixture x(1, [](TFormStart& f) {
    SkinLines(f, QStringLiteral("Playlist"),
              {{"ColWidths", "*, 0, 60"},
               {"GridLineStyle", "solid"},
               {"ProgressBarHeight", "20"},
               {"HideColumns", "4"}});
    SkinLines(f, QStringLiteral("Playlist0"),
              {{"ColumnOrder", "2, 0"}, {"OverlayPosition", "SE"}, {"OverlayPaddingX", "10"}});
  });
  QHeaderView* header = x.view->header();
  // "*, 0, 60" reads column by column: Time takes the remaining width, Title/Artist is hidden by
  // its 0, and Duration gets 60 pixels. HideColumns "4" then hides End.
  EXPECT_EQ(header->sectionResizeMode(TPlaybackTreeView::colTime), QHeaderView::Stretch);
  EXPECT_TRUE(header->isSectionHidden(TPlaybackTreeView::colTitle));
  EXPECT_EQ(header->sectionSize(TPlaybackTreeView::colDuration), 60);
  EXPECT_TRUE(header->isSectionHidden(TPlaybackTreeView::colEnd));
  // ColumnOrder "2, 0" names logical columns from the left, so Duration comes first and Time
  // second.
  EXPECT_EQ(header->visualIndex(TPlaybackTreeView::colDuration), 0);
  EXPECT_EQ(header->visualIndex(TPlaybackTreeView::colTime), 1);
  EXPECT_TRUE(x.view->ManualColWidths());
  const TPlaylistSkin& skin = x.view->Skin();
  EXPECT_TRUE(skin.SolidLines);
  EXPECT_EQ(skin.ProgressBarHeight, 20);
  EXPECT_TRUE(x.view->SkinWarnings().isEmpty());
  // The overlay: the skin's place, the built-in font and colours.
  EXPECT_EQ(skin.OverlayPosition, QStringLiteral("SE"));
  EXPECT_EQ(skin.OverlayPaddingX, 10);
  // The skin sets only the overlay's position and horizontal padding, so the outline here and the
  // font and colour below must be the defaults.
  EXPECT_EQ(skin.OverlayOutlineWidth, 2);
  EXPECT_EQ(skin.OverlayOutlineColor, QColor(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(x.view->OverlayFont().family(), QStringLiteral("Arial"));
  EXPECT_EQ(x.view->OverlayFont().pixelSize(), 144);
  EXPECT_TRUE(x.view->OverlayFont().bold());
  EXPECT_EQ(x.view->OverlayColor(), QColor(0xFF, 0, 0));
}

TEST(PlaylistSkin, RowColoursOverTwoPlaylistsAndTheBuiltInFonts) {
  // Red everywhere from the general section; green alternate rows in the first playlist only.
  TViewFixture x(2, [](TFormStart& f) {
    SkinLines(f, QStringLiteral("Playlist"), {{"RowColor", "#FF0000"}});
    SkinLines(f, QStringLiteral("Playlist0"), {{"AlternateRowColor", "#00FF00"}});
  });
  // The second playlist has the same plain items but no section of its own in the skin, so all its
  // rows must stay red.
  Ref<TPlaybackControl> second = x.f.s.Control(1);
  x.control->SetPlayerCount(0);
  second->SetPlayerCount(0);
  x.control->SetMaxHistoryCount(100);
  for (const char* title : {"A", "B", "C"}) {
    x.control->Add(x.Dummy(QString::fromLatin1(title)));
    second->Add(x.Dummy(QString::fromLatin1(title)));
  }
  // Becomes row 3, an alternate row, with two children. The second child would be alternate if
  // children were counted, so it is the one checked.
  auto container = x.Container({"Child 1", "Child 2"});
  x.control->Add(container);
  auto view2 = x.MakeView(1);
  test::Settle();
  const auto& rows = x.view->Model().Root()->Children;
  const QColor red(0xFF, 0, 0), green(0, 0xFF, 0);
  EXPECT_EQ(x.view->GetRowColor(rows[0].get()), red);
  EXPECT_EQ(x.view->GetRowColor(rows[1].get()), green);
  EXPECT_EQ(x.view->GetRowColor(rows[2].get()), red);
  EXPECT_EQ(x.view->GetRowColor(rows[3].get()), green);
  // Children are never alternate rows.
  EXPECT_EQ(x.view->GetRowColor(rows[3]->Children[1].get()), red);
  for (const auto& row : view2->Model().Root()->Children)
    EXPECT_EQ(view2->GetRowColor(row.get()), red);

  // The painted rows show it.
  x.view->resize(800, 400);
  x.view->show();
  const QImage picture = Picture(*x.view);
  const QRect end1 =
      x.view->visualRect(x.view->Model().IndexOf(rows[1].get(), TPlaybackTreeView::colEnd));
  const QRect end2 =
      x.view->visualRect(x.view->Model().IndexOf(rows[2].get(), TPlaybackTreeView::colEnd));
  // Taken two pixels in from the corner of the End cell, away from the cell's edge. It shows that
  // painting uses the colour GetRowColor reported.
  EXPECT_EQ(QColor(picture.pixel(end1.left() + 2, end1.top() + 2)), green);
  EXPECT_EQ(QColor(picture.pixel(end2.left() + 2, end2.top() + 2)), red);

  // The built-in fonts: Arial; grey when played, black underrun rows, near-black else; 12 for
  // times, comments, children and regions, else 16; bold names, times and titles.
  x.control->GetMetadataOfItem(x.control->GetItem(0))->SetState(pisPlayed);
  test::Settle();
  struct TCase {
    const char* name;
    TPlaylistNode* node;
    TPlaylistFontCategory category;
    int size;
    bool bold;
    QColor color;
  };
  const QColor dark(0x20, 0x20, 0x20), grey(0x80, 0x80, 0x80);
  const TCase cases[] = {
      {"played title", rows[0].get(), pfcTitle, 16, true, grey},
      {"artist", rows[1].get(), pfcArtist, 16, false, dark},
      {"backtiming", rows[1].get(), pfcBacktiming, 12, true, dark},
      {"player name", rows[1].get(), pfcPlayerName, 16, true, dark},
      {"comment", rows[1].get(), pfcComment, 12, false, dark},
      {"child title", rows[3]->Children[0].get(), pfcTitle, 12, true, dark},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Marked stale so that the font is chosen for the row's present state; the first row became
    // played only after it had been painted.
    c.node->CacheValid = false;
    QColor color;
    // Gives the font as its result and the text colour through the last argument, so one call
    // covers both halves of a case.
    const QFont font = x.view->GetNodeFont(c.node, c.category, false, color);
    EXPECT_EQ(font.family(), QStringLiteral("Arial"));
    EXPECT_EQ(font.pixelSize(), c.size);
    EXPECT_EQ(font.bold(), c.bold);
    EXPECT_EQ(color, c.color);
  }
}

// --- row heights and painting
// ---------------------------------------------------------------------

TEST(PlaybackTreeView, RowHeightsFollowTheirParts) {
  VELORA_REQUIRE_SOX();
  TViewFixture x;
  x.LiveBacktiming();
  auto container = x.Container({"Child"});
  auto regions = CreateObject<TRegionContainerPlaylistItem>(x.f.s.env.instance);
  regions->GetContent(1)->Add(x.Silence(QStringLiteral("R")));
  auto playing = test::FileItem(x.f.s.env, test::MakeRamp(x.f.s.env.TempFile("row.wav"), 30));
  auto fixed = x.FixedInAnHour(QStringLiteral("Fixed"));
  {
    TUpdateScope update(*x.control);
    x.control->Add(playing);
    x.control->Add(container);
    x.control->Add(regions);
    x.control->Add(fixed);
  }
  test::Settle();
  Ref<TOrdinaryPlayerControl> player = x.control->GetPlayer(0);
  // The file must sit in player 0 before the start, and sound must be rendered after it, for the
  // row to count as on air and get its progress bar.
  ASSERT_TRUE(test::RunEventsUntil([&] { return x.control->GetPlayerOfItem(playing) == 0; }));
  ASSERT_TRUE(player->DoStart());
  test::RenderFrames(x.f.s.env, test::Frames(1));
  test::Settle();
  TPlaylistNode* node = x.view->NodeOfItem(playing);
  node->CacheValid = false;
  // Heights are taken from the view's own font measurement and not written as numbers, so the sums
  // hold whatever font the machine puts in place of Arial.
  const int h = x.view->GetFontHeight(node, pfcTitle);  // 16 px bold Arial
  const int a = x.view->GetFontHeight(node, pfcArtist);
  const int padding = 1;
  const TPlaylistNode* top = x.view->Model().Root();
  TPlaylistNode* underrunRow = nullptr;
  // The underrun row is found by its type, since looking up the item would give the item's own row
  // below it.
  for (const auto& row : top->Children)
    if (row->NodeType == TPlaylistNodeType::ntUnderrun) underrunRow = row.get();
  ASSERT_NE(underrunRow, nullptr);
  TPlaylistNode* regionRow = x.view->NodeOfItem(regions)->Children.at(0).get();
  const int regionTitle = x.view->GetFontHeight(regionRow, pfcTitle);  // 12 px
  struct TCase {
    const char* name;
    TPlaylistNode* node;
    int height;
  };
  // With h = 19, a = 18 and a region title of 15 the rows come to 3 * 19 + 2 = 59, 15 + 8 + 2 =
  // 25, 19 + 18 + 10 + 2 = 49, and 81 for the row on air, which adds 28 for the bar and 4 around
  // it.
  const TCase cases[] = {
      {"underrun row", underrunRow, 3 * h + 2 * padding},
      {"region row", regionRow, regionTitle + 8 + 2 * padding},
      {"item, extended", x.view->NodeOfItem(container), h + a + 10 + 2 * padding},
      {"item on air with its bar", node, h + a + 10 + 28 + 4 + 2 * padding},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(x.view->MeasureRowHeight(c.node), c.height);
  }
  EXPECT_EQ(node->BaseNodeHeight, h + a + 10);
  // The largest multiple of 8 that fits into the base height, at most 64. A base height of 47
  // gives 47 / 8 = 5 whole steps and so 40. The bar and the padding do not count towards it.
  EXPECT_EQ(node->IconSize, std::min(64, (h + a + 10) / 8 * 8));
  // Without underrun rows the item carries the underrun line.
  x.view->SetOptions(x.view->Options() - TPlaylistGUIOptions{plgoUnderruns, plgoExtended});
  TPlaylistNode* fixedNode = x.view->NodeOfItem(fixed);
  EXPECT_EQ(x.view->MeasureRowHeight(fixedNode),
            std::max(h, a) + 8 + x.view->GetFontHeight(fixedNode, pfcWarning) + 8 + 2 * padding);
  player->DoStop();
  test::Settle();
}

TEST(PlaybackTreeView, PaintedRowsShowRibbonIconBarAndRightToLeftTitles) {
  VELORA_REQUIRE_SOX();
  TViewFixture x(1, [](TFormStart& f) {
    f.Setting(QStringLiteral("Options"), QStringLiteral("RTLText"), QStringLiteral("on"));
    // A plain white row without grid lines gives a known background, so any other colour in the
    // picture must come from the part being checked.
    SkinLines(f, QStringLiteral("Playlist"),
              {{"RowColor", "#FFFFFF"},
               {"RibbonColor", "#FF00FF"},
               {"ProgressBarRemainColor", "#00FF00"},
               {"GridLines", "off"}});
  });
  x.view->SetOptions(x.view->Options() - TPlaylistGUIOptions{plgoExtended});
  auto playing = test::FileItem(x.f.s.env, test::MakeRamp(x.f.s.env.TempFile("paint.wav"), 30));
  playing->SetTitle(QStringLiteral("Left"));
  Ref<IPlaylistItem> hebrew = x.Dummy(QStringLiteral("שלום"));
  {
    TUpdateScope update(*x.control);
    x.control->Add(playing);
    x.control->Add(hebrew);
  }
  ASSERT_TRUE(test::RunEventsUntil([&] { return x.control->GetPlayerOfItem(playing) == 0; }));
  test::Settle();
  Ref<TOrdinaryPlayerControl> player = x.control->GetPlayer(0);
  ASSERT_TRUE(player->DoStart());
  // About 3 of 30 seconds have been played, so most of the bar is still the remaining part and its
  // colour is easy to find.
  test::RenderFrames(x.f.s.env, test::Frames(3));
  x.view->resize(900, 400);
  x.view->show();
  test::Settle();
  TPlaylistNode* node = x.view->NodeOfItem(playing);
  TPlaylistNode* rtl = x.view->NodeOfItem(hebrew);
  // Makes sure the option and the title really lead to right-to-left text; otherwise the position
  // checked at the end would mean nothing.
  ASSERT_TRUE(x.view->IsRightToLeft(hebrew->GetTitle()));
  const QImage picture = Picture(*x.view);
  const QRect cell = x.view->visualRect(x.view->Model().IndexOf(node, TPlaybackTreeView::colTitle));
  const QColor white(0xFF, 0xFF, 0xFF);
  // Comment-button room (20), then the 8 px ribbon over the cell's height less 1 at each end.
  EXPECT_EQ(QColor(picture.pixel(cell.left() + 20, cell.top() + 1)), QColor(0xFF, 0, 0xFF));
  EXPECT_EQ(QColor(picture.pixel(cell.left() + 27, cell.bottom() - 1)), QColor(0xFF, 0, 0xFF));
  EXPECT_EQ(QColor(picture.pixel(cell.left() + 28, cell.top() + 5)), white);
  EXPECT_EQ(QColor(picture.pixel(cell.left() + 20, cell.top())), white);
  // The icon after the ribbon, centred in the base rectangle.
  ASSERT_FALSE(node->IconRect.isEmpty());
  // 30 is the button room of 20, the ribbon of 8 and a gap of 2; the icon stands 2 further in.
  EXPECT_EQ(node->IconRect.left(), cell.left() + 30 + 2);
  EXPECT_EQ(node->IconRect.height(), node->IconSize);
  EXPECT_FALSE(Ink(picture, node->IconRect, white).isEmpty());
  // The bar at the bottom of the row: the remaining part in the skin's colour.
  const QRect bar(cell.left() + 30 + node->IconSize + 8 + 3, cell.bottom() - 1 - 28 + 1, 0, 0);
  bool remain = false;
  for (int px = bar.left(); px < cell.right() - 3 && !remain; ++px)
    remain = QColor(picture.pixel(px, cell.bottom() - 1 - 10)) == QColor(0, 0xFF, 0);
  EXPECT_TRUE(remain);
  // Right to left: the Hebrew title stands at the right of its text area, the other at the left.
  const QRect rtlCell =
      x.view->visualRect(x.view->Model().IndexOf(rtl, TPlaybackTreeView::colTitle));
  // The width of 10000 merely means "to the end of the cell"; the intersection cuts it down. The
  // area begins after the icon, so the icon's pixels do not count as text.
  const QRect rtlInk =
      Ink(picture,
          QRect(rtlCell.left() + 30 + rtl->IconSize + 8, rtlCell.top() + 2, 10000, 16)
              .intersected(rtlCell),
          white);
  ASSERT_FALSE(rtlInk.isEmpty());
  // The whole text must lie right of the cell's middle, so its left edge is compared. For the
  // title from left to right the right edge is compared instead.
  EXPECT_GT(rtlInk.left(), rtlCell.center().x());
  const QRect ltrInk = Ink(
      picture, QRect(cell.left() + 30 + node->IconSize + 8, cell.top() + 2, cell.width() / 2, 16),
      white);
  ASSERT_FALSE(ltrInk.isEmpty());
  EXPECT_LT(ltrInk.right(), cell.center().x());
  player->DoStop();
  test::Settle();
}

TEST(PlaybackTreeView, TreeLinesTakeTheSkinsColourAndStyle) {
  struct TCase {
    const char* name;
    const char* style;  // "GridLineStyle"; empty: not set
    bool solid;
  };
  const TCase cases[] = {{"solid", "solid", true}, {"absent", "", false}, {"other", "dash", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TViewFixture x(1, [&](TFormStart& f) {
      SkinLines(f, QStringLiteral("Playlist"),
                {{"RowColor", "#FFFFFF"}, {"TreeLineColor", "#00FF00"}, {"GridLines", "off"}});
      // An empty style writes no line at all, which is a different case from a line with an
      // unknown word; both must end up dotted.
      if (*c.style) SkinLines(f, QStringLiteral("Playlist"), {{"GridLineStyle", c.style}});
    });
    x.control->SetPlayerCount(0);
    auto container = x.Container({"First", "Last"});
    x.control->Add(container);
    x.control->Add(x.Dummy(QStringLiteral("After")));
    x.view->resize(900, 400);
    x.view->show();
    test::Settle();
    TPlaylistNode* top = x.view->NodeOfItem(container);
    // The children's cells have a place on the screen only while the container is open, and the
    // geometry below is taken from them.
    x.view->expand(x.view->Model().IndexOf(top));
    const QColor green(0, 0xFF, 0);
    const int indent = x.view->indentation();
    const QImage picture = Picture(*x.view);
    // The middle of a row's own square in its indentation, left of its Title/Artist cell.
    auto geometry = [&](const TPlaylistNode* node) {
      const QRect cell =
          x.view->visualRect(x.view->Model().IndexOf(node, TPlaybackTreeView::colTitle));
      // With an indentation of 20 and a cell that begins at 60, the line is looked for at 60 - 20
      // + 10 = 50, the middle of the last indentation step.
      return std::pair{cell, cell.left() - indent + indent / 2};
    };
    const auto [cell, midX] = geometry(top->Children.at(0).get());
    // Counts the green pixels down the whole row. A solid line fills the row's height, a dotted
    // one has some but fewer; the dotted cases end there, because the single pixels tested below
    // may fall into a gap.
    int lit = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
      lit += QColor(picture.pixel(midX, y)) == green ? 1 : 0;
    if (!c.solid) {
      // Dotted: the line is there, with gaps.
      EXPECT_GT(lit, 0);
      EXPECT_LT(lit, cell.height());
      continue;
    }
    // Solid: every pixel of the line from the row's top to its bottom (a row follows), and the
    // stroke towards the cell.
    EXPECT_EQ(lit, cell.height());
    // Just left of the cell at half its height: the short branch that leads from the vertical line
    // to the row.
    EXPECT_EQ(QColor(picture.pixel(cell.left() - 1, cell.top() + cell.height() / 2)), green);
    // The last child's line ends at its middle.
    const auto [lastCell, lastX] = geometry(top->Children.at(1).get());
    EXPECT_EQ(QColor(picture.pixel(lastX, lastCell.top())), green);
    EXPECT_NE(QColor(picture.pixel(lastX, lastCell.bottom())), green);
    // The container's line carries on down to "After", through its children's rows.
    EXPECT_EQ(QColor(picture.pixel(midX - indent, cell.top())), green);
  }
}

TEST(PlaybackTreeView, ARowWhoseItemLeftTheListPaintsWithoutIt) {
  TViewFixture x;
  x.control->Add(x.Dummy(QStringLiteral("Gone")));
  x.control->Add(x.Dummy(QStringLiteral("Stays")));
  x.view->show();
  test::Settle();
  TPlaylistNode* node = x.view->Model().Root()->Children.at(0).get();
  // Removed without the view hearing of it yet: the row is painted from its own references.
  x.control->Delete(0);
  node->CacheValid = false;
  // Painted into an image of its own with PaintCell called directly. Grabbing the view through the
  // Picture helper would settle events first and the row would be gone.
  QImage image(600, 200, QImage::Format_RGB32);
  QPainter painter(&image);
  for (int column = 0; column < x.view->model()->columnCount(); ++column)
    x.view->PaintCell(painter, node, column, QRect(0, 0, 300, 40));
  painter.end();
  // With no entry left in the list the row has no state to show. It must be read before Settle,
  // which removes the row and with it the node.
  EXPECT_EQ(node->State, psEmpty);
  test::Settle();
  EXPECT_EQ(x.Rows(), QStringList({"Stays"}));
}

// --- icons --------------------------------------------------------------------------------------

TEST(PlaybackTreeView, IconsComeInTheirOrderWithTheirBadges) {
  TViewFixture x;
  x.control->SetPlayerCount(0);
  x.control->SetMaxHistoryCount(100);
  auto music = x.Silence(QStringLiteral("Music"));
  music->SetItemType(pitMusic);
  // The badges below follow the status flags the test sets: the playlist's own prebuffering,
  // which gives the item a source (and its "ready" badge) whenever it is not finished, stays off.
  music->SetOptions(music->GetOptions() + TPlaylistItemOptions{pioNoPrebuffering});
  x.control->Add(music);
  test::Settle();
  TPlaylistNode* node = x.view->NodeOfItem(music);
  Ref<IPlaylistItemMetadata> metadata = x.control->GetMetadataOfItem(music);
  // Gets the expected picture from the same store that the icon names belong to, so the test
  // compares whole images without keeping copies of them.
  auto store = [](const char* name, bool grayed) {
    return PNGStore().GetPNG(QString::fromLatin1(name), 24, grayed, grayed);
  };
  struct TCase {
    const char* name;
    TPlaylistItemState state;
    std::vector<TPlaylistItemStatusFlag> flags;
    const char* icon;
    bool grayed;
    const char* badge;  // nullptr: none
  };
  // Played comes before an error: the main icon stays "played" in grey and the error moves to the
  // badge. On a normal item the error takes the main icon and no badge is left. Prebuffering
  // changes only the badge, even when it failed.
  const TCase cases[] = {
      {"type", pisNormal, {}, "itemtype_Music", false, nullptr},
      {"played", pisPlayed, {}, "icon_played", true, nullptr},
      {"played with an error", pisPlayed, {pisfError}, "icon_played", true, "icon_error"},
      {"skipped", pisSkipped, {}, "icon_skipped", true, nullptr},
      {"error", pisNormal, {pisfError}, "icon_error", false, nullptr},
      {"prebuffering", pisNormal, {pisfPrebuffering}, "itemtype_Music", false, "prebuffer_running"},
      {"prebuffer error",
       pisNormal,
       {pisfPrebufferError},
       "itemtype_Music",
       false,
       "prebuffer_error"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    metadata->SetState(c.state);
    TPlaylistItemStatusFlags flags;
    for (TPlaylistItemStatusFlag flag : c.flags) flags.Include(flag);
    metadata->SetStatusFlags(flags);
    node->CacheValid = false;
    QImage badge;
    // The badge comes back through the last argument. It is declared inside the loop, so a null
    // one means that this call set none; callers with no interest in it pass nullptr.
    const QImage icon = x.view->GetItemIcon(node, 24, &badge);
    EXPECT_EQ(icon, store(c.icon, c.grayed));
    if (c.badge)
      EXPECT_EQ(badge, store(c.badge, false));
    else
      EXPECT_TRUE(badge.isNull());
  }
  // A dummy of no type that cannot play.
  Ref<IPlaylistItem> dummy = x.Dummy(QStringLiteral("D"));
  x.control->Add(dummy);
  test::Settle();
  EXPECT_EQ(x.view->GetItemIcon(x.view->NodeOfItem(dummy), 24, nullptr),
            store("itemtype_Dummy", false));
  x.view->SetOptions(x.view->Options() - TPlaylistGUIOptions{plgoIcons});
  // The music row had icons in every case above, so a null picture here is the effect of the
  // option alone.
  EXPECT_TRUE(x.view->GetItemIcon(node, 24, nullptr).isNull());
}

TEST(PlaybackTreeView, AJpegIconFileIsScaledWithItsAspectKept) {
  TViewFixture x;
  x.control->SetPlayerCount(0);
  // Twice as wide as high. Asked for at 16, it must come out as 32 by 16 and not be squeezed into
  // a square.
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(QColor(0, 0, 0xFF));
  const QString path = QString::fromStdString(x.f.s.env.TempFile("icon.jpg"));
  ASSERT_TRUE(picture.save(path, "jpg"));
  Ref<IPlaylistItem> item = x.Dummy(QStringLiteral("I"));
  item->SetIconFilename(path);
  Ref<IPlaylistItem> broken = x.Dummy(QStringLiteral("B"));
  // Points at "icon.jpg.png", which the test does not create, so there is nothing to read.
  broken->SetIconFilename(path + QStringLiteral(".png"));
  x.control->Add(item);
  x.control->Add(broken);
  test::Settle();
  const QImage icon = x.view->GetItemIcon(x.view->NodeOfItem(item), 16, nullptr);
  EXPECT_EQ(icon.size(), QSize(32, 16));
  const QColor centre(icon.pixel(16, 8));
  // JPEG does not keep colours exactly, so the middle pixel is held to limits and not to pure
  // blue.
  EXPECT_LT(centre.red(), 30);
  EXPECT_GT(centre.blue(), 220);
  // A file that cannot be read leaves the type icon.
  EXPECT_EQ(x.view->GetItemIcon(x.view->NodeOfItem(broken), 16, nullptr),
            PNGStore().GetPNG(QStringLiteral("itemtype_Dummy"), 16, false, false));
}

// --- comment buttons and containers
// ---------------------------------------------------------------

TEST(PlaybackTreeView, CommentButtonsExpandTheirRowAndContainersCanOpenByThemselves) {
  TViewFixture x;
  x.control->SetPlayerCount(0);
  Ref<IPlaylistItem> commented = x.Dummy(QStringLiteral("With comment"));
  commented->SetComment(QStringLiteral("A long comment that needs room"));
  Ref<IPlaylistItem> plain = x.Dummy(QStringLiteral("Plain"));
  x.control->Add(commented);
  x.control->Add(plain);
  x.view->resize(900, 400);
  x.view->show();
  test::Settle();
  TPlaylistNode* node = x.view->NodeOfItem(commented);
  EXPECT_TRUE(node->CommentButton);
  EXPECT_FALSE(node->CommentExpanded);
  EXPECT_FALSE(x.view->NodeOfItem(plain)->CommentButton);
  const QModelIndex index = x.view->Model().IndexOf(node, TPlaybackTreeView::colTitle);
  const int collapsed = x.view->visualRect(index).height();
  // A real click in the middle of the button, with the button's place worked out from the cell's
  // rectangle as the view reports it.
  QTest::mouseClick(x.view->viewport(), Qt::LeftButton, {},
                    TPlaybackTreeView::CommentButtonRect(x.view->visualRect(index)).center());
  EXPECT_TRUE(node->CommentExpanded);
  test::Settle();
  // The height is read through the same index after Settle, since the row is laid out anew once
  // the comment is open.
  EXPECT_GT(x.view->visualRect(index).height(), collapsed);
  // "Always expand comments" checks every button.
  x.view->SetCommentExpanded(node, false);
  x.view->SetOptions(x.view->Options() + TPlaylistGUIOptions{plgoExpandComments});
  EXPECT_TRUE(node->CommentExpanded);

  // Containers added while "always expand containers" is on show their children at once.
  x.view->SetOptions(x.view->Options() + TPlaylistGUIOptions{plgoAlwaysExpandContainers});
  auto container = x.Container({"C1"});
  x.control->Add(container);
  test::Settle();
  EXPECT_TRUE(x.view->isExpanded(x.view->Model().IndexOf(x.view->NodeOfItem(container))));
  x.view->SetOptions(x.view->Options() - TPlaylistGUIOptions{plgoAlwaysExpandContainers});
  // Added after the option went off, so it has to start closed. The container before it is not
  // checked again, as the option is tested here for new rows.
  auto closed = x.Container({"C2"});
  x.control->Add(closed);
  test::Settle();
  EXPECT_FALSE(x.view->isExpanded(x.view->Model().IndexOf(x.view->NodeOfItem(closed))));
}

TEST(PlaybackTreeView, TheMixEditorRequestCarriesTheSelectedItems) {
  TViewFixture x;
  for (const char* title : {"One", "Two", "Three"}) x.control->Add(x.Silence(QString::fromLatin1(title)));
  test::Settle();
  // Without a host nothing happens.
  x.view->MixEditorSelection();
  QObject* sender = nullptr;
  QStringList titles;
  // Starts as true so that the false at the end can only have come from the call. The sender
  // starts as null for the same reason.
  bool zoom = true;
  x.view->OnMixEditor = [&](QObject* from, Ref<IPlaylist> items, bool zoomToFirstMixpoint) {
    sender = from;
    for (int i = 0; i < items->GetCount(); ++i) titles << items->GetItem(i)->GetTitle();
    zoom = zoomToFirstMixpoint;
  };
  x.Select(x.view->Model().Root()->Children[0].get());
  x.Select(x.view->Model().Root()->Children[2].get());
  x.view->MixEditorSelection();
  EXPECT_EQ(sender, x.view.get());
  EXPECT_EQ(titles, QStringList({"One", "Three"}));
  EXPECT_FALSE(zoom);
}

// The rows are matched to the list by their items' objects: rows of items that keep their order
// stay (with their expansion), the others are made again, and every row ends where the list puts
// its item and shows its present record; selection and focus follow the items.
TEST(PlaybackTreeView, RowsMatchTheListAfterMovesRepeatsAndMixedBatches) {
  struct TCase {
    const char* name;
    std::function<void(TFlatView&)> change;
    QStringList rows;
    // Numbers of rows as they stood before the change. A row that is missing here may be kept or
    // made again; the test does not insist on either.
    std::vector<int> keptRows;  // rows (before) whose nodes must stay
  };
  const TCase cases[] = {
      {"spread rows moved below a later row",
       [](TFlatView& x) {
         // Traced from A to H and the container: moving 5 gives A B C D E G F H, moving 3 gives A
         // B C E G F D H, moving 0 gives B C E G F D A H, each with the container last.
         for (int from : {5, 3, 0}) x.control->Move(from, 6);
       },
       {"B", "C", "E", "G", "F", "D", "A", "H", "Container"}, {1, 2, 4, 7, 8}},
      {"the last row above the first and back one",
       [](TFlatView& x) {
         // The two moves add up to the container going from index 8 to 1. Its row is left out of
         // the kept ones, yet its children must still be open afterwards.
         x.control->Move(8, 0);
         x.control->Move(0, 1);
       },
       {"A", "Container", "B", "C", "D", "E", "F", "G", "H"}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"insertions and deletions in one batch",
       [](TFlatView& x) {
         // Positions count in the list as it is at that step. "C" goes first; with "N1" in front,
         // index 5 is "F"; after "N2" is added, Move(1, 7) carries "A" past the container. None of
         // the selected items E, A and G is deleted.
         x.control->Delete(2);
         x.control->Insert(0, x.Silence(QStringLiteral("N1")));
         x.control->Delete(5);
         x.control->Add(x.Silence(QStringLiteral("N2")));
         x.control->Move(1, 7);
       },
       {"N1", "B", "D", "E", "G", "H", "Container", "A", "N2"}, {1, 3, 4, 6, 7, 8}},
      {"items taken out and put back elsewhere in one batch",
       [](TFlatView& x) {
         // The references keep both items alive while they are out of the list. "G" is selected,
         // so the selection must find it again even though it left and came back within the batch.
         const Ref<IPlaylistItem> b = x.control->GetItem(1), g = x.control->GetItem(6);
         x.control->Delete(1);
         x.control->Insert(4, b);
         x.control->Delete(6);
         x.control->Insert(0, g);
       },
       {"G", "A", "C", "D", "E", "B", "F", "H", "Container"}, {0, 2, 3, 4, 5, 7, 8}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFlatView x({"A", "B", "C", "D", "E", "F", "G", "H"});
    x.control->Add(x.Container({"In 1", "In 2"}));
    test::Settle();
    std::vector<TPlaylistNode*> before;
    // A removed row's index turns invalid; a kept one follows its row.
    std::vector<QPersistentModelIndex> indexes;
    for (const auto& child : x.view->Model().Root()->Children) {
      before.push_back(child.get());
      indexes.emplace_back(x.view->Model().IndexOf(child.get()));
    }
    ASSERT_EQ(before.size(), 9u);
    x.view->setExpanded(indexes[8], true);
    // Rows 4 (focused), 0 and 6 selected.
    x.SelectRows({4, 0, 6});
    // Titles are kept instead of nodes, because a selected row may be made again. Both lists are
    // sorted before the comparison, since these are in the order of selecting and the later ones
    // in row order.
    QStringList selectedBefore;
    for (int row : {4, 0, 6}) selectedBefore << before[size_t(row)]->Item->GetTitle();
    const Ref<IPlaylistItem> focusedBefore = x.view->FocusedItem();
    {
      // The scope makes all the steps of a case one batch, so the view has to match the old rows
      // with the final list without seeing the states in between.
      TUpdateScope update(*x.control);
      c.change(x);
    }
    test::Settle();

    EXPECT_EQ(x.Rows(), c.rows);
    const auto& rows = x.view->Model().Root()->Children;
    ASSERT_EQ(int(rows.size()), x.control->GetCount());
    for (int i = 0; i < x.control->GetCount(); ++i) {
      // Compares the objects and not the interface pointers, which can differ for one object
      // reached through two interfaces. The record is checked in the same way, because a kept row
      // must not hold on to an old one.
      EXPECT_EQ(ObjectIdentity(rows[size_t(i)]->Item.get()),
                ObjectIdentity(x.control->GetItem(i).get()))
          << "row " << i;
      EXPECT_EQ(ObjectIdentity(rows[size_t(i)]->Metadata.get()),
                ObjectIdentity(x.control->GetListItemMetadata(i).get()))
          << "row " << i;
    }
    for (int kept : c.keptRows)
      EXPECT_TRUE(indexes[size_t(kept)].isValid() &&
                  x.view->Model().NodeOf(indexes[size_t(kept)]) == before[size_t(kept)])
          << "row " << kept << " was made again";
    QStringList selectedAfter;
    for (const auto& row : rows)
      if (x.view->selectionModel()->isSelected(x.view->Model().IndexOf(row.get())))
        selectedAfter << row->Item->GetTitle();
    std::sort(selectedBefore.begin(), selectedBefore.end());
    std::sort(selectedAfter.begin(), selectedAfter.end());
    EXPECT_EQ(selectedAfter, selectedBefore);
    ASSERT_TRUE(x.view->FocusedItem());
    EXPECT_TRUE(SameObject(x.view->FocusedItem(), focusedBefore));
    // Searched by title, as the container stands at another index in some cases and may have a new
    // row object.
    const auto boxRow = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
      return row->Item->GetTitle() == QStringLiteral("Container");
    });
    ASSERT_NE(boxRow, rows.end());
    // Open before, open after, also where the container itself moved.
    EXPECT_TRUE(x.view->isExpanded(x.view->Model().IndexOf(boxRow->get())));
    EXPECT_EQ(x.Rows(boxRow->get()), QStringList({"In 1", "In 2"}));
  }
}
