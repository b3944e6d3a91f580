/*
 * Authenticates users and access tokens against one SQLite store, using the hashing and
 * random-string helpers defined first. The constructor opens the store, runs the schema script for
 * a new file, looks up the scope's id and converts old token rows; the later queries filter by
 * that id. A password check reads the stored hash, tries a short-lived cache in memory and only
 * then derives the hash, while a token check looks up the token's digest and may move its expiry.
 * After construction fDBLock guards the shared connection, fVerifiedLock the cache and
 * fFailureLock the failure table. AuthUserEx neither consults nor feeds that table, which is left
 * to its caller.
 */
#include "dbserver/auth_manager.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <QCryptographicHash>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <cerrno>

#include "application/instance_services.h"
#include "framework/exception.h"
#include "framework/instance_data.h"
#include "musicdb/db_schema.h"

namespace velora {

namespace {

constexpr int kSaltBytes = 16;
// VerifyPassword derives this many bytes and refuses a stored hash of any other length, so a
// change here would lock out every password already stored in the PBKDF2 form.
constexpr int kHashBytes = 32;
constexpr int kMaxFailures = 10;
constexpr int kFailureWindowSecs = 10 * 60;
constexpr int kLockOutSecs = 5 * 60;
// How long a verified password is accepted again without hashing it.
constexpr int kVerifiedSecs = 5 * 60;
// How far a token's sliding expiry may lag behind before a use writes it anew.
constexpr int kTokenTouchSecs = 60 * 60;
// The text carries no time zone: what is written is UTC, and a reader has to mark the parsed value
// as UTC itself.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

QByteArray Pbkdf2(const QString& iPassword, const QByteArray& iSalt, int iRounds) {
  const QByteArray password = iPassword.toUtf8();
  QByteArray out(kHashBytes, '\0');
  if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char*>(iSalt.constData()),
                        int(iSalt.size()), iRounds, EVP_sha256(), kHashBytes, reinterpret_cast<unsigned char*>(out.data())) != 1)
    throw EMessage(QStringLiteral("Password hashing failed"));
  return out;
}

// The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
// sides. Its running time does not depend on where the contents differ.
bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

}  // namespace

QByteArray OSRandomBytes(int n) {
  QByteArray bytes(n, '\0');
  qsizetype done = 0;
  while (done < n) {
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from `done` until the buffer is full.
    const ssize_t got = getrandom(bytes.data() + done, size_t(n - done), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EMessage(QStringLiteral("The system's random source failed"));
    }
    done += got;
  }
  return bytes;
}

QString RandomSignInString(int n) {
  // The terminating zero of the literal is not part of the alphabet, hence the -1, which gives 58.
  constexpr int kAlphabetSize = int(sizeof(kSignInAlphabet)) - 1;
  // Bytes at or above the largest multiple of the alphabet's size are dropped, so that every
  // character is equally likely.
  constexpr int kLimit = 256 - 256 % kAlphabetSize;
  QString result;
  result.reserve(n);
  // With 58 characters the limit is 256 - 24 = 232: byte 231 gives index 57, the last one, while
  // 232 would give index 0 once more and is dropped. A batch of n bytes can therefore yield fewer
  // than n characters, and another batch is drawn until the string is full.
  while (result.size() < n) {
    for (char c : OSRandomBytes(n)) {
      const int v = static_cast<unsigned char>(c);
      if (v >= kLimit) continue;
      result += QLatin1Char(kSignInAlphabet[v % kAlphabetSize]);
      if (result.size() == n) break;
    }
  }
  return result;
}

