/*
 * Plays a multi-item playlist as a single source. The multiplexer opens the entries of the wanted
 * regions and places them in one mixer, with delay, length and envelope worked out from a common
 * start position. Syncs tell when an entry starts or stops and when the mixer ends; their
 * callbacks only post messages with a generation number, which a reset or rewind raises so that
 * late messages are ignored. The multi-item source uses that mixer as its channel and plugs it
 * into a logical device mixer or straight into an open output. Its later moves in time go through
 * Reschedule.
 */
#include "engine/stream_multiplexer.h"

#include <algorithm>
#include <cmath>

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "application/virtual_wav.h"
#include "audiolib/decode_channel.h"
#include "audiolib/mixer.h"
#include "engine/audio_device_base.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_helpers.h"
#include "engine/mix_sources.h"
#include "engine/devices/shared_output_device.h"
#include "framework/error_log.h"
#include "framework/message_dispatcher.h"
#include "framework/translate.h"
#include "model/envelope.h"
#include "model/file_item.h"
#include "model/item_helpers.h"

namespace velora {

namespace {

const QString kMultiplexerEOF = QStringLiteral("MULTIPLEXER_EOF");
const QString kStartSync = QStringLiteral("MULTIPLEXER_STARTSYNC");
const QString kStopSync = QStringLiteral("MULTIPLEXER_STOPSYNC");

std::shared_ptr<audio::Channel> OpenData(const Ref<IFileData>& data, bool prescan) {
  audio::StreamOptions options;
  options.prescan = prescan;
  return BassCall("BASS_StreamCreateFile", [&] { return audio::DecodeChannel::OpenUser(FileDataProcs(data), options); });
}

// Null when the instance offers no services, so the caller has to test the result.
Ref<ILogger> LoggerOf(const Ref<IInstanceData>& instance) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  return services ? services->GetLogger() : nullptr;
}

}  // namespace

// --- the multiplexer -------------------------------------------------------------------------

TBassStreamMultiplexer::TBassStreamMultiplexer(const Ref<IInstanceData>& instance, Ref<IMutex> sharedLock)
    : TUpdateObject(instance, std::move(sharedLock)), fCallbackInfo(std::make_shared<TBassCallbackInfo>()) {}

TBassStreamMultiplexer::~TBassStreamMultiplexer() {
  MarkDeleting();
  // The sync callbacks share ownership of fCallbackInfo, so it can outlive this object. The flag
  // is cleared before the entries are stopped and their channels removed.
  fCallbackInfo->Ready.store(false);
  for (TItemInfo& info : fInfo) {
    if (info.Playing) ItemStopped(info);
    if (info.Channel && fMixerChannel) {
      try {
        // An entry that was over before the start position was never added to the mixer, so an
        // error from the removal is ignored.
        fMixerChannel->RemoveSource(*info.Channel);
      } catch (const audio::AudioError&) {
      }
    }
    info.Channel.reset();
    info.Data.reset();
  }
}

