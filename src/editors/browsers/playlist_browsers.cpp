/*
 * Shows playlists in panels: the recycle bin, and the content of a playlist file. The base class
 * builds the view and hands out copies of the selected items; each panel supplies the list and
 * chooses the columns. A constructor must set fPlaylist before CreateTreeView, which gives that
 * list to the view, and can adjust options and columns only afterwards. The view itself limits
 * repainting by comparing the shown rows before and after each Sync.
 */
#include "editors/browsers/playlist_browsers.h"

#include <algorithm>
#include <vector>

#include <QHeaderView>
#include <QIcon>
#include <QMessageBox>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/file_filters.h"
#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "editors/item/editor_file_dialogs.h"
#include "editors/tools/text_playlist_view.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "framework/xml_document.h"
#include "gui/gui_instance.h"
#include "model/item_metadata.h"
#include "model/playlist.h"
#include "model/recycle_bin.h"

namespace velora {

namespace {

// The view of a playlist panel: a double click on a row hands the selection over instead of
// opening the item's properties (those stay in the popup menu).
class TBrowserPlaylistTreeView : public TTextPlaylistTreeView {
 public:
  using TTextPlaylistTreeView::TTextPlaylistTreeView;
  // Called after a left double click on a row; may stay empty, and then nothing more happens.
  std::function<void()> OnRowDoubleClick;

  // A panel's list grows in batches (a search's results, a playlist read in parts): rows that land
  // outside the shown page repaint nothing, and of the shown rows only those whose content, place
  // or state changed are repainted.
  void Sync() override {
    QWidget* port = viewport();
    // A hidden view has nothing to compare. If a caller has already switched updates off, they
    // must stay off, and the code below would switch them on again at its end.
    if (!port->isVisible() || port->testAttribute(Qt::WA_UpdatesDisabled)) {
      TTextPlaylistTreeView::Sync();
      return;
    }
    const TShownPage before = ShownPage();
    // The attribute is set directly because setUpdatesEnabled(true) would repaint the whole widget
    // afterwards, which is just what this method avoids.
    port->setAttribute(Qt::WA_UpdatesDisabled, true);
    try {
      TTextPlaylistTreeView::Sync();
      // The view puts its layout off until later. It is forced here, while updates are off, so
      // that the second snapshot sees the rows at their new places.
      executeDelayedItemsLayout();
    } catch (...) {
      // After a failure it is unknown which rows changed, so updates come back on, the whole
      // viewport is repainted and the error goes on to the caller.
      port->setAttribute(Qt::WA_UpdatesDisabled, false);
      port->update();
      throw;
    }
    port->setAttribute(Qt::WA_UpdatesDisabled, false);
    const TShownPage after = ShownPage();
    // A new size or a moved, resized or hidden column affects every row, so comparing rows would
    // gain nothing.
    if (after.Size != before.Size || after.Columns != before.Columns) {
      port->update();
      return;
    }
    // Rows are paired by their place on the page, and the longer page sets the count. If ten rows
    // shrink to seven, the last three have no new counterpart and their old areas are repainted to
    // clear them.
    const size_t rows = std::max(before.Rows.size(), after.Rows.size());
    for (size_t row = 0; row < rows; ++row) {
      const TShownRow* was = row < before.Rows.size() ? &before.Rows[row] : nullptr;
      const TShownRow* is = row < after.Rows.size() ? &after.Rows[row] : nullptr;
      if (was && is && SameRow(*was, *is)) continue;
      // The full width: the branch area and the space right of the last column belong to the row.
      if (was) port->update(QRect(0, was->Rect.top(), port->width(), was->Rect.height()));
      if (is) port->update(QRect(0, is->Rect.top(), port->width(), is->Rect.height()));
    }
  }

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    // Calls the handler of TSerializableListTreeView directly, leaving out the one of
    // TTextPlaylistTreeView, whose double click is not wanted here.
    TSerializableListTreeView::mouseDoubleClickEvent(event);
    // Other buttons and the empty space below the last row do not hand anything over.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid() &&
        OnRowDoubleClick)
      OnRowDoubleClick();
  }

