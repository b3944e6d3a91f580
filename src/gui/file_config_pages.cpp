/*
 * Provides the configuration pages for file import, file management, hooks, the audio editor, auto
 * cue and normalization. Each constructor builds the controls and fills them, the first two pages
 * from the running factory and file manager, the other four from the configuration. For those
 * first two, Save changes the running objects and SavePermanently writes the configuration. The
 * audio editor page writes the configuration in Save, while the last two and the hooks page do so
 * in SavePermanently. Every page can be built without its source and then shows defaults or empty
 * controls, and its saving methods return without writing.
 */
#include "gui/file_config_pages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QTableWidget>

#include "application/factory.h"
#include "application/file_filters.h"
#include "application/file_manager.h"
#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "framework/conversions.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_layout.h"

namespace velora {

namespace {

// Section names in the category ccMain. Two pages share "Options": file import keeps VMDFolder
// there and the hooks page its four default values, so neither may erase that section as the hooks
// page does with "Repository".
const QString kFileImport = QStringLiteral("FileImport");
const QString kFileManagement = QStringLiteral("FileManagement");
const QString kOptions = QStringLiteral("Options");
const QString kRepository = QStringLiteral("Repository");
const QString kAudioEditor = QStringLiteral("AudioEditor");
const QString kAutoCue = QStringLiteral("AutoCue");
const QString kNormalization = QStringLiteral("Normalization");
// The inner quotation marks are part of the parameter text.
const QString kDefaultParameters = QStringLiteral("\"$FILENAME\"");

// One line of the hook defaults: the caption to translate, the object name of the edit, the
// configuration key, and the value that serves both when the key is absent and when the entered
// text is no number.
struct THookDefault {
  const char* caption;
  const char* name;
  const char* key;
  int value;
};
// The position of an entry is also its index in fDefaults, whose size drives the loops, so the
// table needs at least as many entries as that array.
const THookDefault kHookDefaults[] = {{"Start:", "edHookStart", "DefaultHookStart", 60},
                                      {"Duration:", "edHookDuration", "DefaultHookDuration", 10},
                                      {"Fade in duration:", "edHookFadeIn", "DefaultHookFadeIn", 500},
                                      {"Fade out duration:", "edHookFadeOut", "DefaultHookFadeOut", 1000}};

// One auto cue line: the check box and its counter by object name, the configuration key of each,
// and the threshold used when none is stored.
struct TAutoCueRow {
  const char* caption;
  const char* box;
  const char* counter;
  const char* enabledKey;
  const char* thresholdKey;
  int threshold;
};
// An entry's index selects its controls in fEnabled and fThreshold and is also its row in the
// page's grid. Rows 0 to 2 are taken this way and row 3 holds the fade limit, so a further entry
// would need that one moved.
const TAutoCueRow kAutoCueRows[] = {
    {"Automatically determine Cue In for new items", "cbCueInEnabled", "seCueInThreshold", "CueInEnabled",
     "CueInThreshold", -200},
    {"Automatically determine Fade Out for new items", "cbFadeOutEnabled", "seFadeOutThreshold", "FadeOutEnabled",
     "FadeOutThreshold", -30},
    {"Automatically determine Cue Out for new items", "cbCueOutEnabled", "seCueOutThreshold", "CueOutEnabled",
     "CueOutThreshold", -200}};

}  // namespace

// --- file import ----------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TFileImportConfigPageForm, RuntimeConfigPageAttribute())
QString TFileImportConfigPageForm::GetPath() { return ConfigPagePath({"Miscellaneous", "File Import"}); }

TFileImportConfigPageForm::TFileImportConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  IInstanceServices* services = Services();
  // The factory may be missing. The option list then shows the built-in defaults, and the early
  // return below leaves the folder empty.
  IFactory* factory = services ? services->GetFactory() : nullptr;
  auto* options = new QGroupBox(Tr("File Import Options"), MainPanel());
  clbFileImportOptions = EnumCheckList(options, "clbFileImportOptions",
                                       factory ? factory->GetFileImportOptions() : kDefaultFileImportOptions);
  (new QVBoxLayout(options))->addWidget(clbFileImportOptions);
  auto* itemType = new QGroupBox(Tr("Default Item Type for Imported Files"), MainPanel());
  cbDefaultItemType = Named(new QComboBox(itemType), "cbDefaultItemType");
  FillItemTypeComboBox(cbDefaultItemType);
  (new QVBoxLayout(itemType))->addWidget(cbDefaultItemType);
  auto* vmd = new QGroupBox(Tr("Central Folder for VMD Files"), MainPanel());
  edVMDFolder = Named(new QLineEdit(vmd), "edVMDFolder");
  (new QVBoxLayout(vmd))->addWidget(EditWithButton(edVMDFolder, "btnVMDFolder", [this] {
    const QString folder = QFileDialog::getExistingDirectory(this, Tr("Central VMD folder"), edVMDFolder->text());
    // A cancelled dialog returns an empty string, which must not wipe the folder already entered.
    if (!folder.isEmpty()) edVMDFolder->setText(folder);
  }));
  // The stretch factor gives spare height to the option list, while the other two groups keep
  // their natural size.
  MainLayout()->addWidget(options, 1);
  MainLayout()->addWidget(itemType);
  MainLayout()->addWidget(vmd);
  if (!factory) return;
  // The item type's number is used directly as the box index, so the box must list the types in
  // the order of the enumeration. Save relies on the same match.
  cbDefaultItemType->setCurrentIndex(int(factory->GetDefaultItemType()));
  edVMDFolder->setText(factory->GetVMDFolder());
}