void TBassStreamMultiplexer::Init(Ref<IBassMixer> mixer, const Ref<IMultiPlaylist>& items, const TSetOfByte& regions,
                                  bool failsafe) {
  TUpdateScope update(*this);
  fMixer = std::move(mixer);
  fMixerChannel = fMixer->GetMixerChannel();
  fRegions = regions;
  // With a single region, ScheduleItem sends every entry to region 0 whatever region the playlist
  // gives it.
  fSplitRegions = fMixer->GetRegionCount() > 1;
  // Dispatcher and message handle are stored before Ready, so that a thread which sees Ready set
  // finds both in place.
  fCallbackInfo->Dispatcher.store(GetInstance()->GetMessageDispatcher());
  fCallbackInfo->MessageHandle.store(GetMessageHandle());
  fCallbackInfo->Ready.store(true);

  // A snapshot of the entries: the list may be edited while this plays (SyncPlaylist follows).
  struct TEntry {
    Ref<IPlaylistItem> item;
    double offset;
    int region;
  };
  std::vector<TEntry> entries;
  {
    // The list is locked only while it is copied; the files are opened later without that lock.
    TReadScope read(*items);
    for (int k = 0; k < items->GetCount(); ++k) {
      Ref<IMultiPlaylistItemMetadata> metadata = items->GetMultiMetadata(k);
      entries.push_back({items->GetItem(k), metadata->GetOffset(), metadata->GetRegion()});
    }
  }
  if (entries.empty()) throw Exception(QStringLiteral("Playlist must not be empty."));

  for (const TEntry& entry : entries) {
    TItemInfo info;
    info.Item = entry.item;
    info.Offset = entry.offset;
    // Clamped before it is narrowed: region 300 becomes 255 and does not wrap round to 44.
    info.Region = uint8_t(std::clamp(entry.region, 0, 255));
    // Entries of other regions get no channel but stay in fInfo, so an index still matches the
    // playlist and the total duration covers them too.
    if (fRegions.test(info.Region)) {
      try {
        const bool prescan = info.Item->GetOptions().Contains(pioVBR);
        if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(info.Item)) {
          info.Data = file->CreateFileData();
          try {
            info.Channel = OpenData(info.Data, prescan);
          } catch (const EBassAudio& e) {
            // Failsafe forgives only a file whose data cannot be opened as a stream. Silence of
            // the item's stored duration then takes its place. An exception from CreateFileData
            // lies outside this inner try and still ends the whole load.
            if (!failsafe) throw;
            EngineSystemLog(GetInstance(), lcWarning,
                            FillS(Tr("Error opening item \"%s\": %s. Playing silence instead."),
                                  {info.Item->GetSummary(), e.Message()}));
            info.Data = std::make_shared<TSilenceFileData>(GetInstance(), info.Item->GetDuration());
            info.Channel = OpenData(info.Data, false);
          }
        } else if (info.Item->GetItemType() == pitSilence) {
          info.Data = std::make_shared<TSilenceFileData>(GetInstance(), info.Item->GetDuration());
          info.Channel = OpenData(info.Data, false);
        } else {
          throw Exception(Tr("Invalid item type"));
        }
        // The length of the opened stream replaces the duration stored in the item, and a negative
        // length counts as 0.
        info.Duration = info.Channel->BytesToSeconds(std::max<int64_t>(0, info.Channel->LengthBytes()));
        info.Item->SetDuration(info.Duration);
        info.Channel->SetAttribute(audio::Attribute::Volume, DBToLinear(info.Item->GetAmplification()));
        info.ChannelCount = info.Channel->ChannelCount();
      } catch (const std::exception& e) {
        // Rethrown with the item's summary, so the message tells which entry stopped the load.
        throw Exception(FillS(Tr("Cannot handle item \"%s\": %s"), {info.Item->GetSummary(), ErrorText(e)}));
      }
    } else {
      info.Duration = info.Item->GetDuration();
    }
    fInfo.push_back(std::move(info));
  }
  // SyncInfo has to come first: it fills in the cue points by which ResetAllChannels places the
  // entries.
  SyncInfo(items);
  ResetAllChannels(0);
}

int TBassStreamMultiplexer::GetItemCount() {
  TReadScope read(*this);
  return int(fInfo.size());
}

TItemInfo TBassStreamMultiplexer::GetItemInfo(int index) {
  TReadScope read(*this);
  if (index < 0 || index >= int(fInfo.size())) throw ERangeError();
  // A copy, which the caller may read after the lock is gone, though its Channel is still the one
  // in the mixer.
  return fInfo[size_t(index)];
}

double TBassStreamMultiplexer::Duration() { return GetLocked(fDuration); }
double TBassStreamMultiplexer::StartPosition() { return GetLocked(fStartPosTV); }
int64_t TBassStreamMultiplexer::StartChannelPos() { return GetLocked(fStartChannelPos); }
bool TBassStreamMultiplexer::Ended() { return GetLocked(fEnded); }

int64_t TBassStreamMultiplexer::MixerBytes(double seconds) const {
  // Counts in the mixer's format, not in that of an entry's channel; negative times become 0.
  return fMixerChannel->SecondsToBytes(std::max(0.0, seconds));
}

// Refreshes cue points and total duration of the entries already loaded; it neither adds nor
// removes entries. With a list given, an entry finds its item there by pointer and takes over the
// offset, and one that is not found keeps the offset it had. The mixer is not touched, so a change
// is heard only after the next ResetAllChannels.
void TBassStreamMultiplexer::SyncInfo(const Ref<IMultiPlaylist>& items) {
  TUpdateScope update(*this);
  fDuration = 0;
  for (TItemInfo& info : fInfo) {
    if (items) {
      TReadScope read(*items);
      for (int k = 0; k < items->GetCount(); ++k)
        if (items->GetItem(k) == info.Item) {
          info.Offset = items->GetMultiMetadata(k)->GetOffset();
          break;
        }
    }
    const Ref<IPlaylistItem>& item = info.Item;
    if (item->IsCueable()) {
      info.CueIn = item->GetEffectiveCuePosition(ptCueIn);
      info.FadeIn = item->GetEffectiveCuePosition(ptFadeIn);
      info.FadeOut = item->GetEffectiveCuePosition(ptFadeOut);
      info.CueOut = item->GetEffectiveCuePosition(ptCueOut);
      info.PlayUntil = item->GetFadeEnd();
    } else {
      info.CueIn = info.FadeIn = info.FadeOut = info.CueOut = 0;
      info.PlayUntil = info.Duration;
    }
    // The latest end counts, not the sum: an entry at 0 s that plays until its second 10 and one
    // at 8 s that plays until its second 5 give 13 s.
    fDuration = std::max(fDuration, info.Offset + info.PlayUntil);
  }
}

