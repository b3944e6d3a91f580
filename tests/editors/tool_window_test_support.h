// Shared steps of the screen-object tests: what the system log holds.
#pragma once

#include "application/instance_services.h"
#include "application/logger.h"

namespace velora::test {

// Whether a line of the instance's in-memory system log contains `part`.
inline bool SystemLogContains(const Ref<IInstanceData>& instance, const QString& part) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  Ref<ILogEntryList> entries = services ? services->GetLogger()->GetEntries() : nullptr;
  for (int i = 0; entries && i < entries->GetCount(); ++i)
    if (entries->GetItem(i)->GetMessage().contains(part)) return true;
  return false;
}

}  // namespace velora::test
