// What the rest of the program asks of the running instance beyond its message dispatcher: its
// folders and configuration, the class factory, the shared services (logger, remotes, databases,
// files, devices, serial ports, modules), the instance-wide state (name, options, on-air switch,
// PFL counters, regions, runtime data, time correction) and its own execution thread. The
// instance (TInstanceData, application/instance_data.h) implements this beside IInstanceData;
// services find it with a cast of the instance they were made with, and fall back to plain
// defaults without it (tools, tests).
#pragma once

#include <QString>
#include <QVariantList>
#include <vector>

#include "application/audio_device_config.h"
#include "application/module.h"
#include "framework/enum_helpers.h"
#include "framework/interface.h"
#include "framework/time_values.h"

namespace velora {

class IConfiguration;
class IDatabaseList;
class IFactory;
class IFileManager;
class ILogger;
class IModuleList;
class IPersistentStorage;
class IPlaylistItem;
class IRecycleBinPlaylist;
class IRemoteController;
class IRunnable;
class ISerialPortManager;
class IStandardAttributeList;
class IStrings;

// The instance-wide options (category "Velora", section "Options", one on/off key per member).
VELORA_ENUM(TGlobalOption, "go",
            (goStartNextEffectiveEnd, goFadeOutEffectiveEnd, goFadeOutToCueOut, goOutroEOFWarning, goStartOnAir,
             goSplashScreen, goRemotesForTagging, goDebugMode, goCompat3x, goFailsafeContainers,
             goReverseHookContainers, goControlPanelAutoSave, goSinglePropertiesDialog, goNoEventsDuringTimeSwitch,
             goHandleGrowingFiles, goRTLText),
            ("Regard Start Next marker as EOF", "Regard Fade Out marker as EOF", "Use Cue Out marker for end of fade",
             "Use Outro marker for EOF warning", "Start in ON AIR mode", "Show splash screen",
             "Enable remote controls in file tagger and database applications", "Debug mode",
             "Version 3.x compatibility mode", "Container playback ignores erroneous items",
             "Use reverse order in Hook Containers", "Auto-save changes made in Control Panel",
             "Only a single Item Properties dialog may be open at a time",
             "Do not execute any events during switch to standard time", "Enable detection of growing files",
             "Enable optimizations for right-to-left languages"))
using TGlobalOptions = TSet<TGlobalOption>;
// The options of an installation that names none.
inline constexpr TGlobalOptions kDefaultGlobalOptions{goFadeOutEffectiveEnd, goOutroEOFWarning, goStartOnAir,
                                                      goSplashScreen, goControlPanelAutoSave};

// The user-interface features the configuration can switch off (section "EnabledFeatures").
VELORA_ENUM(TVeloraFeature, "vf",
            (vfExtraPFL, vfProperties, vfSaveToTag, vfSaveToVMD, vfSaveToDatabase, vfMixdown, vfAttributeEditing,
             vfDirectoryContextMenu, vfRuntimePlaylistOptions, vfRuntimePlayerOptions),
            ("Extra PFL Player", "Item Properties dialog", "Save to Tag in Item Properties and PFL dialogs",
             "Save to VMD in Item Properties and PFL dialogs", "Save to Database in Item Properties and PFL dialogs",
             "Mixdown", "Attributes tab in Item Properties dialog", "Popup menus in folder browsers",
             "Option menus in playlist context menu", "Option menus in player context menu"))
using TVeloraFeatures = TSet<TVeloraFeature>;
inline constexpr TVeloraFeatures kDefaultVeloraFeatures{
    vfExtraPFL,         vfProperties, vfSaveToTag,        vfSaveToVMD,           vfSaveToDatabase,
    vfMixdown,          vfAttributeEditing, vfRuntimePlaylistOptions, vfRuntimePlayerOptions};

// The items the hook containers take from the repository (section "Repository").
VELORA_ENUM(TRepositoryItem, "ri", (riHookOpener, riHookSweeper, riHookCloser),
            ("Hook Opener", "Hook Sweeper", "Hook Closer"))

// The playlists, their players and the cart players the playout runs with.
struct TPlayoutConfig {
  int PlaybackControlCount = 0;
  std::vector<int> PlayerCount;  // one per playback control
  int CartPlayerCount = 0;
};

// The module that links instances over the network, when one is loaded: the instance hands it
// every network message it sends.
class INetworkSyncModule : public virtual IModule {
public:
  static constexpr const char* IID = "{FB8D477F-C6E6-4E73-B980-6BE02231AEAD}";
  virtual void SendNetworkMessage(const QString& iType, const Ref<IPersistentStorage>& iData) = 0;
};

class IInstanceServices : public virtual IInterface {
public:
  static constexpr const char* IID = "{34475066-4074-48A8-9ECA-795633274207}";

  // --- identity and folders ---
  // "T&B ZENTARO".
  virtual QString GetProductName() = 0;
  // The program's four version numbers; oBetaName is set empty.
  virtual void GetProductVersion(int& oMajor, int& oMinor, int& oRelease, int& oBuild, QString& oBetaName) = 0;
  // Display name and description; a change broadcasts "INSTANCE_CHANGE".
  virtual QString GetName() = 0;
  virtual void SetName(const QString& iValue) = 0;
  virtual QString GetDescription() = 0;
  virtual void SetDescription(const QString& iValue) = 0;
  virtual TInstanceConfigParts GetConfigParts() = 0;
  // With a trailing "/".
  virtual QString GetRootFolder() = 0;
  // The root folder + "config", without a trailing "/".
  virtual QString GetConfigFolder() = 0;
  virtual QString GetInstanceName() = 0;
  virtual QString GetIconText() = 0;
  virtual QString GetIconFolder() = 0;
  // The configured folder for temporary files (the system's by default).
  virtual QString GetTempDir() = 0;
  // A new name in the temporary folder: "Velora-" + a new braced GUID + iExtension (with its dot).
  virtual QString GetTempFilename(const QString& iExtension) = 0;

