// The REST server base with curl and openssl as clients: the sign-in route, bearer and Basic
// authentication, where Basic and passwords may travel, the TLS floor, error answers, bodies.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <random>

#include "common/random_secrets.h"
#include "dbserver/rest_test_support.h"

namespace velora::test {
namespace {

QString BasicHeader(const QString& user, const QString& password) {
  return QStringLiteral("Authorization: Basic ") + QString::fromLatin1((user + u':' + password).toUtf8().toBase64());
}

TEST_F(RESTServerTest, SignInGivesATokenPairThatAuthenticates) {
  server->SetActive(true);
  const int anna = AddUser(store, QStringLiteral("anna"), QStringLiteral("pä ss&=word"), server->AuthManager().ScopeID(),
                           QStringLiteral("{\"UserLevel\":\"DJ\"}"));
  const THTTPAnswer answer = SignIn(QStringLiteral("anna"), QStringLiteral("pä ss&=word"));
  ASSERT_EQ(answer.Status, 200);
  EXPECT_TRUE(answer.Headers.contains(QLatin1String("Content-Type: application/json")));
  EXPECT_TRUE(answer.Headers.contains(QLatin1String("Server: Velora/1.0.0")));
  const QString body = QString::fromUtf8(answer.Body);
  const QRegularExpression form(QStringLiteral(
      "^\\{\\s*\"access_token\": \"([1-9a-km-zA-HJ-NP-Z]{44})\",\\s*\"refresh_token\": \"([1-9a-km-zA-HJ-NP-Z]{44})\",\\s*"
      "\"token_type\": \"bearer\"\\s*\\}\\s*$"));
  const auto match = form.match(body);
  ASSERT_TRUE(match.hasMatch()) << body.toStdString();
  const QString token = match.captured(1);

  THTTPAnswer ok = WithToken(token, Http(QStringLiteral("/anything")));
  EXPECT_EQ(ok.Status, 200);
  EXPECT_EQ(ok.Body, QByteArray("hello anna {\"UserLevel\":\"DJ\"}"));
  // Another sign-in: another token, and both stay valid.
  const QString second = Token(QStringLiteral("anna"), QStringLiteral("pä ss&=word"));
  ASSERT_FALSE(second.isEmpty());
  EXPECT_NE(second, token);
  EXPECT_EQ(WithToken(token, Https(QStringLiteral("/x"))).Status, 200);
  EXPECT_EQ(WithToken(second, Https(QStringLiteral("/x"))).Status, 200);

  // A token row with its own permission text overrides the user's.
  auto update = store->PrepareStatement(QStringLiteral("UPDATE auth_tokens SET permissions='{\"own\":1}' WHERE token=:t"));
  update->SetStringByName(QStringLiteral("t"), HashToken(second));
  update->ExecuteUpdatePrepared();
  EXPECT_EQ(WithToken(second, Http(QStringLiteral("/x"))).Body, QByteArray("hello anna {\"own\":1}"));
  EXPECT_EQ(WithToken(token, Http(QStringLiteral("/x"))).Body, QByteArray("hello anna {\"UserLevel\":\"DJ\"}"));
  (void)anna;
}

TEST_F(RESTServerTest, RefusedSignInsAndRequests) {
  server->SetActive(true);
  AddUser(store, QStringLiteral("anna"), QStringLiteral("right"), server->AuthManager().ScopeID());
  AddUser(store, QStringLiteral("bert"), QStringLiteral("right"), server->AuthManager().ScopeID(), QString());  // no access
  struct Case {
    const char* User;
    const char* Password;
    const char* Grant;
    int Status;
    const char* Body;
  };
  for (const Case& c : {Case{"anna", "wrong", "password", 403, "Access denied"},
                        Case{"nobody", "right", "password", 403, "Access denied"},
                        Case{"bert", "right", "password", 403, "Access denied"},
                        Case{"anna", "right", "refresh_token", 400, "Invalid grant_type"},
                        Case{"anna", "right", "", 400, "Invalid grant_type"}}) {
    const THTTPAnswer a = SignIn(QString::fromUtf8(c.User), QString::fromUtf8(c.Password), QString::fromUtf8(c.Grant));
    EXPECT_EQ(a.Status, c.Status) << c.User << " " << c.Grant;
    EXPECT_EQ(a.Body, QByteArray(c.Body)) << c.User << " " << c.Grant;
  }
  // Without credentials, with an unknown token, with a wrong Basic password: 401 with the realm.
  for (const QStringList& args : {QStringList{}, QStringList{"-H", "Authorization: Bearer 123456789abcdefghijkmnopqrstuvwxyzABCDEFGHJ"},
                                  QStringList{"-u", "anna:wrong"}, QStringList{"-u", "bert:right"}}) {
    const THTTPAnswer a = Curl(args + QStringList{Http(QStringLiteral("/x"))});
    EXPECT_EQ(a.Status, 401) << args.join(u' ').toStdString();
    EXPECT_TRUE(a.Headers.contains(QLatin1String("WWW-Authenticate: Basic realm=\"DBServer_test\"")));
  }
  // Two refused requests on one connection: the second is refused as well (the statuses of both
  // come back one after the other).
  {
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-o"),
                                        QStringLiteral("/dev/null"), QStringLiteral("-w"), QStringLiteral("%{http_code} %{num_connects}\\n"),
                                        Http(QStringLiteral("/x")), Http(QStringLiteral("/y"))});
    ASSERT_TRUE(curl.waitForFinished(30000));
    EXPECT_EQ(QString::fromLatin1(curl.readAllStandardOutput()), QStringLiteral("401 1\n401 0\n"));  // one connection
  }
  // GET of the sign-in route is an ordinary request.
  EXPECT_EQ(Curl({Http(QStringLiteral("/auth/token"))}).Status, 401);
  EXPECT_EQ(Curl({QStringLiteral("-u"), QStringLiteral("anna:right"), Http(QStringLiteral("/auth/token"))}).Status, 200);
  // Basic with valid credentials works on every route from here.
  EXPECT_EQ(Curl({QStringLiteral("-u"), QStringLiteral("anna:right"), Http(QStringLiteral("/x"))}).Body, QByteArray("hello anna {}"));
}

