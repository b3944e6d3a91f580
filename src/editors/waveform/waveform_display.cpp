/*
 * Draws a playlist item's waveform with markers, envelope and ruler, and lets the mouse scroll,
 * seek and edit. Painting is lazy: changes clear fDataValid or fImageValid and call update(), and
 * the next paintEvent runs UpdatePicture, which reads peaks and renders fImage as needed. A press
 * stores its HitTest result in fHitInfo, and moves and the release act on that stored hit.
 * Envelope edits, and cue positions without woLiveUpdate, are previewed in the fTemp fields and
 * reach the item on release. PositionToX and XToPosition convert between time and columns, using
 * the shared fZoom and fOffset.
 */
#include "editors/waveform/waveform_display.h"

#include <QDateTime>
#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "gui/progress_bar_drawing.h"
#include "model/cue_data.h"
#include "model/envelope.h"
#include "model/item_helpers.h"
#include "model/playlist_item.h"

namespace velora {

// The receiver takes the source out of this object with a dynamic_cast (see CueMarkerDrag), so
// such a drag works only within the process; the data set here merely labels the format.
TCueMarkerMimeData::TCueMarkerMimeData(Ref<ICueMarkerDragSource> iSource) : fSource(std::move(iSource)) {
  setData(kCueMarkerMimeType, QByteArray());
}

void ShowHoverCursor(QWidget& widget, TWaveformHitType hit) {
  switch (hit) {
    case htCuePosition:
    case htCueData:
      widget.setCursor(Qt::SplitHCursor);
      break;
    case htEnvelope:
      widget.setCursor(Qt::SizeVerCursor);
      break;
    case htEnvelopePoint:
      widget.setCursor(Qt::SizeAllCursor);
      break;
    default:
      // Hands the choice back to the parent's cursor, so plain waveform, ruler and empty areas
      // show no editing shape.
      widget.unsetCursor();
      break;
  }
}

TWaveformDisplay::TWaveformDisplay(QWidget* parent, Ref<IInstanceData> instance)
    : QWidget(parent), fInstance(std::move(instance)) {
  // Without a dispatcher fMessageQueue stays null, which is why the other methods test it before
  // observing anything.
  if (IMessageDispatcher* dispatcher = fInstance ? fInstance->GetMessageDispatcher() : nullptr) {
    fMessageQueue = std::make_unique<TVCLMessageQueue>(*dispatcher, QStringLiteral("TWaveformDisplay"));
    fMessageQueue->SetHandlers([this](const Ref<IBaseMessage>& message) { HandleMessage(message); }, nullptr);
  }
  if (auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance))
    if (Ref<IConfiguration> config = services->GetConfig())
      fSkin.LoadSkin(*config, ccSkin, {QStringLiteral("Waveform")}, QString());
  setFocusPolicy(Qt::StrongFocus);
  // Move events must arrive with no button held, or mouseMoveEvent could not show the hover
  // cursor.
  setMouseTracking(true);
  setAcceptDrops(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Has to exist before UpdateLayout and UpdateScrollBar run below, as both dereference it.
  fScrollBar = new QScrollBar(Qt::Horizontal, this);
  fScrollBar->setFocusPolicy(Qt::NoFocus);
  connect(fScrollBar, &QScrollBar::valueChanged, this, [this](int value) { ScrollBarMoved(value); });
  fPositionTimer = new QTimer(this);
  // Runs for the widget's whole life; PollPosition repaints only when the play position has
  // reached another column, so an idle tick costs little.
  fPositionTimer->setInterval(50);
  connect(fPositionTimer, &QTimer::timeout, this, [this] { PollPosition(); });
  fPositionTimer->start();
  fBusyTimer = new QTimer(this);
  fBusyTimer->setInterval(50);
  // UpdateData starts this while peaks are incomplete. A tick repaints to turn the busy indicator
  // and does not itself ask for the peaks again.
  connect(fBusyTimer, &QTimer::timeout, this, [this] { update(); });
  UpdateLayout();
  UpdateScrollBar();
}

TWaveformDisplay::~TWaveformDisplay() {
  fPositionTimer->stop();
  if (fMessageQueue && fItem) fMessageQueue->EndObserve(fItem);
  // Goes before the queue's reset, because ending the analyzer's observation still needs the
  // queue.
  ReleasePeakAnalyzer();
  fMessageQueue.reset();
}

// ---- item, options, analyzer ----

TTimeValue TWaveformDisplay::Duration() const { return fItem ? fItem->GetDuration() : 0; }

// Stricter than having a duration: an item that is not cueable offers no hit targets and gets an
// empty ruler, although UpdateData still reads its peaks.
bool TWaveformDisplay::Drawable() const { return fItem && fItem->IsCueable() && fItem->GetDuration() > 0; }

void TWaveformDisplay::ResetHitInfo() {
  fHitInfo.HitType = htNone;
  fHitInfo.CueDataItem = nullptr;
  fHitInfo.EnvelopePoint = nullptr;
}

void TWaveformDisplay::ReleaseTemporaries() {
  fTempEnvelope = nullptr;
  fTempEnvelopePoint = nullptr;
  fOriginalTempEnvelopePoint = nullptr;
}

void TWaveformDisplay::SetItem(const Ref<IPlaylistItem>& iItem) {
  // Setting the same item again keeps zoom and scroll position; ReloadWaveform is the way to have
  // its peaks read afresh.
  if (iItem == fItem) return;
  // The old item and its analyzer leave the queue while their references are still held, before
  // fItem is replaced.
  if (fMessageQueue && fItem) fMessageQueue->EndObserve(fItem);
  ReleasePeakAnalyzer();
  fBusyTimer->stop();
  // A drag under way belongs to the old item.
  ResetHitInfo();
  fMouseMovedWhileDown = false;
  fMouseDown = false;
  // -1 means that no preview marker is shown.
  fTempPosition = -1;
  ReleaseTemporaries();
  fItem = iItem;
  fPeakData.assign(size_t(std::max(width(), 0)), 0.f);
  if (fMessageQueue && fItem) fMessageQueue->BeginObserve(fItem);
  fOffset = 0;
  fZoom = 1;
  fTotalWidth = width();
  UpdateScrollBar();
  InvalidateData();
  update();
}

void TWaveformDisplay::SetOptions(TWaveformOptions iOptions) {
  if (iOptions == fOptions) return;
  fOptions = iOptions;
  UpdateScrollBar();
  UpdateLayout();
  InvalidatePicture();
  update();
}

void TWaveformDisplay::ReleasePeakAnalyzer() {
  // UpdateData puts only an item's own analyzer under observation, never the placeholder, so the
  // flag decides whether there is an observation to end.
  if (fPeakAnalyzer && !fPlaceholderAnalyzer && fMessageQueue) fMessageQueue->EndObserve(fPeakAnalyzer);
  fPeakAnalyzer = nullptr;
  fPlaceholderAnalyzer = false;
}

void TWaveformDisplay::ReloadWaveform() {
  if (fItem && fPeakAnalyzer) {
    // The cache is cleared while the analyzer is still held. With the pointer then null, the next
    // UpdateData creates a new analyzer instead of asking the old one.
    fPeakAnalyzer->ClearCache();
    ReleasePeakAnalyzer();
  }
  InvalidateData();
  update();
}

void TWaveformDisplay::HandleMessage(const Ref<IBaseMessage>& message) {
  // A message from the item redraws from the peaks already read; MSG_DATA_READY below makes the
  // next paint ask the analyzer again.
  if (fItem && message->GetSender() == fItem->GetObjectID()) {
    InvalidatePicture();
    update();
  }
  if (message->GetMessageType() == MSG_DATA_READY) {
    InvalidateData();
    update();
  }
}

// Enough for a full refresh, because UpdateData ends by invalidating the picture as well. Clearing
// fImageValid alone keeps the peaks.
void TWaveformDisplay::InvalidateData() { fDataValid = false; }
void TWaveformDisplay::InvalidatePicture() { fImageValid = false; }

// ---- coordinates, zoom, scrolling ----

int TWaveformDisplay::PositionToX(TTimeValue iPosition) const {
  const TTimeValue duration = Duration();
  // -1 also stands for "no column" here, and positions left of the visible part come out negative
  // too, so callers that look for a marker test for x >= 0.
  if (!fItem || duration <= 0 || iPosition > duration) return -1;
  // With width 800, zoom 2, offset 300 and duration 100, position 50 lies at 0.5 * 1600 - 300 =
  // 500.
  return int(std::trunc(iPosition / duration * (double(width()) * fZoom) - fOffset));
}

TTimeValue TWaveformDisplay::XToPosition(int iX) const {
  if (!fItem || width() <= 0) return 0;
  // The inverse of PositionToX: column 500 in its example gives 100 * 800 / 1600 = 50. Columns
  // outside the widget are not clamped, so the drag code clamps the result to the item's duration.
  return Duration() * (iX + fOffset) / (double(width()) * fZoom);
}

void TWaveformDisplay::SetOffset(int iOffset) {
  // fOffset counts columns of the zoomed picture. At width 800 and zoom 2 it ranges from 0 to 799;
  // at zoom 1 everything fits and it stays 0.
  fOffset = fZoom <= 1 ? 0 : std::clamp(iOffset, 0, std::max((fZoom - 1) * width() - 1, 0));
}

void TWaveformDisplay::ZoomIn(int iRefPoint) {
  if (!fItem || fZoom >= kMaxZoom) return;
  const int x = iRefPoint < 0 ? width() / 2 : std::clamp(iRefPoint, 0, std::max(width() - 1, 0));
  // The time under the pointer is taken at the old zoom so that it can be put back under the same
  // column. With width 800, duration 100, zoom 1 and x 200 it is 25; at zoom 2 that lies at column
  // 400, so the offset becomes 200.
  const TTimeValue t = XToPosition(x);
  fZoom *= 2;
  SetOffset(PositionToX(t) + fOffset - x);
  UpdateScrollBar();
  InvalidateData();
  update();
}

void TWaveformDisplay::ZoomOut(int iRefPoint) {
  if (!fItem || fZoom <= 1) return;
  const int x = iRefPoint < 0 ? width() / 2 : std::clamp(iRefPoint, 0, std::max(width() - 1, 0));
  const TTimeValue t = XToPosition(x);
  fZoom /= 2;
  // PositionToX still subtracts the old offset, so adding fOffset gives the column in the whole
  // zoomed picture, and taking x away gives the new offset.
  SetOffset(PositionToX(t) + fOffset - x);
  UpdateScrollBar();
  InvalidateData();
  update();
}

void TWaveformDisplay::ZoomOutFull() {
  if (!fItem || fZoom <= 1) return;
  fZoom = 1;
  SetOffset(0);
  UpdateScrollBar();
  InvalidateData();
  update();
}

void TWaveformDisplay::UpdateScrollBar() {
  // Setting range and value would otherwise emit valueChanged and come back through ScrollBarMoved
  // in the middle of the update.
  const QSignalBlocker block(fScrollBar);
  fScrollBar->setVisible(fOptions.Contains(woScrollbar));
  // The bar's maximum is the largest offset; the page is one control width.
  if (!fItem || fZoom <= 1) {
    fScrollBar->setRange(0, 0);
    fScrollBar->setValue(0);
    fScrollBar->setEnabled(false);
    return;
  }
  fScrollBar->setRange(0, std::max((fZoom - 1) * width() - 1, 0));
  fScrollBar->setPageStep(std::max(width(), 1));
  fScrollBar->setSingleStep(1);
  fScrollBar->setValue(fOffset);
  fScrollBar->setEnabled(true);
}

void TWaveformDisplay::ScrollBarMoved(int value) {
  if (value == fOffset) return;
  SetOffset(value);
  {
    const QSignalBlocker block(fScrollBar);
    // SetOffset may have clamped the value, so the bar is put back in step with the offset really
    // used, with signals blocked to avoid a second call.
    fScrollBar->setValue(fOffset);
  }
  InvalidateData();
  update();
}

// ---- layout, data, picture ----

void TWaveformDisplay::UpdateLayout() {
  // Remembered so that resizeEvent can tell a real change of size from a repeated event.
  fLayoutSize = size();
  const int w = width();
  const int barHeight = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  // From top to bottom the widget holds waveform, ruler and scroll bar; the height of the last two
  // is taken off only when their options are set, and max() keeps a very low widget from getting a
  // negative height.
  int pictureHeight = height() - (fOptions.Contains(woScrollbar) ? barHeight : 0);
  fTimelineImage.SetWidth(w);
  const int rulerHeight = fOptions.Contains(woTimeline) ? fTimelineImage.AdjustHeight(fSkin) : 0;
  pictureHeight = std::max(pictureHeight - rulerHeight, 0);
  fWaveformRect = QRect(0, 0, w, pictureHeight);
  fTimelineRect = QRect(0, pictureHeight, w, rulerHeight);
  fScrollBar->setGeometry(0, height() - barHeight, w, barHeight);
}

void TWaveformDisplay::UpdateData() {
  const int w = width();
  // One value for each column, reset to zero. RenderPicture draws only when this count equals the
  // image width, so the size has to follow every change of width.
  fPeakData.assign(size_t(std::max(w, 0)), 0.f);
  const TTimeValue duration = Duration();
  if (fItem && w > 0 && duration > 0) {
    // The stand-in analyzer of an item without width or duration gives way to the item's own as
    // soon as both are there, or the picture would keep its full-scale columns.
    if (!fPeakAnalyzer || fPlaceholderAnalyzer) {
      ReleasePeakAnalyzer();
      fPeakAnalyzer = CreatePeakAnalyzer(fInstance, fItem);
      if (fMessageQueue && fPeakAnalyzer) fMessageQueue->BeginObserve(fPeakAnalyzer);
    }
    // Start time of the visible part and columns per unit of time. With width 800, zoom 2, offset
    // 400 and duration 200 the start is 200 * 400 / 1600 = 50 and the resolution 1600 / 200 = 8.
    fOffsetTV = duration * fOffset / (double(w) * fZoom);
    fResolution = (long double)w * fZoom / duration;
    // False means the peaks are not all there yet: what came is drawn under the busy indicator,
    // and a later MSG_DATA_READY has them read again.
    fIncompleteData = !fPeakAnalyzer->GetData(fOffsetTV, double(fResolution), fPeakData);
  } else {
    fIncompleteData = false;
    ReleasePeakAnalyzer();
    fPeakAnalyzer = CreateObject<TDummyPeakAnalyzer>(fInstance);
    // Marks the analyzer for replacement as soon as the item has a duration and the widget a
    // width.
    fPlaceholderAnalyzer = true;
    fPeakAnalyzer->GetData(0, 1, fPeakData);
  }
  if (fIncompleteData) {
    if (!fBusyTimer->isActive()) fBusyTimer->start();
  } else {
    fBusyTimer->stop();
  }
  UpdateLayout();
  InvalidatePicture();
}

void TWaveformDisplay::RenderPicture() {
  // Without a callback the position is -1, which the ruler also receives when the position line is
  // switched off.
  const TTimeValue position = OnGetPosition ? OnGetPosition() : -1;
  if (fOptions.Contains(woTimeline)) {
    if (!Drawable())
      fTimelineImage.DrawEmpty(fSkin, false);
    else
      fTimelineImage.DrawTimeline(fSkin, fResolution, fOffset,
                                  fOptions.Contains(woCurrentPositionLine) ? position : -1, 0);
  }
  if (fImage.size() != fWaveformRect.size()) fImage = QImage(fWaveformRect.size(), QImage::Format_RGB32);
  // Skips drawing when the widget has no area or the peaks were read for another width, since
  // DrawWaveform gets one peak for each image column.
  if (!fImage.isNull() && qsizetype(fPeakData.size()) == fImage.width()) {
    QPainter painter(&fImage);
    DrawWaveform(fInstance, painter, QRect(QPoint(0, 0), fImage.size()), fOptions, fSkin, fItem, fOffsetTV,
                 fResolution, position, hasFocus(), fTempPosition, fTempPositionType, fTempEnvelope, fPeakData);
  }
  // PollPosition compares against this column, so it has to be the one that belongs to the
  // position just drawn.
  fLastPaintPositionX = PositionToX(position);
  ++fRenderCount;
}

void TWaveformDisplay::UpdatePicture() {
  // Data comes first because UpdateData clears fImageValid; in the other order the new peaks would
  // not be drawn until the next paint.
  if (!fDataValid) {
    UpdateData();
    fDataValid = true;
  }
  if (!fImageValid) {
    RenderPicture();
    fImageValid = true;
  }
}

void TWaveformDisplay::PollPosition() {
  if (!OnGetPosition) return;
  // Compares columns and not times: when a whole item of 800 seconds is shown 800 columns wide,
  // playback causes about one redraw a second despite the 50 ms polling.
  if (PositionToX(OnGetPosition()) != fLastPaintPositionX) {
    InvalidatePicture();
    update();
  }
}

void TWaveformDisplay::paintEvent(QPaintEvent*) {
  UpdatePicture();
  QPainter painter(this);
  if (!fIncompleteData || fImage.isNull()) {
    painter.drawImage(0, 0, fImage);
  } else {
    // One and a half turns per second over a copy, so the cached picture stays clean.
    QImage buffer = fImage.copy();
    QPainter overlay(&buffer);
    const double seconds = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const double turns = seconds * 1.5;
    // One of twelve positions: at 10.5 seconds there have been 15.75 turns, and 0.75 * 12 gives
    // step 9.
    const int step = int(std::trunc((turns - std::floor(turns)) * 12)) % 12;
    DrawBusyIndicator(overlay, buffer.rect().center(), buffer.height() / 8, step);
    overlay.end();
    painter.drawImage(0, 0, buffer);
  }
  if (fTimelineRect.height() >= 1 && !fTimelineImage.Image().isNull())
    painter.drawImage(fTimelineRect.topLeft(), fTimelineImage.Image());
}

void TWaveformDisplay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int offset = fOffset;
  // The largest offset depends on the width, so a narrower widget may have to pull the offset
  // back. Such a change needs new peaks even when the layout size is the same, hence the
  // comparison below.
  SetOffset(fOffset);
  UpdateScrollBar();
  // A hidden widget gets a resize event at the size it already has with each picture taken of it
  // (and when first shown): reading the peaks again there would redo the work, and the picture
  // could then show another state (data complete meanwhile) than the one last read.
  if (event->size() == fLayoutSize && fOffset == offset) return;
  UpdateLayout();
  InvalidateData();
}

