/*
 * Serves one local database from a small window. RunWindow lets the user choose the database, then
 * runs the form until it closes; the form creates the slot, hands it the stored settings and
 * activates it. An edit goes from its control to the slot and from there straight into the
 * configuration, so the slot, not the controls, is the source of what is saved. Log lines travel
 * the other way, through a message queue into the log page. fLoading marks the time in which the
 * controls are filled by code and their signals must not count as edits.
 */
#include "dbserver_ui/db_server_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QVBoxLayout>

#include "application/database.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/net_clients.h"
#include "application/text_format.h"
#include "dbserver/db_server_user.h"
#include "dbserver_ui/auth_config_forms.h"
#include "dbserver_ui/db_client_form.h"
#include "dbserver_ui/db_server_user_form.h"
#include "gui/core_config_pages.h"
#include "framework/class_attributes.h"
#include "gui/termination_signals.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_layout.h"
#include "musicdb_ui/db_gui_helpers.h"

namespace velora {

namespace {

QString ServerTitle() { return FillS(Tr("%s Server"), {GetEditionName() + QStringLiteral(" DB")}); }

QLineEdit* Edit(const QString& name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  return edit;
}

}  // namespace

// The order matters here: the controls come first, then the queue, the slot, its settings and its
// activation. The handlers of the certificate fields are connected before fSlot exists, which
// works because nothing changes those fields until ShowSettings runs.
TDBServerMainForm::TDBServerMainForm(Ref<IInstanceData> iInstance, Ref<ILocalDBConnection> iDatabase, QWidget* iParent)
    : QMainWindow(iParent), fInstance(std::move(iInstance)), fDatabase(std::move(iDatabase)) {
  setObjectName(QStringLiteral("DBServerMainForm"));
  auto* tabs = new QTabWidget(this);
  setCentralWidget(tabs);

  // The settings scroll when the window is small (a large scale factor on a small screen).
  auto* scroll = new QScrollArea(tabs);
  scroll->setObjectName(QStringLiteral("sbSettings"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* settings = new QWidget(scroll);
  auto* layout = new QVBoxLayout(settings);
  auto* top = new QHBoxLayout;
  fEnabled = new QCheckBox(Tr("Enable server"), settings);
  fEnabled->setObjectName(QStringLiteral("chkEnabled"));
  fState = new QLabel(settings);
  fState->setObjectName(QStringLiteral("lblState"));
  top->addWidget(fEnabled);
  top->addStretch();
  top->addWidget(fState);
  layout->addLayout(top);

  fServerGroup = new QGroupBox(Tr("Server Settings"), settings);
  fServerGroup->setObjectName(QStringLiteral("grpServer"));
  auto* serverForm = new QFormLayout(fServerGroup);
  fMode = new QComboBox(fServerGroup);
  fMode->setObjectName(QStringLiteral("cbMode"));
  // The row number serves as the enum value in both directions, here in the change handler and in
  // ShowSettings, so the rows must stay in the order of TRESTServerMode.
  fMode->addItems(TEnum<TRESTServerMode>::Captions());
  fPort = Edit(QStringLiteral("edPort"), fServerGroup);
  fSSLPort = Edit(QStringLiteral("edSSLPort"), fServerGroup);
  serverForm->addRow(Tr("Mode:"), fMode);
  serverForm->addRow(Tr("HTTP Port:"), fPort);
  serverForm->addRow(Tr("HTTPS Port:"), fSSLPort);
  layout->addWidget(fServerGroup);

  fSSLGroup = new QGroupBox(Tr("SSL Certificate Files"), settings);
  fSSLGroup->setObjectName(QStringLiteral("grpSSL"));
  auto* sslForm = new QFormLayout(fSSLGroup);
  fCertificate = Edit(QStringLiteral("edCertificate"), fSSLGroup);
  fKey = Edit(QStringLiteral("edKey"), fSSLGroup);
  fRootCertificate = Edit(QStringLiteral("edRootCertificate"), fSSLGroup);
  // Each row pairs a field with its label and the slot's setter as a member pointer, so that the
  // three files share one body for layout, browsing and saving.
  for (auto [edit, label, setter] :
       {std::tuple{fCertificate, Tr("Certificate:"), &TDBServerSlot::SetSSLCertificateFile},
        std::tuple{fKey, Tr("Key:"), &TDBServerSlot::SetSSLKeyFile},
        std::tuple{fRootCertificate, Tr("Root Certificate:"), &TDBServerSlot::SetSSLRootCertificateFile}}) {
    auto* row = new QHBoxLayout;
    auto* browse = new QPushButton(QStringLiteral("..."), fSSLGroup);
    // The name derives from the field's: edKey gets the button edKeyBrowse.
    browse->setObjectName(edit->objectName() + QStringLiteral("Browse"));
    row->addWidget(edit, 1);
    row->addWidget(browse);
    sslForm->addRow(label, row);
    // A structured binding cannot be captured by its plain name before C++20, so the field is
    // copied to a variable here and the setter through an init-capture below.
    QLineEdit* field = edit;
    connect(browse, &QPushButton::clicked, this, [this, field] { ChooseFile(field); });
    // textChanged also fires when ChooseFile sets the text, which editingFinished would not do;
    // the price is one save for each typed character.
    connect(edit, &QLineEdit::textChanged, this, [this, setter = setter](const QString& text) {
      if (fLoading) return;
      ((*fSlot).*setter)(text);
      SaveConfig();
    });
  }
  layout->addWidget(fSSLGroup);
  fFingerprint = new QLabel(settings);
  fFingerprint->setObjectName(QStringLiteral("lblFingerprint"));
  fFingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fFingerprint->setWordWrap(true);
  layout->addWidget(fFingerprint);
  auto* users = new QPushButton(Tr("Manage Users..."), settings);
  users->setObjectName(QStringLiteral("btnManageUsers"));
  layout->addWidget(users, 0, Qt::AlignLeft);
  layout->addStretch();
  scroll->setWidget(settings);
  tabs->addTab(scroll, Tr("Settings"));

  fLog = new QPlainTextEdit(tabs);
  fLog->setObjectName(QStringLiteral("memLog"));
  fLog->setReadOnly(true);
  // Beyond this count the oldest lines drop out, so a server that runs for weeks does not fill the
  // memory with its log.
  fLog->setMaximumBlockCount(kMaxSlotLogLines);
  fLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  tabs->addTab(fLog, Tr("Log"));

  // The slot reports its log lines through this queue, on this thread.
  if (IMessageDispatcher* dispatcher = fInstance->GetMessageDispatcher()) {
    fQueue = std::make_unique<TVCLMessageQueue>(*dispatcher, QStringLiteral("TDBServerMainForm"));
    // Without a dispatcher the queue stays null and the window works without log lines, which is
    // why later uses of fQueue test it.
    fQueue->SetHandlers(
        [this](const Ref<IBaseMessage>& message) {
          // Other message types are ignored, and the count is checked before the first value is
          // read. Each log line also refreshes the state label, so it follows changes in the slot
          // that no click in this window caused.
          if (message->GetMessageType() == QLatin1String("DBSERVERSLOT_LOG") && message->GetDataCount() > 0) {
            AppendLog(message->GetData(0).toString());
            UpdateState();
          }
        },
        {});
  }
  fSlot = CreateObject<TDBServerSlot>(fInstance, fDatabase);
  // Observation starts before the slot is configured and activated, so that lines logged while the
  // server starts can reach the log page.
  if (fQueue) fQueue->BeginObserve(fSlot);
  auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance);
  // The stored settings must be in place before activation, or the slot would start with its
  // defaults instead of the saved ports and mode.
  fSlot->SetConfig(services->GetConfig()->ReadSectionValues(ccDBServer, Section()));
  fSlot->SetActive(true);
  setWindowTitle(ServerTitle() + QStringLiteral(" - ") + fDatabase->GetCaption());
  ShowSettings();

  connect(fEnabled, &QCheckBox::toggled, this, [this](bool on) {
    if (fLoading) return;
    fSlot->SetEnabled(on);
    SaveConfig();
    UpdateState();
  });
  connect(fMode, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The index is -1 when no row is selected, which is not a mode.
    if (fLoading || index < 0) return;
    fSlot->SetServerMode(TRESTServerMode(index));
    SaveConfig();
  });
  // Ports are taken when editing ends, not with each key: on the way to 8080 the field holds 8, 80
  // and 808, all valid ports that would be stored in turn.
  connect(fPort, &QLineEdit::editingFinished, this, [this] { PortEdited(fPort, false); });
  connect(fSSLPort, &QLineEdit::editingFinished, this, [this] { PortEdited(fSSLPort, true); });
  connect(users, &QPushButton::clicked, this, [this] { ManageUsers(); });

  // Without a notification area fTray stays null, and changeEvent then leaves a minimised window
  // in the taskbar.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    fTray = new QSystemTrayIcon(QApplication::windowIcon(), this);
    auto* menu = new QMenu(this);
    auto restore = [this] {
      showNormal();
      raise();
      activateWindow();
      fTray->hide();
    };
    menu->addAction(Tr("Restore"), this, restore);
    // Exit goes through close(), so closeEvent asks its question here as well.
    menu->addAction(Tr("Exit"), this, &QWidget::close);
    fTray->setContextMenu(menu);
    connect(fTray, &QSystemTrayIcon::activated, this, [restore](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger) restore();
    });
  }
  // Wide enough for most of an access line; whole on a small screen or at a large scale factor.
  FitToScreen(this, QSize(760, 460));
}

