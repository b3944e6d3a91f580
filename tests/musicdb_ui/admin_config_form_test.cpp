// "Database Configuration" on the SQLite fixture, as administrator and as manager: what a manager
// sees and cannot change, the sub-playlist names with the gap refused before anything is written,
// the stations (the active one kept, both questions before a removal), the artist groups, the
// attribute lists written only when changed (with the restart notice), the values read back
// through "/config", and a write that fails half way naming what was written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QHeaderView>

#include "db_gui_fixture.h"
#include "framework/config_string_list.h"
#include "framework/persistent_storage.h"
#include "gui/gui_test_support.h"
#include "message_box_answers.h"
#include "musicdb_ui/db_admin_config_form.h"

namespace velora {
namespace {

// Drives the configuration dialog with simulated clicks and keys, then checks the outcome by
// asking the music database through its request routes rather than by reading the widgets. A test
// first calls Connect to get a user level and then Open, because the form is built on the
// connected music object; after that the click and typing helpers act on widgets found by object
// name. Message box texts come back from Click, so an empty list proves that nothing was asked or
// reported. The form lives in one member, and a second Open replaces it with a dialog that loads
// the stored values again.
class AdminConfig : public DBGUIFixture {
 protected:
  // The form was built on the fixture's music and gui objects, so it has to go before the base
  // class takes its own things down.
  void TearDown() override {
    form.reset();
    DBGUIFixture::TearDown();
  }
  // The level limit is set while the connection is inactive and counts from the next activation.
  // Calling this again switches the level over the same data, which is how a test stores values as
  // administrator and looks at them as manager. The assertion keeps a manager test from passing
  // with the wrong rights.
  void Connect(TDBUserLevel level) {
    music->SetActive(false);
    music->SetLimitUserLevel(level);
    music->SetActiveSync();
    ASSERT_EQ(music->GetPermissions()->GetUserLevel(), level);
  }
  // Waits until the window is exposed, because the simulated clicks that follow aim at positions
  // taken from the laid-out widgets.
  void Open() {
    form = std::make_unique<TDBAdminConfigForm>(nullptr, music, gui);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  // Returns a pointer, so it can't use ASSERT: a missing widget is reported by name, but the
  // caller still gets null and carries on with it.
  template <class T>
  T* Find(const char* name) {
    T* widget = test::Find<T>(form.get(), QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Clicks the button and answers the message boxes with the given buttons (one more box is
  // answered, so that an unexpected one shows in the texts); their texts.
  QStringList Click(QWidget* button, std::vector<QMessageBox::StandardButton> answers = {}) {
    QStringList texts;
    // The responder must exist before the click, since a modal box runs its own event loop inside
    // mouseClick and the call returns after the box has closed. With the answers Yes and Yes the
    // limit is 3, which leaves room for a closing notice as the third text.
    test::TModalResponder responder(test::AnswerMessageBoxes(texts, answers, int(answers.size()) + 1));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    // Lets boxes finish closing before the texts are returned. The result is not checked, so
    // running into the time limit shows up in the caller's expectations.
    test::RunEventsUntil([&] { return !QApplication::activeModalWidget(); }, 5000);
    return texts;
  }
  QStringList Click(const char* name, std::vector<QMessageBox::StandardButton> answers = {}) {
    return Click(Find<QWidget>(name), std::move(answers));
  }
  // Works for pages that belong directly to pcMain; pages of a nested tab widget need a second
  // setCurrentWidget on that widget.
  void ShowPage(const char* name) {
    auto* tabs = Find<QTabWidget>("pcMain");
    tabs->setCurrentWidget(Find<QWidget>(name));
  }
  // The cell editor open in the view.
  static QLineEdit* OpenEditor(QAbstractItemView* view) {
    // Item views create cell editors as children of the viewport. A closed editor may still be
    // waiting for its deletion there, hence the test for visibility.
    for (QLineEdit* edit : view->viewport()->findChildren<QLineEdit*>())
      if (edit->isVisible()) return edit;
    return nullptr;
  }
  // Types into a cell of the sub-playlist grid as a user does: click, type, Enter.
  void TypeCell(int row, int column, const QString& text) {
    auto* grid = Find<QTableWidget>("grdSubPlaylists");
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // grid itself. The page with the grid has to be the current one.
    const QPoint at = grid->visualItemRect(grid->item(row, column)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::keyClick(grid, Qt::Key_F2);
    QLineEdit* editor = OpenEditor(grid);
    ASSERT_NE(editor, nullptr);
    // Selects the old text so that the typing replaces it. An empty text would send no keys at all
    // and leave the old value, which is why emptying a cell takes the Delete key.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
      QTest::keyClick(editor, Qt::Key_Delete);
    else
      QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits the editor's text after the key has been handled, so pending events
    // must run before a caller reads the cell.
    QApplication::processEvents();
  }
  // Fills a new list on each call, so a text kept from before an action can be compared with one
  // read after it.
  Ref<TConfigStringList> Config(const QString& path = QStringLiteral("/config")) {
    Ref<TConfigStringList> values = TConfigStringList::Create();
    values->LoadMap(music->ProcessRequest(QStringLiteral("GET"), path, {}, nullptr, nullptr));
    return values;
  }
  // Station 1 is the station that is active in these tests.
  Ref<TConfigStringList> StationConfig() { return Config(QStringLiteral("/stations/1/config")); }
  // Joins the names in the order of the reply, so that one comparison covers number, order and
  // spelling.
  QString SubPlaylistNames() {
    Ref<IPersistentArray> subs =
        music->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/subplaylists"), {}, nullptr, nullptr)->AsArray();
    QStringList names;
    for (int i = 0; i < subs->GetCount(); ++i) names << subs->GetItem(i)->AsObject()->FindString(QStringLiteral("Name"), {});
    return names.join(u',');
  }
  // Looks for the ID in column 0. Null means that the station is not listed, which the removal
  // test uses as its proof.
  QTreeWidgetItem* StationRow(const QString& id) {
    auto* list = Find<QTreeWidget>("lvStations");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(0) == id) return list->topLevelItem(i);
    return nullptr;
  }
  // Clicks the row instead of setting the selection in code, so that whatever the form does on a
  // user's selection happens too. A failed assertion here leaves this helper but not the calling
  // test.
  void SelectStation(const QString& id) {
    auto* list = Find<QTreeWidget>("lvStations");
    QTreeWidgetItem* row = StationRow(id);
    ASSERT_NE(row, nullptr) << id.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
  }

  std::unique_ptr<TDBAdminConfigForm> form;
};

// Compared as a list with one element, so a test also fails when a second box appears next to the
// notice.
const QString kRestart = QStringLiteral("You must restart all running T&B ZENTARO instances for the changes to take effect.");

TEST_P(AdminConfig, BelowTheAdministratorEveryValueShowsAndNothingIsWritten) {
  Connect(ulAdmin);
  // Values that differ from what an empty configuration shows, for example 7 where the track
  // separation would be 3; otherwise the form could pass by showing its defaults.
  music->SetConfigValue(QStringLiteral("AutoCreateErrorItem"), QStringLiteral("on"));
  music->SetConfigValue(QStringLiteral("ArtistGroups"), QStringLiteral(R"([["A","B"],["C"]])"));
  music->SetConfigValue(QStringLiteral("TrackSeparation"), QStringLiteral("7"));
  Connect(ulManager);
  // Taken after the switch to manager and before the form opens. Comparing the whole texts also
  // catches a write to a key that this test doesn't name.
  const QString before = Config()->GetText(), stationBefore = StationConfig()->GetText();
  Open();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Database Configuration"));
  EXPECT_FALSE(form->Writable());
  EXPECT_EQ(Find<QTabWidget>("pcMain")->currentIndex(), 0);
  // The values show.
  EXPECT_TRUE(Find<QCheckBox>("cbAutoCreateErrorItem")->isChecked());
  EXPECT_EQ(Find<QDateEdit>("dtWeekReference")->date(), QDate(2017, 1, 2));  // none stored
  auto* groups = Find<QListWidget>("lvArtistGroups");
  ASSERT_EQ(groups->count(), 2);
  // A group is shown as its artists joined with a comma and a space: the stored [["A","B"],["C"]]
  // becomes the two rows "A, B" and "C".
  EXPECT_EQ(groups->item(0)->text(), QStringLiteral("A, B"));
  EXPECT_EQ(Find<QTreeWidget>("lvStations")->topLevelItemCount(), 2);
  EXPECT_EQ(Find<QSpinBox>("edTrackSeparation")->value(), 7);
  // Nothing can be changed.
  for (const char* name : {"btnAddStorage", "btnRemoveStorage", "btnAddStation", "btnRemoveStation", "btnRenameStation",
                           "btnAddGroup", "btnEditGroup", "btnDeleteGroup", "cbAutoCreateErrorItem",
                           "cbAutoCreateErrorItemFolder", "dtWeekReference", "cbArchivedFilenamesAttribute",
                           "btnImportSettings", "cbImportSettingsOverride", "cbVoiceTrackImportFolder", "SchedulerSettings"})
    EXPECT_FALSE(Find<QWidget>(name)->isEnabled()) << name;
  auto* grid = Find<QTableWidget>("grdSubPlaylists");
  // The grid is locked through the flags of its cells; column 1 holds the name.
  EXPECT_FALSE(grid->item(0, 1)->flags() & Qt::ItemIsEditable);
  // Station 3 is neither active nor the last one, so an administrator could remove it here. The
  // button staying disabled is therefore due to the user level.
  SelectStation(QStringLiteral("3"));
  EXPECT_FALSE(Find<QWidget>("btnRemoveStation")->isEnabled());
  // OK writes nothing and tells of no restart.
  EXPECT_TRUE(Click("btnOk").isEmpty());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(Config()->GetText(), before);
  EXPECT_EQ(StationConfig()->GetText(), stationBefore);
}

TEST_P(AdminConfig, UnchangedValuesAreWrittenBackWithoutRestartAndAChangedListNeedsOne) {
  Connect(ulAdmin);
  // One attribute list is stored and the other is left absent, which covers both ways in which a
  // list can be unchanged.
  const QString playlistXML = QStringLiteral("<StandardAttributes><StandardAttribute Name=\"Host\"/></StandardAttributes>");
  music->SetConfigValue(QStringLiteral("PlaylistAttributes"), playlistXML);
  Open();
  EXPECT_TRUE(form->Writable());
  EXPECT_EQ(Find<QDateEdit>("dtWeekReference")->date(), QDate(2017, 1, 2));
  EXPECT_TRUE(Click("btnOk").isEmpty());
  Ref<TConfigStringList> config = Config();
  // OK writes the plain values even when nobody touched them, so the defaults the form displayed
  // are now stored.
  EXPECT_EQ(config->ReadString(QStringLiteral("WeekReference"), {}), QStringLiteral("2017-01-02"));
  EXPECT_EQ(config->ReadString(QStringLiteral("AutoCreateErrorItem"), {}), QStringLiteral("off"));
  EXPECT_EQ(config->ReadString(QStringLiteral("ArtistGroups"), {}), QStringLiteral("[]"));
  EXPECT_EQ(config->ReadString(QStringLiteral("TrackSeparation"), {}), QStringLiteral("3"));
  EXPECT_EQ(config->ReadString(QStringLiteral("Dummy"), {}), QStringLiteral("off"));
  EXPECT_TRUE(config->ReadString(QStringLiteral("ImportOverwritePolicy"), {}).size() > 0);
  // The lists as they were: neither is written.
  EXPECT_EQ(config->ReadString(QStringLiteral("PlaylistAttributes"), {}), playlistXML);
  // The fallback "(none)" comes back when the key is missing, which tells a list that was not
  // written from one written as empty.
  EXPECT_EQ(config->ReadString(QStringLiteral("StandardAttributes"), QStringLiteral("(none)")), QStringLiteral("(none)"));
  EXPECT_EQ(StationConfig()->ReadString(QStringLiteral("ImportSettingsOverride"), {}), QStringLiteral("off"));

  // "Auto Setup..." adds the common fields to the standard attributes: written, restart told.
  Open();
  ShowPage("tsStandardAttributes");
  auto* editor = Find<QWidget>("StandardAttributesEditor");
  // The action is triggered directly, without a click on the tool bar.
  QAction* autoSetup = editor->findChild<QAction*>(QStringLiteral("acAutoSetup"));
  ASSERT_NE(autoSetup, nullptr);
  QStringList asked;
  {
    // Kept in its own block so that this responder is gone before Click sets up another one for
    // the OK button.
    test::TModalResponder responder(test::AnswerMessageBoxes(asked, {QMessageBox::Yes}, 1));
    autoSetup->trigger();
  }
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(Click("btnOk"), QStringList{kRestart});
  EXPECT_TRUE(Config()->ReadString(QStringLiteral("StandardAttributes"), {}).contains(QStringLiteral("Year")));
  // A change in one list must not cause the other to be rewritten with different text.
  EXPECT_EQ(Config()->ReadString(QStringLiteral("PlaylistAttributes"), {}), playlistXML);
}

TEST_P(AdminConfig, SubPlaylistNamesWithAGapAreRefusedBeforeAnythingIsWritten) {
  Connect(ulAdmin);
  Open();
  const QString before = SubPlaylistNames();
  ShowPage("tsSettings");
  // Clicks near the left edge, on the check mark: the centre of a wide check box can lie beside
  // its label, where a click does nothing. The changed box serves as the witness below, since a
  // write made before the names are checked would store it.
  QTest::mouseClick(Find<QCheckBox>("cbAutoCreateErrorItem"), Qt::LeftButton, {}, QPoint(6, 6));
  ShowPage("tsSubPlaylists");
  // Row 0 is the master playlist, named by the database.
  EXPECT_EQ(Find<QTableWidget>("grdSubPlaylists")->item(0, 1)->text(), QStringLiteral("Master Playlist"));
  // Row 2 gets a name while row 1 has none. That is the gap, and the message names the row number
  // 1.
  TypeCell(2, 1, QStringLiteral("Ads"));
  // Leaves the page with the error so that the check after OK can show that the form brings it
  // back.
  ShowPage("tsStorages");
  EXPECT_EQ(Click("btnOk"), QStringList{"You must specify a name for sub-playlist 1"});
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(Find<QTabWidget>("pcMain")->currentWidget()->objectName(), QStringLiteral("tsSubPlaylists"));
  EXPECT_EQ(SubPlaylistNames(), before);
  // The key is still absent although the box was ticked, so the refusal came before the first
  // write.
  EXPECT_EQ(Config()->ReadString(QStringLiteral("AutoCreateErrorItem"), QStringLiteral("(none)")), QStringLiteral("(none)"));

  // Rows 0 and 1 named, 2 emptied again: two entries; the duration is read as minutes and seconds.
  TypeCell(1, 1, QStringLiteral("News"));
  TypeCell(1, 3, QStringLiteral("1:30"));
  TypeCell(2, 1, QString());
  auto* grid = Find<QTableWidget>("grdSubPlaylists");
  // "1:30" is read as minutes and seconds and shown as 00:01:30; further down it is stored as 1 *
  // 60 + 30 = 90 seconds.
  EXPECT_EQ(grid->item(1, 3)->text(), QStringLiteral("00:01:30"));
  EXPECT_EQ(grid->item(2, 3)->text(), QString());
  EXPECT_EQ(Click("btnOk"), QStringList{kRestart});
  EXPECT_FALSE(form->isVisible());
  // The emptied row 2 at the end is no gap; the list simply ends after row 1.
  EXPECT_EQ(SubPlaylistNames(), QStringLiteral("Master Playlist,News"));
  Ref<IPersistentArray> subs =
      music->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/subplaylists"), {}, nullptr, nullptr)->AsArray();
  EXPECT_EQ(subs->GetItem(1)->AsObject()->FindNumber(QStringLiteral("TargetDuration"), 0), 90);
  EXPECT_EQ(Config()->ReadString(QStringLiteral("AutoCreateErrorItem"), {}), QStringLiteral("on"));
}

TEST_P(AdminConfig, StationsAddRenameAndRemoveButNeverTheActiveOne) {
  Connect(ulAdmin);
  Open();
  ShowPage("tsStations");
  SelectStation(QStringLiteral("1"));
  // With two stations the button is enabled even for the active one; the refusal comes as a
  // message after the click.
  EXPECT_TRUE(Find<QWidget>("btnRemoveStation")->isEnabled());
  EXPECT_EQ(Click("btnRemoveStation"), QStringList{"You cannot remove the station that is currently active."});
  EXPECT_NE(StationRow(QStringLiteral("1")), nullptr);

  // A removal asks twice; No to the second keeps the station.
  SelectStation(QStringLiteral("3"));
  // The row stays selected after the No, so the next removal needs no new selection.
  EXPECT_EQ(Click("btnRemoveStation", {QMessageBox::Yes, QMessageBox::No}).size(), 2);
  EXPECT_NE(StationRow(QStringLiteral("3")), nullptr);
  const QStringList texts = Click("btnRemoveStation", {QMessageBox::Yes, QMessageBox::Yes});
  // Two questions and the success notice, the last taken by the extra box that Click allows for.
  // This is an assertion because the texts are indexed next.
  ASSERT_EQ(texts.size(), 3);
  EXPECT_EQ(texts[0], QStringLiteral("Do you really want to remove the station \"Third\"? This cannot be undone."));
  EXPECT_TRUE(texts[1].startsWith(QStringLiteral("All data related to the station \"Third\" will be removed")));
  EXPECT_EQ(texts[2], QStringLiteral("The station \"Third\" was removed successfully. You should restart the software "
                                     "immediately for the changes to take effect."));
  EXPECT_EQ(StationRow(QStringLiteral("3")), nullptr);
  // One station left: it cannot be removed.
  SelectStation(QStringLiteral("1"));
  EXPECT_FALSE(Find<QWidget>("btnRemoveStation")->isEnabled());

  // A new station opens its name for editing; the typed name is stored.
  QTest::mouseClick(Find<QPushButton>("btnAddStation"), Qt::LeftButton);
  // The editor has to be open as soon as the click returns; nothing is waited for here.
  QLineEdit* editor = OpenEditor(Find<QTreeWidget>("lvStations"));
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, QStringLiteral("Night"));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the view takes the text over after the key
  // Read before OK is pressed: adding and renaming a station take effect at once, not with the
  // dialog's other values. Station 1 and the new one make two.
  Ref<IPersistentArray> stations =
      music->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/stations"), {}, nullptr, nullptr)->AsArray();
  QStringList names;
  for (int i = 0; i < stations->GetCount(); ++i) names << stations->GetItem(i)->AsObject()->FindString(QStringLiteral("Name"), {});
  EXPECT_EQ(names.size(), 2);
  EXPECT_EQ(names.last(), QStringLiteral("Night"));
  // OK still tells of the restart although the station changes were stored earlier.
  EXPECT_EQ(Click("btnOk"), QStringList{kRestart});
}

TEST_P(AdminConfig, ArtistGroupsAreEditedAndStoredWithOk) {
  Connect(ulAdmin);
  Open();
  // pcScheduler is a page of pcMain and a tab widget itself, so the outer page is chosen first and
  // the inner one after it.
  Find<QTabWidget>("pcMain")->setCurrentWidget(Find<QWidget>("pcScheduler"));
  Find<QTabWidget>("pcScheduler")->setCurrentWidget(Find<QWidget>("tsArtistGroups"));
  // Set up before the button is clicked, because the group dialog is modal and is filled in and
  // closed while that click is still running.
  test::TModalResponder responder({[](QWidget* modal) {
    auto* memo = test::Find<QPlainTextEdit>(modal, QStringLiteral("mmArtists"));
    ASSERT_NE(memo, nullptr);
    QTest::keyClicks(memo, QStringLiteral("Ann"));
    QTest::keyClick(memo, Qt::Key_Return);
    // The second Return leaves an empty line between the two artists, which must not become an
    // artist. The quotes in the next name test the escaping in the stored text.
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QStringLiteral("Bo \"B\""));
    QTest::mouseClick(test::Find<QPushButton>(modal, QStringLiteral("btnOk")), Qt::LeftButton);
  }});
  QTest::mouseClick(Find<QPushButton>("btnAddGroup"), Qt::LeftButton);
  ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  auto* groups = Find<QListWidget>("lvArtistGroups");
  ASSERT_EQ(groups->count(), 1);
  EXPECT_EQ(groups->item(0)->text(), QStringLiteral("Ann, Bo \"B\""));
  // Up to here the new group exists in the dialog alone; OK is what stores it.
  EXPECT_EQ(Config()->ReadString(QStringLiteral("ArtistGroups"), QStringLiteral("(none)")), QStringLiteral("(none)"));
  // No to the question keeps the group.
  groups->setCurrentRow(0);
  EXPECT_EQ(Click("btnDeleteGroup", {QMessageBox::No}), QStringList{"Delete selected artist group?"});
  EXPECT_EQ(groups->count(), 1);
  // Artist groups change without a restart notice, unlike the attribute lists.
  EXPECT_TRUE(Click("btnOk").isEmpty());
  EXPECT_EQ(Config()->ReadString(QStringLiteral("ArtistGroups"), {}), QStringLiteral(R"([["Ann","Bo \"B\""]])"));
}

TEST_P(AdminConfig, StoragesAreAddedEditedAndRemovedAtOnce) {
  Connect(ulAdmin);
  Open();
  auto* list = Find<TDBStorageTreeView>("tvStorages");
  ASSERT_EQ(list->RowCount(), 3);
  EXPECT_EQ(list->header()->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Items"));
  EXPECT_FALSE(Find<QWidget>("btnRemoveStorage")->isEnabled());
  const QString jingles = root.path() + QStringLiteral("/jingles");
  // Makes a handler that fills in the storage dialog and confirms it, used for adding and for
  // editing. The handler captures the texts by value because it runs after fill has returned.
  auto fill = [](const QString& name, const QString& location) {
    return [name, location](QWidget* modal) {
      for (const auto& [field, text] : {std::pair{"edName", name}, std::pair{"edDefaultLocation", location}}) {
        auto* edit = test::Find<QLineEdit>(modal, QString::fromLatin1(field));
        ASSERT_NE(edit, nullptr) << field;
        // Selects what the field already holds, so that typing replaces it; this matters when an
        // existing storage is edited.
        edit->selectAll();
        QTest::keyClicks(edit, text);
      }
      QTest::mouseClick(test::Find<QPushButton>(modal, QStringLiteral("btnOk")), Qt::LeftButton);
    };
  };
  {
    test::TModalResponder responder({fill(QStringLiteral("Jingles"), jingles)});
    QTest::mouseClick(Find<QPushButton>("btnAddStorage"), Qt::LeftButton);
    ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  }
  ASSERT_EQ(list->RowCount(), 4);
  // The new storage is expected in the last row, with its name in column 1 and its location in
  // column 2.
  const int added = list->RowCount() - 1;
  EXPECT_EQ(list->CellText(list->GetObject(added), 1), QStringLiteral("Jingles"));
  EXPECT_EQ(list->CellText(list->GetObject(added), 2), jingles);
  const QString id = list->GetDatabaseID(added);

  // A double-click edits the storage; the change is stored at once.
  {
    test::TModalResponder responder({fill(QStringLiteral("Idents"), jingles)});
    const QRect rect = list->visualRect(list->model()->index(added, 1));
    // The plain click makes the row the focused one before the double-click, and the removal
    // further down depends on that focus.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    ASSERT_TRUE(test::RunEventsUntil([&] { return responder.Done() && !QApplication::activeModalWidget(); }));
  }
  Ref<IPersistentObject> stored =
      music->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/storages/") + id, {}, nullptr, nullptr)->AsObject();
  EXPECT_EQ(stored->FindString(QStringLiteral("Name"), {}), QStringLiteral("Idents"));

  // The remove button works on the focused row, so the test stops here if that is not the storage
  // it added.
  ASSERT_EQ(list->GetDatabaseID(list->FocusedRow()), id);
  EXPECT_TRUE(Click("btnRemoveStorage").isEmpty());
  // RowOfID gives -1 for an ID that is not in the list.
  EXPECT_EQ(list->RowOfID(id), -1);
  EXPECT_EQ(Click("btnOk"), QStringList{kRestart});
}

// The database refuses the station's values: the global ones are written by then, and the
// message names them; the dialog stays open.
TEST_P(AdminConfig, AWriteThatFailsNamesTheValuesWrittenAndKeepsTheDialog) {
  Connect(ulAdmin);
  Open();
  // The trigger is created after the form has loaded and fails inserts into station_config alone,
  // so the global values still get through and the first station value does not.
  Exec(QStringLiteral("CREATE TRIGGER refuse_station_config BEFORE INSERT ON station_config "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  const QStringList texts = Click("btnOk");
  ASSERT_EQ(texts.size(), 1);
  // Compares the beginning alone, as the rest of the message goes on with the reason for the
  // failure.
  EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Writing \"ImportSettingsOverride\" failed: "))) << texts[0].toStdString();
  // The global values in their order, the import settings last; unchanged lists are not among them.
  EXPECT_TRUE(texts[0].contains(QStringLiteral(
      "\nAlready written: TrackSeparation, TrackSeparationPenalty, ArtistSeparation, ArtistSeparationPenalty, "
      "TitleSeparation, TitleSeparationPenalty, Dummy, ArchivedFilenamesAttribute, WeekReference, ArtistGroups, "
      "AutoCreateErrorItem, AutoCreateErrorItemFolder, ImportStorage, ")))
      << texts[0].toStdString();
  // Would match "StandardAttributes," or "PlaylistAttributes,". The listed
  // "ArchivedFilenamesAttribute," has no s before its comma and doesn't match.
  EXPECT_FALSE(texts[0].contains(QStringLiteral("Attributes,"))) << texts[0].toStdString();
  EXPECT_TRUE(form->isVisible());
  // The values written before the failure stay stored; they are not rolled back.
  EXPECT_EQ(Config()->ReadString(QStringLiteral("WeekReference"), {}), QStringLiteral("2017-01-02"));
}

// Runs the suite for the first entry of the dialect table.
INSTANTIATE_TEST_SUITE_P(SQLite, AdminConfig, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
