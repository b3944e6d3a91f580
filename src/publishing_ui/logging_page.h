// The configuration page "Logging": the logger's log interfaces with "Add...", "Remove" and
// "Configure" (each kind in its own form). Saving it permanently writes every interface to the
// category "logging" as the sections "LogInterface0", "LogInterface1", ..., each with its "Type".
#pragma once

#include "gui/list_config_pages.h"

namespace velora {

class TLogInterfacesConfigPageForm : public TConfigObjectListConfigPageForm {
 public:
  TLogInterfacesConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  void SavePermanently() override;
};

}  // namespace velora
