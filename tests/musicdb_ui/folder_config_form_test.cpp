// Folder properties on the SQLite fixture: what a folder without configuration shows, what OK
// writes (the separations also without the override), a failing save, and the separation panel's
// number fields as typed into.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "gui/gui_test_support.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb_ui/db_browser_tree_view.h"
#include "musicdb_ui/db_folder_config_form.h"
#include "musicdb_ui/db_item_tree_view.h"

namespace velora {
namespace {

using test::Find;
using test::RunEventsUntil;
using test::TModalResponder;

// Drives the folder properties dialog with simulated clicks and key presses on a real database,
// then checks the outcome by another route: the stored key/value map, a newly built dialog or the
// settings read back from the scheduler panel. Tests of the dialog first connect and create a
// folder below "root", whose ID ties the dialog, the stored configuration and the window title
// together. Where a modal window is expected, its responder is set up before the click or trigger
// that opens it.
class FolderConfig : public DBConnectionFixture {
 protected:
  // Asks the database's request route instead of the form, so an error made alike in the form's
  // loading and saving can't hide. The map holds every value as text, which is why the tests
  // compare with strings such as "off" and "9".
  Ref<IStrings> StoredConfig(Ref<TBaseDBConnection>& c, const QString& folder) {
    Ref<IStrings> values = TStringsAdapter::Create();
    values->LoadMap(c->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/folders/%1/config").arg(folder), {},
                                      nullptr, nullptr));
    return values;
  }
  // A click on the page's tab.
  static void ShowPage(QWidget* form, int page) {
    auto* tabs = Find<QTabWidget>(form, QStringLiteral("pcMain"));
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(page).center());
    // ASSERT_EQ leaves only this helper when it fails; the calling test records the failure and
    // runs on.
    ASSERT_EQ(tabs->currentIndex(), page);
  }
  // Clears the field first, so the text doesn't mix with the old value. The keys arrive one at a
  // time: for "200" the box sees 2, 20 and then 200, and its limits have to cope with each step.
  static void Type(QWidget* form, const QString& name, const QString& text) {
    auto* box = Find<TClampingSpinBox>(form, name);
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
  }
};

TEST_P(FolderConfig, AFolderWithoutConfigurationShowsTheDatabaseDefaultsAndOkStoresThem) {
  Ref<TBaseDBConnection> c = Connected();
  // 9 stands apart from the 3 expected for the track and title separations, so finding it in the
  // panel shows that it came from the database configuration.
  c->SetConfigValue(QStringLiteral("ArtistSeparation"), QStringLiteral("9"));
  const QString folder = c->CreateFolder(QStringLiteral("Pop"), QStringLiteral("root"));
  TDBFolderConfigForm form(nullptr, folder, c, instance);
  form.show();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Folder Properties (ID: %1)").arg(folder));
  EXPECT_TRUE(Find<QLineEdit>(&form, QStringLiteral("edOpener"))->text().isEmpty());
  EXPECT_TRUE(Find<QLineEdit>(&form, QStringLiteral("edCloser"))->text().isEmpty());
  EXPECT_FALSE(Find<QCheckBox>(&form, QStringLiteral("cbImportSettingsOverride"))->isChecked());
  auto* schedulerOverride = Find<QCheckBox>(&form, QStringLiteral("cbSchedulerSettingsOverride"));
  EXPECT_FALSE(schedulerOverride->isChecked());
  auto* panel = Find<TEditDBSchedulerSettingsForm>(&form, QStringLiteral("EditDBSchedulerSettingsForm"));
  EXPECT_FALSE(panel->isVisibleTo(&form));
  // The panel is filled even while it is hidden, since OK stores its values with the override off
  // too.
  const TDBSchedulerSettings shown = panel->GetSettings();
  EXPECT_EQ(shown.TrackSeparation, 3);
  EXPECT_EQ(shown.ArtistSeparation, 9);
  EXPECT_EQ(shown.TitleSeparationPenalty, 1);

  QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnOk")), Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  Ref<IStrings> stored = StoredConfig(c, folder);
  EXPECT_EQ(stored->GetValue(QStringLiteral("SchedulerSettingsOverride")), QStringLiteral("off"));
  EXPECT_EQ(stored->GetValue(QStringLiteral("ImportSettingsOverride")), QStringLiteral("off"));
  // The two lists run in parallel: keys[2], ArtistSeparation, belongs to values[2], the "9" of the
  // database, which is now part of the folder's own configuration.
  const QStringList keys{"TrackSeparation", "TrackSeparationPenalty", "ArtistSeparation",
                         "ArtistSeparationPenalty", "TitleSeparation", "TitleSeparationPenalty"};
  const QStringList values{"3", "2", "9", "1", "3", "1"};
  for (int i = 0; i < keys.size(); ++i) EXPECT_EQ(stored->GetValue(keys[i]), values[i]) << keys[i].toStdString();
  EXPECT_EQ(stored->GetValue(QStringLiteral("ImportOverwritePolicy")), QStringLiteral("Rename"));
}

