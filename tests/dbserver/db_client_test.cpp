// The database server's client connection against a real server slot on loopback, serving the
// fixture database of each dialect: connecting with a token, the permissions and capabilities it
// learns, how requests travel (query, form body, station), refusals, "dbserver:" locators, and
// the storage files (upload, date, delete).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDirIterator>
#include <QProcess>
#include <QFile>

#include "application/net_clients.h"
#include "dbserver/db_client.h"
#include "dbserver/db_server_slot.h"
#include "dbserver/rest_test_support.h"
#include "framework/persistent_storage.h"
#include "musicdb/db_connection_fixture.h"
#include "application/database_list.h"
#include "application/file_manager.h"
#include "framework/core_test_support.h"

namespace velora::test {
namespace {

// Serves the fixture's database from a real server slot on a loopback port and drives it through
// client databases, once for each dialect. A test gets a token for a new user with TokenFor,
// builds a client with NewClient and connects it with SetActiveSync; what the client reports is
// then compared with the slot's log, the files under the storage root or the local connection. The
// token's user is written straight into the auth store the slot reads, under the slot's scope, so
// the slot must be running before tokens and clients are made.
class DBClientTest : public DBConnectionFixture {
protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // asked for here before its connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    served = Connected();
    slot = CreateObject<TDBServerSlot>(Ref<IInstanceData>(instance), std::dynamic_pointer_cast<ILocalDBConnection>(served));
    slot->SetServerMode(smHTTP);
    // Port 0 lets the system pick a free port. NewClient therefore asks the slot for ServingPort
    // instead of using a fixed number.
    slot->SetPort(0);
    slot->SetActive(true);
    slot->SetEnabled(true);
    ASSERT_TRUE(slot->IsServing()) << slot->GetStartError().toStdString();
    store = TSimpleAuthManager::CreateDBConnection(TVeloraAuthManager::AuthDBFile(instance));
    // Takes the scope from the slot, because a token is valid only for the service it was created
    // for.
    auth = std::make_unique<TVeloraAuthManager>(Ref<IInstanceData>(instance), slot->GetScope());
  }
  // Goes from the users to the used: the client before the slot it talks to, the slot before the
  // connection it serves. After an early return from SetUp the pointers are null and the resets do
  // nothing.
  void TearDown() override {
    client.reset();
    slot.reset();
    auth.reset();
    store.reset();
    served.reset();
    DBConnectionFixture::TearDown();
  }
  // A token of a new user with these permissions.
  QString TokenFor(const QString& user, const QString& permissions) {
    const int id = AddUser(store, user, QStringLiteral("pw"), auth->ScopeID(), permissions);
    QString token, refresh;
    auth->CreateToken(id, token, refresh);
    return token;
  }
  // Returns a client set up for plain HTTP but not yet connected, so a test can still change port,
  // SSL or fingerprint before SetActiveSync.
  Ref<TDBClientDatabase> NewClient(const QString& token) {
    auto c = CreateObject<TDBClientDatabase>(Ref<IInstanceData>(instance));
    c->SetHost(QStringLiteral("127.0.0.1"));
    c->SetUseSSL(false);
    c->SetPort(slot->ServingPort());
    c->SetToken(token);
    c->SetDatabaseID(dbid);
    return c;
  }
  // Joins all log lines into one text, so a test can search it without knowing which line an entry
  // is on.
  QString Log() {
    Ref<IStrings> log = slot->GetLog();
    QStringList lines;
    for (int i = 0; i < log->GetCount(); ++i) lines << log->GetItem(i);
    return lines.join(u'\n');
  }

