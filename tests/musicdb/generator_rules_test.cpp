// The picking rules of the playlist generator, each on its own figures.
#include <gtest/gtest.h>

#include <QSet>

#include "framework/exception.h"
#include "musicdb/db_generator_rules.h"

namespace velora {
namespace {

TDateTime At(int year, int month, int day, int hour, int minute = 0) {
  TDateTime value = 0;
  EXPECT_TRUE(TryEncodeDateTime(year, month, day, hour, minute, 0, 0, value));
  return value;
}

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
  tracker.SetArtistGroups(ParseDBArtistGroups(R"([["C","D"]])"),
                          [&](const QString& s) { log << s; });
  EXPECT_TRUE(log.isEmpty());
  EXPECT_EQ(tracker.ArtistGroupsOf("A & C"), (QStringList{"A", "C", "D"}));

  TDBSeparationTracker twice;
  twice.SetArtistGroups(ParseDBArtistGroups(R"([["C","D"],["c","E"]])"),
                        [&](const QString& s) { log << s; });
  EXPECT_EQ(log, QStringList{"Warning: Artist C appears in multiple artist groups"});
  EXPECT_EQ(twice.ArtistGroupsOf("c"), (QStringList{"C", "D", "C", "E"}));
  EXPECT_EQ(twice.ArtistGroupsOf("E"), (QStringList{"C", "E"}));

  for (const char* bad : {"", "not json", "{\"a\":1}"})
    EXPECT_TRUE(ParseDBArtistGroups(bad).isEmpty()) << bad;
}

TEST(GeneratorRulesTest, PenaltiesFromLastUse) {
  const TDateTime slot = At(2026, 3, 2, 12);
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
  tracker.MergeArtistUse("x feat. y", late);
  tracker.MergeArtistUse("X", early);
  tracker.MergeTitleUse("T", late);
  tracker.MergeTitleUse("T", early);
  EXPECT_EQ(tracker.ArtistLastUse("X"), late);
  EXPECT_EQ(tracker.ArtistLastUse("Y"), late);
  EXPECT_EQ(tracker.TitleLastUse("T"), late);
  EXPECT_EQ(tracker.TitleLastUse("t"), 0);  // titles keep their case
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
  for (const Case& c : cases)
    EXPECT_EQ(DBPickIndex(c.r, c.count), c.index) << c.r << " of " << c.count;
}

TEST(GeneratorRulesTest, AttributeConditions) {
  const auto attribute = [](const QString& name) {
    return name == "Genre"  ? QStringLiteral("Rock")
           : name == "Year" ? QStringLiteral("2024")
                            : QString();
  };
  const auto expand = [](const QString& value) {
    QString v = value;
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
  for (int i = 0; i < 200; ++i) seen.insert(state.RandomUnused(random));
  EXPECT_EQ(seen, (QSet<int>{1, 3}));
  state.MarkUsed(1);
  state.MarkUsed(3);
  EXPECT_TRUE(state.AllUsed());
  EXPECT_THROW(state.FirstUnused(), EMessage);
  EXPECT_THROW(state.RandomUnused(random), EMessage);
  state.Reset(0);
  EXPECT_TRUE(state.AllUsed());

  // A fixed seed repeats the run; two sources seeded by the system differ.
  TDBGeneratorRandom a, b;
  a.SetSeed(42);
  b.SetSeed(42);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a.Next31(), b.Next31());
  TDBGeneratorRandom c, d;
  bool differ = false;
  for (int i = 0; i < 4 && !differ; ++i) differ = c.Next31() != d.Next31();
  EXPECT_TRUE(differ);
  for (int i = 0; i < 1000; ++i) {
    const int32_t r = a.Next31();
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 2147483647);
  }
}

}  // namespace
}  // namespace velora
