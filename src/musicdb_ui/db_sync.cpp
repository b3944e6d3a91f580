/*
 * Compares the audio files on a storage's disk with the file names the database holds for it, and
 * lets the user import new files, delete missing items or point a missing item at a renamed file.
 * The scan, the import and the deletion each run on a thread pool worker that works on copies
 * taken beforehand. Workers never touch widgets: they post callbacks to the GUI thread, which
 * update the lists, counters and status line. A shared stop flag ends a worker's loop early. Rows
 * of the missing list and fMissingIDs must stay in step, since a row number is the index of its
 * ID.
 */
#include "musicdb_ui/db_sync.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <deque>
#include <set>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/gui_layout.h"
#include "model/file_item.h"
#include "model/playlist_item.h"
#include "musicdb/db_local_connection.h"
#include "musicdb_ui/db_gui_helpers.h"

namespace velora {

// --- the scan ------------------------------------------------------------------------------------

TDBSyncScanResult ScanStorage(const QString& storageFolder, const QStringList& dbNames, const QStringList& dbIDs,
                              const std::function<bool(const QString&)>& isAudioFile, const std::atomic<bool>& stop,
                              const std::function<void(const QString&, int)>& onFolder) {
  // The trailing slash lets relative names be appended directly; they never begin with a slash
  // themselves.
  const QString root = storageFolder.endsWith(u'/') ? storageFolder : storageFolder + u'/';
  // The stored names may use either separator; on disk they are "/"-separated.
  QHash<QString, QList<int>> known;
  // Each key keeps a list of indexes because several stored names can mean one file: "a\b.mp3" at
  // 0 and "a/b.mp3" at 1 both end up under "a/b.mp3" as {0, 1}.
  for (int i = 0; i < dbNames.size(); ++i) known[QString(dbNames[i]).replace(u'\\', u'/')].append(i);
  std::vector<bool> found(size_t(dbNames.size()), false);
  QStringList newFiles;
  // Device and inode identify a folder whatever path leads to it, so links that point back up the
  // tree cannot make the loop endless.
  std::set<std::pair<dev_t, ino_t>> visited;
  // The empty name stands for the storage folder itself. Folders are taken from the front and
  // added at the back, so the walk goes level by level without recursion.
  std::deque<QString> queue{QString()};
  while (!queue.empty() && !stop) {
    const QString relative = queue.front();
    queue.pop_front();
    const QString path = root + relative;
    struct stat info {};
    // stat follows links, so a linked folder yields the identity of its target. A folder that
    // cannot be read here is passed over and the walk goes on.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) continue;
    if (!visited.insert({info.st_dev, info.st_ino}).second) continue;  // met again through a link
    if (onFolder) onFolder(relative, int(newFiles.size()));
    const QDir dir(path);
    // This marker ends the whole branch: subfolders are not queued either, and database names
    // below it are never marked as found.
    if (QFileInfo::exists(dir.filePath(QStringLiteral("Velora-exclude.txt")))) continue;
    // This marker is weaker: files directly in the folder are ignored, but its subfolders are
    // still queued and scanned.
    const bool skipFiles = QFileInfo::exists(dir.filePath(QStringLiteral("Velora-exclude-this.txt")));
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
      if (stop) break;
      const QString name = entry.fileName();
      if (entry.isDir()) {
        const QString lower = name.toLower();
        // The comparison uses the lowered name, so "$RECYCLE.BIN" is skipped as well.
        if (lower != QLatin1String(".appledouble") && lower != QLatin1String("$recycle.bin"))
          queue.push_back(relative + name + u'/');
        continue;
      }
      // The "._" files are companions macOS writes beside the real ones; they can carry an audio
      // extension, so they are dropped before the audio test.
      if (skipFiles || name.startsWith(QLatin1String("._")) || !isAudioFile(entry.filePath())) continue;
      const QString file = relative + name;
      // The lookup is case-sensitive: "Song.mp3" in the database and "song.mp3" on disk give one
      // missing and one new file.
      auto it = known.constFind(file);
      if (it == known.constEnd()) {
        newFiles << file;
        continue;
      }
      // Every database entry that names this file counts as found, not just the first.
      for (int index : *it) found[size_t(index)] = true;
    }
  }
  TDBSyncScanResult result;
  // The walk goes level by level, so the names arrive grouped by depth and need sorting for
  // display.
  newFiles.sort();
  result.NewFiles = newFiles;
  for (int i = 0; i < dbNames.size(); ++i)
    if (!found[size_t(i)]) {
      // The stored spelling is reported, with its own separators, in database order. Name and ID
      // are appended together so both lists share their indexes; value() gives an empty ID if
      // dbIDs is shorter.
      result.MissingFiles << dbNames[i];
      result.MissingIDs << dbIDs.value(i);
    }
  return result;
}

