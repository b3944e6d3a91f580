/*
 * Implements the dialogs for LV2 plug-ins and for Stereo Tool. For LV2, PreConfigureObject stores
 * the user's choice in a new plug-in, the constructor makes sure the plug-in has a handle, and the
 * first show fills the parameter table and takes the snapshot that DoCancel writes back. For
 * Stereo Tool, DoLoad embeds the library's editor in a native panel and fills the preset list
 * before the linked controls are loaded. That editor is destroyed on hiding, created again on a
 * later show and resized along with its panel.
 */
#include "editors/audio/external_dsp_forms.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "application/factory.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_mixer.h"
#include "engine/mixer_playback_device.h"
#include "framework/conversions.h"
#include "framework/exception.h"
#include "framework/system_helpers.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"

namespace velora {

namespace {

// The framework's exceptions carry their text as a QString; the text of other exceptions is read
// as UTF-8.
QString ErrorText(const std::exception& e) {
  if (auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
  return QString::fromUtf8(e.what());
}

}  // namespace

const TClassInfo& TBassVSTPluginConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBassVSTPluginConfigForm, TBaseBassDSPPluginConfigForm>(
          {SupportsObjectAttribute<IBassVSTPlugin>()});
  return info;
}

bool TBassVSTPluginConfigForm::PreConfigureObject(const Ref<IInstanceData>&,
                                                  const Ref<IInterface>& object, void*) {
  // False is returned for an object of another kind as well as for a cancelled dialog, and in both
  // cases the plug-in's file name is left untouched.
  auto plugin = std::dynamic_pointer_cast<IBassVSTPlugin>(object);
  if (!plugin) return false;
  QDialog dialog(QApplication::activeWindow());
  dialog.setObjectName(QStringLiteral("SelectLV2Plugin"));
  dialog.setWindowTitle(Tr("Select LV2 Plugin"));
  dialog.resize(560, 420);
  auto* layout = new QVBoxLayout(&dialog);
  auto* list = new QTreeWidget(&dialog);
  list->setObjectName(QStringLiteral("tvPlugins"));
  list->setHeaderLabels({Tr("Name"), Tr("URI")});
  list->setRootIsDecorated(false);
  for (const TLV2PluginInfo& info : InstalledLV2Plugins())
    new QTreeWidgetItem(list, {info.Name, info.URI});
  // With the first entry selected, OK works at once. When nothing is installed there is no current
  // item, so OK does nothing and the dialog stays open for a bundle folder or Cancel.
  if (list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
  layout->addWidget(list, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QPushButton* bundle = buttons->addButton(Tr("Bundle Folder..."), QDialogButtonBox::ActionRole);
  bundle->setObjectName(QStringLiteral("btnBundle"));
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
  layout->addWidget(buttons);
  // Receives either the URI from column 1 or a folder path; SetFilename is given both kinds. The
  // handlers below capture it by reference, which holds because exec() returns before this
  // function's locals go.
  QString chosen;
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    if (QTreeWidgetItem* item = list->currentItem()) {
      chosen = item->text(1);
      dialog.accept();
    }
  });
  QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, [&](QTreeWidgetItem* item) {
    chosen = item->text(1);
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // A button with ActionRole triggers neither accepted nor rejected, so it closes the dialog
  // itself. Cancelling the folder picker gives an empty string and leads back to the list.
  QObject::connect(bundle, &QPushButton::clicked, &dialog, [&] {
    const QString folder = QFileDialog::getExistingDirectory(&dialog, Tr("LV2 bundle folder"));
    if (folder.isEmpty()) return;
    chosen = folder;
    dialog.accept();
  });
  if (dialog.exec() != QDialog::Accepted || chosen.isEmpty()) return false;
  plugin->SetFilename(chosen);
  return true;
}

TBassVSTPluginConfigForm::TBassVSTPluginConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                   Ref<IInterface> object, void* data)
    : TBaseBassDSPPluginConfigForm(owner, std::move(instance), std::move(object), data,
                                   ClassInfo()),
      fVSTPlugin(std::dynamic_pointer_cast<IBassVSTPlugin>(fObject)) {
  setWindowTitle(Tr("VST Plugin Configuration"));
  setMinimumSize(475, 577);
  // The message and the table share the tab, and ShowEditor leaves one of the two visible. The
  // table starts hidden, so an early return below still leaves a usable form.
  lblMessage_ = new QLabel(this);
  lblMessage_->setObjectName(QStringLiteral("lblMessage"));
  lblMessage_->setWordWrap(true);
  lblMessage_->setAlignment(Qt::AlignCenter);
  SettingsLayout()->addWidget(lblMessage_, 1);
  tblParams_ = new QTableWidget(0, 2, this);
  tblParams_->setObjectName(QStringLiteral("tblParams"));
  tblParams_->setHorizontalHeaderLabels({Tr("Control"), Tr("Value")});
  tblParams_->horizontalHeader()->setStretchLastSection(true);
  tblParams_->verticalHeader()->setVisible(false);
  tblParams_->setVisible(false);
  SettingsLayout()->addWidget(tblParams_, 1);
  if (!fVSTPlugin) return;
  // A handle other than 0 means the plug-in is already loaded elsewhere. fAttachedHere then stays
  // false, and the destructor does not detach a plug-in this dialog did not attach.
  fHandle = fVSTPlugin->GetHandle();
  if (fHandle != 0) return;
  // Installed nowhere: a temporary place on the no-output device lets the plug-in load.
  try {
    auto module = GetModule<IBassAudioModule>(Instance(), false);
    auto device =
        module ? std::dynamic_pointer_cast<IBassMixerPlaybackDevice>(module->GetNoPlaybackDevice())
               : nullptr;
    // Without the module or the device fHandle stays 0, and ShowEditor reports the load error with
    // no further detail.
    if (!device) return;
    fMixer = device->GetMixer(0);
    // Set before Attach, so that the destructor also calls Detach when Attach throws halfway.
    fAttachedHere = true;
    fVSTPlugin->Attach(fMixer->GetChannel(), 0);
    fHandle = fVSTPlugin->GetHandle();
  } catch (const std::exception& e) {
    // Kept for ShowEditor, so that a failed load leaves a dialog that explains itself instead of
    // an exception leaving the constructor.
    fError = ErrorText(e);
  }
}

TBassVSTPluginConfigForm::~TBassVSTPluginConfigForm() {
  if (fAttachedHere && fVSTPlugin) {
    // An exception that left a destructor would end the program, so it is caught here.
    try {
      fVSTPlugin->Detach();
    } catch (const std::exception&) {
      // The plug-in goes with its temporary place either way.
    }
  }
  // Released only after Detach, because the plug-in sits on this mixer's channel until then.
  fMixer.reset();
}

void TBassVSTPluginConfigForm::showEvent(QShowEvent* event) {
  TBaseBassDSPPluginConfigForm::showEvent(event);
  // Show events can come more than once. A second ShowEditor would connect the table's handler
  // twice and replace the snapshot with values already edited, so that Cancel could no longer
  // restore the original ones.
  if (!fFirstShow) return;
  fFirstShow = false;
  ShowEditor();
}

void TBassVSTPluginConfigForm::ShowEditor() {
  if (fHandle == 0) {
    lblMessage_->setText(Tr("Error loading VST plugin.") + QLatin1Char(' ') + fError);
    return;
  }
  // The parameters are reached through the concrete class. An object that implements only the
  // interface counts as having none and gets the message below.
  auto* plugin = dynamic_cast<TBassVSTPlugin*>(fVSTPlugin.get());
  const int count = plugin ? plugin->GetParamCount() : 0;
  if (count == 0) {
    lblMessage_->setText(Tr("The plugin cannot be edited."));
    return;
  }
  lblMessage_->setVisible(false);
  tblParams_->setVisible(true);
  tblParams_->setRowCount(count);
  fParamsAtShow.clear();
  for (int i = 0; i < count; ++i) {
    // The snapshot is taken before the table can be edited, and its index is the parameter index
    // that DoCancel uses. The first column shows that index plus one: parameter 0 appears as "1".
    fParamsAtShow.push_back(plugin->GetParam(i));
    auto* name = new QTableWidgetItem(QString::number(i + 1));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    tblParams_->setItem(i, 0, name);
    tblParams_->setItem(i, 1,
                        new QTableWidgetItem(QString::number(double(plugin->GetParam(i)), 'g', 6)));
  }
  // Connected after the rows are filled, because setItem also raises itemChanged and would be
  // taken for typing. The raw `plugin` pointer stays valid because fVSTPlugin holds the object as
  // long as the form lives.
  connect(tblParams_, &QTableWidget::itemChanged, this, [this, plugin](QTableWidgetItem* item) {
    if (item->column() != 1) return;
    // Text that is no number keeps the value.
    const double value = StrToFloatAnySepDef(item->text(), double(plugin->GetParam(item->row())));
    plugin->SetParam(item->row(), float(value));
    // Writing the text raises itemChanged again, so without the blocker the handler would call
    // itself. The text is read back from the plug-in and shows the value it really holds: typing
    // "abc" brings the current number back.
    const QSignalBlocker blocker(tblParams_);
    item->setText(QString::number(double(plugin->GetParam(item->row())), 'g', 6));
  });
}

void TBassVSTPluginConfigForm::DoCancel() {
  TBaseBassDSPPluginConfigForm::DoCancel();
  auto* plugin = dynamic_cast<TBassVSTPlugin*>(fVSTPlugin.get());
  if (!plugin) return;
  // Compares the plug-in's own values, not the table's text, which is rounded to six significant
  // digits. If the editor was never filled the snapshot is empty and nothing is written.
  for (size_t i = 0; i < fParamsAtShow.size(); ++i)
    if (plugin->GetParam(int(i)) != fParamsAtShow[i]) plugin->SetParam(int(i), fParamsAtShow[i]);
}

// --- Stereo Tool ---------------------------------------------------------------------------------

const TClassInfo& TStereoToolDSPPluginConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TStereoToolDSPPluginConfigForm, TBaseBassDSPPluginConfigForm>(
          {SupportsObjectAttribute<IStereoToolDSPPlugin>()});
  return info;
}

