/*
 * Runs external audio code on a channel in two ways: LV2 plug-ins through lilv, kept under the
 * class ID "VST", and a Stereo Tool library opened with dlopen. Each installs a callback in
 * DoConnect that shares ownership of its running state, so a render still under way never sees
 * that state freed. LV2 instances are built at every connect from the stored parameters and
 * released at disconnect, whereas the Stereo Tool processor is made once in the constructor and
 * kept across connects. One mutex guards the lilv world and another the table of loaded libraries;
 * the render callbacks take neither.
 */
#include "engine/dsp/external_dsp.h"

#include <dlfcn.h>
#include <lilv/lilv.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/text_format.h"
#include "engine/audio_device_base.h"
#include "engine/bass_helpers.h"
#include "framework/translate.h"

namespace velora {

namespace {

// ---- the LV2 world: lilv is not thread-safe, so every call on the world (and the loading and
// freeing of plug-in libraries, which touch it) runs under one lock.

std::mutex& WorldMutex() {
  // The mutex is not recursive: a function marked as running under it must not lock it again, and
  // no THost may lose its last reference while it is held, because ~THost locks it too.
  static std::mutex mutex;
  return mutex;
}

// Under WorldMutex. Loaded once with every installed plug-in (LV2_PATH, else the system's
// folders); bundles named by path are added to it as they are asked for.
LilvWorld* World() {
  // The first caller pays for reading all installed bundles; because it holds WorldMutex, other
  // threads wait for the finished world.
  static LilvWorld* world = [] {
    LilvWorld* w = lilv_world_new();
    lilv_world_load_all(w);
    return w;
  }();
  return world;
}

// Owns one node and frees it at the end of the scope, also when FailConnect leaves by an
// exception. Copying is disabled because two owners would free the same node twice.
struct TNode {
  explicit TNode(LilvNode* n) : node(n) {}
  ~TNode() { lilv_node_free(node); }
  TNode(const TNode&) = delete;
  TNode& operator=(const TNode&) = delete;
  LilvNode* node;
};

// Copies the text, so the node may be freed right afterwards; a null node gives an empty string.
QString NodeText(const LilvNode* node) {
  return node ? QString::fromUtf8(lilv_node_as_string(node)) : QString();
}

// Reports LV2 failures under the call name that DoConnect also uses for the channel. Being
// noreturn, it lets callers use a pointer straight after the null check that leads here.
[[noreturn]] void FailConnect(audio::ErrorCode code) {
  RaiseBassError(QStringLiteral("BASS_VST_ChannelSetDSP"), int(code));
}

// The plug-in a "Filename" names: a URI of an installed plug-in, or the absolute path of a bundle
// (its first plug-in). A relative path is never resolved against anything. Under WorldMutex.
const LilvPlugin* FindPlugin(const QString& filename) {
  LilvWorld* world = World();
  const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
  if (filename.startsWith(QLatin1Char('/'))) {
    const QFileInfo info(filename);
    if (!info.isDir()) return nullptr;
    const QString bundle =
        QUrl::fromLocalFile(info.absoluteFilePath() + QLatin1Char('/')).toString();
    TNode uri(lilv_new_uri(world, bundle.toUtf8().constData()));
    auto inBundle = [&]() -> const LilvPlugin* {
      LILV_FOREACH(plugins, i, plugins) {
        const LilvPlugin* plugin = lilv_plugins_get(plugins, i);
        if (lilv_node_equals(lilv_plugin_get_bundle_uri(plugin), uri.node)) return plugin;
      }
      return nullptr;
    };
    // A bundle on the system's LV2 path is known already; loading it again would replace it.
    if (const LilvPlugin* known = inBundle()) return known;
    lilv_world_load_bundle(world, uri.node);
    // Searches the same collection again, which loading has extended. A folder that holds no
    // plug-in still gives null.
    return inBundle();
  }
  // "amp.lv2" has no colon (-1) and ":amp" has it at 0; both are refused before lilv is asked to
  // parse them.
  const qsizetype colon = filename.indexOf(QLatin1Char(':'));
  if (colon <= 0) return nullptr;  // neither a URI nor an absolute path
  TNode uri(lilv_new_uri(world, filename.toUtf8().constData()));
  return lilv_plugins_get_by_uri(plugins, uri.node);
}

// Starts at 1 because GetHandle returns 0 to say that nothing is running.
std::atomic<uint32_t> gNextHostID{1};

}  // namespace

// ---- LV2 host

// The running instances and their buffers. The DSP callback holds it, so it lives until no render
// can call it any more; control threads reach only its atomics.
struct TBassVSTPlugin::THost {
  // The most frames an instance gets in one run. The buffers are allocated for this size at
  // connect time, so a longer render is split instead of growing them.
  static constexpr int kChunk = 1024;
  uint32_t ID = 0;
  QString Name;
  int ChannelsPerInstance = 1;
  std::vector<LilvInstance*> Instances;
  std::vector<uint32_t> ControlPorts;  // parameter i -> port index
  // The wanted value of each parameter, shared by all instances. Control threads write here and
  // the renderer copies from here, so neither touches the port memory while the other uses it. An
  // atomic cannot be moved, hence a plain array sized once.
  std::unique_ptr<std::atomic<float>[]> Targets;
  int ParamCount = 0;
  // Per instance: the control port memory, the control outputs' sink, the audio buffers
  // (ChannelsPerInstance x kChunk in and out).
  std::vector<std::vector<float>> Controls, Sinks, In, Out;

