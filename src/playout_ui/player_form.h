// The panel of one player of a playlist. For now it shows the player's caption and state and
// nothing more; the full player panel with its buttons, times and waveform replaces it.
#pragma once

#include <functional>

#include "gui/base_instance_form.h"
#include "model/playout_instance.h"

class QLabel;

namespace velora {

class IPlayerControl;

class TOrdinaryPlayerForm : public TBaseInstanceForm {
 public:
  TOrdinaryPlayerForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IPlaybackControl> playbackControl,
                      Ref<IPlayerControl> player);
  ~TOrdinaryPlayerForm() override;
  static const TClassInfo& ClassInfo();

  const Ref<IPlayerControl>& Player() const { return fPlayer; }
  // The height the panel needs for what it shows.
  int OptimalHeight() const { return fOptimalHeight; }
  void SetOptimalHeight(int value);
  // Called whenever the panel's look changes in a way that can change its optimal height.
  std::function<void(TOrdinaryPlayerForm*)> OnAppearanceChange;

  // The caption and state line as shown (object names "lblCaption" and "lblState").
  QString CaptionText() const;
  QString StateText() const;

  void HandleMessage(const Ref<IBaseMessage>& message) override;

 private:
  void Refresh();

  Ref<IPlaybackControl> fPlaybackControl;
  Ref<IPlayerControl> fPlayer;
  int fOptimalHeight = 153;
  QLabel* lblCaption_;
  QLabel* lblState_;
};

}  // namespace velora
