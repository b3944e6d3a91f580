// A mixer: a channel whose audio is the sum of its sources (any channels, mixers included), each
// placed on the mixer's channels in order, by the standard down-mix, or through a matrix, with
// an optional start delay, length limit, volume envelope and pause flag, resampled when its rate
// differs. Sources are added, removed and changed from any thread while the mixer renders; the
// render itself takes no lock and allocates nothing.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "audiolib/channel.h"
#include "base/clock.h"

namespace velora::audio {

struct MixerOptions {
  // Ends when every source has ended (then its End syncs fire); otherwise it never ends and
  // plays silence while it has nothing to mix.
  bool endWithSources = false;
};

class StartGate;

struct SourceOptions {
  // Mix through the matrix given by SetSourceMatrix; silent until one is set.
  bool matrix = false;
  // A source with more channels than a mono or stereo mixer is folded down with the standard
  // down-mix gains (channel_matrix.h). Without either option source channel c plays on mixer
  // channel c and channels the mixer lacks are dropped.
  bool downmix = false;
  bool paused = false;
  int64_t startDelayBytes = 0;  // mixer format
  int64_t lengthBytes = -1;     // mixer format; -1 = until the source ends
  // Once the source has ended (or reached its length) the mixer lets it go, as RemoveSource
  // does, from a control thread; the source is freed when its last owner lets go.
  bool autoFree = false;
  // Silent and standing still until the gate opens (StartGate), then begins at the frame of the
  // root mixer's output that opened it. Only on a mixer that a real-time device pulls.
  std::shared_ptr<StartGate> gate;
};

// A start prepared ahead of its moment: a source waits in the mixer, its audio ready, and begins
// at the very frame a sync fired ahead of the device names, however long the messages that
// follow the sync take.
//
// Whether it begins is decided at one point only, by whoever gets there first: the mixer, when
// it renders the block that holds the named frame (Commit; from then on the source is heard),
// the owner starting it (Commit: a start made now), or the owner taking it back (Disarm; the
// source is then never heard). Open only names the frame; the first naming counts.
class StartGate {
public:
  static constexpr int64_t kClosed = -2;
  static constexpr int64_t kAtOnce = -1;
  enum class Phase { Armed, Committed, Disarmed };
  // `rootFrame`: a frame of the output of the device's mixer (SyncEvent::rootFrame); kAtOnce: at
  // the waiting mixer's next block. False when a frame was named already.
  bool Open(int64_t rootFrame) {
    int64_t closed = kClosed;
    return at_.compare_exchange_strong(closed, rootFrame < 0 ? kAtOnce : rootFrame);
  }
  bool IsOpen() const { return at_.load() != kClosed; }
  int64_t OpenedAt() const { return at_.load(); }
  // Armed -> Committed. True when committed now or before; false when taken back.
  bool Commit() {
    Phase armed = Phase::Armed;
    return phase_.compare_exchange_strong(armed, Phase::Committed) || armed == Phase::Committed;
  }
  // Armed -> Disarmed. True when taken back now or before; false when committed (the source
  // is heard, or will be from the named frame on).
  bool Disarm() {
    Phase armed = Phase::Armed;
    return phase_.compare_exchange_strong(armed, Phase::Disarmed) || armed == Phase::Disarmed;
  }
  Phase GetPhase() const { return phase_.load(); }

private:
  std::atomic<int64_t> at_{kClosed};
  std::atomic<Phase> phase_{Phase::Armed};
};

// One node of a source's volume envelope: a position in mixer bytes counted from where the
// envelope position stands (SetSourceEnvelopePosition), and a linear gain. Between nodes the
// gain moves linearly; before the first and after the last it holds.
struct EnvelopeNode {
  int64_t positionBytes = 0;
  float gain = 1.0f;
};

class Mixer final : public Channel {
public:
  static std::shared_ptr<Mixer> Create(int sampleRate, int channels, MixerOptions options = {});
  Mixer(int sampleRate, int channels, MixerOptions options);
  ~Mixer() override;

  // AlreadyDone when the source is in a mixer already, IllegalParameter for the mixer itself
  // or one of its parents. Added from a sync callback that fires inside this mixer's render
  // (offline and control renders), the source starts at the very frame of that sync.
  void AddSource(const std::shared_ptr<Channel>& source, const SourceOptions& options = {});
  // A start point ahead of this mixer's output (one that feeds no other mixer: a device's),
  // usually the rootFrame of a sync that fired ahead of the device: a source added to this
  // mixer, or to any mixer below it, before the output reaches `frame` begins there, not
  // earlier. What such a sync sets off (the start of the next item) may pass through messages
  // and other threads before it adds its source, and must not be heard before the sync's frame.
  // The latest call counts; a frame the output has passed holds nothing.
  void HoldStartsUntil(int64_t frame);
  // A real-time device tells when its mixer's output frames are due on Clock::Current(): frame f
  // at `frameZero` + f / rate.
  void SetFrameClock(Nanoseconds frameZero);
  // HoldStartsUntil the frame of the device's mixer (this one's, or the one above it) that is due
  // at `time` on Clock::Current(): a start known ahead (a fixed time) begins on its sample however
  // long what then starts it takes. Only from at most `maxAhead` before that time (the hold keeps
  // back every start made meanwhile); false, holding nothing, when further ahead, when the time
  // has passed, or when the device tells no frame times (offline renders, devices that do not).
  bool HoldStartsUntilTime(Nanoseconds time, Nanoseconds maxAhead);
  // Starts the source waiting behind its gate: names the frame, if none is named yet, as a start
  // made now (not before the device mixer's held start point), and commits the gate. False
  // when the gate was taken back or the source has none. InvalidHandle when the source is not
  // in this mixer.
  bool OpenSourceGate(const Channel& source);
  // InvalidHandle when the source is not in this mixer. When it returns, the mixer no longer
  // touches the source: it waits for a render in progress on another thread. From inside a
  // render where waiting could deadlock (a callback on a decoding worker while the mixer is
  // rendered offline), the mixer skips the source from then on and lets it go as soon as that
  // render is over (until then adding it elsewhere is AlreadyDone). From a callback of the
  // source itself, the source is let go at the end of the mixer's current block.
  void RemoveSource(const Channel& source);
  // Moves a source to another mixer; it keeps its position, syncs and attributes.
  void MoveSource(const std::shared_ptr<Channel>& source, Mixer& target,
                  const SourceOptions& options = {});
  bool HasSource(const Channel& source) const;
  std::vector<std::shared_ptr<Channel>> Sources() const;

