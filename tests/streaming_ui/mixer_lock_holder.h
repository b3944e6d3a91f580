// Holds the streaming mixer's update lock on a thread of its own, as a connection attempt that
// starts an encoder process does, until the test lets go. A form that waited for the lock on the
// GUI thread would stall the test; the holder then gives up after a minute and says so.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "application/streaming_services.h"

namespace velora::test {

class TMixerLockHolder {
 public:
  explicit TMixerLockHolder(Ref<IBassStreamingEncoder> encoder) {
    thread_ = std::thread([this, encoder = std::move(encoder)] {
      encoder->BeginUpdate();
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      timedOut_ = !changed_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; });
      lock.unlock();
      encoder->EndUpdate();
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  ~TMixerLockHolder() { Release(); }

  // Lets go of the lock; true when the test let go before the holder gave up.
  bool Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    return !timedOut_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false, released_ = false, timedOut_ = false;
  std::thread thread_;
};

}  // namespace velora::test
