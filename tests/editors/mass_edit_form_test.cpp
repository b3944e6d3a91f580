// The mass edit dialog: common values, Apply on every item of the copy, the file actions that
// skip what is no file, the exports' report lines, a cancelled loudness run, and OK/Cancel.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "engine/engine_test_support.h"
#include "gui/gui_test_support.h"
#include "application/factory.h"
#include "editors/item/mass_edit_form.h"
#include "editors_test_support.h"
#include "framework/color.h"
#include "gui/gui_instance.h"
#include "gui/progress_form.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "model/simple_items.h"
#include "application/database_list.h"
#include "framework/sql_access.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"

namespace velora {
namespace {

using test::Find;
using test::TModalResponder;

// Members are built in the order they are declared and destroyed in reverse, so the items go
// before the GUI that created them, and the temporary folder is removed last. Keep that order when
// adding a member.
struct TFixture {
  QTemporaryDir dir;
  test::TGUIInstance gui;
  Ref<IPlaylist> items;
  // Factory() reads gui.instance while items is being initialised, so gui has to be declared above
  // items. Tests that read or measure audio through the dialog pass AudioGUIClasses instead of the
  // default.
  explicit TFixture(const TModuleClassList& classes = test::CoreGUIClasses())
      : gui(dir.path(), classes), items(Factory().CreatePlaylist()) {}
  IFactory& Factory() { return *GuiServices(gui.instance)->GetFactory(); }
  // The returned reference is the original that the dialog later works on a copy of, so a test can
  // compare it with form.Playlist() before and after OK.
  Ref<IPlaylistItem> AddDummy(const QString& title, const QString& artist = {}) {
    Ref<IPlaylistItem> item = Factory().CreateDummyPlaylistItem();
    item->SetTitle(title);
    item->SetArtist(artist);
    items->Add(item);
    return item;
  }
  // Writes a real WAV file into the temporary folder and makes a file item of it. Each test that
  // calls it starts with VELORA_REQUIRE_SOX. The title is set to the file name, whatever the item
  // had before.
  Ref<IPlaylistItem> AddTone(const QString& name, double seconds) {
    const QString path = dir.filePath(name);
    audio::fixtures::MakeSine(path.toStdString(), audio::fixtures::Format::Wav, {.seconds = seconds});
    Ref<IPlaylistItem> item = Factory().CreateFilePlaylistItem(path, {});
    item->SetTitle(name);
    items->Add(item);
    return item;
  }
  // An item that is no file, for the branches that must pass over it. The .invalid domain is
  // reserved and never resolves, so the address leads to no real station.
  Ref<IPlaylistItem> AddStream() {
    Ref<IStreamPlaylistItem> stream = Factory().CreateStreamPlaylistItem();
    stream->SetURL(QStringLiteral("http://radio.invalid/live"));
    stream->SetTitle(QStringLiteral("Live"));
    items->Add(stream);
    return stream;
  }
};

// Searches the top-level windows of the whole application, not just those of one form. A report
// window that a test leaves open would therefore turn up in the next search, which is why the
// tests delete the ones they find.
QList<TProgressForm*> ProgressWindows() {
  QList<TProgressForm*> found;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* progress = dynamic_cast<TProgressForm*>(window); progress && progress->isVisible()) found << progress;
  return found;
}

QPushButton* Button(QWidget* form, const char* name) { return Find<QPushButton>(form, QString::fromLatin1(name)); }
// The click is handled before this returns. When the handler opens a modal question, the
// TModalResponder has to exist before the click, or nothing answers it. A disabled button ignores
// the click.
void Click(QWidget* form, const char* name) { QTest::mouseClick(Button(form, name), Qt::LeftButton); }

TEST(MassEdit, OkWaitsForAnApplyDifferentFieldsStayEmptyAndOkWritesTheCopyBack) {
  TFixture f;
  Ref<IPlaylistItem> a = f.AddDummy(QStringLiteral("One"), QStringLiteral("Same"));
  Ref<IPlaylistItem> b = f.AddDummy(QStringLiteral("Two"), QStringLiteral("Same"));
  TMassEditItemForm form(nullptr, f.gui.instance, f.items, true);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Mass Edit"));
  EXPECT_FALSE(Button(&form, "btnOK")->isEnabled());
  // The caller allows the database's re-reading and export here.
  EXPECT_TRUE(Button(&form, "btnRereadDatabase")->isEnabled());
  EXPECT_TRUE(Button(&form, "btnExportDatabase")->isEnabled());
  // The titles "One" and "Two" differ, so the field starts empty; the artist "Same" is common to
  // both items and is filled in.
  EXPECT_TRUE(Find<QLineEdit>(&form, QStringLiteral("edTitle"))->text().isEmpty());
  EXPECT_EQ(Find<QLineEdit>(&form, QStringLiteral("edArtist"))->text(), QStringLiteral("Same"));
  // Pins the number of entries: adding or removing an item type in the combo box fails here.
  EXPECT_EQ(Find<QComboBox>(&form, QStringLiteral("cbItemType"))->count(), 32);

  // Apply with the empty title empties every title of the copy; the originals wait for OK.
  Click(&form, "btnApplyTitle");
  EXPECT_TRUE(Button(&form, "btnOK")->isEnabled());
  EXPECT_EQ(form.Playlist()->GetItem(0)->GetTitle(), QString());
  EXPECT_EQ(form.Playlist()->GetItem(1)->GetTitle(), QString());
  // The copy's titles are already empty at this point, so an Apply that wrote through to the
  // originals would show here.
  EXPECT_EQ(a->GetTitle(), QStringLiteral("One"));
  auto* comment = Find<QPlainTextEdit>(&form, QStringLiteral("memComment"));
  comment->setPlainText(QStringLiteral("two\nlines"));
  Click(&form, "btnApplyComment");
  Click(&form, "btnOK");
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(a->GetTitle(), QString());
  EXPECT_EQ(b->GetTitle(), QString());
  EXPECT_EQ(b->GetComment(), QStringLiteral("two\nlines"));
  // The artist field held a common value, but its Apply was not clicked: OK carries over what was
  // applied to the copy, not what the fields show.
  EXPECT_EQ(b->GetArtist(), QStringLiteral("Same"));
}

TEST(MassEdit, CancelLeavesTheOriginalsAndColorWithoutAChoiceIsNone) {
  TFixture f;
  Ref<IPlaylistItem> a = f.AddDummy(QStringLiteral("One"));
  // A start colour other than kColorNone, so that both the change in the copy and the untouched
  // original can be told apart.
  a->SetColor(0x0000FF);
  TMassEditItemForm form(nullptr, f.gui.instance, f.items, false);
  // Not allowed by the caller, the database's buttons are off.
  EXPECT_FALSE(Button(&form, "btnRereadDatabase")->isEnabled());
  EXPECT_FALSE(Button(&form, "btnExportDatabase")->isEnabled());
  // The item has a colour of its own, yet no colour is chosen in the dialog, so there is nothing
  // to reset and Apply below writes kColorNone.
  EXPECT_FALSE(Button(&form, "btnResetColor")->isEnabled());
  Click(&form, "btnApplyColor");
  EXPECT_EQ(form.Playlist()->GetItem(0)->GetColor(), kColorNone);
  Find<QLineEdit>(&form, QStringLiteral("edArtist"))->setText(QStringLiteral("Someone"));
  Click(&form, "btnApplyArtists");
  Click(&form, "btnCancel");
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(a->GetColor(), TColor(0x0000FF));
  EXPECT_EQ(a->GetArtist(), QString());
}

TEST(MassEdit, AttributeValuesListEveryDistinctValueWithTheEmptyOneOfItemsWithoutIt) {
  TFixture f;
  // Two items get different moods and the third gets none, which gives three distinct values: "",
  // "calm" and "wild".
  f.AddDummy(QStringLiteral("One"))->GetAttributes()->SetValue(QStringLiteral("Mood"), QStringLiteral("calm"));
  f.AddDummy(QStringLiteral("Two"))->GetAttributes()->SetValue(QStringLiteral("Mood"), QStringLiteral("wild"));
  f.AddDummy(QStringLiteral("Three"));
  TMassEditItemForm form(nullptr, f.gui.instance, f.items, false);
  auto* name = Find<QComboBox>(&form, QStringLiteral("cbAttributeName"));
  auto* value = Find<QComboBox>(&form, QStringLiteral("cbAttributeValue"));
  EXPECT_TRUE(name->currentText().isEmpty());
  EXPECT_FALSE(Button(&form, "btnApplyAttribute")->isEnabled());
  ASSERT_NE(name->findText(QStringLiteral("Mood")), -1);
  // Typing a known attribute name is enough to fill the value list and enable Apply; no entry has
  // to be picked from the drop-down.
  name->setEditText(QStringLiteral("Mood"));
  EXPECT_TRUE(Button(&form, "btnApplyAttribute")->isEnabled());
  QStringList values;
  for (int i = 0; i < value->count(); ++i) values << value->itemText(i);
  EXPECT_EQ(values, QStringList({"", "calm", "wild"}));
  // With several values to choose from, none is preselected.
  EXPECT_TRUE(value->currentText().isEmpty());

  value->setEditText(QStringLiteral("calm"));
  // Writes "calm" to all three items, also to the one that had no mood, so the empty entry
  // disappears from the list along with "wild".
  Click(&form, "btnApplyAttribute");
  // Now there is one value: it is put into the value field.
  name->setEditText(QString());
  // The name was cleared first because setting the same text again emits no change signal, and the
  // value list would not be rebuilt.
  name->setEditText(QStringLiteral("Mood"));
  EXPECT_EQ(value->count(), 1);
  EXPECT_EQ(value->currentText(), QStringLiteral("calm"));
}

TEST(MassEdit, FileActionsSkipAStreamAndTheTagExportReportsEveryItem) {
  VELORA_REQUIRE_SOX();
  TFixture f(test::AudioGUIClasses());
  Ref<IPlaylistItem> tone = f.AddTone(QStringLiteral("tone.wav"), 2.0);
  // Clears the duration so that the 2 seconds expected below can only come from Apply reading the
  // file.
  tone->SetDuration(0);
  f.AddStream();
  TMassEditItemForm form(nullptr, f.gui.instance, f.items, true);
  Click(&form, "btnApplyDuration");
  EXPECT_NEAR(form.Playlist()->GetItem(0)->GetDuration(), 2.0, 0.05);
  Click(&form, "btnRereadTag");
  Click(&form, "btnAutoCueAll");
  // The stream at index 1 went through the same three actions as the tone and keeps its title.
  EXPECT_EQ(form.Playlist()->GetItem(1)->GetTitle(), QStringLiteral("Live"));

  {
    // "Export metadata for all selected items?": Enter is No, nothing is reported.
    TModalResponder answers({[](QWidget* m) {
      EXPECT_EQ(qobject_cast<QMessageBox*>(m)->text(), QStringLiteral("Export metadata for all selected items?"));
      QTest::keyClick(m, Qt::Key_Return);
    }});
    Click(&form, "btnExportFileTag");
    EXPECT_EQ(answers.Answered(), 1);
  }
  EXPECT_TRUE(ProgressWindows().isEmpty());
  {
    TModalResponder answers({[](QWidget* m) { qobject_cast<QMessageBox*>(m)->button(QMessageBox::Yes)->click(); }});
    Click(&form, "btnExportFileTag");
  }
  const QList<TProgressForm*> windows = ProgressWindows();
  // The report window stays open after the export has finished, so its text can be read here.
  ASSERT_EQ(windows.size(), 1);
  const QString report = windows.front()->findChild<QPlainTextEdit*>()->toPlainText();
  EXPECT_TRUE(report.contains(form.Playlist()->GetItem(1)->GetSummary() + QStringLiteral(": not a file")))
      << report.toStdString();
  // One line for the tone and one for the stream. Empty parts are skipped so that a trailing line
  // break does not count as a third.
  EXPECT_EQ(report.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2) << report.toStdString();
  delete windows.front();
}

// The "Database" buttons on a music database of SQLite: the items re-read its record and are
// stored into it; an item of no database is reported as such.
TEST(MassEdit, TheDatabaseButtonsReReadAndStoreTheItemsOfTheirDatabase) {
  VELORA_REQUIRE_SOX();
  TFixture f;
  const QString file = f.dir.filePath(QStringLiteral("music.vrdb"));
  // The schema and the storage row are written through this plain SQL connection first; the
  // database connection below then opens the same file under the ID that creating the schema
  // returned.
  Ref<ISQLConnection> sql = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(file));
  const QString dbid = CreateMusicDatabase(sql, kDialectSQLite).DatabaseID;
  sql->PrepareStatement(QStringLiteral("INSERT INTO storages (name, defaultLocation) VALUES ('Main', '%1')").arg(f.dir.path()))
      ->ExecuteUpdatePrepared();
  auto connection = CreateObject<TDBConnectionLite>(f.gui.instance);
  connection->SetFilename(file);
  connection->SetDatabaseID(dbid);
  // File name, database ID and station are all set before SetActiveSync makes the connection
  // active.
  connection->SetStation(QStringLiteral("1"));
  Ref<IDatabaseList> databases = GuiServices(f.gui.instance)->GetDatabases();
  databases->Add(std::dynamic_pointer_cast<IDatabase>(connection));
  connection->SetActiveSync();
  Ref<IPlaylistItem> tone = f.AddTone(QStringLiteral("tone.wav"), 1);
  // AddTone also put the plain tone into the list. It is dropped so that the stored item becomes
  // index 0 and the loose one index 1.
  f.items->Clear();
  Ref<IPlaylistItem> stored = connection->SavePlaylistItemEx(tone, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"));
  stored->SetTitle(QStringLiteral("Stored"));
  connection->SavePlaylistItem(stored);
  // A clone goes into the list, so edits made through the dialog do not reach the object held in
  // stored.
  f.items->Add(stored->Clone());
  f.AddDummy(QStringLiteral("Loose"));
  const QString id = stored->GetDatabaseID();

  TMassEditItemForm form(nullptr, f.gui.instance, f.items, true);
  Find<QLineEdit>(&form, QStringLiteral("edTitle"))->setText(QStringLiteral("Edited"));
  Click(&form, "btnApplyTitle");
  // Re-read: the database's title is back; the loose item stays as it is.
  Click(&form, "btnRereadDatabase");
  EXPECT_EQ(form.Playlist()->GetItem(0)->GetTitle(), QStringLiteral("Stored"));
  EXPECT_EQ(form.Playlist()->GetItem(0)->GetDatabaseID(), id);
  EXPECT_EQ(form.Playlist()->GetItem(1)->GetTitle(), QStringLiteral("Edited"));

  // Export after the question: the record takes the edit, the report names the loose item.
  Click(&form, "btnApplyTitle");
  {
    TModalResponder answers({[](QWidget* m) { qobject_cast<QMessageBox*>(m)->button(QMessageBox::Yes)->click(); }});
    Click(&form, "btnExportDatabase");
  }
  const QList<TProgressForm*> windows = ProgressWindows();
  ASSERT_EQ(windows.size(), 1);
  const QString report = windows.front()->findChild<QPlainTextEdit*>()->toPlainText();
  EXPECT_TRUE(report.contains(form.Playlist()->GetItem(0)->GetSummary() + QStringLiteral(": OK"))) << report.toStdString();
  EXPECT_TRUE(report.contains(form.Playlist()->GetItem(1)->GetSummary() + QStringLiteral(": not from a database")))
      << report.toStdString();
  delete windows.front();
  // Reads the record afresh by its ID. OK was never clicked: the export stores the items of the
  // copy directly.
  EXPECT_EQ(connection->CreatePlaylistItem(id)->GetTitle(), QStringLiteral("Edited"));
  databases->Clear();
}

TEST(MassEdit, ACancelledLoudnessRunKeepsTheLevelsOfTheItemsDone) {
  VELORA_REQUIRE_SOX();
  TFixture f(test::AudioGUIClasses());
  for (int i = 0; i < 4; ++i) f.AddTone(QStringLiteral("tone%1.wav").arg(i), 1.0);
  TMassEditItemForm form(nullptr, f.gui.instance, f.items, false);
  // Cancel as soon as the window shows the first item done.
  QTimer cancel;
  // The loudness run blocks the click below, so the cancel has to come from inside it, through a
  // timer that fires while the run processes events.
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    for (TProgressForm* window : ProgressWindows())
      // The run's own window counts the items; the analysis of each item has a window of its own.
      if (QProgressBar* bar = window->findChild<QProgressBar*>();
          !window->Canceled() && bar->maximum() == 4 && bar->value() >= 1)
        window->SetCanceled();
  });
  // An interval of 0 fires on every pass of the event loop, which leaves the run little time to
  // get past the first item before it is cancelled.
  cancel.start(0);
  Click(&form, "btnLoudness");
  cancel.stop();
  int measured = 0;
  for (int i = 0; i < 4; ++i)
    if (form.Playlist()->GetItem(i)->AsFile()->GetLevel(ltPeak) != kLevelNotMeasured) ++measured;
  EXPECT_GE(measured, 1);
  // With four items, one to three may be measured: an item already under way may still finish, but
  // the run must not reach the end.
  EXPECT_LT(measured, 4);
  // A cancelled run has still changed the copy, so OK is available and takes over the levels
  // measured so far.
  EXPECT_TRUE(Button(&form, "btnOK")->isEnabled());
  Click(&form, "btnOK");
  EXPECT_NE(f.items->GetItem(0)->AsFile()->GetLevel(ltPeak), kLevelNotMeasured);
  // ProgressWindows returns a list of its own, so deleting windows does not disturb the loop.
  for (TProgressForm* window : ProgressWindows()) delete window;
}

