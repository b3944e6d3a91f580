// "Scripting": the module that makes scripts available in an instance. It gives the factory the
// shared script API and the background scripts' event plug-in, the run-script action and the
// script database; keeps the background scripts; runs script files on request (RunScript) and runs
// the remote command "RUNSCRIPT <file>" on its own message thread, one after the other.
//
// Only files in the folders of script_folders.h run. A script run has no time limit (it is the
// administrator's own program), but the module's end stops every run still going, so the program
// ends within two seconds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "application/module.h"
#include "application/standard_actions.h"
#include "framework/exception.h"
#include "model/standard_action_kinds.h"

namespace velora {

class INotificationScriptList;

namespace scripting {

// A script that lies outside the folders scripts may run from; the refusal is logged already.
class EScriptOutsideFolders : public Exception {
public:
  using Exception::Exception;
  QString ClassName() const override { return QStringLiteral("EScriptOutsideFolders"); }
};

class TScriptingModule : public TModule, public virtual IScriptingModule {
public:
  using TModule::TModule;
  ~TScriptingModule() override;
  static const TClassInfo& ClassInfo();
  static const TModuleClass& ModuleClass();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }

  // Registers the classes, makes the "Scripts" folder, listens to remote commands and loads the
  // background scripts.
  void Initialize() override;
  // Frees the background scripts, stops listening and stops every script run still going.
  void Finalize() override;

  // Resolves the name (script_folders.h), refuses a file outside the allowed folders (logged,
  // EScriptOutsideFolders), then loads, compiles and runs it on the calling thread. iParameters is
  // accepted and not used. Errors are raised.
  void RunScript(const QString& iFilename, const QString& iParameters,
                 const Ref<IInterface>& iCurrentPlaylist) override;
  bool IsScriptAllowed(const QString& iFilename) override;
  void AllowScriptFolder(const QString& iFilename) override;

  // The background scripts; empty before Initialize and after Finalize.
  Ref<INotificationScriptList> GetNotificationScripts();

protected:
  std::unique_ptr<TMessageQueue> CreateMessageQueue() override;
  // A command's script runs without the module's lock: the module stays reachable meanwhile, and
  // its end can stop the script.
  bool TryLockForMessage() override { return true; }
  void UnlockAfterMessage() override {}
  void HandleMessage(const Ref<IBaseMessage>& message) override;

private:
  bool fObservingRemotes = false;
  std::mutex fListLock;
  Ref<INotificationScriptList> fNotificationScripts;
  // Set at the module's end: every run of this module stops at its next statement.
  std::atomic<bool> fStopping{false};
  std::mutex fRunsLock;
  std::condition_variable fRunsDone;
  int fRuns = 0;
};

// "RunScript": runs a script file (its data) through the scripting module, without current
// playlist; the name's placeholders are expanded only with the action's variable substitution.
class TRunScriptAction final : public TBaseFileAction {
public:
  VELORA_ACTION_KIND_DESCRIPTORS(TRunScriptAction, TBaseFileAction)
  QString GetFilter() override;

protected:
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

}  // namespace scripting
}  // namespace velora
