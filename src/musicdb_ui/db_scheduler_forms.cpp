/*
 * Builds the dialogs that collect the settings of a scheduler run and show the generated hours for
 * approval. The parameters form fills its controls from the stored assignments and remembered
 * settings first and connects their signals last, so the filling sets off no handler. A preset
 * writes the two date fields, a date changed by hand turns the preset to Custom, and fSettingDates
 * keeps the one from answering the other. Hours and assignments live in fields that the modal
 * sub-dialogs replace on OK, while dates and options are read from the controls when GetParameters
 * is called. The preview keeps its own list of slots, and its tree nodes refer to that list by
 * index.
 */
#include "musicdb_ui/db_scheduler_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "application/ini_configuration.h"
#include "application/text_format.h"
#include "framework/persistent_storage.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "model/item_helpers.h"
#include "model/playlist.h"
#include "musicdb_ui/db_admin_template_grid.h"
#include "musicdb_ui/db_playlist_views.h"

namespace velora {

namespace {

// The runtime options are stored in the same section under their enum keys, so a new option must
// not take one of these names.
const QString kPeriodPreset = QStringLiteral("PeriodPreset");
const QString kHours = QStringLiteral("Hours");
const QString kAllHoursText = QStringLiteral("0-23");

// A "Select all" box: a click ticks everything unless everything is ticked, which it clears.
class TSelectAllCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  // Qt calls this on a click. ShowSelectAll can set the box to partially checked, which makes a
  // QCheckBox tristate, and a click would then step through the partial state as well. Here
  // partial goes to checked and checked to unchecked.
  void nextCheckState() override { setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked); }
};

// The image of a slot: its playlist's errors come first, then its underruns.
int SlotImage(const Ref<IPlaylist>& playlist) {
  // A slot without a playlist counts as clean. The result also serves as index into the icon array
  // of the preview's constructor.
  if (!playlist) return TDBSchedulerPreviewForm::siClean;
  if (playlist->GetErrorCount() > 0) return TDBSchedulerPreviewForm::siErrors;
  return playlist->GetUnderrunCount() > 0 ? TDBSchedulerPreviewForm::siUnderrun : TDBSchedulerPreviewForm::siClean;
}

}  // namespace

// Both ends are inclusive, so a week is the first day plus six. When the result is false, oFirst
// and oLast have not been written.
bool PresetDays(TDBSchedulerPeriodPreset iPreset, QDate iToday, QDate& oFirst, QDate& oLast) {
  switch (iPreset) {
    case sppToday: oFirst = oLast = iToday; return true;
    case sppTomorrow: oFirst = oLast = iToday.addDays(1); return true;
    case sppTodayOneWeek: oFirst = iToday, oLast = iToday.addDays(6); return true;
    case sppTomorrowOneWeek: oFirst = iToday.addDays(1), oLast = iToday.addDays(7); return true;
    // QDate numbers the days from 1 for Monday to 7 for Sunday: a Wednesday (3) adds 5 days, a
    // Sunday (7) adds 1 and a Monday (1) adds 7.
    case sppNextMondayOneWeek:
      // A Monday counts from the Monday after it.
      oFirst = iToday.addDays(8 - iToday.dayOfWeek());
      oLast = oFirst.addDays(6);
      return true;
    case sppCustom: break;
  }
  return false;
}

QString HoursText(const TSetOfByte& iHours) {
  return iHours == ByteSetRange(0, 23) ? Tr("All hours (0-23)") : ByteSetToText(iHours);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TBaseModalDBForm::ClassInfo() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const TClassInfo info = TClassInfo::Make<TBaseModalDBForm, TBaseDBForm>({});
  return info;
}

