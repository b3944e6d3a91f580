// Texts that recur in every tree (member names, class names, kinds, short values) kept once for
// the whole process, in memory that is never given back, and handed out as QStrings over that
// memory: such a QString has no shared header, so copying and dropping it takes no locked
// operation and frees nothing, and a node holding only such texts has nothing to release.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <cstring>

namespace velora {

// What a text is, for its share of the table: values differ far more than names, so they may
// take only part of it and cannot crowd the names out.
enum class TTextKind { Name, Value };

// Looks a text up, adding it while the table has room. Answers the kept text (a QString over
// the table's memory), or a null QString when the text is not kept (too long, or the table is
// full): the caller makes its own copy then. The table is bounded in entries and characters, so
// a process reading arbitrary documents for months cannot grow it without limit. Safe on any
// thread; finding a text already kept takes no lock.
QString KeptText(QStringView text, TTextKind kind);
// The same for a caller that has the text's TextHash at hand (a reader that looks the text up in
// tables of its own first): the text is not hashed again.
QString KeptText(QStringView text, TTextKind kind, uint64_t hash);

// A hash of a text's code units, equal for equal texts, taken four units at a time: names and
// values are short, and hashing them unit by unit cost more than the lookups it serves.
inline uint64_t TextHash(const char16_t* p, qsizetype n) noexcept {
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
  uint64_t h = uint64_t(n) * kMix;
  auto step = [&h](uint64_t word) {
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  };
  uint64_t word;
  if (n >= 4) {
    // Whole words, and the last four units as a word that may overlap the one before.
    const char16_t* last = p + n - 4;
    for (; p < last; p += 4) {
      std::memcpy(&word, p, sizeof word);
      step(word);
    }
    std::memcpy(&word, last, sizeof word);
  } else {
    word = 0;
    for (qsizetype i = 0; i < n; ++i) word = word << 16 | p[i];
  }
  step(word);
  h *= kMix;
  return h ^ (h >> 29);
}

// True when the QString holds no memory of its own (a null text, or one over memory that is not
// the string's: kept texts, literals): dropping it releases nothing.
inline bool HoldsNoMemory(const QString& text) noexcept {
  return const_cast<QString&>(text).data_ptr().d_ptr() == nullptr;
}

// Frees the text's memory at once when this QString is its only holder, and leaves the QString
// null: for the end of a tree's memory, whose texts are mostly its own by then (the objects read
// from it are dropped before it). With one holder the count cannot change under another thread
// (nobody else holds the text to copy it from), so the locked decrement every QString's drop
// makes is not needed; a text shared with others is left to the QString's own drop.
inline void DropOwnText(QString& text) noexcept {
  QArrayDataPointer<char16_t>& data = text.data_ptr();
  if (!data.d || data.d->ref_.loadAcquire() != 1) return;
  QTypedArrayData<char16_t>::deallocate(data.d);
  data.d = nullptr;
  data.ptr = nullptr;
  data.size = 0;
}

}  // namespace velora
