/*
 * Shows a week of hour slots as a grid and lets the user pick one or check, update or delete the
 * playlists of an hour, a day or the week. LoadWeek fills fSlots from one summary request, and
 * Repaint draws the cells from those records for the chosen view, so switching views asks the
 * database nothing. fSlot follows the focused cell and holds the choice when the dialog closes
 * with OK. The commands take their bounds from the focused cell through RangeOf and work relative
 * to fWeekStart, so a week has to be loaded first. Check results live in the records and are gone
 * after the next LoadWeek.
 */
#include "musicdb_ui/db_select_playlist_form.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDate>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "application/ini_configuration.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/attribute_kind.h"
#include "framework/persistent_storage.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/progress_form.h"
#include "model/database_actions.h"
#include "model/playlist.h"
#include "application/db_errors.h"
#include "musicdb/playlist_version_info.h"
#include "musicdb/db_permissions.h"

namespace velora {

namespace {

const QString kViewMode = QStringLiteral("ViewMode");
// Tab positions in tcViewMode. The two fixed views come first, so attribute i is shown by tab i +
// 2.
constexpr int kDurationView = 0, kErrorCheckView = 1, kFirstAttributeView = 2;
const QColor kFilled(208, 245, 169);
const QColor kEmpty(245, 169, 169);

// Each image is drawn when first asked for and then kept in the static array, since a pixmap needs
// a running GUI application. ssNone gives the null icon. The symbol is the array index, so a
// further symbol needs a larger array.
QIcon SymbolImage(TDBSelectPlaylistForm::TSlotSymbol symbol) {
  static QIcon images[5];
  QIcon& image = images[symbol];
  if (symbol == TDBSelectPlaylistForm::ssNone || !image.isNull()) return image;
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (symbol) {
    case TDBSelectPlaylistForm::ssOK: {
      p.setPen(QPen(QColor(30, 140, 40), 2.5));
      p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
      break;
    }
    case TDBSelectPlaylistForm::ssWarning: {
      QPainterPath triangle;
      triangle.moveTo(8, 1.5);
      triangle.lineTo(15, 14.5);
      triangle.lineTo(1, 14.5);
      triangle.closeSubpath();
      p.fillPath(triangle, QColor(240, 170, 20));
      p.setPen(QPen(Qt::black, 1.8));
      p.drawLine(QPointF(8, 5.5), QPointF(8, 10));
      p.drawPoint(QPointF(8, 12.5));
      break;
    }
    case TDBSelectPlaylistForm::ssEmpty:
      p.setPen(QPen(QColor(120, 120, 120), 1.2));
      p.drawRect(QRectF(3.5, 3.5, 9, 9));
      break;
    case TDBSelectPlaylistForm::ssNotChecked:
      p.setPen(QPen(QColor(40, 80, 200), 1.6));
      p.setFont(QFont(QStringLiteral("Sans"), 9, QFont::Bold));
      p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
      break;
    case TDBSelectPlaylistForm::ssNone: break;
  }
  // The painter has to let go of the pixmap before the icon takes a copy of it.
  p.end();
  image = QIcon(pixmap);
  return image;
}

// The minutes from `origin` to `value`, rounded (slot times are whole hours).
int64_t MinutesBetween(TDateTime origin, TDateTime value) { return std::llround((value - origin) * 1440.0); }

QString ISOTime(TDateTime value) { return DateTimeToISO(false, value); }

}  // namespace

const TClassInfo& TDBSelectPlaylistForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBSelectPlaylistForm, TBaseDBForm>({});
  return info;
}

