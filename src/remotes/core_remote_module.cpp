/*
 * Describes the module and the classes it offers, each description built on the first call and
 * shared afterwards.
 */
#include "remotes/core_remote_module.h"

#include "remotes/core_remote_script_plugin.h"
#include "remotes/io_warrior.h"
#include "remotes/joystick.h"
#include "remotes/k8055.h"
#include "remotes/serial_remote.h"

namespace velora {

const TClassInfo& TCoreRemoteModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TCoreRemoteModule>(
      {ClassIDAttribute(QStringLiteral("CoreRemote")),
       ClassDescriptionAttribute(QStringLiteral("Core remote mechanisms"))});
  return info;
}

const TModuleClass& TCoreRemoteModule::ModuleClass() {
  const QString remote = QString::fromLatin1(IRemote::IID);
  // Each entry pairs a class with the interface it is offered under: the four remotes under
  // IRemote, the script plug-in under IScriptPlugin. A further remote kind needs its own entry
  // here to be offered by this module.
  static const TModuleClass cls =
      TModuleClass::Declare<TCoreRemoteModule>(
      {ProvidesClassAttribute<TJoystickRemote>(remote, 0), ProvidesClassAttribute<TSerialRemote>(remote, 0),
       ProvidesClassAttribute<TK8055Remote>(remote, 0), ProvidesClassAttribute<TIOWarriorRemote>(remote, 0),
       ProvidesClassAttribute<TCoreRemoteScriptPlugin>(QString::fromLatin1(IScriptPlugin::IID), 0)});
  return cls;
}

}  // namespace velora
