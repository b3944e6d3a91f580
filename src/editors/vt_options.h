// What the voice-track recorder takes from the voice-tracking module when it opens: its options,
// the preroll before the end of item A, where saved voice tracks go and the effect chain applied
// to every recording. One snapshot per opening, so a page saved meanwhile changes the next one.
#pragma once

#include <QString>

#include "framework/interface.h"

namespace velora {

class IBassFileDSPPluginList;

struct TVTOptions {
  int Preroll = 10;  // seconds of item A played before its end
  bool AutoFadeOutPlayerA = false;
  bool AdjustPlayerVolume = true;
  bool Cartwall = true;
  bool ShowTitle = true;
  QString OutputFolder;  // "$ROOTFOLDER" kept unexpanded
  Ref<IBassFileDSPPluginList> EffectChain;  // the module's own chain; empty holds no effect
};

}  // namespace velora
