// A thread that looks after an open sound card: a card can go away under us (its sound server
// stopped, a USB card pulled), and nothing else would notice, since the card only stops asking
// for audio. The owner's check runs every period until the watch goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velora {

class TCardWatch {
public:
  // The check answers whether the card is fine; while it is not, the next check comes after
  // `lostPeriod` instead. The thread is named `threadName`. A check that throws is tried again
  // next time: the thread must not end the process.
  TCardWatch(const char* threadName, std::function<bool()> check, std::chrono::milliseconds period,
             std::chrono::milliseconds lostPeriod);
  // A check every `period` on "SoundCardWatch".
  TCardWatch(std::function<void()> check, std::chrono::milliseconds period);
  // Stops the thread and waits for its current check. The check must not wait for anything the
  // destroying thread holds (it takes the owner's lock only with a timeout).
  ~TCardWatch();
  TCardWatch(const TCardWatch&) = delete;
  TCardWatch& operator=(const TCardWatch&) = delete;

private:
  std::mutex fMutex;
  std::condition_variable fWake;
  bool fStop = false;
  std::thread fThread;
};

}  // namespace velora
