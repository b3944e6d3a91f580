// The user management's changes, checked in the sign-in store's rows.
#include <gtest/gtest.h>

#include "dbserver/auth_users.h"
#include "dbserver/rest_test_support.h"

namespace velora::test {
namespace {

// Runs user changes through the user management and checks the rows they leave with plain SQL over
// a separate connection to the same file. Two auth managers share that file under different
// service names: users are common to both, while permissions and tokens belong to one service's
// scope. The user management works for the first manager only, so rows of the second show what a
// change must leave alone. Each test gets a new fixture and thus an empty store in its own
// temporary directory.
class AuthUsersTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    manager = std::make_unique<TSimpleAuthManager>(dir.filePath(QStringLiteral("auth.db")), QStringLiteral("DBServer_a"));
    // Same file as the first manager, but another service name. The scope ids must differ, or the
    // token counts after revoking could not be 0 here and 1 there.
    other = std::make_unique<TSimpleAuthManager>(dir.filePath(QStringLiteral("auth.db")), QStringLiteral("DBServer_b"));
    users = std::make_unique<TSimpleAuthUsers>(*manager);
    // The round count becomes part of the stored hash text, so the "pbkdf2-sha256$1000$" prefix
    // checked below depends on this number.
    users->SetPasswordRounds(1000);
    store = manager->CreateDBConnection();
  }
  // For COUNT(*) queries, which return exactly one row, so the result of Next() needs no check.
  // Columns are numbered from 1.
  int Count(const QString& sql) {
    auto rows = store->PrepareStatement(sql)->ExecuteQueryPrepared();
    rows->Next();
    return int(rows->GetInt(1));
  }
  QString Text(const QString& sql) {
    auto rows = store->PrepareStatement(sql)->ExecuteQueryPrepared();
    return rows->Next() ? rows->GetString(1) : QStringLiteral("<none>");
  }
  // Turns a thrown Exception into its message and a normal return into an empty string, so a test
  // can compare either. Exceptions of other types pass through and fail the test.
  static QString Failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message();
    }
    return {};
  }

  // Members are destroyed in reverse order: the connection first, then the user management before
  // the manager it was built on, and the directory last. Keep this order when adding members.
  QTemporaryDir dir;
  std::unique_ptr<TSimpleAuthManager> manager, other;
  std::unique_ptr<TSimpleAuthUsers> users;
  Ref<ISQLConnection> store;
};

