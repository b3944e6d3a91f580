// Players and source controls on the no-audio output rendered offline: an instance with the
// engine, ramp files as items, a recorder of the messages an object posts with the output sample
// at which it posted them, and two stand-in items (one the control must not cue, one whose source
// cannot loop by itself).
#pragma once

#include <QStringList>
#include <cmath>
#include <mutex>

#include "application/instance_services.h"
#include "application/remote_controller.h"
#include "engine/source_test_support.h"
#include "framework/work_in_flight.h"
#include "playout/ordinary_player_control.h"
#include "playout/source_control.h"

namespace velora::test {

inline constexpr int64_t kRate = 44100;
inline int64_t Frames(double seconds) { return std::llround(seconds * double(kRate)); }

// One message as an observer saw it, with the output sample at that moment.
struct TSeen {
  QString type;
  QVariantList data;
  int64_t sample = 0;
};

class TRecorder {
public:
  TRecorder(TEngineFixture& env, const Ref<IObservable>& object)
      : start_(env.Clock().Monotonic()),
        object_(object),
        queue_(*env.instance->GetMessageDispatcher(), QStringLiteral("TRecorder")) {
    queue_.SetHandlers(
        [this](const Ref<IBaseMessage>& m) {
          TSeen seen;
          seen.type = m->GetMessageType();
          for (int i = 0; i < m->GetDataCount(); ++i) seen.data << m->GetData(i);
          seen.sample = std::llround(double((Clock::Current().Monotonic() - start_).count()) * kRate / 1e9);
          std::lock_guard lock(mutex_);
          seen_.push_back(seen);
        },
        {});
    object->AddObserver(queue_.GetHandle());
  }
  ~TRecorder() { object_->RemoveObserver(queue_.GetHandle()); }

  // The messages of these types (all but the change notifications when empty).
  std::vector<TSeen> Seen(const QStringList& types = {}) {
    std::lock_guard lock(mutex_);
    std::vector<TSeen> result;
    for (const TSeen& m : seen_) {
      const bool change = m.type.endsWith(QStringLiteral("CHANGE")) && m.type != QStringLiteral("PLAYERCONTROL_STATECHANGE");
      if (types.isEmpty() ? !change : types.contains(m.type)) result.push_back(m);
    }
    return result;
  }
  QStringList Types(const QStringList& types = {}) {
    QStringList out;
    for (const TSeen& m : Seen(types)) out << m.type;
    return out;
  }
  int Count(const QString& type) { return int(Seen({type}).size()); }
  void Clear() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }

private:
  // The queue goes first when the recorder goes: its thread never writes into freed members.
  std::mutex mutex_;
  std::vector<TSeen> seen_;
  Nanoseconds start_;
  Ref<IObservable> object_;
  TThreadMessageQueue queue_;
};

// A file item the source controls must treat as not cueable.
class TUncueableFileItem : public TFilePlaylistItem {
public:
  using TFilePlaylistItem::TFilePlaylistItem;
  bool IsCueable() override { return false; }
};

// A file source that cannot loop by itself: it reports no loop capability and ignores the loop
// option, so looping is left to its control.
class TNoLoopSource : public TBassMixCueableSource {
public:
  using TBassMixCueableSource::TBassMixCueableSource;
  TAudioSourceCapabilities GetCapabilities() override { return {ascCueable, ascCueMode}; }

protected:
  void DoSetOptions(TAudioSourceOptions iValue) override {
    iValue.Exclude(asoLoop);
    TBassMixCueableSource::DoSetOptions(iValue);
  }
};

// A file source that keeps the length of the last fade it was asked for.
class TFadeProbeSource : public TBassMixCueableSource {
public:
  using TBassMixCueableSource::TBassMixCueableSource;
  double LastFade() { return GetLocked(fLastFade); }

protected:
  void DoFadeOut(TTimeValue iDuration) override {
    fLastFade = iDuration;
    TBassMixCueableSource::DoFadeOut(iDuration);
  }

private:
  double fLastFade = -1;
};

// A file item played by a source of the kind given.
template <class Source>
class TSourceKindFileItem : public TFilePlaylistItem {
public:
  using TFilePlaylistItem::TFilePlaylistItem;
  Ref<IAudioSource> BuildSource(const TPlaybackDeviceArray& iDevices) override {
    auto device = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(iDevices.at(0));
    return TBassMixCueableSource::CreateFromURL<Source>(
        GetInstance(), std::dynamic_pointer_cast<IPlaylistItem>(shared_from_this()), device->GetID(), GetFilename(),
        device->GetMixer(0));
  }
};
using TNoLoopFileItem = TSourceKindFileItem<TNoLoopSource>;
using TFadeProbeFileItem = TSourceKindFileItem<TFadeProbeSource>;

class TPlayoutEnv {
public:
  // Without `start` the test writes settings first and calls Start itself. Without `offline` the
  // no-audio output plays in real time (on the clock the test installs).
  explicit TPlayoutEnv(bool start = true, bool offline = true) : env(offline) {
    if (start) Start();
  }
  void Start(const TModuleClassList& classes = EngineModuleClasses()) {
    env.Start({}, classes);
    device = NoAudioDevice(env);
    // The cases below count with a default fade of 3 s.
    Services().SetDefaultFadeDuration(3);
  }
  // Player `index` of playlist `playlist`, with a lock of its own.
  Ref<TOrdinaryPlayerControl> Player(int index = 0, int playlist = 0) {
    return CreateObject<TOrdinaryPlayerControl>(env.instance, NewMutex(), index, playlist);
  }
  IInstanceServices& Services() { return *std::dynamic_pointer_cast<IInstanceServices>(env.instance); }

  template <class Item = TFilePlaylistItem>
  Ref<Item> Ramp(const std::string& name, double seconds) {
    auto item = CreateObject<Item>(env.instance);
    item->SetFilename(QString::fromStdString(MakeRamp(env.TempFile(name), seconds)));
    return item;
  }
  template <class Kind = TOnAirSourceControl>
  Ref<Kind> Control(const Ref<IPlaylistItem>& item) {
    return TBaseSourceControl::Create<Kind>(env.instance, item, {device});
  }
  // Every message posted so far has been handled.
  static void Settle() { ASSERT_TRUE(WaitForNoWorkInFlight(kHangLimit)); }
  void Render(double seconds) {
    RenderFrames(env, Frames(seconds));
    Settle();
  }
  // The output sample rendered so far.
  int64_t Now() { return std::llround(double(env.Clock().Monotonic().count()) * kRate / 1e9); }

  TEngineFixture env;
  Ref<TBassMixerPlaybackDevice> device;
};

}  // namespace velora::test
