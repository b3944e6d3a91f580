// What the fuzz targets share: the Qt application, an instance made of the core item kinds and the
// playlist file formats over a folder of the process's own, the input written to a file there, and
// the seed corpus each target writes when the build asks for it.
//
// A target program started with "-velora_seeds=DIR" writes its seed files (small valid inputs,
// made by the program's own writers where it has them) into DIR and ends; otherwise libFuzzer runs
// as usual. Every target catches the program's own errors (Exception): a refused input is the
// expected answer to a bad file; anything else (a crash, a sanitizer report, a hang, another
// exception) is a finding.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "application/factory.h"
#include "application/instance_data.h"

namespace velora::fuzz {

class TFuzzInstance {
public:
  // `classes` (kept by the caller): the instance's modules; by default the core item kinds and the
  // playlist file formats.
  explicit TFuzzInstance(const TModuleClassList* classes = nullptr);
  ~TFuzzInstance();
  IFactory& Factory() { return *instance->GetFactory(); }
  QString Path(const QString& name) const { return root.filePath(name); }
  // Writes the input to that file in the instance's folder, replacing it; its path.
  QString WriteInput(const uint8_t* data, size_t size, const QString& name);

  QTemporaryDir root;
  Ref<TInstanceData> instance;
};

// The instance of the default modules, made at the first call; it lives as long as the process.
TFuzzInstance& DefaultInstance();

// Starts the Qt application and, when the program was asked for its seeds, calls writeSeeds with
// the folder (made if needed) and ends the program. For LLVMFuzzerInitialize.
void Initialize(int* argc, char*** argv, const std::function<void(const QString& folder)>& writeSeeds);

// Writes one seed file.
void WriteSeed(const QString& folder, const QString& name, const QByteArray& bytes);

}  // namespace velora::fuzz
