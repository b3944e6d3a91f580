/*
 * Fits windows to the screen and carries window, column, control and colour state between widgets
 * and stored settings. Placement has two paths, one through the configuration and one through a
 * plain record; both take the unmaximised rectangle from NormalRect and leave maximising to
 * MaximizeLater. FitToScreen and PlaceToolWindow work out a place from the screen's free area
 * instead. The save and load routines come in pairs that must agree on keys, order and number
 * format, so a change to one needs the same change in the other. The code works on widgets and
 * therefore belongs on the GUI thread.
 */
#include "gui/gui_layout.h"
#include "application/text_format.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QTabBar>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QScrollBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "application/ini_configuration.h"
#include "gui/button_skin.h"
#include "framework/exception.h"
#include "application/instance_services.h"
#include "framework/serializable_object.h"
#include "framework/translate.h"
#include "gui/gui_instance.h"
#include "gui/progress_bar_drawing.h"
#include "gui/png_image_store.h"
#include "gui/ui_startup_values.h"
#include "model/item_types.h"

namespace velora {

namespace {

// SaveFormPosition writes these keys and RestoreFormPosition reads them; renaming one loses the
// placements already stored.
const QString kLeft = QStringLiteral("Left");
const QString kTop = QStringLiteral("Top");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
const QString kMaximized = QStringLiteral("Maximized");

// The screen that holds the largest part of rect; touching counts, since a window docked at a
// screen's edge is still reachable. Null when rect is off every screen.
QScreen* ScreenHolding(const QRect& rect) {
  QScreen* best = nullptr;
  // Starts below zero so that a screen the rectangle merely touches, with a common area of 0, can
  // still be chosen.
  qint64 bestArea = -1;
  for (QScreen* screen : QGuiApplication::screens()) {
    // Grown by one pixel on each side: a window that starts at 1920 touches a screen whose last
    // column is 1919.
    if (!screen->geometry().adjusted(-1, -1, 1, 1).intersects(rect)) continue;
    const QRect common = screen->geometry().intersected(rect);
    const qint64 area = qint64(common.width()) * common.height();
    // Strictly greater, so on a tie the screen listed first stays.
    if (area > bestArea) {
      best = screen;
      bestArea = area;
    }
  }
  return best;
}

// The frame the window manager adds is not known before the window shows; leave room for it.
const QSize kFrameAllowance(16, 48);

// A placement stored at another scale or screen size may be larger than the screen now or reach
// past its edge; shrink it to the free area and move it inside, so that the title bar and the
// window's controls can be reached. A placement already inside stays where the operator left it.
QRect FitIntoScreen(QRect rect, const QScreen& screen, QSize least) {
  // With a free area of 1920 by 1040 at the origin and a small least size, a stored 2000 by 600 at
  // (100, 50) becomes 1904 by 600; its left edge moves to 1920 - 1904 = 16 and its top stays at
  // 50. QRect's right and bottom are the last pixels inside, hence the + 1 below.
  const QRect free = screen.availableGeometry();
  const QSize room = (free.size() - kFrameAllowance).expandedTo(QSize(1, 1));
  // The window's least size counts only as far as the screen allows: a least size taken over
  // from contents laid out for another scale must not carry the window past the screen again.
  rect.setSize(rect.size().boundedTo(room).expandedTo(least.boundedTo(room)));
  // A window that cannot shrink to the screen keeps its top left corner on it.
  rect.moveTo(std::max(free.left(), std::min(rect.left(), free.right() + 1 - rect.width())),
              std::max(free.top(), std::min(rect.top(), free.bottom() + 1 - rect.height())));
  return rect;
}

// Maximising waits for the event loop, so the geometry the caller has just set is in place first
// and the window has a normal size to return to. The guard covers a form deleted in the meantime,
// and adding the flag keeps the other window states.
void MaximizeLater(QWidget* form) {
  QPointer<QWidget> guarded(form);
  QTimer::singleShot(0, form, [guarded] {
    if (guarded) guarded->setWindowState(guarded->windowState() | Qt::WindowMaximized);
  });
}

// The geometry of a maximised window is the filled screen, so the rectangle it returns to is
// wanted instead. When Qt has no valid one, the current geometry serves.
QRect NormalRect(QWidget* form) {
  const QRect normal = form->normalGeometry();
  return (form->isMaximized() && normal.isValid()) ? normal : form->geometry();
}

}  // namespace

// Stores the rectangle without the window frame, as RestoreFormPosition hands it to setGeometry; a
// position that included the frame would shift the window at every restart.
void SaveFormPosition(IConfiguration& config, const QString& name, QWidget* form) {
  if (!form) return;
  const QRect rect = NormalRect(form);
  config.WriteInteger(ccPosition, name, kLeft, rect.left());
  config.WriteInteger(ccPosition, name, kTop, rect.top());
  config.WriteInteger(ccPosition, name, kWidth, rect.width());
  config.WriteInteger(ccPosition, name, kHeight, rect.height());
  config.WriteOnOff(ccPosition, name, kMaximized, form->isMaximized());
}

void AppendLogLine(QPlainTextEdit* memo, const QString& line) {
  memo->appendPlainText(line);
  QTextCursor cursor = memo->textCursor();
  // A selection is left alone, so that new lines do not destroy what the operator is about to
  // copy.
  if (!cursor.hasSelection()) {
    cursor.movePosition(QTextCursor::End);
    // The start of the last line and not its end, so that a long line does not pull the view to
    // the right.
    cursor.movePosition(QTextCursor::StartOfBlock);
    memo->setTextCursor(cursor);
  }
  // Set last, since moving the cursor may scroll the view by itself.
  memo->horizontalScrollBar()->setValue(0);
  memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
}

// A minimum size wins over the screen, so a form that cannot shrink may still reach past it.
// Otherwise 1400 by 900 on a free area of 1366 by 728 becomes 1350 by 680 and is placed at (7,
// 23).
void FitToScreen(QWidget* form, QSize preferred) {
  QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
  if (!screen) {
    form->resize(preferred);
    return;
  }
  const QRect free = screen->availableGeometry();
  const QSize size =
      preferred.boundedTo(free.size() - kFrameAllowance).expandedTo(form->minimumSize());
  form->resize(size);
  form->move(free.center() - QPoint(size.width() / 2, size.height() / 2));
}

// The invalid size returned without a screen can be told from a real result, which is at least 1
// by 1.
QSize RoomOnScreen(const QWidget* form) {
  const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
  if (!screen) return {};
  return (screen->availableGeometry().size() - kFrameAllowance).expandedTo(QSize(1, 1));
}

// Gives the visible controls in global coordinates, the ones PlaceToolWindow compares. Child
// windows are skipped because they do not lie on the form. A null form gives an empty list, so a
// tool window without an owner has nothing to avoid.
QList<QRect> ControlRects(const QWidget* form) {
  QList<QRect> rects;
  if (!form) return rects;
  for (const QWidget* widget : form->findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->isWindow() || widget->width() <= 0 || widget->height() <= 0) continue;
    // The base classes bring in their descendants, such as check boxes and scroll bars. The
    // interface test catches skinned buttons that are not QAbstractButtons.
    const bool control = qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
                         qobject_cast<const QComboBox*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
                         qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QTabBar*>(widget) ||
                         dynamic_cast<const ISkinnableButton*>(widget) != nullptr;
    if (!control) continue;
    // Whole, also where a parent shows only a part of it: the window keeps clear of all of it.
    rects << QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
  }
  return rects;
}

