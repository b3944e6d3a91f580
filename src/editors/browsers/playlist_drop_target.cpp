/*
 * Turns the drag events of one window into questions and deliveries for its owner. A source inside
 * the program that can deliver a playlist is asked directly, and its list goes to OnDropSource.
 * Other drags have their data read into fDragItems on enter; moves then only ask OnCanDrop again
 * about that stored list, and the drop hands it, or a full import of the same files, to OnDrop. On
 * this second path leaving or dropping empties the stored state for the next drag.
 */
#include "editors/browsers/playlist_drop_target.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include "application/external_code.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "gui/clipboard.h"
#include "gui/gui_instance.h"
#include "gui/list_tree_views.h"
#include "gui/playlist_routines.h"
#include "model/item_helpers.h"
#include "model/playlist.h"

namespace velora {

namespace {

const QString kDropPlaylistFormat = QStringLiteral("Velora Playlist");

// Throws when the instance has no GUI services or no factory, so a target that was constructed has
// had a list from the start.
IFactory& DropTargetFactory(const Ref<IInstanceData>& instance) {
  IInstanceServices* services = GuiServices(instance);
  if (!services || !services->GetFactory()) throw EMessage(QStringLiteral("No factory"));
  return *services->GetFactory();
}

}  // namespace

TPlaylistDropTarget::TPlaylistDropTarget(Ref<IInstanceData> instance, QWidget* window)
    : QObject(window), fInstance(std::move(instance)), fWindow(window) {
  fDragItems = DropTargetFactory(fInstance).CreatePlaylist();
  window->setAcceptDrops(true);
  window->installEventFilter(this);
}

TPlaylistDropTarget::~TPlaylistDropTarget() {
  // The window is this object's parent and may already be in destruction when it deletes its
  // children, so the guarded pointer can be null here.
  if (fWindow) fWindow->removeEventFilter(this);
  fDragItems.reset();
}

// Leaves fSourceType as it was, which is why the drop event also looks at the item count before it
// relies on an earlier enter.
void TPlaylistDropTarget::Clear() {
  if (fDragItems) fDragItems->Clear();
  fDragFilenames.clear();
}

// The program's own format wins over file URLs when the data offers both. With neither, or with
// null data, the list stays empty and DragOver refuses.
bool TPlaylistDropTarget::DragEnter(const QMimeData* data, QObject* source) {
  Clear();
  fForeign = source == nullptr;
  fSourceType = stNone;
  const QString mime = ClipboardMimeType(kDropPlaylistFormat);
  if (data && data->hasFormat(mime)) {
    fSourceType = stPlaylist;
    try {
      Ref<ISXMLDocument> doc = CreateXMLDocFromXML(WideTextFromPayload(data->data(mime)));
      fDragItems->LoadFromXML(doc->GetDocumentElement());
    } catch (const std::exception&) {
      // A payload that does not parse gives no items, and so no drop.
      fDragItems->Clear();
    }
  } else if (data && data->hasUrls()) {
    fSourceType = stFiles;
    fDragFilenames = DroppedFiles(data);
    // A quick listing without any import task, only for the accept decision.
    if (!fDragFilenames.isEmpty())
      fDragItems->InsertFiles(0, TStringsAdapter::FromList(fDragFilenames), {});
  }
  return DragOver();
}

bool TPlaylistDropTarget::DragOver() {
  // An empty list is refused before the handler is asked, so OnCanDrop sees at least one item.
  if (fDragItems->GetCount() < 1) return false;
  bool accept = false;
  if (OnCanDrop) OnCanDrop(this, fDragItems, accept);
  return accept;
}

void TPlaylistDropTarget::DragLeave() { Clear(); }

bool TPlaylistDropTarget::DropData() {
  bool dropped = false;
  if (DragOver() && OnCanDrop) {
    // The receiver keeps the items: the target goes on with a list of its own.
    Ref<IPlaylist> items = fDragItems;
    fDragItems = DropTargetFactory(fInstance).CreatePlaylist();
    // The list made on enter had no import tasks, so the files are imported again from the kept
    // names, this time with all of them.
    if (fSourceType == stFiles)
      items = FilesToPlaylist(fInstance, fDragFilenames, kAllFileImportTasks);
    // Items from another program carry actions that would run when they play: they run only when
    // the user allows them, as the actions of a file from elsewhere do.
    if (fForeign && fSourceType == stPlaylist)
      ApproveFileActions(fInstance, Tr("a playlist dropped from another program"),
                         PlaylistActionLists(items));
    if (OnDrop) OnDrop(this, items);
    dropped = true;
  }
  Clear();
  return dropped;
}

// False for a drag from another program, whose source is null, and while OnDropSource is unset;
// such drags go through DragEnter and their data instead.
bool TPlaylistDropTarget::SourceDelivers(QObject* source) const {
  auto* drag = dynamic_cast<ISerializableListDragSource*>(source);
  if (!drag || !OnDropSource) return false;
  try {
    return drag->HasDragData(QString::fromLatin1(IPlaylist::IID));
  } catch (const std::exception&) {
    return false;
  }
}

bool TPlaylistDropTarget::FromSourceOver(QObject* source) {
  return SourceDelivers(source) && (!OnCanDropSource || OnCanDropSource(source));
}

// Call it only after SourceDelivers has answered true for the same source, because the cast is
// relied on here.
void TPlaylistDropTarget::FromSourceDrop(QObject* source) {
  auto* drag = dynamic_cast<ISerializableListDragSource*>(source);
  auto items =
      std::dynamic_pointer_cast<IPlaylist>(drag->GetDragData(QString::fromLatin1(IPlaylist::IID)));
  if (items) OnDropSource(items);
}

bool TPlaylistDropTarget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != fWindow) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      bool accept = false;
      // Own sources are asked again on each enter and move because nothing about them is stored;
      // other data is parsed once, on enter.
      if (SourceDelivers(drag->source()))
        accept = FromSourceOver(drag->source());
      else if (event->type() == QEvent::DragEnter)
        accept = DragEnter(drag->mimeData(), drag->source());
      else
        accept = DragOver();
      if (event->type() == QEvent::DragEnter) {
        // The enter is always taken, so that the moves that follow are offered.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      }
      if (accept) {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::DragLeave:
      DragLeave();
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      drop->setDropAction(Qt::CopyAction);
      if (SourceDelivers(drop->source())) {
        if (FromSourceOver(drop->source())) {
          FromSourceDrop(drop->source());
          drop->accept();
        }
        return true;
      }
      // A drop without a preceding enter (a direct send) reads the data first.
      if (fSourceType == stNone || !fDragItems->GetCount())
        DragEnter(drop->mimeData(), drop->source());
      if (DropData())
        drop->accept();
      else
        drop->ignore();
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace velora
