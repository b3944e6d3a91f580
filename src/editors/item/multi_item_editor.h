// Several playlist items as stacked lanes on one time line, each shifted to where the playout would
// start it, so that the transitions between them (overlaps, start-next points, fades, overlays)
// can be seen and shaped: the heart of the mix editor. The placement of the items is a pure
// function of the lanes (CalculateWaveformOffsets); the control lays out the lanes, zooms,
// scrolls, paints through DrawWaveform and lets the user drag markers, whole items, paddings and
// offsets, snap an item's end to a ramp of the next and drop cue buttons and playlists on it.
// GUI thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "editors/waveform/waveform_display.h"
#include "editors/waveform/waveform_drawing.h"
#include "model/item_helpers.h"
#include "model/peak_analyzer.h"

class QMenu;
class QMimeData;
class QAction;
class QScrollBar;
class QTimer;

namespace velora {

class IFactoryClass;
class IPlaylist;
class IMultiPlaylist;
class IMultiPlaylistItemMetadata;
class TMessageQueue;

enum TWaveformEditorMode { wemPlaylist, wemPlaylistExpanded, wemMultiPlaylist };
enum TWaveformInfoRole { wirItem, wirMultiItem, wirSubMultiItem };

// One lane.
struct TWaveformInfo {
  Ref<IPlaylistItem> Item;
  Ref<IMultiPlaylistItemMetadata> MultiMetadata;
  TWaveformInfoRole Role = wirItem;
  bool Expanded = false;
  int Level = 0;
  TTimeValue PlaybackOffset = 0;
  Ref<IPeakAnalyzer> PeakAnalyzer;
  TSingleArray PeakData;
  bool DataValid = false, IncompleteData = true;
  QImage Image;
  bool ImageValid = false;
  TTimeValue DrawOffset = 0;
  QRect DrawRect, WaveformRect;
  int PreviousItemIndex = -1;
  TTimeValue TempPosition = -1;
  TCuePositionType TempPositionType = ptCueIn;
  TTimeValue TempOffset = 0;
  bool TempOffsetUsed = false;
  Ref<IEnvelope> TempEnvelope;
  Ref<IEnvelopePoint> TempEnvelopePoint, OriginalTempEnvelopePoint;
  TTimeValue TempPadding = -1;
};

// What the placement of one lane depends on.
struct TLaneTiming {
  TWaveformInfoRole Role = wirItem;
  TTimeValue Duration = 0;
  TTimeValue Padding = 0;       // the item's own
  TTimeValue TempPadding = -1;  // while dragged, else -1
  TCuePositions Cue{};          // effective cue positions, the dragged one in place
  TTimeValue EntryOffset = 0;   // multi-playlist entries and container tracks (dragged one in place)
  TTimeValue FadeEnd = 0;
};

struct TLanePlacement {
  std::vector<TTimeValue> Offsets;
  std::vector<int> PreviousItemIndex;
  TTimeValue FirstCueIn = 0;
  TTimeValue TotalDuration = 0;
};

// Where every lane's file start lies on the time line.
TLanePlacement CalculateWaveformOffsets(TWaveformEditorMode iMode, const std::vector<TLaneTiming>& iLanes);
// The mix point of an item in item time: its end, capped by cue-out and start-next (or the fade-out
// without a start-next), each counted when above 0 and not before the cue-in.
TTimeValue LaneMixPoint(const TCuePositions& iCue, TTimeValue iDuration);
// Round(100 x 2^zoom) pixels.
int LaneHeightForZoom(int iVerticalZoom);

class TMultiWaveformEditor : public QWidget {
public:
  static constexpr int kMinVerticalZoom = -2, kMaxVerticalZoom = 4;

  TMultiWaveformEditor(QWidget* parent, Ref<IInstanceData> instance);
  ~TMultiWaveformEditor() override;

  Ref<IPlaylist> Playlist() const { return fPlaylist; }
  // Raises "Cannot handle item %s" for an item that cannot be cued (the editor stays empty).
  void SetPlaylist(const Ref<IPlaylist>& iPlaylist);
  TWaveformEditorMode Mode() const { return fMode; }
  void SetMode(TWaveformEditorMode iMode) { fMode = iMode; }
  int ItemIndex() const { return fItemIndex; }
  void SetItemIndex(int iIndex);
  int VerticalZoom() const { return fVerticalZoom; }
  void SetVerticalZoom(int iZoom);
  TWaveformOptions Options() const { return fOptions; }
  void SetOptions(TWaveformOptions iOptions);
  TWaveformSkin& Skin(int iLevel) { return fSkin[size_t(iLevel)]; }

  std::vector<TWaveformInfo>& Info() { return fInfo; }
  TTimeValue FirstCueIn() const { return fFirstCueIn; }
  TTimeValue TotalDuration() const { return fTotalDuration; }
  long double Resolution() const { return fResolution; }
  int Offset() const { return fOffset; }
  int TotalWidth() const { return fTotalWidth; }
  int LaneHeight(int iIndex) const;
  QRect TimelineRect() const { return fTimelineRect; }
  int TitleHeight() const { return fTitleHeight; }
  int VScrollOffset() const { return fVScrollOffset; }

