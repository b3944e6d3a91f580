// The database server slot on a real music database of each dialect, with curl as the client:
// the API prefix and version, permissions, parameters and documents, storage files, the backend
// pool, the log and its access lines.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <future>

#include "dbserver/db_server_slot.h"
#include "framework/json_text.h"
#include "dbserver/rest_test_support.h"
#include "framework/core_test_support.h"
#include "musicdb/db_connection_fixture.h"

namespace velora::test {
namespace {

// Drives a TDBServerSlot over real HTTP with curl against a connected music database, once for
// each dialect in kTestDialects. SetUp creates the slot and opens its user store but leaves the
// server stopped, so a test can still change settings before it calls Start. Tests then write
// users straight into that store, send requests through As, and compare the answers with the
// slot's log, the storage folder and the pool counters. A setting or storage row changed later
// takes effect through SetEnabled(false) and SetEnabled(true), which may also change the port, so
// Url asks for it on each call.
class DBServerSlotTest : public DBConnectionFixture {
protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // A skip or a fatal assertion in the base SetUp only returns from that function, so without
    // this check the set-up would go on with no database.
    if (IsSkipped() || HasFatalFailure()) return;
    database = Connected();
    slot = CreateObject<TDBServerSlot>(Ref<IInstanceData>(instance), std::dynamic_pointer_cast<ILocalDBConnection>(database));
    slot->SetServerMode(smHTTP);
    // Port 0 lets the system pick a free port, so tests can run side by side; ServingPort tells
    // which one it was.
    slot->SetPort(0);
    slot->SetSSLPort(0);
    // This is a separate connection to the auth database file of the same instance, which is how
    // users added here become known to the running server.
    store = TSimpleAuthManager::CreateDBConnection(TVeloraAuthManager::AuthDBFile(instance));
    auto scope = store->PrepareStatement(QStringLiteral("SELECT id FROM auth_scopes WHERE name=:n"));
    scope->SetStringByName(QStringLiteral("n"), slot->GetScope());
    auto rows = scope->ExecuteQueryPrepared();
    // The scope's row has to exist before the server has been started, because tests may add users
    // ahead of Start and each user is tied to this id.
    ASSERT_TRUE(rows->Next());
    scopeID = int(rows->GetInt(1));
  }
  void TearDown() override {
    // The slot goes first because it was built on the database connection; all three references
    // are dropped before the base fixture takes its database down.
    slot.reset();
    store.reset();
    database.reset();
    DBConnectionFixture::TearDown();
  }
  // Serving takes both switches, active and enabled. The assertion ends only this helper, not the
  // calling test, and prints the slot's own start error.
  void Start() {
    slot->SetActive(true);
    slot->SetEnabled(true);
    ASSERT_TRUE(slot->IsServing()) << slot->GetStartError().toStdString();
  }
  // The path goes in last, so percent escapes in it such as "%20" or "%3F" are not taken for place
  // markers by a further arg call.
  QString Url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(slot->ServingPort()).arg(path); }
  // A request as the user "anna" (Basic from loopback) with curl's further arguments.
  THTTPAnswer As(const QString& user, const QString& path, const QStringList& args = {}) {
    // The URL comes after the extra arguments, so each of them applies to this one request.
    return Curl(QStringList{QStringLiteral("-u"), user + QStringLiteral(":pw")} + args + QStringList{Url(path)});
  }
  void AddAnna(const QString& permissions) { AddUser(store, QStringLiteral("anna"), QStringLiteral("pw"), scopeID, permissions); }
  // Returns a copy of the log at this moment, one entry per line, so a test can search it as text
  // or split it at the line breaks to count entries.
  QString Log() {
    QStringList lines;
    Ref<IStrings> log = slot->GetLog();
    for (int i = 0; i < log->GetCount(); ++i) lines << log->GetItem(i);
    return lines.join(u'\n');
  }

  Ref<TBaseDBConnection> database;
  Ref<TDBServerSlot> slot;
  Ref<ISQLConnection> store;
  // The row id of the slot's scope in auth_scopes; a user added under another scope would not
  // belong to this server.
  int scopeID = 0;
};

// Full rights, for tests in which permissions are not the point or which need a user who may
// delete and upload.
const QString kAdmin = QStringLiteral("{\"UserLevel\":\"Admin\",\"GeneralPermissions\":\"All\"}");

