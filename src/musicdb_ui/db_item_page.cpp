/*
 * Shows and edits what the database keeps about one playlist item: its folders, its date and hour
 * restrictions and its advertising campaigns. DoLoad fetches folders and restrictions from the
 * item's connection, and the handlers then change the controls or the hour mask and raise one
 * change flag per resource. DoSave writes just the flagged resources, after checking the rights
 * for all of them. fDontUpdate is set while code fills the controls, so that loading does not
 * count as editing. fCanEdit decides whether the controls react and whether anything is saved.
 * SupportsItem must have accepted the item before DoLoad runs, because DoLoad uses the database
 * list without testing it.
 */
#include "musicdb_ui/db_item_page.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QMouseEvent>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "application/database.h"
#include "application/database_list.h"
#include "application/db_errors.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/gui_instance.h"
#include "model/playlist_item.h"
#include "musicdb/db_advertising.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_permissions.h"
#include "musicdb/db_tools.h"
#include "musicdb_ui/select_item_form.h"

namespace velora {

// Checks the planned writes in order and throws at the first one the user lacks the level for. It
// writes nothing itself, so calling it ahead of the first write is what makes "Nothing was saved"
// true.
void CheckItemPageWrites(IDBPermissions& permissions, const std::vector<TDBItemPageWrite>& writes,
                         const std::vector<std::pair<QString, QString>>& stationNames) {
  for (const TDBItemPageWrite& write : writes) {
    try {
      permissions.RequireUserLevel(write.Station, write.Level);
    } catch (const Exception&) {
      // The ID stands in for the name when the station is not in the list. The message of the
      // caught exception is replaced by one that names the station.
      QString name = write.Station;
      for (const auto& [id, caption] : stationNames)
        if (id == write.Station) name = caption;
      throw EMessage(FillS(Tr("You may not change the item's database settings for the station %s. Nothing was saved."),
                           {name}));
    }
  }
}

namespace {

constexpr int kFolderIDRole = Qt::UserRole;

}  // namespace

QString TDBEditPlaylistItemPageForm::ItemPath(const QString& id, const char* resource) {
  // The ID is encoded so that a slash or space in it cannot break the path: "a/b c" with "folders"
  // gives "/items/a%2Fb%20c/folders". Both values go into a single arg() call, because a second
  // call would take the "%2" of an encoded "%2F" for a placeholder.
  return QStringLiteral("/items/%1/%2").arg(QString::fromLatin1(QUrl::toPercentEncoding(id)), QLatin1String(resource));
}

const TClassInfo& TDBEditPlaylistItemPageForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm>(
      {ClassIDAttribute(QStringLiteral("DB")), ClassDescriptionAttribute(QStringLiteral("Database")),
       ClassPriorityAttribute(98)});
  return info;
}

