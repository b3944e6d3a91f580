// "Export Playlists" on stored hours of the SQLite fixture: which files a run writes for the
// checked hours of a range of days, the refusals that leave the dialog open and write nothing,
// the preferences kept per database, and the day buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "application/ini_configuration.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb_ui/db_batch_export_form.h"

namespace velora {
namespace {

// Exports playlists through the real dialog and checks what is left behind: files in a temporary
// folder, preferences in the configuration, and the dialog's result. SetUp() stores 24 one-song
// playlists for a fixed day, so the name or content of a file tells which hour it came from. A
// test calls Open() first, because the other helpers look their widgets up in the current form.
// Export() clicks the button and answers the message boxes while that click is still running.
class BatchExport : public DBConnectionFixture {
protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // An ASSERT or a skip in the base SetUp() ends only that function, so it has to be asked for
    // here before the connection is used.
    if (HasFatalFailure() || IsSkipped()) return;
    c = Connected();
    day = QDate(2024, 3, 5);
    // Every hour of the day holds one song named after its hour.
    for (int hour = 0; hour < 24; ++hour) {
      Ref<IPlaylist> playlist = instance->GetFactory()->CreatePlaylist();
      playlist->Add(FileItem(storageRoot + QStringLiteral("/pop/h%1.mp3").arg(hour), QStringLiteral("Hour %1").arg(hour)));
      // A TDateTime counts in days, so an hour is 1/24: hour 6 is stored at day + 0.25.
      c->SavePlaylist(EncodeDate(day) + hour / 24.0, 0, playlist);
    }
  }
  // The form was built with the connection and goes first; the base fixture comes last.
  void TearDown() override {
    form.reset();
    c.reset();
    DBConnectionFixture::TearDown();
  }
  // The dialog is given 14:00 of the day, yet it opens with the whole day checked, as the first
  // test shows.
  void Open() {
    form = std::make_unique<TDBBatchPlaylistExportForm>(nullptr, 0, EncodeDate(day) + 14 / 24.0, c, instance);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  // Searches the current form, so a pointer from here ends with that form; after a reset and a new
  // Open() the widgets have to be looked up again.
  template <class T>
  T* Find(const char* name) {
    T* widget = test::Find<T>(form.get(), QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // At the left end, where a check box's box is: a stretched box takes no click beyond its label.
  void Click(const char* name) {
    QAbstractButton* button = Find<QAbstractButton>(name);
    QTest::mouseClick(button, Qt::LeftButton, {},
                      qobject_cast<QCheckBox*>(button) ? QPoint(6, button->height() / 2) : button->rect().center());
  }
  // A click toggles, so all hours are cleared first; without that, a click on a checked hour would
  // take it out.
  void CheckOnly(std::initializer_list<int> hours) {
    Click("btnNone");
    for (int hour : hours) Click(qPrintable(QStringLiteral("cbHour%1").arg(hour)));
  }
  // Typing replaces the selected text, but an empty text sends no key, so clearing needs a Delete.
  void SetText(const char* name, const QString& text) {
    QLineEdit* edit = Find<QLineEdit>(name);
    edit->selectAll();
    if (text.isEmpty())
      QTest::keyClick(edit, Qt::Key_Delete);
    else
      QTest::keyClicks(edit, text);
  }
  void ChooseM3U() {
    QComboBox* box = Find<QComboBox>("cbFileFormat");
    // Looked up by caption, so the test does not depend on the order of the formats. findText
    // gives -1 when nothing matches.
    const int index = box->findText(QStringLiteral("M3U"), Qt::MatchContains);
    ASSERT_GE(index, 0);
    box->setCurrentIndex(index);
  }
  // Clicks "Export" and answers the message boxes that appear (one more than expected, so that an
  // unexpected one shows in the texts rather than waiting for ever); their texts.
  QStringList Export(int expectedBoxes) {
    QStringList texts;
    std::deque<test::TModalResponder::TAction> actions;
    // Runs one time more than expected: Export(1) prepares two answers.
    for (int i = 0; i <= expectedBoxes; ++i)
      actions.push_back([&texts](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        texts << box->text();
        box->accept();
      });
    // Must exist before the click, which does not return while a message box is open.
    test::TModalResponder responder(std::move(actions));
    Click("btnExport");
    return texts;
  }
  // Sorted by name, so the result can be compared with a fixed list.
  QStringList Written() { return QDir(out.path()).entryList(QDir::Files, QDir::Name); }
  // "(none)" marks a key that was never written and tells it from one stored empty. The section
  // name comes from the form, so the form must exist.
  QString Preference(const QString& key) {
    return GuiConfig(instance).ReadString(ccPreferences, form->PreferencesSection(), key, QStringLiteral("(none)"));
  }

  Ref<TBaseDBConnection> c;
  QDate day;
  QTemporaryDir out;
  std::unique_ptr<TDBBatchPlaylistExportForm> form;
};

TEST_P(BatchExport, OneDayTwoHoursGiveExactlyTwoFilesAndThePreferences) {
  Open();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Export Playlists"));
  EXPECT_EQ(Find<QDateEdit>("dtFirstDay")->date(), day);
  EXPECT_EQ(Find<QDateEdit>("dtLastDay")->date(), day);
  EXPECT_TRUE(Find<QCheckBox>("cbHour0")->isChecked());
  EXPECT_TRUE(Find<QCheckBox>("cbHour23")->isChecked());
  // One sub-playlist: no choice shown.
  EXPECT_FALSE(Find<QWidget>("gbSubPlaylist")->isVisible());
  EXPECT_EQ(Find<QLineEdit>("edFilenameFormat")->text(), QStringLiteral("%Y-%M-%D-%h"));
  // Stands in for the folder dialog, which would otherwise wait for a user.
  form->OnChooseFolder = [this](const QString&) { return out.path(); };
  Click("btnBrowse");
  EXPECT_EQ(Find<QLineEdit>("edOutputFolder")->text(), out.path());
  CheckOnly({6, 18});
  ChooseM3U();
  EXPECT_TRUE(Export(0).isEmpty());
  EXPECT_EQ(form->result(), QDialog::Accepted);
  // The hour is written with two digits, so hour 6 gives "06".
  EXPECT_EQ(Written(), (QStringList{"2024-03-05-06.m3u", "2024-03-05-18.m3u"}));
  QFile six(out.filePath(QStringLiteral("2024-03-05-06.m3u")));
  ASSERT_TRUE(six.open(QIODevice::ReadOnly));
  // The song of hour 16 is "h16.mp3", which does not contain "h6.mp3", so this matches the right
  // hour alone.
  EXPECT_TRUE(QString::fromUtf8(six.readAll()).contains(QStringLiteral("h6.mp3")));
  EXPECT_EQ(Preference(QStringLiteral("Hours")), QStringLiteral("6, 18"));
  EXPECT_EQ(Preference(QStringLiteral("OutputFolder")), out.path());
  EXPECT_EQ(Preference(QStringLiteral("FilenameFormat")), QStringLiteral("%Y-%M-%D-%h"));
  EXPECT_EQ(Preference(QStringLiteral("FileFormat")), QString::number(Find<QComboBox>("cbFileFormat")->currentIndex()));

  // The next dialog offers the stored choices again.
  form.reset();
  Open();
  EXPECT_EQ(Find<QLineEdit>("edOutputFolder")->text(), out.path());
  EXPECT_TRUE(Find<QCheckBox>("cbHour6")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>("cbHour7")->isChecked());
}

TEST_P(BatchExport, RefusalsLeaveTheDialogOpenAndWriteNothing) {
  Open();
  ChooseM3U();
  // Each row spoils one thing and leaves the rest valid, so the message can have one cause only.
  // The rows run in the same open dialog.
  struct {
    const char* Folder;
    const char* Format;
    bool Hours;
    const char* Message;
  } cases[] = {
      {"", "%Y-%M-%D-%h", true, "Please choose an output folder."},
      {"out", "", true, "Please enter a filename format."},
      {"out", "%Y-%M-%D-%h", false, "Please select at least one hour."},
      // Without the hour, 06:00 and 18:00 would be written to one file.
      {"out", "%Y-%M-%D", true, "The file name format \"%Y-%M-%D\" gives several hours the same file name. "
                                "Please add the hour to it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    // "out" is a mark for the temporary folder, not a path; an empty entry clears the field.
    SetText("edOutputFolder", *c.Folder ? out.path() : QString());
    SetText("edFilenameFormat", QString::fromLatin1(c.Format));
    if (c.Hours)
      CheckOnly({6, 18});
    else
      Click("btnNone");
    EXPECT_EQ(Export(1), QStringList{QString::fromLatin1(c.Message)});
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(Written().isEmpty());
    // A refused run must not store its choices either.
    EXPECT_EQ(Preference(QStringLiteral("Hours")), QStringLiteral("(none)"));
  }
}

TEST_P(BatchExport, ALastDayBeforeTheFirstWritesNothingButKeepsThePreferences) {
  Open();
  ChooseM3U();
  SetText("edOutputFolder", out.path());
  // The range from 5 March to 4 March holds no day, which counts as a finished run and not as a
  // refusal. The hours are untouched, so all 24 are stored, shortened to "0-23".
  Find<QDateEdit>("dtLastDay")->setDate(day.addDays(-1));
  EXPECT_TRUE(Export(0).isEmpty());
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_TRUE(Written().isEmpty());
  EXPECT_EQ(Preference(QStringLiteral("Hours")), QStringLiteral("0-23"));
  EXPECT_EQ(Preference(QStringLiteral("OutputFolder")), out.path());
}

TEST_P(BatchExport, DayButtons) {
  const QDate today = QDate::currentDate();
  Open();
  QDateEdit* first = Find<QDateEdit>("dtFirstDay");
  QDateEdit* last = Find<QDateEdit>("dtLastDay");
  Click("btnNextMonday");
  EXPECT_EQ(first->date().dayOfWeek(), 1);
  // On a Monday the button goes a full week ahead, so the result lies one to seven days after
  // today.
  EXPECT_GT(first->date(), today);
  EXPECT_LE(first->date(), today.addDays(7));
  // The last day moved up with the first.
  EXPECT_EQ(last->date(), first->date());
  Click("btnOneWeek");
  // The last day is included, so a week ends six days after its first day.
  EXPECT_EQ(last->date(), first->date().addDays(6));
  Click("btnToday");
  EXPECT_EQ(first->date(), today);
  Click("btnOneDay");
  EXPECT_EQ(last->date(), today);
  Click("btnTomorrow");
  EXPECT_EQ(first->date(), today.addDays(1));
  EXPECT_EQ(last->date(), today.addDays(1));
  // Every weekday: Monday gives the Monday a week on, never itself.
  const QDate monday(2024, 3, 4);
  for (int offset = 0; offset < 7; ++offset) {
    // Takes its date as an argument and so does not depend on the clock: from Monday 4 March to
    // Sunday 10 March the answer is 11 March.
    const QDate next = TDBBatchPlaylistExportForm::NextMonday(monday.addDays(offset));
    EXPECT_EQ(next, monday.addDays(7)) << offset;
  }
}

INSTANTIATE_TEST_SUITE_P(SQLite, BatchExport, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