TEST_P(DBServerSlotTest, PrefixVersionAndOwnRoutes) {
  Start();
  AddAnna(QStringLiteral("{\"UserLevel\":\"DJ\"}"));
  struct Case {
    const char* Method;
    const char* Path;
    int Status;
    const char* Body;  // exact; null: not compared
  };
  // A version outside the range is refused with 400 and the supported range, while a path without
  // the prefix is simply not found. A known route called with the wrong method answers 400, not
  // 405.
  for (const Case& c : {Case{"GET", "/api/v2/ping", 400, "Invalid API Version 2, supported by this server: 1 to 1"},
                        Case{"GET", "/ping", 404, "404 - not found"},
                        Case{"GET", "/auth/other", 404, "404 - not found"},
                        Case{"GET", "/api/v1/ping", 200, nullptr},
                        Case{"POST", "/api/v1/permissions", 400, "Invalid method"},
                        Case{"DELETE", "/api/v1/capabilities", 400, "Invalid method"}}) {
    const THTTPAnswer a = As(QStringLiteral("anna"), QString::fromLatin1(c.Path), {QStringLiteral("-X"), QString::fromLatin1(c.Method)});
    EXPECT_EQ(a.Status, c.Status) << c.Method << " " << c.Path;
    if (c.Body) {
      // Error texts go out as plain text and are compared byte for byte; ping has null here, so
      // only its status counts.
      EXPECT_EQ(a.Body, QByteArray(c.Body)) << c.Path;
    }
  }
  // The stored text's fields; the rest read-only without general permissions.
  const THTTPAnswer permissions = As(QStringLiteral("anna"), QStringLiteral("/api/v1/permissions"));
  EXPECT_EQ(permissions.Status, 200);
  EXPECT_TRUE(permissions.Headers.contains(QLatin1String("application/json")));
  const Ref<IPersistentObject> tree = ParseJSONText(QString::fromUtf8(permissions.Body))->AsObject();
  EXPECT_EQ(tree->FindString(QStringLiteral("UserLevel"), {}), QStringLiteral("DJ"));
  // The stored text has no such field and the default passed here is empty, so "-" can only come
  // from the answer itself.
  EXPECT_EQ(tree->FindString(QStringLiteral("GeneralPermissions"), {}), QStringLiteral("-"));
  const THTTPAnswer capabilities = As(QStringLiteral("anna"), QStringLiteral("/api/v1/capabilities"));
  EXPECT_EQ(capabilities.Status, 200);
  EXPECT_TRUE(capabilities.Body.contains("\"EditStations\"")) << capabilities.Body.toStdString();
  EXPECT_FALSE(capabilities.Body.contains("dbbc"));
  const THTTPAnswer stations = As(QStringLiteral("anna"), QStringLiteral("/api/v1/stations"));
  EXPECT_EQ(stations.Status, 200);
  // The test adds no station, so this name shows that the rows come from the fixture's music
  // database.
  EXPECT_TRUE(stations.Body.contains("\"Third\"")) << stations.Body.toStdString();
  // The line has to name the port really in use, not the configured 0.
  EXPECT_TRUE(Log().contains(QStringLiteral("HTTP Server started on port %1").arg(slot->ServingPort())));
}

