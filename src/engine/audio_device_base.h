// The bases of every audio device: outputs and inputs, physical or logical, held in the
// instance's device lists and chosen by ID through the device assignment. A playback device
// also opens on demand: whoever wants it open holds its locker (GetLocker), and the device stays
// open while any locker lives.
#pragma once

#include "application/audio_device.h"
#include "framework/update_object.h"

namespace velora {

class IPlaylistItem;

class TBaseAudioDevice : public TUpdateObject, public virtual IAudioDevice {
public:
  using TUpdateObject::TUpdateObject;
  // The display name unless a device has a line of its own.
  QString GetSummary() override { return GetDisplayName(); }
  QString GetDeviceClass() override { return {}; }
};

class TBasePlaybackDevice : public TBaseAudioDevice, public virtual IPlaybackDevice {
public:
  using TBaseAudioDevice::TBaseAudioDevice;

  TPlaybackDeviceCapabilities GetCapabilities() override { return {}; }
  // Under the read lock asks CreateLocker. A device that fails to open logs one warning
  // "Error opening audio device %s: %s" per attempt and hands out a locker that keeps nothing
  // open, so the caller always has one.
  Ref<IInterface> GetLocker() final;
  // One source over all regions of the device: only devices of several regions can.
  Ref<IAudioSource> BuildMultiRegionSource(const Ref<IPlaylistItem>& item, const Ref<IMultiPlaylist>& items,
                                           bool failsafe) override;
  bool IsMuted() override { return false; }

protected:
  // The object whose lifetime keeps the device open; the base's keeps nothing open.
  virtual Ref<IInterface> CreateLocker();
};

// A device of `channelCount` channels in `regionCount` equal regions; anything else is a programming
// error (EAssertionFailed).
void CheckRegionCount(int channelCount, int regionCount);

// The instance's system log, for engine objects (nothing when the instance has none).
void EngineSystemLog(const Ref<IInstanceData>& instance, int category, const QString& text);

}  // namespace velora
