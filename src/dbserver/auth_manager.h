// The sign-in store of the HTTP services: users with password hashes, the services ("scopes")
// each may use with a permission text per user and scope, and the access tokens handed out by the
// sign-in route. One SQLite file, shared by every service of an instance ("auth.db").
//
// Secrets never lie in the file in the clear: passwords are kept as
// "pbkdf2-sha256$<rounds>$<salt hex>$<hash hex>" (hashes of older stores, MD5 of salt and password,
// still sign in once and are then replaced), tokens as the hexadecimal SHA-256 of the token. Tokens,
// refresh tokens and salts come from the operating system's random source.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "framework/interface.h"
#include "framework/sql_access.h"

namespace velora {

class IInstanceData;

// The result of an authentication.
struct TAuthInfo {
  int32_t UserID = 0;
  QString UserName;
  QString Permissions;
};

// The 58 characters of tokens and salts (no 0, l, I, O).
inline constexpr char kSignInAlphabet[] = "123456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
// Length of access and refresh tokens: 44 characters of the alphabet carry about 257 bits.
inline constexpr int kTokenLength = 44;
// Rounds of PBKDF2-HMAC-SHA256 for new password hashes.
inline constexpr int kPasswordRounds = 600000;

// n bytes from the operating system's random source (getrandom); EMessage when it fails.
QByteArray OSRandomBytes(int n);
// n characters, each drawn uniformly from the sign-in alphabet with the OS random source.
QString RandomSignInString(int n);
// The stored form of a token: its SHA-256 as 64 lower-case hexadecimal digits.
QString HashToken(const QString& iToken);
// A new password hash with a fresh 16-byte salt: oSalt is the salt's hex form (for the salt
// column), the result the full "pbkdf2-sha256$..." text (for the hash column).
QString HashPassword(const QString& iPassword, QString& oSalt, int iRounds = kPasswordRounds);
// Whether the password matches the stored salt and hash (either form); oOutdated is set when it
// matches a hash of the old MD5 form, which the caller should replace.
bool VerifyPassword(const QString& iSalt, const QString& iHash, const QString& iPassword, bool& oOutdated);

class TSimpleAuthManager {
public:
  // Opens (creating when missing) the store file and the scope's row. The file runs in WAL mode
  // with synchronous=NORMAL; token rows of older stores are hashed in place.
  TSimpleAuthManager(const QString& iDBFile, const QString& iScope);
  virtual ~TSimpleAuthManager() = default;
  TSimpleAuthManager(const TSimpleAuthManager&) = delete;
  TSimpleAuthManager& operator=(const TSimpleAuthManager&) = delete;

  // A new connection to the store file (the user management opens its own).
  Ref<ISQLConnection> CreateDBConnection() const;
  static Ref<ISQLConnection> CreateDBConnection(const QString& iDBFile);

  // Password sign-in for this scope. A match against an old MD5 hash rewrites it. A password
  // verified within the last five minutes against the same stored hash is accepted again without
  // hashing (kept only as a digest keyed with a random key of this process).
  bool AuthUserEx(const QString& iUser, const QString& iPassword, TAuthInfo& oAuthInfo);
  // Token sign-in for this scope; a token unused for longer than TokenIdleDays is deleted and
  // refused.
  bool AuthToken(const QString& iToken, TAuthInfo& oAuthInfo);
  // Stores a new token pair for the user and scope; answers the tokens in the clear.
  void CreateToken(int32_t iUserID, QString& oToken, QString& oRefreshToken);

  // Refused sign-ins per user and address: after 10 within 10 minutes the pair is locked out for
  // 5 minutes.
  bool IsLockedOut(const QString& iUser, const QString& iAddress);
  void NoteFailedSignIn(const QString& iUser, const QString& iAddress);

  // The names of the users of this scope whose permission text is empty (they are refused).
  QStringList UsersWithoutPermissions();

  // Days after which an unused token expires; 0: never. Default 30.
  int TokenIdleDays() const { return fTokenIdleDays; }
  void SetTokenIdleDays(int iDays) { fTokenIdleDays = iDays < 0 ? 0 : iDays; }
  // The clock (UTC) for expiry and lock-outs; tests move it.
  void SetClock(std::function<QDateTime()> iNow) { fNow = std::move(iNow); }

  const QString& DBFile() const { return fDBFile; }
  const QString& Scope() const { return fScope; }
  int32_t ScopeID() const { return fScopeID; }
  bool DBFileWasNew() const { return fDBFileWasNew; }

private:
  void HashOldTokens();
  QDateTime Now() const { return fNow ? fNow() : QDateTime::currentDateTimeUtc(); }

  QString fDBFile;
  QString fScope;
  bool fDBFileWasNew = false;
  QMutex fDBLock;
  Ref<ISQLConnection> fConnection;
  int32_t fScopeID = 0;
  int fTokenIdleDays = 30;
  std::function<QDateTime()> fNow;

  struct TFailures {
    QList<QDateTime> Times;
    QDateTime LockedUntil;
  };
  struct TVerified {
    QString Hash;  // the stored hash the password was verified against
    QByteArray Digest;
    QDateTime Time;
  };
  const QByteArray fVerifiedKey = OSRandomBytes(32);
  QMutex fVerifiedLock;
  QHash<QString, TVerified> fVerified;

  QMutex fFailureLock;
  QHash<QString, TFailures> fFailures;
};

// The sign-in store of an instance: "auth.db" in its configuration folder.
class TVeloraAuthManager : public TSimpleAuthManager {
public:
  TVeloraAuthManager(const Ref<IInstanceData>& iInstance, const QString& iScope);
  static QString AuthDBFile(const Ref<IInstanceData>& iInstance);

private:
  Ref<IInstanceData> fInstance;
};

}  // namespace velora
