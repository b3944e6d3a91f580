#include "framework/work_in_flight.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace velora {

namespace {
std::atomic<int> gWork{0};
std::mutex gMutex;
std::condition_variable gIdle;
}  // namespace

void BeginWorkInFlight() { gWork.fetch_add(1, std::memory_order_acq_rel); }

void EndWorkInFlight() {
  if (gWork.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    std::lock_guard lock(gMutex);
    gIdle.notify_all();
  }
}

int WorkInFlight() { return gWork.load(std::memory_order_acquire); }

bool WaitForNoWorkInFlight(std::chrono::milliseconds realTimeout, void (*idle)()) {
  const auto end = std::chrono::steady_clock::now() + realTimeout;
  std::unique_lock lock(gMutex);
  while (gWork.load(std::memory_order_acquire) > 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (idle) {
      lock.unlock();
      idle();
      lock.lock();
      gIdle.wait_for(lock, std::chrono::milliseconds(1));
    } else {
      gIdle.wait_for(lock, std::chrono::milliseconds(50));
    }
  }
  return true;
}

}  // namespace velora
