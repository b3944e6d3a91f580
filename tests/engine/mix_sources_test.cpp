// The mixer playback device and the sources it builds, on the no-audio output rendered offline:
// one sub-mixer shared by its users, regions, the level meter, record inputs; file sources that
// pause, seek, change tempo and move between devices; live sources over a record input.
#include <gtest/gtest.h>

#include "application/audio_device.h"
#include "audiolib/decode_channel.h"
#include "audiolib/mixer.h"
#include "model/item_helpers.h"
#include "engine/record_device.h"
#include "source_test_support.h"

namespace velora {
namespace {

using test::FileItem;
using test::NoAudioDevice;
using test::RenderFrames;
using test::SourceFrame;

// Opens the item at its own filename. Tests that need a location the item does not supply, or that
// expect the build to fail, call BuildFileSource themselves.
Ref<IAudioSource> BuildFile(const Ref<TBassMixerPlaybackDevice>& device, const Ref<TFilePlaylistItem>& item) {
  return device->BuildFileSource(item, item->GetFilename());
}

// The sub-mixer lives as long as its users: the handle is 0 before the first build, the same for
// both sources, and 0 again only when the second is released.
TEST(MixerPlaybackDevice, TwoSourcesShareOneSubMixerThatGoesWithTheSecond) {
  test::TEngineFixture env;
  env.Start();
  auto device = NoAudioDevice(env);
  auto item = FileItem(env, test::MakeRamp(env.TempFile("ramp.wav"), 1.0));
  EXPECT_EQ(device->MixerChannel(), 0u);
  EXPECT_EQ(device->GetPlaybackLevelInfo(0), nullptr);
  Ref<IAudioSource> first = BuildFile(device, item);
  // Kept by value, because the device reports 0 once it has closed. The last check needs the old
  // handle to show that the channel itself is gone, not merely forgotten by the device.
  const audio::Handle mixer = device->MixerChannel();
  ASSERT_NE(mixer, 0u);
  Ref<IAudioSource> second = BuildFile(device, item);
  EXPECT_EQ(device->MixerChannel(), mixer);
  first.reset();
  EXPECT_EQ(device->MixerChannel(), mixer);
  second.reset();
  EXPECT_EQ(device->MixerChannel(), 0u);
  EXPECT_EQ(audio::Channel::FromHandle(mixer), nullptr);
}

TEST(MixerPlaybackDevice, RegionsGiveTheMultiRegionCapabilityAndMustDivideTheChannels) {
  test::TEngineFixture env;
  env.Start();
  auto parent = env.module->GetNoAudioMixer();
  // Only the channel and region counts vary between the devices; the parent mixer and everything
  // else stay fixed, so a difference in outcome comes from those two numbers.
  auto make = [&](int channels, int regions) {
    return CreateObject<TBassMixerPlaybackDevice>(env.instance, parent, 0, 0, channels, regions, QString(),
                                                  QStringLiteral("T"), QStringLiteral("T"), QString());
  };
  EXPECT_TRUE(make(4, 2)->GetCapabilities().Contains(pdcMultiRegion));
  EXPECT_FALSE(make(2, 1)->GetCapabilities().Contains(pdcMultiRegion));
  // 4 channels in 2 regions give 2 each, but 3 in 2 leave one over, and the constructor throws
  // rather than build a device with uneven regions.
  EXPECT_THROW(make(3, 2), EAssertionFailed);
}

TEST(MixerPlaybackDevice, TheLevelMeterIsEmptyWhileClosedThenFollowsTheGroup) {
  test::TEngineFixture env;
  env.Start();
  auto device = NoAudioDevice(env);
  EXPECT_EQ(device->GetPlaybackLevelInfo(0), nullptr);
  const std::string path = env.TempFile("dc.wav");
  // One second of a constant 0.25 in both channels: every block has the same peak, so the reading
  // does not depend on which block was measured last.
  audio::fixtures::WriteWav(path, std::vector<float>(44100 * 2, 0.25f), 44100, 2, true);
  Ref<IAudioSource> source = BuildFile(device, FileItem(env, path));
  Ref<ILevelInfo> meter = device->GetPlaybackLevelInfo(0);
  ASSERT_NE(meter, nullptr);
  source->Start();
  // 4410 frames are 0.1 s at 44100 Hz, well over one 10 ms metering block; before the first
  // complete block the levels would still read zero.
  RenderFrames(env, 4410);
  std::vector<float> levels;
  meter->GetLevels(levels);
  EXPECT_EQ(levels.size(), 2u);
  for (float level : levels) EXPECT_NEAR(level, 0.25f, 1e-4);
  // Source and meter are both let go before the device is asked again, so the check covers a
  // device with no user left, not a meter that outlives its source.
  source.reset();
  meter.reset();
  EXPECT_EQ(device->GetPlaybackLevelInfo(0), nullptr);
}

// A record device that implements the interface but is none of the engine's own classes. It has
// just enough methods to be created, and they all return the same text.
class TForeignRecordDevice : public IRecordDevice {
public:
  QString GetID() override { return QStringLiteral("OTHER"); }
  QString GetSummary() override { return GetID(); }
  QString GetDisplayName() override { return GetID(); }
  QString GetDeviceClass() override { return GetID(); }
};

TEST(MixerPlaybackDevice, ARecordInputOfAnotherKindIsRefused) {
  test::TEngineFixture env;
  env.Start();
  auto device = NoAudioDevice(env);
  try {
    device->BuildRecordDeviceSource(nullptr, std::make_shared<TForeignRecordDevice>(), 0, 0, 0);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("The record device is not compatible with this output device"));
  }
  // The refusal must not leave a sub-mixer open behind it, so the device is as closed as before
  // the attempt.
  EXPECT_EQ(device->MixerChannel(), 0u);
}

TEST(MixStreamDataSource, ARecordInputPlaysSilentlyMixedInAndIsActiveOnlyWhilePlaying) {
  test::TEngineFixture env;
  env.Start();
  auto device = NoAudioDevice(env);
  auto input = env.module->GetNoRecordDevice();
  Ref<IAudioSource> source = device->BuildRecordDeviceSource(nullptr, input, 0, 0.5, 0);
  auto live = std::dynamic_pointer_cast<TBassMixStreamDataSource>(source);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(input->UseCount(), 2);  // the stream data and its one client stream
  // The stream's own mixer counts only sources that are playing: 0 after the build, 1 after Start,
  // and 0 again after Stop, although the source still exists.
  auto slave = std::dynamic_pointer_cast<TBassMixer>(live->Mixer());
  EXPECT_EQ(slave->ActiveSourceCount(), 0);
  source->Start();
  EXPECT_EQ(slave->ActiveSourceCount(), 1);
  EXPECT_TRUE(source->GetIsPlaying());
  EXPECT_FALSE(source->IsCueable());
  EXPECT_FALSE(source->GetCapabilities().Contains(ascDynamicTitle));
  RenderFrames(env, 4410);
  source->Stop();
  EXPECT_EQ(slave->ActiveSourceCount(), 0);
  // `live` and `source` share one object, so resetting `source` alone would keep it alive. All
  // three references have to go before the use count and the mixer handle can be expected to
  // return to 0.
  slave.reset();
  live.reset();
  source.reset();
  EXPECT_EQ(input->UseCount(), 0);
  EXPECT_EQ(device->MixerChannel(), 0u);
}

TEST(MixCueableSource, PauseKeepsThePositionAndStartGoesOnFromThere) {
  test::TEngineFixture env;
  env.Start();
  auto device = NoAudioDevice(env);
  auto source = BuildFile(device, FileItem(env, test::MakeRamp(env.TempFile("ramp.wav"), 3.0)));
  source->Start();
  RenderFrames(env, 44100);
  source->Pause();
  EXPECT_FALSE(source->GetIsPlaying());
  // 44100 frames rendered at 44100 Hz are exactly 1.0 s. The position must still be that after the
  // idle render below, which has to give pure silence.
  EXPECT_DOUBLE_EQ(source->GetPosition(), 1.0);
  const std::vector<float> idle = RenderFrames(env, 4410);
  EXPECT_EQ(idle, std::vector<float>(idle.size(), 0.0f));
  EXPECT_DOUBLE_EQ(source->GetPosition(), 1.0);
  source->Start();
  const std::vector<float> out = RenderFrames(env, 4410);
  // The ramp's samples tell which file frame is heard. The first frame after the restart is 44100
  // and the last of the 4410 is 48509, so nothing was skipped or repeated by the pause.
  EXPECT_EQ(SourceFrame(out, 0), 44100);
  EXPECT_EQ(SourceFrame(out, 4409), 44100 + 4409);
  source->SetPosition(2.5);
  // The seek is made while playing and must show in the very next frame: 2.5 s is frame 110250.
  EXPECT_EQ(SourceFrame(RenderFrames(env, 1), 0), 2 * 44100 + 22050);
}

TEST(MixCueableSource, OnlyLocalFilesAndNetworkAddressesOpen) {
  test::TEngineFixture env;
  env.Start();
  auto device = NoAudioDevice(env);
  auto item = FileItem(env, "ram:1234");
  try {
    device->BuildFileSource(item, QStringLiteral("ram:1234"));
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid file location type"));
  }
  // A path of an accepted kind whose file is missing fails later, on opening, and so with the
  // audio library's exception instead of the location message above.
  EXPECT_THROW(device->BuildFileSource(item, env.root.path() + QStringLiteral("/missing.wav")), EBassAudio);
  EXPECT_EQ(device->MixerChannel(), 0u);
}

TEST(MixCueableSource, AVbrMp3ItemMarkedVbrSeeksExactly) {
  VELORA_REQUIRE_SOX();
  if (!audio::fixtures::HaveProgram("lame")) GTEST_SKIP() << "lame missing";
  test::TEngineFixture env;
  env.Start();
  auto device = NoAudioDevice(env);
  const std::string wav = env.TempFile("program.wav");
  audio::fixtures::ProgramSpec spec;
  spec.seconds = 8;
  audio::fixtures::MakeProgramWav(wav, spec);
  const std::string mp3 = env.TempFile("program.mp3");
  audio::fixtures::EncodeWav(wav, mp3, audio::fixtures::Format::Mp3Vbr);
  // What the file holds from 5 s on, decoded straight through.
  auto reference = audio::DecodeChannel::OpenFile(mp3, {});
  // The length is in bytes and a decoded sample is a 4-byte float, hence the division here and the
  // multiplication in the read.
  std::vector<float> all(size_t(reference->LengthBytes() / 4));
  reference->GetData(all.data(), int64_t(all.size()) * 4);
  auto item = FileItem(env, mp3);
  // Set before the build, so that the source is opened with it. In a variable bit rate file time
  // is not proportional to bytes, and an estimated seek would land on other samples than the
  // straight decode.
  item->SetOptions({pioVBR});
  auto source = BuildFile(device, item);
  source->SetPosition(5.0);
  source->Start();
  const std::vector<float> out = RenderFrames(env, 4410);
  const size_t from = size_t(5 * 44100) * 2;
  // Index 441000 is 5 s of interleaved stereo. This check also keeps the loop below from reading
  // past the end of the reference.
  ASSERT_GT(all.size(), from + out.size());
  for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], all[from + i], 1e-6) << i;
}

