#include "engine/file_recorder.h"

#include <algorithm>
#include <vector>

#include "application/file_data.h"
#include "audiolib/split_stream.h"
#include "base/clock.h"
#include "engine/bass_helpers.h"
#include "framework/work_in_flight.h"

namespace velora {

namespace {
constexpr uint32_t kDecodeStream = 0x200000;  // BASS_STREAM_DECODE
constexpr int kBlockMs = 20;
constexpr uint32_t kPauseMs = 10;
}  // namespace

TBassFileDataRecorder::TBassFileDataRecorder(const Ref<IInstanceData>& instance,
                                             Ref<IBassRecordDevice> device,
                                             Ref<IWritableFileData> fileData)
    : TUpdateObject(instance), fDevice(std::move(device)), fFileData(std::move(fileData)) {
  fStream = fDevice->CreateClientStream(kDecodeStream | BASS_SAMPLE_FLOAT);
  try {
    fChannel = audio::Channel::FromHandle(fStream);
    if (!fChannel)
      RaiseBassError(QStringLiteral("BASS_ChannelGetInfo"), int(audio::ErrorCode::InvalidHandle));
    if (auto split = std::dynamic_pointer_cast<audio::SplitChannel>(fChannel))
      BassCall("BASS_Split_StreamResetEx",
               [&] { return audio::ResetSplitWithPrebuffer(*split, kBlockMs); });
    fChannelInfo = BassCall("BASS_ChannelGetInfo", [&] { return fChannel->Info(); });
    // The library hands out float samples only.
    fSampleSize = 4;
    fBytesPerSecond = int64_t{fChannelInfo.sampleRate} * fChannelInfo.channels * fSampleSize;
  } catch (...) {
    fChannel.reset();
    fDevice->FreeClientStream(fStream);
    throw;
  }
  // The recording starts now, not when its thread first runs: on a busy machine that may be
  // much later, and the input read on demand would lose the time in between.
  fStartMs = Clock::Current().MonotonicMs();
  // Until the thread first waits on the clock it is work in flight, so that whoever moves a
  // virtual clock on lets it take its place among the clock's waiters first.
  BeginWorkInFlight();
  fPullThread = std::make_unique<TSimpleThread>(
      true,
      [this](TThreadControl& thread) {
        Clock::CallWhenWaiting([] { EndWorkInFlight(); });
        PullLoop(thread);
      },
      QStringLiteral("BassFileDataRecorder PullThread"));
  fPullThread->Start();
}

TBassFileDataRecorder::~TBassFileDataRecorder() {
  MarkDeleting();
  fPullThread.reset();  // tells the loop to end and waits for it
  // What the input delivered until now belongs to the recording: the thread last looked up to a
  // pause ago, on a busy machine longer. Taken here, after its end, the samples are complete.
  try {
    Drain();
  } catch (const std::exception&) {
    // The input went: the recording ends with what came through.
  }
  fChannel.reset();
  fDevice->FreeClientStream(fStream);
}

double TBassFileDataRecorder::GetDuration() {
  return fBytesPerSecond > 0 ? double(GetBytesWritten()) / double(fBytesPerSecond) : 0.0;
}

int64_t TBassFileDataRecorder::FramesDue() const {
  if (auto split = std::dynamic_pointer_cast<audio::SplitChannel>(fChannel);
      split && split->IsSlave())
    return split->PendingFrames();
  const int64_t elapsedMs = Clock::Current().MonotonicMs() - fStartMs;
  return elapsedMs * fChannelInfo.sampleRate / 1000 - fFramesRead;
}

int64_t TBassFileDataRecorder::BlockFrames() const {
  return std::max<int64_t>(1, int64_t{fChannelInfo.sampleRate} * kBlockMs / 1000);
}

bool TBassFileDataRecorder::Pull(std::vector<float>& buffer, int64_t frames) {
  const int frameBytes = fChannelInfo.channels * fSampleSize;
  int64_t got = 0;
  try {
    got = fChannel->GetData(buffer.data(), std::min(frames, BlockFrames()) * frameBytes);
  } catch (const audio::AudioError&) {
    got = 0;  // the input went: nothing more comes through this stream
  }
  if (got <= 0) return false;
  fFramesRead += got / frameBytes;
  const int appended = fFileData->Append(buffer.data(), int(got));
  fBytesWritten.fetch_add(appended, std::memory_order_acq_rel);
  return true;
}

void TBassFileDataRecorder::Drain() {
  std::vector<float> buffer(size_t(BlockFrames()) * size_t(fChannelInfo.channels));
  // What is due now, not what comes while draining: a live input goes on delivering.
  const int64_t end = fFramesRead + FramesDue();
  while (fFramesRead < end && Pull(buffer, end - fFramesRead)) {
  }
}

void TBassFileDataRecorder::PullLoop(TThreadControl& thread) {
  const int64_t blockFrames = BlockFrames();
  std::vector<float> buffer(size_t(blockFrames) * size_t(fChannelInfo.channels));
  while (!thread.Terminated()) {
    const int64_t due = FramesDue();
    // Nothing recorded yet: wait a period instead of asking again at once; the wait ends at
    // once when the recorder goes.
    if (due <= 0 || !Pull(buffer, due)) {
      thread.WaitForEvent(kPauseMs);
      continue;
    }
    // A full block may leave more behind: take it at once; otherwise let the input deliver.
    if (due <= blockFrames) thread.WaitForEvent(kPauseMs);
  }
}

}  // namespace velora
