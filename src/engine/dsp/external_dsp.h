// The external DSP hosts: LV2 plug-ins through lilv under the "VST" class (its identifier, keys
// and "Param%d" values stay, "Filename" holds the plug-in's URI or the absolute path of its
// bundle), and the Stereo Tool broadcast processor, a vendor library opened with dlopen from the
// absolute path the configuration names. Both are plug-ins of the chains like any other. The
// Winamp DSP host has no Linux counterpart (no such plug-ins exist here) and is left out.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "application/module.h"
#include "engine/dsp/dsp_plugin.h"

namespace velora {

class IBassVSTPlugin : public virtual IBassDSPPlugin {
 public:
  static constexpr const char* IID = "{2D810B70-3239-4210-967F-62BCA6F5364B}";
  virtual QString GetFilename() = 0;
  virtual void SetFilename(const QString& iValue) = 0;
  // Non-zero while the plug-in is installed.
  virtual uint32_t GetHandle() = 0;
};

// An LV2 plug-in. Its control inputs are its parameters, numbered in port order; stereo or wider
// channels run one instance per channel (mono plug-ins) or per pair (stereo ones).
class TBassVSTPlugin final : public TStreamAndFileDSPPluginKind<TBaseBassDSPPlugin>,
                             public virtual IBassVSTPlugin {
 public:
  explicit TBassVSTPlugin(Ref<IInstanceData> instance);
  ~TBassVSTPlugin() override;
  VELORA_DSP_PLUGIN_CLASS()

  QString GetFilename() override { return GetLocked(fFilename); }
  void SetFilename(const QString& iValue) override {
    SetLocked(fFilename, iValue, cdCORestartCritical);
  }
  uint32_t GetHandle() override;
  // The plug-in's live parameters (the stored ones when not installed); an index past the count
  // is ignored. Stand-ins for the plug-in's own editor.
  int GetParamCount();
  float GetParam(int index);
  void SetParam(int index, float value);

 protected:
  QString GetDescription() override;
  void DoConnect() override;
  void DoDisconnect() override;
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;

 private:
  struct THost;
  // The stored values := the live ones, while installed.
  void RefreshParams();

  QString fFilename;
  std::vector<float> fParams;
  std::shared_ptr<THost> fHost;
};

// An installed LV2 plug-in: its name and URI (what "Filename" holds for it).
struct TLV2PluginInfo {
  QString Name;
  QString URI;
};
// The plug-ins installed where LV2 looks (LV2_PATH, else the system's folders), by name.
std::vector<TLV2PluginInfo> InstalledLV2Plugins();

VELORA_ENUM(TStereoToolSettingsType, "sts", (stsAudio, stsAudioFM, stsAllSettings, stsTotalIni),
            ("All audio settings", "All audio and FM settings", "All settings (import)",
             "Entire file"))

class IStereoToolDSPPlugin : public virtual IBassDSPPlugin {
 public:
  static constexpr const char* IID = "{EF9B8F91-49B7-4CA7-807D-60FF8B57EECC}";
  // The processor instance; empty without the library.
  virtual void* GetHandle() = 0;
  virtual void ProcessData(float* iBuffer, int iLengthBytes) = 0;
};

// Where the Stereo Tool library is configured: category "bass", section "ExternalDSP", key
// "StereoToolLibrary", an absolute path (a relative one is refused, never looked up).
QString StereoToolLibraryPath(const Ref<IInstanceData>& instance);

// The Stereo Tool library's own editor of one processor, shown inside a native window of ours and
// deleted with this object.
class TStereoToolEditor {
 public:
  virtual ~TStereoToolEditor() = default;
  // `window`: the native (X11) window the editor draws into.
  virtual void Show(uintptr_t window) = 0;
  // In the window's pixels.
  virtual void SetSize(int width, int height) = 0;
};

class TStereoToolDSPPlugin final : public TStreamDSPPluginKind<TBaseBassDSPPlugin>,
                                   public virtual IStereoToolDSPPlugin {
 public:
  explicit TStereoToolDSPPlugin(Ref<IInstanceData> instance);
  ~TStereoToolDSPPlugin() override;
  VELORA_DSP_PLUGIN_CLASS()

  void* GetHandle() override;
  void ProcessData(float* iBuffer, int iLengthBytes) override;
  // The built-in presets the library names, with their indent levels.
  QStringList GetBuiltInPresetNames(std::vector<int>* indents = nullptr);
  // The library's editor of this processor; empty without a processor or when the library has no
  // editor.
  std::unique_ptr<TStereoToolEditor> CreateEditor();

  struct TProcessor;

 protected:
  TBassDSPPluginCapabilities DoGetCapabilities() override { return {pcHandleStream}; }
  void DoConnect() override;
  void DoDisconnect() override;

 private:
  std::shared_ptr<TProcessor> fProcessor;
  bool fLoadPreset = false;
  QString fPresetFilename;
  TStereoToolSettingsType fPresetFileSettings = stsAudio;
  int32_t fBuiltInPreset = 0;
  bool fFirstAttach = true;
};

// The code a stored chain entry would load: the "Filename" of a "VST" entry, the configured
// library (StereoToolLibraryPath) of a "StereoTool" entry; empty for the built-in plug-ins.
QStringList ExternalDSPCodeOf(const Ref<IInstanceData>& instance, const Ref<IConfigValues>& entry);

// The plug-in files a stored chain would load (the "Filename" of its "VST" entries): with
// StereoToolLibraryPath, what an imported configuration must show the user before anything of it
// is loaded.
QStringList ExternalDSPFilesNamed(const Ref<IConfigValuesList>& chain);

// "ExternalDSP": registers the external hosts.
class TExternalDSPModule : public TModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
};

}  // namespace velora
