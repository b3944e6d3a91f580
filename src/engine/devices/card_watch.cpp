#include "engine/devices/card_watch.h"

#include <pthread.h>

namespace velora {

TCardWatch::TCardWatch(std::function<void()> check, std::chrono::milliseconds period)
    : fCheck(std::move(check)), fPeriod(period) {
  fThread = std::thread([this] {
    pthread_setname_np(pthread_self(), "SoundCardWatch");
    std::unique_lock lock(fMutex);
    for (;;) {
      fWake.wait_for(lock, fPeriod, [this] { return fStop; });
      if (fStop) return;
      lock.unlock();
      try {
        fCheck();
      } catch (...) {
        // A failed check is tried again next period; the thread must not end the process.
      }
      lock.lock();
    }
  });
}

TCardWatch::~TCardWatch() {
  {
    std::lock_guard lock(fMutex);
    fStop = true;
  }
  fWake.notify_all();
  fThread.join();
}

}  // namespace velora
