// Names the calling thread as the system shows it in debuggers and `top -H`.
#pragma once
#include <string>

namespace velora {
// Linux keeps 15 bytes of a thread name; longer names are cut there.
void SetCurrentThreadName(const std::string& utf8Name);
std::string CurrentThreadName();
}  // namespace velora
