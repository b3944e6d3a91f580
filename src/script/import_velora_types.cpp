/*
 * Turns lines of declaration text into calls on a UnitBuilder and shares the finished unit. The
 * first Get parses the text and keeps both unit and errors in statics; later calls reuse them. A
 * declaration the builder refuses does not stop the parse, it only makes the result false.
 */
#include "script/import_velora_types.h"

#include <mutex>
#include <sstream>

#include "script/velora_types_text.h"

namespace velora::script {

bool TPSImport_VeloraTypes::RegisterCompileTime(UnitBuilder& builder) {
  return RegisterDeclarationLines(builder, kVeloraTypesText);
}

bool RegisterDeclarationLines(UnitBuilder& builder, const std::string& text) {
  std::istringstream in(text);
  std::string line;
  bool ok = true;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind, name;
    words >> kind >> name;
    if (kind == "type") {
      size_t eq = line.find(" = ");
      // Takes everything after " = ", so a type text containing spaces stays whole.
      ok &= builder.AddType(name, line.substr(eq + 3));
    } else if (kind == "class") {
      std::string parent;
      words >> parent;
      ok &= builder.AddClass(name, parent);
    } else if (kind == "const") {
      std::string type;
      words >> type;
      std::string value;
      std::getline(words >> std::ws, value);
      if (!value.empty() && value.front() == '"') {
        // Drops the surrounding quotes: "a b" registers as a b.
        ok &= builder.AddConstant(name, type, value.substr(1, value.size() - 2));
      } else {
        ok &= builder.AddConstant(name, type, static_cast<int64_t>(std::stoll(value)));
      }
    }
  }
  return ok;
}

std::shared_ptr<const Unit> TPSImport_VeloraTypes::Get(std::vector<Message>* errors) {
  static std::vector<Message> failures;
  // C++ runs this initializer once even under concurrent calls; failures is declared first so that
  // it exists when the lambda fills it.
  static const std::shared_ptr<const Unit> unit = [] {
    UnitBuilder builder("VeloraTypes");
    RegisterCompileTime(builder);
    failures = builder.Errors();
    return builder.Finish();
  }();
  if (errors) *errors = failures;
  return unit;
}

}  // namespace velora::script
