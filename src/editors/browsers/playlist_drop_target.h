// Lets a window take playlist items by drag and drop: a playlist in the program's list format
// ("Velora Playlist", from another window or another program), files from a file manager, and
// rows dragged from the program's own list views. The window's owner decides through its handlers
// whether the items may be dropped and what becomes of them; a drop is always a copy.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "framework/instance_data.h"

class QDropEvent;
class QMimeData;
class QWidget;

namespace velora {

class IPlaylist;

enum TPlaylistDragSourceType { stNone, stPlaylist, stFiles };

class TPlaylistDropTarget : public QObject {
 public:
  // Registers itself for drops on `window` (which it does not own).
  TPlaylistDropTarget(Ref<IInstanceData> instance, QWidget* window);
  ~TPlaylistDropTarget() override;

  // Whether the items may be dropped (`accept` comes in false).
  std::function<void(TPlaylistDropTarget* sender, const Ref<IPlaylist>& items, bool& accept)>
      OnCanDrop;
  // Receives the dropped items.
  std::function<void(TPlaylistDropTarget* sender, const Ref<IPlaylist>& items)> OnDrop;
  // Rows dragged from one of the program's own list views (a source that can deliver a playlist):
  // whether that source may drop here, and the delivered playlist on the drop. Without them such
  // drags are not taken.
  std::function<bool(QObject* source)> OnCanDropSource;
  std::function<void(const Ref<IPlaylist>& items)> OnDropSource;

  // The steps of a drag, as the window's drag events run them; `source` is the dragging object of
  // this program, or null for another program. Answers whether the drop is accepted (as a copy).
  bool DragEnter(const QMimeData* data, QObject* source);
  bool DragOver();
  void DragLeave();
  bool DropData();

  TPlaylistDragSourceType SourceType() const { return fSourceType; }
  const Ref<IPlaylist>& DragItems() const { return fDragItems; }
  const QStringList& DragFilenames() const { return fDragFilenames; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Clear();
  bool SourceDelivers(QObject* source) const;
  bool FromSourceOver(QObject* source);
  void FromSourceDrop(QObject* source);

  Ref<IInstanceData> fInstance;
  QPointer<QWidget> fWindow;
  Ref<IPlaylist> fDragItems;
  QStringList fDragFilenames;
  TPlaylistDragSourceType fSourceType = stNone;
  bool fForeign = false;
};

}  // namespace velora
