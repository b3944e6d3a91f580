// The player of a playlist: its settings live in section "Player<playlist>_<player>" of the main
// configuration (the same text names its audio-device nodes), it answers the text commands
// addressed "PLAYER <playlist>-<player>" (counted from 1) and shares the lock of its playlist.
#pragma once

#include "application/item_types.h"
#include "framework/mutex.h"
#include "playout/player_control.h"

namespace velora {

class IPlaylistPlayerControl : public virtual IPlayerControl {
public:
  static constexpr const char* IID = "{5E19A7C2-0B84-4F36-9D2A-71C8E3B4F605}";
  // The item types automatic loading may put into this player; empty means every type.
  virtual TPlaylistItemTypes GetAutoLoadItemTypes() = 0;
  virtual void SetAutoLoadItemTypes(TPlaylistItemTypes iValue) = 0;
};

class TOrdinaryPlayerControl : public TPlayerControl, public virtual IPlaylistPlayerControl {
public:
  TOrdinaryPlayerControl(Ref<IInstanceData> instance, Ref<IMutex> iMutex, int iIndex, int iPlaybackControlIndex);
  ~TOrdinaryPlayerControl() override;
  // The base construction, then the playlist's lock, the command ID and the settings.
  void AfterConstruction() override;

  int GetPlaybackControlIndex() override { return fParentIndex; }
  TPlaylistItemTypes GetAutoLoadItemTypes() override { return GetLocked(fAutoLoadItemTypes); }
  void SetAutoLoadItemTypes(TPlaylistItemTypes iValue) override {
    SetLocked(fAutoLoadItemTypes, iValue, cdPlayerOptions);
  }

  // The default caption and colour of the player with that index.
  static QString DefaultCaption(int iIndex);
  static TColor DefaultColor(int iIndex);

protected:
  QString DoGetDeviceConfigID() override;
  void RegisterDeviceConfig() override;

private:
  void ReadSettings();

  Ref<IMutex> fPlaylistMutex;
  TPlaylistItemTypes fAutoLoadItemTypes;
  int fPlaybackControlIndex;
};

}  // namespace velora