// No salt goes in, because AuthToken finds a row by comparing digests and the same token must
// always give the same text. A fast hash is enough here since the tokens are long random strings,
// unlike passwords.
QString HashToken(const QString& iToken) {
  return QString::fromLatin1(QCryptographicHash::hash(iToken.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString HashPassword(const QString& iPassword, QString& oSalt, int iRounds) {
  const QByteArray salt = OSRandomBytes(kSaltBytes);
  oSalt = QString::fromLatin1(salt.toHex());
  return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
      .arg(iRounds)
      .arg(oSalt, QString::fromLatin1(Pbkdf2(iPassword, salt, iRounds).toHex()));
}

// For the PBKDF2 form the salt comes from the hash text and iSalt is ignored; only the old form
// uses iSalt. A text that fits neither form is refused rather than reported as an error.
bool VerifyPassword(const QString& iSalt, const QString& iHash, const QString& iPassword, bool& oOutdated) {
  oOutdated = false;
  const QStringList parts = iHash.split(u'$');
  if (parts.size() == 4 && parts[0] == QLatin1String("pbkdf2-sha256")) {
    bool ok = false;
    // The rounds come from the stored text, so hashes made with another count still verify after
    // kPasswordRounds changes. They are not reported as outdated.
    const int rounds = parts[1].toInt(&ok);
    if (!ok || rounds < 1) return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
    return ConstantTimeEqual(Pbkdf2(iPassword, salt, rounds), expected);
  }
  // The old form: MD5 of salt and password, 32 upper-case hexadecimal digits.
  static const QRegularExpression md5Form(QStringLiteral("^[0-9A-F]{32}$"));
  if (!md5Form.match(iHash).hasMatch()) return false;
  // The comparison is byte by byte, so the digest is put in upper case like the stored form.
  const QByteArray digest =
      QCryptographicHash::hash((iSalt + iPassword).toUtf8(), QCryptographicHash::Md5).toHex().toUpper();
  if (!ConstantTimeEqual(digest, iHash.toLatin1())) return false;
  oOutdated = true;
  return true;
}

// Whether the file is new must be settled in the initializer list, before the connection below can
// create it. An exception from any step leaves no manager behind.
TSimpleAuthManager::TSimpleAuthManager(const QString& iDBFile, const QString& iScope)
    : fDBFile(iDBFile), fScope(iScope), fDBFileWasNew(!QFileInfo::exists(iDBFile)) {
  // The store is made on first use; its folder may be new as well.
  QDir().mkpath(QFileInfo(iDBFile).absolutePath());
  fConnection = CreateDBConnection();
  if (fDBFileWasNew) {
    QFile script(QStringLiteral(":/dbserver/sql/SIMPLEAUTH_AUTHDB"));
    if (!script.open(QIODevice::ReadOnly)) throw EMessage(QStringLiteral("Sign-in store script missing"));
    QString text = QString::fromLatin1(script.readAll());
    // Lines are joined and the text is cut at every semicolon, so the script can hold neither a
    // semicolon inside a literal or trigger nor a "--" comment, which would swallow the rest of
    // its statement.
    text.remove(u'\r');
    text.replace(u'\n', u' ');
    // One transaction for the whole script, so a failing statement leaves no half-made set of
    // tables.
    fConnection->BeginTransaction();
    try {
      for (const QString& statement : text.split(u';')) {
        if (statement.trimmed().isEmpty()) continue;
        fConnection->PrepareStatement(statement)->ExecuteUpdatePrepared();
      }
      fConnection->CommitTransaction();
    } catch (...) {
      fConnection->RollbackTransaction();
      throw;
    }
  }
  // OR IGNORE skips a row that would break a uniqueness constraint without an error, so the id is
  // read back by name instead of being taken from the insert.
  auto insert = fConnection->PrepareStatement(QStringLiteral("INSERT OR IGNORE INTO auth_scopes (name) VALUES (:name)"));
  insert->SetStringByName(QStringLiteral("name"), fScope);
  insert->ExecuteUpdatePrepared();
  auto select = fConnection->PrepareStatement(QStringLiteral("SELECT id FROM auth_scopes WHERE name=:name"));
  select->SetStringByName(QStringLiteral("name"), fScope);
  auto rows = select->ExecuteQueryPrepared();
  if (rows->Next()) fScopeID = int32_t(rows->GetInt(1));
  HashOldTokens();
}

Ref<ISQLConnection> TSimpleAuthManager::CreateDBConnection() const { return CreateDBConnection(fDBFile); }

Ref<ISQLConnection> TSimpleAuthManager::CreateDBConnection(const QString& iDBFile) {
  QString quoted = iDBFile;
  // The path stands in double quotes in the connection string, so a quote inside it is doubled:
  // a"b becomes a""b.
  quoted.replace(u'"', QStringLiteral("\"\""));
  auto connection = CreateSQLConnection(QStringLiteral("DriverID=SQLite;Database=\"%1\";LockingMode=Normal").arg(quoted));
  // Several readers (the server's threads, the user management) and one writer at a time; a
  // crash loses at most the last commits, never the file.
  connection->PrepareStatement(QStringLiteral("PRAGMA journal_mode=WAL"))->ExecuteQueryPrepared();
  // SQLite keeps WAL mode in the file, but this setting and the next belong to the connection, so
  // each new connection must set them again. The timeout lets a statement wait up to 5 seconds for
  // another connection's lock before it fails as busy.
  connection->PrepareStatement(QStringLiteral("PRAGMA synchronous=NORMAL"))->ExecuteUpdatePrepared();
  connection->PrepareStatement(QStringLiteral("PRAGMA busy_timeout=5000"))->ExecuteQueryPrepared();
  return connection;
}

// Treats whatever is not 64 lower-case hexadecimal digits as a token in the clear. A fresh token
// has 44 characters and cannot be mistaken for a digest, and a second run finds nothing left to
// change. Rows of all scopes are converted, not just this one's.
void TSimpleAuthManager::HashOldTokens() {
  QMutexLocker lock(&fDBLock);
  static const QRegularExpression hashed(QStringLiteral("^[0-9a-f]{64}$"));
  auto rows = fConnection->PrepareStatement(QStringLiteral("SELECT id, token, refresh_token FROM auth_tokens"))->ExecuteQueryPrepared();
  // The rows are collected first and updated afterwards, so the table does not change while the
  // query still walks it.
  QList<std::tuple<int64_t, QString, QString, bool>> changes;
  while (rows->Next()) {
    const QString token = rows->GetString(2);
    const QString refresh = rows->GetString(3);
    const bool refreshNull = rows->IsNull(3);
    const bool tokenOld = !hashed.match(token).hasMatch();
    const bool refreshOld = !refreshNull && !hashed.match(refresh).hasMatch();
    // The update writes both columns, so the one that is already hashed, or null, is carried along
    // unchanged.
    if (tokenOld || refreshOld)
      changes.append({rows->GetInt(1), tokenOld ? HashToken(token) : token,
                      refreshNull ? QString() : (refreshOld ? HashToken(refresh) : refresh), refreshNull});
  }
  if (changes.isEmpty()) return;
  fConnection->BeginTransaction();
  try {
    auto update = fConnection->PrepareStatement(
        QStringLiteral("UPDATE auth_tokens SET token=:token, refresh_token=:refresh WHERE id=:id"));
    for (const auto& [id, token, refresh, refreshNull] : changes) {
      update->SetIntByName(QStringLiteral("id"), id);
      update->SetStringByName(QStringLiteral("token"), token);
      if (refreshNull)
        update->SetNullByName(QStringLiteral("refresh"), ftString);
      else
        update->SetStringByName(QStringLiteral("refresh"), refresh);
      update->ExecuteUpdatePrepared();
    }
    fConnection->CommitTransaction();
  } catch (...) {
    fConnection->RollbackTransaction();
    throw;
  }
}

// oAuthInfo is filled before the password is checked, so it means something only when the result
// is true. A user without a row for this scope is refused just like an unknown name.
bool TSimpleAuthManager::AuthUserEx(const QString& iUser, const QString& iPassword, TAuthInfo& oAuthInfo) {
  QString salt, hash;
  {
    QMutexLocker lock(&fDBLock);
    auto select = fConnection->PrepareStatement(QStringLiteral(
        "SELECT au.id, au.pw_salt, au.pw_hash, us.permissions FROM auth_users au JOIN auth_user_scopes us "
        "ON us.user_id=au.id AND us.scope_id=:scope_id WHERE au.name=:name"));
    select->SetIntByName(QStringLiteral("scope_id"), fScopeID);
    select->SetStringByName(QStringLiteral("name"), iUser);
    auto rows = select->ExecuteQueryPrepared();
    if (!rows->Next()) return false;
    oAuthInfo.UserID = int32_t(rows->GetInt(1));
    salt = rows->GetString(2);
    hash = rows->GetString(3);
    oAuthInfo.Permissions = rows->GetString(4);
  }
  oAuthInfo.UserName = iUser;
  // Clients that send Basic credentials with every request would pay the full hash each time: a
  // password verified against this very hash a short while ago is accepted by its keyed digest.
  const QByteArray digest = QCryptographicHash::hash(fVerifiedKey + iPassword.toUtf8(), QCryptographicHash::Sha256);
  const QDateTime now = Now();
  {
    QMutexLocker lock(&fVerifiedLock);
    auto found = fVerified.constFind(iUser);
    // Comparing the stored hash makes a password change in the database end the entry at once. A
    // hit does not renew Time, so the full hash runs again once five minutes have passed, however
    // busy the client is. Permissions are never served from the cache, as the query above has
    // already read them.
    if (found != fVerified.constEnd() && found->Hash == hash && found->Time.secsTo(now) < kVerifiedSecs &&
        ConstantTimeEqual(found->Digest, digest))
      return true;
  }
  // The hash runs outside the store's lock, so that token requests go on meanwhile.
  bool outdated = false;
  if (!VerifyPassword(salt, hash, iPassword, outdated)) return false;
  if (outdated) {
    // This replaces both salt and hash, so the cache entry made below holds the new hash, which is
    // what the next sign-in will read from the store.
    hash = HashPassword(iPassword, salt);
    QMutexLocker lock(&fDBLock);
    auto update = fConnection->PrepareStatement(QStringLiteral("UPDATE auth_users SET pw_salt=:salt, pw_hash=:hash WHERE id=:id"));
    update->SetStringByName(QStringLiteral("salt"), salt);
    update->SetStringByName(QStringLiteral("hash"), hash);
    update->SetIntByName(QStringLiteral("id"), oAuthInfo.UserID);
    update->ExecuteUpdatePrepared();
  }
  QMutexLocker lock(&fVerifiedLock);
  fVerified.insert(iUser, {hash, digest, now});
  return true;
}

bool TSimpleAuthManager::AuthToken(const QString& iToken, TAuthInfo& oAuthInfo) {
  QMutexLocker lock(&fDBLock);
  auto select = fConnection->PrepareStatement(QStringLiteral(
      "SELECT at.permissions, us.permissions, au.id, au.name, at.id, at.expires FROM auth_tokens at "
      "JOIN auth_user_scopes us ON us.user_id=at.user_id AND us.scope_id=at.scope_id "
      "JOIN auth_users au ON au.id=at.user_id WHERE at.token=:token AND at.scope_id=:scope_id"));
  select->SetStringByName(QStringLiteral("token"), HashToken(iToken));
  select->SetIntByName(QStringLiteral("scope_id"), fScopeID);
  auto rows = select->ExecuteQueryPrepared();
  if (!rows->Next()) return false;
  const int64_t tokenID = rows->GetInt(5);
  const QDateTime now = Now();
  // With a limit of 0 the stored expiry is not looked at, so even a token whose date has passed is
  // accepted.
  if (fTokenIdleDays > 0) {
    // "expires" slides: each use moves it to the idle limit from now, at most once an hour (a
    // write per request would make the store's file the bottleneck of every request).
    const QDateTime limit = now.addDays(fTokenIdleDays);
    QDateTime expires;
    if (!rows->IsNull(6)) {
      expires = QDateTime::fromString(rows->GetString(6), kTimeFormat);
      // Parsing gives a local time; this relabels the same digits as UTC without shifting them.
      expires.setTimeSpec(Qt::UTC);
      if (expires.isValid() && expires < now) {
        auto drop = fConnection->PrepareStatement(QStringLiteral("DELETE FROM auth_tokens WHERE id=:id"));
        drop->SetIntByName(QStringLiteral("id"), tokenID);
        drop->ExecuteUpdatePrepared();
        return false;
      }
    }
    // A token without a readable expiry gets one here on its first use. Otherwise, after a write
    // at 12:00, a use at 12:20 finds the expiry 1200 seconds behind and writes nothing, while one
    // at 13:00 finds 3600 and writes. A token can thus expire up to an hour short of the full idle
    // time.
    if (!expires.isValid() || expires.secsTo(limit) >= kTokenTouchSecs) {
      auto touch = fConnection->PrepareStatement(QStringLiteral("UPDATE auth_tokens SET expires=:expires WHERE id=:id"));
      touch->SetStringByName(QStringLiteral("expires"), limit.toString(kTimeFormat));
      touch->SetIntByName(QStringLiteral("id"), tokenID);
      touch->ExecuteUpdatePrepared();
    }
  }
  // Permissions stored with the token itself win over those of the user and scope. Only null falls
  // back; an empty text counts as the token's own.
  oAuthInfo.Permissions = rows->IsNull(1) ? rows->GetString(2) : rows->GetString(1);
  oAuthInfo.UserID = int32_t(rows->GetInt(3));
  oAuthInfo.UserName = rows->GetString(4);
  return true;
}

// The clear tokens leave only through the two output parameters. The row holds their digests, so
// they cannot be read back later.
void TSimpleAuthManager::CreateToken(int32_t iUserID, QString& oToken, QString& oRefreshToken) {
  oToken = RandomSignInString(kTokenLength);
  oRefreshToken = RandomSignInString(kTokenLength);
  QMutexLocker lock(&fDBLock);
  auto insert = fConnection->PrepareStatement(QStringLiteral(
      "INSERT INTO auth_tokens (user_id, scope_id, token, refresh_token, expires) "
      "VALUES (:user_id, :scope_id, :token, :refresh_token, :expires)"));
  insert->SetIntByName(QStringLiteral("user_id"), iUserID);
  insert->SetIntByName(QStringLiteral("scope_id"), fScopeID);
  insert->SetStringByName(QStringLiteral("token"), HashToken(oToken));
  insert->SetStringByName(QStringLiteral("refresh_token"), HashToken(oRefreshToken));
  if (fTokenIdleDays > 0)
    insert->SetStringByName(QStringLiteral("expires"), Now().addDays(fTokenIdleDays).toString(kTimeFormat));
  else
    insert->SetNullByName(QStringLiteral("expires"), ftString);
  insert->ExecuteUpdatePrepared();
}

bool TSimpleAuthManager::IsLockedOut(const QString& iUser, const QString& iAddress) {
  QMutexLocker lock(&fFailureLock);
  // The line break keeps the parts of the key apart, so that "ab" with "c" and "a" with "bc" do
  // not share an entry.
  auto it = fFailures.find(iUser + u'\n' + iAddress);
  if (it == fFailures.end() || !it->LockedUntil.isValid()) return false;
  if (it->LockedUntil > Now()) return true;
  // The lock has run out, so the pair starts again with no failures on record.
  fFailures.erase(it);
  return false;
}

void TSimpleAuthManager::NoteFailedSignIn(const QString& iUser, const QString& iAddress) {
  QMutexLocker lock(&fFailureLock);
  const QDateTime now = Now();
  // Pairs that have been quiet for the whole window are forgotten, so the table stays small.
  for (auto it = fFailures.begin(); it != fFailures.end();) {
    // Locking clears Times, so without this test the sweep would take a locked pair for a quiet
    // one and lift its lock early.
    const bool locked = it->LockedUntil.isValid() && it->LockedUntil > now;
    if (!locked && (it->Times.isEmpty() || it->Times.last().secsTo(now) > kFailureWindowSecs))
      it = fFailures.erase(it);
    else
      ++it;
  }
  TFailures& entry = fFailures[iUser + u'\n' + iAddress];
  entry.Times.append(now);
  while (!entry.Times.isEmpty() && entry.Times.first().secsTo(now) > kFailureWindowSecs) entry.Times.removeFirst();
  // The tenth failure within 600 seconds sets the lock. The times are then cleared, so ten further
  // failures are needed before it is set again.
  if (entry.Times.size() >= kMaxFailures) {
    entry.LockedUntil = now.addSecs(kLockOutSecs);
    entry.Times.clear();
  }
}

// SQL TRIM strips only spaces, so a text of blanks counts as empty but one holding a tab does not.
QStringList TSimpleAuthManager::UsersWithoutPermissions() {
  QMutexLocker lock(&fDBLock);
  auto select = fConnection->PrepareStatement(QStringLiteral(
      "SELECT au.name FROM auth_users au JOIN auth_user_scopes us ON us.user_id=au.id AND us.scope_id=:scope_id "
      "WHERE us.permissions IS NULL OR TRIM(us.permissions)='' ORDER BY au.name"));
  select->SetIntByName(QStringLiteral("scope_id"), fScopeID);
  auto rows = select->ExecuteQueryPrepared();
  QStringList names;
  while (rows->Next()) names << rows->GetString(1);
  return names;
}

QString TVeloraAuthManager::AuthDBFile(const Ref<IInstanceData>& iInstance) {
  // The cast gives null for a null instance as well as for one that lacks the services interface,
  // and both end in the exception.
  auto services = std::dynamic_pointer_cast<IInstanceServices>(iInstance);
  if (!services) throw EMessage(QStringLiteral("No instance services"));
  return services->GetConfigFolder() + QStringLiteral("/auth.db");
}

// The path is needed before the base class exists, which is why AuthDBFile is static and takes the
// instance as a parameter instead of reading fInstance.
TVeloraAuthManager::TVeloraAuthManager(const Ref<IInstanceData>& iInstance, const QString& iScope)
    : TSimpleAuthManager(AuthDBFile(iInstance), iScope), fInstance(iInstance) {}

}  // namespace velora
