// The voice-track recorder window on the no-audio output with a virtual clock: control enabling
// with one item only, the times and the memory line, the one-window rule, recordings driven by
// the window's buttons into the take list, SAVE and CANCEL with their questions, the faders in
// both directions and the live waveform fed while recording.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <cmath>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include "vt_test_support.h"
#include "application/audio_device_config.h"
#include "common/scale_runs.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "editors/item/mix_editor_form.h"
#include "editors/vt/vt_live_waveform.h"
#include "editors/vt/vt_recorder_form.h"
#include "framework/exception.h"
#include "framework/time_values.h"
#include "gui/graphic_button.h"
#include "gui/gui_test_support.h"
#include "model/file_import.h"
#include "model/item_helpers.h"

namespace velora {
namespace {

using namespace velora::test;


// Answers the next message box with `yes`, noting its text and default button.
struct TBoxAnswer {
  QString text;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  TModalResponder::TAction Action(bool yes) {
    return [this, yes](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_TRUE(box);
      text = box->text();
      defaultButton = box->standardButton(box->defaultButton());
      box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    };
  }
};

struct TVTRecorderFormFixture : ::testing::Test {
  TPlayoutEnv s{false};
  Ref<TFilePlaylistItem> itemA, itemB;
  QPointer<TVTRecorderForm> form;

