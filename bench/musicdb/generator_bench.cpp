// The playlist generator on libraries of 5,000, 10,000 and 20,000 songs in 4 folders, on SQLite
// and (with VELORA_TEST_PG) PostgreSQL: a day of 24 hour playlists, each of 12 songs (3 from each
// folder), 2 advertising blocks and a 5-minute fill. Printed per library: the time per day (median
// of VELORA_BENCH_ROUNDS rounds, 5 unless set; goal under 10 s at 20,000 items and growth at most
// linear), the folder requests per day (goal: each folder once), and on PostgreSQL the playlist
// cache pass over the 24 stored hours that follows.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "application/database_list.h"
#include "application/factory.h"
#include "application/instance_data.h"
#include "bench_database.h"
#include "bench_support.h"
#include "framework/exception.h"
#include "model/core_module.h"
#include "model/playlist.h"
#include "musicdb/db_advertising.h"
#include "musicdb/db_generator.h"
#include "musicdb/db_local_connection.h"

using namespace velora;

namespace {

// Run measures one library size on one dialect: it fills a new database, stores an hour template
// through the connection's request routes and lets a generator build 24 hours from it, round after
// round. The template's ID is the link between the two halves: HourTemplate returns it and each
// GenerateSinglePlaylist call takes it. The playlists of the last round are kept, since the error
// count and, on PostgreSQL, the stored hours for the cache pass come from them. kFolders ties the
// library to the template, which both spread their songs over folders 1 to 4.
constexpr int kFolders = 4;
const QDate kMonday(2024, 5, 6);

void Exec(const Ref<ISQLConnection>& c, const QString& sql) {
  c->PrepareStatement(sql)->ExecuteUpdatePrepared();
}

// head has to end in VALUES and each row has to be a finished tuple in parentheses, since the text
// is joined without quoting or binding. 20,000 rows make 40 statements; an empty list makes none.
void InsertRows(const Ref<ISQLConnection>& c, const QString& head, const QStringList& rows) {
  for (qsizetype i = 0; i < rows.size(); i += 500) Exec(c, head + rows.mid(i, 500).join(u','));
}

void BuildLibrary(const Ref<ISQLConnection>& c, int iItems) {
  c->BeginTransaction();
  Exec(c,
       QStringLiteral("INSERT INTO storages (name, defaultLocation) VALUES ('Music', '/music')"));
  for (int f = 1; f <= kFolders; ++f)
    Exec(c, QStringLiteral("INSERT INTO folders (idx, name) VALUES (%1, 'Folder %1')").arg(f));
  QStringList rows, folders;
  for (int i = 1; i <= iItems; ++i) {
    rows << QStringLiteral(
                "(%1, 'Title %1', 'Artist %2', 'Music', 'File', 1, "
                "'/storages/1/files/%1.mp3', 180.0, 180.0, '2024-01-01 00:00:00.000')")
                .arg(i)
                .arg(i % 977);
    // Deals the items out evenly: item 1 goes to folder 2, item 3 to folder 4, item 4 to folder 1,
    // which gives each folder 1,250 of 5,000 items.
    folders << QStringLiteral("(%1, %2)").arg(i).arg(i % kFolders + 1);
  }
  InsertRows(
      c,
      QStringLiteral("INSERT INTO items (idx, title, artist, type, xmltype, storage, filename, "
                     "duration, totalduration, created) VALUES "),
      rows);
  InsertRows(c, QStringLiteral("INSERT INTO item_folders (item, folder) VALUES "), folders);
  c->CommitTransaction();
}

QString HourTemplate(const Ref<IInstanceData>& instance, TBaseDBConnection& db) {
  auto t = CreateObject<TDBTemplate>(instance);
  t->SetName(QStringLiteral("Hour"));
  // The folders take turns, 1, 2, 3, 4, 1 and so on, three songs from each. The order comes out as
  // 4 songs, block 1, 6 songs, block 2, 2 songs and then the fill.
  for (int i = 0; i < 12; ++i) {
    auto r = CreateObject<TRandomDBTemplateItem>(instance);
    r->SetFolder(QString::number(i % kFolders + 1));
    t->Add(r);
    if (i == 3 || i == 9) {
      auto ad = CreateObject<TAdvertisingDBTemplateItem>(instance);
      ad->SetField(QStringLiteral("Block"), i == 3 ? 1 : 2);
      t->Add(ad);
    }
  }
  auto fill = CreateObject<TRandomFillDBTemplateItem>(instance);
  fill->SetFolder(QStringLiteral("1"));
  fill->SetInfinite(false);
  fill->SetDuration(300);
  t->Add(fill);
  // The template is posted as a document, and the ID in the reply is what the generator gets. A
  // reply without an ID gives an empty string.
  return db.ProcessRequest(QStringLiteral("POST"), QStringLiteral("/templates/hour/items"), {},
                           t->Save(0), nullptr)
      ->AsObject()
      ->FindString(QStringLiteral("ID"), {});
}

void Run(const Ref<TInstanceData>& instance, const QString& dialect, int items, int rounds) {
  QTemporaryDir dir;
  bench::TBenchDatabase target{dialect};
  // Run is called once per size, so without a server this line is printed three times.
  if (!bench::PrepareBenchDatabase(target, dir)) {
    std::printf("%s: no server (VELORA_TEST_PG), skipped\n", qPrintable(dialect));
    return;
  }
  Ref<TBaseDBConnection> db;
  try {
    {
      Ref<ISQLConnection> sql = bench::ConnectBenchDatabase(target);
      const QString dbid = CreateMusicDatabase(sql, dialect).DatabaseID;
      BuildLibrary(sql, items);
      db = bench::NewBenchConnection(instance, target, dir, dbid);
    }
    instance->GetDatabases()->Add(db);
    db->SetActiveSync();
    TDBAdvertisingConfig config(instance, {});
    // The template asks for blocks 1 and 2, so the station's configuration is stored with two
    // blocks before anything is generated.
    config.SetBlockCount(2);
    db->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/stations/1/config/AdvertisingConfig"),
                       {}, CreatePersistentString(config.Save()->AsJSon(false, false)), nullptr);
    const QString t = HourTemplate(instance, *db);
    const TDateTime day = EncodeDate(kMonday);

    std::vector<double> times;
    int requests = 0, errors = 0;
    std::vector<Ref<IPlaylist>> hours;
    for (int round = 0; round < rounds; ++round) {
      // Emptied before the clock starts, so that letting go of the last round's playlists is not
      // counted.
      hours.clear();
      const double start = bench::WallSeconds();
      // One generator serves all 24 hours of a round, which is what lets a folder be requested
      // once per day and not once per hour. A new one for each round keeps the rounds alike, and
      // its construction is part of the time.
      TDBPlaylistGenerator generator(instance, db, day, {});
      for (int h = 0; h < 24; ++h) {
        Ref<IStrings> warnings;
        hours.push_back(generator.GenerateSinglePlaylist(t, {}, day + h / 24.0, 3600, warnings));
      }
      times.push_back(bench::WallSeconds() - start);
      requests = generator.GetFolderRequestCount();
    }
    QString firstError;
    for (const auto& p : hours) {
      errors += p->GetErrorCount();
      // Stops at the first error item that has a title; the count above covers the whole day.
      for (int i = 0; firstError.isEmpty() && i < p->GetCount(); ++i)
        if (p->GetItem(i)->GetItemType() == pitError) firstError = p->GetItem(i)->GetTitle();
    }
    if (!firstError.isEmpty()) std::printf("first error item: %s\n", qPrintable(firstError));
    std::printf("%s, %d items: a day of 24 hours in %.2f s (median of %d), %d folder requests "
                "for %d folders, %d error items\n",
                qPrintable(dialect), items, bench::Median(times), rounds, requests, kFolders,
                errors);
    if (dialect == kDialectPG) {
      // hours was filled in order, so index h is the playlist of hour h. Saving stays outside the
      // time of the cache pass.
      for (int h = 0; h < 24; ++h) db->SavePlaylist(day + h / 24.0, 0, hours[size_t(h)]);
      db->SetPlaylistCacheHours(24);
      const double start = bench::WallSeconds();
      db->CachePlaylists(day);
      std::printf("%s, %d items: playlist cache pass over the 24 new hours: %.2f s\n",
                  qPrintable(dialect), items, bench::WallSeconds() - start);
    }
  } catch (const Exception& e) {
    std::printf("%s, %d items: failed: %s\n", qPrintable(dialect), items, e.what());
  }
  // The database list was handed the connection as well, so it is emptied along with db before the
  // schema is dropped. The next Run then adds its database to an empty list.
  instance->GetDatabases()->Clear();
  db.reset();
  qunsetenv("PGOPTIONS");
  bench::DropBenchDatabase(target);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 5);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("Processor: %s\n", bench::ProcessorModel().c_str());
  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass()};
  auto instance =
      TInstanceData::Create(root.filePath(QStringLiteral("root")), {}, {}, {}, &classes);
  instance->Initialize();
  for (const QString& dialect : {QString(kDialectSQLite), QString(kDialectPG)})
    for (int items : {5000, 10000, 20000}) Run(instance, dialect, items, rounds);
  instance->Finalize();
  return 0;
}
