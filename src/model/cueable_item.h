// Cueable items: playable items whose audio has a known timeline. They carry the sixteen cue
// positions, tempo and pitch, and a list of cue data entries, and derive from the positions the
// effective times the time calculation and the playout engine use (where playback ends, when the
// next item starts, how long the item is audible).
#pragma once

#include "application/instance_services.h"
#include "model/cue_data.h"
#include "model/item_helpers.h"
#include "model/playlist_item.h"

namespace velora {

class TCueablePlaylistItem : public TPlayablePlaylistItem, public virtual IPlaceholderCueableItem {
public:
  [[gnu::always_inline]] explicit TCueablePlaylistItem(Ref<IInstanceData> instance) : TPlayablePlaylistItem(std::move(instance)) {}
  [[gnu::always_inline]] ~TCueablePlaylistItem() override {
    MarkDeletingInDestructor();
    if (fCueData) fCueData->ReleaseOwner();
  }
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  TPlaylistItemCapabilities GetCapabilities() override { return {picPlayable, picCueable}; }
  TTimeValue GetCuePosition(TCuePositionType iType) override;
  // Values within 0.001 s of the stored one change nothing; others are stored to 3 decimals.
  void SetCuePosition(TCuePositionType iType, TTimeValue iValue) override;
  TTimeValue GetEffectiveCuePosition(TCuePositionType iType) override;
  Ref<ICueData> GetCueData() override { return EnsureCueData(); }
  float GetPitch() override { return GetLocked(fPitch); }
  void SetPitch(float iValue) override { SetLocked(fPitch, iValue, CHANGE_ITEM_PITCH); }
  float GetTempo() override { return GetLocked(fTempo); }
  void SetTempo(float iValue) override { SetLocked(fTempo, iValue, CHANGE_ITEM_TEMPO); }
  void SetVolumeEnvelope(const Ref<IEnvelope>& iValue) override;
  TTimeValue GetFadeEnd() override;
  void AppendActionLists(std::vector<Ref<IActionList>>& oLists) override;

  TTimeValue GetEffectivePlaybackEnd() override;
  TTimeValue GetEffectivePlaybackDuration() override;
  TTimeValue GetEffectiveDisplayEnd() override;
  TTimeValue GetEffectiveDisplayDuration() override;
  TTimeValue GetAudibleDuration() override;

protected:
  // The positions every effective time is computed from; aggregated items take the start-next
  // position from their parts.
  virtual TCuePositions GetCuePositions();

  void SetMutex(const Ref<IMutex>& lock) override;
  void DoLoadFromXML(const Ref<ISXMLNode>& element) override;
  void LoadOtherChildElement(const TXMLElementView& iChild, ISXMLNode& iElement) override;
  bool ReadsFieldElementAsOther(const char* utf8Name) const override;
  void DoSaveToXML(const Ref<ISXMLNode>& element, uint32_t filter) override;
  void DoLoad(const Ref<IPersistentObject>& tree) override;
  Ref<IPersistentObject> DoSave(uint32_t filter) override;
  void DoAssign(TSerializableObject& source, bool copy) override;

  float fTempo = 0;
  float fPitch = 0;
  // Made on first need, like the item's envelope: read it through GetCueData, or as a field under
  // the item's lock, where empty stands for no entries.
  Ref<TEmbeddedCueData> fCueData;
  TCuePositions fCuePosition{};

private:
  TGlobalOptions InstanceOptions() const;
  Ref<TEmbeddedCueData> EnsureCueData();
};

}  // namespace velora
