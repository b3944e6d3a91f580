#include "audiolib/mixer.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>

#include "audiolib/channel_matrix.h"
#include "audiolib/library.h"
#include "audiolib/runtime.h"
#include "audiolib/split_stream.h"

namespace velora::audio {

using detail::Context;
using detail::RenderMode;
using detail::SyncEntry;

namespace {
constexpr int64_t kNoEvent = std::numeric_limits<int64_t>::max();
constexpr int kMaxSourceChannels = 32;
constexpr int kHistory = 32;

// The channel where what `from` produces is heard: up its chain of consumers, and past a channel
// that split readers pull to the reader that pulls it (the mixers of a streaming chain feed each
// other through splits). `visit` sees every channel on the way and stops the walk by answering
// false; `readers` keeps the readers met alive while the caller looks at the result.
const Channel* HeardThrough(const Channel* from, std::vector<std::shared_ptr<Channel>>& readers,
                            const std::function<bool(const Channel&)>& visit = {}) {
  const Channel* c = from;
  for (int hops = 0; hops < 64; ++hops) {
    if (visit && !visit(*c)) break;
    if (const Channel* next = c->Consumer()) {
      c = next;
      continue;
    }
    auto reader = SplitSource::PullerOf(*c);
    if (!reader) break;
    c = reader.get();
    readers.push_back(std::move(reader));
  }
  return c;
}

soxr_t CreateResampler(int from, int to, int channels) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_t resampler = soxr_create(from, to, static_cast<unsigned>(channels), &error, &io, &quality, nullptr);
  if (error && resampler) {
    soxr_delete(resampler);
    return nullptr;
  }
  return error ? nullptr : resampler;
}

// How many output frames past the one where an input frame is heard the resampler still carries
// it (its impulse response above -140 dB): measured once per pair of rates.
int64_t ResamplerReach(int from, int to) {
  static std::mutex mutex;
  static std::map<std::pair<int, int>, int64_t> known;
  std::lock_guard g(mutex);
  if (const auto it = known.find({from, to}); it != known.end()) return it->second;
  int64_t reach = 0;
  if (soxr_t r = CreateResampler(from, to, 1)) {
    constexpr int64_t kAt = 4096, kFrames = 4 * kAt;
    std::vector<float> in(kFrames, 0.0f);
    std::vector<float> out(static_cast<size_t>(kFrames * to / from + kFrames));
    in[kAt] = 1.0f;
    float none = 0;
    soxr_process(r, in.data(), kFrames, nullptr, &none, 0, nullptr);
    soxr_process(r, nullptr, 0, nullptr, &none, 0, nullptr);  // the input's end
    size_t done = 0;
    while (const size_t got = soxr_output(r, out.data() + done, out.size() - done)) done += got;
    const auto centre = std::llround(static_cast<double>(kAt) * to / from);
    for (auto f = centre; f < static_cast<int64_t>(done); ++f)
      if (std::fabs(out[static_cast<size_t>(f)]) > 1e-7f) reach = f - centre;
    soxr_delete(r);
  }
  known[{from, to}] = reach;
  return reach;
}
}  // namespace

// Gains as the render uses them: only the non-zero terms.
struct Mixer::Matrix {
  struct Term {
    int out, in;
    float gain;
  };
  std::vector<float> full;  // rows x columns
  std::vector<Term> terms;
  bool identity = false;  // in-order placement without gains (the fast path)

  Matrix(std::vector<float> gains, int rows, int columns) : full(std::move(gains)) {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c)
        if (const float g = full[static_cast<size_t>(r) * columns + c]; g != 0.0f)
          terms.push_back({r, c, g});
  }
};

struct Mixer::Source {
  std::shared_ptr<Channel> channel;
  int channels = 0;
  double ratio = 1.0;  // mixer frames per source frame
  bool matrixOption = false;
  std::atomic<const Matrix*> matrix{nullptr};
  std::atomic<bool> paused{false};
  std::atomic<const std::vector<EnvelopeNode>*> envelope{nullptr};  // positions in frames
  std::atomic<int64_t> envelopeSeek{-1};
  std::atomic<bool> finished{false};
  std::atomic<bool> resetResampler{false};
  std::atomic<int64_t> seekTarget{-1};
  std::atomic<int64_t> seekMixFrame{0};
  std::vector<SyncId> syncs;  // under the mixer's control_, as `removed` changes
  bool autoFree = false;
  std::atomic<bool> freeRequested{false};
  std::atomic<bool> removed{false};   // set under control_: the mixer skips it from then on
  // Removed by a callback inside a render of the mixer, on that render's own thread: the block
  // drops what it pulled of the source from the frame of that callback's sync on (removedAt, a
  // root frame; -1: all of it).
  std::atomic<bool> removedInBlock{false};
  std::atomic<double> removedAt{-1};
  std::atomic<bool> released{false};  // its consumer was cleared (by whoever came first)
  std::atomic<bool> joinBlock{false}; // added inside a block of this mixer: mixed in it too
  std::atomic<int64_t> mixedFrames{0};  // SourceMixedFrames

  // The root mixer's output frame where the source begins (HoldStartsUntil), -1: where it is
  // first mixed. Set before the source is published, turned into a delay by its first mix.
  double startRoot = -1;
  std::shared_ptr<StartGate> gate;  // set before the source is published
  bool gatePassed = false;          // rendering thread

  // Rendering thread.
  bool heldOut = false;  // removed before the block began: not mixed in it
  int64_t delay = 0;
  int64_t remaining = -1;
  int64_t envelopePos = 0;
  soxr_t resampler = nullptr;
  bool inputEnded = false;
  bool drained = false;
  // Since the resampler was last cleared: input frames fed to it and output frames taken. Input
  // frame i is heard at output frame round(i x ratio) (soxr keeps them aligned).
  int64_t fed = 0, produced = 0;
  // The last input chunks fed since the resampler was cleared: where each began (in frames fed)
  // and at which source frame, and how far the source moved in it (less than the chunk when it
  // stalled). The output stands behind the input by what the resampler holds, so the source
  // frame being heard is found here, not at the source's read position.
  struct InputChunk {
    int64_t fed = 0, frames = 0, srcFrame = 0, moved = 0;
  };
  static constexpr int kInputChunks = 8;
  InputChunk inputChunks[kInputChunks];
  int64_t inputChunkCount = 0;
  detail::HeldSyncs held;
  Mixer* mixer = nullptr;

