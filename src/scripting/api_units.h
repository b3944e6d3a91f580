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
// Every named method header of the units' texts, in order: unit, interface and method name; then
// those of the modules' interface units parsed so far, in the order they were parsed.
struct TDeclaredMethod {
  std::string unit;
  std::string interfaceName;
  std::string method;
};
std::vector<TDeclaredMethod> DeclaredMethods();
// The same for one unit's text.
std::vector<TDeclaredMethod> DeclaredMethodsOf(const char* iUnit, const char* iText);

// A module's interface unit: its dialect text (interfaces written as the shared API's are) parsed
// over the shared types unit, the shared API's units and `iUses`. Parse once and keep the result:
// its messages join SharedApiUnitMessages and its interfaces' GUIDs are found by DeclaredGuid.
std::shared_ptr<const script::Unit> ParseModuleUnit(const char* iName, const char* iText,
                                                    std::vector<std::shared_ptr<const script::Unit>> iUses = {});
// A module's types unit from declaration lines (RegisterDeclarationLines) over the shared types
// unit and `iUses`; its registration errors join SharedApiUnitMessages.
std::shared_ptr<const script::Unit> BuildModuleTypesUnit(const char* iName, const char* iLines,
                                                         std::vector<std::shared_ptr<const script::Unit>> iUses = {});

// The GUID of a declared interface of the shared API ("{...}" in upper case); empty when none.
std::string DeclaredGuid(const std::string& iInterface);

}  // namespace velora::scripting
