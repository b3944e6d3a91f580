/*
 * Builds the settings dialogs of the log interfaces and carries values between their controls and
 * the edited object's configuration. The base form makes the pages the kinds share; a kind's
 * constructor puts its own page in front and ties simple controls to configuration keys with
 * LinkKey. DoLoad fills the linked and the shared controls and then calls LoadValues for the lists
 * and tables of the kind. DoSave takes the same path back, with SaveValues last, and hands the
 * result to the object in one SetConfig. SupportsObject tells which form suits an object.
 */
#include "publishing_ui/log_interface_forms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "application/instance_services.h"
#include "application/logger.h"
#include "editors/item/editor_file_dialogs.h"
#include "framework/config_string_list.h"
#include "framework/translate.h"
#include "gui/check_list_sets.h"
#include "gui/sign_in_forms.h"
#include "publishing/database_log_interface.h"
#include "publishing/file_log_interfaces.h"
#include "publishing/http_log_interfaces.h"
#include "publishing/streaming_log_interfaces.h"
#include "gui/config_page_controls.h"

namespace velora {

namespace {

// Keys of the settings on the shared pages. DoLoad and DoSave handle them directly because they
// need a conversion or a default that a plain key link does not have.
const QString kDelay = QStringLiteral("Delay");
const QString kRegions = QStringLiteral("Regions");
const QString kIncludeItemTypes = QStringLiteral("IncludeItemTypes");
const QString kOptions = QStringLiteral("Options");
// Upper end of the delay's up-down in seconds, one hour. A larger number, stored or typed, is
// brought down to it by the control.
constexpr int kMaxDelay = 3600;
// What a kind's form answers for an object of its class; any other object gets 0.
constexpr int kScore = 10;

// Makes an empty list. The check boxes come with the entries, which ToCheckListBox supplies for
// the enumerations and the base constructor for the regions.
QListWidget* CheckList(QWidget* parent, const char* name) {
  auto* box = Named(new QListWidget(parent), name);
  return box;
}

// A form's class record: its description, and for the base the interface every edited object has.
template <class T, class Base>
const TClassInfo& FormInfo(const char* description) {
  // Each pair of form and base has its own static record, built on the first call; the description
  // of that first call is the one that stays. The text is read as Latin-1.
  static const TClassInfo info =
      TClassInfo::Make<T, Base>({ClassDescriptionAttribute(QString::fromLatin1(description))});
  return info;
}

template <class Kind>
int KindScore(const Ref<IInterface>& object) {
  // The cast looks at the object's real class, so an object of a class derived from Kind scores as
  // well, and a null object gives 0.
  return std::dynamic_pointer_cast<Kind>(object) ? kScore : 0;
}

// A label and an edit in the next row of a grid.
QLineEdit* LabeledEdit(QGridLayout* grid, QWidget* parent, const QString& caption,
                       const char* name) {
  // A new QGridLayout already counts one row, so the first edit lands in row 1 and row 0 stays
  // free; the next call gets row 2. The Radioplayer form uses row 0 for its host.
  const int row = grid->rowCount();
  auto* edit = Named(new QLineEdit(parent), name);
  auto* label = new QLabel(caption, parent);
  // The buddy gives the edit the focus when the label's shortcut key is pressed.
  label->setBuddy(edit);
  grid->addWidget(label, row, 0);
  grid->addWidget(edit, row, 1);
  return edit;
}

}  // namespace

// --- base ---

const TClassInfo& TBaseLogInterfaceConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TBaseLogInterfaceConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<ILogInterface>(),
       ClassDescriptionAttribute(QStringLiteral("Logging interface"))});
  return info;
}

// The base form leaves the decision to TBaseConfigForm and the attribute in its class record; the
// forms of the kinds replace this with a test for their class.
int TBaseLogInterfaceConfigForm::SupportsObject(const TClassInfo& info,
                                                const Ref<IInterface>& object) {
  return TBaseConfigForm::SupportsObject(info, object);
}

