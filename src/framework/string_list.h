// The plain string list under IStrings: an ordered sequence of entries, each a text with an
// unsigned 32-bit data value. It is not thread-safe on its own; TStringsAdapter guards it with a
// lock. Conventions every user of string lists relies on:
// - "name=value" entries: the name is the text before the first "=", the value the text after it;
//   an entry without "=" has an empty name and an empty value;
// - texts and names compare without regard to case;
// - a sorted list keeps ascending order, and adding a text equal to an entry adds nothing.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace velora {

// Compares texts and names as string lists do: without regard to case.
int CompareListText(const QString& a, const QString& b);

class TStringList {
 public:
  struct TEntry {
    QString Text;
    uint32_t Data = 0;
  };
  // The encoding a list was last read from a file in; SaveToFile writes it again.
  enum class TFileEncoding { None, Legacy, UTF8, UTF8BOM, UTF16LE, UTF16BE };

  TStringList() = default;
  TStringList(const TStringList& other);
  TStringList& operator=(const TStringList& other);

  int Count() const { return static_cast<int>(entries_.size()); }
  // Index errors raise EListError "List index out of bounds (%d)".
  const QString& Get(int index) const;
  uint32_t GetData(int index) const;
  // Replaces the text of an entry (a sorted list: raises EListError).
  void Put(int index, const QString& text);
  // Appends (a sorted list: inserts in order, nothing when an equal text exists); the position.
  int Add(const QString& text, uint32_t data = 0);
  // Inserts before `index`; index = Count appends (a sorted list: raises EListError).
  void Insert(int index, const QString& text, uint32_t data = 0);
  void Delete(int index);
  void Clear();
  void Exchange(int a, int b);
  int IndexOf(const QString& text) const;
  // The first entry whose name (text before "=") equals `name`; -1 when none.
  int IndexOfName(const QString& name) const;
  QString NameAt(int index) const;
  QString ValueAt(int index) const;
  QString Value(const QString& name) const;
  // Non-empty value: the first entry named `name` becomes "name=value" (keeping its data) or such
  // an entry is appended; empty value: the first entry named `name` is deleted.
  void SetValue(const QString& name, const QString& value);

  bool Sorted() const { return sorted_; }
  // Sorting takes effect at once; entries already equal stay.
  void SetSorted(bool sorted);

  const std::vector<TEntry>& Entries() const { return entries_; }
  // Replaces all entries (in a sorted list they are put in order, equal texts dropped).
  void SetEntries(std::vector<TEntry> entries);

  // Every entry followed by CR LF.
  QString Text() const;
  // The lines of `text`: lines end at CR LF, CR or LF; a final line break adds no empty entry.
  void SetText(const QString& text);
  QString CommaText() const;
  void SetCommaText(const QString& text);

  // Reads the lines of a text file: UTF-8 or UTF-16 by their byte-order mark, else UTF-8 when the
  // bytes are valid UTF-8, else the legacy code page. Raises EListError when it cannot be read.
  void LoadFromFile(const QString& fileName);
  // Writes the lines in the encoding last read; a list never read is written in the legacy code
  // page, or in UTF-8 with byte-order mark when a character does not fit it (nothing is lost).
  // The file is replaced atomically.
  void SaveToFile(const QString& fileName) const;
  TFileEncoding Encoding() const { return encoding_; }

  // The update bracket holds back change notifications (to a view showing the lines, say): the
  // outermost EndUpdate calls OnChange once when anything changed. The count may be moved from
  // any thread; the entries only under the owner's lock.
  void BeginUpdate();
  void EndUpdate();
  std::function<void()> OnChange;

 private:
  void CheckIndex(int index, int limit) const;
  int SortedPosition(const QString& text, bool& found) const;
  void Changed();

  std::vector<TEntry> entries_;
  bool sorted_ = false;
  TFileEncoding encoding_ = TFileEncoding::None;
  std::atomic<int> updateCount_{0};
  std::atomic<bool> changed_{false};
};

}  // namespace velora
