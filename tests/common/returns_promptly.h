#pragma once
// The guard of the tests of calls that must not hang (a reader given a named pipe, an endless
// device): the call runs on a thread of its own, and the test waits a bounded time for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace velora::test {

// Runs iCall on a thread of its own and returns what it returns (or throws what it throws). A call
// still running after two minutes hangs: the test fails and the binary ends, since the thread can
// be neither stopped nor left behind.
template <class F>
auto ReturnsPromptly(F&& iCall) -> decltype(iCall()) {
  using TResult = decltype(iCall());
  auto task = std::make_shared<std::packaged_task<TResult()>>(std::forward<F>(iCall));
  std::future<TResult> result = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (result.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
    ADD_FAILURE() << "the call did not return: it hangs on the file";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return result.get();
}

}  // namespace velora::test
