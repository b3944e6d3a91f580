/*
 * Prints one line with the built-in version text and returns 0.
 */
#include <cstdio>

#include "base/version_config.h"

int main() {
  std::printf("Velora %s\n", VELORA_VERSION_TEXT);
  return 0;
}