  // Runs when the last owner lets go, either fHost or the installed callback. It also cleans up
  // after a connect that failed half-way, as Instances holds only those that were really made.
  ~THost() {
    std::lock_guard lock(WorldMutex());
    for (LilvInstance* instance : Instances) {
      lilv_instance_deactivate(instance);
      lilv_instance_free(instance);
    }
  }

  // The rendering thread: no lock, no allocation.
  void Process(float* samples, int frames, int channels) {
    // A render with another channel count than the one connected would index past the instances'
    // channels, so its samples are left as they are.
    if (channels != ChannelsPerInstance * int(Instances.size())) return;
    // 2500 frames are run as 1024, 1024 and 452.
    for (int start = 0; start < frames; start += kChunk) {
      const int n = std::min(kChunk, frames - start);
      for (size_t k = 0; k < Instances.size(); ++k) {
        float* in = In[k].data();
        for (int j = 0; j < ChannelsPerInstance; ++j) {
          // Instance k owns a run of neighbouring channels: with two channels per instance, k = 1
          // and j = 1 give channel 3. The loop below turns the interleaved samples into one block
          // of kChunk floats per channel, the layout the ports were connected to.
          const int c = int(k) * ChannelsPerInstance + j;
          for (int f = 0; f < n; ++f) in[j * kChunk + f] = samples[(start + f) * channels + c];
        }
        // Values are taken over once per chunk, so a change is heard at most 1024 frames later.
        // Relaxed order is enough because each value stands alone and guards no other data.
        for (int i = 0; i < ParamCount; ++i)
          Controls[k][size_t(i)] = Targets[size_t(i)].load(std::memory_order_relaxed);
        lilv_instance_run(Instances[k], uint32_t(n));
        const float* out = Out[k].data();
        for (int j = 0; j < ChannelsPerInstance; ++j) {
          const int c = int(k) * ChannelsPerInstance + j;
          // Writing back in place is fine while other instances still have to run, since each one
          // reads and writes only its own channels.
          for (int f = 0; f < n; ++f) samples[(start + f) * channels + c] = out[j * kChunk + f];
        }
      }
    }
  }
};

TBassVSTPlugin::TBassVSTPlugin(Ref<IInstanceData> instance)
    : TStreamAndFileDSPPluginKind(std::move(instance)) {}

// Has to happen in this destructor: once it has ended, a virtual call from a base class no longer
// reaches DoDisconnect of this class.
TBassVSTPlugin::~TBassVSTPlugin() { StopBeforeDestruction(); }

const TClassInfo& TBassVSTPlugin::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBassVSTPlugin>({ClassIDAttribute(QStringLiteral("VST")),
                                        ClassDescriptionAttribute(QStringLiteral("VST Plugin"))});
  return info;
}

const TPersistentClass& TBassVSTPlugin::PersistentClass() {
  // Only the file name is a declared field. The number of parameters depends on the plug-in, so
  // DoGetConfig and DoSetConfig handle those themselves.
  static const TPersistentClass cls = TPersistentClass::Declare<TBassVSTPlugin>(
      &TBaseBassDSPPlugin::PersistentClass(), [](TFieldTable<TBassVSTPlugin>& f) {
        f.String(QStringLiteral("Filename"), &TBassVSTPlugin::fFilename);
      });
  return cls;
}

