/*
 * Builds and runs the dialog that edits an import settings object: the storage and subfolder files
 * go to, the conversion, the item type and the overwrite rule. DoLoad asks the connection for its
 * storages and fills the controls, and DoSave writes the choices back. Simple properties travel
 * through fLinkedControls, while the storage, the encoder settings and the import tasks are moved
 * by hand. StorageChanged keeps fStorageLocation in step with the chosen storage, and
 * BrowseSubfolder relies on that value. Encoder settings are edited on a copy, which reaches the
 * settings object only in DoSave.
 */
#include "musicdb_ui/db_import_settings_form.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "framework/persistent_storage.h"
#include "framework/translate.h"

namespace velora {

namespace {

// A storage whose location is an address, not a folder of this computer, offers no folder to pick.
bool IsAddress(const QString& location) {
  return location.contains(QStringLiteral("://")) || location.startsWith(QStringLiteral("dbserver:"));
}

// Entries are added in the order of the captions, so a row index is the position of its caption in
// TEnum<E>::Captions().
template <class E>
void AddCaptions(QComboBox* box) {
  for (const QString& caption : TEnum<E>::Captions()) box->addItem(Translate(caption));
}

}  // namespace

const TClassInfo& TDBImportSettingsConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBImportSettingsConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IDBImportSettings>()});
  return info;
}

// `data` is cast without a check, so it must be a TBaseDBConnection pointer or null; null leaves
// the storage list empty. The object must implement IDBImportSettings, because DoLoad and DoSave
// use fSettings without testing it.
TDBImportSettingsConfigForm::TDBImportSettingsConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                         Ref<IInterface> object, void* data)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, ClassInfo()),
      fDatabase(static_cast<TBaseDBConnection*>(data)),
      fSettings(std::dynamic_pointer_cast<IDBImportSettings>(Object())) {
  setObjectName(QStringLiteral("DBImportSettingsConfigForm"));
  setWindowTitle(Tr("Import Settings"));
  QWidget* panel = MainPanel();

  auto* location = new QGroupBox(Tr("Physical Location"), panel);
  auto* locationForm = new QFormLayout(location);
  cbStorage = new QComboBox(location);
  cbStorage->setObjectName(QStringLiteral("cbStorage"));
  locationForm->addRow(Tr("Copy into storage:"), cbStorage);
  auto* subfolderRow = new QHBoxLayout;
  edStorageSubfolder = new QLineEdit(location);
  edStorageSubfolder->setObjectName(QStringLiteral("edStorageSubfolder"));
  btnStorageSubfolder = new QPushButton(QStringLiteral("..."), location);
  btnStorageSubfolder->setObjectName(QStringLiteral("btnStorageSubfolder"));
  subfolderRow->addWidget(edStorageSubfolder, 1);
  subfolderRow->addWidget(btnStorageSubfolder);
  locationForm->addRow(Tr("Storage subfolder:"), subfolderRow);
  MainLayout()->addWidget(location);

  auto* transcoding = new QGroupBox(Tr("Transcoding"), panel);
  auto* transcodingForm = new QFormLayout(transcoding);
  cbTranscodeCondition = new QComboBox(transcoding);
  cbTranscodeCondition->setObjectName(QStringLiteral("cbTranscodeCondition"));
  AddCaptions<TTranscodeCondition>(cbTranscodeCondition);
  transcodingForm->addRow(Tr("Transcode files?"), cbTranscodeCondition);
  auto* formatRow = new QHBoxLayout;
  lblTargetFormat = new QLabel(transcoding);
  lblTargetFormat->setObjectName(QStringLiteral("lblTargetFormat"));
  btnTranscodeSettings = new QPushButton(Tr("Edit..."), transcoding);
  btnTranscodeSettings->setObjectName(QStringLiteral("btnTranscodeSettings"));
  formatRow->addWidget(lblTargetFormat, 1);
  formatRow->addWidget(btnTranscodeSettings);
  transcodingForm->addRow(Tr("Target format:"), formatRow);
  MainLayout()->addWidget(transcoding);

  auto* settings = new QGroupBox(Tr("Settings"), panel);
  auto* settingsForm = new QFormLayout(settings);
  cbItemType = new QComboBox(settings);
  cbItemType->setObjectName(QStringLiteral("cbItemType"));
  AddCaptions<TPlaylistItemType>(cbItemType);
  settingsForm->addRow(Tr("Set type to:"), cbItemType);
  cbOverwritePolicy = new QComboBox(settings);
  cbOverwritePolicy->setObjectName(QStringLiteral("cbOverwritePolicy"));
  AddCaptions<TDBOverwritePolicy>(cbOverwritePolicy);
  settingsForm->addRow(Tr("If target file exists:"), cbOverwritePolicy);
  lblImportTasks = new QLabel(Tr("Import tasks:"), settings);
  clbImportTasks = new QListWidget(settings);
  clbImportTasks->setObjectName(QStringLiteral("clbImportTasks"));
  // Row i stands for TFileImportTask(i) in DoLoad and DoSave, so rows must keep the order of the
  // captions; sorting the list or leaving out an entry would assign checks to the wrong tasks.
  for (const QString& caption : TEnum<TFileImportTask>::Captions()) {
    auto* entry = new QListWidgetItem(Translate(caption), clbImportTasks);
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    entry->setCheckState(Qt::Unchecked);
  }
  settingsForm->addRow(lblImportTasks, clbImportTasks);
  // The dialog's items are items already; the tasks matter where files are read into items.
  lblImportTasks->setVisible(false);
  // The hidden list is still filled by DoLoad and read by DoSave, so the stored tasks pass through
  // the dialog unchanged.
  clbImportTasks->setVisible(false);
  MainLayout()->addWidget(settings);
  MainLayout()->addStretch(1);

  // The storage box is not linked, since it shows names while the setting holds an ID; DoLoad and
  // DoSave translate between the two through fStorageIDs.
  fLinkedControls = {{edStorageSubfolder, QStringLiteral("StorageSubfolder")},
                     {cbTranscodeCondition, QStringLiteral("TranscodeCondition")},
                     {cbItemType, QStringLiteral("ItemType")},
                     {cbOverwritePolicy, QStringLiteral("OverwritePolicy")}};
  connect(cbStorage, &QComboBox::currentIndexChanged, this, [this] { StorageChanged(); });
  connect(btnStorageSubfolder, &QPushButton::clicked, this, [this] { BrowseSubfolder(); });
  connect(btnTranscodeSettings, &QPushButton::clicked, this, [this] { EditTranscodeSettings(); });
}

void TDBImportSettingsConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  // Clearing and filling the box changes its current index, which would run StorageChanged on
  // half-filled lists. The signals stay blocked until the function returns, and StorageChanged is
  // called once by hand at the end.
  QSignalBlocker block(cbStorage);
  cbStorage->clear();
  fStorageIDs.clear();
  if (fDatabase) {
    Ref<IPersistentArray> storages =
        fDatabase->ProcessRequest(QStringLiteral("GET"), QStringLiteral("/storages"), {}, nullptr, nullptr)->AsArray();
    for (int i = 0; i < storages->GetCount(); ++i) {
      Ref<IPersistentObject> storage = storages->GetItem(i)->AsObject();
      // ID and name are appended in the same pass, so row i of the box belongs to fStorageIDs[i].
      fStorageIDs << storage->FindString(QStringLiteral("ID"), {});
      cbStorage->addItem(storage->FindString(QStringLiteral("Name"), {}));
    }
  }
  // indexOf gives -1 for an ID that is not in the list. The first storage is then selected, or
  // nothing when the box is empty, and DoSave stores whatever is selected.
  const int index = int(fStorageIDs.indexOf(fSettings->GetStorage()));
  cbStorage->setCurrentIndex(index >= 0 ? index : (cbStorage->count() > 0 ? 0 : -1));
  // The clone lets the user edit the format and still cancel, as the original stays untouched
  // until DoSave assigns the copy back.
  fTranscodeSettings = std::dynamic_pointer_cast<IFileEncoderSettings>(fSettings->GetTranscodeSettings()->Clone());
  lblTargetFormat->setText(fTranscodeSettings->GetSummary());
  const TFileImportTasks tasks = fSettings->GetImportTasks();
  for (int i = 0; i < clbImportTasks->count(); ++i)
    clbImportTasks->item(i)->setCheckState(tasks.Contains(TFileImportTask(i)) ? Qt::Checked : Qt::Unchecked);
  StorageChanged();
}

void TDBImportSettingsConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  const int index = cbStorage->currentIndex();
  // No selection is saved as an empty storage ID.
  fSettings->SetStorage(index >= 0 && index < fStorageIDs.size() ? fStorageIDs[index] : QString());
  // Assign copies the edited values into the encoder settings the import settings already hold;
  // the object itself is not replaced.
  fSettings->GetTranscodeSettings()->Assign(fTranscodeSettings);
  TFileImportTasks tasks;
  for (int i = 0; i < clbImportTasks->count(); ++i)
    if (clbImportTasks->item(i)->checkState() == Qt::Checked) tasks.Include(TFileImportTask(i));
  fSettings->SetImportTasks(tasks);
}

void TDBImportSettingsConfigForm::StorageChanged() {
  const int index = cbStorage->currentIndex();
  // Cleared first so that the previous storage's folder cannot remain when the new one has none or
  // the lookup throws.
  fStorageLocation.clear();
  if (index < 0 || index >= fStorageIDs.size() || !fDatabase) {
    btnStorageSubfolder->setEnabled(false);
    return;
  }
  try {
    fStorageLocation = fDatabase->GetStorageLocation(fStorageIDs[index]);
  } catch (const std::exception&) {
    // A storage without a location offers no folder to pick.
  }
  // The closing slash lets BrowseSubfolder append the subfolder directly and compare whole folder
  // names: "/srv/audio/" is no prefix of "/srv/audio2/", but "/srv/audio" would be.
  if (!fStorageLocation.isEmpty() && !fStorageLocation.endsWith(u'/')) fStorageLocation += u'/';
  btnStorageSubfolder->setEnabled(!fStorageLocation.isEmpty() && !IsAddress(fStorageLocation));
}

void TDBImportSettingsConfigForm::BrowseSubfolder() {
  // The dialog opens in the subfolder currently entered; the button is enabled only while
  // fStorageLocation is a non-empty local folder.
  const QString chosen = QFileDialog::getExistingDirectory(this, Tr("Select target directory"),
                                                           fStorageLocation + edStorageSubfolder->text());
  if (chosen.isEmpty()) return;
  // cleanPath drops a trailing slash, so one is added again; this way the storage folder itself
  // also passes the prefix test.
  const QString folder = QDir::cleanPath(chosen) + u'/';
  // Only a folder inside the storage can be its subfolder.
  if (!folder.startsWith(fStorageLocation)) {
    QMessageBox::warning(this, windowTitle(), Tr("The folder must be inside the storage location."));
    return;
  }
  // With the location "/srv/audio/" and the choice "/srv/audio/jingles/new", this leaves
  // "jingles/new/" and then "jingles/new". Choosing the storage folder itself leaves an empty
  // subfolder.
  QString relative = folder.mid(fStorageLocation.size());
  if (relative.endsWith(u'/')) relative.chop(1);
  edStorageSubfolder->setText(relative);
}

void TDBImportSettingsConfigForm::EditTranscodeSettings() {
  Ref<IConfigFormAdapter> adapter = FindConfigFormAdapter(Instance(), fTranscodeSettings);
  if (!adapter) return;
  // The adapter works on the dialog's copy, and the summary is refreshed only when it reports
  // true.
  if (adapter->ConfigureObject(Instance(), fTranscodeSettings, nullptr))
    lblTargetFormat->setText(fTranscodeSettings->GetSummary());
}

}  // namespace velora
