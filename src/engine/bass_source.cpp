#include "engine/bass_source.h"

#include <QFileInfo>
#include <cmath>

#include "application/instance_services.h"
#include "audiolib/mixer.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_helpers.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "model/envelope.h"
#include "model/item_helpers.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

const QString kCheckFileSize = QStringLiteral("CHECK_FILESIZE");
std::atomic<double> gCueModeLength{0.1};

int64_t TokenOf(const Ref<IBaseMessage>& message, int index) {
  return message->GetDataCount() > index ? message->GetData(index).toLongLong() : -1;
}

}  // namespace

void TBassCallbackInfo::Post(const QString& type, QVariantList data) const {
  if (!Ready.load()) return;
  IMessageDispatcher* dispatcher = Dispatcher.load();
  if (!dispatcher) return;
  try {
    dispatcher->PostMessage(MessageHandle.load(), NewMessage(0, type, std::move(data)));
  } catch (...) {
    // A message that cannot be posted is lost; the library's thread must go on.
  }
}

void TBassCallbackInfo::SetNextGate(std::shared_ptr<audio::StartGate> gate) {
  std::lock_guard g(fNextGateLock);
  fNextGate = std::move(gate);
}

void TBassCallbackInfo::ClearNextGate(const std::shared_ptr<audio::StartGate>& gate) {
  std::shared_ptr<audio::StartGate> old;  // freed outside the lock
  std::lock_guard g(fNextGateLock);
  if (fNextGate == gate) old.swap(fNextGate);
}

bool TBassCallbackInfo::DisarmNamedNextGate() {
  std::lock_guard g(fNextGateLock);
  return !fNextGate || !fNextGate->IsOpen() || fNextGate->Disarm();
}

void TBassCallbackInfo::OpenNextGate(int64_t rootFrame) {
  std::unique_lock g(fNextGateLock, std::try_to_lock);
  if (g.owns_lock() && fNextGate) fNextGate->Open(rootFrame);
}

// --- cue data --------------------------------------------------------------------------------

TBassCueData::TBassCueData(Ref<IInstanceData> instance, Ref<IMutex> sharedLock)
    : TCueData(std::move(instance), std::move(sharedLock)) {}

TBassCueData::~TBassCueData() {
  MarkDeleting();
  RemoveAllSyncs();
}

void TBassCueData::SetChannel(std::shared_ptr<audio::Channel> channel) {
  TUpdateScope update(*this);
  RemoveAllSyncs();
  fChannel = std::move(channel);
  Rearm(true);
}

void TBassCueData::SetCallbackInfo(std::shared_ptr<TBassCallbackInfo> info) {
  TUpdateScope update(*this);
  fCallbackInfo = std::move(info);
}

void TBassCueData::SetStartPos(double seconds) {
  TUpdateScope update(*this);
  fStartPos = seconds;
  Rearm(false);
}

bool TBassCueData::IsLive(TObjectID entry, int64_t token) {
  TReadScope read(*this);
  auto it = fSyncs.find(entry);
  return it != fSyncs.end() && it->second.Sync != 0 && it->second.Token == token;
}

void TBassCueData::RemoveAllSyncs() {
  for (auto& [id, sync] : fSyncs) DropSync(fChannel.get(), sync.Sync);
  fSyncs.clear();
}

void TBassCueData::DoUpdate() {
  TCueData::DoUpdate();
  Rearm(false);
}

void TBassCueData::Rearm(bool all) {
  if (!fChannel || !fCallbackInfo) return;
  const bool startMoved = all || fStartPos != fLastStartPos;
  std::map<TObjectID, TEntrySync> next;
  for (int i = 0; i < GetCount(); ++i) {
    Ref<ICueDataItem> entry = GetItem(i);
    if (!entry) continue;
    const TObjectID id = entry->GetObjectID();
    const double position = entry->GetPosition();
    TEntrySync sync;
    if (auto it = fSyncs.find(id); it != fSyncs.end()) {
      sync = it->second;
      fSyncs.erase(it);
    }
    if (startMoved || sync.Position != position) {
      DropSync(fChannel.get(), sync.Sync);
      sync.Position = position;
      const double at = position - fStartPos;
      if (at >= 0) {
        static std::atomic<int64_t> tokens{0};
        const int64_t token = ++tokens;
        auto info = fCallbackInfo;
        // Fired where the mixer takes the frame (a decoding source's worker reads far ahead).
        sync.Sync = BassCall("BASS_ChannelSetSync", [&] {
          return fChannel->SetSync(
              audio::SyncKind::Position, fChannel->SecondsToBytes(at),
              [info, id, token](const audio::SyncEvent&) { info->Post(MSG_BASS_CUESYNC, {qint64(id), qint64(token)}); });
        });
        sync.Token = token;
      }
    }
    next[id] = sync;
  }
  // Entries that left the list take their syncs along.
  for (auto& [id, sync] : fSyncs) DropSync(fChannel.get(), sync.Sync);
  fSyncs = std::move(next);
  fLastStartPos = fStartPos;
}

