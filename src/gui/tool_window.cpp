/*
 * Provides the base for dockable windows that carry a position, border, auto-hide flag and remote
 * ID, together with what is needed to store and edit them. The form reads and writes its own
 * settings as key/value pairs; a wrapper object merges these with the general configuration
 * values, so the window can sit in a persistent list. An adapter creates form and wrapper
 * together. The configuration form works on the window directly: it is given a window, copies the
 * values into its controls on load and writes them back on save. Capability flags decide whether
 * auto-hide and remote control take part. Remote commands arrive through a message queue that
 * observes the instance's remote controller.
 */
#include "gui/tool_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "application/instance_services.h"
#include "application/remote_controller.h"
#include "framework/config_string_list.h"
#include "framework/exception.h"
#include "framework/message.h"
#include "framework/message_queue.h"
#include "framework/translate.h"
#include "gui/gui_layout.h"
#include "gui/progress_bar_drawing.h"

namespace velora {

namespace {

// Shared by the function that creates the attribute and by the search in SupportsObject; both must
// use the same name or no match is found.
const QString kSupportsToolWindow = QStringLiteral("SupportsToolWindow");

}  // namespace

// ---------------------------------------------------------------------------------------------
// TBaseToolWindowForm

const TClassInfo& TBaseToolWindowForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseToolWindowForm, TBaseInstanceForm>(
      {ClassTypeDescriptionAttribute(QStringLiteral("Screen object"))});
  return info;
}

TBaseToolWindowForm::TBaseToolWindowForm(QWidget* owner, Ref<IInstanceData> instance, const TClassInfo& info)
    : TBaseInstanceForm(owner, std::move(instance), info) {
  // A Qt child widget does not paint its own background by default, and the border colour would
  // then not show.
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  pnlMain_ = new QWidget(this);
  pnlMain_->setObjectName(QStringLiteral("pnlMain"));
  layout->addWidget(pnlMain_);
  SetColor(fColor);
  // Remote commands come from the instance's remote controller.
  auto* services = dynamic_cast<IInstanceServices*>(Instance().get());
  // Without an instance, its services or a dispatcher, the form still works but receives no remote
  // commands.
  IMessageDispatcher* dispatcher = Instance() ? Instance()->GetMessageDispatcher() : nullptr;
  if (services && dispatcher) {
    observed_ = std::dynamic_pointer_cast<IObservable>(services->GetRemoteController());
    if (observed_) {
      fMessageQueue = std::make_unique<TVCLMessageQueue>(*dispatcher, QStringLiteral("TBaseToolWindowForm"));
      // The handlers are in place before observing begins, so a message that arrives at once
      // already has somewhere to go.
      fMessageQueue->SetHandlers([this](const Ref<IBaseMessage>& message) { HandleMessage(message); }, nullptr);
      fMessageQueue->BeginObserve(observed_);
    }
  }
}

TBaseToolWindowForm::~TBaseToolWindowForm() {
  // Observing ends first and the queue goes next, while the form is still whole: the queue's
  // handler captures `this` and must not run on a half-destroyed form. The observed controller is
  // kept in a member for this call.
  if (fMessageQueue && observed_) fMessageQueue->EndObserve(observed_);
  fMessageQueue.reset();
}

void TBaseToolWindowForm::SetBorderWidth(int value) {
  // Rejected before anything changes, so a negative width leaves the stored value and the margins
  // as they were.
  if (value < 0) throw ERangeError();
  fBorderWidth = value;
  pnlMain_->setContentsMargins(value, value, value, value);
  layout()->setContentsMargins(value, value, value, value);
}

void TBaseToolWindowForm::SetColor(TColor value) {
  fColor = value;
  SetSwatchColor(this, value);
}

TBaseToolWindowConfigForm* TBaseToolWindowForm::GetConfigForm(QWidget* owner) {
  // No object is passed, so the constructor finds no window by itself; SetToolWindow supplies it.
  // The values reach the controls only with DoLoad.
  auto* form = new TBaseToolWindowConfigForm(owner, Instance(), nullptr, nullptr);
  form->SetToolWindow(this);
  return form;
}

void TBaseToolWindowForm::RunControlPanel(const QString& page) {
  // Without a callback the request is dropped silently.
  if (fOnRunControlPanel) fOnRunControlPanel(this, page);
}

