#include "scripting/api_units.h"

#include <mutex>

#include "script/import_velora_types.h"
#include "scripting/api_unit_texts.h"

namespace velora::scripting {

namespace {

std::vector<script::Message>& Messages() {
  static std::vector<script::Message> messages;
  return messages;
}
std::mutex& MessagesLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<const script::Unit> Parse(const char* name, const char* text,
                                          std::vector<std::shared_ptr<const script::Unit>> uses = {}) {
  std::vector<script::Message> messages;
  auto unit = script::Unit::Parse(name, text, &messages, std::move(uses));
  std::lock_guard<std::mutex> hold(MessagesLock());
  Messages().insert(Messages().end(), messages.begin(), messages.end());
  return unit;
}

}  // namespace

std::shared_ptr<const script::Unit> TPSImport_ExportInterfaces::Get() {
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
  static const auto unit =
      Parse("TPSImport_VeloraInterfaces", kVeloraInterfacesText,
            {script::TPSImport_VeloraTypes::Get(), TPSImport_ExportInterfaces::Get(), TPSImport_SimpleXMLInterface::Get(),
             TPSImport_SimpleSQLInterface::Get(), TPSImport_PersistentStorageInterface::Get()});
  return unit;
}

std::vector<std::shared_ptr<const script::Unit>> SharedApiUnits() {
  return {TPSImport_SimpleXMLInterface::Get(), TPSImport_SimpleSQLInterface::Get(),
          TPSImport_PersistentStorageInterface::Get(), TPSImport_ExportInterfaces::Get(),
          TPSImport_VeloraInterfaces::Get()};
}

std::vector<script::Message> SharedApiUnitMessages() {
  SharedApiUnits();
  std::lock_guard<std::mutex> hold(MessagesLock());
  return Messages();
}

std::string DeclaredGuid(const std::string& iInterface) {
  for (const auto& unit : SharedApiUnits()) {
    script::ConstantValue value = script::FindConstant(*unit, "IID_" + iInterface);
    if (value.found && value.isString) return value.text;
  }
  return {};
}

}  // namespace velora::scripting
