/*
 * Turns the instance's logger entries into a sortable two-column list and wraps that list in a
 * window with a toolbar. The view attaches itself to the logger's entry list; the base list view
 * then asks its overrides for row visibility, text, icons and order. The window's filter menu
 * never touches rows itself: it edits a copy of the view's filter and hands it back through
 * SetFilter, which rebuilds the rows. Column layout and window position travel through the
 * instance's configuration, read while the window is built and first shown, and written when it is
 * destroyed. The free function at the end runs the same window modally after start-up errors.
 */
#include "gui/system_log_viewer.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "application/instance_services.h"
#include "application/text_format.h"
#include "framework/lcs.h"
#include "framework/natural_compare.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/clipboard.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_layout.h"
#include "gui/png_image_store.h"

namespace velora {

namespace {

// Gives null for a row whose item is not a log entry, so callers test the result before using it.
ILogEntry* EntryOf(const TListTreeNode& node) { return dynamic_cast<ILogEntry*>(node.item.get()); }

// Guards the enum conversions below: a value outside 0 to kLogCategoryCount - 1 has no caption and
// no place in the filter.
bool ValidCategory(TLogCategory category) {
  return static_cast<int>(category) >= 0 && static_cast<int>(category) < kLogCategoryCount;
}

QString CategoryCaption(TLogCategory category) { return Translate(TEnum<TLogCategory>::ToCaption(category)); }

const QString kColumnSection = QStringLiteral("SystemLog");
// Where the window was (category "position").
const QString kPositionSection = QStringLiteral("SystemLogViewer");

// The widest time the time column shows ("ddddd tt" in the user's locale), with room for the
// category icon and the cell's margins.
int TimeColumnWidth(const TSystemLogTreeView& view) {
  // Starts at zero and keeps the wider of the two samples, so the morning or the evening text may
  // decide the width.
  int text = 0;
  // Two-digit days, months and hours; before and after noon for a locale with AM/PM.
  for (const int hour : {10, 22}) {
    TDateTime time = 0;
    TryEncodeDateTime(2028, 12, 28, hour, 58, 58, 0, time);
    text = std::max(text, view.fontMetrics().horizontalAdvance(FormatDateTimeEx(QStringLiteral("ddddd tt"), time)));
  }
  // The additions to the text are pixels. With a 16 pixel icon and a focus margin of 2, the column
  // gets 16 + 4 * 2 + 16 = 40 pixels more than the text.
  return text + view.iconSize().width() + 4 * view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 16;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSystemLogTreeView

TLogCategories TSystemLogTreeView::DefaultFilter() {
  // A category missing from this set starts hidden and appears once the filter includes it.
  return TLogCategories{lcInfo, lcError, lcWarning, lcStatus, lcUnknown};
}

TSystemLogTreeView::TSystemLogTreeView(QWidget* owner, Ref<IInstanceData> instance)
    : TBaseListTreeView(owner, std::move(instance)), fFilter(DefaultFilter()) {
  setObjectName(QStringLiteral("SystemLogTreeView"));
  setDragEnabled(false);
  AddCopyEntry();
  SetColumns({Tr("Time"), Tr("Message")});
  // Must come before the column is sized, because TimeColumnWidth adds the view's icon width.
  setIconSize(QSize(16, 16));
  header()->resizeSection(0, TimeColumnWidth(*this));
  header()->resizeSection(1, 400);
  // One icon per category, in value order; a missing image is a blank one.
  const QStringList keys = TEnum<TLogCategory>::Keys();
  for (const QString& key : keys) {
    QImage image;
    // An image that cannot be loaded must not keep the log from opening, so the exception ends
    // here and the image stays null.
    try {
      image = PNGStore().GetPNG(QStringLiteral("logicon_") + key.toLower(), 16, false, false, true);
    } catch (const Exception&) {
    }
    // One icon is added per key even after a failed load. Skipping one would shift the later
    // icons, since the category's value is the index into this vector.
    icons_.push_back(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
  }
  // Column 0 compares serial numbers, so descending order puts the latest entry on top.
  SetSortColumn(0, Qt::DescendingOrder);
  auto services = Supports<IInstanceServices>(fInstance);
  // Without a logger the view has no list; SetFilter and SelectedLinesText check for that.
  if (Ref<ILogger> logger = services ? services->GetLogger() : nullptr) SetList(logger->GetEntries());
}

void TSystemLogTreeView::SetFilter(TLogCategories value) {
  if (value == fFilter) return;
  // Stored before the rows are rebuilt, because IsListItemShown reads fFilter to decide which
  // entries get a row. With no list attached, storing it is all there is to do.
  fFilter = value;
  if (!fList) return;
  // The rows are rebuilt in one go (a filter may hide every other row, which row by row would
  // cost a move of the rows below each); the selected and focused entries stay so.
  const TListItems selected = GetSelection();
  // Selection and focus are fetched before the model is cleared, as they cannot be read from it
  // afterwards. Holding the references also keeps the objects alive while their addresses serve as
  // keys below.
  const Ref<IInterface> focused = FocusedListItem();
  setUpdatesEnabled(false);
  Model().Clear();
  Sync();
  // Entries are matched by object identity and not by row number, since the same entry usually
  // lands on another row under the new filter.
  QSet<const void*> wasSelected;
  for (const Ref<IInterface>& item : selected.items) wasSelected.insert(ObjectIdentity(item.get()));
  QItemSelection selection;
  // Collects the rows into one selection that is applied in a single call. The loop is skipped
  // altogether when nothing was selected.
  for (int row = 0; !wasSelected.isEmpty() && row < Model().rowCount(); ++row)
    if (wasSelected.contains(ObjectIdentity(Model().Nodes()[static_cast<size_t>(row)].item.get())))
      selection.select(Model().index(row, 0), Model().index(row, Model().columnCount() - 1));
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  // NoUpdate moves the focus without disturbing the selection just restored. A negative row means
  // there is nothing to focus, and the current index is left alone.
  if (const int row = focused ? GetNodeOfListItem(focused) : -1; row >= 0)
    selectionModel()->setCurrentIndex(Model().index(row, 0), QItemSelectionModel::NoUpdate);
  setUpdatesEnabled(true);
}

// Items that are not log entries are let through, while an entry whose category is out of range
// stays hidden whatever the filter holds.
bool TSystemLogTreeView::IsListItemShown(const Ref<IInterface>& item) const {
  auto* entry = dynamic_cast<ILogEntry*>(item.get());
  if (!entry) return true;
  const TLogCategory category = entry->GetCategory();
  return ValidCategory(category) && fFilter.Contains(category);
}

QString TSystemLogTreeView::GetNodeText(const TListTreeNode& node, int column) const {
  ILogEntry* entry = EntryOf(node);
  if (!entry) return {};
  if (column == 0) return FormatDateTimeEx(QStringLiteral("ddddd tt"), entry->GetTime());
  if (column == 1) return entry->GetMessage();
  return {};
}

QIcon TSystemLogTreeView::CategoryIcon(TLogCategory category) const {
  const int value = static_cast<int>(category);
  // Bounded by the number of icons loaded, so an unknown category yields an empty icon instead of
  // reading past the vector.
  return value >= 0 && value < static_cast<int>(icons_.size()) ? icons_[static_cast<size_t>(value)] : QIcon();
}

QVariant TSystemLogTreeView::GetNodeImage(const TListTreeNode& node, int column) const {
  ILogEntry* entry = EntryOf(node);
  if (!entry || column != 0) return {};
  const int category = static_cast<int>(entry->GetCategory());
  // A null icon is reported as no image at all, so the cell is not given an empty icon to show.
  if (category < 0 || category >= static_cast<int>(icons_.size()) || icons_[static_cast<size_t>(category)].isNull())
    return {};
  return icons_[static_cast<size_t>(category)];
}

int TSystemLogTreeView::CompareNodes(const TListTreeNode& a, const TListTreeNode& b, int column) const {
  ILogEntry* x = EntryOf(a);
  ILogEntry* y = EntryOf(b);
  if (!x || !y) return 0;
  if (column == 0) {
    const uint32_t s = x->GetSerial(), t = y->GetSerial();
    // Compared and not subtracted, because the serials are unsigned: 1 - 2 would wrap to
    // 4294967295 and look like "greater".
    return s < t ? -1 : (s > t ? 1 : 0);
  }
  if (column == 1) return StrNatCompare(x->GetMessage(), y->GetMessage(), false);
  return 0;
}

void TSystemLogTreeView::AddCopyEntry() {
  // The base menu ("Delete") was built by the base constructor; Copy goes on top of it.
  QAction* first = fPopupMenu->actions().isEmpty() ? nullptr : fPopupMenu->actions().first();
  // Both insertions below go in front of the old first action, giving Copy, separator, Delete.
  // With an empty menu `first` is null and Qt appends instead.
  fMICopy = new QAction(Tr("Copy"), fPopupMenu);
  fMICopy->setObjectName(QStringLiteral("MICopy"));
  fMICopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  fMICopy->setShortcutContext(Qt::WidgetShortcut);
  fPopupMenu->insertAction(first, fMICopy);
  fPopupMenu->insertSeparator(first);
  // The view needs the action as its own: with WidgetShortcut, Ctrl+C works only while a widget
  // holding the action has the focus, and the menu is normally closed.
  addAction(fMICopy);
  connect(fMICopy, &QAction::triggered, this, [this] { CopySelectedLines(); });
}

void TSystemLogTreeView::PopupMenuPopup() {
  TBaseListTreeView::PopupMenuPopup();
  fMICopy->setEnabled(!SelectedRows().empty());
}

QString TSystemLogTreeView::EntryLine(ILogEntry& entry) {
  // Padding to 12 characters lines the messages up: "Error" gets 7 blanks. A longer caption is not
  // cut, it only pushes its message to the right. An invalid category leaves 12 blanks.
  QString category = ValidCategory(entry.GetCategory()) ? CategoryCaption(entry.GetCategory()) : QString();
  return FormatDateTimeEx(QStringLiteral("ddddd tt"), entry.GetTime()) + QLatin1Char(' ') +
         category.leftJustified(12, QLatin1Char(' ')) + QLatin1Char(' ') + entry.GetMessage();
}

QString TSystemLogTreeView::SelectedLinesText() {
  if (!fList) return {};
  const TListItems selection = GetSelection();
  QStringList lines;
  // The rows show the newest first: from the last selected row up is the order of logging.
  for (auto item = selection.items.rbegin(); item != selection.items.rend(); ++item)
    if (auto entry = std::dynamic_pointer_cast<ILogEntry>(*item)) lines << EntryLine(*entry);
  // A string list's text: every line ends with a line break.
  QString text;
  // The last line gets its break too: "a" and "b" become "a\r\nb\r\n".
  for (const QString& line : lines) text += line + QStringLiteral("\r\n");
  return text;
}

void TSystemLogTreeView::CopySelectedLines() {
  // Leaves the clipboard's present content alone when no row is selected; otherwise an empty text
  // would go there.
  if (SelectedRows().empty()) return;
  CopyTextToClipboard(SelectedLinesText(), false);
}

// ---------------------------------------------------------------------------------------------
// TSystemLogViewerForm

const TClassInfo& TSystemLogViewerForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TSystemLogViewerForm, TBaseInstanceForm>();
  return info;
}

TSystemLogViewerForm::TSystemLogViewerForm(QWidget* owner, Ref<IInstanceData> instance)
    : TBaseInstanceForm(owner, std::move(instance), ClassInfo()) {
  setObjectName(QStringLiteral("SystemLogViewerForm"));
  // Its own task-bar button: a top-level window of its own, never owned by another.
  setWindowFlags(Qt::Window);
  setWindowTitle(Tr("System Log"));
  resize(640, 400);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  tbMain_ = new QToolBar(this);
  tbMain_->setObjectName(QStringLiteral("tbMain"));
  tbMain_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  acClear_ = tbMain_->addAction(Tr("Clear"));
  acClear_->setObjectName(QStringLiteral("acClear"));
  connect(acClear_, &QAction::triggered, this, [this] { Clear(); });
  tbView_ = new QToolButton(tbMain_);
  tbView_->setObjectName(QStringLiteral("tbView"));
  tbView_->setText(Tr("Filter"));
  tbView_->setPopupMode(QToolButton::InstantPopup);
  tbView_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  mnuView_ = new QMenu(tbView_);
  mnuView_->setObjectName(QStringLiteral("mnuView"));
  tbView_->setMenu(mnuView_);
  tbMain_->addWidget(tbView_);
  layout->addWidget(tbMain_);

  pnlTreeView_ = new QWidget(this);
  pnlTreeView_->setObjectName(QStringLiteral("pnlTreeView"));
  auto* treeLayout = new QVBoxLayout(pnlTreeView_);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  // Created before the filter menu is filled, since the menu entries take their icons and check
  // marks from this view.
  fTreeView = new TSystemLogTreeView(pnlTreeView_, Instance());
  treeLayout->addWidget(fTreeView);
  layout->addWidget(pnlTreeView_, 1);

  auto* buttons = new QDialogButtonBox(this);
  pnlModalButtons_ = buttons;
  pnlModalButtons_->setObjectName(QStringLiteral("pnlModalButtons"));
  btnClose_ = buttons->addButton(Tr("Close"), QDialogButtonBox::RejectRole);
  btnClose_->setObjectName(QStringLiteral("btnClose"));
  btnClose_->setDefault(true);
  btnClose_->setAutoDefault(true);
  layout->addWidget(pnlModalButtons_);
  connect(btnClose_, &QPushButton::clicked, this, [this] { CloseModal(mrOk); });
  // Escape is the cancel button.
  auto* cancel = new QAction(this);
  cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  addAction(cancel);
  connect(cancel, &QAction::triggered, this, [this] {
    // In a window that is not modal, Escape does nothing.
    if (IsShownModal()) CloseModal(mrOk);
  });

  for (int value = 0; value < kLogCategoryCount; ++value) {
    const auto category = static_cast<TLogCategory>(value);
    QAction* entry = mnuView_->addAction(CategoryCaption(category));
    entry->setObjectName(QStringLiteral("mnuView") + TEnum<TLogCategory>::ToKey(category));
    // The category's number travels with the action; UpdateFilterMenu reads it back to find the
    // matching check mark.
    entry->setData(value);
    entry->setCheckable(true);
    entry->setIcon(fTreeView->CategoryIcon(category));
    // `triggered` comes from the user choosing the entry and not from setChecked, so
    // UpdateFilterMenu can set the marks without calling SetFilter again.
    connect(entry, &QAction::triggered, this, [this, category](bool checked) {
      TLogCategories filter = fTreeView->Filter();
      if (checked)
        filter.Include(category);
      else
        filter.Exclude(category);
      fTreeView->SetFilter(filter);
    });
  }
  // The filter can also be changed directly on the view, so the marks are refreshed whenever the
  // menu opens.
  connect(mnuView_, &QMenu::aboutToShow, this, [this] { UpdateFilterMenu(); });
  UpdateFilterMenu();

  auto services = Supports<IInstanceServices>(Instance());
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr) {
    // The restored header carries the stored sort column and direction; they are passed to the
    // view so that the rows are sorted to match the indicator.
    if (RestoreTreeColumnState(*config, QStringLiteral("preferences"), kColumnSection, fTreeView->header(), {}) &&
        fTreeView->header()->isSortIndicatorShown())
      fTreeView->SetSortColumn(fTreeView->header()->sortIndicatorSection(), fTreeView->header()->sortIndicatorOrder());
  }
  // A width stored by an older version (or with another font) never cuts the time.
  const int time = TimeColumnWidth(*fTreeView);
  if (fTreeView->header()->sectionSize(0) < time) fTreeView->header()->resizeSection(0, time);
}

// The tree view is a child widget, deleted only later by the QWidget destructor, so its header can
// still be read here.
TSystemLogViewerForm::~TSystemLogViewerForm() { SaveColumnState(); }

void TSystemLogViewerForm::SaveColumnState() {
  // The flag makes a second call do nothing, so the state is written at most once per window.
  if (columnsSaved_) return;
  columnsSaved_ = true;
  auto services = Supports<IInstanceServices>(Instance());
  if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr) {
    SaveTreeColumnState(*config, QStringLiteral("preferences"), kColumnSection, fTreeView->header(), {});
    // Only a window that was shown has a place to come back to.
    if (shown_) SaveFormPosition(*config, kPositionSection, this);
  }
}

void TSystemLogViewerForm::UpdateFilterMenu() {
  for (QAction* entry : mnuView_->actions())
    entry->setChecked(fTreeView->Filter().Contains(static_cast<TLogCategory>(entry->data().toInt())));
}

void TSystemLogViewerForm::showEvent(QShowEvent* event) {
  auto services = Supports<IInstanceServices>(Instance());
  setWindowTitle(FillS(Tr("System Log - %s"), {services ? services->GetInstanceName() : QString()}));
  pnlModalButtons_->setVisible(IsShownModal());
  // The stored position applies to the first showing only; a window hidden and shown again stays
  // where the user left it. The same flag later allows the position to be saved.
  if (!shown_) {
    shown_ = true;
    if (Ref<IConfiguration> config = services ? services->GetConfig() : nullptr)
      RestoreFormPosition(*config, kPositionSection, this, false);
  }
  TBaseInstanceForm::showEvent(event);
}

void TSystemLogViewerForm::Clear() {
  if (!ConfirmYesNo(Tr("Are you sure you want to clear the system log?"))) return;
  auto services = Supports<IInstanceServices>(Instance());
  // Empties the logger's own list and not just the rows, so the entries are gone for other users
  // of that list as well.
  if (Ref<ILogger> logger = services ? services->GetLogger() : nullptr) logger->GetEntries()->Clear();
}

void ShowInitializationErrors(QWidget* owner, const Ref<IInstanceData>& instance, const QString& caption) {
  // A null instance gives a null pointer here, and the function then returns without showing
  // anything.
  IInstanceServices* services = dynamic_cast<IInstanceServices*>(instance.get());
  Ref<ILogger> logger = services ? services->GetLogger() : nullptr;
  if (!logger) return;
  const int errors = logger->GetEntries()->GetEntryCount(lcError);
  if (errors < 1) return;
  QMessageBox box(QMessageBox::Warning, caption,
                  FillS(Tr("%d error(s) occured during initialization."), {QString::number(errors)}), QMessageBox::Ok,
                  owner);
  FitTitle(box);
  box.exec();
  // Lives on the stack: ShowModal blocks until the window is closed, and leaving the function
  // destroys it, which also saves its column state and position.
  TSystemLogViewerForm viewer(nullptr, instance);
  viewer.ShowModal();
}

}  // namespace velora
