// A small program that ends while a message thread is inside its handler, as a program does whose
// instance (and so its logger's thread queue) is still alive when exit() runs. The handler goes on
// using the process-wide dispatch layer once the exit has stopped message delivery; it must find
// the layer intact, and the exit must wait for it before static objects go (else the helper ends
// with code 9).
//
//   velora_exit_helper exit-during-handler   main calls exit(0) while the handler runs
//   velora_exit_helper exit-in-handler       the handler itself calls exit(3)
//
// The helper prints "handler finished" when the handler got to its end.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "framework/message_queue.h"

using namespace velora;

namespace {

// Reachable to the end, as a leaked instance's objects are (and so no leak to a leak checker).
TMessageDispatcher* gDispatcher = nullptr;
TDefaultMessageQueue* gSharedQueue = nullptr;
TThreadMessageQueue* gThreadQueue = nullptr;

// Never destroyed: a thread may still wait on it while the process ends.
struct TSignals {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
};
TSignals& Signals() {
  static TSignals* shared = new TSignals;
  return *shared;
}

std::atomic<bool> gHandlerFinished{false};

// Made before main, so destroyed after the exit's stop of message delivery (registered later):
// by then the handler must have finished.
struct TExitOrderCheck {
  ~TExitOrderCheck() {
    if (gHandlerFinished.load()) return;
    std::fprintf(stderr, "the exit went on while a handler was running\n");
    std::fflush(stderr);
    std::_Exit(9);
  }
} gExitOrderCheck;

// The handler's work once the exit has begun: a default queue made and freed, a message posted.
void UseTheDispatchLayer() {
  auto queue = std::make_unique<TDefaultMessageQueue>(*gDispatcher, QStringLiteral("TLate"));
  gDispatcher->PostMessage(queue->GetHandle(), NewMessage(1, QStringLiteral("LATE")));
  gDispatcher->PostMessage(gSharedQueue->GetHandle(), NewMessage(1, QStringLiteral("LATE")));
  queue.reset();
}

}  // namespace

int main(int argc, char** argv) {
  const bool exitInHandler = argc > 1 && std::strcmp(argv[1], "exit-in-handler") == 0;
  gDispatcher = new TMessageDispatcher;
  // The shared dispatch thread exists and has served a message before the exit.
  gSharedQueue = new TDefaultMessageQueue(*gDispatcher, QStringLiteral("TShared"));
  gThreadQueue = new TThreadMessageQueue(*gDispatcher, QStringLiteral("TExitProbe"));
  gThreadQueue->SetHandlers(
      [exitInHandler](const Ref<IBaseMessage>&) {
        if (exitInHandler) {
          gHandlerFinished = true;
          std::printf("handler finished\n");
          std::fflush(stdout);
          std::exit(3);
        }
        {
          std::lock_guard lock(Signals().mutex);
          Signals().entered = true;
          Signals().changed.notify_all();
        }
        // Still inside the handler when the exit stops message delivery.
        while (!MessageDeliveryStopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        UseTheDispatchLayer();
        std::printf("handler finished\n");
        std::fflush(stdout);
        gHandlerFinished = true;
      },
      nullptr);
  gDispatcher->PostMessage(gThreadQueue->GetHandle(), NewMessage(1, QStringLiteral("WORK")));
  // With exit-in-handler the handler ends the process while this thread waits for "entered".
  std::unique_lock lock(Signals().mutex);
  Signals().changed.wait(lock, [] { return Signals().entered; });
  lock.unlock();
  std::exit(0);
}
