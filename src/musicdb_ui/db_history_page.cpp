/*
 * Shows when an item of a music database was played and writes a text report of those plays for a
 * chosen period. Loading asks the connection for the history and fills fHistory and the tree
 * together. A click on a header reorders the tree alone, so the report keeps the order of the
 * answer. Export runs the period dialog, passes its days with fHistory to the report builder,
 * writes the text to a temporary file and hands that to OnOpenReport. The dialog keeps its last
 * confirmed choice in a static shared by its instances.
 */
#include "musicdb_ui/db_history_page.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "application/database.h"
#include "application/database_list.h"
#include "application/instance_services.h"
#include "framework/system_helpers.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/gui_instance.h"
#include "model/playlist_item.h"
#include "musicdb_ui/db_gui_helpers.h"

namespace velora {

// --- the period ----------------------------------------------------------------------------------

namespace {

// Set stays false until a dialog is accepted for the first time; until then the days are invalid
// and only Index is used.
struct TRememberedPeriod {
  bool Set = false;
  int Index = TSelectPeriodForm::pToday;
  QDate First, Last;
};
// For the rest of the run; the GUI thread alone asks.
TRememberedPeriod& RememberedPeriod() {
  static TRememberedPeriod period;
  return period;
}

// Qt counts Monday as 1 and Sunday as 7: a Thursday goes back 3 days, a Monday 0 and a Sunday 6.
QDate MondayOf(QDate day) { return day.addDays(1 - day.dayOfWeek()); }
// The integer division drops the month within the quarter: August gives 7 / 3 * 3 + 1 = 7,
// December 11 / 3 * 3 + 1 = 10.
QDate QuarterStart(QDate day) { return QDate(day.year(), (day.month() - 1) / 3 * 3 + 1, 1); }

}  // namespace

// Both days belong to the range. On false the two outputs are left as they were, which also covers
// a row of -1 when nothing is selected.
bool TSelectPeriodForm::PeriodRange(TPeriod period, QDate today, QDate& oFirst, QDate& oLast) {
  switch (period) {
    case pToday: oFirst = oLast = today; break;
    // Runs from Monday to Sunday whatever the locale's first weekday is, and may reach past today,
    // as may the month, quarter and year.
    case pThisWeek: oFirst = MondayOf(today), oLast = oFirst.addDays(6); break;
    // The last day is found as the day before the next month's first, so month lengths and leap
    // years need no table: for February 2024 that is 1 March less one day, the 29th.
    case pThisMonth: oFirst = QDate(today.year(), today.month(), 1), oLast = oFirst.addMonths(1).addDays(-1); break;
    case pThisQuarter: oFirst = QuarterStart(today), oLast = oFirst.addMonths(3).addDays(-1); break;
    case pThisYear: oFirst = QDate(today.year(), 1, 1), oLast = QDate(today.year(), 12, 31); break;
    case pYesterday: oFirst = oLast = today.addDays(-1); break;
    case pLastWeek: oFirst = MondayOf(today.addDays(-7)), oLast = oFirst.addDays(6); break;
    case pLastMonth: {
      // Goes to the first of the month before stepping back, so the day of the month plays no
      // part. From 15 January 2024 it reaches 1 December 2023, and the range ends on the 31st.
      const QDate month = QDate(today.year(), today.month(), 1).addMonths(-1);
      oFirst = month, oLast = month.addMonths(1).addDays(-1);
      break;
    }
    // Stepping back three months may shorten the day, as from 31 May to the end of February, but
    // still lands in the previous quarter. From 10 January 2024 it gives 1 October to 31 December
    // 2023.
    case pLastQuarter: oFirst = QuarterStart(today.addMonths(-3)), oLast = oFirst.addMonths(3).addDays(-1); break;
    case pLastYear: oFirst = QDate(today.year() - 1, 1, 1), oLast = QDate(today.year() - 1, 12, 31); break;
    default: return false;
  }
  return true;
}

TSelectPeriodForm::TSelectPeriodForm(QWidget* owner, QDate today) : QDialog(owner), fToday(today) {
  setObjectName(QStringLiteral("SelectPeriodForm"));
  setWindowTitle(Tr("Select Period"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  lbPeriod = new QListWidget(this);
  lbPeriod->setObjectName(QStringLiteral("lbPeriod"));
  // The order must match TPeriod, because the row number is cast to that enum and compared with
  // pAll and pCustom. A caption added or moved here needs the same change there.
  for (const char* caption : {"All", "Today", "This week", "This month", "This quarter", "This year", "Yesterday",
                              "Last week", "Last month", "Last quarter", "Last year", "Custom"})
    lbPeriod->addItem(Tr(caption));
  form->addRow(Tr("Period:"), lbPeriod);
  // Both fields start at today, so "All" and "Custom" have valid days to show although PeriodRange
  // gives them none.
  auto date = [&](const char* name) {
    auto* edit = new QDateEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setCalendarPopup(true);
    edit->setDate(fToday);
    return edit;
  };
  dtFirstDay = date("dtFirstDay");
  dtLastDay = date("dtLastDay");
  form->addRow(Tr("First day:"), dtFirstDay);
  form->addRow(Tr("Last day:"), dtLastDay);
  layout->addLayout(form);
  AddOkCancelButtons(this, layout);

  // Restored before any signal is connected, so selecting the row neither computes new days nor
  // switches to "Custom".
  const TRememberedPeriod& remembered = RememberedPeriod();
  if (remembered.Set) {
    dtFirstDay->setDate(remembered.First);
    dtLastDay->setDate(remembered.Last);
  }
  {
    // The remembered days stay as they were even for a calendar range; a new choice computes them.
    fSetting = true;
    lbPeriod->setCurrentRow(remembered.Index);
    fSetting = false;
  }
  // On first use no signal has reported the preselected row, so its days are computed by hand.
  if (!remembered.Set) PeriodChanged();
  connect(lbPeriod, &QListWidget::currentRowChanged, this, [this] { PeriodChanged(); });
  // A day changed by the user makes the period "Custom". That row change calls PeriodChanged
  // again, but PeriodRange answers false for it, so the typed day stays.
  auto custom = [this] {
    if (!fSetting) lbPeriod->setCurrentRow(pCustom);
  };
  connect(dtFirstDay, &QDateEdit::dateChanged, this, custom);
  connect(dtLastDay, &QDateEdit::dateChanged, this, custom);
}

// Choosing "Last year" sets two dates, and each reports a change. Without fSetting the first of
// them would switch the list to "Custom" in the middle of the work.
void TSelectPeriodForm::PeriodChanged() {
  if (fSetting) return;
  QDate first, last;
  if (!PeriodRange(TPeriod(lbPeriod->currentRow()), fToday, first, last)) return;
  fSetting = true;
  dtFirstDay->setDate(first);
  dtLastDay->setDate(last);
  fSetting = false;
}

bool TSelectPeriodForm::IsAll() const { return lbPeriod->currentRow() == pAll; }
// For "All" the fields still hold some day, so ask IsAll before using either one.
QDate TSelectPeriodForm::FirstDay() const { return dtFirstDay->date(); }
QDate TSelectPeriodForm::LastDay() const { return dtLastDay->date(); }

// Cancelling does not come through here and leaves the earlier choice in place. The days are kept
// for each kind of period, not just for "Custom".
void TSelectPeriodForm::accept() {
  RememberedPeriod() = {true, lbPeriod->currentRow(), FirstDay(), LastDay()};
  QDialog::accept();
}

// --- the report ----------------------------------------------------------------------------------

namespace {

// Pads but does not cut: a longer text keeps its full length and pushes what follows to the right.
QString Padded(const QString& text, int width) { return text.leftJustified(width, u' '); }
QString Line15(const QString& caption, const QString& value) { return Padded(caption, 15) + u' ' + value; }
QString DayText(QDate day) { return FormatDateTimeEx(QStringLiteral("ddddd"), EncodeDate(day)); }

}  // namespace

// Works on its arguments alone, without the page or a connection. An empty history still gives the
// full frame, with 0 plays.
QString BuildHistoryReport(const QString& id, const QString& artist, const QString& title,
                           const std::vector<TDBHistoryEntry>& history, bool all, QDate first, QDate last) {
  const QString colon = QStringLiteral(":");
  QStringList lines;
  lines << Line15(Tr("ID") + colon, id) << Line15(Tr("Artist") + colon, artist)
        << Line15(Tr("Title") + colon, title) << QString();
  lines << Line15(Tr("Period") + colon,
                  all ? Tr("Entire period") : FillS(Tr("%s to %s"), {DayText(first), DayText(last)}))
        << QString() << QString();
  // The columns start at offsets 0, 31, 47 and 68: each width plus one space. The heading uses the
  // same function, so both stay aligned.
  auto row = [](const QString& a, const QString& b, const QString& c, const QString& d) {
    return Padded(a, 30) + u' ' + Padded(b, 15) + u' ' + Padded(c, 20) + u' ' + d;
  };
  lines << row(Tr("Day"), Tr("Start Time"), Tr("On Air Duration"), Tr("Studio")) << QString();
  int plays = 0;
  double total = 0;
  for (const TDBHistoryEntry& entry : history) {
    const QDate day = DateTimeToDate(entry.Time);
    // Compares whole days, so a play at 23:59 on the last day is included. With `all` set the two
    // days are not looked at. If first lies after last, no play matches.
    if (!all && (day < first || day > last)) continue;
    ++plays;
    // A play without a known duration counts as a play and shows "?", but adds nothing to the
    // total.
    if (entry.Duration > 0) total += entry.Duration;
    lines << row(FormatDateTimeEx(QStringLiteral("ddddd (dddd)"), entry.Time),
                 FormatDateTimeEx(QStringLiteral("tt"), entry.Time),
                 entry.Duration > 0 ? FormatTimeValue(QStringLiteral("hh:n!n:ss"), true, entry.Duration)
                                    : QStringLiteral("?"),
                 entry.Studio);
  }
  lines << QString() << QString();
  lines << Line15(Tr("Total plays") + colon, QString::number(plays));
  QString duration;
  // The whole days are split off because the time format has no place for them: 200000 seconds are
  // 2 days and a rest of 27200, which is 07:33:20.
  if (total > 86400) {
    const int days = int(total / 86400);
    duration = FillS(QStringLiteral("%d %s, %s"), {QString::number(days), Tr("days"),
                                                  FormatTimeValue(QStringLiteral("hh:nn:ss"), false, total - days * 86400.0)});
  } else {
    duration = FormatTimeValue(QStringLiteral("hh:nn:ss"), false, total);
  }
  lines << Line15(Tr("Total duration") + colon, duration);
  return lines.join(u'\n') + u'\n';
}

// --- the page ------------------------------------------------------------------------------------

namespace {


// Column numbers of the tree, in the order of the header labels; the initial sort column 0 is
// therefore the time.
enum { hcTime, hcDuration, hcStudio };

}  // namespace

// Built once on the first call and then returned by reference; the constructor hands the same
// object to the base class.
const TClassInfo& TDBHistoryEditPlaylistItemPageForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TDBHistoryEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm>(
          {ClassIDAttribute(QStringLiteral("DBHistory")), ClassDescriptionAttribute(QStringLiteral("History")),
           ClassPriorityAttribute(99)});
  return info;
}

TDBHistoryEditPlaylistItemPageForm::TDBHistoryEditPlaylistItemPageForm(QWidget* owner, Ref<IInstanceData> instance)
    : TBaseEditPlaylistItemPageForm(owner, std::move(instance), ClassInfo()) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Tr("Playback History"), this));
  lvHistory = new QTreeWidget(this);
  lvHistory->setObjectName(QStringLiteral("lvHistory"));
  lvHistory->setRootIsDecorated(false);
  lvHistory->setHeaderLabels({Tr("Date/Time"), Tr("Duration"), Tr("Studio")});
  lvHistory->header()->resizeSection(hcTime, 120);
  lvHistory->header()->resizeSection(hcDuration, 100);
  lvHistory->header()->resizeSection(hcStudio, 514);
  lvHistory->header()->setSectionsClickable(true);
  lvHistory->header()->setSortIndicatorShown(true);
  lvHistory->header()->setSortIndicator(fSortColumn, fSortOrder);
  // Only a second click on an ascending column turns it round; any other click starts ascending.
  // The page opens with the newest play first, so the first click on the time column puts the
  // oldest on top.
  connect(lvHistory->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    Sort(column, column == fSortColumn && fSortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                            : Qt::AscendingOrder);
  });
  layout->addWidget(lvHistory, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnExport = new QPushButton(Tr("Export..."), this);
  btnExport->setObjectName(QStringLiteral("btnExport"));
  buttons->addWidget(btnExport);
  layout->addLayout(buttons);
  connect(btnExport, &QPushButton::clicked, this, [this] { ExportClick(); });
  OnOpenReport = [](const QString& file) { ShellExecuteOpen(file, {}, TShowWindow::Normal); };
}

