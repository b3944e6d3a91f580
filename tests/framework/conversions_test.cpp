/*
 * Checks the conversions between values and stored text: on/off words, numbers, URLs, hex, Base64,
 * the legacy code page, colours, digests, GUIDs, hour masks and translation. Many tests are pairs
 * of input and expected text. The decimal tests also compare fast paths with a reference,
 * QString::number for writing and the plain reader for reading, over random values from fixed
 * seeds. Locale and catalogue are changed through scoped objects, while the system colour resolver
 * is global and is put back by hand.
 */
#include "framework/conversions.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cstring>

#include <cmath>
#include <iomanip>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/strings.h"
#include "framework/text_encoding.h"
#include "framework/translate.h"
#include "scoped_locale.h"
#include "translation_catalogue.h"

namespace velora {
namespace {

TEST(OnOffTexts, ExactWordsAndDefault) {
  struct Case {
    const char* text;
    bool def;
    bool expected;
  } cases[] = {
      {"on", false, true},     {"1", false, true},     {"true", false, true},
      {"off", true, false},    {"false", true, false},  // a true default can be stored as false
      {"ON", false, false},    {"ON", true, true},      {"0", true, true},
      {"yes", false, false},   {"", true, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OnOffToBool(QString::fromUtf8(c.text), c.def), c.expected) << c.text << " " << c.def;
  EXPECT_EQ(BoolToOnOff(true), "on");
  EXPECT_EQ(BoolToOnOff(false), "off");
  EXPECT_EQ(BoolToTrueFalse(false), "false");
}

TEST(IntegerTexts, DecimalAndHexadecimalWithFallback) {
  EXPECT_EQ(StrToIntSafe("42", 7), 42);
  EXPECT_EQ(StrToIntSafe("-42", 7), -42);
  EXPECT_EQ(StrToIntSafe("$1F", 7), 31);
  EXPECT_EQ(StrToIntSafe("0x1f", 7), 31);
  // Hexadecimal may use all 32 bits and is read as two's complement, so eight F digits give -1. A
  // decimal text must fit the signed range: 2147483648 is one too large and falls back to 7.
  EXPECT_EQ(StrToIntSafe("$FFFFFFFF", 7), -1);
  EXPECT_EQ(StrToIntSafe("12a", 7), 7);
  EXPECT_EQ(StrToIntSafe("", 7), 7);
  // A prefix without digits is not zero but a failed read.
  EXPECT_EQ(StrToIntSafe("$", 7), 7);
  EXPECT_EQ(StrToIntSafe("2147483647", 7), 2147483647);
  EXPECT_EQ(StrToIntSafe("-2147483648", 7), INT32_MIN);
  EXPECT_EQ(StrToIntSafe("2147483648", 7), 7);
  // Nine hexadecimal digits need 33 bits, so the fallback is used and the top bit is not silently
  // cut off.
  EXPECT_EQ(StrToIntSafe("$100000000", 7), 7);
  EXPECT_EQ(StrToInt64Safe("9223372036854775807"), INT64_MAX);
  // Without a second argument the fallback is 0, so a failed read looks the same as a stored zero.
  EXPECT_EQ(StrToInt64Safe("9223372036854775808"), 0);
  EXPECT_EQ(StrToInt64Safe("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64Safe("1.5"), 0);
}

TEST(IntegerTexts, ZeroPaddingAndHex) {
  EXPECT_EQ(IntToStrZeroPad(3, 7), "007");
  // The width includes the sign: "-07" is three characters, not three digits.
  EXPECT_EQ(IntToStrZeroPad(3, -7), "-07");  // the zeros follow the sign
  // The width is a minimum; a longer number is never shortened.
  EXPECT_EQ(IntToStrZeroPad(2, 12345), "12345");
  EXPECT_EQ(IntToStrZeroPad(1, -7), "-7");
  EXPECT_EQ(Int64ToHex16(255), "00000000000000FF");
  EXPECT_EQ(Int64ToHex16(-1), "FFFFFFFFFFFFFFFF");
}

class FloatTextsUnderLocale : public ::testing::TestWithParam<const char*> {};

TEST_P(FloatTextsUnderLocale, ReadEitherSeparatorWriteDot) {
  test::ScopedLocale locale(GetParam());
  EXPECT_DOUBLE_EQ(StrToFloatAnySep("1,5"), 1.5);
  EXPECT_DOUBLE_EQ(StrToFloatAnySep("1.5"), 1.5);
  EXPECT_DOUBLE_EQ(StrToFloatAnySep("-2"), -2);
  // Either separator may mark the decimals, but not both in one text: there is no grouping of
  // thousands.
  EXPECT_THROW(StrToFloatAnySep("1.234,5"), EConvertError);
  EXPECT_THROW(StrToFloatAnySep("abc"), EConvertError);
  EXPECT_THROW(StrToFloatAnySep(""), EConvertError);
  EXPECT_DOUBLE_EQ(StrToFloatAnySepDef("1,234.5", 9), 9);
  EXPECT_EQ(FloatToStrDecimals(2, 1234.5), "1234.50");
  EXPECT_EQ(FloatToStr3(12.5), "12.500");
  // The value rounds to zero at three decimals, and the minus sign is dropped with it.
  EXPECT_EQ(FloatToStr3(-0.0001), "0.000");
  EXPECT_EQ(FloatToStrGeneral(double(0.1f)), "0.100000001490116");
  EXPECT_EQ(FloatToStrGeneral(2.5), "2.5");
  // Fifteen significant digits are enough for a float to come back unchanged, although the text is
  // not the full double.
  EXPECT_EQ(float(StrToFloatAnySep(FloatToStrGeneral(double(0.1f)))), 0.1f);
}

INSTANTIATE_TEST_SUITE_P(Locales, FloatTextsUnderLocale, ::testing::ValuesIn(test::kTestLocales));

// Fixed decimals are written by scaled integers where that gives the exact rounding: the text
// must be QString::number's (without the sign of a value that rounds to zero) for every value,
// near and far from the middle between two roundings, small and large, of either sign.
TEST(FloatTexts, FixedDecimalsAreTheExactRounding) {
  // Picked by hand for the edges: both zeros, values that tie exactly in binary (0.0625 at three
  // decimals, 0.125 at two), values that round up to one more digit, and sizes where scaling to an
  // integer becomes inexact.
  std::vector<double> values = {0,       -0.0,    0.5,      2.5,     -2.5,       0.0625, 0.0005,
                                1.0005,  -1.0005, 0.1,      0.125,   1e-9,       -1e-9,  180.25,
                                12.3456, -0.0004, 999999.9995, 123456789012.3456, 999999999999.9995,
                                -999999999999.999, 1e12,   -1e12,   1e15,  std::nan(""), 4503599627370.4966};
  std::mt19937_64 random(15);
  std::uniform_real_distribution<double> any(-1e6, 1e6);
  std::uniform_int_distribution<int64_t> units(-100000000, 100000000);
  for (int i = 0; i < 2000; ++i) {
    values.push_back(any(random));
    const double thousandths = double(units(random)) / 1000;
    values.push_back(thousandths);
    values.push_back(thousandths + 0.0005);  // the middle between two texts of three decimals
    // The neighbouring double towards zero lies just off the middle; adding a half and truncating
    // could round it the wrong way.
    values.push_back(std::nextafter(thousandths + 0.0005, 0.0));
  }
  for (int decimals = 0; decimals <= 3; ++decimals) {
    for (double v : values) {
      QString expected = QString::number(v, 'f', decimals);
      // The sign goes only if no digit from 1 to 9 is left: "-0.000" becomes "0.000", while
      // "-0.001" keeps its minus.
      if (expected.startsWith(u'-') && !expected.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        expected.remove(0, 1);
      // Stops at the first mismatch instead of reporting thousands. Seventeen significant digits
      // identify the double exactly, so the failing value can be reproduced from the message.
      ASSERT_EQ(FloatToStrDecimals(decimals, v), expected) << decimals << " decimals of " << std::setprecision(17) << v;
    }
  }
}

// The plain stored form is read from UTF-8 bytes as from text: the same answer for every input,
// with the bytes' length counted, not their end.
TEST(PlainDecimalTexts, BytesReadAsText) {
  // The last two rows mark the length limit: 37 digits, a point and two decimals make 40
  // characters and are read, while one more decimal makes 41 and is refused.
  struct Case {
    const char* text;
    bool plain;
    double value;
  } cases[] = {
      {"0", true, 0},      {"-0", true, -0.0},   {"180.250", true, 180.25}, {"-1.5", true, -1.5},
      {"0.5", true, 0.5},  {"10", true, 10},     {"", false, 0},            {"-", false, 0},
      {".5", false, 0},    {"1.", false, 0},     {"-.5", false, 0},         {"01", false, 0},
      {"00.5", false, 0},  {"1.2.3", false, 0},  {"1e3", false, 0},         {"+1", false, 0},
      {" 1", false, 0},    {"1 ", false, 0},     {"1,5", false, 0},         {"\xef\xbc\x91", false, 0},
      {"1\xc2\xb2", false, 0}, {"1234567890123456789012345678901234567.50", true, 1234567890123456789012345678901234567.5},
      {"1234567890123456789012345678901234567.501", false, 0},
  };
  for (const Case& c : cases) {
    // 7 marks an untouched result: a refused text must leave the caller's variable as it was.
    double fromText = 7, fromBytes = 7;
    EXPECT_EQ(TryParsePlainDecimal(QString::fromUtf8(c.text), fromText), c.plain) << c.text;
    EXPECT_EQ(TryParsePlainDecimal(c.text, std::strlen(c.text), fromBytes), c.plain) << c.text;
    EXPECT_EQ(fromText, c.plain ? c.value : 7) << c.text;
    // EXPECT_EQ treats -0.0 and 0 as equal, so the sign of zero is not settled here; the bitwise
    // comparison in the next test does that.
    EXPECT_EQ(fromBytes, fromText) << c.text;
  }
  // Only the given bytes count: "12.5" of "12.55".
  double v = 0;
  EXPECT_TRUE(TryParsePlainDecimal("12.55", 4, v));
  EXPECT_EQ(v, 12.5);
  // The first three bytes are "12.", and a point without a digit after it is not a plain decimal.
  EXPECT_FALSE(TryParsePlainDecimal("12.55", 3, v));
}

// The saved form (a point, at most 15 digits) is read in one pass to the same value as the plain
// reader gives; every other text is left to the plain and general readers.
TEST(PlainDecimalTexts, SavedFormReadsAsThePlainForm) {
  // Digits on both sides of the point count: "123456789012.345" has 12 + 3 = 15 and is taken. A
  // text without a point, such as "10", is refused here although the plain reader accepts it.
  struct Case {
    const char* text;
    bool saved;
  } cases[] = {
      {"180.250", true},
      {"0.500", true},
      {"0.0", true},
      {"-0.000", true},
      {"-1.5", true},
      {"12.5", true},
      {"0.001", true},
      {"922337203685.000", true},
      {"922337203686.000", true},
      {"123456789012.345", true},
      {"99999999999999.9", true},
      {"0.00000000000001", true},
      {"1234567890123.456", false},  // 16 digits
      {"9999999999999999.5", false},
      {"0.000000000000001", false},
      {"12345678901234567890123.5", false},
      {"0", false},
      {"10", false},
      {"-0", false},
      {"", false},
      {"-", false},
      {".", false},
      {".5", false},
      {"1.", false},
      {"-.5", false},
      {"01.5", false},
      {"00.5", false},
      {"-01.5", false},
      {"1.2.3", false},
      {"1.5e2", false},
      {"1e3", false},
      {"+1.5", false},
      {"--1.5", false},
      {" 1.5", false},
      {"1.5 ", false},
      {"1,5", false},
      {"1.5\n", false},
      {"1:02.500", false},
      {"\xef\xbc\x91.5", false},
      {"1.\xef\xbc\x95", false},
      {"1.5x", false},
      // Around three decimals, the number of them times are saved with.
      {"1.23", true},
      {"1.2345", true},
      {"1.2340", true},
      {"-7.125", true},
      {"999999999999.999", true},
      {"9999999999999.999", false},  // 16 digits
      {"1.234x", false},
      {"1.23x", false},
      {"1.2x4", false},
      {"1.x34", false},
      {"1.234.5", false},
      {"1.234 ", false},
      {"1.234\n", false},
      {"1.23\xef\xbc\x95", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double saved = 7, plain = 7;
    // No length is passed, so the text must end with a zero byte, unlike the plain reader's
    // counted bytes.
    EXPECT_EQ(TryParseSavedDecimal(c.text, saved), c.saved);
    const bool isPlain = TryParsePlainDecimal(c.text, std::strlen(c.text), plain);
    if (c.saved) {
      EXPECT_TRUE(isPlain);
      // Comparing the bytes demands the very same double, including the sign of "-0.000", which ==
      // would ignore.
      EXPECT_EQ(std::memcmp(&saved, &plain, sizeof saved), 0) << saved << " " << plain;
    } else {
      EXPECT_EQ(saved, 7);
    }
  }
  // Every text of three decimals the save writes reads back to the plain reader's value.
  std::mt19937_64 random(29);
  std::uniform_int_distribution<int64_t> units(-999999999999999, 999999999999999);
  for (int i = 0; i < 5000; ++i) {
    char buffer[32];
    // Even draws would nearly all have fifteen digits. Shifting by 0 to 39 bits spreads the sizes:
    // at 39 the largest count is about 1818 thousandths, or 1.818.
    const double value = double(units(random) >> (i % 40)) / 1000;
    const std::string_view text = FloatToAsciiDecimals(3, value, buffer);
    // An empty view means no text was written for this value, so there is nothing to read back.
    if (text.empty()) continue;
    // The view carries a length but promises no zero byte at its end, which the saved reader
    // needs; the copy supplies one.
    const std::string terminated(text);
    double saved = 0, plain = 0;
    const bool isSaved = TryParseSavedDecimal(terminated.c_str(), saved);
    ASSERT_TRUE(TryParsePlainDecimal(terminated.c_str(), terminated.size(), plain)) << terminated;
    // Fifteen digits and a point take 16 characters, so a refusal is acceptable only for a longer
    // text. A shorter one that is refused has missed the fast path.
    if (isSaved) ASSERT_EQ(std::memcmp(&saved, &plain, sizeof saved), 0) << terminated;
    else ASSERT_GT(terminated.size(), 16u) << terminated;
  }
}

TEST(UrlEncoding, AnsiFormAndUtf8Forms) {
  // A blank becomes %20 in the ANSI form but "+" in the UTF-8 form, so the two outputs are not
  // interchangeable.
  EXPECT_EQ(URLEncodeAnsi("a b&c"), "a%20b%26c");
  EXPECT_EQ(URLEncodeAnsi("#%&*+/<>[]"), "%23%25%26%2A%2B%2F%3C%3E%5B%5D");
  EXPECT_EQ(URLEncodeUTF8("a b&c"), "a+b%26c");
  EXPECT_EQ(URLEncodeUTF8(QString::fromUtf8("ä")), "%C3%A4");
  EXPECT_EQ(URLEncodeUTF8("A-z_0.9~!'()*"), "A-z_0.9~!'()*");
  // URLEncode is UTF-8: a letter outside the legacy page is not lost as "?".
  EXPECT_EQ(URLEncode(QString::fromUtf8("ä")), "%C3%A4");
  EXPECT_EQ(URLEncode(QString::fromUtf8("Ł")), "%C5%81");
  // "À" is C3 80 in UTF-8: its continuation byte 0x80 must be escaped, not copied raw.
  EXPECT_EQ(URLEncode(QString::fromUtf8("À")), "%C3%80");
  EXPECT_EQ(URLEncodeAnsi(QByteArray("\x7F", 1)), "%7F");
}

TEST(HexDump, BytesSeparatedByBlanks) {
  EXPECT_EQ(BytesToHexDump(QByteArray()), "");
  // The length is given because the first byte is zero and would otherwise end the literal at
  // once.
  EXPECT_EQ(BytesToHexDump(QByteArray("\x00\xAB\x10", 3)), "00 AB 10");
  EXPECT_EQ(AnsiToHexDump("AB"), "41 42");
}

TEST(Base64Passwords, LineLayoutAndPrefix) {
  EXPECT_EQ(EncodeBase64Value("abc"), "base64:YWJj");
  QString p57 = EncodeBase64Value(QString(57, u'x'));
  // 57 bytes are 19 groups of three, or 76 characters: exactly one full line. The 7 is the length
  // of "base64:".
  EXPECT_EQ(p57.size(), 7 + 76);
  EXPECT_FALSE(p57.contains(u'\n'));
  QString p58 = EncodeBase64Value(QString(58, u'x'));
  // The 58th byte opens a second line: a two-character line break, then one byte padded to four
  // characters. No break follows the last line.
  EXPECT_EQ(p58.size(), 7 + 76 + 2 + 4);
  EXPECT_EQ(p58.mid(7 + 76, 2), "\r\n");
  EXPECT_EQ(DecodeBase64Value(p58), QString(58, u'x'));

  EXPECT_EQ(DecodeBase64Value("plain"), "plain");
  // The prefix is matched in lower case only; anything else is taken as unencoded text and
  // returned as it stands.
  EXPECT_EQ(DecodeBase64Value("BASE64:YWJj"), "BASE64:YWJj");
  EXPECT_EQ(DecodeBase64Value("base64:"), "");
  EXPECT_EQ(DecodeBase64Value("base64:YW\r\nJj"), "abc");
}

TEST(Base64Passwords, LegacyPageWhenItFitsElseUtf8) {
  // "ä€" fits the legacy page: E4 80.
  QString legacy = QString::fromUtf8("ä€");
  // E4 opens a three-byte UTF-8 sequence and one byte follows, so E4 80 is not valid UTF-8. That
  // lets the decoder tell the legacy form from the UTF-8 form, although both carry the same
  // prefix.
  EXPECT_EQ(EncodeBase64Value(legacy), "base64:" + QString::fromLatin1(QByteArray("\xE4\x80").toBase64()));
  EXPECT_EQ(DecodeBase64Value(EncodeBase64Value(legacy)), legacy);
  // A password with a character outside the page is stored as UTF-8 and read back whole.
  QString wide = QString::fromUtf8("pässwört-Łódź");
  EXPECT_EQ(EncodeBase64Value(wide), "base64:" + QString::fromLatin1(wide.toUtf8().toBase64()));
  EXPECT_EQ(DecodeBase64Value(EncodeBase64Value(wide)), wide);
}

TEST(LegacyCodePage, RoundTripAndDecodingRule) {
  QByteArray all;
  for (int b = 0; b < 256; ++b) all.append(char(b));
  // All 256 byte values must come back, so no two of them may decode to the same character.
  EXPECT_EQ(ToLegacyCodePage(FromLegacyCodePage(all)), all);
  // A character outside the page turns into "?" and is lost, so FitsLegacyCodePage has to be asked
  // before the text is converted.
  EXPECT_EQ(ToLegacyCodePage(QString::fromUtf8("a€Ł")), QByteArray("a\x80?"));
  EXPECT_FALSE(FitsLegacyCodePage(QString::fromUtf8("Ł")));
  EXPECT_EQ(DecodeUtf8OrLegacy(QByteArray("\xC3\xA4")), QString::fromUtf8("ä"));
  EXPECT_EQ(DecodeUtf8OrLegacy(QByteArray("\xE4")), QString::fromUtf8("ä"));
}

TEST(ColorTexts, HtmlFormAndIntegers) {
  const TColor red = RGBToColor(255, 0, 0);
  EXPECT_EQ(red, 0x0000FF);
  EXPECT_EQ(ColorToHTMLColor(red), "#FF0000");
  EXPECT_EQ(ColorToHTMLColor(RGBToColor(0x12, 0xAB, 0xEF)), "#12ABEF");
  EXPECT_EQ(ColorToHTMLColor(kColorNone), "");
  EXPECT_EQ(StrToColorDef("#FF00", 5), 5);
  EXPECT_EQ(StrToColorDef("#GG0000", 5), 5);
  // A plain integer is taken as the colour value itself: 255 is 0x0000FF, which is red because red
  // is the lowest byte.
  EXPECT_EQ(StrToColorDef("255", 5), red);
  EXPECT_EQ(StrToColorDef("$FF", 5), red);
  EXPECT_EQ(StrToColorDef("", 5), 5);
  EXPECT_EQ(StrToColorDef("#12abef", 5), RGBToColor(0x12, 0xAB, 0xEF));
  TColor c = 0;
  // Text without "#" is merely not the HTML form and gives false; text with "#" but the wrong
  // length throws. StrToColorDef answers a malformed "#" text with its default instead.
  EXPECT_FALSE(TryHTMLColorToColor("FF0000", c));
  EXPECT_THROW(TryHTMLColorToColor("#FF", c), EConvertError);
  // A system colour is written as its current value.
  EXPECT_EQ(ColorToHTMLColor(TColor(0xFF000005)), "#FFFFFF");
  // The resolver is global, so it is removed again at the end. The check in between is an EXPECT,
  // which lets the test run on to that reset even when it fails.
  SetSystemColorResolver([](int) { return RGBToColor(1, 2, 3); });
  EXPECT_EQ(ColorToHTMLColor(TColor(0xFF000005)), "#010203");
  SetSystemColorResolver(nullptr);
}

TEST(DigestsAndGuids, KnownValuesAndForm) {
  EXPECT_EQ(MD5HexLower(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(MD5HexLower(QString::fromUtf8("ä")), "8419b71c87a225a2c70b50486fbee545");
  QString g = CreateGUIDString();
  EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$")
                  .match(g)
                  .hasMatch())
      << g.toStdString();
  EXPECT_NE(g, CreateGUIDString());
  // GUIDs are compared by value, so the case of the letters does not matter.
  EXPECT_TRUE(CompareGUIDs(QUuid(g), QUuid(g.toLower())));
}

// GUIDs made in numbers, on several threads at once: all distinct, in the braced upper-case form,
// random ones (version 4) of the RFC 4122 variant, as QUuid reads them.
TEST(DigestsAndGuids, ManyGuidsAreDistinctRandomVersion4) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  // One inner list per thread, all created before the threads start: each thread appends to its
  // own, so the lists need no lock and a collision can only come from CreateGUIDString.
  std::vector<std::vector<QString>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kPerThread; ++i) made[size_t(t)].push_back(CreateGUIDString());
    });
  // The lists may be read only once all threads have ended.
  for (std::thread& thread : threads) thread.join();
  // The fixed 4 is the version digit. The variant sets the top two bits of its digit to 10, which
  // leaves 8, 9, A or B.
  const QRegularExpression form(QStringLiteral(
      "^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$"));
  std::set<QString> distinct;
  for (const auto& list : made)
    for (const QString& g : list) {
      ASSERT_TRUE(form.match(g).hasMatch()) << g.toStdString();
      const QUuid uuid(g);
      ASSERT_EQ(uuid.version(), QUuid::Random) << g.toStdString();
      ASSERT_EQ(uuid.variant(), QUuid::DCE) << g.toStdString();
      distinct.insert(g);
    }
  // The set drops duplicates, so one repeated GUID would make it smaller than 4 * 5000 = 20000.
  EXPECT_EQ(distinct.size(), size_t(kThreads * kPerThread));
}

TEST(HourMasks, DefaultsAndShortTexts) {
  // A mask equal to its default is stored as empty text. With the other default the same mask is
  // written out in full, 7 * 24 = 168 characters.
  EXPECT_EQ(HourMaskToString(FilledHourMask(true), true), "");
  EXPECT_EQ(HourMaskToString(FilledHourMask(true), false), QString(168, u'1'));
  THourMask m = FilledHourMask(false);
  m[1][2] = true;
  QString text = HourMaskToString(m, false);
  EXPECT_EQ(text.size(), 168);
  // Day 1, hour 2 lands at 1 * 24 + 2 = 26, counting days and hours from zero.
  EXPECT_EQ(text.indexOf(u'1'), 26);
  // The default passed here is true while most of the mask is false, which shows that a full text
  // overrides the default for every hour.
  EXPECT_EQ(StringToHourMask(text, true), m);

  // The text covers 24 hours, the first day; the six days it does not reach take the default.
  THourMask day0 = StringToHourMask(QStringLiteral("1").repeated(12) + QStringLiteral("0").repeated(12), true);
  for (int h = 0; h < 24; ++h) EXPECT_EQ(day0[0][h], h < 12);
  for (int d = 1; d < 7; ++d)
    for (int h = 0; h < 24; ++h) EXPECT_TRUE(day0[d][h]);
}

TEST(Translation, CatalogueLookupAndPassThrough) {
  EXPECT_EQ(Translate(""), "");
  // An unknown text is its own translation, so callers can display the result without checking it.
  EXPECT_EQ(Translate("No such text here"), "No such text here");
  test::ScopedGermanCatalogue catalogue({{"Remaining time", QString::fromUtf8("Restzeit ä")}});
  ASSERT_TRUE(catalogue.Ok());
  EXPECT_EQ(Translate("Remaining time"), QString::fromUtf8("Restzeit ä"));
  EXPECT_EQ(Tr("Remaining time"), QString::fromUtf8("Restzeit ä"));
  EXPECT_EQ(Translate("Elapsed time"), "Elapsed time");
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

TEST(StringListBridge, AssignReplacesEntries) {
  Ref<IStrings> dest = TStringsAdapter::FromList({"old"});
  // The list is emptied first: "old" is gone and two entries remain, not three.
  AssignTStringsToIStrings(dest, {"a", "b=1"});
  EXPECT_EQ(dest->GetCount(), 2);
  // The entry "b=1" is passed on as a whole line and can still be looked up by its name.
  EXPECT_EQ(dest->GetValue("b"), "1");
}

}  // namespace
}  // namespace velora
