// What the voice-track recorder's cases share: the recorder's audio nodes on the no-audio output.
#pragma once

#include "../playout/playout_instance_test_support.h"
#include "application/audio_device_config.h"
#include "editors/vt_options.h"

namespace velora::test {

// The voice-tracking module declares these nodes; without it the cases do, all on no audio.
inline void DeclareVTNodesOnNoAudio(TPlayoutEnv& s) {
  Ref<IAudioDeviceConfig> config = s.Services().GetDeviceConfig();
  for (const QString& node : {kVTPlayerANode, kVTPlayerBNode, kVTMicNode})
    config->AddNode(adtPlayback, 7, node, kNoAudioDeviceID, node, {}, false, false);
  config->AddNode(adtRecording, 7, kVTMicNode, kNoAudioDeviceID, kVTMicNode, {}, false, false);
}

}  // namespace velora::test