  // What was mixed when: lets control threads tell the position being heard.
  struct Mark {
    std::atomic<uint32_t> seq{0};
    std::atomic<int64_t> mixFrame{0}, srcFrame{0}, frames{0};
  };
  Mark history[kHistory];
  std::atomic<uint64_t> marks{0};

  ~Source() {
    delete matrix.load();
    delete envelope.load();
    if (resampler) soxr_delete(resampler);
  }

  void Record(int64_t mixFrame, int64_t srcFrame, int64_t frames) {
    const uint64_t n = marks.load(std::memory_order_relaxed);
    Mark& m = history[n % kHistory];
    // A sequence lock: odd while the entry changes.
    m.seq.fetch_add(1, std::memory_order_acq_rel);
    m.mixFrame.store(mixFrame, std::memory_order_relaxed);
    m.srcFrame.store(srcFrame, std::memory_order_relaxed);
    m.frames.store(frames, std::memory_order_relaxed);
    m.seq.fetch_add(1, std::memory_order_release);
    marks.store(n + 1, std::memory_order_release);
  }

  // The source frame heard at output frame `out` since the resampler was cleared; -1 when no
  // input chunk fed since then covers it.
  int64_t HeardInputFrame(int64_t out) const {
    const double input = static_cast<double>(out) / ratio;
    const int64_t oldest = std::max<int64_t>(0, inputChunkCount - kInputChunks);
    for (int64_t n = inputChunkCount - 1; n >= oldest; --n) {
      const InputChunk& c = inputChunks[n % kInputChunks];
      if (static_cast<double>(c.fed) > input) continue;
      // A tempo stage moves its source faster or slower than its frames.
      const double into = std::min(input - static_cast<double>(c.fed), static_cast<double>(c.frames));
      const double moved = c.moved == c.frames ? into : into * static_cast<double>(c.moved) / static_cast<double>(c.frames);
      return c.srcFrame + static_cast<int64_t>(std::floor(moved));
    }
    return -1;
  }
};

Mixer::Mixer(int sampleRate, int channels, MixerOptions options)
    : Channel(sampleRate, channels, StreamType::Mixer), options_(options) {
  sources_.store(new SourceList());
  scratch_ = std::make_unique<float[]>(static_cast<size_t>(kBlockFrames) * kMaxSourceChannels);
  scratch2_ = std::make_unique<float[]>(static_cast<size_t>(kBlockFrames) * kMaxSourceChannels);
}

Mixer::~Mixer() {
  FreeAllRetired();  // lets go of sources removed from inside a render
  for (const auto& s : *sources_.load()) {
    // A source let go may be another mixer's by now.
    if (s->channel->consumer_.load() != this) continue;
    if (s->resampler) s->channel->SetVolumeAfter(false, 0);
    s->channel->consumer_.store(nullptr);
  }
  delete sources_.load();
}

std::shared_ptr<Mixer> Mixer::Create(int sampleRate, int channels, MixerOptions options) {
  auto m = std::make_shared<Mixer>(sampleRate, channels, options);
  Adopt(m);
  return m;
}

std::shared_ptr<Mixer::Source> Mixer::Find(const Channel& source) const {
  for (const auto& s : *sources_.load())
    if (s->channel.get() == &source && !s->removed.load()) return s;
  return nullptr;
}

void Mixer::PublishSources(SourceList next) {
  const SourceList* old = sources_.exchange(new SourceList(std::move(next)));
  RetireLocked([old] { delete old; });
}

void Mixer::LetGo(Source& s) {
  if (s.released.exchange(true)) return;
  // Nothing of this mixer renders the source any more, and no other consumer has it yet.
  if (s.resampler && s.channel->consumer_.load() == this) s.channel->SetVolumeAfter(false, 0);
  Channel* expected = this;
  s.channel->consumer_.compare_exchange_strong(expected, nullptr);
}

