// A channel: a pulled source of interleaved 32-bit float audio (a decoder, a procedure, a mixer,
// a tempo stage...). Consumers (a mixer, a device, an offline render, GetData) pull it block by
// block through Render; everything else (control, attributes, syncs, DSPs) may be called from
// any thread at any time, also while the channel is being rendered.
//
// Positions and lengths are 64-bit byte counts of the channel's own format
// (bytes = frames x channels x 4), as the engine stores them; Seconds/Bytes convert.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audiolib/audio_error.h"
#include "audiolib/decoder.h"

namespace velora::audio {

using Handle = uint32_t;   // process-wide channel number, never 0 for a live channel
using SyncId = uint32_t;   // never 0
using DspId = uint32_t;    // never 0 (DSP callbacks and effects share the numbering)

enum class PlayState { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };

enum class Attribute {
  Volume,  // linear gain, 1 = unity; may exceed 1
  Tempo,   // tempo channels: percent change (-95 .. +5000), 0 = unchanged
  Pitch,   // tempo channels: semitones (-60 .. +60)
};

enum class SyncKind {
  End,       // the channel ran out of data
  Position,  // the channel reached a byte position
  Slide,     // an attribute slide came to its end
};

struct SyncOptions {
  // Called when the data is produced (decoded or mixed), ahead of the output, on the producing
  // thread: the callback may reposition the channel seamlessly (loops). Otherwise it is called
  // when the consumer passes the point: on the sync thread for real-time consumers, inline for
  // offline ones.
  bool mixTime = false;
  bool oneTime = false;  // fires once, then is spent
};

struct SyncEvent {
  Handle channel;
  SyncId sync;
  SyncKind kind;
  int64_t positionBytes;  // where it fired (the channel position)
  // A mix-time sync fired ahead of a real-time device (on a decoding worker): the mixer the
  // device pulls, and the frame of that mixer's output where the sync's frame will be heard if
  // the channel plays on as it does. 0 and -1 otherwise (the sync is heard as it fires, or the
  // frame is not known: just after a start or a reposition, behind a tempo change).
  Handle root = 0;
  int64_t rootFrame = -1;
};

// Must not block and must not throw (a throw is swallowed). It may post messages, change
// attributes, reposition the channel or remove syncs.
using SyncCallback = std::function<void(const SyncEvent&)>;

// In-place processing of interleaved float samples on the rendering thread.
using DspCallback = std::function<void(float* samples, int frames, int channels)>;

// An effect: an object with parameters that processes a channel's samples in place.
class Effect {
public:
  virtual ~Effect() = default;
  // `positionFrame` is the channel position of the first frame (for position-following
  // effects); it runs on the rendering thread: no lock, no allocation.
  virtual void Process(float* samples, int frames, int channels, int sampleRate,
                       int64_t positionFrame) = 0;
};

struct ChannelInfo {
  int sampleRate = 0;
  int channels = 0;
  StreamType type = StreamType::Unknown;
  SourceSamples source;  // how a decoded file stores its samples (Unknown for other channels)
};

namespace detail {
class Runtime;
struct SyncEntry;
struct HeldSync;
struct ChainEntry;
}  // namespace detail

class Channel : public std::enable_shared_from_this<Channel> {
public:
  virtual ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  Handle GetHandle() const { return handle_; }
  // The live channel with that handle; nullptr when it is gone.
  static std::shared_ptr<Channel> FromHandle(Handle handle);

  ChannelInfo Info() const { return info_; }
  int SampleRate() const { return info_.sampleRate; }
  int ChannelCount() const { return info_.channels; }
  int64_t BytesPerFrame() const { return int64_t{info_.channels} * 4; }
  int64_t SecondsToBytes(double seconds) const;
  double BytesToSeconds(int64_t bytes) const;

  // Length in bytes; -1 when unknown (live streams).
  virtual int64_t LengthBytes() const;
  // The position of the next frame the consumer gets.
  int64_t PositionBytes() const { return PositionFrames() * BytesPerFrame(); }
  // Throws InvalidPosition beyond the length (or for a channel that cannot seek). Revives a
  // stopped or ended channel (it plays on from there when pulled).
  void SetPositionBytes(int64_t bytes);

