/*
 * Builds the importer's Qt interface and registers it as a module. RunWindow picks a database
 * connection, creates the main form on it and runs the event loop until the window closes or a
 * termination signal arrives. The main form loads the watched folders from the configuration,
 * passes that one list object to both the folder page and the monitor, and starts the monitor
 * last. Log lines and refreshes come from the monitor's thread and are queued to the window's
 * thread, where the widgets are updated. The form's destructor stops the monitor before the
 * settings are saved, whichever way the event loop ended.
 */
#include "dbserver_ui/db_importer_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/class_attributes.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "editors/item/playlist_import_settings_form.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_layout.h"
#include "gui/termination_signals.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/db_gui_helpers.h"

namespace velora {

namespace {

// The memo keeps the newest lines only: the window runs unattended for weeks.
constexpr int kMaxLogLines = 50;

QString ImporterTitle() { return GetEditionName() + QStringLiteral(" DB ") + Tr("Auto Importer"); }

// The chooser starts at `start`, or at the home folder (which exists also where no desktop
// folder does).
QString ChooseDirectory(QWidget* owner, const QString& start) {
  // An empty start path is not a directory either, so callers with nothing to suggest pass {}.
  // Callers take an empty result as "nothing chosen".
  return SelectFolderFromDesktop(owner, Tr("Select directory"), QFileInfo(start).isDir() ? start : QDir::homePath());
}

// Returns the widget with its concrete type, so creating, naming and storing it fit in one
// expression.
template <class T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

// --- one folder --------------------------------------------------------------------------------

const TClassInfo& TDBImporterFolderConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBImporterFolderConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IDBImporterFolder>()});
  return info;
}

// The object is changed only after a directory was chosen, so a false result leaves it as it was.
// An object that is not a watched folder also gives false, before the chooser opens.
bool TDBImporterFolderConfigForm::PreConfigureObject(const Ref<IInstanceData>&, const Ref<IInterface>& object, void*) {
  auto folder = std::dynamic_pointer_cast<IDBImporterFolder>(object);
  if (!folder) return false;
  // There is no owner widget to pass in this static function, so the active window becomes the
  // dialog's parent.
  const QString chosen = ChooseDirectory(QApplication::activeWindow(), {});
  if (chosen.isEmpty()) return false;
  // Stored with native separators, the same form BrowseClick puts into the edit field.
  folder->SetFolder(QDir::toNativeSeparators(chosen));
  return true;
}

