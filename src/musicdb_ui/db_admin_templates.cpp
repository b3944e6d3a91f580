/*
 * Lets the user list, edit, copy, delete, import and export the hour and music templates of a
 * station. The manager window fetches each kind by request, loads the chosen template as an object
 * and passes it to a modal dialog; after OK the object is saved back with POST when new or PUT
 * when it exists. The hour dialog embeds a list editor whose tree view paints the items, takes
 * palette drops and adds rows for underruns. These edits work directly on the loaded object, so
 * cancelling means dropping it. Changing anything needs manager level, while viewing does not.
 */
#include "musicdb_ui/db_admin_templates.h"

#include <QAction>
#include <QCloseEvent>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "editors/item/editor_file_dialogs.h"
#include "framework/persistent_storage.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_layout.h"
#include "gui/progress_bar_drawing.h"
#include "musicdb/db_permissions.h"
#include "musicdb/db_templates.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/db_gui_helpers.h"
#include "musicdb_ui/db_music_template_forms.h"

namespace velora {

namespace {

const QString kTemplateFileFilter = QStringLiteral("XML file (*.xml)|*.xml|All files|*.*");

QString TemplateTime(double seconds) { return FormatTimeValue(QStringLiteral("hh:nn:ss"), false, seconds); }

// Null when the node carries no metadata or metadata of another kind; the callers test for that
// before they read figures.
Ref<IDBTemplateItemMetadata> TemplateMetadataOf(const TListTreeNode& node) {
  return std::dynamic_pointer_cast<IDBTemplateItemMetadata>(node.metadata);
}

// Paints each row of the template list in its colour.
class TDBTemplateRowDelegate : public QStyledItemDelegate {
 public:
  // The view is the parent as well as fView, because setItemDelegate takes no ownership: the
  // delegate is deleted together with the view it points to.
  explicit TDBTemplateRowDelegate(TDBTemplateTreeView* view) : QStyledItemDelegate(view), fView(view) {}
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // An invalid colour means that the row has none of its own, and the normal background stays.
    const QColor color = fView->RowColor(index.row());
    if (color.isValid()) option->backgroundBrush = color;
    // Below Manager the rows show as what they are: not to be changed.
    if (!fView->MayChange()) option->state &= ~QStyle::State_Enabled;
  }
  // The source of a random or sub-playlist position: a drop-down list over the cell. Enter takes
  // the choice, Escape drops it.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    // The item's type decides what the box offers: folders for random positions, sub-playlists for
    // sub-playlist positions, each with the present source handed over as the selection. For
    // another type the box stays empty, and setModelData then ignores it.
    const Ref<IInterface> item = fView->GetListItemOfNode(index.row());
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("cbCellEditor"));
    box->setMaxVisibleItems(24);
    // Gives the open list a usable width of its own, however narrow the column is.
    box->view()->setMinimumWidth(300);
    if (auto random = std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(item))
      FillFolderComboBox(fView->Folders(), box, random->GetFolder());
    else if (auto sub = std::dynamic_pointer_cast<ISubPlaylistDBTemplateItem>(item))
      FillStringsComboBox(fView->SubPlaylists(), box, sub->GetSubPlaylist());
    return box;
  }
  // Stays empty because createEditor has already set up the box. The inherited version would write
  // the model's cell value into it, and Qt can call this again whenever the model reports a change
  // to the row.
  void setEditorData(QWidget*, const QModelIndex&) const override {}
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    auto* box = qobject_cast<QComboBox*>(editor);
    // With nothing selected the index is -1, and the item keeps its source.
    if (!box || box->currentIndex() < 0) return;
    const Ref<IInterface> item = fView->GetListItemOfNode(index.row());
    // The choice goes into the template item, not into the model, whose text is derived from the
    // item when it is drawn. A folder is stored by the ID kept in the entry's user data, a
    // sub-playlist by its position in the box, so the box must keep the order of the sub-playlist
    // list.
    if (auto random = std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(item))
      random->SetFolder(box->currentData(Qt::UserRole).toString());
    else if (auto sub = std::dynamic_pointer_cast<ISubPlaylistDBTemplateItem>(item))
      sub->SetSubPlaylist(box->currentIndex());
    fView->viewport()->update();
  }
  // Rows 24 pixels high, or the text's height where that is more (large fonts, scaling).
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), 24));
    return size;
  }

 private:
  TDBTemplateTreeView* fView;
};

// A palette button: dragged onto the item list it makes a new item of its class there.
class TDBTemplatePaletteButton : public QToolButton {
 public:
  TDBTemplatePaletteButton(QWidget* parent, const Ref<IFactoryClass>& cls) : QToolButton(parent), fClassID(cls->GetClassID()) {
    setText(cls->GetClassDescription());
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (cls->GetClassColor() != kColorNone)
      setStyleSheet(QStringLiteral("QToolButton { background-color: %1; color: black; }")
                        .arg(ToQColor(cls->GetClassColor()).name()));
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // Remembered as the origin from which mouseMoveEvent measures the distance. The base class
    // still gets the press, so the button looks pressed as usual.
    if (event->button() == Qt::LeftButton) fPressed = event->position().toPoint();
    QToolButton::mousePressEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // A drag begins only once the horizontal and vertical moves together reach the system's start
    // distance. With a distance of 10, a move of 6 right and 4 down is enough, while 5 and 4 is
    // still a click with an unsteady hand.
    if ((event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - fPressed).manhattanLength() >= QApplication::startDragDistance()) {
      // Must come before exec, which runs until the drop and swallows the mouse release; otherwise
      // the button would stay drawn as pressed.
      setDown(false);
      auto* drag = new QDrag(this);
      // Only the class ID travels with the drag. The item itself is created on the drop, by
      // InsertNewItem.
      drag->setMimeData(TEditDBTemplateForm::PaletteMimeData(fClassID));
      drag->exec(Qt::CopyAction);
      return;
    }
    QToolButton::mouseMoveEvent(event);
  }

