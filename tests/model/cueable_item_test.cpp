// Cue positions and the effective times derived from them, their stored forms old and new, cue
// data entries and cue sheets.
#include <gtest/gtest.h>

#include <QFile>

#include <array>
#include <latch>
#include <thread>

#include "framework/conversions.h"
#include "framework/time_values.h"
#include "item_test_support.h"

namespace velora {
namespace {

using namespace velora::test;

class CueableItemTest : public ::testing::Test {
protected:
  Ref<TTestCueableItem> NewItem(TTimeValue duration = 180) {
    auto item = CreateObject<TTestCueableItem>(f.instance);
    item->SetDuration(duration);
    return item;
  }
  void SetOptions(TGlobalOptions options) { f.instance->SetOptions(options); }

  TItemInstance f;
};

using TPositions = std::vector<std::pair<TCuePositionType, double>>;

TEST_F(CueableItemTest, EffectiveTimesFollowTheCuePositions) {
  struct Case {
    const char* name;
    TPositions positions;
    TGlobalOptions options;
    double playbackEnd, playbackDuration, displayEnd;
  };
  const std::vector<Case> cases = {
      {"all markers", {{ptCueIn, 2}, {ptCueOut, 175}, {ptStartNext, 170}, {ptFadeOut, 172}}, {}, 170, 168, 175},
      {"no markers", {}, {}, 180, 180, 180},
      {"start next before cue in", {{ptCueIn, 2}, {ptStartNext, 1}}, {goStartNextEffectiveEnd}, 180, 178, 1},
      {"start next before cue in, option off", {{ptCueIn, 2}, {ptStartNext, 1}}, {}, 180, 178, 180},
      {"fade out as display end", {{ptFadeOut, 150}}, {goFadeOutEffectiveEnd}, 150, 150, 150},
      {"start next wins over fade out", {{ptFadeOut, 150}, {ptStartNext, 160}},
       {goStartNextEffectiveEnd, goFadeOutEffectiveEnd}, 160, 160, 160},
      {"cue out before cue in", {{ptCueIn, 20}, {ptCueOut, 10}}, {}, 180, 160, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetOptions(c.options);
    auto item = NewItem();
    for (auto [type, value] : c.positions) item->SetCuePosition(type, value);
    EXPECT_DOUBLE_EQ(item->GetEffectivePlaybackEnd(), c.playbackEnd);
    EXPECT_DOUBLE_EQ(item->GetEffectivePlaybackDuration(), c.playbackDuration);
    EXPECT_DOUBLE_EQ(item->GetEffectiveDisplayEnd(), c.displayEnd);
    EXPECT_DOUBLE_EQ(item->GetEffectiveDisplayDuration(), std::max(0.0, c.displayEnd - item->GetCuePosition(ptCueIn)));
  }
}

TEST_F(CueableItemTest, TheFadeEndUsesTheDefaultFadeAndTheCueOut) {
  struct Case {
    const char* name;
    TPositions positions;
    TGlobalOptions options;
    double fadeEnd;
  };
  const std::vector<Case> cases = {
      {"cue out after the fade", {{ptFadeOut, 170}, {ptCueOut, 171}}, {}, 171},
      {"no cue out", {{ptFadeOut, 170}}, {}, 173},
      {"cue out before the fade out", {{ptFadeOut, 170}, {ptCueOut, 169}}, {}, 170},
      {"fade to cue out", {{ptFadeOut, 170}, {ptCueOut, 178}}, {goFadeOutToCueOut}, 178},
      {"fade end limited by cue out", {{ptFadeOut, 100}, {ptFadeEnd, 105}, {ptCueOut, 103}}, {}, 103},
      {"no fade out, no cue out", {}, {}, 180},
      {"no fade out, cue out", {{ptCueOut, 120}}, {}, 120},
  };
  f.instance->SetDefaultFadeDuration(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetOptions(c.options);
    auto item = NewItem();
    for (auto [type, value] : c.positions) item->SetCuePosition(type, value);
    EXPECT_DOUBLE_EQ(item->GetFadeEnd(), c.fadeEnd);
    EXPECT_DOUBLE_EQ(item->GetAudibleDuration(), c.fadeEnd);
  }
  auto own = NewItem();
  own->SetFadeDuration(5);
  own->SetCuePosition(ptFadeOut, 170);
  EXPECT_DOUBLE_EQ(own->GetFadeEnd(), 175);
}

TEST_F(CueableItemTest, PositionsAreWrittenAsMarkersOnlyWhenSet) {
  auto item = NewItem();
  EXPECT_FALSE(item->GetXML(false).contains(QStringLiteral("Markers")));
  EXPECT_FALSE(item->Save(0)->AsJSon(false, false).contains(QStringLiteral("Markers")));
  item->SetCuePosition(ptCueIn, 2.5);
  auto element = ParseElement(item->GetXML(false));
  EXPECT_EQ(ChildNames(element).last(), QStringLiteral("Markers"));
  auto markers = element->FindChildElement(QStringLiteral("Markers"));
  ASSERT_EQ(ChildNames(markers), QStringList{QStringLiteral("Marker")});
  auto marker = markers->FindChildElement(QStringLiteral("Marker"));
  EXPECT_EQ(marker->GetAttribute(QStringLiteral("Type")), QStringLiteral("CueIn"));
  EXPECT_EQ(marker->GetAttribute(QStringLiteral("Position")), QStringLiteral("2.500"));
  EXPECT_FALSE(item->GetFilteredXML(FILTER_ITEM_MARKERS).contains(QStringLiteral("Markers")));
}

TEST_F(CueableItemTest, OlderPositionFormsLoad) {
  struct Case {
    const char* name;
    QString body;
    TCuePositionType type;
    double value;
  };
  const std::vector<Case> cases = {
      {"markers", "<Markers><Marker Type=\"FadeOut\" Position=\"170.250\"/><Marker Type=\"Nope\" Position=\"1\"/></Markers>",
       ptFadeOut, 170.25},
      {"ramp element", "<Ramp><Value>12.5</Value></Ramp>", ptRamp1, 12.5},
      {"kind element", "<HookIn><Value>30</Value></HookIn>", ptHookIn, 30},
      // Kinds are read in any case; the old name of the first ramp only as it was written.
      {"kind in other case", "<Markers><Marker Type=\"startnext\" Position=\"7\"/></Markers>", ptStartNext, 7},
      {"old ramp name in other case", "<Markers><Marker Type=\"RAMP\" Position=\"7\"/></Markers>", ptRamp1, 0},
      {"marker entry of the cue data",
       "<CueData><CueDataItem Class=\"Marker\" Type=\"CueOut\" Position=\"99\"/></CueData>", ptCueOut, 99},
      {"unreadable position", "<Markers><Marker Type=\"CueIn\" Position=\"soon\"/></Markers>", ptCueIn, 0},
      {"position in the clock form", "<Markers><Marker Type=\"CueIn\" Position=\"0:01.500\"/></Markers>", ptCueIn, 1.5},
      {"kind element in other case", "<HOOKOUT><Value>31</Value></HOOKOUT>", ptHookOut, 31},
      {"name longer than any kind", "<Markers><Marker Type=\"StartNextX\" Position=\"7\"/></Markers>", ptStartNext, 0},
      {"name shorter than any kind", "<Markers><Marker Type=\"Cue\" Position=\"7\"/></Markers>", ptCueIn, 0},
      // The long s folds to "s".
      {"kind beyond ASCII", "<Markers><Marker Type=\"\u017FtartNext\" Position=\"8\"/></Markers>", ptStartNext, 8},
      // The forms are read in the order they stand, between the item's fields: the last one counts.
      {"kind element before markers",
       "<HookIn><Value>30</Value></HookIn><Title>T</Title><Markers><Marker Type=\"HookIn\" Position=\"31\"/></Markers>",
       ptHookIn, 31},
      {"markers before a kind element",
       "<Markers><Marker Type=\"HookIn\" Position=\"31\"/></Markers><Title>T</Title><HookIn><Value>30</Value></HookIn>",
       ptHookIn, 30},
      // A cue data entry's attributes in any order, the first of a name given twice counting; only
      // entries of the class "Marker", as written, are markers.
      {"cue data entry, attributes in other order",
       "<CueData><CueDataItem Position=\"99\" Type=\"CueOut\" Class=\"Marker\"/></CueData>", ptCueOut, 99},
      {"cue data entry of another class",
       "<CueData><CueDataItem Class=\"Other\" Type=\"CueOut\" Position=\"99\"/></CueData>", ptCueOut, 0},
      {"cue data entry of the class in other case",
       "<CueData><CueDataItem Class=\"marker\" Type=\"CueOut\" Position=\"99\"/></CueData>", ptCueOut, 0},
      {"cue data entry without a class", "<CueData><CueDataItem Type=\"CueOut\" Position=\"99\"/></CueData>",
       ptCueOut, 0},
      {"cue data entry without a position", "<CueData><CueDataItem Class=\"Marker\" Type=\"CueOut\"/></CueData>",
       ptCueOut, 0},
      {"cue data entry, a name given twice",
       "<CueData><CueDataItem Class=\"Marker\" Type=\"CueOut\" Position=\"99\" Position=\"98\" "
       "Type=\"CueIn\"/></CueData>",
       ptCueOut, 99},
      {"element of another name in the cue data",
       "<CueData><Marker Class=\"Marker\" Type=\"CueOut\" Position=\"1\"/>"
       "<CueDataItem Class=\"Marker\" Type=\"CueOut\" Position=\"99\"/></CueData>",
       ptCueOut, 99},
      {"markers among comments, instructions and text",
       "<Markers> <!--c--><?p x?><Marker Type=\"CueOut\" Position=\"4\"> </Marker>text<Marker Position=\"6\" "
       "Type=\"CueOut\"><![CDATA[x]]></Marker></Markers>",
       ptCueOut, 6},
      {"cue data entry after markers",
       "<Markers><Marker Type=\"CueOut\" Position=\"5\"/></Markers>"
       "<CueData><CueDataItem Class=\"Marker\" Type=\"CueOut\" Position=\"99\"/></CueData>",
       ptCueOut, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = NewItem();
    item->SetCuePosition(ptAnchor, 5);  // a load replaces every position
    item->LoadFromXML(ParseElement(QStringLiteral("<PlaylistItem Class=\"TestCueable\">%1</PlaylistItem>").arg(c.body)));
    EXPECT_DOUBLE_EQ(item->GetCuePosition(c.type), c.value);
    EXPECT_EQ(item->GetCuePosition(ptAnchor), 0);
    EXPECT_EQ(item->GetCueData()->GetCount(), 0);
  }
}

// In the tree form each marker is the number member of exactly its kind's key; other names (in
// other case, prefixes and longer names) and members of other kinds are passed over.
TEST_F(CueableItemTest, TreeMarkersAreReadByTheirExactKeys) {
  struct Case {
    const char* name;
    QString markers;
    TPositions expected;
  };
  const std::vector<Case> cases = {
      {"several kinds", "{\"Anchor\":3,\"CueIn\":0.5,\"FadeOut\":112,\"Ramp1\":12.25}",
       {{ptAnchor, 3}, {ptCueIn, 0.5}, {ptFadeOut, 112}, {ptRamp1, 12.25}}},
      {"other names around the keys",
       "{\"A\":1,\"Anchor\":3,\"Bogus\":1,\"Cue\":1,\"CueInX\":1,\"CueOut\":7,\"Zz\":1,\"cueIn\":9}",
       {{ptAnchor, 3}, {ptCueOut, 7}}},
      {"members of other kinds", "{\"CueIn\":\"2\",\"FadeIn\":true,\"HookIn\":{},\"Outro\":4}", {{ptOutro, 4}}},
      {"only the last key", "{\"StartNext\":110}", {{ptStartNext, 110}}},
      {"no markers", "{}", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = NewItem();
    item->SetCuePosition(ptLoopIn, 5);  // a load replaces every position
    item->Load(JSONToPersistentStorage(QStringLiteral("{\"Class\":\"TestCueable\",\"Markers\":%1}").arg(c.markers)));
    for (int type = ptCueIn; type <= ptAnchor; ++type) {
      double value = 0;
      for (const auto& [kind, position] : c.expected)
        if (kind == type) value = position;
      EXPECT_DOUBLE_EQ(item->GetCuePosition(TCuePositionType(type)), value) << type;
    }
  }
}

// Every kind's key is read in any case, as a marker and as an element of its own.
TEST_F(CueableItemTest, EveryKindLoadsInAnyCase) {
  for (int type = ptCueIn; type <= ptAnchor; ++type) {
    const QString key = TEnum<TCuePositionType>::ToKey(TCuePositionType(type));
    for (const QString& spelling : {key, key.toUpper(), key.toLower()}) {
      SCOPED_TRACE(spelling.toStdString());
      for (const QString& body : {QStringLiteral("<Markers><Marker Type=\"%1\" Position=\"4\"/></Markers>").arg(spelling),
                                  QStringLiteral("<%1><Value>4</Value></%1>").arg(spelling)}) {
        auto item = NewItem();
        item->LoadFromXML(ParseElement(QStringLiteral("<PlaylistItem Class=\"TestCueable\">%1</PlaylistItem>").arg(body)));
        EXPECT_DOUBLE_EQ(item->GetCuePosition(TCuePositionType(type)), 4) << body.toStdString();
      }
    }
  }
}

// A marker's kind and position read from its attributes, against the kinds' keys compared by full
// case folding (the old ramp name only as written) and the position read as text: every kind,
// near misses, other letters and case, every form of the position, attributes missing, extra and
// in other order.
TEST_F(CueableItemTest, MarkerAttributesReadAsTheirTexts) {
  auto kindOf = [](const QString& text) -> int {
    if (text == QStringLiteral("Ramp")) return ptRamp1;
    for (int type = ptCueIn; type <= ptAnchor; ++type)
      if (text.compare(TEnum<TCuePositionType>::ToKey(TCuePositionType(type)), Qt::CaseInsensitive) == 0) return type;
    return -1;
  };
  QStringList kinds = {QString(), QStringLiteral("Ramp"), QStringLiteral("ramp"), QStringLiteral("RAMP"),
                       QStringLiteral("Ramp4"), QStringLiteral("Ramp0"), QStringLiteral("Nope"), QStringLiteral("C"),
                       QStringLiteral("StartNextStartNext"), QStringLiteral("\u017FtartNext"),
                       QStringLiteral("Hoo\u212AIn"), QStringLiteral("Cue\u00CDn"), QStringLiteral("Cue In"),
                       QStringLiteral(" CueIn"), QStringLiteral("CueIn "), QStringLiteral("Cue-In"), QStringLiteral("@ueIn"),
                       QStringLiteral("[ueIn")};
  // Names of every length up to beyond the longest key, starting as keys do, and ASCII names of
  // sixteen bytes and more with a letter beyond ASCII after them.
  for (const QString& lengths : {QStringLiteral("StartNextFadeOutCueIn"), QStringLiteral("cueincueincueincuein"),
                                 QStringLiteral("AAAAAAAAAAAAAAAAAAAA")})
    for (qsizetype n = 1; n <= lengths.size(); ++n) kinds << lengths.left(n);
  kinds << QStringLiteral("StartNextStartNeſ") << QStringLiteral("StartNextStartNſ")
        << QStringLiteral("StartNexſ") << QStringLiteral("Rampſ") << QStringLiteral("Ramſ");
  for (int type = ptCueIn; type <= ptAnchor; ++type) {
    const QString key = TEnum<TCuePositionType>::ToKey(TCuePositionType(type));
    kinds << key << key.toUpper() << key.toLower() << key.left(key.size() - 1) << key + u'x' << key.mid(1);
    QString mixed = key;
    for (qsizetype i = 0; i < mixed.size(); i += 2) mixed[i] = mixed[i].isUpper() ? mixed[i].toLower() : mixed[i].toUpper();
    kinds << mixed;
    // One letter off, first, middle and last, and a letter next to A or Z in the table.
    for (qsizetype at : {qsizetype(0), key.size() / 2, key.size() - 1}) {
      QString off = key;
      off[at] = QChar(off[at].unicode() + 1);
      kinds << off;
      off[at] = QChar(key[at].unicode() ^ 0x20);  // case flipped, or a letter into a sign
      if (off[at].unicode() >= 0x20) kinds << off;
    }
  }
  const QStringList positions = {QStringLiteral("12.250"), QStringLiteral("0.500"), QStringLiteral("110.000"),
                                 QStringLiteral("-1.500"), QStringLiteral("30"), QStringLiteral("600000000"),
                                 QStringLiteral("1,5"), QStringLiteral("1.5e2"), QStringLiteral("2:03.250"),
                                 QStringLiteral("1:02:03"), QStringLiteral("soon"), QString(),
                                 QStringLiteral("922337203686.000"), QStringLiteral("1e300"), QStringLiteral("01.5"),
                                 QStringLiteral("12345678901234567.5"), QStringLiteral("99999999999999999999")};
  auto expectPositions = [&](const QString& markers, int type, const QString& position) {
    auto item = NewItem();
    item->SetCuePosition(ptAnchor, 5);  // a load replaces every position
    const QString stored =
        QStringLiteral("<PlaylistItem Class=\"TestCueable\"><Markers>%1</Markers></PlaylistItem>").arg(markers);
    double expected = 0;
    try {
      if (type >= 0) expected = StorageTextToTimeValue(false, position, 0);
    } catch (const std::exception&) {
      EXPECT_ANY_THROW(item->LoadFromXML(ParseElement(stored)));
      return;
    }
    item->LoadFromXML(ParseElement(stored));
    for (int t = ptCueIn; t <= ptAnchor; ++t)
      EXPECT_DOUBLE_EQ(item->GetCuePosition(TCuePositionType(t)), t == type ? expected : 0) << t;
  };
  auto escaped = [](const QString& text) { return text.toHtmlEscaped(); };
  for (const QString& kind : kinds) {
    SCOPED_TRACE(kind.toStdString());
    for (const QString& position : positions) {
      SCOPED_TRACE(position.toStdString());
      const int type = kindOf(kind);
      const QString k = escaped(kind), p = escaped(position);
      expectPositions(QStringLiteral("<Marker Type=\"%1\" Position=\"%2\"/>").arg(k, p), type, position);
      expectPositions(QStringLiteral("<Marker Position=\"%2\" Type=\"%1\"/>").arg(k, p), type, position);
      expectPositions(QStringLiteral("<Marker A=\"1\" Type=\"%1\" Pos=\"9\" Position=\"%2\" type=\"Anchor\" PositionX=\"8\"/>")
                          .arg(k, p),
                      type, position);
    }
    // A missing position is the empty text; a missing kind is no kind.
    expectPositions(QStringLiteral("<Marker Type=\"%1\"/>").arg(escaped(kind)), kindOf(kind), QString());
    expectPositions(QStringLiteral("<Marker Position=\"%1\"/>").arg(escaped(kind)), -1, QString());
  }
}

// Items loaded one after another, each with several markers: kinds in the order they are written,
// in other orders, repeated (the last one counts), in other case, unknown between them, left out,
// and the same lists again, so that each list follows each other one. Every item reads its own
// markers whatever the items before it held.
TEST_F(CueableItemTest, MarkerListsReadAlikeWhateverTheListsBeforeThem) {
  using TMarkers = std::vector<std::pair<QString, double>>;
  const std::vector<TMarkers> lists = {
      {{"CueIn", 0.5}, {"Ramp1", 12.25}, {"StartNext", 110}, {"FadeOut", 112}},
      {{"CueIn", 1.5}, {"Ramp1", 2.25}, {"StartNext", 3}, {"FadeOut", 4}},
      {{"FadeOut", 9}, {"StartNext", 8}, {"Ramp1", 7}, {"CueIn", 6}},
      {{"CueIn", 1}, {"StartNext", 2}, {"FadeOut", 3}},
      {{"Ramp1", 5}, {"Ramp1", 6}, {"CueIn", 7}, {"CueIn", 8}},
      {{"CUEIN", 1.25}, {"ramp1", 2.5}, {"Ramp", 3.5}, {"StartNex", 4}, {"StartNextX", 5}, {"", 6}},
      {{"Nope", 1}, {"CueIn", 2}, {"Ramp2", 3}, {"Anchor", 4}, {"CueOut", 5}},
      {{"Anchor", 1}, {"CueIn", 2}},
      {},
      {{"FadeIn", 1}, {"Ramp1", 2}, {"Ramp2", 3}, {"Ramp3", 4}, {"HookIn", 5}, {"HookFade", 6}, {"HookOut", 7},
       {"LoopIn", 8}, {"LoopOut", 9}, {"Outro", 10}, {"StartNext", 11}, {"FadeOut", 12}, {"FadeEnd", 13},
       {"CueOut", 14}, {"Anchor", 15}, {"CueIn", 16}},
  };
  auto kindOf = [](const QString& text) -> int {
    if (text == QStringLiteral("Ramp")) return ptRamp1;
    for (int type = ptCueIn; type <= ptAnchor; ++type)
      if (text.compare(TEnum<TCuePositionType>::ToKey(TCuePositionType(type)), Qt::CaseInsensitive) == 0) return type;
    return -1;
  };
  for (int round = 0; round < 2; ++round) {
    for (size_t first = 0; first < lists.size(); ++first) {
      for (size_t second = 0; second < lists.size(); ++second) {
        for (size_t index : {first, second}) {
          const TMarkers& list = lists[index];
          SCOPED_TRACE(testing::Message() << "round " << round << ", list " << index << " after " << first);
          QString markers;
          std::array<double, ptAnchor + 1> expected{};
          for (const auto& [kind, position] : list) {
            markers += QStringLiteral("<Marker Type=\"%1\" Position=\"%2\"/>").arg(kind, FloatToStr3(position));
            if (const int type = kindOf(kind); type >= 0) expected[size_t(type)] = position;
          }
          auto item = NewItem();
          item->LoadFromXML(ParseElement(
              QStringLiteral("<PlaylistItem Class=\"TestCueable\"><Markers>%1</Markers></PlaylistItem>").arg(markers)));
          for (int t = ptCueIn; t <= ptAnchor; ++t)
            EXPECT_DOUBLE_EQ(item->GetCuePosition(TCuePositionType(t)), expected[size_t(t)]) << t;
        }
      }
    }
  }
}

// Kind names with letters beyond ASCII find the kind that QString's case-insensitive compare finds:
// the long s and the Kelvin sign fold to ASCII letters, wherever they stand (first letter, within
// the first eight bytes or after them, all of them at once, in either case); letters that only look
// alike (fullwidth, accented, the dotted and dotless i) and names one letter too long or short
// find none.
TEST_F(CueableItemTest, KindNamesBeyondASCIIFoldAsQStringCompares) {
  auto kindOf = [](const QString& text) -> int {
    for (int type = ptCueIn; type <= ptAnchor; ++type)
      if (text.compare(TEnum<TCuePositionType>::ToKey(TCuePositionType(type)), Qt::CaseInsensitive) == 0) return type;
    return -1;
  };
  // Each letter that has a stand-in beyond ASCII, by its lower-case form.
  auto standIns = [](QChar c) -> std::vector<char16_t> {
    switch (c.toLower().unicode()) {
      case u's': return {u'\u017F'};            // long s: folds to s
      case u'k': return {u'\u212A'};            // Kelvin sign: folds to k
      case u'i': return {u'\u0130', u'\u0131'};  // dotted capital, dotless small: no simple folding to i
      case u'a': return {u'\u00E0', u'\uFF41'};  // accented, fullwidth
      default: return {char16_t(0xFF21 + (c.toUpper().unicode() - u'A'))};  // fullwidth capital
    }
  };
  QStringList names;
  for (int type = ptCueIn; type <= ptAnchor; ++type) {
    const QString key = TEnum<TCuePositionType>::ToKey(TCuePositionType(type));
    for (const QString& form : {key, key.toUpper(), key.toLower()}) {
      QString all = form;
      for (qsizetype at = 0; at < form.size(); ++at) {
        if (!form[at].isLetter()) continue;
        for (char16_t standIn : standIns(form[at])) {
          QString one = form;
          one[at] = QChar(standIn);
          names << one << one + u'\u017F' << one.left(one.size() - 1);
          if (form[at].toLower() == u's' || form[at].toLower() == u'k') all[at] = QChar(standIn);
        }
      }
      names << all << all + u's' << u'\u017F' + all;
    }
  }
  // A stand-in at the start of names that start no key, and a name all stand-ins.
  names << QStringLiteral("\u017Fs") << QStringLiteral("\u212Aey") << QStringLiteral("\u017F\u017F\u017F\u017F\u017F\u017F\u017F\u017F\u017F");
  int folded = 0;
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const int type = kindOf(name);
    folded += type >= 0 && name.toLatin1() != name.toUtf8();
    auto item = NewItem();
    item->SetCuePosition(ptAnchor, 5);  // a load replaces every position
    item->LoadFromXML(ParseElement(
        QStringLiteral("<PlaylistItem Class=\"TestCueable\"><Markers><Marker Type=\"%1\" Position=\"8.500\"/></Markers></PlaylistItem>")
            .arg(name)));
    for (int t = ptCueIn; t <= ptAnchor; ++t) EXPECT_EQ(item->GetCuePosition(TCuePositionType(t)), t == type ? 8.5 : 0) << t;
  }
  // The table holds names beyond ASCII that do find their kind, not only ones that find none.
  EXPECT_GT(folded, 0);
}

TEST_F(CueableItemTest, ChangesReportTheirBitsOncePerUpdate) {
  struct Case {
    const char* name;
    std::function<void(TTestCueableItem&)> change;
    uint32_t bits;
  };
  const std::vector<Case> cases = {
      {"cue position", [](auto& i) { i.SetCuePosition(ptCueIn, 3); }, CHANGE_ITEM_CUEPOSITION},
      {"tiny cue position", [](auto& i) { i.SetCuePosition(ptCueIn, 0.0004); }, 0},
      {"tempo", [](auto& i) { i.SetTempo(2); }, CHANGE_ITEM_TEMPO},
      {"cue data entry", [](auto& i) { i.GetCueData()->Add(CreateObject<TTrackCueDataItem>(i.GetInstance(), 3.0)); },
       CHANGE_ITEM_CUEDATA},
      {"positions and entry in one update",
       [](auto& i) {
         TUpdateScope update(i);
         i.SetCuePosition(ptCueIn, 1);
         i.SetCuePosition(ptCueOut, 100);
         i.GetCueData()->Add(CreateObject<TTrackCueDataItem>(i.GetInstance(), 3.0));
       },
       CHANGE_ITEM_CUEPOSITION | CHANGE_ITEM_CUEDATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = NewItem();
    TChangeWatch watch(f.instance, *item);
    c.change(*item);
    EXPECT_EQ(watch.Settled(),
              c.bits ? QStringList{QStringLiteral("PLAYLISTITEM_CHANGE:%1").arg(c.bits)} : QStringList{});
  }
}

TEST_F(CueableItemTest, CueDataEntriesRoundTripAndShareTheItemsLock) {
  auto item = NewItem();
  auto track = CreateObject<TTrackCueDataItem>(f.instance, 12.0);
  track->SetTitle(QStringLiteral("Song"));
  track->SetArtist(QStringLiteral("Band"));
  item->GetCueData()->Add(track);
  auto actions = CreateObject<TActionsCueDataItem>(f.instance, 30.0);
  item->GetCueData()->Add(actions);
  EXPECT_EQ(track->GetMutex(), item->GetMutex());
  EXPECT_EQ(track->GetParameters(), QStringLiteral("Band - Song"));
  EXPECT_EQ(track->GetDescription(), QStringLiteral("Track Marker"));
  EXPECT_EQ(actions->GetDescription(), QStringLiteral("Action List"));

  const QString xml = item->GetXML(false);
  EXPECT_TRUE(xml.contains(QStringLiteral("<CueDataItem Class=\"Track\" Position=\"12.000\">"))) << xml.toStdString();
  auto back = NewItem();
  back->LoadFromXML(ParseElement(xml));
  ASSERT_EQ(back->GetCueData()->GetCount(), 2);
  auto backTrack = std::dynamic_pointer_cast<ITrackCueDataItem>(back->GetCueData()->GetItem(0));
  ASSERT_NE(backTrack, nullptr);
  EXPECT_EQ(backTrack->GetTitle(), QStringLiteral("Song"));
  EXPECT_DOUBLE_EQ(back->GetCueData()->GetItem(1)->GetPosition(), 30);
  EXPECT_TRUE(back->Equals(item));
  EXPECT_FALSE(item->GetFilteredXML(FILTER_ITEM_CUEDATA).contains(QStringLiteral("CueData")));

  auto captions = CreateObject<TTrackCueDataItem>(f.instance);
  captions->SetTitle(QStringLiteral("Only title"));
  EXPECT_EQ(captions->GetParameters(), QStringLiteral("Only title"));
}

TEST_F(CueableItemTest, CueSheetsLoadWithOrWithoutIndentedLines) {
  const QByteArray indented =
      "TITLE \"Show\"\nPERFORMER \"Host\"\nFILE \"show.wav\" WAVE\n"
      "  TRACK 01 AUDIO\n    TITLE \"First \"quoted\" song\"\n    PERFORMER \"Band\"\n    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    REM FILENAME \"b.mp3\"\n    REM ID \"77\"\n  INDEX 01 03:25:45\n";
  QByteArray flat = indented;
  flat.replace("    ", "").replace("  ", "");
  for (const QByteArray& sheet : {indented, flat}) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("show.cue"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sheet);
    file.close();
    auto cueData = CreateObject<TCueData>(f.instance);
    cueData->Add(CreateObject<TTrackCueDataItem>(f.instance, 1.0));  // replaced by the sheet
    cueData->LoadFromCueSheet(path);
    ASSERT_EQ(cueData->GetCount(), 2) << sheet.toStdString();
    auto first = std::dynamic_pointer_cast<ITrackCueDataItem>(cueData->GetItem(0));
    auto second = std::dynamic_pointer_cast<ITrackCueDataItem>(cueData->GetItem(1));
    EXPECT_EQ(first->GetTitle(), QStringLiteral("First \"quoted\" song"));
    EXPECT_EQ(first->GetArtist(), QStringLiteral("Band"));
    EXPECT_EQ(first->GetPosition(), 0);
    EXPECT_EQ(second->GetTitle(), QStringLiteral("Second"));
    EXPECT_EQ(second->GetFilename(), QStringLiteral("b.mp3"));
    EXPECT_EQ(second->GetDatabaseID(), QStringLiteral("77"));
    EXPECT_NEAR(second->GetPosition(), 205.6, 1e-9);
  }
}

// The envelope, the icon and the cue data of an item, each made on first need.
struct TLazyPart {
  const char* name;
  const char* element;
  std::function<void(TTestCueableItem&)> fill;
  std::function<int(TTestCueableItem&)> size;
  std::function<const void*(TTestCueableItem&)> object;
};

const std::vector<TLazyPart>& LazyParts() {
  static const std::vector<TLazyPart> parts = {
      {"envelope", "<VolumeEnvelope>", [](auto& i) { i.GetVolumeEnvelope()->AddPoint(2, -6, {}); },
       [](auto& i) { return i.GetVolumeEnvelope()->GetCount(); },
       [](auto& i) -> const void* { return i.GetVolumeEnvelope().get(); }},
      {"icon", "<IconData>", [](auto& i) { i.GetIconData()->SetBase64String(QStringLiteral("AAEC")); },
       [](auto& i) { return int(i.GetIconData()->GetSize()); },
       [](auto& i) -> const void* { return i.GetIconData().get(); }},
      {"cue data", "<CueData>",
       [](auto& i) {
         auto track = CreateObject<TTrackCueDataItem>(i.GetInstance(), 12.0);
         track->SetTitle(QStringLiteral("Song"));
         i.GetCueData()->Add(track);
       },
       [](auto& i) { return i.GetCueData()->GetCount(); },
       [](auto& i) -> const void* { return i.GetCueData().get(); }},
  };
  return parts;
}

// Most items have no envelope, icon or cue data: an item that has not made them reads, writes,
// compares, hashes and copies as one whose parts are made and empty.
TEST_F(CueableItemTest, PartsMadeOnFirstNeedBehaveAsEmptyParts) {
  for (const TLazyPart& part : LazyParts()) {
    SCOPED_TRACE(part.name);
    auto with = NewItem();
    part.fill(*with);
    const QString xml = with->GetXML(false);
    ASSERT_TRUE(xml.contains(QLatin1String(part.element))) << xml.toStdString();

    auto plain = NewItem();
    auto made = NewItem();
    EXPECT_EQ(part.size(*made), 0);
    EXPECT_EQ(made->GetXML(false), plain->GetXML(false));
    EXPECT_TRUE(made->Equals(plain));
    EXPECT_EQ(made->GetHash(0), plain->GetHash(0));

    // Loads make the part for a stored value and empty a part made before.
    auto loaded = NewItem();
    loaded->LoadFromXML(ParseElement(xml));
    EXPECT_GT(part.size(*loaded), 0);
    EXPECT_TRUE(loaded->Equals(with));
    loaded->LoadFromXML(ParseElement(plain->GetXML(false)));
    EXPECT_EQ(part.size(*loaded), 0);
    auto fromTree = NewItem();
    fromTree->Load(with->Save(0));
    EXPECT_TRUE(fromTree->Equals(with));
    fromTree->Load(plain->Save(0));
    EXPECT_EQ(part.size(*fromTree), 0);

    // Copies into and from items that have not made the part; a copy never shares it.
    auto assigned = NewItem();
    assigned->Assign(with);
    EXPECT_GT(part.size(*assigned), 0);
    EXPECT_NE(part.object(*assigned), part.object(*with));
    assigned->Assign(NewItem());
    EXPECT_EQ(part.size(*assigned), 0);
    EXPECT_TRUE(assigned->Equals(plain));
    auto clone = std::dynamic_pointer_cast<TTestCueableItem>(with->Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->Equals(with));
  }
}

// Two threads that ask an item for a part it has not made yet get the same part.
TEST_F(CueableItemTest, APartAskedForByTwoThreadsAtOnceIsMadeOnce) {
  for (const TLazyPart& part : LazyParts()) {
    SCOPED_TRACE(part.name);
    for (int round = 0; round < 50; ++round) {
      auto item = NewItem();
      std::latch start(2);
      const void* seen[2] = {};
      auto ask = [&](int n) {
        start.arrive_and_wait();
        seen[n] = part.object(*item);
      };
      std::thread other(ask, 1);
      ask(0);
      other.join();
      ASSERT_NE(seen[0], nullptr);
      ASSERT_EQ(seen[0], seen[1]);
      EXPECT_EQ(part.object(*item), seen[0]);
    }
  }
}

// A cue data entry's change reaches the list through its queue, on the dispatcher's thread, and the
// list then marks its item changed: the item dropped meanwhile on this thread is never called while
// its destruction runs (ThreadSanitizer reports such a call as a race on the object's table pointer).
// The pause only lets the change be heard before the drop, with nothing on this thread that waits
// for it (a wait would order the two threads and hide the fault); the test holds however it falls.
TEST_F(CueableItemTest, AnItemDroppedWhileItsCueDataHearsOfAnEntryIsLeftAlone) {
  for (int round = 0; round < 100; ++round) {
    auto item = NewItem();
    auto track = CreateObject<TTrackCueDataItem>(item->GetInstance(), 12.0);
    item->GetCueData()->Add(track);
    track->SetTitle(QStringLiteral("Song %1").arg(round));
    if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    item.reset();
  }
  // The last deliveries, which find their list gone, end before the fixture does.
  auto last = NewItem();
  auto track = CreateObject<TTrackCueDataItem>(last->GetInstance(), 1.0);
  last->GetCueData()->Add(track);
  const int32_t before = last->GetUpdateState();
  track->SetTitle(QStringLiteral("Last"));
  EXPECT_TRUE(PumpUntil([&] { return last->GetUpdateState() != before; }));
}

TEST_F(CueableItemTest, CopiesTakeThePositions) {
  auto item = NewItem();
  item->SetCuePosition(ptHookIn, 42);
  item->SetTempo(1.5);
  auto assigned = NewItem();
  assigned->Assign(item);
  EXPECT_EQ(assigned->GetCuePosition(ptHookIn), 42);
  EXPECT_EQ(assigned->GetTempo(), 1.5f);
  auto clone = std::dynamic_pointer_cast<IPlaylistItem>(item->Clone());
  EXPECT_EQ(clone->GetCuePosition(ptHookIn), 42);
  EXPECT_EQ(clone->GetCapabilities(), (TPlaylistItemCapabilities{picPlayable, picCueable}));
  auto tree = NewItem();
  tree->Load(item->Save(0));
  EXPECT_EQ(tree->GetCuePosition(ptHookIn), 42);
  EXPECT_TRUE(tree->Equals(item));
}

}  // namespace
}  // namespace velora
