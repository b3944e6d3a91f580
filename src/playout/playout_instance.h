// The instance of the playout role: the instance hub extended by the engine. InitializePlayout
// brings the engine up in a fixed order (log interfaces, the event list, one playback control per
// playlist with its players, the cart wall, the remotes, the databases); the instance then keeps
// the players that are playing, newest first, and runs the event list's due events on their
// playlists. Finalize releases the engine before the instance's own services go.
#pragma once

#include <mutex>
#include <vector>

#include "application/instance_data.h"
#include "model/event_list.h"
#include "model/playout_instance.h"
#include "playout/cartwall_control.h"
#include "playout/playback_control.h"

namespace velora {

class TPlayoutInstance : public TInstanceData, public virtual IPlayoutInstance {
public:
  // Made with TInstanceData::Create<TPlayoutInstance>(root folder, configuration parts, icon text,
  // instance name); the active-player list starts empty.
  using TInstanceData::TInstanceData;

  // IPlayoutInstance
  // A second call does nothing.
  void InitializePlayout() override;
  int GetPlaybackControlCount() override;
  // ERangeError outside 0 .. count-1.
  Ref<IPlaybackControl> GetPlaybackControl(int iIndex) override;
  Ref<IEventList> GetEventList() override;
  // Writes "events.vre" in the configuration folder (replacing the old file only once the new one
  // is whole); a failure is logged, not raised.
  void SaveEventList() override;

  // The players that are playing, the most recently started first.
  std::vector<Ref<IPlayerControl>> GetActivePlayers();
  // The cart wall control; none when the cart wall module is missing or the cart wall is off.
  Ref<ICartwallControl> GetCartwallControl();

  // "events.vre", else "standard0.vre", else "standard.vre": the files the event list is read from,
  // first existing one wins.
  QStringList EventListFiles();

protected:
  // After the instance's own handling: the players' start and stop messages and the event list's
  // due events.
  void DoProcessMessage(const Ref<IBaseMessage>& iMessage) override;
  // Releases the active players, the cart wall, the event list and the playback controls, in that
  // order, then the instance's services.
  void DoFinalize() override;

private:
  void StatusLine(const QString& iText);
  void LogLine(TLogCategory iCategory, const QString& iText);
  void CreateEventList();
  void CreatePlaybackControls();
  // The cart wall step: when the cart wall module is loaded and the on/off value "Enabled" of
  // section "Cartwall" (default on) is on, the status line "Initializing Cartwall...", then the
  // control, observed by the instance's queue.
  void InitializeCartwall();
  // The player a start or stop message names: EMessage "Invalid sender" unless its first value is
  // an ordinary player; the playlist's and the player's range errors otherwise.
  Ref<IPlayerControl> PlayerOfMessage(const Ref<IBaseMessage>& iMessage);
  void HandlePlayerStart(const Ref<IBaseMessage>& iMessage);
  void HandlePlayerStop(const Ref<IBaseMessage>& iMessage);
  void HandleEvent(const Ref<IBaseMessage>& iMessage);
  void Observe(const Ref<IObservable>& iObject);

  // Guards the fields below; never held while other objects are called.
  std::mutex fPlayoutMutex;
  bool fPlayoutStarted = false;
  bool fPlayoutFinalized = false;
  std::vector<Ref<TPlaybackControl>> fPlaybackControls;
  Ref<TCartwallControl> fCartwallControl;
  std::vector<Ref<IPlayerControl>> fActivePlayers;
  Ref<IEventList> fEventList;
  // What the instance's queue observes, so that it can stop before they go.
  std::vector<Ref<IObservable>> fObserved;
};

}  // namespace velora