// True only while the item's database is connected and its options leave the history on. An ID the
// list does not know gives a null connection and so false.
bool TDBHistoryEditPlaylistItemPageForm::SupportsItem(const Ref<IPlaylistItem>& item, const Ref<ISerializable>&) {
  IInstanceServices* services = GuiServices(Instance());
  Ref<IDatabaseList> databases = services ? services->GetDatabases() : nullptr;
  if (!item || !databases || item->GetDatabase().isEmpty()) return false;
  auto connection = std::dynamic_pointer_cast<IDBConnection>(databases->FindByUniqueID(item->GetDatabase()));
  return connection && connection->GetState() == TDatabaseState::dsConnected &&
         !connection->GetOptions().Contains(TDBOption::dboDisableHistoryTab);
}

// Takes the services and the database list without a check, so it needs an item that SupportsItem
// has accepted.
void TDBHistoryEditPlaylistItemPageForm::DoLoad() {
  IInstanceServices* services = GuiServices(Instance());
  fDatabase = std::dynamic_pointer_cast<IDBConnection>(services->GetDatabases()->FindByUniqueID(fItem->GetDatabase()));
  fDatabaseID = fItem->GetDatabaseID();
  // Emptied before the connection is looked at or asked, so a missing database or a failing
  // request leaves an empty page and not the previous item's plays.
  fHistory.clear();
  lvHistory->clear();
  if (!fDatabase) return;
  // The ID is one segment of the request's path, whatever an item file put into it.
  const QString path = QStringLiteral("/items/%1/history").arg(QString::fromLatin1(QUrl::toPercentEncoding(fDatabaseID)));
  Ref<IPersistentArray> answer = fDatabase->ProcessRequest(QStringLiteral("GET"), path, {}, nullptr, nullptr)->AsArray();
  for (int i = 0; i < answer->GetCount(); ++i) {
    Ref<IPersistentObject> entry = answer->GetItem(i)->AsObject();
    TDBHistoryEntry e;
    e.Time = ISOToDateTime(entry->FindString(QStringLiteral("Time"), {}), 0);
    e.Duration = entry->FindNumber(QStringLiteral("Duration"), 0);
    e.Studio = entry->FindString(QStringLiteral("Studio"), {});
    fHistory.push_back(e);
    auto* node = new QTreeWidgetItem(lvHistory);
    node->setText(hcTime, FormatDateTimeEx(QStringLiteral("ddddd tt"), e.Time));
    // An unknown duration stays blank here, while the report prints "?" for it.
    node->setText(hcDuration,
                  e.Duration > 0 ? FormatTimeValue(QStringLiteral("hh:n!n:ss.zzz"), true, e.Duration) : QString());
    node->setTextAlignment(hcDuration, Qt::AlignRight | Qt::AlignVCenter);
    node->setText(hcStudio, e.Studio);
    // The plain numbers behind the formatted texts; Sort compares these, as a localised date does
    // not order by time.
    node->setData(hcTime, Qt::UserRole, e.Time);
    node->setData(hcDuration, Qt::UserRole, e.Duration);
  }
  // Applies the order chosen earlier, so it survives loading another item.
  Sort(fSortColumn, fSortOrder);
  // The locale's long date may need more than the column's first width.
  lvHistory->resizeColumnToContents(hcTime);
  if (lvHistory->columnWidth(hcTime) < 120) lvHistory->setColumnWidth(hcTime, 120);
}

