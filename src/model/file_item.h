// The file item (class "File"): plays one audio file. Its location is a local path or a locator
// of the file access layer ("http:", "https:", "ftp:", "dbserver:", or "ram:" for data the item
// holds in memory). Beside the cue data of every cueable item it carries a backup file tried when
// the main one fails, a cache file tried first, a maximum file age, three measured levels, and the
// file type handler that reads durations and tags. Its metadata can live in a sidecar named after
// the audio file with ".vmd" appended, beside it or in the configured folder; older ".DBE"
// sidecars are imported. A file name such as "song~4.5.mp3" sets a marker that many seconds
// before the end.
#pragma once

#include <QString>
#include <array>

#include "application/file_data.h"
#include "model/audio_engine.h"
#include "model/cueable_item.h"
#include "model/file_type_handler.h"

namespace velora {

class IFilePlaylistItem : public virtual IPlaylistItem {
public:
  static constexpr const char* IID = "{25B41388-72A2-41CE-A08C-6D976D3ADF62}";
  virtual QString GetFilename() = 0;
  // A different name drops the cached file type handler.
  virtual void SetFilename(const QString& iValue) = 0;
  virtual QString GetBackupFilename() = 0;
  virtual void SetBackupFilename(const QString& iValue) = 0;
  virtual QString GetCacheFilename() = 0;
  virtual void SetCacheFilename(const QString& iValue) = 0;
  virtual Ref<IFileData> GetRAMFileData() = 0;
  virtual void SetRAMFileData(const Ref<IFileData>& iValue) = 0;
  virtual float GetLevel(TLevelType iType) = 0;
  virtual void SetLevel(TLevelType iType, float iValue) = 0;
  // The handler's value of one tag; empty when the handler cannot answer tag queries.
  virtual QString GetFileTagData(const QString& iTag) = 0;
  // The sidecar: false when there is none or it cannot be read (logged, never raised). Actions it
  // holds that this machine did not save stay disabled unless the user allows them, so no lock
  // may be held: the user may be asked. Those a save writes are this machine's from then on.
  virtual bool LoadVMD() = 0;
  virtual void SaveVMD() = 0;
  // The cue positions the tilde in the file name set.
  virtual TCuePositionTypes UpdateTilde() = 0;
  virtual Ref<IFileTypeHandler> GetFileTypeHandler() = 0;
  virtual void ReleaseFileTypeHandler() = 0;
  // The bytes of the audio: the cache, the file or the backup.
  virtual Ref<IFileData> CreateFileData() = 0;
  // The date of the first of cache, file and backup that has one: a local file's last write, a
  // database-server file's date from the client database that serves it; false when none has.
  virtual bool GetFileDate(TDateTime& oDate) = 0;
};

// The class-level face of file item classes.
class IFilePlaylistItemClass : public virtual IFactoryClass {
public:
  static constexpr const char* IID = "{D43B4F02-00D2-409D-8A96-C6BA5EA4FD25}";
  virtual bool SupportsExtension(const QString& iExtension) = 0;
};

inline constexpr uint32_t FILTER_ITEM_FILENAMES = 0x10;

class TFilePlaylistItem : public TCueablePlaylistItem, public virtual IFilePlaylistItem, public virtual IPlaceholderFileItem {
public:
  explicit TFilePlaylistItem(Ref<IInstanceData> instance);
  ~TFilePlaylistItem() override;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  // Every extension: the file item is the kind of every audio file.
  static bool SupportsExtension(const QString&) { return true; }

  TPlaylistItemCapabilities GetCapabilities() override {
    return {picPlayable, picCueable, picEditDuration, picAutoCue};
  }
  QString GetFilename() override { return GetLocked(fFilename); }
  void SetFilename(const QString& iValue) override;
  QString GetBackupFilename() override { return GetLocked(fBackupFilename); }
  void SetBackupFilename(const QString& iValue) override { SetLocked(fBackupFilename, iValue, CHANGE_ITEM_FIELDS); }
  QString GetCacheFilename() override { return GetLocked(fCacheFilename); }
  void SetCacheFilename(const QString& iValue) override { SetLocked(fCacheFilename, iValue, CHANGE_ITEM_FIELDS); }
  int GetMaxAge() { return GetLocked(fMaxAge); }
  void SetMaxAge(int iValue) { SetLocked(fMaxAge, int32_t(iValue)); }
  QString GetMaxAgeFilename() { return GetLocked(fMaxAgeFilename); }
  void SetMaxAgeFilename(const QString& iValue) { SetLocked(fMaxAgeFilename, iValue); }
  Ref<IFileData> GetRAMFileData() override { return GetLocked(fRAMFileData); }
  void SetRAMFileData(const Ref<IFileData>& iValue) override;
  float GetLevel(TLevelType iType) override;
  void SetLevel(TLevelType iType, float iValue) override;
  QString GetFileTagData(const QString& iTag) override;
  bool LoadVMD() override;
  void SaveVMD() override;
  TCuePositionTypes UpdateTilde() override;
  Ref<IFileTypeHandler> GetFileTypeHandler() override;
  void ReleaseFileTypeHandler() override;
  Ref<IFileData> CreateFileData() override;
  bool GetFileDate(TDateTime& oDate) override;

  QString GetSummary() override { return GetFilename(); }
  void CheckMaxAge() override;
  Ref<IAudioSource> BuildSource(const TPlaybackDeviceArray& iDevices) override;
  void AutoSearchPosition(TCuePositionType iType) override;

  // The sidecar's path: in the configured folder when one is set (for loading only when the file
  // is there), else beside the audio file.
  QString VMDFilename(bool forLoading);

protected:
  void GetValidationErrors(QStringList& oErrors) override;
  void DoLoadFromXML(const Ref<ISXMLNode>& element) override;
  void DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) override;
  void DoLoad(const Ref<IPersistentObject>& tree) override;
  Ref<IPersistentObject> DoSave(uint32_t filter) override;
  void DoAssign(TSerializableObject& source, bool copy) override;

private:
  struct TNames {
    QString File, Backup, Cache;
  };
  // The three locations, with placeholders expanded under pioExpandVariables.
  TNames ExpandedNames();
  Ref<IAudioSource> BuildSourceFrom(const Ref<IPlaybackDevice>& device, const QString& location);
  // The file data of a location, once no transfer is running any more.
  Ref<IFileData> FileDataFor(const QString& location);
  bool LoadDBE();
  void LogWarning(const QString& text);

  QString fFilename;
  QString fBackupFilename;
  QString fCacheFilename;
  int32_t fMaxAge = 0;
  QString fMaxAgeFilename;
  std::array<float, 3> fLevels{kLevelNotMeasured, kLevelNotMeasured, kLevelNotMeasured};
  Ref<IFileTypeHandler> fFileTypeHandler;
  Ref<IFileData> fRAMFileData;
};

}  // namespace velora
