// The playlist view's context menu (what each opening shows, enables and checks, and that hidden
// entries ignore their shortcuts), its item operations, and the text commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <tuple>

#include "editors/item/edit_playlist_item_form.h"
#include "gui/gui_test_support.h"
#include "playback_tree_view_fixture.h"
#include "playout/cartwall_control.h"
#include "playout/cartwall_page.h"
#include "playout/player_control.h"
#include "playout/playout_instance.h"

namespace {

using velora::test::TModalResponder;

// Reads the titles by position through IPlaylist, so one helper serves the playback control, a
// container's inner list and the list handed to the mix editor. An empty list gives an empty
// QStringList, which the mix-editor test relies on when nothing is selected.
QStringList MenuTitles(const Ref<IPlaylist>& list) {
  QStringList titles;
  for (int i = 0; i < list->GetCount(); ++i) titles << list->GetItem(i)->GetTitle();
  return titles;
}

// Adds menu lookups to the flat-playlist fixture and keeps its constructors, so a test can still
// pass titles, a configuration callback and a number of playlists.
struct TMenuView : TFlatView {
  using TFlatView::TFlatView;
  QAction* Entry(const char* name) { return view->MenuEntry(QLatin1String(name)); }
  // Asks the action's own visible flag, which does not depend on a menu being on the screen. The
  // looked-up action is dereferenced at once, so the name must be one the menu has.
  bool Shown(const char* name) { return Entry(name)->isVisible(); }
};

// Has to run inside the fixture's configure callback: TViewFixture calls that before StartEngine,
// so the engine starts with the feature already switched off.
void FeatureOff(TFormStart& f, TVeloraFeature feature) {
  f.Setting(QStringLiteral("EnabledFeatures"), TEnum<TVeloraFeature>::ToKey(feature), QStringLiteral("off"));
}

}  // namespace

