// The progress bar painted into an image and checked pixel by pixel: the split at h/2 + 1, the
// ramp bar measured from the cue-in like the main bar, the nearest-ramp form, outro and elapsed
// parts, and the idle bar.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "application/ini_configuration.h"
#include "application/instance_services_double.h"
#include "gui/progress_bar_drawing.h"

using namespace velora;

namespace {

// The three channels of a colour carry the same small number, so the red channel of a pixel is
// enough to tell which part of the bar painted it. No number may occur twice, or neighbouring
// parts would merge in Spans.
TProgressBarColors DistinctColors() {
  TProgressBarColors c;
  c.Idle = QColor(1, 1, 1);
  c.Border = QColor(2, 2, 2);
  c.IdleBorder = QColor(3, 3, 3);
  c.Elapsed = QColor(4, 4, 4);
  c.Remain = QColor(5, 5, 5);
  c.Outro = QColor(6, 6, 6);
  c.Ramp1 = QColor(7, 7, 7);
  c.Ramp2 = QColor(8, 8, 8);
  c.Ramp3 = QColor(9, 9, 9);
  c.ElapsedRamp = QColor(10, 10, 10);
  return c;
}

// The colour numbers (1 Idle ... 10 ElapsedRamp, 0 untouched) of one pixel row.
std::vector<int> Row(const QImage& image, int y) {
  std::vector<int> row;
  for (int x = 0; x < image.width(); ++x) row.push_back(qAlpha(image.pixel(x, y)) ? qRed(image.pixel(x, y)) : 0);
  return row;
}

// Spans of equal numbers: {colour, first x, last x}.
struct Span {
  // Both ends are inclusive, so {4, 1, 9} covers nine pixels.
  int colour, from, to;
  bool operator==(const Span& o) const { return colour == o.colour && from == o.from && to == o.to; }
};
// GoogleTest prints the spans of a failed comparison through this operator. It has to stay in the
// namespace of Span to be found.
std::ostream& operator<<(std::ostream& os, const Span& r) { return os << "{" << r.colour << "," << r.from << "," << r.to << "}"; }
// Run-length form of a row: 2, 4, 4, 2 becomes {2,0,0}, {4,1,2}, {2,3,3}. The spans are gapless
// and in order, so the tests can pick one by its index, with the left border at 0.
std::vector<Span> Spans(const std::vector<int>& row) {
  std::vector<Span> runs;
  for (int x = 0; x < int(row.size()); ++x) {
    if (!runs.empty() && runs.back().colour == row[size_t(x)]) runs.back().to = x;
    else runs.push_back({row[size_t(x)], x, x});
  }
  return runs;
}

// Paints one bar over the whole image; a null state stands for the idle bar. At the default 100 x
// 20 the frame takes one pixel on each side, which leaves x 1..98 inside. This width of 98 is the
// basis of the pixel numbers in the tests.
QImage Paint(const TProgressBarState* state, TProgressBarOptions options, bool doubleBuffered = false,
             QSize size = {100, 20}) {
  QImage image(size, QImage::Format_ARGB32);
  // Starting out transparent lets Row report pixels the drawing left alone as 0.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  DrawProgressBar(state, doubleBuffered, options, DistinctColors(), QRect(QPoint(0, 0), size), painter);
  return image;
}

// The position counts from the start of the item, not from the cue-in: 20 means 10 s played.
// Measured from the cue-in, the item is 100 s long, its ramps end at 20, 40 and 60 s, and the
// outro begins at 80 s.
TProgressBarState Item(double position) {
  TProgressBarState s;
  s.Position = position;
  s.CueIn = 10;
  s.End = 110;
  s.Outro = 90;
  s.Ramp[0] = 30;
  s.Ramp[1] = 50;
  s.Ramp[2] = 70;
  return s;
}

// Counts on from 1 and has to keep the order of the numbers in DistinctColors.
enum { kIdle = 1, kBorder, kIdleBorder, kElapsed, kRemain, kOutro, kRamp1, kRamp2, kRamp3, kElapsedRamp };

}  // namespace

