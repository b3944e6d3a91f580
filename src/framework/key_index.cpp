#include "framework/key_index.h"

#include "framework/exception.h"
#include "framework/text_table.h"

namespace velora {

TKeyIndex::TKeyIndex(const std::vector<QString>& keys) {
  if (keys.size() > 254) throw EListError(QStringLiteral("Too many keys"));
  // At most a quarter of the slots taken, so that a name that is no key mostly meets an empty
  // slot at once.
  size_t count = 16;
  while (count < keys.size() * 4) count *= 2;
  mask_ = count - 1;
  utf8Slots_.assign(count, 0);
  utf16Slots_.assign(count, 0);
  auto place = [this](std::vector<uint8_t>& table, size_t slot, size_t position) {
    while (table[slot] != 0) slot = (slot + 1) & mask_;
    table[slot] = uint8_t(position + 1);
  };
  utf8Texts_.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const QString& key = keys[i];
    if (Find(key) >= 0) throw EListError(QStringLiteral("Duplicate key: %1").arg(key));
    const QString kept = KeptText(key, TTextKind::Name);
    keys_.push_back(kept.isNull() ? key : kept);
    place(utf16Slots_, Slot(key.utf16(), size_t(key.size())), i);
    utf8Texts_.push_back(key.toUtf8());
  }
  // The views once the texts no longer move.
  for (const QByteArray& text : utf8Texts_) {
    utf8Keys_.emplace_back(text.constData(), size_t(text.size()));
    place(utf8Slots_, Slot(text.constData(), size_t(text.size())), utf8Keys_.size() - 1);
  }
}

}  // namespace velora
