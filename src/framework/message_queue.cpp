#include "framework/message_queue.h"

#include "framework/work_in_flight.h"

#include "base/thread_name.h"
#include "framework/error_log.h"
#include "framework/exception.h"
#include "framework/threads.h"
#include "framework/update_object.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace velora {

// ---- the process-wide stop

namespace {

std::atomic<bool> gDeliveryStopped{false};

void EnsureStopAtExit() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit([] { StopMessageDelivery(); }); });
}

// The threads the stop joins besides the "DispatchThread". Never freed: owners destroyed after
// the stop, by static destructors too, still unregister here.
class MessageThreadRegistry {
public:
  static MessageThreadRegistry& Instance() {
    static MessageThreadRegistry* registry = new MessageThreadRegistry;
    return *registry;
  }
  void Add(const std::shared_ptr<TSimpleThread>& thread) {
    EnsureStopAtExit();
    std::lock_guard lock(mutex_);
    threads_.push_back(thread);
  }
  void Remove(const TSimpleThread* thread) {
    std::lock_guard lock(mutex_);
    threads_.erase(std::remove_if(threads_.begin(), threads_.end(),
                                  [thread](const std::shared_ptr<TSimpleThread>& t) { return t.get() == thread; }),
                   threads_.end());
  }
  // The threads in registration order; the copies keep each one alive while it is joined, also
  // when its owner goes meanwhile.
  std::vector<std::shared_ptr<TSimpleThread>> Snapshot() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<TSimpleThread>> threads_;
};

}  // namespace

void RegisterMessageThread(const std::shared_ptr<TSimpleThread>& thread) {
  MessageThreadRegistry::Instance().Add(thread);
}

void UnregisterMessageThread(const TSimpleThread* thread) { MessageThreadRegistry::Instance().Remove(thread); }

bool MessageDeliveryStopped() { return gDeliveryStopped.load(std::memory_order_acquire); }

// ---- the queue's shared state

namespace {
// Ends the count of one message once its handlers have run.
struct TWorkInFlightEnd {
  ~TWorkInFlightEnd() { EndWorkInFlight(); }
};
}  // namespace

struct TMessageQueue::Core {
  struct Handlers {
    TMessageEvent onMessage;
    TMessageExEvent onMessageEx;
  };
  using Wake = std::function<void(const std::shared_ptr<Core>&)>;

  QString ownerClassName;
  bool catchAll = false;
  std::atomic<bool> deleting{false};
  Wake wake;  // set before the queue registers, constant after

  std::mutex mutex;  // guards the fields below
  std::deque<Ref<IBaseMessage>> queue;
  std::shared_ptr<const Handlers> handlers;
  int batchCount = 0;  // messages delivered in a row while more were waiting

  // After this many messages in a row a message is marked last although more wait, so that an
  // owner's end-of-batch work runs under a steady stream too.
  static constexpr int kStarveProtection = 1000;

  // The operation registered with the dispatcher; runs on the posting thread under its lock.
  static void Enqueue(const std::shared_ptr<Core>& core, const Ref<IBaseMessage>& message) {
    if (core->deleting.load(std::memory_order_acquire) || MessageDeliveryStopped()) return;
    {
      std::lock_guard lock(core->mutex);
      core->queue.push_back(message);
      BeginWorkInFlight();  // until handled, or dropped with the queue
    }
    core->wake(core);
  }

  ~Core() {
    for (size_t i = 0; i < queue.size(); ++i) EndWorkInFlight();
  }

