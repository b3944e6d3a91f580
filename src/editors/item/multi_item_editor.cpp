/*
 * Shows a playlist as stacked waveform lanes on one time line and lets the mouse change how the
 * items overlap. SetPlaylist builds the lanes, CalculateOffsets turns markers, paddings and
 * offsets into start times, and UpdateLayout turns those into the rectangles that painting and
 * HitTest share. A drag usually keeps its values in the lane's Temp fields, which CalculateOffsets
 * prefers over the item's own; the mouse release commits them and calls OnAfterOperation. Painting
 * rebuilds stale caches, peak data before images, so edits clear DataValid or ImageValid instead
 * of drawing.
 */
#include "editors/item/multi_item_editor.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "engine/dsp/dsp_plugin.h"
#include "framework/conversions.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/translate.h"
#include "gui/clipboard.h"
#include "gui/config_form.h"
#include "gui/gui_instance.h"
#include "gui/gui_layout.h"
#include "gui/progress_form.h"
#include "gui/progress_bar_drawing.h"
#include "model/container_items.h"
#include "model/envelope.h"
#include "model/file_item.h"
#include "model/multi_playlist.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {

namespace {
// Height of a container's own lane once its tracks are listed below it, independent of the
// vertical zoom.
constexpr int kTrackLaneHeight = 20;
// Lanes lower than this lose their marker labels, which includes an expanded container's lane with
// its 20 pixels.
constexpr int kNoLabelsBelow = 30;
// These tags mark the envelope points made by RampOverlay, so that a second run can find and
// replace them.
const QString kRampTags[3] = {QStringLiteral("#ramp_in#"), QStringLiteral("#ramp_fade#"),
                              QStringLiteral("#ramp_full#")};
}  // namespace

// ---- placement ----

TTimeValue LaneMixPoint(const TCuePositions& c, TTimeValue duration) {
  const TTimeValue cueIn = c[ptCueIn];
  // A marker at 0 is unset, and one before the cue-in would end the item before it starts, so
  // neither counts.
  const auto counts = [&](TTimeValue v) { return v > 0 && v >= cueIn; };
  TTimeValue end = duration;
  if (counts(c[ptCueOut])) end = std::min(end, c[ptCueOut]);
  // Start next takes precedence over fade out even when it lies later: with duration 200, cue out
  // 190, start next 185 and fade out 180 the result is 185, and without start next it is 180.
  if (counts(c[ptStartNext]))
    end = std::min(end, c[ptStartNext]);
  else if (counts(c[ptFadeOut]))
    end = std::min(end, c[ptFadeOut]);
  return end;
}

// The height doubles per zoom step: -1 gives 50 pixels, 0 gives 100 and 1 gives 200.
int LaneHeightForZoom(int zoom) { return int(std::lround(100.0 * std::pow(2.0, zoom))); }

// Works on plain timings and not on items, so drag previews and stored values are placed by the
// same rules. `mix` is the time on which the next item's cue-in has to fall. A first item with
// cue-in 2 and mix point 180 sits at 0; a second with cue-in 5 then starts at 175, which puts its
// cue-in at 180.
TLanePlacement CalculateWaveformOffsets(TWaveformEditorMode mode, const std::vector<TLaneTiming>& lanes) {
  TLanePlacement r;
  const size_t n = lanes.size();
  r.Offsets.assign(n, 0);
  r.PreviousItemIndex.assign(n, -1);
  // Here the entries carry their own offsets, and the time line ends with the entry whose fade
  // ends last.
  if (mode == wemMultiPlaylist) {
    for (size_t i = 0; i < n; ++i) {
      r.Offsets[i] = lanes[i].EntryOffset;
      r.TotalDuration = std::max(r.TotalDuration, r.Offsets[i] + lanes[i].FadeEnd);
    }
    return r;
  }
  if (n == 0) return r;
  // The first item without padding defines where playback starts. Overlays ahead of it are
  // measured from this cue-in, so it has to be known before the placing loop.
  for (const TLaneTiming& lane : lanes)
    if (lane.Role == wirItem && lane.TempPadding < 0 && lane.Padding == 0) {
      r.FirstCueIn = lane.Cue[ptCueIn];
      break;
    }
  TTimeValue mix = 0, containerStart = 0;
  bool first = true;
  for (size_t i = 0; i < n; ++i) {
    const TLaneTiming& lane = lanes[i];
    switch (lane.Role) {
      case wirItem: {
        // A preview padding of 0 counts as set, since a negative value stands for none; a lane
        // dragged back to 0 is therefore placed in sequence again.
        const TTimeValue padding = lane.TempPadding >= 0 ? lane.TempPadding : lane.Padding;
        // With mix at 180, padding 3 and cue-in 1 the lane starts at 182, so its cue-in comes at
        // 183, 3 after the mix point.
        if (padding > 0) {
          // An overlay: the items after it are placed as if it were not there.
          r.Offsets[i] = (first ? r.FirstCueIn : mix) + padding - lane.Cue[ptCueIn];
          break;
        }
        if (first) {
          // The first item in sequence starts at 0 with its whole audio, so time 0 is the start of
          // its file and not the start of playback.
          mix = 0;
          first = false;
        } else {
          mix -= lane.Cue[ptCueIn];
        }
        // Looks back past track lanes and padded items to the one whose end marker decides where
        // this lane starts; dragging this lane edits that marker.
        for (int j = int(i) - 1; j >= 0; --j)
          if (lanes[size_t(j)].Role == wirItem && lanes[size_t(j)].Padding == 0) {
            r.PreviousItemIndex[i] = j;
            break;
          }
        r.Offsets[i] = mix;
        containerStart = mix;
        // mix is this lane's start here, so a start of 175 and a mix point of 150 make 325 the
        // place for the next cue-in.
        mix += LaneMixPoint(lane.Cue, lane.Duration);
        break;
      }
      case wirSubMultiItem:
        r.Offsets[i] = containerStart + lane.EntryOffset;
        break;
      case wirMultiItem:
        break;
    }
  }
  r.TotalDuration = lanes.back().Duration + r.Offsets.back();
  return r;
}

// ---- the control ----

TMultiWaveformEditor::TMultiWaveformEditor(QWidget* parent, Ref<IInstanceData> instance)
    : QWidget(parent), fInstance(std::move(instance)) {
  fOptions = TWaveformOptions{woCurrentPositionLine, woCueData, woCueDataLabel, woCueDataPosition, woFadeEnvelope,
                              woVolumeEnvelope,      woTimeline, woTitles,       woScrollbar};
  // Without a dispatcher there is no queue. The editor then works without hearing of changes,
  // which is why later uses test fMessageQueue first.
  if (IMessageDispatcher* dispatcher = fInstance ? fInstance->GetMessageDispatcher() : nullptr) {
    fMessageQueue = std::make_unique<TVCLMessageQueue>(*dispatcher, QStringLiteral("TMultiWaveformEditor"));
    fMessageQueue->SetHandlers([this](const Ref<IBaseMessage>& message) { HandleMessage(message); }, nullptr);
  }
  // Set before the skins are loaded; afterwards it would overwrite a colour loaded for the track
  // lanes.
  fSkin[1].Colors[wcBackground] = 0x404040;
  // Skin 0 serves the lanes of level 0, the titles, the timeline and the empty space; skin 1
  // serves the tracks of an expanded container.
  if (auto services = std::dynamic_pointer_cast<IInstanceServices>(fInstance))
    if (Ref<IConfiguration> config = services->GetConfig())
      for (int i = 0; i < 2; ++i) {
        const QString numbered = QStringLiteral("Waveform%1").arg(i);
        fSkin[size_t(i)].LoadSkin(*config, ccSkin, {numbered, QStringLiteral("Waveform")}, QString());
        fSkin[size_t(i)].LoadSkin(*config, ccGUI, {QStringLiteral("MixEditor")}, QStringLiteral("Waveform"));
        fSkin[size_t(i)].LoadSkin(*config, ccGUI, {QStringLiteral("MixEditor")}, numbered);
      }
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAcceptDrops(true);
  // Qt no longer clears the background, so paintEvent has to cover the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  fHScroll = new QScrollBar(Qt::Horizontal, this);
  fVScroll = new QScrollBar(Qt::Vertical, this);
  // A click on a bar must not take the focus from the editor, since the focus is drawn into the
  // selected lane.
  for (QScrollBar* bar : {fHScroll, fVScroll}) bar->setFocusPolicy(Qt::NoFocus);
  // UpdateScrollBars blocks the bar's signals, so this runs for the user's scrolling. The peak
  // data depend on the offset and have to be fetched again.
  connect(fHScroll, &QScrollBar::valueChanged, this, [this](int value) {
    if (value == fOffset) return;
    SetOffset(value);
    InvalidateAll();
    update();
  });
  connect(fVScroll, &QScrollBar::valueChanged, this, [this](int value) {
    fVScrollOffset = std::clamp(value, 0, std::max(fWaveformTotalHeight - fWaveformAreaHeight, 0));
    update();
  });
  fPositionTimer = new QTimer(this);
  fPositionTimer->setInterval(50);
  connect(fPositionTimer, &QTimer::timeout, this, [this] { PollPosition(); });
  fPositionTimer->start();
  // Animates the busy indicator while peak data are incomplete; UpdatePictures starts and stops
  // it.
  fBusyTimer = new QTimer(this);
  fBusyTimer->setInterval(50);
  connect(fBusyTimer, &QTimer::timeout, this, [this] { update(); });

  fPopup = new QMenu(this);
  // The actions read fPopupHitInfo when triggered and not now, so PreparePopup has to fill it
  // before the menu shows. The three ramp types must stay consecutive, because they are computed
  // from ptRamp1.
  for (int r = 0; r < 3; ++r) {
    const auto ramp = TCuePositionType(ptRamp1 + r);
    fSnapActions[size_t(r)] = fPopup->addAction(Tr("Snap to %s").replace(QStringLiteral("%s"), Tr(TEnum<TCuePositionType>::ToCaption(ramp).toUtf8().constData())));
    connect(fSnapActions[size_t(r)], &QAction::triggered, this, [this, ramp] { SnapToRamp(fPopupHitInfo.ItemIndex, ramp); });
  }
  for (int r = 0; r < 3; ++r) {
    const auto ramp = TCuePositionType(ptRamp1 + r);
    fOverlayActions[size_t(r)] = fPopup->addAction(FillS(Tr("Ramp %d overlay"), {QString::number(r + 1)}));
    connect(fOverlayActions[size_t(r)], &QAction::triggered, this,
            [this, ramp] { RampOverlay(fPopupHitInfo.ItemIndex, ramp); });
  }
  fPopup->addSeparator();
  fEffectsMenu = fPopup->addMenu(Tr("Effects"));
  if (IInstanceServices* services = GuiServices(fInstance); services && services->GetFactory())
    fEffectClasses = services->GetFactory()->GetClasses(QString::fromLatin1(IBassFileDSPPlugin::IID));
  BuildEffectsMenu(fEffectsMenu, fEffectClasses, [this](int k) { ApplyEffect(fPopupHitInfo.ItemIndex, k); });
  // fResolution is in pixels per unit of time. With no playlist yet, one unit fills the width.
  fTotalWidth = std::max(width() - fVScroll->sizeHint().width(), 0);
  fResolution = fTotalWidth;
  UpdateLayout();
  UpdateScrollBars();
}

