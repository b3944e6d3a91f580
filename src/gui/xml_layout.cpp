/*
 * Places widgets in a container as an XML description says. ApplyXMLLayout walks the child
 * elements, finds or makes a widget for each usable one, sets its geometry, and hands those with a
 * docking side to the container's TDockLayout; a Container element repeats this inside a new
 * frame. TDockLayout records a widget's size when it is added and later cuts strips of that
 * thickness off the free rectangle, so a widget needs its final size before it is docked.
 */
#include "gui/xml_layout.h"

#include <QFrame>
#include <QLabel>
#include <QWidget>

#include "framework/xml_document.h"

namespace velora {

TDockLayout::~TDockLayout() {
  // Frees the layout items only; deleting a QWidgetItem does not delete its widget, which belongs
  // to its parent.
  for (TEntry& entry : items_) delete entry.item;
}

void TDockLayout::AddDocked(QWidget* widget, TDock dock, QMargins margins) {
  addChildWidget(widget);
  // The size is stored once and not read back later, since setGeometry stretches the widget and
  // its current size would no longer be the wanted one.
  items_.push_back({new QWidgetItem(widget), dock, margins, widget->size()});
  invalidate();
}

// Items that arrive through the general QLayout interface carry no side and are treated as client
// items.
void TDockLayout::addItem(QLayoutItem* item) { items_.push_back({item, dkClient, {}, item->sizeHint()}); }

QLayoutItem* TDockLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[size_t(index)].item : nullptr;
}

QLayoutItem* TDockLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  // The entry goes, but the item is not deleted: the caller now owns it.
  QLayoutItem* item = items_[size_t(index)].item;
  items_.erase(items_.begin() + index);
  return item;
}

QSize TDockLayout::sizeHint() const {
  int width = 0, height = 0;
  for (const TEntry& e : items_) {
    const QSize outer = e.size.grownBy(e.margins);
    if (e.dock == dkTop || e.dock == dkBottom) height += outer.height(), width = std::max(width, outer.width());
    else if (e.dock == dkLeft || e.dock == dkRight) width += outer.width(), height = std::max(height, outer.height());
    else width = std::max(width, outer.width()), height = std::max(height, outer.height());
  }
  return {width, height};
}

// Sets no lower limit, so the container can be made smaller than its docked widgets.
QSize TDockLayout::minimumSize() const { return {0, 0}; }

// Each strip shrinks `free` for the ones after it. In 200 x 100, a top strip of 20, a bottom one
// of 10 and a left one of 50, margins included, leave the client 150 x 70 at (50, 20).
void TDockLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  QRect free = rect;
  auto place = [](const TEntry& e, QRect outer) { e.item->setGeometry(outer.marginsRemoved(e.margins)); };
  // The sides in the order a docking container fills them: top, bottom, left, right, client.
  for (const TEntry& e : items_) {
    if (e.dock != dkTop) continue;
    const int h = e.size.height() + e.margins.top() + e.margins.bottom();
    place(e, QRect(free.left(), free.top(), free.width(), h));
    free.setTop(free.top() + h);
  }
  // Bottom ones in reverse, so the first of them ends highest.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (it->dock != dkBottom) continue;
    const int h = it->size.height() + it->margins.top() + it->margins.bottom();
    // QRect::bottom() is top + height - 1, hence the + 1: with bottom 99 and h 10 the strip starts
    // at 90 and `free` then ends at 89.
    place(*it, QRect(free.left(), free.bottom() + 1 - h, free.width(), h));
    free.setBottom(free.bottom() - h);
  }
  for (const TEntry& e : items_) {
    if (e.dock != dkLeft) continue;
    const int w = e.size.width() + e.margins.left() + e.margins.right();
    place(e, QRect(free.left(), free.top(), w, free.height()));
    free.setLeft(free.left() + w);
  }
  // Reversed like the bottom ones: the last right entry takes the outer edge and the first ends
  // innermost.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (it->dock != dkRight) continue;
    const int w = it->size.width() + it->margins.left() + it->margins.right();
    place(*it, QRect(free.right() + 1 - w, free.top(), w, free.height()));
    free.setRight(free.right() - w);
  }
  for (const TEntry& e : items_) {
    // Every client entry gets the same remaining rectangle, so several of them lie on top of each
    // other.
    if (e.dock == dkClient) place(e, free);
  }
}

