/*
 * Shows one on-air playlist by filling an instance form with a single tree view bound to the
 * playback control.
 */
#include "playout_ui/playback_form.h"

#include <QVBoxLayout>

#include "playout_ui/playback_tree_view.h"

namespace velora {

const TClassInfo& TPlaybackForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPlaybackForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("{B7F1A2D6-4C3E-4F0A-9E21-6D8C5A3B7E10}"))});
  return info;
}

TPlaybackForm::TPlaybackForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IPlaybackControl> playbackControl)
    : TBaseInstanceForm(owner, instance, ClassInfo()), fPlaybackControl(std::move(playbackControl)) {
  setObjectName(QStringLiteral("PlaybackForm"));
  // Takes the member because the parameter was moved from and is empty by now; the instance was
  // copied to the base and can still be used.
  fTreeView = new TPlaybackTreeView(this, instance, fPlaybackControl);
  fTreeView->setObjectName(QStringLiteral("tvPlaylist"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fTreeView);
}

}  // namespace velora
