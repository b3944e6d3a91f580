// The pages of instance-wide values: the configuration and shutdown passwords, the system log
// file, the runtime features, the global options, the general settings (fade and End Mon
// durations, process priority, recycle bin size, custom text export format, icon folder), and
// two read-only views: the data folders and the loaded modules.
#pragma once

#include "gui/config_page_form.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace velora {

class TPasswordsConfigPageForm : public TBaseConfigPageForm {
 public:
  TPasswordsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void Save() override;

 private:
  QLineEdit* edConfigPassword;
  QLineEdit* edShutdownPassword;
};

class TSystemLogConfigPageForm : public TBaseConfigPageForm {
 public:
  TSystemLogConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void SavePermanently() override;

 private:
  QLineEdit* edFilename;
  QListWidget* clbLogFileCategories;
};

class TFeaturesConfigPageForm : public TBaseConfigPageForm {
 public:
  TFeaturesConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void SavePermanently() override;

 private:
  QListWidget* clbFeatures;
};

class TOptionsConfigPageForm : public TBaseConfigPageForm {
 public:
  TOptionsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void Save() override;
  void SavePermanently() override;

 private:
  QListWidget* clbGlobalOptions;
};

class TSettingsConfigPageForm : public TBaseConfigPageForm {
 public:
  TSettingsConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void Save() override;
  void SavePermanently() override;

 private:
  QSpinBox* seFadeOutDuration;
  QSpinBox* seEndMonDuration;
  QComboBox* cbPriorityClass;
  QSpinBox* seRecycleBinSize;
  QLineEdit* edCustomTextPlaylistExportFormat;
  QLineEdit* edIconFolder;
};

class TDataFoldersConfigPageForm : public TBaseConfigPageForm {
 public:
  TDataFoldersConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
};

class TModulesConfigPageForm : public TBaseConfigPageForm {
 public:
  TModulesConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
};

}  // namespace velora
