// The base dialog of action settings: the offset as a time of day with its direction, the
// affected playlist by entry (the default playlist first), a playlist the configuration lacks kept
// as written with a warning, the title and the options.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTimeEdit>

#include "application/instance_services_double.h"
#include "gui/action_config_form.h"
#include "gui_test_support.h"
#include "model/action.h"

using namespace velora;
using velora::test::Find;

namespace {

// A minimal concrete action whose own description, "Note", lets the window title be checked. The
// dialog only configures it, so DoExecute has nothing to do.
class TNoteAction final : public TBaseAction {
 public:
  using TBaseAction::TBaseAction;
  // The local static is built on the first call and lives until the program ends, so the pointer
  // GetClassInfo returns stays valid.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TNoteAction, TBaseAction>(
        {ClassIDAttribute(QStringLiteral("TestNote")),
         ClassDescriptionAttribute(QStringLiteral("Note"))});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  void DoExecute(int, int) override {}
};

class ActionConfigForm : public ::testing::Test {
 protected:
  ActionConfigForm() {
    // Three playlists give the entries "Playlist 1" to "Playlist 3". The count has to be set
    // before Open, because the dialog builds its list from it.
    env_.instance->playout.PlaybackControlCount = 3;
    action_ = CreateObject<TNoteAction>(env_.instance);
  }
  // A dialog on the action, loaded as on its first show.
  std::unique_ptr<TBaseActionConfigForm> Open() {
    // No parent is passed, so the unique_ptr is the dialog's only owner and each test or loop pass
    // drops its own dialog.
    auto form = std::make_unique<TBaseActionConfigForm>(nullptr, env_.instance, action_, nullptr);
    form->EnsureLoaded();
    return form;
  }
  static QStringList Entries(QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
  }

  // Declared before action_, so the environment is destroyed after the test's reference to the
  // action is released.
  test::TServicesTestEnvironment env_;
  Ref<TNoteAction> action_;
};

TEST_F(ActionConfigForm, TimeOffsetShowsItsSizeAndDirection) {
  // The stored value is in seconds and its sign is the direction: -90 shows as 0:01:30 backward.
  // Zero counts as forward. The time field holds less than a day, so -86460 shows only the 60
  // seconds left over from 86400.
  struct Case {
    int stored;
    QTime shown;
    bool backward;
  } cases[] = {
      {-90, QTime(0, 1, 30), true},
      {90, QTime(0, 1, 30), false},
      {0, QTime(0, 0, 0), false},
      {3 * 3600 + 62, QTime(3, 1, 2), false},
      {-(86400 + 60), QTime(0, 1, 0), true},  // a day and more: kept as it is when saved unchanged
  };
  for (const Case& c : cases) {
    action_->SetTimeOffset(c.stored);
    auto form = Open();
    EXPECT_EQ(Find<QTimeEdit>(form.get(), QStringLiteral("dtkTimeOffset"))->time(), c.shown)
        << c.stored;
    EXPECT_EQ(Find<QRadioButton>(form.get(), QStringLiteral("rbBackward"))->isChecked(), c.backward)
        << c.stored;
    EXPECT_NE(Find<QRadioButton>(form.get(), QStringLiteral("rbForward"))->isChecked(), c.backward)
        << c.stored;
    // A different value is put in after loading, so the check passes only if Save really writes
    // back what the dialog loaded, including the full day the time field cannot show.
    action_->SetTimeOffset(12345);
    form->Save();
    EXPECT_EQ(action_->GetTimeOffset(), c.stored);  // saved unchanged
  }
  // No offset stays no offset whatever the direction.
  action_->SetTimeOffset(0);
  auto form = Open();
  // Zero has no sign, so choosing backward must not turn it into anything else.
  Find<QRadioButton>(form.get(), QStringLiteral("rbBackward"))->setChecked(true);
  form->Save();
  EXPECT_EQ(action_->GetTimeOffset(), 0);
  // The same dialog is still set to backward, so 45 seconds is stored as -45. A second Save must
  // pick up edits made after the first.
  Find<QTimeEdit>(form.get(), QStringLiteral("dtkTimeOffset"))->setTime(QTime(0, 0, 45));
  form->Save();
  EXPECT_EQ(action_->GetTimeOffset(), -45);
}