 private:
  // One visible row as drawn: its place, the values of its visible cells and its states. Two equal
  // rows look the same on screen and need no repaint.
  struct TShownRow {
    QRect Rect;
    QVariantList Cells;
    bool Selected = false, Current = false, Branch = false, Expanded = false;
  };
  struct TShownPage {
    QSize Size;
    QList<int> Columns;  // position and width of each section
    std::vector<TShownRow> Rows;
  };
  // What the shown rows look like: every role the rows are drawn from, per column.
  TShownPage ShownPage() const {
    // A role that changes how a cell is drawn has to be listed here; otherwise a change in it goes
    // unnoticed and the row keeps its old look.
    static constexpr int kRoles[] = {Qt::DisplayRole,    Qt::DecorationRole, Qt::BackgroundRole, Qt::ForegroundRole,
                                     Qt::FontRole,       Qt::CheckStateRole, Qt::TextAlignmentRole};
    TShownPage page;
    page.Size = viewport()->size();
    // Adds two numbers per section. A hidden one gets -1 as its position, so hiding or showing a
    // column makes the pages differ.
    for (int column = 0; column < header()->count(); ++column)
      page.Columns << (header()->isSectionHidden(column) ? -1 : header()->sectionViewportPosition(column))
                   << header()->sectionSize(column);
    const QModelIndex current = currentIndex();
    // Starts at the row on the top edge and goes down through expanded children too. An empty list
    // gives an invalid index at once, and so a page without rows.
    for (QModelIndex index = indexAt(QPoint(0, 0)); index.isValid(); index = indexBelow(index)) {
      TShownRow row;
      row.Rect = visualRect(index);
      // Tests the top edge, so a last row that is cut off by the bottom of the page still counts
      // as shown.
      if (row.Rect.top() >= page.Size.height()) break;
      for (int column = 0; column < header()->count(); ++column) {
        if (header()->isSectionHidden(column)) continue;
        const QModelIndex cell = index.siblingAtColumn(column);
        for (int role : kRoles) {
          const QVariant value = cell.data(role);
          // Icons compare by their picture's key (a variant of an icon never equals another).
          row.Cells << (value.userType() == QMetaType::QIcon ? QVariant(value.value<QIcon>().cacheKey()) : value);
        }
        // One selected cell is enough to make the row count as selected.
        row.Selected = row.Selected || selectionModel()->isSelected(cell);
      }
      // Compared by row and parent rather than by index, since the current cell may be in another
      // column of the same row.
      row.Current = current.isValid() && current.row() == index.row() && current.parent() == index.parent();
      row.Branch = model()->hasChildren(index);
      row.Expanded = isExpanded(index);
      page.Rows.push_back(std::move(row));
    }
    return page;
  }
  // The place is compared too, so a row that only moved is repainted. The cells come last, being
  // the most work to compare.
  static bool SameRow(const TShownRow& a, const TShownRow& b) {
    return a.Rect == b.Rect && a.Selected == b.Selected && a.Current == b.Current && a.Branch == b.Branch &&
           a.Expanded == b.Expanded && a.Cells == b.Cells;
  }
};

}  // namespace

// --- base

const TClassInfo& TBasePlaylistBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBasePlaylistBrowserForm, TBaseVTBrowserForm>({});
  return info;
}

TBasePlaylistBrowserForm::TBasePlaylistBrowserForm(QWidget* owner, Ref<IInstanceData> instance,
                                                   const TBrowserParams& params, const TClassInfo& info)
    : TBaseVTBrowserForm(owner, std::move(instance), params, info) {}

// Needs fPlaylist to be set and may run only once per panel, since it installs the layout. The
// local pointer is kept because OnRowDoubleClick belongs to the derived view, not to the type of
// fTreeView.
void TBasePlaylistBrowserForm::CreateTreeView(const QString& treeViewName) {
  auto* view = new TBrowserPlaylistTreeView(this, treeViewName, Instance());
  view->setObjectName(QStringLiteral("fTreeView"));
  fTreeView = view;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fTreeView);
  // Defaults for both panels; the recycle bin replaces them afterwards with a set that has no
  // poEditItem.
  fTreeView->SetPlaylistOptions({poDragSource, poSorting, poEditItem});
  fTreeView->SetList(fPlaylist);
  view->OnRowDoubleClick = [this] { InsertSelection(ipAuto); };
  fVirtualTree = fTreeView;
  DoLoadSkin();
}

Ref<IPlaylist> TBasePlaylistBrowserForm::GetSelection() {
  // The result is never null: without a view or a list the caller gets an empty playlist.
  Ref<IPlaylist> result = FactoryOf(Instance()).CreatePlaylist();
  if (!fTreeView || !fTreeView->GetList()) return result;
  // Copies: the target may change what it receives without touching the shown list.
  Ref<IBaseList> copy = fTreeView->CopyOfItems(fTreeView->GetSelection());
  result->Append(copy, true);
  return result;
}

// --- recycle bin

const TClassInfo& TRecycleBinBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TRecycleBinBrowserForm, TBasePlaylistBrowserForm>(
      {ClassIDAttribute(QStringLiteral("RecycleBinBrowser")),
       ClassDescriptionAttribute(QStringLiteral("Recycle Bin"))});
  return info;
}

