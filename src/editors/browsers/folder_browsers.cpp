/*
 * Shows one folder's audio and playlist files as a flat list or a tree, through a QTreeView on a
 * filter model on a QFileSystemModel. SetRoot builds a new pair of models each time the folder
 * changes or is refreshed. Durations come by a round trip: drawing a cell asks DurationText, which
 * answers from the cache or queues the file on TDurationReader, whose result comes back to
 * DurationRead on the GUI thread and repaints that cell. The cache and the pending set belong to
 * the GUI thread alone; only the reader's queue is shared, under its mutex. Each concrete panel
 * calls Build from its own constructor.
 */
#include "editors/browsers/folder_browsers.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "gui/gui_instance.h"
#include "gui/playlist_routines.h"
#include "model/file_item.h"
#include "model/file_type_handler.h"
#include "model/playlist.h"

namespace velora {

namespace {
// QFileSystemModel has the file size in this column; the filter model keeps the place and answers
// with its own text and heading.
constexpr int kDurationColumn = 1;
constexpr int kDurationColumnWidth = 54;
}  // namespace

// Reads durations on its own thread, the newest request first (the rows on screen now), and hands
// each result to the GUI thread.
class TDurationReader {
 public:
  using TResult = std::function<void(const QString& path, double seconds)>;
  // The thread starts in the body, when all members, the mutex and the queue among them, already
  // exist. The result callback runs on the context's thread, not on the reader's.
  TDurationReader(Ref<IInstanceData> instance, QObject* context, TResult result)
      : fInstance(std::move(instance)), fContext(context), fResult(std::move(result)) {
    fThread = std::thread([this] { Run(); });
  }
  // Waits for the file being read, if there is one; requests still in the queue are dropped,
  // because Run looks at fStop before it takes the next path.
  ~TDurationReader() {
    {
      std::lock_guard lock(fMutex);
      // Set under the mutex, so the reader cannot test its wait condition just before the change
      // and then sleep through the wake-up.
      fStop = true;
    }
    fWake.notify_all();
    fThread.join();
  }
  // Never blocks on file access, since Run holds the mutex only while it picks a path. Duplicates
  // are let in here and sorted out by Run.
  void Request(const QString& path) {
    {
      std::lock_guard lock(fMutex);
      fQueue.push_back(path);
    }
    fWake.notify_one();
  }
  // fDone goes together with the queue, otherwise a refresh could not have a file read a second
  // time. A read already under way is not stopped and still delivers its result.
  void Clear() {
    std::lock_guard lock(fMutex);
    fQueue.clear();
    fDone.clear();
  }

 private:
  void Run() {
    for (;;) {
      QString path;
      {
        // The lock ends with this block, before the file is opened, so the GUI thread can queue
        // more paths during a slow read.
        std::unique_lock lock(fMutex);
        fWake.wait(lock, [this] { return fStop || !fQueue.empty(); });
        if (fStop) return;
        // Taken from the back, where Request adds. With a, b, a queued, a is read first, then b,
        // and the older a is skipped through fDone.
        path = fQueue.back();
        fQueue.pop_back();
        // A row painted again while waiting is queued again; it is read once.
        if (fDone.contains(path)) continue;
        // Marked before the read, so that a repaint during the read does not cause a second one.
        fDone.insert(path);
      }
      const double seconds = TBaseDirectoryBrowserForm::ReadFileDuration(fInstance, path);
      // Dropped when the panel is gone before the GUI thread gets to it.
      QMetaObject::invokeMethod(
          fContext, [result = fResult, path, seconds] { result(path, seconds); }, Qt::QueuedConnection);
    }
  }

  Ref<IInstanceData> fInstance;
  QObject* fContext;
  TResult fResult;
  std::mutex fMutex;
  std::condition_variable fWake;
  // Used as a stack and may hold the same path several times.
  std::deque<QString> fQueue;
  // Paths already taken for reading, finished or not; guarded by fMutex like the queue and fStop.
  QSet<QString> fDone;
  bool fStop = false;
  std::thread fThread;
};

// The folder model as the panel shows it: only audio and playlist files (and in the tree the
// folders), the name column and, in the list with durations on, the duration column.
class TDirectoryFilterModel : public QSortFilterProxyModel {
 public:
  TDirectoryFilterModel(TBaseDirectoryBrowserForm& form, bool folders, bool durations)
      : QSortFilterProxyModel(&form), fForm(form), fFolders(folders), fDurations(durations) {}

