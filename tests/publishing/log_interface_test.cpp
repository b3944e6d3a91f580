// The log interface base: its settings and kinds, and its filters as real plays in automation on
// the no-audio output rendered offline meet them at each start and stop.
#include <gtest/gtest.h>

#include <future>

#include "publishing/database_log_interface.h"
#include "publishing/file_log_interfaces.h"
#include "publishing_test_support.h"

namespace velora {
namespace {

using test::ReadAll;
using test::TStation;

// The tests here come in two sorts. Some create an interface or a worker directly and check its
// settings, captions, delay arithmetic or thread behaviour. The others write settings for a
// TStation, start it, play short items or send system-log lines, and then look at the file the
// interface wrote. In those the order matters: settings are written before Start, and the file is
// examined only after a Render, which also waits until the logger has handed its reports on. Each
// case builds its own station, so settings and output don't carry over.
TEST(LogInterface, KindsAreMadeByTheirIdentifiersWithTheBaseDefaults) {
  VELORA_REQUIRE_SOX();
  TStation st;
  st.Start();
  struct Case {
    const char* id;
    const char* caption;  // with the file name "f.txt"
  };
  for (const Case& c :
       {Case{"File", "Log file (f.txt)"}, Case{"SystemLogFile", "System Log File (f.txt)"},
        Case{"XML", "XML file (f.txt)"}, Case{"Database", "SQL Database"}}) {
    SCOPED_TRACE(c.id);
    auto made = st.s.env.instance->GetFactory()->CreateObjectByClassID(
        QString::fromLatin1(ILogInterface::IID), QString::fromLatin1(c.id));
    auto log = std::dynamic_pointer_cast<TBaseLogInterface>(made);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->GetObjectClassID(), QString::fromLatin1(c.id));
    EXPECT_EQ(log->GetXMLNodeName(), QStringLiteral("LogInterface"));
    Ref<IConfigValues> values = log->GetConfig();
    EXPECT_EQ(values->ReadString(QStringLiteral("IncludeItemTypes"), {}), QStringLiteral("All"));
    EXPECT_EQ(values->ReadString(QStringLiteral("Options"), {}), QStringLiteral("All"));
    EXPECT_EQ(values->ReadString(QStringLiteral("Delay"), {}), QStringLiteral("0"));
    EXPECT_EQ(values->ReadString(QStringLiteral("DelayMilliseconds"), {}), QStringLiteral("off"));
    // The fallback tells a missing key from an empty one: the default region set {0} is not
    // written to the configuration at all, though GetRegions returns it.
    EXPECT_EQ(values->ReadString(QStringLiteral("Regions"), QStringLiteral("absent")),
              QStringLiteral("absent"));
    EXPECT_EQ(log->GetRegions(), ByteSet({0}));
    // The default "All" includes this option, which the off-air cases further down rely on.
    EXPECT_TRUE(log->GetOptions().Contains(lioDisableOffAir));
    // All four kinds get a file name, but the caption expected of "Database" does not contain it.
    values->WriteString(QStringLiteral("Filename"), QStringLiteral("f.txt"));
    values->WriteString(QStringLiteral("Regions"), QStringLiteral("0, 2-4"));
    log->SetConfig(values);
    EXPECT_EQ(log->GetCaption(), QString::fromLatin1(c.caption));
    // Both ends of a range belong to it: "0, 2-4" gives 0, 2, 3 and 4.
    EXPECT_EQ(log->GetRegions(), ByteSet({0, 2, 3, 4}));
    EXPECT_EQ(log->GetConfig()->ReadString(QStringLiteral("Regions"), {}),
              QStringLiteral("0, 2-4"));
  }
}

// A job may hold the last reference to the worker's owner (a report's closure, the error handler
// holding the interface): the worker is then destroyed on its own thread, and the jobs handed over
// after that one still run.
TEST(OrderedWorker, AnOwnerFreedByItsOwnJobLetsTheLaterJobsRun) {
  // The worker's owner. The first job captures a shared pointer to it, so owner and worker keep
  // each other alive until that job's closure is destroyed.
  struct TOwner {
    std::unique_ptr<TOrderedWorker> worker;
  };
  auto owner = std::make_shared<TOwner>();
  owner->worker = std::make_unique<TOrderedWorker>(QStringLiteral("test worker"), nullptr);
  std::promise<void> released;
  std::shared_future<void> whenReleased = released.get_future().share();
  // Shared with the job, so the promise still exists for it if the wait below gives up first.
  auto laterRan = std::make_shared<std::promise<void>>();
  std::future<void> whenLaterRan = laterRan->get_future();
  // The job blocks until the test has dropped its own reference. Without the wait it could finish
  // early, and the owner would then be freed on the test's thread, which is not the case under
  // test.
  owner->worker->Post([held = owner, whenReleased] { whenReleased.wait(); });
  // Posted while the first job is still blocked, so it is certain to be queued behind it. It must
  // not capture the owner, or the first job would no longer hold the last reference.
  owner->worker->Post([laterRan] { laterRan->set_value(); });
  std::weak_ptr<TOwner> weak = owner;
  owner.reset();
  released.set_value();
  ASSERT_EQ(whenLaterRan.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Jobs run in order, so once the later one has run, the first closure and the owner it held must
  // be gone.
  EXPECT_TRUE(weak.expired());
}

TEST(LogInterface, TheDelayIsInMillisecondsWithoutOverflow) {
  struct Case {
    int32_t delay;
    bool milliseconds;
    int64_t expected;
  };
  auto log = CreateObject<TFileLogInterface>(nullptr);
  // 3000000 s is 3,000,000,000 ms, above the 32-bit maximum of 2,147,483,647, so the product must
  // be formed in 64 bits. The last case shows that a negative delay is scaled like the others and
  // not raised to zero.
  for (const Case& c : {Case{5, false, 5000}, Case{5, true, 5}, Case{3000000, false, 3000000000LL},
                        Case{-2, false, -2000}}) {
    log->SetDelay(c.delay);
    log->SetDelayMilliseconds(c.milliseconds);
    EXPECT_EQ(log->GetDelayInMilliseconds(), c.expected) << c.delay << " " << c.milliseconds;
  }
}

// One File interface writing "S <title>" at starts and "E <title>" at stops, with the case's
// settings, while an item of 1 s plays.
TEST(LogInterface, FiltersHoldAtStartAndAtStop) {
  VELORA_REQUIRE_SOX();
  // When the station leaves the air, relative to the item's start. TStation::Start puts it on air,
  // so switching off has to come after that call.
  enum class OnAir { Always, OffBeforeStart, OffAfterStart };
  struct Case {
    const char* name;
    const char* key;  // a setting of the interface, or nullptr
    const char* value;
    OnAir onAir;
    const char* expected;
  };
  // The off-air option is decided at the start: an item begun on air still gets its stop line
  // after the station has gone off air, while one begun off air gets neither line. "-" clears the
  // options, so both lines return.
  const Case cases[] = {
      {"defaults", nullptr, nullptr, OnAir::Always, "S A\r\nE A\r\n"},
      {"type outside the set", "IncludeItemTypes", "Jingle,News", OnAir::Always, ""},
      {"region 0 outside the set", "Regions", "1", OnAir::Always, ""},
      {"started off air", nullptr, nullptr, OnAir::OffBeforeStart, ""},
      {"started off air, option cleared", "Options", "-", OnAir::OffBeforeStart, "S A\r\nE A\r\n"},
      {"went off air while playing", nullptr, nullptr, OnAir::OffAfterStart, "S A\r\nE A\r\n"},
      {"disabled", "Enabled", "off", OnAir::Always, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStation st;
    const QString file = st.Path(QStringLiteral("log.txt"));
    st.Interface(0, QStringLiteral("Type"), QStringLiteral("File"));
    st.Interface(0, QStringLiteral("Filename"), file);
    st.Interface(0, QStringLiteral("StartFormat"), QStringLiteral("S %b"));
    st.Interface(0, QStringLiteral("StopFormat"), QStringLiteral("E %b"));
    if (c.key) st.Interface(0, QString::fromLatin1(c.key), QString::fromLatin1(c.value));
    st.Start();
    st.Add(st.Item(QStringLiteral("A"), 1));
    if (c.onAir == OnAir::OffBeforeStart) st.Services().SetOnAir(false);
    st.Play();
    st.Render(0.5);
    if (c.onAir == OnAir::OffAfterStart) st.Services().SetOnAir(false);
    // With the 0.5 s before, this makes 2 s, well past the end of the 1 s item, so its stop has
    // been reported.
    st.Render(1.5);
    // ReadAll also returns an empty array for a file that can't be opened, so "" covers a file
    // that was never created.
    EXPECT_EQ(ReadAll(file), QByteArray(c.expected));
  }
}

TEST(LogInterface, AnInactiveInterfaceReportsNothing) {
  VELORA_REQUIRE_SOX();
  TStation st;
  const QString file = st.Path(QStringLiteral("log.txt"));
  st.Interface(0, QStringLiteral("Type"), QStringLiteral("File"));
  st.Interface(0, QStringLiteral("Filename"), file);
  st.Interface(0, QStringLiteral("StartFormat"), QStringLiteral("S %b"));
  st.Start();
  // Possible only after Start, as the interface is fetched from the running playout's logger.
  st.Log(0)->SetActive(false);
  st.Add(st.Item(QStringLiteral("A"), 1));
  st.Play();
  st.Render(2);
  // Stricter than comparing contents: the file must not even have been created.
  EXPECT_FALSE(QFile::exists(file));
}

// System-log lines reach a SystemLogFile interface only while on air when the option is set.
TEST(LogInterface, SystemLinesPassOffAirOnlyWithoutTheOption) {
  VELORA_REQUIRE_SOX();
  for (bool option : {true, false}) {
    SCOPED_TRACE(option);
    TStation st;
    const QString file = st.Path(QStringLiteral("system.txt"));
    st.Interface(0, QStringLiteral("Type"), QStringLiteral("SystemLogFile"));
    st.Interface(0, QStringLiteral("Filename"), file);
    st.Interface(0, QStringLiteral("Options"),
                 option ? QStringLiteral("All") : QStringLiteral("-"));
    st.Start();
    Ref<ILogger> logger = st.s.playout->GetLogger();
    logger->SystemLog(lcWarning, QStringLiteral("on air line"));
    // Lets the logger deal with the first line while the station is still on air; otherwise the
    // switch below could overtake it.
    st.Render(0.1);
    st.Services().SetOnAir(false);
    st.Render(0.1);
    logger->SystemLog(lcWarning, QStringLiteral("off air line"));
    st.Render(0.1);
    const QString text = QString::fromUtf8(ReadAll(file));
    EXPECT_TRUE(text.contains(QStringLiteral("\ton air line\r\n")));
    EXPECT_EQ(text.contains(QStringLiteral("\toff air line\r\n")), !option);
  }
}

// What follows the reported item in the playout playlist, of the included types only.
TEST(LogInterface, TheLoggingListNamesTheFollowingItemsOfTheIncludedTypes) {
  VELORA_REQUIRE_SOX();
  struct Case {
    const char* types;
    const char* expected;
  };
  // With "Music" the jingle J gets no line and is also skipped as a follower, so A is followed by
  // B and then nothing. With "All", A is followed by J and B. Places past the end of the playlist
  // come out empty.
  for (const Case& c :
       {Case{"Music", "A > B|\r\nB > |\r\n"}, Case{"All", "A > J|B\r\nJ > B|\r\nB > |\r\n"}}) {
    SCOPED_TRACE(c.types);
    TStation st;
    const QString file = st.Path(QStringLiteral("log.txt"));
    st.Interface(0, QStringLiteral("Type"), QStringLiteral("File"));
    st.Interface(0, QStringLiteral("Filename"), file);
    st.Interface(0, QStringLiteral("StartFormat"), QStringLiteral("%b > %+b|%++b"));
    st.Interface(0, QStringLiteral("IncludeItemTypes"), QString::fromLatin1(c.types));
    st.Start();
    st.Add(st.Item(QStringLiteral("A"), 1));
    st.Add(st.Item(QStringLiteral("J"), 1, {}, pitJingle));
    st.Add(st.Item(QStringLiteral("B"), 1));
    st.Play();
    st.Render(4.5);
    EXPECT_EQ(ReadAll(file), QByteArray(c.expected));
  }
}

}  // namespace
}  // namespace velora
