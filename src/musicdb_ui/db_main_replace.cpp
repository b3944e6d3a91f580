// The database manager's commands that replace an item's audio: a dummy (or an item whose audio
// went missing) gets a file, a file item becomes a dummy, and a file item gets another file. The
// new audio is always stored before the old file goes, so that a cancelled choice or a failed
// store leaves the item and its file as they were.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "application/builtin_kinds.h"
#include "application/factory.h"
#include "application/file_filters.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "framework/system_helpers.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_layout.h"
#include "model/file_item.h"
#include "model/simple_items.h"
#include "musicdb/db_local_connection.h"
#include "musicdb_ui/db_browser_tree_view.h"
#include "musicdb_ui/db_import_files_form.h"
#include "musicdb_ui/db_item_tree_view.h"
#include "musicdb_ui/db_main_form.h"

namespace velora {

Ref<IPlaylistItem> TDBMainForm::FirstSelectedItem() {
  const QStringList ids = fLibraryItemTreeView->GetSelectedIDs();
  if (ids.isEmpty()) return nullptr;
  try {
    return fDatabase->CreatePlaylistItem(ids.first());
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), FillS(Tr("Error loading item: %s"), {e.Message()}));
    return nullptr;
  }
}

Ref<IFilePlaylistItem> TDBMainForm::ChooseReplacementFile() {
  QFileDialog dialog(this, Tr("Select audio file"));
  dialog.setObjectName(QStringLiteral("odReplaceFile"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(NameFiltersOf(GetAudioFileFilter(Instance())));
  FitToScreen(&dialog, dialog.sizeHint());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return nullptr;
  Ref<IFilePlaylistItem> item;
  try {
    item = FactoryOf(Instance()).CreateFilePlaylistItem(dialog.selectedFiles().first(), kAllFileImportTasks);
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
    return nullptr;
  }
  // A file the library already keeps would end with two items on one file.
  if (item && item->GetDatabase() == fDatabase->GetUniqueID()) {
    QMessageBox::critical(
        this, windowTitle(),
        FillS(Tr("This file cannot be used because it is already contained in the datababase (ID: %s)."),
              {item->GetDatabaseID()}));
    return nullptr;
  }
  return item;
}

bool TDBMainForm::StoreReplacement(const Ref<IPlaylistItem>& oldItem, const Ref<IFilePlaylistItem>& newItem) {
  if (Supports<IErrorPlaylistItem>(oldItem)) {
    // The failed item knows little more than who it was.
    newItem->SetDatabase(oldItem->GetDatabase());
    newItem->SetDatabaseID(oldItem->GetDatabaseID());
    if (newItem->GetExternalID().isEmpty()) newItem->SetExternalID(oldItem->GetExternalID());
  } else {
    // Everything of the old item but its length, which is the new file's.
    const TTimeValue length = newItem->GetDuration();
    newItem->Assign(Supports<ISerializable>(oldItem));
    newItem->SetDuration(length);
  }
  const QString file = newItem->GetFilename();
  Ref<IStrings> storages = fDatabase->GetStorages();
  for (int i = 0; storages && i < storages->GetCount(); ++i) {
    const QString location = fDatabase->GetStorageLocation(storages->GetName(i));
    if (GetFileLocationType(location) == fltLocal && IsInsideFolder(file, location)) {
      fDatabase->SavePlaylistItem(newItem);
      return true;
    }
  }
  Ref<IPlaylist> playlist = FactoryOf(Instance()).CreatePlaylist();
  playlist->Add(newItem);
  bool imported = false;
  {
    TDBImportFilesForm form(this, fLibraryBrowserTree->FocusedID(), true, playlist, fDatabase, Instance());
    FitToScreen(&form, form.size());
    form.exec();
    imported = form.AddedSomething();
  }
  if (imported && ConfirmYesNo(FillS(Tr("File was uploaded sucessfully. Do you want to delete the original file %s now?"),
                                     {file}))) {
    QFile original(file);
    if (!original.remove())
      QMessageBox::warning(this, windowTitle(), FillS(Tr("Error deleting %s: %s"), {file, original.errorString()}));
  }
  return imported;
}

bool TDBMainForm::ReplaceByFile(const Ref<IPlaylistItem>& oldItem) {
  Ref<IFilePlaylistItem> newItem = ChooseReplacementFile();
  if (!newItem) return false;
  try {
    return StoreReplacement(oldItem, newItem);
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
    return false;
  }
}

bool TDBMainForm::SaveArchiveCopy(const Ref<IPlaylistItem>& fileItem) {
  auto file = Supports<IFilePlaylistItem>(fileItem);
  const QString source = file ? fDatabase->AdjustSingleFilenameForward(file->GetFilename()) : QString();
  if (GetFileLocationType(source) != fltLocal) {
    QMessageBox::warning(this, windowTitle(), Tr("Operation only supported for local files."));
    return false;
  }
  QFileDialog dialog(this, QString(), ChangeToDefaultDirectory(Instance(), ddArchiveDBFiles));
  dialog.setObjectName(QStringLiteral("sdArchiveCopy"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(NameFiltersOf(Tr("All files") + QStringLiteral("|*.*")));
  // Proposed after the filter is set: setting "*.*" would turn the name's extension into ".*".
  dialog.selectFile(QFileInfo(source).fileName());
  FitToScreen(&dialog, dialog.sizeHint());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const QString copy = dialog.selectedFiles().first();
  try {
    CopyFileChecked(source, copy, true);
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), FillS(Tr("Error copying file: %s"), {e.Message()}));
    return false;
  }
  RememberDefaultDirectory(Instance(), ddArchiveDBFiles, copy);
  // The item remembers where its copies went, newest first.
  const QString attribute = fDatabase->GetConfigValue(QStringLiteral("ArchivedFilenamesAttribute"), {});
  if (!attribute.isEmpty()) {
    Ref<IStrings> attributes = fileItem->GetAttributes();
    const QString before = attributes->GetValue(attribute);
    attributes->SetValue(attribute, before.isEmpty() ? copy : copy + u'\r' + before);
  }
  return true;
}

bool TDBMainForm::AskArchiveCopy(const Ref<IPlaylistItem>& fileItem) {
  if (ConfirmYesNo(Tr("This will delete the original audio file from disk. Do you want to save a copy before doing so?"),
                   true))
    return SaveArchiveCopy(fileItem);
  auto file = Supports<IFilePlaylistItem>(fileItem);
  return ConfirmYesNo(FillS(Tr("Really delete %s without saving a copy first?"), {file ? file->GetFilename() : QString()}));
}

bool TDBMainForm::ReplaceFileByDummy(const Ref<IPlaylistItem>& fileItem) {
  auto file = Supports<IFilePlaylistItem>(fileItem);
  if (!file || !AskArchiveCopy(fileItem)) return false;
  Ref<IPlaylistItem> dummy = FactoryOf(Instance()).CreateDummyPlaylistItem();
  dummy->Assign(Supports<ISerializable>(fileItem));
  // The dummy is stored before the file goes: a failed store keeps the item with its audio.
  try {
    fDatabase->SavePlaylistItem(dummy);
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
    return false;
  }
  const QString name = fDatabase->AdjustSingleFilenameForward(file->GetFilename());
  try {
    fDatabase->DeleteFile(name);
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), FillS(Tr("Error deleting %s: %s"), {name, e.Message()}));
  }
  return true;
}

