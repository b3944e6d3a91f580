/*
 * Polls a level provider on a timer and paints the result as segmented bars. Tick converts the
 * linear levels to decibels, applies the fall-off, stamps clipping into channels_ and requests a
 * repaint; paintEvent later renders channels_ into doubleBuffer_ and copies that to the widget.
 * The two halves meet in channels_, so painting does not touch the provider. The message queue
 * just renews the observation when a LEVELINFO_CHANGE message arrives; without a dispatcher the
 * polling still works.
 */
#include "gui/peak_meter.h"

#include <QPainter>
#include <QTimer>
#include <cmath>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "base/clock.h"
#include "framework/message.h"
#include "framework/message_dispatcher.h"
#include "framework/message_queue.h"
#include "gui/gui_instance.h"
#include "model/item_helpers.h"

namespace velora {

// Both lists are indexed by enum value, so their order must follow TPeakmeterColor and
// TPeakmeterDimension. A segment occupies 2 pixels (pdTotalWidth) and paints 1 of them, which
// leaves a 1-pixel gap of background.
TPeakmeterSkin::TPeakmeterSkin()
    : colors_{QColor(0x80, 0x80, 0x80), QColor(0, 0, 0),   QColor(0x80, 0x80, 0x80), QColor(0, 0xFF, 0),
              QColor(0xFF, 0xFF, 0),    QColor(0xFF, 0, 0), QColor(0xFF, 0, 0)},
      dimensions_{1, 1, 1, 1, 2, 2, 2, 2, 4, 2} {}

namespace {

int64_t NowMs() { return Clock::Current().MonotonicMs(); }

}  // namespace

TPeakmeter::TPeakmeter(QWidget* owner, Ref<IInstanceData> instance) : QWidget(owner), instance_(std::move(instance)) {
  setObjectName(QStringLiteral("Peakmeter"));
  // Qt does not clear the widget before painting, so Paint has to cover the whole area; both of
  // its branches start by filling the image.
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (IInstanceServices* services = GuiServices(instance_)) {
    if (Ref<IConfiguration> config = services->GetConfig()) {
      const QString section = QStringLiteral("Peakmeter");
      overload_ = config->ReadFloat(ccMain, section, QStringLiteral("Overload"), 0);
      headroom_ = config->ReadFloat(ccMain, section, QStringLiteral("Headroom"), -6);
      bottomEnd_ = config->ReadFloat(ccMain, section, QStringLiteral("BottomEnd"), -40);
    }
  }
  timer_ = new QTimer(this);
  timer_->setInterval(50);
  connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
  timer_->start();
  if (IMessageDispatcher* dispatcher = instance_ ? instance_->GetMessageDispatcher() : nullptr) {
    messageQueue_ = std::make_unique<TVCLMessageQueue>(*dispatcher, QStringLiteral("TPeakmeter"));
    messageQueue_->SetHandlers(
        [this](const Ref<IBaseMessage>& message) {
          if (message->GetMessageType() == QLatin1String("LEVELINFO_CHANGE")) Observe();
        },
        nullptr);
  }
}

TPeakmeter::~TPeakmeter() {
  // The queue's handler captures this, and by declaration order levelInfo_ would be destroyed
  // before the queue. Hence observation ends and the queue goes while the members still exist.
  if (messageQueue_ && levelInfo_) messageQueue_->EndObserve(levelInfo_);
  messageQueue_.reset();
}

void TPeakmeter::Observe() {
  if (!messageQueue_ || !levelInfo_) return;
  messageQueue_->EndObserve(levelInfo_);
  messageQueue_->BeginObserve(levelInfo_);
}

void TPeakmeter::SetLevelInfo(const Ref<ILevelInfo>& value) {
  // Observation of the old provider ends before the pointer is replaced, because afterwards it
  // could no longer be named here. Null is allowed: the next Tick then drops the channels.
  if (messageQueue_ && levelInfo_) messageQueue_->EndObserve(levelInfo_);
  levelInfo_ = value;
  if (messageQueue_ && levelInfo_) messageQueue_->BeginObserve(levelInfo_);
}

void TPeakmeter::SetMuted(bool value) {
  muted_ = value;
  update();
}

void TPeakmeter::SetOrientation(TPeakmeterOrientation value) {
  orientation_ = value;
  update();
}

void TPeakmeter::SetOptions(TPeakmeterOptions value) {
  options_ = value;
  update();
}

void TPeakmeter::Tick() {
  std::vector<float> levels;
  if (levelInfo_) {
    try {
      levelInfo_->GetLevels(levels);
    } catch (...) {
      // A provider that fails shows as no channels; the meter itself goes on.
      levels.clear();
    }
  }
  // New channels start at -999 dB without a clip stamp. A failed or empty poll therefore also
  // forgets peaks and clip stamps.
  if (levels.size() != channels_.size()) channels_.resize(levels.size());
  const int64_t now = NowMs();
  for (size_t i = 0; i < levels.size(); ++i) {
    const float level = LinearToDB(levels[i]);
    TChannel& channel = channels_[i];
    // A rise shows at once, a fall by at most 2/3 dB per tick: after a peak of -6 dB, silence
    // shows as -6.67, then -7.33, down to the floor of -999.
    channel.level = std::max({channel.level - levelDiff_, level, -999.0f});
    if (level > 0) channel.clipTick = now;
  }
  update();
}

QImage TPeakmeter::Render() {
  if (doubleBuffer_.size() != size()) doubleBuffer_ = QImage(size(), QImage::Format_RGB32);
  Paint(doubleBuffer_);
  return doubleBuffer_;
}

void TPeakmeter::paintEvent(QPaintEvent*) {
  Render();
  QPainter painter(this);
  painter.drawImage(0, 0, doubleBuffer_);
}

void TPeakmeter::Paint(QImage& image) {
  if (image.isNull()) return;
  if (channels_.empty()) {
    image.fill(skin_.GetColor(pcEmptyBackground));
    return;
  }
  image.fill(skin_.GetColor(pcBackground));
  const int n = int(channels_.size());
  const int hm = skin_.GetDimension(pdHorizontalMargin);
  const int vm = skin_.GetDimension(pdVerticalMargin);
  const int gap = skin_.GetDimension(pdPadding);
  const int64_t now = NowMs();
  for (int i = 0; i < n; ++i) {
    QRect bar;
    if (orientation_ == poHorizontal) {
      // Two channels in a height of 20 get (20 - 4 - 2) / 2 = 7 pixels each, at y = 2 and y = 11.
      const int thickness = (image.height() - 2 * vm - (n - 1) * gap) / n;
      bar = QRect(hm, vm + i * (thickness + gap), image.width() - 2 * hm, thickness);
    } else {
      const int thickness = (image.width() - 2 * hm - (n - 1) * gap) / n;
      bar = QRect(hm + i * (thickness + gap), vm, thickness, image.height() - 2 * vm);
    }
    const TChannel& channel = channels_[size_t(i)];
    // Muting affects only the painting; Tick goes on updating the channels, so unmuting shows
    // current levels at once.
    const bool clipLit = !muted_ && channel.clipTick && now - *channel.clipTick <= clipTimeout_;
    PaintBar(image, bar, muted_ ? -999.0f : channel.level, clipLit);
  }
}

void TPeakmeter::PaintBar(QImage& image, QRect bar, float level, bool clipLit) {
  if (bar.width() <= 0 || bar.height() <= 0) return;
  QPainter painter(&image);
  const bool horizontal = orientation_ == poHorizontal;
  const int length = horizontal ? bar.width() : bar.height();
  // A piece of the bar from `from` pixels after its start, `size` pixels long, full thickness.
  auto piece = [&](int from, int size, const QColor& color) {
    // Vertical bars grow upwards. QRect::bottom() is the last row inside the bar, hence the + 1
    // below: piece(0, 1) fills exactly that row.
    if (horizontal) painter.fillRect(QRect(bar.left() + from, bar.top(), size, bar.height()), color);
    else painter.fillRect(QRect(bar.left(), bar.bottom() + 1 - from - size, bar.width(), size), color);
  };
  int available = length;
  if (options_.Contains(pmoOverloadIndicator)) {
    const int clip = skin_.GetDimension(pdClipWidth);
    piece(length - clip, clip, skin_.GetColor(clipLit ? pcClip : pcInactive));
    available = length - clip - skin_.GetDimension(pdOverloadPadding);
  }
  const int pitch = skin_.GetDimension(pdTotalWidth);
  // A length of 100 with the clip box leaves 100 - 4 - 2 = 94 pixels, so 47 segments. A bar too
  // short for one skips the loop, and with it the division by segments.
  const int segments = available / pitch;
  for (int k = 1; k <= segments; ++k) {
    const float value = ScaleToDB(float(k) / float(segments), 0);
    TPeakmeterColor kind = pcActive;
    int width = skin_.GetDimension(pdActiveWidth);
    // The order of the tests matters: unlit segments are sorted out first, and overload is tested
    // before headroom because with the default limits an overload value also passes the headroom
    // test.
    if (value > level) {
      kind = pcInactive;
      width = skin_.GetDimension(pdInactiveWidth);
    } else if (value >= overload_) {
      kind = pcOverload;
      width = skin_.GetDimension(pdOverloadWidth);
    } else if (value >= headroom_) {
      kind = pcHeadroom;
      width = skin_.GetDimension(pdHeadroomWidth);
    }
    piece(pitch * (k - 1), width, skin_.GetColor(kind));
  }
}

}  // namespace velora
