// What the playlist needs of the playlist file formats: the importer and exporter interfaces under
// which the file-format modules register their classes with the factory. The playlist finds a
// format only through the factory (by class identifier, the "filter", or by a file's extension) and
// knows no format itself; the formats live in the import and export library above the model.
#pragma once

#include "application/builtin_kinds.h"
#include "application/config_object.h"
#include "framework/enum_helpers.h"
#include "framework/interface.h"
#include "framework/time_values.h"

namespace velora {

class IDatabase;
class IPlaylist;
class IProgressIndicator;
class IStrings;

// How a whole file is cut into hours or blocks when the format cannot pick them out itself.
VELORA_ENUM(TPlaylistSplitMode, "sm", (smAutomatic, smNone, smFixedTime, smDuration, smTitle, smExactTitle),
            ("Automatic", "Don't split", "Fixed time", "Duration", "Title", "Exact title"))
// What one import file holds: a day, an hour or a block.
VELORA_ENUM(TPlaylistImportStyle, "is", (isDay, isHour, isBlock),
            ("One file per day", "One file per hour", "One file per block"))

// An object that reads or writes files and collects warnings that do not stop it.
class IFileStorage : public virtual IInterface {
public:
  static constexpr const char* IID = "{41F748BE-4365-4A16-97C7-0C6E2E81DDB9}";
  // A copy: it does not change when more warnings arrive.
  virtual Ref<IStrings> GetWarnings() = 0;
};

// The common parent of playlist importers and exporters.
class IPlaylistStorage : public virtual IFileStorage {
public:
  static constexpr const char* IID = "{CAB7CB72-4909-4B60-8AA0-175606FE0E0D}";
};

class IPlaylistImporter : public virtual IPlaylistStorage {
public:
  static constexpr const char* IID = "{1136BC59-4818-45FC-8081-BB6BBC121E17}";
  // The time slot (and block) a file name stands for; false, outputs untouched, when it fits none.
  virtual bool FilenameToSlot(const QString& iFilename, TPlaylistImportStyle iStyle, TDateTime& oSlot,
                              int& oBlock) = 0;
  // The whole file; raises on any failure.
  virtual Ref<IPlaylist> LoadPlaylist(const QString& iFilename, const Ref<IDatabase>& iReferenceDatabase,
                                      TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) = 0;
  // One hour (hour parts count from 0); an hour without items gives an empty playlist.
  virtual Ref<IPlaylist> LoadPlaylistHour(const QString& iFilename, int iHour, TPlaylistSplitMode iHourSplitMode,
                                          const QString& iHourSplitParameter, const Ref<IDatabase>& iReferenceDatabase,
                                          TFileImportTasks iTasks,
                                          const Ref<IProgressIndicator>& iProgressIndicator) = 0;
  // One block of an hour (block parts count from 1); -1 stands for every hour or block.
  virtual Ref<IPlaylist> LoadPlaylistBlock(const QString& iFilename, int iHour, int iBlock,
                                           TPlaylistSplitMode iHourSplitMode, const QString& iHourSplitParameter,
                                           TPlaylistSplitMode iBlockSplitMode, const QString& iBlockSplitParameter,
                                           const Ref<IDatabase>& iReferenceDatabase, TFileImportTasks iTasks,
                                           const Ref<IProgressIndicator>& iProgressIndicator) = 0;
};

class IPlaylistExporter : public virtual IPlaylistStorage {
public:
  static constexpr const char* IID = "{D843028E-068C-4B91-8064-EB89D5413EFA}";
  // Raises on any failure.
  virtual void SavePlaylist(const Ref<IPlaylist>& iPlaylist, const QString& iFilename,
                            const Ref<IProgressIndicator>& iProgressIndicator) = 0;
};

// An import profile: where another scheduler's log files are, how they are named, their format and
// how a day or hour file is cut into hours and blocks. Getters read under the object's read lock;
// a setter announces a change only when the value differs.
class IPlaylistImportSettings : public virtual IBaseConfigObject {
public:
  static constexpr const char* IID = "{09ACB067-BE34-44F7-8F24-F250C99498FE}";
  virtual TPlaylistImportStyle GetImportStyle() = 0;
  virtual void SetImportStyle(TPlaylistImportStyle iValue) = 0;
  virtual TPlaylistSplitMode GetHourSplitMode() = 0;
  virtual void SetHourSplitMode(TPlaylistSplitMode iValue) = 0;
  virtual QString GetHourSplitParameter() = 0;
  virtual void SetHourSplitParameter(const QString& iValue) = 0;
  virtual TPlaylistSplitMode GetBlockSplitMode() = 0;
  virtual void SetBlockSplitMode(TPlaylistSplitMode iValue) = 0;
  virtual QString GetBlockSplitParameter() = 0;
  virtual void SetBlockSplitParameter(const QString& iValue) = 0;
  // The importer's class identifier.
  virtual QString GetFileFormat() = 0;
  virtual void SetFileFormat(const QString& iValue) = 0;
  virtual QString GetSourceFolder() = 0;
  virtual void SetSourceFolder(const QString& iValue) = 0;
  // The file name inside the folder: "%B"/"%2B"/"%3B" the block, "%N"/"%2N"/"%3N" the region,
  // and the date and time placeholders of the slot.
  virtual QString GetFilenameFormat() = 0;
  virtual void SetFilenameFormat(const QString& iValue) = 0;
  // What is done for items built from audio files.
  virtual TFileImportTasks GetFileImportTasks() = 0;
  virtual void SetFileImportTasks(TFileImportTasks iValue) = 0;
  // The source folder, or "not configured".
  virtual QString GetSummary() = 0;
};

}  // namespace velora
