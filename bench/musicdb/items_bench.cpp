// What the item routes cost over plain SQL, on a library of studio size: 100,000 items with 5
// attributes and 3 cue markers each, 2,000 folders (50 of them with 2,000 items), 30 days of hour
// playlists of 15 entries. Three pairs, medians of the rounds:
// - a title search of about 1,000 hits through "GET /items" against the plain queries that read
//   the same item rows, attributes and markers;
// - a folder of 2,000 items through "GET /items" against the same plain queries;
// - new file items through "POST /items" against plain INSERTs of the same rows, one transaction
//   each.
// On SQLite, and on PostgreSQL with VELORA_TEST_PG. Wall time: the server's share counts.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <functional>
#include <vector>

#include "application/factory.h"
#include "application/instance_data.h"
#include "bench_database.h"
#include "bench_support.h"
#include "framework/exception.h"
#include "framework/persistent_storage.h"
#include "framework/sql_access.h"
#include "framework/strings.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "musicdb/db_permissions.h"
#include "musicdb/db_schema.h"
#include "musicdb/sql_backend.h"

using namespace velora;

namespace {

// Run builds one large library per dialect and then times each item route beside hand-written SQL
// that does comparable work. Both sides share a single connection, so the schema chosen for that
// session holds for both and neither may leave a transaction open. TBulkInsert fills the tables,
// Request calls the backend directly without a network between, PlainList is the reading
// counterpart, and Pair runs the two sides in turn. The reading pairs come before the inserting
// one, which makes the library grow. The constants fix how items, folders and playlist entries are
// spread, and the folder and search requests rely on that spread.
constexpr int kItems = 100000, kFolders = 2000, kFilledFolders = 50, kDays = 30, kEntries = 15;

// Rows written in statements of many rows each, every value bound.
class TBulkInsert {
 public:
  // Each value takes a placeholder, so columns times rows has to stay within what the database
  // accepts in one statement: the 5 playlist columns make 1,000 at 200 rows, and the 9 item
  // columns 900 at the 100 rows passed for them.
  TBulkInsert(Ref<ISQLConnection> c, const QString& table, const QStringList& columns,
              int rowsPerStatement = 200)
      : fConnection(std::move(c)),
        fTable(table),
        fColumns(columns),
        fPerStatement(rowsPerStatement) {}
  // Writes the rows of a last, partly filled batch. The writers therefore live in blocks that end
  // before the transaction is committed. With the present counts the batches come out even (2,000
  // folders are 10 times 200), but another count would leave a rest.
  ~TBulkInsert() { Flush(); }
  // A row needs exactly one value per column, in the order of the columns: Flush numbers the
  // values straight through, so a short row would shift those of the rows after it.
  void Add(const QVariantList& row) {
    fRows.push_back(row);
    if (int(fRows.size()) == fPerStatement) Flush();
  }
  void Flush() {
    if (fRows.empty()) return;
    QStringList markers(fColumns.size(), QStringLiteral("?"));
    // The statement text is built for the rows at hand, so a short last batch gets fewer groups:
    // two rows of three columns give (?,?,?),(?,?,?).
    const QString one = QStringLiteral("(") + markers.join(u',') + QStringLiteral(")");
    QStringList all(int(fRows.size()), one);
    auto insert =
        fConnection->PrepareStatement(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                                          .arg(fTable, fColumns.join(u','), all.join(u',')));
    // Parameters count from 1 and run on across the rows: with 9 columns the second row starts at
    // 10.
    int index = 1;
    for (const QVariantList& row : fRows)
      for (const QVariant& value : row) insert->SetValue(index++, value);
    insert->ExecuteUpdatePrepared();
    fRows.clear();
  }

