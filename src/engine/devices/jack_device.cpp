/*
 * Offers the channels of one multichannel card as logical playback and record devices, grouped as
 * the settings say, over one output and one input client. The first Acquire creates the mixer and
 * the record buffer, opens the clients and starts a watch; the last Release ends it all through
 * FreeDevice and Shutdown. Playback runs from the mixer to the output client, recording from the
 * input client into fRecordBuffer, which fRecordChannel reads. When the server goes away,
 * CheckServer replaces just the clients, so handles already given out stay valid.
 */
#include "engine/devices/jack_device.h"

#include <QSet>

#include "application/device_lists.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "audiolib/mixer.h"
#include "audiolib/split_stream.h"
#include "engine/bass_helpers.h"
#include "engine/devices/card_watch.h"
#include "engine/devices/device_loss.h"
#include "engine/devices/sound_card_input.h"
#include "engine/record_device.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/translate.h"

namespace velora {

namespace {

Ref<IInstanceServices> ServicesOf(const Ref<IInstanceData>& instance) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  if (!services) throw EAssertionFailed(QStringLiteral("Sound-card devices need a full instance"));
  return services;
}

// The result has exactly `count` entries, whatever the card reports: the names {"Left", ""} with a
// count of 3 give "Left", "Channel 2", "Channel 3". Surplus names are dropped.
QStringList ChannelNames(const std::vector<std::string>& names, int count) {
  QStringList out;
  for (int c = 0; c < count; ++c) {
    const bool named = c < int(names.size()) && !names[size_t(c)].empty();
    out << (named ? QString::fromStdString(names[size_t(c)]) : FillS(QStringLiteral("Channel %d"), {QString::number(c + 1)}));
  }
  return out;
}

std::vector<int> Route(const QList<int>& channels) { return std::vector<int>(channels.begin(), channels.end()); }

}  // namespace

// Groups hold channel numbers from 0, while settings and messages count from 1. Throws at the
// first bad channel, so a returned list names each channel at most once and lies within the
// device.
QList<QList<int>> CheckedChannelGroups(const QString& text, int channelCount, const QString& direction) {
  QList<QList<int>> groups;
  if (text.trimmed().isEmpty()) {
    // Without a configuration the channels are paired: 5 channels give {0, 1} and {2, 3}, and the
    // unpaired fifth is left out.
    for (int c = 0; c + 1 < channelCount; c += 2) groups << QList<int>{c, c + 1};
  } else {
    ParseChannelGroups(text.trimmed(), groups);
  }
  // One set serves all groups, so a channel cannot be shared between them either: 1/2 together
  // with 2/3 is refused for channel 2.
  QSet<int> used;
  for (const QList<int>& group : groups) {
    for (int c : group) {
      const QString written = QString::number(c + 1);
      if (used.contains(c))
        throw Exception(FillS(QStringLiteral("Channel %d is used twice in %s configuration"), {written, direction}));
      // Numbers of 0 and below are refused like those beyond the device: they name no channel.
      if (c < 0 || c >= channelCount)
        throw Exception(FillS(QStringLiteral("Invalid channel %d in %s configuration"), {written, direction}));
      used.insert(c);
    }
  }
  return groups;
}

TBassASIOPhysicalDevice::TBassASIOPhysicalDevice(const Ref<IInstanceData>& instance, int deviceIndex,
                                                 audio::SoundCardInfo card)
    : TUpdateObject(instance), fDeviceIndex(deviceIndex), fCard(std::move(card)) {
  // Unlike the hardware outputs, the section name needs just the index and no virtual call, so the
  // settings can be read in the constructor.
  Ref<IConfiguration> config = ServicesOf(instance)->GetConfig();
  const QString section = QStringLiteral("ASIO Device %1").arg(deviceIndex);
  fSampleRate = config->ReadInteger(ccBASS, section, QStringLiteral("Samplerate"), 44100);
  fBufferSize = config->ReadInteger(ccBASS, section, QStringLiteral("BufferSize"), 0);
  // The preset includes badoIgnoreDevice, so a device without stored options stays ignored until
  // the settings enable it.
  fOptions = TEnumSet<TBassASIODeviceOptions>::FromConfig(*config, ccBASS, section,
                                                           TBassASIODeviceOptions{badoIgnoreDevice, badoSampleFloat});
  fOutputChannelGroups = config->ReadString(ccBASS, section, QStringLiteral("OutputChannelGroups"), QString());
  fInputChannelGroups = config->ReadString(ccBASS, section, QStringLiteral("InputChannelGroups"), QString());
  fDeviceName = QString::fromStdString(fCard.name);
  fDriverName = QString::fromStdString(fCard.hostApi);
}