void TWaveformDisplay::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  InvalidatePicture();
  update();
}

void TWaveformDisplay::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  InvalidatePicture();
  update();
}

// ---- hit testing and mouse editing ----

void TWaveformDisplay::HitTest(int iX, int iY, TWaveformHitInfo& oHit) {
  oHit.CueDataItem = nullptr;
  oHit.EnvelopePoint = nullptr;
  oHit.ItemIndex = 0;
  oHit.Offset = 0;
  if (!Drawable()) {
    oHit.HitType = htNone;
    return;
  }
  oHit.HitX = iX;
  oHit.HitY = iY;
  oHit.HitPosition = XToPosition(iX);
  if (fTimelineRect.contains(iX, iY)) {
    oHit.HitType = htTimeline;
    return;
  }
  if (!fWaveformRect.contains(iX, iY)) {
    oHit.HitType = htNone;
    return;
  }
  const TTimeValue duration = Duration();
  // Held to the end of the test, so envelope, cue positions and cue data are read from one state
  // of the item.
  TReadScope read(*fItem);
  Ref<IEnvelope> envelope = fItem->GetVolumeEnvelope();
  // The envelope line's distance from the centre in pixels. It can be grabbed on both sides: with
  // a picture 100 high and e = 20, at y 30 and y 70.
  const int e = envelope ? DbToEnvelopeOffset(fWaveformRect, envelope->GetValueAtPosition(oHit.HitPosition, duration)) : 0;
  const int centre = int(std::trunc(fWaveformRect.height() / 2.0 + fWaveformRect.top()));
  // Remembers the half that was grabbed, because turning a y back into decibels during the drag
  // depends on it.
  const TEnvelopeDirection direction = iY >= centre ? edBelow : edAbove;
  TCuePositions cue{};
  for (int t = 0; t <= ptAnchor; ++t) cue[t] = fItem->GetCuePosition(TCuePositionType(t));
  // The offset is the marker's x minus the pointer's, so a drag keeps the grip where it was taken.
  const auto near = [&](int x, int tolerance) { return x >= 0 && std::abs(iX - x) <= tolerance; };
  // Exact hits on any kind of target come before those one pixel off. With a cue marker at 100 and
  // an envelope point at 101, a click at 100 away from the envelope line takes the marker,
  // although points are tested first within a pass.
  for (const int tolerance : {0, 1}) {
    if (fOptions.Contains(woVolumeEnvelope) && envelope) {
      TReadScope readEnvelope(*envelope);
      for (int i = 0; i < envelope->GetCount(); ++i) {
        Ref<IEnvelopePoint> point = envelope->GetItem(i);
        const int x = PositionToX(point->GetPosition());
        // Points are matched by column alone, so a point can be grabbed at any height of the
        // waveform.
        if (!near(x, tolerance)) continue;
        oHit.HitType = htEnvelopePoint;
        oHit.EnvelopePoint = point;
        oHit.Offset = x - iX;
        oHit.EnvelopeDirection = direction;
        return;
      }
      if (std::abs(iY - (centre - e)) <= tolerance || std::abs(iY - (centre + e)) <= tolerance) {
        oHit.HitType = htEnvelope;
        oHit.EnvelopeDirection = direction;
        return;
      }
    }
    for (int t = 0; t <= ptAnchor; ++t) {
      // A cue position of 0 counts as unset and has no line to grab; cue-in, fade-out and cue-out
      // are handled at the edges further down.
      if (!(cue[t] > 0)) continue;
      const int x = PositionToX(cue[t]);
      if (!near(x, tolerance)) continue;
      oHit.HitType = htCuePosition;
      oHit.CuePositionType = TCuePositionType(t);
      oHit.Offset = x - iX;
      return;
    }
    if (fOptions.Contains(woCueData))
      if (Ref<ICueData> cueData = fItem->GetCueData()) {
        TReadScope readCueData(*cueData);
        for (int i = 0; i < cueData->GetCount(); ++i) {
          Ref<ICueDataItem> entry = cueData->GetItem(i);
          const int x = entry ? PositionToX(entry->GetPosition()) : -1;
          if (!near(x, tolerance)) continue;
          oHit.HitType = htCueData;
          oHit.CueDataItem = entry;
          oHit.Offset = x - iX;
          return;
        }
      }
  }
  // Unset edge markers are grabbed at the edges of the picture.
  const int w = width();
  if (fOffset == 0 && iX <= 1 && cue[ptCueIn] == 0) {
    oHit.HitType = htCuePosition;
    oHit.CuePositionType = ptCueIn;
    // Makes the drag start from column 0 wherever in the two edge columns the press was.
    oHit.Offset = -iX;
    return;
  }
  if (iX >= w - 2 && PositionToX(duration) == w) {
    // Fade-out is offered before cue-out, so with both unset a drag from the right edge sets the
    // fade-out first, and the cue-out can be pulled from there once the fade-out is set.
    for (const TCuePositionType type : {ptFadeOut, ptCueOut})
      if (cue[type] == 0) {
        oHit.HitType = htCuePosition;
        oHit.CuePositionType = type;
        // With width 800 and a press at 798 the offset is 1, so the marker starts from the last
        // column, 799.
        oHit.Offset = w - iX - 1;
        return;
      }
  }
  oHit.HitType = htWaveform;
  oHit.HitOffset = fOffset;
}