 private:
  Ref<ISQLConnection> fConnection;
  QString fTable;
  QStringList fColumns;
  int fPerStatement;
  std::vector<QVariantList> fRows;
};

void BuildLibrary(const Ref<ISQLConnection>& c) {
  c->BeginTransaction();
  c->PrepareStatement(QStringLiteral("INSERT INTO storages (name) VALUES ('Music')"))
      ->ExecuteUpdatePrepared();
  {
    TBulkInsert folders(c, QStringLiteral("folders"), {QStringLiteral("name")});
    // No number is given here; item_folders below counts on the folders being numbered from 1 in a
    // fresh table.
    for (int f = 1; f <= kFolders; ++f) folders.Add({QStringLiteral("Folder %1").arg(f)});
  }
  {
    TBulkInsert items(c, QStringLiteral("items"),
                      {"idx", "title", "artist", "duration", "totalduration", "xmltype", "storage",
                       "filename", "type"},
                      100);
    for (int i = 1; i <= kItems; ++i)
      // One title in a hundred starts with "lo": the search finds about 1,000.
      items.Add({i,
                 i % 100 == 0 ? QStringLiteral("lo %1").arg(i) : QStringLiteral("Song %1").arg(i),
                 QStringLiteral("Artist %1").arg(i % 5000), 180.0 + i % 120, 181.0 + i % 120,
                 QStringLiteral("File"), 1, QStringLiteral("Music/%1.mp3").arg(i),
                 QStringLiteral("Music")});
  }
  {
    // Three writers fill side by side, each sending a batch when its own count is reached. The
    // items were written in the block before, so the rows these refer to are already there.
    TBulkInsert attributes(c, QStringLiteral("item_attributes"), {"item", "name", "value"});
    TBulkInsert markers(c, QStringLiteral("item_cuemarkers"), {"item", "type", "value"});
    TBulkInsert folders(c, QStringLiteral("item_folders"), {"item", "folder"});
    for (int i = 1; i <= kItems; ++i) {
      for (const char* name : {"Genre", "Mood", "Tempo", "Era", "Language"})
        attributes.Add({i, QString::fromLatin1(name),
                        QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(i % 17)});
      markers.Add({i, QStringLiteral("CueIn"), 0.5});
      markers.Add({i, QStringLiteral("StartNext"), 170.0});
      markers.Add({i, QStringLiteral("FadeOut"), 175.0});
      // Only folders 1 to 50 are filled, with 2,000 items each; folder 7 gets items 6, 56, 106 and
      // so on. The other 1,950 stay empty.
      folders.Add({i, i % kFilledFolders + 1});
    }
  }
  {
    TBulkInsert playlist(c, QStringLiteral("playlist"),
                         {"station", "subplaylist", "slot", "pos", "item"});
    for (int hour = 0; hour < kDays * 24; ++hour) {
      // Hour 0 becomes 2026-05-01 00:00:00 and hour 719 becomes 2026-05-30 23:00:00. The month is
      // fixed, so kDays cannot go above 31.
      const QString slot = QString::asprintf("2026-05-%02d %02d:00:00", hour / 24 + 1, hour % 24);
      for (int pos = 0; pos < kEntries; ++pos)
        playlist.Add({1, 0, slot, pos, (hour * kEntries + pos) * 7 % kItems + 1});
    }
  }
  c->CommitTransaction();
}

// The plain queries that read what a list of the selection holds: item rows, attributes, markers.
void PlainList(ISQLConnection& c, const QString& selection, const QString& bindName,
               const QVariant& bindValue) {
  // The same selection goes into all three statements as a subquery. Its text is pasted in, while
  // the value it compares with is bound by name, so selection has to contain the placeholder
  // called bindName.
  const QString sqls[] = {
      QStringLiteral(
          "SELECT xmldata, title, storage, filename, totalduration, comment, xmltype, type, "
          "artist, "
          "fadeduration, endtype, color, amplification, pitch, tempo, externalid, idx, options, "
          "level_peak, level_truepeak, level_loudness FROM items WHERE idx IN (") +
          selection + QStringLiteral(")"),
      QStringLiteral("SELECT item, name, value FROM item_attributes WHERE item IN (") + selection +
          QStringLiteral(")"),
      QStringLiteral("SELECT item, type, value FROM item_cuemarkers WHERE item IN (") + selection +
          QStringLiteral(")")};
  c.BeginTransaction();
  for (const QString& sql : sqls) {
    // Prepared anew on each call, so the plain side's time includes preparing its three
    // statements.
    auto query = c.PrepareStatement(sql);
    query->SetValueByName(bindName, bindValue);
    auto rows = query->ExecuteQueryPrepared();
    // Each column is fetched, although nothing uses the values, so that the time covers reading
    // the rows and not just running the query. Columns count from 1.
    while (rows->Next())
      for (int i = 1; i <= rows->GetColumnCount(); ++i) rows->GetValue(i);
  }
  c.CommitTransaction();
}

// Each parameter is one "name=value" string, and the station is fixed at 1. Reads leave upload
// null; a POST passes the document here.
Ref<IPersistentStorage> Request(TSQLDBBackend& backend, const char* method, const QString& path,
                                const QStringList& parameters,
                                Ref<IPersistentStorage> upload = nullptr) {
  TDBRequest r;
  r.Method = QString::fromLatin1(method);
  r.Document = path;
  r.Station = QStringLiteral("1");
  r.Parameters = TStringsAdapter::Create();
  for (const QString& p : parameters) r.Parameters->Add(p);
  r.UploadDocument = std::move(upload);
  return backend.ProcessRequest(r, nullptr);
}

// The sides alternate within each round, so a slow spell of the machine is likely to touch both.
// goal is handed on as it is and is null for the pair that has none.
void Pair(const std::string& what, int rounds, const std::function<void()>& ours,
          const std::function<void()>& theirs, const char* goal) {
  std::vector<double> o, t;
  for (int round = 0; round < rounds; ++round) {
    double start = bench::WallSeconds();
    ours();
    o.push_back(bench::WallSeconds() - start);
    start = bench::WallSeconds();
    theirs();
    t.push_back(bench::WallSeconds() - start);
  }
  bench::PrintComparison(what, o, "plain SQL", t, goal);
}

void Run(const bench::TBenchDatabase& db, const Ref<IInstanceData>& instance, int rounds, int posts) {
  auto connection = ConnectBenchDatabase(db);
  CreateMusicDatabase(connection, db.Dialect);
  // Starts after the tables are created. On PostgreSQL the time printed below also includes
  // setting the sequence and the ANALYZE runs.
  double start = bench::WallSeconds();
  BuildLibrary(connection);
  // The items were inserted with their own numbers, which does not move PostgreSQL's sequence.
  // Without setval the first new item would be given number 1, which is taken; with it the next is
  // 100,001.
  if (db.Dialect == kDialectPG) {
    connection
        ->PrepareStatement(
            QStringLiteral("SELECT setval(pg_get_serial_sequence('items', 'idx'), %1)").arg(kItems))
        ->ExecuteQueryPrepared();
    // Gives the planner figures for the tables just filled; otherwise its plans would depend on
    // whether autovacuum had come by yet.
    for (const char* table :
         {"items", "item_attributes", "item_cuemarkers", "item_folders", "folders", "playlist"})
      connection->PrepareStatement(QStringLiteral("ANALYZE ") + QLatin1String(table))
          ->ExecuteUpdatePrepared();
  }
  std::printf("%s: library of %d items built in %.1f s\n", db.Dialect.toUtf8().constData(), kItems,
              bench::WallSeconds() - start);
  Ref<TSQLDBBackend> backend;
  if (db.Dialect == kDialectPG)
    backend = CreateObject<TPostgreSQLDBBackend>(instance, connection, TDBBackendOptions{});
  else
    backend = CreateObject<TSQLiteDBBackend>(instance, connection, TDBBackendOptions{});
  const std::string name = db.Dialect.toStdString() + ": ";

  // Runs the search once outside the timing, to put the real number of hits in the label.
  const int hits = Request(*backend, "GET", QStringLiteral("/items"), {"search=lo", "fields=Title"})
                       ->AsArray()
                       ->GetCount();
  Pair(
      name + "search, " + std::to_string(hits) + " hits", rounds,
      [&] {
        Request(*backend, "GET", QStringLiteral("/items"), {"search=lo", "fields=Title"});
      },
      [&] {
        PlainList(*connection, QStringLiteral("SELECT idx FROM items WHERE title LIKE :title"),
                  QStringLiteral("title"), QStringLiteral("lo%"));
      },
      "(goal: at most 3)");
  Pair(
      name + "folder of 2000 items", rounds,
      [&] { Request(*backend, "GET", QStringLiteral("/items"), {"folder=7"}); },
      [&] {
        // Folder 7 is one of the 50 filled ones, the same that the request above asks for.
        PlainList(*connection, QStringLiteral("SELECT item FROM item_folders WHERE folder=:folder"),
                  QStringLiteral("folder"), 7);
      },
      "(goal: at most 3)");

  // New file items: the route's document against an INSERT of the row the route writes.
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(CreateInstanceByClassID(
      FactoryOf(instance).GetClasses(IID_IPlaylistItem), instance, QStringLiteral("File")));
  // Storage 1 and New/a.mp3 in one path; the plain INSERT below writes these two parts to separate
  // columns.
  file->SetFilename(QStringLiteral("/storages/1/files/New/a.mp3"));
  file->SetTitle(QStringLiteral("New"));
  file->SetArtist(QStringLiteral("Band"));
  file->SetDuration(200);
  // Saved once and sent with each POST, so building the document is not part of the route's time.
  const Ref<IPersistentStorage> upload = file->Save(0);
  // Prepared once for all rounds, so the plain side pays only for binding and running. :duration
  // and :created each stand for two columns but are set once by name.
  auto insert = connection->PrepareStatement(QStringLiteral(
      "INSERT INTO items (title, duration, totalduration, xmltype, artist, created, updated, "
      "storage, "
      "filename) VALUES (:title, :duration, :duration, :xmltype, :artist, :created, :created, "
      ":storage, :filename)"));
  // Each round leaves its rows behind on both sides: 5 rounds of 10,000 add 100,000 items in all.
  // That is why this pair runs last, after the reads have been timed on the library as built.
  Pair(
      name + std::to_string(posts) + " new items", rounds,
      [&] {
        for (int i = 0; i < posts; ++i)
          Request(*backend, "POST", QStringLiteral("/items"), {}, upload);
      },
      [&] {
        for (int i = 0; i < posts; ++i) {
          // A transaction for each row, so that the commit is paid per item and not once for the
          // whole batch.
          connection->BeginTransaction();
          insert->SetStringByName(QStringLiteral("title"), QStringLiteral("New"));
          insert->SetFloatByName(QStringLiteral("duration"), 200);
          insert->SetStringByName(QStringLiteral("xmltype"), QStringLiteral("File"));
          insert->SetStringByName(QStringLiteral("artist"), QStringLiteral("Band"));
          insert->SetTimestampByName(QStringLiteral("created"), LocalNow());
          insert->SetIntByName(QStringLiteral("storage"), 1);
          insert->SetStringByName(QStringLiteral("filename"), QStringLiteral("New/a.mp3"));
          insert->ExecuteUpdatePrepared();
          connection->CommitTransaction();
        }
      },
      nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = bench::EnvInt("VELORA_BENCH_ROUNDS", 5),
            posts = bench::EnvInt("VELORA_BENCH_POSTS", 10000);
  std::printf("Processor: %s\n", bench::ProcessorModel().c_str());
  QTemporaryDir root;
  TModuleClassList classes{&TCoreModule::ModuleClass()};
  auto instance =
      TInstanceData::Create(root.filePath(QStringLiteral("root")), {}, {}, {}, &classes);
  instance->Initialize();
  for (const QString& dialect : {kDialectSQLite, kDialectPG}) {
    QTemporaryDir dir;
    bench::TBenchDatabase db{dialect};
    try {
      if (!PrepareBenchDatabase(db, dir)) {
        std::printf("%s: no server (VELORA_TEST_PG), skipped\n", dialect.toUtf8().constData());
        continue;
      }
      Run(db, instance, rounds, posts);
    } catch (const Exception& e) {
      std::printf("%s: %s\n", dialect.toUtf8().constData(), e.what());
    }
    // Outside the try, so a schema is dropped after a failed run too; the connection and backend
    // were local to Run and have been let go by then. For SQLite the name is empty and the call
    // returns at once; the file goes with dir.
    bench::DropBenchDatabase(db);
  }
  instance->Finalize();
  return 0;
}
