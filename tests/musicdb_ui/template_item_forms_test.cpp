// The dialogs of template positions, music block entries and transition rules on an SQLite music
// database: what each shows of its object, what OK writes back (read again through the template
// routes), the hour grid as clicked, the timing controls, the attribute filters with the values
// the database knows, the region mappings and the specific item's duration.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTreeView>

#include "application/standard_attributes.h"
#include "db_gui_fixture.h"
#include "gui/gui_test_support.h"
#include "musicdb/db_advertising.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/db_template_item_forms.h"
#include "musicdb_ui/select_item_form.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// Drives the position, block entry and transition rule dialogs with mouse and key events against a
// music database. A test creates an object through the factory, sets its stored values, opens the
// dialog for it with Open and compares the controls. It then clicks OK or calls Save, and checks
// either the object itself or the copy that ThroughTheRoutes loads back from the database. The
// edit data is passed to the dialogs by address, so a test changes its folders or column before it
// calls Open.
class TemplateItemForms : public DBGUIFixture {
 protected:
  void SetUp() override {
    // Four regions, so the region container has tabs.
    for (int i = 1; i <= 4; ++i)
      mainSettings.emplace_back(QStringLiteral("Regions"), QStringLiteral("Item%1").arg(i),
                                QStringLiteral("Region %1").arg(QChar(u'A' + i - 1)));
    // The settings are filled before the base set-up runs, so it already finds Item1 to Item4 as
    // "Region A" to "Region D". The region test relies on this order: tab index 2 must read
    // "Region C".
    DBGUIFixture::SetUp();
    music->SetActiveSync();
    data.Connection = music;
    // A snapshot of the folders that exist now. A test that creates folders has to fetch the list
    // again before it opens a dialog, or its combo box will not offer them.
    data.Folders = GetFolderList(music->GetFolders(QStringLiteral("root")), true);
    data.SubPlaylists = TStringsAdapter::Create();
    // The order matters because positions store a sub-playlist as a zero-based index: 0 is "News",
    // 1 is "Jingles", 2 is "Ads". Indexes from 3 up stand for mappings beyond the list.
    for (const char* name : {"News", "Jingles", "Ads"}) data.SubPlaylists->Add(QString::fromLatin1(name));
  }

