// The cue editor page (favourite markers as set text, the stutter option, the waveform keys it
// owns) and the default folders page edited in its tree with real clicks and keys.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>

#include "config_pages_test_support.h"
#include "gui/gui_config_pages.h"
#include "gui_test_support.h"

using namespace velora;
using velora::test::Find;

namespace {

class GUIPages : public ::testing::Test {
 protected:
  GUIPages() : page_(root_.path()) {}
  IConfiguration& Config() { return page_.Config(); }
  // Must stay before page_, whose constructor takes this folder's path; it is also removed only
  // after the instance is gone.
  QTemporaryDir root_;
  test::TPageInstance page_;
};

TEST_F(GUIPages, CueEditorFavouritesOptionsAndWaveformKeys) {
  struct Case {
    std::vector<TCuePositionType> ticked;
    const char* stored;
  };
  // No marker at all is stored as "-", which differs from the empty text that ReadString gives
  // below for a missing key. Several markers are joined by commas under their enum names.
  const Case cases[] = {{{}, "-"}, {{ptCueIn, ptFadeOut}, "CueIn,FadeOut"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    TCueEditorConfigPageForm form(nullptr, page_.instance, false);
    auto* markers = Find<QListWidget>(&form, "clbFavoriteMarkers");
    ASSERT_EQ(markers->count(), 16);
    // The page opens with ticks of its own, from the defaults or from the previous case, so all
    // are cleared before the wanted ones are set.
    for (int i = 0; i < 16; ++i) markers->item(i)->setCheckState(Qt::Unchecked);
    // Rows follow the enum, so a cue position type serves directly as the row number.
    for (TCuePositionType type : c.ticked) markers->item(type)->setCheckState(Qt::Checked);
    form.SavePermanently();
    EXPECT_EQ(Config().ReadString(ccGUI, "CueEditor", "FavoriteMarkers", {}), QString::fromLatin1(c.stored));
  }
  // Opened after the loop, so it must show the set stored by the last case, CueIn and FadeOut.
  TCueEditorConfigPageForm form(nullptr, page_.instance, false);
  EXPECT_EQ(Find<QListWidget>(&form, "clbFavoriteMarkers")->item(ptFadeOut)->checkState(), Qt::Checked);
  auto* options = Find<QListWidget>(&form, "clbOptions");
  ASSERT_EQ(options->count(), 1);
  EXPECT_EQ(options->item(0)->checkState(), Qt::Unchecked);
  auto* waveform = Find<QListWidget>(&form, "clbWaveformOptions");
  ASSERT_EQ(waveform->count(), 12);
  EXPECT_EQ(waveform->item(0)->text(), QStringLiteral("Live update"));
  options->item(0)->setCheckState(Qt::Checked);
  form.SavePermanently();
  EXPECT_EQ(Config().ReadString(ccGUI, "CueEditor", "Stutter", {}), QStringLiteral("on"));
  // Walks through the enum and not through the rows of the list, because the options that have no
  // row must be checked as well.
  for (int i = 0; i < TEnum<TWaveformOption>::Count(); ++i) {
    const auto option = TWaveformOption(i);
    const QString key = QStringLiteral("Waveform") + TEnum<TWaveformOption>::ToKey(option);
    const QString stored = Config().ReadString(ccGUI, "CueEditor", key, "(none)");
    // These four are not the page's to write, so their keys must still be missing. For the rest,
    // bit i of 0x3774 gives the state of option i: bits 2, 4, 5, 6, 8, 9, 10, 12 and 13 are on.
    if (option == woVisible || option == woTitles || option == woSeeking || option == woReadOnly)
      EXPECT_EQ(stored, QStringLiteral("(none)")) << key.toStdString();
    else
      EXPECT_EQ(stored, (0x3774u >> i & 1) ? QStringLiteral("on") : QStringLiteral("off")) << key.toStdString();
  }
}

TEST_F(GUIPages, DefaultDirectoriesEditedInTheTree) {
  // Written before the form is built, since the tree is filled from the configuration when the
  // page opens.
  Config().WriteString(ccDefaultDirectories, "DefaultDirectories", "OpenPlaylist", "/data/playlists");
  TDefaultDirectoriesConfigPageForm form(nullptr, page_.instance, false);
  form.resize(600, 600);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTreeWidget* tree = form.Directories();
  ASSERT_EQ(tree->topLevelItemCount(), 19);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("AddDirectoryBrowser"));
  EXPECT_EQ(tree->topLevelItem(18)->text(0), QStringLiteral("FileRecorder"));
  EXPECT_EQ(tree->topLevelItem(8)->text(1), QStringLiteral("/data/playlists"));

  // Clicking a row opens the folder editor at once; typing and moving on writes the row.
  auto editor = [&] { return tree->viewport()->findChild<QLineEdit*>("edFolder"); };
  // Answers false on a timeout instead of using ASSERT, which GoogleTest allows only in functions
  // returning void. Without the first wait, editor() could find the old row's editor and report
  // success too early.
  auto clickRow = [&](int row) {
    // The editor of the row before goes first.
    if (!test::RunEventsUntil([&] { return editor() == nullptr; }, 5000)) return false;
    const QRect rect = tree->visualItemRect(tree->topLevelItem(row));
    // visualItemRect gives viewport coordinates, so the click has to go to the viewport and not to
    // the tree itself.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(20, rect.center().y()));
    return test::RunEventsUntil([&] { return editor() != nullptr; }, 5000);
  };
  ASSERT_TRUE(clickRow(8));
  QLineEdit* edit = tree->viewport()->findChild<QLineEdit*>("edFolder");
  EXPECT_EQ(edit->text(), QStringLiteral("/data/playlists"));
  // Selecting everything and pressing Backspace leaves an empty text, and Return commits it, so
  // row 8 must end up with no folder.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Return);
  ASSERT_TRUE(clickRow(2));
  // The editor is looked up again, as the one from row 8 is gone. No Return follows, so the text
  // exists only in the open editor when the save begins.
  QTest::keyClicks(tree->viewport()->findChild<QLineEdit*>("edFolder"), "/data/export");
  // Saving ends the running edit and keeps its text.
  form.SavePermanently();
  EXPECT_EQ(tree->topLevelItem(8)->text(1), QString());
  const QString ini = test::IniFileText(page_, ccDefaultDirectories);
  // The line break right after the equals sign shows that the key is kept with an empty value.
  EXPECT_TRUE(ini.contains(QStringLiteral("OpenPlaylist=\r\n"))) << ini.toStdString();
  EXPECT_TRUE(ini.contains(QStringLiteral("ExportDatabase=/data/export\r\n"))) << ini.toStdString();
  // One key for each of the 19 rows, the blank ones included. The count works because no folder
  // used here contains an equals sign itself.
  EXPECT_EQ(ini.count(QStringLiteral("=")), 19);
}

}  // namespace
