/*
 * Converts between the program's time values and text: day counts with a fractional time of day
 * (TDateTime), and durations in seconds (TTimeValue). Formatting goes through Decode, which splits
 * a value into calendar fields, and Formatter, which walks a format string and prints them with
 * the names, separators and patterns UserFormatSettings caches for each locale. Reading matches
 * strict expressions and mostly answers the caller's default for other text, though some numbers
 * that are too large throw. Conversions to and from system time take the zone offset from the C
 * library, and resolve wall times that a clock change skips or repeats.
 */
#include "framework/time_values.h"

#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <memory>

#include "framework/conversions.h"
#include "framework/regexpr.h"

namespace velora {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Day 0 of TDateTime. The literal 25569 in the system-time conversions is the distance from this
// date to 1970-01-01, so the two must change together.
const QDate kEpoch(1899, 12, 30);

// A TDateTime split into fields, each within its calendar range. HasTime is false exactly at
// midnight, which makes the "c" specifier print the date alone.
struct TDecoded {
  QDate Date;
  int Hour = 0, Minute = 0, Second = 0, MSec = 0;
  bool HasTime = false;
};

// Works on the magnitude and gives the sign to the day count only, so the time of day runs forward
// before the epoch too: -1.25 is 108000000 ms, that is 1 day and 21600000 ms, and reads as
// 1899-12-29 06:00. Rounding to whole milliseconds before splitting carries into the higher
// fields, so no field can come out as 60 seconds or 24 hours.
TDecoded Decode(TDateTime value) {
  TDecoded d;
  double ms = std::fabs(value) * double(kMsPerDay);
  // Casting a double beyond 64 bits is undefined, so huge values are capped below that limit
  // first.
  int64_t total = ms > 9.0e18 ? int64_t(9.0e18) : std::llround(ms);
  int64_t days = total / kMsPerDay;
  int64_t msOfDay = total % kMsPerDay;
  d.Date = kEpoch.addDays(value < 0 ? -days : days);
  d.Hour = int(msOfDay / 3600000);
  d.Minute = int(msOfDay / 60000 % 60);
  d.Second = int(msOfDay / 1000 % 60);
  d.MSec = int(msOfDay % 1000);
  d.HasTime = msOfDay != 0;
  return d;
}

// The width is a minimum: a longer number is printed whole, which lets elapsed hours such as 125
// pass through a two-digit field.
QString Pad(int64_t number, int digits) {
  return QStringLiteral("%1").arg(number, digits, 10, QLatin1Char('0'));
}

// ---- the user's conventions, converted from Qt's locale patterns into the format language ----

bool IsAsciiLetter(QChar c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Literal text of a Qt pattern, quoted where the format language would read it as a specifier.
void AppendLiteral(QString& out, QChar c) {
  // Formatter ends a quoted stretch at the same character that opened it, so a double quote can
  // only stand inside single quotes.
  if (c == u'"')
    out += QStringLiteral("'\"'");
  else if (IsAsciiLetter(c) || c == u'\'' || c == u'/' || c == u':')
    out += QStringLiteral("\"") + c + QStringLiteral("\"");
  else
    out += c;
}

// Rewrites a Qt pattern letter by letter. Minutes become "n", as "m" means the month here, and
// separators are quoted so that they stay as the locale writes them: "HH:mm" gives hh":"nn, and
// "M/d/yy" with fourDigitYear gives m"/"d"/"yyyy. DateSeparator and TimeSeparator therefore act
// only on a bare "/" or ":" in a caller's own format.
QString ConvertQtPattern(const QString& qt, bool fourDigitYear) {
  QString out;
  qsizetype i = 0, n = qt.size();
  while (i < n) {
    QChar c = qt[i];
    if (c == u'\'') {  // quoted literal; '' is a quote
      // A doubled quote outside a quoted stretch is one literal quote and opens nothing, so it has
      // to be tested before the stretch is entered.
      if (i + 1 < n && qt[i + 1] == u'\'') {
        AppendLiteral(out, c);
        i += 2;
        continue;
      }
      ++i;
      // Copies up to the closing quote; when there is none, the rest of the pattern counts as
      // literal.
      while (i < n) {
        if (qt[i] == u'\'') {
          if (i + 1 < n && qt[i + 1] == u'\'') {
            AppendLiteral(out, u'\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        AppendLiteral(out, qt[i++]);
      }
      continue;
    }
    if (!IsAsciiLetter(c)) {
      AppendLiteral(out, c);
      ++i;
      continue;
    }
    qsizetype run = 1;
    while (i + run < n && qt[i + run] == c) ++run;
    switch (c.unicode()) {
      case 'd': out += QString(qMin<qsizetype>(run, 4), u'd'); break;
      case 'M': case 'L': out += QString(qMin<qsizetype>(run, 4), u'm'); break;
      case 'y': out += (run >= 3 || fourDigitYear) ? QStringLiteral("yyyy") : QStringLiteral("yy"); break;
      case 'h': case 'H': out += QString(qMin<qsizetype>(run, 2), u'h'); break;
      case 'm': out += QString(qMin<qsizetype>(run, 2), u'n'); break;
      case 's': out += QString(qMin<qsizetype>(run, 2), u's'); break;
      case 'z': out += run >= 3 ? QStringLiteral("zzz") : QStringLiteral("z"); break;
      case 'A': case 'a':
        // "AP" is a single marker in Qt. Without taking the P along, it would be met next as an
        // unknown letter and printed.
        if (i + run < n && (qt[i + run] == u'P' || qt[i + run] == u'p')) ++run;
        out += QStringLiteral("ampm");
        break;
      case 't':  // time zone: not part of a time of day
        // Drops the blank that led to the zone as well, so "HH:mm:ss t" leaves no gap at the end.
        if (out.endsWith(u' ')) out.chop(1);
        break;
      default:
        for (qsizetype k = 0; k < run; ++k) AppendLiteral(out, c);
    }
    i += run;
  }
  return out.trimmed();
}

// The first character outside quotes that is neither a letter nor a blank: "dd.MM.yyyy" gives ".".
// The fallback serves patterns that have none.
QChar FirstSeparator(const QString& qtPattern, QChar fallback) {
  bool quoted = false;
  for (QChar c : qtPattern) {
    if (c == u'\'') quoted = !quoted;
    else if (!quoted && !IsAsciiLetter(c) && c != u' ') return c;
  }
  return fallback;
}

std::unique_ptr<TFormatSettings> MakeSettings(const QLocale& locale) {
  auto fs = std::make_unique<TFormatSettings>();
  QString shortDate = locale.dateFormat(QLocale::ShortFormat);
  QString shortTime = locale.timeFormat(QLocale::ShortFormat);
  // Dates on screen always show the full year: a two-digit year is ambiguous in archives.
  fs->ShortDateFormat = ConvertQtPattern(shortDate, true);
  fs->LongDateFormat = ConvertQtPattern(locale.dateFormat(QLocale::LongFormat), false);
  fs->ShortTimeFormat = ConvertQtPattern(shortTime, false);
  fs->LongTimeFormat = ConvertQtPattern(locale.timeFormat(QLocale::LongFormat), false);
  fs->DateSeparator = FirstSeparator(shortDate, u'/');
  fs->TimeSeparator = FirstSeparator(shortTime, u':');
  fs->TimeAMString = locale.amText();
  fs->TimePMString = locale.pmText();
  for (int m = 1; m <= 12; ++m) {
    fs->ShortMonthNames << locale.monthName(m, QLocale::ShortFormat);
    fs->LongMonthNames << locale.monthName(m, QLocale::LongFormat);
  }
  // Qt counts Monday as 1 and Sunday as 7, while Formatter looks names up by dayOfWeek() % 7, so
  // Sunday must be stored first.
  for (int d : {7, 1, 2, 3, 4, 5, 6}) {
    fs->ShortDayNames << locale.dayName(d, QLocale::ShortFormat);
    fs->LongDayNames << locale.dayName(d, QLocale::LongFormat);
  }
  return fs;
}

// ---- the format engine ----

class Formatter {
public:
  // A negative elapsedHours means a point in time, whose hour field is the hour of the day; zero
  // or more replaces the hour with that count. The value and settings are held by reference and
  // must outlive the formatter.
  Formatter(const TDecoded& value, const TFormatSettings& fs, int64_t elapsedHours)
      : v_(value), fs_(fs), elapsedHours_(elapsedHours) {}

  // Appends to `out`, calling itself for specifiers that stand for a whole locale format.
  // Specifiers are case-insensitive, but a run is counted in the exact character that starts it,
  // so "Dd" is two fields of one letter.
  void Run(const QString& format, QString& out, int depth) {
    if (depth > 2) return;  // locale formats contain no further expansions
    QChar lastToken = u' ';
    qsizetype i = 0, n = format.size();
    auto count = [&](QChar starter) {
      qsizetype k = 1;
      while (i + k < n && format[i + k] == starter) ++k;
      return k;
    };
    while (i < n) {
      QChar starter = format[i];
      QChar token = starter.toUpper();
      if (IsAsciiLetter(starter)) {
        // "m" means minutes right after an hour field and the month elsewhere: in "hh:mm" it is
        // minutes, in "yyyy-mm" the month. Separators and quoted text leave lastToken alone, so
        // they may stand between the hour and the minutes.
        if (token == u'M' && lastToken == u'H') token = u'N';
        lastToken = token;
      }
      switch (token.unicode()) {
        case 'Y': {
          qsizetype k = count(starter);
          out += k <= 2 ? Pad(v_.Date.year() % 100, 2) : Pad(v_.Date.year(), 4);
          i += k;
          break;
        }
        case 'M': {
          qsizetype k = count(starter);
          int m = v_.Date.month();
          if (k <= 2) out += Pad(m, int(k));
          else if (k == 3) out += fs_.ShortMonthNames.value(m - 1);
          else out += fs_.LongMonthNames.value(m - 1);
          i += k;
          break;
        }
        case 'N': NumberField(format, i, starter, v_.Minute, 2, out); break;
        case 'S': NumberField(format, i, starter, v_.Second, 2, out); break;
        case 'Z': NumberField(format, i, starter, v_.MSec, 3, out); break;
        case 'H': {
          qsizetype run = count(starter);
          int64_t h = elapsedHours_ >= 0 ? elapsedHours_ : v_.Hour;
          // Maps the hour to 1..12, with midnight and noon both shown as 12: 0 gives 12, 13 gives
          // 1, and 25 elapsed hours give 1.
          if (Uses12HourClock(format, i + run))
            h = h % 24 == 0 ? 12 : (h % 24 > 12 ? h % 24 - 12 : h % 24);
          out += Pad(h, int(qMin<qsizetype>(run, 2)));
          i += run;
          break;
        }
        case 'D': {
          qsizetype k = count(starter);
          // Index into the day name lists, which MakeSettings fills from Sunday on.
          int dow = v_.Date.dayOfWeek() % 7;  // Sunday 0
          if (k <= 2) out += Pad(v_.Date.day(), int(k));
          else if (k == 3) out += fs_.ShortDayNames.value(dow);
          else if (k == 4) out += fs_.LongDayNames.value(dow);
          else if (k == 5) Run(fs_.ShortDateFormat, out, depth + 1);
          else Run(fs_.LongDateFormat, out, depth + 1);
          i += k;
          break;
        }
        case 'T': {
          qsizetype k = count(starter);
          Run(k == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, out, depth + 1);
          i += k;
          break;
        }
        case 'C': {
          i += count(starter);
          Run(fs_.ShortDateFormat, out, depth + 1);
          // Midnight counts as a date without a time and prints no time part.
          if (v_.HasTime) {
            out += u' ';
            Run(fs_.LongTimeFormat, out, depth + 1);
          }
          break;
        }
        case 'A': AmPm(format, i, out); break;
        case 'E': {
          i += count(starter);
          out += QString::number(v_.Date.dayOfWeek());
          break;
        }
        case 'F': {
          qsizetype k = count(starter);
          out += Pad(v_.Date.dayOfYear(), int(qMin<qsizetype>(k, 3)));
          i += k;
          break;
        }
        case 'I': {
          qsizetype k = count(starter);
          int isoYear = 0;
          // The year the ISO week belongs to, which can differ from the calendar year around New
          // Year: 2021-01-01 lies in week 53 of 2020. A format that prints "w" should pair it with
          // "i" rather than "y".
          v_.Date.weekNumber(&isoYear);
          if (k == 1) out += QString::number(isoYear);
          else if (k == 2) out += Pad(isoYear % 100, 2);
          else out += Pad(isoYear, 4);
          i += k;
          break;
        }
        case 'W': {
          qsizetype k = count(starter);
          out += Pad(v_.Date.weekNumber(), int(qMin<qsizetype>(k, 2)));
          i += k;
          break;
        }
        case '/': out += fs_.DateSeparator; ++i; break;
        case ':': out += fs_.TimeSeparator; ++i; break;
        case '\'': case '"': {
          qsizetype end = format.indexOf(starter, i + 1);
          // An unclosed quote takes the rest of the format as literal text; `i` then lands past
          // the end and the loop stops.
          if (end < 0) end = n;
          out += format.mid(i + 1, end - i - 1);
          i = end + 1;
          break;
        }
        default: out += starter; ++i;
      }
    }
  }

private:
  // Prints a run of one specifier letter and moves `i` past it. The run length sets the minimum
  // width up to maxDigits: "n" prints minute 5 as "5", while "nn" and "nnn" print "05".
  void NumberField(const QString& format, qsizetype& i, QChar starter, int value, int maxDigits,
                   QString& out) {
    qsizetype k = 1;
    while (i + k < format.size() && format[i + k] == starter) ++k;
    out += Pad(value, int(qMin<qsizetype>(k, maxDigits)));
    i += k;
  }

  // An hour counts 1..12 when an am/pm marker follows before the next hour, outside quotes.
  static bool Uses12HourClock(const QString& format, qsizetype from) {
    bool quoted = false;
    for (qsizetype p = from; p < format.size(); ++p) {
      QChar c = format[p];
      if (c == u'\'' || c == u'"') quoted = !quoted;
      else if (!quoted && (c == u'a' || c == u'A')) {
        // The first unquoted "a" settles the question either way, so day names written as "aaa"
        // between the hour and a later marker leave the hour on the 24-hour clock.
        QStringView rest = QStringView(format).mid(p);
        return rest.startsWith(u"am/pm", Qt::CaseInsensitive) ||
               rest.startsWith(u"a/p", Qt::CaseInsensitive) ||
               rest.startsWith(u"ampm", Qt::CaseInsensitive);
      } else if (!quoted && (c == u'h' || c == u'H'))
        return false;
    }
    return false;
  }

  void AmPm(const QString& format, qsizetype& i, QString& out) {
    QStringView rest = QStringView(format).mid(i);
    // Taken from the hour of the day even when the hour field shows elapsed hours.
    bool pm = v_.Hour >= 12;
    if (rest.startsWith(u"am/pm", Qt::CaseInsensitive)) {
      out += rest.mid(pm ? 3 : 0, 2);  // the marker in the case the format writes it
      i += 5;
    } else if (rest.startsWith(u"a/p", Qt::CaseInsensitive)) {
      out += rest.mid(pm ? 2 : 0, 1);
      i += 3;
    } else if (rest.startsWith(u"ampm", Qt::CaseInsensitive)) {
      out += pm ? fs_.TimePMString : fs_.TimeAMString;
      i += 4;
    } else if (rest.startsWith(u"aaaa", Qt::CaseInsensitive)) {
      // Must be tested before "aaa", which matches the start of "aaaa" too and would leave one
      // letter over.
      out += fs_.LongDayNames.value(v_.Date.dayOfWeek() % 7);
      i += 4;
    } else if (rest.startsWith(u"aaa", Qt::CaseInsensitive)) {
      out += fs_.ShortDayNames.value(v_.Date.dayOfWeek() % 7);
      i += 3;
    } else {
      // A lone "a" is plain text; stepping over it keeps Run moving forward.
      out += format[i++];
    }
  }

  const TDecoded& v_;
  const TFormatSettings& fs_;
  int64_t elapsedHours_;
};

// "u" and "v" are read before anything else, everywhere in the format.
QString ReplaceFractions(const QString& format, int msec) {
  if (!format.contains(u'u') && !format.contains(u'v')) return format;
  // The digits put in are not specifiers, so Run copies them as they are. They are cut, not
  // rounded: with 259 ms, "ss.u" becomes "ss.2" and "ss.v" becomes "ss.25".
  QString ms = Pad(msec, 3);
  QString out = format;
  out.replace(u'u', ms.left(1));
  out.replace(u'v', ms.left(2));
  return out;
}

QString FormatDecoded(const QString& format, const TDecoded& d, const TFormatSettings& fs,
                      int64_t elapsedHours) {
  QString out;
  Formatter(d, fs, elapsedHours).Run(ReplaceFractions(format, d.MSec), out, 0);
  return out;
}

// Seconds to add to UTC to get local time at the instant `t`, daylight saving included.
int64_t Offset(time_t t) {
  struct tm tmLocal {};
  localtime_r(&t, &tmLocal);
  return tmLocal.tm_gmtoff;
}

// Reads a run of digits and throws EIntOverflow above 2147483647, or when even 64 bits are too
// few. An empty text throws too, so callers test optional groups first. The limit keeps the
// callers' products with 60 and 3600 well inside 64 bits.
int64_t CheckedInt(const QString& digits) {
  bool ok = false;
  qlonglong v = digits.toLongLong(&ok);
  if (!ok || v > std::numeric_limits<int32_t>::max())
    throw EIntOverflow(QStringLiteral("Integer overflow"));
  return v;
}

}  // namespace

TDateTimeFields DecodeDateTime(TDateTime value) {
  TDecoded d = Decode(value);
  return {d.Date.year(), d.Date.month(), d.Date.day(), d.Hour, d.Minute, d.Second, d.MSec};
}

// Leaves `value` untouched when it answers false; TruncateToHour relies on that to hand back its
// input. Years outside 1..9999 are refused even where QDate accepts them.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                       int milliSecond, TDateTime& value) {
  if (year < 1 || year > 9999 || !QDate::isValid(year, month, day)) return false;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      milliSecond < 0 || milliSecond > 999)
    return false;
  double days = double(kEpoch.daysTo(QDate(year, month, day)));
  double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + milliSecond) / kMsPerDay;
  // Before the epoch the time of day is added to the magnitude, as the day count is read.
  value = days < 0 ? days - time : days + time;
  return true;
}

TDateTime EncodeDate(const QDate& date) { return double(kEpoch.daysTo(date)); }

QDate DateTimeToDate(TDateTime value) { return Decode(value).Date; }

TDateTime SystemTimeToLocalDateTime(SystemTimePoint time) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  // Rounded down rather than toward zero, so that an instant before 1970 looks up the offset of
  // the second it falls in: -1.5 s belongs to second -2.
  auto seconds = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
  int64_t localMs = ms + Offset(time_t(seconds)) * 1000;
  // 1970-01-01 is day 25569 of the system's epoch.
  return 25569.0 + double(localMs) / double(kMsPerDay);
}

