/*
 * Turns the streaming settings into the argument list that starts a command-line encoder. Settings
 * arrive through DoSetConfig or the setters, which store them under the connection's lock.
 * EncoderCommand copies those it needs, adds the down-mix's sample rate and leaves the rest to the
 * free function EncoderCommandLine, which depends on nothing but its snapshot. The key tables,
 * indexed by enum value, serve both saving and loading.
 */
#include "streaming/bass_enc_connection.h"

#include "application/text_format.h"
#include "audiolib/encode/encoder.h"
#include "audiolib/mixer.h"
#include "engine/bass_helpers.h"
#include "model/audio_engine.h"

namespace velora {

namespace {

// The order must follow the enum's declaration, because the value is the index. These keys are
// what the configuration stores: after a change, FromKey would miss the old key in existing
// settings and fall back to the default.
const char* const kFormatKeys[] = {"MP3", "OggVorbis", "Opus", "Custom"};
const char* const kFormatCaptions[] = {"MP3", "Ogg Vorbis", "Opus", "Custom"};
const char* const kModeKeys[] = {"Mono", "Stereo", "JointStereo"};
const char* const kTextKeys[] = {"Hostname", "EncoderOptions", "MIMEType", "Title", "URL",
                                 "Genre",    "AIM",            "IRC",      "ICQ",   "Description"};

template <class E, size_t N>
E FromKey(const QString& key, const char* const (&keys)[N], E def) {
  // An exact, case-sensitive match whose position becomes the enum value: "Stereo" at index 1
  // gives amStereo, while "stereo" or an empty text gives the default.
  for (size_t i = 0; i < N; ++i)
    if (key == QLatin1String(keys[i])) return E(i);
  return def;
}

}  // namespace

QString StreamingFormatKey(TBassStreamingFormat format) { return QString::fromLatin1(kFormatKeys[int(format)]); }
QString StreamingFormatCaption(TBassStreamingFormat format) { return QString::fromLatin1(kFormatCaptions[int(format)]); }
QString AudioModeKey(TAudioMode mode) { return QString::fromLatin1(kModeKeys[int(mode)]); }
QString BassEncTextKey(TBassEncText text) { return QString::fromLatin1(kTextKeys[int(text)]); }

// The snapshot's default values without options give "lame -m j -r -s 44100 -b 128 -". Mono
// replaces "-m j" by "-m m -a", where "-a" has lame mix the two input channels into one.
std::vector<std::string> EncoderCommandLine(const TEncoderSettingsSnapshot& s) {
  const std::string rate = std::to_string(s.sampleRate), bitrate = std::to_string(s.bitrate);
  const bool mono = s.mode == TAudioMode::amMono;
  std::vector<std::string> command;
  switch (s.format) {
    case TBassStreamingFormat::sfMP3:
      command = {"lame", "-m"};
      if (mono)
        command.insert(command.end(), {"m", "-a"});
      else
        command.push_back(s.mode == TAudioMode::amStereo ? "s" : "j");
      command.insert(command.end(), {"-r", "-s", rate, "-b", bitrate});
      break;
    case TBassStreamingFormat::sfOggVorbis:
      // The same figure serves as oggenc's lower and upper limit, which holds the bit rate close
      // to it.
      command = {"oggenc", "-r", "-R", rate, "-m", bitrate, "-M", bitrate};
      if (mono) command.push_back("--downmix");
      break;
    case TBassStreamingFormat::sfOpus:
      command = {"opusenc", "--raw", "--raw-bits", "16", "--raw-rate", rate, "--raw-chan", "2", "--bitrate", bitrate};
      if (mono) command.push_back("--downmix-mono");
      break;
    case TBassStreamingFormat::sfCustom:
      // The whole command line is the user's.
      return audio::SplitCommandLine(s.options.toStdString());
  }
  // The options take their place as separate arguments: nothing for none.
  const std::vector<std::string> options = audio::SplitCommandLine(s.options.toStdString());
  command.insert(command.end(), options.begin(), options.end());
  // The dash stands for standard input. opusenc also wants its output named, hence a second dash
  // for standard output; the other two write there by themselves when they read standard input.
  command.push_back("-");
  if (s.format == TBassStreamingFormat::sfOpus) command.push_back("-");
  return command;
}

QString CommandLineText(const std::vector<std::string>& command) {
  // No quoting is added, so an argument holding a blank looks like two, and the text cannot be
  // split back into the same list.
  QStringList words;
  for (const std::string& word : command) words << QString::fromStdString(word);
  return words.join(QLatin1Char(' '));
}

TBaseBassEncEncoderConnection::TBaseBassEncEncoderConnection(Ref<IInstanceData> instance)
    : TBaseEncoderConnection(std::move(instance)) {
  // Must agree with the command lines, such as "--raw-chan 2" for opusenc: raw PCM has no header,
  // so an encoder would misread any other channel count.
  fForcedChannelCount = 2;
}

const TClassInfo& TBaseBassEncEncoderConnection::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseBassEncEncoderConnection, TBaseEncoderConnection>(
      {ClassDescriptionAttribute(QStringLiteral("Encoder process connection"))});
  return info;
}