// --- folders for the folder structure ------------------------------------------------------------

TDBSyncFolderResolver::TDBSyncFolderResolver(TBaseDBConnection& database, const QString& chosenFolder)
    : fDatabase(database), fTree(BuildFolderTree(database.GetFolders({}), false)) {
  // fChosen points into fTree, so the tree must live as long as the resolver. An unknown ID throws
  // here, before any folder is created.
  if (!fTree->FindByID(chosenFolder, fChosen) || !fChosen)
    throw EMessage(FillS(Tr("Folder %s not found"), {chosenFolder}));
}

// Walks down from the chosen folder one path part at a time and creates what is missing. With
// "Rock/Live" and only "Rock" present, it steps into "Rock", creates "Live" below it and returns
// the new ID. An empty path returns the chosen folder itself.
QString TDBSyncFolderResolver::FolderFor(const QString& relativeFolder) {
  // Files of one folder usually follow each other, so most calls can end here without walking the
  // tree.
  if (auto it = fCache.find(relativeFolder); it != fCache.end()) return it->second;
  TDBFolderTreeNode* node = fChosen;
  const QLocale locale;
  for (const QString& part : relativeFolder.split(u'/', Qt::SkipEmptyParts)) {
    TDBFolderTreeNode* next = nullptr;
    // Names are compared without regard to case, so "rock" on disk reuses a database folder "Rock"
    // instead of creating a second one.
    for (const auto& child : node->Subfolders)
      if (locale.toLower(child->Name) == locale.toLower(part)) {
        next = child.get();
        break;
      }
    if (!next) {
      auto made = std::make_unique<TDBFolderTreeNode>();
      // The database comes first: if CreateFolder throws, neither the tree nor the cache has
      // changed, and a later file can try again.
      made->ID = fDatabase.CreateFolder(part, node->ID);
      made->Name = part;
      // The new node joins the local tree so that a later "Rock/Studio" finds the "Rock" made for
      // "Rock/Live" without reading the folders again.
      next = node->AddSubfolder(std::move(made));
    }
    node = next;
  }
  fCache[relativeFolder] = node->ID;
  return node->ID;
}

// --- the window ----------------------------------------------------------------------------------

namespace {

// The timer counts milliseconds and the formatter is given seconds: 90500 becomes 90.5.
QString Elapsed(const QElapsedTimer& timer) {
  return FormatTimeValue(QStringLiteral("hh:nn:ss"), false, double(timer.elapsed()) / 1000.0);
}

void SetAllSelected(QTreeWidget* tree, bool selected) {
  for (int i = 0; i < tree->topLevelItemCount(); ++i) tree->topLevelItem(i)->setSelected(selected);
}

QStringList Texts(const QTreeWidget* tree) {
  QStringList texts;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) texts << tree->topLevelItem(i)->text(0);
  return texts;
}

// Holds the message of a failed import on its row in the new files list; the double-click handler
// reads it back.
constexpr int kErrorRole = Qt::UserRole + 1;

}  // namespace

// What a worker's run shares with the window: the files, the flag Escape sets, the results.
struct TDBSyncForm::TRun {
  // Shared with the window, so a worker can still read the flag after the window is gone.
  std::shared_ptr<std::atomic<bool>> Stop;
  QElapsedTimer Timer;
  // Total is set before the worker starts. The other counters change only in callbacks on the GUI
  // thread, which is why they need no lock.
  int Total = 0, Done = 0, Imported = 0, Errors = 0;
};

