// The studio fixture's music database: created through the schema scripts, filled through the
// connection's requests (storage, items, hour playlists) and put into the configuration by the
// database list's own writer, as the configuration dialog does.
#include <QDir>
#include <QTime>
#include <QRegularExpression>
#include <stdexcept>

#include "application/database_list.h"
#include "application/factory.h"
#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "application/instance_services.h"
#include "engine/bass_audio_module.h"
#include "exchange/exchange_module.h"
#include "framework/exception.h"
#include "framework/persistent_storage.h"
#include "framework/sql_access.h"
#include "framework/time_values.h"
#include "model/action_list.h"
#include "model/core_module.h"
#include "model/database_actions.h"
#include "model/event_list.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "musicdb/db_local_connection.h"
#include "musicdb/db_schema.h"
#include "musicdb/db_templates.h"
#include "studio_fixture.h"

namespace velora::test {

namespace {

// Returns the value of one key in a semicolon-separated connection text, or an empty string when
// the key is absent. The key must stand at the start or right after a semicolon and is matched
// without regard to case; the value runs to the next semicolon, so it cannot contain one. From
// "DriverID=PG;Server=db;Port=5432", asking for "port" gives "5432".
QString ConnectionValue(const QString& text, const char* name) {
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("(?:^|;)%1=([^;]*)").arg(QLatin1String(name)),
                         QRegularExpression::CaseInsensitiveOption)
          .match(text);
  return m.captured(1);
}

// Takes either the bare word "sqlite" or a full connection text whose DriverID picks the class.
// The connection comes back configured but not activated; the caller still has to give it the
// database ID and station.
Ref<TBaseDBConnection> NewConnection(const Ref<IInstanceData>& instance, const QString& root,
                                     const QString& musicDB) {
  if (musicDB == QLatin1String("sqlite")) {
    auto lite = CreateObject<TDBConnectionLite>(instance);
    lite->SetFilename(root + QStringLiteral("config/music.vrdb"));
    return lite;
  }
  const QString driver = ConnectionValue(musicDB, "DriverID");
  Ref<TDBConnectionPro> pro;
  if (driver.compare(QLatin1String("PG"), Qt::CaseInsensitive) == 0) {
    pro = CreateObject<TDBConnectionProPG>(instance);
    // This class gets the port as part of the host, such as "db:5432", while the MySQL one below
    // gets it as an extra option.
    pro->SetHost(ConnectionValue(musicDB, "Server") + u':' + ConnectionValue(musicDB, "Port"));
  } else if (driver.compare(QLatin1String("MySQL"), Qt::CaseInsensitive) == 0) {
    pro = CreateObject<TDBConnectionProMySQL>(instance);
    pro->SetHost(ConnectionValue(musicDB, "Server"));
    pro->SetExtraConnectionOptions(QStringLiteral("Port=") + ConnectionValue(musicDB, "Port") + u';');
  } else {
    throw std::runtime_error("unknown music database driver: " + driver.toStdString());
  }
  pro->SetDatabase(ConnectionValue(musicDB, "Database"));
  pro->SetUser(ConnectionValue(musicDB, "User_Name"));
  pro->SetPassword(ConnectionValue(musicDB, "Password"));
  return pro;
}

// Needs an active connection. The order matters: the storage comes first, then the items, whose
// IDs the hour playlists are built from.
void FillMusicDatabase(const Ref<TBaseDBConnection>& db, const QString& root, const QStringList& files,
                       const TStudioFixtureOptions& options) {
  IFactory& factory = FactoryOf(db->GetInstance());
  auto storage = CreatePersistentObject();
  storage->SetString(QStringLiteral("Name"), QStringLiteral("Audio"));
  storage->SetString(QStringLiteral("DefaultLocation"), root + QStringLiteral("audio"));
  db->ProcessRequest(QStringLiteral("POST"), QStringLiteral("/storages"), {}, storage, nullptr);
  // The connection learns its storages as it connects.
  db->SetActive(false);
  db->SetActiveSync();
  QStringList ids;
  for (int i = 0; i < files.size(); ++i) {
    Ref<IFilePlaylistItem> file = factory.CreateFilePlaylistItem(files[i], {fitDuration});
    Ref<IPlaylistItem> item = std::dynamic_pointer_cast<IPlaylistItem>(file);
    item->SetTitle(QStringLiteral("Tone %1").arg(i + 1));
    item->SetArtist(QStringLiteral("Studio fixture"));
    item->SetItemType(pitMusic);
    // The ID is read from the item that the save returns, and the list keeps the order of the
    // files.
    ids << db->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, {})->GetDatabaseID();
  }
  const TDateTime first = TruncateToHour(LocalNow());
  // An empty ID list skips the loop, which also keeps the modulo below from dividing by zero.
  for (int h = 0; h < options.MusicDBHours && !ids.isEmpty(); ++h) {
    QStringList hour;
    // Each hour starts one item later than the hour before and wraps round. With 5 files and 3
    // items per hour, hour 4 takes indexes 4, 0 and 1; more items than files repeats them.
    for (int i = 0; i < options.MusicDBItemsPerHour; ++i)
      hour << ids[(h + i) % ids.size()];
    // Date values count in days, so h / 24.0 moves on by h hours: h = 6 adds 0.25.
    db->SavePlaylist(first + h / 24.0, 0, db->CreatePlaylistItemMulti(hour, false, nullptr));
  }
}

