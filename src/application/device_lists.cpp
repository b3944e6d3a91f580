/*
 * Keeps the audio devices of an instance in order and remembers, beside the items, the first real
 * device added and the no-audio device. Add chooses a position and passes the device to Insert;
 * the insert and remove hooks refuse other objects, number the devices by order of addition and
 * keep the two remembered devices in step with the items. Lookups take a read scope and changes an
 * update scope. The playback and record lists add only a typed accessor.
 */
#include "application/device_lists.h"

#include "framework/natural_compare.h"
#include "framework/persistent_storage.h"

namespace velora {

namespace {

bool IsNoAudio(IAudioDevice& device) { return device.GetID() == kNoAudioDeviceID; }

}  // namespace

TAudioDeviceList::TAudioDeviceList(Ref<IInstanceData> instance, bool sorted)
    : TBaseList(std::move(instance)), fSorted(sorted) {}

const TPersistentClass& TAudioDeviceList::PersistentClass() {
  // Built on the first call and shared afterwards. The parent's declaration is fetched for it, and
  // the empty function adds no stored fields of its own.
  static const TPersistentClass cls =
      TPersistentClass::Declare<TAudioDeviceList>(&TBaseList::PersistentClass(), [](TFieldTable<TAudioDeviceList>&) {});
  return cls;
}

const TPersistentClass& TPlaybackDeviceList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TPlaybackDeviceList>(
      &TAudioDeviceList::PersistentClass(), [](TFieldTable<TPlaybackDeviceList>&) {});
  return cls;
}

const TPersistentClass& TRecordDeviceList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TRecordDeviceList>(
      &TAudioDeviceList::PersistentClass(), [](TFieldTable<TRecordDeviceList>&) {});
  return cls;
}

// Does no range check and takes no lock: callers hold the list's scope and pass an index below the
// item count. BeforeInsert admits audio devices only, so the result can be dereferenced.
Ref<IAudioDevice> TAudioDeviceList::DeviceAt(int index) const {
  return std::dynamic_pointer_cast<IAudioDevice>(fItems[size_t(index)]);
}

// Walks to the first entry that must come after the device. With the no-audio device, "Card 2" and
// an encoder in the list, "Card 10" passes the first two, stops at the encoder and gets position
// 2.
int TAudioDeviceList::SortedPosition(IAudioDevice& device) {
  const int count = int(fItems.size());
  if (IsNoAudio(device)) return 0;
  if (device.GetDeviceClass() == kEncoderDeviceClass) return count;
  const QString name = device.GetDisplayName();
  int index = 0;
  for (; index < count; ++index) {
    Ref<IAudioDevice> other = DeviceAt(index);
    // The no-audio device stays in front whatever its name; comparing names here could put another
    // device before it.
    if (IsNoAudio(*other)) continue;
    if (other->GetDeviceClass() == kEncoderDeviceClass) break;
    // Equal names keep the order of addition.
    if (StrNatCompare(other->GetDisplayName(), name, false) > 0) break;
  }
  return index;
}

int TAudioDeviceList::Add(const Ref<IInterface>& iItem) {
  auto device = std::dynamic_pointer_cast<IAudioDevice>(iItem);
  if (!device) throw EIntfCastError();
  // Opened before the position is worked out, so that the list cannot change between the choice
  // and the insertion.
  TUpdateScope update(*this);
  const int position = fSorted ? SortedPosition(*device) : int(fItems.size());
  Insert(position, iItem);
  return position;
}

void TAudioDeviceList::BeforeInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) {
  // Checked again because Insert can be reached without Add, and AfterInsert uses the cast device
  // without testing it.
  if (!std::dynamic_pointer_cast<IAudioDevice>(item)) throw EIntfCastError();
  TBaseList::BeforeInsert(item, metadata, index);
}

void TAudioDeviceList::AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) {
  TBaseList::AfterInsert(item, metadata, index);
  auto device = std::dynamic_pointer_cast<IAudioDevice>(item);
  // A device held at several positions keeps the number of its first insertion.
  if (!fAddedSequence.contains(device.get())) fAddedSequence.insert(device.get(), fNextSequence++);
  if (IsNoAudio(*device))
    fNoAudioDevice = device;
  else if (!fFirstDevice)
    fFirstDevice = device;
}