TBaseLogInterfaceConfigForm::TBaseLogInterfaceConfigForm(QWidget* owner,
                                                         Ref<IInstanceData> instance,
                                                         Ref<IInterface> object, void* data,
                                                         const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // The shared pages are made in the order Item Types, Regions, Options. KindTab later inserts the
  // kind's page before them. The values come later, in DoLoad; here just the region list gets its
  // lines, because DoLoad only sets their check marks.
  setWindowTitle(Tr("Configure Logging"));
  pcPages_ = Named(new QTabWidget(MainPanel()), "pcPages");
  MainLayout()->addWidget(pcPages_);

  // The page names are used again: the system log form looks up "tsItemTypes" and "tsRegions" to
  // hide them, so a new name has to be changed there too.
  auto* itemTypes = Named(new QWidget(pcPages_), "tsItemTypes");
  auto* itemTypesLayout = new QVBoxLayout(itemTypes);
  itemTypesLayout->addWidget(new QLabel(Tr("Only log items of the following types:"), itemTypes));
  clbItemTypes_ = CheckList(itemTypes, "clbItemTypes");
  itemTypesLayout->addWidget(clbItemTypes_);
  pcPages_->addTab(itemTypes, Tr("Item Types"));

  auto* regions = Named(new QWidget(pcPages_), "tsRegions");
  auto* regionsLayout = new QVBoxLayout(regions);
  regionsLayout->addWidget(new QLabel(Tr("Only log items for the following regions:"), regions));
  clbRegions_ = CheckList(regions, "clbRegions");
  regionsLayout->addWidget(clbRegions_);
  pcPages_->addTab(regions, Tr("Regions"));
  // Line n stands for region n: region 0, the common programme, comes first under its own name.
  QStringList regionNames{Tr("Common")};
  if (auto* services = dynamic_cast<IInstanceServices*>(Instance().get())) {
    const Ref<IStrings> names = services->GetEffectiveRegionNames(true);
    for (int i = 0; names && i < names->GetCount() && regionNames.size() < 256; ++i)
      regionNames << names->GetItem(i);
  }
  for (const QString& name : regionNames) {
    auto* entry = new QListWidgetItem(name, clbRegions_);
    // An entry shows a box once it has a check state, so the state is set here even though DoLoad
    // sets it again.
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    entry->setCheckState(Qt::Unchecked);
  }

  auto* options = Named(new QWidget(pcPages_), "tsOptions");
  auto* optionsLayout = new QVBoxLayout(options);
  auto* settings = Named(new QGroupBox(Tr("Settings"), options), "gbSettings");
  auto* settingsLayout = new QHBoxLayout(settings);
  auto* delayLabel = new QLabel(Tr("Delay (seconds):"), settings);
  edDelay_ = Named(new QLineEdit(settings), "edDelay");
  udDelay_ = Named(new QSpinBox(settings), "udDelay");
  // The range also limits values set from code, which DoLoad and the edit's handler rely on.
  udDelay_->setRange(0, kMaxDelay);
  delayLabel->setBuddy(edDelay_);
  settingsLayout->addWidget(delayLabel);
  settingsLayout->addWidget(edDelay_);
  settingsLayout->addWidget(udDelay_);
  settingsLayout->addStretch(1);
  optionsLayout->addWidget(settings);
  auto* optionsGroup = Named(new QGroupBox(Tr("Options"), options), "gbOptions");
  auto* optionsGroupLayout = new QVBoxLayout(optionsGroup);
  clbOptions_ = CheckList(optionsGroup, "clbOptions");
  optionsGroupLayout->addWidget(clbOptions_);
  optionsLayout->addWidget(optionsGroup, 1);
  pcPages_->addTab(options, Tr("Options"));

  // The edit and the up-down show one number: typing a number moves the up-down (within its
  // range), other text leaves it where it was.
  connect(edDelay_, &QLineEdit::textEdited, this, [this](const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (ok) {
      // With its signals on, the up-down would write its number back into the edit in the middle
      // of typing. So "5000" stays in the edit while the up-down stands at 3600, and "-5" leaves
      // it at 0. DoSave stores the up-down's number.
      const QSignalBlocker block(udDelay_);
      udDelay_->setValue(value);
    }
  });
  // setText does not raise textEdited, which answers to typing alone, so the two handlers cannot
  // call each other in a loop.
  connect(udDelay_, &QSpinBox::valueChanged, this,
          [this](int value) { edDelay_->setText(QString::number(value)); });
}

// Returns the inner page, not the scroll area around it, so callers can add groups to its layout.
// A second call with the same name gives the existing page.
QWidget* TBaseLogInterfaceConfigForm::KindTab(const QString& name, const QString& caption) {
  if (auto* tab = pcPages_->findChild<QWidget*>(name)) return tab;
  // The kind's own page holds the most controls (the HTTP one stands over 600 pixels): it scrolls,
  // so that the dialog and its buttons fit a small screen or a large scale factor.
  auto* area = new QScrollArea(pcPages_);
  // The area takes the page's name with its first two letters exchanged: "tsGeneral" gives
  // "sbGeneral".
  area->setObjectName(QStringLiteral("sb") + name.mid(2));
  // Lets the page grow with the area; otherwise it would keep its own size and leave the rest of
  // the tab blank.
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  auto* tab = new QWidget(area);
  tab->setObjectName(name);
  new QVBoxLayout(tab);
  area->setWidget(tab);
  // QTabWidget keeps the page that was current before the insertion, so the new first page has to
  // be selected explicitly.
  pcPages_->insertTab(0, area, caption);
  pcPages_->setCurrentIndex(0);
  return tab;
}

// The parent must already have a layout, since the group is added to it. Pages from KindTab and
// groups made here have one, so groups can also be nested.
QWidget* TBaseLogInterfaceConfigForm::Group(QWidget* parent, const QString& name,
                                            const QString& caption) {
  auto* group = new QGroupBox(caption, parent);
  group->setObjectName(name);
  new QVBoxLayout(group);
  parent->layout()->addWidget(group);
  return group;
}

// Only notes the link; DoLoad and DoSave act on it. They know line edits, plain text edits, check
// boxes and combo boxes, and pass over a control of another type without a message. The password
// flag has to match how the interface itself reads the key, with ReadPassword or ReadString.
void TBaseLogInterfaceConfigForm::LinkKey(QWidget* control, const QString& key, bool password) {
  fKeyLinks.push_back({control, key, password});
}

// Puts an edit and its browse button in one row and returns the edit for the caller to link. A
// file name can also be typed without the dialog.
QLineEdit* TBaseLogInterfaceConfigForm::FileNameEdit(QWidget* parent, const QString& title,
                                                     const QString& filter, const QString& suffix,
                                                     bool save) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* edit = Named(new QLineEdit(row), "edFilename");
  auto* button = Named(new QPushButton(QStringLiteral("..."), row), "btnFilename");
  layout->addWidget(edit, 1);
  layout->addWidget(button);
  parent->layout()->addWidget(row);
  connect(button, &QPushButton::clicked, this, [this, edit, title, filter, suffix, save] {
    TFileDialogRequest request;
    request.Title = title;
    request.Filter = filter;
    request.DefaultSuffix = suffix;
    request.Save = save;
    // The dialog starts from the current text, so browsing again begins at the file chosen before.
    request.FileName = edit->text();
    request.ObjectName = QStringLiteral("dlgFilename");
    const QString chosen = ExecFileDialog(this, request);
    // An empty answer means that no file was chosen, and the name in the edit stays.
    if (!chosen.isEmpty()) edit->setText(chosen);
  });
  return edit;
}

