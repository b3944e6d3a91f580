/*
 * Lets the user pick playlist files, their format, and how their content is styled and split by
 * hour. The constructor gathers the importer classes into a list that runs parallel to the file
 * dialog's filters, so the chosen filter's 1-based index also selects the importer. SelectFiles
 * updates that index and the file list, and UpdateState then refreshes the format label and the OK
 * button. After acceptance the caller reads the choices through the getters, with GetImporter
 * creating the importer object. The settings are stored only on acceptance, the file names not at
 * all.
 */
#include "musicdb_ui/db_import_select_files_form.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "application/factory.h"
#include "application/factory_class.h"
#include "application/ini_configuration.h"
#include "framework/exception.h"
#include "framework/strings.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_instance.h"

namespace velora {

namespace {

const QString kSection = QStringLiteral("DBPlaylistImport");

}  // namespace

TDBPlaylistImportSelectFilesForm::TDBPlaylistImportSelectFilesForm(QWidget* owner, Ref<IInstanceData> instance)
    : QDialog(owner), fInstance(std::move(instance)) {
  setObjectName(QStringLiteral("DBPlaylistImportSelectFilesForm"));
  setWindowTitle(Tr("Import Playlist Contents"));
  // One filter entry per description and mask of every importer class, so that the filter's
  // index names the class.
  QString filter;
  for (const auto& importer : FactoryOf(fInstance).GetClasses(IID_IPlaylistImporter)) {
    auto storage = Supports<IFileStorageClass>(importer);
    // Importer classes that don't support the file storage interface have no masks to offer and
    // are left out.
    if (!storage) continue;
    Ref<IStrings> pairs = storage->GetFileFilter();
    for (int i = 0; i < pairs->GetCount(); ++i) {
      // Pushed once per mask, not once per class: a class with two masks followed by one with a
      // single mask gives three entries, and filter index 3 leads to the second class. Both lists
      // must keep the same order and length.
      fImporters.push_back(importer);
      filter += pairs->GetName(i) + u'|' + pairs->GetValueFromIndex(i) + u'|';
    }
  }
  fFilters = NameFiltersOf(filter);
  IConfiguration& config = GuiConfig(fInstance);
  // The stored index is 1-based and may no longer fit when the set of importers has changed, so
  // each use checks its range.
  fFilterIndex = config.ReadInteger(ccPreferences, kSection, QStringLiteral("FilterIndex"), 1);

  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  auto* filesRow = new QHBoxLayout();
  lbFiles = new QListWidget(this);
  lbFiles->setObjectName(QStringLiteral("lbFiles"));
  btnSelect = new QPushButton(Tr("Select..."), this);
  btnSelect->setObjectName(QStringLiteral("btnSelect"));
  // Buttons in a QDialog are auto-default unless told otherwise; switching it off keeps Enter from
  // opening the file chooser.
  btnSelect->setAutoDefault(false);
  filesRow->addWidget(lbFiles, 1);
  filesRow->addWidget(btnSelect, 0, Qt::AlignTop);
  form->addRow(Tr("Files:"), filesRow);
  lblFileFormat = new QLabel(this);
  lblFileFormat->setObjectName(QStringLiteral("lblFileFormat"));
  form->addRow(Tr("File format:"), lblFileFormat);
  cbFileStyle = new QComboBox(this);
  cbFileStyle->setObjectName(QStringLiteral("cbFileStyle"));
  // The box index is used as the enum value below and in GetImportStyle, which holds only while
  // isDay is 0 and the values up to isBlock have no gaps. The split mode box relies on the same
  // rule, starting from smAutomatic.
  for (int style = isDay; style <= isBlock; ++style)
    cbFileStyle->addItem(TEnum<TPlaylistImportStyle>::ToCaption(TPlaylistImportStyle(style)));
  TPlaylistImportStyle style = isDay;
  TEnum<TPlaylistImportStyle>::TryFromKey(
      config.ReadString(ccPreferences, kSection, QStringLiteral("ImportStyle"), TEnum<TPlaylistImportStyle>::ToKey(isDay)),
      style);
  cbFileStyle->setCurrentIndex(int(style));
  form->addRow(Tr("File style:"), cbFileStyle);
  auto* splitRow = new QHBoxLayout();
  cbSplitMode = new QComboBox(this);
  cbSplitMode->setObjectName(QStringLiteral("cbSplitMode"));
  for (int mode = smAutomatic; mode <= smExactTitle; ++mode)
    cbSplitMode->addItem(TEnum<TPlaylistSplitMode>::ToCaption(TPlaylistSplitMode(mode)));
  TPlaylistSplitMode mode = smAutomatic;
  TEnum<TPlaylistSplitMode>::TryFromKey(config.ReadString(ccPreferences, kSection, QStringLiteral("HourSplitMode"),
                                                          TEnum<TPlaylistSplitMode>::ToKey(smAutomatic)),
                                        mode);
  cbSplitMode->setCurrentIndex(int(mode));
  edSplitParameter =
      new QLineEdit(config.ReadString(ccPreferences, kSection, QStringLiteral("HourSplitParameter"), QString()), this);
  edSplitParameter->setObjectName(QStringLiteral("edSplitParameter"));
  splitRow->addWidget(cbSplitMode);
  splitRow->addWidget(edSplitParameter, 1);
  form->addRow(Tr("Split hour by:"), splitRow);
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(this);
  btnOK = buttons->addButton(Tr("OK"), QDialogButtonBox::AcceptRole);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  buttons->addButton(Tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnCancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // Contract of this callback: it returns false on cancel, otherwise it fills oFiles and sets
  // ioIndex, which is 1-based on the way in and out. The caller's values stay untouched on cancel.
  OnChooseFiles = [this](const QStringList& filters, QStringList& oFiles, int& ioIndex) {
    QFileDialog dialog(this, windowTitle());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(filters);
    if (ioIndex >= 1 && ioIndex <= filters.size()) dialog.selectNameFilter(filters[ioIndex - 1]);
    if (dialog.exec() != QDialog::Accepted) return false;
    oFiles = dialog.selectedFiles();
    // indexOf counts from 0 and gives -1 for no match, so the third filter becomes 3 and an
    // unmatched one becomes 0, which the range checks treat as an unknown format.
    ioIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return true;
  };
  connect(btnSelect, &QPushButton::clicked, this, &TDBPlaylistImportSelectFilesForm::SelectFiles);
  // No files are listed yet, so this leaves OK disabled and shows the format of the remembered
  // filter.
  UpdateState();
}

void TDBPlaylistImportSelectFilesForm::SelectFiles() {
  QStringList files;
  // Works on local copies, so a cancelled choice keeps the earlier files and format. A confirmed
  // one replaces the list and doesn't add to it.
  int index = fFilterIndex;
  if (!OnChooseFiles(fFilters, files, index)) return;
  fFilterIndex = index;
  lbFiles->clear();
  lbFiles->addItems(files);
  UpdateState();
}

void TDBPlaylistImportSelectFilesForm::UpdateState() {
  // The lower bound keeps index 0 from turning into a huge unsigned subscript after the
  // subtraction.
  const bool known = fFilterIndex >= 1 && size_t(fFilterIndex) <= fImporters.size();
  lblFileFormat->setText(known ? fImporters[size_t(fFilterIndex - 1)]->GetClassDescription() : QString());
  btnOK->setEnabled(lbFiles->count() > 0);
}

QStringList TDBPlaylistImportSelectFilesForm::GetFilenames() const {
  QStringList files;
  for (int i = 0; i < lbFiles->count(); ++i) files << lbFiles->item(i)->text();
  return files;
}

// Each call creates a new importer object from the class behind the chosen filter. It throws
// EMessage both when the index matches no class and when the created object isn't an
// IPlaylistImporter, so callers never receive null.
Ref<IPlaylistImporter> TDBPlaylistImportSelectFilesForm::GetImporter() {
  if (fFilterIndex < 1 || size_t(fFilterIndex) > fImporters.size()) throw EMessage(Tr("Invalid file format."));
  auto importer =
      std::dynamic_pointer_cast<IPlaylistImporter>(fImporters[size_t(fFilterIndex - 1)]->CreateInstance(fInstance));
  if (!importer) throw EMessage(Tr("Invalid file format."));
  return importer;
}

TPlaylistImportStyle TDBPlaylistImportSelectFilesForm::GetImportStyle() const {
  // With nothing selected the index is -1, which is raised to 0 and so yields the first style.
  return TPlaylistImportStyle(std::max(cbFileStyle->currentIndex(), 0));
}

TPlaylistSplitMode TDBPlaylistImportSelectFilesForm::GetHourSplitMode() const {
  return TPlaylistSplitMode(std::max(cbSplitMode->currentIndex(), 0));
}

QString TDBPlaylistImportSelectFilesForm::GetHourSplitParameter() const { return edSplitParameter->text(); }

// Being virtual, this also runs for the button box connection made through QDialog::accept. Cancel
// goes to reject and therefore leaves the stored settings as they were.
void TDBPlaylistImportSelectFilesForm::accept() {
  IConfiguration& config = GuiConfig(fInstance);
  config.WriteInteger(ccPreferences, kSection, QStringLiteral("FilterIndex"), fFilterIndex);
  // Style and split mode are saved as text keys, the form in which the constructor looks them up
  // again, while the filter is saved as a plain position.
  config.WriteString(ccPreferences, kSection, QStringLiteral("ImportStyle"),
                     TEnum<TPlaylistImportStyle>::ToKey(GetImportStyle()));
  config.WriteString(ccPreferences, kSection, QStringLiteral("HourSplitMode"),
                     TEnum<TPlaylistSplitMode>::ToKey(GetHourSplitMode()));
  config.WriteString(ccPreferences, kSection, QStringLiteral("HourSplitParameter"), GetHourSplitParameter());
  QDialog::accept();
}

}  // namespace velora