// Builds the controls and restores the choices remembered for this storage. The scan is not
// started here but when the window is first shown.
TDBSyncForm::TDBSyncForm(QWidget* owner, const QString& storageID, Ref<TBaseDBConnection> database,
                         Ref<IInstanceData> instance)
    : QDialog(owner), fInstance(std::move(instance)), fDatabase(std::move(database)), fStorageID(storageID) {
  setObjectName(QStringLiteral("DBSyncForm"));
  fStorageFolder = fDatabase->GetStorageLocation(fStorageID);
  // File names in the lists are relative, and later code simply appends them to this folder, so it
  // must end in a slash.
  if (!fStorageFolder.endsWith(u'/')) fStorageFolder += u'/';
  Ref<IStrings> storages = fDatabase->GetStorages();
  setWindowTitle(Tr("Synchronize Storage") + QStringLiteral(" - ") +
                 (storages ? storages->GetValue(fStorageID) : fStorageID));

  auto* layout = new QVBoxLayout(this);
  auto* lists = new QHBoxLayout;
  // Builds one of the two list groups and hands the new tree and check box back through the
  // reference parameters, so both sides behave alike.
  auto side = [&](const char* caption, const char* treeName, const char* boxName, QTreeWidget*& tree,
                  QCheckBox*& box) {
    auto* group = new QGroupBox(Tr(caption), this);
    auto* groupLayout = new QVBoxLayout(group);
    tree = new QTreeWidget(group);
    tree->setObjectName(QString::fromLatin1(treeName));
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    box = new QCheckBox(Tr("Select all"), group);
    box->setObjectName(QString::fromLatin1(boxName));
    box->setTristate(true);
    groupLayout->addWidget(tree, 1);
    groupLayout->addWidget(box);
    lists->addWidget(group, 1);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
    // The lambda copies the two pointers, which are already set at this point. It listens to
    // clicked, which only the user's action emits, so the state set by UpdateControls does not
    // come back as a selection command.
    connect(box, &QCheckBox::clicked, this, [this, box, tree] { SelectAllClicked(box, tree); });
  };
  side("New Files", "tvNewFiles", "cbSelectAllNew", tvNewFiles, cbSelectAllNew);
  side("Missing Files", "tvMissingFiles", "cbSelectAllMissing", tvMissingFiles, cbSelectAllMissing);
  layout->addLayout(lists, 1);

  auto* options = new QGridLayout;
  cbFolder = new QComboBox(this);
  cbFolder->setObjectName(QStringLiteral("cbFolder"));
  cbItemType = new QComboBox(this);
  cbItemType->setObjectName(QStringLiteral("cbItemType"));
  // The captions are added in enum order and the index is cast to the type and back, so nothing
  // may be inserted or sorted in this box.
  for (const QString& caption : TEnum<TPlaylistItemType>::Captions()) cbItemType->addItem(Translate(caption));
  cbPreserveFolderStructure = new QCheckBox(Tr("Preserve folder structure"), this);
  cbPreserveFolderStructure->setObjectName(QStringLiteral("cbPreserveFolderStructure"));
  cbDisableAutoCue = new QCheckBox(Tr("Disable Auto Cue"), this);
  cbDisableAutoCue->setObjectName(QStringLiteral("cbDisableAutoCue"));
  options->addWidget(new QLabel(Tr("Add to folder:"), this), 0, 0);
  options->addWidget(cbFolder, 0, 1);
  options->addWidget(cbPreserveFolderStructure, 0, 2);
  options->addWidget(new QLabel(Tr("Set type to:"), this), 1, 0);
  options->addWidget(cbItemType, 1, 1);
  options->addWidget(cbDisableAutoCue, 1, 2);
  options->setColumnStretch(1, 1);
  layout->addLayout(options);

  auto* buttons = new QHBoxLayout;
  btnImport = new QPushButton(Tr("Import Selected Files"), this);
  btnImport->setObjectName(QStringLiteral("btnImport"));
  btnFixRenamed = new QPushButton(Tr("Fix Renamed File"), this);
  btnFixRenamed->setObjectName(QStringLiteral("btnFixRenamed"));
  btnDelete = new QPushButton(Tr("Delete Selected Items"), this);
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  // Buttons in a dialog are auto-default otherwise, and Enter could then start an import or a
  // deletion.
  for (QPushButton* b : {btnImport, btnFixRenamed, btnDelete}) b->setAutoDefault(false);
  buttons->addWidget(btnImport);
  buttons->addStretch();
  buttons->addWidget(btnFixRenamed);
  buttons->addStretch();
  buttons->addWidget(btnDelete);
  layout->addLayout(buttons);

  auto* status = new QHBoxLayout;
  lblStatus = new QLabel(this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  lblCurrent = new QLabel(this);
  lblCurrent->setObjectName(QStringLiteral("lblCurrent"));
  // A fixed width keeps the status row from shifting as file names of different length pass
  // through.
  lblCurrent->setFixedWidth(300);
  pbProgress = new QProgressBar(this);
  pbProgress->setObjectName(QStringLiteral("pbProgress"));
  pbProgress->setFixedWidth(105);
  pbProgress->setVisible(false);
  status->addWidget(lblStatus, 1);
  status->addWidget(lblCurrent);
  status->addWidget(pbProgress);
  layout->addLayout(status);

  connect(btnImport, &QPushButton::clicked, this, [this] { ImportClick(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(btnFixRenamed, &QPushButton::clicked, this, [this] { FixRenamedClick(); });
  // Only rows whose import failed carry a message; a double-click on any other row does nothing.
  connect(tvNewFiles, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node) {
    const QString error = node->data(0, kErrorRole).toString();
    if (!error.isEmpty()) QMessageBox::warning(this, windowTitle(), node->text(0) + QStringLiteral(": ") + error);
  });

  // The remembered choices of this storage.
  const Ref<IConfiguration> config = dynamic_cast<IInstanceServices&>(*fInstance).GetConfig();
  const QString category = QStringLiteral("preferences");
  FillFolderComboBox(GetFolderList(fDatabase->GetFolders({}), true), cbFolder,
                     config->ReadString(category, PreferenceSection(), QStringLiteral("DefaultFolder"),
                                        QStringLiteral("0")));
  // A stored key that matches no type falls back to pitUnknown, which leaves an imported item's
  // type alone.
  cbItemType->setCurrentIndex(int(TEnum<TPlaylistItemType>::FromKey(
      config->ReadString(category, PreferenceSection(), QStringLiteral("ItemType"), QStringLiteral("Unknown")),
      pitUnknown)));
  cbPreserveFolderStructure->setChecked(
      config->ReadOnOff(category, PreferenceSection(), QStringLiteral("PreserveFolderStructure"), false));
  FitToScreen(this, QSize(1000, 600));
  UpdateControls();
}

// Raises the stop flag without waiting for a worker. Callbacks still in the queue find their
// window pointer cleared and do nothing. The child widgets still exist here, so their choices can
// be saved.
TDBSyncForm::~TDBSyncForm() {
  *fStop = true;
  SavePreferences();
}

// Both the database's and the storage's ID are part of the name, so each storage of each database
// remembers its own choices.
QString TDBSyncForm::PreferenceSection() const {
  return QStringLiteral("DBSync ") + fDatabase->GetUniqueID() + u' ' + fStorageID;
}

void TDBSyncForm::SavePreferences() {
  const Ref<IConfiguration> config = dynamic_cast<IInstanceServices&>(*fInstance).GetConfig();
  const QString category = QStringLiteral("preferences");
  // With nothing selected the index is -1; max turns that into the first type instead of an
  // invalid one.
  config->WriteString(category, PreferenceSection(), QStringLiteral("ItemType"),
                      TEnum<TPlaylistItemType>::ToKey(TPlaylistItemType(std::max(0, cbItemType->currentIndex()))));
  // Without a selected folder the stored one is kept rather than overwritten by an empty ID.
  if (cbFolder->currentIndex() >= 0)
    config->WriteString(category, PreferenceSection(), QStringLiteral("DefaultFolder"),
                        cbFolder->currentData(Qt::UserRole).toString());
  config->WriteOnOff(category, PreferenceSection(), QStringLiteral("PreserveFolderStructure"),
                     cbPreserveFolderStructure->isChecked());
}

QStringList TDBSyncForm::NewFiles() const { return Texts(tvNewFiles); }
QStringList TDBSyncForm::MissingFiles() const { return Texts(tvMissingFiles); }
QString TDBSyncForm::StatusText() const { return lblStatus->text(); }

void TDBSyncForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window gets further show events, for instance after being hidden; only the first may start a
  // scan.
  if (!fFirstShow) return;
  fFirstShow = false;
  StartScan();
}

// Reads the stored names on the GUI thread, then leaves the disk walk to a worker. If the names
// cannot be read, the reason goes to the status line and no scan starts.
void TDBSyncForm::StartScan() {
  fScanning = true;
  lblStatus->setText(Tr("Reading current file names from database..."));
  lblCurrent->clear();
  UpdateControls();
  Ref<IStrings> names, ids;
  auto local = std::dynamic_pointer_cast<ILocalDBConnection>(fDatabase);
  try {
    if (!local) throw EMessage(Tr("This function requires a local database connection."));
    local->GetFilenamesForStorage(fStorageID, names, ids);
  } catch (const std::exception& e) {
    fScanning = false;
    lblStatus->setText(QString::fromUtf8(e.what()));
    UpdateControls();
    return;
  }
  auto lines = [](const Ref<IStrings>& list) {
    QStringList texts;
    // A null list simply yields no lines.
    for (int i = 0; list && i < list->GetCount(); ++i) texts << list->GetItem(i);
    return texts;
  };
  const QStringList dbNames = lines(names);
  const QStringList dbIDs = lines(ids);
  lblStatus->setText(Tr("Scanning..."));
  IFactory* factory = dynamic_cast<IInstanceServices&>(*fInstance).GetFactory();
  // From here on the worker gets copies only. The guarded pointer becomes null when the window is
  // destroyed, and it is tested only inside posted callbacks.
  QPointer<TDBSyncForm> self(this);
  auto stop = fStop;
  const QString folder = fStorageFolder;
  QThreadPool::globalInstance()->start([self, stop, folder, dbNames, dbIDs, factory] {
    auto post = [self](std::function<void(TDBSyncForm&)> f) {
      // The call is queued on the application object, which outlives the window. The test and the
      // call then run on the GUI thread, where the window is also destroyed, so it cannot vanish
      // between the two.
      QMetaObject::invokeMethod(qApp, [self, f = std::move(f)] { if (self) f(*self); }, Qt::QueuedConnection);
    };
    TDBSyncScanResult result = ScanStorage(
        folder, dbNames, dbIDs, [factory](const QString& file) { return factory && factory->IsAudioFile(file); },
        *stop, [&](const QString& current, int count) {
          // Folder name and count are captured by value because the callback runs after the scan
          // has moved on.
          post([current, count](TDBSyncForm& form) {
            form.lblStatus->setText(Tr("Scanning...") + u' ' + FillS(Tr("(%d new files)"), {QString::number(count)}));
            form.lblCurrent->setText(current);
          });
        });
    // Queued calls keep their order, so this arrives after the last folder message and its final
    // text is not overwritten.
    post([result](TDBSyncForm& form) { form.ScanDone(result); });
  });
}

void TDBSyncForm::ScanDone(const TDBSyncScanResult& result) {
  fScanning = false;
  tvNewFiles->clear();
  tvMissingFiles->clear();
  for (const QString& file : result.NewFiles) new QTreeWidgetItem(tvNewFiles, {file});
  for (const QString& file : result.MissingFiles) new QTreeWidgetItem(tvMissingFiles, {file});
  // Filled in the same order as the rows above. Whoever removes a row must remove the ID at the
  // same index.
  fMissingIDs = result.MissingIDs;
  SetAllSelected(tvNewFiles, true);
  SetAllSelected(tvMissingFiles, true);
  lblStatus->setText(FillS(Tr("Scan complete, %d files are new, %d are missing."),
                           {QString::number(result.NewFiles.size()), QString::number(result.MissingFiles.size())}));
  lblCurrent->clear();
  UpdateControls();
}

void TDBSyncForm::UpdateControls() {
  const bool idle = !Busy();
  const int newSelected = int(tvNewFiles->selectedItems().size());
  const int missingSelected = int(tvMissingFiles->selectedItems().size());
  btnImport->setEnabled(idle && newSelected > 0);
  btnDelete->setEnabled(idle && missingSelected > 0);
  // A rename needs exactly one new file and one missing item, otherwise the pairing would be
  // ambiguous.
  btnFixRenamed->setEnabled(idle && newSelected == 1 && missingSelected == 1);
  tvNewFiles->setEnabled(idle);
  tvMissingFiles->setEnabled(idle);
  auto state = [](QCheckBox* box, QTreeWidget* tree, int selected, bool enabled) {
    QSignalBlocker block(box);
    const int count = tree->topLevelItemCount();
    // Zero is tested first, so an empty list shows as unchecked although 0 of 0 would also count
    // as everything selected.
    box->setCheckState(selected == 0 ? Qt::Unchecked : (selected == count ? Qt::Checked : Qt::PartiallyChecked));
    box->setEnabled(enabled);
  };
  state(cbSelectAllNew, tvNewFiles, newSelected, idle);
  state(cbSelectAllMissing, tvMissingFiles, missingSelected, idle);
}

void TDBSyncForm::SelectAllClicked(QCheckBox* box, QTreeWidget* tree) {
  // A click on a three-state box moves it from unchecked to partially checked, then to checked,
  // then to unchecked. Anything but unchecked therefore means "select all", and UpdateControls
  // then turns a partial mark into a full one.
  SetAllSelected(tree, box->checkState() != Qt::Unchecked);
  UpdateControls();
}

// Collects all choices and file names from the widgets, then imports the files one by one on a
// worker. Imported files leave the list; failed ones stay with their message and can be tried
// again.
void TDBSyncForm::ImportClick() {
  if (Busy()) return;
  const QString folder = cbFolder->currentData(Qt::UserRole).toString();
  const bool preserve = cbPreserveFolderStructure->isChecked();
  if (preserve && folder == QLatin1String("unsorted")) {
    QMessageBox::warning(this, windowTitle(),
                         Tr("Preserving the folder structure does not work with the \"Unsorted\" folder. Please "
                            "select a different one."));
    return;
  }
  // Stays null when the structure is not preserved; every file then goes straight to the chosen
  // folder. It is built before the worker starts, so a folder that is not found is reported at
  // once.
  std::shared_ptr<TDBSyncFolderResolver> resolver;
  try {
    if (preserve) resolver = std::make_shared<TDBSyncFolderResolver>(*fDatabase, folder);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    return;
  }
  TFileImportTasks tasks = kAllFileImportTasks;
  tasks.Exclude(fitDatabaseLookup);
  if (cbDisableAutoCue->isChecked()) tasks.Exclude(fitAutoCue);
  const TPlaylistItemType type = TPlaylistItemType(std::max(0, cbItemType->currentIndex()));
  QStringList files;
  for (QTreeWidgetItem* node : tvNewFiles->selectedItems()) files << node->text(0);
  *fStop = false;
  fImporting = true;
  auto run = std::make_shared<TRun>();
  run->Stop = fStop;
  run->Total = int(files.size());
  run->Timer.start();
  fRun = run;
  pbProgress->setRange(0, run->Total);
  pbProgress->setValue(0);
  pbProgress->setVisible(true);
  UpdateControls();

  QPointer<TDBSyncForm> self(this);
  Ref<TBaseDBConnection> database = fDatabase;
  IFactory* factory = dynamic_cast<IInstanceServices&>(*fInstance).GetFactory();
  const QString root = fStorageFolder;
  // The hook is copied so that the worker need not reach into the window for it.
  auto before = OnBeforeImportFile;
  QThreadPool::globalInstance()->start([=] {
    auto post = [self](std::function<void(TDBSyncForm&)> f) {
      QMetaObject::invokeMethod(qApp, [self, f = std::move(f)] { if (self) f(*self); }, Qt::QueuedConnection);
    };
    for (int i = 0; i < files.size() && !*run->Stop; ++i) {
      const QString file = files[i];
      post([run, i, file](TDBSyncForm& form) {
        const double elapsed = double(run->Timer.elapsed()) / 1000.0;
        // Average time per finished file times the files left: 4 of 10 done after 20 s gives 20 /
        // 4 * 6 = 30 s. Before the first file is done there is no average, and zero avoids
        // dividing by it.
        const QString remaining = FormatTimeValue(QStringLiteral("hh:nn:ss"), false,
                                                  i == 0 ? 0.0 : elapsed / i * (run->Total - i));
        form.lblStatus->setText(FillS(Tr("Importing file %d of %d (%d errors). Estimated time remaining: %s"),
                                      {QString::number(i + 1), QString::number(run->Total),
                                       QString::number(run->Errors), remaining}));
        form.lblCurrent->setText(file);
      });
      if (before) before(i);
      // The flag may have been raised during the hook, so it is read again before the file is
      // touched.
      if (*run->Stop) break;
      QString error;
      try {
        Ref<IFilePlaylistItem> item = factory->CreateFilePlaylistItem(root + file, tasks);
        item->SetDatabase({});
        item->SetDatabaseID({});
        if (type != pitUnknown) item->SetItemType(type);
        // "Rock/Live/a.mp3" gives "Rock/Live"; a file directly in the storage folder has no slash
        // and gives the empty path, which is the chosen folder.
        const int slash = int(file.lastIndexOf(u'/'));
        const QString target = resolver ? resolver->FolderFor(slash < 0 ? QString() : file.left(slash)) : folder;
        database->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, target);
      } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        // An empty text means success to the callback below, so a failure without a message needs
        // a placeholder.
        if (error.isEmpty()) error = QStringLiteral("?");
      }
      post([run, file, error](TDBSyncForm& form) {
        ++run->Done;
        // The row is searched by name because earlier successes have removed rows, so the loop
        // index no longer matches.
        for (int n = 0; n < form.tvNewFiles->topLevelItemCount(); ++n) {
          QTreeWidgetItem* node = form.tvNewFiles->topLevelItem(n);
          if (node->text(0) != file) continue;
          if (error.isEmpty()) {
            // Deleting a tree item also takes it out of its tree.
            delete node;
            ++run->Imported;
          } else {
            node->setData(0, kErrorRole, error);
            node->setIcon(0, form.style()->standardIcon(QStyle::SP_MessageBoxCritical));
            ++run->Errors;
          }
          break;
        }
        form.pbProgress->setValue(run->Done);
      });
    }
    post([run](TDBSyncForm& form) {
      form.fImporting = false;
      form.fRun.reset();
      form.pbProgress->setVisible(false);
      form.lblCurrent->clear();
      const QString text = *run->Stop ? Tr("Import canceled. %d files were imported (%d errors) in %s.")
                                      : Tr("Import complete. %d files were imported (%d errors) in %s.");
      form.lblStatus->setText(
          FillS(text, {QString::number(run->Imported), QString::number(run->Errors), Elapsed(run->Timer)}));
      form.UpdateControls();
      // The message box comes last because it runs its own event loop; by then the window is idle
      // again and its controls are up to date.
      if (run->Errors > 0)
        QMessageBox::warning(&form, form.windowTitle(),
                             FillS(Tr("%d errors were found during import. Double-click a file which caused errors "
                                      "to see the error message."),
                                   {QString::number(run->Errors)}));
    });
  });
}