TEST_P(DBServerSlotTest, StationParameterAndUploadDocument) {
  Start();
  // An administrator of station 3 only; the connection works on station 1.
  AddAnna(QStringLiteral("{\"UserLevel\":\"Admin\",\"Stations\":\"3\"}"));
  const QStringList json{QStringLiteral("-H"), QStringLiteral("Content-Type: application/json")};
  // With -d curl sends a POST. No station is named, so the request falls on the connection's
  // station 1, where this user has no rights although she is an administrator of station 3.
  THTTPAnswer a = As(QStringLiteral("anna"), QStringLiteral("/api/v1/config"), json + QStringList{QStringLiteral("-d"), QStringLiteral("{\"k\":\"one\"}")});
  EXPECT_EQ(a.Status, 403);
  EXPECT_EQ(a.Body, QByteArray("You have no write permission for this station."));
  // The body wins over "$doc".
  a = As(QStringLiteral("anna"), QStringLiteral("/api/v1/config?station=3&%24doc=%7B%22k%22%3A%22doc%22%7D"),
         json + QStringList{QStringLiteral("-d"), QStringLiteral("{\"k\":\"body\"}")});
  // The query's "$doc" decodes to {"k":"doc"} and the body holds {"k":"body"}, so the value read
  // back next tells which of the two was stored.
  EXPECT_EQ(a.Status, 200) << a.Body.toStdString();
  // This read names no station and still finds what was written with station=3. The value is
  // returned as JSON, so the quotes belong to the body.
  EXPECT_EQ(As(QStringLiteral("anna"), QStringLiteral("/api/v1/config/k")).Body, QByteArray("\"body\""));
  // Without a JSON body, "$doc" (here from a form body) is the document.
  a = As(QStringLiteral("anna"), QStringLiteral("/api/v1/config"),
         {QStringLiteral("--data-urlencode"), QStringLiteral("station=3"), QStringLiteral("--data-urlencode"),
          QStringLiteral("$doc={\"k\":\"fo rm\"}")});
  // Here the form body carries the station as well as the document. The space in "fo rm" shows
  // that the value is form-decoded before it is parsed as JSON.
  EXPECT_EQ(a.Status, 200) << a.Body.toStdString();
  EXPECT_EQ(As(QStringLiteral("anna"), QStringLiteral("/api/v1/config/k")).Body, QByteArray("\"fo rm\""));
}

TEST_P(DBServerSlotTest, PermissionsAreDeniedByDefault) {
  // Three kinds of unusable permissions: no text, JSON that breaks off, and valid JSON that is not
  // an object. They are added before Start because the start itself logs the users that have no
  // permissions.
  AddUser(store, QStringLiteral("empty"), QStringLiteral("pw"), scopeID, QStringLiteral(""));
  AddUser(store, QStringLiteral("broken"), QStringLiteral("pw"), scopeID, QStringLiteral("{\"UserLevel\":"));
  AddUser(store, QStringLiteral("array"), QStringLiteral("pw"), scopeID, QStringLiteral("[1]"));
  Start();
  EXPECT_TRUE(Log().contains(QLatin1String("Users without permissions (refused until edited): empty"))) << Log().toStdString();
  for (const char* user : {"empty", "broken", "array"}) {
    const THTTPAnswer a = As(QString::fromLatin1(user), QStringLiteral("/api/v1/stations"));
    // The passwords are right, so the answer is 403 and not 401: the sign-in succeeds and the
    // permissions refuse.
    EXPECT_EQ(a.Status, 403) << user;
    EXPECT_EQ(a.Body, QByteArray("Access denied")) << user;
  }
  // The client gets the same text in all three cases; only the log tells them apart. "[1]" parses
  // as JSON but still counts as a parsing error, since permissions need an object.
  const QString log = Log();
  EXPECT_TRUE(log.contains(QLatin1String("User empty has no permissions: request refused")));
  EXPECT_TRUE(log.contains(QLatin1String("Error parsing permissions for user broken: ")));
  EXPECT_TRUE(log.contains(QLatin1String("Error parsing permissions for user array: ")));
  // "{}" grants reading only.
  AddUser(store, QStringLiteral("reader"), QStringLiteral("pw"), scopeID, QStringLiteral("{}"));
  // This user was added while the server was running and is accepted at once, so no restart is
  // needed for new users.
  EXPECT_EQ(As(QStringLiteral("reader"), QStringLiteral("/api/v1/stations")).Status, 200);
  const THTTPAnswer write = As(QStringLiteral("reader"), QStringLiteral("/api/v1/stations"),
                               {QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("-d"),
                                QStringLiteral("{\"Name\":\"X\"}")});
  EXPECT_EQ(write.Status, 403);
}

