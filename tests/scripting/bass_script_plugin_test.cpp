// The audio engine's units in scripts of a playout instance on the no-audio output: the engine's
// objects reached through the instance, their GUID constants, the option-set constants, the
// exception class and what a header naming the engine's own types becomes.
#include <gtest/gtest.h>

#include "scripting_test_support.h"
#include "scripting/api_units.h"
#include "scripting/bass_script_plugin.h"

namespace velora {
namespace {

struct TBassScripts : ::testing::Test {
  void SetUp() override {
    start.Start(test::ScriptingClasses());
    test::RegisterPrint(start.env.instance);
  }
  std::string Run(const std::string& text) { return test::RunWithPlugins(start.env.instance, text); }
  test::TPlayoutStart start;
};

TEST_F(TBassScripts, ARecordDeviceOfTheInstanceMakesAndFreesAClientStream) {
  EXPECT_EQ(Run("var device: IBassRecordDevice; stream: cardinal;\n"
                "begin\n"
                "  device := Instance.GetRecordDevices.GetItem(0) as IBassRecordDevice;\n"
                "  device.Acquire;\n"
                "  stream := device.CreateClientStream(0);\n"
                "  Print(stream <> 0);\n"
                "  device.FreeClientStream(stream);\n"
                "  device.Release;\n"
                "end.\n"),
            "TRUE\n");
}

TEST_F(TBassScripts, ConstantsAndTheExceptionClass) {
  EXPECT_EQ(Run("begin\n"
                "  Print(IID_IBassMixerProvider);\n  Print(IID_IBassMixerPlaybackDevice);\n"
                "  Print(IID_IBassRecordDevice);\n"
                "  Print(DefaultBassOptions);\n  Print(DefaultBassNativePlaybackDeviceOptions);\n"
                "  Print(DefaultBassNativeRecordDeviceOptions);\n  Print(DefaultWASAPIOptions);\n"
                "  Print(DefaultBassASIODeviceOptions);\n  Print(cdDSPParameter);\n  Print(BASS_NATIVE_AUDIO_NAME);\n"
                "  Print(Ord(effWAV32));\n  Print(esmDualMono);\n"
                "  try\n    raise EBassAudio.Create('device lost');\n"
                "  except\n    on E: EBassAudio do Print('caught ' + E.Message);\n  end;\n"
                "end.\n"),
            "{66A201E1-2A8D-445C-94B9-E4B40FD4C759}\n{66A201E1-2A8D-445C-94B9-E4B40FD4C759}\n"
            "{A4629EFE-80A2-4B40-9928-79A3DA1FB2CD}\n0\n8\n1\n0\n3\n4096\nDirectSound\n6\nesmDualMono\ncaught device lost\n");
}

// Both interfaces keep their shared GUID; "as" tells them apart by the target: the no-audio
// output's mixer device is a mixer playback device, not a mixer provider.
TEST_F(TBassScripts, AsResolvesASharedGuidByTheTargetInterface) {
  const std::string text =
      "var device: IAudioDevice; mixerDevice: IBassMixerPlaybackDevice; provider: IBassMixerProvider;\n"
      "begin\n"
      "  device := Instance.GetPlaybackDevices.GetNoAudioDevice;\n"
      "  mixerDevice := device as IBassMixerPlaybackDevice;\n"
      "  Print('mixer device ' + IntToStr(mixerDevice.GetMixer(0).GetChannelCount));\n"
      "  try\n    provider := device as IBassMixerProvider;\n    Print('provider');\n"
      "  except\n    on E: Exception do Print(E.Message);\n  end;\n"
      "end.\n";
  const std::string printed = Run(text);
  EXPECT_EQ(printed.rfind("mixer device ", 0), 0u) << printed;
  EXPECT_NE(printed.find("Cannot cast an interface"), std::string::npos) << printed;
}

// A header naming the engine's own types (registered after the interfaces) is an entry without a
// name: calling it is an unknown identifier, and the units parse without a message.
TEST_F(TBassScripts, HeadersNamingTheEnginesTypesStayUnnamed) {
  std::string messages;
  for (const auto& m : scripting::SharedApiUnitMessages()) messages += m.Text() + "\n";
  EXPECT_EQ(messages, "");
  const std::string printed = Run("var d: IBassNativePhysicalPlaybackDevice;\nbegin\n  d.GetMode;\nend.\n");
  EXPECT_NE(printed.find("Unknown identifier 'GetMode'"), std::string::npos) << printed;
  EXPECT_NE(Run("var d: IBassNativePhysicalPlaybackDevice;\nbegin\n  Print(Assigned(d));\nend.\n").find("FALSE"),
            std::string::npos);
}

}  // namespace
}  // namespace velora
