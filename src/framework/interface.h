// Root of every interface: interfaces are abstract classes that derive virtually from IInterface;
// references are std::shared_ptr<IFoo>, and "does it support IFoo?" is a dynamic_pointer_cast.
#pragma once

#include <memory>

namespace velora {

class IInterface {
public:
  virtual ~IInterface() = default;
};

template <class T>
using Ref = std::shared_ptr<T>;

// Queries `p` for another interface; empty when the object does not implement it.
template <class To, class From>
Ref<To> Supports(const Ref<From>& p) {
  return std::dynamic_pointer_cast<To>(p);
}

}  // namespace velora
