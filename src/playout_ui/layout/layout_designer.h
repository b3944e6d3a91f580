// The layout designer: a small always-on-top window beside the layout main form in the designer
// role. It lists every placed window by its layout section, shows and edits its position, size,
// z-order and detach flag, gives each window nine handles on the main form to move and resize it
// by mouse, and saves, discards, exports or imports the layout or returns to the automatic one.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "framework/instance_data.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace velora {

class IConfiguration;
class TControlPosition;

// One handle: a small borderless panel on the main form, black, red for the selected window.
class TResizeNode : public QWidget {
 public:
  TResizeNode(QWidget* parent, TControlPosition& owner, int index);
  int Index() const { return fIndex; }
  QColor Color() const { return fColor; }
  void SetColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TControlPosition& fOwner;
  int fIndex;
  QColor fColor;
};

// A placed window in the designer: its section, detach flags, z-order number and handles.
class TControlPosition {
 public:
  static constexpr int kNodeCount = 9;
  static constexpr int kNodeSize = 5;
  static constexpr int kCentreNodeSize = 8;

  // Handles are made on `handleParent` (the main form's area) unless the window was detached.
  TControlPosition(QWidget* control, QString section, bool detached, int zOrder, QWidget* handleParent);
  // The handles belong to the main form and stay where they are.
  ~TControlPosition() = default;

  QWidget* Control() const { return fControl; }
  const QString& Section() const { return fSection; }
  bool OriginalDetached() const { return fOriginalDetached; }
  bool Detached() const { return fDetached; }
  void SetDetached(bool value) { fDetached = value; }
  int ZOrder() const { return fZOrder; }
  void SetZOrder(int value) { fZOrder = value; }
  bool HasNodes() const { return !fOriginalDetached; }

  // Puts the handles on the window's frame: corners, edge middles (integer halves) and centre.
  void PositionNodes();
  void SetVisible(bool visible);
  // Red handles for the selected window, black for the others.
  void SetActive(bool active);
  // Handle 0 top-left, 1 top-middle, 2 top-right, 3 right-middle, 4 bottom-right, 5 bottom-middle,
  // 6 bottom-left, 7 left-middle, 8 centre; nullptr without handles.
  TResizeNode* GetResizeNode(int index) const;

  // A handle was dragged (the window's bounds changed) / pressed (the window is to be selected).
  std::function<void(TControlPosition*)> OnResize;
  std::function<void(TControlPosition*)> OnSelect;

  // The handles' mouse, in screen coordinates.
  void NodeDown(TResizeNode* node, QPoint globalPos);
  void NodeMove(TResizeNode* node, QPoint globalPos);
  void NodeUp(TResizeNode* node);

 private:
  QPoint ToHandleParent(QPoint inControlParent) const;

  QPointer<QWidget> fControl;
  QString fSection;
  bool fOriginalDetached;
  bool fDetached;
  int fZOrder;
  QPointer<QWidget> fHandleParent;
  std::array<QPointer<TResizeNode>, kNodeCount> fResizeNodes{};
  bool fNodePositioning = false;
  QPoint oldPos;
};

// Two arrow buttons that step a number within a range and show it in their edit.
class TUpDown : public QWidget {
 public:
  TUpDown(QWidget* parent, QLineEdit* associate, int minimum, int maximum);
  int Position() const { return fPosition; }
  // Clamped to the range; the edit shows the new number.
  void SetPosition(int value);
  QToolButton* UpButton() const { return fUp; }
  QToolButton* DownButton() const { return fDown; }
  // After a click of either arrow changed the number.
  std::function<void()> OnClick;

 private:
  void Step(int delta);
  QLineEdit* fAssociate;
  QToolButton* fUp;
  QToolButton* fDown;
  int fMinimum, fMaximum;
  int fPosition = 0;
};

class TLayoutDesignerForm : public QWidget {
 public:
  // `mainForm`: the area the placed windows and the handles sit on.
  TLayoutDesignerForm(QWidget* owner, Ref<IInstanceData> instance, QWidget* mainForm);
  ~TLayoutDesignerForm() override;

  // Lists a placed window (kept sorted by section, ordinal comparison) with its handles.
  void AddControl(const QString& section, QWidget* control, bool detached, int zOrder);
  // Stacks every window by its number with its handles right above it, then puts the handles on
  // the windows again.
  void ZOrderChanged();
  // True when closing may go on: without changes at once, else after the save question.
  bool SaveConfirmation();
  // Writes every window's bounds, z-order and detach flag into the category "layout".
  void SaveLayout();

  bool Changed() const { return fChanged; }
  int PositionCount() const { return int(fPositions.size()); }
  TControlPosition* Position(int index) const { return fPositions.at(index).get(); }
  // The position of a section; nullptr when none.
  TControlPosition* PositionOf(const QString& section) const;
  TControlPosition* Selected() const;
  // Once the main form's close is granted, closes (such as the application's own at its end) pass.
  void AllowClose() { fCloseAllowed = true; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  IConfiguration& Config() const;
  void PositionSelected(TControlPosition* position);
  void PositionResized(TControlPosition* position);
  // Shows the selected window's values and colours the handles.
  void RefreshSelection();
  // Sets one bound (0 left, 1 top, 2 width, 3 height) of the selected window.
  void ApplyBound(int which, int value);
  void ZOrderEdited();
  void ApplyResizing();
  void SaveClick();
  void DiscardClick();
  void AutoLayoutClick();
  void ExportClick();
  void ImportClick();

  Ref<IInstanceData> fInstance;
  std::vector<std::unique_ptr<TControlPosition>> fPositions;
  QPointer<QWidget> fMainForm;
  bool fChanged = false;
  bool fFirstShow = true;
  bool fRefreshing = false;
  bool fCloseAllowed = false;

  QGroupBox* gbObjects;
  QListWidget* lbObjects;
  QGroupBox* gbPosition;
  QLineEdit *edLeft, *edTop, *edWidth, *edHeight, *edZOrder;
  TUpDown *udLeft, *udTop, *udWidth, *udHeight, *udZOrder;
  QCheckBox* cbDetach;
  QCheckBox* cbResizing;
  QPushButton *btnSave, *btnDiscard, *btnAutoLayout, *btnExport, *btnImport;
};

}  // namespace velora
