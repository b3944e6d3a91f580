// Positions of a fixed set of keys, for readers that look up a key for every name they meet: the
// fields of a class for each element or member of every stored object, the kinds of an item's cue
// markers. The tables are hashed on a name's length and its first and last units only, which
// already tell such keys apart, so that a name is read once, by the comparison that confirms it.
// Made once; any thread may read it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace velora {

class TKeyIndex {
public:
  TKeyIndex() = default;
  // Distinct keys, at most 254; a key's position is its index here. A key given twice raises
  // EListError.
  explicit TKeyIndex(const std::vector<QString>& keys);

  // The position of the key equal to the name, or -1.
  int Find(QStringView name) const {
    const size_t size = size_t(name.size());
    for (size_t slot = Slot(name.utf16(), size);; slot = (slot + 1) & mask_) {
      const int entry = utf16Slots_[slot];
      if (entry == 0) return -1;
      const QStringView key = keys_[size_t(entry - 1)];
      // A name read from a tree is most often the very text kept for the key.
      if (size_t(key.size()) == size &&
          (key.utf16() == name.utf16() || std::memcmp(key.utf16(), name.utf16(), size * sizeof(char16_t)) == 0))
        return entry - 1;
    }
  }
  // The same for a UTF-8 name of `size` bytes (as the XML engine holds names).
  int FindUtf8(const char* name, size_t size) const {
    for (size_t slot = Slot(name, size);; slot = (slot + 1) & mask_) {
      const int entry = utf8Slots_[slot];
      if (entry == 0) return -1;
      const std::string_view key = utf8Keys_[size_t(entry - 1)];
      if (key.size() == size && std::memcmp(key.data(), name, size) == 0) return entry - 1;
    }
  }
  int FindUtf8(const char* name) const { return FindUtf8(name, std::strlen(name)); }
  // The key at a position as UTF-8, NUL-terminated.
  const char* KeyUtf8(int position) const { return utf8Keys_[size_t(position)].data(); }

private:
  template <class Unit>
  size_t Slot(const Unit* name, size_t size) const {
    using U = std::make_unsigned_t<Unit>;
    const uint32_t first = size ? U(name[0]) : 0, last = size ? U(name[size - 1]) : 0;
    const uint32_t h = (uint32_t(size) * 0x9E3779B1u) ^ (first * 0x85EBCA77u) ^ (last * 0xC2B2AE3Du);
    return size_t(h ^ (h >> 15)) & mask_;
  }

  // A position plus one in each slot, 0 for an empty slot; a table of one empty slot finds nothing.
  std::vector<uint8_t> utf8Slots_ = {0}, utf16Slots_ = {0};
  size_t mask_ = 0;
  // The keys as compared: the UTF-8 forms (views of utf8Texts_), and the texts over the memory
  // kept for the process where the table kept them, which member names read from a tree share.
  std::vector<QByteArray> utf8Texts_;
  std::vector<std::string_view> utf8Keys_;
  std::vector<QString> keys_;
};

}  // namespace velora
