// The logger: system lines reach the log interfaces, the in-memory list and the system log file
// on the logger's own thread; logging tickets report starts and stops.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <chrono>
#include <stdexcept>

#include "test_log_interface.h"
#include "application/instance_services_double.h"
#include "application/logger.h"
#include "application/logger_flush.h"
#include "application/logging_ticket.h"
#include "base/clock.h"
#include "framework/core_test_support.h"
#include "framework/exception.h"

namespace velora {
namespace {

using test::TServicesTestEnvironment;

// A publisher that records what reaches it and raises on request.
class TRecordingLogInterface final : public test::TTestLogInterfaceBase {
public:
  using TTestLogInterfaceBase::TTestLogInterfaceBase;
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TRecordingLogInterface>(
        {ClassIDAttribute("Recorder"), ClassDescriptionAttribute("Recording publisher")});
    return info;
  }
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }
  void StartLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID) override {
    Record(QStringLiteral("START %1 %2 %3").arg(iRegion).arg(iOnAir).arg(iUniqueID), iItem);
    if (failStart) throw EMessage(QStringLiteral("start refused"));
  }
  void StopLog(const Ref<IInterface>& iItem, uint8_t iRegion, bool iOnAir, const QString& iUniqueID,
               TTimeValue iDuration) override {
    Record(QStringLiteral("STOP %1 %2 %3 %4").arg(iRegion).arg(iOnAir).arg(iUniqueID).arg(iDuration), iItem);
  }
  void SystemLog(int iCategory, const QString& iMessage) override {
    Record(QStringLiteral("LOG %1 %2").arg(iCategory).arg(iMessage), nullptr);
    if (failSystemLog) throw EMessage(QStringLiteral("cannot publish"));
  }
  QString GetCaption() override { return QStringLiteral("Recorder"); }

  // A list of its own, never a shared copy of calls_: once the caller let go of a shared copy
  // (outside the lock), the next Record would append in place on seeing the buffer unshared again,
  // with nothing ordering that write after the caller's reads.
  QStringList Calls() {
    std::lock_guard lock(mutex_);
    return QStringList(calls_.cbegin(), calls_.cend());
  }
  Ref<IInterface> LastItem() {
    std::lock_guard lock(mutex_);
    return lastItem_;
  }
  std::atomic<bool> failStart{false}, failSystemLog{false};

private:
  void Record(const QString& call, const Ref<IInterface>& item) {
    std::lock_guard lock(mutex_);
    calls_ << call;
    if (item) lastItem_ = item;
  }
  std::mutex mutex_;
  QStringList calls_;
  Ref<IInterface> lastItem_;
};

struct TLoggerFixture {
  // Each setting is a section, a key and a value of the main category.
  explicit TLoggerFixture(const QList<QStringList>& settings = {}) {
    for (const QStringList& s : settings) env.instance->Configuration()->WriteString(ccMain, s[0], s[1], s[2]);
    logger = CreateObject<TLogger>(env.instance, env.instance->Configuration());
    publisher = CreateObject<TRecordingLogInterface>(env.instance);
    logger->GetLogInterfaces()->Add(publisher);
  }
  ~TLoggerFixture() {
    publisher.reset();
    logger.reset();
    test::AwaitSoleOwner(env.instance);
  }
  // The texts of the in-memory entries.
  QStringList Entries() { return test::LogEntryTexts(*logger); }
  bool LastEntryIs(const QString& text) {
    auto entries = logger->GetEntries();
    TReadScope read(*entries);
    const int count = entries->GetCount();
    return count > 0 && entries->GetItem(count - 1)->GetMessage() == text;
  }
  // Sends a local-only marker and waits until it is listed: everything sent before it is handled.
  void Drain() {
    const QString marker = QStringLiteral("-marker %1-").arg(++markers);
    logger->SystemLog(lcDebug, marker, true);
    ASSERT_TRUE(test::PumpUntil([&] { return Entries().contains(marker); }));
  }
  int markers = 0;
  QString LogFile() const { return env.RootFolder() + QStringLiteral("/log.txt"); }
  QStringList FileLines(const QString& name) const {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QStringLiteral("\r\n"))) text.chop(2);
    return text.split(QStringLiteral("\r\n"));
  }

  TServicesTestEnvironment env;
  Ref<TLogger> logger;
  Ref<TRecordingLogInterface> publisher;
};

