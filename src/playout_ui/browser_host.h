// The host of the browsers (recycle bin, playlist files, folders, databases) beside the
// playlists. For now it is an empty panel; the browser host with its presets replaces it.
#pragma once

#include "gui/base_instance_form.h"

namespace velora {

class TBrowserHostForm : public TBaseInstanceForm {
 public:
  TBrowserHostForm(QWidget* owner, Ref<IInstanceData> instance, bool separateWindow);
  static const TClassInfo& ClassInfo();
};

}  // namespace velora
