// The shared script types unit: the system's enumerations with their set and array types, the
// numeric aliases, arrays and records of the script API, its integer and string constants and the
// exception classes EMessage and EContainerIsEmpty. Parsed once per process; every script shares it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/engine.h"

namespace velora::script {

// Registers declarations written one per line, in their order: "type Name = text", "class Name
// Parent", "runtimeclass Name" (a declared class native code may raise by name), "const Name Type
// value" (a string value in double quotes), "interface Name Parent {GUID}" followed by its method
// headers, each on a line of its own indented by two blanks. Blank lines and lines starting with
// "#" are skipped. False when a declaration failed (the builder keeps its error). With `handed`,
// each declaration is also written there as the builder took it ("type N = text", "class N(P)",
// "runtimeclass N", "const N: T = v", "interface N(P) [GUID]" and each header indented by two
// blanks).
bool RegisterDeclarationLines(UnitBuilder& builder, const std::string& text, std::vector<std::string>* handed = nullptr);

class TPSImport_VeloraTypes {
 public:
  // The unit, parsed once per process; a declaration that fails to register is among `errors`
  // and fails every compilation that uses the unit.
  static std::shared_ptr<const Unit> Get(std::vector<Message>* errors = nullptr);
  // Registers the declarations, in their order, with `builder`.
  static bool RegisterCompileTime(UnitBuilder& builder);
};

}  // namespace velora::script
