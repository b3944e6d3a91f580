#include "streaming_ui/encoder_tasks.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "application/logger.h"
#include "engine/audio_device_base.h"
#include "framework/error_log.h"
#include "framework/threads.h"

namespace velora {

struct TEncoderTaskQueue::TState {
  std::mutex Mutex;
  std::condition_variable Idle;
  struct TQueued {
    TJob Job;
    bool InsideUpdate;
  };
  std::deque<TQueued> Jobs;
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
      const Ref<IBassStreamingEncoder> encoder = Encoder.lock();
      if (!encoder) continue;
      try {
        if (job.InsideUpdate) {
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
    if (state_->Running) return;
    state_->Running = true;
  }
  TAsyncThread::Run([state = state_] { state->Drain(); }, QStringLiteral("EncoderTasks"));
}

void TEncoderTaskQueue::WaitIdle() {
  std::unique_lock lock(state_->Mutex);
  state_->Idle.wait(lock, [this] { return !state_->Running; });
}

}  // namespace velora
