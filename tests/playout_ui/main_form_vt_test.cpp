// The main form's "VT": shown only with the voice-tracking module, enabled only while a playlist
// view has the focus, it opens the recorder on the focused top-level item and the one after it;
// SAVE puts the voice track, saved to its file, right after item A (on the no-audio output with a
// virtual clock, driven by mouse and keys).
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPointer>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "editors/vt/vt_module.h"
#include "editors/vt/vt_recorder_form.h"
#include "engine/encoder/file_encoder_settings.h"
#include "main_form_vt_support.h"
#include "model/file_item.h"
#include "model/simple_items.h"
#include "playout_ui/playlist/playback_tree_view.h"

namespace velora {
namespace {

using test::Click;
using test::Find;
using test::RunEventsUntil;
using test::TFormStart;

const TModuleClassList& VTFormClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(),     &TBassAudioModule::ModuleClass(),
                                        &TPlayoutModule::ModuleClass(),  &TPlaylistModule::ModuleClass(),
                                        &TPlaylistFilesModule::ModuleClass(), &TVTModule::ModuleClass()};
  return classes;
}

QStringList Titles(IPlaylist& list) {
  QStringList titles;
  for (int i = 0; i < list.GetCount(); ++i) titles << list.GetItem(i)->GetTitle();
  return titles;
}

TEST(MainFormVoiceTracking, TheButtonComesWithTheModule) {
  for (const bool withModule : {false, true}) {
    SCOPED_TRACE(withModule);
    TFormStart f(1);
    f.FixedPlacement();
    TAutoMainForm& form = f.Show(withModule ? VTFormClasses() : test::FormClasses());
    EXPECT_EQ(form.findChild<QAction*>(QStringLiteral("acVoiceTracking"))->isVisible(), withModule);
    EXPECT_EQ(Find<QToolButton>(&form, QStringLiteral("tbVoiceTracking"))->isVisibleTo(&form), withModule);
  }
}

TEST(MainFormVoiceTracking, VTRecordsBetweenTheFocusedItemAndTheNextAndSaveInsertsTheVoiceTrackAfterIt) {
  TFormStart f(1);
  test::StartVoiceTrackingEngine(f, VTFormClasses());
  TAutoMainForm& form = f.Show();
  Ref<IPlaybackControl> control = f.s.playout->GetPlaybackControl(0);
  test::AddSilentItems(f, {"One", "Two", "Three"});
  TPlaybackTreeView* view = form.PlaybackForm(0)->TreeView();
  view->Initialize();
  test::Settle();
  auto* button = Find<QToolButton>(&form, QStringLiteral("tbVoiceTracking"));
  QAction* action = form.findChild<QAction*>(QStringLiteral("acVoiceTracking"));
  // Without a focused view the action is off and does nothing.
  form.UpdateActions();
  EXPECT_FALSE(action->isEnabled());
  action->trigger();
  EXPECT_EQ(TVTRecorderForm::Current(), nullptr);

  // The focus on the second row of the list: A is "Two", B "Three".
  ASSERT_NO_FATAL_FAILURE(test::FocusRow(form, view, 1));
  EXPECT_TRUE(action->isEnabled());
  Click(button);
  QPointer<TVTRecorderForm> recorder = TVTRecorderForm::Current();
  ASSERT_TRUE(recorder);
  EXPECT_TRUE(recorder->isVisible());
  // A second press while it is open shows the same recorder.
  form.activateWindow();
  view->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(RunEventsUntil([&] { return form.GetFocusedTreeView() == view; }));
  Click(button);
  EXPECT_EQ(TVTRecorderForm::Current(), recorder.data());

  // A recording of a second, titled by the keyboard, saved.
  ASSERT_NO_FATAL_FAILURE(test::RecordAndSaveTake(f, recorder, QStringLiteral("Into the news")));

  EXPECT_EQ(Titles(*control), QStringList({"One", "Two", "Into the news", "Three"}));
  auto track = std::dynamic_pointer_cast<IFilePlaylistItem>(control->GetItem(2));
  ASSERT_TRUE(track);
  EXPECT_FALSE(track->GetFilename().startsWith(QStringLiteral("ram:")));
  EXPECT_TRUE(QFileInfo(track->GetFilename()).isFile()) << track->GetFilename().toStdString();
  EXPECT_EQ(QFileInfo(track->GetFilename()).dir().dirName(), QStringLiteral("VoiceTracks"));

  // The next press starts afresh, on the item now focused.
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  view->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(RunEventsUntil([&] { return form.GetFocusedTreeView() == view; }));
  Click(button);
  ASSERT_TRUE(TVTRecorderForm::Current());
  Click(TVTRecorderForm::Current()->CancelButton());
  EXPECT_TRUE(RunEventsUntil([] { return TVTRecorderForm::Current() == nullptr; }, 10000));
  EXPECT_EQ(control->GetCount(), 4);
}

}  // namespace
}  // namespace velora
