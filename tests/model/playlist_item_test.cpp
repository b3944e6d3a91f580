// The plain and the playable item: their stored form (field order, filter groups, defaults left
// out, the forms older files use), their setters and change messages, copies and the error check.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "action_test_support.h"
#include "framework/scoped_locale.h"
#include "framework/strings.h"
#include "item_test_support.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using namespace velora::test;

// GoogleTest builds a new fixture for each test, so no test sees items, registrations or observers
// that another one left in `f`. NewItem gives the state the defaults are checked against. FullItem
// gives the opposite state, which shows whether a load or a copy really replaces old values.
class PlaylistItemTest : public ::testing::Test {
protected:
  // The item is created directly and not through the factory. Tests that go through the factory by
  // class name have to register the class first.
  Ref<TTestPlayableItem> NewItem() { return CreateObject<TTestPlayableItem>(f.instance); }
  // Every field away from its default.
  Ref<TTestPlayableItem> FullItem() {
    auto item = NewItem();
    item->SetTitle(QStringLiteral("Title"));
    item->SetArtist(QStringLiteral("Artist"));
    item->SetItemType(pitJingle);
    item->SetDuration(180.5);
    item->SetEndType(QStringLiteral("Fade"));
    item->SetComment(QStringLiteral("Comment"));
    item->SetDatabase(QStringLiteral("{DB}"));
    item->SetDatabaseID(QStringLiteral("42"));
    item->SetExternalID(QStringLiteral("EXT-1"));
    item->SetTiming(timSoft);
    // Times of day are fractions of a day: 10.5 / 24 is 0.4375 and is stored as 10:30:00. The
    // fraction has an exact binary form, so the round-trip and copy tests can compare it without a
    // tolerance.
    item->SetFixTime(10.5 / 24);
    item->SetFixTimeFrame(30);
    item->SetIconFilename(QStringLiteral("icon.png"));
    item->GetAttributes()->SetValue(QStringLiteral("Mood"), QStringLiteral("happy"));
    // This single point is what the copy tests count on: they expect one point with the value -6
    // to survive changes made to a copy.
    item->GetVolumeEnvelope()->AddPoint(2, -6, {});
    item->SetOptions({pioNoLogging, pioLinked});
    item->SetCustomized(true);
    item->SetColor(0x123456);
    item->GetIconData()->SetBase64String(QStringLiteral("AAEC"));
    item->SetFadeDuration(2.5);
    item->SetAmplification(-3);
    item->SetPadding(1.5);
    return item;
  }

  TItemInstance f;
};

// The title is written even though nobody set it, because the class supplies it and it is not an
// empty default. Any other child element here would mean that a field's default is no longer
// recognised as one.
TEST_F(PlaylistItemTest, ANewItemIsTitledByItsClassAndWritesNoDefaults) {
  auto item = NewItem();
  EXPECT_EQ(item->GetTitle(), QStringLiteral("Test Item"));
  EXPECT_EQ(item->GetItemType(), pitUnknown);
  EXPECT_EQ(item->GetColor(), kColorNone);
  EXPECT_EQ(item->GetTiming(), timNormal);
  auto element = ParseElement(item->GetXML(false));
  EXPECT_EQ(element->GetNodeName(), QStringLiteral("PlaylistItem"));
  EXPECT_EQ(element->GetAttribute(QStringLiteral("Class")), QStringLiteral("TestPlayable"));
  EXPECT_EQ(ChildNames(element), QStringList{QStringLiteral("Title")});
  EXPECT_EQ(item->GetCapabilities(), TPlaylistItemCapabilities{picPlayable});
}

// The playable kind's own fields, FadeDuration to Padding, come before those of the plain item.
// The whole list is compared in order, so a field that is added or moved has to be entered here at
// the same place.
TEST_F(PlaylistItemTest, TheStoredFormFollowsTheFieldOrderOwnFieldsFirst) {
  auto element = ParseElement(FullItem()->GetXML(false));
  EXPECT_EQ(ChildNames(element),
            (QStringList{"FadeDuration", "Amplification", "Padding", "Title", "Artist", "Type", "Duration", "EndType",
                         "Comment", "Database", "DatabaseID", "ExternalID", "Timing", "IconFilename", "Attributes",
                         "VolumeEnvelope", "Options", "Customized", "Color", "FixTimeFrame", "IconData", "FixTime"}));
  EXPECT_EQ(element->GetChildNodeText(QStringLiteral("Type"), {}), QStringLiteral("Jingle"));
  EXPECT_EQ(element->GetChildNodeText(QStringLiteral("Timing"), {}), QStringLiteral("Soft"));
  // Durations are written in seconds with three decimals, so 180.5 becomes 180.500.
  EXPECT_EQ(element->GetChildNodeText(QStringLiteral("Duration"), {}), QStringLiteral("180.500"));
  EXPECT_EQ(element->GetChildNodeText(QStringLiteral("FixTime"), {}), QStringLiteral("10:30:00"));
  EXPECT_EQ(element->GetChildNodeText(QStringLiteral("IconData"), {}), QStringLiteral("AAEC"));
  // Each set option is an empty element named after the option, without a value.
  EXPECT_EQ(ChildNames(element->FindChildElement(QStringLiteral("Options"))), (QStringList{"NoLogging", "Linked"}));
  auto attribute = element->SelectNode(QStringLiteral("Attributes/Item"));
  ASSERT_NE(attribute, nullptr);
  EXPECT_EQ(attribute->GetChildNodeText(QStringLiteral("Name"), {}), QStringLiteral("Mood"));
  EXPECT_EQ(attribute->GetChildNodeText(QStringLiteral("Value"), {}), QStringLiteral("happy"));
}

