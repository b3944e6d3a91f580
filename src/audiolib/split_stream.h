// Split streams: several independent readers of one source. The source's audio goes once into a
// shared buffer (the split buffer, SplitBufferMs long); each reader (a SplitChannel) has its own
// read position in it, so no reader takes data from another, and a reader can restart up to the
// buffer's length behind the source.
//
// A source is either a channel that the readers pull as they need it (a decoding channel...), or
// a fed source whose producer hands it frames (a recording input, a network download): FeedFrames
// writes into the buffer directly, without a lock, from the producer's thread (a device callback).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "audiolib/channel.h"
#include "audiolib/library.h"

namespace velora::audio {

// Length of the buffer of split sources created from now on, in ms (100..60000, default 2000).
// IllegalParameter outside.
void SetSplitBufferMs(int ms);
int SplitBufferMs();

struct SplitOptions {
  // The source channels (0-based) this reader delivers, in order; empty = all of them.
  std::vector<int> channelMap;
  // A slave reader only reads what is already in the buffer and never pulls the source: while
  // nothing new is there it plays silence (stalled). SplitChannel::SetSlave changes it later.
  bool slave = false;
};

class SplitChannel;

class SplitSource : public std::enable_shared_from_this<SplitSource> {
public:
  // The split source of a channel (one per channel, made on first use). The channel must not be
  // consumed by anything else: its readers pull it. AlreadyDone when something consumes it.
  static std::shared_ptr<SplitSource> Of(const std::shared_ptr<Channel>& source);
  // A source fed by a producer; its buffer holds `bufferMs` (0 = SplitBufferMs()).
  static std::shared_ptr<SplitSource> CreateFed(int sampleRate, int channels,
                                                StreamType type = StreamType::Push,
                                                int bufferMs = 0);
  // Makes Of(channel) answer with `source` (a fed source, held elsewhere) while it lives: the
  // channel stands for a recording whose producer feeds the source itself, so consumers that
  // only know channels reach its readers. The channel's format must match the source's
  // (IllegalParameter otherwise); AlreadyDone when the channel has a source already.
  static void Bind(const std::shared_ptr<Channel>& channel, const std::shared_ptr<SplitSource>& source);

  SplitSource(std::shared_ptr<Channel> pulled, int sampleRate, int channels, StreamType type,
              int bufferMs = 0);
  ~SplitSource();

  // A new reader, starting at the source's current position. IllegalParameter for a channel
  // map naming a channel the source lacks.
  std::shared_ptr<SplitChannel> CreateSplit(const SplitOptions& options = {});

  // Producer of a fed source (one producer thread): appends frames, overwriting the oldest when
  // the buffer is full (readers that lag that far skip ahead). Real-time safe.
  void FeedFrames(const float* samples, int64_t frames);
  // No more data will come: readers end once they have read everything.
  void EndOfData();
  bool Ended() const { return ended_.load(); }

  // Pulls the pulled source so that at least `frames` more frames are in the buffer (fewer when
  // it ends); the frames go to every reader. Returns how many came.
  int64_t Advance(int64_t frames);

  // Audio held in the buffer (how far back a reader can restart), in bytes of the source's
  // format (source channels x 4 per frame).
  int64_t AvailableBytes() const;
  // Frames produced since the source began (the source position of the newest frame + 1).
  int64_t WrittenFrames() const { return written_.load(); }
  int64_t CapacityFrames() const { return capacity_; }

