/*
 * Shows and edits which template applies to which hour of the week, as a table of 24 hours by 7
 * days. Three tab bars choose the sub-playlist, the template kind and the condition, and together
 * they select the part of the assignments in memory that the table displays. Edits change that
 * memory and then redraw the cells from it, so the cells themselves hold no data of their own.
 * EditTemplateAssignments wraps the dialog: it loads the grids from the database, shows the window
 * and writes them back after OK. Import and export work on the grid of the chosen sub-playlist and
 * kind.
 */
#include "musicdb_ui/db_admin_template_grid.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <stdexcept>

#include "application/text_format.h"
#include "editors/item/editor_file_dialogs.h"
#include "framework/exception.h"
#include "framework/persistent_storage.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "gui/config_page_controls.h"
#include "gui/gui_layout.h"
#include "musicdb/db_templates.h"
#include "musicdb_ui/db_admin_templates.h"

namespace velora {

namespace {

constexpr int kHourColumnWidth = 60;
// A lower bound, as the constructor takes the larger of this and the font height plus 4: a font 20
// pixels high gives rows of 24.
constexpr int kRowHeight = 18;
// Monday has index 0, the same as in the assignment grids. In the table the days are one column
// further right, and in stored entries they count from 1.
const char* const kDayNames[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
// The display colours of the template lists, in list order, over and over.
const QColor kTemplateColors[] = {QColor(255, 0, 0), QColor(0, 128, 0), QColor(128, 0, 128), QColor(128, 128, 0),
                                  QColor(0, 0, 0)};

// The kind is used directly as an index, so the order of the routes has to follow the values of
// akHour and akMusic. EditTemplateAssignments relies on the same order.
const QString& RouteOf(TAssignmentKind iKind) {
  static const QString routes[2] = {QStringLiteral("/templates/hour/items"),
                                    QStringLiteral("/templates/music/items")};
  return routes[iKind];
}

}  // namespace

// Turns a grid into a list of entries sorted by condition, day and hour. Days are stored from 1
// and hours from 0: the slot [day 2][hour 13] becomes Day 3, Hour 13, which is Wednesday at one in
// the afternoon.
Ref<IPersistentArray> SaveTemplateAssignments(const TDBTemplateAssignmentGrid& iGrid) {
  Ref<IPersistentArray> result = CreatePersistentArray();
  for (int condition = 0; condition < kDBAssignmentConditionCount; ++condition)
    for (int day = 0; day < 7; ++day)
      for (int hour = 0; hour < 24; ++hour) {
        const QString& id = iGrid[size_t(condition)][size_t(day)][size_t(hour)];
        // Free slots are left out, so a slot that is absent from the list has no assignment, and
        // an empty grid gives an empty list.
        if (id.isEmpty()) continue;
        Ref<IPersistentObject> entry = result->AddObject();
        entry->SetString(QStringLiteral("Condition"),
                         TEnum<TDBTemplateAssignmentCondition>::ToKey(TDBTemplateAssignmentCondition(condition)));
        entry->SetInteger(QStringLiteral("Day"), day + 1);
        entry->SetInteger(QStringLiteral("Hour"), hour);
        entry->SetString(QStringLiteral("Template"), id);
      }
  return result;
}

const TClassInfo& TDBAdminTemplateGridForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBAdminTemplateGridForm, TBaseDBForm>({});
  return info;
}

// Builds the table and loads the template names, but knows no sub-playlists yet. Until
// SetSubPlaylists is called, Current() answers with an empty grid.
TDBAdminTemplateGridForm::TDBAdminTemplateGridForm(QWidget* owner, Ref<TBaseDBConnection> database,
                                                   Ref<IInstanceData> instance)
    : TBaseDBForm(owner, std::move(database), std::move(instance), ClassInfo()) {
  setWindowFlags(Qt::Dialog);
  setWindowTitle(Tr("Template Assignments"));
  auto* layout = new QVBoxLayout(this);
  tcSubPlaylists_ = Named(new QTabBar(this), "tcSubPlaylists");
  tcKind_ = Named(new QTabBar(this), "tcKind");
  // The order of these two tabs counts: the other methods take index 1 as the music templates and
  // anything else as the hour templates.
  tcKind_->addTab(Tr("Hour Template"));
  tcKind_->addTab(Tr("Music Template"));
  layout->addWidget(tcSubPlaylists_);
  layout->addWidget(tcKind_);

  // The row number is the hour. Column 0 holds the hour's label and columns 1 to 7 the days, so a
  // day index is the column minus 1.
  fGrid = Named(new QTableWidget(24, 8, this), "grdAssignments");
  QStringList headers{Tr("Hour")};
  for (const char* day : kDayNames) headers << Tr(day);
  fGrid->setHorizontalHeaderLabels(headers);
  fGrid->verticalHeader()->hide();
  fGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  fGrid->verticalHeader()->setDefaultSectionSize(std::max(kRowHeight, fontMetrics().height() + 4));
  // The hour column keeps its width; the days share the rest (less a scroll bar while one shows).
  fGrid->horizontalHeader()->setMinimumSectionSize(20);
  // Setting the mode without a section applies it to all of them, so the fixed mode of column 0
  // has to come afterwards or it would be overwritten.
  fGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  fGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
  fGrid->setColumnWidth(0, kHourColumnWidth);
  fGrid->horizontalHeader()->setSectionsClickable(false);
  fGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  fGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fGrid->setWordWrap(false);
  // Every cell gets its item here, which is why ShowCells can use item() without checking for
  // null.
  for (int hour = 0; hour < 24; ++hour) {
    auto* hourCell = new QTableWidgetItem(QString::number(hour));
    // Without the selectable flag the hour labels stay out of what the user selects with the
    // mouse.
    hourCell->setFlags(Qt::ItemIsEnabled);
    hourCell->setBackground(palette().button());
    fGrid->setItem(hour, 0, hourCell);
    for (int day = 1; day <= 7; ++day) {
      auto* cell = new QTableWidgetItem;
      cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      cell->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
      fGrid->setItem(hour, day, cell);
    }
  }
  // Mouse and context menu events arrive at the viewport of a scroll area, not at the table
  // itself, so the filter has to sit there.
  fGrid->viewport()->installEventFilter(this);
  layout->addWidget(fGrid, 1);

  tcConditions_ = Named(new QTabBar(this), "tcConditions");
  tcConditions_->setExpanding(false);
  tcConditions_->setUsesScrollButtons(true);
  // The tabs are added in the order of the condition values, because the tab index is later used
  // directly as the first index into a grid.
  for (int condition = 0; condition < kDBAssignmentConditionCount; ++condition)
    tcConditions_->addTab(
        Translate(TEnum<TDBTemplateAssignmentCondition>::ToCaption(TDBTemplateAssignmentCondition(condition))));
  layout->addWidget(tcConditions_);
  auto* hint = new QLabel(Tr("To change an assignment, select one or more slots and then right-click your selection."),
                          this);
  hint->setWordWrap(true);
  layout->addWidget(hint);

  auto* buttons = new QHBoxLayout;
  auto* import = Named(new QPushButton(Tr("Import..."), this), "btnImport");
  auto* exportButton = Named(new QPushButton(Tr("Export..."), this), "btnExport");
  btnOk_ = Named(new QPushButton(Tr("OK"), this), "btnOk");
  auto* cancel = Named(new QPushButton(Tr("Cancel"), this), "btnCancel");
  btnOk_->setDefault(true);
  buttons->addWidget(import);
  buttons->addWidget(exportButton);
  buttons->addStretch(1);
  buttons->addWidget(btnOk_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(import, &QPushButton::clicked, this, [this] { ImportClick(); });
  connect(exportButton, &QPushButton::clicked, this, [this] { ExportClick(); });
  connect(btnOk_, &QPushButton::clicked, this, [this] { CloseModal(mrOk); });
  connect(cancel, &QPushButton::clicked, this, [this] { CloseModal(mrCancel); });
  // Connected after the fixed tabs exist: a tab bar emits currentChanged for its first tab, which
  // would otherwise redraw the table while the window is still being built.
  for (QTabBar* tabs : {tcSubPlaylists_, tcKind_, tcConditions_})
    connect(tabs, &QTabBar::currentChanged, this, [this] { ShowCells(); });

  FillTemplates(akHour, RouteOf(akHour));
  FillTemplates(akMusic, RouteOf(akMusic));
  FitToScreen(this, QSize(820, 620));
}

// The colour follows from the position in the list, modulo the five colours. The seventh template
// has index 6, and 6 % 5 = 1 gives it the second colour, the green one. Without a database the
// list stays empty.
void TDBAdminTemplateGridForm::FillTemplates(TAssignmentKind iKind, const QString& iRoute) {
  std::vector<TTemplateEntry>& list = fTemplates[iKind];
  list.clear();
  if (!fDatabase) return;
  try {
    Ref<IPersistentArray> answer = fDatabase->ProcessRequest(QStringLiteral("GET"), iRoute, {}, nullptr, nullptr)->AsArray();
    for (int i = 0; answer && i < answer->GetCount(); ++i) {
      Ref<IPersistentObject> entry = answer->GetItem(i)->AsObject();
      list.push_back({entry->FindString(QStringLiteral("ID"), {}), entry->FindString(QStringLiteral("Name"), {}),
                      kTemplateColors[list.size() % std::size(kTemplateColors)]});
    }
  } catch (const std::exception& e) {
    // The grid still shows and keeps the assignments; their names are missing.
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
  }
}

// Grids already set keep their place by index when the number of names changes; surplus ones are
// dropped and added ones start empty.
void TDBAdminTemplateGridForm::SetSubPlaylists(const QStringList& iNames) {
  fSubPlaylistNames = iNames;
  fAssignments.resize(size_t(iNames.size()));
  // Removing and adding tabs changes the current index several times. The blocker holds those
  // signals back, and the single ShowCells at the end draws the final state.
  const QSignalBlocker blocker(tcSubPlaylists_);
  while (tcSubPlaylists_->count() > 0) tcSubPlaylists_->removeTab(0);
  for (const QString& name : iNames) tcSubPlaylists_->addTab(name);
  ShowCells();
}

// SetSubPlaylists has to come first, since it decides how many indexes are valid; an index outside
// that range throws. The redraw also happens when the grid set is not the one on display.
void TDBAdminTemplateGridForm::SetAssignment(int iSubPlaylist, TAssignmentKind iKind,
                                             const TDBTemplateAssignmentGrid& iGrid) {
  if (iSubPlaylist < 0 || size_t(iSubPlaylist) >= fAssignments.size())
    throw std::out_of_range("sub-playlist index out of range");
  fAssignments[size_t(iSubPlaylist)][iKind] = iGrid;
  ShowCells();
}

// The result refers to the form's own data, so it must not be used after the form is gone or after
// SetSubPlaylists has resized the list.
const TDBTemplateAssignmentGrid& TDBAdminTemplateGridForm::GetAssignment(int iSubPlaylist,
                                                                        TAssignmentKind iKind) const {
  if (iSubPlaylist < 0 || size_t(iSubPlaylist) >= fAssignments.size())
    throw std::out_of_range("sub-playlist index out of range");
  return fAssignments[size_t(iSubPlaylist)][iKind];
}

// Disables OK and nothing else. The methods that change assignments test the flag themselves, so a
// new editing command needs its own test; exporting stays possible.
void TDBAdminTemplateGridForm::SetReadOnly(bool iValue) {
  fReadOnly = iValue;
  btnOk_->setEnabled(!iValue);
}

// The grid the tabs point to, open for changes by the caller.
TDBTemplateAssignmentGrid& TDBAdminTemplateGridForm::Current() {
  static TDBTemplateAssignmentGrid none;
  const int sub = tcSubPlaylists_->currentIndex();
  if (sub < 0 || size_t(sub) >= fAssignments.size()) {
    // The fallback grid is shared between calls and emptied on each use, so something written to
    // it while no sub-playlist is chosen does not turn up in a later call.
    none = {};
    return none;
  }
  return fAssignments[size_t(sub)][tcKind_->currentIndex() == 1 ? akMusic : akHour];
}

// Gives null for an empty ID and for one that is not in the list. The pointer leads into the list
// and holds until FillTemplates fills it again.
const TDBAdminTemplateGridForm::TTemplateEntry* TDBAdminTemplateGridForm::FindTemplate(TAssignmentKind iKind,
                                                                                       const QString& iID) const {
  if (iID.isEmpty()) return nullptr;
  for (const TTemplateEntry& entry : fTemplates[iKind])
    if (entry.ID == iID) return &entry;
  return nullptr;
}

// Redraws all 168 day cells from the chosen grid, whose indexes run condition, day, hour.
// Wednesday at 13 is read from [2][13] and shown in row 13, column 3.
void TDBAdminTemplateGridForm::ShowCells() {
  const TAssignmentKind kind = tcKind_->currentIndex() == 1 ? akMusic : akHour;
  // A tab bar without a current tab reports -1, which the lower bound of 0 turns into a usable
  // index.
  const auto& condition = Current()[size_t(std::max(0, tcConditions_->currentIndex()))];
  for (int hour = 0; hour < 24; ++hour)
    for (int day = 0; day < 7; ++day) {
      QTableWidgetItem* cell = fGrid->item(hour, day + 1);
      // An assignment of a template that no longer exists shows nothing but stays until changed.
      const TTemplateEntry* entry = FindTemplate(kind, condition[size_t(day)][size_t(hour)]);
      cell->setText(entry ? entry->Name : QString());
      // The colour is set for free slots too, because the item would otherwise keep the one from
      // the grid shown before.
      cell->setForeground(entry ? entry->Color : palette().text().color());
    }
}

// An empty ID clears the selected slots, which is how the menu's delete command works. The change
// stays in memory until the dialog is closed with OK.
void TDBAdminTemplateGridForm::AssignSelection(const QString& iTemplateID) {
  if (fReadOnly) return;
  auto& condition = Current()[size_t(std::max(0, tcConditions_->currentIndex()))];
  // The column starts at 1 at the least, as the hour column would give the day index -1. With rows
  // 6 to 8 and columns 2 to 3 selected, hours 6, 7 and 8 of Tuesday and Wednesday are set, six
  // slots in all.
  for (const QTableWidgetSelectionRange& range : fGrid->selectedRanges())
    for (int hour = range.topRow(); hour <= range.bottomRow(); ++hour)
      for (int column = std::max(1, range.leftColumn()); column <= range.rightColumn(); ++column)
        condition[size_t(column - 1)][size_t(hour)] = iTemplateID;
  ShowCells();
}

void TDBAdminTemplateGridForm::ShowMenu(const QPoint& iGlobalPos) {
  // popup() returns at once, so the menu has to outlive this method. It is therefore kept in a
  // member and deleted when the next one is built.
  delete fMenu;
  fMenu = Named(new QMenu(this), "pmAssignment");
  const TAssignmentKind kind = tcKind_->currentIndex() == 1 ? akMusic : akHour;
  QAction* remove = fMenu->addAction(Tr("Delete Assignment"));
  remove->setObjectName(QStringLiteral("miDeleteAssignment"));
  connect(remove, &QAction::triggered, this, [this] { AssignSelection({}); });
  fMenu->addSeparator();
  for (const TTemplateEntry& entry : fTemplates[kind]) {
    // The lambda gets its own copy of the ID, because it runs after the loop and its reference to
    // the entry have ended.
    const QString id = entry.ID;
    connect(fMenu->addAction(entry.Name), &QAction::triggered, this, [this, id] { AssignSelection(id); });
  }
  fMenu->popup(iGlobalPos);
}

// Opens the template assigned to a slot. The hour column, free slots and a dialog that returns no
// name change nothing.
void TDBAdminTemplateGridForm::EditCell(int iRow, int iColumn) {
  if (iRow < 0 || iColumn < 1) return;
  const TAssignmentKind kind = tcKind_->currentIndex() == 1 ? akMusic : akHour;
  const QString id = Current()[size_t(std::max(0, tcConditions_->currentIndex()))][size_t(iColumn - 1)][size_t(iRow)];
  if (id.isEmpty()) return;
  const std::optional<QString> name = EditStoredTemplate(this, kind == akMusic, id, fDatabase, Instance());
  if (!name) return;
  // The name is held in the template list and not in the slots, so one update here renames the
  // template in all cells that show it.
  for (TTemplateEntry& entry : fTemplates[kind])
    if (entry.ID == id) entry.Name = *name;
  ShowCells();
}

// Returning true ends the handling of an event, so the table does not react to a double click or a
// context menu request on its own, not even in read-only mode.
bool TDBAdminTemplateGridForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fGrid->viewport()) {
    if (event->type() == QEvent::ContextMenu) {
      // Read-only: no menu at all.
      if (!fReadOnly) ShowMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
      return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
      if (!fReadOnly) {
        // The event's position is relative to the viewport, which is what indexAt expects. A click
        // beside the rows gives an invalid index and is ignored.
        const QModelIndex index = fGrid->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid()) EditCell(index.row(), index.column());
      }
      return true;
    }
  }
  return TBaseDBForm::eventFilter(watched, event);
}

