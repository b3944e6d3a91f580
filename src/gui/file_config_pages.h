// The pages of how files become items and how audio is prepared: file import options with the
// default item type and the central sidecar folder, file management (caching and write
// protection), hook defaults with the hook repository files, the external audio editor, automatic
// cue detection and normalization.
#pragma once

#include <array>

#include "gui/config_page_form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTableWidget;

namespace velora {

class TFileImportConfigPageForm : public TBaseConfigPageForm {
 public:
  TFileImportConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void Save() override;
  void SavePermanently() override;

 private:
  QListWidget* clbFileImportOptions;
  QComboBox* cbDefaultItemType;
  QLineEdit* edVMDFolder;
};

class TFileManagementConfigPageForm : public TBaseConfigPageForm {
 public:
  TFileManagementConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void Save() override;
  void SavePermanently() override;

 private:
  void EnableGroups();
  QCheckBox* cbFileManagementEnabled;
  QGroupBox* gbSettings;
  QGroupBox* gbOptions;
  QSpinBox* seMemoryFileLimit;
  QListWidget* clbFileManagementOptions;
};

class THookConfigPageForm : public TBaseConfigPageForm {
 public:
  THookConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void SavePermanently() override;

 private:
  std::array<QLineEdit*, 4> fDefaults{};
  QTableWidget* vleRepository;
};

class TAudioEditorConfigPageForm : public TBaseConfigPageForm {
 public:
  TAudioEditorConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void Save() override;
  // The file dialog's filter: every file, since Linux programs carry no extension of their own.
  static QString ExecutableFilter();

 private:
  QLineEdit* edExecutable;
  QLineEdit* edParameters;
};

class TAutoCueConfigPageForm : public TBaseConfigPageForm {
 public:
  TAutoCueConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void SavePermanently() override;

 private:
  std::array<QCheckBox*, 3> fEnabled{};
  std::array<QSpinBox*, 3> fThreshold{};
  QCheckBox* cbMaxFadeLength;
  QSpinBox* seMaxFadeLength;
};

class TNormalizationConfigPageForm : public TBaseConfigPageForm {
 public:
  TNormalizationConfigPageForm(QWidget* owner, Ref<IInstanceData> instance, bool runtime);
  static const TClassInfo& ClassInfo();
  static QString GetPath();
  void SavePermanently() override;

 private:
  QLineEdit* edPeakTargetLevel;
};

}  // namespace velora
