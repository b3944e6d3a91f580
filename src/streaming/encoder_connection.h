// Encoder connections: the outputs of the streaming mixer (a streaming server, a recording, a
// further sound card...). Each takes a split of the mixer's master mix, folds the channels of the
// regional programmes it serves into its own down-mix (a small mixer holding the split through a
// matrix), runs its own DSP chain on it and hands the result to its sink.
//
// The down-mix must be pulled by something that keeps time: it plays into a device's mixer, by
// default the silent no-audio output at volume 0, whose clock then drives it; sinks read the same
// audio through a DSP on the down-mix (DSPs run before the channel's volume). Only the local audio
// output plays it audibly, into the device it feeds.
#pragma once

#include <QString>
#include <memory>

#include "application/config_object.h"
#include "application/config_object_list.h"
#include "audiolib/channel.h"
#include "engine/bass_mixer.h"
#include "engine/dsp/dsp_plugin.h"
#include "framework/byte_set.h"
#include "application/encoder_types.h"

namespace velora::audio {
class Mixer;
class SplitChannel;
}  // namespace velora::audio

namespace velora {

class IPlaylistItem;

class IEncoderConnection : public virtual IConfigObject {
public:
  static constexpr const char* IID = "{FA54A2F5-EB50-43D1-ABCE-91782E7DD920}";
  virtual Ref<IBassMixer> GetEncoderStream() = 0;
  // Attaches to the master mixer (building the down-mix) or, with none, detaches (freeing it).
  virtual void SetEncoderStream(const Ref<IBassMixer>& iValue) = 0;
  virtual QString GetCustomCaption() = 0;
  virtual void SetCustomCaption(const QString& iValue) = 0;
  virtual TSetOfByte GetRegions() = 0;
  // Rebuilds the channel matrix at once while attached.
  virtual void SetRegions(const TSetOfByte& iValue) = 0;
  virtual Ref<IBassDSPPluginList> GetDSPPlugins() = 0;
  virtual TEncoderConnectionState GetState() = 0;
  virtual int32_t GetListeners() = 0;
  virtual void SetStreamTitle(const QString& iTitle, bool iImmediately) = 0;
  // An item went on air in a region; passed on to the kind when the region is one of the connection's.
  virtual void ItemStarted(const Ref<IPlaylistItem>& iItem, uint8_t iRegion) = 0;
};

class IEncoderConnectionList : public virtual IConfigObjectList {
public:
  static constexpr const char* IID = "{61DA99D4-48CF-4F25-BF6A-8E632F637FD7}";
  virtual Ref<IEncoderConnection> GetItem(int iIndex) = 0;
  virtual Ref<IBassMixer> GetEncoderStream() = 0;
  virtual void SetEncoderStream(const Ref<IBassMixer>& iValue) = 0;
  virtual void SetStreamTitle(const QString& iTitle, bool iImmediately) = 0;
  virtual void ItemStarted(const Ref<IPlaylistItem>& iItem, uint8_t iRegion) = 0;
};

// The "Regions" text: ascending numbers joined by ", ", runs as "first-last".
QString RegionsToText(const TSetOfByte& regions);
TSetOfByte TextToRegions(const QString& text);

// The matrix that folds the regions of a master of `regionCount` regions of `regionChannels`
// channels each onto `outputChannels` channels: the sum of the selected regions, each through the
// standard mapping; regions at or above the count are left out. Rows = output channels.
std::vector<float> RegionDownmixMatrix(const TSetOfByte& regions, int regionCount, int regionChannels,
                                       int outputChannels);

class TBaseEncoderConnection : public TConfigObject, public virtual IEncoderConnection {
public:
  explicit TBaseEncoderConnection(Ref<IInstanceData> instance);
  ~TBaseEncoderConnection() override;

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetCaption() override;
  Ref<IBassMixer> GetEncoderStream() override;
  void SetEncoderStream(const Ref<IBassMixer>& iValue) override;
  QString GetCustomCaption() override;
  void SetCustomCaption(const QString& iValue) override;
  TSetOfByte GetRegions() override;
  void SetRegions(const TSetOfByte& iValue) override;
  Ref<IBassDSPPluginList> GetDSPPlugins() override { return fDSPPlugins; }
  TEncoderConnectionState GetState() override;
  int32_t GetListeners() override;
  void SetStreamTitle(const QString& iTitle, bool iImmediately) override;
  void ItemStarted(const Ref<IPlaylistItem>& iItem, uint8_t iRegion) override;

  // The down-mix the sink reads (none while detached).
  std::shared_ptr<audio::Mixer> GetDownmix();
  int GetEffectiveChannelCount();
  // The mixer the down-mix plays into now.
  Ref<IBassMixer> GetPlaybackMixer();

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void DoActivate() override;
  void DoDeactivate() override;

  // What each kind does to start and stop its sink (the update lock is held).
  virtual void Connect() {}
  virtual void Disconnect() {}
  virtual void DoItemStarted(const Ref<IPlaylistItem>& item, uint8_t region) {}
  virtual void DoSetStreamTitle(const QString& title, bool immediately) {}

  void SetState(TEncoderConnectionState state);
  void SetListeners(int32_t listeners);
  // Plugs the down-mix into `mixer` (taking it out of the one it played in) and keeps `mixer`
  // as the playback mixer; without a down-mix only the mixer is kept.
  void PlugDownmixInto(const Ref<IBassMixer>& mixer);
  // Mixer 0 of the silent no-audio output.
  Ref<IBassMixer> NoAudioMixer();
  // Makes the down-mix read `ms` behind the master's newest audio (as far as the master's buffer
  // holds), so that a device with a clock of its own keeps playing while a pass of the master's
  // puller comes late.
  void DelayDownmix(int ms);

  bool fMuteChannel = true;
  int32_t fForcedChannelCount = 0;

private:
  void FreeDownmix();
  void BuildMatrix();

  TEncoderConnectionState fState = TEncoderConnectionState::ecsDisconnected;
  int32_t fListeners = 0;
  QString fCustomCaption;
  Ref<IBassMixer> fPlaybackMixer;
  Ref<IBassMixer> fEncoderStream;
  std::shared_ptr<audio::SplitChannel> fSplitter;
  std::shared_ptr<audio::Mixer> fDownmix;
  int32_t fEffectiveChannelCount = 0;
  int64_t fDownmixStartTime = 0;
  TSetOfByte fRegions;
  Ref<IBassStreamDSPPluginList> fDSPPlugins;
};

class TEncoderConnectionList : public TConfigObjectList, public virtual IEncoderConnectionList {
public:
  explicit TEncoderConnectionList(Ref<IInstanceData> instance);

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QString::fromLatin1(IEncoderConnectionList::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(IEncoderConnection::IID); }
  Ref<IBaseList> CreateEmpty() override;

  Ref<IEncoderConnection> GetItem(int iIndex) override;
  Ref<IBassMixer> GetEncoderStream() override;
  void SetEncoderStream(const Ref<IBassMixer>& iValue) override;
  void SetStreamTitle(const QString& iTitle, bool iImmediately) override;
  void ItemStarted(const Ref<IPlaylistItem>& iItem, uint8_t iRegion) override;

protected:
  void BeforeInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) override;
  QString DeclaredSectionPrefix() const override { return QStringLiteral("Connection"); }

private:
  Ref<IBassMixer> fEncoderStream;
};

}  // namespace velora
