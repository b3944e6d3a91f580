// Hour, music and transition templates: the kinds as created, the XML and tree forms with the
// older forms they still read, and the hour template's time calculation.
#include <gtest/gtest.h>

#include "exchange/playlist_import.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/xml_document.h"
#include "musicdb/db_templates.h"

namespace velora {
namespace {

// Builds templates in memory and checks their defaults, their stored forms and their calculated
// times, without a database. The form tests write a template, read it into a fresh object and
// compare with Equals, or read hand-written XML and JSON to pin how older or faulty input is
// taken. The time tests build a list of dummy items from plain figures and then read the metadata
// that the template keeps beside each item. Fix times are fractions of a day in the items, while
// the calculated figures are seconds.
Ref<TDBTemplate> TemplateFromXML(const QString& xml) {
  auto t = CreateObject<TDBTemplate>(nullptr);
  t->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
  return t;
}

// Pins what a newly created object holds before anything is loaded. Stored forms may lack these
// fields, so a changed default can change how such a template reads.
TEST(DBTemplateKinds, AsCreated) {
  auto random = CreateObject<TRandomDBTemplateItem>(nullptr);
  EXPECT_EQ(random->GetFolder(), QStringLiteral("unsorted"));
  EXPECT_FALSE(random->GetInfinite());
  EXPECT_TRUE(CreateObject<TRandomFillDBTemplateItem>(nullptr)->GetInfinite());
  EXPECT_TRUE(CreateObject<TMusicFillDBTemplateItem>(nullptr)->GetInfinite());
  auto oneSong = CreateObject<TMusicOneSongDBTemplateItem>(nullptr);
  EXPECT_EQ(oneSong->GetDuration(), 210);
  EXPECT_EQ(oneSong->GetField(QStringLiteral("Block")).toInt(), 1);

  struct Marker {
    Ref<IBaseDummyDBTemplateItem> item;
    const char* title;
    // A fraction of a day: 1.0 / 24 is one hour, so the end marker sits 3600 seconds after the
    // start marker at 0.
    double fixTime;
  } const markers[] = {{CreateObject<TStartOfHourDBTemplateItem>(nullptr), "Start of hour", 0},
                       {CreateObject<TEndOfHourDBTemplateItem>(nullptr), "End of hour", 1.0 / 24}};
  for (const Marker& m : markers) {
    SCOPED_TRACE(m.title);
    EXPECT_EQ(m.item->GetItemTitle(), QString::fromLatin1(m.title));
    EXPECT_EQ(m.item->GetTiming(), timHard);
    EXPECT_DOUBLE_EQ(m.item->GetFixTime(), m.fixTime);
    EXPECT_EQ(m.item->GetOptions(), TDBTemplateItemOptions({tioPreventFloat}));
    // The comparison is exact, so a capability added to the markers has to be added here too.
    EXPECT_EQ(m.item->GetCapabilities(), TDBTemplateItemCapabilities({ticTiming, ticOpenerCloser}));
  }

  auto block = CreateObject<TDBMusicBlockConfig>(nullptr);
  EXPECT_EQ(block->GetField(QStringLiteral("Source")).toInt(), msInternal);
  EXPECT_EQ(block->GetField(QStringLiteral("Mode")).toInt(), mbmExactRepeat);
  EXPECT_EQ(
      CreateObject<TDBMusicBlockConfigItem>(nullptr)->GetField(QStringLiteral("Mode")).toInt(),
      imFolder);
  auto rule = CreateObject<TDBTransitionRule>(nullptr);
  EXPECT_EQ(rule->GetField(QStringLiteral("MusicItemCount")).toInt(), 1);
  // Capitalised here, whereas the random item above starts with "unsorted"; both comparisons are
  // case-sensitive.
  EXPECT_EQ(rule->GetField(QStringLiteral("Folder")).toString(), QStringLiteral("Unsorted"));
}

// One item of each kind, every one with fields away from their defaults.
Ref<TDBTemplate> TemplateOfAllKinds() {
  auto t = CreateObject<TDBTemplate>(nullptr);
  t->SetName(QStringLiteral("Morning"));
  t->SetDescription(QStringLiteral("Weekdays"));
  t->SetOptions({toAutoFloat});
  // A single '0' among 168 '1's makes the mask differ from a uniform one, and a shift by even one
  // place breaks the comparison after a round trip.
  QString mask(168, u'1');
  mask[30] = u'0';
  // The order matters: the round trip test takes the region container from index 12. A kind added
  // here also needs the loop bound and the expected count of 14 raised.
  const QString ids[] = {"Random",
                         "RandomFill",
                         "Specific",
                         "MusicOneSong",
                         "MusicBlock",
                         "MusicFill",
                         "Dummy",
                         "StartOfHour",
                         "EndOfHour",
                         "SubPlaylistContainer",
                         "NextFromSubPlaylist",
                         "AllFromSubPlaylist",
                         "RegionContainer",
                         "Advertising"};
  TDBTemplate* raw = t.get();
  for (int i = 0; i < 14; ++i) {
    // Made as a load would make them: by class identifier.
    auto xml =
        QStringLiteral("<DBTemplate><DBTemplateItem Class=\"%1\"/></DBTemplate>").arg(ids[i]);
    auto one = TemplateFromXML(xml);
    // Checked before the item is used, because an identifier that fails to load would otherwise be
    // noticed only by a bad access.
    EXPECT_EQ(one->GetCount(), 1) << ids[i].toStdString();
    auto item = one->GetItem(0);
    EXPECT_EQ(item->GetImplementor()->GetObjectClassID(), ids[i]);
    // Duration, opener and frame depend on the index, so two items that change places no longer
    // compare equal. The item at index 3, for example, has duration 13, opener "o3" and frame 3.
    item->SetDuration(10 + i);
    item->SetOpener(QStringLiteral("o%1").arg(i));
    item->SetHourRestrictions(mask);
    item->SetFixTimeFrame(i);
    item->SetOptions({tioContainerIfMany});
    item->SetField(QStringLiteral("ExtraDuration"), 1.5);
    // The casts ask which interfaces an item has, not which class it is, so one item can pass
    // through several of these blocks and gets the fields of every interface it supports.
    if (auto r = std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(item)) {
      r->SetFolder(QStringLiteral("Pop"));
      r->GetAttributes()->SetValue(QStringLiteral("Mood"), QStringLiteral("Up"));
    }
    if (auto s = std::dynamic_pointer_cast<ISpecificDBTemplateItem>(item))
      s->SetItem(QStringLiteral("42"));
    if (auto d = std::dynamic_pointer_cast<IBaseDummyDBTemplateItem>(item))
      d->SetItemColor(0x123456);
    if (auto s = std::dynamic_pointer_cast<ISubPlaylistDBTemplateItem>(item)) s->SetSubPlaylist(4);
    if (auto r = std::dynamic_pointer_cast<IRegionContainerDBTemplateItem>(item)) {
      r->SetSubPlaylist(2, 5);
      // 255 is the highest region accepted, so the mapping is filled near both ends of its range
      // with a gap between.
      r->SetSubPlaylist(255, 9);
      r->SetAutoFillMethod(afmFillerFadeOut);
    }
    if (std::dynamic_pointer_cast<IMusicDBTemplateItem>(item) ||
        std::dynamic_pointer_cast<IAdvertisingDBTemplateItem>(item))
      item->SetField(QStringLiteral("Block"), 3);
    // The item sits in the list of the temporary template, which ends with this pass, so a copy
    // goes into the result.
    raw->Add(item->Clone());
  }
  return t;
}

// XML and tree are separate ways of storing, and each is read into its own new template, so a
// field missing from one form cannot be covered by the other.
TEST(DBTemplateForms, AllKindsRoundTripThroughXMLAndTheTree) {
  auto t = TemplateOfAllKinds();
  ASSERT_EQ(t->GetCount(), 14);
  const QString xml = t->GetXML(false);
  EXPECT_TRUE(xml.startsWith(QStringLiteral("<DBTemplate "))) << xml.toStdString();
  EXPECT_TRUE(xml.contains(QStringLiteral("<DBTemplateItem Class=\"RegionContainer\"")));
  // The masks differ from the default, so they have to be written out; this checks that they
  // appear as an element of their own.
  EXPECT_TRUE(xml.contains(QStringLiteral("<HourRestrictions>")));
  auto fromXML = TemplateFromXML(xml);
  EXPECT_TRUE(fromXML->Equals(t)) << fromXML->Save(0)->AsJSon(false, false).toStdString();
  auto fromTree = CreateObject<TDBTemplate>(nullptr);
  fromTree->Load(t->Save(0));
  EXPECT_TRUE(fromTree->Equals(t));
  auto region = std::dynamic_pointer_cast<IRegionContainerDBTemplateItem>(fromTree->GetItem(12));
  ASSERT_TRUE(region);
  EXPECT_EQ(region->GetSubPlaylist(2), 5);
  EXPECT_EQ(region->GetSubPlaylist(255), 9);
  // A region without a mapping answers 0 and does not fail; only a region outside the range, such
  // as 256, throws.
  EXPECT_EQ(region->GetSubPlaylist(1), 0);
  EXPECT_THROW(region->GetSubPlaylist(256), ERangeError);
}

// Older identifiers with "Category" in them must load as the "SubPlaylist" kinds, and an empty or
// absent class loads as Random. The loaded object reports the current identifier, so that is what
// its implementor is asked for.
TEST(DBTemplateForms, OlderClassIdentifiersAndRandomItemElements) {
  struct Case {
    const char* stored;
    const char* loaded;
  } const cases[] = {{"", "Random"},
                     {"AllFromCategory", "AllFromSubPlaylist"},
                     {"NextFromCategory", "NextFromSubPlaylist"},
                     {"CategoryContainer", "SubPlaylistContainer"},
                     {"Specific", "Specific"}};
  for (const Case& c : cases) {
    auto t = TemplateFromXML(
        QStringLiteral("<DBTemplate><DBTemplateItem Class=\"%1\"/></DBTemplate>").arg(c.stored));
    ASSERT_EQ(t->GetCount(), 1) << c.stored;
    EXPECT_EQ(t->GetItem(0)->GetImplementor()->GetObjectClassID(), QString::fromLatin1(c.loaded));
  }
  // Without any class attribute at all, too; the folder and type as child elements.
  auto t = TemplateFromXML(QStringLiteral(
      "<DBTemplate><DBTemplateItem><Folder>Oldies</Folder><Type>Jingle</Type></DBTemplateItem>"
      "<DBTemplateItem Class=\"Random\"><Type>NoSuchType</Type></DBTemplateItem></DBTemplate>"));
  // Both items must load: the unknown type in the second falls back to pitUnknown and does not
  // cause the item to be dropped.
  ASSERT_EQ(t->GetCount(), 2);
  auto first = std::dynamic_pointer_cast<IRandomDBTemplateItem>(t->GetItem(0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetFolder(), QStringLiteral("Oldies"));
  EXPECT_EQ(first->GetItemType(), pitJingle);
  EXPECT_EQ(std::dynamic_pointer_cast<IRandomDBTemplateItem>(t->GetItem(1))->GetItemType(),
            pitUnknown);
}

// Mapping elements take precedence: once one is present, CategoryMapping is ignored, so region 3
// stays 0 in the first row, and it is read only when it stands alone, as in the second. A region
// that is missing or not a number becomes 1. Numbers out of range are moved to the nearest end,
// 300 to 255 and 0 to 1. A mapping without a sub-playlist gives 0.
TEST(DBTemplateForms, RegionMapping) {
  struct Case {
    const char* content;
    std::vector<std::pair<int, int>> expected;  // region, sub-playlist
  } const cases[] = {
      {R"(<Mapping Region="2" SubPlaylist="6"/><CategoryMapping Region="3" Category="7"/>)",
       {{2, 6}, {3, 0}}},
      {R"(<CategoryMapping Region="3" Category="7"/>)", {{3, 7}}},
      {R"(<Mapping SubPlaylist="8"/>)", {{1, 8}}},
      {R"(<Mapping Region="x" SubPlaylist="8"/>)", {{1, 8}}},
      {R"(<Mapping Region="300" SubPlaylist="4"/>)", {{255, 4}}},
      {R"(<Mapping Region="0" SubPlaylist="4"/>)", {{1, 4}}},
      {R"(<Mapping Region="5"/>)", {{5, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    auto t =
        TemplateFromXML(QStringLiteral("<DBTemplate><DBTemplateItem "
                                       "Class=\"RegionContainer\">%1</DBTemplateItem></DBTemplate>")
                            .arg(QString::fromLatin1(c.content)));
    auto item = std::dynamic_pointer_cast<IRegionContainerDBTemplateItem>(t->GetItem(0));
    ASSERT_TRUE(item);
    // The region goes into the failure message, because one row can check several.
    for (auto [region, sub] : c.expected) EXPECT_EQ(item->GetSubPlaylist(region), sub) << region;
  }
}

// The XML mixes attributes and child elements for the fields of one entry, and both must be read.
TEST(DBMusicTemplateForms, BlocksImportSettingsAndRules) {
  auto m = CreateObject<TDBMusicTemplate>(nullptr);
  m->LoadFromXML(
      CreateXMLDocFromXML(
          QStringLiteral(
              "<DBMusicTemplate Name=\"M\"><BlockConfig Block=\"3\" Source=\"Hybrid\">"
              "<BlockConfigItem "
              "Folder=\"Rock\"><Mode>SpecificItem</Mode><Item>12</Item></BlockConfigItem>"
              "</BlockConfig><BlockConfig Block=\"17\"><BlockConfigItem/></BlockConfig>"
              "<BlockConfig Block=\"x\"><BlockConfigItem/></BlockConfig></DBMusicTemplate>"))
          ->GetDocumentElement());
  // Blocks run from 1 to 16. The entries under "17" and "x" must vanish: moved to the nearest
  // valid number they would show up as a count of 1 in block 16 or block 1.
  for (int b = 1; b <= 16; ++b) EXPECT_EQ(m->GetBlockConfig(b)->GetCount(), b == 3 ? 1 : 0) << b;
  EXPECT_EQ(m->GetBlockConfig(3)->GetField(QStringLiteral("Source")).toInt(), msHybrid);
  auto entry = m->GetBlockConfig(3)->GetItem(0);
  EXPECT_EQ(entry->GetField(QStringLiteral("Mode")).toInt(), imSpecificItem);
  EXPECT_EQ(entry->GetField(QStringLiteral("Item")).toString(), QStringLiteral("12"));
  // Asking for a block outside the range throws, whereas loading one above was passed over
  // silently.
  EXPECT_THROW(m->GetBlockConfig(0), ERangeError);
  EXPECT_THROW(m->GetBlockConfig(17), ERangeError);

  // XML and tree forms keep every block, the settings and the rules.
  auto rule = CreateObject<TDBTransitionRule>(nullptr);
  // A field away from its default shows that the rule's content is kept and not just the number of
  // rules.
  rule->SetField(QStringLiteral("Item1AttributeName"), QStringLiteral("Tempo"));
  m->GetTransitionRules()->Add(rule);
  m->GetImportSettings()->SetSourceFolder(QStringLiteral("/logs"));
  auto fromXML = CreateObject<TDBMusicTemplate>(nullptr);
  fromXML->LoadFromXML(m->GetXMLDoc()->GetDocumentElement());
  EXPECT_TRUE(fromXML->Equals(m)) << fromXML->Save(0)->AsJSon(false, false).toStdString();
  auto fromTree = CreateObject<TDBMusicTemplate>(nullptr);
  fromTree->Load(m->Save(0));
  EXPECT_TRUE(fromTree->Equals(m));
  // Equals already covers these counts; they are checked directly as well so that the result does
  // not rest on the comparison alone.
  EXPECT_EQ(fromTree->GetBlockConfig(3)->GetCount(), 1);
  EXPECT_EQ(fromTree->GetTransitionRules()->GetCount(), 1);

  // The import settings: the template's own members, then its "ImportSettings" member.
  struct Case {
    const char* json;
    const char* folder;
  } const cases[] = {
      {R"({"SourceFolder":"/own"})", "/own"},
      {R"({"ImportSettings":{"SourceFolder":"/nested"}})", "/nested"},
      {R"({"SourceFolder":"/own","ImportSettings":{"SourceFolder":"/nested"}})", "/nested"},
      {R"({"BlockConfig":[null,{"Items":[{}]},{"Items":[]}]})", ""}};
  // When both places give a source folder, the nested one wins because it is read second. The last
  // row has a null in the block array, which must load without failing and leave the folder empty.
  for (const Case& c : cases) {
    auto t = CreateObject<TDBMusicTemplate>(nullptr);
    t->Load(JSONToPersistentStorage(QString::fromLatin1(c.json)));
    EXPECT_EQ(t->GetImportSettings()->GetSourceFolder(), QString::fromLatin1(c.folder)) << c.json;
  }
  auto t = CreateObject<TDBMusicTemplate>(nullptr);
  t->Load(JSONToPersistentStorage(
      QStringLiteral(R"({"BlockConfig":[{"Items":[{}]},{"Items":[{},{}]}]})")));
  // The array index is the block number: element 0 has one entry and element 1 has two, so a count
  // of 2 in block 1 shows that the array is not shifted by one.
  EXPECT_EQ(t->GetBlockConfig(1)->GetCount(), 2);

  auto transition = CreateObject<TDBTransitionTemplate>(nullptr);
  transition->GetRules()->Add(CreateObject<TDBTransitionRule>(nullptr));
  auto copy = CreateObject<TDBTransitionTemplate>(nullptr);
  copy->LoadFromXML(transition->GetXMLDoc()->GetDocumentElement());
  EXPECT_EQ(copy->GetRules()->GetCount(), 1);
}

// --- the time calculation --------------------------------------------------------------------

struct TPos {
  // Timing and duration must be given in each row; the other members have defaults, so a plain
  // item needs only those two. The fix time is in seconds here for easy reading.
  TTiming timing;
  double duration;
  bool infinite = false;
  double fixSeconds = 0;
  int frame = 0;
};
// Expected results for one item, in seconds. The underrun is the empty time just before the item;
// an offset of -1 marks an item that gets no place at all.
struct TFigures {
  double offset, duration, underrun;
  TDBTemplateItemStatusFlags flags;
};

Ref<TDBTemplate> TemplateOf(const std::vector<TPos>& positions) {
  auto t = CreateObject<TDBTemplate>(nullptr);
  // The scope lasts until the function returns, so the items are added as one update and the
  // caller sees the figures after it has ended.
  TUpdateScope update(*t);
  for (const TPos& p : positions) {
    auto item = CreateObject<TDummyDBTemplateItem>(nullptr);
    item->SetTiming(p.timing);
    item->SetDuration(p.duration);
    item->SetInfinite(p.infinite);
    // Seconds become a fraction of a day: 1800 / 86400 is half an hour.
    item->SetFixTime(p.fixSeconds / 86400);
    item->SetFixTimeFrame(p.frame);
    t->Add(item);
  }
  return t;
}

// An infinite item takes the time up to the next fixed start: beginning at 100 with a hard item at
// 1200 it lasts 1100, and the normal items between them overflow. Back-timed items are placed
// backwards from the hard item: 1800 - 60 = 1740, then 1740 - 60 = 1680. The first of them carries
// the gap, 1680 - 100 = 1580.
TEST(DBTemplateTimes, Calculation) {
  const TDBTemplateItemStatusFlags none, fixed{tisfFixedStart}, overflow{tisfOverflow};
  struct Case {
    const char* name;
    std::vector<TPos> positions;
    std::vector<TFigures> expected;
  } const cases[] = {
      {"a hard first item", {{timHard, 60, false, 300}}, {{300, 60, 300, fixed}}},
      {"after an infinite item",
       {{timNormal, 100},
        {timNormal, 0, true},
        {timNormal, 60},
        {timNormal, 60},
        {timHard, 30, false, 1200}},
       {{0, 100, 0, none},
        {100, 1100, 0, none},
        {-1, 0, 0, overflow},
        {-1, 0, 0, overflow},
        {1200, 30, 0, fixed}}},
      {"back-timed before a hard item",
       {{timNormal, 100}, {timBacktimed, 60}, {timBacktimed, 60}, {timHard, 10, false, 1800}},
       {{0, 100, 0, none}, {1680, 60, 1580, fixed}, {1740, 60, 0, fixed}, {1800, 10, 0, fixed}}},
      {"soft with a frame after an overrun",
       {{timNormal, 630}, {timSoft, 60, false, 600, 20}},
       {{0, 620, 0, none}, {620, 60, 0, fixed}}},
      {"soft without a frame",
       {{timNormal, 630}, {timSoft, 60, false, 600, 0}},
       {{0, 630, 0, none}, {630, 60, 0, fixed}}},
      {"hard after an overrun",
       {{timNormal, 630}, {timHard, 60, false, 600}},
       {{0, 600, 0, none}, {600, 60, 0, fixed}}},
      {"a gap before a soft item",
       {{timNormal, 500}, {timSoft, 60, false, 600, 20}},
       {{0, 500, 0, none}, {600, 60, 100, fixed}}},
  };
  // In the overrun rows the first item would end at 630 with the next due at 600. A hard start
  // cuts it to 600. A soft start with a frame of 20 may slip to 620, so it is cut there. A frame
  // of 0 sets no limit, so the item plays its full 630 and the soft one follows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = TemplateOf(c.positions);
    // The loop below indexes the expected figures by position, so the counts must agree before it
    // starts.
    ASSERT_EQ(t->GetCount(), int(c.expected.size()));
    for (int i = 0; i < t->GetCount(); ++i) {
      SCOPED_TRACE(i);
      auto m = t->GetMetadata(i);
      const TFigures& e = c.expected[size_t(i)];
      // The comparison allows for rounding, since fix times have passed through a division by
      // 86400.
      EXPECT_DOUBLE_EQ(m->GetCalculatedDuration(tidtOffset), e.offset);
      EXPECT_DOUBLE_EQ(m->GetCalculatedDuration(tidtDuration), e.duration);
      EXPECT_DOUBLE_EQ(m->GetCalculatedDuration(tidtUnderrun), e.underrun);
      EXPECT_EQ(m->GetStatusFlags().Bits(), e.flags.Bits());
      // Holds even for the item made infinite: once a hard start bounds it, it has a real duration
      // of 1100.
      EXPECT_FALSE(m->GetStatusFlags().Contains(tisfInfinite));
    }
  }
}

// Changes of the items themselves reach the template through the message layer; a change of the
// list is calculated at once.
TEST(DBTemplateTimes, AChangedTemplateIsCalculatedAgain) {
  auto t = TemplateOf({{timNormal, 100}, {timNormal, 50}, {timNormal, 30}});
  EXPECT_DOUBLE_EQ(t->GetMetadata(2)->GetCalculatedDuration(tidtOffset), 150);
  // The remaining items move up one index and start 100 seconds earlier, so the second of them
  // goes from 150 to 50.
  t->Delete(0);
  EXPECT_DOUBLE_EQ(t->GetMetadata(0)->GetCalculatedDuration(tidtOffset), 0);
  EXPECT_DOUBLE_EQ(t->GetMetadata(1)->GetCalculatedDuration(tidtOffset), 50);
}

// Counts the notifications that report moved figures, leaving out those sent for other changes.
// The flag is tested before the base class carries on, so the count rests on the changes as they
// stood when the notification became due.
class TCountingMetadata : public TDBTemplateItemMetadata {
 public:
  // No template or item stands behind the metadata, so the calls in the test are the only source
  // of changes.
  TCountingMetadata() : TDBTemplateItemMetadata(nullptr, nullptr) {}
  int notified = 0;

 protected:
  void SendChangeNotification() override {
    if (fChanged & CHANGE_TEMPLATE_METADATA) ++notified;
    TDBTemplateItemMetadata::SendChangeNotification();
  }
};

TEST(DBTemplateTimes, MetadataNotifiesOncePerOutermostUpdateWhenItsFiguresMoved) {
  auto m = CreateObject<TCountingMetadata>();
  // The three changes up to EndUpdate count as one: nothing is sent while the update is open, and
  // a single notification follows when it closes.
  m->BeginUpdate();
  m->SetCalculatedDuration(tidtOffset, 10);
  m->SetCalculatedDuration(tidtDuration, 20);
  m->SetStatusFlags({tisfFixedStart});
  EXPECT_EQ(m->notified, 0);
  m->EndUpdate();
  EXPECT_EQ(m->notified, 1);
  // The same figures again, and a value moved and moved back: nothing to tell.
  m->BeginUpdate();
  m->SetCalculatedDuration(tidtOffset, 10);
  m->SetCalculatedDuration(tidtUnderrun, 5);
  m->SetCalculatedDuration(tidtUnderrun, 0);
  m->SetStatusFlags({tisfFixedStart});
  // What counts is the state at the end against the state at the start. The underrun went from 0
  // to 5 and back to 0, so the figures did not move and the count stays at 1.
  m->EndUpdate();
  EXPECT_EQ(m->notified, 1);
  // Without an open update, a change that does move something is reported straight away.
  m->SetStatusFlags({});
  EXPECT_EQ(m->notified, 2);
}

}  // namespace
}  // namespace velora