TDBEditPlaylistItemPageForm::TDBEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance)
    : TBaseEditPlaylistItemPageForm(owner, std::move(instance), ClassInfo()) {
  // The mask must be filled before PaintHours runs at the end of the constructor.
  fRestrictionHours = FilledHourMask(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pcMain = new QTabWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  outer->addWidget(pcMain);
  auto* general = new QWidget(pcMain);
  general->setObjectName(QStringLiteral("tsGeneral"));
  pcMain->addTab(general, Tr("General/Music"));
  auto* layout = new QHBoxLayout(general);

  auto* folders = new QGroupBox(Tr("Folder Assignment"), general);
  auto* folderLayout = new QVBoxLayout(folders);
  tvFolders = new QTreeWidget(folders);
  tvFolders->setObjectName(QStringLiteral("tvFolders"));
  tvFolders->setHeaderHidden(true);
  folderLayout->addWidget(tvFolders);
  layout->addWidget(folders, 1);
  // This signal also fires when code sets a check state, so FolderChanged is entered during
  // loading and from within itself; fDontUpdate tells those calls from a user's click.
  connect(tvFolders, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) { FolderChanged(node); });

  auto* right = new QVBoxLayout;
  gbSettings = new QGroupBox(Tr("Settings"), general);
  auto* settings = new QGridLayout(gbSettings);
  // Builds one row of check box, date and time, and hands the widgets back through the reference
  // parameters. The date and time take their object names from the box, as in "cbNotBeforeDate"
  // and "cbNotBeforeTime".
  auto picker = [&](int row, const char* caption, const char* box, QCheckBox*& oBox, QDateEdit*& oDate,
                    QTimeEdit*& oTime) {
    oBox = new QCheckBox(Tr(caption), gbSettings);
    oBox->setObjectName(QString::fromLatin1(box));
    oDate = new QDateEdit(gbSettings);
    oDate->setObjectName(QString::fromLatin1(box) + QStringLiteral("Date"));
    oDate->setCalendarPopup(true);
    oTime = new QTimeEdit(gbSettings);
    oTime->setObjectName(QString::fromLatin1(box) + QStringLiteral("Time"));
    oTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    settings->addWidget(oBox, row, 0);
    settings->addWidget(oDate, row, 1);
    settings->addWidget(oTime, row, 2);
    // The enabling of the date and time must follow the box during loading too, so only the change
    // flag depends on fDontUpdate.
    connect(oBox, &QCheckBox::toggled, this, [this] {
      UpdateRestrictionControls();
      if (!fDontUpdate) fRestrictionsChanged = true;
    });
    auto changed = [this] {
      if (!fDontUpdate) fRestrictionsChanged = true;
    };
    connect(oDate, &QDateEdit::dateChanged, this, changed);
    connect(oTime, &QTimeEdit::timeChanged, this, changed);
  };
  picker(0, "Don't schedule before", "cbNotBefore", cbNotBefore, dtNotBeforeDate, dtNotBeforeTime);
  picker(1, "Don't schedule after", "cbNotAfter", cbNotAfter, dtNotAfterDate, dtNotAfterTime);
  cbAllStations = new QCheckBox(Tr("Apply date and hour restrictions to all stations"), gbSettings);
  cbAllStations->setObjectName(QStringLiteral("cbAllStations"));
  settings->addWidget(cbAllStations, 2, 0, 1, 3);
  // Writing the same restrictions to more stations is a change of its own.
  connect(cbAllStations, &QCheckBox::toggled, this, [this] {
    if (!fDontUpdate) fRestrictionsChanged = true;
  });
  right->addWidget(gbSettings);

  auto* hours = new QGroupBox(Tr("Hour Restrictions"), general);
  auto* hourLayout = new QVBoxLayout(hours);
  // One row per hour; column 0 holds the hour label and columns 1 to 7 the days from Monday to
  // Sunday, following Qt's day numbers.
  sgHours = new QTableWidget(24, 8, hours);
  sgHours->setObjectName(QStringLiteral("sgHours"));
  sgHours->verticalHeader()->hide();
  sgHours->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgHours->setSelectionMode(QAbstractItemView::NoSelection);
  sgHours->setFocusPolicy(Qt::NoFocus);
  QStringList headers{QString()};
  const QLocale locale;
  for (int day = 1; day <= 7; ++day) headers << locale.dayName(day, QLocale::ShortFormat).left(1);
  sgHours->setHorizontalHeaderLabels(headers);
  sgHours->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  sgHours->horizontalHeader()->setSectionsClickable(true);
  sgHours->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  sgHours->verticalHeader()->setMinimumSectionSize(1);
  // PaintHours and the click handlers expect a cell at each position, so all 192 are created here,
  // once, before the first painting.
  for (int hour = 0; hour < 24; ++hour)
    for (int column = 0; column < 8; ++column) {
      auto* cell = new QTableWidgetItem(column == 0 ? QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')) : QString());
      cell->setTextAlignment(Qt::AlignCenter);
      sgHours->setItem(hour, column, cell);
    }
  // Shift changes what a click on an hour does; the click signal does not say, the press does.
  sgHours->viewport()->installEventFilter(this);
  connect(sgHours, &QTableWidget::cellClicked, this, [this](int row, int column) { HourCellClicked(row, column); });
  connect(sgHours->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { DayHeaderClicked(column); });
  hourLayout->addWidget(sgHours);
  right->addWidget(hours, 1);
  layout->addLayout(right, 1);
  PaintHours();
  // The advertising tab has to come after the general one, since DoLoad shows and hides it as tab
  // 1.
  BuildAdvertisingTab();
}

TDBEditPlaylistItemPageForm::~TDBEditPlaylistItemPageForm() = default;

bool TDBEditPlaylistItemPageForm::eventFilter(QObject* watched, QEvent* event) {
  // The table emits its click while handling the release, and a filter sees the event before the
  // widget does. HourCellClicked therefore finds the modifiers of the click it is handling.
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
    fClickModifiers = static_cast<QMouseEvent*>(event)->modifiers();
  // Releasing the mouse on the enabled reminder field opens the item selection in place of the
  // field's own handling; CampaignEdited runs only if the selection reports a choice.
  if (watched == edReminder && event->type() == QEvent::MouseButtonRelease && edReminder->isEnabled() && fDatabase) {
    if (SelectItemReference(Instance(), fDatabase, edReminder, fCampaignReminder, nullptr, this)) CampaignEdited();
    return true;
  }
  return TBaseEditPlaylistItemPageForm::eventFilter(watched, event);
}

bool TDBEditPlaylistItemPageForm::SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>&) {
  IInstanceServices* services = GuiServices(Instance());
  Ref<IDatabaseList> databases = services ? services->GetDatabases() : nullptr;
  // The tests run from cheap to specific: an item without a database ID, or a session without a
  // database list, is turned down before any lookup. The page then needs a connected database
  // connection whose options do not disable the tab.
  if (!item || !databases || item->GetDatabase().isEmpty()) return false;
  auto connection = std::dynamic_pointer_cast<IDBConnection>(databases->FindByUniqueID(item->GetDatabase()));
  return connection && connection->GetState() == TDatabaseState::dsConnected &&
         !connection->GetOptions().Contains(TDBOption::dboDisableSchedulingTab);
}