// --- the base source -------------------------------------------------------------------------

TBaseBassSource::TBaseBassSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item, QString playbackDeviceID)
    : TBaseAudioSource(instance, std::move(item), std::move(playbackDeviceID)),
      fModule(GetBassAudioModule(instance)),
      fCallbackInfo(std::make_shared<TBassCallbackInfo>()) {}

TBaseBassSource::~TBaseBassSource() {
  MarkDeleting();
  FreeChannel();
}

void TBaseBassSource::FreeChannel() {
  fCallbackInfo->Ready.store(false);
  if (auto cueData = std::dynamic_pointer_cast<TBassCueData>(fCueData)) cueData->RemoveAllSyncs();
  fChannel.reset();
}

Ref<TCueData> TBaseBassSource::CreateCueData() { return CreateObject<TBassCueData>(GetInstance(), GetMutex()); }

audio::Handle TBaseBassSource::GetChannel() {
  TReadScope read(*this);
  return fChannel ? fChannel->GetHandle() : 0;
}

void TBaseBassSource::GetLevels(std::vector<float>& levels) {
  if (IsDeleting() || !fChannel) {
    levels.clear();
    return;
  }
  GetChannelLevels(fChannel->GetHandle(), fChannelInfo.channels, fMixed, levels);
}

void TBaseBassSource::PrepareChannel() {
  if (!fChannel) RaiseBassError(QStringLiteral("BASS_StreamCreate"), int(audio::ErrorCode::Unknown));
  fChannelInfo = fChannel->Info();
  fCallbackInfo->Dispatcher.store(GetInstance() ? GetInstance()->GetMessageDispatcher() : nullptr);
  fCallbackInfo->MessageHandle.store(GetMessageHandle());
  fCallbackInfo->Ready.store(true);
  fAmplificationEffect = std::make_shared<audio::VolumeEffect>(DBToLinear(fAmplification));
  fAmplificationFX = BassCall("BASS_ChannelSetFX", [&] { return fChannel->SetEffect(fAmplificationEffect, 0); });
  ItemChanged();
}

bool TBaseBassSource::ChannelIsPlaying() {
  return fChannel && fChannel->IsActive() == audio::PlayState::Playing;
}

void TBaseBassSource::DoStart() {
  fChannel->SetAttribute(audio::Attribute::Volume, DBToLinear(fVolume));
  BassCall("BASS_ChannelPlay", [&] { fChannel->Play(); });
}

void TBaseBassSource::DoPause() {
  try {
    fChannel->Pause();
  } catch (const audio::AudioError&) {
    // Not playing: nothing to pause.
  }
}

void TBaseBassSource::CancelFade() {
  // A spent sync's message, if any, is stale from now on.
  DropSync(fChannel.get(), fEndOfFadeOutSync);
  fFadeToken = 0;
  if (fChannel->IsSliding(audio::Attribute::Volume))
    fChannel->SlideAttribute(audio::Attribute::Volume, DBToLinear(fVolume), 0);
  else
    fChannel->SetAttribute(audio::Attribute::Volume, DBToLinear(fVolume));
}

void TBaseBassSource::DoStop() {
  fChannel->Stop();
  CancelFade();
  fCallbackInfo->PlayEpoch.fetch_add(1);
  try {
    fChannel->SetPositionBytes(0);
  } catch (const audio::AudioError&) {
    // A channel that cannot seek (a live stream) stays where it is.
  }
}

