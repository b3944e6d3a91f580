#include "gui/core_config_pages.h"

#include "gui/file_config_pages.h"
#include "gui/gui_config_pages.h"
#include "gui/serial_ports_config_page.h"
#include "gui/smtp_config_page.h"
#include "gui/system_config_pages.h"

namespace velora {

namespace {
template <class T>
TModuleAttribute Page(int priority) {
  return ProvidesFormAttribute(IID_IConfigPageAdapter, &CreateConfigPageAdapter<T>, priority);
}
}  // namespace

std::vector<TModuleAttribute> CoreConfigPageAttributes() {
  return {
      Page<TCueEditorConfigPageForm>(178),
      Page<TSerialPortsConfigPageForm>(70),
      Page<TPasswordsConfigPageForm>(70),
      Page<TSystemLogConfigPageForm>(70),
      Page<TFileImportConfigPageForm>(70),
      Page<TFileManagementConfigPageForm>(70),
      Page<THookConfigPageForm>(70),
      Page<TAudioEditorConfigPageForm>(70),
      Page<TDefaultDirectoriesConfigPageForm>(70),
      Page<TAutoCueConfigPageForm>(70),
      Page<TNormalizationConfigPageForm>(70),
      Page<TSMTPConfigPageForm>(70),
      Page<TFeaturesConfigPageForm>(61),
      Page<TSettingsConfigPageForm>(61),
      Page<TOptionsConfigPageForm>(61),
      Page<TDataFoldersConfigPageForm>(-10),
      Page<TModulesConfigPageForm>(-13),
  };
}

}  // namespace velora
