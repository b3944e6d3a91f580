/*
 * Builds the module's two static descriptions: its class information, with id and description
 * text, and its declaration, which lists two hot-key remote kinds offered under the IRemote id and
 * eleven configuration forms. Each is built on the first call and then shared, so the returned
 * references stay valid for later callers.
 */
#include "remotes_ui/remotes_gui_module.h"

#include "gui/core_config_pages.h"
#include "remotes_ui/board_forms.h"
#include "remotes_ui/console_forms.h"
#include "remotes_ui/hotkey_remotes.h"
#include "remotes_ui/midi_forms.h"
#include "remotes_ui/remote_forms.h"

namespace velora {

const TClassInfo& TRemotesGUIModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TRemotesGUIModule>(
      {ClassIDAttribute(QStringLiteral("RemotesGUI")),
       ClassDescriptionAttribute(QStringLiteral("Remote control hot keys and dialogs"))});
  return info;
}

const TModuleClass& TRemotesGUIModule::ModuleClass() {
  // Both hot-key kinds are offered under this one interface id. A form is declared by naming its
  // type in the list below, so its header has to be included above.
  const QString remote = QString::fromLatin1(IRemote::IID);
  // The TCP form base is no kind's form: no module registers it.
  static const TModuleClass cls = TModuleClass::Declare<TRemotesGUIModule>(
      {ProvidesClassAttribute<THotkeyRemote>(remote, 0), ProvidesClassAttribute<TSystemHotkeyRemote>(remote, 0),
       ConfigFormAttribute<TBaseHotkeyRemoteConfigForm>(), ConfigFormAttribute<TBaseComPortRemoteConfigForm>(),
       ConfigFormAttribute<TMorvakRemoteConfigForm>(), ConfigFormAttribute<TPelloxRemoteConfigForm>(),
       ConfigFormAttribute<TK8055RemoteConfigForm>(), ConfigFormAttribute<TIOWarriorRemoteConfigForm>(),
       ConfigFormAttribute<TJoystickRemoteConfigForm>(), ConfigFormAttribute<TMidiRemoteConfigForm>(),
       ConfigFormAttribute<TMidiCommandConfigForm>(), ConfigFormAttribute<TBrenvoRemoteConfigForm>(),
       ConfigFormAttribute<TTessikRemoteConfigForm>()});
  return cls;
}

}  // namespace velora