  template <class T = IDBTemplateItem>
  Ref<T> NewItem(const char* classID) {
    // The object is requested by its class ID and cast to the interface the test needs. The cast
    // gives null when the class does not implement T, so a wrong pairing of T and class ID shows
    // up as a null reference.
    return std::dynamic_pointer_cast<T>(gui->GetFactory()->CreateObjectByClassID(
        QString::fromLatin1(IDBTemplateItem::IID), QString::fromLatin1(classID)));
  }
  // The dialog the factory picks, shown and filled.
  std::unique_ptr<TBaseConfigForm> Open(const Ref<IInterface>& object, void* editData) {
    // The edit data is an untyped pointer, so the compiler cannot check it against the dialog.
    // Positions take a TEditDBTemplateData, music block entries a TEditDBMusicBlockConfigData and
    // transition rules a TEditDBTransitionRuleListConfigData. A null result means that no adapter
    // was found for the object.
    const Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(gui, object);
    if (!adapter) return nullptr;
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateEmbeddedConfigForm(nullptr, gui, object, editData));
    // The adapter creates the form for embedding; here it has no parent and is shown as a window
    // of its own. The unique_ptr owns it, so it goes at the end of the test's scope.
    form->SetEmbedded(false);
    form->show();
    form->EnsureLoaded();
    return form;
  }
  // The position stored in a template through the routes and read back.
  Ref<IDBTemplateItem> ThroughTheRoutes(const Ref<IDBTemplateItem>& item) {
    // Wraps the position in a template of its own, posts the saved template and loads it by the ID
    // in the reply. What comes back was built from the stored data, so a field that reached the
    // object but was not saved or loaded shows up as a difference.
    Ref<IDBTemplate> stored = CreateObject<TDBTemplate>(gui);
    stored->SetName(QStringLiteral("Round trip"));
    stored->Add(item);
    const QString id = music->ProcessRequest(QStringLiteral("POST"), QStringLiteral("/templates/hour/items"), {},
                                             stored->Save(0), nullptr)
                           ->AsObject()
                           ->FindString(QStringLiteral("ID"), {});
    Ref<IDBTemplate> loaded = music->LoadTemplate(id);
    // Anything but exactly one position in the loaded template gives null, so a lost or doubled
    // position is not mistaken for a good round trip.
    return loaded->GetCount() == 1 ? loaded->GetItem(0) : nullptr;
  }
  QString NewDBItem(const QString& title, double duration) {
    // The title is also the file name, so items with different titles get different paths. The
    // duration is in seconds: 83 is later shown as 0:01:23. The returned database ID is what the
    // tests use in SQL and compare with the chosen item.
    Ref<IFilePlaylistItem> item =
        gui->GetFactory()->CreateFilePlaylistItem(storageRoot + QStringLiteral("/pop/%1.mp3").arg(title), {});
    item->SetTitle(title);
    item->SetDuration(duration);
    return music->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))->GetDatabaseID();
  }
  static void ShowPage(TBaseConfigForm* form, const char* name) {
    auto* tabs = Find<QTabWidget>(form, QStringLiteral("pcMain"));
    // The page is looked up by its widget name, not by a fixed number, so the tabs can be
    // reordered without changing the tests.
    const int page = tabs->indexOf(Find<QWidget>(form, QString::fromLatin1(name)));
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(page).center());
    // A failed ASSERT leaves only this helper; the calling test carries on with the wrong page in
    // front.
    ASSERT_EQ(tabs->currentIndex(), page);
  }
  static void ClickCell(QTableWidget* grid, int row, int column, Qt::KeyboardModifiers modifiers = {}) {
    // Scrolling comes first because the click position is taken from the cell's visible rectangle.
    // For a row below the visible part, such as hour 23, the point would otherwise lie outside the
    // viewport. The viewport, not the table itself, receives the mouse events of an item view.
    grid->scrollToItem(grid->item(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, grid->visualItemRect(grid->item(row, column)).center());
  }
  static void ClickHeader(QTableWidget* grid, int column) {
    QHeaderView* header = grid->horizontalHeader();
    // A header section has no item rectangle to ask for, so its centre is worked out from the
    // section's position in the viewport plus half its width. The position already allows for
    // horizontal scrolling.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                             header->height() / 2));
  }
  // A click on a check box's caption, as an operator aims.
  static void Tick(QWidget* form, const char* name) {
    auto* box = Find<QCheckBox>(form, QString::fromLatin1(name));
    // Aims 8 pixels from the left edge at half height. A check box stretched by its layout does
    // not react to clicks on the empty space beyond its caption, so its centre would not be a
    // reliable target.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  }
  static QStringList Lines(const Ref<IStrings>& strings) {
    // Copies the entries into a QStringList so that a whole list can be compared at once.
    // Attribute filters appear in it as "name=value", for example "Mood=calm".
    QStringList lines;
    for (int i = 0; i < strings->GetCount(); ++i) lines << strings->GetItem(i);
    return lines;
  }

  // Passed to Open by address, so it has to outlive the forms opened with it. GoogleTest builds a
  // new fixture for each test, so a changed Column or Folders does not reach the next one.
  TEditDBTemplateData data;
};

TEST_P(TemplateItemForms, EachKindOpensItsDialogAndRoundTripsTheCommonFields) {
  const struct {
    const char* ClassID;
    const char* GroupOfKind;  // a group only the kind's dialog has
  } cases[] = {
      {"Random", "gbFolder"},           {"RandomFill", "gbFolder"},
      {"Specific", "gbItem"},           {"Dummy", "gbItemProperties"},
      {"StartOfHour", "gbItemProperties"}, {"MusicBlock", "gbBlock"},
      {"NextFromSubPlaylist", "gbSubPlaylist"}, {"SubPlaylistContainer", "gbContainerProperties"},
      {"RegionContainer", "gbContainerProperties"}, {"Advertising", "gbAdvertisingBlock"},
  };
  // The same common values go through the dialog of each kind, so a kind that fails to load or
  // save one of the shared fields is named by the trace.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ClassID);
    Ref<IDBTemplateItem> item = NewItem(c.ClassID);
    ASSERT_NE(item, nullptr);
    item->SetTiming(timHard);
    // Fix times are fractions of a day, and a negative one lies before the top of the hour. -30 /
    // 86400 is 30 seconds before it, which the dialog splits into the time 00:00:30 and a ticked
    // "before top of hour" box. Saving has to put the sign back.
    item->SetFixTime(-30.0 / 86400);
    // A frame of 0 means none: the field opens empty, and the empty field is saved as 0 again.
    item->SetFixTimeFrame(0);
    // An opener of "0" is also shown as an empty field, but it comes back as an empty string, so
    // opening and confirming the dialog changes the stored text.
    item->SetOpener(QStringLiteral("0"));
    item->SetDuration(75);
    auto form = Open(item, &data);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Edit Template Item"));
    EXPECT_NE(Find<QGroupBox>(form.get(), QString::fromLatin1(c.GroupOfKind)), nullptr);
    EXPECT_EQ(Find<QTimeEdit>(form.get(), QStringLiteral("dtpFixTime"))->time(), QTime(0, 0, 30));
    EXPECT_TRUE(Find<QCheckBox>(form.get(), QStringLiteral("cbBeforeTopOfHour"))->isChecked());
    EXPECT_TRUE(Find<QLineEdit>(form.get(), QStringLiteral("edFixTimeFrame"))->text().isEmpty());
    EXPECT_TRUE(Find<QLineEdit>(form.get(), QStringLiteral("edOpener"))->text().isEmpty());
    EXPECT_EQ(Find<QTimeEdit>(form.get(), QStringLiteral("dtpDuration"))->time(), QTime(0, 1, 15));
    EXPECT_FALSE(Find<QGroupBox>(form.get(), QStringLiteral("gbOpenerCloser"))->isHidden());
    QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnOK")), Qt::LeftButton);
    Ref<IDBTemplateItem> back = ThroughTheRoutes(item);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetImplementor()->GetClassInfo()->GetClassID(), QString::fromLatin1(c.ClassID));
    // Compared in seconds with a tolerance of a millisecond, since the value goes through a
    // fraction of a day and is not exact.
    EXPECT_NEAR(back->GetFixTime() * 86400, -30, 1e-3);
    EXPECT_EQ(back->GetTiming(), timHard);
    EXPECT_EQ(back->GetFixTimeFrame(), 0);
    EXPECT_EQ(back->GetOpener(), QString());
    EXPECT_NEAR(back->GetDuration(), 75, 1e-3);
    EXPECT_TRUE(back->GetHourRestrictions().isEmpty()) << "all hours on";
  }
}

