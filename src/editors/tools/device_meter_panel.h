// What the sound-card pages share: the panel that shows a device's live level meter while the
// device has a level reading and a caption saying when it has one otherwise, and the number
// field with up-down buttons whose text edit is named on its own (the pages react to what is
// typed into it as it is typed).
#pragma once

#include <QWidget>

#include "framework/instance_data.h"
#include "model/level_info.h"

class QLabel;
class QSpinBox;
class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace velora {

class TPeakmeter;

class TDeviceMeterPanel : public QWidget {
 public:
  // `name` names the panel ("pnlPlaybackPeakmeter"); the meter inside is horizontal.
  TDeviceMeterPanel(QWidget* owner, const Ref<IInstanceData>& instance, const QString& name,
                    const QString& caption);
  // The meter shows `info` and is visible only with one; without one the caption shows.
  void SetLevelInfo(const Ref<ILevelInfo>& info);
  TPeakmeter* Meter() const { return fMeter; }
  QLabel* Caption() const { return fCaption; }

 private:
  TPeakmeter* fMeter;
  QLabel* fCaption;
};

// A number field `udName` from `minimum` to `maximum` in steps of `step`, whose text edit is named
// `edName`. Only digits can be typed; each change of the text changes the value at once.
QSpinBox* UpDownEdit(QWidget* parent, const char* edName, const char* udName, int minimum,
                     int maximum, int step);

// A form row of `box` followed by its unit ("<up-down> ms").
QHBoxLayout* WithUnit(QWidget* parent, QSpinBox* box, const QString& unit);

// Where a page has no device to show, this note (named `name`, wrapped, at the top) says so in
// place of the device's controls (`controls`, hidden with it shown); `shown` tells which is seen.
QLabel* NoDeviceNote(QWidget* parent, const char* name, const QString& text);
void ShowDeviceControls(QWidget* controls, QLabel* note, bool shown);
// A panel for a device's controls (named `panelName`; they go into `oLayout`) and below it the
// note that takes its place without a device (`oNote`), both added to `parentLayout` of `parent`.
QWidget* DeviceControlsPanel(QWidget* parent, QBoxLayout* parentLayout, const char* panelName, QVBoxLayout*& oLayout,
                             const char* noteName, const QString& text, QLabel*& oNote);

}  // namespace velora
