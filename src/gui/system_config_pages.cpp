/*
 * Implements the configuration pages for passwords, system log, runtime features, options, general
 * settings, data folders and modules. Each constructor builds its widgets and fills them from the
 * running services or the stored configuration. On the options and settings pages Save changes the
 * running instance and SavePermanently writes the configuration; the settings page reads the
 * running values back for this, so its Save has to come first. The folder and module pages only
 * display. Where services or configuration are absent, pages show defaults or stay empty, and
 * saving skips what it cannot reach.
 */
#include "gui/system_config_pages.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <cmath>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "application/module.h"
#include "framework/system_helpers.h"
#include "framework/translate.h"
#include "gui/config_page_controls.h"
#include "model/recycle_bin.h"

namespace velora {

namespace {

const QString kPasswords = QStringLiteral("Passwords");
// This section holds the log's file name as well as its category set, so a new key must not
// collide with the category keys.
const QString kSystemLogFile = QStringLiteral("SystemLogFile");
const QString kEnabledFeatures = QStringLiteral("EnabledFeatures");
// Two pages write to this section: the options page its option set, the settings page its single
// values. A key added for one must not be in use by the other.
const QString kOptions = QStringLiteral("Options");

}  // namespace

// --- passwords ------------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TPasswordsConfigPageForm)
QString TPasswordsConfigPageForm::GetPath() { return ConfigPagePath({"Miscellaneous", "Passwords"}); }

// The edits are filled last and only if there is a configuration. Otherwise they stay empty, and
// Save returns without writing, so the blanks cannot replace stored passwords.
TPasswordsConfigPageForm::TPasswordsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  MainLayout()->addWidget(NoteLabel(Tr("Note that passwords are stored with a very simple encryption and can easily be "
                                  "deactivated by deleting the passwords.ini config file. To improve the security of "
                                  "your installation, write-protect the passwords.ini file."),
                               MainPanel()));
  auto* group = new QGroupBox(Tr("Passwords"), MainPanel());
  auto* form = new QFormLayout(group);
  edConfigPassword = Named(new QLineEdit(group), "edConfigPassword");
  edShutdownPassword = Named(new QLineEdit(group), "edShutdownPassword");
  // Masked: whoever stands behind the operator need not read them off the screen.
  edConfigPassword->setEchoMode(QLineEdit::Password);
  edShutdownPassword->setEchoMode(QLineEdit::Password);
  form->addRow(Tr("Configuration password:"), edConfigPassword);
  form->addRow(Tr("Shutdown password:"), edShutdownPassword);
  MainLayout()->addWidget(group);
  MainLayout()->addStretch();
  if (IConfiguration* config = Config()) {
    // Passwords are kept under ccPasswords, apart from the ccMain settings of the other pages.
    // Reading and writing both go through the password calls and must use the same keys.
    edConfigPassword->setText(config->ReadPassword(ccPasswords, kPasswords, QStringLiteral("Config"), {}));
    edShutdownPassword->setText(config->ReadPassword(ccPasswords, kPasswords, QStringLiteral("Shutdown"), {}));
  }
}

// The passwords are written to the configuration here, in Save, and not in SavePermanently as on
// the log and features pages. An emptied edit is stored as an empty password, which
// TPasswordCheckForm::CheckPassword accepts without a prompt.
void TPasswordsConfigPageForm::Save() {
  IConfiguration* config = Config();
  if (!config) return;
  config->WritePassword(ccPasswords, kPasswords, QStringLiteral("Config"), edConfigPassword->text());
  config->WritePassword(ccPasswords, kPasswords, QStringLiteral("Shutdown"), edShutdownPassword->text());
}

// --- system log -----------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TSystemLogConfigPageForm)
QString TSystemLogConfigPageForm::GetPath() { return ConfigPagePath({"Miscellaneous", "System Log"}); }

