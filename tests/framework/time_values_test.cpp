/*
 * Tests the conversions between time values and their texts: format patterns, typed durations,
 * stored lengths, ISO forms, signed times, time zones and attribute values. Two units run through
 * it: a TDateTime counts days with the time of day as a fraction, while durations are seconds. The
 * parameterized tests run under the locale their fixture sets, so they show which texts follow the
 * user and which stay fixed; the zone and clock tests set up their own surroundings. Several
 * readers return their last argument for unreadable text, so the tests pass odd values such as 7
 * or 9 to make a refusal visible.
 */
#include "framework/time_values.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "framework/conversions.h"
#include "core_test_support.h"
#include "scoped_locale.h"

namespace velora {
namespace {

// An impossible date only records a failure here and the caller goes on, because EXPECT_TRUE does
// not end the test. Date arguments in the tables must therefore be real ones.
TDateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDateTime(y, m, d, h, n, s, ms, v));
  return v;
}

// The parameter is a locale name. The member is built before the test body and destroyed after it,
// so the whole body runs under that locale.
class TimeTextsUnderLocale : public ::testing::TestWithParam<const char*> {
protected:
  test::ScopedLocale locale_{GetParam()};
};

TEST_P(TimeTextsUnderLocale, FormatLanguageFields) {
  struct Case {
    const char* format;
    // Days since 30 December 1899, so 12.345 / 86400 is 12.345 seconds past midnight, and -1.25 is
    // the day before the start at 06:00.
    TDateTime value;
    const char* expected;
  } cases[] = {
      {"hh:nn:ss.u", 12.345 / 86400, "00:00:12.3"},
      {"hh:nn:ss.v", 12.345 / 86400, "00:00:12.34"},
      {"hh:nn:ss.u", 12.39 / 86400, "00:00:12.3"},  // tenths are cut, not rounded
      {"'u'", 12.39 / 86400, "3"},                   // replaced even inside quotes
      {"yyyy-mm-dd hh:nn:ss.zzz", At(2024, 3, 1, 14, 5, 9, 7), "2024-03-01 14:05:09.007"},
      {"yy-m-d h:n:s.z", At(2024, 3, 1, 4, 5, 9, 7), "24-3-1 4:5:9.7"},
      {"h:mm", At(2024, 3, 1, 14, 5), "14:05"},      // "mm" after an hour is minutes
      {"mm", At(2024, 3, 1, 14, 5), "03"},
      {"h:mm am/pm", At(2024, 3, 1, 14, 5), "2:05 pm"},
      {"hh A/P", At(2024, 3, 1, 0, 5), "12 A"},
      {"'hh' \"nn\" hh", At(2024, 3, 1, 14, 5), "hh nn 14"},
      {"e|f|ff|fff|i|ii|iii|iiii|w|ww", At(2021, 1, 1), "5|1|01|001|2020|20|2020|2020|53|53"},
      {"e fff", At(2024, 12, 31), "2 366"},
      {"hh:nn", -1.25, "06:00"},  // the time of a negative value is that of its magnitude
      {"yyyy-mm-dd", -1.25, "1899-12-29"},
      {"hh:nn:ss", 0.9999999999, "00:00:00"},  // rounded to the millisecond first
  };
  // Two rows need the calendar to follow. 1 January 2021 is a Friday (e gives 5) in ISO week 53 of
  // 2020, hence the year 2020 from the i fields. 0.9999999999 of a day is less than 0.00001 s
  // short of midnight, so rounding to the millisecond wraps the time to 00:00:00.
  for (const auto& c : cases)
    EXPECT_EQ(FormatDateTimeEx(QString::fromUtf8(c.format), c.value), QString::fromUtf8(c.expected))
        << c.format;
}

