// JACK servers, reached through libjack itself. A JACK client outlives its server: when the server
// goes, the client is told (and stops being called), can be closed at once, and a new one opens as
// soon as a server is there again. (PortAudio's JACK support can do neither: stopping or closing
// a stream whose server went waits for ten minutes, and shutting PortAudio down then aborts the
// process. So PortAudio is kept away from JACK altogether.)
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audiolib/devices/sound_card.h"

namespace velora::audio::detail {

// libjack reports every failed connection on stderr, its own clients' and those of the ALSA jack
// plugin alike (one libjack per process): a machine without a server would fill the log each time
// the cards are listed. Failures reach us through the calls' results; call this before anything
// may open a client.
void QuietJack();

// What the identifiers of JACK cards start with.
inline constexpr const char* kJackCardPrefix = "JACK:";

// One card per JACK client that owns physical ports (the server's driver: "system"), as
// "JACK:<client>": its playback ports are the card's outputs, its capture ports its inputs, in the
// server's order. Empty when no server answers (never starts one).
std::vector<SoundCardInfo> ListJackCards();

// A client of the JACK server with ports of one direction, each connected to one port of the
// server ("system:playback_3"). `process` runs on JACK's real-time thread with one buffer per
// port; it must not block.
class JackStream {
 public:
  using Process = void (*)(void* user, float* const* buffers, int ports, int64_t frames);

  // Throws AudioError NoFreeDriver when no server answers or a port cannot be made or connected;
  // nothing stays open then.
  static std::unique_ptr<JackStream> Open(const std::string& clientName, bool output,
                                          const std::vector<std::string>& connectTo,
                                          Process process, void* user);
  // Deactivates and closes the client (also after its server went).
  ~JackStream();
  JackStream(const JackStream&) = delete;
  JackStream& operator=(const JackStream&) = delete;

  int SampleRate() const { return sampleRate_; }
  // The ports' latency towards the driver, in frames.
  int64_t LatencyFrames() const { return latency_; }
  // The server went away under the client: nothing is called any more.
  bool Lost() const { return lost_.load(std::memory_order_acquire); }

  struct Impl;

 private:
  JackStream() = default;
  static std::unique_ptr<JackStream> OpenOnce(const std::string& clientName, bool output,
                                              const std::vector<std::string>& connectTo, Process process,
                                              void* user);
  void* client_ = nullptr;
  std::vector<void*> ports_;
  std::vector<float*> buffers_;
  Process process_ = nullptr;
  void* user_ = nullptr;
  int sampleRate_ = 0;
  int64_t latency_ = 0;
  bool output_ = true;
  std::atomic<bool> lost_{false};
};

}  // namespace velora::audio::detail