// One view serves all the cases. The item state and the playlist option are set once; each case
// then selects its rows and opens the menu again before reading the entries. A case lists only the
// entries it is about, so an entry in neither list is simply not checked there.
TEST(PlaybackTreeMenu, EntriesFollowTheSelection) {
  TMenuView x({"1", "2", "3"});
  // The played item keeps row 0 because TFlatView turns off the history clean-up. Without that the
  // row numbers in the cases would no longer mean the same items.
  x.control->SetItemState(x.control->GetItem(0), pisPlayed);
  // Taken away here for the "modules" case, which expects MIAutomation hidden, and given back
  // after the loop to see the entry return.
  x.control->SetOptions(x.control->GetOptions() - TPlaybackControlOptions{plcoAllowAutomation});
  test::Settle();
  struct TCase {
    const char* name;
    // The first number becomes the focused row and the others are only selected besides. An
    // initializer_list does not own its numbers; they live as long as the cases array that is
    // initialised with them, so a TCase should not be copied out of it.
    std::initializer_list<int> rows;
    std::vector<const char*> shown, hidden;
    const char* pflCaption;
  };
  const TCase cases[] = {
      {"two unplayed",
       {1, 2},
       {"MIMassEditItem", "MISkip", "MIContainer", "MIMixEditorSelection"},
       {"MIEditItem", "MIItemOptions", "MITiming", "MISkipToHere", "MIRecycleFromHere", "MIRecycle"},
       "Selection PFL"},
      {"one unplayed",
       {1},
       {"MIEditItem", "MIItemOptions", "MITiming", "MISkipToHere", "MIRecycleFromHere", "MISkip"},
       {"MIMassEditItem", "MIRecycle", "MIUnpack"},
       "PFL"},
      {"one played", {0}, {"MIRecycle", "MITiming"}, {"MIItemOptions", "MISkip"}, "PFL"},
      {"played and unplayed", {0, 1}, {"MISkip", "MIRecycle"}, {}, "Selection PFL"},
      // Modules and features this fixture lacks: no automation option, no cart wall, no mixdown
      // module, no advertising module.
      {"modules",
       {1},
       {"MIExtraPFL", "MIPlaylistPFL", "MIPlaybackControlOptions", "MIDeleteItem"},
       {"MIAutomation", "MIHookToCart", "MIMixdownSelection", "MIPlaylistMixdown", "MIPlaylistUpdateAdvertising"},
       "PFL"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    x.SelectRows(c.rows);
    x.view->PopupMenuPopup();
    for (const char* name : c.shown) EXPECT_TRUE(x.Shown(name)) << name;
    for (const char* name : c.hidden) {
      EXPECT_FALSE(x.Shown(name)) << name;
      // Hidden alone is not enough: the entry must be disabled too, because a disabled QAction
      // does not answer its shortcut.
      EXPECT_FALSE(x.Entry(name)->isEnabled()) << name;
    }
    // The caption tells how many rows the entry would take: "PFL" for the one-row cases,
    // "Selection PFL" for {1, 2} and {0, 1}.
    EXPECT_EQ(x.Entry("MIExtraPFL")->text(), QLatin1String(c.pflCaption));
  }
  x.control->SetOptions(x.control->GetOptions() + TPlaybackControlOptions{plcoAllowAutomation});
  x.view->PopupMenuPopup();
  EXPECT_TRUE(x.Shown("MIAutomation"));
  // Item options are checked by the item.
  x.control->GetItem(1)->SetOptions(TPlaylistItemOptions{pioNoLogging});
  // SetOptions above replaced the item's whole option set with pioNoLogging, so pioLinked is
  // certain to be off and the two checks cover both a set and an unset option.
  x.SelectRows({1});
  x.view->PopupMenuPopup();
  EXPECT_TRUE(x.view->MenuEntry(QStringLiteral("pioNoLogging"))->isChecked());
  EXPECT_FALSE(x.view->MenuEntry(QStringLiteral("pioLinked"))->isChecked());
}

// Sends real key presses to a view of two items: Ctrl+P, Ctrl+Alt+E, then Del. With the features
// off the first two must do nothing, while Del still takes the list from 2 items to 1, which shows
// that the keys did reach the view.
TEST(PlaybackTreeMenu, HiddenEntriesIgnoreTheirShortcuts) {
  struct TCase {
    const char* name;
    bool extraPFL, runtimeOptions, focused;
    int dialogs;  // Extra PFL dialogs open after Ctrl+P
    bool extendedToggled, deleted;
  };
  const TCase cases[] = {
      {"all features", true, true, true, 1, true, true},
      {"no Extra PFL, no option menus", false, false, true, 0, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TMenuView x({"1", "2"}, [&](TFormStart& f) {
      // The features are switched off in the configure callback, before the engine starts and the
      // view is made.
      if (!c.extraPFL) FeatureOff(f, vfExtraPFL);
      if (!c.runtimeOptions) FeatureOff(f, vfRuntimePlaylistOptions);
    });
    x.view->ContextMenu();
    x.view->show();
    // Qt matches shortcuts against the active window, so the view is shown, activated and focused
    // first. Otherwise a key that never arrived would look like a hidden entry that ignored it.
    QApplication::setActiveWindow(x.view.get());
    x.view->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(x.view.get()));
    x.SelectRows({0});
    // The state is remembered and compared instead of assuming a default: the option counts as
    // toggled when its present value differs from this one.
    const bool extended = x.view->Options().Contains(plgoExtended);
    QTest::keyClick(x.view.get(), Qt::Key_P, Qt::ControlModifier);
    test::Settle();
    EXPECT_EQ(int(OpenEditPlaylistItemForms().size()), c.dialogs);
    for (const auto& form : OpenEditPlaylistItemForms())
      if (form) delete form.data();
    test::Settle();
    // An opened form may have taken the activation, so after the forms are deleted the view is
    // made active again before the next key is sent.
    QApplication::setActiveWindow(x.view.get());
    x.view->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(x.view.get()));
    QTest::keyClick(x.view.get(), Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(x.view->Options().Contains(plgoExtended) != extended, c.extendedToggled);
    QTest::keyClick(x.view.get(), Qt::Key_Delete);
    test::Settle();
    EXPECT_EQ(x.control->GetCount(), c.deleted ? 1 : 2);
  }
  // Del without a focused item does nothing.
  TMenuView x({"1"});
  x.view->ContextMenu();
  x.view->show();
  QApplication::setActiveWindow(x.view.get());
  x.view->setFocus();
  // Cleared after setFocus, because a Qt item view can make a row current when it receives the
  // focus. In the other order Del might find a focused item after all.
  x.view->selectionModel()->clear();
  x.view->setCurrentIndex({});
  QTest::keyClick(x.view.get(), Qt::Key_Delete);
  test::Settle();
  EXPECT_EQ(x.control->GetCount(), 1);
}

// The shortcuts live on the menu's entries; a view whose menu was never opened still answers them.
TEST(PlaybackTreeMenu, ShortcutsActBeforeTheMenuIsFirstOpened) {
  // Nothing here may call ContextMenu, PopupMenuPopup or MenuEntry before the keys. The test above
  // calls ContextMenu first, so it cannot show this case.
  TMenuView x({"1", "2"});
  x.view->show();
  QApplication::setActiveWindow(x.view.get());
  x.view->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(x.view.get()));
  x.SelectRows({0});
  const bool extended = x.view->Options().Contains(plgoExtended);
  QTest::keyClick(x.view.get(), Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_NE(x.view->Options().Contains(plgoExtended), extended);
  QTest::keyClick(x.view.get(), Qt::Key_Delete);
  test::Settle();
  EXPECT_EQ(MenuTitles(x.control), QStringList{"2"});
}

TEST(PlaybackTreeMenu, CreateContainerAsksWhetherToDeleteTheOriginals) {
  for (QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No}) {
    SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
    TMenuView x({"1", "2", "3"});
    x.SelectRows({1, 2});
    QString asked, caption;
    // The message box blocks inside trigger(), so the answer has to be registered beforehand. The
    // handler copies the texts out and clicks; the copies are compared once the box has closed.
    TModalResponder answers({[&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      asked = box->text();
      caption = box->windowTitle();
      EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Yes));
      box->button(answer)->click();
    }});
    x.view->PopupMenuPopup();
    x.Entry("MIContainer")->trigger();
    test::Settle();
    EXPECT_EQ(asked, QStringLiteral("Container has been created. Delete original items?"));
    EXPECT_EQ(caption, QStringLiteral("Confirmation"));
    // The container goes in where the selection began, at index 1, whatever the answer. "Yes" then
    // removes "2" and "3" from the playlist, "No" leaves them behind the container; its own list
    // holds both either way.
    EXPECT_EQ(MenuTitles(x.control), answer == QMessageBox::Yes ? QStringList({"1", "Container"})
                                                                : QStringList({"1", "Container", "2", "3"}));
    auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(x.control->GetItem(1));
    ASSERT_TRUE(container);
    EXPECT_EQ(MenuTitles(container->GetPlaylist()), QStringList({"2", "3"}));
  }
}