TEST_P(DBServerSlotTest, StorageFiles) {
  Start();
  AddAnna(kAdmin);
  AddUser(store, QStringLiteral("dj"), QStringLiteral("pw"), scopeID, QStringLiteral("{\"UserLevel\":\"DJ\",\"GeneralPermissions\":\"All\"}"));
  // Opening a file for writing creates no folders, so "pop" must already be there from the
  // fixture. The space in the name makes the route depend on percent decoding.
  const QString file = storageRoot + QStringLiteral("/pop/a song.mp3");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is given because the data contains a zero byte: the 9 characters of "ID3 bytes"
    // plus 3 more make 12, and without the length the array would end after 9.
    f.write(QByteArray("ID3 bytes\0\x01\x02", 12));
  }
  const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7));
  {
    // The file is opened a second time because the data must be written and closed first; a write
    // reaching the disk later would replace the time set here.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
  }
  THTTPAnswer a = As(QStringLiteral("dj"), QStringLiteral("/api/v1/storages/1/files/pop/a%20song.mp3"));
  EXPECT_EQ(a.Status, 200);
  EXPECT_EQ(a.Body, QByteArray("ID3 bytes\0\x01\x02", 12));
  EXPECT_TRUE(a.Headers.contains(QLatin1String("Content-Type: audio/mpeg")));
  a = As(QStringLiteral("dj"), QStringLiteral("/api/v1/storages/1/files/pop/a%20song.mp3?date"));
  // With "?date" the route answers the modification time instead of the content, as a JSON string
  // without a time zone and with the same clock time that was set on the file.
  EXPECT_EQ(a.Body, QByteArray("\"2026-03-04T05:06:07\""));
  // Refused paths and storages.
  ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), storageRoot + QStringLiteral("/pop/passwd")));
  // The refusal quotes the cleaned path, so the expected text is folded in the same way: a root of
  // /tmp/r gives /tmp/outside.mp3.
  const QString clean = QDir::cleanPath(storageRoot + QStringLiteral("/../outside.mp3"));
  struct Case {
    QString Path;
    int Status;
    QString Body;
  };
  // A missing file inside the storage is 404, while a path that is not accepted is 400. That
  // covers leaving the root, a link whose target lies outside it, and an escaped slash, which is
  // refused even though "pop/a song.mp3" exists.
  for (const Case& c : {Case{QStringLiteral("/api/v1/storages/1/files/pop/missing.mp3"), 404, QStringLiteral("File not found")},
                        Case{QStringLiteral("/api/v1/storages/1/files/%2E%2E/outside.mp3"), 400, QStringLiteral("Invalid filename: ") + clean},
                        Case{QStringLiteral("/api/v1/storages/1/files/pop/passwd"), 400,
                             QStringLiteral("Invalid filename: ") + storageRoot + QStringLiteral("/pop/passwd")},
                        Case{QStringLiteral("/api/v1/storages/1/files/pop%2Fa%20song.mp3"), 400,
                             QStringLiteral("Invalid filename: ") + storageRoot + QStringLiteral("/pop/a song.mp3")},
                        Case{QStringLiteral("/api/v1/storages/9/files/x.mp3"), 400, QStringLiteral("Invalid storage")}}) {
    // Without --path-as-is curl may fold dot segments before sending, and the server would not see
    // the path under test.
    a = As(QStringLiteral("dj"), c.Path, {QStringLiteral("--path-as-is")});
    EXPECT_EQ(a.Status, c.Status) << c.Path.toStdString();
    EXPECT_EQ(QString::fromUtf8(a.Body), c.Body) << c.Path.toStdString();
  }
  // A storage on a URL.
  Exec(QStringLiteral("UPDATE storages SET defaultLocation='http://example.invalid/x' WHERE idx=2"));
  // The row was changed directly in the database, so the server is stopped and started again
  // before the request that has to see the new location.
  slot->SetEnabled(false);
  slot->SetEnabled(true);
  a = As(QStringLiteral("dj"), QStringLiteral("/api/v1/storages/2/files/x.mp3"));
  EXPECT_EQ(a.Body, QByteArray("Invalid storage type"));

  // Deleting: managers with the permission only.
  a = As(QStringLiteral("dj"), QStringLiteral("/api/v1/storages/1/files/pop/a%20song.mp3"), {QStringLiteral("-X"), QStringLiteral("DELETE")});
  // This user has all general permissions but only the DJ level, so the level alone decides here.
  // The file must still exist after the refusal.
  EXPECT_EQ(a.Status, 403);
  EXPECT_TRUE(QFile::exists(file));
  a = As(QStringLiteral("anna"), QStringLiteral("/api/v1/storages/1/files/pop/a%20song.mp3"), {QStringLiteral("-X"), QStringLiteral("DELETE")});
  EXPECT_EQ(a.Status, 200);
  EXPECT_EQ(a.Body, QByteArray("\"OK\""));
  EXPECT_FALSE(QFile::exists(file));
  a = As(QStringLiteral("anna"), QStringLiteral("/api/v1/storages/1/files/pop/a%20song.mp3"), {QStringLiteral("-X"), QStringLiteral("DELETE")});
  // Deleting the same file twice is not answered with OK again; the second request finds nothing.
  EXPECT_EQ(a.Status, 404);
}