namespace {

// Where two areas overlap, the common part counts twice; zero still means that none of them is
// touched.
int64_t OverlapArea(const QRect& rect, const QList<QRect>& areas) {
  int64_t total = 0;
  for (const QRect& area : areas) {
    const QRect common = rect & area;
    if (!common.isEmpty()) total += int64_t(common.width()) * common.height();
  }
  return total;
}

}  // namespace

// Tries places on a grid over the free area and takes the one that covers the fewest control
// pixels, and among equals the fewest pixels of the owner's item views. The window shrinks to
// uncover controls, but not to uncover rows.
void PlaceToolWindow(QWidget* window, const QWidget* owner) {
  if (!window) return;
  QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect free = screen->availableGeometry();
  const QList<QRect> controls = ControlRects(owner);
  QList<QRect> rows;
  if (owner)
    for (const QAbstractItemView* view : owner->findChildren<QAbstractItemView*>())
      if (view->isVisible()) rows << QRect(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size());
  // The frame the window manager adds, where the window has had one; an allowance before.
  const QSize frame = window->frameGeometry().size() - window->geometry().size();
  const QSize decoration = frame.isEmpty() || window->frameGeometry() == window->geometry() ? QSize(0, 0) : frame;
  // Its least size as laid out (a window not shown yet has not been laid out).
  window->ensurePolished();
  if (QLayout* layout = window->layout()) layout->activate();
  // The floor of 160 by 100 holds even where the layout would allow less.
  const QSize least = window->minimumSize().expandedTo(window->minimumSizeHint()).expandedTo(QSize(160, 100));
  // The present size cut to the screen; the least size wins when both cannot be met.
  const QSize full = window->size().boundedTo(free.size() - kFrameAllowance).expandedTo(least);
  // Controls and Rows are covered pixels, compared in that order. Controls at -1 means that no
  // place has been tried yet.
  struct TPlace {
    QRect Frame;
    int64_t Controls = -1;
    int64_t Rows = 0;
  };
  // Scans from the top left in steps of 8 pixels. The second half of each loop condition admits
  // the first row and column even when the window is larger than the free area, so there is a
  // result in that case too.
  const auto bestFor = [&](QSize size) {
    TPlace best;
    const QSize outer = size + decoration;
    const int step = 8;
    for (int y = free.top(); y + outer.height() <= free.bottom() + 1 || y == free.top(); y += step)
      for (int x = free.left(); x + outer.width() <= free.right() + 1 || x == free.left(); x += step) {
        const QRect rect(QPoint(x, y), outer);
        const int64_t covered = OverlapArea(rect, controls);
        // Whatever passes here covers no more controls than the best so far, which is why the test
        // below can turn to the rows without checking for equality.
        if (best.Controls >= 0 && covered > best.Controls) continue;
        const int64_t content = OverlapArea(rect, rows);
        // Strictly less, so among equal places the first one scanned stays: the highest, and in
        // that row the leftmost.
        if (best.Controls < 0 || covered < best.Controls || content < best.Rows) best = {rect, covered, content};
      }
    return best;
  };
  TPlace place = bestFor(full);
  QSize size = full;
  // Smaller, step by step down to its least size, where its own size covers controls everywhere.
  for (int percent = 90; place.Controls > 0 && percent >= 10; percent -= 10) {
    // From 800 by 600 with a least size of 300 by 200 the tries are 720 by 540, 640 by 480 and so
    // on; 30 percent, 240 by 180, is raised to 300 by 200 and is the last.
    const QSize smaller = (full * percent / 100).expandedTo(least).boundedTo(full);
    const TPlace candidate = bestFor(smaller);
    // A smaller size is taken only when it clears the controls entirely; after a partial gain the
    // window keeps its full size at the best place found for it.
    if (candidate.Controls == 0) {
      place = candidate;
      size = smaller;
    }
    if (smaller == least) break;
  }
  if (place.Controls < 0) return;
  window->resize(size);
  // move() takes the corner of the frame, and the search included the decoration in Frame, so the
  // two agree.
  window->move(place.Frame.topLeft());

}