void Mixer::AddSource(const std::shared_ptr<Channel>& source, const SourceOptions& options) {
  if (!source) throw AudioError(ErrorCode::InvalidHandle, "no source");
  for (const Channel* m = this; m; m = m->Consumer())
    if (m == source.get()) throw AudioError(ErrorCode::IllegalParameter, "a mixer cannot feed itself");
  if (source->ChannelCount() > kMaxSourceChannels)
    throw AudioError(ErrorCode::UnsupportedSampleFormat, "too many source channels");
  if (options.startDelayBytes < 0) throw AudioError(ErrorCode::IllegalParameter, "start delay");
  Channel* none = nullptr;
  if (!source->consumer_.compare_exchange_strong(none, this)) {
    // A mixer that has let the source go may not have cleared it yet (removed from inside a
    // render): its next control call does when that render is over.
    if (auto* previous = dynamic_cast<Mixer*>(none); previous && previous != this) {
      previous->CollectRetired();
      none = nullptr;
    }
    if (!none && source->consumer_.compare_exchange_strong(none, this)) {
    } else {
      throw AudioError(ErrorCode::AlreadyDone, "the source is in a mixer already");
    }
  }

  auto s = std::make_shared<Source>();
  s->channel = source;
  s->mixer = this;
  s->channels = source->ChannelCount();
  s->ratio = static_cast<double>(SampleRate()) / source->SampleRate();
  s->matrixOption = options.matrix;
  s->paused.store(options.paused);
  s->delay = options.startDelayBytes / BytesPerFrame();
  s->remaining = options.lengthBytes < 0 ? -1 : options.lengthBytes / BytesPerFrame();
  s->autoFree = options.autoFree;
  // From a sync callback inside this mixer's block: the source starts at that sync's frame,
  // in this very block. Otherwise not before a start point the device's mixer holds.
  const bool fromCallback =
      detail::RenderingOnThisThread(this) && producing_ && Context().firedAt >= 0;
  if (!fromCallback) s->startRoot = HeldStart();
  s->gate = options.gate;
  if (fromCallback) {
    const double local = (Context().firedAt - produceOrigin_) / produceScale_;
    const auto frame = std::max<int64_t>(std::llround(local), 0);
    if (frame < produceFrames_) {
      s->delay += frame;
      s->joinBlock.store(true);
    } else {
      // A sync ahead of this block (a resampled source's input runs ahead of its output).
      s->delay += frame - produceFrames_;
    }
  }
  const int M = ChannelCount(), S = s->channels;
  if (!options.matrix) {
    std::vector<float> gains;
    if (options.downmix && S > M && M <= 2) {
      gains = StandardMixMatrix(S, M);
    } else {
      gains.assign(static_cast<size_t>(M) * S, 0.0f);
      for (int c = 0; c < std::min(S, M); ++c) gains[static_cast<size_t>(c) * S + c] = 1.0f;
    }
    auto* m = new Matrix(std::move(gains), M, S);
    m->identity = !(options.downmix && S > M && M <= 2);
    s->matrix.store(m);
  }
  if (source->SampleRate() != SampleRate()) {
    s->resampler = CreateResampler(source->SampleRate(), SampleRate(), S);
    if (!s->resampler) {
      source->consumer_.store(nullptr);
      throw AudioError(ErrorCode::IllegalSampleRate, "cannot resample this source");
    }
    s->held.slideReach = ResamplerReach(source->SampleRate(), SampleRate());
    // Its volume is applied to the resampler's output: a change from another thread is heard
    // from the next output frame, not after what the resampler holds of the input.
    source->SetVolumeAfter(true, SampleRate());
  }
  if (IsRealtime()) source->PrepareRealtime();
  {
    std::lock_guard g(control_);
    SourceList next;
    for (const auto& e : *sources_.load())
      if (!e->removed.load() || !e->released.load()) next.push_back(e);
    next.push_back(std::move(s));
    PublishSources(std::move(next));
  }
  CollectRetired();
  ServiceActivity();
}

void Mixer::RemoveSource(const Channel& source) {
  std::shared_ptr<Source> s;
  std::vector<SyncId> syncs;
  const bool onThisThread = detail::RenderingOnThisThread(this);
  const bool wait = !onThisThread && (Context().depth == 0 || IsRealtime());
  {
    std::lock_guard g(control_);
    s = Find(source);
    if (!s) throw AudioError(ErrorCode::InvalidHandle, "not a source of this mixer");
    // From the next block on the render skips it. A render in progress on another thread mixes
    // its block as it began it, the source's part included: what that block pulled of the source
    // is heard, and when a removal lands in a block does not change what the block holds.
    s->removed.store(true);
    if (onThisThread) {
      s->removedAt.store(Context().firedAt);
      s->removedInBlock.store(true);
    }
    syncs.swap(s->syncs);
    SourceList next;
    for (const auto& e : *sources_.load())
      if (e != s && (!e->removed.load() || !e->released.load())) next.push_back(e);
    PublishSources(std::move(next));
    // Inside a render on another thread that we must not wait for, whoever is first lets the
    // source go: that render at the end of its block, or the first control call after it.
    if (!wait && !onThisThread)
      RetireLocked([s, this] { LetGo(*s); });
  }
  if (wait) WaitForRenders();  // after this no render uses the source any more
  CollectRetired();
  for (SyncId id : syncs) {
    try {
      s->channel->RemoveSync(id);
    } catch (const AudioError&) {
      // spent one-time syncs are gone already
    }
  }
  // The render on this thread that is inside the source itself lets it go at the end of the
  // block; otherwise nothing pulls it any more.
  if (wait || (onThisThread && !detail::RenderingOnThisThread(s->channel.get())))
    LetGo(*s);
  ServiceActivity();
}

void Mixer::HoldStartsUntil(int64_t frame) { startHold_.store(frame); }

void Mixer::SetFrameClock(Nanoseconds frameZero) { frameZero_.store(frameZero.count()); }

bool Mixer::HoldStartsUntilTime(Nanoseconds time, Nanoseconds maxAhead) {
  std::vector<std::shared_ptr<Channel>> readers;
  auto* root = const_cast<Mixer*>(dynamic_cast<const Mixer*>(HeardThrough(this, readers)));
  if (!root) return false;
  const int64_t zero = root->frameZero_.load();
  if (zero < 0 || !root->IsRealtime()) return false;
  const Nanoseconds now = Clock::Current().Monotonic();
  if (time - now > maxAhead) return false;
  // The first frame due at or after the time: never before it.
  const int64_t rate = root->SampleRate();
  const int64_t since = time.count() - zero;
  const int64_t frame = since <= 0 ? 0 : (since * rate + 999'999'999) / 1'000'000'000;
  if (frame <= root->PositionFrames()) return false;
  root->HoldStartsUntil(frame);
  return true;
}

double Mixer::HeldStart() const {
  std::vector<std::shared_ptr<Channel>> readers;
  if (const auto* root = dynamic_cast<const Mixer*>(HeardThrough(this, readers))) {
    const int64_t hold = root->startHold_.load();
    if (hold > root->PositionFrames()) return static_cast<double>(hold);
  }
  return -1;
}

bool Mixer::OpenSourceGate(const Channel& source) {
  std::shared_ptr<StartGate> gate;
  {
    std::lock_guard g(control_);
    auto s = Find(source);
    if (!s) throw AudioError(ErrorCode::InvalidHandle, "not a source of this mixer");
    gate = s->gate;
  }
  if (!gate) return false;
  const double hold = HeldStart();
  gate->Open(hold >= 0 ? static_cast<int64_t>(hold) : StartGate::kAtOnce);
  return gate->Commit();
}