 private:
  QString fClassID;
  QPoint fPressed;
};

// The palette's buttons in as many columns (up to five) as fit whole into its width, so that no
// label is cut off where the window is narrow (large scale factors).
class TDBTemplatePalette : public QWidget {
 public:
  explicit TDBTemplatePalette(QWidget* parent) : QWidget(parent), fGrid(new QGridLayout(this)) {
    // Its width is what the page gives it; the columns follow.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fGrid->setContentsMargins(0, 0, 0, 0);
    fGrid->setSpacing(2);
  }
  void AddButton(QToolButton* button) {
    fButtons.push_back(button);
    Arrange(5);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    Arrange(ColumnsFor(width()));
  }

 private:
  // Columns of the widest button w with spacing s need n*w + (n-1)*s pixels, which gives n =
  // (width + s) / (w + s). At width 500, widest 120 and spacing 2 this is 502 / 122, so 4 columns.
  // The widest starts at 1 to keep the divisor above zero, and the result is held between 1 and 5,
  // so that even a very narrow palette has one column.
  int ColumnsFor(int iWidth) const {
    int widest = 1;
    for (const QToolButton* button : fButtons) widest = std::max(widest, button->sizeHint().width());
    return std::clamp((iWidth + fGrid->spacing()) / (widest + fGrid->spacing()), 1, 5);
  }
  void Arrange(int iColumns) {
    if (iColumns == fColumns) return;
    fColumns = iColumns;
    for (QToolButton* button : fButtons) fGrid->removeWidget(button);
    // Fills row by row, counted from zero: with 3 columns, button 7 lands in row 2, column 1.
    for (int n = 0; n < static_cast<int>(fButtons.size()); ++n)
      fGrid->addWidget(fButtons[n], n / iColumns, n % iColumns);
  }
  QGridLayout* fGrid;
  std::vector<QToolButton*> fButtons;
  int fColumns = 0;
};

// Where the windows keep their place while the program runs.
TFormPlacement gTemplatesFormPlacement;

}  // namespace

// Missing permissions count as not allowed. The list view, the dialogs and the manager window
// share this test, so a change of the required level belongs here.
bool CanManageTemplates(TBaseDBConnection& iConnection) {
  Ref<IDBPermissions> permissions = iConnection.GetPermissions();
  return permissions && permissions->GetUserLevel() >= ulManager;
}

// ---------------------------------------------------------------------------------------------

TDBTemplateTreeView::TDBTemplateTreeView(QWidget* owner, Ref<IInstanceData> instance,
                                         Ref<TBaseDBConnection> connection)
    : TBaseListTreeView(owner, instance), fConnection(std::move(connection)),
      fAdvertising(instance, fConnection ? fConnection->GetStationConfigValue(QStringLiteral("AdvertisingConfig"), {})
                                         : QString(),
                   fConnection ? fConnection->GetStation() : QString()) {
  // The order must match the col constants that GetNodeText switches on, and the six widths below.
  SetColumns({Tr("#"), Tr("Time"), Tr("Duration"), Tr("Type"), Tr("Folder/Item/Block"), Tr("Filter")});
  fFolders = fConnection ? GetFolderList(fConnection->GetFolders({}), true)
                         : TStringsAdapter::Create();
  fSubPlaylists = fConnection ? fConnection->GetSubPlaylists() : TStringsAdapter::Create();
  // The sub-playlist list is used without a null check later on, so a connection that returns none
  // gets an empty list.
  if (!fSubPlaylists) fSubPlaylists = TStringsAdapter::Create();
  // The spare width goes to the folder column instead of the last one. That column's entry of 0 in
  // the widths below means that no fixed size is set for it.
  header()->setStretchLastSection(false);
  const int widths[] = {30, TimeColumnWidth(this, 80), 80, 150, 0, 150};
  for (int column = 0; column < 6; ++column)
    if (widths[column] > 0) header()->resizeSection(column, widths[column]);
  header()->setSectionResizeMode(colFolder, QHeaderView::Stretch);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setItemDelegate(new TDBTemplateRowDelegate(this));
  // Moving into an editable source cell starts editing at once.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The edit waits for a zero timer, so that the view has finished changing its current cell
  // before an editor opens over it.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (current.isValid() && CanEditNode(current.row(), current.column()))
      QTimer::singleShot(0, this, [this, current] {
        // The user may have moved on before the timer fires; an editor then opens only if this
        // cell is still the current one.
        if (currentIndex() == current) edit(current);
      });
  });
}

// Palette drags are told apart by their MIME type, and other drags keep the base behaviour. Unless
// the enter event is accepted, Qt delivers no move or drop for the drag, so refusing it here is
// what bars users who may not change the list.
void TDBTemplateTreeView::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasFormat(QString::fromLatin1(kDBTemplateItemClassMimeType)))
    return TBaseListTreeView::dragEnterEvent(event);
  if (MayChange()) event->acceptProposedAction();
}

void TDBTemplateTreeView::dragMoveEvent(QDragMoveEvent* event) {
  if (!event->mimeData()->hasFormat(QString::fromLatin1(kDBTemplateItemClassMimeType)))
    return TBaseListTreeView::dragMoveEvent(event);
  if (MayChange()) event->acceptProposedAction();
  else event->ignore();
}

void TDBTemplateTreeView::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasFormat(QString::fromLatin1(kDBTemplateItemClassMimeType)))
    return TBaseListTreeView::dropEvent(event);
  if (!MayChange()) return event->ignore();
  event->acceptProposedAction();
  // Onto a row: before its item (an underrun row stands for the item below it); past the last
  // row: at the end.
  const QModelIndex at = indexAt(event->position().toPoint());
  // The row is turned into a position in the list, since underrun rows shift the two apart. With
  // item 0 in row 0, an underrun in row 1 and item 1 in row 2, a drop on row 1 walks on to row 2
  // and gives 1. Below the last row the search never starts and -1 stays, which InsertNewItem
  // takes as append.
  int index = -1;
  for (int row = at.isValid() ? at.row() : Model().rowCount(); row < Model().rowCount() && index < 0; ++row)
    if (IsItemNode(row) && fList) index = fList->IndexOf(GetListItemOfNode(row));
  if (OnDropClass)
    OnDropClass(QString::fromUtf8(event->mimeData()->data(QString::fromLatin1(kDBTemplateItemClassMimeType))), index);
}

