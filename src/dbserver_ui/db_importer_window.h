// The database auto importer's windows: the page that lists a database's watched folders, the
// form of one folder, and the main window of the role "dbimporter" with its status list, its log
// and the folder page, kept in the notification area while it works unattended.
#pragma once

#include <QMainWindow>
#include <memory>

#include "application/module.h"
#include "dbserver_ui/db_importer.h"
#include "gui/config_form.h"
#include "gui/gui_main_window.h"
#include "gui/list_config_pages.h"
#include "gui/list_tree_views.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTreeWidget;

namespace velora {

class TDBImporterFolderConfigForm : public TBaseConfigForm {
public:
  // `data`: the TBaseDBConnection whose folders and storages the form offers.
  TDBImporterFolderConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object, void* data);
  static const TClassInfo& ClassInfo();
  // Before a new folder joins the list: the directory it watches. False (nothing added) when the
  // chooser is cancelled.
  static bool PreConfigureObject(const Ref<IInstanceData>& instance, const Ref<IInterface>& object, void* data);

  void BrowseClick();
  void EditSettingsClick();

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  TBaseDBConnection* fDatabase;
  Ref<IDBImporterFolder> fFolder;
  Ref<IDBImportSettings> fSettings;  // the working copy "Edit..." changes
  QLineEdit* edFolder_;
  QComboBox* cbDBFolder_;
  QListWidget* clbImportTasks_;
  QCheckBox* cbOverride_;
  QPushButton* btnEdit_;
};

class TDBImporterFolderListTreeView : public TConfigObjectListTreeView {
public:
  TDBImporterFolderListTreeView(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  QString GetNodeText(const TListTreeNode& node, int column) const override;

protected:
  void SetupColumns() override;
};

// The folder list page; every folder form gets the database as its data.
class TEditDBImporterFoldersForm : public TConfigObjectListConfigPageForm {
public:
  TEditDBImporterFoldersForm(QWidget* owner, TBaseDBConnection* iDatabase, bool iRuntime, Ref<IInstanceData> instance);
};

class TDBImporterMainForm : public QMainWindow {
  Q_OBJECT
public:
  TDBImporterMainForm(Ref<IInstanceData> iInstance, Ref<TBaseDBConnection> iDatabase, QWidget* iParent = nullptr);
  ~TDBImporterMainForm() override;

  TDBImporterMonitor& Monitor() { return *fMonitor; }
  const Ref<TDBImporterFolderList>& Folders() const { return fFolders; }
  TEditDBImporterFoldersForm* FoldersPage() const { return fFoldersPage; }
  void SaveConfig();

protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void AppendLog(const QString& iLine);
  void ShowStatus();
  void LogFileEdited();
  void BrowseLogFile();
  void RestoreFromTray();

  Ref<IInstanceData> fInstance;
  Ref<TBaseDBConnection> fDatabase;
  Ref<TDBImporterFolderList> fFolders;
  TEditDBImporterFoldersForm* fFoldersPage;
  std::unique_ptr<TDBImporterMonitor> fMonitor;
  QTreeWidget* lvStatus_;
  QPlainTextEdit* memLog_;
  QLineEdit* edLogfile_;
  QSystemTrayIcon* fTray = nullptr;
};

class TDBImporterMainWindow : public TGuiMainWindow {
public:
  TDBImporterMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName);
  static const TMainWindowClass& WindowClass();

protected:
  void RunWindow(const Ref<IStrings>& iArguments) override;
};

// "DBImporter" (hidden): the watched folder with its form, and the window of the role "dbimporter".
class TDBImporterModule : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
};

}  // namespace velora
