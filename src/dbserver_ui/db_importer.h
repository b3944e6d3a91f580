// The database auto importer's work: watched folders (each with the database folder its items go
// into, the import tasks, and optionally import settings of its own) and the monitor that polls
// them, waits until a new file has stopped growing, imports it into the music database (local or
// through the network client), optionally converting it first, and deletes the source.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "application/config_object.h"
#include "application/config_object_list.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_import_settings.h"

namespace velora {

class TSimpleThread;

inline const QString kDBImporterCategory = QStringLiteral("dbimporter");

class IDBImporterFolder : public virtual IConfigObject {
public:
  static constexpr const char* IID = "{C4E1A7B2-5D39-4F86-A0B3-8E27D15F9C64}";
  virtual QString GetFolder() = 0;
  virtual void SetFolder(const QString& iValue) = 0;
  virtual QString GetDBFolder() = 0;
  virtual void SetDBFolder(const QString& iValue) = 0;
  virtual TFileImportTasks GetImportTasks() = 0;
  virtual void SetImportTasks(TFileImportTasks iValue) = 0;
  virtual bool GetImportSettingsOverride() = 0;
  virtual void SetImportSettingsOverride(bool iValue) = 0;
  // The folder's own settings object, not a copy.
  virtual Ref<IDBImportSettings> GetImportSettings() = 0;
};

class TDBImporterFolder : public TConfigObject, public virtual IDBImporterFolder {
public:
  explicit TDBImporterFolder(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetFolder() override { return GetLocked(fFolder); }
  void SetFolder(const QString& iValue) override { SetLocked(fFolder, iValue); }
  QString GetDBFolder() override { return GetLocked(fDBFolder); }
  void SetDBFolder(const QString& iValue) override { SetLocked(fDBFolder, iValue); }
  TFileImportTasks GetImportTasks() override { return GetLocked(fImportTasks); }
  void SetImportTasks(TFileImportTasks iValue) override { SetLocked(fImportTasks, iValue); }
  bool GetImportSettingsOverride() override { return GetLocked(fImportSettingsOverride); }
  void SetImportSettingsOverride(bool iValue) override { SetLocked(fImportSettingsOverride, iValue); }
  Ref<IDBImportSettings> GetImportSettings() override { return GetLocked(fImportSettings); }

private:
  QString fFolder;
  QString fDBFolder;
  TFileImportTasks fImportTasks = kAllFileImportTasks;
  bool fImportSettingsOverride = false;
  Ref<IDBImportSettings> fImportSettings;
};

class IDBImporterFolderList : public virtual IConfigObjectList {
public:
  static constexpr const char* IID = "{7A20D6E3-B14F-4C95-8D6A-F3E09B41C257}";
  virtual Ref<IDBImporterFolder> GetFolderItem(int iIndex) = 0;
};

class TDBImporterFolderList : public TConfigObjectList, public virtual IDBImporterFolderList {
public:
  using TConfigObjectList::TConfigObjectList;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QStringLiteral("{E85B3C10-47D2-4A1F-9B6E-2D0C7A94F531}"); }
  QString GetItemGUID() override { return QString::fromLatin1(IDBImporterFolder::IID); }
  Ref<IBaseList> CreateEmpty() override;
  Ref<IDBImporterFolder> GetItem(int iIndex) { return GetFolderItem(iIndex); }
  Ref<IDBImporterFolder> GetFolderItem(int iIndex) override;

  // The configuration prefix of a database's folders: "<unique ID>_Folder".
  static QString ConfigPrefix(IDBConnection& iDatabase);
  void LoadFromConfig(IConfiguration& iConfig, IDBConnection& iDatabase);
  void SaveToConfig(IConfiguration& iConfig, IDBConnection& iDatabase);
};

namespace dbimporter {

VELORA_ENUM(TImportState, "is", (isWaiting, isReady, isConverting, isUploading, isDone, isError, isSkipped),
            ("Waiting...", "Ready for upload", "Converting...", "Uploading...", "Done", "Error", "Skipped"))

// One file of the status list.
struct TImportInfo {
  TDateTime TimeFound = 0;
  QString Filename;
  int64_t FileSize = 0;
  int64_t FileSizeAt = 0;  // monotonic ms when that size was first seen
  TDateTime TimeStamp = 0;
  TImportState State = isWaiting;
  QString ErrorMessage;
  int64_t ErrorTickCount = 0;
  QString ID;
  bool Marked = false;
  // Set once the file is in the database: an unchanged source that could not be deleted is not
  // sent a second time.
  bool Uploaded = false;
  Ref<IDBImporterFolder> Folder;
};

// A row of the status view: "Date/Time", "Filename", "Status".
struct TImportRow {
  TDateTime TimeFound = 0;
  QString Filename;
  QString Status;
  TImportState State = isWaiting;
};

}  // namespace dbimporter

// The monitor: one pass scans every enabled folder, then imports the files that are ready, one
// after another. Its thread runs a pass every five seconds (sooner when woken). Log lines and
// refreshes are handed to the callbacks without waiting for them: the window posts them to its
// own thread, so closing it while a file is uploading cannot lock the two threads together.
class TDBImporterMonitor {
public:
  using enum dbimporter::TImportState;
  static constexpr int64_t kStableMs = 10000;
  static constexpr int64_t kRetryMs = 60000;
  static constexpr int kPollMs = 5000;
  static constexpr int kMaxRows = 200;

  TDBImporterMonitor(Ref<IInstanceData> iInstance, Ref<IMusicDBConnection> iDatabase,
                     Ref<IDBImporterFolderList> iFolders);
  ~TDBImporterMonitor();

  // Called on the monitor's thread; must not wait for another thread.
  std::function<void(const QString& line)> OnLog;
  std::function<void()> OnRefresh;

  // The log file's name (placeholders allowed); empty: none.
  void SetLogFileName(const QString& iName);
  QString GetLogFileName();

  // One scan and the imports it made ready. `iStop` is asked between two imports.
  void Pass(const std::function<bool()>& iStop = {});

  // The monitor thread ("DBImporter MonitorThread"). Stop lets the file at work finish first.
  void Start();
  void Stop();
  void Wake();

  // The rows newest first (at most kMaxRows: older entries are dropped here).
  std::vector<dbimporter::TImportRow> Rows();
  static QString StatusText(const dbimporter::TImportInfo& iInfo);

private:
  void Scan();
  void ScanFile(const Ref<IDBImporterFolder>& iFolder, const QString& iPath, int64_t iSize, TDateTime iTime);
  void Import(dbimporter::TImportInfo& ioEntry);
  void Log(const QString& iMessage);
  void Refresh();

  Ref<IInstanceData> fInstance;
  Ref<IMusicDBConnection> fDatabase;
  Ref<IDBImporterFolderList> fFolders;
  std::mutex fMutex;  // the status list and the log file's name
  std::vector<std::unique_ptr<dbimporter::TImportInfo>> fStatus;  // newest first
  QString fLogFileName;
  std::unique_ptr<TSimpleThread> fThread;
};

}  // namespace velora
