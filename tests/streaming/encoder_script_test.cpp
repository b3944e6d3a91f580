// The encoder module's script API in a playout instance with the streaming mixer and the scripting
// module: the routine Encoder and the mixer's interfaces, the units' constants, and the event
// procedure of input switches in background scripts (a script without it gets nothing).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "application/instance_services_double.h"
#include "common/test_paths.h"
#include "module_script_support.h"
#include "scripting/api_units.h"
#include "scripting/script_folders.h"
#include "scripting/scripting_module.h"
#include "streaming/encoder_script_plugin.h"
#include "streaming/streaming_encoder.h"
#include "streaming_test_support.h"

namespace velora {
namespace {

// The list is a function-local static because Start passes its address on to the instance; a
// temporary would leave that pointer dangling.
const TModuleClassList& ScriptedStreamingClasses() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TEncoderModule::ModuleClass(), &scripting::TScriptingModule::ModuleClass()};
  return classes;
}

class EncoderScripts : public ::testing::Test {
 protected:
  // Settings and script files have to be in place before this call, since it creates and
  // initializes the instance. The output buffer is shared by the tests of the process, so it is
  // cleared here to keep an earlier test's text out of the exact comparisons.
  void Start() {
    fx.instance = TInstanceData::Create<test::TStreamingPlayoutInstance>(fx.root.path(), {icpAudio}, {}, {},
                                                                        &ScriptedStreamingClasses());
    fx.instance->Initialize();
    test::RegisterPrint(fx.instance);
    test::ScriptOutput().clear();
    encoder = test::EncoderModule(fx.instance)->GetEncoder();
  }
  // Each script needs its own index: the index names the settings section, so a second script with
  // the same one would overwrite the first.
  void AddBackgroundScript(int index, const QString& name, const QString& text) {
    const QString section = QStringLiteral("NotificationScript%1").arg(index);
    fx.WriteSetting(scripting::kScriptingCategory, section, QStringLiteral("Type"), QStringLiteral("NotificationScript"));
    fx.WriteSetting(scripting::kScriptingCategory, section, QStringLiteral("Filename"), name);
    QDir().mkpath(fx.root.path() + QStringLiteral("/Scripts"));
    QFile file(fx.root.path() + QStringLiteral("/Scripts/") + name);
    // A failed ASSERT leaves only this helper; the calling test goes on without the script's text.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }
  // The result holds the printed lines, followed by the error text if the script stops with a
  // runtime error.
  std::string Run(const std::string& text) { return test::RunWithPlugins(fx.instance, text); }

  test::TStreamingFixture fx;
  Ref<IBassStreamingEncoder> encoder;
};

TEST_F(EncoderScripts, EncoderIsTheModulesMixerAndItsInterfacesWork) {
  Start();
  ASSERT_TRUE(encoder);
  EXPECT_EQ(Run("var e: IBassStreamingEncoder;\nbegin\n  e := Encoder;\n"
                "  Print(e.GetState);\n  Print(e.GetEffectiveRegionCount);\n"
                "  e.SetInputEnabled(eiLine, True);\n  Print(e.GetInputEnabled(eiLine));\n"
                "  Print(eoForwardMetadata in e.GetOptions);\n"
                "  e.SetOptions([eoLinkOnAir, eoPFLMute]);\n  Print(eoPFLMute in e.GetOptions);\n"
                "  Print(e.GetConnections.GetCount);\n"
                "  Print(e.GetMixerInterface(smMaster).GetChannelCount > 0);\n"
                "  Print(Assigned(e.GetInputLevelInfo(eiPlayer)));\n"
                "  e.GetInputLevelInfo(eiMic);\nend.\n"),
            "esDisconnected\n1\nTRUE\nTRUE\nTRUE\n0\nTRUE\nTRUE\nerror: Runtime error: (14,5) Range check error");
  // Reading the script's changes back through the native reference shows that the script's Encoder
  // is this very object. The options must equal exactly the two that were set, so SetOptions
  // replaces the set instead of adding to it.
  EXPECT_TRUE(encoder->GetInputEnabled(TEncoderInput::eiLine));
  EXPECT_EQ(encoder->GetOptions(), EncoderOption(TEncoderOption::eoLinkOnAir) | EncoderOption(TEncoderOption::eoPFLMute));
}

TEST_F(EncoderScripts, ConstantsAreTheBitMasksOfTheirSetsAndTheChangeFlags) {
  Start();
  // A set's mask has bit n for the member with ordinal n: RecordInputs is 8 + 16 + 32 = 56, which
  // includes the 8 of MicInputs, and MixerInputs is 1 + 2 + 4 = 7. Reordering an enumeration would
  // therefore change these numbers.
  EXPECT_EQ(Run("begin\n  Print(DefaultEncoderOptions);\n  Print(AllBassStreamingFormats);\n  Print(MicInputs);\n"
                "  Print(RecordInputs);\n  Print(MixerInputs);\n  Print(MixerOutputs);\n"
                "  Print(cdECGeneral);\n  Print(cdECState);\n  Print(cdECConnectionDetails);\n  Print(cdECMetadata);\n"
                "  Print(cdECListeners);\n  Print(IID_IBassStreamingEncoder);\n  Print(IID_IEncoderConfigPage);\nend.\n"),
            "64\n15\n8\n56\n7\n12\n4096\n8192\n16388\n32772\n65536\n{E761031C-4833-41C7-918A-858FF6194692}\n"
            "{86889DEB-D38E-4618-B53C-199C8B5EE25C}\n");
  // The constants equal the native sets they name.
  EXPECT_EQ(kDefaultEncoderOptions, 64);
  // The messages are joined into one string so that a failure shows their text and not just a
  // count.
  std::string messages;
  for (const auto& m : scripting::SharedApiUnitMessages()) messages += m.Text() + "\n";
  EXPECT_EQ(messages, "");
}

// Every method the units declare has a native entry or is on the reviewed list.
TEST_F(EncoderScripts, EveryDeclaredMethodIsBoundOrReviewed) {
  Start();
  EXPECT_EQ(Run("begin\nend.\n"), "");
  // The two lists must be equal, so the test fails for a newly declared method without an entry
  // and also for a listed method that has since been bound.
  EXPECT_EQ(test::UnboundMethods("TPSImport_Encoder"), test::ReviewedUnbound(test::paths::kUnimplementedList, "TPSImport_Encoder"));
}

// Switching the microphone on by command reaches the event procedure of one background script with
// eiMic and true; another script without the procedure receives nothing and reports nothing.
TEST_F(EncoderScripts, InputSwitchesCallTheEventProcedureOfBackgroundScripts) {
  // Both scripts are added before Start so that the instance finds them when it is created.
  AddBackgroundScript(0, QStringLiteral("toggle.vrs"),
                      QStringLiteral("procedure OnEncoderInputToggle(input: TEncoderInput; state: boolean);\n"
                                     "begin Print(input); Print(state); end;\n"));
  AddBackgroundScript(1, QStringLiteral("quiet.vrs"), QStringLiteral("procedure OnLoad; begin Print('quiet'); end;\n"));
  Start();
  dynamic_cast<IInstanceServices&>(*fx.instance).Startup();
  // The output of OnLoad shows that the second script is running before a command is sent. The
  // whole text is compared, so any extra output from either script would make the wait fail.
  ASSERT_TRUE(test::PumpUntil([] { return test::ScriptOutput() == std::string("quiet\n"); }, std::chrono::seconds(10)))
      << test::ScriptOutput() << test::LogEntryTexts(*dynamic_cast<IInstanceServices&>(*fx.instance).GetLogger()).join('\n').toStdString();
  fx.instance->GetRemoteController()->ExecuteCommand(QStringLiteral("ENCODER INPUT MIC ON"));
  ASSERT_TRUE(test::PumpUntil([] { return test::ScriptOutput() == std::string("quiet\neiMic\nTRUE\n"); }))
      << test::ScriptOutput();
  // Sent only after the first event has been printed, so each switch is seen on its own. The
  // output is not cleared in between, which is why the expected text grows.
  fx.instance->GetRemoteController()->ExecuteCommand(QStringLiteral("ENCODER INPUT MIC OFF"));
  ASSERT_TRUE(test::PumpUntil([] { return test::ScriptOutput() == std::string("quiet\neiMic\nTRUE\neiMic\nFALSE\n"); }))
      << test::ScriptOutput();
  // Searching for "rror" matches both "Error" and "error".
  for (const QString& line : test::LogEntryTexts(*dynamic_cast<IInstanceServices&>(*fx.instance).GetLogger()))
    EXPECT_FALSE(line.contains(QStringLiteral("quiet.vrs")) && line.contains(QStringLiteral("rror"))) << line.toStdString();
}

}  // namespace
}  // namespace velora