TEST_P(TimeTextsUnderLocale, LocaleNamesAndFormatsFollowTheUser) {
  // A default-constructed QLocale takes the application's default locale, so the expected names
  // come from the same source the formatter has to follow.
  QLocale user;
  TDateTime v = At(2024, 3, 4, 14, 5, 6);  // a Monday
  EXPECT_EQ(FormatDateTimeEx("mmm|mmmm", v),
            user.monthName(3, QLocale::ShortFormat) + "|" + user.monthName(3, QLocale::LongFormat));
  // Qt numbers the days from Monday as 1, which matches the Monday chosen above.
  EXPECT_EQ(FormatDateTimeEx("ddd|dddd", v),
            user.dayName(1, QLocale::ShortFormat) + "|" + user.dayName(1, QLocale::LongFormat));
  EXPECT_EQ(FormatDateTimeEx("hh ampm", v), "02 " + user.pmText());
  // Only the German date has its own branch. A locale added to the list whose short date is not
  // written like 3/4/2024 needs another one, here and for the time below.
  QString expectedDate = user.name() == "de_DE" ? "04.03.2024" : "3/4/2024";
  EXPECT_EQ(FormatDateTimeEx("ddddd", v), expectedDate);
  EXPECT_EQ(FormatDateTimeEx("c", At(2024, 3, 4)), expectedDate);  // no time at midnight
  EXPECT_EQ(FormatDateTimeEx("c", v), expectedDate + " " + FormatDateTimeEx("tt", v));
  QString expectedTime = user.name() == "de_DE" ? "14:05:06" : "2:05:06" + QString(QChar(0x202F)) + "PM";
  QString longTime = FormatDateTimeEx("tt", v);
  // The space before PM may be an ordinary one or the narrow no-break space U+202F, depending on
  // the locale data. Both are turned into the same character before comparing; the German time has
  // no space and is unaffected.
  longTime.replace(u' ', QChar(0x202F));
  EXPECT_EQ(longTime, expectedTime);
}

