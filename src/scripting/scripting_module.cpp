/*
 * Runs scripts on request and looks after the list of notification scripts. A request comes from
 * the "Run script" action or from an "EXECUTE" message of a remote controller, and both end in
 * RunScript, which checks the file, compiles it and executes it on the calling thread. Two things
 * are shared between threads: the notification list under fListLock, and the number of current
 * runs under fRunsLock. Finalize uses fStopping and that number to end the runs and wait for them.
 */
#include "scripting/scripting_module.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>

#include "application/instance_services.h"
#include "application/logger.h"
#include "application/remote_controller.h"
#include "application/text_format.h"
#include "framework/message.h"
#include "framework/paths.h"
#include "framework/threads.h"
#include "framework/translate.h"
#include "model/playlist.h"
#include "script/velora_script.h"
#include "scripting/bass_script_plugin.h"
#include "scripting/notification_scripts.h"
#include "scripting/script_database.h"
#include "scripting/script_folders.h"
#include "scripting/script_locks.h"
#include "scripting/db_script_plugin.h"
#include "scripting/shared_api_plugin.h"

namespace velora::scripting {

namespace {

// How long the module's end waits for runs to stop (a run in a long native call, a download,
// cannot be stopped before that call returns).
constexpr auto kStopWait = std::chrono::milliseconds(1500);

}  // namespace

const TClassInfo& TScriptingModule::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TScriptingModule>(
      {ClassIDAttribute(QStringLiteral("Scripting")), ClassDescriptionAttribute(QStringLiteral("Scripting"))});
  return info;
}

const TModuleClass& TScriptingModule::ModuleClass() {
  static const TModuleClass cls = TModuleClass::Declare<TScriptingModule>({
      ProvidesClassAttribute<TRunScriptAction>(QString::fromLatin1(IAction::IID), 0),
      ProvidesClassAttribute<TNotificationScript>(QString::fromLatin1(INotificationScript::IID), 0),
      ProvidesClassAttribute<TScriptDatabase>(QString::fromLatin1(IDatabase::IID), 0),
      // What every script of the instance is compiled with: the shared API; and what every
      // background script gets first: the program's events.
      ProvidesClassAttribute<TSharedApiScriptPlugin>(QString::fromLatin1(IScriptPlugin::IID), 0),
      // The music database's script interface. Its module lies below this library, so the
      // module that runs scripts brings it.
      ProvidesClassAttribute<TDBLiteScriptPlugin>(QString::fromLatin1(IScriptPlugin::IID), 0),
      // The audio engine's units (the engine's library cannot name the shared API's units).
      ProvidesClassAttribute<TBassAudioScriptPlugin>(QString::fromLatin1(IScriptPlugin::IID), 0),
      ProvidesClassAttribute<TCoreNotificationScriptPlugin>(QString::fromLatin1(INotificationScriptPlugin::IID), 0),
  });
  return cls;
}

// Raises the flag for runs even when Finalize was not called.
TScriptingModule::~TScriptingModule() { fStopping = true; }

// Gives the module a thread of its own with lower priority, where a script started by a message
// can run for long without holding up the sender.
std::unique_ptr<TMessageQueue> TScriptingModule::CreateMessageQueue() { return NewThreadQueue(tpLower); }

void TScriptingModule::Initialize() {
  TModule::Initialize();
  // Called for its side effect: the "Scripts" folder then exists from the start, before the
  // operator has run anything.
  ScriptsFolder(GetInstance());
  IInstanceServices* services = ServicesOfInstance(GetInstance());
  if (Ref<IRemoteController> remotes = services ? services->GetRemoteController() : nullptr;
      remotes && GetMessageQueue()) {
    remotes->AddObserver(GetMessageHandle());
    // Remembered so that Finalize takes the observer away only if it was added here.
    fObservingRemotes = true;
  }
  Ref<TNotificationScriptList> list = CreateObject<TNotificationScriptList>(GetInstance());
  list->LoadFromConfig();
  // The list is loaded before the lock is taken; other threads see either no list or a fully
  // loaded one, and never wait for the loading.
  std::lock_guard lock(fListLock);
  fNotificationScripts = list;
}

void TScriptingModule::Finalize() {
  // Runs still going (a "RUNSCRIPT" on the module's thread, a script the operator started) end at
  // their next statement.
  fStopping = true;
  Ref<INotificationScriptList> list;
  {
    std::lock_guard lock(fListLock);
    // Moved out under the lock but cleared after it, so a script that asks for the list while it
    // is being ended does not block on fListLock.
    list = std::move(fNotificationScripts);
  }
  if (list) list->Clear();
  if (fObservingRemotes) {
    fObservingRemotes = false;
    IInstanceServices* services = ServicesOfInstance(GetInstance());
    if (Ref<IRemoteController> remotes = services ? services->GetRemoteController() : nullptr)
      remotes->RemoveObserver(GetMessageHandle());
  }
  std::unique_lock lock(fRunsLock);
  // Waiting gives up fRunsLock, which the ending runs need to count themselves out. It returns at
  // once when no run is left, and after 1500 ms in any case.
  fRunsDone.wait_for(lock, kStopWait, [this] { return fRuns == 0; });
}