// `data` must have been a TBaseDBConnection* when it became void*. The static_cast cannot check
// this, and a pointer to another type, even a related one, could give a wrong address. The form
// keeps it as a raw pointer, so the connection must outlive the form.
TDBImporterFolderConfigForm::TDBImporterFolderConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                                         void* data)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, ClassInfo()),
      fDatabase(static_cast<TBaseDBConnection*>(data)) {
  // Stays null if the object is not a watched folder. DoLoad and DoSave then stop after the base
  // class's part.
  fFolder = std::dynamic_pointer_cast<IDBImporterFolder>(fObject);
  setWindowTitle(Tr("Monitored Folder"));
  auto* pages = Named(new QTabWidget(MainPanel()), "pcPages");
  MainLayout()->addWidget(pages, 1);
  auto* general = Named(new QWidget(pages), "tsGeneral");
  auto* layout = new QVBoxLayout(general);
  pages->addTab(general, Tr("General"));

  auto* watched = Named(new QGroupBox(Tr("Monitored Folder"), general), "gbFolder");
  auto* watchedRow = new QHBoxLayout(watched);
  edFolder_ = Named(new QLineEdit(watched), "edFolder");
  auto* browse = Named(new QPushButton(QStringLiteral("..."), watched), "btnBrowse");
  watchedRow->addWidget(edFolder_, 1);
  watchedRow->addWidget(browse);
  layout->addWidget(watched);

  auto* options = Named(new QGroupBox(Tr("Import Options"), general), "gbOptions");
  auto* form = new QFormLayout(options);
  cbDBFolder_ = Named(new QComboBox(options), "cbDBFolder");
  form->addRow(Tr("Add to folder:"), cbDBFolder_);
  clbImportTasks_ = Named(new QListWidget(options), "clbImportTasks");
  // Row order matters: DoLoad and DoSave turn a row's index straight into a TFileImportTask, so
  // row i has to show the task whose enum value is i.
  AddFileImportTaskRows(clbImportTasks_);
  form->addRow(Tr("Import tasks:"), clbImportTasks_);
  auto* overrideRow = new QHBoxLayout;
  cbOverride_ = Named(new QCheckBox(Tr("Override import settings"), options), "cbOverride");
  btnEdit_ = Named(new QPushButton(Tr("Edit..."), options), "btnEdit");
  overrideRow->addWidget(cbOverride_);
  overrideRow->addWidget(btnEdit_);
  overrideRow->addStretch();
  form->addRow(QString(), overrideRow);
  layout->addWidget(options, 1);
  FitToScreen(this, QSize(480, 460));

  // These two fields are bound by property name and left to the base form's load and save. The
  // combo box, the task list and the import settings are handled by hand in DoLoad and DoSave.
  fLinkedControls.push_back({edFolder_, QStringLiteral("Folder")});
  fLinkedControls.push_back({cbOverride_, QStringLiteral("ImportSettingsOverride")});

  // Without a database the combo box stays empty, so no index is ever current and DoSave leaves
  // the stored database folder ID alone.
  if (fDatabase) FillFolderComboBox(GetFolderList(fDatabase->GetFolders({}), true), cbDBFolder_, QString());
  connect(browse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  connect(btnEdit_, &QPushButton::clicked, this, [this] { EditSettingsClick(); });
  connect(cbOverride_, &QCheckBox::toggled, btnEdit_, &QWidget::setEnabled);
}

void TDBImporterFolderConfigForm::DoLoad() {
  // The base part has to run first, because the state of the "Edit..." button is taken from the
  // override box further down.
  TBaseConfigForm::DoLoad();
  if (!fFolder) return;
  // A database folder deleted meanwhile selects nothing; its ID stays until another is chosen.
  const int index = cbDBFolder_->findData(fFolder->GetDBFolder(), Qt::UserRole);
  cbDBFolder_->setCurrentIndex(index);
  // "Edit..." works on this clone, so its changes reach the folder only through DoSave and are
  // lost if the form is cancelled.
  fSettings = std::dynamic_pointer_cast<IDBImportSettings>(fFolder->GetImportSettings()->Clone());
  const TFileImportTasks tasks = fFolder->GetImportTasks();
  for (int i = 0; i < clbImportTasks_->count(); ++i)
    clbImportTasks_->item(i)->setCheckState(tasks.Contains(TFileImportTask(i)) ? Qt::Checked : Qt::Unchecked);
  // The toggled signal fires only when the box changes. A box that loads in the state it already
  // had sends nothing, so the button is set here explicitly.
  btnEdit_->setEnabled(cbOverride_->isChecked());
}

void TDBImporterFolderConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  if (!fFolder) return;
  // A stored ID that was not found left the index at -1. Without this test, an empty string would
  // overwrite that ID.
  if (cbDBFolder_->currentIndex() >= 0) fFolder->SetDBFolder(cbDBFolder_->currentData(Qt::UserRole).toString());
  // Copies the values into the settings object the folder already owns, since the interface has no
  // setter to replace it. This happens with the override switched off too, so edited settings are
  // kept for when it is switched on again.
  if (fSettings) fFolder->GetImportSettings()->Assign(fSettings);
  // The set starts empty and gets only the ticked rows, so clearing a tick removes the task. With
  // rows 0 and 2 ticked it holds exactly the tasks with enum values 0 and 2.
  TFileImportTasks tasks;
  for (int i = 0; i < clbImportTasks_->count(); ++i)
    if (clbImportTasks_->item(i)->checkState() == Qt::Checked) tasks.Include(TFileImportTask(i));
  fFolder->SetImportTasks(tasks);
}