// Asked afresh on each use, so a change of the read-only state counts at once for painting,
// dropping and cell editing.
bool TDBTemplateTreeView::MayChange() const {
  return !ReadOnly() && fConnection && CanManageTemplates(*fConnection);
}

// Only the source column of random and sub-playlist positions is edited in place. The two types
// must stay in step with those that createEditor and setModelData handle.
bool TDBTemplateTreeView::CanEditNode(int row, int column) const {
  if (column != colFolder || !MayChange() || !IsItemNode(row)) return false;
  const Ref<IInterface> item = GetListItemOfNode(row);
  return std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(item) ||
         std::dynamic_pointer_cast<ISubPlaylistDBTemplateItem>(item);
}

// The underrun test comes first, because such a row carries the item below it and would otherwise
// take that item's class colour. Rows outside the model and classes without a colour give an
// invalid QColor, which the delegate reads as "leave the background".
QColor TDBTemplateTreeView::RowColor(int row) {
  if (row < 0 || row >= Model().rowCount()) return {};
  const TListTreeNode& node = Model().Nodes()[size_t(row)];
  if (node.kind == kUnderrunNode) return ToQColor(RGBToColor(255, 0, 0));
  auto object = std::dynamic_pointer_cast<IUpdateObject>(node.item);
  const TColor color = object ? object->GetObjectClassColor() : kColorNone;
  return color == kColorNone ? QColor() : ToQColor(color);
}

QString TDBTemplateTreeView::GetNodeText(const TListTreeNode& node, int column) const {
  Ref<IDBTemplateItemMetadata> metadata = TemplateMetadataOf(node);
  if (node.kind == kUnderrunNode) {
    if (!metadata) return {};
    const double underrun = metadata->GetCalculatedDuration(tidtUnderrun);
    switch (column) {
      // The gap ends where the item below starts, so its own start is that offset less the
      // underrun. An item at 600 seconds with an underrun of 30 gives a row that starts at 570 and
      // lasts 30.
      case colTime: return TemplateTime(metadata->GetCalculatedDuration(tidtOffset) - underrun);
      case colDuration: return TemplateTime(underrun);
      case colType: return Tr("Underrun");
      default: return {};
    }
  }
  if (node.kind != LIST_NODE_ITEM) return {};
  auto item = std::dynamic_pointer_cast<IDBTemplateItem>(node.item);
  if (!item) return {};
  switch (column) {
    // Counts positions in the list from 1, not rows, so underrun rows do not disturb the
    // numbering.
    case colNumber: return QString::number(fList ? fList->IndexOf(node.item) + 1 : 0);
    case colTime: {
      if (!metadata) return {};
      // An item flagged as overflowing gets a dash in place of its calculated start.
      if (metadata->GetStatusFlags().Contains(tisfOverflow)) return QStringLiteral("-");
      const double offset = metadata->GetCalculatedDuration(tidtOffset);
      // The sign is put in front by hand and only the absolute value is formatted: -90 becomes a
      // minus followed by the time for 90 seconds.
      return (offset < 0 ? QStringLiteral("-") : QString()) + TemplateTime(std::fabs(offset));
    }
    case colDuration: return metadata ? TemplateTime(metadata->GetCalculatedDuration(tidtDuration)) : QString();
    case colType: return item->GetImplementor()->GetClassInfo()->GetClassDescription();
    case colFolder: return FolderItemBlockText(node.item);
    case colFilter: return FilterText(node.item);
    default: return {};
  }
}

QVariant TDBTemplateTreeView::GetNodeImage(const TListTreeNode& node, int column) const {
  if (column != colTime) return {};
  // Has to precede the item test: an underrun node also holds a template item and would otherwise
  // show the timing icon of the item below.
  if (node.kind == kUnderrunNode) return StoreIcon16(QStringLiteral("dbicon_underrun"));
  auto item = std::dynamic_pointer_cast<IDBTemplateItem>(node.item);
  if (node.kind != LIST_NODE_ITEM || !item) return {};
  return StoreIcon16(TimingImageName(item->GetTiming()));
}

QString TDBTemplateTreeView::FolderItemBlockText(const Ref<IInterface>& item) const {
  if (auto random = std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(item)) {
    // The folder list holds name and value pairs, with the folder's ID as the name and the text to
    // show as the value. An ID that is no longer in the list shows as a question mark.
    const int index = fFolders->IndexOfName(random->GetFolder());
    return index >= 0 ? fFolders->GetValueFromIndex(index) : QStringLiteral("?");
  }
  if (auto sub = std::dynamic_pointer_cast<ISubPlaylistDBTemplateItem>(item)) {
    // The template stores a bare position, which may lie outside the present list of
    // sub-playlists, so both ends are checked.
    const int index = sub->GetSubPlaylist();
    return index >= 0 && index < fSubPlaylists->GetCount() ? fSubPlaylists->GetItem(index) : QStringLiteral("?");
  }
  if (auto dummy = std::dynamic_pointer_cast<IDummyDBTemplateItem>(item))
    return dummy->GetField(QStringLiteral("ItemTitle")).toString();
  if (auto specific = std::dynamic_pointer_cast<ISpecificDBTemplateItem>(item)) {
    // The title has to be fetched through the connection, while painting asks for this text again
    // and again, so the answer is kept per ID. A failed lookup is kept as well, as "?", so that a
    // missing item does not cause a new request with each repaint.
    const QString id = specific->GetItem();
    auto cached = fItemTitles.find(id);
    if (cached == fItemTitles.end()) {
      QString title = QStringLiteral("?");
      try {
        if (Ref<IPlaylistItem> dbItem = fConnection ? fConnection->CreatePlaylistItem(id) : nullptr)
          title = dbItem->GetTitle();
      } catch (const std::exception&) {
        // A deleted item shows as "?".
      }
      cached = fItemTitles.emplace(id, title).first;
    }
    return FillS(Tr("%s: %s"), {id, cached->second});
  }
  if (auto music = std::dynamic_pointer_cast<IMusicDBTemplateItem>(item))
    return FillS(Tr("Block %d"), {QString::number(music->GetField(QStringLiteral("Block")).toInt())});
  if (auto advertising = std::dynamic_pointer_cast<IAdvertisingDBTemplateItem>(item))
    return fAdvertising.GetBlockName(advertising->GetField(QStringLiteral("Block")).toInt(), true);
  return {};
}

