// The one message dispatcher of an instance: it knows every message queue by a handle and hands a
// message to one queue (post), to a queue after a delay (its "DelayThread"), or to every queue
// subscribed to the message's type plus every catch-all queue (broadcast).
#pragma once

#include "framework/interface.h"
#include "framework/message.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace velora {

using TMessageHandle = uint32_t;

// A queue's enqueue operation, as registered with the dispatcher.
using TMessageProc = std::function<void(const Ref<IBaseMessage>&)>;

class IMessageDispatcher : public virtual IInterface {
public:
  static constexpr const char* IID = "{E978F611-0B4A-4427-AC1F-EB44E0934AF2}";
  // Registers a queue's enqueue operation; returns its new handle (a positive 31-bit number).
  virtual TMessageHandle CreateQueue(TMessageProc proc, bool catchAll) = 0;
  // Forgets the handle with its subscriptions and its delayed messages.
  virtual void DeleteQueue(TMessageHandle handle) = 0;
  // Adds the handle to the subscribers of `messageType`; a repeated subscription changes nothing.
  virtual void SubscribeToMessage(TMessageHandle handle, const QString& messageType) = 0;
  // Hands the message to that queue; false when no queue has the handle.
  virtual bool PostMessage(TMessageHandle handle, const Ref<IBaseMessage>& message) = 0;
  // Hands the message to that queue `delayMs` milliseconds from now (negative: at once).
  virtual void PostMessageDelayed(TMessageHandle handle, int delayMs, const Ref<IBaseMessage>& message) = 0;
  // Hands the message to every subscriber of its type, then to every catch-all queue.
  virtual void BroadcastMessage(const Ref<IBaseMessage>& message) = 0;
  // Whether a broadcast of that type would reach any queue now (a subscriber or a catch-all).
  virtual bool HasBroadcastReceivers(const QString& messageType) = 0;
};

class TSimpleThread;
class TThreadControl;

// The dispatcher. Its owner (the instance) frees it after every queue registered with it.
class TMessageDispatcher : public IMessageDispatcher {
public:
  // `priority` is kept for the instance's "DispatchThreadPriority"; the "DelayThread" always runs
  // at normal priority.
  explicit TMessageDispatcher(uint32_t priority = 2);
  ~TMessageDispatcher() override;
  TMessageDispatcher(const TMessageDispatcher&) = delete;
  TMessageDispatcher& operator=(const TMessageDispatcher&) = delete;

  TMessageHandle CreateQueue(TMessageProc proc, bool catchAll) override;
  void DeleteQueue(TMessageHandle handle) override;
  void SubscribeToMessage(TMessageHandle handle, const QString& messageType) override;
  bool PostMessage(TMessageHandle handle, const Ref<IBaseMessage>& message) override;
  void PostMessageDelayed(TMessageHandle handle, int delayMs, const Ref<IBaseMessage>& message) override;
  void BroadcastMessage(const Ref<IBaseMessage>& message) override;
  bool HasBroadcastReceivers(const QString& messageType) override;

  // Number of delayed messages not yet handed over (for tests and diagnostics).
  int DelayedCount();

protected:
  // A handle candidate from 0 to 2147483646 (the shared generator); tests override it to force the
  // reuse of a handle.
  virtual TMessageHandle DrawHandle();

private:
  struct DelayEntry {
    TMessageHandle handle;
    Ref<IBaseMessage> message;
  };

  bool HandOver(TMessageHandle handle, const Ref<IBaseMessage>& message);  // dispatcher lock held
  // The bit of receivers_ that stands for messages of the type.
  static uint64_t ReceiverBit(const QString& messageType);
  // Recomputes receivers_ from the catch-all list and the subscriptions (dispatcher lock held).
  void UpdateReceivers();
  void DelayLoopRound(TThreadControl& thread);

  std::recursive_mutex mutex_;  // queue table, catch-all list, subscriptions
  std::unordered_map<TMessageHandle, TMessageProc> queues_;
  std::vector<TMessageHandle> catchAll_;
  QHash<QString, std::vector<TMessageHandle>> subscriptions_;
  // Every change object asks HasBroadcastReceivers at the end of each update, nearly always of a
  // type no one subscribes to: a type whose bit is clear here has no receiver, and the answer then
  // takes no lock. A bit set (all of them while a catch-all queue exists) leaves the answer to the
  // table. Recomputed under mutex_ whenever a queue or a subscription comes or goes; a bit may
  // stay set for a type whose receivers a broadcast found gone, until the next recomputation.
  std::atomic<uint64_t> receivers_{0};

  std::mutex delayMutex_;  // taken before mutex_, never after it
  std::multimap<int64_t, DelayEntry> delayQueue_;  // by due tick; equal ticks keep posting order
  std::shared_ptr<TSimpleThread> delayThread_;
  // Delayed messages posted and not yet seen by the delay thread: counted as work in flight until
  // the thread has taken their due times into its wait (framework/work_in_flight.h).
  std::atomic<int> unseenDelayed_{0};
};

}  // namespace velora
