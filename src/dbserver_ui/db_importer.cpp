/*
 * Watches folders for audio and playlist files, imports each into the music database once its size
 * has settled, and then deletes the source. The folder list at the top is stored per database; the
 * monitor's thread runs Pass, which scans the folders into fStatus and imports the ready entries
 * one by one. ScanFile moves an entry from waiting to ready, Import takes it on to done, skipped
 * or error, and later scans decide whether it may start again. fMutex guards the entries and the
 * log name, and is not held during imports, logging or callbacks.
 */
#include "dbserver_ui/db_importer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cerrno>
#include <unistd.h>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/placeholders.h"
#include "application/text_format.h"
#include "base/clock.h"
#include "framework/error_log.h"
#include "framework/progress_indicator.h"
#include "framework/threads.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "model/file_item.h"
#include "model/playlist_item.h"
#include "musicdb_ui/db_import_files_form.h"

namespace velora {

using dbimporter::TImportInfo;
using dbimporter::TImportRow;

// --- folders -----------------------------------------------------------------------------------

namespace {

QString AllImportTaskKeys() {
  return TEnum<TFileImportTask>::Keys().join(u',');
}

// Null when the instance offers no such services; the callers then use the local clock.
IInstanceServices* Services(const Ref<IInstanceData>& iInstance) {
  return dynamic_cast<IInstanceServices*>(iInstance.get());
}

}  // namespace

// The settings object exists from the start, so the persistent field below has something to work
// on even while the override is off.
TDBImporterFolder::TDBImporterFolder(Ref<IInstanceData> instance) : TConfigObject(instance) {
  fImportSettings = CreateObject<TDBImportSettings>(instance);
}

const TClassInfo& TDBImporterFolder::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBImporterFolder>(
      {ClassIDAttribute(QStringLiteral("Folder")), ClassDescriptionAttribute(QStringLiteral("Monitored Folder")),
       ClassTypeDescriptionAttribute(QStringLiteral("Monitored folder"))});
  return info;
}

const TPersistentClass& TDBImporterFolder::PersistentClass() {
  using T = TDBImporterFolder;
  // These names are the keys of the stored configuration; after a rename, values saved earlier
  // would no longer be found.
  static const TPersistentClass cls = TPersistentClass::Declare<T>(&TConfigObject::PersistentClass(), [](TFieldTable<T>& f) {
    f.XMLNodeName(QStringLiteral("DBImporterFolder"));
    f.String(QStringLiteral("Folder"), &T::fFolder);
    f.String(QStringLiteral("DBFolder"), &T::fDBFolder);
    // In the configuration one on/off key per task.
    f.EnumSet(QStringLiteral("ImportTasks"), &T::fImportTasks, QStringLiteral("Task"), AllImportTaskKeys());
    f.OnOff(QStringLiteral("ImportSettingsOverride"), &T::fImportSettingsOverride);
    f.Object(QStringLiteral("ImportSettings"), &T::fImportSettings);
  });
  return cls;
}

const TPersistentClass& TDBImporterFolderList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TDBImporterFolderList>(
      &TConfigObjectList::PersistentClass(), [](TFieldTable<TDBImporterFolderList>& f) { f.XMLNodeName("DBImporterFolders"); });
  return cls;
}

Ref<IBaseList> TDBImporterFolderList::CreateEmpty() {
  return TConfigObjectList::CreatePassive<TDBImporterFolderList>(GetInstance());
}

Ref<IDBImporterFolder> TDBImporterFolderList::GetFolderItem(int iIndex) {
  return Supports<IDBImporterFolder>(TConfigObjectList::GetItem(iIndex));
}

// For the unique ID "ab12" the prefix is "ab12_Folder", which keeps the lists of several databases
// apart in one category. Loading and saving must use the same prefix.
QString TDBImporterFolderList::ConfigPrefix(IDBConnection& iDatabase) { return iDatabase.GetUniqueID() + QStringLiteral("_Folder"); }

void TDBImporterFolderList::LoadFromConfig(IConfiguration& iConfig, IDBConnection& iDatabase) {
  SetConfig(iConfig.ReadMultiSectionValues(kDBImporterCategory, ConfigPrefix(iDatabase)));
}

