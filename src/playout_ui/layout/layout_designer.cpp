/*
 * Lets the user move, size and restack the main form's controls while the program runs. AddControl
 * makes one TControlPosition per control and keeps it at the same index as its row in the object
 * list, so the selected row finds the position. A dragged handle changes the control's geometry
 * through its TControlPosition, which calls back into the form to refresh the fields; edits in the
 * fields take the opposite way. Geometry is applied to the live controls at once and reaches the
 * layout category only through SaveLayout.
 */
#include "playout_ui/layout/layout_designer.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "application/ini_configuration.h"
#include "editors/item/editor_file_dialogs.h"
#include "framework/translate.h"
#include "framework/version.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/base_instance_form.h"
#include "application/text_format.h"
#include "framework/exception.h"

namespace velora {

namespace {

const QString kDesignerSection = QStringLiteral("LayoutDesigner");
constexpr const char* kSaveQuestion = "Do you want to save the layout into layout.ini?";
const QString kLayoutFilter = QStringLiteral("Configuration files (*.ini)|*.ini");

// Handles 0 to 7 run clockwise from the top left corner and 8 is the centre. PositionNodes and the
// cases in NodeMove count the same way, so the three must change together.
constexpr Qt::CursorShape kNodeCursors[TControlPosition::kNodeCount] = {
    Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor, Qt::SizeFDiagCursor,
    Qt::SizeVerCursor,   Qt::SizeBDiagCursor, Qt::SizeHorCursor, Qt::SizeAllCursor};

// The "Detached" values an imported file may hold: on, off, or anything else (keep the flag).
enum class TImportedFlag { On, Off, Keep };
// Blanks around the word and its case do not matter, and a missing key ends as Keep.
TImportedFlag ImportedFlag(const QString& text) {
  const QString value = text.trimmed().toLower();
  if (value == QLatin1String("on") || value == QLatin1String("1") || value == QLatin1String("true"))
    return TImportedFlag::On;
  if (value == QLatin1String("off")) return TImportedFlag::Off;
  return TImportedFlag::Keep;
}

// An integer of an ini value; `fallback` when it is missing or no integer.
int IniInteger(const QSettings& file, const QString& key, int fallback) {
  bool ok = false;
  // " 120 " gives 120, while "12.5" fails the conversion and gives the fallback.
  const int value = file.value(key).toString().trimmed().toInt(&ok);
  return ok ? value : fallback;
}

}  // namespace

// ---- handles -------------------------------------------------------------------------------------

TResizeNode::TResizeNode(QWidget* parent, TControlPosition& owner, int index)
    : QWidget(parent), fOwner(owner), fIndex(index), fColor(Qt::black) {
  setObjectName(QStringLiteral("ResizeNode%1").arg(index));
  setCursor(kNodeCursors[index]);
  const int size = index == 8 ? TControlPosition::kCentreNodeSize : TControlPosition::kNodeSize;
  resize(size, size);
}

void TResizeNode::SetColor(const QColor& color) {
  // SetActive runs for all positions at each refresh, so an unchanged colour should not cost a
  // repaint.
  if (fColor == color) return;
  fColor = color;
  update();
}

void TResizeNode::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), fColor); }

void TResizeNode::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  fOwner.NodeDown(this, event->globalPosition().toPoint());
}

// Passed on without looking at the button; NodeMove drops the event unless a left press has
// started a drag.
void TResizeNode::mouseMoveEvent(QMouseEvent* event) { fOwner.NodeMove(this, event->globalPosition().toPoint()); }

void TResizeNode::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) fOwner.NodeUp(this);
}

TControlPosition::TControlPosition(QWidget* control, QString section, bool detached, int zOrder,
                                   QWidget* handleParent)
    : fControl(control),
      fSection(std::move(section)),
      fOriginalDetached(detached),
      fDetached(detached),
      fZOrder(zOrder),
      fHandleParent(handleParent) {
  // A control that starts detached, or has no handle parent, gets no handles, and its array stays
  // null. The test uses the original flag: changing Detached later neither adds nor removes
  // handles.
  if (fOriginalDetached || !handleParent) return;
  for (int i = 0; i < kNodeCount; ++i) {
    fResizeNodes[i] = new TResizeNode(handleParent, *this, i);
    fResizeNodes[i]->show();
  }
  PositionNodes();
}

