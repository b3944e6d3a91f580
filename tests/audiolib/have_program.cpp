// Apart from fixtures.cpp, which the benchmark shares without GoogleTest.
#include <gtest/gtest.h>

#include "audiolib/fixtures.h"
#include "common/require_all.h"

namespace velora::audio::fixtures {

bool HaveProgram(const std::string& name) {
  if (!FindProgram(name).empty()) return true;
  if (::velora::test::RequireAll()) ADD_FAILURE() << name << " is not installed (scripts/setup installs it)";
  return false;
}

}  // namespace velora::audio::fixtures
