// DSP plug-ins: configuration objects that install a sound processor (an effect or a DSP callback
// of the audio library) on one channel, and the chains that hold them in order. A stream chain is
// attached to a live channel (an encoder's or a mixdown's mixer) and processes whatever plays
// through it; a file chain turns a whole file into a new in-memory float WAV file.
//
// A plug-in is installed exactly while it is turned on (active and enabled) and attached to a
// channel; switching "Enabled" off bypasses it at once. Chain item n runs at DSP priority -3 x n
// (the library runs higher priorities first), the chain's input level is read at priority 1 and
// its output level at -999.
//
// Where a chain meets the engine: the owner of a channel (an encoder's mixer, a mixdown, later a
// source or a device) calls Attach(channel handle) once the channel exists and Detach() before it
// goes; nothing else is needed.
#pragma once

#include <QString>
#include <QVariant>
#include <QVector>
#include <cstdint>
#include <memory>
#include <vector>

#include "application/config_object_list.h"
#include "application/external_code.h"
#include "application/file_data.h"
#include "audiolib/channel.h"
#include "framework/class_attributes.h"
#include "framework/enum_helpers.h"
#include "framework/progress_indicator.h"

namespace velora {

class ILevelInfo;

// The change flag of a plug-in's parameters, downmix masks or channel.
inline constexpr uint32_t cdDSPParameters = 4096;

VELORA_ENUM(TBassDSPPluginCapability, "pc", (pcHandleFile, pcHandleStream, pcNeedsPreprocessing), ())
using TBassDSPPluginCapabilities = TSet<TBassDSPPluginCapability>;

// ptDBAsLinear: entered in dB, passed to the effect as the linear factor (0 at or below -999 dB).
VELORA_ENUM(TDSPParameterType, "pt", (ptLinear, ptDB, ptDBAsLinear, ptBool), ())

struct TDSPParameter {
  QString Name;         // the configuration key and identity
  QString Description;  // the label of the configuration form
  TDSPParameterType ParamType = ptLinear;
  QVariant MinValue, MaxValue;  // invalid for ptBool
  QVariant DefaultValue;
};
using TDSPParameterList = QVector<TDSPParameter>;
using TDSPParameterValues = QVariantList;

// 10^(dB/20); exactly 0 at or below -999 dB.
double DBToLinear(double dB);

class IBassDSPPlugin : public virtual IConfigObject {
public:
  static constexpr const char* IID = "{7DA02831-C8E6-4142-A96D-AA83C1E196E6}";
  virtual TBassDSPPluginCapabilities GetCapabilities() = 0;
  // Attaching to channel 0 detaches.
  virtual void Attach(audio::Handle iChannel, int iPriority) = 0;
  virtual void Detach() = 0;
  // A new level reading just before / after the plug-in; none when not attached.
  virtual Ref<ILevelInfo> GetLevelBefore() = 0;
  virtual Ref<ILevelInfo> GetLevelAfter() = 0;
};

class IBassStreamDSPPlugin : public virtual IBassDSPPlugin {
public:
  static constexpr const char* IID = "{1CF6FBBF-7D5B-4EB8-BDB7-766269F7D394}";
};

class IBassFileDSPPlugin : public virtual IBassDSPPlugin {
public:
  static constexpr const char* IID = "{E177318B-22D4-408C-A828-97A6213359C8}";
  // Runs over the decoding channel before the plug-in is installed on it (the normalizer measures).
  virtual void Preprocess(audio::Handle iChannel, const Ref<IProgressIndicator>& iProgressIndicator) = 0;
};

class IParameterizedDSPPlugin : public virtual IBassDSPPlugin {
public:
  static constexpr const char* IID = "{60AB62B7-CB5C-4C3C-92B7-F5DA2F5C4EB4}";
  virtual TDSPParameterList GetParameterList() = 0;
  virtual QVariant GetParameter(int iIndex) = 0;
  virtual void SetParameter(int iIndex, const QVariant& iValue) = 0;
  virtual TDSPParameterValues GetAllParameters() = 0;
  virtual void SetAllParameters(const TDSPParameterValues& iValue) = 0;
};

class IBassFXDSPPlugin : public virtual IParameterizedDSPPlugin {
public:
  static constexpr const char* IID = "{66FAD1E4-6E39-4228-B261-C69772C04B93}";
};

class IBassDSPPluginList : public virtual IConfigObjectList {
public:
  static constexpr const char* IID = "{CDD04EBA-691D-4C11-B5A1-D5C884C5939B}";
  virtual void Attach(audio::Handle iChannel) = 0;
  virtual void Detach() = 0;
  virtual Ref<ILevelInfo> GetLevelBefore() = 0;
  virtual Ref<ILevelInfo> GetLevelAfter() = 0;
  virtual Ref<IBassDSPPlugin> GetPlugin(int iIndex) = 0;
};

class IBassStreamDSPPluginList : public virtual IBassDSPPluginList {
public:
  static constexpr const char* IID = "{B57C2414-87BF-4B8F-8270-DE22B9B69039}";
};

class IBassFileDSPPluginList : public virtual IBassDSPPluginList {
public:
  static constexpr const char* IID = "{5425EFA3-FB6F-4374-9470-B560A9582768}";
  // The file through every enabled plug-in, as a new in-memory 32-bit float WAV file; the file
  // itself when no plug-in is enabled. A cancelled progress raises EAbort.
  virtual Ref<IFileData> ProcessFile(const Ref<IFileData>& iFile, const Ref<IProgressIndicator>& iProgressIndicator) = 0;
};

// The base of every plug-in: the life cycle (attach, turn on, turn off, detach).
class TBaseBassDSPPlugin : public TConfigObject, public virtual IBassDSPPlugin {
public:
  explicit TBaseBassDSPPlugin(Ref<IInstanceData> instance) : TConfigObject(std::move(instance)) {}
  ~TBaseBassDSPPlugin() override;

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  TBassDSPPluginCapabilities GetCapabilities() override;
  void Attach(audio::Handle iChannel, int iPriority) override;
  void Detach() override;
  Ref<ILevelInfo> GetLevelBefore() override;
  Ref<ILevelInfo> GetLevelAfter() override;