void Mixer::MoveSource(const std::shared_ptr<Channel>& source, Mixer& target,
                       const SourceOptions& options) {
  if (!source) throw AudioError(ErrorCode::InvalidHandle, "no source");
  RemoveSource(*source);
  target.AddSource(source, options);
}

bool Mixer::HasSource(const Channel& source) const {
  std::lock_guard g(control_);
  return Find(source) != nullptr;
}

std::vector<std::shared_ptr<Channel>> Mixer::Sources() const {
  std::lock_guard g(control_);
  std::vector<std::shared_ptr<Channel>> out;
  for (const auto& s : *sources_.load())
    if (!s->removed.load()) out.push_back(s->channel);
  return out;
}

void Mixer::SetSourcePaused(const Channel& source, bool paused) {
  {
    std::lock_guard g(control_);
    auto s = Find(source);
    if (!s) throw AudioError(ErrorCode::InvalidHandle, "not a source of this mixer");
    s->paused.store(paused);
  }
  ServiceActivity();
}

bool Mixer::IsSourcePaused(const Channel& source) const {
  std::lock_guard g(control_);
  auto s = Find(source);
  if (!s) throw AudioError(ErrorCode::InvalidHandle, "not a source of this mixer");
  return s->paused.load();
}

void Mixer::SetSourceMatrix(const Channel& source, const std::vector<float>& matrix) {
  {
    std::lock_guard g(control_);
    auto s = Find(source);
    if (!s) throw AudioError(ErrorCode::InvalidHandle, "not a source of this mixer");
    if (matrix.size() != static_cast<size_t>(ChannelCount()) * s->channels)
      throw AudioError(ErrorCode::IllegalParameter, "matrix size");
    const Matrix* old = s->matrix.exchange(new Matrix(matrix, ChannelCount(), s->channels));
    RetireLocked([old] { delete old; });
  }
  CollectRetired();
}

std::vector<float> Mixer::SourceMatrix(const Channel& source) const {
  std::lock_guard g(control_);
  auto s = Find(source);
  if (!s) throw AudioError(ErrorCode::InvalidHandle, "not a source of this mixer");
  const Matrix* m = s->matrix.load();
  return m ? m->full : std::vector<float>(static_cast<size_t>(ChannelCount()) * s->channels, 0.0f);
}

void Mixer::SetSourceEnvelope(const Channel& source, std::vector<EnvelopeNode> nodes) {
  for (auto& n : nodes) {
    if (n.positionBytes < 0 || !(n.gain >= 0.0f))
      throw AudioError(ErrorCode::IllegalParameter, "envelope node");
    n.positionBytes /= BytesPerFrame();  // kept in frames from here on
  }
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const auto& a, const auto& b) { return a.positionBytes < b.positionBytes; });
  {
    std::lock_guard g(control_);
    auto s = Find(source);
    if (!s) throw AudioError(ErrorCode::InvalidHandle, "not a source of this mixer");
    auto* next = nodes.empty() ? nullptr : new std::vector<EnvelopeNode>(std::move(nodes));
    const auto* old = s->envelope.exchange(next);
    RetireLocked([old] { delete old; });
  }
  CollectRetired();
}

void Mixer::SetSourceEnvelopePosition(const Channel& source, int64_t bytes) {
  if (bytes < 0) throw AudioError(ErrorCode::InvalidPosition, "envelope position");
  std::lock_guard g(control_);
  auto s = Find(source);
  if (!s) throw AudioError(ErrorCode::InvalidHandle, "not a source of this mixer");
  s->envelopeSeek.store(bytes / BytesPerFrame());
}

int64_t Mixer::SourcePositionBytes(const Channel& source) const {
  std::shared_ptr<Source> s;
  {
    std::lock_guard g(control_);
    s = Find(source);
  }
  if (!s) throw AudioError(ErrorCode::InvalidHandle, "not a source of this mixer");
  const int64_t bpf = source.BytesPerFrame();
  const int64_t heard = PositionFrames() - OutputLatencyFrames();
  const int64_t seek = s->seekTarget.load();
  const uint64_t count = s->marks.load(std::memory_order_acquire);
  if (count == 0) return source.PositionBytes();
  // Newest first: the entry that covers the mixer frame being heard.
  int64_t oldest = -1;
  for (uint64_t i = 0; i < std::min<uint64_t>(count, kHistory); ++i) {
    const auto& m = s->history[(count - 1 - i) % kHistory];
    int64_t mix, src, frames;
    uint32_t a;
    do {
      a = m.seq.load(std::memory_order_acquire);
      mix = m.mixFrame.load(std::memory_order_relaxed);
      src = m.srcFrame.load(std::memory_order_relaxed);
      frames = m.frames.load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
    } while ((a & 1) || a != m.seq.load(std::memory_order_relaxed));
    if (seek >= 0 && mix < s->seekMixFrame.load()) break;  // from before the last reposition
    oldest = src;
    if (mix <= heard) {
      const int64_t into = std::min(heard - mix, frames);
      return (src + static_cast<int64_t>(std::floor(static_cast<double>(into) / s->ratio))) * bpf;
    }
  }
  if (seek >= 0 && oldest < 0) return seek * bpf;
  return (oldest >= 0 ? oldest : 0) * bpf;
}

int64_t Mixer::SourceMixedFrames(const Channel& source) const {
  std::shared_ptr<Source> s;
  {
    std::lock_guard g(control_);
    s = Find(source);
  }
  if (!s) throw AudioError(ErrorCode::InvalidHandle, "not a source of this mixer");
  return s->mixedFrames.load(std::memory_order_relaxed);
}

