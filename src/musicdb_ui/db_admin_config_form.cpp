/*
 * Builds and runs the modal dialog that configures a music database. The constructor reads the
 * database and station configuration through fDatabase, builds the pages, fills them with
 * LoadValues and then sets fBuilt, which lets UpdateControls work. Storage and station changes go
 * to the database at once, so Cancel does not take them back. The other pages collect their edits
 * in widgets and members until OK calls Save, which checks them, writes them in a fixed order and
 * keeps the dialog open on failure. fWritable, true for administrators, decides whether editing is
 * offered at all.
 */
#include "musicdb_ui/db_admin_config_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "application/text_format.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "framework/xml_document.h"
#include "editors/item/standard_attributes_page.h"
#include "gui/config_form.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_layout.h"
#include "musicdb/db_library_routes.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/db_folder_config_form.h"
#include "musicdb_ui/db_gui_helpers.h"
#include "musicdb_ui/storage_forms.h"

namespace velora {

namespace {

// Configuration keys, spelled as the database stores them, so changing one loses the values
// already saved under it. ImportSettingsOverride and VoiceTrackImportFolder are read from and
// written to the configuration of the active station, the other full keys to that of the database.
// Import is a prefix used in both: a setting named X is saved as ImportX.
const QString kStandardAttributes = QStringLiteral("StandardAttributes");
const QString kPlaylistAttributes = QStringLiteral("PlaylistAttributes");
const QString kArchivedFilenamesAttribute = QStringLiteral("ArchivedFilenamesAttribute");
const QString kAutoCreateErrorItem = QStringLiteral("AutoCreateErrorItem");
const QString kAutoCreateErrorItemFolder = QStringLiteral("AutoCreateErrorItemFolder");
const QString kWeekReference = QStringLiteral("WeekReference");
const QString kArtistGroups = QStringLiteral("ArtistGroups");
const QString kImport = QStringLiteral("Import");
const QString kImportSettingsOverride = QStringLiteral("ImportSettingsOverride");
const QString kVoiceTrackImportFolder = QStringLiteral("VoiceTrackImportFolder");
// Rows of the sub-playlist table and entries of fSubPlaylists. The row number is the ID, so the
// IDs run from 0 to 64.
constexpr int kSubPlaylistCount = 65;

// Makes the push buttons of the pages. A push button in a dialog is auto-default unless told
// otherwise and would take the Enter key while it has the focus; switching that off leaves Enter
// to the OK button. The caption is translated, the object name is not.
QPushButton* Button(QWidget* parent, const char* caption, const char* name) {
  auto* button = new QPushButton(Tr(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  return button;
}

QString OnOff(bool value) { return value ? QStringLiteral("on") : QStringLiteral("off"); }

// A new empty attribute list of the kind the connection keeps its own in.
Ref<IStandardAttributeList> NewAttributeList(TBaseDBConnection& database) {
  // The connection's own playlist list serves as the model, so the new list gets the same concrete
  // kind. The result is null when the connection has no such list or the empty copy is not an
  // IStandardAttributeList; LoadValues copes with that null.
  const Ref<IStandardAttributeList> model = database.GetPlaylistStandardAttributes();
  return model ? std::dynamic_pointer_cast<IStandardAttributeList>(model->CreateEmpty()) : nullptr;
}

QString DurationText(int seconds) { return FormatTimeValue(QStringLiteral("hh:nn:ss"), false, seconds); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Storage list

TDBStorageTreeView::TDBStorageTreeView(QWidget* owner, Ref<IInstanceData> instance, Ref<TBaseDBConnection> database)
    : TDBQueryTreeView(owner, std::move(instance), std::move(database)) {
  // The order of these calls fixes the column numbers that CellText and CompareObjects work with,
  // and the stretched section 1 is the name. Inserting a column means changing all of them
  // together.
  AddColumn(Tr("ID"), 50);
  AddColumn(Tr("Name"), 100);
  AddColumn(Tr("Default Location"), 200);
  AddColumn(Tr("Items"), 80, Qt::AlignRight | Qt::AlignVCenter);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(1, QHeaderView::Stretch);
  header()->setSortIndicatorShown(true);
  SetURL(QStringLiteral("/storages"));
}

// Missing fields show as empty text, a missing item count as 0, and a column number outside 0 to 3
// gives an empty string.
QString TDBStorageTreeView::CellText(const Ref<IPersistentObject>& object, int column) const {
  switch (column) {
    case 0: return object->FindString(QStringLiteral("ID"), {});
    case 1: return object->FindString(QStringLiteral("Name"), {});
    case 2: return object->FindString(QStringLiteral("DefaultLocation"), {});
    case 3: return QString::number(object->FindInteger(QStringLiteral("ItemCount"), 0));
    default: return {};
  }
}

int TDBStorageTreeView::CompareObjects(const Ref<IPersistentObject>& a, const Ref<IPersistentObject>& b,
                                       int column) const {
  // The item count is compared as a number, because as text "10" would sort before "9". The two
  // values are compared rather than subtracted, since a 64-bit difference need not fit the int
  // result. The other columns use the order of the base class.
  if (column != 3) return TDBQueryTreeView::CompareObjects(a, b, column);
  const int64_t x = a->FindInteger(QStringLiteral("ItemCount"), 0), y = b->FindInteger(QStringLiteral("ItemCount"), 0);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// The dialog

const TClassInfo& TDBAdminConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBAdminConfigForm, TBaseDBForm>({});
  return info;
}

// The order of the steps matters: the configurations, fWritable and fFolders come first because
// the page builders and LoadValues use them, LoadValues needs the finished widgets, and fBuilt is
// set when everything exists. The final UpdateControls then sets the enabled state of the whole
// dialog in one go.
TDBAdminConfigForm::TDBAdminConfigForm(QWidget* owner, Ref<TBaseDBConnection> database, Ref<IInstanceData> instance)
    : TBaseDBForm(owner, std::move(database), std::move(instance), ClassInfo()) {
  setWindowFlags(Qt::Dialog);
  setObjectName(QStringLiteral("DBAdminConfigForm"));
  setWindowTitle(Tr("Database Configuration"));
  auto* layout = new QVBoxLayout(this);
  pcMain = new QTabWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  layout->addWidget(pcMain);

  // Opening reads everything the pages show; a failure reaches the caller and no dialog opens.
  fConfig = TConfigStringList::Create();
  fConfig->LoadMap(fDatabase->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/config"), {}, nullptr, nullptr));
  fStationConfig = TConfigStringList::Create();
  // This is the configuration of the station the connection is working with now. The
  // station-specific choices on the Settings page therefore concern that station, whichever one is
  // selected on the Stations page.
  fStationConfig->LoadMap(fDatabase->ProcessRequest(
      QStringLiteral("GET"), QStringLiteral("/stations/%1/config").arg(fDatabase->GetStation()), {}, nullptr, nullptr));
  const Ref<IDBPermissions> permissions = fDatabase->GetPermissions();
  // Without a permissions object the dialog counts as read-only, just as for a user below
  // administrator level.
  fWritable = permissions && permissions->GetUserLevel() == ulAdmin;
  fFolders = GetFolderList(fDatabase->GetFolders({}), true);

  BuildStoragesPage();
  BuildStationsPage();
  BuildSubPlaylistsPage();
  BuildSchedulerPage();
  BuildAttributePages();
  BuildSettingsPage();

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(Tr("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  buttons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnCancel"));
  // The dialog closes when Save returns true. After a failed check or write it stays open with the
  // edits still in place, so the user can correct them and press OK again.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (Save()) CloseModal(mrOk);
  });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { CloseModal(mrCancel); });
  layout->addWidget(buttons);

  LoadValues();
  // Signals raised while the pages are built and filled already lead to UpdateControls, which
  // touches widgets of all pages. Until this flag is set it returns at once, so it cannot reach a
  // widget that has not been created.
  fBuilt = true;
  UpdateControls();
  pcMain->setCurrentIndex(0);
  // Wide enough for every page's tab.
  FitToScreen(this, QSize(860, 520));
}

// Puts the storage list above its three buttons. A double click does the same as Edit and also
// works without write permission, where EditStorage shows the storage but sends nothing.
void TDBAdminConfigForm::BuildStoragesPage() {
  auto* page = new QWidget(pcMain);
  page->setObjectName(QStringLiteral("tsStorages"));
  auto* layout = new QVBoxLayout(page);
  tvStorages = new TDBStorageTreeView(page, Instance(), fDatabase);
  tvStorages->setObjectName(QStringLiteral("tvStorages"));
  layout->addWidget(tvStorages);
  auto* row = new QHBoxLayout();
  btnAddStorage = Button(page, "Add...", "btnAddStorage");
  btnRemoveStorage = Button(page, "Remove", "btnRemoveStorage");
  btnEditStorage = Button(page, "Edit...", "btnEditStorage");
  row->addWidget(btnAddStorage);
  row->addWidget(btnRemoveStorage);
  row->addWidget(btnEditStorage);
  row->addStretch(1);
  layout->addLayout(row);
  connect(btnAddStorage, &QPushButton::clicked, this, [this] { AddStorage(); });
  connect(btnRemoveStorage, &QPushButton::clicked, this, [this] { RemoveStorage(); });
  connect(btnEditStorage, &QPushButton::clicked, this, [this] { EditStorage(); });
  connect(tvStorages, &QTreeView::doubleClicked, this, [this] { EditStorage(); });
  // The connection is made to the selection model the view has at this moment. Giving the view
  // another model later would create a new selection model, and the buttons would no longer follow
  // the focused row.
  connect(tvStorages->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateControls(); });
  pcMain->addTab(page, Tr("Storages"));
}

// Fills the tree from the connection's station list, whose entries have the ID as name and the
// station name as value. Renaming happens in the tree itself: an edited name arrives in
// StationEdited, which sends it to the database.
void TDBAdminConfigForm::BuildStationsPage() {
  auto* page = new QWidget(pcMain);
  page->setObjectName(QStringLiteral("tsStations"));
  auto* layout = new QVBoxLayout(page);
  lvStations = new QTreeWidget(page);
  lvStations->setObjectName(QStringLiteral("lvStations"));
  lvStations->setHeaderLabels({Tr("ID"), Tr("Name")});
  lvStations->setRootIsDecorated(false);
  lvStations->setColumnWidth(0, 60);
  lvStations->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  layout->addWidget(lvStations);
  auto* row = new QHBoxLayout();
  btnAddStation = Button(page, "Add...", "btnAddStation");
  btnRemoveStation = Button(page, "Remove", "btnRemoveStation");
  btnRenameStation = Button(page, "Rename...", "btnRenameStation");
  row->addWidget(btnAddStation);
  row->addWidget(btnRemoveStation);
  row->addWidget(btnRenameStation);
  row->addStretch(1);
  layout->addLayout(row);
  const Ref<IStrings> stations = fDatabase->GetStations();
  for (int i = 0; stations && i < stations->GetCount(); ++i) {
    auto* item = new QTreeWidgetItem(lvStations, {stations->GetName(i), stations->GetValueFromIndex(i)});
    // The user role of the name column keeps the name the database is known to have. StationEdited
    // compares the edited text with it and goes back to it when a rename fails.
    item->setData(1, Qt::UserRole, stations->GetValueFromIndex(i));
  }
  connect(btnAddStation, &QPushButton::clicked, this, [this] { AddStation(); });
  connect(btnRemoveStation, &QPushButton::clicked, this, [this] { RemoveStation(); });
  connect(btnRenameStation, &QPushButton::clicked, this, [this] { RenameStation(); });
  connect(lvStations, &QTreeWidget::currentItemChanged, this, [this] { UpdateControls(); });
  // Connected after the tree has been filled, so that inserting the existing stations does not
  // look like a series of renames.
  connect(lvStations, &QTreeWidget::itemChanged, this, &TDBAdminConfigForm::StationEdited);
  pcMain->addTab(page, Tr("Stations"));
}

// Sets up the table and then fSubPlaylists, which is the real data: the cells merely show it,
// SubPlaylistEdited carries edits back into it, and Save reads it instead of the table.
void TDBAdminConfigForm::BuildSubPlaylistsPage() {
  auto* page = new QWidget(pcMain);
  page->setObjectName(QStringLiteral("tsSubPlaylists"));
  auto* layout = new QVBoxLayout(page);
  grdSubPlaylists = new QTableWidget(kSubPlaylistCount, 4, page);
  grdSubPlaylists->setObjectName(QStringLiteral("grdSubPlaylists"));
  grdSubPlaylists->setHorizontalHeaderLabels({Tr("ID"), Tr("Name"), Tr("Group"), Tr("Target Duration")});
  grdSubPlaylists->verticalHeader()->hide();
  grdSubPlaylists->verticalHeader()->setDefaultSectionSize(grdSubPlaylists->fontMetrics().height() + 8);
  grdSubPlaylists->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  grdSubPlaylists->setSelectionMode(QAbstractItemView::SingleSelection);
  grdSubPlaylists->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::AnyKeyPressed);
  layout->addWidget(grdSubPlaylists);
  connect(grdSubPlaylists, &QTableWidget::cellChanged, this, &TDBAdminConfigForm::SubPlaylistEdited);
  pcMain->addTab(page, Tr("Sub-Playlists"));