  // Read under the lock (tests and forms).
  audio::Handle GetAttachedChannel() { return GetLocked(fAttachedChannel); }
  int GetAttachedPriority() { return GetLocked(fAttachedPriority); }
  bool IsInstalled();

protected:
  void DoActivate() override;
  void DoDeactivate() override;
  // Installs the plug-in on fAttachedChannel at fAttachedPriority (the lock is held).
  virtual void DoConnect() {}
  // Removes it again; also called when DoConnect failed half-way.
  virtual void DoDisconnect() {}
  virtual TBassDSPPluginCapabilities DoGetCapabilities() { return {pcHandleFile, pcHandleStream}; }
  // IBassFileDSPPlugin's Preprocess, for the kinds that are file plug-ins (nothing in the base).
  virtual void DoPreprocess(audio::Handle iChannel, const Ref<IProgressIndicator>& iProgressIndicator) {}
  // Moves what is installed to another priority (effects and callbacks keep their state).
  virtual void DoSetPriority(int priority);
  // The live channel of fAttachedChannel ("BASS_ChannelGetInfo" names a failure).
  std::shared_ptr<audio::Channel> AttachedChannel(const char* callName) const;
  // Logs an error of the plug-in to the system log.
  void LogError(const QString& text);
  // Takes the installed DSP (fDSP) off the attached channel and forgets it; a channel that is
  // already gone took it with it.
  void RemoveInstalledDSP();

  audio::Handle fAttachedChannel = 0;
  int fAttachedPriority = 0;
  audio::ChannelInfo fAttachedChannelInfo;
  bool fIsTurnedOn = false;
  audio::DspId fDSP = 0;
};

// A plug-in with a list of numeric parameters, one configuration key each.
class TBaseParameterizedDSPPlugin : public TBaseBassDSPPlugin, public virtual IParameterizedDSPPlugin {
public:
  TBaseParameterizedDSPPlugin(Ref<IInstanceData> instance, TDSPParameterList parameters);

  TDSPParameterList GetParameterList() override;
  QVariant GetParameter(int iIndex) override;
  void SetParameter(int iIndex, const QVariant& iValue) override;
  TDSPParameterValues GetAllParameters() override;
  void SetAllParameters(const TDSPParameterValues& iValue) override;

protected:
  // Passes the current values to what is installed (the lock is held).
  virtual void ApplyParameters() {}
  void DoUpdate() override;
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;

