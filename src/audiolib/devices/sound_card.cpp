#include "audiolib/devices/sound_card.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <pa_jack.h>
#include <pa_linux_alsa.h>
#include <portaudio.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "audiolib/devices/jack_client.h"
#include "audiolib/devices/sound_server.h"
#include "audiolib/library.h"
#include "audiolib/mixer.h"
#include "audiolib/runtime.h"

namespace velora::audio {
namespace {

// ALSA reports every device it cannot find on stderr while PortAudio probes; a machine without
// sound cards would flood the log. Failures reach us through PortAudio's error codes anyway.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// PortAudio is initialised once and looks for devices only then; it is started afresh to see
// sound servers that came or went, but only while no stream is open.
struct Session {
  std::mutex mutex;
  bool initialized = false;
  int openStreams = 0;
  std::vector<SoundCardInfo> cards;
  std::vector<PaDeviceIndex> indices;  // kLoopback for a sound server's monitor source
  // The rates each device took when it was last asked (RateKey): asking opens the device once per
  // rate, which for a device that leads to a sound server means a connection each time.
  std::map<std::string, std::pair<int, int>> rates;
};

// Monitor sources are not PortAudio devices: they are opened by an ALSA device string.
constexpr PaDeviceIndex kLoopback = paUseHostApiSpecificDeviceSpecification;
// Nor are JACK servers' cards: they are reached by clients of our own (jack_client.h).
constexpr PaDeviceIndex kJack = -100;  // below every index PortAudio gives a meaning
constexpr const char* kLoopbackPrefix = "PulseAudio:";
Session& GetSession() {
  static Session session;
  return session;
}

std::string HostApiName(PaHostApiTypeId type) {
  switch (type) {
    case paALSA: return "ALSA";
    case paJACK: return "JACK";
    case paOSS: return "OSS";
    default: return "Other";
  }
}

// The standard rates the device takes. PortAudio only tells whether a
// given format would open, so each rate is asked for in turn (a device in use by someone else
// answers no to all: then the default rate is all we know, and false is returned).
bool ProbeRates(PaDeviceIndex index, const PaDeviceInfo& d, SoundCardInfo* info) {
  static constexpr int kRates[] = {8000,  11025, 16000,  22050,  32000,  44100, 48000,
                                   88200, 96000, 176400, 192000, 352800, 384000};
  const bool output = d.maxOutputChannels > 0;
  PaStreamParameters params{};
  params.device = index;
  params.channelCount = 1;
  params.sampleFormat = paFloat32;
  params.suggestedLatency = output ? d.defaultLowOutputLatency : d.defaultLowInputLatency;
  for (int rate : kRates) {
    const PaError ok = output ? Pa_IsFormatSupported(nullptr, &params, rate)
                              : Pa_IsFormatSupported(&params, nullptr, rate);
    if (ok != paFormatIsSupported) continue;
    if (info->minSampleRate == 0) info->minSampleRate = rate;
    info->maxSampleRate = rate;
  }
  if (info->minSampleRate == 0) {
    info->minSampleRate = info->maxSampleRate = static_cast<int>(d.defaultSampleRate);
    return false;
  }
  return true;
}

// The card ID and device number of an ALSA hardware device named "... (hw:N,D)".
void ReadAlsaAddress(SoundCardInfo* info) {
  const size_t at = info->name.rfind("(hw:");
  if (at == std::string::npos) return;
  int card = -1, device = -1;
  if (std::sscanf(info->name.c_str() + at, "(hw:%d,%d)", &card, &device) != 2 || card < 0) return;
  snd_ctl_t* ctl = nullptr;
  const std::string address = "hw:" + std::to_string(card);
  if (snd_ctl_open(&ctl, address.c_str(), 0) < 0) return;
  snd_ctl_card_info_t* cardInfo = nullptr;
  if (snd_ctl_card_info_malloc(&cardInfo) == 0) {
    if (snd_ctl_card_info(ctl, cardInfo) == 0) {
      info->alsaCardId = snd_ctl_card_info_get_id(cardInfo);
      info->alsaDevice = device;
    }
    snd_ctl_card_info_free(cardInfo);
  }
  snd_ctl_close(ctl);
}

// A sound server's shortest useful period; below it the plugin only adds wake-ups.
constexpr double kLoopbackBufferMs = 20;

void Scan(Session& s) {
  s.cards.clear();
  s.indices.clear();
  const PaDeviceIndex count = Pa_GetDeviceCount();
  const PaDeviceIndex defaultOut = Pa_GetDefaultOutputDevice();
  const PaDeviceIndex defaultIn = Pa_GetDefaultInputDevice();
  std::map<std::string, int> seen;
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
    if (!d) continue;
    const PaHostApiInfo* api = Pa_GetHostApiInfo(d->hostApi);
    SoundCardInfo info;
    info.name = d->name ? d->name : "";
    info.hostApi = api ? HostApiName(api->type) : "Other";
    info.kind = info.hostApi == "JACK"                       ? DeviceKind::Pro
                : info.name.find("(hw:") != std::string::npos ? DeviceKind::Exclusive
                                                              : DeviceKind::Shared;
    std::string id = info.hostApi + ":" + info.name;
    const int twin = ++seen[id];
    if (twin > 1) id += "#" + std::to_string(twin);
    info.id = id;
    info.outputChannels = d->maxOutputChannels;
    info.inputChannels = d->maxInputChannels;
    info.defaultSampleRate = d->defaultSampleRate;
    // A device is asked again when it changed: another default rate or other channels.
    const std::string rateKey = info.hostApi + ":" + info.name + "/" + std::to_string(d->defaultSampleRate) + "/" +
                                std::to_string(d->maxOutputChannels) + "/" + std::to_string(d->maxInputChannels);
    if (const auto known = s.rates.find(rateKey); known != s.rates.end()) {
      info.minSampleRate = known->second.first;
      info.maxSampleRate = known->second.second;
    } else if (ProbeRates(i, *d, &info)) {
      s.rates[rateKey] = {info.minSampleRate, info.maxSampleRate};
    }
    info.minBufferMs = 1000.0 * (d->maxOutputChannels > 0 ? d->defaultLowOutputLatency : d->defaultLowInputLatency);
    if (info.kind == DeviceKind::Exclusive) ReadAlsaAddress(&info);
    info.isDefaultOutput = i == defaultOut;
    info.isDefaultInput = i == defaultIn;
    // PortAudio connects a JACK device's channels to that client's ports in order.
    for (int c = 0; c < info.outputChannels; ++c) {
      info.outputChannelNames.push_back(info.kind == DeviceKind::Pro
                                            ? info.name + ":playback_" + std::to_string(c + 1)
                                            : "Channel " + std::to_string(c + 1));
    }
    for (int c = 0; c < info.inputChannels; ++c) {
      info.inputChannelNames.push_back(info.kind == DeviceKind::Pro
                                           ? info.name + ":capture_" + std::to_string(c + 1)
                                           : "Channel " + std::to_string(c + 1));
    }
    s.cards.push_back(std::move(info));
    s.indices.push_back(i);
  }
  // Loopback inputs, recorded through ALSA's pulse plugin (present only with a server).
  if (Pa_HostApiTypeIdToHostApiIndex(paALSA) < 0) return;
  for (const auto& m : detail::ListMonitorSources()) {
    if (m.channels <= 0 || m.name.empty()) continue;
    SoundCardInfo info;
    info.id = kLoopbackPrefix + m.name;
    info.name = m.description;
    info.hostApi = "PulseAudio";
    info.kind = DeviceKind::Shared;
    info.inputChannels = m.channels;
    info.defaultSampleRate = m.sampleRate;
    // The server converts to whatever rate is asked for.
    info.minSampleRate = 8000;
    info.maxSampleRate = 384000;
    info.minBufferMs = kLoopbackBufferMs;
    info.isLoopback = true;
    info.loopbackOf = m.sinkName;
    for (int c = 0; c < m.channels; ++c) info.inputChannelNames.push_back("Channel " + std::to_string(c + 1));
    s.cards.push_back(std::move(info));
    s.indices.push_back(kLoopback);
  }
}

// Listing the cards must never start a JACK server (the ALSA jack plugin's client would, and the
// server would take the sound card): libjack reads this when a client opens. Set while the
// program loads, before any thread could read the environment; a value the user set stays.
[[maybe_unused]] const bool kNoJackServerStart = setenv("JACK_NO_START_SERVER", "1", 0) == 0;

// Starts PortAudio without its JACK support: a PortAudio session whose JACK server went can
// neither close its streams (they wait for ten minutes) nor shut down (it aborts the process);
// our own clients reach the server instead (jack_client.h). PortAudio takes a client name of any
// length up to JACK's limit and then asks the server for a client of that name, which a name of
// exactly that length (no room for the end of the string) never gets: its JACK support stays
// out, while ALSA devices that lead to the server (the jack plugin) are found as ever.
PaError InitializeWithoutJack() {
  static const std::string unusable(static_cast<size_t>(jack_client_name_size()), 'v');
  PaJack_SetClientName(unusable.c_str());
  return Pa_Initialize();
}

void Terminate(Session& s) {
  if (!s.initialized) return;
  Pa_Terminate();
  s.initialized = false;
  s.cards.clear();
  s.indices.clear();
}

// JACK servers come and go whatever PortAudio has open: their cards are listed afresh each time,
// after PortAudio's.
void RefreshJack(Session& s) {
  for (size_t i = s.cards.size(); i-- > 0;) {
    if (s.indices[i] == kJack) {
      s.cards.erase(s.cards.begin() + static_cast<std::ptrdiff_t>(i));
      s.indices.erase(s.indices.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (auto& card : detail::ListJackCards()) {
    s.cards.push_back(std::move(card));
    s.indices.push_back(kJack);
  }
}

void RefreshPortAudio(Session& s);

// Under the session lock.
void Refresh(Session& s) {
  RefreshPortAudio(s);
  RefreshJack(s);
}

void RefreshPortAudio(Session& s) {
  if (s.initialized && s.openStreams > 0) return;
  Terminate(s);
  s.initialized = false;
  snd_lib_error_set_handler(&QuietAlsa);
  // PortAudio probes every ALSA device, the jack plugin's too, which opens a libjack client of its
  // own: quiet before that.
  detail::QuietJack();
  const PaError err = InitializeWithoutJack();
  if (err != paNoError) {
    s.cards.clear();
    s.indices.clear();
    throw AudioError(ErrorCode::NoFreeDriver, std::string("PortAudio: ") + Pa_GetErrorText(err));
  }
  s.initialized = true;
  Scan(s);
}

// Opens `id` by an ALSA device string rather than by PortAudio's index: `alsa` and `address` must
// outlive the opening.
void UseAlsaAddress(PaStreamParameters* params, PaAlsaStreamInfo* alsa, const std::string& address) {
  PaAlsa_InitializeStreamInfo(alsa);
  alsa->deviceString = address.c_str();
  params->device = paUseHostApiSpecificDeviceSpecification;
  params->hostApiSpecificStreamInfo = alsa;
}

// The address for `options.convert`, checked: an ALSA hardware device with a card ID.
std::string ConvertingAddressOf(const SoundCardInfo& info, const std::string& id) {
  std::string address = ConvertingAddress(info);
  if (address.empty()) throw AudioError(ErrorCode::IllegalDevice, id + ": not an ALSA hardware device");
  return address;
}

std::vector<int> CheckRoute(std::vector<int> route, int channels, int deviceChannels,
                            const std::string& id, int* used) {
  if (route.empty())
    for (int c = 0; c < channels; ++c) route.push_back(c);
  if (static_cast<int>(route.size()) != channels) {
    throw AudioError(ErrorCode::IllegalParameter, id + ": the channel group does not fit");
  }
  int highest = -1;
  for (int c : route) {
    if (c < 0 || c >= deviceChannels) {
      throw AudioError(ErrorCode::IllegalDevice,
                       id + ": no channel " + std::to_string(c + 1) + " on this device");
    }
    highest = std::max(highest, c);
  }
  *used = highest + 1;
  return route;
}

// Whether `id` names a JACK server's card (ListJackCards); no PortAudio device is named so while
// PortAudio's JACK support stays out.
bool IsJackCard(const std::string& id) { return id.rfind(detail::kJackCardPrefix, 0) == 0; }

// Finds the device under the session lock (re-scanning when nothing is open); fills `info`.
// A JACK card is looked up among the JACK cards alone: PortAudio's scan opens every ALSA device,
// the jack plugin's too, whose libjack client can hang while it closes when the server just went
// or is coming back, which is exactly when a lost JACK card is opened again.
PaDeviceIndex Find(Session& s, const std::string& id, SoundCardInfo* info) {
  if (IsJackCard(id)) {
    RefreshJack(s);
  } else {
    Refresh(s);
  }
  for (size_t i = 0; i < s.cards.size(); ++i) {
    if (s.cards[i].id == id) {
      *info = s.cards[i];
      return s.indices[i];
    }
  }
  throw AudioError(ErrorCode::IllegalDevice, id + ": no such sound card");
}

constexpr int64_t kScratchFrames = 8192;

PaStreamParameters StreamParams(PaDeviceIndex index, int channels, int bufferMs, bool output) {
  PaStreamParameters params{};
  params.device = index;
  params.channelCount = channels;
  params.sampleFormat = paFloat32;
  const PaDeviceInfo* d = Pa_GetDeviceInfo(index);
  params.suggestedLatency = bufferMs > 0 ? bufferMs / 1000.0
                                         : (output ? d->defaultLowOutputLatency
                                                   : d->defaultLowInputLatency);
  return params;
}

// Opens and starts a stream under the session lock; nothing stays open when it fails.
PaStream* StartStream(Session& s, const std::string& id, const PaStreamParameters* in,
                      const PaStreamParameters* out, double rate, unsigned long frames,
                      PaStreamCallback* callback, void* user) {
  PaStream* stream = nullptr;
  PaError err = Pa_OpenStream(&stream, in, out, rate, frames, paNoFlag, callback, user);
  if (err == paNoError) {
    err = Pa_StartStream(stream);
    if (err != paNoError) Pa_CloseStream(stream);
  }
  if (err != paNoError) throw AudioError(ErrorCode::NoFreeDriver, id + ": " + Pa_GetErrorText(err));
  ++s.openStreams;
  return stream;
}

// A JACK client keeps no buffer of ours: stopping it means no longer taking part (silence goes
// out, nothing comes in). `running` is the flag its process callback reads and `inCallback` counts
// the callbacks under way (JackCallbackScope); like a stream's stop, this returns once none of
// them works any more.
void StopStream(void* stream, detail::JackStream* jack, std::atomic<bool>& running,
                const std::atomic<int>& inCallback, bool discard) {
  if (jack) {
    running.store(false);
    while (inCallback.load() > 0) std::this_thread::yield();  // at most the rest of one period
    return;
  }
  Session& s = GetSession();
  std::lock_guard lock(s.mutex);
  auto* pa = static_cast<PaStream*>(stream);
  if (Pa_IsStreamStopped(pa) != 0) return;
  if (discard) {
    Pa_AbortStream(pa);
  } else {
    Pa_StopStream(pa);
  }
}

void RestartStream(void* stream, detail::JackStream* jack, std::atomic<bool>& running,
                   const std::string& id) {
  if (jack) {
    if (jack->Lost()) throw AudioError(ErrorCode::NoFreeDriver, id + ": the JACK server is gone");
    running.store(true, std::memory_order_release);
    return;
  }
  Session& s = GetSession();
  std::lock_guard lock(s.mutex);
  if (Pa_IsStreamStopped(static_cast<PaStream*>(stream)) != 1) return;
  const PaError err = Pa_StartStream(static_cast<PaStream*>(stream));
  if (err != paNoError) throw AudioError(ErrorCode::NoFreeDriver, id + ": " + Pa_GetErrorText(err));
}

bool StreamStarted(void* stream, const detail::JackStream* jack, const std::atomic<bool>& running) {
  if (jack) return running.load(std::memory_order_acquire) && !jack->Lost();
  Session& s = GetSession();
  std::lock_guard lock(s.mutex);
  return Pa_IsStreamActive(static_cast<PaStream*>(stream)) == 1;
}

void CloseStream(void* stream) {
  Session& s = GetSession();
  std::lock_guard lock(s.mutex);
  Pa_StopStream(static_cast<PaStream*>(stream));
  Pa_CloseStream(static_cast<PaStream*>(stream));
  --s.openStreams;
}

}  // namespace

std::string ConvertingAddress(const SoundCardInfo& card) {
  if (card.kind != DeviceKind::Exclusive || card.alsaCardId.empty() || card.alsaDevice < 0) return {};
  // Card IDs are letters, digits and "_" (ALSA makes them so): nothing in them needs quoting.
  for (char c : card.alsaCardId)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return {};
  return "plughw:CARD=" + card.alsaCardId + ",DEV=" + std::to_string(card.alsaDevice);
}

void ReleaseSoundCards() {
  Session& s = GetSession();
  std::lock_guard lock(s.mutex);
  if (s.openStreams > 0 || !s.initialized) return;
  Terminate(s);
}

std::vector<SoundCardInfo> EnumerateSoundCards() {
  Session& s = GetSession();
  std::lock_guard lock(s.mutex);
  Refresh(s);
  return s.cards;
}

namespace {

// Marks a JACK callback under way; `active` tells whether it is to work (the card not stopped).
// The count goes up before the flag is read, so that StopStream either sees the callback or the
// callback sees the stop.
class JackCallbackScope {
 public:
  JackCallbackScope(std::atomic<int>& count, const std::atomic<bool>& running) : count_(count) {
    count_.fetch_add(1);
    active_ = running.load();
  }
  ~JackCallbackScope() { count_.fetch_sub(1); }
  bool active() const { return active_; }

 private:
  std::atomic<int>& count_;
  bool active_ = false;
};

}  // namespace

// ---- output

struct SoundCardOutput::Impl {
  // `n` frames of the mixer into the scratch block (at most its size), silence for what it lacks:
  // a card must be fed whatever happens.
  static const float* RenderBlock(SoundCardOutput* self, int64_t n) {
    float* block = self->scratch_.get();
    const int mixCh = self->mixer_->ChannelCount();
    int64_t got = 0;
    try {
      got = self->mixer_->Render(block, n);
    } catch (...) {
      got = 0;
    }
    std::fill(block + got * mixCh, block + n * mixCh, 0.0f);
    return block;
  }

  static int Callback(const void*, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<SoundCardOutput*>(user);
    auto* out = static_cast<float*>(output);
    detail::ScopedRenderMode mode(detail::RenderMode::Realtime);
    const int mixCh = self->mixer_->ChannelCount();
    const int devCh = self->deviceChannels_;
    int64_t done = 0;
    while (done < static_cast<int64_t>(frames)) {
      const int64_t n = std::min<int64_t>(static_cast<int64_t>(frames) - done, self->scratchFrames_);
      const float* block = RenderBlock(self, n);
      float* o = out + done * devCh;
      std::fill(o, o + n * devCh, 0.0f);
      for (int64_t f = 0; f < n; ++f)
        for (int c = 0; c < mixCh; ++c) o[f * devCh + self->route_[c]] = block[f * mixCh + c];
      done += n;
    }
    self->played_.fetch_add(static_cast<int64_t>(frames), std::memory_order_relaxed);
    return paContinue;
  }

  // On JACK's thread: one port per device channel, as with any other card; the route says which
  // of them each mixer channel feeds, the others are silent.
  static void JackProcess(void* user, float* const* ports, int portCount, int64_t frames) {
    auto* self = static_cast<SoundCardOutput*>(user);
    for (int c = 0; c < portCount; ++c) std::fill(ports[c], ports[c] + frames, 0.0f);
    JackCallbackScope scope(self->inCallback_, self->running_);
    if (!scope.active()) return;
    detail::ScopedRenderMode mode(detail::RenderMode::Realtime);
    const int mixCh = self->mixer_->ChannelCount();
    int64_t done = 0;
    while (done < frames) {
      const int64_t n = std::min<int64_t>(frames - done, self->scratchFrames_);
      const float* block = RenderBlock(self, n);
      for (int c = 0; c < mixCh; ++c) {
        float* out = ports[self->route_[size_t(c)]] + done;
        for (int64_t f = 0; f < n; ++f) out[f] = block[f * mixCh + c];
      }
      done += n;
    }
    self->played_.fetch_add(frames, std::memory_order_relaxed);
  }
};

namespace {
// The server's ports of a card's first `used` channels: our client has one port for each.
std::vector<std::string> JackTargets(int used, const std::vector<std::string>& names) {
  return std::vector<std::string>(names.begin(), names.begin() + used);
}
}  // namespace

SoundCardOutput::SoundCardOutput(SoundCardInfo info, std::shared_ptr<Mixer> mixer,
                                 std::vector<int> route)
    : info_(std::move(info)), mixer_(std::move(mixer)), route_(std::move(route)) {}

std::unique_ptr<SoundCardOutput> SoundCardOutput::Open(const std::string& id,
                                                       std::shared_ptr<Mixer> mixer,
                                                       const SoundCardOptions& options) {
  if (!mixer) throw AudioError(ErrorCode::InvalidHandle, "no mixer");
  if (mixer->Consumer()) {
    throw AudioError(ErrorCode::DataNotAvailable, "the mixer feeds another mixer");
  }
  Session& s = GetSession();
  std::lock_guard lock(s.mutex);
  SoundCardInfo info;
  const PaDeviceIndex index = Find(s, id, &info);
  int used = 0;
  auto route = CheckRoute(options.route, mixer->ChannelCount(), info.outputChannels, id, &used);
  auto device = std::make_unique<SoundCardOutput>(info, mixer, route);
  device->deviceChannels_ = used;
  device->scratchFrames_ = kScratchFrames;
  device->scratch_ = std::make_unique<float[]>(kScratchFrames * mixer->ChannelCount());

  if (index == kJack) {
    // A JACK server runs at its own rate: the mixer must be at it.
    if (mixer->SampleRate() != static_cast<int>(info.defaultSampleRate)) {
      throw AudioError(ErrorCode::NoFreeDriver, id + ": the server runs at " +
                                                    std::to_string(static_cast<int>(info.defaultSampleRate)) + " Hz");
    }
    mixer->SetRealtime(true);
    mixer->PrepareRealtime();
    try {
      device->jack_ = detail::JackStream::Open("Velora Output", true,
                                               JackTargets(used, info.outputChannelNames),
                                               &Impl::JackProcess, device.get());
    } catch (...) {
      mixer->SetRealtime(false);
      throw;
    }
    device->latency_ = device->jack_->LatencyFrames();
    mixer->SetOutputLatencyFrames(device->latency_);
    return device;
  }

  PaStreamParameters params = StreamParams(index, used, options.bufferMs, true);
  PaAlsaStreamInfo alsa{};
  const std::string address = options.convert ? ConvertingAddressOf(info, id) : std::string();
  if (options.convert) UseAlsaAddress(&params, &alsa, address);
  mixer->SetRealtime(true);
  mixer->PrepareRealtime();
  try {
    device->stream_ = StartStream(s, id, nullptr, &params, mixer->SampleRate(),
                                  paFramesPerBufferUnspecified, &Impl::Callback, device.get());
  } catch (...) {
    mixer->SetRealtime(false);
    throw;
  }
  if (const PaStreamInfo* si = Pa_GetStreamInfo(static_cast<PaStream*>(device->stream_))) {
    device->latency_ = static_cast<int64_t>(si->outputLatency * mixer->SampleRate());
    mixer->SetOutputLatencyFrames(device->latency_);
  }
  return device;
}

void SoundCardOutput::Stop(bool discard) { StopStream(stream_, jack_.get(), running_, inCallback_, discard); }
void SoundCardOutput::Start() { RestartStream(stream_, jack_.get(), running_, info_.id); }
bool SoundCardOutput::IsStarted() const { return StreamStarted(stream_, jack_.get(), running_); }

SoundCardOutput::~SoundCardOutput() {
  if (jack_) {
    jack_.reset();  // no callback runs after this
  } else if (stream_) {
    CloseStream(stream_);
  } else {
    return;
  }
  mixer_->SetOutputLatencyFrames(0);
  mixer_->SetRealtime(false);
}

// ---- input

struct SoundCardInput::Impl {
  static int Callback(const void* input, void*, unsigned long frames,
                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<SoundCardInput*>(user);
    if (!input) return paContinue;
    const auto* in = static_cast<const float*>(input);
    const int ch = self->channels_;
    const int devCh = self->deviceChannels_;
    int64_t done = 0;
    while (done < static_cast<int64_t>(frames)) {
      const int64_t n = std::min<int64_t>(static_cast<int64_t>(frames) - done, self->scratchFrames_);
      const float* i = in + done * devCh;
      float* block = self->scratch_.get();
      for (int64_t f = 0; f < n; ++f)
        for (int c = 0; c < ch; ++c) block[f * ch + c] = i[f * devCh + self->route_[c]];
      self->source_->FeedFrames(block, n);
      done += n;
    }
    return paContinue;
  }

  // On JACK's thread: one port per device channel; the route says which one each recorded
  // channel comes from.
  static void JackProcess(void* user, float* const* ports, int, int64_t frames) {
    auto* self = static_cast<SoundCardInput*>(user);
    JackCallbackScope scope(self->inCallback_, self->running_);
    if (!scope.active()) return;
    const int ch = self->channels_;
    int64_t done = 0;
    while (done < frames) {
      const int64_t n = std::min<int64_t>(frames - done, self->scratchFrames_);
      float* block = self->scratch_.get();
      for (int c = 0; c < ch; ++c) {
        const float* in = ports[self->route_[size_t(c)]] + done;
        for (int64_t f = 0; f < n; ++f) block[f * ch + c] = in[f];
      }
      self->source_->FeedFrames(block, n);
      done += n;
    }
  }
};

SoundCardInput::SoundCardInput(SoundCardInfo info, int sampleRate, int channels,
                               std::vector<int> route, std::shared_ptr<SplitSource> target)
    : info_(std::move(info)),
      channels_(channels),
      route_(std::move(route)),
      source_(target ? target : SplitSource::CreateFed(sampleRate, channels)),
      ownSource_(!target) {}

std::unique_ptr<SoundCardInput> SoundCardInput::Open(const std::string& id, int sampleRate,
                                                     int channels,
                                                     const SoundCardOptions& options) {
  if (sampleRate <= 0 || channels <= 0 || channels > 32 || options.periodMs <= 0) {
    throw AudioError(ErrorCode::IllegalParameter, "recording format");
  }
  if (options.target &&
      (options.target->SampleRate() != sampleRate || options.target->ChannelCount() != channels)) {
    throw AudioError(ErrorCode::IllegalParameter, "the split source has another format");
  }
  Session& s = GetSession();
  std::lock_guard lock(s.mutex);
  SoundCardInfo info;
  const PaDeviceIndex index = Find(s, id, &info);
  int used = 0;
  auto route = CheckRoute(options.route, channels, info.inputChannels, id, &used);
  auto device = std::make_unique<SoundCardInput>(info, sampleRate, channels, route, options.target);
  device->deviceChannels_ = used;
  device->scratchFrames_ = kScratchFrames;
  device->scratch_ = std::make_unique<float[]>(kScratchFrames * channels);

  if (index == kJack) {
    if (sampleRate != static_cast<int>(info.defaultSampleRate)) {
      throw AudioError(ErrorCode::NoFreeDriver, id + ": the server runs at " +
                                                    std::to_string(static_cast<int>(info.defaultSampleRate)) + " Hz");
    }
    device->jack_ = detail::JackStream::Open("Velora Input", false,
                                             JackTargets(used, info.inputChannelNames),
                                             &Impl::JackProcess, device.get());
    return device;
  }

  PaStreamParameters params{};
  PaAlsaStreamInfo alsa{};
  std::string alsaDevice;
  if (index == kLoopback) {
    // The plugin's device argument names the server's source; the name comes from the server's
    // own list (no quoting can be broken by it: a name with a quote is refused).
    const std::string source = id.substr(std::string(kLoopbackPrefix).size());
    if (source.find_first_of("'\"\\") != std::string::npos) {
      throw AudioError(ErrorCode::IllegalDevice, id + ": unusable source name");
    }
    alsaDevice = "pulse:DEVICE='" + source + "'";
    UseAlsaAddress(&params, &alsa, alsaDevice);
    params.channelCount = used;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = (options.bufferMs > 0 ? options.bufferMs : kLoopbackBufferMs) / 1000.0;
  } else {
    params = StreamParams(index, used, options.bufferMs, false);
    if (options.convert) {
      alsaDevice = ConvertingAddressOf(info, id);
      UseAlsaAddress(&params, &alsa, alsaDevice);
    }
  }
  const unsigned long period =
      static_cast<unsigned long>(std::max(1, sampleRate * options.periodMs / 1000));
  device->stream_ = StartStream(s, id, &params, nullptr, sampleRate, period, &Impl::Callback,
                                device.get());
  return device;
}

std::shared_ptr<SplitChannel> SoundCardInput::CreateReader(const std::vector<int>& channelMap,
                                                           int prebufferMs) {
  auto split = source_->CreateSplit({channelMap, true});
  ResetSplitWithPrebuffer(*split, prebufferMs);
  return split;
}

void SoundCardInput::Stop(bool discard) { StopStream(stream_, jack_.get(), running_, inCallback_, discard); }
void SoundCardInput::Start() { RestartStream(stream_, jack_.get(), running_, info_.id); }
bool SoundCardInput::IsStarted() const { return StreamStarted(stream_, jack_.get(), running_); }

SoundCardInput::~SoundCardInput() {
  if (jack_) {
    jack_.reset();
  } else if (stream_) {
    CloseStream(stream_);
  } else {
    return;
  }
  if (ownSource_) source_->EndOfData();
}

}  // namespace velora::audio
