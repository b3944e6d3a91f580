/*
 * Builds and tears down the audio path of each streaming output and keeps its settings. A master
 * mixer given to the list is handed on to every connection, which splits it, folds its regions
 * into a down-mix, attaches the DSP chain and plugs the result into a playback mixer. Detaching
 * undoes this in an order that frees nothing still in use. Activation is separate from attachment:
 * it moves the connection state and calls the Connect and Disconnect hooks of the concrete kind.
 * Setters work inside an update scope and collect their change flags in fChanged.
 */
#include "streaming/encoder_connection.h"

#include "audiolib/channel_matrix.h"
#include "audiolib/mixer.h"
#include "audiolib/split_stream.h"
#include "base/clock.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_helpers.h"
#include "engine/mixer_playback_device.h"
#include "model/playout_instance.h"

namespace velora {

QString RegionsToText(const TSetOfByte& regions) { return ByteSetToText(regions); }

TSetOfByte TextToRegions(const QString& text) { return TextToByteSet(text, FullByteSet()); }

// Fills a row-major matrix with one block of columns per region. With 2 regions of 2 channels and
// 2 outputs there are 4 columns; for region 1, output 1, source channel 0, the entry at 1*4 + 1*2
// + 0 = 6 comes from base entry 1*2 + 0 = 2.
std::vector<float> RegionDownmixMatrix(const TSetOfByte& regions, int regionCount, int regionChannels,
                                       int outputChannels) {
  const int columns = regionChannels * regionCount;
  std::vector<float> matrix(size_t(outputChannels) * size_t(columns), 0.0f);
  const std::vector<float> base = audio::StandardMixMatrix(regionChannels, outputChannels);
  for (int r = 0; r < regionCount && r < int(regions.size()); ++r) {
    // A region that is not selected keeps its zero columns, so its channels are still read from
    // the split but add nothing to the output.
    if (!regions.test(size_t(r))) continue;
    for (int o = 0; o < outputChannels; ++o)
      for (int s = 0; s < regionChannels; ++s)
        matrix[size_t(o) * columns + size_t(r) * regionChannels + s] = base[size_t(o) * regionChannels + s];
  }
  return matrix;
}

// ---------------------------------------------------------------------------------------------
// TBaseEncoderConnection

TBaseEncoderConnection::TBaseEncoderConnection(Ref<IInstanceData> instance)
    : TConfigObject(std::move(instance)), fRegions(ByteSet({0})) {
  fDSPPlugins = CreateObject<TBassStreamDSPPluginList>(GetInstance());
  // The chain runs only where audio is streamed: a configuration instance edits it.
  fDSPPlugins->SetActive(Supports<IPlayoutInstance>(GetInstance()) != nullptr);
  // The playback mixer is set from the start because SetEncoderStream plugs each new down-mix into
  // it without a check. NoAudioMixer throws when there is no suitable device, and construction
  // then fails.
  fPlaybackMixer = NoAudioMixer();
}

TBaseEncoderConnection::~TBaseEncoderConnection() {
  StopBeforeDestruction();
  // An exception that leaves a destructor ends the program, so a failure while freeing the
  // down-mix is swallowed here.
  try {
    TUpdateScope update(*this);
    FreeDownmix();
  } catch (...) {
  }
}

const TClassInfo& TBaseEncoderConnection::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseEncoderConnection>(
      {ClassDescriptionAttribute(QStringLiteral("Encoder connection"))});
  return info;
}

const TPersistentClass& TBaseEncoderConnection::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseEncoderConnection>(
      &TConfigObject::PersistentClass(),
      [](TFieldTable<TBaseEncoderConnection>& f) { f.XMLNodeName(QStringLiteral("EncoderConnection")); });
  return cls;
}

Ref<IBassMixer> TBaseEncoderConnection::NoAudioMixer() {
  Ref<IBassMixerPlaybackDevice> noAudio =
      Supports<IBassMixerPlaybackDevice>(GetBassAudioModule(GetInstance())->GetNoPlaybackDevice());
  if (!noAudio) throw EAssertionFailed(QStringLiteral("The no-audio output is not a mixer device"));
  return noAudio->GetMixer(0);
}