  void SetRootPath(const QString& path) { fRootPath = path; }
  // Takes an index of this filter model, not of the file model, and makes the view draw that one
  // cell again.
  void DurationChanged(const QModelIndex& index) { emit dataChanged(index, index, {Qt::DisplayRole}); }

  QVariant data(const QModelIndex& index, int role) const override {
    if (index.column() == kDurationColumn && fDurations) {
      // The whole column is answered here, because passing a role on to the file model would bring
      // back its size column. Roles other than text and alignment stay empty.
      if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
      if (role != Qt::DisplayRole) return {};
      auto* model = static_cast<QFileSystemModel*>(sourceModel());
      const QModelIndex source = mapToSource(index);
      if (model->isDir(source)) return QString();
      // Asking for the text is also what queues the read, so the reader follows the rows the view
      // draws.
      return fForm.DurationText(model->filePath(source));
    }
    if (role == Qt::ForegroundRole && index.column() == 0 &&
        !fForm.Options().Contains(boDisableExplorerColors)) {
      // Playlist files stand out from the audio files.
      auto* model = static_cast<QFileSystemModel*>(sourceModel());
      if (FactoryOf(fForm.Instance()).IsPlaylistFile(model->fileName(mapToSource(index))))
        return QColor(0, 0, 160);
    }
    return QSortFilterProxyModel::data(index, role);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && section == kDurationColumn && fDurations) {
      if (role == Qt::DisplayRole) return Tr("Duration");
      if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    return QSortFilterProxyModel::headerData(section, orientation, role);
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* model = static_cast<QFileSystemModel*>(sourceModel());
    const QModelIndex index = model->index(row, 0, parent);
    if (model->isDir(index)) {
      if (fFolders) return true;
      // The list shows no folders, but the folders above its root must stay to hold it.
      const QString path = model->filePath(index);
      // For the root "/music/rock", "/music" passes because the root starts with "/music/", while
      // "/mus" and the subfolder "/music/rock/live" do not. The slash is added only where it is
      // missing, as "/" already ends with one.
      return fRootPath == path || fRootPath.startsWith(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'));
    }
    return IsListedFile(model->fileName(index));
  }
  // Audio and playlist files, by extension (asked of the factory once per extension).
  bool IsListedFile(const QString& name) const {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // "Song.MP3" gives "mp3". Names without a dot share the empty extension, and so one answer.
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    auto known = fKinds.constFind(extension);
    if (known != fKinds.constEnd()) return *known;
    IFactory& factory = FactoryOf(fForm.Instance());
    const bool listed = factory.IsAudioFile(name) || factory.IsPlaylistFile(name);
    // The first file seen with an extension decides for all later ones, which holds as long as the
    // factory judges by extension only.
    fKinds.insert(extension, listed);
    return listed;
  }
  // Folders first, then by name without regard to case.
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
    auto* model = static_cast<QFileSystemModel*>(sourceModel());
    const bool leftDir = model->isDir(left), rightDir = model->isDir(right);
    // Folders come first only in ascending order, which is the order SetRoot sorts in.
    if (leftDir != rightDir) return leftDir;
    return model->fileName(left).compare(model->fileName(right), Qt::CaseInsensitive) < 0;
  }
  // Drops the file model's other columns. SetRoot relies on this when it takes more than one
  // column to mean that durations are shown.
  bool filterAcceptsColumn(int column, const QModelIndex&) const override {
    return column == 0 || (column == kDurationColumn && fDurations);
  }

 private:
  TBaseDirectoryBrowserForm& fForm;
  bool fFolders;
  bool fDurations;
  QString fRootPath;
  // Mutable because the filtering methods that fill it are const. It lives as long as this filter,
  // so the next SetRoot starts with an empty one.
  mutable QHash<QString, bool> fKinds;
};

// --- base

const TClassInfo& TBaseDirectoryBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseDirectoryBrowserForm, TBaseVTBrowserForm>({});
  return info;
}

