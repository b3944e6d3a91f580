#include "application/file_manager.h"

#include <QHash>
#include <QUrl>
#include <QUuid>

#include "application/database_list.h"
#include "application/database_location.h"
#include "application/file_manager_http.h"
#include "application/file_manager_local.h"
#include "application/file_manager_stores.h"
#include "application/ini_configuration.h"
#include "application/logger.h"
#include "application/net_clients.h"
#include "base/clock.h"
#include "framework/error_log.h"
#include "framework/paths.h"
#include "framework/system_helpers.h"
#include "application/text_format.h"
#include "framework/translate.h"

namespace velora {

namespace {

const QString kSection = QStringLiteral("FileManagement");

// The process-wide registry: locator (exact) -> the live file data handed out for it. It holds
// no reference; a wrapper leaves it in its destructor. A locator whose file data is being made is
// marked, so a second request for it waits for the first instead of starting the same transfer
// again, while requests for other locators go on: the registry's lock is never held while a file
// is opened, copied or downloaded.
class TFileDataRegistry {
public:
  // Never freed: a file data still held while static objects go at program end must find it.
  static TFileDataRegistry& Instance() {
    static TFileDataRegistry* registry = new TFileDataRegistry;
    return *registry;
  }

  Ref<IFileData> FindOrCreate(const QString& iURL, const std::function<Ref<IFileData>()>& iCreate) {
    std::unique_lock lock(fMutex);
    for (;;) {
      auto it = fEntries.find(iURL);
      if (it == fEntries.end()) break;
      if (it->Creating) {
        fChanged.WaitFor(lock, Nanoseconds(-1), [&] {
          auto now = fEntries.find(iURL);
          return now == fEntries.end() || !now->Creating;
        });
        continue;
      }
      // A wrapper whose last reference is being released cannot be handed out again: its
      // successor is made and takes the entry over.
      if (Ref<TFileManagerFileData> alive = it->Data.lock()) return alive;
      break;
    }
    fEntries.insert(iURL, TEntry{{}, nullptr, true});
    lock.unlock();

    Ref<TFileManagerFileData> made;
    try {
      made = std::make_shared<TFileManagerFileData>(iURL, iCreate());
    } catch (...) {
      lock.lock();
      fEntries.remove(iURL);
      fChanged.NotifyAll();
      throw;
    }
    lock.lock();
    fEntries.insert(iURL, TEntry{made, made.get(), false});
    fChanged.NotifyAll();
    return made;
  }

  void Remove(const QString& iURL, const TFileManagerFileData* iData) {
    std::lock_guard lock(fMutex);
    auto it = fEntries.find(iURL);
    if (it != fEntries.end() && !it->Creating && it->Raw == iData) fEntries.erase(it);
  }

private:
  struct TEntry {
    std::weak_ptr<TFileManagerFileData> Data;
    const TFileManagerFileData* Raw;  // identifies the wrapper in its destructor
    bool Creating;
  };
  std::mutex fMutex;
  ClockCondition fChanged;
  QHash<QString, TEntry> fEntries;
};

class TFileManager final : public TUpdateObject, public virtual IFileManager {
public:
  TFileManager(Ref<IInstanceData> iInstance, TFileManagerContext iContext)
      : TUpdateObject(std::move(iInstance)), fContext(std::move(iContext)) {
    if (IConfiguration* config = fContext.Configuration.get()) {
      fEnabled = config->ReadOnOff(ccMain, kSection, QStringLiteral("Enabled"), true);
      fOptions = TFileManagementOptions::FromBits(ConfigSectionToSetValue(
          DescribeEnum(TFileManagementOption{}), config->ReadSectionValues(ccMain, kSection),
          TFileManagementOptions{fmoCacheNetworkFiles}.Bits(), QString(), QString(), ~0u));
      fMemoryFileLimit = config->ReadInteger(ccMain, kSection, QStringLiteral("MemoryFileLimit"), 0);
    }
  }

  bool GetEnabled() override { return GetLocked(fEnabled); }
  void SetEnabled(bool iValue) override { SetLocked(fEnabled, iValue); }
  TFileManagementOptions GetOptions() override { return GetLocked(fOptions); }
  void SetOptions(TFileManagementOptions iValue) override { SetLocked(fOptions, iValue, 0xFFFFFFFFu); }
  int GetMemoryFileLimit() override { return GetLocked(fMemoryFileLimit); }
  void SetMemoryFileLimit(int iValue) override { SetLocked(fMemoryFileLimit, iValue); }

  Ref<IFileData> CreateFileDataForFile(const QString& iFilename) override;

private:
  Ref<IFileData> CreateLocal(const QString& iFilename, TFileManagementOptions iOptions, int iMemoryLimit);
  // iAccess: the token and pinned certificate of a database server's file.
  Ref<IFileData> CreateNetwork(const QString& iURL, const TDBFileAccess& iAccess = {});
  std::function<QString(const QString&)> TempNamer() const;
  // Warnings go to the instance's system log while it lives, else to the error log.
  std::function<void(const QString&)> WarningLog() const;
  IConfiguration* Config() const { return fContext.Configuration.get(); }

