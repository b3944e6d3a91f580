// What the instance's services need of an audio device. The audio engine and the encoder module
// implement these and register their devices in the instance's device lists; the lists, the device
// configuration and the logger reach devices only through them.
#pragma once

#include <QString>
#include <vector>

#include "framework/byte_set.h"
#include "framework/exception.h"
#include "framework/enum_helpers.h"
#include "framework/interface.h"
#include "framework/regexpr.h"

namespace velora {

// Defined by the playlist model and the file access layer.
class IPlaylistItem;
class IAudioSource;
class IFileData;
class IMultiPlaylist;
class IRecordDevice;

// The identifier of the device that plays into nothing (and records silence); it exists in every
// list and is the last fall-back of every output and input.
inline const QString kNoAudioDeviceID = QStringLiteral("NOAUDIO");
// The device class of encoder devices, which sorted lists keep at their end.
inline const QString kEncoderDeviceClass = QStringLiteral("Encoder");

class IAudioDevice : public virtual IInterface {
public:
  // The stable identifier stored in the device assignment.
  virtual QString GetID() = 0;
  // One line about the device for diagnostics.
  virtual QString GetSummary() = 0;
  // The name shown to the user; sorted lists order devices by it.
  virtual QString GetDisplayName() = 0;
  // A short text naming the kind of device ("Encoder" for encoder devices).
  virtual QString GetDeviceClass() = 0;
};

// What a playback device can do beyond playing sources: play one source over all its regions.
VELORA_ENUM(TPlaybackDeviceCapability, "pdc", (pdcMultiRegion), ())
using TPlaybackDeviceCapabilities = TSet<TPlaybackDeviceCapability>;

// A reference-counted object that keeps nothing open: the locker of a device that needs none.
class TPlainLocker final : public IInterface {};

class IPlaybackDevice : public virtual IAudioDevice {
public:
  static constexpr const char* IID = "{08A3010F-D7EC-4229-AF2B-3235C1F103DF}";
  // False for a plain device; a sub-device of a mixer device tells whether its channel is muted.
  virtual bool IsMuted() = 0;
  // A cueable source on this device that plays the file or address iURL for iItem. Raises the
  // audio engine's error (EBassAudio) or "Invalid file location type" when it cannot be opened.
  // A device that plays no files keeps this base, which refuses.
  virtual Ref<IAudioSource> BuildFileSource(const Ref<IPlaylistItem>& iItem, const QString& iURL) {
    (void)iItem;
    (void)iURL;
    throw Exception(QStringLiteral("Not supported."));
  }
  // The same for file data (a copy in memory, a transfer still running...); raises on failure.
  virtual Ref<IAudioSource> BuildFileDataSource(const Ref<IPlaylistItem>& iItem, const Ref<IFileData>& iData) {
    (void)iItem;
    (void)iData;
    throw Exception(QStringLiteral("Not supported."));
  }
  // A source that plays the network stream at iURL for iItem, iDelay seconds late, fading in over
  // iFadeIn seconds, giving up connecting after iTimeout seconds; raises when it cannot be set up.
  virtual Ref<IAudioSource> BuildNetworkStreamSource(const Ref<IPlaylistItem>& iItem, const QString& iURL,
                                                     double iDelay, double iFadeIn, int iTimeout) {
    (void)iItem, (void)iURL, (void)iDelay, (void)iFadeIn, (void)iTimeout;
    throw Exception(QStringLiteral("Not supported."));
  }
  // The same for the recording input iDevice.
  virtual Ref<IAudioSource> BuildRecordDeviceSource(const Ref<IPlaylistItem>& iItem, const Ref<IRecordDevice>& iDevice,
                                                    double iDelay, double iFadeIn, int iTimeout) {
    (void)iItem, (void)iDevice, (void)iDelay, (void)iFadeIn, (void)iTimeout;
    throw Exception(QStringLiteral("Not supported."));
  }
  // One source that plays the entries of iItems lying in iRegions, each at its offset, as the
  // audio of iItem; iFailsafe lets it leave out entries that fail to open.
  virtual Ref<IAudioSource> BuildMultiSource(const Ref<IPlaylistItem>& iItem, const Ref<IMultiPlaylist>& iItems,
                                             const TSetOfByte& iRegions, bool iFailsafe) {
    (void)iItem, (void)iItems, (void)iRegions, (void)iFailsafe;
    throw Exception(QStringLiteral("Not supported."));
  }
  // One source over all regions of iItems: only devices with pdcMultiRegion can.
  virtual Ref<IAudioSource> BuildMultiRegionSource(const Ref<IPlaylistItem>& iItem, const Ref<IMultiPlaylist>& iItems,
                                                   bool iFailsafe) {
    (void)iItem, (void)iItems, (void)iFailsafe;
    throw Exception(QStringLiteral("Not supported."));
  }
  // A plain device has no abilities beyond playing.
  virtual TPlaybackDeviceCapabilities GetCapabilities() { return {}; }
  // An object whose lifetime keeps the device open; holders release it to let the device close.
  // Never fails: a device that cannot open gives a locker that keeps nothing open.
  virtual Ref<IInterface> GetLocker() { return std::make_shared<TPlainLocker>(); }
};

// The devices an item plays on; the array holds each device for as long as it lives.
using TPlaybackDeviceArray = std::vector<Ref<IPlaybackDevice>>;

// True when both arrays hold the same device objects (by identity) in the same order.
inline bool SamePlaybackDeviceArrays(const TPlaybackDeviceArray& iA, const TPlaybackDeviceArray& iB) {
  return SameReferenceArrays(iA, iB);
}

class IRecordDevice : public virtual IAudioDevice {
public:
  static constexpr const char* IID = "{610A68E8-7665-46E4-86C6-341C19428933}";
};

}  // namespace velora
