// The page that takes over the configuration of an older installation: the configuration folder,
// the old default template, playlists and event lists of the root, and the single-file databases
// that lived in the old data folder are copied over the current root. It keeps no settings of its
// own; after a successful import the dialog closes, since the configuration in memory no longer
// matches the files.
#pragma once

#include <functional>

#include "gui/config_page_form.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace velora {

// Whether a file (path relative to the old root, "/" or "\" separated) belongs to the copy: the
// configuration folder, "standard.vrt", "standard<n>.vrp" and "standard<n>.vre".
bool IsUpgradeConfigFile(const QString& relative);
// The files to copy from `source`, relative to it: its configuration files, then the single-file
// databases its "config/database.ini" keeps in its data folder. A database name that would leave
// the data folder is not taken and goes to `refused`.
QStringList UpgradeFileList(const QString& source,
                            const std::function<void(const QString&)>& refused = {});
// The release folders beside the current root: every entry of `baseFolder` named like "6.2" whose
// path is not `currentRoot`, as name and full path.
std::vector<std::pair<QString, QString>> OlderVersionFolders(const QString& baseFolder,
                                                             const QString& currentRoot);

class TUpgradeConfigPageForm : public TBaseConfigPageForm {
 public:
  TUpgradeConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();

  // The folder the older versions are looked for in (the shared application data folder's
  // product folder unless set).
  void SetBaseFolder(const QString& folder) { fBaseFolder = folder; }
  void ListOlderVersions();
  void BrowseClick();
  void ImportClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QString fBaseFolder;
  QTreeWidget* lvOldVersions;
  QLineEdit* edUpgradeFolder;
  QPushButton* btnBrowse;
  QPushButton* btnUpgradeStart;
};

}  // namespace velora