  // All rows must exist before ShowSubPlaylists runs, as it reads an entry for each table row,
  // including those the database sends nothing for.
  fSubPlaylists.assign(kSubPlaylistCount, TSubPlaylist{});
  Ref<IPersistentArray> answer =
      fDatabase->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/subplaylists"), {}, nullptr, nullptr)->AsArray();
  // An entry belongs to the row of its position in the answer; its ID is not looked at. Entries
  // beyond the 65 rows are ignored, and an entry that is not an object leaves its row empty
  // without shifting the ones after it.
  for (int i = 0; i < answer->GetCount() && i < kSubPlaylistCount; ++i) {
    Ref<IPersistentObject> sub = answer->GetItem(i)->AsObject();
    if (!sub) continue;
    TSubPlaylist& row = fSubPlaylists[size_t(i)];
    row.Name = sub->FindString(QStringLiteral("Name"), {});
    row.Group = sub->FindString(QStringLiteral("Group"), {});
    // The number is limited to what an int can hold before the conversion, since converting a
    // double outside that range is undefined in C++. A stored -5 becomes 0, and 3000000000 becomes
    // 2147483647.
    row.TargetDuration = int(std::clamp(sub->FindNumber(QStringLiteral("TargetDuration"), 0), 0.0, 2147483647.0));
  }
  ShowSubPlaylists();
}

void TDBAdminConfigForm::ShowSubPlaylists() {
  for (int row = 0; row < kSubPlaylistCount; ++row) ShowSubPlaylist(row);
}

// Brings one table row in line with fSubPlaylists, creating cells that do not exist yet. Setting
// texts or flags raises cellChanged, which leads to SubPlaylistEdited; fFilling marks these
// changes as the dialog's own. The earlier value is put back at the end, so a call made while the
// flag is already set does not clear it too soon.
void TDBAdminConfigForm::ShowSubPlaylist(int row) {
  const bool filling = fFilling;
  fFilling = true;
  const TSubPlaylist& sub = fSubPlaylists[size_t(row)];
  // The duration cell stays blank while the row has no name, although the number remains in
  // fSubPlaylists and shows again once a name is entered.
  const QStringList texts{QString::number(row), sub.Name, sub.Group,
                          sub.Name.isEmpty() ? QString() : DurationText(sub.TargetDuration)};
  for (int column = 0; column < 4; ++column) {
    QTableWidgetItem* cell = grdSubPlaylists->item(row, column);
    if (!cell) {
      cell = new QTableWidgetItem();
      grdSubPlaylists->setItem(row, column, cell);
    }
    if (cell->text() != texts[column]) cell->setText(texts[column]);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Column 0 is the ID, which equals the row number and cannot be edited. The other three
    // columns can be edited by administrators.
    if (column > 0 && fWritable) flags |= Qt::ItemIsEditable;
    if (cell->flags() != flags) cell->setFlags(flags);
  }
  fFilling = filling;
}

// Takes over a cell the user has edited. Name and group are stored as typed and compared first, so
// confirming a cell without a change does not mark the table as changed. Empty names are accepted
// here, as Save is the place that looks for gaps.
void TDBAdminConfigForm::SubPlaylistEdited(int row, int column) {
  if (fFilling || row < 0 || row >= kSubPlaylistCount || !fWritable) return;
  TSubPlaylist& sub = fSubPlaylists[size_t(row)];
  const QString text = grdSubPlaylists->item(row, column)->text();
  bool changed = false;
  if (column == 1 && text != sub.Name) {
    sub.Name = text;
    changed = true;
  } else if (column == 2 && text != sub.Group) {
    sub.Group = text;
    changed = true;
  } else if (column == 3) {
    try {
      // ParseTimeValue comes before any assignment: when it throws, the old duration and the
      // changed flag stay as they were, the user sees the message, and ShowSubPlaylist below
      // replaces the rejected text with the stored value.
      const int seconds = int(ParseTimeValue(text));
      changed = seconds != sub.TargetDuration;
      sub.TargetDuration = seconds;
    } catch (const std::exception& e) {
      QMessageBox::warning(this, windowTitle(), QString::fromUtf8(e.what()));
    }
  }
  // The flag collects over all edits and is cleared by a successful Save. Changing a value and
  // then changing it back still counts as a change, so the whole table is sent.
  fSubPlaylistsChanged = fSubPlaylistsChanged || changed;
  // Shown again: the duration in its own form, and only for rows with a name.
  ShowSubPlaylist(row);
}

// Builds a tab widget inside the main one, with the separation settings, the artist groups and the
// week reference. The settings editor is a form of its own; LoadValues hands it the values and
// Save asks for them again.
void TDBAdminConfigForm::BuildSchedulerPage() {
  pcScheduler = new QTabWidget(pcMain);
  pcScheduler->setObjectName(QStringLiteral("pcScheduler"));
  fSchedulerSettingsForm = new TEditDBSchedulerSettingsForm(pcScheduler, fDatabase, Instance());
  fSchedulerSettingsForm->setObjectName(QStringLiteral("SchedulerSettings"));
  pcScheduler->addTab(fSchedulerSettingsForm, Tr("Settings"));

  auto* groups = new QWidget(pcScheduler);
  groups->setObjectName(QStringLiteral("tsArtistGroups"));
  auto* groupsLayout = new QVBoxLayout(groups);
  lvArtistGroups = new QListWidget(groups);
  lvArtistGroups->setObjectName(QStringLiteral("lvArtistGroups"));
  groupsLayout->addWidget(lvArtistGroups);
  auto* row = new QHBoxLayout();
  btnAddGroup = Button(groups, "Add Group", "btnAddGroup");
  btnEditGroup = Button(groups, "Edit Group", "btnEditGroup");
  btnDeleteGroup = Button(groups, "Delete Group", "btnDeleteGroup");
  row->addWidget(btnAddGroup);
  row->addWidget(btnEditGroup);
  row->addWidget(btnDeleteGroup);
  row->addStretch(1);
  groupsLayout->addLayout(row);
  connect(btnAddGroup, &QPushButton::clicked, this, [this] { AddArtistGroup(); });
  connect(btnEditGroup, &QPushButton::clicked, this, [this] { EditArtistGroup(); });
  connect(btnDeleteGroup, &QPushButton::clicked, this, [this] { DeleteArtistGroup(); });
  connect(lvArtistGroups, &QListWidget::itemDoubleClicked, this, [this] { EditArtistGroup(); });
  connect(lvArtistGroups, &QListWidget::currentRowChanged, this, [this] { UpdateControls(); });
  pcScheduler->addTab(groups, Tr("Artist Groups"));

  // The only scheduler option has no use yet: its page stays hidden, its value is kept.
  auto* options = new QWidget(pcScheduler);
  options->setObjectName(QStringLiteral("tsSchedulerOptions"));
  auto* optionsLayout = new QVBoxLayout(options);
  cbDummy = new QCheckBox(QStringLiteral("Dummy"), options);
  cbDummy->setObjectName(QStringLiteral("cbDummy"));
  optionsLayout->addWidget(cbDummy);
  // The page is a child of the tab widget without being one of its tabs. Qt shows such a child
  // together with its parent unless it was hidden explicitly, and it would then lie on top of the
  // tabs.
  options->hide();

  auto* advanced = new QWidget(pcScheduler);
  advanced->setObjectName(QStringLiteral("tsAdvanced"));
  auto* advancedLayout = new QGridLayout(advanced);
  dtWeekReference = new QDateEdit(advanced);
  dtWeekReference->setObjectName(QStringLiteral("dtWeekReference"));
  dtWeekReference->setCalendarPopup(true);
  dtWeekReference->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  advancedLayout->addWidget(new QLabel(Tr("Reference date for week numbering:"), advanced), 0, 0);
  advancedLayout->addWidget(dtWeekReference, 0, 1);
  advancedLayout->setRowStretch(1, 1);
  advancedLayout->setColumnStretch(2, 1);
  pcScheduler->addTab(advanced, Tr("Advanced"));
  pcMain->addTab(pcScheduler, Tr("Mini Scheduler"));
}

// Makes two editors of the same kind, one for the standard and one for the playlist attributes.
// Each works on the list object that LoadValues passes to SetList, and Save reads those same
// objects through fStandardAttributes and fPlaylistAttributes.
void TDBAdminConfigForm::BuildAttributePages() {
  auto* standard = new QWidget(pcMain);
  standard->setObjectName(QStringLiteral("tsStandardAttributes"));
  auto* standardLayout = new QVBoxLayout(standard);
  fStandardAttributesForm = new TEditStandardAttributesForm(standard, Instance(), false);
  fStandardAttributesForm->setObjectName(QStringLiteral("StandardAttributesEditor"));
  standardLayout->addWidget(fStandardAttributesForm, 1);
  auto* archived = new QHBoxLayout();
  cbArchivedFilenamesAttribute = new QComboBox(standard);
  cbArchivedFilenamesAttribute->setObjectName(QStringLiteral("cbArchivedFilenamesAttribute"));
  // Editable, so that an attribute can be typed that is not among the names LoadValues offers.
  // Save stores the text of the box, not an index.
  cbArchivedFilenamesAttribute->setEditable(true);
  archived->addWidget(new QLabel(Tr("Attribute to store archived filenames in"), standard));
  archived->addWidget(cbArchivedFilenamesAttribute, 1);
  standardLayout->addLayout(archived);
  pcMain->addTab(standard, Tr("Standard Attributes"));

  auto* playlist = new QWidget(pcMain);
  playlist->setObjectName(QStringLiteral("tsPlaylistAttributes"));
  auto* playlistLayout = new QVBoxLayout(playlist);
  fPlaylistAttributesForm = new TEditStandardAttributesForm(playlist, Instance(), false);
  fPlaylistAttributesForm->setObjectName(QStringLiteral("PlaylistAttributesEditor"));
  playlistLayout->addWidget(fPlaylistAttributesForm);
  pcMain->addTab(playlist, Tr("Playlist Attributes"));
}

// Lays out three groups: playlist import and voice track import share the first row, and file
// import spans both columns below. The playlist choices and default import settings belong to the
// database, the override and the voice track folder to the active station.
void TDBAdminConfigForm::BuildSettingsPage() {
  auto* page = new QWidget(pcMain);
  page->setObjectName(QStringLiteral("tsSettings"));
  // The two folder choices side by side above the file import: the page then fits a 1280 x 720
  // screen at twice the scale.
  auto* layout = new QGridLayout(page);
  auto* playlistImport = new QGroupBox(Tr("Playlist Import"), page);
  auto* playlistLayout = new QGridLayout(playlistImport);
  cbAutoCreateErrorItem = new QCheckBox(Tr("Create error item in Library for unknown External IDs"), playlistImport);
  cbAutoCreateErrorItem->setObjectName(QStringLiteral("cbAutoCreateErrorItem"));
  cbAutoCreateErrorItemFolder = new QComboBox(playlistImport);
  cbAutoCreateErrorItemFolder->setObjectName(QStringLiteral("cbAutoCreateErrorItemFolder"));
  playlistLayout->addWidget(cbAutoCreateErrorItem, 0, 0, 1, 2);
  playlistLayout->addWidget(new QLabel(Tr("Store in folder:"), playlistImport), 1, 0);
  playlistLayout->addWidget(cbAutoCreateErrorItemFolder, 1, 1);
  playlistLayout->setColumnStretch(1, 1);
  layout->addWidget(playlistImport, 0, 0);

  auto* fileImport = new QGroupBox(Tr("File Import"), page);
  auto* fileLayout = new QGridLayout(fileImport);
  btnImportSettings = Button(fileImport, "Edit...", "btnImportSettings");
  cbImportSettingsOverride = new QCheckBox(Tr("Override import settings for the current station"), fileImport);
  cbImportSettingsOverride->setObjectName(QStringLiteral("cbImportSettingsOverride"));
  btnStationImportSettings = Button(fileImport, "Edit...", "btnStationImportSettings");
  fileLayout->addWidget(new QLabel(Tr("Default import settings for this database:"), fileImport), 0, 0);
  fileLayout->addWidget(btnImportSettings, 0, 1);
  fileLayout->addWidget(cbImportSettingsOverride, 1, 0);
  fileLayout->addWidget(btnStationImportSettings, 1, 1);
  fileLayout->setColumnStretch(0, 1);
  layout->addWidget(fileImport, 1, 0, 1, 2);

  auto* voiceTracks = new QGroupBox(Tr("Voice Track Import"), page);
  auto* voiceLayout = new QGridLayout(voiceTracks);
  cbVoiceTrackImportFolder = new QComboBox(voiceTracks);
  cbVoiceTrackImportFolder->setObjectName(QStringLiteral("cbVoiceTrackImportFolder"));
  voiceLayout->addWidget(new QLabel(Tr("Store in folder:"), voiceTracks), 0, 0);
  voiceLayout->addWidget(cbVoiceTrackImportFolder, 0, 1);
  voiceLayout->setColumnStretch(1, 1);
  voiceLayout->setRowStretch(1, 1);
  layout->addWidget(voiceTracks, 0, 1);
  layout->setRowStretch(2, 1);
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(1, 1);
  // Opens the configuration dialog registered for the settings object; if no adapter is found, the
  // click does nothing. The object is edited in memory, and Save writes its values on OK.
  auto edit = [this](const Ref<IDBImportSettings>& settings) {
    if (Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), settings))
      adapter->ConfigureObject(Instance(), settings, fDatabase.get());
  };
  // The settings objects are created later, in LoadValues. The handler captures this and reads the
  // member at the click; capturing the pointer here would hold on to a null one.
  connect(btnImportSettings, &QPushButton::clicked, this, [this, edit] { edit(fImportSettings); });
  connect(btnStationImportSettings, &QPushButton::clicked, this, [this, edit] { edit(fStationImportSettings); });
  // UpdateControls ties the button for the station's import settings to this box, so it has to run
  // whenever the box is switched.
  connect(cbImportSettingsOverride, &QCheckBox::toggled, this, [this] { UpdateControls(); });
  pcMain->addTab(page, Tr("Settings"));
}

