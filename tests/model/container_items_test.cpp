// Containers: how each kind lays out its parts, how the item follows edits of its content, what
// it stores, and the source it builds on the test device (which records the requests).
#include <gtest/gtest.h>

#include "container_test_support.h"
#include "framework/xml_document.h"

namespace velora {
namespace {

using namespace velora::test;

// Creates containers through the factory, fills them mostly with parts that have a title and a
// length but no audio, and compares the parts list as text: offsets, regions and nesting levels. A
// container's own duration follows its content only once a message has been handled, so tests wait
// for it with WaitForDuration, while a parts list asked of the item is compared at once. Stored
// forms are checked by loading them back and comparing the copy with the item. The source tests
// build on devices that record the requests they get, so they can tell which device was asked for
// which region.
TEST(Containers, EachKindStartsAsItsRowSays) {
  TKindsFixture f;
  struct TRow {
    QString id, description, title;
    TPlaylistItemType type;
    bool failsafe;
  };
  // Title and description are separate texts: both advertising kinds and the news kind take a
  // shorter title than their description. The advertising rows are also the only ones that expect
  // failsafe playback without anyone setting it, which the source test for missing files relies
  // on.
  const std::vector<TRow> rows = {
      {"Container", "Container", "Container", pitContainer, false},
      {"HookContainer", "Hook Container", "Hook Container", pitContainer, false},
      {"AdContainer", "Advertising Container", "Advertising", pitAdvertising, true},
      {"NewsContainer", "News Container", "News", pitNews, false},
      {"MultiTrackContainer", "Multi-Track Container", "Multi-Track Container", pitContainer, false},
      {"RegionContainer", "Region Container", "Region Container", pitContainer, false},
      {"AdRegionContainer", "Advertising Region Container", "Advertising", pitAdvertising, true},
      {"EmbeddedPlaylist", "Embedded Playlist", "Embedded Playlist", pitPlaylist, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.id.toStdString());
    auto item = f.MakeKind<IPlaylistItem>(row.id);
    // MakeKind casts what the factory returns, so null can also mean an object without the wanted
    // interface; the assertion stops before it is dereferenced.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetObjectClassDescription(), row.description);
    EXPECT_EQ(item->GetTitle(), row.title);
    EXPECT_EQ(item->GetItemType(), row.type);
    EXPECT_EQ(item->GetOptions().Contains(pioFailsafeContainerPlayback), row.failsafe);
    EXPECT_EQ(item->IsPlayable(), row.id != QLatin1String("EmbeddedPlaylist"));
  }
  auto hook = f.Factory().CreateHookContainer(nullptr);
  EXPECT_TRUE(hook->GetOptions().Contains(pioNoLogging));
  // The hook container has its own inner fade of 1 s, where the plain container below starts with
  // 2 s.
  EXPECT_DOUBLE_EQ(hook->GetInnerFadeDuration(), 1.0);
  EXPECT_DOUBLE_EQ(f.Factory().CreateContainerPlaylistItem()->GetInnerFadeDuration(), 2.0);
}

TEST(Containers, PartsLieEndToEndMinusTheirCueIn) {
  TKindsFixture f;
  auto container = f.Factory().CreateContainerPlaylistItem();
  // This part is 62 s long but cued in at 2 s, so it fills only 60 s of the container; with the 30
  // s of the next one the total is 90.
  container->GetPlaylist()->Add(f.Part(QStringLiteral("A"), 62, 2));
  container->GetPlaylist()->Add(f.Part(QStringLiteral("B"), 30));
  ASSERT_TRUE(WaitForDuration(container, 90));
  // An offset says where a part's own zero lies, not where it is first heard. A starts at -2 so
  // that its cue-in falls on 0, and ends at -2 + 62 = 60, where B begins.
  EXPECT_EQ(PartsText(container->GetCachedMultiPlaylist()), (QStringList{"A@-2 r0 l0", "B@60 r0 l0"}));
  // With no start-next set on the container, its effective position is the end of the content.
  EXPECT_DOUBLE_EQ(container->GetEffectiveCuePosition(ptStartNext), 90);
  EXPECT_DOUBLE_EQ(container->GetEffectivePlaybackDuration(), 90);
  // A start-next position the user set wins.
  container->SetCuePosition(ptStartNext, 50);
  EXPECT_DOUBLE_EQ(container->GetEffectiveCuePosition(ptStartNext), 50);

  // Nested: the inner container's parts one level deeper, at its place in the outer one.
  auto outer = f.Factory().CreateContainerPlaylistItem();
  auto inner = f.Factory().CreateContainerPlaylistItem();
  inner->GetPlaylist()->Add(f.Part(QStringLiteral("P"), 20));
  inner->GetPlaylist()->Add(f.Part(QStringLiteral("Q"), 5));
  // The inner container has taken its 25 s before it is added, so the outer one must come to 10 +
  // 25 = 35.
  ASSERT_TRUE(WaitForDuration(inner, 25));
  outer->GetPlaylist()->Add(f.Part(QStringLiteral("X"), 10));
  outer->GetPlaylist()->Add(inner);
  ASSERT_TRUE(WaitForDuration(outer, 35));
  // The inner container has no entry of its own, only its parts do. Their offsets count from the
  // start of the outer one: P at 10, Q at 10 + 20 = 30.
  EXPECT_EQ(PartsText(outer->GetCachedMultiPlaylist()), (QStringList{"X@0 r0 l0", "P@10 r0 l1", "Q@30 r0 l1"}));

  // A part that cannot be cued never enters the container.
  EXPECT_THROW(container->GetPlaylist()->Add(f.Factory().CreateBreakPlaylistItem()), EMessage);
}

// The lengths a container takes on a change of content are measured without its parts list: they
// are those of the list it makes when asked (cue-in, padding, fade-out, a nested container).
TEST(Containers, MeasuredLengthsAreThoseOfThePartsList) {
  TKindsFixture f;
  auto inner = f.Factory().CreateContainerPlaylistItem();
  inner->GetPlaylist()->Add(f.Part(QStringLiteral("P"), 20, 1));
  inner->GetPlaylist()->Add(f.Part(QStringLiteral("Q"), 5));
  // P gives 20 - 1 = 19 s after its cue-in and Q gives 5, hence 24.
  ASSERT_TRUE(WaitForDuration(inner, 24));
  auto container = f.Factory().CreateContainerPlaylistItem();
  auto faded = f.Part(QStringLiteral("A"), 62, 2);
  faded->SetCuePosition(ptFadeOut, 50);
  auto padded = f.Part(QStringLiteral("B"), 30);
  padded->SetPadding(7);
  container->GetPlaylist()->Add(padded);
  container->GetPlaylist()->Add(inner);
  container->GetPlaylist()->Add(f.Part(QStringLiteral("C"), 12));
  container->GetPlaylist()->Add(faded);  // last: its fade ends after its playback
  // Measured straight from the playlist, before the parts list is asked for below. The two results
  // are compared with each other and not with fixed numbers, so the test holds for whatever the
  // padding and fade rules come to.
  const TTimelineLength measured = PlaylistTimelineLength(container->GetPlaylist());
  auto parts = container->GetCachedMultiPlaylist();
  ASSERT_NE(parts, nullptr);
  EXPECT_DOUBLE_EQ(measured.Duration, parts->GetDuration());
  EXPECT_DOUBLE_EQ(measured.Effective, parts->GetEffectiveDuration());
  // The duration that reaches the item by message is the full one, not the effective one.
  EXPECT_TRUE(WaitForDuration(container, parts->GetDuration()));
  // Guards the test itself: were both lengths equal for this content, a mix-up of the two would go
  // unnoticed.
  EXPECT_NE(parts->GetDuration(), parts->GetEffectiveDuration());
}

TEST(Containers, CreateContainerFromPlaylistCopiesOrSharesTheItems) {
  TKindsFixture f;
  Ref<IPlaylist> list = f.Factory().CreatePlaylist();
  auto a = f.Part(QStringLiteral("A"), 10);
  list->Add(a);
  // The same list serves both rounds, so the copying round must leave it and its item as they
  // were.
  for (bool copy : {true, false}) {
    auto item = std::dynamic_pointer_cast<IContainerPlaylistItem>(CreateContainerFromPlaylist(f.instance, list, copy));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetObjectClassID(), QStringLiteral("Container"));
    EXPECT_EQ(item->GetTitle(), QStringLiteral("Container"));
    ASSERT_EQ(item->GetPlaylist()->GetCount(), 1);
    // Compares identity, not content: a copied item is another object, a shared one is the very
    // item in the list. The cast brings both sides to the same pointer type.
    EXPECT_EQ(item->GetPlaylist()->GetItem(0) == std::dynamic_pointer_cast<IPlaylistItem>(a), !copy);
    EXPECT_EQ(item->GetPlaylist()->GetItem(0)->GetTitle(), QStringLiteral("A"));
  }
}

// The parameter says whether goReverseHookContainers is set.
class HookContainers : public ::testing::TestWithParam<bool> {};

// Opener, sweeper and closer come from the repository (files), the parts play their hooks.
TEST_P(HookContainers, SequenceAndCommentFollowTheOrderOption) {
  const bool reverse = GetParam();
  // Declared before the fixture and so destroyed after it: the files stay until the instance has
  // been finalized.
  QTemporaryDir dir;
  fx::SineSpec spec;
  spec.seconds = 1;
  // Filled in the order opener, sweeper, closer; the settings below pick the paths by index.
  QStringList repository;
  for (const char* name : {"opener", "sweeper", "closer"}) {
    const QString path = dir.filePath(QStringLiteral("%1.wav").arg(QLatin1String(name)));
    fx::MakeSine(path.toStdString(), fx::Format::Wav, spec);
    repository << path;
  }
  TKindsFixture f({{"Repository", "HookOpener", repository[0]},
                   {"Repository", "HookSweeper", repository[1]},
                   {"Repository", "HookCloser", repository[2]}});
  // The options are read, extended and written back, so the others keep their values. This happens
  // before the hook container is created.
  TGlobalOptions options = f.instance->GetOptions();
  if (reverse) options.Include(goReverseHookContainers);
  f.instance->SetOptions(options);
  Ref<IPlaylist> parts = f.Factory().CreatePlaylist();
  // At 200 s each part is long enough for the default hook, which runs from 60 to 70 s.
  for (const char* title : {"P1", "P2", "P3"}) parts->Add(f.Part(QLatin1String(title), 200));
  auto hook = f.Factory().CreateHookContainer(parts);
  int errors = 0;
  QStringList titles;
  Ref<IMultiPlaylist> sequence = hook->GetMultiPlaylist(nullptr, errors);
  for (int i = 0; i < sequence->GetCount(); ++i) titles << sequence->GetItem(i)->GetTitle();
  const QStringList order = reverse ? QStringList{"P3", "P2", "P1"} : QStringList{"P1", "P2", "P3"};
  // Three parts give seven entries: the sweeper stands only between hooks, so it comes twice, and
  // never next to the opener or the closer.
  EXPECT_EQ(titles, (QStringList{"opener", "[HOOK] " + order[0], "sweeper", "[HOOK] " + order[1], "sweeper",
                                 "[HOOK] " + order[2], "closer"}));
  // Each title is followed by a line break, the last one too, in the order the hooks play.
  EXPECT_EQ(hook->GetComment(), order.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
  // The hook of a part without hook positions: 60 s in, 10 s long.
  EXPECT_DOUBLE_EQ(sequence->GetItem(1)->GetCuePosition(ptCueIn), 60);
}

INSTANTIATE_TEST_SUITE_P(Order, HookContainers, ::testing::Bool());

TEST(Containers, AHookContainerWithoutRepositoryItemsIsItsHooksAlone) {
  TKindsFixture f;
  Ref<IPlaylist> parts = f.Factory().CreatePlaylist();
  parts->Add(f.Part(QStringLiteral("Only"), 200));
  auto hook = f.Factory().CreateHookContainer(parts);
  int errors = 0;
  // With no opener before it the hook is heard from 0. It is cued in at 60 s, so its offset is 0 -
  // 60 = -60.
  EXPECT_EQ(PartsText(hook->GetMultiPlaylist(nullptr, errors)), (QStringList{"[HOOK] Only@-60 r0 l0"}));
}

// The container is created after the base constructor has registered the kinds, and this reference
// to it is released before the base destructor finalizes the instance.
struct TNewsFixture : TKindsFixture {
  Ref<INewsContainerPlaylistItem> news = Factory().CreateNewsContainerPlaylistItem();
  // Each item lasts 30 s, so the content alone is count times 30 s long.
  void AddNews(int count) {
    for (int i = 1; i <= count; ++i) news->GetContent()->Add(Part(QStringLiteral("news %1").arg(i), 30));
  }
  // Asks the item for a list directly, so a test can compare it right after an edit without
  // waiting for the container's refresh.
  Ref<IMultiPlaylist> PartsList() {
    int errors = 0;
    return std::dynamic_pointer_cast<IAggregatedPlaylistItem>(news)->GetMultiPlaylist(nullptr, errors);
  }
  QStringList Parts() { return PartsText(PartsList()); }
};

TEST(NewsContainers, BumpersSeparateTheNewsAndTheBedRunsUnderThem) {
  TNewsFixture f;
  f.AddNews(2);
  f.news->SetItem(ncirBumper, f.Part(QStringLiteral("bumper"), 3));
  // The bumper starts when the first item ends at 30 and takes 3 s, so the second runs from 33 to
  // 63.
  EXPECT_EQ(f.Parts(), (QStringList{"news 1@0 r0 l0", "bumper@30 r0 l0", "news 2@33 r0 l0"}));
  // Edits of the news refresh the container like those of every other container.
  ASSERT_TRUE(WaitForDuration(f.news, 63));

  // A bed without start-next lies its cue-in before the news and fades out when they end.
  auto bed = f.Part(QStringLiteral("bed"), 200, 1);
  f.news->SetItem(ncirMusicBed, bed);
  EXPECT_EQ(f.Parts(), (QStringList{"bed@-1 r0 l0", "news 1@0 r0 l0", "bumper@30 r0 l0", "news 2@33 r0 l0"}));
  Ref<IMultiPlaylist> parts = f.PartsList();
  // The fade-out is a position in the bed's own time. The bed starts at -1 and the news end at 63,
  // so it has played 1 + 63 = 64 s by then.
  EXPECT_DOUBLE_EQ(parts->GetItem(0)->GetCuePosition(ptFadeOut), 1 + 63);
  EXPECT_DOUBLE_EQ(bed->GetCuePosition(ptFadeOut), 0);  // the role item itself stays as it is

  // With start-next 4 s the news start once the bed has played to it.
  bed->SetCuePosition(ptStartNext, 4);
  // The bed starts at -1 and reaches its start-next at -1 + 4 = 3, so everything after it moves by
  // 3 s. The role item was changed in place, without another SetItem.
  EXPECT_EQ(f.Parts(), (QStringList{"bed@-1 r0 l0", "news 1@3 r0 l0", "bumper@33 r0 l0", "news 2@36 r0 l0"}));
}

TEST(NewsContainers, OneNewsItemUsesNoBumperAndOpenerAndCloserLieMinusTheirCueIn) {
  TNewsFixture f;
  f.AddNews(1);
  // Set although it must not appear: the bumper only goes between two items.
  f.news->SetItem(ncirBumper, f.Part(QStringLiteral("bumper"), 3));
  f.news->SetItem(ncirOpener, f.Part(QStringLiteral("opener"), 5.5, 0.5));
  f.news->SetItem(ncirCloser, f.Part(QStringLiteral("closer"), 4, 1));
  // The opener ends at -0.5 + 5.5 = 5, where the item begins. That ends at 35, and the closer lies
  // its cue-in of 1 s earlier, at 34.
  EXPECT_EQ(f.Parts(), (QStringList{"opener@-0.5 r0 l0", "news 1@5 r0 l0", "closer@34 r0 l0"}));
}

// Nothing but the content changes here: only its change messages can refresh the container.
TEST(NewsContainers, EditsOfTheNewsRefreshTheContainer) {
  TNewsFixture f;
  f.AddNews(1);
  // Waiting for the first refresh makes sure that the 42 s below can only come from the second
  // edit.
  ASSERT_TRUE(WaitForDuration(f.news, 30));
  f.news->GetContent()->Add(f.Part(QStringLiteral("late"), 12));
  ASSERT_TRUE(WaitForDuration(f.news, 42));
  EXPECT_DOUBLE_EQ(f.news->GetEffectiveCuePosition(ptStartNext), 42);
}

TEST(NewsContainers, RolesReadBackFromBothFormsAndUnknownRolesAreSkipped) {
  TNewsFixture f;
  f.AddNews(2);
  f.news->SetItem(ncirOpener, f.Part(QStringLiteral("opener"), 5));
  f.news->SetItem(ncirCloser, f.Part(QStringLiteral("closer"), 4));
  const QString xml = f.news->GetXML(false);
  auto fromXML = std::dynamic_pointer_cast<INewsContainerPlaylistItem>(f.Factory().CreatePlaylistItemFromXMLString(xml));
  auto fromTree = std::dynamic_pointer_cast<INewsContainerPlaylistItem>(
      f.Factory().CreatePlaylistItemFromPersistentObject(f.news->Save(0)->AsObject()));
  for (const auto& copy : {fromXML, fromTree}) {
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Equals(f.news)) << xml.toStdString();
    EXPECT_EQ(copy->GetItem(ncirOpener)->GetTitle(), QStringLiteral("opener"));
    EXPECT_EQ(copy->GetItem(ncirCloser)->GetTitle(), QStringLiteral("closer"));
    // A role that was never set reads back as null, not as an empty item.
    EXPECT_EQ(copy->GetItem(ncirMusicBed), nullptr);
    // The role items are not counted among the news.
    EXPECT_EQ(copy->GetContent()->GetCount(), 2);
  }
  // A clone has role items of its own.
  auto clone = std::dynamic_pointer_cast<INewsContainerPlaylistItem>(f.news->Clone());
  EXPECT_NE(clone->GetItem(ncirOpener), f.news->GetItem(ncirOpener));
  EXPECT_EQ(clone->GetItem(ncirOpener)->GetTitle(), QStringLiteral("opener"));

  // filter() matches part of a name, so this allows exactly one child with "Items" anywhere in its
  // name.
  EXPECT_EQ(ChildNames(ParseElement(xml)).filter(QStringLiteral("Items")).size(), 1);
  QString changed = xml;
  // If the text were not found nothing would be replaced, and the check for a missing opener below
  // would fail.
  changed.replace(QStringLiteral("Role=\"Opener\""), QStringLiteral("Role=\"Sidebar\""));
  auto skipped = std::dynamic_pointer_cast<INewsContainerPlaylistItem>(f.Factory().CreatePlaylistItemFromXMLString(changed));
  ASSERT_NE(skipped, nullptr);
  EXPECT_EQ(skipped->GetItem(ncirOpener), nullptr);
  // An unknown role costs only its own item; the other roles still load.
  EXPECT_EQ(skipped->GetItem(ncirCloser)->GetTitle(), QStringLiteral("closer"));
}

TEST(Containers, AdvertisingFieldsAreAttributesOfTheElement) {
  TKindsFixture f;
  for (const QString& kind : {QStringLiteral("AdContainer"), QStringLiteral("AdRegionContainer")}) {
    SCOPED_TRACE(kind.toStdString());
    auto ad = f.MakeKind<IAdContainer>(kind);
    ASSERT_NE(ad, nullptr);
    ad->SetAdDatabase(QStringLiteral("{DB}"));
    // The fraction shows that the slot is not rounded to whole numbers on its way through the XML.
    ad->SetAdSlot(46000.75);
    ad->SetAdBlock(3);
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(ad);
    auto element = ParseElement(item->GetXML(false));
    EXPECT_EQ(element->GetAttribute(QStringLiteral("AdDatabase")), QStringLiteral("{DB}"));
    EXPECT_EQ(element->GetAttribute(QStringLiteral("AdBlock")), QStringLiteral("3"));
    // Only the presence of the slot is checked here, as its written form is left open; its value
    // is compared after loading.
    EXPECT_TRUE(element->HasAttribute(QStringLiteral("AdSlot")));
    auto back = std::dynamic_pointer_cast<IAdContainer>(f.Factory().CreatePlaylistItemFromXMLString(item->GetXML(false)));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetAdBlock(), 3);
    EXPECT_DOUBLE_EQ(back->GetAdSlot(), 46000.75);
  }
}

