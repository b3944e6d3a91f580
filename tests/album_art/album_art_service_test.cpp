// The album-art cache over its SQLite file and the two file readers: ID3v2 pictures of MP3 files
// in type order, the cover atom of M4A files (and atom sizes that cannot be right), the cache's
// validity by file time, pruning, and locations that are no local files.
#include <gtest/gtest.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "application/logger.h"
#include "audiolib/fixtures.h"
#include "engine/tags/album_art_service.h"
#include "editors/editors_test_support.h"
#include "framework/sql_access.h"
#include "model/peak_data_service.h"
#include "album_art/mp4_fixture.h"

using namespace velora;

namespace {

namespace fx = velora::audio::fixtures;

// A sine as MP3 (lame); a missing encoder skips, and fails under VELORA_TEST_REQUIRE_ALL.
#define VELORA_REQUIRE_LAME()                                                      \
  do {                                                                             \
    if (!fx::HaveProgram("lame")) GTEST_SKIP() << "lame missing";                  \
  } while (0)

struct TArtFixture {
  TArtFixture() : gui(dir.path()) {}
  QString Path(const QString& name) const { return dir.filePath(name); }
  Ref<TAlbumArtService> Service() { return CreateObject<TAlbumArtService>(gui.instance); }
  QString Database() const { return dir.filePath(QStringLiteral("AlbumArt.db")); }
  Ref<ISQLConnection> Open() { return CreateSQLConnection(QStringLiteral("Database=") + Database() + QStringLiteral(";DriverID=SQLite")); }
  int Rows(const QString& where = QStringLiteral("1=1")) {
    auto rows = Open()->PrepareStatement(QStringLiteral("SELECT COUNT(*) FROM albumart WHERE ") + where)->ExecuteQueryPrepared();
    return rows->Next() ? int(rows->GetInt(1)) : -1;
  }
  void Execute(const QString& sql) { Open()->PrepareStatement(sql)->ExecuteUpdatePrepared(); }
  // The system log so far (up to a marker written now).
  QStringList LogLines() {
    const QString marker = QStringLiteral("-- marker %1 --").arg(++markers);
    Ref<ILogger> logger = gui.instance->GetLogger();
    logger->SystemLog(lcDebug, marker, true);
    QStringList lines;
    for (int round = 0; round < 2000 && !lines.contains(marker); ++round) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      lines.clear();
      auto entries = logger->GetEntries();
      TReadScope read(*entries);
      for (int i = 0; i < entries->GetCount(); ++i) lines << entries->GetItem(i)->GetMessage();
    }
    return lines;
  }
  // An MP3 holding a picture per (type, bytes), in that order.
  QString Mp3(const QString& name, const std::vector<std::pair<int, QByteArray>>& pictures) {
    const QString path = Path(name);
    fx::MakeSine(path.toStdString(), fx::Format::Mp3Cbr, {0.2});
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    for (const auto& [type, bytes] : pictures) {
      auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
      frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(type));
      frame->setMimeType(QStringLiteral("image/x-test%1").arg(type).toStdString());
      frame->setPicture(TagLib::ByteVector(bytes.constData(), uint(bytes.size())));
      file.ID3v2Tag(true)->addFrame(frame);
    }
    file.save();
    return path;
  }

  QTemporaryDir dir;
  test::TGUIInstance gui;
  int markers = 0;
};

using test::PngBytes;

QByteArray Mp4(quint32 dataType, const QByteArray& picture, int64_t dataSize = -1) {
  return test::Mp4WithCover(dataType, picture, dataSize);
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

}  // namespace

