// The three-way merge of an hour playlist: the longest common subsequence against a brute-force
// reference, the pairing of entries, the line-up of the three versions with each side's state
// against base, the conflicts and their resolutions, and the merged playlist.
#include "musicdb/playlist_merger.h"

#include <random>

#include <gtest/gtest.h>

#include "model/item_test_support.h"
#include "model/playlist.h"
#include "model/simple_items.h"

using namespace velora;

namespace {

// ---- Longest common subsequence -----------------------------------------------------------

// An element whose key decides equality and whose origin tells which list it came from.
struct TTagged {
  int Key;
  // The index in the first list, or 1000 plus the index in the second. The lists hold at most 11
  // elements, so the two ranges cannot meet.
  int Origin;
};

// Tries each subset of a, one bit of the mask per element, and keeps the size of the largest one
// that is also a subsequence of b. The cost doubles with each element of a, and the shift needs
// fewer than 32 of them; the random lists reach 2 + 7 + 2 = 11, so at most 2048 subsets are tried.
size_t BruteForceLength(const std::vector<int>& a, const std::vector<int>& b) {
  size_t best = 0;
  for (uint32_t mask = 0; mask < (1u << a.size()); ++mask) {
    std::vector<int> pick;
    for (size_t i = 0; i < a.size(); ++i)
      if (mask & (1u << i)) pick.push_back(a[i]);
    // A subset no longer than the best so far cannot improve the answer, so the scan of b is
    // spared. The empty subset ends here too, leaving 0 for lists with nothing in common.
    if (pick.size() <= best) continue;
    size_t j = 0;
    // Matching each picked value at its first possible place in b is enough: an earlier match
    // leaves more of b for the rest. For the pick 1 2 and b = 2 1 2, j goes 0, 1, 2 and the pick
    // is found.
    for (int value : b)
      if (j < pick.size() && pick[j] == value) ++j;
    if (j == pick.size()) best = pick.size();
  }
  return best;
}

TEST(LongestCommonSubsequence, MatchesBruteForceOnRandomPairs) {
  // The fixed seed gives the same 500 pairs on each run, so the round number in a failure message
  // is enough to find the pair again.
  std::mt19937 random(20261218);
  auto comparer = [](const TTagged& x, const TTagged& y) { return x.Key == y.Key; };
  for (int round = 0; round < 500; ++round) {
    // A shared prefix and suffix on most pairs, so that the trimming takes part.
    const int alphabet = 2 + int(random() % 4);
    // Values come from an alphabet of two to five, so the lists are full of repeated values and a
    // pair often has several longest subsequences.
    auto randomList = [&](size_t length) {
      std::vector<int> list;
      for (size_t i = 0; i < length; ++i) list.push_back(int(random() % uint32_t(alphabet)));
      return list;
    };
    std::vector<int> prefix = randomList(random() % 3), suffix = randomList(random() % 3);
    std::vector<int> a = prefix, b = prefix;
    for (int v : randomList(random() % 8)) a.push_back(v);
    for (int v : randomList(random() % 8)) b.push_back(v);
    a.insert(a.end(), suffix.begin(), suffix.end());
    b.insert(b.end(), suffix.begin(), suffix.end());

    std::vector<TTagged> ta, tb, result;
    for (size_t i = 0; i < a.size(); ++i) ta.push_back({a[i], int(i)});
    for (size_t i = 0; i < b.size(); ++i) tb.push_back({b[i], 1000 + int(i)});
    TLCS<TTagged>::LongestCommonSubsequence(ta, tb, comparer, result);

    SCOPED_TRACE(::testing::Message() << "round " << round);
    // Only the length is compared with the reference, since several subsequences may share the
    // greatest length. Whether the result is a valid one is checked element by element below.
    ASSERT_EQ(result.size(), BruteForceLength(a, b));
    // Taken from the first list, in its order, and a subsequence of the second.
    int last = -1;
    // The position in b is kept from one element to the next and moves past each match, so one
    // element of b cannot account for two of the result.
    size_t j = 0;
    for (const TTagged& e : result) {
      ASSERT_LT(e.Origin, 1000);
      // Strictly rising origins prove both the order of the first list and that no element of it
      // is taken twice.
      ASSERT_GT(e.Origin, last);
      EXPECT_EQ(e.Key, a[size_t(e.Origin)]);
      last = e.Origin;
      while (j < b.size() && b[j] != e.Key) ++j;
      ASSERT_LT(j, b.size());
      ++j;
    }
  }
}

TEST(LongestCommonSubsequence, EmptyListsAndDefaultEquality) {
  // The output starts with a stale element, so an empty result shows that the call clears what the
  // list held before.
  std::vector<int> out{7};
  TLCS<int>::LongestCommonSubsequence({}, {1, 2}, nullptr, out);
  EXPECT_TRUE(out.empty());
  TLCS<int>::LongestCommonSubsequence({1, 2}, {}, nullptr, out);
  EXPECT_TRUE(out.empty());
  // The lists differ in the middle only, 3 against 9, so the common start 1 2 and the common end 4
  // 5 must be joined without either of them.
  TLCS<int>::LongestCommonSubsequence({1, 2, 3, 4, 5}, {1, 2, 9, 4, 5}, nullptr, out);
  EXPECT_EQ(out, (std::vector<int>{1, 2, 4, 5}));
  TLCS<int>::LongestCommonSubsequence({1, 2, 3}, {1, 2, 3}, nullptr, out);
  EXPECT_EQ(out, (std::vector<int>{1, 2, 3}));
}

// ---- Playlists of the merge cases ----------------------------------------------------------

// A playlist is written as tokens "Title[#id][:variant][!p|!s][+f]": the entry's unique ID is
// the title unless given; a variant changes the item's content (its artist); !p and !s set the
// state played or skipped; +f sets the entry's flag.
class MergerTest : public ::testing::Test {
protected:
  // Takes each token apart from its right end, so the suffixes must stand in the written order.
  // "A#4:1!p+f" loses +f, then !p, then splits at the colon into variant 1 and "A#4", which gives
  // title A and ID 4.
  Ref<IPlaylist> Playlist(const QString& tokens) {
    Ref<IPlaylist> list = env.Factory().CreatePlaylist();
    for (const QString& token : tokens.split(u' ', Qt::SkipEmptyParts)) {
      QString rest = token;
      bool flag = rest.endsWith(QStringLiteral("+f"));
      if (flag) rest.chop(2);
      TPlaylistItemState state = pisNormal;
      if (rest.endsWith(QStringLiteral("!p"))) state = pisPlayed;
      if (rest.endsWith(QStringLiteral("!s"))) state = pisSkipped;
      if (state != pisNormal) rest.chop(2);
      QString variant;
      if (rest.contains(u':')) {
        variant = rest.section(u':', 1);
        rest = rest.section(u':', 0, 0);
      }
      QString title = rest.section(u'#', 0, 0);
      // With the title as the default ID, entries of the same title in different versions pair up
      // by ID. Two plays of one title within a list need explicit IDs to stay apart.
      QString id = rest.contains(u'#') ? rest.section(u'#', 1) : title;
      Ref<IPlaylistItem> item = env.Factory().CreateDummyPlaylistItem();
      item->SetTitle(title);
      item->SetArtist(variant);
      const int index = list->Add(item);
      Ref<IPlaylistItemMetadata> metadata = list->GetMetadata(index);
      metadata->SetUniqueID(id);
      metadata->SetState(state);
      if (flag) metadata->SetFlags(TPlaylistItemFlags{pifDummy});
    }
    return list;
  }

