// Code that a configuration makes the program load into its own process: plug-in libraries named
// by path or identifier. Settings that the user brings in from elsewhere (an imported list file)
// may name such files; they are shown to the user before any of them is loaded, and nothing is
// loaded without a yes. The question goes to whatever answers IExternalCodeConsent (the GUI);
// where nothing does (a program without windows), the files are not loaded and a warning names
// them.
#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "application/actions.h"
#include "application/config_object_list.h"
#include "framework/config_string_list.h"
#include "framework/instance_data.h"

namespace velora {

// A list of configuration objects whose members may load code.
class IExternalCodeList : public virtual IInterface {
public:
  static constexpr const char* IID = "{7D7857C2-CBFB-4E7F-91ED-2235387B895D}";
  // The code files that the member stored as `iEntry` ("Type=<class>" first) would load; empty
  // when it loads none.
  virtual QStringList ExternalCodeOf(const Ref<IConfigValues>& iEntry) = 0;
};

// The user's answer (a module offers it: the GUI asks in a confirmation box).
class IExternalCodeConsent : public virtual IInterface {
public:
  static constexpr const char* IID = "{16BDBDDC-6334-4173-8B01-0580E520FCFF}";
  // Whether the code files named by the imported configuration `iSource` may be loaded.
  virtual bool AllowExternalCode(const QString& iSource, const QStringList& iFiles) = 0;
};

// The user's answer about actions that a file from elsewhere would run (a playlist or cart wall
// page whose items or triggers carry actions not saved on this machine): a module offers it, the
// GUI asks.
class IExternalActionsConsent : public virtual IInterface {
public:
  static constexpr const char* IID = "{6B0E35D8-1F47-4A92-B3C6-E05A7D21C98F}";
  // Whether the actions (their captions) of the file `iSource` may run.
  virtual bool AllowExternalActions(const QString& iSource, const QStringList& iActions) = 0;
};

// Whether the actions of the file `iSource` that were not made on this machine may run: the
// user's answer, or no where nothing can ask; then the warning "Actions in %s that were not saved
// on this machine were left disabled: %s" names the file and the actions.
bool ApproveExternalActions(const Ref<IInstanceData>& iInstance, const QString& iSource, const QStringList& iActions);

// The action lists read from the file `iSource` (a playlist or page file): those saved on this
// machine run; the others are disabled at once (the question may take a while, and the file's
// items can be played meanwhile) and enabled only when ApproveExternalActions allows them, which
// then records them as this machine's. No lock may be held: the user may be asked.
void ApproveFileActions(const Ref<IInstanceData>& iInstance, const QString& iSource,
                        const std::vector<Ref<IActionList>>& iLists);
// ApproveFileActions in its two steps, for a caller that holds the foreign lists back under its
// own lock (so that nothing runs them in between) and asks once it has released it.
struct TForeignActionLists {
  std::vector<std::pair<Ref<IActionList>, QString>> lists;  // with their keys
  QStringList captions;
};
TForeignActionLists HoldForeignActions(const Ref<IInstanceData>& iInstance, const std::vector<Ref<IActionList>>& iLists);
void ApproveHeldActions(const Ref<IInstanceData>& iInstance, const QString& iSource, const TForeignActionLists& iHeld);
// Records the enabled lists among `iLists`, just saved to a file on this machine, as this
// machine's: read back from a file, they run.
void RecordSavedActions(const Ref<IInstanceData>& iInstance, const std::vector<Ref<IActionList>>& iLists);

// The entries of the configuration `iConfig`, imported from `iSource` into a list like `iList`,
// that may be made: all of them when none names code or the user allows the files; otherwise
// those that name none, and the warning "Plug-in files of the imported configuration %s were not
// loaded: %s" names the files left out.
Ref<IConfigValuesList> ApproveImportedConfig(const Ref<IInstanceData>& iInstance, const QString& iSource,
                                             const Ref<IConfigObjectList>& iList,
                                             const Ref<IConfigValuesList>& iConfig);

}  // namespace velora
