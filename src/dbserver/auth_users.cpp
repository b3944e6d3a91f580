/*
 * Reads and edits users, their access to one service and their tokens with SQL on a connection
 * obtained from the auth manager. That service is the manager's current scope ID, asked for in
 * each call that filters by service, while a user row itself is shared by the services. Reads turn
 * result rows straight into value structs. Saving and deleting a user run several statements, so
 * these go through one helper that commits them together or rolls them back together. Saving
 * checks the input, reads the old access and hashes the password before that transaction begins.
 */
#include "dbserver/auth_users.h"

#include "application/text_format.h"
#include "framework/translate.h"

namespace velora {

namespace {

// A NULL column, such as the expiry of a token without one, gives an invalid QDateTime, and so
// does text that does not fit the pattern.
QDateTime StoredTime(const Ref<ISQLResultSet>& iRows, int iColumn) {
  if (iRows->IsNull(iColumn)) return {};
  QDateTime time = QDateTime::fromString(iRows->GetString(iColumn), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  // Relabels without converting: fromString takes the text as local time, so a stored "2024-03-01
  // 12:00:00" must stay 12:00 and merely become UTC. Using toUTC() here would shift it by the
  // machine's offset.
  time.setTimeSpec(Qt::UTC);
  return time;
}

}  // namespace

// The manager is kept by reference and asked again in later calls, so it must outlive this object.
TSimpleAuthUsers::TSimpleAuthUsers(TSimpleAuthManager& iManager)
    : fManager(iManager), fConnection(iManager.CreateDBConnection()) {}

template <class F>
void TSimpleAuthUsers::InTransaction(F&& iWork) {
  // Stands outside the try: when the transaction cannot begin, there is nothing to roll back.
  fConnection->BeginTransaction();
  try {
    iWork();
    // Inside the try, so a failing commit is rolled back and passed on just as a failure in iWork
    // is.
    fConnection->CommitTransaction();
  } catch (...) {
    fConnection->RollbackTransaction();
    throw;
  }
}

QList<TUserInfo> TSimpleAuthUsers::Users() {
  // The scope condition belongs in ON. In WHERE it would drop the users without access, who must
  // be listed too: their scope columns come back NULL, which column 4 turns into HasScope = false.
  auto select = fConnection->PrepareStatement(QStringLiteral(
      "SELECT u.id, u.name, u.description, us.scope_id, us.permissions FROM auth_users u LEFT JOIN auth_user_scopes us "
      "ON us.user_id=u.id AND us.scope_id=:scope_id ORDER BY name"));
  select->SetIntByName(QStringLiteral("scope_id"), fManager.ScopeID());
  auto rows = select->ExecuteQueryPrepared();
  QList<TUserInfo> users;
  while (rows->Next())
    users.append({int32_t(rows->GetInt(1)), rows->GetString(2), rows->GetString(3), !rows->IsNull(4), rows->GetString(5)});
  return users;
}

TUserInfo TSimpleAuthUsers::User(int32_t iID) {
  auto select = fConnection->PrepareStatement(QStringLiteral(
      "SELECT u.name, u.description, us.scope_id, us.permissions FROM auth_users u LEFT JOIN auth_user_scopes us "
      "ON us.user_id=u.id AND us.scope_id=:scope_id WHERE u.id=:id"));
  select->SetIntByName(QStringLiteral("scope_id"), fManager.ScopeID());
  select->SetIntByName(QStringLiteral("id"), iID);
  auto rows = select->ExecuteQueryPrepared();
  if (!rows->Next()) throw EMessage(Tr("Invalid user"));
  return {iID, rows->GetString(1), rows->GetString(2), !rows->IsNull(3), rows->GetString(4)};
}

QList<TTokenInfo> TSimpleAuthUsers::Tokens(int32_t iUserID) {
  auto select = fConnection->PrepareStatement(QStringLiteral(
      "SELECT id, token, created, expires FROM auth_tokens WHERE user_id=:user_id AND scope_id=:scope_id ORDER BY created"));
  select->SetIntByName(QStringLiteral("user_id"), iUserID);
  select->SetIntByName(QStringLiteral("scope_id"), fManager.ScopeID());
  auto rows = select->ExecuteQueryPrepared();
  QList<TTokenInfo> tokens;
  while (rows->Next()) tokens.append({int32_t(rows->GetInt(1)), rows->GetString(2), StoredTime(rows, 3), StoredTime(rows, 4)});
  return tokens;
}

int32_t TSimpleAuthUsers::Save(const TUserChange& iChange) {
  if (iChange.Name.trimmed().isEmpty()) throw EMessage(Tr("Login name must not be empty."));
  // An existing user may leave the password empty, which keeps the old one.
  if (iChange.ID == 0 && iChange.Password.isEmpty()) throw EMessage(Tr("Password must not be empty."));
  if (!iChange.Password.isEmpty() && iChange.Password != iChange.PasswordRepeat)
    throw EMessage(Tr("Passwords do not match."));
  int32_t id = iChange.ID;
  bool hadScope = false;
  // Also stops an unknown ID here, since User throws before anything is written.
  if (id != 0) hadScope = User(id).HasScope;
  // Hashing takes a while: outside the transaction.
  QString salt, hash;
  if (!iChange.Password.isEmpty()) hash = HashPassword(iChange.Password, salt, fRounds);
  const int32_t scope = fManager.ScopeID();
  InTransaction([&] {
    if (id == 0) {
      auto insert = fConnection->PrepareStatement(QStringLiteral(
          "INSERT INTO auth_users (name, description, pw_salt, pw_hash) VALUES (:name, :description, :pw_salt, :pw_hash)"));
      insert->SetStringByName(QStringLiteral("name"), iChange.Name);
      insert->SetStringByName(QStringLiteral("description"), iChange.Description);
      insert->SetStringByName(QStringLiteral("pw_salt"), salt);
      insert->SetStringByName(QStringLiteral("pw_hash"), hash);
      insert->ExecuteUpdatePrepared();
      // SQLite keeps this value per connection, so inserts made elsewhere do not disturb it. It
      // must be read before the scope row is inserted below, which would replace it. The captured
      // id then serves those statements and the return value.
      auto rows = fConnection->PrepareStatement(QStringLiteral("SELECT last_insert_rowid()"))->ExecuteQueryPrepared();
      rows->Next();
      id = int32_t(rows->GetInt(1));
    } else {
      auto update = fConnection->PrepareStatement(
          QStringLiteral("UPDATE auth_users SET name=:name, description=:description WHERE id=:id"));
      update->SetStringByName(QStringLiteral("name"), iChange.Name);
      update->SetStringByName(QStringLiteral("description"), iChange.Description);
      update->SetIntByName(QStringLiteral("id"), id);
      update->ExecuteUpdatePrepared();
      // An empty hash means that no password was given, so the stored salt and hash stay. The two
      // are written together because a hash can be checked only with its own salt.
      if (!hash.isEmpty()) {
        auto password = fConnection->PrepareStatement(
            QStringLiteral("UPDATE auth_users SET pw_salt=:pw_salt, pw_hash=:pw_hash WHERE id=:id"));
        password->SetStringByName(QStringLiteral("pw_salt"), salt);
        password->SetStringByName(QStringLiteral("pw_hash"), hash);
        password->SetIntByName(QStringLiteral("id"), id);
        password->ExecuteUpdatePrepared();
      }
    }
    // withPermissions must agree with the SQL text: true exactly when it holds the :permissions
    // marker.
    auto run = [&](const QString& sql, bool withPermissions) {
      auto statement = fConnection->PrepareStatement(sql);
      statement->SetIntByName(QStringLiteral("user_id"), id);
      statement->SetIntByName(QStringLiteral("scope_id"), scope);
      if (withPermissions) statement->SetStringByName(QStringLiteral("permissions"), iChange.Permissions);
      statement->ExecuteUpdatePrepared();
    };
    // Old and new access choose the step: true to false deletes, false to true inserts, true to
    // true updates the permission text, and false to false writes nothing.
    if (hadScope && !iChange.HasScope) {
      run(QStringLiteral("DELETE FROM auth_tokens WHERE user_id=:user_id AND scope_id=:scope_id"), false);
      run(QStringLiteral("DELETE FROM auth_user_scopes WHERE user_id=:user_id AND scope_id=:scope_id"), false);
    } else if (!hadScope && iChange.HasScope) {
      run(QStringLiteral("INSERT INTO auth_user_scopes (user_id, scope_id, permissions) VALUES (:user_id, :scope_id, :permissions)"),
          true);
    } else if (iChange.HasScope) {
      run(QStringLiteral("UPDATE auth_user_scopes SET permissions=:permissions WHERE user_id=:user_id AND scope_id=:scope_id"),
          true);
    }
  });
  return id;
}

void TSimpleAuthUsers::DeleteUser(int32_t iUserID) {
  InTransaction([&] {
    // The user row goes last, after the rows that refer to it. Each statement uses the same
    // marker, even the one that compares id, so one binding fits them all.
    for (const char* sql : {"DELETE FROM auth_sessions WHERE user_id=:user_id", "DELETE FROM auth_tokens WHERE user_id=:user_id",
                            "DELETE FROM auth_user_scopes WHERE user_id=:user_id", "DELETE FROM auth_users WHERE id=:user_id"}) {
      auto statement = fConnection->PrepareStatement(QString::fromLatin1(sql));
      statement->SetIntByName(QStringLiteral("user_id"), iUserID);
      statement->ExecuteUpdatePrepared();
    }
  });
}

void TSimpleAuthUsers::DeleteToken(int32_t iTokenID) {
  // One statement is atomic by itself and needs no InTransaction.
  auto statement = fConnection->PrepareStatement(QStringLiteral("DELETE FROM auth_tokens WHERE id=:id"));
  statement->SetIntByName(QStringLiteral("id"), iTokenID);
  statement->ExecuteUpdatePrepared();
}

}  // namespace velora
