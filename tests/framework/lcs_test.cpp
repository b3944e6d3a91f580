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

TEST_F(LcsFixture, EqualContentIsNotTheSameObject) {
  std::vector<Ref<IInterface>> a{std::make_shared<Named>('a')}, b{std::make_shared<Named>('a')},
      result;
  velora::LongestCommonSubsequence(a, b, result);
  EXPECT_TRUE(result.empty());
}

}  // namespace

namespace {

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
    std::uniform_int_distribution<int> length(0, 40), symbol(0, run % 2 ? 5 : 30);
    std::vector<int> a(size_t(length(random))), b(size_t(length(random)));
    for (int& x : a) x = symbol(random);
    for (int& x : b) x = symbol(random);
    std::vector<int> byTable, byHalving;
    velora::LongestCommonSubsequenceWith(a, b, byTable, same);
    velora::LongestCommonSubsequenceWith(a, b, byHalving, same, /*tableCellLimit=*/0);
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
  EXPECT_EQ(result.size(), 1u);
}
