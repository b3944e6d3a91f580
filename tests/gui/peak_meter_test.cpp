// The peak meter on a level source of the tests, rendered into images on a virtual clock: bar
// layout and segment counts, colours of the segments, the fall of the displayed level, the clip
// box, mute, a failing provider, and the provider's change message.
#include <gtest/gtest.h>

#include <QImage>

#include "application/ini_configuration.h"
#include "application/instance_services_double.h"
#include "base/clock.h"
#include "framework/core_test_support.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "gui/peak_meter.h"
#include "model/item_helpers.h"
#include "gui_test_support.h"

using namespace velora;

namespace {

// Levels set by the test; GetLevels can be made to fail.
class TTestLevels final : public TUpdateObject, public virtual ILevelInfo {
 public:
  using TUpdateObject::TUpdateObject;
  void GetLevels(std::vector<float>& oLevels) override {
    ++reads;
    if (fail) throw Exception("device gone");
    oLevels = levels;
  }
  void AnnounceChange() { NotifyObservers(NewMessage(GetObjectID(), "LEVELINFO_CHANGE")); }
  std::vector<float> levels;
  bool fail = false;
  int reads = 0;
};

const QRgb kBlack = qRgb(0, 0, 0), kGray = qRgb(0x80, 0x80, 0x80), kGreen = qRgb(0, 0xFF, 0),
           kYellow = qRgb(0xFF, 0xFF, 0), kRed = qRgb(0xFF, 0, 0);

// The pixels along the middle of horizontal bar `channel` (bars 7 px high from y = 2, 9 px apart).
std::vector<QRgb> BarRow(const QImage& image, int channel) {
  std::vector<QRgb> row;
  for (int x = 0; x < image.width(); ++x) row.push_back((image.pixel(x, 2 + channel * 9 + 3) & 0xFFFFFF) | 0xFF000000);
  return row;
}

int CountLit(const std::vector<QRgb>& row, int from, int to) {
  int lit = 0;
  for (int x = from; x < to; x += 2)
    if (row[size_t(x)] != kGray) ++lit;
  return lit;
}

struct MeterFixture {
  MeterFixture() : scoped(clock), instance(test::NewTestInstance()), levels(CreateObject<TTestLevels>(instance)) {
    clock.Advance(std::chrono::seconds(100));
    meter = std::make_unique<TPeakmeter>(nullptr, instance);
    meter->resize(100, 20);
    meter->SetLevelInfo(levels);
  }
  ~MeterFixture() {
    meter.reset();
    levels.reset();
    test::AwaitSoleOwner(instance);
  }
  void Tick(std::vector<float> values, int ms = 50) {
    levels->levels = std::move(values);
    clock.Advance(std::chrono::milliseconds(ms));
    meter->Tick();
  }
  VirtualClock clock;
  ScopedClock scoped;
  std::shared_ptr<test::TTestInstance> instance;
  std::shared_ptr<TTestLevels> levels;
  std::unique_ptr<TPeakmeter> meter;
};

}  // namespace

TEST(Peakmeter, TwoChannelsAt100x20HaveSevenPixelBarsWith45SegmentsAndTheClipBox) {
  MeterFixture f;
  f.Tick({1.0f, 0.0f});
  const QImage image = f.meter->Render();
  ASSERT_EQ(image.size(), QSize(100, 20));
  // Bar rows: 2..8 and 11..17; margins and the gap are background.
  for (int y : {0, 1, 9, 10, 18, 19}) EXPECT_EQ(image.pixel(50, y) | 0xFF000000, kBlack) << y;
  for (int y : {2, 8, 11, 17}) EXPECT_NE(image.pixel(2, y) | 0xFF000000, kBlack) << y;
  const auto full = BarRow(image, 0);
  const auto silent = BarRow(image, 1);
  // Segments at x = 2, 4 ... 90 (45 of them), the gap pixels between them background.
  EXPECT_EQ(CountLit(full, 2, 92), 45);
  EXPECT_EQ(full[3], kBlack);
  EXPECT_EQ(full[2], kGreen);
  EXPECT_EQ(full[90], kRed);     // the top segment stands for 0 dB: overload colour
  EXPECT_EQ(CountLit(silent, 2, 92), 0);
  // 2 px padding, then the 4 px clip box, dark at exactly 0 dB.
  EXPECT_EQ(full[92], kBlack);
  EXPECT_EQ(full[93], kBlack);
  for (int x = 94; x < 98; ++x) EXPECT_EQ(full[size_t(x)], kGray) << x;
  EXPECT_EQ(full[98], kBlack);

  // Without the clip box the segments take the whole length: 48.
  f.meter->SetOptions({pmoVisible});
  const auto noClip = BarRow(f.meter->Render(), 0);
  int segments = 0;
  for (int x = 2; x < 98; x += 2) segments += noClip[size_t(x)] != kBlack;
  EXPECT_EQ(segments, 48);
  EXPECT_EQ(noClip[96], kRed);
}

