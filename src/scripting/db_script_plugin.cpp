/*
 * Brings the music database to scripts in two stages. The declarations are compiled from text into
 * two units, once per process on first use, and shared from then on by whoever asks for them. When
 * a script is created the plug-in hands it both units; when it is compiled the plug-in adds DB and
 * CloneDatabase, whose native code unpacks the script's arguments by position. Native failures go
 * back to the script as NativeError, with passwords masked on the way.
 */
#include "scripting/db_script_plugin.h"

#include <mutex>

#include "application/database.h"
#include "application/database_list.h"
#include "application/factory.h"
#include "application/instance_services.h"
#include "application/redaction.h"
#include "framework/class_attributes.h"
#include "framework/exception.h"
#include "musicdb/db_connection.h"
#include "musicdb/db_tools.h"
#include "script/import_velora_types.h"
#include "scripting/api_binding.h"
#include "scripting/api_unit_texts.h"
#include "scripting/api_units.h"

namespace velora::scripting {

namespace dbplugin {

struct TDBUnits {
  std::shared_ptr<const script::Unit> types, interfaces;
  std::vector<std::string> declarations;
};

// Appends to the caller's list instead of returning its own, so the order of the calls is the
// order of the lines. Declarations that fail do not stop the build: they end up as "error: " lines
// and the unit is finished all the same.
std::shared_ptr<const script::Unit> Build(const char* name, const char* text,
                                          std::vector<std::shared_ptr<const script::Unit>> uses,
                                          std::vector<std::string>& declarations) {
  script::UnitBuilder builder(name, std::move(uses));
  script::RegisterDeclarationLines(builder, text, &declarations);
  for (const auto& error : builder.Errors()) declarations.push_back("error: " + error.text);
  return builder.Finish();
}

const TDBUnits& Units() {
  // The static's initializer runs once, even when several threads ask first at the same time;
  // later calls return the same units.
  static const TDBUnits units = [] {
    TDBUnits made;
    made.types = Build("DBTypes", kDBTypesText, {}, made.declarations);
    // The interface declarations name types of DBTypes, the Velora types and the shared units, so
    // made.types has to be built before this list is put together.
    std::vector<std::shared_ptr<const script::Unit>> uses{script::TPSImport_VeloraTypes::Get(), made.types};
    for (const auto& unit : SharedApiUnits()) uses.push_back(unit);
    made.interfaces = Build("DBInterfaces", kDBInterfacesText, std::move(uses), made.declarations);
    return made;
  }();
  return units;
}

QString Text(const script::NativeCall& c, int i) { return QString::fromStdString(c.String(i)); }

// The configured database at that position as a music database connection.
Ref<TBaseDBConnection> Connection(const Ref<IInstanceData>& instance, int64_t index) {
  auto* services = dynamic_cast<IInstanceServices*>(instance.get());
  if (!services) throw script::NativeError{"The instance offers no services"};
  // The cast gives null for an empty entry as well as for a connection of another kind, so both
  // end in the same error below.
  auto connection = std::dynamic_pointer_cast<TBaseDBConnection>(services->GetDatabases()->GetItem(int(index)));
  if (!connection) throw script::NativeError{"Interface not supported"};
  return connection;
}

}  // namespace dbplugin

using namespace dbplugin;

std::shared_ptr<const script::Unit> TPSImport_DBTypes::Get() { return Units().types; }
std::shared_ptr<const script::Unit> TPSImport_DBInterfaces::Get() { return Units().interfaces; }

std::vector<std::shared_ptr<const script::Unit>> DBScriptUnits() { return {Units().types, Units().interfaces}; }

std::vector<std::string> DBScriptDeclarations() { return Units().declarations; }

void RememberScriptSecret(const QString& iSecret) {
  // Without a running script there is nothing to mask for, and an empty secret is skipped because
  // it names no text that could be masked.
  if (TVeloraScript* script = TVeloraScript::Running(); script && !iSecret.isEmpty()) script->RememberSecret(iSecret);
}

const TClassInfo& TDBLiteScriptPlugin::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBLiteScriptPlugin>(
      {ClassIDAttribute(QStringLiteral("DBLiteScriptPlugin")), ClassDescriptionAttribute(QStringLiteral("Music database script interface"))});
  return info;
}

void RegisterDBLiteScriptApi(IFactory& iFactory) {
  iFactory.RegisterClass(QString::fromLatin1(IScriptPlugin::IID), CreateAdapter<TDBLiteScriptPlugin>(), 0);
}

void TDBLiteScriptPlugin::OnCreate(const Ref<IScript>& iScript) {
  // Types go first, as the interfaces unit is built on them.
  iScript->AddPSPlugin(TPSImport_DBTypes::Get());
  iScript->AddPSPlugin(TPSImport_DBInterfaces::Get());
}

void TDBLiteScriptPlugin::OnCompile(const Ref<IScript>& iScript) {
  // The callback below captures this local reference, not the plug-in, so it shares ownership of
  // the instance for as long as the script keeps the callback.
  Ref<IInstanceData> instance = fInstance;
  Ref<IInterface> self = std::dynamic_pointer_cast<IScriptPlugin>(shared_from_this());
  iScript->AddMethod(
      self, [instance](script::NativeCall& c) { c.ReturnObject(Wrap(Connection(instance, c.Int(0)))); },
      QStringLiteral("function DB(iIndex: integer): IDBConnection;"));
  iScript->AddFunction(
      [](script::NativeCall& c) {
        // A script's IDBConnection is unwrapped as TBaseDBConnection and then cast across to the
        // interface cloning needs. A null argument and an unsuitable connection both arrive here
        // as null.
        auto source = std::dynamic_pointer_cast<IMusicDBConnection>(Unwrap<TBaseDBConnection>(c, 0));
        if (!source) throw script::NativeError{"Interface not supported"};
        // The password is the script's to use, never to show: its error texts and log lines, and
        // the failure below, carry "***" instead.
        const QString password = Text(c, 5);
        // Has to come before the cloning starts, so that log lines written while it runs are
        // masked too.
        RememberScriptSecret(password);
        try {
          // The numbers are positions in the declaration below: 0 is the source, 1 the target
          // type, 2 to 5 host, database, user and password, 12 the progress indicator. A parameter
          // inserted there shifts the ones after it here.
          CloneDatabase(source, Text(c, 1), Text(c, 2), Text(c, 3), Text(c, 4), password, c.Bool(6), c.Bool(7), c.Float(8),
                        c.Bool(9), c.Float(10), Text(c, 11), Unwrap<IProgressIndicator>(c, 12));
        } catch (const Exception& e) {
          QString text = e.Message();
          // The test for empty matters: QString replaces an empty search text at every position,
          // so "abc" would become "***a***b***c***".
          if (!password.isEmpty()) text.replace(password, QStringLiteral("***"));
          throw script::NativeError{RedactSecrets(text).toStdString()};
        }
      },
      QStringLiteral("procedure CloneDatabase(iConnection: IDBConnection; iTargetType: string; iHost, iDatabase, iUser, "
                     "iPassword: string; iIncludeIcons: boolean; iIncludePlaylist: boolean; iPlaylistLimit: TDateTime; "
                     "iIncludeHistory: boolean; iHistoryLimit: TDateTime; iChangeDatabaseID: string; "
                     "iProgressIndicator: IProgressIndicator);"));
}

}  // namespace velora::scripting
