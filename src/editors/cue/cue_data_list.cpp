/*
 * Shows a list of timed cue entries, edits single entries in dialogs and merges in the tracks of a
 * cue sheet. The page works straight on the list given to SetCueData; an import is first read into
 * a separate empty list and then appended. The dialogs share a base that splits the position into
 * a time text and milliseconds on loading, checks the text in CanSave and joins the two again in
 * DoSave. The track dialog adds linked text fields, while the actions dialog edits its own copy of
 * the action list.
 */
#include "editors/cue/cue_data_list.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "application/factory.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "editors/item/editor_file_dialogs.h"
#include "framework/exception.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"

namespace velora {

namespace {

// Both colons are required, minutes and seconds stop at 59, and a leading zero may be left out:
// "1:2:3" matches, "1:60:00" and "12:30" do not. Nine digits of hours at most keep the sum in
// ParseCueDataTime far inside 64 bits.
const QRegularExpression& CueDataTimePattern() {
  static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d{1,9}):([0-5]?\\d):([0-5]?\\d)\\s*$"));
  return pattern;
}

template <class T, class Base, class I>
const TClassInfo& CueDataFormInfo() {
  static const TClassInfo info = TClassInfo::Make<T, Base>(
      {SupportsObjectAttribute<I>(), ClassDescriptionAttribute(QStringLiteral("Edit Cue Data"))});
  return info;
}

// The thousandths always show three digits, as they follow the seconds' point.
class TMillisecondsSpinBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  QString textFromValue(int value) const override { return QString::asprintf("%.3d", value); }
};

}  // namespace

void SplitCueDataPosition(TTimeValue seconds, QString& oTime, int& oMilliseconds) {
  // Rounding to whole milliseconds comes before the split, so that a carry reaches the seconds and
  // minutes: 59.9996 becomes 60000 ms, hence "00:01:00" and 0, not 59 seconds with 1000 ms.
  // Negative positions count as 0.
  const int64_t total = std::llround(std::max<TTimeValue>(0, seconds) * 1000.0);
  const int64_t whole = total / 1000;
  oMilliseconds = int(total % 1000);
  // The width of 2 is a minimum, so long durations simply grow: 90061.5 seconds gives "25:01:01"
  // with 500 ms, and 100 hours gives "100:00:00".
  oTime = QStringLiteral("%1:%2:%3")
              .arg(whole / 3600, 2, 10, QLatin1Char('0'))
              .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
              .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// Leaves oSeconds untouched when the text does not match. "1:02:03" gives 3600 + 120 + 3 = 3723.
bool ParseCueDataTime(const QString& text, int64_t& oSeconds) {
  const QRegularExpressionMatch m = CueDataTimePattern().match(text);
  if (!m.hasMatch()) return false;
  oSeconds = m.captured(1).toLongLong() * 3600 + m.captured(2).toLongLong() * 60 + m.captured(3).toLongLong();
  return true;
}

// --- the list view ---------------------------------------------------------------------------

TCueDataTreeView::TCueDataTreeView(QWidget* owner, Ref<IInstanceData> instance)
    : TSerializableListTreeView(owner, std::move(instance)) {
  setObjectName(QStringLiteral("tvCueData"));
  SetColumns({Tr("Time"), Tr("Type"), Tr("Parameter")});
  header()->setVisible(true);
  header()->setSortIndicatorShown(true);
  header()->setStretchLastSection(true);
  setColumnWidth(0, 80);
  setColumnWidth(1, 100);
  setColumnWidth(2, 200);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  SetSortColumn(0, Qt::AscendingOrder);
}

// A node whose item is no cue data entry shows empty text in each column.
QString TCueDataTreeView::GetNodeText(const TListTreeNode& node, int column) const {
  const auto entry = std::dynamic_pointer_cast<ICueDataItem>(node.item);
  if (!entry) return {};
  switch (column) {
    case 0: return FormatTimeValue(QStringLiteral("hh:nn:ss.zzz"), false, entry->GetPosition());
    case 1: return entry->GetDescription();
    case 2: return entry->GetParameters();
  }
  return {};
}

// Times are compared as numbers rather than as the text shown, so the order does not depend on the
// display format. A node without a cue data entry sorts as position 0; the other columns keep the
// inherited comparison.
int TCueDataTreeView::CompareNodes(const TListTreeNode& a, const TListTreeNode& b, int column) const {
  if (column != 0) return TSerializableListTreeView::CompareNodes(a, b, column);
  const auto x = std::dynamic_pointer_cast<ICueDataItem>(a.item);
  const auto y = std::dynamic_pointer_cast<ICueDataItem>(b.item);
  const TTimeValue px = x ? x->GetPosition() : 0, py = y ? y->GetPosition() : 0;
  return px < py ? -1 : px > py ? 1 : 0;
}

// --- the list page ---------------------------------------------------------------------------

const TClassInfo& TEditCueDataForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEditCueDataForm, TBaseListConfigPageForm>(
      {ClassDescriptionAttribute(QStringLiteral("Cue Data"))});
  return info;
}