TBassASIOPhysicalDevice::~TBassASIOPhysicalDevice() {
  // Shutdown follows whatever the counts say. It also ends the watch, whose callback holds a plain
  // `this` and must not run once the members are gone.
  MarkDeleting();
  Shutdown();
}

void TBassASIOPhysicalDevice::AfterConstruction() {
  TUpdateObject::AfterConstruction();
  // An ignored device registers nothing and its lists of enabled channels stay empty, so
  // AcquirePlaybackDevice and AcquireRecordDevice refuse it.
  if (fOptions.Contains(badoIgnoreDevice)) {
    fDeviceName = (fDeviceName.isEmpty() ? QStringLiteral("?") : fDeviceName) + QLatin1Char(' ') + Tr("(ignored)");
    fIsIgnored = true;
    return;
  }
  const Ref<IInstanceData> instance = GetInstance();
  try {
    fOutputChannelNames = ChannelNames(fCard.outputChannelNames, fCard.outputChannels);
    fInputChannelNames = ChannelNames(fCard.inputChannelNames, fCard.inputChannels);
    auto self = std::dynamic_pointer_cast<TBassASIOPhysicalDevice>(shared_from_this());
    const QString summary = GetSummary();
    // Builds the identifier from channel numbers and the display name from channel names: group
    // {2, 3} of device 0 gives "ASIO:0:3/4". The identifier therefore changes when the group or
    // the device index does.
    auto identity = [&](const QList<int>& group, const QStringList& names, QString& id, QString& display) {
      QStringList numbers, channelNames;
      for (int c : group) {
        numbers << QString::number(c + 1);
        channelNames << names.value(c);
      }
      id = FillS(QStringLiteral("ASIO:%d:%s"), {QString::number(fDeviceIndex), numbers.join(QLatin1Char('/'))});
      display = FillS(QStringLiteral("ASIO: %s (%s)"), {fDeviceName, channelNames.join(QStringLiteral(", "))});
    };

    const auto outputs = CheckedChannelGroups(fOutputChannelGroups, fCard.outputChannels, QStringLiteral("output"));
    for (const auto& group : outputs) fEnabledOutputChannels << group;
    Ref<IPlaybackDeviceList> playback = ServicesOf(instance)->GetPlaybackDevices();
    // The offset is a position in the joined list of enabled channels, not a channel of the card.
    // Groups {4, 5} and {0, 1} get offsets 0 and 2, matching a mixer that has one channel per
    // enabled output.
    int offset = 0;
    for (const auto& group : outputs) {
      QString id, display;
      identity(group, fOutputChannelNames, id, display);
      playback->Add(CreateObject<TBassMixerPlaybackDevice>(instance, self, ASIO_SUBDEVICE_PLAYBACK, offset, int(group.size()), 1,
                                                           QStringLiteral("ASIO"), id, display, summary));
      offset += int(group.size());
    }

    // The check runs before the input list is filled, so a bad input configuration leaves that
    // list empty, while the playback devices added above remain.
    const auto inputs = CheckedChannelGroups(fInputChannelGroups, fCard.inputChannels, QStringLiteral("input"));
    for (const auto& group : inputs) fEnabledInputChannels << group;
    Ref<IRecordDeviceList> record = ServicesOf(instance)->GetRecordDevices();
    offset = 0;
    for (const auto& group : inputs) {
      QString id, display;
      identity(group, fInputChannelNames, id, display);
      record->Add(CreateObject<TBassRecordDevice>(instance, self, ASIO_SUBDEVICE_RECORD, offset, int(group.size()), 1, true,
                                                  QStringLiteral("ASIO"), id, display, summary));
      offset += int(group.size());
    }
  } catch (const Exception& e) {
    // The error is logged and not passed on: the object survives, so its settings can still be
    // read and changed.
    EngineSystemLog(instance, lcError,
                    FillS(Tr("Error initializing ASIO device %d: %s"), {QString::number(fDeviceIndex), e.Message()}));
  }
}

// Shows the configured rate, which the server's rate may override, and all outputs of the card,
// not just the enabled ones.
QString TBassASIOPhysicalDevice::GetSummary() {
  TReadScope scope(*this);
  return FillS(QStringLiteral("%s, SampleRate=%d, Channels=%d, BufferSize=%d, Options=%s"),
               {fDeviceName, QString::number(fSampleRate), QString::number(fCard.outputChannels), QString::number(fBufferSize),
                TEnumSet<TBassASIODeviceOptions>::ToString(fOptions)});
}