TEST_P(DBServerSlotTest, Uploads) {
  Start();
  AddAnna(kAdmin);
  const QString source = root.path() + QStringLiteral("/source.mp3");
  QByteArray bytes;
  // Since 7 is odd, i * 7 runs through all 256 byte values before it repeats; i = 37 gives 259,
  // stored as 3. The content thus includes zero bytes and line breaks, which any handling as text
  // would damage.
  for (int i = 0; i < 300000; ++i) bytes.append(char(i * 7));
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // Each -F adds one part of a multipart form: the file's content, the target path inside the
  // storage, and a JSON document with values for the new item.
  THTTPAnswer a = As(QStringLiteral("anna"), QStringLiteral("/api/v1/storages/1/files"),
                     {QStringLiteral("-F"), QStringLiteral("file=@") + source, QStringLiteral("-F"), QStringLiteral("filename=up/new one.mp3"),
                      QStringLiteral("-F"), QStringLiteral("item={\"Title\":\"Uploaded\"}")});
  ASSERT_EQ(a.Status, 200) << a.Body.toStdString();
  const Ref<IPersistentObject> item = ParseJSONText(QString::fromUtf8(a.Body))->AsObject();
  // The item names its file by the server's route, not by a local path, and with a plain space; a
  // request for it has to write that space as %20.
  EXPECT_EQ(item->FindString(QStringLiteral("Filename"), {}), QStringLiteral("/storages/1/files/up/new one.mp3")) << a.Body.toStdString();
  EXPECT_EQ(item->FindString(QStringLiteral("Title"), {}), QStringLiteral("Uploaded"));
  {
    QFile f(storageRoot + QStringLiteral("/up/new one.mp3"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
  }
  // It comes back byte-equal, and no temporary file stays behind.
  EXPECT_EQ(As(QStringLiteral("anna"), QStringLiteral("/api/v1/storages/1/files/up/new%20one.mp3")).Body, bytes);
  // The temporary names begin with a dot, so QDir::Hidden is needed; without it the list would be
  // empty whether or not a file was left.
  EXPECT_TRUE(QDir(storageRoot).entryList({QStringLiteral(".upload-*")}, QDir::Hidden | QDir::Files).isEmpty());

  struct Case {
    QStringList Args;
    int Status;
    const char* Body;
  };
  // The first two requests are no multipart form at all, one without a body and one URL-encoded;
  // the third is multipart but has no file part. The two situations have different messages.
  for (const Case& c : {Case{{QStringLiteral("-X"), QStringLiteral("POST")}, 400, "Form data missing"},
                        Case{{QStringLiteral("-d"), QStringLiteral("a=b")}, 400, "Form data missing"},
                        Case{{QStringLiteral("-F"), QStringLiteral("filename=x.mp3")}, 400, "No file data found"}}) {
    a = As(QStringLiteral("anna"), QStringLiteral("/api/v1/storages/1/files"), c.Args);
    EXPECT_EQ(a.Status, c.Status) << c.Args.join(u' ').toStdString();
    EXPECT_EQ(a.Body, QByteArray(c.Body));
  }
  // A file the policy skips is a conflict named by the route, not by this machine's folders; the
  // backend stays in use.
  a = As(QStringLiteral("anna"), QStringLiteral("/api/v1/storages/1/files"),
         {QStringLiteral("-F"), QStringLiteral("file=@") + source, QStringLiteral("-F"), QStringLiteral("filename=up/new one.mp3"),
          QStringLiteral("-F"), QStringLiteral("overwritePolicy=Skip")});
  EXPECT_EQ(a.Status, 409);
  // The text goes on with the item's ID, which differs from run to run, so only its beginning is
  // compared.
  EXPECT_TRUE(a.Body.startsWith("File already exists in database: /storages/1/files/up/new one.mp3 (ID ")) << a.Body.toStdString();
  EXPECT_FALSE(a.Body.contains(storageRoot.toUtf8())) << a.Body.toStdString();
  // The conflict is an expected refusal and must not be logged as a failure of the server.
  EXPECT_FALSE(Log().contains(QLatin1String("Internal server error"))) << Log().toStdString();
  // The size cap.
  slot->SetEnabled(false);
  // The whole configuration is read, changed in one value and written back, so the HTTP mode and
  // port set in SetUp are kept. This happens while the slot is disabled; the next start works with
  // the new cap.
  Ref<IConfigValues> values = slot->GetConfig();
  values->SetValue(QStringLiteral("MaxUploadSizeMB"), QStringLiteral("1"));
  slot->SetConfig(values);
  slot->SetEnabled(true);
  const QString big = root.path() + QStringLiteral("/big.mp3");
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 2 * 1024 * 1024 is 2097152 bytes, twice the cap of 1 MB, so the multipart overhead plays no
    // part in the outcome.
    f.write(QByteArray(2 * 1024 * 1024, 'x'));
  }
  a = As(QStringLiteral("anna"), QStringLiteral("/api/v1/storages/1/files"),
         {QStringLiteral("-F"), QStringLiteral("file=@") + big, QStringLiteral("-F"), QStringLiteral("filename=big.mp3")});
  EXPECT_EQ(a.Status, 413) << Log().toStdString();
  // A refused upload must not leave a partial file under its final name.
  EXPECT_FALSE(QFile::exists(storageRoot + QStringLiteral("/big.mp3")));
}

// A download and an upload at a slow client's pace (minutes each) do not hold the server's stop:
// both transfers end at their next piece, and the upload leaves no file.
TEST_P(DBServerSlotTest, StoppingEndsTransfersInProgress) {
  Start();
  AddAnna(kAdmin);
  QTemporaryDir dir;
  // The download is larger than the loopback connection's buffers take at once.
  const qint64 downloadSize = 64 * 1024 * 1024, uploadSize = 4 * 1024 * 1024;
  // At 20K per second the 64 MiB download would take about 55 minutes and the 4 MiB upload about
  // 205 seconds, so neither can finish by itself within this test.
  for (const auto& [file, size] : {std::pair{storageRoot + QStringLiteral("/pop/long.mp3"), downloadSize},
                                   std::pair{dir.filePath(QStringLiteral("up.mp3")), uploadSize}}) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Resizing sets the length without writing the content, which is enough because only the sizes
    // matter here.
    ASSERT_TRUE(f.resize(size));
  }
  const QStringList slow{QStringLiteral("-s"), QStringLiteral("--limit-rate"), QStringLiteral("20K"), QStringLiteral("-u"),
                         QStringLiteral("anna:pw")};
  QProcess download, upload;
  // Both clients run as background processes so they overlap. The download goes to a file, whose
  // growth shows that data is arriving.
  download.start(QStringLiteral("curl"), slow + QStringList{QStringLiteral("-o"), dir.filePath(QStringLiteral("down.mp3")),
                                                            Url(QStringLiteral("/api/v1/storages/1/files/pop/long.mp3"))});
  // curl's trace shows when the server has taken the upload's headers and asked for its body.
  upload.start(QStringLiteral("curl"), slow + QStringList{QStringLiteral("-v"), QStringLiteral("-F"),
                                                          QStringLiteral("file=@") + dir.filePath(QStringLiteral("up.mp3")),
                                                          QStringLiteral("-F"), QStringLiteral("filename=pop/up.mp3"),
                                                          Url(QStringLiteral("/api/v1/storages/1/files"))});
  QByteArray trace;
  // The stop must hit two running transfers, so the test waits until the download has bytes on
  // disk and curl has traced body data for the upload. Each read returns only new output, hence
  // the trace is collected in one array.
  ASSERT_TRUE(test::PumpUntil([&] {
    trace += upload.readAllStandardError();
    return QFileInfo(dir.filePath(QStringLiteral("down.mp3"))).size() > 0 && trace.contains("bytes data]");
  })) << trace.toStdString();
  // The stop blocks until the server is down, so it runs on its own thread while this one measures
  // it. The limit of 20 seconds is far below the 205 the upload would need.
  auto stopped = std::async(std::launch::async, [&] { slot->SetEnabled(false); });
  const bool prompt = stopped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(prompt) << "the stop waited for the transfers";
  // If the stop hangs, ending both clients breaks their connections; otherwise the wait below
  // could last as long as the slower transfer.
  if (!prompt) {
    download.kill();
    upload.kill();
  }
  stopped.wait();
  EXPECT_FALSE(slot->IsServing());
  // The download's client still reads what the connection's buffers hold, at its pace.
  download.kill();
  download.waitForFinished();
  // A file shorter than the source shows that the transfer was cut off and not completed.
  EXPECT_LT(QFileInfo(dir.filePath(QStringLiteral("down.mp3"))).size(), downloadSize);
  // The upload's client is not killed: it has to end by itself because the server has closed the
  // connection.
  EXPECT_TRUE(upload.waitForFinished(10000));
  // Neither the hidden temporary file nor the final one may remain from an upload that was cut
  // off.
  EXPECT_TRUE(QDir(storageRoot).entryList({QStringLiteral(".upload-*")}, QDir::Hidden | QDir::Files).isEmpty());
  EXPECT_FALSE(QFile::exists(storageRoot + QStringLiteral("/pop/up.mp3")));
}

