// The DSP plug-in framework, its chains and the built-in plug-ins, on channels pulled with
// GetData: registration order, chain priorities, bypass, the two error logs, the file chain's
// stages and cancellation, persistence, the effect records and each effect's audible result.
#include <gtest/gtest.h>

#include <QFile>
#include <cmath>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "audiolib/channel.h"
#include "audiolib/decode_channel.h"
#include "engine/dsp/builtin_dsp_plugins.h"
#include "engine/file_data_stream.h"
#include "dsp_test_support.h"
#include "engine_test_support.h"

namespace velora {
namespace {

using test::Pull;
using test::Signal;

// The largest absolute value over all channels together; an empty list gives 0.
float Peak(const std::vector<float>& samples) {
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  return peak;
}

// Turns parameter texts into numbers so that they can be compared with a tolerance. Text that is
// no number becomes 0.
QVector<double> Numbers(const QStringList& texts) {
  QVector<double> values;
  for (const QString& text : texts) values << text.toDouble();
  return values;
}

// Starts the engine fixture before each test and builds plug-ins and chains on its instance, so
// that nothing carries over from one test to the next.
class DSPTest : public ::testing::Test {
protected:
  void SetUp() override { env.Start(); }
  template <class T>
  Ref<T> Make() {
    return CreateObject<T>(env.instance);
  }
  Ref<TBassStreamDSPPluginList> StreamChain() { return CreateObject<TBassStreamDSPPluginList>(env.instance); }
  Ref<TBassFileDSPPluginList> FileChain() { return CreateObject<TBassFileDSPPluginList>(env.instance); }
  // Keeps the order in which the factory lists the classes, which is what the registration test
  // compares.
  QStringList ClassIDs(const char* iid) {
    QStringList ids;
    for (const auto& cls : FactoryOf(env.instance).GetClasses(QString::fromLatin1(iid))) ids << cls->GetClassID();
    return ids;
  }

