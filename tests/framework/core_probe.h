// An update object with a queue of a chosen kind that records what its handlers see, for tests of
// message delivery.
#pragma once

#include "core_test_support.h"
#include "framework/message_queue.h"
#include "framework/threads.h"
#include "framework/update_object.h"

#include <atomic>
#include <functional>
#include <memory>

namespace velora::test {

enum class TQueueKind { Default, Thread, GUI };

inline std::unique_ptr<TMessageQueue> NewQueue(TQueueKind kind, IMessageDispatcher& dispatcher,
                                               const QString& owner, bool catchAll = false,
                                               bool polling = false) {
  switch (kind) {
    case TQueueKind::Default: return std::make_unique<TDefaultMessageQueue>(dispatcher, owner, catchAll);
    case TQueueKind::Thread: return std::make_unique<TThreadMessageQueue>(dispatcher, owner, catchAll, tpNormal);
    case TQueueKind::GUI: return std::make_unique<TVCLMessageQueue>(dispatcher, owner, catchAll, polling);
  }
  return nullptr;
}

class TQueueProbe : public TUpdateObject {
public:
  TQueueProbe(Ref<IInstanceData> instance, TQueueKind kind, Ref<IMutex> sharedLock = nullptr)
      : TUpdateObject(std::move(instance), std::move(sharedLock)), kind_(kind) {}
  ~TQueueProbe() override {
    MarkDeleting();
    destroyed->store(true);
  }

  // Shared, so that a test can still read them after the probe is gone.
  std::shared_ptr<TMessageRecorder> handled = std::make_shared<TMessageRecorder>();
  std::shared_ptr<TMessageRecorder> handledEx = std::make_shared<TMessageRecorder>();
  std::shared_ptr<std::atomic<int>> batches = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> destroyed = std::make_shared<std::atomic<bool>>(false);
  // Runs inside HandleMessage; set before messages are posted.
  std::function<void(const Ref<IBaseMessage>&)> onHandle;

  using TUpdateObject::fChanged;

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override {
    return NewQueue(kind_, *GetMessageDispatcher(), ClassName());
  }
  void HandleMessage(const Ref<IBaseMessage>& message) override {
    handled->Add(message);
    if (onHandle) onHandle(message);
  }
  void HandleMessageEx(const Ref<IBaseMessage>& message, int remaining, bool isLast) override {
    handledEx->Add(message, remaining, isLast);
  }
  void MessagesProcessed() override { ++*batches; }

private:
  TQueueKind kind_;
};

}  // namespace velora::test