void Mixer::SetSourcePositionBytes(const Channel& source, int64_t bytes) {
  std::shared_ptr<Source> s;
  {
    std::lock_guard g(control_);
    s = Find(source);
  }
  if (!s) throw AudioError(ErrorCode::InvalidHandle, "not a source of this mixer");
  s->channel->SetPositionBytes(bytes);
  s->seekMixFrame.store(PositionFrames());
  s->seekTarget.store(bytes / source.BytesPerFrame());
  s->resetResampler.store(true);
}

std::vector<float> Mixer::SourceLevels(const Channel& source, double seconds) const {
  std::shared_ptr<Source> s;
  {
    std::lock_guard g(control_);
    s = Find(source);
  }
  if (!s) throw AudioError(ErrorCode::InvalidHandle, "not a source of this mixer");
  if (s->paused.load() || s->finished.load()) throw AudioError(ErrorCode::NotPlaying, "not playing");
  return s->channel->Levels(seconds);
}

SyncId Mixer::SetSourceSync(const Channel& source, SyncKind kind, int64_t positionBytes,
                            SyncCallback callback, SyncOptions options, bool stopSource) {
  std::shared_ptr<Source> s;
  {
    std::lock_guard g(control_);
    s = Find(source);
  }
  if (!s) throw AudioError(ErrorCode::InvalidHandle, "not a source of this mixer");
  if (kind == SyncKind::Position && positionBytes < 0)
    throw AudioError(ErrorCode::IllegalParameter, "negative sync position");
  const int64_t frame = kind == SyncKind::Position ? positionBytes / source.BytesPerFrame() : 0;
  // The entry lives on the source and fires where its consumer (this mixer) passes.
  const SyncId id =
      s->channel->DoSetSync(kind, frame, std::move(callback), options, stopSource, true);
  {
    std::lock_guard g(control_);
    if (!s->removed.load()) {
      s->syncs.push_back(id);
      return id;
    }
  }
  // Removed meanwhile: its syncs went with it, this one too.
  s->channel->RemoveSync(id);
  throw AudioError(ErrorCode::InvalidHandle, "not a source of this mixer");
}

void Mixer::RemoveSourceSync(const Channel& source, SyncId id) {
  std::shared_ptr<Source> s;
  {
    std::lock_guard g(control_);
    s = Find(source);
    if (!s) throw AudioError(ErrorCode::InvalidHandle, "not a source of this mixer");
    auto it = std::find(s->syncs.begin(), s->syncs.end(), id);
    if (it == s->syncs.end()) throw AudioError(ErrorCode::InvalidHandle, "unknown sync");
    s->syncs.erase(it);
  }
  s->channel->RemoveSync(id);
}

int Mixer::CountActive() const {
  int n = 0;
  for (const auto& s : *sources_.load()) {
    if (s->finished.load() || s->paused.load() || s->removed.load()) continue;
    if (s->gate && (!s->gate->IsOpen() || s->gate->GetPhase() == StartGate::Phase::Disarmed)) continue;
    const PlayState st = s->channel->IsActive();
    if (st == PlayState::Playing || st == PlayState::Stalled) ++n;
  }
  return n;
}

int Mixer::ActiveSourceCount() const {
  std::lock_guard g(control_);
  return CountActive();
}

void Mixer::SetActivityCallback(std::function<void(bool)> callback) {
  std::lock_guard g(control_);
  activityCallback_ = std::move(callback);
  reportedActive_.store(CountActive() > 0 ? 1 : 0);
}

void Mixer::FreeEndedSources() {
  std::vector<std::shared_ptr<Channel>> ended;
  {
    std::lock_guard g(control_);
    for (const auto& s : *sources_.load())
      if (s->freeRequested.load() && !s->removed.load()) ended.push_back(s->channel);
  }
  for (const auto& c : ended) {
    try {
      RemoveSource(*c);
    } catch (const AudioError&) {
      // removed by its owner meanwhile
    }
  }
}

void Mixer::ServiceActivity() {
  if (autoFreeDue_.exchange(false)) FreeEndedSources();
  std::function<void(bool)> callback;
  int active;
  {
    std::lock_guard g(control_);
    active = CountActive() > 0 ? 1 : 0;
    if (reportedActive_.exchange(active) == active) return;
    callback = activityCallback_;
  }
  if (callback) {
    try {
      callback(active == 1);
    } catch (...) {
      // the caller's business; the mixer goes on
      detail::Runtime::Get().ReportError(GetHandle(), ErrorCode::Unknown, "an activity callback failed");
    }
  }
}

void Mixer::SetOutputLatencyFrames(int64_t frames) { latencyFrames_.store(std::max<int64_t>(0, frames)); }

int64_t Mixer::OutputLatencyFrames() const {
  int64_t total = latencyFrames_.load();
  if (const auto* parent = dynamic_cast<const Mixer*>(Consumer()))
    total += parent->OutputLatencyFrames();
  return total;
}

void Mixer::SetRealtime(bool realtime) {
  realtime_.store(realtime);
  if (realtime) PrepareRealtime();
}

bool Mixer::IsRealtime() const {
  std::vector<std::shared_ptr<Channel>> readers;
  bool realtime = false;
  HeardThrough(this, readers, [&](const Channel& c) {
    if (const auto* m = dynamic_cast<const Mixer*>(&c); m && m->realtime_.load()) realtime = true;
    return !realtime;
  });
  return realtime;
}

void Mixer::PrepareRealtime() {
  for (const auto& c : Sources()) c->PrepareRealtime();
}

// ---- rendering

