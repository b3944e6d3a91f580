/*
 * Connects the music database's dialogs to the rest of the program. A class attribute offers the
 * database window as the main window "db". Initialize searches the instance's module list for the
 * music database module and stops if there is none. Otherwise it registers the forms with the
 * instance's factory, installs the callbacks that open the database window and import voice
 * tracks, and adds an audio device node. The forms come from one shared table, so registering them
 * is a single loop.
 */
#include "musicdb_ui/musicdb_gui_module.h"

#include "application/audio_device.h"
#include "application/audio_device_config.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "framework/translate.h"
#include "gui/core_config_pages.h"
#include "gui/database_window.h"
#include "musicdb/db_templates.h"
#include "musicdb_ui/db_action_forms.h"
#include "musicdb_ui/db_admin_forms.h"
#include "musicdb_ui/db_advertising_forms.h"
#include "musicdb_ui/db_template_item_forms.h"
#include "musicdb_ui/db_config_forms.h"
#include "musicdb_ui/db_history_page.h"
#include "musicdb_ui/db_import_files_form.h"
#include "musicdb_ui/db_item_page.h"
#include "musicdb_ui/db_import_settings_form.h"
#include "musicdb_ui/db_permissions_form.h"
#include "musicdb_ui/db_main_form.h"
#include "musicdb_ui/misc_db_config_forms.h"

namespace velora {

namespace {

// The item properties dialog's page of form class T.
template <class T>
TModuleAttribute ItemPage() {
  // The interface ID is the same for each T. The history page and the item page are both
  // registered under it, so a lookup by this ID has to expect more than one class.
  return ProvidesFormAttribute(
      QString::fromLatin1(IID_IEditPlaylistItemPageAdapter),
      [] { return Ref<IFactoryClass>(CreateFormAdapter<T>()); }, 0);
}

// The table is built on the first call and kept until the program ends. A form added here is
// registered by Initialize without further code.
const std::vector<TModuleAttribute>& MusicDBForms() {
  static const std::vector<TModuleAttribute> forms = {
      ConfigFormAttribute<TDBLiteConfigForm>(), ConfigFormAttribute<TDBProPGConfigForm>(),
      ConfigFormAttribute<TDBProMSSQLConfigForm>(), ConfigFormAttribute<TDBProMySQLConfigForm>(),
      ConfigFormAttribute<TDBImportSettingsConfigForm>(),
      ConfigFormAttribute<TOnTheFlyDatabaseConfigForm>(), ConfigFormAttribute<TiTunesDatabaseConfigForm>(),
      ConfigFormAttribute<TBaseConfigurableSQLDatabaseConfigForm>(),
      ConfigFormAttribute<TDBPermissionsConfigForm>(), ItemPage<TDBHistoryEditPlaylistItemPageForm>(),
      ItemPage<TDBEditPlaylistItemPageForm>(),
      ConfigFormAttribute<TDatabaseActionConfigForm>(), ConfigFormAttribute<TBaseDBActionConfigForm>(),
      ConfigFormAttribute<TDBGeneratePlaylistsActionConfigForm>(),
      ConfigFormAttribute<TDatabasePlaylistActionConfigForm>(),
      ConfigFormAttribute<TBaseDBTemplateItemConfigForm>(), ConfigFormAttribute<TRandomDBTemplateItemConfigForm>(),
      ConfigFormAttribute<TSpecificDBTemplateItemConfigForm>(), ConfigFormAttribute<TDummyDBTemplateItemConfigForm>(),
      ConfigFormAttribute<TBaseMusicDBTemplateItemConfigForm>(),
      ConfigFormAttribute<TBaseSubPlaylistDBTemplateItemConfigForm>(),
      ConfigFormAttribute<TSubPlaylistContainerDBTemplateItemConfigForm>(),
      ConfigFormAttribute<TRegionContainerDBTemplateItemConfigForm>(),
      ConfigFormAttribute<TAdvertisingDBTemplateItemConfigForm>(),
      ConfigFormAttribute<TDBMusicBlockConfigItemConfigForm>(), ConfigFormAttribute<TDBTransitionRuleConfigForm>()};
  return forms;
}

}  // namespace

const TClassInfo& TMusicDBGUIModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TMusicDBGUIModule>(
      {ClassIDAttribute(QStringLiteral("MusicDBGUI")),
       ClassDescriptionAttribute(QStringLiteral("Music database dialogs"))});
  return info;
}

const TModuleClass& TMusicDBGUIModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TMusicDBGUIModule>(
      {ProvidesMainWindowAttribute(QStringLiteral("db"), TDBMainWindow::WindowClass(), 99)});
  return cls;
}

void TMusicDBGUIModule::Initialize() {
  // Runs before the early return below, so the base class is initialized even when no music
  // database is present.
  TModule::Initialize();
  // If the instance doesn't offer IInstanceServices, modules stays null, the loop is skipped and
  // musicDB stays false. The unchecked uses of services further down rely on this: they are
  // reached only when services is not null.
  auto* services = dynamic_cast<IInstanceServices*>(GetInstance().get());
  IModuleList* modules = services ? services->GetModules() : nullptr;
  bool musicDB = false;
  // The module is recognized by its C++ type, so a class derived from TMusicDBModule counts too.
  // It must already be in the list at this call, because the list isn't looked at again later.
  for (int i = 0; modules && i < modules->GetCount(); ++i)
    musicDB = musicDB || std::dynamic_pointer_cast<TMusicDBModule>(modules->GetItem(i)) != nullptr;
  if (!musicDB) return;
  IFactory& factory = FactoryOf(GetInstance());
  for (const TModuleAttribute& form : MusicDBForms())
    factory.RegisterClass(form.ID, form.CreateAdapter(), form.Priority);
  RegisterDBAdminForms(factory);
  // The lambda captures nothing: owner, database and instance arrive with each call. It therefore
  // keeps neither this module nor its instance alive.
  SetDatabaseWindowOpener([](QWidget* owner, const Ref<IDatabase>& database, const Ref<IInstanceData>& instance) {
    TDBMainForm::ShowSubWindow(owner, database, instance);
  });
  SetVoiceTrackImporter([](QWidget* owner, const Ref<IDatabase>& database, const Ref<IPlaylist>& items,
                           const Ref<IInstanceData>& instance) {
    // The import form needs a TBaseDBConnection. For another kind of IDatabase the call ends
    // without a window or a message.
    auto connection = std::dynamic_pointer_cast<TBaseDBConnection>(database);
    if (!connection) return;
    TDBImportFilesForm form(owner, connection->GetStationConfigValue(QStringLiteral("VoiceTrackImportFolder"), {}),
                            false, items, connection, instance);
    form.exec();
  });
  // The database window's pre-listen output, so that it can be given a device of its own.
  Ref<IAudioDeviceConfig> devices = services->GetDeviceConfig();
  // Forms and callbacks are already in place here, so an instance without a device configuration
  // lacks only the extra node.
  if (!devices) return;
  // An Exception while adding the node is logged as a warning and doesn't stop the initialization,
  // since the database windows work without a device node of their own.
  try {
    devices->AddNode(adtPlayback, 4, QStringLiteral("VeloraDB"), kDefaultPFLDeviceNode,
                     Tr("PFL") + QLatin1Char('\\') + Tr("Database Window"),
                     QString::fromLatin1(IPlaybackDevice::IID), true, true);
  } catch (const Exception& e) {
    if (Ref<ILogger> logger = services->GetLogger()) logger->SystemLog(lcWarning, e.Message());
  }
}

}  // namespace velora
