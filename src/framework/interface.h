// Root of every interface: interfaces are abstract classes that derive virtually from IInterface;
// references are std::shared_ptr<IFoo>, and "does it support IFoo?" is a dynamic cast (Supports).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace velora {

class IInterface {
public:
  virtual ~IInterface() = default;
};

template <class T>
using Ref = std::shared_ptr<T>;

namespace interface_cast_detail {

// The outcome of one cast from a given place in a given object layout: the step from the source
// pointer to the result, or kFails.
struct TCastEntry {
  const void* sourceTable = nullptr;
  const void* completeTable = nullptr;
  std::ptrdiff_t step = 0;
};
inline constexpr std::ptrdiff_t kFails = PTRDIFF_MIN;

inline const void* TableOf(const void* object) {
  const void* table;
  std::memcpy(&table, object, sizeof table);
  return table;
}

}  // namespace interface_cast_detail

// dynamic_cast<To*>(p), remembered. The classes behind the interfaces derive from many interfaces
// through virtual bases, where the run-time cast walks the whole class graph at every call
// (thousands of instructions, and items and their lists cast on every load and every change). Its
// result depends only on the layout of the object, which the virtual table pointers of the source
// part and of the complete object identify (constructors and destructors switch to tables of their
// own), so the step from source to result is kept per such pair, per thread (no lock, no sharing),
// in a small table of the cast's own: sets of two, the last used first, so that two layouts cast
// in turn (an item and its list record, say) do not keep pushing each other out. The program
// unloads no code that defines these classes, so a table address never comes to stand for another
// layout.
template <class To, class From>
To* InterfaceCast(From* p) {
  using namespace interface_cast_detail;
  if (!p) return nullptr;
  const void* complete = dynamic_cast<const void*>(p);
  const void* sourceTable = TableOf(p);
  const void* completeTable = TableOf(complete);
  constexpr std::size_t kSets = 8;
  thread_local TCastEntry cache[kSets][2];
  // The table addresses' low bits are alike (alignment): a multiplicative hash spreads them.
  TCastEntry* set =
      cache[(std::uint64_t(reinterpret_cast<std::uintptr_t>(sourceTable)) * 0x9E3779B97F4A7C15ull) >> 61];
  char* source = reinterpret_cast<char*>(const_cast<std::remove_const_t<From>*>(p));
  for (int way = 0; way < 2; ++way)
    if (set[way].sourceTable == sourceTable && set[way].completeTable == completeTable) {
      const std::ptrdiff_t step = set[way].step;
      if (way == 1) std::swap(set[0], set[1]);
      return step == kFails ? nullptr : reinterpret_cast<To*>(source + step);
    }
  To* result = dynamic_cast<To*>(p);
  set[1] = set[0];
  set[0] = {sourceTable, completeTable, result ? reinterpret_cast<const char*>(result) - source : kFails};
  return result;
}

// Queries `p` for another interface; empty when the object does not implement it.
template <class To, class From>
Ref<To> Supports(const Ref<From>& p) {
  To* result = InterfaceCast<To>(p.get());
  return result ? Ref<To>(p, result) : Ref<To>();
}

}  // namespace velora