  // Play state. A paused or stopped channel hands its consumer nothing and keeps its position.
  void Play();   // also from Stopped; an ended channel stays at its end until repositioned
  void Pause();  // NotPlaying when stopped, AlreadyDone when already paused
  void Stop();
  PlayState IsActive() const;
  bool HasEnded() const { return ended_.load(); }

  void SetAttribute(Attribute attribute, float value);
  float GetAttribute(Attribute attribute) const;
  // Slides linearly to `target` within `ms`; 0 ms sets the value at once and ends a running
  // slide. A slide starts from the last value the caller set, or from where the running slide
  // has got to; a value set just before (even with no render between) is where the slide starts.
  // Slide syncs fire when a slide ends. Only Volume slides.
  void SlideAttribute(Attribute attribute, float target, int ms);
  bool IsSliding(Attribute attribute) const;

  // Position syncs take a byte position of this channel; End and Slide ignore it.
  SyncId SetSync(SyncKind kind, int64_t positionBytes, SyncCallback callback,
                 SyncOptions options = {});
  void RemoveSync(SyncId id);  // InvalidHandle when unknown

  // Higher priorities run first; equal priorities in the order they were set.
  DspId SetDsp(DspCallback callback, int priority);
  DspId SetEffect(std::shared_ptr<Effect> effect, int priority);
  void RemoveDsp(DspId id);  // DSPs and effects; InvalidHandle when unknown
  // Moves a DSP or effect to another place in the chain; it keeps its state (no new instance).
  // Among equal priorities it keeps the order in which it was first set. InvalidHandle when
  // unknown.
  void SetDspPriority(DspId id, int priority);

  // Pulls rendered data (for channels that no mixer or device consumes): fills up to `bytes`
  // bytes and returns how many; fewer at the end. ChannelEnded once the end was delivered;
  // NotAvailable while a mixer consumes the channel.
  int64_t GetData(float* out, int64_t bytes);

  // Peak level per channel (linear, 1 = full scale) over the last `seconds` (up to 0.1 s) of
  // what the channel rendered. NotPlaying when the channel is not playing.
  std::vector<float> Levels(double seconds) const;
  // Pulls the next `seconds` (default 20 ms) of a channel that nobody else consumes, as GetData
  // does, and returns its peak level per channel (linear). ChannelEnded when nothing is left;
  // fewer frames at the end still give their levels.
  std::vector<float> NextLevels(double seconds = 0.02);

  virtual std::vector<TagBlock> Tags() const { return {}; }

  // ---- for consumers (mixers, devices, renders): one consumer at a time.

  // Renders up to `frames` frames into `out`; fewer only when the channel ends or stops.
  int64_t Render(float* out, int64_t frames);
  // Frames (of this channel) from now to the next sync, slide end or other timed event that
  // lies ahead; INT64_MAX when none is known. Lets an offline render stop exactly there. The
  // consumer's alone, asked on its thread between its renders (it reads the render's own state);
  // NotAvailable when asked about a source from outside its consumer's render.
  int64_t FramesToNextEvent() const;
  // Offline and control consumers, between renders: fires at once the syncs due at the frame
  // the consumer gets next (Position syncs there, the End of a channel that has nothing more),
  // so that whatever they set off is in place before that frame is rendered: a source started
  // in answer plays from that very frame. The next Render does not fire them again. Syncs that
  // cannot be told before their frame is produced (behind a resampler or a tempo change) fire
  // in the render as before. Nothing in real time (the sync thread delivers there).
  void FireDue();
  // True while the channel should be pulled (playing or stalled, not ended).
  bool WantsPull() const;
  // A real-time consumer is about to pull: decoding channels start reading ahead (and decode
  // their first blocks on the calling thread).
  virtual void PrepareRealtime() {}

  // The channel that consumes this one (a mixer, a tempo stage), if any.
  Channel* Consumer() const { return consumer_.load(); }

protected:
  Channel(int sampleRate, int channels, StreamType type);
  // For the constructors of channels over files.
  void SetSourceSamples(const SourceSamples& source) { info_.source = source; }
  // Registers the channel (handle, runtime); called by the factories right after make_shared.
  static void Adopt(const std::shared_ptr<Channel>& channel);