void TDBImporterFolderList::SaveToConfig(IConfiguration& iConfig, IDBConnection& iDatabase) {
  iConfig.WriteMultiSectionValues(kDBImporterCategory, ConfigPrefix(iDatabase), GetConfig());
}

// --- the monitor -------------------------------------------------------------------------------

namespace {

// Monotonic time, so setting the system clock neither shortens nor stretches the settling and
// retry times.
int64_t NowMs() { return Clock::Current().MonotonicMs(); }

TDateTime FileTime(const QFileInfo& iInfo) {
  return SystemTimeToLocalDateTime(SystemTimePoint(std::chrono::milliseconds(iInfo.lastModified().toMSecsSinceEpoch())));
}

}  // namespace

TDBImporterMonitor::TDBImporterMonitor(Ref<IInstanceData> iInstance, Ref<IMusicDBConnection> iDatabase,
                                       Ref<IDBImporterFolderList> iFolders)
    : fInstance(std::move(iInstance)), fDatabase(std::move(iDatabase)), fFolders(std::move(iFolders)) {}

// The thread uses this object's members, so it has to end before they are destroyed.
TDBImporterMonitor::~TDBImporterMonitor() { Stop(); }

void TDBImporterMonitor::SetLogFileName(const QString& iName) {
  std::lock_guard lock(fMutex);
  fLogFileName = iName;
}

QString TDBImporterMonitor::GetLogFileName() {
  std::lock_guard lock(fMutex);
  return fLogFileName;
}

void TDBImporterMonitor::Start() {
  // A second Start keeps the running thread; after Stop a new one can be started.
  if (fThread) return;
  fThread = std::make_unique<TSimpleThread>(
      false,
      [this](TThreadControl& thread) {
        while (!thread.Terminated()) {
          Pass([&thread] { return thread.Terminated(); });
          if (thread.Terminated()) break;
          // The wait comes after the pass, so the first scan runs at once. Wake ends the wait
          // early.
          thread.WaitForEvent(kPollMs);
        }
      },
      QStringLiteral("DBImporter MonitorThread"));
}

void TDBImporterMonitor::Stop() {
  if (!fThread) return;
  // Pass asks whether to stop only between entries, so an import under way is finished first.
  fThread->Join();
  fThread.reset();
}

void TDBImporterMonitor::Wake() {
  if (fThread) fThread->SignalEvent();
}

// Takes fMutex through GetLogFileName, so callers log after releasing it. A log file that cannot
// be written does not disturb the import; the error goes to OnLog alone.
void TDBImporterMonitor::Log(const QString& iMessage) {
  const QString line = FormatDateTimeEx(QStringLiteral("c"), LocalNow()) + QStringLiteral(": ") + iMessage;
  QString error;
  const QString name = GetLogFileName();
  if (!name.isEmpty()) {
    IInstanceServices* services = Services(fInstance);
    // Expanded anew for each line with the current time, so the target file can change while the
    // monitor runs.
    const QString file = ExpandPlaceholders(name, fInstance, nullptr, 0, services ? services->FakeNow() : LocalNow(), {});
    QFile out(file);
    if (!out.open(QIODevice::Append | QIODevice::Text)) {
      error = FillS(Tr("Error writing to log file %s: %s"), {file, out.errorString()});
    } else {
      QByteArray bytes = line.toUtf8() + '\n';
      // write may only fill the buffer, so a full disk can show up as late as flush; both are
      // checked.
      if (out.write(bytes) != bytes.size() || !out.flush()) error = FillS(Tr("Error writing to log file %s: %s"), {file, out.errorString()});
    }
  }
  if (OnLog) {
    // Runs on the thread that logs, which is the monitor's own during a pass.
    OnLog(line);
    if (!error.isEmpty()) OnLog(error);
  }
}