namespace {

// A local wall time and the two zone offsets around it (a day before and a day after), with
// whether the wall time exists under each of them.
struct TWallTime {
  int64_t wallMs = 0, wallS = 0;
  int64_t before = 0, after = 0;
  bool beforeFits = false, afterFits = false;
};

TWallTime ReadWallTime(TDateTime local) {
  TWallTime w;
  // The wall time as if it were UTC, in milliseconds since 1970.
  w.wallMs = std::llround((local - 25569.0) * double(kMsPerDay));
  // Division rounded down for negative values as well: -1500 ms gives -(2499 / 1000) = -2.
  w.wallS = w.wallMs >= 0 ? w.wallMs / 1000 : -((-w.wallMs + 999) / 1000);
  // A day is more than any zone's distance from UTC, so although wallS is not a true UTC time,
  // these two probes fall on either side of a clock change near the wall time.
  w.before = Offset(time_t(w.wallS - 86400));
  w.after = Offset(time_t(w.wallS + 86400));
  // An offset fits when the instant it yields really has that offset. With a change from +1 h to
  // +2 h at 02:00, 02:30 fits neither: +1 h gives 01:30 UTC, where +2 h already holds, and +2 h
  // gives 00:30 UTC, where +1 h still holds.
  w.beforeFits = Offset(time_t(w.wallS - w.before)) == w.before;
  w.afterFits = Offset(time_t(w.wallS - w.after)) == w.after;
  return w;
}

}  // namespace