// The event list: the current hour loads from the database two minutes on from now, and at that
// minute of every later hour, in automation and in assist.
void WriteHourLoadEvent(const Ref<IInstanceData>& instance, const QString& root) {
  Ref<TEventList> events = CreateObject<TEventList>(instance, false);
  Ref<TEventListItem> event = CreateObject<TEventListItem>(instance);
  event->SetDescription(QStringLiteral("Load the hour from the music database"));
  // The modulo keeps the minute within 0 to 59: at minute 58 the event gets minute 0, at 59 minute
  // 1.
  event->SetMinute(QString::number((QTime::currentTime().minute() + 2) % 60));
  event->SetHour(QStringLiteral("0-23"));
  event->SetSecond(QStringLiteral("0"));
  event->SetRunInAssist(true);
  event->GetActions()->Add(CreateObject<TDatabaseLoadPlaylistAction>(instance));
  events->Add(event);
  events->SaveToFile(root + QStringLiteral("config/events.vre"));
}

}  // namespace

// Does nothing when no music database is asked for. The root must end with a separator, because
// paths are made by plain concatenation.
void MakeStudioMusicDatabase(const QString& root, const QStringList& files, const TStudioFixtureOptions& options) {
  if (options.MusicDB.isEmpty()) return;
  const QString connectionText =
      options.MusicDB == QLatin1String("sqlite")
          ? QStringLiteral("DriverID=SQLite;Database=\"%1\"").arg(root + QStringLiteral("config/music.vrdb"))
          : options.MusicDB;
  // An SQLite file left from an earlier run is deleted so that the schema is created in a new one;
  // a database on a server is not removed here.
  if (options.MusicDB == QLatin1String("sqlite")) QFile::remove(root + QStringLiteral("config/music.vrdb"));
  QString dialect = kDialectSQLite;
  const QString driver = ConnectionValue(connectionText, "DriverID");
  if (driver.compare(QLatin1String("PG"), Qt::CaseInsensitive) == 0) dialect = kDialectPG;
  if (driver.compare(QLatin1String("MySQL"), Qt::CaseInsensitive) == 0) dialect = kDialectMySQL;
  // Static because the instance is handed a pointer to this list, which so stays valid after the
  // function returns.
  static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TBassAudioModule::ModuleClass(),
                                        &TPlaylistFilesModule::ModuleClass(), &TMusicDBModule::ModuleClass()};
  Ref<TInstanceData> instance = TInstanceData::Create(root, {}, {}, {}, &classes);
  instance->Initialize();
  Ref<IDatabaseList> databases = dynamic_cast<IInstanceServices&>(*instance).GetDatabases();
  try {
    QString dbid;
    {
      // The inner block drops this reference to the schema connection before the music database
      // connection is opened; only the new database's ID is carried out.
      Ref<ISQLConnection> sql = CreateSQLConnection(connectionText);
      dbid = CreateMusicDatabase(sql, dialect).DatabaseID;
    }
    Ref<TBaseDBConnection> db = NewConnection(instance, root, options.MusicDB);
    db->SetDatabaseID(dbid);
    db->SetStation(QStringLiteral("1"));
    // Being in the list is what brings the connection into the configuration written below.
    databases->Add(db);
    db->SetActiveSync();
    FillMusicDatabase(db, root, files, options);
    WriteHourLoadEvent(instance, root);
    // Written last, so a failure while creating or filling the database leaves this section
    // unwritten.
    Ref<IConfiguration> config = CreateIniFileConfiguration(root + QStringLiteral("config/"));
    config->WriteMultiSectionValues(ccDatabase, databases->GetSectionPrefix(), databases->GetConfig());
    config->Flush();
  } catch (const Exception& e) {
    // Both ways out empty the list before the instance is finalized. The framework's exception is
    // then turned into a standard one, which callers can catch as std::exception.
    databases->Clear();
    instance->Finalize();
    throw std::runtime_error(e.Message().toStdString());
  }
  databases->Clear();
  instance->Finalize();
}

}  // namespace velora::test