TMultiWaveformEditor::~TMultiWaveformEditor() {
  // The timer stops first and the queue goes last, because ReleaseLanes still needs the queue to
  // end the observation of items and analyzers.
  fPositionTimer->stop();
  if (fMessageQueue && fPlaylist) fMessageQueue->EndObserve(fPlaylist);
  ReleaseLanes();
  fMessageQueue.reset();
}

QAction* TMultiWaveformEditor::EffectsAction() const { return fEffectsMenu->menuAction(); }

void TMultiWaveformEditor::ReleaseLanes() {
  // While this is set, PollPosition does not call OnGetPosition, so the owner is not asked for a
  // position while the lanes are being dropped.
  fReleasing = true;
  // The selection is dropped without calling OnChange.
  fItemIndex = -1;
  for (TWaveformInfo& lane : fInfo) {
    if (fMessageQueue) {
      if (lane.PeakAnalyzer) fMessageQueue->EndObserve(lane.PeakAnalyzer);
      if (lane.Item) fMessageQueue->EndObserve(lane.Item);
    }
  }
  fInfo.clear();
  fBusyTimer->stop();
  // Ends a running drag, since fHitInfo may still hold the index of a lane that is gone.
  fMouseDown = false;
  fReleasing = false;
}

void TMultiWaveformEditor::AddLane(const Ref<IPlaylistItem>& item, TWaveformInfoRole role,
                                   const Ref<IMultiPlaylistItemMetadata>& metadata, int level) {
  // Thrown before the lane is added, so a refused item does not enter fInfo. Lanes added before it
  // stay until the handler in SetPlaylist clears them.
  if (!item || !item->IsCueable())
    throw EMessage(Tr("Cannot handle item %s").replace(QStringLiteral("%s"), item ? item->GetTitle() : QString()));
  TWaveformInfo lane;
  lane.Item = item;
  lane.Role = role;
  lane.MultiMetadata = metadata;
  lane.Level = level;
  fInfo.push_back(std::move(lane));
  // ReleaseLanes ends this observation, so a lane must not be removed from fInfo without doing the
  // same.
  if (fMessageQueue) fMessageQueue->BeginObserve(item);
}

void TMultiWaveformEditor::SetPlaylist(const Ref<IPlaylist>& iPlaylist) {
  // Setting the same playlist again does not reload it.
  if (iPlaylist == fPlaylist) return;
  if (fMessageQueue && fPlaylist) fMessageQueue->EndObserve(fPlaylist);
  ReleaseLanes();
  fPlaylist = nullptr;
  Ref<IMultiPlaylist> multi = std::dynamic_pointer_cast<IMultiPlaylist>(iPlaylist);
  // The old playlist is already released here and fPlaylist is null, so a refused one leaves the
  // editor without a playlist. A null playlist passes and empties the view.
  if (fMode == wemMultiPlaylist && iPlaylist && !multi)
    throw EAssertionFailed(QStringLiteral("The multi-playlist mode edits multi-playlists only"));
  fPlaylist = iPlaylist;
  // Fits the whole duration into the width, after success and failure alike: 1000 pixels and a
  // duration of 200 give a resolution of 5. CalculateOffsets comes first because it sets
  // fTotalDuration.
  const auto finish = [this] {
    CalculateOffsets();
    fResolution = fTotalDuration > 0 ? fTotalWidth / (long double)fTotalDuration : (long double)fTotalWidth;
    fOffset = 0;
    UpdateLayout();
    UpdateScrollBars();
    InvalidateAll();
    update();
  };
  try {
    if (fPlaylist) {
      if (fMessageQueue) fMessageQueue->BeginObserve(fPlaylist);
      // Held over the whole loop, so that the count and the items fetched by index belong
      // together.
      TReadScope read(*fPlaylist);
      for (int i = 0; i < fPlaylist->GetCount(); ++i) {
        Ref<IPlaylistItem> item = fPlaylist->GetItem(i);
        if (fMode == wemMultiPlaylist) {
          AddLane(item, wirMultiItem, multi->GetMultiMetadata(i), 0);
          continue;
        }
        AddLane(item, wirItem, nullptr, 0);
        if (fMode != wemPlaylistExpanded) continue;
        if (auto container = std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(item))
          if (Ref<IMultiPlaylist> tracks = container->GetPlaylist()) {
            // Has to come before the tracks are added, while back() is still the container's lane.
            fInfo.back().Expanded = true;
            TReadScope readTracks(*tracks);
            for (int t = 0; t < tracks->GetCount(); ++t)
              AddLane(tracks->GetItem(t), wirSubMultiItem, tracks->GetMultiMetadata(t), 1);
          }
      }
    }
  } catch (...) {
    // One item that cannot be cued empties the whole view. The layout is brought in line with that
    // before the error goes on to the caller.
    ReleaseLanes();
    finish();
    throw;
  }
  finish();
}

void TMultiWaveformEditor::SetItemIndex(int iIndex) {
  if (iIndex == fItemIndex) return;
  // The selected lane is drawn differently while the editor has the focus, so the old and the new
  // one both need a new image. -1 stands for no selection and is skipped.
  for (int i : {fItemIndex, iIndex})
    if (i >= 0 && i < int(fInfo.size())) fInfo[size_t(i)].ImageValid = false;
  fItemIndex = iIndex;
  update();
  if (OnChange) OnChange();
}

void TMultiWaveformEditor::SetVerticalZoom(int iZoom) {
  fVerticalZoom = std::clamp(iZoom, kMinVerticalZoom, kMaxVerticalZoom);
  // Drops the images whose height changed. The peak data depend on the horizontal scale and not on
  // the height, so they stay valid.
  UpdateLayout();
  UpdateScrollBars();
  update();
}

void TMultiWaveformEditor::SetOptions(TWaveformOptions iOptions) {
  fOptions = iOptions;
  UpdateLayout();
  // The options are drawn into the cached pictures, so these have to be rebuilt.
  InvalidateAll();
  update();
}

int TMultiWaveformEditor::LaneHeight(int i) const {
  return fInfo[size_t(i)].Expanded ? kTrackLaneHeight : LaneHeightForZoom(fVerticalZoom);
}

TTimeValue TMultiWaveformEditor::LanePadding(const TWaveformInfo& lane) const {
  return lane.TempPadding >= 0 ? lane.TempPadding : lane.Item->GetPadding();
}