// The ramp bar's length stands for the 60 s to the last ramp, the main bar's for the full 100 s,
// so the same 10 s are longer in the upper bar. The ramp limits are cut to whole pixels: 98 x 20 /
// 60 = 32.7 gives 32 and 98 x 40 / 60 = 65.3 gives 65.
TEST(ProgressBar, SplitBarMeasuresTheRampsFromTheCueInLikeTheMainBar) {
  const TProgressBarState s = Item(20);
  const QImage image = Paint(&s, {pboRamp, pboSplit});
  // Ramp bar rows 0..10 (20 / 2 + 1 rows), its inner rows 1..9; the main bar from row 10 on.
  // Played 10 of the 60 s up to the ramp limit: 98 x 10 / 60 = 16 pixels.
  EXPECT_EQ(Spans(Row(image, 5)), (std::vector<Span>{{kBorder, 0, 0},
                                                  {kElapsedRamp, 1, 16},
                                                  {kRamp1, 17, 32},
                                                  {kRamp2, 33, 65},
                                                  {kRamp3, 66, 98},
                                                  {kBorder, 99, 99}}));
  EXPECT_EQ(Spans(Row(image, 0)), (std::vector<Span>{{kBorder, 0, 99}}));
  // The main bar's frame lies over the ramp bar's last row.
  EXPECT_EQ(Spans(Row(image, 10)), (std::vector<Span>{{kBorder, 0, 99}}));
  // Played 10 of 100 s (9 px), outro from 80 of 100 s (1 + 78).
  EXPECT_EQ(Spans(Row(image, 15)), (std::vector<Span>{{kBorder, 0, 0},
                                                   {kElapsed, 1, 9},
                                                   {kRemain, 10, 78},
                                                   {kOutro, 79, 98},
                                                   {kBorder, 99, 99}}));
  EXPECT_EQ(Spans(Row(image, 19)), (std::vector<Span>{{kBorder, 0, 99}}));
  // Double buffering paints the same pixels.
  EXPECT_EQ(Paint(&s, {pboRamp, pboSplit}, true), image);
}

TEST(ProgressBar, BeforeTheCueInNothingIsElapsedInEitherBar) {
  const TProgressBarState s = Item(5);
  const QImage image = Paint(&s, {pboRamp, pboSplit});
  // Position 5 lies 5 s before the cue-in, and that negative time counts as nothing played. Index
  // 1 is the span right after the border, so a ramp or remain colour starting at x = 1 proves that
  // there is no elapsed part.
  EXPECT_EQ(Spans(Row(image, 5))[1], (Span{kRamp1, 1, 32}));
  EXPECT_EQ(Spans(Row(image, 15))[1], (Span{kRemain, 1, 78}));
}

TEST(ProgressBar, NearestRampFillsFromTheLastPassedRampTowardsTheNextInItsColour) {
  const TProgressBarState s = Item(35);
  // In this form the full length stands for a single stretch, here 20 s, not for the 60 s of the
  // plain ramp bar.
  const QImage image = Paint(&s, {pboRamp, pboSplit, pboNearestRamp});
  // 5 of the 20 s between ramp 1 (30) and ramp 2 (50): 98 x 5 / 20 = 24.
  EXPECT_EQ(Spans(Row(image, 5)), (std::vector<Span>{{kBorder, 0, 0},
                                                  {kElapsedRamp, 1, 24},
                                                  {kRamp2, 25, 98},
                                                  {kBorder, 99, 99}}));
}