void TBaseLogInterfaceConfigForm::showEvent(QShowEvent* event) {
  TBaseConfigForm::showEvent(event);
  // Sized once, at the first showing, so that a size the user gave the window survives hiding and
  // showing it again. A form embedded in another window is left to that window's layout.
  if (sized_ || !isWindow()) return;
  sized_ = true;
  // A scroll area asks for little room of its own: the window's first size makes room for the
  // kind's whole page where the screen allows it, and scrolls only where it does not.
  QSize preferred = sizeHint();
  // The area's own height is exchanged for that of its page. With a window hint of 400, an area
  // hint of 200 and a page hint of 600, the window asks for 400 - 200 + 600 = 800. The largest
  // result counts.
  for (auto* area : pcPages_->findChildren<QScrollArea*>())
    if (QWidget* page = area->widget())
      preferred.setHeight(
          std::max(preferred.height(),
                   sizeHint().height() - area->sizeHint().height() + page->sizeHint().height()));
  // The width is at least 560; the 0 leaves the height as it was worked out.
  FitToScreen(this, preferred.expandedTo(QSize(560, 0)));
}

void TBaseLogInterfaceConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  // An object without a configuration leaves the controls as the constructor made them, and DoSave
  // then writes nothing.
  auto object = std::dynamic_pointer_cast<IConfigObject>(fObject);
  if (!object) return;
  const Ref<IConfigValues> values = object->GetConfig();
  // The control's type decides how the value is shown. The text is read first for each link, but a
  // check box ignores it and reads the key again as on or off, with off for a missing key.
  for (const TKeyLink& link : fKeyLinks) {
    const QString text = link.Password ? values->ReadPassword(link.Key, QString())
                                       : values->ReadString(link.Key, QString());
    if (auto* edit = qobject_cast<QLineEdit*>(link.Control)) {
      edit->setText(text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(link.Control)) {
      memo->setPlainText(text);
    } else if (auto* check = qobject_cast<QCheckBox*>(link.Control)) {
      check->setChecked(values->ReadOnOff(link.Key, false));
    } else if (auto* combo = qobject_cast<QComboBox*>(link.Control)) {
      // setEditText works on an editable combo box only, so a linked one has to be made editable.
      combo->setEditText(text);
    }
  }
  // The full set is the fallback for item types and, below, for options, so that an interface
  // without these keys shows its boxes checked.
  TGUIEnumSet<TPlaylistItemType>::ToCheckListBox(
      clbItemTypes_,
      TEnumSet<TPlaylistItemTypes>::FromString(values->ReadString(kIncludeItemTypes, QString()),
                                               TEnumSet<TPlaylistItemTypes>::AllValues()));
  TGUIEnumSet<TLogInterfaceOption>::ToCheckListBox(
      clbOptions_,
      TEnumSet<TLogInterfaceOptions>::FromString(values->ReadString(kOptions, QString()),
                                                 TEnumSet<TLogInterfaceOptions>::AllValues()));
  // A missing key reads as "0", the common programme alone. This matches DoSave, which removes the
  // key for exactly that set.
  const TSetOfByte regions =
      TextToByteSet(values->ReadString(kRegions, QStringLiteral("0")), FullByteSet());
  // Line and region number are the same, so the order of the list must not change, for instance by
  // sorting.
  for (int i = 0; i < clbRegions_->count() && i < 256; ++i)
    clbRegions_->item(i)->setCheckState(regions.test(size_t(i)) ? Qt::Checked : Qt::Unchecked);
  AttachCheckListBoxPopupMenu(clbRegions_)->UpdateInitialState();
  udDelay_->setValue(values->ReadInteger(kDelay, 0));
  // Needed besides the handler: a stored delay of 0 does not change the up-down, which then sends
  // no signal, and the edit would stay blank. Taking the up-down's number also shows the limited
  // value, 3600 for a stored 7200.
  edDelay_->setText(QString::number(udDelay_->value()));
  // The kinds whose delay can be set call EnableDelay in their constructor, which comes before
  // loading.
  edDelay_->setEnabled(fDelayEnabled);
  udDelay_->setEnabled(fDelayEnabled);
  // The kind's own lists and tables are filled last, from the same values.
  LoadValues(*values);
}

void TBaseLogInterfaceConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto object = std::dynamic_pointer_cast<IConfigObject>(fObject);
  if (!object) return;
  // Starts from the object's present configuration and overwrites the keys that have controls.
  // Settings without one, such as TuneIn's "Host" or Radioplayer's "TrustedCertificate", thereby
  // come through a save unchanged; an empty value set would lose them.
  const Ref<IConfigValues> values = object->GetConfig();
  for (const TKeyLink& link : fKeyLinks) {
    // The same order of type tests as in DoLoad, so that a control is written the way it was read.
    // The password flag matters for line edits only.
    if (auto* edit = qobject_cast<QLineEdit*>(link.Control)) {
      if (link.Password)
        values->WritePassword(link.Key, edit->text());
      else
        values->WriteString(link.Key, edit->text());
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(link.Control)) {
      values->WriteString(link.Key, memo->toPlainText());
    } else if (auto* check = qobject_cast<QCheckBox*>(link.Control)) {
      values->WriteOnOff(link.Key, check->isChecked());
    } else if (auto* combo = qobject_cast<QComboBox*>(link.Control)) {
      // In an editable combo box this is the typed text, whether or not it is in the list.
      values->WriteString(link.Key, combo->currentText());
    }
  }
  values->WriteString(kIncludeItemTypes,
                      TEnumSet<TPlaylistItemTypes>::ToString(
                          TGUIEnumSet<TPlaylistItemType>::FromCheckListBox(clbItemTypes_)));
  values->WriteString(kOptions,
                      TEnumSet<TLogInterfaceOptions>::ToString(
                          TGUIEnumSet<TLogInterfaceOption>::FromCheckListBox(clbOptions_)));
  TSetOfByte regions;
  for (int i = 0; i < clbRegions_->count() && i < 256; ++i)
    if (clbRegions_->item(i)->checkState() == Qt::Checked) regions.set(size_t(i));
  // The default set is not written, as the interfaces themselves store it.
  if (regions == ByteSet({0}))
    values->DeleteKey(kRegions);
  else
    values->WriteString(kRegions, ByteSetToText(regions));
  // Taken from the up-down and not from the edit, whose text may be no number or lie outside the
  // range.
  values->WriteInteger(kDelay, udDelay_->value());
  // Has to run before SetConfig, or the kind's own values would not reach the object.
  SaveValues(*values);
  // The object gets its settings in one call, after the last control has been read.
  object->SetConfig(values);
}

