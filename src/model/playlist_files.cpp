// The playlist's own file operations: it finds the file format through the factory, among the
// classes registered for the importer or exporter interface, and never knows a format itself.
#include <QFileInfo>

#include "application/factory.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/nesting_limit.h"
#include "framework/translate.h"
#include "model/playlist.h"
#include "model/playlist_enumerator.h"
#include "model/playlist_file_chain.h"
#include "model/playlist_storage.h"

namespace velora {

namespace {

// The first class of the kind (in the factory's order) whose identifier equals the filter, or
// without a filter the first that takes the file's extension; an object of it.
template <class I>
Ref<I> CreateFileStorage(const Ref<IInstanceData>& instance, const QString& filename, const QString& filter) {
  const QString extension = QFileInfo(filename).suffix();
  for (const Ref<IFactoryClass>& cls : FactoryOf(instance).GetClasses(QString::fromLatin1(I::IID))) {
    bool match = false;
    if (!filter.isEmpty()) match = cls->GetClassID() == filter;
    else if (auto storage = Supports<IFileStorageClass>(cls)) match = storage->SupportsExtension(extension);
    if (!match) continue;
    auto storage = Supports<I>(cls->CreateInstance(instance));
    if (!storage) throw EIntfCastError();
    return storage;
  }
  if (!filter.isEmpty()) throw EMessage(FillS(Tr("Unknown file filter: %s"), {filter}));
  throw EMessage(FillS(Tr("Unknown file extension: %s"), {extension}));
}

}  // namespace

void TPlaylist::LoadFromFileEx(const QString& iFilename, const QString& iFilter,
                               const Ref<IDatabase>& iReferenceDatabase,
                               const Ref<IProgressIndicator>& iProgressIndicator) {
  try {
    auto importer = CreateFileStorage<IPlaylistImporter>(GetInstance(), iFilename, iFilter);
    // The file is read whole into a playlist of its own first, so a failure leaves this one as it was.
    Ref<IPlaylist> loaded = importer->LoadPlaylist(iFilename, iReferenceDatabase, kAllFileImportTasks, iProgressIndicator);
    if (!loaded) throw EMessage(Tr("The file holds no playlist."));
    Assign(loaded);
  } catch (const EPlaylistFileRefused&) {
    // Refused where another file names it: that file's reader makes the line an error item.
    throw;
  } catch (const ENestingTooDeep& e) {
    throw EMessage(FillS(Tr("Error loading playlist: %s"), {FillS(QStringLiteral("%s: %s"), {iFilename, e.Message()})}));
  } catch (const std::exception& e) {
    throw EMessage(FillS(Tr("Error loading playlist: %s"), {ErrorText(e)}));
  }
}

void TPlaylist::LoadFromFileWithFilter(const QString& iFilename, const QString& iFilter) {
  LoadFromFileEx(iFilename, iFilter, nullptr, nullptr);
}

void TPlaylist::LoadFromFile(const QString& iFilename) { LoadFromFileEx(iFilename, QString(), nullptr, nullptr); }

void TPlaylist::SaveToFileWithFilter(const QString& iFilename, const QString& iFilter) {
  try {
    // The exporter works on a copy, so the list is not locked while a slow format writes.
    auto clone = std::dynamic_pointer_cast<IPlaylist>(CloneList());
    if (!clone) throw EIntfCastError();
    auto exporter = CreateFileStorage<IPlaylistExporter>(GetInstance(), iFilename, iFilter);
    exporter->SavePlaylist(clone, iFilename, std::make_shared<TDummyProgressIndicator>());
  } catch (const std::exception& e) {
    throw EMessage(FillS(Tr("Error saving playlist: %s"), {ErrorText(e)}));
  }
}

void TPlaylist::SaveToFile(const QString& iFilename) { SaveToFileWithFilter(iFilename, QString()); }

Ref<IPlaylistEnumerator> TPlaylist::GetPlaylistEnumerator() {
  return std::make_shared<TPlaylistEnumerator>(GetEnumerator());
}

}  // namespace velora
