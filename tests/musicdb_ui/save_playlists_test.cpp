// Storing a list of hour playlists where some slots are taken: the question asked per taken slot,
// its answers with and without "Remember decision", cancelling, and the hours read back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <deque>
#include <iterator>

#include "gui/gui_test_support.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/playlist_version_info.h"
#include "musicdb_ui/db_save_playlists.h"

namespace velora {
namespace {

// Stores four hourly playlists through SaveHourPlaylists where the middle two slots are taken, and
// compares the questions asked, the returned counts and the stored hours. Each row of kSaveCases
// scripts one run, and RunCase turns its answers into modal actions. These are queued before the
// save starts, because the message boxes open while that call is still running. The connection and
// the date in `day` are shared by the test body, Slot and Hours, so `day` has to be set before a
// case stores or reads anything.
struct TAnswer {
  const char* Button;
  bool Remember;
};

struct TSaveCase {
  const char* Name;
  bool OverwriteAll;
  // One entry per question expected, in slot order. A remembered answer also covers the later
  // taken slots, so such a case has a single entry.
  std::vector<TAnswer> Answers;
  // Hours 9 to 12 read back ("-" for none); hours 10 and 11 held "Old" before.
  const char* Hours;
  // Slots after a cancel count as neither saved nor skipped.
  int Saved, Skipped;
  bool Cancelled;
};

class SavePlaylists : public DBConnectionFixture {
protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // A fatal failure or a skip in the base set-up only returns from that function, so it is
    // tested here before connecting.
    if (HasFatalFailure() || IsSkipped()) return;
    c = Connected();
  }
  void TearDown() override {
    // Members outlive TearDown, so without this the connection would still be held during the base
    // tear-down.
    c.reset();
    DBConnectionFixture::TearDown();
  }
  // A TDateTime counts days, so hour 12 is day + 0.5.
  TDateTime Slot(int hour) const { return day + hour / 24.0; }
  Ref<IPlaylist> Playlist(const QString& title) {
    Ref<IPlaylist> list = instance->GetFactory()->CreatePlaylist();
    list->Add(FileItem(storageRoot + QStringLiteral("/pop/%1.mp3").arg(title), title));
    return list;
  }
  QString Hours() {
    QStringList titles;
    for (int hour = 9; hour <= 12; ++hour) {
      Ref<IPlaylistVersionInfo> version;
      Ref<IPlaylist> list = c->GetPlaylistEx(Slot(hour), c->GetStation(), 0, version);
      titles << (list->GetCount() ? list->GetItem(0)->GetTitle() : QStringLiteral("-"));
    }
    return titles.join(u' ');
  }

  void RunCase(const TSaveCase& sc) {
    TDBSlotPlaylists list;
    for (int hour = 9; hour <= 12; ++hour) list.push_back({Slot(hour), Playlist(QStringLiteral("New"))});

    QStringList questions;
    std::deque<test::TModalResponder::TAction> actions;
    // Each action copies its answer, as the loop variable is gone when the box opens; `questions`
    // is captured by reference and outlives the responder.
    for (const TAnswer& answer : sc.Answers)
      actions.push_back([&questions, answer](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        questions << box->text() + u'|' + box->informativeText();
        auto* remember = box->findChild<QCheckBox*>(QStringLiteral("cbVerification"));
        ASSERT_NE(remember, nullptr);
        EXPECT_EQ(remember->text(), QStringLiteral("Remember decision"));
        EXPECT_FALSE(remember->isChecked());
        // Ticked before any button is clicked, because that click ends the dialog.
        if (answer.Remember) remember->click();
        QStringList captions;
        for (QAbstractButton* button : box->buttons()) {
          captions << button->text();
          if (button->text() == QString::fromLatin1(answer.Button)) button->click();
        }
        EXPECT_EQ(captions.size(), 3);
        EXPECT_TRUE(captions.contains(QStringLiteral("Overwrite")) && captions.contains(QStringLiteral("Skip")) &&
                    captions.contains(QStringLiteral("Cancel")));
      });
    test::TModalResponder responder(std::move(actions));
    const TSavePlaylistsResult result = SaveHourPlaylists(c, 0, list, sc.OverwriteAll, instance);

    EXPECT_EQ(responder.Answered(), int(sc.Answers.size()));
    EXPECT_TRUE(responder.Done());
    EXPECT_EQ(result.Saved, sc.Saved);
    EXPECT_EQ(result.Skipped, sc.Skipped);
    EXPECT_EQ(result.Cancelled, sc.Cancelled);
    EXPECT_EQ(Hours(), QString::fromLatin1(sc.Hours));
    if (!questions.isEmpty()) {
      EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Overwrite existing playlists|The playlist for ")))
          << questions[0].toStdString();
      EXPECT_TRUE(questions[0].endsWith(QStringLiteral(" already exists in the database. Overwrite it?")));
    }
  }

  Ref<TBaseDBConnection> c;
  TDateTime day = 0;
};

// In SkipRemembered the one Skip at hour 10 also settles hour 11, which gives 2 saved and 2
// skipped. In CancelKeepsWhatWasSaved hour 9 is already stored when hour 10 is cancelled, so hour
// 12 stays empty.
const TSaveCase kSaveCases[] = {
    {"OverwriteThenSkip", false, {{"Overwrite", false}, {"Skip", false}}, "New New Old New", 3, 1, false},
    {"OverwriteRemembered", false, {{"Overwrite", true}}, "New New New New", 4, 0, false},
    {"SkipRemembered", false, {{"Skip", true}}, "New Old Old New", 2, 2, false},
    {"CancelKeepsWhatWasSaved", false, {{"Cancel", false}}, "New Old Old -", 1, 0, true},
    {"OverwriteAllAsksNothing", true, {}, "New New New New", 4, 0, false},
};

// Each case on a day of its own.
TEST_P(SavePlaylists, TakenSlotsAreAskedFor) {
  for (size_t i = 0; i < std::size(kSaveCases); ++i) {
    const TSaveCase& sc = kSaveCases[i];
    SCOPED_TRACE(sc.Name);
    // Earlier cases leave their hours in the database; case 2 runs on 7 March 2024, where hours 9
    // and 12 are still empty.
    day = EncodeDate(QDate(2024, 3, 5)) + double(i);
    for (int hour : {10, 11}) c->SavePlaylist(Slot(hour), 0, Playlist(QStringLiteral("Old")));
    RunCase(sc);
  }
}


INSTANTIATE_TEST_SUITE_P(SQLite, SavePlaylists, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora
