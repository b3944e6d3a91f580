// Work on the streaming mixer that the GUI hands off instead of doing it itself. Connecting and
// disconnecting start and stop encoder processes and servers while the mixer's lock is held, so a
// button or an Apply that took that lock on the GUI thread would freeze the window for as long.
// The queue runs its jobs on a worker, one after another in the order they were posted, each
// inside one update of the mixer; the window learns the outcome from the mixer's change messages.
#pragma once

#include <functional>
#include <memory>

#include "application/streaming_services.h"

namespace velora {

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

}  // namespace velora
