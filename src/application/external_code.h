// Code that a configuration makes the program load into its own process: plug-in libraries named
// by path or identifier. Settings that the user brings in from elsewhere (an imported list file)
// may name such files; they are shown to the user before any of them is loaded, and nothing is
// loaded without a yes. The question goes to whatever answers IExternalCodeConsent (the GUI);
// where nothing does (a program without windows), the files are not loaded and a warning names
// them.
#pragma once

#include <QString>
#include <QStringList>

#include "application/config_object_list.h"
#include "framework/config_string_list.h"
#include "framework/instance_data.h"

namespace velora {

// A list of configuration objects whose members may load code.
class IExternalCodeList : public virtual IInterface {
public:
  static constexpr const char* IID = "{7D7857C2-CBFB-4E7F-91ED-2235387B895D}";
  // The code files that the member stored as `iEntry` ("Type=<class>" first) would load; empty
  // when it loads none.
  virtual QStringList ExternalCodeOf(const Ref<IConfigValues>& iEntry) = 0;
};

// The user's answer (a module offers it: the GUI asks in a confirmation box).
class IExternalCodeConsent : public virtual IInterface {
public:
  static constexpr const char* IID = "{16BDBDDC-6334-4173-8B01-0580E520FCFF}";
  // Whether the code files named by the imported configuration `iSource` may be loaded.
  virtual bool AllowExternalCode(const QString& iSource, const QStringList& iFiles) = 0;
};

// The entries of the configuration `iConfig`, imported from `iSource` into a list like `iList`,
// that may be made: all of them when none names code or the user allows the files; otherwise
// those that name none, and the warning "Plug-in files of the imported configuration %s were not
// loaded: %s" names the files left out.
Ref<IConfigValuesList> ApproveImportedConfig(const Ref<IInstanceData>& iInstance, const QString& iSource,
                                             const Ref<IConfigObjectList>& iList,
                                             const Ref<IConfigValuesList>& iConfig);

}  // namespace velora
