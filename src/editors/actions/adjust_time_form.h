// The dialog that sets the instance's correction of the system clock ("Adjust Internal Time"):
// the operator picks the date and time the internal clock is to show, or resets it to the
// computer's time. Clocks, countdowns and schedules all read the corrected time.
#pragma once

#include <QWidget>

#include "framework/instance_data.h"

namespace velora {

// Opens the dialog modally over `iParent`, showing the internal time of the moment it opens;
// true when the operator set a new correction ("Set" with a changed date or time, or "Reset").
// "Set" with untouched pickers changes nothing, and a changed date alone moves the internal clock
// by whole days without stopping it: the pickers hold the moment the dialog opened, which is
// behind the running clock by as long as the dialog stayed open.
bool ShowAdjustTime(const Ref<IInstanceData>& iInstance, QWidget* iParent);

}  // namespace velora