TEST(Containers, TheInnerPlaylistIsLeftOutUnderItsFilterAndCarriesNoEntryRecords) {
  TKindsFixture f;
  auto container = f.Factory().CreateContainerPlaylistItem();
  container->GetPlaylist()->Add(f.Part(QStringLiteral("A"), 10));
  ASSERT_TRUE(WaitForDuration(container, 10));
  const QString full = container->GetXML(false);
  EXPECT_TRUE(full.contains(QStringLiteral("<Playlist>")));
  EXPECT_FALSE(full.contains(QStringLiteral("State=")));
  EXPECT_FALSE(container->GetFilteredXML(FILTER_ITEM_INNER_PLAYLIST).contains(QStringLiteral("<Playlist>")));
  auto back = std::dynamic_pointer_cast<IContainerPlaylistItem>(f.Factory().CreatePlaylistItemFromXMLString(full));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->Equals(container));
  // The loaded container works out its length from the parts it has read.
  ASSERT_TRUE(WaitForDuration(back, 10));
}

// --- the source ----------------------------------------------------------------------------------

TEST(ContainerSources, AFailsafeContainerLeavesOutAMissingFileAndWarns) {
  if (!HaveAudioTools()) GTEST_SKIP();
  TKindsFixture f;
  auto ad = f.MakeKind<IContainerPlaylistItem>(QStringLiteral("AdContainer"));
  auto plain = f.Factory().CreateContainerPlaylistItem();
  const QString missing = f.Path(QStringLiteral("missing.wav"));
  // Both containers get the same three files, so the failsafe option is what makes their builds
  // differ.
  for (const auto& container : {ad, plain})
    for (const QString& path : {f.Make(QStringLiteral("one.wav"), 1), missing, f.Make(QStringLiteral("three.wav"), 2)})
      container->GetPlaylist()->Add(f.NewItem(path));

  Ref<IAudioSource> source = ad->BuildSource(f.Devices());
  EXPECT_TRUE(source->GetOptions().Contains(asoWarning));
  EXPECT_EQ(f.device->Requests(), QStringList{QStringLiteral("multi regions 0 failsafe off")});
  Ref<IMultiPlaylist> parts = f.device->LastParts();
  ASSERT_EQ(parts->GetCount(), 2);
  // The second entry is three.wav. It follows directly on the first file's 1 s, so the missing
  // file leaves no gap.
  EXPECT_NEAR(parts->GetMultiMetadata(1)->GetOffset(), 1, 1e-3);
  const QStringList lines = f.LogLinesStartingWith(QStringLiteral("Error opening ") + missing + QStringLiteral(": "));
  // Checked before the other builds, which try the same missing path.
  EXPECT_EQ(lines.size(), 1);

  // Without the option the part's error ends the build.
  EXPECT_THROW(plain->BuildSource(f.Devices()), Exception);

  // Nothing left to play.
  auto empty = f.MakeKind<IContainerPlaylistItem>(QStringLiteral("AdContainer"));
  empty->GetPlaylist()->Add(f.NewItem(missing));
  // A failsafe container that has lost its only part and a plain one that never had any end in the
  // same error.
  for (const auto& container : {empty, f.Factory().CreateContainerPlaylistItem()}) {
    // Caught by hand because the message is checked too, which EXPECT_THROW does not allow.
    try {
      container->BuildSource(f.Devices());
      ADD_FAILURE() << "no error";
    } catch (const EContainerIsEmpty& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Container is empty."));
    }
  }
}

