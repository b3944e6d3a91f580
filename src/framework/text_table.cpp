#include "framework/text_table.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace velora {

namespace {

// An entry is written once, before it is published in its slot, and never changed or freed.
struct TEntry {
  int32_t length;
  char16_t text[1];  // length characters and a terminating zero
};

// A slot: its entry's hash beside the entry, so that a search does not visit the entries it
// passes. The hash is written before the entry is published and never changes.
struct TSlot {
  std::atomic<const TEntry*> entry{nullptr};
  uint32_t hash = 0;
};

// A used slot's mark: eight bits of its entry's hash, never zero (zero marks a free slot).
inline uint8_t MarkOf(uint64_t hash) noexcept {
  const uint8_t mark = uint8_t(hash >> 56);
  return mark != 0 ? mark : 1;
}

// Open addressing over a fixed array of slots, at most half of them used, so that a search ends
// at a free slot after a few steps. A search walks the slots' marks, a byte each, and visits a
// slot only where the mark matches: most texts a reader looks for are not kept (the titles and
// numbers of a playlist), and their searches then stay within a few kilobytes that the caches
// hold, where the slots themselves would be a cache miss each. Readers load the marks and slots
// without a lock; writers add under the lock and set a slot's mark after its entry, and a slot
// once set keeps its entry, so a reader that meets a free slot may only miss a text being added
// at that moment (it then takes the lock and finds it).
class TTextTable {
public:
  static constexpr uint32_t kSlots = 1u << 13;
  static constexpr uint32_t kMaxEntries = kSlots / 2;
  // Values may take up to three quarters of the entries; names the rest and whatever values
  // leave.
  static constexpr uint32_t kMaxValueEntries = kMaxEntries / 4 * 3;
  static constexpr size_t kMaxCharacters = 64 * 1024;
  static constexpr qsizetype kMaxNameLength = 64;
  static constexpr qsizetype kMaxValueLength = 24;

  static bool Keeps(qsizetype n, TTextKind kind) noexcept {
    return n > 0 && n <= (kind == TTextKind::Name ? kMaxNameLength : kMaxValueLength);
  }

  // A text of a length the table keeps, with its TextHash.
  QString Find(const char16_t* p, qsizetype n, uint64_t hash, TTextKind kind) {
    const uint8_t mark = MarkOf(hash);
    for (uint32_t i = uint32_t(hash) & (kSlots - 1);; i = (i + 1) & (kSlots - 1)) {
      const uint8_t m = marks_[i].load(std::memory_order_acquire);
      if (m == 0) break;
      if (m != mark) continue;
      const TEntry* e = slots_[i].entry.load(std::memory_order_acquire);
      if (slots_[i].hash == uint32_t(hash >> 32) && Same(e, p, n)) return Text(e);
    }
    if (full_[int(kind)].load(std::memory_order_relaxed)) return {};
    return Add(p, n, hash, kind);
  }

private:
  static bool Same(const TEntry* e, const char16_t* p, qsizetype n) noexcept {
    if (e->length != n) return false;
    for (qsizetype i = 0; i < n; ++i)
      if (e->text[i] != p[i]) return false;
    return true;
  }
  static QString Text(const TEntry* e) {
    return QString::fromRawData(reinterpret_cast<const QChar*>(e->text), e->length);
  }

  QString Add(const char16_t* p, qsizetype n, uint64_t hash, TTextKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t i = uint32_t(hash) & (kSlots - 1);
    for (;; i = (i + 1) & (kSlots - 1)) {
      const TEntry* e = slots_[i].entry.load(std::memory_order_relaxed);
      if (!e) break;
      if (slots_[i].hash == uint32_t(hash >> 32) && Same(e, p, n)) return Text(e);  // added meanwhile
    }
    const bool value = kind == TTextKind::Value;
    if (entries_ == kMaxEntries || characters_ + size_t(n) > kMaxCharacters ||
        (value && valueEntries_ == kMaxValueEntries)) {
      // Once a kind has no room, its texts are no longer searched for under the lock.
      full_[int(kind)].store(true, std::memory_order_relaxed);
      if (!value) full_[int(TTextKind::Value)].store(true, std::memory_order_relaxed);
      return {};
    }
    auto* e = static_cast<TEntry*>(Take(offsetof(TEntry, text) + (size_t(n) + 1) * sizeof(char16_t)));
    e->length = int32_t(n);
    std::memcpy(e->text, p, size_t(n) * sizeof(char16_t));
    e->text[n] = 0;
    slots_[i].hash = uint32_t(hash >> 32);
    slots_[i].entry.store(e, std::memory_order_release);
    marks_[i].store(MarkOf(hash), std::memory_order_release);
    ++entries_;
    characters_ += size_t(n);
    if (value) ++valueEntries_;
    return Text(e);
  }

  // Memory for the entries, in blocks that are never freed (they are bounded with the table).
  void* Take(size_t size) {
    size = (size + alignof(TEntry) - 1) & ~(alignof(TEntry) - 1);
    if (size > size_t(end_ - next_)) {
      constexpr size_t kBlock = 16 * 1024;
      next_ = static_cast<char*>(::operator new(kBlock));
      end_ = next_ + kBlock;
    }
    void* at = next_;
    next_ += size;
    return at;
  }

  std::atomic<uint8_t> marks_[kSlots] = {};
  TSlot slots_[kSlots];
  std::atomic<bool> full_[2] = {};
  std::mutex mutex_;
  uint32_t entries_ = 0;
  uint32_t valueEntries_ = 0;
  size_t characters_ = 0;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace

namespace {

TTextTable& Table() {
  // Never destroyed: the texts handed out stay valid until the process ends, whatever ends first.
  static TTextTable* const table = new TTextTable;
  return *table;
}

}  // namespace

QString KeptText(QStringView text, TTextKind kind) {
  if (!TTextTable::Keeps(text.size(), kind)) return {};
  return Table().Find(text.utf16(), text.size(), TextHash(text.utf16(), text.size()), kind);
}

QString KeptText(QStringView text, TTextKind kind, uint64_t hash) {
  if (!TTextTable::Keeps(text.size(), kind)) return {};
  return Table().Find(text.utf16(), text.size(), hash, kind);
}

}  // namespace velora