// Accepts every wall time. For a change from +2 h back to +1 h at 03:00, 02:30 occurs twice, at
// 00:30 and 01:30 UTC, and the earlier is taken. A time skipped by a change from +1 h to +2 h at
// 02:00 moves on: 02:30 becomes 01:30 UTC, which local clocks show as 03:30.
SystemTimePoint LocalDateTimeToSystemTime(TDateTime local) {
  const TWallTime w = ReadWallTime(local);
  int64_t chosen = w.wallS - w.before;  // in a gap this lands past it, moved forward by the gap
  if (w.beforeFits && w.afterFits) chosen = std::min(w.wallS - w.before, w.wallS - w.after);  // first occurrence
  else if (w.afterFits) chosen = w.wallS - w.after;
  // Subtracts the chosen offset from the millisecond count, so the fraction of the second
  // survives.
  int64_t utcMs = w.wallMs - (w.wallS - chosen) * 1000;
  return SystemTimePoint(std::chrono::milliseconds(utcMs));
}

TLocalTimeKind ClassifyLocalDateTime(TDateTime local) {
  const TWallTime w = ReadWallTime(local);
  // With equal offsets both fits are the same test, so two fits would not mean two occurrences;
  // this case has to be settled before the ambiguity check.
  if (w.before == w.after) return w.beforeFits ? TLocalTimeKind::Valid : TLocalTimeKind::Invalid;
  if (w.beforeFits && w.afterFits) return TLocalTimeKind::Ambiguous;
  return w.beforeFits || w.afterFits ? TLocalTimeKind::Valid : TLocalTimeKind::Invalid;
}

