// Loaded envelopes: the stored points come back in their order with their sorted view, a load
// announces itself once, and a loaded point reached in any way still tells its envelope when it
// changes (loading observes the points only once they are handed out). An item read while no one
// listens to it makes its envelope from the stored points only when the envelope is first needed.
#include <gtest/gtest.h>

#include <cstring>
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

// The messages a load sends, to anyone listening to all of them, in order: "TYPE:flags@sender",
// where the sender is "E" for the envelope, "O" for the point it held before and "P<n>" for its
// n-th point afterwards. (The envelope's reactions to them come later, from its own queue.)
TEST_P(EnvelopeLoadTest, ALoadSendsWhatItAlwaysSentToCatchAllListeners) {
  TMessageRecorder recorder;
  IMessageDispatcher& dispatcher = *f.instance->GetMessageDispatcher();
  auto source = LoadedEnvelope(f.instance, TForm::XML);
  const QString tree = source->Save(0)->AsJSon(false, false);
  auto envelope = CreateObject<TEnvelope>(f.instance, 0.0f, 0.0f);
  auto old = envelope->AddPoint(1, -1, QStringLiteral("old"));
  const TMessageHandle handle = dispatcher.CreateQueue(recorder.Proc(), true);
  if (GetParam() == TForm::XML) envelope->LoadFromXML(ParseElement(kStored));
  else envelope->Load(JSONToPersistentStorage(tree));
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  dispatcher.DeleteQueue(handle);
  auto who = [&](TObjectID id) -> QString {
    if (id == envelope->GetObjectID()) return QStringLiteral("E");
    if (id == old->GetObjectID()) return QStringLiteral("O");
    for (int i = 0; i < envelope->GetCount(); ++i)
      if (envelope->GetItem(i)->GetObjectID() == id) return QStringLiteral("P%1").arg(i);
    return QStringLiteral("?");
  };
  QStringList seen;
  for (const auto& s : recorder.Seen())
    if (seen.size() < 8 && who(s.message->GetSender()) != u'?')
      seen << QStringLiteral("%1:%2@%3")
                .arg(s.message->GetMessageType(), s.message->GetData(0).toString(), who(s.message->GetSender()));
  const QStringList expected = {
      QStringLiteral("CHANGE:%1@O").arg(CHANGE_OWNER),
      QStringLiteral("CHANGE:%1@P0").arg(0xFFFFFFFFu), QStringLiteral("CHANGE:%1@P0").arg(CHANGE_OWNER),
      QStringLiteral("CHANGE:%1@P1").arg(0xFFFFFFFFu), QStringLiteral("CHANGE:%1@P1").arg(CHANGE_OWNER),
      QStringLiteral("CHANGE:%1@P2").arg(0xFFFFFFFFu), QStringLiteral("CHANGE:%1@P2").arg(CHANGE_OWNER),
      QStringLiteral("ENVELOPE_CHANGE:%1@E").arg(0xFFFFFFFFu)};
  EXPECT_EQ(seen.join(u' ').toStdString(), expected.join(u' ').toStdString());
}