QList<QStringList> WithFile(const QString& fileName, const QList<QStringList>& more = {}) {
  return QList<QStringList>{{QStringLiteral("SystemLogFile"), QStringLiteral("Filename"), fileName}} + more;
}

TEST(Logger, SystemLinesReachListFileAndInterfacesUnlessLocalOrSwitchedOff) {
  struct Case {
    TLogCategory category;
    bool localOnly;
    bool inFile, atInterface;
  };
  const Case cases[] = {
      {lcInfo, false, true, true},     {lcError, false, true, true},   {lcDebug, false, false, true},
      {lcWarning, true, false, false}, {lcDebug, true, false, false},
  };
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/system.log");
  TLoggerFixture f(WithFile(file, {{QStringLiteral("SystemLogFile"), QStringLiteral("Debug"), QStringLiteral("off")}}));
  int n = 0;
  for (const Case& c : cases) {
    const QString text = QStringLiteral("line %1").arg(++n);
    f.logger->SystemLog(c.category, text, c.localOnly);
    f.Drain();
    SCOPED_TRACE(text.toStdString());
    EXPECT_TRUE(f.Entries().contains(text));
    EXPECT_EQ(f.publisher->Calls().contains(QStringLiteral("LOG %1 %2").arg(int(c.category)).arg(text)), c.atInterface);
    bool inFile = false;
    for (const QString& line : f.FileLines(file)) inFile |= line.endsWith(QLatin1Char('\t') + text);
    EXPECT_EQ(inFile, c.inFile);
  }
}

// The end of an instance waits for the logger: every start and stop reported before the flush
// has reached the publishers when it returns, in order.
TEST(Logger, AFlushReturnsOnceEverythingReportedBeforeReachedThePublishers) {
  TLoggerFixture f;
  const Ref<IInterface> item = std::make_shared<TLogEntry>(0, lcInfo, QString(), QStringLiteral("an item"));
  for (int i = 0; i < 200; ++i) {
    f.logger->InternalStartLog(item, 0, true, QString::number(i));
    f.logger->InternalStopLog(item, 0, true, QString::number(i), 1.5);
  }
  ASSERT_TRUE(FlushLogger(f.logger, std::chrono::seconds(30)));
  const QStringList calls = f.publisher->Calls();
  ASSERT_EQ(calls.size(), 400);
  EXPECT_EQ(calls.back(), QStringLiteral("STOP 0 1 199 1.5"));
}

TEST(Logger, FileLineIsLocalTimeTabCaptionTabTextInUtf8WithCrLf) {
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/system.log");
  TLoggerFixture f(WithFile(file));
  f.logger->SystemLog(lcWarning, QStringLiteral("Grüße – ♪ Überblendung"));
  f.logger->SystemLog(lcInfo, QStringLiteral("second"));
  f.Drain();
  QFile raw(file);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  const QByteArray bytes = raw.readAll();
  EXPECT_TRUE(bytes.contains(QStringLiteral("Grüße – ♪ Überblendung\r\n").toUtf8()));
  const QStringList lines = f.FileLines(file);
  ASSERT_EQ(lines.size(), 2);
  const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\tWarning\\tGrüße – ♪ Überblendung$"));
  EXPECT_TRUE(form.match(lines[0]).hasMatch()) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\tInformation\tsecond")));
}