TEST_F(RESTServerTest, ATokenOfAnotherScopeIsRefused) {
  server->SetActive(true);
  auto other = MakeServer(QStringLiteral("DBServer_other"));
  other->ServerMode = smHTTP;
  other->SetActive(true);
  const int anna = AddUser(store, QStringLiteral("anna"), QStringLiteral("pw"), server->AuthManager().ScopeID());
  auto grant = store->PrepareStatement(QStringLiteral("INSERT INTO auth_user_scopes (user_id, scope_id, permissions) VALUES (:u, :s, '{}')"));
  grant->SetIntByName(QStringLiteral("u"), anna);
  grant->SetIntByName(QStringLiteral("s"), other->AuthManager().ScopeID());
  grant->ExecuteUpdatePrepared();
  const QString token = Token(QStringLiteral("anna"), QStringLiteral("pw"));
  ASSERT_FALSE(token.isEmpty());
  EXPECT_EQ(WithToken(token, Http(QStringLiteral("/x"))).Status, 200);
  EXPECT_EQ(WithToken(token, Http(QStringLiteral("/x"), other)).Status, 401);
}

TEST_F(RESTServerTest, PasswordsTravelOnlyOverTLSOrFromThisMachine) {
  const QString address = NonLoopbackAddress();
  if (address.isEmpty()) {
    if (RequireAll()) FAIL() << "no network address other than loopback";
    GTEST_SKIP() << "no network address other than loopback";
  }
  server->BindAddress = QStringLiteral("0.0.0.0");
  server->SetActive(true);
  AddUser(store, QStringLiteral("anna"), QStringLiteral("pw"), server->AuthManager().ScopeID());
  const QString plain = QStringLiteral("http://%1:%2").arg(address).arg(server->Port);
  const QString secure = QStringLiteral("https://%1:%2").arg(address).arg(server->SSLPort);
  // Basic over plain HTTP from another address: 401 without a realm, so no browser asks.
  THTTPAnswer a = Curl({QStringLiteral("-u"), QStringLiteral("anna:pw"), plain + QStringLiteral("/x")});
  EXPECT_EQ(a.Status, 401);
  EXPECT_FALSE(a.Headers.contains(QLatin1String("WWW-Authenticate")));
  // The password grant there: 403.
  a = Curl({QStringLiteral("-d"), QStringLiteral("grant_type=password&username=anna&password=pw"), plain + QStringLiteral("/auth/token")});
  EXPECT_EQ(a.Status, 403);
  EXPECT_EQ(a.Body, QByteArray("Access denied"));
  // Over TLS both work, and the token then works over plain HTTP too.
  EXPECT_EQ(Curl({QStringLiteral("-u"), QStringLiteral("anna:pw"), secure + QStringLiteral("/x")}).Status, 200);
  a = Curl({QStringLiteral("-d"), QStringLiteral("grant_type=password&username=anna&password=pw"), secure + QStringLiteral("/auth/token")});
  ASSERT_EQ(a.Status, 200);
  const QString token = QString::fromUtf8(a.Body).section(u'"', 3, 3);
  EXPECT_EQ(WithToken(token, plain + QStringLiteral("/x")).Status, 200);
}

