#include "base/thread_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

namespace {

int CountOf(const std::string& name) {
  const std::vector<std::string> names = velora::RunningThreadNames();
  return int(std::count(names.begin(), names.end(), name));
}

// Two threads whose names share their first 15 bytes are told apart by their whole names, and a
// thread's name leaves the list when the thread ends.
TEST(ThreadNames, WholeNamesOfRunningThreadsOnly) {
  const std::string first = "ThreadNameTest Worker 1";
  const std::string second = "ThreadNameTest Worker 2";
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> named1, named2;
  std::thread one([&] {
    velora::SetCurrentThreadName(first);
    named1.set_value();
    released.wait();
  });
  std::thread two([&] {
    velora::SetCurrentThreadName(second);
    named2.set_value();
    released.wait();
  });
  named1.get_future().wait();
  named2.get_future().wait();
  EXPECT_EQ(CountOf(first), 1);
  EXPECT_EQ(CountOf(second), 1);
  EXPECT_EQ(CountOf(first.substr(0, 15)), 0);
  release.set_value();
  one.join();
  two.join();
  EXPECT_EQ(CountOf(first), 0);
  EXPECT_EQ(CountOf(second), 0);
}

// A thread that names itself again is listed once, under its new name.
TEST(ThreadNames, RenamingReplacesTheName) {
  std::thread t([] {
    velora::SetCurrentThreadName("ThreadNameTest Old");
    velora::SetCurrentThreadName("ThreadNameTest New");
    EXPECT_EQ(CountOf("ThreadNameTest Old"), 0);
    EXPECT_EQ(CountOf("ThreadNameTest New"), 1);
  });
  t.join();
  EXPECT_EQ(CountOf("ThreadNameTest New"), 0);
}

}  // namespace