  // --- services (empty once the instance is finalized, or while their subsystem is missing) ---
  virtual Ref<IConfiguration> GetConfig() = 0;
  virtual IFactory* GetFactory() = 0;
  // Never empty while the instance lives; emptied when it is finalized.
  virtual IModuleList* GetModules() = 0;
  virtual Ref<ILogger> GetLogger() = 0;
  virtual Ref<IRemoteController> GetRemoteController() = 0;
  virtual Ref<IDatabaseList> GetDatabases() = 0;
  virtual Ref<IFileManager> GetFileManager() = 0;
  virtual Ref<ISerialPortManager> GetSerialPortManager() = 0;
  virtual Ref<IRecycleBinPlaylist> GetRecycleBin() = 0;
  virtual Ref<IStandardAttributeList> GetStandardAttributes() = 0;
  // The file named in section "Repository" as an item; empty when no file is set.
  virtual Ref<IPlaylistItem> GetRepositoryItem(TRepositoryItem iItem) = 0;

  // --- devices ---
  // The playback list for adtPlayback, the record list for adtRecording.
  virtual Ref<IAudioDeviceList> GetAudioDevices(TAudioDeviceType iDeviceType) = 0;
  virtual Ref<IPlaybackDeviceList> GetPlaybackDevices() = 0;
  virtual Ref<IRecordDeviceList> GetRecordDevices() = 0;
  virtual Ref<IAudioDeviceConfig> GetDeviceConfig() = 0;
  // Looks the device up in the playback device list: false when it is not there, else true with
  // its mute state.
  virtual bool FindPlaybackDevice(const QString& iDeviceID, bool& iMuted) = 0;
  // Lets the audio device configuration refresh its device lists.
  virtual void UpdateDevices() = 0;

  // --- regions ---
  // 0 to 255.
  virtual int GetActiveRegionCount() = 0;
  // A copy of the configured region names.
  virtual Ref<IStrings> GetRegionNames() = 0;
  // 255 names with iAll, else one per active region; a region without a name is "Region <n>".
  virtual Ref<IStrings> GetEffectiveRegionNames(bool iAll) = 0;

  // --- options and state ---
  // The setters change the running instance only; the configuration is not written.
  virtual TGlobalOptions GetOptions() = 0;
  virtual void SetOptions(TGlobalOptions iValue) = 0;
  virtual TVeloraFeatures GetFeatures() = 0;
  // Seconds.
  virtual double GetDefaultFadeDuration() = 0;
  virtual void SetDefaultFadeDuration(double iValue) = 0;
  virtual double GetEndMonDuration() = 0;
  virtual void SetEndMonDuration(double iValue) = 0;
  virtual TPlayoutConfig GetPlayoutConfig() = 0;

  virtual bool GetOnAir() = 0;
  // SetOnAirEx with an empty source.
  virtual void SetOnAir(bool iValue) = 0;
  // A change broadcasts "INSTANCE_ONAIRCHANGE" (new state, source) and runs the on-air or off-air
  // action list on the execution thread.
  virtual void SetOnAirEx(bool iValue, const QString& iSource) = 0;

  // The first request broadcasts "INSTANCE_PFLON" and runs the PFL-on action list, the end of the
  // last one "INSTANCE_PFLOFF" and the PFL-off list. Both return the new count; decrementing at 0
  // raises EAssertionFailed and changes nothing. The external counter does the same with
  // "INSTANCE_EXTPFLON"/"INSTANCE_EXTPFLOFF".
  virtual int IncPFLCount() = 0;
  virtual int DecPFLCount() = 0;
  virtual int GetPFLCount() = 0;
  virtual int IncExtPFLCount() = 0;
  virtual int DecExtPFLCount() = 0;
  virtual int GetExtPFLCount() = 0;

  // Empty when nothing is stored under the key (names compare without case).
  virtual QString GetRuntimeData(const QString& iKey) = 0;
  // A change broadcasts "RUNTIMEDATA_CHANGE" (key, value).
  virtual void SetRuntimeData(const QString& iKey, const QString& iValue) = 0;

  // The time correction (days) and the local clock plus it; neither waits for the instance lock.
  virtual TDateTime GetTimeCorrection() = 0;
  virtual void SetTimeCorrection(TDateTime iValue) = 0;
  virtual TDateTime FakeNow() = 0;

  // Every command line the configuration accepts (the instance's lock is held meanwhile).
  virtual Ref<IStrings> GetCommandList() = 0;

  // --- lifecycle and messages ---
  // Loads the modules, then the remotes, log interfaces and databases from the configuration.
  virtual void Initialize() = 0;
  // Takes everything apart again; a second call does nothing.
  virtual void Finalize() = 0;
  // Broadcast "INSTANCE_STARTUP" and "INSTANCE_SHUTDOWN".
  virtual void Startup() = 0;
  virtual void Shutdown() = 0;
  // Runs the code on the instance's own execution thread, after everything handed over before it.
  virtual void ExecuteAsync(const Ref<IRunnable>& iCode) = 0;
  // Broadcasts "NETWORKMSG" (type, "", data) and hands (type, data) to the network sync module.
  virtual void SendNetworkMessage(const QString& iType, const Ref<IPersistentStorage>& iData) = 0;
  // Sends a message to the instance's observers and broadcasts it.
  virtual void NotifyInstanceObservers(const QString& iMessageType, const QVariantList& iData) = 0;
};

}  // namespace velora
