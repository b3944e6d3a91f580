/*
 * Plays a dropped item on the pre-listen devices and keeps a bar, a time label and four buttons in
 * step with it. A drop leads to OpenItem, which replaces the source control and starts it. Buttons
 * and bar act on that control, and a 100 ms timer reads its position back. A null
 * fPFLSourceControl means that no item is loaded, and UpdateControls derives the state of the
 * buttons from it. fDontSeek tells bar movements made by the code from those of the operator.
 */
#include "editors/tools/pfl_tool_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "application/audio_device_config.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "editors/browsers/playlist_drop_target.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "gui/clipboard.h"
#include "gui/gui_instance.h"
#include "gui/png_image_store.h"
#include "model/container_items.h"
#include "playout/source_control.h"

namespace velora {

namespace {

// "1:05 / 2:10": position and remaining time without leading zeros.
QString PFLWindowTime(TTimeValue seconds) {
  return FormatTimeValue(QStringLiteral("hh:nn:ss"), true, seconds);
}

// A picture that fails to load must not keep the window from opening, so the exception ends here
// and the button shows text.
QToolButton* PFLWindowButton(QWidget* parent, const char* name, const QString& hint,
                             const QString& image) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setToolTip(hint);
  button->setAutoRaise(true);
  button->setIconSize(QSize(24, 24));
  try {
    LoadButtonPNG(button, image);
  } catch (const std::exception&) {
    button->setText(hint);  // no picture: the hint names the button
  }
  return button;
}

}  // namespace

const TClassInfo& TPFLToolWindowForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPFLToolWindowForm, TBaseToolWindowForm>(
      {ClassIDAttribute(QStringLiteral("PFLPlayer")),
       ClassDescriptionAttribute(QStringLiteral("PFL Player"))});
  return info;
}

TPFLToolWindowForm::TPFLToolWindowForm(QWidget* owner, Ref<IInstanceData> instance)
    : TBaseToolWindowForm(owner, std::move(instance), ClassInfo()) {
  setObjectName(QStringLiteral("PFLToolWindowForm"));
  resize(width(), 73);
  auto* column = new QVBoxLayout(MainPanel());
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(2);
  tbPFLPosition = new QSlider(Qt::Horizontal, MainPanel());
  tbPFLPosition->setObjectName(QStringLiteral("tbPFLPosition"));
  // The bar counts thousandths of the duration, whatever the item's length. Its last step, 1001,
  // lies beyond the full length, and PositionChanged cuts it back to 1000.
  tbPFLPosition->setRange(0, 1001);
  tbPFLPosition->setPageStep(10);
  // This signal also comes when the code itself calls setValue, which is why the code sets
  // fDontSeek around such calls.
  QObject::connect(tbPFLPosition, &QSlider::valueChanged, this,
                   [this](int value) { PositionChanged(value); });
  column->addWidget(tbPFLPosition);
  auto* row = new QHBoxLayout;
  row->setSpacing(2);
  column->addLayout(row);
  btnPFLStart = PFLWindowButton(MainPanel(), "btnPFLStart", Tr("Start playback"),
                                QStringLiteral("button_start"));
  btnPFLPause = PFLWindowButton(MainPanel(), "btnPFLPause", Tr("Pause playback"),
                                QStringLiteral("button_pause"));
  btnPFLEndMon = PFLWindowButton(MainPanel(), "btnPFLEndMon", Tr("Jump to the end of the item"),
                                 QStringLiteral("button_jump"));
  btnPFLClose =
      PFLWindowButton(MainPanel(), "btnPFLClose", Tr("Close item"), QStringLiteral("button_close"));
  // A click flips a checkable button by itself. The click handlers therefore end with
  // UpdateControls, which sets both buttons to what the control really does, even if the click
  // changed nothing.
  btnPFLStart->setCheckable(true);
  btnPFLPause->setCheckable(true);
  pnlPFLTime = new QLabel(MainPanel());
  pnlPFLTime->setObjectName(QStringLiteral("pnlPFLTime"));
  pnlPFLTime->setAlignment(Qt::AlignCenter);
  row->addWidget(btnPFLStart);
  row->addWidget(btnPFLPause);
  row->addWidget(btnPFLEndMon);
  row->addWidget(pnlPFLTime, 1);
  row->addWidget(btnPFLClose);
  QObject::connect(btnPFLStart, &QToolButton::clicked, this, [this] {
    if (fPFLSourceControl) fPFLSourceControl->Play();
    UpdateControls();
  });
  QObject::connect(btnPFLPause, &QToolButton::clicked, this, [this] {
    if (fPFLSourceControl) fPFLSourceControl->Pause();
    UpdateControls();
  });
  QObject::connect(btnPFLEndMon, &QToolButton::clicked, this, [this] {
    if (fPFLSourceControl) fPFLSourceControl->EndMon(-1);
    UpdateControls();
  });
  QObject::connect(btnPFLClose, &QToolButton::clicked, this, [this] {
    fPFLSourceControl.reset();  // releasing the control stops it
    UpdateControls();
  });
  timPFL = new QTimer(this);
  timPFL->setObjectName(QStringLiteral("timPFL"));
  timPFL->setInterval(100);
  QObject::connect(timPFL, &QTimer::timeout, this, [this] { TimerTick(); });
  timPFL->start();
  UpdateControls();
}

