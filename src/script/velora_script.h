// The script as plug-ins see it (IScript), the two kinds of script plug-in and their bases, and the
// script object that compiles and runs one script with the declarations of every plug-in.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "framework/update_object.h"
#include "script/engine.h"

namespace velora {

class IBaseMessage;
class IPlaylist;
class IStrings;
class IScript;

class IScriptPlugin : public virtual IInterface {
public:
  static constexpr const char* IID = "{3E7D1010-5A3B-420D-87B4-AE41B911ECCF}";
  // Once, right after the plug-in is made for a script: adds its declaration units.
  virtual void OnCreate(const Ref<IScript>& iScript) = 0;
  // At every compilation: declares its global routines.
  virtual void OnCompile(const Ref<IScript>& iScript) = 0;
  // Once, when the script object goes.
  virtual void Finalize() = 0;
};

class INotificationScriptPlugin : public virtual IInterface {
public:
  static constexpr const char* IID = "{ACB9E607-206A-4DF7-8D22-FD8E625A7FE0}";
  virtual void OnCompile(const Ref<IScript>& iScript) = 0;
  virtual void AfterCompile(const Ref<IScript>& iScript) = 0;
  virtual void ProcessMessage(const Ref<IBaseMessage>& iMessage) = 0;
  virtual void SubscribeToMessages(const Ref<IStrings>& iMessages) = 0;
};

// A callable reference to a procedure of a compiled script; empty when the script has none.
struct TScriptProc {
  std::function<std::optional<script::RunError>(std::vector<script::Value>)> Call;
  bool IsEmpty() const { return !Call; }
};

class IScript : public virtual IInterface {
public:
  static constexpr const char* IID = "{62E14A86-ACFD-47B6-A4A7-203C2867E603}";
  // Declares a global routine whose code is a method of iSelf (kept alive while declared). False,
  // declaring nothing, outside a compilation or when the header does not parse.
  virtual bool AddMethod(const Ref<IInterface>& iSelf, script::NativeFn iCode, const QString& iDeclaration) = 0;
  virtual bool AddFunction(script::NativeFn iCode, const QString& iDeclaration) = 0;
  virtual TScriptProc GetProcMethod(const QString& iName) = 0;
  // Adds a declaration unit; the script keeps it.
  virtual void AddPSPlugin(std::shared_ptr<const script::Unit> iPlugin) = 0;
  virtual void Compile() = 0;
  virtual void Execute() = 0;
};

// Base of the script plug-ins of the modules. The current playlist is empty for plug-ins made
// through the factory.
class TBaseScriptPlugin : public TUpdateObject, public virtual IScriptPlugin {
public:
  TBaseScriptPlugin(Ref<IInstanceData> AInstance, Ref<IPlaylist> ACurrentPlaylist)
      : TUpdateObject(std::move(AInstance)), fCurrentPlaylist(std::move(ACurrentPlaylist)) {}
  explicit TBaseScriptPlugin(Ref<IInstanceData> AInstance) : TBaseScriptPlugin(std::move(AInstance), nullptr) {}
  const Ref<IPlaylist>& CurrentPlaylist() const { return fCurrentPlaylist; }

protected:
  Ref<IPlaylist> fCurrentPlaylist;
};

// Base of the notification plug-ins of background scripts: ProcessMessage is the object's
// ordinary message entry, HandleMessage, which each plug-in overrides.
class TBaseNotificationScriptPlugin : public TUpdateObject, public virtual INotificationScriptPlugin {
public:
  explicit TBaseNotificationScriptPlugin(Ref<IInstanceData> AInstance) : TUpdateObject(std::move(AInstance)) {}
  void ProcessMessage(const Ref<IBaseMessage>& iMessage) override { HandleMessage(iMessage); }
};

// The plug-in every script gets first: it adds the shared types unit and declares the global
// routines that reach the instance's services, files, text, time, mail and HTTP. (The routines
// whose headers name the shared API's interfaces, and those of the playout, mixer and level
// layers, come with the libraries above this one.)
class TCoreScriptPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  void OnCreate(const Ref<IScript>& iScript) override;
  void OnCompile(const Ref<IScript>& iScript) override;
  void Finalize() override {}
  // The index SelectDatabase chose (the shared API's CurrentDatabase reads it).
  int32_t SelectedDatabase() const { return fSelectedDatabase; }

private:
  // Set by SelectDatabase; 0 until then.
  int32_t fSelectedDatabase = 0;
};

