// The main window of a role that runs as a GUI application of its own around one window or dialog
// (the configuration, the voice-track recorder, the file tagger): the application made before
// anything else, the instance with the configuration parts the window class declares, the modules
// started and the application icon set before the role's own window runs. No application display
// name is set: the platform would append it to every window title.
#pragma once

#include <QString>
#include <memory>

#include "application/module.h"

class QApplication;

namespace velora {

// The GUI application, made before anything else of the window (the instance's windows and queues
// need it) and gone after everything else; a test's application is used as it is.
class TOwnGuiApplication {
protected:
  TOwnGuiApplication();
  ~TOwnGuiApplication();

private:
  std::unique_ptr<QApplication> fApplication;
};

class TGuiMainWindow : private TOwnGuiApplication, public TBaseMainWindow {
public:
  ~TGuiMainWindow() override;

  // Starts the instance's modules, sets the application icon and runs the role's window.
  void Run(const Ref<IStrings>& iArguments) final;

protected:
  // `windowClass`: the class whose configuration parts the instance gets; `applicationIcon`: the
  // image store's name of the application icon.
  TGuiMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName,
                 const TMainWindowClass& windowClass, QString applicationIcon);

  // The role's own work, with the instance initialised; the run ends when it returns.
  virtual void RunWindow(const Ref<IStrings>& iArguments) = 0;

private:
  QString fApplicationIcon;
};

// The class description of a main window class that is made from the start-up's four values.
template <class TWindow>
TMainWindowClass MainWindowClassOf(const QString& name) {
  TMainWindowClass c{name};
  c.Create = [](const QString& root, const QString& mode, const QString& icon, const QString& instanceName) {
    return std::unique_ptr<TBaseMainWindow>(new TWindow(root, mode, icon, instanceName));
  };
  return c;
}

}  // namespace velora
