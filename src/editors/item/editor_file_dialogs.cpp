/*
 * Wraps two blocking tasks of the editors: asking for a file name with Qt's own dialog, and
 * running work whose exceptions end in a message box rather than in the caller.
 */
#include "editors/item/editor_file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <memory>

#include "application/text_format.h"
#include "framework/version.h"
#include "gui/gui_dialogs.h"

namespace velora {

QString ExecFileDialog(QWidget* parent, const TFileDialogRequest& request) {
  auto dialog = std::make_unique<QFileDialog>(parent, request.Title);
  dialog->setObjectName(request.ObjectName);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!request.Filter.isEmpty()) dialog->setNameFilters(NameFiltersOf(request.Filter));
  dialog->setDefaultSuffix(request.DefaultSuffix);
  if (!request.FileName.isEmpty()) {
    const QFileInfo info(request.FileName);
    // A bare name such as "list.txt" leaves the dialog in its own starting directory, while
    // "sub/list.txt" moves it to the parent, made absolute against the working directory.
    if (info.isAbsolute() || request.FileName.contains(QLatin1Char('/'))) dialog->setDirectory(info.absolutePath());
    dialog->selectFile(info.fileName());
  }
  if (dialog->exec() != QDialog::Accepted) return {};
  const QStringList files = dialog->selectedFiles();
  return files.isEmpty() ? QString() : files.front();
}

bool RunShowingError(QWidget* parent, const QString& format, const std::function<void()>& work) {
  QString message;
  try {
    work();
    return true;
  } catch (const std::exception& error) {
    // Only errors derived from std::exception are turned into a message; anything else the work
    // throws passes on to the caller.
    message = QString::fromUtf8(error.what());
  }
  QMessageBox::critical(parent, GetProductName(), format.isEmpty() ? message : FillS(format, {message}));
  return false;
}

}  // namespace velora