TEST(FxMixCueableSource, WideFilesPlayWithoutTempoStereoOnesFollowTempoAndPitch) {
  VELORA_REQUIRE_SOX();
  test::TEngineFixture env;
  env.Start();
  // The pitching option is set before the device and sources are built, so they are created with
  // it in force.
  env.module->SetOptions({boPitching});
  auto device = NoAudioDevice(env);
  auto wide = std::dynamic_pointer_cast<TBassFxMixCueableSource>(
      BuildFile(device, FileItem(env, test::MakeMultiSine(env.TempFile("six.wav"), 6, 2.0))));
  ASSERT_NE(wide, nullptr);
  EXPECT_FALSE(wide->HasTempoControl());
  auto item = FileItem(env, test::MakeRamp(env.TempFile("ramp.wav"), 4.0));
  auto stereo = std::dynamic_pointer_cast<TBassFxMixCueableSource>(BuildFile(device, item));
  ASSERT_TRUE(stereo->HasTempoControl());
  item->SetTempo(25);
  item->SetPitch(2);
  // The source takes up the item's changes while events are pumped, so the test waits for both
  // values before it looks at the channel.
  ASSERT_TRUE(test::PumpUntil([&] { return stereo->GetTempo() == 25 && stereo->GetPitch() == 2; }));
  auto channel = audio::Channel::FromHandle(stereo->GetChannel());
  EXPECT_FLOAT_EQ(channel->GetAttribute(audio::Attribute::Tempo), 25);
  EXPECT_FLOAT_EQ(channel->GetAttribute(audio::Attribute::Pitch), 2);
  stereo->Start();
  RenderFrames(env, 44100);
  // A quarter faster: one second of output took about 1.25 s of the file.
  EXPECT_NEAR(stereo->GetPosition(), 1.25, 0.05);
}