// --- files ---

const TClassInfo& TBaseFileLogInterfaceConfigForm::ClassInfo() {
  return FormInfo<TBaseFileLogInterfaceConfigForm, TBaseLogInterfaceConfigForm>("Log file");
}

TBaseFileLogInterfaceConfigForm::TBaseFileLogInterfaceConfigForm(QWidget* owner,
                                                                 Ref<IInstanceData> instance,
                                                                 Ref<IInterface> object, void* data,
                                                                 const TClassInfo& info)
    : TBaseLogInterfaceConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // Kept in a member because the derived file forms add their groups to the same page.
  fGeneral = KindTab(QStringLiteral("tsGeneral"), Tr("General"));
  QWidget* fileGroup = Group(fGeneral, QStringLiteral("gbFilename"), Tr("Filename"));
  // The filter joins the shown text and the pattern with "|". No suffix is given here, so the log
  // file may have any extension or none.
  LinkKey(FileNameEdit(fileGroup, Tr("Select File"), Tr("All Files") + QStringLiteral("|*.*"),
                       QString(), false),
          QStringLiteral("Filename"));
  LinkKey(Named(new QCheckBox(Tr("Overwrite this file each time a log entry is written"), fGeneral),
                "cbOverwrite"),
          QStringLiteral("Overwrite"));
  // back() is the check box linked just before, so this line has to follow its LinkKey directly; a
  // link added in between would put the wrong control on the page.
  fGeneral->layout()->addWidget(fKeyLinks.back().Control);
  LinkKey(Named(new QCheckBox(Tr("Use UTF-8 encoding"), fGeneral), "cbUTF8Encoding"),
          QStringLiteral("UTF8Encoding"));
  fGeneral->layout()->addWidget(fKeyLinks.back().Control);
}

const TClassInfo& TFileLogInterfaceConfigForm::ClassInfo() {
  return FormInfo<TFileLogInterfaceConfigForm, TBaseFileLogInterfaceConfigForm>("Log file");
}

int TFileLogInterfaceConfigForm::SupportsObject(const TClassInfo&, const Ref<IInterface>& object) {
  return KindScore<TFileLogInterface>(object);
}

TFileLogInterfaceConfigForm::TFileLogInterfaceConfigForm(QWidget* owner,
                                                         Ref<IInstanceData> instance,
                                                         Ref<IInterface> object, void* data,
                                                         const TClassInfo& info)
    : TBaseFileLogInterfaceConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // The start and stop formats follow the groups of the base constructor, which has already run,
  // and so stand below the file name and the check boxes.
  QWidget* start = Group(fGeneral, QStringLiteral("gbStartFormat"), Tr("Start Entry Format"));
  auto* startFormat = Named(new QLineEdit(start), "edStartFormat");
  start->layout()->addWidget(startFormat);
  LinkKey(startFormat, QStringLiteral("StartFormat"));
  QWidget* stop = Group(fGeneral, QStringLiteral("gbStopFormat"), Tr("Stop Entry Format"));
  auto* stopFormat = Named(new QLineEdit(stop), "edStopFormat");
  stop->layout()->addWidget(stopFormat);
  LinkKey(stopFormat, QStringLiteral("StopFormat"));
  // The stretch takes the spare height and keeps the groups together at the top. It comes in this
  // constructor and not in the base, where groups added later would end up below it.
  static_cast<QVBoxLayout*>(fGeneral->layout())->addStretch(1);
}

const TClassInfo& TSystemLogFileLogInterfaceConfigForm::ClassInfo() {
  return FormInfo<TSystemLogFileLogInterfaceConfigForm, TBaseFileLogInterfaceConfigForm>(
      "System Log File");
}

int TSystemLogFileLogInterfaceConfigForm::SupportsObject(const TClassInfo&,
                                                         const Ref<IInterface>& object) {
  return KindScore<TSystemLogFileLogInterface>(object);
}

TSystemLogFileLogInterfaceConfigForm::TSystemLogFileLogInterfaceConfigForm(
    QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
    const TClassInfo& info)
    : TBaseFileLogInterfaceConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // Replaces the general title that the base constructor has set.
  setWindowTitle(Tr("System Log File"));
  QWidget* group = Group(fGeneral, QStringLiteral("gbCategories"),
                         Tr("Message Categories (check to include in System Log file)"));
  clbCategories_ = CheckList(group, "clbCategories");
  group->layout()->addWidget(clbCategories_);
  // System-log lines have neither an item type nor a region.
  for (const char* name : {"tsItemTypes", "tsRegions"}) {
    // indexOf finds these pages because they were added to the tab widget directly; a page from
    // KindTab sits inside a scroll area and would give -1. The pages are hidden, not removed:
    // DoLoad and DoSave still use their lists, so the stored item types and regions stay as they
    // are.
    QWidget* tab = Pages()->findChild<QWidget*>(QString::fromLatin1(name));
    Pages()->setTabVisible(Pages()->indexOf(tab), false);
  }
}