void TBaseBassSource::DoFadeOut(TTimeValue seconds) {
  DropSync(fChannel.get(), fEndOfFadeOutSync);
  const int64_t token = NextToken();
  auto info = fCallbackInfo;
  audio::SyncOptions options;
  options.oneTime = true;
  try {
    fEndOfFadeOutSync = fChannel->SetSync(
        audio::SyncKind::Slide, 0, [info, token](const audio::SyncEvent&) { info->Post(MSG_BASS_ENDOFFADE, {qint64(token)}); },
        options);
  } catch (const audio::AudioError& e) {
    throw EBassAudio(QStringLiteral("BASS_ChannelSetSync: error %1").arg(BassErrorText(e.CodeValue())), e.CodeValue());
  }
  fFadeToken = token;
  fChannel->SlideAttribute(audio::Attribute::Volume, 0.0f, int(std::trunc(seconds * 1000)));
}

void TBaseBassSource::DoSetVolume() {
  if (fChannel) fChannel->SetAttribute(audio::Attribute::Volume, DBToLinear(fVolume));
}

void TBaseBassSource::DoSetAmplification() {
  if (fAmplificationEffect) fAmplificationEffect->SetGain(DBToLinear(fAmplification));
  RefreshChannel();
}

void TBaseBassSource::EndOfFadeCallback() {
  if (ChannelIsPlaying()) {
    fChannel->Stop();
    fChannel->SetAttribute(audio::Attribute::Volume, DBToLinear(fVolume));
  }
  DoEndOfFade();
}

void TBaseBassSource::HandleMessage(const Ref<IBaseMessage>& message) {
  const QString type = message->GetMessageType();
  if (type == MSG_BASS_ENDOFFADE) {
    // Only the fade still armed ends the play; one removed by a stop or a new fade is stale.
    if (fFadeToken == 0 || TokenOf(message, 0) != fFadeToken || !fChannel) return;
    fFadeToken = 0;
    fEndOfFadeOutSync = 0;
    EndOfFadeCallback();
    return;
  }
  if (type == MSG_BASS_EOF || type == MSG_BASS_ENDAHEAD) {
    if (TokenOf(message, 0) != fCallbackInfo->PlayEpoch.load()) return;
  } else if (type == MSG_BASS_CUESYNC) {
    auto cueData = std::dynamic_pointer_cast<TBassCueData>(fCueData);
    if (!cueData || !cueData->IsLive(TokenOf(message, 0), TokenOf(message, 1))) return;
  }
  TBaseAudioSource::HandleMessage(message);
}

// --- the cueable source ----------------------------------------------------------------------

void TBaseBassCueableSource::SetCueModeLength(double seconds) { gCueModeLength.store(seconds); }
double TBaseBassCueableSource::CueModeLength() { return gCueModeLength.load(); }

TBaseBassCueableSource::~TBaseBassCueableSource() { MarkDeleting(); }

void TBaseBassCueableSource::PrepareChannel() {
  TBaseBassSource::PrepareChannel();
  auto info = fCallbackInfo;
  try {
    fEOFSync = fChannel->SetSync(audio::SyncKind::End, 0, [info](const audio::SyncEvent&) {
      if (info->AutoLoop.load() && !info->HasLoopOut.load()) return;
      info->Post(MSG_BASS_EOF, {qint64(info->PlayEpoch.load())});
    });
    audio::SyncOptions mixTime;
    mixTime.mixTime = true;
    fEOFSyncMixtime = fChannel->SetSync(
        audio::SyncKind::End, 0,
        [info](const audio::SyncEvent& event) {
          if (info->AutoLoop.load()) {
            if (info->HasLoopOut.load()) return;
            if (auto channel = audio::Channel::FromHandle(event.channel)) channel->SetPositionBytes(info->LoopStart.load());
            return;
          }
          // An item that hands over at its end: told ahead as a start-next point is (ArmMarker),
          // so that the next item begins on the frame right after its last one although the
          // messages that start it come later than the rest of the device period. Offline, or
          // where that frame is not known, the end's own message starts the next item.
          if (!info->EndStartsNext.load() || event.rootFrame < 0) return;
          auto root = std::dynamic_pointer_cast<audio::Mixer>(audio::Channel::FromHandle(event.root));
          if (!root) return;
          root->HoldStartsUntil(event.rootFrame);
          info->OpenNextGate(event.rootFrame);
          info->Post(MSG_BASS_ENDAHEAD, {qint64(info->PlayEpoch.load())});
        },
        mixTime);
  } catch (const audio::AudioError& e) {
    throw EBassAudio(QStringLiteral("BASS_ChannelSetSync: error %1").arg(BassErrorText(e.CodeValue())), e.CodeValue());
  }
  if (auto cueData = std::dynamic_pointer_cast<TBassCueData>(fCueData)) {
    cueData->SetCallbackInfo(fCallbackInfo);
    cueData->SetChannel(fChannel);
  }
  if (!fFileSizeFilename.isEmpty()) {
    auto services = std::dynamic_pointer_cast<IInstanceServices>(GetInstance());
    if (services && services->GetOptions().Contains(goHandleGrowingFiles)) {
      const QFileInfo file(fFileSizeFilename);
      if (file.exists()) {
        fFileSize = file.size();
        fFileSizeChecked = true;
        PostFileSizeCheck();
      }
    }
  }
}