TEST_P(TemplateItemForms, TheHourGridFollowsClicksOnCellsHoursAndHeaders) {
  Ref<IDBTemplateItem> item = NewItem("Dummy");
  auto form = Open(item, &data);
  ShowPage(form.get(), "tsRestrictions");
  auto* grid = Find<TDBHourRestrictionGrid>(form.get(), QStringLiteral("grdHourRestrictions"));
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->item(7, 0)->text(), QStringLiteral("07"));
  // Builds the expected mask from pairs of day and hour, with Monday as day 0. In the grid, column
  // 0 holds the hour captions, so a day's column is its number plus one.
  auto only = [](std::initializer_list<std::pair<int, int>> cells) {
    THourMask mask = FilledHourMask(false);
    for (auto [day, hour] : cells) mask[size_t(day)][size_t(hour)] = true;
    return mask;
  };
  // Shift on the hour 7 keeps only that hour, on every day.
  ClickCell(grid, 7, 0, Qt::ShiftModifier);
  // The dialog opened with the full grid of a position without restrictions, so this one click has
  // to clear the other 23 rows.
  EXPECT_EQ(grid->Mask(), only({{0, 7}, {1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}}));
  // A day cell toggles itself.
  ClickCell(grid, 7, 3);
  // Column 3 is day 2, so the pair {2, 7} is the one missing from the row.
  EXPECT_EQ(grid->Mask(), only({{0, 7}, {1, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}}));
  // The hour: not all on, so all on; then all off.
  ClickCell(grid, 7, 0);
  EXPECT_EQ(grid->Mask(), only({{0, 7}, {1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}}));
  ClickCell(grid, 7, 0);
  EXPECT_EQ(grid->Mask(), FilledHourMask(false));
  // The Monday header turns the day on, the hour header the grid.
  ClickHeader(grid, 1);
  // Column 1 is day 0. The grid is empty at this point, so the expected mask has exactly Monday's
  // 24 hours set.
  THourMask monday = FilledHourMask(false);
  monday[0].fill(true);
  EXPECT_EQ(grid->Mask(), monday);
  ClickHeader(grid, 0);
  // Only 24 of 168 hours are on before this click, so the corner header fills the grid. With the
  // grid full, the next click on it clears everything.
  EXPECT_EQ(grid->Mask(), FilledHourMask(true));
  ClickHeader(grid, 0);
  EXPECT_EQ(grid->Mask(), FilledHourMask(false));
  // The last row and last column of the emptied grid, so exactly one hour is left on for the check
  // of the stored string.
  ClickCell(grid, 23, 7);
  QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnOK")), Qt::LeftButton);
  const QString stored = ThroughTheRoutes(item)->GetHourRestrictions();
  ASSERT_EQ(stored.size(), 168);
  EXPECT_EQ(stored.count(u'1'), 1);
  // The string is stored day by day, with day * 24 + hour as the position. Day 6 at hour 23 is 6 *
  // 24 + 23 = 167, the last of the 168 characters, so swapping days and hours or an offset by one
  // would be noticed.
  EXPECT_EQ(stored.indexOf(u'1'), 6 * 24 + 23) << "Sunday 23:00";

  // A stored mask that is not 168 characters long opens with every hour on.
  item->SetHourRestrictions(QStringLiteral("0000"));
  auto again = Open(item, &data);
  EXPECT_EQ(Find<TDBHourRestrictionGrid>(again.get(), QStringLiteral("grdHourRestrictions"))->Mask(),
            FilledHourMask(true));
}