// With truncation on, leading zeros and empty fields are dropped, but not past the "!" mark: 5 s
// in "hh:n!n:ss" keeps "0:05", and in "nn:s!s" just "5". The sign is not shown, so -65 reads like
// 65.
TEST_P(TimeTextsUnderLocale, DurationsWithTruncation) {
  struct Case {
    const char* format;
    bool truncate;
    double seconds;
    const char* expected;
  } cases[] = {
      {"hh:n!n:ss", true, 65, "1:05"},   {"hh:n!n:ss", true, 5, "0:05"},
      {"hh:n!n:ss", true, 3605, "1:00:05"}, {"hh:nn:ss", false, 65, "00:01:05"},
      {"hh:nn:ss", true, 65, "0:01:05"}, {"nn:s!s", true, 5, "5"},
      {"nn:s!s", true, 65, "1:05"},      {"hh:n!n:ss", true, -65, "1:05"},
      {"nn:ss.u", false, 12.39, "00:12.3"},
      // hours of a duration go on past a day
      {"hh:nn:ss", false, 90000, "25:00:00"}, {"h:nn:ss", true, 360000, "100:00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatTimeValue(QString::fromUtf8(c.format), c.truncate, c.seconds),
              QString::fromUtf8(c.expected))
        << c.format << " " << c.seconds;
}

// Results are in seconds. A field may exceed 59, so "1:75" is 60 + 75 = 135, and decimals after
// the third do not count. Unreadable text gives 0, which a caller cannot tell from a typed zero.
TEST_P(TimeTextsUnderLocale, TypedDurations) {
  EXPECT_DOUBLE_EQ(ParseTimeValue("90"), 90);
  EXPECT_DOUBLE_EQ(ParseTimeValue("1:30.5"), 90.5);
  EXPECT_DOUBLE_EQ(ParseTimeValue("1:00:00.1234"), 3600.123);
  EXPECT_DOUBLE_EQ(ParseTimeValue("1:75"), 135);
  EXPECT_DOUBLE_EQ(ParseTimeValue("1,5"), 0);
  EXPECT_DOUBLE_EQ(ParseTimeValue("abc"), 0);
  EXPECT_DOUBLE_EQ(ParseTimeValue(""), 0);
  EXPECT_THROW(ParseTimeValue("99999999999"), EIntOverflow);
  // The hours fit an int, but 600000 * 3600 = 2,160,000,000 seconds is more than a signed 32-bit
  // integer holds, so the limit has to be checked on the total and not just on each field.
  EXPECT_THROW(ParseTimeValue("600000:00:00"), EIntOverflow);
  // "$" is the end of the text: a final line feed is not a number's end.
  EXPECT_DOUBLE_EQ(ParseTimeValue("90\n"), 0);
  EXPECT_DOUBLE_EQ(ParseTimeValue("1:30\n"), 0);
  // Takes the digits behind the decimal point, so leading zeros count: "05" is five hundredths,
  // not five tenths.
  EXPECT_DOUBLE_EQ(DecimalFractionToFloat("5"), 0.5);
  EXPECT_DOUBLE_EQ(DecimalFractionToFloat("05"), 0.05);
  EXPECT_DOUBLE_EQ(DecimalFractionToFloat(""), 0);
}

TEST_P(TimeTextsUnderLocale, StoredFormsReadBackWhateverTheOption) {
  EXPECT_EQ(TimeValueToStorageText(false, 12.5), "12.500");
  EXPECT_EQ(TimeValueToStorageText(false, -1), "-1.000");
  // The compatible form counts units of 100 ns: 12.5 s * 10,000,000 = 125000000.
  EXPECT_EQ(TimeValueToStorageText(true, 12.5), "125000000");
  // The nearest unit, not the one below: 1.9 units are 2.
  EXPECT_EQ(TimeValueToStorageText(true, 0.00000019), "2");
  for (bool compat : {false, true}) {
    EXPECT_DOUBLE_EQ(StorageTextToTimeValue(compat, "12.500", 9), 12.5);
    EXPECT_DOUBLE_EQ(StorageTextToTimeValue(compat, "12,500", 9), 12.5);
    EXPECT_DOUBLE_EQ(StorageTextToTimeValue(compat, "2:03.250", 9), 123.25);
    EXPECT_DOUBLE_EQ(StorageTextToTimeValue(compat, "1:02:03", 9), 3723);
    // Large whole numbers are taken as units even without the option: 600000000 / 10,000,000 = 60
    // s. This lets either setting read a text saved under the other.
    EXPECT_DOUBLE_EQ(StorageTextToTimeValue(compat, "600000000", 9), 60);
    EXPECT_DOUBLE_EQ(StorageTextToTimeValue(compat, "-1.000", 9), -1);
    EXPECT_DOUBLE_EQ(StorageTextToTimeValue(compat, "x", 9), 9);
    EXPECT_DOUBLE_EQ(StorageTextToTimeValue(compat, TimeValueToStorageText(compat, 754.25), 9), 754.25);
  }
  EXPECT_DOUBLE_EQ(StorageTextToTimeValue(false, "120", 9), 120);
  // A small whole number is ambiguous, and only here does the option decide: 120 is two minutes
  // without it and 120 units of 100 ns with it.
  EXPECT_DOUBLE_EQ(StorageTextToTimeValue(true, "120", 9), 0.000012);
}

// Signed values in both stored forms: the 3.x form (units of 100 ns) keeps its sign when read, and
// a value read and saved again without an edit keeps its text (it once lost a unit at each save).
TEST_P(TimeTextsUnderLocale, SignedStoredFormsReadBackAndSaveUnchanged) {
  struct Case {
    const char* text;
    bool compat3x;
    double seconds;
  } cases[] = {
      {"-15000000", true, -1.5},
      {"15000000", true, 1.5},
      {"-15000000", false, -1.5},  // above 10000 in size: units, whatever the option
      {"-120", true, -0.000012},
      {"-120", false, -120},       // up to 10000 in size: seconds without the option
      {"-10000", false, -10000},
      {"-10001", false, -0.0010001},
      {"-1", true, -0.0000001},
      {"-7543333333", true, -754.3333333},
      {"7543333333", true, 754.3333333},
      {"-9223372036850000000", true, -922337203685},
      {"-1.500", false, -1.5},
      {"-1.500", true, -1.5},
      {"-754.333", false, -754.333},
  };
  for (const Case& c : cases) {
    const double read = StorageTextToTimeValue(c.compat3x, QString::fromLatin1(c.text), 9);
    // The tolerance is far below one unit for ordinary lengths. Near 922337203685 neighbouring
    // doubles lie about 0.0001 apart, so that row in effect demands the exact value.
    EXPECT_NEAR(read, c.seconds, 1e-9) << c.text << " " << c.compat3x;
    // The byte reader the XML loading takes agrees.
    EXPECT_DOUBLE_EQ(StorageTextToTimeValue(c.compat3x, c.text, 9), read) << c.text;
  }
  // Saved again and again without an edit, each form keeps the text it wrote first.
  for (const bool compat3x : {false, true}) {
    for (const double seconds : {-1.5, 1.5, -754.3333333, 754.3333333, -0.0000001, 0.1 + 0.2, -(0.1 + 0.2),
                                 -86399.9999999, 123456.7654321, -922337203685.0}) {
      // The first text may already be rounded, as -754.3333333 becomes a text with three decimals
      // in the plain form. Later saves are therefore compared with this text and not with the
      // number.
      const QString first = TimeValueToStorageText(compat3x, seconds);
      QString text = first;
      for (int save = 0; save < 5; ++save) {
        // Each pass reads what the last one wrote, so a loss of one unit per save would add up and
        // show after the loop.
        text = TimeValueToStorageText(compat3x, StorageTextToTimeValue(compat3x, text, 9));
        char buffer[32];
        // The same round trip through the byte reader and writer. The array from toUtf8() is a
        // temporary that lives until the end of this statement, so its pointer must not be kept
        // for later use. An empty result means that the value is left to the general path.
        const std::string_view ascii =
            TimeValueToStorageAscii(compat3x, StorageTextToTimeValue(compat3x, text.toUtf8().constData(), 9), buffer);
        if (!ascii.empty()) {
          EXPECT_EQ(std::string(ascii), text.toStdString()) << seconds;
        }
      }
      EXPECT_EQ(text, first) << seconds << " " << compat3x;
      // Only the unit form can show the sign of every value in the list: -0.0000001 s is exactly
      // -1 unit, but with three decimals it rounds to zero.
      if (compat3x) {
        EXPECT_EQ(first.startsWith(u'-'), seconds < 0) << seconds;
      }
    }
  }
  // The nearest unit in both directions.
  EXPECT_EQ(TimeValueToStorageText(true, -0.00000019), "-2");
  EXPECT_EQ(TimeValueToStorageText(true, 0.00000011), "1");
  // The product can land just beside the whole number in floating point, so cutting it instead of
  // rounding could give -7543333332.
  EXPECT_EQ(TimeValueToStorageText(true, -754.3333333), "-7543333333");
}

// A control character at either end, a number beyond the storable range, or "inf" and "nan" must
// give the default 9 under both options.
TEST_P(TimeTextsUnderLocale, StoredFormsRefuseWhatNoStoredFormHolds) {
  for (bool compat : {false, true}) {
    for (const char* text : {"90\n", "2:03.250\n", "600000000\n", "12.5\r", "\t12.5", "1e300", "-1e300",
                             "inf", "nan"}) {
      EXPECT_DOUBLE_EQ(StorageTextToTimeValue(compat, text, 9), 9) << compat << " " << text;
    }
  }
  // Writing never leaves the storable range (a 64-bit cast of 1e300 once gave
  // "-9223372036854775808"), and the plain form reads back what it wrote.
  const QString top = TimeValueToStorageText(true, kMaxStorableTimeValue);
  EXPECT_TRUE(top.startsWith("92233720368")) << top.toStdString();
  // Values beyond the range are written as the nearest limit, and a NaN is written as zero, so no
  // value leaves an unreadable text behind.
  struct Write {
    double value;
    QString compat3x;
    const char* plain;
  } writes[] = {
      {1e300, top, "922337203685.000"},
      {-1e300, "-" + top, "-922337203685.000"},
      {std::numeric_limits<double>::infinity(), top, "922337203685.000"},
      {std::numeric_limits<double>::quiet_NaN(), "0", "0.000"},
  };
  for (const Write& w : writes) {
    EXPECT_EQ(TimeValueToStorageText(true, w.value), w.compat3x) << w.value;
    EXPECT_EQ(TimeValueToStorageText(false, w.value), w.plain) << w.value;
    // None of these values is stored as 9, so getting anything else proves that the text was read
    // and not refused.
    EXPECT_NE(StorageTextToTimeValue(false, TimeValueToStorageText(false, w.value), 9), 9) << w.value;
  }
  EXPECT_DOUBLE_EQ(StorageTextToTimeValue(true, top, 9), kMaxStorableTimeValue);
}

// Stored items' positions are read from the XML engine's UTF-8 text without making a QString;
// every text must read exactly as its QString form does, the plain form and all the others.
TEST_P(TimeTextsUnderLocale, StoredFormsReadTheSameFromUtf8) {
  // The literals with multi-byte characters are split where a digit follows, because a hex escape
  // takes every hex digit after it and would swallow the "1" of "1.5".
  const char* texts[] = {"180.250", "0.5", "-1.000", "0.000", "12.5", "110", "120", "10000", "10001",
                         "600000000", "2:03.250", "1:02:03", "12,500", "", " ", "-", ".", "1.", ".5",
                         "-.5", "01.5", "00.5", "-0.5", "1.2.3", "1e3", "1.5e2", "+1.5", " 1.5", "1.5 ",
                         "1.5\n", "\t12.5", "922337203685.000", "922337203686.000", "-922337203686.0",
                         "1e300", "inf", "nan", "x", "12.5x", "\xef\xbc\x91.5", "1.\xef\xbc\x95",
                         "\xc2\xa0" "1.5", "99999999999999999999999999999999999999.5",
                         "999999999999999999999999999999999999999999.5", "-0.000", "0.001", "922337203685.5",
                         "-922337203685.000", "123456789012.345", "1234567890123.456", "99999999999999.9",
                         "0.00000000000001", "0.000000000000001", "1:02.500", "-01.5", "--1.5", "1.5\xc2\xa0"};
  for (bool compat : {false, true}) {
    for (const char* text : texts) {
      const double viaText = StorageTextToTimeValue(compat, QString::fromUtf8(text), 9);
      const double viaUtf8 = StorageTextToTimeValue(compat, text, 9);
      // Only agreement is checked, not which texts are valid; both readers may return the default.
      // NaN needs its own test because it never equals itself.
      EXPECT_TRUE(viaText == viaUtf8 || (std::isnan(viaText) && std::isnan(viaUtf8)))
          << compat << " '" << text << "': " << viaText << " vs " << viaUtf8;
    }
  }
}

TEST_P(TimeTextsUnderLocale, IsoFormsAreFixed) {
  // With the first argument true, the value 0 stands for no date and gives an empty text; with
  // false it is the real start day.
  EXPECT_EQ(DateTimeToISO(true, 0), "");
  EXPECT_EQ(DateTimeToISO(false, 0), "1899-12-30T00:00:00");
  TDateTime v = At(2024, 3, 1, 14, 5, 9);
  EXPECT_EQ(DateTimeToISO(false, v), "2024-03-01T14:05:09");
  EXPECT_DOUBLE_EQ(ISOToDateTime("2024-03-01T14:05:09", 7), v);
  EXPECT_EQ(ISOToDateTime("2024-03-01T24:00:00", 7), 7);
  EXPECT_EQ(ISOToDateTime("2024-03-01 14:05:09", 7), 7);
  EXPECT_EQ(DateToISO(false, v), "2024-03-01");
  EXPECT_EQ(DateToISO(true, 0), "");
  EXPECT_DOUBLE_EQ(ISOToDate("2024-03-01", 7), At(2024, 3, 1));
  EXPECT_EQ(ISOToDate("2021-02-30", 7), 7);
  EXPECT_EQ(TimeToISO(false, v), "14:05:09");
  // A time alone is a fraction of day zero, 30 December 1899, which is why the expected value is
  // built on that date.
  EXPECT_DOUBLE_EQ(ISOToTime("14:05:09", 7), At(1899, 12, 30, 14, 5, 9));
  EXPECT_EQ(ISOToTime("25:00:00", 7), 7);
  EXPECT_EQ(ISOToDateTime("2024-03-01T14:05:09\n", 7), 7);
  EXPECT_EQ(ISOToDate("2024-03-01\n", 7), 7);
  EXPECT_EQ(ISOToTime("14:05:09\n", 7), 7);
  // Around the form written, which is read without the expression.
  const struct {
    const char16_t* text;
    double seconds;  // -1: not a time
  } times[] = {{u"00:00:00", 0},         {u"23:59:59", 86399},  {u"09:08:07", 32887}, {u"24:00:00", -1},
               {u"12:60:00", -1},        {u"12:00:60", -1},     {u"1:00:00", -1},     {u"12:00:0a", -1},
               {u"12-00-00", -1},        {u" 12:00:00", -1},    {u"12:00:000", -1},   {u"",  -1},
               {u"\u0661\u0662:00:00", -1}, {u"12:00:00.000", -1}};
  for (const auto& t : times) {
    // Expected values turn seconds into days: 09:08:07 is 32400 + 480 + 7 = 32887 s, divided by
    // 86400. Refused texts must return the default 7.
    const TDateTime expected = t.seconds < 0 ? 7 : t.seconds / 86400;
    EXPECT_DOUBLE_EQ(ISOToTime(QString::fromUtf16(t.text), 7), expected) << QString::fromUtf16(t.text).toStdString();
  }
  EXPECT_EQ(ISOWeek(At(2021, 1, 1)), 53);
  // 30 December 2024 is a Monday, and its week holds the first Thursday of 2025, so it is already
  // week 1.
  EXPECT_EQ(ISOWeek(At(2024, 12, 30)), 1);
  EXPECT_DOUBLE_EQ(TruncateToHour(At(2024, 3, 1, 14, 59, 59, 999)), At(2024, 3, 1, 14));
}

TEST_P(TimeTextsUnderLocale, SignedTimes) {
  TDateTime ninety = 90.0 / 86400;
  // The formatter drops the sign of a time, so the minus is put in front of the formatted
  // magnitude.
  EXPECT_EQ(SignedTimeToStr(-ninety), "-" + FormatDateTimeEx("tt", ninety));
  EXPECT_EQ(SignedTimeToStr(ninety), FormatDateTimeEx("tt", ninety));
  EXPECT_NEAR(SignedStrToTimeDef("-00:01:30", 0), -ninety, 1e-12);
  EXPECT_NEAR(SignedStrToTimeDef(SignedTimeToStr(-ninety), 0), -ninety, 1e-12);
  EXPECT_NEAR(SignedStrToTimeDef("14:05", 0), At(1899, 12, 30, 14, 5), 1e-12);
  EXPECT_EQ(SignedStrToTimeDef("abc", 0.5), 0.5);
  // The sign is applied to the default as well: "-abc" with 0.5 gives -0.5, while "abc" gives 0.5.
  EXPECT_EQ(SignedStrToTimeDef("-abc", 0.5), -0.5);
  EXPECT_EQ(SignedStrToTimeDef("24:00", 0.5), 0.5);
}

// Covers the suite's tests wherever they stand in this source, including the attribute test
// defined further down.
INSTANTIATE_TEST_SUITE_P(Locales, TimeTextsUnderLocale, ::testing::ValuesIn(test::kTestLocales));

// Formats in UTC whatever zone the test has set, so the expected texts name absolute moments.
// Fractions of a second are not shown.
std::string Utc(SystemTimePoint t) {
  time_t s = std::chrono::system_clock::to_time_t(t);
  struct tm tmUtc {};
  gmtime_r(&s, &tmUtc);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmUtc);
  return buf;
}

