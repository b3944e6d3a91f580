// Library-wide settings and the version the audio engine checks at start. Settings may be
// changed at any time; channels created afterwards use the new values.
#pragma once

#include <cstdint>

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

// Frames a consumer is handed per internal block; mixers and effects work in blocks of at most
// this size.
inline constexpr int kBlockFrames = 1024;

}  // namespace velora::audio
