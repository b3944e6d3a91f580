#include "application/logger.h"

#include <QFile>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "application/logger_flush.h"

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logging_ticket.h"
#include "application/placeholders.h"
#include "application/redaction.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/error_log.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/threads.h"
#include "framework/translate.h"

namespace velora {

namespace {

const QString kSystemLogFileSection = QStringLiteral("SystemLogFile");
const QString kMsgItemStart = QStringLiteral("ITEM_START");
const QString kMsgItemStop = QStringLiteral("ITEM_STOP");
const QString kMsgCurrentTitle = QStringLiteral("ITEM_CURRENTTITLE");
const QString kMsgSystemLog = QStringLiteral("LOGGER_SYSTEMLOG");
// To the logger's own queue only: everything posted before it has been handled.
const QString kMsgFlush = QStringLiteral("LOGGER_FLUSH");

TLogCategory CategoryFromOrdinal(int ordinal) {
  return ordinal >= 0 && ordinal < kLogCategoryCount ? TLogCategory(ordinal) : lcUnknown;
}


std::atomic<uint32_t> gLogEntrySerial{0};

}  // namespace

// "yyyy-mm-dd hh:nn:ss" whatever the user's locale: the file is read by people and tools alike.
QString LogFileTimeStamp(TDateTime local) {
  const TDateTimeFields f = DecodeDateTime(local);
  const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  return QStringLiteral("%1-%2-%3 %4:%5:%6")
      .arg(f.Year, 4, 10, QLatin1Char('0'))
      .arg(two(f.Month), two(f.Day), two(f.Hour), two(f.Minute), two(f.Second));
}

QVariant InterfaceToVariant(const Ref<IInterface>& value) { return QVariant::fromValue(value); }

Ref<IInterface> VariantToInterface(const QVariant& value) {
  return value.canConvert<Ref<IInterface>>() ? value.value<Ref<IInterface>>() : nullptr;
}

// --- entries ---

TLogEntry::TLogEntry(TDateTime time, TLogCategory category, QString sender, QString message)
    : fSerial(gLogEntrySerial.fetch_add(1) + 1),
      fTime(time),
      fCategory(category),
      fSender(std::move(sender)),
      fMessage(std::move(message)) {}

Ref<ILogEntry> TLogEntryList::GetItem(int iIndex) { return Supports<ILogEntry>(GetListItem(iIndex)); }

int TLogEntryList::GetEntryCount(TLogCategory iCategory) {
  TReadScope read(*this);
  const int ordinal = int(iCategory);
  return ordinal >= 0 && ordinal < kLogCategoryCount ? fEntryCount[ordinal] : 0;
}

void TLogEntryList::DoUpdate() {
  TBaseList::DoUpdate();
  fEntryCount.fill(0);
  for (const Ref<IInterface>& item : fItems)
    if (auto entry = Supports<ILogEntry>(item)) ++fEntryCount[int(entry->GetCategory())];
}

// --- log interfaces ---

const TPersistentClass& TLogInterfaceList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TLogInterfaceList>(
      &TConfigObjectList::PersistentClass(),
      [](TFieldTable<TLogInterfaceList>& f) { f.XMLNodeName("LogInterfaces"); });
  return cls;
}

Ref<ILogInterface> TLogInterfaceList::GetItem(int iIndex) {
  return Supports<ILogInterface>(TConfigObjectList::GetItem(iIndex));
}

void TLogInterfaceList::StartLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir,
                                 const QString& iUniqueID) {
  CallEach(false, [&](ILogInterface& log) { log.StartLog(iItem, iRegion, iOnAir, iUniqueID); });
}

void TLogInterfaceList::StopLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID,
                                TTimeValue iDuration) {
  CallEach(false, [&](ILogInterface& log) { log.StopLog(iItem, iRegion, iOnAir, iUniqueID, iDuration); });
}

void TLogInterfaceList::SystemLog(TLogCategory iCategory, const QString& iMessage) {
  CallEach(true, [&](ILogInterface& log) { log.SystemLog(int(iCategory), iMessage); });
}

void TLogInterfaceList::CallEach(bool systemLine, const std::function<void(ILogInterface&)>& call) {
  TReadScope read(*this);
  for (const Ref<IInterface>& item : fItems) {
    auto log = Supports<ILogInterface>(item);
    if (!log) continue;
    QString error;
    try {
      call(*log);
      continue;
    } catch (const std::exception& e) {
      error = ErrorText(e);
    } catch (...) {
      error = QStringLiteral("Unknown error");
    }
    QString caption;
    try {
      caption = log->GetCaption();
    } catch (...) {
      caption = log->GetObjectClassID();
    }
    const QString line = FillS(Tr("Logging error (%s): %s"), {caption, error});
    if (auto logger = fLogger.lock())
      logger->SystemLog(lcError, line, systemLine);
    else
      LogFrameworkError(RedactSecrets(line));
    // Its line stays local like the error's, so a failing interface cannot feed itself.
    CreateBugReport(GetInstance(), systemLine);
  }
}