TEST(LocalTime, GapsMoveForwardAmbiguousTakeFirst) {
  test::ScopedTimeZone zone("Europe/Berlin");
  // Berlin is two hours ahead of UTC in summer and one in winter, so noon becomes 10:00 in June
  // and 11:00 in January.
  EXPECT_EQ(Utc(LocalDateTimeToSystemTime(At(2024, 6, 1, 12))), "2024-06-01 10:00:00");
  EXPECT_EQ(Utc(LocalDateTimeToSystemTime(At(2024, 1, 1, 12))), "2024-01-01 11:00:00");
  // 02:30 does not exist on 31 March 2024: it becomes 03:30 summer time.
  SystemTimePoint gap = LocalDateTimeToSystemTime(At(2024, 3, 31, 2, 30));
  EXPECT_EQ(Utc(gap), "2024-03-31 01:30:00");
  EXPECT_DOUBLE_EQ(SystemTimeToLocalDateTime(gap), At(2024, 3, 31, 3, 30));
  // 02:30 happens twice on 27 October 2024: the first (summer time) one is taken.
  EXPECT_EQ(Utc(LocalDateTimeToSystemTime(At(2024, 10, 27, 2, 30))), "2024-10-27 00:30:00");
  // The tolerance is in days: 1e-9 is about 0.09 ms, so the 6 milliseconds must survive the round
  // trip.
  EXPECT_NEAR(SystemTimeToLocalDateTime(LocalDateTimeToSystemTime(At(2024, 7, 1, 9, 8, 7, 6))),
              At(2024, 7, 1, 9, 8, 7, 6), 1e-9);
}

