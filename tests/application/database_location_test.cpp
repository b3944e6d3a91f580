/*
 * Checks how a "dbserver:" location is turned into an address that can be opened.
 * ResolveDatabaseLocation goes through the database list and asks the members that implement
 * IDBClientDatabase until one of them knows the location. The fake client database answers by
 * pattern matching and counts how often it is asked, while a plain database in the same list must
 * be passed over. The later tests put the file manager on top, first with a list handed to it
 * directly and then inside a complete instance that reads its databases from settings on disk.
 */
#include "application/database_location.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <future>

#include <gtest/gtest.h>

#include "app_test_support.h"
#include "application/database_list.h"
#include "application/factory.h"
#include "application/file_manager.h"
#include "application/ini_configuration.h"
#include "application/instance_data.h"
#include "framework/class_attributes.h"
#include "framework/config_string_list.h"

namespace velora {
namespace {

// A database kind that names its files "dbserver:<ID>:<storage>:<path>" and serves them under
// "<Base>/storages/<storage>/files/<path>"; with "Client=off" it is an ordinary database.
class TTestClientDatabase final : public TConfigObject, public virtual IDatabase, public virtual IDBClientDatabase {
public:
  explicit TTestClientDatabase(Ref<IInstanceData> instance) : TConfigObject(std::move(instance)) {}
  ~TTestClientDatabase() override { StopBeforeDestruction(); }

  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestClientDatabase>(
        {ClassIDAttribute("TestClientDatabase"), ClassDescriptionAttribute("Test client database")});
    return info;
  }
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TTestClientDatabase>(
        &TConfigObject::PersistentClass(), [](TFieldTable<TTestClientDatabase>& f) {
          f.String(QStringLiteral("UniqueID"), &TTestClientDatabase::fUniqueID);
          f.String(QStringLiteral("Base"), &TTestClientDatabase::fBase);
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }
  QString GetUniqueID() override { return GetLocked(fUniqueID); }
  // Does nothing, as resolving a location here needs no connection.
  void SetActiveSync() override {}

  // The ID is escaped so that it is matched literally. The storage is the shortest text up to the
  // next colon, and the path is all that follows, spaces and further colons included. For ID
  // "music", "dbserver:music:main:Pop/a b.mp3" gives storage "main" and path "Pop/a b.mp3". When
  // the pattern does not match, oURL is left as it was.
  bool ResolveDBUrl(const QString& iURL, QString& oURL) override {
    // Counted before the match, so questions this database cannot answer count too.
    ++asked;
    if (onResolve) onResolve();
    const QRegularExpression pattern(
        QStringLiteral("^dbserver:%1:(\\S+?):(.*)$").arg(QRegularExpression::escape(GetUniqueID())),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(iURL);
    if (!match.hasMatch()) return false;
    // Both values go into one arg call, which replaces the markers in a single pass. With two
    // chained calls, a "%2" inside the storage name would be replaced as well.
    oURL = GetLocked(fBase) + QStringLiteral("/storages/%1/files/%2").arg(match.captured(1), match.captured(2));
    return true;
  }
  bool GetFileDate(const QString&, TDateTime&) override { return false; }

  int asked = 0;
  // Runs on the asking thread in the middle of ResolveDBUrl, which lets a test look at the list's
  // lock at that moment. Empty means no hook.
  std::function<void()> onResolve;

private:
  QString fUniqueID, fBase;
};

// An ordinary database of the same list: it is skipped.
class TPlainDatabase final : public TConfigObject, public virtual IDatabase {
public:
  explicit TPlainDatabase(Ref<IInstanceData> instance) : TConfigObject(std::move(instance)) {}
  ~TPlainDatabase() override { StopBeforeDestruction(); }
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TPlainDatabase>({ClassIDAttribute("TestPlainDatabase")});
    return info;
  }
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }
  // The same ID as a client database in the first test, so this object can only be passed over for
  // lacking IDBClientDatabase, not because its ID differs.
  QString GetUniqueID() override { return QStringLiteral("music"); }
  void SetActiveSync() override {}
};

using test::ConfigEntries;

class DatabaseLocationTest : public ::testing::Test {
protected:
  // Both kinds are registered under the same interface, and the "Type" of an entry picks one of
  // them by its class ID.
  void SetUp() override {
    env_.instance->Factory().RegisterClass(QString::fromLatin1(IDatabase::IID), CreateAdapter<TTestClientDatabase>(), 0);
    env_.instance->Factory().RegisterClass(QString::fromLatin1(IDatabase::IID), CreateAdapter<TPlainDatabase>(), 0);
  }
  Ref<TDatabaseList> NewList(std::initializer_list<QStringList> entries) {
    auto list = CreateObject<TDatabaseList>(env_.instance);
    list->SetConfig(ConfigEntries(entries));
    return list;
  }
  static TTestClientDatabase& Client(IDatabaseList& list, int index) {
    return dynamic_cast<TTestClientDatabase&>(*list.GetItem(index));
  }