TEST_P(TemplateItemForms, TimingAndInfiniteEnableTheirControls) {
  Ref<IDBTemplateItem> item = NewItem("Random");
  item->SetFixTimeFrame(45);
  auto form = Open(item, &data);
  ShowPage(form.get(), "tsSettings");
  auto* timing = Find<QComboBox>(form.get(), QStringLiteral("cbTiming"));
  auto* fixTime = Find<QTimeEdit>(form.get(), QStringLiteral("dtpFixTime"));
  auto* frame = Find<QLineEdit>(form.get(), QStringLiteral("edFixTimeFrame"));
  EXPECT_EQ(frame->text(), QStringLiteral("45"));
  // A fix time can be entered for hard and soft timing, a frame only for soft. Soft has to stay
  // the last case: the steps after the loop type into the frame field, which must be enabled, and
  // expect timSoft to be saved.
  const struct {
    TTiming Timing;
    bool FixTime, Frame;
  } cases[] = {{timNormal, false, false}, {timHard, true, false}, {timBacktimed, false, false}, {timSoft, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.Timing));
    timing->setFocus();
    // Home selects the first entry and each Down moves on by one. This works only while the list
    // has the order of the TTiming values, which the ASSERT after it checks before the enabled
    // states are compared.
    QTest::keyClick(timing, Qt::Key_Home);
    for (int i = 0; i < int(c.Timing); ++i) QTest::keyClick(timing, Qt::Key_Down);
    ASSERT_EQ(timing->currentIndex(), int(c.Timing));
    EXPECT_EQ(fixTime->isEnabled(), c.FixTime);
    EXPECT_EQ(frame->isEnabled(), c.Frame);
  }
  ShowPage(form.get(), "tsGeneral");
  auto* duration = Find<QTimeEdit>(form.get(), QStringLiteral("dtpDuration"));
  auto* overflow = Find<QTimeEdit>(form.get(), QStringLiteral("dtpExtraDuration"));
  EXPECT_TRUE(duration->isEnabled());
  EXPECT_FALSE(overflow->isEnabled());
  // An infinite position has no duration of its own, so ticking the box swaps the two fields: the
  // duration is locked and the overflow time opens.
  Tick(form.get(), "cbInfinite");
  EXPECT_FALSE(duration->isEnabled());
  EXPECT_TRUE(overflow->isEnabled());
  // A frame that is no number is stored as none.
  ShowPage(form.get(), "tsSettings");
  frame->selectAll();
  QTest::keyClicks(frame, QStringLiteral("abc"));
  form->Save();
  // The position started with a frame of 45, so 0 shows that the unreadable text replaced the old
  // value and did not just leave it in place.
  EXPECT_EQ(item->GetFixTimeFrame(), 0);
  EXPECT_TRUE(item->GetInfinite());
  EXPECT_EQ(item->GetTiming(), timSoft);
}