// Throws instead of returning an empty path, so that a caller treating the form as a configuration
// page notices at once.
QString TEditCueDataForm::GetPath() { throw Exception(QStringLiteral("Invalid call")); }

TEditCueDataForm::TEditCueDataForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime,
                                   const TClassInfo& info)
    : TBaseListConfigPageForm(owner, std::move(instance), runtime, info) {
  setObjectName(QStringLiteral("EditCueDataForm"));
  // The entry classes are looked up in the factory by interface, so this form names no concrete
  // entry class.
  fAddClasses = FactoryOf(Instance()).GetClasses(QString::fromLatin1(ICueDataItem::IID));
  tbToolbar_->addSeparator();
  mnuCueDataImport_ = new QMenu(this);
  mnuCueDataImport_->setObjectName(QStringLiteral("mnuCueDataImport"));
  QAction* sheet = mnuCueDataImport_->addAction(Tr("Cue Sheet..."));
  sheet->setObjectName(QStringLiteral("miCueDataImportCueSheet"));
  mnuCueDataImport_->setDefaultAction(sheet);
  acImport_ = tbToolbar_->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), Tr("Import..."));
  acImport_->setObjectName(QStringLiteral("acImport"));
  acImport_->setMenu(mnuCueDataImport_);
  // With MenuButtonPopup the face of the button triggers acImport_ and its arrow opens the menu.
  // That is why the two actions are connected separately below, both to the same handler.
  if (auto* button = qobject_cast<QToolButton*>(tbToolbar_->widgetForAction(acImport_))) {
    button->setObjectName(QStringLiteral("tbImport"));
    button->setPopupMode(QToolButton::MenuButtonPopup);
  }
  connect(acImport_, &QAction::triggered, this, [this] { ImportCueSheetClick(); });
  connect(sheet, &QAction::triggered, this, [this] { ImportCueSheetClick(); });
  InitTreeView(new TCueDataTreeView(nullptr, Instance()));
}

void TEditCueDataForm::SetCueData(const Ref<ICueData>& cueData, const QString& itemFolder) {
  fCueData = cueData;
  fItemFolder = itemFolder;
  SetList(cueData);
  acImport_->setEnabled(fCueData != nullptr);
}

void TEditCueDataForm::ImportCueSheetClick() {
  // The constructor does not disable the import action, only SetCueData adjusts it, so a click can
  // arrive before there is a list.
  if (!fCueData) return;
  // The kind's stored folder, else the item's own, else the root folder's audio folder; never the
  // process's working folder, which is wherever the program was started from.
  QString folder = GetDefaultDirectory(GuiConfig(Instance()), ddImportCueSheet, QString());
  // A stored folder that has since been removed is dropped here, so that the fallbacks get their
  // turn.
  if (!QFileInfo(folder).isDir()) folder.clear();
  // The first existing folder wins, as a filled `folder` fails the isEmpty test for the candidates
  // after it. fLastFolder therefore counts only when neither the stored folder nor the item's
  // folder can be used.
  for (const QString& candidate : {fItemFolder, fLastFolder})
    if (folder.isEmpty() && !candidate.isEmpty() && QFileInfo(candidate).isDir()) folder = candidate;
  if (folder.isEmpty()) folder = KindFolder(Instance(), ddImportCueSheet);
  // If no folder was found the start path stays empty; adding the slash regardless would make it
  // "/", the root of the file system.
  const QString file = ExecFileDialog(
      this, {Tr("Import Cue Sheet"), Tr("Cue Sheet (*.cue)|*.cue|All Files|*.*"),
             folder.isEmpty() ? QString() : folder + QLatin1Char('/'), QStringLiteral("cue"), false,
             QStringLiteral("odCueDataImportCueSheet")});
  if (file.isEmpty()) return;
  // Both records of the folder are made before the import runs, so the next dialog can start there
  // even if the sheet fails to load or the operator cancels at the question about markers.
  fLastFolder = QFileInfo(file).absolutePath();
  RememberDefaultDirectory(Instance(), ddImportCueSheet, file);
  RunShowingError(this, {}, [&] { ImportCueSheet(file); });
}