  // Produces up to `frames` (<= kBlockFrames) frames; fewer means the end (or a stop set by a
  // sync on the way). Called on the consumer's thread.
  virtual int64_t Produce(float* out, int64_t frames) = 0;
  virtual int64_t PositionFrames() const;
  virtual void DoSetPosition(int64_t frame);
  virtual int64_t LengthFrames() const { return -1; }
  // Channels whose position simply counts the frames delivered (procedures, mixers, pushes):
  // the base class fires their Position syncs. Decoding channels fire their own.
  virtual bool LinearPosition() const { return true; }
  // FramesToNextEvent's work; it may read what the rendering thread reads.
  virtual int64_t EventsAhead() const;
  // True for syncs the channel fires itself while producing (decoding channels: mix-time
  // Position and End syncs).
  virtual bool FiresAtProduction(const detail::SyncEntry& entry) const { return false; }
  // Registering a sync: tempo channels hand Position and End syncs to their source.
  virtual SyncId DoSetSync(SyncKind kind, int64_t frame, SyncCallback callback,
                           SyncOptions options, bool stopChannel, bool atConsumer = false);
  virtual void DoRemoveSync(SyncId id);
  virtual void OnAttribute(Attribute attribute, float value);
  virtual float AttributeValue(Attribute attribute) const;
  // Called by the play-ahead workers for channels that asked for it (decoding channels).
  virtual void ServiceReadAhead() {}
  // Called on the sync thread after a real-time render reported a change of activity (mixers).
  virtual void ServiceActivity() {}
  // FireDue's work, inside a look-ahead scope of this channel on the consumer's thread. The
  // base fires the Position syncs of channels with a linear position and the End of those of a
  // known length that have reached it.
  virtual void FireDueSyncs();
  // The channel has nothing more: it ends here and fires its End syncs, as a render that came
  // up short would (decoding channels that found their end ahead of the consumer).
  void EndAhead(int64_t positionFrame);

  // Fires `entry`, reached at frame `offset` of the current Produce call, with the channel at
  // `positionFrame`. Honours the stop action and one-time flag; inline or deferred by context,
  // or held by the mixer that resamples this channel until its output reaches the frame.
  void FireSync(const detail::SyncEntry& entry, int64_t offset, int64_t positionFrame);
  // Delivers a sync a resampling mixer held (`rootFrame`: where its output reached it,
  // `outputFrame`: that frame in the mixer's count of the resampler's output).
  void FireHeldSync(const detail::HeldSync& item, double rootFrame, int64_t outputFrame);
  // The current sync list, for the rendering thread (valid during Render).
  const std::vector<std::shared_ptr<detail::SyncEntry>>& SyncsForRender() const;
  // Swaps an object published to the rendering thread and frees the old one once no render
  // can see it any more: at once when nobody renders, otherwise on a later control call (never
  // waiting: a render or a producer may be held up by a stalled network read).
  void Retire(std::function<void()> free);
  void CollectRetired();
  // Waits until a render of this channel that may have seen the state before this call is
  // over. Never from inside a render of this channel on the same thread.
  void WaitForRenders() const;
  // Frees whatever is retired (a destructor: nothing renders the channel any more).
  void FreeAllRetired();
  // Adds to the retired list (control_ held); the grace period starts now.
  void RetireLocked(std::function<void()> free);

  void SetStalled(bool stalled) { stalled_.store(stalled, std::memory_order_relaxed); }
  void MarkEnded() { ended_.store(true); }

  friend class detail::Runtime;
  friend class Mixer;
  friend class TempoChannel;

  std::atomic<Channel*> consumer_{nullptr};
  mutable std::mutex control_;  // serialises control calls; the rendering thread never takes it

  // ---- the volume of a resampled source (the mixer that resamples it, on its thread)