int TBassASIOPhysicalDevice::GetSampleRate() { return GetLocked(fSampleRate); }
// A new rate or buffer size is picked up when the device is next started from a use count of 0.
void TBassASIOPhysicalDevice::SetSampleRate(int value) { SetLocked(fSampleRate, value); }
int TBassASIOPhysicalDevice::GetBufferSize() { return GetLocked(fBufferSize); }
void TBassASIOPhysicalDevice::SetBufferSize(int value) { SetLocked(fBufferSize, value); }
TBassASIODeviceOptions TBassASIOPhysicalDevice::GetOptions() { return GetLocked(fOptions); }
void TBassASIOPhysicalDevice::SetOptions(TBassASIODeviceOptions value) { SetLocked(fOptions, value); }
QString TBassASIOPhysicalDevice::GetOutputChannelGroups() { return GetLocked(fOutputChannelGroups); }
// Changes the text alone; the enabled channels and the logical devices were derived from it in
// AfterConstruction and stay as they are.
void TBassASIOPhysicalDevice::SetOutputChannelGroups(const QString& value) { SetLocked(fOutputChannelGroups, value); }
QString TBassASIOPhysicalDevice::GetInputChannelGroups() { return GetLocked(fInputChannelGroups); }
void TBassASIOPhysicalDevice::SetInputChannelGroups(const QString& value) { SetLocked(fInputChannelGroups, value); }
QStringList TBassASIOPhysicalDevice::GetOutputChannelNames() { return GetLocked(fOutputChannelNames); }
QStringList TBassASIOPhysicalDevice::GetInputChannelNames() { return GetLocked(fInputChannelNames); }
QList<int> TBassASIOPhysicalDevice::EnabledOutputChannels() { return GetLocked(fEnabledOutputChannels); }
QList<int> TBassASIOPhysicalDevice::EnabledInputChannels() { return GetLocked(fEnabledInputChannels); }
int TBassASIOPhysicalDevice::UseCount() { return GetLocked(fUseCount); }

bool TBassASIOPhysicalDevice::IsRunning() {
  TReadScope scope(*this);
  // A reopening can succeed for one client and fail for the other. Testing fLost as well keeps
  // such a half-open device from counting as running.
  return (fOutput || fInput) && !fLost;
}

bool TBassASIOPhysicalDevice::IsLost() {
  TReadScope scope(*this);
  return fLost;
}

void TBassASIOPhysicalDevice::InitDevice() {
  TUpdateScope scope(*this);
  // The server is reached when the ports are opened; there is nothing to set up before.
  ++fInitCount;
}

void TBassASIOPhysicalDevice::FreeDevice() {
  TUpdateScope scope(*this);
  if (fInitCount <= 0) throw EAssertionFailed(QStringLiteral("ASIO device freed more often than initialised"));
  // Acquire takes one initialisation for all its users, so an additional InitDevice keeps this
  // from reaching Shutdown until it is given back.
  if (--fInitCount > 0) return;
  Shutdown();
}

// The clients go before the mixer, the record channel and the buffer they work on, so nothing
// plays from or feeds into an object that is being dropped. A repeated call finds the members
// empty, and the counts are left to the callers.
void TBassASIOPhysicalDevice::Shutdown() {
  fWatch.reset();  // its check takes our lock only with a timeout
  fLost = false;
  fPlaybackLevelInfo.reset();
  fRecordLevelInfo.reset();
  fMixerInterface.reset();
  fOutput.reset();
  fMixerChannel.reset();
  fInput.reset();
  fRecordChannel.reset();
  if (fRecordBuffer) fRecordBuffer->EndOfData();  // its readers end
  fRecordBuffer.reset();
}

