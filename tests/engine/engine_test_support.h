// An instance with the core and audio modules in a private folder, optionally on a virtual clock
// with the no-audio output rendered offline, plus sox-made fixtures.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/logger.h"
#include "application/module.h"
#include "audiolib/fixtures.h"
#include "audiolib/mixer.h"
#include "base/clock.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_helpers.h"
#include "engine/no_audio_device.h"
#include "framework/core_test_support.h"
#include "model/core_module.h"

namespace velora::test {

// Waits in real time (a test on a virtual clock: for the threads that do not follow it) until
// `done` holds; false after `limit`.
template <class Pred>
bool WaitReal(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline const TModuleClassList& EngineModuleClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass()};
  return classes;
}

// sox is needed for the audio fixtures; a missing one skips (fails under scripts/test).
#define VELORA_REQUIRE_SOX()                                                     \
  do {                                                                           \
    if (!::velora::audio::fixtures::HaveProgram("sox")) GTEST_SKIP() << "sox missing"; \
  } while (0)

class TEngineFixture {
public:
  // With `offline` a virtual clock is installed and the no-audio output renders offline.
  explicit TEngineFixture(bool offline = true) {
    if (offline) {
      clock_.emplace();
      scoped_.emplace(*clock_);
      SetNoAudioOfflineMode(true);
    }
  }
  ~TEngineFixture() {
    module.reset();
    if (instance) {
      instance->Finalize();
      EXPECT_TRUE(AwaitSoleOwner(instance));
      instance.reset();
    }
    // A consumer thread may still have held the instance for a moment and end it there: the
    // clock goes only once no thread of the instance waits on it any more.
    if (clock_) { EXPECT_TRUE(PumpUntil([&] { return clock_->WaiterCount() == 0; })); }
    SetNoAudioOfflineMode(false);
  }

  QString ConfigFolder() const { return root.path() + QStringLiteral("/config/"); }
  void WriteSetting(const QString& category, const QString& section, const QString& key, const QString& value) {
    Ref<IConfiguration> config = CreateIniFileConfiguration(ConfigFolder());
    config->WriteString(category, section, key, value);
  }
  void Start(TInstanceConfigParts parts = {}, const TModuleClassList& classes = EngineModuleClasses()) {
    instance = TInstanceData::Create(root.path(), parts, {}, {}, &classes);
    instance->Initialize();
    module = std::dynamic_pointer_cast<TBassAudioModule>(GetBassAudioModule(instance));
  }
  // The system log's texts, once a marker logged now has arrived (so every earlier line is there).
  QStringList LogLines() {
    const QString marker = QStringLiteral("-- marker %1 --").arg(++markers_);
    Ref<ILogger> logger = instance->GetLogger();
    logger->SystemLog(lcDebug, marker, true);
    QStringList lines;
    PumpUntil([&] {
      lines.clear();
      auto entries = logger->GetEntries();
      TReadScope read(*entries);
      for (int i = 0; i < entries->GetCount(); ++i) lines << entries->GetItem(i)->GetMessage();
      return lines.contains(marker);
    });
    lines.removeIf([](const QString& line) { return line.startsWith(QStringLiteral("-- marker ")); });
    return lines;
  }
  TBassNoAudioMixer& NoAudio() { return *module->GetNoAudioMixer(); }
  VirtualClock& Clock() { return *clock_; }
  std::string TempFile(const std::string& name) { return (root.path() + QLatin1Char('/')).toStdString() + name; }

  QTemporaryDir root;
  Ref<TInstanceData> instance;
  Ref<TBassAudioModule> module;

private:
  int markers_ = 0;
  std::optional<VirtualClock> clock_;
  std::optional<ScopedClock> scoped_;
};

// A sine file made by sox: `channels` channels at 100, 200, ... Hz, 16-bit WAV.
inline std::string MakeMultiSine(const std::string& path, int channels, double seconds, int rate = 44100,
                                 double gainDb = -3.0) {
  std::vector<std::string> args = {"-n", "-r", std::to_string(rate), "-b", "16", "-c", std::to_string(channels),
                                   path, "synth", std::to_string(seconds)};
  for (int c = 0; c < channels; ++c) {
    args.push_back("sine");
    args.push_back(std::to_string(100 * (c + 1)));
  }
  args.push_back("gain");
  args.push_back(std::to_string(gainDb));
  audio::fixtures::RunChecked("sox", args);
  return path;
}

// The first `frames` frames of a stereo mixer's output as the device pulls it, into a buffer made
// beforehand (the device's thread allocates nothing): the samples, the count recorded so far and
// the DSP that records them.
struct TOutputRecording {
  std::shared_ptr<std::vector<float>> samples;
  std::shared_ptr<std::atomic<int64_t>> count;
  audio::DspId dsp;
};
inline TOutputRecording RecordOutput(audio::Mixer& mixer, int64_t frames) {
  auto recorded = std::make_shared<std::vector<float>>(size_t(frames) * 2, 0.0f);
  auto count = std::make_shared<std::atomic<int64_t>>(0);
  const audio::DspId dsp = mixer.SetDsp(
      [recorded, count, frames](float* samples, int n, int) {
        const int64_t at = count->load();
        const int64_t take = std::min<int64_t>(n, frames - at);
        if (take > 0) std::copy(samples, samples + take * 2, recorded->begin() + at * 2);
        count->store(at + std::max<int64_t>(take, 0));
      },
      0);
  return {recorded, count, dsp};
}

}  // namespace velora::test
