// The advertising tab of the database page: the item's campaigns, each with its period, placement,
// stations, regions and the blocks of the week it is booked into.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>

#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/exception.h"
#include "framework/strings.h"
#include "framework/system_helpers.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "framework/xml_document.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"
#include "gui/sign_in_forms.h"
#include "musicdb/db_advertising.h"
#include "musicdb/db_connection.h"
#include "musicdb_ui/db_gui_helpers.h"
#include "musicdb_ui/db_item_page.h"
#include "musicdb_ui/select_item_form.h"

namespace velora {

namespace {

// A date-time as its day and its hour (the minutes left out).
struct THourSlot {
  QDate Day;
  int Hour = 0;
};
// A sum of twenty-fourths of a day can fall a hair short of the full hour and would then land in
// the hour before, so callers that step hour by hour add half a second before they ask.
THourSlot HourSlotOf(TDateTime value) {
  const TDateTimeFields f = DecodeDateTime(value);
  return {QDate(f.Year, f.Month, f.Day), f.Hour};
}
// Blocks count from 1 and rows from 0. With 4 blocks an hour, hour 2 and block 3 give row 2 * 4 +
// 3 - 1 = 10. BlockCellClicked undoes this with 10 / 4 = 2 and 10 % 4 + 1 = 3, so the two must
// change together.
int RowOf(int hour, int block, int blockCount) { return hour * blockCount + block - 1; }

}  // namespace

TDateTime TDBEditPlaylistItemPageForm::PickedMoment(QCheckBox* box, QDateEdit* date, QTimeEdit* time) {
  // A moment counts in days with the time as the fraction: 06:00 is 21600000 ms / 86400000 = 0.25.
  return box->isChecked() ? EncodeDate(date->date()) + time->time().msecsSinceStartOfDay() / 86400000.0 : 0;
}

// Setting the widgets fires their change signals. CampaignSelectionChanged therefore holds
// fDontUpdate around its calls, or CampaignEdited would write a half-filled form back.
void TDBEditPlaylistItemPageForm::ShowMoment(TDateTime value, QDate unsetDay, QCheckBox* box, QDateEdit* date,
                                             QTimeEdit* time) {
  box->setChecked(value > 0);
  date->setDate(value > 0 ? DateTimeToDate(value) : unsetDay);
  const TDateTimeFields f = DecodeDateTime(value);
  // The picker gets whole seconds, so a fraction of a second in the moment is gone once
  // PickedMoment reads it back.
  time->setTime(value > 0 ? QTime(f.Hour, f.Minute, f.Second) : QTime(0, 0));
}

QString CampaignRowText(const TDBCampaign& campaign, int index) {
  // An unnamed campaign goes by its position, index 0 as number 1, so its number changes when an
  // earlier campaign is deleted.
  QString text = campaign.fDescription.isEmpty() ? FillS(Tr("Campaign %d"), {QString::number(index + 1)})
                                                 : campaign.fDescription;
  if (!campaign.fEnabled) text += u' ' + Tr("(disabled)");
  // RefreshCampaignRow counts the line breaks made here to work out the height of the row.
  text += u'\n';
  auto day = [](TDateTime value) { return FormatDateTimeEx(QStringLiteral("ddddd t"), value); };
  // A date of 0 leaves that side open. With both dates the text breaks after the dash, so that
  // each date has its own line.
  const bool start = campaign.fNotBefore > 0, end = campaign.fNotAfter > 0;
  if (!start && !end)
    text += Tr("permanent");
  else if (start && !end)
    text += day(campaign.fNotBefore) + QStringLiteral(" -");
  else if (start)
    text += day(campaign.fNotBefore) + QStringLiteral(" -\n") + day(campaign.fNotAfter);
  else
    text += QStringLiteral("- ") + day(campaign.fNotAfter);
  return text;
}

QString CampaignStatistics(const TDBCampaign& campaign, int blockCount) {
  // Each block number up to blockCount is asked for; the source of a block plays no part in the
  // count.
  auto countHour = [&](int weekday, int hour) {
    int n = 0;
    for (int block = 1; block <= blockCount; ++block) n += campaign.HasEntry(weekday, hour, block) ? 1 : 0;
    return n;
  };
  int blocks = 0;
  // Weekdays run from 1 for Monday to 7 for Sunday, as QDate::dayOfWeek counts them, so the slots
  // below and the columns of the booking grid can use the same numbers.
  for (int weekday = 1; weekday <= 7; ++weekday)
    for (int hour = 0; hour < 24; ++hour) blocks += countHour(weekday, hour);
  QString text = FillS(Tr("%d blocks selected"), {QString::number(blocks)});
  if (campaign.fNotBefore > 0 && campaign.fNotAfter > 0) {
    // From the start of the hour the campaign starts in, one hour after the other.
    const THourSlot first = HourSlotOf(campaign.fNotBefore);
    // The first hour counts in full even when the campaign starts inside it: a start at 10:30 puts
    // the origin at 10:00. With an end at 12:00 the same day the loop visits 10:00 and 11:00, two
    // hours.
    const TDateTime origin = EncodeDate(first.Day) + first.Hour / 24.0;
    // Absorbs the rounding of fractions of a day in both places: taken off the end, it keeps an
    // hour that begins exactly at the end from being counted; added to a step, it puts the step
    // clearly inside its hour.
    const double halfSecond = 0.5 / 86400.0;
    int plays = 0;
    // Each step is worked out from the origin rather than added to the one before, so rounding
    // errors don't pile up over a long campaign.
    for (int step = 0; origin + step / 24.0 < campaign.fNotAfter - halfSecond; ++step) {
      const THourSlot slot = HourSlotOf(origin + step / 24.0 + halfSecond);
      plays += countHour(slot.Day.dayOfWeek(), slot.Hour);
    }
    text += QStringLiteral(", ") + FillS(Tr("%d plays total"), {QString::number(plays)});
  }
  return text;
}

// The loop runs from the start date to the end date, so with an end but no start it would walk
// hour by hour from moment 0, and with no end it yields nothing. ExportScheduleClick refuses such
// campaigns before it calls this.
QStringList CampaignScheduleLines(const TDBCampaign& campaign, const TDBAdvertisingConfig& config) {
  QStringList lines;
  const double halfSecond = 0.5 / 86400.0;
  for (int step = 0; campaign.fNotBefore + step / 24.0 < campaign.fNotAfter - halfSecond; ++step) {
    const TDateTime moment = campaign.fNotBefore + step / 24.0;
    // The half second goes into the lookup alone; the printed time is made from the moment without
    // it.
    const THourSlot slot = HourSlotOf(moment + halfSecond);
    // Blocks is indexed by the 1-based block number as it stands. The projected time is added as a
    // fraction of a day: in the 10:00 slot, a block projected at 00:15 is printed as 10:15.
    for (int block = 1; block <= config.GetBlockCount(); ++block)
      if (campaign.HasEntry(slot.Day.dayOfWeek(), slot.Hour, block))
        lines << FormatDateTimeEx(QStringLiteral("ddddd tt"), moment + config.Blocks[size_t(block)].ProjectedTime);
  }
  return lines;
}

// --- building ------------------------------------------------------------------------------------

void TDBEditPlaylistItemPageForm::BuildAdvertisingTab() {
  // Sets up widgets, signals and the regions. The stations, the block rows and the campaigns come
  // from ShowAdvertising once the tab is brought to the front.
  auto* tab = new QWidget(pcMain);
  tab->setObjectName(QStringLiteral("tsAdvertising"));
  pcMain->addTab(tab, Tr("Advertising"));
  auto* layout = new QHBoxLayout(tab);

  auto* campaigns = new QGroupBox(Tr("Campaigns"), tab);
  auto* campaignLayout = new QVBoxLayout(campaigns);
  auto* toolbar = new QHBoxLayout;
  auto button = [&](const char* caption, const char* name) {
    auto* b = new QPushButton(Tr(caption), campaigns);
    b->setObjectName(QString::fromLatin1(name));
    toolbar->addWidget(b);
    return b;
  };
  btnAddCampaign = button("Add", "btnAddCampaign");
  btnCopyCampaign = button("Copy", "btnCopyCampaign");
  btnDeleteCampaign = button("Delete", "btnDeleteCampaign");
  btnExportSchedule = button("Export schedule", "btnExportSchedule");
  toolbar->addStretch();
  campaignLayout->addLayout(toolbar);
  lvCampaigns = new QListWidget(campaigns);
  lvCampaigns->setObjectName(QStringLiteral("lvCampaigns"));
  // Several rows can be selected so that they can be deleted together. The options and the grid
  // work on one campaign and are disabled unless exactly one row is selected.
  lvCampaigns->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvCampaigns->setWordWrap(true);
  campaignLayout->addWidget(lvCampaigns, 1);
  connect(btnAddCampaign, &QPushButton::clicked, this, [this] { AddCampaignClick(); });
  connect(btnCopyCampaign, &QPushButton::clicked, this, [this] { CopyCampaignClick(); });
  connect(btnDeleteCampaign, &QPushButton::clicked, this, [this] { DeleteCampaignClick(); });
  connect(btnExportSchedule, &QPushButton::clicked, this, [this] { ExportScheduleClick(); });
  // The selection decides fCurrentCampaign, which the editors, the grid and the commands for a
  // single campaign work on.
  connect(lvCampaigns, &QListWidget::itemSelectionChanged, this, [this] { CampaignSelectionChanged(); });

  // The campaign's options.
  pcCampaign = new QTabWidget(campaigns);
  pcCampaign->setObjectName(QStringLiteral("pcCampaign"));
  auto* options = new QWidget(pcCampaign);
  auto* form = new QFormLayout(options);
  edDescription = new QLineEdit(options);
  edDescription->setObjectName(QStringLiteral("edDescription"));
  form->addRow(Tr("Description"), edDescription);
  // Makes one row of box, date and time and hands the three back through the references. The
  // pickers' object names derive from the box's: "cbStart" gives "cbStartDate" and "cbStartTime".
  auto moment = [&](const char* caption, const char* name, QCheckBox*& oBox, QDateEdit*& oDate, QTimeEdit*& oTime) {
    auto* row = new QHBoxLayout;
    oBox = new QCheckBox(Tr(caption), options);
    oBox->setObjectName(QString::fromLatin1(name));
    oDate = new QDateEdit(options);
    oDate->setObjectName(QString::fromLatin1(name) + QStringLiteral("Date"));
    oDate->setCalendarPopup(true);
    oTime = new QTimeEdit(options);
    oTime->setObjectName(QString::fromLatin1(name) + QStringLiteral("Time"));
    oTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    row->addWidget(oBox);
    row->addWidget(oDate, 1);
    row->addWidget(oTime);
    return row;
  };
  auto* period = new QVBoxLayout;
  period->addLayout(moment("Start:", "cbStart", cbStart, dtStartDate, dtStartTime));
  period->addLayout(moment("End:", "cbEnd", cbEnd, dtEndDate, dtEndTime));
  form->addRow(Tr("Period"), period);
  cbPosition = new QComboBox(options);
  cbPosition->setObjectName(QStringLiteral("cbPosition"));
  // The index of the entry is cast to TDBCampaignPosition and back, so the order here has to match
  // the values of that enum.
  cbPosition->addItems({Tr("Anywhere"), Tr("Towards beginning"), Tr("Towards end")});
  form->addRow(Tr("Placement"), cbPosition);
  sePriority = new QSpinBox(options);
  sePriority->setObjectName(QStringLiteral("sePriority"));
  // A spin box clamps what is put into it, so a priority beyond these bounds is shown as the
  // nearest bound, and the next edit stores it that way.
  sePriority->setRange(-1000000, 1000000);
  form->addRow(Tr("Priority:"), sePriority);
  edReminder = new QLineEdit(options);
  edReminder->setObjectName(QStringLiteral("edReminder"));
  edReminder->setReadOnly(true);
  form->addRow(Tr("Reminder:"), edReminder);
  cbEnabled = new QCheckBox(Tr("Campaign is enabled"), options);
  cbEnabled->setObjectName(QStringLiteral("cbEnabled"));
  form->addRow(cbEnabled);
  pcCampaign->addTab(options, Tr("General"));
  auto checkList = [&](const char* caption, const char* hint, const char* name) {
    auto* page = new QWidget(pcCampaign);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(new QLabel(Tr(hint), page));
    auto* list = new QListWidget(page);
    list->setObjectName(QString::fromLatin1(name));
    pageLayout->addWidget(list);
    pcCampaign->addTab(page, Tr(caption));
    connect(list, &QListWidget::itemChanged, this, [this] { CampaignEdited(); });
    AttachCheckListBoxPopupMenu(list);
    return list;
  };
  lbStations = checkList("Stations", "Select the stations that the spot is scheduled on.", "lbStations");
  lbRegions = checkList("Regions", "Check the regions that the spot is scheduled on.", "lbRegions");
  campaignLayout->addWidget(pcCampaign);
  layout->addWidget(campaigns, 1);

  // One handler serves all the fields, because CampaignEdited copies the whole form into the
  // campaign whichever field has changed.
  auto edited = [this] { CampaignEdited(); };
  connect(edDescription, &QLineEdit::textChanged, this, edited);
  for (QCheckBox* box : {cbStart, cbEnd, cbEnabled}) connect(box, &QCheckBox::toggled, this, edited);
  for (QDateEdit* date : {dtStartDate, dtEndDate}) connect(date, &QDateEdit::dateChanged, this, edited);
  for (QTimeEdit* time : {dtStartTime, dtEndTime}) connect(time, &QTimeEdit::timeChanged, this, edited);
  connect(cbPosition, &QComboBox::currentIndexChanged, this, edited);
  connect(sePriority, &QSpinBox::valueChanged, this, edited);
  // The reminder is an item of the database: a click chooses one, the field's button clears it.
  edReminder->installEventFilter(this);
  // CampaignEdited takes the reminder from fCampaignReminder and not from the text of the field,
  // so the member has to be cleared before it is called.
  connect(ItemReferenceClearAction(edReminder), &QAction::triggered, this, [this] {
    if (!fDatabase) return;
    ClearItemReference(*fDatabase, edReminder, fCampaignReminder);
    CampaignEdited();
  });

  auto* booking = new QGroupBox(Tr("Hour/Block Selection"), tab);
  auto* bookingLayout = new QVBoxLayout(booking);
  lblNoBlocks = new QLabel(booking);
  lblNoBlocks->setObjectName(QStringLiteral("lblNoBlocks"));
  lblNoBlocks->setWordWrap(true);
  lblNoBlocks->hide();
  bookingLayout->addWidget(lblNoBlocks);
  // Column 0 holds the hour and block label, columns 1 to 7 the days from Monday. The column
  // number thus doubles as the weekday that the campaign's entries are addressed by.
  sgBlocks = new QTableWidget(0, 8, booking);
  sgBlocks->setObjectName(QStringLiteral("sgBlocks"));
  sgBlocks->verticalHeader()->hide();
  sgBlocks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgBlocks->setSelectionMode(QAbstractItemView::NoSelection);
  sgBlocks->setFocusPolicy(Qt::NoFocus);
  QStringList headers{QString()};
  const QLocale locale;
  for (int day = 1; day <= 7; ++day) headers << locale.dayName(day, QLocale::ShortFormat).left(1);
  sgBlocks->setHorizontalHeaderLabels(headers);
  sgBlocks->setWordWrap(false);
  sgBlocks->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // The row labels ("hh / b") on one line; the rows as low as the text.
  sgBlocks->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  sgBlocks->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  sgBlocks->verticalHeader()->setMinimumSectionSize(1);
  sgBlocks->horizontalHeader()->setSectionsClickable(true);
  // The mouse events of a table arrive at its viewport, so a filter on the table itself would not
  // see the clicks on cells.
  sgBlocks->viewport()->installEventFilter(this);
  // With this policy the actions added to the grid are its context menu. UpdateCampaignControls
  // reaches them through actions() to enable or disable them.
  sgBlocks->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* load = new QAction(Tr("Load Assignment..."), sgBlocks);
  load->setObjectName(QStringLiteral("actLoadAssignment"));
  auto* save = new QAction(Tr("Save Assignment..."), sgBlocks);
  save->setObjectName(QStringLiteral("actSaveAssignment"));
  sgBlocks->addAction(load);
  sgBlocks->addAction(save);
  connect(load, &QAction::triggered, this, [this] { LoadAssignmentClick(); });
  connect(save, &QAction::triggered, this, [this] { SaveAssignmentClick(); });
  connect(sgBlocks, &QTableWidget::cellClicked, this, [this](int row, int column) { BlockCellClicked(row, column); });
  connect(sgBlocks->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { BlockHeaderClicked(column); });
  bookingLayout->addWidget(sgBlocks, 1);
  lblStatistics = new QLabel(booking);
  lblStatistics->setObjectName(QStringLiteral("lblStatistics"));
  bookingLayout->addWidget(lblStatistics);
  layout->addWidget(booking, 1);

  // The regions are the instance's, known from the start.
  if (IInstanceServices* services = GuiServices(Instance()))
    if (Ref<IStrings> regions = services->GetEffectiveRegionNames(true))
      for (int i = 0; i < regions->GetCount(); ++i) {
        // The position of a region is its identity: row i stands for bit i + 1 of a campaign's
        // fRegions. Sorting or filtering this list would tick the wrong regions.
        auto* entry = new QListWidgetItem(regions->GetItem(i), lbRegions);
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        entry->setCheckState(Qt::Unchecked);
      }
  connect(pcMain, &QTabWidget::currentChanged, this, [this, tab](int) {
    if (pcMain->currentWidget() == tab) ShowAdvertising();
  });
  // These defaults overwrite whatever the two handlers held, so a replacement has to be set after
  // the tab is built.
  OnOpenSchedule = [](const QString& file) { ShellExecuteOpen(file, {}, TShowWindow::Normal); };
  OnAskAssignmentFile = [this](bool saving) {
    const QString filter = Tr("XML file (*.xml);;All files (*)");
    return saving ? QFileDialog::getSaveFileName(this, Tr("Save Assignment..."), {}, filter)
                  : QFileDialog::getOpenFileName(this, Tr("Load Assignment..."), {}, filter);
  };
  // No campaign is current at first, so this leaves the editors and the grid disabled until one is
  // selected.
  UpdateCampaignControls();
}

// --- showing -------------------------------------------------------------------------------------

bool TDBEditPlaylistItemPageForm::BlockIsInternal(int block) const {
  // The range is checked before Blocks is indexed, so block 0, a number past the count or a
  // configuration not yet loaded all answer false.
  return fAdConfig && block >= 1 && block <= fAdBlockCount && fAdConfig->Blocks[size_t(block)].Source == 0;
}

void TDBEditPlaylistItemPageForm::ShowAdvertising() {
  // Runs each time the tab comes to the front but loads once, so that switching tabs doesn't throw
  // away unsaved edits. Without a database or the advertising module the flag stays unset and the
  // next visit tries again.
  if (fAdvertisingPageWasShown || !fDatabase || !fDatabase->AdvertisingModuleAvailable()) return;
  fAdvertisingPageWasShown = true;
  // Adding and ticking the station rows would otherwise reach CampaignEdited through itemChanged.
  fDontUpdate = true;
  lbStations->clear();
  for (const auto& [id, name] : fStations) {
    auto* entry = new QListWidgetItem(name, lbStations);
    // The row shows the name, while campaigns store the ID; both showing and editing a campaign
    // read it from here.
    entry->setData(Qt::UserRole, id);
    entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    entry->setCheckState(Qt::Unchecked);
  }
  fAdConfig = std::make_unique<TDBAdvertisingConfig>(
      Instance(), fDatabase->GetStationConfigValue(QStringLiteral("AdvertisingConfig"), {}), fDatabase->GetStation());
  fAdBlockCount = fAdConfig->GetBlockCount();
  // Every block gets a row for each of the 24 hours, whatever its source: 4 blocks make 96 rows.
  sgBlocks->setRowCount(24 * fAdBlockCount);
  // Block numbers are padded to the width of the largest one so that the labels line up: with 12
  // blocks, hour 7 and block 3 read "07 / 03", with 4 blocks "07 / 3".
  const int digits = int(QString::number(std::max(fAdBlockCount, 1)).size());
  bool anyVisible = false;
  for (int hour = 0; hour < 24; ++hour)
    for (int block = 1; block <= fAdBlockCount; ++block) {
      const int row = RowOf(hour, block, fAdBlockCount);
      // Every cell needs its item now, since PaintBlocks fills existing items and creates none.
      for (int column = 0; column < 8; ++column) {
        auto* cell = new QTableWidgetItem;
        cell->setTextAlignment(Qt::AlignCenter);
        if (column == 0)
          cell->setText(QStringLiteral("%1 / %2").arg(hour, 2, 10, QLatin1Char('0')).arg(block, digits, 10, QLatin1Char('0')));
        // Odd hours on grey, so that the blocks of one hour read as one band.
        if (hour % 2 == 1) cell->setBackground(QColor(0xE0, 0xE0, 0xE0));
        sgBlocks->setItem(row, column, cell);
      }
      const bool internal = BlockIsInternal(block);
      // Rows of other blocks are hidden rather than left out, because RowOf and the reverse
      // calculation in BlockCellClicked rely on the same number of rows for each hour.
      sgBlocks->setRowHidden(row, !internal);
      anyVisible = anyVisible || internal;
    }
  lblNoBlocks->setText(anyVisible ? QString()
                                  : Tr("There are currently no advertising blocks set up for use with the internal "
                                       "scheduler. Go to Administration -> Advertising Settings and adjust the block "
                                       "definition."));
  lblNoBlocks->setVisible(!anyVisible);

  fCampaigns.clear();
  // A bare pointer into fCampaigns, which would dangle after the clear above.
  fCurrentCampaign = nullptr;
  Ref<IPersistentArray> answer =
      fDatabase->ProcessRequest(QStringLiteral("GET"), ItemPath(fDatabaseID, "campaigns"), {}, nullptr, nullptr)
          ->AsArray();
  for (int i = 0; i < answer->GetCount(); ++i) {
    auto campaign = std::make_unique<TDBCampaign>(Instance());
    campaign->Load(answer->GetItem(i)->AsObject());
    fCampaigns.push_back(std::move(campaign));
  }
  fDontUpdate = false;
  FillCampaignList();
  // Called directly because the fresh list has no selection: it blanks the form, empties the grid
  // and sets the buttons.
  CampaignSelectionChanged();
  // What has just been read is the stored state, so nothing counts as changed until the user
  // edits.
  fCampaignsChanged = false;
}

void TDBEditPlaylistItemPageForm::FillCampaignList() {
  // The flag is put back to what it was, not to false, so that a caller that has blocked updates
  // keeps them blocked.
  const bool wasUpdating = fDontUpdate;
  fDontUpdate = true;
  // Clearing the list drops the selection too. Callers have to select a row or call
  // CampaignSelectionChanged afterwards, or the form would not match the list.
  lvCampaigns->clear();
  for (int i = 0; i < int(fCampaigns.size()); ++i) {
    auto* row = new QListWidgetItem(lvCampaigns);
    row->setData(Qt::UserRole, i);
  }
  for (int i = 0; i < int(fCampaigns.size()); ++i) RefreshCampaignRow(i);
  fDontUpdate = wasUpdating;
}

void TDBEditPlaylistItemPageForm::RefreshCampaignRow(int index) {
  // Also catches the -1 that CurrentCampaignIndex returns when no campaign is current.
  if (index < 0 || index >= lvCampaigns->count()) return;
  QListWidgetItem* row = lvCampaigns->item(index);
  row->setText(CampaignRowText(*fCampaigns[size_t(index)], index));
  const QFontMetrics metrics(lvCampaigns->font());
  // The height is set by hand from the number of lines: three lines in a font 16 pixels high make
  // 3 * 16 + 5 = 53.
  const int lines = int(row->text().count(u'\n')) + 1;
  row->setSizeHint(QSize(row->sizeHint().width(), lines * metrics.height() + 5));
}

int TDBEditPlaylistItemPageForm::CurrentCampaignIndex() const {
  for (int i = 0; i < int(fCampaigns.size()); ++i)
    if (fCampaigns[size_t(i)].get() == fCurrentCampaign) return i;
  // No entry of fCampaigns is null, so the search also ends here while fCurrentCampaign is null.
  return -1;
}

void TDBEditPlaylistItemPageForm::CampaignSelectionChanged() {
  const QList<QListWidgetItem*> selected = lvCampaigns->selectedItems();
  // Row number and index in fCampaigns are the same, which holds because each change to the vector
  // is followed by FillCampaignList. With no row or several selected there is no current campaign,
  // and the form below shows its defaults.
  fCurrentCampaign = selected.size() == 1 ? fCampaigns[size_t(lvCampaigns->row(selected.front()))].get() : nullptr;
  const bool wasUpdating = fDontUpdate;
  // fCurrentCampaign already points to the new campaign while the fields still show the previous
  // one. Without the flag the first setter to fire a signal would copy the old values over the new
  // campaign.
  fDontUpdate = true;
  const TDBCampaign* c = fCurrentCampaign;
  const int index = CurrentCampaignIndex();
  cbEnabled->setChecked(c ? c->fEnabled : false);
  edDescription->setText(c ? c->fDescription : QString());
  edDescription->setPlaceholderText(c ? Tr("Campaign") + u' ' + QString::number(index + 1) : QString());
  const QDate today = QDate::currentDate();
  // An unset start shows today at midnight and an unset end tomorrow at midnight, so ticking both
  // boxes gives a period of one full day.
  ShowMoment(c ? c->fNotBefore : 0, today, cbStart, dtStartDate, dtStartTime);
  ShowMoment(c ? c->fNotAfter : 0, today.addDays(1), cbEnd, dtEndDate, dtEndTime);
  cbPosition->setCurrentIndex(c ? int(c->fPosition) : 0);
  sePriority->setValue(c ? c->fPriority : 0);
  // Kept beside the field because CampaignEdited writes it back with every edit; a value left from
  // the previous campaign would end up in this one.
  fCampaignReminder = c ? c->fReminder : QString();
  if (fDatabase) ShowItemReference(*fDatabase, edReminder, fCampaignReminder);
  for (int i = 0; i < lbStations->count(); ++i) {
    QListWidgetItem* entry = lbStations->item(i);
    const bool on = c && c->fStations && c->fStations->IndexOf(entry->data(Qt::UserRole).toString()) >= 0;
    entry->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  // Row i is bit i + 1; bit 0 has no row. The bound is tested before the bit, so rows past the
  // 255th stay unticked.
  for (int i = 0; i < lbRegions->count(); ++i)
    lbRegions->item(i)->setCheckState(c && i + 1 < 256 && c->fRegions.test(size_t(i + 1)) ? Qt::Checked : Qt::Unchecked);
  // "Reset selection" of either list goes back to the campaign as it was chosen.
  AttachCheckListBoxPopupMenu(lbStations)->UpdateInitialState();
  AttachCheckListBoxPopupMenu(lbRegions)->UpdateInitialState();
  fDontUpdate = wasUpdating;
  // Has to follow the setters above, since it enables the date and time pickers according to the
  // Start and End boxes.
  UpdateCampaignControls();
  PaintBlocks();
}

void TDBEditPlaylistItemPageForm::UpdateCampaignControls() {
  // Editing takes both the right to edit and exactly one selected campaign.
  const bool edit = fCanEdit && fCurrentCampaign;
  const int selected = int(lvCampaigns->selectedItems().size());
  for (QWidget* w : std::initializer_list<QWidget*>{edDescription, cbStart, cbEnd, cbPosition, sePriority, edReminder,
                                                    cbEnabled, lbStations, lbRegions, sgBlocks})
    w->setEnabled(edit);
  dtStartDate->setEnabled(edit && cbStart->isChecked());
  dtStartTime->setEnabled(edit && cbStart->isChecked());
  dtEndDate->setEnabled(edit && cbEnd->isChecked());
  dtEndTime->setEnabled(edit && cbEnd->isChecked());
  btnAddCampaign->setEnabled(fCanEdit);
  btnCopyCampaign->setEnabled(fCanEdit && selected == 1);
  btnDeleteCampaign->setEnabled(fCanEdit && selected > 0);
  // Exporting just reads the campaign, so it doesn't depend on the right to edit.
  btnExportSchedule->setEnabled(selected == 1);
  for (QAction* action : sgBlocks->actions()) action->setEnabled(edit);
  lblStatistics->setText(fCurrentCampaign ? CampaignStatistics(*fCurrentCampaign, fAdBlockCount) : QString());
}

void TDBEditPlaylistItemPageForm::CampaignEdited() {
  // Set while the code itself fills the controls; what gets past this point is an edit by the
  // user.
  if (fDontUpdate) return;
  UpdateCampaignControls();
  if (!fCurrentCampaign || !fCanEdit) return;
  // The whole form is copied on each signal, so any new field needs its line here as well as in
  // CampaignSelectionChanged. Missing there, it would pass the value of one campaign on to the
  // next.
  TDBCampaign& c = *fCurrentCampaign;
  c.fEnabled = cbEnabled->isChecked();
  c.fDescription = edDescription->text();
  c.fNotBefore = PickedMoment(cbStart, dtStartDate, dtStartTime);
  c.fNotAfter = PickedMoment(cbEnd, dtEndDate, dtEndTime);
  // A combo box without a selection reports -1, which becomes the first position.
  c.fPosition = TDBCampaignPosition(std::clamp(cbPosition->currentIndex(), 0, 2));
  c.fPriority = sePriority->value();
  c.fReminder = fCampaignReminder;
  // Rebuilt from the ticked rows, so the IDs end up in the order of the list.
  c.fStations->Clear();
  for (int i = 0; i < lbStations->count(); ++i)
    if (lbStations->item(i)->checkState() == Qt::Checked) c.fStations->Add(lbStations->item(i)->data(Qt::UserRole).toString());
  c.fRegions.reset();
  for (int i = 0; i < lbRegions->count() && i + 1 < 256; ++i)
    if (lbRegions->item(i)->checkState() == Qt::Checked) c.fRegions.set(size_t(i + 1));
  RefreshCampaignRow(CurrentCampaignIndex());
  fCampaignsChanged = true;
  // Needed a second time because the statistics are computed from the campaign, which has taken
  // the new dates since the first call.
  UpdateCampaignControls();
}

// --- the booking grid ----------------------------------------------------------------------------

void TDBEditPlaylistItemPageForm::PaintBlocks() {
  // The cells just mirror the campaign. A click reads and changes the campaign's entries and then
  // repaints, so a cell changed directly would be overwritten by the next paint.
  for (int hour = 0; hour < 24; ++hour)
    for (int block = 1; block <= fAdBlockCount; ++block)
      for (int weekday = 1; weekday <= 7; ++weekday)
        if (QTableWidgetItem* cell = sgBlocks->item(RowOf(hour, block, fAdBlockCount), weekday)) {
          const bool on = fCurrentCampaign && fCurrentCampaign->HasEntry(weekday, hour, block);
          cell->setText(on ? QStringLiteral("\u25CF") : QString());
          cell->setData(Qt::UserRole, on);
        }
}

void TDBEditPlaylistItemPageForm::BlockCellClicked(int row, int column) {
  // The check for a block count of 0 also protects the divisions below.
  if (!fCanEdit || !fCurrentCampaign || fAdBlockCount <= 0 || row < 0 || row >= 24 * fAdBlockCount) return;
  TDBCampaign& c = *fCurrentCampaign;
  const int hour = row / fAdBlockCount, block = row % fAdBlockCount + 1;
  if (column > 0) {
    c.SetEntry(column, hour, block, !c.GetEntry(column, hour, block));
  } else {
    // The row's block on every day: of this hour, or with Shift of every hour.
    const int firstHour = (fClickModifiers & Qt::ShiftModifier) ? 0 : hour;
    // The cellClicked signal carries no keyboard state, so the modifiers come from
    // fClickModifiers. With Shift the click covers 24 hours on 7 days, 168 entries.
    const int lastHour = (fClickModifiers & Qt::ShiftModifier) ? 23 : hour;
    // Entries are cleared when all of them are set; otherwise all become set. With six of the
    // seven days booked, the first click books the seventh and the next one clears the whole row.
    bool all = true;
    for (int h = firstHour; h <= lastHour; ++h)
      for (int weekday = 1; weekday <= 7; ++weekday) all = all && c.GetEntry(weekday, h, block);
    for (int h = firstHour; h <= lastHour; ++h)
      for (int weekday = 1; weekday <= 7; ++weekday) c.SetEntry(weekday, h, block, !all);
  }
  fCampaignsChanged = true;
  PaintBlocks();
  UpdateCampaignControls();
}

void TDBEditPlaylistItemPageForm::BlockHeaderClicked(int column) {
  if (!fCanEdit || !fCurrentCampaign || column < 0 || column > 7) return;
  TDBCampaign& c = *fCurrentCampaign;
  // The header of the label column stands for the whole week, any other for its own day.
  const int firstDay = column == 0 ? 1 : column, lastDay = column == 0 ? 7 : column;
  // The same rule as for a row, but limited to internal blocks: the entries of hidden rows neither
  // influence the result nor change. A click on a cell needs no such check, since a hidden row
  // can't be clicked.
  bool all = true;
  for (int weekday = firstDay; weekday <= lastDay; ++weekday)
    for (int hour = 0; hour < 24; ++hour)
      for (int block = 1; block <= fAdBlockCount; ++block)
        if (BlockIsInternal(block)) all = all && c.GetEntry(weekday, hour, block);
  for (int weekday = firstDay; weekday <= lastDay; ++weekday)
    for (int hour = 0; hour < 24; ++hour)
      for (int block = 1; block <= fAdBlockCount; ++block)
        if (BlockIsInternal(block)) c.SetEntry(weekday, hour, block, !all);
  fCampaignsChanged = true;
  PaintBlocks();
  UpdateCampaignControls();
}

void TDBEditPlaylistItemPageForm::LoadAssignmentClick() {
  if (!fCurrentCampaign || !fCanEdit || !OnAskAssignmentFile) return;
  const QString file = OnAskAssignmentFile(false);
  // The file dialogs return an empty name when they are cancelled.
  if (file.isEmpty()) return;
  try {
    // The file is read and parsed before the changed flag is set, so one that raises an exception
    // is reported without marking the campaigns as changed.
    fCurrentCampaign->SetEntriesXML(CreateXMLDocFromFile(file)->GetDocumentElement());
  } catch (const Exception& e) {
    QMessageBox::critical(this, Tr("Load Assignment..."), e.Message());
    return;
  }
  fCampaignsChanged = true;
  PaintBlocks();
  UpdateCampaignControls();
}

void TDBEditPlaylistItemPageForm::SaveAssignmentClick() {
  if (!fCurrentCampaign || !OnAskAssignmentFile) return;
  const QString file = OnAskAssignmentFile(true);
  if (file.isEmpty()) return;
  Ref<ISXMLDocument> document = CreateXMLDoc();
  document->SetDocumentElement(fCurrentCampaign->GetEntriesXML(document));
  // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves
  // an existing file as it was. The condition below stops at the first step that fails.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly) || out.write(document->GetXML(true).toUtf8()) < 0 || !out.commit())
    QMessageBox::critical(this, Tr("Save Assignment..."), FillS(Tr("Cannot write %s"), {file}));
}

// --- the list's commands -------------------------------------------------------------------------

TDBCampaign* TDBEditPlaylistItemPageForm::AppendCampaign() {
  auto campaign = std::make_unique<TDBCampaign>(Instance());
  // A new campaign starts out on the connection's station and in all listed regions: with 16
  // regions, bits 1 to 16 are set.
  campaign->fStations->Add(fDatabase ? fDatabase->GetStation() : QString());
  for (int i = 1; i <= lbRegions->count() && i < 256; ++i) campaign->fRegions.set(size_t(i));
  // The vector holds pointers, so its growth doesn't move the campaigns themselves, and
  // fCurrentCampaign stays valid.
  fCampaigns.push_back(std::move(campaign));
  return fCampaigns.back().get();
}

void TDBEditPlaylistItemPageForm::AddCampaignClick() {
  if (!fCanEdit) return;
  AppendCampaign();
  FillCampaignList();
  fCampaignsChanged = true;
  lvCampaigns->clearSelection();
  // Selecting the last row runs CampaignSelectionChanged, which makes the new campaign the current
  // one. The list therefore has to be refilled first.
  lvCampaigns->setCurrentRow(lvCampaigns->count() - 1, QItemSelectionModel::ClearAndSelect);
}

void TDBEditPlaylistItemPageForm::CopyCampaignClick() {
  if (!fCanEdit || !fCurrentCampaign) return;
  // The copy is made through Save and Load, so a field of TDBCampaign that these two leave out is
  // not carried over.
  Ref<IPersistentObject> saved = fCurrentCampaign->Save(false);
  TDBCampaign* copy = AppendCampaign();
  copy->Load(saved);
  // An unnamed campaign stays unnamed when copied and is listed under the number of its own
  // position.
  if (!copy->fDescription.isEmpty()) copy->fDescription += u' ' + Tr("(Copy)");
  FillCampaignList();
  fCampaignsChanged = true;
  lvCampaigns->clearSelection();
  lvCampaigns->setCurrentRow(lvCampaigns->count() - 1, QItemSelectionModel::ClearAndSelect);
}

void TDBEditPlaylistItemPageForm::DeleteCampaignClick() {
  if (!fCanEdit || lvCampaigns->selectedItems().isEmpty()) return;
  if (!ConfirmYesNo(Tr("Delete selected campaigns?"), false)) return;
  // The selected rows are marked while list and vector still match. With three campaigns and rows
  // 0 and 2 selected, the middle one is kept and becomes row 0.
  std::vector<bool> gone(fCampaigns.size(), false);
  for (QListWidgetItem* row : lvCampaigns->selectedItems()) gone[size_t(lvCampaigns->row(row))] = true;
  std::vector<std::unique_ptr<TDBCampaign>> kept;
  for (size_t i = 0; i < fCampaigns.size(); ++i)
    if (!gone[i]) kept.push_back(std::move(fCampaigns[i]));
  // Has to be reset before the assignment below destroys the deleted campaigns, since it may point
  // to one of them.
  fCurrentCampaign = nullptr;
  fCampaigns = std::move(kept);
  FillCampaignList();
  fCampaignsChanged = true;
  CampaignSelectionChanged();
}

void TDBEditPlaylistItemPageForm::ExportScheduleClick() {
  if (!fCurrentCampaign || !fAdConfig) return;
  if (fCurrentCampaign->fNotBefore <= 0 || fCurrentCampaign->fNotAfter <= 0) {
    QMessageBox::information(this, Tr("Export schedule"), Tr("Campaign must have a start and end date to export the schedule."));
    return;
  }
  try {
    const QStringList lines = CampaignScheduleLines(*fCurrentCampaign, *fAdConfig);
    // The name is fixed, so each export replaces the file of the one before.
    const QString file = QDir(PrivateTempFolder()).filePath(QStringLiteral("schedule.txt"));
    QSaveFile out(file);
    // A failed write is raised as an exception so that it ends in the same message box as an error
    // from building or opening the schedule.
    if (!out.open(QIODevice::WriteOnly) || out.write((lines.join(u'\n') + u'\n').toUtf8()) < 0 || !out.commit())
      throw EMessage(FillS(Tr("Cannot write %s"), {file}));
    // Opened after the commit, because until then the file under this name is missing or still
    // holds the previous export.
    if (OnOpenSchedule) OnOpenSchedule(file);
  } catch (const Exception& e) {
    QMessageBox::critical(this, Tr("Export schedule"), e.Message());
  }
}

}  // namespace velora
