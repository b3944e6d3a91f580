#include "application/file_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app_test_support.h"
#include "application/file_manager_http.h"
#include "application/file_manager_local.h"
#include "application/ini_configuration.h"
#include "application/net_clients.h"
#include "framework/core_test_support.h"
#include "framework/system_helpers.h"
#include "file_manager_fixtures.h"
#include "net_peers.h"

namespace velora {
namespace {

using test::PumpUntil;
using test::ReadWhole;
using test::TPythonPeer;

QByteArray Pattern(int size, int seed) {
  QByteArray data(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) data[i] = char((i * 31 + seed + i / 4096) & 0xff);
  return data;
}


// Overwrites the bytes in place (same file, same size), as an editor saving over a file would.
bool OverwriteInPlace(const QString& path, const QByteArray& data) {
  QFile file(path);
  return file.open(QIODevice::ReadWrite) && file.write(data) == data.size();
}


// The instance's side of the file manager for the tests: a configuration in a private folder
// and temporary names in a folder of their own, each name recorded.
class FileManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("temp")));
    ASSERT_TRUE(QDir(root_.path()).mkpath(QStringLiteral("media")));
    config_ = CreateIniFileConfiguration(root_.path() + QStringLiteral("/config/"));
  }
  Ref<IFileManager> NewManager() {
    TFileManagerContext context;
    context.Configuration = config_;
    context.GetTempFilename = [this](const QString& extension) {
      std::lock_guard lock(namesMutex_);
      const QString name = tempFolder_ + QStringLiteral("/Velora-%1%2").arg(names_.size()).arg(extension);
      names_ << name;
      return name;
    };
    return CreateFileManager(env_.instance, std::move(context));
  }
  QStringList TempNames() {
    std::lock_guard lock(namesMutex_);
    return names_;
  }
  QString Media(const QString& name) const { return root_.path() + QStringLiteral("/media/") + name; }
  static Ref<IFileData> Child(const Ref<IFileData>& data) {
    auto wrapper = std::dynamic_pointer_cast<TFileManagerFileData>(data);
    return wrapper ? wrapper->GetChildFileData() : nullptr;
  }
  void WriteFileManagement(const QString& key, const QString& value) {
    config_->WriteString(ccMain, QStringLiteral("FileManagement"), key, value);
  }

  test::TAppTestEnvironment env_;
  test::TErrorCapture errors_;
  QTemporaryDir root_;
  QString tempFolder_ = root_.path() + QStringLiteral("/temp");
  Ref<IConfiguration> config_;
  std::mutex namesMutex_;
  QStringList names_;
};

TEST_F(FileManagerTest, SettingsAreReadOnceFromTheFileManagementSection) {
  {
    Ref<IFileManager> defaults = NewManager();
    EXPECT_TRUE(defaults->GetEnabled());
    EXPECT_TRUE(defaults->GetOptions() == TFileManagementOptions{fmoCacheNetworkFiles});
    EXPECT_EQ(defaults->GetMemoryFileLimit(), 0);
  }
  WriteFileManagement("Enabled", "off");
  WriteFileManagement("CacheNetworkFiles", "off");
  WriteFileManagement("CacheAllFiles", "on");
  WriteFileManagement("LockFiles", "on");
  WriteFileManagement("MemoryFileLimit", "2048");
  Ref<IFileManager> manager = NewManager();
  EXPECT_FALSE(manager->GetEnabled());
  EXPECT_TRUE(manager->GetOptions() == (TFileManagementOptions{fmoCacheAllFiles, fmoLockFiles}));
  EXPECT_EQ(manager->GetMemoryFileLimit(), 2048);
  WriteFileManagement("MemoryFileLimit", "1");  // read once: a later change is not seen
  EXPECT_EQ(manager->GetMemoryFileLimit(), 2048);
  manager->SetMemoryFileLimit(64);
  manager->SetOptions({});
  manager->SetEnabled(true);
  EXPECT_EQ(manager->GetMemoryFileLimit(), 64);
  EXPECT_TRUE(manager->GetOptions().IsEmpty());
  EXPECT_TRUE(manager->GetEnabled());
  EXPECT_EQ(TEnum<TFileManagementOption>::Captions(),
            QStringList({"Cache network files", "Cache all files", "Write-protect files during playback"}));
}

