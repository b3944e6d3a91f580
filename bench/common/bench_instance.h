// An instance for the benchmarks of the engine and above: the core and audio modules (and any
// others asked for) in a private folder. By default its no-audio output renders offline (the
// caller pulls it as fast as the CPU allows); a benchmark of real-time behaviour turns that off.
#pragma once

#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/instance_data.h"
#include "audiolib/channel.h"
#include "application/module.h"
#include "bench_support.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_helpers.h"
#include "engine/no_audio_device.h"
#include "framework/work_in_flight.h"
#include "model/core_module.h"

namespace velora::bench {

struct TBenchInstanceOptions {
  // Modules besides the core and audio modules.
  std::vector<const TModuleClass*> modules;
  // The no-audio output renders offline, on the caller's pulls.
  bool offline = true;
  TInstanceConfigParts configParts{};
  // Called with the root folder before the instance is made (to write its configuration).
  std::function<void(const QString& root)> prepare;
};

class TBenchInstance {
public:
  explicit TBenchInstance(const TBenchInstanceOptions& options = {}) : offline_(options.offline) {
    classes_.Register(TCoreModule::ModuleClass());
    classes_.Register(TBassAudioModule::ModuleClass());
    for (const TModuleClass* moduleClass : options.modules) classes_.Register(*moduleClass);
    if (offline_) SetNoAudioOfflineMode(true);
    const QString root = dir.path() + QStringLiteral("/root");
    if (options.prepare) options.prepare(root);
    instance = TInstanceData::Create(root, options.configParts, {}, {}, &classes_);
    instance->Initialize();
    module = std::dynamic_pointer_cast<TBassAudioModule>(GetBassAudioModule(instance));
  }
  ~TBenchInstance() {
    module.reset();
    instance->Finalize();
    instance.reset();
    if (offline_) SetNoAudioOfflineMode(false);
  }
  TBenchInstance(const TBenchInstance&) = delete;
  TBenchInstance& operator=(const TBenchInstance&) = delete;

  // A file in the instance's private folder (beside its root).
  std::string File(const std::string& name) const { return dir.path().toStdString() + "/" + name; }

private:
  const bool offline_;
  TModuleClassList classes_;  // before the instance, which keeps a pointer to it

public:
  QTemporaryDir dir;
  Ref<TInstanceData> instance;
  Ref<TBassAudioModule> module;
};

// Program-like material made in process: a gliding tone with a slow tremolo, different per
// source `n` (its base frequency is 200 Hz + n x `spacing`), so that compressors work.
inline std::shared_ptr<audio::ProcedureChannel> GlidingTone(int n, double spacing = 20.0) {
  return audio::ProcedureChannel::Create(44100, 2, [n, spacing](float* out, int64_t frames, int64_t position) {
    for (int64_t i = 0; i < frames; ++i) {
      const double t = double(position + i) / 44100.0;
      const double tremolo = 0.3 + 0.25 * std::sin(t * 0.7 + n);
      const double tone = std::sin(2 * M_PI * (200.0 + spacing * n) * t + 3 * std::sin(t * 0.3));
      out[2 * i] = float(tremolo * tone);
      out[2 * i + 1] = float(tremolo * tone * 0.9);
    }
    return frames;
  });
}

// Waits until the messages the last calls set off are handled; a benchmark that goes on before
// that would measure a half-done engine.
inline void Settle() {
  if (!WaitForNoWorkInFlight(std::chrono::seconds(30))) throw std::runtime_error("the engine did not settle");
}

}  // namespace velora::bench
