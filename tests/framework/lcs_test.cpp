#include "framework/lcs.h"

#include <gtest/gtest.h>

#include <map>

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
