// The dialog that sets the instance's correction of the system clock.
#pragma once

#include <QWidget>

#include "framework/instance_data.h"

namespace velora {

// Opens the dialog modally over `iParent`; true when the operator set a new correction.
bool ShowAdjustTime(const Ref<IInstanceData>& iInstance, QWidget* iParent);

}  // namespace velora
