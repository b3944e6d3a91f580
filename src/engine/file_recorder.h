// Recording an input into a file: the recorder takes a client stream of its own from the record
// device and appends the raw samples (32-bit float, channels interleaved) to writable file data
// on a thread of its own, "BassFileDataRecorder PullThread", until it goes. The file holds
// nothing else: its reader takes the format from the recorder.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audiolib/channel.h"
#include "engine/record_device.h"
#include "framework/threads.h"
#include "framework/update_object.h"

namespace velora {

class IWritableFileData;

class IFileDataRecorder : public virtual IInterface {
 public:
  static constexpr const char* IID = "{5B7E1C94-3A2D-4F68-9D05-E1C8B47A6F32}";
  virtual int GetSamplerate() = 0;
  virtual int GetChannelCount() = 0;
  virtual TSampleFormat GetSampleFormat() = 0;
  virtual int64_t GetBytesWritten() = 0;
  // Seconds recorded so far: bytes written / bytes per second.
  virtual double GetDuration() = 0;
};

class TBassFileDataRecorder : public TUpdateObject, public virtual IFileDataRecorder {
 public:
  // Starts recording at once (with 20 ms of what the input already holds). Raises the library's
  // error when the input cannot be opened; nothing stays acquired then.
  TBassFileDataRecorder(const Ref<IInstanceData>& instance, Ref<IBassRecordDevice> device,
                        Ref<IWritableFileData> fileData);
  ~TBassFileDataRecorder() override;

  int GetSamplerate() override { return fChannelInfo.sampleRate; }
  int GetChannelCount() override { return fChannelInfo.channels; }
  TSampleFormat GetSampleFormat() override { return fSampleSize == 4 ? sfFloat : sf16bit; }
  int64_t GetBytesWritten() override { return fBytesWritten.load(std::memory_order_acquire); }
  double GetDuration() override;

 private:
  void PullLoop(TThreadControl& thread);
  // Frames to take now: what the input delivered for this client (an input's split), or for a
  // source read on demand (the silent input) what the clock says is due since the start.
  int64_t FramesDue() const;
  int64_t BlockFrames() const;
  // Appends up to `frames` (at most a block) from the input; false when it gave nothing.
  bool Pull(std::vector<float>& buffer, int64_t frames);
  // Takes what is due now; after the thread's end.
  void Drain();

  Ref<IBassRecordDevice> fDevice;
  Ref<IWritableFileData> fFileData;
  audio::Handle fStream = 0;
  std::shared_ptr<audio::Channel> fChannel;
  audio::ChannelInfo fChannelInfo;
  int fSampleSize = 4;
  int64_t fBytesPerSecond = 0;
  std::atomic<int64_t> fBytesWritten{0};
  int64_t fStartMs = 0;
  int64_t fFramesRead = 0;  // by the thread, then by the destructor once it ended
  std::unique_ptr<TSimpleThread> fPullThread;
};

}  // namespace velora