  // Delivers at most one message; false when there was none or the queue is being destroyed.
  bool ProcessNext() {
    if (deleting.load(std::memory_order_acquire) || MessageDeliveryStopped()) return false;
    Ref<IBaseMessage> message;
    std::shared_ptr<const Handlers> current;
    int remaining = 0;
    bool isLast = false;
    {
      std::lock_guard lock(mutex);
      if (queue.empty()) return false;
      message = std::move(queue.front());
      queue.pop_front();
      remaining = static_cast<int>(queue.size());
      if (remaining == 0) {
        isLast = true;
        batchCount = 0;
      } else if (++batchCount >= kStarveProtection) {
        isLast = true;
        batchCount = 0;
      }
      current = handlers;
    }
    TWorkInFlightEnd handled;
    try {
      if (current && current->onMessage) current->onMessage(message);
      if (current && current->onMessageEx) current->onMessageEx(message, remaining, isLast);
    } catch (const EMessage& e) {
      LogFrameworkError(e.Message());
    } catch (const std::exception& e) {
      LogPassingError(*message, ErrorText(e));
      RequestBugReport();  // an unexpected error: in debug mode the application writes a report
    } catch (...) {
      LogPassingError(*message, QStringLiteral("unknown error"));
      RequestBugReport();
    }
    return !deleting.load(std::memory_order_acquire);
  }

  void LogPassingError(const IBaseMessage& message, const QString& error) const {
    QString info;
    try {
      info = message.GetInfo();
    } catch (...) {
    }
    LogFrameworkError(QStringLiteral("Exception in passing %1 to %2: %3").arg(info, ownerClassName, error));
  }
};

// ---- TMessageQueue

TMessageQueue::TMessageQueue(IMessageDispatcher& dispatcher, QString ownerClassName, bool catchAll)
    : dispatcher_(dispatcher), core_(std::make_shared<Core>()) {
  core_->ownerClassName = std::move(ownerClassName);
  core_->catchAll = catchAll;
}

TMessageQueue::~TMessageQueue() { Unregister(); }

void TMessageQueue::Register(std::function<void(const std::shared_ptr<Core>&)> wakeConsumer) {
  core_->wake = std::move(wakeConsumer);
  std::shared_ptr<Core> core = core_;
  handle_ = dispatcher_.CreateQueue([core](const Ref<IBaseMessage>& m) { Core::Enqueue(core, m); },
                                    core_->catchAll);
  registered_ = true;
}

void TMessageQueue::Unregister() {
  if (!registered_) return;
  registered_ = false;
  // No message is taken from now on; once DeleteQueue returns, none is being handed over either.
  core_->deleting.store(true, std::memory_order_release);
  dispatcher_.DeleteQueue(handle_);
}

void TMessageQueue::SetHandlers(TMessageEvent onMessage, TMessageExEvent onMessageEx) {
  auto handlers = std::make_shared<const Core::Handlers>(Core::Handlers{std::move(onMessage), std::move(onMessageEx)});
  std::lock_guard lock(core_->mutex);
  core_->handlers = std::move(handlers);
}

void TMessageQueue::BeginObserve(const Ref<IObservable>& object) {
  if (object) object->AddObserver(handle_);
}

void TMessageQueue::EndObserve(const Ref<IObservable>& object) {
  if (object) object->RemoveObserver(handle_);
}

void TMessageQueue::SubscribeToMessage(const QString& messageType) {
  dispatcher_.SubscribeToMessage(handle_, messageType);
}

int TMessageQueue::Count() const {
  std::lock_guard lock(core_->mutex);
  return static_cast<int>(core_->queue.size());
}

// ---- default queues: the shared "DispatchThread"

namespace {

// The process-wide consumer of all default queues. Its wait has no deadline: a wake-up is never
// lost (each message adds a pending entry before the thread is woken), and a thread that lives as
// long as the process must not wait on a clock that a test installs and removes again.
class DispatchLayer {
public:
  using CorePtr = std::shared_ptr<TMessageQueue::Core>;

  // Made with the first default queue and never freed: a queue freed at process exit, after the
  // stop, still unregisters here.
  static DispatchLayer& Instance() {
    static DispatchLayer* layer = new DispatchLayer;
    return *layer;
  }
  static DispatchLayer* Existing() { return existing_.load(std::memory_order_acquire); }

  void Add(const CorePtr& core) {
    {
      std::lock_guard lock(mutex_);
      if (stop_ || core->deleting.load(std::memory_order_acquire)) return;
      pending_.push_back(core);
    }
    wake_.notify_one();
  }

