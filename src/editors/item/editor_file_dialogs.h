// The file dialogs of the editors: Qt's own dialog (the same on every desktop, and one that tests
// can answer), with the system's "name|mask|..." filters, and errors of the work done with the
// chosen file shown to the operator instead of leaving the event loop.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace velora {

struct TFileDialogRequest {
  QString Title;
  QString Filter;         // "name|mask|name|mask..."; empty: every file
  QString FileName;       // the name the dialog starts with
  QString DefaultSuffix;  // appended to a name typed without extension (save dialogs)
  bool Save = false;
  QString ObjectName;     // the dialog's object name
};

// The chosen file; empty when the dialog was cancelled.
QString ExecFileDialog(QWidget* parent, const TFileDialogRequest& request);

// Runs `work`; an error it raises is shown as `format` (a "%s" for the message), or the message
// itself when `format` is empty. False when it failed.
bool RunShowingError(QWidget* parent, const QString& format, const std::function<void()>& work);

}  // namespace velora