TDateTime LocalNow() { return SystemTimeToLocalDateTime(Clock::Current().SystemNow()); }

// Follows the default locale at the time of the call. The returned reference stays valid after the
// lock is released, since entries live on the heap and are neither replaced nor erased when
// another locale is added.
const TFormatSettings& UserFormatSettings() {
  static QMutex mutex;
  static std::map<QString, std::unique_ptr<TFormatSettings>> cache;
  QLocale locale;
  QString key = locale.name() + u'|' + locale.bcp47Name();
  QMutexLocker lock(&mutex);
  auto& entry = cache[key];
  if (!entry) entry = MakeSettings(locale);
  return *entry;
}

QString FormatDateTimeEx(const QString& format, TDateTime value) {
  return FormatDateTimeEx(format, value, UserFormatSettings());
}

QString FormatDateTimeEx(const QString& format, TDateTime value, const TFormatSettings& settings) {
  return FormatDecoded(format, Decode(value), settings, -1);
}

// Formats a duration without its sign. A "!" marks the part that truncation must keep: the format
// characters behind it are counted, and leading "0", ":" and "." are stripped while the text is
// longer than that. For 65 s, "hh:n!n:ss" keeps 4 characters, so "00:01:05" becomes "1:05".
// Without a "!", only zeros followed by a digit go, giving "0:01:05" for "hh:nn:ss".
QString FormatTimeValue(const QString& format, bool truncate, TTimeValue value) {
  qsizetype bang = format.indexOf(u'!');
  qsizetype keep = 0;
  QString fmt = format;
  if (bang >= 0) {
    keep = fmt.mid(bang + 1).remove(u'!').size();
    fmt.remove(u'!');
  }
  TDecoded d = Decode(TimeValueToDateTime(std::fabs(value)));
  // A duration shows its whole hours: 25 hours are "25:00:00", not "01:00:00".
  int64_t hours = (d.Date.toJulianDay() - kEpoch.toJulianDay()) * 24 + d.Hour;
  QString text = FormatDecoded(fmt, d, UserFormatSettings(), hours);
  if (truncate) {
    static const QRegularExpression leadingZero(QStringLiteral("^0\\d"));
    for (;;) {
      if (keep > 0) {
        if (text.size() > keep && (text[0] == u'0' || text[0] == u':' || text[0] == u'.'))
          text.remove(0, 1);
        else
          break;
      } else if (leadingZero.match(text).hasMatch()) {
        text.remove(0, 1);
      } else {
        break;
      }
    }
  }
  return text;
}

