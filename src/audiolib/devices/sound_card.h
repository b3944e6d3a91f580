// Sound cards through PortAudio. Three kinds, as the audio engine sees them:
// - Shared: the system's shared output or input (ALSA "default", PulseAudio, PipeWire), which
//   mixes us with other programs;
// - Exclusive: an ALSA hardware device ("hw:"), low latency, ours alone while open;
// - Pro: a JACK server, multi-channel, with channel names and channel groups.
// Identifiers are "<host API>:<device name>" ("ALSA:default", "JACK:system"); they stay the same
// from run to run while PortAudio's device numbers do not. Where a sound server runs, the monitor
// source of each of its outputs is listed too, as a loopback input ("PulseAudio:<sink>.monitor").
//
// An output plays a mixer: the PortAudio callback pulls it in real time. An input feeds a fed
// split source in periods of 10 ms (by default), from which any number of readers take the same
// samples independently.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audiolib/channel.h"
#include "audiolib/split_stream.h"

namespace velora::audio {

class Mixer;
namespace detail {
class JackStream;
}

enum class DeviceKind { Shared, Exclusive, Pro };

struct SoundCardInfo {
  std::string id;       // stable identifier, "<host API>:<name>" (a "#n" suffix for twins)
  std::string name;     // as the system names it
  std::string hostApi;  // "ALSA", "JACK", "OSS"
  DeviceKind kind = DeviceKind::Shared;
  int outputChannels = 0;
  int inputChannels = 0;
  double defaultSampleRate = 0;
  // The lowest and highest of the standard rates (8000 ... 384000 Hz) the device accepts; both
  // the default rate when it accepts no other (a JACK server runs at its own rate only).
  int minSampleRate = 0;
  int maxSampleRate = 0;
  // The smallest buffer the device works with, in ms (its low-latency default).
  double minBufferMs = 0;
  bool isDefaultOutput = false;
  bool isDefaultInput = false;
  // A loopback input: it records what an output plays (a sound server's monitor source, listed
  // as "PulseAudio:<source name>", reached through ALSA's pulse plugin). `loopbackOf` names the
  // output (the server's sink).
  bool isLoopback = false;
  std::string loopbackOf;
  // An ALSA hardware device (Exclusive): its card's ID ("PCH"), which stays with the card while
  // card numbers follow the order in which cards were found, and the device number on the card.
  std::string alsaCardId;
  int alsaDevice = -1;
  // One name per channel: the JACK ports the device's channels connect to ("system:playback_1"),
  // else "Channel 1", "Channel 2"...
  std::vector<std::string> outputChannelNames;
  std::vector<std::string> inputChannelNames;
};

// The sound cards present now. Sound servers that started or stopped since the last call are
// seen when no stream is open (PortAudio only looks at start). ALSA's diagnostics are silenced.
std::vector<SoundCardInfo> EnumerateSoundCards();

// Lets PortAudio go while no stream is open, so that the next listing starts it afresh.
void ReleaseSoundCards();

struct SoundCardOptions {
  // Device channel of each mixer channel (output) or of each recorded channel (input), from 0:
  // a channel group. Empty = channels 0 .. n-1.
  std::vector<int> route;
  // The buffer the card keeps, in ms (0 = the device's low-latency default).
  int bufferMs = 0;
  // Input: the period in which recorded audio is delivered, in ms.
  int periodMs = 10;
  // Input: the split source to feed (same rate and channel count), instead of one of its own.
  // It outlives the input and is not ended when the input closes: an input opened again after
  // its device was lost goes on feeding the same readers.
  std::shared_ptr<SplitSource> target;
  // An ALSA hardware device (Exclusive) through ALSA's converting layer ("plughw:"), which takes
  // any rate, sample format and channel count and makes the device's own of them, instead of
  // the device itself ("hw:"), which takes only what the card plays as it is.
  bool convert = false;
};

// The ALSA address of a hardware device through the converting layer, by its card's ID (which
// stays with the card): "plughw:CARD=PCH,DEV=0". Empty for a card that is not an ALSA hardware
// device.
std::string ConvertingAddress(const SoundCardInfo& card);

// Plays a mixer on a sound card. The mixer runs at the card's rate (its own rate is used; the
// device must accept it).
class SoundCardOutput {
public:
  // Throws AudioError: IllegalDevice for an unknown identifier or a route beyond the device's
  // channels, NoFreeDriver when the device cannot be opened (busy, gone, rate refused). A failed
  // open leaves nothing behind: the same device can be opened again later.
  static std::unique_ptr<SoundCardOutput> Open(const std::string& id, std::shared_ptr<Mixer> mixer,
                                               const SoundCardOptions& options = {});
  ~SoundCardOutput();  // stops and closes
  SoundCardOutput(const SoundCardOutput&) = delete;
  SoundCardOutput& operator=(const SoundCardOutput&) = delete;

