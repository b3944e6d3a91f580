// A database server user kept in the configuration: login, password hash, description and the
// user's database permission set. The password is never stored: only its hash, in the form of the
// sign-in store ("pbkdf2-sha256$<rounds>$<salt hex>$<hash hex>"); a record of an older version
// holds the unsalted MD5 digest, which signs in once and is then replaced.
#pragma once

#include <QString>

#include "application/config_object.h"
#include "musicdb/db_permissions.h"

namespace velora {

class IDBServerUser : public virtual IConfigObject {
public:
  static constexpr const char* IID = "{C3E1A0D2-5B47-4E8C-9F26-7D1B3A8E4C59}";
  virtual QString GetLogin() = 0;
  virtual void SetLogin(const QString& iValue) = 0;
  // The stored hash, never the password.
  virtual QString GetPassword() = 0;
  // Stores the hash of iValue.
  virtual void SetPassword(const QString& iValue) = 0;
  virtual QString GetDescription() = 0;
  virtual void SetDescription(const QString& iValue) = 0;
  virtual Ref<IDBPermissions> GetPermissions() = 0;
  // True when iUser is the login exactly and iPassword matches the stored hash.
  virtual bool Authenticate(const QString& iUser, const QString& iPassword) = 0;
};

class TDBServerUser : public TConfigObject, public virtual IDBServerUser {
public:
  explicit TDBServerUser(Ref<IInstanceData> instance);

  static const TClassInfo& ClassInfo();
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  static const TPersistentClass& PersistentClass();
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }

  QString GetLogin() override { return GetLocked(fLogin); }
  void SetLogin(const QString& iValue) override { SetLocked(fLogin, iValue); }
  QString GetPassword() override { return GetLocked(fPassword); }
  void SetPassword(const QString& iValue) override;
  QString GetDescription() override { return GetLocked(fDescription); }
  void SetDescription(const QString& iValue) override { SetLocked(fDescription, iValue); }
  Ref<IDBPermissions> GetPermissions() override { return GetLocked(fPermissions); }
  // A match against an old MD5 digest replaces it with a new hash.
  bool Authenticate(const QString& iUser, const QString& iPassword) override;
  // "login (description)", or the login alone.
  QString GetCaption() override;

  // The hash rounds of passwords set from now on (tests lower them).
  void SetPasswordRounds(int iRounds) { fRounds = iRounds; }

private:
  QString fLogin;
  QString fPassword;
  QString fDescription;
  Ref<TDBPermissions> fPermissions;
  int fRounds;
};

}  // namespace velora