// Not a check: a hand-run look at the dialog on three items with different titles. On a real X
// server, also with QT_SCALE_FACTOR=2, run editors_tests with VELORA_SCREENSHOT_DIR=/tmp/shots
// QT_QPA_PLATFORM=xcb, --gtest_also_run_disabled_tests and --gtest_filter=MassEdit.DISABLED_*
TEST(MassEdit, DISABLED_Screenshot) {
  const QString folder = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
  // Fails when run without a target folder, rather than passing without having saved a picture.
  ASSERT_FALSE(folder.isEmpty());
  TFixture f;
  for (const char* title : {"Morning Song", "Evening Song", "Night Song"}) {
    Ref<IPlaylistItem> item = f.AddDummy(QString::fromLatin1(title), QStringLiteral("The Band"));
    // Artist and mood are the same on all three items and the titles differ, so the picture shows
    // filled fields next to an empty one.
    item->GetAttributes()->SetValue(QStringLiteral("Mood"), QStringLiteral("calm"));
  }
  TMassEditItemForm form(nullptr, f.gui.instance, f.items, true);
  form.show();
  Find<QComboBox>(&form, QStringLiteral("cbAttributeName"))->setEditText(QStringLiteral("Mood"));
  // The condition is never true, so this runs events for the whole 300, giving the window time to
  // be laid out and painted.
  test::RunEventsUntil([] { return false; }, 300);
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  // The scale is part of the name, so a run at 2 writes mass_edit_2.png beside mass_edit_1.png
  // instead of replacing it.
  const QString file = QDir(folder).filePath(QStringLiteral("mass_edit_%1.png").arg(scale));
  ASSERT_TRUE(form.grab().save(file)) << file.toStdString();
}

}  // namespace
}  // namespace velora
