/*
 * Shows the streaming mixer's state in a tool window and lets the user connect it and switch its
 * inputs. Clicks post tasks to a queue, and the status feed brings back a snapshot, which
 * ShowSnapshot turns into texts, button colours and an image. The members fSnapshot and fOptions
 * together decide whether the peak meter is muted, so ShowSnapshot and SetOptions both work that
 * out again. The settings dialog edits the options of a live window and hands them over through
 * SetOptions.
 */
#include "streaming_ui/encoder_status_window.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/text_format.h"
#include "engine/bass_mixer.h"
#include "framework/config_string_list.h"
#include "framework/message_queue.h"
#include "framework/translate.h"
#include "gui/check_list_sets.h"
#include "gui/config_page_controls.h"
#include "gui/gui_layout.h"
#include "gui/peak_meter.h"
#include "gui/png_image_store.h"
#include "streaming/encoder_connection.h"
#include "streaming_ui/encoder_forms.h"
#include "streaming_ui/encoder_tasks.h"

namespace velora {

namespace {

// The MIC and LINE buttons stand out in red (231, 76, 60) while their input is live.
constexpr TColor kStatusActiveButtonColor = 3951847;
// The colour above holds red in its lowest byte: 231 + 76 * 256 + 60 * 65536 = 3951847.
constexpr TColor kStatusActiveTextColor = RGBToColor(255, 255, 255);

// The state text opens the encoder's settings on a double click.
class TEncoderStateLabel : public QLabel {
 public:
  TEncoderStateLabel(const QString& text, QWidget* owner, std::function<void()> onDoubleClick)
      : QLabel(text, owner), onDoubleClick_(std::move(onDoubleClick)) {}

 protected:
  // Only the left button runs the callback, and an empty callback is skipped. QLabel gets the
  // event in either case.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && onDoubleClick_) onDoubleClick_();
    QLabel::mouseDoubleClickEvent(event);
  }

 private:
  std::function<void()> onDoubleClick_;
};

// Live inputs get a red button with white text, and idle ones only red text on the skin's default
// background. These are the starting values that LoadSkin may replace.
TALButtonSkin DefaultStatusButtonSkin() {
  TALButtonSkin skin;
  for (TButtonState state : {bsActive, bsActiveHover}) {
    skin.SetColor(state, kStatusActiveButtonColor);
    skin.GetFont(state).Color = kStatusActiveTextColor;
  }
  for (TButtonState state : {bsInactive, bsInactiveHover})
    skin.GetFont(state).Color = kStatusActiveButtonColor;
  return skin;
}

// Any state other than connected uses the disconnected image. The empty pixmap returned for a
// missing icon makes ShowSnapshot hide the image label.
QPixmap EncoderStateImage(TEncoderState state) {
  const QString key = state == TEncoderState::esConnected ? QStringLiteral("connected")
                                                          : QStringLiteral("disconnected");
  try {
    return QPixmap::fromImage(
        PNGStore().GetPNG(QStringLiteral("encoder_state_") + key, -1, false, false, true));
  } catch (const EPNGError&) {
    return {};  // a missing icon leaves the place empty, as in every image list of the program
  }
}

}  // namespace

// The checks run from the general to the particular: mixer offline, nothing enabled, some enabled
// connection not connected, all connected. With three enabled connections, two of them connected
// with 5 and 3 listeners and the third with none, the text is "Connecting... (2/3) - Listeners:
// 8".
QString EncoderStatusText(const TEncoderStatusSnapshot& snapshot) {
  if (!snapshot.Connected) return Tr("Offline");
  int enabled = 0, connected = 0, listeners = 0;
  for (const auto& connection : snapshot.Connections) {
    // Disabled connections count on neither side of the fraction; otherwise a single one would
    // keep the text at "Connecting..." for good.
    if (!connection.Enabled) continue;
    ++enabled;
    if (connection.State == TEncoderConnectionState::ecsConnected) ++connected;
    // Added for every enabled connection whatever its state, unlike the list view, which shows a
    // count only while connected.
    listeners += connection.Listeners;
  }
  if (enabled == 0) return Tr("No connections");
  const QString text = connected < enabled ? Tr("Connecting... (%d/%d) - Listeners: %d")
                                           : Tr("Online (%d/%d) - Listeners: %d");
  return FillS(text,
               {QString::number(connected), QString::number(enabled), QString::number(listeners)});
}

