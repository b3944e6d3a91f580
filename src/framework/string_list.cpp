/*
 * Holds the entries in one vector and converts them to and from line text, comma text and files.
 * The sorted flag steers the edits: Add and SetEntries place texts by binary search and drop equal
 * ones, while Put and Insert refuse to work. The bulk readers first build a complete vector and
 * hand it to SetEntries, so a load replaces the entries in one step and reports once. Methods that
 * alter entries report through Changed, which calls OnChange at once or, inside an update bracket,
 * leaves a flag for the outermost EndUpdate.
 */
#include "framework/string_list.h"

#include <QSaveFile>
#include <QStringDecoder>
#include <QStringBuilder>
#include <QStringEncoder>

#include <algorithm>

#include "framework/document_files.h"
#include "framework/persistent_storage.h"
#include "framework/text_encoding.h"

namespace velora {

int CompareListText(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive);
}

// Written out because the atomic members cannot be copied. The copy starts with no OnChange and no
// open update bracket; only entries, order and encoding come along.
TStringList::TStringList(const TStringList& other)
    : entries_(other.entries_), sorted_(other.sorted_), encoding_(other.encoding_) {}

// The target keeps its own OnChange and update count, and reports the assignment as a change of
// its own.
TStringList& TStringList::operator=(const TStringList& other) {
  if (this != &other) {
    entries_ = other.entries_;
    sorted_ = other.sorted_;
    encoding_ = other.encoding_;
    Changed();
  }
  return *this;
}