TEST_P(DBServerSlotTest, BackendPoolAndInternalErrors) {
  Start();
  AddAnna(kAdmin);
  QList<QProcess*> clients;
  // All six clients are started before any is waited for, so that their requests can overlap and
  // ask for several backends at once.
  for (int i = 0; i < 6; ++i) {
    auto* p = new QProcess;
    p->start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-u"), QStringLiteral("anna:pw"), Url(QStringLiteral("/api/v1/items"))});
    clients << p;
  }
  for (QProcess* p : clients) {
    EXPECT_TRUE(p->waitForFinished(30000));
    delete p;
  }
  EXPECT_LE(slot->IdleBackendCount(), kMaxIdleBackends);
  // At least one session stays open for the next request instead of being closed with the last
  // client.
  EXPECT_GE(slot->IdleBackendCount(), 1);
  // Steady load from more clients than the pool keeps sessions (each client 25 requests on one
  // connection) opens no more sessions than that: none is closed and opened again per request.
  clients.clear();
  // Eight clients with 25 requests each make 200 requests in all.
  for (int i = 0; i < 8; ++i) {
    auto* p = new QProcess;
    QStringList args{QStringLiteral("-s"), QStringLiteral("-w"), QStringLiteral("%{http_code}\n"), QStringLiteral("-u"),
                     QStringLiteral("anna:pw")};
    // An -o applies to one URL only, so each URL gets its own. Standard output then holds nothing
    // but the status codes written by -w.
    for (int r = 0; r < 25; ++r) args << QStringLiteral("-o") << QStringLiteral("/dev/null") << Url(QStringLiteral("/api/v1/stations"));
    p->start(QStringLiteral("curl"), args);
    clients << p;
  }
  for (QProcess* p : clients) {
    EXPECT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->readAllStandardOutput(), QByteArray("200\n").repeated(25));
    delete p;
  }
  // The idle count alone could not tell a steady pool from one that keeps closing and reopening
  // sessions; the number of sessions opened can.
  EXPECT_LE(slot->BackendsOpened(), kMaxIdleBackends);
  EXPECT_LE(slot->IdleBackendCount(), kMaxIdleBackends);
  const int before = slot->IdleBackendCount();
  // A database error that is no refusal of the protocol: no detail goes out, the pool keeps its size.
  Exec(QStringLiteral("DROP TABLE station_config"));
  const THTTPAnswer a = As(QStringLiteral("anna"), QStringLiteral("/api/v1/stations/1/config"));
  EXPECT_EQ(a.Status, 500);
  EXPECT_EQ(a.Body, QByteArray("Internal server error"));
  // The table's name appears in the log, while the client got only the general text.
  EXPECT_TRUE(Log().contains(QLatin1String("station_config"))) << Log().toStdString();
  EXPECT_EQ(slot->IdleBackendCount(), before);
  // The failed statement must not spoil the session for later requests, so an unrelated route has
  // to work right after it.
  EXPECT_EQ(As(QStringLiteral("anna"), QStringLiteral("/api/v1/stations")).Status, 200);
}

