#include "framework/message_dispatcher.h"

#include "base/clock.h"
#include "framework/error_log.h"
#include "framework/message_queue.h"
#include "framework/threads.h"
#include "framework/work_in_flight.h"

#include <algorithm>

namespace velora {

TMessageDispatcher::TMessageDispatcher(uint32_t /*priority*/) {
  delayThread_ = std::make_shared<TSimpleThread>(
      true, [this](TThreadControl& thread) {
        while (!thread.Terminated()) {
          DelayLoopRound(thread);
        }
      },
      QStringLiteral("DelayThread"));
  RegisterMessageThread(delayThread_);
  delayThread_->Start();
}

TMessageDispatcher::~TMessageDispatcher() {
  // The delay thread goes first: it is the one user of the tables that is not a queue.
  UnregisterMessageThread(delayThread_.get());
  delayThread_->Join();
  delayThread_.reset();
  for (int n = unseenDelayed_.exchange(0); n > 0; --n) EndWorkInFlight();
}

TMessageHandle TMessageDispatcher::DrawHandle() { return static_cast<TMessageHandle>(SystemRandom31()); }

TMessageHandle TMessageDispatcher::CreateQueue(TMessageProc proc, bool catchAll) {
  std::lock_guard lock(mutex_);
  TMessageHandle handle;
  // Handles are positive, so that 0 can stand for "no queue".
  do {
    handle = DrawHandle();
  } while (handle == 0 || queues_.count(handle) != 0);
  queues_.emplace(handle, std::move(proc));
  if (catchAll) {
    catchAll_.push_back(handle);
    UpdateReceivers();
  }
  return handle;
}

void TMessageDispatcher::DeleteQueue(TMessageHandle handle) {
  // Everything of the handle goes at once: its table entry, its catch-all entry, its subscriptions
  // and its delayed messages. A handle number drawn again later thus starts clean and never
  // receives what was meant for the deleted queue.
  std::lock_guard delayLock(delayMutex_);
  std::lock_guard lock(mutex_);
  queues_.erase(handle);
  catchAll_.erase(std::remove(catchAll_.begin(), catchAll_.end(), handle), catchAll_.end());
  for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
    auto& handles = it.value();
    handles.erase(std::remove(handles.begin(), handles.end(), handle), handles.end());
    if (handles.empty()) it = subscriptions_.erase(it);
    else ++it;
  }
  UpdateReceivers();
  for (auto it = delayQueue_.begin(); it != delayQueue_.end();) {
    if (it->second.handle == handle) it = delayQueue_.erase(it);
    else ++it;
  }
}

void TMessageDispatcher::SubscribeToMessage(TMessageHandle handle, const QString& messageType) {
  std::lock_guard lock(mutex_);
  if (queues_.count(handle) == 0) return;  // a subscription of no queue would only wait to be removed
  auto& handles = subscriptions_[messageType];
  if (std::find(handles.begin(), handles.end(), handle) == handles.end()) handles.push_back(handle);
  UpdateReceivers();
}

uint64_t TMessageDispatcher::ReceiverBit(const QString& messageType) {
  // Change message types mostly share their ending ("..._CHANGE"): the length, the first and the
  // middle character tell them apart.
  const qsizetype n = messageType.size();
  if (n == 0) return 1;
  const uint32_t mix = uint32_t(n) * 5u + uint32_t(messageType[0].unicode()) * 3u + messageType[n / 2].unicode();
  return uint64_t(1) << (mix & 63u);
}

void TMessageDispatcher::UpdateReceivers() {
  uint64_t bits = catchAll_.empty() ? 0 : ~uint64_t(0);
  for (auto it = subscriptions_.cbegin(); it != subscriptions_.cend() && bits != ~uint64_t(0); ++it)
    if (!it.value().empty()) bits |= ReceiverBit(it.key());
  receivers_.store(bits, std::memory_order_release);
}

bool TMessageDispatcher::HandOver(TMessageHandle handle, const Ref<IBaseMessage>& message) {
  auto it = queues_.find(handle);
  if (it == queues_.end()) return false;
  it->second(message);
  return true;
}

bool TMessageDispatcher::PostMessage(TMessageHandle handle, const Ref<IBaseMessage>& message) {
  std::lock_guard lock(mutex_);
  return HandOver(handle, message);
}

void TMessageDispatcher::PostMessageDelayed(TMessageHandle handle, int delayMs, const Ref<IBaseMessage>& message) {
  {
    std::lock_guard delayLock(delayMutex_);
    {
      std::lock_guard lock(mutex_);
      if (queues_.count(handle) == 0) return;  // gone already: nothing would ever take it
    }
    const int64_t due = Clock::Current().MonotonicMs() + delayMs;
    // multimap inserts after the entries with an equal key: equal due times keep posting order.
    delayQueue_.emplace(due, DelayEntry{handle, message});
  }
  BeginWorkInFlight();
  unseenDelayed_.fetch_add(1);
  delayThread_->SignalEvent();
}

void TMessageDispatcher::BroadcastMessage(const Ref<IBaseMessage>& message) {
  std::lock_guard lock(mutex_);
  auto it = subscriptions_.find(message->GetMessageType());
  if (it != subscriptions_.end()) {
    auto& handles = it.value();
    for (size_t i = 0; i < handles.size();) {
      if (HandOver(handles[i], message)) ++i;
      else handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  for (TMessageHandle handle : catchAll_) HandOver(handle, message);
}

bool TMessageDispatcher::HasBroadcastReceivers(const QString& messageType) {
  if ((receivers_.load(std::memory_order_acquire) & ReceiverBit(messageType)) == 0) return false;
  std::lock_guard lock(mutex_);
  if (!catchAll_.empty()) return true;
  auto it = subscriptions_.constFind(messageType);
  return it != subscriptions_.constEnd() && !it->empty();
}

int TMessageDispatcher::DelayedCount() {
  std::lock_guard delayLock(delayMutex_);
  return static_cast<int>(delayQueue_.size());
}

void TMessageDispatcher::DelayLoopRound(TThreadControl& thread) {
  // Messages posted before this point are in the table: this round takes their due times in.
  const int seen = unseenDelayed_.exchange(0);
  uint32_t wait = 1000;
  {
    std::lock_guard delayLock(delayMutex_);
    for (;;) {
      if (delayQueue_.empty()) break;
      const int64_t now = Clock::Current().MonotonicMs();
      auto first = delayQueue_.begin();
      if (first->first > now) {
        wait = static_cast<uint32_t>(std::min<int64_t>(first->first - now, 1000));
        break;
      }
      DelayEntry entry = std::move(first->second);
      delayQueue_.erase(first);
      std::lock_guard lock(mutex_);
      try {
        HandOver(entry.handle, entry.message);  // a vanished queue drops it
      } catch (const std::exception& e) {
        // Nobody waits for a delayed message any more; the loop must go on for the others.
        LogFrameworkError(QStringLiteral("%1: Exception in %2: %3")
                              .arg(QStringLiteral("DelayThread"), entry.message->GetInfo(), ErrorText(e)));
      }
    }
  }
  // The new due times count once the thread waits for them.
  if (seen > 0) Clock::CallWhenWaiting([seen] {
    for (int n = seen; n > 0; --n) EndWorkInFlight();
  });
  thread.WaitForEvent(wait);
}

}  // namespace velora
