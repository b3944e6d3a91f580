/*
 * Builds the property forms for template items, music block entries and transition rules, and the
 * small editors they share: a picker for item references, a weekly hour grid and an attribute
 * filter grid. A constructor creates the controls, DoLoad copies the object into them and DoSave
 * copies them back, each override calling its base class first. Controls whose value maps straight
 * to a field go into fLinkedControls; folders, references, colours, masks and filters are
 * converted by hand. Derived forms add groups and pages to the tabs the base form has already
 * made, so they depend on its constructor having run.
 */
#include "musicdb_ui/db_template_item_forms.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "application/instance_services.h"
#include "application/text_format.h"
#include "application/item_types.h"
#include "application/standard_attributes.h"
#include "framework/persistent_storage.h"
#include "framework/translate.h"
#include "gui/combo_edit_link.h"
#include "gui/config_page_controls.h"
#include "gui/gui_layout.h"
#include "model/item_helpers.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_templates.h"
#include "musicdb_ui/db_gui_helpers.h"
#include "musicdb_ui/select_item_form.h"

namespace velora {

namespace {

// A time of day picker for durations and fixed times, to the second.
QTimeEdit* TemplateTimePicker(QWidget* parent, const char* name) {
  auto* edit = Named(new QTimeEdit(parent), name);
  edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  return edit;
}


// The folder entry's ID ("ID=Name" lines); empty when no entry is selected.
QString SelectedFolderID(const Ref<IStrings>& folders, QComboBox* box) {
  // The box row is used as an index into the list, so the box must hold the same entries in the
  // same order as the list. An empty answer tells the DoSave methods to leave the stored folder
  // alone.
  const int index = box->currentIndex();
  if (!folders || index < 0 || index >= folders->GetCount()) return {};
  return folders->GetName(index);
}

// "(any)" and the item types 1..31.
void FillTypeFilterComboBox(QComboBox* box) {
  // Only the caption of the first entry is replaced. Its row stays, so the row numbers are the
  // same as in an unfiltered type box.
  FillItemTypeComboBox(box);
  if (box->count() > 0) box->setItemText(0, Tr("(any)"));
}

// Adds the translated captions in the order of the list, so a row number equals the position of
// its caption.
void FillEnumCaptions(QComboBox* box, const QStringList& captions) {
  for (const QString& caption : captions) box->addItem(Translate(caption));
}

// A cast across interfaces on the same object: null when the object is null or does not implement
// ISerializable, so callers test the result.
Ref<ISerializable> SerializableOf(const Ref<IInterface>& object) {
  return std::dynamic_pointer_cast<ISerializable>(object);
}

// The group "Folder": the folder list and "Include subfolders" (linked to Recursive).
QComboBox* AddFolderControls(QWidget* group, QFormLayout* layout, std::vector<TLinkedControl>& links) {
  auto* folder = Named(new QComboBox(group), "cbFolder");
  folder->setMaxVisibleItems(24);
  auto* recursive = Named(new QCheckBox(Tr("Include subfolders"), group), "cbRecursive");
  layout->addRow(folder);
  layout->addRow(recursive);
  // Only the check box is linked. An entry of the folder box stands for an ID from a separate
  // list, so each form fills the box in DoLoad and translates the row back with SelectedFolderID
  // in DoSave.
  links.push_back({recursive, QStringLiteral("Recursive")});
  return folder;
}

// The page "Filters": "Type Filter" (linked to ItemType) and "Attribute Filter".
QWidget* AddFilterPage(QTabWidget* pages, QComboBox*& oItemType, TDBAttributeFilterGrid*& oGrid,
                       const Ref<IInstanceData>& instance, const Ref<TBaseDBConnection>& connection,
                       std::vector<TLinkedControl>& links) {
  // Both output pointers are set before the method returns. The type box is linked and needs no
  // more care, but the grid is not: the form must call Fill when loading and SaveTo when saving.
  auto* page = Named(new QWidget(pages), "tsFilters");
  auto* layout = new QVBoxLayout(page);
  auto* type = Named(new QGroupBox(Tr("Type Filter"), page), "gbTypeFilter");
  auto* typeLayout = new QVBoxLayout(type);
  oItemType = Named(new QComboBox(type), "cbItemType");
  FillTypeFilterComboBox(oItemType);
  typeLayout->addWidget(oItemType);
  layout->addWidget(type);
  auto* attributes = Named(new QGroupBox(Tr("Attribute Filter"), page), "gbAttributeFilter");
  auto* attributesLayout = new QVBoxLayout(attributes);
  oGrid = Named(new TDBAttributeFilterGrid(attributes, instance, connection), "grdAttributes");
  attributesLayout->addWidget(oGrid);
  layout->addWidget(attributes, 1);
  pages->addTab(page, Tr("Filters"));
  // Linked last, once the box has its entries and its place on the page.
  links.push_back({oItemType, QStringLiteral("ItemType")});
  return page;
}

// The static belongs to one combination of T, Base and I, so each form class gets its own record.
// It is built on the first call and the same reference is returned from then on, which also means
// that a description passed later has no effect.
template <class T, class Base, class I>
const TClassInfo& TemplateFormInfo(const char* description) {
  static const TClassInfo info = TClassInfo::Make<T, Base>(
      {SupportsObjectAttribute<I>(), ClassDescriptionAttribute(QString::fromLatin1(description))});
  return info;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void ShowSeconds(QTimeEdit* edit, double seconds) {
  // The sign is dropped and the value wraps at one day, because a time picker can show neither. So
  // -300 seconds gives 300000 ms and shows 00:05:00, and 90000 seconds leaves 3600000 ms and shows
  // 01:00:00. A caller that needs the sign has to keep it elsewhere, as the form does with its
  // check box for the top of the hour.
  const qint64 ms = std::llround(std::fabs(seconds) * 1000.0) % 86400000;
  edit->setTime(QTime::fromMSecsSinceStartOfDay(int(ms)));
}

// The counterpart of ShowSeconds: the result is never negative and stays below 86400.
double SecondsOf(QTimeEdit* edit) { return edit->time().msecsSinceStartOfDay() / 1000.0; }

// The field is a child of its line edit and is destroyed with it, so the forms create it with new
// and never delete it. The edit is read-only because its text only displays the item; the value
// that counts is fID, which changes through SetID, the selection or the clear action.
TDBItemReferenceField::TDBItemReferenceField(QLineEdit* edit, Ref<IInstanceData> instance,
                                             Ref<TBaseDBConnection> connection)
    : QObject(edit), fEdit(edit), fInstance(std::move(instance)), fConnection(std::move(connection)) {
  fEdit->setReadOnly(true);
  fEdit->setPlaceholderText(Tr("Select..."));
  fEdit->setToolTip(Tr("Select..."));
  // Clicks are taken from the edit through the filter, so a plain QLineEdit serves without a
  // subclass.
  fEdit->installEventFilter(this);
  connect(ItemReferenceClearAction(fEdit), &QAction::triggered, this, [this] {
    // The comma in the else branch keeps both calls under the one condition: without a connection
    // the ID and the text are cleared together here.
    if (fConnection) ClearItemReference(*fConnection, fEdit, fID);
    else fID.clear(), fEdit->clear();
  });
}

// The ID "0" is stored as an empty one, so both spellings of "no item" look the same afterwards.
// Without a connection the item cannot be looked up, and the bare ID is shown. OnChosen is not
// called from here, so loading a form does not trigger what a user's choice triggers.
void TDBItemReferenceField::SetID(const QString& iID) {
  fID = iID == QLatin1String("0") ? QString() : iID;
  if (fConnection) ShowItemReference(*fConnection, fEdit, fID);
  else fEdit->setText(fID);
}

// Opens the selection when the mouse button is released over the enabled edit. OnChosen runs only
// when the selection reports success, and gets the duration it filled in. The release is consumed
// even if nothing was chosen. A disabled edit, or one without a connection, gets the event as
// usual.
bool TDBItemReferenceField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fEdit && event->type() == QEvent::MouseButtonRelease && fConnection && fEdit->isEnabled()) {
    double duration = 0;
    if (SelectItemReference(fInstance, fConnection, fEdit, fID, &duration, fEdit->window()) && OnChosen)
      OnChosen(duration);
    return true;
  }
  return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

TDBHourRestrictionGrid::TDBHourRestrictionGrid(QWidget* parent) : QTableWidget(24, 8, parent) {
  // Rows are the hours 0 to 23 and column 0 names them. Columns 1 to 7 are the days from Monday,
  // so day d of the mask is shown in column d + 1.
  QStringList headers{Tr("Hour")};
  // The first letter of the local short weekday names, Monday first.
  for (int day = 1; day <= 7; ++day) headers << locale().dayName(day, QLocale::ShortFormat).left(1);
  setHorizontalHeaderLabels(headers);
  verticalHeader()->hide();
  // Cells are neither edited nor selected; mousePressEvent turns a click straight into a change of
  // the mask.
  setEditTriggers(NoEditTriggers);
  setSelectionMode(NoSelection);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  for (int hour = 0; hour < 24; ++hour) {
    // Padded to two digits with a zero, so hour 7 reads "07".
    auto* item = new QTableWidgetItem(QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')));
    item->setTextAlignment(Qt::AlignCenter);
    setItem(hour, 0, item);
    // Every day cell needs an item now, because ShowMask uses the items without testing them for
    // null.
    for (int day = 0; day < 7; ++day) setItem(hour, day + 1, new QTableWidgetItem);
  }
  // A click on the "Hour" header switches the whole week, one on a day header that day; column 3
  // is day 2, Wednesday.
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (column == 0) ToggleAll();
    else ToggleDay(column - 1);
  });
  ShowMask();
}

void TDBHourRestrictionGrid::SetMask(const THourMask& iMask) {
  fMask = iMask;
  ShowMask();
}

// Repaints all 168 cells from fMask. The mask holds the state and the cells only mirror it, in
// their icon and as a bool under UserRole, so each change of fMask must be followed by this call.
void TDBHourRestrictionGrid::ShowMask() {
  const QIcon on = style()->standardIcon(QStyle::SP_DialogApplyButton);
  const QIcon off = style()->standardIcon(QStyle::SP_DialogCancelButton);
  for (int hour = 0; hour < 24; ++hour)
    for (int day = 0; day < 7; ++day) {
      QTableWidgetItem* cell = item(hour, day + 1);
      const bool set = fMask[size_t(day)][size_t(hour)];
      cell->setIcon(set ? on : off);
      cell->setData(Qt::UserRole, set);
    }
}

// Left clicks on a cell are handled completely here and do not reach the table's own handling.
// Other buttons, and clicks outside the cells, go to the base class.
void TDBHourRestrictionGrid::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid() || event->button() != Qt::LeftButton) return QTableWidget::mousePressEvent(event);
  if (index.column() == 0) {
    ToggleHour(index.row(), event->modifiers().testFlag(Qt::ShiftModifier));
  } else {
    // The mask is indexed by day first and hour second, the reverse of the table's row and column:
    // a click in row 14, column 3 flips fMask[2][14], Wednesday at 14:00.
    bool& cell = fMask[size_t(index.column() - 1)][size_t(index.row())];
    cell = !cell;
    ShowMask();
  }
  event->accept();
}

