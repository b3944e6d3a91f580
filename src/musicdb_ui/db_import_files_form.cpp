/*
 * Imports a queue of playlist items into a music database, one at a time, with the conversion and
 * upload on a pool thread and the queue and widgets on the GUI thread. StartNext copies the next
 * open entry and the settings into a job and starts ImportQueueEntry on the worker. Stages and the
 * outcome come back as queued calls to EntryStage and EntryDone, and EntryDone starts the
 * following entry until the queue ends or Stop was pressed. fJob marks the job whose reports still
 * count; fCancel and the job's progress object carry the Stop.
 */
#include "musicdb_ui/db_import_files_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QThreadPool>
#include <QUuid>
#include <QVBoxLayout>

#include "application/instance_services.h"
#include "application/placeholders.h"
#include "application/text_format.h"
#include "framework/paths.h"
#include "framework/system_helpers.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/config_form.h"
#include "gui/gui_layout.h"
#include "model/file_item.h"
#include "model/playlist_item.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/db_gui_helpers.h"

namespace velora {

// --- the queue ---------------------------------------------------------------------------------

void TDBImportFilesPlaylist::CreateMetadata(const Ref<IInterface>&, Ref<IInterface>& metadata) {
  metadata = CreateObject<TDBImportFilesPlaylistItemMetadata>(GetInstance(), this);
}

// The cast rests on CreateMetadata giving the entries this kind of metadata. The dialog uses the
// answer without a null check, so the two have to change together.
Ref<IDBImportFilesPlaylistItemMetadata> TDBImportFilesPlaylist::ImportMetadata(int iIndex) {
  return std::dynamic_pointer_cast<IDBImportFilesPlaylistItemMetadata>(GetMetadata(iIndex));
}

// --- the view ----------------------------------------------------------------------------------

TDBImportFilesTextPlaylistTreeView::TDBImportFilesTextPlaylistTreeView(QWidget* owner,
                                                                       const Ref<IPlaylist>& playlist,
                                                                       Ref<IInstanceData> instance)
    : TTextPlaylistTreeView(owner, playlist, QStringLiteral("ImportFilesPlaylist"), std::move(instance)) {
  // Takes the captions the base class has set up and appends one, so the base columns keep their
  // numbers and the new one gets the next: after five columns it is number 5.
  QStringList captions;
  for (int i = 0; i < model()->columnCount(); ++i) captions << model()->headerData(i, Qt::Horizontal).toString();
  fStatusColumn = int(captions.size());
  captions << Tr("Status");
  SetColumns(captions);
  // Has to follow SetColumns, since the header has no such section before.
  header()->resizeSection(fStatusColumn, 200);
  UseColumns(GetDefaultColumns());
  // The same set that EndRun restores after a run; a change here belongs there too.
  SetPlaylistOptions(TTextPlaylistTreeViewOptions{poEditItem});
}

TTextPlaylistTreeViewColumns TDBImportFilesTextPlaylistTreeView::GetDefaultColumns() const {
  TTextPlaylistTreeViewColumns columns = TTextPlaylistTreeView::GetDefaultColumns();
  columns.Exclude(colTime);
  return columns;
}

// The ID is added only for a stored entry and the message only for a failed one; the other states
// show their caption alone.
QString TDBImportFilesTextPlaylistTreeView::StatusText(TImportState state, const QString& databaseID,
                                                       const QString& error) {
  QString text = Translate(TEnum<TImportState>::ToCaption(state));
  if (state == isOK) text += FillS(Tr(", ID: %s"), {databaseID});
  if (state == isError) text += QStringLiteral(": ") + error;
  return text;
}

// Null for nodes that are no playlist items and for a view without a playlist; the status cell
// then stays without text and picture.
Ref<IDBImportFilesPlaylistItemMetadata> TDBImportFilesTextPlaylistTreeView::MetadataOf(
    const TListTreeNode& node) const {
  auto item = std::dynamic_pointer_cast<IPlaylistItem>(node.item);
  if (!item || !fPlaylist || node.kind != LIST_NODE_ITEM) return nullptr;
  return std::dynamic_pointer_cast<IDBImportFilesPlaylistItemMetadata>(fPlaylist->GetMetadataOfItem(item));
}

QString TDBImportFilesTextPlaylistTreeView::GetNodeText(const TListTreeNode& node, int column) const {
  if (column != fStatusColumn) return TTextPlaylistTreeView::GetNodeText(node, column);
  Ref<IDBImportFilesPlaylistItemMetadata> metadata = MetadataOf(node);
  if (!metadata) return {};
  auto item = std::dynamic_pointer_cast<IPlaylistItem>(node.item);
  // The item needs no check of its own, because MetadataOf answers null for a node without one.
  return StatusText(metadata->GetImportState(), item->GetDatabaseID(), metadata->GetErrorMessage());
}

QVariant TDBImportFilesTextPlaylistTreeView::GetNodeImage(const TListTreeNode& node, int column) const {
  if (column != fStatusColumn) return TTextPlaylistTreeView::GetNodeImage(node, column);
  Ref<IDBImportFilesPlaylistItemMetadata> metadata = MetadataOf(node);
  if (!metadata) return {};
  QStyle::StandardPixmap pixmap;
  switch (metadata->GetImportState()) {
    case isConverting: pixmap = QStyle::SP_BrowserReload; break;
    case isUploading: pixmap = QStyle::SP_ArrowUp; break;
    case isOK: pixmap = QStyle::SP_DialogApplyButton; break;
    case isError: pixmap = QStyle::SP_DialogCancelButton; break;
    default: return {};
  }
  return style()->standardIcon(pixmap);
}

// --- one entry, on the worker ------------------------------------------------------------------

namespace {

// A folder of this run alone below the system's temporary folder, readable by the user only.
QString MakePrivateTempFolder() {
  // A new UUID for each call gives each conversion its own folder, so the converted file can keep
  // its plain title without meeting another of the same name.
  const QString folder = QDir(GetTempFolder()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
  if (!QDir().mkpath(folder) ||
      !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
    throw EMessage(FillS(Tr("Unable to create temporary directory %s"), {folder}));
  return folder;
}

}  // namespace

// Runs on the worker and touches no widget. It has three outcomes: the stored item, null when the
// user stopped in time, or an exception. onStage has to be callable; beforeUpload may be empty.
Ref<IPlaylistItem> ImportQueueEntry(IMusicDBConnection& database, const TDBImportEntryParams& params,
                                    const Ref<IProgressIndicator>& progress,
                                    const std::function<void(TImportState)>& onStage,
                                    const std::function<void()>& beforeUpload) {
  Ref<IPlaylistItem> item = params.Item;
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(item);
  // An item without a file has nothing to convert or upload, so it reports no stage and does not
  // look at the progress.
  if (!file) {
    // The caller has stripped the item of its database and ID, so both are put back here to save
    // over the existing entry. Without an ID the item is added to the folder as a new one.
    if (params.ReplaceMode && !params.ReplaceID.isEmpty()) {
      item->SetDatabase(params.UniqueID);
      item->SetDatabaseID(params.ReplaceID);
      database.SavePlaylistItem(item);
      return item;
    }
    return database.SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, params.Folder);
  }

  QString convertedFolder;
  // Called on each way out of the block below. Clearing the path makes a second call do nothing.
  auto removeConverted = [&] {
    if (!convertedFolder.isEmpty()) QDir(convertedFolder).removeRecursively();
    convertedFolder.clear();
  };
  try {
    // The tests rely on their order: the settings are filled in only when the condition is not
    // tcNever, and the encoder may be null. Without an encoder the file is uploaded as it is.
    if (params.Condition != tcNever && params.Encoder &&
        params.Encoder->MustTranscode(params.TranscodeSettings, file->CreateFileData(), params.Condition)) {
      onStage(isConverting);
      convertedFolder = MakePrivateTempFolder();
      // The title "song" and the extension "mp3" give "song.mp3" in the new folder; this name is
      // also the one used in the storage.
      QString target = QDir(convertedFolder).filePath(ExtractFileTitle(QFileInfo(file->GetFilename()).fileName()) +
                                                      u'.' + params.TranscodeSettings->GetExtension());
      params.Encoder->EncodeFileData(params.TranscodeSettings, file->CreateFileData(), target, progress);
      // The encoder may return normally after a Stop, so the flag is asked before its output can
      // be uploaded.
      if (progress->WasCanceled()) {
        removeConverted();
        return nullptr;
      }
      // Changes the job's clone alone; the queue's entry still names the source file.
      file->SetFilename(target);
    }
    onStage(isUploading);
    // Runs before the last look at the flag, so a Stop that arrives during the hook still prevents
    // the upload.
    if (beforeUpload) beforeUpload();
    // Once the copy has begun the item is stored; a Stop from then on ends the run after it.
    if (progress->WasCanceled()) {
      removeConverted();
      return nullptr;
    }
    // TargetFilename is a prefix, either empty or ending in a slash: "Jazz/" and "song.mp3" give
    // "Jazz/song.mp3".
    const QString name = QFileInfo(file->GetFilename()).fileName();
    Ref<IFilePlaylistItem> stored =
        database.UploadFile(file->GetFilename(), file, params.Storage, params.TargetFilename + name, params.Folder,
                            params.ReplaceID, params.Policy, progress);
    // Not earlier, since the upload reads from this folder.
    removeConverted();
    return stored;
  } catch (...) {
    // The converted file goes even when the encoding or upload fails; the exception is passed on
    // for the worker to record.
    removeConverted();
    throw;
  }
}

// --- the dialog --------------------------------------------------------------------------------

struct TDBImportFilesForm::TJob {
  // A job is shared by the form and the worker. The worker writes Result, Error and Canceled, and
  // the form reads them only in EntryDone, which is posted after the last write. Progress is the
  // one part both use during the work.
  int Index = 0;
  TDBImportEntryParams Params;
  // Exists from the start, so a Stop pressed before the worker begins is not lost.
  Ref<IProgressIndicator> Progress = std::make_shared<TDummyProgressIndicator>();
  std::function<void()> BeforeUpload;
  Ref<IPlaylistItem> Result;
  // Empty means no error, so a failure has to leave some text here.
  QString Error;
  bool Canceled = false;
};

TDBImportFilesForm::TDBImportFilesForm(QWidget* owner, const QString& defaultFolder, bool replaceMode,
                                       const Ref<IPlaylist>& playlist, Ref<TBaseDBConnection> database,
                                       Ref<IInstanceData> instance)
    : QDialog(owner), fInstance(std::move(instance)), fDatabase(std::move(database)),
      fReplaceMode(replaceMode), fDefaultFolder(defaultFolder) {
  setObjectName(QStringLiteral("DBImportFilesForm"));
  setWindowTitle(Tr("Import Files"));
  fQueue = CreateObject<TDBImportFilesPlaylist>(fInstance);
  if (playlist) fQueue->Assign(playlist);
  fSettings = CreateObject<TDBImportSettings>(fInstance);

  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(Tr("Files to import"), this);
  group->setObjectName(QStringLiteral("gbFiles"));
  auto* groupLayout = new QVBoxLayout(group);
  tvFiles = new TDBImportFilesTextPlaylistTreeView(group, fQueue, fInstance);
  tvFiles->setObjectName(QStringLiteral("tvFiles"));
  groupLayout->addWidget(tvFiles);
  layout->addWidget(group, 1);

  auto* row = new QHBoxLayout;
  auto* label = new QLabel(Tr("Folder:"), this);
  cbFolder = new QComboBox(this);
  cbFolder->setObjectName(QStringLiteral("cbFolder"));
  label->setBuddy(cbFolder);
  btnAdvanced = new QPushButton(Tr("Advanced Settings..."), this);
  btnAdvanced->setObjectName(QStringLiteral("btnAdvanced"));
  btnStart = new QPushButton(Tr("Start import"), this);
  btnStart->setObjectName(QStringLiteral("btnStart"));
  btnClose = new QPushButton(Tr("Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  row->addWidget(label);
  row->addWidget(cbFolder, 1);
  row->addWidget(btnAdvanced);
  row->addStretch();
  row->addWidget(btnStart);
  row->addWidget(btnClose);
  layout->addLayout(row);
  FitToScreen(this, QSize(760, 420));

  FillFolderComboBox(GetFolderList(fDatabase->GetFolders({}), true), cbFolder, fDefaultFolder);
  // In replace mode the folder cannot be chosen, but it still counts: its settings apply, and
  // entries from another database are added to it.
  cbFolder->setEnabled(!fReplaceMode);
  // For this run only: nothing goes back to the database.
  connect(btnAdvanced, &QPushButton::clicked, this, [this] {
    if (Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(fInstance, fSettings))
      adapter->ConfigureObject(fInstance, fSettings, fDatabase.get());
  });
  btnAdvanced->setEnabled(FindConfigFormAdapter(fInstance, fSettings) != nullptr);
  connect(cbFolder, &QComboBox::currentIndexChanged, this, [this] { FolderChanged(); });
  connect(btnStart, &QPushButton::clicked, this, [this] { StartStopClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
  // Filling the box changed its index before the signal was connected, so the settings of the
  // first folder are loaded here, once.
  FolderChanged();
}

TDBImportFilesForm::~TDBImportFilesForm() {
  // A worker still at work finds the job cancelled and its form gone.
  if (fJob) fJob->Progress->Cancel();
}

QString TDBImportFilesForm::ChosenFolder() const { return cbFolder->currentData(Qt::UserRole).toString(); }

void TDBImportFilesForm::FolderChanged() {
  try {
    fSettings->LoadForFolder(*fDatabase, ChosenFolder());
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
  }
}

// One button for both directions. A Stop sets fCancel, which keeps StartNext from taking another
// entry, and cancels the progress, which reaches the worker. The run itself ends later, when the
// job reports back.
void TDBImportFilesForm::StartStopClick() {
  if (fRunning) {
    fCancel = true;
    if (fJob) fJob->Progress->Cancel();
    return;
  }
  // Checked before any state changes, so a refusal leaves the dialog idle.
  if (fSettings->GetStorage().isEmpty()) {
    QMessageBox::critical(this, windowTitle(), Tr("Destination storage was not specified."));
    return;
  }
  // A Stop from the previous run would otherwise end this one before its first entry.
  fCancel = false;
  fRunning = true;
  // No options at all, so entries cannot be edited while the run works through them.
  tvFiles->SetPlaylistOptions({});
  btnStart->setText(Tr("Stop import"));
  StartNext(0);
}

// Starts at most one job and returns; the loop only steps over entries that need no work. With the
// states OK, error and new, a start from 0 takes entry 1, and EntryDone then calls with 2. Folder
// and settings are read again for each entry.
void TDBImportFilesForm::StartNext(int from) {
  for (int index = from; index < fQueue->GetCount(); ++index) {
    if (fCancel) break;
    Ref<IDBImportFilesPlaylistItemMetadata> metadata = fQueue->ImportMetadata(index);
    const TImportState state = metadata->GetImportState();
    // Stored entries are passed over, so another start takes up just the failed and the untouched
    // ones.
    if (state != isNew && state != isError) continue;
    tvFiles->scrollTo(tvFiles->model()->index(index, 0));
    Ref<IPlaylistItem> queued = fQueue->GetItem(index);
    if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(queued)) file->ReleaseFileTypeHandler();
    auto job = std::make_shared<TJob>();
    job->Index = index;
    TDBImportEntryParams& p = job->Params;
    // The worker changes its item's file name and IDs, so it gets a copy while the view goes on
    // reading the queue's own.
    p.Item = std::dynamic_pointer_cast<IPlaylistItem>(queued->Clone());
    p.ReplaceMode = fReplaceMode;
    p.UniqueID = fDatabase->GetUniqueID();
    // Replacing makes sense only for an entry that comes from this same database; one from
    // elsewhere has a foreign ID and is added as new, with the configured policy.
    if (fReplaceMode && queued->GetDatabase() == p.UniqueID) {
      p.ReplaceID = queued->GetDatabaseID();
      p.Policy = opRename;
    } else {
      p.Folder = ChosenFolder();
      p.Policy = fSettings->GetOverwritePolicy();
      if (fSettings->GetItemType() != pitUnknown) p.Item->SetItemType(fSettings->GetItemType());
    }
    // Done after the ID to replace was taken from the queued item, so the copy starts without an
    // identity.
    p.Item->SetDatabase({});
    p.Item->SetDatabaseID({});
    p.Storage = fSettings->GetStorage();
    p.Condition = fSettings->GetTranscodeCondition();
    if (p.Condition != tcNever) {
      // A copy again, so that opening the advanced settings during a run does not change a
      // conversion at work.
      p.TranscodeSettings = std::dynamic_pointer_cast<IFileEncoderSettings>(fSettings->GetTranscodeSettings()->Clone());
      IInstanceServices* services = dynamic_cast<IInstanceServices*>(fInstance.get());
      if (IFactory* factory = services ? services->GetFactory() : nullptr)
        p.Encoder = std::dynamic_pointer_cast<IFileEncoder>(
            factory->TryCreateObject(QString::fromLatin1(IFileEncoder::IID), 0));
      // Used when the factory is missing or offers no encoder.
      if (!p.Encoder) p.Encoder = CreateObject<TBassFileEncoder>(fInstance);
    }
    // What a placeholder takes from the item stays one folder name: it cannot climb out of the
    // storage or add folders.
    IInstanceServices* services = dynamic_cast<IInstanceServices*>(fInstance.get());
    const QString subfolder =
        ExpandPlaceholders(fSettings->GetStorageSubfolder(), fInstance, queued, 0,
                           services ? services->FakeNow() : LocalNow(), {}, EscapeFileNamePlaceholder);
    // The slash is added only to a real subfolder; without one the file goes to the top of the
    // storage.
    p.TargetFilename = subfolder.isEmpty() ? QString() : subfolder + u'/';
    // The hook is copied together with the index because it runs on the worker, where the form may
    // already be gone.
    if (OnBeforeUpload) job->BeforeUpload = [hook = OnBeforeUpload, index] { hook(index); };
    fJob = job;

    // Turns null when the form is destroyed. The worker only carries it along; it is tested on the
    // GUI thread, where the form is also deleted, so it cannot vanish between test and use.
    QPointer<TDBImportFilesForm> self(this);
    // A reference of its own keeps the connection alive for a worker that outlasts the form.
    Ref<TBaseDBConnection> database = fDatabase;
    QThreadPool::globalInstance()->start([job, database, self] {
      // Posts to the application object and not to the form, which may no longer exist. Queued
      // calls to one receiver run in the order they were posted, so the stages arrive before the
      // outcome.
      auto post = [self](std::function<void(TDBImportFilesForm&)> f) {
        QMetaObject::invokeMethod(
            qApp, [self, f = std::move(f)] { if (self) f(*self); }, Qt::QueuedConnection);
      };
      try {
        job->Result = ImportQueueEntry(
            *database, job->Params, job->Progress,
            [&](TImportState state) { post([job, state](TDBImportFilesForm& form) { form.EntryStage(job, state); }); },
            job->BeforeUpload);
        job->Canceled = !job->Result;
      } catch (const std::exception& e) {
        job->Error = QString::fromUtf8(e.what());
        // EntryDone takes an empty error for success and would then assign a null result.
        if (job->Error.isEmpty()) job->Error = QStringLiteral("?");
      }
      // Posted after a caught exception as well; without it fRunning would stay set and the dialog
      // could not be closed.
      post([job](TDBImportFilesForm& form) { form.EntryDone(job); });
    });
    // The next entry is started by EntryDone, which keeps the run to one job at a time.
    return;
  }
  EndRun();
}

void TDBImportFilesForm::EntryStage(const std::shared_ptr<TJob>& job, TImportState state) {
  if (job != fJob || job->Index >= fQueue->GetCount()) return;
  fQueue->ImportMetadata(job->Index)->SetImportState(state);
}

void TDBImportFilesForm::EntryDone(const std::shared_ptr<TJob>& job) {
  if (job != fJob) return;
  // Released before StartNext, which puts the next job here.
  fJob.reset();
  if (job->Index < fQueue->GetCount()) {
    Ref<IDBImportFilesPlaylistItemMetadata> metadata = fQueue->ImportMetadata(job->Index);
    if (!job->Error.isEmpty()) {
      metadata->SetErrorMessage(job->Error);
      metadata->SetImportState(isError);
    } else if (job->Canceled) {
      // Back to new, so the next start takes the entry up again.
      metadata->SetImportState(isNew);
      EndRun();
      return;
    } else {
      // Assigned before the state changes, because the status text for isOK shows the ID that
      // comes with the stored item.
      fQueue->GetItem(job->Index)->Assign(job->Result);
      fAddedSomething = true;
      metadata->SetImportState(isOK);
    }
  }
  // A failed entry does not end the run. If Stop came after the upload had begun, the entry is
  // still marked as stored and fCancel ends the run in this call.
  StartNext(job->Index + 1);
}

// Reached when the queue is finished, when StartNext sees the Stop, and when a job reports that it
// was cancelled.
void TDBImportFilesForm::EndRun() {
  fRunning = false;
  tvFiles->SetPlaylistOptions(TTextPlaylistTreeViewOptions{poEditItem});
  btnStart->setText(Tr("Start import"));
}

void TDBImportFilesForm::closeEvent(QCloseEvent* event) {
  if (fRunning) {
    // The window stays open during a run; it has to be stopped first and the current entry has to
    // report back.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
  if (OnRelease) OnRelease(*this);
}

// Escape comes here directly, so it needs the same guard as closeEvent.
void TDBImportFilesForm::reject() {
  if (fRunning) return;
  QDialog::reject();
}

}  // namespace velora