TDBServerMainForm::~TDBServerMainForm() {
  // The settings are read from the slot, so they are saved while it still exists. Observation ends
  // before the slot is deactivated, so its last messages no longer reach a form that is being
  // taken apart, and the queue goes before the slot it observed.
  SaveConfig();
  if (fQueue) fQueue->EndObserve(fSlot);
  fSlot->SetActive(false);
  fQueue.reset();
  fSlot.reset();
}

// The ID, not the caption, forms the name, so the servers of different databases keep separate
// settings.
QString TDBServerMainForm::Section() const { return FillS(QStringLiteral("Database %s"), {fDatabase->GetUniqueID()}); }

void TDBServerMainForm::SaveConfig() {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance);
  // Writes the slot's whole configuration. Text in a port field counts only after PortEdited has
  // passed it on.
  services->GetConfig()->WriteSectionValues(ccDBServer, Section(), fSlot->GetConfig());
}

void TDBServerMainForm::ShowSettings() {
  // Setting the controls emits the same signals as a user's edit. Without the flag the first
  // certificate field set here would already write back to the slot and save the configuration.
  fLoading = true;
  fEnabled->setChecked(fSlot->GetEnabled());
  fMode->setCurrentIndex(int(fSlot->GetServerMode()));
  fPort->setText(QString::number(fSlot->GetPort()));
  fSSLPort->setText(QString::number(fSlot->GetSSLPort()));
  fCertificate->setText(fSlot->GetSSLCertificateFile());
  fKey->setText(fSlot->GetSSLKeyFile());
  fRootCertificate->setText(fSlot->GetSSLRootCertificateFile());
  fLoading = false;
  UpdateState();
}