// A loaded point is as one loaded alone and then given to the envelope: its owner, its update
// state, and its identity, by which the envelope finds it, whatever happened to the list since.
TEST_P(EnvelopeLoadTest, LoadedPointsAreFoundByTheirIdentityAsAddedOnesAre) {
  auto envelope = CreateObject<TEnvelope>(f.instance, 0.0f, 0.0f);
  auto old = envelope->AddPoint(1, -1, QStringLiteral("old"));
  const TObjectID oldID = old->GetObjectID();
  auto source = LoadedEnvelope(f.instance, TForm::XML);
  if (GetParam() == TForm::XML) envelope->LoadFromXML(ParseElement(kStored));
  else envelope->Load(source->Save(0));
  EXPECT_EQ(envelope->FindByID(oldID), nullptr);
  EXPECT_EQ(envelope->IndexOfID(oldID), -1);
  EXPECT_EQ(old->GetOwner(), nullptr);
  std::vector<Ref<IEnvelopePoint>> points;
  for (int i = 0; i < 3; ++i) points.push_back(envelope->GetItem(i));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(points[size_t(i)]->GetOwner(), Supports<IInterface>(envelope));
    EXPECT_EQ(points[size_t(i)]->GetUpdateState(), 2);
    EXPECT_EQ(Supports<IEnvelopePoint>(envelope->FindByID(points[size_t(i)]->GetObjectID())), points[size_t(i)]);
    EXPECT_EQ(envelope->IndexOfID(points[size_t(i)]->GetObjectID()), i);
  }
  EXPECT_NE(points[0]->GetObjectID(), points[1]->GetObjectID());
  EXPECT_NE(points[1]->GetObjectID(), points[2]->GetObjectID());
  auto added = envelope->AddPoint(7, -2, QStringLiteral("added"));
  ASSERT_TRUE(envelope->Delete(1));
  EXPECT_EQ(envelope->FindByID(points[1]->GetObjectID()), nullptr);
  EXPECT_EQ(Supports<IEnvelopePoint>(envelope->FindByID(points[2]->GetObjectID())), points[2]);
  EXPECT_EQ(Supports<IEnvelopePoint>(envelope->FindByID(added->GetObjectID())), added);
  EXPECT_EQ(envelope->IndexOfID(added->GetObjectID()), 2);
  // Loading again drops every point before it, loaded or added.
  if (GetParam() == TForm::XML) envelope->LoadFromXML(ParseElement(kStored));
  else envelope->Load(source->Save(0));
  EXPECT_EQ(envelope->GetCount(), 3);
  for (const auto& gone : {points[0], points[2], Ref<IEnvelopePoint>(added)}) {
    EXPECT_EQ(envelope->FindByID(gone->GetObjectID()), nullptr);
    EXPECT_EQ(gone->GetOwner(), nullptr);
  }
  EXPECT_EQ(Supports<IEnvelopePoint>(envelope->FindByID(envelope->GetItem(2)->GetObjectID())), envelope->GetItem(2));
}

INSTANTIATE_TEST_SUITE_P(Forms, EnvelopeLoadTest, ::testing::Values(TForm::XML, TForm::Tree),
                         [](const auto& info) { return info.param == TForm::XML ? "XML" : "Tree"; });

