// Hands an audio file to the external editor program the user configured ("Velora"/"AudioEditor":
// "Executable" and "Parameters") and waits in a small modal window until the file has changed on
// disk; OK is offered only then.
#pragma once

#include <QString>
#include <cstdint>

#include "gui/base_instance_form.h"

class QLabel;
class QPushButton;
class QTimer;

namespace velora {

// What tells a changed file: its size and its modification time in milliseconds.
struct TFileProps {
  int64_t Size = 0;
  int64_t Modified = 0;
  bool operator==(const TFileProps&) const = default;
};
// Raises "Unable to determine file modification date." when the time cannot be read, and the
// file's error when it cannot be opened for reading.
TFileProps ReadFileProps(const QString& fileName);

// The arguments of the editor's start: `parameters` split like a command line first, then every
// "$FILENAME" replaced inside each argument, so that the file name never adds or splits arguments.
QStringList AudioEditorArguments(const QString& parameters, const QString& fileName);

class TAudioEditorForm : public TBaseInstanceForm {
 public:
  TAudioEditorForm(QWidget* owner, const QString& fileName, Ref<IInstanceData> instance);
  ~TAudioEditorForm() override;
  static const TClassInfo& ClassInfo();

  QLabel* StatusPanel() const { return pnlStatus; }
  // One check as the 500 ms timer runs it.
  void CheckFile();

 private:
  QLabel* pnlStatus;
  QPushButton *btnOk, *btnCancel;
  QTimer* timCheck;
  QString fFilename;
  TFileProps fOldProps;
};

// Shows the window for the file modally; true when the user confirmed the change with OK.
bool OpenInAudioEditor(const Ref<IInstanceData>& instance, const QString& fileName);

}  // namespace velora
