// What the voice-track recorder's cases share: the recorder's audio nodes on the no-audio output.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <chrono>

#include "../playout/playout_instance_test_support.h"
#include "application/audio_device_config.h"
#include "application/instance_services.h"
#include "framework/strings.h"
#include "editors/vt/vt_options.h"

namespace velora::test {

// The voice-tracking module declares these nodes; without it the cases do, all on no audio.
inline void DeclareVTNodesOnNoAudio(TPlayoutEnv& s) {
  Ref<IAudioDeviceConfig> config = s.Services().GetDeviceConfig();
  for (const QString& node : {kVTPlayerANode, kVTPlayerBNode, kVTMicNode})
    config->AddNode(adtPlayback, 7, node, kNoAudioDeviceID, node, {}, false, false);
  config->AddNode(adtRecording, 7, kVTMicNode, kNoAudioDeviceID, kVTMicNode, {}, false, false);
}

// With the module loaded the nodes exist already: they are assigned to no audio.
inline void AssignVTNodesToNoAudio(IInstanceServices& services) {
  Ref<IAudioDeviceConfig> config = services.GetDeviceConfig();
  Ref<IStrings> playback = config->GetAssignment(adtPlayback);
  Ref<IStrings> recording = config->GetAssignment(adtRecording);
  for (const QString& node : {kVTPlayerANode, kVTPlayerBNode, kVTMicNode}) playback->SetValue(node, kNoAudioDeviceID);
  recording->SetValue(kVTMicNode, kNoAudioDeviceID);
  config->SetAssignment(adtPlayback, playback);
  config->SetAssignment(adtRecording, recording);
}

// Every message posted so far has been handled, those of the recorder's GUI-thread queue too.
inline void SettleWithEvents() {
  ASSERT_TRUE(WaitForNoWorkInFlight(std::chrono::seconds(20), [] { QCoreApplication::processEvents(); }));
}

// A real click in the middle of a button that must be enabled.
inline void Click(QWidget* button) {
  ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

}  // namespace velora::test
