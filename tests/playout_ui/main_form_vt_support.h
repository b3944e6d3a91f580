// What the main form's voice-tracking cases share: a playlist of silent items and a take recorded
// on the no-audio output with a virtual clock, titled by the keyboard and saved.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTreeWidget>

#include "../editors/vt_test_support.h"
#include "editors/vt/vt_module.h"
#include "editors/vt/vt_recorder_form.h"
#include "engine/encoder/file_encoder_settings.h"
#include "main_form_test_support.h"
#include "model/simple_items.h"
#include "playout_ui/playlist/playback_tree_view.h"

namespace velora::test {

// Starts the engine with these modules (the voice-tracking one among them), its nodes on the
// no-audio output and its recordings saved as 16-bit WAV files.
inline void StartVoiceTrackingEngine(TFormStart& f, const TModuleClassList& classes) {
  f.FixedPlacement();
  f.StartEngine(classes);
  AssignVTNodesToNoAudio(f.Services());
  std::dynamic_pointer_cast<TBassFileEncoderSettings>(RequireVTModule(f.s.env.instance)->GetFileEncoderSettings())
      ->SetAudioFormat(effWAV16);
}

// Silent items of 20 seconds with these titles, added to the first playlist.
inline void AddSilentItems(TFormStart& f, std::initializer_list<const char*> titles) {
  Ref<IPlaybackControl> control = f.s.playout->GetPlaybackControl(0);
  for (const char* title : titles) {
    auto item = CreateObject<TSilencePlaylistItem>(f.s.env.instance);
    item->SetTitle(QString::fromLatin1(title));
    item->SetDuration(20);
    control->Add(item);
  }
}

// Gives the view the focus with `row` (a top-level row) as its current row, as a click would.
inline void FocusRow(TAutoMainForm& form, TPlaybackTreeView* view, int row) {
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  view->setFocus(Qt::OtherFocusReason);
  view->selectionModel()->setCurrentIndex(view->Model().IndexOf(view->Model().Root()->Children[size_t(row)].get()),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ASSERT_TRUE(RunEventsUntil([&] { return form.GetFocusedTreeView() == view; }));
}

// Records a second on the open recorder, chooses the take, types its title and presses SAVE;
// returns once the recorder has closed (a modal window the save opens is the caller's to answer).
inline void RecordAndSaveTake(TFormStart& f, TVTRecorderForm* open, const QString& title) {
  QPointer<TVTRecorderForm> recorder = open;
  Settle();
  RenderFrames(f.s.env, Frames(0.1));
  Settle();
  Click(recorder->RecordButton());
  Settle();
  for (int i = 0; i < 10; ++i) {
    RenderFrames(f.s.env, Frames(0.1));
    Settle();
  }
  Click(recorder->RecordStopButton());
  Settle();
  QTreeWidget* takes = recorder->Takes();
  ASSERT_EQ(takes->topLevelItemCount(), 1);
  QTest::mouseClick(takes->viewport(), Qt::LeftButton, {}, takes->visualItemRect(takes->topLevelItem(0)).center());
  recorder->TitleEdit()->selectAll();
  QTest::keyClicks(recorder->TitleEdit(), title);
  Click(recorder->SaveButton());
  ASSERT_TRUE(RunEventsUntil([&] { return recorder.isNull(); }, 20000));
  Settle();
}

}  // namespace velora::test