QString TBaseEncoderConnection::GetCaption() {
  TReadScope read(*this);
  return fCustomCaption.isEmpty() ? GetDescription() : fCustomCaption;
}

Ref<IBassMixer> TBaseEncoderConnection::GetEncoderStream() { return GetLocked(fEncoderStream); }

QString TBaseEncoderConnection::GetCustomCaption() { return GetLocked(fCustomCaption); }

// An unchanged caption returns before fChanged is touched, so setting the same text again flags no
// change.
void TBaseEncoderConnection::SetCustomCaption(const QString& iValue) {
  TUpdateScope update(*this);
  if (fCustomCaption == iValue) return;
  fCustomCaption = iValue;
  fChanged |= cdECGeneral;
}

TSetOfByte TBaseEncoderConnection::GetRegions() { return GetLocked(fRegions); }

void TBaseEncoderConnection::SetRegions(const TSetOfByte& iValue) {
  TUpdateScope update(*this);
  if (fRegions == iValue) return;
  fRegions = iValue;
  // While detached there is no matrix to rebuild; the stored regions are used when
  // SetEncoderStream next builds the down-mix.
  if (fDownmix) BuildMatrix();
  fChanged |= cdECGeneral;
}

TEncoderConnectionState TBaseEncoderConnection::GetState() { return GetLocked(fState); }

int32_t TBaseEncoderConnection::GetListeners() { return GetLocked(fListeners); }

void TBaseEncoderConnection::SetStreamTitle(const QString& iTitle, bool iImmediately) {
  TUpdateScope update(*this);
  DoSetStreamTitle(iTitle, iImmediately);
}

void TBaseEncoderConnection::ItemStarted(const Ref<IPlaylistItem>& iItem, uint8_t iRegion) {
  TUpdateScope update(*this);
  if (fRegions.test(iRegion)) DoItemStarted(iItem, iRegion);
}

std::shared_ptr<audio::Mixer> TBaseEncoderConnection::GetDownmix() { return GetLocked(fDownmix); }

int TBaseEncoderConnection::GetEffectiveChannelCount() { return GetLocked(fEffectiveChannelCount); }

Ref<IBassMixer> TBaseEncoderConnection::GetPlaybackMixer() { return GetLocked(fPlaybackMixer); }

// Unlike the other setters, this one raises cdECState even when the state stays the same.
void TBaseEncoderConnection::SetState(TEncoderConnectionState state) {
  TUpdateScope update(*this);
  fState = state;
  fChanged |= cdECState;
}

void TBaseEncoderConnection::SetListeners(int32_t listeners) {
  TUpdateScope update(*this);
  if (fListeners == listeners) return;
  fListeners = listeners;
  fChanged |= cdECListeners;
}

// Undoes SetEncoderStream; the caller holds the update lock. The DSP chain is detached first,
// while its channel still exists, then the down-mix leaves the playback mixer, and the splitter
// goes last because the down-mix reads from it. Without a splitter nothing was built, so a second
// call does nothing.
void TBaseEncoderConnection::FreeDownmix() {
  if (!fSplitter) return;
  fDSPPlugins->Detach();
  if (fDownmix && fPlaybackMixer) {
    const std::shared_ptr<audio::Mixer> target = fPlaybackMixer->GetMixerChannel();
    if (target->HasSource(*fDownmix)) target->RemoveSource(*fDownmix);
  }
  fDownmix.reset();
  fSplitter.reset();
}

// Needs the master mixer, the splitter and the down-mix in place. A master of 6 channels and 3
// regions gives 2 channels per region; the lower limit of 1 keeps a region count of 0 from causing
// a division by zero.
void TBaseEncoderConnection::BuildMatrix() {
  const int regionCount = std::max(1, fEncoderStream->GetRegionCount());
  const int regionChannels = fEncoderStream->GetChannelCount() / regionCount;
  fDownmix->SetSourceMatrix(*fSplitter,
                            RegionDownmixMatrix(fRegions, regionCount, regionChannels, fEffectiveChannelCount));
}