void TAudioDeviceList::AfterRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index,
                                   bool clearing) {
  TBaseList::AfterRemove(item, metadata, index, clearing);
  auto removed = std::dynamic_pointer_cast<IAudioDevice>(item);
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].get() == item.get()) return;  // still held at another position
  // Forgetting the number means that a device added again later counts as new and goes behind
  // those that stayed.
  fAddedSequence.remove(removed.get());
  if (removed != fFirstDevice && removed != fNoAudioDevice) return;
  // A removed default or no-audio device must not stay the answer of GetDefaultDevice: the
  // earliest-added remaining device (the latest no-audio device) takes its place.
  const bool wasFirst = removed == fFirstDevice;
  if (wasFirst) fFirstDevice.reset();
  else fNoAudioDevice.reset();
  uint64_t best = 0;
  for (size_t i = 0; i < fItems.size(); ++i) {
    Ref<IAudioDevice> device = DeviceAt(int(i));
    // Looks only at candidates of the removed device's kind: real devices for the default,
    // no-audio devices for the other.
    if (IsNoAudio(*device) == wasFirst) continue;
    const uint64_t sequence = fAddedSequence.value(device.get());
    Ref<IAudioDevice>& slot = wasFirst ? fFirstDevice : fNoAudioDevice;
    // If A, B and C were added as 0, 1 and 2 and the list reads C, B after A is removed, C is
    // taken first and then replaced by B, since 1 is below 2.
    if (!slot || (wasFirst ? sequence < best : sequence > best)) {
      slot = device;
      best = sequence;
    }
  }
}

int TAudioDeviceList::IndexOfID(const QString& iID) {
  TReadScope read(*this);
  for (int i = 0; i < int(fItems.size()); ++i)
    if (DeviceAt(i)->GetID() == iID) return i;
  return -1;
}

Ref<IAudioDevice> TAudioDeviceList::FindByID(const QString& iID) {
  // Held around both steps, so the index still names the same device when it is read; IndexOfID
  // opens a second read scope inside this one.
  TReadScope read(*this);
  const int index = IndexOfID(iID);
  return index < 0 ? nullptr : DeviceAt(index);
}

Ref<IAudioDevice> TAudioDeviceList::GetAudioDevice(int iIndex) {
  return std::dynamic_pointer_cast<IAudioDevice>(GetListItem(iIndex));
}

bool TAudioDeviceList::Equals(const Ref<IAudioDeviceList>& iValue) {
  if (!iValue) return false;
  // The other list's devices are taken under its own lock first, so two lists compared from two
  // threads in opposite directions cannot lock each other out.
  std::vector<Ref<IAudioDevice>> others;
  iValue->BeginRead();
  try {
    const int count = iValue->GetCount();
    for (int i = 0; i < count; ++i) others.push_back(iValue->GetAudioDevice(i));
  } catch (...) {
    iValue->EndRead();
    throw;
  }
  iValue->EndRead();
  TReadScope read(*this);
  if (others.size() != fItems.size()) return false;
  for (size_t i = 0; i < others.size(); ++i)
    if (others[i].get() != DeviceAt(int(i)).get()) return false;
  return true;
}

void TAudioDeviceList::DeleteByDeviceClass(const QString& iClass) {
  TUpdateScope update(*this);
  // Runs backwards so that a deletion does not shift entries still to be visited. The index is
  // compared with the current size on each pass, in case a deletion shortened the list further.
  for (int i = int(fItems.size()) - 1; i >= 0; --i)
    if (i < int(fItems.size()) && DeviceAt(i)->GetDeviceClass() == iClass) Delete(i);
}

Ref<IAudioDevice> TAudioDeviceList::GetDefaultDevice() {
  TReadScope read(*this);
  // Null when the list holds no device at all.
  return fFirstDevice ? fFirstDevice : fNoAudioDevice;
}

Ref<IAudioDevice> TAudioDeviceList::GetNoAudioDevice() {
  TReadScope read(*this);
  return fNoAudioDevice;
}

Ref<IPlaybackDevice> TPlaybackDeviceList::GetItem(int iIndex) {
  // Null for a device that is not a playback device, since the insert hook only asks for an audio
  // device.
  return std::dynamic_pointer_cast<IPlaybackDevice>(GetListItem(iIndex));
}

Ref<IRecordDevice> TRecordDeviceList::GetItem(int iIndex) {
  return std::dynamic_pointer_cast<IRecordDevice>(GetListItem(iIndex));
}

}  // namespace velora