// Only prepares the layout. The view cannot be built here, since Build calls ShowsFolders and
// SetupTree, which are pure virtual until the concrete class's constructor runs.
TBaseDirectoryBrowserForm::TBaseDirectoryBrowserForm(QWidget* owner, Ref<IInstanceData> instance,
                                                     const TBrowserParams& params, const TClassInfo& info)
    : TBaseVTBrowserForm(owner, std::move(instance), params, info), fDirectory(params.Path) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

// Defined here because unique_ptr needs the complete TDurationReader to delete it. The reader
// thread is joined during this, while the QObject part it posts results to still exists.
TBaseDirectoryBrowserForm::~TBaseDirectoryBrowserForm() = default;

// Called once, at the end of a concrete panel's constructor. SetRoot comes last, because the view
// may ask for durations as soon as it has rows, and the reader must exist by then.
void TBaseDirectoryBrowserForm::Build() {
  fTree = new QTreeView(this);
  fTree->setObjectName(QStringLiteral("fTree"));
  layout()->addWidget(fTree);
  fTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fTree->setDragEnabled(true);
  fTree->setDragDropMode(QAbstractItemView::DragOnly);
  fTree->setAllColumnsShowFocus(true);
  // Lets the view measure one row instead of all of them, which matters in large folders.
  fTree->setUniformRowHeights(true);
  // A double click belongs to DoubleClicked, which inserts a file or browses into a folder;
  // expanding the row as well would get in its way.
  fTree->setExpandsOnDoubleClick(false);
  // Editing a name in QFileSystemModel renames the file on disk, so a read-only panel gets no edit
  // triggers.
  fTree->setEditTriggers(fOptions.Contains(boDirectoryReadOnly)
                             ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  fTree->header()->setMinimumSectionSize(16);
  QObject::connect(fTree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) { DoubleClicked(index); });
  IInstanceServices* services = GuiServices(Instance());
  if (services && services->GetFeatures().Contains(vfDirectoryContextMenu)) {
    fTree->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(fTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowContextMenu(pos); });
  } else {
    fTree->setContextMenuPolicy(Qt::NoContextMenu);
  }
  fVirtualTree = fTree;
  fReader = std::make_unique<TDurationReader>(Instance(), this, [this](const QString& path, double seconds) {
    DurationRead(path, seconds);
  });
  SetupTree();
  DoLoadSkin();
  SetRoot(fDirectory);
}

// Builds the new model and filter, moves the view over to them and deletes the old ones last.
// fDirectory and the duration cache are left alone; the cache is keyed by full path, so it stays
// valid in another folder.
void TBaseDirectoryBrowserForm::SetRoot(const QString& directory) {
  fRoot = directory;
  // A new model reads the folder afresh; the old one goes with its watcher.
  QFileSystemModel* old = fModel;
  TDirectoryFilterModel* oldFilter = fFilter;
  QItemSelectionModel* oldSelection = fTree->selectionModel();
  // Nothing of the old model may stay in the view (its header checks the old selection).
  if (oldSelection) oldSelection->clear();
  fTree->setRootIndex({});
  fTree->header()->setRootIndex({});
  fModel = new QFileSystemModel(this);
  fModel->setOption(QFileSystemModel::DontWatchForChanges, !fOptions.Contains(boDirectoryAutoUpdate));
  fModel->setOption(QFileSystemModel::DontUseCustomDirectoryIcons, true);
  fModel->setReadOnly(fOptions.Contains(boDirectoryReadOnly));
  // Folders are let through even for the list, since the filter model needs the ones above the
  // root to reach it.
  fModel->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
  fFilter = new TDirectoryFilterModel(*this, ShowsFolders(), !ShowsFolders() && fOptions.Contains(boFileDuration));
  // The filter compares paths as plain text, so the root must have the form the file model uses:
  // absolute, with no ".." and no trailing slash. "/music/../rock/" becomes "/rock".
  const QString root = QDir::cleanPath(QFileInfo(directory).absoluteFilePath());
  // Must come before setSourceModel: the filter tests rows against this path, and changing it
  // later would not test them again.
  fFilter->SetRootPath(root);
  fFilter->setSourceModel(fModel);
  // The file model loads a folder in the background, so rows arrive after this call and have to be
  // filtered and sorted as they come.
  fFilter->setDynamicSortFilter(true);
  fFilter->setSortCaseSensitivity(Qt::CaseInsensitive);
  fFilter->sort(0, Qt::AscendingOrder);
  const QModelIndex rootIndex = fModel->setRootPath(root);
  fTree->setModel(fFilter);
  if (QFileInfo(root).isDir()) {
    // setRootPath returns an index of the file model, while the view needs the one of the filter.
    fTree->setRootIndex(fFilter->mapFromSource(rootIndex));
  } else {
    // A folder that does not exist shows nothing.
    fTree->setModel(nullptr);
  }
  QHeaderView* header = fTree->header();
  // There is no model when the folder does not exist, and only one column in the tree or with
  // durations off. Otherwise the name takes the space the fixed duration column leaves.
  if (fTree->model() && fTree->model()->columnCount() > 1) {
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(kDurationColumn, QHeaderView::Fixed);
    header->resizeSection(kDurationColumn, kDurationColumnWidth);
  }
  // setModel gives the view a new selection model but does not delete the previous one. The filter
  // then goes before the file model it reads from. On the first call all three are null, which
  // delete accepts.
  delete oldSelection;
  delete oldFilter;
  delete old;
}