TEST_P(TemplateItemForms, AttributeFiltersOfferTheDatabaseValuesAndAnEmptyValueDropsTheCondition) {
  // Only "Mood" is registered as a standard attribute. "Tempo" gets its row in the grid just
  // because the position has a filter on it.
  dynamic_cast<IInstanceServices&>(*gui).GetStandardAttributes()->AddAttribute(QStringLiteral("Mood"), akSingleLine,
                                                                               {});
  const QString first = NewDBItem(QStringLiteral("One"), 10);
  const QString second = NewDBItem(QStringLiteral("Two"), 10);
  // Two items with different values: the list has to offer "wild" although the position's own
  // filter is "calm", which shows that the values come from the database.
  Exec(QStringLiteral("INSERT INTO item_attributes (item, name, value) VALUES (%1, 'Mood', 'calm')").arg(first));
  Exec(QStringLiteral("INSERT INTO item_attributes (item, name, value) VALUES (%1, 'Mood', 'wild')").arg(second));
  auto item = NewItem<IBaseRandomDBTemplateItem>("Random");
  item->GetAttributes()->AddValue(QStringLiteral("Tempo"), QStringLiteral("fast"));
  item->GetAttributes()->AddValue(QStringLiteral("Mood"), QStringLiteral("calm"));

  // Opened from the "Filter" column: the filters show first.
  data.Column = kDBTemplateFilterColumn;
  auto form = Open(item, &data);
  auto* pages = Find<QTabWidget>(form.get(), QStringLiteral("pcMain"));
  EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("tsFilters"));
  auto* grid = Find<TDBAttributeFilterGrid>(form.get(), QStringLiteral("grdAttributes"));
  QStringList rows;
  for (int row = 0; row < grid->rowCount(); ++row) rows << grid->item(row, 0)->text();
  // "Tempo" was added to the position first but is listed second, so rows must be found by their
  // text and not by the order in which the filters were added.
  ASSERT_EQ(rows, QStringList({"Mood", "Tempo"}));
  EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("calm"));

  // Focusing the attribute edits its filter in place, from the database's values.
  ClickCell(grid, 0, 0);
  QApplication::processEvents();
  // The click went to the name in column 0, but the editor opens in column 1 of the same row.
  // indexWidget gives null for a cell without an editor, and pending events are run first so that
  // it can appear.
  auto* editor = qobject_cast<QComboBox*>(grid->indexWidget(grid->model()->index(0, 1)));
  ASSERT_NE(editor, nullptr);
  QStringList offered;
  for (int i = 0; i < editor->count(); ++i) offered << editor->itemText(i);
  EXPECT_EQ(offered, QStringList({"calm", "wild"}));
  // Tempo's value emptied.
  ClickCell(grid, 1, 1);
  QApplication::processEvents();
  editor = qobject_cast<QComboBox*>(grid->indexWidget(grid->model()->index(1, 1)));
  ASSERT_NE(editor, nullptr);
  // The text is selected and deleted, then Return ends the edit before OK is clicked. The filter
  // value is thus empty when the dialog saves, and that removes the whole "Tempo" condition
  // instead of storing "Tempo=".
  editor->lineEdit()->selectAll();
  QTest::keyClick(editor->lineEdit(), Qt::Key_Delete);
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnOK")), Qt::LeftButton);
  auto back = std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(ThroughTheRoutes(item));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Lines(back->GetAttributes()), QStringList({"Mood=calm"}));

  // Opened by the action: the general page.
  data.Column = 0;
  auto general = Open(item, &data);
  EXPECT_EQ(Find<QTabWidget>(general.get(), QStringLiteral("pcMain"))->currentWidget()->objectName(),
            QStringLiteral("tsGeneral"));
}

