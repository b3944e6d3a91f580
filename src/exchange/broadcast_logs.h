// Schedules of other broadcast systems whose files are not one item per line: a music log with a
// separate advertising log (pl1 with ".sa1"), an XML show description (DigAS) and an advertising
// log that lists each break's spots by ID (Carmen ".rec").
#pragma once

#include "exchange/base_playlist_storage.h"

namespace velora {

class IDBConnection;

// A pl1 music log: top-of-hour marks, archive music (folder and file numbers below the configured
// "MusicFolder") and other audio by path; the ".sa1" beside it adds its advertising blocks as soft
// fixed containers before the first item that starts after the block's time.
class TZillenbillerPlaylistImporter : public TBasePlaylistImporter {
public:
  using TBasePlaylistImporter::TBasePlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  Ref<IPlaylist> DoLoadPlaylist(const QString& iFilename, const Ref<IDatabase>& iReferenceDatabase,
                                TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;
};

// A DigAS show: root "Show" (tracks of elements with their cue points in milliseconds) or root
// "SHOW" (items naming a file). The reader expands no entity a DOCTYPE declares.
class TDigASPlaylistImporter : public TBasePlaylistImporter {
public:
  using TBasePlaylistImporter::TBasePlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  Ref<IPlaylist> DoLoadPlaylist(const QString& iFilename, const Ref<IDatabase>& iReferenceDatabase,
                                TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;
};

// "break name=ID;ID;..." lines; the configuration ("CarmenCommercialImport", one key per break)
// gives each break its hour and block for the filtered loads.
class TCarmenCommercialPlaylistImporter : public TBasePlaylistImporter {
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

private:
  // Every break, or with iFiltered only those configured for the hour and block.
  Ref<IPlaylist> LoadBreaks(const QString& iFilename, bool iFiltered, int iHour, int iBlock,
                            const Ref<IDatabase>& iReferenceDatabase, const Ref<IProgressIndicator>& iProgressIndicator);

  bool fUseExternalIDs = false;
  Ref<IDBConnection> fDBConnection;
};

}  // namespace velora
