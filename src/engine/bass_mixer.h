// Mixers: the engine's handle on one mixer of the audio library. Sources that play on an output
// are added to it, and it counts how many of them are active: the first posts "MIXER_ACTIVE",
// the last to go "MIXER_INACTIVE", which the outputs use to run their hardware only while
// something plays. A mixer that belongs to a parent counts as one active source of its parent
// while any of its own sources is active; a slave mixer is a per-source view of a parent that
// also holds the output's locker for as long as it lives.
//
// Locks are taken child before parent: a mixer tells its parent while holding its own lock.
#pragma once

#include <memory>
#include <vector>

#include "audiolib/channel.h"
#include "framework/update_object.h"

namespace velora::audio {
class Mixer;
}

namespace velora {

inline const QString MIXER_ACTIVE = QStringLiteral("MIXER_ACTIVE");
inline const QString MIXER_INACTIVE = QStringLiteral("MIXER_INACTIVE");

class IBassMixer : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{6E1D0C43-2F7B-4E55-9B0A-8D8C3B6E2A11}";
  // The mixer's channel handle in the library and the channel itself.
  virtual audio::Handle GetChannel() = 0;
  virtual std::shared_ptr<audio::Mixer> GetMixerChannel() = 0;
  virtual int GetChannelCount() = 0;
  virtual int GetSamplerate() = 0;
  virtual int GetRegionCount() = 0;
  // A source with this handle became active / went inactive on the mixer (a handle may be added
  // more than once; removing one that was never added is a programming error).
  virtual void SourceAdded(audio::Handle handle) = 0;
  virtual void SourceRemoved(audio::Handle handle) = 0;
};

class TBassMixer : public TUpdateObject, public virtual IBassMixer {
public:
  // The channel is shared, not owned: it lives while its last holder keeps it.
  TBassMixer(const Ref<IInstanceData>& instance, std::shared_ptr<audio::Mixer> channel, int regionCount);
  ~TBassMixer() override;

  audio::Handle GetChannel() override;
  std::shared_ptr<audio::Mixer> GetMixerChannel() override { return fChannel; }
  int GetChannelCount() override { return fInfo.channels; }
  int GetSamplerate() override { return fInfo.sampleRate; }
  int GetRegionCount() override { return fRegionCount; }
  void SourceAdded(audio::Handle handle) override;
  void SourceRemoved(audio::Handle handle) override;

  // Handles now counted as active (tests and diagnostics).
  int ActiveSourceCount();

protected:
  virtual void MixerActivated();
  virtual void MixerDeactivated();

  std::shared_ptr<audio::Mixer> fChannel;
  int fRegionCount;
  audio::ChannelInfo fInfo;
  std::vector<audio::Handle> fActiveSources;  // under the update lock
};

class TBassMixerWithParent : public TBassMixer {
public:
  TBassMixerWithParent(const Ref<IInstanceData>& instance, Ref<IBassMixer> parentMixer,
                       std::shared_ptr<audio::Mixer> channel, int regionCount);
  ~TBassMixerWithParent() override;

  const Ref<IBassMixer>& ParentMixer() const { return fParentMixer; }

protected:
  void MixerActivated() override;
  void MixerDeactivated() override;
  // While sources are still active, tells the parent this mixer is gone (once).
  void DetachFromParent();

  Ref<IBassMixer> fParentMixer;

private:
  bool fDetached = false;
};

// A per-source view of a parent: the parent's own channel and regions, plus the device locker.
class TBassSlaveMixer final : public TBassMixerWithParent {
public:
  TBassSlaveMixer(const Ref<IInstanceData>& instance, Ref<IBassMixer> parentMixer, Ref<IInterface> locker);
  // Tells the parent first, then lets the locker go.
  ~TBassSlaveMixer() override;

private:
  Ref<IInterface> fLocker;
};

}  // namespace velora
