/*
 * Builds the widgets that edit a streaming mixer and moves values between them and the running
 * object. The action form copies its settings in DoLoad and DoSave, while the page fills its
 * widgets from the mixer once, in its constructor. Save copies the widgets' values and posts them
 * to the task queue; SavePermanently waits for that queue and then writes the mixer's state to the
 * configuration. The connection list takes its texts from a snapshot that the status feed renews,
 * so the feed depends on both the queue and the view.
 */
#include "streaming_ui/encoder_forms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "editors/audio/dsp_plugins_page.h"
#include "engine/dsp/dsp_plugin.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "streaming/encoder_actions.h"
#include "streaming/encoder_connection.h"

namespace velora {

namespace encoder_form {
// The mixer's options with their captions, in TEncoderOption's order (the check list's entries).
VELORA_ENUM(TEncoderOptionEntry, "eo",
            (eoLinkOnAir, eoLinkOnAirReverse, eoDuckPlayerVolumeMic, eoNoMicPlayback,
             eoPreDSPPlayback, eoPFLMute, eoForwardMetadata),
            ("Connect/disconnect encoder when switching ON AIR mode",
             "Switch ON AIR mode when connecting/disconnecting encoder",
             "Duck player volume while microphone is active",
             "Filter microphone signal from local playback", "Local playback is pre-DSP",
             "Mute local output during PFL", "Forward song title updates of relayed streams"))
using TEncoderOptionEntries = TSet<TEncoderOptionEntry>;
}  // namespace encoder_form

namespace {

// The constructor's read of the region count and the writes in SavePermanently share this
// category, so both sides have to change together.
const QString kEncoderCategory = QStringLiteral("encoder");

}  // namespace

// ---- switch-input action

const TClassInfo& TEncoderSwitchInputActionConfigForm::ClassInfo() {
  // Built on the first call and kept for the life of the program, so callers may hold on to the
  // reference.
  static const TClassInfo info =
      TClassInfo::Make<TEncoderSwitchInputActionConfigForm, TBaseActionConfigForm>(
          {SupportsObjectAttribute<IEncoderSwitchInputAction>(),
           ClassDescriptionAttribute(QStringLiteral("Switch encoder input action"))});
  return info;
}

TEncoderSwitchInputActionConfigForm::TEncoderSwitchInputActionConfigForm(
    QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
    const TClassInfo& info)
    : TActionTabConfigForm(owner, std::move(instance), std::move(object), data, info) {
  QWidget* tab = KindTab(QStringLiteral("tsSwitch"), Tr("Switch"));
  auto* tabLayout = new QVBoxLayout(tab);
  auto* group = Named(new QGroupBox(Tr("Switch"), tab), "gbSwitch");
  tabLayout->addWidget(group);
  tabLayout->addStretch(1);
  auto* layout = new QGridLayout(group);
  cbInput_ = Named(new QComboBox(group), "cbInput");
  // Row i holds input i. DoLoad and DoSave cast between the row number and TEncoderInput, so
  // sorting or leaving out rows would select the wrong input.
  for (int i = 0; i < kEncoderInputCount; ++i)
    cbInput_->addItem(Tr(EncoderInputCaption(TEncoderInput(i)).toUtf8().constData()));
  auto* inputLabel = new QLabel(Tr("Input:"), group);
  inputLabel->setBuddy(cbInput_);
  layout->addWidget(inputLabel, 0, 0);
  layout->addWidget(cbInput_, 0, 1, 1, 2);
  // Both buttons have the group box as their parent, which makes Qt treat them as one exclusive
  // pair: checking one clears the other.
  rbNewStateOn_ = Named(new QRadioButton(Tr("on"), group), "rbNewStateOn");
  rbNewStateOff_ = Named(new QRadioButton(Tr("off"), group), "rbNewStateOff");
  layout->addWidget(new QLabel(Tr("New State:"), group), 1, 0);
  layout->addWidget(rbNewStateOn_, 1, 1);
  layout->addWidget(rbNewStateOff_, 1, 2);
  layout->setColumnStretch(2, 1);
}

void TEncoderSwitchInputActionConfigForm::DoLoad() {
  TActionTabConfigForm::DoLoad();
  // The cast asks for the concrete action class. With a null object or another implementation it
  // gives null, and the widgets stay as the constructor left them.
  auto action = std::dynamic_pointer_cast<TEncoderSwitchInputAction>(fAction);
  if (!action) return;
  cbInput_->setCurrentIndex(int(action->GetInput()));
  const bool on = action->GetNewState();
  // One of the two calls passes true, and that one settles the pair: for a new state of off, the
  // second call checks "off", which also clears "on".
  rbNewStateOn_->setChecked(on);
  rbNewStateOff_->setChecked(!on);
}

void TEncoderSwitchInputActionConfigForm::DoSave() {
  TActionTabConfigForm::DoSave();
  auto action = std::dynamic_pointer_cast<TEncoderSwitchInputAction>(fAction);
  if (!action) return;
  // A combo box without a selection reports -1, which is no input; the action then keeps the one
  // it has.
  if (cbInput_->currentIndex() >= 0) action->SetInput(TEncoderInput(cbInput_->currentIndex()));
  // Only the "on" button is asked, so a pair with neither button checked is saved as off.
  action->SetNewState(rbNewStateOn_->isChecked());
}

// ---- the "Encoder" page

TEncoderConnectionListTreeView::TEncoderConnectionListTreeView(QWidget* owner,
                                                               Ref<IInstanceData> instance,
                                                               bool runtime)
    : TConfigObjectListTreeView(owner, std::move(instance), runtime) {
  // The base made its own columns while it was being constructed.
  SetupColumns();
}

// The constructor calls this again because a virtual call made while the base is being constructed
// cannot reach this override. GetNodeText relies on the order set here: 0 is the server, 1 the
// status, 2 the listeners. The last two exist only at run time.
void TEncoderConnectionListTreeView::SetupColumns() {
  header()->setVisible(true);
  QStringList columns{Tr("Server")};
  if (fRuntime) columns << Tr("Status") << Tr("Listeners");
  SetColumns(columns);
  setColumnWidth(0, 120);
  if (fRuntime) {
    setColumnWidth(0, 260);
    setColumnWidth(1, 100);
    setColumnWidth(2, 80);
  }
}

// Replaces the whole map, so a connection that has left the mixer leaves no entry behind. The
// object's address serves as a key for lookup only. The update call schedules a repaint, which
// then asks GetNodeText for the new texts.
void TEncoderConnectionListTreeView::SetSnapshot(const TEncoderStatusSnapshot& snapshot) {
  fShown.clear();
  for (const auto& connection : snapshot.Connections) fShown[connection.Object] = connection;
  viewport()->update();
}

// Looks the connection up in the last snapshot by its address. Nodes that are not encoder
// connections get the base class's text.
QString TEncoderConnectionListTreeView::GetNodeText(const TListTreeNode& node, int column) const {
  auto connection = std::dynamic_pointer_cast<IEncoderConnection>(node.item);
  if (!connection) return TConfigObjectListTreeView::GetNodeText(node, column);
  TEncoderStatusSnapshot::TConnection shown;
  if (const auto found = fShown.find(connection.get()); found != fShown.end()) {
    shown = found->second;
  } else {
    // The braces fill TConnection by position: caption, enabled, state, listeners, object. The
    // result is not stored in fShown, so the connection is read again at each call until a
    // snapshot contains it.
    shown = {connection->GetCaption(), connection->GetEnabled(), connection->GetState(),
             connection->GetListeners(), connection.get()};
  }
  switch (column) {
    case 1:
      switch (shown.State) {
        case TEncoderConnectionState::ecsConnected:
          return Tr("Connected");
        case TEncoderConnectionState::ecsConnecting:
          return Tr("Connecting...");
        case TEncoderConnectionState::ecsDisconnected:
          return Tr("Disconnected");
        case TEncoderConnectionState::ecsError:
          return Tr("Error");
      }
      return {};
    case 2:
      // A count is shown for a connected server only: 12 listeners give "12" while connected and
      // an empty cell while connecting.
      return shown.State == TEncoderConnectionState::ecsConnected ? QString::number(shown.Listeners)
                                                                  : QString();
    default:
      return shown.Caption;
  }
}

VELORA_CONFIG_PAGE_CLASS(TEncoderConfigPageForm, RuntimeConfigPageAttribute())

QString TEncoderConfigPageForm::GetPath() { return Tr("Encoder"); }

// Needs an instance with a streaming encoder, whose values fill the widgets straight away. The
// order follows the dependencies: the encoder, the queue that works on it, the view, and then the
// feed, which is given all three.
TEncoderConfigPageForm::TEncoderConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                               bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  fEncoder = FindStreamingEncoder(Instance());
  fTasks = std::make_unique<TEncoderTaskQueue>(Instance(), fEncoder);
  auto* tabs = Named(new QTabWidget(MainPanel()), "pcEncoder");
  MainLayout()->addWidget(tabs);