  // Moves the volume after the resampler (`after`, the mixer's rate) or back into the channel's
  // own render. Only while nothing renders the channel: when a mixer takes it or lets it go.
  void SetVolumeAfter(bool after, int outputRate);
  // Applies the volume to `frames` frames of the resampler's output, `firstFrame` the first
  // one's number in the mixer's count since the resampler was cleared; the render context is
  // the mixer's output (a slide's end is told at its frame there). Meters them.
  void ApplyVolumeAfter(float* samples, int64_t frames, int64_t firstFrame);
  // The resampler was cleared: nothing of the input is on its way through it any more.
  void VolumeAfterReset();
  // Output frames to the end of a slide run after the resampler; INT64_MAX when none.
  int64_t FramesToOutputSlideEnd() const;

private:
  // A volume as it stands, a constant or a slide under way.
  struct VolumeStage {
    float from = 1.0f, to = 1.0f, volume = 1.0f;
    int64_t total = 0, pos = 0;
    bool sliding = false;
    bool Neutral() const { return !sliding && volume == 1.0f; }
  };
  int64_t RenderBlocks(float* out, int64_t frames);
  void DeliverDeferredSync(SyncId id, int64_t positionFrame);
  void ApplyChain(float* samples, int64_t frames, int64_t positionFrame);
  // `positionFrame`: the channel position of the block's first frame; its first `inOrder`
  // frames carry the positions from there on.
  void ApplyVolume(float* samples, int64_t frames, int64_t positionFrame, int64_t inOrder);
  // Behind a resampler whose output carries the volume: watches for a change from one of the
  // channel's own syncs that ran ahead (it starts at the sync's frame of this render, `offset`
  // being the block's first frame in it).
  void WatchAheadChange(float* samples, int64_t frames, int64_t positionFrame, int64_t inOrder,
                        int64_t offset);
  // Command `cmd` begins on `stage`: a slide of `total` frames (0: a set) from where the volume
  // stands; `seenBefore`, the last command the stage saw.
  void StartVolume(VolumeStage& stage, uint32_t seenBefore, int64_t total);
  // The volume as it stands (a running slide or a constant) over frames [from, to) of a block;
  // `seen`, the last command the stage took.
  void RunVolume(VolumeStage& stage, uint32_t seen, float* samples, int64_t from, int64_t to);
  // Runs a sync's callback inline, the clock and the render context at `rootFrame`.
  void CallSync(const detail::SyncEntry& entry, double rootFrame, int64_t positionFrame,
                int64_t outputFrame = -1);
  void Meter(const float* samples, int64_t frames);
  void FireKind(SyncKind kind, int64_t offset, int64_t positionFrame);
  void PublishSyncs(std::vector<std::shared_ptr<detail::SyncEntry>> next);
  void PublishChain(std::vector<std::shared_ptr<detail::ChainEntry>> next);
  DspId AddChainEntry(std::shared_ptr<detail::ChainEntry> entry, int priority);
  int64_t FramesToSlideEnd() const;

  ChannelInfo info_;
  Handle handle_ = 0;
  std::atomic<int> state_{static_cast<int>(PlayState::Playing)};
  std::atomic<bool> ended_{false};
  std::atomic<bool> stalled_{false};
  std::atomic<bool> pulledByData_{false};
  std::atomic<int64_t> linearPosition_{0};
  std::atomic<int64_t> pendingPosition_{-1};
  std::atomic<int64_t> linearFiredAt_{-1};
  mutable std::atomic<uint64_t> renderEpoch_{0};  // odd while a Render (or a look-ahead) runs
protected:
  std::atomic<uint64_t> produceEpoch_{0};  // odd while a producer (decoder worker) reads state
private:

  // Sync list and DSP chain: immutable vectors published to the rendering thread.
  std::atomic<const std::vector<std::shared_ptr<detail::SyncEntry>>*> syncs_;
  std::atomic<const std::vector<std::shared_ptr<detail::ChainEntry>>*> chain_;
  struct RetiredObject {
    std::function<void()> free;
    uint64_t renderEpoch, produceEpoch;  // when it was retired
  };
  std::vector<RetiredObject> retired_;  // under control_
  uint32_t nextSyncId_ = 1;