// Recomputes the lanes' start times after a change that can move them. It reads the items afresh,
// lays the preview values over them and has the result placed, so a drag shows its effect on the
// following lanes before an item is changed.
void TMultiWaveformEditor::CalculateOffsets() {
  std::vector<TLaneTiming> timing(fInfo.size());
  for (size_t i = 0; i < fInfo.size(); ++i) {
    const TWaveformInfo& lane = fInfo[i];
    TLaneTiming& t = timing[i];
    t.Role = lane.Role;
    t.Duration = lane.Item->GetDuration();
    t.Padding = lane.Item->GetPadding();
    t.TempPadding = lane.TempPadding;
    for (int c = 0; c <= ptAnchor; ++c) t.Cue[size_t(c)] = lane.Item->GetEffectiveCuePosition(TCuePositionType(c));
    // A preview position of 0 is applied too, so a marker being dragged away no longer counts in
    // the placement.
    if (lane.TempPosition >= 0) t.Cue[lane.TempPositionType] = lane.TempPosition;
    if (lane.MultiMetadata) t.EntryOffset = lane.TempOffsetUsed ? lane.TempOffset : lane.MultiMetadata->GetOffset();
    if (fMode == wemMultiPlaylist) t.FadeEnd = lane.Item->GetFadeEnd();
  }
  const TLanePlacement placement = CalculateWaveformOffsets(fMode, timing);
  for (size_t i = 0; i < fInfo.size(); ++i) {
    TWaveformInfo& lane = fInfo[i];
    lane.PreviousItemIndex = placement.PreviousItemIndex[i];
    // A lane that keeps its start also keeps its peak data, so dragging a marker does not fetch
    // the lanes before it again. A moved lane shows another part of its audio in the same pixel
    // columns.
    if (lane.PlaybackOffset != placement.Offsets[i]) {
      lane.PlaybackOffset = placement.Offsets[i];
      lane.DataValid = false;
      lane.ImageValid = false;
      fTitleImageValid = false;
    }
  }
  fFirstCueIn = placement.FirstCueIn;
  fTotalDuration = placement.TotalDuration;
  fTimelineImageValid = false;
  UpdateLayout();
  UpdateScrollBars();
  update();
}

// ---- coordinates, zoom, scrolling, layout ----

int TMultiWaveformEditor::TimeToX(TTimeValue t) const { return int(std::trunc(fResolution * t - fOffset)); }

TTimeValue TMultiWaveformEditor::XToTime(int x) const {
  // The inverse of TimeToX up to its truncation: with resolution 5 and offset 100, time 30 lies at
  // x 50, and x 50 gives 150 / 5 = 30. A resolution of 0 gives time 0 instead of a division by
  // zero.
  return fResolution > 0 ? double((x + fOffset) / fResolution) : 0.0;
}

void TMultiWaveformEditor::SetOffset(int iOffset) {
  // When the whole duration fits, there is nothing to scroll. Otherwise the offset may run up to
  // the last pixel of the time line, further than the scroll bar goes.
  if (fResolution <= 0 || fTotalWidth / fResolution >= fTotalDuration)
    fOffset = 0;
  else
    fOffset = std::clamp(iOffset, 0, int(std::lround(double(fResolution * fTotalDuration))) - 1);
}

void TMultiWaveformEditor::InvalidateAll() {
  fTimelineImageValid = false;
  fTitleImageValid = false;
  for (TWaveformInfo& lane : fInfo) {
    lane.DataValid = false;
    lane.ImageValid = false;
  }
}

void TMultiWaveformEditor::ZoomIn(int iRefPoint) {
  // Pixel positions are ints, so the time line must still fit into one after doubling.
  if (!(fResolution * fTotalDuration * 2 < 2147483646.0L)) return;
  // A negative reference point stands for the middle of the view.
  const int x = iRefPoint < 0 ? fTotalWidth / 2 : std::clamp(iRefPoint, 0, std::max(fTotalWidth - 1, 0));
  // Taken before the scale changes, so the same time stays under the reference pixel. With width
  // 1000, duration 400, resolution 5, offset 100 and x 50 this is time 30; at resolution 10 it
  // lies 300 pixels from the start, so the new offset is 250.
  const TTimeValue t = XToTime(x);
  fResolution *= 2;
  // TimeToX has already subtracted fOffset; adding it back gives the position counted from the
  // start of the time line.
  SetOffset(TimeToX(t) + fOffset - x);
  InvalidateAll();
  UpdateLayout();
  UpdateScrollBars();
  update();
}

void TMultiWaveformEditor::ZoomOut(int iRefPoint) {
  // Stops once the whole duration fits. The last halving can go past that point, for example from
  // 6 to 3 where 5 would fit, and SetOffset then returns the view to 0.
  if (fTotalDuration == 0 || !(fResolution > fTotalWidth / (long double)fTotalDuration)) return;
  const int x = iRefPoint < 0 ? fTotalWidth / 2 : std::clamp(iRefPoint, 0, std::max(fTotalWidth - 1, 0));
  const TTimeValue t = XToTime(x);
  fResolution /= 2;
  SetOffset(TimeToX(t) + fOffset - x);
  InvalidateAll();
  UpdateLayout();
  UpdateScrollBars();
  update();
}

void TMultiWaveformEditor::ZoomOutFull() {
  fResolution = fTotalDuration > 0 ? fTotalWidth / (long double)fTotalDuration : (long double)fTotalWidth;
  fOffset = 0;
  InvalidateAll();
  UpdateLayout();
  UpdateScrollBars();
  update();
}

void TMultiWaveformEditor::ZoomTo(TTimeValue iLeft, TTimeValue iRange) {
  // An empty or negative range would give no usable scale, so it is ignored.
  if (iRange <= 0) return;
  fResolution = fTotalWidth / (long double)iRange;
  SetOffset(int(std::trunc(double(fResolution * iLeft))));
  InvalidateAll();
  UpdateLayout();
  UpdateScrollBars();
  update();
}

// Divides the height into titles, lanes and timeline and places the lanes from the current
// resolution, scroll offsets and start times. It also drops lane images that no longer fit, so a
// change of height or width needs no separate invalidation of them.
void TMultiWaveformEditor::UpdateLayout() {
  const int barWidth = fVScroll->sizeHint().width();
  const int barHeight = fHScroll->sizeHint().height();
  int a = height() - (fOptions.Contains(woScrollbar) ? barHeight : 0);
  // Calculates with at least 64 pixels, even when the window is lower.
  a = std::max(a, 64);
  fTitleHeight = 0;
  int titlePart = 0;
  if (fOptions.Contains(woTitles)) {
    fTitleHeight = QFontMetrics(fSkin[0].Font(wfTitle)).boundingRect(QStringLiteral("0")).height() + 4;
    // The extra pixel is for the divider line; the timeline and the lanes add theirs in the same
    // way.
    titlePart = fTitleHeight + 1;
  }
  int timelinePart = 0;
  fTimelineImage.SetWidth(fTotalWidth);
  if (fOptions.Contains(woTimeline)) timelinePart = fTimelineImage.AdjustHeight(fSkin[0]) + 1;
  fTimelineRect = QRect(0, a - std::max(timelinePart - 1, 0), fTotalWidth, std::max(timelinePart - 1, 0));
  fWaveformAreaHeight = std::max(a - titlePart - timelinePart, 0);
  fWaveformAreaOffset = titlePart;
  fWaveformTotalHeight = 0;
  for (int i = 0; i < int(fInfo.size()); ++i) fWaveformTotalHeight += LaneHeight(i) + 1;
  // Fewer or lower lanes can leave less to scroll than before, so the offset is pulled back into
  // range.
  fVScrollOffset = std::min(fVScrollOffset, std::max(fWaveformTotalHeight - fWaveformAreaHeight, 0));
  // The lanes' places, so that hits are known before the first paint.
  int y = fWaveformAreaOffset - fVScrollOffset;
  for (int i = 0; i < int(fInfo.size()); ++i) {
    TWaveformInfo& lane = fInfo[size_t(i)];
    const int h = LaneHeight(i);
    // An image of another size cannot be reused, while a lane that merely moves up or down keeps
    // its own.
    if (lane.DrawRect.height() != h || lane.DrawRect.width() != fTotalWidth) lane.ImageValid = false;
    lane.DrawRect = QRect(0, y, fTotalWidth, h);
    const TTimeValue duration = lane.Item->GetDuration();
    // Spans the item from its start to its end and may reach far outside the view. HitTest looks
    // for lanes by this rectangle, while painting uses the full-width DrawRect.
    lane.WaveformRect = QRect(QPoint(TimeToX(lane.PlaybackOffset), y),
                              QPoint(TimeToX(lane.PlaybackOffset + duration), y + h - 1));
    y += h + 1;
  }
  fHScroll->setGeometry(0, height() - barHeight, std::max(width() - barWidth, 0), barHeight);
  fVScroll->setGeometry(width() - barWidth, 0, barWidth, std::max(height() - barHeight, 0));
  fHScroll->setVisible(fOptions.Contains(woScrollbar));
}

