/*
 * Exercises the system helpers of the velora namespace against the real operating system: files in
 * temporary directories, started programs and process priorities. Expected values mostly come from
 * an independent source, such as stat, uname, getpwuid or a script's own output. The file copy
 * tests share a fixture that gives each one a fresh directory and lets it compare the complete
 * listing afterwards. Time is driven by a virtual clock, and the priority checks run in a child
 * process whose exit code carries the result back.
 */
#include "framework/system_helpers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "base/clock.h"
#include "core_test_support.h"

using namespace std::chrono_literals;
using velora::ESystemError;

namespace {

// Creates or truncates the file and succeeds only if every byte was accepted. The QFile destructor
// closes it, so the data is flushed once this returns.
bool WriteFile(const QString& path, const QByteArray& data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The marker text keeps a file that cannot be opened distinct from an empty one when contents are
// compared.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Waits (in real time, generously) for a file that a started program writes.
QByteArray WaitForFile(const QString& path) {
  // Up to 600 × 50 ms = 30 s for the file to appear, then up to 5 s for it to gain content. A
  // timeout is not reported here; the caller's comparison fails on what ReadFile returns.
  for (int i = 0; i < 600 && !QFileInfo::exists(path); ++i) std::this_thread::sleep_for(50ms);
  for (int i = 0; i < 100 && QFileInfo(path).size() == 0; ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(50ms);
  return ReadFile(path);
}

}  // namespace

TEST(SystemHelpers, LockedCountersNeverLoseOrRepeatAStep) {
  std::atomic<int32_t> counter{0};
  constexpr int kThreads = 4, kSteps = 20000;
  // Sized before the threads start, and each thread appends only to its own inner vector, so
  // recording needs no lock.
  std::vector<std::vector<int32_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSteps; ++i) seen[t].push_back(velora::LockedIncrement(counter));
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter.load(), kThreads * kSteps);
  // The set collapses duplicates, so a value handed out twice would leave fewer than 80000 entries
  // even if the final count were right.
  std::set<int32_t> all;
  for (auto& v : seen) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), size_t(kThreads * kSteps));  // every new value handed out once
  EXPECT_EQ(velora::LockedDecrement(counter), kThreads * kSteps - 1);
}

class CopyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    source = dir.filePath("source.wav");
    target = dir.filePath("target.wav");
    // The extra 17 bytes make the length odd, so with any even block size the last block is a
    // partial one.
    ASSERT_TRUE(WriteFile(source, QByteArray(3 * 1024 * 1024 + 17, 'S')));  // several copy blocks
    // Set explicitly because the mode of a newly created file depends on the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
  }
  // Nothing but the named files may remain: a failed copy leaves no temporary behind.
  QStringList Entries() const {
    return QDir(dir.path())
        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
  // Returns the code of the ESystemError that f throws, or 0 if it throws nothing. It also checks
  // that the message matches the code; other exception types pass through and fail the test.
  static int ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const ESystemError& e) {
      EXPECT_EQ(e.Message(), velora::SystemErrorMessage(e.ErrorCode()));
      return e.ErrorCode();
    }
    return 0;
  }
  QTemporaryDir dir;
  QString source, target;
};

TEST_F(CopyFileTest, CopiesContentPermissionsAndTime) {
  struct stat before;
  ASSERT_EQ(::stat(QFile::encodeName(source).constData(), &before), 0);
  velora::CopyFileChecked(source, target, false);
  EXPECT_EQ(ReadFile(target), ReadFile(source));
  struct stat after;
  ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &after), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(Entries(), (QStringList{"source.wav", "target.wav"}));
}

TEST_F(CopyFileTest, ExistingTargetNeedsOverwrite) {
  ASSERT_TRUE(WriteFile(target, "old"));
  EXPECT_EQ(ErrorOf([&] { velora::CopyFileChecked(source, target, false); }), EEXIST);
  // The refused copy must leave the old content intact, not merely report EEXIST.
  EXPECT_EQ(ReadFile(target), QByteArray("old"));
  velora::CopyFileChecked(source, target, true);
  EXPECT_EQ(ReadFile(target), ReadFile(source));
  EXPECT_EQ(Entries(), (QStringList{"source.wav", "target.wav"}));
}