  void SetUp() override {
    s.Start();
    DeclareVTNodesOnNoAudio(s);
    itemA = s.Ramp("a.wav", 30);
    itemB = s.Ramp("b.wav", 20);
  }
  void TearDown() override {
    delete form.data();
    SettleWithEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SettleWithEvents();
  }
  void Open(const Ref<IPlaylistItem>& a, const Ref<IPlaylistItem>& b) {
    form = StartVoiceTracking(nullptr, s.env.instance, a, b);
    form->show();
    SettleWithEvents();
  }
  // As the recorder's own tests: the input delivers a little before the recording starts.
  void Record(double seconds) {
    RenderFrames(s.env, Frames(0.1));
    SettleWithEvents();
    Click(form->RecordButton());
    SettleWithEvents();
    for (int i = 0; i < int(std::lround(seconds * 10)); ++i) {
      RenderFrames(s.env, Frames(0.1));
      SettleWithEvents();
      form->Recorder().EnvelopeTick();
    }
    Click(form->RecordStopButton());
    SettleWithEvents();
  }
  void FocusTake(int row) {
    QTreeWidget* takes = form->Takes();
    const QRect rect = takes->visualItemRect(takes->topLevelItem(row));
    QTest::mouseClick(takes->viewport(), Qt::LeftButton, {}, rect.center());
  }
  // Runs events until the window is gone.
  bool Closed() {
    return RunEventsUntil([this] { return form.isNull(); }, 5000);
  }
};

TEST_F(TVTRecorderFormFixture, OnlyItemBEnablesBsControlsAndTheDisplaysRead) {
  Open(nullptr, itemB);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Voice Track Recorder"));
  // The controls under their names.
  EXPECT_EQ(Find<QSlider>(form, QStringLiteral("tbVolumeA")), form->Fader(slotA));
  EXPECT_EQ(Find<QSlider>(form, QStringLiteral("tbVolumeB")), form->Fader(slotB));
  EXPECT_EQ(Find<QTreeWidget>(form, QStringLiteral("vstTakes")), form->Takes());
  EXPECT_EQ(Find<QLineEdit>(form, QStringLiteral("edTitle")), form->TitleEdit());
  ASSERT_TRUE(Find<QLabel>(form, QStringLiteral("lblNameA")));
  EXPECT_EQ(Find<QLabel>(form, QStringLiteral("lblNameA"))->text(), QStringLiteral("A"));
  for (QWidget* control : {static_cast<QWidget*>(form->Fader(slotA)), static_cast<QWidget*>(form->StartButton(slotA)),
                           static_cast<QWidget*>(form->StopButton(slotA)), static_cast<QWidget*>(form->FadeOutButton(slotA))})
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  for (QWidget* control : {static_cast<QWidget*>(form->Fader(slotB)), static_cast<QWidget*>(form->StartButton(slotB)),
                           static_cast<QWidget*>(form->StopButton(slotB)), static_cast<QWidget*>(form->FadeOutButton(slotB))})
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  EXPECT_TRUE(form->RecordButton()->isEnabled());
  EXPECT_FALSE(form->RecordStopButton()->isEnabled());
  EXPECT_FALSE(form->RecordCancelButton()->isEnabled());
  EXPECT_FALSE(form->EditButton()->isEnabled());
  EXPECT_FALSE(form->SaveButton()->isEnabled());

  form->TimerTick();
  EXPECT_EQ(form->TimeLabel(slotA)->text(), QString());
  EXPECT_EQ(form->TimeLabel(slotB)->text(), QStringLiteral("+ 0:00.0"));  // no ramps ahead
  EXPECT_EQ(form->MicTimeLabel()->text(), QStringLiteral("--"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^RAM: \\d+ MB$")).match(form->StatusText()->text()).hasMatch())
      << form->StatusText()->text().toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^VoiceTrack-\\d{8}-\\d{6}$")).match(form->TitleEdit()->text()).hasMatch())
      << form->TitleEdit()->text().toStdString();

  // B's ramps ahead replace its position.
  itemB->SetCuePosition(ptRamp1, 5);
  delete form.data();
  SettleWithEvents();
  Open(itemA, itemB);
  form->TimerTick();
  EXPECT_EQ(form->TimeLabel(slotA)->text(), QStringLiteral("- 0:10.0"));  // 30 s, preroll 10 s
  EXPECT_EQ(form->TimeLabel(slotB)->text(), QStringLiteral("R 0:05.0"));
  // A's start runs A; its stop and fade-out come alive and the start shows active.
  Click(form->StartButton(slotA));
  SettleWithEvents();
  EXPECT_TRUE(form->StopButton(slotA)->isEnabled());
  EXPECT_TRUE(form->StartButton(slotA)->Active());
  Click(form->StopButton(slotA));
  SettleWithEvents();
  EXPECT_FALSE(form->StopButton(slotA)->isEnabled());
  EXPECT_TRUE(form->StopButton(slotA)->Active());
}

// Each strip names its item as the playlist view does: "title - artist", and for a file taken in
// without tags the title the import gave it (the file's name without folder and extension), never
// the file's path.
TEST_F(TVTRecorderFormFixture, StripsNameTheirItemsAsThePlaylistDoes) {
  itemA->SetTitle(QStringLiteral("Morning Song"));
  itemA->SetArtist(QStringLiteral("The Band"));
  const Ref<IFilePlaylistItem> untitled = ImportFilePlaylistItem(s.env.instance, itemB->GetFilename(), {fitDuration});
  ASSERT_TRUE(untitled);
  Open(itemA, untitled);
  QLabel* titleA = Find<QLabel>(form, QStringLiteral("lblTitleA"));
  QLabel* titleB = Find<QLabel>(form, QStringLiteral("lblTitleB"));
  ASSERT_TRUE(titleA && titleB);
  EXPECT_EQ(titleA->text(), QStringLiteral("Morning Song - The Band"));
  EXPECT_EQ(titleB->text(), QStringLiteral("b"));
  EXPECT_FALSE(titleB->text().contains(QLatin1Char('/'))) << titleB->text().toStdString();
}

TEST_F(TVTRecorderFormFixture, OneRecorderAtATimeAndItsPositionIsKept) {
  Open(itemA, itemB);
  EXPECT_EQ(TVTRecorderForm::Current(), form.data());
  try {
    StartVoiceTracking(nullptr, s.env.instance, itemA, itemB);
    FAIL() << "a second recorder opened";
  } catch (const EMessage& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Voice tracking is already active, please close all dialogs first."));
  }
  form->move(40, 30);
  // CANCEL without takes closes at once, asking nothing.
  Click(form->CancelButton());
  ASSERT_TRUE(Closed());
  EXPECT_EQ(TVTRecorderForm::Current(), nullptr);
  Ref<IConfiguration> config = s.Services().GetConfig();
  ASSERT_TRUE(config);
  EXPECT_GT(config->ReadInteger(ccPosition, QStringLiteral("VTRecorder"), QStringLiteral("Width"), 0), 0);
  // The next one opens.
  Open(itemA, itemB);
  EXPECT_EQ(TVTRecorderForm::Current(), form.data());
}

TEST_F(TVTRecorderFormFixture, RecordingsBecomeTakesAndSaveAsksOnlyAmongSeveral) {
  Open(itemA, itemB);
  RenderFrames(s.env, Frames(0.1));
  SettleWithEvents();
  Click(form->RecordButton());
  SettleWithEvents();
  EXPECT_TRUE(form->Recorder().IsRecording());
  EXPECT_FALSE(form->RecordButton()->isEnabled());
  EXPECT_FALSE(form->StartButton(slotA)->isEnabled());
  EXPECT_TRUE(form->RecordButton()->Active());  // the recording started A
  for (int i = 0; i < 15; ++i) {
    RenderFrames(s.env, Frames(0.1));
    SettleWithEvents();
  }
  form->TimerTick();
  EXPECT_EQ(form->MicTimeLabel()->text(), FormatTimeValue(QStringLiteral("hh:n!n:ss.u"), true,
                                                          form->Recorder().RecordedDuration()));
  EXPECT_NE(form->MicTimeLabel()->text(), QStringLiteral("--"));
  // The live waveform was fed from the recording thread.
  EXPECT_GT(form->LiveWaveform()->PeakCount(), 0);
  Click(form->RecordStopButton());
  SettleWithEvents();
  ASSERT_EQ(form->Takes()->topLevelItemCount(), 1);
  EXPECT_EQ(form->Takes()->topLevelItem(0)->text(0), QStringLiteral("Take 1"));
  const TTimeValue duration = form->Recorder().Takes()[0]->ItemMic->GetDuration();
  EXPECT_GT(duration, 1.0);
  EXPECT_EQ(form->Takes()->topLevelItem(0)->text(1), FormatTimeValue(QStringLiteral("hh:n!nn:ss"), true, duration));

  Record(1);
  ASSERT_EQ(form->Takes()->topLevelItemCount(), 2);
  EXPECT_EQ(form->Takes()->topLevelItem(1)->text(0), QStringLiteral("Take 2"));

  // Focusing a take enables EDIT and SAVE.
  EXPECT_FALSE(form->SaveButton()->isEnabled());
  FocusTake(0);
  EXPECT_TRUE(form->EditButton()->isEnabled());
  EXPECT_TRUE(form->SaveButton()->isEnabled());

  // EDIT opens the mix editor on A, the voice track and B, in that order.
  {
    std::vector<Ref<IPlaylistItem>> edited;
    TModalResponder responder({[&](QWidget* modal) {
      auto* editor = dynamic_cast<TMixEditorForm*>(modal);
      ASSERT_TRUE(editor);
      EXPECT_EQ(editor->Mode(), wemPlaylistExpanded);
      for (int i = 0; i < editor->Playlist()->GetCount(); ++i) edited.push_back(editor->Playlist()->GetItem(i));
      editor->close();
    }});
    Click(form->EditButton());
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done(); }, 5000));
    const TVTTake& first = *form->Recorder().Takes()[0];
    EXPECT_EQ(edited, (std::vector<Ref<IPlaylistItem>>{first.ItemA, first.ItemVT, first.ItemB}));
  }