void TMultiWaveformEditor::UpdateScrollBars() {
  {
    // Without the blocker the bar would send its own clamped value back into fOffset. The two can
    // differ: 2000 pixels in a width of 1000 give the bar a maximum of 1000, while the offset can
    // reach 1999.
    const QSignalBlocker block(fHScroll);
    const int virtualWidth = int(std::lround(double(fResolution * fTotalDuration)));
    if (virtualWidth > fTotalWidth) {
      fHScroll->setRange(0, std::max(virtualWidth - fTotalWidth, 0));
      fHScroll->setPageStep(std::max(fTotalWidth, 1));
      fHScroll->setValue(fOffset);
    } else {
      fHScroll->setRange(0, 0);
      fHScroll->setValue(0);
    }
  }
  const QSignalBlocker block(fVScroll);
  fVScroll->setRange(0, std::max(fWaveformTotalHeight - fWaveformAreaHeight, 0));
  fVScroll->setPageStep(std::max(fWaveformAreaHeight, 1));
  fVScroll->setValue(fVScrollOffset);
}

void TMultiWaveformEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fTotalWidth = std::max(width() - fVScroll->sizeHint().width(), 0);
  if (fLastWidth > 0 && fTotalWidth > 0) {
    // Keeps the visible range of time: from 1000 to 1500 pixels, resolution 5 becomes 7.5 and
    // offset 100 becomes 150, so the left edge stays at time 20.
    const double ratio = double(fTotalWidth) / fLastWidth;
    fResolution *= ratio;
    fOffset = int(std::trunc(ratio * fOffset));
  } else {
    fResolution = fTotalDuration > 0 ? fTotalWidth / (long double)fTotalDuration : (long double)fTotalWidth;
  }
  if (fTotalWidth > 0) fLastWidth = fTotalWidth;
  UpdateLayout();
  InvalidateAll();
  UpdateScrollBars();
}

void TMultiWaveformEditor::InvalidateItemData(int i) {
  if (i < 0 || i >= int(fInfo.size())) return;
  TWaveformInfo& lane = fInfo[size_t(i)];
  // Meant for changed audio. Clearing DataValid alone would ask the old analyzer again; without
  // one, the lane gets a new analyzer at the next paint.
  if (lane.PeakAnalyzer && fMessageQueue) fMessageQueue->EndObserve(lane.PeakAnalyzer);
  lane.PeakAnalyzer = nullptr;
  lane.DataValid = false;
  lane.ImageValid = false;
  update();
}

// ---- data, pictures, paint ----

void TMultiWaveformEditor::UpdateLaneData(TWaveformInfo& lane) {
  // The time inside the item that falls on the left edge of the view. Offset 100 at resolution 5
  // is time 20, so a lane starting at 50 gets -30, and its audio begins 150 pixels into the view.
  lane.DrawOffset = fResolution > 0 ? double(fOffset / fResolution) - lane.PlaybackOffset : 0;
  // One value per pixel column, silent until filled. RenderLane draws only when this size matches
  // the width.
  lane.PeakData.assign(size_t(std::max(fTotalWidth, 0)), 0.f);
  if (!lane.Item || fTotalWidth <= 0) {
    lane.IncompleteData = false;
  } else {
    // Created at first need and then kept, so scrolling and zooming ask the same analyzer again.
    if (!lane.PeakAnalyzer) {
      lane.PeakAnalyzer = CreatePeakAnalyzer(fInstance, lane.Item);
      if (fMessageQueue && lane.PeakAnalyzer) fMessageQueue->BeginObserve(lane.PeakAnalyzer);
    }
    // False from GetData means that more is to come. The lane then shows what it has under a busy
    // indicator, and MSG_DATA_READY makes it ask again. A lane without an analyzer counts as
    // complete.
    lane.IncompleteData =
        lane.PeakAnalyzer && !lane.PeakAnalyzer->GetData(lane.DrawOffset, double(fResolution), lane.PeakData);
  }
  lane.DataValid = true;
  lane.ImageValid = false;
}

void TMultiWaveformEditor::RenderLane(int index) {
  TWaveformInfo& lane = fInfo[size_t(index)];
  const QSize size(fTotalWidth, LaneHeight(index));
  if (lane.Image.size() != size) lane.Image = QImage(size, QImage::Format_RGB32);
  if (!lane.Image.isNull() && qsizetype(lane.PeakData.size()) == size.width()) {
    TWaveformOptions options = fOptions;
    if (size.height() < kNoLabelsBelow) options.Exclude(woCueDataLabel);
    QPainter painter(&lane.Image);
    // The playback position is handed over relative to the lane's start, or as -1 when there is
    // none.
    DrawWaveform(fInstance, painter, QRect(QPoint(0, 0), size), options, fSkin[size_t(lane.Level)], lane.Item,
                 lane.DrawOffset, fResolution,
                 fCurrentPlaybackPosition >= 0 ? fCurrentPlaybackPosition - lane.PlaybackOffset : -1,
                 hasFocus() && index == fItemIndex, lane.TempPosition, lane.TempPositionType, lane.TempEnvelope,
                 lane.PeakData);
  }
  lane.ImageValid = true;
}

void TMultiWaveformEditor::RenderTitles() {
  // At least one pixel each way, because a painter cannot work on an empty image.
  fTitleImage = QImage(std::max(fTotalWidth, 1), std::max(fTitleHeight, 1), QImage::Format_RGB32);
  QPainter p(&fTitleImage);
  p.fillRect(fTitleImage.rect(), fSkin[0].Color(wcTitleBackground));
  p.setFont(fSkin[0].Font(wfTitle));
  p.setPen(ToQColor(ColorToRGB(fSkin[0].Fonts[wfTitle].Color)));
  const int w = fTitleImage.width();
  for (size_t i = 0; i < fInfo.size(); ++i) {
    const TWaveformInfo& lane = fInfo[i];
    const int left = TimeToX(lane.PlaybackOffset);
    if (!(left < w && TimeToX(lane.PlaybackOffset + lane.Item->GetDuration()) > 0)) continue;
    // A lane that starts left of the view shows its title at the edge.
    const int l = std::max(left, 0);
    // A title stops 4 pixels before the start of the lane listed next, and the last one may use
    // the rest of the width. Where that leaves no room, the title is left out.
    const int r = i + 1 == fInfo.size() ? w : std::min(w, TimeToX(fInfo[i + 1].PlaybackOffset) - 4);
    if (r <= l) continue;
    p.setClipRect(QRect(QPoint(l, 0), QPoint(r - 1, fTitleHeight - 1)));
    p.drawText(l + 2, 1 + p.fontMetrics().ascent(), lane.Item->GetTitle() + QStringLiteral("    "));
  }
  fTitleImageValid = true;
}

void TMultiWaveformEditor::UpdatePictures() {
  bool incomplete = false;
  for (int i = 0; i < int(fInfo.size()); ++i) {
    TWaveformInfo& lane = fInfo[size_t(i)];
    // Data come before the image, since UpdateLaneData marks the image as stale.
    if (!lane.DataValid) UpdateLaneData(lane);
    if (!lane.ImageValid) RenderLane(i);
    incomplete = incomplete || lane.IncompleteData;
  }
  // Starting a running timer again would reset its interval, so frequent repaints could hold up
  // the animation.
  if (incomplete && !fBusyTimer->isActive()) fBusyTimer->start();
  if (!incomplete) fBusyTimer->stop();
  if (fOptions.Contains(woTitles) && !fTitleImageValid) RenderTitles();
  if (fOptions.Contains(woTimeline) && !fTimelineImageValid) {
    fTimelineImage.DrawTimeline(fSkin[0], fResolution, fOffset, fCurrentPlaybackPosition,
                                fInfo.empty() ? 0 : fFirstCueIn);
    fTimelineImageValid = true;
  }
}

void TMultiWaveformEditor::paintEvent(QPaintEvent*) {
  UpdatePictures();
  QPainter painter(this);
  painter.fillRect(rect(), fSkin[0].Color(wcEmptySpace));
  painter.save();
  // Scrolled lanes would otherwise paint over the titles and the timeline.
  painter.setClipRect(QRect(0, fWaveformAreaOffset, fTotalWidth, fWaveformAreaHeight));
  for (int i = 0; i < int(fInfo.size()); ++i) {
    TWaveformInfo& lane = fInfo[size_t(i)];
    const QRect r = lane.DrawRect;
    if (!lane.IncompleteData) {
      painter.drawImage(r.topLeft(), lane.Image);
    } else {
      // Drawn into a copy, so that the indicator of one moment does not stay in the cached image.
      QImage buffer = lane.Image.copy();
      QPainter overlay(&buffer);
      // One and a half turns a second in 12 steps: at 3.5 turns the fraction 0.5 gives step 6. The
      // step follows the clock, so irregular repaints do not change the speed.
      const double turns = QDateTime::currentMSecsSinceEpoch() / 1000.0 * 1.5;
      DrawBusyIndicator(overlay, buffer.rect().center(), std::max(buffer.height() / 8, 2),
                        int(std::trunc((turns - std::floor(turns)) * 12)) % 12);
      overlay.end();
      painter.drawImage(r.topLeft(), buffer);
    }
    const TWaveformSkin& skin = fSkin[size_t(lane.Level)];
    if (lane.Role == wirItem) {
      const TTimeValue padding = LanePadding(lane);
      if (padding > 0) {
        const QString text = FormatTimeValue(QStringLiteral("hh:n!n:ss.zzz"), true, padding);
        painter.setFont(skin.Font(wfPadding));
        const QFontMetrics metrics = painter.fontMetrics();
        const int tw = metrics.horizontalAdvance(text);
        // Ends 4 pixels before the start of the waveform and is centred in the height of the lane.
        const QRect box(lane.WaveformRect.left() - 4 - tw, r.top() + (r.height() - metrics.height()) / 2, tw,
                        metrics.height());
        painter.fillRect(box, skin.Color(wcBackground));
        painter.setPen(ToQColor(ColorToRGB(skin.Fonts[wfPadding].Color)));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
      }
    }
    painter.setPen(skin.Color(wcWaveformDivider));
    painter.drawLine(0, r.bottom() + 1, width(), r.bottom() + 1);
  }
  painter.restore();
  if (fOptions.Contains(woTitles)) {
    painter.drawImage(0, 0, fTitleImage);
    painter.setPen(fSkin[0].Color(wcTitleDivider));
    painter.drawLine(0, fTitleHeight, fTotalWidth, fTitleHeight);
  }
  if (fOptions.Contains(woTimeline)) {
    painter.drawImage(fTimelineRect.topLeft(), fTimelineImage.Image());
    painter.setPen(fSkin[0].Color(wcTimelineDivider));
    painter.drawLine(0, fTimelineRect.top() - 1, fTotalWidth, fTimelineRect.top() - 1);
  }
}

