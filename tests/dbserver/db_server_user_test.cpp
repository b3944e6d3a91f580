// The database server user kept in the configuration: what is stored for its password, signing in,
// an old MD5 record's one sign-in, its caption and its values read back into a new user.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>

#include "application/instance_data.h"
#include "dbserver/db_server_user.h"
#include "model/core_module.h"
#include "musicdb/db_templates.h"

namespace velora::test {
namespace {

// Tests a TDBServerUser purely in memory, with no server or database running. The fixture sets up
// an instance in a temporary folder, and NewUser creates users that belong to it. Values move in
// and out of a user through GetConfig and SetConfig, which is also how a test plants an old
// password record or fills a second user.
class DBServerUserTest : public ::testing::Test {
protected:
  DBServerUserTest() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &modules);
    instance->Initialize();
  }
  // Finalize runs here while the folder and the module list still exist; the members are destroyed
  // only after this body.
  ~DBServerUserTest() override { instance->Finalize(); }
  Ref<TDBServerUser> NewUser() {
    auto user = CreateObject<TDBServerUser>(Ref<IInstanceData>(instance));
    // Few rounds keep each hashing short. The number becomes part of the stored text, as in
    // "pbkdf2-sha256$1000$".
    user->SetPasswordRounds(1000);
    return user;
  }

  QTemporaryDir root;
  // The instance gets the address of this list, so it is declared before the instance and
  // destroyed after it.
  const TModuleClassList modules{&TCoreModule::ModuleClass(), &TMusicDBModule::ModuleClass()};
  Ref<TInstanceData> instance;
};

TEST_F(DBServerUserTest, PasswordIsStoredAsSaltedHashAndSignsInByExactLogin) {
  auto user = NewUser();
  user->SetLogin(QStringLiteral("Anna"));
  user->SetPassword(QStringLiteral("s3cret"));
  const QString stored = user->GetPassword();
  EXPECT_TRUE(stored.startsWith(QLatin1String("pbkdf2-sha256$1000$"))) << stored.toStdString();
  EXPECT_FALSE(stored.contains(QLatin1String("s3cret")));
  // The same password twice gives two hashes (a fresh salt each time).
  user->SetPassword(QStringLiteral("s3cret"));
  EXPECT_NE(user->GetPassword(), stored);

  struct Case {
    const char* User;
    const char* Password;
    bool Accepted;
  };
  // Login and password must match exactly: a different case or a trailing space is refused, and so
  // are an empty password and an empty login.
  const Case cases[] = {{"Anna", "s3cret", true}, {"anna", "s3cret", false}, {"Anna ", "s3cret", false},
                        {"Anna", "s3cret ", false}, {"Anna", "", false},         {"", "", false}};
  for (const Case& c : cases)
    EXPECT_EQ(user->Authenticate(QString::fromUtf8(c.User), QString::fromUtf8(c.Password)), c.Accepted)
        << c.User << "/" << c.Password;
}

TEST_F(DBServerUserTest, OldDigestSignsInOnceAndIsReplaced) {
  auto user = NewUser();
  user->SetLogin(QStringLiteral("bert"));
  const QString md5 = QString::fromLatin1(QCryptographicHash::hash("Grüße", QCryptographicHash::Md5).toHex());
  // SetPassword would hash the digest like any other password, so the old record is put in through
  // the configuration, which takes it unchanged.
  auto values = user->GetConfig();
  values->WriteString(QStringLiteral("Password"), md5);
  user->SetConfig(values);
  ASSERT_EQ(user->GetPassword(), md5);
  EXPECT_FALSE(user->Authenticate(QStringLiteral("bert"), QStringLiteral("Grüsse")));
  // A refused sign-in leaves the old record as it is.
  EXPECT_EQ(user->GetPassword(), md5);
  EXPECT_TRUE(user->Authenticate(QStringLiteral("bert"), QString::fromUtf8("Grüße")));
  // Only a successful sign-in has the plain password at hand, and it is then stored in the new
  // form. The next check shows that the same password still works against it.
  EXPECT_TRUE(user->GetPassword().startsWith(QLatin1String("pbkdf2-sha256$"))) << user->GetPassword().toStdString();
  EXPECT_TRUE(user->Authenticate(QStringLiteral("bert"), QString::fromUtf8("Grüße")));
  // The digest itself is no password.
  EXPECT_FALSE(user->Authenticate(QStringLiteral("bert"), md5));
}

TEST_F(DBServerUserTest, CaptionNewPermissionsAndValuesReadBack) {
  auto user = NewUser();
  user->SetLogin(QStringLiteral("carla"));
  EXPECT_EQ(user->GetCaption(), QStringLiteral("carla"));
  user->SetDescription(QStringLiteral("Night shift"));
  // The description is added in brackets only when there is one.
  EXPECT_EQ(user->GetCaption(), QStringLiteral("carla (Night shift)"));
  // A new user reads, nothing more.
  EXPECT_EQ(user->GetPermissions()->GetUserLevel(), ulReadOnly);
  EXPECT_EQ(user->GetPermissions()->GetGeneralPermissions(), TDBGeneralPermissions{});

  user->SetPassword(QStringLiteral("pw"));
  // GetPermissions hands out the user's own object, so changes made through it are part of the
  // configuration read below.
  user->GetPermissions()->SetUserLevel(ulDJ);
  user->GetPermissions()->SetStations(QStringLiteral("1"));
  auto copy = NewUser();
  copy->SetConfig(user->GetConfig());
  EXPECT_EQ(copy->GetCaption(), QStringLiteral("carla (Night shift)"));
  EXPECT_EQ(copy->GetPermissions()->GetUserLevel(), ulDJ);
  EXPECT_EQ(copy->GetPermissions()->GetStations(), QStringLiteral("1"));
  // The copy takes over the stored hash rather than the password, and the same password still has
  // to match it.
  EXPECT_TRUE(copy->Authenticate(QStringLiteral("carla"), QStringLiteral("pw")));
  const auto values = user->GetConfig();
  // The entries have the form name=value, so a password kept in plain text would show as "=pw".
  // The hash does not match this, since its value begins with "pb".
  for (int i = 0; i < values->GetCount(); ++i) EXPECT_FALSE(values->GetItem(i).contains(QLatin1String("=pw"))) << values->GetItem(i).toStdString();
}

}  // namespace
}  // namespace velora