TEST(AlbumArtService, LocationsThatAreNoLocalFilesGiveNothingWithoutTheDatabase) {
  TArtFixture f;
  auto service = f.Service();
  EXPECT_EQ(QDir::cleanPath(service->DatabaseFile()), QDir::cleanPath(f.Database()));
  ASSERT_TRUE(QFile::remove(f.Database()));
  for (const char* location : {"http://host/a.mp3", "https://host/a.m4a", "ftp://host/a.mp3", "ram:1234", "dbserver:1:a:b.mp3", ""}) {
    SCOPED_TRACE(location);
    QString mime = QStringLiteral("x");
    Ref<IInlineData> data = CreateObject<TInlineData>(f.gui.instance);
    EXPECT_FALSE(service->ExtractArtwork(QString::fromLatin1(location), mime, data));
    EXPECT_TRUE(mime.isEmpty());
    EXPECT_EQ(data, nullptr);
  }
  EXPECT_FALSE(QFile::exists(f.Database()));
}

TEST(AlbumArtService, Mp3PicturesAreTakenOtherThenFrontThenBackCover) {
  VELORA_REQUIRE_LAME();
  TArtFixture f;
  auto service = f.Service();
  const QByteArray other("other"), front("front"), back("back"), icon("icon");
  struct TCase {
    const char* name;
    std::vector<std::pair<int, QByteArray>> pictures;
    QByteArray expected;  // empty: none
    int type;
  };
  const TCase cases[] = {
      {"back and other", {{4, back}, {0, other}}, other, 0},
      {"back only", {{4, back}}, back, 4},
      {"back then front", {{4, back}, {3, front}}, front, 3},
      {"an icon is no cover", {{1, icon}}, {}, 0},
      {"no tag pictures", {}, {}, 0},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = f.Mp3(QStringLiteral("song%1.mp3").arg(++n), c.pictures);
    QString mime;
    Ref<IInlineData> data;
    EXPECT_EQ(service->ExtractArtwork(path, mime, data), !c.expected.isEmpty());
    if (c.expected.isEmpty()) {
      EXPECT_EQ(f.Rows(QStringLiteral("filename='%1'").arg(path)), 0);
      continue;
    }
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->AsString(), c.expected);
    EXPECT_EQ(mime, QStringLiteral("image/x-test%1").arg(c.type));
    EXPECT_EQ(f.Rows(QStringLiteral("filename='%1'").arg(path)), 1);
  }
}

TEST(AlbumArtService, M4aCoversByDataTypeAndOtherFilesNone) {
  TArtFixture f;
  auto service = f.Service();
  struct TCase {
    const char* name;
    quint32 type;
    const char* mime;
  };
  for (const TCase& c : {TCase{"png", 14, "image/png"}, TCase{"jpeg", 13, "image/jpeg"}, TCase{"other", 99, "image/jpeg"}}) {
    SCOPED_TRACE(c.name);
    const QString path = f.Path(QStringLiteral("%1.m4a").arg(QString::fromLatin1(c.name)));
    WriteFile(path, Mp4(c.type, PngBytes()));
    QString mime;
    Ref<IInlineData> data;
    ASSERT_TRUE(service->ExtractArtwork(path, mime, data));
    EXPECT_EQ(mime, QString::fromLatin1(c.mime));
    EXPECT_EQ(data->AsString(), PngBytes());
  }
  // A WAV file: no picture and no entry.
  const QString wav = f.Path(QStringLiteral("tone.wav"));
  WriteFile(wav, Mp4(14, PngBytes()));
  QString mime;
  Ref<IInlineData> data;
  EXPECT_FALSE(service->ExtractArtwork(wav, mime, data));
  EXPECT_EQ(f.Rows(QStringLiteral("filename='%1'").arg(wav)), 0);
}