// Fills the finished pages from fConfig and fStationConfig. It also creates the objects the pages
// edit and remembers the attribute lists as text, which Save needs to tell whether they changed.
// Signals raised here reach UpdateControls but have no effect, because fBuilt is not set yet.
void TDBAdminConfigForm::LoadValues() {
  // Scheduler settings and option.
  TDBSchedulerSettings separations;
  LoadSchedulerSettings(separations, *fConfig);
  fSchedulerSettingsForm->SetSettings(separations);
  cbDummy->setChecked(LoadSchedulerOptions(*fDatabase, {}).Contains(dbsoDummy));

  // The attribute lists, and their texts as the dialog would write them unchanged.
  auto loadList = [this](const QString& key, QString& text) {
    Ref<IStandardAttributeList> list = NewAttributeList(*fDatabase);
    const QString xml = fConfig->ReadString(key, {});
    if (list && !xml.isEmpty()) {
      try {
        list->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
      } catch (const std::exception& e) {
        QMessageBox::warning(this, windowTitle(), FillS(Tr("%s: %s"), {key, QString::fromUtf8(e.what())}));
      }
    }
    // The text is produced from the list, not copied from the configuration. Differences in
    // formatting between the stored XML and GetXML therefore do not count as a change, and a value
    // that could not be read is left alone in the database until the user edits that list.
    text = list ? list->GetXML(false) : QString();
    return list;
  };
  fStandardAttributes = loadList(kStandardAttributes, fStandardAttributesText);
  fPlaylistAttributes = loadList(kPlaylistAttributes, fPlaylistAttributesText);
  fStandardAttributesForm->SetList(fStandardAttributes);
  fPlaylistAttributesForm->SetList(fPlaylistAttributes);
  Ref<IStrings> names = fStandardAttributes ? fStandardAttributes->GetNames() : TStringsAdapter::Create();
  for (int i = 0; i < names->GetCount(); ++i) cbArchivedFilenamesAttribute->addItem(names->GetItem(i));
  cbArchivedFilenamesAttribute->setCurrentText(fConfig->ReadString(kArchivedFilenamesAttribute, {}));

  // Week reference, artist groups.
  const TDateTime reference = ISOToDate(fConfig->ReadString(kWeekReference, {}), DBDefaultWeekRef());
  dtWeekReference->setDate(DateTimeToDate(reference));
  // The empty array is set first, so the member is valid on each path: when the text cannot be
  // parsed, when it holds something other than an array, and when no groups are stored.
  fArtistGroups = CreatePersistentArray();
  try {
    Ref<IPersistentStorage> groups = JSONToPersistentStorage(fConfig->ReadString(kArtistGroups, {}));
    if (groups && groups->GetType() == ptArray) fArtistGroups = groups->AsArray();
  } catch (const std::exception&) {
    // Unreadable groups count as none.
  }
  ShowArtistGroups();

  // Settings page.
  cbAutoCreateErrorItem->setChecked(fConfig->ReadOnOff(kAutoCreateErrorItem, false));
  auto fillFolders = [this](QComboBox* box, const QString& id) {
    FillFolderComboBox(fFolders, box, id);
    // An empty ID, or one whose folder is not in the list, must show as no choice. Otherwise the
    // box could stand on some other folder, typically its first, and Save would store that one.
    // With index -1 ChosenFolder returns an empty string.
    if (id.isEmpty() || box->findData(id, Qt::UserRole) < 0) box->setCurrentIndex(-1);
  };
  fillFolders(cbAutoCreateErrorItemFolder, fConfig->ReadString(kAutoCreateErrorItemFolder, {}));
  fillFolders(cbVoiceTrackImportFolder, fStationConfig->ReadString(kVoiceTrackImportFolder, {}));
  fImportSettings = CreateObject<TDBImportSettings>(Instance());
  LoadImportSettingsFrom(*fImportSettings, *fConfig, Instance());
  fStationImportSettings = CreateObject<TDBImportSettings>(Instance());
  LoadImportSettingsFrom(*fStationImportSettings, *fStationConfig, Instance());
  cbImportSettingsOverride->setChecked(fStationConfig->ReadOnOff(kImportSettingsOverride, false));
}