// With iOnly the whole mask is cleared first, so just the seven cells of this hour remain set.
// Otherwise the hour is cleared only if it was set on every day, and a mixed row is filled: with
// hour 9 set on five days, the first click sets all seven and the second clears them.
void TDBHourRestrictionGrid::ToggleHour(int iHour, bool iOnly) {
  if (iOnly) {
    fMask = FilledHourMask(false);
    for (auto& day : fMask) day[size_t(iHour)] = true;
  } else {
    bool all = true;
    for (const auto& day : fMask) all = all && day[size_t(iHour)];
    for (auto& day : fMask) day[size_t(iHour)] = !all;
  }
  ShowMask();
}

void TDBHourRestrictionGrid::ToggleDay(int iDay) {
  // The day becomes an unsigned array index below, so anything outside 0 to 6 has to be turned
  // away first.
  if (iDay < 0 || iDay > 6) return;
  auto& day = fMask[size_t(iDay)];
  // The same rule as for an hour: a day that is completely set is cleared, a partly set or empty
  // one is filled.
  const bool all = std::all_of(day.begin(), day.end(), [](bool b) { return b; });
  day.fill(!all);
  ShowMask();
}

// Clears the week only when all 168 hours are set. A single unset hour is enough for the click to
// fill everything.
void TDBHourRestrictionGrid::ToggleAll() {
  bool all = true;
  for (const auto& day : fMask) all = all && std::all_of(day.begin(), day.end(), [](bool b) { return b; });
  fMask = FilledHourMask(!all);
  ShowMask();
}

// ---------------------------------------------------------------------------------------------

TDBAttributeFilterGrid::TDBAttributeFilterGrid(QWidget* parent, Ref<IInstanceData> instance,
                                               Ref<TBaseDBConnection> connection)
    : QTableWidget(0, 2, parent), fInstance(std::move(instance)), fConnection(std::move(connection)) {
  // The table starts without rows; Fill creates one for each attribute.
  setHorizontalHeaderLabels({Tr("Attribute"), Tr("Filter")});
  verticalHeader()->hide();
  horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  setSelectionMode(SingleSelection);
  // The row's editor is made when the row gets the focus (below), with the row's values.
  setEditTriggers(NoEditTriggers);
  // Editing starts as soon as a row gets the focus, always in the "Filter" column.
  connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
    // The row is -1 when no cell is current, as after the rows have been removed, and then there
    // is nothing to edit.
    if (row < 0) return;
    // Moving to column 1 emits currentCellChanged again, and that second call starts the edit.
    // Without the return the edit would be scheduled from both calls.
    if (column != 1) {
      setCurrentCell(row, 1);
      return;
    }
    // After the click or key that moved the focus has been handled, or the view ends the edit.
    QTimer::singleShot(0, this, [this, row] {
      // The focus may have moved on before the timer fires, so an edit starts only if this row is
      // still the current one. Because the grid is the timer's context, nothing runs once the grid
      // is gone.
      if (currentRow() == row) StartEdit(row);
    });
  });
}