TEST_P(DBServerSlotTest, LogAccessLinesStartAndStop) {
  // The offset is in minutes: -330 is 5 hours 30 minutes west, which the access line writes as
  // -0530.
  slot->SetAccessLogOffset(-330);
  Start();
  AddAnna(kAdmin);
  // Taken while the server runs, because the slot has already stopped when the stop line is
  // checked at the end.
  const int port = slot->ServingPort();
  const THTTPAnswer a = As(QStringLiteral("anna"), QStringLiteral("/api/v1/stations?x=%3F"), {QStringLiteral("-A"), QStringLiteral("Tester/1.0")});
  EXPECT_EQ(a.Status, 200);
  As(QStringLiteral("anna"), QStringLiteral("/nowhere"), {QStringLiteral("-A"), QStringLiteral("Tester/1.0")});
  const QStringList lines = Log().split(u'\n');
  // The request has to appear as it was sent, with "%3F" not decoded. The user name is in quotes,
  // the date uses a short month name, and "-" fills the fields without a value.
  const QRegularExpression line(QStringLiteral(
      "^127\\.0\\.0\\.1 - \"anna\" \\[\\d\\d/[A-Z][a-z]{2}/\\d{4}:\\d\\d:\\d\\d:\\d\\d -0530\\] "
      "\"GET /api/v1/stations\\?x=%3F HTTP/1\\.1\" 200 - \"-\" \"Tester/1\\.0\"$"));
  EXPECT_EQ(lines.filter(line).size(), 1) << lines.join(u'\n').toStdString();
  // Requests for unknown paths are logged too, with their 404.
  EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("\"GET /nowhere HTTP/1.1\" 404 - "))).size(), 1);
  // Lines beyond 1000 push the oldest out: many requests on one connection.
  QTemporaryDir dir;
  QFile config(dir.filePath(QStringLiteral("urls")));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  // Each URL in curl's configuration file is followed by its own output line, as otherwise the
  // bodies would go to standard output. 1005 requests exceed the limit of 1000 by five.
  for (int i = 0; i < 1005; ++i) config.write(QStringLiteral("url = \"%1\"\noutput = \"/dev/null\"\n").arg(Url(QStringLiteral("/n%1").arg(i))).toUtf8());
  config.close();
  QProcess curl;
  curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--parallel"), QStringLiteral("--parallel-max"), QStringLiteral("20"),
                                      QStringLiteral("-u"), QStringLiteral("anna:pw"), QStringLiteral("-K"), config.fileName()});
  ASSERT_TRUE(curl.waitForFinished(120000));
  const QStringList all = Log().split(u'\n');
  EXPECT_EQ(all.size(), kMaxSlotLogLines);
  // Each remaining line belongs to these requests, so the start line, the two earlier access lines
  // and five of the new ones are gone.
  EXPECT_EQ(all.filter(QStringLiteral("GET /n")).size(), kMaxSlotLogLines);
  // The stop line names the port that ran.
  slot->SetEnabled(false);
  EXPECT_FALSE(slot->IsServing());
  EXPECT_TRUE(Log().contains(QStringLiteral("Server on port %1 stopped").arg(port))) << Log().toStdString();
}

