#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "require_all.h"

#ifdef VELORA_TEST_GUI
#include <QApplication>

#include "test_fonts.h"
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

// The ThreadSanitizer pass runs again only the cases that start a second thread: a race needs two
// threads, and a case that runs on one costs that pass many times its ordinary time for nothing.
// The ordinary build notes whether this process ever started a thread (every thread, whether ours,
// Qt's or a library's, starts through pthread_create), and with VELORA_RECORD_THREADED=<file> each
// case that ran in such a process is added to the file; with VELORA_ONLY_THREADED=<file>, a build
// runs only the cases named there. A case that starts one of the build's own programs (the program
// itself, the test helpers) is noted too: that program is built with the tool in its pass. The
// sanitizers have their own pthread_create and exec, which must stay the ones that run, so their
// builds only read the list.
namespace {
std::atomic<bool> gThreadStarted{false};
char gCurrentCase[1024] = "";  // "Suite.Case" of the running case, for a child about to exec
char gBuildRoot[4096] = "";    // the build folder, with a trailing slash
}  // namespace

#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/uio.h>
namespace {
constexpr bool kCanRecordThreads = true;

template <class T>
T NextDefinition(const char* name) {
  return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

using TExecv = int (*)(const char*, char* const[]);
using TExecve = int (*)(const char*, char* const[], char* const[]);
// Looked up as the program loads: a child between fork and exec must not call into the dynamic
// linker, which allocates and takes locks that another thread of the parent may have held.
TExecv gRealExecv = nullptr;
TExecve gRealExecve = nullptr;
__attribute__((constructor)) void FindRealExec() {
  gRealExecv = NextDefinition<TExecv>("execv");
  gRealExecve = NextDefinition<TExecve>("execve");
}

// Runs in the child between fork and exec: only async-signal-safe calls, and little stack, since
// QProcess runs the child on a small stack of its own inside the parent's memory.
void NoteOwnProgram(const char* path) {
  const char* file = std::getenv("VELORA_RECORD_THREADED");
  if (!file || !*file || !path || !gBuildRoot[0] || !gCurrentCase[0]) return;
  if (std::strncmp(path, gBuildRoot, std::strlen(gBuildRoot)) != 0) return;
  const int out = open(file, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (out < 0) return;
  static char newline[] = "\n";
  const iovec parts[2] = {{gCurrentCase, std::strlen(gCurrentCase)}, {newline, 1}};
  (void)!writev(out, parts, 2);  // one call: the line stays whole beside other writers
  close(out);
}
}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
  using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = NextDefinition<TCreate>("pthread_create");
  gThreadStarted.store(true, std::memory_order_relaxed);
  return real(thread, attr, start, arg);
}

// The two a child of QProcess execs through.
extern "C" int execv(const char* path, char* const argv[]) noexcept {
  NoteOwnProgram(path);
  return gRealExecv(path, argv);
}
extern "C" int execve(const char* path, char* const argv[], char* const envp[]) noexcept {
  NoteOwnProgram(path);
  return gRealExecve(path, argv, envp);
}
#else
namespace {
constexpr bool kCanRecordThreads = false;
}  // namespace
#endif

namespace {

// Adds every case this process ran to the file, when it started a thread.
void RecordThreadedCases() {
  const char* file = std::getenv("VELORA_RECORD_THREADED");
  if (!kCanRecordThreads || !file || !*file || !gThreadStarted.load()) return;
  std::string lines;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const ::testing::TestInfo& info = *suite.GetTestInfo(j);
      if (info.should_run()) lines += std::string(suite.name()) + "." + info.name() + "\n";
    }
  }
  // One append per process: the lines of parallel tests do not interleave.
  if (FILE* out = std::fopen(file, "a")) {
    std::fwrite(lines.data(), 1, lines.size(), out);
    std::fclose(out);
  }
}

// The cases VELORA_ONLY_THREADED names; false when it is not set or cannot be read, and then
// every case runs.
bool LoadThreadedCases(std::set<std::string>& cases) {
  const char* file = std::getenv("VELORA_ONLY_THREADED");
  if (!file || !*file) return false;
  std::ifstream in(file);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) cases.insert(line);
  }
  return true;
}

void ReportSingleThreaded(const std::string& name) {
  std::printf(
      "[ ONE THREAD ] %s started no second thread in the ordinary run; not run again here\n",
      name.c_str());
}

// Keeps the running case's name where a child about to exec can read it without allocating.
class TCurrentCase final : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& info) override {
    std::snprintf(gCurrentCase, sizeof gCurrentCase, "%s.%s", info.test_suite_name(), info.name());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { gCurrentCase[0] = 0; }
};

// The build folder: the test programs are <build>/tests/<library>/<program>.
void FindBuildRoot() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  const std::string root = self.parent_path().parent_path().parent_path().string() + "/";
  if (root.size() < sizeof gBuildRoot) std::memcpy(gBuildRoot, root.c_str(), root.size() + 1);
}

// Under VELORA_TEST_REQUIRE_ALL a skipped test is a failed one, whichever test skipped and why.
// The failure is added at the test's end, while it is still the current test, and before the
// printer (an earlier listener, told later) reports it.
class TSkipIsFailure final : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const ::testing::TestResult& result = *info.result();
    if (!result.Skipped()) return;
    std::string reasons;
    for (int i = 0; i < result.total_part_count(); ++i) {
      const ::testing::TestPartResult& part = result.GetTestPartResult(i);
      if (part.skipped()) reasons += std::string(" ") + part.message();
    }
    ADD_FAILURE()
        << "skipped where every tool and server must be present (VELORA_TEST_REQUIRE_ALL):"
        << reasons;
  }
};

