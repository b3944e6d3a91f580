#include "editors/adjust_time_form.h"

namespace velora {

// Returns false at once, which tells the caller that no correction was set.
bool ShowAdjustTime(const Ref<IInstanceData>&, QWidget*) { return false; }

}  // namespace velora