void TWaveformDisplay::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const bool readOnly = fOptions.Contains(woReadOnly);
  if (readOnly && !fOptions.Contains(woMouseNavigation)) return;
  fMouseDownActivate = !hasFocus();
  if (fMouseDownActivate) setFocus(Qt::MouseFocusReason);
  const QPoint p = event->position().toPoint();
  HitTest(p.x(), p.y(), fHitInfo);
  fMouseDown = true;
  fMouseMovedWhileDown = false;
  if (readOnly) return;
  switch (fHitInfo.HitType) {
    case htCuePosition:
      // With woLiveUpdate the item itself changes during the drag, so no preview position is
      // needed.
      if (!fOptions.Contains(woLiveUpdate)) {
        fTempPosition = fHitInfo.HitPosition;
        fTempPositionType = fHitInfo.CuePositionType;
      }
      if (OnSelectCueMarker) OnSelectCueMarker(fHitInfo.CuePositionType);
      break;
    case htCueData:
      if (OnSelectCueDataItem) OnSelectCueDataItem(fHitInfo.CueDataItem);
      break;
    case htEnvelope: {
      Ref<IEnvelope> envelope = fItem->GetVolumeEnvelope();
      // The drag works on a clone, so the item's envelope stays as it is until the release. The
      // point added here is the one that moves.
      fTempEnvelope = std::dynamic_pointer_cast<IEnvelope>(envelope->Clone());
      if (fTempEnvelope)
        fTempEnvelopePoint = fTempEnvelope->AddPoint(
            fHitInfo.HitPosition, float(EnvelopeOffsetToDb(fWaveformRect, fHitInfo.HitY, fHitInfo.EnvelopeDirection == edBelow)),
            QString());
      InvalidatePicture();
      break;
    }
    case htEnvelopePoint: {
      Ref<IEnvelope> envelope = fItem->GetVolumeEnvelope();
      // Keeps the envelope unchanged between cloning and looking up the index, which serves to
      // find the clone's counterpart of the grabbed point.
      TReadScope read(*envelope);
      fTempEnvelope = std::dynamic_pointer_cast<IEnvelope>(envelope->Clone());
      fOriginalTempEnvelopePoint = fHitInfo.EnvelopePoint;
      const int index = envelope->IndexOf(fHitInfo.EnvelopePoint);
      if (fTempEnvelope && index >= 0) fTempEnvelopePoint = fTempEnvelope->GetItem(index);
      break;
    }
    default:
      break;
  }
  update();
}