void TEditCueDataForm::ImportCueSheet(const QString& fileName) {
  if (!fCueData) return;
  const auto imported = std::dynamic_pointer_cast<ICueData>(fCueData->CreateEmpty());
  if (!imported) return;
  // Loading goes into the separate list before anything is asked or deleted, so an exception from
  // an unreadable sheet leaves the list on the page as it was.
  imported->LoadFromCueSheet(fileName);
  // This reference keeps the list alive until the function ends, even if SetCueData replaces
  // fCueData while the question is open. It is declared before the update scope and so is released
  // after it.
  const Ref<ICueData> list = fCueData;
  TUpdateScope update(*list);
  bool hasTracks = false;
  for (int i = 0; i < list->GetCount() && !hasTracks; ++i)
    hasTracks = std::dynamic_pointer_cast<ITrackCueDataItem>(list->GetItem(i)) != nullptr;
  if (hasTracks) {
    const TDialogButton answer = ConfirmYesNoCancel(Tr("Replace existing track markers?"));
    // A box closed without an answer counts as Cancel: nothing has been deleted or appended by
    // then.
    if (answer == TDialogButton::Cancel || answer == TDialogButton::None) return;
    // Runs from the end because each deletion moves the later entries down. With tracks at 0 and
    // 1, a forward loop would delete the first, find the second now at 0 and step past it. Entries
    // that are not tracks stay; after No nothing is deleted and the new tracks join the old ones.
    if (answer == TDialogButton::Yes)
      for (int i = list->GetCount() - 1; i >= 0; --i)
        if (std::dynamic_pointer_cast<ITrackCueDataItem>(list->GetItem(i))) list->Delete(i);
  }
  list->Append(imported, true);
}

// --- the entry dialogs -----------------------------------------------------------------------

const TClassInfo& TBaseCueDataItemConfigForm::ClassInfo() {
  return CueDataFormInfo<TBaseCueDataItemConfigForm, TBaseConfigForm, ICueDataItem>();
}

TBaseCueDataItemConfigForm::TBaseCueDataItemConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                       Ref<IInterface> object, void* data,
                                                       const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // Null if the object is no cue data entry; DoLoad and DoSave check for that before using it.
  fCueDataItem = std::dynamic_pointer_cast<ICueDataItem>(fObject);
  setObjectName(QStringLiteral("CueDataItemConfigForm"));
  setWindowTitle(Tr("Edit Cue Data"));
  pcConfig_ = new QTabWidget(MainPanel());
  pcConfig_->setObjectName(QStringLiteral("pcConfig"));
  MainLayout()->addWidget(pcConfig_);
  tsGeneral_ = new QWidget(pcConfig_);
  tsGeneral_->setObjectName(QStringLiteral("tsGeneral"));
  pcConfig_->addTab(tsGeneral_, Tr("General"));
  auto* outer = new QVBoxLayout(tsGeneral_);
  // The tabs and this grid are built here because the constructors of the descendants, which run
  // afterwards, add their rows and tabs to them.
  generalLayout_ = new QGridLayout;
  outer->addLayout(generalLayout_);
  outer->addStretch(1);

  auto* timeLabel = new QLabel(Tr("Time:"), tsGeneral_);
  dtpPosition_ = new QLineEdit(tsGeneral_);
  dtpPosition_->setObjectName(QStringLiteral("dtpPosition"));
  // Looser than CueDataTimePattern, to let the operator type and delete freely: "12:3" passes here
  // although it is no complete time. The strict check is left to CanSave.
  dtpPosition_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("\\d{0,9}:?[0-5]?\\d?:?[0-5]?\\d?")), dtpPosition_));
  dtpPosition_->setToolTip(Tr("Hours, minutes and seconds (hh:mm:ss)"));
  timeLabel->setBuddy(dtpPosition_);
  udMilliseconds_ = new TMillisecondsSpinBox(tsGeneral_);
  udMilliseconds_->setObjectName(QStringLiteral("udMilliseconds"));
  if (auto* edit = udMilliseconds_->findChild<QLineEdit*>())
    edit->setObjectName(QStringLiteral("edMilliseconds"));
  // Stopping at 999 keeps the value below one second, so it needs no check in CanSave and cannot
  // spill into the seconds when DoSave adds it.
  udMilliseconds_->setRange(0, 999);
  auto* msLabel = new QLabel(Tr("ms"), tsGeneral_);
  auto* row = new QHBoxLayout;
  row->addWidget(dtpPosition_, 1);
  row->addWidget(udMilliseconds_);
  row->addWidget(msLabel);
  generalLayout_->addWidget(timeLabel, 0, 0);
  generalLayout_->addLayout(row, 0, 1);
  resize(420, 300);
}

void TBaseCueDataItemConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  if (!fCueDataItem) return;
  QString time;
  int milliseconds = 0;
  SplitCueDataPosition(fCueDataItem->GetPosition(), time, milliseconds);
  dtpPosition_->setText(time);
  udMilliseconds_->setValue(milliseconds);
}