TEST_P(DBServerSlotTest, AFailedStartIsReported) {
  // A second server takes a port first. It is set to 0, and once active its Port holds the number
  // really in use, which is then given to the slot.
  TBaseRESTServer other(std::make_unique<TSimpleAuthManager>(root.path() + QStringLiteral("/other.db"), QStringLiteral("x")),
                        QStringLiteral("x"));
  other.ServerMode = smHTTP;
  other.Port = 0;
  other.SetActive(true);
  slot->SetPort(other.Port);
  slot->SetActive(true);
  slot->SetEnabled(true);
  // A failed start does not throw; it shows in IsServing, in the start error and in the log.
  EXPECT_FALSE(slot->IsServing());
  EXPECT_FALSE(slot->GetStartError().isEmpty());
  EXPECT_TRUE(Log().contains(QLatin1String("Error starting server: "))) << Log().toStdString();
  // Once the port is free, enabling again serves.
  other.SetActive(false);
  slot->SetEnabled(false);
  slot->SetEnabled(true);
  EXPECT_TRUE(slot->IsServing());
  // The error of the earlier attempt is cleared by a start that succeeds.
  EXPECT_TRUE(slot->GetStartError().isEmpty());
}

// Without this line none of the parameterized tests above would run; it creates each of them once
// per dialect.
INSTANTIATE_TEST_SUITE_P(Dialects, DBServerSlotTest, ::testing::ValuesIn(kTestDialects), DialectCaseName);

}  // namespace
}  // namespace velora::test
