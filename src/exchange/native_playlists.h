// The system's own playlist files: ".vrp" (the playlist's XML), the old desktop and template files
// ".vrd" / ".vrt" (a playlist inside "/Velora/PlaybackControl/Playlist"), and ".vrpe", a playlist
// stored with copies of its audio files in one folder so that it can move to another machine:
// its file items hold bare file names, read back relative to the ".vrpe" file's folder; items whose
// location is a URL keep it. Files are written to a temporary file and renamed over the old one, so
// a failed save leaves the old file whole.
#pragma once

#include "exchange/base_playlist_storage.h"

namespace velora {

class TVRPPlaylistImporter : public TBasePlaylistImporter {
public:
  using TBasePlaylistImporter::TBasePlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  Ref<IPlaylist> DoLoadPlaylist(const QString& iFilename, const Ref<IDatabase>& iReferenceDatabase,
                                TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;
};

class TVRPPlaylistExporter : public TBasePlaylistExporter {
public:
  using TBasePlaylistExporter::TBasePlaylistExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  void SavePlaylist(const Ref<IPlaylist>& iPlaylist, const QString& iFilename,
                    const Ref<IProgressIndicator>& iProgressIndicator) override;
};

class TVRDPlaylistImporter : public TBasePlaylistImporter {
public:
  using TBasePlaylistImporter::TBasePlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  Ref<IPlaylist> DoLoadPlaylist(const QString& iFilename, const Ref<IDatabase>& iReferenceDatabase,
                                TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;
};

class TVRPEPlaylistImporter : public TBasePlaylistImporter {
public:
  using TBasePlaylistImporter::TBasePlaylistImporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

protected:
  Ref<IPlaylist> DoLoadPlaylist(const QString& iFilename, const Ref<IDatabase>& iReferenceDatabase,
                                TFileImportTasks iTasks, const Ref<IProgressIndicator>& iProgressIndicator) override;
};

// Copies the audio files first (a failed copy is put to the progress indicator: Retry, Ignore or
// Abort, which ends the save with EAbort "Process aborted." before the ".vrpe" file is written).
class TVRPEPlaylistExporter : public TBasePlaylistExporter {
public:
  using TBasePlaylistExporter::TBasePlaylistExporter;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  void SavePlaylist(const Ref<IPlaylist>& iPlaylist, const QString& iFilename,
                    const Ref<IProgressIndicator>& iProgressIndicator) override;
};

}  // namespace velora
