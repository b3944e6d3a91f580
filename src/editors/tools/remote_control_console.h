// The remote control console: a helper window in which the operator types text commands and
// watches every command the system executes, whoever sent it.
#pragma once

#include "editors/tools/helper_window.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace velora {

class IObservable;

class TRemoteControlConsoleForm : public TBaseHelperWindowForm {
 public:
  TRemoteControlConsoleForm(QWidget* owner, Ref<IInstanceData> instance);
  ~TRemoteControlConsoleForm() override;
  static const TClassInfo& ClassInfo();

  // Every "EXECUTE" of the instance's remote controller is logged.
  void HandleMessage(const Ref<IBaseMessage>& message) override;

  // The lines the log keeps; older ones drop off the top.
  static constexpr int kLogLines = 50;

 protected:
  // The command box has the focus whenever the window opens: what is typed first is a command.
  void showEvent(QShowEvent* event) override;

 private:
  // Hands the typed line to the remote controller, which runs each of its ";"-separated commands.
  void Execute();
  void Log(const QString& text);

  QPlainTextEdit* memLog_;
  QComboBox* cbCommand_;
  QPushButton* btnExecute_;
  Ref<IObservable> remoteController_;
};

}  // namespace velora
