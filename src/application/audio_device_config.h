// The audio device configuration: which device each logical output and input plays on. A logical
// output or input is a node (a player's output, its pre-listen output, the default devices, an
// encoder's input...) registered by the part that owns it. The user assigns devices to nodes; a
// node without a working assignment falls back along its chain of default nodes to the list's
// default device. The resolved device of every node is cached and rebuilt whenever the nodes, the
// assignment or the device lists change, so the lookups that players make read only the cache.
//
// Stored form: category "devices", sections "Playback" and "Recording", one line per assigned node
// (node ID=device ID). The same two sections make up the assignment export file.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

#include "application/device_lists.h"
#include "framework/enum_helpers.h"
#include "framework/update_object.h"

namespace velora {

class IConfiguration;
class IStrings;

VELORA_ENUM(TAudioDeviceType, "adt", (adtPlayback, adtRecording), ())

// Change details of the device configuration.
inline constexpr uint32_t cdADCNodes = 1;       // nodes added or removed
inline constexpr uint32_t cdADCAssignment = 2;  // the assignment changed

// The node identifiers the configuration registers itself.
inline const QString kDefaultDeviceNode = QStringLiteral("Default");
inline const QString kDefaultPFLDeviceNode = QStringLiteral("DefaultPFL");

// One device per region entry: entry 0 the node's own device, entry r (1..255) its region r's.
using TRegionPlaybackDevices = std::array<Ref<IPlaybackDevice>, 256>;

// The identifier of region r's node of `nodeID` ("%s_Region%d").
QString RegionNodeID(const QString& nodeID, int region);

// The sections "Playback" and "Recording" of an assignment file (empty when missing).
void ReadDeviceAssignmentFile(const QString& iFilename, Ref<IStrings>& oPlayback,
                              Ref<IStrings>& oRecording);
// Replaces the two sections of the file (made when missing), keeping the rest and its encoding.
void WriteDeviceAssignmentFile(const QString& iFilename, IStrings& iPlayback, IStrings& iRecording);

struct TDeviceConfigNode {
  QString ID;
  // The node whose device is used without a working assignment; "NOAUDIO" names the no-audio
  // device, empty the list's default device.
  QString DefaultID;
  // Place in the tree of the devices page, levels separated by "\".
  QString ReadablePath;
  // The interface identifier a device must offer to be offered for this node.
  QString FilterGUID;
  // The devices page lists nodes by Priority, then Sequence (the order of registration).
  int Priority = 0;
  int Sequence = 0;
};

struct TDeviceConfigNodeInfo {
  TDeviceConfigNode Node;
  bool CacheValid = false;
  Ref<IAudioDevice> CacheDevice;
  // The device came from a fall-back, not from the node's own assignment.
  bool IsInherited = false;
};

// The nodes of one device type by identifier (exact case), in registration order.
class TDeviceConfigNodesDict {
 public:
  // EListError when the identifier is present already; the first node stays.
  void AddNode(const TDeviceConfigNode& node);
  // Adds copies of all nodes of `other`.
  void Assign(const TDeviceConfigNodesDict& other);
  // Removes every node whose identifier begins with `prefix` (exact case); the number removed.
  int DeleteByPrefix(const QString& prefix);
  // Resolves every node against the device list and the assignment (node ID=device ID). A chain of
  // fall-backs that returns to a node being resolved ends there with the list's default device
  // and is reported through `cycles` (the nodes of the chain, joined by " -> ").
  void UpdateCache(IAudioDeviceList& devices, IStrings& assignment, QStringList* cycles = nullptr);

  const TDeviceConfigNodeInfo* Find(const QString& id) const;
  bool Contains(const QString& id) const { return index_.contains(id); }
  int Count() const { return int(infos_.size()); }
  const TDeviceConfigNodeInfo& At(int index) const { return infos_[size_t(index)]; }

 private:
  enum class TResolve { Pending, Running, Done };
  void Resolve(size_t index, IAudioDeviceList& devices, IStrings& assignment,
               std::vector<TResolve>& state, QStringList& chain, QStringList* cycles);
  void Reindex();

