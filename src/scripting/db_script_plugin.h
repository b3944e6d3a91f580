// The music database for scripts: the units "DBTypes" (the database's enumerations, sets,
// constants and exception classes) and "DBInterfaces" (the request record and the database's
// interfaces), and the routines DB (a configured database as a music database connection) and
// CloneDatabase.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "application/factory_class.h"
#include "script/velora_script.h"

namespace velora {
class IFactory;
}

namespace velora::scripting {

struct TPSImport_DBTypes {
  static std::shared_ptr<const script::Unit> Get();
};
struct TPSImport_DBInterfaces {
  static std::shared_ptr<const script::Unit> Get();
};

// The two units in the order scripts get them.
std::vector<std::shared_ptr<const script::Unit>> DBScriptUnits();
// What the two units handed to the compiler, one line per declaration in their order: "const
// Name = value", "class Name(Parent)", "type Name = text", "interface Name(Parent)" and each method
// header indented by two blanks; registrations that failed, as "error: text".
std::vector<std::string> DBScriptDeclarations();

class TDBLiteScriptPlugin : public TBaseScriptPlugin {
public:
  using TBaseScriptPlugin::TBaseScriptPlugin;
  static const TClassInfo& ClassInfo();
  void OnCreate(const Ref<IScript>& iScript) override;
  void OnCompile(const Ref<IScript>& iScript) override;
  void Finalize() override {}
};

// Registers the plug-in with the instance's factory, so every script of the instance gets it.
void RegisterDBLiteScriptApi(IFactory& iFactory);

// A secret a script reads or hands on (a password): the running script may use it, but its error
// texts and log lines show "***" in its place. Nothing outside a script run.
void RememberScriptSecret(const QString& iSecret);

// The native tables of the units' interfaces (called while the shared tables are built).
void RegisterDBApiTables();

}  // namespace velora::scripting
