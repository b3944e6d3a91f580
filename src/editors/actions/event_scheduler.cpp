/*
 * Lists scheduled events in a sortable tree and gives the user tools to change that list in place.
 * The view turns each event into cell texts, a check state and a sort order, asking the event
 * itself each time and caching none of it. The window holds the same list object as its opener, so
 * a ticked box, an edit or a deletion acts on the live list directly. The tools go through the
 * view's selection to find their event, and hand editing to a separate modal dialog. The opening
 * function ties the window's lifetime to the saving of the list.
 */
#include "editors/actions/event_scheduler.h"

#include <QAction>
#include <QHeaderView>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "editors/item/editor_file_dialogs.h"
#include "editors/actions/event_editor.h"
#include "framework/natural_compare.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "model/playout_instance.h"

namespace velora {

namespace {

// Column indexes, which must stay in the order of the captions given to SetColumns: widths, cell
// texts and sorting all address columns by these values.
enum { kNext, kLast, kDescription, kActions };
// The keys under which the window's position and its column state are stored. The destructor
// writes them and the first show reads them, so a changed key loses the user's stored layout.
const QString kPlacement = QStringLiteral("EditEventList");
const QString kColumns = QStringLiteral("EditEventListColumns");
QString EventListFilter() {
  return Tr("Event List (*.vre)") + QStringLiteral("|*.vre|") + Tr("All files") +
         QStringLiteral("|*.*");
}

// Joins the actions' titles, putting the caption in for an action without a title. With the titles
// "Jingle" and "" and the second caption "Stop", the cell reads "Jingle, Stop". A null list gives
// an empty text.
QString ActionsSummary(const Ref<IActionList>& actions) {
  QStringList parts;
  if (actions)
    for (int i = 0; i < actions->GetCount(); ++i) {
      const Ref<IAction> action = actions->GetItem(i);
      const QString title = action->GetTitle();
      parts << (title.isEmpty() ? action->GetCaption() : title);
    }
  return parts.join(QStringLiteral(", "));
}

// "None" (-1 or 0) before any time; then the earlier first.
int CompareTimes(TDateTime a, TDateTime b, TDateTime none) {
  // The marker is tested before the values are compared, so two events without a time count as
  // equal. With none = -1, comparing -1 to 36888.5 gives -1, and the reverse gives 1.
  if (a == none || b == none) return a == b ? 0 : (a == none ? -1 : 1);
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TEventListView

TEventListView::TEventListView(QWidget* owner, Ref<IInstanceData> instance)
    : TSerializableListTreeView(owner, std::move(instance)) {
  setObjectName(QStringLiteral("lvEvents"));
  SetColumns({Tr("Next Execution"), Tr("Last Execution"), Tr("Description"), Tr("Actions")});
  // The time columns are at least as wide as a time of this locale needs (the Next Execution
  // column also holds the event's box): a date and time cut short would name another moment.
  TDateTime widest = 0;
  // Day, month, hour, minute and second all have two digits here, so a format without leading
  // zeros still yields its full length.
  TryEncodeDateTime(2000, 12, 28, 22, 58, 58, 0, widest);
  const int margin =
      2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 8;
  const int text = fontMetrics().horizontalAdvance(FormatTime(widest, -1)) + margin;
  const int box = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) + margin;
  // The window's constructor subtracts this same 144 from the final width and grows by the rest,
  // so change both together. If text is 150 and box is 30, the column gets 180 and the window asks
  // for 760 + 36 = 796.
  setColumnWidth(kNext, std::max(144, text + box));
  setColumnWidth(kLast, std::max(120, text));
  setColumnWidth(kDescription, 150);
  header()->setStretchLastSection(true);
  SetSortColumn(kNext, Qt::AscendingOrder);
}

// Keeps a typed reference beside the one the base class handles; a list of another kind leaves it
// null.
void TEventListView::DoSetList(const Ref<IBaseList>& list) {
  TSerializableListTreeView::DoSetList(list);
  fEventList = std::dynamic_pointer_cast<IEventList>(list);
}

// Null when the node carries something other than an event, which is why the callers test the
// result before using it.
Ref<IEventListItem> TEventListView::EventOfNode(const TListTreeNode& node) {
  return std::dynamic_pointer_cast<IEventListItem>(node.item);
}

// The caller names the value that means "no time", because the two columns differ: -1 for the next
// execution, 0 for the last. A value of 0 with none = -1 is therefore formatted as a real date.
QString TEventListView::FormatTime(TDateTime value, TDateTime none) {
  return value == none ? QString() : FormatDateTimeEx(QStringLiteral("ddddd, tt"), value);
}

QString TEventListView::GetNodeText(const TListTreeNode& node, int column) const {
  const Ref<IEventListItem> event = EventOfNode(node);
  if (!event) return {};
  switch (column) {
    case kNext:
      return FormatTime(event->GetNextExecution(), -1);
    case kLast:
      return FormatTime(event->GetLastExecution(), 0);
    case kDescription:
      return event->GetDescription();
    case kActions:
      return ActionsSummary(event->GetActions());
    default:
      return {};
  }
}

QVariant TEventListView::GetNodeCheckState(const TListTreeNode& node) const {
  const Ref<IEventListItem> event = EventOfNode(node);
  if (!event) return {};
  return event->GetEnabled() ? Qt::Checked : Qt::Unchecked;
}

// Switches the event itself at once, with no confirming step in between.
void TEventListView::NodeChecked(int row, bool checked) {
  if (const auto event = std::dynamic_pointer_cast<IEventListItem>(GetListItemOfNode(row)))
    event->SetEnabled(checked);
}

int TEventListView::CompareNodes(const TListTreeNode& a, const TListTreeNode& b, int column) const {
  const Ref<IEventListItem> x = EventOfNode(a), y = EventOfNode(b);
  if (!x || !y) return 0;
  switch (column) {
    case kNext:
      // Times are compared as values, since the order of their formatted texts would depend on the
      // locale. The markers must match those in GetNodeText, or rows shown empty would sort as if
      // they had a time.
      return CompareTimes(x->GetNextExecution(), y->GetNextExecution(), -1);
    case kLast:
      return CompareTimes(x->GetLastExecution(), y->GetLastExecution(), 0);
    default:
      // Natural order reads digits as numbers, so "Event 2" comes before "Event 10".
      return StrNatCompare(GetNodeText(a, column), GetNodeText(b, column), false);
  }
}

// ---------------------------------------------------------------------------------------------
// TEditEventListForm

const TClassInfo& TEditEventListForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TEditEventListForm, TBaseInstanceForm>();
  return info;
}

TEditEventListForm::TEditEventListForm(QWidget* owner, const Ref<IEventList>& list,
                                       Ref<IInstanceData> instance)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()), fEventList(list) {
  setObjectName(QStringLiteral("EditEventListForm"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(Tr("Event Scheduler"));
  auto* layout = new QVBoxLayout(this);
  tbEvents_ = new QToolBar(this);
  tbEvents_->setObjectName(QStringLiteral("tbEvents"));
  tbEvents_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Captions are translated here, while the object names stay the same in every language.
  auto action = [&](const char* caption, const char* name, QStyle::StandardPixmap icon) {
    QAction* a = tbEvents_->addAction(style()->standardIcon(icon), Tr(caption));
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  acAdd_ = action("Add", "acAdd", QStyle::SP_FileDialogNewFolder);
  acDelete_ = action("Delete", "acDelete", QStyle::SP_TrashIcon);
  tbEvents_->addSeparator();
  acEdit_ = action("Edit", "acEdit", QStyle::SP_FileDialogDetailedView);
  acRun_ = action("Run", "acRun", QStyle::SP_MediaPlay);
  tbEvents_->addSeparator();
  acImport_ = action("Import", "acImport", QStyle::SP_DialogOpenButton);
  acExport_ = action("Export", "acExport", QStyle::SP_DialogSaveButton);
  connect(acAdd_, &QAction::triggered, this, [this] { AddClick(); });
  connect(acDelete_, &QAction::triggered, this, [this] { DeleteClick(); });
  connect(acEdit_, &QAction::triggered, this, [this] { EditClick(); });
  connect(acRun_, &QAction::triggered, this, [this] { RunClick(); });
  connect(acImport_, &QAction::triggered, this, [this] { ImportClick(); });
  connect(acExport_, &QAction::triggered, this, [this] { ExportClick(); });
  layout->addWidget(tbEvents_);
  auto* pnlList = new QWidget(this);
  pnlList->setObjectName(QStringLiteral("pnlList"));
  auto* listLayout = new QVBoxLayout(pnlList);
  lvEvents_ = new TEventListView(pnlList, Instance());
  listLayout->addWidget(lvEvents_);
  layout->addWidget(pnlList, 1);
  lvEvents_->SetList(fEventList);
  connect(lvEvents_, &QAbstractItemView::doubleClicked, this, [this] { EditClick(); });
  connect(lvEvents_, &QAbstractItemView::clicked, this, [this] { UpdateActions(); });
  // The action must be added to the window for its shortcut to work. It ends in close(), so Escape
  // takes the same way out as the close box.
  auto* escape = new QAction(this);
  escape->setObjectName(QStringLiteral("acClose"));
  escape->setShortcut(QKeySequence(Qt::Key_Escape));
  escape->setShortcutContext(Qt::WindowShortcut);
  addAction(escape);
  connect(escape, &QAction::triggered, this, [this] { close(); });
  // Centred on the screen until a placement is stored; with no window manager to place it, it
  // would otherwise open in the screen's corner.
  FitToScreen(this, QSize(760 + lvEvents_->columnWidth(kNext) - 144, 400));
  UpdateActions();
}

// Runs before the base class deletes the child widgets, so the view's header can still be read
// here.
TEditEventListForm::~TEditEventListForm() {
  IConfiguration& config = GuiConfig(Instance());
  SaveFormPosition(config, kPlacement, this);
  SaveTreeColumnState(config, ccPreferences, kColumns, lvEvents_->header(), {});
}

void TEditEventListForm::showEvent(QShowEvent* event) {
  TBaseInstanceForm::showEvent(event);
  // The stored layout is applied on the first show only; a later show would otherwise undo what
  // the user has moved or resized since.
  if (!fFirstShow) return;
  fFirstShow = false;
  IConfiguration& config = GuiConfig(Instance());
  RestoreTreeColumnState(config, ccPreferences, kColumns, lvEvents_->header(), {});
  RestoreFormPosition(config, kPlacement, this, false);
}

// Add, Import and Export need no selected row and are left alone.
void TEditEventListForm::UpdateActions() {
  const bool selected = !lvEvents_->SelectedRows().empty();
  acEdit_->setEnabled(selected);
  acDelete_->setEnabled(selected);
  acRun_->setEnabled(selected);
}

// With several rows selected, Edit and Run act on the first one reported, while Delete takes them
// all. The result is null without a selection.
Ref<IEventListItem> TEditEventListForm::FirstSelectedEvent() const {
  const std::vector<int> rows = lvEvents_->SelectedRows();
  return rows.empty() ? nullptr
                      : std::dynamic_pointer_cast<IEventListItem>(
                            lvEvents_->GetListItemOfNode(rows.front()));
}

// The new event stays outside the list while it is edited. It joins on OK, already filled in;
// after a cancel the last reference here goes and nothing has been added.
void TEditEventListForm::AddClick() {
  const Ref<IEventListItem> event = FactoryOf(Instance()).CreateEventListItem();
  TEditEventForm editor(this, Instance());
  editor.SetItem(event);
  if (editor.ShowModal() == mrOk) fEventList->Add(event);
}

void TEditEventListForm::EditClick() {
  const Ref<IEventListItem> event = FirstSelectedEvent();
  if (!event) return;
  TEditEventForm editor(this, Instance());
  editor.SetItem(event);
  // The result can be ignored: the dialog shares this event, writes to it on OK and leaves it as
  // it was on Cancel.
  editor.ShowModal();
}

void TEditEventListForm::DeleteClick() {
  if (lvEvents_->SelectedRows().empty()) return;
  if (ConfirmYesNo(Tr("Delete selected events?"))) {
    // From the list in one change.
    lvEvents_->DeleteSelected();
    // The rows go when the list's change arrives; the selection is gone now.
    lvEvents_->clearSelection();
  }
  // Clearing the selection in code emits no click, so the buttons have to be brought up to date
  // here.
  UpdateActions();
}

// Does not look at the event's enabled state, so an event that is switched off can still be run by
// hand after the question.
void TEditEventListForm::RunClick() {
  const Ref<IEventListItem> event = FirstSelectedEvent();
  if (!event) return;
  if (!ConfirmYesNo(FillS(Tr("Run event '%s'?"), {event->GetDescription()}), true)) return;
  RunShowingError(this, Tr("Error executing event: %s"),
                  [&] { event->GetActions()->Execute(event->GetPlaylist(), 0); });
}

void TEditEventListForm::ImportClick() {
  // The slash is added only to a known folder: "/data" becomes "/data/", but an empty one stays
  // empty, as a lone "/" would point to the root.
  const QString folder = ChangeToDefaultDirectory(Instance(), ddSchedulerLoadList);
  const QString file =
      ExecFileDialog(this, {Tr("Load Event List"), EventListFilter(),
                            folder + (folder.isEmpty() ? QString() : QStringLiteral("/")),
                            QStringLiteral("vre"), false, "odLoadEventList"});
  if (file.isEmpty()) return;
  // Comes after the test for a cancelled dialog but before the loading, so the folder is
  // remembered even if the file then fails to load.
  RememberDefaultDirectory(Instance(), ddSchedulerLoadList, file);
  RunShowingError(this, Tr("Error loading event list: %s"),
                  [&] { fEventList->LoadFromFile(file); });
}

// Mirrors the import but keeps its folder under a key of its own, so loading and saving each
// return to their own place.
void TEditEventListForm::ExportClick() {
  const QString folder = ChangeToDefaultDirectory(Instance(), ddSchedulerSaveList);
  const QString file =
      ExecFileDialog(this, {Tr("Save Event List"), EventListFilter(),
                            folder + (folder.isEmpty() ? QString() : QStringLiteral("/")),
                            QStringLiteral("vre"), true, "sdSaveEventList"});
  if (file.isEmpty()) return;
  RememberDefaultDirectory(Instance(), ddSchedulerSaveList, file);
  RunShowingError(this, Tr("Error writing event list: %s"), [&] { fEventList->SaveToFile(file); });
}

void ShowEventScheduler(QWidget* owner, const Ref<IInstanceData>& instance) {
  // An instance that is not a playout instance has no event list to show, so nothing opens.
  auto playout = std::dynamic_pointer_cast<IPlayoutInstance>(instance);
  if (!playout) return;
  // The list is saved however the window ends: its changes took effect at once.
  struct TSave {
    Ref<IPlayoutInstance> playout;
    ~TSave() { playout->SaveEventList(); }
  } save{playout};
  // Must be declared after the saver: locals are destroyed in reverse order, so the window is gone
  // before the list is saved. This also holds when an exception leaves the function.
  TEditEventListForm form(owner, playout->GetEventList(), instance);
  form.ShowModal();
}

}  // namespace velora