// The category list is made from the set read beforehand, so the configuration is fetched in the
// middle of building the layout; the file name follows at the end, when its edit has long been in
// place.
TSystemLogConfigPageForm::TSystemLogConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  auto* tabs = new QTabWidget(MainPanel());
  auto* sheet = new QWidget(tabs);
  tabs->addTab(sheet, Tr("System Log File"));
  auto* layout = new QVBoxLayout(sheet);
  layout->addWidget(new QLabel(Tr("Filename"), sheet));
  edFilename = Named(new QLineEdit(sheet), "edFilename");
  layout->addWidget(EditWithButton(edFilename, "btnFilename", [this] {
    // The dialog starts at the path now in the edit and picks an existing file; the name of a new
    // one has to be typed. A cancelled dialog returns an empty string, which must not wipe the
    // edit.
    const QString file = QFileDialog::getOpenFileName(this, Tr("Select File"), edFilename->text(),
                                                      Tr("All Files") + QStringLiteral(" (*)"));
    if (!file.isEmpty()) edFilename->setText(file);
  }));
  layout->addWidget(new QLabel(Tr("Message Categories (check to include in System Log file)"), sheet));
  IConfiguration* config = Config();
  // All categories are the fallback in both branches, so a page with nothing stored starts with
  // every box checked.
  const TLogCategories categories =
      config ? TEnumSet<TLogCategories>::FromConfig(*config, ccMain, kSystemLogFile, TEnumSet<TLogCategories>::AllValues())
             : TEnumSet<TLogCategories>::AllValues();
  clbLogFileCategories = EnumCheckList(sheet, "clbLogFileCategories", categories);
  layout->addWidget(clbLogFileCategories);
  MainLayout()->addWidget(tabs);
  MainLayout()->addWidget(
      NoteLabel(Tr("Hint: Additional system log files can be configured in the \"Logging\" section."), MainPanel()));
  if (config) edFilename->setText(config->ReadString(ccMain, kSystemLogFile, QStringLiteral("Filename"), {}));
}

// Only the configuration is written; the running logger is not told of the change here.
void TSystemLogConfigPageForm::SavePermanently() {
  IConfiguration* config = Config();
  if (!config) return;
  config->WriteString(ccMain, kSystemLogFile, QStringLiteral("Filename"), edFilename->text());
  // FromCheckListBox reads back the list that EnumCheckList built, so both must be used with the
  // same enum. The section must be the one the constructor reads.
  TEnumSet<TLogCategories>::ToConfig(*config, ccMain, kSystemLogFile,
                                     TGUIEnumSet<TLogCategory>::FromCheckListBox(clbLogFileCategories));
}

// --- runtime features -----------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TFeaturesConfigPageForm)
QString TFeaturesConfigPageForm::GetPath() { return ConfigPagePath({"Miscellaneous", "Runtime Features"}); }

// The fallback here is the default feature set, not all values as on the system log page, so a
// feature outside that set appears unchecked until it has been enabled and stored.
TFeaturesConfigPageForm::TFeaturesConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  MainLayout()->addWidget(NoteLabel(Tr("Clear a checkbox below to disable the feature at runtime."), MainPanel()));
  IConfiguration* config = Config();
  const TVeloraFeatures features =
      config ? TEnumSet<TVeloraFeatures>::FromConfig(*config, ccMain, kEnabledFeatures, kDefaultVeloraFeatures)
             : kDefaultVeloraFeatures;
  clbFeatures = EnumCheckList(MainPanel(), "clbFeatures", features);
  MainLayout()->addWidget(clbFeatures);
}

// The set is stored as a whole from the check list. Nothing in the running instance is switched
// here, so this call alone does not enable or disable a feature.
void TFeaturesConfigPageForm::SavePermanently() {
  if (IConfiguration* config = Config())
    TEnumSet<TVeloraFeatures>::ToConfig(*config, ccMain, kEnabledFeatures,
                                        TGUIEnumSet<TVeloraFeature>::FromCheckListBox(clbFeatures));
}

// --- options --------------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TOptionsConfigPageForm, RuntimeConfigPageAttribute())
QString TOptionsConfigPageForm::GetPath() { return ConfigPagePath({"Miscellaneous", "Options"}); }

