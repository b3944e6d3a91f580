// Longest common subsequence of two lists of object references. When a list is brought up to
// date from another version of itself, the items both versions share in the same order stay
// where they are and only the others are removed or inserted, so observers see the fewest changes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <unordered_map>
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

namespace lcs_detail {

// Lengths of the longest common subsequences of a[aBegin, aEnd) with every prefix of
// b[bBegin, bEnd) (forward), or of the reversed ranges (backward), in one row of memory.
template <class T, class Same>
std::vector<int32_t> LastRow(const std::vector<T>& a, size_t aBegin, size_t aEnd,
                             const std::vector<T>& b, size_t bBegin, size_t bEnd, bool backward,
                             Same& same) {
  const size_t m = bEnd - bBegin;
  std::vector<int32_t> row(m + 1, 0), previous(m + 1, 0);
  for (size_t s = 0; s < aEnd - aBegin; ++s) {
    const T& x = backward ? a[aEnd - 1 - s] : a[aBegin + s];
    std::swap(row, previous);
    row[0] = 0;
    for (size_t j = 1; j <= m; ++j) {
      const T& y = backward ? b[bEnd - j] : b[bBegin + j - 1];
      row[j] =
          same(x, y) ? previous[j - 1] + 1 : (previous[j] > row[j - 1] ? previous[j] : row[j - 1]);
    }
  }
  return row;
}

// A longest common subsequence in memory linear in the list lengths (divide and conquer), for
// differing parts too large for a full table.
template <class T, class Same>
void Halving(const std::vector<T>& a, size_t aBegin, size_t aEnd, const std::vector<T>& b,
             size_t bBegin, size_t bEnd, std::vector<T>& out, Same& same) {
  if (aBegin >= aEnd || bBegin >= bEnd) return;
  if (aEnd - aBegin == 1) {
    for (size_t j = bBegin; j < bEnd; ++j)
      if (same(a[aBegin], b[j])) {
        out.push_back(a[aBegin]);
        return;
      }
    return;
  }
  const size_t mid = aBegin + (aEnd - aBegin) / 2;
  const auto front = LastRow(a, aBegin, mid, b, bBegin, bEnd, false, same);
  const auto back = LastRow(a, mid, aEnd, b, bBegin, bEnd, true, same);
  const size_t m = bEnd - bBegin;
  size_t split = 0;
  int32_t best = -1;
  for (size_t j = 0; j <= m; ++j)
    if (front[j] + back[m - j] > best) {
      best = front[j] + back[m - j];
      split = j;
    }
  Halving(a, aBegin, mid, b, bBegin, bBegin + split, out, same);
  Halving(a, mid, aEnd, b, bBegin + split, bEnd, out, same);
}

}  // namespace lcs_detail

// Table cells (32-bit) above which the differing middle parts are solved in linear memory: a
// reshuffled list of some thousand items would otherwise need hundreds of megabytes at once.
inline constexpr size_t kLcsTableCellLimit = size_t(16) << 20;

