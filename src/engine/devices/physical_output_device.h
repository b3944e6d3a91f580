// What the engine's physical outputs (shared, hardware, JACK) have in common: the mixer their
// logical devices are sub-mixers of, with its interface and its level meter; the slave mixers
// handed out for it; the registration of the logical devices over all channels and per channel
// pair; and, for the outputs that watch their card, the loss of the card and its return.
//
// Loss: a watch thread asks the output every 250 ms whether its card stopped by itself (a sound
// server that went). A lost card is said once in the system log and told to the observers
// (device_loss.h); the output lets it go and tries to open it again every second on the same
// mixer, logging when it is back.
#pragma once

#include <functional>
#include <memory>

#include "engine/mixer_playback_device.h"

namespace velora::audio {
class Mixer;
}  // namespace velora::audio

namespace velora {

class IInstanceServices;
class TCardWatch;

// The instance's services; EAssertionFailed for an instance without them (sound-card devices
// register logical devices and read settings, which a bare instance has not).
Ref<IInstanceServices> SoundCardServicesOf(const Ref<IInstanceData>& instance);

class TBassPhysicalOutputDevice : public TUpdateObject,
                                  public virtual IPlaybackDeviceAccess,
                                  public virtual IBassMixerProvider {
public:
  ~TBassPhysicalOutputDevice() override;

  // The meter of the output's mixer, made on first need; empty while the mixer is not there.
  Ref<ILevelInfo> GetPlaybackLevelInfo(int subDevice) override;
  // A slave mixer of the output's mixer; it holds the output open while it lives.
  Ref<IBassMixer> GetMixer(int subDevice) override;
  bool IsMixerMuted(int) override { return false; }

protected:
  // `playbackSubDevice` is the only sub-device the output plays on; other numbers are refused
  // with EAssertionFailed(`wrongSubDevice`).
  TBassPhysicalOutputDevice(const Ref<IInstanceData>& instance, int playbackSubDevice, QString wrongSubDevice);

  void CheckPlaybackSubDevice(int subDevice) const;

  // Registers mixer playback devices on the playback sub-device: one over all `channels` named
  // "<label>: <name>", or, for more than two, one over all ("<label>: <name> (multichannel)") and
  // one per channel pair ("<label>: <name> (1/2)", identifier "<id>:1/2").
  // Every device carries `summary`.
  void RegisterChannelPairDevices(const QString& deviceClass, const QString& label, const QString& id,
                                  const QString& name, int channels, const QString& summary);

  // The output's mixer and its interface; FreeOutputMixer lets both and the meter go.
  void SetOutputMixer(std::shared_ptr<audio::Mixer> mixer);
  void FreeOutputMixer();

  // Starts watching the card (see above); a running watch is kept. The output answers through
  // CardGone, DropCard and ReopenCard, each called under its update lock.
  void WatchCard();
  // Stops the watch and forgets a loss; the derived output calls it before its card goes, and in
  // its destructor before anything the checks use.
  void StopWatch();
  // Whether the open card stopped by itself.
  virtual bool CardGone() { return false; }
  // Lets the stopped card go (what is played stays).
  virtual void DropCard() {}
  // Whether a card was lost that can be opened again (the mixer it played is still there).
  virtual bool CanReopen() { return true; }
  // Tries to open the card again; false while it is still away.
  virtual bool ReopenCard() { return false; }
  // The name the loss messages give the card.
  virtual QString LossName() = 0;

  std::shared_ptr<audio::Mixer> fMixerChannel;
  Ref<IBassMixer> fMixerInterface;
  Ref<ILevelInfo> fLevelInfo;
  bool fLost = false;

private:
  // On the watch thread.
  void CheckCard();

  const int fPlaybackSubDevice;
  const QString fWrongSubDevice;
  std::unique_ptr<TCardWatch> fWatch;
  int fReopenTicks = 0;
};

}  // namespace velora