// Changes only the text field; the folder itself gets the new path when the form is saved. A
// cancelled chooser leaves the text as it is.
void TDBImporterFolderConfigForm::BrowseClick() {
  const QString chosen = ChooseDirectory(this, edFolder_->text());
  if (!chosen.isEmpty()) edFolder_->setText(QDir::toNativeSeparators(chosen));
}

// Before DoLoad, or without a folder, there is no working copy and the click does nothing. The
// same holds when no form adapter is found for the settings.
void TDBImporterFolderConfigForm::EditSettingsClick() {
  if (!fSettings) return;
  if (Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), fSettings))
    adapter->ConfigureObject(Instance(), fSettings, fDatabase);
}

// --- the folder list ---------------------------------------------------------------------------

TDBImporterFolderListTreeView::TDBImporterFolderListTreeView(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TConfigObjectListTreeView(owner, std::move(instance), runtime) {
  // The base made its own columns while it was being constructed.
  SetupColumns();
}

// While the base class is being constructed, a virtual call reaches only the base version of this
// method. That is why the constructor calls it once more.
void TDBImporterFolderListTreeView::SetupColumns() {
  SetColumns({Tr("Folder")});
  header()->setVisible(true);
  header()->setStretchLastSection(true);
  setColumnWidth(0, 150);
}

// A folder item shows its path in whatever column is asked for; any other node falls back to the
// base class's text.
QString TDBImporterFolderListTreeView::GetNodeText(const TListTreeNode& node, int column) const {
  auto folder = std::dynamic_pointer_cast<IDBImporterFolder>(node.item);
  return folder ? folder->GetFolder() : TConfigObjectListTreeView::GetNodeText(node, column);
}

TEditDBImporterFoldersForm::TEditDBImporterFoldersForm(QWidget* owner, TBaseDBConnection* iDatabase, bool iRuntime,
                                                       Ref<IInstanceData> instance)
    : TConfigObjectListConfigPageForm(owner, std::move(instance), iRuntime, ClassInfo(),
                                      [](QWidget* parent, const Ref<IInstanceData>& inst, bool runtime) {
                                        // The cast makes the lambda return the base pointer type
                                        // instead of the derived one it would otherwise deduce.
                                        return static_cast<TBaseListTreeView*>(
                                            new TDBImporterFolderListTreeView(parent, inst, runtime));
                                      }) {
  setObjectName(QStringLiteral("EditDBImporterFolders"));
  // TDBImporterFolderConfigForm casts this pointer back to TBaseDBConnection*, so it has to be
  // passed as exactly that type.
  SetConfigData(iDatabase);
}

// --- the main window ---------------------------------------------------------------------------

TDBImporterMainForm::TDBImporterMainForm(Ref<IInstanceData> iInstance, Ref<TBaseDBConnection> iDatabase, QWidget* iParent)
    : QMainWindow(iParent), fInstance(std::move(iInstance)), fDatabase(std::move(iDatabase)) {
  setObjectName(QStringLiteral("DBImporterMainForm"));
  setWindowTitle(ImporterTitle());
  auto* tabs = Named(new QTabWidget(this), "pcMain");
  setCentralWidget(tabs);

  lvStatus_ = Named(new QTreeWidget(tabs), "lvStatus");
  lvStatus_->setHeaderLabels({Tr("Date/Time"), Tr("Filename"), Tr("Status")});
  lvStatus_->setRootIsDecorated(false);
  lvStatus_->setUniformRowHeights(true);
  lvStatus_->setSelectionMode(QAbstractItemView::SingleSelection);
  lvStatus_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  lvStatus_->header()->setStretchLastSection(false);
  lvStatus_->setColumnWidth(0, 150);
  lvStatus_->setColumnWidth(2, 260);
  tabs->addTab(lvStatus_, Tr("Status"));

  auto* logPage = Named(new QWidget(tabs), "tsLog");
  auto* logLayout = new QVBoxLayout(logPage);
  auto* logFile = Named(new QGroupBox(Tr("Log file"), logPage), "gbLogfile");
  auto* logFileRow = new QHBoxLayout(logFile);
  edLogfile_ = Named(new QLineEdit(logFile), "edLogfile");
  auto* browse = Named(new QPushButton(QStringLiteral("..."), logFile), "btnLogfile");
  logFileRow->addWidget(edLogfile_, 1);
  logFileRow->addWidget(browse);
  logLayout->addWidget(logFile);
  memLog_ = Named(new QPlainTextEdit(logPage), "memLog");
  memLog_->setReadOnly(true);
  // Once the limit is reached, Qt drops blocks from the top: with 50 lines shown, the next one
  // pushes out the oldest.
  memLog_->setMaximumBlockCount(kMaxLogLines);
  memLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
  logLayout->addWidget(memLog_, 1);
  tabs->addTab(logPage, Tr("Log"));

  fFolders = CreateObject<TDBImporterFolderList>(fInstance);
  auto* foldersTab = Named(new QWidget(tabs), "tsFolders");
  auto* foldersLayout = new QVBoxLayout(foldersTab);
  // The page gets a bare pointer; fDatabase holds the reference that keeps the connection alive.
  fFoldersPage = new TEditDBImporterFoldersForm(foldersTab, fDatabase.get(), false, fInstance);
  foldersLayout->addWidget(fFoldersPage);
  tabs->addTab(foldersTab, Tr("Monitored Folders"));

  auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance);
  Ref<IConfiguration> config = services->GetConfig();
  // The folders are loaded before the page and the monitor receive the list, so both start with
  // the complete set.
  fFolders->LoadFromConfig(*config, *fDatabase);
  fFoldersPage->SetList(fFolders);
  edLogfile_->setText(config->ReadString(kDBImporterCategory, QStringLiteral("Options"), QStringLiteral("Logfile"), {}));

  fMonitor = std::make_unique<TDBImporterMonitor>(fInstance, fDatabase, fFolders);
  fMonitor->SetLogFileName(edLogfile_->text());
  // The monitor thread hands its lines and refreshes over without waiting: the window may be
  // closing (and waiting for that thread) at the same moment.
  fMonitor->OnLog = [this](const QString& line) {
    // `line` is captured by value because the reference ends with the callback, long before the
    // queued call runs. With `this` as the context object, Qt runs the call on the window's thread
    // and discards it if the window is destroyed first.
    QMetaObject::invokeMethod(this, [this, line] { AppendLog(line); }, Qt::QueuedConnection);
  };
  fMonitor->OnRefresh = [this] {
    // The refresh carries no data. ShowStatus fetches the rows when it runs, so a refresh that was
    // queued for a while still shows the current state.
    QMetaObject::invokeMethod(this, [this] { ShowStatus(); }, Qt::QueuedConnection);
  };

  // editingFinished comes on Return or when the field loses focus, so the configuration is not
  // rewritten with every letter typed.
  connect(edLogfile_, &QLineEdit::editingFinished, this, [this] { LogFileEdited(); });
  connect(browse, &QPushButton::clicked, this, [this] { BrowseLogFile(); });

  // Without a notification area fTray stays null, and minimising then leaves an ordinary minimised
  // window.
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    fTray = new QSystemTrayIcon(QApplication::windowIcon(), this);
    fTray->setObjectName(QStringLiteral("tiTray"));
    fTray->setToolTip(ImporterTitle());
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pmTray"));
    menu->addAction(Tr("Restore"), this, [this] { RestoreFromTray(); });
    // close() goes through closeEvent, so leaving from the menu asks the same question as the
    // window's close button.
    menu->addAction(Tr("Exit"), this, &QWidget::close);
    fTray->setContextMenu(menu);
    connect(fTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger) RestoreFromTray();
    });
  }
  // Whole on a small screen or at a large scale factor.
  FitToScreen(this, QSize(760, 460));
  // Starting comes last because the monitor's thread may call OnLog and OnRefresh at once. Both
  // callbacks, the log file name and the widgets they update have to be in place by then.
  fMonitor->Start();
}