TPFLToolWindowForm::~TPFLToolWindowForm() {
  // The timer is stopped before the control goes, so no further tick works on a window being taken
  // down.
  timPFL->stop();
  fPFLSourceControl.reset();
}

void TPFLToolWindowForm::showEvent(QShowEvent* event) {
  TBaseToolWindowForm::showEvent(event);
  // A window can be shown many times, but the drop target and its handlers are set up only once.
  if (!fFirstShow) return;
  fFirstShow = false;
  fDropTarget = new TPlaylistDropTarget(Instance(), this);
  // From another program exactly one item, played as it comes.
  fDropTarget->OnCanDrop = [](TPlaylistDropTarget*, const Ref<IPlaylist>& items, bool& accept) {
    // The drop handler takes item 0 without a check, so it relies on this count.
    accept = items->GetCount() == 1;
  };
  fDropTarget->OnDrop = [this](TPlaylistDropTarget*, const Ref<IPlaylist>& items) {
    OpenItem(items->GetItem(0));
  };
  // Rows of the program's own views: not this window's own, and a first item that plays.
  fDropTarget->OnCanDropSource = [this](QObject* source) {
    auto* widget = qobject_cast<QWidget*>(source);
    // The child widgets are ruled out as well as the window itself, since a drag may start from
    // one of them.
    if (source == this || (widget && isAncestorOf(widget))) return false;
    auto* drag = dynamic_cast<ISerializableListDragSource*>(source);
    auto items = drag ? std::dynamic_pointer_cast<IPlaylist>(
                            drag->GetDragData(QString::fromLatin1(IPlaylist::IID)))
                      : nullptr;
    // The count is tested first so that an empty list is not asked for its first item. Later items
    // are not checked for being playable.
    return items && items->GetCount() > 0 &&
           items->GetItem(0)->GetCapabilities().Contains(picPlayable);
  };
  fDropTarget->OnDropSource = [this](const Ref<IPlaylist>& items) {
    if (items->GetCount() == 0) return;
    OpenItem(
        ItemForDraggedRows(items, QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)));
  };
}

// Shift is tested first, so even a single row then goes into a hook container. Without it one row
// becomes a clone, and three rows become a container with three clones in their order. Cloning
// keeps the player's items apart from those in the list they were dragged from. Throws when the
// instance has no factory.
Ref<IPlaylistItem> TPFLToolWindowForm::ItemForDraggedRows(const Ref<IPlaylist>& items, bool shift) {
  IInstanceServices* services = GuiServices(Instance());
  if (!services || !services->GetFactory()) throw EMessage(QStringLiteral("No factory"));
  IFactory& factory = *services->GetFactory();
  if (shift) return factory.CreateHookContainer(items);
  if (items->GetCount() == 1)
    return std::dynamic_pointer_cast<IPlaylistItem>(items->GetItem(0)->Clone());
  Ref<IContainerPlaylistItem> container = factory.CreateContainerPlaylistItem();
  for (int i = 0; i < items->GetCount(); ++i)
    container->GetPlaylist()->Add(
        std::dynamic_pointer_cast<IPlaylistItem>(items->GetItem(i)->Clone()));
  return container;
}

