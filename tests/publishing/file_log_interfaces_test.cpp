// The File, SystemLogFile and XML publishers, fed by real plays in automation on the no-audio
// output rendered offline.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include "audiolib/fixtures.h"
#include "common/require_all.h"
#include "framework/text_encoding.h"
#include "publishing/file_log_interfaces.h"
#include "publishing_test_support.h"

namespace velora {
namespace {

using test::ReadAll;
using test::TStation;

using test::FileInterface;

// File entries are on disk when Render returns, so the tests here read the file straight away,
// without waiting for a worker. An empty format means no entry for that event; with both empty the
// file is not even created.
TEST(FileLogInterface, WithBothFormatsEmptyNoFileIsMade) {
  VELORA_REQUIRE_SOX();
  TStation st;
  const QString file = st.Path(QStringLiteral("log.txt"));
  FileInterface(st, file, {}, {});
  st.Start();
  st.Add(st.Item(QStringLiteral("A"), 1));
  st.Play();
  st.Render(2);
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_EQ(st.Log(0)->GetCaption(), QStringLiteral("Log file (%1)").arg(file));
}

// Starts are written with duration 0, stops with the played duration (%d: 100 ns units), one
// line per entry; "Overwrite" keeps the last entry only.
TEST(FileLogInterface, StartAndStopLinesAppendOrOverwrite) {
  VELORA_REQUIRE_SOX();
  for (bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite);
    TStation st;
    const QString file = st.Path(QStringLiteral("log.txt"));
    FileInterface(st, file, QStringLiteral("S %b %d"), QStringLiteral("E %b %d"));
    st.Interface(0, QStringLiteral("Overwrite"),
                 overwrite ? QStringLiteral("on") : QStringLiteral("off"));
    st.Start();
    st.Add(st.Item(QStringLiteral("A"), 1));
    st.Add(st.Item(QStringLiteral("B"), 1));
    st.Play();
    st.Render(3);
    // Each entry ends with a line break, so splitting gives one piece more than there are entries:
    // four entries give five pieces with an empty last one, and a single overwritten entry gives
    // two.
    const QStringList lines = QString::fromUtf8(ReadAll(file)).split(QStringLiteral("\r\n"));
    if (overwrite) {
      ASSERT_EQ(lines.size(), 2) << lines.join(u'|').toStdString();
      // B's stop is the last report of the play, so it is the entry that survives overwriting.
      EXPECT_TRUE(lines[0].startsWith(QStringLiteral("E B "))) << lines[0].toStdString();
      continue;
    }
    ASSERT_EQ(lines.size(), 5) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("S A 0"));
    // A's stop and B's start fall together, so either may come second.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("E A ")) ||
                lines[1].startsWith(QStringLiteral("S B ")));
    EXPECT_EQ(lines[4], QString());
    for (const QString& line : lines.mid(0, 4)) {
      // Starts carry duration 0 and are passed over; mid(0, 4) has already left out the empty last
      // piece.
      if (!line.startsWith(u'E')) continue;
      // One second within a frame (1 / 44100 s = 227 units).
      const double units = line.section(u' ', 2).toDouble();
      // In "E A 10000000" section 2 is the number. One second is 10,000,000 units, and the check
      // accepts 454 units either way.
      EXPECT_NEAR(units, 1e7, 227 * 2) << line.toStdString();
    }
  }
}

TEST(FileLogInterface, EncodingAndFileNamesFromItemFields) {
  VELORA_REQUIRE_SOX();
  struct Case {
    bool utf8;
    const char* title;
    QByteArray expected;
  };
  // In the first case é must be the single byte E9; in the second the accented letters take two
  // bytes each. The d is written as \x64 because a hex escape takes in all hex digits that follow,
  // and a plain d would be read as part of \xb3.
  for (const Case& c : {Case{false, "Café", QByteArray("Caf\xe9\r\n")},
                        Case{true, "Łódź", QByteArray("\xc5\x81\xc3\xb3\x64\xc5\xba\r\n")}}) {
    SCOPED_TRACE(c.utf8);
    TStation st;
    // The title serves as both file name and content. The encoding setting affects the content
    // alone: Café.txt is found under its real name although its text is not UTF-8.
    FileInterface(st, st.Path(QStringLiteral("%b.txt")), QStringLiteral("%b"), {});
    st.Interface(0, QStringLiteral("UTF8Encoding"),
                 c.utf8 ? QStringLiteral("on") : QStringLiteral("off"));
    st.Start();
    st.Add(st.Item(QString::fromUtf8(c.title), 1));
    st.Play();
    st.Render(0.5);
    EXPECT_EQ(ReadAll(st.Path(QString::fromUtf8(c.title) + QStringLiteral(".txt"))), c.expected);
  }
  // A title cannot climb out of the configured folder.
  TStation st;
  // Taken literally, a/b/../../x.txt would be x.txt in the station's own folder, which is the path
  // checked at the end for absence.
  ASSERT_TRUE(QDir().mkpath(st.Path(QStringLiteral("a/b"))));
  FileInterface(st, st.Path(QStringLiteral("a/b/%b.txt")), QStringLiteral("%b"), {});
  st.Start();
  st.Add(st.Item(QStringLiteral("../../x"), 1));
  st.Play();
  st.Render(0.5);
  // The slashes are replaced in the file name only; the line inside the file keeps the title as it
  // was.
  EXPECT_EQ(ReadAll(st.Path(QStringLiteral("a/b/.._.._x.txt"))), QByteArray("../../x\r\n"));
  EXPECT_FALSE(QFile::exists(st.Path(QStringLiteral("x.txt"))));
}