double DecimalFractionToFloat(const QString& digits) {
  // Pads or cuts to exactly three digits: "5" gives 0.5, "1239" gives 0.123, and an empty text
  // gives 0.
  QString three = (digits.left(3) + QStringLiteral("000")).left(3);
  return three.toInt() / 1000.0;
}

// Reads "s", "m:s" or "h:m:s" with an optional fraction: "1:30.5" is 90.5. Parts are not held
// below 60, so "90:00" is 5400 s. Other text gives 0, while too large a number throws
// EIntOverflow.
TTimeValue ParseTimeValue(const QString& text) {
  static const QRegularExpression seconds = SystemExpression(QStringLiteral("^(\\d+)(\\.(\\d+))?$"));
  static const QRegularExpression minutes = SystemExpression(QStringLiteral("^(\\d+):(\\d+)(\\.(\\d+))?$"));
  static const QRegularExpression hours = SystemExpression(QStringLiteral("^(\\d+):(\\d+):(\\d+)(\\.(\\d+))?$"));
  int64_t whole = 0;
  QString fraction;
  if (auto m = seconds.match(text); m.hasMatch()) {
    whole = CheckedInt(m.captured(1));
    fraction = m.captured(3);
  } else if (auto m = minutes.match(text); m.hasMatch()) {
    whole = CheckedInt(m.captured(1)) * 60 + CheckedInt(m.captured(2));
    fraction = m.captured(4);
  } else if (auto m = hours.match(text); m.hasMatch()) {
    whole = CheckedInt(m.captured(1)) * 3600 + CheckedInt(m.captured(2)) * 60 +
            CheckedInt(m.captured(3));
    fraction = m.captured(5);
  } else {
    return 0;
  }
  // Parts that each pass CheckedInt can still exceed the limit together, as in "2147483647:00".
  if (whole > std::numeric_limits<int32_t>::max()) throw EIntOverflow(QStringLiteral("Integer overflow"));
  return double(whole) + DecimalFractionToFloat(fraction);
}