// Flags raised without the right to edit do not count, matching DoSave, which writes nothing in
// that case.
bool TDBEditPlaylistItemPageForm::HasUnsavedEdits() { return fCanEdit && (fFoldersChanged || fRestrictionsChanged || fCampaignsChanged); }

// An unknown station is shown by its ID, so messages never lack a name.
QString TDBEditPlaylistItemPageForm::StationName(const QString& id) const {
  for (const auto& [station, name] : fStations)
    if (station == id) return name;
  return id;
}

// --- loading -------------------------------------------------------------------------------------

void TDBEditPlaylistItemPageForm::DoLoad() {
  IInstanceServices* services = GuiServices(Instance());
  fDatabase = std::dynamic_pointer_cast<TBaseDBConnection>(services->GetDatabases()->FindByUniqueID(fItem->GetDatabase()));
  fDatabaseID = fItem->GetDatabaseID();
  fFoldersChanged = fRestrictionsChanged = fCampaignsChanged = false;
  // With any other kind of connection the page loads nothing, and DoSave returns early for the
  // same reason.
  if (!fDatabase) return;
  // Levels are compared by their numeric order, so ulManager and everything above it may edit. The
  // flag covers the folders as well as the restrictions.
  fCanEdit = int(fDatabase->GetPermissions()->GetUserLevel()) >= int(ulManager);
  fStations.clear();
  Ref<IStrings> stations = fDatabase->GetStations();
  for (int i = 0; i < stations->GetCount(); ++i) {
    const QString line = stations->GetItem(i);
    // A line such as "3=North" gives the ID "3" and the name "North"; only the first equals sign
    // separates. Without one, indexOf returns -1, left(-1) yields the whole line, and the line
    // serves as both ID and name.
    const qsizetype equals = line.indexOf(u'=');
    fStations.emplace_back(line.left(equals), equals < 0 ? line : line.mid(equals + 1));
  }
  LoadFolders();
  LoadRestrictions();
  // Without the advertising module the page is the general content alone.
  const bool advertising = fDatabase->AdvertisingModuleAvailable();
  pcMain->setTabVisible(1, advertising);
  pcMain->tabBar()->setVisible(advertising);
  pcMain->setCurrentIndex(0);
  fAdvertisingPageWasShown = false;
  fCampaignsChanged = false;
}

