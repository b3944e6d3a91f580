// The set-up forms of music database connections: the form every database has (custom caption),
// the common form of the music database connections (login, station, database ID, options,
// playlist cache), the form of the connections that run their backend in this process (schema
// check and upgrade, maintenance) and the single-file form. The forms talk to the database before
// the connection is saved, through a connection or backend built from what is typed in the form.
#pragma once

#include <map>

#include "gui/config_form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

namespace velora {

class IDBBackend;
class IPersistentArray;
class ISQLConnection;
class TBaseDBConnection;

class TBaseDatabaseConfigForm : public TBaseConfigForm {
 public:
  TBaseDatabaseConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                          void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  // A page of the form, inserted before the "Advanced" page.
  QWidget* AddPage(const char* name, const QString& caption);
  // A group box with a form layout at the end of a page.
  QGroupBox* AddGroup(QWidget* page, const char* name, const QString& caption);
  void DoLoad() override;
  void DoSave() override;

  QTabWidget* pcConfig_;
  QWidget* tsAdvanced_;
  QLineEdit* edCustomCaption_;
};

class TBaseDBConfigForm : public TBaseDatabaseConfigForm {
 public:
  TBaseDBConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                    void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

  // A backend of the form's kind on the typed settings; the setup login where the form has one
  // and iUseSetupLogin is set, else the default login.
  virtual Ref<IDBBackend> CreateTestBackend(bool iUseSetupLogin) = 0;
  virtual Ref<ISQLConnection> CreateSetupConnection(bool iUseSetupLogin) = 0;

  virtual void TestLoginClick();
  void SelectStationClick();
  // Reads the storages over the default login; on failure the rows stay the override entries.
  void RetrieveStoragesClick();
  // The override dialog for a row of the storage list (what a double-click opens).
  void EditStorageRow(int iRow);

 protected:
  Ref<TBaseDBConnection> Connection() const;
  void DoLoad() override;
  void DoSave() override;
  void CanSave(bool& allow) override;
  // The database ID over the default login's backend (Yes in the database-ID question).
  virtual void RetrieveDatabaseID();
  // Shows a failure of a button's work as it comes.
  void ShowError(const std::exception& e);
  // One row per retrieved storage (its name), or without them one per override entry (its ID).
  void FillStorageRows();

  QWidget* tsConnection_;
  QWidget* tsSettings_;
  QGroupBox* gbDefaultLogin_;
  QLineEdit* edUser_;
  QLineEdit* edPassword_;
  QPushButton* btnTestLogin_;
  QGroupBox* gbPlaylistCache_;
  QSpinBox* edPlaylistCacheHours_;
  QSpinBox* edPlaylistCacheInterval_;
  QLineEdit* edDatabaseID_;
  QListWidget* clbOptions_;
  QLineEdit* edStation_;
  QPushButton* btnSelectStation_;
  QWidget* tsStorageRedirection_;
  QTreeWidget* vstStorages_;
  // The connection's three location lists by storage ID, edited here and written back on save.
  std::map<QString, QString> fOverrideLocations, fBackupLocations, fCacheLocations;
  // The storages of the last successful retrieval, or none.
  Ref<IPersistentArray> fStorages;
};

class TBaseLocalDBConfigForm : public TBaseDBConfigForm {
 public:
  TBaseLocalDBConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                         void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

  Ref<IDBBackend> CreateTestBackend(bool iUseSetupLogin) override;
  // Opens the connection with the default login first, so that a login that works on a
  // database that is not set up yet can be told from a wrong login.
  void TestLoginClick() override;
  void CheckNowClick();
  void UpgradeClick();

 protected:
  void DoLoad() override;
  void DoSave() override;
  // The schema version the form last read (0 before "Check now").
  int fCurrentVersion = 0;
  // Runs one maintenance statement after the operator agreed; iDays: the age limit (or -1).
  void PerformMaintenance(const QString& iSQL, int iDays);
  // The upgrade over the setup login; the single-file form backs the file up first.
  virtual bool BeforeUpgrade() { return true; }
  virtual void AfterUpgrade() {}

  QString fDBType;
  QLabel* lblUpgradeRequired_;
  QLabel* lblUpgradeCurrent_;
  QPushButton* btnCheckNow_;
  QPushButton* btnUpgrade_;
  QLineEdit* edExtraConnectionOptions_;
  QWidget* tsMaintenance_;
  QWidget* tsUpgrade_;
  QSpinBox* edPlaylistsMaxAge_;
  QSpinBox* edHistoryMaxAge_;
};

class TDBLiteConfigForm : public TBaseLocalDBConfigForm {
 public:
  TDBLiteConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                    void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);

  Ref<ISQLConnection> CreateSetupConnection(bool iUseSetupLogin) override;
  // The two file buttons with the file already chosen (the dialogs ask for it otherwise).
  void OpenExisting(const QString& iFilename);
  void CreateNew(const QString& iFilename);
  // The converter with the current file as input; its output becomes the form's file.
  void ConvertUnicodeClick();

 protected:
  void DoLoad() override;
  void DoSave() override;
  bool BeforeUpgrade() override;
  void FilenameChanged();
  void ShowFileWarnings();

  QLineEdit* edFilename_;
  QComboBox* cbSynchronousMode_;
  QPushButton* btnConvertUnicode_;
};

class TDBProConfigForm : public TBaseLocalDBConfigForm {
 public:
  TDBProConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                   void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);

  Ref<ISQLConnection> CreateSetupConnection(bool iUseSetupLogin) override;
  void TestSetupLoginClick();
  void InitialSetupClick();
  void CreateRolesClick();
  void SetPermissionsClick();

 protected:
  void DoLoad() override;
  void DoSave() override;
  void RetrieveDatabaseID() override;
  void AfterUpgrade() override;
  void SetupLoginChanged();
  // The section of the setup login in the category "preferences".
  QString SetupSection() const;

  QString fSQLListRoles, fSQLCreateRole, fPermissionsFile;
  QLineEdit* edHostname_;
  QLineEdit* edDatabase_;
  QLineEdit* edSetupUser_;
  QLineEdit* edSetupPassword_;
  QCheckBox* cbSaveSetupPassword_;
  QCheckBox* cbSetupLoginIsDefaultLogin_;
  QWidget* tsSecurity_;
};

class TDBProPGConfigForm : public TDBProConfigForm {
 public:
  TDBProPGConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                     void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);
};

class TDBProMSSQLConfigForm : public TDBProConfigForm {
 public:
  TDBProMSSQLConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                        void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);
};

class TDBProMySQLConfigForm : public TDBProConfigForm {
 public:
  TDBProMySQLConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                        void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();
  static int SupportsObject(const TClassInfo& info, const Ref<IInterface>& object);
};

// Whether the file lies on a network file system (NFS, SMB/CIFS, sshfs and the like), where
// SQLite's locking cannot be trusted.
bool IsOnNetworkFileSystem(const QString& iFilename);

}  // namespace velora