void TWaveformDisplay::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  if (fOptions.Contains(woReadOnly)) return;
  const QPoint p = event->position().toPoint();
  const bool leftDown = fMouseDown && (event->buttons() & Qt::LeftButton);
  if (!leftDown) {
    TWaveformHitInfo hover;
    HitTest(p.x(), p.y(), hover);
    ShowHoverCursor(*this, hover.HitType);
    return;
  }
  if (!fMouseMovedWhileDown) {
    // A move event at the very pixel of the press does not begin a drag, so mouseReleaseEvent can
    // still treat it as a click.
    if (p.x() == fHitInfo.HitX && p.y() == fHitInfo.HitY) return;
    fMouseMovedWhileDown = true;
  }
  if (!fItem) return;
  const TTimeValue duration = Duration();
  switch (fHitInfo.HitType) {
    case htWaveform:
      if (fOptions.Contains(woMouseNavigation)) {
        // Keeps the time that was grabbed under the pointer, by the same arithmetic as zooming.
        SetOffset(PositionToX(fHitInfo.HitPosition) + fOffset - p.x());
        UpdateScrollBar();
        InvalidateData();
        update();
      }
      break;
    case htCuePosition: {
      // Leaving the waveform area gives 0, the unset value, so dragging a marker out and releasing
      // it there removes it.
      const TTimeValue position = fWaveformRect.contains(p)
                                      ? std::clamp(XToPosition(p.x() + fHitInfo.Offset), TTimeValue(0), duration)
                                      : TTimeValue(0);
      if (fOptions.Contains(woLiveUpdate)) {
        fItem->SetCuePosition(fHitInfo.CuePositionType, position);
      } else {
        fTempPosition = position;
        fTempPositionType = fHitInfo.CuePositionType;
        InvalidateData();
      }
      InvalidatePicture();
      update();
      break;
    }
    case htCueData:
      // Unlike cue positions, a cue data entry is moved directly, with or without woLiveUpdate.
      if (fHitInfo.CueDataItem)
        fHitInfo.CueDataItem->SetPosition(
            std::clamp(XToPosition(p.x() + fHitInfo.Offset), TTimeValue(0), duration));
      InvalidatePicture();
      update();
      break;
    case htEnvelope:
    case htEnvelopePoint: {
      if (!fTempEnvelope || !fTempEnvelopePoint) break;
      const int x = std::clamp(p.x() + fHitInfo.Offset, 0, std::max(width() - 1, 0));
      const int top = fWaveformRect.top(), bottom = fWaveformRect.top() + fWaveformRect.height();
      int y = p.y();
      // A small overshoot snaps to the edge, which makes the extreme values easy to reach. With
      // top 0 and bottom 100, y -3 becomes 0 and y 103 becomes 99, while -6 or 105 counts as
      // outside.
      if (y >= top - 5 && y <= top) y = top;
      if (y >= bottom - 1 && y <= bottom + 4) y = bottom - 1;
      const bool inside = fTempEnvelope->Contains(fTempEnvelopePoint);
      if (y < top || y > bottom - 1) {
        // Dragging a point out takes it off the preview, and coming back in with the same drag
        // adds it again. The release looks at whether it is contained to decide if it is deleted.
        if (inside) fTempEnvelope->Remove(fTempEnvelopePoint);
      } else {
        if (!inside) fTempEnvelope->Add(fTempEnvelopePoint);
        fTempEnvelopePoint->SetPosition(std::clamp(XToPosition(x), TTimeValue(0), duration));
        fTempEnvelopePoint->SetValue(
            float(EnvelopeOffsetToDb(fWaveformRect, y, fHitInfo.EnvelopeDirection == edBelow)));
        // The envelope keeps a sorted copy that does not notice changes made on the point itself.
        fTempEnvelope->Invalidate();
      }
      InvalidatePicture();
      update();
      break;
    }
    default:
      break;
  }
}