namespace {

// A value the stored forms can hold: finite, and within the 64-bit count of 100-nanosecond units.
bool IsStorableTimeValue(TTimeValue value) { return std::fabs(value) <= kMaxStorableTimeValue; }

bool HasControlCharacter(const QString& text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 32; });
}

}  // namespace

namespace {

// Casting a double beyond 64 bits is undefined (1e300 came out as -9223372036854775808): what
// lies outside is written as the nearest storable value, and "not a number" as 0.
TTimeValue StorableTimeValue(TTimeValue value) {
  // Must come before the clamp: every comparison with "not a number" is false, so std::clamp would
  // pass it through.
  if (std::isnan(value)) value = 0;
  return std::clamp(value, -kMaxStorableTimeValue, kMaxStorableTimeValue);
}

// The 100-nanosecond units of a storable value, rounded to the nearest: a value read from this
// form and written again gives the same text (truncating lost a unit at each save, since most
// values read back a hair below their text).
int64_t HundredNanoseconds(TTimeValue value) { return std::llround(value * 10000000.0); }

}  // namespace

// With compat3x the text is a whole count of 100-nanosecond units, so 1.5 s is written as
// "15000000"; otherwise it is decimal seconds.
QString TimeValueToStorageText(bool compat3x, TTimeValue value) {
  value = StorableTimeValue(value);
  if (compat3x) return QString::number(HundredNanoseconds(value));
  return FloatToStr3(value);
}

// The compat3x result is a view into `buffer` and lasts only as long as that does. A 64-bit count
// takes at most 20 characters, so the buffer has room for it.
std::string_view TimeValueToStorageAscii(bool compat3x, TTimeValue value, char (&buffer)[32]) {
  value = StorableTimeValue(value);
  if (!compat3x) return FloatToAsciiDecimals(3, value, buffer);
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), HundredNanoseconds(value));
  if (error != std::errc()) return {};
  return std::string_view(buffer, size_t(end - buffer));
}