// The file name is expanded at each entry, at the corrected time: a date in it starts a new file
// after midnight.
TEST(FileLogInterface, ADateInTheNameStartsANewFileAfterMidnight) {
  VELORA_REQUIRE_SOX();
  TStation st;
  FileInterface(st, st.Path(QStringLiteral("%Y-%M-%D.txt")), QStringLiteral("S %b"), {});
  st.Start();
  // Corrected to 23:59:59 of 2030-01-01: A starts before midnight, B after.
  TDateTime target = 0;
  ASSERT_TRUE(TryEncodeDateTime(2030, 1, 1, 23, 59, 59, 0, target));
  // FakeNow already contains the current correction, so that is added back. With an uncorrected
  // time of 10 and a correction of 2, now is 12; for a target of 20 the new correction is 20 - 12
  // + 2 = 10, and 10 + 10 gives 20.
  st.Services().SetTimeCorrection(target - st.Services().FakeNow() +
                                  st.Services().GetTimeCorrection());
  // Two seconds from 23:59:59 put B's start at 00:00:01 of the next day. The stop format is empty,
  // so A's stop, which falls after midnight, adds no line to the second file.
  st.Add(st.Item(QStringLiteral("A"), 2));
  st.Add(st.Item(QStringLiteral("B"), 1));
  st.Play();
  st.Render(3.5);
  EXPECT_EQ(ReadAll(st.Path(QStringLiteral("2030-01-01.txt"))), QByteArray("S A\r\n"));
  EXPECT_EQ(ReadAll(st.Path(QStringLiteral("2030-01-02.txt"))), QByteArray("S B\r\n"));
}

// A change of a running interface restarts it (deactivated, then activated again) and holds from
// the next report on; an unchanged value or a stopped interface is left alone.
class TCountingFileLogInterface : public TFileLogInterface {
 public:
  using TFileLogInterface::TFileLogInterface;
  int activated = 0;
  int deactivated = 0;

 protected:
  // Neither override calls the base class, so the test counts restarts without any other effect of
  // activation.
  void DoActivate() override { ++activated; }
  void DoDeactivate() override { ++deactivated; }
};

TEST(FileLogInterface, AChangedSettingRestartsARunningInterface) {
  auto log = CreateObject<TCountingFileLogInterface>(nullptr);
  log->SetActive(true);
  ASSERT_EQ(log->activated, 1);
  log->SetStartFormat(QStringLiteral("T %b"));
  // One changed value costs one deactivation and one activation, taking the counts to 1 and 2.
  // Setting the same text again must leave them there.
  EXPECT_EQ(log->deactivated, 1);
  EXPECT_EQ(log->activated, 2);
  log->SetStartFormat(QStringLiteral("T %b"));
  EXPECT_EQ(log->activated, 2);
  log->SetActive(false);
  // SetActive(false) has already raised deactivated to 2. The new name must not wake the stopped
  // interface, so both counts stay at 2.
  log->SetFilename(QStringLiteral("other.txt"));
  EXPECT_EQ(log->deactivated, 2);
  EXPECT_EQ(log->activated, 2);
}

