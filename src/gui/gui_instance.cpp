#include "gui/gui_instance.h"

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "framework/exception.h"

namespace velora {

IInstanceServices* GuiServices(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

IConfiguration& GuiConfig(const Ref<IInstanceData>& instance) {
  IInstanceServices* services = GuiServices(instance);
  Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  if (!config) throw EAssertionFailed(QStringLiteral("The instance has no configuration"));
  // The instance keeps its configuration for its whole life, longer than any of its windows.
  return *config;
}

}  // namespace velora