  void SetSourcePaused(const Channel& source, bool paused);
  bool IsSourcePaused(const Channel& source) const;
  // Rows = mixer channels, columns = source channels: ChannelCount() x source channels gains.
  void SetSourceMatrix(const Channel& source, const std::vector<float>& matrix);
  // The gains the mixer applies now (whatever option placed the source).
  std::vector<float> SourceMatrix(const Channel& source) const;
  void SetSourceEnvelope(const Channel& source, std::vector<EnvelopeNode> nodes);
  void SetSourceEnvelopePosition(const Channel& source, int64_t bytes);

  // The source position being heard now: what the mixer took from the source, moved back by
  // the audio buffered after the mixer (OutputLatencyFrames).
  int64_t SourcePositionBytes(const Channel& source) const;
  // The frames of this mixer's output the source has been mixed into since it was added (its
  // start delay and the frames it was paused or waiting behind its gate left out): what the
  // device plays of it, once the audio buffered after the mixer is out. InvalidHandle when the
  // source is not in this mixer.
  int64_t SourceMixedFrames(const Channel& source) const;
  void SetSourcePositionBytes(const Channel& source, int64_t bytes);
  // Peak levels of the source as it enters the mix. NotPlaying when it does not play.
  std::vector<float> SourceLevels(const Channel& source, double seconds) const;

  // A sync on a source in the mixer's time: it fires as the mixer passes the point (Position
  // in source bytes, End when the source ends or reaches its length). With `stopSource` the
  // mixer stops the source exactly there. Removed with the source.
  SyncId SetSourceSync(const Channel& source, SyncKind kind, int64_t positionBytes,
                       SyncCallback callback, SyncOptions options = {}, bool stopSource = false);
  void RemoveSourceSync(const Channel& source, SyncId id);

  // Sources that are playing or due to play (not ended, not paused).
  int ActiveSourceCount() const;
  // Called with true when the count leaves 0 and with false when it returns to 0; on the
  // thread that changed it (control calls) or on the sync thread (ends found while rendering).
  void SetActivityCallback(std::function<void(bool active)> callback);

  // Audio buffered after this mixer by its consumer (a device), in frames.
  void SetOutputLatencyFrames(int64_t frames);
  int64_t OutputLatencyFrames() const;

  // Set by a real-time consumer: decoding sources then read ahead on the workers.
  void SetRealtime(bool realtime);
  bool IsRealtime() const;


  void PrepareRealtime() override;

protected:
  int64_t EventsAhead() const override;
  void FireDueSyncs() override;
  int64_t Produce(float* out, int64_t frames) override;
  void ServiceActivity() override;

private:
  struct Source;
  struct Matrix;
  using SourceList = std::vector<std::shared_ptr<Source>>;
  std::shared_ptr<Source> Find(const Channel& source) const;  // under control_
  void PublishSources(SourceList next);
  void FreeEndedSources();
  // Clears the source's consumer once (whoever comes first: the control call or the render).
  void LetGo(Source& s);
  // Mixes one source into `out` (frames of this block); the rendering thread.
  void MixSource(Source& s, float* out, int64_t frames, int64_t mixPos, int& active,
                 int64_t& lastEnd, bool& live);
  int64_t PullSource(Source& s, float* out, int64_t frames);
  // Tells the held syncs of a resampled source heard at output frames up to `upTo`.
  void ReleaseHeld(Source& s, int64_t upTo);
  void MixInto(Source& s, const float* in, int64_t frames, float* out);
  int CountActive() const;
  // The device mixer's held start point ahead of its output (HoldStartsUntil), -1 when none.
  double HeldStart() const;

  MixerOptions options_;
  std::atomic<const SourceList*> sources_;
  std::function<void(bool)> activityCallback_;  // under control_
  std::atomic<int> reportedActive_{-1};
  int renderActive_ = -1;  // rendering thread
  std::atomic<int64_t> latencyFrames_{0};
  std::atomic<bool> realtime_{false};
  std::unique_ptr<float[]> scratch_;   // one block of a source (up to 32 channels)
  std::unique_ptr<float[]> scratch2_;  // resampler input
  // The block being produced (rendering thread): where a source added from a callback inside
  // it starts.
  bool producing_ = false;
  double produceOrigin_ = 0, produceScale_ = 1;
  int64_t produceFrames_ = 0;
  std::atomic<bool> autoFreeDue_{false};
  std::atomic<int64_t> startHold_{-1};  // HoldStartsUntil
  std::atomic<int64_t> frameZero_{-1};  // SetFrameClock, nanoseconds; -1: not told
};

// Creates a non-stop mixer of `count` channels at the parent's rate and plugs it into the
// parent on channels offset .. offset+count-1 (a matrix on the parent). IllegalParameter when
// the group does not fit the parent.
std::shared_ptr<Mixer> CreateSubMixer(const std::shared_ptr<Mixer>& parent, int offset, int count);

}  // namespace velora::audio