// The geometry comes before the maximised state, so that a maximised window has its stored
// rectangle to return to. A rectangle off every screen, say on a monitor unplugged since, is
// dropped and the form keeps its own.
void RestoreFormPosition(IConfiguration& config, const QString& name, QWidget* form, bool defaultMaximized) {
  if (!form) return;
  if (config.SectionExists(ccPosition, name)) {
    const QRect current = form->geometry();
    // A missing key falls back to the form's present value, so an incomplete section still gives a
    // usable rectangle.
    const QRect stored(config.ReadInteger(ccPosition, name, kLeft, current.left()),
                       config.ReadInteger(ccPosition, name, kTop, current.top()),
                       config.ReadInteger(ccPosition, name, kWidth, current.width()),
                       config.ReadInteger(ccPosition, name, kHeight, current.height()));
    if (QScreen* screen = ScreenHolding(stored))
      form->setGeometry(
          FitIntoScreen(stored, *screen, form->minimumSize().expandedTo(form->minimumSizeHint())));
  }
  // Outside the section test on purpose: a form without a stored position still follows
  // defaultMaximized.
  if (config.ReadOnOff(ccPosition, name, kMaximized, defaultMaximized)) MaximizeLater(form);
}

// The result repeats the maximised flag; the rectangle in the record is the one the form returns
// to.
bool GetFormPlacement(QWidget* form, TFormPlacement& oPlacement) {
  const QRect rect = NormalRect(form);
  oPlacement = {true, rect.left(), rect.top(), rect.width(), rect.height(), form->isMaximized()};
  return oPlacement.Maximized;
}