TEST_F(FileManagerTest, OneFileDataPerLocatorWhileItLives) {
  const QByteArray bytes = Pattern(100000, 1);
  ASSERT_TRUE(test::WriteFileBytes(Media("a.wav"), bytes));
  Ref<IFileManager> manager = NewManager();
  Ref<IFileData> first = manager->CreateFileDataForFile(Media("a.wav"));
  Ref<IFileData> second = manager->CreateFileDataForFile(Media("a.wav"));
  EXPECT_EQ(first, second);
  // Another file manager of the process shares the same registry.
  EXPECT_EQ(NewManager()->CreateFileDataForFile(Media("a.wav")), first);
  // The same file under another spelling is another locator.
  Ref<IFileData> other = manager->CreateFileDataForFile(root_.path() + QStringLiteral("/media/./a.wav"));
  EXPECT_NE(other, first);
  EXPECT_EQ(ReadWhole(*other, other->GetSize()), bytes);
  EXPECT_EQ(first->GetSize(), 100000);
  EXPECT_EQ(first->GetDownloadPosition(), 100000);
  EXPECT_FALSE(first->IsIncomplete());
  EXPECT_EQ(ReadWhole(*first, first->GetSize()), bytes);

  std::weak_ptr<IFileData> gone = first;
  first.reset();
  second.reset();
  EXPECT_TRUE(gone.expired());
  Ref<IFileData> fresh = manager->CreateFileDataForFile(Media("a.wav"));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(ReadWhole(*fresh, fresh->GetSize()), bytes);
}

TEST_F(FileManagerTest, ErrorsOfLocatorsThatCannotBeServed) {
  Ref<IFileManager> manager = NewManager();
  struct Case {
    QString locator;
    QString message;
  } cases[] = {
      {"ram:jingle", "Cannot access RAM data from here."},
      {"RAM:Recording 1", "Cannot access RAM data from here."},
      {"", "No filename given"},
      {"dbserver:music:main:a/b.mp3", "Cannot resolve URL: dbserver:music:main:a/b.mp3"},
      // Not one of the recognised beginnings: a local path, which does not exist.
      {"gopher://127.0.0.1/x.mp3", "Cannot open file \"gopher://127.0.0.1/x.mp3\". "},
      {Media("missing.wav"), QStringLiteral("Cannot open file \"%1\". ").arg(Media("missing.wav"))},
      {root_.path(), QStringLiteral("Cannot open file \"%1\". ").arg(root_.path())},
  };
  for (const Case& c : cases) {
    try {
      manager->CreateFileDataForFile(c.locator);
      ADD_FAILURE() << "no error for " << c.locator.toStdString();
    } catch (const Exception& error) {
      EXPECT_TRUE(error.Message().startsWith(c.message)) << error.Message().toStdString();
    }
  }
  // A failed request leaves nothing behind: once the file is there, it opens.
  ASSERT_TRUE(test::WriteFileBytes(Media("missing.wav"), "now here"));
  EXPECT_EQ(manager->CreateFileDataForFile(Media("missing.wav"))->GetSize(), 8);
}

// How a local file is held: copied to memory up to the limit, to a temporary file under the cache
// options, or read where it lies; a finished copy no longer depends on the source file.
TEST_F(FileManagerTest, LocalFilesAreCopiedByLimitAndOptions) {
  struct Case {
    const char* name;
    int size;
    int limit;
    TFileManagementOptions options;
    TFileCopyKind expected;
  } cases[] = {
      {"small.wav", 1 << 20, 2048, {}, fckMemory},
      {"big.wav", 3 << 20, 2048, {}, fckNone},
      {"big-cached.wav", 3 << 20, 2048, {fmoCacheAllFiles}, fckTempFile},
      {"local-not-network.wav", 1 << 20, 0, {fmoCacheNetworkFiles}, fckNone},
      {"locked.mp2", 200000, 0, {fmoCacheAllFiles, fmoLockFiles}, fckTempFile},
      {"noextension", 200000, 0, {fmoCacheAllFiles}, fckTempFile},
  };
  Ref<IFileManager> manager = NewManager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Media(c.name);
    const QByteArray original = Pattern(c.size, 3);
    ASSERT_TRUE(test::WriteFileBytes(path, original));
    manager->SetMemoryFileLimit(c.limit);
    manager->SetOptions(c.options);
    const int namesBefore = int(TempNames().size());
    Ref<IFileData> data = manager->CreateFileDataForFile(path);
    auto cached = std::dynamic_pointer_cast<TCachedFileData>(Child(data));
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(data->GetSize(), c.size);
    if (c.expected != fckNone) {
      ASSERT_TRUE(PumpUntil([&] { return cached->IsReadingCopy(); }));
      EXPECT_EQ(cached->IsSourceOpen(), c.options.Contains(fmoLockFiles));
    }
    const QString temp = cached->GetTempFilename();
    if (c.expected == fckTempFile) {
      ASSERT_EQ(TempNames().size(), namesBefore + 1);
      EXPECT_EQ(temp, TempNames().last());
      const QString suffix = QFileInfo(path).suffix();
      EXPECT_TRUE(temp.endsWith(suffix.isEmpty() ? QStringLiteral(".tmp") : "." + suffix)) << temp.toStdString();
      EXPECT_TRUE(QFileInfo(temp).isFile());
      EXPECT_EQ(QFileInfo(temp).size(), c.size);
      EXPECT_EQ(QFile(temp).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    } else {
      EXPECT_TRUE(temp.isEmpty());
      EXPECT_EQ(TempNames().size(), namesBefore);
    }
    // The source changes in place: a copy keeps what was opened, a file read in place shows it.
    const QByteArray changed = Pattern(c.size, 99);
    ASSERT_TRUE(OverwriteInPlace(path, changed));
    EXPECT_EQ(ReadWhole(*data, c.size), c.expected == fckNone ? changed : original);
    cached.reset();
    data.reset();
    if (!temp.isEmpty()) { EXPECT_FALSE(QFileInfo::exists(temp)) << "temporary copy left behind"; }
  }
  EXPECT_TRUE(errors_.Lines().isEmpty()) << errors_.Lines().join("\n").toStdString();
}

