// The cue data list page and the dialogs of its entries: columns and order, the kinds "Add"
// offers, the cue sheet import with its question, and the position edited as a duration (hours
// past 24 included) with three-digit milliseconds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "application/factory.h"
#include "editors/cue/cue_data_list.h"
#include "editors_test_support.h"
#include "gui/gui_test_support.h"
#include "model/file_item.h"

namespace velora {
namespace {

using namespace velora::test;

// Builds small sets of cue entries on one file item and checks how the list page and the entry
// forms show, import and save them. The fixture holds a GUI instance over a temporary folder and
// one item, whose cue data is the state the list tests fill. Helpers make loose entries; a test
// adds them to the item, opens a page bound to the same cue data and reads its rows back as text.
// Changes made while the page is open are awaited through the event loop before rows are compared.
// The form tests skip the page and load, edit, then save or cancel a form over a single entry.
struct TCueDataFixture : ::testing::Test {
  // Declared before gui, so the folder exists when the instance starts in it and is removed only
  // after the instance has been destroyed.
  QTemporaryDir root;
  TGUIInstance gui{root.path()};
  Ref<TFilePlaylistItem> item = CreateObject<TFilePlaylistItem>(gui.instance);

  Ref<ICueData> CueData() { return item->GetCueData(); }
  // The entry belongs to no list yet. A test adds it to the cue data, or uses it alone, as when it
  // asks a fresh track for its type description.
  Ref<TTrackCueDataItem> Track(TTimeValue at, const QString& title) {
    auto track = CreateObject<TTrackCueDataItem>(gui.instance);
    track->SetPosition(at);
    track->SetTitle(title);
    return track;
  }
  Ref<TActionsCueDataItem> ActionMarker(TTimeValue at) {
    auto marker = CreateObject<TActionsCueDataItem>(gui.instance);
    marker->SetPosition(at);
    return marker;
  }
  QString Sheet() {
    const QString path = root.filePath(QStringLiteral("album.cue"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Track 2 has no PERFORMER line, so its row reads "Two" while the first reads "Band - One".
    // INDEX counts minutes, seconds and frames, so 03:30:00 is 210 s. The file is closed when the
    // function returns, before a caller can import it.
    file.write("TITLE \"Album\"\nFILE \"album.wav\" WAVE\n"
               "  TRACK 01 AUDIO\n    TITLE \"One\"\n    PERFORMER \"Band\"\n    INDEX 01 00:00:00\n"
               "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 03:30:00\n");
    return path;
  }
  // Joins the time and parameter columns with a space and leaves out the type. An empty parameter
  // still leaves the trailing space, which the expected rows must contain.
  static QStringList Rows(TEditCueDataForm& form) {
    QStringList rows;
    auto* model = form.TreeView()->model();
    for (int r = 0; r < model->rowCount(); ++r)
      rows << model->index(r, 0).data().toString() + QLatin1Char(' ') + model->index(r, 2).data().toString();
    return rows;
  }
  std::unique_ptr<TEditCueDataForm> Page() {
    auto page = std::make_unique<TEditCueDataForm>(nullptr, gui.instance);
    page->SetCueData(CueData());
    page->resize(600, 400);
    page->show();
    QApplication::processEvents();
    return page;
  }
};

TEST_F(TCueDataFixture, TheListShowsTimeTypeAndParameterSortedByTime) {
  // Added out of time order (90.5, 12.25, 3), so the expected order can only come from sorting.
  CueData()->Add(Track(90.5, QStringLiteral("Late")));
  CueData()->Add(ActionMarker(12.25));
  CueData()->Add(Track(3, QStringLiteral("Early")));
  auto page = Page();
  QHeaderView* header = page->TreeView()->header();
  EXPECT_TRUE(header->isVisible());
  auto* model = page->TreeView()->model();
  ASSERT_EQ(model->columnCount(), 3);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Time"));
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Type"));
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Parameter"));
  EXPECT_EQ(header->sectionSize(0), 80);
  EXPECT_EQ(header->sectionSize(1), 100);
  // The action marker's parameter text is taken from the model itself, so the comparison checks
  // that row's place and time but not its wording. The last row shows the conversion: 90.5 s is
  // one minute and 30.5 s, "00:01:30.500".
  EXPECT_EQ(Rows(*page), QStringList({"00:00:03.000 Early", "00:00:12.250 " + model->index(1, 2).data().toString(),
                                      "00:01:30.500 Late"}));
  // Row 0 is the track at 3 s. A new track with another time and no title must give the same text,
  // so the type column depends on the kind of entry alone.
  EXPECT_EQ(model->index(0, 1).data().toString(), Track(0, {})->GetDescription());
  // A new entry takes its place by time.
  CueData()->Add(Track(50, QStringLiteral("Middle")));
  // The page is already open, so its row count is polled while events run; reading the rows
  // straight after Add could see the old list.
  ASSERT_TRUE(RunEventsUntil([&] { return Rows(*page).size() == 4; }, 5000));
  EXPECT_EQ(Rows(*page)[2], QStringLiteral("00:00:50.000 Middle"));

  // "Add" offers the track and the action marker kinds.
  QStringList kinds;
  for (const Ref<IFactoryClass>& cls : page->AddClasses()) kinds << cls->GetClassID();
  EXPECT_EQ(kinds.size(), 2);
  EXPECT_TRUE(kinds.contains(TTrackCueDataItem::ClassInfo().GetClassID()));
  EXPECT_TRUE(kinds.contains(TActionsCueDataItem::ClassInfo().GetClassID()));
  auto* import = Find<QToolButton>(page.get(), QStringLiteral("tbImport"));
  ASSERT_NE(import, nullptr);
  EXPECT_EQ(import->defaultAction()->text(), QStringLiteral("Import..."));
  EXPECT_EQ(import->popupMode(), QToolButton::MenuButtonPopup);
  auto* menu = page->findChild<QMenu*>(QStringLiteral("mnuCueDataImport"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->defaultAction()->text(), QStringLiteral("Cue Sheet..."));
}

// The sheet brings tracks at 0 s and 210 s into cue data that holds an action marker at 5 s and,
// in three cases, an old track at 60 s. The action marker must survive each answer, since the
// question concerns track markers alone.
TEST_F(TCueDataFixture, ImportingACueSheetAsksOnlyWhenTrackMarkersExist) {
  const QString sheet = Sheet();
  struct TCase {
    const char* name;
    bool withTrack;
    // The button the responder clicks. NoButton stands in the case where no question is expected,
    // so it is never looked up there.
    QMessageBox::StandardButton answer;
    QStringList rows;
    int asked;
  };
  const TCase cases[] = {
      {"no track markers", false, QMessageBox::NoButton,
       {"00:00:00.000 Band - One", "00:00:05.000 ", "00:03:30.000 Two"}, 0},
      {"Yes replaces", true, QMessageBox::Yes,
       {"00:00:00.000 Band - One", "00:00:05.000 ", "00:03:30.000 Two"}, 1},
      {"No keeps both", true, QMessageBox::No,
       {"00:00:00.000 Band - One", "00:00:05.000 ", "00:01:00.000 Old", "00:03:30.000 Two"}, 1},
      {"Cancel changes nothing", true, QMessageBox::Cancel, {"00:00:05.000 ", "00:01:00.000 Old"}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the fixture's one item, so what the previous case left must go first.
    CueData()->Clear();
    CueData()->Add(ActionMarker(5));
    if (c.withTrack) CueData()->Add(Track(60, QStringLiteral("Old")));
    auto page = Page();
    QString question;
    // Set up before the import, because the question is modal and ImportCueSheet cannot return
    // until something answers it. An ASSERT in here leaves only the lambda, not the test.
    TModalResponder responder({[&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      question = box->text();
      box->button(c.answer)->click();
    }});
    page->ImportCueSheet(sheet);
    EXPECT_EQ(responder.Answered(), c.asked);
    if (c.asked) {
      EXPECT_EQ(question, QStringLiteral("Replace existing track markers?"));
    }
    // The page starts with one or two rows, so the wait ends once the import shows. For Cancel the
    // count of two is right from the start, and the comparison below proves that the rows are
    // unchanged.
    ASSERT_TRUE(RunEventsUntil([&] { return Rows(*page).size() == c.rows.size(); }, 5000));
    QStringList rows = Rows(*page);
    // The action marker's parameter text is its own; only its time is compared.
    for (QString& row : rows)
      if (row.startsWith(QStringLiteral("00:00:05.000"))) row = QStringLiteral("00:00:05.000 ");
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(TCueDataFixture, ThePositionIsEditedAsADurationWithThreeDigitMilliseconds) {
  struct TCase {
    TTimeValue position;
    const char* time;
    int milliseconds;
  };
  // 3725.007 s is 1 h, 2 min, 5 s and 7 ms. 59.9996 s must be rounded to 60000 ms before it is
  // split, which gives "00:01:00" and 0; splitting first would leave 59 s and a millisecond part
  // of 1000.
  const TCase cases[] = {
      {12.5, "00:00:12", 500},
      {3725.007, "01:02:05", 7},
      {0, "00:00:00", 0},
      {59.9996, "00:01:00", 0},
      // A day and more stays a duration.
      {90000, "25:00:00", 0},
      {90061.25, "25:01:01", 250},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.time);
    auto entry = ActionMarker(c.position);
    TBaseCueDataItemConfigForm form(nullptr, gui.instance, entry, nullptr);
    form.EnsureLoaded();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Edit Cue Data"));
    EXPECT_EQ(form.PositionEdit()->text(), QLatin1String(c.time));
    EXPECT_EQ(form.Milliseconds()->value(), c.milliseconds);
    // The spin box value is a plain number, so the padding is checked on its line edit: 7 must
    // read "007".
    EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edMilliseconds"))->text(),
              QString::asprintf("%.3d", c.milliseconds));
    form.Save();
    // Saving an untouched form still rounds to whole milliseconds: 59.9996 comes back as 60, while
    // 3725.007 keeps its value.
    EXPECT_NEAR(entry->GetPosition(), std::round(c.position * 1000) / 1000, 1e-9);
  }

  // Typed values: hours beyond a day, and milliseconds shown with three digits.
  auto entry = ActionMarker(0);
  TBaseCueDataItemConfigForm form(nullptr, gui.instance, entry, nullptr);
  form.show();
  form.EnsureLoaded();
  // Selects the loaded "00:00:00" so that the typed text replaces it.
  form.PositionEdit()->selectAll();
  QTest::keyClicks(form.PositionEdit(), QStringLiteral("26:30:15"));
  form.Milliseconds()->setValue(42);
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edMilliseconds"))->text(), QStringLiteral("042"));
  form.Save();
  // 26:30:15 is 93600 + 1800 + 15 = 95415 s, and the 42 ms make it 95415.042.
  EXPECT_NEAR(entry->GetPosition(), 26 * 3600 + 30 * 60 + 15.042, 1e-9);
}

TEST_F(TCueDataFixture, TheTrackFormsFieldsAreLinkedAndTheKindPicksTheForm) {
  auto track = Track(30, QStringLiteral("Title A"));
  track->SetArtist(QStringLiteral("Artist A"));
  track->SetFilename(QStringLiteral("a.wav"));
  track->SetDatabaseID(QStringLiteral("17"));
  Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(gui.instance, track);
  ASSERT_TRUE(adapter);
  // Created without a parent, so the unique_ptr is the form's sole owner.
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateEmbeddedConfigForm(nullptr, gui.instance, track, nullptr));
  ASSERT_NE(dynamic_cast<TTrackCueDataItemConfigForm*>(form.get()), nullptr);
  form->EnsureLoaded();
  const std::pair<const char*, const char*> fields[] = {
      {"edTitle", "Title A"}, {"edArtist", "Artist A"}, {"edFilename", "a.wav"}, {"edDatabaseID", "17"}};
  for (auto [name, value] : fields) {
    auto* edit = Find<QLineEdit>(form.get(), QLatin1String(name));
    ASSERT_NE(edit, nullptr) << name;
    EXPECT_EQ(edit->text(), QLatin1String(value));
    // Each text is changed by one character, so the checks after Save prove that the fields are
    // written back to the right properties, not just left as they were.
    edit->setText(edit->text() + QStringLiteral("!"));
  }
  form->Save();
  EXPECT_EQ(track->GetTitle(), QStringLiteral("Title A!"));
  EXPECT_EQ(track->GetArtist(), QStringLiteral("Artist A!"));
  EXPECT_EQ(track->GetFilename(), QStringLiteral("a.wav!"));
  EXPECT_EQ(track->GetDatabaseID(), QStringLiteral("17!"));

  Ref<IConfigFormAdapter> actions = FindConfigFormAdapter(gui.instance, ActionMarker(1));
  ASSERT_TRUE(actions);
  // A different marker from the one the adapter was found with: the adapter serves the kind, not
  // one entry.
  std::unique_ptr<TBaseConfigForm> actionsForm(
      actions->CreateEmbeddedConfigForm(nullptr, gui.instance, ActionMarker(1), nullptr));
  EXPECT_NE(dynamic_cast<TActionsCueDataItemConfigForm*>(actionsForm.get()), nullptr);
}

TEST_F(TCueDataFixture, TheActionMarkerFormEditsACopyOfTheActions) {
  auto marker = ActionMarker(8);
  // Asks the factory for the class at index 0 of the action interface; which action it is does not
  // matter, since only counts are compared.
  Ref<IAction> action = std::dynamic_pointer_cast<IAction>(
      FactoryOf(gui.instance).CreateObject(QString::fromLatin1(IAction::IID), 0));
  ASSERT_TRUE(action);
  marker->GetActions()->Add(action);
  {
    TActionsCueDataItemConfigForm form(nullptr, gui.instance, marker, nullptr);
    form.EnsureLoaded();
    ASSERT_EQ(form.Actions()->GetCount(), 1);
    // The form must hold its own list. If it shared the marker's, the Clear below would empty the
    // marker even though the form is cancelled.
    EXPECT_NE(form.Actions(), marker->GetActions());
    form.Actions()->Clear();
    form.CancelClick();
  }
  EXPECT_EQ(marker->GetActions()->GetCount(), 1);
  {
    TActionsCueDataItemConfigForm form(nullptr, gui.instance, marker, nullptr);
    form.EnsureLoaded();
    // The form loads a copy with the one action left after the cancel, so adding one and saving
    // must give the marker two.
    form.Actions()->Add(std::dynamic_pointer_cast<IAction>(
        FactoryOf(gui.instance).CreateObject(QString::fromLatin1(IAction::IID), 0)));
    form.Save();
  }
  EXPECT_EQ(marker->GetActions()->GetCount(), 2);
  // Saving the actions also passes through the position fields, which must hand back the 8 s they
  // were loaded with.
  EXPECT_DOUBLE_EQ(marker->GetPosition(), 8);
}

}  // namespace
}  // namespace velora