  int SampleRate() const { return rate_; }
  int ChannelCount() const { return channels_; }
  StreamType Type() const { return type_; }
  const std::shared_ptr<Channel>& PulledChannel() const { return pulled_; }
  // The reader that last pulled the source of `pulled` (a channel with split readers), whose
  // consumer is where that channel is heard; nullptr when it has none or none has pulled yet.
  // A control call (it takes the registry's lock).
  static std::shared_ptr<Channel> PullerOf(const Channel& pulled);

private:
  friend class SplitChannel;
  // Pulls until `target` frames were written or the source ends; `wait` = block for the pull
  // lock (a real-time reader does not wait: another reader is pulling for it). `reader`: the
  // reader pulling inside its own render, at source frame `readerPos` of the block it renders.
  void PullUntil(int64_t target, bool wait, const SplitChannel* reader = nullptr,
                 int64_t readerPos = 0);
  // Copies frames [from, from + frames) of the source, through `map` when not empty, into `out`.
  // False when part of them was overwritten meanwhile.
  bool CopyOut(int64_t from, int64_t frames, const std::vector<int>& map, float* out) const;
  void Write(const float* samples, int64_t frames);
  // Where a reader that lost its place (lapped by the writer) starts again.
  int64_t RestartFrame() const;

  std::shared_ptr<Channel> pulled_;
  int rate_;
  int channels_;
  StreamType type_;
  int64_t capacity_;                 // frames
  // capacity_ x channels_, each sample atomic (relaxed): a reader may race a writer that laps
  // it, and finds out through writing_ (a sequence check) rather than through a torn copy.
  std::unique_ptr<std::atomic<float>[]> ring_;
  std::unique_ptr<float[]> scratch_; // one pull block
  std::atomic<int64_t> written_{0};
  std::atomic<int64_t> writing_{0};  // end of the frames being written (>= written_)
  std::atomic<int64_t> writeBlock_{kBlockFrames};  // the largest write so far (at least a block)
  std::atomic<bool> ended_{false};
  std::atomic<Handle> puller_{0};  // the reader that pulled last
  std::mutex pullMutex_;
};

// One reader of a split source: a channel of the source's rate with the mapped channels.
class SplitChannel final : public Channel {
public:
  SplitChannel(std::shared_ptr<SplitSource> source, SplitOptions options);
  ~SplitChannel() override;

  const std::shared_ptr<SplitSource>& Source() const { return source_; }
  bool IsSlave() const { return slave_.load(std::memory_order_relaxed); }
  // Makes the reader a slave or a puller from its next block on, while it plays (a tap that
  // moves to another reader hands the pulling over to it).
  void SetSlave(bool slave) { slave_.store(slave, std::memory_order_relaxed); }

  // Restarts `sourceBytes` (bytes of the source's format) behind the source's current position,
  // limited to what the buffer holds less the frames the next write replaces (a write block,
  // once the buffer is full); 0 restarts at the source's position. Takes effect at
  // once for the next data the reader delivers.
  void ResetBehind(int64_t sourceBytes);
  // Source frames between this reader's position and the newest frame in the buffer.
  int64_t PendingFrames() const;
  // The source frame this reader delivers next (frames counted since the source began).
  int64_t SourcePosition() const { return ReadPosition(); }
  // Throws away everything buffered for this reader (after a fed source's producer fed it, so
  // that the reader keeps pace with the source).
  void SkipToNewest() { ResetBehind(0); }

  void PrepareRealtime() override;

protected:
  int64_t Produce(float* out, int64_t frames) override;

private:
  int64_t ReadPosition() const;

  std::shared_ptr<SplitSource> source_;
  SplitOptions options_;                   // its slave flag is only the starting value
  std::atomic<bool> slave_;
  std::atomic<int64_t> readPos_;           // source frame this reader reads next
  std::atomic<int64_t> pendingReset_{-1};  // a restart position asked for from another thread
};

// A new reader that starts with up to `ms` of already buffered audio: waits (polling every
// millisecond on the current clock) until the source holds that much (a buffer's full length
// included), giving up when the amount held has not changed for 4 x ms polls or the source has
// ended, then restarts the reader that far behind the source. True when that much was there.
// IllegalParameter at once when `ms` is longer than the source's buffer (it could never fit).
// Does nothing (true) for ms <= 0.
bool ResetSplitWithPrebuffer(SplitChannel& split, int ms);

}  // namespace velora::audio