void TBassStreamMultiplexer::Post(const QString& type, audio::Handle handle, int64_t generation) const {
  fCallbackInfo->Post(type, {qint64(handle), qint64(generation)});
}

// Returns to the start without a new layout: playing entries are reported as stopped, but the
// channels stay in the mixer as they are. fRewound leaves the real work to the next
// PlaybackStarted.
void TBassStreamMultiplexer::Rewind() {
  TUpdateScope update(*this);
  // Every sync message still on its way is stale from here on.
  ++fGeneration;
  for (TItemInfo& info : fInfo)
    if (info.Playing) ItemStopped(info);
  fStartPosTV = 0;
  // Taking the mixer's present position as the new zero makes the source report 0 s although the
  // mixer has not moved.
  fStartChannelPos = fMixerChannel->PositionBytes();
  fEnded = false;
  fRewound = true;
}

// Lays the whole playlist out for playing from p seconds: takes the channels out, sets the mixer
// back to 0, places the entries again and sets a new end sync. It leaves behind the pair
// fStartPosTV and fStartChannelPos, by which DoGetPosition turns mixer bytes into playlist time.
void TBassStreamMultiplexer::ResetAllChannels(double p) {
  TUpdateScope update(*this);
  ++fGeneration;
  fRewound = false;
  fStartPosTV = p;
  for (TItemInfo& info : fInfo) {
    // What was heard ends here; it starts anew when it is heard again.
    if (info.Playing) ItemStopped(info);
    if (info.Channel) {
      try {
        fMixerChannel->RemoveSource(*info.Channel);
      } catch (const audio::AudioError&) {
      }
    }
    info.StartSync = info.StopSync = 0;
  }
  // The mixer outlives the reset, so the old end sync has to go or each layout would add another
  // one.
  DropSync(fMixerChannel.get(), fEndSync);
  try {
    fMixerChannel->SetPositionBytes(0);
  } catch (const audio::AudioError&) {
  }
  for (TItemInfo& info : fInfo) ScheduleItem(info, p);
  fStartChannelPos = fMixerChannel->PositionBytes();
  // The callback captures the shared info and the generation by value and no pointer to this
  // object, so it may fire late without touching a destroyed multiplexer.
  auto callbackInfo = fCallbackInfo;
  const int64_t generation = fGeneration;
  fEndSync = BassCall("BASS_ChannelSetSync", [&] {
    return fMixerChannel->SetSync(audio::SyncKind::End, 0, [callbackInfo, generation](const audio::SyncEvent&) {
      callbackInfo->Post(kMultiplexerEOF, {qint64(0), qint64(generation)});
    });
  });
  fEnded = false;
  fPaused = false;
}

