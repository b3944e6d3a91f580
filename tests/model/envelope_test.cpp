// Volume envelopes: the level between points (linear in amplitude, over each segment's true span),
// the sorted view of the points, the stored form and merging.
#include <gtest/gtest.h>

#include <cmath>

#include "item_test_support.h"
#include "model/item_helpers.h"

namespace velora {
namespace {

using namespace velora::test;

// Converts both levels to amplitude, mixes them there and converts back. Taking the mean of the dB
// figures instead would give another curve.
double LinearMidDB(double db0, double db1, double fraction) {
  const double l0 = std::pow(10.0, db0 / 20), l1 = std::pow(10.0, db1 / 20);
  return 20 * std::log10(l0 + (l1 - l0) * fraction);
}

// Adds the points in the order given, each with an empty tag, so a test can pass them unsorted.
// The begin and end levels default to 0 dB.
Ref<TEnvelope> Envelope(const std::vector<std::pair<double, float>>& points, float begin = 0, float end = 0) {
  auto envelope = CreateObject<TEnvelope>(nullptr, begin, end);
  for (auto [position, value] : points) envelope->AddPoint(position, value, {});
  return envelope;
}

TEST(Envelope, TheLevelIsInterpolatedInAmplitudeOverEachSegment) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, float>> points;
    double position, duration, expected;
  };
  // The begin level acts as a point at 0 and the end level as one at the duration. With a point of
  // -6 at 10 and a duration of 20, position 5 is half way from 0 to -6, and 15 is half way back to
  // 0. Of two points at one position, the first added gives the level there.
  const std::vector<Case> cases = {
      {"empty", {}, 7, 20, 0},
      {"empty, no duration", {}, 0, 0, 0},
      {"half way to -6 dB", {{10, -6}}, 5, 20, LinearMidDB(0, -6, 0.5)},
      {"from the point to the end level", {{10, -6}}, 15, 20, LinearMidDB(-6, 0, 0.5)},
      {"at a point", {{10, -6}}, 10, 20, -6},
      {"beyond the duration", {{10, -6}}, 30, 20, 0},
      // A short segment is still interpolated over its own length: half way is half way.
      {"half a second apart", {{10, 0}, {10.5, -20}}, 10.25, 20, LinearMidDB(0, -20, 0.5)},
      {"two points at one position", {{5, -10}, {5, -20}}, 5, 20, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto envelope = Envelope(c.points);
    EXPECT_NEAR(envelope->GetValueAtPosition(c.position, c.duration), c.expected, 1e-4);
  }
  // Checks the helper itself: -6 dB is an amplitude of about 0.501, the mean with 1 is about
  // 0.751, and that is about -2.5 dB. A mean taken in dB would be -3.
  EXPECT_NEAR(LinearMidDB(0, -6, 0.5), -2.5, 0.05);
  // An empty envelope of no length stays at its begin level.
  EXPECT_FLOAT_EQ(CreateObject<TEnvelope>(nullptr, -3.0f, -9.0f)->GetValueAtPosition(0, 0), -3.0f);
}

// GetItem counts in insertion order, while GetPosition and GetValue count in the sorted view, so
// the same index can mean different points.
TEST(Envelope, SortedPointsKeepTheInsertionOrderAmongEqualPositions) {
  auto envelope = CreateObject<TEnvelope>(nullptr, 0.0f, 0.0f);
  envelope->AddPoint(10, -1, QStringLiteral("a"));
  envelope->AddPoint(5, -2, QStringLiteral("b"));
  envelope->AddPoint(5, -3, QStringLiteral("c"));
  EXPECT_EQ(envelope->GetItem(0)->GetTag(), QStringLiteral("a"));
  EXPECT_EQ(envelope->GetItem(2)->GetTag(), QStringLiteral("c"));
  EXPECT_EQ(envelope->GetPosition(0), 5);
  EXPECT_EQ(envelope->GetValue(0), -2);
  EXPECT_EQ(envelope->GetPosition(1), 5);
  EXPECT_EQ(envelope->GetValue(1), -3);
  EXPECT_EQ(envelope->GetPosition(2), 10);
  // Three points make 2 the last valid index.
  EXPECT_THROW(envelope->GetPosition(3), ERangeError);

  // An unknown tag removes nothing and raises no error.
  envelope->RemoveByTag(QStringLiteral("none"));
  EXPECT_EQ(envelope->GetCount(), 3);
  envelope->RemoveByTag(QStringLiteral("b"));
  std::vector<TTimeValue> positions;
  std::vector<float> values;
  envelope->GetSortedPoints(positions, values);
  EXPECT_EQ(positions, (std::vector<TTimeValue>{5, 10}));
  EXPECT_EQ(values, (std::vector<float>{-3, -1}));
}

// A field at its default is left out, so the point at 0 with level 0 becomes an empty element.
TEST(Envelope, PointsAreStoredAsAttributesWithoutAClass) {
  auto envelope = Envelope({{2.5, -6}, {0, 0}});
  envelope->GetItem(0)->SetTag(QStringLiteral("fade"));
  const QString xml = envelope->GetXML(false);
  EXPECT_EQ(xml, QStringLiteral("<VolumeEnvelope><EnvelopePoint Position=\"2.500\" Value=\"-6\" Tag=\"fade\"/>"
                                "<EnvelopePoint/></VolumeEnvelope>"));
  auto back = CreateObject<TEnvelope>(nullptr, 0.0f, 0.0f);
  back->LoadFromXML(ParseElement(xml));
  EXPECT_TRUE(back->Equals(envelope));
  // The 2.5 point is stored first but sorts second, after the one at 0.
  EXPECT_EQ(back->GetPosition(1), 2.5);
  auto tree = CreateObject<TEnvelope>(nullptr, 0.0f, 0.0f);
  tree->Load(envelope->Save(0));
  EXPECT_EQ(tree->GetCount(), 2);
  EXPECT_EQ(tree->GetItem(0)->GetTag(), QStringLiteral("fade"));
}

// The merged curve keeps the points of both envelopes, even at a shared position. At 10 each -6
// meets the other curve's -6 and gives -12; at 20 the first curve has reached its end level, so 0
// stays 0.
TEST(Envelope, MergeRaisesEachPointByTheOtherCurve) {
  auto a = Envelope({{10, -6}});
  auto b = Envelope({{10, -6}, {20, 0}});
  auto merged = a->Merge(b, 20);
  ASSERT_EQ(merged->GetCount(), 3);
  EXPECT_FLOAT_EQ(merged->GetItem(0)->GetValue(), -12);
  EXPECT_FLOAT_EQ(merged->GetItem(1)->GetValue(), -12);
  EXPECT_FLOAT_EQ(merged->GetItem(2)->GetValue(), 0);
  EXPECT_EQ(merged->GetPosition(2), 20);
}

TEST(Levels, DecibelsGainAndFaderPositions) {
  struct Case {
    const char* name;
    float got, expected;
  };
  // The second argument is the level at the top of the fader, so 12 maps to position 1 and back.
  // The fader's bottom reads -200, whereas an amplitude of 0 reads -999.
  const std::vector<Case> cases = {
      {"ScaleToDB(1, 0)", ScaleToDB(1, 0), 0},
      {"ScaleToDB(0.5, 0)", ScaleToDB(0.5f, 0), -20},
      {"ScaleToDB(0, 0)", ScaleToDB(0, 0), -200},
      {"ScaleToDB(1, 12)", ScaleToDB(1, 12), 12},
      {"ScaleToDB(0.03, 0)", ScaleToDB(0.03f, 0), -60},
      {"DBToScale(-60, 0)", DBToScale(-60, 0), 0.03f},
      {"DBToScale(-20, 0)", DBToScale(-20, 0), 0.5f},
      {"DBToScale(-200, 0)", DBToScale(-200, 0), 0},
      {"DBToScale(12, 12)", DBToScale(12, 12), 1},
      {"LinearToDB(0)", LinearToDB(0), -999},
      {"LinearToDB(1)", LinearToDB(1), 0},
      {"DBToLinear(-999)", DBToLinear(-999), 0},
      {"DBToLinear(20)", DBToLinear(20), 10},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, 1e-4) << c.name;
}

}  // namespace
}  // namespace velora