  TDSPParameterList fParameterList;
  TDSPParameterValues fParameters;

private:
  void StoreParameter(int index, const QVariant& value);
};

// One 32-bit cell of an effect's parameter record.
struct TFXCell {
  bool IsInteger = false;
  float Float = 0;
  int32_t Integer = 0;
};

// An effect of the library's effect set, with the channel selector (-1, all channels) inserted
// into its parameter record at fChannelParamPos.
class TBaseBassFXDSPPlugin : public TBaseParameterizedDSPPlugin, public virtual IBassFXDSPPlugin {
public:
  TBaseBassFXDSPPlugin(Ref<IInstanceData> instance, TDSPParameterList parameters, int channelParamPos);
  ~TBaseBassFXDSPPlugin() override;

  // The values last written to the effect, as the error log shows them (tests, diagnostics).
  QStringList GetLastParameterText() { return GetLocked(fLastParameterText); }

protected:
  void DoConnect() override;
  void DoDisconnect() override;
  void ApplyParameters() override;
  // A hook on each value just before it is written.
  virtual void AdjustParameterValue(int index, double& value) {}
  // The effect for the attached channel's format.
  virtual std::shared_ptr<audio::Effect> CreateEffect() = 0;
  // Writes the record to the effect (the library's failure is an AudioError).
  virtual void SetEffectParameters(audio::Effect& effect, const std::vector<TFXCell>& record) = 0;

  int fChannelParamPos;
  std::shared_ptr<audio::Effect> fEffect;
  QStringList fLastParameterText;
};

// The interfaces a plug-in kind is registered under, on top of its implementation base.
template <class Base>
class TStreamDSPPluginKind : public Base, public virtual IBassStreamDSPPlugin {
public:
  using Base::Base;
};
template <class Base>
class TFileDSPPluginKind : public Base, public virtual IBassFileDSPPlugin {
public:
  using Base::Base;
  void Preprocess(audio::Handle iChannel, const Ref<IProgressIndicator>& iProgressIndicator) override {
    this->DoPreprocess(iChannel, iProgressIndicator);
  }
};
template <class Base>
class TStreamAndFileDSPPluginKind : public TFileDSPPluginKind<Base>, public virtual IBassStreamDSPPlugin {
public:
  using TFileDSPPluginKind<Base>::TFileDSPPluginKind;
};

// The persistent and class descriptions every concrete plug-in kind declares.
#define VELORA_DSP_PLUGIN_CLASS()                                                              \
  static const TClassInfo& ClassInfo();                                                        \
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }                     \
  static const TPersistentClass& PersistentClass();                                            \
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

// The chains.
// Its members may load code (the external hosts): an imported chain is shown to the user first.
class TBaseBassDSPPluginList : public TConfigObjectList, public virtual IBassDSPPluginList, public virtual IExternalCodeList {
public:
  explicit TBaseBassDSPPluginList(Ref<IInstanceData> instance);
  ~TBaseBassDSPPluginList() override;

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  void Attach(audio::Handle iChannel) override;
  void Detach() override;
  Ref<ILevelInfo> GetLevelBefore() override;
  Ref<ILevelInfo> GetLevelAfter() override;
  Ref<IBassDSPPlugin> GetPlugin(int iIndex) override;
  QStringList ExternalCodeOf(const Ref<IConfigValues>& iEntry) override;
  audio::Handle GetChannel() { return GetLocked(fChannel); }

protected:
  void BeforeRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index, bool clearing) override;
  void DoUpdate() override;

  audio::Handle fChannel = 0;
};

class TBassStreamDSPPluginList final : public TBaseBassDSPPluginList, public virtual IBassStreamDSPPluginList {
public:
  using TBaseBassDSPPluginList::TBaseBassDSPPluginList;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QString::fromLatin1(IBassStreamDSPPluginList::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(IBassStreamDSPPlugin::IID); }
  Ref<IBaseList> CreateEmpty() override;
};

class TBassFileDSPPluginList final : public TBaseBassDSPPluginList, public virtual IBassFileDSPPluginList {
public:
  using TBaseBassDSPPluginList::TBaseBassDSPPluginList;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetGUID() override { return QString::fromLatin1(IBassFileDSPPluginList::IID); }
  QString GetItemGUID() override { return QString::fromLatin1(IBassFileDSPPlugin::IID); }
  Ref<IBaseList> CreateEmpty() override;
  Ref<IFileData> ProcessFile(const Ref<IFileData>& iFile, const Ref<IProgressIndicator>& iProgressIndicator) override;
};

}  // namespace velora
