#include "playout_ui/playback_form.h"

#include <QVBoxLayout>

#include "framework/translate.h"
#include "gui/list_tree_views.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

// One row per item: artist and title as the operator knows them.
class TPlaylistItemsView : public TSerializableListTreeView {
 public:
  TPlaylistItemsView(QWidget* owner, Ref<IInstanceData> instance) : TSerializableListTreeView(owner, std::move(instance)) {
    // A playlist announces its changes under its own name.
    fListChangeMessage = QStringLiteral("PLAYLIST_CHANGE");
  }
  QString GetNodeText(const TListTreeNode& node, int column) const override {
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(node.item);
    if (!item) return {};
    const QString artist = item->GetArtist();
    const QString title = item->GetTitle();
    return artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title;
  }
};

}  // namespace

const TClassInfo& TPlaybackForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPlaybackForm, TBaseInstanceForm>(
      {ClassIDAttribute(QStringLiteral("{B7F1A2D6-4C3E-4F0A-9E21-6D8C5A3B7E10}"))});
  return info;
}

TPlaybackForm::TPlaybackForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IPlaybackControl> playbackControl)
    : TBaseInstanceForm(owner, instance, ClassInfo()), fPlaybackControl(std::move(playbackControl)) {
  setObjectName(QStringLiteral("PlaybackForm"));
  fTreeView = new TPlaylistItemsView(this, instance);
  fTreeView->setObjectName(QStringLiteral("tvPlaylist"));
  fTreeView->SetColumns({Tr("Title")});
  fTreeView->SetList(fPlaybackControl);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fTreeView);
}

}  // namespace velora
