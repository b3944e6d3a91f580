// M3U playlists: one file path per line, "#" lines are comments. The system reads and writes its
// own directives in comment lines beginning "#Velora" (containers, region and advertising
// containers, breaks, dummies, silences, commands, streams, database items, includes, and fixed
// time, colour and type for the next item), and reads the cue points that other broadcast
// systems put into "#EXTINF:" lines (the "SPL:" form and the pipe form). What the exporter
// writes the importer reads back with the same structure.
//
// Relative file lines and includes resolve against the folder of the M3U file being read (never
// the process's current folder, so imports on several threads do not disturb each other).
// A file line or include that names a file already being read, or one more than
// kMaxPlaylistFileChain files deep, is refused at that line (playlist_file_chain.h); containers
// nest at most kMaxContainerNesting levels, counted with those of the files around. Files are
// written in the legacy code page with CR LF, replaced atomically; a list naming a file or stream
// the page cannot hold is written in UTF-8 with a byte-order mark instead.
#pragma once

#include <QStringList>

#include "exchange/base_playlist_storage.h"

namespace velora {

class IRegionContainerPlaylistItem;

class TM3UPlaylistImporter : public TBasePlaylistImporter {
public:
  using TBasePlaylistImporter::TBasePlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  Ref<IPlaylist> DoLoadPlaylist(const QString& iFilename, const Ref<IDatabase>& iReferenceDatabase,
                                TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;

private:
  // One file being read: its lines (consumed from the front; Next is also the number of the line
  // taken last) and its folder.
  struct TSource {
    QStringList Lines;
    int Next = 0;
    QString Folder;
    TFileImportTasks Tasks;
    Ref<IDatabase> ReferenceDatabase;
    bool AtEnd() const { return Next >= Lines.size(); }
    QString Take() { return Lines[Next++]; }
  };
  void LoadFile(const Ref<IPlaylist>& iResult, const QString& iFilename, TFileImportTasks iTasks,
                const Ref<IDatabase>& iReferenceDatabase);
  // Reads one nesting level into iResult, up to its end directive or the end of the file.
  void LoadFromM3UData(const Ref<IPlaylist>& iResult, TSource& ioSource, int iDepth);
  void ReadRegions(const Ref<IRegionContainerPlaylistItem>& iContainer, TSource& ioSource, int iDepth);
  void Include(const Ref<IPlaylist>& iResult, const QString& iFilename, TSource& ioSource);
  QString Resolve(const TSource& iSource, const QString& iPath) const;

  // The command items of the load, whose commands the user allows or not at its end.
  std::vector<Ref<IPlaylistItem>> fCommandItems;
};

// Writes file locations and the directives; EXTINF lines only in the extended form.
class TBaseM3UPlaylistExporter : public TBasePlaylistExporter {
public:
  using TBasePlaylistExporter::TBasePlaylistExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  void SavePlaylist(const Ref<IPlaylist>& iPlaylist, const QString& iFilename,
                    const Ref<IProgressIndicator>& iProgressIndicator) override;
  // Appends the lines of iPlaylist, containers' content included.
  void SaveAsM3UData(const Ref<IPlaylist>& iPlaylist, QStringList& ioLines);

protected:
  bool fExtM3U = false;

private:
  // Notes whether the legacy page can hold the name of a file or stream being written.
  void NoteLocation(const QString& iLocation);
  bool fLocationsFitLegacyPage = true;
};

class TM3UPlaylistExporter : public TBaseM3UPlaylistExporter {
public:
  using TBaseM3UPlaylistExporter::TBaseM3UPlaylistExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

class TExtM3UPlaylistExporter : public TBaseM3UPlaylistExporter {
public:
  explicit TExtM3UPlaylistExporter(Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

// The length an extended M3U names for an item of that duration, fade end and cue-out position
// (each ignored when 0 or less): the shortest, in whole seconds rounded up.
int M3UExtInfLength(double iDuration, double iFadeEnd, double iCueOut);

}  // namespace velora