TEST(Logger, ControlCharactersCannotForgeLinesOrColumns) {
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/system.log");
  TLoggerFixture f(WithFile(file));
  struct Case {
    QString text, logged;
  };
  const Case cases[] = {
      {QStringLiteral("a\r\n2026-01-01 00:00:00\tError\tforged"), QStringLiteral("a  2026-01-01 00:00:00 Error forged")},
      {QStringLiteral("b\nc\rd"), QStringLiteral("b c d")},
      {QStringLiteral("e\x1b[2Jf\x7fg"), QStringLiteral("e [2Jf g")},
      {QStringLiteral("h") + QChar(0x2028) + QStringLiteral("i") + QChar(0x85) + QStringLiteral("j"), QStringLiteral("h i j")},
      {QString(QChar(0)) + QStringLiteral("k"), QStringLiteral(" k")},
  };
  for (const Case& c : cases) f.logger->SystemLog(lcInfo, c.text);
  f.Drain();
  const QStringList lines = f.FileLines(file);
  ASSERT_EQ(lines.size(), int(std::size(cases)));
  for (int i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].split(QLatin1Char('\t')).size(), 3) << lines[i].toStdString();
    EXPECT_TRUE(lines[i].endsWith(QStringLiteral("\tInformation\t") + cases[i].logged)) << lines[i].toStdString();
    EXPECT_TRUE(f.Entries().contains(cases[i].logged));
    EXPECT_TRUE(f.publisher->Calls().contains(QStringLiteral("LOG %1 %2").arg(int(lcInfo)).arg(cases[i].logged)));
  }
}

TEST(Logger, FileNamePlaceholdersUseTheCorrectedTime) {
  TServicesTestEnvironment env;
  env.instance->Configuration()->WriteString(ccMain, QStringLiteral("SystemLogFile"), QStringLiteral("Filename"),
                                             env.RootFolder() + QStringLiteral("/log%Y-%M-%D.txt"));
  env.instance->SetNow(45356.5);  // 2024-03-05 12:00
  auto logger = CreateObject<TLogger>(env.instance, env.instance->Configuration());
  logger->SystemLog(lcInfo, QStringLiteral("dated"));
  const QString expected = env.RootFolder() + QStringLiteral("/log2024-03-05.txt");
  EXPECT_TRUE(test::PumpUntil([&] { return QFile::exists(expected); }));
  logger.reset();
  test::AwaitSoleOwner(env.instance);
}

TEST(Logger, PlaceholderValuesCannotMoveTheFileToAnotherFolder) {
  TServicesTestEnvironment env;
  const QString folder = env.RootFolder() + QStringLiteral("/logs");
  ASSERT_TRUE(QDir().mkpath(folder));
  env.instance->Configuration()->WriteString(ccMain, QStringLiteral("SystemLogFile"), QStringLiteral("Filename"),
                                             folder + QStringLiteral("/%R{Show}.txt"));
  env.instance->SetRuntimeData(QStringLiteral("Show"), QStringLiteral("../escaped"));
  auto logger = CreateObject<TLogger>(env.instance, env.instance->Configuration());
  logger->SystemLog(lcInfo, QStringLiteral("stays in its folder"));
  EXPECT_TRUE(test::PumpUntil([&] { return QFile::exists(folder + QStringLiteral("/.._escaped.txt")); }));
  EXPECT_FALSE(QFile::exists(env.RootFolder() + QStringLiteral("/escaped.txt")));
  logger.reset();
  test::AwaitSoleOwner(env.instance);
}