int64_t Mixer::PullSource(Source& s, float* out, int64_t frames) {
  Channel& ch = *s.channel;
  if (!s.resampler) return ch.Render(out, frames);
  auto& ctx = Context();
  // Root frames per output frame, and where this block's first output frame lies.
  const double rootPerFrame = ctx.scale / s.ratio;
  s.held.rootPerFrame = rootPerFrame;
  s.held.rootOfFrame0 = ctx.origin - static_cast<double>(s.produced) * rootPerFrame;
  if (s.resetResampler.exchange(false) || (s.inputEnded && ch.WantsPull())) {
    // What the old input passed and the output never reached is told now.
    ReleaseHeld(s, kNoEvent);
    soxr_clear(s.resampler);
    ch.VolumeAfterReset();
    s.inputEnded = s.drained = false;
    s.fed = s.produced = 0;
    s.inputChunkCount = 0;
    s.held.rootOfFrame0 = ctx.origin;
  }
  if (s.drained) return 0;
  ReleaseHeld(s, s.produced);  // due at this block's first frame
  // The input is pulled in whole chunks of kBlockFrames, and only when the resampler cannot
  // make the output asked for without more: how far the input stands at an output frame then
  // depends on that frame alone, not on how the output was cut into blocks (soxr's own input
  // callback asks for as much as the block it serves), so an offline render repeats to the bit.
  // The source's volume runs on the output (MixSource), so a change made between blocks from
  // another thread (a fade begun by a message) does not wait for the input's next chunk.
  auto pullInput = [&] {
    // The input is rendered in the time it is heard, not in the time of the output block that
    // asks for it: its syncs then fire (or are held) at their own frames.
    const double origin = ctx.origin;
    ctx.origin = s.held.rootOfFrame0 + static_cast<double>(s.fed) * s.ratio * s.held.rootPerFrame;
    detail::HeldSyncs* heldBefore = ctx.held;
    s.held.channel = &ch;
    ctx.held = &s.held;
    float* in = scratch2_.get();
    const int64_t srcBefore = ch.PositionFrames();
    const int64_t got = ch.WantsPull() ? ch.Render(in, kBlockFrames) : 0;
    ctx.held = heldBefore;
    ctx.origin = origin;
    if (ch.mappedPending_) {
      // A change of its own volume from a sync that ran ahead reached its frame in this chunk:
      // it starts at the output frame where that frame is heard.
      ch.mappedPending_ = false;
      ch.mappedAt_ = std::llround(static_cast<double>(s.fed + ch.mappedOffset_) * s.ratio);
    }
    if (got <= 0) {
      // The input's end: the resampler hands out what it still holds.
      s.inputEnded = true;
      soxr_process(s.resampler, nullptr, 0, nullptr, nullptr, 0, nullptr);
      return;
    }
    // A stalled source played silence standing still; a loop jumped back inside the chunk (then
    // it counts on, as the audio does).
    const int64_t moved = ch.PositionFrames() - srcBefore;
    s.inputChunks[s.inputChunkCount % Source::kInputChunks] = {s.fed, got, srcBefore, moved < 0 ? got : moved};
    ++s.inputChunkCount;
    s.fed += got;
    // Only taken in (no output asked for; soxr wants an output buffer all the same).
    soxr_process(s.resampler, in, static_cast<size_t>(got), nullptr, out, 0, nullptr);
    // Fewer frames than asked: the source ended or was stopped inside the chunk.
    if (got < kBlockFrames && !ch.WantsPull()) {
      s.inputEnded = true;
      soxr_process(s.resampler, nullptr, 0, nullptr, nullptr, 0, nullptr);
    }
  };
  int64_t done = 0;
  while (done < frames) {
    const size_t got = soxr_output(s.resampler, out + done * s.channels,
                                   static_cast<size_t>(frames - done));
    if (got == 0) {
      // After the input's end the resampler hands out what it still holds, then nothing.
      if (s.inputEnded) {
        s.drained = true;
        break;
      }
      pullInput();
      continue;
    }
    done += static_cast<int64_t>(got);
    s.produced += static_cast<int64_t>(got);
    // Held syncs whose frame the output has passed.
    ReleaseHeld(s, s.produced - 1);
  }
  // Heard to its end: what is still held is told at the frame after its last.
  if (s.drained) ReleaseHeld(s, kNoEvent);
  return done;
}

void Mixer::ReleaseHeld(Source& s, int64_t upTo) {
  int kept = 0;
  const int count = s.held.count;
  for (int i = 0; i < count; ++i) {
    const detail::HeldSync item = s.held.items[i];
    if (item.frame > upTo) {
      s.held.items[kept++] = item;
      continue;
    }
    const int64_t at = std::min(item.frame, s.produced);
    s.channel->FireHeldSync(item, s.held.rootOfFrame0 + static_cast<double>(at) * s.held.rootPerFrame, at);
  }
  s.held.count = kept;
}

void Mixer::MixInto(Source& s, const float* in, int64_t frames, float* out) {
  const int M = ChannelCount(), S = s.channels;
  const Matrix* m = s.matrix.load(std::memory_order_acquire);
  if (!m) return;  // matrix option without a matrix yet: silent
  if (m->identity) {
    if (S == M) {
      // Channel for channel: one run over the interleaved block, which vectorises.
      const int64_t n = frames * M;
      for (int64_t i = 0; i < n; ++i) out[i] += in[i];
      return;
    }
    const int n = std::min(S, M);
    for (int64_t f = 0; f < frames; ++f)
      for (int c = 0; c < n; ++c) out[f * M + c] += in[f * S + c];
    return;
  }
  // Term by term over the block: each output sample still gets its terms added in the matrix's
  // order, so the sums are the same to the bit as frame by frame, without the term loop's set-up
  // on every frame.
  for (const auto& t : m->terms) {
    float* o = out + t.out;
    const float* i = in + t.in;
    const float g = t.gain;
    for (int64_t f = 0; f < frames; ++f) o[f * M] += g * i[f * S];
  }
}

