// The sign-in store on its own: the file's schema and journal, the random source, password and
// token storage, expiry of idle tokens and the lock-out after failed sign-ins.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "dbserver/auth_manager.h"
#include "dbserver/rest_test_support.h"

namespace velora {
namespace {

QStringList Column(const Ref<ISQLConnection>& c, const QString& sql) {
  auto rows = c->PrepareStatement(sql)->ExecuteQueryPrepared();
  QStringList values;
  while (rows->Next()) values << rows->GetString(1);
  return values;
}

class AuthStore : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    file = dir.filePath(QStringLiteral("auth.db"));
  }
  QTemporaryDir dir;
  QString file;
};

TEST_F(AuthStore, NewFileHasTheTablesAndIndicesInWALMode) {
  TSimpleAuthManager store(file, QStringLiteral("DBServer_A"));
  EXPECT_TRUE(store.DBFileWasNew());
  auto c = store.CreateDBConnection();
  EXPECT_EQ(Column(c, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'auth%' ORDER BY rowid")),
            (QStringList{"auth_scopes", "auth_clients", "auth_users", "auth_user_scopes", "auth_tokens", "auth_sessions"}));
  EXPECT_EQ(Column(c, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'auth%idx' ORDER BY rowid")),
            (QStringList{"auth_users_name_idx", "auth_user_scopes_userid_idx", "auth_tokens_scopeid_token_idx",
                         "auth_tokens_userid_scopeid_idx", "auth_tokens_scope_refreshtoken_idx",
                         "auth_sessions_userid_scopeid_idx", "auth_sessions_sid_idx"}));
  EXPECT_EQ(Column(c, QStringLiteral("PRAGMA journal_mode")), QStringList{"wal"});
  EXPECT_EQ(Column(c, QStringLiteral("PRAGMA synchronous")), QStringList{"1"});  // NORMAL

  // A second scope on the same file gets a row of its own; the first keeps its id.
  const int firstID = store.ScopeID();
  TSimpleAuthManager other(file, QStringLiteral("DBServer_B"));
  EXPECT_FALSE(other.DBFileWasNew());
  EXPECT_NE(other.ScopeID(), firstID);
  TSimpleAuthManager again(file, QStringLiteral("DBServer_A"));
  EXPECT_EQ(again.ScopeID(), firstID);
}

TEST(SignInSecrets, TokensAndSaltsComeFromTheRandomSourceInTheAlphabet) {
  const QString alphabet = QString::fromLatin1(kSignInAlphabet);
  ASSERT_EQ(alphabet.size(), 58);
  QSet<QString> seen;
  QSet<QChar> used;
  for (int i = 0; i < 200; ++i) {
    const QString token = RandomSignInString(kTokenLength);
    ASSERT_EQ(token.size(), 44);
    for (QChar ch : token) {
      ASSERT_TRUE(alphabet.contains(ch)) << token.toStdString();
      used.insert(ch);
    }
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 200);
  EXPECT_EQ(used.size(), 58);  // 8800 draws reach every character
  QString salt;
  const QString hash = HashPassword(QStringLiteral("pw"), salt, 1000);
  EXPECT_EQ(QByteArray::fromHex(salt.toLatin1()).size(), 16);
  QString salt2;
  HashPassword(QStringLiteral("pw"), salt2, 1000);
  EXPECT_NE(salt, salt2);
}

TEST(SignInSecrets, PasswordHashFormsAndTheirChecks) {
  QString salt;
  const QString hash = HashPassword(QStringLiteral("s3cret"), salt);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^pbkdf2-sha256\\$600000\\$[0-9a-f]{32}\\$[0-9a-f]{64}$")).match(hash).hasMatch())
      << hash.toStdString();
  bool outdated = true;
  EXPECT_TRUE(VerifyPassword(salt, hash, QStringLiteral("s3cret"), outdated));
  EXPECT_FALSE(outdated);
  EXPECT_FALSE(VerifyPassword(salt, hash, QStringLiteral("s3creT"), outdated));
  EXPECT_FALSE(VerifyPassword(salt, hash, QString(), outdated));

  // The old form: MD5 of salt and password in upper-case hex.
  const QString oldSalt = QStringLiteral("abcd1234");
  const QString md5 = QString::fromLatin1(
      QCryptographicHash::hash(QStringLiteral("abcd1234s3cret").toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
  EXPECT_TRUE(VerifyPassword(oldSalt, md5, QStringLiteral("s3cret"), outdated));
  EXPECT_TRUE(outdated);
  EXPECT_FALSE(VerifyPassword(oldSalt, md5, QStringLiteral("wrong"), outdated));
  EXPECT_FALSE(VerifyPassword(oldSalt, md5.toLower(), QStringLiteral("s3cret"), outdated));
  // Damaged texts match nothing.
  for (const char* bad : {"", "pbkdf2-sha256$x$00$00", "pbkdf2-sha256$0$00$00", "pbkdf2-sha256$1000$00"})
    EXPECT_FALSE(VerifyPassword(QString(), QString::fromLatin1(bad), QString(), outdated)) << bad;
}

TEST_F(AuthStore, AnOldMD5HashSignsInOnceAndIsRehashed) {
  TSimpleAuthManager store(file, QStringLiteral("DBServer_A"));
  auto c = store.CreateDBConnection();
  const int user = test::AddUser(c, QStringLiteral("anna"), QStringLiteral("x"), store.ScopeID());
  const QString md5 = QString::fromLatin1(
      QCryptographicHash::hash(QStringLiteral("saltsaltpässword").toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
  c->PrepareStatement(QStringLiteral("UPDATE auth_users SET pw_salt='saltsalt', pw_hash='%1'").arg(md5))->ExecuteUpdatePrepared();

  TAuthInfo info;
  EXPECT_FALSE(store.AuthUserEx(QStringLiteral("anna"), QStringLiteral("password"), info));
  ASSERT_TRUE(store.AuthUserEx(QStringLiteral("anna"), QStringLiteral("pässword"), info));
  EXPECT_EQ(info.UserID, user);
  EXPECT_EQ(info.UserName, QStringLiteral("anna"));
  EXPECT_EQ(info.Permissions, QStringLiteral("{}"));
  const QStringList stored = Column(c, QStringLiteral("SELECT pw_salt || ' ' || pw_hash FROM auth_users"));
  ASSERT_EQ(stored.size(), 1);
  EXPECT_TRUE(stored[0].contains(QLatin1String(" pbkdf2-sha256$600000$"))) << stored[0].toStdString();
  EXPECT_FALSE(stored[0].contains(md5));
  EXPECT_TRUE(store.AuthUserEx(QStringLiteral("anna"), QStringLiteral("pässword"), info));
}

// A password verified a moment ago is taken again without the full hash; nothing else is.
TEST_F(AuthStore, ARememberedPasswordCountsOnlyForItsHashAndAccess) {
  TSimpleAuthManager store(file, QStringLiteral("DBServer_A"));
  QDateTime now = QDateTime::currentDateTimeUtc();
  store.SetClock([&now] { return now; });
  auto c = store.CreateDBConnection();
  const int user = test::AddUser(c, QStringLiteral("anna"), QStringLiteral("x"), store.ScopeID());
  TAuthInfo info;
  ASSERT_TRUE(store.AuthUserEx(QStringLiteral("anna"), QStringLiteral("x"), info));
  EXPECT_FALSE(store.AuthUserEx(QStringLiteral("anna"), QStringLiteral("x "), info));
  EXPECT_FALSE(store.AuthUserEx(QStringLiteral("bert"), QStringLiteral("x"), info));
  EXPECT_TRUE(store.AuthUserEx(QStringLiteral("anna"), QStringLiteral("x"), info));
  // A new password: the old one no longer signs in.
  QString salt;
  const QString hash = HashPassword(QStringLiteral("z"), salt, 1000);
  c->PrepareStatement(QStringLiteral("UPDATE auth_users SET pw_salt='%1', pw_hash='%2'").arg(salt, hash))->ExecuteUpdatePrepared();
  EXPECT_FALSE(store.AuthUserEx(QStringLiteral("anna"), QStringLiteral("x"), info));
  EXPECT_TRUE(store.AuthUserEx(QStringLiteral("anna"), QStringLiteral("z"), info));
  now = now.addSecs(6 * 60);
  EXPECT_TRUE(store.AuthUserEx(QStringLiteral("anna"), QStringLiteral("z"), info));
  EXPECT_FALSE(store.AuthUserEx(QStringLiteral("anna"), QStringLiteral("x"), info));
  // Access revoked: refused at once.
  c->PrepareStatement(QStringLiteral("DELETE FROM auth_user_scopes WHERE user_id=%1").arg(user))->ExecuteUpdatePrepared();
  EXPECT_FALSE(store.AuthUserEx(QStringLiteral("anna"), QStringLiteral("z"), info));
}

TEST_F(AuthStore, TokensAreStoredHashedAndOldRowsAreHashedInPlace) {
  auto store = std::make_unique<TSimpleAuthManager>(file, QStringLiteral("DBServer_A"));
  auto c = store->CreateDBConnection();
  const int user = test::AddUser(c, QStringLiteral("anna"), QStringLiteral("x"), store->ScopeID());
  QString token, refresh;
  store->CreateToken(user, token, refresh);
  EXPECT_EQ(Column(c, QStringLiteral("SELECT token || ' ' || refresh_token FROM auth_tokens")),
            QStringList{HashToken(token) + u' ' + HashToken(refresh)});
  // A row as an older store wrote it: the token in the clear.
  c->PrepareStatement(QStringLiteral("INSERT INTO auth_tokens (user_id, scope_id, token, refresh_token) VALUES (%1, %2, "
                                     "'abcdefgh12345678', 'refreshrefresh12')")
                          .arg(user)
                          .arg(store->ScopeID()))
      ->ExecuteUpdatePrepared();
  store.reset();
  store = std::make_unique<TSimpleAuthManager>(file, QStringLiteral("DBServer_A"));
  EXPECT_EQ(Column(c, QStringLiteral("SELECT token FROM auth_tokens ORDER BY id")),
            (QStringList{HashToken(token), HashToken(QStringLiteral("abcdefgh12345678"))}));
  TAuthInfo info;
  EXPECT_TRUE(store->AuthToken(QStringLiteral("abcdefgh12345678"), info));
  EXPECT_TRUE(store->AuthToken(token, info));
  EXPECT_FALSE(store->AuthToken(HashToken(token), info));  // the stored form is no token
}

TEST_F(AuthStore, UnusedTokensExpireAfterTheIdleDays) {
  TSimpleAuthManager store(file, QStringLiteral("DBServer_A"));
  QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
  store.SetClock([&] { return now; });
  auto c = store.CreateDBConnection();
  const int user = test::AddUser(c, QStringLiteral("anna"), QStringLiteral("x"), store.ScopeID());
  QString kept, idle, lasting, refresh;
  store.CreateToken(user, kept, refresh);
  store.CreateToken(user, idle, refresh);
  TAuthInfo info;
  now = now.addDays(20);
  EXPECT_TRUE(store.AuthToken(kept, info));  // used: its 30 days start again
  now = now.addDays(20);
  EXPECT_TRUE(store.AuthToken(kept, info));
  EXPECT_FALSE(store.AuthToken(idle, info));  // 40 days unused
  EXPECT_EQ(Column(c, QStringLiteral("SELECT COUNT(*) FROM auth_tokens")), QStringList{"1"});
  // Uses within the hour leave the row alone; a later one moves the expiry on.
  const QStringList expires = Column(c, QStringLiteral("SELECT expires FROM auth_tokens"));
  now = now.addSecs(50 * 60);
  EXPECT_TRUE(store.AuthToken(kept, info));
  EXPECT_EQ(Column(c, QStringLiteral("SELECT expires FROM auth_tokens")), expires);
  now = now.addSecs(20 * 60);
  EXPECT_TRUE(store.AuthToken(kept, info));
  EXPECT_EQ(Column(c, QStringLiteral("SELECT expires FROM auth_tokens")), QStringList{now.addDays(30).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))});

  store.SetTokenIdleDays(0);
  store.CreateToken(user, lasting, refresh);
  now = now.addYears(5);
  EXPECT_TRUE(store.AuthToken(lasting, info));
  EXPECT_TRUE(store.AuthToken(kept, info));
}

TEST_F(AuthStore, TenFailuresLockTheUserAndAddressOutForFiveMinutes) {
  TSimpleAuthManager store(file, QStringLiteral("DBServer_A"));
  QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
  store.SetClock([&] { return now; });
  const QString anna = QStringLiteral("anna"), here = QStringLiteral("10.0.0.5");
  for (int i = 0; i < 9; ++i) {
    store.NoteFailedSignIn(anna, here);
    now = now.addSecs(60);
  }
  EXPECT_FALSE(store.IsLockedOut(anna, here));
  // The first failure is more than 10 minutes old by now: nine within the window.
  now = now.addSecs(61);
  store.NoteFailedSignIn(anna, here);
  EXPECT_FALSE(store.IsLockedOut(anna, here));
  store.NoteFailedSignIn(anna, here);
  EXPECT_TRUE(store.IsLockedOut(anna, here));
  EXPECT_FALSE(store.IsLockedOut(anna, QStringLiteral("10.0.0.6")));
  EXPECT_FALSE(store.IsLockedOut(QStringLiteral("bert"), here));
  now = now.addSecs(299);
  EXPECT_TRUE(store.IsLockedOut(anna, here));
  now = now.addSecs(2);
  EXPECT_FALSE(store.IsLockedOut(anna, here));
}

TEST_F(AuthStore, UsersWithEmptyPermissionTextsAreListed) {
  TSimpleAuthManager store(file, QStringLiteral("DBServer_A"));
  TSimpleAuthManager other(file, QStringLiteral("DBServer_B"));
  auto c = store.CreateDBConnection();
  test::AddUser(c, QStringLiteral("carl"), QStringLiteral("x"), store.ScopeID(), QStringLiteral(""));
  test::AddUser(c, QStringLiteral("anna"), QStringLiteral("x"), store.ScopeID(), QStringLiteral("{\"UserLevel\":\"ReadOnly\"}"));
  test::AddUser(c, QStringLiteral("bert"), QStringLiteral("x"), store.ScopeID(), QStringLiteral("  "));
  test::AddUser(c, QStringLiteral("dora"), QStringLiteral("x"), other.ScopeID(), QString(""));
  EXPECT_EQ(store.UsersWithoutPermissions(), (QStringList{"bert", "carl"}));
}

}  // namespace
}  // namespace velora
