/*
 * Shows the answer of a database query as a sortable table of items and lets the user drag, export
 * and edit them. Each row is one persistent object, which is given an effective duration when it
 * loads and is then read by field name for the cell text, colours and sorting. The columns after
 * the fixed ones are addressed by offset from three boundaries that the constructor records, so
 * display and sorting must agree on them. Refreshing a row repeats the list's own query for one
 * ID, which also tells whether the item still belongs in the list. Building the context menu
 * stores the exportable files that the export command uses later.
 */
#include "musicdb_ui/db_item_tree_view.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include "application/database_location.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "application/item_types.h"
#include "application/net_clients.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "editors/audio/audio_editor_form.h"
#include "editors/item/mass_edit_form.h"
#include "framework/attribute_kind.h"
#include "framework/command_words.h"
#include "framework/conversions.h"
#include "framework/enum_types.h"
#include "framework/exception.h"
#include "framework/natural_compare.h"
#include "framework/paths.h"
#include "framework/system_helpers.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/clipboard.h"
#include "gui/gui_dialogs.h"
#include "gui/progress_form.h"
#include "model/file_item.h"
#include "model/item_helpers.h"
#include "model/playlist_item.h"
#include "musicdb/db_permissions.h"
#include "musicdb_ui/db_gui_helpers.h"
#include "musicdb_ui/db_import_files_form.h"

