// The studio clock drawn with round dots: twelve hour dots, an inner ring of second dots that fills
// clockwise from twelve o'clock as the minute runs, and the hours and minutes as slanted
// seven-segment digits with a two-dot colon. The control shows the instance's corrected time and
// redraws once a second; the screen object shows one, and so does its settings dialog.
#pragma once

#include <QWidget>

#include "framework/color.h"
#include "framework/time_values.h"
#include "gui/tool_window.h"

class QTimer;

namespace velora {

class TLEDClock : public QWidget {
 public:
  TLEDClock(QWidget* owner, Ref<IInstanceData> instance);

  TColor BackgroundColor() const { return fBackgroundColor; }
  void SetBackgroundColor(TColor value);
  TColor DotColor() const { return fDotColor; }
  void SetDotColor(TColor value);

  // The check of the redraw timer at the moment `now`: a repaint when the second of the minute
  // changed since the last.
  void Timer(TDateTime now);
  // How many repaints the timer has asked for.
  int RedrawCount() const { return fRedrawCount; }
  // Draws the whole clock for the moment `now` into a picture of the given size.
  void Draw(QPainter& painter, int width, int height, TDateTime now) const;
  // The clock as it is painted at the moment `now`.
  QImage Render(QSize size, TDateTime now) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Ref<IInstanceData> fInstance;
  QTimer* fTimer;
  TColor fBackgroundColor = 0;
  TColor fDotColor = 255;
  int fLastSecond = -1;
  int fRedrawCount = 0;
};

class TLEDClockToolWindowForm : public TBaseToolWindowForm {
 public:
  TLEDClockToolWindowForm(QWidget* owner, Ref<IInstanceData> instance,
                          const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  TLEDClock* Clock() const { return fLEDClock; }
  int GetPreferredHeight() const override { return 150; }
  TBaseToolWindowConfigForm* GetConfigForm(QWidget* owner) override;
  Ref<IConfigValues> GetConfig() const override;
  void SetConfig(const Ref<IConfigValues>& config) override;

 private:
  TLEDClock* fLEDClock;
};

class TLEDClockToolWindowConfigForm : public TBaseToolWindowConfigForm {
 public:
  TLEDClockToolWindowConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  TLEDClock* Preview() const { return fPreview; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  TLEDClock* fPreview;
  QWidget* shpDotColor_;
  QWidget* shpBackgroundColor_;
};

}  // namespace velora
