// The printable HTML page and the custom text file: what each writes, the HTML text encoding, and
// that both replace the file whole.
#include <gtest/gtest.h>

#include <QDir>
#include <thread>

#include "application/ini_configuration.h"
#include "exchange/printable_exports.h"
#include "exchange_test_support.h"
#include "framework/time_values.h"

namespace velora {
namespace {

using namespace velora::test;

// The input has to use bare \n, since an existing \r\n would become \r\r\n.
QByteArray CRLF(const char* text) { return QByteArray(text).replace("\n", "\r\n"); }

// The page is compared byte for byte, so blank lines and indents count. %TITLE% stands here twice
// and Page fills in both.
const char* const kHeader = R"(<html>
<head>
<title>%TITLE%</title>
<style type="text/css">
body {
  font-family: Arial;
}

span.itemtitle {
  font-weight: bold;
}

tr.item {
  border: 1px solid #808080;
}

td.itemduration {
  text-align: right;
}

td.itemramp {
  text-align: right;
}

td.itemending {
  text-align: center;
}

table.playlist {
  table-layout: fixed;
  border-collapse: collapse;
  border: 1px solid #808080;
}
</style>
</head>
<body>
<h1>%TITLE%</h1>
<table class="playlist" width="100%">
<colgroup>
  <col width="1*" />
  <col width="8*" />
  <col width="3*" />
  <col width="2*" />
  <col width="1*" />
</colgroup>

)";

const char* const kFooter = "</table>\n</body>\n</html>\n\n";

struct ExportFixture {
  // The new exporter is stored in the member before it saves, so a test can use it again even
  // after SavePlaylist has thrown, as the last test does.
  QByteArray Export(const char* classID, const Ref<IPlaylist>& list) {
    exporter = f.CreateStorage<IPlaylistExporter>(QString::fromLatin1(classID));
    exporter->SavePlaylist(list, target, nullptr);
    return ReadFile(target);
  }
  // The title has to be passed in its encoded form. It is filled in before the rows are appended,
  // so a %TITLE% inside a row would stay as it is.
  QByteArray Page(const char* title, const char* rows) {
    return CRLF(kHeader).replace("%TITLE%", title) + CRLF(rows) + CRLF(kFooter);
  }
  TExchangeInstance f;
  QString target = f.Path(QStringLiteral("out.html"));
  Ref<IPlaylistExporter> exporter;
};

TEST(HTMLExport, WritesThePageRowByRowInTheLegacyPage) {
  ExportFixture t;
  Ref<IPlaylist> list = t.f.Factory().CreatePlaylist();
  list->SetTitle(QStringLiteral("Rock & Roll <Hour>"));
  Ref<IPlaylistItem> song = t.f.Append(list, QStringLiteral("TestCueable"), QStringLiteral("Rock & Roll"), 215.9);
  song->SetArtist(QStringLiteral("Zoë"));
  // Times on the page count from this cue-in and drop fractions: the duration is 215.9 - 5 =
  // 210.9, shown as 0:03:30; ramp 1 is 20.7 - 5 = 15.7, shown as 0:15; ramp 3 is 65 - 5 = 60,
  // shown as 1:00.
  song->SetCuePosition(ptCueIn, 5);
  song->SetCuePosition(ptRamp1, 20.7);
  song->SetCuePosition(ptRamp2, 4);  // before the cue-in: not shown
  song->SetCuePosition(ptRamp3, 65);
  song->SetEndType(QStringLiteral("Blende ü & weg"));
  t.f.Append(list, QStringLiteral("Break"), QStringLiteral("A  B   C"));
  const QByteArray page = t.Export("HTML", list);
  // In the expected text the space after \xFC ends the hex escape; a digit or a letter from a to f
  // right behind it would be read as part of the number.
  EXPECT_EQ(page.toStdString(), t.Page("Rock &amp; Roll &lt;Hour&gt;",
                                       "<tr class=\"item\">\n"
                                       "<td class=\"itemposition\">1</td>\n"
                                       "<td>\n"
                                       "<span class=\"itemtitle\">Rock &amp; Roll</span><br />\n"
                                       "<span class=\"itemartist\">Zo&euml;</span><br />\n"
                                       "</td>\n"
                                       "<td class=\"itemduration\">0:03:30</td>\n"
                                       "<td class=\"itemramp\">0:15/1:00</td>\n"
                                       "<td class=\"itemending\">Blende \xFC & weg</td>\n"
                                       "</tr>\n"
                                       "<tr class=\"item\">\n"
                                       "<td class=\"itemposition\">2</td>\n"
                                       "<td>\n"
                                       "<span class=\"itemtitle\">A &nbsp;B &nbsp; C</span><br />\n"
                                       "<span class=\"itemartist\"></span><br />\n"
                                       "</td>\n"
                                       "<td class=\"itemduration\">0:00:00</td>\n"
                                       "<td class=\"itemramp\"></td>\n"
                                       "<td class=\"itemending\"></td>\n"
                                       "</tr>\n")
                                .toStdString());
}

TEST(HTMLExport, TitleFallsBackToTheBaseTimeThenUntitled) {
  ExportFixture t;
  // The fraction .375 is 9 of 24 hours, so this is 09:00. The expected title is built with the
  // same format call because the short forms depend on the user's settings. A base time of 0
  // counts as none.
  const TDateTime base = 46000.375;
  struct TCase {
    const char* name;
    QString title;
    TDateTime baseTime;
    QString expected;
  };
  const std::vector<TCase> cases = {
      {"the playlist's title", QStringLiteral("Morning"), base, QStringLiteral("Morning")},
      {"no title: the base time in the user's short forms", {}, base,
       EncodeHTMLText(FormatDateTimeEx(QStringLiteral("ddddd t"), base))},
      {"neither", {}, 0, QStringLiteral("Untitled")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IPlaylist> list = t.f.Factory().CreatePlaylist();
    list->SetTitle(c.title);
    list->SetBaseTime(c.baseTime);
    EXPECT_EQ(t.Export("HTML", list), t.Page(c.expected.toLatin1().constData(), ""));
  }
}

TEST(HTMLExport, EncodesTextForThePage) {
  // In a run of spaces the first stays plain and the rest alternate, starting with &nbsp;, so four
  // become " &nbsp; &nbsp;". A character without a named entity, such as 東, passes through
  // unchanged.
  const std::vector<std::pair<QString, QString>> cases = {
      {"Rock & Roll", "Rock &amp; Roll"},
      {"a  b", "a &nbsp;b"},
      {"a   b", "a &nbsp; b"},
      {"a    b", "a &nbsp; &nbsp;b"},
      {"Az_09", "Az_09"},
      {"é©\"", "&eacute;&copy;&quot;"},
      {"<'>", "&lt;&apos;&gt;"},
      {"€ – …", "&euro; &ndash; &hellip;"},
      {"a-b.c/d", "a-b.c/d"},
      {"東", "東"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(EncodeHTMLText(text), expected) << text.toStdString();
}

// An item whose artist is read while the export makes its line: it asks another thread to change
// the playlist then, which has to wait while the export reads it.
class TLockProbeItem : public TTestCueableItem {
public:
  using TTestCueableItem::TTestCueableItem;
  // The attempt is made from a second thread because one from the exporting thread would not show
  // whether others are kept out. The timeout of 0 matters: the export waits in join() here, so an
  // attempt that waited for the lock would never end. The join also makes lockFree safe to read
  // afterwards.
  QString GetArtist() override {
    if (Ref<IPlaylist> list = probed.lock()) {
      std::thread other([&] {
        if (list->BeginUpdateWithTimeout(0)) {
          list->EndUpdate();
          lockFree = true;
        }
      });
      other.join();
      ++probes;
    }
    return TTestCueableItem::GetArtist();
  }
  // Weak because the playlist holds this item; a strong reference back would keep both alive for
  // good.
  std::weak_ptr<IPlaylist> probed;
  bool lockFree = false;
  int probes = 0;
};

TEST(CustomTextExport, OneExpandedLinePerItemAtItsCalculatedStart) {
  ExportFixture t;
  Ref<IConfiguration> config = t.f.instance->GetConfig();
  EXPECT_EQ(config->ReadString(ccMain, "CustomTextExport", "Format", "<none>"), "<none>");
  Ref<IPlaylist> list = t.f.Factory().CreatePlaylist();
  // TDateTime counts in days, so this is 10:00. The .0 is needed, as the integer division 10 / 24
  // gives 0.
  list->SetBaseTime(10 / 24.0);
  for (const char* title : {"One", "Two", "Three"}) {
    Ref<IPlaylistItem> item = t.f.Append(list, QStringLiteral("Break"), QString::fromLatin1(title), 180);
    item->SetArtist(QStringLiteral("Artist"));
  }

  // No template: one empty line per item.
  EXPECT_EQ(t.Export("CustomText", list), QByteArray("\r\n\r\n\r\n"));

  config->WriteString(ccMain, "CustomTextExport", "Format", "%h:%m:%s %a - %b");
  EXPECT_EQ(t.Export("CustomText", list).toStdString(),
            "10:00:00 Artist - One\r\n10:03:00 Artist - Two\r\n10:06:00 Artist - Three\r\n");

  // The lines are made under the playlist's read lock.
  auto probe = CreateObject<TLockProbeItem>(t.f.instance);
  probe->probed = list;
  list->Add(probe);
  t.Export("CustomText", list);
  // Without a probe lockFree would stay false and the next check would prove nothing. The template
  // still contains %a, which makes the export read the artist.
  EXPECT_GT(probe->probes, 0);
  EXPECT_FALSE(probe->lockFree);
}

TEST(PrintableExports, ReplaceTheFileWholeAndReportWhatCannotBeWritten) {
  for (const char* classID : {"HTML", "CustomText"}) {
    SCOPED_TRACE(classID);
    ExportFixture t;
    t.f.instance->GetConfig()->WriteString(ccMain, "CustomTextExport", "Format", "%b");
    Ref<IPlaylist> list = t.f.Factory().CreatePlaylist();
    for (int i = 0; i < 300; ++i) t.f.Append(list, QStringLiteral("Break"), QStringLiteral("Title %1").arg(i));
    WriteFile(t.target, "old content");
    std::string message;
    {
      // The 300 titles exceed the limit in both formats: the text file alone needs 10 * 9 + 90 *
      // 10 + 200 * 11 = 3190 bytes, line ends included. The save therefore fails partway, after it
      // has begun to produce output.
      TFileSizeLimit limit(512);
      ASSERT_TRUE(limit.Ok());
      message = MessageOf([&] { t.Export(classID, list); });
    }
    EXPECT_NE(message, "<no exception>");
    EXPECT_EQ(ReadFile(t.target), QByteArray("old content"));
    // Besides the old content being intact, no partly written file may stay behind in the folder.
    EXPECT_EQ(QDir(t.f.root.path()).entryList(QDir::Files), QStringList({"out.html"}));
    EXPECT_THROW(t.exporter->SavePlaylist(list, t.f.Path(QStringLiteral("no/such/folder.html")), nullptr), Exception);
  }
}

}  // namespace
}  // namespace velora
