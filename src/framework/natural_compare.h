// The natural ordering of texts that string lists and list views sort by: numbers compare by
// value ("file9" before "file10"), whitespace never counts, and a number that starts with "0" is
// compared as a fraction ("1.05" before "1.5", "007" before "7").
#pragma once

#include <QString>
#include <QStringList>

namespace velora {

// -1, 0 or +1. Without caseSensitive letters compare by their upper-case forms.
int StrNatCompare(const QString& a, const QString& b, bool caseSensitive);

// Sorts `list` in natural order (not stable: texts that compare equal end in any order).
void SortNatural(QStringList& list, bool caseSensitive = false);

}  // namespace velora
