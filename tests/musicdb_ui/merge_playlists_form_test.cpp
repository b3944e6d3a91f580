// The merge window on a real conflict: two users load one stored hour, the remote one saves
// first, the local save is refused, and the line-up of base, local and remote versions is shown
// and resolved by mouse and keyboard; the merged hour is saved on the stored version and read
// back.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "editors/tools/text_playlist_view.h"
#include "gui/gui_test_support.h"
#include "model/item_metadata.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/playlist_version_info.h"
#include "musicdb_ui/merge_playlists_form.h"

namespace velora {
namespace {

class MergeWindow : public DBConnectionFixture {
protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    c = Connected();
    ASSERT_TRUE(TryEncodeDateTime(2024, 3, 5, 14, 0, 0, 0, slot));
  }
  void TearDown() override {
    c.reset();
    DBConnectionFixture::TearDown();
  }
  Ref<IPlaylistItem> Song(const QString& title) {
    return FileItem(storageRoot + QStringLiteral("/pop/%1.mp3").arg(title), title);
  }
  static QStringList Titles(const Ref<IPlaylist>& list) {
    QStringList titles;
    for (int i = 0; i < list->GetCount(); ++i) titles << list->GetItem(i)->GetArtist() + u'/' + list->GetItem(i)->GetTitle();
    return titles;
  }
  // Double-clicks a cell of the line-up.
  static void DoubleClick(QTreeWidget* tree, int row, int column) {
    const QRect rect = tree->visualRect(tree->model()->index(row, column));
    // The view edits on a double click only where the mouse went down before.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
  }
  static QComboBox* CellEditor(QTreeWidget* tree) { return tree->findChild<QComboBox*>(QStringLiteral("cbCellEditor")); }
  // Any cell editor open in the view, the plain text one included.
  static bool Editing(QTreeWidget* tree) {
    for (QWidget* child : tree->viewport()->findChildren<QWidget*>())
      if (child->isVisible() && (qobject_cast<QLineEdit*>(child) || qobject_cast<QComboBox*>(child))) return true;
    return false;
  }
  // Chooses a caption in the open cell editor with the keyboard and confirms with Enter.
  static void Choose(QTreeWidget* tree, const QString& caption) {
    QComboBox* box = CellEditor(tree);
    ASSERT_NE(box, nullptr);
    const int target = box->findText(caption);
    ASSERT_GE(target, 0);
    while (box->currentIndex() < target) QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > target) QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Return);
    // The closed editor goes at the next turn of the event loop.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  Ref<TBaseDBConnection> c;
  TDateTime slot = 0;
};

