// The action kinds that drive the streaming mixer: connect, disconnect, switch an input, and the
// local monitor output on and off. They find the mixer through the first module that offers
// IEncoderModule; an instance without one (or without the audio part) cannot run them.
#pragma once

#include "application/encoder_types.h"
#include "framework/enum_helpers.h"
#include "model/action.h"

namespace velora {

class IBassStreamingEncoder;

namespace encoder_action {
// The inputs as the switch action stores them ("Player" ... "Aux"), in TEncoderInput's order.
VELORA_ENUM(TStoredEncoderInput, "ei",
            (eiPlayer, eiSecondary, eiHighPriority, eiMic, eiLine, eiAux),
            ("Player Input", "Secondary Input", "High Priority Input", "Mic Input", "Line Input",
             "Aux Input"))
}  // namespace encoder_action

// The streaming mixer of the first module that offers IEncoderModule; "BassStreaming module not
// found." when there is none or it has no mixer (an instance without the audio part).
Ref<IBassStreamingEncoder> FindStreamingEncoder(const Ref<IInstanceData>& instance);

class TBaseEncoderAction : public TBaseAction {
 public:
  using TBaseAction::TBaseAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  // The instance's streaming mixer; "BassStreaming module not found." without one.
  Ref<IBassStreamingEncoder> GetEncoder();
};

class TEncoderConnectAction final : public TBaseEncoderAction {
 public:
  using TBaseEncoderAction::TBaseEncoderAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

 protected:
  void DoExecute(int, int) override;
};

class TEncoderDisconnectAction final : public TBaseEncoderAction {
 public:
  using TBaseEncoderAction::TBaseEncoderAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

 protected:
  void DoExecute(int, int) override;
};

class IEncoderSwitchInputAction : public virtual IAction {
 public:
  static constexpr const char* IID = "{9B46A944-9871-4269-9339-9A74114B7FE8}";
};

class TEncoderSwitchInputAction final : public TBaseEncoderAction,
                                        public virtual IEncoderSwitchInputAction {
 public:
  using TBaseEncoderAction::TBaseEncoderAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  TEncoderInput GetInput();
  void SetInput(TEncoderInput iValue);
  bool GetNewState();
  void SetNewState(bool iValue);
  // Actions stored under the older per-input identifiers keep their meaning.
  void HandleTranslatedClassName(const QString& iClassName) override;

 protected:
  void DoExecute(int, int) override;

 private:
  encoder_action::TStoredEncoderInput fInput = encoder_action::eiMic;
  bool fNewState = true;
};

class TEncoderLocalOutputEnableAction final : public TBaseEncoderAction {
 public:
  using TBaseEncoderAction::TBaseEncoderAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

 protected:
  void DoExecute(int, int) override;
};

class TEncoderLocalOutputDisableAction final : public TBaseEncoderAction {
 public:
  using TBaseEncoderAction::TBaseEncoderAction;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

 protected:
  void DoExecute(int, int) override;
};

}  // namespace velora