// Places one entry for a playlist that starts at p, depending on whether it is still to come,
// running or over. Take offset 10, cue-in 2 and play-until 30. At p = 5 the entry waits 7 s and
// then plays 28 s from its second 2. At p = 20 it starts at once from its second 10 and plays 20
// s. From p = 40 on it is left out.
void TBassStreamMultiplexer::ScheduleItem(TItemInfo& info, double p) {
  if (!info.Channel) return;
  uint32_t flags = 0;
  std::vector<float> matrix;
  GetMixerMatrix(*fMixer, info.Channel->GetHandle(), fSplitRegions ? info.Region : 0, flags, matrix);
  audio::SourceOptions options;
  options.matrix = (flags & BASS_MIXER_CHAN_MATRIX) != 0;
  options.downmix = (flags & BASS_MIXER_CHAN_DOWNMIX) != 0;
  double envelopeAt = 0;
  if (info.Offset + info.CueIn > p) {
    // Starts later: from its cue-in point, after the delay.
    BassCall("BASS_ChannelSetPosition", [&] { info.Channel->SetPositionBytes(info.Channel->SecondsToBytes(info.CueIn)); });
    // Delay and length are in mixer bytes, while the position set above is in bytes of the entry's
    // own channel; the two formats can differ.
    options.startDelayBytes = MixerBytes(info.Offset + info.CueIn - p);
    options.lengthBytes = MixerBytes(info.PlayUntil - info.CueIn);
    envelopeAt = info.CueIn;
  } else if (info.Offset + info.PlayUntil > p) {
    // Running at p: from its own place at p.
    BassCall("BASS_ChannelSetPosition",
             [&] { info.Channel->SetPositionBytes(info.Channel->SecondsToBytes(p - info.Offset)); });
    options.lengthBytes = MixerBytes(info.PlayUntil - (p - info.Offset));
    envelopeAt = p - info.Offset;
  } else {
    return;  // over before p
  }
  // Envelope, matrix and syncs below are settings of a mixer source, so the channel has to be
  // added first.
  BassCall("BASS_Mixer_StreamAddChannelEx", [&] { fMixerChannel->AddSource(info.Channel, options); });
  BuildItemEnvelope(info);
  // Envelope nodes are timed from the start of the entry, not from the point where it is joined.
  // An entry joined at its second 10 therefore needs its envelope moved to second 10 as well, or
  // it would run through its fade-in there.
  if (info.HasEnvelope)
    BassCall("BASS_Mixer_SetEnvelopePos", [&] { fMixerChannel->SetSourceEnvelopePosition(*info.Channel, MixerBytes(envelopeAt)); });
  if (options.matrix) BassCall("BASS_Mixer_ChannelSetMatrix", [&] { fMixerChannel->SetSourceMatrix(*info.Channel, matrix); });

  auto callbackInfo = fCallbackInfo;
  const audio::Handle handle = info.Channel->GetHandle();
  const int64_t generation = fGeneration;
  // Set at the position the channel was just moved to, so that it marks the first audio of the
  // entry, after any delay.
  info.StartSync = BassCall("BASS_Mixer_ChannelSetSync", [&] {
    return fMixerChannel->SetSourceSync(*info.Channel, audio::SyncKind::Position, info.Channel->PositionBytes(),
                                        [callbackInfo, handle, generation](const audio::SyncEvent&) {
                                          callbackInfo->Post(kStartSync, {qint64(handle), qint64(generation)});
                                        });
  });
  // The end of its playing time (the length given above) is where it stops.
  info.StopSync = BassCall("BASS_Mixer_ChannelSetSync", [&] {
    return fMixerChannel->SetSourceSync(*info.Channel, audio::SyncKind::End, 0,
                                        [callbackInfo, handle, generation](const audio::SyncEvent&) {
                                          callbackInfo->Post(kStopSync, {qint64(handle), qint64(generation)});
                                        });
  });
}

// Merges the item's own volume points with its fades into one envelope. With cue-in 2 and fade-in
// 4, the level is practically silent from 0 to 2 and reaches 0 dB at 4. With fade-out 25,
// play-until 30 and duration 40, it leaves 0 dB at 25 and is silent from 30 to 40.
void TBassStreamMultiplexer::BuildItemEnvelope(TItemInfo& info) {
  std::vector<std::pair<double, float>> points;  // seconds, dB
  if (Ref<IEnvelope> envelope = info.Item->GetVolumeEnvelope()) {
    std::vector<TTimeValue> times;
    std::vector<float> values;
    envelope->GetSortedPoints(times, values);
    for (size_t i = 0; i < times.size(); ++i) points.push_back({times[i], values[i]});
  }
  if (info.CueIn < info.FadeIn) {
    points.push_back({0.0, -999.0f});
    points.push_back({info.CueIn, -999.0f});
    points.push_back({info.FadeIn, 0.0f});
  }
  // A FadeOut of 0, which SyncInfo sets for items that cannot be cued, adds no points, nor does
  // one past the end of the entry.
  if (info.FadeOut > 0 && info.FadeOut <= info.Duration) {
    points.push_back({info.FadeOut, 0.0f});
    points.push_back({info.PlayUntil, -999.0f});
    points.push_back({info.Duration, -999.0f});
  }
  // An earlier layout may have set an envelope that no longer applies, so it is replaced by an
  // empty one. With HasEnvelope false, ScheduleItem sets no envelope position.
  if (points.empty()) {
    if (info.HasEnvelope) fMixerChannel->SetSourceEnvelope(*info.Channel, {});
    info.HasEnvelope = false;
    return;
  }
  // The sort is stable, so at equal times the fade points stay behind the item's own points.
  std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<audio::EnvelopeNode> nodes;
  // Nodes at full level frame the list at both ends. Where a real point already sits at the same
  // position, the frame node is dropped again: with a fade-in, the list begins with silence at 0
  // and not with 1.0 at 0 followed by silence.
  nodes.push_back({0, 1.0f});
  for (const auto& [at, db] : points) nodes.push_back({MixerBytes(at), DBToLinear(db)});
  nodes.push_back({MixerBytes(info.Duration), 1.0f});
  if (nodes.size() > 1 && nodes[1].positionBytes == 0) nodes.erase(nodes.begin());
  if (nodes.size() > 1 && nodes.back().positionBytes == nodes[nodes.size() - 2].positionBytes) nodes.pop_back();
  BassCall("BASS_Mixer_ChannelSetEnvelope", [&] { fMixerChannel->SetSourceEnvelope(*info.Channel, nodes); });
  info.HasEnvelope = true;
}