// A derived form passes its own class info and then adds its controls to Body(), which lies in the
// scrolling area above the buttons.
TBaseModalDBForm::TBaseModalDBForm(QWidget* owner, Ref<TBaseDBConnection> database, Ref<IInstanceData> instance,
                                   const TClassInfo& info)
    : TBaseDBForm(owner, std::move(database), std::move(instance), info) {
  setWindowFlags(Qt::Dialog);
  auto* layout = new QVBoxLayout(this);
  // The content scrolls where the screen is too small for it (large scale factors); the buttons
  // stay in view.
  auto* scroller = fScroller = new QScrollArea(this);
  // Lets the content grow with the dialog; otherwise it would stay at its own preferred size
  // inside the scrolling area.
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroller);
  fBody = new QVBoxLayout(content);
  // The dialog's outer layout already has margins; a second set would indent the content against
  // the buttons.
  fBody->setContentsMargins(0, 0, 0, 0);
  scroller->setWidget(content);
  // The stretch gives extra height to the content, so the button row keeps its height.
  layout->addWidget(scroller, 1);
  auto* buttons = new QHBoxLayout;
  btnOk_ = Named(new QPushButton(Tr("OK"), this), "btnOk");
  btnCancel_ = Named(new QPushButton(Tr("Cancel"), this), "btnCancel");
  btnOk_->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(btnOk_);
  buttons->addWidget(btnCancel_);
  layout->addLayout(buttons);
  // OkClick is virtual and is called at click time, so the override of a derived form runs, for
  // example the one that stores the scheduler settings first.
  connect(btnOk_, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(btnCancel_, &QPushButton::clicked, this, [this] { CloseModal(mrCancel); });
}

// The base hint counts the scrolling area at its own modest hint, so the shortfall against the
// content is added on top. With content 500 wide, a scroll bar of 16 and an area hint of 300, the
// width grows by 216. Content smaller than the area adds nothing. The bar's width is included so
// that a vertical scroll bar does not force a horizontal one.
QSize TBaseModalDBForm::sizeHint() const {
  QSize hint = TBaseDBForm::sizeHint();
  const QSize content = fScroller->widget()->sizeHint();
  const QSize area = fScroller->sizeHint();
  const int bar = fScroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  hint.rwidth() += std::max(0, content.width() + bar - area.width());
  hint.rheight() += std::max(0, content.height() - area.height());
  return hint;
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TSelectHoursForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TSelectHoursForm, TBaseModalDBForm>({});
  return info;
}

