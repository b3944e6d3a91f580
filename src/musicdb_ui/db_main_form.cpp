/*
 * Builds and runs the database window: a library page and a playlist page that shows one hour,
 * both over one TBaseDBConnection. The hour's state sits in fPlaylistInfo, fPlaylistSlot and
 * fSubPlaylist: LoadSlot fills it, edits change Content, and SavePlaylist writes it back, merging
 * through ResolveConflict when the backend answers 409. Changes to the content are found by
 * comparing ContentHash with the hash kept from the last load, save or merge. A timer keeps the
 * commands enabled or disabled, and long work runs through RunWithWorkerProgress or the status
 * bar's indicator. TDBMainWindow picks the connection, runs the first window and closes the
 * connection after it.
 */
#include "musicdb_ui/db_main_form.h"

#include "musicdb_ui/about_form.h"
#include "musicdb_ui/db_admin_forms.h"
#include "musicdb_ui/db_admin_template_grid.h"
#include "musicdb_ui/db_select_playlist_form.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "editors/item/edit_playlist_item_form.h"
#include "editors/item/edit_attributes_form.h"
#include "editors/item/mix_editor_form.h"
#include "framework/attribute_kind.h"
#include "framework/enum_helpers.h"
#include "model/file_item.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/paths.h"
#include "framework/persistent_storage.h"
#include "framework/progress_indicator.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_layout.h"
#include "gui/png_image_store.h"
#include "gui/progress_form.h"
#include "gui/system_log_viewer.h"
#include "exchange/db_storage.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_ad_scheduler.h"
#include "musicdb/db_generator.h"
#include "musicdb/db_generator_rules.h"
#include "musicdb/db_permissions.h"
#include "musicdb/playlist_merger.h"
#include "application/db_errors.h"
#include "editors/item/edit_container_pages.h"
#include "model/playlist_storage.h"
#include "application/builtin_kinds.h"
#include "musicdb/db_tools.h"
#include "musicdb/database_playlist.h"
#include "musicdb/playlist_version_info.h"
#include "musicdb_ui/db_admin_forms.h"
#include "musicdb_ui/db_browser_tree_view.h"
#include "musicdb_ui/db_gui_helpers.h"
#include "musicdb_ui/db_import_preview_form.h"
#include "musicdb_ui/db_item_tree_view.h"
#include "musicdb_ui/db_playlist_views.h"
#include "musicdb_ui/db_batch_export_form.h"
#include "musicdb_ui/db_batch_import.h"
#include "musicdb_ui/db_import_select_files_form.h"
#include "musicdb_ui/db_save_playlists.h"
#include "musicdb_ui/merge_playlists_form.h"
#include "musicdb_ui/db_scheduler_forms.h"
#include "musicdb_ui/worker_progress.h"

namespace velora {

namespace {

// The two defaults are function-local statics, created on first use and read by the constructor
// that takes just an owner. They hold shared references, so RunWindow sets both back to null at
// its end; otherwise the instance and the connection would live on until static destruction.
Ref<IInstanceData>& DefaultInstance() {
  static Ref<IInstanceData> instance;
  return instance;
}
Ref<TBaseDBConnection>& DefaultConnection() {
  static Ref<TBaseDBConnection> connection;
  return connection;
}

const QString kPreferences = QStringLiteral("preferences");
const char* const kProductTitle = "ZENTARO DB";

// The window's progress indicator: the status bar's bar and second panel.
class TStatusBarProgress : public IProgressIndicator {
 public:
  // Keeps a bare pointer to the window and works through its progress methods, so the indicator
  // must not be used after the window is gone. The position and the cancel flag live in the
  // window, which means that two jobs running on it at once would share them.
  explicit TStatusBarProgress(TDBMainForm* form) : fForm(form) {}
  void StartProgress() override { fForm->StartProgress(); }
  void StopProgress() override { fForm->StopProgress(); }
  void SetRateMode(TProgressRateMode) override {}
  void SetMax(int64_t value) override { fForm->SetProgressMax(value); }
  void SetPosition(int64_t value) override { fForm->SetProgressPosition(value); }
  // Steps go through SetProgressPosition, so a single step also handles pending events, as a set
  // position does.
  void StepIt() override { fForm->SetProgressPosition(fForm->ProgressPosition() + 1); }
  void SetTitle(const QString& value) override { fForm->SetProgressTitle(value); }
  void SetCurrentItem(const QString& value) override { fForm->SetProgressCurrentItem(value); }
  void AddMessage(const QString&) override {}
  TAbortRetryIgnore QueryAbortRetryIgnore(const QString& message) override { return AskAbortRetryIgnore(message); }
  void Cancel() override { fForm->fProgressWasCanceled = true; }
  bool WasCanceled() override { return fForm->fProgressWasCanceled; }
  // The sub-indicator gets no reference to the window, so the steps of a part job do not move this
  // bar.
  Ref<IProgressIndicator> CreateSubIndicator() override { return std::make_shared<TDummyProgressIndicator>(); }

 private:
  TDBMainForm* fForm;
};

QString Duration(TTimeValue value) { return FormatTimeValue(QStringLiteral("hh:nn:ss"), false, value); }

// One hour slot: the date at midnight plus whole hours, so that stepping never drifts.
TDateTime SlotOf(const QDate& date, int hour) { return EncodeDate(date) + hour / 24.0; }
QDate DateOfSlot(TDateTime slot) { return QDate(1899, 12, 30).addDays(qint64(std::floor(slot + 1e-9))); }
int HourOfSlot(TDateTime slot) {
  // Rounds instead of cutting, because a whole hour divided by 24 and multiplied back can land
  // just under the number. For 2.25 the fraction 0.25 times 24 gives hour 6. A value just below
  // midnight gives a tiny negative fraction, since the floor already went to the next day, and
  // rounds to hour 0.
  return int(std::lround((slot - std::floor(slot + 1e-9)) * 24.0)) % 24;
}

// A drop-down button of a toolbar: `instant` opens the menu on any click, otherwise the button
// runs its action and the arrow opens the menu. The menu belongs to the action, so that where the
// bar is too narrow (large scale factors) its overflow list still offers the entries.
QToolButton* AddDropDown(QToolBar* bar, const char* name, QAction* action, QMenu* menu, bool instant) {
  if (menu) action->setMenu(menu);
  bar->addAction(action);
  // The bar makes a QToolButton of its own for a plain action, and it is fetched here to get its
  // name and popup mode. An action that brings its own widget could make the cast null, so callers
  // pass plain actions.
  auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
  button->setObjectName(QString::fromLatin1(name));
  button->setPopupMode(instant ? QToolButton::InstantPopup : QToolButton::MenuButtonPopup);
  return button;
}

}  // namespace

void TDBMainForm::SetDefaultInstance(Ref<IInstanceData> instance) { DefaultInstance() = std::move(instance); }
void TDBMainForm::SetDefaultConnection(Ref<TBaseDBConnection> connection) {
  DefaultConnection() = std::move(connection);
}

const TClassInfo& TDBMainForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBMainForm, TBaseDBForm>();
  return info;
}

TDBMainForm::TDBMainForm(QWidget* owner) : TDBMainForm(owner, DefaultConnection(), DefaultInstance(), false) {}

TDBMainForm* TDBMainForm::CreateAsSubWindow(QWidget* owner, Ref<TBaseDBConnection> database,
                                            Ref<IInstanceData> instance) {
  auto* form = new TDBMainForm(owner, std::move(database), std::move(instance), true);
  // A window of its own on the task bar, not a child of the owner's.
  form->setWindowFlags(Qt::Window);
  return form;
}

// Keeps one window per connection among the owner's direct children: a match by connection pointer
// is brought to the front instead of opening a second one. The connection's state is tested after
// that search, so a window that is already open still comes forward when its connection is down.
// Returns null when the database is no TBaseDBConnection or is not connected; without an owner
// there is nothing to search and a new window is made.
TDBMainForm* TDBMainForm::ShowSubWindow(QWidget* owner, const Ref<IDatabase>& database,
                                        const Ref<IInstanceData>& instance) {
  auto connection = std::dynamic_pointer_cast<TBaseDBConnection>(database);
  if (!connection) return nullptr;
  if (owner)
    for (QWidget* child : owner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (auto* form = dynamic_cast<TDBMainForm*>(child); form && form->Database() == connection) {
        if (form->isMinimized()) form->showNormal();
        form->show();
        form->raise();
        form->activateWindow();
        return form;
      }
  if (connection->GetState() != TDatabaseState::dsConnected) {
    QMessageBox::information(owner, QApplication::applicationDisplayName(), Tr("The database is not connected."));
    return nullptr;
  }
  TDBMainForm* form = CreateAsSubWindow(owner, connection, instance);
  try {
    form->setWindowIcon(QIcon(QPixmap::fromImage(PNGStore().GetPNG(QStringLiteral("mainicon_02"), -1, false, false))));
  } catch (const EPNGError&) {
    // Without the picture the window keeps the application's icon.
  }
  form->show();
  form->raise();
  form->activateWindow();
  return form;
}

// The order of steps matters. Build makes the widgets that the rest fills, the playlist objects
// must exist before SetBacktimingOptions and LoadSlot use them, and the hour list must be filled
// before LoadSlot selects an hour in it. The timer starts last, because UpdateActions reads
// widgets and state from all the earlier steps.
TDBMainForm::TDBMainForm(QWidget* owner, Ref<TBaseDBConnection> database, Ref<IInstanceData> instance,
                         bool subWindow)
    : TBaseDBForm(owner, std::move(database), std::move(instance), ClassInfo()), fSubWindow(subWindow) {
  setObjectName(QStringLiteral("DBMainForm"));
  setWindowFlag(Qt::Window);
  // Fetched once and kept for the window's life; UserLevel and UpdateActions read this object
  // instead of asking the connection each time.
  fPermissions = fDatabase->GetPermissions();
  fProgress = std::make_shared<TStatusBarProgress>(this);
  Build();
  FillStations();
  UpdateTitle();
  try {
    // The window works with its own clone of the list. When the call throws or gives nothing, the
    // pointer stays null and UpdateAttributeLine shows the values as they are stored.
    if (Ref<IStandardAttributeList> standard = fDatabase->GetPlaylistStandardAttributes())
      fPlaylistStandardAttributes = std::dynamic_pointer_cast<IStandardAttributeList>(standard->CloneList());
  } catch (const Exception&) {
    // Not connected: the attribute dialog shows every attribute as a free one.
  }
  // The position of a tab is the sub-playlist number used in LoadSlot, SavePlaylist and
  // SubPlaylistTarget, so the tabs must keep the order of this list. A sub-playlist without a name
  // shows its whole list entry instead.
  fSubPlaylists = fDatabase->GetSubPlaylists();
  for (int i = 0; fSubPlaylists && i < fSubPlaylists->GetCount(); ++i)
    tcSubPlaylist->addTab(fSubPlaylists->GetName(i).isEmpty() ? fSubPlaylists->GetItem(i) : fSubPlaylists->GetName(i));
  // Database playlists: they time fixed-time entries as the View menu's options say.
  fPlaylistInfo.Content = CreateObject<TDatabasePlaylist>(Instance(), fDatabase->GetUniqueID());
  // OrigContent keeps the hour as it was loaded or last saved. It is not shown; ResolveConflict
  // uses it as the common base to tell this window's changes from those of another user.
  fPlaylistInfo.OrigContent = CreateObject<TDatabasePlaylist>(Instance(), fDatabase->GetUniqueID());
  fPlaylistInfo.VersionInfo = CreateObject<TPlaylistVersionInfo>(Instance());
  fPlaylistInfo.Attributes = FactoryOf(Instance()).CreateStrings();
  // What the queue observes arrives in HandleMessage. Content is registered as this one object,
  // and the tree below shows the same object, so later loads and merges copy into it; putting
  // another object in its place would leave both with the old one.
  if (MessageQueue()) {
    if (auto observable = std::dynamic_pointer_cast<IObservable>(Instance())) MessageQueue()->BeginObserve(observable);
    MessageQueue()->BeginObserve(fPlaylistInfo.Content);
  }
  fPlaylistTreeView->SetList(fPlaylistInfo.Content);
  // Uses the same ulDJ limit as the playlist commands in UpdateActions, so that the tree and the
  // toolbar agree on who may edit.
  fPlaylistTreeView->SetReadOnly(UserLevel() < int(ulDJ));
  IConfiguration& config = *dynamic_cast<IInstanceServices&>(*Instance()).GetConfig();
  // Stored as one of three words that the destructor writes back. A word that is neither "Row" nor
  // "FirstColumn" counts as off, so a damaged setting does no harm.
  const QString colors = config.ReadString(kPreferences, MainSection(), QStringLiteral("ShowItemColors"),
                                           QStringLiteral("Off"));
  fLibraryItemTreeView->SetShowItemColors(colors == QLatin1String("Row")           ? sicRow
                                          : colors == QLatin1String("FirstColumn") ? sicFirstColumn
                                                                                   : sicOff);
  // Waiting for hard fixed times is on by default and for soft ones off. Any stored text other
  // than "0" counts as on.
  SetBacktimingOptions(
      config.ReadString(kPreferences, MainSection(), QStringLiteral("FixedTimeHardWait"), QStringLiteral("1")) != QLatin1String("0"),
      config.ReadString(kPreferences, MainSection(), QStringLiteral("FixedTimeSoftWait"), QStringLiteral("0")) != QLatin1String("0"));
  // One entry per hour in ascending order, so that the row number is the hour. LoadSlot and the
  // date handler rely on this when they set or read the current index.
  for (int hour = 0; hour < 24; ++hour)
    cbPlaylistHour->addItem(QLocale().toString(QTime(hour, 0), QLocale::ShortFormat));
  FillSynchronizeMenu();
  // Forced, because there is no earlier hour to compare with and nothing to save yet. It starts on
  // the current hour and the first sub-playlist.
  LoadSlot(TruncateToHour(LocalNow()), 0, true);
  ShowPage(0);
  fIdleTimer = new QTimer(this);
  // Ten times a second the enabled and checked states are worked out afresh, so focus, selection
  // and permission rules can sit in one method without a signal for each. Whatever UpdateActions
  // calls must therefore stay cheap and must not open dialogs.
  fIdleTimer->setInterval(100);
  connect(fIdleTimer, &QTimer::timeout, this, [this] { UpdateActions(); });
  fIdleTimer->start();
  UpdateActions();
}

// Takes down first what could still call into the window: the timer, the mix editor and the
// observed playlist. The settings are written while the item list and the connection still exist,
// because the values and the section name come from them.
TDBMainForm::~TDBMainForm() {
  if (fIdleTimer) fIdleTimer->stop();
  // The editor is a child of this window and would otherwise be deleted by the base class, after
  // this class's members are already gone.
  delete fMixEditor;
  fMixEditor = nullptr;
  if (MessageQueue()) MessageQueue()->EndObserve(fPlaylistInfo.Content);
  try {
    IConfiguration& config = *dynamic_cast<IInstanceServices&>(*Instance()).GetConfig();
    const TShowItemColors colors = fLibraryItemTreeView->ShowItemColors();
    config.WriteString(kPreferences, MainSection(), QStringLiteral("ShowItemColors"),
                       colors == sicRow ? QStringLiteral("Row")
                       : colors == sicFirstColumn ? QStringLiteral("FirstColumn")
                                                  : QStringLiteral("Off"));
    config.WriteString(kPreferences, MainSection(), QStringLiteral("FixedTimeHardWait"),
                       fWaitHard ? QStringLiteral("1") : QStringLiteral("0"));
    config.WriteString(kPreferences, MainSection(), QStringLiteral("FixedTimeSoftWait"),
                       fWaitSoft ? QStringLiteral("1") : QStringLiteral("0"));
  } catch (const Exception&) {
    // The settings are a convenience; a window that goes must not fail over them.
  }
  // The item windows have no parent, so they must be deleted here; their OnSave and OnRelease
  // callbacks hold this window's pointer. The loop runs over a copy, because a window that reports
  // its release erases itself from fEditItemForms and would upset an iteration over the list
  // itself.
  for (TEditPlaylistItemForm* form : std::vector<TEditPlaylistItemForm*>(fEditItemForms)) delete form;
}

QAction* TDBMainForm::NewAction(const char* name, const QString& caption) {
  auto* a = new QAction(caption, this);
  a->setObjectName(QString::fromLatin1(name));
  // Adding the action to the window as well lets its shortcut work when no visible menu or toolbar
  // of the window holds it.
  addAction(a);
  return a;
}

// The unique ID is part of the section name, so each database keeps its own display settings.
QString TDBMainForm::MainSection() const { return QStringLiteral("DBMain ") + fDatabase->GetUniqueID(); }

bool TDBMainForm::Connected() const { return fDatabase->GetState() == TDatabaseState::dsConnected; }

// Without a permissions object the user counts as read-only, which switches off the commands that
// need a higher level.
int TDBMainForm::UserLevel() const { return fPermissions ? int(fPermissions->GetUserLevel()) : int(ulReadOnly); }

// Menus are built before the pages, and the signals of pcMain are connected after both. Adding the
// first tab already emits currentChanged, and ShowPage would then run before fLibraryPanel exists.
void TDBMainForm::Build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildMenus(layout);
  pcMain = new QTabWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  tsLibrary = new QWidget;
  tsLibrary->setObjectName(QStringLiteral("tsLibrary"));
  tsPlaylist = new QWidget;
  tsPlaylist->setObjectName(QStringLiteral("tsPlaylist"));
  pcMain->addTab(tsLibrary, Tr("Library"));
  pcMain->addTab(tsPlaylist, Tr("Playlist"));
  layout->addWidget(pcMain, 1);
  tsStation = new QTabBar(this);
  tsStation->setObjectName(QStringLiteral("tsStation"));
  tsStation->setShape(QTabBar::RoundedSouth);
  layout->addWidget(tsStation);
  sbStatus = new QStatusBar(this);
  sbStatus->setObjectName(QStringLiteral("sbStatus"));
  sbStatus->setSizeGripEnabled(!fSubWindow);
  pbProgress = new QProgressBar;
  pbProgress->setObjectName(QStringLiteral("pbProgress"));
  pbProgress->setFixedWidth(135);
  pbProgress->setTextVisible(false);
  pbProgress->setVisible(false);
  auto* progressPanel = new QWidget;
  // The panel has a fixed width that is larger than the bar's 135 pixels, so the status text
  // beside it keeps its place when the bar is shown or hidden.
  progressPanel->setFixedWidth(150);
  auto* progressLayout = new QHBoxLayout(progressPanel);
  progressLayout->setContentsMargins(0, 0, 0, 0);
  progressLayout->addWidget(pbProgress);
  progressLayout->addStretch();
  lblStatus = new QLabel;
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  sbStatus->addWidget(progressPanel);
  sbStatus->addWidget(lblStatus, 1);
  layout->addWidget(sbStatus);
  BuildLibraryPage();
  BuildPlaylistPage();
  connect(pcMain, &QTabWidget::currentChanged, this, [this](int index) { ShowPage(index); });
  // tabBarClicked comes from clicks alone, so setting the current tab in code does not start
  // another switch. A click beside the tabs gives -1, which SwitchStation turns away.
  connect(tsStation, &QTabBar::tabBarClicked, this, [this](int index) { SwitchStation(index); });
  // The first size fits the screen, also at large scale factors where a screen holds few pixels.
  QSize size(1000, 680);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size());
  resize(size);
}