std::vector<TLV2PluginInfo> InstalledLV2Plugins() {
  std::vector<TLV2PluginInfo> result;
  {
    std::lock_guard lock(WorldMutex());
    const LilvPlugins* plugins = lilv_world_get_all_plugins(World());
    LILV_FOREACH(plugins, i, plugins) {
      const LilvPlugin* plugin = lilv_plugins_get(plugins, i);
      // The name is a new node that the caller must free, while the URI node belongs to the
      // plug-in and must not be freed.
      LilvNode* name = lilv_plugin_get_name(plugin);
      result.push_back({NodeText(name), NodeText(lilv_plugin_get_uri(plugin))});
      lilv_node_free(name);
    }
  }
  // Sorted outside the lock, since the entries are copies by now. Names that differ only in case
  // count as equal, and the URI then settles their order, which keeps the list the same from call
  // to call.
  std::sort(result.begin(), result.end(), [](const TLV2PluginInfo& a, const TLV2PluginInfo& b) {
    const int byName = QString::compare(a.Name, b.Name, Qt::CaseInsensitive);
    return byName != 0 ? byName < 0 : a.URI < b.URI;
  });
  return result;
}

uint32_t TBassVSTPlugin::GetHandle() {
  TReadScope read(*this);
  return fHost ? fHost->ID : 0;
}

QString TBassVSTPlugin::GetDescription() {
  if (fHost) return fHost->Name.left(80);
  return fFilename;
}

// While nothing runs, this counts the stored values, which can be zero for a plug-in that has
// never been connected.
int TBassVSTPlugin::GetParamCount() {
  TReadScope read(*this);
  return fHost ? fHost->ParamCount : int(fParams.size());
}

float TBassVSTPlugin::GetParam(int index) {
  TReadScope read(*this);
  if (fHost)
    return index >= 0 && index < fHost->ParamCount ? fHost->Targets[size_t(index)].load() : 0.0f;
  return index >= 0 && index < int(fParams.size()) ? fParams[size_t(index)] : 0.0f;
}

// With a running host only its target changes; fParams follows at the next RefreshParams. Without
// one the stored value changes, but the list never grows here, so an index beyond it is ignored.
void TBassVSTPlugin::SetParam(int index, float value) {
  TUpdateScope update(*this);
  if (fHost) {
    if (index >= 0 && index < fHost->ParamCount) fHost->Targets[size_t(index)].store(value);
  } else if (index >= 0 && index < int(fParams.size())) {
    fParams[size_t(index)] = value;
  }
}

// Brings the stored values up to date with the running ones. Without a host it leaves them alone,
// so parameters loaded for a plug-in that is switched off are not lost.
void TBassVSTPlugin::RefreshParams() {
  if (!fHost) return;
  fParams.resize(size_t(fHost->ParamCount));
  for (int i = 0; i < fHost->ParamCount; ++i) fParams[size_t(i)] = fHost->Targets[size_t(i)].load();
}

