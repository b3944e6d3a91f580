#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "require_all.h"

#ifdef VELORA_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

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
void RunEachCaseInItsOwnProcess(const std::vector<std::string>& names,
                                const std::vector<std::string>& originalArgs) {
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
  const std::vector<std::string> originalArgs(argv, argv + argc);
  ::testing::InitGoogleTest(&argc, argv);
  if (velora::test::RequireAll())
    ::testing::UnitTest::GetInstance()->listeners().Append(new TSkipIsFailure);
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
  return result;
}
