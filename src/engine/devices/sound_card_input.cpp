/*
 * Opens one sound-card recording on the first acquisition, lets several consumers read it, and
 * closes it on the last release. The card writes into a fed buffer passed as the request's target;
 * the record channel and the level meter read that buffer through splits of their own. A watch
 * calls CheckRecording, which reopens a stopped card on the same buffer, so the channel handle
 * already given out stays in use. Acquire, release and check all take the update lock, so the last
 * release has to end the watch outside it.
 */
#include "engine/devices/sound_card_input.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "application/device_lists.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "engine/audio_device_base.h"
#include "engine/bass_helpers.h"
#include "engine/devices/card_watch.h"
#include "engine/record_device.h"
#include "framework/exception.h"
#include "framework/translate.h"

namespace velora {

namespace {
constexpr int kLevelWindowMs = 20;

void CheckSubDevice(int subDevice) {
  if (subDevice != 0)
    throw EAssertionFailed(QStringLiteral("A sound-card input has sub-device 0 only"));
}
}  // namespace

TRecordingLevelInfo::TRecordingLevelInfo(const Ref<IInstanceData>& instance,
                                         const std::shared_ptr<audio::SplitSource>& source)
    : TUpdateObject(instance), fReader(source->CreateSplit({{}, true})) {}

void TRecordingLevelInfo::GetLevels(TLevelArray& levels) {
  // Callers share one reader and its position, so they take turns.
  std::lock_guard lock(fMutex);
  const auto& source = fReader->Source();
  const int channels = source->ChannelCount();
  // Starting from zeros means that a recording with nothing pending reports silence on each
  // channel, not an empty array.
  levels.assign(size_t(channels), 0.0f);
  // At 48000 Hz this is 48000 * 20 / 1000 = 960 frames; in stereo with 4-byte float samples, 7680
  // bytes.
  const int64_t window = int64_t{source->SampleRate()} * kLevelWindowMs / 1000;
  fReader->ResetBehind(window * channels * 4);
  const int64_t frames = std::min(window, fReader->PendingFrames());
  if (frames <= 0) return;
  std::vector<float> block(size_t(frames) * size_t(channels));
  // GetData counts in bytes. A short read only shortens the loop below, so unfilled samples are
  // not measured.
  const int64_t got = fReader->GetData(block.data(), frames * channels * 4) / (channels * 4);
  for (int64_t f = 0; f < got; ++f)
    for (int c = 0; c < channels; ++c)
      levels[size_t(c)] = std::max(levels[size_t(c)], std::fabs(block[size_t(f * channels + c)]));
}

TBaseSoundCardInput::TBaseSoundCardInput(const Ref<IInstanceData>& instance)
    : TUpdateObject(instance) {}

TBaseSoundCardInput::~TBaseSoundCardInput() {
  MarkDeleting();
  // The watch goes before the input: its check would take the missing input for a lost card and
  // open it again.
  fWatch.reset();
  fInput.reset();
}

void TBaseSoundCardInput::RegisterRecordDevice(int channels, const QString& deviceClass,
                                               const QString& id, const QString& displayName,
                                               const QString& summary) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(GetInstance());
  if (!services) return;
  // shared_from_this needs a shared owner to exist already, so this cannot run in a constructor.
  auto self = std::dynamic_pointer_cast<IRecordDeviceAccess>(shared_from_this());
  services->GetRecordDevices()->Add(CreateObject<TBassRecordDevice>(
      GetInstance(), self, 0, 0, channels, 1, true, deviceClass, id, displayName, summary));
}