TEST_F(ActionConfigForm, PlaylistEntriesStartWithTheDefaultPlaylist) {
  auto form = Open();
  auto* box = Find<QComboBox>(form.get(), QStringLiteral("cbPlaylist"));
  EXPECT_EQ(Entries(box),
            (QStringList{"Default playlist", "Playlist 1", "Playlist 2", "Playlist 3"}));
  EXPECT_EQ(box->currentIndex(), 0);  // -1: the default playlist
  // The dialog is loaded but not shown, so isVisible would be false in either case; isHidden tells
  // the label's own state.
  EXPECT_TRUE(Find<QLabel>(form.get(), QStringLiteral("lblPlaylistWarning"))->isHidden());
  // Entry 0 stands for -1, so the stored index is the entry minus one: entry 2, "Playlist 2", is
  // stored as 1.
  box->setCurrentIndex(2);
  form->Save();
  EXPECT_EQ(action_->GetPlaylist(), 1);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Configure Action - Note"));
}

TEST_F(ActionConfigForm, APlaylistBeyondTheCountIsKeptAsWrittenWithAWarning) {
  // Index 7 is the eighth playlist while only three exist, hence the text "Playlist 8".
  action_->SetPlaylist(7);
  auto form = Open();
  auto* box = Find<QComboBox>(form.get(), QStringLiteral("cbPlaylist"));
  auto* warning = Find<QLabel>(form.get(), QStringLiteral("lblPlaylistWarning"));
  EXPECT_EQ(box->currentText(), QStringLiteral("Playlist 8"));
  EXPECT_FALSE(warning->isHidden());
  EXPECT_TRUE(warning->text().contains(QStringLiteral("Playlist 8")))
      << warning->text().toStdString();
  // Saving without touching the drop-down must keep 7 and not fall back to the default or the last
  // playlist.
  form->Save();
  EXPECT_EQ(action_->GetPlaylist(), 7);
  // Choosing an existing playlist takes the warning away and stores that playlist.
  box->setCurrentIndex(3);
  // Entry 3 is "Playlist 3", which exists and is stored as 2.
  EXPECT_TRUE(warning->isHidden());
  form->Save();
  EXPECT_EQ(action_->GetPlaylist(), 2);
}

TEST_F(ActionConfigForm, TitleAndOptionsGoBothWays) {
  action_->SetTitle(QStringLiteral("Top of the hour"));
  action_->SetOptions({aoConfirmationDialog});
  auto form = Open();
  auto* title = Find<QLineEdit>(form.get(), QStringLiteral("edTitle"));
  auto* options = Find<QListWidget>(form.get(), QStringLiteral("clbOptions"));
  EXPECT_EQ(title->text(), QStringLiteral("Top of the hour"));
  // Fatal on a wrong count, because item() returns null past the end and the lines below
  // dereference it.
  ASSERT_EQ(options->count(), 2);
  EXPECT_EQ(options->item(0)->text(), QStringLiteral("Enable substitution of variables"));
  EXPECT_EQ(options->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(options->item(1)->checkState(), Qt::Checked);
  title->setText(QStringLiteral("News"));
  // Both check marks are swapped, so the result shows that Save adds a newly checked option and
  // also removes an unchecked one.
  options->item(0)->setCheckState(Qt::Checked);
  options->item(1)->setCheckState(Qt::Unchecked);
  form->Save();
  EXPECT_EQ(action_->GetTitle(), QStringLiteral("News"));
  EXPECT_EQ(action_->GetOptions(), TActionOptions{aoUseVariables});
  EXPECT_EQ(TBaseConfigForm::SupportsObject(TBaseActionConfigForm::ClassInfo(), action_), 1);
}

// Not a check: a picture of the dialog (see screenshots_test.cpp).
TEST_F(ActionConfigForm, DISABLED_Screenshot) {
  // The DISABLED_ prefix keeps googletest from running this unless disabled tests are asked for,
  // and then the target folder must be given.
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("VELORA_SCREENSHOT_DIR"));
  action_->SetPlaylist(7);
  action_->SetTimeOffset(-90);
  action_->SetTitle(QStringLiteral("Top of the hour"));
  auto form = Open();
  form->show();
  // The condition is never true, so events run for the whole time limit and the dialog can finish
  // painting before the grab.
  velora::test::RunEventsUntil([] { return false; }, 300);
  ASSERT_TRUE(
      form->grab().save(qEnvironmentVariable("VELORA_SCREENSHOT_DIR") + "/action_config.png"));
}

}  // namespace