void TBassVSTPlugin::DoConnect() {
  std::shared_ptr<audio::Channel> channel = AttachedChannel("BASS_VST_ChannelSetDSP");
  const int channels = fAttachedChannelInfo.channels;
  const int rate = fAttachedChannelInfo.sampleRate;
  // Declared before the lock is taken, so that an exception below first releases WorldMutex and
  // then destroys the host. In the other order ~THost would wait for a mutex its own thread holds.
  auto host = std::make_shared<THost>();
  QString library;
  {
    std::lock_guard lock(WorldMutex());
    LilvWorld* world = World();
    const LilvPlugin* plugin = FindPlugin(fFilename);
    if (!plugin) FailConnect(audio::ErrorCode::CannotOpenFile);
    // We offer the host features of none: a plug-in that requires one cannot run here.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    const bool needsFeatures = lilv_nodes_size(required) > 0;
    lilv_nodes_free(required);
    if (needsFeatures) FailConnect(audio::ErrorCode::UnsupportedFileFormat);
    TNode audioClass(lilv_new_uri(world, LILV_URI_AUDIO_PORT));
    TNode controlClass(lilv_new_uri(world, LILV_URI_CONTROL_PORT));
    TNode inputClass(lilv_new_uri(world, LILV_URI_INPUT_PORT));
    TNode optional(lilv_new_uri(world, LILV_NS_LV2 "connectionOptional"));
    // Port indices by role. ControlPorts and defaults grow together, so parameter i has its port
    // and its default at the same position.
    std::vector<uint32_t> audioIn, audioOut, controlOut;
    std::vector<float> defaults;
    const uint32_t portCount = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(portCount), maximum(portCount), def(portCount);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), def.data());
    for (uint32_t p = 0; p < portCount; ++p) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
      const bool input = lilv_port_is_a(plugin, port, inputClass.node);
      if (lilv_port_is_a(plugin, port, audioClass.node)) {
        (input ? audioIn : audioOut).push_back(p);
      } else if (lilv_port_is_a(plugin, port, controlClass.node)) {
        if (input) {
          host->ControlPorts.push_back(p);
          // lilv reports a missing range value as NaN. The default is used if there is one, then
          // the minimum, then 0: a port with no default and a minimum of -12 starts at -12.
          defaults.push_back(std::isnan(def[p]) ? (std::isnan(minimum[p]) ? 0.0f : minimum[p])
                                                : def[p]);
        } else {
          controlOut.push_back(p);
        }
      } else if (!lilv_port_has_property(plugin, port, optional.node)) {
        FailConnect(audio::ErrorCode::UnsupportedFileFormat);
      }
    }
    // The plug-in is repeated until it covers the channel. Six channels with a stereo plug-in give
    // three instances and two channels with a mono one give two, but a stereo plug-in on a mono
    // channel leaves a remainder and is refused, as is one with unequal inputs and outputs.
    int instances = 0;
    if (audioIn.size() == audioOut.size() && !audioIn.empty() &&
        channels % int(audioIn.size()) == 0) {
      host->ChannelsPerInstance = int(audioIn.size());
      instances = channels / host->ChannelsPerInstance;
    }
    if (instances <= 0) FailConnect(audio::ErrorCode::UnsupportedFileFormat);
    host->ID = gNextHostID.fetch_add(1);
    LilvNode* name = lilv_plugin_get_name(plugin);
    host->Name = NodeText(name);
    lilv_node_free(name);
    char* path =
        lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr);
    // The library path is only needed for the log message; the string lilv returned is freed once
    // it has been copied.
    library = QString::fromLocal8Bit(path ? path : "");
    lilv_free(path);
    host->ParamCount = int(host->ControlPorts.size());
    host->Targets = std::make_unique<std::atomic<float>[]>(size_t(host->ParamCount));
    // Stored values win over the plug-in's defaults, up to its own count.
    for (int i = 0; i < host->ParamCount; ++i)
      host->Targets[size_t(i)].store(i < int(fParams.size()) ? fParams[size_t(i)]
                                                             : defaults[size_t(i)]);
    for (int k = 0; k < instances; ++k) {
      LilvInstance* instance = lilv_plugin_instantiate(plugin, double(rate), nullptr);
      if (!instance) FailConnect(audio::ErrorCode::CannotOpenFile);  // the rest is freed by ~THost
      host->Instances.push_back(instance);
      // The ports below point into these inner vectors. Growing the outer vectors moves the inner
      // ones without moving their data, but an inner vector must never be resized once it is
      // connected.
      host->Controls.emplace_back(size_t(host->ParamCount));
      host->Sinks.emplace_back(controlOut.size());
      host->In.emplace_back(size_t(host->ChannelsPerInstance * THost::kChunk));
      host->Out.emplace_back(size_t(host->ChannelsPerInstance * THost::kChunk));
      for (int i = 0; i < host->ParamCount; ++i) {
        // Filled before connecting, so the plug-in already finds its real values in the port when
        // it is activated.
        host->Controls[size_t(k)][size_t(i)] = host->Targets[size_t(i)].load();
        lilv_instance_connect_port(instance, host->ControlPorts[size_t(i)],
                                   &host->Controls[size_t(k)][size_t(i)]);
      }
      // Control outputs are not used, yet the plug-in writes to them on each run and needs valid
      // memory there.
      for (size_t i = 0; i < controlOut.size(); ++i)
        lilv_instance_connect_port(instance, controlOut[i], &host->Sinks[size_t(k)][i]);
      for (int j = 0; j < host->ChannelsPerInstance; ++j) {
        lilv_instance_connect_port(instance, audioIn[size_t(j)],
                                   host->In[size_t(k)].data() + j * THost::kChunk);
        lilv_instance_connect_port(instance, audioOut[size_t(j)],
                                   host->Out[size_t(k)].data() + j * THost::kChunk);
      }
      // Comes after all the ports above are connected and before the callback exists, so no render
      // can run an instance that is not active.
      lilv_instance_activate(instance);
    }
  }
  EngineSystemLog(
      GetInstance(), lcInfo,
      FillS(Tr("Loaded LV2 plug-in %s (%s) from %s"), {host->Name, fFilename, library}));
  // The callback gets its own reference and never goes through fHost or the plug-in object.
  std::shared_ptr<THost> running = host;
  fDSP = BassCall("BASS_VST_ChannelSetDSP", [&] {
    return channel->SetDsp([running](float* samples, int frames,
                                     int count) { running->Process(samples, frames, count); },
                           fAttachedPriority);
  });
  // Set only after the callback is installed. If that raises, fHost stays empty and the new
  // instances are freed on the way out.
  fHost = std::move(host);
}

