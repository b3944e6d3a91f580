// The item list of the database windows: the answer of one item query ("/items" with the filter
// parameters), one row per item, with the item's columns, markers, attributes and levels. It keeps
// in step with items saved elsewhere, hands its selection out as a playlist and offers the item
// commands of its context menu. A drag of its rows carries the items' IDs for the category tree
// and offers the selection as a playlist to the playlist views it is dropped on.
#pragma once

#include <QStringList>
#include <functional>

#include "application/standard_attributes.h"
#include "gui/clipboard.h"
#include "model/playlist.h"
#include "musicdb_ui/db_query_tree_view.h"

class QMenu;
class QMimeData;
class QAction;

namespace velora {

class IPlaylistItem;

enum TShowItemColors { sicRow = 0, sicFirstColumn = 1, sicOff = 2 };

class TDBItemTreeView : public TDBQueryTreeView, public virtual ISerializableListDragSource {
 public:
  TDBItemTreeView(QWidget* owner, Ref<IInstanceData> instance, Ref<TBaseDBConnection> database);

  // The fixed columns, in their order; the marker, attribute and level columns follow.
  enum TColumn {
    colID, colExtID, colTitle, colArtist, colType, colDuration, colFilename, colFolders,
    colLastScheduled, colNextScheduled, colFixedCount
  };
  int FirstMarkerColumn() const { return fFirstMarkerColumn; }
  int FirstAttributeColumn() const { return fFirstAttributeColumn; }
  int FirstLevelColumn() const { return fFirstLevelColumn; }

  void SetFilter(const QStringList& parameters);
  // The "DatabaseID" of every selected row, in selection order.
  QStringList GetSelectedIDs() const;
  // The selected items as full items (a playlist of the connection's items).
  Ref<IPlaylist> GetSelection() const;
  // Seconds of "Duration" summed over the selected rows.
  double GetSelectionDuration() const;
  int NodeOfID(const QString& id) const { return RowOfID(id); }
  // What a drag of the selected rows carries (the caller owns it); none without a selection.
  QMimeData* CreateDragData();
  // The list drag source: the selection as a playlist, the only kind offered; the rows sit in no
  // list of the drop target's, so the level is always -1.
  bool HasDragData(const QString& iGUID) override;
  Ref<ISerializableList> GetDragData(const QString& iGUID) override;
  int GetDragDataLevel(const Ref<ISerializableList>& iParent) override;
  // Takes the rows of these items out of the list (they left the query).
  void RemoveRows(const QStringList& ids);

  // An item saved elsewhere: its row shows what the database holds now, or goes when the item
  // left the query. Items without a database ID or not listed change nothing.
  void UpdateItem(const Ref<IPlaylistItem>& item);
  // The same for the listed rows of these items, after a change made by their IDs (a drop onto a
  // folder or a type): each row reads its item again.
  void RefreshRows(const QStringList& ids);
  // A new item: a row built from the item itself, focused and alone selected.
  void AddItem(const Ref<IPlaylistItem>& item);

  void SetShowItemColors(TShowItemColors value);
  TShowItemColors ShowItemColors() const { return fShowItemColors; }

  // The owner's item commands (the database manager carries them out).
  using TItemEvent = std::function<void(TDBItemTreeView& sender)>;
  void SetOnEditItem(TItemEvent handler) { fOnEditItem = std::move(handler); }
  void SetOnDuplicateItem(TItemEvent handler) { fOnDuplicateItem = std::move(handler); }
  void SetOnReplaceDummyByFile(TItemEvent handler) { fOnReplaceDummyByFile = std::move(handler); }
  void SetOnReplaceFileByDummy(TItemEvent handler) { fOnReplaceFileByDummy = std::move(handler); }
  void SetOnReplaceFileByFile(TItemEvent handler) { fOnReplaceFileByFile = std::move(handler); }
  // Files dragged in from other programs; without a handler the list takes no files.
  void SetOnDropFiles(std::function<void(TDBItemTreeView& sender, const QStringList& files)> handler);

  // Copies or downloads one audio file to `destination`; throws on failure.
  void ExportAudioFile(const QString& source, const QString& destination,
                       const Ref<IProgressIndicator>& progress);
  // The files "Export..." would write: the mapped "Filename" of every selected row, with the
  // permission to download files; empty names are left out.
  QStringList ExportableFiles() const;

  // Builds the context menu for the current selection (visibility as the user's level and the
  // first selected item's class allow); the caller shows or inspects it.
  QMenu* ContextMenu();

  QString CellText(const Ref<IPersistentObject>& object, int column) const override;
  QVariant CellBackground(const Ref<IPersistentObject>& object, int column) const override;

 protected:
  void ObjectLoaded(const Ref<IPersistentObject>& object) override;
  int CompareObjects(const Ref<IPersistentObject>& a, const Ref<IPersistentObject>& b,
                     int column) const override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  QString FilenameText(const Ref<IPersistentObject>& object) const;
  static int64_t GetDatabaseIDNumber(const Ref<IPersistentObject>& object);
  bool IsExternalFileDrag(const QDropEvent* event) const;
  void ExportAudioFiles();
  // Exports the first selected item's audio to a temporary file, lets the external editor work on
  // it and, once saved there, imports it as the item's new audio.
  void EditAudioFile();
  void MassEdit();
  void RemoveRow(int row);

  QString fDatabaseID;
  Ref<IStandardAttributeList> fAttributes;
  int fFirstMarkerColumn = 0;
  int fFirstAttributeColumn = 0;
  int fFirstLevelColumn = 0;
  TShowItemColors fShowItemColors = sicFirstColumn;
  QMenu* fMenu = nullptr;
  QAction* fMICopy = nullptr;
  QAction* fMIDuplicateItem = nullptr;
  QAction* fMIExportAudioFiles = nullptr;
  QAction* fMIEditAudioFile = nullptr;
  QAction* fMIReplaceDummyByFile = nullptr;
  QAction* fMIReplaceFileByFile = nullptr;
  QAction* fMIReplaceFileByDummy = nullptr;
  QAction* fMIMassEditItem = nullptr;
  QAction* fMIEditItem = nullptr;
  QStringList fSelectedFilenames;
  TItemEvent fOnEditItem, fOnDuplicateItem, fOnReplaceDummyByFile, fOnReplaceFileByDummy,
      fOnReplaceFileByFile;
  std::function<void(TDBItemTreeView&, const QStringList&)> fOnDropFiles;
};

// The in-process drag of item rows: the IDs of the dragged items and the list they came from.
extern const char* const kDBItemsMimeType;
TDBItemTreeView* DraggedItemList(const QMimeData* data);

}  // namespace velora