Ref<INotificationScriptList> TScriptingModule::GetNotificationScripts() {
  // Returns null before Initialize and after Finalize. The caller's reference keeps the list alive
  // even if the module lets go of it meanwhile.
  std::lock_guard lock(fListLock);
  return fNotificationScripts;
}

bool TScriptingModule::IsScriptAllowed(const QString& iFilename) {
  // Resolves the name just as RunScript does, so both judge the same file.
  return IsScriptFileAllowed(GetInstance(), ResolveScriptFile(GetInstance(), iFilename));
}

void TScriptingModule::AllowScriptFolder(const QString& iFilename) {
  AllowScriptFileFolder(GetInstance(), ResolveScriptFile(GetInstance(), iFilename));
}

// Returns when the script has ended, and errors in loading, compiling or running reach the caller.
// No time limit is set here, unlike for a script database; a run ends early through fStopping.
void TScriptingModule::RunScript(const QString& iFilename, const QString& iParameters,
                                 const Ref<IInterface>& iCurrentPlaylist) {
  (void)iParameters;
  const Ref<IInstanceData> instance = GetInstance();
  const QString file = ResolveScriptFile(instance, iFilename);
  // A file that does not exist is refused here as well, since it has no real path to compare.
  if (!IsScriptFileAllowed(instance, file)) {
    const QString text = FillS(Tr("Script %s is outside the allowed folders"), {file});
    LogToInstance(instance, lcWarning, text);
    throw EScriptOutsideFolders(text);
  }
  {
    std::lock_guard lock(fRunsLock);
    ++fRuns;
  }
  // Counts the run out on every way out, exceptions included. It is declared before the script and
  // therefore destroyed after it, so the run counts until the script object is released. The
  // notification is sent under the lock, so Finalize cannot go on before this destructor has
  // finished with the condition variable.
  struct Done {
    TScriptingModule& module;
    ~Done() {
      std::lock_guard lock(module.fRunsLock);
      --module.fRuns;
      module.fRunsDone.notify_all();
    }
  } done{*this};
  Ref<TVeloraScript> script = TVeloraScript::Create(instance, Supports<IPlaylist>(iCurrentPlaylist));
  IInstanceServices* services = ServicesOfInstance(instance);
  script->SetIncludeRule(services ? services->GetRootFolder() : QString(), [instance](const std::string& name) {
    return IsScriptFileAllowed(instance, QString::fromStdString(name));
  });
  // The script watches the module's own flag through this pointer, so the module must exist for as
  // long as the run does.
  script->RunOptions.stop = &fStopping;
  script->LoadFromFile(file);
  script->Compile();
  RunReleasingLocks(instance, file, [&] { script->Execute(); });
}

void TScriptingModule::HandleMessage(const Ref<IBaseMessage>& message) {
  TModule::HandleMessage(message);
  if (message->GetMessageType() != QLatin1String("EXECUTE") || message->GetDataCount() == 0) return;
  // "RUNSCRIPT news/open.pas" gives "news/open.pas". The command must stand at the very start, in
  // capitals, followed by a blank; everything after that blank is the file name, with no
  // parameters split off.
  static const QRegularExpression command(QStringLiteral("^RUNSCRIPT\\s(.*)"),
                                          QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = command.match(message->GetData(0).toString());
  if (!match.hasMatch()) return;
  const QString file = match.captured(1);
  // Nothing derived from std::exception leaves this handler, so a failing script does not disturb
  // the module's message thread. Handlers are tried in order: the refusal stands first, otherwise
  // it would be logged a second time.
  try {
    RunScript(file, QString(), nullptr);
  } catch (const EScriptOutsideFolders&) {
    // Logged by RunScript.
  } catch (const Exception& e) {
    LogToInstance(GetInstance(), lcError, FillS(Tr("Error running script %s: %s"), {file, e.Message()}));
  } catch (const std::exception& e) {
    LogToInstance(GetInstance(), lcError, FillS(Tr("Error running script %s: %s"), {file, QString::fromUtf8(e.what())}));
  }
}

const TClassInfo& TRunScriptAction::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TRunScriptAction, TBaseFileAction>(
      {ClassIDAttribute(QStringLiteral("RunScript")), ClassCategoryAttribute(QStringLiteral("Miscellaneous")),
       ClassDescriptionAttribute(QStringLiteral("Run script"))});
  return info;
}

// Adds no stored fields of its own to those of TBaseFileAction.
const TPersistentClass& TRunScriptAction::PersistentClass() {
  static const TPersistentClass cls =
      TPersistentClass::Declare<TRunScriptAction>(&TBaseFileAction::PersistentClass(), [](TFieldTable<TRunScriptAction>&) {});
  return cls;
}

QString TRunScriptAction::GetFilter() { return GetScriptFileFilter(); }

void TRunScriptAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  (void)iDefaultPlaylist;
  // Variables in the stored file name are expanded for the given time offset at each execution, so
  // one action can name a different file each time. The script runs on the thread that executes
  // the action, without a current playlist, and its errors go to that caller instead of being
  // logged here.
  GetModule<IScriptingModule>(GetInstance(), true)->RunScript(ExpandVariables(GetData(), iTimeOffset, false), QString(),
                                                             nullptr);
}

}  // namespace velora::scripting