void TBassStreamMultiplexer::PlaybackStarted() {
  TUpdateScope update(*this);
  // Carries out the layout that Rewind put off. After a mere pause the entries are still in place
  // and go on from there.
  if (fRewound) ResetAllChannels(0);
  fPaused = false;
}

void TBassStreamMultiplexer::PlaybackPaused() {
  TUpdateScope update(*this);
  fPaused = true;
}

// The test of Playing here and in ItemStopped makes the owner see starts and stops in pairs, even
// when a sync message and a reset report the same entry.
void TBassStreamMultiplexer::ItemStarted(TItemInfo& info) {
  if (info.Playing) return;
  info.Playing = true;
  if (fOnItemStarted) fOnItemStarted(info.Item, info.Region);
}

void TBassStreamMultiplexer::ItemStopped(TItemInfo& info) {
  if (!info.Playing) return;
  info.Playing = false;
  if (fOnItemStopped) fOnItemStopped(info.Item);
}

void TBassStreamMultiplexer::HandleMessage(const Ref<IBaseMessage>& message) {
  // Data 0 is the channel handle and data 1 the generation. After a reset from generation 7 to 8,
  // a stop message sent under 7 is dropped here and cannot end an entry that plays in the new
  // layout.
  if (IsDeleting() || message->GetDataCount() < 2 || message->GetData(1).toLongLong() != fGeneration) return;
  const QString type = message->GetMessageType();
  // Handled before the search below, because the end message belongs to the mixer and carries
  // handle 0.
  if (type == kMultiplexerEOF) {
    fEnded = true;
    PostChangeMessage(MSG_STREAMMULTIPLEXER_EOF);
    return;
  }
  const audio::Handle handle = audio::Handle(message->GetData(0).toLongLong());
  for (TItemInfo& info : fInfo) {
    if (!info.Channel || info.Channel->GetHandle() != handle) continue;
    if (type == kStartSync) ItemStarted(info);
    else if (type == kStopSync) ItemStopped(info);
  }
}

// --- the multi-item source -------------------------------------------------------------------

TBassMultiAudioSource::TBassMultiAudioSource(Ref<IInstanceData> instance, Ref<IPlaylistItem> item,
                                             QString playbackDeviceID, Ref<IBassMixer> deviceMixer, int region)
    : TBaseBassCueableSource(std::move(instance), std::move(item), std::move(playbackDeviceID)),
      fDeviceMixer(std::move(deviceMixer)),
      fSpeakers(region) {
  fMixed = true;
}

// The order matters. The channel leaves the playing mixer first; then the multiplexer goes, whose
// destructor still calls EntryStopped on this object and needs its members intact. The locker is
// dropped last, because it keeps open the output that fOutputMixer belongs to.
TBassMultiAudioSource::~TBassMultiAudioSource() {
  MarkDeleting();
  if (fChannel) Unplug();
  fMultiplexer.reset();  // stops its entries
  fLoggingTickets.clear();
  FreeChannel();
  fChannelMixer.reset();
  fOutputMixer.reset();
  fDeviceLocker.reset();  // the output may close now
}

Ref<TBassMultiAudioSource> TBassMultiAudioSource::CreateWithMixer(
    const Ref<IInstanceData>& instance, const Ref<IPlaylistItem>& item, const QString& playbackDeviceID,
    const Ref<IMultiPlaylist>& items, const TSetOfByte& regions, const Ref<IBassMixer>& deviceMixer, int region,
    bool failsafe) {
  auto source = CreateObject<TBassMultiAudioSource>(instance, item, playbackDeviceID, deviceMixer, region);
  source->InitWithMixer(items, regions, failsafe);
  return source;
}