// A connection is required. A sub-playlist or hour outside its range is moved to the nearest valid
// one and not refused.
TDBSelectPlaylistForm::TDBSelectPlaylistForm(QWidget* owner, TDateTime slot, int subPlaylist,
                                             Ref<TBaseDBConnection> database, Ref<IInstanceData> instance)
    : TBaseDBForm(owner, std::move(database), std::move(instance), ClassInfo()) {
  setWindowFlags(Qt::Dialog);
  setObjectName(QStringLiteral("DBSelectPlaylistForm"));
  setWindowTitle(Tr("Select Playlist"));
  fSubPlaylists = fDatabase->GetSubPlaylists();
  fAttributes = fDatabase->GetPlaylistStandardAttributes();
  const int subCount = fSubPlaylists ? fSubPlaylists->GetCount() : 0;
  // With no sub-playlists the upper bound would be -1, below the lower one, which std::clamp does
  // not allow; the inner max makes the result 0.
  fSubPlaylist = std::clamp(subPlaylist, 0, std::max(subCount - 1, 0));
  // The slot is an hour's start.
  const QDate day = DateTimeToDate(slot);
  // Rounding to minutes first keeps a value a hair below the hour from dropping to the hour
  // before. 14:35 gives 875 minutes, 875 / 60 = 14, so the slot is 14:00. A time that rounds up to
  // 24:00 is held at hour 23.
  const int64_t minutes = MinutesBetween(EncodeDate(day), slot);
  fSlot = EncodeDate(day) + double(std::clamp<int64_t>(minutes / 60, 0, 23)) / 24.0;

  auto* layout = new QVBoxLayout(this);
  tcSubPlaylists = new QTabBar(this);
  tcSubPlaylists->setObjectName(QStringLiteral("tcSubPlaylists"));
  tcSubPlaylists->setExpanding(false);
  // Tabs are added in list order, so the tab index is the sub-playlist's number.
  for (int i = 0; i < subCount; ++i) tcSubPlaylists->addTab(fSubPlaylists->GetItem(i));
  tcSubPlaylists->setCurrentIndex(fSubPlaylist);
  tcSubPlaylists->setVisible(subCount > 1);
  layout->addWidget(tcSubPlaylists);

  auto* titleRow = new QHBoxLayout();
  auto* previous = new QToolButton(this);
  previous->setObjectName(QStringLiteral("btnPreviousWeek"));
  previous->setArrowType(Qt::LeftArrow);
  auto* next = new QToolButton(this);
  next->setObjectName(QStringLiteral("btnNextWeek"));
  next->setArrowType(Qt::RightArrow);
  lblWeek = new QLabel(this);
  lblWeek->setObjectName(QStringLiteral("lblWeek"));
  lblWeek->setAlignment(Qt::AlignCenter);
  QFont bold = lblWeek->font();
  bold.setBold(true);
  lblWeek->setFont(bold);
  titleRow->addWidget(previous);
  titleRow->addWidget(lblWeek, 1);
  titleRow->addWidget(next);
  layout->addLayout(titleRow);
  // A TDateTime counts days, so 7 is one week.
  connect(previous, &QToolButton::clicked, this, [this] { LoadWeek(fWeekStart - 7); });
  connect(next, &QToolButton::clicked, this, [this] { LoadWeek(fWeekStart + 7); });

  // The row is the hour. Column 0 holds the hour labels and columns 1 to 7 the days from Monday to
  // Sunday, which is also the day numbering of SlotTime and Record.
  grdSlots = new QTableWidget(24, 8, this);
  grdSlots->setObjectName(QStringLiteral("grdSlots"));
  grdSlots->verticalHeader()->hide();
  grdSlots->verticalHeader()->setDefaultSectionSize(grdSlots->fontMetrics().height() + 6);
  // The user cannot drag the columns; UpdateColumnWidths sets their widths.
  grdSlots->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Narrow days keep the start of their date.
  grdSlots->horizontalHeader()->setTextElideMode(Qt::ElideRight);
  grdSlots->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grdSlots->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdSlots->setSelectionMode(QAbstractItemView::SingleSelection);
  grdSlots->setContextMenuPolicy(Qt::CustomContextMenu);
  grdSlots->setHorizontalHeaderItem(0, new QTableWidgetItem(QString()));
  // Each cell gets its item here, so Repaint can use item() without testing for null.
  for (int row = 0; row < 24; ++row)
    for (int column = 0; column < 8; ++column) {
      auto* cell = new QTableWidgetItem();
      if (column == 0) {
        cell->setText(FillS(QStringLiteral("%d:00"), {QString::number(row)}));
        cell->setTextAlignment(Qt::AlignCenter);
        // Leaves out the selectable flag. The label can still become the current cell, which
        // CellChanged corrects.
        cell->setFlags(Qt::ItemIsEnabled);
      }
      grdSlots->setItem(row, column, cell);
    }
  layout->addWidget(grdSlots, 1);
  // The current cell is first set by FocusSlot at the end of the constructor. By then tcViewMode
  // exists and the week is loaded, both of which the handler's Repaint needs.
  connect(grdSlots, &QTableWidget::currentCellChanged, this,
          [this](int row, int column, int, int) { CellChanged(row, column); });
  connect(grdSlots, &QTableWidget::cellDoubleClicked, this, &TDBSelectPlaylistForm::CellDoubleClicked);

  tcViewMode = new QTabBar(this);
  tcViewMode->setObjectName(QStringLiteral("tcViewMode"));
  tcViewMode->setShape(QTabBar::RoundedSouth);
  tcViewMode->setExpanding(false);
  tcViewMode->addTab(Tr("Duration"));
  tcViewMode->addTab(Tr("Error Check"));
  for (int i = 0; fAttributes && i < fAttributes->GetCount(); ++i) tcViewMode->addTab(fAttributes->GetItem(i)->GetName());
  // The stored view may lie beyond the last tab when there are fewer attributes than before. The
  // two fixed tabs make sure the upper bound is not negative.
  tcViewMode->setCurrentIndex(std::clamp(
      GuiConfig(Instance()).ReadInteger(ccPreferences, PreferencesSection(), kViewMode, 0), 0, tcViewMode->count() - 1));
  layout->addWidget(tcViewMode);
  // Connected after the stored view is selected, so that restoring it does not repaint before a
  // week is loaded.
  connect(tcViewMode, &QTabBar::currentChanged, this, [this] { Repaint(); });

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(Tr("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  buttons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { CloseModal(mrOk); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { CloseModal(mrCancel); });
  layout->addWidget(buttons);

  // The context menu: each command for the slot, its day and the week.
  pmSlots = new QMenu(this);
  pmSlots->setObjectName(QStringLiteral("pmSlots"));
  // The order has to match TSlotRange, because the index is cast to it below. The names form the
  // object names, for example acDeleteWeek.
  const std::array<QString, 3> rangeNames{QStringLiteral("Slot"), QStringLiteral("Day"), QStringLiteral("Week")};
  const std::array<QString, 3> rangeCaptions{Tr("(this playlist only)"), Tr("(entire day)"), Tr("(entire week)")};
  const bool advertising = fDatabase->AdvertisingModuleAvailable();
  const Ref<IDBPermissions> permissions = fDatabase->GetPermissions();
  // Without a permissions object, or at level ulStudio and below, the Delete commands stay hidden.
  const bool mayDelete = permissions && permissions->GetUserLevel() > ulStudio;
  auto addCommands = [&](const QString& caption, const QString& name, bool visible,
                         void (TDBSelectPlaylistForm::*command)(TSlotRange)) {
    for (int r = 0; r < 3; ++r) {
      QAction* action = pmSlots->addAction(caption + u' ' + rangeCaptions[size_t(r)]);
      action->setObjectName(QStringLiteral("ac") + name + rangeNames[size_t(r)]);
      // An action that does not apply is hidden and not left out, so it can still be found by its
      // object name.
      action->setVisible(visible);
      // command and r are captured by value, because both are gone when the action is triggered.
      connect(action, &QAction::triggered, this, [this, command, r] { (this->*command)(TSlotRange(r)); });
      addAction(action);
    }
  };
  addCommands(Tr("Check for Errors"), QStringLiteral("Check"), true, &TDBSelectPlaylistForm::CheckForErrors);
  addCommands(Tr("Update Advertising"), QStringLiteral("Advertising"), advertising,
              &TDBSelectPlaylistForm::UpdateAdvertising);
  addCommands(Tr("Delete"), QStringLiteral("Delete"), mayDelete, &TDBSelectPlaylistForm::DeletePlaylists);
  // A scroll area reports this position in the coordinates of its viewport, so it is mapped from
  // there; mapping from the table would be off by the headers.
  connect(grdSlots, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmSlots->popup(grdSlots->viewport()->mapToGlobal(at)); });
  connect(tcSubPlaylists, &QTabBar::currentChanged, this, [this](int index) {
    // A tab bar reports -1 when no tab is current.
    if (index < 0) return;
    fSubPlaylist = index;
    // The shown week stays and is read again for the other sub-playlist, which also drops the
    // check results of the previous one.
    LoadWeek(fWeekStart);
  });

  // Wide enough for the days' dates in the headers, high enough for the whole day.
  FitToScreen(this, QSize(940, 680));
  const QDate slotDay = DateTimeToDate(fSlot);
  // Goes back to the Monday: a Wednesday (3) adds 1 - 3 = -2 days, a Sunday (7) adds -6. No cell
  // has the focus yet, so LoadWeek leaves fSlot alone, and FocusSlot, which measures from
  // fWeekStart, can find its cell afterwards.
  LoadWeek(EncodeDate(slotDay.addDays(1 - slotDay.dayOfWeek())));
  FocusSlot();
}

// The view is remembered however the dialog was closed, with Cancel as well.
TDBSelectPlaylistForm::~TDBSelectPlaylistForm() {
  GuiConfig(Instance()).WriteInteger(ccPreferences, PreferencesSection(), kViewMode, tcViewMode->currentIndex());
}

// Holds the database's ID, so each database remembers its own view; the attribute tabs depend on
// the database.
QString TDBSelectPlaylistForm::PreferencesSection() const {
  return QStringLiteral("DBSelectPlaylist ") + fDatabase->GetUniqueID();
}

// day runs from 1 to 7 and hour from 0 to 23: day 3, hour 6 is fWeekStart + 2 + 0.25.
TDateTime TDBSelectPlaylistForm::SlotTime(int day, int hour) const {
  return fWeekStart + double(day - 1) + double(hour) / 24.0;
}

void TDBSelectPlaylistForm::LoadWeek(TDateTime weekStart) {
  // Adding half a minute before cutting to the date absorbs floating-point error; a value just
  // under midnight would otherwise fall on the day before.
  fWeekStart = EncodeDate(DateTimeToDate(weekStart + 0.5 / 1440.0));
  // Cleared before the request, so a failed load leaves empty slots and not those of the week
  // shown before. Each record gets its own attribute list, and null Errors mean not checked yet.
  for (auto& day : fSlots)
    for (TSlotRecord& record : day) record = TSlotRecord{0, 0, TStringsAdapter::Create(), nullptr};
  try {
    Ref<IPersistentArray> answer =
        fDatabase
            ->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/playlists"),
                             {QStringLiteral("subplaylist=") + QString::number(fSubPlaylist),
                              QStringLiteral("from=") + ISOTime(fWeekStart), QStringLiteral("to=") + ISOTime(fWeekStart + 7)},
                             nullptr, nullptr)
            ->AsArray();
    for (int i = 0; i < answer->GetCount(); ++i) {
      Ref<IPersistentObject> summary = answer->GetItem(i)->AsObject();
      const int64_t minutes = MinutesBetween(fWeekStart, ISOToDateTime(summary->FindString(QStringLiteral("Time"), {}), 0));
      // Keeps the array index in range: 7 * 1440 = 10080 minutes is already the next Monday at
      // 0:00.
      if (minutes < 0 || minutes >= 7 * 1440) continue;
      // 3060 minutes, for example, are 2 whole days and 180 minutes, so day 3, hour 3.
      TSlotRecord& record = Record(int(minutes / 1440) + 1, int(minutes % 1440 / 60));
      record.ItemCount = int(summary->FindInteger(QStringLiteral("ItemCount"), 0));
      record.Duration = summary->FindNumber(QStringLiteral("Duration"), 0);
      Ref<IPersistentObject> attributes;
      // A summary without attributes keeps the empty list, so Repaint can ask for values without a
      // null test.
      if (summary->FindObject(QStringLiteral("Attributes"), attributes)) record.Attributes->LoadMap(attributes);
    }
  } catch (const std::exception& e) {
    // The method carries on after the message: headers and week title are still set, and summaries
    // read before the failure stay.
    ShowFailure(e);
  }
  for (int column = 1; column <= 7; ++column)
    grdSlots->setHorizontalHeaderItem(
        column, new QTableWidgetItem(FormatDateTimeEx(QStringLiteral("ddd ddddd"), fWeekStart + column - 1)));
  int year = 0;
  // weekNumber also gives the year the ISO week belongs to, which can differ from the calendar
  // year of its Monday: a week that begins at the end of December can be week 1 of the next year.
  const int week = DateTimeToDate(fWeekStart).weekNumber(&year);
  lblWeek->setText(FillS(Tr("Week %d/%d"), {QString::number(week), QString::number(year)}));
  // The focus keeps its day and hour in the new week.
  if (grdSlots->currentColumn() >= 1)
    fSlot = SlotTime(grdSlots->currentColumn(), std::max(grdSlots->currentRow(), 0));
  Repaint();
}