TEST_F(CopyFileTest, FailuresRaiseTheSystemErrorAndLeaveNothingBehind) {
  struct Case {
    QString from, to;
    int error;
  } cases[] = {
      {dir.filePath("missing.wav"), target, ENOENT},
      {source, dir.filePath("no/such/folder/x.wav"), ENOENT},
      {dir.path(), target, EISDIR},
  };
  for (const Case& c : cases) {
    // Overwriting is allowed here so that EEXIST cannot hide the error each case is meant to
    // provoke.
    EXPECT_EQ(ErrorOf([&] { velora::CopyFileChecked(c.from, c.to, true); }), c.error)
        << qPrintable(c.from);
    EXPECT_EQ(Entries(), QStringList{"source.wav"});
  }
}

TEST(SystemHelpers, UncPathsAreTheStoredNetworkShareForm) {
  struct Case {
    const char* path;
    bool unc;
  } cases[] = {
      {R"(\\server\share\x)", true}, {R"(C:\x)", false},    {"/home/studio/x.mp3", false},
      {R"(\server\x)", false},       {"relative/x", false}, {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(velora::IsUNCPath(QString::fromLatin1(c.path)), c.unc) << c.path;
}

TEST(SystemHelpers, TempFolderFollowsTheEnvironmentWithTrailingDelimiter) {
  QTemporaryDir dir;
  // A null result means the variable was unset, which differs from set but empty; the restore
  // below relies on that. It is restored before the check because the environment is shared by the
  // whole process.
  const QByteArray old = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(dir.path()));
  const QString folder = velora::GetTempFolder();
  if (old.isNull())
    qunsetenv("TMPDIR");
  else
    qputenv("TMPDIR", old);
  EXPECT_EQ(folder, dir.path() + "/");
}

TEST(SystemHelpers, ShellStartsAProgramWithItsParametersWithoutWaiting) {
  QTemporaryDir dir;
  const QString script = dir.filePath("record args.sh");
  const QString out = dir.filePath("out.txt");
  // The script records its argument count and first two arguments. It writes to a side file and
  // renames it, so the waiting test never sees a half-written result.
  ASSERT_TRUE(WriteFile(
      script,
      "#!/bin/sh\nprintf '%s|%s|%s' \"$#\" \"$1\" \"$2\" > \"$1.tmp\"\nmv \"$1.tmp\" \"$1\"\n"));
  ASSERT_EQ(::chmod(QFile::encodeName(script).constData(), 0755), 0);
  // Both arguments travel in one string; the quotes must keep "two words" together, giving a count
  // of 2.
  const QString params = QStringLiteral("\"%1\" \"two words\"").arg(out);
  ASSERT_TRUE(velora::ShellOpenHidden(script, params));
  EXPECT_EQ(WaitForFile(out), (QStringLiteral("2|%1|two words").arg(out)).toUtf8());

  // Without this the second wait could succeed on the output of the first start.
  QFile::remove(out);
  ASSERT_TRUE(velora::ShellOpenVisible(script, params));
  EXPECT_EQ(WaitForFile(out), (QStringLiteral("2|%1|two words").arg(out)).toUtf8());
}

TEST(SystemHelpers, AWaitedProgramReadsAndWritesFilesAndReportsItsExit) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Names with blanks and quotes arrive as one argument each; no shell reads them.
  const QString input = dir.filePath(QStringLiteral("in \"put\" file.txt"));
  const QString output = dir.filePath(QStringLiteral("out put; rm -rf x.txt"));
  {
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("line one\nline two\n");
  }
  QString error;
  // With no arguments cat copies standard input to standard output, so this checks both
  // redirections.
  EXPECT_EQ(velora::RunProgramWaited(QStringLiteral("cat"), {}, input, output, &error), 0);
  EXPECT_TRUE(error.isEmpty());
  QFile copy(output);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), QByteArray("line one\nline two\n"));

  QString errorOutput;
  EXPECT_EQ(velora::RunProgramWaited(QStringLiteral("ls"), {dir.filePath(QStringLiteral("missing one"))}, {}, {},
                             &error, &errorOutput),
            2);
  EXPECT_TRUE(errorOutput.contains(QStringLiteral("missing one"))) << errorOutput.toStdString();
  EXPECT_EQ(velora::RunProgramWaited(QStringLiteral("false"), {}, {}, {}, &error), 1);

  EXPECT_EQ(velora::RunProgramWaited(QStringLiteral("velora-no-such-program"), {}, {}, output, &error), 127);
  EXPECT_EQ(error, QStringLiteral("Program not found: velora-no-such-program"));
}

