/*
 * Builds the settings page for voice tracking and moves values between its controls and the
 * running module. The constructor fills the controls from the module; Save puts the module's
 * present values aside in fBeforeSave and then writes the controls to it. SavePermanently stores
 * what the module holds, not what the controls show, so edits reach the configuration only after
 * Save has run. RevertSave gives the module back the values put aside. The effect chain stands
 * outside this exchange, because its list page gets the module's own object.
 */
#include "editors/vt/vt_config_page.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "engine/dsp/dsp_plugin.h"
#include "engine/encoder/file_encoder_settings.h"
#include "framework/paths.h"
#include "framework/translate.h"
#include "gui/config_form.h"
#include "gui/config_page_controls.h"
#include "gui/list_config_pages.h"

namespace velora {

namespace {

// Fills a new object through its configuration values, so the format dialog can change the page's
// copy while the module keeps its own until Save. With no source the new object stays as it was
// created.
Ref<IBassFileEncoderSettings> CopyOf(const Ref<IInstanceData>& instance, const Ref<IBassFileEncoderSettings>& settings) {
  auto copy = CreateObject<TBassFileEncoderSettings>(instance);
  if (settings) copy->SetConfig(settings->GetConfig());
  return copy;
}

}  // namespace

VELORA_CONFIG_PAGE_CLASS(TVTConfigPageForm, RuntimeConfigPageAttribute())
QString TVTConfigPageForm::GetPath() { return ConfigPagePath({"Voice Tracking"}); }

TVTConfigPageForm::TVTConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  // Has to come first, as the code below reads fModule; without the module this throws before any
  // control is made.
  fModule = RequireVTModule(Instance());
  fFileEncoderSettings = CopyOf(Instance(), fModule->GetFileEncoderSettings());

  pcPages_ = Named(new QTabWidget(MainPanel()), "pcPages");
  MainLayout()->addWidget(pcPages_, 1);

  // General
  auto* general = Named(new QWidget(pcPages_), "tsGeneral");
  auto* generalLayout = new QVBoxLayout(general);
  auto* tracks = Named(new QGroupBox(Tr("Recorded Tracks"), general), "gbRecordedTracks");
  auto* form = new QFormLayout(tracks);
  edOutputFolder_ = Named(new QLineEdit(tracks), "edOutputFolder");
  form->addRow(Tr("Save to folder:"), EditWithButton(edOutputFolder_, "btnBrowseFolder", [this] { BrowseFolderClick(); }));
  auto* formatRow = new QWidget(tracks);
  auto* formatLayout = new QHBoxLayout(formatRow);
  formatLayout->setContentsMargins(0, 0, 0, 0);
  lblFileFormat_ = Named(new QLabel(formatRow), "lblFileFormat");
  auto* formatButton = Named(new QPushButton(QStringLiteral("..."), formatRow), "btnFileFormat");
  formatButton->setFixedWidth(32);  // as the folder row's
  QObject::connect(formatButton, &QPushButton::clicked, this, [this] { ChangeFormatClick(); });
  formatLayout->addWidget(lblFileFormat_, 1);
  formatLayout->addWidget(formatButton);
  form->addRow(Tr("Format:"), formatRow);
  generalLayout->addWidget(tracks);
  generalLayout->addStretch(1);
  pcPages_->addTab(general, Tr("General"));

  // Options
  const TVTOptions options = fModule->GetOptions();
  auto* optionsTab = Named(new QWidget(pcPages_), "tsOptions");
  // VTOptionSet turns the struct's flags into the set the check list shows; Preroll is a number
  // and gets no box.
  clbOptions_ = EnumCheckList(optionsTab, "clbOptions", VTOptionSet(options));
  (new QVBoxLayout(optionsTab))->addWidget(clbOptions_);
  pcPages_->addTab(optionsTab, Tr("Options"));

  // Progress Bar
  auto* progressTab = Named(new QWidget(pcPages_), "tsProgressBar");
  clbProgressBarOptions_ = Named(new QListWidget(progressTab), "clbProgressBarOptions");
  // Save and SavePermanently pass the same filter; the three must agree on which options belong to
  // voice tracking.
  TGUIEnumSet<TProgressBarOption>::ToCheckListBoxFiltered(clbProgressBarOptions_, fModule->GetProgressBarOptions(),
                                                          kVTProgressBarOptionFilter);
  (new QVBoxLayout(progressTab))->addWidget(clbProgressBarOptions_);
  pcPages_->addTab(progressTab, Tr("Progress Bar"));

