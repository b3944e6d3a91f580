// The waveform of one playlist item as a control: in the player panels, the cue editor and the
// other windows that show or edit an item's cue points. It asks the item's peak analyzer for the
// visible columns, paints them with DrawWaveform into a cached picture with the time ruler below,
// zooms in powers of two from 1 to 4096, scrolls, follows the playback position its host reports,
// and lets the user set cue points, cue-data positions and volume-envelope points with the mouse or
// by dropping cue buttons on it. GUI thread only.
#pragma once

#include <QMimeData>
#include <QWidget>
#include <functional>
#include <memory>

#include "editors/waveform/waveform_drawing.h"
#include "model/peak_analyzer.h"

class QScrollBar;
class QTimer;

namespace velora {

class ICueDataItem;
class IEnvelope;
class IEnvelopePoint;
class IPlaylistItem;
class TMessageQueue;
class IBaseMessage;

// A drag source that carries a cue position type (the cue buttons and the marker lists).
class ICueMarkerDragSource : public virtual IInterface {
public:
  static constexpr const char* IID = "{6C2F7D14-93A8-4E51-B0C6-2D8E51F4A7B3}";
  // False when no type is selected.
  virtual bool GetSelectedPositionType(TCuePositionType& oType) = 0;
};

// Inside the program a cue-marker drag carries its source on a MIME type of its own.
inline const QString kCueMarkerMimeType = QStringLiteral("application/x-velora-cue-marker");

class TCueMarkerMimeData : public QMimeData {
public:
  explicit TCueMarkerMimeData(Ref<ICueMarkerDragSource> iSource);
  const Ref<ICueMarkerDragSource>& Source() const { return fSource; }

private:
  Ref<ICueMarkerDragSource> fSource;
};

enum TWaveformHitType { htNone, htWaveform, htCuePosition, htCueData, htEnvelope, htEnvelopePoint, htTimeline };
enum TEnvelopeDirection { edAbove, edBelow };

// What lies under the pointer.
struct TWaveformHitInfo {
  int ItemIndex = 0;
  int HitX = 0, HitY = 0;
  TWaveformHitType HitType = htNone;
  int Offset = 0;  // pixels between the pointer and the hit marker or point
  TCuePositionType CuePositionType = ptCueIn;
  Ref<ICueDataItem> CueDataItem;
  TTimeValue HitPosition = 0;
  TTimeValue HitAbsolutePosition = 0;
  int HitOffset = 0;  // the scroll offset at the time of the hit
  Ref<IEnvelopePoint> EnvelopePoint;
  TEnvelopeDirection EnvelopeDirection = edAbove;
};

// The pointer's shape over what the hover hit: a marker moves sideways, an envelope line up and
// down, an envelope point any way; elsewhere the widget's own cursor.
void ShowHoverCursor(QWidget& widget, TWaveformHitType hit);

class TWaveformDisplay : public QWidget {
public:
  static constexpr int kMaxZoom = 4096;
  static constexpr TWaveformOptions kDefaultOptions = {
      woCurrentPositionLine, woCueData,        woCueDataLabel, woCueDataPosition, woFadeEnvelope,
      woVolumeEnvelope,      woTimeline,       woScrollbar,    woMouseNavigation};

  TWaveformDisplay(QWidget* parent, Ref<IInstanceData> instance);
  ~TWaveformDisplay() override;

  Ref<IPlaylistItem> Item() const { return fItem; }
  void SetItem(const Ref<IPlaylistItem>& iItem);
  TWaveformOptions Options() const { return fOptions; }
  void SetOptions(TWaveformOptions iOptions);
  TWaveformSkin& Skin() { return fSkin; }

  // iRefPoint < 0: the middle of the control; the time under the reference point stays there.
  void ZoomIn(int iRefPoint = -1);
  void ZoomOut(int iRefPoint = -1);
  void ZoomOutFull();
  int ZoomLevel() const { return fZoom; }
  int Offset() const { return fOffset; }
  // The scroll offset, clamped to 0 .. (zoom - 1) x width - 1.
  void SetOffset(int iOffset);