  int successes = 0;
  form->fOnSuccess = [&](TVTRecorderForm* sender) {
    ++successes;
    EXPECT_EQ(sender, form.data());
  };
  form->TitleEdit()->setText(QStringLiteral("Into the news"));
  // Two takes: SAVE asks, Yes first; No keeps everything.
  {
    TBoxAnswer answer;
    TModalResponder responder({answer.Action(false)});
    Click(form->SaveButton());
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done(); }, 5000));
    EXPECT_EQ(answer.text, QStringLiteral("Use Take 1 and save? This will discard all other takes."));
    EXPECT_EQ(answer.defaultButton, QMessageBox::Yes);
    EXPECT_EQ(successes, 0);
    ASSERT_FALSE(form.isNull());
  }
  const TVTTake& take = *form->Recorder().Takes()[0];
  const Ref<IPlaylistItem> takeVT = take.ItemVT;
  {
    TBoxAnswer answer;
    TModalResponder responder({answer.Action(true)});
    Click(form->SaveButton());
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done(); }, 5000));
    EXPECT_EQ(successes, 1);
  }
  ASSERT_FALSE(form.isNull());  // released once the events run
  EXPECT_EQ(form->fFinalItemVT, takeVT);
  ASSERT_TRUE(form->fFinalItemVT);
  EXPECT_EQ(form->fFinalItemVT->GetTitle(), QStringLiteral("Into the news"));
  EXPECT_EQ(form->fFinalItemMic->GetTitle(), QStringLiteral("Into the news"));
  EXPECT_TRUE(form->fFinalItemA);
  EXPECT_TRUE(form->fFinalItemB);
  ASSERT_TRUE(Closed());
}

