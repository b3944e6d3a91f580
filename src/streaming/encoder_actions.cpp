/*
 * Implements the actions that control the streaming encoder: connecting, disconnecting, switching
 * an input and turning the local output on or off. Running one looks up the encoder through the
 * instance's module list at that moment and passes a single call on to it, so no encoder reference
 * is kept between runs. A failed lookup throws out of DoExecute. The input action alone adds
 * stored fields; the others are told apart by their class.
 */
#include "streaming/encoder_actions.h"

#include "application/instance_services.h"
#include "application/streaming_services.h"

namespace velora {

namespace {

const QString kEncoderActionCategory = QStringLiteral("Encoder");

// Declares an action kind with no fields of its own.
template <class T>
const TPersistentClass& DeclareEncoderActionKind() {
  // Every action type gets its own copy of this static, so the kinds do not share a descriptor
  // although the code is the same.
  static const TPersistentClass cls =
      TPersistentClass::Declare<T>(&TBaseEncoderAction::PersistentClass(), [](TFieldTable<T>&) {});
  return cls;
}

template <class T>
TClassInfo EncoderActionClassInfo(const char* id, const char* description) {
  // Returned by value, which is why callers keep the result in a static of their own before
  // handing out a reference.
  return TClassInfo::Make<T, TBaseEncoderAction>(
      {ClassIDAttribute(QString::fromLatin1(id)), ClassCategoryAttribute(kEncoderActionCategory),
       ClassDescriptionAttribute(QString::fromLatin1(description))});
}

}  // namespace

const TClassInfo& TBaseEncoderAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseEncoderAction, TBaseAction>({});
  return info;
}

const TPersistentClass& TBaseEncoderAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseEncoderAction>(
      &TBaseAction::PersistentClass(), [](TFieldTable<TBaseEncoderAction>&) {});
  return cls;
}

// The first module that supports IEncoderModule decides: if it has no encoder, the search ends
// there. That case, a list without such a module and an instance without services or module list
// all end in the same exception, so callers never get null.
Ref<IBassStreamingEncoder> FindStreamingEncoder(const Ref<IInstanceData>& instance) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  if (IModuleList* modules = services ? services->GetModules() : nullptr) {
    const int count = modules->GetCount();
    for (int i = 0; i < count; ++i)
      if (auto module = Supports<IEncoderModule>(modules->GetItem(i))) {
        if (Ref<IBassStreamingEncoder> encoder = module->GetEncoder()) return encoder;
        break;
      }
  }
  throw Exception(QStringLiteral("BassStreaming module not found."));
}

Ref<IBassStreamingEncoder> TBaseEncoderAction::GetEncoder() {
  return FindStreamingEncoder(GetInstance());
}

const TClassInfo& TEncoderConnectAction::ClassInfo() {
  static const TClassInfo info =
      EncoderActionClassInfo<TEncoderConnectAction>("EncoderConnect", "Connect encoder");
  return info;
}
const TPersistentClass& TEncoderConnectAction::PersistentClass() {
  return DeclareEncoderActionKind<TEncoderConnectAction>();
}
void TEncoderConnectAction::DoExecute(int, int) { GetEncoder()->Connect(true); }

const TClassInfo& TEncoderDisconnectAction::ClassInfo() {
  static const TClassInfo info =
      EncoderActionClassInfo<TEncoderDisconnectAction>("EncoderDisconnect", "Disconnect encoder");
  return info;
}
const TPersistentClass& TEncoderDisconnectAction::PersistentClass() {
  return DeclareEncoderActionKind<TEncoderDisconnectAction>();
}
void TEncoderDisconnectAction::DoExecute(int, int) { GetEncoder()->Disconnect(); }

const TClassInfo& TEncoderSwitchInputAction::ClassInfo() {
  static const TClassInfo info = EncoderActionClassInfo<TEncoderSwitchInputAction>(
      "EncoderSwitchInput", "Switch input on or off");
  return info;
}

const TPersistentClass& TEncoderSwitchInputAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TEncoderSwitchInputAction>(
      &TBaseEncoderAction::PersistentClass(), [](TFieldTable<TEncoderSwitchInputAction>& f) {
        // The defaults together mean "switch the microphone input on". Both names are part of the
        // stored form of the action, so renaming one would cut existing action lists off from
        // their values.
        f.Enum(QStringLiteral("Input"), &TEncoderSwitchInputAction::fInput, QStringLiteral("Mic"))
            .AsXMLAttribute();
        f.OnOff(QStringLiteral("NewState"), &TEncoderSwitchInputAction::fNewState, true)
            .AsXMLAttribute();
      });
  return cls;
}

// The stored and the public input types are converted through their numbers, so the numbering of
// both must be kept in step when an input is added.
TEncoderInput TEncoderSwitchInputAction::GetInput() { return TEncoderInput(GetLocked(fInput)); }
void TEncoderSwitchInputAction::SetInput(TEncoderInput iValue) {
  SetLocked(fInput, encoder_action::TStoredEncoderInput(int(iValue)));
}
bool TEncoderSwitchInputAction::GetNewState() { return GetLocked(fNewState); }
void TEncoderSwitchInputAction::SetNewState(bool iValue) { SetLocked(fNewState, iValue); }

// Lets this class stand in for six identifiers that carry the input and the state in their names:
// "EncoderLineInputDisable" sets eiLine and false. A name outside the table leaves both fields as
// they are.
void TEncoderSwitchInputAction::HandleTranslatedClassName(const QString& iClassName) {
  TBaseEncoderAction::HandleTranslatedClassName(iClassName);
  static const struct {
    const char* id;
    TEncoderInput input;
    bool state;
  } kLegacyKinds[] = {{"EncoderLineInputEnable", TEncoderInput::eiLine, true},
                      {"EncoderLineInputDisable", TEncoderInput::eiLine, false},
                      {"EncoderMicInputEnable", TEncoderInput::eiMic, true},
                      {"EncoderMicInputDisable", TEncoderInput::eiMic, false},
                      {"EncoderLiveFeedEnable", TEncoderInput::eiMic, true},
                      {"EncoderLiveFeedDisable", TEncoderInput::eiMic, false}};
  // The live-feed names select the microphone input, so they give the same action as the
  // microphone names.
  for (const auto& kind : kLegacyKinds)
    if (iClassName == QLatin1String(kind.id)) {
      SetInput(kind.input);
      SetNewState(kind.state);
      return;
    }
}

void TEncoderSwitchInputAction::DoExecute(int, int) {
  // Both settings are read before the encoder is looked up, through getters that do their own
  // locking, so this method holds no lock of its own around the encoder call.
  const TEncoderInput input = GetInput();
  const bool state = GetNewState();
  GetEncoder()->SetInputEnabled(input, state);
}

const TClassInfo& TEncoderLocalOutputEnableAction::ClassInfo() {
  // Stored action lists carry this identifier as it is spelt here.
  static const TClassInfo info = EncoderActionClassInfo<TEncoderLocalOutputEnableAction>(
      "EncodeLocalOutputEnable", "Enable local output");
  return info;
}
const TPersistentClass& TEncoderLocalOutputEnableAction::PersistentClass() {
  return DeclareEncoderActionKind<TEncoderLocalOutputEnableAction>();
}
// Enabling and disabling are separate kinds here, so the wanted state lies in the class and needs
// no stored field, unlike the input action's.
void TEncoderLocalOutputEnableAction::DoExecute(int, int) {
  GetEncoder()->SetLocalOutputEnabled(true);
}

const TClassInfo& TEncoderLocalOutputDisableAction::ClassInfo() {
  static const TClassInfo info = EncoderActionClassInfo<TEncoderLocalOutputDisableAction>(
      "EncoderLocalOutputDisable", "Disable local output");
  return info;
}
const TPersistentClass& TEncoderLocalOutputDisableAction::PersistentClass() {
  return DeclareEncoderActionKind<TEncoderLocalOutputDisableAction>();
}
void TEncoderLocalOutputDisableAction::DoExecute(int, int) {
  GetEncoder()->SetLocalOutputEnabled(false);
}

}  // namespace velora
