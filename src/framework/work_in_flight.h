// A process-wide count of work that is under way: messages queued or being handled, and any other
// work a thread announces (a source being built). Whoever moves time on by itself (an offline
// render on a virtual clock) waits until the count is 0 before it goes on, so that everything the
// last moment set off has happened before the next moment comes.
#pragma once

#include <chrono>

namespace velora {

void BeginWorkInFlight();
void EndWorkInFlight();
int WorkInFlight();
// Waits until no work is in flight; false after `realTimeout`. `idle` runs between checks (a
// caller on the GUI thread serves its events there).
bool WaitForNoWorkInFlight(std::chrono::milliseconds realTimeout, void (*idle)() = nullptr);

// Counts one piece of work for a scope.
class TWorkInFlightScope {
public:
  TWorkInFlightScope() { BeginWorkInFlight(); }
  ~TWorkInFlightScope() { EndWorkInFlight(); }
  TWorkInFlightScope(const TWorkInFlightScope&) = delete;
  TWorkInFlightScope& operator=(const TWorkInFlightScope&) = delete;
};

}  // namespace velora
