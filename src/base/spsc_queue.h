// A wait-free queue between exactly one producer thread and one consumer thread, of fixed
// capacity and allocation-free after construction: the real-time audio path hands data and
// buffers to worker threads (and back) through it without ever taking a lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace velora {

template <class T>
class SpscQueue {
public:
  // Holds at least `capacity` items (rounded up to a power of two).
  explicit SpscQueue(size_t capacity) {
    size_t c = 1;
    while (c < capacity) c <<= 1;
    capacity_ = c;
    items_ = std::make_unique<T[]>(c);
  }
  SpscQueue(const SpscQueue&) = delete;
  SpscQueue& operator=(const SpscQueue&) = delete;

  // Producer side. False when full.
  bool TryPush(const T& value) {
    const size_t head = head_.load(std::memory_order_relaxed);
    // The consumer publishes freed slots with a release store of tail_.
    if (head - tail_.load(std::memory_order_acquire) >= capacity_) return false;
    items_[head & (capacity_ - 1)] = value;
    head_.store(head + 1, std::memory_order_release);  // the item is visible before the index
    return true;
  }

  // Consumer side. False when empty.
  bool TryPop(T& out) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return false;
    out = items_[tail & (capacity_ - 1)];
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer side: the next item without removing it, nullptr when empty.
  T* Front() {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return nullptr;
    return &items_[tail & (capacity_ - 1)];
  }

  // A snapshot; exact only on the producer's or the consumer's own thread for its own side.
  size_t SizeApprox() const {
    return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
  }
  size_t Capacity() const { return capacity_; }

private:
  size_t capacity_ = 0;
  std::unique_ptr<T[]> items_;
  // Apart so that producer and consumer do not share a cache line.
  alignas(64) std::atomic<size_t> head_{0};
  alignas(64) std::atomic<size_t> tail_{0};
};

}  // namespace velora