  Ref<TBaseDBConnection> served;
  Ref<TDBServerSlot> slot;
  Ref<ISQLConnection> store;
  std::unique_ptr<TVeloraAuthManager> auth;
  Ref<TDBClientDatabase> client;
};

TEST_P(DBClientTest, ConnectsWithATokenAndLearnsPermissionsAndCapabilities) {
  client = NewClient(TokenFor(QStringLiteral("dj"), QStringLiteral("{\"UserLevel\":\"DJ\",\"Stations\":\"1\"}")));
  client->SetActiveSync();
  ASSERT_TRUE(client->GetBackend()) << client->GetErrorMessage().toStdString();
  EXPECT_EQ(client->GetPermissions()->GetUserLevel(), ulDJ);
  EXPECT_EQ(client->GetPermissions()->GetStations(), QStringLiteral("1"));
  auto backend = client->GetBackend();
  ASSERT_TRUE(backend);
  EXPECT_TRUE(backend->GetCapabilities().Contains(dbbcEditStations));
  Ref<IStrings> stations = client->GetStations();
  QStringList names;
  for (int i = 0; i < stations->GetCount(); ++i) names << stations->GetItem(i);
  EXPECT_TRUE(names.join(u',').contains(QLatin1String("Third"))) << names.join(u',').toStdString();
  // Storages without an override are the server's.
  EXPECT_EQ(client->GetStorageLocation(QStringLiteral("1")), QStringLiteral("dbserver:%1:1:").arg(dbid));

  // An unknown token: the connection fails with the server's refusal.
  auto stranger = NewClient(QStringLiteral("nope"));
  try {
    stranger->SetActiveSync();
    // ADD_FAILURE records the failure without leaving the test. It is reached only if the
    // connection wrongly succeeds.
    ADD_FAILURE() << "connected";
  } catch (const EDBBackendException& e) {
    EXPECT_EQ(e.Code, 401);
  }
  // Holds both for a client without a backend and for one whose backend is not alive.
  EXPECT_FALSE(stranger->GetBackend() && stranger->GetBackend()->IsConnectionAlive());
}

TEST_P(DBClientTest, RequestsCarryQueryFormAndStationAndRefusalsKeepTheServersText) {
  client = NewClient(TokenFor(QStringLiteral("admin"), QStringLiteral("{\"UserLevel\":\"Admin\",\"GeneralPermissions\":\"All\"}")));
  client->SetActiveSync();
  ASSERT_TRUE(client->GetBackend()) << client->GetErrorMessage().toStdString();
  auto backend = client->GetBackend();
  TDBRequest request;
  request.Method = QStringLiteral("GET");
  request.Document = QStringLiteral("/stations");
  request.Station = QStringLiteral("3");
  // One entry has a value and one has none. In the logged line the space becomes "+", "ids" stays
  // without "=", and the station comes after the parameters.
  request.Parameters = TStringsAdapter::FromList({QStringLiteral("search=a b"), QStringLiteral("ids")});
  backend->ProcessRequest(request, nullptr);
  EXPECT_TRUE(Log().contains(QLatin1String("\"GET /api/v1/stations?search=a+b&ids&station=3 HTTP/1.1\" 200"))) << Log().toStdString();
  // No station: none is sent.
  request.Station.clear();
  request.Parameters.reset();
  backend->ProcessRequest(request, nullptr);
  EXPECT_TRUE(Log().contains(QLatin1String("\"GET /api/v1/stations HTTP/1.1\" 200")));

  // A document travels as "$doc" in the form body, beside the station.
  request.Method = QStringLiteral("POST");
  request.Document = QStringLiteral("/config");
  request.Station = QStringLiteral("1");
  auto doc = CreatePersistentObject();
  // The umlaut makes the comparison below cover the text encoding on the way to the server and
  // back.
  doc->SetString(QStringLiteral("k"), QStringLiteral("wert ä"));
  request.UploadDocument = doc;
  backend->ProcessRequest(request, nullptr);
  EXPECT_EQ(client->GetConfigValue(QStringLiteral("k"), {}), QStringLiteral("wert ä"));

  // A refusal keeps its status and the server's text; an empty answer is a null.
  request = TDBRequest();
  request.Method = QStringLiteral("GET");
  request.Document = QStringLiteral("/items/999999");
  try {
    backend->ProcessRequest(request, nullptr);
    ADD_FAILURE() << "no refusal";
  } catch (const EDBBackendException& e) {
    EXPECT_EQ(e.Code, 404);
    EXPECT_FALSE(e.Content.isEmpty());
    // The text must be the server's own answer and not a general HTTP error line put in its place.
    EXPECT_FALSE(e.Content.contains(QLatin1String("HTTP error"))) << e.Content.toStdString();
  }
  // Only the method changes; the document is still the missing item, so a 404 here would not pass
  // for the expected message.
  request.Method = QStringLiteral("PATCH");
  try {
    backend->ProcessRequest(request, nullptr);
    ADD_FAILURE() << "PATCH sent";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid method"));
  }
}

TEST_P(DBClientTest, ANewConnectionReachesANewServerAndAStoredOneKeepsItsAddress) {
  auto fresh = CreateObject<TDBClientDatabase>(Ref<IInstanceData>(instance));
  // This second slot is never activated. It only supplies the defaults that a new client's
  // defaults must match.
  auto server = CreateObject<TDBServerSlot>(Ref<IInstanceData>(instance), std::dynamic_pointer_cast<ILocalDBConnection>(served));
  ASSERT_EQ(server->GetServerMode(), smHTTPS);
  EXPECT_TRUE(fresh->GetUseSSL());
  EXPECT_EQ(fresh->GetPort(), server->GetSSLPort());
  fresh->SetHost(QStringLiteral("studio2"));
  EXPECT_EQ(fresh->BaseURL(), QStringLiteral("https://studio2:9840/api/v1"));
  // A section without the keys reads as new; one written before keeps plain HTTP on its port.
  for (auto [useSSL, port, url] : {std::tuple{QString(), QString(), "https://studio2:9840/api/v1"},
                                   std::tuple{QStringLiteral("off"), QStringLiteral("8840"), "http://studio2:8840/api/v1"}}) {
    Ref<IConfigValues> values = fresh->GetConfig();
    // Both keys are removed before the case's own are written, so the first case really loads a
    // section without them.
    values->DeleteKey(QStringLiteral("UseSSL"));
    values->DeleteKey(QStringLiteral("Port"));
    if (!useSSL.isEmpty()) values->WriteString(QStringLiteral("UseSSL"), useSSL);
    if (!port.isEmpty()) values->WriteString(QStringLiteral("Port"), port);
    auto loaded = CreateObject<TDBClientDatabase>(Ref<IInstanceData>(instance));
    loaded->SetConfig(values);
    EXPECT_EQ(loaded->BaseURL(), QString::fromLatin1(url));
  }
}

TEST_P(DBClientTest, LocatorsAndStorageFiles) {
  client = NewClient(TokenFor(QStringLiteral("admin"), QStringLiteral("{\"UserLevel\":\"Admin\",\"GeneralPermissions\":\"All\"}")));
  client->SetActiveSync();
  ASSERT_TRUE(client->GetBackend()) << client->GetErrorMessage().toStdString();
  QString url;
  // The backslash becomes a slash and the space %20, and storage 1 becomes part of the path.
  EXPECT_TRUE(client->ResolveDBUrl(QStringLiteral("dbserver:%1:1:a\\b c.mp3").arg(dbid), url));
  EXPECT_EQ(url, QStringLiteral("http://127.0.0.1:%1/api/v1/storages/1/files/a/b%20c.mp3").arg(slot->ServingPort()));
  EXPECT_FALSE(client->ResolveDBUrl(QStringLiteral("dbserver:{OTHER}:1:a.mp3"), url));
  TDateTime date = 0;
  // For a locator of another database, asking for the date returns false, while deleting, which
  // returns no result, throws.
  EXPECT_FALSE(client->GetFileDate(QStringLiteral("dbserver:{OTHER}:1:a.mp3"), date));
  try {
    client->DeleteFile(QStringLiteral("dbserver:{OTHER}:1:a.mp3"));
    ADD_FAILURE() << "deleted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid file URL."));
  }

  // Upload of a part of a stream; the item comes back with a locator of this database.
  QByteArray bytes("skip");
  // As 13 is odd, the values run through all 256 byte values, zero included, so text handling
  // anywhere on the way would show.
  for (int i = 0; i < 5000; ++i) bytes.append(char(i * 13));
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  buffer.seek(4);
  auto item = instance->GetFactory()->CreateFilePlaylistItem(QStringLiteral("x.mp3"), {});
  item->SetTitle(QStringLiteral("Sent"));
  // The spaces and the percent sign in the name need escaping on the way; the server must store
  // the file under exactly this name.
  Ref<IFilePlaylistItem> stored = client->UploadFileFromStream(buffer, 5000, item, QStringLiteral("1"), QStringLiteral("up/new 100% one.mp3"),
                                                                QString(), QString(), opRename, nullptr);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->GetTitle(), QStringLiteral("Sent"));
  // Here arg replaces only the "%1"; the percent sign before " one" is no place marker and stays.
  EXPECT_EQ(stored->GetFilename(), QStringLiteral("dbserver:%1:1:up/new 100% one.mp3").arg(dbid));
  {
    // The block closes the file again before it is deleted below.
    QFile f(storageRoot + QStringLiteral("/up/new 100% one.mp3"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes.mid(4));
  }
  ASSERT_TRUE(client->GetFileDate(stored->GetFilename(), date));
  EXPECT_GT(date, 0);
  client->DeleteFile(stored->GetFilename());
  EXPECT_FALSE(QFile::exists(storageRoot + QStringLiteral("/up/new 100% one.mp3")));
  // The locator still belongs to this database, so the missing file is a server refusal that
  // throws, unlike the foreign locator above, which only gave false.
  EXPECT_THROW(client->GetFileDate(stored->GetFilename(), date), EDBBackendException);
}

