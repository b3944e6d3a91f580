// What the windows need of the instance they belong to: its services and its configuration.
#pragma once

#include "framework/instance_data.h"

namespace velora {

class IConfiguration;
class IInstanceServices;

// The instance's services; nullptr for an instance without them.
IInstanceServices* GuiServices(const Ref<IInstanceData>& instance);
// The instance's configuration; raises when it has none (a window cannot keep its state then).
IConfiguration& GuiConfig(const Ref<IInstanceData>& instance);

}  // namespace velora
