// Shared steps of the decoder tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audiolib/decoder.h"
#include "audiolib/fixtures.h"

namespace velora::audio::decodetest {

// Every frame the decoder delivers from where it stands, interleaved.
inline std::vector<float> ReadAll(Decoder& d, int64_t chunk = 4096) {
  std::vector<float> all;
  std::vector<float> buf(static_cast<size_t>(chunk) * d.Channels());
  for (;;) {
    int64_t n = d.Read(buf.data(), chunk);
    if (n <= 0) break;
    all.insert(all.end(), buf.begin(), buf.begin() + n * d.Channels());
  }
  return all;
}

// Makes a fixture, or skips the test when its tool is not installed.
#define VELORA_MAKE_FIXTURE(path, format, spec)                                                 \
  do {                                                                                          \
    if (!::velora::audio::fixtures::HaveProgram(::velora::audio::fixtures::ToolFor(format)))    \
      GTEST_SKIP() << ::velora::audio::fixtures::ToolFor(format) << " is not installed";        \
    ::velora::audio::fixtures::MakeSine(path, format, spec);                                    \
  } while (0)

}  // namespace velora::audio::decodetest