TEST(ContainerSources, RegionsBeyondTheDevicesPlayOnTheNoAudioDevice) {
  // Four regions are active but only two devices are handed over below, so regions 2 and 3 have
  // none of their own.
  TKindsFixture f({{"Regions", "ActiveCount", "4"}});
  auto first = std::make_shared<TTestFileDevice>(f.instance, QStringLiteral("First"));
  auto second = std::make_shared<TTestFileDevice>(f.instance, QStringLiteral("Second"));
  auto multi = f.MakeKind<IMultiTrackContainerPlaylistItem>(QStringLiteral("MultiTrackContainer"));
  multi->GetPlaylist()->AddItem(f.Part(QStringLiteral("A"), 10), 0, false, 0, 0, nullptr);
  // This part starts at 5 s in region 2 and overlaps the first one, so the total is 5 + 20 = 25
  // and not the sum of the lengths.
  multi->GetPlaylist()->AddItem(f.Part(QStringLiteral("B"), 20), 5, false, 2, 0, nullptr);
  ASSERT_TRUE(WaitForDuration(multi, 25));

  auto source = std::dynamic_pointer_cast<TSlaveAudioSource>(multi->BuildSource({first, second}));
  ASSERT_NE(source, nullptr);
  // There is one slave for each region that holds parts, not for each active region or device.
  ASSERT_EQ(source->GetSlaves().size(), 2u);
  EXPECT_EQ(source->GetSlaves()[0]->GetRegion(), 0);
  EXPECT_EQ(source->GetSlaves()[1]->GetRegion(), 2);
  EXPECT_DOUBLE_EQ(source->GetDuration(), 25);
  EXPECT_EQ(first->Requests(), QStringList{QStringLiteral("multi regions 0 failsafe off")});
  // The second device stands for region 1, which holds no parts, so it is not asked at all.
  EXPECT_TRUE(second->Requests().isEmpty());
  // Region 2 has no device in the list, and its request arrives at the fixture's device instead.
  EXPECT_EQ(f.device->Requests(), QStringList{QStringLiteral("multi regions 2 failsafe off")});
  EXPECT_FALSE(source->GetOptions().Contains(asoWarning));

  // A device that plays all regions itself gets them in one request.
  first->SetCapabilities({pdcMultiRegion});
  multi->BuildSource({first, second});
  // The request of the first build is still recorded, so only the last one is looked at.
  EXPECT_EQ(first->Requests().last(), QStringLiteral("multi-region failsafe off"));
}

TEST(Containers, EmbeddedPlaylistsHoldTheirListAndDoNotPlay) {
  TKindsFixture f;
  auto embedded = f.MakeKind<IEmbeddedPlaylistPlaylistItem>(QStringLiteral("EmbeddedPlaylist"));
  embedded->GetPlaylist()->Add(f.Part(QStringLiteral("A"), 10));
  // A break is accepted here, while a plain container refuses it; it adds nothing to the 10 s.
  embedded->GetPlaylist()->Add(f.Factory().CreateBreakPlaylistItem());
  ASSERT_TRUE(WaitForDuration(embedded, 10));
  EXPECT_THROW(embedded->BuildSource(f.Devices()), Exception);
  QStringList visited;
  embedded->Traverse([&](const Ref<IPlaylistItem>& item) { visited << item->GetTitle(); });
  // The traversal visits the item itself first, then its entries in order, the break included.
  EXPECT_EQ(visited, (QStringList{"Embedded Playlist", "A", "BREAK"}));
  auto back = f.Factory().CreatePlaylistItemFromXMLString(embedded->GetXML(false));
  EXPECT_TRUE(back->Equals(embedded));
}

}  // namespace
}  // namespace velora