TEST(Peakmeter, SegmentColoursFollowHeadroomAndOverload) {
  MeterFixture f;
  f.Tick({1.0f});  // one channel: one bar 16 px high
  const QImage image = f.meter->Render();
  std::vector<QRgb> row;
  for (int x = 0; x < 100; ++x) row.push_back(image.pixel(x, 10) | 0xFF000000);
  for (int k = 1; k <= 45; ++k) {
    const float v = ScaleToDB(float(k) / 45, 0);
    const QRgb expected = v >= 0 ? kRed : v >= -6 ? kYellow : kGreen;
    EXPECT_EQ(row[size_t(2 * k)], expected) << k << " " << v;
  }
}

TEST(Peakmeter, DisplayedLevelFallsTwoThirdsOfADecibelPerTick) {
  MeterFixture f;
  f.Tick({1.0f});
  EXPECT_FLOAT_EQ(f.meter->DisplayedLevel(0), 0.0f);
  for (int i = 0; i < 20; ++i) f.Tick({0.0f});  // one second of silence
  EXPECT_NEAR(f.meter->DisplayedLevel(0), -13.333f, 1e-3);
  // A new reading above the falling level takes over at once.
  f.Tick({0.5f});
  EXPECT_NEAR(f.meter->DisplayedLevel(0), LinearToDB(0.5f), 1e-4);
  for (int i = 0; i < 2000; ++i) f.Tick({0.0f});
  EXPECT_FLOAT_EQ(f.meter->DisplayedLevel(0), -999.0f);
}

TEST(Peakmeter, ClipBoxStaysLitOneSecondAfterTheLastLevelAbove0dB) {
  MeterFixture f;
  auto clipPixel = [&] { return BarRow(f.meter->Render(), 0)[95]; };
  f.Tick({1.0f, 0.1f});
  EXPECT_EQ(clipPixel(), kGray);
  f.Tick({1.01f, 0.1f});
  EXPECT_EQ(clipPixel(), kRed);
  EXPECT_EQ(BarRow(f.meter->Render(), 1)[95], kGray);
  f.Tick({0.0f, 0.0f}, 1000);
  EXPECT_EQ(clipPixel(), kRed);  // exactly one second
  f.Tick({0.0f, 0.0f}, 1);
  EXPECT_EQ(clipPixel(), kGray);
}

TEST(Peakmeter, MuteDarkensEveryBarAndClipBox) {
  MeterFixture f;
  f.Tick({1.5f, 1.0f});
  f.meter->SetMuted(true);
  for (int channel : {0, 1}) {
    const auto row = BarRow(f.meter->Render(), channel);
    EXPECT_EQ(CountLit(row, 2, 92), 0);
    EXPECT_EQ(row[95], kGray);
  }
  f.meter->SetMuted(false);
  EXPECT_EQ(BarRow(f.meter->Render(), 0)[95], kRed);
}

TEST(Peakmeter, NoChannelsOrAFailingProviderPaintsGray) {
  MeterFixture f;
  const QImage empty = f.meter->Render();
  EXPECT_EQ(empty.pixel(50, 10) | 0xFF000000, kGray);
  f.Tick({0.5f, 0.5f});
  f.levels->fail = true;
  EXPECT_NO_THROW(f.Tick({0.5f}));
  EXPECT_EQ(f.meter->ChannelCount(), 0);
  const QImage failed = f.meter->Render();
  for (int y : {0, 5, 19}) EXPECT_EQ(failed.pixel(50, y) | 0xFF000000, kGray);
}