TEST(MixCueableSource, ChangingDevicesWhilePlayingKeepsThePlaceAndMovesTheActivity) {
  test::TEngineFixture env;
  env.Start();
  auto first = NoAudioDevice(env);
  // Both devices sit on the same parent mixer, so a single offline render still carries the source
  // after it has moved.
  auto second = CreateObject<TBassMixerPlaybackDevice>(env.instance, env.module->GetNoAudioMixer(), 0, 0, 2, 1,
                                                       QString(), QStringLiteral("SECOND"), QStringLiteral("Second"),
                                                       QString());
  auto source = std::dynamic_pointer_cast<TBassMixCueableSource>(
      BuildFile(first, FileItem(env, test::MakeRamp(env.TempFile("ramp.wav"), 3.0))));
  source->Start();
  RenderFrames(env, 44100);
  // The old mixers are fetched before the move, because afterwards the source returns only its new
  // one.
  auto oldSlave = std::dynamic_pointer_cast<TBassMixerWithParent>(source->Mixer());
  Ref<IBassMixer> oldDevice = oldSlave->ParentMixer();
  EXPECT_EQ(std::dynamic_pointer_cast<TBassMixer>(oldDevice)->ActiveSourceCount(), 1);
  ASSERT_TRUE(source->CanChangeDevices({second}));
  source->ChangeDevices({second});
  auto newSlave = std::dynamic_pointer_cast<TBassMixerWithParent>(source->Mixer());
  EXPECT_EQ(std::dynamic_pointer_cast<TBassMixer>(oldDevice)->ActiveSourceCount(), 0);
  EXPECT_EQ(std::dynamic_pointer_cast<TBassMixer>(newSlave->ParentMixer())->ActiveSourceCount(), 1);
  EXPECT_TRUE(source->GetIsPlaying());
  const std::vector<float> out = RenderFrames(env, 10);
  // One second was played before the move, so the first frame from the new device must be 44100:
  // no gap and no repeat.
  EXPECT_EQ(SourceFrame(out, 0), 44100);
  // The test's own references to the old mixers are dropped first, leaving only the source's use
  // to decide whether the first device is still open.
  oldSlave.reset();
  oldDevice.reset();
  EXPECT_EQ(first->MixerChannel(), 0u);  // the old device closed once the source left it
  EXPECT_NE(second->MixerChannel(), 0u);
}

