/*
 * Runs library exports and line-based imports for the concrete filters, which supply only the
 * formatting or parsing of a line. An export fetches the item data from the database, hands it to
 * DoExport, gathers the lines in memory through the virtual hooks and saves them as the last step.
 * An import reads the whole file first, then passes its lines one at a time to ImportLine together
 * with the two result lists. Small scope objects bracket both directions, so that progress display
 * and list updates are closed on early returns and exceptions too.
 */
#include "exchange/db_storage.h"

#include <exception>

#include "application/standard_actions.h"
#include "exchange/base_playlist_storage.h"
#include "exchange/line_based_importer.h"
#include "framework/persistent_storage.h"
#include "framework/progress_indicator.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

// Stops the indicator when the run ends, also by an exception.
class TProgressRun {
 public:
  // When StartProgress throws, the destructor does not run, so an indicator that never started is
  // not stopped.
  explicit TProgressRun(const Ref<IProgressIndicator>& iIndicator) : fIndicator(iIndicator) {
    fIndicator->StartProgress();
  }
  ~TProgressRun() { Stop(); }
  TProgressRun(const TProgressRun&) = delete;
  TProgressRun& operator=(const TProgressRun&) = delete;
  // fRunning lets Stop be called early: the destructor's second call then does nothing.
  void Stop() {
    if (fRunning) fIndicator->StopProgress();
    fRunning = false;
  }

 private:
  Ref<IProgressIndicator> fIndicator;
  bool fRunning = true;
};

}  // namespace

TClassInfo DBFilterInfo(const std::type_info& iType, const TClassInfo* iBase, const char* iClassID,
                        const char* iDescription, std::initializer_list<const char*> iExtensions) {
  // One attribute is added per extension, so an empty list gives a filter without any.
  std::vector<TClassAttribute> attributes{ClassIDAttribute(QString::fromLatin1(iClassID)),
                                          ClassDescriptionAttribute(QString::fromLatin1(iDescription))};
  for (const char* extension : iExtensions)
    attributes.push_back(SupportsExtensionAttribute(QString::fromLatin1(extension)));
  return TClassInfo(TClassInfo::ClassNameOf(iType), iBase, std::move(attributes), &iType);
}

QString ExportedItemID(const Ref<IDBConnection>& iDatabase, const Ref<IPlaylistItem>& iItem) {
  // The option alone decides: an item whose external ID is empty does not fall back to its
  // database ID.
  return iDatabase->GetOptions().Contains(dboUseExternalIDs) ? iItem->GetExternalID()
                                                             : iItem->GetDatabaseID();
}

QString ExportedFilename(const Ref<IPlaylistItem>& iItem) {
  const Ref<IFilePlaylistItem> file = Supports<IFilePlaylistItem>(iItem);
  return file ? file->GetFilename() : QString();
}

// --- exporters -----------------------------------------------------------------------------

const TClassInfo& TBaseDBExporter::ClassInfo() {
  // Built on the first call and kept for the program's life, so the address GetClassInfo returns
  // stays valid.
  static const TClassInfo info = TClassInfo::Make<TBaseDBExporter, TBaseFileStorage>(
      {ClassTypeDescriptionAttribute(QStringLiteral("Database export filter"))});
  return info;
}

void TBaseDBExporter::ExportAll(const Ref<IDBConnection>& iDatabase, const QString& iFilename,
                                const Ref<IProgressIndicator>& iProgressIndicator) {
  Export(iDatabase, nullptr, iFilename, iProgressIndicator);
}

void TBaseDBExporter::ExportIDs(const Ref<IDBConnection>& iDatabase, const Ref<IStrings>& iIDs,
                                const QString& iFilename,
                                const Ref<IProgressIndicator>& iProgressIndicator) {
  Export(iDatabase, &iIDs, iFilename, iProgressIndicator);
}

// iIDs has three states. A null pointer exports the whole database; a pointer to a null list asks
// for an empty selection, not for everything; otherwise the listed IDs are fetched in their order.
// The indicator is taken by value because EnsureProgressIndicator works on a variable of ours, not
// on the caller's.
void TBaseDBExporter::Export(const Ref<IDBConnection>& iDatabase, const Ref<IStrings>* iIDs,
                             const QString& iFilename, Ref<IProgressIndicator> iProgressIndicator) {
  EnsureProgressIndicator(iProgressIndicator);
  iProgressIndicator->SetTitle(Tr("Exporting..."));
  QStringList ids;
  if (iIDs && *iIDs)
    for (int i = 0, n = (*iIDs)->GetCount(); i < n; ++i) ids << (*iIDs)->GetItem(i);
  Ref<IPersistentArray> data;
  {
    // This run covers the fetching only. It ends with the block, before DoExport starts a run of
    // its own on the same indicator.
    TProgressRun run(iProgressIndicator);
    iProgressIndicator->AddMessage(Tr("Fetching list..."));
    const Ref<IProgressIndicator> sub = iProgressIndicator->CreateSubIndicator();
    data = iIDs ? iDatabase->GetPlaylistItemDataMulti(ids, false, sub)
                : iDatabase->GetPlaylistItemDataAll(false, sub);
    iProgressIndicator->AddMessage(Tr("Processing items..."));
  }
  DoExport(iDatabase, data, iProgressIndicator, iFilename);
}

const TClassInfo& TLineBasedDBExporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TLineBasedDBExporter, TBaseDBExporter>({});
  return info;
}