bool TDBMainForm::ExchangeAudioFile(const Ref<IPlaylistItem>& fileItem) {
  auto file = Supports<IFilePlaylistItem>(fileItem);
  if (!file || !AskArchiveCopy(fileItem)) return false;
  // The new file is chosen and stored first; the old one goes only once the item has the new one.
  Ref<IFilePlaylistItem> newItem = ChooseReplacementFile();
  if (!newItem) return false;
  const QString old = fDatabase->AdjustSingleFilenameForward(file->GetFilename());
  // The new file takes what a dummy of the old item would keep: no file name, no cue points.
  Ref<IPlaylistItem> dummy = FactoryOf(Instance()).CreateDummyPlaylistItem();
  dummy->Assign(Supports<ISerializable>(fileItem));
  try {
    if (!StoreReplacement(dummy, newItem)) return false;
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
    return false;
  }
  QString now;
  try {
    auto stored = Supports<IFilePlaylistItem>(fDatabase->CreatePlaylistItem(fileItem->GetDatabaseID()));
    now = stored ? fDatabase->AdjustSingleFilenameForward(stored->GetFilename()) : QString();
  } catch (const Exception&) {
    // Unknown: the old file is then treated as replaced.
  }
  if (QDir::cleanPath(now) == QDir::cleanPath(old)) return true;
  try {
    fDatabase->DeleteFile(old);
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(),
                         FillS(Tr("The new audio file has been stored, but the old file could not be deleted: %s"),
                               {e.Message()}));
  }
  return true;
}

}  // namespace velora