// The boxes show the options in force in the running instance, not the stored ones, so a change
// applied by Save but not yet written is visible when the page is opened again. Without services
// the default set is shown.
TOptionsConfigPageForm::TOptionsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  auto* tabs = new QTabWidget(MainPanel());
  IInstanceServices* services = Services();
  clbGlobalOptions = EnumCheckList(tabs, "clbGlobalOptions", services ? services->GetOptions() : kDefaultGlobalOptions);
  tabs->addTab(clbGlobalOptions, Tr("Misc. Options"));
  MainLayout()->addWidget(tabs);
}

// Applies the checked options to the running instance only; SavePermanently is what makes them
// outlast it.
void TOptionsConfigPageForm::Save() {
  if (IInstanceServices* services = Services())
    services->SetOptions(TGUIEnumSet<TGlobalOption>::FromCheckListBox(clbGlobalOptions));
}

// Takes the set from the check list and not from the services, so unlike on the settings page the
// result does not depend on Save having run before.
void TOptionsConfigPageForm::SavePermanently() {
  if (IConfiguration* config = Config())
    TEnumSet<TGlobalOptions>::ToConfig(*config, ccMain, kOptions,
                                       TGUIEnumSet<TGlobalOption>::FromCheckListBox(clbGlobalOptions));
}

// --- settings -------------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TSettingsConfigPageForm, RuntimeConfigPageAttribute())
QString TSettingsConfigPageForm::GetPath() { return ConfigPagePath({"Miscellaneous", "Settings"}); }

// The page mixes two sources: durations, priority and recycle bin size come from the running
// instance, while export format and icon folder come from the configuration.
TSettingsConfigPageForm::TSettingsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  auto* settings = new QGroupBox(Tr("Settings"), MainPanel());
  auto* form = new QFormLayout(settings);
  // Spin boxes take digits only: letters typed into them leave the previous value.
  seFadeOutDuration = SpinEdit(settings, "seFadeOutDuration", 0, 32000, 100);
  seEndMonDuration = SpinEdit(settings, "seEndMonDuration", 0, 32000);
  cbPriorityClass = Named(new QComboBox(settings), "cbPriorityClass");
  // The order is fixed by GetProcessPriorityIndex and SetProcessPriorityIndex, whose index is used
  // directly as the row: "Normal" is 3. Moving or inserting an entry would select and apply
  // another priority.
  cbPriorityClass->addItems({"Realtime", "High", "AboveNormal", "Normal", "BelowNormal", "Low"});
  seRecycleBinSize = SpinEdit(settings, "seRecycleBinSize", 0, 32767);
  form->addRow(Tr("Default automation fade time:"), seFadeOutDuration);
  form->addRow(Tr("End Mon duration:"), seEndMonDuration);
  form->addRow(Tr("Process priority:"), cbPriorityClass);
  form->addRow(Tr("Recycle bin size (0 = unlimited):"), seRecycleBinSize);
  auto* exportGroup = new QGroupBox(Tr("Format for Custom Text Playlist Export"), MainPanel());
  edCustomTextPlaylistExportFormat = Named(new QLineEdit(exportGroup), "edCustomTextPlaylistExportFormat");
  (new QVBoxLayout(exportGroup))->addWidget(edCustomTextPlaylistExportFormat);
  auto* iconGroup = new QGroupBox(Tr("Central Folder for Icon Files"), MainPanel());
  edIconFolder = Named(new QLineEdit(iconGroup), "edIconFolder");
  (new QVBoxLayout(iconGroup))->addWidget(EditWithButton(edIconFolder, "btnIconFolder", [this] {
    const QString folder =
        QFileDialog::getExistingDirectory(this, Tr("Central Folder for Icon Files"), edIconFolder->text());
    // Cancelling the folder dialog gives an empty string, and the folder already entered is then
    // kept.
    if (!folder.isEmpty()) edIconFolder->setText(folder);
  }));
  MainLayout()->addWidget(settings);
  MainLayout()->addWidget(exportGroup);
  MainLayout()->addWidget(iconGroup);
  MainLayout()->addStretch();

  IInstanceServices* services = Services();
  // This also skips the two texts read from the configuration. Both save methods return early
  // without services, so the edits left blank here never overwrite stored values.
  if (!services) return;
  // The service counts in seconds and the spin box in milliseconds: 2.5 becomes 2500, and Save
  // divides by 1000 to get 2.5 back.
  seFadeOutDuration->setValue(int(std::trunc(services->GetDefaultFadeDuration() * 1000)));
  // Shown in the service's own unit, without the factor used for the fade time; only a fractional
  // part is dropped.
  seEndMonDuration->setValue(int(std::trunc(services->GetEndMonDuration())));
  cbPriorityClass->setCurrentIndex(GetProcessPriorityIndex());
  // An instance may have no recycle bin. The spin box then keeps its initial value, and both save
  // methods leave the size out.
  if (Ref<IRecycleBinPlaylist> bin = services->GetRecycleBin()) seRecycleBinSize->setValue(bin->GetMaxSize());
  if (IConfiguration* config = Config()) {
    edCustomTextPlaylistExportFormat->setText(
        config->ReadString(ccMain, QStringLiteral("CustomTextExport"), QStringLiteral("Format"), {}));
    edIconFolder->setText(config->ReadString(ccMain, kOptions, QStringLiteral("IconFolder"), {}));
  }
}

