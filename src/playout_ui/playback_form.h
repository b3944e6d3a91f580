// The window of one on-air playlist. For now it lists the playlist's items and nothing more; the
// full playlist window with its control bar and view options replaces it.
#pragma once

#include "gui/base_instance_form.h"
#include "model/playout_instance.h"

namespace velora {

class TSerializableListTreeView;

class TPlaybackForm : public TBaseInstanceForm {
 public:
  TPlaybackForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IPlaybackControl> playbackControl);
  static const TClassInfo& ClassInfo();

  const Ref<IPlaybackControl>& PlaybackControl() const { return fPlaybackControl; }
  // The view of the playlist's items (object name "tvPlaylist").
  TSerializableListTreeView* TreeView() const { return fTreeView; }

 private:
  Ref<IPlaybackControl> fPlaybackControl;
  TSerializableListTreeView* fTreeView;
};

}  // namespace velora
