/*
 * Turns the declaration texts of the script API into units that scripts can share, and answers
 * questions about what they declare. The shared units are parsed on the first Get, module units by
 * the calls that name them, and the messages of both gather in one list. Two further lists keep
 * the modules' units and texts, and one lock covers all three. Method lists are read from the raw
 * texts by pattern, while GUIDs come from constants in the parsed units.
 */
#include "scripting/api_units.h"

#include <QRegularExpression>
#include <QString>

#include <mutex>

#include "script/import_velora_types.h"
#include "scripting/api_unit_texts.h"
#include "scripting/db_script_plugin.h"

namespace velora::scripting {

namespace {

std::vector<script::Message>& Messages() {
  static std::vector<script::Message> messages;
  return messages;
}
// A std::mutex must not be taken again by the thread that holds it. Parse and AddModuleUnit take
// it themselves, so neither may be reached while it is held.
std::mutex& MessagesLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<const script::Unit> Parse(const char* name, const char* text,
                                          std::vector<std::shared_ptr<const script::Unit>> uses = {}) {
  // Messages are gathered locally first, so the lock is not held during the parse and one unit's
  // messages stay together in the shared list.
  std::vector<script::Message> messages;
  // A unit that failed to parse is absent; what uses it goes without it and reports its messages.
  std::erase(uses, nullptr);
  auto unit = script::Unit::Parse(name, text, &messages, std::move(uses));
  std::lock_guard<std::mutex> hold(MessagesLock());
  Messages().insert(Messages().end(), messages.begin(), messages.end());
  return unit;
}

// Method headers are resolved when the whole unit is known, as a header may name an interface the
// unit declares further down: every interface of the text is declared by name first.
std::string WithNamesFirst(const char* text) {
  // Only a line of exactly this shape is found: two spaces of indent, a parent in brackets, a GUID
  // in upper case and nothing after the closing bracket. An interface written otherwise gets no
  // early declaration.
  static const QRegularExpression declaration(
      QStringLiteral("^  (\\w+) = interface\\(\\w+\\) \\['(\\{[0-9A-F-]+\\})'\\]$"),
      QRegularExpression::MultilineOption);
  QString names = QStringLiteral("type\n");
  const QString body = QString::fromUtf8(text);
  for (auto it = declaration.globalMatch(body); it.hasNext();) {
    auto match = it.next();
    names += QStringLiteral("  %1 = interface(IUnknown) ['%2'] end;\n").arg(match.captured(1), match.captured(2));
  }
  return (names + body).toStdString();
}

// The modules' units, for their GUIDs, and the texts of their interface units.
std::vector<std::shared_ptr<const script::Unit>>& ModuleUnits() {
  static std::vector<std::shared_ptr<const script::Unit>> units;
  return units;
}
std::vector<std::pair<const char*, const char*>>& ModuleTexts() {
  static std::vector<std::pair<const char*, const char*>> texts;
  return texts;
}

void AddModuleUnit(const std::shared_ptr<const script::Unit>& unit) {
  // Null units are kept out, so DeclaredGuid can dereference the stored ones without a check.
  if (!unit) return;
  std::lock_guard<std::mutex> hold(MessagesLock());
  ModuleUnits().push_back(unit);
}

}  // namespace

std::shared_ptr<const script::Unit> ParseModuleUnit(const char* iName, const char* iText,
                                                    std::vector<std::shared_ptr<const script::Unit>> iUses) {
  std::vector<std::shared_ptr<const script::Unit>> uses{script::TPSImport_VeloraTypes::Get()};
  for (const auto& unit : SharedApiUnits()) uses.push_back(unit);
  uses.insert(uses.end(), iUses.begin(), iUses.end());
  // The extended text is a temporary that lives until this statement ends, so its pointer serves
  // for the parse alone.
  auto unit = Parse(iName, WithNamesFirst(iText).c_str(), std::move(uses));
  AddModuleUnit(unit);
  std::lock_guard<std::mutex> hold(MessagesLock());
  // The pointers are stored, not the characters, so name and text must outlive every later
  // DeclaredMethods call, as literals do. The text is recorded even when the parse gave no unit.
  ModuleTexts().emplace_back(iName, iText);
  return unit;
}

std::shared_ptr<const script::Unit> BuildModuleTypesUnit(const char* iName, const char* iLines,
                                                         std::vector<std::shared_ptr<const script::Unit>> iUses) {
  std::vector<std::shared_ptr<const script::Unit>> uses{script::TPSImport_VeloraTypes::Get()};
  uses.insert(uses.end(), iUses.begin(), iUses.end());
  // This path does not go through Parse, which drops null units itself, so they are removed here.
  std::erase(uses, nullptr);
  script::UnitBuilder builder(iName, std::move(uses));
  script::RegisterDeclarationLines(builder, iLines);
  {
    std::lock_guard<std::mutex> hold(MessagesLock());
    Messages().insert(Messages().end(), builder.Errors().begin(), builder.Errors().end());
  }
  auto unit = builder.Finish();
  AddModuleUnit(unit);
  return unit;
}

std::shared_ptr<const script::Unit> TPSImport_ExportInterfaces::Get() {
  // The static also keeps a null result: a text that failed is not parsed again, and its messages
  // are added once.
  static const auto unit = Parse("TPSImport_ExportInterfaces", kExportInterfacesText);
  return unit;
}
std::shared_ptr<const script::Unit> TPSImport_SimpleXMLInterface::Get() {
  static const auto unit = Parse("TPSImport_SimpleXMLInterface", kSimpleXMLText);
  return unit;
}
std::shared_ptr<const script::Unit> TPSImport_SimpleSQLInterface::Get() {
  static const auto unit = Parse("TPSImport_SimpleSQLInterface", kSimpleSQLText);
  return unit;
}
std::shared_ptr<const script::Unit> TPSImport_PersistentStorageInterface::Get() {
  static const auto unit = Parse("TPSImport_PersistentStorageInterface", kPersistentStorageText);
  return unit;
}
std::shared_ptr<const script::Unit> TPSImport_VeloraInterfaces::Get() {
  // Calling the other Get methods here parses them first, whichever unit is asked for first. No
  // lock is held meanwhile, as each of them may need it.
  static const auto unit =
      Parse("TPSImport_VeloraInterfaces", WithNamesFirst(kVeloraInterfacesText).c_str(),
            {script::TPSImport_VeloraTypes::Get(), TPSImport_ExportInterfaces::Get(), TPSImport_SimpleXMLInterface::Get(),
             TPSImport_SimpleSQLInterface::Get(), TPSImport_PersistentStorageInterface::Get()});
  return unit;
}

std::vector<std::shared_ptr<const script::Unit>> SharedApiUnits() {
  std::vector<std::shared_ptr<const script::Unit>> units{TPSImport_SimpleXMLInterface::Get(), TPSImport_SimpleSQLInterface::Get(),
          TPSImport_PersistentStorageInterface::Get(), TPSImport_ExportInterfaces::Get(),
          TPSImport_VeloraInterfaces::Get()};
  std::erase(units, nullptr);
  return units;
}

std::vector<script::Message> SharedApiUnitMessages() {
  // Called for its effect: it makes sure the shared texts have been parsed, and it must come
  // before the lock, which Parse takes.
  SharedApiUnits();
  std::lock_guard<std::mutex> hold(MessagesLock());
  return Messages();
}

std::vector<TDeclaredMethod> DeclaredMethods() {
  const std::pair<const char*, const char*> texts[] = {
      {"TPSImport_ExportInterfaces", kExportInterfacesText},
      {"TPSImport_SimpleXMLInterface", kSimpleXMLText},
      {"TPSImport_SimpleSQLInterface", kSimpleSQLText},
      {"TPSImport_PersistentStorageInterface", kPersistentStorageText},
      {"TPSImport_VeloraInterfaces", kVeloraInterfacesText}};
  std::vector<std::pair<const char*, const char*>> all(std::begin(texts), std::end(texts));
  {
    std::lock_guard<std::mutex> hold(MessagesLock());
    all.insert(all.end(), ModuleTexts().begin(), ModuleTexts().end());
  }
  std::vector<TDeclaredMethod> methods;
  for (const auto& [unit, text] : all) {
    auto own = DeclaredMethodsOf(unit, text);
    methods.insert(methods.end(), own.begin(), own.end());
  }
  return methods;
}

std::vector<TDeclaredMethod> DeclaredMethodsOf(const char* iUnit, const char* iText) {
  // The indent tells the levels apart: two spaces for an interface, four for a method. Both
  // spellings of the keyword's first letter count.
  static const QRegularExpression line(QStringLiteral("^  (\\w+) = interface\\(|^    (?:[Ff]unction|[Pp]rocedure) (\\w+)"),
                                       QRegularExpression::MultilineOption);
  std::vector<TDeclaredMethod> methods;
  std::string current;
  for (auto it = line.globalMatch(QString::fromUtf8(iText)); it.hasNext();) {
    auto match = it.next();
    // Group 1 is set only for an interface line, whose name then holds for the methods below it. "
    // IA = interface(" followed by "    function F" gives the interface IA and the method F; a
    // method before any interface gets an empty interface name.
    if (match.hasCaptured(1)) {
      current = match.captured(1).toStdString();
    } else {
      methods.push_back({iUnit, current, match.captured(2).toStdString()});
    }
  }
  return methods;
}

std::string DeclaredGuid(const std::string& iInterface) {
  std::vector<std::shared_ptr<const script::Unit>> units = SharedApiUnits();
  for (const auto& unit : DBScriptUnits()) units.push_back(unit);
  {
    // Copying the list lets the search run without the lock. Module units count only once they
    // have been parsed.
    std::lock_guard<std::mutex> hold(MessagesLock());
    units.insert(units.end(), ModuleUnits().begin(), ModuleUnits().end());
  }
  for (const auto& unit : units) {
    // For IBassMixer the constant sought is IID_IBassMixer. The first unit with a string of that
    // name wins, shared units before the database script's and the modules'.
    script::ConstantValue value = script::FindConstant(*unit, "IID_" + iInterface);
    if (value.found && value.isString) return value.text;
  }
  return {};
}

}  // namespace velora::scripting