const TPersistentClass& TBaseBassEncEncoderConnection::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseBassEncEncoderConnection>(
      &TBaseEncoderConnection::PersistentClass(), [](TFieldTable<TBaseBassEncEncoderConnection>&) {});
  return cls;
}

QString TBaseBassEncEncoderConnection::GetText(TBassEncText which) { return GetLocked(fTexts[size_t(which)]); }
void TBaseBassEncEncoderConnection::SetText(TBassEncText which, const QString& value) {
  SetLocked(fTexts[size_t(which)], value, cdECConnectionDetails);
}
int32_t TBaseBassEncEncoderConnection::GetPort() { return GetLocked(fPort); }
void TBaseBassEncEncoderConnection::SetPort(int32_t value) { SetLocked(fPort, value, cdECConnectionDetails); }
TBassStreamingFormat TBaseBassEncEncoderConnection::GetAudioFormat() { return GetLocked(fAudioFormat); }
void TBaseBassEncEncoderConnection::SetAudioFormat(TBassStreamingFormat value) {
  SetLocked(fAudioFormat, value, cdECConnectionDetails);
}
int32_t TBaseBassEncEncoderConnection::GetBitrate() { return GetLocked(fBitrate); }
void TBaseBassEncEncoderConnection::SetBitrate(int32_t value) { SetLocked(fBitrate, value, cdECConnectionDetails); }
TAudioMode TBaseBassEncEncoderConnection::GetMode() { return GetLocked(fMode); }
void TBaseBassEncEncoderConnection::SetMode(TAudioMode value) { SetLocked(fMode, value, cdECConnectionDetails); }
bool TBaseBassEncEncoderConnection::GetCountListeners() { return GetLocked(fCountListeners); }
// Polling the listener count changes nothing the encoder or the server does.
void TBaseBassEncEncoderConnection::SetCountListeners(bool value) { SetLocked(fCountListeners, value, 0); }

int TBaseBassEncEncoderConnection::StreamSampleRate() {
  const auto downmix = GetDownmix();
  // Raw input gives the encoder no way to find the rate itself, so a missing down-mix raises an
  // error here rather than letting a default rate through.
  if (!downmix)
    throw EBassAudio(FillS(QStringLiteral("Error determining stream samplerate for encoder %s: %s"),
                           {GetDescription(), BassErrorText(int(audio::ErrorCode::InvalidHandle))}));
  return downmix->SampleRate();
}

std::vector<std::string> TBaseBassEncEncoderConnection::EncoderCommand() {
  TEncoderSettingsSnapshot settings;
  {
    // One read scope over all four fields gives a set that belongs together even if another thread
    // is changing settings. It closes before the down-mix is asked for its rate.
    TReadScope read(*this);
    settings.format = fAudioFormat;
    settings.mode = fMode;
    settings.bitrate = fBitrate;
    settings.options = fTexts[size_t(TBassEncText::EncoderOptions)];
  }
  // A custom command line takes no rate from here, so it can be built without a down-mix.
  if (settings.format != TBassStreamingFormat::sfCustom) settings.sampleRate = StreamSampleRate();
  return EncoderCommandLine(settings);
}

Ref<IConfigValues> TBaseBassEncEncoderConnection::DoGetConfig() {
  Ref<IConfigValues> values = TBaseEncoderConnection::DoGetConfig();
  for (int t = 0; t < kBassEncTextCount; ++t) values->WriteString(BassEncTextKey(TBassEncText(t)), fTexts[size_t(t)]);
  values->WriteInteger(QStringLiteral("Port"), fPort);
  values->WriteString(QStringLiteral("Format"), StreamingFormatKey(fAudioFormat));
  values->WriteInteger(QStringLiteral("Bitrate"), fBitrate);
  values->WriteString(QStringLiteral("Mode"), AudioModeKey(fMode));
  values->WriteOnOff(QStringLiteral("CountListeners"), fCountListeners);
  return values;
}

void TBaseBassEncEncoderConnection::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseEncoderConnection::DoSetConfig(config);
  // Values pass through the setters, which bring the locking and change flags. A missing key gives
  // the default, not the present value: a section with just the format "Opus" results in empty
  // texts, port 8000, bit rate 128, joint stereo and listener counting on.
  for (int t = 0; t < kBassEncTextCount; ++t)
    SetText(TBassEncText(t), config->ReadString(BassEncTextKey(TBassEncText(t)), QString()));
  SetPort(config->ReadInteger(QStringLiteral("Port"), 8000));
  SetAudioFormat(FromKey(config->ReadString(QStringLiteral("Format"), QString()), kFormatKeys, TBassStreamingFormat::sfMP3));
  SetBitrate(config->ReadInteger(QStringLiteral("Bitrate"), 128));
  SetMode(FromKey(config->ReadString(QStringLiteral("Mode"), QString()), kModeKeys, TAudioMode::amJointStereo));
  SetCountListeners(config->ReadOnOff(QStringLiteral("CountListeners"), true));
}

}  // namespace velora