// An interface without the "Categories" key shows each category checked, as the full set is the
// fallback.
void TSystemLogFileLogInterfaceConfigForm::LoadValues(IConfigValues& values) {
  TGUIEnumSet<TLogCategory>::ToCheckListBox(
      clbCategories_, TEnumSet<TLogCategories>::FromString(
                          values.ReadString(QStringLiteral("Categories"), QString()),
                          TEnumSet<TLogCategories>::AllValues()));
}

// Writes the key that LoadValues reads, in the same text form, since TEnumSet makes the text and
// takes it apart.
void TSystemLogFileLogInterfaceConfigForm::SaveValues(IConfigValues& values) {
  values.WriteString(QStringLiteral("Categories"),
                     TEnumSet<TLogCategories>::ToString(
                         TGUIEnumSet<TLogCategory>::FromCheckListBox(clbCategories_)));
}

const TClassInfo& TXMLLogInterfaceConfigForm::ClassInfo() {
  return FormInfo<TXMLLogInterfaceConfigForm, TBaseLogInterfaceConfigForm>("XML file");
}

int TXMLLogInterfaceConfigForm::SupportsObject(const TClassInfo&, const Ref<IInterface>& object) {
  return KindScore<TXMLLogInterface>(object);
}

TXMLLogInterfaceConfigForm::TXMLLogInterfaceConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                       Ref<IInterface> object, void* data,
                                                       const TClassInfo& info)
    : TBaseLogInterfaceConfigForm(owner, std::move(instance), std::move(object), data, info) {
  QWidget* general = KindTab(QStringLiteral("tsGeneral"), Tr("General"));
  QWidget* fileGroup = Group(general, QStringLiteral("gbFilename"), Tr("Filename"));
  // Unlike the log file form, this one asks for a save dialog and gives the suffix "xml", as the
  // interface produces an XML file.
  LinkKey(FileNameEdit(fileGroup, QString(), Tr("XML File (*.xml)") + QStringLiteral("|*.xml"),
                       QStringLiteral("xml"), true),
          QStringLiteral("Filename"));
  QWidget* scope = Group(general, QStringLiteral("gbScope"), Tr("Scope"));
  clbScope_ = CheckList(scope, "clbScope");
  scope->layout()->addWidget(clbScope_);
  QWidget* xml = Group(general, QStringLiteral("gbXMLTemplate"), Tr("XML Template"));
  auto* memo = Named(new QPlainTextEdit(xml), "mmXMLTemplate");
  // No stretch follows, so the template's edit can take the spare height of the page.
  xml->layout()->addWidget(memo);
  LinkKey(memo, QStringLiteral("XMLTemplate"));
}

// With no stored scope just lsoOnStart is checked, where the categories and item types fall back
// to their full sets.
void TXMLLogInterfaceConfigForm::LoadValues(IConfigValues& values) {
  TGUIEnumSet<TLoggingScopeOption>::ToCheckListBox(
      clbScope_,
      TEnumSet<TLoggingScopeOptions>::FromString(
          values.ReadString(QStringLiteral("Scope"), QString()), TLoggingScopeOptions{lsoOnStart}));
}

void TXMLLogInterfaceConfigForm::SaveValues(IConfigValues& values) {
  values.WriteString(QStringLiteral("Scope"),
                     TEnumSet<TLoggingScopeOptions>::ToString(
                         TGUIEnumSet<TLoggingScopeOption>::FromCheckListBox(clbScope_)));
}

// --- database ---

const TClassInfo& TDatabaseLogInterfaceConfigForm::ClassInfo() {
  return FormInfo<TDatabaseLogInterfaceConfigForm, TBaseLogInterfaceConfigForm>("SQL Database");
}

int TDatabaseLogInterfaceConfigForm::SupportsObject(const TClassInfo&,
                                                    const Ref<IInterface>& object) {
  return KindScore<TDatabaseLogInterface>(object);
}

// Besides the connection string there is one statement each for start and stop, so start and stop
// reports can run different SQL. The three edits are plain key links, and the form needs no
// LoadValues or SaveValues.
TDatabaseLogInterfaceConfigForm::TDatabaseLogInterfaceConfigForm(QWidget* owner,
                                                                 Ref<IInstanceData> instance,
                                                                 Ref<IInterface> object, void* data,
                                                                 const TClassInfo& info)
    : TBaseLogInterfaceConfigForm(owner, std::move(instance), std::move(object), data, info) {
  QWidget* general = KindTab(QStringLiteral("tsGeneral"), Tr("General"));
  QWidget* connection = Group(general, QStringLiteral("gbURL"), Tr("Database Connection String"));
  auto* url = Named(new QLineEdit(connection), "edURL");
  connection->layout()->addWidget(url);
  connection->layout()->addWidget(new QLabel(Tr("Examples:"), connection));
  // Samples of the connection text for a file database and for a server. They are shown as
  // written, without translation, because the keywords have to be typed exactly so.
  for (const char* example :
       {"DriverID=SQLite;Database=\"/var/lib/velora/nowplaying.db\"",
        "DriverID=PG;Server=db.example.org;Database=radio;User_Name=velora;Password=secret"}) {
    auto* label = new QLabel(QString::fromLatin1(example), connection);
    // Lets the user mark an example with the mouse and copy it into the edit.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connection->layout()->addWidget(label);
  }
  LinkKey(url, QStringLiteral("URL"));
  QWidget* start =
      Group(general, QStringLiteral("gbStartStatement"), Tr("SQL Statement on Item Start"));
  auto* startStatement = Named(new QLineEdit(start), "edStartStatement");
  start->layout()->addWidget(startStatement);
  LinkKey(startStatement, QStringLiteral("StartStatement"));
  QWidget* stop =
      Group(general, QStringLiteral("gbStopStatement"), Tr("SQL Statement on Item Stop"));
  auto* stopStatement = Named(new QLineEdit(stop), "edStopStatement");
  stop->layout()->addWidget(stopStatement);
  LinkKey(stopStatement, QStringLiteral("StopStatement"));
  static_cast<QVBoxLayout*>(general->layout())->addStretch(1);
}

