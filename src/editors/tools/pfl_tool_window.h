// The pre-listen player tool window: the operator drops an item on it and hears it on the
// pre-listen output ("PFLScreenObject" devices) without touching the on-air players. A position
// bar, the time, start, pause, jump to the end and close.
#pragma once

#include "gui/tool_window.h"
#include "model/playlist.h"

class QLabel;
class QSlider;
class QTimer;
class QToolButton;

namespace velora {

class ISourceControl;
class TPlaylistDropTarget;

class TPFLToolWindowForm : public TBaseToolWindowForm {
 public:
  TPFLToolWindowForm(QWidget* owner, Ref<IInstanceData> instance);
  ~TPFLToolWindowForm() override;
  static const TClassInfo& ClassInfo();

  const Ref<ISourceControl>& SourceControl() const { return fPFLSourceControl; }
  TPlaylistDropTarget* DropTarget() const { return fDropTarget; }
  // Plays the item on the pre-listen devices at once, in place of the current one.
  void OpenItem(const Ref<IPlaylistItem>& item);
  // What the window plays for items dragged from one of the program's views: a clone of a single
  // item, a container of copies of several, with Shift a hook container of them.
  Ref<IPlaylistItem> ItemForDraggedRows(const Ref<IPlaylist>& items, bool shift);
  // The work of the 100 ms timer: the bar and the time follow the playing item.
  void TimerTick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateControls();
  void PositionChanged(int value);

  Ref<ISourceControl> fPFLSourceControl;
  TPlaylistDropTarget* fDropTarget = nullptr;
  bool fDontSeek = false;
  bool fFirstShow = true;
  QSlider* tbPFLPosition;
  QToolButton* btnPFLStart;
  QToolButton* btnPFLPause;
  QToolButton* btnPFLEndMon;
  QToolButton* btnPFLClose;
  QLabel* pnlPFLTime;
  QTimer* timPFL;
};

}  // namespace velora
