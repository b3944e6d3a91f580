/*
 * Lets an operator choose an audio plug-in and edit its parameters as numbers in a table.
 * PreConfigureObject handles the choice and stores it in the plug-in object. The form's
 * constructor then needs a handle, and if the plug-in has none it attaches the plug-in to a mixer
 * of the no-output device for as long as the form lives. The first show fills the table or
 * explains why there is none, and the destructor undoes a temporary attachment.
 */
#include "editors/external_dsp_forms.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "application/factory.h"
#include "application/standard_actions.h"
#include "engine/bass_audio_module.h"
#include "engine/bass_mixer.h"
#include "engine/mixer_playback_device.h"
#include "framework/conversions.h"
#include "framework/exception.h"
#include "framework/translate.h"

namespace velora {

namespace {

// The framework's own exceptions carry their text in Message(), so they are looked for first; for
// others what() is read as UTF-8.
QString ErrorText(const std::exception& e) {
  if (auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
  return QString::fromUtf8(e.what());
}

}  // namespace

// Built on the first call and kept. The attribute ties the form to objects that support
// IBassVSTPlugin.
const TClassInfo& TBassVSTPluginConfigForm::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TBassVSTPluginConfigForm, TBaseBassDSPPluginConfigForm>(
          {SupportsObjectAttribute<IBassVSTPlugin>()});
  return info;
}

// Returns true only when a choice has been stored. An object of another kind, a cancelled dialog
// or an empty choice gives false and leaves the plug-in's file name as it was. SetFilename
// receives either a URI from the list or the path of a bundle folder.
bool TBassVSTPluginConfigForm::PreConfigureObject(const Ref<IInstanceData>&,
                                                  const Ref<IInterface>& object, void*) {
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
  // Selecting the first entry lets OK work at once. With an empty list there is no current item,
  // so OK does nothing and the dialog stays open for a bundle folder or Cancel.
  if (list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
  layout->addWidget(list, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  // A button with ActionRole triggers neither accepted nor rejected, so its click is connected
  // separately below.
  QPushButton* bundle = buttons->addButton(Tr("Bundle Folder..."), QDialogButtonBox::ActionRole);
  bundle->setObjectName(QStringLiteral("btnBundle"));
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
  layout->addWidget(buttons);
  QString chosen;
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    if (QTreeWidgetItem* item = list->currentItem()) {
      // Column 1 holds the URI, which identifies the plug-in; the name in column 0 is for reading
      // only.
      chosen = item->text(1);
      dialog.accept();
    }
  });
  QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, [&](QTreeWidgetItem* item) {
    chosen = item->text(1);
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(bundle, &QPushButton::clicked, &dialog, [&] {
    const QString folder = QFileDialog::getExistingDirectory(&dialog, Tr("LV2 bundle folder"));
    // Cancelling the folder dialog returns to the list with nothing chosen.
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
  // The table and the message label take turns in the same space; ShowEditor decides which one is
  // seen.
  tblParams_->setVisible(false);
  SettingsLayout()->addWidget(tblParams_, 1);
  if (!fVSTPlugin) return;
  fHandle = fVSTPlugin->GetHandle();
  // A handle other than 0 means the plug-in is already loaded elsewhere. It is edited in place,
  // and the destructor will not detach it.
  if (fHandle != 0) return;
  // Installed nowhere: a temporary place on the no-output device lets the plug-in load.
  try {
    auto module = GetModule<IBassAudioModule>(Instance(), false);
    auto device =
        module ? std::dynamic_pointer_cast<IBassMixerPlaybackDevice>(module->GetNoPlaybackDevice())
               : nullptr;
    if (!device) return;
    // Held in a member so that the mixer outlasts the attachment made on its channel.
    fMixer = device->GetMixer(0);
    // Set before Attach, so that the destructor also calls Detach when Attach or GetHandle throws
    // partway.
    fAttachedHere = true;
    fVSTPlugin->Attach(fMixer->GetChannel(), 0);
    fHandle = fVSTPlugin->GetHandle();
  } catch (const std::exception& e) {
    // Kept for ShowEditor, which adds it to the message once the form is shown.
    fError = ErrorText(e);
  }
}

TBassVSTPluginConfigForm::~TBassVSTPluginConfigForm() {
  // Detaching comes before the mixer is released, because the plug-in sits on that mixer's
  // channel. Exceptions stop here, since one leaving a destructor would end the program.
  if (fAttachedHere && fVSTPlugin) {
    try {
      fVSTPlugin->Detach();
    } catch (const std::exception&) {
      // The plug-in goes with its temporary place either way.
    }
  }
  fMixer.reset();
}

void TBassVSTPluginConfigForm::showEvent(QShowEvent* event) {
  TBaseBassDSPPluginConfigForm::showEvent(event);
  // A form can be shown more than once, and a second ShowEditor would connect itemChanged again.
  if (!fFirstShow) return;
  fFirstShow = false;
  ShowEditor();
}

void TBassVSTPluginConfigForm::ShowEditor() {
  if (fHandle == 0) {
    lblMessage_->setText(Tr("Error loading VST plugin.") + QLatin1Char(' ') + fError);
    return;
  }
  // The parameter calls are made on the concrete class. Another implementation of the interface
  // gives a null pointer, counts as having no parameters and gets the message instead of the
  // table.
  auto* plugin = dynamic_cast<TBassVSTPlugin*>(fVSTPlugin.get());
  const int count = plugin ? plugin->GetParamCount() : 0;
  if (count == 0) {
    lblMessage_->setText(Tr("The plugin cannot be edited."));
    return;
  }
  lblMessage_->setVisible(false);
  tblParams_->setVisible(true);
  tblParams_->setRowCount(count);
  for (int i = 0; i < count; ++i) {
    // Row i stands for parameter i, and its label counts from 1. The label is read-only, so edits
    // come from the value column.
    auto* name = new QTableWidgetItem(QString::number(i + 1));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    tblParams_->setItem(i, 0, name);
    tblParams_->setItem(i, 1,
                        new QTableWidgetItem(QString::number(double(plugin->GetParam(i)), 'g', 6)));
  }
  // Connected after the table is filled; otherwise filling it would write each value straight back
  // to the plug-in. The captured plug-in is not null here, because the count above was not 0.
  connect(tblParams_, &QTableWidget::itemChanged, this, [this, plugin](QTableWidgetItem* item) {
    if (item->column() != 1) return;
    // Text that is no number keeps the value.
    const double value = StrToFloatAnySepDef(item->text(), double(plugin->GetParam(item->row())));
    plugin->SetParam(item->row(), float(value));
    // Setting the text raises itemChanged again, so signals are blocked while the cell is
    // rewritten. The cell shows what the plug-in reports, to six significant digits: 0.1234567, if
    // taken unchanged, reads 0.123457.
    const QSignalBlocker blocker(tblParams_);
    item->setText(QString::number(double(plugin->GetParam(item->row())), 'g', 6));
  });
}

// Registers the form's adapter together with PreConfigureObject, so the choice of plug-in and the
// form are reached through one factory entry.
void RegisterExternalDSPForms(const Ref<IInstanceData>& instance) {
  FactoryOf(instance).RegisterClass(IID_IConfigFormAdapter,
                                    CreateConfigFormAdapter<TBassVSTPluginConfigForm>(
                                        &TBassVSTPluginConfigForm::PreConfigureObject),
                                    0);
}

}  // namespace velora