TEST_P(DBClientTest, AnUploadWithoutAStorageIsRefusedBeforeAnythingIsSentLikeALocalOne) {
  client = NewClient(TokenFor(QStringLiteral("admin"), QStringLiteral("{\"UserLevel\":\"Admin\",\"GeneralPermissions\":\"All\"}")));
  client->SetActiveSync();
  ASSERT_TRUE(client->GetBackend()) << client->GetErrorMessage().toStdString();
  // Both go through the same steps by way of their common base class, so the local connection sets
  // the behaviour the client has to match.
  const std::pair<const char*, Ref<TBaseDBConnection>> connections[] = {{"local", served}, {"client", client}};
  for (const auto& [name, connection] : connections) {
    SCOPED_TRACE(name);
    QByteArray bytes(1000, 'a');
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    auto item = instance->GetFactory()->CreateFilePlaylistItem(QStringLiteral("x.wav"), {});
    try {
      // The empty fourth argument is the missing storage; the file name itself is valid.
      connection->UploadFileFromStream(buffer, bytes.size(), item, QString(), QStringLiteral("no storage.wav"), {}, {}, opRename, nullptr);
      ADD_FAILURE() << "uploaded";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), QStringLiteral("Invalid storage"));
    }
    // An unmoved position shows that the stream was not read before the refusal.
    EXPECT_EQ(buffer.pos(), 0);
  }
  // Connecting has already logged requests of its own, so the check looks for a POST and not for
  // an empty log.
  EXPECT_FALSE(Log().contains(QLatin1String("POST "))) << Log().toStdString();
  EXPECT_FALSE(QFile::exists(storageRoot + QStringLiteral("/no storage.wav")));
}