TEST(MixCueableSource, AFailedAddToTheMixerIsLoggedWithItsItem) {
  test::TEngineFixture env;
  env.Start();
  auto device = NoAudioDevice(env);
  auto item = FileItem(env, test::MakeRamp(env.TempFile("ramp.wav"), 1.0));
  item->SetTitle(QStringLiteral("Morning jingle"));
  auto source = std::dynamic_pointer_cast<TBassMixCueableSource>(BuildFile(device, item));
  // Somebody else holds the channel in a mixer of its own: the add is refused.
  auto other = audio::Mixer::Create(44100, 2);
  other->AddSource(audio::Channel::FromHandle(source->GetChannel()));
  source->Start();
  // The refused add does not reach the caller: Start returns normally and the source counts as
  // playing, so the log line is where the failure shows.
  EXPECT_TRUE(source->GetIsPlaying());
  // The filter stops at the colon, so the test fixes the item's name in the message but not the
  // reason that follows.
  const QStringList lines = env.LogLines().filter(QStringLiteral("Cannot add \"%1\" to the mixer: ").arg(GetItemDisplayName(item)));
  EXPECT_EQ(lines.size(), 1);
  source->Stop();
  EXPECT_FALSE(source->GetIsPlaying());
  other->RemoveSource(*audio::Channel::FromHandle(source->GetChannel()));
}

}  // namespace
}  // namespace velora