void TBassVSTPlugin::DoDisconnect() {
  // Must come first, while the host still exists, or changes made since the last refresh would be
  // lost. After a connect that failed there is no host, and the stored values stay as they are.
  RefreshParams();
  RemoveInstalledDSP();
  fHost.reset();  // the instances go once no render can reach them
}

Ref<IConfigValues> TBassVSTPlugin::DoGetConfig() {
  // Changes made while running exist only in the host's targets, so they are fetched before
  // saving.
  RefreshParams();
  Ref<IConfigValues> values = TStreamAndFileDSPPluginKind::DoGetConfig();
  // Written with "." whatever the locale (the reader takes "," too), so a change of locale keeps
  // them.
  for (size_t i = 0; i < fParams.size(); ++i)
    values->WriteFloat(QStringLiteral("Param%1").arg(i), fParams[i]);
  return values;
}

void TBassVSTPlugin::DoSetConfig(const Ref<IConfigValues>& config) {
  TStreamAndFileDSPPluginKind::DoSetConfig(config);
  std::vector<float> params;
  // The count is not stored: reading stops at the first missing key. With Param0, Param1 and
  // Param3 present, two values are loaded.
  for (int i = 0;; ++i) {
    const QString key = QStringLiteral("Param%1").arg(i);
    if (config->ReadString(key, QString()).isEmpty()) break;
    params.push_back(config->ReadFloat(key, 0.0f));
  }
  // The loaded values go into the targets of a running host as well, because the RefreshParams in
  // DoDisconnect would otherwise replace them with the old ones.
  fParams = std::move(params);
  // An installed plug-in takes the loaded values when the change restarts it.
  if (fHost)
    for (int i = 0; i < fHost->ParamCount && i < int(fParams.size()); ++i)
      fHost->Targets[size_t(i)].store(fParams[size_t(i)]);
}

// ---- Stereo Tool host

// The library's entry points (outside the file's anonymous namespace: the plug-in's processor,
// a member of an exported class, holds them).
struct TStereoToolLibrary {
  QString Path;
  // A processor made by Create is released with Delete from the same library, which is why
  // TProcessor keeps the two together.
  void* (*Create)(const char* key) = nullptr;
  void (*Delete)(void* processor) = nullptr;
  void (*Process)(void* processor, float* samples, int32_t samplesPerChannel, int32_t channels,
                  int32_t sampleRate) = nullptr;
  bool (*LoadPreset)(void* processor, const char* path, int32_t type) = nullptr;
  bool (*SetBuiltInPreset)(void* processor, int32_t number) = nullptr;
  bool (*GetBuiltInPresetName)(void* processor, int32_t index, int32_t* indent, uint8_t* flag,
                               char* name) = nullptr;
  // The library's own editor, when it has one: made for a processor, shown inside a native window
  // of ours (its X11 id), sized in that window's pixels.
  void* (*EditorCreate)(void* processor) = nullptr;
  void (*EditorShow)(void* editor, uintptr_t window) = nullptr;
  void (*EditorSetSize)(void* editor, int32_t width, int32_t height) = nullptr;
  void (*EditorDelete)(void* editor) = nullptr;
};