TEST_P(TemplateItemForms, FolderAndSubPlaylistChoicesAreStored) {
  const QString pop = music->CreateFolder(QStringLiteral("Pop"), QStringLiteral("root"));
  const QString rock = music->CreateFolder(QStringLiteral("Rock"), QStringLiteral("root"));
  // Fetched again because the list made in SetUp is older than the two folders.
  data.Folders = GetFolderList(music->GetFolders(QStringLiteral("root")), true);
  auto random = NewItem<IBaseRandomDBTemplateItem>("Random");
  random->SetFolder(pop);
  auto form = Open(random, &data);
  auto* folders = Find<QComboBox>(form.get(), QStringLiteral("cbFolder"));
  // Compared without surrounding blanks, so any indentation of the entries does not matter.
  EXPECT_EQ(folders->currentText().trimmed(), QStringLiteral("Pop"));
  folders->setFocus();
  // One step down is enough only because "Rock" directly follows "Pop" in the list.
  QTest::keyClick(folders, Qt::Key_Down);
  EXPECT_EQ(folders->currentText().trimmed(), QStringLiteral("Rock"));
  Tick(form.get(), "cbRecursive");
  QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnOK")), Qt::LeftButton);
  auto back = std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(ThroughTheRoutes(random));
  EXPECT_EQ(back->GetFolder(), rock);
  EXPECT_TRUE(back->GetField(QStringLiteral("Recursive")).toBool());

  // Index 1 selects "Jingles". Index 7 lies beyond the three entries, so nothing is selected, and
  // saving must then keep 7 and not write the index of an empty selection.
  const struct {
    int Stored;
    QString Shown;
    int Saved;
  } cases[] = {{1, QStringLiteral("Jingles"), 1}, {7, QString(), 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    auto next = NewItem<ISubPlaylistDBTemplateItem>("NextFromSubPlaylist");
    next->SetSubPlaylist(c.Stored);
    auto subForm = Open(next, &data);
    auto* box = Find<QComboBox>(subForm.get(), QStringLiteral("cbSubPlaylist"));
    EXPECT_EQ(box->currentText(), c.Shown);
    subForm->Save();
    EXPECT_EQ(next->GetSubPlaylist(), c.Saved) << "an index beyond the list stays";
  }
}

TEST_P(TemplateItemForms, TheAdvertisingPositionChoosesAStationBlock) {
  TDBAdvertisingConfig config(gui, {});
  config.SetBlockCount(3);
  // Blocks is addressed by block number, counted from 1: Blocks[2] appears as the second entry,
  // "2: Morning spots". Block 3 has no name of its own and is listed as "3: Block 3".
  config.Blocks[2].Name = QStringLiteral("Morning spots");
  music->SetStationConfigValue(QStringLiteral("AdvertisingConfig"),
                               config.Save()->AsJSon(false, false));
  // The stored number is one more than the list index, so 1 selects entry 0 and 2 selects entry 1.
  // With three blocks configured, 9 falls back to entry 2, the last.
  const struct {
    int Stored;
    int Shown;  // the list index
  } cases[] = {{1, 0}, {2, 1}, {9, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    auto item = NewItem("Advertising");
    item->SetField(QStringLiteral("Block"), c.Stored);
    auto form = Open(item, &data);
    auto* blocks = Find<QComboBox>(form.get(), QStringLiteral("cbBlock"));
    ASSERT_EQ(blocks->count(), 3);
    EXPECT_EQ(blocks->itemText(1), QStringLiteral("2: Morning spots"));
    EXPECT_EQ(blocks->itemText(2), QStringLiteral("3: Block 3"));
    EXPECT_EQ(blocks->currentIndex(), c.Shown) << "a block beyond the configuration selects the last";
  }
  auto item = NewItem("Advertising");
  auto form = Open(item, &data);
  auto* blocks = Find<QComboBox>(form.get(), QStringLiteral("cbBlock"));
  blocks->setFocus();
  // A new position opens on the first entry. Two steps down reach index 2, which is saved as block
  // 3.
  QTest::keyClick(blocks, Qt::Key_Down);
  QTest::keyClick(blocks, Qt::Key_Down);
  QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnOK")), Qt::LeftButton);
  EXPECT_EQ(ThroughTheRoutes(item)->GetField(QStringLiteral("Block")).toInt(), 3);
}

TEST_P(TemplateItemForms, RegionTabsShowTheirMappingAndAMappingBeyondTheListShowsNone) {
  auto item = NewItem<IRegionContainerDBTemplateItem>("RegionContainer");
  // Regions count from 1 and sub-playlists from 0: region 1 plays "Ads", region 2 "News", and
  // region 3 points to index 9, which the list of three does not have.
  item->SetSubPlaylist(1, 2);
  item->SetSubPlaylist(2, 0);
  item->SetSubPlaylist(3, 9);
  auto form = Open(item, &data);
  ShowPage(form.get(), "tsContent");
  auto* tabs = Find<QTabBar>(form.get(), QStringLiteral("tcRegions"));
  // Searched inside the content page only, so a control of the same name elsewhere in the dialog
  // cannot be picked up.
  auto* box = Find<QComboBox>(Find<QWidget>(form.get(), QStringLiteral("tsContent")), QStringLiteral("cbSubPlaylist"));
  ASSERT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->tabText(2), QStringLiteral("Region C"));
  const QString shown[] = {QStringLiteral("Ads"), QStringLiteral("News"), QString()};
  for (int tab = 0; tab < 3; ++tab) {
    SCOPED_TRACE(tab);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
    // Tab 0 is region 1, and so on. No selection counts as an empty text, which is what the third
    // tab has to show for its index 9.
    EXPECT_EQ(box->currentIndex() < 0 ? QString() : box->currentText(), shown[tab]);
  }
  // The second region set to "Jingles"; the others keep theirs.
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  box->setFocus();
  // The box stands on "News", index 0, so one step down selects "Jingles", index 1.
  QTest::keyClick(box, Qt::Key_Down);
  QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnOK")), Qt::LeftButton);
  auto back = std::dynamic_pointer_cast<IRegionContainerDBTemplateItem>(ThroughTheRoutes(item));
  EXPECT_EQ(back->GetSubPlaylist(1), 2);
  EXPECT_EQ(back->GetSubPlaylist(2), 1);
  // The third tab was visited while its box was empty. Neither leaving the tab nor saving may
  // write that empty selection over the stored 9.
  EXPECT_EQ(back->GetSubPlaylist(3), 9);
}

TEST_P(TemplateItemForms, ChoosingTheSpecificItemSetsTheEstimatedDuration) {
  // A second item with a similar title, so that the search and the row lookup have to pick the
  // right one.
  NewDBItem(QStringLiteral("Morning Jingle"), 5);
  const QString wanted = NewDBItem(QStringLiteral("Evening Jingle"), 83);
  auto item = NewItem<ISpecificDBTemplateItem>("Specific");
  auto form = Open(item, &data);
  auto* edit = Find<QLineEdit>(form.get(), QStringLiteral("edItem"));
  {
    // The click on the field opens a modal dialog and does not return until it closes. The steps
    // for that dialog must therefore be in place before the click and run while it is open.
    TModalResponder responder({[&](QWidget* modal) {
      auto* search = Find<QLineEdit>(modal, QStringLiteral("edSearch"));
      ASSERT_NE(search, nullptr);
      QTest::keyClicks(search, QStringLiteral("Evening"));
      QTest::keyClick(search, Qt::Key_Return);
      QApplication::processEvents();
      auto* list = dynamic_cast<TDBSelectItemTreeView*>(Find<QTreeView>(modal, QStringLiteral("fTreeView")));
      ASSERT_NE(list, nullptr);
      const int row = list->RowOfID(wanted);
      ASSERT_GE(row, 0);
      // The row is found by database ID, so the test does not depend on how the results are
      // sorted. The single click goes to the row first, and the double click then accepts it and
      // closes the dialog.
      const QPoint at = list->visualRect(list->model()->index(row, 1)).center();
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }});
    QTest::mouseClick(edit, Qt::LeftButton);
    // An ASSERT that fails in the steps above only leaves the lambda, so this checks separately
    // that the dialog was answered.
    EXPECT_TRUE(responder.Done());
  }
  EXPECT_EQ(edit->text(), wanted + QStringLiteral(": Evening Jingle"));
  // 83 seconds, taken over from the chosen item: 1 minute 23.
  EXPECT_EQ(Find<QTimeEdit>(form.get(), QStringLiteral("dtpDuration"))->time(), QTime(0, 1, 23));
  QTest::mouseClick(Find<QPushButton>(form.get(), QStringLiteral("btnOK")), Qt::LeftButton);
  auto back = std::dynamic_pointer_cast<ISpecificDBTemplateItem>(ThroughTheRoutes(item));
  EXPECT_EQ(back->GetItem(), wanted);
  EXPECT_NEAR(back->GetDuration(), 83, 1e-3);
}

TEST_P(TemplateItemForms, BlockEntriesAndTransitionRulesKeepTheirFieldsByName) {
  const QString pop = music->CreateFolder(QStringLiteral("Pop"), QStringLiteral("root"));
  data.Folders = GetFolderList(music->GetFolders(QStringLiteral("root")), true);
  TEditDBMusicBlockConfigData blockData{music, data.Folders};
  auto entry = CreateObject<TDBMusicBlockConfigItem>(gui);
  // Starts on the specific item source, so the later switch to the folder source is a real change
  // and not the initial state.
  entry->SetField(QStringLiteral("Mode"), int(imSpecificItem));
  entry->SetField(QStringLiteral("Opener"), QStringLiteral("0"));
  entry->GetAttributes()->AddValue(QStringLiteral("Mood"), QStringLiteral("calm"));
  auto form = Open(entry, &blockData);
  ASSERT_NE(dynamic_cast<TDBMusicBlockConfigItemConfigForm*>(form.get()), nullptr);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Configure Music Block Item"));
  EXPECT_TRUE(Find<QRadioButton>(form.get(), QStringLiteral("rbItem"))->isChecked());
  EXPECT_TRUE(Find<QLineEdit>(form.get(), QStringLiteral("edOpener"))->text().isEmpty());
  // Choosing a folder chooses the folder source.
  auto* folders = Find<QComboBox>(form.get(), QStringLiteral("cbFolder"));
  // Matches the end of the entry, since text may precede the folder name. findText gives -1 when
  // nothing matches, which the ASSERT catches before the index is used as a number of key presses.
  const int popIndex = folders->findText(QStringLiteral("Pop"), Qt::MatchEndsWith);
  ASSERT_GE(popIndex, 0);
  folders->setFocus();
  QTest::keyClick(folders, Qt::Key_Home);
  for (int i = 0; i < popIndex; ++i) QTest::keyClick(folders, Qt::Key_Down);
  // Keys change the entry without "activated" on every platform style; the list's choice does.
  emit folders->activated(popIndex);
  EXPECT_TRUE(Find<QRadioButton>(form.get(), QStringLiteral("rbFolder"))->isChecked());
  form->Save();
  EXPECT_EQ(entry->GetField(QStringLiteral("Mode")).toInt(), int(imFolder));
  EXPECT_EQ(entry->GetField(QStringLiteral("Folder")).toString(), pop);
  EXPECT_EQ(entry->GetField(QStringLiteral("Opener")).toString(), QString());
  EXPECT_EQ(Lines(entry->GetAttributes()), QStringList({"Mood=calm"}));

  TEditDBTransitionRuleListConfigData ruleData{music, data.Folders};
  auto rule = CreateObject<TDBTransitionRule>(gui);
  auto ruleForm = Open(rule, &ruleData);
  ASSERT_NE(dynamic_cast<TDBTransitionRuleConfigForm*>(ruleForm.get()), nullptr);
  EXPECT_EQ(ruleForm->windowTitle(), QStringLiteral("Configure Transition"));
  auto* count = Find<QSpinBox>(ruleForm.get(), QStringLiteral("edMusicItemCount"));
  EXPECT_EQ(count->maximum(), 100);
  count->setFocus();
  // Selects the present number so that the typed 3 replaces it and is not added to its digits.
  count->selectAll();
  QTest::keyClicks(count, QStringLiteral("3"));
  auto* name = Find<QComboBox>(ruleForm.get(), QStringLiteral("cbItem1AttributeName"));
  // The keys go to the line edit inside the combo box, as the attribute name may be typed freely
  // and need not be in the list.
  QTest::keyClicks(name->lineEdit(), QStringLiteral("Genre"));
  ruleForm->Save();
  EXPECT_EQ(rule->GetField(QStringLiteral("MusicItemCount")).toInt(), 3);
  EXPECT_EQ(rule->GetField(QStringLiteral("Item1AttributeName")).toString(), QStringLiteral("Genre"));
}

// Parameterised tests run only once they are instantiated. These run for the first test dialect
// alone, under the prefix SQLite.
INSTANTIATE_TEST_SUITE_P(SQLite, TemplateItemForms, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
