#pragma once
// Whether this run must have every tool and server the tests use. scripts/test (and so CI) sets
// VELORA_TEST_REQUIRE_ALL=1: there a test that would skip for a missing program or server fails,
// so a run cannot pass by testing less. A hand-run ctest on a machine without them still skips.
#include <cstdlib>
#include <cstring>

namespace velora::test {

inline bool RequireAll() {
  const char* value = std::getenv("VELORA_TEST_REQUIRE_ALL");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace velora::test
