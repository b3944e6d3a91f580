// The small level meter shown next to audio sources (players, cart players, encoders, DSP
// chains): it polls a level provider every 50 ms on the GUI thread, lets each displayed level fall
// by 2/3 dB per tick after a peak, lights a clip box for one second after a level above 0 dB, and
// paints one segmented bar per channel, horizontally or vertically, double-buffered. The provider
// is only read, never waited for: GetLevels must be safe to call from the GUI thread.
#pragma once

#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "framework/enum_helpers.h"
#include "framework/instance_data.h"
#include "framework/update_object.h"
#include "model/level_info.h"

class QTimer;

namespace velora {

class TMessageQueue;

VELORA_ENUM(TPeakmeterOption, "pmo", (pmoVisible, pmoOverloadIndicator),
            ("Enable peakmeter", "Show clipping indicator"))
using TPeakmeterOptions = TSet<TPeakmeterOption>;
enum TPeakmeterOrientation { poHorizontal, poVertical };
enum TPeakmeterColor { pcEmptyBackground, pcBackground, pcInactive, pcActive, pcHeadroom, pcOverload, pcClip };
enum TPeakmeterDimension {
  pdInactiveWidth, pdActiveWidth, pdHeadroomWidth, pdOverloadWidth, pdTotalWidth, pdHorizontalMargin,
  pdVerticalMargin, pdPadding, pdClipWidth, pdOverloadPadding
};

// The meter's colours and sizes, fixed at creation.
class TPeakmeterSkin {
 public:
  TPeakmeterSkin();
  QColor GetColor(TPeakmeterColor kind) const { return colors_[kind]; }
  int GetDimension(TPeakmeterDimension kind) const { return dimensions_[kind]; }

 private:
  std::array<QColor, 7> colors_;
  std::array<int, 10> dimensions_;
};

class TPeakmeter : public QWidget {
 public:
  // Reads "Overload" (0 dB), "Headroom" (-6 dB) and "BottomEnd" (-40 dB) of section "Peakmeter"
  // in category "Velora" once; starts polling.
  TPeakmeter(QWidget* owner, Ref<IInstanceData> instance);
  ~TPeakmeter() override;

  Ref<ILevelInfo> LevelInfo() const { return levelInfo_; }
  void SetLevelInfo(const Ref<ILevelInfo>& value);
  bool Muted() const { return muted_; }
  void SetMuted(bool value);
  TPeakmeterOrientation Orientation() const { return orientation_; }
  void SetOrientation(TPeakmeterOrientation value);
  TPeakmeterOptions Options() const { return options_; }
  void SetOptions(TPeakmeterOptions value);
  float Overload() const { return overload_; }
  float Headroom() const { return headroom_; }
  float BottomEnd() const { return bottomEnd_; }
  const TPeakmeterSkin& Skin() const { return skin_; }

  // One poll of the provider (the 50 ms timer calls it).
  void Tick();
  // The meter as painted at its current size.
  QImage Render();
  // The displayed level of a channel in dB.
  float DisplayedLevel(int channel) const { return channels_[size_t(channel)].level; }
  int ChannelCount() const { return int(channels_.size()); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct TChannel {
    float level = -999;
    std::optional<int64_t> clipTick;  // when the last level above 0 dB was read
  };
  void Paint(QImage& image);
  void PaintBar(QImage& image, QRect bar, float level, bool clipLit);
  void Observe();

  Ref<IInstanceData> instance_;
  std::unique_ptr<TMessageQueue> messageQueue_;
  TPeakmeterOrientation orientation_ = poHorizontal;
  TPeakmeterOptions options_{pmoVisible, pmoOverloadIndicator};
  TPeakmeterSkin skin_;
  float overload_ = 0;
  float headroom_ = -6;
  float bottomEnd_ = -40;
  int64_t clipTimeout_ = 1000;
  float levelDiff_ = 2.0f / 3.0f;
  QTimer* timer_;
  std::vector<TChannel> channels_;
  QImage doubleBuffer_;
  Ref<ILevelInfo> levelInfo_;
  bool muted_ = false;
};

}  // namespace velora
