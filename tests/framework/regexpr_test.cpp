#include "framework/regexpr.h"

#include <gtest/gtest.h>

#include "framework/strings.h"

namespace velora {
namespace {

QStringList RegexTexts(const Ref<IStrings>& list) {
  QStringList out;
  for (int i = 0; i < list->GetCount(); ++i) out << list->GetItem(i);
  return out;
}

TEST(RegExprMatch, GroupsUpToTheLastThatTookPart) {
  struct Case {
    const char* pattern;
    const char* input;
    bool matched;
    QStringList groups;
  } cases[] = {
      {"^(\\d+)(\\.(\\d+))?$", "12", true, {"12", "12"}},
      {"^(\\d+)(\\.(\\d+))?$", "12.5", true, {"12.5", "12", ".5", "5"}},
      {"^(a)?(b)?(c)$", "c", true, {"c", "", "", "c"}},  // unmatched groups before the last
      {"^(\\d+)$", "x12", false, {}},
      {"b(\\d)", "ab1c", true, {"b1", "1"}},  // the first match anywhere
  };
  for (const auto& c : cases) {
    Ref<IStrings> matches;
    EXPECT_EQ(RegExprMatch(c.pattern, c.input, matches), c.matched) << c.pattern;
    ASSERT_TRUE(matches);
    EXPECT_EQ(RegexTexts(matches), c.groups) << c.pattern << " " << c.input;
  }
}

TEST(RegExprMatch, SystemDefaults) {
  // case-sensitive
  EXPECT_FALSE(RegExprMatches("^abc$", "ABC"));
  // "." also matches line breaks
  EXPECT_TRUE(RegExprMatches("^a.b$", "a\nb"));
  // "^" and "$" only at the ends of the whole input
  EXPECT_FALSE(RegExprMatches("^b$", "a\nb\nc"));
  // greedy unless asked otherwise
  Ref<IStrings> m;
  ASSERT_TRUE(RegExprMatch("<(.+)>", "<a><b>", m));
  EXPECT_EQ(m->GetItem(1), "a><b");
  ASSERT_TRUE(RegExprMatch("<(.+)>", "<a><b>", m, false));
  EXPECT_EQ(m->GetItem(1), "a");
  ASSERT_TRUE(RegExprMatch("<(.+?)>", "<a><b>", m));
  EXPECT_EQ(m->GetItem(1), "a");
  EXPECT_THROW(RegExprMatches("(unclosed", "x"), ERegExpr);
}

TEST(RegExprMatch, DollarIsTheEndOfTheText) {
  // The engine's own "$" also matches before a final line feed; the system's does not.
  struct Case {
    const char* pattern;
    const char* input;
    bool matched;
  } cases[] = {
      {"^abc$", "abc\n", false},
      {"^abc$", "abc", true},
      {"^abc\n$", "abc\n", true},
      {"^\\d+$", "90\n", false},
      {"a\\$", "a$", true},            // an escaped "$" stays a character
      {"^[$]+$", "$$", true},           // so does one in a class
      {"^[]$]$", "$", true},            // "]" first in a class is a member
      {"^[[:digit:]$]+$", "1$", true},  // a POSIX name does not end the class
      {"^\\Qa$\\E$", "a$", true},      // quoted text is literal
      {"^x(?#$)$", "x", true},          // a comment is left alone
      {"^a$|^b$", "b\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(RegExprMatches(c.pattern, c.input), c.matched) << c.pattern << " on " << c.input;
  TVeloraRegExpr re;
  EXPECT_FALSE(re.Matches("^(\\d+)$", "42\n"));
  EXPECT_EQ(RegexTexts(RegExprSplit("$", "a\n")), QStringList({"a\n", ""}));
  EXPECT_EQ(EndOfTextPattern("^a$[$]\\$"), "^a\\z[$]\\$");
  EXPECT_FALSE(SystemExpression("^1$").match("1\n").hasMatch());
}

TEST(VeloraRegExpr, OneObjectManyPatterns) {
  TVeloraRegExpr re;
  re.SetInputString("PLAYER 1-2 START");
  EXPECT_FALSE(re.Matches("^AUTOMATION (\\d+)$"));
  EXPECT_EQ(re.Match(1), "");
  ASSERT_TRUE(re.Matches("^PLAYER (\\d+)-(\\d+) (\\S+)$"));
  EXPECT_EQ(re.SubExprMatchCount(), 3);
  EXPECT_EQ(re.Match(0), "PLAYER 1-2 START");
  EXPECT_EQ(re.Match(2), "2");
  EXPECT_EQ(re.Match(3), "START");
  EXPECT_TRUE(re.Matches("^(\\d+)$", "42"));
  EXPECT_EQ(re.Match(1), "42");
}

TEST(RegExprSplit, PiecesBetweenMatches) {
  EXPECT_EQ(RegexTexts(RegExprSplit("\\s*;\\s*", "a ; b;c")), QStringList({"a", "b", "c"}));
  EXPECT_EQ(RegexTexts(RegExprSplit(",", ",a,")), QStringList({"", "a", ""}));
  EXPECT_EQ(RegexTexts(RegExprSplit(",", "abc")), QStringList({"abc"}));
}

TEST(SameReferenceArrays, IdentityAndOrder) {
  auto a = std::make_shared<int>(1), b = std::make_shared<int>(1);
  EXPECT_TRUE(SameReferenceArrays<int>({a, b}, {a, b}));
  EXPECT_FALSE(SameReferenceArrays<int>({a, b}, {b, a}));
  EXPECT_FALSE(SameReferenceArrays<int>({a}, {std::make_shared<int>(1)}));
  EXPECT_FALSE(SameReferenceArrays<int>({a}, {a, a}));
}

}  // namespace
}  // namespace velora
