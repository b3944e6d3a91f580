// The running studio instance as the object core sees it. The instance itself (its configuration,
// factory, logger, lists and services) is built by the application layer, which implements this
// interface and adds to it; the object core needs only the message dispatcher.
#pragma once

#include "framework/interface.h"

namespace velora {

class IMessageDispatcher;

class IInstanceData : public virtual IInterface {
public:
  // The instance's one message dispatcher; it lives as long as the instance.
  virtual IMessageDispatcher* GetMessageDispatcher() = 0;
};

}  // namespace velora