  // The reverse of Playlist, for comparing a merged list as text. The ID is left out where it
  // equals the title, as the input tokens do.
  static QString Token(const Ref<IPlaylistItem>& item, const Ref<IPlaylistItemMetadata>& metadata) {
    QString text = item->GetTitle();
    const QString id = metadata->GetUniqueID();
    // A newly generated ID differs from run to run, so it is shown as "#new". It is told by its
    // opening brace, which no title or ID in the test tokens begins with.
    if (id.startsWith(u'{'))
      text += QStringLiteral("#new");
    else if (id != item->GetTitle())
      text += u'#' + id;
    if (!item->GetArtist().isEmpty()) text += u':' + item->GetArtist();
    if (metadata->GetState() == pisPlayed) text += QStringLiteral("!p");
    if (metadata->GetState() == pisSkipped) text += QStringLiteral("!s");
    if (metadata->GetFlags().Contains(pifDummy)) text += QStringLiteral("+f");
    return text;
  }

  // Builds a fresh merger for three sides. The sides must all be set before Diff, which lines them
  // up; LineUp, Result and the resolutions work on what it leaves.
  void Merge(const QString& base, const QString& ours, const QString& theirs) {
    merger = std::make_unique<TPlaylistMerger>(env.instance, 3);
    merger->SetPlaylist(msBase, Playlist(base));
    merger->SetPlaylist(msOurs, Playlist(ours));
    merger->SetPlaylist(msTheirs, Playlist(theirs));
    merger->Diff();
  }

