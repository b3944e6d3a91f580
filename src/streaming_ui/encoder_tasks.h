// Work on the streaming mixer that the GUI hands off instead of doing it itself. Connecting and
// disconnecting start and stop encoder processes and servers while the mixer's lock is held, so a
// button or an Apply that took that lock on the GUI thread would freeze the window for as long.
// The queue runs its jobs on a worker, one after another in the order they were posted, each
// inside one update of the mixer; the window learns the outcome from the mixer's change messages.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "application/streaming_services.h"

class QObject;

namespace velora {

class TVCLMessageQueue;

class TEncoderTaskQueue {
 public:
  using TJob = std::function<void(IBassStreamingEncoder& encoder)>;

  TEncoderTaskQueue(Ref<IInstanceData> instance, const Ref<IBassStreamingEncoder>& encoder);
  // Does not wait: jobs still queued run on (the worker holds the mixer only while one runs).
  ~TEncoderTaskQueue();
  TEncoderTaskQueue(const TEncoderTaskQueue&) = delete;
  TEncoderTaskQueue& operator=(const TEncoderTaskQueue&) = delete;

  // Queues `job`; it runs inside one update of the mixer unless `insideUpdate` is false (a job that
  // only reads takes the read lock itself). An error it raises goes to the system log.
  void Post(TJob job, bool insideUpdate = true);
  // Waits until every job posted so far has run: for saving, which reads what Apply set.
  void WaitIdle();

 private:
  struct TState;
  std::shared_ptr<TState> state_;
};

// What the encoder's windows show of the mixer, read in one go.
struct TEncoderStatusSnapshot {
  struct TConnection {
    QString Caption;
    bool Enabled = true;
    TEncoderConnectionState State = TEncoderConnectionState::ecsDisconnected;
    int Listeners = 0;
    const IEncoderConnection* Object = nullptr;  // which connection, for lists that show them
  };
  bool Connected = false;
  bool MicOn = false;
  bool LineOn = false;
  std::vector<TConnection> Connections;
};

TEncoderStatusSnapshot TakeEncoderStatusSnapshot(IBassStreamingEncoder& encoder);

// Keeps a GUI object supplied with snapshots: on every change message of the mixer it has the task
// queue take one, and hands it to `show` on the GUI thread.
class TEncoderStatusFeed {
 public:
  using TShow = std::function<void(const TEncoderStatusSnapshot& snapshot)>;
  // `receiver` lives on the GUI thread and outlives the feed; `show` runs there, and never once the
  // feed is gone.
  TEncoderStatusFeed(const Ref<IInstanceData>& instance, Ref<IBassStreamingEncoder> encoder,
                     TEncoderTaskQueue& tasks, QObject* receiver, TShow show);
  ~TEncoderStatusFeed();
  TEncoderStatusFeed(const TEncoderStatusFeed&) = delete;
  TEncoderStatusFeed& operator=(const TEncoderStatusFeed&) = delete;

  // Asks for a snapshot; requests made while one still waits to be taken share it.
  void Request();

 private:
  struct TMailbox;
  std::shared_ptr<TMailbox> mailbox_;
  Ref<IBassStreamingEncoder> encoder_;
  TEncoderTaskQueue& tasks_;
  std::unique_ptr<TVCLMessageQueue> queue_;
};

}  // namespace velora
