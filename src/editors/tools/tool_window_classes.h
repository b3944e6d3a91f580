// The screen objects the core GUI module offers, with their settings dialogs, in menu order.
#pragma once

#include <vector>

#include "application/module.h"

namespace velora {

// Appends the factory entries of the screen-object classes and of their settings dialogs.
void AppendToolWindowAttributes(std::vector<TModuleAttribute>& attributes);

}  // namespace velora