// Hands the numeric settings to the running instance. The export format and the icon folder have
// no counterpart in the services used here and are left to SavePermanently.
void TSettingsConfigPageForm::Save() {
  IInstanceServices* services = Services();
  if (!services) return;
  // The divisor has to be a floating-point number: 2500 / 1000 in integers would give 2 seconds
  // instead of 2.5.
  services->SetDefaultFadeDuration(seFadeOutDuration->value() / 1000.0);
  services->SetEndMonDuration(seEndMonDuration->value());
  // The priority is set only if the selection differs from the current one, so saving another
  // setting does not touch the process.
  if (cbPriorityClass->currentIndex() != GetProcessPriorityIndex()) SetProcessPriorityIndex(cbPriorityClass->currentIndex());
  if (Ref<IRecycleBinPlaylist> bin = services->GetRecycleBin()) bin->SetMaxSize(seRecycleBinSize->value());
}

// Needs Save to have run first, since most values are read back from the running instance; called
// alone, it would store the old durations, priority and bin size but the new texts. The fade time
// goes from seconds to milliseconds with lround, because the product can land just below a whole
// number, where cutting off would lose a millisecond.
void TSettingsConfigPageForm::SavePermanently() {
  IInstanceServices* services = Services();
  IConfiguration* config = Config();
  if (!services || !config) return;
  // The running values that Save has just applied.
  config->WriteInteger(ccMain, kOptions, QStringLiteral("FadeOutDuration"),
                       int(std::lround(services->GetDefaultFadeDuration() * 1000)));
  config->WriteInteger(ccMain, kOptions, QStringLiteral("EndMonDuration"), int(std::trunc(services->GetEndMonDuration())));
  // Stores the priority the process really has, not the row selected in the box, so if the system
  // did not grant the requested one, the stored value shows what was in force.
  config->WriteInteger(ccMain, kOptions, QStringLiteral("PriorityClass"), GetProcessPriorityIndex());
  if (Ref<IRecycleBinPlaylist> bin = services->GetRecycleBin())
    config->WriteInteger(ccMain, kOptions, QStringLiteral("RecycleBinSize"), bin->GetMaxSize());
  // The two texts come straight from their edits, as Save keeps no running copy of them.
  config->WriteString(ccMain, QStringLiteral("CustomTextExport"), QStringLiteral("Format"),
                      edCustomTextPlaylistExportFormat->text());
  config->WriteString(ccMain, kOptions, QStringLiteral("IconFolder"), edIconFolder->text());
}