  // Connections: the running mixer's list, edited in place.
  fConnectionsPage = new TConfigObjectListConfigPageForm(
      tabs, Instance(), runtime, TConfigObjectListConfigPageForm::ClassInfo(),
      [this](QWidget* owner, const Ref<IInstanceData>& instance,
             bool runtime) -> TBaseListTreeView* {
        // The list page creates its tree through this callback, and storing the pointer here is
        // how the page gets hold of the view. The snapshot and the feed below are set up only if
        // the callback has run by then.
        fConnectionView = new TEncoderConnectionListTreeView(owner, instance, runtime);
        return fConnectionView;
      });
  fConnectionsPage->setObjectName(QStringLiteral("ConnectionsConfigPage"));
  fConnectionsPage->SetAddClasses(
      FactoryOf(Instance()).GetClasses(QString::fromLatin1(IEncoderConnection::IID)));
  if (fConnectionView) {
    // Handed over before SetList fills the tree, so that the first texts can already come from the
    // snapshot instead of from reading each connection.
    fConnectionView->SetSnapshot(TakeEncoderStatusSnapshot(*fEncoder));
    fFeed = std::make_unique<TEncoderStatusFeed>(
        Instance(), fEncoder, *fTasks, fConnectionView,
        [this](const TEncoderStatusSnapshot& snapshot) { fConnectionView->SetSnapshot(snapshot); });
  }
  fConnectionsPage->SetList(std::dynamic_pointer_cast<IBaseList>(fEncoder->GetConnections()));
  tabs->addTab(fConnectionsPage, Tr("Connections"));