void TDBSelectPlaylistForm::FocusSlot() {
  const int64_t minutes = MinutesBetween(fWeekStart, fSlot);
  // A slot outside the loaded week leaves the focus where it is.
  if (minutes < 0 || minutes >= 7 * 1440) return;
  const int day = int(minutes / 1440) + 1, hour = int(minutes % 1440 / 60);
  // The row comes first, so the hour precedes the day. The change of cell runs CellChanged, which
  // sets fSlot again and repaints.
  grdSlots->setCurrentCell(hour, day);
  grdSlots->setFocus();
}

void TDBSelectPlaylistForm::CellChanged(int row, int column) {
  // The table reports row -1 when no cell is current.
  if (row < 0) return;
  if (column < 1) {
    // The hour labels take no focus.
    grdSlots->setCurrentCell(row, 1);
    // setCurrentCell has already run this method again for column 1, so fSlot and the painting are
    // done.
    return;
  }
  fSlot = SlotTime(column, row);
  // The highlight of the hour label has to move with the focus.
  Repaint();
}

void TDBSelectPlaylistForm::Repaint() {
  const int view = tcViewMode->currentIndex();
  // Stays null in the two fixed views, and also when the tab has no matching attribute.
  const Ref<IStandardAttribute> attribute =
      view >= kFirstAttributeView && fAttributes && view - kFirstAttributeView < fAttributes->GetCount()
          ? fAttributes->GetItem(view - kFirstAttributeView)
          : nullptr;
  // The duration a slot must reach for the OK sign, taken from the sub-playlist's data. With a
  // target of 3600, a Duration of 3590 gets the warning and 3600 the tick.
  const double target =
      fSubPlaylists && fSubPlaylist < fSubPlaylists->GetCount() ? double(fSubPlaylists->GetData(fSubPlaylist)) : 3600;
  const QPalette palette = grdSlots->palette();
  for (int hour = 0; hour < 24; ++hour) {
    // With no current cell the row is -1, and no label is highlighted.
    const bool selected = hour == grdSlots->currentRow();
    QTableWidgetItem* label = grdSlots->item(hour, 0);
    label->setBackground(selected ? palette.highlight() : palette.button());
    label->setForeground(selected ? palette.highlightedText() : palette.buttonText());
    for (int day = 1; day <= 7; ++day) {
      const TSlotRecord& record = Record(day, hour);
      const bool filled = record.ItemCount > 0;
      QString text;
      // Stays ssEmpty unless one of the views below sets another symbol.
      TSlotSymbol symbol = ssEmpty;
      if (view == kDurationView) {
        if (filled) {
          text = FormatTimeValue(QStringLiteral("hh:n!n:ss"), true, record.Duration);
          symbol = record.Duration >= target ? ssOK : ssWarning;
        }
      } else if (view == kErrorCheckView) {
        // Errors has three states: null means not checked, a list with entries means errors were
        // found, and an empty list means checked without findings.
        if (filled && !record.Errors) {
          symbol = ssNotChecked;
        } else if (filled && record.Errors->GetCount() > 0) {
          text = FillS(Tr("%d errors"), {QString::number(record.Errors->GetCount())});
          symbol = ssWarning;
        } else if (filled) {
          text = Tr("OK");
          symbol = ssOK;
        }
      } else if (attribute) {
        const QString value = record.Attributes->GetValue(attribute->GetName());
        // For a check attribute any non-empty value counts as ticked. The cell shows the
        // attribute's name in either case, and the symbol tells the difference.
        if (attribute->GetKind() == akCheck) {
          text = attribute->GetName();
          if (!value.isEmpty()) symbol = ssOK;
        } else {
          text = FormatAttributeValue(attribute->GetKind(), value);
        }
      }
      QTableWidgetItem* cell = grdSlots->item(hour, day);
      cell->setBackground(filled ? kFilled : kEmpty);
      // The backgrounds are fixed light colours, so the text colour is fixed too; a dark palette's
      // light text would be hard to read on them.
      cell->setForeground(QColor(Qt::black));
      cell->setText(text);
      cell->setIcon(SymbolImage(symbol));
      // Makes the symbol readable from the cell, which the icon alone would not allow.
      cell->setData(SymbolRole, int(symbol));
    }
  }
}

