// How files become items of the music database: the storage they are copied into (and the folder
// below its location, which may hold placeholders), the type given to the new items, what happens
// when the target file exists, when the audio is converted first and into what, and which import
// tasks run when a file is read as an item. The database keeps one such object per folder, per
// station and globally (the keys below the prefix "Import" of their configuration values, with
// "ImportSettingsOverride" on folders and stations); LoadForFolder finds the one that applies.
#pragma once

#include "application/builtin_kinds.h"
#include "application/config_object.h"
#include "application/item_types.h"
#include "engine/encoder/file_encoder.h"
#include "framework/class_attributes.h"
#include "framework/enum_types.h"

namespace velora {

class IMusicDBConnection;

VELORA_ENUM(TImportState, "is", (isNew, isConverting, isUploading, isOK, isError),
            ("", "Converting...", "Uploading...", "Done", "Error"))

class IDBImportSettings : public virtual IBaseConfigObject {
 public:
  static constexpr const char* IID = "{5B7E0C1D-2F84-4A63-9E1B-7C3D5A8F0B26}";
  virtual QString GetStorage() = 0;
  virtual void SetStorage(const QString& iValue) = 0;
  virtual QString GetStorageSubfolder() = 0;
  virtual void SetStorageSubfolder(const QString& iValue) = 0;
  // pitUnknown: the items keep their own type.
  virtual TPlaylistItemType GetItemType() = 0;
  virtual void SetItemType(TPlaylistItemType iValue) = 0;
  virtual TDBOverwritePolicy GetOverwritePolicy() = 0;
  virtual void SetOverwritePolicy(TDBOverwritePolicy iValue) = 0;
  virtual TTranscodeCondition GetTranscodeCondition() = 0;
  virtual void SetTranscodeCondition(TTranscodeCondition iValue) = 0;
  // The object itself, not a copy.
  virtual Ref<IFileEncoderSettings> GetTranscodeSettings() = 0;
  virtual TFileImportTasks GetImportTasks() = 0;
  virtual void SetImportTasks(TFileImportTasks iValue) = 0;
  // Loads the settings that apply to the folder: its own when it overrides, else those of the
  // nearest ancestor that does ("root" is never asked), else the station's when it overrides,
  // else the database's global ones. Request failures reach the caller.
  virtual void LoadForFolder(IMusicDBConnection& iDatabase, const QString& iFolderID) = 0;
};

class TDBImportSettings final : public TBaseConfigObject, public virtual IDBImportSettings {
 public:
  explicit TDBImportSettings(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetStorage() override { return GetLocked(fStorage); }
  void SetStorage(const QString& iValue) override { SetLocked(fStorage, iValue); }
  QString GetStorageSubfolder() override { return GetLocked(fStorageSubfolder); }
  void SetStorageSubfolder(const QString& iValue) override { SetLocked(fStorageSubfolder, iValue); }
  TPlaylistItemType GetItemType() override { return GetLocked(fItemType); }
  void SetItemType(TPlaylistItemType iValue) override { SetLocked(fItemType, iValue); }
  TDBOverwritePolicy GetOverwritePolicy() override { return GetLocked(fOverwritePolicy); }
  void SetOverwritePolicy(TDBOverwritePolicy iValue) override { SetLocked(fOverwritePolicy, iValue); }
  TTranscodeCondition GetTranscodeCondition() override { return GetLocked(fTranscodeCondition); }
  void SetTranscodeCondition(TTranscodeCondition iValue) override { SetLocked(fTranscodeCondition, iValue); }
  Ref<IFileEncoderSettings> GetTranscodeSettings() override { return GetLocked(fTranscodeSettings); }
  TFileImportTasks GetImportTasks() override { return GetLocked(fImportTasks); }
  void SetImportTasks(TFileImportTasks iValue) override { SetLocked(fImportTasks, iValue); }
  void LoadForFolder(IMusicDBConnection& iDatabase, const QString& iFolderID) override;

 private:
  QString fStorage;
  QString fStorageSubfolder;
  TPlaylistItemType fItemType = pitUnknown;
  TDBOverwritePolicy fOverwritePolicy = opRename;
  TTranscodeCondition fTranscodeCondition = tcNever;
  Ref<IFileEncoderSettings> fTranscodeSettings;
  TFileImportTasks fImportTasks = kAllFileImportTasks;
};

// The configuration values of a folder, a station or the database ("GET" on that path) as a
// name=value list.
Ref<IConfigValues> ReadDBConfigValues(IMusicDBConnection& iDatabase, const QString& iPath);
// The settings of such values: every key that begins with "Import", without that prefix; keys
// the values lack take their defaults.
void LoadImportSettingsFrom(IDBImportSettings& oSettings, IConfigValues& iValues,
                            const Ref<IInstanceData>& iInstance);

}  // namespace velora