void SetFormPlacement(QWidget* form, const TFormPlacement& placement) {
  // A record that was not filled leaves the form as it is.
  if (!placement.Valid) return;
  form->setGeometry(placement.Left, placement.Top, placement.Width, placement.Height);
  if (placement.Maximized) MaximizeLater(form);
}

namespace {

// The prefix lets several headers share one section: "Log" gives "LogColumnWidths" and so on.
struct TColumnKeys {
  QString widths, order, sortColumn, sortDirection;
  explicit TColumnKeys(const QString& prefix)
      : widths(prefix + QStringLiteral("ColumnWidths")),
        order(prefix + QStringLiteral("ColumnOrder")),
        sortColumn(prefix + QStringLiteral("SortColumn")),
        sortDirection(prefix + QStringLiteral("SortDirection")) {}
};

}  // namespace

// The two lists count differently: widths go by logical column, while the order names the logical
// column at each visual position. Widths "100,0,60" with order "2,0,1" mean that column 1 is
// hidden and column 2 stands first.
void SaveTreeColumnState(IConfiguration& config, const QString& category, const QString& section,
                         QHeaderView* header, const QString& prefix) {
  const TColumnKeys keys(prefix);
  QStringList widths, order;
  for (int i = 0; i < header->count(); ++i) {
    // 0 is the mark for a hidden column, so the width it had before is not kept.
    widths << QString::number(header->isSectionHidden(i) ? 0 : header->sectionSize(i));
    order << QString::number(header->logicalIndex(i));
  }
  config.WriteString(category, section, keys.widths, widths.join(QLatin1Char(',')));
  config.WriteString(category, section, keys.order, order.join(QLatin1Char(',')));
  if (header->isSortIndicatorShown()) {
    config.WriteInteger(category, section, keys.sortColumn, header->sortIndicatorSection());
    config.WriteString(category, section, keys.sortDirection,
                       header->sortIndicatorOrder() == Qt::AscendingOrder ? QStringLiteral("Ascending")
                                                                           : QStringLiteral("Descending"));
  }
}

bool RestoreTreeColumnState(IConfiguration& config, const QString& category, const QString& section,
                            QHeaderView* header, const QString& prefix) {
  const TColumnKeys keys(prefix);
  const QString widths = config.ReadString(category, section, keys.widths, QString());
  // The widths decide whether there is a stored state; without them the order and sort keys are
  // not looked at either.
  if (widths.isEmpty()) return false;
  const QStringList entries = widths.split(QLatin1Char(','));
  // The shorter list sets the limit, so columns added since the save keep their present state and
  // surplus entries are ignored.
  for (int i = 0; i < std::min(int(entries.size()), header->count()); ++i) {
    bool ok = false;
    const int width = entries[i].trimmed().toInt(&ok);
    // Just a real 0 hides a column. Unreadable or negative text shows it at its present width.
    if (ok && width == 0) {
      header->setSectionHidden(i, true);
    } else {
      header->setSectionHidden(i, false);
      if (ok && width > 0) header->resizeSection(i, width);
    }
  }
  const QStringList order = config.ReadString(category, section, keys.order, QString()).split(QLatin1Char(','), Qt::SkipEmptyParts);
  for (int position = 0; position < order.size() && position < header->count(); ++position) {
    bool ok = false;
    const int column = order[position].trimmed().toInt(&ok);
    if (!ok || column < 0 || column >= header->count()) continue;
    // Positions are filled from the left, so a move fetches a column from further right and leaves
    // those already placed alone. From the natural order, "2,0,1" brings column 2 to the front,
    // after which 0 and 1 already stand right.
    header->moveSection(header->visualIndex(column), position);
  }
  if (header->isSortIndicatorShown()) {
    const int column = config.ReadInteger(category, section, keys.sortColumn, header->sortIndicatorSection());
    // A missing direction counts as descending; an unknown word keeps the order the header has.
    const QString direction = config.ReadString(category, section, keys.sortDirection, QStringLiteral("Descending"));
    Qt::SortOrder sortOrder = header->sortIndicatorOrder();
    if (direction == QLatin1String("Ascending")) sortOrder = Qt::AscendingOrder;
    if (direction == QLatin1String("Descending")) sortOrder = Qt::DescendingOrder;
    header->setSortIndicator(column, sortOrder);
  }
  return true;
}