void TBaseToolWindowForm::HandleMessage(const Ref<IBaseMessage>& message) {
  TBaseInstanceForm::HandleMessage(message);
  // An empty ID must stop here: the prefix would be a single blank, and any text starting with a
  // blank would count as a command for this window.
  if (!(GetCapabilities() & twcapRemote) || fRemoteID.isEmpty()) return;
  if (message->GetMessageType() != QLatin1String("EXECUTE") || message->GetDataCount() < 1) return;
  const QString text = message->GetData(0).toString();
  // The Remote ID and the command's prefix compare in any letter case; the rest passes on as
  // received.
  const QString prefix = fRemoteID.toUpper() + QLatin1Char(' ');
  // The blank belongs to the prefix, so an ID does not match a longer one. With the ID "Clock1",
  // "clock1 Start now" passes on "Start now", while "Clock10 Start" is ignored because its first 7
  // characters are "Clock10" and not "Clock1 ".
  if (text.left(prefix.size()).toUpper() != prefix) return;
  DoExecuteCommand(text.mid(prefix.size()).trimmed());
}

Ref<IConfigValues> TBaseToolWindowForm::GetConfig() const {
  auto config = TConfigStringList::Create();
  config->WriteString(QStringLiteral("Position"), TEnum<TToolWindowPosition>::ToKey(fPosition));
  config->WriteInteger(QStringLiteral("BorderWidth"), fBorderWidth);
  config->WriteColor(QStringLiteral("BorderColor"), fColor);
  // Settings the window does not support are left out of the configuration; SetConfig skips the
  // same two under the same conditions.
  if (GetCapabilities() & twcapAutoHide) config->WriteOnOff(QStringLiteral("AutoHide"), fAutoHide);
  if (GetCapabilities() & twcapRemote) config->WriteString(QStringLiteral("RemoteID"), fRemoteID);
  return config;
}

void TBaseToolWindowForm::SetConfig(const Ref<IConfigValues>& config) {
  TToolWindowPosition position = twcBrowserTop;
  // A missing or unknown key falls back to the top position, whatever the window had before. The
  // other settings below keep their present value when their key is absent.
  if (!TEnum<TToolWindowPosition>::TryFromKey(config->ReadString(QStringLiteral("Position"), {}), position))
    position = twcBrowserTop;
  // The older "Align" overrides the position when present.
  const QString align = config->ReadString(QStringLiteral("Align"), {});
  // Only "Top" and "Bottom" count, in any letter case; another value, or none, leaves the position
  // found above. With Position absent and Align "bottom", the result is twcBrowserBottom.
  if (align.compare(QLatin1String("Top"), Qt::CaseInsensitive) == 0)
    position = twcBrowserTop;
  else if (align.compare(QLatin1String("Bottom"), Qt::CaseInsensitive) == 0)
    position = twcBrowserBottom;
  fPosition = position;
  // Width and colour go through their setters, which also apply them to the visible form;
  // assigning the fields alone would change only what is stored.
  SetBorderWidth(config->ReadInteger(QStringLiteral("BorderWidth"), fBorderWidth));
  SetColor(config->ReadColor(QStringLiteral("BorderColor"), fColor));
  if (GetCapabilities() & twcapAutoHide) fAutoHide = config->ReadOnOff(QStringLiteral("AutoHide"), fAutoHide);
  if (GetCapabilities() & twcapRemote) fRemoteID = config->ReadString(QStringLiteral("RemoteID"), fRemoteID);
}

// ---------------------------------------------------------------------------------------------
// TToolWindowWrapper

TToolWindowWrapper::TToolWindowWrapper(Ref<IInstanceData> instance, TBaseToolWindowForm* form)
    : TConfigObject(std::move(instance)), fForm(form) {
  // The form is used at once, so it must not be null; TToolWindowAdapter checks this before it
  // creates a wrapper.
  fForm->setWindowTitle(fForm->GetCaption());
}

TToolWindowWrapper::~TToolWindowWrapper() = default;

const TPersistentClass& TToolWindowWrapper::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TToolWindowWrapper>(
      &TConfigObject::PersistentClass(),
      [](TFieldTable<TToolWindowWrapper>& f) { f.XMLNodeName(QStringLiteral("ScreenObject")); });
  return cls;
}

Ref<IConfigValues> TToolWindowWrapper::DoGetConfig() {
  Ref<IConfigValues> config = TConfigObject::DoGetConfig();
  const Ref<IConfigValues> own = fForm->GetConfig();
  // The form's values are appended to those of the base class, giving one flat set. DoSetConfig
  // hands that same set to both sides, and each reads the keys it knows.
  for (int i = 0; i < own->GetCount(); ++i) config->Add(own->GetItem(i));
  return config;
}