// --- data folders ---------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TDataFoldersConfigPageForm, RuntimeConfigPageAttribute())
QString TDataFoldersConfigPageForm::GetPath() { return ConfigPagePath({"Advanced", "Data Folders"}); }

// Shows paths only: the edits are read-only locals, and no member keeps them for a later save.
TDataFoldersConfigPageForm::TDataFoldersConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  MainLayout()->addWidget(NoteLabel(
      Tr("The software stores its data and configuration files in two folders whose locations depend on the way you "
         "installed the software. The folder locations are determined automatically and are displayed here for "
         "reference only. We recommend that you do not open or edit data or configuration files unless you are an "
         "advanced user."),
      MainPanel()));
  IInstanceServices* services = Services();
  QString root = services ? services->GetRootFolder() : QString();
  // The slash is added only where it is needed, so "/data" and "/data/" both lead to
  // "/data/config/".
  if (!root.isEmpty() && !root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
  // An unknown root gives an empty config path too; otherwise the page would show a relative
  // "config/", which would mean some folder below the working directory.
  const QString config = root.isEmpty() ? QString() : root + QStringLiteral("config/");
  // One row of the page. The caption is kept untranslated and goes through Tr when the group is
  // made; the other two texts become the object names of the widgets.
  struct TFolder {
    const char* caption;
    const char* edit;
    const char* button;
    QString path;
  };
  // Both rows are built by the same loop body, so a further folder needs just one more entry with
  // its own object names.
  for (const TFolder& folder : {TFolder{"Root Data Folder", "edRootFolder", "btnExploreRoot", root},
                                TFolder{"Config Folder", "edConfigFolder", "btnExploreConfig", config}}) {
    auto* group = new QGroupBox(Tr(folder.caption), MainPanel());
    auto* layout = new QHBoxLayout(group);
    auto* edit = Named(new QLineEdit(folder.path, group), folder.edit);
    edit->setReadOnly(true);
    auto* button = Named(new QPushButton(Tr("Explore Folder..."), group), folder.button);
    // The click handler runs long after the list of this loop is gone, so it must capture a copy
    // of the path and not the reference `folder`.
    const QString path = folder.path;
    // The desktop opens the folder in its own file manager. With the page as context object, the
    // connection ends when the page is destroyed.
    connect(button, &QPushButton::clicked, this, [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
    layout->addWidget(edit);
    layout->addWidget(button);
    MainLayout()->addWidget(group);
  }
  MainLayout()->addStretch();
}

// --- modules --------------------------------------------------------------------------------------

VELORA_CONFIG_PAGE_CLASS(TModulesConfigPageForm, RuntimeConfigPageAttribute())
QString TModulesConfigPageForm::GetPath() { return ConfigPagePath({"Advanced", "Modules"}); }

// The list is filled once from the modules present at this moment; modules added while the page is
// open do not appear in it.
TModulesConfigPageForm::TModulesConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime)
    : TBaseConfigPageForm(owner, std::move(instance), runtime, ClassInfo()) {
  auto* tabs = new QTabWidget(MainPanel());
  auto* list = Named(new QTreeWidget(tabs), "lvModules");
  // The tree widget serves as a flat table, so the space for expand arrows in front of the names
  // is switched off.
  list->setRootIsDecorated(false);
  list->setHeaderLabels({Tr("Name"), Tr("Description")});
  tabs->addTab(list, Tr("Enabled Modules"));
  MainLayout()->addWidget(tabs);
  IInstanceServices* services = Services();
  // Without services or a module list the table keeps its headers and stays empty.
  if (IModuleList* modules = services ? services->GetModules() : nullptr) {
    for (int i = 0; i < modules->GetCount(); ++i) {
      const Ref<IModule> module = modules->GetItem(i);
      list->addTopLevelItem(
          new QTreeWidgetItem(QStringList{module->GetObjectClassID(), module->GetObjectClassDescription()}));
    }
  }
  // Has to follow the filling: it fits the columns once to the texts present now and does not
  // follow later changes.
  list->header()->resizeSections(QHeaderView::ResizeToContents);
}

}  // namespace velora
