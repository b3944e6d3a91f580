/*
 * Builds the dialog and carries values between its widgets and the edited profile. The constructor
 * lays out three groups and pairs seven of the widgets with property names in fLinkedControls. The
 * format list and the task list are moved by DoLoad and DoSave instead, because a list position
 * has to be translated into a class ID or a set of tasks. Both translations rest on order:
 * fFileFormats runs parallel to the entries of the format list, and the task rows run parallel to
 * TFileImportTask.
 */
#include "editors/item/playlist_import_settings_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "application/factory.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"
#include "model/playlist_storage.h"

namespace velora {

namespace {

// In member order of the style, split mode and task kinds.
const char* const kImportStyleCaptions[] = {"One file per day", "One file per hour", "One file per block"};
// Shared by the hour and the block list, so a caption added here shows up in both.
const char* const kSplitModeCaptions[] = {"Automatic", "Don't split", "Fixed time", "Duration", "Title", "Exact title"};
// DoLoad and DoSave cast the row number straight to TFileImportTask. "Perform Auto Cue" is row 5
// and so stands for TFileImportTask(5); a caption inserted above it would shift the meaning of
// that tick and of those below it.
const char* const kFileImportTaskCaptions[] = {"Read VMD file",
                                               "Read XML file tag",
                                               "Read native file tag",
                                               "Determine playback duration",
                                               "Process tilde information",
                                               "Perform Auto Cue",
                                               "Perform R128 loudness analysis",
                                               "Perform normalization",
                                               "Look up file in databases",
                                               "Unpack embedded playlists"};

// Taking the array by reference lets the compiler deduce N, so the loop cannot run past the
// captions and no count has to be kept beside them.
template <size_t N>
QComboBox* NewList(QWidget* parent, const char* name, const char* const (&captions)[N]) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  for (const char* caption : captions) box->addItem(Tr(caption));
  return box;
}

QLineEdit* NewEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

}  // namespace

void AddFileImportTaskRows(QListWidget* list) {
  for (const char* caption : kFileImportTaskCaptions) {
    // Passing the list to the constructor appends the row and makes the list its owner.
    auto* row = new QListWidgetItem(Tr(caption), list);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    // Qt draws a check box only for an item that has a check state; the flag alone would leave the
    // row without one.
    row->setCheckState(Qt::Unchecked);
  }
}

const TClassInfo& TPlaylistImportSettingsConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TPlaylistImportSettingsConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IPlaylistImportSettings>()});
  return info;
}

TPlaylistImportSettingsConfigForm::TPlaylistImportSettingsConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                                     Ref<IInterface> object, void* data)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, ClassInfo()) {
  setWindowTitle(Tr("Configure Playlist Import"));
  QWidget* panel = MainPanel();

  auto* formatGroup = new QGroupBox(Tr("File Style and Format"), panel);
  formatGroup->setObjectName(QStringLiteral("gbFileStyle"));
  auto* formatGrid = new QGridLayout(formatGroup);
  cbFileFormat_ = new QComboBox(formatGroup);
  cbFileFormat_->setObjectName(QStringLiteral("cbFileFormat"));
  // The number of formats depends on what the factory returns, so the popup may grow to 24 entries
  // before it scrolls.
  cbFileFormat_->setMaxVisibleItems(24);
  // The classes are kept as well as their descriptions, because the combo box holds only text and
  // DoSave needs the class behind the chosen index.
  fFileFormats = FactoryOf(Instance()).GetClasses(QString::fromLatin1(IPlaylistImporter::IID));
  for (const Ref<IFactoryClass>& format : fFileFormats) cbFileFormat_->addItem(format->GetClassDescription());
  // Without importers the index is -1, which DoSave recognizes and skips. Otherwise the first
  // entry is selected until DoLoad finds the profile's own format.
  cbFileFormat_->setCurrentIndex(fFileFormats.empty() ? -1 : 0);
  formatGrid->addWidget(new QLabel(Tr("File format:"), formatGroup), 0, 0);
  // The grid has three columns: label, list and split parameter. Fields without a parameter span
  // the last two, so their right edges line up with the split rows below.
  formatGrid->addWidget(cbFileFormat_, 0, 1, 1, 2);
  cbImportStyle_ = NewList(formatGroup, "cbImportStyle", kImportStyleCaptions);
  formatGrid->addWidget(new QLabel(Tr("File style:"), formatGroup), 1, 0);
  formatGrid->addWidget(cbImportStyle_, 1, 1, 1, 2);
  cbHourSplitMode_ = NewList(formatGroup, "cbHourSplitMode", kSplitModeCaptions);
  edHourSplitParameter_ = NewEdit(formatGroup, "edHourSplitParameter");
  formatGrid->addWidget(new QLabel(Tr("Split hour by:"), formatGroup), 2, 0);
  formatGrid->addWidget(cbHourSplitMode_, 2, 1);
  formatGrid->addWidget(edHourSplitParameter_, 2, 2);
  cbBlockSplitMode_ = NewList(formatGroup, "cbBlockSplitMode", kSplitModeCaptions);
  edBlockSplitParameter_ = NewEdit(formatGroup, "edBlockSplitParameter");
  formatGrid->addWidget(new QLabel(Tr("Split block by:"), formatGroup), 3, 0);
  formatGrid->addWidget(cbBlockSplitMode_, 3, 1);
  formatGrid->addWidget(edBlockSplitParameter_, 3, 2);
  // Equal stretch makes the mode list and its parameter share the spare width, while the label
  // column keeps its natural size.
  formatGrid->setColumnStretch(1, 1);
  formatGrid->setColumnStretch(2, 1);
  MainLayout()->addWidget(formatGroup);

  auto* locationGroup = new QGroupBox(Tr("File Location"), panel);
  locationGroup->setObjectName(QStringLiteral("gbFileLocation"));
  auto* locationGrid = new QGridLayout(locationGroup);
  edSourceFolder_ = NewEdit(locationGroup, "edSourceFolder");
  btnSelectSourceFolder_ = new QToolButton(locationGroup);
  btnSelectSourceFolder_->setObjectName(QStringLiteral("btnSelectSourceFolder"));
  btnSelectSourceFolder_->setText(QStringLiteral("..."));
  locationGrid->addWidget(new QLabel(Tr("Source folder:"), locationGroup), 0, 0);
  locationGrid->addWidget(edSourceFolder_, 0, 1);
  locationGrid->addWidget(btnSelectSourceFolder_, 0, 2);
  edFilenameFormat_ = NewEdit(locationGroup, "edFilenameFormat");
  locationGrid->addWidget(new QLabel(Tr("Filename format:"), locationGroup), 1, 0);
  locationGrid->addWidget(edFilenameFormat_, 1, 1, 1, 2);
  MainLayout()->addWidget(locationGroup);

  auto* tasksGroup = new QGroupBox(Tr("Import Tasks for Unknown Files"), panel);
  tasksGroup->setObjectName(QStringLiteral("gbFileImportTasks"));
  auto* tasksLayout = new QVBoxLayout(tasksGroup);
  clbFileImportTasks_ = new QListWidget(tasksGroup);
  clbFileImportTasks_->setObjectName(QStringLiteral("clbFileImportTasks"));
  AddFileImportTaskRows(clbFileImportTasks_);
  tasksLayout->addWidget(clbFileImportTasks_);
  // The stretch factor gives the spare height to the task list; the two groups above were added
  // without one.
  MainLayout()->addWidget(tasksGroup, 1);

  // The pointers are copied here, so this has to stay below the creation of the widgets; the
  // members have no value before that.
  fLinkedControls = {{cbImportStyle_, QStringLiteral("ImportStyle")},
                     {cbHourSplitMode_, QStringLiteral("HourSplitMode")},
                     {edHourSplitParameter_, QStringLiteral("HourSplitParameter")},
                     {cbBlockSplitMode_, QStringLiteral("BlockSplitMode")},
                     {edBlockSplitParameter_, QStringLiteral("BlockSplitParameter")},
                     {edSourceFolder_, QStringLiteral("SourceFolder")},
                     {edFilenameFormat_, QStringLiteral("FilenameFormat")}};
  connect(btnSelectSourceFolder_, &QToolButton::clicked, this, [this] { SelectSourceFolder(); });
}