// Lists the standard attributes first, then the names that occur only in the filters, each name
// once. With the standard names Genre and Mood and filters on Mood and Tempo, the rows are Genre,
// Mood, Tempo. Adding the extra names matters for saving: SaveTo writes only what has a row, so a
// filter on a non-standard attribute would otherwise be lost.
void TDBAttributeFilterGrid::Fill(const Ref<IStrings>& iFilters) {
  setRowCount(0);
  // The row numbers are about to stand for other attributes, so the value lists fetched for the
  // old rows no longer apply. StartEdit fetches again and replaces the row's delegate.
  fRowsWithEditor.clear();
  QStringList names;
  if (Ref<IStandardAttributeList> attributes = GetStandardAttributes(fInstance)) {
    Ref<IStrings> standard = attributes->GetNames();
    for (int i = 0; i < standard->GetCount(); ++i)
      if (!names.contains(standard->GetItem(i))) names << standard->GetItem(i);
  }
  for (int i = 0; iFilters && i < iFilters->GetCount(); ++i)
    if (!names.contains(iFilters->GetName(i))) names << iFilters->GetName(i);
  setRowCount(int(names.size()));
  for (int row = 0; row < names.size(); ++row) {
    auto* name = new QTableWidgetItem(names[row]);
    // Without the editable flag the name cannot be changed; only the filter column takes input.
    name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setItem(row, 0, name);
    // The value is looked up by name, not by position, as the rows follow a different order from
    // the filters. A null list leaves every filter empty.
    setItem(row, 1, new QTableWidgetItem(iFilters ? iFilters->GetValue(names[row]) : QString()));
  }
}

// Text in an open editor is not in the cell yet, so it is committed first; otherwise the last
// entry would be missing when the user saves while still typing. The target is then emptied and
// rebuilt, and rows without a value are skipped, so clearing a cell removes its filter.
void TDBAttributeFilterGrid::SaveTo(const Ref<IStrings>& oFilters) {
  if (QWidget* editor = indexWidget(currentIndex())) commitData(editor);
  oFilters->Clear();
  for (int row = 0; row < rowCount(); ++row) {
    const QString value = item(row, 1)->text();
    if (!value.isEmpty()) oFilters->AddValue(item(row, 0)->text(), value);
  }
}

// Prepares the row's editor on its first use and then opens it. Preparing means asking the
// database for the attribute's known values and installing a delegate that offers them.
void TDBAttributeFilterGrid::StartEdit(int iRow) {
  if (!fRowsWithEditor.contains(iRow)) {
    // The values the database knows for the row's attribute, asked for once per row.
    Ref<IStrings> values = TStringsAdapter::Create();
    // Without a connection the list simply stays empty and the editor still opens.
    if (fConnection) {
      try {
        Ref<IPersistentArray> answer =
            fConnection
                ->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/items"),
                                 {QStringLiteral("attributevalues"), QStringLiteral("name=") + item(iRow, 0)->text()},
                                 nullptr, nullptr)
                ->AsArray();
        // An answer that is not an array is null here and adds no values.
        for (int i = 0; answer && i < answer->GetCount(); ++i) values->Add(answer->GetItem(i)->AsString()->GetValue());
      } catch (const std::exception&) {
        // Without the database's values the filter is still typed by hand.
      }
    }
    // Runs after a failed request too, so the row is marked as done and the database is not asked
    // again until the next Fill. A view does not own its delegates, so the grid is passed as the
    // parent that deletes this one.
    setItemDelegateForRow(iRow, new TComboBoxEditLink(values, this));
    fRowsWithEditor << iRow;
  }
  // An explicit call to editItem works although the edit triggers are switched off; those only
  // stop the view from starting an edit by itself.
  editItem(item(iRow, 1));
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TBaseDBTemplateItemConfigForm::ClassInfo() {
  return TemplateFormInfo<TBaseDBTemplateItemConfigForm, TBaseConfigForm, IDBTemplateItem>("Template item");
}

// Creates what every template item has in common: duration, timing, opener and closer, options and
// hour restrictions. The protected pages and AddGroup then let a derived constructor place its own
// groups among them.
TBaseDBTemplateItemConfigForm::TBaseDBTemplateItemConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                             Ref<IInterface> object, void* data,
                                                             const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("Edit Template Item"));
  pcMain_ = Named(new QTabWidget(MainPanel()), "pcMain");
  MainLayout()->addWidget(pcMain_);
  // AddPage reads this pointer to find the insert position, so it must be null until the page
  // exists. General and Settings are therefore appended in the order of the calls.
  tsRestrictions_ = nullptr;
  tsGeneral_ = AddPage("tsGeneral", Tr("General"));
  tsSettings_ = AddPage("tsSettings", Tr("Settings"));
  // Added with beforeRestrictions off, as it is itself the page that later ones are placed in
  // front of.
  tsRestrictions_ = AddPage("tsRestrictions", Tr("Restrictions"), false);

  auto* duration = AddGroup(tsGeneral_, "gbDuration", Tr("Duration"));
  auto* durationLayout = new QFormLayout(duration);
  dtpDuration_ = TemplateTimePicker(duration, "dtpDuration");
  cbInfinite_ = Named(new QCheckBox(Tr("Infinite/fill"), duration), "cbInfinite");
  dtpExtraDuration_ = TemplateTimePicker(duration, "dtpExtraDuration");
  durationLayout->addRow(Tr("Estimated duration:"), dtpDuration_);
  durationLayout->addRow(cbInfinite_);
  durationLayout->addRow(Tr("Overflow by:"), dtpExtraDuration_);

  auto* timing = AddGroup(tsSettings_, "gbTiming", Tr("Timing"));
  auto* timingLayout = new QFormLayout(timing);
  cbTiming_ = Named(new QComboBox(timing), "cbTiming");
  // Filled before the signal is connected below, so the first entry does not call UpdateEnabled
  // while other controls are still missing.
  FillTimingComboBox(cbTiming_);
  dtpFixTime_ = TemplateTimePicker(timing, "dtpFixTime");
  cbBeforeTopOfHour_ = Named(new QCheckBox(Tr("before top of the hour"), timing), "cbBeforeTopOfHour");
  edFixTimeFrame_ = Named(new QLineEdit(timing), "edFixTimeFrame");
  auto* fixTimeRow = new QHBoxLayout;
  fixTimeRow->addWidget(dtpFixTime_);
  fixTimeRow->addWidget(cbBeforeTopOfHour_);
  fixTimeRow->addStretch(1);
  auto* frameRow = new QHBoxLayout;
  frameRow->addWidget(edFixTimeFrame_);
  frameRow->addWidget(new QLabel(Tr("seconds"), timing));
  frameRow->addStretch(1);
  timingLayout->addRow(Tr("Timing:"), cbTiming_);
  timingLayout->addRow(Tr("Fixed time:"), fixTimeRow);
  timingLayout->addRow(Tr("Time frame:"), frameRow);

  gbOpenerCloser_ = AddGroup(tsSettings_, "gbOpenerCloser", Tr("Opener and Closer"));
  auto* openerLayout = new QFormLayout(gbOpenerCloser_);
  fOpener = new TDBItemReferenceField(Named(new QLineEdit(gbOpenerCloser_), "edOpener"), Instance(), Connection());
  fCloser = new TDBItemReferenceField(Named(new QLineEdit(gbOpenerCloser_), "edCloser"), Instance(), Connection());
  openerLayout->addRow(Tr("Opener:"), fOpener->Edit());
  openerLayout->addRow(Tr("Closer:"), fCloser->Edit());

  // The stretch of 1 gives this group the rest of the page, so the options list grows with the
  // window.
  auto* options = AddGroup(tsSettings_, "gbOptions", Tr("Options"), 1);
  auto* optionsLayout = new QVBoxLayout(options);
  clbOptions_ = Named(new QListWidget(options), "clbOptions");
  optionsLayout->addWidget(clbOptions_);

  auto* restrictions = AddGroup(tsRestrictions_, "gbHourRestrictions", Tr("Hour Restrictions"), 1);
  auto* restrictionsLayout = new QVBoxLayout(restrictions);
  restrictionsLayout->addWidget(NoteLabel(Tr("Only use this template item on the following days and hours:"),
                                          restrictions));
  grdHourRestrictions_ = Named(new TDBHourRestrictionGrid(restrictions), "grdHourRestrictions");
  restrictionsLayout->addWidget(grdHourRestrictions_);

  // Connected last because UpdateEnabled touches controls from several groups, and all of them
  // have to exist by then.
  connect(cbTiming_, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabled(); });
  connect(cbInfinite_, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
}

