// Item editing from the main form: a double click on a playlist row and the "Edit" action open the
// item properties dialog on that item; Ctrl+N and Ctrl+P save and step to the neighbouring item
// rows of the view, wrapping round; OK writes the edited title into the playlist's item.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "application/logger.h"
#include "editors/core_gui_module.h"
#include "editors/item/edit_playlist_item_form.h"
#include "main_form_test_support.h"
#include "model/simple_items.h"
#include "playout_ui/playlist/playback_tree_view.h"

namespace velora {
namespace {

using test::TFormStart;

using test::EditingClasses;
using test::OnlyItemDialog;

TEST(ItemEditing, DoubleClickAndEditOpenTheDialogAndCtrlNStepsThroughTheRows) {
  TFormStart f(1);
  f.FixedPlacement();
  f.StartEngine(EditingClasses());
  Ref<TPlaybackControl> control = f.s.Control(0);
  std::vector<Ref<IPlaylistItem>> items;
  for (const char* title : {"One", "Two", "Three"}) {
    Ref<IPlaylistItem> item = f.s.env.instance->GetFactory()->CreateDummyPlaylistItem();
    item->SetTitle(QString::fromLatin1(title));
    control->Add(item);
    items.push_back(item);
  }
  TAutoMainForm& form = f.Show(EditingClasses());
  test::Settle();
  TPlaybackTreeView* view = form.PlaybackForm(0)->TreeView();
  view->ForceUpdate();
  QApplication::processEvents();

  const QRect row = view->visualRect(view->model()->index(1, TPlaybackTreeView::colTitle));
  ASSERT_TRUE(row.isValid());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row.center());
  ASSERT_TRUE(test::RunEventsUntil([] { return OnlyItemDialog() != nullptr; }));
  TEditPlaylistItemForm* dialog = OnlyItemDialog();
  EXPECT_EQ(dialog->Item(), items[1]);
  EXPECT_TRUE(dialog->windowTitle().contains(QStringLiteral("Two")));

  // Ctrl+N saves the typed title and moves on; from the last row it wraps to the first. The keys
  // go to the dialog as the operator's window, not to the view behind it (whose Ctrl+P is PFL).
  QApplication::setActiveWindow(dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  auto* title = dialog->findChild<QLineEdit*>(QStringLiteral("edTitle"));
  title->setFocus();
  title->selectAll();
  QTest::keyClicks(title, QStringLiteral("Two edited"));
  QTest::keyClick(dialog, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(items[1]->GetTitle(), QStringLiteral("Two edited"));
  EXPECT_EQ(dialog->Item(), items[2]);
  QTest::keyClick(dialog, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(dialog->Item(), items[0]);
  EXPECT_EQ(view->FocusedItem(), items[0]);
  QTest::keyClick(dialog, Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(dialog->Item(), items[2]);
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
  ASSERT_TRUE(test::RunEventsUntil([] { return OpenEditPlaylistItemForms().empty(); }));

  // "Edit" opens the focused item of the view that has the focus.
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  view->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(test::RunEventsUntil([&] { return form.GetFocusedTreeView() == view; }));
  auto* edit = form.findChild<QAction*>(QStringLiteral("acProperties"));
  ASSERT_NE(edit, nullptr);
  edit->trigger();
  ASSERT_TRUE(test::RunEventsUntil([] { return OnlyItemDialog() != nullptr; }));
  EXPECT_EQ(OnlyItemDialog()->Item(), items[2]);
  QTest::mouseClick(OnlyItemDialog()->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
  ASSERT_TRUE(test::RunEventsUntil([] { return OpenEditPlaylistItemForms().empty(); }));
}

TEST(ItemEditing, EditMessageOpensTheDialogAndASingleDialogOptionKeepsItToOne) {
  TFormStart f(1);
  f.FixedPlacement();
  f.StartEngine(EditingClasses());
  Ref<TPlaybackControl> control = f.s.Control(0);
  std::vector<Ref<IPlaylistItem>> items;
  for (const char* title : {"One", "Two"}) {
    Ref<IPlaylistItem> item = f.s.env.instance->GetFactory()->CreateDummyPlaylistItem();
    item->SetTitle(QString::fromLatin1(title));
    control->Add(item);
    items.push_back(item);
  }
  TAutoMainForm& form = f.Show(EditingClasses());
  test::Settle();
  TPlaybackTreeView* view = form.PlaybackForm(0)->TreeView();
  IInstanceServices& services = f.Services();
  auto request = [&](const Ref<IPlaylistItem>& item, quintptr asking) {
    services.NotifyInstanceObservers(
        QStringLiteral("EDIT_PLAYLISTITEM"),
        {InterfaceToVariant(item), InterfaceToVariant(control->GetMetadataOfItem(item)),
         QVariant::fromValue<qulonglong>(asking)});
  };

  // The asking view is taken only when it is one of the window's own (Ctrl+N and Ctrl+P step
  // through its rows).
  request(items[0], reinterpret_cast<quintptr>(view));
  ASSERT_TRUE(test::RunEventsUntil([] { return OnlyItemDialog() != nullptr; }));
  EXPECT_EQ(OnlyItemDialog()->Item(), items[0]);
  EXPECT_EQ(OnlyItemDialog()->ExtData, view);
  // With the single-dialog option a second request opens nothing.
  services.SetOptions(services.GetOptions() + TGlobalOptions{goSinglePropertiesDialog});
  request(items[1], 12345);
  // A message after it shows that the request has been handled.
  test::TBroadcasts seen(*f.s.env.instance, {"EXECUTE"});
  services.NotifyInstanceObservers(QStringLiteral("EXECUTE"), {QStringLiteral("NOTHING")});
  ASSERT_TRUE(test::RunEventsUntil([&] { return !seen.Seen().isEmpty(); }));
  QApplication::processEvents();
  ASSERT_EQ(OpenEditPlaylistItemForms().size(), 1u);
  EXPECT_EQ(OnlyItemDialog()->Item(), items[0]);
  QTest::mouseClick(OnlyItemDialog()->findChild<QPushButton*>(QStringLiteral("btnCancel")),
                    Qt::LeftButton);
  ASSERT_TRUE(test::RunEventsUntil([] { return OpenEditPlaylistItemForms().empty(); }));

  // Without the option a second one opens beside the first; a number that is no view of the
  // window leaves the dialog without one.
  services.SetOptions(services.GetOptions() - TGlobalOptions{goSinglePropertiesDialog});
  request(items[0], 0);
  request(items[1], 12345);
  ASSERT_TRUE(test::RunEventsUntil([] { return OpenEditPlaylistItemForms().size() == 2; }));
  for (const auto& dialog : OpenEditPlaylistItemForms()) {
    EXPECT_EQ(dialog->ExtData, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
  }
  ASSERT_TRUE(test::RunEventsUntil([] { return OpenEditPlaylistItemForms().empty(); }));
}

}  // namespace
}  // namespace velora
