// A studio whose music another scheduler plans: a folder receives one CSV log per day, and the
// import manager hands out the 20-minute blocks of an hour of each day. Each day file is opened
// once for all its blocks (watched with inotify), and a block exported as printable HTML is read
// by outside tools: xmllint's HTML parser and Python's html.parser.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <map>

#include "application/database_list.h"
#include "exchange/playlist_import.h"
#include "exchange_test_support.h"
#include "framework/time_values.h"
#include "item_database.h"

namespace velora {
namespace {

using namespace velora::test;

// Counts the openings of each file of a folder.
class TOpenWatch {
public:
  // Non-blocking, so that Take() returns once the queue is empty instead of waiting for the next
  // opening. A watch on a folder reports the openings of the files directly in it, with their
  // names.
  explicit TOpenWatch(const QString& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN);
  }
  ~TOpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  // File name -> openings since the last call.
  std::map<std::string, int> Take() {
    std::map<std::string, int> opened;
    // Events are read in place through a cast, so the buffer needs the alignment of the event
    // struct.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      // An empty queue makes the non-blocking read return -1, which ends the loop.
      if (n <= 0) break;
      for (ssize_t p = 0; p < n;) {
        auto* event = reinterpret_cast<inotify_event*>(buffer + p);
        // An event without a name concerns the folder itself, such as listing it, and is not
        // counted.
        if (event->len > 0) ++opened[event->name];
        // Events vary in size: the header is followed by len bytes holding the padded name, so
        // this step lands on the next header.
        p += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
    return opened;
  }

private:
  int fd_ = -1;
};

// Returns standard output followed by standard error. The exit code is -1 after a crash; on a
// timeout it keeps the caller's value and the returned text tells of it.
QString RunTool(const QString& program, const QStringList& arguments, const QByteArray& input, int* exitCode) {
  QProcess process;
  process.start(program, arguments);
  process.write(input);
  // Ends the tool's input, so a program that reads to the end does not wait for more.
  process.closeWriteChannel();
  if (!process.waitForFinished(60000)) return QStringLiteral("<did not finish>");
  *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

TEST(ImportStudioCheck, BlocksOfAnHourFromTwoDayFilesAndOnePrintedBlock) {
  TExchangeInstance f;
  // The music database: songs of seven minutes, each lookup a new item.
  auto database = CreateObject<TPlainItemDatabase>(f.instance);
  database->uniqueID = QStringLiteral("music");
  database->cloneItems = true;
  QByteArray day1, day2;
  // Song i has ID 100 + i. Even numbers get a title with an ampersand, which the printed page has
  // to carry through HTML intact.
  for (int i = 0; i < 30; ++i) {
    Ref<IPlaylistItem> song = f.Factory().CreateDummyPlaylistItem();
    song->SetTitle(i % 2 ? QStringLiteral("Song %1").arg(i) : QStringLiteral("Rock & Roll %1").arg(i));
    song->SetArtist(QStringLiteral("Artist %1").arg(i));
    song->SetDuration(7 * 60);
    database->byID[QString::number(100 + i)] = song;
  }
  f.instance->GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(database));
  // Hours 13 to 15; hour 14 holds eight songs on the first day, seven on the second.
  auto line = [](int hour, int minute, int id) {
    // Pads hour and minute to two digits: line(14, 7, 103) gives "14:07,103" and a line end.
    return QStringLiteral("%1:%2,%3\r\n").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0')).arg(id).toLatin1();
  };
  // Songs in the hours before and after must not turn up in the blocks of hour 14.
  day1 += line(13, 50, 100) + line(13, 57, 101);
  // Minutes 0 to 49 with IDs 102 to 109, which are songs 2 to 9.
  for (int i = 0; i < 8; ++i) day1 += line(14, 7 * i, 102 + i);
  day1 += line(15, 0, 110);
  day2 += line(13, 53, 111);
  // Minutes 0 to 42 with IDs 112 to 118, which are songs 12 to 18.
  for (int i = 0; i < 7; ++i) day2 += line(14, 7 * i, 112 + i);
  day2 += line(15, 1, 119);
  const QString folder = f.Path(QStringLiteral("scheduler"));
  QDir().mkpath(folder);
  WriteFile(folder + QStringLiteral("/2026-12-15.csv"), day1);
  WriteFile(folder + QStringLiteral("/2026-12-16.csv"), day2);

  auto profile = CreateObject<TPlaylistImportSettings>(f.instance);
  profile->SetImportStyle(isDay);
  profile->SetSourceFolder(folder);
  // The slot's date picks the file: 15 December 2026 leads to 2026-12-15.csv.
  profile->SetFilenameFormat(QStringLiteral("%Y-%M-%D.csv"));
  profile->SetFileFormat(QStringLiteral("CSV"));
  profile->SetHourSplitMode(smAutomatic);
  profile->SetBlockSplitMode(smDuration);
  // Three songs of seven minutes make 21, the first sum to reach 20 minutes, so a full block holds
  // three. Eight songs split into 3, 3 and 2, seven into 3, 3 and 1.
  profile->SetBlockSplitParameter(QStringLiteral("20:00"));
  TPlaylistImportManager manager(f.instance, profile, nullptr);

  // Created after the day files are written, since writing them opens them too and would be
  // counted.
  TOpenWatch watch(folder);
  ASSERT_TRUE(watch.Ok());
  TDateTime first = 0, second = 0;
  TryEncodeDateTime(2026, 12, 15, 14, 0, 0, 0, first);
  TryEncodeDateTime(2026, 12, 16, 14, 0, 0, 0, second);
  std::vector<QStringList> blocks;
  for (TDateTime slot : {first, second})
    for (int block = 1; block <= 4; ++block) blocks.push_back(Titles(manager.GetPlaylist(slot, block, 0)));
  const std::vector<QStringList> expected = {
      {"Rock & Roll 2", "Song 3", "Rock & Roll 4"}, {"Song 5", "Rock & Roll 6", "Song 7"}, {"Rock & Roll 8", "Song 9"}, {},
      {"Rock & Roll 12", "Song 13", "Rock & Roll 14"}, {"Song 15", "Rock & Roll 16", "Song 17"}, {"Rock & Roll 18"}, {},
  };
  EXPECT_EQ(blocks, expected);
  // Eight requests, yet one opening per day file. Comparing the whole map also rules out any other
  // file opened in the folder.
  EXPECT_EQ(watch.Take(), (std::map<std::string, int>{{"2026-12-15.csv", 1}, {"2026-12-16.csv", 1}}));

  // The second block of the first day, printed.
  const QString page = f.Path(QStringLiteral("block.html"));
  // The page goes to the root, outside the watched folder. Block 2 is chosen with an ampersand
  // title between two plain ones.
  f.CreateStorage<IPlaylistExporter>(QStringLiteral("HTML"))->SavePlaylist(manager.GetPlaylist(first, 2, 0), page,
                                                                             nullptr);
  const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  // A missing tool fails the test rather than skipping it.
  ASSERT_FALSE(xmllint.isEmpty()) << "xmllint missing (libxml2-utils)";
  ASSERT_FALSE(python.isEmpty()) << "python3 missing";
  int code = -1;
  // With --noout the parsed page is not printed, so whatever text comes back is a complaint.
  const QString lint = RunTool(xmllint, {QStringLiteral("--html"), QStringLiteral("--noout"), page}, {}, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(lint.toStdString(), "");
  // Collects the text of each span whose class is exactly "itemtitle". The parser may deliver text
  // in pieces, hence the appending, and it decodes character references, so an escaped ampersand
  // comes back as "&". Non-breaking spaces are turned into plain ones before printing.
  const char* script = R"(import html.parser, sys
class P(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(); self.inside = False; self.titles = []
    def handle_starttag(self, tag, attrs):
        if tag == "span" and ("class", "itemtitle") in attrs: self.inside = True; self.titles.append("")
    def handle_endtag(self, tag):
        if tag == "span": self.inside = False
    def handle_data(self, data):
        if self.inside: self.titles[-1] += data
p = P(); p.feed(open(sys.argv[1], encoding="cp1252").read())
print("|".join(t.replace("\xa0", " ") for t in p.titles))
)";
  const QString titles = RunTool(python, {QStringLiteral("-c"), QString::fromLatin1(script), page}, {}, &code);
  EXPECT_EQ(code, 0);
  // Trimmed because print ends its output with a line break.
  EXPECT_EQ(titles.trimmed(), QStringLiteral("Song 5|Rock & Roll 6|Song 7"));
}

}  // namespace
}  // namespace velora