void TToolWindowWrapper::DoSetConfig(const Ref<IConfigValues>& config) {
  TConfigObject::DoSetConfig(config);
  fForm->SetConfig(config);
}

// ---------------------------------------------------------------------------------------------
// TToolWindowList and TToolWindowAdapter

const TPersistentClass& TToolWindowList::PersistentClass() {
  static const TPersistentClass cls = TPersistentClass::Declare<TToolWindowList>(
      &TConfigObjectList::PersistentClass(),
      [](TFieldTable<TToolWindowList>& f) { f.XMLNodeName(QStringLiteral("ScreenObjects")); });
  return cls;
}

Ref<IToolWindow> TToolWindowList::GetItem(int iIndex) {
  // Gives null when the stored item does not implement IToolWindow.
  return std::dynamic_pointer_cast<IToolWindow>(TConfigObjectList::GetItem(iIndex));
}

Ref<IInterface> TToolWindowAdapter::CreateInstance(const Ref<IInstanceData>& iInstance) {
  TBaseInstanceForm* created = CreateForm(nullptr, iInstance);
  auto* form = dynamic_cast<TBaseToolWindowForm*>(created);
  if (!form) {
    // The form was created without an owner, so nobody else would delete it once the exception
    // leaves this function. A null result from CreateForm takes this path too, where the delete
    // does nothing.
    delete created;
    throw EIntfCastError(QStringLiteral("Interface not supported"));
  }
  return CreateObject<TToolWindowWrapper>(iInstance, form);
}

Ref<IInterface> TToolWindowAdapter::CreateInstanceWithParameters(const Ref<IInstanceData>&, const QVariantList&) {
  // Tool windows are created without parameters; CreateInstance is the way to get one.
  throw Exception(QStringLiteral("Not implemented."));
}

// ---------------------------------------------------------------------------------------------
// TBaseToolWindowConfigForm

TClassAttribute SupportsToolWindowAttribute(const TClassInfo& cls) {
  TClassAttribute attribute{TClassAttributeKind::Custom, kSupportsToolWindow};
  // Only the address is kept, so the class info must live as long as the attribute. The
  // function-local statics returned by the ClassInfo methods do.
  attribute.Class = &cls;
  return attribute;
}

const TClassInfo& TBaseToolWindowConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseToolWindowConfigForm, TBaseConfigForm>();
  return info;
}

// Rates how closely a configuration form class fits a window: 0 means it cannot edit it, a higher
// number means a closer match. The search climbs from the form class through its parents. Without
// such an attribute the result is 1, the general form; one fitting attribute gives 2, and another
// on a parent class gives 3.
int TBaseToolWindowConfigForm::SupportsObject(const TClassInfo& info, const Ref<IInterface>& object) {
  auto toolWindow = std::dynamic_pointer_cast<IToolWindow>(object);
  if (!toolWindow || !toolWindow->GetForm()) return 0;
  const TClassInfo& windowClass = toolWindow->GetForm()->FormClassInfo();
  int count = 0;
  for (const TClassInfo* c = &info; c; c = c->Parent())
    for (const TClassAttribute& attribute : c->OwnAttributes()) {
      if (attribute.Kind != TClassAttributeKind::Custom || attribute.Name != kSupportsToolWindow) continue;
      // A single attribute that names no class, or a class the window does not descend from, rules
      // the form out, even if others matched before.
      if (!attribute.Class || !windowClass.InheritsFrom(*attribute.Class)) return 0;
      ++count;
    }
  return 1 + count;
}

