// CSV schedules: "hh:mm", database ID, external ID and audio file per line.
#include "playlist_fuzzing.h"

using namespace velora;
using namespace velora::fuzz;

// The seeds are written before libFuzzer starts. A normal run skips the callback and goes on to
// fuzz.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Initialize(argc, argv, [](const QString& folder) {
    // Covers quoting, a doubled quote inside a quoted field, empty IDs and a surplus fifth field.
    WriteSeed(folder, QStringLiteral("hours.csv"),
              "06:00,101,EXT-1,music/one.mp3\r\n06:03,102,EXT-2,\"music/two words.mp3\"\r\n"
              "07:00,,,/srv/audio/three.flac\r\n07:04,103,\"EXT \"\"4\"\"\",four.wav,ignored\r\n");
    // Blanks instead of commas, an empty line and a row without a file.
    WriteSeed(folder, QStringLiteral("blanks.csv"), "23:59 104 EXT-5 five.mp3\n\n00:00,105\n");
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LoadAsPlaylist(data, size, QStringLiteral("input.csv"));
  return 0;
}
