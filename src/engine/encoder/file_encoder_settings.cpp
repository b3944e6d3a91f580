/*
 * Keeps one set of encoder options and derives from it the file extension and a one-line summary.
 * The field table binds each persisted key to its member and default. Methods that read several
 * fields take the read lock once and then call ExtensionLocked, which takes none itself, so the
 * values in one result belong together.
 */
#include "engine/encoder/file_encoder_settings.h"

#include "application/text_format.h"
#include "framework/translate.h"

namespace velora {

QString EncoderFormatExtension(TEncoderFileFormat format) {
  switch (format) {
    case effMP3: return QStringLiteral("mp3");
    case effMP2: return QStringLiteral("mp2");
    case effOgg: return QStringLiteral("ogg");
    case effOpus: return QStringLiteral("opus");
    case effFLAC: return QStringLiteral("flac");
    // Both sample widths share one extension, so it can't tell 16-bit from 32-bit output.
    case effWAV16:
    case effWAV32: return QStringLiteral("wav");
    // Without a default label, a compiler's switch warning can point out a newly added format; an
    // unhandled one ends in the empty string.
    case effCustom: break;
  }
  return {};
}

const TClassInfo& TBassFileEncoderSettings::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBassFileEncoderSettings>(
      {ClassIDAttribute(QStringLiteral("FileEncoderSettings")),
       ClassDescriptionAttribute(QStringLiteral("File encoder settings"))});
  return info;
}

const TPersistentClass& TBassFileEncoderSettings::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBassFileEncoderSettings>(
      &TConfigObject::PersistentClass(), [](TFieldTable<TBassFileEncoderSettings>& f) {
        f.XMLNodeName(QStringLiteral("EncoderSettings"));
        // The defaults here repeat the member initialisers in the header and those of TValues;
        // change them together.
        f.Enum(QStringLiteral("AudioFormat"), &TBassFileEncoderSettings::fAudioFormat, QStringLiteral("MP3"));
        f.Integer(QStringLiteral("Bitrate"), &TBassFileEncoderSettings::fBitrate, 128);
        f.Enum(QStringLiteral("Mode"), &TBassFileEncoderSettings::fMode, QStringLiteral("Stereo"));
        f.String(QStringLiteral("EncoderOptions"), &TBassFileEncoderSettings::fEncoderOptions);
        f.String(QStringLiteral("FileExtension"), &TBassFileEncoderSettings::fFileExtension);
      });
  return cls;
}

// The caller holds the lock. A set extension wins over the format: "mka" with effFLAC gives "mka",
// while an unset one gives "flac".
QString TBassFileEncoderSettings::ExtensionLocked() const {
  return fFileExtension.isEmpty() ? EncoderFormatExtension(fAudioFormat) : fFileExtension;
}

QString TBassFileEncoderSettings::GetExtension() {
  TReadScope read(*this);
  return ExtensionLocked();
}

QString TBassFileEncoderSettings::GetSummary() {
  TReadScope read(*this);
  const QString bitrate = QString::number(fBitrate);
  const QString mode = TEnum<TEncoderStereoMode>::ToCaption(fMode);
  switch (fAudioFormat) {
    case effMP3: return FillS(QStringLiteral("MP3, %d kbps, %s"), {bitrate, mode});
    case effMP2: return FillS(QStringLiteral("MP2, %d kbps, %s"), {bitrate, mode});
    case effOgg: return FillS(QStringLiteral("Ogg Vorbis, %d kbps, %s"), {bitrate, mode});
    case effOpus: return FillS(QStringLiteral("Opus, %d kbps, %s"), {bitrate, mode});
    // FLAC and WAV leave out the bit rate and mode, even though both fields still hold values.
    case effFLAC: return QStringLiteral("FLAC");
    case effWAV16: return QStringLiteral("WAV (linear PCM, 16 bit)");
    case effWAV32: return QStringLiteral("WAV (linear PCM, 32 bit)");
    case effCustom: break;
  }
  return Tr("Custom");
}

// Only the format changes; the other fields, a set file extension included, keep their values.
void TBassFileEncoderSettings::PreferLinear() { SetLocked(fAudioFormat, effWAV16); }

Ref<IConfigValues> TBassFileEncoderSettings::GetEmbeddedConfig() {
  Ref<IConfigValues> values = GetConfig();
  values->DeleteKey(QStringLiteral("Enabled"));
  return values;
}

IBassFileEncoderSettings::TValues TBassFileEncoderSettings::GetValues() {
  TReadScope read(*this);
  // The order must match the members of TValues, and the last value is the resolved extension, not
  // the raw field.
  return {fAudioFormat, fBitrate, fMode, fEncoderOptions, ExtensionLocked()};
}

}  // namespace velora
