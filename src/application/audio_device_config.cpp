/*
 * Decides which audio device a named node uses, separately for playback and recording. A type has
 * its nodes, an assignment of device IDs to node IDs and a device list; a node without a usable
 * assignment takes the device of its fall-back node. The answers are worked out for all nodes
 * together and cached in them, so a lookup just reads under the read lock. Changes run inside an
 * update scope, and DoUpdate rebuilds the caches. The ini functions move assignments to and from a
 * file and leave its other sections alone.
 */
#include "application/audio_device_config.h"

#include <QFileInfo>
#include <QSet>

#include "application/ini_configuration.h"
#include "framework/error_log.h"
#include "framework/persistent_storage.h"
#include "framework/string_list.h"
#include "framework/strings.h"
#include "framework/translate.h"

namespace velora {

namespace {

constexpr int kMaxRegions = 255;

QString TypeKey(TAudioDeviceType type) { return TEnum<TAudioDeviceType>::ToKey(type); }

// A null source gives an empty list, which is why the code below can use Assignment without a null
// check.
Ref<IStrings> CopyOf(const Ref<IStrings>& source) {
  auto copy = TStringsAdapter::Create();
  if (source) copy->Assign(source);
  return copy;
}

QStringList TextsOf(IStrings& strings) {
  QStringList texts;
  // The read lock spans the count and the loop, so the indexes stay valid; it is released on the
  // exception path as well.
  strings.BeginRead();
  try {
    for (int i = 0; i < strings.GetCount(); ++i) texts << strings.GetItem(i);
  } catch (...) {
    strings.EndRead();
    throw;
  }
  strings.EndRead();
  return texts;
}

// The section name of an ini line "[name]"; empty when the line is none.
QString SectionHeader(const QString& line) {
  const QString trimmed = line.trimmed();
  if (trimmed.size() < 2 || !trimmed.startsWith(QLatin1Char('[')) ||
      !trimmed.endsWith(QLatin1Char(']')))
    return {};
  // "[ Playback ]" gives "Playback". "[]" gives an empty text and so counts as an ordinary line,
  // not as a header.
  return trimmed.mid(1, trimmed.size() - 2).trimmed();
}

bool IsSection(const QString& line, const QString& name) {
  const QString header = SectionHeader(line);
  return !header.isEmpty() && header.compare(name, Qt::CaseInsensitive) == 0;
}

// The "key=value" lines of one section of a plain ini file (values taken as they stand).
Ref<IStrings> ReadIniSection(const TStringList& lines, const QString& name) {
  auto values = TStringsAdapter::Create();
  // Set anew at each header, so lines from repeated sections of the same name are all collected.
  bool inSection = false;
  for (int i = 0; i < lines.Count(); ++i) {
    const QString line = lines.Get(i).trimmed();
    if (!SectionHeader(line).isEmpty()) {
      inSection = IsSection(line, name);
      continue;
    }
    if (!inSection || line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
    // Splits at the first "=", so "Main=a=b" has the key "Main" and the value "a=b". Lines without
    // "=" are dropped.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    values->Add(line.left(eq).trimmed() + QLatin1Char('=') + line.mid(eq + 1).trimmed());
  }
  return values;
}

// Replaces every section `name` of the file's lines by one holding `values`, at the place of the
// first; a file without it gets it at its end.
void ReplaceIniSection(TStringList& lines, const QString& name, const QStringList& values) {
  int insertAt = -1;
  for (int i = 0; i < lines.Count();) {
    if (!IsSection(lines.Get(i), name)) {
      ++i;
      continue;
    }
    // Later deletions all lie at or after this place, so it stays right. The index does not
    // advance after a deletion because the next line moves into it. With [A], x, [B], y, [A], z
    // and the name A, [B] and y remain and the new block goes in at 0.
    if (insertAt < 0) insertAt = i;
    lines.Delete(i);
    while (i < lines.Count() && SectionHeader(lines.Get(i)).isEmpty()) lines.Delete(i);
  }
  if (insertAt < 0) {
    // Keeps a blank line between the existing text and an appended section.
    if (lines.Count() > 0 && !lines.Get(lines.Count() - 1).trimmed().isEmpty())
      lines.Add(QString());
    insertAt = lines.Count();
  }
  QStringList block{QLatin1Char('[') + name + QLatin1Char(']')};
  block += values;
  // Stands in for the blank line deleted with the old section, so repeated saves do not make the
  // file grow.
  block += QString();
  for (const QString& line : block) lines.Insert(insertAt++, line);
}

}  // namespace

// Node "Player" and region 2 give "Player_Region2". Registration and lookup must both build the
// name here, or region nodes are not found.
QString RegionNodeID(const QString& nodeID, int region) {
  return QStringLiteral("%1_Region%2").arg(nodeID).arg(region);
}

// ---- TDeviceConfigNodesDict ----

void TDeviceConfigNodesDict::AddNode(const TDeviceConfigNode& node) {
  // Checked before either container changes, so a refused node leaves the index and the vector in
  // step.
  if (index_.contains(node.ID))
    throw EListError(QStringLiteral("Duplicate device node: %1").arg(node.ID));
  index_.insert(node.ID, infos_.size());
  infos_.push_back(TDeviceConfigNodeInfo{node, false, nullptr, false});
}

// Adds to the nodes already here and throws at the first ID both have. Cached devices are not
// taken over; UpdateCache has to run afterwards.
void TDeviceConfigNodesDict::Assign(const TDeviceConfigNodesDict& other) {
  for (const TDeviceConfigNodeInfo& info : other.infos_) AddNode(info.Node);
}

int TDeviceConfigNodesDict::DeleteByPrefix(const QString& prefix) {
  const size_t before = infos_.size();
  // A plain text match: "Player1" removes "Player1_Region2" but also "Player10". An empty prefix
  // removes all nodes.
  std::erase_if(infos_, [&](const TDeviceConfigNodeInfo& info) {
    return info.Node.ID.startsWith(prefix, Qt::CaseSensitive);
  });
  // Erasing shifts the later elements, so the stored positions have to be built again.
  if (infos_.size() != before) Reindex();
  return int(before - infos_.size());
}

void TDeviceConfigNodesDict::Reindex() {
  index_.clear();
  for (size_t i = 0; i < infos_.size(); ++i) index_.insert(infos_[i].Node.ID, i);
}

// The pointer leads into the vector and is good until nodes are next added or deleted.
const TDeviceConfigNodeInfo* TDeviceConfigNodesDict::Find(const QString& id) const {
  auto it = index_.constFind(id);
  return it == index_.cend() ? nullptr : &infos_[*it];
}

void TDeviceConfigNodesDict::UpdateCache(IAudioDeviceList& devices, IStrings& assignment,
                                         QStringList* cycles) {
  for (TDeviceConfigNodeInfo& info : infos_) {
    info.CacheValid = false;
    info.CacheDevice.reset();
    info.IsInherited = false;
  }
  std::vector<TResolve> state(infos_.size(), TResolve::Pending);
  QStringList chain;
  // A node may already be done because an earlier one fell back to it, so it is resolved once at
  // most.
  for (size_t i = 0; i < infos_.size(); ++i)
    if (state[i] == TResolve::Pending) Resolve(i, devices, assignment, state, chain, cycles);
}

// Depth first: an inheriting node has its fall-back resolved before it copies the device. chain
// holds the nodes now being resolved, outermost first, and state marks them as Running so that a
// loop is noticed.
void TDeviceConfigNodesDict::Resolve(size_t index, IAudioDeviceList& devices, IStrings& assignment,
                                     std::vector<TResolve>& state, QStringList& chain,
                                     QStringList* cycles) {
  TDeviceConfigNodeInfo& info = infos_[index];
  state[index] = TResolve::Running;
  chain.push_back(info.Node.ID);
  const QString assigned = assignment.GetValue(info.Node.ID);
  // An assigned ID that finds no device is treated like no assignment. The text stays stored, so
  // the device is used again at a later rebuild that finds it.
  Ref<IAudioDevice> device = assigned.isEmpty() ? nullptr : devices.FindByID(assigned);
  if (device) {
    info.CacheDevice = device;
    info.IsInherited = false;
  } else {
    info.IsInherited = true;
    const QString& fallBack = info.Node.DefaultID;
    auto other = fallBack.isEmpty() ? index_.cend() : index_.constFind(fallBack);
    // Tested before the nodes, so this ID means the silent device even if a node had the same
    // name.
    if (fallBack == kNoAudioDeviceID) {
      info.CacheDevice = devices.GetNoAudioDevice();
    } else if (other != index_.cend() && state[*other] == TResolve::Running) {
      // A chain that returns to a node being resolved has no device of its own to give.
      if (cycles)
        cycles->push_back(
            (chain.mid(chain.indexOf(fallBack)) << fallBack).join(QStringLiteral(" -> ")));
      // If A and B fall back to each other, B meets A still running, takes the default device, and
      // A then copies it; the report reads "A -> B -> A". RegisterNodes refuses such loops, but
      // AddNode of the dictionary does not check for them.
      info.CacheDevice = devices.GetDefaultDevice();
    } else if (other != index_.cend()) {
      if (state[*other] == TResolve::Pending)
        Resolve(*other, devices, assignment, state, chain, cycles);
      info.CacheDevice = infos_[*other].CacheDevice;
    } else {
      // Reached with an empty fall-back or one that names no registered node.
      info.CacheDevice = devices.GetDefaultDevice();
    }
  }
  info.CacheValid = true;
  state[index] = TResolve::Done;
  chain.pop_back();
}

// ---- TAudioDeviceConfig ----

TAudioDeviceConfig::TAudioDeviceConfig(Ref<IInstanceData> instance, IConfiguration& configuration,
                                       Ref<IPlaybackDeviceList> playbackDevices,
                                       Ref<IRecordDeviceList> recordDevices,
                                       QStringList regionNames)
    : TUpdateObject(std::move(instance)), fRegionNames(std::move(regionNames)) {
  fChangeMessage = QStringLiteral("AUDIODEVICECONFIG_CHANGE");
  Info(adtPlayback).DeviceList = std::move(playbackDevices);
  Info(adtRecording).DeviceList = std::move(recordDevices);
  // Nodes need not exist yet: an assignment is matched to them by ID when the caches are built.
  for (TAudioDeviceType type : {adtPlayback, adtRecording})
    Info(type).Assignment = CopyOf(configuration.ReadSectionValues(ccDevices, TypeKey(type)));

  const QString defaults = Tr("Default devices") + QLatin1Char('\\');
  const QString playbackIID = QString::fromLatin1(IPlaybackDevice::IID);
  RegisterNodes(adtPlayback, 0, kDefaultDeviceNode, QString(),
                defaults + Tr("Default playback device"), playbackIID, true, false);
  // The last argument has to stay false here: with true, each region of the PFL node would name
  // itself as its fall-back and be refused as a cycle.
  RegisterNodes(adtPlayback, 0, kDefaultPFLDeviceNode, kDefaultDeviceNode,
                defaults + Tr("Default PFL device"), playbackIID, true, false);
  RegisterNodes(adtRecording, 0, kDefaultDeviceNode, QString(),
                defaults + Tr("Default record device"), QString::fromLatin1(IRecordDevice::IID),
                false, false);
  // RegisterNodes does not fill the caches, so this has to come after all the nodes.
  RebuildCaches();
}

TAudioDeviceConfig::~TAudioDeviceConfig() { MarkDeleting(); }

TDeviceTypeInfo& TAudioDeviceConfig::Info(TAudioDeviceType type) {
  if (type != adtPlayback && type != adtRecording) throw ERangeError();
  return fTypeDeviceInfo[size_t(type)];
}

void TAudioDeviceConfig::RegisterNodes(TAudioDeviceType type, int priority, const QString& id,
                                       const QString& defaultID, const QString& readablePath,
                                       const QString& filterGUID, bool autoAddRegions,
                                       bool useRegionPFL) {
  TDeviceTypeInfo& info = Info(type);
  std::vector<TDeviceConfigNode> nodes{{id, defaultID, readablePath, filterGUID, priority, 0}};
  if (autoAddRegions) {
    if (fRegionNames.size() > kMaxRegions) throw ERangeError();
    for (int r = 1; r <= int(fRegionNames.size()); ++r) {
      // For "Player" with fall-back "Main", region 2 falls back to "Main_Region2", or to region 2
      // of the default PFL node if useRegionPFL is set. Without a fall-back it uses "Player"
      // itself.
      QString regionDefault = useRegionPFL           ? RegionNodeID(kDefaultPFLDeviceNode, r)
                              : !defaultID.isEmpty() ? RegionNodeID(defaultID, r)
                                                     : id;
      nodes.push_back({RegionNodeID(id, r), std::move(regionDefault),
                       readablePath + QLatin1Char('\\') + fRegionNames[r - 1], filterGUID, priority,
                       0});
    }
  }

  // Everything is checked before anything is registered, so a refused call leaves no half of it.
  QHash<QString, const TDeviceConfigNode*> added;
  for (const TDeviceConfigNode& node : nodes) {
    if (info.Nodes.Contains(node.ID) || added.contains(node.ID))
      throw EListError(QStringLiteral("Duplicate device node: %1").arg(node.ID));
    // Points into nodes, which must not grow from here on.
    added.insert(node.ID, &node);
  }
  auto fallBackOf = [&](const QString& nodeID) -> const QString* {
    if (const TDeviceConfigNode* node = added.value(nodeID)) return &node->DefaultID;
    if (const TDeviceConfigNodeInfo* existing = info.Nodes.Find(nodeID))
      return &existing->Node.DefaultID;
    return nullptr;
  };
  // Follows the fall-backs through the new and the registered nodes. The walk ends at an empty ID,
  // the silent device or an unknown ID, so a node may name a fall-back that is registered later.
  for (const TDeviceConfigNode& node : nodes) {
    QStringList chain{node.ID};
    const QString* next = &node.DefaultID;
    while (next && !next->isEmpty() && *next != kNoAudioDeviceID) {
      if (chain.contains(*next)) {
        chain << *next;
        throw EMessage(QStringLiteral("Cyclic fall-back of audio device nodes: %1")
                           .arg(chain.join(QStringLiteral(" -> "))));
      }
      chain << *next;
      next = fallBackOf(*next);
    }
  }

  for (TDeviceConfigNode& node : nodes) {
    // Numbers are handed out after the checks, so a refused call uses none up.
    node.Sequence = fSequence++;
    info.Nodes.AddNode(node);
  }
}

void TAudioDeviceConfig::RebuildCaches() {
  QStringList cycles;
  // A type without a device list is left out; its lookups then return null.
  for (TDeviceTypeInfo& info : fTypeDeviceInfo)
    if (info.DeviceList) info.Nodes.UpdateCache(*info.DeviceList, *info.Assignment, &cycles);
  for (const QString& cycle : cycles)
    LogFrameworkError(
        QStringLiteral("Cyclic fall-back of audio device nodes, using the default device: %1")
            .arg(cycle));
}

void TAudioDeviceConfig::DoUpdate() {
  TUpdateObject::DoUpdate();
  RebuildCaches();
}

void TAudioDeviceConfig::AddNode(TAudioDeviceType iDeviceType, int iPriority, const QString& iID,
                                 const QString& iDefaultID, const QString& iReadablePath,
                                 const QString& iFilterGUID, bool iAutoAddRegions,
                                 bool iUseRegionPFL) {
  TUpdateScope update(*this);
  RegisterNodes(iDeviceType, iPriority, iID, iDefaultID, iReadablePath, iFilterGUID,
                iAutoAddRegions, iUseRegionPFL);
  // Not reached when registration throws, so a refused node is not reported as a change.
  fChanged |= cdADCNodes;
}

void TAudioDeviceConfig::DeleteNodesByPrefix(TAudioDeviceType iDeviceType, const QString& iPrefix) {
  TUpdateScope update(*this);
  if (Info(iDeviceType).Nodes.DeleteByPrefix(iPrefix) > 0) fChanged |= cdADCNodes;
}

Ref<IStrings> TAudioDeviceConfig::GetAssignment(TAudioDeviceType iDeviceType) {
  TReadScope read(*this);
  // A copy, so the caller can edit it without the lock and without affecting the configuration.
  return CopyOf(Info(iDeviceType).Assignment);
}

void TAudioDeviceConfig::SetAssignment(TAudioDeviceType iDeviceType, const Ref<IStrings>& iValue) {
  Ref<IStrings> copy = CopyOf(iValue);  // read before this lock is taken
  TUpdateScope update(*this);
  Info(iDeviceType).Assignment = copy;
  fChanged |= cdADCAssignment;
}

void TAudioDeviceConfig::SetSingleAssignment(TAudioDeviceType iDeviceType, const QString& iID,
                                             const QString& iDevice) {
  TUpdateScope update(*this);
  // An empty iDevice makes the node inherit again, since Resolve takes an empty value as no
  // assignment.
  Info(iDeviceType).Assignment->SetValue(iID, iDevice);
  fChanged |= cdADCAssignment;
}

Ref<IAudioDevice> TAudioDeviceConfig::GetDefaultDevice(TAudioDeviceType iDeviceType) {
  TReadScope read(*this);
  const Ref<IAudioDeviceList>& list = Info(iDeviceType).DeviceList;
  return list ? list->GetDefaultDevice() : nullptr;
}

Ref<IAudioDevice> TAudioDeviceConfig::GetNoAudioDevice(TAudioDeviceType iDeviceType) {
  TReadScope read(*this);
  const Ref<IAudioDeviceList>& list = Info(iDeviceType).DeviceList;
  return list ? list->GetNoAudioDevice() : nullptr;
}

Ref<IPlaybackDevice> TAudioDeviceConfig::GetNoAudioPlaybackDevice() {
  return std::dynamic_pointer_cast<IPlaybackDevice>(GetNoAudioDevice(adtPlayback));
}

TRegionPlaybackDevices TAudioDeviceConfig::GetNoAudioPlaybackDevices() {
  TRegionPlaybackDevices devices;
  devices.fill(GetNoAudioPlaybackDevice());
  return devices;
}

// Holds the same silent device once for each region; empty if there is no such device.
Ref<IPlaybackDeviceList> TAudioDeviceConfig::GetNoAudioRegionDevices() {
  auto list = CreateObject<TPlaybackDeviceList>(GetInstance(), false);
  if (Ref<IPlaybackDevice> device = GetNoAudioPlaybackDevice()) {
    TUpdateScope update(*list);
    for (qsizetype r = 0; r < fRegionNames.size(); ++r) list->Add(device);
  }
  return list;
}

void TAudioDeviceConfig::UpdateDevices() {
  TUpdateScope update(*this);
  // Called directly because a change in the device lists sets no flag in fChanged here.
  RebuildCaches();
}

Ref<IAudioDevice> TAudioDeviceConfig::GetAudioDevice(TAudioDeviceType iDeviceType,
                                                     const QString& iID) {
  TReadScope read(*this);
  const TDeviceTypeInfo& info = Info(iDeviceType);
  const TDeviceConfigNodeInfo* node = info.Nodes.Find(iID);
  // An unknown ID is no error: it gets the default device of the type, or null if there is no
  // device list.
  if (node && node->CacheValid && node->CacheDevice) return node->CacheDevice;
  return info.DeviceList ? info.DeviceList->GetDefaultDevice() : nullptr;
}

Ref<IPlaybackDevice> TAudioDeviceConfig::GetPlaybackDevice(const QString& iID) {
  return std::dynamic_pointer_cast<IPlaybackDevice>(GetAudioDevice(adtPlayback, iID));
}

Ref<IRecordDevice> TAudioDeviceConfig::GetRecordDevice(const QString& iID) {
  return std::dynamic_pointer_cast<IRecordDevice>(GetAudioDevice(adtRecording, iID));
}

Ref<IPlaybackDeviceList> TAudioDeviceConfig::GetRegionDevices(const QString& iID) {
  // Collected before the scope on the new list opens, so this object's lock is not taken while
  // that one is held. Regions without a device are left out.
  std::vector<Ref<IPlaybackDevice>> devices;
  for (int r = 1; r <= int(fRegionNames.size()); ++r)
    if (Ref<IPlaybackDevice> device = GetPlaybackDevice(RegionNodeID(iID, r)))
      devices.push_back(device);
  auto list = CreateObject<TPlaybackDeviceList>(GetInstance(), false);
  TUpdateScope update(*list);
  for (const Ref<IPlaybackDevice>& device : devices) list->Add(device);
  return list;
}

TRegionPlaybackDevices TAudioDeviceConfig::GetPlaybackDevices(const QString& iID) {
  // Held across all the lookups so that they come from the same state of the caches; each lookup
  // takes the read lock again inside it.
  TReadScope read(*this);
  TRegionPlaybackDevices devices;
  devices[0] = GetPlaybackDevice(iID);
  // Slot 0 is the node itself and slot r its region r. A slot whose region node is not registered
  // gets the default device.
  for (int r = 1; r < int(devices.size()); ++r)
    devices[size_t(r)] = GetPlaybackDevice(RegionNodeID(iID, r));
  return devices;
}

void ReadDeviceAssignmentFile(const QString& iFilename, Ref<IStrings>& oPlayback,
                              Ref<IStrings>& oRecording) {
  TStringList lines;
  lines.LoadFromFile(iFilename);
  oPlayback = ReadIniSection(lines, TypeKey(adtPlayback));
  oRecording = ReadIniSection(lines, TypeKey(adtRecording));
}

void WriteDeviceAssignmentFile(const QString& iFilename, IStrings& iPlayback,
                               IStrings& iRecording) {
  TStringList lines;
  // Loaded first so that the file's other sections survive; a new file starts from no lines.
  if (QFileInfo::exists(iFilename)) lines.LoadFromFile(iFilename);
  ReplaceIniSection(lines, TypeKey(adtPlayback), TextsOf(iPlayback));
  ReplaceIniSection(lines, TypeKey(adtRecording), TextsOf(iRecording));
  lines.SaveToFile(iFilename);
}

void TAudioDeviceConfig::LoadFromFile(const QString& iFilename) {
  Ref<IStrings> playback, recording;
  // Read before the lock is taken, so a file that fails to load changes nothing. A missing section
  // gives an empty list and clears that type's assignment.
  ReadDeviceAssignmentFile(iFilename, playback, recording);
  // The outer scope joins both assignments, so no reader sees a new one beside an old one.
  TUpdateScope update(*this);
  SetAssignment(adtPlayback, playback);
  SetAssignment(adtRecording, recording);
}

void TAudioDeviceConfig::SaveToFile(const QString& iFilename) {
  Ref<IStrings> playback, recording;
  {
    // The lock covers just the copying; the slower file work follows after it is released.
    TReadScope read(*this);
    playback = CopyOf(Info(adtPlayback).Assignment);
    recording = CopyOf(Info(adtRecording).Assignment);
  }
  WriteDeviceAssignmentFile(iFilename, *playback, *recording);
}

TDeviceTypeInfo TAudioDeviceConfig::GetTypeDeviceInfo(TAudioDeviceType iType) {
  TReadScope read(*this);
  const TDeviceTypeInfo& info = Info(iType);
  TDeviceTypeInfo copy;
  copy.DeviceList = info.DeviceList;
  // Copies the nodes with their cached devices, so the caller has a snapshot that later rebuilds
  // do not touch. The device list itself is shared.
  copy.Nodes = info.Nodes;
  copy.Assignment = CopyOf(info.Assignment);
  return copy;
}

}  // namespace velora