Ref<TBassMultiAudioSource> TBassMultiAudioSource::CreateNative(
    const Ref<IInstanceData>& instance, const Ref<IPlaylistItem>& item, const QString& playbackDeviceID,
    const Ref<IMultiPlaylist>& items, const TSetOfByte& regions,
    const Ref<IBassNativePhysicalPlaybackDevice>& physicalDevice, int speakers, uint32_t flags, bool failsafe) {
  // The last argument is a region in CreateWithMixer but the speaker pair here. The null device
  // mixer is what selects the native route in PlayingMixer, PlugIn and Unplug.
  auto source = CreateObject<TBassMultiAudioSource>(instance, item, playbackDeviceID, nullptr, speakers);
  source->fPhysicalDevice = physicalDevice;
  source->InitNative(items, regions, flags, failsafe);
  return source;
}

namespace {

std::shared_ptr<audio::Mixer> CreateOwnMixer(int sampleRate, int channels) {
  audio::MixerOptions options;
  // Lets the mixer end once its sources have run out, which the multiplexer's end sync depends on.
  options.endWithSources = true;
  try {
    return audio::Mixer::Create(sampleRate, channels, options);
  } catch (const audio::AudioError& e) {
    throw Exception(QStringLiteral("BASS_Mixer_StreamCreate: %1").arg(BassErrorText(e.CodeValue())));
  }
}

}  // namespace

void TBassMultiAudioSource::InitWithMixer(const Ref<IMultiPlaylist>& items, const TSetOfByte& regions, bool failsafe) {
  TUpdateScope update(*this);
  // Kept as the item asks; the own stream is a float decoding mixer whatever the flags say.
  fFlags = fModule->GetCreateFlags(fItem);
  std::shared_ptr<audio::Mixer> own = CreateOwnMixer(fDeviceMixer->GetSamplerate(), fDeviceMixer->GetChannelCount());
  // Worked out once and kept, since PlugIn needs the same flags and matrix at every start.
  GetMixerMatrix(*fDeviceMixer, own->GetHandle(), fSpeakers, fMatrixFlags, fMatrix);
  Init(std::move(own), fDeviceMixer->GetRegionCount(), items, regions, failsafe);
}

void TBassMultiAudioSource::InitNative(const Ref<IMultiPlaylist>& items, const TSetOfByte& regions, uint32_t flags,
                                       bool failsafe) {
  TUpdateScope update(*this);
  fFlags = flags;
  // The output stays open for the source's whole life; an output that did not open cannot be
  // played on.
  fDeviceLocker = fPhysicalDevice->CreateLocker(0);
  // Asked for only once the locker is held, because a closed output has no mixer.
  fOutputMixer = fPhysicalDevice->GetOutputMixer();
  if (!fOutputMixer) {
    const int code = int(audio::ErrorCode::NotInitialized);
    throw EBassAudio(QStringLiteral("BASS_SetDevice: error %1 (device %2)").arg(code).arg(fPhysicalDevice->GetDeviceIndex()),
                     code);
  }
  // The own stream is stereo whatever the output has; the matrix below places its two channels on
  // the chosen speaker pair.
  std::shared_ptr<audio::Mixer> own = CreateOwnMixer(fPhysicalDevice->GetSampleRate(), 2);
  GetSpeakerMatrix(fOutputMixer->ChannelCount(), own->ChannelCount(), fFlags | SpeakerFlags(fSpeakers),
                   "BASS_Mixer_StreamCreate", fMatrixFlags, fMatrix);
  Init(std::move(own), 1, items, regions, failsafe);
}

void TBassMultiAudioSource::Init(std::shared_ptr<audio::Mixer> own, int regionCount, const Ref<IMultiPlaylist>& items,
                                 const TSetOfByte& regions, bool failsafe) {
  fChannelMixer = CreateObject<TBassMixer>(GetInstance(), own, regionCount);
  fChannel = std::move(own);
  // The multiplexer shares this source's mutex. It calls EntryStarted and EntryStopped while it
  // works on its entries, and with a lock of its own the two objects could block each other.
  fMultiplexer = CreateObject<TBassStreamMultiplexer>(GetInstance(), GetMutex());
  // The callbacks hold a bare pointer to this source, which is enough because the destructor
  // resets the multiplexer while the source still exists.
  fMultiplexer->SetOnItemStarted([this](const Ref<IPlaylistItem>& entry, uint8_t region) { EntryStarted(entry, region); });
  fMultiplexer->SetOnItemStopped([this](const Ref<IPlaylistItem>& entry) { EntryStopped(entry); });
  fMultiplexer->Init(fChannelMixer, items, regions, failsafe);
  fMultiplexer->AddObserver(GetMessageHandle());
  PrepareChannel();
  if (auto cueData = std::dynamic_pointer_cast<TBassCueData>(fCueData)) cueData->SetStartPos(0);
}