namespace {

std::mutex gStereoToolMutex;
std::map<QString, std::shared_ptr<TStereoToolLibrary>>
    gStereoTool;  // by path, kept loaded once loaded

// The library, loaded at the first call that finds it; a failure is tried again next time.
std::shared_ptr<TStereoToolLibrary> LoadStereoTool(const Ref<IInstanceData>& instance,
                                                   QString& error) {
  std::lock_guard lock(gStereoToolMutex);
  const QString path = StereoToolLibraryPath(instance);
  // The key is the path, so after the setting changes the new library is loaded beside the old
  // one, and processors made from the old one keep working.
  if (auto loaded = gStereoTool.find(path); loaded != gStereoTool.end()) return loaded->second;
  if (path.isEmpty()) {
    error = Tr("No Stereo Tool library is configured");
    return nullptr;
  }
  // Code is loaded only from an absolute path the user configured: never searched for, never
  // relative to the current folder.
  if (!QDir::isAbsolutePath(path)) {
    error = FillS(Tr("The Stereo Tool library must be given with an absolute path: %s"), {path});
    return nullptr;
  }
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a render; RTLD_LOCAL
  // keeps the library's symbols out of the lookup of libraries loaded later.
  void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    error = FillS(Tr("Cannot load the Stereo Tool library %s: %s"),
                  {path, QString::fromLocal8Bit(dlerror())});
    return nullptr;
  }
  auto library = std::make_shared<TStereoToolLibrary>();
  library->Path = path;
  // Takes the function type from the field it fills, so the cast always agrees with the
  // declaration in TStereoToolLibrary.
  auto resolve = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
    return function != nullptr;
  };
  if (!resolve(library->Create, "stereoTool_Create") ||
      !resolve(library->Delete, "stereoTool_Delete") ||
      !resolve(library->Process, "stereoTool_Process") ||
      !resolve(library->LoadPreset, "stereoTool_LoadPreset") ||
      !resolve(library->SetBuiltInPreset, "stereoTool_SetBuiltInPreset") ||
      !resolve(library->GetBuiltInPresetName, "stereoTool_GetBuiltInPresetName")) {
    error = FillS(Tr("The Stereo Tool library %s lacks its functions"), {path});
    // Not yet in the table and no processor made from it, so it can be unloaded. A library that
    // gets past this point stays open.
    dlclose(handle);
    return nullptr;
  }
  // The editor is all or nothing: a library with only some of its functions has none.
  if (!resolve(library->EditorCreate, "stereoTool_GUI_Create") ||
      !resolve(library->EditorShow, "stereoTool_GUI_Show") ||
      !resolve(library->EditorSetSize, "stereoTool_GUI_SetSize") ||
      !resolve(library->EditorDelete, "stereoTool_GUI_Delete")) {
    // The chain above stops at the first missing name and may have filled earlier fields. All four
    // are cleared because CreateEditor tests only EditorCreate.
    library->EditorCreate = nullptr;
    library->EditorShow = nullptr;
    library->EditorSetSize = nullptr;
    library->EditorDelete = nullptr;
  }
  gStereoTool[path] = library;
  EngineSystemLog(instance, lcInfo, FillS(Tr("Loaded the Stereo Tool library %s"), {path}));
  return library;
}

}  // namespace

QString StereoToolLibraryPath(const Ref<IInstanceData>& instance) {
  // A null instance, or one without services, gives an empty path, which LoadStereoTool reports as
  // not configured.
  auto services = std::dynamic_pointer_cast<IInstanceServices>(instance);
  if (!services) return {};
  return services->GetConfig()->ReadString(ccBASS, QStringLiteral("ExternalDSP"),
                                           QStringLiteral("StereoToolLibrary"), QString());
}

struct TStereoToolDSPPlugin::TProcessor {
  std::shared_ptr<TStereoToolLibrary> Library;
  void* Handle = nullptr;
  // The body runs before the members are destroyed, so Library is still there for the call. The
  // plug-in, its callback and any editor share the processor, and the last of them to let go
  // deletes it.
  ~TProcessor() {
    if (Handle) Library->Delete(Handle);
  }
};