  test::TEngineFixture env{false};
};

TEST_F(DSPTest, TheAudioModuleRegistersTheBuiltInKindsInMenuOrder) {
  // The comparison is sensitive to order, so a new kind or a changed registration order must be
  // matched here. DynamicAmplification appears only in this list and Normalize only in the next.
  EXPECT_EQ(ClassIDs(IBassStreamDSPPlugin::IID),
            QStringList({"Amplification", "DynamicAmplification", "Compressor", "AdvancedCompressor", "EchoDelay",
                         "LeftChannelOnly", "RightChannelOnly", "StereoToMono", "CustomDownmix"}));
  EXPECT_EQ(ClassIDs(IBassFileDSPPlugin::IID),
            QStringList({"Amplification", "Compressor", "AdvancedCompressor", "EchoDelay", "LeftChannelOnly",
                         "RightChannelOnly", "StereoToMono", "CustomDownmix", "Normalize"}));
  // Each kind implements exactly the interfaces it is registered under.
  auto agc = Make<TDynamicAmplificationDSPPlugin>();
  EXPECT_FALSE(std::dynamic_pointer_cast<IBassFileDSPPlugin>(agc));
  EXPECT_EQ(agc->GetCapabilities(), TBassDSPPluginCapabilities({pcHandleStream}));
  auto normalize = Make<TNormalizeDSPPlugin>();
  EXPECT_FALSE(std::dynamic_pointer_cast<IBassStreamDSPPlugin>(normalize));
  EXPECT_EQ(normalize->GetCapabilities(), TBassDSPPluginCapabilities({pcHandleFile, pcNeedsPreprocessing}));
}

TEST_F(DSPTest, AChainInstallsItsItemsAtZeroMinusThreeMinusSixAndReattachesOnAMove) {
  auto source = Signal(2, 44100, [](int64_t, int) { return 0.1f; });
  auto chain = StreamChain();
  auto a = Make<TAmplificationDSPPlugin>();
  auto b = Make<TCompressorDSPPlugin>();
  auto c = Make<TEchoDelayDSPPlugin>();
  chain->Add(a);
  chain->Add(b);
  chain->Add(c);
  chain->Attach(source->GetHandle());
  // An item's priority is its index times -3, so the first in the list has the highest.
  EXPECT_EQ(a->GetAttachedPriority(), 0);
  EXPECT_EQ(b->GetAttachedPriority(), -3);
  EXPECT_EQ(c->GetAttachedPriority(), -6);
  EXPECT_TRUE(a->IsInstalled() && b->IsInstalled() && c->IsInstalled());
  // The echo goes from the last place to the first and the other two each slip back one place, so
  // all three priorities change, not just that of the moved item.
  chain->Move(2, 0);
  EXPECT_EQ(c->GetAttachedPriority(), 0);
  EXPECT_EQ(a->GetAttachedPriority(), -3);
  EXPECT_EQ(b->GetAttachedPriority(), -6);
  // A bypass and re-enable installs it again at its new priority.
  c->SetEnabled(false);
  // Disabling removes the effect from the channel but leaves the item in the chain, which is why
  // it can return at the same place.
  EXPECT_FALSE(c->IsInstalled());
  c->SetEnabled(true);
  EXPECT_TRUE(c->IsInstalled());
  EXPECT_EQ(c->GetAttachedPriority(), 0);
  // Index 0 is the echo since the move. Taking it out of the chain both removes its effect and
  // clears its channel handle.
  chain->Delete(0);
  EXPECT_FALSE(c->IsInstalled());
  EXPECT_EQ(c->GetAttachedChannel(), 0u);
  chain->Detach();
  EXPECT_FALSE(a->IsInstalled());
  // Detaching the chain also gives up its level measurement, and the getter then returns null.
  EXPECT_EQ(chain->GetLevelBefore(), nullptr);
}

TEST_F(DSPTest, ADisabledPluginPassesTheInputSampleForSample) {
  auto value = [](int64_t f, int c) { return 0.3f * float(std::sin(double(f) * 0.01 + c)); };
  // An untouched channel made by the same function gives the reference samples.
  const std::vector<float> input = Pull(*Signal(2, 20000, value));
  auto chain = StreamChain();
  auto amplify = Make<TAmplificationDSPPlugin>();
  // 6.0206 dB is a factor of 10^(6.0206 / 20) = 2, so a bypass that failed would double every
  // sample.
  amplify->SetParameter(0, 6.0206);
  chain->Add(amplify);
  amplify->SetEnabled(false);
  auto bypassed = Signal(2, 20000, value);
  chain->Attach(bypassed->GetHandle());
  // The samples are compared for exact equality: a bypassed plug-in must not even add rounding.
  EXPECT_EQ(Pull(*bypassed), input);
  chain->Detach();
  amplify->SetEnabled(true);
  // The first channel has been read to its end, so the enabled run needs a fresh one.
  auto amplified = Signal(2, 20000, value);
  chain->Attach(amplified->GetHandle());
  const std::vector<float> output = Pull(*amplified);
  ASSERT_EQ(output.size(), input.size());
  // The step of 997 is odd, so the samples checked alternate between left and right.
  for (size_t i = 0; i < input.size(); i += 997) EXPECT_NEAR(output[i], 2.0f * input[i], 1e-4f);
}

TEST_F(DSPTest, AFailingPluginAndRefusedParametersAreLoggedAndTheRestGoesOn) {
  auto source = Signal(2, 44100, [](int64_t, int) { return 0.1f; });
  auto chain = StreamChain();
  auto compressor = Make<TCompressorDSPPlugin>();
  auto amplify = Make<TAmplificationDSPPlugin>();
  chain->Add(compressor);
  chain->Add(amplify);
  // The failure is logged for the plug-in and does not leave Attach as an exception, so the chain
  // can be attached to a real channel next.
  chain->Attach(0xFFFFFFF0u);  // no such channel
  chain->Attach(source->GetHandle());
  EXPECT_TRUE(amplify->IsInstalled());
  // Parameter 1 is the attack in milliseconds. The effect is already installed, so the new value
  // goes to the library at once and is refused there.
  compressor->SetParameter(1, 5000.0);  // the attack's effect takes at most 1000 ms
  const QStringList lines = env.LogLines();
  EXPECT_TRUE(lines.contains(QStringLiteral(
      "Error initializing sound processing plugin Compressor: BASS_ChannelGetInfo: %1").arg(BassErrorText(5))))
      << lines.join(QLatin1Char('\n')).toStdString();
  // The refused call is logged once, with the plug-in's name and the whole record. The first
  // number is the threshold as a factor: 0.177 is about -15 dB. The 5000 is the attack just set.
  EXPECT_TRUE(lines.filter(QRegularExpression(QStringLiteral("^BASS_FXSetParameters: .* \\(Compressor\\)\\. "
                                                             "Parameters: 0\\.177\\d* 5000 50 -1$")))
                  .size() == 1)
      << lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DSPTest, TheDefaultRecordsOfTheEffects) {
  auto source = Signal(2, 44100, [](int64_t, int) { return 0.1f; });
  auto agc = Make<TDynamicAmplificationDSPPlugin>();
  auto echo = Make<TEchoDelayDSPPlugin>();
  auto amplify = Make<TAmplificationDSPPlugin>();
  auto normalize = Make<TNormalizeDSPPlugin>();
  for (Ref<IBassDSPPlugin> p : std::initializer_list<Ref<IBassDSPPlugin>>{agc, echo, amplify, normalize}) {
    // These plug-ins stand outside any chain, so the test switches them active itself before
    // attaching them.
    p->SetActive(true);
    p->Attach(source->GetHandle(), 0);
  }
  const QVector<double> damp = Numbers(agc->GetLastParameterText());
  // Levels are held as factors, not decibels: 0.9441 is 10^(-0.5 / 20) and 0.0316 is 10^(-30 /
  // 20).
  const QVector<double> expected = {0.9441, 0.0316, 0.01, 1.0, 0.35, -1};
  ASSERT_EQ(damp.size(), expected.size());
  for (int i = 0; i < damp.size(); ++i) EXPECT_NEAR(damp[i], expected[i], 1e-4) << i;
  EXPECT_EQ(echo->GetLastParameterText(), QStringList({"0", "1", "0", "2", "0", "-1"}));
  // The gain of 0 dB is written as a factor of 1.
  EXPECT_EQ(amplify->GetLastParameterText(), QStringList({"-1", "1"}));
  amplify->SetParameter(0, -200.0);
  // -200 dB is 10^(-200 / 20) = 1e-10, very small but still a computed factor.
  EXPECT_NEAR(Numbers(amplify->GetLastParameterText())[1], 1e-10, 1e-16);
  amplify->SetParameter(0, -999.0);
  // -999 is taken as silence and gives exactly 0, where the formula would leave a tiny remainder.
  EXPECT_EQ(amplify->GetLastParameterText(), QStringList({"-1", "0"}));
  // Setting a value it already has applies nothing.
  echo->SetParameter(4, true);
  // The fifth field follows the boolean parameter, and true is written as -1, not 1.
  EXPECT_EQ(echo->GetLastParameterText(), QStringList({"0", "1", "0", "2", "-1", "-1"}));
  // A normalizer never measured writes the target's factor as is.
  normalize->SetParameter(0, -6.0206);
  EXPECT_NEAR(Numbers(normalize->GetLastParameterText())[1], 0.5, 1e-4);
}

// Each effect gets its own channel and is attached without a chain, so no result depends on
// another. Level checks read the last sample, when an attack has had time to settle.
TEST_F(DSPTest, EachEffectDoesWhatItsParametersSay) {
  // Amplification: +6.02 dB doubles.
  {
    auto s = Signal(1, 4410, [](int64_t, int) { return 0.2f; });
    auto p = Make<TAmplificationDSPPlugin>();
    p->SetParameter(0, 6.0206);
    p->SetActive(true);
    p->Attach(s->GetHandle(), 0);
    EXPECT_NEAR(Pull(*s).back(), 0.4f, 1e-4f);
  }
  // Echo: a wet-only delay of 0.5 s moves an impulse by 22050 samples.
  {
    // The impulse sits at frame 100 in both channels.
    auto s = Signal(2, 44100, [](int64_t f, int) { return f == 100 ? 1.0f : 0.0f; });
    auto p = Make<TEchoDelayDSPPlugin>();
    p->SetParameter(3, 0.5);
    p->SetActive(true);
    p->Attach(s->GetHandle(), 0);
    const std::vector<float> out = Pull(*s);
    // Samples are interleaved, so i / 2 is the frame. Anything audible elsewhere fails, including
    // the dry impulse at frame 100.
    for (size_t i = 0; i < out.size(); ++i)
      if (std::abs(out[i]) > 1e-6f) { EXPECT_EQ(i / 2, 100u + 22050u) << i; }
    EXPECT_NEAR(out[2 * (100 + 22050)], 1.0f, 1e-6f);
  }
  // Advanced compressor: a steady level 14 dB above a -20 dB threshold at ratio 4 comes out
  // 14 / 4 dB above it.
  {
    auto s = Signal(2, 44100, [](int64_t, int) { return 0.5f; });
    auto p = Make<TAdvancedCompressorDSPPlugin>();
    p->SetAllParameters({0.0, -20.0, 4.0, 1.0, 50.0});
    p->SetActive(true);
    p->Attach(s->GetHandle(), 0);
    // A level of 0.5 is -6.02 dB, 13.98 dB above the threshold. A quarter of that is 3.49 dB, so
    // the output lies at -16.51 dB, a factor of about 0.1495.
    const double inDb = 20 * std::log10(0.5);
    const double expected = std::pow(10.0, (-20.0 + (inDb + 20.0) / 4.0) / 20.0);
    EXPECT_NEAR(Pull(*s).back(), expected, 1e-3);
  }
  // The plain compressor holds the level at its threshold.
  {
    auto s = Signal(2, 44100, [](int64_t, int) { return 0.5f; });
    auto p = Make<TCompressorDSPPlugin>();
    p->SetParameter(0, -12.0);
    p->SetActive(true);
    p->Attach(s->GetHandle(), 0);
    // -12 dB is a factor of about 0.251, roughly half the input level. The tolerance is wider than
    // for the other effects.
    EXPECT_NEAR(Pull(*s).back(), std::pow(10.0, -12.0 / 20.0), 0.01);
  }
}

// Every channel has its own level, so an output value tells which inputs were routed to it.
TEST_F(DSPTest, DownmixMasksRouteAsTheirTablesSay) {
  auto value = [](int64_t, int c) { return 0.01f * float(c + 1); };  // channel c carries (c+1)/100
  struct Case {
    Ref<TBaseDownmixDSPPlugin> plugin;
    int channels;
    std::vector<float> expected;  // one frame
  };
  // Stereo to mono adds the two channels without halving: 0.01 + 0.02 = 0.03 on both sides. With
  // six channels, left-only works on each pair by itself, so channels 1, 3 and 5 are doubled onto
  // their neighbours. The custom plug-in's default routes each channel to itself.
  const Case cases[] = {
      {Make<TLeftChannelOnlyDSPPlugin>(), 2, {0.01f, 0.01f}},
      {Make<TRightChannelOnlyDSPPlugin>(), 2, {0.02f, 0.02f}},
      {Make<TStereoToMonoDSPPlugin>(), 2, {0.03f, 0.03f}},
      {Make<TLeftChannelOnlyDSPPlugin>(), 6, {0.01f, 0.01f, 0.03f, 0.03f, 0.05f, 0.05f}},
      {Make<TCustomDownmixDSPPlugin>(), 3, {0.01f, 0.02f, 0.03f}},
  };
  for (const Case& c : cases) {
    auto s = Signal(c.channels, 100, value);
    c.plugin->SetActive(true);
    c.plugin->Attach(s->GetHandle(), 0);
    const std::vector<float> out = Pull(*s);
    ASSERT_EQ(out.size(), size_t(100 * c.channels));
    // The levels are steady, so the first frame stands for all of them.
    for (int ch = 0; ch < c.channels; ++ch) EXPECT_NEAR(out[ch], c.expected[size_t(ch)], 1e-6f) << c.plugin->GetCaption().toStdString() << " " << ch;
  }
  // The custom matrix: booleans in, the same booleans out; straight through stores 1, 2, 4.
  auto custom = Make<TCustomDownmixDSPPlugin>();
  Ref<IConfigValues> config = custom->GetConfig();
  // Each entry is a bit mask in which channel n has the bit n - 1, so the straight routing of
  // channel 3 is stored as 4.
  EXPECT_EQ(config->ReadString(QStringLiteral("Channel1"), {}), QStringLiteral("1"));
  EXPECT_EQ(config->ReadString(QStringLiteral("Channel2"), {}), QStringLiteral("2"));
  EXPECT_EQ(config->ReadString(QStringLiteral("Channel3"), {}), QStringLiteral("4"));
  TDownmixMatrix matrix{};
  matrix[0][1] = matrix[1][0] = matrix[1][1] = true;  // swap into 1, sum into 2
  custom->SetMatrix(matrix);
  EXPECT_EQ(custom->GetMatrix(), matrix);
  auto s = Signal(2, 100, value);
  custom->SetActive(true);
  custom->Attach(s->GetHandle(), 0);
  const std::vector<float> out = Pull(*s);
  // Output 1 carries only channel 2, and output 2 carries 0.01 + 0.02.
  EXPECT_NEAR(out[0], 0.02f, 1e-6f);
  EXPECT_NEAR(out[1], 0.03f, 1e-6f);
  Ref<IConfigValues> negative = custom->GetConfig();
  // A negative number is no valid mask, and loading it raises an error instead of being cut to the
  // bits that fit.
  negative->WriteInteger(QStringLiteral("Channel4"), -1);
  EXPECT_THROW(custom->SetConfig(negative), ERangeError);
}

// A half-scale stereo sine of one second as a WAV file.
std::string HalfScaleSine(test::TEngineFixture& env, const char* name) {
  std::vector<float> samples(44100 * 2);
  // i / 2 is the frame, so both channels carry the same sine. At 441 Hz a period is exactly 100
  // frames, which puts a sample right on the crest at frame 25 and makes the peak 0.5.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * float(std::sin(double(i / 2) * 2 * M_PI * 441 / 44100));
  const std::string path = env.TempFile(name);
  audio::fixtures::WriteWav(path, samples, 44100, 2, true);
  return path;
}

TEST_F(DSPTest, AFileChainRunsInStagesAndBringsAHalfScaleFileToFullScale) {
  const Ref<IFileData> input = OpenLocalFileData(QString::fromStdString(HalfScaleSine(env, "half.wav")));
  auto chain = FileChain();
  auto amplify = Make<TAmplificationDSPPlugin>();
  // Halving takes the peak from 0.5 to 0.25, and the normalizer must then apply a factor of 4. Had
  // it measured the raw input, it would apply 2 and the result would peak at 0.5.
  amplify->SetParameter(0, -6.0206);  // the normalizer measures after this: 0.25
  auto compressor = Make<TCompressorDSPPlugin>();
  compressor->SetParameter(0, 0.0);  // holds nothing below full scale
  chain->Add(amplify);
  chain->Add(Make<TNormalizeDSPPlugin>());
  chain->Add(compressor);
  const Ref<IFileData> result = chain->ProcessFile(input, nullptr);
  // A chain with work to do returns new data and not the object it was given.
  ASSERT_NE(result, input);
  auto decoded = OpenFileDataStream(result);
  EXPECT_EQ(decoded->ChannelCount(), 2);
  EXPECT_EQ(decoded->Info().source.encoding, audio::SampleEncoding::Float);
  // One second of stereo floats: 44100 frames of 2 samples of 4 bytes, the same length as the
  // input.
  EXPECT_EQ(decoded->LengthBytes(), 44100 * 2 * 4);
  EXPECT_NEAR(Peak(Pull(*decoded)), 1.0f, 0.01f);
  // Nothing enabled: the input itself.
  amplify->SetEnabled(false);
  // The same plug-in may sit in a second chain. With every item disabled, or with none at all, the
  // very same object comes back, so no file is decoded or rewritten for nothing.
  auto disabledOnly = FileChain();
  disabledOnly->Add(amplify);
  EXPECT_EQ(disabledOnly->ProcessFile(input, nullptr), input);
  EXPECT_EQ(FileChain()->ProcessFile(input, nullptr), input);
}

// A peak of 0 has no factor that could raise it to full scale, so the gain must not come from a
// division by it. Infinite or undefined samples would fail the exact comparison with 0.
TEST_F(DSPTest, ANormalizerOnSilenceLeavesItUnchanged) {
  const std::string path = env.TempFile("silence.wav");
  audio::fixtures::WriteWav(path, std::vector<float>(44100 * 2, 0.0f), 44100, 2, true);
  auto chain = FileChain();
  chain->Add(Make<TNormalizeDSPPlugin>());
  const std::vector<float> out = Pull(*OpenFileDataStream(chain->ProcessFile(OpenLocalFileData(QString::fromStdString(path)), nullptr)));
  ASSERT_EQ(out.size(), 44100u * 2);
  for (float s : out) ASSERT_EQ(s, 0.0f);
}

class TCancelAfterSteps : public TDummyProgressIndicator {
public:
  explicit TCancelAfterSteps(int steps) : fSteps(steps) {}
  void SetPosition(int64_t) override {
    // Cancels at the given call of SetPosition: with 1 at the first, with 2 at the second. Calls
    // after that cancel again.
    if (--fSteps <= 0) Cancel();
  }

private:
  int fSteps;
};

TEST_F(DSPTest, ACancelledFileChainRaisesInsteadOfReturningPartOfTheFile) {
  const Ref<IFileData> input = OpenLocalFileData(QString::fromStdString(HalfScaleSine(env, "half.wav")));
  auto chain = FileChain();
  chain->Add(Make<TAmplificationDSPPlugin>());
  // Cancelling raises EAbort, so a caller never receives a shortened file as if it were finished.
  EXPECT_THROW(chain->ProcessFile(input, std::make_shared<TCancelAfterSteps>(1)), EAbort);
  chain->Add(Make<TNormalizeDSPPlugin>());  // cancelled while it measures
  EXPECT_THROW(chain->ProcessFile(input, std::make_shared<TCancelAfterSteps>(2)), EAbort);
}

TEST_F(DSPTest, AChainSavedAndLoadedHasTheSamePluginsAndParameters) {
  auto chain = StreamChain();
  auto echo = Make<TEchoDelayDSPPlugin>();
  // These numbers, like the -3.5 below, have exact binary forms, so they can be compared for
  // equality after being written as text and read back.
  echo->SetAllParameters({0.5, 0.25, -0.5, 1.5, true});
  auto amplify = Make<TAmplificationDSPPlugin>();
  amplify->SetParameter(0, -3.5);
  amplify->SetEnabled(false);
  auto custom = Make<TCustomDownmixDSPPlugin>();
  TDownmixMatrix matrix{};
  matrix[0][1] = matrix[1][0] = true;
  custom->SetMatrix(matrix);
  chain->Add(echo);
  chain->Add(amplify);
  chain->Add(custom);
  {
    // The scope releases the writing configuration before a second one is created on the same
    // folder, so the values must come from what was stored and not from a shared object.
    Ref<IConfiguration> config = CreateIniFileConfiguration(env.ConfigFolder());
    config->WriteMultiSectionValues(QStringLiteral("encoder"), QStringLiteral("DSP"), chain->GetConfig());
  }
  auto loaded = StreamChain();
  // The two section names must be those used for writing.
  loaded->SetConfig(CreateIniFileConfiguration(env.ConfigFolder())->ReadMultiSectionValues(QStringLiteral("encoder"),
                                                                                            QStringLiteral("DSP")));
  // The plug-ins below are fetched by index, so a wrong count ends the test here.
  ASSERT_EQ(loaded->GetCount(), 3);
  auto echo2 = std::dynamic_pointer_cast<TEchoDelayDSPPlugin>(loaded->GetPlugin(0));
  auto amplify2 = std::dynamic_pointer_cast<TAmplificationDSPPlugin>(loaded->GetPlugin(1));
  auto custom2 = std::dynamic_pointer_cast<TCustomDownmixDSPPlugin>(loaded->GetPlugin(2));
  // The casts show that each item came back as its own class and in its old place; the checks
  // below dereference all three.
  ASSERT_TRUE(echo2 && amplify2 && custom2);
  EXPECT_EQ(echo2->GetAllParameters(), TDSPParameterValues({0.5, 0.25, -0.5, 1.5, true}));
  EXPECT_EQ(amplify2->GetParameter(0).toDouble(), -3.5);
  // The bypass state is saved along with the parameters.
  EXPECT_FALSE(amplify2->GetEnabled());
  EXPECT_EQ(custom2->GetMatrix(), matrix);
}

}  // namespace
}  // namespace velora
