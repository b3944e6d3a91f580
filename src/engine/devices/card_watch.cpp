/*
 * Runs the owner's check on a thread of its own, sleeping on a condition variable between rounds
 * so that the destructor can end the wait at once.
 */
#include "engine/devices/card_watch.h"

#include <pthread.h>

#include <string>

namespace velora {

TCardWatch::TCardWatch(const char* threadName, std::function<bool()> check, std::chrono::milliseconds period,
                       std::chrono::milliseconds lostPeriod) {
  fThread = std::thread([this, name = std::string(threadName), check = std::move(check), period, lostPeriod] {
    pthread_setname_np(pthread_self(), name.c_str());
    bool fine = true;
    std::unique_lock lock(fMutex);
    for (;;) {
      fWake.wait_for(lock, fine ? period : lostPeriod, [this] { return fStop; });
      if (fStop) return;
      // The check runs unlocked, so the destructor can set fStop meanwhile; the loop sees it
      // before it would sleep again.
      lock.unlock();
      try {
        // A throw leaves `fine` as it was, so the next wait keeps its last length.
        fine = check();
      } catch (...) {
        // Tried again next time.
      }
      lock.lock();
    }
  });
}

TCardWatch::TCardWatch(std::function<void()> check, std::chrono::milliseconds period)
    : TCardWatch(
          "SoundCardWatch",
          [check = std::move(check)] {
            check();
            return true;
          },
          period, period) {}

TCardWatch::~TCardWatch() {
  {
    std::lock_guard lock(fMutex);
    fStop = true;
  }
  fWake.notify_all();
  fThread.join();
}

}  // namespace velora
