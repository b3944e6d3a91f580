#include "script/import_velora_types.h"

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "script/velora_types_text.h"

namespace velora::script {

bool RegisterDeclarationLines(UnitBuilder& builder, const std::string& text, std::vector<std::string>* handed) {
  auto hand = [handed](std::string line) {
    if (handed) handed->push_back(std::move(line));
  };
  std::istringstream in(text);
  std::string line;
  bool ok = true;
  // The interface whose headers are being read.
  std::string interfaceName, parent, guid;
  std::vector<std::string> headers;
  bool inInterface = false;
  auto endInterface = [&] {
    if (!inInterface) return;
    hand("interface " + interfaceName + "(" + parent + ") [" + guid + "]");
    for (const auto& header : headers) hand("  " + header);
    ok &= builder.AddInterface(interfaceName, parent, guid, headers);
    inInterface = false;
    headers.clear();
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (inInterface && line.rfind("  ", 0) == 0) {
      headers.push_back(line.substr(2));
      continue;
    }
    endInterface();
    std::istringstream words(line);
    std::string kind, name;
    words >> kind >> name;
    if (kind == "type") {
      size_t eq = line.find(" = ");
      hand("type " + name + " = " + line.substr(eq + 3));
      ok &= builder.AddType(name, line.substr(eq + 3));
    } else if (kind == "class") {
      std::string base;
      words >> base;
      hand("class " + name + "(" + base + ")");
      ok &= builder.AddClass(name, base);
    } else if (kind == "runtimeclass") {
      hand("runtimeclass " + name);
      ok &= builder.AddRuntimeClass(name);
    } else if (kind == "interface") {
      words >> parent >> guid;
      interfaceName = name;
      inInterface = true;
    } else if (kind == "const") {
      std::string type;
      words >> type;
      std::string value;
      std::getline(words >> std::ws, value);
      hand("const " + name + ": " + type + " = " + value);
      if (!value.empty() && value.front() == '"') {
        ok &= builder.AddConstant(name, type, value.substr(1, value.size() - 2));
      } else {
        ok &= builder.AddConstant(name, type, static_cast<int64_t>(std::stoll(value)));
      }
    }
  }
  endInterface();
  return ok;
}

bool TPSImport_VeloraTypes::RegisterCompileTime(UnitBuilder& builder) {
  return RegisterDeclarationLines(builder, kVeloraTypesText);
}

std::shared_ptr<const Unit> TPSImport_VeloraTypes::Get(std::vector<Message>* errors) {
  static std::vector<Message> failures;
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
