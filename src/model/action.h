// The base of every action kind: the stored settings all kinds share (title, time offset, the
// addressed playlist, options), the update bracket around each run, and the helpers the kinds use
// to find their playlist and to expand placeholders in their texts.
//
// A kind derives from TBaseAction, declares its class identifier and description in its ClassInfo
// (parent TBaseAction) and its own stored fields in its PersistentClass (parent
// TBaseAction::PersistentClass()), and implements DoExecute. It is registered with the factory
// under IAction::IID.
#pragma once

#include "application/actions.h"
#include "model/playout_instance.h"
#include "framework/class_attributes.h"

namespace velora {

class TBaseAction : public TSerializableObject, public virtual IAction {
public:
  explicit TBaseAction(Ref<IInstanceData> instance, Ref<IMutex> sharedLock = nullptr);

  static const TClassInfo& ClassInfo();
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // The class description of the action's class; kinds show their settings instead.
  QString GetCaption() override;
  // DoExecute inside the action's update bracket; failures pass on unchanged.
  void Execute(int iPlaylist, int iTimeOffset) override;
  // Runs a copy through a list of its own, so later edits of the action do not reach the run.
  void ExecuteAsync(int iDefaultPlaylist, int iTimeOffset) override;
  QString GetTitle() override;
  void SetTitle(const QString& iValue) override;
  int GetTimeOffset() override;
  void SetTimeOffset(int iValue) override;
  int GetPlaylist() override;
  void SetPlaylist(int iValue) override;
  TActionOptions GetOptions() override;
  void SetOptions(TActionOptions iValue) override;
  Ref<IAction> CloneAsAction() override;

  // The instance as playout instance; "No playout instance." in the other roles.
  Ref<IPlayoutInstance> GetPlayoutInstance();
  // The playback control of the playlist the action addresses: its own Playlist, or
  // iDefaultPlaylist when that is -1. "Invalid playlist %d" for a playlist the playout lacks.
  Ref<IPlaybackControl> ResolvePlaybackControl(int iDefaultPlaylist);
  // iText with its placeholders expanded for the instance's corrected time shifted by iTimeOffset
  // plus the action's TimeOffset (seconds); unchanged unless iForce or aoUseVariables is set.
  QString ExpandVariables(const QString& iText, int iTimeOffset, bool iForce);

protected:
  // The kind's work.
  virtual void DoExecute(int iDefaultPlaylist, int iTimeOffset) = 0;

private:
  QString fTitle;
  int32_t fTimeOffset = 0;
  int32_t fPlaylist = -1;
  TActionOptions fOptions;
};

}  // namespace velora
