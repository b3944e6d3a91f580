// The action kinds that mute and unmute a line of a sound card's mixer.
//
// A mixer line is named by three numbers, on ALSA's simple mixer interface:
// - Device: the mixer device. The sound cards in ALSA's order come first ("hw:0", "hw:1", ...),
//   then ALSA's "default" mixer (on a machine with a sound server, the server's volume controls
//   through ALSA's pulse plugin). On a machine without sound cards, device 0 is "default".
// - Destination: 0 the playback side of that mixer, 1 its capture side.
// - Source: -1 the destination's master switch (the control named "Master" for playback and
//   "Capture" for capture, else the first control with a switch on that side); 0, 1, ... the
//   other controls with a switch on that side, in the mixer's order.
// A device or line that does not exist changes nothing and does not fail the action; it is logged
// as an error naming it.
#pragma once

#include "model/action.h"

namespace velora {

class IBaseMixerAction : public virtual IAction {
public:
  static constexpr const char* IID = "{FBC3B1B0-BD9C-4A7D-BC14-102A48C9C384}";
  virtual int GetDevice() = 0;
  virtual void SetDevice(int iValue) = 0;
  virtual int GetDestination() = 0;
  virtual void SetDestination(int iValue) = 0;
  virtual int GetSource() = 0;
  virtual void SetSource(int iValue) = 0;
};

class TBaseMixerAction : public TBaseAction, public virtual IBaseMixerAction {
public:
  using TBaseAction::TBaseAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  int GetDevice() override;
  void SetDevice(int iValue) override;
  int GetDestination() override;
  void SetDestination(int iValue) override;
  int GetSource() override;
  void SetSource(int iValue) override;

protected:
  // Switches the line off (iMute) or on.
  void SetMute(bool iMute);

private:
  int32_t fDevice = 0;
  int32_t fDestination = 0;
  int32_t fSource = 0;
};

class TMuteMixerAction final : public TBaseMixerAction {
public:
  using TBaseMixerAction::TBaseMixerAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

protected:
  void DoExecute(int, int) override { SetMute(true); }
};

class TUnmuteMixerAction final : public TBaseMixerAction {
public:
  using TBaseMixerAction::TBaseMixerAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

protected:
  void DoExecute(int, int) override { SetMute(false); }
};

}  // namespace velora