  // Ends the thread after the handler it is in and joins it (not from the thread itself); the
  // pending entries are dropped.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      pending_.clear();
    }
    wake_.notify_one();
    if (thread_.joinable() && std::this_thread::get_id() != threadId_) thread_.join();
  }

  // Forgets the queue's pending entries and waits while the thread is inside its handler, unless
  // this is that thread (an owner destroyed by its own handler): the handler then simply returns
  // into a queue that takes nothing more.
  void Remove(const TMessageQueue::Core* core) {
    std::unique_lock lock(mutex_);
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [core](const CorePtr& p) { return p.get() == core; }),
                   pending_.end());
    if (std::this_thread::get_id() == threadId_) return;
    ++leaveWaiters_;
    left_.wait(lock, [&] { return current_ != core; });
    --leaveWaiters_;
  }

private:
  DispatchLayer() {
    EnsureStopAtExit();
    existing_.store(this, std::memory_order_release);
    std::lock_guard lock(mutex_);
    stop_ = MessageDeliveryStopped();  // a queue made during the exit starts no thread
    if (!stop_) {
      thread_ = std::thread([this] { Run(); });
      threadId_ = thread_.get_id();
    }
  }

  void Run() {
    SetCurrentThreadName("DispatchThread");
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !pending_.empty(); });
      if (stop_) return;
      CorePtr core = std::move(pending_.front());
      pending_.pop_front();
      current_ = core.get();
      lock.unlock();
      try {
        core->ProcessNext();
      } catch (...) {
      }
      core.reset();  // outside the lock: the last reference may free an owner's handlers
      lock.lock();
      current_ = nullptr;
      if (leaveWaiters_ > 0) left_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable left_;
  std::deque<CorePtr> pending_;  // one entry per message not yet taken, in arrival order
  const TMessageQueue::Core* current_ = nullptr;
  int leaveWaiters_ = 0;
  bool stop_ = false;
  std::thread thread_;
  std::thread::id threadId_;
  static inline std::atomic<DispatchLayer*> existing_{nullptr};
};

}  // namespace

void StopMessageDelivery() {
  if (gDeliveryStopped.exchange(true, std::memory_order_acq_rel)) return;
  // From here on no queue takes or delivers a message; the consumers finish the handler they are
  // in. The shared thread ends first, then the queues' own threads and the delay threads, each
  // joined in the order it was made.
  if (DispatchLayer* layer = DispatchLayer::Existing()) layer->Stop();
  for (const std::shared_ptr<TSimpleThread>& thread : MessageThreadRegistry::Instance().Snapshot()) thread->Join();
}

TDefaultMessageQueue::TDefaultMessageQueue(IMessageDispatcher& dispatcher, const QString& ownerClassName,
                                           bool catchAll)
    : TMessageQueue(dispatcher, ownerClassName, catchAll) {
  DispatchLayer& layer = DispatchLayer::Instance();
  Register([&layer](const std::shared_ptr<Core>& c) { layer.Add(c); });
}

TDefaultMessageQueue::~TDefaultMessageQueue() {
  Unregister();
  DispatchLayer::Instance().Remove(core().get());
}

// ---- thread queues

TThreadMessageQueue::TThreadMessageQueue(IMessageDispatcher& dispatcher, const QString& ownerClassName,
                                         bool catchAll, int priority)
    : TMessageQueue(dispatcher, ownerClassName, catchAll) {
  std::shared_ptr<Core> state = core();
  thread_ = std::make_shared<TSimpleThread>(
      true,
      [state](TThreadControl& thread) {
        while (!thread.Terminated()) {
          while (state->ProcessNext()) {
          }
          thread.WaitForEvent(10000);
        }
      },
      QStringLiteral("MessageThread %1").arg(ownerClassName));
  thread_->SetPriority(priority);
  // Messages handed over before the thread runs wait in the queue and wake it at its first look.
  TSimpleThread* consumer = thread_.get();
  Register([consumer](const std::shared_ptr<Core>&) { consumer->SignalEvent(); });
  RegisterMessageThread(thread_);
  thread_->Start();
}

TThreadMessageQueue::~TThreadMessageQueue() {
  Unregister();
  UnregisterMessageThread(thread_.get());
  // Joins the thread, or, when the queue is destroyed by its own handler, lets the thread end on
  // its own once the handler returns.
  thread_->Join();
  thread_.reset();
}

