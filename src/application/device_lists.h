// The instance's lists of playback and record devices. The audio engine and the encoder module add
// their devices while the modules initialise; afterwards the lists only answer lookups. A sorted
// list reads: the no-audio device, the audio devices in natural order of their display names, then
// the encoder devices in the order they were registered.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>

#include "application/audio_device.h"
#include "framework/base_list.h"

namespace velora {

class IAudioDeviceList : public virtual IBaseList {
public:
  static constexpr const char* IID = "{4FBF5F74-3525-42C1-98A1-EED31545D37A}";
  // Index of the first device whose identifier equals iID exactly; -1 when none.
  virtual int IndexOfID(const QString& iID) = 0;
  virtual Ref<IAudioDevice> FindByID(const QString& iID) = 0;
  virtual Ref<IAudioDevice> GetAudioDevice(int iIndex) = 0;
  // True when iValue holds the same device objects at the same positions.
  virtual bool Equals(const Ref<IAudioDeviceList>& iValue) = 0;
  // Removes every device whose class equals iClass exactly.
  virtual void DeleteByDeviceClass(const QString& iClass) = 0;
  // The first device added that is not the no-audio device; the no-audio device when there is none.
  virtual Ref<IAudioDevice> GetDefaultDevice() = 0;
  virtual Ref<IAudioDevice> GetNoAudioDevice() = 0;
};

class IPlaybackDeviceList : public virtual IAudioDeviceList {
public:
  static constexpr const char* IID = "{7581B187-AD10-472D-8B0C-4FFD45DE6DC5}";
  virtual Ref<IPlaybackDevice> GetItem(int iIndex) = 0;
};

class IRecordDeviceList : public virtual IAudioDeviceList {
public:
  static constexpr const char* IID = "{A2B61669-E51F-47FD-A0F3-DD6B23CDC19C}";
  virtual Ref<IRecordDevice> GetItem(int iIndex) = 0;
};

// Holds IAudioDevice objects only (anything else is refused with EIntfCastError).
class TAudioDeviceList : public TBaseList, public virtual IAudioDeviceList {
public:
  explicit TAudioDeviceList(Ref<IInstanceData> instance, bool sorted = false);

  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // Sorted lists place the device as described above; unsorted ones append it.
  int Add(const Ref<IInterface>& iItem) override;

  int IndexOfID(const QString& iID) override;
  Ref<IAudioDevice> FindByID(const QString& iID) override;
  Ref<IAudioDevice> GetAudioDevice(int iIndex) override;
  bool Equals(const Ref<IAudioDeviceList>& iValue) override;
  void DeleteByDeviceClass(const QString& iClass) override;
  Ref<IAudioDevice> GetDefaultDevice() override;
  Ref<IAudioDevice> GetNoAudioDevice() override;

  bool IsSorted() const { return fSorted; }

protected:
  void BeforeInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) override;
  void AfterInsert(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index) override;
  void AfterRemove(const Ref<IInterface>& item, const Ref<IInterface>& metadata, int index,
                   bool clearing) override;

private:
  // Where a sorted list puts a device (under the list's lock).
  int SortedPosition(IAudioDevice& device);
  Ref<IAudioDevice> DeviceAt(int index) const;

  const bool fSorted;
  Ref<IAudioDevice> fFirstDevice;
  Ref<IAudioDevice> fNoAudioDevice;
  // Order of addition, so that the default device can be found again when it is removed.
  QHash<const IAudioDevice*, uint64_t> fAddedSequence;
  uint64_t fNextSequence = 0;
};

class TPlaybackDeviceList : public TAudioDeviceList, public virtual IPlaybackDeviceList {
public:
  using TAudioDeviceList::TAudioDeviceList;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  Ref<IPlaybackDevice> GetItem(int iIndex) override;
};

class TRecordDeviceList : public TAudioDeviceList, public virtual IRecordDeviceList {
public:
  using TAudioDeviceList::TAudioDeviceList;
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  Ref<IRecordDevice> GetItem(int iIndex) override;
};

}  // namespace velora
