// M3U playlists: the plain and extended forms, the program's own directives and other systems'
// cue points in "#EXTINF:" lines.
#include "playlist_fuzzing.h"

using namespace velora;
using namespace velora::fuzz;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Initialize(argc, argv, [](const QString& folder) {
    TFuzzInstance& f = DefaultInstance();
    ExportSeed(f, QStringLiteral("M3U"), folder, QStringLiteral("plain.m3u"));
    ExportSeed(f, QStringLiteral("ExtM3U"), folder, QStringLiteral("extended.m3u"));
    // What other systems write: cue points in both forms, a UTF-8 list with its byte-order mark,
    // and an include of another list.
    WriteSeed(folder, QStringLiteral("cues.m3u"),
              "#EXTM3U\r\n#EXTINF:SPL:Artist|Title|215.5|0|1500|12500|210000\r\nsong.mp3\r\n"
              "#EXTINF:180.0,|Other Artist|\"Other | Title\"|Pop|||||8000|||1500|3000|175000||170000\r\nother.mp3\r\n"
              "#Velora FIXTIME 06:00:00\r\n#Velora COLOR #FF8000\r\n#Velora TYPE Music\r\n#Velora ID 42 Title\r\n"
              "#Velora STREAM 3600 [Live] http://127.0.0.1:8000/live\r\n"
              "#Velora BEGINREGIONCONTAINER Slots\r\n#Velora BEGINREGION 1\r\nin.mp3\r\n#Velora ENDREGION\r\n"
              "#Velora ENDREGIONCONTAINER\r\n");
    WriteSeed(folder, QStringLiteral("utf8.m3u"), "\xEF\xBB\xBF#EXTM3U\n#EXTINF:60,Caf\xC3\xA9\ncaf\xC3\xA9.mp3\n");
    WriteSeed(folder, QStringLiteral("include.m3u"), "#Velora INCLUDE extended.m3u\r\nlast.mp3\r\n");
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadAsPlaylist(data, size, QStringLiteral("input.m3u"));
  return 0;
}