void TDBEditPlaylistItemPageForm::LoadFolders() {
  // Building the tree fires itemChanged for the new nodes; without this flag the page would look
  // edited straight after loading.
  fDontUpdate = true;
  tvFolders->clear();
  // The root node is kept in fFolderRootNode but not shown; its subfolders become the top level of
  // the tree.
  fFolderRootNode = BuildFolderTree(fDatabase->GetFolders({}), false);
  Ref<IPersistentArray> answer =
      fDatabase->ProcessRequest(QStringLiteral("GET"), ItemPath(fDatabaseID, "folders"), {}, nullptr, nullptr)->AsArray();
  QStringList itemFolders;
  for (int i = 0; i < answer->GetCount(); ++i) {
    Ref<IPersistentStorage> value = answer->GetItem(i);
    // String entries are taken without their quotes and other values as their JSON text, so a
    // numeric 12 becomes "12" and can be compared with a folder ID.
    auto text = std::dynamic_pointer_cast<IPersistentString>(value);
    itemFolders << (text ? text->GetValue() : value->AsJSon(false, true));
  }
  for (const auto& folder : fFolderRootNode->Subfolders) AddFolderNodes(*folder, nullptr, itemFolders);
  fFoldersChanged = false;
  fDontUpdate = false;
}

// Adds the folder and then, recursively, its subfolders below it. The parent is null for the top
// level, where the node goes directly into the tree.
void TDBEditPlaylistItemPageForm::AddFolderNodes(TDBFolderTreeNode& folder, QTreeWidgetItem* parent,
                                                 const QStringList& itemFolders) {
  auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvFolders);
  node->setText(0, folder.Name);
  node->setData(0, kFolderIDRole, folder.ID);
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
  // Without the enabled flag a node still shows its check but cannot be toggled, which makes the
  // tree read-only.
  if (fCanEdit) flags |= Qt::ItemIsEnabled;
  node->setFlags(flags);
  const bool contains = itemFolders.contains(folder.ID);
  node->setCheckState(0, contains ? Qt::Checked : Qt::Unchecked);
  // Only the ancestors are opened, so each assigned folder is visible while the rest of the tree
  // stays collapsed.
  if (contains)
    for (QTreeWidgetItem* up = parent; up; up = up->parent()) up->setExpanded(true);
  for (const auto& child : folder.Subfolders) AddFolderNodes(*child, node, itemFolders);
  // Loaded checks show their ancestors mixed, as a check by hand would.
  if (contains) FolderChanged(node);
}

// Brings the ancestors in line with a changed node. Checked means the item is in that very folder,
// and partially checked means only that something below is marked. Checking B under A turns an
// unchecked A partial; unchecking B clears A again unless another child is still marked.
void TDBEditPlaylistItemPageForm::FolderChanged(QTreeWidgetItem* node) {
  // Each setCheckState below enters this function again through the signal. The nested calls see
  // fDontUpdate set and restore it to true, so only the outermost call, made by a user's click,
  // raises fFoldersChanged.
  const bool wasUpdating = fDontUpdate;
  fDontUpdate = true;
  if (node->checkState(0) == Qt::Checked) {
    for (QTreeWidgetItem* up = node->parent(); up; up = up->parent())
      if (up->checkState(0) != Qt::Checked) up->setCheckState(0, Qt::PartiallyChecked);
  } else {
    // The walk begins at the node itself, because an unchecked folder with marked subfolders has
    // to become partial. It stops at a checked ancestor, whose own assignment does not depend on
    // its children.
    for (QTreeWidgetItem* current = node; current && current->checkState(0) != Qt::Checked; current = current->parent()) {
      bool childMarked = false;
      for (int i = 0; i < current->childCount() && !childMarked; ++i)
        childMarked = current->child(i)->checkState(0) != Qt::Unchecked;
      if (childMarked) {
        current->setCheckState(0, Qt::PartiallyChecked);
        // This node stays marked, so nothing changes for the folders above it.
        break;
      }
      current->setCheckState(0, Qt::Unchecked);
    }
  }
  fDontUpdate = wasUpdating;
  if (!fDontUpdate) fFoldersChanged = true;
}