void TDBSelectPlaylistForm::resizeEvent(QResizeEvent* event) {
  TBaseDBForm::resizeEvent(event);
  // Fixed columns do not follow the window by themselves.
  UpdateColumnWidths();
}

void TDBSelectPlaylistForm::UpdateColumnWidths() {
  // The hour labels take 50 pixels, the days share the rest; the pixels left over go one each to
  // the first days.
  const int spare = std::max(grdSlots->width() - 66, 7 * 20);
  grdSlots->setColumnWidth(0, 50);
  // With a table 940 wide, 874 pixels are shared: 874 / 7 = 124 with 6 left over, so the first six
  // days get 125 and the last 124. A very narrow table still gives each day 20.
  for (int column = 1; column <= 7; ++column)
    grdSlots->setColumnWidth(column, spare / 7 + (column - 1 < spare % 7 ? 1 : 0));
}

// The bounds are inclusive. Without a focused day cell the result is false, bounds stays untouched
// and the commands do nothing. With day 3, hour 14 focused, srSlot gives days 3 to 3 and hours 14
// to 14, srDay the same day with hours 0 to 23.
bool TDBSelectPlaylistForm::RangeOf(TSlotRange range, TRangeBounds& bounds) const {
  const int day = grdSlots->currentColumn(), hour = grdSlots->currentRow();
  if (day < 1 || hour < 0) return false;
  switch (range) {
    case srSlot: bounds = {day, day, hour, hour}; break;
    case srDay: bounds = {day, day, 0, 23}; break;
    case srWeek: bounds = {1, 7, 0, 23}; break;
  }
  return true;
}