// The base class loads first, then the two lists it has no link for are set. An object that is not
// an IPlaylistImportSettings gets only the base class's part.
void TPlaylistImportSettingsConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  auto settings = std::dynamic_pointer_cast<IPlaylistImportSettings>(fObject);
  if (!settings) return;
  // The profile names its format by class ID, not by position, since positions follow the
  // factory's order. If the ID belongs to fFileFormats[2], entry 2 is selected; an ID that matches
  // nothing leaves the selection as it was.
  const QString format = settings->GetFileFormat();
  for (size_t i = 0; i < fFileFormats.size(); ++i)
    if (fFileFormats[i]->GetClassID() == format) {
      cbFileFormat_->setCurrentIndex(static_cast<int>(i));
      break;
    }
  const TFileImportTasks tasks = settings->GetFileImportTasks();
  // Each row is set either way, so loading again also clears ticks left from before.
  for (int i = 0; i < clbFileImportTasks_->count(); ++i)
    clbFileImportTasks_->item(i)->setCheckState(tasks.Contains(static_cast<TFileImportTask>(i)) ? Qt::Checked
                                                                                                   : Qt::Unchecked);
}

// The reverse of DoLoad: index back to class ID, ticked rows back to a set.
void TPlaylistImportSettingsConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  auto settings = std::dynamic_pointer_cast<IPlaylistImportSettings>(fObject);
  if (!settings) return;
  const int format = cbFileFormat_->currentIndex();
  // An index of -1 means no selection. The check keeps it from being cast to a huge size_t and
  // leaves the stored format alone.
  if (format >= 0 && format < static_cast<int>(fFileFormats.size()))
    settings->SetFileFormat(fFileFormats[static_cast<size_t>(format)]->GetClassID());
  // The set is built anew from the ticks and replaces the stored one as a whole, so unticking a
  // row is enough to drop its task. Ticks in rows 0 and 5 include TFileImportTask(0) and
  // TFileImportTask(5).
  TFileImportTasks tasks;
  for (int i = 0; i < clbFileImportTasks_->count(); ++i)
    if (clbFileImportTasks_->item(i)->checkState() == Qt::Checked) tasks.Include(static_cast<TFileImportTask>(i));
  settings->SetFileImportTasks(tasks);
}

void TPlaylistImportSettingsConfigForm::SelectSourceFolder() {
  // The current text is handed over as the starting folder. An empty answer keeps it, and a chosen
  // folder changes only the edit field, not the profile.
  const QString folder = SelectFolderFromDesktop(this, Tr("Source folder"), edSourceFolder_->text());
  if (!folder.isEmpty()) edSourceFolder_->setText(folder);
}

}  // namespace velora