void TFileImportConfigPageForm::Save() {
  IInstanceServices* services = Services();
  IFactory* factory = services ? services->GetFactory() : nullptr;
  if (!factory) return;
  factory->SetFileImportOptions(TGUIEnumSet<TFileImportOption>::FromCheckListBox(clbFileImportOptions));
  // A combo box without a selection reports -1, which is no item type. The limit turns it into 0,
  // the first entry.
  factory->SetDefaultItemType(TPlaylistItemType(std::max(0, cbDefaultItemType->currentIndex())));
  factory->SetVMDFolder(edVMDFolder->text());
}

// Writes what the factory holds, not what the controls show. Edits therefore reach the
// configuration only if Save has applied them first.
void TFileImportConfigPageForm::SavePermanently() {
  IInstanceServices* services = Services();
  IFactory* factory = services ? services->GetFactory() : nullptr;
  IConfiguration* config = Config();
  if (!factory || !config) return;
  TEnumSet<TFileImportOptions>::ToConfig(*config, ccMain, kFileImport, factory->GetFileImportOptions());
  config->WriteString(ccMain, kFileImport, QStringLiteral("DefaultItemType"),
                      TEnum<TPlaylistItemType>::ToKey(factory->GetDefaultItemType()));
  // The folder is stored under "Options", unlike the other two settings of this page.
  config->WriteString(ccMain, kOptions, QStringLiteral("VMDFolder"), factory->GetVMDFolder());
}

// --- file management ------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TFileManagementConfigPageForm, RuntimeConfigPageAttribute())
QString TFileManagementConfigPageForm::GetPath() { return ConfigPagePath({"Miscellaneous", "File Management"}); }

TFileManagementConfigPageForm::TFileManagementConfigPageForm(QWidget* owner, Ref<IInstanceData> instance,
                                                             bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  IInstanceServices* services = Services();
  Ref<IFileManager> manager = services ? services->GetFileManager() : nullptr;
  cbFileManagementEnabled = Named(new QCheckBox(Tr("Enable File Management"), MainPanel()), "cbFileManagementEnabled");
  gbSettings = Named(new QGroupBox(Tr("Settings"), MainPanel()), "gbSettings");
  auto* settings = new QHBoxLayout(gbSettings);
  seMemoryFileLimit = SpinEdit(gbSettings, "seMemoryFileLimit", 0, 32767, 128);
  settings->addWidget(new QLabel(Tr("Load entire file into RAM if smaller than (0 = disable)"), gbSettings));
  settings->addWidget(seMemoryFileLimit);
  settings->addWidget(new QLabel(Tr("KB"), gbSettings));
  gbOptions = Named(new QGroupBox(Tr("Options"), MainPanel()), "gbOptions");
  // Without a file manager the list starts with only the caching of network files checked.
  clbFileManagementOptions = EnumCheckList(gbOptions, "clbFileManagementOptions",
                                           manager ? manager->GetOptions() : TFileManagementOptions{fmoCacheNetworkFiles});
  (new QVBoxLayout(gbOptions))->addWidget(clbFileManagementOptions);
  MainLayout()->addWidget(cbFileManagementEnabled);
  MainLayout()->addWidget(gbSettings);
  MainLayout()->addWidget(gbOptions, 1);
  cbFileManagementEnabled->setChecked(manager ? manager->GetEnabled() : true);
  // Without a manager the counter keeps the value it was created with.
  if (manager) seMemoryFileLimit->setValue(manager->GetMemoryFileLimit());
  // The direct call is needed because toggled is emitted only on a change. A new check box is
  // unchecked, so setting it to false sends no signal, and the connection is made after the value
  // is set anyway.
  EnableGroups();
  connect(cbFileManagementEnabled, &QCheckBox::toggled, this, [this] { EnableGroups(); });
}