  // Per diff item: the title, ours' and theirs' states against base, "!" for a conflict in the
  // item and "?" for one in the state.
  QString LineUp() {
    // The digits are the numeric diff states: 0 for the same as base, 1 added, 2 removed, 3
    // changed. "B/23!" is an entry that ours removed and theirs changed, with a conflict in the
    // item.
    QStringList rows;
    for (int i = 0; i < merger->GetDiffItemCount(); ++i) {
      TDiffItem& d = merger->GetDiffItem(i);
      QString row = d.ID.Item->GetTitle() + u'/' + QString::number(d.SideInfo[msOurs].DiffState[msBase]) +
                    QString::number(d.SideInfo[msTheirs].DiffState[msBase]);
      if (d.Conflict[icItem]) row += u'!';
      if (d.Conflict[icState]) row += u'?';
      rows << row;
    }
    return rows.join(u' ');
  }

  // The merged playlist as tokens, or "failed".
  QString Result() {
    Ref<IPlaylist> result;
    // A refused merge must also leave the result null, so that no half-built playlist gets out.
    if (!merger->TryMerge(result)) {
      EXPECT_EQ(result, nullptr);
      return QStringLiteral("failed");
    }
    QStringList tokens;
    for (int i = 0; i < result->GetCount(); ++i) tokens << Token(result->GetItem(i), result->GetMetadata(i));
    return tokens.join(u' ');
  }

  test::TItemInstance env;
  std::unique_ptr<TPlaylistMerger> merger;
};

// One merge: three versions as tokens, the expected line-up and the expected result under each
// resolution. Where the line-up has no "!", the four results are the same, because a resolution
// touches conflicts alone.
struct TMergeCase {
  const char* Name;
  const char* Base;
  const char* Ours;
  const char* Theirs;
  const char* LineUp;
  // The result with the item conflicts unresolved, then resolved for ours, theirs and both.
  const char* Unresolved;
  const char* Ours_;
  const char* Theirs_;
  const char* Both;
};

// In "A/33!", keeping both puts ours first under its own ID and theirs after it under a new one,
// as two entries may not share an ID. In "B/23!" ours has nothing to keep, so both gives the same
// as theirs. Additions at one place line up with theirs first: Y before X. A play moved under
// another ID counts as a removal and an addition, hence A/02 and A/01 in the last case.
const TMergeCase kMergeCases[] = {
    {"RemovedAndAddedByOurs", "A B C", "A X C", "A B C", "A/00 B/20 X/10 C/00", "A X C", "A X C", "A X C", "A X C"},
    {"AdditionsOnBothSidesTheirsFirst", "A B", "A B X", "A B Y", "A/00 B/00 Y/01 X/10", "A B Y X", "A B Y X",
     "A B Y X", "A B Y X"},
    {"ChangedDifferentlyOnBothSides", "A", "A:1", "A:2", "A/33!", "failed", "A:1", "A:2", "A:1 A#new:2"},
    {"ChangedAlikeOnBothSides", "A B", "A:1 B", "A:1 B", "A/33 B/00", "A:1 B", "A:1 B", "A:1 B", "A:1 B"},
    {"RemovedByOursChangedByTheirs", "A B", "A", "A B:1", "A/00 B/23!", "failed", "A", "A B:1", "A B:1"},
    {"RemovedByBoth", "A B", "A", "A", "A/00 B/22", "A", "A", "A", "A"},
    {"ChangedByTheirsOnly", "A B", "A B", "A B:2", "A/00 B/03", "A B:2", "A B:2", "A B:2", "A B:2"},
    {"RemovedByTheirsOnly", "A B C", "A B C", "A C", "A/00 B/02 C/00", "A C", "A C", "A C", "A C"},
    // Theirs' record goes with every entry theirs holds, ours' content with it.
    {"TheirsRecordWithOursContent", "A", "A:1", "A+f", "A/30", "A:1+f", "A:1+f", "A:1+f", "A:1+f"},
    {"StateChangedByOneSide", "A B", "A B!p", "A!s B", "A/00 B/00", "A!s B!p", "A!s B!p", "A!s B!p", "A!s B!p"},
    // Two plays of one song: only the IDs pair them.
    {"SecondPlayRemovedByTheirs", "A#1 X A#2", "A#1 X:1 A#2", "A#1 X", "A/00 X/30 A/02", "A#1 X:1", "A#1 X:1",
     "A#1 X:1", "A#1 X:1"},
    {"PlayMovedToTheEndByTheirs", "A#1 B", "A#1 B:1", "B A#4", "A/02 B/30 A/01", "B:1 A#4", "B:1 A#4", "B:1 A#4",
     "B:1 A#4"},
};

class MergeCases : public MergerTest, public ::testing::WithParamInterface<TMergeCase> {};

TEST_P(MergeCases, LineUpAndResults) {
  const TMergeCase& c = GetParam();
  Merge(QString::fromLatin1(c.Base), QString::fromLatin1(c.Ours), QString::fromLatin1(c.Theirs));
  EXPECT_EQ(LineUp(), QString::fromLatin1(c.LineUp));
  EXPECT_EQ(Result(), QString::fromLatin1(c.Unresolved));
  const std::pair<TConflictResolution, const char*> resolved[] = {
      {crOurs, c.Ours_}, {crTheirs, c.Theirs_}, {crBoth, c.Both}};
  // The same merger is resolved again and again without a new Diff, so a resolution must replace
  // the one before it and TryMerge must not use up the line-up.
  for (const auto& [resolution, expected] : resolved) {
    merger->AutoResolve(icItem, resolution);
    EXPECT_EQ(Result(), QString::fromLatin1(expected)) << TEnum<TConflictResolution>::ToKey(resolution).toStdString();
  }
  // Back to unresolved: the merge fails again where there were conflicts.
  merger->AutoResolve(icItem, crUnknown);
  EXPECT_EQ(Result(), QString::fromLatin1(c.Unresolved));
}

// The Name of a case becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Merger, MergeCases, ::testing::ValuesIn(kMergeCases),
                         [](const ::testing::TestParamInfo<TMergeCase>& info) { return info.param.Name; });