// Returns false for an empty slot, whose record stays unchanged, and true once the check has run.
bool TDBSelectPlaylistForm::CheckSlot(TDateTime slot, TSlotRecord& record, const Ref<IProgressIndicator>& progress) {
  if (record.ItemCount <= 0) return false;
  // A new list replaces the old one, so a repeated check does not add to the earlier findings.
  record.Errors = TStringsAdapter::Create();
  Ref<IPlaylistVersionInfo> version;
  // The version is handed out by the call but not needed, as the check saves nothing.
  Ref<IPlaylist> playlist = fDatabase->GetPlaylistEx(slot, fDatabase->GetStation(), fSubPlaylist, version);
  if (OnSlotLoaded) OnSlotLoaded(slot);
  if (playlist) playlist->ErrorCheck(record.Errors, progress);
  return true;
}

void TDBSelectPlaylistForm::CheckForErrors(TSlotRange range) {
  TRangeBounds b{};
  if (!RangeOf(range, b)) return;
  // Shows the error view before the first slot is checked, so the results appear in the grid as
  // they come in.
  tcViewMode->setCurrentIndex(kErrorCheckView);
  // The step count is days times hours: 1 for a slot, 24 for a day, 168 for the week.
  auto progress = std::make_shared<TProgressFormWrapper>(Instance(), Tr("Check playlist for errors"),
                                                         int64_t(b.Day2 - b.Day1 + 1) * (b.Hour2 - b.Hour1 + 1), true);
  try {
    for (int day = b.Day1; day <= b.Day2; ++day)
      for (int hour = b.Hour1; hour <= b.Hour2; ++hour) {
        const TDateTime slot = SlotTime(day, hour);
        progress->AddMessage(FormatDateTimeEx(QStringLiteral("dddddd t"), slot));
        // Empty slots are passed over but still count as a step below, so the progress reaches its
        // total.
        if (Record(day, hour).ItemCount > 0) CheckSlot(slot, Record(day, hour), progress->CreateSubIndicator());
        progress->StepIt();
        Repaint();
        if (OnSlotDone) OnSlotDone(slot);
        // Asked after a slot is finished; the results gathered up to then stay in the grid.
        if (progress->WasCanceled()) return;
      }
  } catch (const std::exception& e) {
    // Brings the grid up to date before the message box opens, so the slots already checked show
    // their results behind it.
    Repaint();
    ShowFailure(e);
  }
}

