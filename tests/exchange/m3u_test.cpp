// M3U files: the system's own directives and the EXTINF forms of other broadcast systems read
// kind by kind, lines that fail, and what the exporters write.
#include <gtest/gtest.h>

#include <QDir>
#include <thread>

#include "application/database_list.h"
#include "exchange/m3u_playlists.h"
#include "exchange_test_support.h"
#include "framework/conversions.h"
#include "framework/paths.h"
#include "framework/text_encoding.h"
#include "framework/time_values.h"
#include "item_database.h"
#include "model/container_items.h"
#include "model/playlist_file_chain.h"
#include "model/region_container.h"
#include "model/simple_items.h"

namespace velora {
namespace {

using namespace velora::test;

// Returns the name of the first interface that fits, so the order of the tests matters. An ad
// container is also reached through IContainerPlaylistItem in Describe; tested after the plain
// container it would come out as "Container", and the expected trees could no longer tell the two
// apart.
QString Kind(const Ref<IPlaylistItem>& item) {
  if (Supports<IFilePlaylistItem>(item)) return QStringLiteral("File");
  if (Supports<IRegionContainerPlaylistItem>(item)) return QStringLiteral("RegionContainer");
  if (Supports<IAdContainerPlaylistItem>(item)) return QStringLiteral("AdContainer");
  if (Supports<IContainerPlaylistItem>(item)) return QStringLiteral("Container");
  if (Supports<IEmbeddedPlaylistPlaylistItem>(item)) return QStringLiteral("Embedded");
  if (Supports<IDummyPlaylistItem>(item)) return QStringLiteral("Dummy");
  if (Supports<ISilencePlaylistItem>(item)) return QStringLiteral("Silence");
  if (Supports<IBreakPlaylistItem>(item)) return QStringLiteral("Break");
  if (Supports<ICommandPlaylistItem>(item)) return QStringLiteral("Command");
  if (Supports<IStreamPlaylistItem>(item)) return QStringLiteral("Stream");
  if (Supports<IErrorPlaylistItem>(item)) return QStringLiteral("Error");
  return QStringLiteral("Other");
}

// One line per item, indented by nesting: kind, title and what the kind carries (duration when
// set, the file's location relative to `root`, the command, the URL, containers' content).
void Describe(const Ref<IPlaylist>& list, const QString& root, QStringList& lines, const QString& indent = {}) {
  // Writes an item's own line before going into its content, so lines come out in playlist order
  // with parents above children. The caller's list is appended to, which lets the nested calls
  // share one result.
  for (int i = 0; i < list->GetCount(); ++i) {
    Ref<IPlaylistItem> item = list->GetItem(i);
    QString line = indent + Kind(item) + u' ' + item->GetTitle();
    // Region and plain containers print no length, so an expected tree does not have to state one
    // for them. Ad containers fall under the second test.
    const bool container = Supports<IRegionContainerPlaylistItem>(item) || Supports<IContainerPlaylistItem>(item);
    // A duration of 0 leaves the suffix out, which is how a stream without a length shows. Whole
    // seconds print without decimals: 90.0 becomes " 90s", while 90.5 would become " 90.5s".
    if (!container && item->GetDuration() > 0) line += QStringLiteral(" %1s").arg(item->GetDuration());
    // The location is taken relative to the test's folder because its absolute path is known only
    // at run time.
    if (auto file = Supports<IFilePlaylistItem>(item))
      line += QStringLiteral(" @") + QDir(root).relativeFilePath(file->GetFilename());
    if (auto command = Supports<ICommandPlaylistItem>(item)) line += QStringLiteral(" ! ") + command->GetCommand();
    if (auto stream = Supports<IStreamPlaylistItem>(item)) line += QStringLiteral(" -> ") + stream->GetURL();
    lines << line;
    if (auto regions = Supports<IRegionContainerPlaylistItem>(item)) {
      // The counter is an int and is narrowed at the calls: a uint8_t would wrap from 255 to 0 and
      // the loop would never end. Region 0 is not asked for, as regions are numbered from 1.
      for (int r = 1; r <= 255; ++r) {
        // Regions without content get no line at all, so a gap in the numbers of an expected tree
        // means an empty region.
        if (!regions->HasContent(uint8_t(r))) continue;
        lines << indent + QStringLiteral("  region %1").arg(r);
        // The region line is indented by two, so its items go in by four to stand below it.
        Describe(regions->GetContent(uint8_t(r)), root, lines, indent + QStringLiteral("    "));
      }
    } else if (auto container = Supports<IContainerPlaylistItem>(item)) {
      // Embedded playlists and containers print their content alike; the kind at the start of the
      // parent's line is what tells them apart.
      Describe(container->GetPlaylist(), root, lines, indent + QStringLiteral("  "));
    } else if (auto embedded = Supports<IEmbeddedPlaylistPlaylistItem>(item)) {
      Describe(embedded->GetPlaylist(), root, lines, indent + QStringLiteral("  "));
    }
  }
}

// The lines are joined into one std::string because gtest prints that as readable text, and shows
// differing multi-line strings as a diff. Lines() builds the expected side in the same form.
std::string Tree(const Ref<IPlaylist>& list, const QString& root) {
  QStringList lines;
  Describe(list, root, lines);
  return lines.join(u'\n').toStdString();
}

std::string Lines(const QStringList& lines) { return lines.join(u'\n').toStdString(); }

// Holds what an import test needs: an instance with its folder, and one M3U importer that the
// test's loads share. Each test, or each case of a table, makes its own fixture so that files,
// databases and warnings do not carry over.
struct TM3UFixture {
  // Writes the text as a file in the test folder and loads it at once. A file named by an INCLUDE
  // or a file line must therefore be written before the file that names it. The text is raw bytes,
  // so the caller decides encoding and line ends.
  Ref<IPlaylist> Import(const QString& name, const QByteArray& text, const Ref<IDatabase>& reference = nullptr) {
    const QString path = f.Path(name);
    // Names may hold a folder, such as "sub/included.m3u", and writing the file does not create
    // that folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteFile(path, text);
    return importer->LoadPlaylist(path, reference, kAllFileImportTasks, nullptr);
  }
  // Registers a database under the given ID and hands back the same object with its concrete type,
  // so a test can still put items into it after it has been added.
  template <class D>
  Ref<D> AddDatabase(const QString& uniqueID) {
    auto database = CreateObject<D>(f.instance);
    database->uniqueID = uniqueID;
    f.instance->GetDatabases()->Add(std::dynamic_pointer_cast<IDatabase>(database));
    return database;
  }
  QStringList Warnings() { return StringsText(importer->GetWarnings()); }

