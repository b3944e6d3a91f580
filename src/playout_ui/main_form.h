// The playout role's main form: every window the operator works with, built from the engine's
// objects when the form is made.
#pragma once

#include <QMainWindow>
#include <functional>

#include "model/playout_instance.h"

namespace velora {

class TMainForm : public QMainWindow {
 public:
  explicit TMainForm(Ref<IPlayoutInstance> iInstance, QWidget* iParent = nullptr);
  ~TMainForm() override;

  // Brings the program back into view (from minimised or from the tray) and raises it: a second
  // start on the same root folder asks for this.
  virtual void RestoreApplication();
  // Closes as a granted close does, without asking anything (the process was told to end).
  virtual void CloseWithoutQuestions();

  // Called once, when the first show's work (default playlists, start-up actions) is done.
  std::function<void()> OnFirstShowDone;

 protected:
  Ref<IPlayoutInstance> fInstance;
};

}  // namespace velora