// Rebuilds the list so that row i stands for entry i of fArtistGroups. An entry that is not an
// array still gets a row, with empty text, because EditArtistGroup and DeleteArtistGroup use the
// row number as index into the array.
void TDBAdminConfigForm::ShowArtistGroups() {
  const int current = lvArtistGroups->currentRow();
  lvArtistGroups->clear();
  for (int i = 0; i < fArtistGroups->GetCount(); ++i) {
    QStringList artists;
    Ref<IPersistentArray> group = fArtistGroups->GetItem(i)->AsArray();
    for (int j = 0; group && j < group->GetCount(); ++j)
      if (Ref<IPersistentString> artist = group->GetItem(j)->AsString()) artists << artist->GetValue();
    lvArtistGroups->addItem(artists.join(QStringLiteral(", ")));
  }
  // Clearing the list loses the selection, so it is restored by number. After deleting the last of
  // three groups, row 2 becomes min(2, 1) = 1, the new last row; with no earlier selection, or an
  // empty list, the result is -1.
  lvArtistGroups->setCurrentRow(std::min(current, lvArtistGroups->count() - 1));
  UpdateControls();
}

// Sets the enabled state of the controls from fWritable and the current selections. It can be
// called at any time and as often as needed; the handlers call it after changing a list or a
// selection.
void TDBAdminConfigForm::UpdateControls() {
  if (!fBuilt) return;
  btnAddStorage->setEnabled(fWritable);
  const bool storage = tvStorages->FocusedRow() >= 0;
  btnRemoveStorage->setEnabled(fWritable && storage);
  // Editing is offered without write permission too, as a way to look at a storage's details.
  btnEditStorage->setEnabled(storage);
  const bool station = lvStations->currentItem() != nullptr;
  btnAddStation->setEnabled(fWritable);
  btnRenameStation->setEnabled(fWritable && station);
  // One station has to remain, so removal needs at least two in the list. RemoveStation tests the
  // same condition again.
  btnRemoveStation->setEnabled(fWritable && station && lvStations->topLevelItemCount() >= 2);
  for (int i = 0; i < lvStations->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lvStations->topLevelItem(i);
    // Changing the flags makes the tree report a changed item, which would call StationEdited for
    // each station.
    const QSignalBlocker block(lvStations);
    item->setFlags(fWritable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
  }
  fSchedulerSettingsForm->setEnabled(fWritable);
  btnAddGroup->setEnabled(fWritable);
  btnEditGroup->setEnabled(fWritable && lvArtistGroups->currentRow() >= 0);
  btnDeleteGroup->setEnabled(fWritable && lvArtistGroups->currentRow() >= 0);
  cbDummy->setEnabled(fWritable);
  dtWeekReference->setEnabled(fWritable);
  fStandardAttributesForm->SetReadOnly(!fWritable);
  fPlaylistAttributesForm->SetReadOnly(!fWritable);
  cbArchivedFilenamesAttribute->setEnabled(fWritable);
  cbAutoCreateErrorItem->setEnabled(fWritable);
  cbAutoCreateErrorItemFolder->setEnabled(fWritable);
  btnImportSettings->setEnabled(fWritable);
  cbImportSettingsOverride->setEnabled(fWritable);
  btnStationImportSettings->setEnabled(fWritable && cbImportSettingsOverride->isChecked());
  cbVoiceTrackImportFolder->setEnabled(fWritable);
}

// ---------------------------------------------------------------------------------------------
// Storages

void TDBAdminConfigForm::AddStorage() {
  if (!fWritable) return;
  // Starts as an empty object that the edit form fills; once the form is accepted, the same object
  // is the body of the request.
  Ref<IPersistentObject> storage = CreatePersistentObject();
  TAdminStoragesEditForm form(this, storage, fDatabase, Instance());
  if (form.exec() != QDialog::Accepted) return;
  try {
    fDatabase->ProcessRequest(QStringLiteral("POST"), QStringLiteral("/storages"), {}, storage, nullptr);
  } catch (const std::exception& e) {
    Fail(QString::fromUtf8(e.what()));
  }
  fStoragesChanged = true;
  tvStorages->Reload();
  UpdateControls();
}

void TDBAdminConfigForm::EditStorage() {
  const int row = tvStorages->FocusedRow();
  if (row < 0) return;
  // Going through JSON gives the form a separate copy. Editing the object of the list directly
  // would leave the changes visible there even after Cancel.
  Ref<IPersistentObject> storage = JSONToPersistentStorage(tvStorages->GetObject(row)->AsJSon(false, false))->AsObject();
  const QString id = tvStorages->GetDatabaseID(row);
  TAdminStoragesEditForm form(this, storage, fDatabase, Instance());
  // The override, backup and cache locations are not taken from the storage object. The connection
  // keeps them in lists by storage ID, so they are looked up there and handed to the form
  // separately.
  form.SetOverrideLocation(fDatabase->GetOverrideLocations()->GetValue(id));
  form.SetBackupLocation(fDatabase->GetBackupLocations()->GetValue(id));
  form.SetCacheLocation(fDatabase->GetCacheLocations()->GetValue(id));
  // A user without write permission may open the form and press OK, but nothing is sent.
  if (form.exec() != QDialog::Accepted || !fWritable) return;
  try {
    fDatabase->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/storages/%1").arg(id), {}, storage, nullptr);
  } catch (const std::exception& e) {
    Fail(QString::fromUtf8(e.what()));
  }
  fStoragesChanged = true;
  tvStorages->Reload();
}

// Deletes the focused storage without asking first. When the request fails, the method ends before
// the changed flag is set and the list is reloaded, so the view stays as it was.
void TDBAdminConfigForm::RemoveStorage() {
  const int row = tvStorages->FocusedRow();
  if (row < 0 || !fWritable) return;
  try {
    fDatabase->ProcessRequest(QStringLiteral("DELETE"), QStringLiteral("/storages/%1").arg(tvStorages->GetDatabaseID(row)),
                              {}, nullptr, nullptr);
  } catch (const std::exception& e) {
    Fail(QString::fromUtf8(e.what()));
    return;
  }
  fStoragesChanged = true;
  tvStorages->Reload();
  UpdateControls();
}

// ---------------------------------------------------------------------------------------------
// Stations

void TDBAdminConfigForm::AddStation() {
  // Creates the station in the database at once under a default name and then opens the name for
  // editing in the tree. The name typed there is a second request, sent by StationEdited; if the
  // user leaves the editor without a change, the station keeps the default name.
  if (!fWritable) return;
  Ref<IPersistentObject> request = CreatePersistentObject();
  request->SetString(QStringLiteral("Name"), Tr("New station"));
  Ref<IPersistentObject> answer;
  try {
    answer = fDatabase->ProcessRequest(QStringLiteral("POST"), QStringLiteral("/stations"), {}, request, nullptr)->AsObject();
  } catch (const std::exception& e) {
    Fail(QString::fromUtf8(e.what()));
    return;
  }
  if (!answer) return;
  fStationsChanged = true;
  const QString name = answer->FindString(QStringLiteral("Name"), {});
  QTreeWidgetItem* item;
  {
    // Creating the item and setting its data must not reach StationEdited, which would take the
    // new name for a rename.
    const QSignalBlocker block(lvStations);
    const Ref<IPersistentStorage> id = answer->FindValue(QStringLiteral("ID"));
    // The ID may come as a number or as a string, and both end up as text: the number 7 becomes
    // "7". The text matters because it is put into the address of later rename and delete
    // requests.
    const QString idText = !id ? QString()
                           : id->GetType() == ptNumber ? QString::number(id->AsNumber()->GetIntValue())
                                                                        : answer->FindString(QStringLiteral("ID"), {});
    item = new QTreeWidgetItem(lvStations, {idText, name});
    item->setData(1, Qt::UserRole, name);
  }
  // This has to come before editItem. A new tree item is not editable by default, and
  // UpdateControls is what sets the flag; without it the editor would not open.
  UpdateControls();
  lvStations->setCurrentItem(item);
  lvStations->editItem(item, 1);
}

void TDBAdminConfigForm::RenameStation() {
  if (QTreeWidgetItem* item = lvStations->currentItem(); item && fWritable) lvStations->editItem(item, 1);
}

// Runs for each change the tree reports, so it first filters out other columns and texts equal to
// the stored name. A real change is sent at once, without waiting for OK.
void TDBAdminConfigForm::StationEdited(QTreeWidgetItem* item, int column) {
  if (column != 1 || !item) return;
  const QString name = item->text(1), before = item->data(1, Qt::UserRole).toString();
  if (name == before) return;
  try {
    Ref<IPersistentObject> request = CreatePersistentObject();
    request->SetString(QStringLiteral("Name"), name);
    fDatabase->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/stations/%1").arg(item->text(0)), {}, request,
                              nullptr);
  } catch (const std::exception& e) {
    // The old name is put back with signals blocked, so the correction is not reported as another
    // edit. The item then matches the database again.
    const QSignalBlocker block(lvStations);
    item->setText(1, before);
    Fail(QString::fromUtf8(e.what()));
    return;
  }
  const QSignalBlocker block(lvStations);
  // From now on the new name is the one to compare with and to return to. The blocker above is
  // needed because setData also reports a change of the item.
  item->setData(1, Qt::UserRole, name);
  fStationsChanged = true;
}

