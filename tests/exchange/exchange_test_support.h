// An instance made of the core module (whose file item names the audio files), the playlist file
// formats and a cueable test kind, and helpers that look at playlists and files.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <signal.h>
#include <stdexcept>
#include <sys/resource.h>

#include "application/factory.h"
#include "application/instance_data.h"
#include "exchange/exchange_module.h"
#include "framework/strings.h"
#include "model/file_item.h"
#include "model/item_test_support.h"
#include "model/playlist.h"
#include "model/playlist_storage.h"

namespace velora::test {

class TExchangeTestKindsModule final : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TExchangeTestKindsModule>({ClassIDAttribute("ExchangeTestKinds")});
    return info;
  }
  static const TModuleClass& ModuleClass() {
    static const TModuleClass cls = TModuleClass::Declare<TExchangeTestKindsModule>(
        {ProvidesClassAttribute<TTestCueableItem>(IID_IPlaylistItem, 0)});
    return cls;
  }
};

class TExchangeInstance {
public:
  // `classes`: the modules of the instance, when a test adds its own to those of Classes().
  explicit TExchangeInstance(const TModuleClassList* classes = &Classes()) {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, classes);
    instance->Initialize();
  }
  ~TExchangeInstance() { instance->Finalize(); }
  static const TModuleClassList& Classes() {
    static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                          &TExchangeTestKindsModule::ModuleClass()};
    return classes;
  }
  IFactory& Factory() { return *instance->GetFactory(); }
  QString Path(const QString& name) const { return root.filePath(name); }

  Ref<IPlaylistItem> Make(const QString& classID) {
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(
        CreateInstanceByClassID(Factory().GetClasses(IID_IPlaylistItem), instance, classID));
    if (!item) throw std::runtime_error("no item kind");
    return item;
  }
  // Appends an item of that kind with that title and duration.
  Ref<IPlaylistItem> Append(const Ref<IPlaylist>& list, const QString& classID, const QString& title = {},
                            TTimeValue duration = 0) {
    Ref<IPlaylistItem> item = Make(classID);
    if (!title.isEmpty()) item->SetTitle(title);
    if (duration > 0) item->SetDuration(duration);
    list->Add(item);
    return item;
  }
  Ref<IFilePlaylistItem> AppendFile(const Ref<IPlaylist>& list, const QString& location) {
    auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(Append(list, QStringLiteral("File")));
    file->SetFilename(location);
    return file;
  }
  template <class I>
  Ref<I> CreateStorage(const QString& classID) {
    return std::dynamic_pointer_cast<I>(Factory().CreateObjectByClassID(QString::fromLatin1(I::IID), classID));
  }

  QTemporaryDir root;
  Ref<TInstanceData> instance;
};

// A hand-written log of tests/exchange/fixtures/logs (the program's paths: common/test_paths.h).
QString LogFixture(const char* name);

inline QStringList Titles(const Ref<IPlaylist>& list) {
  QStringList titles;
  if (!list) return {"<none>"};
  for (int i = 0; i < list->GetCount(); ++i) titles << list->GetItem(i)->GetTitle();
  return titles;
}

inline QStringList StringsText(const Ref<IStrings>& strings) {
  QStringList texts;
  for (const auto& entry : StringsEntries(strings)) texts << entry.Text;
  return texts;
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) throw std::runtime_error("cannot write");
}

inline QByteArray ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// The message of the exception the call raises, or "<no exception>".
template <class F>
std::string MessageOf(F&& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.Message().toStdString();
  }
  return "<no exception>";
}

// Lets no file grow beyond `bytes` while it lives; a write beyond fails (EFBIG) instead of
// ending the process.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }
  bool Ok() const { return ok_; }

private:
  rlimit old_{};
  sighandler_t oldHandler_ = nullptr;
  bool ok_ = false;
};

}  // namespace velora::test
