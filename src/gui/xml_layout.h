// Control placement from an XML layout (a skin's "XMLLayout"): the node's "Object" children name
// existing controls, its "Container" children become borderless panels laid out from their own
// children. "Left", "Top", "Width", "Height" set the rectangle; "Margin" and "MarginLeft",
// "MarginRight", "MarginTop", "MarginBottom" the margins; "Align" ("Top", "Bottom", "Left",
// "Right", "Client" or "Fill") docks the control to a side of its container, in document order
// within each side (top-to-bottom, left-to-right), the client ones taking what is left; without
// it the control keeps its absolute position.
#pragma once

#include <QLayout>
#include <QMap>
#include <QMargins>
#include <QString>
#include <vector>

#include "framework/interface.h"

class QFrame;

namespace velora {

class ISXMLNode;

// Docks its widgets to the sides of its rectangle in the order they were added per side: top
// ones from the top down, bottom ones from the bottom up (the first added highest), left and
// right ones in the band between, the client ones over the rest. A docked widget keeps its
// thickness across the docking direction; margins are kept around each widget.
class TDockLayout : public QLayout {
 public:
  enum TDock { dkTop, dkBottom, dkLeft, dkRight, dkClient };
  explicit TDockLayout(QWidget* parent = nullptr) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
  ~TDockLayout() override;

  void AddDocked(QWidget* widget, TDock dock, QMargins margins);

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override { return int(items_.size()); }
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  struct TEntry {
    QLayoutItem* item;
    TDock dock;
    QMargins margins;
    QSize size;  // the thickness the widget keeps
  };
  std::vector<TEntry> items_;
};

// Lays the node's children out in `container`; `controls` maps names to existing controls
// (unknown names are skipped). Panels made for "Container" elements are appended to
// `createdPanels` when given.
void ApplyXMLLayout(QWidget* container, const QMap<QString, QWidget*>& controls, const Ref<ISXMLNode>& node,
                    std::vector<QFrame*>* createdPanels = nullptr);

}  // namespace velora
