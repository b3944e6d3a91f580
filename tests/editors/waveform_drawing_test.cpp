// The waveform skin, the painting of one item's peak picture and the time ruler, checked on the
// pixels of a 1000 x 100 picture at 10 pixels per second (one second is ten columns).
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>
#include <functional>

#include "application/ini_configuration.h"
#include "common/scale_runs.h"
#include "application/instance_services.h"
#include "editors/waveform/waveform_drawing.h"
#include "editors_test_support.h"
#include "framework/conversions.h"
#include "gui/progress_bar_drawing.h"
#include "framework/core_test_support.h"
#include "framework/work_in_flight.h"
#include "model/container_items.h"
#include "model/cue_data.h"
#include "model/envelope.h"
#include "model/file_item.h"
#include "model/item_helpers.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using namespace velora::test;

constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kMagenta = 0xFF00FF;

TColor Pixel(const QImage& image, int x, int y) { return FromQColor(image.pixelColor(x, y)); }

TColor Dimmed(TColor color) {
  const QColor c = ToQColor(color);
  return RGBToColor(c.red() / 3, c.green() / 3, c.blue() / 3);
}

TColor MarkerColor(TCuePositionType type) { return ColorToRGB(GetCuePositionColor(GetCuePositionCategory(type))); }

int CountColor(const QImage& image, const QRect& rect, TColor color) {
  int n = 0;
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += Pixel(image, x, y) == color;
  return n;
}

struct TWaveformFixture : ::testing::Test {
  QTemporaryDir root;
  TGUIInstance gui{root.path()};
  TWaveformSkin skin;
  Ref<TFilePlaylistItem> item = CreateObject<TFilePlaylistItem>(gui.instance);

  TWaveformFixture() {
    item->SetDuration(100);
    // Played columns get a colour of their own here (the default equals the cue colour).
    skin.Colors[wcPlayed] = kRed;
  }

  struct TDraw {
    TWaveformOptions options;
    Ref<IPlaylistItem> item;
    long double resolution = 10;
    TTimeValue position = -1;
    bool focused = false;
    TTimeValue tempPosition = -1;
    TCuePositionType tempType = ptCueIn;
    float peak = 0.5f;
    int peaks = 1000;
    QRect rect{0, 0, 1000, 100};
    QSize size{1000, 100};
  };

  Ref<TFilePlaylistItem> NewPart(const QString& title, TTimeValue duration, TTimeValue cueIn) {
    auto part = CreateObject<TFilePlaylistItem>(gui.instance);
    part->SetTitle(title);
    part->SetDuration(duration);
    part->SetCuePosition(ptCueIn, cueIn);
    return part;
  }

  QImage Draw(const TDraw& d) {
    QImage image(d.size, QImage::Format_RGB32);
    image.fill(ToQColor(kMagenta));
    QPainter painter(&image);
    DrawWaveform(gui.instance, painter, d.rect, d.options, skin, d.item, 0, d.resolution, d.position, d.focused,
                 d.tempPosition, d.tempType, nullptr, TSingleArray(size_t(d.peaks), d.peak));
    return image;
  }
};