void TDBEditPlaylistItemPageForm::LoadRestrictions() {
  fDontUpdate = true;
  Ref<IPersistentObject> answer =
      fDatabase->ProcessRequest(QStringLiteral("GET"), ItemPath(fDatabaseID, "restrictions"), {}, nullptr, nullptr)
          ->AsObject();
  fRestrictionHours = StringToHourMask(answer->FindString(QStringLiteral("Hours"), {}), true);
  // The keys here are the ones RestrictionObject writes, so both places must be changed together.
  auto moment = [&](const char* key) { return ISOToDateTime(answer->FindString(QString::fromLatin1(key), {}), 0); };
  ShowMoment(moment("NotBefore"), QDate::currentDate(), cbNotBefore, dtNotBeforeDate, dtNotBeforeTime);
  ShowMoment(moment("NotAfter"), QDate::currentDate(), cbNotAfter, dtNotAfterDate, dtNotAfterTime);
  cbAllStations->setVisible(fStations.size() > 1);
  // The box starts unchecked for each loaded item, so writing to all stations has to be chosen
  // anew.
  cbAllStations->setChecked(false);
  UpdateRestrictionControls();
  PaintHours();
  fRestrictionsChanged = false;
  fDontUpdate = false;
}

// The date and time fields are usable only while their box is checked, so this has to run after
// each change of the boxes or of fCanEdit.
void TDBEditPlaylistItemPageForm::UpdateRestrictionControls() {
  cbAllStations->setEnabled(fCanEdit);
  cbNotBefore->setEnabled(fCanEdit);
  cbNotAfter->setEnabled(fCanEdit);
  dtNotBeforeDate->setEnabled(fCanEdit && cbNotBefore->isChecked());
  dtNotBeforeTime->setEnabled(fCanEdit && cbNotBefore->isChecked());
  dtNotAfterDate->setEnabled(fCanEdit && cbNotAfter->isChecked());
  dtNotAfterTime->setEnabled(fCanEdit && cbNotAfter->isChecked());
  sgHours->setEnabled(fCanEdit);
}

// --- the hour grid -------------------------------------------------------------------------------

void TDBEditPlaylistItemPageForm::PaintHours() {
  // Draws the whole grid from fRestrictionHours, which is indexed by day and then hour, while the
  // table is indexed by hour and then column. The mask entry [0][13], Monday at 13, is therefore
  // row 13, column 1.
  static const QColor allowed(0x9C, 0xD6, 0x9C), blocked(0xE6, 0x8A, 0x8A);
  for (int hour = 0; hour < 24; ++hour)
    for (int day = 0; day < 7; ++day) {
      QTableWidgetItem* cell = sgHours->item(hour, day + 1);
      const bool on = fRestrictionHours[day][hour];
      cell->setBackground(on ? allowed : blocked);
      cell->setText(on ? QStringLiteral("\u2713") : QStringLiteral("\u2715"));
      cell->setData(Qt::UserRole, on);
    }
}

// A negative day or hour means all of them: (-1, 8, true) allows hour 8 on all seven days, (2, -1,
// false) blocks the whole of Wednesday, and (-1, -1, false) blocks the week. Callers repaint and
// set the change flag themselves.
void TDBEditPlaylistItemPageForm::SetHours(int day, int hour, bool value) {
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h)
      if ((day < 0 || d == day) && (hour < 0 || h == hour)) fRestrictionHours[d][h] = value;
}

