#include "framework/natural_compare.h"

#include <algorithm>

namespace velora {

namespace {

// Reading past the end of a text gives the code 0, as for a zero-terminated text.
inline char16_t At(const QString& s, qsizetype i) {
  return i < s.size() ? s.at(i).unicode() : u'\0';
}

inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Runs that start with "0" compare left-aligned, digit by digit, like the digits of a fraction.
int CompareLeft(const QString& a, qsizetype pa, const QString& b, qsizetype pb) {
  for (;; ++pa, ++pb) {
    const char16_t ca = At(a, pa), cb = At(b, pb);
    const bool da = IsDigit(ca), db = IsDigit(cb);
    if (!da && !db) return 0;
    if (!da) return -1;
    if (!db) return +1;
    if (ca < cb) return -1;
    if (ca > cb) return +1;
  }
}

// Other runs compare right-aligned: the shorter number is the smaller. Runs of equal length are
// left to the character walk, which then decides digit by digit.
int CompareRight(const QString& a, qsizetype pa, const QString& b, qsizetype pb) {
  for (;; ++pa, ++pb) {
    const bool da = IsDigit(At(a, pa)), db = IsDigit(At(b, pb));
    if (!da && !db) return 0;
    if (!da) return -1;
    if (!db) return +1;
  }
}

}  // namespace

int StrNatCompare(const QString& a, const QString& b, bool caseSensitive) {
  qsizetype pa = 0, pb = 0;
  for (;;) {
    char16_t ca = At(a, pa), cb = At(b, pb);
    while (ca >= 1 && ca <= 32) ca = At(a, ++pa);
    while (cb >= 1 && cb <= 32) cb = At(b, ++pb);

    if (IsDigit(ca) && IsDigit(cb)) {
      const int result =
          (ca == u'0' || cb == u'0') ? CompareLeft(a, pa, b, pb) : CompareRight(a, pa, b, pb);
      if (result != 0) return result;
    }
    if (ca == 0 && cb == 0) return 0;
    if (!caseSensitive) {
      ca = QChar::toUpper(ca);
      cb = QChar::toUpper(cb);
    }
    if (ca < cb) return -1;
    if (ca > cb) return +1;
    ++pa;
    ++pb;
  }
}

void SortNatural(QStringList& list, bool caseSensitive) {
  // A merge sort: it stays within the list even if some texts compared inconsistently, where an
  // unguarded quicksort could run past the end.
  std::stable_sort(list.begin(), list.end(), [caseSensitive](const QString& x, const QString& y) {
    return StrNatCompare(x, y, caseSensitive) < 0;
  });
}

}  // namespace velora