// The result can be null for a valid index too, when the position was made without handles.
TResizeNode* TControlPosition::GetResizeNode(int index) const {
  if (index < 0 || index >= kNodeCount) return nullptr;
  return fResizeNodes[index].data();
}

// geometry() counts in the control's own parent, while the handles are children of fHandleParent.
// mapTo works only towards an ancestor, so unrelated parents go through global coordinates.
QPoint TControlPosition::ToHandleParent(QPoint inControlParent) const {
  QWidget* parent = fControl ? fControl->parentWidget() : nullptr;
  if (!parent || !fHandleParent) return inControlParent;
  if (parent == fHandleParent) return inControlParent;
  if (fHandleParent->isAncestorOf(parent)) return parent->mapTo(fHandleParent.data(), inControlParent);
  return fHandleParent->mapFromGlobal(parent->mapToGlobal(inControlParent));
}

void TControlPosition::PositionNodes() {
  if (!fControl || !HasNodes()) return;
  const QRect r = fControl->geometry();
  // The far edges are taken as x + width, because QRect::right() lies one pixel less.
  const int l = r.x(), t = r.y(), w = r.width(), h = r.height();
  const QPoint points[kNodeCount - 1] = {{l, t},         {l + w / 2, t},     {l + w, t},
                                         {l + w, t + h / 2}, {l + w, t + h}, {l + w / 2, t + h},
                                         {l, t + h},     {l, t + h / 2}};
  // The offsets centre a handle on its point. With a shared parent, a control at 100,50 of size
  // 200 x 80 has handle 0 at 98,48, handle 3 at 298,88 and handle 8 at 196,86.
  for (int i = 0; i < kNodeCount - 1; ++i)
    if (fResizeNodes[i]) fResizeNodes[i]->move(ToHandleParent(points[i]) - QPoint(2, 2));
  if (fResizeNodes[8]) fResizeNodes[8]->move(ToHandleParent(QPoint(l + w / 2, t + h / 2)) - QPoint(4, 4));
}

void TControlPosition::SetVisible(bool visible) {
  for (const auto& node : fResizeNodes)
    if (node) node->setVisible(visible);
}

void TControlPosition::SetActive(bool active) {
  for (const auto& node : fResizeNodes)
    if (node) node->SetColor(active ? Qt::red : Qt::black);
}

void TControlPosition::NodeDown(TResizeNode* node, QPoint globalPos) {
  fNodePositioning = true;
  // The grab keeps moves and the release coming to this handle, with its cursor shape, when the
  // pointer leaves it.
  node->grabMouse(node->cursor());
  // Has to be set before the first move, which measures its step from here.
  oldPos = globalPos;
  // Selects the control's row in the designer, so the fields show what is being dragged.
  if (OnSelect) OnSelect(this);
}

void TControlPosition::NodeMove(TResizeNode* node, QPoint globalPos) {
  if (!fNodePositioning || !fControl) return;
  QWidget* parent = fControl->parentWidget();
  // The edges below are in the coordinates of the control's parent, so the cursor is brought there
  // first.
  const QPoint cursor = parent ? parent->mapFromGlobal(globalPos) : globalPos;
  const QRect bounds = fControl->geometry();
  int left = bounds.x(), top = bounds.y();
  int right = bounds.x() + bounds.width(), bottom = bounds.y() + bounds.height();
  // A border handle puts its edge or edges at the cursor itself and leaves the opposite ones where
  // they are.
  switch (node->Index()) {
    case 0: left = cursor.x(); top = cursor.y(); break;
    case 1: top = cursor.y(); break;
    case 2: top = cursor.y(); right = cursor.x(); break;
    case 3: right = cursor.x(); break;
    case 4: right = cursor.x(); bottom = cursor.y(); break;
    case 5: bottom = cursor.y(); break;
    case 6: left = cursor.x(); bottom = cursor.y(); break;
    case 7: left = cursor.x(); break;
    default: {
      // The centre handle shifts opposite edges by the same step, so the size is kept.
      const QPoint delta = globalPos - oldPos;
      left += delta.x(); right += delta.x();
      top += delta.y(); bottom += delta.y();
    }
  }
  // An edge dragged past the opposite one gives size 0, not a negative one: left at 350 with right
  // at 300 yields x 350 and width 0. The control's own minimum size still applies in setGeometry.
  fControl->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
  node->move(node->pos() + (globalPos - oldPos));
  oldPos = globalPos;
  // Puts all handles where the control's actual geometry wants them, including the dragged one
  // just moved with the cursor.
  PositionNodes();
  if (OnResize) OnResize(this);
}

