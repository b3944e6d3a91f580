// "Convert Database File to Unicode": an old single-file database (".db", text in the legacy
// 8-bit code page) becomes a new ".vrdb" file. The SQLite command-line tool dumps the old file to
// SQL text, the text is re-encoded as UTF-8 (the old items view left out, playlist slots brought
// to the current text form) and the tool loads it into the new file. The steps run on a worker.
#pragma once

#include <QDialog>

#include "framework/instance_data.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velora {

class TDBLiteUnicodeConverterForm : public QDialog {
 public:
  TDBLiteUnicodeConverterForm(QWidget* owner, Ref<IInstanceData> instance);

  // Shows the file as input and proposes the same name with ".vrdb" as output.
  void SetInputFilename(const QString& iFilename);
  QString GetOutputFilename() const;
  void ConvertClick();

 private:
  // One line in the message list.
  void Log(const QString& iText);
  // The same from the worker, through the GUI queue.
  void PostLog(const QString& iText);

  Ref<IInstanceData> fInstance;
  QLineEdit* edInputFile;
  QLineEdit* edOutputFile;
  QPlainTextEdit* memLog;
  QPushButton* btnConvert;
};

}  // namespace velora
