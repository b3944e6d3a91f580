// The external DSP hosts: LV2 plug-ins from Debian's swh-lv2 set (a simple amplifier and a plain
// delay line) change the rendered samples as their parameters say, keep their "Param%d" values
// across disconnects, saves and locales, and a missing plug-in passes the audio with one logged
// error; the Stereo Tool host against the stand-in library the tests build.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <dlfcn.h>

#include "application/factory.h"
#include "common/require_all.h"
#include "common/test_paths.h"
#include "engine/dsp/builtin_dsp_plugins.h"
#include "engine/dsp/external_dsp.h"
#include "dsp_test_support.h"
#include "engine_test_support.h"

namespace velora {
namespace {

const QString kAmp = QStringLiteral("http://plugin.org.uk/swh-plugins/amp");
const QString kDelay = QStringLiteral("http://plugin.org.uk/swh-plugins/delay_n");
const QString kAmpBundle = QStringLiteral("/usr/lib/lv2/amp-swh.lv2");

// Looks for the amplifier's bundle alone and takes it as proof of the whole set, the delay
// included. FAIL and GTEST_SKIP return from the enclosing function, so this belongs directly in a
// test body, before any set-up.
#define VELORA_REQUIRE_SWH_LV2()                                                        \
  do {                                                                                   \
    if (!QDir(kAmpBundle).exists()) {                                                    \
      if (::velora::test::RequireAll()) FAIL() << "swh-lv2 missing";                     \
      GTEST_SKIP() << "swh-lv2 missing";                                                 \
    }                                                                                    \
  } while (0)

// The external module comes last, and the registration test relies on that order: its classes are
// expected behind the built-in ones. The list is static because instances are given its address.
const TModuleClassList& Classes() {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TExternalDSPModule::ModuleClass()};
  return classes;
}

using test::Pull;
using test::Signal;

// Runs on the real clock (`env{false}`). Start builds the instance itself instead of calling
// env.Start, to pass its own module list; env.module therefore stays null and env.NoAudio() must
// not be used here.
class ExternalDSPTest : public ::testing::Test {
protected:
  // The library path is written to the settings before the instance exists, so it is already in
  // place when the modules initialize.
  void Start(const QString& stereoToolLibrary = QString::fromUtf8(test::paths::kStereoToolStandIn)) {
    env.WriteSetting(QStringLiteral("bass"), QStringLiteral("ExternalDSP"), QStringLiteral("StereoToolLibrary"),
                     stereoToolLibrary);
    env.instance = TInstanceData::Create(env.root.path(), {}, {}, {}, &Classes());
    env.instance->Initialize();
  }
  // Configures the plug-in the way a stored chain would: the values go through its config object,
  // `params[i]` as "Param<i>" counted from 0. The result is active but not attached; the caller
  // attaches it to a channel.
  Ref<TBassVSTPlugin> LV2(const QString& filename, const QStringList& params = {}) {
    auto plugin = CreateObject<TBassVSTPlugin>(env.instance);
    Ref<IConfigValues> config = plugin->GetConfig();
    config->WriteString(QStringLiteral("Filename"), filename);
    for (int i = 0; i < params.size(); ++i) config->WriteString(QStringLiteral("Param%1").arg(i), params[i]);
    plugin->SetConfig(config);
    plugin->SetActive(true);
    return plugin;
  }
  // Counts the log lines containing `text`, whatever their level. LogLines waits for its own
  // marker first, so a line logged just before the call is counted too.
  int ErrorLines(const QString& text) { return int(env.LogLines().filter(text).size()); }
  // An amplifier and an LV2 plug-in of "/opt/plugins/x.lv2" (never installed).
  Ref<TBassStreamDSPPluginList> AmplifierAndLV2Chain() {
    // The order matters to the import test, which addresses the entries by index: 0 is the
    // amplifier, 1 the LV2 plug-in. The chain is only asked for its config, never attached, so the
    // file need not exist.
    auto chain = CreateObject<TBassStreamDSPPluginList>(env.instance);
    auto lv2 = CreateObject<TBassVSTPlugin>(env.instance);
    lv2->SetFilename(QStringLiteral("/opt/plugins/x.lv2"));
    chain->Add(CreateObject<TAmplificationDSPPlugin>(env.instance));
    chain->Add(lv2);
    return chain;
  }

