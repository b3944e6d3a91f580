/*
 * Shows an item's cue markers as a scrolling list in which an operator nudges, sets, clears,
 * auto-searches, tests, types in or drags positions. A button's action focuses its own row first,
 * because ExecuteButton takes the marker to work on from the focused row. ExecuteButton writes to
 * the item directly and turns to the host's callbacks for the current position and for playback.
 * Where the instance has a message dispatcher, messages from the observed item refresh the buttons
 * and repaint the rows. A row is known by the number of its marker type, not by its place on
 * screen, since filtered-out types take no room.
 */
#include "editors/cue/cue_marker_list.h"

#include <QApplication>
#include <QDrag>
#include <QFontMetrics>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "application/factory.h"
#include "application/text_format.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/translate.h"
#include "gui/graphic_button.h"
#include "gui/progress_bar_drawing.h"
#include "model/audio_engine.h"
#include "model/playlist_item.h"

namespace velora {

namespace {

// The loops over marker types count from 0 to ptAnchor, so ptAnchor has to stay the highest value.
// fButtons has room for 16 types, and a larger count would index past it.
constexpr int kMarkerTypeCount = int(ptAnchor) + 1;
constexpr int kButtonHeight = 30;
constexpr int kButtonTop = 2;
// The positions column ends here, left of the AUTO button's place.
constexpr int kPositionRight = 426;
// Captions start to the right of the colour square, which covers x 2 to 32.
constexpr int kCaptionLeft = 40;
const QString kMarkerFont = QStringLiteral("Tahoma");

struct TButtonSpec {
  const char* caption;
  int width;
  int fromRight;  // left edge = width of the panel - fromRight
};
// Indexed by TCueButtonType, so the entries must keep the order of that enum. In a panel 1000 wide
// TEST starts at 1000 - 120 = 880 and ends at 970, while SET runs from 756 to 846, just short of
// clear at 848. A null caption makes a button that shows its icon alone.
constexpr TButtonSpec kButtonSpecs[kCueButtonTypeCount] = {
    {nullptr, 30, 586}, {nullptr, 30, 414}, {"AUTO", 100, 362},
    {"SET", 90, 244},   {nullptr, 30, 152}, {"TEST", 90, 120}};

bool ShownOnRow(TCueButtonType button, TCuePositionType type) {
  return button != btAuto || type == ptCueIn || type == ptFadeOut || type == ptCueOut;
}

QIcon ButtonIcon(TCueButtonType type) {
  QStyle* style = QApplication::style();
  switch (type) {
    case btMinus: return style->standardIcon(QStyle::SP_ArrowLeft);
    case btPlus: return style->standardIcon(QStyle::SP_ArrowRight);
    case btAuto: return style->standardIcon(QStyle::SP_FileDialogContentsView);
    case btSet: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case btClear: return style->standardIcon(QStyle::SP_DialogCloseButton);
    case btTest: return style->standardIcon(QStyle::SP_MediaVolume);
  }
  return {};
}

// Both the rows and the value dialog use this format, so the operator edits the same text that the
// row shows.
QString FormatMarkerPosition(TTimeValue value) {
  return FormatTimeValue(QStringLiteral("hh:n!n:ss.zzz"), true, value);
}

// The least width of the rows: a row's caption must not run under its buttons.
int CueMarkerRowsMinimumWidth() {
  // The font and its pixel size must match those in PaintRows, or the measured captions would not
  // be the drawn ones. A widest caption of 100 pixels gives 40 + 100 + 8 + 586 = 734.
  QFont font(kMarkerFont);
  font.setPixelSize(16);
  const QFontMetrics metrics(font);
  int caption = 0;
  for (int t = 0; t < kMarkerTypeCount; ++t)
    caption = std::max(caption, metrics.horizontalAdvance(Translate(TEnum<TCuePositionType>::ToCaption(TCuePositionType(t)))));
  // The caption, then a gap, then the row's leftmost button.
  return kCaptionLeft + caption + 8 + kButtonSpecs[btMinus].fromRight;
}

// The drag source the rows hand to a drag: the panel while it lives.
class TCueMarkerDragSource : public ICueMarkerDragSource {
 public:
  explicit TCueMarkerDragSource(TCueMarkerTreeView* view) : fView(view) {}
  // The type is looked up when the receiver asks, not when the drag starts. Once the panel is gone
  // the answer is false and oType is left alone.
  bool GetSelectedPositionType(TCuePositionType& oType) override {
    return fView && fView->GetSelectedPositionType(oType);
  }
  // Called from the panel's destructor, because the mime data of a drag shares this object and can
  // outlive the panel.
  void Forget() { fView = nullptr; }