// A buffer that notes the largest piece it was asked for.
class TPieceCountingBuffer : public QBuffer {
public:
  using QBuffer::QBuffer;
  // Starts at 0, which the test uses to tell that no read came through here at all.
  qint64 largest = 0;

protected:
  // Notes the size asked for, not the number of bytes returned, because the request shows how much
  // the caller wants to hold at once.
  qint64 readData(char* data, qint64 maxSize) override {
    largest = std::max(largest, maxSize);
    return QBuffer::readData(data, maxSize);
  }
};

TEST_P(DBClientTest, AnUploadReadsItsFileInPieces) {
  client = NewClient(TokenFor(QStringLiteral("admin"), QStringLiteral("{\"UserLevel\":\"Admin\",\"GeneralPermissions\":\"All\"}")));
  client->SetActiveSync();
  ASSERT_TRUE(client->GetBackend()) << client->GetErrorMessage().toStdString();
  QByteArray bytes(4 << 20, '\0');
  // The multiplication repeats every 256 bytes, while the shifted part changes every 2048.
  // Neighbouring 2048-byte blocks therefore differ, and a block sent twice or left out would show.
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7) ^ (i >> 11));
  TPieceCountingBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  auto item = instance->GetFactory()->CreateFilePlaylistItem(QStringLiteral("big.mp3"), {});
  Ref<IFilePlaylistItem> stored =
      client->UploadFileFromStream(buffer, bytes.size(), item, QStringLiteral("1"), QStringLiteral("big.mp3"), {}, {}, opRename, nullptr);
  ASSERT_TRUE(stored);
  QFile f(storageRoot + QStringLiteral("/big.mp3"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll() == bytes);
  // Without this check the limit below would also hold for an upload that never used the counting
  // read.
  EXPECT_GT(buffer.largest, 0);
  // The limit is 1 MiB, a quarter of the 4 MiB file, so reading the file in one piece fails.
  EXPECT_LE(buffer.largest, 1 << 20);
}

