// The picking rules of the playlist generator, each on its own figures.
#include <gtest/gtest.h>

#include <QSet>

#include "framework/core_test_support.h"
#include "framework/exception.h"
#include "musicdb/db_generator_rules.h"
#include "musicdb/db_tools.h"

namespace velora {
namespace {

// Checks the generator's picking rules on hand-made figures: artist separation, penalties, the
// folder walk, music blocks, transitions and the hours of a run. In the folder walk several rules
// meet: TDBSeparationTracker holds the last uses, the walk weighs each entry it considers by them,
// and the pick index chooses among the least penalised. Dates are TDateTime values counted in
// days, so an hour is written as 1.0 / 24 and 0 stands for never used. This helper builds them and
// fails the test on an invalid date.
TDateTime At(int year, int month, int day, int hour, int minute = 0) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime(year, month, day, hour, minute, 0, 0, value));
  return value;
}

// The separators are found whatever their case, and the names come out in upper case, so that
// later lookups need not care how an artist was typed.
TEST(GeneratorRulesTest, SplitsArtistTextsIntoUpperCaseNames) {
  struct Case {
    QString text;
    QStringList names;
  } cases[] = {
      {"A feat. B & C", {"A", "B", "C"}},
      {"X;Y", {"X", "Y"}},
      {"Simon and Garfunkel / Someone", {"SIMON", "GARFUNKEL", "SOMEONE"}},
      {"Ampersand&Tight", {"AMPERSAND&TIGHT"}},  // "&" needs blanks around it
      {"one FEAT. two", {"ONE", "TWO"}},
      {"Solo", {"SOLO"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitDBArtistNames(c.text), c.names) << c.text.toStdString();
}

TEST(GeneratorRulesTest, ArtistGroupsWidenNamesAndWarnOnNamesInTwoGroups) {
  TDBSeparationTracker tracker;
  QStringList log;
  EXPECT_TRUE(tracker
                  .SetArtistGroups(ParseDBArtistGroups(R"([["C","D"]])"),
                                   [&](const QString& s) { log << s; })
                  .isEmpty());
  EXPECT_TRUE(log.isEmpty());
  // A belongs to no group and stands for itself, while C brings in D, the other member of its
  // group.
  EXPECT_EQ(tracker.ArtistGroupsOf("A & C"), (QStringList{"A", "C", "D"}));

  TDBSeparationTracker twice;
  EXPECT_EQ(twice.SetArtistGroups(ParseDBArtistGroups(R"([["C","D"],["c","E"]])"),
                                  [&](const QString& s) { log << s; }),
            QStringList{"C"});
  EXPECT_EQ(log, QStringList{"Warning: Artist C appears in multiple artist groups"});
  // The groups of a name are strung together in the order they were given, without removing
  // repeats, so C appears twice.
  EXPECT_EQ(twice.ArtistGroupsOf("c"), (QStringList{"C", "D", "C", "E"}));
  EXPECT_EQ(twice.ArtistGroupsOf("E"), (QStringList{"C", "E"}));

  // A name in three groups is logged each time and returned once.
  log.clear();
  EXPECT_EQ(TDBSeparationTracker().SetArtistGroups(
                ParseDBArtistGroups(R"([["C"],["c","E"],["G","C"]])"),
                [&](const QString& s) { log << s; }),
            QStringList{"C"});
  // The first group that holds C is silent; the second and the third each log a line, which makes
  // two.
  EXPECT_EQ(log.size(), 2);

  // Text that is empty, not JSON or not an array gives no groups and raises no error.
  for (const char* bad : {"", "not json", "{\"a\":1}"})
    EXPECT_TRUE(ParseDBArtistGroups(bad).isEmpty()) << bad;
}

TEST(GeneratorRulesTest, PenaltiesFromLastUse) {
  const TDateTime slot = At(2026, 3, 2, 12);
  // The pairs are separation hours and penalty per missing hour, for track, artist and title. A
  // track used 2 h before gives (3 - 2) * 2 = 2, a title used 1 h before (3 - 1) * 1 = 2. Use
  // after the slot counts as 0 h: 3 * 2 = 6.
  const TDBSchedulerSettings settings;  // 3/2, 2/1, 3/1
  struct Case {
    const char* what;
    TDateTime itemLastUse;
    TDateTime groupArtistLastUse;  // of "D", in a group with the item's "C"
    TDateTime titleLastUse;
    int track, total;
  } cases[] = {
      {"never used", 0, 0, 0, 0, 0},
      {"track 2 h before", slot - 2.0 / 24, 0, 0, 2, 2},
      {"track 3 h before", slot - 3.0 / 24, 0, 0, 0, 0},
      {"group artist 1 h before", 0, slot - 1.0 / 24, 0, 0, 1},
      {"2.5 h rounds to 2", slot - 2.5 / 24, 0, 0, 2, 2},
      {"3.5 h rounds to 4", slot - 3.5 / 24, 0, 0, 0, 0},
      {"title 1 h before", 0, 0, slot - 1.0 / 24, 0, 2},
      {"used after the slot counts as now", slot + 1.0 / 24, 0, 0, 6, 6},
  };
  for (const Case& c : cases) {
    TDBSeparationTracker tracker;
    tracker.SetArtistGroups({{"C", "D"}}, {});
    if (c.groupArtistLastUse != 0) tracker.MergeArtistUse("D", c.groupArtistLastUse);
    if (c.titleLastUse != 0) tracker.MergeTitleUse("Song", c.titleLastUse);
    QStringList log;
    // The item's artists are A and C, but the date was noted for D, so the artist penalty can only
    // arrive through the group.
    const TDBPenalty penalty = tracker.Penalties(settings, c.itemLastUse, "A & C", "Song", slot,
                                                 [&](const QString& s) { log << s; });
    EXPECT_EQ(penalty.Track, c.track) << c.what;
    EXPECT_EQ(penalty.Total, c.total) << c.what;
    EXPECT_EQ(log.last(), QStringLiteral("Overall penalty is %1").arg(c.total)) << c.what;
  }
}

TEST(GeneratorRulesTest, StartUpFiguresKeepTheLaterDateAndPlacingOverwrites) {
  TDBSeparationTracker tracker;
  const TDateTime early = At(2026, 3, 1, 8), late = At(2026, 3, 1, 9);
  // One artist text feeds every name in it: both X and Y get this date.
  tracker.MergeArtistUse("x feat. y", late);
  tracker.MergeArtistUse("X", early);
  tracker.MergeTitleUse("T", late);
  tracker.MergeTitleUse("T", early);
  EXPECT_EQ(tracker.ArtistLastUse("X"), late);
  EXPECT_EQ(tracker.ArtistLastUse("Y"), late);
  EXPECT_EQ(tracker.TitleLastUse("T"), late);
  EXPECT_EQ(tracker.TitleLastUse("t"), 0);  // titles keep their case
  // Placing an item sets the date outright, even to an earlier one, whereas merging keeps the
  // later. An empty title is not recorded.
  tracker.NotePlaced("X", "", early);
  EXPECT_EQ(tracker.ArtistLastUse("x"), early);
  EXPECT_FALSE(tracker.Titles().contains(QString()));
}

TEST(GeneratorRulesTest, PickIndexIsTheLowestSetBit) {
  struct Case {
    int32_t r;
    int count, index;
  } cases[] = {
      {8, 10, 3},        {0, 10, 0},         {1, 10, 0}, {12, 10, 2}, {1 << 11, 10, 0},
      {1 << 10, 10, 10}, {1 << 30, 100, 30}, {4, 0, 0},  {6, 1, 1},
  };
  // Low bits are set more often than high ones, so the front of a folder is favoured: 8 gives 3,
  // 12 gives 2. A bit above the count falls back to 0, as with bit 11 of 10, but bit 10 of 10
  // gives 10. The result may therefore equal the count, and whoever uses it must cope with an
  // index past the last entry.
  for (const Case& c : cases)
    EXPECT_EQ(DBPickIndex(c.r, c.count), c.index) << c.r << " of " << c.count;
}

// Conditions have the form name=value. A leading "~" asks for a part of the text in the same case,
// a leading "!" turns the test round, and all conditions must hold. "Mood=" matches here because
// the attribute is missing and reads as empty.
TEST(GeneratorRulesTest, AttributeConditions) {
  const auto attribute = [](const QString& name) {
    return name == "Genre"  ? QStringLiteral("Rock")
           : name == "Year" ? QStringLiteral("2024")
                            : QString();
  };
  const auto expand = [](const QString& value) {
    QString v = value;
    // QString::replace changes the string in place, hence the copy of the const argument.
    return v.replace("%Y", "2024");
  };
  struct Case {
    QStringList conditions;
    bool match;
  } cases[] = {
      {{}, true},
      {{"Genre=Rock"}, true},
      {{"Genre=Roc"}, false},
      {{"Genre=~ock"}, true},
      {{"Genre=~OCK"}, false},
      {{"Genre=!~ock"}, false},
      {{"Genre=!~Pop"}, true},
      {{"Genre=!Rock"}, false},
      {{"Year=%Y"}, true},
      {{"Genre=Rock", "Year=1999"}, false},
      {{"Mood="}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DBAttributesMatch(c.conditions, attribute, expand), c.match)
        << c.conditions.join(',').toStdString();
}

TEST(GeneratorRulesTest, HourMaskIsMondayFirst) {
  THourMask mask = FilledHourMask(true);
  mask[0][10] = false;                                        // Monday 10:00
  EXPECT_FALSE(DBHourAllowed(mask, At(2026, 3, 2, 10, 30)));  // a Monday
  // The same hour on Tuesday and the next hour on Monday stay allowed, so day and hour are not
  // mixed up in the lookup.
  EXPECT_TRUE(DBHourAllowed(mask, At(2026, 3, 3, 10)));
  EXPECT_TRUE(DBHourAllowed(mask, At(2026, 3, 2, 11)));
}

TEST(GeneratorRulesTest, MusicBlockStateAndTheRunsRandomSource) {
  TDBMusicBlockState state;
  state.Reset(4);
  EXPECT_EQ(state.FirstUnused(), 0);
  state.MarkUsed(0);
  state.MarkUsed(2);
  EXPECT_EQ(state.UsedCount(), 2);
  EXPECT_EQ(state.FirstUnused(), 1);
  TDBGeneratorRandom random;
  random.SetSeed(7);
  QSet<int> seen;
  // With two entries free, 200 draws miss one of them with negligible probability, and the fixed
  // seed makes the outcome repeatable.
  for (int i = 0; i < 200; ++i) seen.insert(state.RandomUnused(random));
  EXPECT_EQ(seen, (QSet<int>{1, 3}));
  state.MarkUsed(1);
  state.MarkUsed(3);
  EXPECT_TRUE(state.AllUsed());
  // With nothing left there is no index to return, so callers have to ask AllUsed first.
  EXPECT_THROW(state.FirstUnused(), EMessage);
  EXPECT_THROW(state.RandomUnused(random), EMessage);
  state.Reset(0);
  // An empty block counts as used up, so it needs no case of its own.
  EXPECT_TRUE(state.AllUsed());

  // A fixed seed repeats the run; two sources seeded by the system differ.
  TDBGeneratorRandom a, b;
  a.SetSeed(42);
  b.SetSeed(42);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.Next31(), b.Next31());
  TDBGeneratorRandom c, d;
  bool differ = false;
  // The loop ends at the first difference. Two independent sources agreeing four times in a row is
  // practically impossible.
  for (int i = 0; i < 4 && !differ; ++i) differ = c.Next31() != d.Next31();
  EXPECT_TRUE(differ);
  for (int i = 0; i < 1000; ++i) {
    const int32_t r = a.Next31();
    ASSERT_GE(r, 0);
    // The largest 31-bit value itself is excluded, so results run from 0 to 2147483646.
    ASSERT_LT(r, 2147483647);
  }
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

class GeneratorFolderWalk : public ::testing::Test {
 protected:
  // Ten items never used, of distinct artists and titles.
  void SetUp() override {
    for (int i = 0; i < 10; ++i) {
      TDBPickEntry e;
      e.ID = QString::number(i + 1);
      e.Artist = QStringLiteral("Artist %1").arg(i);
      e.Title = QStringLiteral("Title %1").arg(i);
      entries.push_back(e);
    }
    // This slot falls on the cell Hours[0][10], which the test of the skips switches off for one
    // entry.
    request.Slot = At(2026, 3, 2, 10);  // Monday 10:00
  }
  int Walk() {
    // The pointers are collected anew for each walk, because tests change or shrink the entries
    // between walks and would leave old pointers dangling.
    std::vector<const TDBPickEntry*> items;
    for (const TDBPickEntry& e : entries) items.push_back(&e);
    // Cleared so that the checks see the lines of the latest walk only.
    log.clear();
    // The result is an index into the entries. Attributes are looked up by the same index, and
    // value() yields an empty text for an entry without any.
    return DBWalkFolder(
        items, request, tracker,
        [&](int i, const QString& n) { return attributes.value(i).value(n); },
        [](const QString& v) { return v; }, [&](const QString& s) { log << s; });
  }
  std::vector<TDBPickEntry> entries;
  QHash<int, QHash<QString, QString>> attributes;
  TDBPickRequest request;
  TDBSeparationTracker tracker;
  QStringList log;
};

TEST_F(GeneratorFolderWalk, UnusedItemsStopAtThePickIndex) {
  // 8 has its lowest set bit at position 3, so the walk ends at entry 3 with the four candidates 0
  // to 3.
  request.PickIndex = DBPickIndex(8, 10);
  EXPECT_EQ(Walk(), 3);
  EXPECT_TRUE(log.contains("Pick index reached"));
  EXPECT_TRUE(log.contains("End of search, i=3, Count=10, minPenalty=0, minPenaltyListCount=4"));
  request.PickIndex = 30;  // more than there are candidates: the last one
  EXPECT_EQ(Walk(), 9);
  EXPECT_FALSE(log.contains("Pick index reached"));
}

TEST_F(GeneratorFolderWalk, SkipsWithTheirLogLines) {
  const TDateTime slot = request.Slot;
  // Entries 0 to 4 each break one condition, so entry 5 is the first that can be picked. The
  // entries after it have no genre and would fail as well.
  entries[0].ItemType = 2;
  entries[0].ItemTypeCaption = "Jingle";
  request.ItemType = 1;
  request.ItemTypeCaption = "Music";
  for (size_t i = 1; i < entries.size(); ++i) entries[i].ItemType = 1;
  entries[1].Hours[0][10] = false;
  entries[2].NotAfter = slot;  // ends exactly at the slot: excluded
  entries[3].NotBefore = slot + 1.0 / 24;
  attributes[4]["Genre"] = "Pop";
  attributes[5]["Genre"] = "Rock";
  request.Attributes = QStringList{"Genre=~ock"};
  EXPECT_EQ(Walk(), 5);
  for (const char* line :
       {"Item type does not match: Music vs. Jingle", "Hour restrictions are not satisifed",
        "Before/after restrictions are not satisifed", "Attributes do not match"})
    EXPECT_TRUE(log.contains(line)) << line;
  // The entry that ends too early and the one that starts too late share the same log line, hence
  // two.
  EXPECT_EQ(log.count("Before/after restrictions are not satisifed"), 2);

  request.Attributes = QStringList{"Genre=Jazz"};
  EXPECT_THROW(Walk(), EMessage);
  // EXPECT_THROW checks the type alone, so the walk is repeated to read the message.
  try {
    Walk();
  } catch (const EMessage& e) {
    EXPECT_EQ(e.Message(), "Did not find any item that matches all filters.");
  }
}

TEST_F(GeneratorFolderWalk, TheLeastPenalisedWinsAndARecentTrackEndsTheWalk) {
  const TDateTime slot = request.Slot;
  // Folder order as the generator keeps it: least recently used first.
  entries.resize(4);
  // With 1 per hour, entry 1 costs (3 - 2) * 1 = 1 and ties with the artist penalty of entry 0.
  // Entry 2 costs (3 - 1) * 1 = 2, and the walk can stop there, because the entries behind it were
  // used even more recently.
  request.Settings.TrackSeparationPenalty = 1;
  tracker.MergeArtistUse("Artist 0", slot - 1.0 / 24);  // artist penalty 1
  entries[1].LastUse = slot - 2.5 / 24;                 // track 1 (2.5 h rounds to 2)
  entries[2].LastUse = slot - 1.0 / 24;                 // track 2: beyond the best total, stop
  entries[3].LastUse = slot - 0.5 / 24;
  request.PickIndex = 0;
  EXPECT_EQ(Walk(), 0);
  // The index is 0, yet the walk went on to entry 2: reaching the index does not end the search
  // while the best candidate still carries a penalty.
  EXPECT_TRUE(log.contains("End of search, i=2, Count=4, minPenalty=1, minPenaltyListCount=2"));
  request.PickIndex = 5;
  // Index 5 lies beyond the two tied candidates, so the last of them is taken.
  EXPECT_EQ(Walk(), 1);
  // A penalty-free item found later replaces the candidates.
  entries[3].LastUse = 0;
  entries[2].LastUse = 0;
  // Entries 2 and 3 now cost 0, which throws out entries 0 and 1. Index 5 is again too high for
  // two candidates and gives the last one, entry 3.
  EXPECT_EQ(Walk(), 3);
  EXPECT_TRUE(log.contains("End of search, i=4, Count=4, minPenalty=0, minPenaltyListCount=2"));
}

TEST(GeneratorRulesTest, FolderOrderIsLeastRecentlyUsedFirstAndShuffledWithin) {
  TDBGeneratorRandom random;
  random.SetSeed(3);
  QSet<QString> firsts;
  for (int round = 0; round < 40; ++round) {
    std::vector<std::pair<QString, TDateTime>> items{
        {"a", 5}, {"b", 0}, {"c", 2}, {"d", 0}, {"e", 0}};
    DBOrderFolder<std::pair<QString, TDateTime>>(items, random,
                                                 [](const auto& p) { return p.second; });
    // Only the entries with date 0 may change places. Forty rounds are enough for each of the
    // three to come first, and the seed keeps the result the same in every run.
    firsts.insert(items[0].first);
    EXPECT_EQ(items[3].first, "c");
    EXPECT_EQ(items[4].first, "a");
  }
  EXPECT_EQ(firsts, (QSet<QString>{"b", "d", "e"}));
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

// Returns the error text of a refused choice, or an empty text if nothing was raised. The random
// source needs no seed, since the texts compared do not depend on a draw.
QString BlockFailure(TDBMusicBlockState& state, TDBMusicBlockMode mode, TDBBlockPickFlags flags,
                     int block = 2) {
  TDBGeneratorRandom random;
  try {
    DBChooseBlockEntry(state, mode, flags, "Evening", block, random);
  } catch (const EMessage& e) {
    return e.Message();
  }
  return {};
}

TEST(GeneratorMusicBlocks, ChoicesByModeAndFlags) {
  const TDBBlockPickFlags oneSong{true, false, true}, musicBlock{}, musicFill{true, true, false};
  TDBGeneratorRandom random;
  random.SetSeed(11);
  TDBMusicBlockState state;

  state.Reset(3);
  EXPECT_EQ(
      BlockFailure(state, mbmRandom, musicBlock),
      "Mode \"Random\" and \"Music block\" are not compatible. Use \"Fill with music\" instead.");
  EXPECT_EQ(BlockFailure(state, mbmExact, musicBlock, 17), "Invalid block number: 17");
  // Numbers on both sides of the valid range are refused, before any entry is chosen.
  EXPECT_EQ(BlockFailure(state, mbmExact, musicBlock, 0), "Invalid block number: 0");

  // Exact: in order, then exhausted: one song raises, a music block just ends.
  for (int expected = 0; expected < 3; ++expected) {
    const TDBBlockChoice c = DBChooseBlockEntry(state, mbmExact, oneSong, "Evening", 2, random);
    EXPECT_TRUE(c.Picked);
    EXPECT_EQ(c.Index, expected);
    EXPECT_FALSE(c.WasRandom);
    // Choosing does not use up an entry. The caller has to mark it, otherwise the same index would
    // come back on the next call.
    state.MarkUsed(c.Index);
  }
  EXPECT_EQ(BlockFailure(state, mbmExact, oneSong),
            "Music template \"Evening\", block 2, has no items left.");
  EXPECT_FALSE(DBChooseBlockEntry(state, mbmExact, musicBlock, "Evening", 2, random).Picked);
  EXPECT_FALSE(DBChooseBlockEntry(state, mbmExact, musicFill, "Evening", 2, random).Picked);

  // Exact-repeat starts over for one song and fills, not for a music block.
  EXPECT_FALSE(DBChooseBlockEntry(state, mbmExactRepeat, musicBlock, "Evening", 2, random).Picked);
  TDBBlockChoice again = DBChooseBlockEntry(state, mbmExactRepeat, oneSong, "Evening", 2, random);
  EXPECT_TRUE(again.Picked && again.WasRestarted);
  EXPECT_EQ(again.Index, 0);
  // The restart clears the marks and leaves entry 0 unmarked as well, so marking it is again up to
  // the caller.
  EXPECT_EQ(state.UsedCount(), 0);

  // Ordered-random blocks take a random entry only where a random order is allowed.
  state.Reset(5);
  state.MarkUsed(0);
  // Entry 0 is used, so this kind of pick takes the next one in order, although the mode has
  // "Random" in its name.
  EXPECT_EQ(DBChooseBlockEntry(state, mbmOrderRandom, oneSong, "Evening", 2, random).Index, 1);
  QSet<int> seen;
  for (int i = 0; i < 100; ++i) {
    const TDBBlockChoice c =
        DBChooseBlockEntry(state, mbmOrderRandomRepeat, musicFill, "Evening", 2, random);
    // The index varies between calls, but the choice is not reported as random; only mbmRandom
    // sets that flag in this test.
    EXPECT_FALSE(c.WasRandom);
    seen.insert(c.Index);
  }
  EXPECT_EQ(seen, (QSet<int>{1, 2, 3, 4}));
  const TDBBlockChoice r = DBChooseBlockEntry(state, mbmRandom, musicFill, "Evening", 2, random);
  EXPECT_TRUE(r.WasRandom);
}

TEST(GeneratorMusicBlocks, AFillRoundKeepsBlockOrder) {
  TDBGeneratorRandom random;
  random.SetSeed(5);
  std::vector<int> round;
  // The round grows as {3}, {1, 3}, {1, 3, 4}, {0, 1, 3, 4} and ends as {0, 1, 2, 3, 4}, so
  // entries drawn in any order are played in block order.
  for (int index : {3, 1, 4, 0, 2}) DBFillInsertPosition(round, index, false, random);
  EXPECT_EQ(round, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(DBFillInsertPosition(round, 2, false, random), 3);  // after the equal entry
  std::vector<int> randomRound;
  QSet<int> positions;
  for (int i = 0; i < 60; ++i) {
    // The call inserts into the list, so each draw starts from two entries again. Their three
    // gaps, both ends included, must all turn up.
    randomRound = {7, 8};
    positions.insert(DBFillInsertPosition(randomRound, 1, true, random));
  }
  EXPECT_EQ(positions, (QSet<int>{0, 1, 2}));
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

// A transition is planned before the music item at its position. In the run with an error item, 0
// and 2 count as two in a row and give position 3. The other item at 4 then ends the run, and 6
// has only 5 before it.
TEST(GeneratorTransitions, RulesApplyByCountAndAttributes) {
  using K = TDBTransitionSlotKind;
  const QHash<int, QString> tempo{{0, "fast"}, {1, "slow"}, {2, "fast"},
                                  {3, "slow"}, {4, "slow"}, {5, "fast"}};
  const auto attribute = [&](int position, const QString& name) {
    return name == "Tempo" ? tempo.value(position) : QString();
  };
  // Reduces each planned transition to its position and the index of the rule that caused it.
  auto plan = [&](const std::vector<K>& kinds, const std::vector<TDBTransitionRuleData>& rules) {
    QList<QPair<int, int>> result;
    for (const TDBTransitionInsert& t : DBPlanTransitions(kinds, attribute, rules))
      result.append({t.Position, t.Rule});
    return result;
  };
  const std::vector<K> sixSongs(6, K::Music);
  TDBTransitionRuleData everySecond;
  everySecond.MusicItemCount = 2;
  everySecond.Folder = "7";
  // Two music items in a row since the last transition.
  EXPECT_EQ(plan(sixSongs, {everySecond}), (QList<QPair<int, int>>{{2, 0}, {4, 0}}));
  TDBTransitionRuleData always = everySecond;
  always.MusicItemCount = 1;
  // Six songs have five gaps: no transition comes before the first song or after the last.
  EXPECT_EQ(plan(sixSongs, {always}).size(), 5);
  // An error item leaves the count, another item ends the run.
  EXPECT_EQ(
      plan({K::Music, K::Error, K::Music, K::Music, K::Other, K::Music, K::Music}, {everySecond}),
      (QList<QPair<int, int>>{{3, 0}}));
  // The other item at 1 starts the count afresh, so only item 2 lies before item 3, and two are
  // needed.
  EXPECT_TRUE(plan({K::Music, K::Other, K::Music, K::Music}, {everySecond}).isEmpty());
  // Without a folder a rule never applies.
  TDBTransitionRuleData noFolder = always;
  noFolder.Folder.clear();
  EXPECT_TRUE(plan(sixSongs, {noFolder}).isEmpty());
  // Attribute conditions: fast followed by slow; an empty value asks for any value; the first
  // rule that holds wins.
  TDBTransitionRuleData fastToSlow = always;
  fastToSlow.Item1AttributeName = "Tempo";
  fastToSlow.Item1AttributeValue = "fast";
  fastToSlow.Item2AttributeName = "Tempo";
  fastToSlow.Item2AttributeValue = "slow";
  // The tempo goes from fast to slow at 0 to 1 and at 2 to 3. The step from 4 to 5 goes the other
  // way and does not match.
  EXPECT_EQ(plan(sixSongs, {fastToSlow}), (QList<QPair<int, int>>{{1, 0}, {3, 0}}));
  TDBTransitionRuleData anyMood = always;
  anyMood.Item2AttributeName = "Mood";
  // Any value will do, but there has to be one: no item has a "Mood", so the rule never holds.
  EXPECT_TRUE(plan(sixSongs, {anyMood}).isEmpty());
  // Both rules hold at 1 and 3, where the earlier one wins; the other gaps fall to the second
  // rule.
  EXPECT_EQ(plan(sixSongs, {fastToSlow, always}),
            (QList<QPair<int, int>>{{1, 0}, {2, 1}, {3, 0}, {4, 1}, {5, 1}}));
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

// ISO texts avoid comparing floating-point dates directly and make a failed case readable.
QStringList SlotTexts(const std::vector<TDateTime>& hours) {
  QStringList texts;
  for (TDateTime slot : hours) texts << DateTimeToISO(false, slot);
  return texts;
}

TEST(GenerationRun, TheHoursOfARun) {
  // The zone is fixed because the skipped-hour case depends on Berlin's clock change and would
  // otherwise vary with the machine's setting.
  test::ScopedTimeZone zone("Europe/Berlin");
  struct Case {
    const char* what;
    TDateTime now;
    int hours;
    bool includeCurrent;
    QStringList expected;
  } cases[] = {
      {"next three hours",
       At(2026, 3, 2, 10, 20),
       3,
       false,
       {"2026-03-02T11:00:00", "2026-03-02T12:00:00", "2026-03-02T13:00:00"}},
      {"from the current hour",
       At(2026, 3, 2, 10, 20),
       3,
       true,
       {"2026-03-02T10:00:00", "2026-03-02T11:00:00", "2026-03-02T12:00:00"}},
      {"across midnight",
       At(2026, 3, 2, 22, 0),
       3,
       true,
       {"2026-03-02T22:00:00", "2026-03-02T23:00:00", "2026-03-03T00:00:00"}},
      {"none", At(2026, 3, 2, 10, 20), 0, false, {}},
      // 29 March 2026: Berlin's clock goes from 02:00 straight to 03:00.
      {"the skipped hour",
       At(2026, 3, 29, 0, 40),
       3,
       false,
       {"2026-03-29T01:00:00", "2026-03-29T03:00:00", "2026-03-29T04:00:00"}},
  };
  // The skipped hour is not counted: the run still gets three slots and reaches 04:00. A start at
  // exactly 22:00 with the current hour included begins at 22:00.
  for (const Case& c : cases)
    EXPECT_EQ(SlotTexts(DBGenerationSlots(c.now, c.hours, c.includeCurrent)), c.expected) << c.what;
}

TEST(GenerationRun, WeekReference) {
  EXPECT_EQ(DBWeekReference("2017-01-09"), At(2017, 1, 9, 0));
  // The date must be a valid one in the full form with two-digit month and day. Anything else
  // falls back to the default week without an error.
  for (const char* bad : {"", "2017-13-01", "09.01.2017", "2017-1-9", "x"})
    EXPECT_EQ(DBWeekReference(bad), DBDefaultWeekRef()) << bad;
  // The default is a Monday, in line with the hour mask, whose first day is Monday.
  EXPECT_EQ(DBDefaultWeekRef(), At(2017, 1, 2, 0));
}

}  // namespace
}  // namespace velora