 private:
  TCueMarkerTreeView* fView;
};

}  // namespace

// The rows' surface inside the scroll area: painting and mouse go to the panel.
class TCueMarkerRows : public QWidget {
 public:
  TCueMarkerRows(QWidget* parent, TCueMarkerTreeView* view) : QWidget(parent), fView(view) {
    setObjectName(QStringLiteral("CueMarkerRows"));
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    fView->PaintRows(painter, event->rect());
  }
  void mousePressEvent(QMouseEvent* event) override {
    fView->RowPressed(fView->RowAt(event->position().toPoint().y()), event);
  }
  void mouseMoveEvent(QMouseEvent* event) override { fView->RowMoved(event); }
  // A release before the drag distance is reached was a plain click, so later moves must not start
  // a drag.
  void mouseReleaseEvent(QMouseEvent*) override { fView->fDragArmed = false; }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    fView->RowDoubleClicked(fView->RowAt(event->position().toPoint().y()), event->modifiers());
  }
  // The buttons stand at fixed distances from the right-hand edge, which moves with the width.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // Only a new width moves the buttons. LayoutRows itself sets the minimum height, and a resize
    // in height alone needs no second layout.
    if (event->size().width() != event->oldSize().width()) fView->LayoutRows();
  }

 private:
  TCueMarkerTreeView* fView;
};

TTimeValue CueMarkerStep(Qt::KeyboardModifiers modifiers) {
  if (modifiers & Qt::ControlModifier) return 1.0;
  if (modifiers & Qt::ShiftModifier) return 0.1;
  return 0.01;
}

// --- buttons ---------------------------------------------------------------------------------

TCueButton::TCueButton(QWidget* parent, TCuePositionType positionType, TCueButtonType buttonType)
    : QWidget(parent), fPositionType(positionType), fButtonType(buttonType) {
  const TButtonSpec& spec = kButtonSpecs[buttonType];
  if (spec.caption) fCaption = Tr(spec.caption);
  SetIcon(ButtonIcon(buttonType));
  // The object name joins the marker type's key and the button kind; the list of kinds follows the
  // order of TCueButtonType.
  setObjectName(QStringLiteral("btn%1%2")
                    .arg(TEnum<TCuePositionType>::ToKey(positionType),
                         QStringList{"Minus", "Plus", "Auto", "Set", "Clear", "Test"}[buttonType]));
  // Clicking a button leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  QFont font(kMarkerFont);
  font.setPixelSize(14);
  setFont(font);
  // The size is fixed here; LayoutRows later only moves the button.
  resize(spec.width, kButtonHeight);
}

// The greyed icon is made once here rather than at each paint.
void TCueButton::SetIcon(const QIcon& icon) {
  fIcon = icon;
  fDisabledIcon = DisabledGlyphs(icon);
  update();
}

int TCueButton::LeftEdge(TCueButtonType type, int width) { return width - kButtonSpecs[type].fromRight; }
int TCueButton::Width(TCueButtonType type) { return kButtonSpecs[type].width; }

void TCueButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor face = fHover ? QColor(166, 202, 240) : palette().color(QPalette::Button);
  painter.fillRect(rect(), face);
  painter.setPen(QColor(128, 128, 128));
  // A one-pixel pen draws the right and bottom edges at x + width and y + height, so the rectangle
  // is one pixel smaller to keep them inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  const bool enabled = isEnabled();
  const int iconSize = 22;
  QRect content = rect().adjusted(4, 0, -4, 0);
  if (!fIcon.isNull()) {
    // Without a caption the icon is centred: (30 - 22) / 2 = 4 in a 30-pixel button. With one it
    // stands at the left, and the text is centred in what remains, from x 28 to 86 in the 90-pixel
    // TEST button.
    const int left = fCaption.isEmpty() ? (width() - iconSize) / 2 : content.left();
    (enabled ? fIcon : fDisabledIcon)
        .paint(&painter, QRect(left, (height() - iconSize) / 2, iconSize, iconSize), Qt::AlignCenter);
    content.setLeft(left + iconSize + 2);
  }
  if (!fCaption.isEmpty()) {
    painter.setPen(enabled ? QColor(Qt::black) : QColor(192, 192, 192));
    painter.setFont(font());
    painter.drawText(content, Qt::AlignCenter, fCaption);
  }
}

void TCueButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) fLeftDown = true;
  // OnPress goes out for whichever mouse button was pressed, so the receiver has to check which
  // one it was.
  if (OnPress) OnPress(event->button(), event->modifiers());
  event->accept();
}

void TCueButton::mouseReleaseEvent(QMouseEvent* event) {
  // A click needs both press and release of the left button on this widget; dragging off before
  // letting go cancels it.
  const bool click = fLeftDown && event->button() == Qt::LeftButton &&
                     rect().contains(event->position().toPoint());
  fLeftDown = false;
  if (click && isEnabled() && OnClick) OnClick();
}

void TCueButton::enterEvent(QEnterEvent*) {
  fHover = true;
  update();
}

void TCueButton::leaveEvent(QEvent*) {
  fHover = false;
  update();
}

// --- the panel -------------------------------------------------------------------------------

TCueMarkerTreeView::TCueMarkerTreeView(QWidget* owner, TCuePositionTypes filter,
                                       Ref<IInstanceData> instance)
    : QScrollArea(owner), fInstance(std::move(instance)), fFilter(filter) {
  setFocusPolicy(Qt::StrongFocus);
  setWidgetResizable(true);
  setFrameShape(QFrame::StyledPanel);
  // Narrower than a row's buttons need (a small screen or a large scale factor), the rows keep
  // their width and scroll sideways, so that SET and TEST stay in reach.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  if (fInstance) {
    // Looked up once at construction, so an engine class registered later does not enable AUTO in
    // this panel.
    fHasAutoCueEngine =
        !FactoryOf(fInstance).GetClasses(QString::fromLatin1(IAutoCueEngine::IID)).empty();
    if (IMessageDispatcher* dispatcher = fInstance->GetMessageDispatcher()) {
      fMessageQueue = std::make_unique<TVCLMessageQueue>(*dispatcher, QStringLiteral("TCueMarkerTreeView"));
      // The handler captures this and uses fRows, which is created further down. Observation
      // begins only in SetItem, after the constructor has finished.
      fMessageQueue->SetHandlers(
          [this](const Ref<IBaseMessage>&) {
            UpdateButtons();
            fRows->update();
          },
          nullptr);
    }
  }
  fDragSource = std::make_shared<TCueMarkerDragSource>(this);
  fRows = new TCueMarkerRows(this, this);
  fRows->setMinimumWidth(CueMarkerRowsMinimumWidth());
  setWidget(fRows);
  for (int t = 0; t < kMarkerTypeCount; ++t) {
    const auto type = TCuePositionType(t);
    for (int b = 0; b < kCueButtonTypeCount; ++b) {
      const auto kind = TCueButtonType(b);
      auto* button = new TCueButton(fRows, type, kind);
      button->OnPress = [this, t, kind](Qt::MouseButton mouse, Qt::KeyboardModifiers modifiers) {
        // Remembered at the press because OnClick carries no modifiers: Shift held at the press
        // gives a 0.1 step even if the key is up by the release.
        fMouseShiftState = modifiers;
        // SET takes the position at the moment of the press, when the operator hears it.
        if (mouse != Qt::LeftButton || kind != btSet) return;
        SetFocusedRow(t);
        ExecuteButton(btSet, modifiers);
      };
      button->OnClick = [this, t, kind] {
        // SET has already acted on the press; running it again here would overwrite the marker
        // with a later position.
        if (kind == btSet) return;
        SetFocusedRow(t);
        ExecuteButton(kind, fMouseShiftState);
      };
      fButtons[size_t(t)][size_t(b)] = button;
    }
  }
  UpdateButtons();
  LayoutRows();
}

