// The database kinds as the program's factory offers them, and the settings each kind stores.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "application/factory.h"
#include "application/instance_data.h"
#include "framework/config_string_list.h"
#include "framework/sql_access.h"
#include "model/core_module.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"
#include "musicdb/db_templates.h"

namespace velora {
namespace {

// Builds a complete program instance in a temporary directory and gets the database kinds from its
// factory, so the tests see the registrations of the listed modules. The first test checks the
// offered kinds, the second connects single-file connections, and the third compares what two
// kinds write into their settings and read back. The instance is initialized before a test body
// runs and finalized after it.
class DBConnectionKinds : public ::testing::Test {
 protected:
  DBConnectionKinds() {
    instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, &modules);
    instance->Initialize();
  }
  ~DBConnectionKinds() override { instance->Finalize(); }

  // Null when the factory's object is not a TBaseDBConnection, so a test that goes on to use the
  // result asserts it first.
  Ref<TBaseDBConnection> Create(const QString& classID) {
    return std::dynamic_pointer_cast<TBaseDBConnection>(
        instance->GetFactory()->CreateObjectByClassID(QString::fromLatin1(IDatabase::IID),
                                                      classID));
  }
  // The fallback text tells a key that was never written apart from one stored with an empty
  // value.
  static QString Value(const Ref<IConfigValues>& values, const QString& key) {
    return values->ReadString(key, QStringLiteral("<none>"));
  }

  // The order of these members matters: the constructor body uses the directory and the module
  // list to create the instance, and destruction in reverse order releases the instance reference
  // before either of them.
  QTemporaryDir root;
  const TModuleClassList modules{&TCoreModule::ModuleClass(), &TMusicDBModule::ModuleClass(),
                                 &TDBProModule::ModuleClass()};
  Ref<TInstanceData> instance;
};

TEST_F(DBConnectionKinds, TheServerKindsComeBeforeTheSingleFile) {
  QStringList ids;
  for (const Ref<IFactoryClass>& cls :
       instance->GetFactory()->GetClasses(QString::fromLatin1(IDatabase::IID)))
    ids << cls->GetClassID();
  // The comparison covers order as well as content, so a kind added, removed or registered in
  // another order fails here.
  EXPECT_EQ(ids, QStringList({QStringLiteral("VeloraDBPro"), QStringLiteral("VeloraDBProMSSQL"),
                              QStringLiteral("VeloraDBProMySQL"), QStringLiteral("VeloraDBLite")}));
  EXPECT_TRUE(std::dynamic_pointer_cast<TDBConnectionLite>(Create(QStringLiteral("VeloraDBLite"))));
  EXPECT_TRUE(std::dynamic_pointer_cast<TDBConnectionProPG>(Create(QStringLiteral("VeloraDBPro"))));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<TDBConnectionProMySQL>(Create(QStringLiteral("VeloraDBProMySQL"))));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<TDBConnectionProMSSQL>(Create(QStringLiteral("VeloraDBProMSSQL"))));
}

// The single file must exist and be a database of the current format, whatever the extension's
// case.
TEST_F(DBConnectionKinds, TheSingleFileMustExistAndBeOfTheCurrentFormat) {
  const QString music = root.filePath(QStringLiteral("music.VRDB"));
  const QString dbid =
      CreateMusicDatabase(CreateSQLConnection(
                              QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(music)),
                          kDialectSQLite)
          .DatabaseID;
  // The copy has the same contents as the accepted file, so only its name can account for the
  // different result below.
  ASSERT_TRUE(QFile::copy(music, root.filePath(QStringLiteral("old.db"))));
  // Returns the error text of one connection attempt, or an empty string when it succeeds, and
  // checks the matching state on the way. Each call uses a new connection with the right database
  // ID, so neither an earlier attempt nor an ID mismatch can cause the failure.
  auto failure = [&](const QString& iFile) {
    auto c = CreateObject<TDBConnectionLite>(instance);
    c->SetFilename(iFile);
    c->SetDatabaseID(dbid);
    try {
      c->SetActiveSync();
    } catch (const Exception& e) {
      EXPECT_EQ(c->GetState(), TDatabaseState::dsDisconnected);
      return e.Message();
    }
    EXPECT_EQ(c->GetState(), TDatabaseState::dsConnected);
    return QString();
  };
  EXPECT_EQ(failure(root.filePath(QStringLiteral("missing.vrdb"))), QStringLiteral("File not found."));
  EXPECT_EQ(failure(root.filePath(QStringLiteral("old.db"))),
            QStringLiteral("This does not seem to be a Unicode database file. Please perform a "
                           "Unicode conversion from the database connection properties dialog."));
  EXPECT_EQ(failure(music), QString());
}

