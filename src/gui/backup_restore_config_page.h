// The page that writes the whole configuration (the configuration folder and the root's standard
// templates and event lists) into one ZIP archive and restores such an archive over the current
// configuration. It edits no settings of its own.
#pragma once

#include <functional>

#include "gui/config_page_form.h"

class QPushButton;

namespace velora {

// "config-" + local date and time as 14 digits + ".zip".
QString DefaultConfigBackupName(const QDateTime& localTime);
// Writes the archive of `root`: "config/<name>" for every file of the configuration folder (no
// sub-folders, hidden files too), then the root's "standard*.vrt" and "standard*.vre", deflated.
// The archive is written under a temporary name and takes its place only when complete; it holds
// the passwords file, so only its owner may read it.
void WriteConfigBackup(const QString& root, const QString& archive);
// Checks every entry of the archive before writing any file, then writes each file whole. Entries
// whose path would leave the root (".." components, absolute names, symbolic links) are skipped
// and reported through `skipped`. Raises on an unreadable or damaged archive.
void RestoreConfigBackup(const QString& archive, const QString& root,
                         const std::function<void(const QString& entry)>& skipped = {});

class TBackupRestoreConfigPageForm : public TBaseConfigPageForm {
 public:
  TBackupRestoreConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  void BackupClick();
  void RestoreClick();

 private:
  QString RootFolder() const;

  QPushButton* btnBackupConfig;
  QPushButton* btnRestoreConfig;
};

}  // namespace velora
