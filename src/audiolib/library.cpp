/*
 * Holds the library-wide settings in process-wide atomics, so any thread can read or write one
 * without a lock; setters check the range before they store, and a rejected value leaves the
 * previous setting in place.
 */
#include "audiolib/library.h"

#include <atomic>

#include "audiolib/audio_error.h"
#include "audiolib/runtime.h"

namespace velora::audio {

namespace {
std::atomic<int> gUpdatePeriodMs{10};
std::atomic<int> gUpdateThreads{2};
std::atomic<int> gReadAheadMs{500};

// Both bounds are inclusive: for the update period, 5 and 100 pass, while 4 and 101 throw.
void CheckRange(int value, int low, int high, const char* what) {
  if (value < low || value > high)
    throw AudioError(ErrorCode::IllegalParameter,
                     std::string(what) + " out of range: " + std::to_string(value));
}
}  // namespace

uint32_t LibraryVersion() { return kLibraryVersion; }

void SetErrorReporter(ErrorReporter reporter) {
  detail::Runtime::Get().SetErrorReporter(std::move(reporter));
}

void SetUpdatePeriodMs(int ms) {
  CheckRange(ms, 5, 100, "update period");
  gUpdatePeriodMs = ms;
}
int UpdatePeriodMs() { return gUpdatePeriodMs; }

void SetUpdateThreads(int threads) {
  CheckRange(threads, 1, 16, "update threads");
  gUpdateThreads = threads;
  // Runs after the store, so UpdateThreads() already answers the new count while workers are being
  // started.
  detail::Runtime::Get().EnsureWorkers(threads);
}
int UpdateThreads() { return gUpdateThreads; }

void SetReadAheadMs(int ms) {
  CheckRange(ms, 20, 10000, "read-ahead");
  gReadAheadMs = ms;
}
int ReadAheadMs() { return gReadAheadMs; }

}  // namespace velora::audio
