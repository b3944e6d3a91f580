// The marker panel of the cue editors: one 36-pixel row per cue position type of an item, each
// with the marker's colour, name and position and six buttons (minus, plus, AUTO, SET, clear,
// TEST). The panel edits the item's cue positions itself and leaves playback to its host through
// the On... events. A row dragged onto a waveform display places that marker where it lands.
#pragma once

#include <QIcon>
#include <QScrollArea>
#include <array>
#include <functional>
#include <memory>

#include "editors/waveform/waveform_display.h"
#include "framework/command_words.h"
#include "framework/time_values.h"

namespace velora {

class IPlaylistItem;
class TVCLMessageQueue;
class TCueMarkerTreeView;

using TCuePositionTypes = TSet<TCuePositionType>;

enum TCueButtonType { btMinus, btPlus, btAuto, btSet, btClear, btTest };
inline constexpr int kCueButtonTypeCount = 6;

// The arrow buttons' and the wheel's step: 0.01 s, 0.1 s with Shift, 1.0 s with Ctrl (Ctrl wins).
TTimeValue CueMarkerStep(Qt::KeyboardModifiers modifiers);

// One painted push button of a marker row.
class TCueButton : public QWidget {
 public:
  TCueButton(QWidget* parent, TCuePositionType positionType, TCueButtonType buttonType);
  TCuePositionType PositionType() const { return fPositionType; }
  TCueButtonType ButtonType() const { return fButtonType; }
  QString Caption() const { return fCaption; }
  void SetCaption(const QString& caption) { fCaption = caption; }
  void SetIcon(const QIcon& icon);
  bool UnderMouse() const { return fHover; }
  // The left-hand edge in a panel of width `width` (see the table in the source).
  static int LeftEdge(TCueButtonType type, int width);
  static int Width(TCueButtonType type);

  std::function<void(Qt::MouseButton, Qt::KeyboardModifiers)> OnPress;
  std::function<void()> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  TCuePositionType fPositionType;
  TCueButtonType fButtonType;
  QString fCaption;
  QIcon fIcon;
  QIcon fDisabledIcon;
  bool fHover = false;
  bool fLeftDown = false;
};

class TCueMarkerTreeView : public QScrollArea {
 public:
  static constexpr int kRowHeight = 36;

  TCueMarkerTreeView(QWidget* owner, TCuePositionTypes filter, Ref<IInstanceData> instance);
  ~TCueMarkerTreeView() override;

  const Ref<IPlaylistItem>& Item() const { return fItem; }
  void SetItem(const Ref<IPlaylistItem>& item);
  TCuePositionTypes Filter() const { return fFilter; }
  bool HasAutoCueEngine() const { return fHasAutoCueEngine; }

  // The focused row's type; false when no row is focused.
  bool GetSelectedPositionType(TCuePositionType& oType) const;
  // Focuses and selects the row of that type (a hidden one too) and scrolls it into view.
  void SelectPositionType(TCuePositionType type);
  // Runs one button on the focused row with the given shift keys.
  void ExecuteButton(TCueButtonType button, Qt::KeyboardModifiers modifiers);

  TCueButton* Button(TCuePositionType type, TCueButtonType button) const;
  // The row's rectangle in the panel's rows widget (empty for a hidden row).
  QRect RowRect(TCuePositionType type) const;
  QWidget* Rows() const { return fRows; }
  // What the drag of a row carries.
  const Ref<ICueMarkerDragSource>& DragSource() const { return fDragSource; }

  std::function<TTimeValue()> OnGetPosition;
  std::function<void(TTimeValue)> OnSetPosition;
  std::function<void(TTimeValue)> OnCueModeOn;
  std::function<void()> OnSetLoopMode;
  std::function<void(TTimeValue)> OnPlayFromPosition;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  friend class TCueMarkerRows;
  void UpdateButtons();
  void LayoutRows();
  void PaintRows(QPainter& painter, const QRect& clip);
  int RowAt(int y) const;
  void RowPressed(int row, QMouseEvent* event);
  void RowMoved(QMouseEvent* event);
  void RowDoubleClicked(int row, Qt::KeyboardModifiers modifiers);
  void AskPosition(TCuePositionType type);
  void SetFocusedRow(int row);
  TTimeValue Position(TCuePositionType type) const;

  Ref<IInstanceData> fInstance;
  std::unique_ptr<TVCLMessageQueue> fMessageQueue;
  Ref<IPlaylistItem> fItem;
  std::array<std::array<TCueButton*, kCueButtonTypeCount>, 16> fButtons{};
  QWidget* fRows = nullptr;
  bool fHasAutoCueEngine = false;
  TCuePositionTypes fFilter;
  int fFocusedRow = -1;
  // The shift keys of the last press on a button, which its click acts with.
  Qt::KeyboardModifiers fMouseShiftState;
  QPoint fDragStart;
  bool fDragArmed = false;
  Ref<ICueMarkerDragSource> fDragSource;
};

}  // namespace velora
