/*
 * Turns encoder settings into running encoders, either on a stream someone else consumes or for
 * the conversion of a whole file. BuildEncoderCommand maps format, mode, rate and channels to an
 * argument list or a WAV kind, and StartOn turns that into the library's options and starts the
 * encoder. SetupEncoder and SetupSplittingEncoder attach one to an existing stream handle, while
 * EncodeFileData opens the file, pulls the stream to its end itself and then moves the finished
 * result into place. MustTranscode answers beforehand whether a conversion is needed. The object's
 * one piece of state is the byte rate StartOn last computed, read and written under the lock.
 */
#include "engine/encoder/file_encoder.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "application/startup.h"
#include "application/text_format.h"
#include "audiolib/decode_channel.h"
#include "audiolib/encode/encoder.h"
#include "engine/bass_helpers.h"
#include "engine/file_data_stream.h"
#include "framework/translate.h"

namespace velora {

namespace {

// The cast yields null both for settings of another class and for a null reference, so both end in
// this exception and callers can use the result unchecked.
Ref<IBassFileEncoderSettings> BassSettings(const Ref<IFileEncoderSettings>& settings) {
  auto bass = std::dynamic_pointer_cast<IBassFileEncoderSettings>(settings);
  if (!bass) throw Exception(QStringLiteral("Invalid encoder settings class"));
  return bass;
}

// The LAME and TwoLAME mode: "m" for a mono stream, else by stereo mode.
QStringList MpegModeArguments(int channels, TEncoderStereoMode mode, bool lame) {
  // The channel count decides before the mode does: a mono stream gives "m" whatever the settings
  // ask for, and anything other than one or two channels, such as 5.1, is refused.
  if (channels == 1) return {QStringLiteral("m")};
  if (channels != 2)
    throw Exception(FillS(lame ? QStringLiteral("Invalid channel count %d for LAME")
                               : QStringLiteral("Invalid channel count %d for TwoLAME"),
                          {QString::number(channels)}));
  switch (mode) {
    case esmMono: return {QStringLiteral("s"), QStringLiteral("-a")};  // the encoder downmixes
    case esmStereo: return {QStringLiteral("j")};
    case esmLRStereo: return {QStringLiteral("s")};
    // Only LAME has a forced mid/side mode ("f"); for TwoLAME the request becomes plain stereo.
    case esmMSStereo: return {lame ? QStringLiteral("f") : QStringLiteral("s")};
    case esmDualMono: return {QStringLiteral("d")};
  }
  // Reached only by a mode value outside the cases above, which is treated as joint stereo.
  return {QStringLiteral("j")};
}

// A range test, so it relies on the stereo modes standing next to each other in the enumeration,
// from esmStereo to esmDualMono.
bool IsStereoMode(TEncoderStereoMode mode) { return mode >= esmStereo && mode <= esmDualMono; }

// Where a conversion writes until it is complete: beside the target, with the same extension (a
// custom command may choose its format by it), hidden.
QString PartialName(const QString& filename) {
  // "/music/a.b.mp3" becomes "/music/.a.b~partial.mp3": completeBaseName cuts only the last
  // suffix. Staying in the target's folder keeps both names on one file system, which the final
  // rename needs.
  const QFileInfo info(filename);
  QString name = QLatin1Char('.') + info.completeBaseName() + QStringLiteral("~partial");
  if (!info.suffix().isEmpty()) name += QLatin1Char('.') + info.suffix();
  return info.absolutePath() + QLatin1Char('/') + name;
}

// Changes the caller's string. "song" with "mp3" becomes "song.mp3"; a name that already has a
// suffix stays as it is, even if the suffix belongs to another format.
void AddExtension(QString& filename, const QString& extension) {
  if (QFileInfo(filename).suffix().isEmpty() && !extension.isEmpty()) filename += QLatin1Char('.') + extension;
}

// The path as the bytes the file system calls expect, for names handed to the library or to rename
// rather than to a command line.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

std::vector<std::string> CommandArguments(const TEncoderCommand& command) {
  std::vector<std::string> arguments;
  for (const QString& argument : command.Arguments) arguments.push_back(argument.toStdString());
  return arguments;
}

}  // namespace

// Serves error messages only; the process itself is started from the unquoted list, so quoting
// here never affects what runs.
QString TEncoderCommand::CommandLine() const {
  QStringList quoted;
  for (const QString& argument : Arguments) quoted << QuoteCommandLineParam(argument);
  return quoted.join(QLatin1Char(' '));
}

// 44100 gives "44.1" and 48000 gives "48": the 'g' format drops trailing zeros, and 15 digits are
// few enough to hide the binary rounding of the division.
QString LameSampleRateText(int sampleRate) {
  // QString::number is locale-independent: the decimal separator is always ".".
  return QString::number(sampleRate / 1000.0, 'g', 15);
}

// Each process command must describe the raw input exactly as StartOn delivers it, 16-bit PCM at
// the stream's own rate and channel count, because raw data has no header to correct a mismatch.
// The user's extra options come after the built-in ones and before the input and output names; the
// lone "-" stands for standard input.
TEncoderCommand BuildEncoderCommand(const IBassFileEncoderSettings::TValues& s, int sampleRate, int channels,
                                    const QString& filename) {
  TEncoderCommand command;
  const QStringList options = SplitCommandLine(s.EncoderOptions);
  const QString rate = QString::number(sampleRate);
  const QString chans = QString::number(channels);
  const QString bitrate = QString::number(s.Bitrate);
  QStringList& a = command.Arguments;
  switch (s.AudioFormat) {
    case effMP3:
      a << QStringLiteral("lame") << QStringLiteral("-m") << MpegModeArguments(channels, s.Mode, true)
        << QStringLiteral("-r") << QStringLiteral("--bitwidth") << QStringLiteral("16") << QStringLiteral("-s")
        << LameSampleRateText(sampleRate) << QStringLiteral("-b") << bitrate << options << QStringLiteral("-")
        << filename;
      break;
    case effMP2:
      a << QStringLiteral("twolame") << QStringLiteral("-r") << QStringLiteral("--samplesize") << QStringLiteral("16")
        << QStringLiteral("-s") << rate << QStringLiteral("-N") << chans << QStringLiteral("-m")
        << MpegModeArguments(channels, s.Mode, false) << QStringLiteral("-b") << bitrate << options
        << QStringLiteral("-") << filename;
      break;
    case effOgg:
      a << QStringLiteral("oggenc");
      // The raw input is still described with the stream's real channel count; the encoder does
      // the mixing down. Opus below works the same way.
      if (s.Mode == esmMono) a << QStringLiteral("--downmix");
      a << QStringLiteral("-r") << QStringLiteral("-C") << chans << QStringLiteral("-R") << rate
        << QStringLiteral("-b") << bitrate << options << QStringLiteral("-o") << filename << QStringLiteral("-");
      break;
    case effOpus:
      a << QStringLiteral("opusenc") << QStringLiteral("--raw") << QStringLiteral("--raw-bits") << QStringLiteral("16")
        << QStringLiteral("--raw-rate") << rate << QStringLiteral("--raw-chan") << chans << QStringLiteral("--bitrate")
        << bitrate;
      if (s.Mode == esmMono) a << QStringLiteral("--downmix-mono");
      a << options << QStringLiteral("-") << filename;
      break;
    // Neither the bitrate nor the extra options nor the stereo mode enter this command.
    case effFLAC:
      // The target is named with -o (flac would take a plain name as a second input file); the
      // raw input needs its sign, and -f replaces an existing file as the other encoders do.
      a << QStringLiteral("flac") << QStringLiteral("--force-raw-format") << QStringLiteral("--endian=little")
        << QStringLiteral("--sign=signed") << (QStringLiteral("--channels=") + chans) << QStringLiteral("--bps=16")
        << (QStringLiteral("--sample-rate=") + rate) << QStringLiteral("-f") << QStringLiteral("-o") << filename
        << QStringLiteral("-");
      break;
    case effWAV16:
      // No program runs for the WAV kinds. StartOn switches on Kind and takes the path from its
      // own target, so the argument here is just the file name.
      command.Kind = TEncoderCommand::ekWAV16;
      a << filename;
      break;
    case effWAV32:
      command.Kind = TEncoderCommand::ekWAV32;
      a << filename;
      break;
    case effCustom:
      // Split first, then fill in: the file name stays one argument whatever it contains.
      for (QString argument : options) a << argument.replace(QStringLiteral("$FILENAME"), filename);
      break;
    default:
      throw Exception(QStringLiteral("Unhandled format"));
  }
  return command;
}

std::shared_ptr<audio::Encoder> TBassFileEncoder::StartOn(const IBassFileEncoderSettings::TValues& values,
                                                          const std::shared_ptr<audio::Channel>& stream,
                                                          const QString& target, const QString& shownName,
                                                          double limit, bool paused,
                                                          audio::EncoderOptions options) {
  const TEncoderCommand command = BuildEncoderCommand(values, stream->SampleRate(), stream->ChannelCount(), target);
  // Bytes per sample of what the encoder takes in, not of the decoded stream: two for every
  // process and for 16-bit WAV, four for float WAV.
  int sampleBytes = 2;
  switch (command.Kind) {
    case TEncoderCommand::ekProcess:
      options.target = audio::EncoderTarget::ProcessPcm16;
      options.command = CommandArguments(command);
      break;
    case TEncoderCommand::ekWAV16:
      options.target = audio::EncoderTarget::WavPcm16;
      options.path = LocalPath(target);
      break;
    case TEncoderCommand::ekWAV32:
      options.target = audio::EncoderTarget::WavFloat;
      options.path = LocalPath(target);
      sampleBytes = 4;
      break;
  }
  // Widened to 64 bits before multiplying. 44100 Hz stereo at 16 bits gives 176400 bytes per
  // second, so a limit of 10 seconds becomes 1764000 bytes; a limit of zero or less becomes 0,
  // meaning none.
  const int64_t bytesPerSecond = int64_t{stream->SampleRate()} * stream->ChannelCount() * sampleBytes;
  options.limitBytes = limit > 0 ? int64_t(double(bytesPerSecond) * limit) : 0;
  options.paused = paused;
  // Stored before the start is tried, so the new rate stays even if the start throws.
  SetLocked(fBytesPerSecond, int32_t(bytesPerSecond));
  try {
    return audio::Encoder::Start(stream, std::move(options));
  } catch (const audio::EncoderNotFound& e) {
    // For these two formats the message shows the whole command and names the program that was not
    // found, the first argument. Other formats report the library's error text under the name
    // meant for the user.
    if (values.AudioFormat == effMP3 || values.AudioFormat == effOgg)
      throw Exception(FillS(Tr("Error starting encoder process %s: %s"),
                            {command.CommandLine(), FillS(Tr("%s missing?"), {command.Arguments.value(0)})}));
    throw Exception(FillS(Tr("Error starting encoder for %s: %s"), {shownName, BassErrorText(e.CodeValue())}));
  } catch (const audio::AudioError& e) {
    throw Exception(FillS(Tr("Error starting encoder for %s: %s"), {shownName, BassErrorText(e.CodeValue())}));
  }
}

std::shared_ptr<audio::Encoder> TBassFileEncoder::SetupEncoder(const Ref<IFileEncoderSettings>& iSettings,
                                                               audio::Handle iStream, QString& ioFilename,
                                                               double iLimit, bool iPaused) {
  const IBassFileEncoderSettings::TValues values = BassSettings(iSettings)->GetValues();
  // The caller's name gains its extension before the stream is checked, so it is changed even when
  // the check below throws.
  AddExtension(ioFilename, values.Extension);
  std::shared_ptr<audio::Channel> stream = audio::Channel::FromHandle(iStream);
  if (!stream || stream->SampleRate() <= 0)
    throw Exception(FillS(QStringLiteral("Error determining stream samplerate for %s"), {ioFilename}));
  return StartOn(values, stream, ioFilename, ioFilename, iLimit, iPaused);
}

std::shared_ptr<audio::Encoder> TBassFileEncoder::SetupSplittingEncoder(
    const Ref<IFileEncoderSettings>& iSettings, audio::Handle iStream, QString& ioFilename, double iSplit,
    TNextFileName iNextFile, std::function<void(const QString&)> iStarted, bool iPaused) {
  const IBassFileEncoderSettings::TValues values = BassSettings(iSettings)->GetValues();
  AddExtension(ioFilename, values.Extension);
  std::shared_ptr<audio::Channel> stream = audio::Channel::FromHandle(iStream);
  if (!stream || stream->SampleRate() <= 0)
    throw Exception(FillS(QStringLiteral("Error determining stream samplerate for %s"), {ioFilename}));
  // Without a split length this is an ordinary unlimited recording, and neither callback is ever
  // used.
  if (iSplit <= 0) return StartOn(values, stream, ioFilename, ioFilename, 0, iPaused);
  const int rate = stream->SampleRate();
  const int channels = stream->ChannelCount();
  // Must agree with the sample size StartOn picks for the same format, since the callback below
  // turns a byte count measured in that size back into seconds.
  const int sampleBytes = values.AudioFormat == effWAV32 ? 4 : 2;
  audio::EncoderOptions options;
  // Runs on the encoder's writer thread: it builds the next target from values taken now.
  options.nextTarget = [values, rate, channels, sampleBytes, next = std::move(iNextFile),
                        started = std::move(iStarted)](int64_t takenBytes) -> std::optional<audio::EncoderSwitchTarget> {
    // For 44100 Hz stereo at 16 bits, 31752000 bytes taken are 180 seconds.
    QString filename = next(double(takenBytes) / (double(rate) * channels * sampleBytes));
    AddExtension(filename, values.Extension);
    const TEncoderCommand command = BuildEncoderCommand(values, rate, channels, filename);
    audio::EncoderSwitchTarget target;
    if (command.Kind == TEncoderCommand::ekProcess)
      target.command = CommandArguments(command);
    else
      target.path = LocalPath(filename);
    // Reported before the target is returned, so before the encoder can switch to it. The first
    // file does not pass through here; its name goes back through ioFilename.
    if (started) started(filename);
    return target;
  };
  // The split length travels as the limit; with nextTarget set, reaching it leads to the next
  // file.
  return StartOn(values, stream, ioFilename, ioFilename, iSplit, iPaused, std::move(options));
}

// Zero until an encoder has been set up. Whole-file conversions go through StartOn too and replace
// the value as well.
int TBassFileEncoder::GetBytesPerSecond() { return GetLocked(fBytesPerSecond); }

// The two fixed conditions are answered without touching the settings or the file. Otherwise the
// file is opened to compare channel count and stream type; the bitrate is not compared, so an MP3
// at 128 kbit/s satisfies MP3 settings that ask for 320.
bool TBassFileEncoder::MustTranscode(const Ref<IFileEncoderSettings>& iSettings, const Ref<IFileData>& iData,
                                     TTranscodeCondition iCondition) {
  if (iCondition == tcNever) return false;
  if (iCondition == tcAlways) return true;
  const IBassFileEncoderSettings::TValues values = BassSettings(iSettings)->GetValues();
  // What a custom command produces cannot be told from the settings, so no file counts as already
  // matching.
  if (values.AudioFormat == effCustom) return true;
  const audio::ChannelInfo info = OpenFileDataStream(iData)->Info();
  if (IsStereoMode(values.Mode) && info.channels != 2) return true;
  if (values.Mode == esmMono && info.channels != 1) return true;
  using audio::StreamType;
  switch (values.AudioFormat) {
    case effMP3: return info.type != StreamType::Mp3;
    case effMP2: return info.type != StreamType::Mp2;
    case effOgg: return info.type != StreamType::OggVorbis;
    case effOpus: return info.type != StreamType::Opus;
    // FLAC audio counts in its native container and in Ogg alike.
    case effFLAC: return info.type != StreamType::Flac && info.type != StreamType::OggFlac;
    // Both WAV formats share one stream type, so the sample encoding tells them apart.
    case effWAV16: return !(info.type == StreamType::Wave && info.source.encoding == audio::SampleEncoding::Integer);
    case effWAV32: return !(info.type == StreamType::Wave && info.source.encoding == audio::SampleEncoding::Float);
    default: return true;
  }
}

void TBassFileEncoder::EncodeFileData(const Ref<IFileEncoderSettings>& iSettings, const Ref<IFileData>& iData,
                                      QString& oFilename, const Ref<IProgressIndicator>& iProgressIndicator) {
  // A null indicator is replaced by a dummy, which spares the code below any null checks.
  const Ref<IProgressIndicator> progress =
      iProgressIndicator ? iProgressIndicator : std::make_shared<TDummyProgressIndicator>();
  const IBassFileEncoderSettings::TValues values = BassSettings(iSettings)->GetValues();
  std::shared_ptr<audio::DecodeChannel> stream = OpenFileDataStream(iData);
  const int64_t length = stream->LengthBytes();
  AddExtension(oFilename, values.Extension);
  // The encoder writes beside the target and the result replaces it only when complete: a
  // cancelled or failed conversion leaves no partial file and the old file as it was.
  const QString partial = PartialName(oFilename);
  // Writes to the partial name but passes the final one for messages.
  std::shared_ptr<audio::Encoder> encoder = StartOn(values, stream, partial, oFilename, 0, false);
  progress->SetTitle(FillS(Tr("Converting into %s"), {oFilename}));
  progress->SetMax(1000);
  progress->StartProgress();
  bool canceled = false;
  try {
    // GetData counts in bytes: 131072 of them are 32768 floats. The samples are not used here;
    // reading the stream is what feeds the encoder attached to it.
    std::vector<float> buffer(131072 / sizeof(float));
    // The assignment inside the condition records why the loop ended: `canceled` is true only
    // after a cancel and false when the data ran out.
    while (!(canceled = progress->WasCanceled()) && stream->IsActive() == audio::PlayState::Playing) {
      try {
        if (stream->GetData(buffer.data(), 131072) <= 0) break;
      } catch (const audio::AudioError& e) {
        // Running out of data may show as an inactive stream, an empty read or this error code,
        // and all three are a normal end. Any other error is raised again and reaches the outer
        // handler, which cleans up.
        if (e.Code() == audio::ErrorCode::ChannelEnded) break;
        RaiseBassError(QStringLiteral("BASS_ChannelGetData"), e.CodeValue());
      }
      // Progress counts in tenths of a percent: a fraction of 0.4567 becomes 457 and is shown as
      // "45.7%". An unknown length stays at 0, and the clamp covers a position that runs past the
      // reported length.
      int64_t position = length > 0 ? qRound64(double(stream->PositionBytes()) / double(length) * 1000.0) : 0;
      position = std::clamp<int64_t>(position, 0, 1000);
      progress->SetPosition(position);
      progress->SetCurrentItem(QString::asprintf("%.1f", position / 10.0) + QLatin1Char('%'));
    }
  } catch (...) {
    progress->StopProgress();
    // The encoder is stopped before its file is removed, so that it is no longer writing to it.
    encoder->Stop();
    QFile::remove(partial);
    throw;
  }
  progress->StopProgress();
  // Must come before the checks below: the exit code and the finished file mean something only
  // once the encoder has ended.
  encoder->Stop();
  stream.reset();
  if (canceled) {
    QFile::remove(partial);
    return;
  }
  const int exitCode = encoder->ExitCode();
  // The existence test catches an encoder that reports success without writing the file, for
  // example a custom command that never mentions $FILENAME.
  if (exitCode > 0 || !QFileInfo::exists(partial)) {
    QFile::remove(partial);
    throw Exception(FillS(Tr("Error starting encoder for %s: %s"),
                          {oFilename, FillS(Tr("the encoder ended with exit code %d"), {QString::number(exitCode)})}));
  }
  // std::rename replaces an existing target in one step, where QFile::rename would refuse if the
  // name is taken. Until this succeeds the old file is untouched.
  if (std::rename(LocalPath(partial).c_str(), LocalPath(oFilename).c_str()) != 0) {
    QFile::remove(partial);
    throw Exception(FillS(Tr("Error starting encoder for %s: %s"), {oFilename, QString::fromLocal8Bit(strerror(errno))}));
  }
}

}  // namespace velora
