#include "framework/work_in_flight.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace velora {

namespace {
std::atomic<int> gWork{0};
// Never destroyed: message threads still end their last handlers while the process's static
// objects are destroyed at exit, like the dispatch layer they belong to.
std::mutex& Mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::condition_variable& Idle() {
  static auto* idle = new std::condition_variable;
  return *idle;
}
}  // namespace

void BeginWorkInFlight() { gWork.fetch_add(1, std::memory_order_acq_rel); }

void EndWorkInFlight() {
  if (gWork.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    std::lock_guard lock(Mutex());
    Idle().notify_all();
  }
}

int WorkInFlight() { return gWork.load(std::memory_order_acquire); }

bool WaitForNoWorkInFlight(std::chrono::milliseconds realTimeout, void (*idle)()) {
  const auto end = std::chrono::steady_clock::now() + realTimeout;
  std::unique_lock lock(Mutex());
  while (gWork.load(std::memory_order_acquire) > 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (idle) {
      lock.unlock();
      idle();
      lock.lock();
      Idle().wait_for(lock, std::chrono::milliseconds(1));
    } else {
      Idle().wait_for(lock, std::chrono::milliseconds(50));
    }
  }
  return true;
}

}  // namespace velora