  std::vector<TDeviceConfigNodeInfo> infos_;
  QHash<QString, size_t> index_;
};

struct TDeviceTypeInfo {
  Ref<IAudioDeviceList> DeviceList;
  TDeviceConfigNodesDict Nodes;
  Ref<IStrings> Assignment;
};

class IAudioDeviceConfig : public virtual IUpdateObject {
 public:
  static constexpr const char* IID = "{5B61984A-7526-4FD0-A5A6-2785FDA02A0B}";
  // Registers a node and, with iAutoAddRegions, one node per region of the instance ("%s_Region%d",
  // falling back to "DefaultPFL_Region%d" with iUseRegionPFL, else to iDefaultID's region node,
  // else to the base node). Nothing is registered when an identifier is taken already (EListError)
  // or the fall-backs would form a cycle (EMessage).
  virtual void AddNode(TAudioDeviceType iDeviceType, int iPriority, const QString& iID,
                       const QString& iDefaultID, const QString& iReadablePath,
                       const QString& iFilterGUID, bool iAutoAddRegions, bool iUseRegionPFL) = 0;
  virtual void DeleteNodesByPrefix(TAudioDeviceType iDeviceType, const QString& iPrefix) = 0;
  // A copy of the type's assignment.
  virtual Ref<IStrings> GetAssignment(TAudioDeviceType iDeviceType) = 0;
  // Replaces the assignment with a copy of iValue.
  virtual void SetAssignment(TAudioDeviceType iDeviceType, const Ref<IStrings>& iValue) = 0;
  virtual void SetSingleAssignment(TAudioDeviceType iDeviceType, const QString& iID,
                                   const QString& iDevice) = 0;
  virtual Ref<IAudioDevice> GetDefaultDevice(TAudioDeviceType iDeviceType) = 0;
  virtual Ref<IAudioDevice> GetNoAudioDevice(TAudioDeviceType iDeviceType) = 0;
  virtual Ref<IPlaybackDevice> GetNoAudioPlaybackDevice() = 0;
  virtual TRegionPlaybackDevices GetNoAudioPlaybackDevices() = 0;
  // A new unsorted list holding the playback no-audio device once per active region.
  virtual Ref<IPlaybackDeviceList> GetNoAudioRegionDevices() = 0;
  // Rebuilds the caches after devices were added or removed.
  virtual void UpdateDevices() = 0;
  // The node's resolved device; the type's default device for a node never registered.
  virtual Ref<IAudioDevice> GetAudioDevice(TAudioDeviceType iDeviceType, const QString& iID) = 0;
  virtual Ref<IPlaybackDevice> GetPlaybackDevice(const QString& iID) = 0;
  // A new unsorted list with the devices of iID's region nodes 1 to the active region count.
  virtual Ref<IPlaybackDeviceList> GetRegionDevices(const QString& iID) = 0;
  virtual TRegionPlaybackDevices GetPlaybackDevices(const QString& iID) = 0;
  virtual Ref<IRecordDevice> GetRecordDevice(const QString& iID) = 0;
  // The sections "Playback" and "Recording" of an ini file become the two assignments.
  virtual void LoadFromFile(const QString& iFilename) = 0;
  // Writes the two assignments as the sections "Playback" and "Recording", keeping the rest of an
  // existing file and its encoding.
  virtual void SaveToFile(const QString& iFilename) = 0;
};

class TAudioDeviceConfig : public TUpdateObject, public virtual IAudioDeviceConfig {
 public:
  // Reads the assignments from category "devices" and registers the default nodes. The device
  // lists are the instance's (still empty while the instance is being built); `regionNames` are
  // the instance's effective region names, one per active region.
  TAudioDeviceConfig(Ref<IInstanceData> instance, IConfiguration& configuration,
                     Ref<IPlaybackDeviceList> playbackDevices, Ref<IRecordDeviceList> recordDevices,
                     QStringList regionNames);
  ~TAudioDeviceConfig() override;

  void AddNode(TAudioDeviceType iDeviceType, int iPriority, const QString& iID,
               const QString& iDefaultID, const QString& iReadablePath, const QString& iFilterGUID,
               bool iAutoAddRegions, bool iUseRegionPFL) override;
  void DeleteNodesByPrefix(TAudioDeviceType iDeviceType, const QString& iPrefix) override;
  Ref<IStrings> GetAssignment(TAudioDeviceType iDeviceType) override;
  void SetAssignment(TAudioDeviceType iDeviceType, const Ref<IStrings>& iValue) override;
  void SetSingleAssignment(TAudioDeviceType iDeviceType, const QString& iID,
                           const QString& iDevice) override;
  Ref<IAudioDevice> GetDefaultDevice(TAudioDeviceType iDeviceType) override;
  Ref<IAudioDevice> GetNoAudioDevice(TAudioDeviceType iDeviceType) override;
  Ref<IPlaybackDevice> GetNoAudioPlaybackDevice() override;
  TRegionPlaybackDevices GetNoAudioPlaybackDevices() override;
  Ref<IPlaybackDeviceList> GetNoAudioRegionDevices() override;
  void UpdateDevices() override;
  Ref<IAudioDevice> GetAudioDevice(TAudioDeviceType iDeviceType, const QString& iID) override;
  Ref<IPlaybackDevice> GetPlaybackDevice(const QString& iID) override;
  Ref<IPlaybackDeviceList> GetRegionDevices(const QString& iID) override;
  TRegionPlaybackDevices GetPlaybackDevices(const QString& iID) override;
  Ref<IRecordDevice> GetRecordDevice(const QString& iID) override;
  void LoadFromFile(const QString& iFilename) override;
  void SaveToFile(const QString& iFilename) override;

  // A copy of the type's devices, nodes with their resolved devices, and assignment (for the
  // devices page).
  TDeviceTypeInfo GetTypeDeviceInfo(TAudioDeviceType iType);

 protected:
  void DoUpdate() override;

 private:
  TDeviceTypeInfo& Info(TAudioDeviceType type);
  // Checks and registers the node and its region nodes all at once (the caller holds the lock).
  void RegisterNodes(TAudioDeviceType type, int priority, const QString& id,
                     const QString& defaultID, const QString& readablePath,
                     const QString& filterGUID, bool autoAddRegions, bool useRegionPFL);
  void RebuildCaches();

  std::array<TDeviceTypeInfo, 2> fTypeDeviceInfo;
  int fSequence = 0;
  const QStringList fRegionNames;
};

}  // namespace velora
