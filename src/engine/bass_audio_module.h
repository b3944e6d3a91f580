// The audio engine's module ("BassAudio"): brings the audio library up, owns the physical devices
// and the no-audio output and input, and holds the global audio options. Every audio object
// reaches it through GetBassAudioModule.
#pragma once

#include <QString>
#include <QList>
#include <QStringList>
#include <memory>
#include <vector>

#include "application/module.h"
#include "engine/encoder/file_encoder_settings.h"
#include "framework/enum_helpers.h"

namespace velora {

class IBassMixer;
class IPlaybackDevice;
class IPlaylistItem;
class IRecordDevice;
class IStrings;
class TBassNoAudioMixer;
class TBassMixerPlaybackDevice;
class TBassNoRecordDeviceAccess;
class TBassRecordDevice;
class TBassNativeRecordDevice;
class TBassWASAPIPhysicalRecordDevice;
class IBassNativePhysicalPlaybackDevice;
class IBassWASAPIPhysicalDevice;
class IBassASIOPhysicalDevice;
class TBassNativePhysicalPlaybackDevice;
class TBassWASAPIPhysicalPlaybackDevice;
class TBassASIOPhysicalDevice;

// Global audio options, one on/off key per member in section "Options" of category "bass".
// The captions name what does the work here (SoundTouch for pitch and tempo).
VELORA_ENUM(TBassOption, "bo", (boPitching, boStreamPrescan, boCacheRemoteFiles, boAsyncFileReading),
            ("Pitch and tempo adjustment using SoundTouch", "Force high precision cueing for VBR files (prescan)",
             "Cache remote files (faster opening, needs RAM)", "Use asynchronous file reading"))
using TBassOptions = TSet<TBassOption>;

// The stream creation flags of the options: prescan and asynchronous reading.
uint32_t BassOptionsToStreamFlags(TBassOptions options);

class IBassAudioModule : public virtual IModule {
public:
  static constexpr const char* IID = "{C0B5A3E2-6D1F-4B8A-9E57-2A4F1D3C8B90}";
  virtual TBassOptions GetOptions() = 0;
  virtual void SetOptions(TBassOptions value) = 0;
  virtual int GetDefaultRecordingPrebufferLength() = 0;
  virtual void SetDefaultRecordingPrebufferLength(int value) = 0;
  // The format recordings are written in unless their owner says otherwise (category "bass",
  // section "DefaultFileFormat"; edited on the audio settings page).
  virtual Ref<IBassFileEncoderSettings> GetDefaultFileEncoderSettings() = 0;
  // Shared outputs: index from 1 (the first in the list; its device number may be higher, see
  // devices/device_enumeration.h). The shared inputs from 0.
  virtual int GetPlaybackDeviceCount() = 0;
  virtual Ref<IBassNativePhysicalPlaybackDevice> GetPlaybackDevice(int index) = 0;
  virtual int GetRecordDeviceCount() = 0;
  virtual Ref<TBassNativeRecordDevice> GetRecordDevice(int index) = 0;
  // The loaded add-ons: always empty (the library's decoders need none).
  virtual Ref<IStrings> GetPlugins() = 0;
  virtual Ref<IPlaybackDevice> GetNoPlaybackDevice() = 0;
  // Flags for creating a file stream of the item (it may be empty).
  virtual uint32_t GetCreateFlags(const Ref<IPlaylistItem>& item) = 0;
  // The hardware and loopback inputs, from 0.
  virtual int GetWASAPIPhysicalRecordDeviceCount() = 0;
  virtual Ref<TBassWASAPIPhysicalRecordDevice> GetWASAPIPhysicalRecordDevice(int index) = 0;
  // Hardware outputs and JACK devices, indexes from 0 (ERangeError outside).
  virtual int GetWASAPIPhysicalPlaybackDeviceCount() = 0;
  virtual Ref<IBassWASAPIPhysicalDevice> GetWASAPIPhysicalPlaybackDevice(int index) = 0;
  virtual int GetASIODeviceCount() = 0;
  virtual Ref<IBassASIOPhysicalDevice> GetASIODevice(int index) = 0;
};

// The version of the call set the library layer implements (2.4), packed as major.minor in the high
// word; start-up refuses any other major.minor.
inline constexpr uint32_t kBassCallSetVersion = 0x02040000;
uint32_t BassGetVersion();
// Raises "Invalid BASS version: expected %4x, got %8x" unless the version is 2.4.x.
void CheckBassVersion(uint32_t version);
// The extensions start-up always registers, in order.
const QStringList& StandardAudioFileExtensions();
// Further extensions the decoders read, each only when FFmpeg has its decoder: flac, fla, opus, wma.
QStringList DecodedAudioFileExtensions();

// The asynchronous file buffer ("AsyncFileBuffer", bytes) as the settings know it. The library
// keeps its read-ahead in milliseconds (20 .. 10000) of float stereo at 44.1 kHz: setting the
// bytes applies them clamped to that range, and the bytes read back are the ones set, so a value
// survives the round trip through the settings page whatever the library makes of it.
void SetAsyncFileBufferBytes(int bytes);
int AsyncFileBufferBytes();

class TBassAudioModule : public TModule, public virtual IBassAudioModule {
public:
  explicit TBassAudioModule(const Ref<IInstanceData>& instance);
  ~TBassAudioModule() override;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  void Initialize() override;
  void Finalize() override;

