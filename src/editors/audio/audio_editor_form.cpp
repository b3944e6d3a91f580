/*
 * Starts the configured editor on a file and polls the disk until the file differs from a snapshot
 * taken beforehand. OpenInAudioEditor creates the window, runs it modally and deletes it; the
 * window's constructor takes the snapshot, starts the timer and launches the program. Each timer
 * tick calls CheckFile, which enables OK and stops the timer at the first difference. Errors
 * during the start end up in the status text and do not leave the constructor.
 */
#include "editors/audio/audio_editor_form.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "application/ini_configuration.h"
#include "framework/exception.h"
#include "framework/strings.h"
#include "framework/system_helpers.h"
#include "framework/translate.h"
#include "gui/gui_instance.h"

namespace velora {

namespace {

const QString kAudioEditorSection = QStringLiteral("AudioEditor");
const QString kAudioEditorPlaceholder = QStringLiteral("$FILENAME");

}  // namespace

// Opens the file for reading instead of asking just for its size, so a file that exists but cannot
// be read raises an error. CheckFile relies on this to skip a tick while the file is locked.
TFileProps ReadFileProps(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) throw EMessage(file.errorString());
  TFileProps props;
  props.Size = file.size();
  file.close();
  const QDateTime modified = QFileInfo(fileName).lastModified();
  if (!modified.isValid()) throw EMessage(Tr("Unable to determine file modification date."));
  props.Modified = modified.toMSecsSinceEpoch();
  return props;
}

// With parameters -e "$FILENAME" and the file C:/My Music/a.wav the result is two arguments, -e
// and C:/My Music/a.wav; replacing before the split could have cut the name at its space.
QStringList AudioEditorArguments(const QString& parameters, const QString& fileName) {
  QStringList arguments = QProcess::splitCommand(parameters);
  for (QString& argument : arguments) argument.replace(kAudioEditorPlaceholder, fileName);
  return arguments;
}

const TClassInfo& TAudioEditorForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TAudioEditorForm, TBaseInstanceForm>({});
  return info;
}

TAudioEditorForm::TAudioEditorForm(QWidget* owner, const QString& fileName,
                                   Ref<IInstanceData> instance)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()), fFilename(fileName) {
  setWindowTitle(Tr("Edit Audio"));
  auto* layout = new QVBoxLayout(this);
  pnlStatus = new QLabel(Tr("Waiting for file to change..."), this);
  pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
  pnlStatus->setFrameShape(QFrame::StyledPanel);
  pnlStatus->setAlignment(Qt::AlignCenter);
  pnlStatus->setWordWrap(true);
  pnlStatus->setMinimumSize(320, 48);
  layout->addWidget(pnlStatus, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOk = new QPushButton(Tr("OK"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnOk->setEnabled(false);
  btnCancel = new QPushButton(Tr("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  timCheck = new QTimer(this);
  timCheck->setInterval(500);
  QObject::connect(timCheck, &QTimer::timeout, this, [this] { CheckFile(); });
  QObject::connect(btnOk, &QPushButton::clicked, this, [this] { CloseModal(mrOk); });
  QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { CloseModal(mrCancel); });

  try {
    // The snapshot comes before the launch, so even a very quick change by the editor counts as
    // one. If it fails, neither the timer nor the program is started.
    fOldProps = ReadFileProps(fFilename);
    timCheck->start();
    IConfiguration& config = GuiConfig(Instance());
    const QString executable =
        config.ReadString(ccMain, kAudioEditorSection, QStringLiteral("Executable"), QString());
    // When nothing is configured, the quoted placeholder makes the file name the single argument.
    const QString parameters =
        config.ReadString(ccMain, kAudioEditorSection, QStringLiteral("Parameters"),
                          QLatin1Char('"') + kAudioEditorPlaceholder + QLatin1Char('"'));
    QString error;
    // A start that fails is the user's to see: the window would otherwise wait for nothing.
    if (!StartProgramDetached(executable, AudioEditorArguments(parameters, fFilename), &error))
      throw EMessage(error);
  } catch (const std::exception& e) {
    // The constructor completes in spite of the error, so the window can open and show it. OK is
    // still disabled.
    pnlStatus->setText(FillS(Tr("Error: %s"), {QString::fromUtf8(e.what())}));
  }
}

TAudioEditorForm::~TAudioEditorForm() = default;

void TAudioEditorForm::CheckFile() {
  TFileProps props;
  try {
    props = ReadFileProps(fFilename);
  } catch (const std::exception&) {
    // The editor may hold the file while it writes: the next tick looks again.
    return;
  }
  // Compares for inequality, not for a later time, so a file replaced by an older or smaller one
  // counts as changed too.
  if (props == fOldProps) return;
  pnlStatus->setText(Tr("File was modified, click OK to save."));
  btnOk->setEnabled(true);
  // One difference is enough; further writes by the editor are no longer watched, and OK stays
  // enabled.
  timCheck->stop();
}

// The window has no owner that would delete it, so it is deleted here, after its result has been
// read. Any result other than mrOk gives false.
bool OpenInAudioEditor(const Ref<IInstanceData>& instance, const QString& fileName) {
  auto* form = new TAudioEditorForm(nullptr, fileName, instance);
  const int result = form->ShowModal();
  delete form;
  return result == TBaseInstanceForm::mrOk;
}

}  // namespace velora
