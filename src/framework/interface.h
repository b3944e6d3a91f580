// Root of every interface: interfaces are abstract classes that derive virtually from IInterface;
// references are std::shared_ptr<IFoo>, and "does it support IFoo?" is a dynamic cast (Supports).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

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
// in a small table of the cast's own. The program unloads no code that defines these classes, so
// a table address never comes to stand for another layout.
template <class To, class From>
To* InterfaceCast(From* p) {
  using namespace interface_cast_detail;
  if (!p) return nullptr;
  const void* complete = dynamic_cast<const void*>(p);
  const void* sourceTable = TableOf(p);
  const void* completeTable = TableOf(complete);
  constexpr std::size_t kSlots = 8;
  thread_local TCastEntry cache[kSlots];
  TCastEntry& entry = cache[(reinterpret_cast<std::uintptr_t>(sourceTable) >> 4) % kSlots];
  char* source = reinterpret_cast<char*>(const_cast<std::remove_const_t<From>*>(p));
  if (entry.sourceTable == sourceTable && entry.completeTable == completeTable)
    return entry.step == kFails ? nullptr : reinterpret_cast<To*>(source + entry.step);
  To* result = dynamic_cast<To*>(p);
  entry.sourceTable = sourceTable;
  entry.completeTable = completeTable;
  entry.step = result ? reinterpret_cast<const char*>(result) - source : kFails;
  return result;
}

// Queries `p` for another interface; empty when the object does not implement it.
template <class To, class From>
Ref<To> Supports(const Ref<From>& p) {
  To* result = InterfaceCast<To>(p.get());
  return result ? Ref<To>(p, result) : Ref<To>();
}

}  // namespace velora