// One script: its text, compiled with the declarations of its plug-ins (core first, then every
// class the factory holds for IScriptPlugin, made without a current playlist) and run once.
class TVeloraScript : public virtual IScript, public std::enable_shared_from_this<TVeloraScript> {
public:
  static Ref<TVeloraScript> Create(Ref<IInstanceData> iInstance, Ref<IPlaylist> iCurrentPlaylist);
  ~TVeloraScript() override;

  QString ScriptFilename;
  // The script's text; LoadFromFile reads it by its byte-order mark, else by the house rule.
  QString Source;
  void LoadFromFile(const QString& iFilename);
  // The include rule: the root folder for "$rootfolder\" and which files may be read.
  void SetIncludeRule(QString iRootFolder, std::function<bool(const std::string&)> iAllowed);
  // Passwords the script has read (the configuration's ReadPassword): the script may use them, but
  // its error texts and log lines show "***" in their place.
  void RememberSecret(const QString& iSecret);
  // The script whose Execute runs on this thread; null outside one.
  static TVeloraScript* Running();
  QString Redacted(const QString& iText) const;
  // Stop flag and deadline of Execute.
  script::RunOptions RunOptions;

  bool AddMethod(const Ref<IInterface>& iSelf, script::NativeFn iCode, const QString& iDeclaration) override;
  bool AddFunction(script::NativeFn iCode, const QString& iDeclaration) override;
  TScriptProc GetProcMethod(const QString& iName) override;
  void AddPSPlugin(std::shared_ptr<const script::Unit> iPlugin) override;
  // Raises Exception with every compiler message, each followed by CR LF.
  void Compile() override;
  // Raises Exception "Runtime error: (row,col) text".
  void Execute() override;
  // Whether the compiled script has the procedure or function (names without regard to case).
  bool HasRoutine(const QString& iName) const;
  // Calls it with RunOptions, its result (a function's) in oResult when given; the run-time error
  // that ended it, if any.
  std::optional<script::RunError> CallRoutine(const QString& iName, std::vector<script::Value> iArgs,
                                              script::Value* oResult = nullptr);

  const std::vector<Ref<IScriptPlugin>>& Plugins() const { return fPlugins; }
  // The playlist the script was started for; null when none.
  const Ref<IPlaylist>& CurrentPlaylist() const { return fCurrentPlaylist; }

protected:
  TVeloraScript(Ref<IInstanceData> iInstance, Ref<IPlaylist> iCurrentPlaylist);
  virtual void CreateScriptPlugins();
  // The compile event: every plug-in's OnCompile, in list order (core first).
  virtual void DeclareRoutines(const Ref<IScript>& iSelf);

  Ref<IInstanceData> fInstance;
  Ref<IPlaylist> fCurrentPlaylist;
  std::vector<Ref<IScriptPlugin>> fPlugins;
  std::vector<std::shared_ptr<const script::Unit>> fUnits;
  std::vector<script::NativeRoutine> fRoutines;
  std::vector<Ref<IInterface>> fRoutineOwners;
  bool fAcceptDeclarations = false;
  std::shared_ptr<script::Program> fProgram;
  QString fRootFolder;
  std::function<bool(const std::string&)> fAllowed;
  QStringList fSecrets;
};

// A background script: besides the script plug-ins, one notification plug-in of every class the
// factory holds for INotificationScriptPlugin (each asked which messages it needs), asked to
// declare its routines after the script plug-ins and to find its event procedures after a
// successful compilation.
class TVeloraNotificationScript : public TVeloraScript {
public:
  static Ref<TVeloraNotificationScript> Create(Ref<IInstanceData> iInstance, uint32_t iMessageHandle);
  void Compile() override;
  uint32_t MessageHandle() const { return fMessageHandle; }
  const Ref<IStrings>& SubscribedMessages() const { return fSubscribedMessages; }
  const std::vector<Ref<INotificationScriptPlugin>>& NotificationPlugins() const { return fNotificationPlugins; }

protected:
  TVeloraNotificationScript(Ref<IInstanceData> iInstance, uint32_t iMessageHandle);
  void CreateScriptPlugins() override;
  void DeclareRoutines(const Ref<IScript>& iSelf) override;

  uint32_t fMessageHandle;
  std::vector<Ref<INotificationScriptPlugin>> fNotificationPlugins;
  Ref<IStrings> fSubscribedMessages;
};

}  // namespace velora
