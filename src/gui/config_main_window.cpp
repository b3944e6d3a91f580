#include "gui/config_main_window.h"

#include <QApplication>

#include "application/instance_data.h"
#include "gui/config_dialog.h"
#include "gui/png_image_store.h"

namespace velora {

namespace {
int gArgc = 1;
char gArg0[] = "velora";
char* gArgv[] = {gArg0, nullptr};
}  // namespace

TConfigMainWindow::TConfigMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName)
    : TBaseMainWindow(std::move(iRootFolder), std::move(iMode), std::move(iIconText), std::move(iInstanceName)) {
  // The windows need the GUI application before the instance's objects are made.
  if (!QApplication::instance()) ownApplication_ = std::make_unique<QApplication>(gArgc, gArgv);
  // No application display name: the platform would append it to every window title, doubling the
  // dialog's own "Configuration" and cutting short the titles of message boxes.
  fInstance = TInstanceData::Create(fRootFolder, WindowClass().GetConfigParts(), fIconText, fInstanceName);
}

TConfigMainWindow::~TConfigMainWindow() {
  // The instance goes before the application that its windows lived in.
  fInstance.reset();
}

const TMainWindowClass& TConfigMainWindow::WindowClass() {
  static const TMainWindowClass cls = [] {
    TMainWindowClass c{QStringLiteral("TConfigMainWindow")};
    c.Create = [](const QString& root, const QString& mode, const QString& icon, const QString& name) {
      return std::unique_ptr<TBaseMainWindow>(new TConfigMainWindow(root, mode, icon, name));
    };
    return c;
  }();
  return cls;
}

void TConfigMainWindow::Run(const Ref<IStrings>&) {
  if (auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance)) services->Initialize();
  SetApplicationIcon(QStringLiteral("mainicon_01"));
  TConfigForm form(fInstance);
  if (!form.PrepareShow()) return;
  form.setAttribute(Qt::WA_QuitOnClose, true);
  form.show();
  QApplication::exec();
}

}  // namespace velora
