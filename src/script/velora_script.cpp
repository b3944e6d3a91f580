/*
 * Wraps the script engine for the application: a script object takes its source, gathers native
 * routines from its plug-ins, compiles, and runs the whole script or single routines. Source must
 * be set, for instance by LoadFromFile, before Compile; Execute, CallRoutine and GetProcMethod
 * then work on the fProgram that a successful Compile leaves. Plug-ins are made once at creation
 * and asked again for their routines at each Compile. The notification variant keeps a second
 * plug-in list, which is also told when compilation has succeeded.
 */
#include "script/velora_script.h"

#include <QFileInfo>

#include "application/factory.h"
#include "application/factory_class.h"
#include "application/redaction.h"
#include "framework/exception.h"
#include "framework/instance_data.h"
#include "framework/strings.h"
#include "script/import_velora_types.h"
#include "script/script_file.h"

namespace velora {

namespace {
// Null when there is no instance or it holds no factory; the script then makes do with its core
// plug-in.
IFactory* FactoryOrNull(const Ref<IInstanceData>& instance) {
  auto* holder = instance ? dynamic_cast<IFactoryHolder*>(instance.get()) : nullptr;
  return holder ? holder->GetFactory() : nullptr;
}
}  // namespace

Ref<TVeloraScript> TVeloraScript::Create(Ref<IInstanceData> iInstance, Ref<IPlaylist> iCurrentPlaylist) {
  Ref<TVeloraScript> script(new TVeloraScript(std::move(iInstance), std::move(iCurrentPlaylist)));
  // Must follow construction: CreateScriptPlugins uses shared_from_this, which works only once a
  // Ref owns the object.
  script->CreateScriptPlugins();
  return script;
}

TVeloraScript::TVeloraScript(Ref<IInstanceData> iInstance, Ref<IPlaylist> iCurrentPlaylist)
    : fInstance(std::move(iInstance)), fCurrentPlaylist(std::move(iCurrentPlaylist)) {}

TVeloraScript::~TVeloraScript() {
  // Every plug-in's Finalize, in creation order (core first).
  while (!fPlugins.empty()) {
    Ref<IScriptPlugin> plugin = fPlugins.front();
    fPlugins.erase(fPlugins.begin());
    plugin->Finalize();
  }
}

void TVeloraScript::CreateScriptPlugins() {
  Ref<IScript> self = shared_from_this();
  auto core = CreateObject<TCoreScriptPlugin>(fInstance, fCurrentPlaylist);
  core->OnCreate(self);
  fPlugins.push_back(core);
  IFactory* factory = FactoryOrNull(fInstance);
  if (!factory) return;
  for (const Ref<IFactoryClass>& cls : factory->GetClasses(QString::fromLatin1(IScriptPlugin::IID))) {
    Ref<IScriptPlugin> plugin = Supports<IScriptPlugin>(cls->CreateInstance(fInstance));
    if (!plugin) continue;
    plugin->OnCreate(self);
    fPlugins.push_back(plugin);
  }
}

void TVeloraScript::DeclareRoutines(const Ref<IScript>& iSelf) {
  for (const auto& plugin : fPlugins) plugin->OnCompile(iSelf);
}

void TVeloraScript::LoadFromFile(const QString& iFilename) {
  // Read before any field is set, so a failed load leaves the previous name and source in place.
  auto text = script::ReadScriptFile(iFilename.toStdString());
  if (!text) throw Exception(QStringLiteral("Cannot open file \"%1\"").arg(iFilename));
  ScriptFilename = iFilename;
  Source = QString::fromStdString(*text);
}

void TVeloraScript::SetIncludeRule(QString iRootFolder, std::function<bool(const std::string&)> iAllowed) {
  fRootFolder = std::move(iRootFolder);
  fAllowed = std::move(iAllowed);
}

bool TVeloraScript::AddFunction(script::NativeFn iCode, const QString& iDeclaration) {
  return AddMethod(nullptr, std::move(iCode), iDeclaration);
}

bool TVeloraScript::AddMethod(const Ref<IInterface>& iSelf, script::NativeFn iCode, const QString& iDeclaration) {
  // Open only while Compile runs, which rebuilds fRoutines from nothing; a plug-in must therefore
  // register its routines again in every OnCompile.
  if (!fAcceptDeclarations) return false;
  std::string header = iDeclaration.trimmed().toStdString();
  // Some declarations end without the semicolon; the header is the same.
  if (!header.empty() && header.back() != ';') header += ';';
  // The header must parse against the units the script has.
  std::vector<script::Message> messages;
  // A trial parse, so that a bad header gives false here instead of reaching the script's
  // compilation. It sees the units added so far, so a unit whose types the header uses must be
  // added first.
  if (!script::Unit::Parse("routine", header, &messages, fUnits)) return false;
  fRoutines.push_back({header, std::move(iCode)});
  // Held until the next Compile, so that the object behind the native code outlives the program
  // that calls it.
  if (iSelf) fRoutineOwners.push_back(iSelf);
  return true;
}

void TVeloraScript::AddPSPlugin(std::shared_ptr<const script::Unit> iPlugin) {
  // Compile doesn't clear fUnits, so a unit added once serves later compilations too.
  if (iPlugin) fUnits.push_back(std::move(iPlugin));
}

void TVeloraScript::Compile() {
  // Dropped before the owners its routines rely on. If compilation then fails, no program is left,
  // and Execute refuses to run rather than running the old one.
  fProgram.reset();
  fRoutines.clear();
  fRoutineOwners.clear();
  Ref<IScript> self = shared_from_this();
  fAcceptDeclarations = true;
  // Closes AddMethod again however Compile is left, by return or by exception.
  struct Close {
    bool& accept;
    ~Close() { accept = false; }
  } close{fAcceptDeclarations};
  script::CompileOptions options;
  options.fileName = ScriptFilename.isEmpty() ? std::string("script.vrs") : ScriptFilename.toStdString();
  try {
    DeclareRoutines(self);
  } catch (const script::NativeError& e) {
    // A registration primitive a plug-in called out of its time: the compilation fails with it.
    QString file = QFileInfo(QString::fromStdString(options.fileName)).fileName();
    throw Exception(QString::fromStdString(script::Message{true, file.toStdString(), 1, 1, e.message}.Text() + "\r\n"));
  }
  // Copied only now, since plug-ins may add units and routines during DeclareRoutines.
  options.units = fUnits;
  options.routines = fRoutines;
  options.include = script::FileIncludeLoader(fRootFolder.toStdString(), fAllowed);
  script::CompileResult result = script::Compile(Source.toStdString(), options);
  if (!result.program) throw Exception(QString::fromStdString(result.ErrorText()));
  fProgram = std::move(result.program);
}

namespace {
thread_local TVeloraScript* running = nullptr;
}  // namespace

TVeloraScript* TVeloraScript::Running() { return running; }

namespace {
// Marks the script as the one running on this thread for the time of a run or a call.
struct TRunningMark {
  // Restoring the former mark instead of null keeps nesting right: when a run of script A leads to
  // a run of B, Running gives B, and A again once B ends or throws.
  TVeloraScript* before;
  explicit TRunningMark(TVeloraScript* self) : before(running) { running = self; }
  ~TRunningMark() { running = before; }
};
}  // namespace

void TVeloraScript::Execute() {
  if (!fProgram) throw Exception(QStringLiteral("The script is not compiled"));
  TRunningMark mark(this);
  // Run reports failure by value; here it becomes an exception, while CallRoutine hands the error
  // back. Both pass the text through Redacted first.
  if (auto error = script::Run(*fProgram, RunOptions)) throw Exception(Redacted(QString::fromStdString(error->Text())));
}

bool TVeloraScript::HasRoutine(const QString& iName) const {
  return fProgram && script::HasRoutine(*fProgram, iName.toStdString());
}

std::optional<script::RunError> TVeloraScript::CallRoutine(const QString& iName, std::vector<script::Value> iArgs,
                                                           script::Value* oResult) {
  if (!fProgram) return script::RunError{0, 0, "The script is not compiled"};
  TRunningMark mark(this);
  std::optional<script::RunError> error =
      script::CallRoutine(*fProgram, iName.toStdString(), std::move(iArgs), oResult, RunOptions);
  if (error) error->message = Redacted(QString::fromStdString(error->message)).toStdString();
  return error;
}

void TVeloraScript::RememberSecret(const QString& iSecret) {
  // An empty entry must not get in: replacing an empty text in Redacted would put *** between all
  // characters.
  if (!iSecret.isEmpty() && !fSecrets.contains(iSecret)) fSecrets << iSecret;
}

QString TVeloraScript::Redacted(const QString& iText) const {
  QString text = iText;
  for (const QString& secret : fSecrets) text.replace(secret, QStringLiteral("***"));
  return RedactSecrets(text);
}

TScriptProc TVeloraScript::GetProcMethod(const QString& iName) {
  TScriptProc proc;
  if (!fProgram || !script::HasRoutine(*fProgram, iName.toStdString())) return proc;
  // A weak reference, so a stored proc doesn't keep the script alive; the lock below does so for
  // one call. The routine is looked up by name in the program of that moment, so the proc also
  // follows a recompilation.
  std::weak_ptr<TVeloraScript> weak = shared_from_this();
  std::string name = iName.toStdString();
  proc.Call = [weak, name](std::vector<script::Value> args) -> std::optional<script::RunError> {
    auto script = weak.lock();
    if (!script || !script->fProgram) return script::RunError{0, 0, "The script is gone"};
    return script::CallRoutine(*script->fProgram, name, std::move(args), nullptr, script->RunOptions);
  };
  return proc;
}

Ref<TVeloraNotificationScript> TVeloraNotificationScript::Create(Ref<IInstanceData> iInstance, uint32_t iMessageHandle) {
  Ref<TVeloraNotificationScript> script(new TVeloraNotificationScript(std::move(iInstance), iMessageHandle));
  script->CreateScriptPlugins();
  return script;
}

TVeloraNotificationScript::TVeloraNotificationScript(Ref<IInstanceData> iInstance, uint32_t iMessageHandle)
    : TVeloraScript(std::move(iInstance), nullptr), fMessageHandle(iMessageHandle) {
  // Made here because CreateScriptPlugins, which Create runs next, hands this list to the
  // notification plug-ins for their subscriptions.
  if (IFactory* factory = FactoryOrNull(fInstance)) fSubscribedMessages = factory->CreateStrings();
}

void TVeloraNotificationScript::CreateScriptPlugins() {
  TVeloraScript::CreateScriptPlugins();
  IFactory* factory = FactoryOrNull(fInstance);
  if (!factory) return;
  for (const Ref<IFactoryClass>& cls : factory->GetClasses(QString::fromLatin1(INotificationScriptPlugin::IID))) {
    Ref<INotificationScriptPlugin> plugin = Supports<INotificationScriptPlugin>(cls->CreateInstance(fInstance));
    if (!plugin) continue;
    fNotificationPlugins.push_back(plugin);
    if (fSubscribedMessages) plugin->SubscribeToMessages(fSubscribedMessages);
  }
}

void TVeloraNotificationScript::DeclareRoutines(const Ref<IScript>& iSelf) {
  TVeloraScript::DeclareRoutines(iSelf);
  for (const auto& plugin : fNotificationPlugins) plugin->OnCompile(iSelf);
}

void TVeloraNotificationScript::Compile() {
  TVeloraScript::Compile();
  Ref<IScript> self = shared_from_this();
  // Reached only if the base Compile didn't throw, so the script has its program when the plug-ins
  // are called.
  for (const auto& plugin : fNotificationPlugins) plugin->AfterCompile(self);
}

}  // namespace velora