// The limit is exclusive: access to an entry passes Count(), while Insert passes Count() + 1 so
// that the position after the last entry is accepted.
void TStringList::CheckIndex(int index, int limit) const {
  if (index < 0 || index >= limit)
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

// The reference points into the entries, so it must not be used after the list changes.
const QString& TStringList::Get(int index) const {
  CheckIndex(index, Count());
  return entries_[static_cast<size_t>(index)].Text;
}

uint32_t TStringList::GetData(int index) const {
  CheckIndex(index, Count());
  return entries_[static_cast<size_t>(index)].Data;
}

namespace {

EListError SortedListError() {
  return EListError(QStringLiteral("Operation not allowed on sorted list"));
}

}  // namespace

void TStringList::Put(int index, const QString& text) {
  if (sorted_) throw SortedListError();
  CheckIndex(index, Count());
  entries_[static_cast<size_t>(index)].Text = text;
  Changed();
}

// Relies on the entries being in ascending order. Without a match the result is the place to
// insert: in "Apple", "cherry" the text "BANANA" gives 1 and not found, "APPLE" gives 0 and found.
int TStringList::SortedPosition(const QString& text, bool& found) const {
  auto it = std::lower_bound(
      entries_.begin(), entries_.end(), text,
      [](const TEntry& e, const QString& t) { return CompareListText(e.Text, t) < 0; });
  found = it != entries_.end() && CompareListText(it->Text, text) == 0;
  return static_cast<int>(it - entries_.begin());
}

int TStringList::Add(const QString& text, uint32_t data) {
  int position = Count();
  if (sorted_) {
    bool found = false;
    position = SortedPosition(text, found);
    // The existing entry stays untouched: its spelling and data win, and the data passed in is
    // ignored.
    if (found) return position;
  }
  entries_.insert(entries_.begin() + position, TEntry{text, data});
  Changed();
  return position;
}

void TStringList::Insert(int index, const QString& text, uint32_t data) {
  if (sorted_) throw SortedListError();
  CheckIndex(index, Count() + 1);
  entries_.insert(entries_.begin() + index, TEntry{text, data});
  Changed();
}

void TStringList::Delete(int index) {
  CheckIndex(index, Count());
  entries_.erase(entries_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (entries_.empty()) return;
  entries_.clear();
  Changed();
}

void TStringList::Exchange(int a, int b) {
  CheckIndex(a, Count());
  CheckIndex(b, Count());
  std::swap(entries_[static_cast<size_t>(a)], entries_[static_cast<size_t>(b)]);
  Changed();
}

// The first match in an unsorted list; a sorted one is searched by halves.
int TStringList::IndexOf(const QString& text) const {
  if (sorted_) {
    bool found = false;
    int position = SortedPosition(text, found);
    return found ? position : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareListText(entries_[static_cast<size_t>(i)].Text, text) == 0) return i;
  return -1;
}

// Scans from the start even in a sorted list, whose order is that of whole texts. An entry without
// "=" is passed over even when the name sought is empty, whereas "=x" matches it.
int TStringList::IndexOfName(const QString& name) const {
  for (int i = 0; i < Count(); ++i) {
    const QString& text = entries_[static_cast<size_t>(i)].Text;
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq >= 0 && QStringView(text).left(eq).compare(name, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

QString TStringList::NameAt(int index) const {
  const QString& text = Get(index);
  const qsizetype eq = text.indexOf(QLatin1Char('='));
  return eq >= 0 ? text.left(eq) : QString();
}

// Only the first "=" separates: "a=b=c" has the value "b=c". An empty result may mean an empty
// value or no "=" at all.
QString TStringList::ValueAt(int index) const {
  const QString& text = Get(index);
  const qsizetype eq = text.indexOf(QLatin1Char('='));
  return eq >= 0 ? text.mid(eq + 1) : QString();
}

QString TStringList::Value(const QString& name) const {
  const int index = IndexOfName(name);
  return index >= 0 ? ValueAt(index) : QString();
}

void TStringList::SetValue(const QString& name, const QString& value) {
  const int index = IndexOfName(name);
  if (value.isEmpty()) {
    if (index >= 0) Delete(index);
    return;
  }
  // One allocation (reserve and append would not: appending to an empty string shares the name's
  // text, and the next append allocates again). Attributes are set by the thousand as items load.
  QString text = name % QLatin1Char('=') % value;
  if (index < 0) {
    Add(text);
  } else if (sorted_) {
    // The new text may belong elsewhere in the order: take the entry out and add it again.
    const uint32_t data = entries_[static_cast<size_t>(index)].Data;
    entries_.erase(entries_.begin() + index);
    Add(text, data);
    // Add reports nothing when it finds an equal text, yet the old entry is already gone by then,
    // so the change is reported here.
    Changed();
  } else if (entries_[static_cast<size_t>(index)].Text != text) {
    // Reached only when the text differs, case included, so setting the same value again raises no
    // notification. The data stays.
    entries_[static_cast<size_t>(index)].Text = text;
    Changed();
  }
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  sorted_ = sorted;
  if (sorted_) {
    // Stable, so entries that compare equal keep their relative order.
    std::stable_sort(entries_.begin(), entries_.end(), [](const TEntry& a, const TEntry& b) {
      return CompareListText(a.Text, b.Text) < 0;
    });
    Changed();
  }
}

void TStringList::SetEntries(std::vector<TEntry> entries) {
  if (sorted_) {
    // Entries go in one at a time, so the first of several equal texts is the one kept, with its
    // data.
    entries_.clear();
    for (TEntry& e : entries) {
      bool found = false;
      const int position = SortedPosition(e.Text, found);
      if (!found) entries_.insert(entries_.begin() + position, std::move(e));
    }
  } else {
    entries_ = std::move(entries);
  }
  Changed();
}

QString TStringList::Text() const {
  QString text;
  for (const TEntry& e : entries_) {
    text += e.Text;
    text += QLatin1String("\r\n");
  }
  return text;
}

// A line break closes a line even when the line is empty: "a\r\n\nb" gives "a", "" and "b". All
// entries get the data value 0.
void TStringList::SetText(const QString& text) {
  std::vector<TEntry> lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    lines.push_back(TEntry{text.mid(start, i - start), 0});
    // CR LF is one break; without skipping the LF it would add an empty entry.
    if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < n) lines.push_back(TEntry{text.mid(start), 0});
  SetEntries(std::move(lines));
}

namespace {

bool NeedsQuotes(const QString& text) {
  for (QChar c : text)
    if (c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('"')) return true;
  return false;
}

// Gives 0 past the end, so a look at the next character needs no check of its own.
inline char16_t At(const QString& s, qsizetype i) {
  return i < s.size() ? s.at(i).unicode() : u'\0';
}

// Outside quotes every code 0..32 separates entries, U+0000 included: it is a character of the
// text here, not its end, so the position is checked against the size rather than At's 0.
inline bool IsBlankAt(const QString& s, qsizetype i) {
  return i < s.size() && s.at(i).unicode() <= 32;
}

}  // namespace

QString TStringList::CommaText() const {
  // A single empty entry would otherwise come out as the empty text, which reads back as a list
  // without entries.
  if (entries_.size() == 1 && entries_.front().Text.isEmpty()) return QStringLiteral("\"\"");
  QString result;
  bool first = true;
  for (const TEntry& e : entries_) {
    if (!first) result += QLatin1Char(',');
    first = false;
    // Quotes keep blanks and commas from splitting the entry on reading: the text a "b" is written
    // as "a ""b""".
    if (NeedsQuotes(e.Text)) {
      QString quoted = e.Text;
      quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
      result += QLatin1Char('"') + quoted + QLatin1Char('"');
    } else {
      result += e.Text;
    }
  }
  return result;
}

// Blanks separate entries as commas do, so "a b,c" gives three entries, while "a,,b" has an empty
// one in the middle. A quote counts as such only at the start of an entry; inside an unquoted one
// it is an ordinary character.
void TStringList::SetCommaText(const QString& text) {
  std::vector<TEntry> items;
  qsizetype p = 0;
  while (IsBlankAt(text, p)) ++p;
  while (p < text.size()) {
    QString item;
    if (At(text, p) == u'"') {
      // A quoted entry: doubled quotes stand for one; it ends at the closing quote (or the text).
      ++p;
      while (p < text.size()) {
        if (At(text, p) == u'"') {
          if (At(text, p + 1) == u'"') {
            item += QLatin1Char('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text.at(p++);
      }
    } else {
      const qsizetype begin = p;
      while (p < text.size() && At(text, p) > 32 && At(text, p) != u',') ++p;
      item = text.mid(begin, p - begin);
    }
    items.push_back(TEntry{item, 0});
    while (IsBlankAt(text, p)) ++p;
    if (At(text, p) == u',') {
      if (p + 1 >= text.size()) items.push_back(TEntry{});  // a final "," ends with an empty entry
      do ++p;
      while (IsBlankAt(text, p));
    }
    if (p >= text.size()) break;
  }
  SetEntries(std::move(items));
}

// A failed read surfaces as EListError and leaves the list as it was. The byte-order mark is cut
// off before decoding, so it does not end up in the first entry.
void TStringList::LoadFromFile(const QString& fileName) {
  QByteArray bytes;
  try {
    bytes = ReadRegularFile(fileName);
  } catch (const Exception& e) {
    throw EListError(e.Message());
  }
  QString text;
  TFileEncoding encoding;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    encoding = TFileEncoding::UTF8BOM;
    text = QString::fromUtf8(bytes.mid(3));
  } else if (bytes.startsWith("\xFF\xFE")) {
    encoding = TFileEncoding::UTF16LE;
    text = QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
  } else if (bytes.startsWith("\xFE\xFF")) {
    encoding = TFileEncoding::UTF16BE;
    text = QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
  } else {
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
    // Pure ASCII is valid UTF-8 too but counts as Legacy, so only a file with other characters
    // that form valid UTF-8 is written back as UTF-8 without a mark.
    encoding = ascii || !IsValidUtf8(bytes) ? TFileEncoding::Legacy : TFileEncoding::UTF8;
    text = DecodeUtf8OrLegacy(bytes);
  }
  SetText(text);
  encoding_ = encoding;
}

void TStringList::SaveToFile(const QString& fileName) const {
  const QString text = Text();
  TFileEncoding encoding = encoding_;
  // Falls back to UTF-8 with its mark, by which LoadFromFile recognizes it again. Only the local
  // choice changes, not the encoding the list remembers.
  if (encoding == TFileEncoding::None ||
      (encoding == TFileEncoding::Legacy && !FitsLegacyCodePage(text)))
    encoding = FitsLegacyCodePage(text) ? TFileEncoding::Legacy : TFileEncoding::UTF8BOM;
  QByteArray bytes;
  switch (encoding) {
    case TFileEncoding::UTF8BOM:
      bytes = "\xEF\xBB\xBF" + text.toUtf8();
      break;
    case TFileEncoding::UTF8:
      bytes = text.toUtf8();
      break;
    case TFileEncoding::UTF16LE:
      // The encoder writes no byte-order mark by default, so it is put in front by hand.
      bytes = "\xFF\xFE" + QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(text));
      break;
    case TFileEncoding::UTF16BE:
      bytes = "\xFE\xFF" + QByteArray(QStringEncoder(QStringEncoder::Utf16BE)(text));
      break;
    default:
      bytes = ToLegacyCodePage(text);
      break;
  }
  RemoveSaveLeftovers(fileName);
  QSaveFile file(fileName);
  // The bytes go to a temporary file that replaces the target only in commit, which is reached
  // only after a complete write; on failure an existing file keeps its content.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw EListError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
}

void TStringList::BeginUpdate() { updateCount_.fetch_add(1, std::memory_order_acq_rel); }

void TStringList::EndUpdate() {
  // fetch_sub returns the count before the decrement, so 1 marks the outermost bracket. That test
  // comes first so that an inner EndUpdate does not clear the flag: two nested brackets around two
  // Add calls give one OnChange.
  if (updateCount_.fetch_sub(1, std::memory_order_acq_rel) == 1 && changed_.exchange(false) &&
      OnChange)
    OnChange();
}

// Outside a bracket OnChange runs right here, on the calling thread and before the changing method
// returns.
void TStringList::Changed() {
  if (updateCount_.load(std::memory_order_acquire) > 0) {
    changed_.store(true);
  } else if (OnChange) {
    OnChange();
  }
}

}  // namespace velora