void TFileManagementConfigPageForm::EnableGroups() {
  // Greyed out but kept: the values are written as they stand.
  const bool enabled = cbFileManagementEnabled->isChecked();
  SetControlEnabledColor(gbSettings, nullptr, enabled);
  SetControlEnabledColor(gbOptions, nullptr, enabled);
}

// Changes the running file manager only. Values in the greyed-out groups are passed on too, so
// they are still there when file management is enabled again.
void TFileManagementConfigPageForm::Save() {
  IInstanceServices* services = Services();
  Ref<IFileManager> manager = services ? services->GetFileManager() : nullptr;
  if (!manager) return;
  manager->SetEnabled(cbFileManagementEnabled->isChecked());
  manager->SetMemoryFileLimit(seMemoryFileLimit->value());
  manager->SetOptions(TGUIEnumSet<TFileManagementOption>::FromCheckListBox(clbFileManagementOptions));
}

// Reads the controls rather than the manager, so it works without one. If Save has not run before,
// the configuration gets values that the running manager does not have yet.
void TFileManagementConfigPageForm::SavePermanently() {
  IConfiguration* config = Config();
  if (!config) return;
  config->WriteOnOff(ccMain, kFileManagement, QStringLiteral("Enabled"), cbFileManagementEnabled->isChecked());
  config->WriteInteger(ccMain, kFileManagement, QStringLiteral("MemoryFileLimit"), seMemoryFileLimit->value());
  TEnumSet<TFileManagementOptions>::ToConfig(*config, ccMain, kFileManagement,
                                             TGUIEnumSet<TFileManagementOption>::FromCheckListBox(clbFileManagementOptions));
}

// --- hooks ----------------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(THookConfigPageForm)
QString THookConfigPageForm::GetPath() { return ConfigPagePath({"Miscellaneous", "Hooks"}); }

THookConfigPageForm::THookConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  IConfiguration* config = Config();
  auto* position = new QGroupBox(Tr("Default Hook Position"), MainPanel());
  auto* form = new QFormLayout(position);
  for (size_t i = 0; i < fDefaults.size(); ++i) {
    const THookDefault& entry = kHookDefaults[i];
    fDefaults[i] = Named(new QLineEdit(position), entry.name);
    // A key that is absent, or a missing configuration, gives the table's value, such as 10 for
    // the duration.
    const int value = config ? config->ReadInteger(ccMain, kOptions, QString::fromLatin1(entry.key), entry.value)
                             : entry.value;
    fDefaults[i]->setText(QString::number(value));
    form->addRow(Tr(entry.caption), fDefaults[i]);
  }
  auto* repository = new QGroupBox(Tr("File Repository"), MainPanel());
  // One row per repository item, with the caption, the file path and a browse button as columns.
  vleRepository = Named(new QTableWidget(TEnum<TRepositoryItem>::Count(), 3, repository), "vleRepository");
  vleRepository->verticalHeader()->hide();
  vleRepository->horizontalHeader()->hide();
  vleRepository->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  vleRepository->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  vleRepository->setColumnWidth(2, 28);
  for (int row = 0; row < TEnum<TRepositoryItem>::Count(); ++row) {
    // The row number is the item's enumeration value. SavePermanently converts it back in the same
    // way, so the rows must not be sorted or moved.
    const auto item = TRepositoryItem(row);
    auto* caption = new QTableWidgetItem(Translate(TEnum<TRepositoryItem>::ToCaption(item)));
    // Leaving out the editable and selectable flags makes the caption fixed text. The path cell
    // beside it keeps the default flags, so a path can also be typed.
    caption->setFlags(Qt::ItemIsEnabled);
    vleRepository->setItem(row, 0, caption);
    vleRepository->setItem(
        row, 1,
        new QTableWidgetItem(config ? config->ReadString(ccMain, kRepository, TEnum<TRepositoryItem>::ToKey(item), {})
                                    : QString()));
    auto* button = new QPushButton(QStringLiteral("..."), vleRepository);
    // The row is captured by value because the loop variable is gone when the button is clicked.
    // The cell is looked up at that moment, so the dialog starts from the path as it then stands.
    connect(button, &QPushButton::clicked, this, [this, row] {
      // QFileDialog expects several filters in one string, separated by two semicolons.
      const QString file = QFileDialog::getOpenFileName(this, Tr("Select File"), vleRepository->item(row, 1)->text(),
                                                        NameFiltersOf(GetAudioFileFilter(Instance())).join(QStringLiteral(";;")));
      if (!file.isEmpty()) vleRepository->item(row, 1)->setText(file);
    });
    // The table takes ownership of the button.
    vleRepository->setCellWidget(row, 2, button);
  }
  (new QVBoxLayout(repository))->addWidget(vleRepository);
  MainLayout()->addWidget(position);
  MainLayout()->addWidget(repository, 1);
}

