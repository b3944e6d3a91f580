// Message queues: every object that receives messages owns one. A queue registers with the
// dispatcher under a handle, stores what the dispatcher hands it and delivers the messages one by
// one to its owner on a consumer thread of its kind:
// - TDefaultMessageQueue: all default queues share the "DispatchThread", which serves them one
//   message at a time in the order the messages arrived;
// - TThreadMessageQueue: a thread of its own, "MessageThread <owner class>";
// - TVCLMessageQueue: delivery on the Qt main (GUI) thread.
#pragma once

#include "framework/message_dispatcher.h"

#include <QString>
#include <functional>
#include <memory>

namespace velora {

class IObservable;
class TSimpleThread;

// First handler called per message.
using TMessageEvent = std::function<void(const Ref<IBaseMessage>& message)>;
// Second handler: also the number of messages still queued and whether this one ends a batch.
using TMessageExEvent =
    std::function<void(const Ref<IBaseMessage>& message, int remaining, bool isLast)>;

// Ends message delivery for the whole process, in a fixed order: from now on no queue takes or
// delivers a message; then the shared "DispatchThread" is stopped and joined, then every
// "MessageThread" of a thread queue and every dispatcher's "DelayThread", each after the handler
// or round it is in (a thread is not joined by itself). It runs at process exit (registered with
// atexit when the first queue or dispatcher is made), before anything the threads use goes; an
// orderly shut-down may call it earlier. Queues and dispatchers freed afterwards, by static
// destructors too, still go safely: the dispatch layer is never freed.
void StopMessageDelivery();
// True once StopMessageDelivery has begun.
bool MessageDeliveryStopped();
// The threads StopMessageDelivery joins besides the queues' own (a dispatcher's delay thread).
// The owner unregisters before it joins and frees the thread.
void RegisterMessageThread(const std::shared_ptr<TSimpleThread>& thread);
void UnregisterMessageThread(const TSimpleThread* thread);

// Base of the three kinds. The owner creates and frees its queue; handlers are bound once after
// creation. A queue may be destroyed from inside its own handler: it stops taking messages at
// once, and its consumer finishes the running handler and lets the queue go.
class TMessageQueue {
public:
  virtual ~TMessageQueue();
  TMessageQueue(const TMessageQueue&) = delete;
  TMessageQueue& operator=(const TMessageQueue&) = delete;

  TMessageHandle GetHandle() const { return handle_; }
  // Binds the handlers; any thread may call it, also while messages arrive.
  void SetHandlers(TMessageEvent onMessage, TMessageExEvent onMessageEx);

  // Observe `object`: its change messages are posted to this queue (nothing when it is empty).
  void BeginObserve(const Ref<IObservable>& object);
  void EndObserve(const Ref<IObservable>& object);
  // Receive every broadcast of this message type.
  void SubscribeToMessage(const QString& messageType);

  // Number of messages not yet delivered.
  int Count() const;

  // Shared with the dispatcher and the consumer, so that the running handler may free the queue.
  struct Core;

protected:
  TMessageQueue(IMessageDispatcher& dispatcher, QString ownerClassName, bool catchAll);
  // Each kind calls Register at the end of its constructor, once its consumer can be woken, and
  // Unregister first in its destructor, before it stops its consumer.
  void Register(std::function<void(const std::shared_ptr<Core>&)> wakeConsumer);
  void Unregister();

  const std::shared_ptr<Core>& core() const { return core_; }

private:
  IMessageDispatcher& dispatcher_;
  std::shared_ptr<Core> core_;
  TMessageHandle handle_ = 0;
  bool registered_ = false;
};

// Served by the process-wide "DispatchThread": hundreds of lists and items share one thread.
class TDefaultMessageQueue final : public TMessageQueue {
public:
  TDefaultMessageQueue(IMessageDispatcher& dispatcher, const QString& ownerClassName, bool catchAll = false);
  // Waits while the "DispatchThread" is inside this queue's handler, unless it is that thread.
  ~TDefaultMessageQueue() override;
};

// Served by a thread of its own named "MessageThread <owner class>", at `priority`
// (TThreadPriority; the logger, the playback controls and the instance's execution queue pass 2).
class TThreadMessageQueue final : public TMessageQueue {
public:
  TThreadMessageQueue(IMessageDispatcher& dispatcher, const QString& ownerClassName, bool catchAll = false,
                      int priority = 3);
  ~TThreadMessageQueue() override;

private:
  std::shared_ptr<TSimpleThread> thread_;
};

// Served on the Qt main thread: a wake-up is a posted event, and the thread alternates between its
// other events and batches of messages. With `polling` (the "MessageQueuePolling" option in section
// "Options" of category "Velora", default off) a 1000 ms timer also drains the queue, so a lost
// wake-up delays a message by a second at most. Needs a QCoreApplication. Destroyed on another
// thread, it waits while the main thread is inside its handler (so that thread must not be
// waiting for the destroying one).
class TVCLMessageQueue final : public TMessageQueue {
public:
  TVCLMessageQueue(IMessageDispatcher& dispatcher, const QString& ownerClassName, bool catchAll = false,
                   bool polling = false);
  ~TVCLMessageQueue() override;

  // The event type of the wake-up (tests drop it to simulate a lost wake-up).
  static int WakeEventType();

  class Receiver;

private:
  Receiver* receiver_;
};

}  // namespace velora