TCueMarkerTreeView::~TCueMarkerTreeView() {
  // A drag may still hold the source, so it has to lose its pointer to the panel before the panel
  // goes.
  std::static_pointer_cast<TCueMarkerDragSource>(fDragSource)->Forget();
  if (fMessageQueue && fItem) fMessageQueue->EndObserve(fItem);
  // The queue's handler captures this, so the queue is dropped while the panel's members and rows
  // still exist.
  fMessageQueue.reset();
}

TTimeValue TCueMarkerTreeView::Position(TCuePositionType type) const {
  return fItem ? fItem->GetCuePosition(type) : 0;
}

void TCueMarkerTreeView::SetItem(const Ref<IPlaylistItem>& item) {
  // Setting the same item again must not end and restart its observation. The focused row is kept
  // when the item changes.
  if (item == fItem) return;
  if (fMessageQueue && fItem) fMessageQueue->EndObserve(fItem);
  fItem = item;
  if (fMessageQueue && fItem) fMessageQueue->BeginObserve(fItem);
  UpdateButtons();
  fRows->update();
}

void TCueMarkerTreeView::UpdateButtons() {
  // AUTO needs both an engine class in the factory and an item that declares picAutoCue; the other
  // buttons need just an item.
  const bool autoCue =
      fItem && fHasAutoCueEngine && fItem->GetCapabilities().Contains(picAutoCue);
  for (auto& row : fButtons)
    for (TCueButton* button : row)
      button->setEnabled(fItem && (button->ButtonType() != btAuto || autoCue));
}

// Stacks the shown types without gaps and hides the buttons of the rest. If only types 0 and 2
// pass the filter, type 2 starts at y 36 and its buttons at y 38. RowRect and RowAt count rows the
// same way, so a change here must be made in all three.
void TCueMarkerTreeView::LayoutRows() {
  const int width = fRows->width();
  int y = 0;
  for (int t = 0; t < kMarkerTypeCount; ++t) {
    const bool shown = fFilter.Contains(TCuePositionType(t));
    for (TCueButton* button : fButtons[size_t(t)]) {
      const bool visible = shown && ShownOnRow(button->ButtonType(), TCuePositionType(t));
      button->setVisible(visible);
      if (visible)
        button->move(TCueButton::LeftEdge(button->ButtonType(), width), y + kButtonTop);
    }
    if (shown) y += kRowHeight;
  }
  fRows->setMinimumHeight(y);
  fRows->update();
}

QRect TCueMarkerTreeView::RowRect(TCuePositionType type) const {
  if (!fFilter.Contains(type)) return {};
  int y = 0;
  for (int t = 0; t < int(type); ++t)
    if (fFilter.Contains(TCuePositionType(t))) y += kRowHeight;
  return QRect(0, y, fRows->width(), kRowHeight);
}

// The reverse of RowRect: gives the marker type under y, or -1 above the first row and below the
// last. With only types 0 and 2 shown, y 40 gives 2.
int TCueMarkerTreeView::RowAt(int y) const {
  if (y < 0) return -1;
  int top = 0;
  for (int t = 0; t < kMarkerTypeCount; ++t) {
    if (!fFilter.Contains(TCuePositionType(t))) continue;
    if (y < top + kRowHeight) return t;
    top += kRowHeight;
  }
  return -1;
}

TCueButton* TCueMarkerTreeView::Button(TCuePositionType type, TCueButtonType button) const {
  return fButtons[size_t(type)][size_t(button)];
}

