// Shared steps of the screen-object tests: an instance that is gone before the test's clock is,
// and what the system log holds.
#pragma once

#include "application/instance_services.h"
#include "application/logger.h"
#include "editors_test_support.h"
#include "gui/gui_test_support.h"

namespace velora::test {

// The core and core GUI modules (or the given ones) over `root`. At the end the instance is finalised and the test
// waits until no message or execution thread holds it any more, so that it goes on this thread,
// before a clock the test installed.
class TToolWindowInstance {
 public:
  explicit TToolWindowInstance(const QString& root, const TModuleClassList& classes = CoreGUIClasses()) {
    QDir().mkpath(root + QStringLiteral("/config"));
    instance = TInstanceData::Create(root, kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
  }
  ~TToolWindowInstance() {
    instance->Finalize();
    EXPECT_TRUE(RunEventsUntil([this] { return instance.use_count() == 1; }, 10000));
  }
  TToolWindowInstance(const TToolWindowInstance&) = delete;
  TToolWindowInstance& operator=(const TToolWindowInstance&) = delete;

  Ref<TInstanceData> instance;
};

// Whether a line of the instance's in-memory system log contains `part`.
inline bool SystemLogContains(const Ref<IInstanceData>& instance, const QString& part) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  Ref<ILogEntryList> entries = services ? services->GetLogger()->GetEntries() : nullptr;
  for (int i = 0; entries && i < entries->GetCount(); ++i)
    if (entries->GetItem(i)->GetMessage().contains(part)) return true;
  return false;
}

}  // namespace velora::test
