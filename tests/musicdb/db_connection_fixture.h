// A music database of each dialect with three storages and the stations 1 and 3, an instance, and
// connections of the matching local kind on it: the fixture of the connection's tests.
#pragma once

#include "musicdb/db_local_connection.h"

#include <gtest/gtest.h>
#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "application/factory.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "exchange/exchange_module.h"
#include "framework/persistent_storage.h"
#include "framework/strings.h"
#include "framework/time_values.h"
#include "model/core_module.h"
#include "model/file_item.h"
#include "model/model_test_support.h"
#include "model/playlist.h"
#include "model/playout_instance.h"
#include "musicdb/musicdb_test_support.h"

namespace velora {

// An instance of the playout role, as far as a database connection asks.
class TDBPlayoutTestInstance final : public TInstanceData, public virtual IPlayoutInstance {
 public:
  using TInstanceData::TInstanceData;
  void InitializePlayout() override {}
  int GetPlaybackControlCount() override { return 0; }
  Ref<IPlaybackControl> GetPlaybackControl(int) override { return nullptr; }
  Ref<IEventList> GetEventList() override { return nullptr; }
  void SaveEventList() override {}
};

class DBConnectionFixture : public MusicDBTest {
 protected:
  // iModules: the instance's modules when a test needs more than these.
  explicit DBConnectionFixture(bool iPlayout = false, const TModuleClassList* iModules = nullptr) {
    // The playlist formats: the playlist cache writes and reads playlist files.
    static const TModuleClassList modules{&TCoreModule::ModuleClass(),
                                          &TPlaylistFilesModule::ModuleClass()};
    if (!iModules) iModules = &modules;
    if (iPlayout)
      instance = TInstanceData::Create<TDBPlayoutTestInstance>(root.path(), kAllInstanceConfigParts,
                                                               {}, {}, iModules);
    else
      instance = TInstanceData::Create(root.path(), kAllInstanceConfigParts, {}, {}, iModules);
    instance->Initialize();
  }
  ~DBConnectionFixture() override {
    connectionObject.reset();
    instance->Finalize();
  }

  void SetUp() override {
    const TDialectCase& c = GetParam();
    dialect = QString::fromLatin1(c.Dialect);
    ownName = QStringLiteral("velora_test_c") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    if (!c.EnvVar) {
      ASSERT_TRUE(dir.isValid());
      file = dir.filePath(QStringLiteral("music.vrdb"));
      connectionText = QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(file);
    } else {
      serverText = QString::fromUtf8(qgetenv(c.EnvVar));
      if (serverText.isEmpty()) {
        if (test::RequireAll())
          FAIL() << c.EnvVar << " is not set: start the server with scripts/test-servers/";
        GTEST_SKIP() << c.EnvVar << " is not set: start the server with scripts/test-servers/";
      }
      // A database of the test's own on MariaDB; on PostgreSQL a schema, which the connection
      // under test finds first on its search path through the client library's default options.
      connectionText = serverText;
      if (dialect == kDialectMySQL) {
        Exec(CreateSQLConnection(serverText), QStringLiteral("CREATE DATABASE ") + ownName);
        connectionText.replace(QRegularExpression(QStringLiteral("Database=\\w+")),
                               QStringLiteral("Database=") + ownName);
      } else {
        Exec(CreateSQLConnection(serverText), QStringLiteral("CREATE SCHEMA ") + ownName);
        qputenv("PGOPTIONS", QStringLiteral("-c search_path=%1").arg(ownName).toUtf8());
      }
      created = true;
    }
    connection = CreateSQLConnection(connectionText);
    dbid = CreateDatabase();
    Exec(QStringLiteral("INSERT INTO stations (name) VALUES ('Second')"));
    Exec(QStringLiteral("INSERT INTO stations (name) VALUES ('Third')"));
    Exec(QStringLiteral("DELETE FROM stations WHERE idx=2"));
    storageRoot = root.path() + QStringLiteral("/storage");
    QDir().mkpath(storageRoot + QStringLiteral("/pop"));
    for (const char* name : {"One", "Two", "Three"})
      Exec(QStringLiteral("INSERT INTO storages (name, defaultLocation) VALUES ('%1', '%2')")
               .arg(QLatin1String(name), storageRoot));
  }
  void TearDown() override {
    connectionObject.reset();
    connection.reset();
    if (!created) return;
    qunsetenv("PGOPTIONS");
    try {
      Exec(CreateSQLConnection(serverText),
           dialect == kDialectMySQL ? QStringLiteral("DROP DATABASE ") + ownName
                                    : QStringLiteral("DROP SCHEMA %1 CASCADE").arg(ownName));
    } catch (const Exception& e) {
      ADD_FAILURE() << "dropping the test database: " << e.what();
    }
  }

