// The playlist with the real kinds in it: the stored form of a playlist written node for node,
// the time calculation around streams of open length and break items, the regions of the kinds,
// and a studio's playlist of containers saved and loaded again.
#include <gtest/gtest.h>

#include <QFile>

#include "container_test_support.h"
#include "framework/xml_document.h"

namespace velora {
namespace {

using namespace velora::test;

QString Attr(const Ref<ISXMLNode>& node, const char* name) { return node->GetAttribute(QLatin1String(name)); }

QStringList ChildElements(const Ref<ISXMLNode>& node) { return ChildNames(node); }

// Returns the child element at a zero-based index, counting elements only, or nullptr when there
// are fewer.
Ref<ISXMLNode> Child(const Ref<ISXMLNode>& node, int index) {
  int seen = 0;
  auto children = node->GetChildNodes();
  // The && stops at a non-element node before seen is incremented, so text or whitespace between
  // the elements of an indented document does not shift the indexes.
  for (int i = 0; i < children->GetCount(); ++i)
    if (children->GetItem(i)->IsElement() && seen++ == index) return children->GetItem(i);
  return nullptr;
}

// Builds a playlist of one file and one break, saves it, checks the parsed document node by node,
// then loads that same parsed root into a second playlist and compares the two. A change to the
// stored form must change these literals too.
TEST(PlaylistKinds, TheWorkedExampleIsWrittenNodeForNodeAndReadsBack) {
  TKindsFixture f;
  Ref<IPlaylist> playlist = f.Factory().CreatePlaylist();
  playlist->SetTitle(QStringLiteral("Morning"));
  auto song = CreateObject<TFilePlaylistItem>(f.instance);
  song->SetFilename(QStringLiteral("C:\\Music\\song.mp3"));
  song->SetTitle(QStringLiteral("Song"));
  song->SetArtist(QStringLiteral("Band"));
  song->SetItemType(pitMusic);
  song->SetDuration(180);
  song->SetCuePosition(ptCueIn, 2.5);
  playlist->Add(song);
  playlist->Add(f.Factory().CreateBreakPlaylistItem());
  // The state is set on the playlist's metadata for entry 0 and not on the song, yet it is stored
  // as an attribute of the same PlaylistItem element.
  playlist->GetMetadata(0)->SetState(pisPlayed);

  const QString path = f.Path(QStringLiteral("morning.vrp"));
  playlist->GetXMLDoc()->SaveToFile(path, true);
  auto root = CreateXMLDocFromFile(path)->GetDocumentElement();
  EXPECT_EQ(root->GetNodeName(), QStringLiteral("Playlist"));
  EXPECT_EQ(Attr(root, "Title"), QStringLiteral("Morning"));
  // No base time was set on this playlist, and then the attribute must be absent rather than
  // written empty.
  EXPECT_FALSE(root->HasAttribute(QStringLiteral("BaseTime")));
  EXPECT_EQ(ChildElements(root), (QStringList{"PlaylistItem", "PlaylistItem"}));

  // The pattern is anchored at both ends and accepts upper-case hex digits only, so an ID without
  // braces or in lower case fails.
  const QRegularExpression guid(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
  auto first = Child(root, 0);
  EXPECT_EQ(Attr(first, "Class"), QStringLiteral("File"));
  EXPECT_TRUE(guid.match(Attr(first, "ID")).hasMatch()) << Attr(first, "ID").toStdString();
  EXPECT_EQ(Attr(first, "State"), QStringLiteral("Played"));
  // Comparing whole lists fixes the order of the elements and also proves that nothing else is
  // written, for instance for properties the test left unset.
  EXPECT_EQ(ChildElements(first), (QStringList{"Filename", "Title", "Artist", "Type", "Duration", "Markers"}));
  EXPECT_EQ(first->GetChildNodeText(QStringLiteral("Filename"), {}), QStringLiteral("C:\\Music\\song.mp3"));
  EXPECT_EQ(first->GetChildNodeText(QStringLiteral("Type"), {}), QStringLiteral("Music"));
  // Durations and marker positions are written with three decimals: 180 becomes 180.000 and 2.5
  // becomes 2.500.
  EXPECT_EQ(first->GetChildNodeText(QStringLiteral("Duration"), {}), QStringLiteral("180.000"));
  // Index 5 is Markers in the list checked above, so the two must be changed together.
  auto marker = Child(Child(first, 5), 0);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->GetNodeName(), QStringLiteral("Marker"));
  EXPECT_EQ(Attr(marker, "Type"), QStringLiteral("CueIn"));
  EXPECT_EQ(Attr(marker, "Position"), QStringLiteral("2.500"));

  auto second = Child(root, 1);
  EXPECT_EQ(Attr(second, "Class"), QStringLiteral("Break"));
  EXPECT_TRUE(guid.match(Attr(second, "ID")).hasMatch());
  EXPECT_EQ(Attr(second, "State"), QStringLiteral("Normal"));
  // A break stores just these two elements; there is no Filename, Duration or Markers.
  EXPECT_EQ(ChildElements(second), (QStringList{"Title", "Type"}));
  EXPECT_EQ(second->GetChildNodeText(QStringLiteral("Title"), {}), QStringLiteral("BREAK"));
  EXPECT_EQ(second->GetChildNodeText(QStringLiteral("Type"), {}), QStringLiteral("Break"));

  Ref<IPlaylist> back = f.Factory().CreatePlaylist();
  back->LoadFromXML(root);
  ASSERT_EQ(back->GetCount(), 2);
  for (int i = 0; i < 2; ++i) {
    // The ID and state belong to the metadata and the content to the item, so each is compared
    // separately.
    EXPECT_EQ(back->GetMetadata(i)->GetUniqueID(), playlist->GetMetadata(i)->GetUniqueID());
    EXPECT_EQ(back->GetMetadata(i)->GetState(), playlist->GetMetadata(i)->GetState());
    EXPECT_TRUE(back->GetItem(i)->Equals(playlist->GetItem(i)));
  }
}

TEST(PlaylistKinds, AStreamOfOpenLengthLeavesLaterStartsUnknownUntilAFixedEntry) {
  TKindsFixture f;
  Ref<IPlaylist> playlist = f.Factory().CreatePlaylist();
  auto stream = f.MakeKind<IPlaylistItem>(QStringLiteral("InfiniteStream"));
  auto fixed = f.Part(QStringLiteral("fixed"), 30);
  // Hard timing together with a fix time gives this entry a start of its own, which does not
  // depend on the entries before it.
  fixed->SetTiming(timHard);
  fixed->SetFixTime(0.5);
  {
    // The inner block ends the update scope before the first start time is read, so all the
    // entries are added within one update.
    TUpdateScope update(*playlist);
    for (const Ref<IPlaylistItem>& item :
         std::vector<Ref<IPlaylistItem>>{f.Part(QStringLiteral("A"), 60), stream, f.Part(QStringLiteral("B"), 30),
                                         fixed, f.Part(QStringLiteral("C"), 20)})
      playlist->Add(item);
  }
  // The stream's own start is known, because only A with its 60 seconds comes before it.
  EXPECT_GE(playlist->GetStartTime(1, sttCalculated), 0);
  // B follows the stream, whose end is not known, and -1 stands for an unknown start.
  EXPECT_EQ(playlist->GetStartTime(2, sttCalculated), -1);
  // The fixed entry makes the start known again, and C can then be counted from it and its 30
  // seconds.
  EXPECT_GE(playlist->GetStartTime(3, sttCalculated), 0);
  EXPECT_GE(playlist->GetStartTime(4, sttCalculated), 0);
}

TEST(PlaylistKinds, EntriesCountTheTimeSinceTheLastBreak) {
  TKindsFixture f;
  Ref<IPlaylist> playlist = f.Factory().CreatePlaylist();
  {
    TUpdateScope update(*playlist);
    playlist->Add(f.Part(QStringLiteral("A"), 60));
    playlist->Add(f.Factory().CreateBreakPlaylistItem());
    playlist->Add(f.Part(QStringLiteral("B"), 30));
    playlist->Add(f.Part(QStringLiteral("C"), 20));
  }
  // A comes before any break, so there is nothing to count from and the result is -1, not 0.
  EXPECT_EQ(playlist->GetStartTime(0, sttSinceLastBreak), -1);
  // B directly follows the break and starts at exactly 0, so the break itself adds no time.
  EXPECT_DOUBLE_EQ(playlist->GetStartTime(2, sttSinceLastBreak), 0);
  // Durations are in seconds but start times are in days: B's 30 seconds put C at 30 / 86400,
  // about 0.000347. The tolerance of 1e-9 days is under a tenth of a millisecond.
  EXPECT_NEAR(playlist->GetStartTime(3, sttSinceLastBreak), 30.0 / 86400, 1e-9);
  // The regions of the kinds: a break plays on none, a file on the one it is given.
  EXPECT_TRUE(playlist->GetItem(1)->GetRegions(2).none());
  auto file = CreateObject<TFilePlaylistItem>(f.instance);
  TSetOfByte two;
  // The set holds region numbers as bit positions, so this is region 2 alone and not the bit
  // pattern of the number 2.
  two.set(2);
  EXPECT_EQ(file->GetRegions(2), two);
}

// A studio's playlist: a container of three files, a news container and a region container,
// saved and loaded again, gives equal items with the same durations and parts.
TEST(PlaylistKinds, StudioCheckContainersSurviveSavingAndLoading) {
  if (!HaveAudioTools()) GTEST_SKIP();
  // Two active regions are configured because the region container below gets content in both
  // region 1 and region 2.
  TKindsFixture f({{"Regions", "ActiveCount", "2"}});
  auto file = [&](const char* name, double seconds) {
    return f.Factory().CreateFilePlaylistItem(f.Make(QLatin1String(name), seconds), {fitDuration});
  };
  auto container = f.Factory().CreateContainerPlaylistItem();
  container->GetPlaylist()->Add(file("one.wav", 1));
  container->GetPlaylist()->Add(file("two.mp3", 2));
  container->GetPlaylist()->Add(file("three.flac", 1.5));
  auto news = f.Factory().CreateNewsContainerPlaylistItem();
  news->GetContent()->Add(file("news1.wav", 2));
  news->GetContent()->Add(file("news2.wav", 1));
  news->SetItem(ncirBumper, file("bumper.wav", 0.5));
  news->SetItem(ncirMusicBed, file("bed.wav", 6));
  auto region = f.Factory().CreateRegionContainerPlaylistItem();
  region->GetContent(1)->Add(file("r1.wav", 3));
  region->GetContent(2)->Add(file("r2a.wav", 1));
  region->GetContent(2)->Add(file("r2b.wav", 1));

  Ref<IPlaylist> playlist = f.Factory().CreatePlaylist();
  for (const Ref<IPlaylistItem>& item : std::vector<Ref<IPlaylistItem>>{container, news, region}) playlist->Add(item);
  // The originals are kept in the order they have in the playlist, so index i pairs each loaded
  // item with its source.
  const std::vector<Ref<IAggregatedPlaylistItem>> saved = {container, std::dynamic_pointer_cast<IAggregatedPlaylistItem>(news),
                                                           region};
  // Waits until the durations have settled, as the later comparisons need final values. The
  // container adds up its files, 1 + 2 + 1.5 = 4.5 seconds. The region container lasts as long as
  // its longest region: 3 seconds against 1 + 1 = 2. The news limit of 5.9 lies just under the 6
  // second music bed.
  ASSERT_TRUE(PumpUntil([&] {
    return container->GetDuration() > 4.4 && std::abs(region->GetDuration() - 3) < 0.01 && news->GetDuration() > 5.9;
  }));

  const QString path = f.Path(QStringLiteral("studio.vrp"));
  playlist->GetXMLDoc()->SaveToFile(path, true);
  Ref<IPlaylist> loaded = f.Factory().CreatePlaylist();
  loaded->LoadFromXML(CreateXMLDocFromFile(path)->GetDocumentElement());
  ASSERT_EQ(loaded->GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The cast also proves that the stored class was restored, since a plain file item would not
    // give an aggregated one.
    auto item = std::dynamic_pointer_cast<IAggregatedPlaylistItem>(loaded->GetItem(i));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->Equals(saved[size_t(i)]));
    // The loaded item may need time to build its parts, so they are polled for; durations and cue
    // positions are compared only after the parts match.
    ASSERT_TRUE(PumpUntil([&] { return PartsText(item->GetCachedMultiPlaylist()) ==
                                       PartsText(saved[size_t(i)]->GetCachedMultiPlaylist()); }));
    EXPECT_NEAR(item->GetDuration(), saved[size_t(i)]->GetDuration(), 1e-6);
    EXPECT_NEAR(item->GetEffectiveCuePosition(ptStartNext), saved[size_t(i)]->GetEffectiveCuePosition(ptStartNext), 1e-6);
  }
}

// Titles pasted from web pages begin with U+FEFF, and a U+0000 can come in with them: a playlist
// and the cue sheet read into an item's cue data save and load back equal (the first was dropped
// when read, the second cut the text when saved). Cue sheet positions of any size load without
// overflow: what a stored position can hold is kept, what it cannot is not set.
TEST(PlaylistKinds, TitlesWithUnusualCharactersAndCueSheetsSaveAndLoadBackEqual) {
  TKindsFixture f;
  const QChar bom(char16_t(0xFEFF)), nul(char16_t(0));
  // Pairs the text given to a setter with the text the item must then hold. U+FEFF stays wherever
  // it stands, at the start or the end, while U+0000 is removed and the text after it kept, so a,
  // U+0000, bc becomes abc.
  struct Title {
    QString set, held;
  } titles[] = {
      {QString(bom) + QStringLiteral("Song"), QString(bom) + QStringLiteral("Song")},
      {QString(bom) + QStringLiteral("Gr\u00FC\u00DFe"), QString(bom) + QStringLiteral("Gr\u00FC\u00DFe")},
      {QStringLiteral("a") + nul + QStringLiteral("bc"), QStringLiteral("abc")},
      {QString(bom) + nul + QStringLiteral("x") + bom, QString(bom) + QStringLiteral("x") + bom},
  };
  QByteArray sheet = "TITLE \"Show\"\nFILE \"show.wav\" WAVE\n";
  // One index per title, in minutes, seconds and frames, so both arrays must keep the same length.
  // The values run from a plain one second, through one whose seconds exceed a 32-bit integer, to
  // a minute count too long for 64 bits.
  const char* indexes[] = {"00:01:00", "40000000:00:00", "999999999999999999999999:00:00", "15372286728:06:00"};
  int track = 0;
  for (const Title& t : titles) {
    // The track number is incremented here, so it starts at 1 and the next statement subtracts 1
    // to reach the matching index. The title goes in as a QByteArray, which keeps an embedded zero
    // byte.
    sheet += "  TRACK " + QByteArray::number(++track) + " AUDIO\n    TITLE \"" + t.set.toUtf8() + "\"\n";
    sheet += "    INDEX 01 " + QByteArray(indexes[track - 1]) + "\n";
  }
  const QString sheetPath = f.Path(QStringLiteral("show.cue"));
  QFile file(sheetPath);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(sheet);
  // Closing flushes the sheet to disk before it is read again through its path.
  file.close();

  Ref<IPlaylist> playlist = f.Factory().CreatePlaylist();
  for (const Title& t : titles) {
    auto song = CreateObject<TFilePlaylistItem>(f.instance);
    song->SetFilename(QStringLiteral("song.mp3"));
    song->SetTitle(t.set);
    song->SetArtist(t.set);
    EXPECT_EQ(song->GetTitle(), t.held);  // held as it is saved
    playlist->Add(song);
  }
  auto withSheet = std::dynamic_pointer_cast<TFilePlaylistItem>(playlist->GetItem(0));
  withSheet->GetCueData()->LoadFromCueSheet(sheetPath);
  ASSERT_EQ(withSheet->GetCueData()->GetCount(), 4);
  // The second position is 40000000 * 60 = 2400000000 seconds and must be kept. The last is
  // 15372286728 * 60 + 6 = 922337203686 seconds, which parses as a 64-bit number but is more than
  // a stored position holds, so like the third it stays 0.
  const double positions[] = {1, 40000000.0 * 60, 0, 0};
  for (int i = 0; i < 4; ++i) {
    auto entry = std::dynamic_pointer_cast<ITrackCueDataItem>(withSheet->GetCueData()->GetItem(i));
    EXPECT_EQ(entry->GetTitle(), titles[i].held) << i;
    EXPECT_DOUBLE_EQ(entry->GetPosition(), positions[i]) << i;
  }

  const QString path = f.Path(QStringLiteral("titles.vrp"));
  // Runs every combination of indented or plain output with reading from the file or from text,
  // four loads in all, because titles must survive each route unchanged.
  for (bool indent : {false, true}) {
    SCOPED_TRACE(indent);
    playlist->GetXMLDoc()->SaveToFile(path, indent);
    for (bool fromText : {false, true}) {
      Ref<IPlaylist> loaded = f.Factory().CreatePlaylist();
      loaded->LoadFromXML(fromText ? CreateXMLDocFromXML(playlist->GetXMLDoc()->GetXML(indent))->GetDocumentElement()
                                   : CreateXMLDocFromFile(path)->GetDocumentElement());
      ASSERT_EQ(loaded->GetCount(), playlist->GetCount());
      for (int i = 0; i < playlist->GetCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(loaded->GetItem(i)->GetTitle(), titles[i].held);
        EXPECT_EQ(loaded->GetItem(i)->GetArtist(), titles[i].held);
        EXPECT_TRUE(loaded->GetItem(i)->Equals(playlist->GetItem(i)));
      }
      // Only entry 0 was given a cue sheet, so its cue data is checked once per load, outside the
      // loop over the items.
      auto cues = loaded->GetItem(0)->GetCueData();
      ASSERT_EQ(cues->GetCount(), 4);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::dynamic_pointer_cast<ITrackCueDataItem>(cues->GetItem(i))->GetTitle(), titles[i].held) << i;
        EXPECT_DOUBLE_EQ(cues->GetItem(i)->GetPosition(), positions[i]) << i;
      }
    }
  }
}

}  // namespace
}  // namespace velora
