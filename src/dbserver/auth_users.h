// The users of one service in the sign-in store, as the user management edits them: the list
// with each user's access to the service, one user with the tokens of the service, and the
// changes, each written in one transaction on a connection of the management's own.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>

#include "dbserver/auth_manager.h"

namespace velora {

// The permission text a user gets when access is granted and nothing was edited: reading only.
inline constexpr char kNewUserPermissions[] = "{\"UserLevel\":\"ReadOnly\",\"GeneralPermissions\":\"-\"}";

struct TUserInfo {
  int32_t ID = 0;
  QString Name;
  QString Description;
  bool HasScope = false;
  QString Permissions;
};

struct TTokenInfo {
  int32_t ID = 0;
  QString Token;  // the stored form (a hash), shown shortened
  QDateTime Created;
  QDateTime Expires;  // invalid: none
};

// What the user editor saves.
struct TUserChange {
  int32_t ID = 0;  // 0: a new user
  QString Name;
  QString Description;
  QString Password;  // empty: unchanged (a new user must have one)
  QString PasswordRepeat;
  bool HasScope = false;
  QString Permissions;
};

class TSimpleAuthUsers {
public:
  explicit TSimpleAuthUsers(TSimpleAuthManager& iManager);

  // Ordered by name.
  QList<TUserInfo> Users();
  // EMessage "Invalid user" for an ID that is not there.
  TUserInfo User(int32_t iID);
  QList<TTokenInfo> Tokens(int32_t iUserID);
  // Checks the change ("Login name must not be empty.", "Password must not be empty.",
  // "Passwords do not match.", as EMessage), then writes it in one transaction: the user row,
  // the password only when one was given, and the access: granted inserts the scope row, revoked
  // deletes it with the user's tokens of this service, kept updates its permission text. The
  // user's ID (new or given).
  int32_t Save(const TUserChange& iChange);
  // The user, with its rows in every service.
  void DeleteUser(int32_t iUserID);
  void DeleteToken(int32_t iTokenID);
  // The hash rounds of new passwords (tests lower them).
  void SetPasswordRounds(int iRounds) { fRounds = iRounds; }

private:
  template <class F>
  void InTransaction(F&& iWork);

  TSimpleAuthManager& fManager;
  Ref<ISQLConnection> fConnection;
  int fRounds = kPasswordRounds;
};

}  // namespace velora