  // Makes the test's database on the empty one and answers its database ID: a new music
  // database, unless a test starts from another.
  virtual QString CreateDatabase() { return CreateMusicDatabase(connection, dialect).DatabaseID; }

  // A new connection of the test's kind on the test's database (not connected).
  // iOn: the instance the connection belongs to, when not the fixture's own.
  Ref<TBaseDBConnection> NewConnection(const QString& databaseID,
                                       const QString& station = QStringLiteral("1"),
                                       Ref<IInstanceData> iOn = nullptr) {
    connectionObject.reset();
    const Ref<IInstanceData> instance = iOn ? iOn : Ref<IInstanceData>(this->instance);
    if (dialect == kDialectSQLite) {
      auto lite = CreateObject<TDBConnectionLite>(instance);
      lite->SetFilename(file);
      connectionObject = lite;
    } else {
      auto value = [&](const char* name) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("%1=([^;]*)").arg(QLatin1String(name)),
                               QRegularExpression::CaseInsensitiveOption)
                .match(serverText);
        return m.captured(1);
      };
      Ref<TDBConnectionPro> pro;
      if (dialect == kDialectPG) {
        pro = CreateObject<TDBConnectionProPG>(instance);
        pro->SetHost(value("Server") + u':' + value("Port"));
      } else {
        pro = CreateObject<TDBConnectionProMySQL>(instance);
        pro->SetHost(value("Server"));
        pro->SetExtraConnectionOptions(QStringLiteral("Port=") + value("Port") + u';');
      }
      pro->SetDatabase(dialect == kDialectMySQL ? ownName : value("Database"));
      pro->SetUser(value("User_Name"));
      pro->SetPassword(value("Password"));
      connectionObject = pro;
    }
    connectionObject->SetDatabaseID(databaseID);
    connectionObject->SetStation(station);
    return connectionObject;
  }
  Ref<TBaseDBConnection> Connected() {
    auto c = NewConnection(dbid);
    c->SetActiveSync();
    return c;
  }
  static QString Failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const EDBBackendException& e) {
      return QString::number(e.Code) + u' ' + e.Content;
    } catch (const Exception& e) {
      return e.Message();
    }
    return {};
  }
  // iOn: the instance whose log is read, when not the fixture's own.
  QStringList SystemLog(const Ref<IInstanceData>& iOn = nullptr) {
    QStringList lines;
    Ref<ILogEntryList> entries =
        dynamic_cast<IInstanceServices&>(iOn ? *iOn : *instance).GetLogger()->GetEntries();
    for (int i = 0; i < entries->GetCount(); ++i) lines << entries->GetItem(i)->GetMessage();
    return lines;
  }
  // The logger takes its lines on a thread of its own: waits a while for the line to arrive.
  bool SystemLogHas(const QString& iPart, const Ref<IInstanceData>& iOn = nullptr) {
    return WaitFor([&] {
      for (const QString& line : SystemLog(iOn))
        if (line.contains(iPart)) return true;
      return false;
    });
  }
  // Waits up to 5 s for what happens on another thread.
  static bool WaitFor(const std::function<bool()>& iDone) {
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (iDone()) return true;
      QThread::msleep(10);
    }
    return false;
  }
  Ref<IPlaylistItem> FileItem(const QString& path, const QString& title) {
    Ref<IFilePlaylistItem> item = instance->GetFactory()->CreateFilePlaylistItem(path, {});
    item->SetTitle(title);
    item->SetArtist(QStringLiteral("Artist"));
    return item;
  }

  QTemporaryDir root;
  Ref<TInstanceData> instance;
  QString file, dbid, storageRoot;
  Ref<TBaseDBConnection> connectionObject;
};

}  // namespace velora
