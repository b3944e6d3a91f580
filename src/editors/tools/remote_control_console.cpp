/*
 * Builds a window with a read-only log above an editable command box and an Execute button. The
 * button, or Enter in the box, leads to Execute, which hands the text to the instance's remote
 * controller and writes nothing to the log itself. Log lines come back another way: the
 * constructor has the window's message queue observe the controller, and HandleMessage turns the
 * "EXECUTE" messages it receives into lines. The observation begun in the constructor is ended in
 * the destructor, so the two must stay paired.
 */
#include "editors/tools/remote_control_console.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "application/instance_services.h"
#include "application/remote_controller.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/update_object.h"

namespace velora {

const TClassInfo& TRemoteControlConsoleForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TRemoteControlConsoleForm, TBaseHelperWindowForm>(
      {ClassIDAttribute(QStringLiteral("RemoteControlConsole")),
       ClassDescriptionAttribute(QStringLiteral("Remote Control Console"))});
  return info;
}

TRemoteControlConsoleForm::TRemoteControlConsoleForm(QWidget* owner, Ref<IInstanceData> instance)
    : TBaseHelperWindowForm(owner, std::move(instance), ClassInfo()) {
  setWindowTitle(Tr("Remote Control Console"));
  resize(520, 340);
  auto* layout = new QVBoxLayout(this);

  memLog_ = new QPlainTextEdit(this);
  memLog_->setObjectName(QStringLiteral("memLog"));
  memLog_->setReadOnly(true);
  memLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memLog_->setMaximumBlockCount(kLogLines);
  layout->addWidget(memLog_, 1);

  auto* pnlInput = new QWidget(this);
  pnlInput->setObjectName(QStringLiteral("pnlInput"));
  pnlInput->setMinimumHeight(31);
  auto* input = new QHBoxLayout(pnlInput);
  input->setContentsMargins(0, 5, 0, 0);
  cbCommand_ = new QComboBox(pnlInput);
  cbCommand_->setObjectName(QStringLiteral("cbCommand"));
  cbCommand_->setEditable(true);
  // The typed line stays as it is; Enter runs it instead of adding it to the suggestions.
  cbCommand_->setInsertPolicy(QComboBox::NoInsert);
  cbCommand_->setMaxVisibleItems(24);
  cbCommand_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // As wide as the window makes it: the longest command of the list would otherwise set the
  // window's least width (its list shows them whole).
  cbCommand_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbCommand_->setMinimumContentsLength(16);
  input->addWidget(cbCommand_, 1);
  btnExecute_ = new QPushButton(Tr("Execute"), pnlInput);
  btnExecute_->setObjectName(QStringLiteral("btnExecute"));
  btnExecute_->setMinimumSize(75, 25);
  input->addWidget(btnExecute_);
  layout->addWidget(pnlInput);

  // lineEdit() exists only because setEditable(true) ran above; for a box that is not editable it
  // is null.
  connect(btnExecute_, &QPushButton::clicked, this, [this] { Execute(); });
  connect(cbCommand_->lineEdit(), &QLineEdit::returnPressed, this, [this] { Execute(); });

  // An instance without these services still gets a window, with no suggestions and no
  // observation.
  if (auto* services = dynamic_cast<IInstanceServices*>(Instance().get())) {
    remoteController_ = std::dynamic_pointer_cast<IObservable>(services->GetRemoteController());
    if (remoteController_ && MessageQueue()) MessageQueue()->BeginObserve(remoteController_);
    if (Ref<IStrings> commands = services->GetCommandList())
      for (int i = 0; i < commands->GetCount(); ++i) cbCommand_->addItem(commands->GetItem(i));
  }
  // Qt makes the first item added to an empty box current, which would leave that command ready to
  // run on Enter. The box is therefore emptied after the list is filled.
  cbCommand_->setCurrentIndex(-1);
  cbCommand_->clearEditText();
  setFocusProxy(cbCommand_);
}

void TRemoteControlConsoleForm::showEvent(QShowEvent* event) {
  TBaseHelperWindowForm::showEvent(event);
  cbCommand_->setFocus(Qt::ActiveWindowFocusReason);
}

TRemoteControlConsoleForm::~TRemoteControlConsoleForm() {
  // Uses the stored controller, so the observation ends on the very object it began with.
  if (remoteController_ && MessageQueue()) MessageQueue()->EndObserve(remoteController_);
}

void TRemoteControlConsoleForm::HandleMessage(const Ref<IBaseMessage>& message) {
  // The count is tested before GetData(0), so an "EXECUTE" without data is passed over.
  if (message->GetMessageType() == QLatin1String("EXECUTE") && message->GetDataCount() > 0)
    Log(message->GetData(0).toString());
}

void TRemoteControlConsoleForm::Execute() {
  auto* services = dynamic_cast<IInstanceServices*>(Instance().get());
  // Without services or a controller nothing happens. The text stays in the box, so the same
  // command can be run again.
  if (Ref<IRemoteController> controller = services ? services->GetRemoteController() : nullptr)
    controller->ExecuteCommand(cbCommand_->currentText());
}

void TRemoteControlConsoleForm::Log(const QString& text) {
  memLog_->appendPlainText(FormatDateTimeEx(QStringLiteral("tt.zzz"), LocalNow()) + QStringLiteral(": ") + text);
  // Scrolls to the newest line even when the operator had scrolled up.
  memLog_->verticalScrollBar()->setValue(memLog_->verticalScrollBar()->maximum());
}

}  // namespace velora
