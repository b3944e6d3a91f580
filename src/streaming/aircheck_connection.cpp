/*
 * Runs a file encoder on the connection's down-mix and follows it until it is stopped or dies.
 * StartFile builds the path, starts the encoder and asks for a notice of its end; the notice comes
 * back as a message, and HandleMessage chooses between a new file and the error state. The split
 * callbacks touch just the file name, under its own lock, and the atomic start time. A generation
 * number tells notices of the running encoder from those of earlier ones.
 */
#include "streaming/aircheck_connection.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/placeholders.h"
#include "application/text_format.h"
#include "audiolib/encode/encoder.h"
#include "audiolib/mixer.h"
#include "base/clock.h"
#include "engine/audio_device_base.h"
#include "framework/time_values.h"

namespace velora {

namespace {
// Posted to the connection itself by the encoder's notification (a library thread must not take
// the connection's lock: stopping the encoder under that lock waits for the library's threads).
const QString kEncoderEndedMessage = QStringLiteral("AIRCHECK_ENCODERENDED");
// An encoder that ends sooner than this after its start died: it is not started again.
constexpr int64_t kShortestRunMs = 1000;
}  // namespace

TAircheckEncoderConnection::TAircheckEncoderConnection(Ref<IInstanceData> instance)
    : TBaseEncoderConnection(std::move(instance)) {
  // The default folder lies below the instance's root folder: a root of "/data" or "/data/" gives
  // "/data/Aircheck". Without these services the folder stays empty until it is set.
  if (auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get())) {
    QString root = services->GetRootFolder();
    if (!root.isEmpty() && !root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    fDirectory = root + QStringLiteral("Aircheck");
  }
  fEncoderSettings = CreateObject<TBassFileEncoderSettings>(GetInstance());
  fEncoderSettings->SetSharedLock(GetMutex());
}

TAircheckEncoderConnection::~TAircheckEncoderConnection() {
  // Comes first, while the members are still alive. The encoder has to be stopped as well, because
  // its split callbacks hold a plain pointer to this object; an exception is swallowed since one
  // leaving a destructor would end the program.
  StopBeforeDestruction();
  try {
    TUpdateScope update(*this);
    StopEncoder();
  } catch (...) {
  }
}

const TClassInfo& TAircheckEncoderConnection::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TAircheckEncoderConnection>(
      {ClassIDAttribute(QStringLiteral("Aircheck")), ClassDescriptionAttribute(QStringLiteral("Record to file"))});
  return info;
}

const TPersistentClass& TAircheckEncoderConnection::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TAircheckEncoderConnection>(
      &TBaseEncoderConnection::PersistentClass(), [](TFieldTable<TAircheckEncoderConnection>&) {});
  return cls;
}

QString TAircheckEncoderConnection::GetDirectory() { return GetLocked(fDirectory); }
void TAircheckEncoderConnection::SetDirectory(const QString& iValue) {
  SetLocked(fDirectory, iValue, cdECConnectionDetails);
}
QString TAircheckEncoderConnection::GetFilenameFormat() { return GetLocked(fFilenameFormat); }
void TAircheckEncoderConnection::SetFilenameFormat(const QString& iValue) {
  SetLocked(fFilenameFormat, iValue, cdECConnectionDetails);
}
int32_t TAircheckEncoderConnection::GetSplitDuration() { return GetLocked(fSplitDuration); }
void TAircheckEncoderConnection::SetSplitDuration(int32_t iValue) { SetLocked(fSplitDuration, iValue, cdECSplitDuration); }
QString TAircheckEncoderConnection::CurrentFile() {
  std::lock_guard lock(fFileMutex);
  return fCurrentFile;
}

void TAircheckEncoderConnection::SetCurrentFile(const QString& path) {
  std::lock_guard lock(fFileMutex);
  fCurrentFile = path;
}

QString TAircheckEncoderConnection::FilePath(const QString& directory, const QString& format, TDateTime at) {
  QString path = directory;
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  path += ExpandPlaceholders(format, GetInstance(), nullptr, 0, at, QString(), EscapeFileNamePlaceholder);
  // The folder is taken from the expanded path, so subfolders named by the template are created
  // too. A folder that already exists counts as success.
  if (!QDir().mkpath(QFileInfo(path).absolutePath()))
    throw Exception(FillS(QStringLiteral("Cannot create the folder %s"), {QFileInfo(path).absolutePath()}));
  return path;
}

Ref<IConfigValues> TAircheckEncoderConnection::DoGetConfig() {
  Ref<IConfigValues> values = TBaseEncoderConnection::DoGetConfig();
  values->WriteString(QStringLiteral("Directory"), fDirectory);
  values->WriteString(QStringLiteral("FilenameFormat"), fFilenameFormat);
  values->WriteInteger(QStringLiteral("SplitDuration"), fSplitDuration);
  // The recording format shares the connection's section.
  values->AddStrings(fEncoderSettings->GetEmbeddedConfig());
  return values;
}