TEST_F(MergerTest, StateConflictNeedsItsOwnResolution) {
  // The content differs as well, so that the item conflict can be resolved apart from the state.
  Merge(QStringLiteral("A B"), QStringLiteral("A B:1!p"), QStringLiteral("A B:2!s"));
  EXPECT_EQ(LineUp(), QStringLiteral("A/00 B/33!?"));
  // Both conflicts are on the one entry B, yet each kind is counted and resolved on its own.
  EXPECT_EQ(merger->GetConflictCount(icItem), 1);
  EXPECT_EQ(merger->GetConflictCount(icState), 1);
  merger->AutoResolve(icItem, crOurs);
  EXPECT_EQ(merger->GetUnresolvedCount(icItem), 0);
  EXPECT_EQ(merger->GetUnresolvedCount(icState), 1);
  EXPECT_EQ(Result(), QStringLiteral("failed"));
  // Two items can stand side by side, but an entry has one state, so keeping both settles nothing
  // here and the merge still fails.
  merger->AutoResolve(icState, crBoth);
  EXPECT_EQ(Result(), QStringLiteral("failed"));
  merger->AutoResolve(icState, crOurs);
  EXPECT_EQ(Result(), QStringLiteral("A B:1!p"));
  // Content and state may come from different sides: artist 1 from ours, skipped from theirs.
  merger->AutoResolve(icState, crTheirs);
  EXPECT_EQ(Result(), QStringLiteral("A B:1!s"));
  // Both copies of B take the state chosen by the state resolution, so ours' copy is skipped as
  // well although ours had it played.
  merger->AutoResolve(icItem, crBoth);
  EXPECT_EQ(Result(), QStringLiteral("A B:1!s B#new:2!s"));
}

