// What the voice-track recorder needs of the voice-tracking settings, as plain values: the module
// that owns the settings fills one of these for each recorder it opens and each voice track it
// saves, so the recorder and the saving code stay free of the module and its configuration page.
#pragma once

#include <QString>

#include "framework/interface.h"

namespace velora {

class IBassFileDSPPluginList;
class IFileEncoderSettings;
class IInstanceData;

struct TVTRecorderOptions {
  // Seconds of item A played before its end when the recorder opens.
  int Preroll = 10;
  bool AutoFadeOutPlayerA = false;
  bool AdjustPlayerVolume = true;
  bool Cartwall = true;
  bool ShowTitle = true;
  // Where saved voice tracks go; "$ROOTFOLDER\" at its start stands for the instance's root.
  QString OutputFolder;
  // Applied to every recording when it holds an enabled plug-in; none when empty.
  Ref<IBassFileDSPPluginList> Effects;
  // The format saved voice tracks are encoded in.
  Ref<IFileEncoderSettings> EncoderSettings;
};

// The preroll as the configuration holds it: category "VoiceTracking", section "Recorder", key
// "Preroll", 10 when absent.
int ReadVTPreroll(const Ref<IInstanceData>& instance);

}  // namespace velora
