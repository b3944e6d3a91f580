/*
 * Builds the settings dialogs of the database connections: a tabbed base form, a layer for
 * connections in general, a layer for databases reached directly through SQL, and the forms for
 * the SQLite file and the three server dialects. DoLoad copies the connection's settings into the
 * controls and DoSave copies them back, the base class's part first in both. Buttons that test,
 * create, upgrade or maintain a database work on what the controls hold at that moment, through
 * CreateSetupConnection and CreateTestBackend, so nothing has to be saved first. The constructors
 * of the concrete forms set fDBType, which the shared code uses to pick the backend, the
 * connection text and the schema scripts.
 */
#include "musicdb_ui/db_config_forms.h"

#include <sys/vfs.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/persistent_storage.h"
#include "framework/sql_access.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/check_list_sets.h"
#include "gui/config_page_controls.h"
#include "gui/select_single_item_form.h"
#include "framework/strings.h"
#include "musicdb/db_backend.h"
#include "gui/sign_in_forms.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"
#include "musicdb/db_tools.h"
#include "musicdb/db_upgrade.h"
#include "musicdb/sql_backend.h"
#include "musicdb_ui/storage_forms.h"
#include "musicdb_ui/db_unicode_converter_form.h"
#include "musicdb_ui/worker_progress.h"

namespace velora {

namespace {

// The cast is unchecked. It holds for groups made by AddGroup, which gives them a QFormLayout; a
// group with another layout or none must not be passed.
QFormLayout* FormOf(QGroupBox* group) { return static_cast<QFormLayout*>(group->layout()); }

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  return Named(new QPushButton(caption, parent), name);
}

// Escape or closing the box counts as No, since No is the box's one rejecting button, so true
// needs an explicit Yes.
bool AskYesNo(QWidget* parent, const QString& text) {
  return QMessageBox::question(parent, parent->windowTitle(), text,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void Inform(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, parent->windowTitle(), text);
}

// The schema version's text as the product names it.
const char* const kProductName = "T&B ZENTARO";

}  // namespace

// ---- TBaseDatabaseConfigForm

const TClassInfo& TBaseDatabaseConfigForm::ClassInfo() {
  // The local static is built at the first call and shared from then on; the language guarantees a
  // single initialisation even with several threads. The attribute ties this form to objects that
  // offer IDatabase, and TBaseLocalDBConfigForm narrows that to ILocalDBConnection.
  static const TClassInfo info = TClassInfo::Make<TBaseDatabaseConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IDatabase>()});
  return info;
}

// The Advanced page is made here, before any derived constructor runs, because AddPage places new
// pages relative to it. Its layout starts with a stretch, which AddGroup uses as the marker for
// where groups end.
TBaseDatabaseConfigForm::TBaseDatabaseConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                 Ref<IInterface> object, void* data,
                                                 const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("Configure Database"));
  pcConfig_ = Named(new QTabWidget(MainPanel()), "pcConfig");
  MainLayout()->addWidget(pcConfig_);
  tsAdvanced_ = Named(new QWidget(pcConfig_), "tsAdvanced");
  new QVBoxLayout(tsAdvanced_);
  static_cast<QVBoxLayout*>(tsAdvanced_->layout())->addStretch(1);
  pcConfig_->addTab(tsAdvanced_, Tr("Advanced"));
  QGroupBox* caption = AddGroup(tsAdvanced_, "gbCustomCaption", Tr("Custom Caption"));
  edCustomCaption_ = Named(new QLineEdit(caption), "edCustomCaption");
  FormOf(caption)->addRow(edCustomCaption_);
  resize(600, 560);
}

// New pages go in front of Advanced, so that page stays last whatever the derived classes add. The
// calls for Connection, Settings and Storage Redirection give the order Connection, Settings,
// Storage Redirection, Advanced, and a later Upgrade page lands between the last two. The page
// gets a stretch as its first layout item, which AddGroup relies on.
QWidget* TBaseDatabaseConfigForm::AddPage(const char* name, const QString& caption) {
  auto* page = Named(new QWidget(pcConfig_), name);
  auto* layout = new QVBoxLayout(page);
  layout->addStretch(1);
  pcConfig_->insertTab(pcConfig_->indexOf(tsAdvanced_), page, caption);
  // Inserting in front of the current tab moves the selection along with that tab, so the first
  // page is selected again after each insertion.
  pcConfig_->setCurrentIndex(0);
  return page;
}

// The page must have a QVBoxLayout, as AddPage and the Advanced page provide. Groups appear in the
// order of the calls, packed at the top of the page. If the layout has no stretch left, the group
// is appended at the end.
QGroupBox* TBaseDatabaseConfigForm::AddGroup(QWidget* page, const char* name,
                                             const QString& caption) {
  auto* group = Named(new QGroupBox(caption, page), name);
  new QFormLayout(group);
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  // Before the stretch that closes the groups (a note may follow it at the bottom).
  int at = layout->count();
  // The first spacer decides, not the last item. On the Maintenance page the items are three
  // groups, the stretch at index 3 and the backup note at 4; the SQLite form's later VACUUM group
  // is inserted at 3 and pushes both down.
  for (int i = 0; i < layout->count(); ++i)
    if (layout->itemAt(i)->spacerItem()) {
      at = i;
      break;
    }
  layout->insertWidget(at, group);
  return group;
}

// An object that does not offer IDatabase leaves the caption field as it is, and DoSave skips it
// in the same way.
void TBaseDatabaseConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  if (auto database = std::dynamic_pointer_cast<IDatabase>(fObject))
    edCustomCaption_->setText(database->GetCustomCaption());
}

void TBaseDatabaseConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  if (auto database = std::dynamic_pointer_cast<IDatabase>(fObject))
    database->SetCustomCaption(edCustomCaption_->text());
}

// ---- TBaseDBConfigForm

const TClassInfo& TBaseDBConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseDBConfigForm, TBaseDatabaseConfigForm>({});
  return info;
}

