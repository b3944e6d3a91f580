// A decoding channel: a Decoder (file, user file procedures, anything that decodes) turned into
// a channel. Consumed offline, it decodes exactly what is pulled, when it is pulled. Consumed in
// real time (or with the asynchronous read option) it plays ahead: the read-ahead workers decode
// into blocks handed over through lock-free queues, and the real-time consumer only copies.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "audiolib/channel.h"
#include "audiolib/decoder.h"
#include "base/spsc_queue.h"

namespace velora::audio {

struct StreamOptions {
  bool asyncRead = false;    // decode ahead on the workers from the start, whoever consumes
  bool prescan = false;      // exact length and sample-exact seeks (VBR MP3)
  bool growingFile = false;  // the file may still grow
};

class DecodeChannel final : public Channel {
public:
  static std::shared_ptr<DecodeChannel> OpenFile(const std::string& utf8Path,
                                                 const StreamOptions& options = {});
  static std::shared_ptr<DecodeChannel> OpenUser(FileProcs procs,
                                                 const StreamOptions& options = {});
  static std::shared_ptr<DecodeChannel> FromDecoder(std::unique_ptr<Decoder> decoder,
                                                    const StreamOptions& options = {});

  DecodeChannel(std::unique_ptr<Decoder> decoder, const StreamOptions& options);
  ~DecodeChannel() override;

  std::vector<TagBlock> Tags() const override;

  void PrepareRealtime() override { StartReadAhead(true); }
  // From now on the workers keep the read-ahead filled; with `prime`, the first blocks are
  // decoded at once on the calling thread so that a real-time consumer starts without a gap.
  void StartReadAhead(bool prime);
  bool ReadsAhead() const { return readAhead_.load(); }
  // The last decoder failure (ends the channel); Ok when none.
  ErrorCode LastError() const { return lastError_.load(); }

protected:
  int64_t EventsAhead() const override;
  int64_t Produce(float* out, int64_t frames) override;
  int64_t PositionFrames() const override { return position_.load(); }
  void DoSetPosition(int64_t frame) override;
  int64_t LengthFrames() const override { return length_.load(); }
  bool LinearPosition() const override { return false; }
  bool FiresAtProduction(const detail::SyncEntry& entry) const override;
  void ServiceReadAhead() override;
  void FireDueSyncs() override;

private:
  static constexpr int kChunkFrames = 1024;
  struct Chunk {
    int64_t start = 0;
    int64_t frames = 0;
    int64_t read = 0;
    uint32_t generation = 0;
    bool end = false;
    float* data = nullptr;
  };
  // Producer side, under decodeMutex_: decodes at most `maxFrames` into one chunk. With
  // `holdAtSyncs` (the workers) it waits at a mix-time sync until the consumer is near it.
  bool ProduceChunk(int64_t maxFrames, bool holdAtSyncs = false);
  // Produce's work: hands the consumer what is decoded (the consumer's thread).
  int64_t Take(float* out, int64_t frames, bool realtime);
  bool MustWaitForConsumer(SyncKind kind) const;
  void Prime();  // decodes the first blocks now (decodeMutex_ held)
  void FireProductionSyncs(SyncKind kind, bool* repositioned);
  void Kick();
  // Producer side (decodeMutex_): takes a position asked for while the producer was busy.
  void ApplyPendingSeek();
  // Consumer side: follows a reposition (drops the old place's chunks).
  void FollowSeek();
  // Producer side (decodeMutex_): a mix-time sync or the end may be due at the decoding
  // position, which only decoding the next frame tells.
  bool ProductionDue() const;

  std::unique_ptr<Decoder> decoder_;
  // Control calls wait for it only briefly (LockBriefly): a producer may hold it through a network
  // read that stalls.
  mutable std::mutex decodeMutex_;
  // decodeMutex_ for a control call: false when the producer keeps it longer than briefly.
  bool LockBriefly() const;
  // Producer state (decodeMutex_).
  int64_t decodePos_ = 0;
  bool decodeEnded_ = false;
  bool decodeFailed_ = false;
  int64_t decodeFiredAt_ = -1;
  bool repositionedInSync_ = false;
  uint32_t produceGeneration_ = 0;
  Chunk* spare_ = nullptr;

  std::unique_ptr<float[]> store_;
  std::unique_ptr<Chunk[]> chunks_;
  int chunkCount_ = 0;
  int targetChunks_ = 0;               // the read-ahead, in chunks
  std::atomic<int> buffered_{0};       // chunks of the current position waiting for the consumer
  SpscQueue<Chunk*> free_;    // consumer -> producer
  SpscQueue<Chunk*> filled_;  // producer -> consumer

  // Consumer state (the one consumer thread).
  Chunk* current_ = nullptr;
  uint32_t consumerGeneration_ = 0;
  int64_t consumerFiredAt_ = -1;

  std::atomic<int64_t> position_{0};
  std::atomic<int64_t> length_{-1};
  std::atomic<uint32_t> seekGeneration_{0};
  std::atomic<int64_t> seekTarget_{0};
  std::atomic<bool> readAhead_{false};
  std::atomic<bool> kicked_{false};
  int64_t periodFrames_ = 0;     // wake the workers after this much was played (UpdatePeriodMs)
  // A real-time consumer's device period in our frames (0 until one pulls), and the frame
  // where the workers hold at a mix-time sync (-1 when they do not): the consumer wakes them
  // once it is within two periods of it, and the sync fires then, so that what its callback
  // changes is heard from the sync's frame, at most two device periods early (behind a resampler,
  // whose input runs ahead of its output, that much more: docs/audiolib.md).
  std::atomic<int64_t> consumerPeriod_{0};
  std::atomic<int64_t> holdFrame_{-1};
  int64_t playedSinceKick_ = 0;  // consumer
  // Where a real-time device hears this channel, as of the consumer's last pull: the frame of
  // the device's mixer (`heardRoot_`, root frames per frame `heardScale_`) at which the frame
  // `heardPosition_` of generation `heardGeneration_` is heard. A sequence lock: written by the
  // consumer, read by the workers when they fire a mix-time sync ahead (its frame there then
  // goes to the callback). `heardMixer_` 0: not known.
  void NoteHeard(int64_t rendered);  // consumer, after a real-time pull
  // Producer side: the mixer and the frame of its output where `frame` will be heard; false
  // when not known.
  bool HeardAt(int64_t frame, Handle& mixer, int64_t& rootFrame) const;
  std::atomic<uint32_t> heardSeq_{0};
  std::atomic<Handle> heardMixer_{0};
  std::atomic<uint32_t> heardGeneration_{0};
  std::atomic<int64_t> heardPosition_{0};
  std::atomic<double> heardRoot_{0}, heardScale_{1};
  std::atomic<ErrorCode> lastError_{ErrorCode::Ok};
  bool growing_ = false;

  // A position asked for while the producer held decodeMutex_ (a read that stalls on the
  // network): the producer takes it before its next chunk, so the caller never waits.
  std::mutex seekMutex_;  // orders generations; held only briefly, never while decoding
  std::atomic<bool> hasPendingSeek_{false};
  int64_t pendingSeek_ = 0;          // seekMutex_
  uint32_t pendingGeneration_ = 0;   // seekMutex_
  // The tags as last read, for callers that come while the producer is busy.
  mutable std::mutex tagsMutex_;
  mutable std::vector<TagBlock> tagsCache_;
};

}  // namespace velora::audio