// The client's sockets to a loopback port, in any state (a closed one lingers in TIME_WAIT).
int SocketsTo(int port) {
  QFile table(QStringLiteral("/proc/net/tcp"));
  if (!table.open(QIODevice::ReadOnly)) return -1;
  int count = 0;
  // Skips the heading line.
  table.readLine();
  for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    // The third field is the remote address as hexadecimal "address:port"; for example
    // "0100007F:1F90" gives 0x1F90, port 8080. simplified() has removed the padding, which would
    // otherwise split into empty fields and shift the index.
    if (fields.size() > 2 && fields[2].split(':').value(1).toInt(nullptr, 16) == port) ++count;
  }
  return count;
}

TEST_P(DBClientTest, TheRequestsOfABackendShareOneKeptAliveConnection) {
  client = NewClient(TokenFor(QStringLiteral("admin"), QStringLiteral("{\"UserLevel\":\"Admin\",\"GeneralPermissions\":\"All\"}")));
  client->SetActiveSync();
  ASSERT_TRUE(client->GetBackend()) << client->GetErrorMessage().toStdString();
  auto backend = client->GetBackend();
  TDBRequest request;
  request.Method = QStringLiteral("GET");
  request.Document = QStringLiteral("/stations");
  // Sent before the first count, so that the connection to be shared is already open.
  backend->ProcessRequest(request, nullptr);
  const int before = SocketsTo(slot->ServingPort());
  // Also stops the test when the table could not be read: with -1 both times, the comparison at
  // the end would prove nothing.
  ASSERT_GE(before, 1);
  for (int i = 0; i < 5; ++i) backend->ProcessRequest(request, nullptr);
  request.Method = QStringLiteral("POST");
  request.Document = QStringLiteral("/config");
  auto doc = CreatePersistentObject();
  doc->SetString(QStringLiteral("k"), QStringLiteral("v"));
  request.UploadDocument = doc;
  backend->ProcessRequest(request, nullptr);
  // A request that opened its own connection would add a row, even after closing it. The POST with
  // a body is included, so both methods have to share.
  EXPECT_EQ(SocketsTo(slot->ServingPort()), before);
}