// Runs before the two pages exist, so the handlers here reach the lists through the window when
// they are triggered and not through pointers taken now. Visibility is settled here from what the
// connection and the loaded modules offer; enabling is left to UpdateActions, which follows the
// user's level.
void TDBMainForm::BuildMenus(QVBoxLayout* layout) {
  auto* bar = new QMenuBar(this);
  bar->setObjectName(QStringLiteral("mmMain"));
  layout->setMenuBar(bar);
  mnuDatabase = bar->addMenu(Tr("Database"));
  mnuDatabase->setObjectName(QStringLiteral("mnuDatabase"));
  // The same menu object is used again for the export button of the library toolbar, so an entry
  // added here shows in both places.
  mnuLibraryExport = mnuDatabase->addMenu(Tr("Export"));
  mnuLibraryExport->setObjectName(QStringLiteral("mnuLibraryExport"));
  acLibraryExportLibrary = NewAction("acLibraryExportLibrary", Tr("Export Entire Library..."));
  acLibraryExportView = NewAction("acLibraryExportView", Tr("Export Current View..."));
  acLibraryExportSelection = NewAction("acLibraryExportSelection", Tr("Export Selection..."));
  acLibraryCloneDatabase = NewAction("acLibraryCloneDatabase", Tr("Clone database..."));
  mnuLibraryExport->addActions({acLibraryExportLibrary, acLibraryExportView, acLibraryExportSelection});
  mnuLibraryExport->addSeparator();
  mnuLibraryExport->addAction(acLibraryCloneDatabase);
  acLibraryImport = NewAction("acLibraryImport", Tr("Import..."));
  acDatabaseRunScript = NewAction("acDatabaseRunScript", Tr("Run Script..."));
  acDatabaseClose = NewAction("acDatabaseClose", Tr("Exit"));
  connect(acLibraryExportLibrary, &QAction::triggered, this, [this] { ExportLibrary(0); });
  connect(acLibraryExportView, &QAction::triggered, this, [this] { ExportLibrary(1); });
  connect(acLibraryExportSelection, &QAction::triggered, this, [this] { ExportLibrary(2); });
  connect(acLibraryImport, &QAction::triggered, this, [this] { ImportLibrary(); });
  mnuDatabase->addAction(acLibraryImport);
  mnuDatabase->addAction(acDatabaseRunScript);
  mnuDatabase->addSeparator();
  mnuDatabase->addAction(acDatabaseClose);
  // The entry shows only when the scripting module is loaded.
  acDatabaseRunScript->setVisible(GetModule<IScriptingModule>(Instance(), false) != nullptr);
  connect(acDatabaseRunScript, &QAction::triggered, this, [this] { RunScriptFromDialog(); });
  // Goes through closeEvent like the window's own close button, so the question about unsaved
  // changes is asked here too.
  connect(acDatabaseClose, &QAction::triggered, this, [this] { close(); });

  mnuStation = bar->addMenu(Tr("Station"));
  mnuStation->setObjectName(QStringLiteral("mnuStation"));

  mnuView = bar->addMenu(Tr("View"));
  mnuView->setObjectName(QStringLiteral("mnuView"));
  QMenu* colors = mnuView->addMenu(Tr("Item Colors"));
  acShowItemColorsRow = NewAction("acShowItemColorsRow", Tr("Full Row"));
  acShowItemColorsFirstColumn = NewAction("acShowItemColorsFirstColumn", Tr("First Column"));
  acShowItemColorsOff = NewAction("acShowItemColorsOff", Tr("Off"));
  // The group is exclusive, so checking one of the three clears the others. The choice takes
  // effect in the item list at once, UpdateActions reads the check marks back from the list, and
  // the destructor stores the setting.
  auto* colorGroup = new QActionGroup(this);
  for (QAction* a : {acShowItemColorsRow, acShowItemColorsFirstColumn, acShowItemColorsOff}) {
    a->setCheckable(true);
    colorGroup->addAction(a);
    colors->addAction(a);
  }
  connect(acShowItemColorsRow, &QAction::triggered, this, [this] { fLibraryItemTreeView->SetShowItemColors(sicRow); });
  connect(acShowItemColorsFirstColumn, &QAction::triggered, this,
          [this] { fLibraryItemTreeView->SetShowItemColors(sicFirstColumn); });
  connect(acShowItemColorsOff, &QAction::triggered, this, [this] { fLibraryItemTreeView->SetShowItemColors(sicOff); });
  // One check entry per column of each list, built as the menu opens (the item list's attribute
  // and level columns come with the connection's settings).
  const auto columnMenu = [this](const QString& caption, const char* name, auto view) {
    // `view` is a function and not a pointer because neither tree has been created when this menu
    // is built. It is called when the menu opens, and by then the window is complete.
    QMenu* menu = mnuView->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    connect(menu, &QMenu::aboutToShow, this, [menu, view] {
      menu->clear();
      QTreeView* tree = view();
      QAbstractItemModel* model = tree->model();
      for (int column = 0; model && column < model->columnCount(); ++column) {
        QAction* entry = menu->addAction(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
        entry->setCheckable(true);
        // Checked before the connect below, so that building the menu does not itself fire toggled
        // and change a column.
        entry->setChecked(!tree->isColumnHidden(column));
        connect(entry, &QAction::toggled, tree, [tree, column](bool on) { tree->setColumnHidden(column, !on); });
      }
    });
  };
  columnMenu(Tr("Library Columns"), "mnuLibraryColumns", [this]() -> QTreeView* { return fLibraryItemTreeView; });
  columnMenu(Tr("Playlist Columns"), "mnuPlaylistColumns", [this]() -> QTreeView* { return fPlaylistTreeView; });
  mnuView->addSeparator();
  acFixedTimeWaitHard = NewAction("acFixedTimeWaitHard", Tr("Wait for hard fixed time items"));
  acFixedTimeWaitSoft = NewAction("acFixedTimeWaitSoft", Tr("Wait for soft fixed time items"));
  acFixedTimeWaitHard->setCheckable(true);
  acFixedTimeWaitSoft->setCheckable(true);
  mnuView->addActions({acFixedTimeWaitHard, acFixedTimeWaitSoft});
  // Uses triggered, which answers the user alone. UpdateActions sets these check marks again and
  // again, and with toggled each change made there would come back as a new setting. Each handler
  // passes the other option's present value so that only one of them changes.
  connect(acFixedTimeWaitHard, &QAction::triggered, this, [this](bool on) { SetBacktimingOptions(on, fWaitSoft); });
  connect(acFixedTimeWaitSoft, &QAction::triggered, this, [this](bool on) { SetBacktimingOptions(fWaitHard, on); });

  mnuAdministration = bar->addMenu(Tr("Administration"));
  mnuAdministration->setObjectName(QStringLiteral("mnuAdministration"));
  acAdminTemplates = NewAction("acAdminTemplates", Tr("Manage Templates..."));
  acAdminTemplateGrid = NewAction("acAdminTemplateGrid", Tr("Template Assignments..."));
  acAdminAdvertisingSettings = NewAction("acAdminAdvertisingSettings", Tr("Advertising Settings..."));
  acAdminConfig = NewAction("acAdminConfig", Tr("Configuration..."));
  mnuAdministration->addActions({acAdminTemplates, acAdminTemplateGrid, acAdminAdvertisingSettings, acAdminConfig});
  // Hidden, not just disabled, when the connection has no advertising module; the command in the
  // playlist page's Generate menu follows the same test.
  acAdminAdvertisingSettings->setVisible(fDatabase->AdvertisingModuleAvailable());
  connect(acAdminTemplates, &QAction::triggered, this,
          [this] { OpenRegisteredForm(QStringLiteral("TDBAdminTemplatesForm"), Tr("Manage Templates")); });
  connect(acAdminTemplateGrid, &QAction::triggered, this, [this] {
    try {
      EditTemplateAssignments(this, fDatabase, Instance());
    } catch (const Exception& e) {
      QMessageBox::warning(this, windowTitle(), e.Message());
    }
  });
  connect(acAdminAdvertisingSettings, &QAction::triggered, this, [this] {
    OpenRegisteredForm(QStringLiteral("TDBAdvertisingSettingsForm"), Tr("Advertising Settings"));
  });
  connect(acAdminConfig, &QAction::triggered, this,
          [this] { OpenRegisteredForm(QStringLiteral("TDBAdminConfigForm"), Tr("Database Configuration")); });
  connect(acLibraryCloneDatabase, &QAction::triggered, this,
          [this] { OpenRegisteredForm(QStringLiteral("TDBAdminDumpForm"), Tr("Clone Database")); });

  mnuHelp = bar->addMenu(Tr("Help"));
  mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
  acSystemLog = NewAction("acSystemLog", Tr("System Log"));
  acSQLConsole = NewAction("acSQLConsole", Tr("SQL Console"));
  acAbout = NewAction("acAbout", Tr("About..."));
  mnuHelp->addActions({acSystemLog, acSQLConsole, acAbout});
  connect(acSystemLog, &QAction::triggered, this, [this] {
    TSystemLogViewerForm log(nullptr, Instance());
    FitToScreen(&log, log.size());
    log.ShowModal();
  });
  connect(acAbout, &QAction::triggered, this, [this] {
    TAboutForm about(this, Instance());
    about.setWindowFlag(Qt::Window);
    FitToScreen(&about, about.size());
    about.ShowModal();
  });
  // Cloning and the SQL console show only for a connection that implements ILocalDBConnection.
  // UpdateActions then still keeps both disabled below ulAdmin.
  const bool local = bool(std::dynamic_pointer_cast<ILocalDBConnection>(fDatabase));
  acLibraryCloneDatabase->setVisible(local);
  acSQLConsole->setVisible(local);
  connect(acSQLConsole, &QAction::triggered, this,
          [this] { OpenRegisteredForm(QStringLiteral("TSimpleSQLConsoleForm"), Tr("SQL Console")); });
}

void TDBMainForm::BuildLibraryPage() {
  auto* layout = new QVBoxLayout(tsLibrary);
  layout->setContentsMargins(2, 2, 2, 2);
  tbLibrary = new QToolBar(tsLibrary);
  tbLibrary->setObjectName(QStringLiteral("tbLibrary"));
  tbLibrary->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  layout->addWidget(tbLibrary);
  acLibraryNewFolder = NewAction("acLibraryNewFolder", Tr("New Folder"));
  acLibraryDeleteFolder = NewAction("acLibraryDeleteFolder", Tr("Delete Folder"));
  acLibraryNewItem = NewAction("acLibraryNewItem", Tr("New Item"));
  acLibraryDeleteItem = NewAction("acLibraryDeleteItem", Tr("Delete Item"));
  acLibraryDeleteItem->setShortcut(QKeySequence::Delete);
  // The shortcut counts for this window and the widgets inside it. UpdateActions enables the
  // action only while the item list has the focus and a current row, so the key is tied to the
  // list although the action belongs to the window.
  acLibraryDeleteItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  acLibrarySynchronize = NewAction("acLibrarySynchronize", Tr("Synchronize"));
  acLibraryReload = NewAction("acLibraryReload", Tr("Reload"));
  acLibraryReload->setShortcut(QKeySequence(Qt::Key_F5));
  acImportFiles = NewAction("acImportFiles", Tr("Import Files..."));
  acLibraryAddRemoteFile = NewAction("acLibraryAddRemoteFile", Tr("File on HTTP/FTP server..."));
  tbLibrary->addAction(acLibraryNewFolder);
  tbLibrary->addAction(acLibraryDeleteFolder);
  mnuLibraryNewItem = new QMenu(this);
  mnuLibraryNewItem->setObjectName(QStringLiteral("mnuLibraryNewItem"));
  mnuLibraryNewItem->addAction(acImportFiles);
  mnuLibraryNewItem->addSeparator();
  mnuLibraryNewItem->addAction(acLibraryAddRemoteFile);
  btnLibraryNewItem = AddDropDown(tbLibrary, "btnLibraryNewItem", acLibraryNewItem, mnuLibraryNewItem, true);
  tbLibrary->addAction(acLibraryDeleteItem);
  mnuSynchronize = new QMenu(this);
  mnuSynchronize->setObjectName(QStringLiteral("mnuSynchronize"));
  // Gets no menu yet. FillSynchronizeMenu decides later, from the number of storages, if the
  // button gets one and how it opens.
  btnSynchronize = AddDropDown(tbLibrary, "btnSynchronize", acLibrarySynchronize, nullptr, false);
  auto* exportAction = NewAction("acLibraryExport", Tr("Export"));
  btnLibraryExport = AddDropDown(tbLibrary, "btnLibraryExport", exportAction, mnuLibraryExport, true);
  connect(acLibraryNewFolder, &QAction::triggered, this, [this] { fLibraryBrowserTree->NewFolder(); });
  AddNewItemClassEntries();
  connect(acImportFiles, &QAction::triggered, this, [this] { ImportFilesFromDialog(); });
  connect(acLibraryAddRemoteFile, &QAction::triggered, this, [this] { AddRemoteFile(); });
  // One storage: the button's own click; several: the menu's entries, which carry the storage ID.
  connect(acLibrarySynchronize, &QAction::triggered, this, [this] {
    if (fStorages && fStorages->GetCount() == 1) SynchronizeStorage(fStorages->GetName(0));
  });
  connect(mnuSynchronize, &QMenu::triggered, this, [this](QAction* entry) {
    if (!entry->data().toString().isEmpty()) SynchronizeStorage(entry->data().toString());
  });
  connect(acLibraryDeleteItem, &QAction::triggered, this, [this] { DeleteSelectedItems(); });
  connect(acLibraryDeleteFolder, &QAction::triggered, this, [this] {
    if (ConfirmYesNo(Tr("Do you really want to delete this folder?"))) fLibraryBrowserTree->DeleteFolder();
  });

  fLibraryHost = tsLibrary;
  // The tree, the search field, the item list and the playback row sit together in this one panel,
  // because ShowPage moves it as a whole between the library and the playlist page. A widget that
  // should be seen on both pages belongs in here, and one for the library page alone belongs
  // directly in tsLibrary.
  fLibraryPanel = new QSplitter(Qt::Horizontal);
  fLibraryPanel->setObjectName(QStringLiteral("pnlLibrary"));
  auto* splitter = static_cast<QSplitter*>(fLibraryPanel);
  auto* left = new QWidget;
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  // Made before the browser tree, whose constructor takes the list, although the list stands to
  // the right of the tree in the splitter.
  fLibraryItemTreeView = new TDBItemTreeView(nullptr, Instance(), fDatabase);
  fLibraryItemTreeView->setObjectName(QStringLiteral("lvLibraryItems"));
  fLibraryBrowserTree = new TDBBrowserTreeView(nullptr, Instance(), fDatabase, fLibraryItemTreeView);
  fLibraryBrowserTree->setObjectName(QStringLiteral("tvLibraryBrowser"));
  leftLayout->addWidget(fLibraryBrowserTree, 1);
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(new QLabel(Tr("Search:")));
  edSearch = new QLineEdit;
  edSearch->setObjectName(QStringLiteral("edSearch"));
  searchRow->addWidget(edSearch, 1);
  leftLayout->addLayout(searchRow);
  mnuSearchFields = new QMenu(this);
  mnuSearchFields->setObjectName(QStringLiteral("mnuSearchFields"));
  splitter->addWidget(left);
  auto* right = new QWidget;
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(fLibraryItemTreeView, 1);
  pnlLibraryPFL = new QWidget;
  pnlLibraryPFL->setObjectName(QStringLiteral("pnlLibraryPFL"));
  auto* pfl = new QHBoxLayout(pnlLibraryPFL);
  pfl->setContentsMargins(0, 0, 0, 0);
  const auto pflButton = [pfl](const char* name, const QString& text, const QString& hint) {
    auto* b = new QToolButton;
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    pfl->addWidget(b);
    return b;
  };
  btnPFLStart = pflButton("btnPFLStart", QStringLiteral("\u25B6"), Tr("Listen to selected item"));
  btnPFLStop = pflButton("btnPFLStop", QStringLiteral("\u25A0"), Tr("Stop playback"));
  tbPFLPosition = new QSlider(Qt::Horizontal);
  tbPFLPosition->setObjectName(QStringLiteral("tbPFLPosition"));
  tbPFLPosition->setRange(0, 1001);
  tbPFLPosition->setEnabled(false);
  pfl->addWidget(tbPFLPosition, 1);
  pnlPFLTime = new QLabel(QStringLiteral("---"));
  pnlPFLTime->setObjectName(QStringLiteral("pnlPFLTime"));
  pfl->addWidget(pnlPFLTime);
  btnPFLEndMon = pflButton("btnPFLEndMon", QStringLiteral("\u21E5"), Tr("Jump to the end of the item"));
  btnClickModePFL = pflButton("btnClickModePFL", Tr("PFL"), Tr("Double-clicking an item starts playback"));
  btnClickModeEdit = pflButton("btnClickModeEdit", Tr("Edit"), Tr("Double-clicking an item opens its Properties dialog"));
  btnClickModePFL->setCheckable(true);
  btnClickModeEdit->setCheckable(true);
  // Auto-exclusive buttons exclude each other among the children of one parent, and both belong to
  // pnlLibraryPFL, so one of the two click modes is on at a time. Edit is the first one, and the
  // double-click handler below opens an item only in that mode.
  btnClickModePFL->setAutoExclusive(true);
  btnClickModeEdit->setAutoExclusive(true);
  btnClickModeEdit->setChecked(true);
  btnPFLStop->setEnabled(false);
  btnPFLEndMon->setEnabled(false);
  rightLayout->addWidget(pnlLibraryPFL);
  splitter->addWidget(right);
  splitter->setSizes({269, 700});
  layout->addWidget(fLibraryPanel, 1);

  fLibraryItemTreeView->SetOnEditItem([this](TDBItemTreeView& list) {
    const QStringList ids = list.GetSelectedIDs();
    if (!ids.isEmpty()) EditItem(ids.first());
  });
  fLibraryItemTreeView->SetOnDuplicateItem([this](TDBItemTreeView&) { DuplicateItem(); });
  // Makes a list handler out of one of the three replace commands. The handler does nothing
  // without a selected item, and it reloads the list only when the command returns true, so a
  // command that did not go through leaves the list as it is.
  const auto replace = [this](bool (TDBMainForm::*command)(const Ref<IPlaylistItem>&)) {
    return [this, command](TDBItemTreeView&) {
      if (Ref<IPlaylistItem> item = FirstSelectedItem(); item && (this->*command)(item)) acLibraryReload->trigger();
    };
  };
  fLibraryItemTreeView->SetOnReplaceDummyByFile(replace(&TDBMainForm::ReplaceByFile));
  fLibraryItemTreeView->SetOnReplaceFileByDummy(replace(&TDBMainForm::ReplaceFileByDummy));
  fLibraryItemTreeView->SetOnReplaceFileByFile(replace(&TDBMainForm::ExchangeAudioFile));
  fLibraryItemTreeView->SetOnDropFiles([this](TDBItemTreeView&, const QStringList& files) {
    // Dropping files needs the same ulManager level as the New Item command. The target is the
    // focused folder, or an empty ID when the tree stands on a node that takes no items.
    if (UserLevel() >= int(ulManager)) OpenImportFilesWindow(files, FocusedFolder());
  });
  connect(fLibraryItemTreeView, &QAbstractItemView::doubleClicked, this, [this] {
    const QStringList ids = fLibraryItemTreeView->GetSelectedIDs();
    if (!ids.isEmpty() && btnClickModeEdit->isChecked()) EditItem(ids.first());
  });
  // The tree loses its selection because the list now shows search results and not the content of
  // a node. SetFilter comes after that, so the search has the last word on what the list shows.
  // The field list is made from all the bits of TDatabaseSearchField, which means a new field is
  // searched without a change here. An empty text leaves the list alone.
  connect(edSearch, &QLineEdit::returnPressed, this, [this] {
    if (edSearch->text().isEmpty()) return;
    fLibraryBrowserTree->clearSelection();
    fLibraryBrowserTree->setCurrentIndex({});
    const TEnumInfo& fields = DescribeEnum(TDatabaseSearchField{});
    fLibraryItemTreeView->SetFilter({QStringLiteral("search=") + edSearch->text(),
                                     QStringLiteral("fields=") + SetValueToText(fields, fields.AllBits())});
    UpdateStatusText();
  });
  connect(fLibraryItemTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateStatusText(); });
  // The count follows the list however its rows change: a category node's query, a reload, rows
  // taken out or added by a command.
  QAbstractItemModel* listModel = fLibraryItemTreeView->model();
  connect(listModel, &QAbstractItemModel::modelReset, this, [this] { UpdateStatusText(); });
  connect(listModel, &QAbstractItemModel::rowsInserted, this, [this] { UpdateStatusText(); });
  connect(listModel, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateStatusText(); });
  // The list's query runs again, keeping its selection and scroll position.
  connect(acLibraryReload, &QAction::triggered, this, [this] {
    fLibraryItemTreeView->Reload();
    UpdateStatusText();
  });
}

