// The mixer object of scripts: volume and mute of the lines of one mixer device, numbered as the
// mute actions number them (mixer_actions.h): devices are the sound cards, then "default";
// destination 0 the playback side, 1 the capture side; connection -1 the side's master control,
// 0, 1, ... its other switched controls. Volumes are in the control's own raw range.
//
// Each call opens the device's mixer afresh, so it reads what the card holds now, whoever changed
// it meanwhile. A line that does not exist is no error: it reads as -1 volumes and not muted, and
// changes nothing.
#pragma once

#include <QStringList>

#include "framework/interface.h"

namespace velora {

class IMixer : public virtual IInterface {
public:
  static constexpr const char* IID = "{5C0D7A24-3E6B-4F57-9B7A-1D2E8C4F6A31}";
  virtual QString GetProductName() = 0;
  virtual int GetDestinationCount() = 0;
  virtual void Mute(int iDestination, int iConnection) = 0;
  virtual void Unmute(int iDestination, int iConnection) = 0;
  virtual bool IsMuted(int iDestination, int iConnection) = 0;
  // -1 for both when the line does not exist or has no volume control.
  virtual void GetVolume(int iDestination, int iConnection, int& oLeft, int& oRight) = 0;
  // An iRight of -1 sets both channels to iLeft; an iLeft of -1 changes nothing. The mute state
  // stays as it is.
  virtual void SetVolume(int iDestination, int iConnection, int iLeft, int iRight) = 0;
};

// The number of mixer devices (at least 1: "default").
int MixerCount();
// The mixer of device iDevice; a number that is negative or not below MixerCount gives device 0.
Ref<IMixer> CreateMixer(int iDevice);

// The names the mixer action's form lists: the devices' product names in device order; the
// destination lines of a device ("Playback", then "Capture" when it has a capture side); the
// connections of a destination (its switched controls other than the master), in line order.
// A device that cannot be opened has no destinations.
QStringList MixerProductNames();
QStringList MixerDestinationNames(int iDevice);
QStringList MixerSourceNames(int iDevice, int iDestination);

}  // namespace velora
