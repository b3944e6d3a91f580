// The declaration units of the shared script API, each parsed once per process and shared by
// every script: the class library's interface list, the XML, SQL and value-tree layers, and the
// system's own interfaces (framework, instance and services, playlists and items, audio, playout
// and cart wall), which use all the others and the shared types unit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/engine.h"

namespace velora::scripting {

struct TPSImport_ExportInterfaces {
  static std::shared_ptr<const script::Unit> Get();
};
struct TPSImport_SimpleXMLInterface {
  static std::shared_ptr<const script::Unit> Get();
};
struct TPSImport_SimpleSQLInterface {
  static std::shared_ptr<const script::Unit> Get();
};
struct TPSImport_PersistentStorageInterface {
  static std::shared_ptr<const script::Unit> Get();
};
struct TPSImport_VeloraInterfaces {
  static std::shared_ptr<const script::Unit> Get();
};

// Every unit of the shared API in the order scripts get them (after the shared types unit).
std::vector<std::shared_ptr<const script::Unit>> SharedApiUnits();
// The messages of parsing the units' texts (none when they are sound).
std::vector<script::Message> SharedApiUnitMessages();
// Every named method header of the units' texts, in order: unit, interface and method name.
struct TDeclaredMethod {
  std::string unit;
  std::string interfaceName;
  std::string method;
};
std::vector<TDeclaredMethod> DeclaredMethods();

// The GUID of a declared interface of the shared API ("{...}" in upper case); empty when none.
std::string DeclaredGuid(const std::string& iInterface);

}  // namespace velora::scripting
