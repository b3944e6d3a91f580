// Progress of long operations, and the debug trace. An operation that is handed no visible
// indicator works with a TDummyProgressIndicator, so it never tests for a missing one.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>

#include "framework/enum_helpers.h"
#include "framework/interface.h"

namespace velora {

// How a visible indicator shows the position: not at all, plainly, as a percentage, as a count,
// as an amount of bytes.
VELORA_ENUM(TProgressRateMode, "rm", (rmNone, rmNormal, rmPercent, rmNumber, rmBytes), ())
// The answer to a question about a failed step.
VELORA_ENUM(TAbortRetryIgnore, "ari", (ariAbort, ariRetry, ariIgnore), ())

class IProgressIndicator : public virtual IInterface {
public:
  static constexpr const char* IID = "{57F0505E-81AE-44BA-ACAD-5AE34FD00E60}";
  virtual void StartProgress() = 0;
  virtual void StopProgress() = 0;
  virtual void SetRateMode(TProgressRateMode value) = 0;
  virtual void SetMax(int64_t value) = 0;
  virtual void SetPosition(int64_t value) = 0;
  virtual void StepIt() = 0;
  virtual void SetTitle(const QString& value) = 0;
  virtual void SetCurrentItem(const QString& value) = 0;
  virtual void AddMessage(const QString& value) = 0;
  virtual TAbortRetryIgnore QueryAbortRetryIgnore(const QString& message) = 0;
  virtual void Cancel() = 0;
  virtual bool WasCanceled() = 0;
  virtual Ref<IProgressIndicator> CreateSubIndicator() = 0;
};

// Shows nothing. A failed step is skipped (ariIgnore); Cancel is remembered for WasCanceled; a
// sub-indicator is a new dummy with its own flag.
class TDummyProgressIndicator : public IProgressIndicator {
public:
  void StartProgress() override {}
  void StopProgress() override {}
  void SetRateMode(TProgressRateMode) override {}
  void SetMax(int64_t) override {}
  void SetPosition(int64_t) override {}
  void StepIt() override {}
  void SetTitle(const QString&) override {}
  void SetCurrentItem(const QString&) override {}
  void AddMessage(const QString&) override {}
  TAbortRetryIgnore QueryAbortRetryIgnore(const QString&) override { return ariIgnore; }
  void Cancel() override { fWasCanceled = true; }
  bool WasCanceled() override { return fWasCanceled; }
  Ref<IProgressIndicator> CreateSubIndicator() override {
    return std::make_shared<TDummyProgressIndicator>();
  }

private:
  std::atomic<bool> fWasCanceled{false};
};

// The debug trace: a sink for diagnostic lines that this build discards.
inline void WriteDebugOutput(const QString&) {}
inline void DebugOutput(const QString& text) { WriteDebugOutput(text); }

}  // namespace velora