// --- logger ---

TLogger::TLogger(Ref<IInstanceData> instance, Ref<IConfiguration> configuration)
    : TUpdateObject(instance), fConfiguration(std::move(configuration)) {
  fLogInterfaces = CreateObject<TLogInterfaceList>(instance);
  fLogEntries = CreateObject<TLogEntryList>(instance);
  fLogFileCategories = TLogCategories::FromBits((1u << kLogCategoryCount) - 1);
  if (fConfiguration) {
    fLogFile = fConfiguration->ReadString(ccMain, kSystemLogFileSection, QStringLiteral("Filename"), QString());
    TLogCategories categories;
    for (int i = 0; i < kLogCategoryCount; ++i) {
      const auto category = TLogCategory(i);
      if (fConfiguration->ReadOnOff(ccMain, kSystemLogFileSection, TEnum<TLogCategory>::ToKey(category), true))
        categories.Include(category);
    }
    fLogFileCategories = categories;
    fLogEntryLimit = fConfiguration->ReadInteger(ccMain, QStringLiteral("SystemLog"), QStringLiteral("Limit"), 10000);
  }
}

TLogger::~TLogger() {
  MarkDeleting();
  FreeMessageQueue();
}

void TLogger::AfterConstruction() {
  TUpdateObject::AfterConstruction();
  auto self = std::dynamic_pointer_cast<ILogger>(shared_from_this());
  fLogInterfaces->SetLogger(self);
  if (fMessageQueue) fMessageQueue->BeginObserve(self);
}

std::unique_ptr<TMessageQueue> TLogger::CreateMessageQueue() { return NewThreadQueue(tpLower); }

IInstanceServices* TLogger::Services() const { return dynamic_cast<IInstanceServices*>(GetInstance().get()); }

TDateTime TLogger::CorrectedNow() {
  auto* services = Services();
  return services ? services->FakeNow() : LocalNow();
}

void TLogger::LoadConfig() {
  if (!fConfiguration) return;
  fLogInterfaces->SetConfig(fConfiguration->ReadMultiSectionValues(ccLogging, fLogInterfaces->GetSectionPrefix()));
}

void TLogger::InternalStartLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID) {
  PostChangeMessage(kMsgItemStart, {InterfaceToVariant(iItem), int(iRegion), iOnAir, iUniqueID});
}

void TLogger::InternalStopLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID,
                              TTimeValue iDuration) {
  PostChangeMessage(kMsgItemStop, {InterfaceToVariant(iItem), int(iRegion), iOnAir, iUniqueID, iDuration});
}

bool TLogger::DeviceLogs(const QString& deviceID, bool* known) {
  if (known) *known = true;
  if (deviceID.isEmpty()) return true;
  auto* services = Services();
  bool muted = false;
  const bool found = services && services->FindPlaybackDevice(deviceID, muted);
  if (known) *known = found;
  return found && !muted;
}

Ref<ILoggingTicket> TLogger::StartLog(const Ref<IInterface>& iItem, uint8_t iRegion, const QString& iPlaybackDeviceID) {
  bool known = true;
  if (!DeviceLogs(iPlaybackDeviceID, &known)) {
    // A muted device is meant to leave no trace; a device that is not in the list is a fault of
    // the configuration, and the play it swallows must not go unnoticed.
    if (!known) {
      const auto debug = Supports<IDebugObject>(iItem);
      SystemLog(lcWarning, FillS(Tr("A play on the unknown playback device \"%s\" is not in the playback log (%s)"),
                                 {iPlaybackDeviceID, debug ? debug->GetObjectInfo() : QStringLiteral("no item")}));
    }
    return nullptr;
  }
  auto* services = Services();
  const bool onAir = services && services->GetOnAir();
  return CreateObject<TLoggingTicket>(GetInstance(), std::dynamic_pointer_cast<ILogger>(shared_from_this()), iItem,
                                      iRegion, onAir);
}

void TLogger::CurrentTitleLog(const Ref<IInterface>& iItem, const QString& iPlaybackDeviceID, uint8_t iRegion,
                              const QString& iTitle) {
  if (DeviceLogs(iPlaybackDeviceID)) PostChangeMessage(kMsgCurrentTitle, {InterfaceToVariant(iItem), int(iRegion), iTitle});
}

QString TLogger::SingleLogLine(const QString& text) {
  // A line break, tab or other control character in a text (a remote's "SYSTEMLOG" command, an
  // error text from a peer) would start a line or a column of its own in the log file and forge
  // entries there: every one becomes a blank.
  QString line = text;
  for (QChar& ch : line) {
    const char16_t c = ch.unicode();
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) ch = QLatin1Char(' ');
  }
  return line;
}

