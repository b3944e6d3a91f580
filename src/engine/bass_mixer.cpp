/*
 * Keeps a list of active source handles and acts only when it turns non-empty or empty again. Each
 * such change posts a message and, in a mixer with a parent, adds or removes its own handle there,
 * so activation can climb a chain of mixers within one SourceAdded call.
 */
#include "engine/bass_mixer.h"

#include <algorithm>

#include "audiolib/mixer.h"
#include "framework/exception.h"

namespace velora {

TBassMixer::TBassMixer(const Ref<IInstanceData>& instance, std::shared_ptr<audio::Mixer> channel,
                       int regionCount)
    : TUpdateObject(instance), fChannel(std::move(channel)), fRegionCount(regionCount) {
  // Read once here; the channel count and sample rate getters return this snapshot.
  if (fChannel) fInfo = fChannel->Info();
}

TBassMixer::~TBassMixer() { MarkDeleting(); }

audio::Handle TBassMixer::GetChannel() { return fChannel ? fChannel->GetHandle() : 0; }

void TBassMixer::SourceAdded(audio::Handle handle) {
  TUpdateScope scope(*this);
  fActiveSources.push_back(handle);
  if (fActiveSources.size() == 1) MixerActivated();
}

void TBassMixer::SourceRemoved(audio::Handle handle) {
  TUpdateScope scope(*this);
  auto it = std::find(fActiveSources.begin(), fActiveSources.end(), handle);
  if (it == fActiveSources.end())
    throw EAssertionFailed(QStringLiteral("Mixer source %1 removed that was never added").arg(handle));
  // Erases one entry only: a handle added twice needs two removals before the mixer deactivates.
  fActiveSources.erase(it);
  if (fActiveSources.empty()) MixerDeactivated();
}

int TBassMixer::ActiveSourceCount() {
  TReadScope scope(*this);
  return static_cast<int>(fActiveSources.size());
}

void TBassMixer::MixerActivated() { PostChangeMessage(MIXER_ACTIVE); }
void TBassMixer::MixerDeactivated() { PostChangeMessage(MIXER_INACTIVE); }

TBassMixerWithParent::TBassMixerWithParent(const Ref<IInstanceData>& instance, Ref<IBassMixer> parentMixer,
                                           std::shared_ptr<audio::Mixer> channel, int regionCount)
    : TBassMixer(instance, std::move(channel), regionCount), fParentMixer(std::move(parentMixer)) {}

TBassMixerWithParent::~TBassMixerWithParent() { DetachFromParent(); }

void TBassMixerWithParent::MixerActivated() {
  TBassMixer::MixerActivated();
  fParentMixer->SourceAdded(GetChannel());
}

void TBassMixerWithParent::MixerDeactivated() {
  TBassMixer::MixerDeactivated();
  fParentMixer->SourceRemoved(GetChannel());
}

void TBassMixerWithParent::DetachFromParent() {
  TUpdateScope scope(*this);
  // A slave mixer's destructor detaches first and the base destructor calls again.
  if (fDetached) return;
  fDetached = true;
  // The parent still counts this mixer while it has active sources: keep its count right.
  if (!fActiveSources.empty() && fParentMixer) {
    // Bypasses MixerDeactivated, so no MIXER_INACTIVE is posted; three leftover handles still mean
    // one removal at the parent.
    fActiveSources.clear();
    fParentMixer->SourceRemoved(GetChannel());
  }
}

// The parent's channel is reused, so two active slaves enter the same handle in the parent's list
// twice.
TBassSlaveMixer::TBassSlaveMixer(const Ref<IInstanceData>& instance, Ref<IBassMixer> parentMixer,
                                 Ref<IInterface> locker)
    : TBassMixerWithParent(instance, parentMixer, parentMixer->GetMixerChannel(), parentMixer->GetRegionCount()),
      fLocker(std::move(locker)) {}

TBassSlaveMixer::~TBassSlaveMixer() {
  // Left to the base destructor, this would run after fLocker was already destroyed.
  DetachFromParent();
  fLocker.reset();
}

}  // namespace velora
