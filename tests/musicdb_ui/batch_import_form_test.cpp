// "Playlist Import" on the SQLite fixture: the refusals of "Apply/Generate", the outputs shown
// and stored into their slots, a taken slot asked for, and a cancelled run that keeps what was
// stored and the dialog open.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <deque>

#include "application/ini_configuration.h"
#include "gui/gui_instance.h"
#include "gui/gui_test_support.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/playlist_version_info.h"
#include "musicdb_ui/db_batch_import.h"

namespace velora {
namespace {

// Imports three small playlists through the real dialog and reads the result back from the
// database. Open() builds the form for slots from 13:00 on, ChooseSplit() and the Generate button
// make the outputs, and OK stores them an hour apart. Click() answers the message boxes that a
// button opens and returns their texts, so a test can check both the question and that no other
// one came. Stored() asks the connection and not the form.
class BatchImport : public DBConnectionFixture {
protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // A fatal failure or a skip in the base returns only from the base, so the rest of the set-up
    // is stopped here.
    if (HasFatalFailure() || IsSkipped()) return;
    c = Connected();
    first = EncodeDate(QDate(2024, 3, 5)) + 13 / 24.0;
  }
  // The form holds on to the connection and is released before it.
  void TearDown() override {
    form.reset();
    c.reset();
    DBConnectionFixture::TearDown();
  }
  Ref<IPlaylist> Playlist(const QStringList& titles) {
    Ref<IPlaylist> list = instance->GetFactory()->CreatePlaylist();
    for (const QString& title : titles) {
      Ref<IPlaylistItem> item = FileItem(storageRoot + QStringLiteral("/pop/%1.mp3").arg(title), title);
      // 20 minutes an item, so each input of two items lasts 40 minutes and the three together two
      // hours.
      item->SetDuration(1200);
      list->Add(item);
    }
    return list;
  }
  void Open() {
    form = std::make_unique<TDBBatchPlaylistImportForm>(
        nullptr, 0, first,
        std::vector<Ref<IPlaylist>>{Playlist({"A", "B"}), Playlist({"C", "D"}), Playlist({"E", "F"})}, c, instance);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  template <class T>
  T* Find(const char* name) {
    T* widget = test::Find<T>(form.get(), QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  // Clicks the button and answers the message boxes, each with the button of that caption (the
  // first button for an empty one); the texts of the boxes. One box more than expected is
  // answered, so that an unexpected one shows in the texts.
  QStringList Click(const char* name, std::vector<QString> answers = {}) {
    QStringList texts;
    std::deque<test::TModalResponder::TAction> actions;
    // The extra answer for an unexpected box; being empty, it takes the first button.
    answers.push_back(QString());
    for (const QString& answer : answers)
      actions.push_back([&texts, answer](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        // A box with an informative text carries its question there; the others have it in the
        // main text.
        texts << (box->informativeText().isEmpty() ? box->text() : box->informativeText());
        // The caption has to match exactly. After the click the loop is left, so that a box gets
        // one answer.
        for (QAbstractButton* button : box->buttons())
          if (answer.isEmpty() || button->text() == answer) {
            button->click();
            return;
          }
      });
    // Set up before the click, because the click returns only after its boxes are closed.
    test::TModalResponder responder(std::move(actions));
    QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton);
    return texts;
  }
  // The enum value is used as the entry number, so the entries of the combo box must stay in the
  // order of the enum.
  void ChooseSplit(TPlaylistSplitMode mode) { Find<QComboBox>("cbSplit")->setCurrentIndex(int(mode)); }
  // The titles joined by blanks, in playlist order: offset 1 is the 14:00 slot and gives "C D"
  // after an unsplit import.
  QString Stored(int hourOffset) {
    Ref<IPlaylistVersionInfo> version;
    Ref<IPlaylist> list = c->GetPlaylistEx(first + hourOffset / 24.0, c->GetStation(), 0, version);
    QStringList titles;
    for (int i = 0; i < list->GetCount(); ++i) titles << list->GetItem(i)->GetTitle();
    return titles.join(u' ');
  }

  Ref<TBaseDBConnection> c;
  TDateTime first = 0;
  std::unique_ptr<TDBBatchPlaylistImportForm> form;
};

TEST_P(BatchImport, WithoutPlaylistsTheDialogIsNotMade) {
  QString failure;
  // Without an exception the text stays empty and the comparison below fails, so a dialog that
  // opens is noticed too.
  try {
    TDBBatchPlaylistImportForm empty(nullptr, 0, first, {}, c, instance);
  } catch (const Exception& e) {
    failure = e.Message();
  }
  EXPECT_EQ(failure, QStringLiteral("No playlists."));
}

TEST_P(BatchImport, GenerateRefusesWhatHasNoRuleAndOkWaitsForOutputs) {
  Open();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Playlist Import"));
  EXPECT_EQ(Find<QLabel>("lblLoaded")->text(), QStringLiteral("3 playlists have been loaded"));
  EXPECT_FALSE(Find<QPushButton>("btnInputPrevious")->isEnabled());
  // The dialog starts on the first of three inputs, so two clicks reach the last one, where "next"
  // has nowhere to go.
  QTest::mouseClick(Find<QPushButton>("btnInputNext"), Qt::LeftButton);
  QTest::mouseClick(Find<QPushButton>("btnInputNext"), Qt::LeftButton);
  EXPECT_EQ(Find<QComboBox>("cbInput")->currentText(), QStringLiteral("Playlist 3"));
  EXPECT_FALSE(Find<QPushButton>("btnInputNext")->isEnabled());
  QPushButton* ok = Find<QPushButton>("btnOK");
  EXPECT_FALSE(ok->isEnabled());

  // The title rule needs a text, and none has been entered yet.
  ChooseSplit(smTitle);
  EXPECT_TRUE(Find<QLineEdit>("edSplitText")->isVisible());
  EXPECT_EQ(Click("btnGenerate"), QStringList{"Please enter some text to be used for splitting."});
  EXPECT_FALSE(ok->isEnabled());
  ChooseSplit(smAutomatic);
  EXPECT_EQ(Click("btnGenerate"),
            QStringList{"The split mode \"Automatic\" has no rule in this dialog. Please choose another one."});
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_TRUE(form->Outputs().empty());

  // An hour of duration over three inputs of 40 minutes.
  ChooseSplit(smDuration);
  EXPECT_TRUE(Find<QWidget>("tmSplitDuration")->isVisible());
  EXPECT_FALSE(Find<QLineEdit>("edSplitText")->isVisible());
  // 120 minutes in all, cut by the hour, give two outputs from three inputs.
  EXPECT_TRUE(Click("btnGenerate").isEmpty());
  EXPECT_EQ(Find<QLabel>("lblGenerated")->text(), QStringLiteral("2 playlists have been generated"));
  EXPECT_EQ(Find<QComboBox>("cbOutput")->count(), 2);
  EXPECT_TRUE(ok->isEnabled());
}

TEST_P(BatchImport, OutputsAreStoredAndATakenSlotIsAskedFor) {
  // Takes the 14:00 slot before the import. The slots at 13:00 and 15:00 are free, so exactly one
  // question is expected.
  c->SavePlaylist(first + 1 / 24.0, 0, Playlist({"Old"}));
  Open();
  ChooseSplit(smNone);
  EXPECT_TRUE(Click("btnGenerate").isEmpty());
  EXPECT_EQ(Find<QLabel>("lblGenerated")->text(), QStringLiteral("3 playlists have been generated"));
  const QStringList asked = Click("btnOK", {QStringLiteral("Overwrite")});
  ASSERT_EQ(asked.size(), 1);
  EXPECT_TRUE(asked[0].endsWith(QStringLiteral("already exists in the database. Overwrite it?")));
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(Stored(0), QStringLiteral("A B"));
  EXPECT_EQ(Stored(1), QStringLiteral("C D"));
  EXPECT_EQ(Stored(2), QStringLiteral("E F"));
  EXPECT_EQ(GuiConfig(instance).ReadString(ccPreferences, QStringLiteral("PlaylistImport"), QStringLiteral("Split"), {}),
            QStringLiteral("None"));
}

TEST_P(BatchImport, CancelAfterTwoOutputsKeepsThemAndTheDialog) {
  // The last of the three slots is the taken one, so the question comes after the outputs for
  // 13:00 and 14:00 have been stored.
  c->SavePlaylist(first + 2 / 24.0, 0, Playlist({"Old"}));
  Open();
  ChooseSplit(smNone);
  Click("btnGenerate");
  EXPECT_EQ(Click("btnOK", {QStringLiteral("Cancel")}).size(), 1);
  // Cancel ends the run but not the dialog, and it does not take back what was stored; the old
  // playlist at 15:00 stays as well.
  EXPECT_NE(form->result(), QDialog::Accepted);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(Stored(0), QStringLiteral("A B"));
  EXPECT_EQ(Stored(1), QStringLiteral("C D"));
  EXPECT_EQ(Stored(2), QStringLiteral("Old"));
}

// Runs the suite for the first test dialect only.
INSTANTIATE_TEST_SUITE_P(SQLite, BatchImport, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
