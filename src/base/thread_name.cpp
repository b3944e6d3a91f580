#include "base/thread_name.h"

#include <pthread.h>

namespace velora {

void SetCurrentThreadName(const std::string& utf8Name) {
  std::string cut = utf8Name.substr(0, 15);
  pthread_setname_np(pthread_self(), cut.c_str());
}

std::string CurrentThreadName() {
  char buf[64] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

}  // namespace velora
