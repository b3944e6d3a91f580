// A studio's root folder for trying the playout program and for the tests and benchmarks that run
// it: playlists with their players, every output on one device (the no-audio output unless told
// otherwise), audio items made by sox, and default playlists for the first playlists. The settings are
// written by the program's own writers (the configuration dialog's playlist settings, the
// configuration store, the playlist's own file format), so the folder is what the program itself
// would have saved.
#pragma once

#include <QString>

namespace velora::test {

struct TStudioFixtureOptions {
  int Playlists = 2;
  int PlayersPerPlaylist = 3;
  // Default playlists "default%d.vrp" of the first playlists (at most one per playlist), and the
  // items in each; the items take turns over the audio files.
  int DefaultPlaylists = 2;
  int ItemsPerDefaultPlaylist = 6;
  // Audio files sox makes (tones of different pitch), and their length.
  int AudioFiles = 6;
  double AudioSeconds = 30;
  // The device every playback and record node falls back to: "NOAUDIO", or a device identifier
  // such as "BASS:2" (the system's PulseAudio output).
  QString Device = QStringLiteral("NOAUDIO");
  // A music database connection in the configuration: "" none, "sqlite" a single file
  // config/music.vrdb, else the connection text of an empty server database ("DriverID=PG;
  // Server=...;Port=...;Database=...;User_Name=...;Password=..."). The database is created, the
  // audio files become its items in a storage of the audio folder, and the hours from the current
  // one on hold MusicDBItemsPerHour of them in turn, all written through the connection's requests.
  QString MusicDB;
  int MusicDBHours = 3;
  int MusicDBItemsPerHour = 4;
};

// Makes the fixture in `root` (created when missing; existing settings are overwritten key by
// key). Throws std::runtime_error when sox fails or a file cannot be written.
void MakeStudioFixture(const QString& root, const TStudioFixtureOptions& options = {});

}  // namespace velora::test
