/*
 * Pins the order StrNatCompare gives to names with numbers in them, and then the list sort for
 * such names. The table runs in both directions, so a rule that holds one way round but not the
 * other shows up. Results are compared for equality, so they must be exactly -1, 0 or +1.
 */
#include "framework/natural_compare.h"

#include <gtest/gtest.h>

using velora::StrNatCompare;

TEST(NaturalOrder, CompareTable) {
  struct Case {
    const char16_t *a, *b;
    bool caseSensitive;
    int expected;
  } cases[] = {
      {u"x 1", u"x1", false, 0},  // whitespace never counts
      {u"a b", u"ab", true, 0},
      {u"Item2", u"item10", false, -1},
      {u"abc", u"ABC", true, +1},
      {u"abc", u"ABC", false, 0},
      {u"1.05", u"1.5", false, -1},  // a run starting with "0" is a fraction
      {u"007", u"7", false, -1},
      {u"file9", u"file10", false, -1},
      {u"file10", u"file9", false, +1},
      {u"file12", u"file13", false, -1},  // equal lengths: decided digit by digit
      {u"track 21", u"track 13", false, +1},
      {u"", u"", false, 0},
      {u"", u"a", false, -1},
      {u"a", u"", false, +1},
      {u"abc", u"abcd", false, -1},
      {u"x01", u"x010", false, -1},
      {u"x010", u"x01", false, +1},
      {u"Jingle 002 b", u"Jingle 2 a", false, -1},
      {u"\u00e4bc", u"\u00c4BC", false, 0},  // case folding is not ASCII only
      {u"a\tb", u"a  b", false, 0},
      {u"a_", u"aB", true, +1},   // '_' (95) is above 'B' (66) with case
      {u"a_", u"ab", false, +1},  // and above 'B' without case (compared upper-case)
  };
  for (const Case& c : cases) {
    const QString a = QString::fromUtf16(c.a), b = QString::fromUtf16(c.b);
    EXPECT_EQ(StrNatCompare(a, b, c.caseSensitive), c.expected)
        << qPrintable(a) << " / " << qPrintable(b);
    // Swapping the arguments must negate the result, and equal names must stay at 0.
    EXPECT_EQ(StrNatCompare(b, a, c.caseSensitive), -c.expected)
        << qPrintable(b) << " / " << qPrintable(a);
  }
}

TEST(NaturalOrder, SortOrdersNumbersByValue) {
  QStringList list{"track10.mp3",  "Track2.mp3",  "track1.mp3", "track 3.mp3",
                   "track007.mp3", "track07.mp3", "jingle.mp3"};
  // "007" and "07" start with a zero and compare as fractions, .007 before .07, and both come
  // before "1". Case and blanks do not count, so "Track2" falls between "track1" and "track 3".
  velora::SortNatural(list);
  EXPECT_EQ(list, (QStringList{"jingle.mp3", "track007.mp3", "track07.mp3", "track1.mp3",
                               "Track2.mp3", "track 3.mp3", "track10.mp3"}));
}
