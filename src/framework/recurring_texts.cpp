#include "framework/recurring_texts.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/xml_document.h"

namespace velora {

namespace {

// Whether UTF-8 bytes read as XMLTextToString reads them give the units `units`: for ASCII only,
// where a byte is a unit. A text beyond ASCII is never found equal, and is made anew. Blocks of
// eight and four overlap at the end rather than read past it.
inline bool SameASCII(const char16_t* units, const char* bytes, size_t size) {
  if (size >= 8) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto same8 = [&](size_t at) {
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + at));
      const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
      return (_mm_movemask_epi8(b) & 0xff) == 0 &&
             _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_unpacklo_epi8(b, zero), u)) == 0xffff;
    };
    for (size_t i = 0; i + 8 < size; i += 8)
      if (!same8(i)) return false;
    return same8(size - 8);
#endif
  } else if (size >= 4) {
    // Four bytes widened in a register and compared with four units at once.
    auto same4 = [&](size_t at) {
      uint32_t b;
      std::memcpy(&b, bytes + at, sizeof b);
      if ((b & 0x80808080u) != 0) return false;
      uint64_t u;
      std::memcpy(&u, units + at, sizeof u);
      uint64_t widened = 0;
      if constexpr (std::endian::native == std::endian::little) {
        widened = uint64_t(b & 0xffu) | uint64_t(b & 0xff00u) << 8 | uint64_t(b & 0xff0000u) << 16 |
                  uint64_t(b & 0xff000000u) << 24;
      } else {
        const unsigned char* c = reinterpret_cast<const unsigned char*>(bytes + at);
        const char16_t w[4] = {c[0], c[1], c[2], c[3]};
        std::memcpy(&widened, w, sizeof widened);
      }
      return widened == u;
    };
    return same4(0) && same4(size - 4);
  }
  for (size_t i = 0; i < size; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x80 || units[i] != b) return false;
  }
  return true;
}

inline const char16_t* UnitsOf(const QString& text) { return reinterpret_cast<const char16_t*>(text.constData()); }

// Texts that differ mostly differ at their end (the titles and numbers of one item after
// another), so the last unit, at `size` - 1, is looked at first.
inline bool EndsWith(const QString& text, size_t size, char byte) {
  const unsigned char b = static_cast<unsigned char>(byte);
  return b < 0x80 && UnitsOf(text)[size - 1] == b;
}

// The text last given out at each place, held so that the next text read there can be compared
// with it; fields by their descriptor's address. A place that shares its slot with another finds
// its text less often, nothing worse: texts are compared whole.
constexpr size_t kPlaceSlots = 32;
constexpr size_t kEntrySlots = 8;
constexpr size_t kRecentSets = 128;
constexpr size_t kLongest = 128;  // bytes of a text held

// A text held in a slot costs two reference counts per text read that does not match it (the
// slot lets go of its old text and takes the new one), and most places never see their text
// again (titles, numbers). A slot therefore counts the texts read there in a row that did not
// match, and after a few of them holds only every sixteenth: a place whose texts stop recurring
// costs a compare, and one whose texts start recurring again is found again within sixteen reads.
struct TSlot {
  QString text;
  uint8_t misses = 0;

  // Whether the text read now, which did not match, is to be held.
  bool HoldsNext() {
    misses = misses == 0xff ? 0xf0 : uint8_t(misses + 1);
    return misses < 4 || (misses & 15) == 0;
  }
};

// Besides the last text of each place, the texts held lately are found by their bytes: the values
// of a field that recur, but not one item after the other (the artists of a playlist, the years
// in its items' attributes), are shared as well. Texts whose bytes hash alike share a set of four,
// the one found or held last first, so that a few texts read in turn do not push each other out.
struct TRecentSet {
  static constexpr int kWays = 4;
  QString texts[kWays];

  // The text of the set that `same` finds equal, moved first; null when none is.
  template <class Same>
  const QString* Find(Same&& same) {
    for (int i = 0; i < kWays; ++i) {
      if (!same(texts[i])) continue;
      for (; i > 0; --i) texts[i].swap(texts[i - 1]);
      return &texts[0];
    }
    return nullptr;
  }
  // Holds `text` first; the text found or held longest ago goes.
  void Hold(const QString& text) {
    for (int i = kWays - 1; i > 0; --i) texts[i].swap(texts[i - 1]);
    texts[0] = QString(text);  // a count taken here, without the library's out-of-line assignment
  }
};

struct TLastTexts {
  TSlot places[kPlaceSlots];
  TSlot entries[kEntrySlots];
  TRecentSet recent[kRecentSets];
};