// Null when the form was opened without edit data. The reference fields and the filter grid accept
// that and work without lookups.
Ref<TBaseDBConnection> TBaseDBTemplateItemConfigForm::Connection() const {
  return EditData() ? EditData()->Connection : nullptr;
}
// Never null: an empty list stands in when there is no edit data or it has no folders, so callers
// may loop over the result untested. SubPlaylists follows the same rule.
Ref<IStrings> TBaseDBTemplateItemConfigForm::Folders() const {
  return EditData() && EditData()->Folders ? EditData()->Folders : TStringsAdapter::Create();
}
Ref<IStrings> TBaseDBTemplateItemConfigForm::SubPlaylists() const {
  return EditData() && EditData()->SubPlaylists ? EditData()->SubPlaylists : TStringsAdapter::Create();
}

// Each page gets a vertical layout that ends in a stretch, which AddGroup counts on to keep the
// groups at the top. Once Restrictions exists, new pages go in front of it: with General at 0,
// Settings at 1 and Restrictions at 2, the next page is inserted at 2 and Restrictions moves to 3.
QWidget* TBaseDBTemplateItemConfigForm::AddPage(const char* name, const QString& caption, bool beforeRestrictions) {
  auto* page = Named(new QWidget(pcMain_), name);
  auto* layout = new QVBoxLayout(page);
  layout->addStretch(1);
  const int at = beforeRestrictions && tsRestrictions_ ? pcMain_->indexOf(tsRestrictions_) : pcMain_->count();
  pcMain_->insertTab(at, page, caption);
  return page;
}

QGroupBox* TBaseDBTemplateItemConfigForm::AddGroup(QWidget* page, const char* name, const QString& caption,
                                                   int stretch) {
  // The page must come from AddPage, since its layout is cast to QVBoxLayout without a check.
  auto* group = Named(new QGroupBox(caption, page), name);
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  // The last layout item is normally the closing stretch, and the group takes its position,
  // pushing it down. On the Settings page, Timing and Opener and Closer fill 0 and 1 with the
  // stretch at 2; Options has a stretch of its own, so the old one is deleted and Options ends up
  // last at 2.
  const int at = layout->count() - 1;
  // A group that takes the rest of the page replaces the closing stretch.
  if (stretch > 0 && layout->itemAt(at)->spacerItem()) delete layout->takeAt(at);
  layout->insertWidget(at, group, stretch);
  return group;
}

// A fixed time applies to hard and soft timing, the time frame to soft timing alone. An infinite
// item has no duration to estimate, so the overflow time is enabled in its place. Only the access
// changes: DoSave still writes the values of disabled controls.
void TBaseDBTemplateItemConfigForm::UpdateEnabled() {
  const int timing = cbTiming_->currentIndex();
  dtpFixTime_->setEnabled(timing == timHard || timing == timSoft);
  cbBeforeTopOfHour_->setEnabled(timing == timHard || timing == timSoft);
  edFixTimeFrame_->setEnabled(timing == timSoft);
  dtpDuration_->setEnabled(!cbInfinite_->isChecked());
  dtpExtraDuration_->setEnabled(cbInfinite_->isChecked());
}

// Copies the item into the controls after the base class has loaded its part. An object that is
// not a template item leaves them as they are.
void TBaseDBTemplateItemConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto item = std::dynamic_pointer_cast<IDBTemplateItem>(fObject);
  if (!item) return;
  // The row is the numeric value of the timing, so the entries of the box must stay in the order
  // of TTiming.
  cbTiming_->setCurrentIndex(int(item->GetTiming()));
  // The fixed time is a fraction of a day, negative when it counts back from the top of the hour.
  // A value of 0.5 becomes 43200 seconds and shows 12:00:00; -300/86400 shows 00:05:00 with the
  // check box set.
  const double fixTime = item->GetFixTime() * 86400.0;
  ShowSeconds(dtpFixTime_, fixTime);
  cbBeforeTopOfHour_->setChecked(fixTime < 0);
  const int frame = item->GetFixTimeFrame();
  // A frame below 1 means none and is shown as an empty field, which DoSave turns into 0.
  edFixTimeFrame_->setText(frame < 1 ? QString() : QString::number(frame));
  ShowSeconds(dtpDuration_, item->GetField(QStringLiteral("Duration")).toDouble());
  ShowSeconds(dtpExtraDuration_, item->GetField(QStringLiteral("ExtraDuration")).toDouble());
  cbInfinite_->setChecked(item->GetInfinite());
  fOpener->SetID(item->GetOpener());
  fCloser->SetID(item->GetCloser());
  TGUIEnumSet<TDBTemplateItemOption>::ToCheckListBox(clbOptions_, item->GetOptions());
  // A valid mask has one character for each hour of the week, 7 times 24 or 168. Text of any other
  // length, including none at all, is shown as unrestricted with every hour set.
  const QString restrictions = item->GetHourRestrictions();
  grdHourRestrictions_->SetMask(restrictions.size() == 168 ? StringToHourMask(restrictions, true)
                                                           : FilledHourMask(true));
  gbOpenerCloser_->setVisible(item->GetCapabilities().Contains(ticOpenerCloser));
  // Needed even with the signals connected, because they fire only on a change, and loading values
  // equal to the current ones changes nothing.
  UpdateEnabled();
}

void TBaseDBTemplateItemConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto item = std::dynamic_pointer_cast<IDBTemplateItem>(fObject);
  if (!item) return;
  // Without a selected row the item keeps its timing, as -1 is not a value of the enum.
  if (cbTiming_->currentIndex() >= 0) item->SetTiming(TTiming(cbTiming_->currentIndex()));
  const double fixTime = SecondsOf(dtpFixTime_);
  // The reverse of DoLoad: the check box supplies the sign the picker cannot hold, and the
  // division turns seconds into a fraction of a day. So 00:05:00 with the box set is stored as
  // -300/86400.
  item->SetFixTime((cbBeforeTopOfHour_->isChecked() ? -fixTime : fixTime) / 86400.0);
  bool number = false;
  // Empty or non-numeric text makes the conversion fail, and the frame is then stored as 0.
  const int frame = edFixTimeFrame_->text().trimmed().toInt(&number);
  item->SetFixTimeFrame(number ? frame : 0);
  item->SetField(QStringLiteral("Duration"), SecondsOf(dtpDuration_));
  item->SetField(QStringLiteral("ExtraDuration"), SecondsOf(dtpExtraDuration_));
  item->SetInfinite(cbInfinite_->isChecked());
  item->SetOpener(fOpener->ID());
  item->SetCloser(fCloser->ID());
  item->SetOptions(TGUIEnumSet<TDBTemplateItemOption>::FromCheckListBox(clbOptions_));
  item->SetHourRestrictions(HourMaskToString(grdHourRestrictions_->Mask(), true));
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TRandomDBTemplateItemConfigForm::ClassInfo() {
  return TemplateFormInfo<TRandomDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm, IBaseRandomDBTemplateItem>(
      "Random template item");
}

TRandomDBTemplateItemConfigForm::TRandomDBTemplateItemConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                                 Ref<IInterface> object, void* data,
                                                                 const TClassInfo& info)
    : TBaseDBTemplateItemConfigForm(owner, std::move(instance), std::move(object), data, info) {
  auto* folder = AddGroup(tsGeneral_, "gbFolder", Tr("Folder"));
  cbFolder_ = AddFolderControls(folder, new QFormLayout(folder), fLinkedControls);
  // The page is added at the end, behind Restrictions: after General 0, Settings 1 and
  // Restrictions 2 it is at 3. The move below takes it to 2. AddPage is not used because this page
  // fills itself and needs no closing stretch.
  AddFilterPage(pcMain_, cbItemType_, grdAttributes_, Instance(), Connection(), fLinkedControls);
  // The filters come before the restrictions.
  pcMain_->tabBar()->moveTab(pcMain_->count() - 1, pcMain_->indexOf(tsRestrictions_));
}

void TRandomDBTemplateItemConfigForm::DoLoad() {
  TBaseDBTemplateItemConfigForm::DoLoad();
  auto item = std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(fObject);
  if (!item) return;
  cbFolder_->clear();
  // The entries have to follow the order of Folders(), because DoSave finds the ID by the selected
  // row.
  FillFolderComboBox(Folders(), cbFolder_, item->GetFolder());
  grdAttributes_->Fill(item->GetAttributes());
  // When the edit was started from the filter column the form opens on the filters; in every other
  // case, and without edit data, on General.
  const bool filters = EditData() && EditData()->Column == kDBTemplateFilterColumn;
  pcMain_->setCurrentWidget(filters ? findChild<QWidget*>(QStringLiteral("tsFilters")) : tsGeneral_);
}

void TRandomDBTemplateItemConfigForm::DoSave() {
  TBaseDBTemplateItemConfigForm::DoSave();
  auto item = std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(fObject);
  if (!item) return;
  const QString folder = SelectedFolderID(Folders(), cbFolder_);
  // With no folder selected, for instance because the list is empty, the item keeps the folder it
  // had.
  if (!folder.isEmpty()) item->SetFolder(folder);
  // The filters are collected in a list of their own, so the item's attributes are replaced by a
  // single Assign inside the update scope rather than row by row.
  Ref<IStrings> filters = TStringsAdapter::Create();
  grdAttributes_->SaveTo(filters);
  TUpdateScope update(*item);
  item->GetAttributes()->Assign(filters);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TSpecificDBTemplateItemConfigForm::ClassInfo() {
  return TemplateFormInfo<TSpecificDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm, ISpecificDBTemplateItem>(
      "Specific template item");
}

TSpecificDBTemplateItemConfigForm::TSpecificDBTemplateItemConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                                     Ref<IInterface> object, void* data,
                                                                     const TClassInfo& info)
    : TBaseDBTemplateItemConfigForm(owner, std::move(instance), std::move(object), data, info) {
  auto* group = AddGroup(tsGeneral_, "gbItem", Tr("Item"));
  auto* layout = new QFormLayout(group);
  // The field belongs to the line edit, so the form only keeps a pointer to it.
  fItem = new TDBItemReferenceField(Named(new QLineEdit(group), "edItem"), Instance(), Connection());
  layout->addRow(Tr("Item:"), fItem->Edit());
  // The chosen item's length is the best estimate of the position's.
  fItem->OnChosen = [this](double duration) { ShowSeconds(dtpDuration_, duration); };
}

// SetID does not call OnChosen, so the duration loaded by the base form stays. It is overwritten
// only when the user picks another item.
void TSpecificDBTemplateItemConfigForm::DoLoad() {
  TBaseDBTemplateItemConfigForm::DoLoad();
  if (auto item = std::dynamic_pointer_cast<ISpecificDBTemplateItem>(fObject)) fItem->SetID(item->GetItem());
}

void TSpecificDBTemplateItemConfigForm::DoSave() {
  TBaseDBTemplateItemConfigForm::DoSave();
  if (auto item = std::dynamic_pointer_cast<ISpecificDBTemplateItem>(fObject)) item->SetItem(fItem->ID());
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TDummyDBTemplateItemConfigForm::ClassInfo() {
  return TemplateFormInfo<TDummyDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm, IBaseDummyDBTemplateItem>(
      "Dummy template item");
}

TDummyDBTemplateItemConfigForm::TDummyDBTemplateItemConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                               Ref<IInterface> object, void* data,
                                                               const TClassInfo& info)
    : TBaseDBTemplateItemConfigForm(owner, std::move(instance), std::move(object), data, info) {
  auto* group = AddGroup(tsGeneral_, "gbItemProperties", Tr("Item Properties"));
  auto* layout = new QFormLayout(group);
  auto* artist = Named(new QLineEdit(group), "edItemArtist");
  auto* title = Named(new QLineEdit(group), "edItemTitle");
  auto* type = Named(new QComboBox(group), "cbItemType");
  FillItemTypeComboBox(type);
  btnItemColor_ = Named(new QPushButton(group), "btnItemColor");
  layout->addRow(Tr("Artist:"), artist);
  layout->addRow(Tr("Title:"), title);
  layout->addRow(Tr("Type:"), type);
  layout->addRow(Tr("Color:"), btnItemColor_);
  // Artist, title and type are linked by field name. The colour has no control that can hold it,
  // so ShowColor, DoLoad and DoSave look after it.
  fLinkedControls.push_back({artist, QStringLiteral("ItemArtist")});
  fLinkedControls.push_back({title, QStringLiteral("ItemTitle")});
  fLinkedControls.push_back({type, QStringLiteral("ItemType")});
  connect(btnItemColor_, &QPushButton::clicked, this, [this] {
    // An unset colour is no starting point for the dialog, so it opens on black. The dialog works
    // on a local copy, and fColor changes only when the choice is confirmed.
    TColor color = fColor == kColorNone ? clBlack : fColor;
    if (SelectColor(this, color)) ShowColor(color);
  });
}

