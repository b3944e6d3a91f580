// Loaded envelopes: the stored points come back in their order with their sorted view, a load
// announces itself once, and a loaded point reached in any way still tells its envelope when it
// changes (loading observes the points only once they are handed out).
#include <gtest/gtest.h>

#include <functional>

#include "item_test_support.h"
#include "model/envelope.h"

namespace velora {
namespace {

using namespace velora::test;

const QString kStored = QStringLiteral(
    "<VolumeEnvelope><EnvelopePoint Position=\"10.000\" Value=\"-6\"/>"
    "<EnvelopePoint Position=\"5.000\" Value=\"-3\" Tag=\"b\"/>"
    "<EnvelopePoint Position=\"5.000\" Value=\"-9\" Tag=\"c\"/></VolumeEnvelope>");

enum class TForm { XML, Tree };

// A new envelope of the instance, read from kStored in the given form.
Ref<TEnvelope> LoadedEnvelope(const Ref<IInstanceData>& instance, TForm form) {
  auto envelope = CreateObject<TEnvelope>(instance, 0.0f, 0.0f);
  if (form == TForm::XML) {
    envelope->LoadFromXML(ParseElement(kStored));
  } else {
    auto source = CreateObject<TEnvelope>(instance, 0.0f, 0.0f);
    source->LoadFromXML(ParseElement(kStored));
    envelope->Load(JSONToPersistentStorage(source->Save(0)->AsJSon(false, false)));
  }
  return envelope;
}

class EnvelopeLoadTest : public ::testing::TestWithParam<TForm> {
protected:
  TItemInstance f;
};

TEST_P(EnvelopeLoadTest, PointsComeBackInOrderWithTheirSortedViewAndReplaceThePrevious) {
  auto envelope = CreateObject<TEnvelope>(f.instance, 0.0f, 0.0f);
  envelope->AddPoint(1, -1, QStringLiteral("old"));
  auto loaded = LoadedEnvelope(f.instance, GetParam());
  if (GetParam() == TForm::XML) envelope->LoadFromXML(ParseElement(kStored));
  else envelope->Load(loaded->Save(0));
  for (const auto& e : {envelope, loaded}) {
    ASSERT_EQ(e->GetCount(), 3);
    EXPECT_EQ(e->GetXML(false).toStdString(), kStored.toStdString());
    std::vector<TTimeValue> positions;
    std::vector<float> values;
    e->GetSortedPoints(positions, values);
    EXPECT_EQ(positions, (std::vector<TTimeValue>{5, 5, 10}));
    // Equal positions keep the stored order.
    EXPECT_EQ(values, (std::vector<float>{-3, -9, -6}));
    EXPECT_EQ(e->GetItem(1)->GetTag(), QStringLiteral("b"));
    EXPECT_EQ(e->GetItem(0)->GetOwner(), Supports<IInterface>(e));
    EXPECT_EQ(e->IndexOfID(e->GetItem(2)->GetObjectID()), 2);
  }
  // An empty stored envelope empties it.
  envelope->LoadFromXML(ParseElement(QStringLiteral("<VolumeEnvelope/>")));
  EXPECT_EQ(envelope->GetCount(), 0);
  EXPECT_THROW(envelope->GetPosition(0), ERangeError);
}

TEST_P(EnvelopeLoadTest, ALoadIsOneChangeOfTheEnvelope) {
  auto envelope = CreateObject<TEnvelope>(f.instance, 0.0f, 0.0f);
  TChangeWatch watch(f.instance, *envelope);
  auto source = LoadedEnvelope(f.instance, TForm::XML);
  if (GetParam() == TForm::XML) envelope->LoadFromXML(ParseElement(kStored));
  else envelope->Load(source->Save(0));
  ASSERT_TRUE(watch.WaitFor(1));
  EXPECT_EQ(watch.Settled(), QStringList{QStringLiteral("ENVELOPE_CHANGE:%1").arg(0xFFFFFFFFu)});
}

// However a loaded point is reached, moving it moves the envelope's curve.
TEST_P(EnvelopeLoadTest, ALoadedPointReachedInAnyWayTellsItsEnvelope) {
  struct Case {
    const char* name;
    // The point stored second ("b", at 5 s).
    std::function<Ref<IEnvelopePoint>(TEnvelope&, const Ref<IInstanceData>&)> reach;
  };
  const std::vector<Case> cases = {
      {"GetItem", [](TEnvelope& e, auto&) { return e.GetItem(1); }},
      {"GetListItem", [](TEnvelope& e, auto&) { return Supports<IEnvelopePoint>(e.GetListItem(1)); }},
      {"GetSerializableListItem",
       [](TEnvelope& e, auto&) { return Supports<IEnvelopePoint>(e.GetSerializableListItem(1)); }},
      {"FindItemByGUID", [](TEnvelope& e, auto&) { return FindListItem<IEnvelopePoint>(e, 1); }},
      {"enumerator",
       [](TEnvelope& e, auto&) {
         auto walk = e.GetEnumerator();
         walk->MoveNext();
         walk->MoveNext();
         return Supports<IEnvelopePoint>(walk->GetCurrent());
       }},
      {"taken by another list",
       [](TEnvelope& e, const Ref<IInstanceData>& instance) {
         auto other = CreateObject<TSerializableList>(instance, false);
         other->Append(Supports<IBaseList>(e.shared_from_this()), false);
         return Supports<IEnvelopePoint>(other->GetListItem(1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto envelope = LoadedEnvelope(f.instance, GetParam());
    auto point = c.reach(*envelope, f.instance);
    ASSERT_NE(point, nullptr);
    ASSERT_EQ(point->GetTag(), QStringLiteral("b"));
    TChangeWatch watch(f.instance, *envelope);
    point->SetPosition(20);
    ASSERT_TRUE(watch.WaitFor(1));
    EXPECT_EQ(envelope->GetPosition(0), 5);
    EXPECT_EQ(envelope->GetValue(0), -9);
    EXPECT_EQ(envelope->GetPosition(2), 20);
    EXPECT_EQ(envelope->GetValue(2), -3);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, EnvelopeLoadTest, ::testing::Values(TForm::XML, TForm::Tree),
                         [](const auto& info) { return info.param == TForm::XML ? "XML" : "Tree"; });

}  // namespace
}  // namespace velora