TDBImporterMainForm::~TDBImporterMainForm() {
  // The file at work is finished first; no line it posts reaches this window any more.
  fMonitor->Stop();
  // Saving here rather than in closeEvent also covers an exit by signal, which sends no close
  // event. The child widgets still exist at this point, as QWidget's destructor deletes them
  // later, so the log file field can be read.
  SaveConfig();
  fMonitor.reset();
}

// The folders are stored per database, under a prefix made from its unique ID, while the log file
// name has one key that does not depend on the database. The constructor reads the same places.
void TDBImporterMainForm::SaveConfig() {
  auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance);
  Ref<IConfiguration> config = services->GetConfig();
  fFolders->SaveToConfig(*config, *fDatabase);
  config->WriteString(kDBImporterCategory, QStringLiteral("Options"), QStringLiteral("Logfile"), edLogfile_->text());
}

// The running monitor takes the new name without a restart. Saving at once means the setting does
// not depend on an orderly exit.
void TDBImporterMainForm::LogFileEdited() {
  fMonitor->SetLogFileName(edLogfile_->text());
  SaveConfig();
}

void TDBImporterMainForm::BrowseLogFile() {
  QFileDialog dialog(this, Tr("Select File"), edLogfile_->text());
  dialog.setObjectName(QStringLiteral("dlgLogfile"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // Picking an existing log file is normal and nothing is written to it here, so the overwrite
  // question is turned off.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(NameFiltersOf(Tr("All Files") + QStringLiteral("|*.*")));
  if (!edLogfile_->text().isEmpty()) dialog.selectFile(edLogfile_->text());
  FitToScreen(&dialog, QSize(720, 440));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  edLogfile_->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
  // setText does not emit editingFinished, so the new name has to be passed on by hand.
  LogFileEdited();
}

void TDBImporterMainForm::AppendLog(const QString& iLine) { AppendLogLine(memLog_, iLine); }

// Updates the existing items in place and lets the selection follow the file, not the row, because
// new files enter at the top. If a.mp3 is selected in row 0 and b.mp3 arrives, row 0 becomes
// b.mp3, a.mp3 is written to row 1, and the match on its name moves the selection there.
void TDBImporterMainForm::ShowStatus() {
  const std::vector<dbimporter::TImportRow> rows = fMonitor->Rows();
  // Read before the surplus rows are deleted, since the current item may be one of them. Column 1
  // holds the path with native separators, which is also the form compared in the loop.
  const QString current = lvStatus_->currentItem() ? lvStatus_->currentItem()->text(1) : QString();
  lvStatus_->setUpdatesEnabled(false);
  while (lvStatus_->topLevelItemCount() > int(rows.size())) delete lvStatus_->takeTopLevelItem(lvStatus_->topLevelItemCount() - 1);
  for (size_t i = 0; i < rows.size(); ++i) {
    QTreeWidgetItem* item = lvStatus_->topLevelItem(int(i));
    // An item created with the tree as its parent is appended at the end, which is index i here
    // because all earlier rows exist already.
    if (!item) item = new QTreeWidgetItem(lvStatus_);
    item->setText(0, FormatDateTimeEx(QStringLiteral("ddddd ttttt"), rows[i].TimeFound));
    item->setText(1, QDir::toNativeSeparators(rows[i].Filename));
    item->setToolTip(1, item->text(1));
    item->setText(2, rows[i].Status);
    item->setToolTip(2, rows[i].Status);
    if (!current.isEmpty() && item->text(1) == current && lvStatus_->currentItem() != item) lvStatus_->setCurrentItem(item);
  }
  lvStatus_->setUpdatesEnabled(true);
}

// The window is shown again before the icon goes, so one of the two is there to click throughout.
void TDBImporterMainForm::RestoreFromTray() {
  showNormal();
  raise();
  activateWindow();
  if (fTray) fTray->hide();
}

// Only asks the question. Stopping the monitor and saving are left to the destructor, so a refused
// close leaves the import running undisturbed.
void TDBImporterMainForm::closeEvent(QCloseEvent* event) {
  if (!ConfirmYesNo(Tr("Exit Auto Importer?"))) {
    event->ignore();
    return;
  }
  event->accept();
}

// A window state change is also reported for restoring and maximising, hence the extra test for
// the minimised state.
void TDBImporterMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Minimised, the importer works on in the notification area.
  if (event->type() == QEvent::WindowStateChange && fTray && isMinimized()) {
    fTray->show();
    hide();
  }
}

// --- the role ----------------------------------------------------------------------------------

TDBImporterMainWindow::TDBImporterMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName)
    : TGuiMainWindow(std::move(iRootFolder), std::move(iMode), std::move(iIconText), std::move(iInstanceName),
                     WindowClass(), QStringLiteral("mainicon_02")) {}