  TExchangeInstance f;
  // Declared after f because members are initialised in order of declaration and this initialiser
  // uses f.
  Ref<IPlaylistImporter> importer = f.CreateStorage<IPlaylistImporter>(QStringLiteral("M3U"));
};

// Loads one file that mixes the directives with comments, blank lines and plain file names. The
// tree checks nesting, titles and what the items carry; the checks after it read timing, colour,
// type and ad slot, which the tree does not print.
TEST(M3UImport, ReadsEveryDirectiveIntoItsKind) {
  TM3UFixture t;
  auto main = t.AddDatabase<TPlainItemDatabase>(QStringLiteral("main"));
  // The same ID goes into both databases with different titles, so the title of the loaded item
  // shows which database answered.
  main->Put(QStringLiteral("4711"), {}, QStringLiteral("main 4711"));
  auto other = t.AddDatabase<TPlainItemDatabase>(QStringLiteral("other"));
  other->Put(QStringLiteral("4711"), {}, QStringLiteral("other 4711"));
  // Has to exist before day.m3u is loaded. Its song.mp3 must resolve to sub/song.mp3, the folder
  // of the included file, not to the folder of the file that includes it.
  t.Import(QStringLiteral("sub/included.m3u"), "#Velora BREAK Included\nsong.mp3\n");
  // Besides the plain forms, the text holds edge cases: blanks around directives, text after a
  // fixed time, a line between regions that gives no item, "1:30" for 90 seconds, "-" for a stream
  // without a length, and titles left out. Without a title the silence is called "Silence", the
  // command "COMMAND", and the stream takes its URL.
  Ref<IPlaylist> list = t.Import(QStringLiteral("day.m3u"),
                                 "#EXTM3U\n"
                                 "#Velora BEGINCONTAINER Morning\n"
                                 "#Velora BEGINCONTAINER Inner\n"
                                 "  #Velora FIXTIME 14:00:00 ignored text\n"
                                 "#Velora COLOR #FF8000\n"
                                 "#Velora TYPE Jingle\n"
                                 "inner.mp3\n"
                                 "  #Velora ENDCONTAINER  \n"
                                 "after-inner.mp3\n"
                                 "#Velora ENDCONTAINER\n"
                                 "#Velora BEGINADCONTAINER \"Block 14\" 2026-12-15T14:00:00 2\n"
                                 "#Velora SILENCE 30 Spot\n"
                                 "#Velora ENDADCONTAINER\n"
                                 "#Velora BEGINADCONTAINER \"Bad slot\" 2026-12-15 3\n"
                                 "#Velora ENDADCONTAINER\n"
                                 "#Velora FIXTIME 15:00:00\n"
                                 "#Velora BEGINREGIONCONTAINER Regions\n"
                                 "ignored between regions\n"
                                 "#Velora BEGINREGION 1\n"
                                 "#Velora SILENCE 2 One\n"
                                 "#Velora ENDREGION\n"
                                 "#Velora BEGINREGION 3\n"
                                 "#Velora STREAM 10 [Three] http://127.0.0.1:9/three\n"
                                 "#Velora ENDREGION\n"
                                 "#Velora ENDREGIONCONTAINER\n"
                                 "#Velora DUMMY 1:30 Bed\n"
                                 "\n"
                                 "#Velora SILENCE 5\n"
                                 "#Velora BREAK News\n"
                                 "#Velora COMMAND [Jingle] PLAYER 1-1 START\n"
                                 "#Velora COMMAND PLAYER 1-1 STOP\n"
                                 "#Velora STREAM - [Radio] http://127.0.0.1:9/radio\n"
                                 "#Velora STREAM 60 http://127.0.0.1:9/live\n"
                                 "#Velora TYPE Nonsense\n"
                                 "#Velora ID 4711\n"
                                 "#Velora ID 4711 other\n"
                                 "#Velora INCLUDE sub/included.m3u\n"
                                 "# a comment\n"
                                 "relative.mp3\n"
                                 "/abs/absolute.mp3\n");
  const QString root = t.f.root.path();
  // The checks below index the top level of this tree: 0 Morning, 1 Block 14, 2 Bad slot, 3
  // Regions, 4 Bed, 5 Silence, 9 Radio, 11 the first database item. A directive added to the text
  // above shifts them.
  EXPECT_EQ(Tree(list, root),
            Lines({
                            "Container Morning",
                            "  Container Inner",
                            "    File inner @inner.mp3",
                            "  File after-inner @after-inner.mp3",
                            "AdContainer Block 14",
                            "  Silence Spot 30s",
                            "AdContainer Bad slot",
                            "RegionContainer Regions",
                            "  region 1",
                            "    Silence One 2s",
                            "  region 3",
                            "    Stream Three 10s -> http://127.0.0.1:9/three",
                            "Dummy Bed 90s",
                            "Silence Silence 5s",
                            "Break News",
                            "Command Jingle ! PLAYER 1-1 START",
                            "Command COMMAND ! PLAYER 1-1 STOP",
                            "Stream Radio -> http://127.0.0.1:9/radio",
                            "Stream http://127.0.0.1:9/live 60s -> http://127.0.0.1:9/live",
                            "Break main 4711",
                            "Break other 4711",
                            "Break Included",
                            "File song @sub/song.mp3",
                            "File relative @relative.mp3",
                            "File absolute @" + QDir(root).relativeFilePath("/abs/absolute.mp3"),
                        }));
  // The text after the fixed time, the slot without a time, the line between regions and the
  // unknown type all pass without a warning.
  EXPECT_EQ(t.Warnings().join(u'|').toStdString(), "");

  // Fixed time, colour and type apply to the next item only.
  auto morning = Supports<IContainerPlaylistItem>(list->GetItem(0));
  // The three directives stand inside Inner, right before inner.mp3, so that file has to receive
  // them and not the container around it.
  auto inner = Supports<IContainerPlaylistItem>(morning->GetPlaylist()->GetItem(0));
  Ref<IPlaylistItem> innerFile = inner->GetPlaylist()->GetItem(0);
  Ref<IPlaylistItem> afterInner = morning->GetPlaylist()->GetItem(1);
  EXPECT_EQ(innerFile->GetTiming(), timHard);
  // A TDateTime counts in days, so 14:00 is 14/24, about 0.583.
  EXPECT_DOUBLE_EQ(innerFile->GetFixTime(), 14 / 24.0);
  EXPECT_EQ(innerFile->GetColor(), StrToColorDef(QStringLiteral("#FF8000"), 0));
  EXPECT_EQ(innerFile->GetItemType(), pitJingle);
  // The file after Inner shows that the pending values were used up by inner.mp3 and did not leak
  // out of the container.
  EXPECT_NE(afterInner->GetTiming(), timHard);
  EXPECT_NE(afterInner->GetColor(), innerFile->GetColor());
  EXPECT_NE(afterInner->GetItemType(), pitJingle);

  auto block = Supports<IAdContainerPlaylistItem>(list->GetItem(1));
  TDateTime slot = 0;
  ASSERT_TRUE(TryEncodeDateTime(2026, 12, 15, 14, 0, 0, 0, slot));
  EXPECT_DOUBLE_EQ(block->GetAdSlot(), slot);
  EXPECT_EQ(block->GetAdBlock(), 2);
  auto badSlot = Supports<IAdContainerPlaylistItem>(list->GetItem(2));
  // "2026-12-15" has no time part and is not taken as a slot, which stays 0. The block number
  // behind it is still read.
  EXPECT_EQ(badSlot->GetAdSlot(), 0);
  EXPECT_EQ(badSlot->GetAdBlock(), 3);

  // The fixed time before the region container waits for the item after it.
  EXPECT_NE(list->GetItem(3)->GetTiming(), timHard);
  // Item 4 is the dummy and item 5 the silence after it: the dummy takes 15:00 (15/24 = 0.625) and
  // uses it up.
  EXPECT_EQ(list->GetItem(4)->GetTiming(), timHard);
  EXPECT_DOUBLE_EQ(list->GetItem(4)->GetFixTime(), 15 / 24.0);
  EXPECT_NE(list->GetItem(5)->GetTiming(), timHard);
  // The stream without duration has none; an unknown type sets nothing.
  EXPECT_EQ(list->GetItem(9)->GetDuration(), 0);
  // "TYPE Nonsense" stands right before "ID 4711", so item 11 is the one it would have changed.
  // The test database delivers breaks, so a fresh break supplies the type to expect.
  const TPlaylistItemType databaseItemType = FactoryOf(t.f.instance).CreateBreakPlaylistItem()->GetItemType();
  EXPECT_EQ(list->GetItem(11)->GetItemType(), databaseItemType);
}

// Runs a table of EXTINF lines, each followed by two files: the first must carry the line's data
// and the second must carry none. Lines with too few fields, or in the exporter's own form, must
// leave the first file as if they were not there.
TEST(M3UImport, ExtInfFormsOfOtherSystemsCarryTitlesAndCuePoints) {
  struct TCase {
    const char* name;
    QByteArray extinf;
    const char* artist;
    const char* title;
    // In seconds. A value of 0 means that the duration is not checked, not that it must be 0.
    double duration;
    // Expected cue points in seconds, while the lines give them in milliseconds. Cue points not
    // listed here are not checked.
    std::map<TCuePositionType, double> cues;
    // pitUnknown means that the type is not checked, not that the item must have that type.
    TPlaylistItemType type;
    const char* category;
  };
  // Sixteen fields once the length before the first "|" is counted; %1 takes the type code. In
  // milliseconds, 7000 is ramp 1, 2000 the cue in, 1500 the fade, 9000 the start of the next item
  // and 60000 the outro.
  const QByteArray pipeFields = "|Artist|Title|Rock|x|x|x|%1|7000|x|x|2000|1500|9000|x|60000";
  // In the SPL form the quotes keep "A|B" together as one artist, "90,5" reads as 90.5, and a
  // negative or unreadable cue becomes 0. The last case stops one field short of the seven the
  // form needs, so even its artist and title are ignored and the title comes from the file name.
  const std::vector<TCase> cases = {
      {"SPL form", "#EXTINF:SPL:Artist|Title|181.5|x|1200|3400|170000", "Artist", "Title", 181.5,
       {{ptCueIn, 1.2}, {ptRamp1, 3.4}, {ptFadeOut, 170}}, pitUnknown, ""},
      {"SPL form, negative and quoted", "#EXTINF:SPL:\"A|B\"|Title|90,5|x|-5|0|x", "A|B", "Title", 90.5,
       {{ptCueIn, 0}, {ptRamp1, 0}, {ptFadeOut, 0}}, pitUnknown, ""},
      {"SPL form, six fields set nothing", "#EXTINF:SPL:Artist|Title|181.5|x|1200|3400", "", "song", 0, {}, pitUnknown,
       ""},
  };
  // Type codes and the item type each must give. For "4", "12" and "x" the type is not compared;
  // those cases check that the other fields are still read.
  const std::vector<std::pair<const char*, TPlaylistItemType>> codes = {
      {"0", pitMusic},  {"1", pitJingle}, {"2", pitJingle},       {"3", pitBreak},        {"4", pitUnknown},
      {"5", pitDummy},  {"6", pitVoice},  {"7", pitMusic},        {"8", pitMusic},        {"9", pitVoice},
      {"10", pitAdvertising}, {"11", pitAdvertising}, {"12", pitUnknown}, {"x", pitUnknown},
  };
  std::vector<TCase> all = cases;
  // One case per code, traced by the code itself. The fade out is the start of the next item plus
  // the fade: 9000 + 1500 ms gives 10.5 s. mid(1) drops the leading "|" because the prefix already
  // ends with one.
  for (const auto& [code, type] : codes)
    all.push_back({code, "#EXTINF:200.25,|" + QByteArray(pipeFields).mid(1).replace("%1", code), "Artist", "Title",
                   200.25,
                   {{ptRamp1, 7}, {ptCueIn, 2}, {ptStartNext, 9}, {ptFadeOut, 10.5}, {ptOutro, 60}},
                   type, "Rock"});
  // With a fade of 0 the fade out stays 0; it does not fall back to the 9 s at which the next item
  // starts.
  all.push_back({"pipe form without fade", "#EXTINF:200.25,|Artist|Title|Rock|x|x|x|0|7000|x|x|2000|0|9000|x|60000",
                 "Artist", "Title", 200.25, {{ptCueIn, 2}, {ptStartNext, 9}, {ptFadeOut, 0}}, pitMusic, "Rock"});
  // The count includes the length before the first "|". Two fields fewer than the complete form
  // and nothing is taken over, not even the artist and title that are there.
  all.push_back({"pipe form, fourteen fields set nothing", "#EXTINF:200.25,|Artist|Title|Rock|x|x|x|0|7000|x|x|2000|0|9000",
                 "", "song", 0, {}, pitUnknown, ""});
  // A length without a decimal point is not read as the pipe form, so the item keeps the title
  // "song" from its file name.
  all.push_back({"the exporter's own line: no decimal point", "#EXTINF:181,Artist - Title", "", "song", 0, {},
                 pitUnknown, ""});
  for (const TCase& c : all) {
    SCOPED_TRACE(c.name);
    TM3UFixture t;
    // The lines end in CR LF here, so a carriage return left on the last field or on a file name
    // would show up in the comparisons.
    Ref<IPlaylist> list = t.Import(QStringLiteral("x.m3u"), c.extinf + "\r\nsong.mp3\r\nnext.mp3\r\n");
    ASSERT_EQ(list->GetCount(), 2);
    Ref<IPlaylistItem> item = list->GetItem(0);
    EXPECT_EQ(item->GetArtist().toStdString(), c.artist);
    EXPECT_EQ(item->GetTitle().toStdString(), c.title);
    if (c.duration > 0) { EXPECT_DOUBLE_EQ(item->GetDuration(), c.duration); }
    // Milliseconds turned into seconds need not be exact in binary, hence the tolerance. A failure
    // prints the number of the cue position.
    for (const auto& [type, seconds] : c.cues) EXPECT_NEAR(item->GetCuePosition(type), seconds, 1e-9) << int(type);
    if (c.type != pitUnknown) { EXPECT_EQ(item->GetItemType(), c.type); }
    // Both forms run through this check: the pipe form stores its third text, "Rock", as this
    // attribute, while a form without a category must read back as empty.
    EXPECT_EQ(item->GetAttributes()->GetValue(QStringLiteral("SPL Category")).toStdString(), c.category);
    // The information was for that item only.
    EXPECT_EQ(list->GetItem(1)->GetTitle(), QStringLiteral("next"));
    EXPECT_EQ(list->GetItem(1)->GetCuePosition(ptCueIn), 0);
  }
}

// A failing line shows up in one of two ways: as a dummy item in its place, or, for a stray end of
// container, as a warning without an item. Either way the lines after it are loaded.
TEST(M3UImport, FailingLinesBecomeVisibleItemsAndTheRestLoads) {
  TM3UFixture t;
  // Left empty but registered: "ID 99" then fails because the item is missing. Without a database
  // it would fail as "Invalid database" instead, as the last part of this test shows.
  auto main = t.AddDatabase<TPlainItemDatabase>(QStringLiteral("main"));
  Ref<IPlaylist> list = t.Import(QStringLiteral("x.m3u"),
                                 "#Velora FIXTIME 25:00:00\n"
                                 "#Velora ID 99\n"
                                 "#Velora ID 1 nowhere\n"
                                 "#Velora ENDCONTAINER\n"
                                 "last.mp3\n");
  // Five lines give four items, since ENDCONTAINER adds none. The indexes below rely on this
  // count, so the test stops here if it is wrong.
  ASSERT_EQ(list->GetCount(), 4);
  Ref<IPlaylistItem> error = list->GetItem(0);
  EXPECT_EQ(Kind(error), QStringLiteral("Dummy"));
  EXPECT_EQ(error->GetTitle(), QStringLiteral("M3U IMPORT ERROR: #Velora FIXTIME 25:00:00"));
  // An unreadable directive keeps its whole line as the title and the reason in an attribute. A
  // failed ID lookup differs: the reason is the title and the artist is "Error".
  EXPECT_EQ(StringsText(error->GetAttributes()), QStringList({"Error Message=Invalid time: #Velora FIXTIME 25:00:00"}));
  EXPECT_EQ(Kind(list->GetItem(1)), QStringLiteral("Dummy"));
  EXPECT_EQ(list->GetItem(1)->GetTitle(), QStringLiteral("Item 99 not found"));
  EXPECT_EQ(list->GetItem(1)->GetArtist(), QStringLiteral("Error"));
  EXPECT_EQ(list->GetItem(2)->GetTitle(), QStringLiteral("Invalid database"));
  EXPECT_EQ(list->GetItem(2)->GetArtist(), QStringLiteral("Error"));
  // A stray end of container is passed over with a warning; the file goes on.
  EXPECT_EQ(list->GetItem(3)->GetTitle(), QStringLiteral("last"));
  EXPECT_EQ(t.Warnings(), QStringList({"No container is open; line ignored: #Velora ENDCONTAINER"}));

  // Without any database an ID is an invalid database.
  TM3UFixture none;
  EXPECT_EQ(Titles(none.Import(QStringLiteral("x.m3u"), "#Velora ID 4711\n")), QStringList({"Invalid database"}));

  // A playlist that cannot be opened at all throws to the caller, unlike a failing line inside
  // one. MessageOf returns the text of that exception.
  const QString missing = t.f.Path(QStringLiteral("missing.m3u"));
  EXPECT_EQ(MessageOf([&] { t.importer->LoadPlaylist(missing, nullptr, kAllFileImportTasks, nullptr); }),
            ("Error loading " + missing).toStdString());
}

// Regions are addressed by uint8_t, and 300 cut to that type would be 44 (300 - 256). Such a
// number has to be refused, or the files would land in a region the list never named.
TEST(M3UImport, ARegionNumberTheContainerCannotHoldSkipsOnlyThatRegion) {
  TM3UFixture t;
  // The two bad regions stand between two good ones. Their content is skipped up to their own
  // ENDREGION, so neither "lost" file reaches the tree and region 4 is still read in the same
  // container.
  Ref<IPlaylist> list = t.Import(QStringLiteral("x.m3u"),
                                 "#Velora BEGINREGIONCONTAINER Regions\n"
                                 "#Velora BEGINREGION 2\n"
                                 "two.mp3\n"
                                 "#Velora ENDREGION\n"
                                 "#Velora BEGINREGION 300\n"
                                 "lost.mp3\n"
                                 "#Velora ENDREGION\n"
                                 "#Velora BEGINREGION 0\n"
                                 "lost too.mp3\n"
                                 "#Velora ENDREGION\n"
                                 "#Velora BEGINREGION 4\n"
                                 "four.mp3\n"
                                 "#Velora ENDREGION\n"
                                 "#Velora ENDREGIONCONTAINER\n"
                                 "after.mp3\n");
  EXPECT_EQ(Tree(list, t.f.root.path()),
            Lines({"RegionContainer Regions", "  region 2", "    File two @two.mp3", "  region 4",
                         "    File four @four.mp3", "File after @after.mp3"}));
  EXPECT_EQ(t.Warnings(), QStringList({"Region 300 skipped: regions are numbered 1 to 255",
                                       "Region 0 skipped: regions are numbered 1 to 255"}));
}

TEST(M3UImport, IncludesThatLoopOrNestTooDeepAreRefusedAtTheirLine) {
  TM3UFixture t;
  // a.m3u does not exist yet at this point, so the result of this load is not looked at; the call
  // is there to write b.m3u. The loop closes once a.m3u is written and loaded below.
  t.Import(QStringLiteral("b.m3u"), "b1.mp3\n#Velora INCLUDE a.m3u\nb2.mp3\n");
  Ref<IPlaylist> loop = t.Import(QStringLiteral("a.m3u"), "a1.mp3\n#Velora INCLUDE b.m3u\na2.mp3\n");
  // Included items are spliced into the including list, so everything is on one level. The refusal
  // takes the place of b's include line, and both files go on after it: b2, then a2.
  EXPECT_EQ(Titles(loop), QStringList({"a1", "b1", "M3U IMPORT ERROR: #Velora INCLUDE a.m3u", "b2", "a2"}));
  EXPECT_EQ(t.Warnings(), QStringList({"Playlist includes itself: " + t.f.Path(QStringLiteral("a.m3u"))}));

  TM3UFixture deep;
  // chain0 includes chain1 ... includes chain19: the 17th level is refused.
  for (int i = 0; i < 20; ++i)
    deep.Import(QStringLiteral("chain%1.m3u").arg(i),
                QStringLiteral("c%1.mp3\n#Velora INCLUDE chain%2.m3u\n").arg(i).arg(i + 1).toUtf8());
  // chain0 is loaded again because its first load ran before chain1 existed.
  Ref<IPlaylist> chain = deep.importer->LoadPlaylist(deep.f.Path(QStringLiteral("chain0.m3u")), nullptr,
                                                     kAllFileImportTasks, nullptr);
  QStringList expected;
  // The loop runs up to and including the limit: the loaded file counts as number 0, so one file
  // more than kMaxPlaylistFileChain contributes a title. The next include becomes the error item.
  for (int i = 0; i <= kMaxPlaylistFileChain; ++i) expected << QStringLiteral("c%1").arg(i);
  expected << QStringLiteral("M3U IMPORT ERROR: #Velora INCLUDE chain%1.m3u").arg(kMaxPlaylistFileChain + 1);
  EXPECT_EQ(Titles(chain), expected);
  EXPECT_EQ(deep.Warnings().size(), 1);
}

// Every way a playlist file opens another (a file line naming a playlist of any format, an
// include) is refused at that line when the file is already open up the chain: one error item
// there and a warning, and the rest loads. Such a file used to recurse until the stack ran out.
TEST(M3UImport, AFileLineNamingAFileAlreadyOpenIsRefusedAtItsLine) {
  // The files in `others` are written first, then self.m3u is loaded and compared with `tree`.
  // %ROOT% in an expected line stands for the test folder, which is known only at run time.
  struct TCase {
    const char* name;
    std::vector<std::pair<const char*, QByteArray>> others;  // written first
    QByteArray m3u;                                          // "self.m3u", loaded
    std::vector<std::string> tree;
    bool warned;  // the warning is the loaded file's own (else that of the file inside it)
  };
  // A file line that names a playlist gives an "Embedded" item, and the refusal appears inside it.
  // An INCLUDE gives no such level, so the refusal lands in the loading list itself. An M3U file
  // marks the refused line with a dummy, a CSV file with an error item.
  const TCase cases[] = {
      {"names itself", {}, "a.mp3\nself.m3u\nb.mp3\n",
       {"File a @a.mp3", "Dummy M3U IMPORT ERROR: self.m3u", "File b @b.mp3"}, true},
      {"names itself by another path", {}, "./sub/../self.m3u\nb.mp3\n",
       {"Dummy M3U IMPORT ERROR: ./sub/../self.m3u", "File b @b.mp3"}, true},
      // A container takes no error item: the warning reports the line.
      {"names itself inside a container", {}, "#Velora BEGINCONTAINER Box\nself.m3u\na.mp3\n#Velora ENDCONTAINER\n",
       {"Container Box", "  File a @a.mp3"}, true},
      {"names a file that names it", {{"other.m3u", "o.mp3\nself.m3u\n"}}, "a.mp3\nother.m3u\n",
       {"File a @a.mp3", "Embedded other", "  File o @o.mp3", "  Dummy M3U IMPORT ERROR: self.m3u"}, false},
      {"names a CSV file that names it", {{"other.csv", "10:00,,,o.mp3\n10:01,,,self.m3u\n"}}, "other.csv\n",
       {"Embedded other", "  File o @o.mp3", "  Error Playlist includes itself: %ROOT%/self.m3u"}, false},
      {"includes a file whose line names it", {{"other.m3u", "self.m3u\no.mp3\n"}}, "#Velora INCLUDE other.m3u\n",
       {"Dummy M3U IMPORT ERROR: self.m3u", "File o @o.mp3"}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TM3UFixture t;
    // One case goes through "sub/..", and a POSIX system resolves that only when "sub" exists.
    QDir().mkpath(t.f.Path(QStringLiteral("sub")));
    // Written without loading, so that the load of self.m3u is the first to open them.
    for (const auto& [name, text] : c.others) WriteFile(t.f.Path(QString::fromLatin1(name)), text);
    Ref<IPlaylist> list = t.Import(QStringLiteral("self.m3u"), c.m3u);
    QStringList expected;
    for (const std::string& line : c.tree)
      expected << QString::fromStdString(line).replace(QStringLiteral("%ROOT%"), t.f.root.path());
    EXPECT_EQ(Tree(list, t.f.root.path()), Lines(expected));
    // An included file is read as part of the same load, so its warning arrives here. An embedded
    // playlist is loaded on its own: its refusal shows in the tree, and this importer's list stays
    // empty.
    if (c.warned) {
      ASSERT_EQ(t.Warnings().size(), 1);
      // The file as the line names it.
      EXPECT_TRUE(t.Warnings()[0].contains(QStringLiteral("Playlist includes itself: ") + t.f.root.path()) &&
                  t.Warnings()[0].contains(QStringLiteral("self.m3u")))
          << t.Warnings()[0].toStdString();
    } else {
      EXPECT_EQ(t.Warnings(), QStringList());
    }
  }
}

// A CSV file whose file field names the file itself: the same refusal at that line.
TEST(M3UImport, ACSVFileNamingItselfIsRefusedAtItsLine) {
  // Uses the instance directly because the shared fixture brings an M3U importer and this test
  // needs the CSV one.
  TExchangeInstance f;
  const QString path = f.Path(QStringLiteral("self.csv"));
  WriteFile(path, "10:00,,,a.mp3\n10:01,,,self.csv\n10:02,,,b.mp3\n");
  auto importer = f.CreateStorage<IPlaylistImporter>(QStringLiteral("CSV"));
  Ref<IPlaylist> list = importer->LoadPlaylist(path, nullptr, kAllFileImportTasks, nullptr);
  // The refused line keeps its place between a and b, so the order of the list is unchanged. For a
  // CSV file the title is the message itself, not the text of the line.
  EXPECT_EQ(Titles(list), QStringList({"a", "Playlist includes itself: " + path, "b"}));
  EXPECT_TRUE(Supports<IErrorPlaylistItem>(list->GetItem(1)));
  EXPECT_EQ(StringsText(importer->GetWarnings()), QStringList({"Playlist includes itself: " + path}));
}

// Files that name the next one down a chain of 20 by their file lines: 17 are read, the line of
// the 17th that names the 18th becomes an error item.
TEST(M3UImport, AChainOfFileLinesDeeperThanTheLimitIsRefusedAtItsLine) {
  TM3UFixture t;
  // Written without loading, so the whole chain is in place before chain0 is opened for the first
  // time.
  for (int i = 0; i < 20; ++i)
    WriteFile(t.f.Path(QStringLiteral("chain%1.m3u").arg(i)),
              QStringLiteral("c%1.mp3\nchain%2.m3u\n").arg(i).arg(i + 1).toUtf8());
  Ref<IPlaylist> level = t.importer->LoadPlaylist(t.f.Path(QStringLiteral("chain0.m3u")), nullptr,
                                                  kAllFileImportTasks, nullptr);
  int files = 1;
  // Goes down one embedded playlist per round. Each level holds its own file and then the next
  // list; the first level whose second item is not embedded is the one where the limit struck.
  for (;;) {
    ASSERT_EQ(level->GetCount(), 2);
    // `files` counts the lists opened so far, the current one included, and the names start at 0:
    // the first list holds c0.
    EXPECT_EQ(level->GetItem(0)->GetTitle(), QStringLiteral("c%1").arg(files - 1));
    auto embedded = Supports<IEmbeddedPlaylistPlaylistItem>(level->GetItem(1));
    if (!embedded) break;
    level = embedded->GetPlaylist();
    ++files;
  }
  EXPECT_EQ(files, kMaxPlaylistFileChain + 1);
  // The last list read is chain(files - 1), so its refused line names chain(files).
  EXPECT_EQ(level->GetItem(1)->GetTitle(), QStringLiteral("M3U IMPORT ERROR: chain%1.m3u").arg(files));
}

// The file system would end a name at a NUL and name another file (the list's own folder): such
// a line is an error item that names its line.
TEST(M3UImport, ANameHoldingANulCharacterIsAnErrorItemNamingItsLine) {
  TM3UFixture t;
  // The NUL bytes are added as single characters: inside a literal the conversion to QByteArray
  // would stop at the first one and drop the rest. One lands in a file line and one in an INCLUDE,
  // as both open files by name.
  Ref<IPlaylist> list = t.Import(QStringLiteral("x.m3u"), QByteArray("a.mp3\nb") + '\0' + "c.mp3\n#Velora INCLUDE d" + '\0' + ".m3u\ne.mp3\n");
  ASSERT_EQ(list->GetCount(), 4);
  EXPECT_EQ(Kind(list->GetItem(0)), QStringLiteral("File"));
  // The title shows the NUL as U+FFFD, so the text after it stays visible.
  EXPECT_EQ(list->GetItem(1)->GetTitle(), QStringLiteral("M3U IMPORT ERROR: b\uFFFDc.mp3"));
  EXPECT_EQ(StringsText(list->GetItem(1)->GetAttributes()),
            QStringList({"Error Message=Line 2: a file name cannot hold a NUL character"}));
  EXPECT_EQ(StringsText(list->GetItem(2)->GetAttributes()),
            QStringList({"Error Message=Line 3: a file name cannot hold a NUL character"}));
  // Takes what follows the last line break, which is the last line of the tree: the file after
  // both bad lines is still loaded.
  EXPECT_EQ(Tree(list, t.f.root.path()).substr(Tree(list, t.f.root.path()).rfind('\n') + 1), "File e @e.mp3");
}

// Two threads load lists with the same relative names from different folders, many times over. If
// names were resolved against something shared, such as the current folder of the process, files
// of one list would turn up in the folder of the other.
TEST(M3UImport, RelativePathsFollowEachFilesOwnFolderOnEveryThread) {
  TM3UFixture t;
  constexpr int kRounds = 30;
  // Each thread appends to its own entry, so no lock is needed. The lists are read after both
  // threads have been joined.
  QStringList results[2];
  std::vector<std::thread> threads;
  for (int n = 0; n < 2; ++n) {
    const QString folder = QStringLiteral("folder%1").arg(n);
    const QString path = t.f.Path(folder + QStringLiteral("/list.m3u"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteFile(path, "one.mp3\nsub/two.mp3\n");
    // n and path are captured by value because they belong to the loop round, which may be over
    // before the thread runs. The rest is captured by reference and outlives the threads, which
    // are joined below.
    threads.emplace_back([&, n, path] {
      // Each thread makes its own importer; the instance behind them is shared.
      auto importer = t.f.CreateStorage<IPlaylistImporter>(QStringLiteral("M3U"));
      for (int round = 0; round < kRounds; ++round) {
        Ref<IPlaylist> list = importer->LoadPlaylist(path, nullptr, kAllFileImportTasks, nullptr);
        for (int i = 0; i < list->GetCount(); ++i)
          results[n] << QDir(t.f.root.path()).relativeFilePath(list->GetItem(i)->AsFile()->GetFilename());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    // Two files per round, appended in order: round 0 fills entries 0 and 1, round 29 fills 58 and
    // 59. Any other size would make the indexes below invalid.
    ASSERT_EQ(results[n].size(), 2 * kRounds);
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_EQ(results[n][2 * round], QStringLiteral("folder%1/one.mp3").arg(n));
      EXPECT_EQ(results[n][2 * round + 1], QStringLiteral("folder%1/sub/two.mp3").arg(n));
    }
  }
}

TEST(M3UImport, AByteOrderMarkChoosesTheEncodingElseUTF8OrTheLegacyPage) {
  struct TCase {
    const char* name;
    QByteArray bytes;
  };
  // The title must be "Café" in each case. The UTF-16 text has 19 characters, hence 38 bytes, and
  // takes its byte order from the machine, so the mark fits on a little-endian one. In the last
  // case 0xE9 followed by a line break is not valid UTF-8, so the bytes are read in the legacy
  // page, where 0xE9 is é.
  const std::vector<TCase> cases = {
      {"UTF-8 mark", "\xEF\xBB\xBF#Velora BREAK Caf\xC3\xA9\n"},
      {"UTF-16 LE mark", QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(u"#Velora BREAK Café\n"), 38)},
      {"no mark, UTF-8", "#Velora BREAK Caf\xC3\xA9\n"},
      {"no mark, legacy page", "#Velora BREAK Caf\xE9\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TM3UFixture t;
    EXPECT_EQ(Titles(t.Import(QStringLiteral("x.m3u"), c.bytes)), QStringList({"Café"}));
  }
}

// --- export ------------------------------------------------------------------------------------

struct TExportFixture : TM3UFixture {
  // Makes a new exporter for the class ID, saves to `target` and returns the bytes written. The
  // exporter stays in the member so that a test can read its warnings afterwards. A second call
  // replaces both the file and the exporter.
  QByteArray Export(const char* classID, const Ref<IPlaylist>& list) {
    exporter = f.CreateStorage<IPlaylistExporter>(QString::fromLatin1(classID));
    exporter->SavePlaylist(list, target, nullptr);
    return ReadFile(target);
  }
  // Appends a file item whose title is its name without the extension. The audio file does not
  // have to exist, since the exporters write its path and the given values.
  Ref<IFilePlaylistItem> File(const Ref<IPlaylist>& list, const QString& name, const QString& artist, double duration) {
    Ref<IFilePlaylistItem> file = f.AppendFile(list, f.Path(name));
    file->SetTitle(ExtractFileTitle(name));
    file->SetArtist(artist);
    file->SetDuration(duration);
    return file;
  }
  Ref<IPlaylistExporter> exporter;
  // `f` belongs to the base class and is complete before this initialiser runs.
  QString target = f.Path(QStringLiteral("out.m3u"));
};

TEST(M3UExport, AContainerAndABreakWrittenAndReadBack) {
  TExportFixture t;
  Ref<IPlaylist> list = t.f.Factory().CreatePlaylist();
  Ref<IContainerPlaylistItem> morning = t.f.Factory().CreateContainerPlaylistItem();
  morning->SetTitle(QStringLiteral("Morning"));
  // The two files differ in what EXTINF has to handle: 180.2 s is rounded up to 181, and the empty
  // artist of the second drops the " - ", leaving just the title.
  t.File(morning->GetPlaylist(), QStringLiteral("a.mp3"), QStringLiteral("Artist"), 180.2);
  t.File(morning->GetPlaylist(), QStringLiteral("b.mp3"), QString(), 60);
  list->Add(morning);
  t.f.Append(list, QStringLiteral("Break"), QStringLiteral("News"));

  const QString a = t.f.Path(QStringLiteral("a.mp3")), b = t.f.Path(QStringLiteral("b.mp3"));
  EXPECT_EQ(QString::fromLatin1(t.Export("ExtM3U", list)).toStdString(),
            ("#EXTM3U\r\n#Velora BEGINCONTAINER Morning\r\n#EXTINF:181,Artist - a\r\n" + a +
             "\r\n#EXTINF:60,b\r\n" + b + "\r\n#Velora ENDCONTAINER\r\n#Velora BREAK News\r\n")
                .toStdString());
  // The EXTINF lengths have no decimal point, so on the way back they set nothing: the titles come
  // from the file names and the files show no duration.
  Ref<IPlaylist> back = t.importer->LoadPlaylist(t.target, nullptr, kAllFileImportTasks, nullptr);
  EXPECT_EQ(Tree(back, t.f.root.path()),
            Lines({"Container Morning", "  File a @a.mp3", "  File b @b.mp3", "Break News"}));

  // The plain form: no header, no EXTINF lines.
  EXPECT_EQ(QString::fromLatin1(t.Export("M3U", list)).toStdString(),
            ("#Velora BEGINCONTAINER Morning\r\n" + a + "\r\n" + b + "\r\n#Velora ENDCONTAINER\r\n#Velora BREAK News\r\n")
                .toStdString());
  // Saved by extension without a filter: the plain form.
  list->SaveToFile(t.f.Path(QStringLiteral("by-extension.m3u")));
  // Relies on the plain export just above, which was the last to write `target`.
  EXPECT_EQ(ReadFile(t.f.Path(QStringLiteral("by-extension.m3u"))), ReadFile(t.target));
}

TEST(M3UExport, TheExtInfLengthIsTheAudiblePartRoundedUp) {
  struct TCase {
    double duration, fadeEnd, cueOut;
    int length;
  };
  // The cue out wins over the fade end, and the fade end over the duration, but a point behind the
  // end of the file is ignored. With 180.2 s, a fade end of 170.5 gives 171 and a cue out of 150
  // gives 150, while a fade end of 190 or a cue out of 200 falls back to 181. A whole number such
  // as 180 is not raised.
  const std::vector<TCase> cases = {
      {180.2, 0, 0, 181}, {180.2, 170.5, 0, 171}, {180.2, 170.5, 150, 150}, {180.2, 190, 0, 181},
      {180.2, 0, 200, 181}, {180, 0, 0, 180},     {0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.duration * 1000 + c.fadeEnd);
    EXPECT_EQ(M3UExtInfLength(c.duration, c.fadeEnd, c.cueOut), c.length);
  }
  // Through an item's cue points.
  TExportFixture t;
  Ref<IPlaylist> list = t.f.Factory().CreatePlaylist();
  Ref<IFilePlaylistItem> file = t.File(list, QStringLiteral("a.mp3"), QString(), 180.2);
  file->SetCuePosition(ptFadeEnd, 170.5);
  file->SetCuePosition(ptCueOut, 150);
  // Both cue points are set and the earlier cue out decides. The line end is part of the text
  // searched for, so nothing may follow the title.
  EXPECT_TRUE(t.Export("ExtM3U", list).contains("#EXTINF:150,a\r\n"));
}

TEST(M3UExport, EveryKindWritesItsDirectiveAndReadsBack) {
  TExportFixture t;
  IFactory& factory = t.f.Factory();
  Ref<IPlaylist> list = factory.CreatePlaylist();
  // The lengths have fractions on purpose: unlike EXTINF, the directives cut them off. 90.9 is
  // written as 90, 5.7 as 5 and a stream of 120.5 as 120, and those are the values read back.
  t.f.Append(list, QStringLiteral("Dummy"), QStringLiteral("Bed"), 90.9);
  t.f.Append(list, QStringLiteral("Silence"), QStringLiteral("Quiet"), 5.7);
  Ref<ICommandPlaylistItem> command = factory.CreateCommandPlaylistItem();
  command->SetTitle(QStringLiteral("Jingle"));
  command->SetCommand(QStringLiteral("PLAYER 1-1 START"));
  list->Add(command);
  Ref<IStreamPlaylistItem> stream = factory.CreateStreamPlaylistItem();
  stream->SetTitle(QStringLiteral("Radio"));
  stream->SetURL(QStringLiteral("http://127.0.0.1:9/radio"));
  stream->SetDuration(120.5);
  list->Add(stream);
  auto ad = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(t.f.Make(QStringLiteral("AdContainer")));
  ad->SetTitle(QStringLiteral("Block 14"));
  TDateTime slot = 0;
  TryEncodeDateTime(2026, 12, 15, 14, 5, 9, 0, slot);
  ad->SetAdSlot(slot);
  ad->SetAdBlock(2);
  t.f.Append(ad->GetPlaylist(), QStringLiteral("Silence"), QStringLiteral("In ad"), 3);
  list->Add(ad);
  // An ad container without a slot leaves its field empty, seen as two blanks before the 4 in the
  // output. The reader must still take the 4 as the block number.
  auto noSlot = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(t.f.Make(QStringLiteral("AdContainer")));
  noSlot->SetTitle(QStringLiteral("No slot"));
  noSlot->SetAdBlock(4);
  list->Add(noSlot);
  Ref<IRegionContainerPlaylistItem> regions = factory.CreateRegionContainerPlaylistItem();
  regions->SetTitle(QStringLiteral("Regions"));
  // Regions 1 and 255 are the two ends of the range, so a loop that stops one short on either side
  // would lose one of them.
  t.f.Append(regions->GetContent(1), QStringLiteral("Silence"), QStringLiteral("R1"), 1);
  t.f.Append(regions->GetContent(255), QStringLiteral("Silence"), QStringLiteral("R255"), 2);
  regions->GetContent(7);  // empty: not written
  list->Add(regions);
  // An error item has no directive and is left out of the file, so eight items are written as
  // seven.
  list->Add(TErrorPlaylistItem::CreateWithMessage(t.f.instance, QStringLiteral("not written")));

  // The text ends with a line break, so splitting it leaves an empty string as the last entry.
  EXPECT_EQ(Lines(QString::fromLatin1(t.Export("M3U", list)).split(QStringLiteral("\r\n"))),
            Lines({"#Velora DUMMY 90 Bed", "#Velora SILENCE 5 Quiet", "#Velora COMMAND [Jingle] PLAYER 1-1 START",
                         "#Velora STREAM 120 [Radio] http://127.0.0.1:9/radio",
                         "#Velora BEGINADCONTAINER \"Block 14\" 2026-12-15T14:05:09 2", "#Velora SILENCE 3 In ad",
                         "#Velora ENDADCONTAINER", "#Velora BEGINADCONTAINER \"No slot\"  4", "#Velora ENDADCONTAINER",
                         "#Velora BEGINREGIONCONTAINER Regions", "#Velora BEGINREGION 1", "#Velora SILENCE 1 R1",
                         "#Velora ENDREGION", "#Velora BEGINREGION 255", "#Velora SILENCE 2 R255", "#Velora ENDREGION",
                         "#Velora ENDREGIONCONTAINER", ""}));
  Ref<IPlaylist> back = t.importer->LoadPlaylist(t.target, nullptr, kAllFileImportTasks, nullptr);
  EXPECT_EQ(Tree(back, t.f.root.path()),
            Lines({"Dummy Bed 90s", "Silence Quiet 5s", "Command Jingle ! PLAYER 1-1 START",
                         "Stream Radio 120s -> http://127.0.0.1:9/radio", "AdContainer Block 14", "  Silence In ad 3s",
                         "AdContainer No slot", "RegionContainer Regions", "  region 1", "    Silence R1 1s",
                         "  region 255", "    Silence R255 2s"}));
  ASSERT_EQ(back->GetCount(), 7);
  // Slots are written to the second, so 14:05:09 comes back as the same value.
  EXPECT_DOUBLE_EQ(Supports<IAdContainerPlaylistItem>(back->GetItem(4))->GetAdSlot(), slot);
  EXPECT_EQ(Supports<IAdContainerPlaylistItem>(back->GetItem(5))->GetAdBlock(), 4);
}

// A name the legacy page cannot hold would become "?" and name a file that does not exist: then
// the whole list is written in UTF-8 with a byte-order mark, with one warning, and reads back with
// the same names. A list that fits is written as before.
TEST(M3UExport, NamesTheLegacyPageCannotHoldAreWrittenInUTF8WithAMark) {
  struct TCase {
    const char* name;
    QString file;    // the file item's name in the root folder
    QString stream;  // a stream's address, when not empty
    bool utf8;
  };
  // é is part of Windows-1252, so the first list stays in the legacy page. In the others a file
  // name or a stream address holds a character outside it; one such name is enough to change the
  // encoding of the whole file.
  const TCase cases[] = {
      {"names in the legacy page", QStringLiteral("Café.mp3"), {}, false},
      {"a Cyrillic file name", QStringLiteral("Москва.mp3"), {}, true},
      {"a file name with a sign outside the page", QStringLiteral("song ☕.mp3"), {}, true},
      {"a stream address outside the page", QStringLiteral("a.mp3"), QStringLiteral("http://127.0.0.1:9/東京"), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TExportFixture t;
    Ref<IPlaylist> list = t.f.Factory().CreatePlaylist();
    t.File(list, c.file, QStringLiteral("Artist"), 60);
    if (!c.stream.isEmpty()) {
      Ref<IStreamPlaylistItem> stream = t.f.Factory().CreateStreamPlaylistItem();
      stream->SetURL(c.stream);
      list->Add(stream);
    }
    const QByteArray bytes = t.Export("ExtM3U", list);
    const QString path = t.f.Path(c.file);
    const QStringList warnings = StringsText(t.exporter->GetWarnings());
    if (c.utf8) {
      // The mark has to be the first bytes of the file, before the header, because that is where
      // the importer looks for it.
      EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF#EXTM3U\r\n"));
      EXPECT_TRUE(bytes.contains(path.toUtf8()));
      EXPECT_EQ(warnings, QStringList({"File names cannot be written in the Windows-1252 code page; the playlist was "
                                       "written in UTF-8: " + t.target}));
    } else {
      EXPECT_TRUE(bytes.startsWith("#EXTM3U\r\n"));
      // In the legacy page é is one byte, so the path is encoded the same way before it is
      // searched for.
      EXPECT_TRUE(bytes.contains(ToLegacyCodePage(path)));
      EXPECT_EQ(warnings, QStringList());
    }
    Ref<IPlaylist> back = t.importer->LoadPlaylist(t.target, nullptr, kAllFileImportTasks, nullptr);
    ASSERT_EQ(back->GetCount(), list->GetCount());
    // The importer gets no hint about the encoding. It must find it from the bytes, so an equal
    // path shows that export and import agree.
    EXPECT_EQ(back->GetItem(0)->AsFile()->GetFilename(), path);
    if (!c.stream.isEmpty()) {
      EXPECT_EQ(Supports<IStreamPlaylistItem>(back->GetItem(1))->GetURL(), c.stream);
    }
  }
}

// Here the character that does not fit is in a title, not in a file name or address. The file then
// stays in the legacy page and the lost characters are counted in a warning.
TEST(M3UExport, WritesTheLegacyPageCountingWhatItCannotHoldAndReplacesTheFileWhole) {
  TExportFixture t;
  Ref<IPlaylist> list = t.f.Factory().CreatePlaylist();
  t.f.Append(list, QStringLiteral("Break"), QStringLiteral("Café ☕ 東京"));
  WriteFile(t.target, "old content");
  // é becomes the single byte 0xE9, ☕ one question mark and 東京 two, which makes the three
  // characters of the warning.
  EXPECT_EQ(t.Export("M3U", list), QByteArray("#Velora BREAK Caf\xE9 ? ??\r\n"));
  EXPECT_EQ(StringsText(t.exporter->GetWarnings()),
            QStringList({"3 characters cannot be written in the Windows-1252 code page and became \"?\": " +
                         t.target}));
  // The playlist must be the one file in the folder, so a temporary file left by the save would be
  // noticed.
  EXPECT_EQ(QDir(t.f.root.path()).entryList(QDir::Files), QStringList({"out.m3u"}));
  // A folder that cannot be written to: the error reaches the caller.
  EXPECT_THROW(t.exporter->SavePlaylist(list, t.f.Path(QStringLiteral("no/such/folder.m3u")), nullptr), Exception);

  // A save that fails halfway (the file may not grow past a limit) leaves the old file whole and
  // nothing beside it.
  const QByteArray old = ReadFile(t.target);
  Ref<IPlaylist> large = t.f.Factory().CreatePlaylist();
  // The 200 names alone take more than 2000 bytes, well over the room left by the limit below, so
  // the save has to fail partway.
  for (int i = 0; i < 200; ++i) t.File(large, QStringLiteral("song %1.mp3").arg(i), QStringLiteral("Artist"), 60);
  std::string message;
  {
    // The limit lies in its own block so that it covers just this save and not the checks that
    // follow.
    TFileSizeLimit limit(rlim_t(old.size()) + 512);
    ASSERT_TRUE(limit.Ok());
    message = MessageOf([&] { t.exporter->SavePlaylist(large, t.target, nullptr); });
  }
  // Makes sure the save did fail. Without this check an unchanged file would prove nothing.
  EXPECT_NE(message, "<no exception>");
  EXPECT_EQ(ReadFile(t.target), old);
  EXPECT_EQ(QDir(t.f.root.path()).entryList(QDir::Files), QStringList({"out.m3u"}));
}

}  // namespace
}  // namespace velora