// Affects the stored keys, not the header on screen. With the widths gone, the next
// RestoreTreeColumnState returns false.
void ResetTreeColumnState(IConfiguration& config, const QString& category, const QString& section,
                          const QString& prefix) {
  const TColumnKeys keys(prefix);
  for (const QString& key : {keys.widths, keys.order, keys.sortColumn, keys.sortDirection}) {
    config.DeleteKey(category, section, key);
  }
}

namespace {

[[noreturn]] void CannotLink(QWidget* control) {
  throw Exception(QStringLiteral("Cannot use LinkTo with %1").arg(QString::fromLatin1(control->metaObject()->className())));
}

// The position in this list is the value kept in the field, so inserting or reordering radio
// buttons changes the meaning of values already stored.
QList<QRadioButton*> RadioButtons(QGroupBox* group) {
  return group->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

// The control's type decides which property receives the field; a value that does not convert to a
// number arrives as 0. An unsupported control raises midway, when the controls before it are
// already filled.
void LoadLinkedControls(const std::vector<TLinkedControl>& controls, ISerializable& object) {
  for (const TLinkedControl& link : controls) {
    QWidget* control = link.Control;
    const QVariant value = object.GetField(link.Field);
    QString text = value.toString();
    // A field at its default shows as empty text; for a line edit, SaveLinkedControls turns the
    // empty text back into the default.
    if (link.HasDefault && text == link.DefaultText) text.clear();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      edit->setText(text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
      memo->setPlainText(text);
    } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
      rich->setPlainText(text);
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
      check->setChecked(value.toBool());
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
      // Editable boxes exchange their text and fixed ones their index; SaveLinkedControls makes
      // the same split.
      if (combo->isEditable()) combo->setEditText(text);
      else combo->setCurrentIndex(value.toInt());
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
      const QList<QRadioButton*> buttons = RadioButtons(group);
      const int index = value.toInt();
      for (int i = 0; i < buttons.size(); ++i) buttons[i]->setChecked(i == index);
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
      spin->setValue(value.toInt());
    } else {
      CannotLink(control);
    }
  }
}

// Reads the same list in the other direction. Fields are written one at a time, so an exception
// leaves the earlier ones changed.
void SaveLinkedControls(const std::vector<TLinkedControl>& controls, ISerializable& object) {
  for (const TLinkedControl& link : controls) {
    QWidget* control = link.Control;
    QVariant value;
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      value = (link.HasDefault && edit->text().isEmpty()) ? link.DefaultText : edit->text();
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
      value = memo->toPlainText();
    } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
      value = rich->toPlainText();
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
      value = check->isChecked();
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
      value = combo->isEditable() ? QVariant(combo->currentText()) : QVariant(combo->currentIndex());
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
      const QList<QRadioButton*> buttons = RadioButtons(group);
      // Stays at -1 when no button is chosen.
      int index = -1;
      for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked()) index = i;
      value = index;
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
      value = spin->value();
    } else {
      CannotLink(control);
    }
    object.SetField(link.Field, value);
  }
}