TBaseToolWindowConfigForm::TBaseToolWindowConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                     Ref<IInterface> object, void* data, const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // Reads the member and not the parameter, which has been moved from by now.
  if (auto toolWindow = std::dynamic_pointer_cast<IToolWindow>(fObject)) fToolWindow = toolWindow->GetForm();
  auto* tabs = new QTabWidget(MainPanel());
  tabs->setObjectName(QStringLiteral("pcConfig"));
  MainLayout()->addWidget(tabs);
  auto* advanced = new QWidget(tabs);
  advanced->setObjectName(QStringLiteral("tsAdvanced"));
  tabs->addTab(advanced, Tr("Advanced"));
  auto* layout = new QVBoxLayout(advanced);

  auto* gbPosition = new QGroupBox(Tr("Position"), advanced);
  auto* pl = new QFormLayout(gbPosition);
  cbPosition_ = new QComboBox(gbPosition);
  cbPosition_->setObjectName(QStringLiteral("cbPosition"));
  // The captions must stay in enum value order, since DoLoad and DoSave convert between the list
  // index and the position by a plain cast.
  for (const QString& caption : TEnum<TToolWindowPosition>::Info().Captions()) cbPosition_->addItem(Translate(caption));
  cbAutoHide_ = new QCheckBox(Tr("Automatically hide or minimize"), gbPosition);
  cbAutoHide_->setObjectName(QStringLiteral("cbAutoHide"));
  pl->addRow(Tr("Position:"), cbPosition_);
  pl->addRow(cbAutoHide_);
  layout->addWidget(gbPosition);

  gbRemoteControl_ = new QGroupBox(Tr("Remote Control"), advanced);
  gbRemoteControl_->setObjectName(QStringLiteral("gbRemoteControl"));
  auto* rl = new QFormLayout(gbRemoteControl_);
  edRemoteID_ = new QLineEdit(gbRemoteControl_);
  edRemoteID_->setObjectName(QStringLiteral("edRemoteID"));
  rl->addRow(Tr("Remote ID:"), edRemoteID_);
  layout->addWidget(gbRemoteControl_);

  auto* gbBorder = new QGroupBox(Tr("Border"), advanced);
  auto* bl = new QFormLayout(gbBorder);
  seBorderWidth_ = new QSpinBox(gbBorder);
  seBorderWidth_->setObjectName(QStringLiteral("seBorderWidth"));
  // The lower bound keeps out the negative widths that SetBorderWidth refuses. The spin box also
  // limits what is loaded: a width of 1200 would show as 1000.
  seBorderWidth_->setRange(0, 1000);
  auto* colorRow = new QHBoxLayout;
  swatch_ = new QWidget(gbBorder);
  swatch_->setObjectName(QStringLiteral("shpBorderColor"));
  swatch_->setFixedSize(40, 20);
  swatch_->setAutoFillBackground(true);
  auto* select = new QPushButton(Tr("Select..."), gbBorder);
  select->setObjectName(QStringLiteral("btnSelectColor"));
  colorRow->addWidget(swatch_);
  colorRow->addWidget(select);
  colorRow->addStretch(1);
  bl->addRow(Tr("Border width:"), seBorderWidth_);
  bl->addRow(Tr("Border color:"), colorRow);
  layout->addWidget(gbBorder);
  layout->addStretch(1);
  connect(select, &QPushButton::clicked, this, [this] {
    // A chosen colour changes only color_ and the swatch; the window itself gets it in DoSave.
    // Cancelling the dialog leaves the swatch as it is.
    if (SelectColor(this, color_)) SetSwatchColor(swatch_, color_);
  });
  SetToolWindow(fToolWindow);
}

void TBaseToolWindowConfigForm::SetToolWindow(TBaseToolWindowForm* window) {
  // Has to be set before DoLoad and DoSave, which skip the window's values while it is null.
  // Passing null keeps the present title.
  fToolWindow = window;
  if (fToolWindow) setWindowTitle(fToolWindow->FormClassInfo().GetClassDescription());
}

void TBaseToolWindowConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  if (!fToolWindow) return;
  const int capabilities = fToolWindow->GetCapabilities();
  cbPosition_->setCurrentIndex(static_cast<int>(fToolWindow->Position()));
  cbAutoHide_->setChecked(fToolWindow->AutoHide());
  // An unsupported auto-hide stays visible but greyed out, whereas the remote control group
  // disappears completely.
  cbAutoHide_->setEnabled(capabilities & twcapAutoHide);
  edRemoteID_->setText(fToolWindow->RemoteID());
  gbRemoteControl_->setVisible(capabilities & twcapRemote);
  seBorderWidth_->setValue(fToolWindow->BorderWidth());
  color_ = fToolWindow->Color();
  SetSwatchColor(swatch_, color_);
}

void TBaseToolWindowConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  if (!fToolWindow) return;
  fToolWindow->SetPosition(static_cast<TToolWindowPosition>(cbPosition_->currentIndex()));
  // Auto-hide is written only where the window supports it, so the disabled check box cannot alter
  // the flag.
  if (fToolWindow->GetCapabilities() & twcapAutoHide) fToolWindow->SetAutoHide(cbAutoHide_->isChecked());
  fToolWindow->SetBorderWidth(seBorderWidth_->value());
  fToolWindow->SetColor(color_);
  // Written even when the group is hidden: the field then still holds the ID that DoLoad put
  // there, so the window gets its own value back.
  fToolWindow->SetRemoteID(edRemoteID_->text());
}

}  // namespace velora
