// The auto importer's monitor on a virtual clock, with real files in watched folders: through the
// network client against a real server slot on loopback (SQLite), and on the local connection
// where the storage's own answers (a skipped file) matter. Passes are run by the test, one at a
// time, so every wait is exact.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <unistd.h>

#include "application/factory.h"
#include "application/factory_class.h"
#include "application/ini_configuration.h"
#include "base/clock.h"
#include "dbserver/db_client.h"
#include "dbserver/db_server_slot.h"
#include "dbserver/rest_test_support.h"
#include "dbserver_ui/db_importer.h"
#include "engine/bass_audio_module.h"
#include "musicdb/db_connection_fixture.h"
#include "window_test_support.h"

namespace velora::test {
namespace {

using namespace std::chrono_literals;

// The audio engine reads the files (their check plays them through the no-audio device).
const TModuleClassList& MonitorModules() {
  // Built on the first call and kept until the program ends, because the fixture is handed the
  // address of this list and not a copy.
  static const TModuleClassList modules{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                        &TBassAudioModule::ModuleClass()};
  return modules;
}

// Base classes are constructed in the order listed, so TClockFirst exists before
// DBConnectionFixture and is destroyed after it. Swapping the two would turn both orders round.
class DBImporterTest : protected dbwindows::TClockFirst, public DBConnectionFixture {
protected:
  DBImporterTest() : DBConnectionFixture(false, &MonitorModules()) {}
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // A skip or a fatal failure in the base SetUp() returns from that function alone, so it has to
    // be checked here before the instance is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(watched.isValid());
    ASSERT_TRUE(other.isValid());
    ASSERT_TRUE(made.isValid());
    // The importer's own module is not in MonitorModules(), so the folder class is registered by
    // hand under its interface ID.
    instance->GetFactory()->RegisterClass(QString::fromLatin1(IDBImporterFolder::IID), CreateAdapter<TDBImporterFolder>(), 0);
    served = Connected();
    folders = CreateObject<TDBImporterFolderList>(Ref<IInstanceData>(instance));
  }
  // The monitor goes first, since it was given both the database connection and the folder list.
  // The client goes before the server it talks to, and the served connection goes last, just
  // before the base class takes its own part down.
  void TearDown() override {
    monitor.reset();
    client.reset();
    slot.reset();
    auth.reset();
    folders.reset();
    served.reset();
    DBConnectionFixture::TearDown();
  }
  // The server on loopback and a client connection with an administrator's token.
  Ref<IMusicDBConnection> Remote() {
    // The slot serves the very connection the tests hold in `served`. What the client uploads can
    // therefore be checked directly through `served` and in the storage directory.
    slot = CreateObject<TDBServerSlot>(Ref<IInstanceData>(instance), std::dynamic_pointer_cast<ILocalDBConnection>(served));
    slot->SetServerMode(smHTTP);
    // Port 0 lets the system pick a free port, so runs side by side do not collide. The real
    // number exists once the server is up and is read back below with ServingPort().
    slot->SetPort(0);
    slot->SetActive(true);
    slot->SetEnabled(true);
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
    // function that returns a connection.
    EXPECT_TRUE(slot->IsServing()) << slot->GetStartError().toStdString();
    auth = std::make_unique<TVeloraAuthManager>(Ref<IInstanceData>(instance), slot->GetScope());
    // The user is created in the same scope as the slot: the manager is made from
    // slot->GetScope(), and its ScopeID() goes into the user's record. The token below is then
    // issued for that user's ID.
    const int id = AddUser(TSimpleAuthManager::CreateDBConnection(auth->DBFile()), QStringLiteral("admin"), QStringLiteral("pw"),
                           auth->ScopeID(), QStringLiteral("{\"UserLevel\":\"Admin\",\"GeneralPermissions\":\"All\"}"));
    QString token, refresh;
    auth->CreateToken(id, token, refresh);
    client = CreateObject<TDBClientDatabase>(Ref<IInstanceData>(instance));
    client->SetHost(QStringLiteral("127.0.0.1"));
    client->SetUseSSL(false);
    client->SetPort(slot->ServingPort());
    client->SetToken(token);
    client->SetDatabaseID(dbid);
    // The client is made active last, after the host, port, token and database ID have been set.
    client->SetActiveSync();
    return client;
  }
  // A null `storage` leaves the folder without import settings of its own; other values switch the
  // override on and set storage and policy. The test is for null and not for empty, so an empty
  // string would still switch the override on.
  Ref<IDBImporterFolder> AddFolder(const QString& path, const QString& storage = QStringLiteral("1"),
                                   TDBOverwritePolicy policy = opRename) {
    auto folder = CreateObject<TDBImporterFolder>(Ref<IInstanceData>(instance));
    folder->SetFolder(path);
    folder->SetDBFolder(QStringLiteral("unsorted"));
    // Narrowed to one task, because a new folder starts with kAllFileImportTasks.
    folder->SetImportTasks({fitDuration});
    if (!storage.isNull()) {
      folder->SetImportSettingsOverride(true);
      folder->GetImportSettings()->SetStorage(storage);
      folder->GetImportSettings()->SetOverwritePolicy(policy);
    }
    // The monitor holds this same list, so a folder added after Watch() is picked up by its next
    // pass. Most tests call the two in that order.
    folders->Add(folder);
    return folder;
  }
  // Can be called again within a test: the new monitor replaces the old one and starts with no
  // rows, while the folder list and the collected log lines carry over.
  void Watch(const Ref<IMusicDBConnection>& database) {
    monitor = std::make_unique<TDBImporterMonitor>(Ref<IInstanceData>(instance), database, folders);
    // Lines without their time stamp; a line without one is kept whole.
    monitor->OnLog = [this](const QString& line) {
      // The lazy part stops at the first digit followed by a colon and a space. In "12:30:05:
      // /in/a.wav: ready, 9 bytes" the colons inside the time have no space after them, so the
      // stamp ends at "05: " and "/in/a.wav: ready, 9 bytes" is captured. "Error writing to log
      // file" starts with no digit and does not match.
      const QRegularExpressionMatch stamped = QRegularExpression(QStringLiteral("^\\d.*?\\d: (.*)$")).match(line);
      log << (stamped.hasMatch() ? stamped.captured(1) : line);
    };
  }
  // A tone made by sox (bytes).
  QByteArray Tone(double seconds = 0.3, int frequency = 440) {
    // The counter gives every tone a file name of its own. The files are made outside the watched
    // folders, so a pass cannot come upon one that sox is still writing.
    const QString path = made.filePath(QStringLiteral("t%1.wav").arg(++made_));
    QProcess sox;
    // 16-bit mono at 44100 Hz: the default 0.3 s is 13230 samples or 26460 bytes of sound plus the
    // WAV header. The length decides the size; another frequency alone changes the content but not
    // the size.
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                      QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), path, QStringLiteral("synth"),
                                      QString::number(seconds), QStringLiteral("sine"), QString::number(frequency)});
    // The limit of 30000 ms is real time, as sox knows nothing of the virtual clock.
    EXPECT_TRUE(sox.waitForFinished(30000)) << "sox did not run (is it installed?)";
    EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }
  static void Write(const QString& path, const QByteArray& bytes, bool append = false) {
    QFile f(path);
    // A failed ASSERT leaves this helper but not the calling test. The file is closed when the
    // helper returns, so the next pass sees the full size.
    ASSERT_TRUE(f.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // Runs passes `step` apart until `seconds` have passed (the first pass at once).
  void PassFor(int seconds, int step = 5) {
    // PassFor(15) runs passes at 0, 5 and 10 s and leaves the clock at 15 s. That is the shortest
    // run in which a new file is found and its size has held for ten seconds, so the third pass
    // also imports it.
    for (int t = 0; t < seconds; t += step) {
      monitor->Pass();
      clock.Advance(std::chrono::seconds(step));
    }
  }
  QStringList Statuses() {
    QStringList texts;
    // Rows come newest first. Paths are relative to `watched`, so a file there shows as its bare
    // name, while one in `other` starts with "../".
    for (const dbimporter::TImportRow& row : monitor->Rows()) texts << QDir(watched.path()).relativeFilePath(row.Filename) + u' ' + row.Status;
    return texts;
  }
  // Sorted by name, so that the tests can compare the whole list, and limited to files directly in
  // the storage root.
  QStringList Storage() { return QDir(storageRoot).entryList(QDir::Files, QDir::Name); }
  QString In(const QString& name) { return watched.filePath(name); }

  QTemporaryDir watched, other, made;
  int made_ = 0;
  Ref<TBaseDBConnection> served;
  Ref<TDBServerSlot> slot;
  std::unique_ptr<TVeloraAuthManager> auth;
  Ref<TDBClientDatabase> client;
  Ref<TDBImporterFolderList> folders;
  std::unique_ptr<TDBImporterMonitor> monitor;
  QStringList log;
};

TEST_P(DBImporterTest, FoldersAreStoredPerDatabaseWithOneKeyPerImportTask) {
  // The null storage leaves the override off, which the check of ImportSettingsOverride below
  // relies on.
  Ref<IDBImporterFolder> folder = AddFolder(QStringLiteral("/in"), QString());
  folder->SetImportTasks({fitVMD, fitDuration});
  Ref<IConfigValues> values = folder->GetConfig();
  EXPECT_EQ(values->ReadString(QStringLiteral("Folder"), {}), QStringLiteral("/in"));
  EXPECT_EQ(values->ReadString(QStringLiteral("DBFolder"), {}), QStringLiteral("unsorted"));
  // Each default passed to ReadOnOff() is the opposite of the expected value, so a missing key
  // fails the check. This also proves that a task that is off, like AutoCue, is written as off and
  // not left out.
  EXPECT_TRUE(values->ReadOnOff(QStringLiteral("VMD"), false));
  EXPECT_TRUE(values->ReadOnOff(QStringLiteral("Duration"), false));
  EXPECT_FALSE(values->ReadOnOff(QStringLiteral("AutoCue"), true));
  EXPECT_FALSE(values->ReadOnOff(QStringLiteral("ImportSettingsOverride"), true));
  // A new folder runs every task.
  EXPECT_EQ(CreateObject<TDBImporterFolder>(Ref<IInstanceData>(instance))->GetImportTasks(), kAllFileImportTasks);

  AddFolder(QStringLiteral("/second"), QStringLiteral("2"), opSkip);
  Ref<IConfiguration> config = instance->GetConfig();
  folders->SaveToConfig(*config, *served);
  EXPECT_EQ(TDBImporterFolderList::ConfigPrefix(*served), QStringLiteral("VeloraDB:%1_Folder").arg(dbid));
  // Both folders' sections begin with the same prefix, which carries the database ID, so one read
  // by prefix returns the two of them.
  Ref<IConfigValuesList> sections = config->ReadMultiSectionValues(kDBImporterCategory, TDBImporterFolderList::ConfigPrefix(*served));
  ASSERT_EQ(sections->GetCount(), 2);
  EXPECT_EQ(sections->GetItem(0)->ReadString(QStringLiteral("Type"), {}), QStringLiteral("Folder"));

  // A fresh list, so that the values checked below can only have come from the configuration.
  auto loaded = CreateObject<TDBImporterFolderList>(Ref<IInstanceData>(instance));
  loaded->LoadFromConfig(*config, *served);
  ASSERT_EQ(loaded->GetCount(), 2);
  EXPECT_EQ(loaded->GetItem(0)->GetImportTasks(), TFileImportTasks({fitVMD, fitDuration}));
  EXPECT_EQ(loaded->GetItem(1)->GetFolder(), QStringLiteral("/second"));
  EXPECT_TRUE(loaded->GetItem(1)->GetImportSettingsOverride());
  EXPECT_EQ(loaded->GetItem(1)->GetImportSettings()->GetStorage(), QStringLiteral("2"));
  EXPECT_EQ(loaded->GetItem(1)->GetImportSettings()->GetOverwritePolicy(), opSkip);
  // Another database has folders of its own.
  Ref<TBaseDBConnection> another = NewConnection(QStringLiteral("{OTHER}"));
  auto none = CreateObject<TDBImporterFolderList>(Ref<IInstanceData>(instance));
  none->LoadFromConfig(*config, *another);
  EXPECT_EQ(none->GetCount(), 0);
}

TEST_P(DBImporterTest, AGrowingFileWaitsUntilItsSizeHoldsThenGoesToTheServerAndItsSourceIsDeleted) {
  // Set up before Watch(), so that the virtual clock is already in place when the monitor is made.
  ScopedClock scoped(clock);
  Watch(Remote());
  AddFolder(watched.path());
  const QByteArray tone = Tone();
  // The first half is written now and tone.mid(half) is appended later, so together they give the
  // complete tone even if its size is odd.
  const qsizetype half = tone.size() / 2;
  Write(In(QStringLiteral("song.wav")), tone.left(half));
  // A side file named after the sound file. It gets no row of its own, but it is deleted along
  // with its sound file after the upload; the unrelated text file is neither listed nor touched.
  Write(In(QStringLiteral("song.wav.vmd")), "<x/>");
  Write(In(QStringLiteral("notes.txt")), "not audio");

  // First pass at 0 s, which finds half the file. The growth is seen by the pass at 5 s, so the
  // ten seconds run from there to 15 s.
  monitor->Pass();
  EXPECT_EQ(Statuses(), QStringList{QStringLiteral("song.wav Waiting...")});
  clock.Advance(5s);
  Write(In(QStringLiteral("song.wav")), tone.mid(half), true);
  monitor->Pass();
  // Ten seconds of a steady size count from the change.
  clock.Advance(5s);
  monitor->Pass();
  // This brings the clock to 14.999 s, which is 9.999 s after the change was seen: one millisecond
  // short.
  clock.Advance(4999ms);
  monitor->Pass();
  EXPECT_EQ(Statuses(), QStringList{QStringLiteral("song.wav Waiting...")});
  EXPECT_TRUE(Storage().isEmpty());
  // Exactly ten seconds now, so the limit itself already counts as steady.
  clock.Advance(1ms);
  monitor->Pass();

  // The pass that finds the file ready also uploads it and deletes the source before it returns,
  // so no further pass or wait is needed.
  const QStringList statuses = Statuses();
  ASSERT_EQ(statuses.size(), 1);
  EXPECT_TRUE(statuses[0].startsWith(QLatin1String("song.wav Done, ID: "))) << statuses[0].toStdString();
  // "song.wav Done, ID: " is 19 characters long: 8 for the name, 1 space and 10 for "Done, ID: ".
  // What follows is the ID.
  const QString id = statuses[0].mid(19);
  EXPECT_FALSE(id.isEmpty());
  EXPECT_EQ(Storage(), QStringList{QStringLiteral("song.wav")});
  EXPECT_FALSE(QFile::exists(In(QStringLiteral("song.wav"))));
  EXPECT_FALSE(QFile::exists(In(QStringLiteral("song.wav.vmd"))));
  EXPECT_TRUE(QFile::exists(In(QStringLiteral("notes.txt"))));
  const QString path = In(QStringLiteral("song.wav"));
  // The whole list is compared, which also shows that passes seeing an unchanged size write no
  // line. The log gives the full path where Statuses() gives the relative one.
  EXPECT_EQ(log, (QStringList{QStringLiteral("%1: discovered, %2 bytes").arg(path).arg(half),
                              QStringLiteral("%1: changed, %2 bytes").arg(path).arg(tone.size()),
                              QStringLiteral("%1: ready, %2 bytes").arg(path).arg(tone.size()),
                              QStringLiteral("%1: uploading: storage 1, filename song.wav, folder unsorted, policy Rename").arg(path),
                              QStringLiteral("%1: done, ID: %2").arg(path, id)}));
  // Read through the served connection and not the client, so the item is known to have reached
  // the server's database.
  Ref<IPlaylistItem> item = served->CreatePlaylistItem(id);
  EXPECT_NEAR(item->GetDuration(), 0.3, 0.01);
  // The result stays in the list after the file is gone.
  monitor->Pass();
  EXPECT_EQ(Statuses(), statuses);
}

TEST_P(DBImporterTest, AFolderWithoutADatabaseFolderTakesTheDatabasesSettingsLocallyAndThroughTheServer) {
  // What the folder form leaves when no database folder is chosen: no folder's settings to ask
  // for, the station's or the database's apply.
  served->SetConfigValue(QStringLiteral("ImportStorage"), QStringLiteral("1"));
  ScopedClock scoped(clock);
  AddFolder(watched.path(), QString())->SetDBFolder(QString());
  // Both connections lead to the same database, so one ImportStorage value and one storage
  // directory serve both rounds.
  const std::pair<const char*, Ref<IMusicDBConnection>> connections[] = {{"local", served}, {"client", Remote()}};
  for (const auto& [name, connection] : connections) {
    SCOPED_TRACE(name);
    // A new monitor for each round starts with an empty list, which is why exactly one row is
    // expected each time.
    Watch(connection);
    // Each round has a file name of its own, so the second round's storage check cannot be met by
    // the first round's file.
    const QString file = QString::fromLatin1(name) + QStringLiteral(".wav");
    Write(In(file), Tone());
    PassFor(15);
    const QStringList statuses = Statuses();
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_TRUE(statuses[0].startsWith(file + QStringLiteral(" Done, ID: "))) << statuses[0].toStdString();
    EXPECT_TRUE(Storage().contains(file));
    EXPECT_FALSE(QFile::exists(In(file)));
  }
}

TEST_P(DBImporterTest, AFailureIsRetriedAMinuteLaterAndAnUndeletableSourceIsNotSentAgain) {
  ScopedClock scoped(clock);
  Watch(Remote());
  // No settings of its own, and the database names no storage: the upload fails.
  AddFolder(watched.path(), QString());
  Write(In(QStringLiteral("late.wav")), Tone());
  // Passes at 0, 5 and 10 s: the upload is tried and fails at 10 s, and its minute ends at 70 s.
  PassFor(15);
  QStringList statuses = Statuses();
  ASSERT_EQ(statuses.size(), 1);
  EXPECT_TRUE(statuses[0].startsWith(QLatin1String("late.wav Error: "))) << statuses[0].toStdString();
  EXPECT_TRUE(log.last().startsWith(In(QStringLiteral("late.wav")) + QStringLiteral(": error: "))) << log.last().toStdString();
  // The cause is mended; the entry waits out its minute, then the file is found again.
  client->SetConfigValue(QStringLiteral("ImportStorage"), QStringLiteral("1"));
  log.clear();
  // Eleven passes, from 15 s to 65 s, all before the minute is over, so neither the row nor the
  // log may change.
  PassFor(55);
  EXPECT_EQ(Statuses(), statuses);
  EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
  // The pass at 70 s drops the failed entry and finds the file anew. Its size then has to hold
  // again, so the upload comes with the pass at 80 s.
  PassFor(15);
  ASSERT_EQ(Statuses().size(), 1);
  EXPECT_TRUE(Statuses()[0].startsWith(QLatin1String("late.wav Done, ID: "))) << Statuses()[0].toStdString();
  // The retry begins with a new discovery and does not go straight to the upload.
  EXPECT_TRUE(log[0].contains(QLatin1String("late.wav: discovered, "))) << log.join(u'\n').toStdString();
  EXPECT_EQ(Storage(), QStringList{QStringLiteral("late.wav")});

  // A source that cannot be deleted after its upload is an error, and is not sent again while
  // it is the same file.
  const QString stuck = In(QStringLiteral("stuck.wav"));
  Write(stuck, Tone(0.3, 880));
  // Removing write permission from a folder does not stop root from deleting in it, so root needs
  // the immutable flag instead. The two ways fail with different error numbers, EPERM and EACCES,
  // which the status check below tells apart.
  const bool root = geteuid() == 0;
  auto lock = [&](bool on) {
    if (root) {
      QProcess chattr;
      chattr.start(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), stuck});
      EXPECT_TRUE(chattr.waitForFinished(10000) && chattr.exitCode() == 0) << chattr.readAllStandardError().toStdString();
    } else {
      // Deleting a file needs write permission on its folder, not on the file. Read and execute
      // stay on, so the monitor can still list the folder and read the file.
      QFile::setPermissions(watched.path(), on ? QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                               : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
  };
  lock(true);
  PassFor(15);
  statuses = Statuses();
  ASSERT_EQ(statuses.size(), 2);
  EXPECT_EQ(statuses[0], QStringLiteral("stuck.wav Error: Unable to delete file, error %1").arg(root ? EPERM : EACCES));
  // Thirty passes, more than twice the retry minute. An ordinary failure would have been tried
  // again by then; a second upload would show as another file in the storage.
  PassFor(150);
  lock(false);
  EXPECT_EQ(Statuses(), statuses);
  EXPECT_EQ(Storage(), (QStringList{QStringLiteral("late.wav"), QStringLiteral("stuck.wav")}));
  // Once it changes it is a new file.
  Write(stuck, "more", true);
  PassFor(15);
  EXPECT_TRUE(Statuses()[0].startsWith(QLatin1String("stuck.wav Done, ID: "))) << Statuses()[0].toStdString();
  // Three files: the second upload of stuck.wav was stored beside the first and did not replace
  // it.
  EXPECT_EQ(Storage().size(), 3);
}

TEST_P(DBImporterTest, SameNamesInTwoFoldersAndNamesDifferingInCaseAreEntriesOfTheirOwnAndASkippedFileWaitsForAChange) {
  ScopedClock scoped(clock);
  // On the local connection, so the status carries the storage's own answer.
  Watch(served);
  AddFolder(watched.path(), QStringLiteral("1"), opSkip);
  AddFolder(other.path(), QStringLiteral("1"), opSkip);
  Write(In(QStringLiteral("a.wav")), Tone());
  // Differs from the file above in case alone, so the test needs a file system that tells the two
  // names apart.
  Write(In(QStringLiteral("A.wav")), Tone(0.3, 660));
  Write(other.filePath(QStringLiteral("a.wav")), Tone(0.3, 880));
  PassFor(15);
  // Newest first: the second folder's file was found last and goes first; the first folder's
  // "a.wav" then finds it in the storage and is skipped, and stays where it is. "A.wav" has an
  // entry of its own (what the storage makes of the name's case is the database's matter).
  QStringList statuses = Statuses();
  ASSERT_EQ(statuses.size(), 3) << statuses.join(u'\n').toStdString();
  // The way from one temporary folder to the other, in the form Statuses() gives it.
  const QString second = QDir(watched.path()).relativeFilePath(other.filePath(QStringLiteral("a.wav")));
  EXPECT_TRUE(statuses[0].startsWith(second + QStringLiteral(" Done, ID: "))) << statuses[0].toStdString();
  EXPECT_TRUE(statuses[1].startsWith(QLatin1String("a.wav Skipped: File already exists in database: "))) << statuses[1].toStdString();
  EXPECT_TRUE(statuses[2].startsWith(QLatin1String("A.wav "))) << statuses[2].toStdString();
  EXPECT_TRUE(Storage().contains(QStringLiteral("a.wav")));
  EXPECT_FALSE(QFile::exists(other.filePath(QStringLiteral("a.wav"))));
  EXPECT_TRUE(QFile::exists(In(QStringLiteral("a.wav"))));
  log.clear();
  // Twenty-four passes over two minutes: a skipped file is not tried again after a minute as a
  // failed one is.
  PassFor(120);
  EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
  // Replaced by another file of that name, it is tried again (and skipped again by this policy).
  Write(In(QStringLiteral("a.wav")), Tone(0.5, 990));
  PassFor(15);
  EXPECT_TRUE(log[0].contains(QLatin1String(": discovered, "))) << log.join(u'\n').toStdString();
  // The log calls a skip an error, while the row's status calls it "Skipped".
  EXPECT_TRUE(log.last().contains(QLatin1String(": error: File already exists in database: "))) << log.last().toStdString();
}

TEST_P(DBImporterTest, AFileTheServerSkipsStaysSkippedUntilItChanges) {
  ScopedClock scoped(clock);
  Watch(Remote());
  AddFolder(watched.path(), QStringLiteral("1"), opSkip);
  AddFolder(other.path(), QStringLiteral("1"), opSkip);
  // Goes in alone and first, so that its name is taken in the storage before the second b.wav
  // appears.
  Write(other.filePath(QStringLiteral("b.wav")), Tone(0.3, 880));
  PassFor(15);
  // The source being gone is the sign that the upload succeeded. Without it the rest of the test
  // would prove nothing.
  ASSERT_FALSE(QFile::exists(other.filePath(QStringLiteral("b.wav"))));
  Write(In(QStringLiteral("b.wav")), Tone());
  log.clear();
  PassFor(15);
  const QStringList statuses = Statuses();
  // The finished row of the first b.wav is still in the list, below the newer one.
  ASSERT_EQ(statuses.size(), 2) << statuses.join(u'\n').toStdString();
  EXPECT_TRUE(statuses[0].startsWith(QLatin1String("b.wav Skipped: File already exists in database: /storages/1/files/b.wav (ID ")))
      << statuses[0].toStdString();
  // Not sent again while it is the same file.
  log.clear();
  // Two minutes, well past the time after which a failure is retried.
  PassFor(120);
  EXPECT_TRUE(log.isEmpty()) << log.join(u'\n').toStdString();
  EXPECT_EQ(Statuses()[0], statuses[0]);
  EXPECT_TRUE(QFile::exists(In(QStringLiteral("b.wav"))));
}

TEST_P(DBImporterTest, ConversionRunsInAPrivateFolderThatIsRemovedAlsoAfterAFailure) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  // Kept to be put back below, because the environment belongs to the whole process and later
  // tests would otherwise get a folder that no longer exists.
  const QByteArray oldTmp = qgetenv("TMPDIR");
  // The fixture's own temporary folders were made before this, so they lie elsewhere. Whatever
  // turns up in `tmp` comes from the code under test, and an empty folder means it cleaned up.
  qputenv("TMPDIR", tmp.path().toUtf8());
  ScopedClock scoped(clock);
  Watch(served);
  Ref<IDBImporterFolder> folder = AddFolder(watched.path());
  // The values are changed outside the settings object and take effect when SetConfig() hands them
  // back.
  Ref<IConfigValues> settings = folder->GetImportSettings()->GetConfig();
  settings->WriteString(QStringLiteral("TranscodeCondition"), QStringLiteral("Always"));
  settings->WriteString(QStringLiteral("TranscodeSettingsAudioFormat"), QStringLiteral("FLAC"));
  folder->GetImportSettings()->SetConfig(settings);
  Write(In(QStringLiteral("x.wav")), Tone(1));
  PassFor(15);
  ASSERT_EQ(Statuses().size(), 1);
  EXPECT_TRUE(Statuses()[0].startsWith(QLatin1String("x.wav Done, ID: "))) << Statuses()[0].toStdString();
  EXPECT_TRUE(log.contains(In(QStringLiteral("x.wav")) + QStringLiteral(": converting"))) << log.join(u'\n').toStdString();
  EXPECT_EQ(Storage(), QStringList{QStringLiteral("x.flac")});
  // Hidden entries are listed too, so a leftover with a leading dot is also noticed.
  EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

  // A storage that does not exist: the upload after the conversion fails.
  folder->GetImportSettings()->SetStorage(QStringLiteral("99"));
  Write(In(QStringLiteral("y.wav")), Tone(1));
  PassFor(15);
  // Restored before the checks. A variable that was not set is unset again and not left behind as
  // an empty one.
  if (oldTmp.isNull()) {
    qunsetenv("TMPDIR");
  } else {
    qputenv("TMPDIR", oldTmp);
  }
  EXPECT_TRUE(Statuses()[0].startsWith(QLatin1String("y.wav Error: "))) << Statuses()[0].toStdString();
  EXPECT_TRUE(log.contains(In(QStringLiteral("y.wav")) + QStringLiteral(": converting"))) << log.join(u'\n').toStdString();
  EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  // A failed import leaves its source in place.
  EXPECT_TRUE(QFile::exists(In(QStringLiteral("y.wav"))));
}

