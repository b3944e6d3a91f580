/*
 * Supplies the two static descriptions of the cart wall module, its class info and its module
 * class, both built on first call and then shared.
 */
#include "playout/vt_cartwall_module.h"

namespace velora {

const TClassInfo& TVTCartwallModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TVTCartwallModule>(
      {ClassIDAttribute(QStringLiteral("VTCartwall")),
       ClassDescriptionAttribute(QStringLiteral("Voice Tracking Cartwall"))});
  return info;
}

const TModuleClass& TVTCartwallModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TVTCartwallModule>({});
  return cls;
}

}  // namespace velora
