// Helper windows: free-standing windows that modules add to the playout main window, which lists
// them in its help menu and shows one when it is chosen.
#pragma once

#include "gui/base_instance_form.h"

namespace velora {

// The form kind under which modules register their helper-window classes.
inline constexpr const char* HelperWindowFormKind = "{933D9117-1F02-48E6-A3EA-80468009E309}";

class IHelperFormAdapter : public virtual IInstanceFormAdapter {
 public:
  static constexpr const char* IID = "{2B441ACF-ECA1-485D-AD9C-73BD44B12829}";
  // Whether the window can work with this instance (the main form makes only those that can).
  virtual bool IsAvailable(const Ref<IInstanceData>& iInstance) = 0;
};

}  // namespace velora