void TBaseBassCueableSource::PostFileSizeCheck() {
  if (IMessageDispatcher* dispatcher = fCallbackInfo->Dispatcher.load())
    dispatcher->PostMessageDelayed(GetMessageHandle(), 1000, NewMessage(GetObjectID(), kCheckFileSize));
}

void TBaseBassCueableSource::RefreshChannel() {
  // Effects and syncs of our library act at once, whether the channel plays or not.
}

void TBaseBassCueableSource::RemoveMarker(int type) {
  TMarkerSyncInfo& record = fMarkerSyncInfo[size_t(type)];
  for (audio::SyncId* sync : {&record.Sync, &record.MixtimeSync}) DropSync(fChannel.get(), *sync);
  // A next item the device's mixer has begun at the old point plays on: the point's message,
  // on its way, still tells the playlist so.
  if (type == ptStartNext && record.Token != 0 && !fCallbackInfo->DisarmNamedNextGate())
    fCommittedStartNextToken = record.Token;
  record.Token = 0;
}

void TBaseBassCueableSource::ArmMarker(int type, double position) {
  TMarkerSyncInfo& record = fMarkerSyncInfo[size_t(type)];
  const double at = position - fCueOffset;
  if (at < 0) return;
  const int64_t bytes = fChannel->SecondsToBytes(at);
  const int64_t token = NextToken();
  auto info = fCallbackInfo;
  // The marker's message leaves where the mixer takes the frame (its consumer's time): a mix-time
  // sync of a decoding source fires where the read-ahead decodes, up to a device period before the
  // frame is mixed, and the next item would start before it. Only the loop jumps below act on the
  // decoding itself. The start-next point may be told ahead as well (below): then not again here.
  auto toldAhead = std::make_shared<std::atomic<bool>>(false);
  record.Sync = BassCall("BASS_ChannelSetSync", [&] {
    return fChannel->SetSync(
        audio::SyncKind::Position, bytes, [info, type, token, toldAhead](const audio::SyncEvent&) {
          if (info->AutoLoop.load() && !info->HasLoopOut.load() && type == ptCueOut) return;
          if (toldAhead->exchange(false)) return;
          info->Post(MSG_BASS_MARKERSYNC, {type, qint64(token)});
        });
  });
  record.Token = token;
  if (type == ptStartNext) {
    // In real time the next item is started through messages and other threads, which take
    // longer than the rest of the device period in which the point is heard: told when the
    // mix is heard, it would start up to a period late, and later still on a loaded machine.
    // Told ahead, when the decoding reaches the point (at most two device periods before it is
    // heard), it has that much more, and the device's mixer holds the starts made meanwhile
    // until the point's own frame, so the next item never begins before it. Where that frame
    // is not known (offline, just after a start or a reposition, behind a tempo change) the
    // point is told when the mix reaches it, as the other markers are.
    audio::SyncOptions mixTime;
    mixTime.mixTime = true;
    record.MixtimeSync = BassCall("BASS_ChannelSetSync", [&] {
      return fChannel->SetSync(
          audio::SyncKind::Position, bytes,
          [info, type, token, toldAhead](const audio::SyncEvent& event) {
            auto root = event.rootFrame >= 0 ? std::dynamic_pointer_cast<audio::Mixer>(
                                                   audio::Channel::FromHandle(event.root))
                                             : nullptr;
            if (!root) {
              toldAhead->store(false);
              return;
            }
            root->HoldStartsUntil(event.rootFrame);
            // A next item prepared in the device's mixer begins at the frame itself; the
            // messages below then only tell the playlist, which finds it playing.
            info->OpenNextGate(event.rootFrame);
            toldAhead->store(true);
            info->Post(MSG_BASS_MARKERSYNC, {type, qint64(token)});
          },
          mixTime);
    });
  }
  if (type == ptLoopOut || type == ptCueOut) {
    audio::SyncOptions mixTime;
    mixTime.mixTime = true;
    record.MixtimeSync = BassCall("BASS_ChannelSetSync", [&] {
      return fChannel->SetSync(
          audio::SyncKind::Position, bytes,
          [info, type](const audio::SyncEvent& event) {
            if (!info->AutoLoop.load()) return;
            if (type == ptLoopOut || (type == ptCueOut && !info->HasLoopOut.load()))
              if (auto channel = audio::Channel::FromHandle(event.channel)) {
                channel->SetPositionBytes(info->LoopStart.load());
                channel->Play();
              }
          },
          mixTime);
    });
  }
}