// Playback and recording share fUseCount: whichever is acquired first opens both directions, as
// far as they have enabled channels. The callers already hold an update scope, so the lock is
// taken again by the same thread here.
void TBassASIOPhysicalDevice::Acquire() {
  TUpdateScope scope(*this);
  if (fUseCount == 0) {
    InitDevice();
    try {
      int rate = fSampleRate;
      // The server's rate wins whenever it is known: with 44100 configured and a server at 48000,
      // the device logs the difference and runs at 48000. A server rate of 0 leaves the configured
      // one in force.
      const int serverRate = int(fCard.defaultSampleRate);
      if (serverRate > 0 && rate != serverRate) {
        EngineSystemLog(GetInstance(), lcWarning,
                        FillS(QStringLiteral("ASIO device %s running at %d Hz instead of the configured %d Hz"),
                              {fDeviceName, QString::number(serverRate), QString::number(rate)}));
        rate = serverRate;
      }
      // Kept for OpenClients, which must reopen the input later at the rate for which the mixer
      // and the record buffer were made.
      fRate = rate;
      // Converts frames to milliseconds at the running rate: 256 frames at 48000 give 5. A tiny
      // size such as 32 frames would round down to 0, the value passed on when no size is set, so
      // it is raised to 1. The 64-bit product avoids overflow with large sizes.
      fBufferMs = fBufferSize > 0 ? std::max(1, int(int64_t{fBufferSize} * 1000 / rate)) : 0;
      // Without enabled outputs there is no mixer, and OpenClients takes a missing mixer as the
      // sign to open no output. The record buffer plays the same part for the input.
      if (!fEnabledOutputChannels.isEmpty()) {
        fMixerChannel = BassCall("BASS_Mixer_StreamCreate",
                                 [&] { return audio::Mixer::Create(rate, int(fEnabledOutputChannels.size())); });
        fMixerInterface = CreateObject<TBassMixer>(GetInstance(), fMixerChannel, 1);
      }
      if (!fEnabledInputChannels.isEmpty()) {
        const int channels = int(fEnabledInputChannels.size());
        fRecordBuffer = audio::SplitSource::CreateFed(rate, channels);
        // The channel is created with silence as its own source and then bound to the buffer. It
        // exists before any client does, so its handle does not depend on the input being open.
        fRecordChannel = BassCall("BASS_StreamCreate", [&] {
          auto channel = audio::ProcedureChannel::CreateSilence(rate, channels);
          audio::SplitSource::Bind(channel, fRecordBuffer);
          return std::shared_ptr<audio::Channel>(channel);
        });
        fRecordLevelInfo = CreateObject<TRecordingLevelInfo>(GetInstance(), fRecordBuffer);
      }
      OpenClients();
      fLost = false;
      // The watch starts last, after both clients are open, and calls CheckServer every 250
      // milliseconds.
      fWatch = std::make_unique<TCardWatch>([this] { CheckServer(); }, std::chrono::milliseconds(250));
    } catch (...) {
      // Called directly because FreeDevice shuts down only when the last initialisation goes.
      // FreeDevice then gives back the one taken above, and with fUseCount still 0 the next
      // Acquire starts afresh.
      Shutdown();
      FreeDevice();
      throw;
    }
  }
  ++fUseCount;
}

// Opens just the clients that are wanted and missing, so it serves the first start as well as the
// attempts after a loss. If the input throws, an output opened before it stays, and the next call
// goes on with the input.
void TBassASIOPhysicalDevice::OpenClients() {
  audio::SoundCardOptions options;
  options.bufferMs = fBufferMs;
  if (fMixerChannel && !fOutput) {
    options.route = Route(fEnabledOutputChannels);
    fOutput = BassCall("BASS_ASIO_Start", [&] { return audio::SoundCardOutput::Open(fCard.id, fMixerChannel, options); });
  }
  if (fRecordBuffer && !fInput) {
    // Replaces the route of the output, as both openings use the same options object. The target
    // is set here, after the output has been opened, because it concerns the recording alone.
    options.route = Route(fEnabledInputChannels);
    options.target = fRecordBuffer;
    const int channels = int(fEnabledInputChannels.size());
    fInput = BassCall("BASS_ASIO_Start", [&] { return audio::SoundCardInput::Open(fCard.id, fRate, channels, options); });
  }
}

namespace {
// Opening is tried again every this many watch periods while the server is away.
constexpr int kReopenTicks = 4;
}  // namespace