// --- HTTP ---

const TClassInfo& THTTPLogInterfaceConfigForm::ClassInfo() {
  return FormInfo<THTTPLogInterfaceConfigForm, TBaseLogInterfaceConfigForm>("HTTP");
}

// Asks for the common base class, so one form serves each HTTP kind derived from it.
int THTTPLogInterfaceConfigForm::SupportsObject(const TClassInfo&, const Ref<IInterface>& object) {
  return KindScore<TBaseHTTPLogInterface>(object);
}

THTTPLogInterfaceConfigForm::THTTPLogInterfaceConfigForm(QWidget* owner,
                                                         Ref<IInstanceData> instance,
                                                         Ref<IInterface> object, void* data,
                                                         const TClassInfo& info)
    : TBaseLogInterfaceConfigForm(owner, std::move(instance), std::move(object), data, info) {
  // Has to be called before loading: DoLoad enables or disables the delay controls by this
  // setting.
  EnableDelay();
  QWidget* general = KindTab(QStringLiteral("tsGeneral"), Tr("General"));
  QWidget* base = Group(general, QStringLiteral("gbBaseURL"), Tr("Base URL"));
  auto* baseURL = Named(new QLineEdit(base), "edBaseURL");
  base->layout()->addWidget(baseURL);
  LinkKey(baseURL, QStringLiteral("BaseURL"));

  QWidget* parameters = Group(general, QStringLiteral("gbParameters"), Tr("Parameters"));
  // Starts without rows; LoadValues adds the stored parameters and KeepEmptyLastRow the blank row
  // for a new one.
  sgParameters_ = Named(new QTableWidget(0, 2, parameters), "sgParameters");
  sgParameters_->setHorizontalHeaderLabels({Tr("Parameter"), Tr("Value")});
  sgParameters_->horizontalHeader()->setStretchLastSection(true);
  sgParameters_->verticalHeader()->hide();
  parameters->layout()->addWidget(sgParameters_);
  auto* utf8 = Named(new QCheckBox(Tr("Use UTF-8 encoding"), parameters), "cbUTF8Encoding");
  parameters->layout()->addWidget(utf8);
  // The table itself has no link, since a list of pairs does not fit one key; LoadValues and
  // SaveValues handle it.
  LinkKey(utf8, QStringLiteral("UTF8Encoding"));
  // After the edit that changed the cell has ended: a row inserted while its editor commits would
  // leave the view without a working editor for the next cell.
  connect(
      sgParameters_, &QTableWidget::cellChanged, this, [this] { KeepEmptyLastRow(); },
      Qt::QueuedConnection);

  QWidget* authentication =
      Group(general, QStringLiteral("gbAuthentication"), Tr("Authentication"));
  auto* grid = new QGridLayout;
  static_cast<QVBoxLayout*>(authentication->layout())->addLayout(grid);
  LinkKey(LabeledEdit(grid, authentication, Tr("User:"), "edUser"), QStringLiteral("User"));
  QLineEdit* password = LabeledEdit(grid, authentication, Tr("Password:"), "edPassword");
  password->setEchoMode(QLineEdit::Password);
  // The third argument sends the value through ReadPassword and WritePassword. The echo mode set
  // above affects the display only.
  LinkKey(password, QStringLiteral("Password"), true);

  QWidget* scope = Group(general, QStringLiteral("gbScope"), Tr("Scope"));
  clbScope_ = CheckList(scope, "clbScope");
  // About four lines of text are enough for the scope's few entries and leave the height to the
  // parameter table.
  clbScope_->setMaximumHeight(clbScope_->fontMetrics().height() * 4);
  scope->layout()->addWidget(clbScope_);
}

// Keeps one blank row at the end of the table for the next parameter. With two parameters loaded
// the table has three rows; text in either column of the third adds a fourth. Rows that are
// emptied again are not removed, and SaveValues skips them.
void THTTPLogInterfaceConfigForm::KeepEmptyLastRow() {
  const int rows = sgParameters_->rowCount();
  // A cell without an item counts as empty.
  auto textAt = [this](int row, int column) {
    const QTableWidgetItem* item = sgParameters_->item(row, column);
    return item ? item->text() : QString();
  };
  if (rows == 0 || !textAt(rows - 1, 0).isEmpty() || !textAt(rows - 1, 1).isEmpty()) {
    // The new items would otherwise raise cellChanged and queue this method again. The blocker
    // silences the table's own signals; the view still learns of the row from its model.
    const QSignalBlocker block(sgParameters_);
    sgParameters_->insertRow(rows);
    // Cells with items of their own, so that typing into them is seen as a change.
    for (int column = 0; column < 2; ++column)
      sgParameters_->setItem(rows, column, new QTableWidgetItem);
  }
}

void THTTPLogInterfaceConfigForm::LoadValues(IConfigValues& values) {
  const Ref<IStrings> parameters =
      values.ReadNameValueList(QStringLiteral("Param"), QStringLiteral("Value"));
  {
    // Filling the cells would queue a KeepEmptyLastRow call for each of them. The block ends with
    // these braces, and one direct call follows.
    const QSignalBlocker block(sgParameters_);
    // Rows from an earlier load go first, so that loading twice does not double the list.
    sgParameters_->setRowCount(0);
    for (int i = 0; i < parameters->GetCount(); ++i) {
      sgParameters_->insertRow(i);
      sgParameters_->setItem(i, 0, new QTableWidgetItem(parameters->GetName(i)));
      sgParameters_->setItem(i, 1, new QTableWidgetItem(parameters->GetValueFromIndex(i)));
    }
  }
  KeepEmptyLastRow();
  TLoggingScopeOptions scope;
  // The HTTP kinds store the scope as two on/off keys and not as one "Scope" text like the XML
  // kind. Without the keys the start is logged and the stop is not.
  if (values.ReadOnOff(QStringLiteral("OnStart"), true)) scope.Include(lsoOnStart);
  if (values.ReadOnOff(QStringLiteral("OnStop"), false)) scope.Include(lsoOnStop);
  TGUIEnumSet<TLoggingScopeOption>::ToCheckListBox(clbScope_, scope);
}