inline uint64_t Load8(const char* bytes) {
  uint64_t v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

inline uint32_t Load4(const char* bytes) {
  uint32_t v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// A hash of a text's bytes from its first and last eight (overlapping in a shorter text, so that
// every byte of one up to sixteen counts) and its size: texts that differ only further inside
// hash alike, which costs no more than a text not found.
inline uint64_t BytesHash(const char* bytes, size_t size) {
  uint64_t first = 0, last = 0;
  if (size >= 8) {
    first = Load8(bytes);
    last = Load8(bytes + size - 8);
  } else if (size >= 4) {
    first = Load4(bytes);
    last = Load4(bytes + size - 4);
  } else if (size > 0) {
    first = uint64_t(static_cast<unsigned char>(bytes[0])) | uint64_t(static_cast<unsigned char>(bytes[size / 2])) << 8 |
            uint64_t(static_cast<unsigned char>(bytes[size - 1])) << 16;
  }
  const uint64_t h = (first * 0x9E3779B97F4A7C15ull) ^ ((last + size) * 0xC2B2AE3D27D4EB4Full);
  return h ^ (h >> 29);
}

static_assert(kRecentSets == 128);
inline TRecentSet& RecentSet(TLastTexts& texts, uint64_t hash) {
  return texts.recent[(hash * 0x9E3779B97F4A7C15ull) >> 57];  // the top seven bits
}

// Reached through a plain pointer, which a thread reads without the check of first use that a
// thread-local object with a destructor takes on every access; the texts go with the thread, and
// a text read while the thread ends (by another thread-local object going) is not kept.
thread_local TLastTexts* tLastTexts = nullptr;
thread_local bool tLastTextsGone = false;

TLastTexts* MakeLastTexts() {
  if (tLastTextsGone) return nullptr;
  // On the heap: a thread-local object's room is taken by every thread, reading texts or not.
  struct TOwner {
    std::unique_ptr<TLastTexts> texts = std::make_unique<TLastTexts>();
    ~TOwner() {
      tLastTexts = nullptr;
      tLastTextsGone = true;
    }
  };
  thread_local TOwner owner;
  tLastTexts = owner.texts.get();
  return tLastTexts;
}

inline TLastTexts* LastTexts() {
  if (TLastTexts* texts = tLastTexts) [[likely]]
    return texts;
  return MakeLastTexts();
}

// An entry's text made straight from the bytes, in one allocation.
QString MakeEntry(const char* name, size_t nameSize, const char* value, size_t valueSize, qsizetype& nameLength) {
  QString text(static_cast<qsizetype>(nameSize + 1 + valueSize), Qt::Uninitialized);
  char16_t* out = reinterpret_cast<char16_t*>(text.data());
  const size_t units = XMLTextToUtf16(name, nameSize, out);
  out[units] = u'=';
  const size_t length = units + 1 + XMLTextToUtf16(value, valueSize, out + units + 1);
  if (length != size_t(text.size())) text.truncate(static_cast<qsizetype>(length));
  nameLength = static_cast<qsizetype>(units);
  return text;
}

// The text for a slot: the slot's own when `same` finds it equal; else, when the slot holds its
// next text, one held lately in the set that `hash()` picks; else `make()`, which the slot and
// that set then hold. A place whose texts stopped recurring looks among the recent texts only
// when it would hold. `found` says whether a held text was given out.
template <class Same, class Hash, class Make>
QString Recur(TLastTexts& texts, TSlot& slot, const Same& same, const Hash& hash, const Make& make, bool& found) {
  found = true;
  if (same(slot.text)) {
    slot.misses = 0;
    return slot.text;
  }
  found = false;
  if (!slot.HoldsNext()) return make();
  TRecentSet& recent = RecentSet(texts, hash());
  if (const QString* held = recent.Find(same)) {
    slot.misses = 0;
    found = true;
    return *held;
  }
  slot.text = make();
  recent.Hold(slot.text);
  return slot.text;
}

}  // namespace

QString RecurringXMLText(const void* place, const char* utf8, size_t size) {
  // The empty text takes no allocation in any case.
  TLastTexts* texts = size == 0 || size > kLongest ? nullptr : LastTexts();
  if (!texts) return XMLTextToString(utf8, size);
  static_assert(kPlaceSlots == 32);
  const uint64_t hash = uint64_t(reinterpret_cast<uintptr_t>(place)) * 0x9E3779B97F4A7C15ull;
  TSlot& slot = texts->places[hash >> 59];  // the top five bits
  auto same = [&](const QString& held) {
    return size_t(held.size()) == size && EndsWith(held, size, utf8[size - 1]) && SameASCII(UnitsOf(held), utf8, size);
  };
  bool found;
  return Recur(
      *texts, slot, same, [&] { return BytesHash(utf8, size); }, [&] { return XMLTextToString(utf8, size); }, found);
}

QString RecurringXMLEntry(size_t position, const char* name, size_t nameSize, const char* value, size_t valueSize,
                          qsizetype& nameLength) {
  const size_t size = nameSize + 1 + valueSize;
  TLastTexts* texts = position >= kEntrySlots || size > kLongest ? nullptr : LastTexts();
  if (!texts) return MakeEntry(name, nameSize, value, valueSize, nameLength);
  TSlot& slot = texts->entries[position];
  auto same = [&](const QString& held) {
    return size_t(held.size()) == size && EndsWith(held, size, value[valueSize - 1]) && UnitsOf(held)[nameSize] == u'=' &&
           SameASCII(UnitsOf(held), name, nameSize) && SameASCII(UnitsOf(held) + nameSize + 1, value, valueSize);
  };
  bool found;
  QString text = Recur(
      *texts, slot, same, [&] { return BytesHash(name, nameSize) * 31 + BytesHash(value, valueSize); },
      [&] { return MakeEntry(name, nameSize, value, valueSize, nameLength); }, found);
  // Found equal, the text is ASCII: the name is as long in units as in bytes.
  if (found) nameLength = qsizetype(nameSize);
  return text;
}

}  // namespace velora