  // Options and numeric settings.
  auto* optionsTab = Named(new QWidget(tabs), "tsOptions");
  auto* optionsLayout = new QVBoxLayout(optionsTab);
  auto* optionsGroup = new QGroupBox(Tr("Options"), optionsTab);
  auto* optionsGroupLayout = new QVBoxLayout(optionsGroup);
  // The mixer's option bits are taken over unchanged, and Save hands them back the same way. An
  // option inserted in only one of the two enumerations would shift the meaning of those after it.
  clbOptions_ = EnumCheckList<encoder_form::TEncoderOptionEntry>(
      optionsGroup, "clbOptions",
      encoder_form::TEncoderOptionEntries::FromBits(fEncoder->GetOptions()));
  optionsGroupLayout->addWidget(clbOptions_);
  optionsLayout->addWidget(optionsGroup);
  auto* settingsGroup = new QGroupBox(Tr("Settings"), optionsTab);
  auto* form = new QFormLayout(settingsGroup);
  // This is a free text field, so Save has to check that it holds a number.
  edSamplerate_ = Named(new QLineEdit(settingsGroup), "edSamplerate");
  edSamplerate_->setText(QString::number(fEncoder->GetSamplerate()));
  form->addRow(Tr("Sample rate:"), edSamplerate_);
  // The range is given before the value, so the box clamps what lies outside it: a stored region
  // count of 300 appears as 255, and SavePermanently would then write 255. The lambda captures by
  // reference and may be used only within this constructor.
  const auto spin = [&](const char* name, const char* caption, int minimum, int maximum, int step,
                        int value) {
    QSpinBox* box = SpinEdit(settingsGroup, name, minimum, maximum, step);
    box->setValue(value);
    form->addRow(Tr(caption), box);
    return box;
  };
  udDuckLevel_ = spin("udDuckLevel", "Ducking level (dB):", -200, 0, 1, fEncoder->GetDuckLevel());
  udDuckSpeed_ = spin("udDuckSpeed", "Ducking speed (ms):", 0, 2000, 50, fEncoder->GetDuckSpeed());
  udHighPriorityFadeDuration_ =
      spin("udHighPriorityFadeDuration", "High priority fade length (ms):", 0, 10000, 50,
           fEncoder->GetHighPriorityFadeDuration());
  udSilenceLevel_ = spin("udSilenceLevel", "Silence detection level (dB):", -200, 0, 1,
                         fEncoder->GetSilenceLevel());
  // A changed region count takes effect when the mixer is next made: the page shows the stored one.
  const int regionCount = Config()
                              ? Config()->ReadInteger(kEncoderCategory, QStringLiteral("General"),
                                                      QStringLiteral("RegionCount"), 0)
                              : 0;
  udRegionCount_ = spin("udRegionCount", "Region count:", 0, 255, 1, regionCount);
  optionsLayout->addWidget(settingsGroup);
  optionsLayout->addStretch(1);
  tabs->addTab(optionsTab, Tr("Options"));

