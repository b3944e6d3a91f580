// Requests to the music database's SQL backend on SQLite, as an administrator. The input is a
// request in text: "METHOD path" on the first line, the station on the second, then one parameter
// per line up to an empty line, and after it the upload document (JSON), if any. Every input is
// answered by a new backend on a fresh copy of one new database, so that an input does the same
// whatever ran before it.
#include <QFile>

#include "framework/exception.h"
#include "framework/persistent_storage.h"
#include "framework/sql_access.h"
#include "framework/strings.h"
#include "fuzz_support.h"
#include "musicdb/db_permissions.h"
#include "musicdb/db_schema.h"
#include "musicdb/sql_backend.h"

using namespace velora;
using namespace velora::fuzz;

namespace {

QString ConnectionText(const QString& file) {
  return QStringLiteral("DriverID=SQLite;Database=\"%1\";Synchronous=Off").arg(file);
}

// The new database every request starts from, made once.
const QString& EmptyDatabase() {
  static const QString file = [] {
    const QString path = DefaultInstance().Path(QStringLiteral("empty.vrdb"));
    CreateMusicDatabase(CreateSQLConnection(ConnectionText(path)), QStringLiteral("sqlite"));
    return path;
  }();
  return file;
}

void Send(const QString& request) {
  TFuzzInstance& f = DefaultInstance();
  const QString file = f.Path(QStringLiteral("music.vrdb"));
  QFile::remove(file);
  if (!QFile::copy(EmptyDatabase(), file)) throw std::runtime_error("cannot copy the database");
  Ref<ISQLConnection> connection = CreateSQLConnection(ConnectionText(file));
  auto backend = CreateObject<TSQLiteDBBackend>(f.instance, connection, TDBBackendOptions{});

  const qsizetype split = request.indexOf(QStringLiteral("\n\n"));
  const QStringList head = request.left(split < 0 ? request.size() : split).split(u'\n');
  const QString upload = split < 0 ? QString() : request.mid(split + 2);
  TDBRequest r;
  const QString first = head.value(0);
  const qsizetype blank = first.indexOf(u' ');
  r.Method = blank < 0 ? first : first.left(blank);
  r.Document = blank < 0 ? QString() : first.mid(blank + 1);
  r.Station = head.value(1);
  auto permissions = CreateObject<TDBPermissions>(nullptr);
  permissions->SetUserLevel(ulAdmin);
  r.Permissions = permissions;
  r.Parameters = TStringsAdapter::Create();
  for (qsizetype i = 2; i < head.size(); ++i) r.Parameters->Add(head[i]);
  if (!upload.trimmed().isEmpty()) r.UploadDocument = JSONToPersistentStorage(upload);
  Ref<IPersistentStorage> answer = backend->ProcessRequest(r, nullptr);
  if (answer) (void)answer->AsJSon(false, true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Initialize(argc, argv, [](const QString& folder) {
    const std::pair<const char*, const char*> requests[] = {
        {"ping", "GET /ping\n\n"},
        {"config", "GET /config\n\n"},
        {"stations", "POST /stations\n\n\n{\"Name\":\"Second\"}"},
        {"station_config", "PUT /stations/1/config/Logo\n1\n\n\"logo.png\""},
        {"items", "GET /items\n1\nartists\ntime=2026-05-17T10:30:00\n"},
        {"attributes", "GET /items\n\nattributevalues\nname=Genre\nprefix=Po\n"},
        {"item_folders", "PUT /items/1/folders\n\n\n[\"1\",\"2\"]"},
        {"restrictions", "PUT /items/1/restrictions\n2\n\n{\"NotAfter\":\"2026-06-01T00:00:00\"}"},
        {"campaigns", "PUT /items/1/campaigns\n\n\n[{\"Description\":\"only\"}]"},
        {"delete", "POST /items\n1\ndeletefromallfolders\n\n[\"1\",\"2\"]"},
        {"templates", "GET /templates/hour/items\n\n"},
        {"playlist", "GET /playlists/2026/5/17/10/1\n1\n"},
        {"playlist_put", "PUT /playlists/2026/5/17/10\n1\n\n{\"Items\":[]}"},
        {"folders", "POST /folders\n\n\n{\"Name\":\"Pop\",\"Parent\":\"0\"}"},
        {"log", "POST /playlistlog/start\n1\n\n{\"ID\":\"1\"}"},
    };
    for (const auto& [name, text] : requests) WriteSeed(folder, QString::fromLatin1(name) + QStringLiteral(".txt"), text);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Send(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
  } catch (const Exception&) {
  }
  return 0;
}
