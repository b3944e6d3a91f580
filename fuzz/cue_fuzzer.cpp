// CUE sheets, read into an item's cue data as the file import does for a sheet beside an audio
// file.
#include "framework/exception.h"
#include "fuzz_support.h"
#include "model/cue_data.h"

using namespace velora;
using namespace velora::fuzz;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Initialize(argc, argv, [](const QString& folder) {
    // Index times are minutes, seconds and frames at 75 frames a second, so 03:01:37 is about
    // 181.49 seconds. 61:59:74 is the last frame before 62:00:00, which gives track 3 a gap of one
    // frame.
    WriteSeed(folder, QStringLiteral("mixdown.cue"),
              "PERFORMER \"Station\"\r\nTITLE \"Hour 6\"\r\nFILE \"mixdown.wav\" WAVE\r\n"
              "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    PERFORMER \"Artist\"\r\n"
              "    REM FILENAME \"music/one.mp3\"\r\n    REM ID \"101\"\r\n    INDEX 01 00:00:00\r\n"
              "  TRACK 02 AUDIO\r\n    TITLE \"Two \\\"quoted\\\"\"\r\n    INDEX 01 03:01:37\r\n"
              "  TRACK 03 AUDIO\r\n    INDEX 00 61:59:74\r\n    INDEX 01 62:00:00\r\n");
    // No FILE line, single-digit numbers and a seven-digit minute count, for the limits of the
    // number parsing.
    WriteSeed(folder, QStringLiteral("bare.cue"), "TRACK 1 AUDIO\nINDEX 01 0:00:00\nTRACK 2 AUDIO\nINDEX 01 1234567:59:74\n");
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzInstance& f = DefaultInstance();
  // Written outside the try, so a failed write ends the run instead of passing for a refused
  // sheet.
  const QString path = f.WriteInput(data, size, QStringLiteral("input.wav.cue"));
  try {
    CreateObject<TCueData>(f.instance)->LoadFromCueSheet(path);
  } catch (const Exception&) {
  }
  return 0;
}
