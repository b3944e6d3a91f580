// The song table of SAM Broadcaster 4 as a database, on the MariaDB server of the tests
// (VELORA_TEST_MYSQL, scripts/test-servers/mariadb.sh): the connection from the settings, items by
// song ID with their cue settings, the artist tree, the search, the look-up by file name and the
// connect thread's report of a refused login; and, on a server of the test's own that logs every
// statement it receives, the texts the requests send.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "common/test_paths.h"
#include "exchange/database_test_support.h"
#include "exchange/exchange_test_support.h"
#include "exchange/sql_table_database.h"
#include "framework/config_string_list.h"
#include "framework/sql_access.h"
#include "framework/sql_statement_text.h"
#include "model/file_item.h"
#include "model/playlist.h"
#include "model/playlist_item.h"

namespace velora {
namespace {

// The test server's settings, from the connection text the server script prints.
struct TServerSettings {
  QString Host, Database, User, Password;
  QString Text;
};

TServerSettings ServerSettings(const QString& iText) {
  TServerSettings s;
  s.Text = iText;
  const TSQLConnectionText text(s.Text);
  s.Host = text.Value(u"Server") + u':' + text.Value(u"Port");
  s.Database = text.Value(u"Database");
  s.User = text.Value(u"User_Name");
  s.Password = text.Value(u"Password");
  return s;
}

QString Failure(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

class SAM4Database : public ::testing::Test {
 protected:
  // The connection text of the server the song table is made on.
  virtual QString ServerText() { return QString::fromUtf8(qgetenv("VELORA_TEST_MYSQL")); }

  void SetUp() override {
    server = ServerSettings(ServerText());
    if (HasFatalFailure()) return;
    ASSERT_FALSE(server.Text.isEmpty()) << "VELORA_TEST_MYSQL is not set: start scripts/test-servers/mariadb.sh";
    // A database of this test's own, so that test programs running at once keep apart.
    schema = QStringLiteral("velora_test_sam4_%1").arg(QCoreApplication::applicationPid());
    admin = CreateSQLConnection(server.Text);
    Run(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(schema));
    Run(QStringLiteral("CREATE DATABASE %1").arg(schema));
    Run(QStringLiteral("CREATE TABLE %1.songlist (ID INT PRIMARY KEY, "
                       "artist VARCHAR(100) COLLATE utf8mb4_general_nopad_ci, title VARCHAR(100), "
                       "filename VARCHAR(255), duration INT, info VARCHAR(100), xfade VARCHAR(100))")
            .arg(schema));
    const Ref<ISQLPreparedStatement> insert =
        admin->PrepareStatement(QStringLiteral("INSERT INTO %1.songlist VALUES (?, ?, ?, ?, ?, ?, ?)").arg(schema));
    const auto add = [&](int id, const QString& artist, const QString& title, int ms, const QString& xfade) {
      insert->SetInt(1, id);
      insert->SetString(2, artist);
      insert->SetString(3, title);
      insert->SetString(4, QStringLiteral("/music/%1.mp3").arg(id));
      insert->SetInt(5, ms);
      insert->SetString(6, QStringLiteral("info %1").arg(id));
      insert->SetString(7, xfade);
      insert->ExecuteUpdatePrepared();
    };
    const QString artists[] = {QStringLiteral("Cher"), QStringLiteral("Bowie"), QStringLiteral("Abba")};
    for (int id = 1; id <= 30; ++id)
      if (id == 12)
        add(id, QStringLiteral("Abba"), QStringLiteral("Waterloo"), 171000, QStringLiteral("c=1500&i=8000&f=170000"));
      else if (id == 13)
        add(id, QStringLiteral("Blank "), QStringLiteral("Spaced"), 60000, QStringLiteral("x=1&i=4000"));
      else
        add(id, artists[id % 3], QStringLiteral("Song %1").arg(id, 2, 10, QLatin1Char('0')), id * 1000, {});
  }
  void TearDown() override {
    db.reset();
    if (admin) Run(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(schema));
  }

  void Run(const QString& sql) { admin->PrepareStatement(sql)->ExecuteUpdatePrepared(); }
  Ref<TSAM4Database> Make(const QString& user, const QString& password, const QString& database) {
    db = CreateObject<TSAM4Database>(env.instance);
    db->SetProtocol(QStringLiteral("MySQL"));
    db->SetHost(server.Host);
    db->SetDatabase(database);
    db->SetUser(user);
    db->SetPassword(password);
    return db;
  }
  Ref<TSAM4Database> Open() {
    Make(server.User, server.Password, schema)->SetActiveSync();
    return db;
  }
  static QStringList Titles(const Ref<IPlaylist>& list) {
    QStringList titles;
    for (int i = 0; i < list->GetCount(); ++i) titles << list->GetItem(i)->GetTitle();
    return titles;
  }

  TExchangeInstance env;
  TServerSettings server;
  QString schema;
  Ref<ISQLConnection> admin;
  Ref<TSAM4Database> db;
};

TEST_F(SAM4Database, TheSettingsOpenTheConnection) {
  Make(server.User, server.Password, schema);
  EXPECT_EQ(Failure([&] { db->GetConnection(); }), "Not connected.");
  db->SetActiveSync();
  EXPECT_EQ(db->GetCaption(), "SAM Broadcaster v4 (" + server.Host + ")");
  EXPECT_EQ(db->GetUniqueID(), "SAM4:" + server.Host + ":" + schema);
  EXPECT_TRUE(db->GetCapabilities().Contains(TDatabaseCapability::dcReverseLookup));
  // The password is stored encoded, never as it stands.
  const QString stored = db->GetConfig()->ReadString(QStringLiteral("Password"), {});
  EXPECT_TRUE(stored.startsWith(QStringLiteral("base64:"))) << stored.toStdString();
  EXPECT_FALSE(stored.contains(server.Password));
  EXPECT_EQ(db->GetConfig()->ReadString(QStringLiteral("Protocol"), {}), "MySQL");

  db->ExecuteSQL(QStringLiteral("UPDATE songlist SET info='changed' WHERE ID=1"));
  const Ref<ISQLResultSet> row =
      db->GetConnection()->PrepareStatement(QStringLiteral("SELECT info FROM songlist WHERE ID=1"))->ExecuteQueryPrepared();
  ASSERT_TRUE(row->First());
  EXPECT_EQ(row->GetString(1), "changed");
}

TEST_F(SAM4Database, AnItemIsMadeFromItsRow) {
  Open();
  const Ref<IPlaylistItem> item = db->CreatePlaylistItem(QStringLiteral("12"));
  const auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(item);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetFilename(), "/music/12.mp3");
  EXPECT_EQ(item->GetArtist(), "Abba");
  EXPECT_EQ(item->GetTitle(), "Waterloo");
  EXPECT_DOUBLE_EQ(item->GetDuration(), 171);
  EXPECT_EQ(item->GetComment(), "info 12");
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptCueIn), 1.5);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptRamp1), 8);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptFadeOut), 170);
  EXPECT_TRUE(item->GetDatabase().isEmpty());
  EXPECT_TRUE(item->GetDatabaseID().isEmpty());

  // Only the first ramp: cue-in and fade-out stay as the file gave them.
  const Ref<IPlaylistItem> plain = env.Factory().CreatePlaylistItemFromFile(QStringLiteral("/music/13.mp3"), {}, nullptr);
  const Ref<IPlaylistItem> ramp = db->CreatePlaylistItem(QStringLiteral("13"));
  EXPECT_DOUBLE_EQ(ramp->GetCuePosition(ptRamp1), 4);
  EXPECT_EQ(ramp->GetCuePosition(ptCueIn), plain->GetCuePosition(ptCueIn));
  EXPECT_EQ(ramp->GetCuePosition(ptFadeOut), plain->GetCuePosition(ptFadeOut));

  EXPECT_EQ(Failure([&] { db->CreatePlaylistItem(QStringLiteral("99999")); }), "Invalid id: 99999");
  EXPECT_EQ(Failure([&] { db->CreatePlaylistItem(QStringLiteral("x")); }), "'x' is not a valid integer value");
}

