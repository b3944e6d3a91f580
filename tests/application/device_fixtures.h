// Devices for the device-list and device-configuration tests: plain objects with an identifier,
// a display name and a device class, as the audio engine and the encoder module register them.
#pragma once

#include <QString>
#include <memory>

#include "application/audio_device.h"

namespace velora::test {

// The device class is a parameter because the lists treat devices by it: encoders and the no-audio
// device have places of their own. The other values are returned as given.
class TTestPlaybackDevice final : public IPlaybackDevice {
public:
  TTestPlaybackDevice(QString id, QString displayName, QString deviceClass = QStringLiteral("Sound card"))
      : id_(std::move(id)), displayName_(std::move(displayName)), deviceClass_(std::move(deviceClass)) {}
  QString GetID() override { return id_; }
  QString GetSummary() override { return id_ + QStringLiteral(": ") + displayName_; }
  QString GetDisplayName() override { return displayName_; }
  QString GetDeviceClass() override { return deviceClass_; }
  bool IsMuted() override { return false; }

private:
  QString id_, displayName_, deviceClass_;
};

// Has a fixed device class, and its summary is the bare identifier, without the display name.
class TTestRecordDevice final : public IRecordDevice {
public:
  TTestRecordDevice(QString id, QString displayName) : id_(std::move(id)), displayName_(std::move(displayName)) {}
  QString GetID() override { return id_; }
  QString GetSummary() override { return id_; }
  QString GetDisplayName() override { return displayName_; }
  QString GetDeviceClass() override { return QStringLiteral("Sound card"); }

private:
  QString id_, displayName_;
};

// An empty name is replaced by the identifier. Each call creates a new object, so two devices with
// equal values are still different devices to a comparison by identity.
inline Ref<IPlaybackDevice> PlaybackDevice(const QString& id, const QString& name = {},
                                           const QString& deviceClass = QStringLiteral("Sound card")) {
  return std::make_shared<TTestPlaybackDevice>(id, name.isEmpty() ? id : name, deviceClass);
}
// Carries the reserved identifier, by which tests find it in a list. Two calls give two objects
// with the same identifier.
inline Ref<IPlaybackDevice> NoAudioPlaybackDevice() {
  return PlaybackDevice(kNoAudioDeviceID, QStringLiteral("No audio output"), QStringLiteral("NoAudio"));
}
// The identifier doubles as the display name; the device class is what makes it an encoder.
inline Ref<IPlaybackDevice> EncoderDevice(const QString& id) {
  return PlaybackDevice(id, id, kEncoderDeviceClass);
}

}  // namespace velora::test