  test::TAppTestEnvironment env_;
};

TEST_F(DatabaseLocationTest, FirstClientDatabaseThatKnowsTheLocationWins) {
  // The plain database stands first, so the search has to get past it. Two client databases share
  // the ID "music" with different bases, which makes the winner visible in the address.
  auto list = NewList({{"Type=TestPlainDatabase"},
                       {"Type=TestClientDatabase", "UniqueID=news", "Base=https://news.example"},
                       {"Type=TestClientDatabase", "UniqueID=music", "Base=https://music.example"},
                       {"Type=TestClientDatabase", "UniqueID=music", "Base=https://second.example"}});
  ASSERT_EQ(list->GetCount(), 4);
  struct Case {
    QString location;
    bool resolved;
    QString url;
  } cases[] = {
      {"dbserver:music:main:Pop/a b.mp3", true, "https://music.example/storages/main/files/Pop/a b.mp3"},
      {"DBSERVER:NEWS:archive:x.wav", true, "https://news.example/storages/archive/files/x.wav"},
      {"dbserver:sports:main:x.mp3", false, ""},
      {"/media/x.mp3", false, ""},
  };
  for (const Case& c : cases) {
    // Starts with old text to show that a failed search empties the result instead of leaving it.
    QString url = QStringLiteral("left from before");
    EXPECT_EQ(ResolveDatabaseLocation(*list, c.location, url), c.resolved) << c.location.toStdString();
    EXPECT_EQ(url, c.url) << c.location.toStdString();
  }
  // The first location is answered by member 2 and the second by member 1. Only "sports" and the
  // plain path get as far as member 3, which makes two.
  EXPECT_EQ(Client(*list, 3).asked, 2);  // only asked when none before it knew the location
}

TEST_F(DatabaseLocationTest, DatabasesAreAskedUnderTheListsReadLock) {
  auto list = NewList({{"Type=TestClientDatabase", "UniqueID=music", "Base=/srv"}});
  // Starts as false, so the test also fails if the hook is never called.
  bool listBusy = false;
  Client(*list, 0).onResolve = [&] {
    // Another thread cannot change the list while it is being asked.
    listBusy = !std::async(std::launch::async, [&] {
                  // The attempt gives up after its timeout instead of waiting for good, because
                  // the thread that holds the lock is itself waiting for this result. If the
                  // update is granted, it has to be ended again.
                  if (!list->BeginUpdateWithTimeout(50)) return false;
                  list->EndUpdate();
                  return true;
                }).get();
  };
  QString url;
  EXPECT_TRUE(ResolveDatabaseLocation(*list, "dbserver:music:s:x", url));
  EXPECT_TRUE(listBusy);
  // The hook refers to local variables of this test, so it is removed before they go out of scope.
  Client(*list, 0).onResolve = nullptr;
}

// The file manager opens a database server's file under the address the database gave it, so a
// request by either name shares one file data.
TEST_F(DatabaseLocationTest, FileManagerOpensDatabaseServerFilesUnderTheirAddress) {
  QTemporaryDir server;
  // The folders follow the layout that ResolveDBUrl builds, with the temporary folder as the base,
  // so the resolved address is the path of a real file.
  ASSERT_TRUE(QDir(server.path()).mkpath("storages/main/files/Pop"));
  QFile file(server.path() + "/storages/main/files/Pop/song.mp3");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("ID3 song");
  file.close();
  auto list = NewList({{"Type=TestClientDatabase", "UniqueID=music", "Base=" + server.path()},
                       {"Type=TestClientDatabase", "UniqueID=loop", "Base=dbserver:loop:main:"}});
  TFileManagerContext context;
  context.Databases = std::static_pointer_cast<IDatabaseList>(list);
  Ref<IFileManager> manager = CreateFileManager(env_.instance, context);
  // The first file data is still held during the next request, so that request can be given the
  // same object.
  Ref<IFileData> data = manager->CreateFileDataForFile("dbserver:music:main:Pop/song.mp3");
  EXPECT_EQ(data->GetSize(), 8);
  EXPECT_EQ(manager->CreateFileDataForFile(file.fileName()), data);
  EXPECT_EQ(std::dynamic_pointer_cast<TFileManagerFileData>(data)->GetURL(), file.fileName());
  // An unknown database, and a server address that leads back to a database-server file.
  for (const QString& location : {QStringLiteral("dbserver:ads:main:spot.mp3"), QStringLiteral("dbserver:loop:main:x.mp3")}) {
    try {
      manager->CreateFileDataForFile(location);
      ADD_FAILURE() << "resolved " << location.toStdString();
    } catch (const EMessage& error) {
      // The message names the location that was asked for, not the address it resolved to.
      EXPECT_EQ(error.Message(), "Cannot resolve URL: " + location);
    }
  }
}

// The running instance hands its database list to its file manager: a storage file of a client
// database configured for the instance opens through the instance's own file manager.
TEST(DatabaseLocationInInstance, InstanceResolvesAndOpensDatabaseServerFiles) {
  // Both folders are declared before the instance, so they are destroyed after it and their files
  // stay in place while it exists.
  QTemporaryDir root;
  QTemporaryDir server;
  ASSERT_TRUE(QDir(server.path()).mkpath("storages/jingles/files"));
  QFile file(server.path() + "/storages/jingles/files/id.wav");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("RIFF jingle");
  file.close();
  const QString config = root.path() + "/config";
  // Set before the instance is created, so that it finds its settings in the temporary folder.
  ForceConfigFolder(config);
  {
    // The settings object lives only in this block and is released before the instance is created
    // on the same folder.
    Ref<IConfiguration> settings = CreateIniFileConfiguration(config + "/");
    settings->WriteString(ccDatabase, "Database0", "Type", "TestClientDatabase");
    settings->WriteString(ccDatabase, "Database0", "UniqueID", "station");
    settings->WriteString(ccDatabase, "Database0", "Base", server.path());
  }
  Ref<TInstanceData> instance = TInstanceData::Create(root.path() + "/");
  // Comes between Create and Initialize: the type named in the settings must be known by the time
  // the configured databases are built.
  instance->GetFactory()->RegisterClass(QString::fromLatin1(IDatabase::IID), CreateAdapter<TTestClientDatabase>(), 0);
  instance->Initialize();
  QString url;
  EXPECT_TRUE(ResolveDatabaseLocation(instance, "dbserver:station:jingles:id.wav", url));
  EXPECT_EQ(url, file.fileName());
  // Reuses the variable that still holds the address just found, so the next check shows that it
  // was cleared.
  EXPECT_FALSE(ResolveDatabaseLocation(instance, "dbserver:other:jingles:id.wav", url));
  EXPECT_TRUE(url.isEmpty());
  Ref<IFileData> data = instance->GetFileManager()->CreateFileDataForFile("dbserver:station:jingles:id.wav");
  EXPECT_EQ(data->GetSize(), 11);
  // Lets go of the file data before the instance that supplied it is finalized.
  data.reset();
  instance->Finalize();
}

}  // namespace
}  // namespace velora
