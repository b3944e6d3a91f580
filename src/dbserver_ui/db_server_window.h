// The database server's window (role "dbserver"): the settings of the slot that serves the one
// database the program was started with, the user management of its sign-in store and its log.
// The slot's settings live in the category "dbserver", section "Database <unique ID>".
#pragma once

#include <QMainWindow>
#include <memory>

#include "application/module.h"
#include "dbserver/db_server_slot.h"
#include "gui/gui_main_window.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSystemTrayIcon;

namespace velora {

class TMessageQueue;

class TDBServerMainForm : public QMainWindow {
  Q_OBJECT
public:
  TDBServerMainForm(Ref<IInstanceData> iInstance, Ref<ILocalDBConnection> iDatabase, QWidget* iParent = nullptr);
  ~TDBServerMainForm() override;

  // The configuration section of the served database.
  QString Section() const;
  TDBServerSlot& Slot() { return *fSlot; }
  // The permission callback of the user management.
  bool EditPermissions(QWidget* iForm, QString& ioPermissions);
  // Opens the user management (modal).
  void ManageUsers();
  // The hash rounds of passwords set in the user management (tests lower them).
  int PasswordRounds = kPasswordRounds;

protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void ShowSettings();
  void SaveConfig();
  void UpdateState();
  void AppendLog(const QString& iLine);
  void PortEdited(QLineEdit* iEdit, bool iSSL);
  void ChooseFile(QLineEdit* iEdit);

  Ref<IInstanceData> fInstance;
  Ref<ILocalDBConnection> fDatabase;
  Ref<TDBServerSlot> fSlot;
  std::unique_ptr<TMessageQueue> fQueue;
  QCheckBox* fEnabled;
  QLabel* fState;
  QLabel* fFingerprint;
  QGroupBox *fServerGroup, *fSSLGroup;
  QComboBox* fMode;
  QLineEdit *fPort, *fSSLPort, *fCertificate, *fKey, *fRootCertificate;
  QPlainTextEdit* fLog;
  QSystemTrayIcon* fTray = nullptr;
  bool fLoading = false;
};

class TDBServerMainWindow : public TGuiMainWindow {
public:
  TDBServerMainWindow(QString iRootFolder, QString iMode, QString iIconText, QString iInstanceName);
  static const TMainWindowClass& WindowClass();

protected:
  void RunWindow(const Ref<IStrings>& iArguments) override;
};

// "DBServer": the configuration-kept user with its form, and the window of the role "dbserver".
class TDBServerModule : public TModule {
public:
  using TModule::TModule;
  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TModuleClass& ModuleClass();
};

}  // namespace velora