void TDBImporterMonitor::Refresh() {
  {
    // Walks from the end, so an erase does not shift the indexes still to visit. With a limit of 3
    // and five entries it looks at indexes 4 and 3 and leaves 0 to 2 alone.
    std::lock_guard lock(fMutex);
    // Beyond the rows shown only results go: an entry of a file still in a folder holds its
    // settling time, its retry time or its skip. Dropped and found again as new at every pass,
    // the files of a folder holding more than fit would never settle, and none would be imported.
    // (Only this thread removes entries, so the one at work is never freed under the import.)
    for (size_t i = fStatus.size(); i > size_t(kMaxRows); --i)
      if (fStatus[i - 1]->State == isDone) fStatus.erase(fStatus.begin() + qsizetype(i - 1));
  }
  // Called without the lock, because a handler that fetches Rows needs it.
  if (OnRefresh) OnRefresh();
}

// Does not lock; Rows calls it while holding fMutex.
QString TDBImporterMonitor::StatusText(const TImportInfo& iInfo) {
  QString text = TEnum<dbimporter::TImportState>::ToCaption(iInfo.State);
  if (iInfo.State == isDone) text += QStringLiteral(", ID: ") + iInfo.ID;
  if (iInfo.State == isError || iInfo.State == isSkipped) text += QStringLiteral(": ") + iInfo.ErrorMessage;
  return text;
}

std::vector<TImportRow> TDBImporterMonitor::Rows() {
  std::lock_guard lock(fMutex);
  // The texts are copied under the lock, so the caller can keep the rows after their entries are
  // gone. New finds are inserted at the front, so the latest come first.
  std::vector<TImportRow> rows;
  for (const auto& e : fStatus) {
    if (rows.size() >= size_t(kMaxRows)) break;
    rows.push_back({e->TimeFound, e->Filename, StatusText(*e), e->State});
  }
  return rows;
}

// Each round searches from the front again, since Refresh may have removed entries in between.
// Import leaves its entry done, skipped or failed, so it is not picked twice and the loop ends
// when nothing is ready. An empty iStop means no early end.
void TDBImporterMonitor::Pass(const std::function<bool()>& iStop) {
  Scan();
  Refresh();
  for (;;) {
    if (iStop && iStop()) return;
    TImportInfo* entry = nullptr;
    {
      std::lock_guard lock(fMutex);
      for (auto it = fStatus.begin(); it != fStatus.end() && !entry; ++it)
        if ((*it)->State == isReady) entry = it->get();
      if (!entry) return;
      entry->State = isUploading;
    }
    Refresh();
    Import(*entry);
    Refresh();
  }
}

void TDBImporterMonitor::Scan() {
  // The scan works on a copy, so it sees one state of the list from start to end.
  auto folders = std::dynamic_pointer_cast<IDBImporterFolderList>(fFolders->Clone());
  {
    std::lock_guard lock(fMutex);
    // First half of a mark and sweep: ScanFile marks what it still finds, and the end of Scan
    // removes the rest.
    for (auto& e : fStatus) e->Marked = false;
  }
  IFactory& factory = FactoryOf(fInstance);
  for (int f = 0; folders && f < folders->GetCount(); ++f) {
    Ref<IDBImporterFolder> folder = folders->GetFolderItem(f);
    // An empty path has to be skipped, as QDir would list the current directory for it. Files of a
    // disabled folder stay unmarked and so leave the list.
    if (!folder || !folder->GetEnabled() || folder->GetFolder().isEmpty()) continue;
    const QFileInfoList files =
        QDir(folder->GetFolder()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& file : files) {
      const QString path = file.absoluteFilePath();
      if (!factory.IsAudioFile(path) && !factory.IsPlaylistFile(path)) continue;
      ScanFile(folder, path, file.size(), FileTime(file));
    }
  }
  std::lock_guard lock(fMutex);
  // Done entries are kept although their file is gone, since the import itself deleted it; Refresh
  // trims them later.
  std::erase_if(fStatus, [](const std::unique_ptr<TImportInfo>& e) { return !e->Marked && e->State != isDone; });
}