void TMultiWaveformEditor::PollPosition() {
  TTimeValue position = -1;
  if (OnGetPosition && !fReleasing) {
    position = OnGetPosition();
    // The owner counts from the start of playback, the time line from the start of the first
    // item's file: with a first cue-in of 2, position 10 is drawn at 12. Calls to OnSetPosition
    // subtract the same amount.
    if (!fInfo.empty() && position >= 0) position += fFirstCueIn;
  }
  fCurrentPlaybackPosition = position;
  const int x = position >= 0 ? TimeToX(position) : -1;
  // Repaints when the line reaches another pixel and not at each tick. The peak data do not depend
  // on the position and stay valid.
  if (x != fLastPaintPositionX) {
    fLastPaintPositionX = x;
    for (TWaveformInfo& lane : fInfo) lane.ImageValid = false;
    fTimelineImageValid = false;
    fTitleImageValid = false;
    update();
  }
}

void TMultiWaveformEditor::HandleMessage(const Ref<IBaseMessage>& message) {
  const QString type = message->GetMessageType();
  if (fPlaylist && message->GetSender() == fPlaylist->GetObjectID() && type == QStringLiteral("PLAYLIST_ITEMCHANGE")) {
    const qint64 id = message->GetData(0).toLongLong();
    // Goes on after a match, so an item listed twice is redrawn in both lanes. The change may
    // concern a marker or the padding, so the offsets are recalculated as well.
    for (TWaveformInfo& lane : fInfo)
      if (qint64(lane.Item->GetObjectID()) == id) lane.ImageValid = false;
    fTitleImageValid = false;
    CalculateOffsets();
    return;
  }
  for (TWaveformInfo& lane : fInfo) {
    if (message->GetSender() == lane.Item->GetObjectID()) lane.ImageValid = false;
    // Makes the next paint fetch the peaks again, now with more of them ready.
    if (type == MSG_DATA_READY && lane.PeakAnalyzer && message->GetSender() == lane.PeakAnalyzer->GetObjectID())
      lane.DataValid = false;
  }
  update();
}

void TMultiWaveformEditor::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  InvalidateAll();
  update();
}

void TMultiWaveformEditor::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  InvalidateAll();
  update();
}

// ---- hit testing ----

void TMultiWaveformEditor::HitTest(int iX, int iY, TWaveformHitInfo& oHit) {
  // Fills oHit for a point of the widget, the most specific target first: the timeline, then
  // within a lane the envelope points, the envelope curve, the markers, the item's edges, and the
  // plain waveform when nothing else fits. Outside a waveform the type stays htNone, and
  // HitPosition is not set there.
  oHit.CueDataItem = nullptr;
  oHit.EnvelopePoint = nullptr;
  oHit.ItemIndex = -1;
  oHit.Offset = 0;
  oHit.HitX = iX;
  oHit.HitY = iY;
  oHit.HitAbsolutePosition = XToTime(iX);
  oHit.HitOffset = fOffset;
  oHit.HitType = htNone;
  if (fOptions.Contains(woTimeline) && fTimelineRect.contains(iX, iY)) {
    oHit.HitType = htTimeline;
    return;
  }
  int index = -1;
  for (int i = 0; i < int(fInfo.size()); ++i)
    if (fInfo[size_t(i)].WaveformRect.contains(iX, iY)) {
      index = i;
      break;
    }
  if (index < 0) return;
  TWaveformInfo& lane = fInfo[size_t(index)];
  oHit.ItemIndex = index;
  oHit.HitPosition = oHit.HitAbsolutePosition - lane.PlaybackOffset;
  const Ref<IPlaylistItem>& item = lane.Item;
  const TTimeValue duration = item->GetDuration();
  const QRect r = lane.DrawRect;
  const int centre = int(std::trunc(r.height() / 2.0 + r.top()));
  const TEnvelopeDirection direction = iY >= centre ? edBelow : edAbove;
  const auto markerX = [&](TTimeValue t) { return TimeToX(t + lane.PlaybackOffset); };
  Ref<IEnvelope> envelope = item->GetVolumeEnvelope();
  TCuePositions cue{};
  for (int t = 0; t <= ptAnchor; ++t) cue[size_t(t)] = item->GetCuePosition(TCuePositionType(t));
  // Pass 0 takes exact hits, pass 1 those one pixel off. Thus a marker right under the pointer
  // wins over an envelope point beside it, although points are tested first.
  for (const int pass : {0, 1}) {
    if (fOptions.Contains(woVolumeEnvelope) && envelope) {
      TReadScope read(*envelope);
      for (int i = 0; i < envelope->GetCount(); ++i) {
        Ref<IEnvelopePoint> point = envelope->GetItem(i);
        const int x = markerX(point->GetPosition());
        if (std::abs(iX - x) > pass) continue;
        oHit.HitType = htEnvelopePoint;
        oHit.EnvelopePoint = point;
        // The distance from the pointer to the point. PointerMoved adds it again, so the point
        // does not jump to the pointer when a drag starts.
        oHit.Offset = x - iX;
        oHit.EnvelopeDirection = direction;
        return;
      }
      const int e = DbToEnvelopeOffset(r, envelope->GetValueAtPosition(oHit.HitPosition, duration));
      // The curve can be grabbed above and below the centre. The direction records which half it
      // was, so that the drag can turn y back into a level.
      if (std::abs(iY - (centre - e)) <= pass || std::abs(iY - (centre + e)) <= pass) {
        oHit.HitType = htEnvelope;
        oHit.EnvelopeDirection = direction;
        return;
      }
    }
    for (int t = 0; t <= ptAnchor; ++t) {
      // A marker at 0 is not set and cannot be grabbed here.
      if (!(cue[size_t(t)] > 0)) continue;
      const int x = markerX(cue[size_t(t)]);
      if (std::abs(iX - x) > pass) continue;
      oHit.HitType = htCuePosition;
      oHit.CuePositionType = TCuePositionType(t);
      oHit.Offset = x - iX;
      return;
    }
    // An unset cue-in is grabbed at the item's left edge; pass 1 accepts the pixel just inside it.
    if (markerX(0) == iX - pass && cue[ptCueIn] == 0) {
      oHit.HitType = htCuePosition;
      oHit.CuePositionType = ptCueIn;
      oHit.Offset = markerX(0) - iX;
      return;
    }
    // The right edge offers the fade out while none is set and the cue out otherwise, so these
    // markers can be pulled in from the end.
    if (markerX(duration) == iX + pass) {
      oHit.HitType = htCuePosition;
      oHit.CuePositionType = cue[ptFadeOut] == 0 ? ptFadeOut : ptCueOut;
      oHit.Offset = markerX(duration) - iX;
      return;
    }
  }
  oHit.HitType = htWaveform;
}

// ---- mouse editing ----

