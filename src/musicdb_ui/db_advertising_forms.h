// The station's advertising settings: the dialog that edits the blocks of the configuration kept
// as the station value "AdvertisingConfig", and the dialog of the hour template position that
// places one of those blocks.
#pragma once

#include "musicdb/db_advertising.h"
#include "musicdb_ui/base_db_form.h"
#include "musicdb_ui/db_template_item_forms.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTimeEdit;

namespace velora {

// An hour template position that places an advertising block: the block is chosen from the
// station's configuration.
class TAdvertisingDBTemplateItemConfigForm : public TBaseDBTemplateItemConfigForm {
 public:
  TAdvertisingDBTemplateItemConfigForm(QWidget* owner, Ref<IInstanceData> instance, Ref<IInterface> object,
                                       void* data, const TClassInfo& info = ClassInfo());
  static const TClassInfo& ClassInfo();

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QComboBox* cbBlock_;
};

// "Advertising Settings": the blocks of the station's advertising configuration. Changes need an
// Administrator; below, everything shows but nothing changes. A stored configuration that cannot
// be read opens read-only too, so that the defaults shown in its place are never stored over it.
class TDBAdvertisingSettingsForm : public TBaseDBForm {
 public:
  TDBAdvertisingSettingsForm(QWidget* owner, Ref<TBaseDBConnection> database, Ref<IInstanceData> instance);
  static const TClassInfo& ClassInfo();

  const TDBAdvertisingConfig& Config() const { return fConfig; }
  // Whether the stored value could not be read.
  bool StoredValueInvalid() const { return fStoredInvalid; }
  // The configuration as JSON text into the station value "AdvertisingConfig".
  void Apply();
  // Errors are raised; a file that fails leaves the configuration as it was.
  void Import(const QString& iFileName);
  void Export(const QString& iFileName);

 private:
  bool CanChange() const { return fAdmin && !fStoredInvalid; }
  int FocusedBlock() const;  // 1..count; 0 for none
  void Refresh();
  void UpdateEnabled();
  void ShowBlock();
  void StoreBlock();
  void ShowBlockRows();
  void BlockCountChanged(int iCount);
  void ShowColor(TColor iColor);
  void ChooseColor(int iIndex);
  void ReferenceChanged(TDBItemReferenceField* iField);
  void ConfigureClick();
  void ImportClick();
  void ExportClick();

  TDBAdvertisingConfig fConfig;
  bool fAdmin = false;
  bool fStoredInvalid = false;
  bool fFilling = false;
  QSpinBox* edBlockCount_;
  QListWidget* lbBlocks_;
  QWidget* pcDetails_;
  QLineEdit* edName_;
  QComboBox* cbSource_;
  QPushButton* btnConfigure_;
  QSpinBox* edRegionCount_;
  TDBItemReferenceField* fOpener;
  TDBItemReferenceField* fCloser;
  QLineEdit* edAlias_;
  QTimeEdit* dtpProjectedTime_;
  QLineEdit* edContainerArtist_;
  QLineEdit* edContainerTitle_;
  QComboBox* cbContainerType_;
  QComboBox* cbContainerColor_;
  QCheckBox* cbAlwaysContainer_;
  QComboBox* cbAutoFill_;
  TDBItemReferenceField* fFiller;
  QPushButton* btnOk_;
  QPushButton* btnApply_;
  QPushButton* btnImport_;
};

}  // namespace velora