// Handles one sighting of a file in three steps whose order matters: drop a finished entry that
// may start over, advance a waiting one, then add an entry if none is left. A file seen with 500
// bytes and later with 800 starts its wait again; seen with 800 once more after at least
// kStableMs, it becomes ready.
void TDBImporterMonitor::ScanFile(const Ref<IDBImporterFolder>& iFolder, const QString& iPath, int64_t iSize, TDateTime iTime) {
  QStringList lines;
  {
    std::lock_guard lock(fMutex);
    const int64_t now = NowMs();
    // Names compare exactly: "A.mp3" and "a.mp3" are two files here.
    auto it = std::find_if(fStatus.begin(), fStatus.end(), [&](const auto& e) { return e->Filename == iPath; });
    TImportInfo* entry = it == fStatus.end() ? nullptr : it->get();
    if (entry) {
      const bool unchanged = entry->FileSize == iSize && entry->TimeStamp == iTime;
      bool drop = false;
      switch (entry->State) {
        // The import deleted the source, so a file under this name is a new one.
        case isDone: drop = true; break;
        // A file already in the database whose source could not be deleted stays an error while
        // it is the same file: importing it again would only add a copy every minute.
        case isError: drop = !unchanged || (!entry->Uploaded && now - entry->ErrorTickCount >= kRetryMs); break;
        // Unlike an error, a skip is not retried after a time, only when size or time stamp
        // differ.
        case isSkipped: drop = !unchanged; break;
        default: break;
      }
      if (drop) {
        fStatus.erase(it);
        entry = nullptr;
      }
    }
    if (entry && entry->State == isWaiting) {
      if (entry->FileSize == iSize) {
        if (now - entry->FileSizeAt >= kStableMs) {
          lines << FillS(Tr("%s: ready, %d bytes"), {iPath, QString::number(iSize)});
          entry->State = isReady;
          // Import works with this copy, so later edits of the folder do not affect a file that is
          // already ready.
          entry->Folder = std::dynamic_pointer_cast<IDBImporterFolder>(iFolder->Clone());
        }
      } else {
        lines << FillS(Tr("%s: changed, %d bytes"), {iPath, QString::number(iSize)});
        entry->FileSize = iSize;
        entry->FileSizeAt = now;
      }
    }
    if (!entry) {
      lines << FillS(Tr("%s: discovered, %d bytes"), {iPath, QString::number(iSize)});
      auto info = std::make_unique<TImportInfo>();
      info->TimeFound = LocalNow();
      info->Filename = iPath;
      info->FileSize = iSize;
      info->FileSizeAt = now;
      entry = info.get();
      // Moving the unique_ptr does not move the object, so entry stays valid for the lines below.
      fStatus.insert(fStatus.begin(), std::move(info));
    }
    entry->Marked = true;
    entry->TimeStamp = iTime;
  }
  for (const QString& line : lines) Log(line);
}