// Creates the controls only; their values come from DoLoad, which also hides the parts the
// connection does not support. Derived constructors add their groups to tsConnection_ and
// tsSettings_, so those pages must exist when this constructor ends.
TBaseDBConfigForm::TBaseDBConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                     Ref<IInterface> object, void* data, const TClassInfo& info)
    : TBaseDatabaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  tsConnection_ = AddPage("tsConnection", Tr("Connection"));
  gbDefaultLogin_ = AddGroup(tsConnection_, "gbDefaultLogin", Tr("Default Login"));
  edUser_ = Named(new QLineEdit(gbDefaultLogin_), "edUser");
  edPassword_ = Named(new QLineEdit(gbDefaultLogin_), "edPassword");
  edPassword_->setEchoMode(QLineEdit::Password);
  btnTestLogin_ = Button(gbDefaultLogin_, "btnTestLogin", Tr("Test login"));
  FormOf(gbDefaultLogin_)->addRow(Tr("User:"), edUser_);
  FormOf(gbDefaultLogin_)->addRow(Tr("Password:"), edPassword_);
  FormOf(gbDefaultLogin_)->addRow(btnTestLogin_);
  connect(btnTestLogin_, &QPushButton::clicked, this, [this] { TestLoginClick(); });

  tsSettings_ = AddPage("tsSettings", Tr("Settings"));
  gbPlaylistCache_ = AddGroup(tsSettings_, "gbPlaylistCache", Tr("Playlist Cache"));
  edPlaylistCacheHours_ = SpinEdit(gbPlaylistCache_, "edPlaylistCacheHours", 0, 32767);
  // The interval starts at 1 while the number of cached playlists may be 0, so an update interval
  // of zero minutes cannot be entered.
  edPlaylistCacheInterval_ = SpinEdit(gbPlaylistCache_, "edPlaylistCacheInterval", 1, 32767);
  FormOf(gbPlaylistCache_)
      ->addRow(Tr("Number of future playlists to keep in local cache:"), edPlaylistCacheHours_);
  FormOf(gbPlaylistCache_)
      ->addRow(Tr("Playlist cache update interval (minutes):"), edPlaylistCacheInterval_);
  QGroupBox* id = AddGroup(tsSettings_, "gbDatabaseID", Tr("Database ID"));
  edDatabaseID_ = Named(new QLineEdit(id), "edDatabaseID");
  edDatabaseID_->setToolTip(Tr("The database ID is created automatically when you set up the "
                               "database. It should not be changed manually."));
  FormOf(id)->addRow(edDatabaseID_);
  QGroupBox* options = AddGroup(tsSettings_, "gbOptions", Tr("Options"));
  // The list gets its rows from the TDBOption enumeration with nothing ticked. DoLoad and DoSave
  // translate between ticks and the option set through TGUIEnumSet for the same type, so the two
  // must keep using one enumeration.
  clbOptions_ = EnumCheckList<TDBOption>(options, "clbOptions", TDBOptions{});
  AttachCheckListBoxPopupMenu(clbOptions_);
  FormOf(options)->addRow(clbOptions_);
  QGroupBox* station = AddGroup(tsSettings_, "gbDefaultStation", Tr("Default Station"));
  station->setToolTip(
      Tr("If you have configured multiple stations, enter the ID of the station that should be "
         "the default station. The default station will also be used by the playout module when "
         "loading playlists etc."));
  edStation_ = Named(new QLineEdit(station), "edStation");
  btnSelectStation_ = Button(station, "btnSelectStation", Tr("Select..."));
  FormOf(station)->addRow(Tr("Station ID:"), edStation_);
  FormOf(station)->addRow(btnSelectStation_);
  connect(btnSelectStation_, &QPushButton::clicked, this, [this] { SelectStationClick(); });

  tsStorageRedirection_ = AddPage("tsStorageRedirection", Tr("Storage Redirection"));
  // The stretch that AddPage put in is still the sole item here, so it sits at index 0; this has
  // to happen before the notes are added. takeAt hands the item over to the caller, hence the
  // delete.
  auto* storageLayout = static_cast<QVBoxLayout*>(tsStorageRedirection_->layout());
  // The list fills the page: no stretch below it.
  delete storageLayout->takeAt(0);
  storageLayout->addWidget(NoteLabel(
      Tr("If you have a local mirror of any storage, this function allows you to redirect all "
         "file accesses to that local directory."),
      tsStorageRedirection_));
  storageLayout->addWidget(NoteLabel(
      Tr("Before you can configure storage redirection, click the button below to retrieve the "
         "list of available storages."),
      tsStorageRedirection_));
  auto* retrieve =
      Button(tsStorageRedirection_, "btnStorageRetrieve", Tr("Retrieve storage names"));
  storageLayout->addWidget(retrieve, 0, Qt::AlignLeft);
  vstStorages_ = Named(new QTreeWidget(tsStorageRedirection_), "vstStorages");
  vstStorages_->setRootIsDecorated(false);
  vstStorages_->setHeaderLabels({Tr("Storage"), Tr("Redirect to")});
  storageLayout->addWidget(vstStorages_, 1);
  connect(retrieve, &QPushButton::clicked, this, [this] { RetrieveStoragesClick(); });
  // The row number is all that is passed on, because EditStorageRow rebuilds the list and thereby
  // deletes the item that was clicked.
  connect(vstStorages_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    EditStorageRow(vstStorages_->indexOfTopLevelItem(item));
  });
}

namespace {

// Turns lines of the form ID=path into a map sorted by ID. A null list gives an empty map, and if
// an ID occurs twice the later line wins.
std::map<QString, QString> LocationMap(const Ref<IStrings>& iLines) {
  std::map<QString, QString> locations;
  for (int i = 0; iLines && i < iLines->GetCount(); ++i)
    locations[iLines->GetName(i)] = iLines->GetValueFromIndex(i);
  return locations;
}

QStringList LocationLines(const std::map<QString, QString>& iLocations) {
  QStringList lines;
  for (const auto& [id, location] : iLocations)
    if (!location.isEmpty()) lines << id + u'=' + location;
  return lines;
}

// Looks up with find, since the index operator of the map would add an empty entry for each ID
// that is merely asked for.
QString LocationOf(const std::map<QString, QString>& iLocations, const QString& iID) {
  const auto found = iLocations.find(iID);
  return found == iLocations.end() ? QString() : found->second;
}

}  // namespace

// Has two sources. Once the storages have been retrieved, there is one row per storage with its
// name; before that, the configured redirections are shown with the bare ID as the name.
// EditStorageRow maps a row number back to the same source, so the rows must stay in this order
// and the tree must not be sorted.
void TBaseDBConfigForm::FillStorageRows() {
  vstStorages_->clear();
  if (fStorages) {
    for (int i = 0; i < fStorages->GetCount(); ++i) {
      Ref<IPersistentObject> storage = fStorages->GetItem(i)->AsObject();
      const QString id = storage->FindString(QStringLiteral("ID"), {});
      new QTreeWidgetItem(vstStorages_, {storage->FindString(QStringLiteral("Name"), {}),
                                         LocationOf(fOverrideLocations, id)});
    }
    return;
  }
  for (const auto& [id, location] : fOverrideLocations)
    new QTreeWidgetItem(vstStorages_, {id, location});
}

// The old list is dropped before the request, so a failure falls back to the rows built from the
// configured redirections instead of showing storages from an earlier login. The request uses the
// station typed in the form, saved or not.
void TBaseDBConfigForm::RetrieveStoragesClick() {
  fStorages.reset();
  try {
    fStorages = CreateTestBackend(false)
                    ->ProcessRequest2(QStringLiteral("GET"), QStringLiteral("/storages"),
                                      edStation_->text())
                    ->AsArray();
  } catch (const std::exception& e) {
    fStorages.reset();
    FillStorageRows();
    ShowError(e);
    return;
  }
  FillStorageRows();
}

// Accepts the row number of FillStorageRows. A row outside the current source is ignored, which
// also covers the -1 that indexOfTopLevelItem returns for an item it does not find.
void TBaseDBConfigForm::EditStorageRow(int iRow) {
  Ref<IPersistentObject> data;
  QString id;
  if (fStorages) {
    if (iRow < 0 || iRow >= fStorages->GetCount()) return;
    data = fStorages->GetItem(iRow)->AsObject();
    id = data->FindString(QStringLiteral("ID"), {});
  } else {
    if (iRow < 0 || iRow >= int(fOverrideLocations.size())) return;
    // Row n is the nth entry in the map's key order, because the rows were written by iterating
    // over the same map. The range check above keeps std::next within the map.
    id = std::next(fOverrideLocations.begin(), iRow)->first;
    // Without a retrieved list there is no storage object to hand to the dialog, so a minimal one
    // carrying just the ID takes its place.
    data = CreatePersistentObject();
    data->SetString(QStringLiteral("ID"), id);
  }
  TDBDBStorageOverrideEditForm dialog(this, data, Instance());
  dialog.SetOverrideLocation(LocationOf(fOverrideLocations, id));
  dialog.SetBackupLocation(LocationOf(fBackupLocations, id));
  dialog.SetCacheLocation(LocationOf(fCacheLocations, id));
  // Cancelling leaves the three maps untouched. Accepted values change the maps alone; the
  // connection sees them when DoSave runs.
  if (dialog.exec() != QDialog::Accepted) return;
  // An emptied location is no entry.
  const auto store = [&id](std::map<QString, QString>& locations, const QString& location) {
    if (location.isEmpty())
      locations.erase(id);
    else
      locations[id] = location;
  };
  store(fOverrideLocations, dialog.OverrideLocation());
  store(fBackupLocations, dialog.BackupLocation());
  store(fCacheLocations, dialog.CacheLocation());
  FillStorageRows();
}