// Navigation works through LoadSlot, and the handlers differ only in how they find the target
// hour. The signals are chosen with care: LoadSlot itself sets the date, the hour and the tab, and
// must not be started again by its own changes.
void TDBMainForm::BuildPlaylistPage() {
  auto* layout = new QVBoxLayout(tsPlaylist);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* top = new QHBoxLayout;
  dtpPlaylistDate = new QDateEdit;
  dtpPlaylistDate->setObjectName(QStringLiteral("dtpPlaylistDate"));
  dtpPlaylistDate->setCalendarPopup(true);
  dtpPlaylistDate->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
  cbPlaylistHour = new QComboBox;
  cbPlaylistHour->setObjectName(QStringLiteral("cbPlaylistHour"));
  top->addWidget(dtpPlaylistDate);
  top->addWidget(cbPlaylistHour);
  tbPlaylist = new QToolBar;
  tbPlaylist->setObjectName(QStringLiteral("tbPlaylist"));
  tbPlaylist->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  top->addWidget(tbPlaylist, 1);
  layout->addLayout(top);
  acPlaylistPrevious = NewAction("acPlaylistPrevious", Tr("Previous"));
  acPlaylistNext = NewAction("acPlaylistNext", Tr("Next"));
  acPlaylistSelect = NewAction("acPlaylistSelect", Tr("Go To..."));
  acPlaylistSave = NewAction("acPlaylistSave", Tr("Save"));
  acPlaylistClear = NewAction("acPlaylistClear", Tr("Clear"));
  acPlaylistMixEditor = NewAction("acPlaylistMixEditor", Tr("Mix Editor"));
  acPlaylistVoiceTracking = NewAction("acPlaylistVoiceTracking", Tr("VT"));
  acPlaylistInsert = NewAction("acPlaylistInsert", Tr("Insert"));
  acPlaylistGenerate = NewAction("acPlaylistGenerate", Tr("Generate"));
  acMiniScheduler = NewAction("acMiniScheduler", Tr("Mini Scheduler"));
  acPlaylistUpdateAdvertising = NewAction("acPlaylistUpdateAdvertising", Tr("Update Advertising"));
  acPlaylistImport = NewAction("acPlaylistImport", Tr("Import"));
  acPlaylistImportSingle = NewAction("acPlaylistImportSingle", Tr("Single Playlist..."));
  acPlaylistImportMulti = NewAction("acPlaylistImportMulti", Tr("Multiple Playlists..."));
  acPlaylistImportContents = NewAction("acPlaylistImportContents", Tr("Playlist Contents..."));
  acPlaylistExport = NewAction("acPlaylistExport", Tr("Export"));
  acPlaylistExportSingle = NewAction("acPlaylistExportSingle", Tr("This Playlist..."));
  acPlaylistExportMulti = NewAction("acPlaylistExportMulti", Tr("Multiple Playlists..."));
  tbPlaylist->addActions({acPlaylistPrevious, acPlaylistNext, acPlaylistSelect, acPlaylistSave, acPlaylistClear,
                          acPlaylistMixEditor, acPlaylistVoiceTracking});
  // The voice-track module is not part of this window's build; the button shows once it is.
  acPlaylistVoiceTracking->setVisible(false);
  acPlaylistUpdateAdvertising->setVisible(fDatabase->AdvertisingModuleAvailable());
  mnuPlaylistInsert = new QMenu(this);
  mnuPlaylistInsert->setObjectName(QStringLiteral("mnuPlaylistInsert"));
  btnPlaylistInsert = AddDropDown(tbPlaylist, "btnPlaylistInsert", acPlaylistInsert, mnuPlaylistInsert, true);
  // Each class registered as an addable playlist item gets an entry. The handler keeps its own
  // reference to the class, since the loop variable is gone when the entry is clicked.
  for (const Ref<IFactoryClass>& cls : FactoryOf(Instance()).GetClasses(IID_IAddablePlaylistItem))
    connect(mnuPlaylistInsert->addAction(cls->GetClassDescription()), &QAction::triggered, this,
            [this, cls] { InsertNewItem(cls); });
  mnuPlaylistGenerate = new QMenu(this);
  mnuPlaylistGenerate->setObjectName(QStringLiteral("mnuPlaylistGenerate"));
  // FillGenerateMenu keeps the first four actions and removes the rest, so these two commands and
  // two separators must stay first and stay four; another fixed entry needs the start index there
  // changed too.
  mnuPlaylistGenerate->addAction(acMiniScheduler);
  mnuPlaylistGenerate->addSeparator();
  mnuPlaylistGenerate->addAction(acPlaylistUpdateAdvertising);
  mnuPlaylistGenerate->addSeparator();
  // The templates follow the separator; they are read again each time the menu opens.
  connect(mnuPlaylistGenerate, &QMenu::aboutToShow, this, [this] { FillGenerateMenu(); });
  connect(acPlaylistGenerate, &QAction::triggered, this, [this] { RunMiniScheduler(); });
  connect(acMiniScheduler, &QAction::triggered, this, [this] { RunMiniScheduler(); });
  connect(acPlaylistUpdateAdvertising, &QAction::triggered, this, [this] { UpdateAdvertisingOfShownHour(); });
  // A click on the button itself runs the mini scheduler and the arrow opens the templates; Export
  // works the same way with the single export as its own click. Insert and Import have no action
  // of their own and open their menus directly.
  btnPlaylistGenerate = AddDropDown(tbPlaylist, "btnPlaylistGenerate", acPlaylistGenerate, mnuPlaylistGenerate, false);
  mnuPlaylistImport = new QMenu(this);
  mnuPlaylistImport->setObjectName(QStringLiteral("mnuPlaylistImport"));
  mnuPlaylistImport->addActions({acPlaylistImportSingle, acPlaylistImportMulti, acPlaylistImportContents});
  btnPlaylistImport = AddDropDown(tbPlaylist, "btnPlaylistImport", acPlaylistImport, mnuPlaylistImport, true);
  mnuPlaylistExport = new QMenu(this);
  mnuPlaylistExport->setObjectName(QStringLiteral("mnuPlaylistExport"));
  mnuPlaylistExport->addActions({acPlaylistExportSingle, acPlaylistExportMulti});
  btnPlaylistExport = AddDropDown(tbPlaylist, "btnPlaylistExport", acPlaylistExport, mnuPlaylistExport, false);

  tcSubPlaylist = new QTabBar;
  tcSubPlaylist->setObjectName(QStringLiteral("tcSubPlaylist"));
  tcSubPlaylist->setExpanding(false);
  tcSubPlaylist->setUsesScrollButtons(true);
  layout->addWidget(tcSubPlaylist);
  auto* splitter = new QSplitter(Qt::Vertical);
  auto* upper = new QWidget;
  auto* upperLayout = new QVBoxLayout(upper);
  upperLayout->setContentsMargins(0, 0, 0, 0);
  fPlaylistTreeView = new TDBMainTextPlaylistTreeView(
      nullptr, Instance(), QStringLiteral("DBMainPlaylist ") + fDatabase->GetDatabaseID(), fDatabase);
  fPlaylistTreeView->setObjectName(QStringLiteral("tvPlaylist"));
  upperLayout->addWidget(fPlaylistTreeView, 1);
  auto* attributes = new QHBoxLayout;
  edPlaylistAttributes = new QLineEdit;
  edPlaylistAttributes->setObjectName(QStringLiteral("edPlaylistAttributes"));
  edPlaylistAttributes->setReadOnly(true);
  btnPlaylistAttributes = new QPushButton(Tr("Edit Attributes..."));
  btnPlaylistAttributes->setObjectName(QStringLiteral("btnPlaylistAttributes"));
  attributes->addWidget(edPlaylistAttributes, 1);
  // The field is read-only, and eventFilter turns a double-click on it into the attribute dialog.
  edPlaylistAttributes->installEventFilter(this);
  connect(btnPlaylistAttributes, &QPushButton::clicked, this, [this] { EditPlaylistAttributes(); });
  attributes->addWidget(btnPlaylistAttributes);
  upperLayout->addLayout(attributes);
  splitter->addWidget(upper);
  fPlaylistLibraryHost = new QWidget;
  fPlaylistLibraryHost->setObjectName(QStringLiteral("pnlPlaylistLibrary"));
  auto* hostLayout = new QVBoxLayout(fPlaylistLibraryHost);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  splitter->addWidget(fPlaylistLibraryHost);
  splitter->setSizes({400, 205});
  layout->addWidget(splitter, 1);

  // Goes back one hour from the date and the whole hour instead of subtracting 1/24, which would
  // add a small error with every click. At slot 3.0, hour 0 of day 3, the target becomes day 2
  // plus 23/24.
  connect(acPlaylistPrevious, &QAction::triggered, this, [this] {
    const int hour = HourOfSlot(fPlaylistSlot);
    const QDate date = DateOfSlot(fPlaylistSlot);
    LoadSlot(hour == 0 ? SlotOf(date.addDays(-1), 23) : SlotOf(date, hour - 1), fSubPlaylist, false);
  });
  connect(acPlaylistNext, &QAction::triggered, this, [this] {
    const int hour = HourOfSlot(fPlaylistSlot);
    const QDate date = DateOfSlot(fPlaylistSlot);
    LoadSlot(hour == 23 ? SlotOf(date.addDays(1), 0) : SlotOf(date, hour + 1), fSubPlaylist, false);
  });
  // activated is sent only for a choice by the user, so LoadSlot can set the hour without starting
  // another load.
  connect(cbPlaylistHour, &QComboBox::activated, this,
          [this](int hour) { LoadSlot(SlotOf(dtpPlaylistDate->date(), hour), fSubPlaylist, false); });
  connect(dtpPlaylistDate, &QDateEdit::dateChanged, this, [this](const QDate& date) {
    // dateChanged also fires when LoadSlot sets the date. fLoadingSlot is true at that time and
    // keeps this handler from loading a second time in the middle of the first load.
    if (!fLoadingSlot) LoadSlot(SlotOf(date, cbPlaylistHour->currentIndex()), fSubPlaylist, false);
  });
  connect(tcSubPlaylist, &QTabBar::tabBarClicked, this, [this](int index) {
    if (index >= 0 && index != fSubPlaylist) LoadSlot(fPlaylistSlot, index, false);
  });
  // The form is built inside the try because its constructor may throw, for instance while it
  // reads from the connection. Its result goes to LoadSlot unforced, so unsaved changes are asked
  // about only after a new hour has been picked, and picking the shown one does nothing.
  connect(acPlaylistSelect, &QAction::triggered, this, [this] {
    std::unique_ptr<TDBSelectPlaylistForm> form;
    try {
      form = std::make_unique<TDBSelectPlaylistForm>(this, fPlaylistSlot, fSubPlaylist, fDatabase, Instance());
    } catch (const Exception& e) {
      QMessageBox::warning(this, windowTitle(), e.Message());
      return;
    }
    FitToScreen(form.get(), form->size());
    if (form->ShowModal() == TBaseInstanceForm::mrOk)
      LoadSlot(form->SelectedSlot(), form->SelectedSubPlaylist(), false);
  });
  connect(acPlaylistSave, &QAction::triggered, this, [this] { SavePlaylist(); });
  connect(acPlaylistMixEditor, &QAction::triggered, this,
          [this] { ShowMixEditor(fPlaylistTreeView->SelectionPlaylist(), false); });
  fPlaylistTreeView->SetOnMixEditor([this](TDBMainTextPlaylistTreeView&, const Ref<IPlaylist>& items, bool pair) {
    ShowMixEditor(items, pair);
  });
  connect(acPlaylistImportSingle, &QAction::triggered, this, [this] { ImportSinglePlaylist(); });
  connect(acPlaylistImportMulti, &QAction::triggered, this, [this] { ImportMultiplePlaylists(); });
  connect(acPlaylistImportContents, &QAction::triggered, this, [this] { ImportPlaylistContents(); });
  connect(acPlaylistExport, &QAction::triggered, this, [this] { ExportSinglePlaylist(); });
  connect(acPlaylistExportSingle, &QAction::triggered, this, [this] { ExportSinglePlaylist(); });
  connect(acPlaylistExportMulti, &QAction::triggered, this, [this] { ExportMultiplePlaylists(); });
  // Empties only the window's copy. The stored hour stays as it is until a save, and the new hash
  // comparison makes the Save command available when the hour had entries.
  connect(acPlaylistClear, &QAction::triggered, this, [this] {
    fPlaylistInfo.Content->Clear();
    fPlaylistInfo.HashDiffers = ContentHash() != fPlaylistInfo.Hash;
    UpdateStatusText();
  });
}