void TMultiWaveformEditor::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  const QPoint p = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    // Kept apart from fHitInfo, so opening the menu does not disturb what the left button works
    // with.
    HitTest(p.x(), p.y(), fPopupHitInfo);
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  HitTest(p.x(), p.y(), fHitInfo);
  fMouseDown = true;
  fMouseMoved = false;
  // Control counts as it was at the press, whereas Shift is read anew at each move.
  fPressModifiers = event->modifiers();
  fLastMouse = p;
  // A press on nothing clears the selection. One on the timeline keeps it, because it has a type
  // but no lane.
  if (fHitInfo.HitType == htNone)
    SetItemIndex(-1);
  else if (fHitInfo.ItemIndex >= 0 && fHitInfo.ItemIndex != fItemIndex)
    SetItemIndex(fHitInfo.ItemIndex);
  if (fHitInfo.ItemIndex < 0) return;
  TWaveformInfo& lane = fInfo[size_t(fHitInfo.ItemIndex)];
  switch (fHitInfo.HitType) {
    case htCuePosition:
      // With live update the item itself changes during the drag, except for the cue-in of a later
      // lane, which is previewed. The move and release handlers repeat this test and have to agree
      // with it.
      if (!fOptions.Contains(woLiveUpdate) || (fHitInfo.CuePositionType == ptCueIn && fHitInfo.ItemIndex > 0)) {
        lane.TempPosition = fHitInfo.HitPosition;
        lane.TempPositionType = fHitInfo.CuePositionType;
      }
      break;
    case htEnvelope: {
      // The drag works on a clone that already holds the new point. The item's own envelope gets
      // the point at release, provided the mouse has moved.
      lane.TempEnvelope = std::dynamic_pointer_cast<IEnvelope>(lane.Item->GetVolumeEnvelope()->Clone());
      if (lane.TempEnvelope)
        lane.TempEnvelopePoint = lane.TempEnvelope->AddPoint(
            fHitInfo.HitPosition, float(EnvelopeOffsetToDb(lane.DrawRect, fHitInfo.HitY, true)), QString());
      lane.ImageValid = false;
      lane.Item->GetVolumeEnvelope()->Invalidate();
      break;
    }
    case htEnvelopePoint: {
      Ref<IEnvelope> envelope = lane.Item->GetVolumeEnvelope();
      // Keeps the order of the points fixed between cloning and the lookup, because the point to
      // drag in the clone is found by the original's index.
      TReadScope read(*envelope);
      lane.TempEnvelope = std::dynamic_pointer_cast<IEnvelope>(envelope->Clone());
      lane.OriginalTempEnvelopePoint = fHitInfo.EnvelopePoint;
      const int index = envelope->IndexOf(fHitInfo.EnvelopePoint);
      if (lane.TempEnvelope && index >= 0) lane.TempEnvelopePoint = lane.TempEnvelope->GetItem(index);
      break;
    }
    default:
      break;
  }
  update();
}

void TMultiWaveformEditor::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  PointerMoved(event->position().toPoint(), event->modifiers(),
               fMouseDown && (event->buttons() & Qt::LeftButton));
}

void TMultiWaveformEditor::keyPressEvent(QKeyEvent* event) {
  QWidget::keyPressEvent(event);
  // Repeats the last move with the new modifiers, so pressing Shift during a drag switches its
  // target at once, without moving the mouse.
  PointerMoved(fLastMouse, event->modifiers(), fMouseDown);
}

void TMultiWaveformEditor::keyReleaseEvent(QKeyEvent* event) {
  QWidget::keyReleaseEvent(event);
  PointerMoved(fLastMouse, event->modifiers(), fMouseDown);
}

void TMultiWaveformEditor::PointerMoved(QPoint p, Qt::KeyboardModifiers modifiers, bool leftDown) {
  fLastMouse = p;
  if (!leftDown) {
    TWaveformHitInfo hover;
    HitTest(p.x(), p.y(), hover);
    ShowHoverCursor(*this, hover.HitType);
    return;
  }
  if (!fMouseMoved) {
    // A press that stays on its pixel is not a drag, and its release reports no change. Once the
    // mouse has moved, returning to the start still counts.
    if (p.x() == fHitInfo.HitX && p.y() == fHitInfo.HitY) return;
    fMouseMoved = true;
  }
  // Positive when the pointer goes left: at resolution 5, moving from x 300 to 250 gives 10.
  const TTimeValue delta = XToTime(fHitInfo.HitX) - XToTime(p.x());
  if (fHitInfo.HitType == htNone) {
    // Dragging empty space scrolls. The new offset is derived from the one at the press, so
    // clamping on the way does not add up.
    SetOffset(fHitInfo.HitOffset + fHitInfo.HitX - p.x());
    InvalidateAll();
    UpdateScrollBars();
    update();
    return;
  }
  if (fHitInfo.ItemIndex < 0 || fHitInfo.ItemIndex >= int(fInfo.size())) return;
  TWaveformInfo& lane = fInfo[size_t(fHitInfo.ItemIndex)];
  const Ref<IPlaylistItem>& item = lane.Item;
  const TTimeValue duration = item->GetDuration();
  switch (fHitInfo.HitType) {
    case htWaveform:
      if (lane.Role != wirItem) {
        // The offset can go down to minus the cue-in: with a cue-in of 2 the limit is -2, which
        // puts the cue-in at 0.
        lane.TempOffset = std::max(lane.MultiMetadata->GetOffset() - delta, -item->GetCuePosition(ptCueIn));
        lane.TempOffsetUsed = true;
        lane.DataValid = false;
        CalculateOffsets();
      } else if (!(fPressModifiers & Qt::ControlModifier) && item->GetPadding() == 0 && !(lane.TempPadding > 0)) {
        // Without an item before it there is no marker to shift, so the lane stays where it is.
        if (lane.PreviousItemIndex < 0) return;
        TWaveformInfo& previous = fInfo[size_t(lane.PreviousItemIndex)];
        const Ref<IPlaylistItem>& pi = previous.Item;
        previous.TempPositionType = (modifiers & Qt::ShiftModifier) ? ptFadeOut : ptStartNext;
        const TTimeValue c = pi->GetEffectivePlaybackEnd() - delta;
        const TTimeValue pd = pi->GetDuration();
        // Up to 1 beyond the previous item's duration the marker is held at its end; further right
        // the drag becomes a padding. With an end at 180 and a duration of 200, going 15 to the
        // right gives 195 for the marker, while 22 gives 202, which drops the marker preview and
        // sets a padding of 22.
        if (c <= pd + 1) {
          // At least 0.001, since 0 would mean that the marker is unset.
          previous.TempPosition = std::clamp(c, std::max(pi->GetCuePosition(ptCueIn), 0.001), std::max(pd, 0.001));
        } else {
          previous.TempPosition = -1;
          lane.TempPadding = std::max(item->GetPadding() - delta, 0.0);
        }
        previous.DataValid = false;
        CalculateOffsets();
        setCursor(Qt::SplitHCursor);
      } else {
        lane.TempPadding = std::max(item->GetPadding() - delta, 0.0);
        CalculateOffsets();
        setCursor(Qt::SplitHCursor);
      }
      update();
      break;
    case htCuePosition: {
      // Outside the lane the position becomes 0, which removes the marker. Inside, the grab
      // distance is added and the result is kept within the item.
      const TTimeValue position =
          lane.DrawRect.contains(p)
              ? std::clamp(XToTime(p.x() + fHitInfo.Offset) - lane.PlaybackOffset, TTimeValue(0), duration)
              : TTimeValue(0);
      const bool live = fOptions.Contains(woLiveUpdate) &&
                        !(fHitInfo.CuePositionType == ptCueIn && fHitInfo.ItemIndex > 0);
      if (live) {
        item->SetCuePosition(fHitInfo.CuePositionType, position);
      } else {
        lane.TempPosition = position;
        lane.TempPositionType = fHitInfo.CuePositionType;
        lane.DataValid = false;
        CalculateOffsets();
      }
      lane.ImageValid = false;
      update();
      break;
    }
    case htCueData:
      if (fHitInfo.CueDataItem)
        fHitInfo.CueDataItem->SetPosition(
            std::clamp(XToTime(p.x() + fHitInfo.Offset) - lane.PlaybackOffset, TTimeValue(0), duration));
      lane.ImageValid = false;
      update();
      break;
    case htEnvelope:
    case htEnvelopePoint: {
      if (!lane.TempEnvelope || !lane.TempEnvelopePoint) break;
      const int x = std::clamp(p.x() + fHitInfo.Offset, 0, std::max(fTotalWidth - 1, 0));
      const QRect r = lane.DrawRect;
      int y = p.y();
      // A margin of 5 pixels makes the extreme levels easy to reach: in a lane from 0 to 99, y -4
      // becomes 0 and y 104 becomes 99.
      if (y >= r.top() - 5 && y <= r.top()) y = r.top();
      if (y >= r.bottom() && y <= r.bottom() + 5) y = r.bottom();
      const bool inside = lane.TempEnvelope->Contains(lane.TempEnvelopePoint);
      // Further out the point leaves the clone but stays in TempEnvelopePoint, so moving back into
      // the lane restores it within the same drag.
      if (y < r.top() || y > r.bottom()) {
        if (inside) lane.TempEnvelope->Remove(lane.TempEnvelopePoint);
      } else {
        if (!inside) lane.TempEnvelope->Add(lane.TempEnvelopePoint);
        lane.TempEnvelopePoint->SetPosition(std::clamp(XToTime(x) - lane.PlaybackOffset, TTimeValue(0), duration));
        lane.TempEnvelopePoint->SetValue(
            float(EnvelopeOffsetToDb(r, y, fHitInfo.EnvelopeDirection == edBelow)));
        // The point was changed in place, so the clone has to be told that its points are
        // different now.
        lane.TempEnvelope->Invalidate();
      }
      lane.ImageValid = false;
      update();
      break;
    }
    default:
      break;
  }
}

