#include "base/thread_name.h"

#include <pthread.h>

#include <map>
#include <mutex>
#include <thread>

namespace velora {

namespace {

struct TNameRegistry {
  std::mutex mutex;
  std::map<std::thread::id, std::string> names;
};

// Never freed: threads may end after the static objects of the process are gone.
TNameRegistry& Registry() {
  static TNameRegistry* registry = new TNameRegistry;
  return *registry;
}

// Takes the thread's name out of the registry when the thread ends.
struct TNamedThread {
  bool named = false;
  ~TNamedThread() {
    if (!named) return;
    TNameRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.names.erase(std::this_thread::get_id());
  }
};
thread_local TNamedThread tNamedThread;

}  // namespace

void SetCurrentThreadName(const std::string& utf8Name) {
  std::string cut = utf8Name.substr(0, 15);
  pthread_setname_np(pthread_self(), cut.c_str());
  TNameRegistry& registry = Registry();
  {
    std::lock_guard lock(registry.mutex);
    registry.names[std::this_thread::get_id()] = utf8Name;
  }
  tNamedThread.named = true;
}

std::string CurrentThreadName() {
  char buf[64] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

std::vector<std::string> RunningThreadNames() {
  TNameRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  std::vector<std::string> result;
  result.reserve(registry.names.size());
  for (const auto& [id, name] : registry.names) result.push_back(name);
  return result;
}

}  // namespace velora