void TCueMarkerTreeView::PaintRows(QPainter& painter, const QRect& clip) {
  const int width = fRows->width();
  QFont font(kMarkerFont);
  font.setPixelSize(16);
  painter.setFont(font);
  for (int t = 0; t < kMarkerTypeCount; ++t) {
    const auto type = TCuePositionType(t);
    const QRect row = RowRect(type);
    if (row.isEmpty() || !row.intersects(clip)) continue;
    const bool selected = t == fFocusedRow;
    painter.fillRect(row, selected ? palette().color(QPalette::Highlight) : palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Midlight));
    painter.drawLine(row.bottomLeft(), row.bottomRight());
    const QRect square(row.left() + 2, row.top() + 2, 30, 30);
    painter.fillRect(square, ToQColor(GetCuePositionColor(GetCuePositionCategory(type))));
    painter.setPen(Qt::black);
    painter.drawRect(square);
    painter.setPen(selected ? QColor(Qt::white) : QColor(Qt::black));
    const int textHeight = painter.fontMetrics().height();
    painter.drawText(QRect(row.left() + kCaptionLeft, row.top() + 4, width, textHeight), Qt::AlignLeft | Qt::AlignTop,
                     Translate(TEnum<TCuePositionType>::ToCaption(type)));
    const TTimeValue position = Position(type);
    // Position 0 stands for a marker that is not set, as the clear button writes it, so no time is
    // drawn.
    if (position > 0) {
      const QString text = FormatMarkerPosition(position);
      // The text is right-aligned in the gap between minus and plus. At width 1000 it ends at 574,
      // with minus ending at 444 and plus starting at 586.
      const int right = width - kPositionRight;
      painter.drawText(QRect(right - 200, row.top() + 4, 200, textHeight), Qt::AlignRight | Qt::AlignTop,
                       text);
    }
  }
}

bool TCueMarkerTreeView::GetSelectedPositionType(TCuePositionType& oType) const {
  if (fFocusedRow < 0) return false;
  oType = TCuePositionType(fFocusedRow);
  return true;
}

void TCueMarkerTreeView::SetFocusedRow(int row) {
  if (row == fFocusedRow) return;
  fFocusedRow = row;
  fRows->update();
}

void TCueMarkerTreeView::SelectPositionType(TCuePositionType type) {
  SetFocusedRow(int(type));
  // The margin of half a row, 18 pixels either side of the centre, brings the whole row into view.
  // A hidden type has an empty rectangle and scrolls nothing, yet it is focused all the same.
  const QRect row = RowRect(type);
  // Only up or down: a panel scrolled sideways to its buttons stays there.
  if (!row.isEmpty()) ensureVisible(horizontalScrollBar()->value(), row.center().y(), 0, kRowHeight / 2);
}

void TCueMarkerTreeView::ExecuteButton(TCueButtonType button, Qt::KeyboardModifiers modifiers) {
  TCuePositionType type;
  if (!fItem || !GetSelectedPositionType(type)) return;
  switch (button) {
    case btMinus:
    case btPlus: {
      // The stored value stays between 0 and the duration: in an item of 180 s, 179.995 plus 0.01
      // is stored as 180. The inner max keeps the upper bound from falling below 0, which
      // std::clamp does not allow.
      const TTimeValue step = CueMarkerStep(modifiers);
      const TTimeValue value = Position(type) + (button == btPlus ? step : -step);
      fItem->SetCuePosition(type, std::clamp<TTimeValue>(value, 0, std::max<TTimeValue>(0, fItem->GetDuration())));
      // The host hears the marker where it was asked to go, even past the end.
      if (OnCueModeOn) OnCueModeOn(value);
      break;
    }
    case btAuto:
      fItem->AutoSearchPosition(type);
      break;
    case btSet:
      if (OnGetPosition) fItem->SetCuePosition(type, OnGetPosition());
      break;
    case btClear:
      fItem->SetCuePosition(type, 0);
      break;
    case btTest: {
      if (!OnPlayFromPosition) break;
      if (type == ptCueOut) {
        // Plays the last two seconds before the cue-out: a marker at 180 starts at 178, one at 1.5
        // starts at 0.
        OnPlayFromPosition(std::max<TTimeValue>(0, Position(type) - 2));
      } else if (type == ptLoopIn || type == ptLoopOut) {
        // Loop mode is requested before playback, so the host knows of it when it is asked to
        // play.
        if (OnSetLoopMode) OnSetLoopMode();
        const TTimeValue loopIn = Position(ptLoopIn), loopOut = Position(ptLoopOut);
        // Starts one second before the loop's end so that the jump back is soon heard, but not
        // before the loop itself. A loop from 10 to 14 starts at 13, one from 10 to 10.5 at 10.
        OnPlayFromPosition(loopIn <= loopOut - 1 ? loopOut - 1 : loopIn);
      } else {
        OnPlayFromPosition(Position(type));
      }
      break;
    }
  }
  // Repaints directly, since without a dispatcher no message would do it.
  fRows->update();
}