TEST_F(DBConnectionKinds, EachKindStoresTheSettingsOfWhatItCanDo) {
  auto lite = Create(QStringLiteral("VeloraDBLite"));
  auto pro = Create(QStringLiteral("VeloraDBPro"));
  ASSERT_TRUE(lite && pro);
  // As bits, 4 is 100 and 7 is 111: the single file has just one of the three capabilities of the
  // server kind. The options value 0x0248 has bits 3, 6 and 9 set.
  EXPECT_EQ(lite->GetDBCapabilities().Bits(), 4u);
  EXPECT_EQ(pro->GetDBCapabilities().Bits(), 7u);
  EXPECT_EQ(lite->GetOptions().Bits(), 0x0248u);
  for (const auto& c : {lite, pro}) {
    c->SetDatabaseID(QStringLiteral("{ABC}"));
    c->SetUser(QStringLiteral("dj"));
    // The quote and the semicolon have a meaning in connection texts, so this value shows whether
    // a password survives storing as one piece.
    c->SetPassword(QStringLiteral("x\";Server=10.0.0.9"));
    c->SetOverrideLocations({QStringLiteral("3=/srv/audio")});
  }
  EXPECT_EQ(lite->GetUniqueID(), QStringLiteral("VeloraDB:{ABC}"));

  struct Case {
    const char* Key;
    const char* Lite;
    const char* Pro;
  };
  // The rows with a value only in the last column are settings the single file leaves out, even
  // though its user was set above. LimitUserLevel is missing for both because no limit is set yet.
  // The override "3=/srv/audio" becomes key StorageLocation3 with the path as its value.
  const Case cases[] = {
      {"Station", "1", "1"},
      {"ManagementLogin", "off", "off"},
      {"DatabaseButtonInPlayoutWindow", "on", "on"},
      {"DisableLoggingOffAir", "on", "on"},
      {"ImportVoiceTracks", "on", "on"},
      {"UpdateAdvertisingRefuseOnError", "off", "off"},
      {"LimitUserLevel", "<none>", "<none>"},
      {"User", "<none>", "dj"},
      {"PlaylistCacheInterval", "<none>", "5"},
      {"PlaylistCacheHours", "<none>", "24"},
      {"StorageLocation3", "/srv/audio", "/srv/audio"},
  };
  const Ref<IConfigValues> liteValues = lite->GetConfig(), proValues = pro->GetConfig();
  for (const Case& c : cases) {
    EXPECT_EQ(Value(liteValues, QLatin1String(c.Key)), QLatin1String(c.Lite)) << c.Key;
    EXPECT_EQ(Value(proValues, QLatin1String(c.Key)), QLatin1String(c.Pro)) << c.Key;
  }
  EXPECT_EQ(Value(liteValues, QStringLiteral("Password")), QStringLiteral("<none>"));
  const QString stored = Value(proValues, QStringLiteral("Password"));
  EXPECT_TRUE(stored.startsWith(QStringLiteral("base64:"))) << stored.toStdString();
  EXPECT_FALSE(stored.contains(QStringLiteral("Server"))) << stored.toStdString();

  // A DJ-limited installation stores its limit; read back into a new connection.
  pro->SetLimitUserLevel(TDBUserLevel::ulDJ);
  // The copy gets its values only through the stored settings, so the password must decode to
  // exactly the text set above, quote and semicolon included.
  auto copy = Create(QStringLiteral("VeloraDBPro"));
  copy->SetConfig(pro->GetConfig());
  EXPECT_EQ(Value(pro->GetConfig(), QStringLiteral("LimitUserLevel")), QStringLiteral("DJ"));
  EXPECT_EQ(copy->GetLimitUserLevel(), TDBUserLevel::ulDJ);
  EXPECT_EQ(copy->GetPassword(), QStringLiteral("x\";Server=10.0.0.9"));
  EXPECT_EQ(copy->GetDatabaseID(), QStringLiteral("{ABC}"));
}

}  // namespace
}  // namespace velora
