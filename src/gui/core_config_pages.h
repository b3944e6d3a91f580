// The configuration pages of the instance's own settings that the core GUI module announces, with
// their priorities in the configuration dialog (higher first; equal ones in this order).
#pragma once

#include <vector>

#include "application/module.h"

namespace velora {

std::vector<TModuleAttribute> CoreConfigPageAttributes();

}  // namespace velora