TEST_F(RESTServerTest, ListenersBindToLoopbackByDefault) {
  const QString address = NonLoopbackAddress();
  if (address.isEmpty()) {
    if (RequireAll()) FAIL() << "no network address other than loopback";
    GTEST_SKIP() << "no network address other than loopback";
  }
  server->SetActive(true);
  EXPECT_EQ(Curl({QStringLiteral("http://%1:%2/x").arg(address).arg(server->Port)}).Status, 0);  // refused
  EXPECT_EQ(Curl({Http(QStringLiteral("/x"))}).Status, 401);
}

// The TLS versions a client may use: 1.2 and 1.3 connect, 1.1 is refused.
TEST_F(RESTServerTest, TLSStartsAtVersion12WithASelfSignedCertificate) {
  server->ServerMode = smHTTPS;
  server->SetActive(true);
  const QString key = dir.filePath(QStringLiteral("server-key.pem"));
  ASSERT_TRUE(QFile::exists(dir.filePath(QStringLiteral("server-certificate.pem"))));
  struct stat info{};
  ASSERT_EQ(::stat(QFile::encodeName(key).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  for (const auto& [option, connects] : {std::pair{"-tls1_1", false}, std::pair{"-tls1_2", true}, std::pair{"-tls1_3", true}}) {
    QProcess client;
    client.start(QStringLiteral("openssl"),
                 {QStringLiteral("s_client"), QString::fromLatin1(option), QStringLiteral("-connect"),
                  QStringLiteral("127.0.0.1:%1").arg(server->SSLPort), QStringLiteral("-brief")});
    client.closeWriteChannel();
    ASSERT_TRUE(client.waitForFinished(30000));
    const QString out = QString::fromUtf8(client.readAllStandardOutput() + client.readAllStandardError());
    EXPECT_EQ(out.contains(QLatin1String("CONNECTION ESTABLISHED")), connects) << option << "\n" << out.toStdString();
  }
  // The same certificate serves the next start.
  const QByteArray certificate = [&] {
    QFile f(dir.filePath(QStringLiteral("server-certificate.pem")));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }();
  server->SetActive(false);
  server->SSLCertificateFile.clear();
  server->SSLKeyFile.clear();
  server->SetActive(true);
  QFile f(dir.filePath(QStringLiteral("server-certificate.pem")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), certificate);
}

TEST_F(RESTServerTest, AnUnusableCertificateOrABusyPortFailsTheStart) {
  server->ServerMode = smHTTPS;
  server->SSLCertificateFile = dir.filePath(QStringLiteral("missing.pem"));
  server->SSLKeyFile = dir.filePath(QStringLiteral("missing.key"));
  EXPECT_THROW(server->SetActive(true), EMessage);
  EXPECT_FALSE(server->Active());
  server->ServerMode = smHTTP;
  server->SetActive(true);
  auto other = MakeServer(QStringLiteral("DBServer_test"));
  other->ServerMode = smHTTP;
  other->Port = server->Port;
  EXPECT_THROW(other->SetActive(true), EMessage);
  EXPECT_FALSE(other->Active());
}

TEST_F(RESTServerTest, InternalErrorsAreLoggedButNotShown) {
  server->OnProcessRequestAuthenticated = [](TRESTCall&, TAuthInfo&) { throw EMessage(QStringLiteral("table secret_x is gone")); };
  server->SetActive(true);
  AddUser(store, QStringLiteral("anna"), QStringLiteral("pw"), server->AuthManager().ScopeID());
  const THTTPAnswer a = Curl({QStringLiteral("-u"), QStringLiteral("anna:pw"), Http(QStringLiteral("/x"))});
  EXPECT_EQ(a.Status, 500);
  EXPECT_EQ(a.Body, QByteArray("Internal server error"));
  EXPECT_TRUE(Log().join(u'\n').contains(QLatin1String("table secret_x is gone")));
}

TEST_F(RESTServerTest, RefusedSignInsAreLoggedWithoutPasswordAndTenLockOut) {
  server->SetActive(true);
  std::mt19937 random(17);
  AddUser(store, QStringLiteral("anna"), QStringLiteral("right"), server->AuthManager().ScopeID());
  QStringList passwords;
  for (int i = 0; i < 10; ++i) {
    passwords << RandomPassword(random);
    const THTTPAnswer a = i % 2 ? SignIn(QStringLiteral("anna"), passwords.last())
                                : Curl({QStringLiteral("-H"), BasicHeader(QStringLiteral("anna"), passwords.last()), Http(QStringLiteral("/x"))});
    EXPECT_EQ(a.Status, i % 2 ? 403 : 401) << i;
  }
  const QString log = Log().join(u'\n');
  EXPECT_EQ(log.count(QLatin1String("Sign-in of user \"anna\" from 127.0.0.1 refused")), 10) << log.toStdString();
  for (const QString& password : passwords) EXPECT_EQ(LeakedSpelling(log, password), QString());
  // Locked out now, even with the right password; another user is not.
  EXPECT_EQ(SignIn(QStringLiteral("anna"), QStringLiteral("right")).Status, 429);
  EXPECT_EQ(Curl({QStringLiteral("-u"), QStringLiteral("anna:right"), Http(QStringLiteral("/x"))}).Status, 429);
  AddUser(store, QStringLiteral("bert"), QStringLiteral("right"), server->AuthManager().ScopeID());
  EXPECT_EQ(SignIn(QStringLiteral("bert"), QStringLiteral("right")).Status, 200);
}

TEST_F(RESTServerTest, BodiesAreReadOnlyAfterAuthenticationAndCapped) {
  std::atomic<int> served{0};
  server->OnProcessRequestAuthenticated = [&](TRESTCall& call, TAuthInfo&) {
    ++served;
    call.Answer(200, QString::number(call.ReadBody().size()));
  };
  server->SetActive(true);
  AddUser(store, QStringLiteral("anna"), QStringLiteral("pw"), server->AuthManager().ScopeID());
  const QString big = dir.filePath(QStringLiteral("big"));
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(int(kMaxRequestBody) + 1, 'x'));
  }
  const QString small = dir.filePath(QStringLiteral("small"));
  {
    QFile f(small);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(int(kMaxRequestBody), 'x'));
  }
  EXPECT_EQ(Curl({QStringLiteral("--data-binary"), QStringLiteral("@") + big, Http(QStringLiteral("/x"))}).Status, 401);
  EXPECT_EQ(served, 0);
  const THTTPAnswer ok = Curl({QStringLiteral("-u"), QStringLiteral("anna:pw"), QStringLiteral("--data-binary"),
                               QStringLiteral("@") + small, Http(QStringLiteral("/x"))});
  EXPECT_EQ(ok.Status, 200);
  EXPECT_EQ(ok.Body, QByteArray::number(qlonglong(kMaxRequestBody)));
  EXPECT_EQ(Curl({QStringLiteral("-u"), QStringLiteral("anna:pw"), QStringLiteral("--data-binary"), QStringLiteral("@") + big,
                  Http(QStringLiteral("/x"))})
                .Status,
            413);
  EXPECT_EQ(served, 2);
}

}  // namespace
}  // namespace velora::test
