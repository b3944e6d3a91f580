// The lock-free queues under real contention: nothing lost, nothing doubled, order kept where
// it is promised.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/mpmc_queue.h"
#include "base/spsc_queue.h"

namespace velora {
namespace {

TEST(SpscQueue, KeepsOrderBetweenTwoThreadsAndReportsFullAndEmpty) {
  SpscQueue<int> q(5);
  EXPECT_EQ(q.Capacity(), 8u);
  int v = 0;
  EXPECT_FALSE(q.TryPop(v));
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(q.TryPush(i));
  EXPECT_FALSE(q.TryPush(99));
  EXPECT_EQ(*q.Front(), 0);

  SpscQueue<int> line(64);
  // Each side yields when it finds the queue full or empty: two threads spinning on one core of a
  // loaded machine would otherwise pass the queue back and forth once per time slice.
  constexpr int kCount = 200000;
  std::thread producer([&] {
    for (int i = 0; i < kCount;)
      if (line.TryPush(i)) ++i;
      else std::this_thread::yield();
  });
  int expected = 0;
  while (expected < kCount) {
    int got;
    if (line.TryPop(got)) {
      ASSERT_EQ(got, expected);
      ++expected;
    } else {
      std::this_thread::yield();
    }
  }
  producer.join();
}

TEST(MpmcQueue, ManyProducersAndConsumersLoseNothing) {
  MpmcQueue<int> q(128);
  constexpr int kProducers = 4, kConsumers = 4, kEach = 100000;
  std::atomic<long long> sum{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < kEach;)
        if (q.TryPush(p * kEach + i + 1)) ++i;
        else std::this_thread::yield();
    });
  for (int c = 0; c < kConsumers; ++c)
    threads.emplace_back([&] {
      int v;
      while (taken.load() < kProducers * kEach)
        if (q.TryPop(v)) {
          sum += v;
          ++taken;
        } else {
          std::this_thread::yield();
        }
    });
  for (auto& t : threads) t.join();
  const long long n = static_cast<long long>(kProducers) * kEach;
  EXPECT_EQ(taken.load(), n);
  EXPECT_EQ(sum.load(), n * (n + 1) / 2);
}

}  // namespace
}  // namespace velora