// Gives one entry per connection in the snapshot's order. Disabled ones are included here,
// although EncoderStatusText leaves them out. Without connections the result is an empty string.
QString EncoderStatusHint(const TEncoderStatusSnapshot& snapshot) {
  QStringList lines;
  for (const auto& connection : snapshot.Connections) {
    QString state;
    if (!connection.Enabled) {
      state = Tr("disabled");
    } else {
      switch (connection.State) {
        case TEncoderConnectionState::ecsConnected:
          state = FillS(Tr("connected - %d listeners"), {QString::number(connection.Listeners)});
          break;
        case TEncoderConnectionState::ecsConnecting:
          state = Tr("connecting...");
          break;
        case TEncoderConnectionState::ecsDisconnected:
          state = Tr("disconnected");
          break;
        case TEncoderConnectionState::ecsError:
          state = Tr("Error");
          break;
      }
    }
    lines << connection.Caption + QStringLiteral(" - ") + state;
  }
  return lines.join(QLatin1Char('\r'));
}

const TClassInfo& TEncoderStatusToolWindowForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TEncoderStatusToolWindowForm, TBaseToolWindowForm>(
          {ClassIDAttribute(QStringLiteral("EncoderStatus")),
           OtherClassIDAttribute(QStringLiteral("BassStreamingStatus")),
           ClassDescriptionAttribute(QStringLiteral("Streaming encoder status"))});
  return info;
}

