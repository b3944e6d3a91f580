// The main form that arranges its windows by fixed rules (used when no designed layout exists).
#pragma once

#include "playout_ui/main_form.h"

namespace velora {

class TAutoMainForm : public TMainForm {
 public:
  explicit TAutoMainForm(Ref<IPlayoutInstance> iInstance, QWidget* iParent = nullptr);
};

}  // namespace velora
