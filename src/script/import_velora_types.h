// The shared script types unit: the system's enumerations with their set and array types, the
// numeric aliases, arrays and records of the script API, its integer and string constants and the
// exception classes EMessage and EContainerIsEmpty. Parsed once per process; every script shares it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/engine.h"

namespace velora::script {

class TPSImport_VeloraTypes {
 public:
  // The unit, parsed once per process; a declaration that fails to register is among `errors`
  // and fails every compilation that uses the unit.
  static std::shared_ptr<const Unit> Get(std::vector<Message>* errors = nullptr);
  // Registers the declarations, in their order, with `builder`.
  static bool RegisterCompileTime(UnitBuilder& builder);
};

// Registers declaration lines with `builder`, in their order: "type Name = text", "class Name
// Parent" and "const Name Type value" (a value in double quotes is a string); empty lines and lines
// starting with "#" are skipped. False when one failed (its error is among the builder's).
bool RegisterDeclarationLines(UnitBuilder& builder, const std::string& text);

}  // namespace velora::script