const TMainWindowClass& TDBImporterMainWindow::WindowClass() {
  // Built once on first use; the constructor and the module's registration both refer to this same
  // object.
  static const TMainWindowClass cls = [] {
    TMainWindowClass c = MainWindowClassOf<TDBImporterMainWindow>(QStringLiteral("TDBImporterMainWindow"));
    // No audio outputs, encoders or remotes: the importer only reads files into the database.
    c.ConfigParts = TInstanceConfigParts{};
    return c;
  }();
  return cls;
}

void TDBImporterMainWindow::RunWindow(const Ref<IStrings>&) {
  Ref<IDatabase> connection;
  // A local database or the network client: anything the items can be uploaded to.
  if (!SelectDatabaseConnection(
          fInstance, [](const Ref<IDatabase>& database) { return bool(std::dynamic_pointer_cast<TBaseDBConnection>(database)); },
          TDBOption::dboAutoImporterLogin, connection))
    return;
  {
    // The filter above accepts just those databases for which this cast succeeds.
    TDBImporterMainForm form(fInstance, std::dynamic_pointer_cast<TBaseDBConnection>(connection));
    form.setAttribute(Qt::WA_QuitOnClose, true);
    // Stopped by a service manager (SIGTERM), the importer ends without the question and keeps
    // its settings as on a close by hand.
    TTerminationSignals onTermination([] { QCoreApplication::exit(0); });
    form.show();
    // Returns after a confirmed close or after the termination handler's exit(0). Either way the
    // block ends and the form's destructor stops the monitor and saves.
    QApplication::exec();
  }
  // Let go only after the form is gone, because its destructor still needs the database to finish
  // the current file and to save the folders.
  connection.reset();
}

const TClassInfo& TDBImporterModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBImporterModule>(
      {ClassIDAttribute(QStringLiteral("DBImporter")),
       ClassDescriptionAttribute(GetEditionName() + QStringLiteral(" DB Auto Importer"))});
  return info;
}

// The folder class is registered under IDBImporterFolder's IID, the same GUID that
// TDBImporterFolderList returns as its item GUID, so the two must be changed together.
const TModuleClass& TDBImporterModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TDBImporterModule>(
      {HiddenModuleAttribute(), ProvidesClassAttribute<TDBImporterFolder>(QString::fromLatin1(IDBImporterFolder::IID), 0),
       ProvidesFormAttribute(IID_IConfigFormAdapter,
                             [] {
                               // PreConfigureObject is handed to the adapter along with the form
                               // type, which lets the directory be asked for before a new folder
                               // is added.
                               return Ref<IFactoryClass>(CreateConfigFormAdapter<TDBImporterFolderConfigForm>(
                                   &TDBImporterFolderConfigForm::PreConfigureObject));
                             },
                             0),
       ProvidesMainWindowAttribute(QStringLiteral("dbimporter"), TDBImporterMainWindow::WindowClass(), 0)});
  return cls;
}

}  // namespace velora
