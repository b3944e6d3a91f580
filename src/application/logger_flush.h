// The end of an instance: what the logger was told before goes on to the publishers before they
// close, so that the stops of the last plays reach them.
#pragma once

#include <chrono>

#include "framework/interface.h"

namespace velora {

class ILogger;

// Waits until the logger has handed on everything reported to it before the call (starts, stops,
// log lines); false after `timeout`. Not on the logger's own thread (it would wait for itself
// until the time-out).
bool FlushLogger(const Ref<ILogger>& logger, std::chrono::milliseconds timeout);

}  // namespace velora