void TBassASIOPhysicalDevice::CheckServer() {
  // Shutdown can end the watch while its caller holds the lock. A check that waited without limit
  // might then block that caller in turn; giving up after 50 milliseconds merely leaves the test
  // to the next period.
  if (!BeginUpdateWithTimeout(50)) return;
  try {
    // One stopped client is enough: both are then closed and opened again together.
    const bool gone = (fOutput && !fOutput->IsStarted()) || (fInput && !fInput->IsStarted());
    if (!fLost && gone) {
      // The clients of a server that went close at once; the mixer and the recording stay.
      fOutput.reset();
      fInput.reset();
      // Set at once so that a loss is logged and announced to the observers a single time, however
      // many checks follow.
      fLost = true;
      fReopenTicks = 0;
      EngineSystemLog(GetInstance(), lcError, DeviceLostLogText(fDeviceName));
      NotifyObservers(NewMessage(GetObjectID(), MSG_AUDIODEVICE_LOST, {DeviceLostReason(fDeviceName)}));
    } else if (fLost && ++fReopenTicks >= kReopenTicks) {
      fReopenTicks = 0;
      try {
        OpenClients();
        fLost = false;
        EngineSystemLog(GetInstance(), lcInfo, DeviceBackLogText(fDeviceName));
      } catch (const Exception&) {
        // Still away (or back at another rate): what opened stays, the rest is tried next round.
      }
    }
  } catch (...) {
    // The lock was taken by hand because of the timeout, so each way out after that must end the
    // update itself.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TBassASIOPhysicalDevice::Release() {
  TUpdateScope scope(*this);
  if (fUseCount <= 0) throw EAssertionFailed(QStringLiteral("ASIO device released more often than acquired"));
  // Gives back the initialisation that the first Acquire took, which closes the clients once
  // nobody else holds one.
  if (--fUseCount == 0) FreeDevice();
}

audio::Handle TBassASIOPhysicalDevice::AcquirePlaybackDevice(int subDevice) {
  if (subDevice != ASIO_SUBDEVICE_PLAYBACK) throw EAssertionFailed(QStringLiteral("Not the playback sub-device"));
  TUpdateScope scope(*this);
  // Tested before Acquire, since a device without enabled outputs has no mixer whose handle could
  // be returned, and a throw after Acquire would leave the use counted.
  if (fEnabledOutputChannels.isEmpty()) throw EAssertionFailed(QStringLiteral("The ASIO device has no output enabled"));
  Acquire();
  return fMixerChannel->GetHandle();
}

void TBassASIOPhysicalDevice::ReleasePlaybackDevice(int subDevice) {
  if (subDevice != ASIO_SUBDEVICE_PLAYBACK) throw EAssertionFailed(QStringLiteral("Not the playback sub-device"));
  Release();
}

Ref<ILevelInfo> TBassASIOPhysicalDevice::GetPlaybackLevelInfo(int subDevice) {
  if (subDevice != ASIO_SUBDEVICE_PLAYBACK) throw EAssertionFailed(QStringLiteral("Not the playback sub-device"));
  TUpdateScope scope(*this);
  // Made on first demand and null while no mixer exists. Shutdown drops it, so it is not to be
  // kept across a restart.
  if (!fPlaybackLevelInfo && fMixerChannel)
    fPlaybackLevelInfo = CreateObject<TBassLevelInfo>(GetInstance(), fMixerChannel->GetHandle(), -999);
  return fPlaybackLevelInfo;
}

audio::Handle TBassASIOPhysicalDevice::AcquireRecordDevice(int subDevice) {
  if (subDevice != ASIO_SUBDEVICE_RECORD) throw EAssertionFailed(QStringLiteral("Not the record sub-device"));
  TUpdateScope scope(*this);
  if (fEnabledInputChannels.isEmpty()) throw EAssertionFailed(QStringLiteral("The ASIO device has no input enabled"));
  Acquire();
  // The record devices of all groups get this same handle; their offsets tell them apart. It stays
  // valid through a loss of the server, as CheckServer does not touch the record channel.
  return fRecordChannel->GetHandle();
}

void TBassASIOPhysicalDevice::ReleaseRecordDevice(int subDevice) {
  if (subDevice != ASIO_SUBDEVICE_RECORD) throw EAssertionFailed(QStringLiteral("Not the record sub-device"));
  Release();
}

Ref<ILevelInfo> TBassASIOPhysicalDevice::GetRecordLevelInfo(int subDevice) {
  if (subDevice != ASIO_SUBDEVICE_RECORD) throw EAssertionFailed(QStringLiteral("Not the record sub-device"));
  // The recording is fed on JACK's thread, where no meter runs: its levels are read from the
  // recording's buffer when asked.
  TReadScope scope(*this);
  // Acquire creates this object along with the buffer, so a read scope is enough here, and the
  // result is null while the device is not in use.
  return fRecordLevelInfo;
}

Ref<IBassMixer> TBassASIOPhysicalDevice::GetMixer(int subDevice) {
  if (subDevice != ASIO_SUBDEVICE_PLAYBACK) throw EAssertionFailed(QStringLiteral("Not the playback sub-device"));
  TUpdateScope scope(*this);
  // The locker names this device and its playback sub-device, and goes to the slave mixer along
  // with the shared mixer interface.
  Ref<IInterface> locker = std::make_shared<TPlaybackDeviceAccessLocker>(
      std::dynamic_pointer_cast<IPlaybackDeviceAccess>(shared_from_this()), ASIO_SUBDEVICE_PLAYBACK);
  return CreateObject<TBassSlaveMixer>(GetInstance(), fMixerInterface, locker);
}

}  // namespace velora