// The hooks run in a fixed order: BeginExport, WriteHeader, FormatItem per item, GetFooter,
// PostProcess. A filter can therefore reset its state in BeginExport and rely on it in all later
// hooks. Null item data counts as zero items, and the file is still written with whatever header
// and footer there are.
void TLineBasedDBExporter::DoExport(const Ref<IDBConnection>& iDatabase,
                                    const Ref<IPersistentArray>& iItemData,
                                    const Ref<IProgressIndicator>& iProgressIndicator,
                                    const QString& iFilename) {
  Ref<IProgressIndicator> progress = iProgressIndicator;
  EnsureProgressIndicator(progress);
  QStringList lines;
  const int count = iItemData ? iItemData->GetCount() : 0;
  BeginExport(iDatabase);
  WriteHeader(count, lines);
  progress->SetMax(count);
  progress->SetTitle(Tr("Exporting..."));
  {
    TProgressRun run(progress);
    for (int i = 0; i < count; ++i) {
      // An element without IPersistentObject shows an empty title, yet still goes to
      // DeserializePlaylistItem as null.
      const Ref<IPersistentObject> element = Supports<IPersistentObject>(iItemData->GetItem(i));
      progress->SetCurrentItem(element ? element->FindString(QStringLiteral("Title"), {})
                                       : QString());
      lines << FormatItem(iDatabase, iDatabase->DeserializePlaylistItem(element));
      // Cancellation is checked after each item, the last one included, so a late cancel still
      // prevents the file.
      progress->StepIt();
      // A canceled export writes nothing; a file already there stays as it was.
      if (progress->WasCanceled()) return;
    }
  }
  const QString footer = GetFooter();
  if (!footer.isEmpty()) lines << footer;
  // PostProcess comes after the footer and sees the complete list. A filter that reorders or pads
  // lines has to account for its own header and footer lines.
  PostProcess(lines);
  if (GetEncoding() == TDBExportEncoding::UTF8)
    SaveUTF8TextLines(lines, iFilename);
  else
    SaveLegacyTextLines(lines, iFilename, fWarnings);
}

void TLineBasedDBExporter::BeginExport(const Ref<IDBConnection>&) {}
void TLineBasedDBExporter::WriteHeader(int, QStringList&) {}
void TLineBasedDBExporter::PostProcess(QStringList&) {}
QString TLineBasedDBExporter::GetFooter() { return {}; }
// A filter that needs UTF-8 has to override this, as the CSV exporters do.
TDBExportEncoding TLineBasedDBExporter::GetEncoding() { return TDBExportEncoding::Legacy; }

// --- importers -----------------------------------------------------------------------------

const TClassInfo& TBaseDBImporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseDBImporter, TBaseFileStorage>(
      {ClassTypeDescriptionAttribute(QStringLiteral("Database import filter"))});
  return info;
}

const TClassInfo& TLineBasedDBImporter::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TLineBasedDBImporter, TBaseDBImporter>({});
  return info;
}

// fFirst and fSecond are set only once their BeginUpdate has succeeded, so the destructor ends
// just what was begun. One list passed for both roles is begun once.
TBaseDBImporter::TResultListsUpdate::TResultListsUpdate(const Ref<IPlaylist>& iModified, const Ref<IPlaylist>& iNew)
    : fUnwinding(std::uncaught_exceptions()) {
  if (iModified) {
    iModified->BeginUpdate();
    fFirst = iModified;
  }
  if (iNew && iNew != iModified) {
    try {
      iNew->BeginUpdate();
    } catch (...) {
      // The destructor does not run for an object whose constructor throws, so the first update
      // has to be ended here.
      if (fFirst) fFirst->EndUpdate();
      throw;
    }
    fSecond = iNew;
  }
}

// Both updates end, the later first; as with one update scope, an error of the end-of-update
// hooks while an exception unwinds is dropped.
TBaseDBImporter::TResultListsUpdate::~TResultListsUpdate() noexcept(false) {
  // The first error is kept while the loop goes on, so a failing list does not leave the other one
  // in its update.
  std::exception_ptr error;
  for (const Ref<IPlaylist>* list : {&fSecond, &fFirst}) {
    if (!*list) continue;
    try {
      (*list)->EndUpdate();
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  // Example: built with no exception in flight, fUnwinding is 0. At a normal end the count is 0
  // and the error is rethrown; when ImportLine has thrown, the count is 1, and a second exception
  // leaving the destructor would terminate the program.
  if (error && std::uncaught_exceptions() <= fUnwinding) std::rethrow_exception(error);
}

void TLineBasedDBImporter::ImportFile(const Ref<IDBConnection>& iDatabase,
                                      const QString& iFilename, const Ref<IPlaylist>& iModified,
                                      const Ref<IPlaylist>& iNew,
                                      const Ref<IProgressIndicator>& iProgressIndicator) {
  // Reading comes before the update scope, so a file that cannot be read fails before either list
  // is touched.
  const QStringList lines = ReadImportLines(iFilename, TImportTextEncoding::System);
  TImportProgress progress(iProgressIndicator, lines.size());
  // Declared after progress and so destroyed before it: the lists finish their updates while the
  // progress object still exists. An exception from ImportLine also ends the updates, but nothing
  // here takes back what earlier lines added.
  const TResultListsUpdate update(iModified, iNew);
  QString title;
  for (const QString& line : lines) {
    progress->StepIt();
    ImportLine(iDatabase, line, iModified, iNew, title);
    progress->SetCurrentItem(title);
  }
}

}  // namespace velora
