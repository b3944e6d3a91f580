// Region containers: how the regions are evened out (silence between items, or fillers that fade
// out or in), which regions play, what the item stores and how it is copied.
#include <gtest/gtest.h>

#include "container_test_support.h"
#include "framework/xml_document.h"

namespace velora {
namespace {

using namespace velora::test;

// Checks how a region container lays the contents of its regions out as one flat list of timed
// parts. A test builds the fixture with a number of active regions, fills regions through
// GetContent and compares the parts as text, where C@50 r2 means that C starts at 50 s in region
// 2. Regions are numbered from 1, but the items in a region and the parts in the list count from
// 0. The later tests send a filled container through XML, the object tree, Assign and Clone.
// Before the start-next position is read, WaitForDuration must have seen the expected length.
struct TRegionFixture : TKindsFixture {
  // The count goes in as a text setting through the base constructor, so it is in place before
  // NewContainer can make a container.
  explicit TRegionFixture(int activeRegions)
      : TKindsFixture({{"Regions", "ActiveCount", QString::number(activeRegions)}}) {}
  Ref<TRegionContainerPlaylistItem> NewContainer(TAutoFillMethod method) {
    auto item = MakeKind<TRegionContainerPlaylistItem>(QStringLiteral("RegionContainer"));
    item->SetAutoFillMethod(method);
    return item;
  }
  // Asks the container for its parts on each call, so a test can change contents or fill method
  // and call it again. The error count is dropped here.
  QStringList Parts(const Ref<TRegionContainerPlaylistItem>& item) {
    int errors = 0;
    return PartsText(item->GetMultiPlaylist(nullptr, errors));
  }
};

// Region 1 lasts 60 s and region 2 lasts 40 + 10 = 50 s. The missing 10 s go between B and C, so C
// starts at 40 + 10 = 50 and both regions end at 60.
TEST(RegionContainers, SilenceSpreadsTheShorterRegionsToTheLongest) {
  TRegionFixture f(2);
  auto item = f.NewContainer(afmSilence);
  item->GetContent(1)->Add(f.Part(QStringLiteral("A"), 60));
  item->GetContent(2)->Add(f.Part(QStringLiteral("B"), 40));
  item->GetContent(2)->Add(f.Part(QStringLiteral("C"), 10));
  EXPECT_EQ(f.Parts(item), (QStringList{"A@0 r1 l0", "B@0 r2 l0", "C@50 r2 l0"}));
  ASSERT_TRUE(WaitForDuration(item, 60));
  EXPECT_DOUBLE_EQ(item->GetEffectiveCuePosition(ptStartNext), 60);

  // One entry: no gap, it simply ends earlier.
  item->GetContent(2)->Delete(1);
  EXPECT_EQ(f.Parts(item), (QStringList{"A@0 r1 l0", "B@0 r2 l0"}));
  // With no evening-out the regions are laid out as they are.
  item->GetContent(2)->Add(f.Part(QStringLiteral("C"), 10));
  // Without the gap C starts right where B ends, at 40.
  item->SetAutoFillMethod(afmNone);
  EXPECT_EQ(f.Parts(item), (QStringList{"A@0 r1 l0", "B@0 r2 l0", "C@40 r2 l0"}));
}

// Region 1 sets the length of 60 s. Region 2 lacks 60 - 25 = 35 s, which is 20 + 15, and region 3
// lacks the full 60 s, which is three fillers of 20 s.
TEST(RegionContainers, FillersTopTheShorterRegionsUp) {
  TRegionFixture f(3);
  auto item = f.NewContainer(afmFillerFadeOut);
  item->GetContent(1)->Add(f.Part(QStringLiteral("A"), 60));
  item->GetContent(2)->Add(f.Part(QStringLiteral("B"), 25));
  item->SetFiller(f.Part(QStringLiteral("filler"), 20));
  int errors = 0;
  Ref<IMultiPlaylist> parts = item->GetMultiPlaylist(nullptr, errors);
  // Region 2: one whole filler, then one fading out 15 s after its cue-in; region 3 (empty)
  // holds fillers only.
  EXPECT_EQ(PartsText(parts), (QStringList{"A@0 r1 l0", "B@0 r2 l0", "filler@25 r2 l0", "filler@45 r2 l0",
                                           "filler@0 r3 l0", "filler@20 r3 l0", "filler@40 r3 l0"}));
  // Part 2 is followed by another filler and keeps a fade-out of 0. Only the last filler of a
  // region gets a fade-out position, here the 15 s still open after 45.
  EXPECT_DOUBLE_EQ(parts->GetItem(2)->GetCuePosition(ptFadeOut), 0);
  EXPECT_DOUBLE_EQ(parts->GetItem(3)->GetCuePosition(ptFadeOut), 15);
  EXPECT_DOUBLE_EQ(parts->GetItem(5)->GetCuePosition(ptFadeOut), 0);
  // The last filler fits exactly and still gets its fade-out, at its full length of 20 s.
  EXPECT_DOUBLE_EQ(parts->GetItem(6)->GetCuePosition(ptFadeOut), 20);
  EXPECT_DOUBLE_EQ(item->GetFiller()->GetCuePosition(ptFadeOut), 0);  // the filler itself stays

  // Fading in: the added filler plays its last seconds.
  item->SetAutoFillMethod(afmFillerFadeIn);
  // The parts fetched earlier belong to the old method, so they are fetched again. Region 2 still
  // lacks 35 s, but now the shortened filler loses its beginning: cue-in is 20 - 15 = 5. Its start
  // is given for position 0, thus 45 - 5 = 40, and the cue-in falls on 45, where the whole filler
  // ends.
  parts = item->GetMultiPlaylist(nullptr, errors);
  ASSERT_EQ(PartsText(parts).mid(0, 4), (QStringList{"A@0 r1 l0", "B@0 r2 l0", "filler@25 r2 l0", "filler@40 r2 l0"}));
  EXPECT_DOUBLE_EQ(parts->GetItem(3)->GetCuePosition(ptCueIn), 5);
  // The fade-in position lies 2 s after the cue-in, 5 + 2 = 7.
  EXPECT_DOUBLE_EQ(parts->GetItem(3)->GetCuePosition(ptFadeIn), 7);

  // A remaining 20 s is the whole filler: cue-in 0, fade-in 2 s.
  item->GetContent(2)->Delete(0);
  item->GetContent(2)->Add(f.Part(QStringLiteral("B"), 40));
  parts = item->GetMultiPlaylist(nullptr, errors);
  // Only the first three parts are compared; the fillers of region 3 come after them.
  ASSERT_EQ(PartsText(parts).mid(0, 3), (QStringList{"A@0 r1 l0", "B@0 r2 l0", "filler@40 r2 l0"}));
  EXPECT_DOUBLE_EQ(parts->GetItem(2)->GetCuePosition(ptCueIn), 0);
  EXPECT_DOUBLE_EQ(parts->GetItem(2)->GetCuePosition(ptFadeIn), 2);

  // With silence an empty region stays empty.
  item->SetAutoFillMethod(afmSilence);
  // The filler is still set but plays no part under this method, and B, a single entry, simply
  // ends at 40.
  EXPECT_EQ(f.Parts(item), (QStringList{"A@0 r1 l0", "B@0 r2 l0"}));
}

// Only the active regions play, and only they count for the item's length; a new fill method or
// filler refreshes the cached parts at once.
TEST(RegionContainers, RegionsAboveTheActiveCountAreReportedButNotPlayed) {
  TRegionFixture f(4);
  auto item = f.NewContainer(afmSilence);
  item->GetContent(1)->Add(f.Part(QStringLiteral("A"), 30));
  // Region 5 lies above the active count of 4. If it counted, the length would be 90 instead of
  // 30.
  item->GetContent(5)->Add(f.Part(QStringLiteral("E"), 90));
  EXPECT_EQ(f.Parts(item), QStringList{"A@0 r1 l0"});
  // The result comes from the regions that have contents, not from the argument: the 0 passed here
  // does not show up, and an empty container asked with 3 reports none.
  TSetOfByte regions = item->GetRegions(0);
  EXPECT_TRUE(regions.test(1) && regions.test(5));
  EXPECT_EQ(regions.count(), 2u);
  ASSERT_TRUE(WaitForDuration(item, 30));
  EXPECT_DOUBLE_EQ(item->GetEffectiveCuePosition(ptStartNext), 30);

  item->SetFiller(f.Part(QStringLiteral("filler"), 20));
  item->SetAutoFillMethod(afmFillerFadeOut);
  // Regions 2 to 4 (empty): a whole filler and one fading out after 10 s each.
  EXPECT_EQ(PartsText(item->GetCachedMultiPlaylist()).count(), 1 + 3 * 2);

  // Numbering starts at 1, so region 0 is refused by the query as well as by the accessor.
  EXPECT_THROW(item->GetContent(0), ERangeError);
  EXPECT_THROW(item->HasContent(0), ERangeError);
  EXPECT_TRUE(f.NewContainer(afmSilence)->GetRegions(3).none());
}

TEST(RegionContainers, StoredFormsKeepContentsFillerAndEntryRecords) {
  TRegionFixture f(2);
  auto item = f.NewContainer(afmFillerFadeIn);
  item->GetContent(1)->Add(f.Part(QStringLiteral("A"), 60));
  item->GetContent(2)->Add(f.Part(QStringLiteral("B"), 40));
  item->GetContent(3);  // exists but empty: not written
  item->SetFiller(f.Part(QStringLiteral("filler"), 20));
  ASSERT_TRUE(WaitForDuration(item, 60));
  const QString xml = item->GetXML(false);
  auto element = ParseElement(xml);
  // Regions 1 and 2 give the two entries; region 3 was created by the mere GetContent call above.
  EXPECT_EQ(ChildNames(element).filter(QStringLiteral("RegionContent")).size(), 2);
  EXPECT_TRUE(xml.contains(QStringLiteral("State=\"Normal\"")));
  EXPECT_TRUE(xml.contains(QStringLiteral("<AutoFill>FillerFadeIn</AutoFill>")));

  auto fromXML = f.Factory().CreatePlaylistItemFromXMLString(xml);
  auto fromTree = f.Factory().CreatePlaylistItemFromPersistentObject(item->Save(0)->AsObject());
  // Both stored forms must give the same container. The title checks show that the nested item and
  // the filler really came back.
  for (const auto& copy : {fromXML, fromTree}) {
    auto region = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(copy);
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(copy->Equals(item));
    EXPECT_EQ(region->GetContent(2)->GetItem(0)->GetTitle(), QStringLiteral("B"));
    EXPECT_EQ(region->GetFiller()->GetTitle(), QStringLiteral("filler"));
  }

  // Under the inner-playlist filter only the fields are written.
  const QString filtered = item->GetFilteredXML(FILTER_ITEM_INNER_PLAYLIST);
  EXPECT_FALSE(filtered.contains(QStringLiteral("RegionContent")));
  // The bracket matters: the word Filler alone would also match the value FillerFadeIn, which
  // stays in the filtered text.
  EXPECT_FALSE(filtered.contains(QStringLiteral("<Filler")));
  EXPECT_TRUE(filtered.contains(QStringLiteral("<AutoFill>FillerFadeIn</AutoFill>")));
}

TEST(RegionContainers, ARegionOutsideTheRangeSkipsOnlyThatContent) {
  TRegionFixture f(2);
  auto item = f.NewContainer(afmSilence);
  item->SetTitle(QStringLiteral("Block 7"));
  item->GetContent(1)->Add(f.Part(QStringLiteral("A"), 60));
  item->GetContent(2)->Add(f.Part(QStringLiteral("B"), 40));
  const QString xml = item->GetXML(false);
  // The text to put in the Region attribute, where empty means removing the attribute, and whether
  // reading it must log a warning.
  struct TRow {
    QString region;
    bool warned;
  };
  // Zero, a missing attribute and text that is no number are skipped silently; a number outside
  // the range, such as 300 or -4, is skipped with one warning.
  for (const TRow& row : std::vector<TRow>{{"0", false}, {"", false}, {"x", false}, {"300", true}, {"-4", true}}) {
    SCOPED_TRACE(row.region.toStdString());
    QString changed = xml;
    // Only the entry of region 2 is altered, so region 1 and the title must survive in each row.
    changed.replace(QStringLiteral("Region=\"2\""),
                    row.region.isEmpty() ? QString() : QStringLiteral("Region=\"%1\"").arg(row.region));
    auto back = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(f.Factory().CreatePlaylistItemFromXMLString(changed));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetTitle(), QStringLiteral("Block 7"));
    EXPECT_TRUE(back->HasContent(1));
    EXPECT_FALSE(back->HasContent(2));
    // One fixture serves all rows, so the region in the prefix ties a warning to its own row.
    const QStringList warnings =
        f.LogLinesStartingWith(QStringLiteral("Region Container (Block 7): region %1 ").arg(row.region));
    EXPECT_EQ(warnings.size(), row.warned ? 1 : 0);
  }
}

// The pointers are compared, not the values: after Assign both containers hold the very same item
// A, so a change to it shows in both. The filler is a separate object with the same title.
TEST(RegionContainers, AssignSharesTheContentsAndCopiesTheFiller) {
  TRegionFixture f(2);
  auto source = f.NewContainer(afmFillerFadeOut);
  auto a = f.Part(QStringLiteral("A"), 60);
  source->GetContent(1)->Add(a);
  source->SetFiller(f.Part(QStringLiteral("filler"), 20));
  auto target = f.NewContainer(afmSilence);
  target->GetContent(2)->Add(f.Part(QStringLiteral("old"), 5));
  target->Assign(source);
  EXPECT_EQ(target->GetAutoFillMethod(), afmFillerFadeOut);
  EXPECT_EQ(target->GetContent(1)->GetItem(0), std::dynamic_pointer_cast<IPlaylistItem>(a));
  // Assign replaces what the target had, so its old region 2 is gone.
  EXPECT_FALSE(target->HasContent(2));
  EXPECT_NE(target->GetFiller(), source->GetFiller());
  EXPECT_EQ(target->GetFiller()->GetTitle(), QStringLiteral("filler"));

  // Clone goes deeper than Assign: A is copied too, as a different object with the same title.
  auto clone = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(source->Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(clone->GetContent(1)->GetItem(0), std::dynamic_pointer_cast<IPlaylistItem>(a));
  EXPECT_EQ(clone->GetContent(1)->GetItem(0)->GetTitle(), QStringLiteral("A"));
}

}  // namespace
}  // namespace velora
