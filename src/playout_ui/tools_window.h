// The small always-on-top window the tool windows with a tools-window position dock into.
#pragma once

#include <QWidget>

#include "gui/tool_window.h"

namespace velora {

class TMainToolsForm : public QWidget {
 public:
  explicit TMainToolsForm(QWidget* iOwner);
};

}  // namespace velora
