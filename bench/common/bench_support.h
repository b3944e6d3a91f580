// What every benchmark shares: the clocks it measures with (CPU time of the process, of the
// calling thread and of the children that have ended; wall time), its settings from the
// environment, medians and least figures, the printed comparison of two sides, and a polling wait.
// Plain C++ and the C library only, so that a benchmark of any layer can use it.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace velora::bench {

inline double ClockSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
// User and system time of every thread of the process.
inline double ProcessCpuSeconds() { return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }
inline double ThreadCpuSeconds() { return ClockSeconds(CLOCK_THREAD_CPUTIME_ID); }
inline double WallSeconds() { return ClockSeconds(CLOCK_MONOTONIC); }
// User and system time of the children that have ended and been waited for.
inline double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6 + double(usage.ru_stime.tv_sec) +
         usage.ru_stime.tv_usec / 1e6;
}

// A count from the environment; unset, empty, zero, negative or not a number gives the fallback
// (a run of no rounds has no median to print).
inline int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

// The middle figure (the upper one of an even count); 0 for none.
inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// On a shared machine other work only ever adds CPU time (cache and core contention), so the least
// figure of a side is its least disturbed measure; 0 for none.
inline double Least(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// One line: both medians, in milliseconds, and ours over theirs.
inline void PrintComparison(const std::string& what, const std::vector<double>& ours, const std::string& theirsWhat,
                            const std::vector<double>& theirs, const char* goal = nullptr) {
  const double o = Median(ours), t = Median(theirs);
  std::printf("%-34s ours %9.3f ms, %s %9.3f ms, ratio %.3f%s%s\n", what.c_str(), o * 1e3, theirsWhat.c_str(), t * 1e3,
              t > 0 ? o / t : 0.0, goal ? " " : "", goal ? goal : "");
}

// The processor the figures come from ("model name" of /proc/cpuinfo, "unknown" without it) and
// how many logical cores it offers: a ratio to another program's figure holds for one machine.
inline std::string ProcessorModel() {
  std::string model = "unknown";
  if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
      const std::string l(line);
      if (l.rfind("model name", 0) != 0) continue;
      const auto colon = l.find(':');
      if (colon == std::string::npos) continue;
      const auto from = l.find_first_not_of(" \t", colon + 1);
      const auto to = l.find_last_not_of(" \t\r\n");
      if (from != std::string::npos && to >= from) model = l.substr(from, to - from + 1);
      break;
    }
    std::fclose(f);
  }
  return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " logical cores";
}

// The machine's load average over the last minute (from /proc/loadavg; -1 without it): on a shared
// machine it tells how disturbed the figures printed next to it may be.
inline double LoadAverage() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// Polls the condition, yielding in between, until it holds (true) or `seconds` of wall time have
// passed (false). It yields rather than sleeps: benchmarks time how soon something happens, and a
// sleep would add its own length to the figure.
template <class Condition>
bool SpinUntil(Condition condition, double seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace velora::bench