  const SoundCardInfo& Info() const { return info_; }
  int64_t FramesPlayed() const { return played_.load(); }
  // Stops pulling the mixer and starts again, the device staying open and ours; the mixer keeps
  // its place. What the card still holds plays out, or with `discard` is dropped at once (a
  // reset). Open starts it. Throws NoFreeDriver when the device refuses to start again. An
  // output that was not stopped but is no longer started has lost its device (a sound server
  // that went); closing it is safe then, and the same device can be opened again once it is back.
  void Stop(bool discard = false);
  void Start();
  bool IsStarted() const;
  // The card's output latency, in frames (also handed to the mixer for its heard positions).
  int64_t LatencyFrames() const { return latency_; }

  struct Impl;
  SoundCardOutput(SoundCardInfo info, std::shared_ptr<Mixer> mixer, std::vector<int> route);

private:
  SoundCardInfo info_;
  std::shared_ptr<Mixer> mixer_;
  std::vector<int> route_;
  int deviceChannels_ = 0;
  std::unique_ptr<float[]> scratch_;
  int64_t scratchFrames_ = 0;
  void* stream_ = nullptr;
  // A JACK server's card is reached through a JACK client of our own instead of a stream.
  std::unique_ptr<detail::JackStream> jack_;
  std::atomic<bool> running_{true};
  std::atomic<int> inCallback_{0};
  int64_t latency_ = 0;
  std::atomic<int64_t> played_{0};
  friend struct Impl;
};

// Records from a sound card into a fed split source.
class SoundCardInput {
public:
  // `channels` recorded channels at `sampleRate`. Errors as SoundCardOutput::Open.
  static std::unique_ptr<SoundCardInput> Open(const std::string& id, int sampleRate, int channels,
                                              const SoundCardOptions& options = {});
  ~SoundCardInput();
  SoundCardInput(const SoundCardInput&) = delete;
  SoundCardInput& operator=(const SoundCardInput&) = delete;

  const SoundCardInfo& Info() const { return info_; }
  const std::shared_ptr<SplitSource>& Source() const { return source_; }
  // Stops recording and starts again, the device staying open; nothing is fed while stopped
  // (with `discard`, what the card recorded but had not yet delivered is dropped). An input that
  // was not stopped but is no longer started has lost its device (a sound server that went).
  void Stop(bool discard = false);
  void Start();
  bool IsStarted() const;
  // A consumer's reader: a slave split that starts with up to `prebufferMs` of audio already
  // recorded (waiting for it when the input has only just started).
  std::shared_ptr<SplitChannel> CreateReader(const std::vector<int>& channelMap = {},
                                             int prebufferMs = 0);
  int64_t FramesRecorded() const { return source_->WrittenFrames(); }

  struct Impl;
  SoundCardInput(SoundCardInfo info, int sampleRate, int channels, std::vector<int> route,
                 std::shared_ptr<SplitSource> target = nullptr);

private:
  SoundCardInfo info_;
  int channels_;
  std::vector<int> route_;
  int deviceChannels_ = 0;
  std::shared_ptr<SplitSource> source_;
  bool ownSource_ = true;
  std::unique_ptr<float[]> scratch_;
  int64_t scratchFrames_ = 0;
  void* stream_ = nullptr;
  std::unique_ptr<detail::JackStream> jack_;
  std::atomic<bool> running_{true};
  std::atomic<int> inCallback_{0};
  friend struct Impl;
};

}  // namespace velora::audio