TEST_F(TWaveformFixture, SkinDefaultsAndLayeredLoading) {
  const TWaveformSkin defaults;
  const std::vector<std::pair<TWaveformColor, TColor>> colors = {
      {wcInactive, 0x808080},       {wcInactiveBorder, 0x808080}, {wcBackground, 0x000000},
      {wcNormal, 0x60AE27},         {wcFocused, 0x71CC2E},        {wcCue, 0x503E2C},
      {wcPlayed, 0x503E2C},         {wcCueData, 0xFFFFFF},        {wcPosition, 0xC0C0C0},
      {wcEnvelope, 0x808080},       {wcEnvelopeLine, 0xC0C0C0},   {wcEnvelopeBox, 0xFFFFFF},
      {wcTimeline, 0xFFFFFF},       {wcTimelineBackground, 0},    {wcTitleBackground, 0},
      {wcEmptySpace, TColor(0xFF00000F)}, {wcTitleDivider, 0xFFFFFF}, {wcTimelineDivider, 0xFFFFFF},
      {wcWaveformDivider, 0}};
  ASSERT_EQ(colors.size(), defaults.Colors.size());
  for (const auto& [member, value] : colors) EXPECT_EQ(defaults.Colors[member], value) << int(member);
  // wcNormal is stored blue-green-red: red 39, green 174, blue 96.
  EXPECT_EQ(defaults.Color(wcNormal), QColor(39, 174, 96));

  struct TFontDefault {
    TWaveformFont font;
    int size;
    bool bold;
    TColor color;
  };
  for (const TFontDefault& f : std::vector<TFontDefault>{{wfCuePosition, 8, true, clBlack},
                                                          {wfTimeline, 6, false, 0xC0C0C0},
                                                          {wfTitle, 8, false, 0xFFFFFF},
                                                          {wfPadding, 8, false, 0xFFFFFF}}) {
    EXPECT_EQ(defaults.Fonts[f.font].Name, QStringLiteral("Arial"));
    EXPECT_EQ(defaults.Fonts[f.font].Size, f.size);
    EXPECT_EQ(bool(defaults.Fonts[f.font].Style & 1), f.bold);
    EXPECT_EQ(defaults.Fonts[f.font].Color, f.color);
  }
  EXPECT_EQ(defaults.Dimensions, (std::array<int, 4>{2, 2, 1, 1}));

  auto config = std::dynamic_pointer_cast<IInstanceServices>(gui.instance)->GetConfig();
  const QString skinFile = QStringLiteral("wftest");
  config->WriteColor(skinFile, QStringLiteral("A"), QStringLiteral("XBackgroundColor"), kRed);
  config->WriteColor(skinFile, QStringLiteral("B"), QStringLiteral("XBackgroundColor"), kBlue);
  config->WriteColor(skinFile, QStringLiteral("A"), QStringLiteral("XCueColor"), kRed);
  config->WriteString(skinFile, QStringLiteral("A"), QStringLiteral("XTitleFontFontName"), QStringLiteral("Courier"));
  config->WriteInteger(skinFile, QStringLiteral("B"), QStringLiteral("XEnvelopeLineWidth"), 5);
  config->WriteInteger(skinFile, QStringLiteral("C"), QStringLiteral("XFadeLineWidth"), 3);
  config->WriteInteger(skinFile, QStringLiteral("C"), QStringLiteral("XEnvelopeLineWidth"), 7);

  TWaveformSkin loaded;
  loaded.LoadSkin(*config, skinFile, {QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("X"));
  EXPECT_EQ(loaded.Colors[wcBackground], kBlue);  // the later section wins
  EXPECT_EQ(loaded.Colors[wcCue], kRed);
  EXPECT_EQ(loaded.Colors[wcNormal], 0x60AE27);  // held by no section
  EXPECT_EQ(loaded.Fonts[wfTitle].Name, QStringLiteral("Courier"));
  EXPECT_EQ(loaded.Fonts[wfTitle].Size, 8);
  EXPECT_EQ(loaded.Dimensions[wdEnvelopeLineWidth], 5);
  // A second load layers over the first: only what it holds changes.
  loaded.LoadSkin(*config, skinFile, {QStringLiteral("C")}, QStringLiteral("X"));
  EXPECT_EQ(loaded.Dimensions[wdEnvelopeLineWidth], 7);
  EXPECT_EQ(loaded.Dimensions[wdFadeLineWidth], 3);
  EXPECT_EQ(loaded.Colors[wcBackground], kBlue);
  EXPECT_EQ(loaded.Fonts[wfTitle].Name, QStringLiteral("Courier"));
}

TEST_F(TWaveformFixture, NothingToDrawLeavesOnlyTheInactiveColour) {
  auto notCueable = CreateObject<TDummyPlaylistItem>(gui.instance);
  notCueable->SetDuration(100);
  auto empty = CreateObject<TFilePlaylistItem>(gui.instance);
  const TWaveformOptions all = TWaveformOptions::FromBits(0xFFFF);
  struct TCase {
    const char* name;
    Ref<IPlaylistItem> item;
    long double resolution;
  };
  for (const TCase& c : std::vector<TCase>{{"no item", nullptr, 10},
                                           {"not cueable", notCueable, 10},
                                           {"duration 0", empty, 10},
                                           {"resolution 0", item, 0}}) {
    SCOPED_TRACE(c.name);
    const QImage image = Draw({.options = all, .item = c.item, .resolution = c.resolution, .position = 20});
    EXPECT_EQ(CountColor(image, image.rect(), 0x808080), 1000 * 100);
  }
  try {
    Draw({.item = item, .peaks = 999});
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Data array length does not match drawing rect size"));
  }
}

// Columns of 0.5 span rows 25..74 at full gain; at half gain rows 37..61 in the full colour over
// the dimmed copy; at gain 0 only the centre row keeps the full colour.
TEST_F(TWaveformFixture, ColumnsFollowGainColourAndCuePositions) {
  const TColor normal = 0x60AE27, cue = 0x503E2C;
  struct TProbe {
    int x, y;
    TColor color;
  };
  struct TCase {
    const char* name;
    std::function<void(TFilePlaylistItem&)> setup;
    TDraw draw;
    std::vector<TProbe> probes;
  };
  const std::vector<TCase> cases = {
      {"full gain inside the cue range", [](auto&) {}, {}, {{500, 25, normal}, {500, 74, normal}, {500, 24, 0}, {500, 75, 0}}},
      {"fade-in from cue-in 10 s to 12 s: half gain at 11 s",
       [](auto& i) {
         i.SetCuePosition(ptCueIn, 10);
         i.SetCuePosition(ptFadeIn, 12);
       },
       {},
       {{110, 37, normal}, {110, 61, normal}, {110, 36, Dimmed(normal)}, {110, 62, Dimmed(normal)},
        {50, 30, Dimmed(cue)}, {50, 50, cue}, {150, 30, normal}}},
      {"a fade-in not after cue-in is ignored",
       [](auto& i) {
         i.SetCuePosition(ptCueIn, 12);
         i.SetCuePosition(ptFadeIn, 10);
       },
       {},
       {{130, 30, normal}, {110, 30, cue}}},
      {"fade-out at its fade end: gain 0 from the fade-out",
       [](auto& i) {
         i.SetCuePosition(ptFadeOut, 50);
         i.SetCuePosition(ptCueOut, 50);
       },
       {},
       {{600, 30, Dimmed(cue)}, {600, 50, cue}, {490, 30, normal}}},
      {"fade-out over 10 s: half gain in the middle",
       [](auto& i) {
         i.SetCuePosition(ptFadeOut, 50);
         i.SetCuePosition(ptFadeEnd, 60);
       },
       {},
       {{550, 40, normal}, {550, 30, Dimmed(normal)}, {650, 30, Dimmed(normal)}, {650, 50, normal}}},
      {"cue colour before cue-in and from cue-out",
       [](auto& i) {
         i.SetCuePosition(ptCueIn, 10);
         i.SetCuePosition(ptCueOut, 90);
       },
       {},
       {{99, 30, cue}, {100, 30, normal}, {899, 30, normal}, {900, 30, cue}}},
      {"played columns before the position", [](auto&) {}, {.options = {woCurrentPositionColor}, .position = 50},
       {{499, 30, kRed}, {500, 30, normal}}},
      {"no played colour without the option", [](auto&) {}, {.position = 50}, {{499, 30, normal}}},
      {"focus colour", [](auto&) {}, {.focused = true}, {{500, 30, 0x71CC2E}}},
      {"position line of 2 px", [](auto&) {}, {.options = {woCurrentPositionLine}, .position = 50},
       {{499, 0, 0xC0C0C0}, {500, 99, 0xC0C0C0}, {498, 0, 0}, {501, 0, 0}}},
      {"peaks above 1 leave the item area", [](auto&) {}, {.peak = 1.5f}, {{500, 0, normal}, {500, 99, normal}}},
      {"peaks clamped at 2", [](auto&) {},
       {.peak = 5.f, .rect = {0, 100, 1000, 100}, .size = {1000, 300}},
       {{500, 49, kMagenta}, {500, 50, normal}, {500, 249, normal}, {500, 250, kMagenta}}},
      {"the item ends inside the picture", [](TFilePlaylistItem& i) { i.SetDuration(50); }, {},
       {{499, 30, normal}, {500, 30, 0x808080}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = CreateObject<TFilePlaylistItem>(gui.instance);
    fresh->SetDuration(100);
    c.setup(*fresh);
    TDraw draw = c.draw;
    draw.item = fresh;
    const QImage image = Draw(draw);
    for (const TProbe& p : c.probes) EXPECT_EQ(Pixel(image, p.x, p.y), p.color) << p.x << "," << p.y;
  }
}

TEST_F(TWaveformFixture, VolumeEnvelopeShadingAndPointBoxes) {
  auto envelope = item->GetVolumeEnvelope();
  envelope->AddPoint(20, -6.02f, QString());
  envelope->AddPoint(80, -6.02f, QString());
  const QImage plain = Draw({.item = item});
  const QImage image = Draw({.options = {woVolumeEnvelope}, .item = item});
  // Half gain at 50 s, and the attenuation shaded between the outer edges and the lines at 25, 75.
  EXPECT_EQ(Pixel(image, 500, 40), 0x60AE27);
  EXPECT_EQ(Pixel(image, 500, 30), Dimmed(0x60AE27));
  EXPECT_EQ(Pixel(image, 500, 10), 0x808080);
  EXPECT_EQ(Pixel(image, 500, 90), 0x808080);
  EXPECT_EQ(Pixel(plain, 500, 30), 0x60AE27);
  // Boxes Rect(x - 1, y - 2, x + 3, y + 3) at both lines of each point.
  for (const int x : {200, 800})
    for (const int y : {25, 75}) {
      EXPECT_EQ(CountColor(image, QRect(QPoint(x - 1, y - 2), QPoint(x + 2, y + 2)), 0xFFFFFF), 20) << x << "," << y;
      EXPECT_NE(Pixel(image, x + 3, y), 0xFFFFFF);
      EXPECT_NE(Pixel(image, x - 2, y), 0xFFFFFF);
    }
}

// Marker captions and times: right of the line for the start markers, left for the end markers,
// times as "hh:n!n:ss.zzz" truncated; unset positions draw nothing; cue-data entries are white
// lines over the full height.
TEST_F(TWaveformFixture, MarkersLabelsAndCueData) {
  const TWaveformOptions markers = {woCueData};
  const QImage none = Draw({.item = item});
  EXPECT_EQ(Draw({.options = markers, .item = item}), none);  // every position 0: no marker

  item->SetCuePosition(ptCueIn, 30);
  item->SetCuePosition(ptFadeOut, 70);
  const QImage lines = Draw({.options = markers, .item = item});
  EXPECT_EQ(Pixel(lines, 300, 0), MarkerColor(ptCueIn));
  EXPECT_EQ(Pixel(lines, 300, 99), MarkerColor(ptCueIn));
  EXPECT_EQ(Pixel(lines, 700, 10), MarkerColor(ptFadeOut));
  // A dragged position is drawn in place of the stored one.
  const QImage dragged = Draw({.options = markers, .item = item, .tempPosition = 40, .tempType = ptCueIn});
  EXPECT_EQ(Pixel(dragged, 400, 10), MarkerColor(ptCueIn));
  EXPECT_NE(Pixel(dragged, 300, 10), MarkerColor(ptCueIn));

  const QImage labelled = Draw({.options = {woCueData, woCueDataLabel, woCueDataPosition}, .item = item});
  const int th = [] {
    TWaveformSkin s;
    QImage probe(1, 1, QImage::Format_RGB32);
    return QFontMetrics(s.Font(wfCuePosition), &probe).height();
  }();
  const TColor cueIn = MarkerColor(ptCueIn), fadeOut = MarkerColor(ptFadeOut);
  EXPECT_GT(CountColor(labelled, QRect(304, 1, 80, th), cueIn), 0);
  EXPECT_EQ(CountColor(labelled, QRect(220, 1, 76, th), cueIn), 0);
  EXPECT_GT(CountColor(labelled, QRect(620, 1, 76, th), fadeOut), 0);
  EXPECT_EQ(CountColor(labelled, QRect(704, 1, 80, th), fadeOut), 0);

  // The time of the cue-in, as the same font writes "0:30.000" on the background.
  QImage expected(200, th, QImage::Format_RGB32);
  expected.fill(Qt::black);
  {
    QPainter p(&expected);
    TWaveformSkin s;
    p.setFont(s.Font(wfCuePosition));
    p.setPen(ToQColor(cueIn));
    p.drawText(QRect(0, 0, 200, th), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("0:30.000"));
  }
  const int timeY = 100 - th - 2;
  const int width = QFontMetrics(TWaveformSkin().Font(wfCuePosition), &expected).horizontalAdvance(QStringLiteral("0:30.000"));
  EXPECT_EQ(labelled.copy(304, timeY, width, th), expected.copy(0, 0, width, th));

  item->GetCueData()->Add(CreateObject<TTrackCueDataItem>(gui.instance, 45.0));
  const QImage cueData = Draw({.options = markers, .item = item});
  EXPECT_EQ(CountColor(cueData, QRect(450, 0, 1, 100), 0xFFFFFF), 100);
  // Without the option the entry is not drawn.
  EXPECT_EQ(CountColor(Draw({.item = item}), QRect(450, 0, 1, 100), 0xFFFFFF), 0);
}

// A track marker just before the cue-out: its caption and time would lie on the "Cue Out" caption
// and time; they move a row inwards, so the standard texts read as without the track marker.
TEST_F(TWaveformFixture, CueDataCaptionsKeepClearOfTheStandardMarkerTexts) {
  const TWaveformOptions options = {woCueData, woCueDataLabel, woCueDataPosition};
  item->SetCuePosition(ptCueOut, 60);
  const QImage alone = Draw({.options = options, .item = item});
  auto track = CreateObject<TTrackCueDataItem>(gui.instance, 55.0);
  track->SetTitle(QStringLiteral("Second Song Title"));
  item->GetCueData()->Add(track);
  const QImage both = Draw({.options = options, .item = item});

  const QFont font = skin.Font(wfCuePosition);
  const QFontMetrics metrics(font, &alone);
  const int th = metrics.height();
  const int captionWidth = metrics.horizontalAdvance(TEnum<TCuePositionType>::ToCaption(ptCueOut));
  const int timeWidth = metrics.horizontalAdvance(QStringLiteral("1:00.000"));
  const QRect caption(600 - 4 - captionWidth, 1, captionWidth, th);
  const QRect time(600 - 4 - timeWidth, 100 - th - 2, timeWidth, th);
  for (const QRect& cell : {caption, time}) {
    SCOPED_TRACE(cell.y());
    EXPECT_GT(CountColor(alone, cell, MarkerColor(ptCueOut)), 0);
    EXPECT_EQ(both.copy(cell), alone.copy(cell));
  }
  // The track marker's own texts are still drawn, one row inwards.
  EXPECT_GT(CountColor(both, QRect(554, 1 + th, 60, th), 0xFFFFFF), 0);
  EXPECT_GT(CountColor(both, QRect(554, 100 - 2 * th - 2, 60, th), 0xFFFFFF), 0);
}

// The parts of a container are titled where they are heard from: the part's offset plus its
// cue-in.
TEST_F(TWaveformFixture, PartsOfAnAggregatedItemAreTitledAtTheirStart) {
  auto container = gui.instance->GetFactory()->CreateContainerPlaylistItem();
  auto a = NewPart(QStringLiteral("A"), 40, 2);
  auto b = NewPart(QStringLiteral("B"), 30, 5);
  container->GetPlaylist()->Add(a);
  container->GetPlaylist()->Add(b);
  ASSERT_TRUE(PumpUntil([&] { return std::abs(container->GetDuration() - 63) < 1e-6; }));
  const QImage image = Draw({.options = {woCueData, woCueDataLabel}, .item = container});
  EXPECT_EQ(CountColor(image, QRect(380, 0, 1, 100), 0xFFFFFF), 100);
  const int th = QFontMetrics(skin.Font(wfCuePosition), &image).height();
  EXPECT_GT(CountColor(image, QRect(384, 1, 20, th), 0xFFFFFF), 0);
  EXPECT_EQ(CountColor(image, QRect(330, 1, 40, th), 0xFFFFFF), 0);
  // Without labels only the line.
  const QImage lines = Draw({.options = {woCueData}, .item = container});
  EXPECT_EQ(CountColor(lines, QRect(384, 1, 20, th), 0xFFFFFF), 0);
  WaitForNoWorkInFlight(std::chrono::minutes(1));
}

TEST_F(TWaveformFixture, FadeWedgesOnlyWhenTheFadeHasLength) {
  const TWaveformOptions plain = {woCueData}, wedges = {woCueData, woFadeEnvelope};
  item->SetCuePosition(ptFadeOut, 50);
  item->SetCuePosition(ptFadeEnd, 60);
  EXPECT_NE(Draw({.options = wedges, .item = item}), Draw({.options = plain, .item = item}));
  item->SetCuePosition(ptCueOut, 50);  // the fade now ends where it starts
  EXPECT_EQ(Draw({.options = wedges, .item = item}), Draw({.options = plain, .item = item}));
}

TEST(WaveformEnvelopeOffsets, CentreIsSilenceEdgeIsFullAndOffsetsRoundTrip) {
  const QRect rect(0, 0, 1000, 100);
  EXPECT_EQ(DbToEnvelopeOffset(rect, 0), 50);
  EXPECT_EQ(DbToEnvelopeOffset(rect, 6), 50);  // clamped at full scale
  EXPECT_EQ(DbToEnvelopeOffset(rect, -999), 0);
  EXPECT_EQ(DbToEnvelopeOffset(rect, -6.02), 25);
  EXPECT_DOUBLE_EQ(EnvelopeOffsetToDb(rect, 50, false), -999);
  EXPECT_DOUBLE_EQ(EnvelopeOffsetToDb(rect, 50, true), -999);
  EXPECT_NEAR(EnvelopeOffsetToDb(rect, 0, false), 0, 1e-6);
  EXPECT_NEAR(EnvelopeOffsetToDb(rect, 99, true), LinearToDB(49 / 50.f), 1e-4);
  EXPECT_DOUBLE_EQ(EnvelopeOffsetToDb(rect, 70, false), -999);  // below the centre, measured upwards
  for (const QRect& r : {QRect(0, 0, 1000, 100), QRect(0, 20, 500, 141)})
    for (int y = r.top(); y < r.top() + r.height(); ++y) {
      const bool below = y >= r.top() + r.height() / 2;
      const int offset = DbToEnvelopeOffset(r, EnvelopeOffsetToDb(r, y, below));
      const int expected = std::abs(y - (r.top() + r.height() / 2));
      EXPECT_LE(std::abs(offset - std::min(expected, r.height() / 2)), 1) << y;
    }
}

TEST(WaveformTimeline, StepsAreRoundAndLabelsAreOneAndAHalfWidthsApart) {
  struct TCase {
    int width;
    long double resolution;
    double step;
  };
  for (const TCase& c : std::vector<TCase>{{60, 100, 1},
                                           {60, 1, 120},
                                           {60, 10, 10},
                                           {60, 4, 30},
                                           {60, 0.1L, 900},
                                           {60, 0.01L, 10800},
                                           {60, 1000, 0.1},
                                           {60, 300, 0.5},
                                           {60, 200, 0.5}}) {
    EXPECT_DOUBLE_EQ(TimelineStep(c.width, c.resolution), c.step) << c.width << " px at " << double(c.resolution);
  }
}

TEST(WaveformTimeline, TicksLabelsAndPositionLine) {
  TWaveformSkin skin;
  TWaveformTimelineBitmap timeline;
  timeline.SetWidth(1000);
  const QImage probe(1, 1, QImage::Format_RGB32);
  const QFontMetrics metrics(skin.Font(wfTimeline), &probe);
  EXPECT_EQ(timeline.AdjustHeight(skin), metrics.height() + 4);
  const int h = timeline.Height();

  timeline.DrawEmpty(skin, false);
  EXPECT_EQ(CountColor(timeline.Image(), timeline.Image().rect(), 0x808080), 1000 * h);

  // Ticks on every multiple of the step (one second for labels narrower than 66 px).
  const double step = TimelineStep(metrics.horizontalAdvance(QStringLiteral("00:00:00.000")), 100);
  const int pitch = int(std::lround(step * 100));
  timeline.DrawTimeline(skin, 100, 0, 2.5, 0);
  const QImage& image = timeline.Image();
  for (int k = 0; k * pitch < 1000; ++k) EXPECT_EQ(Pixel(image, k * pitch, 0), 0xFFFFFF) << k;
  EXPECT_NE(Pixel(image, pitch / 2, 0), 0xFFFFFF);
  // The position line is 2 px wide whatever the skin says.
  EXPECT_EQ(CountColor(image, QRect(248, 0, 4, h), 0xC0C0C0), 2 * h);

  // Scrolled by 50 px: the ticks move with the picture.
  timeline.DrawTimeline(skin, 100, 50, -1, 0);
  EXPECT_EQ(Pixel(timeline.Image(), pitch - 50, 0), 0xFFFFFF);
  EXPECT_NE(Pixel(timeline.Image(), 0, 0), 0xFFFFFF);

  // Times before the playback offset carry a "-": the label left of zero is wider than the one
  // right of it.
  const auto labelWidth = [&](int centre) {
    int left = centre + 45, right = centre - 45;
    for (int x = centre - 45; x < centre + 45; ++x)
      for (int y = 4; y < h; ++y)
        if (Pixel(timeline.Image(), x, y) != 0) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    return right - left;
  };
  const double signedStep = TimelineStep(metrics.horizontalAdvance(QStringLiteral("-00:00:00.000")), 100);
  const int signedPitch = int(std::lround(signedStep * 100));
  timeline.DrawTimeline(skin, 100, 0, -1, 5);
  EXPECT_EQ(Pixel(timeline.Image(), 500, 0), 0xFFFFFF);
  EXPECT_EQ(Pixel(timeline.Image(), 500 - signedPitch, 0), 0xFFFFFF);
  EXPECT_GT(labelWidth(500 - signedPitch), labelWidth(500 + signedPitch));

  // Below one second per step the labels carry milliseconds: at 1000 px/s the label of the first
  // step is clearly wider than a whole-second label ("0:00") would be.
  timeline.DrawTimeline(skin, 1000, 0, -1, 0);
  const double fine = TimelineStep(metrics.horizontalAdvance(QStringLiteral("00:00:00.000")), 1000);
  ASSERT_LT(fine, 1);
  const int finePitch = int(std::lround(fine * 1000));
  EXPECT_EQ(Pixel(timeline.Image(), finePitch, 0), 0xFFFFFF);
  EXPECT_GT(labelWidth(finePitch), metrics.horizontalAdvance(QStringLiteral("0:00")) + 5);

  // Zero resolution: the active background only.
  timeline.DrawTimeline(skin, 0, 0, 1, 0);
  EXPECT_EQ(CountColor(timeline.Image(), timeline.Image().rect(), 0), 1000 * h);
}

// The ruler at 20 px/s: labels every 3 s ("0:00", "0:03", "0:06"...) and the position line.
QImage RulerPicture() {
  TWaveformSkin skin;
  TWaveformTimelineBitmap timeline;
  timeline.SetWidth(400);
  timeline.AdjustHeight(skin);
  timeline.DrawTimeline(skin, 20, 0, 7.5, 0);
  return timeline.Image();
}

const char* const kRulerReference = "VELORA_TEST_RULER_REFERENCE";

// The ruler's labels are drawn in whole pixels; at a scale factor of 2 they keep the glyphs they
// have at 100 % (a "0" stays a "0" rather than a "D"): the picture is the same, pixel for pixel.
TEST(WaveformTimeline, TheRulerDrawsTheSamePixelsAtEachScale) {
  QTemporaryDir dir;
  const QString reference = dir.filePath(QStringLiteral("ruler.png"));
  const QImage picture = RulerPicture();
  ASSERT_FALSE(picture.isNull());
  ASSERT_TRUE(picture.save(reference));
  qputenv(kRulerReference, reference.toLocal8Bit());
  RunAtScale("2", StudioScreen(dir), "WaveformTimelineAtScale.DISABLED_SameAsTheReference");
  qunsetenv(kRulerReference);
}

// Run only by the test above, at its scale.
TEST(WaveformTimelineAtScale, DISABLED_SameAsTheReference) {
  const QImage reference(qEnvironmentVariable(kRulerReference));
  ASSERT_FALSE(reference.isNull());
  const QImage picture = RulerPicture().convertToFormat(reference.format());
  ASSERT_EQ(picture.size(), reference.size());
  int differing = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) differing += picture.pixel(x, y) != reference.pixel(x, y);
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace velora