TEST(Logger, UnwritableFileIsCountedAndReportedOnceUntilItWorksAgain) {
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/missing");
  const QString file = folder + QStringLiteral("/system.log");
  TLoggerFixture f(WithFile(file));
  f.logger->SystemLog(lcInfo, QStringLiteral("one"));
  f.logger->SystemLog(lcInfo, QStringLiteral("two"));
  f.Drain();
  const auto reports = [&] {
    int count = 0;
    for (const QString& text : f.Entries())
      count += text.startsWith(QStringLiteral("Cannot write the system log file"));
    return count;
  };
  EXPECT_EQ(f.logger->GetLogFileErrorCount(), 2);
  EXPECT_EQ(reports(), 1);
  // The report is local: the publishers never see it.
  for (const QString& call : f.publisher->Calls()) EXPECT_FALSE(call.contains(QStringLiteral("Cannot write")));

  ASSERT_TRUE(QDir().mkpath(folder));  // the next line tries again and gets through
  f.logger->SystemLog(lcInfo, QStringLiteral("three"));
  f.Drain();
  EXPECT_EQ(f.FileLines(file).size(), 1);
  ASSERT_TRUE(QDir(folder).removeRecursively());
  f.logger->SystemLog(lcInfo, QStringLiteral("four"));
  f.Drain();
  EXPECT_EQ(f.logger->GetLogFileErrorCount(), 3);
  EXPECT_EQ(reports(), 2);  // a new failure after a good write is reported again
}

TEST(Logger, EntryListKeepsTheNewestUpToTheLimit) {
  struct Case {
    const char* limit;
    QStringList kept;
  };
  const Case cases[] = {
      {"3", {"line 3", "line 4", "line 5"}},
      {"0", {}},
      {"-2", {}},  // a negative limit keeps nothing and does not fail
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    TLoggerFixture f({{QStringLiteral("SystemLog"), QStringLiteral("Limit"), QLatin1String(c.limit)}});
    for (int i = 1; i <= 5; ++i) f.logger->SystemLog(lcInfo, QStringLiteral("line %1").arg(i));
    ASSERT_TRUE(test::PumpUntil([&] { return f.publisher->Calls().contains(QStringLiteral("LOG 0 line 5")); }));
    // Wait for the list to hold its final state (its work follows the publisher's on the same thread).
    auto entries = f.logger->GetEntries();
    ASSERT_TRUE(test::PumpUntil([&] {
      if (c.kept.isEmpty()) return f.publisher->Calls().size() == 5 && entries->GetCount() == 0;
      return f.LastEntryIs(QStringLiteral("line 5"));
    }));
    QStringList texts;
    std::vector<uint32_t> serials;
    for (int i = 0; i < entries->GetCount(); ++i) {
      texts << entries->GetItem(i)->GetMessage();
      serials.push_back(entries->GetItem(i)->GetSerial());
    }
    EXPECT_EQ(texts, c.kept);
    for (size_t i = 1; i < serials.size(); ++i) EXPECT_EQ(serials[i], serials[i - 1] + 1);
  }
}

TEST(Logger, EntryCountsPerCategorySumToTheEntries) {
  TLoggerFixture f;
  const TLogCategory categories[] = {lcInfo, lcError, lcError, lcStatus, lcPlaylist, lcInfo};
  for (TLogCategory c : categories) f.logger->SystemLog(c, QStringLiteral("x"));
  f.Drain();
  auto entries = f.logger->GetEntries();
  EXPECT_EQ(entries->GetEntryCount(lcInfo), 2);
  EXPECT_EQ(entries->GetEntryCount(lcError), 2);
  EXPECT_EQ(entries->GetEntryCount(lcDebug), 1);  // the marker
  int sum = 0;
  for (int i = 0; i < kLogCategoryCount; ++i) sum += entries->GetEntryCount(TLogCategory(i));
  EXPECT_EQ(sum, entries->GetCount());
  EXPECT_EQ(entries->GetItem(0)->GetTime(), 45356.5);  // the instance's corrected time
}

