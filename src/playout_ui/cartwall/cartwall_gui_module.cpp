/*
 * Registration runs in one pass: Initialize looks for the cart wall module in the instance and,
 * when it is there, walks a static table of form attributes and gives each entry's ID, a new
 * adapter and its priority to the instance's factory. The table is built at first use and shared
 * by later calls.
 */
#include "playout_ui/cartwall/cartwall_gui_module.h"

#include "application/factory.h"
#include "application/standard_actions.h"
#include "gui/core_config_pages.h"
#include "playout/cartwall_module.h"
#include "playout_ui/cartwall/cart_settings_forms.h"

namespace velora {

namespace {

// The forms, registered only beside the cart wall module that owns what they edit.
const std::vector<TModuleAttribute>& CartwallForms() {
  static const std::vector<TModuleAttribute> forms = {
      ConfigFormAttribute<TCartwallTriggerConfigForm>(),
      ConfigFormAttribute<TBaseCartwallItemConfigForm>(),
      ConfigFormAttribute<TAudioCartwallItemConfigForm>(),
      ProvidesFormAttribute(
          QString::fromLatin1(IID_IEditPlaylistItemPageAdapter),
          [] {
            return Ref<IFactoryClass>(
                CreateEditPlaylistItemPageAdapter<TCartwallPageEditPlaylistItemPageForm>());
          },
          0)};
  return forms;
}

}  // namespace

const TClassInfo& TCartwallGUIModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCartwallGUIModule>(
      {ClassIDAttribute(QStringLiteral("CartwallGUI")),
       ClassDescriptionAttribute(QStringLiteral("Cartwall dialogs"))});
  return info;
}

const TModuleClass& TCartwallGUIModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TCartwallGUIModule>({});
  return cls;
}

// The base class starts first. The lookup happens just once, so the cart wall module must already
// be findable by then: a null result returns early and nothing here tries again later.
void TCartwallGUIModule::Initialize() {
  TModule::Initialize();
  if (!GetModule<ICartwallModule>(GetInstance(), false)) return;
  IFactory& factory = FactoryOf(GetInstance());
  for (const TModuleAttribute& form : CartwallForms())
    factory.RegisterClass(form.ID, form.CreateAdapter(), form.Priority);
}

}  // namespace velora