void TDBSyncForm::DeleteClick() {
  if (Busy()) return;
  if (QMessageBox::question(this, windowTitle(), Tr("Delete selected items? This cannot be undone."),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
    return;
  // IDs are looked up by row now, while rows and fMissingIDs still match; the worker then needs no
  // widget.
  QStringList ids, files;
  for (QTreeWidgetItem* node : tvMissingFiles->selectedItems()) {
    files << node->text(0);
    ids << fMissingIDs.value(tvMissingFiles->indexOfTopLevelItem(node));
  }
  *fStop = false;
  fDeleting = true;
  auto run = std::make_shared<TRun>();
  run->Stop = fStop;
  run->Total = int(ids.size());
  fRun = run;
  lblStatus->setText(Tr("Deleting..."));
  pbProgress->setRange(0, run->Total);
  pbProgress->setValue(0);
  pbProgress->setVisible(true);
  UpdateControls();
  QPointer<TDBSyncForm> self(this);
  Ref<TBaseDBConnection> database = fDatabase;
  QThreadPool::globalInstance()->start([=] {
    auto post = [self](std::function<void(TDBSyncForm&)> f) {
      QMetaObject::invokeMethod(qApp, [self, f = std::move(f)] { if (self) f(*self); }, Qt::QueuedConnection);
    };
    // Unlike the import, the first failure ends the run; its message is kept and shown once the
    // window is idle.
    QString failure;
    for (int i = 0; i < ids.size() && !*run->Stop; ++i) {
      try {
        database->DeleteItemByID(ids[i]);
      } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        break;
      }
      post([run, id = ids[i]](TDBSyncForm& form) {
        // The ID is searched anew each time: after rows 1 and 3 were chosen and row 1 has gone,
        // the other one is row 2. Row and ID are then removed together.
        const int index = int(form.fMissingIDs.indexOf(id));
        if (index >= 0) {
          delete form.tvMissingFiles->takeTopLevelItem(index);
          form.fMissingIDs.removeAt(index);
        }
        // Only deletions that succeeded post this callback, so Done is also the number reported at
        // the end.
        form.pbProgress->setValue(++run->Done);
      });
    }
    post([run, failure](TDBSyncForm& form) {
      form.fDeleting = false;
      form.fRun.reset();
      form.pbProgress->setVisible(false);
      form.lblStatus->setText(FillS(Tr("%d items deleted"), {QString::number(run->Done)}));
      form.UpdateControls();
      if (!failure.isEmpty()) QMessageBox::critical(&form, form.windowTitle(), failure);
    });
  });
}

// Keeps the database item and only changes its file name, instead of deleting it and importing the
// file as a new one. This runs directly on the GUI thread.
void TDBSyncForm::FixRenamedClick() {
  const QList<QTreeWidgetItem*> newNodes = tvNewFiles->selectedItems();
  const QList<QTreeWidgetItem*> missingNodes = tvMissingFiles->selectedItems();
  if (Busy() || newNodes.size() != 1 || missingNodes.size() != 1) return;
  const int missing = tvMissingFiles->indexOfTopLevelItem(missingNodes.first());
  try {
    Ref<IPlaylistItem> item = fDatabase->CreatePlaylistItem(fMissingIDs.value(missing));
    auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(item);
    // The stored item may be of another kind, which has no file name to set; the cast is then
    // null.
    if (!file) throw EMessage(Tr("The missing item is no file item."));
    file->SetFilename(fStorageFolder + newNodes.first()->text(0));
    fDatabase->SavePlaylistItem(item);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    return;
  }
  // The rows go only after the save has succeeded; on failure both lists stay as they were.
  delete newNodes.first();
  delete tvMissingFiles->takeTopLevelItem(missing);
  fMissingIDs.removeAt(missing);
  UpdateControls();
}

void TDBSyncForm::keyPressEvent(QKeyEvent* event) {
  // Escape is kept from QDialog here, which would close the window. The worker ends before its
  // next file or item; the one in progress is completed.
  if (event->key() == Qt::Key_Escape && (fImporting || fDeleting)) {
    *fStop = true;
    return;
  }
  QDialog::keyPressEvent(event);
}

void TDBSyncForm::closeEvent(QCloseEvent* event) {
  // A running import or deletion ends first (Escape stops it); a scan simply stops.
  if (fImporting || fDeleting) {
    // The window stays open until the worker's last callback has cleared the flags and shown the
    // result.
    event->ignore();
    return;
  }
  *fStop = true;
  QDialog::closeEvent(event);
}

}  // namespace velora