void TDBAdminConfigForm::RemoveStation() {
  QTreeWidgetItem* item = lvStations->currentItem();
  if (!item || !fWritable || lvStations->topLevelItemCount() < 2) return;
  // ID and name are copied because the item is deleted before the final message uses the name.
  const QString id = item->text(0), name = item->text(1);
  // The active station is refused before any question is asked, as this connection is working with
  // it.
  if (id == fDatabase->GetStation()) {
    QMessageBox::warning(this, windowTitle(), Tr("You cannot remove the station that is currently active."));
    return;
  }
  // Two questions have to be answered with yes, the second naming the data that goes with the
  // station. Because of the || a no to the first skips the second.
  if (!ConfirmYesNo(FillS(Tr("Do you really want to remove the station \"%s\"? This cannot be undone."), {name})) ||
      !ConfirmYesNo(FillS(Tr("All data related to the station \"%s\" will be removed, including playlists, playlist "
                             "history and hour template assignments. Do you really want to continue?"),
                          {name})))
    return;
  try {
    fDatabase->ProcessRequest(QStringLiteral("DELETE"), QStringLiteral("/stations/%1").arg(id), {}, nullptr, nullptr);
  } catch (const std::exception& e) {
    Fail(QString::fromUtf8(e.what()));
    return;
  }
  // Deleting the item also takes it out of the tree. It happens after the request has succeeded,
  // so a failed removal leaves the station listed.
  delete item;
  fStationsChanged = true;
  UpdateControls();
  QMessageBox::information(this, windowTitle(),
                           FillS(Tr("The station \"%s\" was removed successfully. You should restart the software "
                                    "immediately for the changes to take effect."),
                                 {name}));
}

