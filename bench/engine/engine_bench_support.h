// What the engine's benchmarks share: the clocks they measure with (CPU time of the process, of
// the calling thread and of the children that have ended; wall time), their settings from the
// environment, medians and the printed comparison, and an instance with the core and audio
// modules whose no-audio output renders offline.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "application/instance_data.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_helpers.h"
#include "engine/no_audio_device.h"
#include "model/core_module.h"

namespace velora::bench {

inline double ClockSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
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

inline int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::max(1, std::atoi(v)) : fallback;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One line: both medians, in milliseconds, and ours over theirs.
inline void PrintComparison(const std::string& what, const std::vector<double>& ours, const std::string& theirsWhat,
                            const std::vector<double>& theirs, const char* goal = nullptr) {
  const double o = Median(ours), t = Median(theirs);
  std::printf("%-34s ours %9.3f ms, %s %9.3f ms, ratio %.3f%s%s\n", what.c_str(), o * 1e3, theirsWhat.c_str(), t * 1e3,
              t > 0 ? o / t : 0.0, goal ? " " : "", goal ? goal : "");
}

// An instance with the core and audio modules in a private folder; its no-audio output renders
// offline (the caller pulls it as fast as the CPU allows).
class TBenchInstance {
public:
  TBenchInstance() {
    SetNoAudioOfflineMode(true);
    static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass()};
    instance = TInstanceData::Create(dir.path() + QStringLiteral("/root"), {}, {}, {}, &classes);
    instance->Initialize();
    module = std::dynamic_pointer_cast<TBassAudioModule>(GetBassAudioModule(instance));
  }
  ~TBenchInstance() {
    module.reset();
    instance->Finalize();
    SetNoAudioOfflineMode(false);
  }
  std::string File(const std::string& name) const { return dir.path().toStdString() + "/" + name; }

  QTemporaryDir dir;
  Ref<TInstanceData> instance;
  Ref<TBassAudioModule> module;
};

}  // namespace velora::bench
