/*
 * Builds the settings pages for the different kinds of action, and a separate form for standard
 * attributes. Each constructor creates the controls; loading and saving then move the values, with
 * an override calling its base class first. Plain fields are only entered in fLinkedControls with
 * a property name and are moved by the base class. Other values are copied by hand after a cast to
 * the action's interface, and a failed cast skips the copy. The file, serial port and stream forms
 * extend the grid of their parent's page, so the row and column numbers of parent and child belong
 * together.
 */
#include "editors/actions/action_config_forms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/instance_services.h"
#include "application/serial_ports.h"
#include "application/standard_attributes.h"
#include "framework/attribute_kind.h"
#include "editors/actions/action_list_editor.h"
#include "editors/item/editor_file_dialogs.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "framework/translate.h"
#include "model/mixer_actions.h"
#include "model/mixer_control.h"
#include "model/network_action_kinds.h"
#include "model/standard_action_kinds.h"
#include "gui/config_page_controls.h"

namespace velora {

namespace {

// Returns a plain pointer that is valid only while the caller's instance lives. It is null when
// the instance is null or does not offer these services, so callers test it.
IInstanceServices* ServicesOf(const Ref<IInstanceData>& instance) {
  return dynamic_cast<IInstanceServices*>(instance.get());
}

// A null list gives an empty result, so the return value of a getter can be passed in unchecked.
QStringList TextsOf(const Ref<IStrings>& strings) {
  QStringList texts;
  if (strings)
    for (int i = 0; i < strings->GetCount(); ++i) texts << strings->GetItem(i);
  return texts;
}

template <class T, class Base, class I>
const TClassInfo& FormInfo(const char* description) {
  static const TClassInfo info =
      TClassInfo::Make<T, Base>({SupportsObjectAttribute<I>(), ClassDescriptionAttribute(QString::fromLatin1(description))});
  return info;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

QWidget* TActionTabConfigForm::KindTab(const QString& name, const QString& caption) {
  // The search goes by object name, so a page is created once and a second request for the same
  // name gets the existing page, with its first caption.
  if (auto* tab = Tabs()->findChild<QWidget*>(name)) return tab;
  auto* tab = new QWidget(Tabs());
  tab->setObjectName(name);
  // The kind's own settings come first; the shared options follow.
  Tabs()->insertTab(0, tab, caption);
  // Inserting a page in front leaves the previously selected one current, so the new page has to
  // be selected explicitly.
  Tabs()->setCurrentWidget(tab);
  return tab;
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TActionListActionConfigForm::ClassInfo() {
  return FormInfo<TActionListActionConfigForm, TBaseActionConfigForm, IActionListAction>("Action list action");
}

TActionListActionConfigForm::TActionListActionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                         Ref<IInterface> object, void* data, const TClassInfo& info)
    : TActionTabConfigForm(owner, std::move(instance), std::move(object), data, info) {
  QWidget* tab = KindTab(QStringLiteral("tsActionList"), Tr("Action List"));
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(0, 0, 0, 0);
  fForm = new TEditActionListForm(tab, Instance());
  fForm->setObjectName(QStringLiteral("fForm"));
  layout->addWidget(fForm);
  // The form works on a list of its own. The editor is bound to it once, and loading and saving
  // copy contents in and out, so the action's list stays unchanged until DoSave and a cancelled
  // dialog needs no undo.
  fList = FactoryOf(Instance()).CreateActionList();
  fForm->SetActionList(fList);
}

void TActionListActionConfigForm::DoLoad() {
  TActionTabConfigForm::DoLoad();
  if (auto action = std::dynamic_pointer_cast<IActionListAction>(fAction)) fList->Copy(action->GetActionList());
}

// The reverse of DoLoad: the action keeps its list object and takes over the contents of the
// edited one, so others who hold that list see the change.
void TActionListActionConfigForm::DoSave() {
  TActionTabConfigForm::DoSave();
  if (auto action = std::dynamic_pointer_cast<IActionListAction>(fAction)) action->GetActionList()->Copy(fList);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TBaseStringActionConfigForm::ClassInfo() {
  return FormInfo<TBaseStringActionConfigForm, TBaseActionConfigForm, IBaseStringAction>("Text action");
}

TBaseStringActionConfigForm::TBaseStringActionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                         Ref<IInterface> object, void* data, const TClassInfo& info)
    : TActionTabConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // The page is kept in a member because derived forms add their controls to it: the file form
  // uses column 2 of the first row, the serial port form the second row.
  tab_ = KindTab(QStringLiteral("tsAction"), Tr("Action"));
  auto* layout = new QGridLayout(tab_);
  lblDataCaption_ = Named(new QLabel(Tr("Data:"), tab_), "lblDataCaption");
  edData_ = Named(new QLineEdit(tab_), "edData");
  lblDataCaption_->setBuddy(edData_);
  layout->addWidget(lblDataCaption_, 0, 0);
  layout->addWidget(edData_, 0, 1);
  layout->setColumnStretch(1, 1);
  // Row 10 stays empty and takes the spare height, which keeps the controls at the top and leaves
  // rows 1 to 9 to derived forms.
  layout->setRowStretch(10, 1);
}

void TBaseStringActionConfigForm::DoLoad() {
  TActionTabConfigForm::DoLoad();
  if (auto action = std::dynamic_pointer_cast<IBaseStringAction>(fAction)) {
    // The caption comes from the action, so one form serves kinds whose text means different
    // things; a caption "File" is shown as "File:".
    lblDataCaption_->setText(action->GetDataCaption() + QLatin1Char(':'));
    edData_->setText(action->GetData());
  }
}

void TBaseStringActionConfigForm::DoSave() {
  TActionTabConfigForm::DoSave();
  if (auto action = std::dynamic_pointer_cast<IBaseStringAction>(fAction)) action->SetData(edData_->text());
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TBaseFileActionConfigForm::ClassInfo() {
  return FormInfo<TBaseFileActionConfigForm, TBaseStringActionConfigForm, IBaseFileAction>("File action");
}

TBaseFileActionConfigForm::TBaseFileActionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                     Ref<IInterface> object, void* data, const TClassInfo& info)
    : TBaseStringActionConfigForm(owner, std::move(instance), std::move(object), data, info) {
  auto* select = Named(new QPushButton(QStringLiteral("..."), tab_), "btnSelect");
  // The width follows the font, so the dots fit at any text size while the button stays narrower
  // than a usual push button.
  select->setFixedWidth(select->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
  // The cast is unchecked and relies on the base constructor having given the page a grid layout;
  // it must change together with that constructor.
  static_cast<QGridLayout*>(tab_->layout())->addWidget(select, 0, 2);
  connect(select, &QPushButton::clicked, this, [this] { SelectClick(); });
}

// Only the field changes here; the action gets the new name in DoSave. The action supplies the
// file filter, and without one the dialog gets an empty filter. A cancelled dialog returns an
// empty name, which leaves the field as it was.
void TBaseFileActionConfigForm::SelectClick() {
  auto action = std::dynamic_pointer_cast<IBaseFileAction>(fAction);
  const QString file = ExecFileDialog(
      this, {Tr("Open"), action ? action->GetFilter() : QString(), edData_->text(), {}, false, "odSelect"});
  if (!file.isEmpty()) edData_->setText(file);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TComPortActionConfigForm::ClassInfo() {
  return FormInfo<TComPortActionConfigForm, TBaseStringActionConfigForm, IComPortAction>("Serial port action");
}

TComPortActionConfigForm::TComPortActionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                   Ref<IInterface> object, void* data, const TClassInfo& info)
    : TBaseStringActionConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // As in the file form, this depends on the grid made by the base constructor; the port goes into
  // row 1, below the data field.
  auto* layout = static_cast<QGridLayout*>(tab_->layout());
  cbPort_ = Named(new QComboBox(tab_), "cbPort");
  auto* label = new QLabel(Tr("Port:"), tab_);
  label->setBuddy(cbPort_);
  layout->addWidget(label, 1, 0);
  layout->addWidget(cbPort_, 1, 1);
}

void TComPortActionConfigForm::DoLoad() {
  TBaseStringActionConfigForm::DoLoad();
  // The ports are read anew on each load, since devices come and go; without clearing, a second
  // load would list them twice.
  cbPort_->clear();
  IInstanceServices* services = ServicesOf(Instance());
  const Ref<ISerialPortManager> ports = services ? services->GetSerialPortManager() : nullptr;
  if (ports) cbPort_->addItems(TextsOf(ports->GetPortList()));
  auto action = std::dynamic_pointer_cast<IComPortAction>(fAction);
  const int index = action ? cbPort_->findText(action->GetPort()) : -1;
  // A port that is not in the list gives way to the first entry, and an empty list has no
  // selection. With COM1 and COM3 present, a stored COM3 selects row 1 and a stored COM7 selects
  // row 0.
  cbPort_->setCurrentIndex(index >= 0 ? index : (cbPort_->count() > 0 ? 0 : -1));
}

void TComPortActionConfigForm::DoSave() {
  TBaseStringActionConfigForm::DoSave();
  if (auto action = std::dynamic_pointer_cast<IComPortAction>(fAction)) action->SetPort(cbPort_->currentText());
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TURLActionConfigForm::ClassInfo() {
  return FormInfo<TURLActionConfigForm, TBaseActionConfigForm, IURLAction>("Network file action");
}

TURLActionConfigForm::TURLActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                           void* data, const TClassInfo& info)
    : TActionTabConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // Kept in a member because the stream form adds its duration rows to this page.
  tab_ = KindTab(QStringLiteral("tsGeneral"), Tr("General"));
  auto* layout = new QGridLayout(tab_);
  auto* url = Named(new QLineEdit(tab_), "edURL");
  auto* title = Named(new QLineEdit(tab_), "edItemTitle");
  layout->addWidget(new QLabel(Tr("URL:"), tab_), 0, 0);
  layout->addWidget(url, 0, 1, 1, 3);
  layout->addWidget(new QLabel(Tr("Title:"), tab_), 1, 0);
  layout->addWidget(title, 1, 1, 1, 3);
  // The URL and title fields span columns 1 to 3, and the spare width goes to the last of them, so
  // a small control in column 1, such as the stream form's radio button, is not stretched.
  layout->setColumnStretch(3, 1);
  layout->setRowStretch(10, 1);
  // These two fields need no load or save code here: the base class moves their values by the
  // given names, which must therefore match the action's properties.
  fLinkedControls.push_back({url, QStringLiteral("URL")});
  fLinkedControls.push_back({title, QStringLiteral("ItemTitle")});
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TStreamActionConfigForm::ClassInfo() {
  return FormInfo<TStreamActionConfigForm, TURLActionConfigForm, IStreamAction>("Stream action");
}

TStreamActionConfigForm::TStreamActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                                 void* data, const TClassInfo& info)
    : TURLActionConfigForm(owner, std::move(instance), std::move(object), data, info) {
  auto* layout = static_cast<QGridLayout*>(tab_->layout());
  // Both radio buttons have the page as their parent, and that alone makes them exclusive; in
  // separate containers both could be checked at once.
  rbUnlimited_ = Named(new QRadioButton(Tr("unlimited"), tab_), "rbUnlimited");
  rbDuration_ = Named(new QRadioButton(tab_), "rbDuration");
  edDuration_ = Named(new QLineEdit(tab_), "edDuration");
  rbUnlimited_->setChecked(true);
  layout->addWidget(new QLabel(Tr("Duration:"), tab_), 2, 0);
  layout->addWidget(rbUnlimited_, 2, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(rbDuration_);
  row->addWidget(edDuration_);
  row->addStretch(1);
  layout->addLayout(row, 3, 1, 1, 3);
  // clicked is emitted for the user's clicks but not for setChecked, so the constructor and DoLoad
  // call UpdateEnabled themselves.
  connect(rbUnlimited_, &QRadioButton::clicked, this, [this] { UpdateEnabled(); });
  connect(rbDuration_, &QRadioButton::clicked, this, [this] { UpdateEnabled(); });
  UpdateEnabled();
}

void TStreamActionConfigForm::UpdateEnabled() { edDuration_->setEnabled(rbDuration_->isChecked()); }

void TStreamActionConfigForm::DoLoad() {
  TURLActionConfigForm::DoLoad();
  if (auto action = std::dynamic_pointer_cast<IStreamAction>(fAction)) {
    const TTimeValue duration = action->GetDuration();
    // Zero stands for an unlimited stream, here as in DoSave; any other value is a length in
    // seconds.
    if (duration != 0) {
      rbDuration_->setChecked(true);
      // Adding 0.5 before the cast rounds to the nearest millisecond. A duration of 3725 seconds
      // becomes 3725000 ms after midnight and is shown as 1:02:05.
      const QTime time = QTime(0, 0).addMSecs(qint64(duration * 1000.0 + 0.5));
      // Hours, minutes and seconds as the parser reads them back: a locale's time of day may
      // carry AM/PM or a zone, which would turn a duration into another one.
      edDuration_->setText(time.toString(QStringLiteral("H:mm:ss")));
    } else {
      rbUnlimited_->setChecked(true);
    }
  }
  UpdateEnabled();
}

void TStreamActionConfigForm::DoSave() {
  TURLActionConfigForm::DoSave();
  // The radio button decides, not the text, so a time left in the disabled field is ignored. A
  // zero saved here appears as unlimited at the next load.
  if (auto action = std::dynamic_pointer_cast<IStreamAction>(fAction))
    action->SetDuration(rbUnlimited_->isChecked() ? 0 : ParseTimeValue(edDuration_->text()));
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TExecuteCommandActionConfigForm::ClassInfo() {
  return FormInfo<TExecuteCommandActionConfigForm, TBaseActionConfigForm, IExecuteCommandAction>(
      "Execute command action");
}

TExecuteCommandActionConfigForm::TExecuteCommandActionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                                 Ref<IInterface> object, void* data,
                                                                 const TClassInfo& info)
    : TActionTabConfigForm(owner, std::move(instance), std::move(object), data, info) {
  QWidget* tab = KindTab(QStringLiteral("tsAction"), Tr("Action"));
  auto* layout = new QGridLayout(tab);
  cbCommand_ = Named(new QComboBox(tab), "cbCommand");
  // Editable, so that a command missing from the list can be typed in.
  cbCommand_->setEditable(true);
  cbCommand_->setMaxVisibleItems(20);
  // Otherwise pressing Enter would add the typed text to the drop-down list.
  cbCommand_->setInsertPolicy(QComboBox::NoInsert);
  layout->addWidget(new QLabel(Tr("Command:"), tab), 0, 0);
  layout->addWidget(cbCommand_, 0, 1);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(10, 1);
  fLinkedControls.push_back({cbCommand_, QStringLiteral("Command")});
}

// The base class has already put the stored command into the box through the linked control.
// Filling the list would destroy it, because clear() empties the edit line and the first item
// added becomes the current one. The text is therefore saved before and put back after; without
// that, opening and saving the form would replace the command with the first one listed.
void TExecuteCommandActionConfigForm::DoLoad() {
  TActionTabConfigForm::DoLoad();
  const QString text = cbCommand_->currentText();
  IInstanceServices* services = ServicesOf(Instance());
  cbCommand_->clear();
  // Without the services the list stays empty, but the stored command is still shown and can be
  // edited.
  if (services) cbCommand_->addItems(TextsOf(services->GetCommandList()));
  cbCommand_->setEditText(text);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TDownloadFileActionConfigForm::ClassInfo() {
  return FormInfo<TDownloadFileActionConfigForm, TBaseActionConfigForm, IDownloadFileAction>("Download action");
}

TDownloadFileActionConfigForm::TDownloadFileActionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                             Ref<IInterface> object, void* data,
                                                             const TClassInfo& info)
    : TActionTabConfigForm(owner, std::move(instance), std::move(object), data, info) {
  QWidget* tab = KindTab(QStringLiteral("tsGeneral"), Tr("General"));
  auto* layout = new QVBoxLayout(tab);
  auto* source = new QGroupBox(Tr("Source URL"), tab);
  auto* url = Named(new QLineEdit(source), "edURL");
  (new QVBoxLayout(source))->addWidget(url);
  auto* auth = new QGroupBox(Tr("Authentication (if required)"), tab);
  auto* authLayout = new QFormLayout(auth);
  auto* user = Named(new QLineEdit(auth), "edUser");
  auto* password = Named(new QLineEdit(auth), "edPassword");
  password->setEchoMode(QLineEdit::Password);
  authLayout->addRow(Tr("User:"), user);
  authLayout->addRow(Tr("Password:"), password);
  auto* destination = new QGroupBox(Tr("Destination Filename"), tab);
  auto* row = new QHBoxLayout(destination);
  // This field is a member because the button's handler writes to it; the other three are reached
  // only through their links and can stay local.
  edLocalFilename_ = Named(new QLineEdit(destination), "edLocalFilename");
  auto* select = Named(new QPushButton(QStringLiteral("..."), destination), "btnSelectFilename");
  row->addWidget(edLocalFilename_, 1);
  row->addWidget(select);
  layout->addWidget(source);
  layout->addWidget(auth);
  layout->addWidget(destination);
  layout->addStretch(1);
  connect(select, &QPushButton::clicked, this, [this] { SelectFilenameClick(); });
  // The links carry the whole transfer for this form, which defines no loading or saving of its
  // own. A new field needs an entry here, or its text would neither be shown nor stored.
  fLinkedControls.push_back({url, QStringLiteral("URL")});
  fLinkedControls.push_back({user, QStringLiteral("User")});
  fLinkedControls.push_back({password, QStringLiteral("Password")});
  fLinkedControls.push_back({edLocalFilename_, QStringLiteral("LocalFilename")});
}

// Starts from the name already entered and changes only the field, which its link then carries
// into the action on saving. A cancelled dialog returns an empty name and keeps the old text.
void TDownloadFileActionConfigForm::SelectFilenameClick() {
  const QString file = ExecFileDialog(this, {Tr("Destination Filename"), Tr("Any file") + QStringLiteral("|*.*"),
                                             edLocalFilename_->text(), {}, true, "sdFilename"});
  if (!file.isEmpty()) edLocalFilename_->setText(file);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TSendEmailActionConfigForm::ClassInfo() {
  return FormInfo<TSendEmailActionConfigForm, TBaseActionConfigForm, ISendEmailAction>("E-mail action");
}

TSendEmailActionConfigForm::TSendEmailActionConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                       Ref<IInterface> object, void* data, const TClassInfo& info)
    : TActionTabConfigForm(owner, std::move(instance), std::move(object), data, info) {
  QWidget* tab = KindTab(QStringLiteral("tsGeneral"), Tr("General"));
  auto* layout = new QGridLayout(tab);
  auto* recipient = Named(new QLineEdit(tab), "edRecipient");
  auto* subject = Named(new QLineEdit(tab), "edSubject");
  auto* body = Named(new QPlainTextEdit(tab), "memBody");
  layout->addWidget(new QLabel(Tr("Recipients:"), tab), 0, 0);
  layout->addWidget(recipient, 0, 1);
  layout->addWidget(new QLabel(Tr("Subject:"), tab), 1, 0);
  layout->addWidget(subject, 1, 1);
  // The label is aligned to the top so that it stands beside the first line of the tall text
  // field, not at its middle.
  layout->addWidget(new QLabel(Tr("Body:"), tab), 2, 0, Qt::AlignTop);
  layout->addWidget(body, 2, 1);
  layout->setColumnStretch(1, 1);
  // Here the spare height goes to the row of the body, not to an empty row as on the other grid
  // pages, so the text field grows with the window.
  layout->setRowStretch(2, 1);
  fLinkedControls.push_back({recipient, QStringLiteral("Recipient")});
  fLinkedControls.push_back({subject, QStringLiteral("Subject")});
  // The body is a multi-line control but goes through the same list as the line edits, so it needs
  // no code of its own either.
  fLinkedControls.push_back({body, QStringLiteral("Body")});
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TMixerActionConfigForm::ClassInfo() {
  return FormInfo<TMixerActionConfigForm, TBaseActionConfigForm, IBaseMixerAction>("Mixer action");
}

// The three lists depend on each other: the device determines the destinations, and device and
// destination together determine the sources. A change therefore rebuilds the lists below it,
// never those above.
TMixerActionConfigForm::TMixerActionConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                               void* data, const TClassInfo& info)
    : TActionTabConfigForm(owner, std::move(instance), std::move(object), data, info) {
  QWidget* tab = KindTab(QStringLiteral("tsMixer"), Tr("Mixer"));
  auto* layout = new QFormLayout(tab);
  cbDevice_ = Named(new QComboBox(tab), "cbDevice");
  cbDestination_ = Named(new QComboBox(tab), "cbDestination");
  cbSource_ = Named(new QComboBox(tab), "cbSource");
  layout->addRow(Tr("Device:"), cbDevice_);
  layout->addRow(Tr("Destination:"), cbDestination_);
  layout->addRow(Tr("Source:"), cbSource_);
  cbDevice_->addItems(MixerProductNames());
  // Connected only after the device names are in, because adding the first item selects it and
  // would run DeviceChanged during construction. The lower lists stay empty until DoLoad or the
  // first change of device.
  connect(cbDevice_, &QComboBox::currentIndexChanged, this, [this] { DeviceChanged(); });
  connect(cbDestination_, &QComboBox::currentIndexChanged, this, [this] { DestinationChanged(); });
}

void TMixerActionConfigForm::BuildDestinations() {
  // Clearing and filling move the current row, and each move would run DestinationChanged. With
  // the signals blocked, the caller decides when the sources are rebuilt.
  const QSignalBlocker block(cbDestination_);
  cbDestination_->clear();
  // Without a selected device the list stays empty.
  if (cbDevice_->currentIndex() >= 0) cbDestination_->addItems(MixerDestinationNames(cbDevice_->currentIndex()));
}

void TMixerActionConfigForm::BuildSources() {
  const QSignalBlocker block(cbSource_);
  cbSource_->clear();
  // This entry occupies row 0, so source n of the mixer stands in row n + 1; DoLoad and DoSave
  // convert between the two. It is present even when no device or destination is selected.
  cbSource_->addItem(Tr("(All channels)"));
  if (cbDevice_->currentIndex() >= 0 && cbDestination_->currentIndex() >= 0)
    cbSource_->addItems(MixerSourceNames(cbDevice_->currentIndex(), cbDestination_->currentIndex()));
}

void TMixerActionConfigForm::DeviceChanged() {
  if (loading_) return;
  BuildDestinations();
  {
    const QSignalBlocker block(cbDestination_);
    cbDestination_->setCurrentIndex(cbDestination_->count() > 0 ? 0 : -1);
  }
  // Called by hand because the signal cannot be relied on: it is blocked above, and filling the
  // list has normally selected row 0 already, so selecting it again would emit nothing. This way
  // the sources are rebuilt exactly once.
  DestinationChanged();
}

void TMixerActionConfigForm::DestinationChanged() {
  if (loading_) return;
  BuildSources();
  // The old source may not exist at the new destination, so the choice returns to all channels, a
  // row that BuildSources always provides.
  cbSource_->setCurrentIndex(0);
}

void TMixerActionConfigForm::DoLoad() {
  TActionTabConfigForm::DoLoad();
  auto action = std::dynamic_pointer_cast<IBaseMixerAction>(fAction);
  if (!action) return;
  // While the flag is set, the change handlers do nothing; they would otherwise reset destination
  // and source to their first rows. The steps below must run from device to source, because each
  // Build method reads the current rows of the lists above it.
  loading_ = true;
  const int device = action->GetDevice();
  // A device number outside the list selects nothing. The destinations then stay empty, and the
  // sources offer only the entry for all channels.
  cbDevice_->setCurrentIndex(device >= 0 && device < cbDevice_->count() ? device : -1);
  BuildDestinations();
  // A number beyond the list falls back to the last entry: 5 in a list of three selects row 2. An
  // empty list gives -1, no selection.
  cbDestination_->setCurrentIndex(std::min(action->GetDestination(), cbDestination_->count() - 1));
  BuildSources();
  // A stored -1 means all channels and becomes row 0. With three sources the list has four rows:
  // source 2 selects row 3, while source 7 is cut to 4, which is no valid row, so nothing is
  // selected.
  const int source = std::min(action->GetSource() + 1, cbSource_->count());
  cbSource_->setCurrentIndex(source < cbSource_->count() ? source : -1);
  loading_ = false;
}

void TMixerActionConfigForm::DoSave() {
  TActionTabConfigForm::DoSave();
  auto action = std::dynamic_pointer_cast<IBaseMixerAction>(fAction);
  if (!action) return;
  // The action stores positions, not names, so a saved choice refers to the order in which the
  // name functions list the mixer's devices, destinations and sources.
  action->SetDevice(cbDevice_->currentIndex());
  action->SetDestination(cbDestination_->currentIndex());
  // Undoes the shift made in DoLoad: row 0 becomes -1 for all channels, row 3 becomes source 2.
  action->SetSource(cbSource_->currentIndex() - 1);
}

// ---------------------------------------------------------------------------------------------

const TClassInfo& TStandardAttributeConfigForm::ClassInfo() {
  return FormInfo<TStandardAttributeConfigForm, TBaseConfigForm, IStandardAttribute>("Standard attribute");
}

// Unlike the forms above, this one edits no action: it builds on TBaseConfigForm, puts its groups
// straight on the main panel instead of a tab, and works with fObject in place of fAction.
TStandardAttributeConfigForm::TStandardAttributeConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                           Ref<IInterface> object, void* data,
                                                           const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("Edit Standard Attribute"));
  auto* general = new QGroupBox(Tr("General"), MainPanel());
  auto* form = new QFormLayout(general);
  edName_ = Named(new QLineEdit(general), "edName");
  cbKind_ = Named(new QComboBox(general), "cbKind");
  // The row number is the enum value, both in DoLoad and in DoSave, so the captions must stay in
  // the order of TAttributeKind.
  cbKind_->addItems(TEnum<TAttributeKind>::Captions());
  form->addRow(Tr("Name:"), edName_);
  form->addRow(Tr("Kind:"), cbKind_);
  auto* values = new QGroupBox(Tr("Values (one per line)"), MainPanel());
  memValues_ = Named(new QPlainTextEdit(values), "memValues");
  memValues_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Without wrapping, each visible line is exactly one value; a wrapped long value would look like
  // several.
  memValues_->setLineWrapMode(QPlainTextEdit::NoWrap);
  (new QVBoxLayout(values))->addWidget(memValues_);
  MainLayout()->addWidget(general);
  MainLayout()->addWidget(values, 1);
}

void TStandardAttributeConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(fObject);
  if (!attribute) return;
  edName_->setText(attribute->GetName());
  cbKind_->setCurrentIndex(static_cast<int>(attribute->GetKind()));
  // Values are joined by line breaks, so a value that contained one would come back as two on
  // saving. A null list shows an empty memo.
  memValues_->setPlainText(TextsOf(attribute->GetValues()).join(QLatin1Char('\n')));
}

void TStandardAttributeConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(fObject);
  if (!attribute) return;
  attribute->SetName(edName_->text());
  // With no row selected the index is -1, which is not a kind; the first kind is stored instead.
  attribute->SetKind(static_cast<TAttributeKind>(std::max(0, cbKind_->currentIndex())));
  // One value per line, empty lines too; an empty memo holds no value at all.
  const QString text = memValues_->toPlainText();
  // The empty text needs its own case because splitting it would give a list with one empty value.
  // "Rock", an empty line and "Pop" give three values, and a line break at the end adds an empty
  // last one. The values are assigned into the attribute's existing list, which is not replaced.
  attribute->GetValues()->Assign(
      TStringsAdapter::FromList(text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'))));
}

}  // namespace velora