  const TFileManagerContext fContext;
  bool fEnabled = true;
  TFileManagementOptions fOptions{fmoCacheNetworkFiles};
  int32_t fMemoryFileLimit = 0;
};

std::function<QString(const QString&)> TFileManager::TempNamer() const {
  // A copy of the instance's function: a download may outlive the file manager.
  if (fContext.GetTempFilename) return fContext.GetTempFilename;
  return [](const QString& extension) {
    return GetTempFolder() + QStringLiteral("Velora-") + QUuid::createUuid().toString(QUuid::WithBraces) + extension;
  };
}

std::function<void(const QString&)> TFileManager::WarningLog() const {
  return [logger = fContext.Logger](const QString& text) {
    if (Ref<ILogger> alive = logger.lock()) {
      alive->SystemLog(lcWarning, text);
    } else {
      LogFrameworkError(text);
    }
  };
}

Ref<IFileData> TFileManager::CreateFileDataForFile(const QString& iFilename) {
  TFileManagementOptions options;
  int memoryLimit = 0;
  {
    TReadScope read(*this);
    options = fOptions;
    memoryLimit = fMemoryFileLimit;
  }
  switch (GetFileLocationType(iFilename)) {
    case fltEmpty:
      throw EMessage(Tr("No filename given"));
    case fltRAM:
      // Recordings held in memory are served by the item that holds them.
      throw EMessage(QStringLiteral("Cannot access RAM data from here."));
    case fltDatabase: {
      // The file data is registered under the address the database translated it to.
      TDBFileAccess access;
      Ref<IDatabaseList> databases = fContext.Databases.lock();
      // An address that names a database-server file again would send the request round in
      // circles (a misconfigured server address): it counts as not resolved.
      if (!databases || !ResolveDatabaseFile(*databases, iFilename, access) ||
          GetFileLocationType(access.URL) == fltDatabase) {
        throw EMessage(FillS(Tr("Cannot resolve URL: %s"), {iFilename}));
      }
      // A server's address is fetched with the client's token and pinned certificate.
      if (GetFileLocationType(access.URL) == fltNetwork)
        return TFileDataRegistry::Instance().FindOrCreate(access.URL, [&] { return CreateNetwork(access.URL, access); });
      return CreateFileDataForFile(access.URL);
    }
    case fltNetwork:
      return TFileDataRegistry::Instance().FindOrCreate(iFilename, [&] { return CreateNetwork(iFilename); });
    case fltLocal:
      break;
  }
  return TFileDataRegistry::Instance().FindOrCreate(
      iFilename, [&] { return CreateLocal(iFilename, options, memoryLimit); });
}

Ref<IFileData> TFileManager::CreateLocal(const QString& iFilename, TFileManagementOptions iOptions, int iMemoryLimit) {
  int64_t size = 0;
  {
    TFileStream probe(iFilename, TFileStream::fmOpenRead);
    size = probe.Size();
  }
  TCachedFileData::TSettings settings;
  if (iMemoryLimit > 0 && size <= int64_t(iMemoryLimit) * 1024) {
    settings.Copy = fckMemory;
  } else if (iOptions.Contains(fmoCacheAllFiles) ||
             (iOptions.Contains(fmoCacheNetworkFiles) && IsUNCPath(iFilename))) {
    settings.Copy = fckTempFile;
  }
  settings.Lock = iOptions.Contains(fmoLockFiles);
  settings.CopyThreadPriority =
      Config() ? Config()->ReadInteger(ccBASS, QStringLiteral("General"), QStringLiteral("FileCacheThreadPriority"), 1) : 1;
  settings.GetTempFilename = TempNamer();
  settings.LogWarning = WarningLog();
  return std::make_shared<TCachedFileData>(iFilename, std::move(settings));
}

Ref<IFileData> TFileManager::CreateNetwork(const QString& iURL, const TDBFileAccess& iAccess) {
  const QUrl url(iURL);
  const QString protocol = url.scheme().toLower();
  if (protocol == QLatin1String("http") || protocol == QLatin1String("https")) {
    TCachedHTTPFileData::TSettings settings;
    settings.MemoryLimit = 0;
    settings.ReadTimeoutMs = Config() ? Config()->ReadInteger(ccMain, QStringLiteral("Options"), QStringLiteral("HTTPTimeout"), 10000) : 10000;
    if (Config()) settings.TrustedCertificateFile = Config()->ReadString(ccMain, kSection, QStringLiteral("TrustedCertificate"), QString());
    settings.BearerToken = iAccess.Token;
    settings.PinnedFingerprint = iAccess.CertificateFingerprint;
    settings.GetTempFilename = TempNamer();
    return std::make_shared<TCachedHTTPFileData>(iURL, std::move(settings));
  }
  if (protocol == QLatin1String("ftp")) {
    const QString temp = TempNamer()(QStringLiteral(".tmp"));
    FTPDownloadFile(Config(), url.host(), QString::number(url.port(21)), url.path(QUrl::FullyDecoded), temp,
                    url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded), WarningLog());
    return std::make_shared<TStreamFileData>(new TTempFileStream(temp, TFileStream::fmOpenRead), true);
  }
  throw EMessage(FillS(Tr("Invalid protocol: %s"), {protocol}));
}

}  // namespace

TFileManagerFileData::TFileManagerFileData(QString iURL, Ref<IFileData> iChildFileData)
    : fURL(std::move(iURL)), fChildFileData(std::move(iChildFileData)) {}

TFileManagerFileData::~TFileManagerFileData() { TFileDataRegistry::Instance().Remove(fURL, this); }

Ref<IFileManager> CreateFileManager(const Ref<IInstanceData>& iInstance, TFileManagerContext iContext) {
  return CreateObject<TFileManager>(iInstance, std::move(iContext));
}

}  // namespace velora