// Setting the mixer already in use changes nothing. Any other value frees the old chain first, and
// null stops there and leaves the connection detached. The field is stored before the chain is
// built because BuildMatrix reads it.
void TBaseEncoderConnection::SetEncoderStream(const Ref<IBassMixer>& iValue) {
  TUpdateScope update(*this);
  if (iValue == fEncoderStream) return;
  FreeDownmix();
  fEncoderStream = iValue;
  if (!iValue) return;
  const std::shared_ptr<audio::Mixer> master = iValue->GetMixerChannel();
  // A slave: the master's own pull drives the buffer, every connection only follows it.
  fSplitter = audio::SplitSource::Of(master)->CreateSplit({{}, true});
  const int regionCount = std::max(1, iValue->GetRegionCount());
  // A forced count of 1 or more wins. Otherwise the down-mix is as wide as one region: 8 master
  // channels in 4 regions give 2.
  fEffectiveChannelCount = fForcedChannelCount >= 1 ? fForcedChannelCount : master->ChannelCount() / regionCount;
  fDownmix = audio::Mixer::Create(master->SampleRate(), fEffectiveChannelCount);
  audio::SourceOptions options;
  options.matrix = true;
  fDownmix->AddSource(fSplitter, options);
  // The matrix belongs to a source inside the down-mix, so the splitter must have been added, with
  // the matrix option on, before this call.
  BuildMatrix();
  fDSPPlugins->Attach(fDownmix->GetHandle());
  // The volume is set before the down-mix joins the playback mixer, so a muted connection is not
  // heard even briefly.
  if (fMuteChannel) fDownmix->SetAttribute(audio::Attribute::Volume, 0.0f);
  fPlaybackMixer->GetMixerChannel()->AddSource(fDownmix);
  fDownmixStartTime = Clock::Current().MonotonicMs();
}

void TBaseEncoderConnection::DelayDownmix(int ms) {
  TUpdateScope update(*this);
  if (!fSplitter) return;
  const auto& source = fSplitter->Source();
  // For 100 ms of a 44100 Hz stereo source: 100 * 44100 / 1000 = 4410, times 2 channels, times 4 =
  // 35280. Dividing before the last two factors rounds to whole sample frames, so the channels
  // stay aligned. The 64-bit start keeps long delays from overflowing.
  fSplitter->ResetBehind(int64_t(ms) * source->SampleRate() / 1000 * source->ChannelCount() * 4);
}

// With a down-mix present, the mixer must not be null. The volume is left as it is, so a mute
// applied by SetEncoderStream outlasts the move.
void TBaseEncoderConnection::PlugDownmixInto(const Ref<IBassMixer>& mixer) {
  TUpdateScope update(*this);
  if (fDownmix) {
    const std::shared_ptr<audio::Mixer> from = fPlaybackMixer ? fPlaybackMixer->GetMixerChannel() : nullptr;
    const std::shared_ptr<audio::Mixer> to = mixer->GetMixerChannel();
    // When both are the same mixer the down-mix is already in place. Otherwise it is moved if the
    // old mixer still holds it, and added afresh if not.
    if (from != to) {
      if (from && from->HasSource(*fDownmix))
        from->MoveSource(fDownmix, *to);
      else
        to->AddSource(fDownmix);
    }
  }
  fPlaybackMixer = mixer;
}

Ref<IConfigValues> TBaseEncoderConnection::DoGetConfig() {
  Ref<IConfigValues> values = TConfigObject::DoGetConfig();
  values->WriteString(QStringLiteral("CustomCaption"), fCustomCaption);
  // The default, region 0 alone, is not written. DoSetConfig reads a missing entry as "0", so the
  // two defaults must be changed together.
  if (fRegions != ByteSet({0})) values->WriteString(QStringLiteral("Regions"), RegionsToText(fRegions));
  values->WriteSubSection(QStringLiteral("DSPPlugin"), fDSPPlugins->GetConfig());
  return values;
}