// Writes the grid of the chosen sub-playlist and kind with all of its conditions. The file does
// not say which sub-playlist or kind it came from, so it can be imported into another
// sub-playlist.
void TDBAdminTemplateGridForm::Export(const QString& iFileName) {
  Ref<ISXMLDocument> document = CreateXMLDoc();
  Ref<ISXMLNode> root = document->CreateElement(QStringLiteral("TemplateAssignments"));
  document->SetDocumentElement(root);
  Ref<IPersistentArray> cells = SaveTemplateAssignments(Current());
  for (int i = 0; i < cells->GetCount(); ++i) {
    Ref<IPersistentObject> cell = cells->GetItem(i)->AsObject();
    Ref<ISXMLNode> element = root->AddChild(QStringLiteral("TemplateAssignment"), {});
    element->SetAttribute(QStringLiteral("Condition"), cell->FindString(QStringLiteral("Condition"), {}));
    element->SetAttribute(QStringLiteral("Day"), QString::number(cell->FindInteger(QStringLiteral("Day"), 0)));
    element->SetAttribute(QStringLiteral("Hour"), QString::number(cell->FindInteger(QStringLiteral("Hour"), 0)));
    element->SetAttribute(QStringLiteral("Template"), cell->FindString(QStringLiteral("Template"), {}));
  }
  document->SaveToFile(iFileName, true);
}

