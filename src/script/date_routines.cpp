// The date utilities of the standard unit: TDateTime values (days since 1899-12-30, the fraction
// the time of day) made, taken apart, moved and shown. The texts follow the user's date and time
// conventions, as the class library's do; the fields and arithmetic are the framework's.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/time_values.h"
#include "script/standard.h"

namespace velora::script {

namespace {

// 24 * 60 * 60 * 1000. Multiplying a difference of days by it gives milliseconds, and
// IncMilliSecond divides by it to get back to days.
constexpr double kMsPerDay = 86400000.0;
constexpr double kUnixEpoch = 25569.0;  // 1970-01-01 as a TDateTime

// Whole units between two values, counted on their distance rounded to the millisecond.
int64_t UnitsBetween(double a, double b, double msPerUnit) {
  // Fractions such as 1/24 have no exact double, so an hour's difference may come out as slightly
  // less than 3600000 ms; without the rounding it would then count as 0 hours. The absolute value
  // makes the order of the two arguments irrelevant.
  auto ms = static_cast<int64_t>(std::llround(std::fabs(a - b) * kMsPerDay));
  // The cast cuts off the started unit. Between 45000.0 and 45001.75 lie 151200000 ms, which makes
  // 1 day, or 42 hours with 3600000 ms per unit.
  return static_cast<int64_t>(static_cast<double>(ms) / msPerUnit);
}

// Takes argument i apart in one step. Routines that need several fields keep the result, so their
// parts all come from the same decoding.
TDateTimeFields Fields(NativeCall& c, int i) { return DecodeDateTime(c.Float(i)); }

std::string Text(const QString& s) { return s.toStdString(); }

// Arg resolves a "var" parameter to the caller's variable, so the assignment changes the script's
// own variable. The parameter has to be declared "var" or "out" in the header; otherwise only the
// argument's slot would change.
void SetWord(NativeCall& c, int i, int v) { c.Arg(i) = Value::Int(v); }

}  // namespace

// Each entry pairs a header with its code, and nothing but the order of the parameters ties them
// together: "Year, Month, Day: Word" are arguments 0, 1 and 2. A changed header therefore needs
// its indexes checked, and the Return call has to fit the declared result, since integers and
// floats are stored in different members of the value.
const std::vector<NativeRoutine>& DateRoutines() {
  // Built at the first call and kept until the program ends. C++ guards the initialization of a
  // local static, so first calls from several threads build one table.
  static const std::vector<NativeRoutine> routines = {
      {"function Now: TDateTime;", [](NativeCall& c) { c.ReturnFloat(LocalNow()); }},
      {"function Date: TDateTime;", [](NativeCall& c) { c.ReturnFloat(std::floor(LocalNow())); }},
      {"function Time: TDateTime;",
       [](NativeCall& c) {
         // The clock is read once. With two readings around midnight, the whole part could belong
         // to the next day and the difference would be negative.
         double now = LocalNow();
         c.ReturnFloat(now - std::floor(now));
       }},
      {"function EncodeDate(Year, Month, Day: Word): TDateTime;",
       [](NativeCall& c) {
         TDateTime v = 0;
         // The time fields are zero, so the result is a whole number of days. A date that does not
         // exist, such as 2023-2-29, raises EConvertError; TryEncodeDate below is the variant that
         // returns False.
         if (!TryEncodeDateTime(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1)), static_cast<int>(c.Int(2)), 0,
                                0, 0, 0, v))
           throw NativeError{std::to_string(c.Int(0)) + "-" + std::to_string(c.Int(1)) + "-" + std::to_string(c.Int(2)) +
                                 " is not a valid date",
                             "EConvertError"};
         c.ReturnFloat(v);
       }},
      {"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime;",
       [](NativeCall& c) {
         TDateTime v = 0;
         // 1899-12-30 is day 0 of a TDateTime, so the result holds the time of day alone: 6:00
         // gives 0.25 and 18:00 gives 0.75.
         if (!TryEncodeDateTime(1899, 12, 30, static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1)),
                                static_cast<int>(c.Int(2)), static_cast<int>(c.Int(3)), v))
           throw NativeError{std::to_string(c.Int(0)) + ":" + std::to_string(c.Int(1)) + ":" + std::to_string(c.Int(2)) +
                                 "." + std::to_string(c.Int(3)) + " is not a valid time",
                             "EConvertError"};
         c.ReturnFloat(v);
       }},
      {"function TryEncodeDate(Year, Month, Day: Word; out Value: TDateTime): Boolean;",
       [](NativeCall& c) {
         TDateTime v = 0;
         bool ok = TryEncodeDateTime(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1)), static_cast<int>(c.Int(2)),
                                     0, 0, 0, 0, v);
         // Assigned on success only: after False the script's variable still has the value it had
         // before the call.
         if (ok) c.Arg(3) = Value::Float(v);
         c.ReturnBool(ok);
       }},
      {"function TryEncodeTime(Hour, Min, Sec, MSec: Word; out Value: TDateTime): Boolean;",
       [](NativeCall& c) {
         TDateTime v = 0;
         // Uses day 0 as EncodeTime does, so that both give the same fraction for the same time,
         // but reports an invalid time through the result.
         bool ok = TryEncodeDateTime(1899, 12, 30, static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1)),
                                     static_cast<int>(c.Int(2)), static_cast<int>(c.Int(3)), v);
         // Four time fields come first, so the out variable is argument 4 here and argument 3 in
         // TryEncodeDate.
         if (ok) c.Arg(4) = Value::Float(v);
         c.ReturnBool(ok);
       }},
      {"procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word);",
       [](NativeCall& c) {
         TDateTimeFields f = Fields(c, 0);
         SetWord(c, 1, f.Year);
         SetWord(c, 2, f.Month);
         SetWord(c, 3, f.Day);
       }},
      {"procedure DecodeTime(const DateTime: TDateTime; var Hour, Min, Sec, MSec: Word);",
       [](NativeCall& c) {
         // All four parts come from one decoding, so they belong to the same instant; the date
         // part of the value is ignored.
         TDateTimeFields f = Fields(c, 0);
         SetWord(c, 1, f.Hour);
         SetWord(c, 2, f.Minute);
         SetWord(c, 3, f.Second);
         SetWord(c, 4, f.MilliSecond);
       }},
      {"function DayOfWeek(const DateTime: TDateTime): Integer;",  // 1 = Sunday
       [](NativeCall& c) { c.ReturnInt(DateTimeToDate(c.Float(0)).dayOfWeek() % 7 + 1); }},
      {"function DayOfTheWeek(const DateTime: TDateTime): Word;",  // 1 = Monday
       [](NativeCall& c) { c.ReturnInt(DateTimeToDate(c.Float(0)).dayOfWeek()); }},
      {"function IsLeapYear(Year: Word): Boolean;",
       [](NativeCall& c) { c.ReturnBool(QDate::isLeapYear(static_cast<int>(c.Int(0)))); }},
      {"function DaysInAMonth(Year, Month: Word): Word;",
       [](NativeCall& c) {
         // Every month has a day 1, so a month outside 1 to 12 makes the date invalid. The year
         // matters for February: 2024 gives 29 days, 2023 gives 28.
         QDate d(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1)), 1);
         // Has to come before daysInMonth, which returns 0 for an invalid date and would hand the
         // script a plausible number in place of an error.
         if (!d.isValid()) throw NativeError{"Invalid month " + std::to_string(c.Int(1)), "EConvertError"};
         c.ReturnInt(d.daysInMonth());
       }},
      {"function YearOf(const DateTime: TDateTime): Word;", [](NativeCall& c) { c.ReturnInt(Fields(c, 0).Year); }},
      {"function MonthOf(const DateTime: TDateTime): Word;", [](NativeCall& c) { c.ReturnInt(Fields(c, 0).Month); }},
      {"function DayOf(const DateTime: TDateTime): Word;", [](NativeCall& c) { c.ReturnInt(Fields(c, 0).Day); }},
      {"function HourOf(const DateTime: TDateTime): Word;", [](NativeCall& c) { c.ReturnInt(Fields(c, 0).Hour); }},
      {"function MinuteOf(const DateTime: TDateTime): Word;", [](NativeCall& c) { c.ReturnInt(Fields(c, 0).Minute); }},
      {"function SecondOf(const DateTime: TDateTime): Word;", [](NativeCall& c) { c.ReturnInt(Fields(c, 0).Second); }},
      {"function MilliSecondOf(const DateTime: TDateTime): Word;",
       [](NativeCall& c) { c.ReturnInt(Fields(c, 0).MilliSecond); }},
      {"function DateOf(const DateTime: TDateTime): TDateTime;",
       [](NativeCall& c) { c.ReturnFloat(std::trunc(c.Float(0))); }},
      {"function TimeOf(const DateTime: TDateTime): TDateTime;",
       [](NativeCall& c) { c.ReturnFloat(std::fabs(c.Float(0) - std::trunc(c.Float(0)))); }},
      {"function IncDay(const DateTime: TDateTime; NumberOfDays: Integer): TDateTime;",
       [](NativeCall& c) { c.ReturnFloat(c.Float(0) + static_cast<double>(c.Int(1))); }},
      {"function IncWeek(const DateTime: TDateTime; NumberOfWeeks: Integer): TDateTime;",
       [](NativeCall& c) { c.ReturnFloat(c.Float(0) + 7.0 * static_cast<double>(c.Int(1))); }},
      {"function IncHour(const DateTime: TDateTime; NumberOfHours: Int64): TDateTime;",
       [](NativeCall& c) { c.ReturnFloat(c.Float(0) + static_cast<double>(c.Int(1)) / 24.0); }},
      {"function IncMinute(const DateTime: TDateTime; NumberOfMinutes: Int64): TDateTime;",
       [](NativeCall& c) { c.ReturnFloat(c.Float(0) + static_cast<double>(c.Int(1)) / 1440.0); }},
      {"function IncSecond(const DateTime: TDateTime; NumberOfSeconds: Int64): TDateTime;",
       [](NativeCall& c) { c.ReturnFloat(c.Float(0) + static_cast<double>(c.Int(1)) / 86400.0); }},
      {"function IncMilliSecond(const DateTime: TDateTime; NumberOfMilliSeconds: Int64): TDateTime;",
       [](NativeCall& c) { c.ReturnFloat(c.Float(0) + static_cast<double>(c.Int(1)) / kMsPerDay); }},
      {"function DaysBetween(const ANow, AThen: TDateTime): Integer;",
       [](NativeCall& c) { c.ReturnInt(UnitsBetween(c.Float(0), c.Float(1), kMsPerDay)); }},
      {"function HoursBetween(const ANow, AThen: TDateTime): Int64;",
       [](NativeCall& c) { c.ReturnInt(UnitsBetween(c.Float(0), c.Float(1), 3600000.0)); }},
      {"function MinutesBetween(const ANow, AThen: TDateTime): Int64;",
       [](NativeCall& c) { c.ReturnInt(UnitsBetween(c.Float(0), c.Float(1), 60000.0)); }},
      {"function SecondsBetween(const ANow, AThen: TDateTime): Int64;",
       [](NativeCall& c) { c.ReturnInt(UnitsBetween(c.Float(0), c.Float(1), 1000.0)); }},
      {"function DateTimeToUnix(const DateTime: TDateTime): Int64;",
       [](NativeCall& c) { c.ReturnInt(std::llround((c.Float(0) - kUnixEpoch) * 86400.0)); }},
      {"function UnixToDateTime(const UnixTime: Int64): TDateTime;",
       [](NativeCall& c) { c.ReturnFloat(static_cast<double>(c.Int(0)) / 86400.0 + kUnixEpoch); }},
      {"function FormatDateTime(const Format: string; DateTime: TDateTime): string;",
       [](NativeCall& c) { c.ReturnString(Text(FormatDateTimeEx(QString::fromStdString(c.String(0)), c.Float(1)))); }},
      {"function DateToStr(const DateTime: TDateTime): string;",
       [](NativeCall& c) { c.ReturnString(Text(FormatDateTimeEx(UserFormatSettings().ShortDateFormat, c.Float(0)))); }},
      {"function TimeToStr(const DateTime: TDateTime): string;",
       [](NativeCall& c) { c.ReturnString(Text(FormatDateTimeEx(UserFormatSettings().LongTimeFormat, c.Float(0)))); }},
      {"function DateTimeToStr(const DateTime: TDateTime): string;",
       [](NativeCall& c) { c.ReturnString(Text(FormatDateTimeEx("c", c.Float(0)))); }},
  };
  // The codes capture nothing and work on their NativeCall, so one table can serve any number of
  // scripts. The caller gets a reference to it, not a copy.
  return routines;
}

}  // namespace velora::script
