// The voice-track recorder's window: two player strips (A, the item that ends, and B, the item
// that follows) with waveform, level meter, fader, time, progress bar and buttons, a microphone
// strip with the live waveform of what is being recorded, the list of takes, the voice track's
// title and EDIT / SAVE / CANCEL. The recording logic is TVTRecorder's; the window shows its
// state every 100 ms and feeds the live waveform from the recording thread. One recorder window
// exists at a time (StartVoiceTracking).
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "editors/vt/vt_recorder.h"
#include "gui/base_instance_form.h"
#include "gui/button_skin.h"
#include "gui/progress_bar_drawing.h"

class QLabel;
class QLineEdit;
class QSlider;
class QStatusBar;
class QTimer;
class QScrollArea;
class QTreeWidget;

namespace velora {

class TALGraphicButton;
class TPeakmeter;
class TVTLiveWaveform;
class TWaveformDisplay;
class IVTModule;

class TVTRecorderForm : public TBaseInstanceForm {
 public:
  // Sets up the recorder on the two items (either may be nil); the voice-tracking module, when
  // loaded, gives the options and counts the window as started.
  TVTRecorderForm(QWidget* owner, Ref<IInstanceData> instance, const Ref<IPlaylistItem>& itemA,
                  const Ref<IPlaylistItem>& itemB);
  ~TVTRecorderForm() override;
  static const TClassInfo& ClassInfo();

  // The window that is open now, nullptr when none.
  static TVTRecorderForm* Current();

  TVTRecorder& Recorder() { return *fRecorder; }

  // --- controls, by slot ---
  QSlider* Fader(TVTSlot slot) const { return fStrips[size_t(slot)].Fader; }
  TALGraphicButton* StartButton(TVTSlot slot) const { return fStrips[size_t(slot)].Start; }
  TALGraphicButton* StopButton(TVTSlot slot) const { return fStrips[size_t(slot)].Stop; }
  TALGraphicButton* FadeOutButton(TVTSlot slot) const { return fStrips[size_t(slot)].FadeOut; }
  QLabel* TimeLabel(TVTSlot slot) const { return fStrips[size_t(slot)].Time; }
  TWaveformDisplay* Waveform(TVTSlot slot) const { return fStrips[size_t(slot)].Waveform; }
  TALGraphicButton* RecordButton() const { return btnRecord; }
  TALGraphicButton* RecordStopButton() const { return btnRecordStop; }
  TALGraphicButton* RecordCancelButton() const { return btnRecordCancel; }
  QLabel* MicTimeLabel() const { return lblMicTime; }
  TVTLiveWaveform* LiveWaveform() const { return fLiveWaveform; }
  QTreeWidget* Takes() const { return vstTakes; }
  // The strips and the take list, scrolled where the screen is too low for them.
  QScrollArea* StripArea() const { return sbStrips; }
  QLineEdit* TitleEdit() const { return edTitle; }
  TALGraphicButton* EditButton() const { return btnEdit; }
  TALGraphicButton* SaveButton() const { return btnSave; }
  TALGraphicButton* CancelButton() const { return btnCancel; }
  QLabel* StatusText() const { return lblStatus; }

  // What SAVE hands over: the chosen take's items.
  Ref<IPlaylistItem> fFinalItemA, fFinalItemB, fFinalItemVT;
  Ref<IFilePlaylistItem> fFinalItemMic;
  // Called once a take was saved (the window is then closed).
  std::function<void(TVTRecorderForm* sender)> fOnSuccess;

  // Control enabling and button looks, then the displays.
  void UpdateControls();
  // The 100 ms display refresh.
  void TimerTick();
  // EDIT, SAVE and CANCEL (buttons, commands); SAVE and EDIT act on the focused take.
  void EditTake();
  void SaveTake();
  void CancelVoiceTracking();

  void FirstShow() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct TStrip {
    QLabel* Title = nullptr;
    TWaveformDisplay* Waveform = nullptr;
    TPeakmeter* Meter = nullptr;
    QSlider* Fader = nullptr;
    QLabel* Time = nullptr;
    QWidget* Progress = nullptr;
    TALGraphicButton *Start = nullptr, *Stop = nullptr, *FadeOut = nullptr;
  };
  QWidget* BuildPlayerStrip(QWidget* parent, TVTSlot slot);
  QWidget* BuildMicStrip(QWidget* parent);
  TALGraphicButton* MakeButton(QWidget* parent, const QString& name, int image, const QString& hint, int width,
                               int height);
  void PaintProgress(TVTSlot slot, QWidget* box);
  void ResetLiveWaveform();
  void AddTakeRow(const TVTTake& take);
  const TVTTake* FocusedTake() const;
  void TakeFocusChanged();
  // Ends the window: the modal result when modal, else it is released.
  void Finish(int modalResult);

  std::unique_ptr<TVTRecorder> fRecorder;
  Ref<IVTModule> fModule;
  bool fVTStarted = false;
  bool fFinishing = false;
  TProgressBarOptions fProgressBarOptions;
  TProgressBarColors fProgressBarColors;
  TALButtonSkin fDefaultButtonSkin, fRecordButtonSkin;
  std::array<TStrip, 2> fStrips;
  TVTLiveWaveform* fLiveWaveform = nullptr;
  TPeakmeter* fPeakmeterMic = nullptr;
  QLabel* lblMicTime = nullptr;
  TALGraphicButton *btnRecord = nullptr, *btnRecordStop = nullptr, *btnRecordCancel = nullptr;
  QScrollArea* sbStrips = nullptr;  // the strips and the take list
  QTreeWidget* vstTakes = nullptr;
  QLineEdit* edTitle = nullptr;
  TALGraphicButton *btnEdit = nullptr, *btnSave = nullptr, *btnCancel = nullptr;
  QStatusBar* sbStatus = nullptr;
  QLabel* lblStatus = nullptr;
  QTimer* timTimer = nullptr;
  QTimer* timEnvelope = nullptr;
};

// Opens the recorder on the two items, or raises EMessage "Voice tracking is already active,
// please close all dialogs first." while one is open. The caller shows the window.
TVTRecorderForm* StartVoiceTracking(QWidget* owner, const Ref<IInstanceData>& instance, const Ref<IPlaylistItem>& itemA,
                                    const Ref<IPlaylistItem>& itemB);

}  // namespace velora