TEST(PlaybackTreeMenu, SkipRecycleAndSelectionPFL) {
  TMenuView x({"1", "2", "3"});
  // Rows 0 and 2 leave a gap on purpose: item 1 staying normal shows that the entry works on the
  // selected rows and not on the range between them.
  x.SelectRows({0, 2});
  x.view->PopupMenuPopup();
  x.Entry("MISkip")->trigger();
  test::Settle();
  EXPECT_EQ(x.control->GetMetadata(0)->GetState(), pisSkipped);
  EXPECT_EQ(x.control->GetMetadata(1)->GetState(), pisNormal);
  EXPECT_EQ(x.control->GetMetadata(2)->GetState(), pisSkipped);
  EXPECT_TRUE(x.view->ExecuteCommand(QStringLiteral("PLAYLIST 1 RECYCLE ALL")));
  test::Settle();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(x.control->GetMetadata(i)->GetState(), pisNormal);
  // Selection PFL: a temporary container of the selection with the default fade.
  x.view->PopupMenuPopup();
  // The selection from the start of the test still stands, so the container is expected to hold
  // "1" and "3" but not "2".
  x.Entry("MIExtraPFL")->trigger();
  test::Settle();
  ASSERT_EQ(OpenEditPlaylistItemForms().size(), 1u);
  TEditPlaylistItemForm* form = OpenEditPlaylistItemForms().front();
  auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(form->Item());
  ASSERT_TRUE(container);
  EXPECT_EQ(container->GetTitle(), QStringLiteral("Selection PFL"));
  EXPECT_EQ(MenuTitles(container->GetPlaylist()), QStringList({"1", "3"}));
  const double fade = x.f.s.env.instance->GetDefaultFadeDuration();
  EXPECT_DOUBLE_EQ(container->GetFadeDuration(), fade);
  EXPECT_DOUBLE_EQ(container->GetInnerFadeDuration(), fade);
  // The test deletes the form itself. Open forms are counted through a free function, so one left
  // behind could upset a later test's count.
  delete form;
  test::Settle();
}

