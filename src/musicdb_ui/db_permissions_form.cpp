/*
 * Builds the form for a set of music database permissions and moves its values between controls
 * and object. User level and stations are tied to fields by name, while the general permissions,
 * being a set, are carried over in DoLoad and DoSave.
 */
#include "musicdb_ui/db_permissions_form.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "framework/translate.h"
#include "gui/check_list_sets.h"
#include "gui/config_page_controls.h"
#include "gui/sign_in_forms.h"
#include "musicdb/db_permissions.h"

namespace velora {

// The attribute names the object interface this form supports, IDBPermissions, and the description
// is built once at the first call.
const TClassInfo& TDBPermissionsConfigForm::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBPermissionsConfigForm, TBaseConfigForm>(
      {SupportsObjectAttribute<IDBPermissions>()});
  return info;
}

TDBPermissionsConfigForm::TDBPermissionsConfigForm(QWidget* owner, Ref<IInstanceData> instance,
                                                   Ref<IInterface> object, void* data,
                                                   const TClassInfo& info)
    : TBaseConfigForm(owner, std::move(instance), std::move(object), data, info) {
  setWindowTitle(Tr("Edit Permissions"));
  QWidget* panel = MainPanel();
  auto* general = Named(new QGroupBox(Tr("General Settings"), panel), "gbGeneralSettings");
  auto* generalLayout = new QFormLayout(general);
  cbUserLevel_ = Named(new QComboBox(general), "cbUserLevel");
  // The levels in their order, so that an entry's index is the level's ordinal.
  cbUserLevel_->addItems(TEnum<TDBUserLevel>::Captions());
  generalLayout->addRow(Tr("User Level:"), cbUserLevel_);
  MainLayout()->addWidget(general);

  auto* permissions =
      Named(new QGroupBox(Tr("General Permissions"), panel), "gbGeneralPermissions");
  auto* permissionsLayout = new QVBoxLayout(permissions);
  clbGeneralPermissions_ =
      EnumCheckList<TDBGeneralPermission>(permissions, "clbGeneralPermissions", {});
  AttachCheckListBoxPopupMenu(clbGeneralPermissions_);
  permissionsLayout->addWidget(clbGeneralPermissions_);
  MainLayout()->addWidget(permissions);

  auto* stations =
      Named(new QGroupBox(Tr("Permitted Stations (empty = all)"), panel), "gbStations");
  auto* stationsLayout = new QVBoxLayout(stations);
  edStations_ = Named(new QLineEdit(stations), "edStations");
  stationsLayout->addWidget(edStations_);
  MainLayout()->addWidget(stations);
  MainLayout()->addStretch(1);

  // These pairs tie a control to the field of that name. The check list has no pair here, which is
  // why both overrides below are needed.
  fLinkedControls.push_back({cbUserLevel_, QStringLiteral("UserLevel")});
  fLinkedControls.push_back({edStations_, QStringLiteral("Stations")});
}

// Ticks the boxes from the object's set after the base class has done its own loading. An object
// that is not a permission set leaves the list as it is.
void TDBPermissionsConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  if (auto permissions = std::dynamic_pointer_cast<IDBPermissions>(fObject))
    TGUIEnumSet<TDBGeneralPermission>::ToCheckListBox(clbGeneralPermissions_,
                                                      permissions->GetGeneralPermissions());
}

// The reverse of DoLoad: the ticked boxes are collected into a new set that replaces the object's
// general permissions as a whole, so unticking a box takes that permission away.
void TDBPermissionsConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  if (auto permissions = std::dynamic_pointer_cast<IDBPermissions>(fObject))
    permissions->SetGeneralPermissions(
        TGUIEnumSet<TDBGeneralPermission>::FromCheckListBox(clbGeneralPermissions_));
}

}  // namespace velora
