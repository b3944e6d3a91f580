/*
 * Turns a request for a slot, block and region into a loaded playlist. The request becomes a file
 * name, the name selects an importer from the manager's cache, and the profile's import style
 * decides how much of the file that importer returns. The settings class holds the profile and
 * declares its stored fields; the manager reads a private clone, so format and style stay fixed
 * while importers are cached.
 */
#include "exchange/playlist_import.h"

#include "application/factory.h"
#include "application/placeholders.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "model/playlist.h"

namespace velora {

const TClassInfo& TPlaylistImportSettings::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPlaylistImportSettings>(
      {ClassIDAttribute(QStringLiteral("PlaylistImportSettings"))});
  return info;
}

const TPersistentClass& TPlaylistImportSettings::PersistentClass() {
  using T = TPlaylistImportSettings;
  // Day, None and All correspond to the member initialisers isDay, smNone and kAllFileImportTasks
  // in the header; a change on one side needs the same change on the other.
  static const TPersistentClass cls =
      TPersistentClass::Declare<T>(&TSerializableObject::PersistentClass(), [](TFieldTable<T>& f) {
        f.Enum(QStringLiteral("ImportStyle"), &T::fImportStyle, QStringLiteral("Day"));
        f.Enum(QStringLiteral("HourSplitMode"), &T::fHourSplitMode, QStringLiteral("None"));
        f.String(QStringLiteral("HourSplitParameter"), &T::fHourSplitParameter);
        f.Enum(QStringLiteral("BlockSplitMode"), &T::fBlockSplitMode, QStringLiteral("None"));
        f.String(QStringLiteral("BlockSplitParameter"), &T::fBlockSplitParameter);
        f.String(QStringLiteral("FileFormat"), &T::fFileFormat);
        f.String(QStringLiteral("SourceFolder"), &T::fSourceFolder);
        f.String(QStringLiteral("FilenameFormat"), &T::fFilenameFormat);
        f.EnumSetList(QStringLiteral("FileImportTasks"), &T::fFileImportTasks, QStringLiteral("All"));
      });
  return cls;
}

QString TPlaylistImportSettings::GetSummary() {
  // Keeps the emptiness test and the returned text on the same value if another thread sets the
  // folder.
  TReadScope read(*this);
  return fSourceFolder.isEmpty() ? Tr("not configured") : fSourceFolder;
}

TPlaylistImportManager::TPlaylistImportManager(Ref<IInstanceData> iInstance,
                                               const Ref<IPlaylistImportSettings>& iSettings,
                                               Ref<IDatabase> iReferenceDatabase)
    : fInstance(std::move(iInstance)),
      fSettings(std::dynamic_pointer_cast<IPlaylistImportSettings>(iSettings->Clone())),
      fReferenceDatabase(std::move(iReferenceDatabase)) {
  // The cast gives null when the clone lacks the settings interface; stopping here lets the other
  // methods use fSettings unchecked.
  if (!fSettings) throw EIntfCastError();
}

QString TPlaylistImportManager::ImportFileName(TDateTime iSlot, int iBlock, int iRegion) const {
  return ExpandImportFileName(fInstance, fSettings->GetSourceFolder(), fSettings->GetFilenameFormat(), iRegion, iBlock,
                              iSlot);
}

Ref<IPlaylistImporter> TPlaylistImportManager::ImporterFor(const QString& iFilename) {
  // Adds an empty entry for a new name; the reference stays valid because std::map does not move
  // its nodes.
  Ref<IPlaylistImporter>& importer = fImporterCache[iFilename];
  if (!importer) {
    try {
      importer = std::dynamic_pointer_cast<IPlaylistImporter>(CreateInstanceByClassID(
          FactoryOf(fInstance).GetClasses(QString::fromLatin1(IPlaylistImporter::IID)), fInstance,
          fSettings->GetFileFormat()));
    } catch (...) {
      // Removes the empty entry, so a failed creation leaves the cache as it was and the next
      // request tries again.
      fImporterCache.erase(iFilename);
      throw;
    }
  }
  return importer;
}

Ref<IPlaylist> TPlaylistImportManager::GetPlaylist(TDateTime iSlot, int iBlock, int iRegion) {
  const QString filename = ImportFileName(iSlot, iBlock, iRegion);
  Ref<IPlaylistImporter> importer = ImporterFor(filename);
  const TFileImportTasks tasks = fSettings->GetFileImportTasks();
  switch (fSettings->GetImportStyle()) {
    case isDay:
      // A slot at 14:30 asks for hour 14 of the day file.
      return importer->LoadPlaylistBlock(filename, DecodeDateTime(iSlot).Hour, iBlock, fSettings->GetHourSplitMode(),
                                         fSettings->GetHourSplitParameter(), fSettings->GetBlockSplitMode(),
                                         fSettings->GetBlockSplitParameter(), fReferenceDatabase, tasks, nullptr);
    case isHour:
      // The file stands for one hour, so -1 asks for no particular hour and only the block split
      // is passed on.
      return importer->LoadPlaylistBlock(filename, -1, iBlock, smNone, QString(), fSettings->GetBlockSplitMode(),
                                         fSettings->GetBlockSplitParameter(), fReferenceDatabase, tasks, nullptr);
    case isBlock:
      // Here iBlock only helps to build the file name; the file is loaded whole below.
      break;
  }
  return importer->LoadPlaylist(filename, fReferenceDatabase, tasks, nullptr);
}

}  // namespace velora