TEST(LocalTime, NowReadsTheProcessClock) {
  test::ScopedTimeZone zone("America/New_York");
  // The zone has to be set before this line, because the start moment is converted from local
  // time. The clock is declared before its scope so that it outlives it.
  VirtualClock clock(LocalDateTimeToSystemTime(At(2024, 2, 29, 23, 59, 59)));
  ScopedClock scope(clock);
  EXPECT_DOUBLE_EQ(LocalNow(), At(2024, 2, 29, 23, 59, 59));
  clock.Advance(std::chrono::seconds(2));
  // 2024 is a leap year, so two seconds after 23:59:59 on 29 February is 00:00:01 on 1 March.
  EXPECT_DOUBLE_EQ(LocalNow(), At(2024, 3, 1, 0, 0, 1));
}

}  // namespace
}  // namespace velora

#include "framework/attribute_kind.h"

namespace velora {
namespace {

TEST_P(TimeTextsUnderLocale, AttributeValuesForDisplay) {
  bool german = QLocale().name() == "de_DE";
  TDateTime v = At(2024, 3, 4, 14, 5, 6);
  // Date attributes are read in the user's own notation, here without leading zeros, and shown in
  // the locale's short form.
  EXPECT_EQ(FormatAttributeValue(akDate, german ? "4.3.2024" : "3/4/2024"),
            german ? "04.03.2024" : "3/4/2024");
  EXPECT_EQ(FormatAttributeValue(akDate, german ? "31.02.2024" : "2/31/2024"),
            german ? "31.02.2024" : "2/31/2024");  // no date: unchanged
  // Date and time attributes are held in the ISO form, which is the same for all locales; only the
  // shown text follows the user.
  EXPECT_EQ(FormatAttributeValue(akDateTime, "2024-03-04T14:05:06"),
            FormatDateTimeEx("ddddd", v) + " " + FormatDateTimeEx("tt", v));
  EXPECT_EQ(FormatAttributeValue(akDateTime, "yesterday"), "yesterday");
  // The kind decides, not the look of the text: a single line that happens to hold an ISO date
  // stays as it is.
  EXPECT_EQ(FormatAttributeValue(akSingleLine, "2024-03-04T14:05:06"), "2024-03-04T14:05:06");
  EXPECT_EQ(TEnum<TAttributeKind>::ToKey(akITunesTrackID), "ITunesTrackID");
  EXPECT_EQ(TEnum<TAttributeKind>::ToCaption(akDateTime), "Date and time");
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

TEST(TimeValueTexts, AsciiTextsAreTheStoredTexts) {
  // The byte texts writers use, where given, are the stored texts exactly; values they leave to
  // the general path (huge, not a number, a rounding tie) come out empty.
  const double values[] = {0.0, -0.0, 0.0004, -0.0004, 0.0005, -0.0005, 0.25, 1.2345, -1.2345, 2.675,
                           12.25, 180.25, 0.1 + 0.2, 86399.999, 123456789.0625, 999999999999.999, 1e12,
                           -1e12, 1e15, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  for (const double v : values) {
    for (int decimals = -1; decimals <= 4; ++decimals) {
      char buffer[32];
      const std::string_view ascii = FloatToAsciiDecimals(decimals, v, buffer);
      // An empty result passes here, so a byte writer that gave nothing at all would pass both
      // loops. The fixed checks at the end rule that out.
      if (ascii.empty()) continue;
      EXPECT_EQ(std::string(ascii), FloatToStrDecimals(decimals, v).toStdString()) << v << " " << decimals;
    }
    for (const bool compat3x : {false, true}) {
      char buffer[32];
      const std::string_view ascii = TimeValueToStorageAscii(compat3x, v, buffer);
      if (ascii.empty()) continue;
      EXPECT_EQ(std::string(ascii), TimeValueToStorageText(compat3x, v).toStdString()) << v << " " << compat3x;
    }
  }
  // The usual positions and lengths take the byte path.
  char buffer[32];
  EXPECT_EQ(TimeValueToStorageAscii(false, 180.25, buffer), "180.250");
  EXPECT_EQ(TimeValueToStorageAscii(true, 1.5, buffer), "15000000");
  // Rounding to zero also drops the minus, so no "-0.000" is written.
  EXPECT_EQ(FloatToAsciiDecimals(3, -0.0004, buffer), "0.000");
}

}  // namespace
}  // namespace velora
