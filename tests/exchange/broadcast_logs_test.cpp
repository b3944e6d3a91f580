// Other broadcast systems' schedules: a pl1 music log with the advertising blocks of its ".sa1",
// and DigAS shows, read from hand-written files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <sys/resource.h>

#include "application/ini_configuration.h"
#include "application/instance_services.h"
#include "common/test_paths.h"
#include "exchange/broadcast_logs.h"
#include "exchange_test_support.h"
#include "framework/time_values.h"
#include "model/container_items.h"

namespace velora {
namespace {

using namespace velora::test;

QString Seconds(TTimeValue value) { return QString::number(value, 'f', 2); }

// One line per item: title, artist, file (relative to iFolder), duration, the cue points that are
// set, colour, item type, timing with its fixed time, options; a container's items follow it
// indented.
QStringList DescribeItems(const Ref<IPlaylist>& list, const QString& folder, const QString& indent = {}) {
  QStringList lines;
  for (int i = 0; i < list->GetCount(); ++i) {
    Ref<IPlaylistItem> item = list->GetItem(i);
    QStringList parts{item->GetTitle()};
    if (!item->GetArtist().isEmpty()) parts << "by " + item->GetArtist();
    if (auto file = Supports<IFilePlaylistItem>(item)) {
      const QString name = file->GetFilename();
      // "@" a path below or beside iFolder, "@@" a path as written (not made absolute).
      parts << (name.startsWith(u'/') ? "@" + QDir(folder).relativeFilePath(name) : "@@" + name);
    }
    if (item->GetDuration() > 0) parts << "length " + Seconds(item->GetDuration());
    if (item->IsCueable())
      for (TCuePositionType type : {ptCueIn, ptFadeIn, ptRamp1, ptRamp2, ptHookIn, ptHookOut, ptOutro, ptStartNext,
                                    ptFadeOut, ptCueOut})
        if (item->GetCuePosition(type) > 0)
          parts << TEnum<TCuePositionType>::ToKey(type) + " " + Seconds(item->GetCuePosition(type));
    if (item->GetColor() != kColorNone && item->GetColor() != clBlack)
      parts << QStringLiteral("colour %1").arg(item->GetColor(), 6, 16, QLatin1Char('0'));
    if (item->GetItemType() != pitUnknown) parts << TEnum<TPlaylistItemType>::ToKey(item->GetItemType());
    if (Supports<IFilePlaylistItem>(item) && item->GetAmplification() != 0 && item->GetAmplification() != 1)
      parts << "gain " + QString::number(item->GetAmplification());
    if (item->GetTiming() != timNormal)
      parts << TEnum<TTiming>::ToKey(item->GetTiming()) + " " +
                   FormatDateTimeEx(QStringLiteral("hh:nn:ss"), item->GetFixTime());
    if (item->GetOptions().Contains(pioLinked)) parts << "linked";
    lines << indent + parts.join(QStringLiteral(", "));
    if (auto container = Supports<IContainerPlaylistItem>(item))
      lines << DescribeItems(container->GetPlaylist(), folder, indent + QStringLiteral("  "));
  }
  return lines;
}

struct BroadcastLogs : ::testing::Test {
  BroadcastLogs() {
    Ref<IConfiguration> config = dynamic_cast<IInstanceServices&>(*f.instance).GetConfig();
    config->WriteString(ccMain, QStringLiteral("Zillenbiller"), QStringLiteral("MusicFolder"),
                        f.Path(QStringLiteral("archive")));
  }
  Ref<IPlaylist> Load(const char* classID, const QString& file) {
    importer = f.CreateStorage<IPlaylistImporter>(QString::fromLatin1(classID));
    return importer->LoadPlaylist(file, nullptr, TFileImportTasks{}, nullptr);
  }
  static const TModuleClassList& Classes() {
    static const TModuleClassList classes{&TCoreModule::ModuleClass(), &TPlaylistFilesModule::ModuleClass(),
                                          &TPlaylistImportProModule::ModuleClass()};
    return classes;
  }
  TExchangeInstance f{&Classes()};
  Ref<IPlaylistImporter> importer;
};

TEST_F(BroadcastLogs, Pl1LinesAndTheAdvertisingBlocksOfItsSa1) {
  const QString file = LogFixture("show.pl1");
  const QString folder = QFileInfo(file).absolutePath();
  // Paths named in the files lead beside them, whatever the current folder.
  const QString previous = QDir::currentPath();
  QDir::setCurrent(QDir::tempPath());
  Ref<IPlaylist> list = Load("Zillenbiller", file);
  QDir::setCurrent(previous);
  const QString archive = QDir(folder).relativeFilePath(f.Path(QStringLiteral("archive")));
  const QStringList expected = {
      "Early block, colour 0000ff, Container, Soft 06:00:00",
      "  Spot Early, @e.mp3",
      "Top of the hour, by 07:00:00, length 210.00, colour 00ff00, Dummy, Hard 07:00:00",
      "Title A, by Artist A, @" + archive + "/0012/34.mp3, length 205.00, CueIn 1.50, Ramp1 12.00, FadeOut 200.25",
      "First block, colour 0000ff, Container, Soft 07:05:00",
      "  Spot One, @@C:\\Spots\\a.mp3",
      "  Spot Two, @../spots/b.mp3",
      "Second block, colour 0000ff, Container, Soft 07:05:00",
      "  Spot Three, @c.mp3",
      "a, @../jingles/a.mp3, length 30.00, Ramp1 5.00, FadeOut 29.50, colour 00ffff",
      "Title B, by Artist B, @" + archive + "/0013/01.mp3, length 240.00, Ramp1 10.00, FadeOut 235.00",
      "something unknown, by ?, Dummy",
      "Title C, by Artist C, @" + archive + "/0013/02.mp3, length 240.00, Ramp1 10.00, FadeOut 235.00",
      "Late block, colour 0000ff, Container, Soft 23:00:00",
      "  Spot Late, @late.mp3",
  };
  EXPECT_EQ(DescribeItems(list, folder).join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

TEST_F(BroadcastLogs, TheSa1FollowsTheCaseOfThePl1sExtension) {
  const QString file = LogFixture("SHOW2.PL1");
  QStringList titles = Titles(Load("Zillenbiller", file));
  EXPECT_TRUE(titles.contains(QStringLiteral("Upper"))) << titles.join(u'|').toStdString();
  EXPECT_FALSE(titles.contains(QStringLiteral("Lower")));
  // Without a music folder the archive lies beside the log, whatever the current folder.
  Ref<IConfiguration> config = dynamic_cast<IInstanceServices&>(*f.instance).GetConfig();
  config->WriteString(ccMain, QStringLiteral("Zillenbiller"), QStringLiteral("MusicFolder"), {});
  const QString previous = QDir::currentPath();
  QDir::setCurrent(QDir::tempPath());
  Ref<IPlaylist> list = Load("Zillenbiller", file);
  QDir::setCurrent(previous);
  QStringList files;
  for (int i = 0; i < list->GetCount(); ++i)
    if (auto music = Supports<IFilePlaylistItem>(list->GetItem(i))) files << music->GetFilename();
  EXPECT_EQ(files, QStringList{QFileInfo(file).absolutePath() + QStringLiteral("/0001/02.mp3")});
  // Without a ".sa1" the log alone, and no error.
  const QString alone = f.Path(QStringLiteral("alone.pl1"));
  WriteFile(alone, "09:00:00M---\r\n");
  EXPECT_EQ(Titles(Load("Zillenbiller", alone)), QStringList{"Top of the hour"});
}

// A block at the very time an item starts goes after it, at every hour of the day: the item's
// start is laid out on a date, whose time of day differs from the block's in the last bits.
TEST_F(BroadcastLogs, Pl1BlocksAtTheTimeAnItemStartsGoAfterIt) {
  QByteArray pl1, sa1;
  QStringList expected;
  for (int hour = 0; hour < 24; ++hour) {
    const QByteArray hh = QByteArray::number(hour).rightJustified(2, '0');
    pl1 += hh + ":00:00M---\r\n";
    sa1 += hh + ":00 Block " + hh + " " + hh + ":01\r\n0001      Spot           00:30      s.mp3\r\n\r\n";
    expected << QStringLiteral("Top of the hour") << QStringLiteral("Block ") + QString::fromLatin1(hh);
  }
  const QString file = f.Path(QStringLiteral("hours.pl1"));
  WriteFile(file, pl1);
  WriteFile(f.Path(QStringLiteral("hours.sa1")), sa1);
  EXPECT_EQ(Titles(Load("Zillenbiller", file)).join(u'|').toStdString(), expected.join(u'|').toStdString());
}

// A path naming a folder cannot be an element's file: that element becomes an error item at its
// place, with a warning, and the rest loads. An empty path stays empty (never the log's folder).
TEST_F(BroadcastLogs, Pl1ElementsWhoseFileCannotBeTakenBecomeErrorItems) {
  ASSERT_TRUE(QDir().mkpath(f.Path(QStringLiteral("jingles"))));
  ASSERT_TRUE(QDir().mkpath(f.Path(QStringLiteral("archive/0012/34.mp3"))));
  const QString file = f.Path(QStringLiteral("folders.pl1"));
  WriteFile(file,
            "07:00:00D-B\t<00:30>\t05\t(00:00:00 - 00:29:50)\tjingles\r\n"
            "07:00:30D-B\t<00:30>\t05\t(00:00:00 - 00:29:50)\t\r\n"
            "07:01:00D-M-0012-34\t<03:25>\t\t12\t(00:01:50 - 03:20:25)\tArtist A\tTitle A\r\n"
            "07:04:25D-B\t<00:30>\t05\t(00:00:00 - 00:29:50)\ta.mp3\r\n");
  WriteFile(f.Path(QStringLiteral("folders.sa1")),
            "07:02 Block 07:03\r\n"
            "0001      Spot Folder    00:30      jingles\r\n"
            "0001      Short\r\n"
            "0001      Spot One       00:30      a.mp3\r\n");
  auto folderError = [&](const char* path) {
    return QStringLiteral("Cannot open file \"%1\": it is a folder, by ERROR, Error").arg(f.Path(QString::fromLatin1(path)));
  };
  const QStringList expected = {
      folderError("jingles"),
      ", @@, length 30.00, Ramp1 5.00, FadeOut 29.50, colour 00ffff",
      folderError("archive/0012/34.mp3"),
      "a, @a.mp3, length 30.00, Ramp1 5.00, FadeOut 29.50, colour 00ffff",
      "Block, colour 0000ff, Container, Soft 07:02:00",
      "  " + folderError("jingles"),
      "  Short, @@",
      "  Spot One, @a.mp3",
  };
  EXPECT_EQ(DescribeItems(Load("Zillenbiller", file), f.Path(QString())).join(u'\n').toStdString(),
            expected.join(u'\n').toStdString());
  EXPECT_EQ(importer->GetWarnings()->GetCount(), 3);
}

// Logs written on Windows name files relative to the log with backslashes; on this system the
// item must name the file itself, with its folders, or the player cannot open it.
TEST_F(BroadcastLogs, RelativePathsWithBackslashesNameTheFileItself) {
  ASSERT_TRUE(QDir().mkpath(f.Path(QStringLiteral("logs"))));
  ASSERT_TRUE(QDir().mkpath(f.Path(QStringLiteral("audio"))));
  WriteFile(f.Path(QStringLiteral("audio/tone03.mp3")), "");
  const QString file = f.Path(QStringLiteral("logs/day.pl1"));
  WriteFile(file, "07:04:25D-B\t<00:30>\t05\t(00:00:00 - 00:29:50)\t..\\audio\\tone03.mp3\r\n");
  Ref<IPlaylist> list = Load("Zillenbiller", file);
  ASSERT_EQ(list->GetCount(), 1);
  ASSERT_TRUE(list->GetItem(0)->AsFile());
  const QString name = list->GetItem(0)->AsFile()->GetFilename();
  EXPECT_FALSE(name.contains(u'\\')) << name.toStdString();
  EXPECT_TRUE(QFileInfo::exists(name)) << name.toStdString();
}

TEST_F(BroadcastLogs, DigASShowsOfBothKinds) {
  const QString folder = QFileInfo(LogFixture("digas-show.xml")).absolutePath();
  struct TCase {
    const char* name;
    const char* file;
    QStringList expected;
  };
  const std::vector<TCase> cases = {
      {"tracks of elements; times in milliseconds", "digas-show.xml",
       {"Station ID, length 12.50, Jingle",
        "Song, by Performer, @audio/song.mp3, length 180.00, CueIn 1.50, FadeIn 3.50, Ramp1 10.00, Ramp2 12.00, "
        "HookIn 60.00, HookOut 75.00, Outro 160.00, StartNext 166.00, FadeOut 167.00, CueOut 170.00, Music, gain 1.5",
        "Bulletin, @news.mp3, length 60.00, FadeOut 58.00"}},
      {"items of files or empty containers", "digas-items.xml",
       {"First, by Author, @audio/a.mp3, linked", "Empty, Container"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeItems(Load("DigASImport", LogFixture(c.file)), folder).join(u'\n').toStdString(),
              c.expected.join(u'\n').toStdString());
  }
  EXPECT_EQ(MessageOf([&] { Load("DigASImport", LogFixture("digas-playlist.xml")); }),
            "Not a valid DigAS Show file. Invalid start tag \"Playlist\"");
}

// Entities a DOCTYPE declares stay unexpanded: nested ones ("billion laughs") would otherwise
// take gigabytes.
TEST_F(BroadcastLogs, DeclaredEntitiesAreNotExpanded) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const QStringList titles = Titles(Load("DigASImport", LogFixture("digas-laughs.xml")));
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(titles, QStringList{"&lol9;"});
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 50 * 1024);  // kilobytes
}

}  // namespace
}  // namespace velora