TEST_P(DBClientTest, AServerWithItsOwnCertificateIsReachedOnlyThroughThePinnedFingerprint) {
  // Adds HTTPS to the running slot, again on a port picked by the system.
  slot->SetServerMode(smBoth);
  slot->SetSSLPort(0);
  ASSERT_TRUE(slot->IsServing()) << slot->GetStartError().toStdString();
  const QString token = TokenFor(QStringLiteral("admin"), QStringLiteral("{\"UserLevel\":\"Admin\",\"GeneralPermissions\":\"All\"}"));
  // Builds clients that differ from NewClient's only in scheme and port, with no fingerprint set.
  auto secure = [&] {
    auto c = NewClient(token);
    c->SetUseSSL(true);
    c->SetPort(slot->ServingSSLPort());
    return c;
  };
  // The fingerprint the server's certificate file has, by openssl.
  QDirIterator files(root.path(), {QStringLiteral("server-certificate.pem")}, QDir::Files, QDirIterator::Subdirectories);
  ASSERT_TRUE(files.hasNext());
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-in"), files.next(), QStringLiteral("-noout"),
                                            QStringLiteral("-fingerprint"), QStringLiteral("-sha256")});
  // If openssl is missing or hangs, the test fails here instead of comparing with an empty text.
  ASSERT_TRUE(openssl.waitForFinished(10000));
  // openssl prints a label, "=" and the fingerprint; the part after the "=" is kept.
  const QString shown = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed().section(u'=', 1);
  ASSERT_FALSE(shown.isEmpty());

  // The system's store does not know the certificate.
  client = secure();
  EXPECT_ANY_THROW(client->SetActiveSync());
  // Read without sending anything, as the operator is shown it.
  const QString fingerprint = TIdHTTPEx::PeerCertificateFingerprint(client->BaseURL() + QStringLiteral("/permissions"));
  // The plain form is what gets stored in the client, and the formatted form is what openssl
  // prints.
  EXPECT_EQ(TIdHTTPEx::FormatFingerprint(fingerprint), shown);
  client->SetCertificateFingerprint(fingerprint);
  client->SetActiveSync();
  ASSERT_TRUE(client->GetBackend()) << client->GetErrorMessage().toStdString();
  EXPECT_EQ(client->GetPermissions()->GetUserLevel(), ulAdmin);
  EXPECT_FALSE(client->GetStations()->GetCount() == 0);

  // Another certificate than the trusted one: refused, naming both.
  auto other = secure();
  // 64 hexadecimal digits are the 32 bytes of a SHA-256 value, so this is a well-formed
  // fingerprint that simply belongs to another certificate.
  const QString trusted = QString(64, u'a');
  other->SetCertificateFingerprint(trusted);
  try {
    other->SetActiveSync();
    ADD_FAILURE() << "connected";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().contains(TIdHTTPEx::FormatFingerprint(trusted))) << e.Message().toStdString();
    EXPECT_TRUE(e.Message().contains(shown)) << e.Message().toStdString();
    // The message is meant to be shown, so the token must not be part of it.
    EXPECT_FALSE(e.Message().contains(token));
  }
}

