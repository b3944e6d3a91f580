/*
 * Converts an old SQLite database by way of text: one run of the command-line tool writes the
 * dump, a worker rewrites it line by line as UTF-8, and a second run loads it into the output
 * file. ConvertClick drives these steps in order, and each step reads the file the one before it
 * left in the temporary folder. Failures up to the dump show a message box, later ones go to the
 * message list. Either way the dialog stays open, and only a full success accepts it.
 */
#include "musicdb_ui/db_unicode_converter_form.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/system_helpers.h"
#include "framework/text_encoding.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "musicdb_ui/worker_progress.h"

namespace velora {

namespace {

const QString kToolName = QStringLiteral("sqlite3");

// The tool beside the program when it is there, else the one on the search path.
QString ToolPath() {
  // The name is appended directly, so the folder string has to end with a separator.
  const QFileInfo beside(GetProgramFolder() + kToolName);
  // The bare name leaves the search to the system when the program is started.
  return beside.isFile() && beside.isExecutable() ? beside.absoluteFilePath() : kToolName;
}

// The text is for display only. The quotes the callers put around a file name are not what the
// tool receives, since it gets its arguments as a list.
QString ExecuteError(const QString& iParameters, int iCode) {
  return FillS(Tr("Error executing %s %s. Exit code %d"),
               {kToolName, iParameters, QString::number(iCode)});
}

}  // namespace

TDBLiteUnicodeConverterForm::TDBLiteUnicodeConverterForm(QWidget* owner,
                                                         Ref<IInstanceData> instance)
    : QDialog(owner), fInstance(std::move(instance)) {
  setObjectName(QStringLiteral("DBLiteUnicodeConverterForm"));
  setWindowTitle(Tr("Convert Database File to Unicode"));
  auto* layout = new QVBoxLayout(this);
  auto* files = new QFormLayout;
  edInputFile = Named(new QLineEdit(this), "edInputFile");
  edOutputFile = Named(new QLineEdit(this), "edOutputFile");
  files->addRow(Tr("Input file:"), edInputFile);
  files->addRow(Tr("Output file:"), edOutputFile);
  layout->addLayout(files);
  layout->addWidget(new QLabel(Tr("Messsages:"), this));
  memLog = Named(new QPlainTextEdit(this), "memLog");
  memLog->setReadOnly(true);
  layout->addWidget(memLog, 1);
  auto* buttons = new QDialogButtonBox(this);
  // The action role keeps the dialog open on a click, so the log stays visible while ConvertClick
  // runs. Cancel goes through rejected.
  btnConvert = Named(buttons->addButton(Tr("Convert"), QDialogButtonBox::ActionRole), "btnConvert");
  Named(buttons->addButton(QDialogButtonBox::Cancel), "btnCancel");
  layout->addWidget(buttons);
  connect(btnConvert, &QPushButton::clicked, this, [this] { ConvertClick(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(640, 420);
}

void TDBLiteUnicodeConverterForm::SetInputFilename(const QString& iFilename) {
  edInputFile->setText(iFilename);
  const QFileInfo info(iFilename);
  // Only the last suffix is replaced: "music.old.db" proposes "music.old.vrdb" in the same folder.
  edOutputFile->setText(info.dir().filePath(info.completeBaseName() + QStringLiteral(".vrdb")));
}

QString TDBLiteUnicodeConverterForm::GetOutputFilename() const { return edOutputFile->text(); }

void TDBLiteUnicodeConverterForm::Log(const QString& iText) { memLog->appendPlainText(iText); }

void TDBLiteUnicodeConverterForm::PostLog(const QString& iText) {
  // The lambda holds its own copy of the text, because the worker's string may be gone when the
  // GUI thread gets to it. With the form as context, a call still queued when the form is
  // destroyed is dropped.
  QMetaObject::invokeMethod(this, [this, iText] { Log(iText); }, Qt::QueuedConnection);
}

void TDBLiteUnicodeConverterForm::ConvertClick() {
  const QString input = edInputFile->text(), output = edOutputFile->text();
  // The tool opens an existing file and adds to it, so the dump's CREATE TABLE statements would
  // collide with tables already there. The old output therefore has to be gone before the load.
  if (QFile::exists(output)) {
    if (QMessageBox::question(this, windowTitle(),
                              FillS(Tr("%s already exists, overwrite?"), {output}),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes)
      return;
    QFile existing(output);
    if (!existing.remove()) {
      QMessageBox::critical(this, windowTitle(), existing.errorString());
      return;
    }
  }
  Log(Tr("Conversion process started"));
  const QString tool = ToolPath();
  // The two work files keep their names in a folder of this run's own, removed at the end.
  QTemporaryDir work(GetTempFolder() + QStringLiteral("veloradb-XXXXXX"));
  // From here on every return also removes the folder with both dumps, as the object goes out of
  // scope.
  if (!work.isValid()) {
    QMessageBox::critical(this, windowTitle(), work.errorString());
    return;
  }
  const QString dump = work.filePath(QStringLiteral("veloradb-dump.txt"));
  const QString unicode = work.filePath(QStringLiteral("veloradb-dump-unicode.txt"));

  Log(FillS(Tr("Creating text dump of %s to %s"), {input, dump}));
  // Shared by both tool runs. The worker lambda writes it through a reference and it is read after
  // RunWithWorkerProgress has returned.
  int code = 0;
  QString error;
  try {
    RunWithWorkerProgress(this, fInstance, windowTitle(), [&](const Ref<IProgressIndicator>&) {
      // The fourth argument takes the tool's output and the third its input: here the dump is
      // written, and in the load below the converted text is read.
      code = RunProgramWaited(tool, {input, QStringLiteral(".dump")}, {}, dump, &error);
    });
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    return;
  }
  // A failed dump may have left partial text, so nothing is converted from it.
  if (code != 0) {
    QMessageBox::critical(this, windowTitle(),
                          ExecuteError(u'"' + input + QStringLiteral("\" .dump"), code));
    return;
  }

  // Errors of the conversion and of the load both end in the one handler below, which logs them
  // and leaves the dialog open for another try.
  try {
    Log(FillS(Tr("Converting dump from  %s to %s"), {dump, unicode}));
    RunWithWorkerProgress(this, fInstance, windowTitle(), [&](const Ref<IProgressIndicator>&) {
      // Both files are opened without text mode, so line ends are handled by hand and come out as
      // a single line feed on each platform.
      QFile in(dump);
      if (!in.open(QIODevice::ReadOnly))
        throw EMessage(FillS(Tr("Cannot read %s: %s"), {dump, in.errorString()}));
      QFile out(unicode);
      if (!out.open(QIODevice::WriteOnly))
        throw EMessage(FillS(Tr("Cannot write %s: %s"), {unicode, out.errorString()}));
      // Writes one line as UTF-8 with its line end. A short count is an error as much as -1 is,
      // since a truncated statement would spoil the load.
      const auto write = [&](const QString& line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        if (out.write(bytes) != bytes.size())
          throw EMessage(FillS(Tr("Cannot write %s: %s"), {unicode, out.errorString()}));
      };
      int lines = 0;
      while (!in.atEnd()) {
        // The line end comes with the bytes and is chopped before decoding: "abc\r\n" is written
        // back as "abc\n". Each line is decoded by itself, so one dump may mix both encodings.
        QByteArray bytes = in.readLine();
        while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
        // The old file's text is in the legacy page; a line that is valid UTF-8 already stays.
        const QString line = DecodeUtf8OrLegacy(bytes);
        // The old items view does not fit the current tables.
        if (line.startsWith(QStringLiteral("CREATE VIEW v_items"))) continue;
        write(line);
        // Left-out lines are not counted. A message is posted at 500, 1000 and so on, which keeps
        // the GUI queue short on large dumps.
        if (++lines % 500 == 0) PostLog(FillS(Tr("%d lines..."), {QString::number(lines)}));
      }
      // Slots in the text form of the current tables.
      write(QStringLiteral("UPDATE playlist SET slot=strftime('%Y-%m-%d %H:%M:%f', slot);"));
      // Both updates stand after the last dump line, so the tables are filled when they run. A
      // slot of "2020-01-05 10:00:00" becomes "2020-01-05 10:00:00.000", and a null slot stays
      // null.
      write(QStringLiteral(
          "UPDATE playlist_attributes SET slot=strftime('%Y-%m-%d %H:%M:%f', slot);"));
      // Successful writes may only have reached the buffer, so a full disk can show up first here.
      if (!out.flush())
        throw EMessage(FillS(Tr("Cannot write %s: %s"), {unicode, out.errorString()}));
    });

    Log(FillS(Tr("Creating %s from %s"), {output, unicode}));
    QString errorOutput;
    RunWithWorkerProgress(this, fInstance, windowTitle(), [&](const Ref<IProgressIndicator>&) {
      // -bail: the first statement that fails ends the load with an error.
      code = RunProgramWaited(tool, {QStringLiteral("-bail"), output}, unicode, {}, &error,
                              &errorOutput);
    });
    if (code != 0) {
      // A half-loaded file is no database to use.
      QFile::remove(output);
      // The tool's own message goes in first, and the handler then adds the line with the exit
      // code.
      if (!errorOutput.trimmed().isEmpty()) Log(errorOutput.trimmed());
      throw EMessage(ExecuteError(u'"' + output + u'"', code));
    }
    Log(Tr("Finished"));
  } catch (const std::exception& e) {
    Log(QString::fromUtf8(e.what()));
    return;
  }
  // Accepting only here lets a caller take the accepted result as the sign that GetOutputFilename
  // names a finished database.
  QMessageBox::information(this, windowTitle(), Tr("Conversion completed successfully."));
  accept();
}

}  // namespace velora