// A click on a day cell flips that hour. A click on the hour label acts on the hour across the
// week, and with Shift leaves it as the only hour allowed.
void TDBEditPlaylistItemPageForm::HourCellClicked(int row, int column) {
  if (!fCanEdit || row < 0 || row >= 24) return;
  if (column > 0) {
    fRestrictionHours[column - 1][row] = !fRestrictionHours[column - 1][row];
  } else if (fClickModifiers & Qt::ShiftModifier) {
    // The whole week is blocked first and the clicked row allowed afterwards; the other order
    // would block the row again.
    SetHours(-1, -1, false);
    SetHours(-1, row, true);
  } else {
    // The row is blocked only if it is allowed on all seven days. With six days allowed, the first
    // click adds the seventh and the next click blocks all of them.
    bool all = true;
    for (int day = 0; day < 7; ++day) all = all && fRestrictionHours[day][row];
    SetHours(-1, row, !all);
  }
  fRestrictionsChanged = true;
  PaintHours();
}

void TDBEditPlaylistItemPageForm::DayHeaderClicked(int column) {
  if (!fCanEdit || column < 0 || column > 7) return;
  // Column 0 has no day of its own, so its header switches the whole week; column 1 becomes day 0,
  // Monday.
  const int day = column - 1;  // -1: every day
  // As with the hour labels, a partly allowed day is first filled completely and is blocked only
  // by a further click.
  bool all = true;
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h)
      if (day < 0 || d == day) all = all && fRestrictionHours[d][h];
  SetHours(day, -1, !all);
  fRestrictionsChanged = true;
  PaintHours();
}

// --- saving --------------------------------------------------------------------------------------

QStringList TDBEditPlaylistItemPageForm::CheckedFolders() const {
  // Collects the IDs from the top down, each folder before its subfolders. Partially checked
  // folders are left out, since the item is not assigned to them itself.
  QStringList ids;
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* node) {
    if (node->checkState(0) == Qt::Checked) ids << node->data(0, kFolderIDRole).toString();
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  for (int i = 0; i < tvFolders->topLevelItemCount(); ++i) walk(tvFolders->topLevelItem(i));
  return ids;
}

// Contains all three keys each time, with null for an unset restriction, so the object describes
// the complete state and not just what was edited.
Ref<IPersistentObject> TDBEditPlaylistItemPageForm::RestrictionObject() const {
  Ref<IPersistentObject> object = CreatePersistentObject();
  const QString hours = HourMaskToString(fRestrictionHours, true);
  if (hours.isEmpty())
    object->SetNull(QStringLiteral("Hours"));
  else
    object->SetString(QStringLiteral("Hours"), hours);
  auto moment = [&](const char* key, QCheckBox* box, QDateEdit* date, QTimeEdit* time) {
    if (box->isChecked())
      object->SetString(QString::fromLatin1(key), DateTimeToISO(false, PickedMoment(box, date, time)));
    else
      object->SetNull(QString::fromLatin1(key));
  };
  moment("NotBefore", cbNotBefore, dtNotBeforeDate, dtNotBeforeTime);
  moment("NotAfter", cbNotAfter, dtNotAfterDate, dtNotAfterTime);
  return object;
}