// Lets the user pick a station from the database. The loop exists for the empty database: after a
// station has been created, the list is requested again, so the new station is offered with the ID
// the database gave it. The loop ends when a list has been shown, when the user declines to create
// a station, or by an exception.
void TBaseDBConfigForm::SelectStationClick() {
  try {
    const Ref<IDBBackend> backend = CreateTestBackend(false);
    for (;;) {
      Ref<IPersistentArray> stations =
          backend->ProcessRequest2(QStringLiteral("GET"), QStringLiteral("/stations"),
                                   edStation_->text())
              ->AsArray();
      if (stations->GetCount() > 0) {
        Ref<IStrings> lines = TStringsAdapter::Create();
        // Runs parallel to the lines shown, so the index chosen in the dialog gives the ID
        // directly and the ID need not be cut out of the text again.
        QStringList ids;
        int selected = 0;
        for (int i = 0; i < stations->GetCount(); ++i) {
          Ref<IPersistentObject> station = stations->GetItem(i)->AsObject();
          const QString id = station->FindString(QStringLiteral("ID"), {});
          lines->Add(id + u'=' + station->FindString(QStringLiteral("Name"), {}));
          ids << id;
          // Preselects the station already entered. If it is not in the list, the selection stays
          // at 0, the first station.
          if (id == edStation_->text()) selected = i;
        }
        TSelectSingleItemForm dialog(this);
        dialog.setWindowTitle(Tr("Select Station"));
        dialog.SetItems(lines);
        dialog.SetItemIndex(selected);
        if (dialog.exec() == QDialog::Accepted && dialog.ItemIndex() >= 0)
          edStation_->setText(ids.value(dialog.ItemIndex()));
        return;
      }
      if (!AskYesNo(this, Tr("There are currently no stations defined. Do you want to create one?")))
        return;
      Ref<IPersistentObject> document = CreatePersistentObject();
      document->SetString(QStringLiteral("Name"), Tr("Default"));
      TDBRequest request;
      request.Method = QStringLiteral("POST");
      request.Document = QStringLiteral("/stations");
      request.Station = edStation_->text();
      // The request carries the permissions of the backend itself, since it is built by hand here
      // and does not go through ProcessRequest2 like the other requests of this form.
      request.Permissions = backend->GetPermissions();
      request.UploadDocument = document;
      backend->ProcessRequest(request, nullptr);
    }
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// Gives null when the edited object is not a TBaseDBConnection, so callers have to check the
// result before using it.
Ref<TBaseDBConnection> TBaseDBConfigForm::Connection() const {
  return std::dynamic_pointer_cast<TBaseDBConnection>(fObject);
}

void TBaseDBConfigForm::ShowError(const std::exception& e) {
  QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
}

// Fills the controls from the connection and adapts the form to its state and capabilities. Hidden
// groups are still filled, because DoSave writes user, password and cache values back without
// looking at visibility; an unfilled field would wipe the setting.
void TBaseDBConfigForm::DoLoad() {
  TBaseDatabaseConfigForm::DoLoad();
  const Ref<TBaseDBConnection> c = Connection();
  if (!c) return;
  setWindowTitle(c->GetClassInfo()->GetClassDescription() + u' ' + Tr("Configuration"));
  edUser_->setText(c->GetUser());
  edPassword_->setText(c->GetPassword());
  edDatabaseID_->setText(c->GetDatabaseID());
  edStation_->setText(c->GetStation());
  edPlaylistCacheHours_->setValue(c->GetPlaylistCacheHours());
  edPlaylistCacheInterval_->setValue(c->GetPlaylistCacheInterval());
  TGUIEnumSet<TDBOption>::ToCheckListBox(clbOptions_, c->GetOptions());
  // The station of a live connection is the one it runs with.
  const bool connected = c->GetState() != TDatabaseState::dsDisconnected;
  // The enabled state doubles as a flag: DoSave writes the station only when the field is enabled,
  // so a live connection keeps the station it runs with.
  edStation_->setEnabled(!connected);
  btnSelectStation_->setEnabled(!connected);
  const TDBCapabilities caps = c->GetDBCapabilities();
  gbDefaultLogin_->setVisible(caps.Contains(TDBCapability::dbcLoginCredentials));
  gbPlaylistCache_->setVisible(caps.Contains(TDBCapability::dbcPlaylistCaching));
  pcConfig_->setTabVisible(pcConfig_->indexOf(tsStorageRedirection_),
                           caps.Contains(TDBCapability::dbcStorageRedirection));
  // The form edits copies of the three lists. They have to be loaded before FillStorageRows, which
  // reads the redirections from fOverrideLocations.
  fOverrideLocations = LocationMap(c->GetOverrideLocations());
  fBackupLocations = LocationMap(c->GetBackupLocations());
  fCacheLocations = LocationMap(c->GetCacheLocations());
  FillStorageRows();
}

// Writes everything back to the connection. Without a connection of the expected kind, only the
// base class's part is saved.
void TBaseDBConfigForm::DoSave() {
  TBaseDatabaseConfigForm::DoSave();
  const Ref<TBaseDBConnection> c = Connection();
  if (!c) return;
  c->SetUser(edUser_->text());
  c->SetPassword(edPassword_->text());
  c->SetDatabaseID(edDatabaseID_->text());
  if (edStation_->isEnabled()) c->SetStation(edStation_->text());
  c->SetPlaylistCacheHours(edPlaylistCacheHours_->value());
  c->SetPlaylistCacheInterval(edPlaylistCacheInterval_->value());
  c->SetOptions(TGUIEnumSet<TDBOption>::FromCheckListBox(clbOptions_));
  // Uses the same capability that decides in DoLoad whether the page is shown, so the location
  // lists of a connection without redirection are not written at all.
  if (c->GetDBCapabilities().Contains(TDBCapability::dbcStorageRedirection)) {
    c->SetOverrideLocations(LocationLines(fOverrideLocations));
    c->SetBackupLocations(LocationLines(fBackupLocations));
    c->SetCacheLocations(LocationLines(fCacheLocations));
  }
}

// Asks the backend for the database ID. An answer that is missing or not a string leaves the field
// unchanged without an error, so callers that need an ID must look at the field afterwards;
// failures of the request are raised.
void TBaseDBConfigForm::RetrieveDatabaseID() {
  Ref<IPersistentStorage> answer = CreateTestBackend(false)->ProcessRequest2(
      QStringLiteral("GET"), QStringLiteral("/config/dbid"), edStation_->text());
  if (answer && answer->GetType() == TPersistentType::ptString)
    edDatabaseID_->setText(answer->AsString()->GetValue());
}

// Asks before saving without a database ID. Yes retrieves it, and an exception during that keeps
// the form open with its message shown; No saves with the field empty; Cancel stops the save. In
// the remaining cases allow keeps the value the caller passed in.
void TBaseDBConfigForm::CanSave(bool& allow) {
  if (!edDatabaseID_->text().isEmpty()) return;
  const auto answer = QMessageBox::question(
      this, windowTitle(),
      Tr("Database ID has not yet been retrieved. Do you want to retrieve it now?"),
      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::Cancel) {
    allow = false;
    return;
  }
  if (answer != QMessageBox::Yes) return;
  try {
    RetrieveDatabaseID();
  } catch (const std::exception& e) {
    ShowError(e);
    allow = false;
  }
}

// A ping through a freshly made backend is the test: an exception means failure, and the content
// of the answer is not looked at. The local forms replace this by a test in two stages.
void TBaseDBConfigForm::TestLoginClick() {
  try {
    CreateTestBackend(false)->ProcessRequest2(QStringLiteral("GET"), QStringLiteral("/ping"),
                                              QStringLiteral("1"));
    Inform(this, Tr("Login OK."));
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// ---- TBaseLocalDBConfigForm

const TClassInfo& TBaseLocalDBConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseLocalDBConfigForm, TBaseDBConfigForm>(
      {SupportsObjectAttribute<ILocalDBConnection>()});
  return info;
}

// Adds the pages for the schema version and for clean-up tasks, which need direct SQL access. The
// handlers call CreateSetupConnection and read fDBType when a button is clicked, by which time the
// derived constructor has set the dialect.
TBaseLocalDBConfigForm::TBaseLocalDBConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                               Ref<IInterface> object, void* data,
                                               const TClassInfo& info)
    : TBaseDBConfigForm(owner, std::move(instance), std::move(object), data, info) {
  tsUpgrade_ = AddPage("tsUpgrade", Tr("Upgrade"));
  QGroupBox* schema = AddGroup(tsUpgrade_, "gbDatabaseSchema", Tr("Database Schema"));
  lblUpgradeRequired_ = Named(new QLabel(QString::number(DBSchemaVersion), schema),
                              "lblUpgradeRequired");
  lblUpgradeCurrent_ = Named(new QLabel(schema), "lblUpgradeCurrent");
  btnCheckNow_ = Button(schema, "btnCheckNow", Tr("Check now"));
  btnUpgrade_ = Button(schema, "btnUpgrade", Tr("Upgrade"));
  // Stays disabled until CheckNowClick has read the version and found it older than
  // DBSchemaVersion. That order matters, since the SQLite form names its backup after the version
  // read there.
  btnUpgrade_->setEnabled(false);
  FormOf(schema)->addRow(Tr("Required version:"), lblUpgradeRequired_);
  FormOf(schema)->addRow(Tr("Current version:"), lblUpgradeCurrent_);
  FormOf(schema)->addRow(btnCheckNow_);
  FormOf(schema)->addRow(btnUpgrade_);
  connect(btnCheckNow_, &QPushButton::clicked, this, [this] { CheckNowClick(); });
  connect(btnUpgrade_, &QPushButton::clicked, this, [this] { UpgradeClick(); });

  QGroupBox* extra =
      AddGroup(tsAdvanced_, "gbExtraConnectionOptions", Tr("Extra SQL Connection Options"));
  edExtraConnectionOptions_ = Named(new QLineEdit(extra), "edExtraConnectionOptions");
  FormOf(extra)->addRow(edExtraConnectionOptions_);

  tsMaintenance_ = AddPage("tsMaintenance", Tr("Maintenance"));
  QGroupBox* playlists =
      AddGroup(tsMaintenance_, "gbDeleteOldPlaylists", Tr("Delete old playlists"));
  FormOf(playlists)->addRow(
      NoteLabel(Tr("Delete playlists older than the specified number of days."), playlists));
  edPlaylistsMaxAge_ = SpinEdit(playlists, "edPlaylistsMaxAge", 0, 3600);
  edPlaylistsMaxAge_->setValue(180);
  FormOf(playlists)->addRow(Tr("Maximum age (days):"), edPlaylistsMaxAge_);
  auto* btnPlaylists = Button(playlists, "btnDeletePlaylists", Tr("Perform now"));
  FormOf(playlists)->addRow(btnPlaylists);
  // The statement names its parameter :date, which PerformMaintenance binds by that name. The two
  // statements below without a limit pass -1 for the days instead.
  connect(btnPlaylists, &QPushButton::clicked, this, [this] {
    PerformMaintenance(QStringLiteral("DELETE FROM playlist WHERE slot<:date"),
                       edPlaylistsMaxAge_->value());
  });
  QGroupBox* history =
      AddGroup(tsMaintenance_, "gbCleanUpHistory", Tr("Clean up playback history"));
  FormOf(history)->addRow(
      NoteLabel(Tr("Delete playback history older than the specified number of days."), history));
  edHistoryMaxAge_ = SpinEdit(history, "edHistoryMaxAge", 0, 36000);
  edHistoryMaxAge_->setValue(180);
  FormOf(history)->addRow(Tr("Maximum age (days):"), edHistoryMaxAge_);
  auto* btnHistory = Button(history, "btnCleanUpHistory", Tr("Perform now"));
  FormOf(history)->addRow(btnHistory);
  connect(btnHistory, &QPushButton::clicked, this, [this] {
    PerformMaintenance(QStringLiteral("DELETE FROM playlistlog WHERE starttime<:date"),
                       edHistoryMaxAge_->value());
  });
  QGroupBox* icons = AddGroup(tsMaintenance_, "gbDeleteIcons", Tr("Delete playlist item icons"));
  FormOf(icons)->addRow(NoteLabel(Tr("Delete the icons of all playlist items in the library."), icons));
  auto* btnIcons = Button(icons, "btnDeleteIcons", Tr("Perform now"));
  FormOf(icons)->addRow(btnIcons);
  connect(btnIcons, &QPushButton::clicked, this,
          [this] { PerformMaintenance(QStringLiteral("DELETE FROM item_icons"), -1); });
  // The note is added behind the stretch and so sits at the bottom of the page, below the groups
  // and below those a derived form adds later.
  auto* layout = static_cast<QVBoxLayout*>(tsMaintenance_->layout());
  layout->addWidget(NoteLabel(Tr("We strongly recommend that you make a backup of your database "
                                 "before peforming any of the above tasks."),
                              tsMaintenance_));
}

// Builds a backend of the form's dialect on a new connection with the given login, with default
// options. A dialect other than the three named falls through to SQLite, so a new server dialect
// needs its own branch here.
Ref<IDBBackend> TBaseLocalDBConfigForm::CreateTestBackend(bool iUseSetupLogin) {
  const Ref<ISQLConnection> connection = CreateSetupConnection(iUseSetupLogin);
  if (fDBType == kDialectPG)
    return CreateObject<TPostgreSQLDBBackend>(Instance(), connection, TDBBackendOptions{});
  if (fDBType == kDialectMySQL)
    return CreateObject<TMySQLDBBackend>(Instance(), connection, TDBBackendOptions{});
  if (fDBType == kDialectMSSQL)
    return CreateObject<TMSSQLDBBackend>(Instance(), connection, TDBBackendOptions{});
  return CreateObject<TSQLiteDBBackend>(Instance(), connection, TDBBackendOptions{});
}

void TBaseLocalDBConfigForm::DoLoad() {
  TBaseDBConfigForm::DoLoad();
  if (auto c = std::dynamic_pointer_cast<TBaseLocalDBConnection>(fObject))
    edExtraConnectionOptions_->setText(c->GetExtraConnectionOptions());
}

void TBaseLocalDBConfigForm::DoSave() {
  TBaseDBConfigForm::DoSave();
  if (auto c = std::dynamic_pointer_cast<TBaseLocalDBConnection>(fObject))
    c->SetExtraConnectionOptions(edExtraConnectionOptions_->text());
}

// Tests in two stages so the message can tell a refused login from a database that cannot be used,
// such as one whose tables have not been created yet. The first stage opens just the SQL
// connection; the second sends a ping through the backend, which opens its own.
void TBaseLocalDBConfigForm::TestLoginClick() {
  Ref<ISQLConnection> connection;
  try {
    connection = CreateSetupConnection(false);
  } catch (const std::exception& e) {
    ShowError(e);
    return;
  }
  try {
    CreateTestBackend(false)->ProcessRequest2(QStringLiteral("GET"), QStringLiteral("/ping"),
                                              QStringLiteral("1"));
  } catch (const std::exception& e) {
    QMessageBox::critical(this, windowTitle(),
                          FillS(Tr("Login to the SQL server was successful, but there was an error "
                                   "accessing the actual database: %s"),
                                {QString::fromUtf8(e.what())}));
    return;
  }
  Inform(this, Tr("Login OK."));
}

// Reads the schema version with the setup login and enables the upgrade when it is lower than
// DBSchemaVersion. With a required version of 60, a database at 58 enables the button, one at 60
// is up to date, and one at 61 asks for newer software. If reading fails, the label and the button
// keep their state.
void TBaseLocalDBConfigForm::CheckNowClick() {
  try {
    fCurrentVersion = ReadDBSchemaVersion(CreateSetupConnection(true));
  } catch (const std::exception& e) {
    ShowError(e);
    return;
  }
  lblUpgradeCurrent_->setText(QString::number(fCurrentVersion));
  btnUpgrade_->setEnabled(fCurrentVersion < DBSchemaVersion);
  if (fCurrentVersion == DBSchemaVersion)
    Inform(this, Tr("Your database schema is up to date."));
  else if (fCurrentVersion < DBSchemaVersion)
    Inform(this, Tr("Your database schema needs to be upgraded."));
  else
    Inform(this, FillS(Tr("This software version is too old for database schema. Please upgrade "
                          "the %s software."),
                       {QString::fromLatin1(kProductName)}));
}

// Runs BeforeUpgrade, the upgrade itself and AfterUpgrade in that order. BeforeUpgrade stops
// everything by returning false or by throwing; AfterUpgrade is reached only when the upgrade has
// raised no error.
void TBaseLocalDBConfigForm::UpgradeClick() {
  try {
    if (!BeforeUpgrade()) return;
    // The connection is opened before the work is handed over, because CreateSetupConnection reads
    // the form's edit fields.
    const Ref<ISQLConnection> connection = CreateSetupConnection(true);
    TDBUpgrade result;
    // The callback captures the connection and the result by reference, and the result is read
    // right below. Both depend on RunWithWorkerProgress returning only after the work has ended.
    RunWithWorkerProgress(this, Instance(), Tr("Upgrade"),
                          [&](const Ref<IProgressIndicator>& progress) {
                            result = UpgradeMusicDatabase(connection, fDBType, [&](int version) {
                              progress->SetCurrentItem(QString::number(version));
                            });
                          });
    fCurrentVersion = result.Version;
    lblUpgradeCurrent_->setText(QString::number(result.Version));
    btnUpgrade_->setEnabled(result.Version < DBSchemaVersion);
    Inform(this, result.Report);
    AfterUpgrade();
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// Runs one clean-up statement with the setup login after a confirmation. A negative number of days
// means that the statement has no :date parameter; binding one anyway would address a name that is
// not there.
void TBaseLocalDBConfigForm::PerformMaintenance(const QString& iSQL, int iDays) {
  if (!AskYesNo(this, Tr("Perform maintenance task? This may take a few minutes."))) return;
  try {
    Ref<ISQLPreparedStatement> statement = CreateSetupConnection(true)->PrepareStatement(iSQL);
    // The limit is a calendar date without a time of day. With 180 days, rows from before the day
    // 180 days ago are deleted and those of that day stay; with 0, everything before today goes.
    if (iDays >= 0)
      statement->SetTimestampByName(
          QStringLiteral("date"),
          EncodeDate(QDate::currentDate().addDays(-iDays)));
    // A large history or a VACUUM takes minutes: the form stays responsive meanwhile.
    RunWithWorkerProgress(this, Instance(), Tr("Maintenance"),
                          [&](const Ref<IProgressIndicator>&) { statement->ExecuteUpdatePrepared(); });
    Inform(this, Tr("Task completed."));
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// ---- TDBLiteConfigForm

const TClassInfo& TDBLiteConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TDBLiteConfigForm, TBaseLocalDBConfigForm>({});
  return info;
}

int TDBLiteConfigForm::SupportsObject(const TClassInfo& info, const Ref<IInterface>& object) {
  // The single file is the one local kind without a server: one more than the local forms.
  if (!std::dynamic_pointer_cast<TDBConnectionLite>(object)) return 0;
  // An object the general check rejects stays rejected with 0. Otherwise the score is raised by
  // one, so a base score of 1 becomes 2.
  const int base = TBaseConfigForm::SupportsObject(info, object);
  return base > 0 ? base + 1 : 0;
}

// Puts the file choice at the top of the Connection page and adds the groups that make sense for a
// single file: synchronous mode, Unicode conversion and VACUUM. The dialect is set here because
// the base constructor does not know it.
TDBLiteConfigForm::TDBLiteConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                     Ref<IInterface> object, void* data, const TClassInfo& info)
    : TBaseLocalDBConfigForm(owner, std::move(instance), std::move(object), data, info) {
  fDBType = kDialectSQLite;
  QGroupBox* file = AddGroup(tsConnection_, "gbDatabaseFile", Tr("Database File"));
  auto* layout = static_cast<QVBoxLayout*>(tsConnection_->layout());
  // AddGroup has placed the group below the default login. Taking it out of the layout and
  // inserting it at 0 moves it to the top; removeWidget does not delete it or change its parent.
  layout->removeWidget(file);
  layout->insertWidget(0, file);
  edFilename_ = Named(new QLineEdit(file), "edFilename");
  // The path changes only through the two buttons and the converter, so a chosen file has been
  // opened, created or converted before its name appears here.
  edFilename_->setReadOnly(true);
  FormOf(file)->addRow(Tr("Filename:"), edFilename_);
  FormOf(file)->addRow(NoteLabel(Tr("In local mode, all data is saved in a single file. You can "
                                    "either choose an existing database file or create a new one."),
                                 file));
  auto* btnOpen = Button(file, "btnOpenExisting", Tr("Open existing database..."));
  auto* btnCreate = Button(file, "btnCreateNew", Tr("Create new database..."));
  FormOf(file)->addRow(btnOpen);
  FormOf(file)->addRow(btnCreate);
  connect(btnOpen, &QPushButton::clicked, this, [this] {
    const QString name = QFileDialog::getOpenFileName(
        this, Tr("Select Database File"), edFilename_->text(),
        Tr("All supported files (*.vrdb *.db);;Database Files (*.vrdb) (*.vrdb);;Database Files "
           "(v4.3 and below) (*.db) (*.db);;Any file (*.*) (*)"));
    if (!name.isEmpty()) OpenExisting(name);
  });
  connect(btnCreate, &QPushButton::clicked, this, [this] {
    // The save dialog asks before an existing file is chosen.
    const QString name = QFileDialog::getSaveFileName(
        this, Tr("Create New Database Instance"),
        dynamic_cast<IInstanceServices&>(*Instance()).GetRootFolder() + QStringLiteral("/database.vrdb"),
        Tr("Database Files (*.vrdb) (*.vrdb)"));
    if (!name.isEmpty()) CreateNew(name);
  });
  // The signal also fires when code sets the text, so CreateNew, OpenExisting and
  // ConvertUnicodeClick need not update the buttons themselves.
  connect(edFilename_, &QLineEdit::textChanged, this, [this] { FilenameChanged(); });

  QGroupBox* performance = AddGroup(tsSettings_, "gbPerformance", Tr("Performance"));
  cbSynchronousMode_ = Named(new QComboBox(performance), "cbSynchronousMode");
  // The empty first entry stands for no explicit mode. DoLoad also selects it when the stored mode
  // is not in the list, and DoSave then stores the empty text.
  cbSynchronousMode_->addItems({QString(), QStringLiteral("OFF"), QStringLiteral("NORMAL"),
                                QStringLiteral("FULL")});
  FormOf(performance)->addRow(Tr("Synchronous Mode:"), cbSynchronousMode_);

  QGroupBox* unicode = AddGroup(tsUpgrade_, "gbUnicodeConversion", Tr("Unicode Conversion"));
  FormOf(unicode)->addRow(NoteLabel(
      Tr("Database files created with version 4.3 or below (*.db) must be converted to Unicode "
         "format (*.vrdb) in order to be used with this program version."),
      unicode));
  btnConvertUnicode_ = Button(unicode, "btnConvertUnicode", Tr("Convert to Unicode (*.vrdb)"));
  btnConvertUnicode_->setEnabled(false);
  FormOf(unicode)->addRow(btnConvertUnicode_);
  connect(btnConvertUnicode_, &QPushButton::clicked, this, [this] { ConvertUnicodeClick(); });

  QGroupBox* vacuum = AddGroup(tsMaintenance_, "gbVacuum", Tr("VACUUM"));
  FormOf(vacuum)->addRow(NoteLabel(Tr("Free up space occupied by deleted records."), vacuum));
  auto* btnVacuum = Button(vacuum, "btnVacuum", Tr("Perform now"));
  FormOf(vacuum)->addRow(btnVacuum);
  connect(btnVacuum, &QPushButton::clicked, this,
          [this] { PerformMaintenance(QStringLiteral("VACUUM"), -1); });
}

void TDBLiteConfigForm::FilenameChanged() {
  const QString name = edFilename_->text();
  btnConvertUnicode_->setEnabled(!name.isEmpty() &&
                                 QFileInfo(name).suffix().toLower() != QStringLiteral("vrdb"));
  if (auto* ok = findChild<QPushButton*>(QStringLiteral("btnOK"))) ok->setEnabled(!name.isEmpty());
}

// The argument is ignored, as a file has no logins. An empty file name is refused before anything
// is opened. The connection is opened in a mode that may create the file, which CreateNew depends
// on.
Ref<ISQLConnection> TDBLiteConfigForm::CreateSetupConnection(bool) {
  if (edFilename_->text().isEmpty()) throw EMessage(Tr("Please select a database file first."));
  const Ref<ISQLConnection> connection = CreateSQLConnection(
      QStringLiteral("DriverID=SQLite;Database=%1;Synchronous=\"FULL\";OpenMode=CreateUTF8;"
                     "SharedCache=False;LockingMode=Normal;StringFormat=Unicode;"
                     "DateTimeFormat=String;")
          .arg(QuoteConnectionValue(edFilename_->text())) +
      edExtraConnectionOptions_->text());
  // SQLite keeps this setting per connection, so it has to be made on each new one. With it off,
  // the statements run here are not checked against foreign keys and deletions do not cascade.
  connection->PrepareStatement(QStringLiteral("PRAGMA foreign_keys=OFF"))->ExecuteUpdatePrepared();
  return connection;
}

void TDBLiteConfigForm::DoLoad() {
  TBaseLocalDBConfigForm::DoLoad();
  auto c = std::dynamic_pointer_cast<TDBConnectionLite>(fObject);
  if (!c) return;
  edFilename_->setText(c->GetFilename());
  const int mode = cbSynchronousMode_->findText(c->GetSynchronousMode());
  cbSynchronousMode_->setCurrentIndex(mode < 0 ? 0 : mode);
  // Called explicitly because textChanged stays silent when the text does not change: a connection
  // without a file name leaves the field empty, and OK would otherwise remain enabled.
  FilenameChanged();
  if (QFileInfo(c->GetFilename()).suffix().toLower() == QStringLiteral("db"))
    ShowFileWarnings();
}

void TDBLiteConfigForm::DoSave() {
  TBaseLocalDBConfigForm::DoSave();
  auto c = std::dynamic_pointer_cast<TDBConnectionLite>(fObject);
  if (!c) return;
  c->SetFilename(edFilename_->text());
  c->SetSynchronousMode(cbSynchronousMode_->currentText());
}

// The two warnings are independent, so a .db file on a share shows both, one after the other. They
// only inform; the file stays selected.
void TDBLiteConfigForm::ShowFileWarnings() {
  const QString name = edFilename_->text();
  if (IsOnNetworkFileSystem(name))
    QMessageBox::warning(this, windowTitle(),
                         Tr("The database file appears to be located on a network share. This "
                            "may lead to data corruption. It is generally recommended to store "
                            "the database file on the local hard drive."));
  if (QFileInfo(name).suffix().toLower() == QStringLiteral("db"))
    QMessageBox::warning(this, windowTitle(),
                         Tr("Warning: Please perform a Unicode conversion on the Upgrade tab in "
                            "order to use this database file with this program version."));
}

// Takes over the file only after its database ID has been read. A file that cannot be opened, has
// no config table or has no ID leaves both the file name and the ID fields as they were. The open
// mode here is plain ReadWrite, as the file is expected to exist.
void TDBLiteConfigForm::OpenExisting(const QString& iFilename) {
  try {
    const Ref<ISQLConnection> connection = CreateSQLConnection(
        QStringLiteral("DriverID=SQLite;Database=%1;Synchronous=\"FULL\";OpenMode=ReadWrite;")
            .arg(QuoteConnectionValue(iFilename)) +
        edExtraConnectionOptions_->text());
    Ref<ISQLResultSet> result =
        connection->PrepareStatement(QStringLiteral("SELECT value FROM config WHERE name='dbid'"))
            ->ExecuteQueryPrepared();
    if (!result->First()) throw EMessage(Tr("Database ID not found in config table."));
    // Result columns count from 1, so this is the single selected value.
    edDatabaseID_->setText(result->GetString(1));
  } catch (const std::exception& e) {
    ShowError(e);
    return;
  }
  edFilename_->setText(iFilename);
  ShowFileWarnings();
}

void TDBLiteConfigForm::CreateNew(const QString& iFilename) {
  // The new database is built beside the chosen name and takes its place only once complete, so
  // a failed set-up leaves an existing file as it was.
  const QString building = iFilename + QStringLiteral(".new");
  // Removes what an interrupted earlier run may have left. The set-up connection would open such a
  // file rather than start an empty one, and the tables would then be created a second time.
  QFile::remove(building);
  const QString previous = edFilename_->text();
  try {
    // CreateSetupConnection takes its path from this field, so the field points to the temporary
    // file while the tables are created. For music.vrdb that is music.vrdb.new.
    edFilename_->setText(building);
    TDBCreation creation;
    {
      // The inner block releases this reference to the connection before the files are moved, so
      // that the database is not still held open from here under its temporary name.
      const Ref<ISQLConnection> connection = CreateSetupConnection(true);
      creation = CreateMusicDatabase(connection, kDialectSQLite);
    }
    // QFile::rename does not overwrite an existing file, so the old one has to go first. This
    // happens only after the new database has been set up without an error.
    if (QFile::exists(iFilename) && !QFile::remove(iFilename))
      throw EMessage(FillS(Tr("Cannot replace %s."), {iFilename}));
    if (!QFile::rename(building, iFilename))
      throw EMessage(FillS(Tr("Cannot replace %s."), {iFilename}));
    edFilename_->setText(iFilename);
    edDatabaseID_->setText(creation.DatabaseID);
    if (IsOnNetworkFileSystem(iFilename)) ShowFileWarnings();
    Inform(this, creation.Report);
  } catch (const std::exception& e) {
    // Undoes the temporary state: the partial file is deleted and the field shows the earlier
    // selection again. The database ID needs no reset, as it is set after the last step that
    // checks for failure.
    QFile::remove(building);
    edFilename_->setText(previous);
    ShowError(e);
  }
}

void TDBLiteConfigForm::ConvertUnicodeClick() {
  if (edFilename_->text().isEmpty()) {
    ShowError(EMessage(Tr("Please select a database file first.")));
    return;
  }
  TDBLiteUnicodeConverterForm converter(this, Instance());
  converter.SetInputFilename(edFilename_->text());
  // Accepting switches the form to the converted file. The changed name updates the buttons, and a
  // .vrdb result disables the conversion; after a cancel the old file stays selected.
  if (converter.exec() == QDialog::Accepted) edFilename_->setText(converter.GetOutputFilename());
}

// Offers a copy of the file before the schema changes. Declining the copy still lets the upgrade
// run; a copy that was wanted but failed stops it.
bool TDBLiteConfigForm::BeforeUpgrade() {
  if (edFilename_->text().isEmpty()) throw EMessage(Tr("Please select a database file first."));
  if (!AskYesNo(this, Tr("Create a backup copy of the database file before upgrade?"))) return true;
  const QString source = edFilename_->text();
  // The version read by CheckNowClick is appended, so music.vrdb at version 58 is saved as
  // music.vrdb.58. QFile::copy refuses to overwrite, so an existing backup of that name is kept
  // and the upgrade is cancelled.
  const QString target = source + u'.' + QString::number(fCurrentVersion);
  if (!QFile::copy(source, target)) {
    QMessageBox::critical(
        this, windowTitle(),
        FillS(Tr("Error copying \"%s\" to \"%s\". Upgrade canceled."), {source, target}));
    return false;
  }
  Inform(this, FillS(Tr("Database file backup saved to \"%s\"."), {target}));
  return true;
}

// ---- TDBProConfigForm

namespace {

// The form's score for a server kind: the local forms' score plus `extra` when the object is of
// kind C.
template <class C>
int ServerScore(const TClassInfo& info, const Ref<IInterface>& object, int extra) {
  // The cast narrows the general check to one kind of connection. With a base score of 1, the
  // general server form gives 2 and the PostgreSQL and SQL Server forms give 3, so the specific
  // form ranks above the general one.
  if (!std::dynamic_pointer_cast<C>(object)) return 0;
  const int base = TBaseConfigForm::SupportsObject(info, object);
  return base > 0 ? base + extra : 0;
}

}  // namespace

const TClassInfo& TDBProConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBProConfigForm, TBaseLocalDBConfigForm>({});
  return info;
}

int TDBProConfigForm::SupportsObject(const TClassInfo& info, const Ref<IInterface>& object) {
  return ServerScore<TDBConnectionPro>(info, object, 1);
}

// Adds what the server dialects share: host and database, the initial set-up, a separate setup
// login and the security roles. Dialect statements are left to the derived constructors, which run
// afterwards; the handlers read them at the time of the click.
TDBProConfigForm::TDBProConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                   Ref<IInterface> object, void* data, const TClassInfo& info)
    : TBaseLocalDBConfigForm(owner, std::move(instance), std::move(object), data, info) {
  QGroupBox* server = AddGroup(tsConnection_, "gbServerParameters", Tr("Server Parameters"));
  auto* layout = static_cast<QVBoxLayout*>(tsConnection_->layout());
  layout->removeWidget(server);
  layout->insertWidget(0, server);
  edHostname_ = Named(new QLineEdit(server), "edHostname");
  edDatabase_ = Named(new QLineEdit(server), "edDatabase");
  FormOf(server)->addRow(Tr("Host name:"), edHostname_);
  FormOf(server)->addRow(Tr("Database:"), edDatabase_);

  QWidget* setup = AddPage("tsSetup", Tr("Setup"));
  QGroupBox* initial = AddGroup(setup, "gbInitialSetup", Tr("Initial Setup"));
  FormOf(initial)->addRow(NoteLabel(
      Tr("Before you can use the database, it must be populated with the required table "
         "structures. Press the button below to do this now."),
      initial));
  auto* btnInitial = Button(initial, "btnInitialSetup", Tr("Perform Initial Setup"));
  FormOf(initial)->addRow(btnInitial);
  connect(btnInitial, &QPushButton::clicked, this, [this] { InitialSetupClick(); });
  QGroupBox* login = AddGroup(setup, "gbSetupLogin", Tr("Setup Login"));
  edSetupUser_ = Named(new QLineEdit(login), "edSetupUser");
  edSetupPassword_ = Named(new QLineEdit(login), "edSetupPassword");
  edSetupPassword_->setEchoMode(QLineEdit::Password);
  auto* btnTest = Button(login, "btnTestSetupLogin", Tr("Test login"));
  cbSaveSetupPassword_ = Named(new QCheckBox(Tr("Save password"), login), "cbSaveSetupPassword");
  cbSetupLoginIsDefaultLogin_ =
      Named(new QCheckBox(Tr("Use default login data"), login), "cbSetupLoginIsDefaultLogin");
  cbSetupLoginIsDefaultLogin_->setChecked(true);
  FormOf(login)->addRow(Tr("User:"), edSetupUser_);
  FormOf(login)->addRow(Tr("Password:"), edSetupPassword_);
  FormOf(login)->addRow(btnTest);
  FormOf(login)->addRow(cbSaveSetupPassword_);
  FormOf(login)->addRow(cbSetupLoginIsDefaultLogin_);
  connect(btnTest, &QPushButton::clicked, this, [this] { TestSetupLoginClick(); });
  connect(cbSetupLoginIsDefaultLogin_, &QCheckBox::toggled, this, [this] { SetupLoginChanged(); });
  // The box was ticked before its signal was connected, so the dependent fields are disabled by
  // this direct call.
  SetupLoginChanged();

  tsSecurity_ = AddPage("tsSecurity", Tr("Security"));
  QGroupBox* roles = AddGroup(tsSecurity_, "gbSecurityRoles", Tr("Security Roles"));
  FormOf(roles)->addRow(NoteLabel(
      Tr("In order to enable the security features, a number of group roles must be created. The "
         "account used for the setup login must be a superuser account or have role creation "
         "privileges."),
      roles));
  auto* btnRoles = Button(roles, "btnCreateRoles", Tr("Create/Upgrade Security Roles"));
  FormOf(roles)->addRow(btnRoles);
  connect(btnRoles, &QPushButton::clicked, this, [this] { CreateRolesClick(); });
  QGroupBox* permissions = AddGroup(tsSecurity_, "gbRolePermissions", Tr("Role Permissions"));
  FormOf(permissions)->addRow(NoteLabel(
      Tr("Click the button below to set or update the table permissions for the security roles. "
         "This must be done after the initial setup as well as after every schema upgrade."),
      permissions));
  auto* btnPermissions =
      Button(permissions, "btnSetPermissions", Tr("Set/Update Role Permissions"));
  FormOf(permissions)->addRow(btnPermissions);
  connect(btnPermissions, &QPushButton::clicked, this, [this] { SetPermissionsClick(); });
}

void TDBProConfigForm::SetupLoginChanged() {
  const bool own = !cbSetupLoginIsDefaultLogin_->isChecked();
  edSetupUser_->setEnabled(own);
  edSetupPassword_->setEnabled(own);
  cbSaveSetupPassword_->setEnabled(own);
}

// Each database has its own section for the setup login: ID A1 gives DBSetup A1. The name comes
// from the field and not from the connection, so the field has to be filled first, and a changed
// ID makes DoSave write to the section of the new ID.
QString TDBProConfigForm::SetupSection() const {
  return FillS(QStringLiteral("DBSetup %s"), {edDatabaseID_->text()});
}

// The separate setup login is used only when the caller asks for it and the default-login box is
// not ticked; in the other three combinations the default login applies. User and password are
// chosen by the same condition, so they cannot be mixed.
Ref<ISQLConnection> TDBProConfigForm::CreateSetupConnection(bool iUseSetupLogin) {
  const bool setup = iUseSetupLogin && !cbSetupLoginIsDefaultLogin_->isChecked();
  const QString user = setup ? edSetupUser_->text() : edUser_->text();
  const QString password = setup ? edSetupPassword_->text() : edPassword_->text();
  QString text;
  if (fDBType == kDialectPG)
    text = PGConnectionText(edHostname_->text(), edDatabase_->text(), user, password);
  else if (fDBType == kDialectMySQL)
    text = MySQLConnectionText(edHostname_->text(), edDatabase_->text(), user, password);
  else
    text = MSSQLConnectionText(edHostname_->text(), edDatabase_->text(), user, password);
  return OpenSQLConnectionMasked(text + edExtraConnectionOptions_->text(), password);
}

void TDBProConfigForm::DoLoad() {
  // Has to come first: it fills in the database ID, from which SetupSection builds the name of the
  // section read below.
  TBaseLocalDBConfigForm::DoLoad();
  if (auto c = std::dynamic_pointer_cast<TDBConnectionPro>(fObject)) {
    edHostname_->setText(c->GetHost());
    edDatabase_->setText(c->GetDatabase());
  }
  const Ref<IConfiguration> config = dynamic_cast<IInstanceServices&>(*Instance()).GetConfig();
  const QString category = QStringLiteral("preferences");
  // A database without a stored section uses the default login. In that case the setup fields are
  // not read and keep their contents.
  const bool useDefault =
      config->ReadOnOff(category, SetupSection(), QStringLiteral("UseDefaultLogin"), true);
  cbSetupLoginIsDefaultLogin_->setChecked(useDefault);
  if (!useDefault) {
    edSetupUser_->setText(
        config->ReadString(category, SetupSection(), QStringLiteral("SetupUser"), QString()));
    const QString password = config->ReadPassword(category, SetupSection(),
                                                  QStringLiteral("SetupPassword"), QString());
    edSetupPassword_->setText(password);
    // The tick is not stored as such; it follows from whether a password was found. A setup login
    // saved without one therefore shows the box unticked.
    cbSaveSetupPassword_->setChecked(!password.isEmpty());
  }
  // setChecked signals only a change, and the box was already ticked by the constructor, so the
  // fields are brought into line here in any case.
  SetupLoginChanged();
}

void TDBProConfigForm::DoSave() {
  TBaseLocalDBConfigForm::DoSave();
  if (auto c = std::dynamic_pointer_cast<TDBConnectionPro>(fObject)) {
    c->SetHost(edHostname_->text());
    c->SetDatabase(edDatabase_->text());
  }
  const Ref<IConfiguration> config = dynamic_cast<IInstanceServices&>(*Instance()).GetConfig();
  const QString category = QStringLiteral("preferences");
  const bool useDefault = cbSetupLoginIsDefaultLogin_->isChecked();
  config->WriteOnOff(category, SetupSection(), QStringLiteral("UseDefaultLogin"), useDefault);
  // With the default login in use, an empty user replaces an earlier one, so no outdated setup
  // login stays in the configuration.
  config->WriteString(category, SetupSection(), QStringLiteral("SetupUser"),
                      useDefault ? QString() : edSetupUser_->text());
  // The password is stored only with both conditions met. Otherwise an empty value overwrites the
  // entry, so unticking the box removes a password that was saved before.
  if (!useDefault && cbSaveSetupPassword_->isChecked())
    config->WritePassword(category, SetupSection(), QStringLiteral("SetupPassword"),
                          edSetupPassword_->text());
  else
    config->WriteString(category, SetupSection(), QStringLiteral("SetupPassword"), QString());
}

// First asks through the backend with the default login. If the field is still empty after that,
// the ID is read straight from the config table with the setup login, which may have rights the
// default login lacks.
void TDBProConfigForm::RetrieveDatabaseID() {
  TBaseLocalDBConfigForm::RetrieveDatabaseID();
  if (!edDatabaseID_->text().isEmpty()) return;
  if (QMessageBox::question(
          this, windowTitle(),
          Tr("Database ID has not yet been retrieved. Do you want to retrieve it now?"),
          QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  Ref<ISQLResultSet> result =
      CreateSetupConnection(true)
          ->PrepareStatement(QStringLiteral("SELECT value FROM config WHERE name='dbid'"))
          ->ExecuteQueryPrepared();
  if (!result->First()) throw EMessage(Tr("Database ID not found in config table."));
  edDatabaseID_->setText(result->GetString(1));
  Inform(this, Tr("Database ID retrieved successfully."));
}

void TDBProConfigForm::AfterUpgrade() {
  Inform(this, Tr("If you are using the multi-user security features, remember to update the "
                  "role permissions."));
}

void TDBProConfigForm::TestSetupLoginClick() {
  try {
    // Opening the connection is the whole test; the result is dropped at once, and a refused login
    // arrives as an exception.
    CreateSetupConnection(true);
    Inform(this, Tr("Setup login OK."));
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// Creates the tables in the database named in the form, which has to exist on the server already.
// The new ID goes into the field and reaches the connection when the form is saved.
void TDBProConfigForm::InitialSetupClick() {
  try {
    const TDBCreation creation = CreateMusicDatabase(CreateSetupConnection(true), fDBType);
    edDatabaseID_->setText(creation.DatabaseID);
    Inform(this, creation.Report);
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// Creates the roles that are missing and leaves the others alone, so it can be repeated. If one
// statement fails, the roles created before it are not removed here, and the next run reports them
// as existing.
void TDBProConfigForm::CreateRolesClick() {
  try {
    const Ref<ISQLConnection> connection = CreateSetupConnection(true);
    QStringList existing;
    Ref<ISQLResultSet> roles = connection->PrepareStatement(fSQLListRoles)->ExecuteQueryPrepared();
    while (roles->Next()) existing << roles->GetString(1).toLower();
    QStringList lines;
    // Counts through the numeric values from ulReadOnly to ulAdmin, so the levels in between must
    // be contiguous and each must have a role name.
    for (int level = int(TDBUserLevel::ulReadOnly); level <= int(TDBUserLevel::ulAdmin); ++level) {
      // Role names come from the program's own list of levels, never from typed text.
      const QString role = GetRoleName(TDBUserLevel(level));
      if (existing.contains(role.toLower())) {
        lines << FillS(Tr("%s: already exists"), {role});
        continue;
      }
      // A role name is an identifier and cannot be bound as a parameter, so it is put into the
      // text of the statement.
      connection->PrepareStatement(FillS(fSQLCreateRole, {role}))->ExecuteUpdatePrepared();
      lines << FillS(Tr("%s: created"), {role});
    }
    Inform(this, lines.join(QLatin1Char('\r')));
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// Grants rights on the tables to the roles, so both must exist: the set-up and the creation of the
// roles come before this step. The dialect selects the form of the grants.
void TDBProConfigForm::SetPermissionsClick() {
  try {
    GrantDBRolePermissions(CreateSetupConnection(true), fDBType);
    Inform(this, Tr("Role permissions set successfully."));
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// ---- the three dialects

const TClassInfo& TDBProPGConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBProPGConfigForm, TDBProConfigForm>({});
  return info;
}

int TDBProPGConfigForm::SupportsObject(const TClassInfo& info, const Ref<IInterface>& object) {
  return ServerScore<TDBConnectionProPG>(info, object, 2);
}

TDBProPGConfigForm::TDBProPGConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                       Ref<IInterface> object, void* data,
                                       const TClassInfo& info)
    : TDBProConfigForm(owner, std::move(instance), std::move(object), data, info) {
  fDBType = kDialectPG;
  // pg_group lists the roles that cannot log in. The roles made by the statement below are
  // NOLOGIN, so they turn up in this list at the next run and are not created twice.
  fSQLListRoles = QStringLiteral("SELECT groname FROM pg_group");
  fSQLCreateRole = QStringLiteral("CREATE ROLE %s NOLOGIN");
  fPermissionsFile = QStringLiteral("db_permissions_pg");
}

const TClassInfo& TDBProMSSQLConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBProMSSQLConfigForm, TDBProConfigForm>({});
  return info;
}

int TDBProMSSQLConfigForm::SupportsObject(const TClassInfo& info, const Ref<IInterface>& object) {
  return ServerScore<TDBConnectionProMSSQL>(info, object, 2);
}

TDBProMSSQLConfigForm::TDBProMSSQLConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                             Ref<IInterface> object, void* data,
                                             const TClassInfo& info)
    : TDBProConfigForm(owner, std::move(instance), std::move(object), data, info) {
  fDBType = kDialectMSSQL;
  // The condition limits the list to database roles. Without it, user names would be compared as
  // well, and a user named like a role would prevent that role from being created.
  fSQLListRoles = QStringLiteral("SELECT name FROM sysusers WHERE issqlrole=1");
  fSQLCreateRole = QStringLiteral("CREATE ROLE %s");
  fPermissionsFile = QStringLiteral("db_permissions_mssql");
  gbDefaultLogin_->setTitle(Tr("Default Login (leave empty to use Windows authentication)"));
}

const TClassInfo& TDBProMySQLConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBProMySQLConfigForm, TDBProConfigForm>({});
  return info;
}

// Gives a fixed 3 without asking the general check, which equals the score of the other two
// dialect forms when their base score is 1.
int TDBProMySQLConfigForm::SupportsObject(const TClassInfo&, const Ref<IInterface>& object) {
  return std::dynamic_pointer_cast<TDBConnectionProMySQL>(object) ? 3 : 0;
}

TDBProMySQLConfigForm::TDBProMySQLConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                             Ref<IInterface> object, void* data,
                                             const TClassInfo& info)
    : TDBProConfigForm(owner, std::move(instance), std::move(object), data, info) {
  fDBType = kDialectMySQL;
  // MySQL has no group roles: the security page has nothing to do there.
  pcConfig_->removeTab(pcConfig_->indexOf(tsSecurity_));
  // removeTab takes the page out of the tabs without deleting it. Deleting it also destroys its
  // buttons, so the handlers for roles and permissions cannot be triggered and the role statements
  // may stay unset here. The pointer is cleared because code may still test it.
  delete tsSecurity_;
  tsSecurity_ = nullptr;
}

// Tells by the file system's type number whether the file lies on a network or user-space mount. A
// relative name is resolved against the current directory. When no folder on the path can be
// queried, the answer is false.
bool IsOnNetworkFileSystem(const QString& iFilename) {
  QString path = QFileInfo(iFilename).absolutePath();
  struct statfs info {};
  // The file may not exist yet: its folder tells where it will lie.
  while (statfs(QFile::encodeName(path).constData(), &info) != 0) {
    // For /mnt/share/new/a.vrdb with the folder new missing, the first query fails and the next
    // one asks /mnt/share. Any failure of statfs leads one level up, not just a missing folder.
    // The root is its own parent, which ends the loop.
    const QString parent = QFileInfo(path).absolutePath();
    if (parent == path) return false;
    path = parent;
  }
  // The type field is signed, and where long has 32 bits the constants starting with FF and FE
  // would be negative in it. The cast makes them compare equal to the unsigned case labels.
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0xFF534D42UL:  // CIFS
    case 0x517BUL:      // SMB
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE (sshfs and the other user-space file systems)
    case 0x564C5058UL:  // NCP
    case 0x01021997UL:  // 9P
      return true;
    default:
      return false;
  }
}

}  // namespace velora
