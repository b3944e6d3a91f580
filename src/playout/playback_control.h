// One on-air playlist with its players. Placeholder: a playlist that owns its players and shares
// its lock with them, without rules, automation or threads of its own, so that the playout
// instance can be built and tested against the same public face before the real playback control
// arrives.
#pragma once

#include <mutex>
#include <vector>

#include "model/playlist.h"
#include "model/playout_instance.h"
#include "playout/ordinary_player_control.h"

namespace velora {

class TPlaybackControl : public TPlaylist, public virtual IPlaybackControl {
public:
  TPlaybackControl(Ref<IInstanceData> instance, int iIndex);

  // Playlist `iIndex` (from 0) of `instance`, with its players; ready to use when it returns.
  static Ref<TPlaybackControl> Create(Ref<IInstanceData> instance, int iIndex);
  int GetIndex() { return fIndex; }
  int GetPlayerCount();
  // ERangeError outside 0..count-1.
  Ref<TOrdinaryPlayerControl> GetPlayer(int iIndex);
  // Closes and releases the players.
  void Finalize();

  // IPlaybackControl
  bool IsPlaying() override;
  int GetNextIndex() override { return GetHistoryCount(); }
  bool GetAutomation() override { return GetLocked(fAutomation); }
  void SetAutomation(bool iValue) override { SetLocked(fAutomation, iValue, CHANGE_LIST_CONTENT); }
  void AutomationPlay() override {}
  void AutomationStop() override {}
  void AutomationNext() override {}

private:
  void CreatePlayers();

  const int fIndex;
  bool fAutomation = false;
  std::mutex fPlayersMutex;
  std::vector<Ref<TOrdinaryPlayerControl>> fPlayers;
};

}  // namespace velora