// Each case names the elements a filter removes, and the rest must stay in their usual order. The
// groups are narrow: the timing filter takes Timing and FixTime but leaves FixTimeFrame, and the
// database filter leaves ExternalID. Groups combine with a bitwise or.
TEST_F(PlaylistItemTest, FilterGroupsLeaveTheirFieldsOut) {
  struct Case {
    uint32_t filter;
    QStringList gone;
  };
  const std::vector<Case> cases = {
      {0, {}},
      {FILTER_ITEM_ICON, {"IconFilename", "IconData"}},
      {FILTER_ITEM_TIMING, {"Timing", "FixTime"}},
      {FILTER_ITEM_DATABASE, {"Database", "DatabaseID"}},
      {FILTER_ITEM_ARTIST | FILTER_ITEM_TITLE, {"Artist", "Title"}},
      {FILTER_ITEM_PADDING, {"Padding"}},
      {FILTER_ITEM_OPTIONS | FILTER_ITEM_COLOR, {"Options", "Color"}},
  };
  auto item = FullItem();
  // Filter 0 removes nothing, so its names are the base from which each case's expected list is
  // derived.
  const QStringList all = ChildNames(ParseElement(item->GetFilteredXML(0)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    QStringList expected = all;
    for (const QString& name : c.gone) expected.removeAll(name);
    const QString xml = item->GetFilteredXML(c.filter);
    // Filtered XML comes as a single line.
    EXPECT_FALSE(xml.contains(u'\n'));
    EXPECT_EQ(ChildNames(ParseElement(xml)), expected);
  }
}

// Every body is loaded over a full item whose timing is soft and which has a fixed time, options
// and an icon. A check such as "hard" therefore passes only if the load first resets the old
// timing and then applies the older form.
TEST_F(PlaylistItemTest, OlderFormsLoadAsTheCurrentFields) {
  struct Case {
    const char* name;
    QString body;
    std::function<void(TTestPlayableItem&)> check;
  };
  const std::vector<Case> cases = {
      {"three artists", "<Artist>A</Artist><Artist>B</Artist><Artist>C</Artist>",
       [](auto& i) { EXPECT_EQ(i.GetArtist(), QStringLiteral("A, B, C")); }},
      {"fixed time alone is hard", "<FixTime>10:00:00</FixTime>",
       [](auto& i) {
         // The body has no Timing element, so the fixed time itself makes the timing hard. The
         // next case shows that an explicit soft timing is not overridden.
         EXPECT_EQ(i.GetTiming(), timHard);
         EXPECT_DOUBLE_EQ(i.GetFixTime(), 10.0 / 24);
       }},
      {"fixed time keeps a soft timing", "<Timing>Soft</Timing><FixTime>10:00:00</FixTime>",
       [](auto& i) { EXPECT_EQ(i.GetTiming(), timSoft); }},
      {"no backtiming option", "<Options><NoBacktiming/></Options>",
       [](auto& i) { EXPECT_EQ(i.GetTiming(), timExcluded); }},
      {"soft fixed time option", "<Options><SoftFixedTime/><Linked/></Options>",
       [](auto& i) {
         // SoftFixedTime turns into the timing and does not appear among the options, so only
         // pioLinked remains.
         EXPECT_EQ(i.GetTiming(), timSoft);
         EXPECT_EQ(i.GetOptions(), TPlaylistItemOptions{pioLinked});
       }},
      {"user data", "<UserData><Item><Name>Genre</Name><Value>Pop</Value></Item></UserData>",
       [](auto& i) { EXPECT_EQ(i.GetAttributes()->GetValue(QStringLiteral("Genre")), QStringLiteral("Pop")); }},
      {"picture with data", "<Picture><Extension>.png</Extension><Data>AAEC</Data></Picture>",
       [](auto& i) {
         // A picture without a file name gets the base name "unknown" and its extension: "unknown"
         // and ".png" give "unknown.png". The data becomes the icon data.
         EXPECT_EQ(i.GetIconFilename(), QStringLiteral("unknown.png"));
         EXPECT_EQ(i.GetIconData()->GetBase64String(), QStringLiteral("AAEC"));
       }},
      {"picture with a file", "<Picture><Filename>a.jpg</Filename><Data>AAEC</Data></Picture>",
       [](auto& i) {
         // When the picture names a file, the name wins and the data beside it is not taken over.
         // The icon data the full item held before is gone too.
         EXPECT_EQ(i.GetIconFilename(), QStringLiteral("a.jpg"));
         EXPECT_FALSE(i.GetIconData()->HasData());
       }},
      {"invalid fixed time", "<FixTime>soon</FixTime>",
       [](auto& i) {
         // An unreadable time still counts as a fixed time: the timing becomes hard while the time
         // itself falls back to 0, not to the 10:30 the item had before.
         EXPECT_EQ(i.GetTiming(), timHard);
         EXPECT_EQ(i.GetFixTime(), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = FullItem();  // a load replaces what was there
    item->LoadFromXML(ParseElement(QStringLiteral("<PlaylistItem Class=\"TestPlayable\">%1</PlaylistItem>").arg(c.body)));
    c.check(*item);
  }
}

// The fields are read first, whatever the order of their elements; the older forms that amend
// them are read after, in the order they stand.
TEST_F(PlaylistItemTest, ElementsLoadInAnyOrderAndRepeatedFieldsKeepTheFirst) {
  // The cases pin down two passes. With the options before a soft timing, the result is still
  // "excluded", because the older form is applied after the Timing field has been read, wherever
  // the two elements stand.
  struct Case {
    const char* name;
    QString body;
    std::function<void(TTestPlayableItem&)> check;
  };
  const std::vector<Case> cases = {
      {"fixed time before its timing", "<FixTime>10:00:00</FixTime><Timing>Soft</Timing>",
       [](auto& i) { EXPECT_EQ(i.GetTiming(), timSoft); }},
      {"options before the timing they change", "<Options><NoBacktiming/></Options><Timing>Soft</Timing>",
       [](auto& i) { EXPECT_EQ(i.GetTiming(), timExcluded); }},
      {"artists among other elements, comments and text",
       "<Artist>A</Artist><Title>T</Title><!--Artist-->x<Artist>B</Artist><Comment/>",
       [](auto& i) {
         // Artists are joined across whatever stands between them. The XML comment that contains
         // the word Artist adds nothing, and neither does the loose text.
         EXPECT_EQ(i.GetArtist(), QStringLiteral("A, B"));
         EXPECT_EQ(i.GetTitle(), QStringLiteral("T"));
       }},
      {"a repeated field keeps its first element", "<Title>first</Title><Duration>1</Duration><Title>second</Title>",
       [](auto& i) {
         // Unlike artists, a repeated title is not joined: the second one is ignored, even with
         // another field in between.
         EXPECT_EQ(i.GetTitle(), QStringLiteral("first"));
         EXPECT_DOUBLE_EQ(i.GetDuration(), 1);
       }},
      {"entities and CDATA in texts", "<Title>R&amp;B &lt;live&gt;</Title><Artist><![CDATA[A & <B>]]></Artist>",
       [](auto& i) {
         EXPECT_EQ(i.GetTitle(), QStringLiteral("R&B <live>"));
         EXPECT_EQ(i.GetArtist(), QStringLiteral("A & <B>"));
       }},
      {"empty sub-objects", "<VolumeEnvelope/><StartActions/><Attributes/>",
       [](auto& i) {
         // The full item starts with one envelope point and one attribute, so an empty element has
         // to clear what was there and not merely be skipped.
         EXPECT_EQ(i.GetVolumeEnvelope()->GetCount(), 0);
         EXPECT_EQ(i.GetStartActions()->GetCount(), 0);
         EXPECT_EQ(i.GetAttributes()->GetCount(), 0);
       }},
      {"unknown elements", "<Unknown><Title>inner</Title></Unknown><Title>outer</Title>",
       [](auto& i) { EXPECT_EQ(i.GetTitle(), QStringLiteral("outer")); }},
      // The options element is both a field and an older form: each of its elements is read as the
      // older form, the first also as the field.
      {"options element read as field and older form", "<Options><NoBacktiming/><Linked/></Options><Title>T</Title>",
       [](auto& i) {
         // One Options element serves both passes: NoBacktiming changes the timing, and Linked is
         // read as an ordinary option.
         EXPECT_EQ(i.GetTiming(), timExcluded);
         EXPECT_EQ(i.GetOptions(), TPlaylistItemOptions{pioLinked});
       }},
      {"repeated options element", "<Options><Linked/></Options><Options><SoftFixedTime/><NoLogging/></Options>",
       [](auto& i) {
         // The second Options element still sets the timing through SoftFixedTime, but its
         // NoLogging is lost, because the options field takes only the first element. In the next
         // case both elements change the timing, and the later one decides.
         EXPECT_EQ(i.GetTiming(), timSoft);
         EXPECT_EQ(i.GetOptions(), TPlaylistItemOptions{pioLinked});
       }},
      {"older forms in their order", "<Options><SoftFixedTime/></Options><Title>T</Title><Options><NoBacktiming/></Options>",
       [](auto& i) { EXPECT_EQ(i.GetTiming(), timExcluded); }},
      {"fixed time and artists after unknown elements",
       "<Unknown/><Artist>A</Artist><Unknown/><FixTime>10:00:00</FixTime><Artist>B</Artist>",
       [](auto& i) {
         // The fixed time stands between the two artists. Neither older form may stop the search
         // for the other.
         EXPECT_EQ(i.GetArtist(), QStringLiteral("A, B"));
         EXPECT_EQ(i.GetTiming(), timHard);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = FullItem();
    item->LoadFromXML(ParseElement(QStringLiteral("<PlaylistItem Class=\"TestPlayable\">%1</PlaylistItem>").arg(c.body)));
    c.check(*item);
  }
}

// Most items have no actions: their lists are made on first need, and an item that has not made
// them reads, writes, compares and copies as one with empty lists.
TEST_F(PlaylistItemTest, ActionListsMadeOnFirstNeedBehaveAsEmptyLists) {
  // The loads below have to turn stored actions back into objects, so the action classes are
  // registered before any of them runs.
  RegisterTestActions(f.Factory());
  auto withActions = NewItem();
  auto start = CreateObject<TRecordingAction>(f.instance);
  start->SetName(QStringLiteral("start"));
  withActions->GetStartActions()->Add(start);
  const QString xml = withActions->GetXML(false);
  // This must hold before going on, since the same text is loaded further down to see whether the
  // actions come back.
  ASSERT_TRUE(xml.contains(QStringLiteral("<StartActions>")));
  EXPECT_FALSE(xml.contains(QStringLiteral("StopActions")));

  auto plain = NewItem();
  // The bare word "Actions" covers the start and the stop list with one search.
  EXPECT_FALSE(plain->GetXML(false).contains(QStringLiteral("Actions")));
  auto emptyLists = NewItem();
  // Asking for a list is what creates it. After these two lines `emptyLists` has both lists and
  // `plain` has neither, and the two must still compare equal and hash alike.
  ASSERT_NE(emptyLists->GetStartActions(), nullptr);
  EXPECT_EQ(emptyLists->GetStopActions()->GetCount(), 0);
  EXPECT_TRUE(emptyLists->Equals(plain));
  EXPECT_EQ(emptyLists->GetHash(0), plain->GetHash(0));

  // Loads make a list for stored actions and empty a list made before.
  auto loaded = NewItem();
  loaded->LoadFromXML(ParseElement(xml));
  EXPECT_EQ(loaded->GetStartActions()->GetCaptions(), QStringLiteral("Record start"));
  // The plain item's XML has no StartActions element at all. The absence of the element must empty
  // the list that the first load filled, or the old action would stay on the item.
  loaded->LoadFromXML(ParseElement(plain->GetXML(false)));
  EXPECT_EQ(loaded->GetStartActions()->GetCount(), 0);
  auto fromTree = NewItem();
  fromTree->Load(withActions->Save(0));
  EXPECT_TRUE(fromTree->Equals(withActions));

  // Copies into and from items that have not made their lists.
  auto assigned = NewItem();
  assigned->Assign(withActions);
  EXPECT_EQ(assigned->GetStartActions()->GetCaptions(), QStringLiteral("Record start"));
  // Assigning copies the actions into a list of the item's own. If both items shared one list, a
  // change to one would show up in the other.
  EXPECT_NE(assigned->GetStartActions(), withActions->GetStartActions());
  // The source has never made its lists, which has to count as empty and not as "nothing to copy".
  assigned->Assign(NewItem());
  EXPECT_EQ(assigned->GetStartActions()->GetCount(), 0);
  EXPECT_TRUE(assigned->Equals(plain));
}

// Time formats and decimal signs differ between locales, but a stored item must read the same
// everywhere. Both the XML and the tree form are written and read back under each test locale.
TEST_F(PlaylistItemTest, TheFixedTimeIsStoredTheSameUnderEveryLocale) {
  for (const char* locale : kTestLocales) {
    SCOPED_TRACE(locale);
    // The locale is bound to this scope, so it covers writing as well as reading in one pass of
    // the loop.
    ScopedLocale scoped(locale);
    auto item = NewItem();
    item->SetTiming(timHard);
    // 13 * 3600 + 5 * 60 + 9 is 47109 seconds, or about 0.54524 of a day. That fraction has no
    // exact binary form, so the results are compared in seconds with a tolerance of one
    // millisecond.
    item->SetFixTime((13 * 3600 + 5 * 60 + 9) / 86400.0);
    const QString xml = item->GetXML(false);
    EXPECT_TRUE(xml.contains(QStringLiteral("<FixTime>13:05:09</FixTime>"))) << xml.toStdString();
    auto back = NewItem();
    back->LoadFromXML(ParseElement(xml));
    EXPECT_NEAR(back->GetFixTime() * 86400, 13 * 3600 + 5 * 60 + 9, 1e-3);
    auto tree = NewItem();
    tree->Load(item->Save(0));
    EXPECT_NEAR(tree->GetFixTime() * 86400, 13 * 3600 + 5 * 60 + 9, 1e-3);
    EXPECT_TRUE(item->Equals(back));
  }
}

// The new value is compared with the old one before it is rounded. From 10.0, a step to 10.0004 or
// to 10.001 is too small: the duration stays and nothing is reported. A step to 10.0016 is large
// enough and is stored as 10.002. The value 9.9985 lies midway between two milliseconds and comes
// out as 9.998.
TEST_F(PlaylistItemTest, SetDurationIgnoresTinyChangesAndRoundsToMilliseconds) {
  struct Case {
    double set, expected;
    bool changes;
  };
  const std::vector<Case> cases = {{10.0004, 10.0, false}, {10.0016, 10.002, true}, {9.9985, 9.998, true},
                                   {10.001, 10.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    auto item = NewItem();
    item->SetDuration(10.0);
    // The watch starts after the initial value is set, so the expected messages belong to the
    // second call alone.
    TChangeWatch watch(f.instance, *item);
    item->SetDuration(c.set);
    EXPECT_DOUBLE_EQ(item->GetDuration(), c.expected);
    // The number after the colon is the mask of changed parts, which is 1 for a duration.
    EXPECT_EQ(watch.Settled(), c.changes ? QStringList{"PLAYLISTITEM_CHANGE:1"} : QStringList{});
  }
}

// Each case starts from a new item with default values and compares the complete list of messages,
// so an extra message fails as surely as a missing one. A mask of 0 stands for no message at all.
TEST_F(PlaylistItemTest, EachChangeReportsItsBitOncePerOutermostUpdate) {
  struct Case {
    const char* name;
    std::function<void(TTestPlayableItem&)> change;
    uint32_t bits;
  };
  const std::vector<Case> cases = {
      {"title", [](auto& i) { i.SetTitle(QStringLiteral("x")); }, CHANGE_ITEM_FIELDS},
      {"comment", [](auto& i) { i.SetComment(QStringLiteral("x")); }, CHANGE_ITEM_COMMENT},
      {"colour", [](auto& i) { i.SetColor(0xFF); }, CHANGE_ITEM_COLOR},
      {"icon file", [](auto& i) { i.SetIconFilename(QStringLiteral("x")); }, CHANGE_ITEM_ICON},
      {"icon data", [](auto& i) { i.GetIconData()->SetBase64String(QStringLiteral("AAEC")); }, CHANGE_ITEM_ICON},
      {"customized", [](auto& i) { i.SetCustomized(true); }, CHANGE_ITEM_CUSTOMIZED},
      {"padding", [](auto& i) { i.SetPadding(2); }, CHANGE_ITEM_CUEPOSITION},
      {"attribute", [](auto& i) { i.GetAttributes()->SetValue(QStringLiteral("a"), QStringLiteral("b")); },
       CHANGE_ITEM_FIELDS},
      {"several in one update",
       [](auto& i) {
         // The scope holds the report back until it ends. The three changes inside then arrive as
         // one message with their bits combined, not as three messages.
         TUpdateScope update(i);
         i.SetComment(QStringLiteral("x"));
         i.SetColor(0xFF);
         i.SetDuration(3);
       },
       CHANGE_ITEM_COMMENT | CHANGE_ITEM_COLOR | CHANGE_ITEM_DURATION},
      {"same value", [](auto& i) { i.SetTitle(QStringLiteral("Test Item")); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = NewItem();
    TChangeWatch watch(f.instance, *item);
    c.change(*item);
    // In the "same value" case the title equals the one the class supplies, so the setter finds
    // nothing to change and the expected list is empty.
    EXPECT_EQ(watch.Settled(),
              c.bits ? QStringList{QStringLiteral("PLAYLISTITEM_CHANGE:%1").arg(c.bits)} : QStringList{});
  }
}

// The point is added to the envelope, not to the item, and the item learns of it by observing the
// envelope. The test therefore waits for the report to arrive before it checks that there is
// exactly one.
TEST_F(PlaylistItemTest, AnEnvelopePointMarksTheItemWithItsBit) {
  auto item = NewItem();
  TChangeWatch watch(f.instance, *item);
  item->GetVolumeEnvelope()->AddPoint(1, -3, {});
  ASSERT_TRUE(watch.WaitFor(1));
  EXPECT_EQ(watch.Settled(), QStringList{QStringLiteral("PLAYLISTITEM_CHANGE:%1").arg(CHANGE_ITEM_ENVELOPE)});
}

// The item starts observing its envelope at the envelope's first change: later changes reach it
// as well, also after a load.
TEST_F(PlaylistItemTest, EveryEnvelopeChangeMarksTheItem) {
  auto item = NewItem();
  TChangeWatch watch(f.instance, *item);
  item->GetVolumeEnvelope()->AddPoint(1, -3, {});
  // Waiting here keeps the two changes apart, so that two separate messages can be expected at the
  // end.
  ASSERT_TRUE(watch.WaitFor(1));
  item->GetVolumeEnvelope()->AddPoint(2, -6, {});
  ASSERT_TRUE(watch.WaitFor(2));
  const QString envelope = QStringLiteral("PLAYLISTITEM_CHANGE:%1").arg(CHANGE_ITEM_ENVELOPE);
  EXPECT_EQ(watch.Settled(), (QStringList{envelope, envelope}));

  // A loaded item (its envelope cleared by the load, which changes nothing) is observed alike.
  auto loaded = NewItem();
  loaded->LoadFromXML(ParseElement(NewItem()->GetXML(false)));
  TChangeWatch loadedWatch(f.instance, *loaded);
  loaded->GetVolumeEnvelope()->AddPoint(3, -9, {});
  ASSERT_TRUE(loadedWatch.WaitFor(1));
  EXPECT_EQ(loadedWatch.Settled(), QStringList{envelope});

  // An envelope changed (here: loaded) while no one listened to its item reaches those who
  // listen later.
  auto unheard = NewItem();
  unheard->LoadFromXML(ParseElement(item->GetXML(false)));
  // The envelope has to hold the two loaded points already, or the case would not show a change
  // made before anyone listened.
  ASSERT_EQ(unheard->GetVolumeEnvelope()->GetCount(), 2);
  TChangeWatch lateWatch(f.instance, *unheard);
  unheard->GetVolumeEnvelope()->AddPoint(4, -12, {});
  ASSERT_TRUE(lateWatch.WaitFor(1));
  // Exactly one message is expected, for the point added just now. The earlier load is not
  // reported to the late listener.
  EXPECT_EQ(lateWatch.Settled(), QStringList{envelope});
}

// The tree goes through JSON text and back, so the test covers what survives in the text and not
// only what the tree holds in memory. Equal items must also have equal hashes.
TEST_F(PlaylistItemTest, XMLAndTreeRoundTripsAreEqualAndHashAlike) {
  auto item = FullItem();
  auto fromXML = NewItem();
  fromXML->LoadFromXML(ParseElement(item->GetXML(false)));
  auto fromTree = NewItem();
  fromTree->Load(JSONToPersistentStorage(item->Save(0)->AsJSon(false, false)));
  for (const auto& copy : {fromXML, fromTree}) {
    // On failure the copy's tree is printed, which shows the field that differs.
    EXPECT_TRUE(copy->Equals(item)) << copy->Save(0)->AsJSon(true, false).toStdString();
    EXPECT_EQ(copy->GetHash(0), item->GetHash(0));
    EXPECT_EQ(copy->GetFixTime(), item->GetFixTime());
    EXPECT_EQ(copy->GetVolumeEnvelope()->GetCount(), 1);
  }
}

// The icon and the fixed time are members of the tree that name no field: each is read whatever
// members stand around it, a number as its text, and an item without them loses its old ones.
TEST_F(PlaylistItemTest, TreeIconAndFixedTimeAreReadAmongOtherMembers) {
  // `fixTime` is a fraction of a day and `icon` is Base64 text. The first case surrounds the real
  // names with near misses such as FixTim, FixTimeFrame and IconDataX: a lookup that compared only
  // the beginning of a name would pick up the wrong value.
  struct Case {
    const char* what;
    const char* members;
    QString icon;
    double fixTime;
  };
  const Case cases[] = {
      {"both, with fields and other names around them",
       "\"Artist\":\"A\",\"FixTim\":\"11:00:00\",\"FixTime\":\"10:00:00\",\"FixTimeFrame\":3,"
       "\"IconDat\":\"AAAA\",\"IconData\":\"AAEC\",\"IconDataX\":\"AAAA\",\"Title\":\"T\"",
       QStringLiteral("AAEC"), 10.0 / 24},
      {"only the icon", "\"IconData\":\"AAEC\"", QStringLiteral("AAEC"), 0},
      {"only the fixed time, last of all", "\"Title\":\"T\",\"zz\":1,\"FixTime\":\"01:00:00\"", QString(), 1.0 / 24},
      {"other cases are other names", "\"fixtime\":\"10:00:00\",\"ICONDATA\":\"AAEC\"", QString(), 0},
      {"values of other kinds", "\"FixTime\":{},\"IconData\":true", QString(), 0},
      {"neither", "\"Title\":\"T\"", QString(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The full item has an icon and the fixed time 10:30. Where a case expects an empty icon or 0,
    // the load has to remove those values, also when the member is present but is an object or a
    // boolean.
    auto item = FullItem();
    item->Load(JSONToPersistentStorage(QStringLiteral("{\"Class\":\"TestPlayable\",%1}").arg(QLatin1String(c.members))));
    EXPECT_EQ(item->GetIconData()->GetBase64String(), c.icon);
    EXPECT_NEAR(item->GetFixTime() * 86400, c.fixTime * 86400, 1e-3);
  }
}

// The same tree built node by node on the heap, as a program builds one through the interface.
Ref<IPersistentStorage> HeapCopy(const Ref<IPersistentStorage>& node) {
  // Containers are copied recursively down to their plain values, so the result shares no nodes
  // with the source. Members are added in the order GetNames lists them, which lets the caller
  // compare the two trees as text.
  switch (node->GetType()) {
    case ptObject: {
      auto source = node->AsObject();
      auto copy = CreatePersistentObject();
      QStringList names;
      source->GetNames(names);
      for (const QString& name : names) copy->SetValue(name, HeapCopy(source->GetValue(name)));
      return copy;
    }
    case ptArray: {
      auto source = node->AsArray();
      auto copy = CreatePersistentArray();
      for (int i = 0; i < source->GetCount(); ++i) copy->Add(HeapCopy(source->GetItem(i)));
      return copy;
    }
    case ptString: return CreatePersistentString(node->AsString()->GetValue());
    case ptBoolean: return CreatePersistentBoolean(node->AsBoolean()->GetValue());
    case ptNull: return CreatePersistentNull();
    default: {
      auto number = node->AsNumber();
      auto copy = CreatePersistentNumber(number->GetValue());
      // The number is first created from its floating-point value. Setting the integer as well
      // keeps it an integer, as it was in the source.
      if (number->IsInteger()) copy->SetIntValue(number->GetIntValue());
      return copy;
    }
  }
}

// Trees whose members are missing, of another kind than their field's, unknown, or maps with odd
// names and values: a parsed tree and the same tree built on the heap give the same item, loaded
// into a fresh item, into one that holds every field already and through the factory, and the
// tree is as it was afterwards.
TEST_F(PlaylistItemTest, OddTreesLoadAlikeFromParsedAndBuiltTrees) {
  // `members` is the inside of a JSON object, to which the loop adds the class name. `check` runs
  // on an item that was new and on one that was full, so each value it names must come from the
  // tree or from the field's default, not from what was there before.
  struct Case {
    const char* what;
    const char* members;
    std::function<void(TTestPlayableItem&)> check;
  };
  const Case cases[] = {
      {"every field of its kind",
       R"("Title":"T","Type":"Jingle","Timing":"Soft","Attributes":{"Genre":"Pop","Year":"1999"},)"
       R"("Duration":12.5,"FixTimeFrame":3,"Customized":true,"Color":"#102030")",
       [](auto& i) {
         EXPECT_EQ(i.GetTitle(), QStringLiteral("T"));
         EXPECT_EQ(i.GetItemType(), pitJingle);
         EXPECT_EQ(i.GetTiming(), timSoft);
         EXPECT_EQ(i.GetAttributes()->GetValue(QStringLiteral("Year")), QStringLiteral("1999"));
         EXPECT_EQ(i.GetDuration(), 12.5);
       }},
      {"enumeration keys in another case and unknown",
       R"("Type":"jingle","Timing":"NoSuchTiming")",
       [](auto& i) {
         // Enumeration keys are matched without regard to case, so "jingle" is accepted. An
         // unknown key gives the default, also on the full item, whose timing was soft.
         EXPECT_EQ(i.GetItemType(), pitJingle);
         EXPECT_EQ(i.GetTiming(), timNormal);
       }},
      {"members of other kinds",
       R"("Title":12,"Type":3,"Timing":[],"Attributes":["Genre=Pop"],"VolumeEnvelope":"x",)"
       R"("Duration":"00:01:00","FixTimeFrame":"3","Customized":"true","StartActions":null)",
       [](auto& i) {
         // A text field accepts a number as its text, so 12 becomes "12". The reverse does not
         // hold: the text "3" is no frame number and the text "true" is no boolean, so both fields
         // end up at their defaults.
         EXPECT_EQ(i.GetTitle(), QStringLiteral("12"));
         EXPECT_EQ(i.GetAttributes()->GetCount(), 0);
         EXPECT_EQ(i.GetVolumeEnvelope()->GetCount(), 0);
         EXPECT_EQ(i.GetFixTimeFrame(), 0);
         EXPECT_FALSE(i.GetCustomized());
       }},
      {"map entries: numbers, nulls, empty values, names in other cases, odd names",
       R"("Attributes":{"":"none","A":1.5,"B":null,"C":"","a":"lower","b":true,"x=y":"z","\u00e9":"\u00fc"})",
       [](auto& i) {
         // Attribute names ignore case and the later entry wins: "a" replaces the 1.5 stored under
         // "A", and "b" replaces the null under "B". The boolean is kept as the text "true".
         EXPECT_EQ(i.GetAttributes()->GetValue(QStringLiteral("A")), QStringLiteral("lower"));
         EXPECT_EQ(i.GetAttributes()->GetValue(QStringLiteral("b")), QStringLiteral("true"));
         EXPECT_EQ(i.GetAttributes()->GetValue(QString(QChar(0xe9))), QString(QChar(0xfc)));
       }},
      {"unknown members only", R"("NoSuchField":1,"Zzz":{"Title":"inner"})",
       [](auto& i) {
         EXPECT_EQ(i.GetAttributes()->GetCount(), 0);
         EXPECT_EQ(i.GetItemType(), pitUnknown);
       }},
  };
  // Only the factory route below needs this. It finds the class by the name in the tree, while the
  // other loads go straight into an existing item.
  f.Factory().RegisterClass(IID_IPlaylistItem, CreateAdapter<TTestPlayableItem>(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString text = QStringLiteral("{\"Class\":\"TestPlayable\",%1}").arg(QString::fromUtf8(c.members));
    const auto parsed = JSONToPersistentStorage(text);
    const auto built = HeapCopy(parsed);
    // If the copy did not match the parsed tree, any difference found later would say nothing
    // about loading, so the test stops here.
    ASSERT_EQ(built->AsJSon(false, false), parsed->AsJSon(false, false));
    QString expected;
    for (const auto& tree : {parsed, built}) {
      for (const bool full : {false, true}) {
        auto item = full ? FullItem() : NewItem();
        item->Load(tree);
        c.check(*item);
        const QString saved = item->Save(0)->AsJSon(false, false);
        // The first load, from the parsed tree into a new item, sets the reference. The other
        // three loads and both items made by the factory must save to the same text.
        if (expected.isEmpty()) expected = saved;
        EXPECT_EQ(saved, expected) << (full ? "into a full item" : "into a fresh item");
      }
      auto made = f.Factory().CreatePlaylistItemFromPersistentObject(tree->AsObject());
      ASSERT_NE(made, nullptr);
      EXPECT_EQ(std::dynamic_pointer_cast<ISerializable>(made)->Save(0)->AsJSon(false, false), expected);
      EXPECT_EQ(tree->AsJSon(false, false), parsed->AsJSon(false, false));
    }
  }
}

// Clone and Assign are two separate ways to copy, and each has to give the copy an envelope of its
// own. One copy has its point changed and the other has its envelope cleared, so sharing through
// either route would show in the original.
TEST_F(PlaylistItemTest, CopiesOwnTheirEnvelopeAndIcon) {
  auto item = FullItem();
  auto copy = std::dynamic_pointer_cast<TTestPlayableItem>(item->Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->Equals(item));
  auto assigned = NewItem();
  assigned->Assign(item);
  EXPECT_TRUE(assigned->Equals(item));
  EXPECT_EQ(assigned->GetIconData()->GetBase64String(), QStringLiteral("AAEC"));
  EXPECT_EQ(assigned->GetFixTime(), item->GetFixTime());
  // Changing a copy leaves the original alone.
  assigned->GetVolumeEnvelope()->GetItem(0)->SetValue(-20);
  copy->GetVolumeEnvelope()->Clear();
  EXPECT_EQ(item->GetVolumeEnvelope()->GetCount(), 1);
  EXPECT_EQ(item->GetVolumeEnvelope()->GetItem(0)->GetValue(), -6);
}

// The attribute list keeps its item alive: whoever holds the list can go on using it after
// dropping the item.
TEST_F(PlaylistItemTest, TheAttributesStayUsableAfterTheLastOtherReferenceToTheItemIsGone) {
  Ref<IStrings> attributes;
  std::weak_ptr<TTestPlayableItem> weak;
  {
    auto item = NewItem();
    weak = item;
    attributes = item->GetAttributes();
  }
  attributes->SetValue(QStringLiteral("Mood"), QStringLiteral("calm"));
  EXPECT_EQ(attributes->GetValue(QStringLiteral("Mood")), QStringLiteral("calm"));
  // The item still exists although `attributes` is the only reference left outside it.
  EXPECT_FALSE(weak.expired());
  attributes.reset();
  // Releasing the list frees the item as well. If the item in turn held a counted reference to
  // this list, the two would keep each other alive and the pointer would not expire.
  EXPECT_TRUE(weak.expired());
}

// The attributes handed out before the item moved to another lock keep working on the item's
// lines, whatever became of the locks in between.
TEST_F(PlaylistItemTest, AttributesTakenBeforeTheItemChangesItsLockStayUsable) {
  // The first case leaves the item on the lock it was given, and the second returns it to its own.
  // Either way the list taken earlier must follow the item to the lock it uses now.
  struct TCase {
    const char* name;
    bool backToOwnLock;
  };
  for (const TCase& c : {TCase{"shared lock kept", false}, TCase{"own lock again", true}}) {
    auto item = NewItem();
    Ref<IStrings> before = item->GetAttributes();
    {
      // The test's own reference to the lock ends with this block, so the list is used below
      // without the test keeping the lock alive.
      Ref<IMutex> shared = NewMutex();
      item->SetSharedLock(shared);
      if (c.backToOwnLock) item->SetSharedLock(nullptr);
    }
    // The old list and a newly fetched one are written to in turn and read through each other,
    // which shows that both work on the same lines.
    before->SetValue(QStringLiteral("Mood"), QStringLiteral("calm"));
    EXPECT_EQ(item->GetAttributes()->GetValue(QStringLiteral("Mood")), QStringLiteral("calm")) << c.name;
    item->GetAttributes()->SetValue(QStringLiteral("Tempo"), QStringLiteral("slow"));
    EXPECT_EQ(before->GetValue(QStringLiteral("Tempo")), QStringLiteral("slow")) << c.name;
    std::weak_ptr<TTestPlayableItem> weak = item;
    item.reset();
    // With `item` reset, the old list alone keeps the item alive. The count of 2 covers Mood and
    // Tempo.
    EXPECT_EQ(before->GetCount(), 2) << c.name;
    before.reset();
    EXPECT_TRUE(weak.expired()) << c.name;
  }
}

// An item dropped on another thread lets go of its texts, whether they are its own, kept by a
// caller who reads them meanwhile, or shared with the tree or the document it was read from;
// what others hold reads as it did.
TEST_F(PlaylistItemTest, ItemsDroppedOnAnotherThreadLeaveTheTextsOthersHold) {
  // The kinds differ in who else may hold an item's texts while it is destroyed: nobody, a list of
  // strings in this test, the tree it was loaded from, or the XML document.
  enum TShare { kOwn, kCaller, kTree, kDocument };
  struct TCase {
    const char* name;
    TShare share;
  };
  const std::vector<TCase> cases = {
      {"own texts", kOwn}, {"kept by the caller", kCaller}, {"shared with a tree", kTree}, {"shared with a document", kDocument}};
  for (const TCase& c : cases) {
    std::vector<Ref<TTestPlayableItem>> items;
    std::vector<QString> kept;
    Ref<IPersistentStorage> tree;
    Ref<ISXMLDocument> document;
    auto source = FullItem();
    source->SetTitle(QStringLiteral("Title %1").arg(QLatin1String(c.name)));
    if (c.share == kTree) tree = source->Save(0);
    if (c.share == kDocument) document = CreateXMLDocFromXML(source->GetXML(false));
    for (int i = 0; i < 50; ++i) {
      auto item = NewItem();
      switch (c.share) {
        case kOwn:
        case kCaller:
          item->SetTitle(QStringLiteral("Title %1").arg(i));
          item->SetArtist(QStringLiteral("Artist %1").arg(i));
          // Forty characters make this a text with a buffer of its own that has to be released
          // when the item goes.
          item->SetComment(QString(40, QLatin1Char('c')));
          break;
        case kTree: item->Load(tree); break;
        case kDocument: item->LoadFromXML(document->GetDocumentElement()); break;
      }
      // QString copies share one buffer with an atomic reference count. The kept title can
      // therefore refer to the same buffer as the item that the other thread is about to destroy.
      if (c.share == kCaller) kept.push_back(item->GetTitle());
      // Moving the reference leaves the vector as the only owner, so clearing the vector on the
      // other thread really destroys the items there.
      items.push_back(std::move(item));
    }
    // The thread works on `items` by reference. This thread must not touch the vector before the
    // join, and the vector must outlive the thread.
    std::thread dropper([&items] { items.clear(); });
    QString read;
    // Reading runs alongside the destruction on purpose, so this loop has to stay between the
    // start of the thread and the join.
    for (const QString& text : kept) read += text;
    dropper.join();
    if (c.share == kCaller) {
      // The titles were kept in order, so the joined text starts with items 0 and 1 and ends with
      // item 49.
      EXPECT_TRUE(read.startsWith(QStringLiteral("Title 0Title 1"))) << c.name;
      EXPECT_TRUE(read.endsWith(QStringLiteral("Title 49"))) << c.name;
    }
    if (tree) {
      // The tree must still give the title after fifty items that were loaded from it have been
      // destroyed.
      EXPECT_EQ(tree->AsObject()->FindString(QStringLiteral("Title"), QString()), source->GetTitle()) << c.name;
    }
    if (document) {
      EXPECT_EQ(document->GetDocumentElement()->FindChildElement(QStringLiteral("Title"))->GetNodeText(), source->GetTitle())
          << c.name;
    }
    auto copy = NewItem();
    copy->Assign(source);
    // The copy has to keep its artist after the item it was assigned from is gone.
    source.reset();
    EXPECT_EQ(copy->GetArtist(), QStringLiteral("Artist")) << c.name;
  }
}

// The ignore option is looked at first and silences everything, even when the error option is set
// beside it. Next comes the error option with its fixed text. Only without either of them is the
// item itself examined.
TEST_F(PlaylistItemTest, ErrorCheckFollowsTheOptionsFirst) {
  struct Case {
    TPlaylistItemOptions options;
    QString expected;
  };
  const std::vector<Case> cases = {
      {{pioErrorCheckIgnore}, {}},
      {{pioErrorCheckIgnore, pioErrorCheckError}, {}},
      {{pioErrorCheckError}, QStringLiteral("Item marked as erroneous in options")},
      // The test kind cannot build a source: its error is the result.
      {{}, QStringLiteral("Item is not playable")},
  };
  for (const Case& c : cases) {
    auto item = NewItem();
    item->SetOptions(c.options);
    EXPECT_EQ(item->ErrorCheck(), c.expected);
  }
  // A dummy item with no options set reports nothing, so the error of the last case belongs to the
  // test kind and is not a general result.
  auto plain = CreateObject<TDummyPlaylistItem>(f.instance);
  EXPECT_EQ(plain->ErrorCheck(), QString());
}

TEST_F(PlaylistItemTest, OperationsOutsideTheCapabilitiesRaiseTheirTexts) {
  auto plain = CreateObject<TBreakPlaylistItem>(f.instance);
  // A call that returns normally is recorded as a failure but does not end the test, so the
  // remaining calls are still checked. Only the project's Exception type is caught here.
  auto expectText = [](const std::function<void()>& call, const char* text) {
    try {
      call();
      ADD_FAILURE() << "no exception for " << text;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), QString::fromLatin1(text));
    }
  };
  expectText([&] { plain->GetFadeDuration(); }, "Item is not playable");
  expectText([&] { plain->SetPadding(1); }, "Item is not playable");
  // No device is passed. The break item refuses because of its kind, and the expected text is the
  // same as for the other playing operations.
  expectText([&] { plain->BuildSource({}); }, "Item is not playable");
  expectText([&] { plain->GetCuePosition(ptCueIn); }, "Item is not cueable");
  expectText([&] { plain->GetFadeEnd(); }, "Item is not cueable");
  expectText([&] { plain->AutoSearchPosition(ptCueIn); }, "Item does not support auto cue");
  // Reading the padding is allowed on an item that cannot play and gives 0, while setting it
  // raises an error, as checked above.
  EXPECT_EQ(plain->GetPadding(), 0);
  EXPECT_EQ(plain->GetSummary(), QStringLiteral("Automation Break Point (BREAK)"));
  EXPECT_TRUE(plain->ConsistencyCheck()->GetCount() == 0);
  EXPECT_FALSE(plain->IsFile());

  auto playable = NewItem();
  EXPECT_TRUE(plain->GetRegions(2).none());
  // The argument is the number of the item's region, and the result is a set of bits: a playable
  // item marks exactly bit 2 here, while the break item marks none.
  EXPECT_TRUE(playable->GetRegions(2).test(2));
  EXPECT_EQ(playable->GetRegions(2).count(), 1u);
  int visited = 0;
  playable->Traverse([&](const Ref<IPlaylistItem>& i) {
    // Traverse has to hand out the item itself. The cast brings both sides to the same interface
    // pointer, so that the comparison is about identity.
    EXPECT_EQ(i.get(), static_cast<IPlaylistItem*>(playable.get()));
    ++visited;
  });
  // An item that contains no others is visited exactly once.
  EXPECT_EQ(visited, 1);
}

}  // namespace
}  // namespace velora
