// The database dialogs' fixture: the connection fixture's database, and an instance of its own
// with the core, music database and GUI modules (so the factory knows the dialogs) holding a
// connection to it.
#pragma once

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "editors/core_gui_module.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_templates.h"
#include "musicdb_ui/musicdb_gui_module.h"

namespace velora {

class DBGUIFixture : public DBConnectionFixture {
 protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    const QString guiRoot = root.path() + QStringLiteral("/gui");
    if (!mainSettings.empty()) {
      Ref<IConfiguration> config = CreateIniFileConfiguration(guiRoot + QStringLiteral("/config/"));
      for (const auto& [section, key, value] : mainSettings) config->WriteString(ccMain, section, key, value);
      config->Flush();
    }
    static const TModuleClassList modules{&TCoreModule::ModuleClass(), &TCoreGUIModule::ModuleClass(),
                                          &TMusicDBModule::ModuleClass(), &TMusicDBGUIModule::ModuleClass()};
    gui = TInstanceData::Create(guiRoot, kAllInstanceConfigParts, {}, {}, guiModules ? guiModules : &modules);
    gui->Initialize();
    music = NewConnection(dbid, QStringLiteral("1"), gui);
  }
  void TearDown() override {
    music.reset();
    connectionObject.reset();
    gui->Finalize();
    DBConnectionFixture::TearDown();
  }

  // Settings of the category "main" the instance starts with: section, key, value.
  std::vector<std::tuple<QString, QString, QString>> mainSettings;
  // The GUI instance's modules when a test needs others than the four above.
  const TModuleClassList* guiModules = nullptr;
  Ref<TInstanceData> gui;
  Ref<TBaseDBConnection> music;
};

}  // namespace velora