void TAircheckEncoderConnection::DoSetConfig(const Ref<IConfigValues>& config) {
  TBaseEncoderConnection::DoSetConfig(config);
  // A missing "Directory" keeps the present folder, while a missing template or split duration
  // goes back to its default.
  SetDirectory(config->ReadString(QStringLiteral("Directory"), fDirectory));
  SetFilenameFormat(config->ReadString(QStringLiteral("FilenameFormat"), QStringLiteral("Aircheck-%Y-%M-%D-%h-%m-%s")));
  SetSplitDuration(config->ReadInteger(QStringLiteral("SplitDuration"), 0));
  fEncoderSettings->SetConfig(config);
}

// Serves both the first connection and the restart from HandleMessage. A folder that cannot be
// made, a missing down-mix or an exception from the encoder's setup is logged and ends in the
// error state instead of reaching the caller.
void TAircheckEncoderConnection::StartFile() {
  try {
    auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
    const TDateTime now = services ? services->FakeNow() : LocalNow();
    // Copies for the split callback, which runs on the encoder's thread and must not take the
    // connection's lock to read the fields.
    const QString directory = fDirectory;
    const QString format = fFilenameFormat;
    QString path = FilePath(directory, format, now);
    const auto downmix = GetDownmix();
    if (!downmix) throw Exception(QStringLiteral("The aircheck has no stream to record"));
    Ref<TBassFileEncoder> encoder = CreateObject<TBassFileEncoder>(GetInstance());
    if (fSplitDuration > 0) {
      // A split happens when that much audio has been recorded: the next file is named from the
      // time the switch is heard, the recording's start plus what went before.
      auto nextName = [this, directory, format, now](double recordedSeconds) {
        // Times are in days, so the sum is made in seconds and rounded to whole milliseconds
        // before going back. A start at 12:00:00 with 3600 seconds recorded names the next file
        // for 13:00:00; without the rounding a tiny floating-point error could yield 12:59:59.
        const double ms = std::round((now * kSecondsPerDay + recordedSeconds) * 1000.0);
        return FilePath(directory, format, ms / 1000.0 / kSecondsPerDay);
      };
      auto started = [this](const QString& next) {
        SetCurrentFile(next);
        fEncodeStartTime.store(Clock::Current().MonotonicMs());
        EngineSystemLog(GetInstance(), lcInfo, FillS(QStringLiteral("Encoding into %s"), {next}));
      };
      // The split duration is held in minutes and handed over in seconds: 60 becomes 3600.
      fEncoder = encoder->SetupSplittingEncoder(fEncoderSettings, downmix->GetHandle(), path,
                                                double(fSplitDuration) * 60.0, nextName, started, false);
    } else {
      fEncoder = encoder->SetupEncoder(fEncoderSettings, downmix->GetHandle(), path, 0, false);
    }
    SetCurrentFile(path);
    fEncodeStartTime = Clock::Current().MonotonicMs();
    // The notice carries this number by value. If encoder 1 is stopped, the count goes to 2 and
    // its successor gets 3, so a late notice carrying 1 no longer matches and is dropped.
    const int generation = ++fGeneration;
    IMessageDispatcher* dispatcher = GetMessageDispatcher();
    const TMessageHandle self = GetMessageHandle();
    fEncoder->SetNotify([dispatcher, self, generation](int code) {
      if (code == audio::kEncoderNotifyEnded && dispatcher)
        dispatcher->PostMessage(self, NewMessage(0, kEncoderEndedMessage, {generation}));
    });
    EngineSystemLog(GetInstance(), lcInfo, FillS(QStringLiteral("Encoding into %s"), {path}));
    SetState(TEncoderConnectionState::ecsConnected);
  } catch (const std::exception& e) {
    StopEncoder();
    const auto* own = dynamic_cast<const Exception*>(&e);
    EngineSystemLog(GetInstance(), lcError, own ? own->Message() : QString::fromUtf8(e.what()));
    SetState(TEncoderConnectionState::ecsError);
  }
}

// Also called when no encoder exists, as when StartFile fails before creating one.
void TAircheckEncoderConnection::StopEncoder() {
  ++fGeneration;  // a late notification of this encoder is no longer about the running one
  if (fEncoder) fEncoder->Stop();
  fEncoder.reset();
  SetCurrentFile(QString());
}

void TAircheckEncoderConnection::Connect() { StartFile(); }

void TAircheckEncoderConnection::Disconnect() { StopEncoder(); }

void TAircheckEncoderConnection::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseEncoderConnection::HandleMessage(message);
  if (message->GetMessageType() != kEncoderEndedMessage) return;
  TUpdateScope update(*this);
  // Checked inside the update scope, since the encoder may have been stopped or replaced while the
  // message waited.
  if (!fEncoder || message->GetData(0).toInt() != fGeneration) return;
  // Must be taken before StartFile sets a new start time. A split moves that time too, so the run
  // counts from the latest file: 400 ms leads to the error state, exactly 1000 ms to a new file.
  const int64_t ran = Clock::Current().MonotonicMs() - fEncodeStartTime;
  StopEncoder();
  if (ran >= kShortestRunMs) {
    StartFile();
  } else {
    // Dead at once: starting it again would only die again.
    EngineSystemLog(GetInstance(), lcError, QStringLiteral("Aircheck: Encoder process died"));
    SetState(TEncoderConnectionState::ecsError);
  }
}

}  // namespace velora
