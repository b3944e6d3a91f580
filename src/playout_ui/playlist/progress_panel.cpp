/*
 * Renders the strip off screen and only copies it when painting. The timer calls Tick, which asks
 * the instance for its active players, draws into a fresh image, stores it in fPicture and
 * requests a repaint; paintEvent then blits that image. Options and interval are read once in the
 * constructor, while LoadSkin can replace the colours later and the next tick picks them up.
 */
#include "playout_ui/playlist/progress_panel.h"

#include <QPainter>
#include <QTimer>

#include "application/ini_configuration.h"
#include "gui/gui_instance.h"
#include "gui/ui_startup_values.h"
#include "playout/player_control.h"
#include "playout/playout_instance.h"

namespace velora {

TProgressPanel::TProgressPanel(Ref<IPlayoutInstance> iInstance, QWidget* iParent)
    : QWidget(iParent), fInstance(std::move(iInstance)) {
  setObjectName(QStringLiteral("ProgressPanel"));
  IConfiguration& config = GuiConfig(std::dynamic_pointer_cast<IInstanceData>(fInstance));
  // A configured 0 or -5 becomes 1 ms, since a zero-interval QTimer would fire on every pass of
  // the event loop.
  const int interval = std::max(1, config.ReadInteger(ccGUI, QStringLiteral("ProgressBar"),
                                                      QStringLiteral("UpdateInterval"), 100));
  fOptions = ReadGlobalProgressBarOptions(config);
  setFixedHeight(32);
  LoadSkin({QStringLiteral("ProgressBar")});
  fTimer = new QTimer(this);
  fTimer->setInterval(interval);
  connect(fTimer, &QTimer::timeout, this, [this] { Tick(); });
  fTimer->start();
}

void TProgressPanel::LoadSkin(const QStringList& iSections) {
  LoadProgressBarSkin(GuiConfig(std::dynamic_pointer_cast<IInstanceData>(fInstance)),
                      SkinCategory(), iSections, fColors);
}

int TProgressPanel::UpdateInterval() const { return fTimer->interval(); }

void TProgressPanel::DrawPlayer(const Ref<IPlayerControl>& iPlayer, TProgressBarOptions iOptions,
                                const TProgressBarColors& iColors, const QRect& iRect,
                                QPainter& iPainter) {
  DrawItemProgressBar(iPlayer ? iPlayer->GetItem() : nullptr,
                      iPlayer ? iPlayer->GetSource() : nullptr, iOptions, iColors, iRect, iPainter);
}

void TProgressPanel::Tick() {
  auto playout = std::dynamic_pointer_cast<TPlayoutInstance>(fInstance);
  const std::vector<Ref<IPlayerControl>> active =
      playout ? playout->GetActivePlayers() : std::vector<Ref<IPlayerControl>>{};
  // The timer keeps running while the panel is hidden, so a later tick can show it again.
  if (fOptions.Contains(pboAutoHide)) setVisible(!active.empty());
  if (!isVisible()) return;
  // At least 1x1, because QPainter cannot paint on a null image.
  QImage picture(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  QPainter painter(&picture);
  const QRect area(QPoint(0, 0), size());
  if (!active.empty()) {
    DrawPlayer(active.front(), fOptions, fColors, area, painter);
  } else {
    painter.fillRect(area, fColors.Idle);
    painter.setPen(fColors.Border);
    // A one-pixel outline extends past its rectangle: at 200x32 it must be 199x31 to keep the
    // right and bottom edges inside.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
  }
  painter.end();
  fPicture = picture;
  update();
}

void TProgressPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!fPicture.isNull()) painter.drawImage(0, 0, fPicture);
}

}  // namespace velora