void THTTPLogInterfaceConfigForm::SaveValues(IConfigValues& values) {
  // The stored list ends at its first empty name: the old entries go before the new ones are
  // written.
  const Ref<IStrings> stored = values.AsStrings();
  // Goes from the end, so that a deletion cannot move entries that are still to be looked at if
  // the list shrinks along with the values.
  for (int i = stored->GetCount() - 1; i >= 0; --i) {
    const QString name = stored->GetName(i);
    for (const char* prefix : {"Param", "Value"}) {
      // The rest of the name after the prefix must be a number: "Param3" and "Value3" are deleted,
      // while "Parameter" and a bare "Param" stay. A test of the prefix alone would also remove
      // unrelated keys.
      bool number = false;
      if (name.startsWith(QLatin1String(prefix)) &&
          (name.mid(int(strlen(prefix))).toInt(&number), number))
        values.DeleteKey(name);
    }
  }
  const Ref<IStrings> parameters = TStringsAdapter::Create();
  for (int row = 0; row < sgParameters_->rowCount(); ++row) {
    const QTableWidgetItem* name = sgParameters_->item(row, 0);
    const QTableWidgetItem* value = sgParameters_->item(row, 1);
    // Leaves out the blank last row and blank rows in between. Written to the values, an empty
    // name would end the list at that point, and the parameters after it would not be read again.
    if (!name || name->text().isEmpty()) continue;
    // An empty value is kept: the name alone gives "name=".
    parameters->Add(name->text() + QLatin1Char('=') + (value ? value->text() : QString()));
  }
  values.WriteNameValueList(QStringLiteral("Param"), QStringLiteral("Value"), parameters);
  const TLoggingScopeOptions scope = TGUIEnumSet<TLoggingScopeOption>::FromCheckListBox(clbScope_);
  // Both keys are written even when off, because a missing "OnStart" would be read as on.
  values.WriteOnOff(QStringLiteral("OnStart"), scope.Contains(lsoOnStart));
  values.WriteOnOff(QStringLiteral("OnStop"), scope.Contains(lsoOnStop));
}

// --- streaming ---

const TClassInfo& TBaseStreamingLogInterfaceConfigForm::ClassInfo() {
  return FormInfo<TBaseStreamingLogInterfaceConfigForm, TBaseLogInterfaceConfigForm>("Shoutcast");
}

// Tests for the Shoutcast class and not for the streaming base. An Icecast2 interface, which is a
// streaming interface but no Shoutcast one, scores 0 here and gets its own form.
int TBaseStreamingLogInterfaceConfigForm::SupportsObject(const TClassInfo&,
                                                         const Ref<IInterface>& object) {
  return KindScore<TShoutcastLogInterface>(object);
}

// Serves as the Shoutcast form and as the base of the Icecast2 form, which adds two rows to the
// grid made here.
TBaseStreamingLogInterfaceConfigForm::TBaseStreamingLogInterfaceConfigForm(
    QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data,
    const TClassInfo& info)
    : TBaseLogInterfaceConfigForm(owner, std::move(instance), std::move(object), data, info) {
  EnableDelay();
  QWidget* general = KindTab(QStringLiteral("tsGeneral"), Tr("General"));
  fStream = Group(general, QStringLiteral("gbStream"), Tr("Stream Parameters"));
  auto* grid = new QGridLayout;
  // The Icecast2 form finds the grid by this name.
  grid->setObjectName(QStringLiteral("glStream"));
  // Group gives its box a QVBoxLayout, which the cast relies on; QLayout itself has no addLayout.
  static_cast<QVBoxLayout*>(fStream->layout())->addLayout(grid);
  LinkKey(LabeledEdit(grid, fStream, Tr("Server URL:"), "edURL"), QStringLiteral("URL"));
  // The URL's edit is in row 1, so rowCount gives 2 and the example stands right below it in the
  // edit column. The password then takes row 3.
  grid->addWidget(new QLabel(Tr("Example: http://stream.example.org:8000"), fStream),
                  grid->rowCount(), 1);
  QLineEdit* password = LabeledEdit(grid, fStream, Tr("Password:"), "edPassword");
  password->setEchoMode(QLineEdit::Password);
  LinkKey(password, QStringLiteral("Password"), true);
  QWidget* format = Group(general, QStringLiteral("gbLogFormat"), Tr("Log Format"));
  auto* logFormat = Named(new QLineEdit(format), "edLogFormat");
  format->layout()->addWidget(logFormat);
  LinkKey(logFormat, QStringLiteral("LogFormat"));
  static_cast<QVBoxLayout*>(general->layout())->addStretch(1);
}

const TClassInfo& TIcecast2LogInterfaceConfigForm::ClassInfo() {
  return FormInfo<TIcecast2LogInterfaceConfigForm, TBaseStreamingLogInterfaceConfigForm>(
      "Icecast2");
}

int TIcecast2LogInterfaceConfigForm::SupportsObject(const TClassInfo&,
                                                    const Ref<IInterface>& object) {
  return KindScore<TIcecast2LogInterface>(object);
}