// The label is recoloured rather than disabled, so its look comes from the two fixed colours here;
// a null label is allowed.
void SetControlEnabledColor(QWidget* control, QWidget* label, bool enabled) {
  control->setEnabled(enabled);
  if (!label) return;
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, enabled ? QColor(Qt::black) : QColor(Qt::gray));
  label->setPalette(palette);
}

// Each raise() puts a widget above its siblings, so going up through the numbers leaves the
// highest on top. The stable sort keeps the list order for equal numbers, with the later one
// above.
void ApplyZOrder(const std::vector<std::pair<QWidget*, int>>& controls) {
  std::vector<std::pair<QWidget*, int>> sorted;
  for (const auto& entry : controls)
    if (entry.first) sorted.push_back(entry);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  for (const auto& entry : sorted) entry.first->raise();
}

// Draws the text on a ground of the transparent colour and then clears the pixels of that colour,
// so text in that same colour would vanish with the ground.
QImage CreateInstanceIcon(IConfiguration& config, const QString& text, int* oPointSize) {
  const QString section = QStringLiteral("Instance");
  const QColor transparent =
      ToQColor(config.ReadColor(ccGUI, section, QStringLiteral("IconTransparentColor"), FromQColor(Qt::white)));
  QImage icon(16, 16, QImage::Format_ARGB32);
  icon.fill(transparent);
  QFont font(QStringLiteral("Arial"));
  font.setBold(true);
  font.setPointSize(11);
  // Shrinks from 11 points until the text fits the 16 pixels; a text that does not fit at 6 points
  // ends at 5.
  while (font.pointSize() >= 6 && QFontMetrics(font, &icon).horizontalAdvance(text) > 16) {
    font.setPointSize(font.pointSize() - 1);
  }
  QColor color(Qt::black);
  TFontSpec configured;
  config.ReadFont(ccGUI, section, QStringLiteral("Icon"), configured);
  // A configured font replaces the fitted one and is not shrunk to the icon. In Style, the value 1
  // means bold and 2 italic.
  if (!configured.Name.isEmpty()) {
    font = QFont(configured.Name);
    if (configured.Size > 0) font.setPointSize(configured.Size);
    font.setBold(configured.Style & 1);
    font.setItalic(configured.Style & 2);
    color = ToQColor(configured.Color);
  }
  if (oPointSize) *oPointSize = font.pointSize();
  {
    // The block ends the painter before the pixels are edited directly below.
    QPainter painter(&icon);
    painter.setFont(font);
    painter.setPen(color);
    DrawTextCentered(painter, icon.rect(), text);
  }
  // The background colour is the transparent one, as in a masked icon.
  for (int y = 0; y < 16; ++y) {
    // The comparison masks out the alpha byte; writing 0 makes the pixel fully transparent.
    auto* line = reinterpret_cast<QRgb*>(icon.scanLine(y));
    for (int x = 0; x < 16; ++x)
      if ((line[x] & 0xFFFFFF) == (transparent.rgb() & 0xFFFFFF)) line[x] = 0;
  }
  return icon;
}

// Without an icon text the window keeps the icon it has. With one, GuiConfig raises if the
// instance has no configuration.
void ApplyInstanceIcon(const Ref<IInstanceData>& instance, QWidget* window) {
  IInstanceServices* services = GuiServices(instance);
  if (!services || !window || services->GetIconText().isEmpty()) return;
  window->setWindowIcon(QIcon(QPixmap::fromImage(CreateInstanceIcon(GuiConfig(instance), services->GetIconText()))));
}

// The boxes are modal and come one after another: the next monitor is named when the box before it
// is closed. Numbers follow Qt's screen list, counted from 1.
void IdentifyMonitors() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (int i = 0; i < screens.size(); ++i) {
    QMessageBox box(QMessageBox::Information, QString(), FillS(Tr("This is monitor %d."), {QString::number(i + 1)}), QMessageBox::Ok);
    const QRect area = screens[i]->geometry();
    // Centred once it shows, when its final size is known.
    QTimer::singleShot(0, &box, [&box, area] {
      // The reference to the box holds because exec() below keeps this scope alive, and the box as
      // the timer's context cancels the call if it goes first.
      const QSize outer = box.frameGeometry().size();
      box.move(area.left() + area.width() / 2 - outer.width() / 2, area.top() + area.height() / 2 - outer.height() / 2);
    });
    box.exec();
  }
}