TRecycleBinBrowserForm::TRecycleBinBrowserForm(QWidget* owner, Ref<IInstanceData> instance,
                                               const TBrowserParams& params)
    : TBasePlaylistBrowserForm(owner, std::move(instance), params, ClassInfo()) {
  setObjectName(QStringLiteral("RecycleBinBrowserForm"));
  if (IInstanceServices* services = GuiServices(Instance())) fPlaylist = services->GetRecycleBin();
  // Without services, or when they have no bin, an empty playlist stands in, so that the view and
  // the time callback have a list to work on.
  if (!fPlaylist) fPlaylist = FactoryOf(Instance()).CreatePlaylist();
  CreateTreeView(QStringLiteral("RecycleBinBrowser"));
  fTreeView->SetPlaylistOptions({poDragSource, poSorting});
  // Starts from the columns the view already shows and changes only the ones named here; the
  // others stay as they are.
  TTextPlaylistTreeViewColumns columns = fTreeView->VisibleColumns();
  columns.Include(colTime);
  columns.Include(colTitle);
  columns.Exclude(colNumber);
  columns.Exclude(colArtist);
  columns.Exclude(colDuration);
  fTreeView->UseColumns(columns);
  // The time of a row is when the item started to play.
  fTreeView->OnGetTimeValue = [this](QObject*, const Ref<IPlaylistItem>& item, TDateTime& value) {
    // The start time belongs to the metadata the playlist keeps for the item, so it is looked up
    // there. An item without metadata gets kNodeTimeOverflow instead of a time.
    Ref<IPlaylistItemMetadata> metadata = fPlaylist ? fPlaylist->GetMetadataOfItem(item) : nullptr;
    value = metadata ? metadata->GetStartTime(sttStarted) : kNodeTimeOverflow;
  };
}

// --- playlist file

const TClassInfo& TPlaylistFileBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPlaylistFileBrowserForm, TBasePlaylistBrowserForm>(
      {ClassIDAttribute(QStringLiteral("PlaylistFileBrowser")),
       ClassDescriptionAttribute(QStringLiteral("Playlist"))});
  return info;
}

TPlaylistFileBrowserForm::TPlaylistFileBrowserForm(QWidget* owner, Ref<IInstanceData> instance,
                                                   const TBrowserParams& params)
    : TBasePlaylistBrowserForm(owner, std::move(instance), params, ClassInfo()), fFilename(params.Path) {
  setObjectName(QStringLiteral("PlaylistFileBrowserForm"));
  fPlaylist = FactoryOf(Instance()).CreatePlaylist();
  CreateTreeView(QStringLiteral("PlaylstFileBrowser"));
  TTextPlaylistTreeViewColumns columns = fTreeView->VisibleColumns();
  columns.Exclude(colTime);
  for (TTextPlaylistTreeViewColumn shown : {colNumber, colTitle, colArtist, colDuration}) columns.Include(shown);
  fTreeView->UseColumns(columns);
  // Comes last, as it fills the list that the view already shows. With an empty path the panel
  // simply stays empty.
  Reload();
}

TBaseBrowserForm* TPlaylistFileBrowserForm::CreateInteractive(const Ref<IInstanceData>& instance) {
  TFileDialogRequest request;
  request.Title = Tr("Open");
  request.Filter = GetPlaylistFileFilterSimple(instance);
  const QString folder = ChangeToDefaultDirectory(instance, ddAddPlaylistBrowser);
  // The trailing slash makes the request name a folder with no file in it, so the dialog opens
  // there without a suggested name.
  if (!folder.isEmpty()) request.FileName = folder + QLatin1Char('/');
  request.ObjectName = QStringLiteral("odPlaylist");
  const QString file = ExecFileDialog(nullptr, request);
  if (file.isEmpty()) return nullptr;
  RememberDefaultDirectory(instance, ddAddPlaylistBrowser, file);
  return new TPlaylistFileBrowserForm(nullptr, instance, TBrowserParams{QString(), file});
}

// Reads into a temporary playlist first, so the shown list changes in one step instead of item by
// item during the load. The panel's playlist object stays the same, and the view needs no new
// SetList.
void TPlaylistFileBrowserForm::Reload() {
  if (fFilename.isEmpty()) return;
  Ref<IPlaylist> temporary = FactoryOf(Instance()).CreateTemporaryPlaylist();
  try {
    temporary->LoadFromFileWithFilter(fFilename, QString());
  } catch (const std::exception& error) {
    // The error is shown and the method goes on, so the panel takes over whatever the temporary
    // playlist holds at that point.
    QMessageBox::critical(this, GetProductName(), QString::fromUtf8(error.what()));
  }
  fPlaylist->Assign(temporary);
}

Ref<ISXMLNode> TPlaylistFileBrowserForm::SaveAsXML(const Ref<ISXMLDocument>& document) {
  Ref<ISXMLNode> element = TBasePlaylistBrowserForm::SaveAsXML(document);
  // Only the path is added here, not the items, since Reload gets them from the file.
  element->SetAttribute(QStringLiteral("Filename"), fFilename);
  return element;
}

}  // namespace velora
