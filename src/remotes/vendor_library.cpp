/*
 * Loads shared libraries with dlopen and resolves the requested entry points at once, so a missing
 * one shows up at load time and not at the first call. One mutex guards loading and the table of
 * loaded libraries.
 */
#include "remotes/vendor_library.h"

#include <dlfcn.h>

#include <QFile>
#include <map>
#include <mutex>

#include "application/standard_actions.h"
#include "framework/exception.h"

namespace velora {

namespace {
std::mutex& LibrariesMutex() {
  static std::mutex mutex;
  return mutex;
}
// The libraries loaded so far, by file name; never unloaded (their threads may still call back).
std::map<QString, std::shared_ptr<const TVendorLibrary>>& Libraries() {
  static std::map<QString, std::shared_ptr<const TVendorLibrary>> libraries;
  return libraries;
}
}  // namespace

std::shared_ptr<const TVendorLibrary> TVendorLibrary::Load(const QString& fileName,
                                                           const std::vector<const char*>& entryPoints,
                                                           const Ref<IInstanceData>& instance) {
  std::lock_guard lock(LibrariesMutex());
  // For a file already loaded, entryPoints is not looked at again: the names given at the first
  // load are the ones Address knows.
  if (auto found = Libraries().find(fileName); found != Libraries().end()) return found->second;
  // Logs the reason and returns the exception for the caller to throw; the exception text names
  // just the file.
  const auto fail = [&](const QString& why) {
    LogToInstance(instance, lcError, QStringLiteral("%1: %2").arg(fileName, why));
    return EMessage(QStringLiteral("Error loading %1").arg(fileName));
  };
  void* handle = dlopen(QFile::encodeName(fileName).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw fail(QString::fromLocal8Bit(dlerror()));
  auto library = std::make_shared<TVendorLibrary>();
  library->fFileName = fileName;
  for (const char* name : entryPoints) {
    void* address = dlsym(handle, name);
    if (!address) {
      // Nothing has been entered in the table yet, so a later Load tries the file afresh.
      dlclose(handle);
      throw fail(QStringLiteral("the entry point %1 is missing").arg(QLatin1String(name)));
    }
    library->fEntryPoints.emplace_back(QByteArray(name), address);
  }
  Libraries().emplace(fileName, library);
  return library;
}

// Searches the recorded names without asking the library, so a name not requested at loading gives
// null even if the library exports it.
void* TVendorLibrary::Address(const char* name) const {
  for (const auto& [entry, address] : fEntryPoints)
    if (entry == name) return address;
  return nullptr;
}

}  // namespace velora