// Menu and tabs appear only in the first window and only with two or more stations. The list's
// names are the station IDs and its values the captions. The entries, the tabs and fStations share
// one index, which SwitchStation takes, so all three must keep the same order.
void TDBMainForm::FillStations() {
  fStations = fDatabase->GetStations();
  const QString current = fDatabase->GetStation();
  const int count = fStations ? fStations->GetCount() : 0;
  const bool show = !fSubWindow && count >= 2;
  mnuStation->menuAction()->setVisible(show);
  tsStation->setVisible(show);
  if (!show) return;
  auto* group = new QActionGroup(this);
  for (int i = 0; i < count; ++i) {
    QAction* entry = mnuStation->addAction(fStations->GetValueFromIndex(i));
    entry->setObjectName(QStringLiteral("miStation%1").arg(i));
    entry->setCheckable(true);
    entry->setChecked(fStations->GetName(i) == current);
    group->addAction(entry);
    connect(entry, &QAction::triggered, this, [this, i] { SwitchStation(i); });
    tsStation->addTab(fStations->GetValueFromIndex(i));
    if (fStations->GetName(i) == current) tsStation->setCurrentIndex(i);
  }
}

// Asks about unsaved changes first, then sets the station and loads the same hour for it. Both the
// menu and the tab bar call this, so whichever was not clicked has to be brought in line
// afterwards. Choosing the current station again does nothing.
void TDBMainForm::SwitchStation(int index) {
  if (!fStations || index < 0 || index >= fStations->GetCount()) return;
  const QString current = fDatabase->GetStation();
  int currentIndex = -1;
  for (int i = 0; i < fStations->GetCount(); ++i)
    if (fStations->GetName(i) == current) currentIndex = i;
  // Checks the entry by its position in the menu, so mnuStation must hold only the station
  // entries. The tab bar's signals are blocked while its tab is set.
  const auto select = [this](int i) {
    const QList<QAction*> entries = mnuStation->actions();
    for (int k = 0; k < entries.size(); ++k) entries[k]->setChecked(k == i);
    QSignalBlocker block(tsStation);
    tsStation->setCurrentIndex(i);
  };
  if (index == currentIndex) return;
  if (!QueryLeavePlaylist()) {
    // The tab bar moved before asking; it goes back with the menu.
    QTimer::singleShot(0, this, [select, currentIndex] { select(currentIndex); });
    select(currentIndex);
    return;
  }
  // Must come before UpdateTitle and LoadSlot, which both ask the connection for its station. The
  // load is forced because the hour and the sub-playlist have not changed, and LoadSlot would
  // otherwise see nothing to do; the question about unsaved changes was already answered above.
  fDatabase->SetStation(fStations->GetName(index));
  UpdateTitle();
  LoadSlot(fPlaylistSlot, fSubPlaylist, true);
  select(index);
  // Repeated once the event loop runs again, because the clicked bar or menu also sets its own
  // state while it handles the click.
  QTimer::singleShot(0, this, [select, index] { select(index); });
}

void TDBMainForm::UpdateTitle() {
  QString title = FillS(QStringLiteral("%s - %s"), {QString::fromLatin1(kProductTitle), fDatabase->GetCaption()});
  // With fewer than two stations the name would tell nothing and is left out. Since the caption
  // comes from the connection's current station, this must run again after each change of station.
  if (fStations && fStations->GetCount() >= 2) {
    QString stationName;
    const QString current = fDatabase->GetStation();
    for (int i = 0; i < fStations->GetCount(); ++i)
      if (fStations->GetName(i) == current) stationName = fStations->GetValueFromIndex(i);
    title = FillS(QStringLiteral("%s - %s - %s"),
                  {QString::fromLatin1(kProductTitle), fDatabase->GetCaption(), stationName});
  }
  auto* services = dynamic_cast<IInstanceServices*>(Instance().get());
  const QString instanceName = services ? services->GetInstanceName() : QString();
  if (!instanceName.isEmpty()) title = instanceName + QStringLiteral(" - ") + title;
  setWindowTitle(title);
}

// Fills the menu with the storages and picks the button's behaviour. Only a connection that
// implements ILocalDBConnection can synchronize, so for others the button disappears and fStorages
// stays unset. Without a connection, or without storages, the menu holds one disabled line, so
// that the button still answers a click.
void TDBMainForm::FillSynchronizeMenu() {
  mnuSynchronize->clear();
  if (!std::dynamic_pointer_cast<ILocalDBConnection>(fDatabase)) {
    btnSynchronize->setVisible(false);
    return;
  }
  fStorages = Connected() ? fDatabase->GetStorages() : nullptr;
  const int count = fStorages ? fStorages->GetCount() : 0;
  if (count == 0) {
    mnuSynchronize->addAction(Tr("No storages"))->setEnabled(false);
  }
  for (int i = 0; i < count; ++i) {
    const QString id = fStorages->GetName(i);
    const QString location = fDatabase->GetStorageLocation(id);
    // Only a storage at a local path can be chosen; the others are listed as disabled entries. The
    // ID is kept as the entry's data, which the menu's handler reads, and an entry without data is
    // ignored there.
    if (GetFileLocationType(location) == fltLocal) {
      QAction* entry = mnuSynchronize->addAction(
          FillS(QStringLiteral("%s (%s)"), {fStorages->GetValueFromIndex(i), location}));
      entry->setData(id);
    } else {
      mnuSynchronize->addAction(fStorages->GetValueFromIndex(i))->setEnabled(false);
    }
  }
  // One storage: the button itself synchronizes; several: the button opens the list.
  btnSynchronize->setMenu(count == 1 ? nullptr : mnuSynchronize);
  // With one storage there is no menu, so a click triggers the action, whose handler takes storage
  // 0. In the other cases InstantPopup opens the list on any click and the action's own handler
  // finds no single storage to use.
  btnSynchronize->setPopupMode(count == 1 ? QToolButton::DelayedPopup : QToolButton::InstantPopup);
}

void TDBMainForm::ShowPage(int index) {
  // One library panel serves both pages: it moves to the page shown.
  QWidget* host = index == 1 ? fPlaylistLibraryHost : tsLibrary;
  // The test avoids taking the panel out and putting it back when it is already in place. Changing
  // the parent hides a widget, so show is needed after the move. The cast holds because both hosts
  // were given a QVBoxLayout.
  if (fLibraryPanel->parentWidget() != host) {
    fLibraryPanel->setParent(host);
    static_cast<QBoxLayout*>(host->layout())->addWidget(fLibraryPanel, 1);
    fLibraryPanel->show();
  }
  UpdateStatusText();
}

// The one place where the rules for enabling commands are kept, run by the idle timer and at the
// end of the constructor. It only reads state and sets it on the actions. Setting a check mark
// here does not emit triggered, so none of the commands is started by it.
void TDBMainForm::UpdateActions() {
  const bool connected = Connected();
  const int level = UserLevel();
  const int node = fLibraryBrowserTree->FocusedNodeType();
  const bool treeFocus = fLibraryBrowserTree->hasFocus();
  const bool listFocus = fLibraryItemTreeView->hasFocus();
  const bool listRow = fLibraryItemTreeView->currentIndex().isValid();
  const bool deletePermission =
      fPermissions && fPermissions->GetGeneralPermissions().Contains(gpDeleteFiles);
  const bool downloadPermission =
      fPermissions && fPermissions->GetGeneralPermissions().Contains(gpDownloadFiles);
  const QModelIndex focused = fLibraryBrowserTree->currentIndex();
  // A folder counts as deletable only when the tree's model reports no children below it, so
  // subfolders have to go first.
  const bool leafFolder = node == bntFolder && focused.isValid() &&
                          !fLibraryBrowserTree->model()->hasChildren(focused);
  // Editing the playlist needs a connection and at least ulDJ. The attribute button follows this
  // too, and EditPlaylistAttributes reads the rule back from the button.
  const bool dj = connected && level >= int(ulDJ);

  acLibraryExportLibrary->setEnabled(connected && downloadPermission);
  acLibraryExportView->setEnabled(connected && focused.isValid());
  acLibraryExportSelection->setEnabled(connected && !fLibraryItemTreeView->GetSelectedIDs().isEmpty());
  acLibraryCloneDatabase->setEnabled(level >= int(ulAdmin));
  acSQLConsole->setEnabled(level >= int(ulAdmin));
  acDatabaseRunScript->setEnabled(level >= int(ulAdmin));
  acLibraryNewFolder->setEnabled(connected && level >= int(ulFolderManager) &&
                                 (node == bntFolderRoot || node == bntFolder));
  acLibraryDeleteFolder->setEnabled(connected && level >= int(ulFolderManager) && treeFocus && leafFolder);
  acLibraryNewItem->setEnabled(connected && level >= int(ulManager) && (node == bntUnsorted || node == bntFolder));
  // Five conditions must hold: connection, level, the separate permission to delete files, focus
  // in the list, and a current row. The focus matters because this action owns the Delete key.
  acLibraryDeleteItem->setEnabled(connected && level >= int(ulManager) && deletePermission && listFocus && listRow);
  acLibrarySynchronize->setEnabled(connected && level >= int(ulManager));
  for (QAction* a : {acPlaylistPrevious, acPlaylistNext, acPlaylistSelect, acPlaylistExport})
    a->setEnabled(connected);
  acPlaylistSave->setEnabled(dj && fPlaylistInfo.Changed());
  acPlaylistClear->setEnabled(dj && fPlaylistInfo.Content->GetCount() > 0);
  for (QAction* a : {acPlaylistInsert, acPlaylistGenerate, acPlaylistImport}) a->setEnabled(dj);
  btnPlaylistAttributes->setEnabled(dj);
  fLibraryBrowserTree->setEnabled(connected);
  fLibraryItemTreeView->setEnabled(connected);
  edSearch->setEnabled(connected);
  // Playback can start from either list, so the focused one decides, and it must have a current
  // row.
  btnPFLStart->setEnabled(connected && ((listFocus && listRow) ||
                                        (fPlaylistTreeView->hasFocus() && fPlaylistTreeView->currentIndex().isValid())));
  const TShowItemColors colors = fLibraryItemTreeView->ShowItemColors();
  acShowItemColorsRow->setChecked(colors == sicRow);
  acShowItemColorsFirstColumn->setChecked(colors == sicFirstColumn);
  acShowItemColorsOff->setChecked(colors == sicOff);
  acFixedTimeWaitHard->setChecked(fWaitHard);
  acFixedTimeWaitSoft->setChecked(fWaitSoft);
}