TEST_P(MergeWindow, ConflictResolvedByHandAndSavedOnTheStoredVersion) {
  Ref<IPlaylist> stored = instance->GetFactory()->CreatePlaylist();
  for (const char* title : {"A", "B", "C"}) stored->Add(Song(QString::fromLatin1(title)));
  c->SavePlaylist(slot, 0, stored);

  // Both users load version 1. The remote one changes B and puts a back-timed D at the end,
  // and saves first.
  Ref<IPlaylistVersionInfo> localVersion, remoteVersion;
  Ref<IPlaylist> base = c->GetPlaylistEx(slot, c->GetStation(), 0, localVersion);
  Ref<IPlaylist> ours = instance->GetFactory()->CreatePlaylist();
  ours->Copy(base);
  Ref<IPlaylist> remote = c->GetPlaylistEx(slot, c->GetStation(), 0, remoteVersion);
  remote->GetItem(1)->SetArtist(QStringLiteral("Remote"));
  Ref<IPlaylistItem> d = Song(QStringLiteral("D"));
  d->SetTiming(timBacktimed);
  remote->Add(d);
  c->SavePlaylistEx(slot, 0, remote, remoteVersion, false);

  // The local user changes B as well, removes C and adds a hard fixed-time X; the save is refused.
  ours->GetItem(1)->SetArtist(QStringLiteral("Local"));
  ours->Delete(2);
  Ref<IPlaylistItem> x = Song(QStringLiteral("X"));
  x->SetTiming(timHard);
  x->SetFixTime((14 * 3600 + 30 * 60 + 15) / 86400.0);
  ours->Add(x);
  const QString refused = Failure([&] { c->SavePlaylistEx(slot, 0, ours, localVersion, false); });
  ASSERT_TRUE(refused.startsWith(QStringLiteral("409 "))) << refused.toStdString();

  Ref<IPlaylistVersionInfo> storedVersion;
  Ref<IPlaylist> theirs = c->GetPlaylistEx(slot, c->GetStation(), 0, storedVersion);
  TPlaylistMerger merger(instance, 3);
  merger.SetPlaylist(msBase, base);
  merger.SetPlaylist(msOurs, ours);
  merger.SetPlaylist(msTheirs, theirs);
  merger.Diff();
  merger.AutoResolve(icState, crTheirs);

  TMergePlaylistsForm form(nullptr, &merger, instance);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Merge Playlists"));
  form.resize(1000, 600);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  auto* tree = form.findChild<QTreeWidget*>(QStringLiteral("vtDiff"));
  auto* save = form.findChild<QPushButton*>(QStringLiteral("btnSave"));
  auto* cannot = form.findChild<QLabel*>(QStringLiteral("lblCannotMerge"));
  auto* result = form.findChild<TTextPlaylistTreeView*>(QStringLiteral("vtResult"));
  ASSERT_TRUE(tree && save && cannot && result);

  // A, B (changed on both sides), X (added locally), C (removed locally), D (added remotely).
  ASSERT_EQ(tree->topLevelItemCount(), 5);
  struct {
    const char *Local, *Remote;
    int LocalState, RemoteState;
    const char* Action;
  } rows[] = {
      {"Artist - A", "Artist - A", dsSame, dsSame, ""},
      {"Local - B", "Remote - B", dsChanged, dsChanged, "Select..."},
      // A local addition after the last common entry stays there; the remote side holds nothing.
      {"14:30:15: Artist - X", "", dsAdded, dsSame, ""},
      {"Artist - C", "Artist - C", dsRemoved, dsSame, ""},
      {"", "<< Artist - D", dsSame, dsAdded, ""},
  };
  for (int row = 0; row < 5; ++row) {
    QTreeWidgetItem* node = tree->topLevelItem(row);
    SCOPED_TRACE(row);
    EXPECT_EQ(node->text(0), QString::fromLatin1(rows[row].Local));
    EXPECT_EQ(node->text(1), QString::fromLatin1(rows[row].Remote));
    EXPECT_EQ(node->text(2), QString::fromLatin1(rows[row].Action));
    EXPECT_EQ(node->background(0).color(), TMergePlaylistsForm::StateColor(rows[row].LocalState));
    EXPECT_EQ(node->background(1).color(), TMergePlaylistsForm::StateColor(rows[row].RemoteState));
    const int local = rows[row].LocalState;
    EXPECT_EQ(node->font(0).bold(), local == dsAdded || local == dsChanged);
    EXPECT_EQ(node->font(0).strikeOut(), local == dsRemoved);
    if (local == dsRemoved) {
      EXPECT_EQ(node->foreground(0).color(), QColor(128, 128, 128));
    }
  }
  EXPECT_EQ(TMergePlaylistsForm::StateColor(dsAdded), QColor(182, 248, 206));
  EXPECT_EQ(TMergePlaylistsForm::StateColor(dsRemoved), QColor(246, 200, 200));
  EXPECT_EQ(TMergePlaylistsForm::StateColor(dsChanged), QColor(248, 243, 182));
  EXPECT_FALSE(save->isEnabled());
  EXPECT_TRUE(cannot->isVisible());
  EXPECT_EQ(cannot->text(), QStringLiteral("Cannot merge. Please resolve all conflicts."));
  // The change columns share the room the action column leaves.
  EXPECT_LE(std::abs(tree->columnWidth(0) - tree->columnWidth(1)), 1);

  // Rows without a conflict and the change columns cannot be edited.
  DoubleClick(tree, 0, 2);
  EXPECT_FALSE(Editing(tree));
  DoubleClick(tree, 1, 0);
  EXPECT_FALSE(Editing(tree));
  DoubleClick(tree, 1, 1);
  EXPECT_FALSE(Editing(tree));

  // The conflict: keep the remote change.
  DoubleClick(tree, 1, 2);
  Choose(tree, QStringLiteral("Keep remote change"));
  EXPECT_EQ(merger.GetDiffItem(1).Resolution[icItem], crTheirs);
  EXPECT_EQ(tree->topLevelItem(1)->text(2), QStringLiteral("Keep remote change"));
  EXPECT_TRUE(save->isEnabled());
  EXPECT_FALSE(cannot->isVisible());
  EXPECT_EQ(Titles(form.ResultPlaylist()),
            (QStringList{"Artist/A", "Remote/B", "Artist/X", "Artist/D"}));
  EXPECT_TRUE(test::RunEventsUntil([&] { return result->Model().Nodes().size() == 4u; }, 5000));

  // "Select..." makes it open again.
  DoubleClick(tree, 1, 2);
  Choose(tree, QStringLiteral("Select..."));
  EXPECT_EQ(merger.GetDiffItem(1).Resolution[icItem], crUnknown);
  EXPECT_FALSE(save->isEnabled());
  EXPECT_TRUE(cannot->isVisible());

  // "Auto...", using both.
  QMenu* menu = form.AutoMenu();
  QTimer::singleShot(50, [menu] {
    for (QAction* action : menu->actions())
      if (action->text() == QStringLiteral("Automatically resolve, using both"))
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
  });
  QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("btnAuto")), Qt::LeftButton);
  ASSERT_TRUE(test::RunEventsUntil([&] { return save->isEnabled(); }, 5000));
  EXPECT_EQ(tree->topLevelItem(1)->text(2), QStringLiteral("Keep both items"));
  EXPECT_EQ(Titles(form.ResultPlaylist()),
            (QStringList{"Artist/A", "Local/B", "Remote/B", "Artist/X", "Artist/D"}));

  QTest::mouseClick(save, Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Accepted);

  // The caller builds the merged hour and saves it on the version now stored.
  Ref<IPlaylist> merged;
  ASSERT_TRUE(merger.TryMerge(merged));
  c->SavePlaylistEx(slot, 0, merged, storedVersion, false);
  Ref<IPlaylistVersionInfo> back;
  EXPECT_EQ(Titles(c->GetPlaylistEx(slot, c->GetStation(), 0, back)),
            (QStringList{"Artist/A", "Local/B", "Remote/B", "Artist/X", "Artist/D"}));
}

INSTANTIATE_TEST_SUITE_P(SQLite, MergeWindow, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
