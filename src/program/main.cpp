// The program block: the process-wide start-up work, the module classes in their fixed order, the
// start-up routine, and the process-wide clean-up when it returns.
#include <clocale>

#include "application/crash_report.h"
#include "application/startup.h"
#include "dbserver/db_client.h"
#include "dbserver/rest_host.h"
#include "dbserver_ui/db_importer_window.h"
#include "dbserver_ui/db_server_window.h"
#include "editors/tools/aircheck_recorder.h"
#include "editors/core_gui_module.h"
#include "editors/item/mixdown_form.h"
#include "editors/vt/vt_module.h"
#include "engine/bass_audio_module.h"
#include "engine/dsp/external_dsp.h"
#include "exchange/exchange_module.h"
#include "framework/local_settings.h"
#include "framework/message_queue.h"
#include "gui/ui_startup_values.h"
#include "model/core_module.h"
#include "musicdb/db_ad_scheduler.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_templates.h"
#include "musicdb_ui/musicdb_gui_module.h"
#include "playout/cartwall_module.h"
#include "playout/playout_module.h"
#include "playout/vt_cartwall_module.h"
#include "playout_ui/cartwall/cartwall_gui_module.h"
#include "playout_ui/layout/layout_skin_module.h"
#include "playout_ui/main/playout_main_window.h"
#include "playout_ui/main/tag_main_window.h"
#include "publishing/publishing_module.h"
#include "publishing_ui/publishing_gui_module.h"
#include "remotes/brenvo.h"
#include "remotes/core_remote_module.h"
#include "remotes/midi.h"
#include "remotes/morvak.h"
#include "remotes/pellox.h"
#include "remotes/tessik.h"
#include "remotes_ui/remotes_gui_module.h"
#include "scripting_ui/scripting_gui_module.h"
#include "scripting/scripting_module.h"
#include "streaming_ui/encoder_gui_module.h"
#include "streaming/encoder_module.h"

int main() {
  // Texts, character classes and catalogues follow the user's settings, as in every Qt program.
  std::setlocale(LC_ALL, "");
  // First of all, so that anything that goes wrong from here on is reported (unless the marker
  // file next to the program switches the reporter off).
  velora::InstallCrashReporter();
  velora::OpenLocalSettings();
  velora::InitializeUserInterfaceValues();
  // The module classes, in the program's fixed order, as their subsystems come. The core module
  // gives every instance's factory the playlist model's built-in kinds; the audio module brings the
  // audio library up and owns the audio devices; the encoder module makes the streaming mixer and
  // its devices; the publishing module gives the factory the now-playing publishers; the layout and skin module switches on skins and
  // offers the designer role; the core GUI module offers the configuration role's main window; the
  // hidden aircheck recorder module offers its screen object and actions; the
  // playout and playlist modules offer the playout role (the default), which runs the operator
  // interface around the engine; the playlist-files module brings the file formats. For a role no
  // module offers a main window to, the start-up ends with a message saying so.
  velora::UsePlayoutOperatorInterface();
  // The core GUI module's role "tag" runs the file tagger, which sits with the browser host.
  velora::UseFileTagger();
  velora::RegisterModuleClass(velora::TCoreModule::ModuleClass());
  velora::RegisterModuleClass(velora::TBassAudioModule::ModuleClass());
  velora::RegisterModuleClass(velora::TExternalDSPModule::ModuleClass());
  velora::RegisterModuleClass(velora::TMixdownModule::ModuleClass());
  velora::RegisterModuleClass(velora::TEncoderModule::ModuleClass());
  velora::RegisterModuleClass(velora::TPublishingModule::ModuleClass());
  velora::RegisterModuleClass(velora::TPublishingGUIModule::ModuleClass());
  velora::RegisterModuleClass(velora::TEncoderGUIModule::ModuleClass());
  // The remote kinds: serial lines and joysticks; MIDI with its own module; the hot keys and the
  // remotes' dialogs with the GUI module.
  velora::RegisterModuleClass(velora::TCoreRemoteModule::ModuleClass());
  velora::RegisterModuleClass(velora::TBrenvoModule::ModuleClass());
  velora::RegisterModuleClass(velora::TMorvakModule::ModuleClass());
  velora::RegisterModuleClass(velora::TPelloxModule::ModuleClass());
  velora::RegisterModuleClass(velora::TTessikModule::ModuleClass());
  velora::RegisterModuleClass(velora::TWindowsMidiModule::ModuleClass());
  velora::RegisterModuleClass(velora::TRemotesGUIModule::ModuleClass());
  velora::RegisterModuleClass(velora::TLayoutSkinModule::ModuleClass());
  velora::RegisterModuleClass(velora::TCoreGUIModule::ModuleClass());
  velora::RegisterModuleClass(velora::TAircheckRecorderModule::ModuleClass());
  // Scripting: script runs, "RUNSCRIPT", the run-script action and the background scripts; their
  // page and form with the GUI module.
  velora::RegisterModuleClass(velora::scripting::TScriptingModule::ModuleClass());
  velora::RegisterModuleClass(velora::TScriptingGUIModule::ModuleClass());
  velora::RegisterModuleClass(velora::TPlayoutModule::ModuleClass());
  velora::RegisterModuleClass(velora::TPlaylistModule::ModuleClass());
  velora::RegisterModuleClass(velora::TVTModule::ModuleClass());
  // The voice-tracking cart wall module only marks that voice tracking may use the cart wall; it
  // comes right before the cart wall module, whose device nodes depend on it. The cart wall's
  // dialogs come with their own module on the operator interface's side.
  velora::RegisterModuleClass(velora::TVTCartwallModule::ModuleClass());
  velora::RegisterModuleClass(velora::TCartwallModule::ModuleClass());
  velora::RegisterModuleClass(velora::TCartwallGUIModule::ModuleClass());
  velora::RegisterModuleClass(velora::TPlaylistFilesModule::ModuleClass());
  velora::RegisterModuleClass(velora::TMusicDBModule::ModuleClass());
  velora::RegisterModuleClass(velora::TMusicDBGUIModule::ModuleClass());
  // The database kinds: the single file comes with the music database module, the servers here.
  velora::RegisterModuleClass(velora::TDBProModule::ModuleClass());
  velora::RegisterModuleClass(velora::TMiscDatabasesModule::ModuleClass());
  velora::RegisterModuleClass(velora::TDBAdvertisingModule::ModuleClass());
  velora::RegisterModuleClass(velora::TPlaylistImportProModule::ModuleClass());
  velora::RegisterModuleClass(velora::TRESTHostModule::ModuleClass());
  velora::RegisterModuleClass(velora::TDBClientModule::ModuleClass());
  velora::RegisterModuleClass(velora::TDBServerModule::ModuleClass());
  velora::RegisterModuleClass(velora::TDBImporterModule::ModuleClass());

  const int exitCode = velora::StartApplication();

  // Before any static is destroyed: statics made after the message layer (the class tables) would
  // otherwise go before its exit handler has joined the threads that may still read them.
  velora::StopMessageDelivery();
  velora::FinalizeUserInterfaceValues();
  velora::CloseLocalSettings();
  return exitCode;
}