TEST_P(FolderConfig, TheFoldersOwnValuesComeBackAndTheOverrideShowsThePanel) {
  Ref<TBaseDBConnection> c = Connected();
  const QString folder = c->CreateFolder(QStringLiteral("Pop"), QStringLiteral("root"));
  {
    // The first dialog lives in its own block and is destroyed before the second is built, so the
    // values can only come back through the database.
    TDBFolderConfigForm form(nullptr, folder, c, instance);
    form.show();
    // isVisibleTo() takes the widgets between panel and dialog into account, and a tab widget
    // hides the pages that aren't in front. Page 1 must therefore be current for the panel check
    // below.
    ShowPage(&form, 1);
    QTest::mouseClick(Find<QCheckBox>(&form, QStringLiteral("cbSchedulerSettingsOverride")), Qt::LeftButton);
    auto* panel = Find<TEditDBSchedulerSettingsForm>(&form, QStringLiteral("EditDBSchedulerSettingsForm"));
    EXPECT_TRUE(panel->isVisibleTo(&form));
    Type(&form, QStringLiteral("edTitleSeparation"), QStringLiteral("12"));
    ShowPage(&form, 0);
    QTest::mouseClick(Find<QCheckBox>(&form, QStringLiteral("cbImportSettingsOverride")), Qt::LeftButton);
    QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnOk")), Qt::LeftButton);
    ASSERT_EQ(form.result(), QDialog::Accepted);
  }
  // This dialog is never shown, so its constructor alone has to load the stored values.
  TDBFolderConfigForm again(nullptr, folder, c, instance);
  EXPECT_TRUE(Find<QCheckBox>(&again, QStringLiteral("cbSchedulerSettingsOverride"))->isChecked());
  EXPECT_TRUE(Find<QCheckBox>(&again, QStringLiteral("cbImportSettingsOverride"))->isChecked());
  EXPECT_EQ(Find<TEditDBSchedulerSettingsForm>(&again, QStringLiteral("EditDBSchedulerSettingsForm"))
                ->GetSettings()
                .TitleSeparation,
            12);
}

TEST_P(FolderConfig, AFailingSaveKeepsTheDialogOpenWithTheInput) {
  Ref<TBaseDBConnection> c = Connected();
  const QString folder = c->CreateFolder(QStringLiteral("Pop"), QStringLiteral("root"));
  TDBFolderConfigForm form(nullptr, folder, c, instance);
  form.show();
  ShowPage(&form, 1);
  QTest::mouseClick(Find<QCheckBox>(&form, QStringLiteral("cbSchedulerSettingsOverride")), Qt::LeftButton);
  // The table goes away behind the dialog's back.
  Exec(QStringLiteral("DROP TABLE folder_config"));
  QString shown;
  // Set up before OK is clicked: a message box running its own event loop would hold the click
  // until something closes it. The text is copied because the box may be gone when it is checked.
  TModalResponder answers({[&](QWidget* modal) {
    shown = static_cast<QMessageBox*>(modal)->text();
    static_cast<QMessageBox*>(modal)->accept();
  }});
  QTest::mouseClick(Find<QPushButton>(&form, QStringLiteral("btnOk")), Qt::LeftButton);
  RunEventsUntil([&] { return answers.Done(); });
  EXPECT_FALSE(shown.isEmpty());
  EXPECT_TRUE(form.isVisible());
  // The ticked override was never stored, so it stands for the user's input that must survive the
  // error.
  EXPECT_TRUE(Find<QCheckBox>(&form, QStringLiteral("cbSchedulerSettingsOverride"))->isChecked());
  form.reject();
}

