#include "script/velora_script.h"

#include "application/factory.h"
#include "application/factory_class.h"
#include "framework/exception.h"
#include "framework/instance_data.h"
#include "script/import_velora_types.h"
#include "script/script_file.h"

namespace velora {

void TCoreScriptPlugin::OnCreate(const Ref<IScript>& iScript) {
  iScript->AddPSPlugin(script::TPSImport_VeloraTypes::Get());
}

Ref<TVeloraScript> TVeloraScript::Create(Ref<IInstanceData> iInstance, Ref<IPlaylist> iCurrentPlaylist) {
  Ref<TVeloraScript> script(new TVeloraScript(std::move(iInstance), std::move(iCurrentPlaylist)));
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
  auto* holder = fInstance ? dynamic_cast<IFactoryHolder*>(fInstance.get()) : nullptr;
  IFactory* factory = holder ? holder->GetFactory() : nullptr;
  if (!factory) return;
  for (const Ref<IFactoryClass>& cls : factory->GetClasses(QString::fromLatin1(IScriptPlugin::IID))) {
    Ref<IScriptPlugin> plugin = Supports<IScriptPlugin>(cls->CreateInstance(fInstance));
    if (!plugin) continue;
    plugin->OnCreate(self);
    fPlugins.push_back(plugin);
  }
}

void TVeloraScript::LoadFromFile(const QString& iFilename) {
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
  if (!fAcceptDeclarations) return false;
  std::string header = iDeclaration.toStdString();
  // The header must parse against the units the script has.
  std::vector<script::Message> messages;
  if (!script::Unit::Parse("routine", header, &messages, fUnits)) return false;
  fRoutines.push_back({header, std::move(iCode)});
  if (iSelf) fRoutineOwners.push_back(iSelf);
  return true;
}

void TVeloraScript::AddPSPlugin(std::shared_ptr<const script::Unit> iPlugin) {
  if (iPlugin) fUnits.push_back(std::move(iPlugin));
}

void TVeloraScript::Compile() {
  fProgram.reset();
  fRoutines.clear();
  fRoutineOwners.clear();
  Ref<IScript> self = shared_from_this();
  fAcceptDeclarations = true;
  struct Close {
    bool& accept;
    ~Close() { accept = false; }
  } close{fAcceptDeclarations};
  for (const auto& plugin : fPlugins) plugin->OnCompile(self);
  script::CompileOptions options;
  options.fileName = ScriptFilename.isEmpty() ? std::string("script.vrs") : ScriptFilename.toStdString();
  options.units = fUnits;
  options.routines = fRoutines;
  options.include = script::FileIncludeLoader(fRootFolder.toStdString(), fAllowed);
  script::CompileResult result = script::Compile(Source.toStdString(), options);
  if (!result.program) throw Exception(QString::fromStdString(result.ErrorText()));
  fProgram = std::move(result.program);
}

void TVeloraScript::Execute() {
  if (!fProgram) throw Exception(QStringLiteral("The script is not compiled"));
  if (auto error = script::Run(*fProgram, RunOptions)) throw Exception(QString::fromStdString(error->Text()));
}

TScriptProc TVeloraScript::GetProcMethod(const QString& iName) {
  TScriptProc proc;
  if (!fProgram || !script::HasRoutine(*fProgram, iName.toStdString())) return proc;
  std::weak_ptr<TVeloraScript> weak = shared_from_this();
  std::string name = iName.toStdString();
  proc.Call = [weak, name](std::vector<script::Value> args) -> std::optional<script::RunError> {
    auto script = weak.lock();
    if (!script || !script->fProgram) return script::RunError{0, 0, "The script is gone"};
    return script::CallRoutine(*script->fProgram, name, std::move(args), nullptr, script->RunOptions);
  };
  return proc;
}

}  // namespace velora