TEST_F(AuthUsersTest, CreateEditRevokeAndDelete) {
  // Id 0 asks for a new user, and Save returns the id it was given. The password is passed twice
  // because Save compares the two.
  const int anna = users->Save({0, QStringLiteral("anna"), QStringLiteral("Morning"), QStringLiteral("pw1"), QStringLiteral("pw1"),
                                true, QString::fromLatin1(kNewUserPermissions)});
  ASSERT_GT(anna, 0);
  EXPECT_EQ(Text(QStringLiteral("SELECT permissions FROM auth_user_scopes WHERE user_id=%1 AND scope_id=%2").arg(anna).arg(manager->ScopeID())),
            QStringLiteral("{\"UserLevel\":\"ReadOnly\",\"GeneralPermissions\":\"-\"}"));
  TAuthInfo info;
  EXPECT_TRUE(manager->AuthUserEx(QStringLiteral("anna"), QStringLiteral("pw1"), info));
  // Needs no WHERE clause, since anna is still the only user.
  EXPECT_TRUE(Text(QStringLiteral("SELECT pw_hash FROM auth_users")).startsWith(QLatin1String("pbkdf2-sha256$1000$")));
  // Also a user of the other service, with tokens in both.
  store->PrepareStatement(QStringLiteral("INSERT INTO auth_user_scopes (user_id, scope_id, permissions) VALUES (%1, %2, '{}')")
                              .arg(anna).arg(other->ScopeID()))->ExecuteUpdatePrepared();
  // Each CreateToken call overwrites both strings; only the token rows it adds matter here.
  QString t, r;
  manager->CreateToken(anna, t, r);
  other->CreateToken(anna, t, r);
  // Bert is the control: his token and his user row must outlast what is done to anna.
  const int bert = users->Save({0, QStringLiteral("bert"), QString(), QStringLiteral("x"), QStringLiteral("x"), true, QStringLiteral("{}")});
  manager->CreateToken(bert, t, r);
  EXPECT_EQ(users->Tokens(anna).size(), 1);

  // Editing without a password keeps salt and hash.
  const QString hash = Text(QStringLiteral("SELECT pw_salt || pw_hash FROM auth_users WHERE id=%1").arg(anna));
  users->Save({anna, QStringLiteral("anna2"), QStringLiteral("Evening"), QString(), QString(), true, QStringLiteral("{\"UserLevel\":\"DJ\"}")});
  EXPECT_EQ(Text(QStringLiteral("SELECT pw_salt || pw_hash FROM auth_users WHERE id=%1").arg(anna)), hash);
  EXPECT_EQ(Text(QStringLiteral("SELECT name || ' ' || description FROM auth_users WHERE id=%1").arg(anna)), QStringLiteral("anna2 Evening"));
  EXPECT_EQ(users->User(anna).Permissions, QStringLiteral("{\"UserLevel\":\"DJ\"}"));

  // Revoking deletes exactly this user's tokens of this service.
  users->Save({anna, QStringLiteral("anna2"), QString(), QString(), QString(), false, QString()});
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM auth_tokens WHERE user_id=%1 AND scope_id=%2").arg(anna).arg(manager->ScopeID())), 0);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM auth_tokens WHERE user_id=%1 AND scope_id=%2").arg(anna).arg(other->ScopeID())), 1);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM auth_tokens WHERE user_id=%1").arg(bert)), 1);
  EXPECT_FALSE(users->User(anna).HasScope);
  // Granting again inserts the row with the text given.
  users->Save({anna, QStringLiteral("anna2"), QString(), QString(), QString(), true, QStringLiteral("{\"UserLevel\":\"Studio\"}")});
  EXPECT_EQ(users->User(anna).Permissions, QStringLiteral("{\"UserLevel\":\"Studio\"}"));

  // Deleting removes the user from every service.
  users->DeleteUser(anna);
  for (const char* table : {"auth_tokens", "auth_user_scopes", "auth_sessions"})
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE user_id=%2").arg(QLatin1String(table)).arg(anna)), 0) << table;
  // The one user left is bert.
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM auth_users")), 1);
  EXPECT_EQ(Failure([&] { users->User(anna); }), QStringLiteral("Invalid user"));
}

TEST_F(AuthUsersTest, RefusedChangesWriteNothing) {
  struct Case {
    TUserChange Change;
    const char* Message;
  };
  // The last case has empty passwords too, yet must report the unknown id 77: an empty password is
  // refused only for a new user.
  for (const Case& c : {Case{{0, QString(), QString(), QStringLiteral("a"), QStringLiteral("a"), true, {}}, "Login name must not be empty."},
                        Case{{0, QStringLiteral("x"), QString(), QString(), QString(), true, {}}, "Password must not be empty."},
                        Case{{0, QStringLiteral("x"), QString(), QStringLiteral("a"), QStringLiteral("b"), true, {}}, "Passwords do not match."},
                        Case{{77, QStringLiteral("x"), QString(), QString(), QString(), true, {}}, "Invalid user"}}) {
    EXPECT_EQ(Failure([&] { users->Save(c.Change); }), QString::fromLatin1(c.Message));
  }
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM auth_users")), 0);
  // A name that exists: the whole save is rolled back (no scope row of a half-made user).
  users->Save({0, QStringLiteral("anna"), QString(), QStringLiteral("a"), QStringLiteral("a"), false, {}});
  // Any message will do; its wording is not checked.
  EXPECT_FALSE(Failure([&] { users->Save({0, QStringLiteral("anna"), QString(), QStringLiteral("a"), QStringLiteral("a"), true, {}}); }).isEmpty());
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM auth_users")), 1);
  EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM auth_user_scopes")), 0);
}

}  // namespace
}  // namespace velora::test
