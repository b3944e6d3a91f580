// The window of one on-air playlist. For now it holds the playlist view and nothing more; the
// full playlist window with its control bar replaces it.
#pragma once

#include "gui/base_instance_form.h"
#include "model/playout_instance.h"

namespace velora {

class TPlaybackTreeView;

class TPlaybackForm : public TBaseInstanceForm {
 public:
  TPlaybackForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IPlaybackControl> playbackControl);
  static const TClassInfo& ClassInfo();

  const Ref<IPlaybackControl>& PlaybackControl() const { return fPlaybackControl; }
  // The view of the playlist's items (object name "tvPlaylist").
  TPlaybackTreeView* TreeView() const { return fTreeView; }

 private:
  Ref<IPlaybackControl> fPlaybackControl;
  TPlaybackTreeView* fTreeView;
};

}  // namespace velora
