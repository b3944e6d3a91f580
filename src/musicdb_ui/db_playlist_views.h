// Playlists from the music database in the text playlist view: rows show whether an item is the
// database's own as stored, a customized copy, or an item of another database, and every edit made
// here marks the item customized. The main form (the database manager's playlist page) adds the
// marker and attribute columns, the mix editor, containers, skip and recycle, and auto float.
#pragma once

#include <functional>

#include "application/standard_attributes.h"
#include "editors/tools/text_playlist_view.h"
#include "model/item_metadata.h"
#include "musicdb/db_connection.h"

class QAction;

namespace velora {

class TDBTextPlaylistTreeView : public TTextPlaylistTreeView {
 public:
  TDBTextPlaylistTreeView(QWidget* owner, Ref<IInstanceData> instance,
                          const QString& columnConfigSection, Ref<TBaseDBConnection> database);

  QVariant GetNodeImage(const TListTreeNode& node, int column) const override;
  // The "Time" cell of an item with a hard or soft fixed time is bold.
  QVariant GetNodeFont(const TListTreeNode& node, int column) const override;
  // The alias of the image a cell shows ("dbicon_...", "timing_...", "itemtype_..."); empty where
  // the base decides.
  QString ImageName(const TListTreeNode& node, int column) const;
  void InsertDroppedData(const Ref<IBaseList>& target, int index, Qt::KeyboardModifiers modifiers,
                         const Ref<ISerializableList>& data) override;
  // The top-level item whose content holds `list` (at any depth); none for the playlist itself.
  Ref<IPlaylistItem> TopLevelItemOf(const Ref<IBaseList>& list) const;
  bool IsForeign(const Ref<IPlaylistItem>& item) const;

 protected:
  void AfterEditItem(const Ref<IPlaylistItem>& item, int modalResult) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  Ref<TBaseDBConnection> fDatabase;
};

class TDBMainTextPlaylistTreeView : public TDBTextPlaylistTreeView {
 public:
  TDBMainTextPlaylistTreeView(QWidget* owner, Ref<IInstanceData> instance,
                              const QString& columnConfigSection, Ref<TBaseDBConnection> database);

  int FirstMarkerColumn() const { return fFirstMarkerColumn; }
  int FirstAttributeColumn() const { return fFirstAttributeColumn; }

  QString GetNodeText(const TListTreeNode& node, int column) const override;
  int CompareNodes(const TListTreeNode& a, const TListTreeNode& b, int column) const override;
  void PopupMenuPopup() override;

  // The items for the mix editor, and whether they are a pair (true) or the selection (false).
  using TMixEditorEvent =
      std::function<void(TDBMainTextPlaylistTreeView& sender, const Ref<IPlaylist>& items, bool pair)>;
  void SetOnMixEditor(TMixEditorEvent handler) { fOnMixEditor = std::move(handler); }

  // The selected entries of the playlist itself, as a playlist of those very items.
  Ref<IPlaylist> SelectionPlaylist() const;
  void Skip();
  void Recycle();
  QAction* MISkip() const { return fMISkip; }
  QAction* MISkipToHere() const { return fMISkipToHere; }
  QAction* MIRecycle() const { return fMIRecycle; }
  void CreateContainer(bool hook);

 protected:
  TTextPlaylistTreeViewColumns GetDefaultColumns() const override;

 private:
  // The selected items that are entries of the playlist itself, with their records.
  std::vector<Ref<IPlaylistItem>> SelectedItems() const;
  void SetSelectedState(TPlaylistItemState state);

  Ref<IStandardAttributeList> fAttributes;
  int fFirstMarkerColumn = 0;
  int fFirstAttributeColumn = 0;
  QAction* fMIMixEditorThisAndPrevious = nullptr;
  QAction* fMIMixEditorSelection = nullptr;
  QAction* fMIMixEditorThisAndNext = nullptr;
  QAction* fMIContainer = nullptr;
  QAction* fMIHookContainer = nullptr;
  QAction* fMISkip = nullptr;
  QAction* fMISkipToHere = nullptr;
  QAction* fMIRecycle = nullptr;
  QAction* fMIAutoFloat = nullptr;
  TMixEditorEvent fOnMixEditor;
};

}  // namespace velora
