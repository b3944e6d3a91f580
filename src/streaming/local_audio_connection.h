// The local audio output connection: plays the connection's down-mix, audibly, on one of the
// instance's playback devices (a second sound card feeding a transmitter link...). It runs no
// encoder: connecting moves the down-mix from the silent device into the chosen device's mixer,
// whose clock then drives it; disconnecting moves it back.
#pragma once

#include "streaming/encoder_connection.h"

namespace velora {

class ILocalAudioEncoderConnection : public virtual IEncoderConnection {
public:
  static constexpr const char* IID = "{E5B7E65D-867B-4BC6-82E7-1C92040C7D22}";
  virtual QString GetPlaybackDevice() = 0;
  virtual void SetPlaybackDevice(const QString& iValue) = 0;
};

class TLocalAudioEncoderConnection : public TBaseEncoderConnection, public virtual ILocalAudioEncoderConnection {
public:
  explicit TLocalAudioEncoderConnection(Ref<IInstanceData> instance);
  ~TLocalAudioEncoderConnection() override;

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetPlaybackDevice() override;
  void SetPlaybackDevice(const QString& iValue) override;

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void Connect() override;
  void Disconnect() override;

private:
  // Logs the error and plays the down-mix silently again.
  void Failed(const QString& text);

  QString fPlaybackDevice;
};

}  // namespace velora
