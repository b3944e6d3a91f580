// The playout role's main windows: "playout" (the on-air operator interface) and "designer" (the
// same interface in the layout designer). Both make the playout instance, let only one process run
// per root folder, set up the GUI application, show the splash screen, start the engine and then
// run the GUI loop around the main form until it closes. SIGTERM and SIGINT close the main form
// without its questions, so the program ends as after a granted close, with exit code 0.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "gui/gui_main_window.h"
#include "playout/playout_module.h"

namespace velora {

class IPlayoutInstance;
class TMainForm;
class TSingleProcessGuard;
class TTerminationSignals;

// The playout role's instance while its main window runs, else empty; main forms take their
// instance from here.
Ref<IPlayoutInstance> CurrentPlayoutInstance();
void SetCurrentPlayoutInstance(Ref<IPlayoutInstance> iInstance);
// On in the designer role; read by the layout main form when it is made.
bool LayoutDesignMode();
void SetLayoutDesignMode(bool iValue);
// The name under which the running main form is found by a later process on the same root folder
// (SingleProcessName of the root folder); empty before the role runs.
QString MainWindowClassName();

class TBasePlayoutMainWindow : private TOwnGuiApplication, public TPlayoutEngineMainWindow {
public:
  TBasePlayoutMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName);
  ~TBasePlayoutMainWindow() override;

  // Called with the main form right after it was made, before it is shown (tests, benchmarks).
  std::function<void(TMainForm&)> OnFormCreated;

protected:
  bool BeforeEngineStart() override;
  void RunOperatorInterface() override;
  // The application's main form; called once.
  virtual std::unique_ptr<TMainForm> DoCreateForm() = 0;

private:
  // A termination signal: the open modal windows are turned down and the form closes without
  // its questions.
  void EndOnSignal();

  std::unique_ptr<TSingleProcessGuard> fGuard;
  std::unique_ptr<TTerminationSignals> fSignals;
  TMainForm* fMainForm = nullptr;
  bool fTerminationPending = false;
};

class TPlayoutMainWindow : public TBasePlayoutMainWindow {
public:
  using TBasePlayoutMainWindow::TBasePlayoutMainWindow;
  static const TMainWindowClass& WindowClass();

protected:
  // The designed layout when the configuration has one and the layout and skin module is loaded,
  // else the automatic form.
  std::unique_ptr<TMainForm> DoCreateForm() override;
};

class TDesignerMainWindow : public TBasePlayoutMainWindow {
public:
  using TBasePlayoutMainWindow::TBasePlayoutMainWindow;
  static const TMainWindowClass& WindowClass();

protected:
  // The layout form in design mode, whether or not a layout exists.
  std::unique_ptr<TMainForm> DoCreateForm() override;
};

// Makes the role "playout" of both playout modules run the operator interface and lets the playout
// module bring the interface's configuration pages (so they show, in the configuration role too,
// only where that module is loaded); main() calls it before the start-up.
void UsePlayoutOperatorInterface();

}  // namespace velora