// ---------------------------------------------------------------------------------------------
// Artist groups

void TDBAdminConfigForm::AddArtistGroup() {
  if (!fWritable) return;
  // The group joins fArtistGroups when the form is accepted; a cancelled form leaves no empty
  // entry behind. The new group is appended and so becomes the last row, which is then selected.
  Ref<IPersistentArray> group = CreatePersistentArray();
  TDBAdminArtistGroupEditForm form(this, group);
  if (form.exec() != QDialog::Accepted) return;
  fArtistGroups->Add(group);
  ShowArtistGroups();
  lvArtistGroups->setCurrentRow(lvArtistGroups->count() - 1);
}

void TDBAdminConfigForm::EditArtistGroup() {
  const int row = lvArtistGroups->currentRow();
  // The index is checked against the array as well as the list, and an entry that is not an array
  // cannot be edited, though it can be deleted.
  if (!fWritable || row < 0 || row >= fArtistGroups->GetCount()) return;
  Ref<IPersistentArray> group = fArtistGroups->GetItem(row)->AsArray();
  if (!group) return;
  TDBAdminArtistGroupEditForm form(this, group);
  if (form.exec() == QDialog::Accepted) ShowArtistGroups();
}

void TDBAdminConfigForm::DeleteArtistGroup() {
  const int row = lvArtistGroups->currentRow();
  if (!fWritable || row < 0 || row >= fArtistGroups->GetCount()) return;
  if (!ConfirmYesNo(Tr("Delete selected artist group?"))) return;
  // The change is made in memory; the database gets the new list with the next successful OK.
  fArtistGroups->Delete(row);
  ShowArtistGroups();
}