void THookConfigPageForm::SavePermanently() {
  IConfiguration* config = Config();
  if (!config) return;
  for (size_t i = 0; i < fDefaults.size(); ++i) {
    const THookDefault& entry = kHookDefaults[i];
    // Text that is no number is replaced by the table's value instead of being refused: an emptied
    // start field writes 60.
    config->WriteInteger(ccMain, kOptions, QString::fromLatin1(entry.key),
                         StrToIntSafe(fDefaults[i]->text().trimmed(), entry.value));
  }
  // Must come before the loop, which refills the section. Keys that belong to no current
  // repository item disappear this way, and a cleared path is written as an empty value.
  config->EraseSection(ccMain, kRepository);
  for (int row = 0; row < vleRepository->rowCount(); ++row)
    config->WriteString(ccMain, kRepository, TEnum<TRepositoryItem>::ToKey(TRepositoryItem(row)),
                        vleRepository->item(row, 1)->text());
}

// --- audio editor ---------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TAudioEditorConfigPageForm)
QString TAudioEditorConfigPageForm::GetPath() { return ConfigPagePath({"Miscellaneous", "Audio Editor"}); }

// The pattern stays outside the translated text, so a translation cannot alter it.
QString TAudioEditorConfigPageForm::ExecutableFilter() { return Tr("Any file") + QStringLiteral(" (*)"); }

TAudioEditorConfigPageForm::TAudioEditorConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  auto* group = new QGroupBox(Tr("Audio Editor"), MainPanel());
  auto* form = new QFormLayout(group);
  edExecutable = Named(new QLineEdit(group), "edExecutable");
  edParameters = Named(new QLineEdit(group), "edParameters");
  form->addRow(Tr("Path to executable:"), EditWithButton(edExecutable, "btnExecutable", [this] {
                 const QString file = QFileDialog::getOpenFileName(this, {}, edExecutable->text(), ExecutableFilter());
                 if (!file.isEmpty()) edExecutable->setText(file);
               }));
  form->addRow(Tr("Parameters:"), edParameters);
  MainLayout()->addWidget(group);
  MainLayout()->addStretch();
  if (IConfiguration* config = Config()) {
    // An absent executable reads as empty, while absent parameters read as the default text, the
    // same one shown when there is no configuration at all.
    edExecutable->setText(config->ReadString(ccMain, kAudioEditor, QStringLiteral("Executable"), {}));
    edParameters->setText(config->ReadString(ccMain, kAudioEditor, QStringLiteral("Parameters"), kDefaultParameters));
  } else {
    edParameters->setText(kDefaultParameters);
  }
}

// The settings go straight into the configuration, since this page applies nothing to a running
// object. Neither the path nor the parameters are checked here.
void TAudioEditorConfigPageForm::Save() {
  IConfiguration* config = Config();
  if (!config) return;
  config->WriteString(ccMain, kAudioEditor, QStringLiteral("Executable"), edExecutable->text());
  config->WriteString(ccMain, kAudioEditor, QStringLiteral("Parameters"), edParameters->text());
}

// --- auto cue -------------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TAutoCueConfigPageForm)
QString TAutoCueConfigPageForm::GetPath() { return ConfigPagePath({"Miscellaneous", "Auto Cue"}); }

