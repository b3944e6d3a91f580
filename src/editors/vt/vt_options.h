// What the voice-track recorder takes from the voice-tracking module when it opens, as plain
// values: its options, the preroll before the end of item A, where saved voice tracks go, the
// effect chain applied to every recording and the format they are saved in. One snapshot per
// opening, so a page saved meanwhile changes the next one, and the recorder and the saving code
// stay free of the module and its configuration page.
#pragma once

#include <QString>

#include "framework/interface.h"

namespace velora {

class IBassFileDSPPluginList;
class IFileEncoderSettings;
class IInstanceData;

// The device nodes of the players and of the microphone; its input and its monitor output share
// the node identifier.
inline const QString kVTPlayerANode = QStringLiteral("VT_PlayerA");
inline const QString kVTPlayerBNode = QStringLiteral("VT_PlayerB");
inline const QString kVTMicNode = QStringLiteral("VT_Mic");

struct TVTOptions {
  int Preroll = 10;  // seconds of item A played before its end
  bool AutoFadeOutPlayerA = false;
  bool AdjustPlayerVolume = true;
  bool Cartwall = true;
  bool ShowTitle = true;
  // Where saved voice tracks go; "$ROOTFOLDER\" at its start stands for the instance's root.
  QString OutputFolder;
  // Applied to every recording when it holds an enabled plug-in; none when empty.
  Ref<IBassFileDSPPluginList> EffectChain;
  // The format saved voice tracks are encoded in.
  Ref<IFileEncoderSettings> EncoderSettings;
};

// The preroll as the configuration holds it: category "VoiceTracking", section "Recorder", key
// "Preroll", 10 when absent.
int ReadVTPreroll(const Ref<IInstanceData>& instance);

}  // namespace velora