void TMultiWaveformEditor::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !fMouseDown) return;
  fMouseDown = false;
  unsetCursor();
  const QPoint p = event->position().toPoint();
  if (fHitInfo.HitType == htTimeline) {
    // The timeline acts at release, with the pointer's place at that moment, and passes on a
    // position counted from the first cue-in.
    if (OnSetPosition) OnSetPosition(XToTime(p.x()) - (fInfo.empty() ? 0 : fFirstCueIn));
    return;
  }
  if (fHitInfo.ItemIndex < 0 || fHitInfo.ItemIndex >= int(fInfo.size())) return;
  TWaveformInfo& lane = fInfo[size_t(fHitInfo.ItemIndex)];
  // Held by value and not as a reference into the lane, so the item stays alive during the commit.
  const Ref<IPlaylistItem> item = lane.Item;
  bool changed = false;
  switch (fHitInfo.HitType) {
    case htCuePosition:
      if (fMouseMoved) {
        const bool live = fOptions.Contains(woLiveUpdate) &&
                          !(fHitInfo.CuePositionType == ptCueIn && fHitInfo.ItemIndex > 0);
        // A live drag has already written its position to the item.
        if (!live && lane.TempPosition >= 0) item->SetCuePosition(fHitInfo.CuePositionType, lane.TempPosition);
        lane.DataValid = false;
        fTitleImageValid = false;
        changed = true;
      }
      break;
    case htWaveform:
      if (!fMouseMoved) break;
      // Without a preview padding the drag has moved the marker of the previous item, so that item
      // receives the change.
      if (lane.Role == wirItem && lane.TempPadding < 0) {
        if (lane.PreviousItemIndex >= 0) {
          TWaveformInfo& previous = fInfo[size_t(lane.PreviousItemIndex)];
          if (previous.TempPosition >= 0) {
            const TTimeValue position = previous.TempPosition;
            // Cleared before the setter is called, so that offsets recalculated during the call
            // use the stored value. The padding and offset branches keep the same order.
            previous.TempPosition = -1;
            previous.Item->SetCuePosition(previous.TempPositionType, position);
            changed = true;
          }
          previous.DataValid = false;
        }
      } else if (lane.Role == wirItem) {
        const TTimeValue padding = lane.TempPadding;
        lane.TempPadding = -1;
        // A marker preview from the start of the drag must not stay on the previous item once the
        // drag has become a padding.
        if (lane.PreviousItemIndex >= 0) fInfo[size_t(lane.PreviousItemIndex)].TempPosition = -1;
        item->SetPadding(padding);
        // One undo step like every other committed drag.
        changed = true;
      } else if (lane.TempOffsetUsed) {
        lane.TempOffsetUsed = false;
        lane.MultiMetadata->SetOffset(lane.TempOffset);
        changed = true;
      }
      lane.DataValid = false;
      break;
    case htEnvelopePoint:
      if (lane.TempEnvelope && lane.TempEnvelopePoint && lane.OriginalTempEnvelopePoint) {
        Ref<IEnvelope> envelope = item->GetVolumeEnvelope();
        // The point was outside the lane when the button was released, so it is removed from the
        // item's envelope.
        if (!lane.TempEnvelope->Contains(lane.TempEnvelopePoint)) {
          envelope->Remove(lane.OriginalTempEnvelopePoint);
        } else {
          // Copies the values into the original point, so the same object stays in the envelope.
          lane.OriginalTempEnvelopePoint->SetPosition(lane.TempEnvelopePoint->GetPosition());
          lane.OriginalTempEnvelopePoint->SetValue(lane.TempEnvelopePoint->GetValue());
          envelope->Invalidate();
        }
        changed = fMouseMoved;
      }
      break;
    case htEnvelope:
      // A click on the curve without moving adds no point.
      if (fMouseMoved && lane.TempEnvelope && lane.TempEnvelopePoint &&
          lane.TempEnvelope->Contains(lane.TempEnvelopePoint)) {
        item->GetVolumeEnvelope()->AddPoint(lane.TempEnvelopePoint->GetPosition(), lane.TempEnvelopePoint->GetValue(),
                                            QString());
        changed = true;
      }
      break;
    default:
      break;
  }
  lane.TempEnvelope = nullptr;
  lane.TempEnvelopePoint = nullptr;
  lane.OriginalTempEnvelopePoint = nullptr;
  // A marker pressed without moving shows at its stored position again.
  lane.TempPosition = -1;
  lane.ImageValid = false;
  // Runs when the lane's marker and envelope previews are gone, so the lanes end up where the
  // stored values put them. OnAfterOperation follows last and finds that state.
  CalculateOffsets();
  if (changed && OnAfterOperation) OnAfterOperation();
}

void TMultiWaveformEditor::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt's default handler calls mousePressEvent again, so fHitInfo describes this click.
  QWidget::mouseDoubleClickEvent(event);
  if (!OnSetPosition || event->button() != Qt::LeftButton) return;
  const TTimeValue zero = fInfo.empty() ? 0 : fFirstCueIn;
  const TWaveformInfo* lane =
      fHitInfo.ItemIndex >= 0 && fHitInfo.ItemIndex < int(fInfo.size()) ? &fInfo[size_t(fHitInfo.ItemIndex)] : nullptr;
  switch (fHitInfo.HitType) {
    case htNone:
    case htWaveform:
    case htTimeline:
      OnSetPosition(XToTime(fHitInfo.HitX) - zero);
      break;
    case htCuePosition:
      // The marker's time in the item, plus the lane's start, minus the first cue-in: 50 + 175 - 2
      // = 223.
      if (lane) OnSetPosition(lane->Item->GetCuePosition(fHitInfo.CuePositionType) + lane->PlaybackOffset - zero);
      break;
    case htCueData:
      if (lane && fHitInfo.CueDataItem) OnSetPosition(fHitInfo.CueDataItem->GetPosition() + lane->PlaybackOffset - zero);
      break;
    default:
      break;
  }
}

void TMultiWaveformEditor::wheelEvent(QWheelEvent* event) {
  const int dy = event->angleDelta().y();
  if (event->modifiers() & Qt::ShiftModifier) {
    fVScrollOffset = std::clamp(fVScrollOffset + (dy < 0 ? 20 : -20), 0,
                                std::max(fWaveformTotalHeight - fWaveformAreaHeight, 0));
    // The lanes' rectangles include the vertical offset, so they have to be placed again.
    UpdateLayout();
    UpdateScrollBars();
    update();
  } else if (event->modifiers() & Qt::ControlModifier) {
    if (dy != 0) SetVerticalZoom(fVerticalZoom + (dy < 0 ? -1 : 1));
  } else if (dy > 0) {
    // The pointer is the reference point, so the time under it stays in place as far as the offset
    // can be kept.
    ZoomIn(int(event->position().x()));
  } else if (dy < 0) {
    ZoomOut(int(event->position().x()));
  }
  // Accepted in every case, so that an enclosing scroll area does not move as well.
  event->accept();
}

// ---- context menu ----

void TMultiWaveformEditor::PreparePopup(int iX, int iY) {
  // A context menu can also be opened from the keyboard, so the hit is determined here and not
  // left to the mouse press.
  HitTest(iX, iY, fPopupHitInfo);
  const int lane = fPopupHitInfo.ItemIndex;
  fPopupNextItem = lane >= 0 && lane + 1 < int(fInfo.size()) ? fInfo[size_t(lane + 1)].Item : nullptr;
  for (int r = 0; r < 3; ++r) {
    const auto ramp = TCuePositionType(ptRamp1 + r);
    // Snapping needs a ramp in the item of the next lane, the overlay a ramp in this lane's item
    // and a lane before it.
    fSnapActions[size_t(r)]->setEnabled(lane >= 0 && fPopupNextItem && fPopupNextItem->GetCuePosition(ramp) > 0);
    fOverlayActions[size_t(r)]->setEnabled(fPopupHitInfo.HitType == htWaveform && lane > 0 &&
                                           fInfo[size_t(lane)].Item->GetCuePosition(ramp) > 0);
  }
  // Effects rewrite audio held in memory only (a freshly recorded voice track), never a file.
  bool effects = false;
  if (!fEffectClasses.empty() && fPopupHitInfo.HitType == htWaveform && lane >= 0)
    if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(fInfo[size_t(lane)].Item))
      effects = file->GetFilename().startsWith(QStringLiteral("ram:"), Qt::CaseInsensitive) && file->GetRAMFileData();
  fEffectsMenu->menuAction()->setVisible(effects);
}

void TMultiWaveformEditor::contextMenuEvent(QContextMenuEvent* event) {
  const QPoint p = event->pos();
  PreparePopup(p.x(), p.y());
  fPopup->popup(event->globalPos());
}

