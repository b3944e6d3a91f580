#include "model/core_module.h"

#include "model/action_list.h"
#include "model/standard_attributes.h"

namespace velora {

Ref<IActionList> TCoreBuiltInKinds::CreateActionList(const Ref<IInstanceData>& iInstance) {
  return CreateObject<TActionList>(iInstance);
}

Ref<IStandardAttributeList> TCoreBuiltInKinds::CreateStandardAttributeList(
    const Ref<IInstanceData>& iInstance) {
  return CreateObject<TStandardAttributeList>(iInstance);
}

const TClassInfo& TCoreModule::ClassInfo() {
  static const TClassInfo info =
      TClassInfo::Make<TCoreModule>({ClassIDAttribute(QStringLiteral("Core"))});
  return info;
}

const TModuleClass& TCoreModule::ModuleClass() {
  static const TModuleClass cls =
      TModuleClass::Declare<TCoreModule>({ProvidesBuiltInKindsAttribute<TCoreBuiltInKinds>()});
  return cls;
}

}  // namespace velora
