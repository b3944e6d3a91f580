// A REST server on a loopback port of its own with a sign-in store in a temporary folder, and
// curl as the client.
#pragma once

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <QMutex>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "common/require_all.h"
#include "dbserver/auth_manager.h"
#include "dbserver/rest_server.h"

namespace velora::test {

// One answer as curl saw it.
struct THTTPAnswer {
  int Status = 0;
  QString Headers;  // the header block, lines as sent
  QByteArray Body;
};

// Runs curl with the arguments (after "-sk"); the answer's headers and body.
inline THTTPAnswer Curl(const QStringList& iArgs) {
  QTemporaryDir dir;
  QProcess curl;
  curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sk"), QStringLiteral("-D"), dir.filePath(QStringLiteral("h")),
                                                 QStringLiteral("-o"), dir.filePath(QStringLiteral("b")), QStringLiteral("-w"),
                                                 QStringLiteral("%{http_code}")} + iArgs);
  curl.waitForFinished(60000);
  THTTPAnswer answer;
  answer.Status = QString::fromLatin1(curl.readAllStandardOutput()).toInt();
  QFile headers(dir.filePath(QStringLiteral("h"))), body(dir.filePath(QStringLiteral("b")));
  if (headers.open(QIODevice::ReadOnly)) answer.Headers = QString::fromUtf8(headers.readAll());
  if (body.open(QIODevice::ReadOnly)) answer.Body = body.readAll();
  return answer;
}

// An IPv4 address of this machine that is not loopback; empty when there is none.
inline QString NonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  QString found;
  for (ifaddrs* a = list; a && found.isEmpty(); a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    if (!QString::fromLatin1(text).startsWith(QLatin1String("127."))) found = QString::fromLatin1(text);
  }
  freeifaddrs(list);
  return found;
}

// Adds a user (password hashed with few rounds, so that tests stay quick) and, unless
// iPermissions is null, the user's row for the scope.
inline int AddUser(const Ref<ISQLConnection>& c, const QString& iName, const QString& iPassword, int iScopeID,
                   const QString& iPermissions = QStringLiteral("{}"), int iRounds = 1000) {
  QString salt;
  const QString hash = HashPassword(iPassword, salt, iRounds);
  auto insert = c->PrepareStatement(QStringLiteral("INSERT INTO auth_users (name, pw_salt, pw_hash) VALUES (:n, :s, :h)"));
  insert->SetStringByName(QStringLiteral("n"), iName);
  insert->SetStringByName(QStringLiteral("s"), salt);
  insert->SetStringByName(QStringLiteral("h"), hash);
  insert->ExecuteUpdatePrepared();
  auto id = c->PrepareStatement(QStringLiteral("SELECT id FROM auth_users WHERE name=:n"));
  id->SetStringByName(QStringLiteral("n"), iName);
  auto rows = id->ExecuteQueryPrepared();
  rows->Next();
  const int userID = int(rows->GetInt(1));
  if (!iPermissions.isNull()) {
    auto grant = c->PrepareStatement(QStringLiteral("INSERT INTO auth_user_scopes (user_id, scope_id, permissions) VALUES (:u, :s, :p)"));
    grant->SetIntByName(QStringLiteral("u"), userID);
    grant->SetIntByName(QStringLiteral("s"), iScopeID);
    grant->SetStringByName(QStringLiteral("p"), iPermissions);
    grant->ExecuteUpdatePrepared();
  }
  return userID;
}

// A server whose service answers "hello <user> <permissions>" and whose log lines are kept.
class RESTServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    dbFile = dir.filePath(QStringLiteral("auth.db"));
    server = MakeServer(QStringLiteral("DBServer_test"));
    store = server->AuthManager().CreateDBConnection();
  }
  void TearDown() override { server.reset(); }

  std::unique_ptr<TBaseRESTServer> MakeServer(const QString& iScope) {
    auto s = std::make_unique<TBaseRESTServer>(std::make_unique<TSimpleAuthManager>(dbFile, iScope), QStringLiteral("Velora/1.0.0"));
    s->Port = 0;
    s->SSLPort = 0;
    s->ServerMode = smBoth;
    s->SelfSignedFolder = dir.path();
    s->OnLog = [this](const QString& line) {
      QMutexLocker lock(&logLock);
      log << line;
    };
    s->OnProcessRequestAuthenticated = [](TRESTCall& call, TAuthInfo& info) {
      call.Answer(200, QStringLiteral("hello %1 %2").arg(info.UserName, info.Permissions));
    };
    return s;
  }
  QString Http(const QString& path, const std::unique_ptr<TBaseRESTServer>& s = nullptr) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg((s ? s : server)->Port).arg(path);
  }
  QString Https(const QString& path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(server->SSLPort).arg(path); }
  THTTPAnswer SignIn(const QString& user, const QString& password, const QString& grant = QStringLiteral("password")) {
    return Curl({QStringLiteral("--data-urlencode"), QStringLiteral("grant_type=") + grant, QStringLiteral("--data-urlencode"),
                 QStringLiteral("username=") + user, QStringLiteral("--data-urlencode"), QStringLiteral("password=") + password,
                 Http(QStringLiteral("/auth/token"))});
  }
  QString Token(const QString& user, const QString& password) {
    const THTTPAnswer a = SignIn(user, password);
    const QString body = QString::fromUtf8(a.Body);
    const qsizetype at = body.indexOf(QLatin1String("\"access_token\": \""));
    if (a.Status != 200 || at < 0) return {};
    return body.mid(at + 17, kTokenLength);
  }
  THTTPAnswer WithToken(const QString& token, const QString& url) {
    return Curl({QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + token, url});
  }
  QStringList Log() {
    QMutexLocker lock(&logLock);
    return log;
  }

  QTemporaryDir dir;
  QString dbFile;
  std::unique_ptr<TBaseRESTServer> server;
  Ref<ISQLConnection> store;
  QMutex logLock;
  QStringList log;
};

}  // namespace velora::test
