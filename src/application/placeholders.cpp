/*
 * Turns "%" placeholders in templates into text. One scanning loop copies the template's own text,
 * passes each placeholder it finds to a callback and appends the returned value. The callback
 * resolves a letter in a fixed order: clock, text and instance letters first, then the fields of
 * an item, then those of a file item. What an item or instance can supply is found out by casts,
 * so a missing ability gives empty text or "0" rather than an error. The public expanders differ
 * in the item, start time and escape they feed in, and nothing is kept between calls.
 */
#include "application/placeholders.h"

#include <QDate>
#include <QLocale>
#include <QUrl>
#include <cmath>

#include "application/instance_services.h"
#include "application/module.h"
#include "application/streaming_services.h"
#include "framework/conversions.h"
#include "framework/enum_helpers.h"
#include "framework/paths.h"
#include "framework/time_values.h"

namespace velora {

namespace {

QString TwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// The general float text with the user's decimal separator (values the user reads).
QString UserFloatText(double value) {
  // The number is formatted with "." first and the sign swapped afterwards, so 3.5 reads "3,5"
  // under a locale with a decimal comma.
  QString text = FloatToStrGeneral(value);
  text.replace(QLatin1Char('.'), QLocale().decimalPoint());
  return text;
}

// "e" and "l": a duration format when the argument gives one, else the plain number of seconds.
QString DurationText(const QString& argument, TTimeValue value) {
  return argument.isEmpty() ? UserFloatText(value) : FormatTimeValue(argument, false, value);
}

QString FileNameOf(const QString& path) {
  // The later of the two separators counts, so mixed paths work: "C:\music/a.mp3" gives "a.mp3".
  // Without a separator both searches give -1 and the whole text is returned.
  const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(slash + 1);
}

// The count comes from the first encoder module that has an encoder; further encoders are not
// added up. A null instance, or one without modules or encoder, gives "0", so the text always
// holds a number.
QString ListenerCount(const Ref<IInstanceData>& instance) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  IModuleList* modules = services ? services->GetModules() : nullptr;
  if (modules) {
    const int count = modules->GetCount();
    for (int i = 0; i < count; ++i) {
      if (auto module = Supports<IEncoderModule>(modules->GetItem(i))) {
        if (auto encoder = module->GetEncoder()) return QString::number(encoder->GetListeners());
      }
    }
  }
  return QStringLiteral("0");
}

// The key must match a cue type's key exactly, including case. An unknown key, or an item without
// cue points, gives empty text.
QString CueValue(IPlaceholderItem& item, const QString& key) {
  auto* cueable = dynamic_cast<IPlaceholderCueableItem*>(&item);
  if (!cueable) return {};
  for (int i = 0; i < TEnum<TCuePositionType>::Count(); ++i) {
    const auto type = TEnum<TCuePositionType>::FromOrd(i);
    if (TEnum<TCuePositionType>::ToKey(type) == key) return UserFloatText(cueable->GetCuePosition(type));
  }
  return {};
}

// Letters are case-sensitive: "c" is a cue position, "C" the comment. The first switch needs only
// a general item; a letter it doesn't know falls through to the file letters, which give nothing
// for other items.
QString ItemValue(IPlaceholderItem& item, QChar letter, const QString& argument, TTimeValue duration, TDateTime time) {
  switch (letter.unicode()) {
    case 'a': return item.GetArtist();
    case 'b': return item.GetTitle();
    case 'C': return item.GetComment();
    case 'E': return item.GetEndTypeText();
    case 'U': return item.GetDatabaseID();
    case 'V': return item.GetExternalID();
    case 'k': return item.GetIconFileName();
    case 'K': return QString::fromLatin1(item.GetIconBytes().toBase64());
    case 'I': return item.GetItemTypeKey();
    case 'J': return item.GetItemTypeCaption();
    case 'u': {
      QString value;
      return item.GetAttribute(argument, value) ? value : QString();
    }
    // The running duration in units of 100 ns, cut off rather than rounded: 1.5 s gives
    // "15000000". "d" and "e" use the duration passed in, while "l" and "L" ask the item for its
    // own.
    case 'd': return QString::number(static_cast<qint64>(std::trunc(duration * 10000000.0)));
    case 'e': return DurationText(argument, duration);
    case 'l': return DurationText(argument, item.GetDuration());
    case 'L': return FormatTimeValue(QStringLiteral("hh:nn:ss"), false, item.GetDuration());
    case 'p': return QString::number(static_cast<qint64>(std::trunc(item.GetEffectivePlaybackDuration())));
    case 'P': return FormatTimeValue(QStringLiteral("hh:nn:ss"), false, item.GetEffectivePlaybackDuration());
    case 'c': return CueValue(item, argument);
    // The expected end is iTime plus the effective playback duration. A playable item without cue
    // points gives nothing; an item that isn't playable still gets a time.
    case 'F':
      if (item.IsPlayable() && !dynamic_cast<IPlaceholderCueableItem*>(&item)) return {};
      return FormatDateTimeEx(argument, time + TimeValueToDateTime(item.GetEffectivePlaybackDuration()));
    default: break;
  }
  auto* file = dynamic_cast<IPlaceholderFileItem*>(&item);
  if (!file) return {};
  switch (letter.unicode()) {
    case '1': return file->GetFilename();
    case '2': return FileNameOf(file->GetFilename());
    case '3': {
      const QString name = FileNameOf(file->GetFilename());
      // Only the last extension goes: "song.live.mp3" gives "song.live". A name without a dot
      // stays whole.
      const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
      return dot < 0 ? name : name.left(dot);
    }
    case '4': return FileNameOf(file->GetFilename()).left(1);
    case 'i': return file->GetFileTagData(argument);
    default: return {};
  }
}

// Only these six ASCII characters count as blank; a no-break space after "%" would be taken as a
// letter.
bool IsBlank(QChar c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// One placeholder found in a template.
struct TPlaceholder {
  qsizetype begin = 0, end = 0;  // [begin, end) in the template
  // The "+" signs left once the letter is settled; the log expander uses this as an index into its
  // items.
  int plusCount = 0;
  bool upper = false;
  QChar letter;
  QString argument;
};

// The first placeholder at or after `from`, read as the template syntax defines it. With
// `allowPlus`, "+" signs may follow the "%"; a run of them that leaves no letter gives one back.
bool FindPlaceholder(const QString& text, qsizetype from, bool allowPlus, TPlaceholder& found) {
  const qsizetype size = text.size();
  for (qsizetype at = text.indexOf(QLatin1Char('%'), from); at >= 0; at = text.indexOf(QLatin1Char('%'), at + 1)) {
    qsizetype pos = at + 1;
    int plus = 0;
    if (allowPlus)
      while (pos < size && text[pos] == u'+') ++pos, ++plus;
    bool upper = false;
    // "^" is a modifier only when a non-blank follows. In "%^ " or at the end of the text it is
    // itself the letter.
    if (pos + 1 < size && text[pos] == u'^' && !IsBlank(text[pos + 1])) {
      upper = true;
      ++pos;
    }
    // Example with allowPlus: in "%++ " two signs are counted and pos stands on the blank.
    // Stepping back makes the second "+" the letter and leaves plusCount 1, so the three
    // characters are consumed as one placeholder.
    if (pos >= size || IsBlank(text[pos])) {
      if (plus == 0) continue;  // "%" before a blank or at the end is text
      --pos;                    // the last "+" is the letter
      --plus;
    }
    found = {};
    found.begin = at;
    found.plusCount = plus;
    found.upper = upper;
    found.letter = text[pos];
    qsizetype end = pos + 1;
    if (end < size && text[end] == u'{') {
      // Without a closing brace the placeholder ends after its letter, and the "{" stays in the
      // result as ordinary text. The first "}" closes the argument, so arguments cannot nest
      // braces.
      const qsizetype close = text.indexOf(QLatin1Char('}'), end + 1);
      if (close >= 0) {
        found.argument = text.mid(end + 1, close - end - 1);
        end = close + 1;
      }
    }
    found.end = end;
    return true;
  }
  return false;
}

// Scanning resumes behind the placeholder in the template, never inside a value, so a title
// containing "%b" is inserted literally and cannot trigger another expansion.
template <class ValueOf>
QString Expand(const QString& tmpl, bool allowPlus, const ValueOf& valueOf, const TPlaceholderEscape& escape = {}) {
  QString result;
  qsizetype from = 0;
  TPlaceholder placeholder;
  while (FindPlaceholder(tmpl, from, allowPlus, placeholder)) {
    result += QStringView(tmpl).mid(from, placeholder.begin - from);
    QString value = valueOf(placeholder);
    // Upper case comes before the escape, because a letter already turned into percent codes could
    // no longer be converted.
    if (placeholder.upper) value = QLocale().toUpper(value);
    result += escape ? escape(value) : value;
    from = placeholder.end;
  }
  result += QStringView(tmpl).mid(from);
  return result;
}

}  // namespace

// The letters handled here win over item letters and work without an item. A null instance is
// allowed: its cast gives null, so "R" is empty and "#" is "0".
QString ExpandDateTimePlaceholders(const Ref<IInterface>& iItem, const Ref<IInstanceData>& iInstance, QChar iLetter,
                                   const QString& iArgument, TTimeValue iDuration, TDateTime iTime,
                                   TDateTime iStartTime, const QString& iText) {
  const TDateTimeFields fields = DecodeDateTime(iTime);
  switch (iLetter.unicode()) {
    case 'Y': return QStringLiteral("%1").arg(fields.Year, 4, 10, QLatin1Char('0'));
    case 'y': return TwoDigits(fields.Year % 100);
    case 'M': return TwoDigits(fields.Month);
    case 'D': return TwoDigits(fields.Day);
    case 'h': return TwoDigits(fields.Hour);
    case 'm': return TwoDigits(fields.Minute);
    case 's': return TwoDigits(fields.Second);
    case 'w': return QString::number(ISOWeek(iTime));
    // The year the ISO week belongs to, which can differ from "Y" around New Year: 1 January 2021
    // lies in week 53 of 2020, so "W" gives "2020".
    case 'W': {
      int year = 0;
      DateTimeToDate(iTime).weekNumber(&year);
      return QString::number(year);
    }
    case 'T': return FormatDateTimeEx(iArgument, iTime);
    case 'S': return FormatDateTimeEx(iArgument, iStartTime);
    case 't': return QStringLiteral("\t");
    case 'r': return QStringLiteral("\r");
    case 'n': return QStringLiteral("\n");
    case 'g': return iText;
    case 'R': {
      auto* services = dynamic_cast<IInstanceServices*>(iInstance.get());
      return services ? services->GetRuntimeData(iArgument) : QString();
    }
    case '#': return ListenerCount(iInstance);
    default: break;
  }
  auto item = Supports<IPlaceholderItem>(iItem);
  return item ? ItemValue(*item, iLetter, iArgument, iDuration, iTime) : QString();
}

// Dots matter only when they are the whole value: ".." becomes "_", but "a/../b" becomes "a_.._b",
// a single name. A NUL is replaced as well, since it would end the name early in C-style file
// calls.
QString EscapeFileNamePlaceholder(const QString& value) {
  if (value == QStringLiteral(".") || value == QStringLiteral("..")) return QStringLiteral("_");
  QString result = value;
  result.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
  result.replace(QChar(0), QLatin1Char('_'));
  return result;
}

// The start time is derived by going back from iTime, so with a duration of 0 "S" and "T" show the
// same moment. "+" is not a modifier here: "%+b" drops "%+" and leaves "b".
QString ExpandPlaceholders(const QString& iTemplate, const Ref<IInstanceData>& iInstance, const Ref<IInterface>& iItem,
                           TTimeValue iDuration, TDateTime iTime, const QString& iText,
                           const TPlaceholderEscape& iEscape) {
  const TDateTime start = iTime - TimeValueToDateTime(iDuration);
  return Expand(
      iTemplate, false,
      [&](const TPlaceholder& p) {
        return ExpandDateTimePlaceholders(iItem, iInstance, p.letter, p.argument, iDuration, iTime, start, iText);
      },
      iEscape);
}

QString ExpandLocationPlaceholders(const QString& iLocation, const Ref<IInstanceData>& iInstance,
                                  const Ref<IInterface>& iItem) {
  if (iLocation.isEmpty()) return iLocation;
  auto* services = dynamic_cast<IInstanceServices*>(iInstance.get());
  const TDateTime now = services ? services->FakeNow() : LocalNow();
  TPlaceholderEscape escape;
  // The kind of location is judged on the template before expansion, so an item's value cannot
  // change which escape applies. An artist "AC/DC" becomes "AC%2FDC" in an address and "AC_DC" in
  // a path.
  if (GetFileLocationType(iLocation) == fltNetwork)
    escape = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
  else
    escape = [](const QString& value) { return EscapeFileNamePlaceholder(value); };
  return ExpandPlaceholders(iLocation, iInstance, iItem, 0, now, QString(), escape);
}

QString ExpandLogPlaceholders(const QString& iTemplate, const Ref<IInstanceData>& iInstance,
                              const std::vector<TLoggingItem>& iItems, TTimeValue iDuration, TDateTime iTime,
                              const QString& iText, const TPlaceholderEscape& iEscape) {
  const TDateTime ownStart = iTime - TimeValueToDateTime(iDuration);
  return Expand(
      iTemplate, true,
      [&](const TPlaceholder& p) {
    Ref<IInterface> item;
    TDateTime start = ownStart;
    // Entry 0 keeps the start computed from iTime and iDuration, and its ExpectedStart is not
    // read; later entries use theirs. With more "+" signs than items the item stays null and item
    // letters give nothing.
    if (p.plusCount < int(iItems.size())) {
      item = iItems[p.plusCount].Item;
      if (p.plusCount > 0) start = iItems[p.plusCount].ExpectedStart;
    }
    return ExpandDateTimePlaceholders(item, iInstance, p.letter, p.argument, iDuration, iTime, start, iText);
      },
      iEscape);
}

QString ExpandImportFileName(const Ref<IInstanceData>& iInstance, const QString& iFolder, const QString& iFileName,
                             int iNumber, int iBlock, TDateTime iTime) {
  QString name = iFolder;
  // An empty folder gets no slash, as that would turn a relative name into one at the root.
  if (!name.isEmpty() && !name.endsWith(QLatin1Char('/')) && !name.endsWith(QLatin1Char('\\')))
    name += QLatin1Char('/');
  name += iFileName;
  const auto padded = [](int value, int digits) { return QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0')); };
  // Block and number must be filled in before the general expansion, which would read "%N" as a
  // letter without meaning and "%2N" as the letter "2". The padding is a minimum width: "%3N"
  // gives "007" for 7 and "1234" for 1234. Folder text takes part in these replacements too.
  name.replace(QStringLiteral("%B"), QString::number(iBlock));
  name.replace(QStringLiteral("%2B"), padded(iBlock, 2));
  name.replace(QStringLiteral("%3B"), padded(iBlock, 3));
  name.replace(QStringLiteral("%N"), QString::number(iNumber));
  name.replace(QStringLiteral("%2N"), padded(iNumber, 2));
  name.replace(QStringLiteral("%3N"), padded(iNumber, 3));
  return ExpandPlaceholders(name, iInstance, nullptr, 0, iTime, QString());
}

}  // namespace velora