// ---- GUI-thread queues

namespace {
const int kWakeEventType = QEvent::registerEventType();
}

int TVCLMessageQueue::WakeEventType() { return kWakeEventType; }

// Lives on the Qt main thread and runs the delivery loop there.
class TVCLMessageQueue::Receiver : public QObject {
public:
  explicit Receiver(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  std::atomic<bool> wakePosted{false};
  // Counted after each wake-up is made and before it is posted, read before an event is looked
  // at: Qt hands the event over under its own locks, which ThreadSanitizer cannot see, so this
  // pair states the hand-over to it (the event's fields are written on the posting thread).
  std::atomic<uint64_t> wakeSequence{0};
  bool orphaned = false;  // main thread only: the queue was destroyed from inside a handler

  bool event(QEvent* e) override {
    wakeSequence.load(std::memory_order_acquire);
    if (e->type() != kWakeEventType && e->type() != QEvent::Timer) return QObject::event(e);
    // Cleared first: a message that arrives during the batch posts a new wake-up, which ends the
    // batch so that the thread serves its other events before it goes on. The polling timer also
    // clears it, so a lost wake-up cannot hold the queue.
    wakePosted.store(false);
    EnterDelivery(true);
    while (core_->ProcessNext()) {
      if (wakePosted.load()) break;
    }
    EnterDelivery(false);
    if (orphaned) deleteLater();
    return true;
  }

  bool InDelivery() {
    std::lock_guard lock(deliveryMutex_);
    return deliveryDepth_ > 0;
  }

  // For a queue destroyed on another thread: returns once the main thread is out of the delivery
  // loop. The queue takes no message any more, so no handler starts after that.
  void AwaitEndOfDelivery() {
    std::unique_lock lock(deliveryMutex_);
    deliveryEnded_.wait(lock, [&] { return deliveryDepth_ == 0; });
  }

private:
  // Counted: a handler that runs a nested event loop (a modal dialog) may enter the loop again.
  void EnterDelivery(bool enter) {
    bool ended = false;
    {
      std::lock_guard lock(deliveryMutex_);
      deliveryDepth_ += enter ? 1 : -1;
      ended = deliveryDepth_ == 0;
    }
    if (ended) deliveryEnded_.notify_all();
  }

  std::shared_ptr<Core> core_;
  std::mutex deliveryMutex_;
  std::condition_variable deliveryEnded_;
  int deliveryDepth_ = 0;
};

TVCLMessageQueue::TVCLMessageQueue(IMessageDispatcher& dispatcher, const QString& ownerClassName,
                                   bool catchAll, bool polling)
    : TMessageQueue(dispatcher, ownerClassName, catchAll),
      receiver_(new Receiver(core())) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app && receiver_->thread() != app->thread()) receiver_->moveToThread(app->thread());
  if (polling) {
    Receiver* r = receiver_;
    if (!app || QThread::currentThread() == app->thread()) r->startTimer(1000);
    else QMetaObject::invokeMethod(r, [r] { r->startTimer(1000); }, Qt::QueuedConnection);
  }
  Receiver* r = receiver_;
  Register([r](const std::shared_ptr<Core>&) {
    // One wake-up in flight is enough: the batch it starts takes everything queued by then.
    if (!r->wakePosted.exchange(true)) {
      auto* wake = new QEvent(QEvent::Type(kWakeEventType));
      r->wakeSequence.fetch_add(1, std::memory_order_release);
      QCoreApplication::postEvent(r, wake);
    }
  });
}

TVCLMessageQueue::~TVCLMessageQueue() {
  Unregister();
  // Wake-ups still posted to the receiver die with it.
  if (QThread::currentThread() != receiver_->thread()) {
    // As the other kinds do, wait while the main thread is inside this queue's handler, which may
    // still use the owner that is going away.
    receiver_->AwaitEndOfDelivery();
    receiver_->deleteLater();
  } else if (receiver_->InDelivery()) {
    receiver_->orphaned = true;
  } else {
    delete receiver_;
  }
}

}  // namespace velora