void TMultiWaveformEditor::SnapToRamp(int iLane, TCuePositionType iRamp) {
  if (iLane < 0 || iLane + 1 >= int(fInfo.size())) return;
  const Ref<IPlaylistItem> item = fInfo[size_t(iLane)].Item;
  const Ref<IPlaylistItem> next = fInfo[size_t(iLane + 1)].Item;
  if (!(next->GetCuePosition(iRamp) > 0)) return;
  // Cleared first, so that an old start next does not shorten the duration measured below.
  item->SetCuePosition(ptStartNext, 0);
  // The playing time minus the next item's intro, so that its ramp falls on this item's end.
  // Cue-in 2, a playing time of 180 and an intro of 12 give 168; start next becomes 170, and the
  // ramp comes at 182.
  const TTimeValue b =
      item->GetEffectivePlaybackDuration() - (next->GetCuePosition(iRamp) - next->GetCuePosition(ptCueIn));
  if (b > 0) {
    item->SetPadding(0);
    item->SetCuePosition(ptStartNext, item->GetCuePosition(ptCueIn) + b);
  } else {
    // The item is shorter than the intro, so it becomes an overlay that starts later: a playing
    // time of 8 against an intro of 12 gives a padding of 4, and the item still ends with the
    // ramp.
    item->SetPadding(-b);
  }
  CalculateOffsets();
  // One undo step like every other committed change.
  if (OnAfterOperation) OnAfterOperation();
}

void TMultiWaveformEditor::ApplyEffect(int iLane, int iClass) {
  if (iLane < 0 || iLane >= int(fInfo.size()) || iClass < 0 || iClass >= int(fEffectClasses.size())) return;
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(fInfo[size_t(iLane)].Item);
  Ref<IFileData> data = file ? file->GetRAMFileData() : nullptr;
  IInstanceServices* services = GuiServices(fInstance);
  if (!data || !services || !services->GetConfig()) return;
  const Ref<IFactoryClass>& cls = fEffectClasses[size_t(iClass)];
  auto effect = std::dynamic_pointer_cast<IBassFileDSPPlugin>(cls->CreateInstance(fInstance));
  if (!effect) return;
  effect->SetActive(true);
  const QString section = QStringLiteral("VT ") + cls->GetClassID();
  // The settings are kept per effect class, so the dialog opens with those last confirmed.
  // Cancelling it returns before they are written.
  effect->SetConfig(services->GetConfig()->ReadSectionValues(ccPreferences, section));
  Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(fInstance, effect);
  if (!adapter || !adapter->ConfigureObject(fInstance, effect, nullptr)) return;
  services->GetConfig()->WriteSectionValues(ccPreferences, section, effect->GetConfig());
  // ProcessFile belongs to the list, so the single effect runs as a chain of one.
  auto chain = CreateObject<TBassFileDSPPluginList>(fInstance);
  chain->Add(effect);
  Ref<IFileData> processed;
  try {
    processed = chain->ProcessFile(data, std::make_shared<TProgressFormWrapper>(fInstance, Tr("Effects"), 100, true));
  } catch (const EAbort&) {
    return;  // cancelled: the recording stays as it was
  }
  file->SetRAMFileData(processed);
  if (OnAfterOperation) OnAfterOperation();
  // The item is the same but its audio is new, so the peaks of the old analyzer no longer apply.
  InvalidateItemData(iLane);
  if (OnReloadSource) OnReloadSource();
}

void TMultiWaveformEditor::RampOverlay(int iLane, TCuePositionType iRamp) {
  if (iLane <= 0 || iLane >= int(fInfo.size())) return;
  const Ref<IPlaylistItem> item = fInfo[size_t(iLane)].Item;
  const Ref<IPlaylistItem> previous = fInfo[size_t(iLane - 1)].Item;
  TTimeValue ramp = item->GetCuePosition(iRamp);
  if (!(ramp > 0)) return;
  // The time from the item's cue-in to its ramp, which is to coincide with the previous item's
  // end. With cue-in 1, ramp 13 and an end at 200 this is 12, so start next becomes 188.
  TTimeValue intro = std::max(ramp - item->GetCuePosition(ptCueIn), 0.0);
  const TTimeValue cueOut = previous->GetCuePosition(ptCueOut);
  const TTimeValue end = cueOut != 0 ? cueOut : previous->GetDuration();
  const TTimeValue available = end - previous->GetCuePosition(ptCueIn);
  // An intro longer than the previous item does not fit, so the ramp point moves earlier. If that
  // item runs from cue-in 2 to 10, ramp 13 becomes 9, the intro 8 and start next 2.
  if (intro > available) {
    ramp -= intro - available;
    intro = available;
  }
  previous->SetCuePosition(ptStartNext,
                           std::clamp(end - intro, 0.001, std::max(previous->GetDuration(), 0.001)));
  Ref<IEnvelope> envelope = item->GetVolumeEnvelope();
  {
    TUpdateScope update(*envelope);
    // Removes the points of an earlier overlay, so that repeating the command does not pile them
    // up. Points with other tags stay.
    for (const QString& tag : kRampTags) envelope->RemoveByTag(tag);
    envelope->AddPoint(0, -6, kRampTags[0]);
    // The level stays 6 dB down until shortly before the ramp and then rises to 0 around it: for
    // ramp 13 from 12.75 to 13.25.
    envelope->AddPoint(ramp - 0.25, -6, kRampTags[1]);
    envelope->AddPoint(ramp + 0.25, 0, kRampTags[2]);
  }
  CalculateOffsets();
  if (OnAfterOperation) OnAfterOperation();
}

// ---- drops ----

bool TMultiWaveformEditor::CueMarkerDrag(const QMimeData* mime, TCuePositionType& oType) const {
  const auto* marker = dynamic_cast<const TCueMarkerMimeData*>(mime);
  // The marker goes to the selected lane and not to the one under the pointer, so without a
  // selection the drag is refused.
  return fItemIndex >= 0 && fItemIndex < int(fInfo.size()) && marker && marker->Source() &&
         marker->Source()->GetSelectedPositionType(oType);
}

void TMultiWaveformEditor::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void TMultiWaveformEditor::dragMoveEvent(QDragMoveEvent* event) {
  if (DragOver(event->source(), event->mimeData(), event->position().toPoint()))
    event->acceptProposedAction();
  else
    event->ignore();
}

bool TMultiWaveformEditor::OffersPlaylist(QObject* iSource) const {
  auto* listSource = dynamic_cast<ISerializableListDragSource*>(iSource);
  if (!OnOpenPlaylist || !listSource) return false;
  // A source that fails to answer counts as offering nothing, because exceptions must not pass
  // through Qt's event handling.
  try {
    return listSource->HasDragData(QString::fromLatin1(IPlaylist::IID));
  } catch (const std::exception&) {
    return false;
  }
}

bool TMultiWaveformEditor::DragOver(QObject* iSource, const QMimeData* iMime, QPoint p) {
  if (OffersPlaylist(iSource)) return true;
  TCuePositionType type = ptCueIn;
  if (!CueMarkerDrag(iMime, type)) return false;
  TWaveformInfo& lane = fInfo[size_t(fItemIndex)];
  if (!lane.WaveformRect.contains(p)) {
    // Off the waveform the preview disappears, but its last position is remembered. Drop uses it,
    // so a small slip before letting go does not lose the marker.
    if (lane.TempPosition >= 0) fLastDragPosition = lane.TempPosition;
    lane.TempPosition = -1;
  } else {
    lane.TempPositionType = type;
    lane.TempPosition = XToTime(p.x()) - lane.PlaybackOffset;
    fLastDragPosition = lane.TempPosition;
  }
  lane.DataValid = false;
  CalculateOffsets();
  lane.ImageValid = false;
  update();
  return true;
}

void TMultiWaveformEditor::dropEvent(QDropEvent* event) {
  if (Drop(event->source(), event->mimeData(), event->position().toPoint()))
    event->acceptProposedAction();
  else
    event->ignore();
}

bool TMultiWaveformEditor::Drop(QObject* iSource, const QMimeData* iMime, QPoint p) {
  if (OffersPlaylist(iSource)) {
    Ref<IPlaylist> playlist;
    try {
      playlist = std::dynamic_pointer_cast<IPlaylist>(
          dynamic_cast<ISerializableListDragSource*>(iSource)->GetDragData(QString::fromLatin1(IPlaylist::IID)));
    } catch (const std::exception&) {
    }
    // A playlist that could not be fetched leaves this null, and the data are then tried as a
    // marker.
    if (playlist) {
      OnOpenPlaylist(playlist);
      return true;
    }
  }
  TCuePositionType type = ptCueIn;
  if (!CueMarkerDrag(iMime, type)) return false;
  TWaveformInfo& lane = fInfo[size_t(fItemIndex)];
  if (lane.WaveformRect.contains(p)) fLastDragPosition = XToTime(p.x()) - lane.PlaybackOffset;
  lane.TempPosition = -1;
  // The type is the one that DragOver stored in the lane along with the preview. A negative
  // position means that there is none to set, and the item keeps its marker.
  if (fLastDragPosition >= 0) lane.Item->SetCuePosition(lane.TempPositionType, fLastDragPosition);
  lane.DataValid = false;
  CalculateOffsets();
  if (OnAfterOperation) OnAfterOperation();
  return true;
}

}  // namespace velora
