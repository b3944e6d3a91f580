// Figures of the object core: messages per second posted and delivered through a default queue
// and a thread queue (into a plain handler and into an update object, which takes its update lock
// per message), and the cost of one update bracket with and without a change message.
#include "framework/message_dispatcher.h"
#include "framework/message_queue.h"
#include "framework/threads.h"
#include "framework/update_object.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace velora {
namespace {

class TBenchInstance final : public IInstanceData {
public:
  IMessageDispatcher* GetMessageDispatcher() override { return &dispatcher; }
  TMessageDispatcher dispatcher;
};

// Counts deliveries and lets the poster wait for the last one.
class TCounter {
public:
  void Add() {
    if (++count_ == target_) {
      std::lock_guard lock(mutex_);
      done_.notify_all();
    }
  }
  void Expect(int64_t target) {
    count_ = 0;
    target_ = target;
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return count_.load() >= target_.load(); });
  }

private:
  std::atomic<int64_t> count_{0}, target_{0};
  std::mutex mutex_;
  std::condition_variable done_;
};

enum class Kind { Default, Thread };

std::unique_ptr<TMessageQueue> MakeQueue(Kind kind, IMessageDispatcher& d) {
  if (kind == Kind::Default) return std::make_unique<TDefaultMessageQueue>(d, "TBench");
  return std::make_unique<TThreadMessageQueue>(d, "TBench", false, tpNormal);
}

constexpr int kBatch = 10000;

void PostAndDeliver(benchmark::State& state, Kind kind) {
  TMessageDispatcher dispatcher;
  TCounter counter;
  auto queue = MakeQueue(kind, dispatcher);
  queue->SetHandlers([&](const Ref<IBaseMessage>&) { counter.Add(); }, nullptr);
  auto message = NewMessage(1, "CHANGE", {QVariant::fromValue<uint>(1)});
  for (auto _ : state) {
    counter.Expect(kBatch);
    for (int i = 0; i < kBatch; ++i) dispatcher.PostMessage(queue->GetHandle(), message);
    counter.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_DefaultQueue(benchmark::State& state) { PostAndDeliver(state, Kind::Default); }
void BM_ThreadQueue(benchmark::State& state) { PostAndDeliver(state, Kind::Thread); }
BENCHMARK(BM_DefaultQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreadQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

// Delivery into an update object: each message runs inside the object's update.
class TBenchObject : public TUpdateObject {
public:
  TBenchObject(Ref<IInstanceData> instance, Kind kind, TCounter& counter)
      : TUpdateObject(std::move(instance)), kind_(kind), counter_(counter) {}

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override {
    return kind_ == Kind::Default ? NewDefaultQueue() : NewThreadQueue(tpNormal);
  }
  void HandleMessageEx(const Ref<IBaseMessage>&, int, bool) override { counter_.Add(); }

private:
  Kind kind_;
  TCounter& counter_;
};

void PostIntoUpdateObject(benchmark::State& state, Kind kind) {
  auto instance = std::make_shared<TBenchInstance>();
  TCounter counter;
  auto object = CreateObject<TBenchObject>(instance, kind, counter);
  auto message = NewMessage(1, "CHANGE", {QVariant::fromValue<uint>(1)});
  for (auto _ : state) {
    counter.Expect(kBatch);
    for (int i = 0; i < kBatch; ++i) instance->dispatcher.PostMessage(object->GetMessageHandle(), message);
    counter.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_DefaultQueueIntoUpdateObject(benchmark::State& state) { PostIntoUpdateObject(state, Kind::Default); }
void BM_ThreadQueueIntoUpdateObject(benchmark::State& state) { PostIntoUpdateObject(state, Kind::Thread); }
BENCHMARK(BM_DefaultQueueIntoUpdateObject)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreadQueueIntoUpdateObject)->Unit(benchmark::kMillisecond)->UseRealTime();

class TBracketObject : public TUpdateObject {
public:
  using TUpdateObject::TUpdateObject;
  void Touch(uint32_t bits) {
    BeginUpdate();
    fChanged |= bits;
    EndUpdate();
  }
};

// An update that changes nothing: the lock, the count and the end-of-update hooks.
void BM_UpdateBracketNoChange(benchmark::State& state) {
  auto object = CreateObject<TBracketObject>(std::make_shared<TBenchInstance>());
  for (auto _ : state) object->Touch(0);
}
BENCHMARK(BM_UpdateBracketNoChange);

// An update with a change: also the message and its broadcast (no observer, no subscriber).
void BM_UpdateBracketWithChange(benchmark::State& state) {
  auto object = CreateObject<TBracketObject>(std::make_shared<TBenchInstance>());
  for (auto _ : state) object->Touch(0x1);
}
BENCHMARK(BM_UpdateBracketWithChange);

void BM_ReadBracket(benchmark::State& state) {
  auto object = CreateObject<TBracketObject>(nullptr);
  for (auto _ : state) {
    object->BeginRead();
    object->EndRead();
  }
}
BENCHMARK(BM_ReadBracket);

}  // namespace
}  // namespace velora

BENCHMARK_MAIN();