// Expects an entry that Pass has set to uploading and whose Folder was filled in by ScanFile.
// Folder and name are taken out under the lock, so the slow work runs without it.
void TDBImporterMonitor::Import(TImportInfo& ioEntry) {
  Ref<IDBImporterFolder> folder;
  QString filename;
  {
    std::lock_guard lock(fMutex);
    folder = std::move(ioEntry.Folder);
    ioEntry.Folder.reset();
    filename = ioEntry.Filename;
  }
  // Sets all result fields under one lock, so Rows cannot show a new state with an old message.
  auto finish = [&](dbimporter::TImportState state, const QString& id, const QString& error, bool uploaded) {
    std::lock_guard lock(fMutex);
    ioEntry.State = state;
    ioEntry.ID = id;
    ioEntry.ErrorMessage = error;
    ioEntry.Uploaded = uploaded;
    if (state == isError) ioEntry.ErrorTickCount = NowMs();
  };
  // Declared outside the try so the handlers know how far it got: false means the import failed
  // and is retried after kRetryMs, true means only the clean-up failed.
  bool uploaded = false;
  QString id;
  try {
    IFactory& factory = FactoryOf(fInstance);
    Ref<IPlaylistItem> item = factory.CreatePlaylistItemFromFile(filename, folder->GetImportTasks(), nullptr);
    item->SetDatabase({});
    item->SetDatabaseID({});

    Ref<IDBImportSettings> settings = CreateObject<TDBImportSettings>(fInstance);
    if (folder->GetImportSettingsOverride()) {
      // A folder's own settings win; otherwise those of the target database folder apply.
      settings = std::dynamic_pointer_cast<IDBImportSettings>(folder->GetImportSettings()->Clone());
    } else {
      settings->LoadForFolder(*fDatabase, folder->GetDBFolder());
    }
    // An unknown type in the settings keeps the one the item got from the file.
    if (settings->GetItemType() != pitUnknown) item->SetItemType(settings->GetItemType());

    TDBImportEntryParams params;
    params.Item = item;
    params.Folder = folder->GetDBFolder();
    params.Storage = settings->GetStorage();
    params.Policy = settings->GetOverwritePolicy();
    if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(item)) {
      const QString problem = item->ErrorCheck();
      if (!problem.isEmpty()) throw EMessage(problem);
      params.Condition = settings->GetTranscodeCondition();
      // An encoder is needed only if a conversion can happen; a registered one is preferred to
      // TBassFileEncoder.
      if (params.Condition != tcNever) {
        params.TranscodeSettings = std::dynamic_pointer_cast<IFileEncoderSettings>(settings->GetTranscodeSettings()->Clone());
        params.Encoder = std::dynamic_pointer_cast<IFileEncoder>(factory.TryCreateObject(QString::fromLatin1(IFileEncoder::IID), 0));
        if (!params.Encoder) params.Encoder = CreateObject<TBassFileEncoder>(fInstance);
      }
      file->ReleaseFileTypeHandler();
      // What a placeholder takes from the item stays one folder name inside the storage.
      IInstanceServices* services = Services(fInstance);
      const QString subfolder = ExpandPlaceholders(settings->GetStorageSubfolder(), fInstance, item, 0,
                                                   services ? services->FakeNow() : LocalNow(), {}, EscapeFileNamePlaceholder);
      // "Pop" becomes "Pop/", logged for song.mp3 as "Pop/song.mp3"; an empty subfolder adds
      // nothing.
      params.TargetFilename = subfolder.isEmpty() ? QString() : subfolder + u'/';
      Log(FillS(Tr("%s: uploading: storage %s, filename %s, folder %s, policy %s"),
                {filename, params.Storage, params.TargetFilename + QFileInfo(file->GetFilename()).fileName(), params.Folder,
                 TEnum<TDBOverwritePolicy>::ToKey(params.Policy)}));
    }
    // The queue's stages: only the conversion is shown, the upload is already.
    auto onStage = [&](velora::TImportState stage) {
      if (stage != velora::isConverting) return;
      Log(FillS(Tr("%s: converting"), {filename}));
      {
        std::lock_guard lock(fMutex);
        ioEntry.State = isConverting;
      }
      Refresh();
    };
    Ref<IPlaylistItem> stored =
        ImportQueueEntry(*fDatabase, params, std::make_shared<TDummyProgressIndicator>(), onStage, {});
    // Set before the delete, which may throw: the file is in the database from here on.
    uploaded = true;
    id = stored ? stored->GetDatabaseID() : QString();
    {
      std::lock_guard lock(fMutex);
      ioEntry.ID = id;
    }

    const QByteArray local = QFile::encodeName(filename);
    // The source goes only after the import has returned, so a failed import never loses the file.
    if (::unlink(local.constData()) != 0) throw EMessage(FillS(Tr("Unable to delete file, error %d"), {QString::number(errno)}));
    // For "a.mp3" this is "a.mp3.vmd"; the result is ignored, so a missing one does no harm.
    QFile::remove(filename + QStringLiteral(".vmd"));
    Log(FillS(Tr("%s: done, ID: %s"), {filename, id}));
    finish(isDone, id, {}, true);
  } catch (const EFileExists& e) {
    Log(FillS(Tr("%s: error: %s"), {filename, e.Message()}));
    // This handler has to stand before the general one, which would turn the skip into an error
    // with timed retries.
    finish(isSkipped, id, e.Message(), uploaded);
  } catch (const std::exception& e) {
    const QString message = ErrorText(e);
    Log(FillS(Tr("%s: error: %s"), {filename, message}));
    finish(isError, id, message, uploaded);
  }
}

}  // namespace velora