QStringList TimeFormats() {
  return {QStringLiteral("hh:n!n:ss"), QStringLiteral("hh:n!n:ss.u"), QStringLiteral("hh:n!n:ss.zzz"),
          QStringLiteral("hh:nn:ss"),  QStringLiteral("nn:s!s"),      QStringLiteral("nn:s!s.u")};
}

// Gives lines in the form ApplyColorDialogCustomColors reads; the seven values fill slots A to G.
QStringList DefaultCustomColors() {
  const char* const values[] = {"3C4CE7", "227EE6", "0FC4F1", "71CC2E", "9CBC1A", "DB9834", "B6599B"};
  QStringList result;
  for (int i = 0; i < 7; ++i) {
    result << QStringLiteral("Color%1=%2").arg(QChar(u'A' + i), QString::fromLatin1(values[i]));
  }
  return result;
}

namespace {

// "ColorA=3C4CE7" .. "ColorP=...": the dialog's custom colour slots A to P, each a colour value in
// hexadecimal; lines of another form are passed over.
void ApplyColorDialogCustomColors(const QStringList& lines) {
  for (const QString& line : lines) {
    const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
    // Six characters, since "Color" has five and the slot is a single letter.
    if (key.size() != 6 || !key.startsWith(QLatin1String("Color"), Qt::CaseInsensitive)) continue;
    // "ColorC" gives slot 2. A character outside the letters in use gives a number that the range
    // test below refuses.
    const int slot = key.back().toUpper().unicode() - u'A';
    bool ok = false;
    const uint value = line.section(QLatin1Char('='), 1).trimmed().toUInt(&ok, 16);
    if (ok && slot >= 0 && slot < QColorDialog::customCount() && value <= 0xFFFFFF)
      QColorDialog::setCustomColor(slot, ToQColor(TColor(value)));
  }
}

bool RunColorDialog(QWidget* owner, TColor& color) {
  const QColor chosen = QColorDialog::getColor(ToQColor(color), owner);
  // Qt returns an invalid colour on cancel; the caller's colour is then left untouched.
  if (!chosen.isValid()) return false;
  color = FromQColor(chosen);
  return true;
}

}  // namespace

// Qt keeps one set of custom colours for the whole program, so the defaults are set again at each
// call, over what an earlier dialog left in those slots.
bool SelectColor(QWidget* owner, TColor& color) {
  ApplyColorDialogCustomColors(DefaultCustomColors());
  return RunColorDialog(owner, color);
}

// Seats Qt's colour dialog inside a scroll area, so that on a low screen the picker scrolls while
// OK and Cancel stay in view. ioColor changes on OK alone.
bool SelectColorOnScreen(QWidget* owner, QColor& ioColor, const QString& objectName) {
  QDialog dialog(owner);
  dialog.setObjectName(objectName);
  // Made without a parent: setWidget passes it to the scroll area, and the layout passes that to
  // the dialog, which deletes both.
  auto* picker = new QColorDialog;
  picker->setObjectName(QStringLiteral("cdPicker"));
  picker->setWindowFlags(Qt::Widget);
  // The outer dialog brings its own buttons, and a native dialog could not be embedded.
  picker->setOptions(QColorDialog::DontUseNativeDialog | QColorDialog::NoButtons);
  // The picker holds itself at its full size; inside the scroll area it may be lower.
  picker->layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
  if (ioColor.isValid()) picker->setCurrentColor(ioColor);
  dialog.setWindowTitle(picker->windowTitle());
  auto* area = new QScrollArea;
  area->setObjectName(QStringLiteral("sbPicker"));
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(picker);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(area, 1);
  layout->addWidget(buttons);
  const QMargins margins = layout->contentsMargins();
  // Leaves width for the vertical scroll bar, so that its appearing does not narrow the picker and
  // call up the horizontal one too.
  const QSize scrollBars(area->verticalScrollBar()->sizeHint().width(), 0);
  FitToScreen(&dialog, picker->sizeHint() + scrollBars +
                           QSize(margins.left() + margins.right(),
                                 margins.top() + margins.bottom() + layout->spacing() +
                                     buttons->sizeHint().height()));
  if (dialog.exec() != QDialog::Accepted) return false;
  ioColor = picker->currentColor();
  return true;
}