void TCueMarkerTreeView::wheelEvent(QWheelEvent* event) {
  const bool focused = hasFocus() || fRows->hasFocus();
  if (focused) {
    QScrollArea::wheelEvent(event);
    return;
  }
  const int delta = event->angleDelta().y();
  // Only the sign of the wheel's delta counts, so one event is one step however far the wheel
  // turned. A purely horizontal turn changes nothing.
  if (delta != 0) ExecuteButton(delta > 0 ? btPlus : btMinus, event->modifiers());
  event->accept();
}

void TCueMarkerTreeView::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down) {
    QScrollArea::keyPressEvent(event);
    return;
  }
  const int direction = event->key() == Qt::Key_Up ? -1 : 1;
  // Steps over hidden types and keeps the focus where it is when no shown type is left in that
  // direction. With no row focused, Down starts at type 0 and Up finds nothing.
  for (int t = fFocusedRow + direction; t >= 0 && t < kMarkerTypeCount; t += direction)
    if (fFilter.Contains(TCuePositionType(t))) {
      SelectPositionType(TCuePositionType(t));
      break;
    }
  event->accept();
}

void TCueMarkerTreeView::RowPressed(int row, QMouseEvent* event) {
  if (row < 0) return;
  SetFocusedRow(row);
  // Any mouse button focuses the row, but only the left one, with an item present, prepares a
  // drag.
  fDragArmed = event->button() == Qt::LeftButton && fItem;
  fDragStart = event->position().toPoint();
}

void TCueMarkerTreeView::RowMoved(QMouseEvent* event) {
  // Mouse tracking is on, so moves arrive with no button held and have to be filtered out.
  if (!fDragArmed || !(event->buttons() & Qt::LeftButton) || !fItem) return;
  if ((event->position().toPoint() - fDragStart).manhattanLength() < QApplication::startDragDistance())
    return;
  // Disarmed before exec, which runs its own event loop until the drop, so that no further move
  // starts a second drag.
  fDragArmed = false;
  auto* drag = new QDrag(this);
  drag->setMimeData(new TCueMarkerMimeData(fDragSource));
  drag->exec(Qt::MoveAction);
}

void TCueMarkerTreeView::RowDoubleClicked(int row, Qt::KeyboardModifiers modifiers) {
  if (row < 0 || !fItem) return;
  SetFocusedRow(row);
  // Shift opens the dialog to type a value; otherwise the marker is played as with TEST.
  if (modifiers & Qt::ShiftModifier)
    AskPosition(TCuePositionType(row));
  else
    ExecuteButton(btTest, {});
}

void TCueMarkerTreeView::AskPosition(TCuePositionType type) {
  const QString caption = Translate(TEnum<TCuePositionType>::ToCaption(type));
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("CueMarkerValueDialog"));
  dialog.setWindowTitle(caption);
  dialog.setLabelText(FillS(Tr("Enter new value for %s:"), {caption}));
  dialog.setTextValue(FormatMarkerPosition(Position(type)));
  // The dialog runs an event loop in which SetItem may take the item away, so fItem is tested
  // again.
  if (dialog.exec() != QDialog::Accepted || !fItem) return;
  fItem->SetCuePosition(type, ParseTimeValue(dialog.textValue()));
  fRows->update();
}

}  // namespace velora
