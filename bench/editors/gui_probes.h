// What the GUI benchmarks of the editors watch on the GUI thread: how late a 10 ms timer fires (the
// longest stall an operator would feel), and the paints of one widget (when, how long, and which
// part of it); and the instance they run in.
#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "application/instance_data.h"
#include "editors/core_gui_module.h"
#include "model/core_module.h"

namespace velora::bench {

// An initialized instance of the core and its GUI module in a root folder inside `dir`.
inline Ref<TInstanceData> NewGuiBenchInstance(const QTemporaryDir& dir) {
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TCoreGUIModule::ModuleClass()};
  const QString root = dir.filePath(QStringLiteral("root"));
  QDir().mkpath(root + QStringLiteral("/config"));
  Ref<TInstanceData> instance = TInstanceData::Create(root, kAllInstanceConfigParts, {}, {}, &classes);
  instance->Initialize();
  return instance;
}

// A precise 10 ms timer; each firing later than that is a stall of the GUI thread by the difference.
class TStallProbe {
 public:
  TStallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double now = Ms();
      longest_ = std::max(longest_, now - last_ - kIntervalMs);
      last_ = now;
    });
  }
  // From now on: a stall right at the start counts too (the first firing is due 10 ms from now).
  void Start() {
    longest_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  void Stop() { timer_.stop(); }
  double LongestMs() const { return longest_; }

 private:
  static constexpr int kIntervalMs = 10;
  double Ms() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }
  QTimer timer_;
  QElapsedTimer clock_;
  double last_ = 0, longest_ = 0;
};

// Every paint of one widget (a view's viewport): when it ended, how long it took and the bounding
// rectangle of what was asked to be painted. The paint is delivered from inside the filter so that
// its own length can be timed.
class TPaintProbe : public QObject {
 public:
  struct TPaint {
    double EndMs, Ms;
    QRect Rect;
  };
  explicit TPaintProbe(QWidget* widget) : widget_(widget) {
    clock_.start();
    widget->installEventFilter(this);
  }
  ~TPaintProbe() override { widget_->removeEventFilter(this); }
  double NowMs() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }
  // The paints that ended after `sinceMs`.
  std::vector<TPaint> PaintsSince(double sinceMs) const {
    std::vector<TPaint> result;
    for (const TPaint& paint : paints_)
      if (paint.EndMs > sinceMs) result.push_back(paint);
    return result;
  }
  void Clear() { paints_.clear(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != widget_ || event->type() != QEvent::Paint || inside_) return false;
    inside_ = true;
    const double start = NowMs();
    QCoreApplication::sendEvent(watched, event);
    const double end = NowMs();
    inside_ = false;
    paints_.push_back({end, end - start, static_cast<QPaintEvent*>(event)->rect()});
    return true;
  }

 private:
  QWidget* widget_;
  QElapsedTimer clock_;
  bool inside_ = false;
  std::vector<TPaint> paints_;
};

}  // namespace velora::bench
