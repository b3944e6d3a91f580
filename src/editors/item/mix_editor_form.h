// The mix editor: the transitions between consecutive playlist items in the multi-item waveform
// editor, played as they will sound through a pre-listen source on the "MixEditor" output, with
// one button per cue position of the selected item (drag an unset one onto the lane to set it, click
// a set one to hear it) and an undo history of whole playlist snapshots. Opened by the main window
// for a selection, modally by the container pages. Text commands "MIXEDITOR ...".
#pragma once

#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "editors/item/multi_item_editor.h"
#include "editors/waveform/waveform_display.h"
#include "gui/base_instance_form.h"
#include "gui/graphic_button.h"

class QTimer;

namespace velora {

class IPlaylist;
class ISourceControl;
class IMultiAudioSource;
class TALButtonToolbarController;

VELORA_ENUM(TMixEditorToolbarButton, "tb",
            (tbPause, tbPlay, tbElapsed, tbTotal, tbJumpPrevious, tbJumpNext, tbZoomIn, tbZoomOut, tbZoomOutFull,
             tbUndo, tbRedo, tbOK, tbCancel),
            ())

// A graphic button that stands for one cue position type and can be dragged onto a waveform.
class TALGraphicCueButton : public TALGraphicButton {
public:
  explicit TALGraphicCueButton(QWidget* parent = nullptr);
  // Whether pressing and moving starts a drag.
  bool DragEnabled() const { return fDragEnabled; }
  void SetDragEnabled(bool enabled) { fDragEnabled = enabled; }
  // The drag source handed to a drop: yields the button's tag.
  Ref<ICueMarkerDragSource> DragSource() const { return fSource; }

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  Ref<ICueMarkerDragSource> fSource;
  bool fDragEnabled = false;
  QPoint fPressPoint;
  bool fPressed = false;
};

// The look of a cue button: 10-point fonts, bold when active, grey text when inactive; the face in
// the type's colour, its luminance lowered by 20 (of 240) when inactive.
void SetCueButtonSkin(TALButtonSkin& skin, TCuePositionType type);
// The colour with its HLS luminance (0..240) lowered by `amount`, not below 0.
TColor LowerLuminance(TColor color, int amount);

class TMixEditorForm : public TBaseInstanceForm {
public:
  TMixEditorForm(QWidget* owner, Ref<IInstanceData> instance);
  ~TMixEditorForm() override;
  static const TClassInfo& ClassInfo();

  TWaveformEditorMode Mode() const { return fMode; }
  void SetMode(TWaveformEditorMode mode);
  Ref<IPlaylist> Playlist() const { return fPlaylist; }
  void SetPlaylist(const Ref<IPlaylist>& playlist);
  bool SetCustomizedFlag() const { return fSetCustomizedFlag; }
  void SetSetCustomizedFlag(bool value) { fSetCustomizedFlag = value; }
  TMultiWaveformEditor* WaveformEditor() const { return fWaveformEditor; }
  TALButtonToolbarController& Toolbar() const { return *fToolbar; }
  TALGraphicCueButton* CueButton(TCuePositionType type) const { return fCueButton[type]; }
  const Ref<ISourceControl>& SourceControl() const { return fSourceControl; }
  const Ref<IMultiAudioSource>& Source() const { return fSource; }
  int UndoCount() const { return int(fUndoList.size()); }
  int RedoCount() const { return int(fRedoList.size()); }

  void PlayFrom(TTimeValue position);
  void ZoomToFirstMixPoint();
  // The toolbar's actions (the commands and keys use them too).
  void ButtonClick(TMixEditorToolbarButton button);
  // "MIXEDITOR ..." commands; other texts are ignored.
  void ExecuteCommand(const QString& command);
  // The timer's work: the elapsed and total times.
  void TimerTick();
  void UpdateButtons();
  void UpdateCueButtons();
  // The items as the pre-listen source plays them.
  Ref<IMultiPlaylist> ItemsForPlayback();

  void HandleMessage(const Ref<IBaseMessage>& message) override;
  void FirstShow() override;

  // Whether the items differ from what they were when the editor got them.
  bool HasChanges() const;
  // Whether the editor may go without keeping the edits: asks only when there are any, and then
  // puts the items back.
  bool ConfirmDiscard();

protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  Ref<ISourceControl> GetSourceControl();
  void ReleaseSource();
  void ReloadSource();
  void RecordChange();
  void Restore(const Ref<IPlaylist>& snapshot);
  Ref<IPlaylist> Snapshot() const;
  void CueButtonClick(TCuePositionType type);
  void FitToolbar();
  void FitCueRow();

  Ref<IPlaylist> fPlaylist, fOriginalPlaylist, fLastState;
  TWaveformEditorMode fMode = wemPlaylist;
  std::vector<Ref<IPlaylist>> fUndoList, fRedoList;
  TMultiWaveformEditor* fWaveformEditor = nullptr;
  Ref<ISourceControl> fSourceControl;
  Ref<IMultiAudioSource> fSource;
  TTimeValue fJumpBefore = 3.0;
  std::array<TALGraphicCueButton*, ptAnchor + 1> fCueButton{};
  std::array<std::unique_ptr<TALButtonSkin>, ptAnchor + 1> fCueButtonSkin;
  bool fSetCustomizedFlag = false;
  bool fCloseDecided = false;  // OK or Cancel chose how the window goes
  std::unique_ptr<TALButtonToolbarController> fToolbar;
  int fToolbarWidth = 0;  // every button with its margins
  QWidget *pnlWaveform = nullptr, *gpCuePositions = nullptr, *pnlToolbar = nullptr;
  QTimer* timTimer = nullptr;
};

}  // namespace velora