namespace {
float EnvelopeGain(const std::vector<EnvelopeNode>& nodes, int64_t pos) {
  if (pos <= nodes.front().positionBytes) return nodes.front().gain;
  if (pos >= nodes.back().positionBytes) return nodes.back().gain;
  auto it = std::upper_bound(nodes.begin(), nodes.end(), pos,
                             [](int64_t p, const EnvelopeNode& n) { return p < n.positionBytes; });
  const EnvelopeNode& b = *it;
  const EnvelopeNode& a = *(it - 1);
  const double t = static_cast<double>(pos - a.positionBytes) /
                   static_cast<double>(b.positionBytes - a.positionBytes);
  return static_cast<float>(a.gain + (b.gain - a.gain) * t);
}
}  // namespace

void Mixer::MixSource(Source& s, float* out, int64_t frames, int64_t mixPos, int& active,
                      int64_t& lastEnd, bool& live) {
  const int M = ChannelCount();
  auto& ctx = Context();
  const double origin = ctx.origin, scale = ctx.scale;
  if (s.finished.load(std::memory_order_relaxed) || s.heldOut || s.removedInBlock.load()) return;
  Channel& ch = *s.channel;
  PlayState st = ch.IsActive();
  const bool paused = s.paused.load(std::memory_order_relaxed);
  // An ended source still sounds while its resampler hands out what it holds.
  if (st == PlayState::Stopped && ch.HasEnded() && s.resampler && !s.drained)
    st = PlayState::Playing;
  if (st == PlayState::Stopped) return;
  live = true;
  if (paused || st == PlayState::Paused) return;
  if (s.gate && !s.gatePassed) {
    // Waiting for its start: neither pulled nor counted until a frame is named, then silent up
    // to it. The block that holds the frame (or the first after it was named, when the output
    // has passed it) commits the start; a start taken back first is never heard.
    const int64_t at = s.gate->OpenedAt();
    if (at == StartGate::kClosed || s.gate->GetPhase() == StartGate::Phase::Disarmed) return;
    const double local = at >= 0 ? (static_cast<double>(at) - origin) / scale : 0;
    if (std::ceil(local - 1e-6) >= static_cast<double>(frames) && s.gate->GetPhase() == StartGate::Phase::Armed) {
      ++active;
      lastEnd = frames;
      return;
    }
    if (!s.gate->Commit()) return;
    s.gatePassed = true;
    s.startRoot = at >= 0 ? static_cast<double>(at) : -1;
  }
  ++active;
  if (s.startRoot >= 0) {
    // Held until a start point: from the root's frame to this block's.
    const double local = (s.startRoot - origin) / scale;
    if (local > 0) s.delay += static_cast<int64_t>(std::ceil(local - 1e-6));
    s.startRoot = -1;
  }
  int64_t off = 0;
  if (s.delay > 0) {
    off = std::min(s.delay, frames);
    s.delay -= off;
    if (off == frames) {
      lastEnd = frames;
      return;
    }
  }
  int64_t want = frames - off;
  if (s.remaining >= 0) want = std::min(want, s.remaining);
  const int64_t envSeek = s.envelopeSeek.exchange(-1, std::memory_order_relaxed);
  if (envSeek >= 0) s.envelopePos = envSeek;
  const int64_t srcPos = ch.PositionFrames();
  ctx.origin = origin + static_cast<double>(off) * scale;
  ctx.scale = scale * s.ratio;
  int64_t got = want > 0 ? PullSource(s, scratch_.get(), want) : 0;
  const int64_t pulled = got;
  if (s.resampler && got > 0) {
    // Its volume, in the output's frames (a slide's end is told at its frame there).
    ctx.scale = scale;
    ch.ApplyVolumeAfter(scratch_.get(), got, s.produced - got);
  }
  ctx.origin = origin;
  ctx.scale = scale;
  // Removed from a callback inside its own render (the end of its slide, its own end): heard up
  // to that sync's frame, nothing after it.
  const bool cut = s.removedInBlock.load();
  if (cut) {
    const double at = s.removedAt.load();
    const double heard = at >= 0 ? (at - origin) / scale - static_cast<double>(off) : 0;
    got = std::clamp<int64_t>(std::llround(heard), 0, got);
    if (got == 0) return;
  }
  if (got > 0) {
    if (const auto* env = s.envelope.load(std::memory_order_acquire)) {
      const int S = s.channels;
      for (int64_t f = 0; f < got; ++f) {
        const float g = EnvelopeGain(*env, s.envelopePos + f);
        for (int c = 0; c < S; ++c) scratch_[f * S + c] *= g;
      }
    }
    MixInto(s, scratch_.get(), got, out + off * M);
    if (s.resampler) {
      // The input runs ahead of the output by what the resampler holds: what is heard is where
      // the output stands.
      const int64_t heardFrom = s.HeardInputFrame(s.produced - pulled);
      s.Record(mixPos + off, heardFrom >= 0 ? heardFrom : srcPos, got);
    } else {
      // A stalled source played silence without moving: it was heard standing still.
      const int64_t moved = ch.PositionFrames() - srcPos;
      const int64_t heard = moved >= 0 ? std::min<int64_t>(got, std::llround(moved * s.ratio)) : got;
      s.Record(mixPos + off, srcPos, heard);
    }
    s.mixedFrames.fetch_add(got, std::memory_order_relaxed);
  }
  lastEnd = std::max(lastEnd, off + got);
  if (cut) return;
  s.envelopePos += got;
  bool ended = false;
  if (s.remaining >= 0) {
    s.remaining -= got;
    if (s.remaining <= 0) {
      s.finished.store(true);
      ended = true;
      // Reaching its length is the source's end in this mixer.
      for (const auto& e : ch.SyncsForRender())
        if (e->kind == SyncKind::End && e->atConsumer) ch.FireSync(*e, off + got, ch.PositionFrames());
      --active;
    }
  }
  if (!ended && got < want && !ch.WantsPull() && (!s.resampler || s.drained)) {
    --active;
    ended = ch.HasEnded();
  }
  if (ended && s.autoFree && !s.freeRequested.exchange(true)) autoFreeDue_.store(true);
}