void TBaseBassCueableSource::ItemChanged() {
  if (!fCallbackInfo->Ready.load() || !fChannel || !fItem || !fItem->IsCueable()) return;
  std::array<double, 16> positions{};
  float tempo = 0, pitch = 0;
  {
    TReadScope read(*fItem);
    for (int j = 0; j < 16; ++j) positions[size_t(j)] = fItem->GetEffectiveCuePosition(TCuePositionType(j));
    tempo = fItem->GetTempo();
    pitch = fItem->GetPitch();
  }
  const bool offsetMoved = fCueOffset != fLastCueOffset;
  for (int j = 0; j < 16; ++j) {
    TMarkerSyncInfo& record = fMarkerSyncInfo[size_t(j)];
    if (positions[size_t(j)] == record.Position && !offsetMoved && (record.Sync || record.Position <= 0)) continue;
    RemoveMarker(j);
    record.Position = positions[size_t(j)];
    if (record.Position > 0) ArmMarker(j, record.Position);
  }
  fCallbackInfo->HasLoopOut.store(positions[ptLoopOut] > 0);
  fCallbackInfo->EndStartsNext.store(EndStartsNext(positions[ptStartNext], positions[ptCueOut], positions[ptFadeOut]));
  const double loopStart = positions[ptLoopIn] > 0 ? positions[ptLoopIn] : std::max(0.0, positions[ptCueIn]);
  fCallbackInfo->LoopStart.store(fChannel->SecondsToBytes(loopStart));

  const double cueIn = positions[ptCueIn], fadeIn = positions[ptFadeIn];
  if (!fFadeInEnvelope || cueIn != fLastCuePositions[ptCueIn] || fadeIn != fLastCuePositions[ptFadeIn]) {
    if (fFadeInEnvelopeFX) {
      DropDsp(fChannel.get(), fFadeInEnvelopeFX);
      fFadeInEnvelope.reset();
    }
    if (fadeIn > 0) {
      // Silent up to the cue-in point, rising linearly to full level at the fade-in point.
      fFadeInEnvelope = std::make_shared<audio::VolumeEnvelopeEffect>();
      const double start = std::max(cueIn, 0.0);
      if (start < fadeIn) fFadeInEnvelope->SetNodes({{0.0, 0.0f}, {start, 0.0f}, {fadeIn, 1.0f}});
      fFadeInEnvelopeFX = BassCall("BASS_ChannelSetFX", [&] { return fChannel->SetEffect(fFadeInEnvelope, 0); });
    }
    RefreshChannel();
  }
  fLastCuePositions = positions;
  fLastCueOffset = fCueOffset;
  SetTempo(tempo);
  SetPitch(pitch);
}

void TBaseBassCueableSource::SetCueOffset(double seconds) {
  TUpdateScope update(*this);
  fCueOffset = seconds;
  ItemChanged();
}

void TBaseBassCueableSource::DoSetOptions(TAudioSourceOptions value) {
  TBaseBassSource::DoSetOptions(value);
  fCallbackInfo->AutoLoop.store(value.Contains(asoLoop));
}

TTimeValue TBaseBassCueableSource::DoGetDuration() {
  const int64_t length = fChannel->LengthBytes();
  return length < 0 ? 0.0 : fChannel->BytesToSeconds(length);
}

int64_t TBaseBassCueableSource::ChannelPositionBytes() { return fChannel->PositionBytes(); }

