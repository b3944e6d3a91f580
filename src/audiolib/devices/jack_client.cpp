/*
 * Lists JACK's physical ports as sound cards, and runs streams whose own ports are connected to
 * named JACK ports. Listing uses a client that is closed again at once, while a stream keeps its
 * client until it is destroyed. Opening a stream registers its ports, sizes the buffer table and
 * installs the callbacks before activating, because libjack's thread may use them from then on.
 * Connecting comes after activation, as JACK connects only the ports of active clients.
 */
#include "audiolib/devices/jack_client.h"

#include <jack/jack.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "audiolib/library.h"

namespace velora::audio::detail {
namespace {

void Quiet(const char*) {}

}  // namespace

// The handlers belong to the whole process, so they are set once, ahead of the first attempt to
// open a client; libjack's own would print to stderr when no server runs.
void QuietJack() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(&Quiet);
    jack_set_info_function(&Quiet);
  });
}

namespace {

jack_client_t* OpenClient(const char* name) {
  QuietJack();
  jack_status_t status{};
  // With JackNoStartServer a missing server gives null here instead of libjack launching one.
  return jack_client_open(name, JackNoStartServer, &status);
}

std::vector<std::string> PortNames(jack_client_t* client, unsigned long flags) {
  std::vector<std::string> names;
  const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
  if (!ports) return names;
  for (const char** p = ports; *p; ++p) names.emplace_back(*p);
  jack_free(ports);
  return names;
}

// "system:playback_1" gives "system"; a name without a colon comes back whole.
std::string ClientOf(const std::string& port) { return port.substr(0, port.find(':')); }

}  // namespace

std::vector<SoundCardInfo> ListJackCards() {
  std::vector<SoundCardInfo> cards;
  jack_client_t* client = OpenClient("Velora device list");
  if (!client) return cards;
  const int rate = static_cast<int>(jack_get_sample_rate(client));
  // A period of 1024 frames at 48000 Hz gives about 21.3 ms.
  const double periodMs = rate > 0 ? 1000.0 * jack_get_buffer_size(client) / rate : 0;
  // Our playback goes into the driver's input ports, and its capture ports are what we record.
  const auto playback = PortNames(client, JackPortIsPhysical | JackPortIsInput);
  const auto capture = PortNames(client, JackPortIsPhysical | JackPortIsOutput);
  jack_client_close(client);

  std::map<std::string, size_t> index;
  // Ports of one owner share a card, so "system:playback_1" and "system:capture_1" both land on
  // "system". The map holds indices because a growing vector moves its elements; for the same
  // reason a returned reference is good only until the next call.
  auto cardOf = [&](const std::string& port) -> SoundCardInfo& {
    const std::string owner = ClientOf(port);
    auto it = index.find(owner);
    if (it != index.end()) return cards[it->second];
    SoundCardInfo info;
    info.id = kJackCardPrefix + owner;
    info.name = owner;
    info.hostApi = "JACK";
    info.kind = DeviceKind::Pro;
    info.defaultSampleRate = rate;
    // A server runs at its own rate only; its period is the smallest buffer.
    info.minSampleRate = info.maxSampleRate = rate;
    info.minBufferMs = periodMs;
    index.emplace(owner, cards.size());
    cards.push_back(std::move(info));
    return cards.back();
  };
  for (const auto& port : playback) {
    SoundCardInfo& card = cardOf(port);
    card.outputChannelNames.push_back(port);
    card.outputChannels = static_cast<int>(card.outputChannelNames.size());
  }
  for (const auto& port : capture) {
    SoundCardInfo& card = cardOf(port);
    card.inputChannelNames.push_back(port);
    card.inputChannels = static_cast<int>(card.inputChannelNames.size());
  }
  return cards;
}

