// The base of the formats that hold one entry per line (most schedulers' logs). The loop reads
// the file, hands each line to the format and turns a line the format cannot read into an error
// item at that place, commented with the file, the time, the line number (from 0) and the line,
// so one bad line never stops an import. The progress indicator counts lines; a cancel ends the
// load with EAbort and no playlist.
#pragma once

#include <QStringList>

#include "exchange/base_playlist_storage.h"

namespace velora {

// How the lines of an import file are decoded when no byte-order mark names the encoding (a mark
// for UTF-8 or UTF-16 always wins and is never part of the first line).
enum class TImportTextEncoding {
  System,  // UTF-8 when the bytes are valid UTF-8, else the legacy code page
  UTF8,
};

// The lines of a text file; CR LF, LF and CR each end a line. A file that cannot be read raises
// the file system's error.
QStringList ReadImportLines(const QString& iFilename, TImportTextEncoding iEncoding);

// A time of day given in a log, as the fraction of a day.
inline TDateTime ImportTimeOfDay(int iHour, int iMinute, int iSecond = 0) {
  return (iHour * 3600 + iMinute * 60 + iSecond) / 86400.0;
}

// The progress of one import: a dummy indicator stands in for a missing one; started with the
// number of steps, stopped when the import ends, also by an exception.
class TImportProgress {
public:
  TImportProgress(const Ref<IProgressIndicator>& iIndicator, int64_t iMax);
  ~TImportProgress();
  TImportProgress(const TImportProgress&) = delete;
  TImportProgress& operator=(const TImportProgress&) = delete;
  IProgressIndicator* operator->() const { return fIndicator.get(); }
  const Ref<IProgressIndicator>& Get() const { return fIndicator; }

private:
  Ref<IProgressIndicator> fIndicator;
};

class TLineBasedPlaylistImporter : public TBasePlaylistImporter {
public:
  using TBasePlaylistImporter::TBasePlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  Ref<IPlaylist> DoLoadPlaylistFiltered(const QString& iFilename, int iHour, int iBlock,
                                        const Ref<IDatabase>& iReferenceDatabase, TFileImportTasks iTasks,
                                        const Ref<IProgressIndicator>& iProgressIndicator) override;
  Ref<IPlaylist> DoLoadPlaylist(const QString& iFilename, const Ref<IDatabase>& iReferenceDatabase,
                                TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;

  // The line loop: builds and returns the playlist.
  Ref<IPlaylist> ImportLines(const QString& iFilename, int iHour, int iBlock, const Ref<IDatabase>& iReferenceDatabase,
                             TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator);

  virtual TImportTextEncoding GetEncoding() { return TImportTextEncoding::System; }
  // Called once before the first line; a format that overrides it calls this first.
  virtual void BeginFile(const Ref<IPlaylist>& iResult, int iHour, int iBlock, const Ref<IDatabase>& iReferenceDatabase,
                         TFileImportTasks iTasks);
  virtual void EndFile() {}
  // Reads one line: adds the items it makes to iResult itself, raises (EInvalidLine or any other
  // exception) for a line it cannot read.
  virtual void ProcessLine(const QString& iLine, const Ref<IPlaylist>& iResult, int iHour, int iBlock,
                           TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) = 0;

  // The hour rule of the logs that give only an hour: without an hour filter, the first item of
  // each hour becomes that hour's hard fixed start (customized); the item is appended.
  void AddWithHourRule(const Ref<IPlaylist>& iResult, const Ref<IPlaylistItem>& iItem, int iItemHour, int iHourFilter);
  // The values of a comma text line (commas, and outside double quotes blanks and tabs, separate).
  static QStringList CommaValues(const QString& iLine);

  // The reader's position, for the formats: the hour and block of the last item added (-1 at the
  // start), the hour and block being read, and whether a block has been opened.
  int32_t fLastHour = -1;
  int32_t fLastBlock = -1;
  int32_t fCurrentHour = 0;
  int32_t fCurrentBlock = 1;
  bool fHaveContent = false;
};

}  // namespace velora