  // Volume and its slide: commands from control threads, state on the rendering thread.
  std::atomic<float> volumeTarget_{1.0f};
  std::atomic<int64_t> slideFrames_{0};
  std::atomic<uint32_t> slideCommand_{0};
  std::atomic<uint32_t> slideDone_{0};
  std::atomic<float> volumeNow_{1.0f};  // published for GetAttribute
  std::atomic<int64_t> slideRemaining_{0};
  // The last value set with no slide (and its command number): a slide whose previous commands
  // the rendering thread never saw starts from it.
  std::atomic<float> setValue_{1.0f};
  std::atomic<uint32_t> setCommand_{0};
  std::atomic<uint32_t> slideSeenPublished_{0};
  // The channel position where the last command starts: set from a sync callback of this
  // channel that runs ahead of the consumer (a mix-time sync on a decoding worker, a sync
  // behind a resampler), so that the change is heard from the sync's frame; -1: at once.
  std::atomic<int64_t> slideAt_{-1};
  // A command from a sync a resampling mixer held until its output reached it: that output
  // frame (the mixer's count), -1: none.
  std::atomic<int64_t> slideOutAt_{-1};
  std::atomic<int> slideMs_{0};
  int64_t slideWaitFrom_ = -1;  // rendering thread: the block position a command began waiting at
  uint32_t slideSeen_ = 0;  // rendering thread
  VolumeStage in_;          // rendering thread: the volume in the channel's own render

  // Behind a resampler (rendering thread but volumeAfter_, which control threads read): the
  // volume runs on the resampler's output, in its frames (out_), so that a change from another
  // thread is heard from the next output frame. A change from a sync of the channel's own that
  // ran ahead starts at the sync's frame: in the input (volumeIn_, the input stage then keeps
  // the volume until the resampler is cleared) when the output stage stands at unity, else at
  // the output frame where that frame is heard (mapped*).
  std::atomic<bool> volumeAfter_{false};
  bool volumeIn_ = false;
  VolumeStage out_;
  uint32_t outSeen_ = 0;
  int outRate_ = 0;
  uint32_t mappedCmd_ = 0;      // the ahead change that reached its frame in the input
  bool mappedPending_ = false;  // ... at mappedOffset_ of the last render; the mixer tells
  int64_t mappedOffset_ = 0;    // mappedAt_, its output frame
  int64_t mappedAt_ = 0;
  uint32_t outAtVoid_ = 0;  // a held output frame of this command was counted before a clear

  // Level history: peaks per unit of about 1 ms, kLevelUnits units per channel.
  static constexpr int kLevelUnits = 128;
  std::atomic<int> levelUnitFrames_{1};  // changes only when a resampling mixer takes the channel
  std::atomic<int> meterRate_{0};  // the rate of the frames metered (the mixer's, behind a resampler)
  int levelUnitFill_ = 0;
  std::unique_ptr<std::atomic<float>[]> levelRing_;
  std::unique_ptr<float[]> levelRunning_;
  std::atomic<uint64_t> levelUnitIndex_{0};
};

// A channel that plays samples from a procedure (silence, generators, synthetic test signals).
class ProcedureChannel final : public Channel {
public:
  // Fills `frames` frames starting at frame `position` of the channel and returns how many it
  // filled; fewer means the end.
  using Procedure = std::function<int64_t(float* out, int64_t frames, int64_t position)>;
  static std::shared_ptr<ProcedureChannel> Create(int sampleRate, int channels, Procedure proc,
                                                  int64_t lengthFrames = -1);
  // Endless silence.
  static std::shared_ptr<ProcedureChannel> CreateSilence(int sampleRate, int channels);

  ProcedureChannel(int sampleRate, int channels, Procedure proc, int64_t lengthFrames);

protected:
  int64_t Produce(float* out, int64_t frames) override;
  int64_t LengthFrames() const override { return lengthFrames_; }
  void DoSetPosition(int64_t frame) override;

private:
  Procedure proc_;
  int64_t lengthFrames_;
};

// A channel fed by a producer (recording inputs later): Put appends frames to a lock-free
// queue, the consumer takes them; missing data plays as silence (stalled). Minimal for now.
class PushChannel final : public Channel {
public:
  static std::shared_ptr<PushChannel> Create(int sampleRate, int channels,
                                             int64_t capacityFrames);
  PushChannel(int sampleRate, int channels, int64_t capacityFrames);
  ~PushChannel() override;
  // Producer side; returns the frames taken (fewer when the queue is full).
  int64_t Put(const float* samples, int64_t frames);
  // No more data will come: the channel ends when the queue is drained.
  void EndOfData();

protected:
  int64_t Produce(float* out, int64_t frames) override;

private:
  struct Queue;
  std::unique_ptr<Queue> queue_;
  std::atomic<bool> endOfData_{false};
};

}  // namespace velora::audio