// Sets fColor and the look of the button together, so the two cannot drift apart. An unset colour
// removes the button's style sheet and shows a caption in place of the swatch.
void TDummyDBTemplateItemConfigForm::ShowColor(TColor iColor) {
  fColor = iColor;
  if (iColor == kColorNone) {
    btnItemColor_->setStyleSheet({});
    btnItemColor_->setText(Tr("(not set)"));
  } else {
    btnItemColor_->setText(QString());
    SetSwatchColor(btnItemColor_, iColor);
  }
}

void TDummyDBTemplateItemConfigForm::DoLoad() {
  TBaseDBTemplateItemConfigForm::DoLoad();
  if (auto item = std::dynamic_pointer_cast<IBaseDummyDBTemplateItem>(fObject)) ShowColor(item->GetItemColor());
}

void TDummyDBTemplateItemConfigForm::DoSave() {
  TBaseDBTemplateItemConfigForm::DoSave();
  // An unset colour is written as kColorNone, so an item without a colour stays without one.
  if (auto item = std::dynamic_pointer_cast<IBaseDummyDBTemplateItem>(fObject)) item->SetItemColor(fColor);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TBaseMusicDBTemplateItemConfigForm::ClassInfo() {
  return TemplateFormInfo<TBaseMusicDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm, IMusicDBTemplateItem>(
      "Music template item");
}

TBaseMusicDBTemplateItemConfigForm::TBaseMusicDBTemplateItemConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                                       Ref<IInterface> object, void* data,
                                                                       const TClassInfo& info)
    : TBaseDBTemplateItemConfigForm(owner, std::move(instance), std::move(object), data, info) {
  auto* group = AddGroup(tsGeneral_, "gbBlock", Tr("Block"));
  auto* layout = new QFormLayout(group);
  // The block number starts at 1, and the link to the field "Block" is what connects it with the
  // item.
  auto* block = SpinEdit(group, "edBlock", 1, 32767);
  layout->addRow(Tr("Block number:"), block);
  fLinkedControls.push_back({block, QStringLiteral("Block")});
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TBaseSubPlaylistDBTemplateItemConfigForm::ClassInfo() {
  return TemplateFormInfo<TBaseSubPlaylistDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm,
                          ISubPlaylistDBTemplateItem>("Sub-playlist template item");
}

TBaseSubPlaylistDBTemplateItemConfigForm::TBaseSubPlaylistDBTemplateItemConfigForm(
    QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data, const TClassInfo& info)
    : TBaseDBTemplateItemConfigForm(owner, std::move(instance), std::move(object), data, info) {
  auto* group = AddGroup(tsGeneral_, "gbSubPlaylist", Tr("Sub-Playlist"));
  auto* layout = new QVBoxLayout(group);
  cbSubPlaylist_ = Named(new QComboBox(group), "cbSubPlaylist");
  layout->addWidget(cbSubPlaylist_);
}

// The list is rebuilt from the edit data on each load, with the item's sub-playlist number passed
// along as the entry to select.
void TBaseSubPlaylistDBTemplateItemConfigForm::DoLoad() {
  TBaseDBTemplateItemConfigForm::DoLoad();
  cbSubPlaylist_->clear();
  if (auto item = std::dynamic_pointer_cast<ISubPlaylistDBTemplateItem>(fObject))
    FillStringsComboBox(SubPlaylists(), cbSubPlaylist_, item->GetSubPlaylist());
}

void TBaseSubPlaylistDBTemplateItemConfigForm::DoSave() {
  TBaseDBTemplateItemConfigForm::DoSave();
  auto item = std::dynamic_pointer_cast<ISubPlaylistDBTemplateItem>(fObject);
  // The row itself is the stored number, so the entries must keep the order of SubPlaylists().
  // With nothing selected the item keeps its old number.
  if (item && cbSubPlaylist_->currentIndex() >= 0) item->SetSubPlaylist(cbSubPlaylist_->currentIndex());
}

// ---------------------------------------------------------------------------------------------

namespace {

// "Container Properties": title, artist and type (linked), the group for further rows.
QFormLayout* AddContainerProperties(QGroupBox* group, std::vector<TLinkedControl>& links) {
  // The three controls are linked, so the caller has nothing to load or save for them. The layout
  // is returned so that a form can append rows to the same group.
  auto* layout = new QFormLayout(group);
  auto* title = Named(new QLineEdit(group), "edTitle");
  auto* artist = Named(new QLineEdit(group), "edArtist");
  auto* type = Named(new QComboBox(group), "cbItemType");
  FillItemTypeComboBox(type);
  layout->addRow(Tr("Title:"), title);
  layout->addRow(Tr("Artist:"), artist);
  layout->addRow(Tr("Type:"), type);
  links.push_back({title, QStringLiteral("Title")});
  links.push_back({artist, QStringLiteral("Artist")});
  links.push_back({type, QStringLiteral("ItemType")});
  return layout;
}

}  // namespace

const TClassInfo& TSubPlaylistContainerDBTemplateItemConfigForm::ClassInfo() {
  return TemplateFormInfo<TSubPlaylistContainerDBTemplateItemConfigForm, TBaseSubPlaylistDBTemplateItemConfigForm,
                          ISubPlaylistContainerDBTemplateItem>("Sub-playlist container template item");
}

TSubPlaylistContainerDBTemplateItemConfigForm::TSubPlaylistContainerDBTemplateItemConfigForm(
    QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data, const TClassInfo& info)
    : TBaseSubPlaylistDBTemplateItemConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // The base constructor has already placed its "Sub-Playlist" group, so this one appears below
  // it.
  AddContainerProperties(AddGroup(tsGeneral_, "gbContainerProperties", Tr("Container Properties")),
                         fLinkedControls);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TRegionContainerDBTemplateItemConfigForm::ClassInfo() {
  return TemplateFormInfo<TRegionContainerDBTemplateItemConfigForm, TBaseDBTemplateItemConfigForm,
                          IRegionContainerDBTemplateItem>("Region container template item");
}

TRegionContainerDBTemplateItemConfigForm::TRegionContainerDBTemplateItemConfigForm(
    QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data, const TClassInfo& info)
    : TBaseDBTemplateItemConfigForm(owner, std::move(instance), std::move(object), data, info) {
  QFormLayout* properties =
      AddContainerProperties(AddGroup(tsGeneral_, "gbContainerProperties", Tr("Container Properties")),
                             fLinkedControls);
  // The layout was installed on the group box, so its parent widget is that box, and the new
  // control lands inside the group.
  auto* autoFill = Named(new QComboBox(properties->parentWidget()), "cbAutoFill");
  FillEnumCaptions(autoFill, TEnum<TAutoFillMethod>::Captions());
  properties->addRow(Tr("Auto fill:"), autoFill);
  fLinkedControls.push_back({autoFill, QStringLiteral("AutoFill")});

  QWidget* content = AddPage("tsContent", Tr("Content"));
  tcRegions_ = Named(new QTabBar(content), "tcRegions");
  tcRegions_->setUsesScrollButtons(true);
  auto* layout = static_cast<QVBoxLayout*>(content->layout());
  // Position 0 puts the tab bar above the closing stretch. The layout then holds two items, so
  // AddGroup inserts the group at 1, directly under the tabs.
  layout->insertWidget(0, tcRegions_);
  auto* group = AddGroup(content, "gbSubPlaylist", Tr("Sub-Playlist"));
  auto* groupLayout = new QVBoxLayout(group);
  cbRegionSubPlaylist_ = Named(new QComboBox(group), "cbSubPlaylist");
  groupLayout->addWidget(cbRegionSubPlaylist_);
  // An instance that does not offer these services leaves the tab bar empty. Its current index is
  // then -1, which ShowRegion and the slot below both handle.
  if (auto* services = dynamic_cast<IInstanceServices*>(Instance().get())) {
    // No more tabs than kDBTemplateRegionCount are made, because every tab needs its entry in
    // fMappings.
    Ref<IStrings> regions = services->GetRegionNames();
    for (int i = 0; i < regions->GetCount() && i < kDBTemplateRegionCount; ++i) tcRegions_->addTab(regions->GetItem(i));
  }
  // Connected after the tabs were added, so the first tab becoming current is not reported; DoLoad
  // calls ShowRegion itself.
  connect(tcRegions_, &QTabBar::currentChanged, this, [this](int tab) { ShowRegion(tab); });
  connect(cbRegionSubPlaylist_, &QComboBox::currentIndexChanged, this, [this](int index) {
    const int tab = tcRegions_->currentIndex();
    // Only a choice by the user may reach the mapping. fShowing marks changes made by the form,
    // and a negative tab or row means that nothing is selected.
    if (fShowing || tab < 0 || index < 0) return;
    // Tabs count from 0 and regions from 1, so the first tab writes fMappings[1].
    fMappings[size_t(tab + 1)] = index;
  });
}

// Shows the mapping of one region without writing it back. With three sub-playlists and a mapping
// of 5 the box shows no selection, yet fMappings keeps the 5 and DoSave stores it unchanged. The
// same empty selection results when there is no current tab.
void TRegionContainerDBTemplateItemConfigForm::ShowRegion(int iTab) {
  fShowing = true;
  const int mapped = iTab >= 0 && iTab < kDBTemplateRegionCount ? fMappings[size_t(iTab + 1)] : -1;
  // A mapping beyond the list selects nothing.
  cbRegionSubPlaylist_->setCurrentIndex(mapped >= 0 && mapped < cbRegionSubPlaylist_->count() ? mapped : -1);
  fShowing = false;
}

void TRegionContainerDBTemplateItemConfigForm::DoLoad() {
  TBaseDBTemplateItemConfigForm::DoLoad();
  auto item = std::dynamic_pointer_cast<IRegionContainerDBTemplateItem>(fObject);
  if (!item) return;
  // All regions are read, including those without a tab, since DoSave writes all of them back and
  // would otherwise store stale numbers.
  for (int region = 1; region <= kDBTemplateRegionCount; ++region)
    fMappings[size_t(region)] = item->GetSubPlaylist(region);
  // Clearing the box and adding its first entry both change the current row. Without the flag the
  // slot would take that row 0 for a choice and overwrite the mapping of the current region.
  fShowing = true;
  cbRegionSubPlaylist_->clear();
  Ref<IStrings> names = SubPlaylists();
  for (int i = 0; i < names->GetCount(); ++i) cbRegionSubPlaylist_->addItem(names->GetItem(i));
  fShowing = false;
  ShowRegion(tcRegions_->currentIndex());
}

void TRegionContainerDBTemplateItemConfigForm::DoSave() {
  TBaseDBTemplateItemConfigForm::DoSave();
  auto item = std::dynamic_pointer_cast<IRegionContainerDBTemplateItem>(fObject);
  if (!item) return;
  // Keeps the whole loop over the regions within one update scope.
  TUpdateScope update(*item);
  for (int region = 1; region <= kDBTemplateRegionCount; ++region)
    item->SetSubPlaylist(region, fMappings[size_t(region)]);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TDBMusicBlockConfigItemConfigForm::ClassInfo() {
  return TemplateFormInfo<TDBMusicBlockConfigItemConfigForm, TBaseConfigForm, IDBMusicBlockConfigItem>(
      "Music block entry");
}

TDBMusicBlockConfigItemConfigForm::TDBMusicBlockConfigItemConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                                     Ref<IInterface> object, void* data,
                                                                     const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("Configure Music Block Item"));
  // This form derives directly from TBaseConfigForm and lacks the template form's helpers, so it
  // tests the edit data itself.
  const Ref<TBaseDBConnection> connection = EditData() ? EditData()->Connection : nullptr;
  pcMain_ = Named(new QTabWidget(MainPanel()), "pcMain");
  MainLayout()->addWidget(pcMain_);
  auto* general = Named(new QWidget(pcMain_), "tsGeneral");
  auto* generalLayout = new QVBoxLayout(general);
  pcMain_->addTab(general, Tr("General"));

  auto* source = Named(new QGroupBox(Tr("Source"), general), "gbSource");
  auto* sourceLayout = new QFormLayout(source);
  // Both radio buttons have the group box as their parent, which makes them exclude each other
  // without a button group.
  rbFolder_ = Named(new QRadioButton(Tr("Random item from the following folder:"), source), "rbFolder");
  sourceLayout->addRow(rbFolder_);
  cbFolder_ = AddFolderControls(source, sourceLayout, fLinkedControls);
  rbItem_ = Named(new QRadioButton(Tr("Specific item:"), source), "rbItem");
  fItem = new TDBItemReferenceField(Named(new QLineEdit(source), "edItem"), Instance(), connection);
  sourceLayout->addRow(rbItem_);
  sourceLayout->addRow(fItem->Edit());
  generalLayout->addWidget(source);

  auto* openers = Named(new QGroupBox(Tr("Opener and Closer"), general), "gbOpenerCloser");
  auto* openersLayout = new QFormLayout(openers);
  fOpener = new TDBItemReferenceField(Named(new QLineEdit(openers), "edOpener"), Instance(), connection);
  fCloser = new TDBItemReferenceField(Named(new QLineEdit(openers), "edCloser"), Instance(), connection);
  openersLayout->addRow(Tr("Opener:"), fOpener->Edit());
  openersLayout->addRow(Tr("Closer:"), fCloser->Edit());
  generalLayout->addWidget(openers);
  generalLayout->addStretch(1);

  AddFilterPage(pcMain_, cbItemType_, grdAttributes_, Instance(), connection, fLinkedControls);
  // The activated signal comes only from the user, so filling the box in DoLoad does not switch
  // the source to the folder.
  connect(cbFolder_, &QComboBox::activated, this, [this] { rbFolder_->setChecked(true); });
  // Choosing an item selects the matching source as well. The duration is ignored, as an entry has
  // no such control here.
  fItem->OnChosen = [this](double) { rbItem_->setChecked(true); };
}

void TDBMusicBlockConfigItemConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto entry = std::dynamic_pointer_cast<IDBMusicBlockConfigItem>(fObject);
  if (!entry) return;
  // Any mode other than imSpecificItem is shown as a random item from the folder.
  const bool specific = entry->GetField(QStringLiteral("Mode")).toInt() == int(imSpecificItem);
  (specific ? rbItem_ : rbFolder_)->setChecked(true);
  cbFolder_->clear();
  FillFolderComboBox(EditData() ? EditData()->Folders : TStringsAdapter::Create(), cbFolder_,
                     entry->GetField(QStringLiteral("Folder")).toString());
  fItem->SetID(entry->GetField(QStringLiteral("Item")).toString());
  fOpener->SetID(entry->GetField(QStringLiteral("Opener")).toString());
  fCloser->SetID(entry->GetField(QStringLiteral("Closer")).toString());
  grdAttributes_->Fill(entry->GetAttributes());
}

void TDBMusicBlockConfigItemConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto entry = std::dynamic_pointer_cast<IDBMusicBlockConfigItem>(fObject);
  if (!entry) return;
  // The radio button decides only the mode. Folder and item are both stored whichever is active,
  // so the source not in use is still there when the user switches back.
  entry->SetField(QStringLiteral("Mode"), rbItem_->isChecked() ? int(imSpecificItem) : int(imFolder));
  const QString folder =
      SelectedFolderID(EditData() ? EditData()->Folders : TStringsAdapter::Create(), cbFolder_);
  // With no folder selected the entry keeps its previous one.
  if (!folder.isEmpty()) entry->SetField(QStringLiteral("Folder"), folder);
  entry->SetField(QStringLiteral("Item"), fItem->ID());
  entry->SetField(QStringLiteral("Opener"), fOpener->ID());
  entry->SetField(QStringLiteral("Closer"), fCloser->ID());
  Ref<IStrings> filters = TStringsAdapter::Create();
  grdAttributes_->SaveTo(filters);
  // The filters were read from the grid beforehand, so the scope covers just the replacement of
  // the list.
  TUpdateScope update(*entry);
  entry->GetAttributes()->Assign(filters);
}