TStereoToolDSPPlugin::TStereoToolDSPPlugin(Ref<IInstanceData> instance)
    : TStreamDSPPluginKind(std::move(instance)) {
  QString error;
  if (auto library = LoadStereoTool(GetInstance(), error)) {
    if (void* handle = library->Create(nullptr)) {
      // Made here and not at connect time, so the settings in the processor survive switching the
      // plug-in off and on.
      fProcessor = std::make_shared<TProcessor>();
      fProcessor->Library = library;
      fProcessor->Handle = handle;
    } else {
      error = Tr("The Stereo Tool library made no processor");
    }
  }
  // Without a processor the audio passes through unchanged; the user learns why once.
  if (!fProcessor) EngineSystemLog(GetInstance(), lcError, FillS(Tr("Stereo Tool: %s"), {error}));
}

TStereoToolDSPPlugin::~TStereoToolDSPPlugin() { StopBeforeDestruction(); }

const TClassInfo& TStereoToolDSPPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TStereoToolDSPPlugin>(
      {ClassIDAttribute(QStringLiteral("StereoTool")),
       ClassDescriptionAttribute(QStringLiteral("Stereo Tool"))});
  return info;
}

const TPersistentClass& TStereoToolDSPPlugin::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TStereoToolDSPPlugin>(
      &TBaseBassDSPPlugin::PersistentClass(), [](TFieldTable<TStereoToolDSPPlugin>& f) {
        f.OnOff(QStringLiteral("LoadPreset"), &TStereoToolDSPPlugin::fLoadPreset, false);
        f.String(QStringLiteral("PresetFilename"), &TStereoToolDSPPlugin::fPresetFilename);
        f.Enum(QStringLiteral("PresetFileSettings"), &TStereoToolDSPPlugin::fPresetFileSettings,
               QStringLiteral("Audio"));
        f.Integer(QStringLiteral("BuiltInPreset"), &TStereoToolDSPPlugin::fBuiltInPreset, 0);
      });
  return cls;
}

void* TStereoToolDSPPlugin::GetHandle() {
  TReadScope read(*this);
  return fProcessor ? fProcessor->Handle : nullptr;
}

void TStereoToolDSPPlugin::ProcessData(float* iBuffer, int iLengthBytes) {
  // The processor and the format were fixed at attach time; nothing here takes the lock.
  const std::shared_ptr<TProcessor> processor = fProcessor;
  // The length is in bytes and a sample is a 4-byte float: 4096 bytes in stereo are 1024 samples,
  // or 512 per channel.
  const int channels = fAttachedChannelInfo.channels;
  if (!processor || channels <= 0) return;
  processor->Library->Process(processor->Handle, iBuffer, iLengthBytes / 4 / channels, channels,
                              fAttachedChannelInfo.sampleRate);
}

QStringList TStereoToolDSPPlugin::GetBuiltInPresetNames(std::vector<int>* indents) {
  TReadScope read(*this);
  QStringList names;
  if (!fProcessor) return names;
  char name[1024];
  // The library does not tell how many presets there are; it is asked for rising numbers until it
  // returns false.
  for (int32_t index = 0;; ++index) {
    int32_t indent = 0;
    uint8_t flag = 0;
    name[0] = 0;
    if (!fProcessor->Library->GetBuiltInPresetName(fProcessor->Handle, index, &indent, &flag, name))
      break;
    // Ends the text at the last byte even if the library filled the whole buffer.
    name[sizeof(name) - 1] = 0;
    names << QString::fromLocal8Bit(name);
    // Added in step with the names, behind whatever the caller's vector already holds.
    if (indents) indents->push_back(indent);
  }
  return names;
}

namespace {

class TLibraryStereoToolEditor final : public TStereoToolEditor {
 public:
  TLibraryStereoToolEditor(std::shared_ptr<TStereoToolDSPPlugin::TProcessor> processor,
                           void* editor)
      : fProcessor(std::move(processor)), fEditor(editor) {}
  // Deletes the editor while fProcessor is still held. The function pointers need no check here,
  // as CreateEditor makes this object only for a library that has all four.
  ~TLibraryStereoToolEditor() override { fProcessor->Library->EditorDelete(fEditor); }
  void Show(uintptr_t window) override { fProcessor->Library->EditorShow(fEditor, window); }
  void SetSize(int width, int height) override {
    fProcessor->Library->EditorSetSize(fEditor, width, height);
  }

 private:
  // The editor works on its processor: it keeps it until the editor is deleted.
  std::shared_ptr<TStereoToolDSPPlugin::TProcessor> fProcessor;
  void* fEditor;
};

}  // namespace