  void ZoomIn(int iRefPoint = -1);
  void ZoomOut(int iRefPoint = -1);
  void ZoomOutFull();
  void ZoomTo(TTimeValue iLeft, TTimeValue iRange);
  void SetOffset(int iOffset);
  void InvalidateItemData(int iIndex);
  // Offsets, total duration, timeline and scroll bars after a change of items or markers.
  void CalculateOffsets();

  int TimeToX(TTimeValue t) const;
  TTimeValue XToTime(int x) const;
  void HitTest(int iX, int iY, TWaveformHitInfo& oHit);

  // Context-menu commands on the lane of the last right press (tests call them directly).
  void SnapToRamp(int iLane, TCuePositionType iRamp);
  void RampOverlay(int iLane, TCuePositionType iRamp);
  // Runs file effect class `iClass` (an index into EffectClasses) over the in-memory audio of the
  // lane's item once the user saves the effect's settings.
  void ApplyEffect(int iLane, int iClass);
  // The registered file effect classes, as the "Effects" submenu lists them.
  const std::vector<Ref<IFactoryClass>>& EffectClasses() const { return fEffectClasses; }
  // Opens the context menu's state for a right press at (x, y) without showing it.
  void PreparePopup(int iX, int iY);
  QMenu* PopupMenu() const { return fPopup; }
  QAction* SnapAction(TCuePositionType iRamp) const { return fSnapActions[size_t(iRamp - ptRamp1)]; }
  QAction* OverlayAction(TCuePositionType iRamp) const { return fOverlayActions[size_t(iRamp - ptRamp1)]; }
  QAction* EffectsAction() const;
  // A drag over / dropped at `p` from `iSource` (the drag's source object, which offers a
  // playlist) or with `iMime` (a cue button's marker); whether it is taken. The drag events
  // call these with the event's source, data and position.
  bool DragOver(QObject* iSource, const QMimeData* iMime, QPoint p);
  bool Drop(QObject* iSource, const QMimeData* iMime, QPoint p);
  // Brings data and pictures up to date without painting.
  void UpdatePictures();

  std::function<void()> OnChange;
  std::function<void(const Ref<IPlaylist>&)> OnOpenPlaylist;
  std::function<TTimeValue()> OnGetPosition;
  std::function<void(TTimeValue)> OnSetPosition;
  std::function<void()> OnAfterOperation;
  std::function<void()> OnReloadSource;

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void HandleMessage(const Ref<IBaseMessage>& message);
  void ReleaseLanes();
  void AddLane(const Ref<IPlaylistItem>& item, TWaveformInfoRole role, const Ref<IMultiPlaylistItemMetadata>& metadata,
               int level);
  void UpdateLayout();
  void UpdateScrollBars();
  void InvalidateAll();
  void UpdateLaneData(TWaveformInfo& lane);
  void RenderLane(int index);
  void RenderTitles();
  void PollPosition();
  void PointerMoved(QPoint p, Qt::KeyboardModifiers modifiers, bool leftDown);
  TTimeValue LanePadding(const TWaveformInfo& lane) const;
  bool CueMarkerDrag(const QMimeData* mime, TCuePositionType& oType) const;
  bool OffersPlaylist(QObject* iSource) const;

  Ref<IInstanceData> fInstance;
  std::unique_ptr<TMessageQueue> fMessageQueue;
  Ref<IPlaylist> fPlaylist;
  std::vector<TWaveformInfo> fInfo;
  std::array<TWaveformSkin, 2> fSkin;
  TWaveformEditorMode fMode = wemPlaylistExpanded;
  TWaveformOptions fOptions;
  int fItemIndex = -1;
  TTimeValue fFirstCueIn = 0;
  long double fResolution = 1;
  TTimeValue fTotalDuration = 0;
  int fTotalWidth = 0;
  int fOffset = 0;
  TTimeValue fCurrentPlaybackPosition = -1;
  TWaveformTimelineBitmap fTimelineImage;
  QRect fTimelineRect;
  bool fTimelineImageValid = false;
  QImage fTitleImage;
  int fTitleHeight = 0;
  bool fTitleImageValid = false;
  int fWaveformAreaHeight = 0, fWaveformAreaOffset = 0, fWaveformTotalHeight = 0;
  int fVScrollOffset = 0;
  int fVerticalZoom = 0;
  int fLastWidth = 0;
  bool fReleasing = false;
  TWaveformHitInfo fHitInfo, fPopupHitInfo;
  bool fMouseDown = false, fMouseMoved = false;
  Qt::KeyboardModifiers fPressModifiers;
  QPoint fLastMouse;
  Ref<IPlaylistItem> fPopupNextItem;
  int fLastPaintPositionX = -1;
  TTimeValue fLastDragPosition = -1;
  QScrollBar *fHScroll = nullptr, *fVScroll = nullptr;
  QTimer *fPositionTimer = nullptr, *fBusyTimer = nullptr;
  QMenu* fPopup = nullptr;
  QMenu* fEffectsMenu = nullptr;
  std::array<QAction*, 3> fSnapActions{}, fOverlayActions{};
  std::vector<Ref<IFactoryClass>> fEffectClasses;
};

}  // namespace velora