// Tries the forms from strict to loose: plain decimal, clock time, whole number, then a float with
// any separator. The clock form needs two digits of seconds and, if there is a fraction, three
// digits of it: "1:02:03.250" gives 3723.25. Unreadable text gives `def`, but a whole number
// beyond 64 bits throws EConvertError and a too large clock part throws EIntOverflow.
TTimeValue StorageTextToTimeValue(bool compat3x, const QString& text, TTimeValue def) {
  static const QRegularExpression clock = SystemExpression(QStringLiteral("^((\\d+):)?(\\d+):(\\d\\d)(\\.(\\d\\d\\d))?$"));
  static const QRegularExpression integer = SystemExpression(QStringLiteral("^(-?\\d+)$"));
  // A stored form holds no line break or other control character (the float reader would
  // otherwise skip them as blanks).
  if (HasControlCharacter(text)) return def;
  TTimeValue value = def;
  // The form written today ("180.250") matches neither expression below: read it directly.
  if (text.contains(u'.') && TryParsePlainDecimal(text, value)) return IsStorableTimeValue(value) ? value : def;
  if (auto m = clock.match(text); m.hasMatch()) {
    int64_t h = m.captured(2).isEmpty() ? 0 : CheckedInt(m.captured(2));
    int64_t whole = h * 3600 + CheckedInt(m.captured(3)) * 60 + CheckedInt(m.captured(4));
    double ms = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt() / 1000.0;
    value = double(whole) + ms;
  } else if (integer.match(text).hasMatch()) {
    // Without compat3x, a whole number from -10000 to 10000 is seconds and a larger one is
    // 100-nanosecond units: "120" is 120 s and "15000000" is 1.5 s. With compat3x every whole
    // number is units, so "120" is 0.000012 s.
    int64_t n = 0;
    if (!TryStrToInt64(text, n))
      throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    // Negative values count as their size does: "-15000000" is -1.5 s, "-120" is -120 s.
    value = (n >= -10000 && n <= 10000) && !compat3x ? double(n) : double(n) / 10000000.0;
  } else {
    value = StrToFloatAnySepDef(text, def);
  }
  // A value no stored form can hold ("1e300") is refused like any other unreadable text.
  return IsStorableTimeValue(value) ? value : def;
}

namespace {

// Any text but the form written today, apart so that the usual reading takes no frame for it.
[[gnu::noinline]] TTimeValue OtherStorageTextToTimeValue(bool compat3x, const char* utf8, TTimeValue def) {
  TTimeValue value = def;
  const size_t n = std::strlen(utf8);
  if (n == 0) return def;  // as the text reader gives it, without its expressions
  // Tried on the bytes first, so that a plain decimal needs no QString.
  if (std::memchr(utf8, '.', n) && TryParsePlainDecimal(utf8, n, value)) return IsStorableTimeValue(value) ? value : def;
  return StorageTextToTimeValue(compat3x, QString::fromUtf8(utf8, qsizetype(n)), def);
}

}  // namespace

// Gives the saved form the shortest path and leaves the rest to the slower readers. The text must
// be zero-terminated, since the fallback measures it with strlen.
TTimeValue StorageTextToTimeValue(bool compat3x, const char* utf8, TTimeValue def) {
  TTimeValue value;
  if (TryParseSavedDecimal(utf8, value)) return IsStorableTimeValue(value) ? value : def;
  return OtherStorageTextToTimeValue(compat3x, utf8, def);
}

TDateTime TruncateToHour(TDateTime value) {
  TDecoded d = Decode(value);
  // Stays the answer when the encoder refuses the date, as for a year beyond 9999.
  TDateTime out = value;
  TryEncodeDateTime(d.Date.year(), d.Date.month(), d.Date.day(), d.Hour, 0, 0, 0, out);
  return out;
}

// Prints the locale's long time of day of the magnitude with a "-" in front when negative; whole
// days are not shown.
QString SignedTimeToStr(TDateTime value) {
  QString text = FormatDateTimeEx(QStringLiteral("tt"), std::fabs(value));
  return value < 0 ? u'-' + text : text;
}

