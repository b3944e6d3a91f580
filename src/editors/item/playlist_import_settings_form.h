// The dialog that edits one import profile ("Configure Playlist Import"): the format of another
// scheduler's log files, whether a file holds a day, an hour or a block and how it is cut, where
// the files are and how they are named, and what is done with audio files the logs name.
#pragma once

#include <vector>

#include "gui/config_form.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace velora {

class IFactoryClass;

// One unchecked row per file import task, in member order, with its caption.
void AddFileImportTaskRows(QListWidget* list);

class TPlaylistImportSettingsConfigForm : public TBaseConfigForm {
 public:
  TPlaylistImportSettingsConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data);
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  void SelectSourceFolder();

  // The importer classes behind the format list's entries, in the factory's order.
  std::vector<Ref<IFactoryClass>> fFileFormats;
  QComboBox* cbFileFormat_;
  QComboBox* cbImportStyle_;
  QComboBox* cbHourSplitMode_;
  QLineEdit* edHourSplitParameter_;
  QComboBox* cbBlockSplitMode_;
  QLineEdit* edBlockSplitParameter_;
  QLineEdit* edSourceFolder_;
  QToolButton* btnSelectSourceFolder_;
  QLineEdit* edFilenameFormat_;
  QListWidget* clbFileImportTasks_;
};

}  // namespace velora