std::unique_ptr<TStereoToolEditor> TStereoToolDSPPlugin::CreateEditor() {
  std::shared_ptr<TProcessor> processor;
  {
    TReadScope read(*this);
    // Only the pointer is copied under the lock. The library then builds its editor without
    // blocking other users of the plug-in, and the copy keeps the processor alive meanwhile.
    processor = fProcessor;
  }
  if (!processor || !processor->Library->EditorCreate) return nullptr;
  void* editor = processor->Library->EditorCreate(processor->Handle);
  if (!editor) return nullptr;
  return std::make_unique<TLibraryStereoToolEditor>(std::move(processor), editor);
}

void TStereoToolDSPPlugin::DoConnect() {
  std::shared_ptr<audio::Channel> channel = AttachedChannel("BASS_ChannelSetDSP");
  // The preset is loaded before the callback is installed, so no render runs during it. A file
  // name wins over the built-in number, and a failed load is only logged: the processor is still
  // installed with what it has.
  if (fProcessor && fLoadPreset && fFirstAttach) {
    bool loaded;
    if (!fPresetFilename.isEmpty())
      loaded = fProcessor->Library->LoadPreset(fProcessor->Handle,
                                               QFile::encodeName(fPresetFilename).constData(),
                                               10384 + int32_t(fPresetFileSettings));
    else
      loaded = fProcessor->Library->SetBuiltInPreset(fProcessor->Handle, fBuiltInPreset);
    if (!loaded)
      EngineSystemLog(GetInstance(), lcWarning,
                      Tr("Error loading Stereo Tool preset, returned false."));
  }
  if (fProcessor) {
    // Processor and rate are captured by value, so the rendering thread reads no member of the
    // plug-in and needs no lock.
    const std::shared_ptr<TProcessor> processor = fProcessor;
    const int rate = fAttachedChannelInfo.sampleRate;
    fDSP = BassCall("BASS_ChannelSetDSP", [&] {
      return channel->SetDsp(
          [processor, rate](float* samples, int frames, int channels) {
            processor->Library->Process(processor->Handle, samples, frames, channels, rate);
          },
          fAttachedPriority);
    });
  }
  // Later installations keep the processor's current settings.
  fFirstAttach = false;
}

void TStereoToolDSPPlugin::DoDisconnect() { RemoveInstalledDSP(); }

// Names the code a configuration entry would load, without loading it or checking that it exists.
// The type strings must match the class IDs declared above; other types give an empty list.
QStringList ExternalDSPCodeOf(const Ref<IInstanceData>& instance, const Ref<IConfigValues>& entry) {
  if (!entry) return {};
  const QString type = entry->ReadString(QStringLiteral("Type"), QString());
  QString file;
  if (type == QLatin1String("VST"))
    file = entry->ReadString(QStringLiteral("Filename"), QString());
  else if (type == QLatin1String("StereoTool"))
    file = StereoToolLibraryPath(instance);
  return file.isEmpty() ? QStringList() : QStringList{file};
}

QStringList ExternalDSPFilesNamed(const Ref<IConfigValuesList>& chain) {
  QStringList files;
  // A null chain gives an empty list. As no instance is passed, a Stereo Tool entry adds nothing
  // here: its path is in the program's configuration, not in the chain.
  for (int i = 0; chain && i < chain->GetCount(); ++i)
    files << ExternalDSPCodeOf(nullptr, chain->GetItem(i));
  return files;
}

// ---- module

const TClassInfo& TExternalDSPModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TExternalDSPModule>(
      {ClassIDAttribute(QStringLiteral("ExternalDSP")),
       ClassDescriptionAttribute(QStringLiteral("External DSP plugins"))});
  return info;
}

const TModuleClass& TExternalDSPModule::ModuleClass() {
  const QString stream = QString::fromLatin1(IBassStreamDSPPlugin::IID);
  const QString file = QString::fromLatin1(IBassFileDSPPlugin::IID);
  // The LV2 host is registered for stream and for file chains, the Stereo Tool for stream chains
  // only, matching the kind templates the two classes are built on.
  static const TModuleClass cls = TModuleClass::Declare<TExternalDSPModule>(
      {ProvidesClassAttribute<TStereoToolDSPPlugin>(stream, 0),
       ProvidesClassAttribute<TBassVSTPlugin>(stream, 0),
       ProvidesClassAttribute<TBassVSTPlugin>(file, 0)});
  return cls;
}

}  // namespace velora
