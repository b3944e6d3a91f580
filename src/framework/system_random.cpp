#include "framework/system_random.h"

#include "base/clock.h"

#include <mutex>
#include <random>

namespace velora {

namespace {

struct SharedGenerator {
  std::mutex mutex;
  std::mt19937 engine;
  SharedGenerator() {
    // The clock's wall time alone could repeat between two processes started together; the
    // operating system's random source makes sure it does not.
    std::random_device device;
    auto now = static_cast<uint64_t>(Clock::Current().SystemNow().time_since_epoch().count());
    std::seed_seq seq{device(), device(), static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32)};
    engine.seed(seq);
  }
};

SharedGenerator& Generator() {
  static SharedGenerator generator;
  return generator;
}

// One draw; the caller holds the generator's lock.
int32_t Draw31(SharedGenerator& g) { return std::uniform_int_distribution<int32_t>(0, 2147483646)(g.engine); }

}  // namespace

int32_t SystemRandom31() {
  SharedGenerator& g = Generator();
  std::lock_guard lock(g.mutex);
  return Draw31(g);
}

TObjectID NewObjectID() {
  // Both draws under one lock: every object made takes one ID.
  SharedGenerator& g = Generator();
  std::lock_guard lock(g.mutex);
  const auto high = static_cast<uint64_t>(Draw31(g));
  const auto low = static_cast<uint64_t>(Draw31(g));
  return static_cast<TObjectID>((high << 32) | low);
}

}  // namespace velora