TEST_P(FolderConfig, TypedSeparationsAreClampedAndLettersKeepTheValue) {
  Ref<TBaseDBConnection> c = Connected();
  TEditDBSchedulerSettingsForm panel(nullptr, c, instance);
  panel.show();
  // Only TrackSeparation is changed here; the untouched TitleSeparation must come back as its
  // default 3 at the end.
  TDBSchedulerSettings start;
  start.TrackSeparation = 5;
  panel.SetSettings(start);
  // Both numbers lie above the upper limit of their field and must end at that limit: 200 becomes
  // 168 and 5000 becomes 1000.
  Type(&panel, QStringLiteral("edArtistSeparation"), QStringLiteral("200"));
  Type(&panel, QStringLiteral("edArtistSeparationPenalty"), QStringLiteral("5000"));
  auto* track = Find<TClampingSpinBox>(&panel, QStringLiteral("edTrackSeparation"));
  track->setFocus();
  // End puts the cursor behind the 5 and drops any selection, so the letters would be appended,
  // not typed over the value.
  QTest::keyClick(track, Qt::Key_End);
  QTest::keyClicks(track, QStringLiteral("ab"));
  const TDBSchedulerSettings read = panel.GetSettings();
  EXPECT_EQ(read.ArtistSeparation, 168);
  EXPECT_EQ(read.ArtistSeparationPenalty, 1000);
  EXPECT_EQ(read.TrackSeparation, 5);
  EXPECT_EQ(read.TitleSeparation, 3);
}

TEST_P(FolderConfig, TheCategoryTreeOpensTheFocusedFoldersProperties) {
  Ref<TBaseDBConnection> c = Connected();
  const QString folder = c->CreateFolder(QStringLiteral("Morning"), QStringLiteral("root"));
  // The tree gets a pointer to the list. Declared first, the list is destroyed last and outlives
  // the tree.
  TDBItemTreeView list(nullptr, instance, c);
  TDBBrowserTreeView tree(nullptr, instance, c, &list);
  tree.show();
  // Expanded from the top down, since a node below a collapsed parent has no visible rectangle to
  // click on.
  tree.Expand(tree.DBRoot());
  tree.Expand(tree.FolderRoot());
  QStandardItem* node = TDBBrowserTreeView::ChildByCaption(tree.FolderRoot(), QStringLiteral("Morning"));
  ASSERT_NE(node, nullptr);
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(node->index()).center());
  ASSERT_EQ(tree.FocusedFolder(), folder);
  QAction* entry = tree.ContextMenu()->findChild<QAction*>(QStringLiteral("miFolderConfig"));
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->isVisible());
  EXPECT_TRUE(entry->isEnabled());
  QString title;
  TModalResponder answers({[&](QWidget* modal) {
    title = modal->windowTitle();
    static_cast<QDialog*>(modal)->reject();
  }});
  entry->trigger();
  RunEventsUntil([&] { return answers.Done(); });
  EXPECT_EQ(title, QStringLiteral("Folder Properties (ID: %1)").arg(folder));
}

// TEST_P cases run only through an instantiation; this one passes just the first dialect.
INSTANTIATE_TEST_SUITE_P(SQLite, FolderConfig, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
