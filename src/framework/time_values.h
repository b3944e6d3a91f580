// Durations (TTimeValue, seconds) and points in time (TDateTime, days since 1899-12-30 in local
// time) with their text forms: the date/time format language used for display, duration
// formatting with leading-zero truncation, typed durations, the stored forms of time values and
// the ISO 8601 forms of files. Display follows the user's locale; every stored form is
// locale-invariant, and readers accept "." and ",". All routines are thread-safe.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string_view>

#include "base/clock.h"

namespace velora {

using TTimeValue = double;  // seconds
using TDateTime = double;   // days since 1899-12-30; the fraction is the time of day

inline constexpr double kSecondsPerDay = 86400.0;

inline TDateTime TimeValueToDateTime(TTimeValue value) { return value / kSecondsPerDay; }
inline TTimeValue DateTimeToTimeValue(TDateTime value) { return value * kSecondsPerDay; }

// The fields of a date-time, rounded to the nearest millisecond; the time of day of a negative
// value is that of its absolute value.
struct TDateTimeFields {
  int Year = 1899, Month = 12, Day = 30;
  int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};
TDateTimeFields DecodeDateTime(TDateTime value);
// False (and `value` untouched) when the fields form no valid date and time.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int milliSecond, TDateTime& value);
TDateTime EncodeDate(const QDate& date);
QDate DateTimeToDate(TDateTime value);

// Local time. Each stored local time is turned into a point on the system clock by one rule:
// a time in a daylight-saving gap moves forward by the length of the gap; an ambiguous time
// takes its first occurrence.
TDateTime SystemTimeToLocalDateTime(SystemTimePoint time);
SystemTimePoint LocalDateTimeToSystemTime(TDateTime local);
// How a local wall time exists in the local zone: once, not at all (skipped when the clocks go
// forward) or twice (the repeated hour when they go back).
enum class TLocalTimeKind { Valid, Invalid, Ambiguous };
TLocalTimeKind ClassifyLocalDateTime(TDateTime local);
// The local date-time now, read through the process clock.
TDateTime LocalNow();

// The user's date and time conventions, expressed in the format language below.
struct TFormatSettings {
  QString ShortDateFormat, LongDateFormat, ShortTimeFormat, LongTimeFormat;
  QChar DateSeparator = u'/', TimeSeparator = u':';
  QString TimeAMString, TimePMString;
  QStringList ShortMonthNames, LongMonthNames;  // January first
  QStringList ShortDayNames, LongDayNames;      // Sunday first
};
// The settings of the user's locale (Qt's default locale); cached per locale.
const TFormatSettings& UserFormatSettings();

// Formats in the format language: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes directly
// after an hour), yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm a/p ampm, "/" and ":" as the
// locale's separators, quoted text copied; e (ISO day of week), f ff fff (day of year),
// i ii iii iiii (ISO week-numbering year), w ww (ISO week), and lower-case u / v (tenths /
// hundredths of a second, replaced everywhere before anything else is read).
QString FormatDateTimeEx(const QString& format, TDateTime value);
QString FormatDateTimeEx(const QString& format, TDateTime value, const TFormatSettings& settings);

// A duration in the format language (absolute value; hours count on past 24). With `truncate`,
// leading zeros are cut: down to the characters after "!" when the format has one, else while a
// "0" precedes a digit ("hh:n!n:ss" gives 1:05 for 65 seconds).
QString FormatTimeValue(const QString& format, bool truncate, TTimeValue value);

// Seconds typed by a user: "90", "1:30.5", "1:00:00.1234"; 0 for anything else. Raises
// EIntOverflow when the sum leaves the 32-bit range.
TTimeValue ParseTimeValue(const QString& text);
// The first three digits as thousandths ("5" = 0.5, "1234" = 0.123).
double DecimalFractionToFloat(const QString& digits);

// The largest time value (seconds) the stored forms hold: the 64-bit count of 100-nanosecond
// units, about 29,000 years.
inline constexpr double kMaxStorableTimeValue = 922337203685.0;

// Stored form of a time value: "12.500", or with the compatibility option (`compat3x`, the
// instance's global option goCompat3x) an integer count of 100-nanosecond units.
QString TimeValueToStorageText(bool compat3x, TTimeValue value);
// The same as ASCII in `buffer`, for writers of UTF-8 text; empty where only
// TimeValueToStorageText gives the text. Every saved item writes several.
std::string_view TimeValueToStorageAscii(bool compat3x, TTimeValue value, char (&buffer)[32]);
// Reads every stored form whatever the option: "h:mm:ss.zzz", integers (above 10000 always
// 100-nanosecond units) and floats with "." or ","; `def` for anything else, a control
// character included, and for values beyond kMaxStorableTimeValue. Values out of that range are
// written clamped to it.
TTimeValue StorageTextToTimeValue(bool compat3x, const QString& text, TTimeValue def);
// The same for UTF-8 text: the form written today is read without making a QString (stored
// items hold several positions each), anything else as above.
TTimeValue StorageTextToTimeValue(bool compat3x, const char* utf8, TTimeValue def);

// The same date and hour with minutes, seconds and milliseconds zero.
TDateTime TruncateToHour(TDateTime value);
// The absolute value in the user's long time format, "-" in front when negative.
QString SignedTimeToStr(TDateTime value);
// A time of day in the user's time format (or with ":"), "-" in front negating it (the default
// included); `def` when the text is no time.
TDateTime SignedStrToTimeDef(const QString& text, TDateTime def);

// ISO 8601 forms of files: "2024-03-01T14:05:00", "2024-03-01", "14:05:00". With emptyForZero,
// the value 0 gives an empty text. The readers give `def` for texts that are no valid value.
QString DateTimeToISO(bool emptyForZero, TDateTime value);
TDateTime ISOToDateTime(const QString& text, TDateTime def);
QString DateToISO(bool emptyForZero, TDateTime value);
TDateTime ISOToDate(const QString& text, TDateTime def);
QString TimeToISO(bool emptyForZero, TDateTime value);
TDateTime ISOToTime(const QString& text, TDateTime def);
// The ISO 8601 week number, 1..53.
int ISOWeek(TDateTime value);

}  // namespace velora