void TDBServerMainForm::UpdateState() {
  // The check box, not the slot, decides between stopped and the other two states, so its handler
  // passes the new value to the slot before it calls this method. Switched on, the slot either
  // serves or its start error is shown.
  const bool enabled = fEnabled->isChecked();
  // The listeners' settings change only while the server is off.
  fServerGroup->setEnabled(!enabled);
  fSSLGroup->setEnabled(!enabled);
  const QString error = fSlot->GetStartError();
  if (!enabled)
    fState->setText(Tr("Stopped"));
  else if (fSlot->IsServing())
    fState->setText(Tr("Running"));
  else
    fState->setText(FillS(Tr("Failed: %s"), {error}));
  // What a client is shown before it trusts this server, to be compared here.
  const QString fingerprint = fSlot->ServingCertificateFingerprint();
  // An empty fingerprint clears the label, so no value from an earlier start stays visible.
  fFingerprint->setText(fingerprint.isEmpty()
                            ? QString()
                            : FillS(Tr("Certificate SHA-256 fingerprint: %s"), {TIdHTTPEx::FormatFingerprint(fingerprint)}));
  QPalette palette = fState->palette();
  // Red is used only while the server is switched on but not serving. Otherwise the window's own
  // colour is put back, because the label's palette would keep the red of an earlier failure.
  palette.setColor(QPalette::WindowText, enabled && !fSlot->IsServing() ? QColor(Qt::red) : this->palette().color(QPalette::WindowText));
  fState->setPalette(palette);
}

// Takes the text of a port field when editing ends. With spaces trimmed, " 8080 " is stored as
// 8080, while "abc" and "70000" are refused and the field returns to the slot's value; both
// limits, 0 and 65535, are accepted.
void TDBServerMainForm::PortEdited(QLineEdit* iEdit, bool iSSL) {
  bool ok = false;
  const int port = iEdit->text().trimmed().toInt(&ok);
  if (!ok || port < 0 || port > 65535) {
    // Not a port: the field shows the one kept.
    iEdit->setText(QString::number(iSSL ? fSlot->GetSSLPort() : fSlot->GetPort()));
    return;
  }
  if (iSSL)
    fSlot->SetSSLPort(port);
  else
    fSlot->SetPort(port);
  SaveConfig();
}

void TDBServerMainForm::ChooseFile(QLineEdit* iEdit) {
  const QString file =
      QFileDialog::getOpenFileName(this, Tr("Select Certificate/Key File"), iEdit->text(),
                                   Tr("Certificate/Key Files") + QStringLiteral(" (*.pem *.crt *.cer *.cert *.key);;") +
                                       Tr("All Files") + QStringLiteral(" (*)"));
  // A cancelled dialog returns an empty name and leaves the field alone. Otherwise setting the
  // text triggers the field's textChanged handler, which stores the file; nothing more is needed
  // here.
  if (!file.isEmpty()) iEdit->setText(file);
}

