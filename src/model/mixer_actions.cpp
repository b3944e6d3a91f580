/*
 * Carries out the mute and unmute actions on ALSA's simple mixer interface. Both action kinds
 * differ only in the flag they hand to SetMute, which turns the three stored numbers into a device
 * name, an opened mixer and a line, in that order, and then sets the line's switch. Each stage
 * that fails writes its own log entry and ends the call without an exception.
 */
#include "model/mixer_actions.h"

#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/translate.h"
#include "model/alsa_mixer.h"

namespace velora {

using alsa_mixer::FindLine;
using alsa_mixer::OpenMixer;
using alsa_mixer::TMixerHandle;

// The attribute list is empty here; the class ID, category and description are given by the two
// concrete kinds.
const TClassInfo& TBaseMixerAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseMixerAction, TBaseAction>({});
  return info;
}

// Declares the three numbers once, on top of the base action's fields; the concrete kinds reach
// them through this parent table.
const TPersistentClass& TBaseMixerAction::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TBaseMixerAction>(
      &TBaseAction::PersistentClass(), [](TFieldTable<TBaseMixerAction>& f) {
        f.Integer(QStringLiteral("Device"), &TBaseMixerAction::fDevice, 0);
        f.Integer(QStringLiteral("Destination"), &TBaseMixerAction::fDestination, 0);
        f.Integer(QStringLiteral("Source"), &TBaseMixerAction::fSource, 0);
      });
  return cls;
}

// The accessors lock for one field at a time; SetMute takes its own scope to read the three
// together.
int TBaseMixerAction::GetDevice() { return GetLocked(fDevice); }
void TBaseMixerAction::SetDevice(int iValue) { SetLocked(fDevice, iValue); }
int TBaseMixerAction::GetDestination() { return GetLocked(fDestination); }
void TBaseMixerAction::SetDestination(int iValue) { SetLocked(fDestination, iValue); }
int TBaseMixerAction::GetSource() { return GetLocked(fSource); }
void TBaseMixerAction::SetSource(int iValue) { SetLocked(fSource, iValue); }

void TBaseMixerAction::SetMute(bool iMute) {
  int device = 0, destination = 0, source = 0;
  {
    // Copies the three numbers under one lock, so they belong to the same state, and lets go of it
    // before the slower mixer calls.
    TReadScope read(*this);
    device = fDevice;
    destination = fDestination;
    source = fSource;
  }
  // A missing device or line is no failure of the list (a studio's fallback actions would run for
  // a mixer unplugged on purpose), but the operator learns of it from the log.
  const auto report = [&](const QString& text) { LogToInstance(GetInstance(), lcError, text); };
  const QStringList devices = alsa_mixer::DeviceNames();
  // The list is read anew on each call, so the number is checked against the devices present now:
  // with two devices, 0 and 1 pass and 2 is reported.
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
  // A destination other than 0 or 1 gives no line and so ends in the same report as an unknown
  // source. The line belongs to the opened mixer and must not be used after the handle is gone.
  snd_mixer_elem_t* line = destination == 0 || destination == 1 ? FindLine(mixer.get(), destination == 1, source) : nullptr;
  if (!line) {
    report(FillS(Tr("Mixer %s has no line %s/%s"), {name, QString::number(destination), QString::number(source)}));
    return;
  }
  // A switch that is on lets the line through: muting switches it off.
  const int on = iMute ? 0 : 1;
  // The "_all" calls set every channel of the line at once; a negative result is an ALSA error
  // code, which snd_strerror turns into text.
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

// Adds no fields of its own: the table exists to give the class its own persistent identity under
// the shared parent.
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
