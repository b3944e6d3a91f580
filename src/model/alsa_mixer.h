// The model's view of ALSA's simple mixer interface, shared by the mute actions and the mixer
// object of scripts: which mixer a device number opens and which control a line number names
// (see mixer_actions.h for the numbering). Internal to the model library.
#pragma once

#include <alsa/asoundlib.h>

#include <QStringList>
#include <memory>
#include <vector>

namespace velora::alsa_mixer {

// The mixer devices in the order device numbers count them: the sound cards, then "default".
QStringList DeviceNames();
// The product names of the same devices: each card's name, then "default".
QStringList ProductNames();

using TMixerHandle = std::unique_ptr<snd_mixer_t, decltype(&snd_mixer_close)>;
// The named mixer with its simple controls loaded; empty (and oError set) when it cannot be opened.
TMixerHandle OpenMixer(const QString& iName, QString& oError);

// The active controls with a switch on that side, the side's master first (the control named
// "Master" for playback and "Capture" for capture, else the first one); empty when none.
std::vector<snd_mixer_elem_t*> SideControls(snd_mixer_t* iMixer, bool iCapture);
// The control of a line: the side's master for iSource -1, else the iSource-th other control of
// SideControls. Null when there is none.
snd_mixer_elem_t* FindLine(snd_mixer_t* iMixer, bool iCapture, int iSource);

}  // namespace velora::alsa_mixer