TIcecast2LogInterfaceConfigForm::TIcecast2LogInterfaceConfigForm(QWidget* owner,
                                                                 Ref<IInstanceData> instance,
                                                                 Ref<IInterface> object, void* data,
                                                                 const TClassInfo& info)
    : TBaseStreamingLogInterfaceConfigForm(owner, std::move(instance), std::move(object), data,
                                           info) {
  // The base constructor has already made the grid, so the search succeeds as long as both names
  // agree. The two edits go into rows 4 and 5, below the password.
  auto* grid = fStream->findChild<QGridLayout*>(QStringLiteral("glStream"));
  LinkKey(LabeledEdit(grid, fStream, Tr("Mount point:"), "edMount"), QStringLiteral("Mount"));
  LinkKey(LabeledEdit(grid, fStream, Tr("User name:"), "edUser"), QStringLiteral("User"));
}

// --- TuneIn and Radioplayer ---

const TClassInfo& TTuneInLogInterfaceConfigForm::ClassInfo() {
  return FormInfo<TTuneInLogInterfaceConfigForm, TBaseLogInterfaceConfigForm>("TuneIn AIR API");
}

int TTuneInLogInterfaceConfigForm::SupportsObject(const TClassInfo&,
                                                  const Ref<IInterface>& object) {
  return KindScore<TTuneInLogInterface>(object);
}

// The page has no control for the interface's "Host" setting; DoSave passes its stored value on.
TTuneInLogInterfaceConfigForm::TTuneInLogInterfaceConfigForm(QWidget* owner,
                                                             Ref<IInstanceData> instance,
                                                             Ref<IInterface> object, void* data,
                                                             const TClassInfo& info)
    : TBaseLogInterfaceConfigForm(owner, std::move(instance), std::move(object), data, info) {
  EnableDelay();
  QWidget* tab = KindTab(QStringLiteral("tsTuneIn"), Tr("TuneIn"));
  QWidget* keys = Group(tab, QStringLiteral("gbAPIKeys"), Tr("API Keys"));
  auto* grid = new QGridLayout;
  static_cast<QVBoxLayout*>(keys->layout())->addLayout(grid);
  LinkKey(LabeledEdit(grid, keys, Tr("Partner ID:"), "edPartnerID"), QStringLiteral("PartnerID"));
  QLineEdit* key = LabeledEdit(grid, keys, Tr("Partner Key:"), "edPartnerKey");
  // Shows the characters while the key is being typed and hides them otherwise, so that a long key
  // can be checked on entry.
  key->setEchoMode(QLineEdit::PasswordEchoOnEdit);
  // Linked without the password flag, because the interface reads and writes "PartnerKey" as a
  // plain string. With the flag, the two sides would use different calls for the same key.
  LinkKey(key, QStringLiteral("PartnerKey"));
  LinkKey(LabeledEdit(grid, keys, Tr("Station ID:"), "edStationID"), QStringLiteral("StationID"));
  static_cast<QVBoxLayout*>(tab->layout())->addStretch(1);
}

const TClassInfo& TRadioplayerLogInterfaceConfigForm::ClassInfo() {
  return FormInfo<TRadioplayerLogInterfaceConfigForm, TBaseLogInterfaceConfigForm>("Radioplayer");
}

int TRadioplayerLogInterfaceConfigForm::SupportsObject(const TClassInfo&,
                                                       const Ref<IInterface>& object) {
  return KindScore<TRadioplayerLogInterface>(object);
}

TRadioplayerLogInterfaceConfigForm::TRadioplayerLogInterfaceConfigForm(QWidget* owner,
                                                                       Ref<IInstanceData> instance,
                                                                       Ref<IInterface> object,
                                                                       void* data,
                                                                       const TClassInfo& info)
    : TBaseLogInterfaceConfigForm(owner, std::move(instance), std::move(object), data, info) {
  EnableDelay();
  QWidget* general = KindTab(QStringLiteral("tsGeneral"), Tr("General"));
  QWidget* api = Group(general, QStringLiteral("gbIngestor"), Tr("Ingestor API"));
  auto* grid = new QGridLayout;
  static_cast<QVBoxLayout*>(api->layout())->addLayout(grid);
  // Editable and without entries, so the host is typed in freely. DoLoad needs this too, as it
  // sets the combo box's edit text.
  auto* host = Named(new QComboBox(api), "cbHost");
  host->setEditable(true);
  auto* hostLabel = new QLabel(Tr("Host:"), api);
  hostLabel->setBuddy(host);
  // Placed by hand because LabeledEdit makes line edits only. The grid still counts one row
  // afterwards, so user, password and station ID follow in rows 1, 2 and 3.
  grid->addWidget(hostLabel, 0, 0);
  grid->addWidget(host, 0, 1);
  LinkKey(host, QStringLiteral("Host"));
  LinkKey(LabeledEdit(grid, api, Tr("User:"), "edUser"), QStringLiteral("User"));
  QLineEdit* password = LabeledEdit(grid, api, Tr("Password:"), "edPassword");
  password->setEchoMode(QLineEdit::Password);
  LinkKey(password, QStringLiteral("Password"), true);
  LinkKey(LabeledEdit(grid, api, Tr("Station ID:"), "edStationID"), QStringLiteral("StationID"));
  QWidget* format = Group(general, QStringLiteral("gbLogFormat"), Tr("Log Format"));
  // A grid of its own, so its rows are counted apart from those of the access settings above.
  auto* formatGrid = new QGridLayout;
  static_cast<QVBoxLayout*>(format->layout())->addLayout(formatGrid);
  LinkKey(LabeledEdit(formatGrid, format, Tr("Artist:"), "edArtistFormat"),
          QStringLiteral("ArtistFormat"));
  LinkKey(LabeledEdit(formatGrid, format, Tr("Title:"), "edTitleFormat"),
          QStringLiteral("TitleFormat"));
  // Added after the last group, so that the spare height collects at the bottom of the page.
  static_cast<QVBoxLayout*>(general->layout())->addStretch(1);
}

}  // namespace velora