void TBaseBassCueableSource::SetChannelPositionBytes(int64_t bytes) {
  BassCall("BASS_ChannelSetPosition", [&] { fChannel->SetPositionBytes(bytes); });
}

TTimeValue TBaseBassCueableSource::DoGetPosition() {
  if (fCueMode) return fChannel->BytesToSeconds(fCueModePosition);
  return fChannel->BytesToSeconds(ChannelPositionBytes());
}

void TBaseBassCueableSource::DoSetPosition(TTimeValue seconds) {
  if (fCueMode) return;
  // An end found at the old place must not end the play at the new one.
  fCallbackInfo->PlayEpoch.fetch_add(1);
  SetChannelPositionBytes(fChannel->SecondsToBytes(std::max(0.0, seconds)));
}

void TBaseBassCueableSource::DoStop() {
  TBaseBassSource::DoStop();
}

void TBaseBassCueableSource::DoSetVolumeEnvelope(const Ref<IEnvelope>& envelope) {
  std::vector<TTimeValue> times;
  std::vector<float> gains;
  if (envelope) envelope->GetSortedPoints(times, gains);
  if (times.empty()) {
    DropDsp(fChannel.get(), fVolumeEnvelopeFX);
    fVolumeEnvelope.reset();
    return;
  }
  if (!fVolumeEnvelope) {
    fVolumeEnvelope = std::make_shared<audio::VolumeEnvelopeEffect>();
    fVolumeEnvelopeFX = BassCall("BASS_ChannelSetFX", [&] { return fChannel->SetEffect(fVolumeEnvelope, 0); });
  }
  const double length = DoGetDuration();
  std::vector<audio::VolumeNode> nodes;
  nodes.push_back({0.0, 1.0f});
  for (size_t i = 0; i < times.size(); ++i) nodes.push_back({std::min(times[i], length), DBToLinear(gains[i])});
  nodes.push_back({length, 1.0f});
  BassCall("BASS_FX_SetParameters", [&] { fVolumeEnvelope->SetNodes(nodes); });
}

void TBaseBassCueableSource::CueModeOn(TTimeValue position) {
  TUpdateScope update(*this);
  DropSync(fChannel.get(), fCueModeSync);
  const bool wasCueMode = fCueMode;
  fCueMode = false;
  DoSetPosition(position);
  fCueMode = wasCueMode;
  const int64_t at = fChannel->SecondsToBytes(position);
  fCueModePosition = at;
  audio::SyncOptions mixTime;
  mixTime.mixTime = true;
  fCueModeSync = BassCall("BASS_ChannelSetSync", [&] {
    return fChannel->SetSync(
        audio::SyncKind::Position, fChannel->SecondsToBytes(position + CueModeLength()),
        [at](const audio::SyncEvent& event) {
          if (auto channel = audio::Channel::FromHandle(event.channel)) channel->SetPositionBytes(at);
        },
        mixTime);
  });
  SetChannelPositionBytes(at);
  DoStart();
  fCueMode = true;
}

void TBaseBassCueableSource::CueModeOff() {
  TUpdateScope update(*this);
  DropSync(fChannel.get(), fCueModeSync);
  fCueMode = false;
}

void TBaseBassCueableSource::HandleMessage(const Ref<IBaseMessage>& message) {
  const QString type = message->GetMessageType();
  if (type == MSG_BASS_MARKERSYNC) {
    // A marker whose sync was moved or removed meanwhile is stale.
    const int64_t ordinal = TokenOf(message, 0);
    const int64_t token = TokenOf(message, 1);
    if (ordinal < 0 || ordinal > 15) return;
    if (fMarkerSyncInfo[size_t(ordinal)].Token != token &&
        (ordinal != ptStartNext || token != fCommittedStartNextToken))
      return;
  } else if (type == kCheckFileSize && message->GetSender() == GetObjectID()) {
    if (IsDeleting() || !fChannel) return;
    if (!fIsGrowing && fFileSizeChecked) {
      const QFileInfo file(fFileSizeFilename);
      if (file.exists() && file.size() != fFileSize) fIsGrowing = true;
    }
    if (fIsGrowing && fItem) {
      const double duration = std::max({fItem->GetDuration(), DoGetDuration(), DoGetPosition()});
      if (duration != fItem->GetDuration()) fItem->SetDuration(duration);
    }
    PostFileSizeCheck();
    return;
  }
  TBaseBassSource::HandleMessage(message);
}

}  // namespace velora
