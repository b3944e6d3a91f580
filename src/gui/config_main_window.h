// The main window of the role "config": the configuration dialog is the program's only window.
// The core GUI module offers the role; the window itself needs nothing above the GUI framework.
#pragma once

#include <memory>

#include "application/module.h"

class QApplication;

namespace velora {

class TConfigMainWindow : public TBaseMainWindow {
 public:
  TConfigMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName);
  ~TConfigMainWindow() override;

  static const TMainWindowClass& WindowClass();
  // Opens the dialog (after its password) and runs until it closes.
  void Run(const Ref<IStrings>& iArguments) override;

 private:
  std::unique_ptr<QApplication> ownApplication_;
};

}  // namespace velora
