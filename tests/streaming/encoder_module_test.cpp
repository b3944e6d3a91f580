// The encoder module: its device slots, the streaming mixer of audio instances and the devices it
// registers on it.
#include <gtest/gtest.h>

#include "application/audio_device_config.h"
#include "application/device_lists.h"
#include "engine/mixer_playback_device.h"
#include "streaming/streaming_encoder.h"
#include "streaming_test_support.h"

namespace velora::test {
namespace {

// "ID=name" of each device of class "Encoder", in list order.
QStringList EncoderDevices(const Ref<IAudioDeviceList>& list) {
  QStringList devices;
  for (int i = 0; i < list->GetCount(); ++i) {
    Ref<IAudioDevice> device = list->GetAudioDevice(i);
    // Entries of other classes are skipped, so the exact comparisons below do not depend on what
    // else the list holds.
    if (device->GetDeviceClass() == QStringLiteral("Encoder"))
      devices << device->GetID() + QLatin1Char('=') + device->GetDisplayName();
  }
  return devices;
}

// Started without icpAudio, the instance still has the module, but GetEncoder gives null and no
// playback device of class "Encoder" is listed.
TEST(EncoderModule, WithoutTheAudioPartThereIsNoMixerButTheSlotsExist) {
  TStreamingFixture fx;
  fx.StartStreaming();
  Ref<TEncoderModule> module = EncoderModule(fx.instance);
  ASSERT_TRUE(module);
  EXPECT_FALSE(module->GetEncoder());
  EXPECT_TRUE(EncoderDevices(fx.instance->GetPlaybackDevices()).isEmpty());
  const Ref<IAudioDeviceConfig> config = fx.instance->GetDeviceConfig();
  // The looked-up device is dereferenced at once, so a slot with nothing assigned has to give an
  // object whose ID is kNoAudioDeviceID, not null.
  EXPECT_EQ(config->GetAudioDevice(adtPlayback, QStringLiteral("Encoder"))->GetID(), kNoAudioDeviceID);
  for (const char* id : {"Encoder_Mic", "Encoder_Line", "Encoder_Aux"})
    EXPECT_EQ(config->GetAudioDevice(adtRecording, QString::fromLatin1(id))->GetID(), kNoAudioDeviceID) << id;
}

TEST(EncoderModule, RegistersEveryInputPerRegionAndTheMasterMixes) {
  TStreamingFixture fx;
  // The setting has to be written before StartStreaming, because the devices compared below
  // already exist when that call returns.
  fx.WriteSetting(QStringLiteral("encoder"), QStringLiteral("General"), QStringLiteral("RegionCount"), QStringLiteral("2"));
  fx.StartStreaming({icpAudio});
  Ref<TEncoderModule> module = EncoderModule(fx.instance);
  ASSERT_TRUE(module->GetEncoder());
  // The comparison covers the order as well as the content. Each of the three inputs gives one
  // device for all regions and one for each of the two regions set above: 3 * (1 + 2) = 9. The
  // number in the name is one higher than the number in the ID, so Encoder_Region1 is shown as
  // "Region 2".
  EXPECT_EQ(EncoderDevices(fx.instance->GetPlaybackDevices()),
            (QStringList{"Encoder=Encoder - all regions", "Encoder_Region1=Encoder - Region 2",
                         "Encoder_Region2=Encoder - Region 3",
                         "Encoder_Secondary=Encoder - Secondary Input - all regions",
                         "Encoder_Secondary_Region1=Encoder - Secondary Input - Region 2",
                         "Encoder_Secondary_Region2=Encoder - Secondary Input - Region 3",
                         "Encoder_HighPriority=Encoder - High Priority Input - all regions",
                         "Encoder_HighPriority_Region1=Encoder - High Priority Input - Region 2",
                         "Encoder_HighPriority_Region2=Encoder - High Priority Input - Region 3"}));
  EXPECT_EQ(EncoderDevices(fx.instance->GetRecordDevices()),
            (QStringList{"Encoder_MasterPreDSP=Encoder - Master (Pre-DSP)", "Encoder_Master=Encoder - Master"}));

  // A region device carves its two channels out of the input's mixer.
  auto region2 = std::dynamic_pointer_cast<TBassMixerPlaybackDevice>(
      fx.instance->GetPlaybackDevices()->FindByID(QStringLiteral("Encoder_Region2")));
  ASSERT_TRUE(region2);
  EXPECT_EQ(region2->GetChannelCount(), 2);
  EXPECT_EQ(region2->GetRegionCount(), 1);

  // The test still holds its reference to the module, so the devices and the encoder disappear
  // because of Finalize and not because the module is destroyed.
  module->Finalize();
  EXPECT_TRUE(EncoderDevices(fx.instance->GetPlaybackDevices()).isEmpty());
  EXPECT_TRUE(EncoderDevices(fx.instance->GetRecordDevices()).isEmpty());
  EXPECT_FALSE(module->GetEncoder());
}

}  // namespace
}  // namespace velora::test