TEST_F(FileManagerTest, FailedCopyIsLoggedAndTheSourceIsRead) {
  const QByteArray bytes = Pattern(300000, 5);
  ASSERT_TRUE(test::WriteFileBytes(Media("copy-fails.wav"), bytes));
  tempFolder_ = root_.path() + QStringLiteral("/no-such-folder");
  Ref<IFileManager> manager = NewManager();
  manager->SetOptions({fmoCacheAllFiles});
  Ref<IFileData> data = manager->CreateFileDataForFile(Media("copy-fails.wav"));
  ASSERT_TRUE(PumpUntil([&] { return !errors_.Lines().isEmpty(); }));
  const QString line = errors_.Lines().value(0);
  EXPECT_TRUE(line.startsWith(QStringLiteral("Error caching %1: Cannot open file \"%2").arg(Media("copy-fails.wav"), tempFolder_)))
      << line.toStdString();
  auto cached = std::dynamic_pointer_cast<TCachedFileData>(Child(data));
  EXPECT_FALSE(cached->IsReadingCopy());
  EXPECT_EQ(ReadWhole(*data, data->GetSize()), bytes);
}

// Write protection during playback: on Linux the file is held with a shared lock, so a writer
// that takes the exclusive lock first (as cooperating editors and tag writers do) is refused.
TEST_F(FileManagerTest, LockedFilesRefuseLockingWritersWhileHeld) {
  ASSERT_TRUE(test::WriteFileBytes(Media("on-air.wav"), Pattern(50000, 2)));
  auto writerCanLock = [&] {
    const int fd = ::open(QFile::encodeName(Media("on-air.wav")).constData(), O_RDWR | O_CLOEXEC);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return locked;
  };
  Ref<IFileManager> manager = NewManager();
  manager->SetOptions({fmoLockFiles});
  Ref<IFileData> data = manager->CreateFileDataForFile(Media("on-air.wav"));
  EXPECT_FALSE(writerCanLock());
  data.reset();
  EXPECT_TRUE(writerCanLock());
  manager->SetOptions({});
  data = manager->CreateFileDataForFile(Media("on-air.wav"));
  EXPECT_TRUE(writerCanLock());
}

// Readers on many threads share one file data without a shared position.
TEST_F(FileManagerTest, ConcurrentReadersOfOneFileData) {
  const QByteArray bytes = Pattern(2 << 20, 7);
  ASSERT_TRUE(test::WriteFileBytes(Media("shared.wav"), bytes));
  Ref<IFileManager> manager = NewManager();
  manager->SetOptions({fmoCacheAllFiles});  // readers move from the source to the copy meanwhile
  std::vector<std::future<bool>> readers;
  for (int t = 0; t < 4; ++t) {
    readers.push_back(std::async(std::launch::async, [&, t] {
      Ref<IFileData> data = manager->CreateFileDataForFile(Media("shared.wav"));
      for (int round = 0; round < 200; ++round) {
        const int64_t offset = (int64_t(round) * 7919 + t * 104729) % (bytes.size() - 5000);
        char buffer[5000];
        if (data->Read(offset, buffer, 5000) != 5000) return false;
        if (QByteArray(buffer, 5000) != bytes.mid(int(offset), 5000)) return false;
      }
      return true;
    }));
  }
  for (auto& reader : readers) EXPECT_TRUE(reader.get());
}

// Requests and releases racing on one locator: a file data whose last holder is letting go is
// never handed out again, and its successor stays in the registry for everybody else.
TEST_F(FileManagerTest, RequestsRacingWithReleasesOfTheSameLocator) {
  ASSERT_TRUE(test::WriteFileBytes(Media("race.wav"), "race"));
  Ref<IFileManager> manager = NewManager();
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300 && !failed; ++i) {
        Ref<IFileData> data = manager->CreateFileDataForFile(Media("race.wav"));
        char bytes[4];
        if (data->Read(0, bytes, 4) != 4 || QByteArray(bytes, 4) != "race") failed = true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(failed);
  Ref<IFileData> first = manager->CreateFileDataForFile(Media("race.wav"));
  EXPECT_EQ(manager->CreateFileDataForFile(Media("race.wav")), first);
}

}  // namespace
}  // namespace velora
