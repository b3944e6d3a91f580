#include "model/mixer_actions.h"

#include <alsa/asoundlib.h>

#include <memory>
#include <vector>

#include <QStringList>

#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/translate.h"

namespace velora {

namespace {

// The mixer devices in the order Device counts them: the sound cards, then ALSA's default.
QStringList MixerDeviceNames() {
  QStringList names;
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) names << QStringLiteral("hw:%1").arg(card);
  names << QStringLiteral("default");
  return names;
}

using TMixerHandle = std::unique_ptr<snd_mixer_t, decltype(&snd_mixer_close)>;

// The mixer of that device with its simple controls loaded; empty when it cannot be opened.
TMixerHandle OpenMixer(const QString& iName, QString& oError) {
  snd_mixer_t* raw = nullptr;
  int result = snd_mixer_open(&raw, 0);
  TMixerHandle mixer(result == 0 ? raw : nullptr, &snd_mixer_close);
  const QByteArray name = iName.toUtf8();
  if (result == 0) result = snd_mixer_attach(mixer.get(), name.constData());
  if (result == 0) result = snd_mixer_selem_register(mixer.get(), nullptr, nullptr);
  if (result == 0) result = snd_mixer_load(mixer.get());
  if (result < 0) {
    oError = QString::fromUtf8(snd_strerror(result));
    return TMixerHandle(nullptr, &snd_mixer_close);
  }
  return mixer;
}

bool HasSwitch(snd_mixer_elem_t* iElem, bool iCapture) {
  return iCapture ? snd_mixer_selem_has_capture_switch(iElem) != 0 : snd_mixer_selem_has_playback_switch(iElem) != 0;
}

// The control of the line: the destination's master for iSource -1, else the iSource-th other
// control with a switch on that side. Null when there is none.
snd_mixer_elem_t* FindLine(snd_mixer_t* iMixer, bool iCapture, int iSource) {
  std::vector<snd_mixer_elem_t*> controls;
  snd_mixer_elem_t* master = nullptr;
  const char* masterName = iCapture ? "Capture" : "Master";
  for (snd_mixer_elem_t* elem = snd_mixer_first_elem(iMixer); elem; elem = snd_mixer_elem_next(elem)) {
    if (!snd_mixer_selem_is_active(elem) || !HasSwitch(elem, iCapture)) continue;
    controls.push_back(elem);
    if (!master && qstrcmp(snd_mixer_selem_get_name(elem), masterName) == 0) master = elem;
  }
  if (!master && !controls.empty()) master = controls.front();
  if (iSource == -1) return master;
  std::erase(controls, master);
  if (iSource < 0 || iSource >= int(controls.size())) return nullptr;
  return controls[size_t(iSource)];
}

}  // namespace

const TClassInfo& TBaseMixerAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseMixerAction, TBaseAction>({});
  return info;
}

const TPersistentClass& TBaseMixerAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseMixerAction>(
      &TBaseAction::PersistentClass(), [](TFieldTable<TBaseMixerAction>& f) {
        f.Integer(QStringLiteral("Device"), &TBaseMixerAction::fDevice, 0);
        f.Integer(QStringLiteral("Destination"), &TBaseMixerAction::fDestination, 0);
        f.Integer(QStringLiteral("Source"), &TBaseMixerAction::fSource, 0);
      });
  return cls;
}

int TBaseMixerAction::GetDevice() { return GetLocked(fDevice); }
void TBaseMixerAction::SetDevice(int iValue) { SetLocked(fDevice, iValue); }
int TBaseMixerAction::GetDestination() { return GetLocked(fDestination); }
void TBaseMixerAction::SetDestination(int iValue) { SetLocked(fDestination, iValue); }
int TBaseMixerAction::GetSource() { return GetLocked(fSource); }
void TBaseMixerAction::SetSource(int iValue) { SetLocked(fSource, iValue); }

void TBaseMixerAction::SetMute(bool iMute) {
  int device = 0, destination = 0, source = 0;
  {
    TReadScope read(*this);
    device = fDevice;
    destination = fDestination;
    source = fSource;
  }
  // A missing device or line is no failure of the list (a studio's fallback actions would run for
  // a mixer unplugged on purpose), but the operator learns of it from the log.
  const auto report = [&](const QString& text) { LogToInstance(GetInstance(), lcError, text); };
  const QStringList devices = MixerDeviceNames();
  if (device < 0 || device >= devices.size()) {
    report(FillS(Tr("Mixer device %s does not exist"), {QString::number(device)}));
    return;
  }
  const QString name = devices[device];
  QString error;
  TMixerHandle mixer = OpenMixer(name, error);
  if (!mixer) {
    report(FillS(Tr("Cannot open mixer %s: %s"), {name, error}));
    return;
  }
  snd_mixer_elem_t* line = destination == 0 || destination == 1 ? FindLine(mixer.get(), destination == 1, source) : nullptr;
  if (!line) {
    report(FillS(Tr("Mixer %s has no line %s/%s"), {name, QString::number(destination), QString::number(source)}));
    return;
  }
  // A switch that is on lets the line through: muting switches it off.
  const int on = iMute ? 0 : 1;
  const int result = destination == 1 ? snd_mixer_selem_set_capture_switch_all(line, on)
                                      : snd_mixer_selem_set_playback_switch_all(line, on);
  if (result < 0) {
    report(FillS(Tr("Cannot switch mixer line %s of %s: %s"),
                 {QString::fromUtf8(snd_mixer_selem_get_name(line)), name, QString::fromUtf8(snd_strerror(result))}));
  }
}

const TClassInfo& TMuteMixerAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMuteMixerAction, TBaseMixerAction>(
      {ClassIDAttribute(QStringLiteral("MuteMixer")), ClassCategoryAttribute(QStringLiteral("Mixer")),
       ClassDescriptionAttribute(QStringLiteral("Mute mixer channel"))});
  return info;
}

const TPersistentClass& TMuteMixerAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TMuteMixerAction>(
      &TBaseMixerAction::PersistentClass(), [](TFieldTable<TMuteMixerAction>&) {});
  return cls;
}

const TClassInfo& TUnmuteMixerAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TUnmuteMixerAction, TBaseMixerAction>(
      {ClassIDAttribute(QStringLiteral("UnmuteMixer")), ClassCategoryAttribute(QStringLiteral("Mixer")),
       ClassDescriptionAttribute(QStringLiteral("Unmute mixer channel"))});
  return info;
}

const TPersistentClass& TUnmuteMixerAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TUnmuteMixerAction>(
      &TBaseMixerAction::PersistentClass(), [](TFieldTable<TUnmuteMixerAction>&) {});
  return cls;
}

}  // namespace velora