void TLogger::SystemLog(TLogCategory iCategory, const QString& iMessage, bool iLocalOnly) {
  // The one place every log line passes: secrets are taken out (while the line breaks they may
  // depend on are still there) and the text is made one line before it reaches the list, the file,
  // the publishers or any other observer.
  PostChangeMessage(kMsgSystemLog, {int(iCategory), SingleLogLine(RedactSecrets(iMessage)), iLocalOnly});
}

namespace {

// What a flush waits for: the logger's thread marks it when the flush message comes up.
struct TFlushSignal {
  std::mutex mutex;
  std::condition_variable done;
  bool handled = false;
  void Mark() {
    {
      std::lock_guard lock(mutex);
      handled = true;
    }
    done.notify_all();
  }
};

}  // namespace

bool FlushLogger(const Ref<ILogger>& logger, std::chrono::milliseconds timeout) {
  auto* own = dynamic_cast<TLogger*>(logger.get());
  IMessageDispatcher* dispatcher = own ? own->GetMessageDispatcher() : nullptr;
  if (!dispatcher) return true;
  auto signal = std::make_shared<TFlushSignal>();
  // Behind everything posted to the logger's queue so far.
  if (!dispatcher->PostMessage(own->GetMessageHandle(),
                               NewMessage(own->GetObjectID(), kMsgFlush,
                                          {QVariant::fromValue(std::shared_ptr<void>(signal))})))
    return false;
  std::unique_lock lock(signal->mutex);
  return signal->done.wait_for(lock, timeout, [&] { return signal->handled; });
}

void TLogger::HandleMessage(const Ref<IBaseMessage>& message) {
  TUpdateObject::HandleMessage(message);
  const QString type = message->GetMessageType();
  if (type == kMsgFlush) {
    if (message->GetDataCount() > 0)
      if (auto signal = message->GetData(0).value<std::shared_ptr<void>>())
        static_cast<TFlushSignal*>(signal.get())->Mark();
  } else if (type == kMsgItemStart) {
    fLogInterfaces->StartLog(VariantToInterface(message->GetData(0)), uint8_t(message->GetData(1).toInt()),
                             message->GetData(2).toBool(), message->GetData(3).toString());
  } else if (type == kMsgItemStop) {
    fLogInterfaces->StopLog(VariantToInterface(message->GetData(0)), uint8_t(message->GetData(1).toInt()),
                            message->GetData(2).toBool(), message->GetData(3).toString(),
                            message->GetData(4).toDouble());
  } else if (type == kMsgSystemLog) {
    const TLogCategory category = CategoryFromOrdinal(message->GetData(0).toInt());
    const QString text = message->GetData(1).toString();
    const bool localOnly = message->GetData(2).toBool();
    if (!localOnly) fLogInterfaces->SystemLog(category, text);
    AddEntry(category, text);
    if (!localOnly) WriteLogFile(category, text);
  }
}

void TLogger::AddEntry(TLogCategory category, const QString& text) {
  // A negative limit keeps no entries, like 0.
  const int limit = std::max(0, fLogEntryLimit);
  TUpdateScope update(*fLogEntries);
  fLogEntries->Add(std::make_shared<TLogEntry>(CorrectedNow(), category, QString(), text));
  while (fLogEntries->GetCount() > limit && fLogEntries->Delete(0)) {
  }
}

void TLogger::WriteLogFile(TLogCategory category, const QString& text) {
  if (fLogFile.isEmpty() || !fLogFileCategories.Contains(category)) return;
  // The stored name is a path the administrator chose: its folders stay (read with either
  // separator), while placeholder values (dates, runtime data set by scripts or peers) can only
  // fill in names, never add or climb folders.
  QString fileName = ExpandPlaceholders(fLogFile, GetInstance(), nullptr, 0, CorrectedNow(), QString(),
                                        &EscapeFileNamePlaceholder);
  fileName.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QByteArray line = (LogFileTimeStamp(LocalNow()) + QLatin1Char('\t') + TEnum<TLogCategory>::ToCaption(category) +
                           QLatin1Char('\t') + text + QStringLiteral("\r\n"))
                              .toUtf8();
  QFile file(fileName);
  bool written = file.open(QIODevice::WriteOnly | QIODevice::Append);
  if (written) written = file.write(line) == line.size() && file.flush();
  const QString error = file.errorString();
  file.close();
  if (written) {
    fLogFileFailing = false;
    return;
  }
  ++fLogFileErrors;
  if (fLogFileFailing) return;  // reported once until a line gets through again
  fLogFileFailing = true;
  AddEntry(lcError, SingleLogLine(RedactSecrets(FillS(Tr("Cannot write the system log file \"%s\": %s"), {fileName, error}))));
}

}  // namespace velora
