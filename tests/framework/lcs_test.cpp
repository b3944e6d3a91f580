/*
 * Compares the ways of computing a longest common subsequence with one another and with
 * hand-written examples. Lists of shared objects are matched by identity. Lists of ints go through
 * the general function, with and without a table, and through the function for numbers, with the
 * table's result as the reference. The random generators have fixed seeds, so a reported run
 * number leads back to the same input.
 */
#include "framework/lcs.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using velora::IInterface;
using velora::Ref;

namespace {

struct Named : IInterface {
  explicit Named(char n) : name(n) {}
  char name;
};

// Builds lists of shared objects by letter: the same letter is the same object.
class LcsFixture : public ::testing::Test {
 protected:
  // The map outlives the call, so an 'a' in two lists of one test is one and the same object.
  // Without that sharing, lists compared by identity would have nothing in common.
  std::vector<Ref<IInterface>> List(const std::string& letters) {
    std::vector<Ref<IInterface>> list;
    for (char c : letters) {
      auto& obj = objects_[c];
      if (!obj) obj = std::make_shared<Named>(c);
      list.push_back(obj);
    }
    return list;
  }
  static std::string Letters(const std::vector<Ref<IInterface>>& list) {
    std::string s;
    for (auto& p : list) s += std::static_pointer_cast<Named>(p)->name;
    return s;
  }
  std::string Lcs(const std::string& a, const std::string& b) {
    std::vector<Ref<IInterface>> result = List("zz");  // stale content must go
    velora::LongestCommonSubsequence(List(a), List(b), result);
    return Letters(result);
  }
  std::map<char, Ref<IInterface>> objects_;
};

// Where several longest sequences exist, the element standing earlier in the second list wins. For
// "abcd" and "acbd" both "abd" and "acd" have length 3; c precedes b in the second list, so "acd"
// is expected. Swapping the lists gives "abd".
TEST_F(LcsFixture, ExamplesKeepTheTieRuleOfTheSecondList) {
  struct Case {
    const char *a, *b, *expected;
  } cases[] = {
      {"abcd", "abcd", "abcd"}, {"xy", "yx", "y"},
      {"abcd", "acbd", "acd"},  {"acbd", "abcd", "abd"},
      {"", "abc", ""},          {"abc", "", ""},
      {"abcd", "bxd", "bd"},    {"abcdef", "abXcdYef", "abcdef"},
      {"abc", "xyz", ""},       {"aab", "ab", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(Lcs(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

// Both objects carry the letter 'a' but are separate allocations, so a comparison by name would
// wrongly return one element.
TEST_F(LcsFixture, EqualContentIsNotTheSameObject) {
  std::vector<Ref<IInterface>> a{std::make_shared<Named>('a')}, b{std::make_shared<Named>('a')},
      result;
  velora::LongestCommonSubsequence(a, b, result);
  EXPECT_TRUE(result.empty());
}

}  // namespace

namespace {

// Walks whole once while k counts the elements of part found so far. For part {1, 3} and whole {1,
// 2, 3}, k goes 1, 1, 2 and reaches the size. An empty part counts as a subsequence.
bool IsSubsequence(const std::vector<int>& part, const std::vector<int>& whole) {
  size_t k = 0;
  for (int x : whole)
    if (k < part.size() && part[k] == x) ++k;
  return k == part.size();
}

}  // namespace

TEST(LcsLarge, LinearMemoryMethodFindsASequenceAsLongAsTheTable) {
  std::mt19937 random(12345);
  auto same = [](int x, int y) { return x == y; };
  for (int run = 0; run < 200; ++run) {
    // Odd runs draw from six symbols and so repeat many, even runs from 31. Length 0 is in range,
    // so empty lists occur too.
    std::uniform_int_distribution<int> length(0, 40), symbol(0, run % 2 ? 5 : 30);
    std::vector<int> a(size_t(length(random))), b(size_t(length(random)));
    for (int& x : a) x = symbol(random);
    for (int& x : b) x = symbol(random);
    std::vector<int> byTable, byHalving;
    velora::LongestCommonSubsequenceWith(a, b, byTable, same);
    velora::LongestCommonSubsequenceWith(a, b, byHalving, same, /*tableCellLimit=*/0);
    // Only the lengths must agree, since the two methods may choose different sequences of equal
    // length. The subsequence checks below make sure that each result is a real one.
    EXPECT_EQ(byHalving.size(), byTable.size()) << "run " << run;
    EXPECT_TRUE(IsSubsequence(byHalving, a) && IsSubsequence(byHalving, b)) << "run " << run;
    EXPECT_TRUE(IsSubsequence(byTable, a) && IsSubsequence(byTable, b)) << "run " << run;
  }
}

TEST(LcsLarge, ReshuffledLongListNeedsNoQuadraticMemory) {
  // 12000 items reversed: a full table would take over half a gigabyte.
  std::vector<int> a(12000), b;
  for (size_t i = 0; i < a.size(); ++i) a[i] = int(i);
  b.assign(a.rbegin(), a.rend());
  std::vector<int> result;
  velora::LongestCommonSubsequenceWith(a, b, result, [](int x, int y) { return x == y; });
  // Any two items stand in opposite order in the two lists, so no common sequence is longer than
  // one.
  EXPECT_EQ(result.size(), 1u);
}

TEST(LcsNumbers, BitRowsGiveTheTablesSequenceTiesIncluded) {
  // Lengths across word boundaries (63, 64, 65, 130 columns), few and many distinct numbers
  // (repeats, numbers on one side only), and moves of blocks in a long list.
  std::mt19937 random(4711);
  auto same = [](int x, int y) { return x == y; };
  for (int run = 0; run < 400; ++run) {
    std::uniform_int_distribution<int> length(0, run < 200 ? 40 : 140),
        symbol(run % 3 == 0 ? -3 : 0, run % 2 ? 4 : 200);
    std::vector<int> a(size_t(length(random))), b(size_t(length(random)));
    for (int& x : a) x = symbol(random);
    for (int& x : b) x = symbol(random);
    // The 99 is stale content that the call has to remove, or the comparison with byTable fails.
    std::vector<int> byTable, byBits = {99};
    velora::LongestCommonSubsequenceWith(a, b, byTable, same);
    velora::LongestCommonSubsequenceOfNumbers(a, b, byBits);
    EXPECT_EQ(byBits, byTable) << "run " << run;
  }
  for (size_t count : {63u, 64u, 65u, 130u, 700u}) {
    std::vector<int> a(count), b;
    for (size_t i = 0; i < count; ++i) a[i] = int(i);
    // Every fifth item moved below the item two thirds down, one item gone, one new.
    for (size_t i = 1; i < count; ++i)
      if (i % 5 && i != count / 2) b.push_back(int(i));
    // With 63 items b holds 49 entries here, so the block goes in at index 98 / 3 = 32. The -7 has
    // no partner in a.
    b.insert(b.begin() + std::ptrdiff_t(b.size() * 2 / 3), {0, 5, 10, -7});
    std::vector<int> byTable, byBits;
    velora::LongestCommonSubsequenceWith(a, b, byTable, same);
    velora::LongestCommonSubsequenceOfNumbers(a, b, byBits);
    EXPECT_EQ(byBits, byTable) << count << " items";
  }
  // Above the cell limit both take the linear-memory method.
  std::vector<int> a = {1, 2, 3, 4}, b = {4, 3, 2, 1, 2}, byTable, byBits;
  // The lists would need 4 * 5 = 20 cells, more than the limit of 4.
  velora::LongestCommonSubsequenceWith(a, b, byTable, same, 4);
  velora::LongestCommonSubsequenceOfNumbers(a, b, byBits, 4);
  EXPECT_EQ(byBits, byTable);
}
