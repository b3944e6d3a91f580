// The running studio instance as the object core sees it. The instance itself (its configuration,
// factory, logger, lists and services) is built by the application layer, which implements this
// interface and adds to it; the object core needs only the message dispatcher.
#pragma once

#include "framework/interface.h"

namespace velora {

class IMessageDispatcher;
class IInstanceStorageOptions;

class IInstanceData : public virtual IInterface {
public:
  // The instance's one message dispatcher; it lives as long as the instance.
  virtual IMessageDispatcher* GetMessageDispatcher() = 0;
  // The storage options the instance offers beside this interface, or nullptr. Every stored time
  // value asks for them, so instances that offer them answer without a cross cast.
  virtual IInstanceStorageOptions* GetStorageOptions();
};

// The instance's choices of stored forms that the object core follows; the application's instance
// implements it beside IInstanceData, and without it the current forms apply.
class IInstanceStorageOptions : public virtual IInterface {
public:
  // Time values are stored as 100-nanosecond units (the instance's compatibility option).
  virtual bool GetCompat3x() = 0;
};

inline IInstanceStorageOptions* IInstanceData::GetStorageOptions() {
  return dynamic_cast<IInstanceStorageOptions*>(this);
}

}  // namespace velora
