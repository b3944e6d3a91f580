// The strip that shows the progress bar of what plays on air: the first of the instance's active
// players, drawn by the shared progress-bar painter on the panel's own timer.
#pragma once

#include <QImage>
#include <QWidget>

#include "gui/progress_bar_drawing.h"
#include "model/playout_instance.h"

class QTimer;

namespace velora {

class IPlayerControl;

class TProgressPanel : public QWidget {
 public:
  TProgressPanel(Ref<IPlayoutInstance> iInstance, QWidget* iParent);

  // Reads the colours from these sections of the skin (later sections win key by key).
  void LoadSkin(const QStringList& iSections);

  int UpdateInterval() const;
  TProgressBarOptions Options() const { return fOptions; }
  const TProgressBarColors& Colors() const { return fColors; }
  // One timer tick: visibility by "AutoHide", then the picture of the first active player.
  void Tick();
  // What the last tick drew.
  const QImage& Picture() const { return fPicture; }

  // The bar of a player's item and source in `rect` (idle when the player has nothing cueable).
  static void DrawPlayer(const Ref<IPlayerControl>& iPlayer, TProgressBarOptions iOptions,
                         const TProgressBarColors& iColors, const QRect& iRect, QPainter& iPainter);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Ref<IPlayoutInstance> fInstance;
  QTimer* fTimer;
  TProgressBarColors fColors;
  TProgressBarOptions fOptions;
  QImage fPicture;
};

}  // namespace velora