namespace lcs_detail {

// The common part of both forms below: takes off the common prefix and suffix, and hands the
// differing middle parts to `solveMiddle` (appending their sequence to `result`), or to the
// linear-memory method when their table would exceed `tableCellLimit` cells.
template <class T, class Same, class SolveMiddle>
void Trimmed(const std::vector<T>& a, const std::vector<T>& b, std::vector<T>& result, Same& same,
             size_t tableCellLimit, SolveMiddle solveMiddle) {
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
  if (n > 0 && m > 0 && (n + 1) > tableCellLimit / (m + 1)) {
    Halving(a, aBegin, aEnd, b, bBegin, bEnd, result, same);
  } else if (n > 0 && m > 0) {
    solveMiddle(aBegin, aEnd, bBegin, bEnd, result);
  }
  result.insert(result.end(), a.end() - static_cast<std::ptrdiff_t>(suffix), a.end());
}

// The walk back through the table from its far corner, shared by both forms: `at(i, j)` is the
// length of a longest common sequence of the first i items of the middle of `a` and the first j
// of the middle of `b`.
template <class T, class Same, class At>
void WalkBack(const std::vector<T>& a, size_t aBegin, size_t n, const std::vector<T>& b,
              size_t bBegin, size_t m, Same& same, At at, std::vector<T>& result) {
  std::vector<T> middle;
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

}  // namespace lcs_detail

// Fills `result` with a longest sequence that occurs, in order, in both `a` and `b`, using
// `same` as equality. The common prefix and suffix are taken off first, so that the table
// covers only the differing middle parts (the usual case is a few changes in a long list).
// Where two choices are equally long, the walk back steps in `b` first, keeping the item that
// ends `a`: for [x, y] and [y, x] the result is [y]. Middle parts whose table would exceed
// `tableCellLimit` cells get a longest sequence of the same length from the linear-memory method,
// whose choice among equally long ones may differ.
template <class T, class Same>
void LongestCommonSubsequenceWith(const std::vector<T>& a, const std::vector<T>& b,
                                  std::vector<T>& result, Same same,
                                  size_t tableCellLimit = kLcsTableCellLimit) {
  lcs_detail::Trimmed(a, b, result, same, tableCellLimit,
                      [&](size_t aBegin, size_t aEnd, size_t bBegin, size_t bEnd,
                          std::vector<T>& out) {
    const size_t n = aEnd - aBegin, m = bEnd - bBegin;
    const size_t width = m + 1;
    // Only the first row and column start at zero; every other cell is written before it is
    // read. Clearing a table of millions of cells first would cost as much as filling it.
    std::unique_ptr<int32_t[]> table(new int32_t[(n + 1) * width]);
    auto at = [&](size_t i, size_t j) -> int32_t& { return table[i * width + j]; };
    for (size_t j = 0; j <= m; ++j) at(0, j) = 0;
    for (size_t i = 1; i <= n; ++i) at(i, 0) = 0;
    for (size_t i = 1; i <= n; ++i)
      for (size_t j = 1; j <= m; ++j)
        at(i, j) = same(a[aBegin + i - 1], b[bBegin + j - 1])
                       ? at(i - 1, j - 1) + 1
                       : (at(i - 1, j) > at(i, j - 1) ? at(i - 1, j) : at(i, j - 1));
    lcs_detail::WalkBack(a, aBegin, n, b, bBegin, m, same, at, out);
  });
}

// The same sequence as LongestCommonSubsequenceWith with `==` as equality, for lists of numbers
// (callers number their objects first): equal results, ties included, since the table is the
// same. Its rows are kept as bits, one per column, set where the length does not grow from the
// column before (the row update of Hyyroe's bit-parallel method, 64 columns per step), so the
// table takes a 32nd of the memory and a fraction of the time; a cell is the count of cleared
// bits before it.
inline void LongestCommonSubsequenceOfNumbers(const std::vector<int>& a, const std::vector<int>& b,
                                              std::vector<int>& result,
                                              size_t tableCellLimit = kLcsTableCellLimit) {
  auto same = [](int x, int y) { return x == y; };
  lcs_detail::Trimmed(a, b, result, same, tableCellLimit,
                      [&](size_t aBegin, size_t aEnd, size_t bBegin, size_t bEnd,
                          std::vector<int>& out) {
    const size_t n = aEnd - aBegin, m = bEnd - bBegin;
    const size_t words = (m + 63) / 64;
    // Where each number occurs in the middle of `b`, to build a row's match bits.
    std::unordered_map<int, std::vector<uint32_t>> columns;
    for (size_t j = 0; j < m; ++j) columns[b[bBegin + j]].push_back(uint32_t(j));
    // Row i (1..n) at rows[(i - 1) * words]; row 0 is all set.
    std::vector<uint64_t> rows(n * words), match(words, 0);
    std::vector<uint64_t> previous(words, ~uint64_t(0));
    for (size_t i = 0; i < n; ++i) {
      const auto found = columns.find(a[aBegin + i]);
      uint64_t* row = &rows[i * words];
      if (found == columns.end()) {
        std::copy(previous.begin(), previous.end(), row);
      } else {
        for (uint32_t j : found->second) match[j / 64] |= uint64_t(1) << (j % 64);
        uint64_t carry = 0;
        for (size_t w = 0; w < words; ++w) {
          const uint64_t v = previous[w], u = v & match[w];
          const uint64_t partial = v + u, sum = partial + carry;
          carry = (partial < v || sum < partial) ? 1 : 0;
          row[w] = sum | (v & ~u);
        }
        for (uint32_t j : found->second) match[j / 64] = 0;
      }
      std::copy(row, row + words, previous.begin());
    }
    auto at = [&](size_t i, size_t j) -> size_t {
      if (i == 0 || j == 0) return 0;
      const uint64_t* row = &rows[(i - 1) * words];
      size_t set = 0;
      for (size_t w = 0; w < j / 64; ++w) set += size_t(std::popcount(row[w]));
      if (j % 64) set += size_t(std::popcount(row[j / 64] & ((uint64_t(1) << (j % 64)) - 1)));
      return j - set;
    };
    lcs_detail::WalkBack(a, aBegin, n, b, bBegin, m, same, at, out);
  });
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
