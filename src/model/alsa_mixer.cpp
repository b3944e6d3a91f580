/*
 * Maps device and line numbers to ALSA simple-mixer objects. A name from DeviceNames is opened by
 * OpenMixer, and FindLine then indexes the list that SideControls builds from the opened mixer.
 * The element pointers belong to that mixer and are valid only while its handle lives.
 */
#include "model/alsa_mixer.h"

namespace velora::alsa_mixer {

QStringList DeviceNames() {
  QStringList names;
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) names << QStringLiteral("hw:%1").arg(card);
  names << QStringLiteral("default");
  return names;
}

// Adds exactly one entry per card, even when the name cannot be read, so an index means the same
// device here and in DeviceNames.
QStringList ProductNames() {
  QStringList names;
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    char* name = nullptr;
    if (snd_card_get_name(card, &name) == 0 && name) {
      names << QString::fromUtf8(name);
      // ALSA allocates the name for the caller; the QString already holds its own copy.
      free(name);
    } else {
      names << QStringLiteral("hw:%1").arg(card);
    }
  }
  names << QStringLiteral("default");
  return names;
}

TMixerHandle OpenMixer(const QString& iName, QString& oError) {
  snd_mixer_t* raw = nullptr;
  int result = snd_mixer_open(&raw, 0);
  // The handle takes over the raw mixer at once, so a failure in any later step closes it on
  // return.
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

std::vector<snd_mixer_elem_t*> SideControls(snd_mixer_t* iMixer, bool iCapture) {
  std::vector<snd_mixer_elem_t*> controls;
  snd_mixer_elem_t* master = nullptr;
  const char* masterName = iCapture ? "Capture" : "Master";
  for (snd_mixer_elem_t* elem = snd_mixer_first_elem(iMixer); elem; elem = snd_mixer_elem_next(elem)) {
    const bool hasSwitch = iCapture ? snd_mixer_selem_has_capture_switch(elem) != 0
                                    : snd_mixer_selem_has_playback_switch(elem) != 0;
    if (!snd_mixer_selem_is_active(elem) || !hasSwitch) continue;
    controls.push_back(elem);
    if (!master && qstrcmp(snd_mixer_selem_get_name(elem), masterName) == 0) master = elem;
  }
  // A master found was also pushed, so front() exists here. Moving it keeps the other controls in
  // mixer order.
  if (master && master != controls.front()) {
    std::erase(controls, master);
    controls.insert(controls.begin(), master);
  }
  return controls;
}

snd_mixer_elem_t* FindLine(snd_mixer_t* iMixer, bool iCapture, int iSource) {
  const std::vector<snd_mixer_elem_t*> controls = SideControls(iMixer, iCapture);
  const int index = iSource + 1;  // the master is first
  // With three controls, iSource -1 to 1 give indexes 0 to 2, and 2 gives null. An empty list
  // gives null even for the master.
  if (iSource < -1 || index >= int(controls.size())) return nullptr;
  return controls[size_t(index)];
}

}  // namespace velora::alsa_mixer