TEST_F(SAM4Database, TheTreeSearchAndLookUp) {
  Open();
  EXPECT_EQ(test::FillTree(*db, dbtree::ntRoot).Lines(), QStringList({"129:Artists="}));
  EXPECT_EQ(test::FillTree(*db, kSAM4Artists).Lines(),
            QStringList({"130:Abba=", "130:Blank =", "130:Bowie=", "130:Cher="}));
  const test::TRecordingTree abba = test::FillTree(*db, kSAM4Artist, QStringLiteral("Abba"));
  ASSERT_EQ(abba.Nodes.size(), 11u);
  EXPECT_EQ(abba.Lines().mid(0, 3), QStringList({"1:Song 02=2", "1:Song 05=5", "1:Song 08=8"}));
  EXPECT_EQ(abba.Lines().last(), "1:Waterloo=12");
  EXPECT_DOUBLE_EQ(abba.Nodes.back().Duration, 171);
  EXPECT_FALSE(abba.Nodes.back().ExpectChildren);
  // The caption is the parameter as it stands: trailing blanks only match trailing blanks.
  EXPECT_EQ(test::FillTree(*db, kSAM4Artist, QStringLiteral("Blank ")).Lines(), QStringList({"1:Spaced=13"}));
  EXPECT_EQ(test::FillTree(*db, kSAM4Artist, QStringLiteral("Blank")).Lines(), QStringList());
  EXPECT_EQ(test::FillTree(*db, dbtree::ntFolder).Lines(), QStringList());

  const auto search = [&](const QString& text) {
    const Ref<IPlaylist> result = env.Factory().CreatePlaylist();
    EXPECT_FALSE(db->SearchItems(text, {}, result)->IsActive());
    return Titles(result);
  };
  const QStringList all = search({});
  ASSERT_EQ(all.size(), 30);
  EXPECT_EQ(all.first(), "Song 01");
  EXPECT_EQ(all.mid(28), QStringList({"Spaced", "Waterloo"}));
  // The term stands twice in the statement: artist and title both match.
  EXPECT_EQ(search(QStringLiteral("terl")), QStringList({"Waterloo"}));
  EXPECT_EQ(search(QStringLiteral("blank")), QStringList({"Spaced"}));
  // "_" and "%" keep their meaning in the pattern.
  EXPECT_EQ(search(QStringLiteral("Song 2_")).size(), 10);
  EXPECT_EQ(search(QStringLiteral("nothing")), QStringList());

  const Ref<IPlaylistItem> found = db->ReverseLookup(QStringLiteral("/music/12.mp3"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->GetTitle(), "Waterloo");
  EXPECT_FALSE(db->ReverseLookup(QStringLiteral("/music/elsewhere.mp3")));
}

TEST_F(SAM4Database, APasswordWithQuotesAndSemicolonsLogsInAsGiven) {
  // The server's second login has such a password; it may use the shared test database only.
  const QString password = QStringLiteral("a;b}c{d=e .dsn\"f");
  const TSQLConnectionText text(SQLTableConnectionText(QStringLiteral("MySQL"), QStringLiteral("h:3307"),
                                                       QStringLiteral("db"), QStringLiteral("u"),
                                                       QStringLiteral("\";Database=\"other")));
  EXPECT_EQ(text.Value(u"Password"), "\";Database=\"other");
  EXPECT_EQ(text.Value(u"Database"), "db");
  EXPECT_EQ(text.Value(u"Server"), "h");
  EXPECT_EQ(text.Value(u"Port"), "3307");
  EXPECT_TRUE(SQLTableConnectionText(QStringLiteral("MySQL"), {}, {}, {}, {}).contains(QStringLiteral("Server=\"\";")));

  Make(QStringLiteral("velora_quoted"), password, server.Database)->SetActiveSync();
  const Ref<ISQLResultSet> row =
      db->GetConnection()->PrepareStatement(QStringLiteral("SELECT DATABASE(), CURRENT_USER()"))->ExecuteQueryPrepared();
  ASSERT_TRUE(row->First());
  EXPECT_EQ(row->GetString(1), server.Database);
  EXPECT_TRUE(row->GetString(2).startsWith(QStringLiteral("velora_quoted@")));
}

TEST_F(SAM4Database, ARefusedLoginIsLoggedWithoutThePasswordAndTriedAgain) {
  const QString wrong = QStringLiteral("Wr0ngSecret");
  Make(server.User, wrong, schema)->SetActive(true);
  const QString prefix = "Error connecting to " + db->GetCaption() + ": ";
  const auto errors = [&] { return test::SystemLogLines(env.instance).filter(prefix); };
  // Two rounds of the connect thread, five seconds apart.
  for (int i = 0; i < 1500 && errors().size() < 2; ++i) QThread::msleep(10);
  ASSERT_EQ(errors().size(), 2) << test::SystemLogLines(env.instance).join(u'\n').toStdString();
  for (const QString& line : errors()) EXPECT_FALSE(line.contains(wrong)) << line.toStdString();
  EXPECT_EQ(db->GetState(), TDatabaseState::dsConnecting);
}

// A MariaDB server of the test's own, started by the script that starts the shared one, writing
// every statement it receives to its general query log; stopped when the object goes.
class TLoggingServer {
 public:
  TLoggingServer() {
    // The server runs as another user when the tests run as root: it must reach its folder.
    QFile::setPermissions(fDir.path(),
                          QFile::permissions(fDir.path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELORA_MYSQL_GENERAL_LOG"), QStringLiteral("1"));
    // Apart from the shared server's ports (it moves on to the next free one when taken).
    env.insert(QStringLiteral("VELORA_MYSQL_PORT"), QStringLiteral("33350"));
    const QString out = Run(QStringLiteral("start"), env);
    if (!out.isEmpty()) fText = out.trimmed().split(u'\n').last();
  }
  ~TLoggingServer() { Stop(); }
  TLoggingServer(const TLoggingServer&) = delete;
  TLoggingServer& operator=(const TLoggingServer&) = delete;

  QString Text() const { return fText; }
  void Stop() {
    if (!fText.isEmpty()) Run(QStringLiteral("stop"), QProcessEnvironment::systemEnvironment());
    fText.clear();
  }

  // The log's entries: connection ID, command ("Connect", "Prepare", "Execute", "Query"...) and text.
  struct TEntry {
    QString Connection, Command, Text;
  };
  std::vector<TEntry> Entries() const {
    QFile file(fDir.filePath(QStringLiteral("server/general.log")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.errorString().toStdString();
    // "[yymmdd hh:mm:ss]<tab> id Command<tab>text" (commands such as "Close stmt" hold a blank); a
    // text with line breaks goes on in the next lines.
    static const QRegularExpression entry(
        QStringLiteral("^(?:\\d{6} [\\d:]{8})?\\t\\s*(\\d+) ([A-Za-z]+(?: [A-Za-z]+)*)\\t(.*)$"));
    std::vector<TEntry> entries;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
      const QRegularExpressionMatch m = entry.match(line);
      if (m.hasMatch())
        entries.push_back({m.captured(1), m.captured(2), m.captured(3)});
      else if (!entries.empty() && !line.isEmpty())
        entries.back().Text += u'\n' + line;
    }
    return entries;
  }

 private:
  QString Run(const QString& iCommand, const QProcessEnvironment& iEnv) {
    QProcess script;
    script.setProcessEnvironment(iEnv);
    script.start(QStringLiteral("bash"), {QDir::cleanPath(QString::fromUtf8(test::paths::kSourceDir) +
                                                          QStringLiteral("/../scripts/test-servers/mariadb.sh")),
                                          iCommand, fDir.filePath(QStringLiteral("server"))});
    const bool done = script.waitForFinished(120000);
    const QString out = QString::fromUtf8(script.readAllStandardOutput());
    if (!done || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
      ADD_FAILURE() << "mariadb.sh " << iCommand.toStdString() << " failed: "
                    << QString::fromUtf8(script.readAllStandardError()).toStdString();
      return {};
    }
    return out;
  }

  QTemporaryDir fDir;
  QString fText;
};

class SAM4StatementLog : public SAM4Database {
 protected:
  QString ServerText() override {
    const QString text = logging.Text();
    if (text.isEmpty()) ADD_FAILURE() << "no server of the test's own";
    return text;
  }
  // The server and its data go with the object.
  void TearDown() override {
    db.reset();
    admin.reset();
  }
  TLoggingServer logging;
};

TEST_F(SAM4StatementLog, TheRequestsSendTheirStatementsWithTheValuesBound) {
  // Values that would end a quoted text or a statement, were they pasted into one.
  Run(QStringLiteral("UPDATE %1.songlist SET artist='O''Brien', filename='/music/it''s; x.mp3' WHERE ID=1")
          .arg(schema));
  const QString injection = QStringLiteral("' OR '1'='1");
  Open();
  EXPECT_EQ(db->CreatePlaylistItem(QStringLiteral("12"))->GetTitle(), "Waterloo");
  EXPECT_EQ(test::FillTree(*db, kSAM4Artists).Nodes.size(), 5u);
  EXPECT_EQ(test::FillTree(*db, kSAM4Artist, QStringLiteral("O'Brien")).Lines(), QStringList({"1:Song 01=1"}));
  EXPECT_EQ(test::FillTree(*db, kSAM4Artist, injection).Lines(), QStringList());
  const auto search = [&](const QString& text) {
    const Ref<IPlaylist> result = env.Factory().CreatePlaylist();
    db->SearchItems(text, {}, result);
    return Titles(result);
  };
  EXPECT_EQ(search(QStringLiteral("terl")), QStringList({"Waterloo"}));
  EXPECT_EQ(search(injection), QStringList());
  const Ref<IPlaylistItem> found = db->ReverseLookup(QStringLiteral("/music/it's; x.mp3"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->GetTitle(), "Song 01");
  db.reset();
  logging.Stop();

  // The database's own connection: the one opened on this test's schema.
  const std::vector<TLoggingServer::TEntry> entries = logging.Entries();
  QString connection;
  for (const auto& e : entries)
    if (e.Command == u"Connect" && e.Text.contains(" on " + schema + " ")) connection = e.Connection;
  ASSERT_FALSE(connection.isEmpty()) << "no connection to " << schema.toStdString();
  QStringList prepared, executed, queries;
  for (const auto& e : entries) {
    if (e.Connection != connection) continue;
    if (e.Command == u"Prepare") prepared << e.Text;
    else if (e.Command == u"Execute") executed << e.Text;
    else if (e.Command == u"Query") queries << e.Text;
  }
  // The statements as written, their markers as "?"; ":term", written twice, is two markers.
  const QString item = QStringLiteral("SELECT artist, title, filename, duration, info, xfade FROM songlist WHERE ID=");
  const QString searchText =
      QStringLiteral("SELECT ID FROM songlist WHERE artist LIKE %1 OR title LIKE %1 ORDER BY title, artist");
  const QString songs = QStringLiteral("SELECT ID, title, duration/1000 FROM songlist WHERE artist=%1 ORDER BY title");
  const QString lookUp = QStringLiteral("SELECT ID FROM songlist WHERE filename=");
  const QString marker = QStringLiteral("?");
  prepared.removeDuplicates();
  // The first is the driver's own check, when it connects, that the server prepares statements.
  EXPECT_EQ(prepared, QStringList({QStringLiteral("SELECT ? + ?"), item + marker,
                                   QStringLiteral("SELECT DISTINCT artist FROM songlist ORDER BY artist"),
                                   songs.arg(marker), searchText.arg(marker), lookUp + marker}));
  // Each value reaches the server bound to its marker, as one quoted value.
  EXPECT_EQ(executed, QStringList({item + QStringLiteral("12"),
                                   QStringLiteral("SELECT DISTINCT artist FROM songlist ORDER BY artist"),
                                   songs.arg(QStringLiteral("'O\\'Brien'")),
                                   songs.arg(QStringLiteral("'\\' OR \\'1\\'=\\'1'")),
                                   searchText.arg(QStringLiteral("'%terl%'")), item + QStringLiteral("12"),
                                   searchText.arg(QStringLiteral("'%\\' OR \\'1\\'=\\'1%'")),
                                   lookUp + QStringLiteral("'/music/it\\'s; x.mp3'"), item + QStringLiteral("1")}));
  // No request went as a plain statement: those only set the connection's character set.
  ASSERT_FALSE(queries.isEmpty());
  for (const QString& query : queries) EXPECT_EQ(query, "SET NAMES utf8mb4");
}

}  // namespace
}  // namespace velora