void TControlPosition::NodeUp(TResizeNode* node) {
  // A release without a started drag holds no grab to give back.
  if (!fNodePositioning) return;
  node->releaseMouse();
  fNodePositioning = false;
}

// ---- up-down buttons -----------------------------------------------------------------------------

TUpDown::TUpDown(QWidget* parent, QLineEdit* associate, int minimum, int maximum)
    : QWidget(parent), fAssociate(associate), fMinimum(minimum), fMaximum(maximum) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fUp = new QToolButton(this);
  fUp->setObjectName(QStringLiteral("btnUp"));
  fUp->setArrowType(Qt::UpArrow);
  fDown = new QToolButton(this);
  fDown->setObjectName(QStringLiteral("btnDown"));
  fDown->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {fUp, fDown}) {
    // While a button is held down, auto-repeat sends further clicks, and each one makes a step.
    button->setAutoRepeat(true);
    button->setFixedSize(16, 11);
    layout->addWidget(button);
  }
  connect(fUp, &QToolButton::clicked, this, [this] { Step(1); });
  connect(fDown, &QToolButton::clicked, this, [this] { Step(-1); });
  SetPosition(minimum);
}

// Clamps and rewrites the edit, but does not call OnClick, so filling the fields from a selection
// does not write back to the control. The edit's own textChanged still fires, which ZOrderEdited
// has to allow for.
void TUpDown::SetPosition(int value) {
  fPosition = std::clamp(value, fMinimum, fMaximum);
  if (fAssociate) fAssociate->setText(QString::number(fPosition));
}

// OnClick runs even when the value already stands at a limit and does not change.
void TUpDown::Step(int delta) {
  SetPosition(fPosition + delta);
  if (OnClick) OnClick();
}

// ---- the designer --------------------------------------------------------------------------------