// The stored texts of a point, as an envelope reads them: the same values as a point read on its
// own (through its field table), whatever the texts hold.
// Same bits, as a point's fields hold them.
bool SameNumber(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The attributes of stored points: the saved form, older and odd forms, texts the table refuses.
const std::vector<const char*> kPointAttributes = {
    "",
    R"(Position="10.000" Value="-6")",
    R"(Position="5.000" Value="-3" Tag="b")",
    R"(Position="" Value="" Tag="")",
    R"(Position="1,5" Value="2,25")",
    R"(Position="-3.5" Value="-999.5" Tag="&lt;x&gt; &amp; &#233;t&#xE9;")",
    R"(Position="abc" Value="x1")",
    R"(Position=" 7" Value=" 8 ")",
    R"(Position="1e3" Value="1e3")",
    R"(Position="00:01:30" Value="-0")",
    R"(Position="99999999999999999999" Value="1e40")",
    R"(Value="-6" Tag="only")",
    R"(Tag="a" Tag2="b" Other="c")",
    // The attributes are found by their exact names wherever they stand, the first of a name.
    R"(Tag="t" Value="-2.500" Position="3.250")",
    R"(Other="o" Position="4.000" X="y" Value="-1.000" Z="" Tag="z")",
    R"(Pos="1.000" Positio="2.000" PositionX="3.000" position="4.000" Val="5" Value2="6" tag="7" Tags="8")",
    R"(P="1" V="2" T="3" Position="9.125")",
    // Numbers in the saved form and near it.
    R"(Position="0.001" Value="-0.000")",
    R"(Position="-0.500" Value="0.5")",
    R"(Position="123456789012.345" Value="12345678901234.5")",
    R"(Position="922337203685.000" Value="-999.000")",
    R"(Position="922337203686.000" Value="3.4028235e38")",
    R"(Position="01.500" Value="00.5")",
    R"(Position="1." Value=".5")",
    R"(Position="1.5e2" Value="-1.5E-2")",
    R"(Position="0:01.500" Value="1:02")",
    R"(Position="1.2.3" Value="--1.0")",
    R"(Position="12345678901234567.5" Value="1234567890123456.5")",
};

TEST(EnvelopeLoadTexts, APointInAnEnvelopeReadsItsTextsAsAPointAlone) {
  TItemInstance f;
  for (const char* text : kPointAttributes) {
    SCOPED_TRACE(text);
    const QString point = QStringLiteral("<EnvelopePoint %1/>").arg(QString::fromUtf8(text));
    auto alone = CreateObject<TEnvelopePoint>(f.instance);
    alone->LoadFromXML(ParseElement(point));
    auto envelope = CreateObject<TEnvelope>(f.instance, 0.0f, 0.0f);
    envelope->LoadFromXML(ParseElement(QStringLiteral("<VolumeEnvelope>%1</VolumeEnvelope>").arg(point)));
    ASSERT_EQ(envelope->GetCount(), 1);
    auto read = envelope->GetItem(0);
    EXPECT_TRUE(SameNumber(read->GetPosition(), alone->GetPosition())) << read->GetPosition() << " " << alone->GetPosition();
    EXPECT_TRUE(SameNumber(read->GetValue(), alone->GetValue())) << read->GetValue() << " " << alone->GetValue();
    EXPECT_EQ(read->GetTag().isNull(), alone->GetTag().isNull());
    EXPECT_EQ(read->GetTag(), alone->GetTag());
    // The same for the tree form: the point's tree read in an envelope and alone.
    const QString tree = alone->Save(0)->AsJSon(false, false);
    auto aloneFromTree = CreateObject<TEnvelopePoint>(f.instance);
    aloneFromTree->Load(JSONToPersistentStorage(tree));
    auto fromTree = CreateObject<TEnvelope>(f.instance, 0.0f, 0.0f);
    fromTree->Load(JSONToPersistentStorage(QStringLiteral("{\"Items\":[%1]}").arg(tree)));
    ASSERT_EQ(fromTree->GetCount(), 1);
    EXPECT_TRUE(SameNumber(fromTree->GetItem(0)->GetPosition(), aloneFromTree->GetPosition()));
    EXPECT_TRUE(SameNumber(fromTree->GetItem(0)->GetValue(), aloneFromTree->GetValue()));
    EXPECT_EQ(fromTree->GetItem(0)->GetTag(), aloneFromTree->GetTag());
  }
}


QString ItemWithEnvelope(const QString& envelope) {
  return QStringLiteral("<PlaylistItem Class=\"TestPlayable\"><Title>T</Title>%1</PlaylistItem>").arg(envelope);
}

// The envelope of an item read from a file, made on first need, holds what an envelope read from
// the same element holds, for every text, whether the quick reading of the points takes it or
// the field table's.
TEST(EnvelopeOfALoadedItem, HoldsWhatTheEnvelopeReadAloneHolds) {
  TItemInstance f;
  for (const char* text : kPointAttributes) {
    SCOPED_TRACE(text);
    const QString stored = QStringLiteral("<VolumeEnvelope><EnvelopePoint %1/><EnvelopePoint Position=\"2.000\"/>"
                                          "</VolumeEnvelope>")
                               .arg(QString::fromUtf8(text));
    auto alone = CreateObject<TEnvelope>(f.instance, 0.0f, 0.0f);
    alone->LoadFromXML(ParseElement(stored));
    auto item = CreateObject<TTestPlayableItem>(f.instance);
    item->LoadFromXML(ParseElement(ItemWithEnvelope(stored)));
    auto envelope = item->GetVolumeEnvelope();
    ASSERT_EQ(envelope->GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
      auto read = envelope->GetItem(i);
      auto expected = alone->GetItem(i);
      EXPECT_TRUE(SameNumber(read->GetPosition(), expected->GetPosition())) << read->GetPosition();
      EXPECT_TRUE(SameNumber(read->GetValue(), expected->GetValue())) << read->GetValue();
      EXPECT_EQ(read->GetTag().isNull(), expected->GetTag().isNull());
      EXPECT_EQ(read->GetTag(), expected->GetTag());
      EXPECT_EQ(read->GetOwner(), Supports<IInterface>(envelope));
    }
    EXPECT_EQ(envelope->GetXML(false), alone->GetXML(false));
  }
}

// Made on first need, the envelope of an item someone listens to by then is made without a word
// to them (nothing of the item changed), and its first change reaches them as any envelope's.
TEST(EnvelopeOfALoadedItem, IsMadeWithoutAMessageAndHeardFromItsFirstChange) {
  TItemInstance f;
  auto item = CreateObject<TTestPlayableItem>(f.instance);
  item->LoadFromXML(ParseElement(ItemWithEnvelope(kStored)));
  TChangeWatch watch(f.instance, *item);
  auto envelope = item->GetVolumeEnvelope();
  ASSERT_EQ(envelope->GetCount(), 3);
  std::vector<TTimeValue> positions;
  std::vector<float> values;
  envelope->GetSortedPoints(positions, values);
  EXPECT_EQ(positions, (std::vector<TTimeValue>{5, 5, 10}));
  EXPECT_EQ(values, (std::vector<float>{-3, -9, -6}));
  EXPECT_EQ(watch.Settled(), QStringList{});
  EXPECT_EQ(item->GetVolumeEnvelope(), envelope);
  envelope->GetItem(0)->SetValue(-12);
  ASSERT_TRUE(watch.WaitFor(1));
  EXPECT_EQ(watch.Settled(), QStringList{QStringLiteral("PLAYLISTITEM_CHANGE:%1").arg(CHANGE_ITEM_ENVELOPE)});
}

// Whatever reaches an item's envelope after the item was read sees the stored points, and
// whatever replaces them replaces them: a later load of either form, a copy, a save, a comparison.
TEST(EnvelopeOfALoadedItem, EveryLaterUseSeesOrReplacesTheStoredPoints) {
  TItemInstance f;
  const QString onePoint =
      QStringLiteral("<VolumeEnvelope><EnvelopePoint Position=\"1.000\" Value=\"-1\"/></VolumeEnvelope>");
  auto tree = [&](const QString& envelope) {
    auto source = CreateObject<TTestPlayableItem>(f.instance);
    source->LoadFromXML(ParseElement(ItemWithEnvelope(envelope)));
    return JSONToPersistentStorage(source->Save(0)->AsJSon(false, false));
  };
  struct Case {
    const char* what;
    // Given the item as read from kStored, the number of points its envelope should hold now.
    std::function<int(TTestPlayableItem&)> use;
  };
  const std::vector<Case> cases = {
      {"read again without an envelope",
       [&](TTestPlayableItem& item) {
         item.LoadFromXML(ParseElement(ItemWithEnvelope({})));
         return 0;
       }},
      {"read again with another envelope",
       [&](TTestPlayableItem& item) {
         item.LoadFromXML(ParseElement(ItemWithEnvelope(onePoint)));
         return 1;
       }},
      {"a tree without an envelope",
       [&](TTestPlayableItem& item) {
         item.Load(tree({}));
         return 0;
       }},
      {"a tree with another envelope",
       [&](TTestPlayableItem& item) {
         item.Load(tree(onePoint));
         return 1;
       }},
      {"copied from an item without an envelope",
       [&](TTestPlayableItem& item) {
         item.Assign(CreateObject<TTestPlayableItem>(f.instance));
         return 0;
       }},
      {"saved",
       [&](TTestPlayableItem& item) {
         EXPECT_EQ(item.GetXML(false), ItemWithEnvelope(kStored));
         return 3;
       }},
      {"copied to other items, which own their envelopes",
       [&](TTestPlayableItem& item) {
         auto assigned = CreateObject<TTestPlayableItem>(f.instance);
         assigned->Assign(Supports<ISerializable>(item.shared_from_this()));
         auto clone = Supports<IPlaylistItem>(item.Clone());
         for (const auto& copy : {Ref<IPlaylistItem>(assigned), clone}) {
           EXPECT_EQ(copy->GetVolumeEnvelope()->GetXML(false), kStored);
           EXPECT_NE(copy->GetVolumeEnvelope(), item.GetVolumeEnvelope());
           copy->GetVolumeEnvelope()->Clear();
         }
         return 3;
       }},
      {"compared with an item whose points were added",
       [&](TTestPlayableItem& item) {
         auto added = CreateObject<TTestPlayableItem>(f.instance);
         added->SetTitle(QStringLiteral("T"));
         added->GetVolumeEnvelope()->AddPoint(10, -6, {});
         added->GetVolumeEnvelope()->AddPoint(5, -3, QStringLiteral("b"));
         added->GetVolumeEnvelope()->AddPoint(5, -9, QStringLiteral("c"));
         EXPECT_TRUE(item.Equals(added));
         EXPECT_EQ(item.GetHash(0), added->GetHash(0));
         return 3;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto item = CreateObject<TTestPlayableItem>(f.instance);
    item->LoadFromXML(ParseElement(ItemWithEnvelope(kStored)));
    const int expected = c.use(*item);
    EXPECT_EQ(item->GetVolumeEnvelope()->GetCount(), expected);
  }
}

}  // namespace
}  // namespace velora