  // Sound processing: one DSP page showing the chain of the selected tab.
  auto* dspTab = Named(new QWidget(tabs), "tsSoundProcessing");
  auto* dspLayout = new QVBoxLayout(dspTab);
  tcDSPPlugins_ = Named(new QTabBar(dspTab), "tcDSPPlugins");
  // The master takes tab 0, which puts input i on tab i + 1; ShowDSPChain subtracts that 1 again.
  tcDSPPlugins_->addTab(Tr("Master"));
  for (int i = 0; i < kEncoderInputCount; ++i)
    tcDSPPlugins_->addTab(Tr(EncoderInputCaption(TEncoderInput(i)).toUtf8().constData()));
  dspLayout->addWidget(tcDSPPlugins_);
  fDSPPage = new TBassDSPPluginsConfigPageForm(dspTab, Instance(), true);
  fDSPPage->setObjectName(QStringLiteral("DSPPluginsConfigPage"));
  dspLayout->addWidget(fDSPPage, 1);
  tabs->addTab(dspTab, Tr("Sound Processing"));
  // Connected only after the tabs and fDSPPage exist, because a tab bar already emits
  // currentChanged when its first tab is added. The first chain therefore needs the explicit call
  // below.
  connect(tcDSPPlugins_, &QTabBar::currentChanged, this,
          [this](int index) { ShowDSPChain(index); });
  ShowDSPChain(0);
}

// The feed has to go first: it was given *fTasks and a callback into fConnectionView, so it must
// outlive neither the queue nor the child widgets, which the base destructor deletes later.
TEncoderConfigPageForm::~TEncoderConfigPageForm() { fFeed.reset(); }

// Tab 2, for example, shows the chain of TEncoderInput(1). The test for <= 0 also sends -1, which
// a tab bar reports when no tab is current, to the master chain instead of to a negative input.
void TEncoderConfigPageForm::ShowDSPChain(int index) {
  if (index <= 0)
    fDSPPage->SetList(fEncoder->GetDSPPlugins(TEncoderDSPHook::dspMaster));
  else
    fDSPPage->SetList(fEncoder->GetInputDSPPlugins(TEncoderInput(index - 1)));
}

