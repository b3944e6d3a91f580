// The file manager: one face for every place audio is read from. For a locator (a local path, an
// "http:", "https:" or "ftp:" address, or a "dbserver:" storage file) it hands out file data that
// reports the size, what has arrived, and reads any range. Small files are copied into memory,
// network-share files (or all files) into a temporary file while they are already read, HTTP
// downloads stream into a temporary file and can be read while they arrive, FTP files are fetched
// first. One process-wide registry makes every user of the same locator share one file data, so a
// file that plays and pre-listens at the same time is opened, copied or downloaded once.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "application/file_data.h"
#include "framework/enum_helpers.h"
#include "framework/update_object.h"

namespace velora {

class IConfiguration;
class IDatabaseList;
class ILogger;

VELORA_ENUM(TFileManagementOption, "fmo", (fmoCacheNetworkFiles, fmoCacheAllFiles, fmoLockFiles),
            ("Cache network files", "Cache all files", "Write-protect files during playback"))
using TFileManagementOptions = TSet<TFileManagementOption>;

class IFileManager : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{EE0C18B4-F30D-4D36-A4E0-1CB89024D36F}";
  // Whether file items route local files through the file manager (addresses always go through it).
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool iValue) = 0;
  virtual TFileManagementOptions GetOptions() = 0;
  virtual void SetOptions(TFileManagementOptions iValue) = 0;
  // Kibibytes; local files up to this size are held in memory; 0 never.
  virtual int GetMemoryFileLimit() = 0;
  virtual void SetMemoryFileLimit(int iValue) = 0;
  // The file data of the locator, shared with every other holder of the same locator (compared
  // exactly). Raises EMessage "Cannot access RAM data from here." for "ram:" data, "No filename
  // given", "Invalid protocol: %s", "Cannot resolve URL: %s"; ESystemError for a local file that
  // cannot be opened; ENetError / EHttpError when an FTP download fails. HTTP failures surface
  // later, from the file data's GetSize, WaitForPosition and Read.
  virtual Ref<IFileData> CreateFileDataForFile(const QString& iFilename) = 0;
};

// What the file manager needs of its instance.
struct TFileManagerContext {
  // "Velora"/"FileManagement" (read once at creation; its "TrustedCertificate" names a studio
  // server's own certificate for HTTPS downloads), "bass"/"General"/"FileCacheThreadPriority",
  // "Velora"/"Options"/"HTTPTimeout"; none: the defaults.
  Ref<IConfiguration> Configuration;
  // A new unique temporary file name with the extension (given with its dot); called on any
  // thread. Empty: names in the system's temporary folder.
  std::function<QString(const QString& iExtension)> GetTempFilename;
  // For "dbserver:" locators; gone: they cannot be resolved.
  std::weak_ptr<IDatabaseList> Databases;
  // "Error caching %s: %s" warnings; gone: the framework's error log.
  std::weak_ptr<ILogger> Logger;
};

// Reads the configuration and makes the instance's file manager.
Ref<IFileManager> CreateFileManager(const Ref<IInstanceData>& iInstance, TFileManagerContext iContext);

// The file data handed out: the locator it was asked for and the file data doing the work. It is
// in the registry for as long as someone holds it.
class TFileManagerFileData final : public IFileData {
public:
  TFileManagerFileData(QString iURL, Ref<IFileData> iChildFileData);
  ~TFileManagerFileData() override;

  int64_t GetSize() override { return fChildFileData->GetSize(); }
  int64_t GetDownloadPosition() override { return fChildFileData->GetDownloadPosition(); }
  void WaitForPosition(int64_t iPosition) override { fChildFileData->WaitForPosition(iPosition); }
  int Read(int64_t iOffset, void* iBuffer, int iCount) override {
    return fChildFileData->Read(iOffset, iBuffer, iCount);
  }
  bool IsIncomplete() override { return fChildFileData->IsIncomplete(); }

  const QString& GetURL() const { return fURL; }
  const Ref<IFileData>& GetChildFileData() const { return fChildFileData; }

private:
  const QString fURL;
  const Ref<IFileData> fChildFileData;
};

}  // namespace velora