void TPFLToolWindowForm::OpenItem(const Ref<IPlaylistItem>& item) {
  // A null item leaves whatever is playing untouched; a failed cast in ItemForDraggedRows can lead
  // here.
  if (!item) return;
  IInstanceServices* services = GuiServices(Instance());
  Ref<IAudioDeviceConfig> config = services ? services->GetDeviceConfig() : nullptr;
  // Stays empty when there is no device configuration, and the control is then created with an
  // empty list.
  TPlaybackDeviceArray devices;
  if (config) {
    const TRegionPlaybackDevices pfl =
        config->GetPlaybackDevices(QStringLiteral("PFLScreenObject"));
    devices.assign(pfl.begin(), pfl.end());
  }
  // The new control is complete before the old one is given up, so if creation throws, the current
  // item stays loaded.
  Ref<ISourceControl> control =
      TBaseSourceControl::Create<TExtPFLSourceControl>(Instance(), item, devices);
  fPFLSourceControl = control;  // the previous one is released here
  fPFLSourceControl->Play();
  UpdateControls();
}

void TPFLToolWindowForm::TimerTick() {
  // Without this flag, setValue below would reach PositionChanged and every tick would seek and
  // start playback, even for a paused item.
  fDontSeek = true;
  if (fPFLSourceControl && fPFLSourceControl->IsCueable()) {
    const TTimeValue duration = fPFLSourceControl->GetDuration();
    const TTimeValue position = fPFLSourceControl->GetPosition();
    // Rounding up moves the bar off zero as soon as playback has begun: position 0.05 of 200 gives
    // 0.25, shown as 1. A duration of zero is skipped to avoid the division.
    if (duration > 0) tbPFLPosition->setValue(int(std::ceil(position / duration * 1000)));
    pnlPFLTime->setText(PFLWindowTime(position) + QStringLiteral(" / ") +
                        PFLWindowTime(duration - position));
  }
  UpdateControls();
  fDontSeek = false;
}

void TPFLToolWindowForm::PositionChanged(int value) {
  if (fDontSeek || !fPFLSourceControl || !fPFLSourceControl->IsCueable()) return;
  const int permille = std::min(value, 1000);
  // The target is rounded to a whole number: value 333 of a duration of 200 gives 66.6 and seeks
  // to 67. Play follows, so moving the bar also resumes a paused item.
  fPFLSourceControl->SetPosition(std::round(fPFLSourceControl->GetDuration() * permille / 1000.0));
  fPFLSourceControl->Play();
}

// Sets the controls from the current state alone, so it can be called after any change and on each
// tick.
void TPFLToolWindowForm::UpdateControls() {
  if (fPFLSourceControl) {
    btnPFLStart->setEnabled(true);
    btnPFLPause->setEnabled(true);
    btnPFLClose->setEnabled(true);
    const bool cueable = fPFLSourceControl->IsCueable();
    tbPFLPosition->setEnabled(cueable);
    btnPFLEndMon->setEnabled(cueable);
    // TimerTick writes the time only for a cueable source, so this placeholder stays until that
    // changes.
    if (!cueable) pnlPFLTime->setText(QStringLiteral("---"));
    const bool playing = fPFLSourceControl->IsPlaying();
    btnPFLStart->setChecked(playing);
    // Pause appears pressed whenever nothing plays, so also after the item has stopped for another
    // reason.
    btnPFLPause->setChecked(!playing);
  } else {
    // The old value is kept and put back because TimerTick calls this with the flag already set,
    // while the click handlers call it with the flag clear.
    const bool dontSeek = fDontSeek;
    fDontSeek = true;
    tbPFLPosition->setEnabled(false);
    tbPFLPosition->setValue(0);
    fDontSeek = dontSeek;
    for (QToolButton* button : {btnPFLStart, btnPFLPause, btnPFLEndMon, btnPFLClose}) {
      button->setEnabled(false);
      button->setChecked(false);
    }
    pnlPFLTime->setText(Tr("Drag item here"));
  }
}

}  // namespace velora
