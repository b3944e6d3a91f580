// A playout side for the model's tests, until they run on the playout engine's own instance: a
// playback control that is an ordinary playlist and records what the actions ask of the engine.
#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include <QString>

#include "application/instance_data.h"
#include "model/playlist.h"
#include "model/playout_instance.h"

namespace velora::test {

class TStandInPlaybackControl : public TPlaylist, public virtual IPlaybackControl {
public:
  explicit TStandInPlaybackControl(Ref<IInstanceData> instance, int index = 0)
      : TPlaylist(std::move(instance)), index(index) {}

  bool IsPlaying() override { return playing.load(); }
  // The history count unless a test fixed the next index (a player marked as next).
  int GetNextIndex() override { return nextIndex ? *nextIndex : GetHistoryCount(); }
  bool GetAutomation() override { return automation.load(); }
  void SetAutomation(bool iValue) override {
    automation.store(iValue);
    Record(iValue ? QStringLiteral("SetAutomation(true)") : QStringLiteral("SetAutomation(false)"));
  }
  void AutomationPlay() override { Record(QStringLiteral("AutomationPlay")); }
  void AutomationStop() override { Record(QStringLiteral("AutomationStop")); }
  void AutomationNext() override { Record(QStringLiteral("AutomationNext")); }

  std::vector<QString> Calls() {
    std::lock_guard lock(callsMutex_);
    return calls_;
  }

  const int index;
  std::atomic<bool> playing{false};
  std::atomic<bool> automation{false};
  std::optional<int> nextIndex;  // set before the action runs

private:
  void Record(const QString& call) {
    std::lock_guard lock(callsMutex_);
    calls_.push_back(call);
  }
  std::mutex callsMutex_;
  std::vector<QString> calls_;
};

// The instance of the playout role with its stand-in controls. Controls hold the instance, so the
// fixture calls ReleaseControls before the instance goes.
class TStandInPlayoutInstance : public TInstanceData, public virtual IPlayoutInstance {
public:
  using TInstanceData::TInstanceData;
  void InitializePlayout() override {}
  int GetPlaybackControlCount() override {
    std::lock_guard lock(mutex_);
    return int(controls_.size());
  }
  Ref<IPlaybackControl> GetPlaybackControl(int iIndex) override {
    std::lock_guard lock(mutex_);
    if (iIndex < 0 || iIndex >= int(controls_.size())) throw ERangeError();
    return controls_[size_t(iIndex)];
  }
  Ref<IEventList> GetEventList() override { return nullptr; }
  void SaveEventList() override {}

  template <typename TControl = TStandInPlaybackControl>
  Ref<TControl> AddControl() {
    auto self = std::static_pointer_cast<TInstanceData>(shared_from_this());
    std::lock_guard lock(mutex_);
    auto control = CreateObject<TControl>(Ref<IInstanceData>(self), int(controls_.size()));
    controls_.push_back(control);
    return control;
  }
  Ref<TStandInPlaybackControl> Control(int iIndex) {
    std::lock_guard lock(mutex_);
    return std::dynamic_pointer_cast<TStandInPlaybackControl>(controls_.at(size_t(iIndex)));
  }
  void ReleaseControls() {
    std::lock_guard lock(mutex_);
    controls_.clear();
  }

private:
  std::mutex mutex_;
  std::vector<Ref<IPlaybackControl>> controls_;
};

}  // namespace velora::test