TAutoCueConfigPageForm::TAutoCueConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  IConfiguration* config = Config();
  auto* grid = new QGridLayout();
  for (size_t i = 0; i < fEnabled.size(); ++i) {
    const TAutoCueRow& row = kAutoCueRows[i];
    fEnabled[i] = Named(new QCheckBox(Tr(row.caption), MainPanel()), row.box);
    // The counter limits thresholds to the range from -255 to 0, so a stored value outside it is
    // shown as the nearest limit.
    fThreshold[i] = SpinEdit(MainPanel(), row.counter, -255, 0);
    // Detection counts as enabled when nothing is stored, for each of the three cues.
    fEnabled[i]->setChecked(config ? config->ReadOnOff(ccMain, kAutoCue, QString::fromLatin1(row.enabledKey), true) : true);
    fThreshold[i]->setValue(
        config ? config->ReadInteger(ccMain, kAutoCue, QString::fromLatin1(row.thresholdKey), row.threshold) : row.threshold);
    grid->addWidget(fEnabled[i], int(i), 0);
    grid->addWidget(fThreshold[i], int(i), 1);
    grid->addWidget(new QLabel(Tr("dB"), MainPanel()), int(i), 2);
  }
  cbMaxFadeLength = Named(new QCheckBox(Tr("Limit time between Fade Out and Cue Out"), MainPanel()), "cbMaxFadeLength");
  seMaxFadeLength = SpinEdit(MainPanel(), "seMaxFadeLength", 0, 32767);
  // One number stores both the check box and the counter, with 0 meaning no limit. A stored 5
  // checks the box and shows 5, whereas 0 or an absent key leaves the box unchecked.
  const int limit = config ? config->ReadInteger(ccMain, kAutoCue, QStringLiteral("MaxFadeLength"), 0) : 0;
  cbMaxFadeLength->setChecked(limit > 0);
  seMaxFadeLength->setValue(limit);
  grid->addWidget(cbMaxFadeLength, 3, 0);
  grid->addWidget(seMaxFadeLength, 3, 1);
  grid->addWidget(new QLabel(Tr("s"), MainPanel()), 3, 2);
  MainLayout()->addLayout(grid);
  MainLayout()->addStretch();
}

void TAutoCueConfigPageForm::SavePermanently() {
  IConfiguration* config = Config();
  if (!config) return;
  for (size_t i = 0; i < fEnabled.size(); ++i) {
    const TAutoCueRow& row = kAutoCueRows[i];
    config->WriteOnOff(ccMain, kAutoCue, QString::fromLatin1(row.enabledKey), fEnabled[i]->isChecked());
    // The threshold is written even if its box is unchecked, so the number is kept for when the
    // detection is switched on again.
    config->WriteInteger(ccMain, kAutoCue, QString::fromLatin1(row.thresholdKey), fThreshold[i]->value());
  }
  // An unchecked box writes 0, so the number in the counter is not kept. A checked box with 0 in
  // the counter stores the same 0 and comes back unchecked.
  config->WriteInteger(ccMain, kAutoCue, QStringLiteral("MaxFadeLength"),
                       cbMaxFadeLength->isChecked() ? seMaxFadeLength->value() : 0);
}

// --- normalization --------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TNormalizationConfigPageForm)
QString TNormalizationConfigPageForm::GetPath() { return ConfigPagePath({"Miscellaneous", "Normalization"}); }

TNormalizationConfigPageForm::TNormalizationConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  auto* form = new QFormLayout();
  edPeakTargetLevel = Named(new QLineEdit(MainPanel()), "edPeakTargetLevel");
  form->addRow(Tr("Normalization target level (dBFS):"), edPeakTargetLevel);
  MainLayout()->addLayout(form);
  MainLayout()->addStretch();
  IConfiguration* config = Config();
  const double level = config ? config->ReadFloat(ccMain, kNormalization, QStringLiteral("PeakTargetLevel"), 0) : 0;
  // The level is shown with two decimals, so a missing setting appears as 0.00 and -1 as -1.00.
  // Saving reads this text back, which means a stored -1.234 becomes -1.23 even if the field was
  // not touched.
  edPeakTargetLevel->setText(QString::asprintf("%.2f", level));
}

void TNormalizationConfigPageForm::SavePermanently() {
  // Without a configuration nothing is written. Text that cannot be read as a number is stored as
  // 0, the same level the constructor assumes for an absent key.
  if (IConfiguration* config = Config())
    config->WriteFloat(ccMain, kNormalization, QStringLiteral("PeakTargetLevel"),
                       float(StrToFloatAnySepDef(edPeakTargetLevel->text().trimmed(), 0)));
}

}  // namespace velora
