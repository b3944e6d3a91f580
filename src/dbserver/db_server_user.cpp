/*
 * Keeps one database server user as a configuration object and decides whether a login and
 * password belong to it. The constructor sets up read-only permissions, PersistentClass maps the
 * saved fields, and Authenticate checks the stored hash. An old digest that matches is replaced
 * through SetPassword, so a successful sign-in can change the object.
 */
#include "dbserver/db_server_user.h"

#include <openssl/crypto.h>

#include <QCryptographicHash>
#include <QRegularExpression>

#include "dbserver/auth_manager.h"
#include "application/text_format.h"

namespace velora {

namespace {

// The digest of older records: MD5 of the UTF-8 password, 32 lower-case hexadecimal digits.
bool MatchesOldDigest(const QString& iStored, const QString& iPassword) {
  static const QRegularExpression md5Form(QStringLiteral("^[0-9a-f]{32}$"));
  if (!md5Form.match(iStored).hasMatch()) return false;
  const QByteArray digest = QCryptographicHash::hash(iPassword.toUtf8(), QCryptographicHash::Md5).toHex();
  const QByteArray stored = iStored.toLatin1();
  // The pattern check ensures that stored holds the 32 bytes compared here. CRYPTO_memcmp takes
  // the same time wherever the first difference lies, so the timing does not tell how much
  // matched.
  return CRYPTO_memcmp(digest.constData(), stored.constData(), size_t(digest.size())) == 0;
}

}  // namespace

TDBServerUser::TDBServerUser(Ref<IInstanceData> instance)
    : TConfigObject(instance), fPermissions(CreateObject<TDBPermissions>(instance)), fRounds(kPasswordRounds) {
  // A new user may read, nothing more, until someone grants more.
  fPermissions->SetUserLevel(ulReadOnly);
  fPermissions->SetGeneralPermissions(TDBGeneralPermissions{});
}

const TClassInfo& TDBServerUser::ClassInfo() {
  static const TClassInfo info = TClassInfo::Make<TDBServerUser>(
      {ClassIDAttribute(QStringLiteral("DBServerUser")), ClassDescriptionAttribute(QStringLiteral("DBServer user"))});
  return info;
}

const TPersistentClass& TDBServerUser::PersistentClass() {
  static const TPersistentClass cls =
      TPersistentClass::Declare<TDBServerUser>(&TConfigObject::PersistentClass(), [](TFieldTable<TDBServerUser>& f) {
        // fRounds is not in this table, so it is not saved and starts at kPasswordRounds in each
        // new object.
        f.XMLNodeName(QStringLiteral("DBServerUser"));
        f.String(QStringLiteral("Login"), &TDBServerUser::fLogin);
        f.Password(QStringLiteral("Password"), &TDBServerUser::fPassword);
        f.String(QStringLiteral("Description"), &TDBServerUser::fDescription);
        f.Object(QStringLiteral("Permissions"), &TDBServerUser::fPermissions);
      });
  return cls;
}

void TDBServerUser::SetPassword(const QString& iValue) {
  QString salt;
  SetLocked(fPassword, HashPassword(iValue, salt, GetLocked(fRounds)));
}

bool TDBServerUser::Authenticate(const QString& iUser, const QString& iPassword) {
  QString login, stored;
  {
    // Both fields are copied in one read scope, so they belong together, and the scope ends before
    // the slow hashing and before SetPassword writes the field.
    TReadScope read(*this);
    login = fLogin;
    stored = fPassword;
  }
  if (iUser != login) return false;
  if (MatchesOldDigest(stored, iPassword)) {
    SetPassword(iPassword);
    return true;
  }
  bool outdated = false;
  // The salt travels inside the stored text.
  return VerifyPassword(QString(), stored, iPassword, outdated) && !outdated;
}

QString TDBServerUser::GetCaption() {
  TReadScope read(*this);
  return fDescription.isEmpty() ? fLogin : FillS(QStringLiteral("%s (%s)"), {fLogin, fDescription});
}

}  // namespace velora
