/*
 * Brings up a GUI role in stages: the first base class provides the QApplication, the constructor
 * creates the instance, and Run initialises it before handing over to RunWindow.
 */
#include "gui/gui_main_window.h"

#include <QApplication>

#include "application/instance_data.h"
#include "application/instance_services.h"
#include "gui/png_image_store.h"

namespace velora {

namespace {
// QApplication keeps references to these, so they must outlive it; locals would dangle.
int gArgc = 1;
char gArg0[] = "velora";
char* gArgv[] = {gArg0, nullptr};
}  // namespace

TOwnGuiApplication::TOwnGuiApplication() {
  // With an application already present, fApplication stays null and the destructor deletes
  // nothing.
  if (!QApplication::instance()) fApplication = std::make_unique<QApplication>(gArgc, gArgv);
}

TOwnGuiApplication::~TOwnGuiApplication() = default;

TGuiMainWindow::TGuiMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName,
                               const TMainWindowClass& windowClass, QString applicationIcon)
    : TBaseMainWindow(std::move(iRootFolder), std::move(iMode), std::move(iIconText), std::move(iInstanceName)),
      fApplicationIcon(std::move(applicationIcon)) {
  // Reads the base's members because the parameters have been moved from.
  fInstance = TInstanceData::Create(fRootFolder, windowClass.GetConfigParts(), fIconText, fInstanceName);
}

TGuiMainWindow::~TGuiMainWindow() {
  // The instance goes before the application that its windows lived in.
  fInstance.reset();
}

void TGuiMainWindow::Run(const Ref<IStrings>& iArguments) {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance);
  // Without the services interface, Run returns before RunWindow.
  if (!services) return;
  services->Initialize();
  SetApplicationIcon(fApplicationIcon);
  RunWindow(iArguments);
}

}  // namespace velora
