// The main window of the role "config": the configuration dialog is the program's only window.
// The core GUI module offers the role; the window itself needs nothing above the GUI framework.
#pragma once

#include "gui/gui_main_window.h"

namespace velora {

class TConfigMainWindow : public TGuiMainWindow {
 public:
  TConfigMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName);

  static const TMainWindowClass& WindowClass();

 protected:
  // Opens the dialog (after its password) and runs until it closes.
  void RunWindow(const Ref<IStrings>& iArguments) override;
};

}  // namespace velora