QString TBaseDirectoryBrowserForm::CurrentRoot() const { return fRoot; }

QString TBaseDirectoryBrowserForm::GetCaption() const {
  // Uses fDirectory, not fRoot, so browsing into a subfolder does not change the caption.
  return fCustomCaption.isEmpty() ? QDir::toNativeSeparators(fDirectory) : fCustomCaption;
}

QStringList TBaseDirectoryBrowserForm::SelectedPaths() const {
  QStringList paths;
  if (!fTree || !fTree->selectionModel()) return paths;
  // Column 0 gives one index per row, so a row with a duration cell is not listed twice. In the
  // tree, folders can be among the paths.
  for (const QModelIndex& index : fTree->selectionModel()->selectedRows(0))
    paths << fModel->filePath(fFilter->mapToSource(index));
  return paths;
}

Ref<IPlaylist> TBaseDirectoryBrowserForm::GetSelection() {
  const QStringList paths = SelectedPaths();
  // Without a selection the result is an empty playlist, not null.
  if (paths.isEmpty()) return FactoryOf(Instance()).CreatePlaylist();
  return FilesToPlaylist(Instance(), paths, kAllFileImportTasks);
}

// The reader's memory, the cache and the pending set must be emptied together: a path left in the
// reader would never be read again, and one left pending would let an old result in. A tree that
// was browsed into a subfolder returns to fDirectory.
void TBaseDirectoryBrowserForm::Reload() {
  fReader->Clear();
  fDurationCache.clear();
  fDurationPending.clear();
  SetRoot(fDirectory);
}

Ref<ISXMLNode> TBaseDirectoryBrowserForm::SaveAsXML(const Ref<ISXMLDocument>& document) {
  Ref<ISXMLNode> element = document->CreateElement(FormClassInfo().GetClassID());
  // Writes the folder shown now, so a tree that was browsed into a subfolder saves that subfolder.
  element->SetAttribute(QStringLiteral("Directory"), fRoot);
  if (!fCustomCaption.isEmpty()) element->SetAttribute(QStringLiteral("Caption"), fCustomCaption);
  return element;
}

double TBaseDirectoryBrowserForm::CachedDuration(const QString& path) const {
  // A file that could not be read is cached as 0, so -1 tells "not read yet" apart from "no
  // duration".
  return fDurationCache.value(path, -1);
}

QString TBaseDirectoryBrowserForm::FormatDuration(double seconds) {
  if (seconds <= 0) return {};
  QString text = FormatTimeValue(QStringLiteral("hh:n!n:ss"), true, seconds);
  // Leading zeros and separators go, down to one minute digit.
  int cut = 0;
  while (cut < text.size() - 4 && (text[cut] == QLatin1Char('0') || text[cut] == QLatin1Char(':'))) ++cut;
  return text.mid(cut);
}

