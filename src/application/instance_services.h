// What the instance's own services (logger, placeholders, command handling) need of the running
// instance. The instance implements this beside IInstanceData; the services find it with a cast of
// the instance they were created with, and fall back to plain defaults without it (tools, tests).
#pragma once

#include <QString>
#include <QVariantList>
#include <vector>

#include "framework/interface.h"
#include "framework/time_values.h"

namespace velora {

class ILogger;
class IModuleList;
class IRunnable;

// The playlists, their players and the cart players the playout runs with.
struct TPlayoutConfig {
  int PlaybackControlCount = 0;
  std::vector<int> PlayerCount;  // one per playback control
  int CartPlayerCount = 0;
};

class IInstanceServices : public virtual IInterface {
public:
  // The local clock plus the instance's time correction.
  virtual TDateTime FakeNow() = 0;
  virtual bool GetOnAir() = 0;
  // A change broadcasts "INSTANCE_ONAIRCHANGE" and runs the on-air or off-air action list.
  virtual void SetOnAir(bool iValue) = 0;
  // Empty when nothing is stored under the key.
  virtual QString GetRuntimeData(const QString& iKey) = 0;
  virtual Ref<ILogger> GetLogger() = 0;
  // Empty while the instance has no module list.
  virtual IModuleList* GetModules() = 0;
  virtual TPlayoutConfig GetPlayoutConfig() = 0;
  // Looks the device up in the playback device list: false when it is not there, else true with
  // its mute state.
  virtual bool FindPlaybackDevice(const QString& iDeviceID, bool& iMuted) = 0;
  // Lets the audio device configuration refresh its device lists.
  virtual void UpdateDevices() = 0;
  // Runs the code on the instance's own execution thread, after everything handed over before it.
  virtual void ExecuteAsync(const Ref<IRunnable>& iCode) = 0;
  // Sends a message to the instance's observers and broadcasts it.
  virtual void NotifyInstanceObservers(const QString& iMessageType, const QVariantList& iData) = 0;
};

}  // namespace velora
