#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace velora {

// The pause of a loop that polls until other threads reach a state (the offline render waiting for
// the threads it woke to go back to their waits). The first rounds only yield, which costs nothing
// when those threads are about to get there; after that it sleeps between polls, a little longer
// each time, because on a loaded machine the threads it waits for need the core more than the
// poller does, and a poller that only yields keeps a core busy for as long as they wait for one.
class PollPause {
 public:
  void operator()() {
    if (rounds_ < kYieldRounds) {
      ++rounds_;
      std::this_thread::yield();
      return;
    }
    // Doubling, so that a long wait costs few wake-ups and a short one is not overslept by much.
    std::this_thread::sleep_for(sleep_);
    sleep_ = std::min(sleep_ * 2, kLongestSleep);
  }

 private:
  static constexpr int kYieldRounds = 32;
  static constexpr std::chrono::microseconds kLongestSleep{500};
  int rounds_ = 0;
  std::chrono::microseconds sleep_{20};
};

}  // namespace velora