void TWaveformDisplay::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !fMouseDown) return;
  fMouseDown = false;
  if (fOptions.Contains(woReadOnly)) return;
  unsetCursor();
  const QPoint p = event->position().toPoint();
  if (fItem) {
    switch (fHitInfo.HitType) {
      case htCuePosition:
        if (fMouseMovedWhileDown) {
          // With woLiveUpdate the moves have already written the position to the item.
          if (!fOptions.Contains(woLiveUpdate)) fItem->SetCuePosition(fHitInfo.CuePositionType, fTempPosition);
          if (fOptions.Contains(woCueDataTest) && OnSetPosition)
            OnSetPosition(fItem->GetCuePosition(fHitInfo.CuePositionType));
        }
        break;
      case htEnvelopePoint:
        if (fTempEnvelope && fTempEnvelopePoint && fOriginalTempEnvelopePoint) {
          // The point was dragged out of the picture, so its original is deleted from the item's
          // envelope.
          if (!fTempEnvelope->Contains(fTempEnvelopePoint))
            fItem->GetVolumeEnvelope()->Remove(fOriginalTempEnvelopePoint);
          else {
            // Position and value are copied to the original point, so the item keeps the same
            // point object and just the clone is thrown away.
            fOriginalTempEnvelopePoint->SetPosition(fTempEnvelopePoint->GetPosition());
            fOriginalTempEnvelopePoint->SetValue(fTempEnvelopePoint->GetValue());
            // A point's own change does not reach its envelope's sorted copy.
            fItem->GetVolumeEnvelope()->Invalidate();
          }
        }
        ReleaseTemporaries();
        InvalidatePicture();
        break;
      case htEnvelope:
        // A plain click on the line adds no point; neither does a drag that ends outside the
        // picture, where the preview point has been removed.
        if (fMouseMovedWhileDown && fTempEnvelope && fTempEnvelopePoint && fTempEnvelope->Contains(fTempEnvelopePoint))
          fItem->GetVolumeEnvelope()->AddPoint(fTempEnvelopePoint->GetPosition(), fTempEnvelopePoint->GetValue(),
                                               QString());
        ReleaseTemporaries();
        InvalidatePicture();
        break;
      default:
        break;
    }
    // A press without movement is a click and seeks: to the pointer on waveform or ruler, to the
    // stored position on a marker. Clicks on the envelope or its points do not seek.
    if (!fMouseMovedWhileDown && OnSetPosition) {
      switch (fHitInfo.HitType) {
        case htWaveform:
        case htTimeline:
          OnSetPosition(XToPosition(p.x()));
          break;
        case htCuePosition:
          OnSetPosition(fItem->GetCuePosition(fHitInfo.CuePositionType));
          break;
        case htCueData:
          if (fHitInfo.CueDataItem) OnSetPosition(fHitInfo.CueDataItem->GetPosition());
          break;
        default:
          break;
      }
    }
  }
  // A marker clicked without moving shows at its stored position again.
  fTempPosition = -1;
  InvalidateData();
  update();
}