// The widgets, images and skins are made before the feed, because its callback uses all of them.
// Options and display are applied last for the same reason.
TEncoderStatusToolWindowForm::TEncoderStatusToolWindowForm(QWidget* owner,
                                                           Ref<IInstanceData> instance,
                                                           const TClassInfo& info)
    : TBaseToolWindowForm(owner, std::move(instance), info),
      fMicButtonSkin(DefaultStatusButtonSkin()),
      fLineButtonSkin(DefaultStatusButtonSkin()) {
  fEncoder = FindStreamingEncoder(Instance());
  fTasks = std::make_unique<TEncoderTaskQueue>(Instance(), fEncoder);
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  // The panel is kept as a member because ShowSnapshot puts the tooltip with the connection
  // details on it and GetPreferredHeight asks for its size.
  pnlMiddle_ = Named(new QWidget(MainPanel()), "pnlMiddle");
  auto* middle = new QHBoxLayout(pnlMiddle_);
  middle->setContentsMargins(2, 2, 2, 2);
  btnConnect2_ = Named(new QPushButton(Tr("Connect"), pnlMiddle_), "btnConnect2");
  lblState_ =
      Named(new TEncoderStateLabel(
                Tr("Disconnected"), pnlMiddle_,
                [this] { RunControlPanel(TEncoderConfigPageForm::ClassInfo().GetClassID()); }),
            "lblState");
  // A long state text may be cut at a narrow panel's edge rather than push the buttons off it.
  lblState_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  imgState_ = Named(new QLabel(pnlMiddle_), "imgState");
  middle->addWidget(btnConnect2_);
  middle->addWidget(imgState_);
  middle->addWidget(lblState_, 1);
  layout->addWidget(pnlMiddle_);

  // One bar per channel of the master mix, 12 pixels each.
  pnlPeakmeter_ = Named(new QWidget(MainPanel()), "pnlPeakmeter");
  auto* meterLayout = new QVBoxLayout(pnlPeakmeter_);
  meterLayout->setContentsMargins(0, 0, 0, 0);
  fPeakmeter = new TPeakmeter(pnlPeakmeter_, Instance());
  meterLayout->addWidget(fPeakmeter);
  // Two channels are assumed when the encoder has no master mixer to ask.
  int channels = 2;
  if (Ref<IBassMixer> master = fEncoder->GetMixerInterface(TBassStreamingMixer::smMaster))
    channels = master->GetChannelCount();
  // Two pixels are added to the bars: stereo gives 12 * 2 + 2 = 26, six channels give 74.
  // GetPreferredHeight later relies on this fixed height.
  pnlPeakmeter_->setFixedHeight(12 * channels + 2);
  fPeakmeter->SetLevelInfo(fEncoder->GetMixerLevelInfo(TBassStreamingMixer::smMaster));
  layout->addWidget(pnlPeakmeter_);

  pnlButtons_ = Named(new QWidget(MainPanel()), "pnlButtons");
  auto* buttons = new QHBoxLayout(pnlButtons_);
  buttons->setContentsMargins(0, 0, 0, 0);
  btnMic_ = Named(new QPushButton(Tr("MIC"), pnlButtons_), "btnMic");
  btnLine_ = Named(new QPushButton(Tr("LINE"), pnlButtons_), "btnLine");
  // The stretch factor gives the spare width to the MIC button.
  buttons->addWidget(btnMic_, 1);
  buttons->addWidget(btnLine_);
  layout->addWidget(pnlButtons_);
  connect(btnConnect2_, &QPushButton::clicked, this, [this] { ConnectClick(); });
  connect(btnMic_, &QPushButton::clicked, this, [this] { ToggleInput(TEncoderInput::eiMic); });
  connect(btnLine_, &QPushButton::clicked, this, [this] { ToggleInput(TEncoderInput::eiLine); });

  // Both images are loaded once and stored under the enumeration's value, so that ShowSnapshot
  // only has to pick one at each status change.
  for (TEncoderState state : {TEncoderState::esConnected, TEncoderState::esDisconnected})
    fConnectionImages[size_t(state)] = EncoderStateImage(state);
  // Has to come before the first ShowSnapshot, which applies the skins to the buttons.
  LoadSkin();

  // The snapshot is stored before it is shown, because SetOptions needs the last known connection
  // state when no new snapshot arrives.
  fFeed = std::make_unique<TEncoderStatusFeed>(Instance(), fEncoder, *fTasks, this,
                                               [this](const TEncoderStatusSnapshot& snapshot) {
                                                 fSnapshot = snapshot;
                                                 ShowSnapshot();
                                               });
  // Brings the buttons' visibility in line with the initial options. UpdateDisplay then takes a
  // first snapshot directly, so the window has a state to show before the feed delivers one.
  SetOptions(fOptions);
  UpdateDisplay();
}

// Lays the configured skin over the default one. If the instance offers no services or no
// configuration, the default colours stay.
void TEncoderStatusToolWindowForm::LoadSkin() {
  IInstanceServices* services = dynamic_cast<IInstanceServices*>(Instance().get());
  const Ref<IConfiguration> config = services ? services->GetConfig() : nullptr;
  if (!config) return;
  const QStringList sections{QStringLiteral("EncoderStatus")};
  fMicButtonSkin.LoadSkin(*config, ccSkin, sections, QStringLiteral("MicButton"));
  fLineButtonSkin.LoadSkin(*config, ccSkin, sections, QStringLiteral("LineButton"));
  const QString background = QStringLiteral("BackgroundColor");
  // The entry is first read as text, because ReadColor needs a default, and its 0 could not be
  // told from a stored black. An empty or absent entry leaves the panel's colour alone.
  if (!config->ReadString(ccSkin, sections.front(), background, QString()).isEmpty())
    SetSwatchColor(MainPanel(), config->ReadColor(ccSkin, sections.front(), background, TColor(0)));
}