// Only ever clears `allow`; with a valid time it stays as the caller set it.
void TBaseCueDataItemConfigForm::CanSave(bool& allow) {
  int64_t seconds = 0;
  if (ParseCueDataTime(dtpPosition_->text(), seconds)) return;
  allow = false;
  ShowWarningBox(FillS(Tr("\"%s\" is no valid time (hh:mm:ss)."), {dtpPosition_->text()}), windowTitle());
}

void TBaseCueDataItemConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  int64_t seconds = 0;
  // Parses again because CanSave does not keep its result; if the text is no valid time, the entry
  // keeps its old position.
  if (!fCueDataItem || !ParseCueDataTime(dtpPosition_->text(), seconds)) return;
  // Dividing by 1000.0 keeps the fraction: "00:01:02" with 250 ms is stored as 62.25.
  fCueDataItem->SetPosition(double(seconds) + udMilliseconds_->value() / 1000.0);
}

const TClassInfo& TTrackCueDataItemConfigForm::ClassInfo() {
  return CueDataFormInfo<TTrackCueDataItemConfigForm, TBaseCueDataItemConfigForm, ITrackCueDataItem>();
}

TTrackCueDataItemConfigForm::TTrackCueDataItemConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                         Ref<IInterface> object, void* data,
                                                         const TClassInfo& info)
    : TBaseCueDataItemConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setObjectName(QStringLiteral("TrackCueDataItemConfigForm"));
  const struct {
    const char* caption;
    const char* name;
    const char* field;
  } fields[] = {{"Title:", "edTitle", "Title"},
                {"Artist:", "edArtist", "Artist"},
                {"Filename:", "edFilename", "Filename"},
                {"ID:", "edDatabaseID", "DatabaseID"}};
  // Row 0 of the grid already holds the time fields of the base dialog.
  int row = 1;
  for (const auto& f : fields) {
    auto* label = new QLabel(Tr(f.caption), GeneralTab());
    auto* edit = new QLineEdit(GeneralTab());
    edit->setObjectName(QString::fromLatin1(f.name));
    label->setBuddy(edit);
    GeneralLayout()->addWidget(label, row, 0);
    GeneralLayout()->addWidget(edit, row, 1);
    // Pairing each edit with a field name is all this class does for loading and saving; it
    // overrides neither DoLoad nor DoSave. The field names are therefore not translated, unlike
    // the captions.
    fLinkedControls.push_back({edit, QString::fromLatin1(f.field)});
    ++row;
  }
}

const TClassInfo& TActionsCueDataItemConfigForm::ClassInfo() {
  return CueDataFormInfo<TActionsCueDataItemConfigForm, TBaseCueDataItemConfigForm, IActionsCueDataItem>();
}

TActionsCueDataItemConfigForm::TActionsCueDataItemConfigForm(QWidget* owner,
                                                             Ref<IInstanceData> instance,
                                                             Ref<IInterface> object, void* data,
                                                             const TClassInfo& info)
    : TBaseCueDataItemConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setObjectName(QStringLiteral("ActionsCueDataItemConfigForm"));
  // A working list belonging to the dialog: edits reach the entry only through DoSave, so leaving
  // the dialog without saving keeps the entry's actions unchanged.
  fActions = FactoryOf(Instance()).CreateActionList();
  auto* tab = new QWidget(Tabs());
  tab->setObjectName(QStringLiteral("tsActions"));
  Tabs()->addTab(tab, Tr("Actions"));
  auto* layout = new QVBoxLayout(tab);
  fActionListEditor = new TEditActionListForm(tab, Instance());
  fActionListEditor->SetActionList(fActions);
  layout->addWidget(fActionListEditor);
  resize(560, 420);
}

void TActionsCueDataItemConfigForm::DoLoad() {
  TBaseCueDataItemConfigForm::DoLoad();
  // Copies the contents instead of replacing fActions, because the editor was handed that very
  // list in the constructor and would go on showing the old one. If the entry returns no list, the
  // working list is left as it is.
  if (auto entry = std::dynamic_pointer_cast<IActionsCueDataItem>(fObject))
    if (Ref<IActionList> actions = entry->GetActions()) fActions->Copy(actions);
}

void TActionsCueDataItemConfigForm::DoSave() {
  TBaseCueDataItemConfigForm::DoSave();
  // Writes into the list the entry already holds, so the entry is not given the dialog's list
  // object.
  if (auto entry = std::dynamic_pointer_cast<IActionsCueDataItem>(fObject))
    if (Ref<IActionList> actions = entry->GetActions()) actions->Copy(fActions);
}

}  // namespace velora