  test::TEngineFixture env{false};
};

TEST_F(ExternalDSPTest, TheExternalModuleRegistersAfterTheBuiltInKinds) {
  Start();
  QStringList stream, file;
  for (const auto& cls : FactoryOf(env.instance).GetClasses(QString::fromLatin1(IBassStreamDSPPlugin::IID)))
    stream << cls->GetClassID();
  for (const auto& cls : FactoryOf(env.instance).GetClasses(QString::fromLatin1(IBassFileDSPPlugin::IID)))
    file << cls->GetClassID();
  // Nine built-in kinds come first in both lists. Comparing the whole remainder also shows that
  // nothing else follows; a new built-in kind shifts the 9.
  EXPECT_EQ(stream.mid(9), QStringList({"StereoTool", "VST"}));
  EXPECT_EQ(file.mid(9), QStringList({"VST"}));
}

TEST_F(ExternalDSPTest, AnLV2AmplifierAndDelayChangeTheSamplesAsTheirParametersSay) {
  VELORA_REQUIRE_SWH_LV2();
  Start();
  {
    auto s = Signal(2, 4410, [](int64_t, int c) { return c == 0 ? 0.2f : -0.1f; });
    // The parameter is a gain in dB: 10^(6.0206 / 20) is 2, so 0.2 becomes 0.4 on the left and
    // -0.1 becomes -0.2 on the right. The last two samples are the two channels of the last frame.
    auto amp = LV2(kAmp, {QStringLiteral("6.0206")});
    amp->Attach(s->GetHandle(), 0);
    EXPECT_NE(amp->GetHandle(), 0u);
    EXPECT_EQ(amp->GetCaption(), QStringLiteral("Simple amplifier"));
    const std::vector<float> out = Pull(*s);
    EXPECT_NEAR(out[out.size() - 2], 0.4f, 1e-4f);
    EXPECT_NEAR(out.back(), -0.2f, 1e-4f);
  }
  {
    // Parameters in port order: the line's length, then the delay: 10 ms = 441 samples. The line
    // glides to its delay over the first block it runs, so the impulse comes later.
    auto s = Signal(1, 4410, [](int64_t f, int) { return f == 2010 ? 1.0f : 0.0f; });
    auto delay = LV2(kDelay, {QStringLiteral("1"), QStringLiteral("0.01")});
    delay->Attach(s->GetHandle(), 0);
    const std::vector<float> out = Pull(*s);
    // Mono, so a sample's index is its frame: the impulse of frame 2010 may show up at 2451 only.
    // The loop alone would accept silence, hence the check of its full height afterwards.
    for (size_t i = 0; i < out.size(); ++i)
      if (std::abs(out[i]) > 1e-6f) { EXPECT_EQ(i, 2010u + 441u); }
    EXPECT_NEAR(out[2010 + 441], 1.0f, 1e-6f);
  }
  {
    // A bundle named by its absolute path.
    auto s = Signal(1, 100, [](int64_t, int) { return 0.3f; });
    // The opposite gain halves the signal: 0.3 becomes 0.15.
    auto amp = LV2(kAmpBundle, {QStringLiteral("-6.0206")});
    amp->Attach(s->GetHandle(), 0);
    EXPECT_NEAR(Pull(*s).back(), 0.15f, 1e-4f);
  }
}

TEST_F(ExternalDSPTest, LiveParametersAreStoredBeforeDisconnectAndSaveAndSurviveARestart) {
  VELORA_REQUIRE_SWH_LV2();
  Start();
  // Long and constant, so the blocks pulled below never reach its end and the level does not
  // depend on the position.
  auto s = Signal(2, 441000, [](int64_t, int) { return 0.1f; });
  auto amp = LV2(kAmp);
  amp->Attach(s->GetHandle(), 0);
  EXPECT_EQ(amp->GetParamCount(), 1);
  EXPECT_EQ(amp->GetParam(0), 0.0f);  // the plug-in's own default
  amp->SetParam(0, 12.5f);            // as its editor would
  // Taken while the plug-in is attached: the config must hold the value just set live, not the one
  // it was configured with.
  Ref<IConfigValues> saved = amp->GetConfig();
  EXPECT_EQ(saved->ReadString(QStringLiteral("Param0"), {}), QStringLiteral("12.5"));
  amp->SetParam(0, -3.25f);
  amp->Detach();
  EXPECT_EQ(amp->GetParam(0), -3.25f);
  // A locale that writes "," elsewhere: the value is still read.
  saved->WriteString(QStringLiteral("Param0"), QStringLiteral("6,0206"));
  auto restarted = CreateObject<TBassVSTPlugin>(env.instance);
  restarted->SetConfig(saved);
  restarted->SetActive(true);
  restarted->Attach(s->GetHandle(), 0);
  std::vector<float> block(64);
  s->GetData(block.data(), int64_t(block.size() * 4));
  // 6.0206 dB doubles 0.1 to 0.2. The tolerance is tight enough to catch a value cut off at the
  // comma: 6 dB would give about 0.1995.
  EXPECT_NEAR(block.back(), 0.2f, 1e-4f);
  // A settings change of the installed plug-in reinstalls it with its live values.
  restarted->SetParam(0, 0.0f);
  // The config given to the plug-in still says 6.0206 dB, which would give 0.2 again; 0.1 shows
  // that the live 0 dB was carried through the reinstall.
  restarted->SetEnabled(false);
  restarted->SetEnabled(true);
  s->GetData(block.data(), int64_t(block.size() * 4));
  EXPECT_NEAR(block.back(), 0.1f, 1e-4f);
}

TEST_F(ExternalDSPTest, AMissingOrRelativeLV2PluginPassesTheAudioWithOneLoggedError) {
  VELORA_REQUIRE_SWH_LV2();
  Start();
  // An unknown URI and a bundle name without its folder. The name is part of the logged text, so
  // each round counts only its own error.
  for (const QString& name : {QStringLiteral("urn:velora:no-such-plugin"), QStringLiteral("amp-swh.lv2")}) {
    auto s = Signal(2, 4410, [](int64_t, int) { return 0.25f; });
    auto chain = CreateObject<TBassStreamDSPPluginList>(env.instance);
    auto plugin = CreateObject<TBassVSTPlugin>(env.instance);
    plugin->SetFilename(name);
    chain->Add(plugin);
    chain->Attach(s->GetHandle());
    EXPECT_EQ(plugin->GetHandle(), 0u);
    const std::vector<float> out = Pull(*s);
    ASSERT_EQ(out.size(), 4410u * 2);
    EXPECT_EQ(out.back(), 0.25f);
    EXPECT_EQ(ErrorLines(QStringLiteral("Error initializing sound processing plugin ") + name), 1);
  }
}

TEST_F(ExternalDSPTest, AStoredChainTellsWhichPluginFilesItWouldLoad) {
  Start();
  // The names are read from the stored config alone, without attaching anything; the amplifier
  // adds none.
  EXPECT_EQ(ExternalDSPFilesNamed(AmplifierAndLV2Chain()->GetConfig()), QStringList({"/opt/plugins/x.lv2"}));
  EXPECT_EQ(StereoToolLibraryPath(env.instance), QString::fromUtf8(test::paths::kStereoToolStandIn));
}

// An imported chain whose entries would load plug-in files: without a GUI to ask (nothing answers
// the question), those entries are left out and one warning names the files; the built-in ones
// come in. A chain that loads nothing comes in as it is.
TEST_F(ExternalDSPTest, AnImportedChainLoadsNoPluginFileWithoutTheUsersYes) {
  Start();
  Ref<IConfigValuesList> config = AmplifierAndLV2Chain()->GetConfig();
  Ref<TConfigStringList> stereoTool = TConfigStringList::Create();
  stereoTool->Add(QStringLiteral("Type=StereoTool"));
  config->Add(stereoTool);

  auto imported = TConfigObjectList::CreatePassive<TBassStreamDSPPluginList>(env.instance);
  const QString standIn = QString::fromUtf8(test::paths::kStereoToolStandIn);
  const QStringList expected[] = {{}, {QStringLiteral("/opt/plugins/x.lv2")}, {standIn}};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(imported->ExternalCodeOf(config->GetItem(i)), expected[i]) << i;

  Ref<IConfigValuesList> approved = ApproveImportedConfig(env.instance, QStringLiteral("/tmp/chain.ini"), imported, config);
  ASSERT_EQ(approved->GetCount(), 1);
  EXPECT_EQ(approved->GetItem(0)->ReadString(QStringLiteral("Type"), QString()), config->GetItem(0)->ReadString(QStringLiteral("Type"), QString()));
  imported->SetConfig(approved);
  EXPECT_EQ(imported->GetCount(), 1);
  EXPECT_EQ(ErrorLines(QStringLiteral("Plug-in files of the imported configuration /tmp/chain.ini were not loaded: "
                                      "/opt/plugins/x.lv2, ") + standIn),
            1);

  Ref<IConfigValuesList> builtIn = TConfigStringListList::Create();
  builtIn->Add(config->GetItem(0));
  // Nothing to ask about, so the very list passed in comes back.
  EXPECT_EQ(ApproveImportedConfig(env.instance, QStringLiteral("/tmp/plain.ini"), imported, builtIn), builtIn);
}

// The stand-in's counters (the same library the host opened: dlopen gives the same handle).
int StandIn(const char* function) {
  // RTLD_NOLOAD gives a handle only if the host already has the library open, so no fresh copy
  // with its own counters is loaded; the dlclose below returns the reference this takes. -1000
  // marks a missing library or function, and since the test expects a count to rise by one, it
  // cannot pass by accident.
  void* handle = dlopen(test::paths::kStereoToolStandIn, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return -1000;
  auto f = reinterpret_cast<int (*)()>(dlsym(handle, function));
  const int result = f ? f() : -1000;
  dlclose(handle);
  return result;
}

TEST_F(ExternalDSPTest, StereoToolProcessesThroughTheLibraryAndLoadsItsPresetAtTheFirstAttachOnly) {
  Start();
  auto tool = CreateObject<TStereoToolDSPPlugin>(env.instance);
  ASSERT_NE(tool->GetHandle(), nullptr);
  std::vector<int> indents;
  EXPECT_EQ(tool->GetBuiltInPresetNames(&indents), QStringList({"Silence", "Tenth", "Fifth"}));
  // "Silence" stands at the top level, the other two one level below it.
  EXPECT_EQ(indents, std::vector<int>({0, 1, 1}));
  tool->SetActive(true);
  auto s = Signal(2, 441000, [](int64_t, int) { return 0.8f; });
  tool->Attach(s->GetHandle(), 0);
  std::vector<float> block(64);
  // The size is in bytes: 256 are 64 floats, or 32 stereo frames.
  s->GetData(block.data(), 256);
  EXPECT_NEAR(block.back(), 0.4f, 1e-6f);  // the stand-in's gain of 0.5, no preset
  tool->Detach();

  Ref<IConfigValues> config = tool->GetConfig();
  config->WriteOnOff(QStringLiteral("LoadPreset"), true);
  // Counted from 0, so 2 is "Fifth". Its gain of 0.2 replaces the default 0.5 instead of
  // multiplying it: 0.8 becomes 0.16, not 0.08.
  config->WriteInteger(QStringLiteral("BuiltInPreset"), 2);
  auto preset = CreateObject<TStereoToolDSPPlugin>(env.instance);
  preset->SetConfig(config);
  preset->SetActive(true);
  // Only the difference counts, so loads made earlier in the process do not matter.
  const int loadsBefore = StandIn("standIn_PresetLoads");
  preset->Attach(s->GetHandle(), 0);
  EXPECT_EQ(StandIn("standIn_PresetLoads"), loadsBefore + 1);
  EXPECT_EQ(StandIn("standIn_LastBuiltInPreset"), 2);
  s->GetData(block.data(), 256);
  EXPECT_NEAR(block.back(), 0.16f, 1e-6f);
  preset->Detach();
  // Neither a second attach at another priority nor switching off and on loads the preset again,
  // so the count stays where the first attach left it.
  preset->Attach(s->GetHandle(), -3);
  preset->SetEnabled(false);
  preset->SetEnabled(true);
  EXPECT_EQ(StandIn("standIn_PresetLoads"), loadsBefore + 1);

  // A preset file, with the part of it chosen.
  const QString file = env.root.path() + QStringLiteral("/preset.sts");
  {
    // The inner scope closes the file, so its text is on disk before the plug-in reads it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0.25");
  }
  // The config still holds the built-in preset 2, but the file wins: its gain of 0.25 turns 0.8
  // into 0.2, where the built-in one would give 0.16.
  config->WriteString(QStringLiteral("PresetFilename"), file);
  config->WriteString(QStringLiteral("PresetFileSettings"), QStringLiteral("AudioFM"));
  auto fromFile = CreateObject<TStereoToolDSPPlugin>(env.instance);
  fromFile->SetConfig(config);
  fromFile->SetActive(true);
  auto s2 = Signal(2, 4410, [](int64_t, int) { return 0.8f; });
  fromFile->Attach(s2->GetHandle(), 0);
  EXPECT_EQ(StandIn("standIn_LastPresetType"), 10385);
  EXPECT_NEAR(Pull(*s2).back(), 0.2f, 1e-6f);
  // A preset that does not load is a warning; the plug-in still runs.
  config->WriteString(QStringLiteral("PresetFilename"), file + QStringLiteral(".missing"));
  auto failing = CreateObject<TStereoToolDSPPlugin>(env.instance);
  failing->SetConfig(config);
  failing->SetActive(true);
  auto s3 = Signal(2, 4410, [](int64_t, int) { return 0.8f; });
  failing->Attach(s3->GetHandle(), 0);
  // The log covers the whole test, so a count of one also shows that the earlier presets loaded
  // without this warning.
  EXPECT_EQ(ErrorLines(QStringLiteral("Error loading Stereo Tool preset, returned false.")), 1);
}

TEST_F(ExternalDSPTest, WithoutItsLibraryStereoToolPassesTheAudioWithOneLoggedError) {
  // An absolute path with no file behind it, then a bare library name; each round gets an instance
  // of its own.
  for (const QString& library : {env.root.path() + QStringLiteral("/missing.so"), QStringLiteral("libstandin.so")}) {
    Start(library);
    auto tool = CreateObject<TStereoToolDSPPlugin>(env.instance);
    EXPECT_EQ(tool->GetHandle(), nullptr);
    tool->SetActive(true);
    auto s = Signal(2, 4410, [](int64_t, int) { return 0.8f; });
    tool->Attach(s->GetHandle(), 0);
    EXPECT_EQ(Pull(*s).back(), 0.8f);
    // Creating, activating and attaching the plug-in together log the error once, not once per
    // step.
    EXPECT_EQ(ErrorLines(QStringLiteral("Stereo Tool: ")), 1);
    // The plug-in goes before its instance is finalized. The instance is left null for the next
    // Start, and after the last round the fixture's destructor has nothing left to finalize.
    tool.reset();
    env.instance->Finalize();
    env.instance.reset();
  }
}

}  // namespace
}  // namespace velora