// Drops the plays alone; the connection and the ID stay until the next DoLoad overwrites them.
void TDBHistoryEditPlaylistItemPageForm::DoRelease() {
  lvHistory->clear();
  fHistory.clear();
}

// Sorts by hand instead of using the tree's own sorting, which would compare the shown texts. The
// nodes are taken out of the tree, sorted and put back; in between they belong to nobody, so
// nothing here may leave early.
void TDBHistoryEditPlaylistItemPageForm::Sort(int column, Qt::SortOrder order) {
  fSortColumn = column;
  fSortOrder = order;
  lvHistory->header()->setSortIndicator(column, order);
  QList<QTreeWidgetItem*> nodes;
  while (lvHistory->topLevelItemCount() > 0) nodes << lvHistory->takeTopLevelItem(0);
  // Stable, so equal plays keep their former order: sorting by time and then by studio leaves each
  // studio's plays in time order.
  std::stable_sort(nodes.begin(), nodes.end(), [column, order](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    // Swapping the two pointers, which are copies, reverses the comparison and still answers false
    // for equal values, as the sort demands. Negating the result would not.
    if (order == Qt::DescendingOrder) std::swap(a, b);
    if (column == hcStudio) return a->text(hcStudio) < b->text(hcStudio);  // by character code
    return a->data(column, Qt::UserRole).toDouble() < b->data(column, Qt::UserRole).toDouble();
  });
  lvHistory->addTopLevelItems(nodes);
}

void TDBHistoryEditPlaylistItemPageForm::ExportClick() {
  TSelectPeriodForm period(this);
  if (period.exec() != QDialog::Accepted) return;
  try {
    // Uses the artist and title the item has now, but the ID and the plays as they were loaded.
    const QString text = BuildHistoryReport(fDatabaseID, fItem->GetArtist(), fItem->GetTitle(), fHistory,
                                            period.IsAll(), period.FirstDay(), period.LastDay());
    // The fixed name means that a later export in the same run replaces the earlier file.
    const QString file = QDir(PrivateTempFolder()).filePath(QStringLiteral("logexport.txt"));
    // QSaveFile writes beside the target and renames on commit, so a failed write leaves an
    // earlier report whole, and the opener sees only a finished file.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit())
      throw EMessage(FillS(Tr("Cannot write %s"), {file}));
    if (OnOpenReport) OnOpenReport(file);
  } catch (const std::exception& e) {
    QMessageBox::critical(this, Tr("Export"), QString::fromUtf8(e.what()));
  }
}

}  // namespace velora
