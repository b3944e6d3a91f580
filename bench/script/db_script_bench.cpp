// What the database binding adds for scripts: a script reads 1,000 items by ID through DB(0) and
// their titles, and C++ does the same on the same connection (a single-file database). CPU time of
// the process, five rounds each, medians and the ratio script / C++ (goal under 3: the binding
// adds little to the database's own cost).
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "application/database_list.h"
#include "application/factory.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "bench_support.h"
#include "exchange/exchange_module.h"
#include "framework/sql_access.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"
#include "script/velora_script.h"
#include "scripting/db_script_plugin.h"
#include "scripting/shared_api_plugin.h"

using namespace velora;

int main() {
  constexpr int kItems = 1000, kRounds = 5;
  QTemporaryDir root;
  static const TModuleClassList modules{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass()};
  Ref<TInstanceData> instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &modules);
  instance->Initialize();
  scripting::RegisterSharedScriptApi(*instance->GetFactory());
  scripting::RegisterDBLiteScriptApi(*instance->GetFactory());

  const QString file = root.filePath(QStringLiteral("bench.vrdb"));
  auto sql = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(file));
  const QString dbid = CreateMusicDatabase(sql, kDialectSQLite).DatabaseID;
  const QString storage = root.filePath(QStringLiteral("storage"));
  QDir().mkpath(storage);
  sql->PrepareStatement(QStringLiteral("INSERT INTO storages (name, defaultLocation) VALUES ('Main', '%1')").arg(storage))
      ->ExecuteUpdatePrepared();
  sql.reset();
  auto lite = CreateObject<TDBConnectionLite>(instance);
  lite->SetFilename(file);
  lite->SetDatabaseID(dbid);
  dynamic_cast<IInstanceServices&>(*instance).GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(lite));
  lite->SetActiveSync();
  QStringList ids;
  for (int i = 0; i < kItems; ++i) {
    Ref<IFilePlaylistItem> item =
        instance->GetFactory()->CreateFilePlaylistItem(storage + QStringLiteral("/tone%1.mp3").arg(i), {});
    item->SetTitle(QStringLiteral("Tone %1").arg(i));
    ids << lite->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))->GetDatabaseID();
  }

  // The script splits the IDs out of one comma list inside its timed run, a small share next to a
  // thousand requests; C++ has them as a list already.
  auto script = TVeloraScript::Create(instance, nullptr);
  script->ScriptFilename = "bench.vrs";
  script->Source = QStringLiteral(
                       "var ids: TStringList;\n  i, total: integer;\nbegin\n  ids := TStringList.Create;\n"
                       "  ids.CommaText := '%1';\n  total := 0;\n  for i := 0 to ids.Count - 1 do\n"
                       "    total := total + Length(DB(0).CreatePlaylistItem(ids[i]).GetTitle);\n"
                       "  if total = 0 then raise Exception.Create('no titles');\nend.\n")
                       .arg(ids.join(u','));
  script->Compile();

  std::vector<double> scripted, native;
  for (int round = 0; round < kRounds; ++round) {
    double start = bench::ProcessCpuSeconds();
    script->Execute();
    scripted.push_back(bench::ProcessCpuSeconds() - start);
    start = bench::ProcessCpuSeconds();
    int64_t total = 0;
    Ref<IDatabase> database = dynamic_cast<IInstanceServices&>(*instance).GetDatabases()->GetItem(0);
    auto connection = std::dynamic_pointer_cast<TBaseDBConnection>(database);
    for (const QString& id : ids) total += connection->CreatePlaylistItem(id)->GetTitle().size();
    native.push_back(bench::ProcessCpuSeconds() - start);
    if (total == 0) return 1;
  }
  std::printf("processor: %s\n", bench::ProcessorModel().c_str());
  bench::PrintComparison("1,000 items by ID, titles read", scripted, "C++", native, "(goal: ratio under 3)");
  dynamic_cast<IInstanceServices&>(*instance).GetDatabases()->Delete(0);
  lite.reset();
  instance->Finalize();
  return 0;
}
