// Names the calling thread as the system shows it in debuggers and `top -H`.
#pragma once
#include <string>
#include <vector>

namespace velora {
// Linux keeps 15 bytes of a thread name; longer names are cut there. The whole name is kept too,
// for RunningThreadNames.
void SetCurrentThreadName(const std::string& utf8Name);
std::string CurrentThreadName();
// The whole names of the threads that named themselves and have not ended yet, in no particular
// order (the system's own list cuts them; two threads of one kind differ only at their ends).
std::vector<std::string> RunningThreadNames();
}  // namespace velora