// Joins the type and the filters with commas: a type captioned Music and one filter "Genre=Rock"
// give "Type=Music, Genre=Rock". An unknown type is left out, a null filter list counts as empty,
// and with neither the text is empty.
QString DBFilterText(TPlaylistItemType iItemType, const Ref<IStrings>& iFilters) {
  QStringList parts;
  if (iItemType != pitUnknown)
    parts << FillS(Tr("Type=%s"), {Translate(TEnum<TPlaylistItemType>::ToCaption(iItemType))});
  for (int i = 0; iFilters && i < iFilters->GetCount(); ++i) parts << iFilters->GetItem(i);
  return parts.join(QStringLiteral(", "));
}

QString TDBTemplateTreeView::FilterText(const Ref<IInterface>& item) const {
  auto random = std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(item);
  return random ? DBFilterText(random->GetItemType(), random->GetAttributes()) : QString();
}

// Brings the underrun rows into line with the latest calculation. They are no list items but extra
// rows, each directly above an item whose metadata reports an underrun greater than zero. Existing
// rows are reused where possible, missing ones are inserted, and those nobody claimed are removed
// at the end.
void TDBTemplateTreeView::EndSync() {
  TListTreeModel& model = Model();
  auto underrunOf = [](const TListTreeNode& node) {
    Ref<IDBTemplateItemMetadata> metadata = TemplateMetadataOf(node);
    return metadata ? metadata->GetCalculatedDuration(tidtUnderrun) : 0.0;
  };
  // Every underrun row is stale until an item that still starts late claims the one above it.
  std::vector<bool> stale(size_t(model.rowCount()), false);
  // One flag per row, kept parallel to the model; each later insertion must be made in both.
  for (int row = 0; row < model.rowCount(); ++row) stale[size_t(row)] = model.Nodes()[size_t(row)].kind == kUnderrunNode;
  for (int row = 0; row < model.rowCount(); ++row) {
    const TListTreeNode& node = model.Nodes()[size_t(row)];
    if (node.kind != LIST_NODE_ITEM || underrunOf(node) <= 0) continue;
    // The row above is taken over instead of being removed and made anew. Its item and metadata
    // are replaced, since after a move or deletion it may still refer to another item.
    if (row > 0 && model.Nodes()[size_t(row - 1)].kind == kUnderrunNode) {
      TListTreeNode& reused = model.Node(row - 1);
      reused.item = node.item;
      reused.metadata = node.metadata;
      stale[size_t(row - 1)] = false;
      model.RowChanged(row - 1);
      continue;
    }
    // The item and metadata are copied out before the insertion, which can move the nodes in
    // memory and leave the reference to the current node invalid.
    TListTreeNode underrun;
    underrun.kind = kUnderrunNode;
    underrun.item = node.item;
    underrun.metadata = node.metadata;
    model.InsertNode(row, std::move(underrun));
    stale.insert(stale.begin() + row, false);
    // Steps over the item just pushed down. With an item in row 2, the underrun takes row 2, the
    // item moves to 3, and the loop goes on at 4; without this the same item would be visited
    // again.
    ++row;
  }
  // Runs from the end, so that a removal does not shift the rows whose flags are still to be read.
  for (int row = model.rowCount() - 1; row >= 0; --row)
    if (stale[size_t(row)]) model.RemoveNode(row);
  // The figures of every row may have moved with the calculation.
  for (int row = 0; row < model.rowCount(); ++row) model.RowChanged(row);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TEditDBTemplateForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEditDBTemplateForm, TBaseListConfigPageForm>({});
  return info;
}