TAudioSourceCapabilities TBassMultiAudioSource::GetCapabilities() {
  TAudioSourceCapabilities capabilities = TBaseBassCueableSource::GetCapabilities();
  capabilities.Include(ascDynamicTitle);
  return capabilities;
}

bool TBassMultiAudioSource::GetIsPlaying() {
  TReadScope read(*this);
  // A paused source is not in the playing mixer at all, so being plugged in is the same as
  // playing.
  return fPluggedIn;
}

void TBassMultiAudioSource::GetLevels(std::vector<float>& levels) {
  if (IsDeleting() || !fChannel) {
    levels.clear();
    return;
  }
  GetChannelLevels(fChannel->GetHandle(), fChannelInfo.channels, true, levels);
}

std::shared_ptr<audio::Mixer> TBassMultiAudioSource::PlayingMixer() const {
  return fDeviceMixer ? fDeviceMixer->GetMixerChannel() : fOutputMixer;
}

void TBassMultiAudioSource::PlugIn() {
  if (fPluggedIn) return;
  if (fDeviceMixer) PlugIntoMixer(GetInstance(), fItem, *fDeviceMixer, fChannel, fMatrixFlags, fMatrix);
  else AddToMixerLogged(GetInstance(), fItem, *fOutputMixer, fChannel, fMatrixFlags, fMatrix);
  fPluggedIn = true;
}

void TBassMultiAudioSource::Unplug() {
  if (!fPluggedIn) return;
  if (fDeviceMixer) fDeviceMixer->SourceRemoved(fChannel->GetHandle());
  try {
    // Whatever the removal reports, the source counts as unplugged afterwards, so the next start
    // adds the channel again.
    PlayingMixer()->RemoveSource(*fChannel);
  } catch (const audio::AudioError&) {
  }
  fPluggedIn = false;
}

void TBassMultiAudioSource::DoStart() {
  fChannel->SetAttribute(audio::Attribute::Volume, DBToLinear(fVolume));
  // Has to come before PlugIn: after a rewind it lays the entries out anew, and that should be
  // finished before the output pulls from the channel.
  fMultiplexer->PlaybackStarted();
  PlugIn();
}

void TBassMultiAudioSource::DoPause() {
  fMultiplexer->PlaybackPaused();
  Unplug();
}

// A pause followed by a rewind to 0. Since the rewind only marks the entries for a new layout,
// nothing is repositioned until the next start.
void TBassMultiAudioSource::DoStop() {
  if (IsDeleting()) return;
  DoPause();
  CancelFade();
  fCallbackInfo->PlayEpoch.fetch_add(1);
  Reschedule(0, true);
}

void TBassMultiAudioSource::EndOfFadeCallback() {
  // Unplugged before the volume is restored; the other way round, the source would be heard at
  // full level for a moment after its fade-out.
  Unplug();
  fChannel->SetAttribute(audio::Attribute::Volume, DBToLinear(fVolume));
  DoEndOfFade();
}

// Moves the playlist to a new time; the caller takes the source out of the playing mixer first and
// plugs it in again if needed. Rewind knows no position and goes to 0, so rewind must be passed
// with position 0. The last started item is forgotten, which leaves the dynamic title empty until
// an entry starts.
void TBassMultiAudioSource::Reschedule(double position, bool rewind) {
  fLastStartedItem.reset();
  if (rewind) fMultiplexer->Rewind();
  else fMultiplexer->ResetAllChannels(position);
  SetCueOffset(position);
  if (auto cueData = std::dynamic_pointer_cast<TBassCueData>(fCueData)) cueData->SetStartPos(position);
}

void TBassMultiAudioSource::DoSetOptions(TAudioSourceOptions value) {
  TBaseBassCueableSource::DoSetOptions(value);
  // The source loops by restarting, never by jumping inside its stream.
  fCallbackInfo->AutoLoop.store(false);
}

TTimeValue TBassMultiAudioSource::DoGetDuration() { return fMultiplexer->Duration(); }

// Playlist time is the audio played since the last layout plus the time that layout began at: laid
// out at 30 s, with 10 s played since, the position is 40 s. While plugged in, the playing mixer
// is asked where this source stands; if that fails, the channel's own position serves.
TTimeValue TBassMultiAudioSource::DoGetPosition() {
  int64_t position = fChannel->PositionBytes();
  if (fPluggedIn) {
    try {
      position = PlayingMixer()->SourcePositionBytes(*fChannel);
    } catch (const audio::AudioError&) {
    }
  }
  return fChannel->BytesToSeconds(position - fMultiplexer->StartChannelPos()) + fMultiplexer->StartPosition();
}