  TBassOptions GetOptions() override;
  void SetOptions(TBassOptions value) override;
  int GetDefaultRecordingPrebufferLength() override;
  void SetDefaultRecordingPrebufferLength(int value) override;
  Ref<IBassFileEncoderSettings> GetDefaultFileEncoderSettings() override { return fDefaultFileEncoderSettings; }
  int GetPlaybackDeviceCount() override { return int(fPlaybackDevices.size()); }
  Ref<IBassNativePhysicalPlaybackDevice> GetPlaybackDevice(int index) override;
  int GetRecordDeviceCount() override { return int(fRecordDevices.size()); }
  Ref<TBassNativeRecordDevice> GetRecordDevice(int index) override;
  int GetWASAPIPhysicalRecordDeviceCount() override { return int(fWASAPIPhysicalRecordDevices.size()); }
  Ref<TBassWASAPIPhysicalRecordDevice> GetWASAPIPhysicalRecordDevice(int index) override;
  Ref<IStrings> GetPlugins() override;
  Ref<IPlaybackDevice> GetNoPlaybackDevice() override;
  uint32_t GetCreateFlags(const Ref<IPlaylistItem>& item) override;
  int GetWASAPIPhysicalPlaybackDeviceCount() override { return int(fWASAPIPhysicalPlaybackDevices.size()); }
  Ref<IBassWASAPIPhysicalDevice> GetWASAPIPhysicalPlaybackDevice(int index) override;
  int GetASIODeviceCount() override { return int(fASIOPhysicalDevices.size()); }
  Ref<IBassASIOPhysicalDevice> GetASIODevice(int index) override;

  // The no-audio output's mixer (offline renders drive it).
  const Ref<TBassNoAudioMixer>& GetNoAudioMixer() const { return fNoAudioMixer; }
  const Ref<TBassRecordDevice>& GetNoRecordDevice() const { return fNoRecordDevice; }

private:
  TBassOptions fOptions;
  int fDefaultRecordingPrebufferLength = 0;
  Ref<IBassFileEncoderSettings> fDefaultFileEncoderSettings;  // made at start, kept until the end
  Ref<TBassNoAudioMixer> fNoAudioMixer;
  Ref<TBassMixerPlaybackDevice> fNoPlaybackDevice;
  Ref<TBassNoRecordDeviceAccess> fNoRecordPhysicalDevice;
  Ref<TBassRecordDevice> fNoRecordDevice;
  // Filled at start, read without a lock afterwards.
  std::vector<Ref<TBassNativeRecordDevice>> fRecordDevices;
  std::vector<Ref<TBassWASAPIPhysicalRecordDevice>> fWASAPIPhysicalRecordDevices;
  QList<Ref<TBassNativePhysicalPlaybackDevice>> fPlaybackDevices;
  QList<Ref<TBassWASAPIPhysicalPlaybackDevice>> fWASAPIPhysicalPlaybackDevices;
  QList<Ref<TBassASIOPhysicalDevice>> fASIOPhysicalDevices;
};

}  // namespace velora
