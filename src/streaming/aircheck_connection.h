// The aircheck: records the connection's down-mix into audio files in a folder, named from a
// date-and-time template, in a format of the engine's file-encoder settings (stored among the
// connection's own keys). With a split duration the encoder itself goes on into the next file at
// each split, so no sample is lost between files. An encoder that dies within its first second
// puts the connection in error and is not started again; one that ends later is followed by a new
// file.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/encoder/file_encoder.h"
#include "framework/time_values.h"
#include "streaming/encoder_connection.h"

namespace velora::audio {
class Encoder;
}

namespace velora {

class IAircheckEncoderConnection : public virtual IEncoderConnection {
public:
  static constexpr const char* IID = "{5DB3EEFC-A63E-42D3-9CD6-2C11C3528DB9}";
  virtual QString GetDirectory() = 0;
  virtual void SetDirectory(const QString& iValue) = 0;
  virtual QString GetFilenameFormat() = 0;
  virtual void SetFilenameFormat(const QString& iValue) = 0;
  virtual int32_t GetSplitDuration() = 0;
  virtual void SetSplitDuration(int32_t iValue) = 0;
  virtual Ref<IFileEncoderSettings> GetEncoderSettings() = 0;
};

// The change flag of the split duration.
inline constexpr uint32_t cdECSplitDuration = 0x400;

class TAircheckEncoderConnection : public TBaseEncoderConnection, public virtual IAircheckEncoderConnection {
public:
  explicit TAircheckEncoderConnection(Ref<IInstanceData> instance);
  ~TAircheckEncoderConnection() override;

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetDirectory() override;
  void SetDirectory(const QString& iValue) override;
  QString GetFilenameFormat() override;
  void SetFilenameFormat(const QString& iValue) override;
  int32_t GetSplitDuration() override;
  void SetSplitDuration(int32_t iValue) override;
  Ref<IFileEncoderSettings> GetEncoderSettings() override { return fEncoderSettings; }

  // The file being written (empty when none).
  QString CurrentFile();

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;
  void Connect() override;
  void Disconnect() override;
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewDefaultQueue(); }
  void HandleMessage(const Ref<IBaseMessage>& message) override;

private:
  void StartFile();
  void StopEncoder();
  QString FilePath(const QString& directory, const QString& format, TDateTime at);
  void SetCurrentFile(const QString& path);

  QString fDirectory;
  QString fFilenameFormat = QStringLiteral("Aircheck-%Y-%M-%D-%h-%m-%s");
  int32_t fSplitDuration = 0;
  Ref<TBassFileEncoderSettings> fEncoderSettings;
  std::shared_ptr<audio::Encoder> fEncoder;
  // Also set by the encoder's thread when it goes on into the next file of a split: guarded by
  // a lock of their own (that thread must never wait for the connection's).
  std::mutex fFileMutex;
  QString fCurrentFile;
  std::atomic<int64_t> fEncodeStartTime{0};
  int fGeneration = 0;  // which encoder a notification is about
};

}  // namespace velora