void TBassMultiAudioSource::DoSetPosition(TTimeValue seconds) {
  if (fCueMode) return;
  // Noted before DoPause, which clears fPluggedIn, so that only a source that was playing is
  // started again.
  const bool wasPlaying = fPluggedIn;
  if (wasPlaying) DoPause();
  fCallbackInfo->PlayEpoch.fetch_add(1);
  Reschedule(std::max(0.0, seconds));
  if (wasPlaying) DoStart();
}

void TBassMultiAudioSource::DoEOF() {
  if (fOptions.Contains(asoLoop)) {
    // Lays the entries out from 0 and goes on playing if the source is still plugged in.
    DoSetPosition(0);
    return;
  }
  TBaseBassCueableSource::DoEOF();
}

QString TBassMultiAudioSource::DoGetDynamicTitle() {
  return fLastStartedItem ? GetItemDisplayName(fLastStartedItem) : QString();
}

TTimeValue TBassMultiAudioSource::GetItemOffset(int index) { return fMultiplexer->GetItemInfo(index).Offset; }

// Goes by the current position and ignores the first argument. An entry counts from its cue-in,
// not from its bare offset. With starts at 0, 60 and 120, position 130 and before = 5, the result
// is 115. A start exactly at the position is passed over, so at 60 the one at 0 is taken and the
// result is 0, not -5.
TTimeValue TBassMultiAudioSource::FindPreviousOffset(TTimeValue, TTimeValue before) {
  TUpdateScope update(*this);
  const double now = DoGetPosition();
  double best = -1;
  for (int k = 0; k < fMultiplexer->GetItemCount(); ++k) {
    const TItemInfo info = fMultiplexer->GetItemInfo(k);
    const double start = info.Offset + info.CueIn;
    if (start < now) best = std::max(best, start);
  }
  return best < 0 ? 0.0 : std::max(0.0, best - before);
}

// The counterpart: with starts at 0, 60 and 120, position 70 and before = 5, the result is 115.
// Past the last start the end of the playlist is the target, so a total of 180 gives 175.
TTimeValue TBassMultiAudioSource::FindNextOffset(TTimeValue, TTimeValue before) {
  TUpdateScope update(*this);
  const double now = DoGetPosition();
  double best = -1;
  for (int k = 0; k < fMultiplexer->GetItemCount(); ++k) {
    const TItemInfo info = fMultiplexer->GetItemInfo(k);
    const double start = info.Offset + info.CueIn;
    if (start > now && (best < 0 || start < best)) best = start;
  }
  if (best < 0) best = fMultiplexer->Duration();
  return std::max(0.0, best - before);
}

// Takes over edited offsets and cue points while keeping the place in the playlist. The position
// has to be read first, because the new layout changes the values it is worked out from. An entry
// that was playing is reported as stopped, and as started again if it is still due at that time.
void TBassMultiAudioSource::SyncPlaylist(const Ref<IMultiPlaylist>& playlist) {
  TUpdateScope update(*this);
  const double position = DoGetPosition();
  const bool wasPlaying = fPluggedIn;
  if (wasPlaying) DoPause();
  fMultiplexer->SyncInfo(playlist);
  Reschedule(position);
  if (wasPlaying) DoStart();
}

void TBassMultiAudioSource::EntryStarted(const Ref<IPlaylistItem>& entry, uint8_t region) {
  TUpdateScope update(*this);
  fLastStartedItem = entry;
  // Logging needs the source's own option, and neither the entry nor the item that holds the
  // playlist may forbid it. The ticket is kept under the entry's address until EntryStopped erases
  // it.
  if (fOptions.Contains(asoLogging) && !entry->GetOptions().Contains(pioNoLogging) &&
      !(fItem && fItem->GetOptions().Contains(pioNoLogging)))
    if (Ref<ILogger> logger = LoggerOf(GetInstance()))
      fLoggingTickets[entry.get()] = logger->StartLog(entry, region, fPlaybackDeviceID);
  if (fOptions.Contains(asoWorkActionLists))
    if (Ref<IActionList> actions = entry->GetStartActions()) actions->ExecuteAsync(0, 0);
}

void TBassMultiAudioSource::EntryStopped(const Ref<IPlaylistItem>& entry) {
  TUpdateScope update(*this);
  fLoggingTickets.erase(entry.get());
  // When the source is being destroyed, the ticket is still dropped but no stop actions are run.
  if (fOptions.Contains(asoWorkActionLists) && !IsDeleting())
    if (Ref<IActionList> actions = entry->GetStopActions()) actions->ExecuteAsync(0, 0);
}

}  // namespace velora