TEST(ProgressBar, WithoutSplitTheRampBarTakesTheWholeRectangle) {
  const TProgressBarState s = Item(20);
  const QImage image = Paint(&s, {pboRamp});
  // Rows 15 and 18 would belong to the main bar in the split form. The horizontal limits are those
  // of the split test, as just the height has changed.
  EXPECT_EQ(Spans(Row(image, 15))[2], (Span{kRamp1, 17, 32}));
  EXPECT_EQ(Spans(Row(image, 18))[1], (Span{kElapsedRamp, 1, 16}));
  EXPECT_EQ(Spans(Row(image, 19)), (std::vector<Span>{{kBorder, 0, 99}}));
}

TEST(ProgressBar, TheMainBarTakesTheWholeHeightWithoutRampsAheadOrWithoutTheRampOption) {
  struct Case {
    const char* name;
    TProgressBarState state;
    TProgressBarOptions options;
  };
  TProgressBarState noRamps = Item(20);
  // A ramp of 0 counts as not set.
  noRamps.Ramp[0] = noRamps.Ramp[1] = noRamps.Ramp[2] = 0;
  const Case cases[] = {
      {"no ramps", noRamps, {pboRamp, pboSplit}},
      {"past the last ramp", Item(75), {pboRamp, pboSplit}},
      {"ramp option off", Item(20), {pboSplit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = Paint(&c.state, c.options);
    EXPECT_EQ(Spans(Row(image, 0)), (std::vector<Span>{{kBorder, 0, 99}}));
    // Rows 1 and 5 would show the ramp bar if the rectangle were split, and row 10 the frame
    // between the bars. The elapsed colour at x = 1 in these rows rules out both.
    for (int y : {1, 5, 10, 18}) EXPECT_EQ(Row(image, y)[1], kElapsed) << y;
    // The outro starts at x = 79, and even at position 75 the elapsed part ends at 98 x 65 / 100 =
    // 63, so x = 90 is outro in the three cases.
    EXPECT_EQ(Row(image, 5)[90], kOutro);
  }
}

TEST(ProgressBar, OutroOnlyWhenSetAndBeforeTheEnd) {
  // 0 means not set, 110 is exactly the end and 150 lies beyond it. In these cases the remaining
  // part runs through to the right border.
  for (double outro : {0.0, 110.0, 150.0}) {
    TProgressBarState s = Item(20);
    s.Outro = outro;
    const QImage image = Paint(&s, {});
    EXPECT_EQ(Spans(Row(image, 10)), (std::vector<Span>{{kBorder, 0, 0},
                                                     {kElapsed, 1, 9},
                                                     {kRemain, 10, 98},
                                                     {kBorder, 99, 99}}))
        << outro;
  }
  // Played past the end: the whole inner width.
  const TProgressBarState over = Item(200);
  // 190 s played of 100 would give 186 pixels; the width is limited to 98. The elapsed colour then
  // covers the outro too.
  EXPECT_EQ(Spans(Row(Paint(&over, {}), 10))[1], (Span{kElapsed, 1, 98}));
}

TEST(ProgressBar, IdleBarAndEmptyRectangle) {
  // Without a state the ramp and split options have no effect: row 7 shows one plain bar.
  const QImage image = Paint(nullptr, {pboRamp, pboSplit});
  EXPECT_EQ(Spans(Row(image, 0)), (std::vector<Span>{{kIdleBorder, 0, 99}}));
  EXPECT_EQ(Spans(Row(image, 7)), (std::vector<Span>{{kIdleBorder, 0, 0}, {kIdle, 1, 98}, {kIdleBorder, 99, 99}}));

  QImage untouched(10, 10, QImage::Format_ARGB32);
  untouched.fill(Qt::transparent);
  QPainter painter(&untouched);
  const TProgressBarState s = Item(20);
  // A rectangle of zero width must leave the image untouched, border included.
  DrawProgressBar(&s, false, {}, DistinctColors(), QRect(0, 0, 0, 10), painter);
  painter.end();
  EXPECT_EQ(Row(untouched, 5), std::vector<int>(10, 0));
}

TEST(ProgressBar, GlobalOptionsDefaultToRampAndSplitAndColoursComeFromTheSkinSections) {
  test::TServicesTestEnvironment env;
  IConfiguration& config = *env.instance->GetConfig();
  // Nothing has been written to the configuration yet, so this reads the defaults.
  EXPECT_EQ(ReadGlobalProgressBarOptions(config), (TProgressBarOptions{pboRamp, pboSplit}));
  WriteGlobalProgressBarOptions(config, {pboEnabled, pboNearestRamp});
  EXPECT_EQ(config.ReadString(ccGUI, "ProgressBar", "NearestRamp", ""), "on");
  // Options outside the set are stored as "off", not left out. With a missing key the default
  // would switch Ramp on again at the next read, and the round trip below would fail.
  EXPECT_EQ(config.ReadString(ccGUI, "ProgressBar", "Ramp", ""), "off");
  EXPECT_EQ(ReadGlobalProgressBarOptions(config), (TProgressBarOptions{pboEnabled, pboNearestRamp}));

  config.WriteString(ccSkin, "Base", "ProgressBarOutroColor", "#102030");
  config.WriteString(ccSkin, "Base", "ProgressBarRamp1Color", "#111111");
  config.WriteString(ccSkin, "Player", "ProgressBarRamp1Color", "#222222");
  TProgressBarColors colors = DistinctColors();
  // The sections apply in the given order, and a later one replaces what an earlier one set: Ramp1
  // ends up with the Player value, while Outro, absent from Player, keeps that of Base.
  LoadProgressBarSkin(config, ccSkin, {"Base", "Player"}, colors);
  EXPECT_EQ(colors.Outro, QColor(0x10, 0x20, 0x30));
  EXPECT_EQ(colors.Ramp1, QColor(0x22, 0x22, 0x22));
  // Neither section has a key for this colour, so it keeps the value it had before the call. The
  // caller must therefore fill the structure first.
  EXPECT_EQ(colors.Remain, QColor(5, 5, 5));
}

TEST(DrawingHelpers, BusyIndicatorLuminanceAndBrightness) {
  auto brightestAt = [](int step) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    DrawBusyIndicator(painter, {32, 32}, 24, step);
    painter.end();
    // Sample each spoke in the middle of its length; answer the angle of the brightest.
    int best = -1, bestGrey = -1;
    for (int i = 0; i < 12; ++i) {
      // Image rows grow downwards, hence the minus at the sine. Index 0 points to the right and
      // rising indexes go clockwise, so 11 lies 30 degrees above the right-hand spoke.
      const double a = (12 - i) * 30.0 * M_PI / 180.0;
      const int grey = qRed(image.pixel(32 + int(std::lround(std::cos(a) * 18)), 32 - int(std::lround(std::sin(a) * 18))));
      // The background is white, so a sample that missed its spoke would win with 255. The
      // expected 164 therefore also proves that the samples hit the spokes.
      if (grey > bestGrey) bestGrey = grey, best = i;
    }
    return std::make_pair(best, bestGrey);
  };
  EXPECT_EQ(brightestAt(0), std::make_pair(11, 164));
  // One step moves the brightest spoke down by one index, which is 30 degrees counter-clockwise.
  EXPECT_EQ(brightestAt(1), std::make_pair(10, 164));

  EXPECT_DOUBLE_EQ(ColorLuminance(Qt::white), 255.0);
  // This is the root of 0.299 x 255 squared, about 139.4. A plain weighted mean would give about
  // 76.2.
  EXPECT_NEAR(ColorLuminance(QColor(255, 0, 0)), std::sqrt(0.299) * 255, 1e-9);
  EXPECT_EQ(AdjustColorBrightness(QColor(100, 100, 100), 0).lightness(), 0);
  // The bright end is limited to white and does not wrap round to a darker value.
  EXPECT_EQ(AdjustColorBrightness(QColor(100, 100, 100), 10), QColor(Qt::white));
}
