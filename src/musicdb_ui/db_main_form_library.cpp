// The database manager's library commands that bring new items in (the import queue for files,
// remote files, new items of the addable classes) and open the synchronisation of a storage. The
// windows they open are not modal: the operator goes on working in the library meanwhile, and the
// list is read again once such a window has changed the library.
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

#include "application/factory.h"
#include "application/file_filters.h"
#include "application/instance_services.h"
#include "application/standard_actions.h"
#include "application/text_format.h"
#include "editors/item/edit_playlist_item_form.h"
#include "framework/paths.h"
#include "framework/translate.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_layout.h"
#include "gui/playlist_routines.h"
#include "model/addable_items.h"
#include "musicdb/db_local_connection.h"
#include "musicdb_ui/db_browser_tree_view.h"
#include "musicdb_ui/db_import_files_form.h"
#include "musicdb_ui/db_item_tree_view.h"
#include "musicdb_ui/db_main_form.h"
#include "musicdb_ui/db_sync.h"

namespace velora {

void TDBMainForm::SynchronizeStorage(const QString& storageID) {
  std::erase_if(fDBSyncForms, [](const QPointer<TDBSyncForm>& form) { return form.isNull(); });
  for (const QPointer<TDBSyncForm>& form : fDBSyncForms)
    if (form->StorageID() == storageID) {
      if (form->isMinimized()) form->showNormal();
      form->show();
      form->raise();
      form->activateWindow();
      return;
    }
  if (!std::dynamic_pointer_cast<ILocalDBConnection>(fDatabase)) return;
  const QString location = fDatabase->GetStorageLocation(storageID);
  // The scan walks a folder of this machine; anything else has no files to compare with.
  if (GetFileLocationType(location) != fltLocal || !QFileInfo(location).isDir()) {
    QMessageBox::critical(this, windowTitle(),
                          FillS(Tr("The storage %s is not a directory and cannot be synchronized."), {location}));
    return;
  }
  auto* form = new TDBSyncForm(this, storageID, fDatabase, Instance());
  fDBSyncForms.emplace_back(form);
  connect(form, &QDialog::finished, this, [this, form] {
    std::erase(fDBSyncForms, form);
    form->deleteLater();
    // Imported or deleted items change what the list shows.
    fLibraryItemTreeView->Reload();
    UpdateStatusText();
  });
  form->show();
}

void TDBMainForm::ImportFilesFromDialog() {
  QFileDialog dialog(this, Tr("Insert Files"), ChangeToDefaultDirectory(Instance(), ddInsertFiles));
  dialog.setObjectName(QStringLiteral("odInsertFiles"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(NameFiltersOf(GetAudioFileFilter(Instance())));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  FitToScreen(&dialog, dialog.sizeHint());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QStringList files = dialog.selectedFiles();
  RememberFolder(ddInsertFiles, files.first());
  OpenImportFilesWindow(files, fLibraryBrowserTree->FocusedID());
}

void TDBMainForm::OpenImportFilesWindow(const QStringList& files, const QString& defaultFolder) {
  // A playlist file stays one entry: the queue stores files, not the lists that name them.
  const Ref<IPlaylist> playlist =
      FilesToPlaylist(Instance(), files, kAllFileImportTasks - TFileImportTasks{fitUnpackPlaylists});
  if (!playlist || playlist->GetCount() == 0) return;
  auto* form = new TDBImportFilesForm(this, defaultFolder, false, playlist, fDatabase, Instance());
  fImportFilesForms.emplace_back(form);
  connect(form, &QDialog::finished, this, [this, form] {
    std::erase(fImportFilesForms, form);
    form->deleteLater();
    if (form->AddedSomething()) {
      fLibraryItemTreeView->Reload();
      UpdateStatusText();
    }
  });
  form->show();
}

void TDBMainForm::AddRemoteFile() {
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("RemoteFileDialog"));
  dialog.setWindowTitle(Tr("Insert remote file"));
  dialog.setLabelText(Tr("URL"));
  if (dialog.exec() != QDialog::Accepted || dialog.textValue().trimmed().isEmpty()) return;
  Ref<IPlaylistItem> item;
  try {
    item = FactoryOf(Instance()).CreateFilePlaylistItem(dialog.textValue().trimmed(), {});
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
    return;
  }
  if (item) OpenItemWindow(item, false);
}

void TDBMainForm::AddNewItemClassEntries() {
  fDBAddableItemClasses = FactoryOf(Instance()).GetClasses(IID_IDBAddablePlaylistItem);
  for (size_t i = 0; i < fDBAddableItemClasses.size(); ++i) {
    QAction* entry = mnuLibraryNewItem->addAction(fDBAddableItemClasses[i]->GetClassDescription());
    connect(entry, &QAction::triggered, this, [this, i] { NewItemOfClass(i); });
  }
}

void TDBMainForm::NewItemOfClass(size_t index) {
  if (index >= fDBAddableItemClasses.size()) return;
  Ref<IPlaylistItem> item;
  try {
    item = std::dynamic_pointer_cast<IPlaylistItem>(fDBAddableItemClasses[index]->CreateInstance(Instance()));
  } catch (const Exception& e) {
    QMessageBox::warning(this, windowTitle(), e.Message());
    return;
  }
  if (!item || !AskForStreamURL(item, this)) return;
  OpenItemWindow(item, false);
}

}  // namespace velora
