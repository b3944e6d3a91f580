// How the file encoder writes a file: the format, the bit rate, the stereo mode, extra options for
// the encoder program and the file extension. The audio module keeps one default object; the
// recorders, the mixdown and the file import keep copies of their own in their configuration.
#pragma once

#include <QString>

#include "application/config_object.h"
#include "framework/class_attributes.h"
#include "framework/enum_helpers.h"

namespace velora {

// The captions name the Linux encoder programs, which are what the user has to install here.
VELORA_ENUM(TEncoderFileFormat, "eff", (effMP3, effMP2, effOgg, effOpus, effFLAC, effWAV16, effWAV32, effCustom),
            ("MP3 (requires lame)", "MP2 (requires twolame)", "Ogg Vorbis (requires oggenc)",
             "Opus (requires opusenc)", "FLAC (requires flac)", "WAV (linear PCM, 16-bit)",
             "WAV (linear PCM, 32-bit)", "Custom"))
using TEncoderFileFormats = TSet<TEncoderFileFormat>;

VELORA_ENUM(TEncoderStereoMode, "esm", (esmMono, esmStereo, esmLRStereo, esmMSStereo, esmDualMono),
            ("mono", "joint stereo", "LR stereo", "MS stereo", "dual mono"))
using TEncoderStereoModes = TSet<TEncoderStereoMode>;

// The default extension of a format, without the dot (empty for the custom format).
QString EncoderFormatExtension(TEncoderFileFormat format);

class IFileEncoderSettings : public virtual IConfigObject {
public:
  static constexpr const char* IID = "{531CC8D5-5477-4B59-B6A6-EF5BE253615F}";
  // "FileExtension" when set, else the format's own.
  virtual QString GetExtension() = 0;
  // "MP3, 128 kbps, joint stereo", "FLAC", ...
  virtual QString GetSummary() = 0;
  // The format becomes 16-bit WAV (for callers that need an uncompressed file).
  virtual void PreferLinear() = 0;
};

class IBassFileEncoderSettings : public virtual IFileEncoderSettings {
public:
  static constexpr const char* IID = "{483CB78E-5F81-4863-A242-3661920C464F}";
  // The configuration values without "Enabled", for storing among a host object's own keys.
  virtual Ref<IConfigValues> GetEmbeddedConfig() = 0;
  // The settings the encoder reads, taken together under the read lock.
  struct TValues {
    TEncoderFileFormat AudioFormat = effMP3;
    int Bitrate = 128;
    TEncoderStereoMode Mode = esmStereo;
    QString EncoderOptions;
    QString Extension;
  };
  virtual TValues GetValues() = 0;
};

class TBassFileEncoderSettings final : public TConfigObject, public virtual IBassFileEncoderSettings {
public:
  explicit TBassFileEncoderSettings(Ref<IInstanceData> instance) : TConfigObject(std::move(instance)) {}

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetExtension() override;
  QString GetSummary() override;
  void PreferLinear() override;
  Ref<IConfigValues> GetEmbeddedConfig() override;
  TValues GetValues() override;

  // Setters for code that builds settings (the dialog edits them through the configuration values).
  void SetAudioFormat(TEncoderFileFormat value) { SetLocked(fAudioFormat, value); }
  void SetBitrate(int value) { SetLocked(fBitrate, value); }
  void SetMode(TEncoderStereoMode value) { SetLocked(fMode, value); }
  void SetEncoderOptions(const QString& value) { SetLocked(fEncoderOptions, value); }
  void SetFileExtension(const QString& value) { SetLocked(fFileExtension, value); }

private:
  QString ExtensionLocked() const;

  TEncoderFileFormat fAudioFormat = effMP3;
  int32_t fBitrate = 128;
  TEncoderStereoMode fMode = esmStereo;
  QString fEncoderOptions;
  QString fFileExtension;
};

}  // namespace velora