namespace {

// The attribute as a whole number; `fallback` when missing or invalid.
int IntAttribute(const Ref<ISXMLNode>& node, const QString& name, int fallback) {
  if (!node->HasAttribute(name)) return fallback;
  bool ok = false;
  const int value = node->GetAttribute(name).trimmed().toInt(&ok);
  return ok ? value : fallback;
}

TDockLayout* DockLayoutOf(QWidget* container) {
  // A widget holds one layout at a time, so a dock layout already there is reused.
  if (auto* existing = dynamic_cast<TDockLayout*>(container->layout())) return existing;
  return new TDockLayout(container);
}

}  // namespace

void ApplyXMLLayout(QWidget* container, const QMap<QString, QWidget*>& controls, const Ref<ISXMLNode>& node,
                    std::vector<QFrame*>* createdPanels) {
  Ref<ISXMLNodeList> children = node->GetChildNodes();
  TDockLayout* layout = nullptr;
  for (int i = 0; i < children->GetCount(); ++i) {
    Ref<ISXMLNode> child = children->GetItem(i);
    if (!child->IsElement()) continue;
    QWidget* control = nullptr;
    const QString kind = child->GetNodeName();
    if (kind == QLatin1String("Object")) {
      control = controls.value(child->GetAttribute(QStringLiteral("Name")));
      if (!control) continue;
    } else if (kind == QLatin1String("Container")) {
      auto* panel = new QFrame(container);
      panel->setFrameShape(QFrame::NoFrame);
      // Recorded before the recursion, so an outer panel precedes its inner ones. The container
      // owns the panel as its Qt parent.
      if (createdPanels) createdPanels->push_back(panel);
      ApplyXMLLayout(panel, controls, child, createdPanels);
      control = panel;
    } else {
      continue;
    }
    control->setParent(container);
    // setParent hides a widget, so it has to be shown again afterwards.
    control->setVisible(true);
    const QRect current = control->geometry();
    const bool sized = child->HasAttribute(QStringLiteral("Width")) || child->HasAttribute(QStringLiteral("Height"));
    control->setGeometry(IntAttribute(child, QStringLiteral("Left"), current.left()),
                         IntAttribute(child, QStringLiteral("Top"), current.top()),
                         IntAttribute(child, QStringLiteral("Width"), current.width()),
                         IntAttribute(child, QStringLiteral("Height"), current.height()));
    // A label without a given size is fitted to its text here, before AddDocked records the size.
    if (auto* label = qobject_cast<QLabel*>(control); label && !sized) label->adjustSize();
    const int margin = IntAttribute(child, QStringLiteral("Margin"), -1);
    auto side = [&](const char* name) {
      // A side's own attribute wins over the common one: Margin 4 with MarginTop 10 gives 4, 10,
      // 4, 4. A missing or negative Margin counts as 0.
      return IntAttribute(child, QString::fromLatin1(name), margin >= 0 ? margin : 0);
    };
    const QMargins margins(side("MarginLeft"), side("MarginTop"), side("MarginRight"), side("MarginBottom"));
    const QString align = child->GetAttribute(QStringLiteral("Align"));
    TDockLayout::TDock dock;
    if (align == QLatin1String("Top")) dock = TDockLayout::dkTop;
    else if (align == QLatin1String("Bottom")) dock = TDockLayout::dkBottom;
    else if (align == QLatin1String("Left")) dock = TDockLayout::dkLeft;
    else if (align == QLatin1String("Right")) dock = TDockLayout::dkRight;
    else if (align == QLatin1String("Client") || align == QLatin1String("Fill")) dock = TDockLayout::dkClient;
    else continue;  // absolute position
    // Created at the first docked child, so a container with only absolutely placed children gets
    // no layout from this call.
    if (!layout) layout = DockLayoutOf(container);
    layout->AddDocked(control, dock, margins);
  }
  if (layout) layout->activate();
}

}  // namespace velora