// ---------------------------------------------------------------------------------------------
// OK

void TDBAdminConfigForm::EndCellEdits() {
  // An open cell editor hands its text over when it loses the focus.
  for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{grdSubPlaylists, lvStations})
    if (QWidget* focus = QApplication::focusWidget(); focus && view->isAncestorOf(focus)) view->setFocus();
  // Pending events are handled before Save goes on, since it reads fSubPlaylists and not the
  // cells. A station name still being edited is sent to the database at this point, through
  // StationEdited.
  QApplication::processEvents();
}

// An empty string stands for no folder and is stored as such, which clears an earlier choice.
QString TDBAdminConfigForm::ChosenFolder(QComboBox* box) const {
  return box->currentIndex() < 0 ? QString() : box->currentData(Qt::UserRole).toString();
}

void TDBAdminConfigForm::Fail(const QString& text) { QMessageBox::critical(this, windowTitle(), text); }

// Works in three stages: finish open edits, check everything, then carry out a prepared list of
// writes. It returns true when all writes succeeded or there was nothing to write, and false when
// the dialog should stay open; each false follows a message to the user.
bool TDBAdminConfigForm::Save() {
  EndCellEdits();

  // Everything is checked before the first write: a gap in the sub-playlist names, and attribute
  // lists whose text would not read back.
  Ref<IPersistentArray> subPlaylists;
  // The pointer stays null when no sub-playlist was edited, and that null later means that nothing
  // is sent for them. Otherwise the whole table is sent, not just the edited rows.
  if (fSubPlaylistsChanged) {
    subPlaylists = CreatePersistentArray();
    int gap = -1;
    for (int row = 0; row < kSubPlaylistCount; ++row) {
      const TSubPlaylist& sub = fSubPlaylists[size_t(row)];
      if (sub.Name.isEmpty()) {
        // Remembers the first empty row; it is an error only if a named row follows. With names in
        // rows 0, 1 and 3, gap becomes 2 and row 3 triggers the message for sub-playlist 2. With
        // names in rows 0 to 2 alone, the empty rows after them are simply left out.
        if (gap < 0) gap = row;
        continue;
      }
      if (gap >= 0) {
        pcMain->setCurrentWidget(grdSubPlaylists->parentWidget());
        QMessageBox::warning(this, windowTitle(),
                             FillS(Tr("You must specify a name for sub-playlist %d"), {QString::number(gap)}));
        return false;
      }
      Ref<IPersistentObject> entry = subPlaylists->AddObject();
      entry->SetInteger(QStringLiteral("ID"), row);
      entry->SetString(QStringLiteral("Name"), sub.Name);
      entry->SetString(QStringLiteral("Group"), sub.Group);
      entry->SetInteger(QStringLiteral("TargetDuration"), sub.TargetDuration);
    }
  }
  const QString standardText = fStandardAttributes ? fStandardAttributes->GetXML(false) : QString();
  const QString playlistText = fPlaylistAttributes ? fPlaylistAttributes->GetXML(false) : QString();
  // Compared with the text LoadValues produced, or the one last saved. Where there is no list,
  // both texts are empty and nothing counts as changed.
  const bool standardChanged = fWritable && standardText != fStandardAttributesText;
  const bool playlistChanged = fWritable && playlistText != fPlaylistAttributesText;
  for (const auto& [changed, text, page] :
       {std::tuple{standardChanged, standardText, fStandardAttributesForm->parentWidget()},
        std::tuple{playlistChanged, playlistText, fPlaylistAttributesForm->parentWidget()}}) {
    if (!changed) continue;
    try {
      // Reads the text into a list that is then thrown away, purely to see whether the next start
      // of the dialog could load it. An exception brings up the page the list belongs to, and
      // nothing has been written yet.
      NewAttributeList(*fDatabase)->LoadFromXML(CreateXMLDocFromXML(text)->GetDocumentElement());
    } catch (const std::exception& e) {
      pcMain->setCurrentWidget(page);
      Fail(QString::fromUtf8(e.what()));
      return false;
    }
  }

  // The writes, in this order; the names of those done are told when a later one fails.
  std::vector<std::pair<QString, std::function<void()>>> writes;
  if (subPlaylists)
    writes.emplace_back(Tr("Sub-Playlists"), [this, subPlaylists] {
      fDatabase->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/subplaylists"), {}, subPlaylists, nullptr);
    });
  if (fWritable) {
    // The two helpers queue a write for the database or for the station. The queued functions hold
    // copies of name and value, as they run after this block, when its local variables are gone.
    auto global = [&](const QString& name, const QString& value) {
      writes.emplace_back(name, [this, name, value] { fDatabase->SetConfigValue(name, value); });
    };
    auto station = [&](const QString& name, const QString& value) {
      writes.emplace_back(name, [this, name, value] { fDatabase->SetStationConfigValue(name, value); });
    };
    Ref<IStrings> separations = TStringsAdapter::Create();
    // The settings are turned into name and value pairs by the counterpart of
    // LoadSchedulerSettings, so the keys are not repeated here. They are written on each OK,
    // changed or not.
    SaveSchedulerSettings(fSchedulerSettingsForm->GetSettings(), *separations);
    for (int i = 0; i < separations->GetCount(); ++i) global(separations->GetName(i), separations->GetValueFromIndex(i));
    // The key comes from the enum's description instead of a constant. The box is hidden, so this
    // writes back the value LoadValues read.
    global(DescribeEnum(TDBSchedulerOption{}).Key(int(dbsoDummy)), OnOff(cbDummy->isChecked()));
    if (standardChanged) global(kStandardAttributes, standardText);
    if (playlistChanged) global(kPlaylistAttributes, playlistText);
    global(kArchivedFilenamesAttribute, cbArchivedFilenamesAttribute->currentText());
    const QDate reference = dtWeekReference->date();
    // The parts are padded with zeros to a fixed width, so January 7, 2024 is written as
    // 2024-01-07, the ISO form that ISOToDate is given on loading.
    global(kWeekReference,
           FillS(QStringLiteral("%s-%s-%s"), {QStringLiteral("%1").arg(reference.year(), 4, 10, QLatin1Char('0')),
                                             QStringLiteral("%1").arg(reference.month(), 2, 10, QLatin1Char('0')),
                                             QStringLiteral("%1").arg(reference.day(), 2, 10, QLatin1Char('0'))}));
    global(kArtistGroups, fArtistGroups->AsJSon(false, true));
    global(kAutoCreateErrorItem, OnOff(cbAutoCreateErrorItem->isChecked()));
    global(kAutoCreateErrorItemFolder, ChosenFolder(cbAutoCreateErrorItemFolder));
    Ref<IConfigValues> imports = fImportSettings->GetConfig();
    for (int i = 0; i < imports->GetCount(); ++i) global(kImport + imports->GetName(i), imports->GetValueFromIndex(i));
    station(kImportSettingsOverride, OnOff(cbImportSettingsOverride->isChecked()));
    Ref<IConfigValues> stationImports = fStationImportSettings->GetConfig();
    // The station's import settings are written even while the override is off, so they are still
    // there when it is switched on again.
    for (int i = 0; i < stationImports->GetCount(); ++i)
      station(kImport + stationImports->GetName(i), stationImports->GetValueFromIndex(i));
    station(kVoiceTrackImportFolder, ChosenFolder(cbVoiceTrackImportFolder));
  }
  QStringList written;
  // Stops at the first failure. Writes done before it stay in the database, which is why the
  // message lists them, and the next OK starts again from the first write.
  for (const auto& [name, write] : writes) {
    try {
      write();
    } catch (const std::exception& e) {
      QString text = FillS(Tr("Writing \"%s\" failed: %s"), {name, QString::fromUtf8(e.what())});
      text += u'\n';
      text += written.isEmpty()
                  ? Tr("Nothing had been written before.")
                  : FillS(Tr("Already written: %s"), {written.join(QStringLiteral(", "))});
      Fail(text);
      return false;
    }
    // Default and station import settings share the same prefix, so one name can occur twice among
    // the writes; the message should list it once.
    if (!written.contains(name)) written << name;
  }
  // What was written is the new starting point: a second OK writes the lists only when changed again.
  fStandardAttributesText = standardText;
  fPlaylistAttributesText = playlistText;
  fSubPlaylistsChanged = false;

  // The restart notice covers storages and stations changed earlier in this dialog as well as the
  // lists written now. Changes to the other settings alone do not bring it up.
  if (fStationsChanged || fStoragesChanged || subPlaylists || standardChanged || playlistChanged)
    QMessageBox::information(
        this, windowTitle(),
        FillS(Tr("You must restart all running %s instances for the changes to take effect."), {GetProductName()}));
  return true;
}

}  // namespace velora