TLayoutDesignerForm::TLayoutDesignerForm(QWidget* owner, Ref<IInstanceData> instance, QWidget* mainForm)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowMinMaxButtonsHint),
      fInstance(std::move(instance)),
      fMainForm(mainForm) {
  setObjectName(QStringLiteral("LayoutDesignerForm"));
  setWindowTitle(Tr("Layout Designer"));

  auto* top = new QHBoxLayout(this);
  gbObjects = new QGroupBox(Tr("Objects"), this);
  gbObjects->setObjectName(QStringLiteral("gbObjects"));
  lbObjects = new QListWidget(gbObjects);
  lbObjects->setObjectName(QStringLiteral("lbObjects"));
  (new QVBoxLayout(gbObjects))->addWidget(lbObjects);
  top->addWidget(gbObjects, 1);

  auto* right = new QVBoxLayout;
  top->addLayout(right);
  gbPosition = new QGroupBox(Tr("Position and Size"), this);
  gbPosition->setObjectName(QStringLiteral("gbPosition"));
  auto* grid = new QGridLayout(gbPosition);
  // Builds one row of caption, edit and up-down, and hands the two new widgets back through the
  // references.
  auto field = [&](int row, const QString& caption, const char* edit, const char* upDown, int maximum,
                   QLineEdit*& oEdit, TUpDown*& oUpDown) {
    oEdit = new QLineEdit(gbPosition);
    oEdit->setObjectName(QString::fromLatin1(edit));
    oEdit->setFixedWidth(60);
    oUpDown = new TUpDown(gbPosition, oEdit, 0, maximum);
    oUpDown->setObjectName(QString::fromLatin1(upDown));
    grid->addWidget(new QLabel(caption, gbPosition), row, 0);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(0);
    pair->addWidget(oEdit);
    pair->addWidget(oUpDown);
    pair->addStretch(1);
    grid->addLayout(pair, row, 1);
  };
  field(0, Tr("Left:"), "edLeft", "udLeft", 5000, edLeft, udLeft);
  field(1, Tr("Top:"), "edTop", "udTop", 5000, edTop, udTop);
  field(2, Tr("Width:"), "edWidth", "udWidth", 5000, edWidth, udWidth);
  field(3, Tr("Height:"), "edHeight", "udHeight", 5000, edHeight, udHeight);
  field(4, Tr("Z-Order:"), "edZOrder", "udZOrder", 1024, edZOrder, udZOrder);
  cbDetach = new QCheckBox(Tr("Detach (requires restart)"), gbPosition);
  cbDetach->setObjectName(QStringLiteral("cbDetach"));
  grid->addWidget(cbDetach, 5, 0, 1, 2);
  right->addWidget(gbPosition);

  cbResizing = new QCheckBox(Tr("Enable mouse resizing"), this);
  cbResizing->setObjectName(QStringLiteral("cbResizing"));
  right->addWidget(cbResizing);
  auto button = [&](const QString& caption, const char* name) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  btnSave = button(Tr("Save layout"), "btnSave");
  btnDiscard = button(Tr("Discard layout"), "btnDiscard");
  btnAutoLayout = button(Tr("Automatic layout"), "btnAutoLayout");
  btnExport = button(Tr("Export..."), "btnExport");
  btnImport = button(Tr("Import..."), "btnImport");
  right->addWidget(btnSave);
  right->addWidget(btnDiscard);
  right->addWidget(btnAutoLayout);
  right->addStretch(1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(btnExport);
  bottom->addWidget(btnImport);
  right->addLayout(bottom);

  connect(lbObjects, &QListWidget::currentRowChanged, this, [this] { RefreshSelection(); });
  // The numbers are the bound codes that ApplyBound switches on, and the edits in the next array
  // must stand in the same order.
  const std::pair<TUpDown*, int> bounds[] = {{udLeft, 0}, {udTop, 1}, {udWidth, 2}, {udHeight, 3}};
  const QLineEdit* edits[] = {edLeft, edTop, edWidth, edHeight};
  for (int i = 0; i < 4; ++i) {
    TUpDown* upDown = bounds[i].first;
    const int which = bounds[i].second;
    upDown->OnClick = [this, upDown, which] { ApplyBound(which, upDown->Position()); };
    // Typed bounds take effect on Enter only. SetPosition comes first so that the limits hold:
    // 9000 is turned into 5000 in the edit and then applied.
    connect(edits[i], &QLineEdit::returnPressed, this, [this, upDown, which, edit = edits[i]] {
      bool ok = false;
      const int value = edit->text().trimmed().toInt(&ok);
      if (!ok) return;
      upDown->SetPosition(value);
      ApplyBound(which, upDown->Position());
    });
  }
  // Unlike the bounds, the stacking number follows each change of the text. Clicks on its up-down
  // arrive the same way, through the text they set, so it needs no OnClick.
  connect(edZOrder, &QLineEdit::textChanged, this, [this] { ZOrderEdited(); });
  connect(cbDetach, &QCheckBox::toggled, this, [this](bool on) {
    // RefreshSelection also toggles this box when another row is shown; that must not count as the
    // user's choice.
    if (fRefreshing) return;
    if (TControlPosition* position = Selected()) position->SetDetached(on);
  });
  connect(cbResizing, &QCheckBox::toggled, this, [this] { ApplyResizing(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { SaveClick(); });
  connect(btnDiscard, &QPushButton::clicked, this, [this] { DiscardClick(); });
  connect(btnAutoLayout, &QPushButton::clicked, this, [this] { AutoLayoutClick(); });
  connect(btnExport, &QPushButton::clicked, this, [this] { ExportClick(); });
  connect(btnImport, &QPushButton::clicked, this, [this] { ImportClick(); });

  // No positions exist at this point, so the toggle has nothing to show or hide; AddControl reads
  // the box for each control it adds.
  cbResizing->setChecked(
      Config().ReadOnOff(ccPreferences, kDesignerSection, QStringLiteral("MouseResizing"), true));
  // 493 x 405, but whole on a small screen at a large scale factor (its buttons stay in reach).
  FitToScreen(this, QSize(493, 405));
}

// The check box can still be read here, because child widgets are deleted only after this body, by
// the base class.
TLayoutDesignerForm::~TLayoutDesignerForm() {
  IConfiguration& config = Config();
  config.WriteOnOff(ccPreferences, kDesignerSection, QStringLiteral("MouseResizing"), cbResizing->isChecked());
  SaveFormPosition(config, kDesignerSection, this);
}

IConfiguration& TLayoutDesignerForm::Config() const { return GuiConfig(fInstance); }

void TLayoutDesignerForm::closeEvent(QCloseEvent* event) {
  // The designer goes with the main form only.
  if (!fCloseAllowed) event->ignore();
}

void TLayoutDesignerForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The stored place is restored on the first show only, so hiding and showing the designer again
  // keeps it where the user put it.
  if (!fFirstShow) return;
  fFirstShow = false;
  RestoreFormPosition(Config(), kDesignerSection, this, false);
}

void TLayoutDesignerForm::AddControl(const QString& section, QWidget* control, bool detached, int zOrder) {
  auto position = std::make_unique<TControlPosition>(control, section, detached, zOrder, fMainForm.data());
  position->OnResize = [this](TControlPosition* p) { PositionResized(p); };
  position->OnSelect = [this](TControlPosition* p) { PositionSelected(p); };
  // The constructor shows new handles, so they have to be hidden here when mouse resizing is off.
  position->SetVisible(cbResizing->isChecked());
  // Finds the first section not less than the new one, which keeps the list sorted: adding "Log"
  // to "Clock" and "Playlist" gives index 1. The row in lbObjects goes in at the same index, which
  // Selected relies on.
  const auto at = std::find_if(fPositions.begin(), fPositions.end(), [&](const auto& p) {
    return QString::compare(p->Section(), section, Qt::CaseSensitive) >= 0;
  });
  const int index = int(at - fPositions.begin());
  fPositions.insert(at, std::move(position));
  // Only forms with a title show it after their section name; other controls appear by section
  // alone.
  const bool form = dynamic_cast<TBaseInstanceForm*>(control) && !control->windowTitle().isEmpty();
  lbObjects->insertItem(index, form ? QStringLiteral("%1 (%2)").arg(section, control->windowTitle()) : section);
}

TControlPosition* TLayoutDesignerForm::PositionOf(const QString& section) const {
  for (const auto& position : fPositions)
    if (position->Section() == section) return position.get();
  return nullptr;
}

// With no current row the index is -1 and the result is null, which callers have to check.
TControlPosition* TLayoutDesignerForm::Selected() const {
  const int row = lbObjects->currentRow();
  return row >= 0 && row < PositionCount() ? Position(row) : nullptr;
}

void TLayoutDesignerForm::ZOrderChanged() {
  std::vector<std::pair<QWidget*, int>> entries;
  // Room for each control and all its handles; positions without handles need less.
  entries.reserve(fPositions.size() * (TControlPosition::kNodeCount + 1));
  for (const auto& position : fPositions) {
    entries.emplace_back(position->Control(), position->ZOrder());
    if (!position->HasNodes()) continue;
    // Handles are widgets of their own, so they enter the stacking with their control's number,
    // right after it.
    for (int i = 0; i < TControlPosition::kNodeCount; ++i)
      entries.emplace_back(position->GetResizeNode(i), position->ZOrder());
  }
  ApplyZOrder(entries);
  for (const auto& position : fPositions) position->PositionNodes();
}

void TLayoutDesignerForm::PositionSelected(TControlPosition* position) {
  for (int i = 0; i < PositionCount(); ++i)
    if (Position(i) == position) {
      lbObjects->setCurrentRow(i);
      break;
    }
  // Setting the row that is already current sends no signal, so the refresh is called directly.
  RefreshSelection();
}

void TLayoutDesignerForm::PositionResized(TControlPosition*) {
  fChanged = true;
  RefreshSelection();
}

void TLayoutDesignerForm::RefreshSelection() {
  TControlPosition* selected = Selected();
  if (selected && selected->Control()) {
    // Filling the stacking number and the check box fires their change signals; the flag tells
    // those handlers that the user edited nothing.
    fRefreshing = true;
    const QRect r = selected->Control()->geometry();
    // The up-downs clamp to their range, so a control at x -20 shows 0 here while its geometry
    // stays as it is.
    udLeft->SetPosition(r.x());
    udTop->SetPosition(r.y());
    udWidth->SetPosition(r.width());
    udHeight->SetPosition(r.height());
    udZOrder->SetPosition(selected->ZOrder());
    cbDetach->setChecked(selected->Detached());
    fRefreshing = false;
  }
  // Runs with no selection too, and then turns all handles black.
  for (const auto& position : fPositions) position->SetActive(position.get() == selected);
}

void TLayoutDesignerForm::ApplyBound(int which, int value) {
  TControlPosition* selected = Selected();
  if (!selected || !selected->Control()) return;
  QRect r = selected->Control()->geometry();
  switch (which) {
    // moveLeft and moveTop keep the size, where setLeft and setTop would move one edge and change
    // it.
    case 0: r.moveLeft(value); break;
    case 1: r.moveTop(value); break;
    case 2: r.setWidth(value); break;
    default: r.setHeight(value); break;
  }
  selected->Control()->setGeometry(r);
  selected->PositionNodes();
  fChanged = true;
}

void TLayoutDesignerForm::ZOrderEdited() {
  bool ok = false;
  const int value = edZOrder->text().trimmed().toInt(&ok);
  // Not a number: the up-down keeps its place (the edit is left as typed).
  if (ok) {
    // SetPosition writes the text back, which would call this method again. The rewrite also
    // normalises what was typed: "007" becomes 7 and 2000 becomes 1024.
    QSignalBlocker quiet(edZOrder);
    udZOrder->SetPosition(value);
  }
  TControlPosition* selected = Selected();
  // Showing a row's own number changes nothing of the layout.
  if (!selected || fRefreshing || selected->ZOrder() == udZOrder->Position()) return;
  // The new number must be stored first, since ZOrderChanged collects the numbers of all
  // positions.
  selected->SetZOrder(udZOrder->Position());
  ZOrderChanged();
  fChanged = true;
}

void TLayoutDesignerForm::ApplyResizing() {
  for (const auto& position : fPositions) position->SetVisible(cbResizing->isChecked());
}

void TLayoutDesignerForm::SaveLayout() {
  IConfiguration& config = Config();
  for (const auto& position : fPositions) {
    // A position without a control is skipped, and its section keeps the values stored before.
    if (!position->Control()) continue;
    const QRect r = position->Control()->geometry();
    const QString& section = position->Section();
    config.WriteInteger(ccLayout, section, QStringLiteral("Left"), r.x());
    config.WriteInteger(ccLayout, section, QStringLiteral("Top"), r.y());
    config.WriteInteger(ccLayout, section, QStringLiteral("Width"), r.width());
    config.WriteInteger(ccLayout, section, QStringLiteral("Height"), r.height());
    config.WriteInteger(ccLayout, section, QStringLiteral("ZOrder"), position->ZOrder());
    config.WriteOnOff(ccLayout, section, QStringLiteral("Detached"), position->Detached());
  }
  config.Flush();
  // Cleared only after the flush, so an exception on the way leaves the layout marked as changed.
  fChanged = false;
}

// True means the caller may go on. No goes on without saving and leaves fChanged set, so a later
// call asks again; any answer other than Yes or No returns false.
bool TLayoutDesignerForm::SaveConfirmation() {
  if (!fChanged) return true;
  switch (ConfirmYesNoCancel(Tr(kSaveQuestion))) {
    case TDialogButton::Yes:
      SaveLayout();
      return true;
    case TDialogButton::No:
      return true;
    default:
      return false;
  }
}

void TLayoutDesignerForm::SaveClick() {
  if (ConfirmOkCancel(Tr(kSaveQuestion), true)) SaveLayout();
}

void TLayoutDesignerForm::DiscardClick() {
  if (!ConfirmYesNo(Tr("Do you want discard the layout and load the current layout.ini file?"), false)) return;
  IConfiguration& config = Config();
  for (int i = 0; i < PositionCount(); ++i) {
    TControlPosition* position = Position(i);
    QWidget* control = position->Control();
    if (!control) continue;
    const QString& section = position->Section();
    const QRect r = control->geometry();
    // Each key falls back to the control's present value, so a section that is missing leaves the
    // geometry alone.
    control->setGeometry(config.ReadInteger(ccLayout, section, QStringLiteral("Left"), r.x()),
                         config.ReadInteger(ccLayout, section, QStringLiteral("Top"), r.y()),
                         config.ReadInteger(ccLayout, section, QStringLiteral("Width"), r.width()),
                         config.ReadInteger(ccLayout, section, QStringLiteral("Height"), r.height()));
    // Without a stored number the row index is used, which numbers such controls in list order.
    position->SetZOrder(config.ReadInteger(ccLayout, section, QStringLiteral("ZOrder"), i));
    position->SetDetached(config.ReadOnOff(ccLayout, section, QStringLiteral("Detached"), position->Detached()));
    position->PositionNodes();
  }
  fChanged = false;
  // Restacks once, after all numbers are in. Neither this nor the refresh sets fChanged again.
  ZOrderChanged();
  RefreshSelection();
}

void TLayoutDesignerForm::AutoLayoutClick() {
  if (!ConfirmYesNo(Tr("Do you want discard the current layout and switch to automatic layout? This will "
                       "delete your layout.ini file."),
                    false))
    return;
  IConfiguration& config = Config();
  // Only the stored layout goes; the controls on screen keep their places until the restart.
  config.EraseCategory(ccLayout);
  config.Flush();
  QMessageBox::information(this, GetProductName(),
                           FillS(Tr("Layout file has been deleted. Restart %s to enable automatic layout."),
                                 {GetProductName()}));
  // Otherwise SaveConfirmation would offer to write the erased layout back.
  fChanged = false;
}

void TLayoutDesignerForm::ExportClick() {
  const QString file = ExecFileDialog(
      this, {Tr("Export Layout"), kLayoutFilter, QString(), QStringLiteral("ini"), true, QStringLiteral("sdExport")});
  if (file.isEmpty()) return;
  RunShowingError(this, QString(), [&] {
    // QSettings merges into an existing file, so sections of an older export would survive if it
    // were not removed first.
    if (QFile::exists(file) && !QFile::remove(file))
      throw EMessage(FillS(Tr("Cannot write %s"), {file}));
    QSettings out(file, QSettings::IniFormat);
    for (const auto& position : fPositions) {
      if (!position->Control()) continue;
      const QRect r = position->Control()->geometry();
      out.beginGroup(position->Section());
      out.setValue(QStringLiteral("Left"), r.x());
      out.setValue(QStringLiteral("Top"), r.y());
      out.setValue(QStringLiteral("Width"), r.width());
      out.setValue(QStringLiteral("Height"), r.height());
      out.setValue(QStringLiteral("ZOrder"), position->ZOrder());
      // Written as words because a plain bool would be stored as "false", which ImportedFlag reads
      // as Keep and not as Off.
      out.setValue(QStringLiteral("Detached"), position->Detached() ? QStringLiteral("on") : QStringLiteral("off"));
      out.endGroup();
    }
    // Forces the write now, so that status() can report a failure while the error can still be
    // shown.
    out.sync();
    if (out.status() != QSettings::NoError) throw EMessage(FillS(Tr("Cannot write %s"), {file}));
  });
}

void TLayoutDesignerForm::ImportClick() {
  const QString file =
      ExecFileDialog(this, {Tr("Import Layout"), kLayoutFilter + QStringLiteral("|Any file (*.*)|*.*"), QString(),
                            QString(), false, QStringLiteral("odImport")});
  if (file.isEmpty()) return;
  QSettings in(file, QSettings::IniFormat);
  const QStringList sections = in.childGroups();
  for (int i = 0; i < PositionCount(); ++i) {
    TControlPosition* position = Position(i);
    QWidget* control = position->Control();
    // A window the file does not mention stays as it is.
    if (!control || !sections.contains(position->Section())) continue;
    in.beginGroup(position->Section());
    const QRect r = control->geometry();
    // A missing or non-numeric entry keeps the present value of that bound only; the others are
    // still imported.
    control->setGeometry(IniInteger(in, QStringLiteral("Left"), r.x()), IniInteger(in, QStringLiteral("Top"), r.y()),
                         IniInteger(in, QStringLiteral("Width"), r.width()),
                         IniInteger(in, QStringLiteral("Height"), r.height()));
    position->SetZOrder(IniInteger(in, QStringLiteral("ZOrder"), i));
    switch (ImportedFlag(in.value(QStringLiteral("Detached")).toString())) {
      case TImportedFlag::On: position->SetDetached(true); break;
      case TImportedFlag::Off: position->SetDetached(false); break;
      case TImportedFlag::Keep: break;
    }
    // The group has to be closed before the next section, or its keys would be looked up inside
    // this one.
    in.endGroup();
    position->PositionNodes();
  }
  // The import changes the live controls only, so it counts as unsaved until SaveLayout writes it.
  fChanged = true;
  ZOrderChanged();
  RefreshSelection();
}

}  // namespace velora