// Describes either the item list or the playlist. On the playlist page the library panel is
// visible as well, so the focus decides there; on the library page it is the item list in any
// case. It is called after each kind of change, from selection to merge, and is cheap to call
// again.
void TDBMainForm::UpdateStatusText() {
  QString text;
  const bool libraryFocus = fLibraryBrowserTree->hasFocus() || fLibraryItemTreeView->hasFocus();
  if (pcMain->currentIndex() == 0 || libraryFocus) {
    text = FillS(Tr("%d items"), {QString::number(fLibraryItemTreeView->RowCount())});
    const QStringList selected = fLibraryItemTreeView->GetSelectedIDs();
    if (!selected.isEmpty())
      text += QStringLiteral(", ") + FillS(Tr("%d items selected, %s"),
                                           {QString::number(selected.size()),
                                            Duration(fLibraryItemTreeView->GetSelectionDuration())});
  } else {
    const int count = fPlaylistInfo.Content->GetCount();
    const TTimeValue total = fPlaylistInfo.Content->GetDuration();
    const TListItems selection = fPlaylistTreeView->GetSelection();
    if (selection.Empty()) {
      text = FillS(Tr("%d items, total %s"), {QString::number(count), Duration(total)});
    } else {
      TTimeValue selected = 0;
      // Entries that are not playlist items are counted in the selection but add no time to its
      // duration.
      for (const Ref<IInterface>& entry : selection.items)
        if (auto item = std::dynamic_pointer_cast<IPlaylistItem>(entry)) selected += item->GetDuration();
      text = FillS(Tr("%d items selected, %s, total %s"),
                   {QString::number(selection.Count()), Duration(selected), Duration(total)});
    }
  }
  if (!fMergeNote.isEmpty() && pcMain->currentIndex() == 1) text += QStringLiteral(" - ") + fMergeNote;
  // The text is kept even while a job uses the label, and StopProgress puts it back. Setting the
  // label directly at that point would overwrite the job's own message.
  fStatusText = text;
  if (!pbProgress->isVisible()) lblStatus->setText(text);
}

// Starts with a factor of 1, which holds until SetProgressMax works out another.
void TDBMainForm::StartProgress() {
  fProgressPosition = 0;
  fProgressFactor = 1;
  pbProgress->setValue(0);
  pbProgress->setVisible(true);
}

// Clears the cancel flag, so that a cancelled job does not stop the next one at its first test.
// Error handlers of jobs that use fProgress call this as well, because an exception may have left
// the bar on screen.
void TDBMainForm::StopProgress() {
  fProgressWasCanceled = false;
  pbProgress->setVisible(false);
  lblStatus->setText(fStatusText);
}

void TDBMainForm::SetProgressMax(int64_t max) {
  // The bar counts in int while jobs may count in 64 bits, so large totals are divided down. A
  // maximum of 5000000000 gives 2 + 1 = 3 and a bar of 1666666666; one of 1000 gives 0 + 1 = 1 and
  // stays as it is. The maximum has to be set before the positions, which are divided by the same
  // factor.
  fProgressFactor = max / 2147483647 + 1;
  pbProgress->setMaximum(int(max / fProgressFactor));
}

void TDBMainForm::SetProgressPosition(int64_t position) {
  // The full position is kept beside the divided one on the bar; StepIt adds to it, and with a
  // factor above 1 steps read back from the bar would be lost.
  fProgressPosition = position;
  pbProgress->setValue(int(position / fProgressFactor));
  // Lets the window repaint during a job that runs on the GUI thread. Timers and clicks are
  // handled here too, so code that reports to fProgress must expect other handlers to run between
  // two of its steps.
  QApplication::processEvents();
}

void TDBMainForm::SetProgressTitle(const QString& text) {
  lblStatus->setText(text);
  // Paints at once, because the job that set the text may not return to the event loop for some
  // time.
  sbStatus->repaint();
}

void TDBMainForm::SetProgressCurrentItem(const QString& text) {
  lblStatus->setText(FillS(QStringLiteral("(%d/%d) %s"), {QString::number(pbProgress->value()),
                                                        QString::number(pbProgress->maximum()), text}));
  sbStatus->repaint();
}

// Hashes the window's own Content object, so two values are comparable when both were taken from
// it. Content that cannot be serialized gives an empty text each time and so does not count as
// changed.
QString TDBMainForm::ContentHash() const {
  auto serializable = std::dynamic_pointer_cast<ISerializable>(fPlaylistInfo.Content);
  return serializable ? serializable->GetHash(0) : QString();
}

// Loads an hour of the current station into the window and sets the date, hour and tab to match.
// Unforced it asks about unsaved changes; forced it skips both that question and the test for the
// same hour, for callers that have already asked or need a fresh copy. The result tells if the
// hour is shown, which includes the case that it was shown already.
bool TDBMainForm::LoadSlot(TDateTime slot, int subPlaylist, bool force) {
  const TDateTime oldSlot = fPlaylistSlot;
  const int oldSub = fSubPlaylist;
  // Slots are fractions of a day, so they are compared with a tolerance of 1e-7, less than 9
  // milliseconds. Asking for the shown hour keeps the edits and does not query the database.
  if (!force && std::abs(slot - oldSlot) < 1e-7 && subPlaylist == oldSub) return true;
  if (!force && !QueryLeavePlaylist()) slot = oldSlot, subPlaylist = oldSub;
  // Set while the widgets are changed further down, since setting the date fires dateChanged, and
  // reset after the last of them.
  fLoadingSlot = true;
  bool loaded = false;
  if (Connected()) {
    try {
      Ref<IPlaylistVersionInfo> version = CreateObject<TPlaylistVersionInfo>(Instance());
      Ref<IPlaylist> playlist = fDatabase->GetPlaylistEx(slot, fDatabase->GetStation(), subPlaylist, version);
      // Both get the same content: Content is the copy to be edited, OrigContent the base for a
      // later merge. They are filled by copying because the tree view and the message queue hold
      // on to the Content object.
      fPlaylistInfo.Content->Copy(playlist);
      fPlaylistInfo.OrigContent->Copy(playlist);
      fPlaylistInfo.VersionInfo = version;
      fPlaylistInfo.Attributes = fDatabase->GetPlaylistAttributes(slot);
      fPlaylistSlot = slot;
      fSubPlaylist = subPlaylist;
      loaded = true;
    } catch (const Exception& e) {
      QMessageBox::warning(this, windowTitle(), e.Message());
    }
  }
  if (loaded) {
    fMergeNote.clear();
    // Taken after the copy, from the object that later comparisons use. The copying may have
    // raised change messages that set HashDiffers, so the flags are reset at this point and not
    // earlier.
    fPlaylistInfo.Hash = ContentHash();
    fPlaylistInfo.HashDiffers = false;
    fPlaylistInfo.AttributesChanged = false;
  }
  // A failed load leaves the hour it came from shown, so that a save writes where the content
  // came from.
  dtpPlaylistDate->setDate(DateOfSlot(fPlaylistSlot));
  cbPlaylistHour->setCurrentIndex(HourOfSlot(fPlaylistSlot));
  tcSubPlaylist->setCurrentIndex(fSubPlaylist);
  UpdateAttributeLine();
  fLoadingSlot = false;
  UpdateStatusText();
  return loaded;
}

// Runs until the hour is stored, the user gives up or an error other than a conflict occurs. After
// a conflict ResolveConflict has put the merged content and the other side's version in place, and
// the next pass stamps and sends those; if someone saves again in between, the same happens once
// more. The result goes back through QueryLeavePlaylist, so a save that failed also stops the step
// that asked for it.
bool TDBMainForm::SavePlaylist() {
  for (;;) {
    // The save carries a stamped copy: a refused save leaves the version it was based on.
    auto stamped = std::dynamic_pointer_cast<IPlaylistVersionInfo>(fPlaylistInfo.VersionInfo->Clone());
    if (!stamped) return false;
    StampVersionInfo(*stamped);
    try {
      fDatabase->SavePlaylistEx(fPlaylistSlot, fSubPlaylist, fPlaylistInfo.Content, stamped, false);
      // From here on the saved state is the base: the next merge compares with this content, the
      // next save clones this version, and the hash marks the hour as unchanged.
      fPlaylistInfo.OrigContent->Copy(fPlaylistInfo.Content);
      fPlaylistInfo.VersionInfo = stamped;
      fPlaylistInfo.Hash = ContentHash();
      fPlaylistInfo.HashDiffers = false;
      // The attributes are stored by a call of their own, and only when they were edited. The flag
      // is cleared after the call, so if that throws, the playlist is saved and the attributes are
      // still marked for the next save.
      if (fPlaylistInfo.AttributesChanged) fDatabase->SavePlaylistAttributes(fPlaylistSlot, fPlaylistInfo.Attributes);
      fPlaylistInfo.AttributesChanged = false;
      fMergeNote.clear();
      UpdateStatusText();
      return true;
    } catch (const EDBBackendException& e) {
      // 409 is the HTTP status for a conflict: the stored hour is no longer the version this save
      // was based on. Other codes are reported like any error.
      if (e.Code == 409) {
        if (ResolveConflict()) continue;
        return false;
      }
      QMessageBox::warning(this, windowTitle(), e.Message());
      return false;
    } catch (const Exception& e) {
      QMessageBox::warning(this, windowTitle(), e.Message());
      return false;
    }
  }
}

// Merges three versions of the hour: the one loaded here, the one edited here and the one now
// stored. It asks the user only when both sides changed the same entries. On success the window
// holds the merge and counts the stored version as the one loaded, but nothing is written;
// SavePlaylist does that in its next pass, and after a change message it is left to the user. On
// false, fPlaylistInfo has not been assigned to.
bool TDBMainForm::ResolveConflict() {
  Ref<IPlaylistVersionInfo> theirVersion = CreateObject<TPlaylistVersionInfo>(Instance());
  Ref<IPlaylist> theirs;
  try {
    theirs = fDatabase->GetPlaylistEx(fPlaylistSlot, fDatabase->GetStation(), fSubPlaylist, theirVersion);
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
    return false;
  }
  TPlaylistMerger merger(Instance(), 3);
  merger.SetPlaylist(msBase, fPlaylistInfo.OrigContent);
  merger.SetPlaylist(msOurs, fPlaylistInfo.Content);
  merger.SetPlaylist(msTheirs, theirs);
  merger.Diff();
  // Conflicts of the icState kind go to the stored side without a question. Those of the icItem
  // kind are left open, and they are what the dialog below asks about.
  merger.AutoResolve(icState, crTheirs);
  Ref<IPlaylist> merged;
  // When this first attempt succeeds, the two sides did not collide and the dialog is skipped.
  if (!merger.TryMerge(merged)) {
    const QString cr = QStringLiteral("\r");
    const QString content =
        Tr("The playlist was modified by another user.") + cr + cr +
        FillS(Tr("User: %s"), {theirVersion->GetEditUser()}) + cr +
        FillS(Tr("Computer: %s"), {theirVersion->GetEditComputer()}) + cr +
        FillS(Tr("Date/time: %s"), {FormatDateTimeEx(QStringLiteral("dddddd tt"), theirVersion->GetEditTime())}) + cr +
        FillS(Tr("Version: %s"), {theirVersion->GetVersion()}) + cr + cr +
        Tr("Some items where modified by both parties. How do you want to handle these changes?");
    const int answer = ShowTaskDialog(Tr("Conflict detected"), content,
                                      {Tr("Save anyway (discard changes from other person)"), Tr("Discard my changes"),
                                       Tr("Keep both changes"), Tr("View changes and resolve manually"), Tr("Cancel")},
                                      -1);
    // The numbers follow the order of the buttons above, so a new button means new cases. Cancel,
    // and any other answer, ends in the default branch and leaves the window's playlist alone.
    switch (answer) {
      case 0:
        merger.AutoResolve(icItem, crOurs);
        break;
      case 1:
        merger.AutoResolve(icItem, crTheirs);
        break;
      case 2:
        merger.AutoResolve(icItem, crBoth);
        break;
      case 3: {
        // The window works on this same merger, so the choices made in it are there when TryMerge
        // runs again below.
        TMergePlaylistsForm window(this, &merger, Instance());
        FitToScreen(&window, window.size());
        if (window.exec() != QDialog::Accepted) return false;
        break;
      }
      default:
        return false;
    }
    if (!merger.TryMerge(merged)) {
      QMessageBox::warning(this, windowTitle(), Tr("Something went wrong during merge, aborting."));
      return false;
    }
  }
  // The stored version counts as the one loaded: content that merged into exactly it is
  // unchanged. Its hash is taken as the window's playlist holds it.
  fPlaylistInfo.Content->Copy(theirs);
  fPlaylistInfo.Hash = ContentHash();
  fPlaylistInfo.Content->Copy(merged);
  // The merge gives the entries; the hour's start is the stored one's.
  fPlaylistInfo.Content->SetBaseTime(theirs->GetBaseTime());
  // The next merge has to be measured from the version just merged in; with the old base, the
  // other user's changes would look new a second time.
  fPlaylistInfo.OrigContent->Copy(theirs);
  fPlaylistInfo.VersionInfo = theirVersion;
  // Must follow the assignments above, since it compares the merged content with the hash taken
  // from the stored version. Where edits of this window survived, the hour is marked as changed
  // and still needs a save.
  ContentEdited();
  return true;
}

// Creates an item of the given class, lets the user fill it in and inserts it only after OK. A
// cancelled stream address or a cancelled dialog drops the item before it has touched the
// playlist.
void TDBMainForm::InsertNewItem(const Ref<IFactoryClass>& cls) {
  auto item = std::dynamic_pointer_cast<IPlaylistItem>(cls->CreateInstance(Instance()));
  if (!item || !AskForStreamURL(item, this)) return;
  {
    TEditPlaylistItemForm form(this, Instance(), item, nullptr);
    form.setWindowFlag(Qt::Window);
    // The form lives on the stack, so Qt must not delete it when it closes.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    FitToScreen(&form, form.size());
    if (form.ShowModal() != TBaseInstanceForm::mrOk) return;
  }
  // Before the focused entry, or at the end; the hour is changed, not saved.
  Ref<IBaseList> list;
  int index = -1;
  // The list may be another one than the hour itself, as the tree names both the list and the
  // position. When it names none, the item goes to the end of the hour.
  if (!fPlaylistTreeView->GetCurrentInsertionPoint(list, index) || !list) {
    list = fPlaylistInfo.Content;
    index = fPlaylistInfo.Content->GetCount();
  }
  list->Insert(index, item);
  ContentEdited();
}

// Without entries the editor just comes to the front with what it held before. For a pair of
// entries it also zooms to their mix point, which needs the playlist to be set first.
void TDBMainForm::ShowMixEditor(const Ref<IPlaylist>& items, bool pair) {
  // One editor for the window's life; what it changes in an entry marks the entry customized.
  if (!fMixEditor) {
    fMixEditor = new TMixEditorForm(this, Instance());
    fMixEditor->setObjectName(QStringLiteral("MixEditorForm"));
    fMixEditor->setWindowFlag(Qt::Window);
    fMixEditor->SetSetCustomizedFlag(true);
    FitToScreen(fMixEditor, fMixEditor->size());
  }
  fMixEditor->show();
  fMixEditor->raise();
  if (items && items->GetCount() > 0) {
    fMixEditor->SetPlaylist(items);
    if (pair) fMixEditor->ZoomToFirstMixPoint();
  }
}

void TDBMainForm::UpdateAttributeLine() {
  // A value of a standard attribute reads as its kind shows it (a date as a date); others as stored.
  QStringList attributes;
  // Gives one line such as "Name: value, Name: value" in the list's order. A missing attribute
  // list gives an empty line, and without the standard list no value is reformatted.
  for (int i = 0; fPlaylistInfo.Attributes && i < fPlaylistInfo.Attributes->GetCount(); ++i) {
    const QString name = fPlaylistInfo.Attributes->GetName(i);
    QString value = fPlaylistInfo.Attributes->GetValueFromIndex(i);
    if (Ref<IStandardAttribute> standard =
            fPlaylistStandardAttributes ? fPlaylistStandardAttributes->FindByName(name) : nullptr)
      value = FormatAttributeValue(standard->GetKind(), value);
    attributes << FillS(QStringLiteral("%s: %s"), {name, value});
  }
  edPlaylistAttributes->setText(attributes.join(QStringLiteral(", ")));
}