void TDBSelectPlaylistForm::UpdateAdvertising(TSlotRange range) {
  TRangeBounds b{};
  if (!RangeOf(range, b)) return;
  auto progress = std::make_shared<TProgressFormWrapper>(Instance(), Tr("Update advertising"),
                                                         int64_t(b.Day2 - b.Day1 + 1) * (b.Hour2 - b.Hour1 + 1), true);
  QStringList messages;
  int inspected = 0, changed = 0;
  try {
    // Fetched inside the try, so an exception raised here is reported with the other messages.
    const Ref<IAdvertisingModule> module = GetModule<IAdvertisingModule>(Instance(), true);
    for (int day = b.Day1; day <= b.Day2 && !progress->WasCanceled(); ++day)
      for (int hour = b.Hour1; hour <= b.Hour2 && !progress->WasCanceled(); ++hour) {
        const TDateTime slot = SlotTime(day, hour);
        if (Record(day, hour).ItemCount > 0) {
          progress->SetCurrentItem(FormatDateTimeEx(QStringLiteral("dddddd t"), slot));
          // The hour is saved on the version it was loaded with: an edit another user stored
          // meanwhile is not overwritten, the hour stays as that user left it.
          Ref<IPlaylistVersionInfo> version;
          Ref<IPlaylist> playlist = fDatabase->GetPlaylistEx(slot, fDatabase->GetStation(), fSubPlaylist, version);
          if (OnSlotLoaded) OnSlotLoaded(slot);
          const TAdvertisingUpdate result = module->UpdateAdvertising(Instance(), playlist, fDatabase, nullptr);
          // The messages may be null. They are gathered over the whole range and shown together at
          // the end.
          for (int i = 0; result.Messages && i < result.Messages->GetCount(); ++i) messages << result.Messages->GetItem(i);
          inspected += result.Inspected;
          changed += result.Changed;
          // An hour without changes is not saved, so it cannot run into a conflict either.
          if (result.Changed > 0) {
            try {
              fDatabase->SavePlaylistEx(slot, fSubPlaylist, playlist, version, false);
            } catch (const EDBBackendException& e) {
              // 409 is the HTTP status for a conflict. It costs just this hour and the loop goes
              // on; any other code reaches the outer catch and ends the run, with the hours saved
              // before staying saved.
              if (e.Code != 409) throw;
              messages << FillS(Tr("The playlist for %s was changed by another user meanwhile; it has been left "
                                   "as stored."),
                                {FormatDateTimeEx(QStringLiteral("dddddd t"), slot)});
            }
          }
        }
        progress->StepIt();
        if (OnSlotDone) OnSlotDone(slot);
      }
  } catch (const std::exception& e) {
    // The failure joins the messages collected so far, and the totals are still shown below.
    messages << QString::fromUtf8(e.what());
  }
  // Lets go of the progress window before the message boxes open.
  progress.reset();
  Repaint();
  if (!messages.isEmpty()) QMessageBox::warning(this, windowTitle(), messages.join(u'\n'));
  QMessageBox::information(this, windowTitle(),
                           FillS(Tr("Advertising containers inspected: %d, changed: %d"),
                                 {QString::number(inspected), QString::number(changed)}));
}