// The second machine: an instance whose database list holds a client of the server over HTTPS
// (pinned certificate, token) opens a file of the server's storage through its own file manager,
// as its players do, byte for byte. Without the client's token and pin the server refuses it.
TEST_P(DBClientTest, TheInstancesFileManagerOpensAServerFileWithTheClientsTokenAndPin) {
  slot->SetServerMode(smBoth);
  slot->SetSSLPort(0);
  ASSERT_TRUE(slot->IsServing()) << slot->GetStartError().toStdString();
  const QString token = TokenFor(QStringLiteral("admin"), QStringLiteral("{\"UserLevel\":\"Admin\",\"GeneralPermissions\":\"All\"}"));
  client = NewClient(token);
  client->SetUseSSL(true);
  client->SetPort(slot->ServingSSLPort());
  // Scheme and port must be set before this line, because BaseURL is built from them and the
  // fingerprint is read from that address.
  client->SetCertificateFingerprint(TIdHTTPEx::PeerCertificateFingerprint(client->BaseURL() + QStringLiteral("/permissions")));
  client->SetActiveSync();
  ASSERT_TRUE(client->GetBackend()) << client->GetErrorMessage().toStdString();
  // The file manager is given only a locator, so the client holding the token and the pin has to
  // be in the instance's database list.
  instance->GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(client));

  QByteArray bytes;
  for (int i = 0; i < 300000; ++i) bytes.append(char(i * 31 + (i >> 9)));
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  auto item = instance->GetFactory()->CreateFilePlaylistItem(QStringLiteral("jingle.mp3"), {});
  Ref<IFilePlaylistItem> stored = client->UploadFileFromStream(buffer, bytes.size(), item, QStringLiteral("1"),
                                                               QStringLiteral("remote/jingle.mp3"), {}, {}, opRename, nullptr);
  ASSERT_TRUE(stored);

  Ref<IFileData> data = instance->GetFileManager()->CreateFileDataForFile(stored->GetFilename());
  ASSERT_TRUE(data);
  // The transfer runs beside the test; reading before the last byte has arrived could give fewer
  // bytes than asked for.
  data->WaitForPosition(bytes.size());
  QByteArray read(bytes.size(), '\0');
  ASSERT_EQ(data->Read(0, read.data(), int(read.size())), int(bytes.size()));
  EXPECT_TRUE(read == bytes);
  // The size is known once the transfer has ended, which may come a moment after its last bytes.
  ASSERT_TRUE(PumpUntil([&] { return !data->IsIncomplete(); }));
  EXPECT_EQ(data->GetSize(), bytes.size());
  // The file request carried the token too, and it must not end up in the server's log.
  EXPECT_FALSE(Log().contains(token));

  // The same address without the token: the server answers 401.
  QString url;
  ASSERT_TRUE(client->ResolveDBUrl(stored->GetFilename(), url));
  // With -k curl accepts the server's own certificate, so the 401 comes from the missing token and
  // not from a failed handshake.
  const THTTPAnswer bare = Curl({QStringLiteral("-k"), url});
  EXPECT_EQ(bare.Status, 401);
}

// A listener that answers every request with 200 and a body that is no JSON, and prints the
// request line and the authorization header it received.
TEST(DBClientAnswers, ATextThatIsNoJSONIsAnErrorNotAnEmptyResult) {
  QProcess listener;
  // The listener prints its port first, then serves a single request and exits. The -u switch
  // turns off output buffering, so the port can be read while it is still waiting.
  listener.start(QStringLiteral("python3"), {QStringLiteral("-u"), QStringLiteral("-c"), QStringLiteral(R"(
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print(self.requestline, '|', self.headers.get('Authorization'), flush=True)
        self.send_response(200); self.send_header('Content-Type', 'text/html'); self.end_headers()
        self.wfile.write(b'<html>proxy</html>')
    def log_message(self, *a): pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print(s.server_address[1], flush=True)
s.handle_request()
)")});
  ASSERT_TRUE(listener.waitForReadyRead(10000)) << "python3 did not start";
  const int port = listener.readLine().trimmed().toInt();
  // toInt gives 0 for a line that is no number, such as an unexpected message, and the test ends
  // here.
  ASSERT_GT(port, 0);
  // Making the backend asks for the permissions.
  try {
    // The created object is not kept: the exception has to come out of making it. No instance is
    // needed for this.
    CreateObject<TDBClientBackend>(Ref<IInstanceData>(), QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port), QStringLiteral("sEcReT"),
                                   TDBBackendOptions{});
    ADD_FAILURE() << "taken as an answer";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid answer from server"));
  }
  // The listener ends by itself after its one request, so a timeout here means that none arrived.
  ASSERT_TRUE(listener.waitForFinished(10000));
  // The port line has been read already, so only the request line and the header are left. They
  // show the path asked for and the token sent as a bearer token.
  EXPECT_EQ(QString::fromUtf8(listener.readAll()).trimmed(), QStringLiteral("GET /api/v1/permissions HTTP/1.1 | Bearer sEcReT"));
}

// Runs the TEST_P cases once for each entry of kTestDialects; the listener test above is a plain
// TEST and runs once.
INSTANTIATE_TEST_SUITE_P(Dialects, DBClientTest, ::testing::ValuesIn(kTestDialects), DialectCaseName);

}  // namespace
}  // namespace velora