void TDBMainForm::EditPlaylistAttributes() {
  // A double-click on the field also leads here, so the button's state, set by UpdateActions,
  // guards both ways in.
  if (!btnPlaylistAttributes->isEnabled()) return;
  TEditAttributesForm form(this, fPlaylistStandardAttributes, Instance());
  form.setWindowFlag(Qt::Window);
  if (fPlaylistInfo.Attributes) form.SetValues(fPlaylistInfo.Attributes);
  FitToScreen(&form, form.size());
  if (form.ShowModal() != TBaseInstanceForm::mrOk) return;
  fPlaylistInfo.Attributes = form.GetValues();
  // The attributes are not part of ContentHash, so their change is tracked by a flag of its own,
  // which SavePlaylist and LoadSlot clear.
  fPlaylistInfo.AttributesChanged = true;
  UpdateAttributeLine();
  UpdateStatusText();
}

bool TDBMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edPlaylistAttributes && event->type() == QEvent::MouseButtonDblClick) {
    EditPlaylistAttributes();
    // Returning true keeps the double-click from the field itself, which would otherwise select a
    // word.
    return true;
  }
  return TBaseDBForm::eventFilter(watched, event);
}

void TDBMainForm::ImportSinglePlaylist() {
  if (!QueryLeavePlaylist()) return;
  try {
    if (!LoadPlaylistFileWithProgress(Instance(), fPlaylistInfo.Content, Tr("Import Playlist"), nullptr, fDatabase,
                                      false, this))
      return;
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
    return;
  }
  // The entries now belong to the shown hour, whatever start time came with the file. The import
  // counts as an edit and is stored only by a save.
  fPlaylistInfo.Content->SetBaseTime(fPlaylistSlot);
  ContentEdited();
}

// Loads the chosen files into separate playlists and hands them to the batch form, together with
// the shown hour and sub-playlist. If one file does not load, the whole import ends before that
// form opens, and the playlists loaded so far are dropped.
void TDBMainForm::ImportMultiplePlaylists() {
  if (!QueryLeavePlaylist()) return;
  TPlaylistOpenChoice choice;
  if (!OpenPlaylistDialog(Instance(), Tr("Import Playlists"), true, choice, this)) return;
  // One playlist per file, in the dialog's order.
  std::vector<Ref<IPlaylist>> playlists;
  try {
    auto progress = std::make_shared<TProgressFormWrapper>(Instance(), true);
    for (const QString& file : choice.Files) {
      Ref<IPlaylist> playlist = FactoryOf(Instance()).CreatePlaylist();
      if (!LoadPlaylistFiles(Instance(), playlist, {file}, choice.Importer, fDatabase, progress)) return;
      playlists.push_back(playlist);
    }
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
    return;
  }
  {
    TDBBatchPlaylistImportForm form(this, fSubPlaylist, fPlaylistSlot, playlists, fDatabase, Instance());
    form.exec();
  }
  // The form may have stored a new version of the shown hour, so it is read again by force.
  LoadSlot(fPlaylistSlot, fSubPlaylist, true);
}

// Collects playlists for many hours from files, shows them in a preview and only then stores them.
// A cancel, an error or a file name that gives no date ends the import before anything is saved.
void TDBMainForm::ImportPlaylistContents() {
  // The shown hour is loaded again after the import: unsaved edits are asked for first.
  if (!QueryLeavePlaylist()) return;
  TDBPlaylistImportSelectFilesForm select(this, Instance());
  if (select.exec() != QDialog::Accepted) return;
  const TPlaylistImportStyle style = select.GetImportStyle();
  if (style == isBlock) {
    QMessageBox::warning(this, windowTitle(), Tr("Block-level import is not supported."));
    return;
  }
  const QStringList files = select.GetFilenames();
  const TPlaylistSplitMode splitMode = select.GetHourSplitMode();
  const QString splitParameter = select.GetHourSplitParameter();
  TDBSlotPlaylists playlists;
  // Errors are collected here and shown after the block, when the busy window and the progress
  // form are gone and cannot cover the message.
  QString error;
  try {
    Ref<IPlaylistImporter> importer = select.GetImporter();
    TBusyWindow busy(this);
    auto progress = std::make_shared<TProgressFormWrapper>(Instance(), Tr("Import Playlist Contents"),
                                                           int64_t(files.size()), true);
    for (const QString& file : files) {
      if (progress->WasCanceled()) return;
      progress->SetCurrentItem(file);
      TDateTime slot = 0;
      int block = 0;
      if (!importer->FilenameToSlot(file, style, slot, block)) {
        error = FillS(Tr("Cannot determine date/time from filename: %s"), {file});
        break;
      }
      // An hour file gives one playlist for the slot found in its name. Any other style still
      // possible here treats the file as a whole day and reads it 24 times, once for each hour.
      if (style == isHour) {
        playlists.push_back(
            {slot, importer->LoadPlaylist(file, fDatabase, kAllFileImportTasks, progress->CreateSubIndicator())});
      } else {
        // Cuts the time off, so that the hours are counted from midnight: a slot of 3.5 gives day
        // 3, and hour 6 of it becomes 3.25. The small addition keeps a value just below midnight
        // on the right day.
        const TDateTime day = std::floor(slot + 1e-9);
        for (int hour = 0; hour < 24; ++hour)
          playlists.push_back({day + hour / 24.0,
                               importer->LoadPlaylistHour(file, hour, splitMode, splitParameter, fDatabase,
                                                          kAllFileImportTasks, progress->CreateSubIndicator())});
      }
      progress->StepIt();
    }
  } catch (const Exception& e) {
    error = e.Message();
  }
  if (!error.isEmpty()) {
    QMessageBox::warning(this, windowTitle(), error);
    return;
  }
  {
    TDBSchedulerPreviewForm preview(this, playlists, fDatabase, Instance());
    preview.setWindowFlag(Qt::Window);
    if (preview.ShowModal() != TBaseInstanceForm::mrOk) return;
  }
  try {
    TBusyWindow busy(this);
    // Passes the value that the mini scheduler uses when its overwrite prompt is chosen.
    SaveHourPlaylists(fDatabase, fSubPlaylist, playlists, false, Instance());
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
  }
  // Done after a failed save too, as some hours, the shown one among them, may already have been
  // stored.
  LoadSlot(fPlaylistSlot, fSubPlaylist, true);
}

void TDBMainForm::ExportSinglePlaylist() {
  // The suggested name is built from the shown hour, so hour 7 gives a name that ends in "-07".
  // The dialog puts the chosen path into the same variable.
  QString file = FormatDateTimeEx(QStringLiteral("yyyy-mm-dd-hh"), fPlaylistSlot);
  TPlaylistSaveEntry entry;
  if (!SavePlaylistDialog(Instance(), Tr("Save playlist"), file, entry, this)) return;
  try {
    // Writes the content as it stands in the window, with edits that are not saved to the
    // database.
    fPlaylistInfo.Content->SaveToFile(file);
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
  }
}

void TDBMainForm::ExportMultiplePlaylists() {
  TDBBatchPlaylistExportForm form(this, fSubPlaylist, fPlaylistSlot, fDatabase, Instance());
  form.exec();
}

// True means that the caller may go on and replace the shown hour. Yes goes on only if the save
// succeeds. No changes nothing here: the edits stay in Content until the caller loads something
// over them. Cancel, or closing the question, gives false.
bool TDBMainForm::QueryLeavePlaylist() {
  if (!fPlaylistInfo.Changed()) return true;
  switch (ConfirmYesNoCancel(Tr("Playlist has been modified. Save it?"))) {
    case TDialogButton::Yes:
      return SavePlaylist();
    case TDialogButton::No:
      return true;
    default:
      return false;
  }
}

// Keeps both flags for the menu's check marks and the destructor's settings, and hands them to the
// edited playlist, which does the timing. With both off the playlist gets an empty set.
void TDBMainForm::SetBacktimingOptions(bool hard, bool soft) {
  fWaitHard = hard;
  fWaitSoft = soft;
  TBacktimingOptions options;
  if (hard) options.Include(btoWaitHard);
  if (soft) options.Include(btoWaitSoft);
  if (auto playlist = std::dynamic_pointer_cast<IDatabasePlaylist>(fPlaylistInfo.Content))
    playlist->SetBacktimingOptions(options);
}

