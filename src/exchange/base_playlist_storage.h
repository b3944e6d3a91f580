// The base of the playlist importers and exporters. An importer reads a whole file
// (DoLoadPlaylist); it can also hand out one hour or one block of it, either picked out while
// reading (formats that declare SupportsHourFilterAttribute / SupportsBlockFilterAttribute, through
// DoLoadPlaylistFiltered) or cut from the whole file by SplitPlaylist with a split mode. The parts
// of the last file (and hour) are kept, so that a caller asking for every block of one hour in turn
// reads and splits the file once; a fresh LoadPlaylist always reads the file anew.
#pragma once

#include <QStringList>
#include <map>
#include <vector>

#include "exchange/file_storage.h"

namespace velora {

class IDatabase;
class IDBConnection;
class IPlaylist;
class IPlaylistItem;
class IProgressIndicator;

// Part number -> the part's playlist.
using TPlaylistParts = std::map<int32_t, Ref<IPlaylist>>;

// Cuts iSource into parts numbered from iFirstPart (hours count from 0, blocks from 1). The parts
// hold the source's item objects themselves; no part is empty. Not for smAutomatic.
void SplitPlaylist(const Ref<IInstanceData>& iInstance, const Ref<IPlaylist>& iSource,
                   TPlaylistSplitMode iMode, int32_t iFirstPart, TPlaylistParts& oParts,
                   const QString& iParameter);

// Part number -> the part's entries [first, second) in the source: each part is one run of entries.
using TPlaylistPartRanges = std::map<int32_t, std::pair<int, int>>;
// The items of a playlist, in order.
using TPlaylistItems = std::vector<Ref<IPlaylistItem>>;

// A split mode with its parameter, checked and read: Checked raises the split errors (a duration
// that cannot be read or is 0, a missing title).
struct TSplitRule {
  TPlaylistSplitMode Mode = smNone;
  QString Parameter;
  TTimeValue Duration = 0;  // smDuration only
  static TSplitRule Checked(TPlaylistSplitMode iMode, const QString& iParameter);
};

// The parts SplitPlaylist would cut from the entries [iBegin, iEnd) of iItems, as index ranges, so
// that a split of a part need not build the part first. Neither smNone nor smAutomatic.
TPlaylistPartRanges SplitPlaylistRanges(const TPlaylistItems& iItems, int iBegin, int iEnd,
                                        const TSplitRule& iRule, int32_t iFirstPart);

// Fields separated by `delimiter`; empty fields are kept, and a field that starts with a double
// quote runs to the closing one ("" inside stands for one quote), so it keeps its delimiters.
QStringList SplitQuotedFields(const QString& text, QChar delimiter);
// The field whose opening double quote is at ioPos, up to its closing quote ("" inside stands
// for one quote; without a closing quote to the end); ioPos ends after the closing quote.
QString ReadQuotedField(const QString& iText, qsizetype& ioPos);

// The lines, each ended by CR LF, in the legacy code page (characters it lacks become "?" and are
// counted in a warning added to iWarnings), replacing the file atomically: a failed save leaves
// the old file whole.
void SaveLegacyTextLines(const QStringList& iLines, const QString& iFilename,
                         const Ref<IStrings>& iWarnings);
// The same in UTF-8 with a byte-order mark.
void SaveUTF8TextLines(const QStringList& iLines, const QString& iFilename);

// A path named inside an import file: a relative local path resolves against iFolder (the import
// file's folder), never against the process's current folder; absolute paths, drive paths and
// addresses stay as they are.
QString ResolveImportPath(const QString& iFolder, const QString& iPath);

class TBasePlaylistImporter : public TBaseFileStorage, public virtual IPlaylistImporter {
 public:
  using TBaseFileStorage::TBaseFileStorage;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  bool FilenameToSlot(const QString& iFilename, TPlaylistImportStyle iStyle, TDateTime& oSlot,
                      int& oBlock) override;
  Ref<IPlaylist> LoadPlaylist(const QString& iFilename, const Ref<IDatabase>& iReferenceDatabase,
                              TFileImportTasks iTasks,
                              const Ref<IProgressIndicator>& iProgressIndicator) override;
  Ref<IPlaylist> LoadPlaylistHour(const QString& iFilename, int iHour,
                                  TPlaylistSplitMode iHourSplitMode,
                                  const QString& iHourSplitParameter,
                                  const Ref<IDatabase>& iReferenceDatabase, TFileImportTasks iTasks,
                                  const Ref<IProgressIndicator>& iProgressIndicator) override;
  Ref<IPlaylist> LoadPlaylistBlock(
      const QString& iFilename, int iHour, int iBlock, TPlaylistSplitMode iHourSplitMode,
      const QString& iHourSplitParameter, TPlaylistSplitMode iBlockSplitMode,
      const QString& iBlockSplitParameter, const Ref<IDatabase>& iReferenceDatabase,
      TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;

 protected:
  // The playlist of that hour and block (-1: every one); only formats that declare the hour or
  // block filter provide it.
  virtual Ref<IPlaylist> DoLoadPlaylistFiltered(const QString& iFilename, int iHour, int iBlock,
                                                const Ref<IDatabase>& iReferenceDatabase,
                                                TFileImportTasks iTasks,
                                                const Ref<IProgressIndicator>& iProgressIndicator);
  // The playlist of the whole file.
  virtual Ref<IPlaylist> DoLoadPlaylist(const QString& iFilename,
                                        const Ref<IDatabase>& iReferenceDatabase,
                                        TFileImportTasks iTasks,
                                        const Ref<IProgressIndicator>& iProgressIndicator) = 0;
  // A new empty playlist of the instance; while a file is read only to be split, a list that
  // keeps its items but neither files its entries' IDs nor lays out their times.
  Ref<IPlaylist> NewPlaylist() const;

  // Lookup modes of CreateItemByID: by the database's own ID, by external ID, or by external ID
  // only where the connection is set to use them.
  enum TLookupMode { lmDatabaseID = 0, lmExternalID = 1, lmAutomatic = 2 };
  // The item of a database for that ID. Never raises for an ID that cannot be resolved: an error
  // item (commented with fCurrentContext) comes back instead and the reason goes to the warnings;
  // with the connection's "AutoCreateErrorItem" on, an unknown external ID becomes a new item of
  // the database. The answering database and its settings are looked up at the first call of a
  // load, so a load that names no ID touches no database.
  Ref<IPlaylistItem> CreateItemByID(const QString& iID, int iMode);
  // Resets the item lookup for a new load of iFilename.
  void BeginImport(const QString& iFilename, const Ref<IDatabase>& iReferenceDatabase);
  // The file name and the local date and time, for the comments of error items.
  QString FileAndTimeText() const;

  // The state of the item lookup of one load, reset at its start.
  QString fCurrentFilename;
  Ref<IDatabase> fCurrentReferenceDatabase;
  bool fCurrentDatabaseTried = false;
  Ref<IDatabase> fCurrentDatabase;
  Ref<IDBConnection> fCurrentDBConnection;
  bool fCurrentUseExternalIDs = false;  // the connection's dboUseExternalIDs, read with it
  QString fCurrentContext;              // the line being read, for the comments of error items
  bool fAutoCreateErrorItem = false;
  QString fAutoCreateErrorItemFolder;

 private:
  void FindCurrentDatabase();
  // The defaults every load starts from: a dummy indicator, the instance's first database.
  void PrepareLoad(const QString& iFilename, Ref<IDatabase>& ioReferenceDatabase,
                   Ref<IProgressIndicator>& ioProgressIndicator);

  // What identifies one version of a file on disk: the parts cut from a file are handed out only
  // while it is unchanged, so a log the scheduler rewrote is read again. A file that cannot be
  // looked at never matches.
  struct TFileVersion {
    bool Valid = false;
    int64_t Size = 0, ModifiedNs = 0, ChangedNs = 0;
    uint64_t Inode = 0;
    static TFileVersion Of(const QString& iFilename);
    bool operator==(const TFileVersion& o) const {
      return Valid && o.Valid && Size == o.Size && ModifiedNs == o.ModifiedNs &&
             ChangedNs == o.ChangedNs && Inode == o.Inode;
    }
  };

  bool fLoadingSplitSource = false;  // see NewPlaylist
  QString fLastProcessedFilename;    // file of fLastHourParts
  TFileVersion fLastHourVersion;   // its version when it was read
  TFileVersion fLastBlockVersion;  // the version of the file fLastBlockParts were cut from
  int fLastProcessedHour = -1;     // hour of fLastBlockParts
  // File of fLastBlockParts: the block parts are kept apart from the hour parts, so that neither
  // is handed out for a file it was not cut from.
  QString fLastBlockFilename;
  bool fHaveBlockParts = false;
  // The items of the whole file of fLastProcessedFilename and its hours as ranges of them; the
  // hours' own playlists are built only when an hour itself is asked for.
  TPlaylistItems fLastItems;
  TPlaylistPartRanges fLastHourRanges;
  bool fHaveHourParts = false;
  TPlaylistParts fLastHourParts;
  TPlaylistParts fLastBlockParts;
  // The block split rule of the last request, read once while the requests repeat it.
  bool fHaveBlockRule = false;
  TSplitRule fBlockRule;

  // Reads the file and splits it into hours, unless that was done for this version of it.
  void EnsureHourRanges(const QString& iFilename, TPlaylistSplitMode iHourSplitMode,
                        const QString& iHourSplitParameter, const Ref<IDatabase>& iDatabase,
                        TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgress);
};

class TBasePlaylistExporter : public TBaseFileStorage, public virtual IPlaylistExporter {
 public:
  using TBaseFileStorage::TBaseFileStorage;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

 protected:
  // Writes the lines, each ended by CR LF, in the legacy code page (characters it lacks are counted
  // in a warning), replacing the file atomically: a failed save leaves the old file whole.
  void SaveLegacyTextFile(const QStringList& iLines, const QString& iFilename);
  // The same in UTF-8 with a byte-order mark, for a file whose content the legacy page cannot hold
  // without losing what matters (every reader here takes the mark).
  void SaveUTF8TextFile(const QStringList& iLines, const QString& iFilename);
};

}  // namespace velora