TEST_F(MergerTest, SidesAreCopiesAndDiffStatesAreSymmetric) {
  Ref<IPlaylist> ours = Playlist(QStringLiteral("A X C"));
  merger = std::make_unique<TPlaylistMerger>(env.instance, 3);
  merger->SetPlaylist(msBase, Playlist(QStringLiteral("A B C")));
  merger->SetPlaylist(msOurs, ours);
  merger->SetPlaylist(msTheirs, Playlist(QStringLiteral("A B C")));
  EXPECT_EQ(merger->GetSide(msOurs).OrigPlaylist, ours);
  // The side works on a copy and keeps the handed list as OrigPlaylist. The edit below comes
  // before Diff on purpose: with a shared list, the line-up would show Y in place of X.
  EXPECT_NE(merger->GetSide(msOurs).Playlist, ours);
  ASSERT_EQ(merger->GetSide(msOurs).IDList.size(), 3u);
  // A later edit of the handed playlist does not reach the merge.
  ours->GetItem(1)->SetTitle(QStringLiteral("Y"));
  merger->Diff();
  EXPECT_EQ(LineUp(), QStringLiteral("A/00 B/20 X/10 C/00"));
  // B, the second row of the line-up: present in base and theirs, missing in ours.
  TDiffItem& b = merger->GetDiffItem(1);
  // DiffState reads as the holder of the SideInfo against the side in the index. Base has B and
  // ours does not, so base against ours is added, while ours against theirs is removed.
  EXPECT_EQ(b.SideInfo[msBase].DiffState[msOurs], dsAdded);
  EXPECT_EQ(b.SideInfo[msTheirs].DiffState[msOurs], dsAdded);
  EXPECT_EQ(b.SideInfo[msOurs].DiffState[msTheirs], dsRemoved);
  EXPECT_TRUE(b.SideInfo[msOurs].Changed[msTheirs][icItem]);
  EXPECT_FALSE(b.SideInfo[msTheirs].Changed[msBase][icItem]);
  // The preferred side is the one that departs from base, here ours with its removal. For the
  // untouched A in the next check it stays base.
  EXPECT_EQ(b.PreferSide[icItem], msOurs);
  EXPECT_EQ(merger->GetDiffItem(0).PreferSide[icItem], msBase);
}

TEST(PlaylistMerger, SideCountIsTwoOrThree) {
  test::TItemInstance env;
  EXPECT_THROW(TPlaylistMerger(env.instance, 1), EAssertionFailed);
  EXPECT_THROW(TPlaylistMerger(env.instance, 4), EAssertionFailed);
  EXPECT_EQ(TPlaylistMerger(env.instance, 2).GetSideCount(), 2);
}

TEST(ItemID, IDsDecideWhenBothHaveOneElseTheSummary) {
  test::TItemInstance env;
  // Makes the ID of an entry that is in no playlist, so the unique ID is exactly the one given,
  // empty included.
  auto entry = [&](const QString& title, const QString& id) {
    Ref<IPlaylistItem> item = env.Factory().CreateDummyPlaylistItem();
    item->SetTitle(title);
    Ref<TPlaylistItemMetadata> metadata = CreateObject<TPlaylistItemMetadata>(env.instance);
    metadata->SetUniqueID(id);
    return TItemID(item, metadata);
  };
  // With an ID on both sides the titles do not count: A#1 equals B#1 but not A#2. As soon as one
  // ID is empty the titles decide: A equals A#2, and B does not equal A#1.
  struct {
    const char *Title1, *ID1, *Title2, *ID2;
    bool Equal;
  } cases[] = {
      {"A", "1", "A", "1", true},  {"A", "1", "B", "1", true},  {"A", "1", "A", "2", false},
      {"A", "", "A", "2", true},   {"A", "1", "A", "", true},   {"A", "", "B", "", false},
      {"A", "", "A", "", true},    {"A", "1", "B", "", false},
  };
  for (const auto& c : cases) {
    const TItemID a = entry(QString::fromLatin1(c.Title1), QString::fromLatin1(c.ID1));
    const TItemID b = entry(QString::fromLatin1(c.Title2), QString::fromLatin1(c.ID2));
    EXPECT_EQ(a == b, c.Equal) << c.Title1 << '#' << c.ID1 << " vs " << c.Title2 << '#' << c.ID2;
    EXPECT_EQ(b == a, c.Equal);
    // A pair matched by its summary, with an ID missing on one side or both, must hash alike, or a
    // hash lookup would miss the partner that equality accepts.
    if (c.Equal && (a.UniqueID.isEmpty() || b.UniqueID.isEmpty())) {
      EXPECT_EQ(a.Hash(), b.Hash());
    }
  }
  EXPECT_EQ(TEnum<TConflictResolution>::ToCaption(crUnknown), QStringLiteral("Select..."));
  EXPECT_EQ(TEnum<TConflictResolution>::ToCaption(crBoth), QStringLiteral("Keep both items"));
}

}  // namespace