audio::Handle TBaseSoundCardInput::AcquireRecordDevice(int subDevice) {
  CheckSubDevice(subDevice);
  TUpdateScope scope(*this);
  if (fUseCount == 0) {
    TOpenRequest request = OpenRequest();
    auto buffer = audio::SplitSource::CreateFed(std::max(1, request.sampleRate),
                                                std::max(1, request.channels));
    request.options.target = buffer;
    // Opened into a local, so a failure leaves before the members change.
    std::unique_ptr<audio::SoundCardInput> input;
    try {
      input = audio::SoundCardInput::Open(request.cardID, request.sampleRate, request.channels,
                                          request.options);
    } catch (const audio::AudioError& e) {
      RaiseBassError(request.callName, e.CodeValue());
    }
    // Kept with the buffer as its target, so that CheckRecording can reopen the card with the same
    // format and buffer.
    fRequest = request;
    fBuffer = buffer;
    fRecordChannel = buffer->CreateSplit({{}, true});
    fLevelInfo = CreateObject<TRecordingLevelInfo>(GetInstance(), buffer);
    fInput = std::move(input);
    fLost = false;
    Opened(*fInput, request);
    // The check takes the update lock held here, so it cannot see a half-finished opening or the
    // count before it is raised.
    fWatch = std::make_unique<TCardWatch>("InputWatch", [this] { return CheckRecording(); },
                                          std::chrono::milliseconds(250), std::chrono::milliseconds(1000));
  }
  ++fUseCount;
  return fRecordChannel->GetHandle();
}

void TBaseSoundCardInput::ReleaseRecordDevice(int subDevice) {
  CheckSubDevice(subDevice);
  // Both locals outlive the inner scope, so their destructors run after the lock is released.
  std::unique_ptr<TCardWatch> watch;
  std::unique_ptr<audio::SoundCardInput> input;
  {
    TUpdateScope scope(*this);
    if (fUseCount <= 0)
      throw EAssertionFailed(QStringLiteral("Sound-card input released more often than acquired"));
    if (--fUseCount > 0) return;
    // Taken out under the lock, ended outside it: the watch may be waiting for the lock.
    watch = std::move(fWatch);
    input = std::move(fInput);
    fLevelInfo.reset();
    fRecordChannel.reset();
    fBuffer.reset();
    fLost = false;
  }
}

bool TBaseSoundCardInput::CheckRecording() {
  TUpdateScope scope(*this);
  // A check that waited for the lock during the last release finds the count at 0 and must not
  // reopen the card.
  if (fUseCount == 0) return true;
  if (fInput && fInput->IsStarted()) return true;
  // The flag stays set through failed attempts, which keeps the log to one line per loss.
  if (!fLost) {
    fLost = true;
    EngineSystemLog(GetInstance(), lcError,
                    FillS(Tr("Record device %s was lost; it is opened again when it returns"),
                          {fRequest.deviceName}));
  }
  // The lost stream goes first: the device list is read again only while no stream is open.
  fInput.reset();
  // Reopens from the stored request without asking OpenRequest again, so settings changed
  // meanwhile wait for the next first acquisition.
  try {
    fInput = audio::SoundCardInput::Open(fRequest.cardID, fRequest.sampleRate, fRequest.channels,
                                         fRequest.options);
  } catch (const audio::AudioError&) {
    return false;  // not back yet
  }
  fLost = false;
  EngineSystemLog(GetInstance(), lcInfo,
                  FillS(Tr("Record device %s records again"), {fRequest.deviceName}));
  return true;
}

Ref<ILevelInfo> TBaseSoundCardInput::GetRecordLevelInfo(int subDevice) {
  CheckSubDevice(subDevice);
  TReadScope scope(*this);
  return fLevelInfo;
}

int TBaseSoundCardInput::UseCount() {
  TReadScope scope(*this);
  return fUseCount;
}

bool TBaseSoundCardInput::IsOpen() {
  TReadScope scope(*this);
  return fInput != nullptr;
}

int64_t TBaseSoundCardInput::FramesRecorded() {
  TReadScope scope(*this);
  // Counted by the buffer and not by the card, so a reopening does not start the number over.
  return fBuffer ? fBuffer->WrittenFrames() : 0;
}

bool TBaseSoundCardInput::IsLost() {
  TReadScope scope(*this);
  return fLost;
}

}  // namespace velora
