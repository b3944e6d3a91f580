/*
 * Gives the fuzz targets a program instance over a temporary folder and puts the raw input bytes
 * into a file there, since the importers read files. Initialize has to run first: it creates the
 * Qt application, then either writes the seeds and exits or returns to libFuzzer. Later inputs
 * reuse the default instance, and an input with the same file name replaces the one before.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "exchange/exchange_module.h"
#include "model/core_module.h"

namespace velora::fuzz {

TFuzzInstance::TFuzzInstance(const TModuleClassList* classes) {
  if (!root.isValid()) throw std::runtime_error("no temporary folder for the fuzz instance");
  // Static because Create gets a pointer to the list, which has to outlive this constructor.
  static const TModuleClassList playlistClasses{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
  instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, classes ? classes : &playlistClasses);
  instance->Initialize();
}

TFuzzInstance::~TFuzzInstance() { instance->Finalize(); }

TFuzzInstance& DefaultInstance() {
  // Never deleted, so Finalize does not run among the static destructors at exit.
  static TFuzzInstance* instance = new TFuzzInstance;
  return *instance;
}

QString TFuzzInstance::WriteInput(const uint8_t* data, size_t size, const QString& name) {
  const QString path = Path(name);
  QFile file(path);
  // A short write counts as a failure too; an input of size 0 leaves an empty file.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
    throw std::runtime_error("cannot write the fuzz input");
  return path;
}

void Initialize(int* argc, char*** argv, const std::function<void(const QString& folder)>& writeSeeds) {
  // The application lives as long as the process; Qt keeps the argument count by reference.
  static int qtArgc = 1;
  // Qt sees just the program name, not the libFuzzer options.
  static char* qtArgv[] = {(*argv)[0], nullptr};
  static QCoreApplication* application = new QCoreApplication(qtArgc, qtArgv);
  (void)application;
  // sizeof counts the closing zero, so the prefix is 15 - 1 = 14 characters long and
  // "-velora_seeds=out" leaves "out".
  static const char kSeeds[] = "-velora_seeds=";
  for (int i = 1; i < *argc; ++i) {
    const char* arg = (*argv)[i];
    if (std::strncmp(arg, kSeeds, sizeof kSeeds - 1) != 0) continue;
    const QString folder = QString::fromLocal8Bit(arg + sizeof kSeeds - 1);
    try {
      if (!QDir().mkpath(folder)) throw std::runtime_error("cannot make the seed folder");
      writeSeeds(folder);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "writing the seeds: %s\n", e.what());
      std::exit(1);
    }
    std::exit(0);
  }
}

void WriteSeed(const QString& folder, const QString& name, const QByteArray& bytes) {
  QFile file(QDir(folder).filePath(name));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write seed " + name.toStdString());
}

}  // namespace velora::fuzz