TEST(Logger, FailingInterfaceIsLoggedWithoutFeedingItself) {
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/system.log");
  TLoggerFixture f(WithFile(file));
  auto second = CreateObject<TRecordingLogInterface>(f.env.instance);
  f.logger->GetLogInterfaces()->Add(second);
  f.publisher->failSystemLog = true;
  f.publisher->failStart = true;

  f.logger->SystemLog(lcInfo, QStringLiteral("hello"));
  f.Drain();
  f.Drain();  // the error line was posted while "hello" was handled, before this marker
  const QString error = QStringLiteral("Logging error (Recorder): cannot publish");
  EXPECT_TRUE(f.Entries().contains(error));
  EXPECT_TRUE(second->Calls().contains(QStringLiteral("LOG 0 hello")));  // the next interface still called
  EXPECT_EQ(f.publisher->Calls().filter(QStringLiteral("LOG")).size(), 1);  // no chain
  EXPECT_EQ(f.FileLines(file).filter(QStringLiteral("Logging error")).size(), 0);

  // A failing start is an ordinary error line: it goes to the file and the other publishers.
  Ref<IInterface> item = std::make_shared<TLogEntry>(0, lcInfo, QString(), QStringLiteral("an item"));
  auto ticket = f.logger->StartLog(item, 1, QString());
  f.Drain();
  ASSERT_TRUE(test::PumpUntil([&] { return f.FileLines(file).filter(QStringLiteral("start refused")).size() == 1; }));
  EXPECT_TRUE(second->Calls().filter(QStringLiteral("start refused")).size() == 1);
  ticket.reset();
  second.reset();
  f.Drain();
}

TEST(Logger, SecretsAreTakenOutOfEveryLine) {
  TLoggerFixture f;
  f.logger->SystemLog(lcError, QStringLiteral("connect failed: http://dj:hunter2@stream.example/live password=hunter2"));
  f.Drain();
  for (const QString& text : f.Entries()) EXPECT_FALSE(text.contains(QStringLiteral("hunter2")));
  for (const QString& call : f.publisher->Calls()) EXPECT_FALSE(call.contains(QStringLiteral("hunter2")));
}

TEST(Logger, LoadConfigMakesTheStoredLogInterfaces) {
  TLoggerFixture f;
  f.env.instance->Factory().RegisterClass(QString::fromLatin1(ILogInterface::IID),
                                          CreateAdapter<TRecordingLogInterface>(), 0);
  auto& config = *f.env.instance->Configuration();
  config.WriteString(ccLogging, QStringLiteral("LogInterface0"), QStringLiteral("Type"), QStringLiteral("Recorder"));
  config.WriteString(ccLogging, QStringLiteral("LogInterface1"), QStringLiteral("Type"), QStringLiteral("NoSuchKind"));
  config.WriteString(ccLogging, QStringLiteral("LogInterface2"), QStringLiteral("Type"), QStringLiteral("Recorder"));
  test::TErrorLogCapture errors;
  f.logger->LoadConfig();
  auto list = f.logger->GetLogInterfaces();
  EXPECT_EQ(list->GetSectionPrefix(), QStringLiteral("LogInterface"));
  ASSERT_EQ(list->GetCount(), 2);  // the unknown kind is logged and left out
  EXPECT_NE(list->GetItem(1), nullptr);
  EXPECT_EQ(errors.Lines().filter(QStringLiteral("NoSuchKind")).size(), 1);
  f.publisher = std::dynamic_pointer_cast<TRecordingLogInterface>(list->GetItem(0));
  f.logger->SystemLog(lcStatus, QStringLiteral("to the loaded ones"));
  EXPECT_TRUE(test::PumpUntil([&] { return f.publisher->Calls().contains(QStringLiteral("LOG 3 to the loaded ones")); }));
}

