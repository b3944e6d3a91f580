// Longest common subsequence of two lists of object references. When a list is brought up to
// date from another version of itself, the items both versions share in the same order stay
// where they are and only the others are removed or inserted, so observers see the fewest changes.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/interface.h"

namespace velora {

// Identity of the object behind an interface reference: two references to one object through
// different interfaces are the same object.
inline const void* ObjectIdentity(const IInterface* p) {
  return p ? dynamic_cast<const void*>(p) : nullptr;
}

template <class T>
inline bool SameObject(const Ref<T>& a, const Ref<T>& b) {
  return ObjectIdentity(a.get()) == ObjectIdentity(b.get());
}

// Fills `result` with a longest sequence that occurs, in order, in both `a` and `b`, using
// `same` as equality. The common prefix and suffix are taken off first, so that the table
// covers only the differing middle parts (the usual case is a few changes in a long list).
// Where two choices are equally long, the walk back steps in `b` first, keeping the item that
// ends `a`: for [x, y] and [y, x] the result is [y].
template <class T, class Same>
void LongestCommonSubsequenceWith(const std::vector<T>& a, const std::vector<T>& b,
                                  std::vector<T>& result, Same same) {
  result.clear();
  if (a.empty() || b.empty()) return;
  result.reserve(a.size() > b.size() ? a.size() : b.size());

  size_t aBegin = 0, bBegin = 0, aEnd = a.size(), bEnd = b.size();
  while (aBegin < aEnd && bBegin < bEnd && same(a[aBegin], b[bBegin])) {
    ++aBegin;
    ++bBegin;
  }
  size_t suffix = 0;
  while (aBegin < aEnd && bBegin < bEnd && same(a[aEnd - 1], b[bEnd - 1])) {
    --aEnd;
    --bEnd;
    ++suffix;
  }
  result.insert(result.end(), a.begin(), a.begin() + static_cast<std::ptrdiff_t>(aBegin));

  const size_t n = aEnd - aBegin, m = bEnd - bBegin;
  if (n > 0 && m > 0) {
    const size_t width = m + 1;
    std::vector<int32_t> table((n + 1) * width, 0);
    auto at = [&](size_t i, size_t j) -> int32_t& { return table[i * width + j]; };
    for (size_t i = 1; i <= n; ++i)
      for (size_t j = 1; j <= m; ++j)
        at(i, j) = same(a[aBegin + i - 1], b[bBegin + j - 1])
                       ? at(i - 1, j - 1) + 1
                       : (at(i - 1, j) > at(i, j - 1) ? at(i - 1, j) : at(i, j - 1));
    std::vector<T> middle;
    middle.reserve(static_cast<size_t>(at(n, m)));
    size_t i = n, j = m;
    while (i > 0 && j > 0) {
      if (same(a[aBegin + i - 1], b[bBegin + j - 1])) {
        middle.push_back(a[aBegin + i - 1]);
        --i;
        --j;
      } else if (at(i, j - 1) < at(i - 1, j)) {
        --i;
      } else {
        --j;
      }
    }
    result.insert(result.end(), middle.rbegin(), middle.rend());
  }
  result.insert(result.end(), a.end() - static_cast<std::ptrdiff_t>(suffix), a.end());
}

// The sequence for lists of interface references; items are equal only when they are the same
// object.
inline void LongestCommonSubsequence(const std::vector<Ref<IInterface>>& a,
                                     const std::vector<Ref<IInterface>>& b,
                                     std::vector<Ref<IInterface>>& result) {
  LongestCommonSubsequenceWith(
      a, b, result,
      [](const Ref<IInterface>& x, const Ref<IInterface>& y) { return SameObject(x, y); });
}

}  // namespace velora