TEST_F(TVTRecorderFormFixture, OneTakeSavesWithoutQuestionAndCancelAsksWithTakes) {
  Open(itemA, itemB);
  Record(1);
  // CANCEL with a take asks, No as default; No keeps the window.
  {
    TBoxAnswer answer;
    TModalResponder responder({answer.Action(false)});
    Click(form->CancelButton());
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done(); }, 5000));
    EXPECT_EQ(answer.text, QStringLiteral("Cancel Voice Tracking? This will discard all recorded takes."));
    EXPECT_EQ(answer.defaultButton, QMessageBox::No);
  }
  ASSERT_FALSE(form.isNull());
  int successes = 0;
  form->fOnSuccess = [&](TVTRecorderForm*) { ++successes; };
  FocusTake(0);
  Click(form->SaveButton());  // one take: no question (a box would block here)
  EXPECT_EQ(successes, 1);
  ASSERT_TRUE(Closed());

  // A running recording also asks; Yes closes.
  Open(itemA, itemB);
  RenderFrames(s.env, Frames(0.1));
  SettleWithEvents();
  Click(form->RecordButton());
  SettleWithEvents();
  {
    TBoxAnswer answer;
    TModalResponder responder({answer.Action(true)});
    form->close();
    ASSERT_TRUE(RunEventsUntil([&] { return responder.Done(); }, 5000));
    EXPECT_EQ(answer.text, QStringLiteral("Cancel Voice Tracking? This will discard all recorded takes."));
  }
  ASSERT_TRUE(Closed());
}

TEST_F(TVTRecorderFormFixture, FadersSetTheLevelAndFollowRemoteCommands) {
  Open(itemA, itemB);
  QSlider* fader = form->Fader(slotA);
  fader->setFocus();
  // Page down moves the fader down by its page step (10 of 100).
  QTest::keyClick(fader, Qt::Key_PageDown);
  EXPECT_EQ(fader->value(), 10);
  EXPECT_FLOAT_EQ(form->Recorder().Slot(slotA).Volume, ScaleToDB(0.9f, 0));
  // A remote level moves the fader without feeding back, and shows in the hint.
  ASSERT_TRUE(form->Recorder().ExecuteCommand(QStringLiteral("VT PLAYER A VOLUME -6.5")));
  SettleWithEvents();
  EXPECT_EQ(fader->value(), VTFaderPosition(-6.5f, 100));
  EXPECT_FLOAT_EQ(form->Recorder().Slot(slotA).Volume, -6.5f);
  EXPECT_EQ(fader->toolTip(), QStringLiteral("-6.5 dB"));
  QTest::keyClick(form->Fader(slotB), Qt::Key_End);  // the bottom: silence
  EXPECT_LE(form->Recorder().Slot(slotB).Volume, -199.0f);
}

// On a 1280 x 720 screen at 100 % and at 200 % (640 x 360 logical pixels) the window's first size
// fits the screen. At 100 % it has its full size and nothing scrolls; at 200 % the strips and the
// take list scroll, and every button can be brought into sight and works: a recording made with
// the strip's buttons becomes a take that SAVE, below the scrolled part, saves.
TEST(VTRecorderFormAtScale, TheWindowFitsA720PixelScreenWithItsButtonsInReach) {
  QTemporaryDir dir;
  const QString platform = StudioScreen(dir);
  for (const char* scale : {"1", "2"}) RunAtScale(scale, platform, "TVTRecorderFormFixture.DISABLED_FitsTheScreen");
}