const QString& TStereoToolDSPPluginConfigForm::DownloadPage() {
  static const QString page = QStringLiteral("https://www.thimeo.com/stereo-tool/download/");
  return page;
}

// The cast is to the concrete class, not the interface. An object of another class leaves
// fStereoTool null, and DoLoad then takes the same path as for a library that did not load.
TStereoToolDSPPluginConfigForm::TStereoToolDSPPluginConfigForm(QWidget* owner,
                                                               Ref<IInstanceData> instance,
                                                               Ref<IInterface> object, void* data)
    : TBaseBassDSPPluginConfigForm(owner, std::move(instance), std::move(object), data,
                                   ClassInfo()),
      fStereoTool(std::dynamic_pointer_cast<TStereoToolDSPPlugin>(fObject)) {
  resize(862, 583);
  // The library draws its editor into this panel's own native window.
  pnlEditor_ = new QWidget(this);
  pnlEditor_->setObjectName(QStringLiteral("pnlEditor"));
  pnlEditor_->setAttribute(Qt::WA_NativeWindow);
  // The layout resizes the panel without calling the form, so the form watches the panel's events
  // to pass the new size to the library.
  pnlEditor_->installEventFilter(this);
  auto* editorLayout = new QVBoxLayout(pnlEditor_);
  lblEditor_ = new QLabel(pnlEditor_);
  lblEditor_->setObjectName(QStringLiteral("lblEditor"));
  lblEditor_->setAlignment(Qt::AlignCenter);
  lblEditor_->setWordWrap(true);
  lblEditor_->setVisible(false);
  editorLayout->addWidget(lblEditor_);
  SettingsLayout()->addWidget(pnlEditor_, 1);

  auto* advanced = new QWidget(Pages());
  advanced->setObjectName(QStringLiteral("tsAdvanced"));
  Pages()->addTab(advanced, Tr("Advanced"));
  auto* advancedLayout = new QVBoxLayout(advanced);
  auto* presets = new QGroupBox(Tr("Presets"), advanced);
  presets->setObjectName(QStringLiteral("gbPresets"));
  auto* grid = new QGridLayout(presets);
  cbLoadPreset_ = new QCheckBox(Tr("Load a specific preset at startup"), presets);
  cbLoadPreset_->setObjectName(QStringLiteral("cbLoadPreset"));
  grid->addWidget(cbLoadPreset_, 0, 0, 1, 3);
  grid->addWidget(new QLabel(Tr("Built-in preset:"), presets), 1, 0);
  cbBuiltInPreset_ = new QComboBox(presets);
  cbBuiltInPreset_->setObjectName(QStringLiteral("cbBuiltInPreset"));
  cbBuiltInPreset_->setMaxVisibleItems(24);
  grid->addWidget(cbBuiltInPreset_, 1, 1, 1, 2);
  grid->addWidget(new QLabel(Tr("or"), presets), 2, 0);
  grid->addWidget(new QLabel(Tr("Settings file:"), presets), 3, 0);
  edPresetFilename_ = new QLineEdit(presets);
  edPresetFilename_->setObjectName(QStringLiteral("edPresetFilename"));
  grid->addWidget(edPresetFilename_, 3, 1);
  auto* browse = new QPushButton(QStringLiteral("..."), presets);
  browse->setObjectName(QStringLiteral("btnPresetFilename"));
  grid->addWidget(browse, 3, 2);
  grid->addWidget(new QLabel(Tr("Settings to load:"), presets), 4, 0);
  cbPresetFileSettings_ = new QComboBox(presets);
  cbPresetFileSettings_->setObjectName(QStringLiteral("cbPresetFileSettings"));
  for (const QString& caption : TEnum<TStereoToolSettingsType>::Captions())
    cbPresetFileSettings_->addItem(Tr(caption.toUtf8().constData()));
  grid->addWidget(cbPresetFileSettings_, 4, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  advancedLayout->addWidget(presets);
  auto* download = new QGroupBox(Tr("Download Plugin"), advanced);
  download->setObjectName(QStringLiteral("gbDownload"));
  auto* downloadLayout = new QHBoxLayout(download);
  downloadLayout->addWidget(
      new QLabel(Tr("Download the most recent version of the plugin."), download), 1);
  auto* downloadButton = new QPushButton(Tr("Download"), download);
  downloadButton->setObjectName(QStringLiteral("btnDownload"));
  downloadLayout->addWidget(downloadButton);
  advancedLayout->addWidget(download);
  advancedLayout->addStretch(1);

  // The built-in preset box is still empty here; DoLoad fills it before the base form loads the
  // linked values.
  fLinkedControls = {{cbLoadPreset_, QStringLiteral("LoadPreset")},
                     {cbBuiltInPreset_, QStringLiteral("BuiltInPreset")},
                     {edPresetFilename_, QStringLiteral("PresetFilename")},
                     {cbPresetFileSettings_, QStringLiteral("PresetFileSettings")}};
  connect(browse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  connect(downloadButton, &QPushButton::clicked, this,
          [] { ShellOpenVisible(DownloadPage(), QString()); });
}

// The editor goes first, while the panel it draws into still exists: child widgets are deleted
// later, by the base destructor.
TStereoToolDSPPluginConfigForm::~TStereoToolDSPPluginConfigForm() { fEditor.reset(); }

void TStereoToolDSPPluginConfigForm::DoLoad() {
  if (fStereoTool && fStereoTool->GetHandle()) {
    ShowLibraryEditor();
    std::vector<int> indents;
    const QStringList names = fStereoTool->GetBuiltInPresetNames(&indents);
    // Each level of indent becomes two spaces, so a name with indent 2 gets four in front.
    // `indents` must hold an entry for every name.
    for (int i = 0; i < names.size(); ++i)
      cbBuiltInPreset_->addItem(QString(2 * indents[size_t(i)], QLatin1Char(' ')) + names[i]);
  } else {
    const QString path = StereoToolLibraryPath(Instance());
    lblEditor_->setText(FillS(Tr("Error loading %s"), {path}));
    lblEditor_->setVisible(true);
    const QString name =
        path.isEmpty() ? Tr("the Stereo Tool library") : QFileInfo(path).fileName();
    // Asked once the dialog shows, not from inside its first show.
    QMetaObject::invokeMethod(
        this,
        [name] {
          // Runs from the event loop after DoLoad has returned, hence the copy of `name`. With the
          // form as context, Qt drops the call if the form is destroyed first.
          if (ConfirmYesNo(FillS(Tr("Unable to load %s. Do you want to download it now?"), {name}),
                           true))
            ShellOpenVisible(DownloadPage(), QString());
        },
        Qt::QueuedConnection);
  }
  // Comes after the presets are added, because the linked combo box can only select an item it
  // already has. The editor is sized last and is skipped if there is none.
  TBaseBassDSPPluginConfigForm::DoLoad();
  SizeLibraryEditor();
}

void TStereoToolDSPPluginConfigForm::ShowLibraryEditor() {
  // An existing editor is kept, so repeated calls do not open a second one in the same panel.
  if (fEditor || !fStereoTool) return;
  fEditor = fStereoTool->CreateEditor();
  if (!fEditor) {
    lblEditor_->setText(Tr("The plugin cannot be edited."));
    lblEditor_->setVisible(true);
    return;
  }
  // Asking for winId() creates the panel's native window if it does not exist yet; the library
  // gets the handle as a plain integer.
  fEditor->Show(uintptr_t(pnlEditor_->winId()));
}

void TStereoToolDSPPluginConfigForm::SizeLibraryEditor() {
  // The panel can be resized before the editor exists or after it has gone.
  if (!fEditor) return;
  // The library draws in the native window's pixels.
  const qreal ratio = pnlEditor_->devicePixelRatioF();
  // Qt's sizes are device independent, so they are scaled first: at a ratio of 1.5 a width of 801
  // gives 1201.5, rounded to 1202.
  fEditor->SetSize(int(std::lround(pnlEditor_->width() * ratio)),
                   int(std::lround(pnlEditor_->height() * ratio)));
}

void TStereoToolDSPPluginConfigForm::showEvent(QShowEvent* event) {
  // A filled preset list is the sign that an earlier DoLoad found the library. It is read before
  // the base handler, so that a load during the first show isn't mistaken for a second showing.
  const bool again = !fEditor && cbBuiltInPreset_->count() > 0;
  TBaseBassDSPPluginConfigForm::showEvent(event);
  // Shown again after a close: the editor comes back.
  if (again) {
    ShowLibraryEditor();
    SizeLibraryEditor();
  }
}

// The preset list is left as it is, which is how showEvent knows that the editor has to be created
// again.
void TStereoToolDSPPluginConfigForm::hideEvent(QHideEvent* event) {
  // The editor goes when the dialog closes, saved or not.
  fEditor.reset();
  TBaseBassDSPPluginConfigForm::hideEvent(event);
}

bool TStereoToolDSPPluginConfigForm::eventFilter(QObject* watched, QEvent* event) {
  // The panel already has its new size when this event arrives. The event is only observed and the
  // base's answer returned, so the panel's own layout still receives it.
  if (watched == pnlEditor_ && event->type() == QEvent::Resize) SizeLibraryEditor();
  return TBaseBassDSPPluginConfigForm::eventFilter(watched, event);
}

void TStereoToolDSPPluginConfigForm::BrowseClick() {
  // The filter text is made of caption and pattern pairs separated by bars; NameFiltersOf splits
  // it, and ";;" is the separator Qt expects between filters.
  const QString file = QFileDialog::getOpenFileName(
      this, Tr("Settings file"), edPresetFilename_->text(),
      NameFiltersOf(Tr("Stereo Tool Settings") + QStringLiteral("|*.sts|") + Tr("All files") +
                    QStringLiteral("|*.*"))
          .join(QStringLiteral(";;")));
  // Cancelling gives an empty name, which must not erase the file already entered.
  if (!file.isEmpty()) edPresetFilename_->setText(file);
}

void RegisterExternalDSPForms(const Ref<IInstanceData>& instance) {
  // Only this dialog has a step before it opens, since a new LV2 plug-in has to be chosen first.
  // Stereo Tool needs none: its library's path comes from StereoToolLibraryPath.
  FactoryOf(instance).RegisterClass(IID_IConfigFormAdapter,
                                    CreateConfigFormAdapter<TBassVSTPluginConfigForm>(
                                        &TBassVSTPluginConfigForm::PreConfigureObject),
                                    0);
  FactoryOf(instance).RegisterClass(IID_IConfigFormAdapter,
                                    CreateConfigFormAdapter<TStereoToolDSPPluginConfigForm>(), 0);
}

}  // namespace velora