// Replaces the whole chosen grid with the file's content, across all conditions. The entries are
// collected in a separate grid first, so an exception while reading leaves the present assignments
// as they were.
void TDBAdminTemplateGridForm::Import(const QString& iFileName) {
  if (fReadOnly) return;
  Ref<ISXMLDocument> document = CreateXMLDocFromFile(iFileName);
  Ref<ISXMLNode> root = document ? document->GetDocumentElement() : nullptr;
  if (!root || root->GetNodeName() != QLatin1String("TemplateAssignments")) {
    QMessageBox::critical(this, windowTitle(), Tr("Invalid input file."));
    return;
  }
  const TAssignmentKind kind = tcKind_->currentIndex() == 1 ? akMusic : akHour;
  TDBTemplateAssignmentGrid grid;
  bool unknown = false;
  Ref<ISXMLNodeList> elements = root->GetChildNodes();
  for (int i = 0; elements && i < elements->GetCount(); ++i) {
    Ref<ISXMLNode> element = elements->GetItem(i);
    if (!element->IsElement() || element->GetNodeName() != QLatin1String("TemplateAssignment")) continue;
    const auto condition = TEnum<TDBTemplateAssignmentCondition>::FromKey(
        element->GetAttribute(QStringLiteral("Condition")), tacDefault);
    bool ok = false;
    int day = element->GetAttribute(QStringLiteral("Day")).toInt(&ok);
    if (!ok) day = 0;
    // A failed conversion gives 0, which is a valid hour. It is turned into -1 so that an entry
    // without a readable hour is skipped below and does not land at midnight.
    int hour = element->GetAttribute(QStringLiteral("Hour")).toInt(&ok);
    if (!ok) hour = -1;
    if (day < 1 || day > 7 || hour < 0 || hour > 23) continue;
    const QString id = element->GetAttribute(QStringLiteral("Template"));
    // The ID has to belong to the chosen kind, so a file exported from the hour templates does not
    // fill the music grid. Such entries are skipped and reported once at the end.
    if (!FindTemplate(kind, id)) {
      unknown = true;
      continue;
    }
    // Days in the file start at 1 and in the grid at 0. If a slot occurs twice, the later entry
    // wins.
    grid[size_t(condition)][size_t(day - 1)][size_t(hour)] = id;
  }
  // Slots the file does not mention are empty afterwards; nothing is merged with the earlier
  // assignments.
  Current() = grid;
  ShowCells();
  if (unknown)
    QMessageBox::warning(
        this, windowTitle(),
        Tr("The import file contained one or more references to templates that don't exist anymore."));
}