TEST(LoggingTicket, ReleaseAfterTwoAndAHalfSecondsReportsThePlayedTime) {
  VirtualClock clock;
  ScopedClock scoped(clock);
  test::TMessageRecorder recorder;
  {
    TLoggerFixture f;
    f.env.instance->AddPlaybackDevice(QStringLiteral("main"), false);
    f.env.instance->AddPlaybackDevice(QStringLiteral("silent"), true);
    f.env.instance->SetOnAir(true);
    const TMessageHandle handle = f.env.instance->GetMessageDispatcher()->CreateQueue(recorder.Proc(), false);
    f.logger->AddObserver(handle);

    Ref<IInterface> item = std::make_shared<TLogEntry>(0, lcInfo, QString(), QStringLiteral("an item"));
    EXPECT_EQ(f.logger->StartLog(item, 0, QStringLiteral("silent")), nullptr);   // muted
    EXPECT_NE(f.logger->StartLog(item, 0, QString()), nullptr);                  // no device named
    ASSERT_TRUE(recorder.WaitFor(2));  // the empty-device ticket started and (released at once) stopped

    auto ticket = f.logger->StartLog(item, 2, QStringLiteral("main"));
    ASSERT_NE(ticket, nullptr);
    ASSERT_TRUE(recorder.WaitFor(3));
    clock.Advance(std::chrono::milliseconds(2500));
    ticket.reset();
    ASSERT_TRUE(recorder.WaitFor(4));

    const auto seen = recorder.Seen();
    const auto& start = seen[2].message;
    const auto& stop = seen[3].message;
    EXPECT_EQ(start->GetMessageType(), QStringLiteral("ITEM_START"));
    EXPECT_EQ(stop->GetMessageType(), QStringLiteral("ITEM_STOP"));
    EXPECT_EQ(VariantToInterface(start->GetData(0)), item);
    EXPECT_EQ(start->GetData(1).toInt(), 2);
    EXPECT_TRUE(start->GetData(2).toBool());  // on air when it started
    EXPECT_EQ(stop->GetData(3).toString(), start->GetData(3).toString());
    EXPECT_EQ(stop->GetData(4).toDouble(), 2.5);
    // The publishers hear the same on the logger's thread.
    const QString id = start->GetData(3).toString();
    EXPECT_TRUE(test::PumpUntil([&] { return f.publisher->Calls().contains(QStringLiteral("STOP 2 1 %1 2.5").arg(id)); }));
    EXPECT_EQ(f.publisher->LastItem(), item);

    f.env.instance->GetMessageDispatcher()->DeleteQueue(handle);
    item.reset();
  }
}

TEST(LoggingTicket, APlayOnAnUnknownDeviceGetsNoTicketButAWarning) {
  TLoggerFixture f;
  f.env.instance->AddPlaybackDevice(QStringLiteral("silent"), true);
  Ref<IInterface> item = std::make_shared<TLogEntry>(0, lcInfo, QString(), QStringLiteral("an item"));
  EXPECT_EQ(f.logger->StartLog(item, 0, QStringLiteral("silent")), nullptr);   // muted: no trace
  EXPECT_EQ(f.logger->StartLog(item, 1, QStringLiteral("studio 9")), nullptr);  // not in the list
  f.Drain();
  const QStringList warnings = f.Entries().filter(QStringLiteral("unknown playback device"));
  ASSERT_EQ(warnings.size(), 1) << f.Entries().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(warnings[0].contains(QStringLiteral("\"studio 9\""))) << warnings[0].toStdString();
  EXPECT_EQ(f.logger->GetEntries()->GetItem(0)->GetCategory(), lcWarning);
}

TEST(LoggingTicket, CurrentTitleOnlyForLoggingDevices) {
  TLoggerFixture f;
  test::TMessageRecorder recorder;
  f.env.instance->AddPlaybackDevice(QStringLiteral("silent"), true);
  const TMessageHandle handle = f.env.instance->GetMessageDispatcher()->CreateQueue(recorder.Proc(), false);
  f.logger->AddObserver(handle);
  f.logger->CurrentTitleLog(nullptr, QStringLiteral("silent"), 0, QStringLiteral("muted"));
  f.logger->CurrentTitleLog(nullptr, QString(), 1, QStringLiteral("News at six"));
  ASSERT_TRUE(recorder.WaitFor(1));
  const auto message = recorder.Seen()[0].message;
  EXPECT_EQ(message->GetMessageType(), QStringLiteral("ITEM_CURRENTTITLE"));
  EXPECT_EQ(message->GetData(2).toString(), QStringLiteral("News at six"));
  f.env.instance->GetMessageDispatcher()->DeleteQueue(handle);
  EXPECT_EQ(recorder.Count(), 1u);
}

}  // namespace
}  // namespace velora