// The whole range goes to the database as one request with a start and an end time, not slot by
// slot.
void TDBSelectPlaylistForm::DeletePlaylists(TSlotRange range) {
  TRangeBounds b{};
  if (!RangeOf(range, b)) return;
  // The bounds for srSlot: one hour, which is 1/24 of a day. The other two ranges replace them.
  TDateTime from = fSlot, to = fSlot + 1.0 / 24.0;
  QString question;
  switch (range) {
    case srSlot:
      question = FillS(Tr("Delete playlist for %s?"), {FormatDateTimeEx(QStringLiteral("dddd ddddd hh:00"), fSlot)});
      break;
    case srDay:
      // The half minute guards against rounding as in LoadWeek, since fSlot is a sum of fractions
      // and could lie just below midnight.
      from = EncodeDate(DateTimeToDate(fSlot + 0.5 / 1440.0));
      to = from + 1;
      question = FillS(Tr("Delete all playlists for %s?"), {FormatDateTimeEx(QStringLiteral("dddd ddddd"), from)});
      break;
    case srWeek:
      from = fWeekStart;
      to = from + 7;
      question = Tr("Delete all playlists for the current week?");
      break;
  }
  if (!ConfirmYesNo(question)) return;
  try {
    fDatabase->ProcessRequest(QStringLiteral("POST"), QStringLiteral("/playlists"),
                              {QStringLiteral("delete"), QStringLiteral("subplaylist=") + QString::number(fSubPlaylist),
                               QStringLiteral("from=") + ISOTime(from), QStringLiteral("to=") + ISOTime(to)},
                              nullptr, nullptr);
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
  // Reads the week again after a failure too, so the grid shows what the database now holds.
  LoadWeek(fWeekStart);
}

void TDBSelectPlaylistForm::CellDoubleClicked(int row, int column) {
  if (column < 1 || row < 0) return;
  // Outside the error view a double click chooses the slot, even an empty one, and closes the
  // dialog like OK. In the error view it keeps the dialog open and shows or makes the check of
  // that slot.
  if (tcViewMode->currentIndex() != kErrorCheckView) {
    fSlot = SlotTime(column, row);
    CloseModal(mrOk);
    return;
  }
  TSlotRecord& record = Record(column, row);
  if (record.ItemCount <= 0) {
    QMessageBox::information(this, windowTitle(), Tr("The selected playlist is empty."));
    return;
  }
  if (!record.Errors) {
    // The first click of the double click has made this cell current, so srSlot means the same
    // slot. The result appears in the cell; a further double click lists the errors.
    CheckForErrors(srSlot);
    return;
  }
  ShowErrors(record);
}

// The record must have been checked: Errors is used without a null test, and CellDoubleClicked
// makes sure of it.
void TDBSelectPlaylistForm::ShowErrors(const TSlotRecord& record) {
  QMessageBox::information(this, windowTitle(),
                           record.Errors->GetCount() == 0 ? Tr("There are no errors in this playlist.")
                                                          : record.Errors->Join(QStringLiteral("\n")));
}

// Returns once the message is closed, so the callers continue with what they have, as LoadWeek and
// DeletePlaylists do.
void TDBSelectPlaylistForm::ShowFailure(const std::exception& e) {
  QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
}

}  // namespace velora