void TWaveformDisplay::wheelEvent(QWheelEvent* event) {
  if (fOptions.Contains(woMouseNavigation)) {
    const int x = int(event->position().x());
    if (event->angleDelta().y() > 0)
      ZoomIn(x);
    else if (event->angleDelta().y() < 0)
      ZoomOut(x);
  }
  // Accepted even when nothing was zoomed, so a parent such as a scroll area does not scroll
  // along.
  event->accept();
}

// ---- cue-marker drops ----

bool TWaveformDisplay::CueMarkerDrag(const QMimeData* mime, TCuePositionType& oType) const {
  // Succeeds just for drags begun in this process with TCueMarkerMimeData, and the source must
  // also have a marker type selected, which comes back in oType.
  const auto* marker = dynamic_cast<const TCueMarkerMimeData*>(mime);
  return fItem && marker && marker->Source() && marker->Source()->GetSelectedPositionType(oType);
}

void TWaveformDisplay::DragOverAt(int x, TCuePositionType type) {
  fPositionDragDrop = true;
  fTempPositionType = type;
  // Shows the marker as a preview under the pointer; the item is not changed until dropEvent.
  fTempPosition = XToPosition(x);
  InvalidatePicture();
  update();
}

// Entering is the first move.
void TWaveformDisplay::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void TWaveformDisplay::dragMoveEvent(QDragMoveEvent* event) {
  TCuePositionType type = ptCueIn;
  if (CueMarkerDrag(event->mimeData(), type)) {
    event->acceptProposedAction();
    DragOverAt(event->position().toPoint().x(), type);
  } else {
    // Left to the host, which sees the event next.
    fPositionDragDrop = false;
    event->ignore();
  }
}

void TWaveformDisplay::dragLeaveEvent(QDragLeaveEvent* event) {
  if (fPositionDragDrop) {
    fLastDragPosition = fTempPosition;
    fTempPosition = -1;
    InvalidatePicture();
    update();
  }
  event->accept();
}

void TWaveformDisplay::dropEvent(QDropEvent* event) {
  TCuePositionType type = ptCueIn;
  if (!CueMarkerDrag(event->mimeData(), type)) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Taken from the drop point itself, so the result does not depend on the last preview position.
  fLastDragPosition = XToPosition(event->position().toPoint().x());
  // The preview is dropped before the item is set, and the repaint shows the marker at its stored
  // position.
  fTempPosition = -1;
  fPositionDragDrop = false;
  fItem->SetCuePosition(type, fLastDragPosition);
  if (fOptions.Contains(woCueDataTest) && OnSetPosition) OnSetPosition(fItem->GetCuePosition(type));
  InvalidatePicture();
  update();
}

}  // namespace velora