TEditDBTemplateForm::TEditDBTemplateForm(QWidget* owner, Ref<IInstanceData> instance,
                                         Ref<TBaseDBConnection> connection)
    : TBaseListConfigPageForm(owner, instance, false, ClassInfo()), fConnection(std::move(connection)) {
  // Created without a parent; InitTreeView places it in the form. The palette is put above it
  // through its parent's layout further down, so that step has to follow InitTreeView.
  fView = new TDBTemplateTreeView(nullptr, Instance(), fConnection);
  fView->setObjectName(QStringLiteral("fTreeView"));
  InitTreeView(fView);
  fView->OnDropClass = [this](const QString& classID, int index) { InsertNewItem(classID, index); };
  fView->setAcceptDrops(true);
  // The palette: one button per kind of position, dragged onto the list.
  auto* palette = new TDBTemplatePalette(this);
  palette->setObjectName(QStringLiteral("pnlPalette"));
  // Without instance services there is no factory to ask, and the palette stays empty.
  if (auto* services = dynamic_cast<IInstanceServices*>(Instance().get())) {
    for (const Ref<IFactoryClass>& cls : services->GetFactory()->GetClasses(QString::fromLatin1(IDBTemplateItem::IID))) {
      auto* button = new TDBTemplatePaletteButton(palette, cls);
      button->setObjectName(QStringLiteral("btnPalette") + cls->GetClassID());
      palette->AddButton(button);
    }
  }
  if (auto* box = qobject_cast<QBoxLayout*>(fView->parentWidget()->layout())) box->insertWidget(0, palette);
  // The form hands out a pointer to this record, so it has to live as long as the form. Folders
  // and sub-playlists are the view's own lists, which lets the item dialogs offer the same sources
  // as the cells.
  fEditData.Connection = fConnection;
  fEditData.Folders = fView->Folders();
  fEditData.SubPlaylists = fView->SubPlaylists();
  SetConfigData(&fEditData);
  if (auto* services = dynamic_cast<IInstanceServices*>(Instance().get()))
    SetAddClasses(services->GetFactory()->GetClasses(QString::fromLatin1(IDBTemplateItem::IID)));
  SetReadOnly(!fConnection || !CanManageTemplates(*fConnection));
  acImport_ = AddToolbarAction("Import", "acImport", "tbImport");
  acExport_ = AddToolbarAction("Export", "acExport", "tbExport");
  connect(acImport_, &QAction::triggered, this, [this] { ImportClick(); });
  connect(acExport_, &QAction::triggered, this, [this] { ExportClick(); });
  // Passes the clicked column along, so that the item's dialog can tell which cell was meant.
  // Underrun rows are skipped, as they are no items of their own.
  connect(fView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid() && fView->IsItemNode(index.row()))
      ConfigureItem(fView->GetListItemOfNode(index.row()), index.column());
  });
  UpdateActions();
}

// The list is the template itself seen as IBaseList, not a copy, so every change made in the view
// is at once a change of the caller's object.
void TEditDBTemplateForm::SetTemplate(const Ref<IDBTemplate>& iTemplate) {
  fTemplate = iTemplate;
  SetList(std::dynamic_pointer_cast<IBaseList>(iTemplate));
  UpdateActions();
}

// The ID is written as UTF-8, and dropEvent reads it back the same way; both ends must use the
// same MIME type and encoding.
QMimeData* TEditDBTemplateForm::PaletteMimeData(const QString& iClassID) {
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kDBTemplateItemClassMimeType), iClassID.toUtf8());
  return data;
}

void TEditDBTemplateForm::InsertNewItem(const QString& iClassID, int iIndex) {
  auto* services = dynamic_cast<IInstanceServices*>(Instance().get());
  if (!fTemplate || !services || !fView->MayChange()) return;
  Ref<IInterface> item = services->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IDBTemplateItem::IID), iClassID);
  if (!item) return;
  // Any index that is not an existing position appends. With 5 items, 4 inserts before the last
  // one, while 5 and the -1 of a drop below the rows both add at the end.
  if (iIndex >= 0 && iIndex < fTemplate->GetCount())
    fTemplate->Insert(iIndex, item);
  else
    fTemplate->Add(item);
}

void TEditDBTemplateForm::ConfigureItem(const Ref<IInterface>& iItem, int iColumn) {
  if (!iItem) return;
  // The record is shared with the base form's own calls, so the column is valid only for this one
  // and goes back to 0 afterwards. An item without an adapter opens nothing.
  fEditData.Column = iColumn;
  if (const Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), iItem))
    adapter->ConfigureObject(Instance(), iItem, &fEditData);
  fEditData.Column = 0;
}

void TEditDBTemplateForm::ConfigureFocusedItem() {
  if (fReadOnly) return;
  // No cell was clicked here, so column 0 is passed.
  ConfigureItem(FocusedSelectedItem(), 0);
}

void TEditDBTemplateForm::UpdateActions() {
  TBaseListConfigPageForm::UpdateActions();
  // The two actions are made late in the constructor, and an update that runs earlier must get
  // past them.
  if (!acImport_ || !acExport_) return;
  const bool shown = fTemplate != nullptr;
  // Importing changes the template and needs write access; exporting only reads it and stays
  // available in read-only mode.
  acImport_->setEnabled(shown && !fReadOnly);
  acExport_->setEnabled(shown);
}

// Loads into the template on display instead of replacing the object, so the dialog around it
// keeps the right one. A template must be set, and errors are raised for ImportClick to show.
void TEditDBTemplateForm::Import(const QString& iFileName) { fTemplate->LoadFromFile(iFileName); }

void TEditDBTemplateForm::Export(const QString& iFileName) { fTemplate->SaveToFile(iFileName); }

void TEditDBTemplateForm::ImportClick() {
  if (!fTemplate || fReadOnly) return;
  const QString start = ChangeToDefaultDirectory(Instance(), ddLoadHourTemplate);
  const QString file = ExecFileDialog(this, {Tr("Load Hour Template"), kTemplateFileFilter, start, {}, false,
                                             "odLoadHourTemplate"});
  if (file.isEmpty()) return;
  // Done before loading, so the next file dialog starts in this directory even if the file turns
  // out to be unreadable.
  RememberDefaultDirectory(Instance(), ddLoadHourTemplate, file);
  try {
    Import(file);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(),
                          FillS(Tr("Error loading %s: %s"), {file, QString::fromUtf8(e.what())}));
  }
}

void TEditDBTemplateForm::ExportClick() {
  if (!fTemplate) return;
  const QString start = ChangeToDefaultDirectory(Instance(), ddSaveHourTemplate);
  const QString file = ExecFileDialog(this, {Tr("Save Hour Template"), kTemplateFileFilter, start,
                                             QStringLiteral("xml"), true, "sdSaveHourTemplate"});
  if (file.isEmpty()) return;
  RememberDefaultDirectory(Instance(), ddSaveHourTemplate, file);
  // The caught error becomes a message naming the file, and the form stays open for another try.
  try {
    Export(file);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(),
                          FillS(Tr("Error writing %s: %s"), {file, QString::fromUtf8(e.what())}));
  }
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TDBAdminTemplateEditForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBAdminTemplateEditForm, TBaseDBForm>({});
  return info;
}