// "--velora_each=A.x:B.y:..." runs each named case in a process of its own, one after another,
// and reports the cases that failed: several cases then share one start of the program (about 180
// shared libraries to load and relocate, much of a short test's cost) without sharing any state.
// Every case runs in a fork of this process, made before the application object exists or any test
// ran, so that it starts from the same state as a program started for it alone. Should a static
// initialiser ever have started a thread (which a fork would not copy), each case is started as a
// program of its own instead.
constexpr const char* kEachFlag = "--velora_each=";

std::vector<std::string> SplitCaseNames(const std::string& list) {
  std::vector<std::string> names;
  std::string::size_type start = 0;
  while (start <= list.size()) {
    const auto end = std::min(list.find(':', start), list.size());
    if (end > start) names.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

bool IsSingleThreaded() {
  std::error_code error;
  int threads = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    (void)entry;
    ++threads;
  }
  return !error && threads == 1;
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  }
  return "status " + std::to_string(status);
}

// Returns in the child, with the filter set to its case; in this process, ends the program with
// the cases' overall result. `originalArgs` are the arguments before GoogleTest took its own.
void RunEachCaseInItsOwnProcess(std::vector<std::string> names,
                                const std::vector<std::string>& originalArgs) {
  std::set<std::string> threaded;
  if (LoadThreadedCases(threaded)) {
    std::erase_if(names, [&](const std::string& name) {
      if (threaded.count(name)) return false;
      ReportSingleThreaded(name);
      return true;
    });
  }
  const bool canFork = IsSingleThreaded();
  const pid_t parent = getpid();
  std::vector<std::string> failed;
  for (const std::string& name : names) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
      std::fprintf(stderr, "cannot start a process for %s: %s\n", name.c_str(),
                   std::strerror(errno));
      failed.push_back(name + " (not started)");
      continue;
    }
    if (child == 0) {
      // The case ends with this process should the runner be killed (a ctest timeout).
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(1);
      gThreadStarted.store(!kCanRecordThreads);  // the parent's threads are not the case's
      if (canFork) {
        ::testing::GTEST_FLAG(filter) = name;
        return;
      }
      std::vector<std::string> args;
      for (const std::string& arg : originalArgs) {
        if (arg.rfind(kEachFlag, 0) != 0) args.push_back(arg);
      }
      args.push_back("--gtest_filter=" + name);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv("/proc/self/exe", argv.data());
      std::fprintf(stderr, "cannot start %s for %s: %s\n", args[0].c_str(), name.c_str(),
                   std::strerror(errno));
      _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      failed.push_back(name + " (" + DescribeStatus(status) + ")");
  }
  std::printf("[==========] %zu cases, each in a process of its own: %zu passed, %zu failed\n",
              names.size(), names.size() - failed.size(), failed.size());
  for (const std::string& name : failed) std::printf("[  FAILED  ] %s\n", name.c_str());
  std::fflush(stdout);
  std::exit(failed.empty() ? 0 : 1);
}

}  // namespace

// Declared weak: a test binary that never made a message queue does not link the message layer,
// and then has no delivery to stop.
namespace velora {
void StopMessageDelivery() __attribute__((weak));
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef VELORA_TEST_GUI
  // Widgets are measured on the tests' own fonts, never on the machine's; without them a run
  // that must test everything fails at once.
  if (!velora::test::InstallTestFonts() && velora::test::RequireAll()) return 1;
#endif
  const std::vector<std::string> originalArgs(argv, argv + argc);
  ::testing::InitGoogleTest(&argc, argv);
  if (velora::test::RequireAll())
    ::testing::UnitTest::GetInstance()->listeners().Append(new TSkipIsFailure);
  if (kCanRecordThreads && std::getenv("VELORA_RECORD_THREADED")) {
    FindBuildRoot();
    ::testing::UnitTest::GetInstance()->listeners().Append(new TCurrentCase);
  }
  bool oneCase = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kEachFlag, std::strlen(kEachFlag)) != 0) continue;
    const std::vector<std::string> names = SplitCaseNames(argv[i] + std::strlen(kEachFlag));
    std::copy(argv + i + 1, argv + argc + 1, argv + i);  // the application does not see it
    --argc;
    RunEachCaseInItsOwnProcess(names, originalArgs);
    oneCase = true;
    break;
  }
  // A case of its own (an exact name) that started no thread in the ordinary run.
  const std::string filter = ::testing::GTEST_FLAG(filter);
  std::set<std::string> threaded;
  if (!oneCase && filter.find_first_of("*?:-") == std::string::npos &&
      LoadThreadedCases(threaded) && !threaded.count(filter)) {
    ReportSingleThreaded(filter);
    return 0;
  }
  TestApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  // A case that no longer exists runs nothing, which would pass.
  if (oneCase && ::testing::UnitTest::GetInstance()->test_to_run_count() != 1) {
    std::fprintf(stderr, "%s: no such test case\n", ::testing::GTEST_FLAG(filter).c_str());
    return 1;
  }
  // Delivery stops here, before any static is destroyed: the class tables and other statics made
  // after the message layer was would otherwise be destroyed before its exit handler joins the
  // threads that may still read them.
  if (velora::StopMessageDelivery) velora::StopMessageDelivery();
  RecordThreadedCases();
  return result;
}