namespace velora {

const char* const kDBItemsMimeType = "application/x-velora-dbitems";

namespace {

// Stands for "no value", because 0 is a real level that has to be shown as "0.0". It is compared
// exactly, which works because the default comes back unchanged. In sorting, rows without a level
// rank below those with a level above -1000.
constexpr double kNoLevel = -1000;

// Gives null when there is no instance or when it does not implement the services interface, so
// callers test the result before using it.
IInstanceServices* Services(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

// A missing date becomes 0, which the cells show as blank and which sorts before later dates.
TDateTime ObjectDateTime(const Ref<IPersistentObject>& object, const QString& name) {
  return ISOToDateTime(object->FindString(name, {}), 0);
}

// The default covers both cases: the nested object is missing, or it exists without the key.
double SubNumber(const Ref<IPersistentObject>& object, const QString& member, const QString& key,
                 double def) {
  Ref<IPersistentObject> values;
  return object->FindObject(member, values) ? values->FindNumber(key, def) : def;
}

// The last part of a path or locator, whichever separator it uses.
QString LastPathPart(QString path) {
  path.replace(u'\\', u'/');
  // Without a separator lastIndexOf gives -1, so the cut starts at 0 and the whole text is
  // returned. "C:\Music\a.wav" gives "a.wav", and a path that ends in a separator gives an empty
  // name.
  return path.mid(path.lastIndexOf(u'/') + 1);
}

// A three-way result built from "<" alone, so large 64-bit IDs cannot overflow as they could with
// a subtraction.
template <class T>
int Compare(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The file column is shortened in the middle, where paths differ least usefully.
class TFilenameDelegate : public QStyledItemDelegate {
 public:
  TFilenameDelegate(QObject* parent, int column) : QStyledItemDelegate(parent), fColumn(column) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    // The base class fills the whole option, so the elide mode has to be set after this call.
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == fColumn) option->textElideMode = Qt::ElideMiddle;
  }

 private:
  int fColumn;
};

// The drag of item rows: which list they came from travels beside the IDs, so that a drop knows
// its source without another look-up. Only drops inside this program read it.
class TDBItemsMimeData : public QMimeData {
 public:
  // Becomes null by itself when the list is destroyed while the drag data still exists.
  QPointer<TDBItemTreeView> Source;
};

}  // namespace

TDBItemTreeView* DraggedItemList(const QMimeData* data) {
  // The class has no meta-object of its own, so dynamic_cast has to recognise it. Null data, data
  // from other sources and a list that is already gone all lead to null.
  auto* items = qobject_cast<const QMimeData*>(data) ? dynamic_cast<const TDBItemsMimeData*>(data)
                                                    : nullptr;
  return items ? items->Source.data() : nullptr;
}

// The order of the AddColumn calls is binding: the fixed columns must follow TColumn, and each
// group's start is recorded just before its first column is added. The offsets within the marker
// and level groups are cast straight to the enum values.
TDBItemTreeView::TDBItemTreeView(QWidget* owner, Ref<IInstanceData> instance,
                                 Ref<TBaseDBConnection> database)
    : TDBQueryTreeView(owner, std::move(instance), std::move(database)) {
  setObjectName(QStringLiteral("DBItemTreeView"));
  LoadDBViewSkin(this, fInstance, QStringLiteral("DatabaseLibrary"));
  fIDField = QStringLiteral("DatabaseID");
  fDatabaseID = fDatabase->GetDatabaseID();
  fAttributes = GetStandardAttributes(fInstance);
  AddColumn(Tr("ID"), 50);
  AddColumn(Tr("Ext. ID"), 60);
  AddColumn(Tr("Title"), 300);
  AddColumn(Tr("Artist"), 300);
  AddColumn(Tr("Type"), 100);
  AddColumn(Tr("Duration"), 70, Qt::AlignRight | Qt::AlignVCenter);
  AddColumn(Tr("Filename"), 200);
  AddColumn(Tr("Folders"), 100);
  AddColumn(Tr("Last Scheduled"), 120);
  AddColumn(Tr("Next Scheduled"), 120);
  // The fixed columns take 0 to 9, so the markers begin at 10; with n cue types the attributes
  // begin at 10 + n.
  fFirstMarkerColumn = fModel->columnCount();
  for (int i = 0; i < TEnum<TCuePositionType>::Count(); ++i)
    AddColumn(TEnum<TCuePositionType>::ToCaption(TCuePositionType(i)), 40,
              Qt::AlignRight | Qt::AlignVCenter);
  fFirstAttributeColumn = fModel->columnCount();
  // Without an attribute list the group is empty and its start equals the start of the levels. The
  // range test in CellText then never matches, so the null list is not touched there.
  const int attributes = fAttributes ? fAttributes->GetCount() : 0;
  for (int i = 0; i < attributes; ++i) AddColumn(fAttributes->GetItem(i)->GetName(), 120);
  fFirstLevelColumn = fModel->columnCount();
  for (int i = 0; i < TEnum<TLevelType>::Count(); ++i)
    AddColumn(TEnum<TLevelType>::ToCaption(TLevelType(i)), 40, Qt::AlignRight | Qt::AlignVCenter);
  // Marker and level columns start hidden but stay in the model, so the column offsets are the
  // same whether or not they are shown.
  for (int column = fFirstMarkerColumn; column < fFirstAttributeColumn; ++column)
    setColumnHidden(column, true);
  for (int column = fFirstLevelColumn; column < fModel->columnCount(); ++column)
    setColumnHidden(column, true);
  // The view does not take ownership of a delegate; passing the view as its parent is what gets it
  // deleted.
  setItemDelegate(new TFilenameDelegate(this, colFilename));
  SetSortColumn(colTitle, Qt::AscendingOrder);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setAcceptDrops(true);
  // Dropped files go to the handler as a plain list without a row position, so an insertion mark
  // would mean nothing.
  setDropIndicatorShown(false);
}

void TDBItemTreeView::SetFilter(const QStringList& parameters) {
  SetURLAndParameters(QStringLiteral("/items"), parameters);
}

QStringList TDBItemTreeView::GetSelectedIDs() const {
  QStringList ids;
  for (int row : SelectedRows()) ids << GetDatabaseID(row);
  return ids;
}

Ref<IPlaylist> TDBItemTreeView::GetSelection() const {
  // The connection builds the items from their IDs, so the playlist does not depend on which
  // fields the row objects carry.
  return fDatabase->CreatePlaylistItemMulti(GetSelectedIDs(), true, nullptr);
}

double TDBItemTreeView::GetSelectionDuration() const {
  double sum = 0;
  for (int row : SelectedRows()) sum += GetObject(row)->FindNumber(QStringLiteral("Duration"), 0);
  return sum;
}

void TDBItemTreeView::SetShowItemColors(TShowItemColors value) {
  fShowItemColors = value;
  // The colours are worked out when cells are painted, so a repaint is enough and the rows need
  // not be loaded again.
  viewport()->update();
}

// Stores the effective duration in the row object, so that the cell need not build a playlist item
// each time it is drawn. An object that already has the field is left alone. Without services or a
// factory the field stays absent, and the cell reads it as 0 and stays blank.
void TDBItemTreeView::ObjectLoaded(const Ref<IPersistentObject>& object) {
  if (object->FindValue(QStringLiteral("EffectiveDuration"))) return;
  IInstanceServices* services = Services(fInstance);
  if (!services || !services->GetFactory()) return;
  Ref<IPlaylistItem> item = services->GetFactory()->CreatePlaylistItemFromPersistentObject(object);
  // An object that yields no item still gets a value, so the conversion is not tried again for it.
  object->SetNumber(QStringLiteral("EffectiveDuration"),
                    item ? item->GetEffectivePlaybackDuration() : 0);
}

QString TDBItemTreeView::FilenameText(const Ref<IPersistentObject>& object) const {
  // An empty cached text counts as not cached. The method is const, yet it writes the result into
  // the shared row object, so the mapping and the pattern match run once for each loaded object
  // that shows a name.
  const QString cached = object->FindString(QStringLiteral("CacheFilename"), {});
  if (!cached.isEmpty()) return cached;
  const QString filename = object->FindString(QStringLiteral("Filename"), {});
  if (filename.isEmpty()) return {};
  QString shown = fDatabase->AdjustSingleFilenameForward(filename);
  // A file in one of this database's storages shows its path inside the storage.
  if (GetFileLocationType(shown) == fltDatabase) {
    // The database ID is escaped because it may contain characters that have a meaning in a
    // pattern. With the ID "DB1", "dbserver:DB1:music:rock/a.mp3" is shown as "rock/a.mp3"; a file
    // of another database keeps its full locator.
    const QRegularExpression own(
        QStringLiteral("^dbserver:") + QRegularExpression::escape(fDatabaseID) +
            QStringLiteral(":(\\S+):(.*)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = own.match(shown);
    if (match.hasMatch()) shown = match.captured(2);
  }
  object->SetString(QStringLiteral("CacheFilename"), shown);
  return shown;
}

QString TDBItemTreeView::CellText(const Ref<IPersistentObject>& object, int column) const {
  if (!object) return {};
  switch (column) {
    case colID:
      return object->FindString(QStringLiteral("DatabaseID"), {});
    case colExtID:
      return object->FindString(QStringLiteral("ExternalID"), {});
    case colTitle:
      return object->FindString(QStringLiteral("Title"), {});
    case colArtist:
      return object->FindString(QStringLiteral("Artist"), {});
    case colType:
      // A missing or unknown type key falls back to pitUnknown and shows that type's caption.
      return TEnum<TPlaylistItemType>::ToCaption(TEnum<TPlaylistItemType>::FromKey(
          object->FindString(QStringLiteral("Type"), {}), pitUnknown));
    case colDuration: {
      const double seconds = object->FindNumber(QStringLiteral("EffectiveDuration"), 0);
      // Zero means no known length and leaves the cell blank instead of showing 00:00:00.
      return seconds == 0 ? QString() : FormatTimeValue(QStringLiteral("hh:nn:ss"), false, seconds);
    }
    case colFilename:
      return FilenameText(object);
    case colFolders: {
      QStringList names;
      Ref<IPersistentArray> folders;
      if (object->FindArray(QStringLiteral("Folders"), folders))
        for (int i = 0; i < folders->GetCount(); ++i)
          names << folders->GetItem(i)->AsObject()->FindString(QStringLiteral("Name"), {});
      return names.join(QStringLiteral(", "));
    }
    case colLastScheduled:
    case colNextScheduled: {
      const TDateTime stamp = ObjectDateTime(
          object, column == colLastScheduled ? QStringLiteral("LastUse") : QStringLiteral("NextUse"));
      return stamp == 0 ? QString() : FormatDateTimeEx(QStringLiteral("ddddd t"), stamp);
    }
    default:
      break;
  }
  if (column >= fFirstMarkerColumn && column < fFirstAttributeColumn) {
    // The distance from the group's first column is the cue type: with markers starting at 10,
    // column 12 is TCuePositionType(2). A position of 0 counts as not set.
    const double position =
        SubNumber(object, QStringLiteral("Markers"),
                  TEnum<TCuePositionType>::ToKey(TCuePositionType(column - fFirstMarkerColumn)), 0);
    return position == 0 ? QString() : FormatTimeValue(QStringLiteral("hh:n!n:ss"), true, position);
  }
  if (column >= fFirstAttributeColumn && column < fFirstLevelColumn) {
    // The column gives the attribute's place in the list, but the value is looked up by the
    // attribute's name. Its kind decides how the stored text is formatted.
    Ref<IStandardAttribute> attribute = fAttributes->GetItem(column - fFirstAttributeColumn);
    Ref<IPersistentObject> values;
    if (!object->FindObject(QStringLiteral("Attributes"), values)) return {};
    return FormatAttributeValue(attribute->GetKind(), values->FindString(attribute->GetName(), {}));
  }
  if (column >= fFirstLevelColumn && column < fModel->columnCount()) {
    const double level =
        SubNumber(object, QStringLiteral("Levels"),
                  TEnum<TLevelType>::ToKey(TLevelType(column - fFirstLevelColumn)), kNoLevel);
    // One decimal is shown, so -23.04 appears as "-23.0". Only the sentinel leaves the cell blank.
    return level == kNoLevel ? QString() : QString::asprintf("%.1f", level);
  }
  return {};
}

QVariant TDBItemTreeView::CellBackground(const Ref<IPersistentObject>& object, int column) const {
  // In first-column mode the colour is limited to column 0; in row mode this test lets all columns
  // through.
  if (!object || fShowItemColors == sicOff || (fShowItemColors == sicFirstColumn && column != 0))
    return {};
  const QString color = object->FindString(QStringLiteral("Color"), {});
  if (color.isEmpty()) return {};
  const TColor value = StrToColorDef(color, 0xFFFFFF);
  // Red sits in the lowest byte and blue in the third, the reverse of the usual web order. The
  // value 0x0080FF gives red 255, green 128 and blue 0.
  return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// Handles the columns whose shown text would sort wrongly, such as formatted dates and numbers.
// The remaining ones, attributes among them, go to the base class.
int TDBItemTreeView::CompareObjects(const Ref<IPersistentObject>& a,
                                    const Ref<IPersistentObject>& b, int column) const {
  switch (column) {
    case colID:
      // IDs are compared as numbers, so "9" comes before "10".
      return Compare(GetDatabaseIDNumber(a), GetDatabaseIDNumber(b));
    case colType:
      // Sorts by the order of the enum values, not by the translated captions.
      return Compare(int(TEnum<TPlaylistItemType>::FromKey(a->FindString(QStringLiteral("Type"), {}), pitUnknown)),
                     int(TEnum<TPlaylistItemType>::FromKey(b->FindString(QStringLiteral("Type"), {}), pitUnknown)));
    case colDuration:
      return Compare(a->FindNumber(QStringLiteral("Duration"), 0),
                     b->FindNumber(QStringLiteral("Duration"), 0));
    case colLastScheduled:
      return Compare(ObjectDateTime(a, QStringLiteral("LastUse")), ObjectDateTime(b, QStringLiteral("LastUse")));
    case colNextScheduled:
      return Compare(ObjectDateTime(a, QStringLiteral("NextUse")), ObjectDateTime(b, QStringLiteral("NextUse")));
    default:
      break;
  }
  if (column >= fFirstMarkerColumn && column < fFirstAttributeColumn) {
    const QString key = TEnum<TCuePositionType>::ToKey(TCuePositionType(column - fFirstMarkerColumn));
    return Compare(SubNumber(a, QStringLiteral("Markers"), key, 0),
                   SubNumber(b, QStringLiteral("Markers"), key, 0));
  }
  // The levels are the last group, so no upper bound is needed here. This test has to come after
  // the marker test, and attribute columns pass both.
  if (column >= fFirstLevelColumn) {
    const QString key = TEnum<TLevelType>::ToKey(TLevelType(column - fFirstLevelColumn));
    return Compare(SubNumber(a, QStringLiteral("Levels"), key, kNoLevel),
                   SubNumber(b, QStringLiteral("Levels"), key, kNoLevel));
  }
  return TDBQueryTreeView::CompareObjects(a, b, column);
}

int64_t TDBItemTreeView::GetDatabaseIDNumber(const Ref<IPersistentObject>& object) {
  bool ok = false;
  const qlonglong value = object->FindString(QStringLiteral("DatabaseID"), {}).toLongLong(&ok);
  // An ID that is not a number counts as 0, so such rows compare as equal to each other.
  return ok ? value : 0;
}

void TDBItemTreeView::UpdateItem(const Ref<IPlaylistItem>& item) {
  const QString id = item ? item->GetDatabaseID() : QString();
  if (!id.isEmpty()) RefreshRows({id});
}

// Repeats the list's query for each ID that is listed; other IDs cost no request. Sorting and
// scrolling wait until the loop is done, and the last refreshed row is the one scrolled to.
void TDBItemTreeView::RefreshRows(const QStringList& ids) {
  bool removed = false, changed = false;
  QString last;
  for (const QString& id : ids) {
    // The row is looked up anew for each ID, because an earlier pass may have removed a row and
    // shifted those below it.
    const int row = id.isEmpty() ? -1 : RowOfID(id);
    if (row < 0) continue;
    QStringList parameters = fParameters;
    // The ID is added to a copy of the filter parameters. The answer is therefore empty not only
    // for a deleted item but also for one that no longer matches the filter.
    parameters << QStringLiteral("id=") + id;
    Ref<IPersistentArray> answer =
        fDatabase->ProcessRequest(QStringLiteral("GET"), fURL, parameters, nullptr, nullptr)->AsArray();
    if (answer->GetCount() == 0) {
      RemoveRow(row);
      removed = true;
      continue;
    }
    Ref<IPersistentObject> object = answer->GetItem(0)->AsObject();
    // Has to run before the object goes into the model, otherwise the duration cell would find no
    // effective duration.
    ObjectLoaded(object);
    fModel->Objects[size_t(row)] = object;
    emit fModel->dataChanged(fModel->index(row, 0), fModel->index(row, fModel->columnCount() - 1));
    changed = true;
    last = id;
  }
  if (removed) ContentChanged();
  // Removing rows leaves the order of the others intact, so without a changed row there is nothing
  // to sort.
  if (!changed) return;
  Sort();
  // Sorting may have moved the row, so its old number is no longer valid.
  const int now = RowOfID(last);
  if (now >= 0) scrollTo(fModel->index(now, 0));
}

void TDBItemTreeView::RemoveRows(const QStringList& ids) {
  // Repeats until the ID is not found, so several rows with the same ID all go. The search starts
  // afresh after each removal because the row numbers shift.
  for (const QString& id : ids)
    for (int row = RowOfID(id); row >= 0; row = RowOfID(id)) RemoveRow(row);
  ContentChanged();
}

// The begin and end calls must enclose the erase, since Qt adjusts the selection and persistent
// indexes from them. Callers report the change with ContentChanged themselves, once for a whole
// batch.
void TDBItemTreeView::RemoveRow(int row) {
  fModel->beginRemoveRows({}, row, row);
  fModel->Objects.erase(fModel->Objects.begin() + row);
  fModel->endRemoveRows();
}

// Builds the row without asking the database, under the same field names that CellText and
// CompareObjects read. A field name changed in one place has to be changed in the others.
void TDBItemTreeView::AddItem(const Ref<IPlaylistItem>& item) {
  if (!item) return;
  Ref<IPersistentObject> object = CreatePersistentObject();
  object->SetString(QStringLiteral("DatabaseID"), item->GetDatabaseID());
  object->SetString(QStringLiteral("ExternalID"), item->GetExternalID());
  object->SetString(QStringLiteral("Title"), item->GetTitle());
  object->SetString(QStringLiteral("Artist"), item->GetArtist());
  object->SetString(QStringLiteral("Type"), TEnum<TPlaylistItemType>::ToKey(item->GetItemType()));
  object->SetNumber(QStringLiteral("Duration"), item->GetEffectivePlaybackDuration());
  object->SetString(QStringLiteral("Color"), ColorToHTMLColor(item->GetColor()));
  Ref<IPersistentObject> attributes = object->CreateObject(QStringLiteral("Attributes"));
  if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(item)) {
    object->SetString(QStringLiteral("Filename"), file->GetFilename());
    // An empty cache entry makes FilenameText work out the shown name from "Filename" at first
    // use.
    object->SetString(QStringLiteral("CacheFilename"), QString());
  }
  if (item->IsCueable()) {
    Ref<IPersistentObject> markers = object->CreateObject(QStringLiteral("Markers"));
    for (int i = 0; i < TEnum<TCuePositionType>::Count(); ++i) {
      const double position = item->GetCuePosition(TCuePositionType(i));
      // Positions of 0 are left out; a missing key reads as 0 later, so the cell is blank either
      // way.
      if (position != 0) markers->SetNumber(TEnum<TCuePositionType>::ToKey(TCuePositionType(i)), position);
    }
  }
  if (Ref<IStrings> values = item->GetAttributes())
    for (int i = 0; i < values->GetCount(); ++i)
      attributes->SetString(values->GetName(i), values->GetValueFromIndex(i));
  const int row = RowCount();
  fModel->beginInsertRows({}, row, row);
  fModel->Objects.push_back(object);
  fModel->endInsertRows();
  Sort();
  // The row was appended at the end and then sorted, so it has to be found again by its ID.
  const int now = RowOfID(item->GetDatabaseID());
  const QModelIndex index = fModel->index(now, 0);
  scrollTo(index);
  selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QStringList TDBItemTreeView::ExportableFiles() const {
  QStringList files;
  Ref<IDBPermissions> permissions = fDatabase->GetPermissions();
  // Without permission the list is empty, and that alone hides the export entry in the context
  // menu.
  if (!permissions || !permissions->GetGeneralPermissions().Contains(gpDownloadFiles)) return files;
  for (int row : SelectedRows()) {
    const QString name = GetObject(row)->FindString(QStringLiteral("Filename"), {});
    if (name.isEmpty()) continue;
    const QString mapped = fDatabase->AdjustSingleFilenameForward(name);
    if (!mapped.isEmpty()) files << mapped;
  }
  return files;
}

// The menu and its actions are created once and reused; the visibility is worked out on each call.
// The list owns the menu, so a caller must not delete it.
QMenu* TDBItemTreeView::ContextMenu() {
  if (!fMenu) {
    fMenu = new QMenu(this);
    fMenu->setObjectName(QStringLiteral("pmItems"));
    auto add = [this](const char* caption, const char* name, std::function<void()> action) {
      QAction* entry = fMenu->addAction(Tr(caption));
      entry->setObjectName(QString::fromLatin1(name));
      connect(entry, &QAction::triggered, this, [action = std::move(action)] { action(); });
      return entry;
    };
    // The handler is looked up when the entry is triggered, so one set after the menu was built
    // still takes effect, and a missing one does nothing. The lambda is copied into the actions
    // because this local is gone by then.
    auto fire = [this](const TItemEvent& handler) {
      if (handler) handler(*this);
    };
    fMICopy = add("Copy", "miCopy", [this] {
      CopyListToClipboard(GetSelection());
    });
    fMICopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    fMIDuplicateItem = add("Duplicate", "miDuplicateItem", [this, fire] { fire(fOnDuplicateItem); });
    fMenu->addSeparator();
    fMIExportAudioFiles = add("Export...", "miExportAudioFiles", [this] { ExportAudioFiles(); });
    fMIEditAudioFile = add("Edit audio file...", "miEditAudioFile", [this] { EditAudioFile(); });
    fMenu->addSeparator();
    fMIReplaceDummyByFile = add("Upload audio file for dummy", "miReplaceDummyByFile",
                                [this, fire] { fire(fOnReplaceDummyByFile); });
    fMIReplaceFileByFile = add("Exchange audio file", "miReplaceFileByFile",
                               [this, fire] { fire(fOnReplaceFileByFile); });
    fMIReplaceFileByDummy = add("Convert into dummy", "miReplaceFileByDummy",
                                [this, fire] { fire(fOnReplaceFileByDummy); });
    fMenu->addSeparator();
    fMIMassEditItem = add("Mass Edit", "miMassEditItem", [this] { MassEdit(); });
    fMIEditItem = add("Properties", "miEditItem", [this, fire] { fire(fOnEditItem); });
    fMenu->setDefaultAction(fMIEditItem);
  }
  const QList<int> rows = SelectedRows();
  const int count = int(rows.size());
  Ref<IDBPermissions> permissions = fDatabase->GetPermissions();
  const bool manager = permissions && permissions->GetUserLevel() >= ulManager;
  // Only the first selected row is examined. That suffices because the entries that depend on the
  // class also require a single selected row.
  const QString itemClass =
      rows.isEmpty() ? QString() : GetObject(rows.first())->FindString(QStringLiteral("Class"), {});
  const bool one = count == 1;
  // ExportAudioFiles works from this stored list, so it exports what was selected when the menu
  // was prepared and does nothing if the list is empty.
  fSelectedFilenames = ExportableFiles();
  fMIDuplicateItem->setVisible(manager && one);
  fMIExportAudioFiles->setVisible(!fSelectedFilenames.isEmpty());
  fMIEditAudioFile->setVisible(manager && one && itemClass == QLatin1String("File"));
  fMIReplaceDummyByFile->setVisible(
      manager && one &&
      (itemClass == QLatin1String("Dummy") || itemClass == QLatin1String("Error")));
  fMIReplaceFileByFile->setVisible(manager && one && itemClass == QLatin1String("File"));
  fMIReplaceFileByDummy->setVisible(manager && one && itemClass == QLatin1String("File"));
  fMIMassEditItem->setVisible(count > 1);
  fMIEditItem->setVisible(one);
  return fMenu;
}

void TDBItemTreeView::contextMenuEvent(QContextMenuEvent* event) {
  ContextMenu()->popup(event->globalPos());
}

void TDBItemTreeView::MassEdit() {
  Ref<IPlaylist> selection = GetSelection();
  TMassEditItemForm form(this, fInstance, selection, false);
  if (form.exec() != QDialog::Accepted) return;
  // Reached only after the form was accepted, so a cancelled edit writes nothing. The whole list
  // is then loaded again, since the edit may touch many rows and change which ones match the
  // filter.
  fDatabase->UpdatePlaylistItems(form.Playlist());
  Reload();
}

// Picks the transfer by the kind of location: local files are copied, database locations are first
// resolved, and the rest is treated as an address. Failures are thrown, so each caller decides how
// to show them.
void TDBItemTreeView::ExportAudioFile(const QString& source, const QString& destination,
                                      const Ref<IProgressIndicator>& progress) {
  QString location = source;
  switch (GetFileLocationType(location)) {
    case fltLocal:
      CopyFileChecked(location, destination, true);
      return;
    case fltRAM:
      throw EMessage(Tr("Cannot access RAM data from here."));
    case fltEmpty:
      throw EMessage(Tr("No filename given"));
    case fltDatabase: {
      QString resolved;
      if (!ResolveDatabaseLocation(fInstance, location, resolved))
        throw EMessage(FillS(Tr("Cannot resolve URL: %s"), {location}));
      // The resolved location goes on to the scheme test below, so it has to be an http, https or
      // ftp address; otherwise the call ends with "Invalid protocol".
      location = resolved;
      break;
    }
    default:
      break;
  }
  const QUrl url(location);
  const QString scheme = url.scheme().toLower();
  IInstanceServices* services = Services(fInstance);
  IConfiguration* config = services ? services->GetConfig().get() : nullptr;
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    TIdHTTPExWithProgress client(config, progress ? progress->CreateSubIndicator() : nullptr,
                                 nullptr, true, 10000);
    client.GetToFile(location, destination);
  } else if (scheme == QLatin1String("ftp")) {
    QString path = url.path(QUrl::FullyDecoded);
    // In an FTP address a question mark can be part of the file name, but QUrl splits it off as a
    // query. Joining the two again turns the path "/a" and the query "b.mp3" into "/a?b.mp3".
    if (url.hasQuery()) path += u'?' + url.query(QUrl::FullyDecoded);
    // QUrl reports -1 when the address names no port; the standard FTP port 21 is used then.
    FTPDownloadFile(config, url.host(), url.port() < 0 ? QStringLiteral("21") : QString::number(url.port()),
                    path, destination, url.userName(QUrl::FullyDecoded),
                    url.password(QUrl::FullyDecoded));
  } else {
    throw EMessage(FillS(Tr("Invalid protocol: %s"), {scheme}));
  }
}

// The steps build on each other: fetch the audio into a temporary folder, wait for the editor, put
// the new file into the item, then hand it to the import form. If the editor step reports false,
// the method ends before the item is changed.
void TDBItemTreeView::EditAudioFile() {
  const QStringList ids = GetSelectedIDs();
  if (ids.isEmpty()) return;
  IInstanceServices* services = Services(fInstance);
  if (!services) return;
  try {
    Ref<IPlaylistItem> item = fDatabase->CreatePlaylistItem(ids.first());
    auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(item);
    if (!file) throw EMessage(FillS(Tr("Item %s has no audio file."), {ids.first()}));
    const QString source = fDatabase->AdjustSingleFilenameForward(file->GetFilename());
    // The copy the editor works on is this computer's alone, in a folder of its own that goes
    // whatever happens below. It carries the item's own file name, since the import stores the
    // edited audio under the name it finds.
    QTemporaryDir folder(QDir(services->GetTempDir()).filePath(QStringLiteral("Velora-XXXXXX")));
    if (!folder.isValid())
      throw EMessage(FillS(Tr("Unable to create temporary directory %s"), {folder.path()}));
    // For a network source only the address path supplies the name, so a query does not end up in
    // it and escapes are decoded: "My%20Song.mp3?x=1" becomes "My Song.mp3".
    QString name = LastPathPart(GetFileLocationType(source) == fltNetwork ? QUrl(source).path(QUrl::FullyDecoded)
                                                                          : source);
    // An address whose path ends in no usable name still needs a file to work on.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = QStringLiteral("Velora");
    const QString edited = folder.filePath(name);
    ExportAudioFile(source, edited, nullptr);
    if (!OpenInAudioEditor(fInstance, edited)) return;
    // The edited file replaces the item's audio: the import keeps the item and its ID. Its
    // length is the edited file's (a cut shortens the item), unless the item keeps its own.
    if (!item->GetOptions().Contains(TPlaylistItemOption::pioDontUpdateDuration))
      if (IFactory* factory = services->GetFactory())
        if (Ref<IFilePlaylistItem> audio = factory->CreateFilePlaylistItem(edited, {fitDuration}))
          if (const TTimeValue length = std::dynamic_pointer_cast<IPlaylistItem>(audio)->GetDuration(); length > 0)
            item->SetDuration(length);
    file->SetFilename(edited);
    item->SetDatabase(fDatabase->GetUniqueID());
    item->SetDatabaseID(ids.first());
    Ref<IPlaylist> playlist = CreateObject<TPlaylist>(fInstance);
    playlist->Add(item);
    TDBImportFilesForm form(this, {}, true, playlist, fDatabase, fInstance);
    // The form runs modally inside the lifetime of the temporary folder. Were it to outlive this
    // block, the edited file would be deleted under it.
    form.exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(this, Tr("Edit audio file"), QString::fromUtf8(e.what()));
  }
}

void TDBItemTreeView::ExportAudioFiles() {
  // Works on a copy, because the dialogs below keep the event loop running and the member is
  // replaced whenever the menu is prepared again.
  const QStringList files = fSelectedFilenames;
  if (files.isEmpty()) return;
  IInstanceServices* services = Services(fInstance);
  QString single, folder;
  // One file gets a save dialog where it can be renamed; several files get a folder and keep their
  // own names. Below, an empty "single" means folder mode.
  if (files.size() == 1) {
    const QString start = services && services->GetConfig()
                              ? GetDefaultDirectory(*services->GetConfig(), ddExportAudio, {})
                              : QString();
    single = QFileDialog::getSaveFileName(this, {}, start + u'/' + LastPathPart(files.first()),
                                          Tr("All files") + QStringLiteral(" (*)"));
    if (single.isEmpty()) return;
  } else {
    folder = SelectFolderFromDesktop(this, Tr("Destination folder"));
    if (folder.isEmpty()) return;
  }
  Ref<IProgressIndicator> progress =
      std::make_shared<TProgressFormWrapper>(fInstance, Tr("Export audio files..."), files.size(), false);
  for (const QString& file : files) {
    const QString name = LastPathPart(file);
    progress->SetCurrentItem(name);
    try {
      ExportAudioFile(file, single.isEmpty() ? folder + u'/' + name : single, progress);
    } catch (const std::exception& e) {
      // A failed file is noted in the progress window and the loop goes on with the next one.
      progress->AddMessage(FillS(Tr("Error exporting %s: %s"), {file, QString::fromUtf8(e.what())}));
    }
    progress->StepIt();
    // The loop checks for a cancel after each file; files already written stay where they are.
    if (progress->WasCanceled()) return;
  }
  progress->StopProgress();
}

void TDBItemTreeView::SetOnDropFiles(
    std::function<void(TDBItemTreeView& sender, const QStringList& files)> handler) {
  fOnDropFiles = std::move(handler);
}

// The enter, move and drop handlers share this test, so what is offered during the drag matches
// what the drop accepts. Without a handler it is false, which lets dropEvent call the handler
// unchecked.
bool TDBItemTreeView::IsExternalFileDrag(const QDropEvent* event) const {
  // Drags that start in one of this program's own windows carry items, not files to import.
  return fOnDropFiles && event->source() == nullptr && event->mimeData()->hasUrls();
}

void TDBItemTreeView::dragEnterEvent(QDragEnterEvent* event) {
  if (IsExternalFileDrag(event)) {
    // Forces a copy even if the other program proposes a move, since a source may delete its files
    // after a completed move.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return;
  }
  event->ignore();
}

void TDBItemTreeView::dragMoveEvent(QDragMoveEvent* event) {
  if (IsExternalFileDrag(event)) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return;
  }
  event->ignore();
}

void TDBItemTreeView::dropEvent(QDropEvent* event) {
  if (!IsExternalFileDrag(event)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  Ref<IStrings> files = GetDroppedFiles(event->mimeData());
  QStringList names;
  for (int i = 0; i < files->GetCount(); ++i) names << files->GetItem(i);
  fOnDropFiles(*this, names);
}

QMimeData* TDBItemTreeView::CreateDragData() {
  const QStringList ids = GetSelectedIDs();
  if (ids.isEmpty()) return nullptr;
  auto* data = new TDBItemsMimeData;
  data->Source = this;
  // The IDs travel as UTF-8 text with one ID per line, so items 12 and 15 become "12", a line feed
  // and "15".
  data->setData(QString::fromLatin1(kDBItemsMimeType), ids.join(u'\n').toUtf8());
  return data;
}

bool TDBItemTreeView::HasDragData(const QString& iGUID) {
  // Both sides are parsed before the comparison, so upper or lower case in the GUID text makes no
  // difference.
  return CompareGUIDs(QUuid::fromString(iGUID), QUuid::fromString(QLatin1String(IPlaylist::IID)));
}

Ref<ISerializableList> TDBItemTreeView::GetDragData(const QString& iGUID) {
  if (!HasDragData(iGUID)) throw Exception(QStringLiteral("Invalid data type"));
  // The selection is read at the time of this call, not when the drag began.
  return GetSelection();
}

int TDBItemTreeView::GetDragDataLevel(const Ref<ISerializableList>&) { return -1; }

// Without a selection there is no data and no drag starts. The drag object takes over the data,
// and exec returns only when the drag has ended. Its result is not used, so a move does not take
// rows out of this list.
void TDBItemTreeView::startDrag(Qt::DropActions) {
  QMimeData* data = CreateDragData();
  if (!data) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

}  // namespace velora