void TDBAdminTemplateGridForm::ImportClick() {
  if (fReadOnly) return;
  const QString file = ExecFileDialog(
      this, {Tr("Import"), QStringLiteral("XML file (*.xml)|*.xml|All files|*.*"), {}, {}, false, "odImport"});
  // An empty name means that no file was chosen.
  if (!file.isEmpty()) RunShowingError(this, {}, [&] { Import(file); });
}

void TDBAdminTemplateGridForm::ExportClick() {
  const QString file =
      ExecFileDialog(this, {Tr("Export"), QStringLiteral("XML File (*.xml)|*.xml"), {}, QStringLiteral("xml"), true,
                            "sdExport"});
  if (!file.isEmpty()) RunShowingError(this, {}, [&] { Export(file); });
}

// Needs a connection, as the database is used without a null check. Returns true when OK was
// pressed and the grids were written.
bool EditTemplateAssignments(QWidget* owner, const Ref<TBaseDBConnection>& database, const Ref<IInstanceData>& instance) {
  QStringList names;
  Ref<IStrings> subPlaylists = database->GetSubPlaylists();
  for (int i = 0; subPlaylists && i < subPlaylists->GetCount(); ++i) names << subPlaylists->GetItem(i);
  // With no names from the database there is still one tab, so index 0 can be loaded and saved.
  if (names.isEmpty()) names << QStringLiteral("Main");
  const QString routes[2] = {QStringLiteral("/templates/hour/assignment/%1"), QStringLiteral("/templates/music/assignment/%1")};
  TDBAdminTemplateGridForm form(owner, database, instance);
  if (form.objectName().isEmpty()) form.setObjectName(QStringLiteral("TDBAdminTemplateGridForm"));
  form.SetSubPlaylists(names);
  form.SetReadOnly(!CanManageTemplates(*database));
  // The position in the name list goes into the route: the second sub-playlist's music grid comes
  // from "/templates/music/assignment/1". Everything is loaded before the window shows, so a
  // failed request ends the function without a dialog.
  for (int sub = 0; sub < names.size(); ++sub)
    for (TAssignmentKind kind : {akHour, akMusic}) {
      TDBTemplateAssignmentGrid grid;
      LoadTemplateAssignments(
          database->ProcessRequest(QStringLiteral("GET"), routes[kind].arg(sub), {}, nullptr, nullptr)->AsArray(), grid);
      form.SetAssignment(sub, kind, grid);
    }
  if (owner) {
    form.setWindowFlag(Qt::Window);
    FitToScreen(&form, form.size());
  }
  if (form.ShowModal() != TBaseInstanceForm::mrOk) return false;
  // Each grid is written whether it was changed or not, with one request per sub-playlist and
  // kind; three sub-playlists make six requests.
  for (int sub = 0; sub < names.size(); ++sub)
    for (TAssignmentKind kind : {akHour, akMusic})
      database->ProcessRequest(QStringLiteral("PUT"), routes[kind].arg(sub), {},
                               SaveTemplateAssignments(form.GetAssignment(sub, kind)), nullptr);
  return true;
}

}  // namespace velora