TEST(PlaybackTreeMenu, TextCommands) {
  // Two playlists, the first left empty. The commands go to a second view made over control index
  // 1, which the text commands address as playlist 2 because they count from 1.
  TMenuView x({}, {}, 2);
  Ref<TPlaybackControl> second = x.f.s.Control(1);
  {
    TUpdateScope update(*second);
    for (const char* title : {"a", "b", "c", "d"}) second->Add(x.Silence(QString::fromLatin1(title)));
  }
  test::Settle();
  std::unique_ptr<TTestView> view = x.MakeView(1);
  test::Settle();
  // Looks the row up afresh on each call, since a move can give an item another row object. The
  // fixture's own Row and Focus work on the first playlist's view and cannot be used here.
  auto row = [&](int i) { return view->Model().Root()->Children[size_t(i)].get(); };
  auto focus = [&](int i) {
    view->selectionModel()->setCurrentIndex(view->Model().IndexOf(row(i)),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  };
  int optionChanges = 0;
  view->OnOptionsChange = [&] { ++optionChanges; };

  // Only this playlist's number, in capitals, reaches it.
  focus(2);
  EXPECT_FALSE(view->ExecuteCommand(QStringLiteral("PLAYLIST 1 SKIPTOHERE")));
  EXPECT_FALSE(view->ExecuteCommand(QStringLiteral("playlist 2 SKIPTOHERE")));
  test::Settle();
  EXPECT_EQ(second->GetMetadata(0)->GetState(), pisNormal);
  EXPECT_TRUE(view->ExecuteCommand(QStringLiteral("PLAYLIST 2 SKIPTOHERE")));
  test::Settle();
  // "c" at index 2 is focused, so the entries before it, 0 and 1, become skipped.
  EXPECT_EQ(second->GetMetadata(0)->GetState(), pisSkipped);
  EXPECT_EQ(second->GetMetadata(1)->GetState(), pisSkipped);
  EXPECT_TRUE(view->ExecuteCommand(QStringLiteral("PLAYLIST 2 RECYCLE ALL")));
  test::Settle();

  // Moves at the ends change nothing.
  focus(3);
  view->ExecuteCommand(QStringLiteral("PLAYLIST 2 MOVE DOWN"));
  focus(0);
  view->ExecuteCommand(QStringLiteral("PLAYLIST 2 MOVE UP"));
  test::Settle();
  EXPECT_EQ(MenuTitles(second), QStringList({"a", "b", "c", "d"}));
  // The focus is still on "a", because the move up from the first row did nothing; moving down
  // swaps it with "b".
  view->ExecuteCommand(QStringLiteral("PLAYLIST 2 MOVE DOWN"));
  test::Settle();
  EXPECT_EQ(MenuTitles(second), QStringList({"b", "a", "c", "d"}));

  // Options by key; the GUI options tell the host, the progress bar does not.
  const bool extended = view->Options().Contains(plgoExtended);
  // ON/OFF toggles, and the key is accepted in small letters. The last word is stricter: "on" in
  // small letters is refused below and leaves the option as this command set it.
  EXPECT_TRUE(view->ExecuteCommand(QStringLiteral("PLAYLIST 2 GUIOPTION extended ON/OFF")));
  EXPECT_NE(view->Options().Contains(plgoExtended), extended);
  EXPECT_EQ(optionChanges, 1);
  EXPECT_FALSE(view->ExecuteCommand(QStringLiteral("PLAYLIST 2 GUIOPTION Extended on")));
  EXPECT_NE(view->Options().Contains(plgoExtended), extended);
  EXPECT_TRUE(view->ExecuteCommand(QStringLiteral("PLAYLIST 2 PROGRESSBAR Enabled OFF")));
  EXPECT_FALSE(view->ProgressBarOptions().Contains(pboEnabled));
  EXPECT_EQ(optionChanges, 1);

  // Players by number from 1; text after LOAD is ignored.
  focus(2);
  ASSERT_GE(second->GetPlayerCount(), 2);
  EXPECT_FALSE(view->ExecuteCommand(QStringLiteral("PLAYER 2-0 LOAD")));
  // Player 2 of playlist 2 is GetPlayer(1). Row 2 is focused, and after the move the order is b,
  // a, c, d, so "c" is what gets loaded.
  EXPECT_TRUE(view->ExecuteCommand(QStringLiteral("PLAYER 2-2 LOAD NOW")));
  test::Settle();
  ASSERT_TRUE(second->GetPlayer(1)->GetItem());
  EXPECT_EQ(second->GetPlayer(1)->GetItem()->GetTitle(), QStringLiteral("c"));

  // Cursor down from nothing focused: the first row.
  view->selectionModel()->clear();
  view->setCurrentIndex({});
  EXPECT_TRUE(view->ExecuteCommand(QStringLiteral("PLAYLIST 2 CURSOR DOWN")));
  EXPECT_EQ(view->FocusedNode(), row(0));
  EXPECT_EQ(view->SelectedNodes(), std::vector<TPlaylistNode*>({row(0)}));
  EXPECT_TRUE(view->ExecuteCommand(QStringLiteral("PLAYLIST 2 CURSOR DOWN")));
  EXPECT_EQ(view->FocusedNode(), row(1));
  EXPECT_TRUE(view->ExecuteCommand(QStringLiteral("PLAYLIST 2 CURSOR UP")));
  EXPECT_EQ(view->FocusedNode(), row(0));
}

// The three mix-editor entries and their commands: the focused item with its item neighbour among
// its siblings (zoomed to the mix point) or the selection (not zoomed); nothing while no host
// listens.
TEST(PlaybackTreeMenu, MixEditorEntriesAndCommandsHandTheHostTheFocusedPairOrTheSelection) {
  TMenuView x({"1", "2", "3"});
  // The container becomes row 3 with two children, which gives the cases neighbours on two levels.
  // A child's neighbours are looked for inside the container only.
  auto box = x.Container({"in 1", "in 2"});
  box->SetTitle(QStringLiteral("box"));
  x.control->Add(box);
  test::Settle();
  x.view->expandAll();
  struct TCall {
    QStringList titles;
    bool zoom;
  };
  std::vector<TCall> calls;

  // Without a host the entries still show, and neither they nor the commands do anything.
  x.SelectRows({1});
  x.view->PopupMenuPopup();
  EXPECT_TRUE(x.Shown("MIMixEditorThisAndPrevious"));
  x.Entry("MIMixEditorThisAndPrevious")->trigger();
  // The result says that the command was recognised, not that anything was done, so it is true
  // even while no host is set.
  EXPECT_TRUE(x.view->ExecuteCommand(QStringLiteral("PLAYLIST 1 MIXEDITOR NEXT")));

  // Keeps the titles instead of the list, so the calls can be compared later without holding on to
  // the items.
  x.view->OnMixEditor = [&](QObject* from, Ref<IPlaylist> items, bool zoom) {
    EXPECT_EQ(from, x.view.get());
    calls.push_back({MenuTitles(items), zoom});
  };
  struct TCase {
    const char* name;
    std::function<TPlaylistNode*()> focus;
    QStringList previous, next;  // empty: the entry is hidden and the command hands nothing over
  };
  const std::vector<TCase> cases{
      {"first row", [&] { return x.Row(0); }, {}, {"1", "2"}},
      {"middle row", [&] { return x.Row(1); }, {"1", "2"}, {"2", "3"}},
      {"last row, a container", [&] { return x.Row(3); }, {"3", "box"}, {}},
      {"first in the container", [&] { return x.Row(3)->Children[0].get(); }, {}, {"in 1", "in 2"}},
      {"last in the container", [&] { return x.Row(3)->Children[1].get(); }, {"in 1", "in 2"}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    x.Focus(c.focus());
    x.view->PopupMenuPopup();
    EXPECT_EQ(x.Shown("MIMixEditorThisAndPrevious"), !c.previous.isEmpty());
    EXPECT_EQ(x.Shown("MIMixEditorThisAndNext"), !c.next.isEmpty());
    EXPECT_TRUE(x.Shown("MIMixEditorSelection"));
    // Each tuple decays to two character pointers and a QStringList, so both have one type and can
    // share the braced list.
    for (const auto& [entry, command, expected] :
         {std::tuple{"MIMixEditorThisAndPrevious", "PREVIOUS", c.previous},
          std::tuple{"MIMixEditorThisAndNext", "NEXT", c.next}}) {
      calls.clear();
      if (x.Entry(entry)->isVisible()) x.Entry(entry)->trigger();
      EXPECT_TRUE(x.view->ExecuteCommand(QStringLiteral("PLAYLIST 1 MIXEDITOR ") + QLatin1String(command)));
      // One call from the entry and one from the command, or none from either. On the first row
      // PREVIOUS expects 0 calls, and NEXT expects 2 calls with "1" and "2".
      const size_t expectedCalls = expected.isEmpty() ? 0 : 2;
      ASSERT_EQ(calls.size(), expectedCalls) << command;
      for (const TCall& call : calls) {
        EXPECT_EQ(call.titles, expected) << command;
        EXPECT_TRUE(call.zoom);
      }
    }
  }

  // The selection as it is, not zoomed; the command goes to the host even with nothing selected.
  x.SelectRows({2, 0});
  calls.clear();
  x.view->PopupMenuPopup();
  x.Entry("MIMixEditorSelection")->trigger();
  EXPECT_TRUE(x.view->ExecuteCommand(QStringLiteral("PLAYLIST 1 MIXEDITOR SELECTION")));
  x.view->selectionModel()->clear();
  x.view->PopupMenuPopup();
  EXPECT_FALSE(x.Shown("MIMixEditorSelection"));
  EXPECT_TRUE(x.view->ExecuteCommand(QStringLiteral("PLAYLIST 1 MIXEDITOR SELECTION")));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].titles, QStringList({"1", "3"}));
  EXPECT_FALSE(calls[0].zoom);
  EXPECT_EQ(calls[1].titles, calls[0].titles);
  EXPECT_TRUE(calls[2].titles.isEmpty());
  // Another playlist's number and other spellings are not for this view.
  EXPECT_FALSE(x.view->ExecuteCommand(QStringLiteral("PLAYLIST 2 MIXEDITOR SELECTION")));
  EXPECT_FALSE(x.view->ExecuteCommand(QStringLiteral("PLAYLIST 1 MIXEDITOR SELECTION NOW")));
  EXPECT_FALSE(x.view->ExecuteCommand(QStringLiteral("PLAYLIST 1 mixeditor next")));
  // Still the three calls from above: a refused command must not reach the host either.
  EXPECT_EQ(calls.size(), 3u);
}

