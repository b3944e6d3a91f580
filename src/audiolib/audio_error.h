// Failures of the audio library. Each carries one of the numeric codes below; the audio engine
// turns a code into the text the operator sees, so the numbers are fixed and must not change.
#pragma once

#include <stdexcept>
#include <string>

namespace velora::audio {

enum class ErrorCode : int {
  Ok = 0,
  OutOfMemory = 1,
  CannotOpenFile = 2,
  NoFreeDriver = 3,
  BufferLost = 4,
  InvalidHandle = 5,
  UnsupportedSampleFormat = 6,
  InvalidPosition = 7,
  NotInitialized = 8,
  NotStarted = 9,
  AlreadyDone = 14,
  NoFreeChannel = 18,
  IllegalType = 19,
  IllegalParameter = 20,
  No3DSupport = 21,
  NoEaxSupport = 22,
  IllegalDevice = 23,
  NotPlaying = 24,
  IllegalSampleRate = 25,
  NotAFileStream = 27,
  NoHardwareVoices = 29,
  NoSequenceData = 31,
  NoInternetConnection = 32,
  CannotCreateFile = 33,
  EffectsNotEnabled = 34,
  DataNotAvailable = 37,
  IsDecodingChannel = 38,
  DriverVersionMissing = 39,
  ConnectionTimedOut = 40,
  UnsupportedFileFormat = 41,
  UnavailableSpeaker = 42,
  InvalidLibraryVersion = 43,
  CodecNotAvailable = 44,
  ChannelEnded = 45,
  CodecSelectionCancelled = 2000,
  AccessDenied = 2100,
  NotADecodingChannel = 4000,
  BeatDetectionInUse = 4001,
  Unknown = -1,
};

// Thrown by every operation of the library that fails; `Code()` is what the engine reports.
class AudioError : public std::runtime_error {
public:
  AudioError(ErrorCode code, const std::string& detail)
      : std::runtime_error(detail), code_(code) {}
  ErrorCode Code() const noexcept { return code_; }
  int CodeValue() const noexcept { return static_cast<int>(code_); }

private:
  ErrorCode code_;
};

}  // namespace velora::audio
