/*
 * Assembles the attributes that announce the core GUI module's configuration pages. A fixed block
 * comes first, the caller's pages are inserted into the middle of it, and six more pages are
 * appended. Position matters only between pages of equal priority, so here it decides the order
 * inside the groups at 70 and 61.
 */
#include "gui/core_config_pages.h"

#include "gui/audio_devices_config_page.h"
#include "gui/backup_restore_config_page.h"
#include "gui/databases_config_pages.h"
#include "gui/file_config_pages.h"
#include "gui/gui_config_pages.h"
#include "gui/regions_config_page.h"
#include "gui/serial_ports_config_page.h"
#include "gui/smtp_config_page.h"
#include "gui/system_config_pages.h"
#include "gui/upgrade_config_page.h"

namespace velora {

std::vector<TModuleAttribute> CoreConfigPageAttributes(std::vector<TModuleAttribute> standardAttributesPage) {
  std::vector<TModuleAttribute> pages{
      ConfigPageAttribute<TCueEditorConfigPageForm>(178),
      ConfigPageAttribute<TSerialPortsConfigPageForm>(70),
      ConfigPageAttribute<TPasswordsConfigPageForm>(70),
      ConfigPageAttribute<TSystemLogConfigPageForm>(70),
      ConfigPageAttribute<TFileImportConfigPageForm>(70),
      ConfigPageAttribute<TFileManagementConfigPageForm>(70),
      ConfigPageAttribute<THookConfigPageForm>(70),
      ConfigPageAttribute<TAudioEditorConfigPageForm>(70),
      ConfigPageAttribute<TDefaultDirectoriesConfigPageForm>(70),
      ConfigPageAttribute<TAutoCueConfigPageForm>(70),
      ConfigPageAttribute<TNormalizationConfigPageForm>(70),
      ConfigPageAttribute<TSMTPConfigPageForm>(70),
      ConfigPageAttribute<TFeaturesConfigPageForm>(61),
      ConfigPageAttribute<TSettingsConfigPageForm>(61),
      ConfigPageAttribute<TOptionsConfigPageForm>(61),
      ConfigPageAttribute<TDataFoldersConfigPageForm>(-10),
      ConfigPageAttribute<TModulesConfigPageForm>(-13),
  };
  // The offset counts the entries above: the audio editor page has index 7. Adding or removing a
  // page before it means changing the 8.
  auto at = pages.begin() + 8;  // after the audio editor page
  // An insertion may reallocate the vector, so the iterator is renewed from its result. The added
  // 1 keeps the caller's order: two pages land at 8 and 9.
  for (TModuleAttribute& page : standardAttributesPage) at = pages.insert(at, std::move(page)) + 1;
  // None of these six priorities occurs twice in this function, so their place at the end has no
  // effect among its own pages.
  pages.push_back(ConfigPageAttribute<TAudioDevicesConfigPageForm>(150));
  pages.push_back(ConfigPageAttribute<TRegionsConfigPageForm>(79));
  pages.push_back(ConfigPageAttribute<TBackupRestoreConfigPageForm>(-11));
  pages.push_back(ConfigPageAttribute<TUpgradeConfigPageForm>(-12));
  pages.push_back(ConfigPageAttribute<TDatabasesConfigPageForm>(120));
  pages.push_back(ConfigPageAttribute<TRemotesConfigPageForm>(130));
  return pages;
}

}  // namespace velora
