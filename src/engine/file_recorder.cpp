#include "engine/file_recorder.h"

#include <algorithm>
#include <vector>

#include "application/file_data.h"
#include "audiolib/split_stream.h"
#include "base/clock.h"
#include "engine/bass_helpers.h"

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
  fPullThread = std::make_unique<TSimpleThread>(
      true, [this](TThreadControl& thread) { PullLoop(thread); },
      QStringLiteral("BassFileDataRecorder PullThread"));
  fPullThread->Start();
}

TBassFileDataRecorder::~TBassFileDataRecorder() {
  MarkDeleting();
  fPullThread.reset();  // tells the loop to end and waits for it
  fChannel.reset();
  fDevice->FreeClientStream(fStream);
}

double TBassFileDataRecorder::GetDuration() {
  return fBytesPerSecond > 0 ? double(GetBytesWritten()) / double(fBytesPerSecond) : 0.0;
}

int64_t TBassFileDataRecorder::FramesDue(int64_t framesRead, int64_t startMs) const {
  if (auto split = std::dynamic_pointer_cast<audio::SplitChannel>(fChannel);
      split && split->IsSlave())
    return split->PendingFrames();
  const int64_t elapsedMs = Clock::Current().MonotonicMs() - startMs;
  return elapsedMs * fChannelInfo.sampleRate / 1000 - framesRead;
}

void TBassFileDataRecorder::PullLoop(TThreadControl& thread) {
  const int frameBytes = fChannelInfo.channels * fSampleSize;
  const int64_t blockFrames =
      std::max<int64_t>(1, int64_t{fChannelInfo.sampleRate} * kBlockMs / 1000);
  std::vector<float> buffer(size_t(blockFrames) * size_t(fChannelInfo.channels));
  const int64_t startMs = Clock::Current().MonotonicMs();
  int64_t framesRead = 0;
  while (!thread.Terminated()) {
    const int64_t due = FramesDue(framesRead, startMs);
    if (due <= 0) {
      // Nothing recorded yet: wait a period instead of asking again at once; the wait ends at
      // once when the recorder goes.
      thread.WaitForEvent(kPauseMs);
      continue;
    }
    const int64_t frames = std::min(due, blockFrames);
    int64_t got = 0;
    try {
      got = fChannel->GetData(buffer.data(), frames * frameBytes);
    } catch (const audio::AudioError&) {
      got = 0;  // the input went: nothing more comes through this stream
    }
    if (got <= 0) {
      thread.WaitForEvent(kPauseMs);
      continue;
    }
    framesRead += got / frameBytes;
    const int appended = fFileData->Append(buffer.data(), int(got));
    fBytesWritten.fetch_add(appended, std::memory_order_acq_rel);
    // A full block may leave more behind: take it at once; otherwise let the input deliver.
    if (due <= blockFrames) thread.WaitForEvent(kPauseMs);
  }
}

}  // namespace velora