TEST_P(DBImporterTest, TheLogFileFollowsItsDatePlaceholderAndTheListKeepsTwoHundredRows) {
  ScopedClock scoped(clock);
  Watch(served);
  AddFolder(watched.path());
  QTemporaryDir logs;
  ASSERT_TRUE(logs.isValid());
  monitor->SetLogFileName(logs.filePath(QStringLiteral("import-%T{yyyymmdd}.log")));
  // Three-digit names, f000.wav to f204.wav, of one byte each: five more than the list keeps.
  for (int i = 0; i < 205; ++i) Write(In(QStringLiteral("f%1.wav").arg(i, 3, 10, QChar(u'0'))), "x");
  // A single pass, so the files are found and logged but none has held its size long enough to be
  // imported.
  monitor->Pass();
  EXPECT_EQ(monitor->Rows().size(), 200u);
  // Exactly one day, so the date in the log file name changes whatever time the clock started at.
  clock.Advance(24h);
  Write(In(QStringLiteral("f000.wav")), "xy");
  monitor->Pass();
  // With the date written year first, sorting by name is sorting by day: files[0] is the first
  // day's log.
  const QStringList files = QDir(logs.path()).entryList(QDir::Files, QDir::Name);
  ASSERT_EQ(files.size(), 2) << files.join(u',').toStdString();
  QFile first(logs.filePath(files[0])), second(logs.filePath(files[1]));
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  ASSERT_TRUE(second.open(QIODevice::ReadOnly));
  // All 205 discoveries are in the file although the list shows 200 rows, so the cut affects the
  // list and not the log.
  EXPECT_EQ(QString::fromUtf8(first.readAll()).count(QLatin1String(": discovered, 1 bytes\n")), 205);
  const QString next = QString::fromUtf8(second.readAll());
  // Both wordings are accepted, so the test does not depend on whether the entry for f000.wav
  // outlived the cut to 200 rows.
  EXPECT_TRUE(next.contains(QLatin1String("f000.wav: discovered, 2 bytes\n")) || next.contains(QLatin1String("f000.wav: changed, 2 bytes\n")))
      << next.toStdString();
  // A log file that cannot be written is reported beside the line.
  monitor->SetLogFileName(logs.filePath(QStringLiteral("missing/import.log")));
  log.clear();
  Write(In(QStringLiteral("f001.wav")), "xyz");
  monitor->Pass();
  ASSERT_GE(log.size(), 2);
  EXPECT_TRUE(log[1].startsWith(QStringLiteral("Error writing to log file ") + logs.filePath(QStringLiteral("missing/import.log")))) << log[1].toStdString();
}