TEST(SystemHelpers, ShellRefusesAnEmptyFile) {
  EXPECT_FALSE(velora::ShellOpenVisible(QString(), QString()));
}

// Nothing of that name, neither as a path nor on the search path: a failure, not a start of the
// desktop's opener.
TEST(SystemHelpers, ShellRefusesWhatIsNotThere) {
  QTemporaryDir dir;
  EXPECT_FALSE(velora::ShellOpenHidden(dir.filePath(QStringLiteral("missing.sh")), QStringLiteral("x")));
  EXPECT_FALSE(velora::ShellOpenVisible(QStringLiteral("velora-no-such-program"), QString()));
}

TEST(SystemHelpers, ProcessAndMachineFacts) {
  EXPECT_EQ(velora::GetProcessID(), uint32_t(::getpid()));
  uint32_t other = 0;
  // The join makes the write to other visible before it is compared.
  std::thread([&] { other = velora::GetThreadID(); }).join();
  EXPECT_NE(other, velora::GetThreadID());
  EXPECT_EQ(velora::GetThreadID(), uint32_t(::getpid()));  // gtest runs on the main thread

  const QString folder = velora::GetProgramFolder();
  ASSERT_TRUE(folder.endsWith('/'));
  EXPECT_TRUE(QFileInfo(folder + "framework_tests").isFile());

  struct utsname names;
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ(velora::GetComputerName(), QString::fromLocal8Bit(names.nodename));  // whole, never cut

  const passwd* pw = ::getpwuid(::geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(velora::GetUserName(), QString::fromLocal8Bit(pw->pw_name));

  EXPECT_GT(velora::GetAvailablePhysicalMemory(), 0);
  EXPECT_FALSE(velora::GetCommonAppDataFolder().isEmpty());
  EXPECT_EQ(velora::GetSpecialFolder(velora::sfCommonAppData), velora::GetCommonAppDataFolder());
  EXPECT_TRUE(velora::GetSpecialFolder(9999).isEmpty());
}

TEST(SystemHelpers, TickCountReadsTheProcessClock) {
  velora::VirtualClock clock;
  velora::ScopedClock scope(clock);
  const int64_t t0 = velora::GetTickCount64Fallback();
  // 50 days are 4,320,000,000 ms, above 2^32 = 4,294,967,296; a 32-bit count would show a
  // difference of only 25,032,704.
  clock.Advance(std::chrono::hours(24 * 50));  // past the 32-bit wrap of a millisecond count
  EXPECT_EQ(velora::GetTickCount64Fallback() - t0, int64_t(24) * 50 * 3600 * 1000);
}

namespace {

// Runs in the child: exits with the number of failed checks.
[[noreturn]] void PriorityChild() {
  int failures = 0;
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "failed: %s\n", what);
      ++failures;
    }
  };
  // Skipped when the tests were themselves started at another nice value.
  if (::getpriority(PRIO_PROCESS, 0) == 0)
    check(velora::GetProcessPriorityIndex() == 3, "normal is 3");
  // Outside the nice range of -20 to 19, so a value that was never stored cannot pass the check.
  std::atomic<int> workerNice{-100};
  std::atomic<bool> go{false};
  // The worker must exist before the priority changes, since a thread created later would simply
  // inherit the new value. It reads its own nice value, as Linux keeps one per thread.
  std::thread worker([&] {
    while (!go) std::this_thread::sleep_for(1ms);
    workerNice = ::getpriority(PRIO_PROCESS, 0);
  });
  // The steps only lower the priority, because raising it again normally needs extra privileges.
  velora::SetProcessPriorityIndex(4);
  check(velora::GetProcessPriorityIndex() == 4, "below normal is 4");
  go = true;
  worker.join();
  // The 5 here is a nice value, the one that belongs to index 4, not a priority index.
  check(workerNice == 5, "a running thread moved too");
  velora::SetProcessPriorityIndex(5);
  check(velora::GetProcessPriorityIndex() == 5, "idle is 5");
  velora::SetProcessPriorityIndex(17);  // refused, nothing changes
  check(velora::GetProcessPriorityIndex() == 5, "bad index changes nothing");
  std::exit(failures);
}

}  // namespace

// The priority changes the whole process for good, so it runs in a child process.
TEST(SystemHelpersDeathTest, PriorityLevelsMoveEveryThread) {
  // This style runs the test binary anew for the child instead of continuing from a bare fork,
  // which matters because the child starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PriorityChild(), ::testing::ExitedWithCode(0), "");
}
