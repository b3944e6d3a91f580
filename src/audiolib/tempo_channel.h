// Tempo and pitch on top of another channel (through SoundTouch), for sources of at most two
// channels. The tempo channel owns its source: positions, lengths, seeks, tags and Position/End
// syncs are the source's; volume, DSPs and slides act on the tempo channel's output. With tempo
// and pitch at 0 the audio passes through untouched.
#pragma once

#include <map>
#include <memory>

#include "audiolib/channel.h"

namespace soundtouch {
class SoundTouch;
}

namespace velora::audio {

class TempoChannel final : public Channel {
public:
  // UnsupportedSampleFormat for sources of more than two channels; AlreadyDone when the
  // source is in a mixer.
  static std::shared_ptr<TempoChannel> Create(std::shared_ptr<Channel> source);
  explicit TempoChannel(std::shared_ptr<Channel> source);
  ~TempoChannel() override;

  const std::shared_ptr<Channel>& Source() const { return source_; }
  std::vector<TagBlock> Tags() const override { return source_->Tags(); }

  void PrepareRealtime() override { source_->PrepareRealtime(); }

protected:
  int64_t EventsAhead() const override;
  void FireDueSyncs() override;
  int64_t Produce(float* out, int64_t frames) override;
  int64_t PositionFrames() const override;
  void DoSetPosition(int64_t frame) override;
  int64_t LengthFrames() const override;
  bool LinearPosition() const override { return false; }
  SyncId DoSetSync(SyncKind kind, int64_t frame, SyncCallback callback, SyncOptions options,
                   bool stopChannel, bool atConsumer) override;
  void DoRemoveSync(SyncId id) override;
  void OnAttribute(Attribute attribute, float value) override;
  float AttributeValue(Attribute attribute) const override;

private:
  std::shared_ptr<Channel> source_;
  std::unique_ptr<soundtouch::SoundTouch> touch_;
  std::unique_ptr<float[]> input_;
  std::atomic<float> tempo_{0.0f}, pitch_{0.0f};
  std::atomic<bool> clear_{false};
  std::atomic<int64_t> buffered_{0};  // source frames inside SoundTouch, for the position
  float appliedTempo_ = 0.0f, appliedPitch_ = 0.0f;  // rendering thread
  bool sourceDone_ = false, flushed_ = false;
  std::map<SyncId, SyncId> delegated_;  // own id -> source id, under control_
};

}  // namespace velora::audio
