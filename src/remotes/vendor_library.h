// The console makers' shared libraries ("libbrenvo.so", "libtessik.so", "libpellox.so",
// "libk8055d.so"), found by the system's library search. Each is loaded once per process and stays
// loaded; every entry point its remote names is resolved and checked at the load, so that no call
// can go through a missing one.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "application/instance_data.h"

namespace velora {

class TVendorLibrary {
public:
  // The library `fileName` with `entryPoints` resolved. When it cannot be loaded or an entry point
  // is missing: logs why to the instance's log (the loader's text or the entry point's name) and
  // raises "Error loading <fileName>"; the next call tries again.
  static std::shared_ptr<const TVendorLibrary> Load(const QString& fileName, const std::vector<const char*>& entryPoints,
                                                    const Ref<IInstanceData>& instance);

  // A resolved entry point as the function type `F`; null for a name that was not asked for.
  template <typename F>
  F EntryPoint(const char* name) const {
    return reinterpret_cast<F>(Address(name));
  }
  const QString& FileName() const { return fFileName; }

private:
  void* Address(const char* name) const;

  QString fFileName;
  std::vector<std::pair<QByteArray, void*>> fEntryPoints;
};

// The console library of the Brenvo remote and its entry points, in the order they are resolved.
inline const QString kBrenvoLibrary = QStringLiteral("libbrenvo.so");
inline const std::vector<const char*> kBrenvoEntryPoints = {
    "brenvoOpen",           "brenvoClose",
    "brenvoSetLed",         "brenvoSetLedBlink",
    "brenvoGetControlSignal", "brenvoGetRawControlData",
    "brenvoGetLibraryVersion", "brenvoGetFirmwareVersion",
    "brenvoSetControlSignalChangeCB", "brenvoClearControlSignalChangeCB",
    "brenvoSetEncoderChangeCB", "brenvoClearEncoderChangeCB",
    "brenvoSetReadMode",    "brenvoGetLastError",
    "brenvoEnableLogging"};

}  // namespace velora