// The feed's callback uses this window and the feed was given *fTasks, so it has to end while the
// queue and the widgets still exist.
TEncoderStatusToolWindowForm::~TEncoderStatusToolWindowForm() { fFeed.reset(); }

// Takes the snapshot within the call, so the display is current on return. RequestDisplayUpdate
// leaves that to the feed and its callback instead.
void TEncoderStatusToolWindowForm::UpdateDisplay() {
  fSnapshot = TakeEncoderStatusSnapshot(*fEncoder);
  ShowSnapshot();
}

void TEncoderStatusToolWindowForm::RequestDisplayUpdate() { fFeed->Request(); }

// Works from the stored snapshot and options alone and does not ask the mixer, so it can be
// repeated at will.
void TEncoderStatusToolWindowForm::ShowSnapshot() {
  lblState_->setText(EncoderStatusText(fSnapshot));
  btnConnect2_->setText(fSnapshot.Connected ? Tr("Disconnect") : Tr("Connect"));
  pnlMiddle_->setToolTip(EncoderStatusHint(fSnapshot));
  fMicButtonSkin.HandleButton(*btnMic_, fSnapshot.MicOn);
  fLineButtonSkin.HandleButton(*btnLine_, fSnapshot.LineOn);
  const QPixmap& image = fConnectionImages[size_t(
      fSnapshot.Connected ? TEncoderState::esConnected : TEncoderState::esDisconnected)];
  imgState_->setPixmap(image);
  imgState_->setVisible(!image.isNull());
  // The meter is muted only while the mixer is disconnected and the option to show the level
  // regardless is off.
  fPeakmeter->SetMuted(!fSnapshot.Connected && !fOptions.Contains(stwoAlwaysShowLevel));
}

// The mixer's work runs on the task queue; the change message it causes updates the display.
void TEncoderStatusToolWindowForm::ConnectClick() {
  // The state is tested inside the task, not at the click. The mixer's state at that moment
  // decides, even if the button's caption is out of date by then, and every state other than
  // disconnected leads to a disconnect.
  fTasks->Post([](IBassStreamingEncoder& encoder) {
    if (encoder.GetState() == TEncoderState::esDisconnected)
      encoder.Connect(false);
    else
      encoder.Disconnect();
  });
}

void TEncoderStatusToolWindowForm::ToggleInput(TEncoderInput input) {
  // Reading and inverting happen in the same task, so two quick clicks switch the input twice and
  // do not both set the same value.
  fTasks->Post([input](IBassStreamingEncoder& encoder) {
    encoder.SetInputEnabled(input, !encoder.GetInputEnabled(input));
  });
}

// Stores the options and applies them at once. The button row is hidden as a whole when neither
// button is wanted, so that it takes up no space.
void TEncoderStatusToolWindowForm::SetOptions(TStreamingToolWindowOptions options) {
  fOptions = options;
  const bool mic = options.Contains(stwoShowMicButton), line = options.Contains(stwoShowLineButton);
  btnMic_->setVisible(mic);
  btnLine_->setVisible(line);
  pnlButtons_->setVisible(mic || line);
  fPeakmeter->SetMuted(!fSnapshot.Connected && !options.Contains(stwoAlwaysShowLevel));
}

// Adds one on/off value per option to the base class's values. Options that are off are written as
// well, and SetConfig reads the same keys back.
Ref<IConfigValues> TEncoderStatusToolWindowForm::GetConfig() const {
  Ref<IConfigValues> config = TBaseToolWindowForm::GetConfig();
  for (int i = 0; i < TEnum<TStreamingToolWindowOption>::Count(); ++i) {
    const auto option = TEnum<TStreamingToolWindowOption>::FromOrd(i);
    config->WriteOnOff(TEnum<TStreamingToolWindowOption>::ToKey(option), fOptions.Contains(option));
  }
  return config;
}

