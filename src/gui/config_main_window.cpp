/*
 * Puts the configuration dialog in the place of a main window: the form lives on the stack of
 * RunWindow, and the event loop runs around it.
 */
#include "gui/config_main_window.h"

#include <QApplication>

#include "gui/config_dialog.h"

namespace velora {

TConfigMainWindow::TConfigMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName)
    : TGuiMainWindow(std::move(iRootFolder), std::move(iMode), std::move(iIconText), std::move(iInstanceName),
                     WindowClass(), QStringLiteral("mainicon_01")) {}

const TMainWindowClass& TConfigMainWindow::WindowClass() {
  static const TMainWindowClass cls = MainWindowClassOf<TConfigMainWindow>(QStringLiteral("TConfigMainWindow"));
  return cls;
}

void TConfigMainWindow::RunWindow(const Ref<IStrings>&) {
  TConfigForm form(fInstance);
  if (!form.PrepareShow()) return;
  // Closing the dialog lets exec return, and the form is then destroyed. A refused PrepareShow
  // returns before any event loop starts.
  form.setAttribute(Qt::WA_QuitOnClose, true);
  form.show();
  QApplication::exec();
}

}  // namespace velora
