// The streaming mixer's record inputs on a real sound server: a PulseAudio server with a null
// output started by the test. A tone played on the output reaches the microphone input through the
// output's monitor, and is heard in the mix only while the input is switched on.
#include <gtest/gtest.h>

#include "application/audio_device_config.h"
#include "application/device_lists.h"
#include "audiolib/mixer.h"
#include "audiolib/pulse_server.h"
#include "audiolib/split_stream.h"
#include "engine/devices/hardware_input_device.h"
#include "engine/level_info.h"
#include "streaming/streaming_encoder.h"
#include "streaming_test_support.h"

namespace velora::test {
namespace {

using audio::test::PeerProcess;
using audio::test::WaitUntil;

TEST(StreamingRecordInputsOnASoundServer, TheMicrophoneHearsTheMonitorOnlyWhileSwitchedOn) {
  audio::test::PulseServer server;
  ASSERT_NO_FATAL_FAILURE(server.Start());
  {
    TStreamingFixture fx;  // the silent output rendered offline
    fx.StartStreaming({icpAudio}, true);
    Ref<TEncoderModule> module = EncoderModule(fx.instance);
    ASSERT_TRUE(module);
    auto encoder = std::dynamic_pointer_cast<TBassStreamingEncoder>(module->GetEncoder());
    ASSERT_TRUE(encoder);
    EXPECT_FALSE(encoder->RecordInputSource(TEncoderInput::eiMic));
    fx.instance->GetDeviceConfig()->SetSingleAssignment(adtRecording, QStringLiteral("Encoder_Mic"),
                                                         QStringLiteral("WASAPI:velora_null.monitor"));
    ASSERT_TRUE(PumpUntil([&] { return encoder->RecordInputSource(TEncoderInput::eiMic) != nullptr; },
                          std::chrono::seconds(20)));
    auto physical = fx.module->GetWASAPIPhysicalRecordDevice(0);

    // What the master gets over 300 ms once another half second of the monitor is recorded.
    const auto master = encoder->GetMixerInterface(TBassStreamingMixer::smMaster)->GetMixerChannel();
    auto heard = std::make_shared<std::vector<float>>();
    const audio::DspId tap = master->SetDsp(
        [heard](float* samples, int frames, int channels) {
          heard->insert(heard->end(), samples, samples + size_t(frames) * channels);
        },
        -100000);
    const auto listen = [&] {
      const int64_t from = physical->FramesRecorded();
      EXPECT_TRUE(WaitUntil([&] { return physical->FramesRecorded() >= from + 24000; }, 60));
      fx.NoAudio().RenderMs(100);
      heard->clear();
      fx.NoAudio().RenderMs(200);
      return ToneLevel(*heard, 2, 0, 1000.0, 44100);
    };

    PeerProcess player;
    // Long enough to outlast every step below on a loaded machine; it is stopped with the test.
    ASSERT_NO_FATAL_FAILURE(server.PlayTone(player, 60));
    // The offline render reads the input only when asked: in between the input's reader falls
    // behind the recording, and one left further behind than the input's buffer holds starts
    // again at the oldest audio there. So the tone must be in the recording, and for longer than
    // that buffer, before the first listen, or a later one hears what came before it (paplay
    // takes a while to start on a loaded machine).
    const Ref<ILevelInfo> monitor = physical->GetRecordLevelInfo(0);
    ASSERT_TRUE(monitor);
    ASSERT_TRUE(WaitUntil(
        [&] {
          TLevelArray levels;
          monitor->GetLevels(levels);
          return !levels.empty() && levels[0] > 0.4f;
        },
        60))
        << "the monitor does not record the tone";
    const int64_t toneFrom = physical->FramesRecorded();
    const int64_t buffered = int64_t(audio::SplitBufferMs()) * 48;  // the null output's 48 kHz
    ASSERT_TRUE(WaitUntil([&] { return physical->FramesRecorded() >= toneFrom + buffered; }, 60));
    EXPECT_LT(listen(), 0.01) << "switched off";
    encoder->SetInputEnabled(TEncoderInput::eiMic, true);
    EXPECT_NEAR(listen(), 0.5, 0.05) << "the -6 dBFS tone through the microphone input";
    encoder->SetInputEnabled(TEncoderInput::eiMic, false);
    listen();  // the stop's fade
    EXPECT_LT(listen(), 0.01) << "switched off again";
    master->RemoveDsp(tap);
  }
  server.Stop();
}

}  // namespace
}  // namespace velora::test