TEST(PlaybackTreeMenu, CursorDownLeavesAnExpandedContainerAfterItsLastChild) {
  TMenuView x({"1"});
  x.control->Add(x.Container({"in 1", "in 2"}));
  x.control->Add(x.Silence(QStringLiteral("after")));
  test::Settle();
  x.view->expandAll();
  // Starts on "in 2", the container's last child. The next row down is on the upper level, "after"
  // at row 2.
  x.Focus(x.Row(1)->Children[1].get());
  x.view->ExecuteCommand(QStringLiteral("PLAYLIST 1 CURSOR DOWN"));
  EXPECT_EQ(x.view->FocusedNode(), x.Row(2));
}

TEST(PlaybackTreeMenu, CommandsArriveAsTheRemoteControllersExecuteMessage) {
  TMenuView x({"1", "2"});
  x.SelectRows({0});
  // TTestView makes HandleMessage callable from here. The message carries the command as its text,
  // and the final true ends the batch, so it is acted on without another message.
  x.view->HandleMessage(x.Message(QStringLiteral("EXECUTE"), {QStringLiteral("PLAYLIST 1 MOVE DOWN")}), true);
  test::Settle();
  EXPECT_EQ(MenuTitles(x.control), QStringList({"2", "1"}));
}

TEST(PlaybackTreeMenu, HooksOfTheSelectionGoToTheCartwall) {
  // Uses the plain fixture because TFlatView has no parameter for module classes and the cart wall
  // needs its own. Rows are therefore focused and selected by node.
  TViewFixture x(1, {}, test::FormClassesWithCartwall());
  x.control->Add(x.Silence(QStringLiteral("1")));
  x.control->Add(x.Silence(QStringLiteral("2")));
  test::Settle();
  x.Focus(x.view->Model().Root()->Children[0].get());
  x.Select(x.view->Model().Root()->Children[1].get());
  x.view->PopupMenuPopup();
  QAction* entry = x.view->MenuEntry(QStringLiteral("MIHookToCart"));
  ASSERT_TRUE(entry->isVisible());
  entry->trigger();
  test::Settle();
  // The cart wall is reached through the concrete playout instance. The casts are asserted, so a
  // missing one ends the test before the pointer is used.
  auto* playout = dynamic_cast<TPlayoutInstance*>(x.f.s.env.instance.get());
  ASSERT_TRUE(playout);
  Ref<ICartwallControl> cartwall = playout->GetCartwallControl();
  ASSERT_TRUE(cartwall);
  EXPECT_EQ(cartwall->GetActivePage()->GetItems()->GetCount(), 2);
  // The playlist keeps its items.
  EXPECT_EQ(x.control->GetCount(), 2);
}
