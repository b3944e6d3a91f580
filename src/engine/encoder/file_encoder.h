// The file encoder: starts an encoder of the audio library on a stream (the stream's consumer
// drives it) and converts whole files. MP3, MP2, Ogg Vorbis, Opus and FLAC go to the Debian
// command-line encoders (lame, twolame, oggenc, opusenc, flac) as argument lists, never through a
// shell; WAV files are written by the library; a custom format runs the user's command line, split
// into arguments by the program's tokenizer, "$FILENAME" replaced inside the arguments.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "application/file_data.h"
#include "audiolib/channel.h"
#include "audiolib/encode/encoder.h"
#include "engine/encoder/file_encoder_settings.h"
#include "framework/progress_indicator.h"
#include "framework/update_object.h"

namespace velora {

VELORA_ENUM(TTranscodeCondition, "tc", (tcNever, tcOtherFormat, tcAlways),
            ("Never transcode (keep original format)", "Transcode if file has a different format",
             "Always transcode or reencode"))

// What SetupEncoder starts: a program with its arguments reading raw 16-bit PCM, or a WAV file.
struct TEncoderCommand {
  enum TKind { ekProcess, ekWAV16, ekWAV32 } Kind = ekProcess;
  QStringList Arguments;  // ekProcess: the program name first
  // The command as one text, each argument quoted for the tokenizer (for messages).
  QString CommandLine() const;
};

// The command for the settings on a stream of `sampleRate` and `channels`, writing `filename`.
// "Invalid channel count %d for LAME" / "... for TwoLAME", "Unhandled format".
TEncoderCommand BuildEncoderCommand(const IBassFileEncoderSettings::TValues& settings, int sampleRate, int channels,
                                    const QString& filename);
// LAME's sample rate text: the shortest decimal form of rate / 1000 ("44.1", "48", "22.05").
QString LameSampleRateText(int sampleRate);

class IFileEncoder : public virtual IInterface {
public:
  static constexpr const char* IID = "{C81AACCC-AC41-4D78-95FB-4828607A5CDC}";
  // Whether the file must be converted to satisfy the settings.
  virtual bool MustTranscode(const Ref<IFileEncoderSettings>& iSettings, const Ref<IFileData>& iData,
                             TTranscodeCondition iCondition) = 0;
  // Converts the whole file into oFilename (which may gain the format's extension).
  virtual void EncodeFileData(const Ref<IFileEncoderSettings>& iSettings, const Ref<IFileData>& iData,
                              QString& oFilename, const Ref<IProgressIndicator>& iProgressIndicator) = 0;
};

class IBassFileEncoder : public virtual IFileEncoder {
public:
  static constexpr const char* IID = "{A8F3E29A-EBF1-434D-A914-F1D5B3E00D2B}";
  // Starts an encoder on the stream; the caller keeps the returned encoder (it stops by itself
  // at the limit, or when Stop is called or the last reference goes). A limit of 0 = none.
  virtual std::shared_ptr<audio::Encoder> SetupEncoder(const Ref<IFileEncoderSettings>& iSettings,
                                                       audio::Handle iStream, QString& ioFilename, double iLimit,
                                                       bool iPaused) = 0;
  // The path of a split's next file, without the format's extension, from the seconds recorded
  // before the split. Called on an encoder thread; an exception ends the recording there.
  using TNextFileName = std::function<QString(double iRecordedSeconds)>;
  // As SetupEncoder, but at every iSplit seconds the encoder closes the file and goes on into the
  // one iNextFile names (extension added), which starts with the sample after the last one's end.
  // iStarted gets each further file's final path (on an encoder thread).
  virtual std::shared_ptr<audio::Encoder> SetupSplittingEncoder(const Ref<IFileEncoderSettings>& iSettings,
                                                                audio::Handle iStream, QString& ioFilename,
                                                                double iSplit, TNextFileName iNextFile,
                                                                std::function<void(const QString&)> iStarted,
                                                                bool iPaused) = 0;
  // The input byte rate of the last encoder set up.
  virtual int GetBytesPerSecond() = 0;
};

class TBassFileEncoder final : public TUpdateObject, public virtual IBassFileEncoder {
public:
  using TUpdateObject::TUpdateObject;

  bool MustTranscode(const Ref<IFileEncoderSettings>& iSettings, const Ref<IFileData>& iData,
                     TTranscodeCondition iCondition) override;
  void EncodeFileData(const Ref<IFileEncoderSettings>& iSettings, const Ref<IFileData>& iData, QString& oFilename,
                      const Ref<IProgressIndicator>& iProgressIndicator) override;
  std::shared_ptr<audio::Encoder> SetupEncoder(const Ref<IFileEncoderSettings>& iSettings, audio::Handle iStream,
                                               QString& ioFilename, double iLimit, bool iPaused) override;
  std::shared_ptr<audio::Encoder> SetupSplittingEncoder(const Ref<IFileEncoderSettings>& iSettings,
                                                        audio::Handle iStream, QString& ioFilename, double iSplit,
                                                        TNextFileName iNextFile,
                                                        std::function<void(const QString&)> iStarted,
                                                        bool iPaused) override;
  int GetBytesPerSecond() override;

private:
  std::shared_ptr<audio::Encoder> StartOn(const IBassFileEncoderSettings::TValues& values,
                                          const std::shared_ptr<audio::Channel>& stream, const QString& target,
                                          const QString& shownName, double limit, bool paused,
                                          audio::EncoderOptions options = {});
  int32_t fBytesPerSecond = 0;
};

}  // namespace velora