// Run only by the test above, at the scale it sets.
TEST_F(TVTRecorderFormFixture, DISABLED_FitsTheScreen) {
  Open(itemA, itemB);
  ASSERT_TRUE(RunEventsUntil([&] { return form->isVisible() && form->height() > 0; }));
  QApplication::processEvents();
  const bool large = form->devicePixelRatioF() >= 1.5;
  const QRect free = form->screen()->availableGeometry();
  ASSERT_EQ(free.height(), large ? 360 : 720);
  EXPECT_TRUE(free.contains(form->frameGeometry())) << form->frameGeometry().height();
  QScrollArea* area = form->StripArea();
  if (!large) {
    EXPECT_EQ(form->size(), QSize(784, 606));
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
  } else {
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
  }
  const QRect window(form->mapToGlobal(QPoint(0, 0)), form->size());
  const auto globalRect = [](const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); };
  // Below the area: always in sight.
  for (QWidget* button : {static_cast<QWidget*>(form->EditButton()), static_cast<QWidget*>(form->SaveButton()),
                          static_cast<QWidget*>(form->CancelButton()), static_cast<QWidget*>(form->TitleEdit())}) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_TRUE(window.contains(globalRect(button)));
    EXPECT_FALSE(area->isAncestorOf(button));
  }
  // In the area: whole in its visible part once scrolled to.
  const QRect viewport = globalRect(area->viewport());
  EXPECT_TRUE(window.contains(viewport));
  EXPECT_GE(viewport.height(), large ? 100 : 400);
  for (TVTSlot slot : {slotA, slotB})
    for (QWidget* button : {static_cast<QWidget*>(form->StartButton(slot)), static_cast<QWidget*>(form->StopButton(slot)),
                            static_cast<QWidget*>(form->FadeOutButton(slot)), static_cast<QWidget*>(form->Fader(slot))}) {
      SCOPED_TRACE(button->objectName().toStdString());
      area->ensureWidgetVisible(button, 0, 0);
      QApplication::processEvents();
      EXPECT_TRUE(viewport.contains(globalRect(button)));
    }
  for (QWidget* button : {static_cast<QWidget*>(form->RecordButton()), static_cast<QWidget*>(form->RecordStopButton()),
                          static_cast<QWidget*>(form->RecordCancelButton()), static_cast<QWidget*>(form->Takes())}) {
    SCOPED_TRACE(button->objectName().toStdString());
    area->ensureWidgetVisible(button, 0, 0);
    QApplication::processEvents();
    // The take list needs only a few rows in sight.
    const QRect rect = globalRect(button);
    if (button == form->Takes())
      EXPECT_GE(viewport.intersected(rect).height(), 2 * 32);
    else
      EXPECT_TRUE(viewport.contains(rect));
  }
  // The buttons work where they are: record and stop from the scrolled strip, SAVE from below.
  area->ensureWidgetVisible(form->RecordButton(), 0, 0);
  Record(1);
  ASSERT_EQ(form->Takes()->topLevelItemCount(), 1);
  area->ensureWidgetVisible(form->Takes(), 0, 0);
  FocusTake(0);
  Click(form->SaveButton());
  EXPECT_TRUE(Closed());
}

// Not a check: a hand-run look at the window with a take and a live waveform. The silent input
// draws a flat line, so a spoken-like signal is fed to the picture as well. On a real X server,
// also with QT_SCALE_FACTOR=2:
//   VELORA_SCREENSHOT_DIR=/tmp/shots QT_QPA_PLATFORM=xcb DISPLAY=:n build/tests/editors/editors_tests
//     --gtest_also_run_disabled_tests --gtest_filter=TVTRecorderFormFixture.DISABLED_Screenshot
TEST_F(TVTRecorderFormFixture, DISABLED_Screenshot) {
  const QString folder = qEnvironmentVariable("VELORA_SCREENSHOT_DIR");
  ASSERT_FALSE(folder.isEmpty());
  itemA->SetTitle(QStringLiteral("Morning Song"));
  itemB->SetTitle(QStringLiteral("Traffic Jingle"));
  itemB->SetCuePosition(ptRamp1, 6);
  Open(itemA, itemB);
  Record(2);
  FocusTake(0);
  Click(form->StartButton(slotB));
  RenderFrames(s.env, Frames(0.1));
  SettleWithEvents();
  RenderFrames(s.env, Frames(0.1));
  Click(form->RecordButton());
  SettleWithEvents();
  std::vector<float> block(480 * 2);
  for (int b = 0; b < 600; ++b) {
    const float envelope = float(0.5 + 0.45 * std::sin(b / 9.0)) * float(b % 40 < 30);
    for (size_t i = 0; i < block.size(); ++i) block[i] = envelope * float(std::sin(double(i + b * 960) / 7.0));
    form->LiveWaveform()->HandleStreamData(block.data(), int(block.size() * sizeof(float)));
  }
  for (int i = 0; i < 10; ++i) {
    RenderFrames(s.env, Frames(0.1));
    SettleWithEvents();
  }
  form->TimerTick();
  RunEventsUntil([] { return false; }, 500);
  const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
  ASSERT_TRUE(form->grab().save(QDir(folder).filePath(QStringLiteral("vt-recorder-x%1.png").arg(scale))));
  Click(form->RecordCancelButton());
  SettleWithEvents();
}

}  // namespace
}  // namespace velora