TSelectHoursForm::TSelectHoursForm(QWidget* owner, Ref<TBaseDBConnection> database, Ref<IInstanceData> instance)
    : TBaseModalDBForm(owner, std::move(database), std::move(instance), ClassInfo()) {
  setWindowTitle(Tr("Select Hours"));
  clbHours_ = Named(new QListWidget(this), "clbHours");
  // Six columns of four hours, the hours running down each column.
  clbHours_->setFlow(QListView::TopToBottom);
  // With a top-to-bottom flow, wrapping starts a new column once the next row no longer fits, so
  // the fixed height set below decides how many hours stand in a column.
  clbHours_->setWrapping(true);
  clbHours_->setResizeMode(QListView::Adjust);
  const int cellHeight = fontMetrics().height() + 8;
  // Two digits plus room for the check box beside them.
  const int cellWidth = fontMetrics().horizontalAdvance(QStringLiteral("00")) + 48;
  clbHours_->setGridSize(QSize(cellWidth, cellHeight));
  // Exactly four rows tall and room for six columns, so that the hours wrap into six columns.
  clbHours_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A horizontal bar would take height from the list and leave fewer than four rows in a column.
  clbHours_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The four spare pixels are too few for a fifth row. With cells 24 high and a frame of 1 the
  // list is 96 + 2 + 4 = 102 pixels high.
  clbHours_->setFixedHeight(cellHeight * 4 + 2 * clbHours_->frameWidth() + 4);
  clbHours_->setMinimumWidth(cellWidth * 6 + 2 * clbHours_->frameWidth() + 4);
  // The items are added in order, so an item's row is its hour; SetHours, GetHours and the Select
  // all handler rely on it.
  for (int hour = 0; hour < 24; ++hour) {
    auto* item = new QListWidgetItem(QString::number(hour), clbHours_);
    // Without the selectable flag an hour can be ticked but not highlighted, so the tick is the
    // one state the user sees.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  Body()->addWidget(clbHours_, 1);
  cbSelectAll_ = Named(new TSelectAllCheckBox(Tr("Select all"), this), "cbSelectAll");
  Body()->addWidget(cbSelectAll_);
  // Connected after the 24 items and cbSelectAll_ exist, because ShowSelectAll reads the former
  // and sets the latter.
  connect(clbHours_, &QListWidget::itemChanged, this, [this] { ShowSelectAll(); });
  // The clicked signal comes from the user and not from setCheckState, so ShowSelectAll can update
  // the box without ticking or clearing the hours.
  connect(cbSelectAll_, &QCheckBox::clicked, this, [this] {
    const Qt::CheckState state = cbSelectAll_->checkState();
    // Unblocked, each changed item would run ShowSelectAll and turn the box partial halfway
    // through the loop. The list still repaints, since its model's signals are not blocked.
    const QSignalBlocker blocker(clbHours_);
    for (int hour = 0; hour < 24; ++hour) clbHours_->item(hour)->setCheckState(state);
  });
  resize(420, 220);
}

// Values above 23 in the set are ignored.
void TSelectHoursForm::SetHours(const TSetOfByte& iHours) {
  {
    const QSignalBlocker blocker(clbHours_);
    for (int hour = 0; hour < 24; ++hour)
      clbHours_->item(hour)->setCheckState(iHours.test(size_t(hour)) ? Qt::Checked : Qt::Unchecked);
  }
  // The blocker kept itemChanged from doing this, so the box is brought up to date once, after the
  // last hour.
  ShowSelectAll();
}

// The result is empty when no hour is ticked.
TSetOfByte TSelectHoursForm::GetHours() const {
  TSetOfByte hours;
  for (int hour = 0; hour < 24; ++hour)
    if (clbHours_->item(hour)->checkState() == Qt::Checked) hours.set(size_t(hour));
  return hours;
}

// With 24 hours ticked the box is checked, with none it is cleared, and with 5, say, it is
// partially checked.
void TSelectHoursForm::ShowSelectAll() {
  const size_t count = GetHours().count();
  cbSelectAll_->setCheckState(count == 24 ? Qt::Checked : count == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TDBSchedulerParametersForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBSchedulerParametersForm, TBaseModalDBForm>({});
  return info;
}

// The current day is taken once here. A dialog left open past midnight goes on counting its
// presets from the day it was opened, unless SetToday is called.
TDBSchedulerParametersForm::TDBSchedulerParametersForm(QWidget* owner, int iSubPlaylist,
                                                       Ref<TBaseDBConnection> database, Ref<IInstanceData> instance)
    : TBaseModalDBForm(owner, std::move(database), std::move(instance), ClassInfo()), fSubPlaylist(iSubPlaylist),
      fToday(QDate::currentDate()) {
  setWindowTitle(Tr("Mini Scheduler"));
  // The inherited OK button becomes the Start button and still ends in OkClick; code that looks it
  // up by object name has to use the new one.
  btnOk_->setText(Tr("Start"));
  btnOk_->setObjectName(QStringLiteral("btnStart"));
  // The constructor copes with a null connection: the title stays plain and no assignments are
  // loaded. The sub-playlist's name is added only where there is more than one to tell apart and
  // the index is in range.
  Ref<IStrings> subPlaylists = fDatabase ? fDatabase->GetSubPlaylists() : nullptr;
  if (subPlaylists && subPlaylists->GetCount() > 1 && iSubPlaylist >= 0 && iSubPlaylist < subPlaylists->GetCount())
    setWindowTitle(FillS(Tr("Mini Scheduler - %s"), {subPlaylists->GetItem(iSubPlaylist)}));

  auto* period = Named(new QGroupBox(Tr("Period"), this), "gbPeriod");
  auto* periodForm = new QFormLayout(period);
  cbPreset_ = Named(new QComboBox(period), "cbPreset");
  // The items are added in enum order, so the combo box index is the preset's value; ApplyPreset
  // and OkClick cast it back.
  for (int i = 0; i < TEnum<TDBSchedulerPeriodPreset>::Count(); ++i)
    cbPreset_->addItem(Translate(TEnum<TDBSchedulerPeriodPreset>::ToCaption(TDBSchedulerPeriodPreset(i))));
  dtpFirstDay_ = Named(new QDateEdit(fToday, period), "dtpFirstDay");
  dtpLastDay_ = Named(new QDateEdit(fToday, period), "dtpLastDay");
  for (QDateEdit* day : {dtpFirstDay_, dtpLastDay_}) {
    day->setDisplayFormat(locale().dateFormat(QLocale::LongFormat));
    day->setCalendarPopup(true);
  }
  periodForm->addRow(Tr("Select:"), cbPreset_);
  periodForm->addRow(Tr("First day:"), dtpFirstDay_);
  periodForm->addRow(Tr("Last day:"), dtpLastDay_);
  Body()->addWidget(period);

  auto* hours = Named(new QGroupBox(Tr("Hours"), this), "gbHours");
  auto* hoursRow = new QHBoxLayout(hours);
  lblHours_ = Named(new QLabel(hours), "lblHours");
  auto* changeHours = Named(new QPushButton(Tr("Change..."), hours), "btnChangeHours");
  hoursRow->addWidget(lblHours_, 1);
  hoursRow->addWidget(changeHours);
  Body()->addWidget(hours);

  auto* assignment = Named(new QGroupBox(Tr("Template Assignment"), this), "gbAssignment");
  auto* assignmentLayout = new QVBoxLayout(assignment);
  auto* assignmentRow = new QHBoxLayout;
  lblAssignment_ = Named(new QLabel(Tr("Default assignment"), assignment), "lblAssignment");
  auto* changeAssignment = Named(new QPushButton(Tr("Change..."), assignment), "btnChangeAssignment");
  assignmentRow->addWidget(lblAssignment_, 1);
  assignmentRow->addWidget(changeAssignment);
  assignmentLayout->addLayout(assignmentRow);
  cbSpecial_ = Named(new QCheckBox(Tr("Use \"Special\" assignment for all days"), assignment), "cbSpecial");
  assignmentLayout->addWidget(cbSpecial_);
  Body()->addWidget(assignment);

  auto* options = Named(new QGroupBox(Tr("Options"), this), "gbOptions");
  auto* optionsLayout = new QVBoxLayout(options);
  clbOptions_ = Named(new QListWidget(options), "clbOptions");
  // As with the presets, a row's number is the option's enum value, which GetParameters and
  // OkClick use.
  for (int i = 0; i < TEnum<TDBSchedulerRuntimeOption>::Count(); ++i) {
    auto* item = new QListWidgetItem(
        Translate(TEnum<TDBSchedulerRuntimeOption>::ToCaption(TDBSchedulerRuntimeOption(i))), clbOptions_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
  }
  clbOptions_->setMaximumHeight((fontMetrics().height() + 8) * 3 + 8);
  optionsLayout->addWidget(clbOptions_);
  Body()->addWidget(options);

  // The stored assignments of the sub-playlist are the starting point.
  if (fDatabase) {
    // A failed request is reported and the dialog stays usable. If the hour assignments fail, the
    // music assignments are not requested, and a grid that was not loaded keeps its initial
    // content.
    try {
      // The pairs hold pointers to the two fields, so one loop body fills both grids.
      for (auto [route, grid] : {std::pair{QStringLiteral("/templates/hour/assignment/%1"), &fHourAssignment},
                                 std::pair{QStringLiteral("/templates/music/assignment/%1"), &fMusicAssignment}})
        LoadTemplateAssignments(
            fDatabase->ProcessRequest(QStringLiteral("GET"), route.arg(iSubPlaylist), {}, nullptr, nullptr)->AsArray(),
            *grid);
    } catch (const std::exception& e) {
      QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
  }

  IConfiguration& config = GuiConfig(Instance());
  const QString section = Section();
  // The preset is stored by key and not by index, so reordering the enum does not change the
  // meaning of a stored setting. Without a stored one, Tomorrow is selected.
  cbPreset_->setCurrentIndex(int(TEnum<TDBSchedulerPeriodPreset>::FromKey(
      config.ReadString(ccPreferences, section, kPeriodPreset, TEnum<TDBSchedulerPeriodPreset>::ToKey(sppTomorrow)),
      sppTomorrow)));
  // With nothing stored the text is 0-23, which ticks all 24 hours.
  fHours = TextToByteSet(config.ReadString(ccPreferences, section, kHours, kAllHoursText), ByteSetRange(0, 23));
  // In enum order: preview on, overwrite prompt on, debug log off. The loop below indexes this
  // array by row, so a new option needs its entry here.
  const bool defaults[] = {true, true, false};
  for (int i = 0; i < clbOptions_->count(); ++i)
    clbOptions_->item(i)->setCheckState(
        config.ReadOnOff(ccPreferences, section,
                         TEnum<TDBSchedulerRuntimeOption>::ToKey(TDBSchedulerRuntimeOption(i)), defaults[i])
            ? Qt::Checked
            : Qt::Unchecked);
  // Turns the restored preset into dates. The dates themselves are not stored, so a remembered
  // Custom starts with both fields on today.
  ApplyPreset();
  ShowHours();

  // The date handlers below select Custom and so arrive here too; ApplyPreset returns at once for
  // Custom and leaves the edited dates alone.
  connect(cbPreset_, &QComboBox::currentIndexChanged, this, [this] { ApplyPreset(); });
  // A first day after the last one takes the last day along, so the period does not run backwards:
  // with the 10th to the 12th shown, choosing the 15th as first day gives the 15th to the 15th.
  connect(dtpFirstDay_, &QDateEdit::dateChanged, this, [this](QDate day) {
    if (fSettingDates) return;
    // Keeps the setDate below from running the other date handler.
    fSettingDates = true;
    if (dtpLastDay_->date() < day) dtpLastDay_->setDate(day);
    cbPreset_->setCurrentIndex(sppCustom);
    fSettingDates = false;
  });
  // The mirror case: with the 10th to the 12th shown, choosing the 8th as last day pulls the first
  // day back to the 8th.
  connect(dtpLastDay_, &QDateEdit::dateChanged, this, [this](QDate day) {
    if (fSettingDates) return;
    fSettingDates = true;
    if (dtpFirstDay_->date() > day) dtpFirstDay_->setDate(day);
    cbPreset_->setCurrentIndex(sppCustom);
    fSettingDates = false;
  });
  connect(changeHours, &QPushButton::clicked, this, [this] { HoursClick(); });
  connect(changeAssignment, &QPushButton::clicked, this, [this] { AssignmentClick(); });
}

// The constructor reads and OkClick writes under this name. Changing the pattern would leave
// settings stored earlier unread.
QString TDBSchedulerParametersForm::Section() const {
  return FillS(QStringLiteral("DBScheduler %s SubPlaylist %d"),
               {fDatabase ? fDatabase->GetUniqueID() : QString(), QString::number(fSubPlaylist)});
}

// With Custom selected the new day is only remembered; the date fields stay.
void TDBSchedulerParametersForm::SetToday(QDate iToday) {
  fToday = iToday;
  ApplyPreset();
}

void TDBSchedulerParametersForm::ApplyPreset() {
  QDate first, last;
  // A combo box without a selection reports -1, which is taken as 0, the value of Custom, and so
  // changes nothing.
  if (!PresetDays(TDBSchedulerPeriodPreset(std::max(0, cbPreset_->currentIndex())), fToday, first, last)) return;
  // Without the flag the date handlers would take these changes for the user's and switch the
  // preset to Custom.
  fSettingDates = true;
  // The first day may lie after the old last day: the last day moves first then.
  dtpLastDay_->setDate(last);
  dtpFirstDay_->setDate(first);
  fSettingDates = false;
}

void TDBSchedulerParametersForm::ShowHours() { lblHours_->setText(HoursText(fHours)); }

void TDBSchedulerParametersForm::HoursClick() {
  TSelectHoursForm dialog(this, fDatabase, Instance());
  dialog.SetHours(fHours);
  // The chooser works on its own check boxes, so leaving it by Cancel keeps fHours as it was.
  if (dialog.ShowModal() != mrOk) return;
  fHours = dialog.GetHours();
  ShowHours();
}

void TDBSchedulerParametersForm::AssignmentClick() {
  // A one-off assignment for this run: the stored assignments stay as they are.
  TDBAdminTemplateGridForm grid(this, fDatabase, Instance());
  // The grid gets a single made-up sub-playlist, so index 0 in the calls below means this run and
  // not the number in fSubPlaylist.
  grid.SetSubPlaylists({Tr("Custom Assignments")});
  grid.SetAssignment(0, akHour, fHourAssignment);
  grid.SetAssignment(0, akMusic, fMusicAssignment);
  if (grid.ShowModal() != mrOk) return;
  // The fields now hold the edited grids, so opening the dialog again continues from them and not
  // from the stored assignments.
  fHourAssignment = grid.GetAssignment(0, akHour);
  fMusicAssignment = grid.GetAssignment(0, akMusic);
  lblAssignment_->setText(Tr("Custom assignment"));
}

// Reads the date fields and check boxes at the time of the call, so the form must still exist, for
// instance after ShowModal has returned.
TDBSchedulerParameters TDBSchedulerParametersForm::GetParameters() const {
  TDBSchedulerParameters result;
  result.FirstDay = dtpFirstDay_->date();
  result.LastDay = dtpLastDay_->date();
  result.Hours = fHours;
  result.HourAssignment = fHourAssignment;
  result.MusicAssignment = fMusicAssignment;
  result.SpecialAssignment = cbSpecial_->isChecked();
  for (int i = 0; i < clbOptions_->count(); ++i)
    if (clbOptions_->item(i)->checkState() == Qt::Checked) result.Options.Include(TDBSchedulerRuntimeOption(i));
  return result;
}

// The settings are stored on Start; Cancel leaves the remembered ones unchanged. Dates, the
// Special box and edited assignments are not stored and begin afresh in the next dialog.
void TDBSchedulerParametersForm::OkClick() {
  IConfiguration& config = GuiConfig(Instance());
  const QString section = Section();
  config.WriteString(ccPreferences, section, kPeriodPreset,
                     TEnum<TDBSchedulerPeriodPreset>::ToKey(TDBSchedulerPeriodPreset(std::max(0, cbPreset_->currentIndex()))));
  config.WriteString(ccPreferences, section, kHours, ByteSetToText(fHours));
  for (int i = 0; i < clbOptions_->count(); ++i)
    config.WriteOnOff(ccPreferences, section, TEnum<TDBSchedulerRuntimeOption>::ToKey(TDBSchedulerRuntimeOption(i)),
                      clbOptions_->item(i)->checkState() == Qt::Checked);
  CloseModal(mrOk);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TDBSchedulerPreviewForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBSchedulerPreviewForm, TBaseDBForm>({});
  return info;
}

TDBSchedulerPreviewForm::TDBSchedulerPreviewForm(QWidget* owner, const TDBSlotPlaylists& iPlaylists,
                                                 Ref<TBaseDBConnection> database, Ref<IInstanceData> instance)
    : TBaseDBForm(owner, std::move(database), std::move(instance), ClassInfo()), fPlaylists(iPlaylists) {
  setWindowFlags(Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowTitle(Tr("Mini Scheduler - Preview"));
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(this);
  tvSlots_ = Named(new QTreeWidget(splitter), "tvSlots");
  tvSlots_->setHeaderHidden(true);
  vtPlaylist_ = new TDBTextPlaylistTreeView(splitter, Instance(), QStringLiteral("DBSchedulerPreview"), fDatabase);
  vtPlaylist_->setObjectName(QStringLiteral("vtPlaylist"));
  vtPlaylist_->SetPlaylistOptions({});
  splitter->addWidget(tvSlots_);
  splitter->addWidget(vtPlaylist_);
  // Index 1 is the playlist view, by the order of the two addWidget calls. It takes the width
  // gained when the dialog grows.
  splitter->setStretchFactor(1, 3);
  layout->addWidget(splitter, 1);
  auto* buttons = new QHBoxLayout;
  auto* save = Named(new QPushButton(Tr("Save"), this), "btnSave");
  auto* cancel = Named(new QPushButton(Tr("Cancel"), this), "btnCancel");
  save->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(save, &QPushButton::clicked, this, [this] { CloseModal(mrOk); });
  connect(cancel, &QPushButton::clicked, this, [this] { CloseModal(mrCancel); });

  // Indexed by TSlotImage, so the order has to follow siClean, siUnderrun, siErrors.
  const QIcon images[] = {style()->standardIcon(QStyle::SP_DialogApplyButton),
                          style()->standardIcon(QStyle::SP_MessageBoxWarning),
                          style()->standardIcon(QStyle::SP_MessageBoxCritical)};
  QTreeWidgetItem* day = nullptr;
  QDate dayDate;
  QTreeWidgetItem* first = nullptr;
  for (size_t i = 0; i < fPlaylists.size(); ++i) {
    const TDateTime slot = fPlaylists[i].Slot;
    // A day node is started whenever the date differs from that of the slot before. The slots
    // therefore have to come in time order, or a day would appear more than once.
    if (!day || DateTimeToDate(slot) != dayDate) {
      dayDate = DateTimeToDate(slot);
      day = new QTreeWidgetItem(tvSlots_, {FormatDateTimeEx(QStringLiteral("dddddd"), slot)});
      // The -1 marks a day node, for which ShowSlot empties the playlist view.
      day->setData(0, Qt::UserRole, -1);
    }
    const int image = SlotImage(fPlaylists[i].Playlist);
    auto* node = new QTreeWidgetItem(day, {FormatDateTimeEx(QStringLiteral("t"), slot)});
    // The index into fPlaylists; the list must keep its order and length as long as the tree
    // refers to it.
    node->setData(0, Qt::UserRole, int(i));
    // Keeps the state readable from the node, which an icon alone would not allow.
    node->setData(0, kImageRole, image);
    node->setIcon(0, images[image]);
    if (!first) first = node;
  }
  connect(tvSlots_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) { ShowSlot(node); });
  // A single day is opened at once; several days stay closed, so that the list of days is seen
  // first.
  if (tvSlots_->topLevelItemCount() == 1) tvSlots_->topLevelItem(0)->setExpanded(true);
  if (first) {
    // Focused without scrolling to it, which would open its day.
    tvSlots_->setAutoScroll(false);
    tvSlots_->setCurrentItem(first);
    tvSlots_->setAutoScroll(true);
    // Fills the view whether or not the tree reported a change of its current item; a second call
    // merely sets the same list again.
    ShowSlot(first);
  }
  FitToScreen(this, QSize(900, 560));
}

// No node, a day node or an index outside the list empties the view. So does a slot whose playlist
// is null or does not offer IBaseList, since the cast then gives null.
void TDBSchedulerPreviewForm::ShowSlot(QTreeWidgetItem* iNode) {
  const int index = iNode ? iNode->data(0, Qt::UserRole).toInt() : -1;
  vtPlaylist_->SetList(index >= 0 && size_t(index) < fPlaylists.size()
                           ? std::dynamic_pointer_cast<IBaseList>(fPlaylists[size_t(index)].Playlist)
                           : nullptr);
}

void TDBSchedulerPreviewForm::showEvent(QShowEvent* event) {
  // A window can get several show events, for example after being hidden. The position is restored
  // on the first one, so a later one does not undo the user's moving and sizing.
  if (!fPlaced) {
    fPlaced = true;
    RestoreFormPosition(GuiConfig(Instance()), QStringLiteral("DBSchedulerPreview"), this, false);
  }
  TBaseDBForm::showEvent(event);
}

void TDBSchedulerPreviewForm::closeEvent(QCloseEvent* event) {
  // Saved under the name that showEvent reads, and before the base class handles the close, while
  // the window still has its geometry.
  SaveFormPosition(GuiConfig(Instance()), QStringLiteral("DBSchedulerPreview"), this);
  TBaseDBForm::closeEvent(event);
}

}  // namespace velora