// Lets the user pick a file and, through the file type, the class that handles it. The two results
// are set only when it returns true. `iid` says which kind of class to offer, and `section` names
// where the last file type is kept, so import and export each remember their own.
bool TDBMainForm::ChooseDBFileClass(bool save, const char* iid, const QString& title, const QString& section,
                                    const QString& noneText, Ref<IFactoryClass>& oClass, QString& oFilename) {
  // One filter entry per line of each class's filter, remembering its class and patterns.
  struct TEntry {
    QStringList Patterns;
    Ref<IFactoryClass> Class;
  };
  std::vector<TEntry> entries;
  QString filter;
  for (const Ref<IFactoryClass>& cls : FactoryOf(Instance()).GetClasses(QString::fromLatin1(iid))) {
    auto storage = std::dynamic_pointer_cast<IFileStorageClass>(cls);
    Ref<IStrings> lines = storage ? storage->GetFileFilter() : nullptr;
    for (int i = 0; lines && i < lines->GetCount(); ++i) {
      // Each line adds a "name|patterns|" pair to the filter text and one entry to the vector, and
      // the two must grow together. A line "Text" with "*.csv;*.txt" gives "Text|*.csv;*.txt|" and
      // an entry with two patterns.
      filter += lines->GetName(i) + u'|' + lines->GetValueFromIndex(i) + u'|';
      entries.push_back({lines->GetValueFromIndex(i).split(u';', Qt::SkipEmptyParts), cls});
    }
  }
  if (entries.empty()) {
    QMessageBox::information(this, windowTitle(), noneText);
    return false;
  }
  // From here on one index serves both `filters` and `entries`, so the conversion must keep the
  // number and the order of the pairs.
  const QStringList filters = NameFiltersOf(filter);
  const TDefaultDirectory kind = save ? ddExportDatabase : ddImportDatabase;
  QFileDialog dialog(this, title, ChangeToDefaultDirectory(Instance(), kind));
  dialog.setObjectName(save ? QStringLiteral("sdExportDatabase") : QStringLiteral("odImportDatabase"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilters(filters);
  IConfiguration& config = *dynamic_cast<IInstanceServices&>(*Instance()).GetConfig();
  // The stored index counts from 1. Text that is no number reads as 0 and is raised to 1, and an
  // index left from a time with more filters is lowered: 7 with three entries gives 3.
  const int stored = config.ReadString(kPreferences, section, QStringLiteral("FilterIndex"), QStringLiteral("1")).toInt();
  const int index = std::clamp(stored, 1, int(entries.size()));
  // The default extension follows the chosen entry's first pattern ("*.csv" gives "csv").
  const auto suffixOf = [&entries](int i) {
    const QString first = entries[size_t(i)].Patterns.value(0);
    // A pattern with a second star, such as "*.*", names no extension, so the file name is left as
    // typed.
    return first.startsWith(QStringLiteral("*.")) && first.indexOf(u'*', 2) < 0 ? first.mid(2) : QString();
  };
  dialog.selectNameFilter(filters[index - 1]);
  dialog.setDefaultSuffix(suffixOf(index - 1));
  connect(&dialog, &QFileDialog::filterSelected, &dialog,
          [&](const QString& filter) { dialog.setDefaultSuffix(suffixOf(std::max<int>(0, filters.indexOf(filter)))); });
  FitToScreen(&dialog, dialog.sizeHint());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  // A filter text that is not found gives -1, which is raised to the first entry.
  const int chosen = std::max<int>(0, filters.indexOf(dialog.selectedNameFilter()));
  // Written before RememberFolder, whose flush of the configuration then saves both choices
  // together.
  config.WriteString(kPreferences, section, QStringLiteral("FilterIndex"), QString::number(chosen + 1));
  oFilename = dialog.selectedFiles().first();
  RememberFolder(kind, oFilename);
  oClass = entries[size_t(chosen)].Class;
  return true;
}

// `what` is 0 for the whole library, 1 for the listed items and 2 for the selected ones, and is
// also the index into the titles. For 0 the ID list stays null, and that is how the worker tells
// ExportAll from ExportIDs; an empty list is therefore reported and not passed on.
void TDBMainForm::ExportLibrary(int what) {
  static const char* const titles[] = {"Export Library", "Export View", "Export Selection"};
  Ref<IStrings> ids;
  if (what == 1) {
    // The items listed, top-level rows in their order.
    ids = FactoryOf(Instance()).CreateStrings();
    QAbstractItemModel* model = fLibraryItemTreeView->model();
    for (int row = 0; model && row < model->rowCount(); ++row)
      ids->Add(model->index(row, TDBItemTreeView::colID).data(Qt::DisplayRole).toString());
    if (ids->GetCount() == 0) {
      QMessageBox::information(this, windowTitle(), Tr("There are no items in the current view."));
      return;
    }
  } else if (what == 2) {
    ids = FactoryOf(Instance()).CreateStrings();
    for (const QString& id : fLibraryItemTreeView->GetSelectedIDs()) ids->Add(id);
    if (ids->GetCount() == 0) {
      QMessageBox::information(this, windowTitle(), Tr("There are no selected items in the current view."));
      return;
    }
  }
  Ref<IFactoryClass> cls;
  QString file;
  if (!ChooseDBFileClass(true, IDBExporter::IID, Tr(titles[what]), QStringLiteral("ExportDatabase"),
                         Tr("There aren't any database export filters available."), cls, file))
    return;
  auto exporter = Supports<IDBExporter>(cls->CreateInstance(Instance()));
  if (!exporter) return;
  // The worker gets its own references to the connection, the IDs and the exporter, so it does not
  // have to touch the window from its thread.
  const Ref<TBaseDBConnection> database = fDatabase;
  try {
    RunWithWorkerProgress(this, Instance(), Tr(titles[what]), [exporter, database, ids, file](const Ref<IProgressIndicator>& progress) {
      if (ids)
        exporter->ExportIDs(database, ids, file, progress);
      else
        exporter->ExportAll(database, file, progress);
    });
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
  }
}

// Works in two stages. The importer first sorts the file's entries into changed and new items, and
// the preview shows both; only after it is accepted are they written one by one. Cancelling or
// failing during the second stage keeps the items written so far, which is why the list is
// reloaded in either case.
void TDBMainForm::ImportLibrary() {
  Ref<IFactoryClass> cls;
  QString file;
  if (!ChooseDBFileClass(false, IDBImporter::IID, Tr("Import Files"), QStringLiteral("ImportDatabase"),
                         Tr("There aren't any database import filters available."), cls, file))
    return;
  auto importer = Supports<IDBImporter>(cls->CreateInstance(Instance()));
  if (!importer) return;
  IFactory& factory = FactoryOf(Instance());
  Ref<IPlaylist> modified = factory.CreatePlaylist(), added = factory.CreatePlaylist();
  try {
    importer->ImportFile(fDatabase, file, modified, added, fProgress);
  } catch (const Exception& e) {
    // The importer may have thrown before it stopped the indicator, and the bar must not stay on
    // screen behind the message.
    StopProgress();
    QMessageBox::warning(this, windowTitle(), e.Message());
    return;
  }
  TDBImportPreviewForm preview(this, added, modified, fDatabase, Instance());
  if (preview.exec() != QDialog::Accepted) return;
  const bool addNew = preview.GetAddNew();
  const QString folder = preview.GetAddFolder();
  const TPlaylistItemType type = preview.GetAddType();
  auto progress = std::make_shared<TProgressFormWrapper>(Instance(), Tr("Saving items..."),
                                                         int64_t(modified->GetCount()) + added->GetCount(), true);
  QString error;
  try {
    for (int i = 0; i < modified->GetCount() && !progress->WasCanceled(); ++i) {
      Ref<IPlaylistItem> item = modified->GetItem(i);
      progress->StepIt();
      progress->SetCurrentItem(item->GetTitle());
      // An existing item is saved in place, without an option and without a folder. New items
      // below are added with soAddItem to the folder chosen in the preview.
      fDatabase->SavePlaylistItemEx(item, {}, QString());
    }
    for (int i = 0; addNew && i < added->GetCount() && !progress->WasCanceled(); ++i) {
      // A clone is changed and saved, so the imported list keeps its own items. pitUnknown means
      // that no type was chosen, and the item keeps the one it has.
      auto copy = Supports<IPlaylistItem>(added->GetItem(i)->Clone());
      if (!copy) continue;
      if (type != pitUnknown) copy->SetItemType(type);
      progress->StepIt();
      progress->SetCurrentItem(copy->GetTitle());
      fDatabase->SavePlaylistItemEx(copy, {TDBSaveOption::soAddItem}, folder);
    }
  } catch (const Exception& e) {
    error = e.Message();
  }
  progress->StopProgress();
  acLibraryReload->trigger();
  if (!error.isEmpty()) QMessageBox::warning(this, windowTitle(), error);
}

void TDBMainForm::RunScriptFromDialog() {
  Ref<IScriptingModule> scripting = GetModule<IScriptingModule>(Instance(), false);
  if (!scripting) return;
  QFileDialog dialog(this, Tr("Run Script"), ChangeToDefaultDirectory(Instance(), ddRunScript));
  dialog.setObjectName(QStringLiteral("odRunScript"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(NameFiltersOf(GetScriptFileFilter()));
  dialog.setFileMode(QFileDialog::ExistingFile);
  FitToScreen(&dialog, dialog.sizeHint());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString file = dialog.selectedFiles().first();
  // A script outside the permitted folders runs only after the user agrees to its folder. Refusing
  // ends the command before the folder is remembered.
  if (!scripting->IsScriptAllowed(file)) {
    if (!ConfirmYesNo(FillS(Tr("The script %s lies outside the folders scripts may run from.\n\n"
                               "Allow scripts from its folder %s to run?"),
                            {file, QFileInfo(file).absolutePath()})))
      return;
    scripting->AllowScriptFolder(file);
  }
  // The dialog's folder counts as a folder scripts may run from, so it is kept only now.
  RememberFolder(ddRunScript, file);
  // The script works on the edited hour. It runs on a worker, since a script may take long, while
  // the window waits with its commands off; the playlist tells the window of each change.
  QString error;
  // This is the live playlist and not a copy, so the script's changes appear in the window and
  // stay unsaved like any edit.
  const Ref<IPlaylist> content = fPlaylistInfo.Content;
  try {
    RunWithWorkerProgress(this, Instance(), Tr("Run Script"), [scripting, file, content](const Ref<IProgressIndicator>&) {
      scripting->RunScript(file, QString(), content);
    });
  } catch (const Exception& e) {
    error = e.Message();
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  // Done after an error too, because a script may have changed entries before it failed.
  fPlaylistInfo.HashDiffers = ContentHash() != fPlaylistInfo.Hash;
  UpdateStatusText();
  if (!error.isEmpty()) QMessageBox::warning(this, windowTitle(), FillS(Tr("Error running script: %s"), {error}));
}

void TDBMainForm::OpenRegisteredForm(const QString& className, const QString& caption) {
  // The database's administration windows are found by class name among the registered forms,
  // so that each arrives with the module that builds it; each works on this window's connection.
  std::unique_ptr<QWidget> form;
  try {
    // Two kinds of failure are told apart: an exception is reported with its text, while a null
    // form is reported as not available in this installation.
    form.reset(CreateRegisteredDBForm(FactoryOf(Instance()), className, this, fDatabase, Instance()));
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
    return;
  }
  if (!form) {
    QMessageBox::information(this, windowTitle(),
                             FillS(Tr("\"%s\" is not available in this installation."), {caption}));
    return;
  }
  // A window of its own, modal over this one, freed when it is closed; its first size never
  // exceeds the screen, so that its buttons stay in reach at large scale factors.
  form->setWindowFlag(Qt::Window);
  // WA_Resized is set once a widget has been given a size explicitly. Without it size() would be
  // just Qt's default, so the size hint is used.
  FitToScreen(form.get(), form->testAttribute(Qt::WA_Resized) ? form->size() : form->sizeHint());
  if (auto* dialog = qobject_cast<QDialog*>(form.get()))
    dialog->exec();
  else if (auto* instanceForm = dynamic_cast<TBaseInstanceForm*>(form.get()))
    instanceForm->ShowModal();
}

// Opens one window per item: if the ID is already being edited, that window comes to the front
// with its edits, and the item is not loaded again. Returns null when the item cannot be loaded.
TEditPlaylistItemForm* TDBMainForm::EditItem(const QString& databaseID) {
  for (TEditPlaylistItemForm* form : fEditItemForms)
    if (form->Item() && form->Item()->GetDatabaseID() == databaseID) {
      if (form->isMinimized()) form->showNormal();
      form->raise();
      form->activateWindow();
      return form;
    }
  Ref<IPlaylistItem> item;
  try {
    item = fDatabase->CreatePlaylistItem(databaseID);
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
    return nullptr;
  }
  return item ? OpenItemWindow(item, true) : nullptr;
}

TEditPlaylistItemForm* TDBMainForm::OpenItemWindow(const Ref<IPlaylistItem>& item, bool allowPrevNext) {
  // The window gets no parent, so it can stand behind this one, and the destructor has to delete
  // it. Below ulManager it opens read-only.
  auto* form = new TEditPlaylistItemForm(nullptr, Instance(), item, nullptr, omDefault, false,
                                         UserLevel() < int(ulManager), allowPrevNext);
  // Closed, the window goes (it deletes itself) and leaves the list.
  form->OnRelease = [this](TEditPlaylistItemForm* released) { std::erase(fEditItemForms, released); };
  // An item not yet in the database goes to whatever category is focused when OK is pressed, and
  // into the list; a stored one is updated in place.
  form->OnSave = [this](TEditPlaylistItemForm* edited, bool& canClose) {
    try {
      // An empty database ID marks an item that is not stored yet. It must be read before the
      // save, because the ID is filled in afterwards, and it decides three things: the save
      // option, the folder, and if the list adds a row or updates one.
      const bool added = edited->Item()->GetDatabaseID().isEmpty();
      Ref<IPlaylistItem> saved =
          fDatabase->SavePlaylistItemEx(edited->Item(), added ? TDBSaveOptions{TDBSaveOption::soAddItem}
                                                              : TDBSaveOptions{},
                                        added ? fLibraryBrowserTree->FocusedID() : QString());
      // A save that returns no item falls back to the edited one, so that the list can be updated
      // in either case.
      if (!saved) saved = edited->Item();
      if (added) {
        // A second OK in the same window changes the stored item instead of adding another.
        edited->Item()->SetDatabase(saved->GetDatabase());
        edited->Item()->SetDatabaseID(saved->GetDatabaseID());
        fLibraryItemTreeView->AddItem(saved);
      } else {
        fLibraryItemTreeView->UpdateItem(saved);
      }
    } catch (const Exception& e) {
      // The window stays open with the edits, so that nothing typed is lost.
      QMessageBox::warning(edited, windowTitle(), e.Message());
      canClose = false;
    }
  };
  fEditItemForms.push_back(form);
  form->show();
  form->raise();
  return form;
}

// Handles three kinds of message and passes the others on: changes of the observed playlist, a
// command to open an item, and the news that someone else stored the shown hour.
void TDBMainForm::HandleMessage(const Ref<IBaseMessage>& message) {
  const QString type = message->GetMessageType();
  if (type == QLatin1String("PLAYLIST_CHANGE") || type == QLatin1String("PLAYLIST_ITEMCHANGE")) {
    // The hash is worked out only while no difference is known, so a long run of changes does not
    // hash the whole hour each time. Going back to unchanged is left to ContentEdited and to the
    // places that set the flag directly.
    if (!fPlaylistInfo.HashDiffers) fPlaylistInfo.HashDiffers = ContentHash() != fPlaylistInfo.Hash;
    UpdateStatusText();
    return;
  }
  if (type == QLatin1String("EXECUTE")) {
    if (message->GetDataCount() == 0) return;
    const QString command = message->GetData(0).toString();
    // The command must be exactly "DB EDIT" and one ID without spaces: "DB EDIT 123" opens item
    // 123, while "DB EDIT 1 2" does not match. A command that does not match is dropped here and
    // not passed to the base class.
    static const QRegularExpression edit(QStringLiteral("^DB EDIT (\\S+)$"));
    const QRegularExpressionMatch match = edit.match(command);
    if (match.hasMatch()) EditItem(match.captured(1));
    return;
  }
  // Another user saved the shown hour: their changes are merged into this window at once, so
  // that the next save carries their version, and the status line says so.
  if (Connected() && IsPlaylistChangeMessage(message, *fDatabase, fSubPlaylist, fPlaylistInfo.VersionInfo, fPlaylistSlot)) {
    if (ResolveConflict()) {
      // ResolveConflict has just replaced the version info with the other user's, so the name,
      // computer and time in the note are theirs. The note stays until the next load or save
      // clears it.
      const Ref<IPlaylistVersionInfo>& theirs = fPlaylistInfo.VersionInfo;
      fMergeNote = FillS(Tr("%s (%s) saved this playlist at %s; the changes were merged."),
                         {theirs->GetEditUser(), theirs->GetEditComputer(),
                          FormatDateTimeEx(QStringLiteral("t"), theirs->GetEditTime())});
      UpdateStatusText();
    }
    return;
  }
  TBaseDBForm::HandleMessage(message);
}

void TDBMainForm::closeEvent(QCloseEvent* event) {
  if (!QueryLeavePlaylist()) {
    // A refused question, or a save that did not succeed, keeps the window open with its edits.
    event->ignore();
    return;
  }
  TBaseDBForm::closeEvent(event);
}

void TDBMainForm::hideEvent(QHideEvent* event) { TBaseDBForm::hideEvent(event); }

void TDBMainForm::FirstShow() {
  if (!fSubWindow && ShowStartupErrors(Instance())) {
    // The viewer lives in the GUI library; the start-up report only offers it.
  }
}

void TDBMainForm::RememberFolder(TDefaultDirectory kind, const QString& file) {
  RememberDefaultDirectory(Instance(), kind, file);
  // Written at once, not at the program's end, so that a crash in the work that follows does not
  // lose the choice (and the filter choice written beside it).
  try {
    dynamic_cast<IInstanceServices&>(*Instance()).GetConfig()->Flush();
  } catch (const Exception&) {
    // Kept in memory; it is written again with the program's next write.
  }
}

// ---- library -----------------------------------------------------------------------------------

void TDBMainForm::DeleteSelectedItems() {
  const QStringList ids = fLibraryItemTreeView->GetSelectedIDs();
  if (ids.isEmpty()) return;
  // Outside a folder there is nothing to remove the items from, so deleting them from the database
  // is the one thing offered. Inside a folder the user chooses between the two.
  if (fLibraryBrowserTree->FocusedNodeType() != bntFolder) {
    if (ConfirmYesNo(Tr("Delete selected items from database? This cannot be undone."))) DeleteItems(ids);
    return;
  }
  const int answer = ShowTaskDialog(
      Tr("Delete from Library"),
      Tr("Do you want to delete the selected items from the database or remove them from this folder only?"),
      {Tr("Delete from database"), Tr("Remove from folder"), Tr("Cancel")}, 1);
  if (answer == 0) {
    DeleteItems(ids);
  } else if (answer == 1) {
    // Only the link to the folder is removed: the IDs go in one request to the folder's item list,
    // and the items stay in the database. The rows leave the list only after the request has
    // succeeded.
    Ref<IPersistentArray> upload = CreatePersistentArray();
    for (const QString& id : ids) upload->AddString(id);
    try {
      fDatabase->ProcessRequest(QStringLiteral("POST"),
                                QStringLiteral("/folders/%1/items").arg(fLibraryBrowserTree->FocusedID()),
                                {QStringLiteral("delete")}, upload, fProgress);
    } catch (const Exception& e) {
      StopProgress();
      QMessageBox::warning(this, windowTitle(), e.Message());
      return;
    }
    fLibraryItemTreeView->RemoveRows(ids);
    UpdateStatusText();
  }
}

// Works in two stages: the items are deleted from the database on a worker, then the user is asked
// about the audio files they leave behind. The worker fills `files` and `deleted`, which are read
// here after it has finished.
void TDBMainForm::DeleteItems(const QStringList& ids) {
  QStringList files, deleted;
  const Ref<TBaseDBConnection> database = fDatabase;
  QString error;
  try {
    RunWithWorkerProgress(this, Instance(), Tr("Deleting..."), [&](const Ref<IProgressIndicator>& progress) {
      progress->SetRateMode(rmNumber);
      progress->SetMax(ids.size());
      // The index moves only at the end of the body, so Retry repeats the same item. Ignore goes
      // on to the next one and Abort leaves the loop. With A, B and C, where B fails and is
      // ignored, `deleted` holds A and C, and B keeps its row.
      for (qsizetype i = 0; i < ids.size() && !progress->WasCanceled();) {
        progress->SetCurrentItem(ids[i]);
        try {
          const QString file = database->DeleteItemByID(ids[i]);
          if (!file.isEmpty()) files << file;
          deleted << ids[i];
        } catch (const Exception& e) {
          const TAbortRetryIgnore answer =
              progress->QueryAbortRetryIgnore(FillS(Tr("Error deleting item %s: %s"), {ids[i], e.Message()}));
          if (answer == ariAbort) break;
          if (answer == ariRetry) continue;
        }
        progress->StepIt();
        ++i;
      }
    });
  } catch (const Exception& e) {
    error = e.Message();
  }
  // Runs after an abort or an error as well, since the items in `deleted` are gone from the
  // database by then.
  fLibraryItemTreeView->RemoveRows(deleted);
  UpdateStatusText();
  if (!error.isEmpty()) QMessageBox::warning(this, windowTitle(), error);

  // The audio files go only on request, and every one through the connection, which deletes
  // nothing outside this database's storages.
  const QRegularExpression ownLocator(QStringLiteral("^dbserver:") +
                                      QRegularExpression::escape(fDatabase->GetDatabaseID()) +
                                      QStringLiteral(":(\\S+):(.*)$"));
  bool yesToAll = false;
  for (const QString& file : files) {
    QString shown;
    switch (GetFileLocationType(file)) {
      case fltLocal:
        shown = file;
        break;
      case fltDatabase: {
        const QRegularExpressionMatch match = ownLocator.match(file);
        if (!match.hasMatch()) continue;
        shown = match.captured(2);
        break;
      }
      // Files that are neither on a local path nor in a database storage are left alone.
      default:
        continue;
    }
    if (!yesToAll) {
      const int answer = ShowTaskDialog(Tr("Confirmation"), FillS(Tr("Delete file \"%s\" from disk?"), {shown}),
                                        {Tr("Yes"), Tr("Yes to All"), Tr("No"), Tr("No to All")}, 2);
      // No to All ends the loop, and files confirmed before it stay deleted. Any answer other than
      // the two Yes buttons skips just this file. After Yes to All the question does not come
      // again, and a file that cannot be deleted is reported while the rest go on.
      if (answer == 3) break;
      if (answer != 0 && answer != 1) continue;
      yesToAll = answer == 1;
    }
    try {
      fDatabase->DeleteFile(file);
    } catch (const Exception& e) {
      QMessageBox::warning(this, windowTitle(), FillS(Tr("Error deleting \"%s\": %s"), {shown, e.Message()}));
    }
  }
}

QString TDBMainForm::FocusedFolder() const {
  const int node = fLibraryBrowserTree->FocusedNodeType();
  // Only these two kinds of node can take items. For other nodes the empty ID tells the callers
  // that no folder was chosen.
  return node == bntUnsorted || node == bntFolder ? fLibraryBrowserTree->FocusedID() : QString();
}

// Copies the first selected item only. File items on a local path or in a database storage are
// refused; other items are saved as new ones into the focused folder.
void TDBMainForm::DuplicateItem() {
  const QStringList ids = fLibraryItemTreeView->GetSelectedIDs();
  if (ids.isEmpty()) return;
  try {
    Ref<IPlaylistItem> item = fDatabase->CreatePlaylistItem(ids.first());
    if (!item) return;
    // Two items on one audio file would lose it for both when either is deleted with its file.
    if (auto file = Supports<IFilePlaylistItem>(item)) {
      const TFileLocationType type = GetFileLocationType(file->GetFilename());
      if (type == fltLocal || type == fltDatabase) {
        QMessageBox::critical(this, windowTitle(), Tr("File items cannot be duplicated."));
        return;
      }
    }
    // Without its database and ID the item no longer refers to the stored original, so that saving
    // it with soAddItem makes a second one.
    item->SetDatabase(QString());
    item->SetDatabaseID(QString());
    fDatabase->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, FocusedFolder());
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
    return;
  }
  acLibraryReload->trigger();
}

// ---- generation --------------------------------------------------------------------------------

int TDBMainForm::SubPlaylistTarget() const {
  // The target is the number stored with the sub-playlist's entry and not its tab index. Without a
  // list, or with an index outside it, the target is 0.
  return fSubPlaylists && fSubPlaylist >= 0 && fSubPlaylist < fSubPlaylists->GetCount()
             ? int(fSubPlaylists->GetData(fSubPlaylist))
             : 0;
}

// To be called after code in this window has changed Content. Unlike the handler for change
// messages it also sets the flag back to false, when the content matches the loaded hour again.
void TDBMainForm::ContentEdited() {
  fPlaylistInfo.HashDiffers = ContentHash() != fPlaylistInfo.Hash;
  UpdateStatusText();
}

void TDBMainForm::FillGenerateMenu() {
  // The fixed entries stay: "Mini Scheduler", a line, "Update Advertising", a line.
  const QList<QAction*> entries = mnuPlaylistGenerate->actions();
  for (qsizetype i = 4; i < entries.size(); ++i) {
    mnuPlaylistGenerate->removeAction(entries[i]);
    // The entries are freed later from the event loop, as this runs while the menu is about to
    // open.
    entries[i]->deleteLater();
  }
  const auto list = [this](const QString& kind) {
    return fDatabase->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/templates/%1/items").arg(kind), {},
                                     nullptr, nullptr)
        ->AsArray();
  };
  // Reads the assignment grid of one kind, "hour" or "music", for the shown sub-playlist and picks
  // the template for the shown hour. An empty result means that none is assigned.
  const auto assigned = [this](const QString& kind, TDateTime weekRef) {
    auto grid = std::make_unique<TDBTemplateAssignmentGrid>();
    LoadTemplateAssignments(
        fDatabase
            ->ProcessRequest(QStringLiteral("GET"),
                             QStringLiteral("/templates/%1/assignment/%2").arg(kind).arg(fSubPlaylist), {}, nullptr,
                             nullptr)
            ->AsArray(),
        *grid);
    return GetTemplateForSlot(*grid, false, weekRef, fPlaylistSlot);
  };
  Ref<IPersistentArray> hourTemplates, musicTemplates;
  QString hourAssigned, musicAssigned;
  // All requests are made before the first new entry is added. If one fails, the menu opens with
  // just its four fixed entries and not with half a list.
  try {
    hourTemplates = list(QStringLiteral("hour"));
    musicTemplates = list(QStringLiteral("music"));
    const TDateTime weekRef = DBWeekReference(fDatabase->GetConfigValue(QStringLiteral("WeekReference"), {}));
    hourAssigned = assigned(QStringLiteral("hour"), weekRef);
    musicAssigned = assigned(QStringLiteral("music"), weekRef);
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
    return;
  }
  // The assigned templates are the default (bold) entries.
  const auto entry = [](QMenu* menu, const QString& caption, bool isDefault) {
    QAction* a = menu->addAction(caption);
    if (isDefault) {
      QFont font = a->font();
      font.setBold(true);
      a->setFont(font);
    }
    return a;
  };
  const auto field = [](const Ref<IPersistentArray>& array, int i, const char* name) {
    return array->GetItem(i)->AsObject()->FindString(QString::fromLatin1(name), {});
  };
  // Each hour template becomes a submenu that offers every music template, so one click chooses
  // the pair. "No music" passes an empty music ID and is the bold entry when no music template is
  // assigned. The handlers copy the IDs, since the arrays are gone when an entry is clicked.
  for (int i = 0; i < hourTemplates->GetCount(); ++i) {
    const QString hourID = field(hourTemplates, i, "ID");
    auto* sub = new QMenu(field(hourTemplates, i, "Name"), mnuPlaylistGenerate);
    QAction* hourEntry = mnuPlaylistGenerate->addMenu(sub);
    if (hourID == hourAssigned) {
      QFont font = hourEntry->font();
      font.setBold(true);
      hourEntry->setFont(font);
    }
    connect(entry(sub, Tr("No music"), musicAssigned.isEmpty()), &QAction::triggered, this,
            [this, hourID] { GenerateShownHour(hourID, QString()); });
    sub->addSeparator();
    for (int k = 0; k < musicTemplates->GetCount(); ++k) {
      const QString musicID = field(musicTemplates, k, "ID");
      connect(entry(sub, field(musicTemplates, k, "Name"), musicID == musicAssigned), &QAction::triggered, this,
              [this, hourID, musicID] { GenerateShownHour(hourID, musicID); });
    }
  }
  if (hourTemplates->GetCount() == 0) mnuPlaylistGenerate->addAction(Tr("No templates available"))->setEnabled(false);
}

// Replaces the shown hour with a generated one, which is not saved. The window's content is
// touched only after the generator has finished, so an error leaves the hour as it was. Warnings
// are shown together after the result is in place.
void TDBMainForm::GenerateShownHour(const QString& hourTemplate, const QString& musicTemplate) {
  if (!QueryLeavePlaylist()) return;
  // Everything the worker needs is copied into locals first, so it does not read the window's
  // members from its thread.
  const Ref<IInstanceData> instance = Instance();
  const Ref<TBaseDBConnection> database = fDatabase;
  const TDateTime slot = fPlaylistSlot;
  const int target = SubPlaylistTarget();
  Ref<IPlaylist> playlist;
  Ref<IStrings> warnings;
  try {
    // The generator reads the library and the play history: it works on a worker meanwhile.
    RunWithWorkerProgress(this, instance, Tr("Generating playlists..."), [&](const Ref<IProgressIndicator>&) {
      TDBPlaylistGenerator generator(instance, database, slot, QString());
      playlist = generator.GenerateSinglePlaylist(hourTemplate, musicTemplate, slot, target, warnings);
    });
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
    return;
  }
  fPlaylistInfo.Content->Copy(playlist);
  fPlaylistInfo.Content->SetBaseTime(slot);
  ContentEdited();
  QStringList lines;
  for (int i = 0; warnings && i < warnings->GetCount(); ++i) lines << warnings->GetItem(i);
  if (!lines.isEmpty()) QMessageBox::warning(this, windowTitle(), lines.join(u'\n'));
}

// Generates playlists for a range of days and hours, offers a preview and stores them. Nothing is
// written before the last step, so a cancel or an error on the way leaves the database's playlists
// as they were. The question about unsaved changes comes first, because the shown hour is loaded
// again at the end.
void TDBMainForm::RunMiniScheduler() {
  if (!QueryLeavePlaylist()) return;
  TDBSchedulerParameters parameters;
  {
    std::unique_ptr<TDBSchedulerParametersForm> form;
    try {
      form = std::make_unique<TDBSchedulerParametersForm>(this, fSubPlaylist, fDatabase, Instance());
    } catch (const Exception& e) {
      QMessageBox::warning(this, windowTitle(), e.Message());
      return;
    }
    form->setWindowFlag(Qt::Window);
    FitToScreen(form.get(), form->sizeHint());
    if (form->ShowModal() != TBaseInstanceForm::mrOk) return;
    parameters = form->GetParameters();
  }
  QString logFile;
  if (parameters.Options.Contains(dbsroDebugLog)) {
    // A folder of this user's alone: the log names the library's items and the station's plans.
    if (!fLogFolder)
      fLogFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velora-scheduler-XXXXXX"));
    // The folder is made once and used again for later runs, and QTemporaryDir removes it with the
    // window. If it could not be made, the file name stays empty and the run goes on without
    // opening a log.
    if (fLogFolder->isValid()) logFile = fLogFolder->filePath(QStringLiteral("MiniSchedulerLog.txt"));
  }
  const Ref<IInstanceData> instance = Instance();
  const Ref<TBaseDBConnection> database = fDatabase;
  // The set type can hold more than the hours of a day, so it is cut to 0 to 23; the count and the
  // first hour below are taken from the cut set.
  const TSetOfByte hours = parameters.Hours & ByteSetRange(0, 23);
  const int target = SubPlaylistTarget();
  TDBSlotPlaylists playlists;
  bool cancelled = false;
  try {
    RunWithWorkerProgress(
        this, instance, Tr("Generating playlists..."),
        [&](const Ref<IProgressIndicator>& progress) {
          progress->SetRateMode(rmNumber);
          // The days count both ends: from the 1st to the 3rd daysTo gives 2, plus 1 is 3, and
          // with four hours chosen the bar runs to 12.
          progress->SetMax(int64_t(parameters.FirstDay.daysTo(parameters.LastDay) + 1) * CountByteSet(hours));
          // Must come before the generator is made, since its start needs a first hour. The run
          // then ends with an empty list and does not count as cancelled.
          if (hours.none()) return;
          const TDateTime weekRef = DBWeekReference(database->GetConfigValue(QStringLiteral("WeekReference"), {}));
          // One generator serves the whole run, starting at the first slot, and the loops below go
          // through the hours in time order.
          TDBPlaylistGenerator generator(instance, database,
                                         EncodeDate(parameters.FirstDay) + FirstInByteSet(hours) / 24.0, logFile);
          // Each slot is the day plus whole hours, so that no hour drifts over a long range.
          for (QDate day = parameters.FirstDay; day <= parameters.LastDay; day = day.addDays(1))
            for (int hour = 0; hour < 24; ++hour) {
              if (!hours.test(size_t(hour))) continue;
              const TDateTime slot = EncodeDate(day) + hour / 24.0;
              const QString slotText = FormatDateTimeEx(QStringLiteral("dddddd t"), slot);
              progress->SetCurrentItem(slotText);
              const QString hourTemplate =
                  GetTemplateForSlot(parameters.HourAssignment, parameters.SpecialAssignment, weekRef, slot);
              const QString musicTemplate =
                  GetTemplateForSlot(parameters.MusicAssignment, parameters.SpecialAssignment, weekRef, slot);
              // An hour without a template is reported and gets no entry in the list, so the save
              // below leaves its stored playlist alone. It still counts as a step, to keep the bar
              // in line with the total.
              if (hourTemplate.isEmpty()) {
                progress->AddMessage(FillS(Tr("Skipping %s: no template"), {slotText}));
              } else {
                Ref<IStrings> warnings;
                Ref<IPlaylist> playlist =
                    generator.GenerateSinglePlaylist(hourTemplate, musicTemplate, slot, target, warnings);
                for (int i = 0; warnings && i < warnings->GetCount(); ++i)
                  progress->AddMessage(FillS(Tr("Warning: %s"), {warnings->GetItem(i)}));
                playlist->SetBaseTime(slot);
                playlists.push_back({slot, playlist});
              }
              progress->StepIt();
              if (progress->WasCanceled()) {
                cancelled = true;
                return;
              }
            }
        },
        true);
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
    // An error counts as a cancel, so the log, the preview and the save are skipped and a
    // half-finished range is not stored.
    cancelled = true;
  }
  if (!cancelled && !logFile.isEmpty() && QFileInfo::exists(logFile))
    QDesktopServices::openUrl(QUrl::fromLocalFile(logFile));
  if (!cancelled && parameters.Options.Contains(dbsroPreview)) {
    TDBSchedulerPreviewForm preview(this, playlists, fDatabase, Instance());
    preview.setWindowFlag(Qt::Window);
    cancelled = preview.ShowModal() != TBaseInstanceForm::mrOk;
  }
  if (!cancelled) {
    try {
      TBusyWindow busy(this);
      // The option asks for a prompt while the parameter stands for the opposite, hence the
      // negation.
      SaveHourPlaylists(fDatabase, fSubPlaylist, playlists, !parameters.Options.Contains(dbsroOverwritePrompt),
                        Instance());
    } catch (const Exception& e) {
      QMessageBox::warning(this, windowTitle(), e.Message());
    }
  }
  // Reached on every way out after the parameters were accepted. It shows what is now stored and
  // drops edits that the user chose not to save.
  LoadSlot(fPlaylistSlot, fSubPlaylist, true);
}

// Updates the advertising containers inside the shown content itself, so the result is an unsaved
// edit of the hour. Messages from the update are shown first, then the numbers of containers
// inspected and changed.
void TDBMainForm::UpdateAdvertisingOfShownHour() {
  TAdvertisingUpdate update;
  try {
    update = UpdateAdvertising(Instance(), fPlaylistInfo.Content, fDatabase, fProgress);
  } catch (const Exception& e) {
    StopProgress();
    QMessageBox::warning(this, windowTitle(), e.Message());
    return;
  }
  QStringList lines;
  for (int i = 0; update.Messages && i < update.Messages->GetCount(); ++i) lines << update.Messages->GetItem(i);
  if (!lines.isEmpty()) QMessageBox::warning(this, windowTitle(), lines.join(u'\n'));
  ContentEdited();
  QMessageBox::information(this, windowTitle(),
                           FillS(Tr("Advertising containers inspected: %d, changed: %d"),
                                 {QString::number(update.Inspected), QString::number(update.Changed)}));
}

// ---- the "db" role --------------------------------------------------------------------------

TDBMainWindow::TDBMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName)
    : TGuiMainWindow(std::move(iRootFolder), std::move(iMode), std::move(iIconText), std::move(iInstanceName),
                     WindowClass(), QStringLiteral("mainicon_02")) {}

const TMainWindowClass& TDBMainWindow::WindowClass() {
  static const TMainWindowClass cls = MainWindowClassOf<TDBMainWindow>(QStringLiteral("TDBMainWindow"));
  return cls;
}

// The defaults must be set before the form is made, because its one-argument constructor reads
// them. If no connection is chosen the role ends without a window.
void TDBMainWindow::RunWindow(const Ref<IStrings>&) {
  // The title names the program in each window's own title; a display name would be added again.
  QApplication::setApplicationName(QString::fromLatin1(kProductTitle));
  TDBMainForm::SetDefaultInstance(fInstance);
  Ref<IDatabase> connection;
  // The filter lets only connections through that this window can work with, which is what makes
  // the cast below succeed.
  if (!SelectDatabaseConnection(
          fInstance, [](const Ref<IDatabase>& database) { return bool(std::dynamic_pointer_cast<TBaseDBConnection>(database)); },
          TDBOption::dboManagementLogin, connection))
    return;
  auto db = std::dynamic_pointer_cast<TBaseDBConnection>(connection);
  TDBMainForm::SetDefaultConnection(db);
  {
    // The inner block destroys the window before the connection is closed: its destructor still
    // asks the connection for its ID to store the settings.
    TDBMainForm form(nullptr);
    form.setAttribute(Qt::WA_QuitOnClose, true);
    form.show();
    QApplication::exec();
  }
  try {
    db->SetActive(false);
  } catch (const Exception&) {
    // The program ends either way.
  }
  // Drops the last references held by the statics, so that the connection and the instance can be
  // freed now and not at the end of the process.
  TDBMainForm::SetDefaultConnection(nullptr);
  TDBMainForm::SetDefaultInstance(nullptr);
}

}  // namespace velora