void TEncoderStatusToolWindowForm::SetConfig(const Ref<IConfigValues>& config) {
  TBaseToolWindowForm::SetConfig(config);
  // Starts from an empty set, so the configuration replaces the current options instead of adding
  // to them. A missing key counts as off.
  TStreamingToolWindowOptions options;
  for (int i = 0; i < TEnum<TStreamingToolWindowOption>::Count(); ++i) {
    const auto option = TEnum<TStreamingToolWindowOption>::FromOrd(i);
    if (config->ReadOnOff(TEnum<TStreamingToolWindowOption>::ToKey(option), false))
      options.Include(option);
  }
  SetOptions(options);
}

int TEncoderStatusToolWindowForm::GetPreferredHeight() const {
  int height = pnlPeakmeter_->height() + pnlMiddle_->sizeHint().height();
  // Uses isHidden because isVisible is also false while the window itself is not yet shown; the
  // button row would then be left out of the height although it is wanted.
  if (!pnlButtons_->isHidden()) height += pnlButtons_->sizeHint().height();
  return height;
}

// The form is created without an object, since it edits this window. The window must be set before
// the form loads, as DoLoad and DoSave reach the options through it.
TBaseToolWindowConfigForm* TEncoderStatusToolWindowForm::GetConfigForm(QWidget* owner) {
  auto* form = new TEncoderStatusToolWindowConfigForm(owner, Instance(), nullptr, nullptr);
  form->SetToolWindow(this);
  return form;
}

const TClassInfo& TEncoderStatusToolWindowConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TEncoderStatusToolWindowConfigForm, TBaseToolWindowConfigForm>(
          {SupportsToolWindowAttribute(TEncoderStatusToolWindowForm::ClassInfo()),
           ClassDescriptionAttribute(QStringLiteral("Streaming encoder status settings"))});
  return info;
}

TEncoderStatusToolWindowConfigForm::TEncoderStatusToolWindowConfigForm(QWidget* owner,
                                                                       Ref<IInstanceData> instance,
                                                                       Ref<IInterface> object,
                                                                       void* data,
                                                                       const TClassInfo& info)
    : TBaseToolWindowConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // The tab widget is made by the base class and found by its object name, so the name here must
  // match the one given there.
  auto* tabs = findChild<QTabWidget*>(QStringLiteral("pcConfig"));
  auto* tab = Named(new QWidget(tabs), "tsOptions");
  auto* layout = new QVBoxLayout(tab);
  auto* group = new QGroupBox(Tr("Options"), tab);
  auto* groupLayout = new QVBoxLayout(group);
  // The list starts with nothing checked, because the window is not known yet; DoLoad fills it in.
  clbOptions_ = EnumCheckList<TStreamingToolWindowOption>(group, "clbOptions", {});
  groupLayout->addWidget(clbOptions_);
  layout->addWidget(group);
  tabs->insertTab(0, tab, Tr("Options"));
  // Inserting a tab in front leaves the previously current tab selected, so the new one has to be
  // chosen explicitly.
  tabs->setCurrentIndex(0);
}

void TEncoderStatusToolWindowConfigForm::DoLoad() {
  TBaseToolWindowConfigForm::DoLoad();
  // If the form has no window of this type, the cast gives null and the check list stays as it is.
  if (auto* window = dynamic_cast<TEncoderStatusToolWindowForm*>(fToolWindow))
    TGUIEnumSet<TStreamingToolWindowOption>::ToCheckListBox(clbOptions_, window->Options());
}

// The options go straight to the live window, whose SetOptions updates the buttons and the meter
// at once. They reach a configuration only through the window's GetConfig.
void TEncoderStatusToolWindowConfigForm::DoSave() {
  TBaseToolWindowConfigForm::DoSave();
  if (auto* window = dynamic_cast<TEncoderStatusToolWindowForm*>(fToolWindow))
    window->SetOptions(TGUIEnumSet<TStreamingToolWindowOption>::FromCheckListBox(clbOptions_));
}

}  // namespace velora
