/*
 * Shows a device's level meter, or a caption in its place while there is no level source, and
 * builds the small controls that go with device settings. DeviceControlsPanel creates a panel for
 * controls together with a hidden note, and ShowDeviceControls later swaps the two. The helpers
 * give their widgets object names, by which they can be found.
 */
#include "editors/tools/device_meter_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "gui/peak_meter.h"

namespace velora {

TDeviceMeterPanel::TDeviceMeterPanel(QWidget* owner, const Ref<IInstanceData>& instance,
                                     const QString& name, const QString& caption)
    : QWidget(owner) {
  setObjectName(name);
  setMinimumHeight(32);
  // A stacked layout shows one of its widgets at a time, so caption and meter share the same
  // space.
  auto* layout = new QStackedLayout(this);
  fCaption = new QLabel(caption, this);
  fCaption->setAlignment(Qt::AlignCenter);
  fCaption->setWordWrap(true);
  fCaption->setFrameShape(QFrame::StyledPanel);
  layout->addWidget(fCaption);
  fMeter = new TPeakmeter(this, instance);
  fMeter->setObjectName(name + QStringLiteral("Meter"));
  fMeter->SetOrientation(poHorizontal);
  layout->addWidget(fMeter);
  layout->setCurrentWidget(fCaption);
}

void TDeviceMeterPanel::SetLevelInfo(const Ref<ILevelInfo>& info) {
  fMeter->SetLevelInfo(info);
  // The cast relies on the constructor having installed a QStackedLayout. Without level info the
  // caption returns.
  static_cast<QStackedLayout*>(layout())->setCurrentWidget(info ? static_cast<QWidget*>(fMeter)
                                                                : fCaption);
}

QSpinBox* UpDownEdit(QWidget* parent, const char* edName, const char* udName, int minimum,
                     int maximum, int step) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QString::fromLatin1(udName));
  box->setRange(minimum, maximum);
  box->setSingleStep(step);
  // With tracking on, valueChanged is sent while the user types, not just when editing ends.
  box->setKeyboardTracking(true);
  if (auto* edit = box->findChild<QLineEdit*>()) edit->setObjectName(QString::fromLatin1(edName));
  return box;
}

QHBoxLayout* WithUnit(QWidget* parent, QSpinBox* box, const QString& unit) {
  // The row has no parent, so the caller must add it to a layout.
  auto* row = new QHBoxLayout();
  row->addWidget(box);
  row->addWidget(new QLabel(unit, parent));
  row->addStretch(1);
  return row;
}

QLabel* NoDeviceNote(QWidget* parent, const char* name, const QString& text) {
  auto* note = new QLabel(text, parent);
  note->setObjectName(QString::fromLatin1(name));
  note->setWordWrap(true);
  note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  note->setVisible(false);
  return note;
}

void ShowDeviceControls(QWidget* controls, QLabel* note, bool shown) {
  controls->setVisible(shown);
  note->setVisible(!shown);
}

QWidget* DeviceControlsPanel(QWidget* parent, QBoxLayout* parentLayout, const char* panelName, QVBoxLayout*& oLayout,
                             const char* noteName, const QString& text, QLabel*& oNote) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QString::fromLatin1(panelName));
  oLayout = new QVBoxLayout(panel);
  oLayout->setContentsMargins(0, 0, 0, 0);
  // Panel and note get the same stretch; whichever is visible takes the space.
  parentLayout->addWidget(panel, 1);
  oNote = NoDeviceNote(parent, noteName, text);
  parentLayout->addWidget(oNote, 1);
  return panel;
}

}  // namespace velora