// The list goes both ways: its lines fill the slots, and on return it holds one line for every
// slot, ready to be stored and passed in again.
bool SelectColorWithCustomColors(QWidget* owner, TColor& color, QStringList& customColors) {
  ApplyColorDialogCustomColors(customColors);
  const bool chosen = RunColorDialog(owner, color);
  // What the user put into the slots, whether or not he took a colour.
  customColors.clear();
  // The value is cut to 24 bits and padded to six digits, since the reader refuses anything above
  // FFFFFF: 255 is written as 0000FF.
  for (int i = 0; i < QColorDialog::customCount(); ++i)
    customColors << QStringLiteral("Color%1=%2")
                        .arg(QChar(u'A' + i),
                             QStringLiteral("%1")
                                 .arg(uint(FromQColor(QColorDialog::customColor(i))) & 0xFFFFFF, 6,
                                      16, QLatin1Char('0'))
                                 .toUpper());
  return chosen;
}

void SetSwatchColor(QWidget* swatch, TColor color) {
  // A child widget does not paint its own background unless this is on, and the colour would not
  // show.
  swatch->setAutoFillBackground(true);
  QPalette palette = swatch->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  swatch->setPalette(palette);
}

namespace {

// The list index and the item data are both the caption's position. A missing or shorter image
// list leaves the remaining entries without an icon.
template <class E>
void FillEnumComboBox(QComboBox* box, TPNGImageList* icons) {
  box->clear();
  const QStringList captions = TEnum<E>::Captions();
  for (int i = 0; i < captions.size(); ++i) {
    QIcon icon;
    if (icons && i < icons->Count()) icon = QIcon(QPixmap::fromImage(icons->Image(i)));
    box->addItem(icon, captions[i], i);
  }
}

}  // namespace

void FillTimingComboBox(QComboBox* box) { FillEnumComboBox<TTiming>(box, TimingImages16()); }
void FillItemTypeComboBox(QComboBox* box) { FillEnumComboBox<TPlaylistItemType>(box, ItemTypeImages16()); }

// onClick receives the position in classes, whichever submenu the entry lands in, so the caller
// has to look it up in an unchanged list.
void BuildEffectsMenu(QMenu* menu, const std::vector<Ref<IFactoryClass>>& classes,
                      const std::function<void(int)>& onClick) {
  menu->clear();
  QMap<QString, QMenu*> categories;
  // Submenus are made in a pass of their own, so they stand above the entries without a category,
  // in the order in which their categories first appear.
  for (const auto& cls : classes) {
    const QString category = cls->GetClassCategory();
    if (!category.isEmpty() && !categories.contains(category)) categories.insert(category, menu->addMenu(category));
  }
  for (int i = 0; i < int(classes.size()); ++i) {
    const QString category = classes[size_t(i)]->GetClassCategory();
    QMenu* target = category.isEmpty() ? menu : categories.value(category);
    QAction* action = target->addAction(classes[size_t(i)]->GetClassDescription());
    action->setData(i);
    // Both captures are copies, because the click comes after this call has returned.
    QObject::connect(action, &QAction::triggered, menu, [onClick, i] { onClick(i); });
  }
}

// The words are picked by the command's number, so 3 gives "CURSOR UP". A new command needs its
// word at the matching place, and the value has to lie between 0 and 17.
QString BrowserCommandToText(TBrowserCommand command) {
  static const char* const words[] = {"FOCUS",        "PREVIOUS",    "NEXT",          "CURSOR UP",
                                      "CURSOR DOWN",  "CURSOR LEFT", "CURSOR RIGHT",  "SELECT",
                                      "DESELECT",     "SHOW",        "HIDE",          "SHOW/HIDE",
                                      "INSERT",       "INSERT CURSOR", "INSERT NEXT", "INSERT TOP",
                                      "INSERT BOTTOM", "TOGGLE SELECT"};
  return QString::fromLatin1(words[int(command)]);
}

}  // namespace velora