int64_t Mixer::Produce(float* out, int64_t frames) {
  std::fill_n(out, frames * ChannelCount(), 0.0f);
  auto& ctx = Context();
  const int64_t mixPos = PositionFrames();
  const SourceList& list = *sources_.load(std::memory_order_acquire);
  producing_ = true;
  produceOrigin_ = ctx.origin;
  produceScale_ = ctx.scale;
  produceFrames_ = frames;
  int64_t lastEnd = 0;
  bool live = false;
  int active = 0;
  for (const auto& sp : list) sp->heldOut = sp->removed.load();
  for (const auto& sp : list) MixSource(*sp, out, frames, mixPos, active, lastEnd, live);
  // Sources added by callbacks inside this block start in it, at their sync's frame (and may
  // add more in turn).
  const SourceList* seen = &list;
  for (int round = 0; round < 8; ++round) {
    const SourceList* now = sources_.load(std::memory_order_acquire);
    if (now == seen) break;
    seen = now;
    for (const auto& sp : *now)
      if (sp->joinBlock.exchange(false)) {
        sp->heldOut = sp->removed.load();
        MixSource(*sp, out, frames, mixPos, active, lastEnd, live);
      }
  }
  producing_ = false;
  // Sources removed during the block (from callbacks inside it) are let go now that the block
  // no longer touches them.
  for (const auto* l : {&list, seen})
    for (const auto& sp : *l)
      if (sp->removed.load()) LetGo(*sp);
  const bool freeDue = autoFreeDue_.load();
  if (active != renderActive_ || freeDue) {
    renderActive_ = active;
    if (ctx.mode == RenderMode::Realtime)
      detail::Runtime::Get().PostDeferred({detail::DeferredEvent::Activity, GetHandle(), 0, 0});
    else
      ServiceActivity();
  }
  if (options_.endWithSources) {
    // Still to play: anything not finished, not stopped.
    bool remains = false;
    for (const auto& sp : *seen) {
      if (sp->finished.load() || sp->removed.load()) continue;
      if (sp->channel->IsActive() != PlayState::Stopped ||
          (sp->resampler && !sp->drained && sp->channel->HasEnded()))
        remains = true;
    }
    if (!remains) return live ? lastEnd : 0;
  }
  return frames;
}

int64_t Mixer::EventsAhead() const {
  int64_t best = Channel::EventsAhead();
  for (const auto& sp : *sources_.load()) {
    const Source& s = *sp;
    // A resampled source whose input has ended still holds the syncs of its end.
    if (s.finished.load() || s.paused.load() || s.removed.load() ||
        (!s.channel->WantsPull() && !(s.resampler && s.held.count > 0)))
      continue;
    if (s.delay > 0) best = std::min(best, s.delay);
    if (s.remaining >= 0) best = std::min(best, s.delay + s.remaining);
    const int64_t ev = s.channel->FramesToNextEvent();
    if (s.resampler) {
      if (const int64_t slideEnd = s.channel->FramesToOutputSlideEnd(); slideEnd != kNoEvent)
        best = std::min(best, s.delay + slideEnd);
      // In output frames: the input stands ahead of the output by what the resampler holds.
      for (int i = 0; i < s.held.count; ++i)
        best = std::min(best, s.delay + std::max<int64_t>(1, s.held.items[i].frame - s.produced));
      if (ev != kNoEvent && !s.inputEnded)
        best = std::min(best, s.delay + std::max<int64_t>(1, std::llround(static_cast<double>(s.fed + ev) * s.ratio) -
                                                                 s.produced));
    } else if (ev != kNoEvent) {
      best = std::min(best, s.delay + static_cast<int64_t>(std::ceil(static_cast<double>(ev) * s.ratio)));
    }
  }
  return best;
}

void Mixer::FireDueSyncs() {
  Channel::FireDueSyncs();  // the mixer's own Position syncs
  if (!WantsPull()) return;
  auto& ctx = Context();
  const double origin = ctx.origin, scale = ctx.scale;
  const SourceList& list = *sources_.load(std::memory_order_acquire);
  for (const auto& sp : list) {
    Source& s = *sp;
    if (s.finished.load() || s.removed.load() || s.paused.load() || s.delay > 0 || s.remaining == 0)
      continue;
    if (s.resampler) {
      // Its input is ahead of the output: what it passed is held until heard, and told here
      // when the next frame is the one it is heard at.
      s.held.rootPerFrame = scale;
      s.held.rootOfFrame0 = origin - static_cast<double>(s.produced) * scale;
      ReleaseHeld(s, s.produced);
      continue;
    }
    // Only sources whose next frame is the mixer's next frame: a start delay puts it later
    // (its end is an event of its own).
    if (!s.channel->WantsPull()) continue;
    ctx.origin = origin;
    ctx.scale = scale * s.ratio;
    s.channel->FireDue();
  }
  ctx.origin = origin;
  ctx.scale = scale;
  // Sources removed by callbacks of their own are let go now that nothing here touches them.
  for (const auto& sp : list)
    if (sp->removed.load()) LetGo(*sp);
}

std::shared_ptr<Mixer> CreateSubMixer(const std::shared_ptr<Mixer>& parent, int offset, int count) {
  if (!parent) throw AudioError(ErrorCode::InvalidHandle, "no parent mixer");
  const int M = parent->ChannelCount();
  if (count <= 0 || offset < 0 || offset + count > M)
    throw AudioError(ErrorCode::IllegalParameter, "channel group outside the parent");
  auto sub = Mixer::Create(parent->SampleRate(), count, MixerOptions{false});
  SourceOptions o;
  o.matrix = true;
  o.paused = true;
  parent->AddSource(sub, o);
  std::vector<float> matrix(static_cast<size_t>(M) * count, 0.0f);
  for (int i = 0; i < count; ++i) matrix[static_cast<size_t>(offset + i) * count + i] = 1.0f;
  parent->SetSourceMatrix(*sub, matrix);
  parent->SetSourcePaused(*sub, false);
  return sub;
}

}  // namespace velora::audio
