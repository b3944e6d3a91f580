// The Playback page of the item properties dialog: how an item plays (options, fixed start times,
// fade duration, amplification, tempo, pitch) and the actions run when it starts and stops. It
// applies to every item and, like every page, edits the dialog's clone.
#pragma once

#include <QSpinBox>
#include <functional>

#include "editors/item/edit_playlist_item_form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimeEdit;

namespace velora {

class IAutoCueEngine;
class TEditActionListForm;

// An up-down beside an edit: its arrows either move its own position (the edit follows) or, with
// OnStep set, only report the direction (+1 up, -1 down) and leave the position alone.
class TItemPageUpDown : public QSpinBox {
 public:
  explicit TItemPageUpDown(QWidget* owner);
  void stepBy(int steps) override;
  std::function<void(int)> OnStep;

 protected:
  StepEnabled stepEnabled() const override;
};

class TPlaybackEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
 public:
  TPlaybackEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance);
  ~TPlaybackEditPlaylistItemPageForm() override;
  static const TClassInfo& ClassInfo();
  bool SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>& metadata) override;
  void ItemChange(int details) override;

  TEditActionListForm* StartActionsForm() const { return fStartActionsForm; }
  TEditActionListForm* StopActionsForm() const { return fStopActionsForm; }
  // "Normalize": the engine sets the clone's amplification, with a progress window.
  void Normalize();

 protected:
  void DoLoad() override;
  void DoSave() override;
  void DoRelease() override;

 private:
  void TimingChange();
  void AmplificationExit();
  void AmplificationStep(int direction);
  void FadeDurationExit();
  void TempoPitchStep(QLineEdit* edit, TItemPageUpDown* upDown, int direction);
  void ShowAmplification();
  void SetTempoPitchEnabled(bool enabled);

  QListWidget* clbOptions;
  QComboBox* cbTiming;
  QTimeEdit* dtpFixTime;
  QCheckBox* cbHourlyFixedTime;
  QLineEdit* edFixTimeFrame;
  QLabel *lblFixTime, *lblTimeFrame, *lblTimeFrameUnit;
  QGroupBox* gbSettings;
  QLineEdit *edFadeDuration, *edAmplification, *edTempo, *edPitch;
  TItemPageUpDown *udFadeDuration, *udAmplification, *udTempo, *udPitch;
  QLabel *lblFadeDuration, *lblAmplification, *lblTempo, *lblPitch;
  QPushButton* btnNormalize;
  QGroupBox *gbStartActions, *gbStopActions;
  TEditActionListForm* fStartActionsForm = nullptr;
  TEditActionListForm* fStopActionsForm = nullptr;
  Ref<IAutoCueEngine> fAutoCueEngine;
};

}  // namespace velora