// Every widget is read before the task is posted. The lambda captures plain copies and not the
// page, so later edits do not change what it applies.
void TEncoderConfigPageForm::Save() {
  const auto options = TEncoderOptions(
      TGUIEnumSet<encoder_form::TEncoderOptionEntry>::FromCheckListBox(clbOptions_).Bits());
  bool rateOk = false;
  const int rate = edSamplerate_->text().trimmed().toInt(&rateOk);
  const int duckLevel = udDuckLevel_->value(), duckSpeed = udDuckSpeed_->value();
  const int silenceLevel = udSilenceLevel_->value();
  const int fade = udHighPriorityFadeDuration_->value();
  fTasks->Post([=](IBassStreamingEncoder& encoder) {
    encoder.SetOptions(options);
    // Text that is empty, not a whole number or too large for an int leaves the mixer's rate as it
    // is: " 48000 " sets 48000, while "48k" changes nothing.
    encoder.SetSamplerate(rateOk ? rate : encoder.GetSamplerate());
    encoder.SetDuckLevel(duckLevel);
    encoder.SetDuckSpeed(duckSpeed);
    encoder.SetSilenceLevel(silenceLevel);
    encoder.SetHighPriorityFadeDuration(fade);
  });
}

void TEncoderConfigPageForm::SavePermanently() {
  IConfiguration* config = Config();
  if (!config) return;
  // Values that Save has just posted may still be queued. Without this wait the getters below
  // could return the previous ones, and those would be written.
  fTasks->WaitIdle();
  TUpdateScope update(*fEncoder);
  config->WriteMultiSectionValues(kEncoderCategory, QStringLiteral("Connection"),
                                  fEncoder->GetConnections()->GetConfig());
  const QString general = QStringLiteral("General");
  config->WriteInteger(kEncoderCategory, general, QStringLiteral("Samplerate"),
                       fEncoder->GetSamplerate());
  config->WriteInteger(kEncoderCategory, general, QStringLiteral("DuckLevel"),
                       fEncoder->GetDuckLevel());
  config->WriteInteger(kEncoderCategory, general, QStringLiteral("DuckSpeed"),
                       fEncoder->GetDuckSpeed());
  config->WriteInteger(kEncoderCategory, general, QStringLiteral("SilenceLevel"),
                       fEncoder->GetSilenceLevel());
  config->WriteInteger(kEncoderCategory, general, QStringLiteral("HighPriorityFadeDuration"),
                       fEncoder->GetHighPriorityFadeDuration());
  // Taken from the box and not from the mixer. Save does not post this value, so a change to it is
  // kept only by this write.
  config->WriteInteger(kEncoderCategory, general, QStringLiteral("RegionCount"),
                       udRegionCount_->value());
  const TEncoderOptions options = fEncoder->GetOptions();
  // Options that are off are written too, so that a cleared option replaces an "on" stored
  // earlier.
  for (int i = 0; i < kEncoderOptionCount; ++i) {
    const auto option = TEncoderOption(i);
    config->WriteOnOff(kEncoderCategory, QStringLiteral("Options"), EncoderOptionKey(option),
                       HasOption(options, option));
  }
  config->WriteMultiSectionValues(kEncoderCategory, QStringLiteral("MasterDSPPlugin"),
                                  fEncoder->GetDSPPlugins(TEncoderDSPHook::dspMaster)->GetConfig());
  // The input's key goes in front of the section name to keep the chains of the inputs apart from
  // each other and from the master's.
  for (int i = 0; i < kEncoderInputCount; ++i) {
    const auto input = TEncoderInput(i);
    config->WriteMultiSectionValues(kEncoderCategory,
                                    EncoderInputKey(input) + QStringLiteral("InputDSPPlugin"),
                                    fEncoder->GetInputDSPPlugins(input)->GetConfig());
  }
}

}  // namespace velora
