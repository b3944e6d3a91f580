/*
 * Checks the conversion between sets of byte values and text such as "1-3, 5", in both directions,
 * and the queries that find or count members. Reading tolerates bad pieces inside a list but
 * throws for some numbers that are too large, and the queries for a member throw on an empty set
 * while counting gives 0.
 */
#include "framework/byte_set.h"

#include <gtest/gtest.h>

#include "framework/conversions.h"
#include "framework/error_log.h"

namespace velora {
namespace {

TEST(ByteSetText, RunsAndSeparators) {
  TSetOfByte s = ByteSet({1, 2, 3, 5}) | ByteSetRange(200, 255);
  EXPECT_EQ(ByteSetToText(s), "1-3, 5, 200-255");
  EXPECT_EQ(ByteSetToText(ByteSet({0})), "0");
  EXPECT_EQ(ByteSetToText(ByteSet({254, 255})), "254-255");
  EXPECT_EQ(ByteSetToText(ByteSet({4, 5})), "4-5");
  EXPECT_EQ(ByteSetToText(TSetOfByte()), "");
  EXPECT_EQ(ByteSetToText(FullByteSet()), "0-255");
  EXPECT_EQ(TextToByteSet(ByteSetToText(s), FullByteSet()), s);
}

TEST(ByteSetText, ReadingPiecesAndMask) {
  // Log lines of skipped pieces go to the framework error log; keep them out of the output.
  SetErrorLogSink([](const QString&) {});
  struct Case {
    const char* text;
    TSetOfByte mask;
    // The mask drops values quietly, so "1-3" under 2 to 10 leaves 2 and 3. A reversed range, or
    // one reaching past 255, is skipped whole and not cut down: "250-256" adds nothing.
    TSetOfByte expected;
  } cases[] = {
      {"1-3, 7", FullByteSet(), ByteSet({1, 2, 3, 7})},
      {"1,2,", FullByteSet(), ByteSet({1, 2})},
      {"1-3", ByteSetRange(2, 10), ByteSet({2, 3})},
      {"", FullByteSet(), TSetOfByte()},
      {"255", FullByteSet(), ByteSet({255})},
      // A range of one number is that number.
      {"3-3", FullByteSet(), ByteSet({3})},
      {"5-5", FullByteSet(), ByteSet({5})},
      // A bad piece is skipped; the pieces before it still count.
      {"1,x,5", FullByteSet(), ByteSet({1, 5})},
      {"1,,5", FullByteSet(), ByteSet({1, 5})},
      {"2,7-3", FullByteSet(), ByteSet({2})},
      {"2,250-256", FullByteSet(), ByteSet({2})},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextToByteSet(c.text, c.mask), c.expected) << c.text;
  // A single number past 255 throws, unlike a range that ends there. A number too long for a
  // 32-bit integer fails earlier, in the conversion, with another exception type.
  EXPECT_THROW(TextToByteSet("256", FullByteSet()), ERangeError);
  EXPECT_THROW(TextToByteSet("99999999999", FullByteSet()), EConvertError);
  // The sink is shared by the whole process, so it is reset for the tests that follow.
  SetErrorLogSink(nullptr);
}

TEST(ByteSetQueries, MembersAndEmptySets) {
  TSetOfByte s = ByteSet({3, 9});
  EXPECT_EQ(NextInByteSet(s, 4), 9);
  // Searching starts at the given value itself, and 0 means nothing was found. As 0 can also be a
  // member, the result alone does not tell the two apart.
  EXPECT_EQ(NextInByteSet(s, 10), 0);
  EXPECT_EQ(NextInByteSet(s, 3), 3);
  EXPECT_EQ(FirstInByteSet(s), 3);
  EXPECT_EQ(LastInByteSet(s), 9);
  EXPECT_EQ(CountByteSet(s), 2);
  EXPECT_EQ(CountByteSet(FullByteSet()), 256);  // the full set counts all its members
  EXPECT_EQ(CountByteSet(TSetOfByte()), 0);
  // The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
  // and the braced list needs one common type.
  for (auto query : {+[](const TSetOfByte& x) { return int(FirstInByteSet(x)); },
                     +[](const TSetOfByte& x) { return int(LastInByteSet(x)); },
                     +[](const TSetOfByte& x) { return int(NextInByteSet(x, 0)); }}) {
    try {
      query(TSetOfByte());
      ADD_FAILURE() << "no error for an empty set";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Set is empty");
    }
  }
}

}  // namespace
}  // namespace velora
