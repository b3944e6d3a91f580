// The module of the playlist file formats ("PlaylistFiles"): it registers the importers and
// exporters with each instance's factory, under the importer and exporter interfaces, in the
// order in which a file's extension chooses among them. The program registers it right after the
// core module; tests that load or save playlist files register it too.
#pragma once

#include "application/module.h"

namespace velora {

class TPlaylistFilesModule : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

// The module of other makers' schedule logs ("PlaylistImportPro"): scheduler text logs and
// broadcast systems' logs. Their importers come after the module's own formats, so a ".txt" loaded
// without a filter is still read by the first of them that takes the extension.
class TPlaylistImportProModule : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

}  // namespace velora

namespace velora {

// The module of other systems' libraries and plain folders as databases ("MiscDatabases").
class TMiscDatabasesModule : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

}  // namespace velora