TEST_P(DBImporterTest, AFolderHoldingMoreFilesThanTheListShowsStillSettlesEveryFile) {
  ScopedClock scoped(clock);
  Watch(served);
  AddFolder(watched.path());
  // More than twice the row limit, so most of the files have no row to be remembered by.
  for (int i = 0; i < 450; ++i) Write(In(QStringLiteral("g%1.wav").arg(i, 3, 10, QChar(u'0'))), "not a sound");
  PassFor(15);
  // Each file is found once and settles once (then fails: it is no sound).
  EXPECT_EQ(log.filter(QStringLiteral(": discovered, ")).size(), 450);
  EXPECT_EQ(log.filter(QStringLiteral(": ready, ")).size(), 450);
  EXPECT_EQ(monitor->Rows().size(), 200u);
}

TEST_P(DBImporterTest, TheMonitorThreadPollsEveryFiveSeconds) {
  ScopedClock scoped(clock);
  Watch(Remote());
  AddFolder(watched.path());
  Write(In(QStringLiteral("song.wav")), Tone());
  // The server may already have threads waiting on this clock, so the monitor's thread is
  // recognised by the count rising above this number.
  const int others = clock.WaiterCount();
  monitor->Start();
  // Once the thread waits, its first pass is over and its five seconds have begun. Advancing
  // earlier would leave it open which passes take place.
  ASSERT_TRUE(clock.WaitForWaiters(others + 1));
  // Three passes 5 s apart see the size hold for 10 s.
  for (int i = 0; i < 2; ++i) {
    clock.Advance(5s);
    // Holds the next step until the woken threads have done their work and the monitor waits
    // again; otherwise two steps could fall into one pass.
    ASSERT_TRUE(WaitFor([&] { return clock.DueAwakeCount() == 0 && clock.WaiterCount() > others; }));
  }
  // Kept in a variable and checked later, so that the thread is stopped in either case before the
  // log is read.
  const bool gone = WaitFor([&] { return !QFile::exists(In(QStringLiteral("song.wav"))); });
  monitor->Stop();
  EXPECT_TRUE(gone) << log.join(u'\n').toStdString();
  EXPECT_EQ(Storage(), QStringList{QStringLiteral("song.wav")});
}

// Runs on the first test dialect alone; the fixture takes the dialect as its parameter.
INSTANTIATE_TEST_SUITE_P(SQLite, DBImporterTest, ::testing::Values(kTestDialects[0]), DialectCaseName);

}  // namespace
}  // namespace velora::test
