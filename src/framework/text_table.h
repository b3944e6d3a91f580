// Texts that recur in every tree (member names, class names, kinds, short values) kept once for
// the whole process, in memory that is never given back, and handed out as QStrings over that
// memory: such a QString has no shared header, so copying and dropping it takes no locked
// operation and frees nothing, and a node holding only such texts has nothing to release.
#pragma once

#include <QString>
#include <QStringView>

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
