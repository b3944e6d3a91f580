/*
 * Runs jobs on the streaming mixer one at a time on a worker thread and brings snapshots of its
 * state back to the GUI thread. A post starts a worker when none is running; that worker drains
 * the queue and ends. A change message makes the feed post a snapshot job, whose result travels
 * through a mailbox shared by feed, job and GUI call. Queue state and mailbox are held by shared
 * pointers, so work still under way can outlive the objects that started it.
 */
#include "streaming_ui/encoder_tasks.h"

#include <QMetaObject>
#include <QObject>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "application/logger.h"
#include "engine/audio_device_base.h"
#include "framework/error_log.h"
#include "framework/message_queue.h"
#include "framework/threads.h"
#include "streaming/encoder_connection.h"

namespace velora {

struct TEncoderTaskQueue::TState {
  std::mutex Mutex;
  std::condition_variable Idle;
  struct TQueued {
    TJob Job;
    bool InsideUpdate;
  };
  std::deque<TQueued> Jobs;
  // Set by the post that starts a worker and cleared only when the worker finds Jobs empty, both
  // under Mutex. A new job is therefore either seen by the current worker or starts another.
  bool Running = false;
  // Weak: a queue left behind by a closed window must not keep the mixer beyond its module.
  std::weak_ptr<IBassStreamingEncoder> Encoder;
  std::weak_ptr<IInstanceData> Instance;

  void Drain() {
    for (;;) {
      TQueued job;
      {
        std::lock_guard lock(Mutex);
        if (Jobs.empty()) {
          Running = false;
          Idle.notify_all();
          return;
        }
        job = std::move(Jobs.front());
        Jobs.pop_front();
      }
      // Locked anew for each job, so the mixer is not held between jobs. Once it is gone the
      // remaining jobs are dropped unrun, but the loop still reaches the empty queue and wakes the
      // waiters.
      const Ref<IBassStreamingEncoder> encoder = Encoder.lock();
      if (!encoder) continue;
      try {
        if (job.InsideUpdate) {
          // The scope closes before the handler below runs, so a job that throws still ends its
          // update before the error is logged.
          TUpdateScope update(*encoder);
          job.Job(*encoder);
        } else {
          job.Job(*encoder);
        }
      } catch (const std::exception& e) {
        if (const Ref<IInstanceData> instance = Instance.lock())
          EngineSystemLog(instance, lcError, ErrorText(e));
      }
    }
  }
};

TEncoderTaskQueue::TEncoderTaskQueue(Ref<IInstanceData> instance,
                                     const Ref<IBassStreamingEncoder>& encoder)
    : state_(std::make_shared<TState>()) {
  state_->Encoder = encoder;
  state_->Instance = instance;
}

TEncoderTaskQueue::~TEncoderTaskQueue() = default;

void TEncoderTaskQueue::Post(TJob job, bool insideUpdate) {
  {
    std::lock_guard lock(state_->Mutex);
    state_->Jobs.push_back({std::move(job), insideUpdate});
    // With A, B and C posted in quick succession, A starts the worker and B and C just join its
    // queue.
    if (state_->Running) return;
    state_->Running = true;
  }
  TAsyncThread::Run([state = state_] { state->Drain(); }, QStringLiteral("EncoderTasks"));
}

void TEncoderTaskQueue::WaitIdle() {
  std::unique_lock lock(state_->Mutex);
  // Jobs posted during the wait prolong it. A job must not call this: Running stays true until
  // that job has returned.
  state_->Idle.wait(lock, [this] { return !state_->Running; });
}

TEncoderStatusSnapshot TakeEncoderStatusSnapshot(IBassStreamingEncoder& encoder) {
  TEncoderStatusSnapshot snapshot;
  // One read lock spans all the reads, so flags and connections belong to the same moment.
  TReadScope read(encoder);
  snapshot.Connected = encoder.GetState() == TEncoderState::esConnected;
  snapshot.MicOn = encoder.GetInputEnabled(TEncoderInput::eiMic);
  snapshot.LineOn = encoder.GetInputEnabled(TEncoderInput::eiLine);
  if (Ref<IEncoderConnectionList> list = encoder.GetConnections()) {
    const int count = list->GetCount();
    snapshot.Connections.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
      const Ref<IEncoderConnection> connection = list->GetItem(i);
      snapshot.Connections.push_back({connection->GetCaption(), connection->GetEnabled(),
                                      connection->GetState(), connection->GetListeners(),
                                      connection.get()});
    }
  }
  return snapshot;
}

// Where the worker finds the receiver; the feed clears it when it goes.
struct TEncoderStatusFeed::TMailbox {
  std::mutex Mutex;
  QObject* Receiver = nullptr;
  bool Pending = false;
  TShow Show;  // called on the GUI thread only
};

TEncoderStatusFeed::TEncoderStatusFeed(const Ref<IInstanceData>& instance,
                                       Ref<IBassStreamingEncoder> encoder, TEncoderTaskQueue& tasks,
                                       QObject* receiver, TShow show)
    : mailbox_(std::make_shared<TMailbox>()), encoder_(std::move(encoder)), tasks_(tasks) {
  mailbox_->Receiver = receiver;
  mailbox_->Show = std::move(show);
  if (IMessageDispatcher* dispatcher = instance ? instance->GetMessageDispatcher() : nullptr) {
    queue_ = std::make_unique<TVCLMessageQueue>(*dispatcher, QStringLiteral("TEncoderStatusFeed"));
    queue_->SetHandlers(
        [this](const Ref<IBaseMessage>& message) {
          if (message->GetMessageType() == ENCODER_CHANGE ||
              message->GetMessageType() == ENCODER_INPUTTOGGLE)
            Request();
        },
        nullptr);
    queue_->BeginObserve(encoder_);
  }
}

TEncoderStatusFeed::~TEncoderStatusFeed() {
  // The handler captures this, so observing stops before the members go. Taking the mailbox lock
  // then waits for a worker that is just posting to the receiver.
  if (queue_) queue_->EndObserve(encoder_);
  queue_.reset();
  std::lock_guard lock(mailbox_->Mutex);
  mailbox_->Receiver = nullptr;
}

void TEncoderStatusFeed::Request() {
  {
    std::lock_guard lock(mailbox_->Mutex);
    // Five changes before the worker gets to the job yield one snapshot, which covers them all.
    if (mailbox_->Pending) return;
    mailbox_->Pending = true;
  }
  tasks_.Post(
      [mailbox = mailbox_](IBassStreamingEncoder& encoder) {
        {
          // From here on a further change needs a snapshot of its own.
          std::lock_guard lock(mailbox->Mutex);
          mailbox->Pending = false;
        }
        TEncoderStatusSnapshot snapshot = TakeEncoderStatusSnapshot(encoder);
        // Held while posting, so that the receiver cannot go meanwhile; once it has gone, Qt drops
        // the posted call.
        std::lock_guard lock(mailbox->Mutex);
        if (QObject* receiver = mailbox->Receiver)
          QMetaObject::invokeMethod(
              receiver,
              [mailbox, snapshot = std::move(snapshot)] {
                // The feed may have gone since the call was posted (both happen on this thread).
                if (mailbox->Receiver) mailbox->Show(snapshot);
              },
              Qt::QueuedConnection);
      },
      false);
}

}  // namespace velora
