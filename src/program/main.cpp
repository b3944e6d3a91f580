#include <cstdio>

#include "framework/version.h"

int main() {
  std::printf("%s %s\n", qUtf8Printable(velora::GetProductName()),
              qUtf8Printable(velora::GetProgramVersionString(true, true)));
  return 0;
}
