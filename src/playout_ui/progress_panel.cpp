/*
 * Constructs the panel as a plain child widget; a parent, when given, owns and deletes it.
 */
#include "playout_ui/progress_panel.h"

namespace velora {

TProgressPanel::TProgressPanel(Ref<IPlayoutInstance>, QWidget* iParent) : QWidget(iParent) {}

}  // namespace velora