  // Effects
  auto* effectsTab = Named(new QWidget(pcPages_), "tsEffects");
  auto* effectsLayout = new QVBoxLayout(effectsTab);
  effectsLayout->addWidget(NoteLabel(Tr("The following effects will be applied to any recorded voice track. Additional "
                                        "effects can be applied manually in the Mix Editor."),
                                     effectsTab));
  fEffectsPage = new TConfigObjectListConfigPageForm(effectsTab, Instance(), runtime);
  fEffectsPage->setObjectName(QStringLiteral("EffectsPage"));
  // No copy is made here, unlike the format: the list page works on the chain the module itself
  // holds, so Save has nothing to transfer for it.
  fEffectsPage->SetList(std::dynamic_pointer_cast<IBaseList>(fModule->GetDefaultEffects()));
  effectsLayout->addWidget(fEffectsPage, 1);
  pcPages_->addTab(effectsTab, Tr("Effects"));

  edOutputFolder_->setText(fModule->GetOutputFolder());
  lblFileFormat_->setText(fFileEncoderSettings->GetSummary());
}

// Changes only the text field; the module gets the folder on Save. Cancelling keeps the text that
// was there.
void TVTConfigPageForm::BrowseFolderClick() {
  QFileDialog dialog(this, Tr("Output folder"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  dialog.setObjectName(QStringLiteral("dlgOutputFolder"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  edOutputFolder_->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

// Edits the page's copy and refreshes the label only when the dialog reports success; without an
// adapter for the settings the button has no effect.
void TVTConfigPageForm::ChangeFormatClick() {
  Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), fFileEncoderSettings);
  if (adapter && adapter->ConfigureObject(Instance(), fFileEncoderSettings, nullptr))
    lblFileFormat_->setText(fFileEncoderSettings->GetSummary());
}

void TVTConfigPageForm::Save() {
  Ref<IBassFileEncoderSettings> moduleSettings = fModule->GetFileEncoderSettings();
  // Has to precede the setters, which overwrite these values. A second Save replaces the record,
  // so RevertSave returns to the state before the latest one.
  fBeforeSave = {true, fModule->GetOutputFolder(), moduleSettings->GetConfig(), fModule->GetOptions(),
                 fModule->GetProgressBarOptions()};
  fModule->SetOutputFolder(edOutputFolder_->text().trimmed());
  // The module keeps its settings object and only the contents change, so whoever holds that
  // object sees the new format.
  moduleSettings->SetConfig(fFileEncoderSettings->GetConfig());
  fModule->SetProgressBarOptions(
      TGUIEnumSet<TProgressBarOption>::FromCheckListBoxFiltered(clbProgressBarOptions_, kVTProgressBarOptionFilter));
  // Starts from the module's options so that fields without a box keep their values;
  // ApplyVTOptionSet overwrites only the four flags.
  TVTOptions options = fModule->GetOptions();
  ApplyVTOptionSet(options, TGUIEnumSet<TVTOption>::FromCheckListBox(clbOptions_));
  fModule->SetOptions(options);
}

void TVTConfigPageForm::SavePermanently() {
  IConfiguration* config = Config();
  if (!config) return;
  config->WriteSectionValues(kVTCategory, QStringLiteral("Output"), fModule->GetFileEncoderSettings()->GetEmbeddedConfig());
  // The folder goes back relative to the data folder, so a copied installation keeps its own.
  IInstanceServices* services = Services();
  const QString root = services ? services->GetRootFolder() : QString();
  config->WriteString(kVTCategory, QStringLiteral("Output"), QStringLiteral("Folder"),
                      CollapseDataFolder(root, fModule->GetOutputFolder()));
  TEnumSet<TVTOptionSet>::ToConfig(*config, kVTCategory, QStringLiteral("Options"), VTOptionSet(fModule->GetOptions()));
  TEnumSet<TProgressBarOptions>::ToConfigFiltered(*config, kVTCategory, QStringLiteral("ProgressBar"),
                                                  fModule->GetProgressBarOptions(), {}, {}, kVTProgressBarOptionFilter);
  // The prefix has to stay the one with which TVTModule::Initialize reads the chain back.
  config->WriteMultiSectionValues(kVTCategory, QStringLiteral("DefaultEffect"), fModule->GetDefaultEffects()->GetConfig());
}

// The Valid flag makes a call without a preceding Save, or a second call in a row, do nothing.
void TVTConfigPageForm::RevertSave() {
  if (!fBeforeSave.Valid) return;
  fModule->SetOutputFolder(fBeforeSave.Folder);
  fModule->GetFileEncoderSettings()->SetConfig(fBeforeSave.Format);
  fModule->SetOptions(fBeforeSave.Options);
  fModule->SetProgressBarOptions(fBeforeSave.ProgressBar);
  fBeforeSave.Valid = false;
}

}  // namespace velora