struct JackStream::Impl {
  // Runs on libjack's thread once per cycle. Port buffers are valid for the current cycle only, so
  // the pointers are fetched anew each time, into a table sized beforehand to avoid allocating
  // here.
  static int OnProcess(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackStream*>(arg);
    const size_t n = self->ports_.size();
    for (size_t i = 0; i < n; ++i) {
      self->buffers_[i] =
          static_cast<float*>(jack_port_get_buffer(static_cast<jack_port_t*>(self->ports_[i]), frames));
    }
    self->process_(self->user_, self->buffers_.data(), static_cast<int>(n), frames);
    return 0;
  }
  // Called by libjack when the server goes; the client is closed later, by its owner.
  static void OnShutdown(jack_status_t, const char*, void* arg) {
    static_cast<JackStream*>(arg)->lost_.store(true, std::memory_order_release);
  }
};

std::unique_ptr<JackStream> JackStream::Open(const std::string& clientName, bool output,
                                             const std::vector<std::string>& connectTo,
                                             Process process, void* user) {
  // A busy server may give up on a new client before it is activated; a second client usually
  // makes it (a server that is not there fails both at once).
  try {
    return OpenOnce(clientName, output, connectTo, process, user);
  } catch (const AudioError&) {
    // The failed attempt has already closed its client by now; an error from this one reaches the
    // caller.
    return OpenOnce(clientName, output, connectTo, process, user);
  }
}

std::unique_ptr<JackStream> JackStream::OpenOnce(const std::string& clientName, bool output,
                                                 const std::vector<std::string>& connectTo,
                                                 Process process, void* user) {
  std::unique_ptr<JackStream> stream(new JackStream());
  stream->process_ = process;
  stream->user_ = user;
  stream->output_ = output;
  auto* client = OpenClient(clientName.c_str());
  if (!client) throw AudioError(ErrorCode::NoFreeDriver, clientName + ": no JACK server");
  // Stored at once, so that the destructor closes the client if a later step fails.
  stream->client_ = client;
  auto fail = [&](const std::string& what) {
    // The destructor closes what was opened.
    stream.reset();
    throw AudioError(ErrorCode::NoFreeDriver, clientName + ": " + what);
  };
  stream->sampleRate_ = static_cast<int>(jack_get_sample_rate(client));
  for (size_t i = 0; i < connectTo.size(); ++i) {
    const std::string name = (output ? "out_" : "in_") + std::to_string(i + 1);
    jack_port_t* port = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                           output ? JackPortIsOutput : JackPortIsInput, 0);
    if (!port) fail("cannot make port " + name);
    stream->ports_.push_back(port);
  }
  stream->buffers_.assign(stream->ports_.size(), nullptr);
  // The callbacks keep this raw pointer; handing over the unique_ptr later does not move the
  // object.
  jack_set_process_callback(client, &Impl::OnProcess, stream.get());
  jack_on_info_shutdown(client, &Impl::OnShutdown, stream.get());
  if (jack_activate(client) != 0) fail("cannot activate the client");
  for (size_t i = 0; i < connectTo.size(); ++i) {
    // The full name is asked from JACK because the server may have given the client a different
    // name than requested.
    const char* ours = jack_port_name(static_cast<jack_port_t*>(stream->ports_[i]));
    // jack_connect takes the source first: our port when playing, the other one when recording.
    // EEXIST means the connection is already there, which is as good as made.
    const int err = output ? jack_connect(client, ours, connectTo[i].c_str())
                           : jack_connect(client, connectTo[i].c_str(), ours);
    if (err != 0 && err != EEXIST) fail("cannot connect " + connectTo[i]);
  }
  if (!stream->ports_.empty()) {
    jack_latency_range_t range{};
    // Read after connecting, since the latency depends on what the port is connected to. The first
    // port speaks for the whole stream, with the larger end of its range, in frames.
    jack_port_get_latency_range(static_cast<jack_port_t*>(stream->ports_[0]),
                                output ? JackPlaybackLatency : JackCaptureLatency, &range);
    stream->latency_ = range.max;
  }
  return stream;
}

// Also cleans up after a failed open, where there may be no client yet. Deactivating ends the
// process callbacks before the members they use are gone.
JackStream::~JackStream() {
  auto* client = static_cast<jack_client_t*>(client_);
  if (!client) return;
  // A client whose server went has nothing to deactivate; closing it only frees it here.
  if (!Lost()) jack_deactivate(client);
  jack_client_close(client);
}

}  // namespace velora::audio::detail
