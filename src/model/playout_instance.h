// The playout role's side of the instance, as far as the model (actions, logging items) needs it:
// the playlists' playback controls by index and what the action kinds do with them. Instances of
// other roles (database manager, configuration) do not implement it. The playout engine provides
// the real implementation; everything below it reaches the engine only through these interfaces.
#pragma once

#include "framework/interface.h"
#include "model/event_list.h"
#include "model/playlist.h"

namespace velora {

// A playlist's playback control in the playout engine: the playlist of a playout channel plus
// what the actions drive. The list operations (Insert, InsertList, Append, Assign, ShuffleFrom)
// and the read lock come from IPlaylist; the update bracket from the update object.
class IPlaybackControl : public virtual IPlaylist {
public:
  static constexpr const char* IID = "{321C3BC2-1FBC-4326-B55A-51BA6E04B136}";
  // True when any of its players is active.
  virtual bool IsPlaying() = 0;
  // The position of the next item to play: the history count, raised to one past each item
  // held by a player, or the index of the item of the first player marked as next (-1 when that
  // item is not in the list).
  virtual int GetNextIndex() = 0;
  virtual bool GetAutomation() = 0;
  virtual void SetAutomation(bool iValue) = 0;
  virtual void AutomationPlay() = 0;
  virtual void AutomationStop() = 0;
  // Fades to the next item.
  virtual void AutomationNext() = 0;
};

// Implemented by the instance of the playout role beside IInstanceData.
class IPlayoutInstance : public virtual IInterface {
public:
  static constexpr const char* IID = "{2CBB7B57-C04D-4298-BE5B-554EEE0CE086}";
  // Brings the playout engine up (log interfaces, event list, playlists with their players, cart
  // wall, remotes, databases); called once, before any window of the role exists.
  virtual void InitializePlayout() = 0;
  virtual int GetPlaybackControlCount() = 0;
  // ERangeError for an index outside 0 .. count-1.
  virtual Ref<IPlaybackControl> GetPlaybackControl(int iIndex) = 0;
  // The instance's event list; nullptr before the playout start has created it.
  virtual Ref<IEventList> GetEventList() = 0;
  // Saves the event list to "events.vre" in the configuration folder; a failure is logged.
  virtual void SaveEventList() = 0;
};

}  // namespace velora