// Works in three steps: it lists the stations and levels the edits need, checks them all, and then
// writes folders, restrictions and campaigns in that order. Failures leave as an EMessage.
void TDBEditPlaylistItemPageForm::DoSave() {
  // The dialog also saves its pages to compare states; the database is written only when it
  // applies them, and never without the rights to.
  if (!IsApplying() || !fCanEdit || !fDatabase) return;
  if (!fFoldersChanged && !fRestrictionsChanged && !fCampaignsChanged) return;
  const QString ownStation = fDatabase->GetStation();
  // Stays empty when the restrictions were not edited, and the write step below uses that as its
  // test.
  QStringList restrictionStations;
  if (fRestrictionsChanged) {
    // The box is offered with more than one station (whether its tab is showing or not).
    if (fStations.size() > 1 && cbAllStations->isChecked())
      for (const auto& [id, name] : fStations) restrictionStations << id;
    else
      restrictionStations << ownStation;
  }
  // One entry per planned write, each with the level it needs: folders ask for ulFolderManager,
  // restrictions and campaigns for ulManager. A new kind of write needs its entry here, or it
  // would skip the check made in advance.
  std::vector<TDBItemPageWrite> writes;
  if (fFoldersChanged) writes.push_back({ownStation, ulFolderManager});
  for (const QString& station : restrictionStations) writes.push_back({station, ulManager});
  if (fCampaignsChanged) writes.push_back({ownStation, ulManager});
  CheckItemPageWrites(*fDatabase->GetPermissions(), writes, fStations);

  // The resources are written one after the other; a failure says what is already stored, and
  // the page keeps every edit so that the dialog stays open with them.
  QStringList written;
  // Only builds the exception; the callers throw it. `written` is captured by reference, so the
  // text lists whatever was stored up to the moment of the failure.
  auto failed = [&](const QString& message) {
    QString text = message;
    if (!written.isEmpty())
      text += QStringLiteral("\n\n") + FillS(Tr("Already saved: %s."), {written.join(QStringLiteral(", "))});
    return EMessage(text);
  };
  try {
    if (fFoldersChanged) {
      Ref<IPersistentArray> folders = CreatePersistentArray();
      // The full list of checked folders is sent, not the difference, so an empty array is what
      // goes out when nothing is checked.
      for (const QString& id : CheckedFolders()) folders->AddString(id);
      fDatabase->ProcessRequest(QStringLiteral("PUT"), ItemPath(fDatabaseID, "folders"), {}, folders, nullptr);
      // Cleared as soon as the request has succeeded, so that a second attempt after a later
      // failure does not send the folders again.
      fFoldersChanged = false;
      written << Tr("folders");
    }
    if (!restrictionStations.isEmpty()) {
      const Ref<IPersistentObject> restrictions = RestrictionObject();
      // Each station receives the same restrictions object in a request of its own, so some
      // stations may be written when a later one fails.
      for (const QString& station : restrictionStations) {
        fDatabase->ProcessRequestForStation(station, QStringLiteral("PUT"), ItemPath(fDatabaseID, "restrictions"),
                                            {}, restrictions, nullptr);
        written << FillS(Tr("restrictions for %s"), {StationName(station)});
      }
      // Cleared only after the last station. If the second of three fails, the message names the
      // first as saved, and the next attempt writes all three again.
      fRestrictionsChanged = false;
    }
    if (fCampaignsChanged) {
      Ref<IPersistentArray> campaigns = CreatePersistentArray();
      // Sends all campaigns of the item together, including those that were not edited.
      for (const auto& campaign : fCampaigns) campaigns->Add(campaign->Save(false));
      fDatabase->ProcessRequest(QStringLiteral("PUT"), ItemPath(fDatabaseID, "campaigns"), {}, campaigns, nullptr);
      fCampaignsChanged = false;
    }
  } catch (const EDBBackendException& e) {
    // Backend errors have their own handler so that the user reads their Content; other exceptions
    // supply Message().
    throw failed(e.Content);
  } catch (const Exception& e) {
    throw failed(e.Message());
  }
}

// Empties the page once its item is let go. The change flags are reset so that HasUnsavedEdits
// reports nothing for it, and fCurrentCampaign is cleared before the list and fCampaigns are
// emptied, so that it does not refer to a campaign already dropped.
void TDBEditPlaylistItemPageForm::DoRelease() {
  tvFolders->clear();
  fFolderRootNode.reset();
  fFoldersChanged = fRestrictionsChanged = fCampaignsChanged = false;
  fAdvertisingPageWasShown = false;
  fCurrentCampaign = nullptr;
  lvCampaigns->clear();
  fCampaigns.clear();
}

}  // namespace velora