void TDBServerMainForm::AppendLog(const QString& iLine) { AppendLogLine(fLog, iLine); }

bool TDBServerMainForm::EditPermissions(QWidget* iForm, QString& ioPermissions) {
  return EditDBPermissionsText(iForm, fInstance, ioPermissions);
}

void TDBServerMainForm::ManageUsers() {
  // The manager is limited to the scope of the served database. It is declared before the dialog
  // that refers to it and so outlives it; exec returns only when the dialog is closed.
  TVeloraAuthManager manager(fInstance, TDBServerSlot::ScopeOf(fDatabase));
  TSimpleAuthConfigForm form(this, manager);
  form.PasswordRounds = PasswordRounds;
  form.OnEditPermissions = [this](QWidget* editor, QString& permissions) { return EditPermissions(editor, permissions); };
  form.exec();
}

void TDBServerMainForm::closeEvent(QCloseEvent* event) {
  // Only closing the window asks. A termination signal ends the event loop instead and does not
  // come through here.
  if (!ConfirmYesNo(Tr("Exit database server?"))) {
    event->ignore();
    return;
  }
  event->accept();
}

void TDBServerMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Minimised, the server lives on in the notification area.
  if (event->type() == QEvent::WindowStateChange && fTray && isMinimized()) {
    fTray->show();
    hide();
  }
}

// --- the role ---

TDBServerMainWindow::TDBServerMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName)
    : TGuiMainWindow(std::move(iRootFolder), std::move(iMode), std::move(iIconText), std::move(iInstanceName),
                     WindowClass(), QStringLiteral("mainicon_05")) {}

const TMainWindowClass& TDBServerMainWindow::WindowClass() {
  // The lambda runs on the first call only; the finished description is then shared by all later
  // callers and must not depend on a particular window.
  static const TMainWindowClass cls = [] {
    TMainWindowClass c = MainWindowClassOf<TDBServerMainWindow>(QStringLiteral("TDBServerMainWindow"));
    // No audio, encoder or remotes: the server only serves the database.
    c.ConfigParts = TInstanceConfigParts{};
    return c;
  }();
  return cls;
}

// Returns without opening a window when no database was chosen. The start arguments are not used.
void TDBServerMainWindow::RunWindow(const Ref<IStrings>&) {
  QApplication::setApplicationDisplayName(ServerTitle());
  Ref<IDatabase> connection;
  // Only a database this program reaches directly can be served again.
  if (!SelectDatabaseConnection(
          fInstance, [](const Ref<IDatabase>& database) { return bool(std::dynamic_pointer_cast<ILocalDBConnection>(database)); },
          TDBOption::dboDBServerLogin, connection))
    return;
  {
    // This cast relies on the filter above, as the form uses the database without a null test. The
    // block ends the form's life before the connection is released below: the destructor still has
    // to save the settings and stop the slot.
    TDBServerMainForm form(fInstance, std::dynamic_pointer_cast<ILocalDBConnection>(connection));
    form.setAttribute(Qt::WA_QuitOnClose, true);
    // A service manager stops the server with SIGTERM: the loop ends without the exit question,
    // so that the form and the instance store the settings as on a close by hand.
    TTerminationSignals onTermination([] { QCoreApplication::exit(0); });
    form.show();
    QApplication::exec();
  }
  connection.reset();
}

const TClassInfo& TDBServerModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBServerModule>(
      {ClassIDAttribute(QStringLiteral("DBServer")), ClassDescriptionAttribute(GetEditionName() + QStringLiteral(" DB Server"))});
  return info;
}

const TModuleClass& TDBServerModule::ModuleClass() {
  // Declares in one place what the module contributes: the user class under its interface ID, the
  // two forms, and the main window under the role name it is started with.
  static const TModuleClass cls = TModuleClass::Declare<TDBServerModule>(
      {ProvidesClassAttribute<TDBServerUser>(QString::fromLatin1(IDBServerUser::IID), 0),
       ConfigFormAttribute<TDBServerUserConfigForm>(),
       // The client connection's form: its kind lies below the windows, in the server library.
       ConfigFormAttribute<TDBClientDatabaseConfigForm>(),
       ProvidesMainWindowAttribute(QStringLiteral("dbserver"), TDBServerMainWindow::WindowClass(), 0)});
  return cls;
}

}  // namespace velora
