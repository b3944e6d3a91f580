// The core GUI module ("CoreGUI"): the windows every installation has. It offers the role
// "config", in which the configuration dialog is the program's only window, and owns the
// instance's peak-data cache, which the waveforms and the peak analyzers share.
#pragma once

#include <memory>
#include <mutex>

#include "application/external_code.h"
#include "application/module.h"
#include "model/peak_data_service.h"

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

// Also answers whether plug-in files that an imported configuration names may be loaded: a
// confirmation box lists them (default No); without a running GUI the answer is no.
class TCoreGUIModule : public TModule, public virtual IPeakDataServiceProvider, public virtual IExternalCodeConsent {
 public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // Made on first use, so that a program that never draws a waveform opens no cache file.
  Ref<IPeakDataService> GetPeakDataService() override;
  bool AllowExternalCode(const QString& iSource, const QStringList& iFiles) override;

 private:
  std::mutex fPeakDataLock;
  Ref<IPeakDataService> fPeakDataService;  // under fPeakDataLock
};

}  // namespace velora