TEST(Peakmeter, VerticalBarsGrowUpwardsSideBySide) {
  MeterFixture f;
  f.meter->resize(20, 100);
  f.meter->SetOrientation(poVertical);
  f.Tick({1.0f, 0.0f});
  const QImage image = f.meter->Render();
  // Bar 0 at x 2..8: the lowest segment at the bottom (y = 97), the clip box at the top (y 2..5).
  EXPECT_EQ(image.pixel(5, 97) | 0xFF000000, kGreen);
  EXPECT_EQ(image.pixel(5, 96) | 0xFF000000, kBlack);
  EXPECT_EQ(image.pixel(5, 3) | 0xFF000000, kGray);
  EXPECT_EQ(image.pixel(14, 97) | 0xFF000000, kGray);  // bar 1, silent
}

TEST(Peakmeter, PollsEvery50msOnTheGuiThreadAndReadsItsSettings) {
  test::TServicesTestEnvironment env;
  env.instance->GetConfig()->WriteFloat(ccMain, "Peakmeter", "Headroom", -9);
  TPeakmeter meter(nullptr, env.instance);
  EXPECT_FLOAT_EQ(meter.Headroom(), -9);
  EXPECT_FLOAT_EQ(meter.Overload(), 0);
  EXPECT_FLOAT_EQ(meter.BottomEnd(), -40);
  auto levels = CreateObject<TTestLevels>(env.instance);
  levels->levels = {0.5f};
  meter.SetLevelInfo(levels);
  // The real timer of the GUI thread reads the provider without being asked.
  EXPECT_TRUE(test::RunEventsUntil([&] { return levels->reads >= 3 && meter.ChannelCount() == 1; }));
  meter.SetLevelInfo(nullptr);
}

TEST(Peakmeter, ProviderChangeMessageAttachesAnewAndAnotherProviderReplacesTheFirst) {
  MeterFixture f;
  f.Tick({0.5f});
  ASSERT_EQ(f.levels->GetObservers().size(), 1u);
  // The provider announces a change: the meter observes it anew (once) and keeps reading it.
  f.levels->AnnounceChange();
  test::RunEventsUntil([] { return false; }, 100);
  EXPECT_EQ(f.levels->GetObservers().size(), 1u);
  const int reads = f.levels->reads;
  f.Tick({0.5f, 0.5f});
  EXPECT_EQ(f.levels->reads, reads + 1);
  EXPECT_EQ(f.meter->ChannelCount(), 2);

  auto other = CreateObject<TTestLevels>(f.instance);
  other->levels = {0.1f, 0.1f, 0.1f};
  f.meter->SetLevelInfo(other);
  EXPECT_TRUE(f.levels->GetObservers().empty());
  EXPECT_EQ(other->GetObservers().size(), 1u);
  f.Tick({0.5f});
  EXPECT_EQ(f.levels->reads, reads + 1);  // the first is no longer read
  EXPECT_EQ(f.meter->ChannelCount(), 3);
  f.meter->SetLevelInfo(nullptr);
  f.Tick({});
  EXPECT_EQ(f.meter->ChannelCount(), 0);
}

TEST(Peakmeter, AChannelThatNeverClippedShowsNoClipEvenRightAfterTheClockStarts) {
  VirtualClock clock;  // a monotonic clock only 50 ms old
  ScopedClock scoped(clock);
  auto instance = test::NewTestInstance();
  {
    auto levels = CreateObject<TTestLevels>(instance);
    TPeakmeter meter(nullptr, instance);
    meter.resize(100, 20);
    meter.SetLevelInfo(levels);
    levels->levels = {0.5f};
    clock.Advance(std::chrono::milliseconds(50));
    meter.Tick();
    EXPECT_EQ(meter.Render().pixel(95, 10) | 0xFF000000, kGray);
    meter.SetLevelInfo(nullptr);
  }
  test::AwaitSoleOwner(instance);
}
