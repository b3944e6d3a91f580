// The connections that run a command-line encoder (a streaming-server source, the built-in
// server): the server address, the stream format with its bit rate and channel mode, the stream's
// descriptive texts, and the encoder's command line made from them.
//
// The encoder always gets two channels of 16-bit PCM without a header on its standard input (the
// down-mix is forced to two channels); mono is made by the encoder. The command line is a list of
// arguments for the audio library's encoder: no shell ever sees it, so "EncoderOptions" reaches
// the program word for word, whatever it holds.
#pragma once

#include <QStringList>
#include <array>
#include <string>
#include <vector>

#include "streaming/encoder_connection.h"

namespace velora {

enum class TBassStreamingFormat : uint8_t { sfMP3, sfOggVorbis, sfOpus, sfCustom };
inline constexpr int kBassStreamingFormatCount = 4;
using TBassStreamingFormats = uint8_t;  // one bit per format
inline constexpr TBassStreamingFormats StreamingFormat(TBassStreamingFormat f) { return TBassStreamingFormats(1u << int(f)); }
inline constexpr TBassStreamingFormats kAllBassStreamingFormats = 0x0F;
QString StreamingFormatKey(TBassStreamingFormat format);      // "MP3", "OggVorbis", "Opus", "Custom"
QString StreamingFormatCaption(TBassStreamingFormat format);  // "MP3", "Ogg Vorbis", "Opus", "Custom"

enum class TAudioMode : uint8_t { amMono, amStereo, amJointStereo };
QString AudioModeKey(TAudioMode mode);  // "Mono", "Stereo", "JointStereo"

// The descriptive and address texts, each stored under its key.
enum class TBassEncText : uint8_t { Hostname, EncoderOptions, MIMEType, Title, URL, Genre, AIM, IRC, ICQ, Description };
inline constexpr int kBassEncTextCount = 10;
QString BassEncTextKey(TBassEncText text);

class IBassEncEncoderConnection : public virtual IEncoderConnection {
public:
  static constexpr const char* IID = "{CC741C76-F7DB-45F0-92FB-2901DA6968EC}";
  virtual TBassStreamingFormats GetAllowedAudioFormats() = 0;
};

// What the settings give the encoder, as they stand at a start.
struct TEncoderSettingsSnapshot {
  TBassStreamingFormat format = TBassStreamingFormat::sfMP3;
  TAudioMode mode = TAudioMode::amJointStereo;
  int bitrate = 128;
  int sampleRate = 44100;
  QString options;
};
// The encoder's program and arguments for those settings; empty for a custom format without a
// command line.
std::vector<std::string> EncoderCommandLine(const TEncoderSettingsSnapshot& settings);
// The arguments joined by blanks, as messages show a command line.
QString CommandLineText(const std::vector<std::string>& command);

class TBaseBassEncEncoderConnection : public TBaseEncoderConnection, public virtual IBassEncEncoderConnection {
public:
  explicit TBaseBassEncEncoderConnection(Ref<IInstanceData> instance);

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  TBassStreamingFormats GetAllowedAudioFormats() override { return kAllBassStreamingFormats; }

  QString GetText(TBassEncText which);
  void SetText(TBassEncText which, const QString& value);
  int32_t GetPort();
  void SetPort(int32_t value);
  TBassStreamingFormat GetAudioFormat();
  void SetAudioFormat(TBassStreamingFormat value);
  int32_t GetBitrate();
  void SetBitrate(int32_t value);
  TAudioMode GetMode();
  void SetMode(TAudioMode value);
  bool GetCountListeners();
  void SetCountListeners(bool value);

  // The sample rate of the down-mix ("Error determining stream samplerate for encoder %s: %s"
  // without one).
  int StreamSampleRate();
  // The command line for the settings as they stand, made afresh at every start.
  std::vector<std::string> EncoderCommand();

protected:
  Ref<IConfigValues> DoGetConfig() override;
  void DoSetConfig(const Ref<IConfigValues>& config) override;

  std::array<QString, kBassEncTextCount> fTexts;
  int32_t fPort = 8000;
  TBassStreamingFormat fAudioFormat = TBassStreamingFormat::sfMP3;
  int32_t fBitrate = 128;
  TAudioMode fMode = TAudioMode::amJointStereo;
  bool fCountListeners = true;
};

}  // namespace velora
