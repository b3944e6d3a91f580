// The cart player: plays one audio cart of a page. It builds the cart's item into three source
// controls at once (on-air, pre-listen and voice-track) on a one-shot load thread, plays the one
// the cart wall's mode chooses, and reports its states, starts, stops, fades, end-of-file warnings
// and trigger conditions as messages. The page executes the triggers it announces; the cart wall
// control hands it the per-cart text commands.
//
// The player uses its page's lock, which is the cart wall control's: page, players and cart wall
// change under one lock.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "application/audio_device.h"
#include "framework/command_words.h"
#include "framework/update_object.h"
#include "model/level_info.h"
#include "playout/cartwall_items.h"
#include "playout/player_types.h"
#include "playout/source_control.h"

namespace velora {

class ICartwallControl;
class ICartwallPageControl;

inline const QString MSG_CARTPLAYERCONTROL_CHANGE = QStringLiteral("CARTPLAYERCONTROL_CHANGE");
// The cart.
inline const QString MSG_CARTPLAYERCONTROL_START = QStringLiteral("CARTPLAYERCONTROL_START");
// The cart and the seconds played since its start.
inline const QString MSG_CARTPLAYERCONTROL_STOP = QStringLiteral("CARTPLAYERCONTROL_STOP");
inline const QString MSG_CARTPLAYERCONTROL_FADEOUT = QStringLiteral("CARTPLAYERCONTROL_FADEOUT");
inline const QString MSG_CARTPLAYERCONTROL_EOFWARNING = QStringLiteral("CARTPLAYERCONTROL_EOFWARNING");
// The cart and the TCartwallTriggerCondition ordinal.
inline const QString MSG_CARTPLAYERCONTROL_TRIGGERS = QStringLiteral("CARTPLAYERCONTROL_TRIGGERS");

// Change flags of a cart player.
inline constexpr uint32_t cdCartPlayerState = 1;  // state or volume
inline constexpr uint32_t cdCartPlayerItem = 2;   // the playlist item changed

class ICartPlayerControl : public virtual IUpdateObject {
public:
  static constexpr const char* IID = "{A6E3D24B-7C90-4F15-8B3A-1E5F92C07D48}";
  virtual Ref<IAudioCartwallItem> GetItem() = 0;
  virtual TPlayerState GetState() = 0;
  // The source control the cart wall's mode plays through; empty before the load is done.
  virtual Ref<ISourceControl> GetCurrentSourceControl() = 0;
  virtual QString GetErrorMessage() = 0;
  virtual float GetVolume() = 0;
  virtual void SetVolume(float iValue) = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void FadeOut() = 0;
  virtual void StopOrFadeOut() = 0;
  virtual void Click() = 0;
  // A cart command word or a volume form; any other text is ignored.
  virtual void ExecuteCommand(const QString& iText) = 0;
  virtual void ExecuteItemCommand(TCartwallItemCommand iCommand) = 0;
};

class TCartPlayerControl : public TUpdateObject, public virtual ICartPlayerControl, public virtual ILevelInfo {
public:
  TCartPlayerControl(Ref<IInstanceData> instance, Ref<IAudioCartwallItem> item, Ref<IMutex> lock,
                     const Ref<ICartwallPageControl>& page);
  ~TCartPlayerControl() override;
  // Observes the cart, its item, the cart wall control and the device configuration, and starts
  // the load thread.
  void AfterConstruction() override;

  Ref<IAudioCartwallItem> GetItem() override { return fItem; }
  TPlayerState GetState() override { return GetLocked(fState); }
  Ref<ISourceControl> GetCurrentSourceControl() override;
  QString GetErrorMessage() override { return GetLocked(fErrorMessage); }
  float GetVolume() override { return GetLocked(fVolume); }
  void SetVolume(float iValue) override;
  void Play() override;
  void Pause() override;
  void Stop() override;
  void FadeOut() override;
  void StopOrFadeOut() override;
  void Click() override;
  void ExecuteCommand(const QString& iText) override;
  void ExecuteItemCommand(TCartwallItemCommand iCommand) override;

  // ILevelInfo: the current source control's levels.
  void GetLevels(std::vector<float>& oLevels) override;
  Ref<ICartwallControl> GetCartwallControl();
  // Whether the load thread is still at work.
  bool IsLoading() { return GetLocked(fLoading); }
  // The three source controls (tests and diagnostics).
  Ref<ISourceControl> GetOnAirSourceControl() { return GetLocked(fOnAirSourceControl); }
  Ref<ISourceControl> GetPFLSourceControl() { return GetLocked(fPFLSourceControl); }
  Ref<ISourceControl> GetVTSourceControl() { return GetLocked(fVTSourceControl); }

  // "Cartwall_<number>_" + "OnAir", "PFL" or "VT".
  static QString DeviceConfigID(int iNumber, const QString& iKind);

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override { return NewDefaultQueue(); }
  void HandleMessage(const Ref<IBaseMessage>& message) override;

private:
  struct TLoadJob;

  void StartLoad();
  void HandleLoaded(const Ref<IBaseMessage>& message);
  void SetState(TPlayerState iState);
  void PostCartMessage(const QString& iType, QVariantList iMore = {});
  Ref<ISourceControl> CurrentSourceControl();
  void ApplyLoggingOption();
  void RefreshDevices();
  bool Loaded() const;
  void Observe(const Ref<IObservable>& iObject, bool iStart);

  const Ref<IAudioCartwallItem> fItem;
  std::weak_ptr<ICartwallPageControl> fPageControl;
  std::weak_ptr<ICartwallControl> fCartwallControl;
  Ref<IPlaylistItem> fObservedPlaylistItem;
  TPlayerState fState = psEmpty;
  bool fLoading = false;
  float fVolume = 0;
  Ref<ISourceControl> fOnAirSourceControl;
  Ref<ISourceControl> fPFLSourceControl;
  Ref<ISourceControl> fVTSourceControl;
  QString fErrorMessage;
  TPlaybackDeviceArray fLastOnAirDevices;
  TPlaybackDeviceArray fLastPFLDevices;
  TPlaybackDeviceArray fLastVTDevices;
  std::vector<Ref<IInterface>> fDeviceLockers;
  std::shared_ptr<TLoadJob> fLoadJob;
  bool fObservingServices = false;
};

}  // namespace velora