TDateTime SignedStrToTimeDef(const QString& text, TDateTime def) {
  QString t = text.trimmed();
  if (t.startsWith(u'-')) return -SignedStrToTimeDef(t.mid(1), def);
  const TFormatSettings& fs = UserFormatSettings();
  // Hours, minutes, optional seconds and milliseconds, an optional am/pm marker; ":" is always
  // accepted besides the locale's separator.
  static const QRegularExpression re = SystemExpression(QStringLiteral("^(\\d{1,2}):(\\d{1,2})(:(\\d{1,2})([.,](\\d{1,3}))?)?\\s*(\\S*)$"));
  // Turns the locale's separator into ":" so that one expression, compiled once, serves every
  // locale.
  if (fs.TimeSeparator != u':') t.replace(fs.TimeSeparator, u':');
  auto m = re.match(t);
  if (!m.hasMatch()) return def;
  int h = m.captured(1).toInt(), n = m.captured(2).toInt(), s = m.captured(4).toInt();
  // The product can land a hair below the whole millisecond, and the cast would then lose one;
  // adding 0.5 prevents that.
  int ms = m.captured(6).isEmpty() ? 0 : int(DecimalFractionToFloat(m.captured(6)) * 1000 + 0.5);
  QString marker = m.captured(7);
  if (!marker.isEmpty()) {
    bool am = marker.compare(fs.TimeAMString, Qt::CaseInsensitive) == 0 ||
              marker.compare(u"am", Qt::CaseInsensitive) == 0;
    bool pm = marker.compare(fs.TimePMString, Qt::CaseInsensitive) == 0 ||
              marker.compare(u"pm", Qt::CaseInsensitive) == 0;
    if ((!am && !pm) || h < 1 || h > 12) return def;
    // 12 counts as 0 before the afternoon is added: 12 am gives 0, 12 pm gives 12 and 3 pm gives
    // 15.
    h = h % 12 + (pm ? 12 : 0);
  }
  if (h > 23 || n > 59 || s > 59) return def;
  return (h * 3600000.0 + n * 60000.0 + s * 1000.0 + ms) / double(kMsPerDay);
}

QString DateTimeToISO(bool emptyForZero, TDateTime value) {
  if (emptyForZero && value == 0) return QString();
  // The colons are quoted because a bare ":" would print the locale's separator, and the "T"
  // because it would expand to the locale's time format.
  return FormatDateTimeEx(QStringLiteral("yyyy-mm-dd\"T\"hh\":\"nn\":\"ss"), value);
}

// Takes only the exact form DateTimeToISO writes, without fraction or zone. A well-formed text
// with an impossible date or time, such as month 13, gives `def` as well.
TDateTime ISOToDateTime(const QString& text, TDateTime def) {
  static const QRegularExpression re = SystemExpression(QStringLiteral("^(\\d\\d\\d\\d)-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)$"));
  auto m = re.match(text);
  TDateTime v = def;
  if (!m.hasMatch() || !TryEncodeDateTime(m.captured(1).toInt(), m.captured(2).toInt(),
                                          m.captured(3).toInt(), m.captured(4).toInt(),
                                          m.captured(5).toInt(), m.captured(6).toInt(), 0, v))
    return def;
  return v;
}

// Only an exact 0 gives the empty text: 0.5 lies on the same day but prints "1899-12-30".
QString DateToISO(bool emptyForZero, TDateTime value) {
  if (emptyForZero && value == 0) return QString();
  return FormatDateTimeEx(QStringLiteral("yyyy-mm-dd"), value);
}

TDateTime ISOToDate(const QString& text, TDateTime def) {
  static const QRegularExpression re = SystemExpression(QStringLiteral("^(\\d\\d\\d\\d)-(\\d\\d)-(\\d\\d)$"));
  auto m = re.match(text);
  TDateTime v = def;
  if (!m.hasMatch() ||
      !TryEncodeDateTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), 0,
                         0, 0, 0, v))
    return def;
  return v;
}

// With emptyForZero midnight itself becomes empty when the value has no day part; midnight on any
// other day still prints "00:00:00".
QString TimeToISO(bool emptyForZero, TDateTime value) {
  if (emptyForZero && value == 0) return QString();
  return FormatDateTimeEx(QStringLiteral("hh\":\"nn\":\"ss"), value);
}

TDateTime ISOToTime(const QString& text, TDateTime def) {
  // The form written ("10:00:00", ASCII digits) is read directly: every item with a fixed time
  // holds one. Anything else takes the expression.
  auto digit = [&text](qsizetype i) { return text[i].unicode() >= u'0' && text[i].unicode() <= u'9'; };
  // Reads two digits without checking them, so the `digit` tests must have passed first.
  auto number = [&text](qsizetype i) { return (text[i].unicode() - u'0') * 10 + (text[i + 1].unicode() - u'0'); };
  int h, n, s;
  if (text.size() == 8 && text[2] == u':' && text[5] == u':' && digit(0) && digit(1) && digit(3) && digit(4) &&
      digit(6) && digit(7)) {
    h = number(0);
    n = number(3);
    s = number(6);
  } else {
    static const QRegularExpression re = SystemExpression(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return def;
    h = m.captured(1).toInt();
    n = m.captured(2).toInt();
    s = m.captured(3).toInt();
  }
  // Checks both paths, since each has only made sure of the digits: "24:00:00" gives `def`.
  if (h > 23 || n > 59 || s > 59) return def;
  return (h * 3600.0 + n * 60.0 + s) / kSecondsPerDay;
}

// The week number alone is ambiguous near New Year, when it may belong to the year before or
// after.
int ISOWeek(TDateTime value) { return Decode(value).Date.weekNumber(); }

}  // namespace velora