  // Drops the analyzer (the next data update makes a new one).
  void ReleasePeakAnalyzer();
  // Clears the analyzer's cache and its stored blocks, so that the item is analysed again.
  void ReloadWaveform();

  int PositionToX(TTimeValue iPosition) const;
  TTimeValue XToPosition(int iX) const;
  void HitTest(int iX, int iY, TWaveformHitInfo& oHit);

  QRect WaveformRect() const { return fWaveformRect; }
  QRect TimelineRect() const { return fTimelineRect; }
  QScrollBar* ScrollBar() const { return fScrollBar; }
  bool IncompleteData() const { return fIncompleteData; }
  const Ref<IPeakAnalyzer>& PeakAnalyzer() const { return fPeakAnalyzer; }
  // How often the picture was rendered (the picture is cached between renders).
  int RenderCount() const { return fRenderCount; }
  // The temporary cue position shown while a marker is dragged (-1: none).
  TTimeValue TempPosition() const { return fTempPosition; }
  const TWaveformHitInfo& HitInfo() const { return fHitInfo; }

  // Brings data and picture up to date without painting (what a paint does first).
  void UpdatePicture();
  // The position timer's work: re-render when the position line moved by a pixel.
  void PollPosition();

  std::function<void(TCuePositionType)> OnSelectCueMarker;
  std::function<void(const Ref<ICueDataItem>&)> OnSelectCueDataItem;
  std::function<TTimeValue()> OnGetPosition;
  std::function<void(TTimeValue)> OnSetPosition;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void HandleMessage(const Ref<IBaseMessage>& message);
  void UpdateLayout();
  void UpdateScrollBar();
  void ScrollBarMoved(int value);
  void UpdateData();
  void RenderPicture();
  void InvalidateData();
  void InvalidatePicture();
  TTimeValue Duration() const;
  bool Drawable() const;
  void ResetHitInfo();
  void ReleaseTemporaries();
  // The cue-marker source of a drag, when it carries one with a selected type.
  bool CueMarkerDrag(const QMimeData* mime, TCuePositionType& oType) const;
  void DragOverAt(int x, TCuePositionType type);

  Ref<IInstanceData> fInstance;
  std::unique_ptr<TMessageQueue> fMessageQueue;
  Ref<IPlaylistItem> fItem;
  Ref<IPeakAnalyzer> fPeakAnalyzer;
  bool fPlaceholderAnalyzer = false;  // the analyzer stands in for a missing width or duration
  TSingleArray fPeakData;
  int fZoom = 1;
  int fOffset = 0;
  TTimeValue fOffsetTV = 0;
  long double fResolution = 0;
  int fTotalWidth = 0;
  int fLastPaintPositionX = -1;
  TWaveformHitInfo fHitInfo;
  bool fMouseMovedWhileDown = false, fMouseDown = false, fMouseDownActivate = false;
  bool fIncompleteData = false;
  QImage fImage;
  TWaveformTimelineBitmap fTimelineImage;
  QRect fWaveformRect, fTimelineRect;
  QSize fLayoutSize;  // the size the rectangles above were laid out for
  TWaveformOptions fOptions = kDefaultOptions;
  TWaveformSkin fSkin;
  bool fDataValid = false, fImageValid = false;
  bool fPositionDragDrop = false;
  TTimeValue fTempPosition = -1;
  TCuePositionType fTempPositionType = ptCueIn;
  TTimeValue fLastDragPosition = -1;
  Ref<IEnvelope> fTempEnvelope;
  Ref<IEnvelopePoint> fTempEnvelopePoint, fOriginalTempEnvelopePoint;
  QScrollBar* fScrollBar = nullptr;
  QTimer* fPositionTimer = nullptr;
  QTimer* fBusyTimer = nullptr;
  int fRenderCount = 0;
};

}  // namespace velora
