// What the instance services call of the now-playing publishers and the streaming encoder. The
// publishers (log interfaces) and the encoder module come with the streaming subsystem; until it is
// loaded the log interface list stays empty and the listener count reads 0.
#pragma once

#include <QString>
#include <cstdint>

#include "application/config_object.h"
#include "application/encoder_types.h"
#include "application/item_types.h"
#include "application/module.h"
#include "framework/byte_set.h"
#include "framework/enum_helpers.h"
#include "framework/time_values.h"

namespace velora {

VELORA_ENUM(TLogInterfaceOption, "lio", (lioDisableOffAir), ("Disable when off air"))
using TLogInterfaceOptions = TSet<TLogInterfaceOption>;

// A now-playing publisher. Each applies its own activity, item-type, region and on-air filters;
// any call may raise, and the log interface list catches and logs it.
class ILogInterface : public virtual IConfigObject {
public:
  static constexpr const char* IID = "{423A6BDA-D7FD-44D7-9995-07F7277E5892}";
  // Only items of these types, reports for these regions and (with lioDisableOffAir) plays that
  // started on air are published.
  virtual TPlaylistItemTypes GetIncludeItemTypes() = 0;
  virtual void SetIncludeItemTypes(TPlaylistItemTypes iValue) = 0;
  virtual TSetOfByte GetRegions() = 0;
  virtual void SetRegions(const TSetOfByte& iValue) = 0;
  virtual TLogInterfaceOptions GetOptions() = 0;
  virtual void SetOptions(TLogInterfaceOptions iValue) = 0;
  // `iItem` is the playlist item that started or stopped playing.
  virtual void StartLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID) = 0;
  virtual void StopLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID,
                       TTimeValue iDuration) = 0;
  // `iCategory` is the ordinal of the line's TLogCategory.
  virtual void SystemLog(int iCategory, const QString& iMessage) = 0;
};

class IBassMixer;
class IBassDSPPluginList;
class IEncoderConnectionList;
class ILevelInfo;

// The instance's streaming mixer: the separate mix that is streamed and recorded. Players feed
// its three mixer inputs, sound cards its three record inputs; its master reaches every encoder
// connection and, optionally, a local monitor output.
class IBassStreamingEncoder : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{E761031C-4833-41C7-918A-858FF6194692}";
  virtual int32_t GetSamplerate() = 0;
  virtual void SetSamplerate(int32_t iValue) = 0;
  // Level of the player inputs while the microphone is on, dB.
  virtual int32_t GetDuckLevel() = 0;
  virtual void SetDuckLevel(int32_t iValue) = 0;
  virtual int32_t GetDuckSpeed() = 0;
  virtual void SetDuckSpeed(int32_t iValue) = 0;
  virtual int32_t GetSilenceLevel() = 0;
  virtual void SetSilenceLevel(int32_t iValue) = 0;
  virtual int32_t GetHighPriorityFadeDuration() = 0;
  virtual void SetHighPriorityFadeDuration(int32_t iValue) = 0;
  virtual bool GetInputEnabled(TEncoderInput iInput) = 0;
  virtual void SetInputEnabled(TEncoderInput iInput, bool iValue) = 0;
  virtual bool GetLocalOutputEnabled() = 0;
  virtual void SetLocalOutputEnabled(bool iValue) = 0;
  virtual TEncoderOptions GetOptions() = 0;
  virtual void SetOptions(TEncoderOptions iValue) = 0;
  virtual TEncoderState GetState() = 0;
  virtual void Connect(bool iAsync) = 0;
  virtual void Disconnect() = 0;
  virtual Ref<IEncoderConnectionList> GetConnections() = 0;
  // Channels per region and regions of every mixer.
  virtual int32_t GetEffectiveChannelCount() = 0;
  virtual int32_t GetEffectiveRegionCount() = 0;
  virtual int32_t GetRegionCount() = 0;
  virtual Ref<IBassMixer> GetMixerInterface(TBassStreamingMixer iMixer) = 0;
  // Peak meters, made on first request: on one of the four mixers, or on one of the three mixer
  // inputs (a record input is an assertion error).
  virtual Ref<ILevelInfo> GetMixerLevelInfo(TBassStreamingMixer iMixer) = 0;
  virtual Ref<ILevelInfo> GetInputLevelInfo(TEncoderInput iInput) = 0;
  virtual Ref<IBassDSPPluginList> GetDSPPlugins(TEncoderDSPHook iHook) = 0;
  virtual Ref<IBassDSPPluginList> GetInputDSPPlugins(TEncoderInput iInput) = 0;
  // The sum of the connections' listener counts.
  virtual int32_t GetListeners() = 0;
  // Seconds since the master last rose above the silence level.
  virtual TTimeValue GetSilenceDuration() = 0;
};

// The module that runs the instance's streaming encoder.
class IEncoderModule : public virtual IModule {
public:
  static constexpr const char* IID = "{B8F6249C-A028-4401-8486-967B42DC0645}";
  virtual Ref<IBassStreamingEncoder> GetEncoder() = 0;
};

}  // namespace velora