// Caption and regions go through their setters, so loading a configuration flags real changes and,
// while attached, rebuilds the matrix at once.
void TBaseEncoderConnection::DoSetConfig(const Ref<IConfigValues>& config) {
  TConfigObject::DoSetConfig(config);
  SetCustomCaption(config->ReadString(QStringLiteral("CustomCaption"), QString()));
  SetRegions(TextToRegions(config->ReadString(QStringLiteral("Regions"), QStringLiteral("0"))));
  fDSPPlugins->SetConfig(config->ReadSubSection(QStringLiteral("DSPPlugin")));
}

void TBaseEncoderConnection::DoActivate() {
  if (fState != TEncoderConnectionState::ecsDisconnected) return;
  // The connecting state is set before the hook runs, so that a state set by Connect itself is not
  // overwritten afterwards.
  SetState(TEncoderConnectionState::ecsConnecting);
  Connect();
}

// The hook runs while the old state is still visible; only then are the state and the listener
// count reset. A connection that is already disconnected skips all of it.
void TBaseEncoderConnection::DoDeactivate() {
  if (fState == TEncoderConnectionState::ecsDisconnected) return;
  Disconnect();
  SetState(TEncoderConnectionState::ecsDisconnected);
  SetListeners(0);
}

// ---------------------------------------------------------------------------------------------
// TEncoderConnectionList

TEncoderConnectionList::TEncoderConnectionList(Ref<IInstanceData> instance) : TConfigObjectList(std::move(instance)) {}

const TPersistentClass& TEncoderConnectionList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TEncoderConnectionList>(
      &TConfigObjectList::PersistentClass(),
      [](TFieldTable<TEncoderConnectionList>& f) { f.XMLNodeName(QStringLiteral("EncoderConnections")); });
  return cls;
}

Ref<IBaseList> TEncoderConnectionList::CreateEmpty() { return CreatePassive<TEncoderConnectionList>(GetInstance()); }

Ref<IEncoderConnection> TEncoderConnectionList::GetItem(int iIndex) {
  return Supports<IEncoderConnection>(TConfigObjectList::GetItem(iIndex));
}

Ref<IBassMixer> TEncoderConnectionList::GetEncoderStream() { return GetLocked(fEncoderStream); }

// The mixer is remembered as well as handed out, because BeforeInsert gives it to connections that
// join later. Null detaches every connection.
void TEncoderConnectionList::SetEncoderStream(const Ref<IBassMixer>& iValue) {
  TUpdateScope update(*this);
  if (iValue == fEncoderStream) return;
  fEncoderStream = iValue;
  for (int i = 0; i < GetCount(); ++i) GetItem(i)->SetEncoderStream(iValue);
}

void TEncoderConnectionList::SetStreamTitle(const QString& iTitle, bool iImmediately) {
  TReadScope read(*this);
  for (int i = 0; i < GetCount(); ++i) GetItem(i)->SetStreamTitle(iTitle, iImmediately);
}

// Every connection is told, whatever the region; each one checks the region against its own set.
void TEncoderConnectionList::ItemStarted(const Ref<IPlaylistItem>& iItem, uint8_t iRegion) {
  TReadScope read(*this);
  for (int i = 0; i < GetCount(); ++i) GetItem(i)->ItemStarted(iItem, iRegion);
}

// An active list attaches a connection to the current mixer before it becomes an item. A passive
// list only holds its items and leaves their audio alone.
void TEncoderConnectionList::BeforeInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) {
  TConfigObjectList::BeforeInsert(item, metadata, index);
  if (IsPassive()) return;
  if (auto connection = Supports<IEncoderConnection>(item)) connection->SetEncoderStream(fEncoderStream);
}

}  // namespace velora