TEST(FileLogInterface, AChangeWhilePlayingHoldsFromTheNextReport) {
  VELORA_REQUIRE_SOX();
  TStation st;
  const QString file = st.Path(QStringLiteral("log.txt"));
  const QString other = st.Path(QStringLiteral("other.txt"));
  FileInterface(st, file, QStringLiteral("S %b"), QStringLiteral("E %b"));
  st.Start();
  st.Add(st.Item(QStringLiteral("A"), 1));
  st.Add(st.Item(QStringLiteral("B"), 1));
  st.Play();
  // Stops in the middle of A: its start is already in the first file, its stop is still to come.
  st.Render(0.5);
  // The station hands out a more general type; the setters used below belong to the File
  // interface, so the cast must succeed.
  auto log = std::dynamic_pointer_cast<TFileLogInterface>(st.Log(0));
  ASSERT_NE(log, nullptr);
  {
    // The block ends the update scope before playing goes on, so both changes are in force for the
    // next report.
    TUpdateScope update(*log);
    log->SetFilename(other);
    log->SetStartFormat(QStringLiteral("T %b"));
  }
  EXPECT_TRUE(log->GetActive());
  st.Render(2);
  // The first file keeps A's start alone. A's stop, though it belongs to an item begun under the
  // old settings, goes to the new file.
  EXPECT_EQ(ReadAll(file), QByteArray("S A\r\n"));
  // A's stop and B's start fall on the same frame, in either order.
  QStringList lines =
      QString::fromUtf8(ReadAll(other)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  // Sorting makes the comparison independent of which of the two simultaneous reports came first.
  lines.sort();
  EXPECT_EQ(lines,
            QStringList({QStringLiteral("E A"), QStringLiteral("E B"), QStringLiteral("T B")}));
}

TEST(SystemLogFileLogInterface, WritesLinesOfItsCategoriesOnly) {
  VELORA_REQUIRE_SOX();
  TStation st;
  const QString file = st.Path(QStringLiteral("system.txt"));
  st.Interface(0, QStringLiteral("Type"), QStringLiteral("SystemLogFile"));
  st.Interface(0, QStringLiteral("Filename"), file);
  st.Interface(0, QStringLiteral("Categories"), QStringLiteral("Warning"));
  st.Interface(0, QStringLiteral("UTF8Encoding"), QStringLiteral("on"));
  st.Start();
  Ref<ILogger> logger = st.s.playout->GetLogger();
  // One line of the chosen category and one of another: the first must arrive with its non-ASCII
  // letters intact, the second must be filtered out.
  logger->SystemLog(lcWarning, QStringLiteral("Łódź warned"));
  logger->SystemLog(lcInfo, QStringLiteral("just information"));
  // Item reports write nothing.
  st.Add(st.Item(QStringLiteral("A"), 1));
  st.Play();
  st.Render(2);
  const QString text = QString::fromUtf8(ReadAll(file));
  const QStringList lines =
      text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).filter(QStringLiteral("\tWarning\t"));
  EXPECT_TRUE(text.contains(QStringLiteral("\tWarning\tŁódź warned\r\n"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("just information")));
  // Covers the whole category, including any information lines the station logs itself while
  // playing.
  EXPECT_FALSE(text.contains(QStringLiteral("\tInformation\t")));
  // The station may add warnings of its own, so the form of all lines is checked and not their
  // number: date and time, a tab, the category, a tab.
  for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\tWarning\\t"))
                    .match(line)
                    .hasMatch())
        << line.toStdString();
  // UTF-8 output must not begin with a byte order mark, even with the encoding switched on.
  EXPECT_FALSE(ReadAll(file).startsWith("\xef\xbb\xbf"));
}

// Placeholders stand in attributes as well as in element text, and %b appears in both. The
// template is a single line, so line breaks inside the written document come from the writer.
const char* const kTemplate =
    "<nowplaying title=\"%b\" station=\"Velora\">"
    "<artist>%a</artist>"
    "<song><title>%b</title><next name=\"%+b\"/><length>%d</length></song>"
    "</nowplaying>";

TEST(XMLLogInterface, TheTemplateIsExpandedAtStartAndStop) {
  VELORA_REQUIRE_SOX();
  TStation st;
  const QString file = st.Path(QStringLiteral("np.xml"));
  st.Interface(0, QStringLiteral("Type"), QStringLiteral("XML"));
  st.Interface(0, QStringLiteral("Filename"), file);
  st.Interface(0, QStringLiteral("XMLTemplate"), QString::fromLatin1(kTemplate));
  // With both events in scope the document is written again at each start and stop; the test reads
  // it once after a start and once after the last stop.
  st.Interface(0, QStringLiteral("Scope"), QStringLiteral("OnStart,OnStop"));
  st.Start();
  st.Add(st.Item(QStringLiteral("A & B"), 1, QStringLiteral("O'Brien")));
  st.Add(st.Item(QStringLiteral("C"), 1));
  st.Play();
  st.Render(0.5);
  // At half a second only A's start has been reported, hence length 0 and C as the next name.
  const QString started = QString::fromUtf8(ReadAll(file));
  // An ampersand must be escaped to keep the document well formed. The apostrophe in the artist
  // needs no escape in element text and is expected unchanged.
  EXPECT_TRUE(started.contains(QStringLiteral("title=\"A &amp; B\""))) << started.toStdString();
  EXPECT_TRUE(started.contains(QStringLiteral("<artist>O'Brien</artist>")))
      << started.toStdString();
  EXPECT_TRUE(started.contains(QStringLiteral("<title>A &amp; B</title>")))
      << started.toStdString();
  EXPECT_TRUE(started.contains(QStringLiteral("name=\"C\""))) << started.toStdString();
  EXPECT_TRUE(started.contains(QStringLiteral("<length>0</length>"))) << started.toStdString();
  EXPECT_TRUE(started.contains(QStringLiteral("\n  <artist>")))
      << "indented: " << started.toStdString();
  // An independent parser confirms the document. If it is missing where all tools are required,
  // ADD_FAILURE records that but lets the stop half of the test run.
  if (audio::fixtures::HaveProgram("xmllint"))
    audio::fixtures::RunChecked("xmllint", {"--noout", file.toStdString()});
  else if (test::RequireAll())
    ADD_FAILURE() << "xmllint missing";
  st.Render(2);
  // C is the item played last; its stop wrote its duration.
  const QString stopped = QString::fromUtf8(ReadAll(file));
  EXPECT_TRUE(stopped.contains(QStringLiteral("<title>C</title>"))) << stopped.toStdString();
  // A start writes 0, so any other length shows that the last write came from C's stop.
  EXPECT_FALSE(stopped.contains(QStringLiteral("<length>0</length>"))) << stopped.toStdString();
}