TEST(AlbumArtService, AtomSizesThatCannotBeRightEndTheSearch) {
  const QByteArray good = Mp4(14, PngBytes());
  // The "moov" atom claims 0 bytes, or fewer than its header.
  const qsizetype moov = good.indexOf("moov") - 4;
  QByteArray zeroSized = good;
  qToBigEndian<quint32>(0, zeroSized.data() + moov);
  QByteArray tiny = good;
  qToBigEndian<quint32>(4, tiny.data() + moov);
  struct TCase {
    const char* name;
    QByteArray file;
  };
  const TCase cases[] = {
      {"an atom of size 0", zeroSized},
      {"an atom smaller than its header", tiny},
      {"a data atom beyond its parent", Mp4(14, PngBytes(), 4000)},
      {"a huge cover beyond the file", Mp4(14, PngBytes(), 0xFFFFFFF0)},
      {"a truncated file", good.left(good.size() - 100)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray bytes = c.file;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    QString mime;
    QByteArray data;
    EXPECT_FALSE(ExtractMP4Cover(buffer, mime, data));
    EXPECT_TRUE(data.isEmpty());
  }
  QByteArray bytes = good;
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  QString mime;
  QByteArray data;
  EXPECT_TRUE(ExtractMP4Cover(buffer, mime, data));
  EXPECT_EQ(data, PngBytes());
}

TEST(AlbumArtService, TheCacheAnswersUntilTheFileChanges) {
  TArtFixture f;
  auto service = f.Service();
  const QString path = f.Path(QStringLiteral("cached.m4a"));
  WriteFile(path, Mp4(14, PngBytes()));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  }
  QString mime;
  Ref<IInlineData> data;
  ASSERT_TRUE(service->ExtractArtwork(path, mime, data));
  // The file loses its cover but keeps its time: the cache still answers.
  WriteFile(path, QByteArray("no atoms here"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  }
  ASSERT_TRUE(service->ExtractArtwork(path, mime, data));
  EXPECT_EQ(mime, QStringLiteral("image/png"));
  EXPECT_EQ(data->AsString(), PngBytes());
  // Touched after caching: read again; a new cover replaces the entry.
  const QByteArray jpeg("\xff\xd8\xff\xe0 a jpeg", 12);
  WriteFile(path, Mp4(13, jpeg));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
  }
  ASSERT_TRUE(service->ExtractArtwork(path, mime, data));
  EXPECT_EQ(mime, QStringLiteral("image/jpeg"));
  EXPECT_EQ(data->AsString(), jpeg);
  EXPECT_EQ(f.Rows(), 1);
}

TEST(AlbumArtService, MakingTheServicePrunesEntriesUnusedForThirtyDaysByLocalTime) {
  TArtFixture f;
  f.Service();
  const TDateTime now = LocalNow();
  f.Execute(QStringLiteral("INSERT INTO albumart VALUES ('old', 'image/png', '%1', x'00')").arg(SQLTimeText(now - 30.5)));
  f.Execute(QStringLiteral("INSERT INTO albumart VALUES ('recent', 'image/png', '%1', x'00')").arg(SQLTimeText(now - 29.5)));
  // Within the hour around the cut-off: a UTC cut-off would misjudge it in any zone but UTC.
  f.Execute(QStringLiteral("INSERT INTO albumart VALUES ('edge', 'image/png', '%1', x'00')").arg(SQLTimeText(now - 30 + 0.5 / 24)));
  f.Service();
  EXPECT_EQ(f.Rows(QStringLiteral("filename='old'")), 0);
  EXPECT_EQ(f.Rows(QStringLiteral("filename='recent'")), 1);
  EXPECT_EQ(f.Rows(QStringLiteral("filename='edge'")), 1);

  // A database that cannot be opened is reported, and the service still comes up.
  ASSERT_TRUE(QFile::remove(f.Database()));
  ASSERT_TRUE(QDir().mkpath(f.Database()));
  auto service = f.Service();
  ASSERT_NE(service, nullptr);
  // On a loaded machine the warning once reached the log list only after the first marker, so the
  // list is read again, each time behind a new marker, until the warning shows or 50 markers have
  // passed without it.
  bool warned = false;
  for (int round = 0; round < 50 && !warned; ++round)
    for (const QString& line : f.LogLines()) warned |= line.startsWith(QStringLiteral("Error pruning album art cache: "));
  EXPECT_TRUE(warned);
}
