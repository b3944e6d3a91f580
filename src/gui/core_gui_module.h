// The core GUI module ("CoreGUI"): the windows every installation has. It offers the role
// "config", in which the configuration dialog is the program's only window.
#pragma once

#include <memory>

#include "application/module.h"

class QApplication;

namespace velora {

class TConfigForm;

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

class TCoreGUIModule : public TModule {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
};

}  // namespace velora