TDBAdminTemplateEditForm::TDBAdminTemplateEditForm(QWidget* owner, bool iNew, Ref<IDBTemplate> iTemplate,
                                                   Ref<TBaseDBConnection> database, Ref<IInstanceData> instance)
    : TBaseDBForm(owner, std::move(database), std::move(instance), ClassInfo()), fTemplate(std::move(iTemplate)) {
  setWindowFlags(Qt::Dialog);
  setWindowTitle(Tr("Edit Hour Template"));
  auto* layout = new QVBoxLayout(this);
  // The pages scroll where the screen is too small for them (large scale factors); the buttons
  // stay in view.
  auto* scroller = Named(new QScrollArea(this), "sbMain");
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  pcMain_ = Named(new QTabWidget(scroller), "pcMain");
  pcMain_->setMinimumSize(560, 420);
  scroller->setWidget(pcMain_);
  layout->addWidget(scroller, 1);

  auto* general = Named(new QWidget(pcMain_), "tsGeneral");
  auto* generalLayout = new QFormLayout(general);
  edName_ = Named(new QLineEdit(general), "edName");
  memDescription_ = Named(new QPlainTextEdit(general), "memDescription");
  clbOptions_ = Named(new QListWidget(general), "clbOptions");
  generalLayout->addRow(Tr("Name:"), edName_);
  generalLayout->addRow(Tr("Description:"), memDescription_);
  generalLayout->addRow(Tr("Options"), clbOptions_);
  pcMain_->addTab(general, Tr("General"));

  auto* items = Named(new QWidget(pcMain_), "tsItems");
  auto* itemsLayout = new QVBoxLayout(items);
  itemsLayout->setContentsMargins(0, 0, 0, 0);
  fItems = new TEditDBTemplateForm(items, Instance(), fDatabase);
  fItems->setObjectName(QStringLiteral("EditDBTemplateForm"));
  itemsLayout->addWidget(fItems);
  pcMain_->addTab(items, Tr("Items"));

  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton(Tr("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  auto* cancel = buttons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  layout->addWidget(buttons);
  connect(ok, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { CloseModal(mrCancel); });

  // Name, description and options are only copied into the controls here; they reach the template
  // in OkClick.
  edName_->setText(fTemplate->GetName());
  memDescription_->setPlainText(fTemplate->GetDescription());
  TGUIEnumSet<TDBTemplateOption>::ToCheckListBox(clbOptions_, fTemplate->GetOptions());
  if (!fTemplate->GetName().isEmpty())
    setWindowTitle(FillS(Tr("Edit Hour Template - %s"), {fTemplate->GetName()}));
  // Below manager the dialog serves for viewing: OK is disabled, which leaves Cancel as the way
  // out.
  const bool manager = fDatabase && CanManageTemplates(*fDatabase);
  ok->setEnabled(manager);
  edName_->setEnabled(manager);
  memDescription_->setEnabled(manager);
  // Unlike the General page, this one edits fTemplate directly. Cancel does not undo such edits,
  // so the caller must pass an object it can throw away.
  fItems->SetTemplate(fTemplate);
  // A new template starts where its name is entered, an existing one at its items.
  pcMain_->setCurrentWidget(iNew ? general : items);
  FitToScreen(this, QSize(760, 520));
}

void TDBAdminTemplateEditForm::OkClick() {
  // A cell editor that is still open has not stored its choice yet. Losing the focus makes the
  // delegate commit it, so the choice is in the item before the template is saved.
  if (QWidget* editor = fItems->TemplateView()->indexWidget(fItems->TemplateView()->currentIndex()))
    editor->clearFocus();
  // Checked before anything is written, so a refusal leaves the template's own name, description
  // and options as they were and the dialog open.
  if (edName_->text().isEmpty()) {
    QMessageBox::warning(this, windowTitle(), Tr("You must enter a name."));
    return;
  }
  {
    // The three settings are made within one update scope, and the inner block ends it before the
    // window closes.
    TUpdateScope update(*fTemplate);
    fTemplate->SetName(edName_->text());
    fTemplate->SetDescription(memDescription_->toPlainText());
    fTemplate->SetOptions(TGUIEnumSet<TDBTemplateOption>::FromCheckListBox(clbOptions_));
  }
  CloseModal(mrOk);
}

void TDBAdminTemplateEditForm::keyPressEvent(QKeyEvent* event) {
  // Escape in an open cell editor is handled by the delegate and only closes that editor; here it
  // cancels the whole dialog.
  if (event->key() == Qt::Key_Escape) {
    CloseModal(mrCancel);
    return;
  }
  TBaseDBForm::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------

std::optional<QString> EditStoredTemplate(QWidget* parent, bool iMusic, const QString& iID,
                                          const Ref<TBaseDBConnection>& database,
                                          const Ref<IInstanceData>& instance) {
  // The caller gets a name only after a successful store. A failed load, a cancelled dialog and a
  // failed save all give nullopt, so its list then stays unchanged. The parent must not be null,
  // as its title heads the messages.
  Ref<ISerializable> edited;
  try {
    if (iMusic)
      edited = database->LoadMusicTemplate(iID);
    else
      edited = database->LoadTemplate(iID);
  } catch (const std::exception& e) {
    QMessageBox::critical(parent, parent->windowTitle(),
                          FillS(Tr("Error loading template: %s"), {QString::fromUtf8(e.what())}));
    return std::nullopt;
  }
  if (!edited || !EditTemplateAndStore(parent, edited, iID, false, database, instance)) return std::nullopt;
  return edited->GetField(QStringLiteral("Name")).toString();
}

bool EditTemplateAndStore(QWidget* parent, const Ref<ISerializable>& iTemplate, const QString& iID, bool iNew,
                          const Ref<TBaseDBConnection>& database, const Ref<IInstanceData>& instance) {
  // The object's real type picks both the route and the dialog, so no separate flag can contradict
  // it.
  const auto music = std::dynamic_pointer_cast<IDBMusicTemplate>(iTemplate);
  const QString route = music ? QStringLiteral("/templates/music/items") : QStringLiteral("/templates/hour/items");
  // An object that is neither kind of template opens no dialog, keeps this result and returns
  // without sending anything.
  int result = TBaseInstanceForm::mrCancel;
  if (music) {
    music->SetID(iID);
    TDBAdminMusicTemplateEditForm dialog(parent, iNew, music, database, instance);
    result = dialog.ShowModal();
  } else if (const auto hour = std::dynamic_pointer_cast<IDBTemplate>(iTemplate)) {
    // For a new template the ID is empty. This matters for copies, which are loaded with the ID of
    // their source and lose it here.
    hour->SetID(iID);
    TDBAdminTemplateEditForm dialog(parent, iNew, hour, database, instance);
    result = dialog.ShowModal();
  }
  if (result != TBaseInstanceForm::mrOk) return false;
  try {
    // New templates go to the collection itself, existing ones to their own address: an ID of 42
    // is stored with PUT at /templates/hour/items/42.
    if (iNew)
      database->ProcessRequest(QStringLiteral("POST"), route, {}, iTemplate->Save(0), nullptr);
    else
      database->ProcessRequest(QStringLiteral("PUT"), route + u'/' + iID, {}, iTemplate->Save(0), nullptr);
  } catch (const std::exception& e) {
    // The dialog has already closed at this point; false tells the caller to leave its list as it
    // is.
    QMessageBox::critical(parent, parent->windowTitle(),
                          FillS(Tr("Error saving template: %s"), {QString::fromUtf8(e.what())}));
    return false;
  }
  return true;
}

const TClassInfo& TDBAdminTemplatesForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBAdminTemplatesForm, TBaseDBForm>({});
  return info;
}

TDBAdminTemplatesForm::TDBAdminTemplatesForm(QWidget* owner, Ref<TBaseDBConnection> database,
                                             Ref<IInstanceData> instance)
    : TBaseDBForm(owner, std::move(database), std::move(instance), ClassInfo()) {
  setWindowFlags(Qt::Dialog);
  setWindowTitle(Tr("Manage Templates"));
  auto* layout = new QVBoxLayout(this);
  pcMain_ = Named(new QTabWidget(this), "pcMain");
  layout->addWidget(pcMain_);
  // Both tabs must exist before the first FillList, since that calls UpdateActions, which touches
  // the list and the actions of both.
  BuildTab(false, Tr("Hour Templates"));
  BuildTab(true, Tr("Music Templates"));
  auto* buttons = new QDialogButtonBox(this);
  auto* close = buttons->addButton(Tr("Close"), QDialogButtonBox::RejectRole);
  close->setObjectName(QStringLiteral("btnClose"));
  connect(close, &QPushButton::clicked, this, [this] { CloseModal(mrCancel); });
  layout->addWidget(buttons);
  // A starting size for when no earlier placement has been kept; the next call has to come after
  // it to take precedence.
  resize(480, 420);
  SetFormPlacement(this, gTemplatesFormPlacement);
  FillList(false);
  FillList(true);
  UpdateActions();
}

void TDBAdminTemplatesForm::closeEvent(QCloseEvent* event) {
  // Reads the window's place into the shared variable, from which the constructor of the next
  // window restores it.
  GetFormPlacement(this, gTemplatesFormPlacement);
  TBaseDBForm::closeEvent(event);
}

void TDBAdminTemplatesForm::BuildTab(bool iMusic, const QString& caption) {
  TTab& tab = fTabs[iMusic ? 1 : 0];
  // Becomes part of every object name, which keeps the two tabs apart: the hour tab gets tbHour,
  // acNewHour, btnNewHour and lbHourTemplates.
  const QString prefix = iMusic ? QStringLiteral("Music") : QStringLiteral("Hour");
  auto* page = new QWidget(pcMain_);
  page->setObjectName(QStringLiteral("ts%1Templates").arg(prefix));
  auto* layout = new QVBoxLayout(page);
  auto* toolbar = new QToolBar(page);
  toolbar->setObjectName(QStringLiteral("tb%1").arg(prefix));
  auto action = [&](const char* text, const QString& name) {
    QAction* a = toolbar->addAction(Tr(text));
    a->setObjectName(QStringLiteral("ac") + name + prefix);
    // The toolbar creates the button when the action is added, so it can be named only after that.
    toolbar->widgetForAction(a)->setObjectName(QStringLiteral("btn") + name + prefix);
    return a;
  };
  tab.New = action("New", QStringLiteral("New"));
  tab.Copy = action("Copy", QStringLiteral("Copy"));
  tab.Delete = action("Delete", QStringLiteral("Delete"));
  tab.Edit = action("Edit", QStringLiteral("Edit"));
  tab.List = new QListWidget(page);
  tab.List->setObjectName(QStringLiteral("lb%1Templates").arg(prefix));
  layout->addWidget(toolbar);
  layout->addWidget(tab.List);
  pcMain_->addTab(page, caption);
  // The handlers keep iMusic by value, as they run long after this method has returned.
  connect(tab.New, &QAction::triggered, this, [this, iMusic] { NewClick(iMusic); });
  connect(tab.Copy, &QAction::triggered, this, [this, iMusic] { CopyClick(iMusic); });
  connect(tab.Delete, &QAction::triggered, this, [this, iMusic] { DeleteClick(iMusic); });
  connect(tab.Edit, &QAction::triggered, this, [this, iMusic] { EditClick(iMusic); });
  connect(tab.List, &QListWidget::itemDoubleClicked, this, [this, iMusic] { EditClick(iMusic); });
  connect(tab.List, &QListWidget::currentRowChanged, this, [this] { UpdateActions(); });
}

void TDBAdminTemplatesForm::UpdateActions() {
  const bool manager = fDatabase && CanManageTemplates(*fDatabase);
  for (int music = 0; music < 2; ++music) {
    TTab& tab = fTabs[music];
    const bool selected = tab.List->currentRow() >= 0;
    tab.New->setEnabled(manager);
    tab.Copy->setEnabled(manager && selected);
    tab.Delete->setEnabled(manager && selected);
    // Edit needs no manager level, because the dialog it opens only shows the template to lower
    // levels.
    tab.Edit->setEnabled(selected);
  }
}

// EditTemplateAndStore uses the same two addresses in its own code; a change has to be made in
// both places.
QString TDBAdminTemplatesForm::RouteOf(bool iMusic) const {
  return iMusic ? QStringLiteral("/templates/music/items") : QStringLiteral("/templates/hour/items");
}

// Row n of the list and entry n of the answer belong together. The other handlers take the
// template's ID from the answer by row number, so neither may be sorted or changed alone.
void TDBAdminTemplatesForm::FillList(bool iMusic) {
  TTab& tab = fTabs[iMusic ? 1 : 0];
  tab.List->clear();
  try {
    tab.Answer = fDatabase->ProcessRequest(QStringLiteral("GET"), RouteOf(iMusic), {}, nullptr, nullptr)->AsArray();
  } catch (const std::exception& e) {
    // After a failed request an empty array replaces the old answer, so it matches the list that
    // has just been cleared.
    tab.Answer = CreatePersistentArray();
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
  }
  for (int i = 0; tab.Answer && i < tab.Answer->GetCount(); ++i)
    tab.List->addItem(tab.Answer->GetItem(i)->AsObject()->FindString(QStringLiteral("Name"), {}));
  UpdateActions();
}

void TDBAdminTemplatesForm::NewClick(bool iMusic) {
  TTab& tab = fTabs[iMusic ? 1 : 0];
  // The action's state carries the permission check made in UpdateActions, so it is tested again
  // here.
  if (!tab.New->isEnabled()) return;
  Ref<ISerializable> fresh;
  if (iMusic) {
    fresh = CreateObject<TDBMusicTemplate>(Instance());
    fresh->SetField(QStringLiteral("Name"), Tr("New music template"));
  } else {
    Ref<IDBTemplate> hour = CreateObject<TDBTemplate>(Instance());
    hour->SetName(Tr("New template"));
    IFactory& factory = *dynamic_cast<IInstanceServices&>(*Instance()).GetFactory();
    const QString iid = QString::fromLatin1(IDBTemplateItem::IID);
    // A new hour template is not empty but starts with the two items that mark the start and the
    // end of the hour.
    hour->Add(factory.CreateObjectByClassID(iid, QStringLiteral("StartOfHour")));
    hour->Add(factory.CreateObjectByClassID(iid, QStringLiteral("EndOfHour")));
    fresh = hour;
  }
  // The list is read again rather than extended by one row, because the ID of the new template is
  // not known here.
  if (EditTemplateAndStore(this, fresh, {}, true, fDatabase, Instance())) FillList(iMusic);
}

void TDBAdminTemplatesForm::CopyClick(bool iMusic) {
  TTab& tab = fTabs[iMusic ? 1 : 0];
  if (!tab.Copy->isEnabled() || tab.List->currentRow() < 0) return;
  const QString id =
      tab.Answer->GetItem(tab.List->currentRow())->AsObject()->FindString(QStringLiteral("ID"), {});
  Ref<ISerializable> copy;
  try {
    if (iMusic)
      copy = fDatabase->LoadMusicTemplate(id);
    else
      copy = fDatabase->LoadTemplate(id);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(), FillS(Tr("Error loading template: %s"), {QString::fromUtf8(e.what())}));
    return;
  }
  // A template called Morning is offered as "Morning (Copy)", with the suffix translated; the user
  // can still change it in the dialog.
  copy->SetField(QStringLiteral("Name"), copy->GetField(QStringLiteral("Name")).toString() + u' ' + Tr("(Copy)"));
  // Stored as new and with an empty ID, so the template it was loaded from stays untouched.
  if (EditTemplateAndStore(this, copy, {}, true, fDatabase, Instance())) FillList(iMusic);
}

void TDBAdminTemplatesForm::EditClick(bool iMusic) {
  TTab& tab = fTabs[iMusic ? 1 : 0];
  if (tab.List->currentRow() < 0) return;
  const int row = tab.List->currentRow();
  const QString id = tab.Answer->GetItem(row)->AsObject()->FindString(QStringLiteral("ID"), {});
  if (const std::optional<QString> name = EditStoredTemplate(this, iMusic, id, fDatabase, Instance())) {
    // Only this row can have changed, so the list is not read again and the selection stays. The
    // name is updated in the answer as well, to keep both in step.
    tab.List->item(row)->setText(*name);
    tab.Answer->GetItem(row)->AsObject()->SetString(QStringLiteral("Name"), *name);
  }
}

void TDBAdminTemplatesForm::DeleteClick(bool iMusic) {
  TTab& tab = fTabs[iMusic ? 1 : 0];
  const int row = tab.List->currentRow();
  if (!tab.Delete->isEnabled() || row < 0) return;
  if (!ConfirmYesNo(Tr("Delete template? This cannot be undone."), false)) return;
  const QString id = tab.Answer->GetItem(row)->AsObject()->FindString(QStringLiteral("ID"), {});
  try {
    // The request comes first: if it fails, the list and the answer still show the template, which
    // has not been removed from them.
    fDatabase->ProcessRequest(QStringLiteral("DELETE"), RouteOf(iMusic) + u'/' + id, {}, nullptr, nullptr);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(), FillS(Tr("Error saving template: %s"), {QString::fromUtf8(e.what())}));
    return;
  }
  // takeItem passes ownership to the caller, hence the delete. The answer must lose the same row
  // right after: when row 2 goes, row 3 becomes row 2 in both, and the next click finds the right
  // ID.
  delete tab.List->takeItem(row);
  tab.Answer->Delete(row);
  UpdateActions();
}

}  // namespace velora
