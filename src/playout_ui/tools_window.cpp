/*
 * Constructs a widget with the Qt::Tool flag, so it floats as a tool window of its owner.
 */
#include "playout_ui/tools_window.h"

namespace velora {

TMainToolsForm::TMainToolsForm(QWidget* iOwner) : QWidget(iOwner, Qt::Tool) {}

}  // namespace velora