// The XML document's times come from the computer's own clock, while the File interface beside it
// writes the station's corrected time.
TEST(XMLLogInterface, TimesAreTheComputersOwnClockUncorrected) {
  VELORA_REQUIRE_SOX();
  TStation st;
  const QString xml = st.Path(QStringLiteral("np.xml"));
  const QString file = st.Path(QStringLiteral("log.txt"));
  st.Interface(0, QStringLiteral("Type"), QStringLiteral("XML"));
  st.Interface(0, QStringLiteral("Filename"), xml);
  st.Interface(0, QStringLiteral("XMLTemplate"), QStringLiteral("<np time=\"%Y-%M-%D %h\"/>"));
  st.Interface(1, QStringLiteral("Type"), QStringLiteral("File"));
  st.Interface(1, QStringLiteral("Filename"), file);
  st.Interface(1, QStringLiteral("StartFormat"), QStringLiteral("%Y-%M-%D %h"));
  st.Start();
  TDateTime target = 0;
  ASSERT_TRUE(TryEncodeDateTime(2030, 1, 1, 10, 0, 0, 0, target));
  // The same arithmetic as in the midnight test moves the station to 10:00 on 2030-01-01, while
  // the computer's clock stays untouched.
  st.Services().SetTimeCorrection(target - st.Services().FakeNow() +
                                  st.Services().GetTimeCorrection());
  st.Add(st.Item(QStringLiteral("A"), 1));
  st.Play();
  st.Render(0.5);
  EXPECT_EQ(ReadAll(file), QByteArray("2030-01-01 10\r\n"));
  const QString own = FormatDateTimeEx(QStringLiteral("yyyy-mm-dd hh"), LocalNow());
  // If the computer's own date were the station's date, the two clocks could not be told apart and
  // the check below would prove nothing.
  ASSERT_FALSE(own.startsWith(QStringLiteral("2030-01-01")));
  const QString document = QString::fromUtf8(ReadAll(xml));
  EXPECT_TRUE(document.contains(QStringLiteral("time=\"%1\"").arg(own))) << document.toStdString();
}

TEST(XMLLogInterface, ABrokenTemplateFailsEveryWriteAndWritesNoFile) {
  VELORA_REQUIRE_SOX();
  TStation st;
  const QString file = st.Path(QStringLiteral("np.xml"));
  st.Interface(0, QStringLiteral("Type"), QStringLiteral("XML"));
  st.Interface(0, QStringLiteral("Filename"), file);
  // The title element is never closed, so the template cannot be parsed whatever the item's title
  // is.
  st.Interface(0, QStringLiteral("XMLTemplate"), QStringLiteral("<np><title>%b</np>"));
  st.Start();
  st.Add(st.Item(QStringLiteral("A"), 1));
  st.Add(st.Item(QStringLiteral("B"), 1));
  st.Play();
  st.Render(2.5);
  // Parsing fails before the file is created, so not even an empty document is left behind.
  EXPECT_FALSE(QFile::exists(file));
  const QStringList errors = st.s.env.LogLines().filter(
      QStringLiteral("Logging error (XML file (%1)): Error parsing XML template: ").arg(file));
  // Both items start within the 2.5 seconds. No Scope is set, and two errors mean one write per
  // item; the second shows that a failed write does not switch the interface off.
  EXPECT_EQ(errors.size(), 2) << st.s.env.LogLines().join(u'\n').toStdString();
}

}  // namespace
}  // namespace velora
