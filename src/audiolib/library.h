// Library-wide settings and the version the audio engine checks at start. Settings may be
// changed at any time; channels created afterwards use the new values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audiolib/audio_error.h"

namespace velora::audio {

// Our own version number: major in the high 16 bits, minor in the low 16 bits. A caller built
// against another major version must not use the library.
inline constexpr uint32_t kLibraryVersion = 0x00010000;
uint32_t LibraryVersion();

// How often (ms) the play-ahead workers top up the read-ahead of channels consumed in real time,
// 5..100 (default 10). IllegalParameter outside.
void SetUpdatePeriodMs(int ms);
int UpdatePeriodMs();

// Worker threads that decode ahead for real-time consumers, 1..16 (default 2). Raising it
// starts more workers; lowering it takes effect when the process restarts.
void SetUpdateThreads(int threads);
int UpdateThreads();

// Audio a decoding channel keeps decoded ahead of its real-time consumer, in ms, 20..10000
// (default 500). Applies to channels created afterwards.
void SetReadAheadMs(int ms);
int ReadAheadMs();

// The libraries underneath, with the versions loaded at run time (for the settings page's Info
// tab): FFmpeg's libavformat, PortAudio, libjack and SoundTouch, in that order.
struct LinkedLibrary {
  std::string name;
  int version[4] = {0, 0, 0, 0};  // major, minor, release, build
};
std::vector<LinkedLibrary> LinkedLibraries();

// Failures the library cannot hand to a caller (a sync callback or DSP that threw, a decoder
// that failed while reading ahead, a device pass that failed) are reported here, never on a
// real-time thread: from there they travel to the sync thread first. Default: none.
using ErrorReporter = std::function<void(uint32_t channel, ErrorCode code, const std::string& what)>;
void SetErrorReporter(ErrorReporter reporter);

// Frames a consumer is handed per internal block; mixers and effects work in blocks of at most
// this size.
inline constexpr int kBlockFrames = 1024;

}  // namespace velora::audio