Ref<IFilePlaylistItem> TBaseDirectoryBrowserForm::DurationOnlyItem(const Ref<IInstanceData>& instance,
                                                                 const QString& path) {
  Ref<IFilePlaylistItem> item = FactoryOf(instance).CreateFilePlaylistItem(path, {});
  if (!item) return nullptr;
  Ref<IFileTypeHandler> handler = item->GetFileTypeHandler();
  // A handler that cannot read durations is not asked, and the item keeps the duration it was
  // created with.
  if (handler && handler->GetCapabilities().Contains(fthcReadDuration)) handler->ReadDuration();
  item->ReleaseFileTypeHandler();
  return item;
}

// Runs on the reader thread, where an exception leaving the thread function would end the program,
// so a failure becomes 0. That 0 is cached like any result, and the file is not tried again before
// a refresh.
double TBaseDirectoryBrowserForm::ReadFileDuration(const Ref<IInstanceData>& instance, const QString& path) {
  try {
    Ref<IFilePlaylistItem> item = DurationOnlyItem(instance, path);
    return item ? item->GetDuration() : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// Called while the view draws, so it never opens the file itself: an unknown duration gives an
// empty text now, and DurationRead has the cell drawn again later.
QString TBaseDirectoryBrowserForm::DurationText(const QString& path) {
  auto cached = fDurationCache.constFind(path);
  if (cached != fDurationCache.constEnd()) return FormatDuration(*cached);
  // Counts a file once, however often it is painted while it waits.
  if (!fDurationPending.contains(path)) {
    fDurationPending.insert(path, true);
    ++fDurationRequests;
  }
  // Asked again on every paint while waiting: the newest request is read first.
  fReader->Request(path);
  return {};
}

void TBaseDirectoryBrowserForm::DurationRead(const QString& path, double seconds) {
  if (!fDurationPending.remove(path)) return;  // forgotten by a refresh meanwhile
  fDurationCache.insert(path, seconds);
  // The view may have moved to another folder since the request. The value is cached in any case,
  // and the repaint is left out when the model has no such row.
  const QModelIndex source = fModel->index(path, kDurationColumn);
  if (source.isValid()) fFilter->DurationChanged(fFilter->mapFromSource(source));
}

void TBaseDirectoryBrowserForm::DoubleClicked(const QModelIndex& index) {
  if (!index.isValid() || fModel->isDir(fFilter->mapToSource(index))) return;
  InsertSelection(ipAuto);
}

// Insert works on the whole selection, while Rename and Delete work on the row under the mouse
// only.
void TBaseDirectoryBrowserForm::ShowContextMenu(const QPoint& pos) {
  const QModelIndex index = fTree->indexAt(pos);
  if (!index.isValid()) return;
  QMenu menu(this);
  const bool readOnly = fOptions.Contains(boDirectoryReadOnly);
  QAction* insert = menu.addAction(Tr("Insert"));
  QAction* rename = menu.addAction(Tr("Rename"));
  QAction* remove = menu.addAction(Tr("Delete"));
  rename->setEnabled(!readOnly);
  remove->setEnabled(!readOnly);
  // The position is relative to the viewport, not to the tree with its header. When the menu is
  // dismissed, exec returns null and none of the branches below runs.
  QAction* chosen = menu.exec(fTree->viewport()->mapToGlobal(pos));
  if (chosen == insert) {
    InsertSelection(ipAuto);
  } else if (chosen == rename) {
    fTree->edit(index);
  } else if (chosen == remove) {
    const QString path = fModel->filePath(fFilter->mapToSource(index));
    // The removal deletes from the disk itself, and in the tree a folder goes with everything in
    // it, hence the question first.
    if (QMessageBox::question(this, Tr("Delete"), FillS(Tr("Delete %s?"), {path})) == QMessageBox::Yes)
      fModel->remove(fFilter->mapToSource(index));
  }
}

// --- folder list

const TClassInfo& TDirectoryBrowserForm::ClassInfo() {
  // The class ID is also the element name that SaveAsXML writes, so changing it changes the saved
  // form of the panel.
  static const TClassInfo info = TClassInfo::Make<TDirectoryBrowserForm, TBaseDirectoryBrowserForm>(
      {ClassIDAttribute(QStringLiteral("DirectoryBrowser")), ClassDescriptionAttribute(QStringLiteral("Folder"))});
  return info;
}

TDirectoryBrowserForm::TDirectoryBrowserForm(QWidget* owner, Ref<IInstanceData> instance,
                                             const TBrowserParams& params)
    : TBaseDirectoryBrowserForm(owner, std::move(instance), params, ClassInfo()) {
  setObjectName(QStringLiteral("DirectoryBrowserForm"));
  Build();
}

// Without indentation, decoration or expanding, the tree view looks like a plain list.
void TDirectoryBrowserForm::SetupTree() {
  fTree->setRootIsDecorated(false);
  fTree->setItemsExpandable(false);
  fTree->setIndentation(0);
  fTree->header()->setFixedHeight(17);
  fTree->header()->setVisible(true);
}

namespace {
// Returns an empty string when the dialog is cancelled. After choosing "/music/rock", "/music" is
// remembered, so a neighbouring folder is one click away next time.
QString AskFolder(const Ref<IInstanceData>& instance) {
  QFileDialog dialog(nullptr, Tr("Add Folder"), ChangeToDefaultDirectory(instance, ddAddDirectoryBrowser));
  dialog.setObjectName(QStringLiteral("dlgAddFolder"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  // The next dialog starts in the folder that holds this one.
  RememberDefaultDirectory(instance, ddAddDirectoryBrowser, QFileInfo(dialog.selectedFiles().front()).absolutePath());
  return dialog.selectedFiles().front();
}
}  // namespace

TBaseBrowserForm* TDirectoryBrowserForm::CreateInteractive(const Ref<IInstanceData>& instance) {
  const QString folder = AskFolder(instance);
  // The panel is created without a parent widget, so the caller has to place or delete it.
  return folder.isEmpty() ? nullptr : new TDirectoryBrowserForm(nullptr, instance, {QString(), folder});
}

// --- folder tree

const TClassInfo& TDirectoryTreeBrowserForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDirectoryTreeBrowserForm, TBaseDirectoryBrowserForm>(
      {ClassIDAttribute(QStringLiteral("DirectoryTreeBrowser")),
       ClassDescriptionAttribute(QStringLiteral("Folder Tree"))});
  return info;
}

TDirectoryTreeBrowserForm::TDirectoryTreeBrowserForm(QWidget* owner, Ref<IInstanceData> instance,
                                                     const TBrowserParams& params)
    : TBaseDirectoryBrowserForm(owner, std::move(instance), params, ClassInfo()) {
  setObjectName(QStringLiteral("DirectoryTreeBrowserForm"));
  Build();
}

TBaseBrowserForm* TDirectoryTreeBrowserForm::CreateInteractive(const Ref<IInstanceData>& instance) {
  const QString folder = AskFolder(instance);
  return folder.isEmpty() ? nullptr : new TDirectoryTreeBrowserForm(nullptr, instance, {QString(), folder});
}

QString TDirectoryTreeBrowserForm::GetHintCaption() const { return FillS(Tr("%s (Tree)"), {GetCaption()}); }

void TDirectoryTreeBrowserForm::SetupTree() {
  fTree->setRootIsDecorated(true);
  fTree->setItemsExpandable(true);
  // The tree has the name column only, so a heading would tell nothing.
  fTree->header()->setVisible(false);
}

void TDirectoryTreeBrowserForm::DoubleClicked(const QModelIndex& index) {
  if (!index.isValid()) return;
  const QModelIndex source = fFilter->mapToSource(index);
  if (fModel->isDir(source)) {
    // Opening a folder browses into it.
    const QString folder = fModel->filePath(source);
    // Queued because SetRoot deletes the models that the view is still using while it handles this
    // double click. The path was copied out beforehand, as the index does not outlive its model,
    // and the call is dropped if the panel goes first.
    QMetaObject::invokeMethod(this, [this, folder] { SetRoot(folder); }, Qt::QueuedConnection);
    return;
  }
  InsertSelection(ipAuto);
}

}  // namespace velora
