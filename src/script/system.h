// The types every script knows without a unit: the basic types, the root class and the exception
// classes the runtime raises. Built once per process, immutable afterwards.
#pragma once

#include "script/internal.h"

namespace velora::script {

struct SystemTypes {
  Type integer, int64, cardinal, byte, word, shortint, smallint, single, dbl, extended, boolean, chr, str,
      ansistr, variant, nil, any, tobject, exception, edivbyzero, erangeerror, econverterror, eintoverflow, iunknown;
  Scope scope;
};

const SystemTypes& System();

}  // namespace velora::script
