// The program's own playlist files (".vrp", the playlist's XML).
#include "playlist_fuzzing.h"

using namespace velora;
using namespace velora::fuzz;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Initialize(argc, argv, [](const QString& folder) {
    // The instance is first made here, after Initialize has created the Qt application.
    TFuzzInstance& f = DefaultInstance();
    ExportSeed(f, QStringLiteral("VRP"), folder, QStringLiteral("sample.vrp"));
    // A root element without items, the smallest list beside the full sample.
    WriteSeed(folder, QStringLiteral("empty.vrp"), "<Playlist Title=\"Empty\"/>");
  });
  return 0;
}

// The ".vrp" ending of the name decides which importer gets the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadAsPlaylist(data, size, QStringLiteral("input.vrp"));
  return 0;
}
