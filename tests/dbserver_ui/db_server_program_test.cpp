// The database server role as the real program on a studio fixture: a termination signal (a
// service manager's stop) ends it promptly, with exit code 0 and its settings kept, also while a
// client uploads at a slow pace.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "common/test_paths.h"
#include "dbserver/auth_manager.h"
#include "dbserver/rest_test_support.h"
#include "framework/core_test_support.h"
#include "studio_fixture.h"

namespace velora::test {
namespace {

// A loopback port that nothing listens on just now.
int FreePort() {
  // Failed steps are reported through the return value: if bind or getsockname fails, port stays
  // 0, which the caller rules out with its check for a port above 0.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // The address was zeroed and its port left at 0, so bind lets the system pick an unused port.
  // Only getsockname reveals which one, and ntohs turns it from network into host byte order.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// A file that can't be opened reads as an empty string, so a missing file shows up in the caller's
// check of the content and not here.
QString ReadText(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The settings and the user must be on disk before the program starts, because it runs as a
// separate process and shares nothing with the test but the folder and the port.
TEST(DBServerProgram, ATerminationSignalEndsItWhileAnUploadArrives) {
  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("studio"));
  TStudioFixtureOptions options;
  options.Playlists = 1;
  options.PlayersPerPlaylist = 1;
  options.ItemsPerDefaultPlaylist = 1;
  options.AudioFiles = 1;
  options.AudioSeconds = 1;
  options.MusicDB = QStringLiteral("sqlite");
  options.MusicDBHours = 1;
  options.MusicDBItemsPerHour = 1;
  MakeStudioFixture(root, options);
  const QString config = root + QStringLiteral("/config/");
  // The capture keeps the braces: a line DatabaseID={AB-1} yields {AB-1}, the form used below in
  // the section name and in the scope name.
  const QString databaseID =
      QRegularExpression(QStringLiteral("DatabaseID=(\\{[^}]+\\})")).match(ReadText(config + QStringLiteral("database.ini"))).captured(1);
  ASSERT_FALSE(databaseID.isEmpty());

  // The server on a free port of its own, over HTTP from loopback, and a user who may upload.
  const int port = FreePort();
  ASSERT_GT(port, 0);
  {
    // WriteOnly truncates, so this section is all that dbserver.ini holds afterwards. The inner
    // block closes the file, which flushes it before the program reads it.
    QFile settings(config + QStringLiteral("dbserver.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("[Database VeloraDB:%1]\nEnabled=on\nServerMode=HTTP\nPort=%2\n").arg(databaseID).arg(port).toUtf8());
  }
  {
    const QString scope = QStringLiteral("DBServer_VeloraDB:") + databaseID;
    // Constructing the manager comes before the query, which expects to find a row for this scope
    // in auth_scopes. Both the manager and the connection go away at the end of the block, before
    // the server opens the same file.
    TSimpleAuthManager store(config + QStringLiteral("auth.db"), scope);
    Ref<ISQLConnection> c = TSimpleAuthManager::CreateDBConnection(config + QStringLiteral("auth.db"));
    auto id = c->PrepareStatement(QStringLiteral("SELECT id FROM auth_scopes WHERE name=:n"));
    id->SetStringByName(QStringLiteral("n"), scope);
    auto rows = id->ExecuteQueryPrepared();
    ASSERT_TRUE(rows->Next());
    AddUser(c, QStringLiteral("anna"), QStringLiteral("pw"), int(rows->GetInt(1)),
            QStringLiteral("{\"UserLevel\":\"Admin\",\"GeneralPermissions\":\"All\"}"));
  }

  QProcess program;
  // The program inherits the test's environment, except that it draws without a display and keeps
  // its runtime and data files inside the temporary folder.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
  environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("xdg")));
  program.setProcessEnvironment(environment);
  program.start(QString::fromUtf8(paths::kProgram), {QStringLiteral("-rootfolder"), root, QStringLiteral("-mode"), QStringLiteral("dbserver")});
  ASSERT_TRUE(program.waitForStarted());
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
  // A 200 needs the port, the scope and the user's password to be right together. The second
  // condition stops the polling as soon as the program has ended, and the assertion after it then
  // prints what it wrote to standard error.
  ASSERT_TRUE(PumpUntil([&] {
    return Curl({QStringLiteral("-u"), QStringLiteral("anna:pw"), base + QStringLiteral("/api/v1/stations")}).Status == 200 ||
           program.state() == QProcess::NotRunning;
  }));
  ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();

  // 4 MB at 20 KB/s: minutes.
  const QString file = dir.filePath(QStringLiteral("up.mp3"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Resizing gives the file its length without writing content. curl's 20K means 20480 bytes a
    // second, so 4194304 bytes take about 205 seconds, far beyond the 30 seconds allowed for the
    // stop.
    ASSERT_TRUE(f.resize(4 * 1024 * 1024));
  }
  QProcess upload;
  upload.start(QStringLiteral("curl"), {QStringLiteral("-sv"), QStringLiteral("--limit-rate"), QStringLiteral("20K"), QStringLiteral("-u"),
                                        QStringLiteral("anna:pw"), QStringLiteral("-F"), QStringLiteral("file=@") + file, QStringLiteral("-F"),
                                        QStringLiteral("filename=up.mp3"), base + QStringLiteral("/api/v1/storages/1/files")});
  QByteArray trace;
  // The signal must arrive during the transfer, or the test would only stop an idle server. The
  // pieces are collected in trace because the marker may be split between two reads.
  ASSERT_TRUE(PumpUntil([&] {
    trace += upload.readAllStandardError();
    return trace.contains("bytes data]");
  })) << trace.toStdString();

  ::kill(pid_t(program.processId()), SIGTERM);
  const bool ended = program.waitForFinished(30000);
  EXPECT_TRUE(ended) << "the program waited for the upload";
  // Ending curl drops its connection, so a program that was waiting for the upload can finish. The
  // exit status and code below are then read from a process that has ended.
  if (!ended) {
    upload.kill();
    program.waitForFinished(-1);
  }
  // A process ended by the signal's default action would report CrashExit, so NormalExit shows
  // that the program handled SIGTERM itself.
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  upload.kill();
  upload.waitForFinished();
  // The server's settings were stored as on a close by hand: it starts again enabled.
  EXPECT_TRUE(ReadText(config + QStringLiteral("dbserver.ini")).contains(QLatin1String("Enabled=on")));
}

}  // namespace
}  // namespace velora::test
