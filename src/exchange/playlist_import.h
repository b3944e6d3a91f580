// Logs of another scheduler, imported slot by slot. An import profile (TPlaylistImportSettings)
// names the folder, the file name pattern, the format and how a day or hour file is cut into hours
// and blocks; the import manager turns a request for the playlist of a slot, block and region into
// the file name, the importer and the load call. The manager keeps one importer per file name for
// its whole life, so asking for every block of a day file in turn reads and splits the file once
// (a file rewritten in the meantime is read again: the importers' split parts follow the file).
#pragma once

#include <map>

#include "exchange/base_playlist_storage.h"

namespace velora {

class TPlaylistImportSettings : public TBaseConfigObject, public virtual IPlaylistImportSettings {
public:
  explicit TPlaylistImportSettings(Ref<IInstanceData> instance) : TBaseConfigObject(std::move(instance)) {}
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  TPlaylistImportStyle GetImportStyle() override { return GetLocked(fImportStyle); }
  void SetImportStyle(TPlaylistImportStyle iValue) override { SetLocked(fImportStyle, iValue); }
  TPlaylistSplitMode GetHourSplitMode() override { return GetLocked(fHourSplitMode); }
  void SetHourSplitMode(TPlaylistSplitMode iValue) override { SetLocked(fHourSplitMode, iValue); }
  QString GetHourSplitParameter() override { return GetLocked(fHourSplitParameter); }
  void SetHourSplitParameter(const QString& iValue) override { SetLocked(fHourSplitParameter, iValue); }
  TPlaylistSplitMode GetBlockSplitMode() override { return GetLocked(fBlockSplitMode); }
  void SetBlockSplitMode(TPlaylistSplitMode iValue) override { SetLocked(fBlockSplitMode, iValue); }
  QString GetBlockSplitParameter() override { return GetLocked(fBlockSplitParameter); }
  void SetBlockSplitParameter(const QString& iValue) override { SetLocked(fBlockSplitParameter, iValue); }
  QString GetFileFormat() override { return GetLocked(fFileFormat); }
  void SetFileFormat(const QString& iValue) override { SetLocked(fFileFormat, iValue); }
  QString GetSourceFolder() override { return GetLocked(fSourceFolder); }
  void SetSourceFolder(const QString& iValue) override { SetLocked(fSourceFolder, iValue); }
  QString GetFilenameFormat() override { return GetLocked(fFilenameFormat); }
  void SetFilenameFormat(const QString& iValue) override { SetLocked(fFilenameFormat, iValue); }
  TFileImportTasks GetFileImportTasks() override { return GetLocked(fFileImportTasks); }
  void SetFileImportTasks(TFileImportTasks iValue) override { SetLocked(fFileImportTasks, iValue); }
  QString GetSummary() override;

private:
  TPlaylistImportStyle fImportStyle = isDay;
  TPlaylistSplitMode fHourSplitMode = smNone;
  QString fHourSplitParameter;
  TPlaylistSplitMode fBlockSplitMode = smNone;
  QString fBlockSplitParameter;
  QString fFileFormat;
  QString fSourceFolder;
  QString fFilenameFormat;
  TFileImportTasks fFileImportTasks = kAllFileImportTasks;
};

// Used by the thread that owns it (a generation run, an advertising block); it has no lock.
class TPlaylistImportManager {
public:
  // Keeps a clone of iSettings: later changes of the caller's profile do not reach the manager.
  TPlaylistImportManager(Ref<IInstanceData> iInstance, const Ref<IPlaylistImportSettings>& iSettings,
                         Ref<IDatabase> iReferenceDatabase);
  TPlaylistImportManager(const TPlaylistImportManager&) = delete;
  TPlaylistImportManager& operator=(const TPlaylistImportManager&) = delete;

  // The playlist of that slot and block (from 1) for that region; the importer's failures (a
  // missing file, a split that cannot be made, an unknown format) reach the caller.
  Ref<IPlaylist> GetPlaylist(TDateTime iSlot, int iBlock, int iRegion);
  // The file GetPlaylist reads for that slot, block and region.
  QString ImportFileName(TDateTime iSlot, int iBlock, int iRegion) const;

private:
  Ref<IPlaylistImporter> ImporterFor(const QString& iFilename);

  Ref<IInstanceData> fInstance;
  Ref<IPlaylistImportSettings> fSettings;
  Ref<IDatabase> fReferenceDatabase;
  std::map<QString, Ref<IPlaylistImporter>> fImporterCache;  // by file name, compared exactly
};

}  // namespace velora