// ---------------------------------------------------------------------------------------------

namespace {

// A value list refilled each time it drops down.
class TRefillingComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  // Called just before the list opens, so the popup is laid out with the fresh entries. When it is
  // empty the box acts like a plain QComboBox.
  std::function<void()> BeforePopup;
  void showPopup() override {
    if (BeforePopup) BeforePopup();
    QComboBox::showPopup();
  }
};

}  // namespace

const TClassInfo& TDBTransitionRuleConfigForm::ClassInfo() {
  return TemplateFormInfo<TDBTransitionRuleConfigForm, TBaseConfigForm, IDBTransitionRule>("Transition rule");
}

TDBTransitionRuleConfigForm::TDBTransitionRuleConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                         Ref<IInterface> object, void* data, const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("Configure Transition"));
  const Ref<TBaseDBConnection> connection = EditData() ? EditData()->Connection : nullptr;
  // Null without a connection. The names are then missing from the lists, but both boxes of a
  // condition are editable and can still be typed into.
  Ref<IStandardAttributeList> attributes = connection ? connection->GetStandardAttributes() : nullptr;

  auto* general = Named(new QGroupBox(Tr("General"), MainPanel()), "gbGeneral");
  auto* generalLayout = new QFormLayout(general);
  auto* count = SpinEdit(general, "edMusicItemCount", 0, 100);
  generalLayout->addRow(Tr("Number of subsequent music items:"), count);
  generalLayout->addRow(NoteLabel(Tr("Rule will be applied when the specified number of songs are played in a row."),
                                  general));
  MainLayout()->addWidget(general);
  fLinkedControls.push_back({count, QStringLiteral("MusicItemCount")});

  // Builds the two conditions alike; the number n goes into the captions, the object names and the
  // field names, so the second name box is linked to "Item2AttributeName".
  for (int n = 1; n <= 2; ++n) {
    auto* group = new QGroupBox(FillS(Tr("Item %d Condition"), {QString::number(n)}), MainPanel());
    group->setObjectName(QStringLiteral("gbItem%1Condition").arg(n));
    auto* layout = new QFormLayout(group);
    auto* name = new QComboBox(group);
    name->setObjectName(QStringLiteral("cbItem%1AttributeName").arg(n));
    name->setEditable(true);
    if (attributes) {
      Ref<IStrings> names = attributes->GetNames();
      for (int i = 0; i < names->GetCount(); ++i) name->addItem(names->GetItem(i));
    }
    auto* value = new TRefillingComboBox(group);
    value->setObjectName(QStringLiteral("cbItem%1AttributeValue").arg(n));
    value->setEditable(true);
    // The values depend on the attribute named in the box above, which may have changed since the
    // last time, so they are looked up on each opening. An unknown or empty name finds no
    // attribute and gives an empty list.
    value->BeforePopup = [value, name, attributes] {
      const QString text = value->currentText();
      value->clear();
      Ref<IStandardAttribute> attribute = attributes ? attributes->FindByName(name->currentText()) : nullptr;
      if (Ref<IStrings> values = attribute ? attribute->GetValues() : nullptr)
        for (int i = 0; i < values->GetCount(); ++i) value->addItem(values->GetItem(i));
      // Restored at the end, because clearing the box wipes the typed text and the first entry
      // added to an empty box becomes current and replaces it.
      value->setEditText(text);
    };
    layout->addRow(Tr("Attribute (leave empty to disable):"), name);
    layout->addRow(Tr("Value (leave empty for any value):"), value);
    MainLayout()->addWidget(group);
    // The text boxes are linked under the numbered field names, so only the folder is left for
    // DoLoad and DoSave.
    fLinkedControls.push_back({name, QStringLiteral("Item%1AttributeName").arg(n)});
    fLinkedControls.push_back({value, QStringLiteral("Item%1AttributeValue").arg(n)});
  }

  auto* folder = Named(new QGroupBox(Tr("Folder"), MainPanel()), "gbFolder");
  cbFolder_ = AddFolderControls(folder, new QFormLayout(folder), fLinkedControls);
  MainLayout()->addWidget(folder);
  MainLayout()->addStretch(1);
}

void TDBTransitionRuleConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  // The folder is read and written by field name, so the general interface is enough and the
  // rule's own is not needed.
  auto rule = SerializableOf(fObject);
  if (!rule) return;
  cbFolder_->clear();
  FillFolderComboBox(EditData() ? EditData()->Folders : TStringsAdapter::Create(), cbFolder_,
                     rule->GetField(QStringLiteral("Folder")).toString());
}

void TDBTransitionRuleConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto rule = SerializableOf(fObject);
  if (!rule) return;
  const QString folder = SelectedFolderID(EditData() ? EditData()->Folders : TStringsAdapter::Create(), cbFolder_);
  // As in the other forms, a missing selection leaves the stored folder untouched.
  if (!folder.isEmpty()) rule->SetField(QStringLiteral("Folder"), folder);
}

}  // namespace velora
