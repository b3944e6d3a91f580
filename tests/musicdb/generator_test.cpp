// The playlist generator and the generate-playlists action on a seeded library of each dialect,
// with the run's random source on a fixed seed: the kinds of position, music blocks, fills, the
// messages that become error items, separation across the hours of one run, and the action's
// choice of hours, skipping and saving.
#include "musicdb/db_generator.h"

#include <gtest/gtest.h>

#include <QThread>

#include "application/database_list.h"
#include "application/instance_services.h"
#include "application/logger.h"
#include "model/container_items.h"
#include "model/item_metadata.h"
#include "model/simple_items.h"
#include "musicdb/db_ad_scheduler.h"
#include "musicdb/db_advertising.h"
#include "musicdb/db_connection_fixture.h"
#include "musicdb/db_generator_action.h"

namespace velora {
namespace {

// Fixture with one connection, two folders and at most one generator at a time. The helpers build
// items, hour templates and music templates and store them through the connection. Generate() then
// runs a stored template and leaves its reports in log and warnings. The generator survives from
// one Generate() call to the next, so a test with several hours exercises one continuous run.
class DBGenerator : public DBConnectionFixture {
 protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // Skipping or a fatal failure in the base SetUp only marks the test and returns here, so this
    // has to stop by itself before Connected() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    db = Connected();
    songs = db->CreateFolder(QStringLiteral("Songs"), {});
    // Some tests put items here on purpose, to have playlist content that random picks from Songs
    // cannot meet. Tests that expect the "is empty" message must leave the folder alone.
    empty = db->CreateFolder(QStringLiteral("Empty"), {});
  }

  // Saves one item into iFolder and returns its database ID, the handle that template positions,
  // block entries and request paths take.
  QString Song(const QString& iFolder, const QString& iTitle, const QString& iArtist = {},
               double iSeconds = 100, TPlaylistItemType iType = pitMusic,
               const QStringList& iAttributes = {}) {
    // The file path lies under /pop/ whatever iFolder is; the folder argument decides just the
    // place in the database.
    Ref<IPlaylistItem> item =
        FileItem(storageRoot + QStringLiteral("/pop/") + iTitle + QStringLiteral(".mp3"), iTitle);
    // Without iArtist, title S1 gets "Artist S1", so items with different titles do not share an
    // artist by accident and artist rules stay out of tests that are not about them.
    item->SetArtist(iArtist.isEmpty() ? QStringLiteral("Artist ") + iTitle : iArtist);
    item->SetDuration(iSeconds);
    item->SetItemType(iType);
    for (const QString& a : iAttributes) item->GetAttributes()->Add(a);
    return db->SavePlaylistItemEx(item, {TDBSaveOption::soAddItem}, iFolder)->GetDatabaseID();
  }
  // iCount songs "<prefix>1".."<prefix>n" of distinct artists.
  void Songs(const QString& iFolder, const QString& iPrefix, int iCount, double iSeconds = 100) {
    for (int i = 1; i <= iCount; ++i) Song(iFolder, iPrefix + QString::number(i), {}, iSeconds);
  }

  // Creates a template position and lets iSetup change it before it is handed out. Without iSetup
  // the position keeps its defaults, which several tests rely on for the block number.
  template <typename T>
  Ref<T> Position(const std::function<void(T&)>& iSetup = {}) {
    auto item = CreateObject<T>(instance);
    if (iSetup) iSetup(*item);
    return item;
  }
  // Saves the positions in the given order as an hour template and returns its ID. Every template
  // gets the name "Hour", which log checks expect, so a test with several templates tells them
  // apart by ID.
  QString HourTemplate(std::initializer_list<Ref<IDBTemplateItem>> iItems,
                       TDBTemplateOptions iOptions = {}) {
    auto t = CreateObject<TDBTemplate>(instance);
    t->SetName(QStringLiteral("Hour"));
    t->SetOptions(iOptions);
    for (const auto& item : iItems) t->Add(item);
    return Create(QStringLiteral("hour"), t->Save(0));
  }
  // A block entry picking from a folder, or naming an item (iSpecific).
  static Ref<TDBMusicBlockConfigItem> Entry(const QString& iTarget, bool iSpecific = false) {
    // Static and without an instance, so the entry is created with a null one.
    auto entry = CreateObject<TDBMusicBlockConfigItem>(nullptr);
    if (iSpecific) {
      // A specific entry needs both the mode and the item. The folder branch below sets no mode
      // and relies on the entry's default.
      entry->SetField(QStringLiteral("Mode"), int(imSpecificItem));
      entry->SetField(QStringLiteral("Item"), iTarget);
    } else {
      entry->SetField(QStringLiteral("Folder"), iTarget);
    }
    return entry;
  }
  // Works like HourTemplate, but iSetup fills the blocks and rules before saving. The fixed name
  // "M" appears in the messages that the tests compare.
  QString MusicTemplate(const std::function<void(TDBMusicTemplate&)>& iSetup) {
    auto m = CreateObject<TDBMusicTemplate>(instance);
    m->SetField(QStringLiteral("Name"), QStringLiteral("M"));
    iSetup(*m);
    return Create(QStringLiteral("music"), m->Save(0));
  }
  static void Block(TDBMusicTemplate& m, int iBlock, TDBMusicBlockMode iMode,
                    std::initializer_list<Ref<TDBMusicBlockConfigItem>> iEntries) {
    // The returned config is the template's own and is edited in place, so nothing has to be
    // written back. Tests use the same property to set Source after calling Block().
    Ref<IDBMusicBlockConfig> block = m.GetBlockConfig(iBlock);
    block->SetField(QStringLiteral("Mode"), int(iMode));
    for (const auto& e : iEntries) block->Add(e);
  }
  // Posts a saved template document to the collection of its kind, "hour" or "music", and returns
  // the ID from the answer, or an empty string if the answer has none.
  QString Create(const QString& iKind, const Ref<IPersistentStorage>& iDocument) {
    return db
        ->ProcessRequest(QStringLiteral("POST"), QStringLiteral("/templates/%1/items").arg(iKind),
                         {}, iDocument, nullptr)
        ->AsObject()
        ->FindString(QStringLiteral("ID"), {});
  }

  // Starts a new run. An iReference of 0 stands for slot. The callback appends the run's lines to
  // log, and the seed is set before anything is picked so that the run can be repeated.
  std::unique_ptr<TDBPlaylistGenerator> Generator(TDateTime iReference = 0) {
    auto g = std::make_unique<TDBPlaylistGenerator>(
        instance, db, iReference == 0 ? slot : iReference, QString(),
        [this](const QString& iText) { log << iText; });
    g->Random().SetSeed(7);
    return g;
  }
  // Generates one hour with the current generator, creating it on first use; an iSlot of 0 stands
  // for slot. Resetting generator before the call starts a new run with no memory of earlier
  // hours. The warnings list is replaced and not extended, so it can be compared directly with
  // what one hour reported.
  Ref<IPlaylist> Generate(const QString& iTemplate, const QString& iMusic = {},
                          TDateTime iSlot = 0) {
    if (!generator) generator = Generator();
    Ref<IStrings> lines;
    Ref<IPlaylist> p =
        generator->GenerateSinglePlaylist(iTemplate, iMusic, iSlot == 0 ? slot : iSlot, 0, lines);
    warnings.clear();
    for (int i = 0; i < lines->GetCount(); ++i) warnings << lines->GetItem(i);
    return p;
  }
  // Lists the top level only: a container shows up as its own title. Pass its inner playlist to
  // see what it holds.
  static QStringList Titles(const Ref<IPlaylist>& iPlaylist) {
    QStringList titles;
    for (int i = 0; i < iPlaylist->GetCount(); ++i) titles << iPlaylist->GetItem(i)->GetTitle();
    return titles;
  }
  // Error items are recognised by their interface; their title carries the message.
  static bool IsError(const Ref<IPlaylistItem>& iItem) {
    return bool(Supports<IErrorPlaylistItem>(iItem));
  }
  // Compares whole lines, not parts of them, so a prefix such as "Error: " or "Warning: " has to
  // be spelled out by the caller.
  bool Logged(const QString& iLine) const { return log.contains(iLine); }

  // Times are counted in days, so ten hours are 10/24 of one.
  const TDateTime slot = EncodeDate(QDate(2024, 5, 6)) + 10 / 24.0;  // a Monday, 10:00
  const TDateTime hour = 1.0 / 24;
  Ref<TBaseDBConnection> db;
  QString songs, empty;
  // Null until the first Generate(). It carries picks and loaded folders from hour to hour.
  std::unique_ptr<TDBPlaylistGenerator> generator;
  QStringList log;
  QStringList warnings;  // of the last hour generated
};

// ---------------------------------------------------------------------------------------------
// Folder picks

TEST_P(DBGenerator, RandomPicksTheLeastUsedAndFiltersWithTheirLogLines) {
  Song(songs, QStringLiteral("Rock1"), {}, 100, pitMusic, {QStringLiteral("Genre=Rock")});
  Song(songs, QStringLiteral("Pop1"), {}, 100, pitMusic, {QStringLiteral("Genre=Pop")});
  Song(songs, QStringLiteral("Jingle1"), {}, 10, pitJingle);
  // Builds a pick from Songs with an item type and at most one attribute condition; an empty
  // condition adds no filter.
  auto random = [&](TPlaylistItemType iType, const QString& iCondition) {
    return Position<TRandomDBTemplateItem>([&](TRandomDBTemplateItem& r) {
      r.SetFolder(songs);
      r.SetItemType(iType);
      if (!iCondition.isEmpty()) r.GetAttributes()->Add(iCondition);
    });
  };
  // One position per outcome. The type filter leaves Jingle1; "=~ock" accepts Rock1 and "=!~ock"
  // accepts Pop1; "=Jazz" matches nothing; the last folder has no items at all. As one candidate
  // at most fits each position, the titles do not depend on the random source.
  const Ref<IPlaylist> p = Generate(HourTemplate({
      random(pitJingle, {}),
      random(pitMusic, QStringLiteral("Genre=~ock")),
      random(pitMusic, QStringLiteral("Genre=!~ock")),
      random(pitMusic, QStringLiteral("Genre=Jazz")),
      Position<TRandomDBTemplateItem>([&](TRandomDBTemplateItem& r) { r.SetFolder(empty); }),
  }));
  EXPECT_EQ(Titles(p), (QStringList{"Jingle1", "Rock1", "Pop1",
                                    "Did not find any item that matches all filters.",
                                    QStringLiteral("Folder \"Empty\" (%1) is empty.").arg(empty)}));
  // A failed pick does not vanish: its position holds an error item, so the playlist keeps five
  // entries for five positions.
  EXPECT_TRUE(IsError(p->GetItem(3)));
  EXPECT_TRUE(IsError(p->GetItem(4)));
  // Either wording passes, since the jingle position can turn down a song and a music position can
  // turn down the jingle.
  EXPECT_TRUE(Logged(QStringLiteral("Item type does not match: Jingle vs. Music")) ||
              Logged(QStringLiteral("Item type does not match: Music vs. Jingle")));
  EXPECT_TRUE(Logged(QStringLiteral("Attributes do not match")));
  // The same failure is the title of item 3; in the log it has the "Error: " prefix.
  EXPECT_TRUE(Logged(QStringLiteral("Error: Did not find any item that matches all filters.")));
  // Each folder was asked for once in the run.
  EXPECT_EQ(generator->GetFolderRequestCount(), 2);
}

// Separates restrictions on items, which remove candidates from a pick, from restrictions on a
// position, which drop the position itself.
TEST_P(DBGenerator, RestrictionsOfItemsAndPositions) {
  const QString notNow = Song(songs, QStringLiteral("NotNow"));
  const QString ended = Song(songs, QStringLiteral("EndsNow"));
  Song(songs, QStringLiteral("Free"));
  // Starts with all hours allowed and closes a single cell. The day index of the mask counts from
  // 0 for Monday, unlike the template assignments further down, where Monday is day 1.
  THourMask mask = FilledHourMask(true);
  mask[0][10] = false;  // Monday 10
  // Stores an hour mask for an item and, if notAfter is not empty, an end date with it.
  auto restrict = [&](const QString& id, const QString& hours, const QString& notAfter) {
    Ref<IPersistentObject> r = CreatePersistentObject();
    r->SetString(QStringLiteral("Hours"), hours);
    if (!notAfter.isEmpty()) r->SetString(QStringLiteral("NotAfter"), notAfter);
    db->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/items/%1/restrictions").arg(id), {},
                       r, nullptr);
  };
  restrict(notNow, HourMaskToString(mask, true), {});
  // This item may play in all hours, so its end date alone can exclude it.
  restrict(ended, HourMaskToString(FilledHourMask(true), true),
           DateTimeToISO(false, slot));  // NotAfter equal to the slot excludes
  // Two of the three songs are excluded, which leaves "Free" whatever the random source draws.
  auto pick = Position<TRandomDBTemplateItem>([&](TRandomDBTemplateItem& r) { r.SetFolder(songs); });
  // The position carries the closed mask itself. It leaves neither an item nor an error behind, so
  // the playlist has one title and the log line is the trace of it.
  auto skipped = Position<TDummyDBTemplateItem>([&](TDummyDBTemplateItem& d) {
    d.SetItemTitle(QStringLiteral("Skipped"));
    d.SetHourRestrictions(HourMaskToString(mask, true));
  });
  const Ref<IPlaylist> p = Generate(HourTemplate({pick, skipped}));
  EXPECT_EQ(Titles(p), QStringList{"Free"});
  EXPECT_TRUE(Logged(QStringLiteral("Hour restrictions are not satisifed")));
  EXPECT_TRUE(Logged(QStringLiteral("Before/after restrictions are not satisifed")));
  EXPECT_TRUE(Logged(QStringLiteral("Item skipped due to weekday/hour restrictions")));
}

// Nothing is saved between the two hours, so what the second hour knows about the first can come
// only from the generator they share. Recreating the generator in between would lose it.
TEST_P(DBGenerator, ASongPlacedInOneHourIsPenalisedInTheNextWithoutADatabaseWrite) {
  // With two songs, avoiding the first pick leaves exactly one other, so the second hour has to
  // differ.
  Songs(songs, QStringLiteral("S"), 2);
  const QString t = HourTemplate(
      {Position<TRandomDBTemplateItem>([&](TRandomDBTemplateItem& r) { r.SetFolder(songs); })});
  // value(0) gives an empty string for an empty list, so a playlist without items fails the checks
  // below instead of indexing out of range.
  const QString first = Titles(Generate(t)).value(0);
  const QString second = Titles(Generate(t, {}, slot + hour)).value(0);
  EXPECT_FALSE(first.isEmpty());
  EXPECT_FALSE(second.isEmpty());
  EXPECT_NE(first, second);
  // The second hour works on the folder already loaded for the first.
  EXPECT_EQ(generator->GetFolderRequestCount(), 1);
  EXPECT_EQ(Count(QStringLiteral("playlist")), 0);
}

// ---------------------------------------------------------------------------------------------
// Positions

TEST_P(DBGenerator, PositionSettingsOpenersContainersAndFixedTimes) {
  const QString jingle = Song(songs, QStringLiteral("Jingle"), {}, 10, pitJingle);
  const QString a = Song(songs, QStringLiteral("A")), b = Song(songs, QStringLiteral("B"));
  // Builds a position that names its item, then applies the settings under test to it.
  auto specific = [&](const QString& id, const std::function<void(TSpecificDBTemplateItem&)>& f) {
    return Position<TSpecificDBTemplateItem>([&](TSpecificDBTemplateItem& s) {
      s.SetItem(id);
      f(s);
    });
  };
  // Opener "0" adds nothing in front of A. Opener jingle puts a second item in front of B, and
  // with two items the option wraps them. The third position has the same option but yields a
  // single item.
  const Ref<IPlaylist> p = Generate(HourTemplate({
      specific(a, [&](TSpecificDBTemplateItem& s) { s.SetOpener(QStringLiteral("0")); }),
      specific(b,
               [&](TSpecificDBTemplateItem& s) {
                 s.SetOpener(jingle);
                 s.SetOptions({tioContainerIfMany});
               }),
      specific(a,
               [&](TSpecificDBTemplateItem& s) {
                 s.SetTiming(timHard);
                 s.SetFixTime(0.5 / 24);
                 s.SetOptions({tioContainerIfMany});
               }),
  }));
  // ASSERT and not EXPECT, because the lines below index the list.
  ASSERT_EQ(Titles(p).size(), 3);
  EXPECT_EQ(p->GetItem(0)->GetTitle(), QStringLiteral("A"));
  auto container = Supports<IContainerPlaylistItem>(p->GetItem(1));
  ASSERT_TRUE(container);
  EXPECT_EQ(Titles(container->GetPlaylist()), (QStringList{"Jingle", "B"}));
  // One item is not wrapped; a hard FixTime of 00:30:00 is half past the slot's hour.
  EXPECT_FALSE(Supports<IContainerPlaylistItem>(p->GetItem(2)));
  EXPECT_EQ(p->GetItem(2)->GetTiming(), timHard);
  // The expected value is a time of day, 10/24 + 0.5/24 = 0.4375. The tolerance of 1e-9 days is
  // about 0.09 ms.
  EXPECT_NEAR(p->GetItem(2)->GetFixTime(), 10.5 / 24, 1e-9);
  // The first item has no fixed time of its own: the start marker is gone again.
  EXPECT_EQ(p->GetItem(0)->GetTiming(), timNormal);
}

// The order of the positions matters: the ones that read sub-playlist 1 consume it, so each sees
// what the earlier ones left.
TEST_P(DBGenerator, SubPlaylistsAndAdvertising) {
  // Sub-playlists are numbered by their place in this list: Main is 0 and Traffic is 1.
  db->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/subplaylists"), {},
                     JSONToPersistentStorage(QStringLiteral(
                         R"([{"Name":"Main"},{"Name":"Traffic","TargetDuration":600}])")),
                     nullptr);
  Ref<IPlaylist> sub = FactoryOf(instance).CreatePlaylist();
  for (const char* title : {"News", "Weather"})
    sub->Add(db->CreatePlaylistItem(Song(empty, QString::fromLatin1(title))));
  // The sub-playlist must be stored for the same slot that is generated. Its items live in the
  // folder Empty, apart from the spot in Songs.
  db->SavePlaylist(slot, 1, sub);
  // The advertising block 1 holds one booked spot.
  const QString spot = Song(songs, QStringLiteral("Spot"), {}, 30, pitAdvertising);
  {
    TDBAdvertisingConfig config(instance, {});
    config.SetBlockCount(1);
    // Without a forced container, the block's single spot stands in the playlist itself and can be
    // checked by its title.
    config.Blocks[1].AlwaysContainer = false;
    db->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/stations/1/config/AdvertisingConfig"),
                       {}, CreatePersistentString(config.Save()->AsJSon(false, false)), nullptr);
    TDBCampaign campaign(instance);
    campaign.fStations->Add(QStringLiteral("1"));
    campaign.SetEntry(1, 10, 1, true);
    // The campaigns of an item are sent as an array, even when there is just one.
    Ref<IPersistentArray> upload = CreatePersistentArray();
    upload->Add(campaign.Save(false));
    db->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/items/%1/campaigns").arg(spot), {},
                       upload, nullptr);
  }
  auto next = [&](int n) {
    return Position<TNextFromSubPlaylistDBTemplateItem>(
        [&](TNextFromSubPlaylistDBTemplateItem& i) { i.SetSubPlaylist(n); });
  };
  // Trace for sub-playlist 1, which holds News and Weather: the first position takes News, the
  // container takes Weather, and the next single pick finds nothing. Sub-playlist 2 is neither
  // configured nor stored and gives the same kind of message.
  const Ref<IPlaylist> p = Generate(HourTemplate({
      next(1),
      Position<TAdvertisingDBTemplateItem>(
          [](TAdvertisingDBTemplateItem& a) { a.SetField(QStringLiteral("Block"), 1); }),
      Position<TSubPlaylistContainerDBTemplateItem>(
          [](TSubPlaylistContainerDBTemplateItem& c) { c.SetSubPlaylist(1); }),
      next(1),
      next(2),
  }));
  // Guards the indexing below and prints the titles if the number of items is wrong.
  ASSERT_EQ(p->GetCount(), 5) << Titles(p).join(u'|').toStdString();
  EXPECT_EQ(p->GetItem(0)->GetTitle(), QStringLiteral("News"));
  EXPECT_EQ(p->GetItem(1)->GetTitle(), QStringLiteral("Spot"));
  // The container takes the rest of the sub-playlist and its name, and empties the cache.
  auto container = Supports<IContainerPlaylistItem>(p->GetItem(2));
  ASSERT_TRUE(container) << Titles(p).join(u'|').toStdString();
  EXPECT_EQ(container->GetTitle(), QStringLiteral("Traffic"));
  EXPECT_EQ(Titles(container->GetPlaylist()), QStringList{"Weather"});
  EXPECT_EQ(p->GetItem(3)->GetTitle(), QStringLiteral("Sub-playlist 1 is empty."));
  EXPECT_EQ(p->GetItem(4)->GetTitle(), QStringLiteral("Sub-playlist 2 is empty."));
  EXPECT_TRUE(IsError(p->GetItem(3)));
}

// ---------------------------------------------------------------------------------------------
// Music blocks

TEST_P(DBGenerator, MusicBlockMessages) {
  const QString a = Song(songs, QStringLiteral("A"));
  // Three blocks hold the same single song and differ just in mode, so the different results come
  // from the mode alone.
  const QString music = MusicTemplate([&](TDBMusicTemplate& m) {
    Block(m, 1, mbmRandom, {Entry(a, true)});
    Block(m, 2, mbmExact, {Entry(a, true)});
    Block(m, 3, mbmExactRepeat, {Entry(a, true)});
  });
  auto block = [&](int n) {
    return Position<TMusicBlockDBTemplateItem>(
        [&](TMusicBlockDBTemplateItem& i) { i.SetField(QStringLiteral("Block"), n); });
  };
  auto oneSong = [&](int n) {
    return Position<TMusicOneSongDBTemplateItem>(
        [&](TMusicOneSongDBTemplateItem& i) { i.SetField(QStringLiteral("Block"), n); });
  };
  // Block 1 refuses its random mode for a whole block. Block 2 gives A once and is then used up,
  // while block 3 repeats and gives A twice. Block number 17 is rejected. That makes six titles
  // for six positions.
  const QString t =
      HourTemplate({block(1), oneSong(2), oneSong(2), oneSong(3), oneSong(3), block(17)});
  EXPECT_EQ(Titles(Generate(t, music)),
            (QStringList{"Mode \"Random\" and \"Music block\" are not compatible. Use \"Fill with "
                         "music\" instead.",
                         "A", "Music template \"M\", block 2, has no items left.", "A", "A",
                         "Invalid block number: 17"}));
  // Without a music template every music position says so.
  const Ref<IPlaylist> none = Generate(HourTemplate({block(1), oneSong(2)}), {}, slot + hour);
  EXPECT_EQ(Titles(none), (QStringList{"No music template was specified",
                                       "No music template was specified"}));
}

// The position sets no block number and still reads block 1, so this test also depends on that
// default.
TEST_P(DBGenerator, MusicBlockInBlockOrderWithTransitions) {
  const QString transitions = db->CreateFolder(QStringLiteral("Transitions"), {});
  Song(transitions, QStringLiteral("Sweeper"), {}, 5, pitSweeper);
  QStringList ids;
  // The IDs are kept in the order S1 to S4, which is the order of the block entries below and
  // therefore the expected order.
  for (const char* title : {"S1", "S2", "S3", "S4"}) ids << Song(songs, QString::fromLatin1(title));
  const QString music = MusicTemplate([&](TDBMusicTemplate& m) {
    Block(m, 1, mbmExact,
          {Entry(ids[0], true), Entry(ids[1], true), Entry(ids[2], true), Entry(ids[3], true)});
    auto rule = CreateObject<TDBTransitionRule>(instance);
    // The rule asks for an item from the transitions folder after every two songs.
    rule->SetField(QStringLiteral("MusicItemCount"), 2);
    rule->SetField(QStringLiteral("Folder"), transitions);
    m.GetTransitionRules()->Add(rule);
  });
  const Ref<IPlaylist> p = Generate(
      HourTemplate({Position<TMusicBlockDBTemplateItem>()}), music);
  // The count reaches two after S2 and again after S4, but no song follows S4, so the block does
  // not end with a second Sweeper.
  EXPECT_EQ(Titles(p), (QStringList{"S1", "S2", "Sweeper", "S3", "S4"}));
}

// The mode and entries of a hybrid block still matter: after the fallback the song is picked from
// them, which is why A comes out.
TEST_P(DBGenerator, HybridBlockFallsBackToInternalScheduling) {
  const QString a = Song(songs, QStringLiteral("A"));
  const QString music = MusicTemplate([&](TDBMusicTemplate& m) {
    Block(m, 1, mbmExact, {Entry(a, true)});
    m.GetBlockConfig(1)->SetField(QStringLiteral("Source"), int(msHybrid));
  });
  const Ref<IPlaylist> p = Generate(HourTemplate({Position<TMusicOneSongDBTemplateItem>()}), music);
  EXPECT_EQ(Titles(p), QStringList{"A"});
  EXPECT_TRUE(Logged(QStringLiteral("Fallback to internal scheduling")));
}

// What the caller shows the user: the run's start-up findings once, with the first hour that
// comes through; an hour's fallbacks once per block in that hour; never the failures that are
// error items of the playlist already.
TEST_P(DBGenerator, WarningsOfTheRunAndOfEachHour) {
  // Names are compared without regard to case, and "c & E" counts as two artists. C is thus in
  // groups 1 and 2, and D in groups 1 and 3. E and F are in one group each and cause no warning.
  db->SetConfigValue(QStringLiteral("ArtistGroups"),
                     QStringLiteral(R"([["C","D"],["c & E"],["D","F"]])"));
  const QString a = Song(songs, QStringLiteral("A")), b = Song(songs, QStringLiteral("B"));
  const QString music = MusicTemplate([&](TDBMusicTemplate& m) {
    Block(m, 1, mbmExactRepeat, {Entry(a, true), Entry(b, true)});
    m.GetBlockConfig(1)->SetField(QStringLiteral("Source"), int(msHybrid));
    Block(m, 2, mbmExact, {Entry(a, true)});
  });
  auto oneSong = [&](int n) {
    return Position<TMusicOneSongDBTemplateItem>(
        [&](TMusicOneSongDBTemplateItem& i) { i.SetField(QStringLiteral("Block"), n); });
  };
  // The plain template stays away from the hybrid block, so an hour made from it has no fallback
  // to report. The other template visits that block three times.
  const QString plain = HourTemplate({oneSong(2), oneSong(2)});
  const QString hybrid = HourTemplate({oneSong(1), oneSong(2), oneSong(1), oneSong(1)});
  const QStringList groups{"Artist C appears in multiple artist groups",
                           "Artist D appears in multiple artist groups"};
  // An hour that fails as a whole hands the run's warnings on to the next one.
  generator = Generator();
  Ref<IStrings> lines;
  // The template ID does not exist, so the call throws. The warnings found at start-up must stay
  // pending in the generator for the next hour to deliver.
  EXPECT_ANY_THROW(generator->GenerateSinglePlaylist(QStringLiteral("999999"), music, slot, 0, lines));

  // The block of one song has nothing left for the second position: an error item, no warning.
  const Ref<IPlaylist> first = Generate(plain, music);
  EXPECT_EQ(first->GetErrorCount(), 1);
  // Comparing the whole list also shows that the used-up block added no warning of its own.
  EXPECT_EQ(warnings, groups);
  EXPECT_TRUE(Logged(QStringLiteral("Warning: Artist C appears in multiple artist groups")));

  // Three picks from the hybrid block, one line; the start-up findings are not repeated.
  const Ref<IPlaylist> second = Generate(hybrid, music, slot + hour);
  // Looks at the first title only: block 1 goes in entry order, so its first pick is A.
  EXPECT_EQ(Titles(second).mid(0, 1), QStringList{"A"});
  // ASSERT, because the next checks read warnings[0]. The text between the checked start and end
  // of that line is left open.
  ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
  EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Music template \"M\", block 1: ")))
      << warnings[0].toStdString();
  EXPECT_TRUE(warnings[0].endsWith(QStringLiteral(" - Fallback to internal scheduling")))
      << warnings[0].toStdString();
  // Each hour reports its own fallbacks.
  Generate(hybrid, music, slot + 2 * hour);
  // One line again, not two: fallbacks are collected per hour and do not pile up over the run.
  EXPECT_EQ(warnings.size(), 1);
  Generate(plain, music, slot + 3 * hour);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();

  // A new run finds the groups again.
  generator.reset();
  // With the generator gone, Generate() creates a new one, which examines the artist groups
  // afresh.
  Generate(plain, music, slot + 4 * hour);
  EXPECT_EQ(warnings, groups);
}

// ---------------------------------------------------------------------------------------------
// Fills

TEST_P(DBGenerator, RandomFillToTheTopOfTheHourPlusExtra) {
  // The folder must hold more songs than the fill needs, or the check for repeats could not pass.
  Songs(songs, QStringLiteral("S"), 50, 100);
  const QString t = HourTemplate({Position<TRandomFillDBTemplateItem>([&](TRandomFillDBTemplateItem& f) {
    f.SetFolder(songs);
    f.SetInfinite(true);
    f.SetField(QStringLiteral("ExtraDuration"), 30.0);
  })});
  const Ref<IPlaylist> p = Generate(t);
  // 3630 s to fill with 100 s songs: 37 of them, none twice, no markers left.
  const QStringList titles = Titles(p);
  // After 36 songs the fill stands at 3600 s, 30 s short because of ExtraDuration. So a 37th song
  // is added and may run over, to 3700 s.
  EXPECT_EQ(titles.size(), 37);
  EXPECT_EQ(QSet<QString>(titles.begin(), titles.end()).size(), 37);
  EXPECT_EQ(p->GetErrorCount(), 0);
}

// Contrasts two fills that run dry: one from an empty folder, which repeats its error until a
// limit stops it, and one from a used-up music block, which ends quietly.
TEST_P(DBGenerator, FillLimitAndEmptyBlocks) {
  const QString a = Song(songs, QStringLiteral("A"));
  const QString music = MusicTemplate(
      [&](TDBMusicTemplate& m) { Block(m, 1, mbmExact, {Entry(a, true)}); });
  const Ref<IPlaylist> p = Generate(
      HourTemplate({
          Position<TRandomFillDBTemplateItem>([&](TRandomFillDBTemplateItem& f) {
            // The errors from the empty folder do not bring the fill nearer to its 60 s, so the
            // limit on attempts is what ends it.
            f.SetFolder(empty);
            f.SetInfinite(false);
            f.SetDuration(60);
          }),
          // The block gives one song, then has nothing left: the fill just ends.
          Position<TMusicFillDBTemplateItem>([&](TMusicFillDBTemplateItem& f) {
            f.SetInfinite(false);
            f.SetDuration(600);
          }),
      }),
      music);
  // 240 error items, one message that the limit was reached, and then song A from the second fill.
  // A's 100 s are well short of 600 s, yet no error follows it.
  ASSERT_EQ(p->GetCount(), 242);
  const QString emptyText = QStringLiteral("Folder \"Empty\" (%1) is empty.").arg(empty);
  // ASSERT stops at the first wrong item, which keeps one mistake from being reported up to 240
  // times.
  for (int i = 0; i < 240; ++i) ASSERT_EQ(p->GetItem(i)->GetTitle(), emptyText) << i;
  EXPECT_EQ(p->GetItem(240)->GetTitle(), QStringLiteral("Fill limit reached, giving up"));
  EXPECT_EQ(p->GetItem(241)->GetTitle(), QStringLiteral("A"));
}

// A round is one pass through the entries of a block. Both modes must give A, B, C within a round.
TEST_P(DBGenerator, MusicFillKeepsBlockOrderPerRound) {
  QStringList ids;
  for (const char* title : {"A", "B", "C"}) ids << Song(songs, QString::fromLatin1(title));
  const QString music = MusicTemplate([&](TDBMusicTemplate& m) {
    Block(m, 1, mbmExactRepeat, {Entry(ids[0], true), Entry(ids[1], true), Entry(ids[2], true)});
    // Has the same entries as block 1, so a difference in the result could come only from the
    // mode.
    Block(m, 2, mbmOrderRandom, {Entry(ids[0], true), Entry(ids[1], true), Entry(ids[2], true)});
  });
  auto fill = [&](int block, double seconds) {
    return Position<TMusicFillDBTemplateItem>([&](TMusicFillDBTemplateItem& f) {
      f.SetField(QStringLiteral("Block"), block);
      f.SetInfinite(false);
      f.SetDuration(seconds);
    });
  };
  // At 100 s a song, 500 s take five: one full round of A, B, C and then A, B from the next. The
  // 300 s fill below takes exactly one round.
  EXPECT_EQ(Titles(Generate(HourTemplate({fill(1, 500)}), music)),
            (QStringList{"A", "B", "C", "A", "B"}));
  // Random picks of a round end up in block order too.
  EXPECT_EQ(Titles(Generate(HourTemplate({fill(2, 300)}), music, slot + hour)),
            (QStringList{"A", "B", "C"}));
}

// ---------------------------------------------------------------------------------------------
// The run's log, region containers, auto float

TEST_P(DBGenerator, TenUnusedSongsEndTheWalkAtThePickIndexAndTheLogNamesTheHour) {
  // All ten songs are unused and pass the filters, so the walk through the candidates stops at the
  // drawn index and not for lack of candidates. The test leaves the title open because it depends
  // on the seed.
  Songs(songs, QStringLiteral("S"), 10);
  const Ref<IPlaylist> p = Generate(HourTemplate(
      {Position<TRandomDBTemplateItem>([&](TRandomDBTemplateItem& r) { r.SetFolder(songs); })}));
  ASSERT_EQ(p->GetCount(), 1);
  EXPECT_FALSE(IsError(p->GetItem(0)));
  EXPECT_TRUE(Logged(QStringLiteral("Pick index reached"))) << log.join(u'\n').toStdString();
  EXPECT_TRUE(Logged(QStringLiteral("Generating playlist for %1, template Hour")
                         .arg(DBGeneratorSlotText(slot))))
      << log.join(u'\n').toStdString();
}

// Checks both sides of the mapping: mapped regions get their own sub-playlist, and unmapped ones
// report no content and return an empty playlist.
TEST_P(DBGenerator, RegionContainerTakesTheMappedSubPlaylistsAndLeavesTheOthersEmpty) {
  db->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/subplaylists"), {},
                     JSONToPersistentStorage(QStringLiteral(
                         R"([{"Name":"Main"},{"Name":"North"},{"Name":"South"}])")),
                     nullptr);
  // The hour's main playlist has an item too: a region mapped to nothing must not pick it up.
  for (const auto& [number, title] : {std::pair{0, "MainSong"}, std::pair{1, "NorthNews"},
                                      std::pair{2, "SouthNews"}}) {
    Ref<IPlaylist> sub = FactoryOf(instance).CreatePlaylist();
    sub->Add(db->CreatePlaylistItem(Song(empty, QString::fromLatin1(title))));
    // All three playlists are stored for the generated slot, so a region that stays empty does so
    // because of the mapping and not for lack of content.
    db->SavePlaylist(slot, number, sub);
  }
  const Ref<IPlaylist> p = Generate(HourTemplate({Position<TRegionContainerDBTemplateItem>(
      [](TRegionContainerDBTemplateItem& r) {
        // The first argument is the region and the second the sub-playlist. The numbers are
        // crossed on purpose, 1 to 2 and 3 to 1, so that a mix-up would show in the titles.
        r.SetSubPlaylist(1, 2);
        r.SetSubPlaylist(3, 1);
        r.SetTitle(QStringLiteral("Regional news"));
        r.SetItemType(pitNews);
        r.SetAutoFillMethod(afmSilence);
      })}));
  ASSERT_EQ(p->GetCount(), 1);
  auto region = Supports<IRegionContainerPlaylistItem>(p->GetItem(0));
  ASSERT_TRUE(region) << Titles(p).join(u'|').toStdString();
  EXPECT_EQ(region->GetTitle(), QStringLiteral("Regional news"));
  EXPECT_EQ(region->GetItemType(), pitNews);
  EXPECT_EQ(region->GetAutoFillMethod(), afmSilence);
  EXPECT_EQ(Titles(region->GetContent(1)), QStringList{"SouthNews"});
  EXPECT_EQ(Titles(region->GetContent(3)), QStringList{"NorthNews"});
  // Regions 2 and 4 lie next to mapped ones, and 255 is the largest value a uint8_t can hold.
  for (int r : {2, 4, 255}) {
    EXPECT_FALSE(region->HasContent(uint8_t(r))) << r;
    EXPECT_EQ(region->GetContent(uint8_t(r))->GetCount(), 0) << r;
  }
}

TEST_P(DBGenerator, AutoFloatBalancesTheFixedTimesOfTheFinishedHour) {
  const QString j = Song(songs, QStringLiteral("J"), {}, 10, pitJingle),
                a = Song(songs, QStringLiteral("A"), {}, 50), b = Song(songs, QStringLiteral("B"), {}, 100),
                c = Song(songs, QStringLiteral("C"), {}, 100);
  // A negative value means no fixed time. Zero cannot serve for that, because J is fixed at second
  // 0.
  auto specific = [&](const QString& id, double iFixSeconds = -1) {
    return Position<TSpecificDBTemplateItem>([&](TSpecificDBTemplateItem& s) {
      s.SetItem(id);
      if (iFixSeconds >= 0) {
        s.SetTiming(timHard);
        // Converts seconds into the fraction of a day that SetFixTime takes: 60 s become 60/86400.
        s.SetFixTime(iFixSeconds / 86400);
      }
    });
  };
  // J is on air at the top of the hour; B (00:10 to 01:50) runs into C's hard 01:00, so A, after
  // B, would never play: balancing floats it below C.
  auto hourOf = [&](TDBTemplateOptions options) {
    return HourTemplate({specific(j, 0), specific(b), specific(a), specific(c, 60)}, options);
  };
  // The counter-check: without the option the template's order stays, although A would come after
  // C's fixed time.
  EXPECT_EQ(Titles(Generate(hourOf({}))), (QStringList{"J", "B", "A", "C"}));
  // Once moved, A follows C, which runs from 60 s to 160 s.
  EXPECT_EQ(Titles(Generate(hourOf({toAutoFloat}), {}, slot + hour)),
            (QStringList{"J", "B", "C", "A"}));
}

// ---------------------------------------------------------------------------------------------
// The action

class DBGenerateAction : public DBGenerator {
 protected:
  // The action is given the instance and no connection, so the test's connection has to be
  // registered there and made the active one before a run.
  void SetUp() override {
    DBGenerator::SetUp();
    // A return inside the base SetUp leaves just that function, so the same check is needed again
    // before db is used.
    if (IsSkipped() || HasFatalFailure()) return;
    databases = dynamic_cast<IInstanceServices&>(*instance).GetDatabases();
    databases->Add(db);
    db->SetActiveSync();
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when databases is still null. The list
    // is cleared before the base class tears down its part.
    if (databases) databases->Clear();
    DBGenerator::TearDown();
  }
  // The kind's whole grid: iTemplate in the cells (day 1 = Monday, hour).
  void Assign(const QString& iKind, const QString& iTemplate,
              std::initializer_list<std::pair<int, int>> iCells,
              const QString& iCondition = QStringLiteral("Default")) {
    Ref<IPersistentArray> cells = CreatePersistentArray();
    for (const auto& [day, h] : iCells) {
      Ref<IPersistentObject> cell = cells->AddObject();
      cell->SetString(QStringLiteral("Condition"), iCondition);
      cell->SetInteger(QStringLiteral("Day"), day);
      cell->SetInteger(QStringLiteral("Hour"), h);
      cell->SetString(QStringLiteral("Template"), iTemplate);
    }
    // The number at the end of the path is the sub-playlist the grid belongs to; 0 is the main
    // playlist.
    db->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/templates/%1/assignment/0").arg(iKind),
                       {}, cells, nullptr);
  }
  // Runs the action at iNow.
  void Run(TDateTime iNow, int iHours, bool iIncludeCurrent = false, bool iOverwrite = false,
           std::function<void(TDateTime)> iBeforeSave = {}, int iSubPlaylist = 0) {
    auto& services = dynamic_cast<IInstanceServices&>(*instance);
    // FakeNow() includes the current correction, so that is cleared first and the difference is
    // measured from the uncorrected clock. Without this step a second Run() would measure from the
    // already shifted time, get a correction near zero and fall back to the real time.
    services.SetTimeCorrection(0);
    services.SetTimeCorrection(iNow - services.FakeNow());
    auto action = CreateObject<TDBGeneratePlaylistsAction>(instance);
    action->SetHours(iHours);
    action->SetIncludeCurrent(iIncludeCurrent);
    action->SetOverwrite(iOverwrite);
    action->SetRandomSeed(7);
    action->SetBeforeSave(std::move(iBeforeSave));
    action->SetSubPlaylist(iSubPlaylist);
    action->Execute(-1, 0);
  }
  // The hours of the day of `slot` holding a stored playlist.
  QStringList StoredHours() {
    QStringList hours;
    // The separator between date and time may be a blank or a T, depending on the dialect. From
    // "2024-05-06 11:00:00" the five characters after it give "11:00". Rows are sorted by the full
    // slot, so midnight of the next day comes after 23:00.
    for (const QString& s : Column(QStringLiteral("SELECT DISTINCT slot FROM playlist ORDER BY slot")))
      hours << s.mid(s.indexOf(u' ') >= 0 ? s.indexOf(u' ') + 1 : s.indexOf(u'T') + 1, 5);
    return hours;
  }
  Ref<IDatabaseList> databases;
};

// The four runs build on each other's stored playlists, so their order must not change.
TEST_P(DBGenerateAction, HoursSkippingAndOverwrite) {
  Songs(songs, QStringLiteral("S"), 3);
  const QString t = HourTemplate(
      {Position<TRandomDBTemplateItem>([&](TRandomDBTemplateItem& r) { r.SetFolder(songs); })});
  // Hour 12 is left out of the grid on purpose, as the gap in the middle of the second run.
  Assign(QStringLiteral("hour"), t, {{1, 10}, {1, 11}, {1, 13}});
  // A day has 1440 minutes, so this is 10:20. Without the current hour, a run from here starts at
  // 11:00.
  const TDateTime at1020 = slot + 20.0 / 1440;

  // Zero hours is a valid request that does nothing.
  Run(at1020, 0);
  EXPECT_EQ(Count(QStringLiteral("playlist")), 0);

  // 11:00 to 13:00; 12:00 has no template.
  Run(at1020, 3);
  // The missing template costs just its own hour; the run goes on to 13:00.
  EXPECT_EQ(StoredHours(), (QStringList{"11:00", "13:00"}));
  EXPECT_TRUE(SystemLogHas(QStringLiteral(": No hour template set for ")));
  EXPECT_TRUE(SystemLogHas(QStringLiteral(": Initializing Mini Scheduler")));
  // No music grid was assigned, so the music template's name in the line is empty.
  EXPECT_TRUE(SystemLogHas(QStringLiteral("with hour template \"Hour\", music template \"\"")));
  EXPECT_EQ(db->GetPlaylistVersionInfo(slot + hour, 0)->GetVersion(), QStringLiteral("1"));

  // The current hour joins; the stored ones are skipped unless overwritten.
  Run(at1020, 2, true);
  EXPECT_EQ(StoredHours(), (QStringList{"10:00", "11:00", "13:00"}));
  EXPECT_TRUE(SystemLogHas(QStringLiteral(": Playlist for ") + DBGeneratorSlotText(slot + hour) +
                           QStringLiteral(" already exists, skipping")))
      << SystemLog().join(u'\n').toStdString();
  // The version shows that the skipped hour was not written again, which the list of hours alone
  // could not tell.
  EXPECT_EQ(db->GetPlaylistVersionInfo(slot + hour, 0)->GetVersion(), QStringLiteral("1"));
  Run(at1020, 1, false, true);
  EXPECT_EQ(db->GetPlaylistVersionInfo(slot + hour, 0)->GetVersion(), QStringLiteral("2"));
}

// Each hour has one music position and no music template, which gives exactly one error per hour.
TEST_P(DBGenerateAction, ErrorsAreCountedAndMidnightIsIncluded) {
  const QString t = HourTemplate({Position<TMusicOneSongDBTemplateItem>()});
  Assign(QStringLiteral("hour"), t, {{1, 22}, {1, 23}, {2, 0}});
  // 21.5/24 is 21:30, so three hours lead to 22:00, 23:00 and 00:00 on Tuesday, which the grid
  // lists as day 2, hour 0.
  Run(EncodeDate(QDate(2024, 5, 6)) + 21.5 / 24, 3);
  // Hours with errors are stored all the same.
  EXPECT_EQ(StoredHours(), (QStringList{"22:00", "23:00", "00:00"}));
  // StoredHours() drops the date, so the day change is checked separately on the third slot.
  EXPECT_EQ(Column(QStringLiteral("SELECT DISTINCT slot FROM playlist ORDER BY slot")).value(2).left(10),
            QStringLiteral("2024-05-07"));
  EXPECT_TRUE(SystemLogHas(QStringLiteral("Playlist has 1 errors")));
  EXPECT_TRUE(SystemLogHas(QStringLiteral(
      "3 generated playlists had errors or underruns (total errors: 3, total underruns: 0")));
}

TEST_P(DBGenerateAction, TheRunsWarningsReachTheSystemLogOnce) {
  // C stands in two groups, which gives the run one finding at its start.
  db->SetConfigValue(QStringLiteral("ArtistGroups"), QStringLiteral(R"([["C"],["C"]])"));
  Songs(songs, QStringLiteral("S"), 3);
  const QString t = HourTemplate(
      {Position<TRandomDBTemplateItem>([&](TRandomDBTemplateItem& r) { r.SetFolder(songs); })});
  Assign(QStringLiteral("hour"), t, {{1, 10}, {1, 11}, {1, 12}});
  // Half an hour before slot is 09:30, so the run covers 10:00, 11:00 and 12:00.
  Run(slot - 0.5 * hour, 3);
  EXPECT_EQ(StoredHours(), (QStringList{"10:00", "11:00", "12:00"}));
  const QString line = QStringLiteral("Artist C appears in multiple artist groups");
  ASSERT_TRUE(SystemLogHas(line));
  // Three hours were generated with one generator run, so the line must appear once and not three
  // times.
  EXPECT_EQ(SystemLog().filter(line).size(), 1) << SystemLog().join(u'\n').toStdString();
}

// The hour is still free when the run reaches it and is taken just before the save, so the earlier
// look for an existing playlist cannot notice it. The save itself has to.
TEST_P(DBGenerateAction, AnEditorsSaveInBetweenWinsWithoutOverwrite) {
  Songs(songs, QStringLiteral("S"), 3);
  const QString t = HourTemplate(
      {Position<TRandomDBTemplateItem>([&](TRandomDBTemplateItem& r) { r.SetFolder(songs); })});
  Assign(QStringLiteral("hour"), t, {{1, 10}, {1, 11}});
  const QString edited = Song(empty, QStringLiteral("Edited"));
  // Passed to the action as its before-save hook, which receives the slot about to be stored.
  auto editor = [&](TDateTime iSlot) {
    // The limit lies halfway between the two slots, 10:30, so that tiny rounding differences in
    // the times do not matter.
    if (iSlot > slot + hour / 2) return;  // only the first hour is edited meanwhile
    Ref<IPlaylist> p = FactoryOf(instance).CreatePlaylist();
    p->Add(db->CreatePlaylistItem(edited));
    db->SavePlaylist(iSlot, 0, p);
  };
  Run(slot - 0.5 * hour, 2, false, false, editor);
  // The editor's hour stays; the run went on with the next one.
  Ref<IPlaylistVersionInfo> version;
  EXPECT_EQ(Titles(db->GetPlaylistEx(slot, db->GetStation(), 0, version)), QStringList{"Edited"});
  EXPECT_TRUE(SystemLogHas(QStringLiteral(": Playlist for ") + DBGeneratorSlotText(slot) +
                           QStringLiteral(" already exists, skipping")));
  // The conflict in the first hour did not end the run: 11:00 holds the one item of its template.
  EXPECT_EQ(db->GetPlaylistEx(slot + hour, db->GetStation(), 0, version)->GetCount(), 1);

  // With Overwrite the run's save is forced over an editor's.
  Run(slot - 0.5 * hour, 1, false, true, editor);
  const QStringList titles = Titles(db->GetPlaylistEx(slot, db->GetStation(), 0, version));
  ASSERT_EQ(titles.size(), 1);
  // The generated songs are S1 to S3, so the first letter tells them from "Edited" without
  // depending on which one was drawn.
  EXPECT_TRUE(titles[0].startsWith(u'S'));
}

// Both cells cover the same day and hour and differ in their week condition, so the title found
// tells which week was computed.
TEST_P(DBGenerateAction, WeekReferenceAndSubPlaylistClamp) {
  Song(songs, QStringLiteral("A"));
  const QString one = HourTemplate({Position<TDummyDBTemplateItem>(
                    [](TDummyDBTemplateItem& d) { d.SetItemTitle(QStringLiteral("Week1")); })}),
                two = HourTemplate({Position<TDummyDBTemplateItem>(
                    [](TDummyDBTemplateItem& d) { d.SetItemTitle(QStringLiteral("Week2")); })});
  Ref<IPersistentArray> cells = CreatePersistentArray();
  for (const auto& [condition, id] : {std::pair{"Week1of2", one}, std::pair{"Week2of2", two}}) {
    Ref<IPersistentObject> cell = cells->AddObject();
    cell->SetString(QStringLiteral("Condition"), QString::fromLatin1(condition));
    cell->SetInteger(QStringLiteral("Day"), 1);
    cell->SetInteger(QStringLiteral("Hour"), 10);
    cell->SetString(QStringLiteral("Template"), id);
  }
  QStringList subs{R"({"Name":"Main"})"};
  // With Main as number 0 this makes 64 the highest sub-playlist. The runs below ask for 80 and
  // must end up at 64, which is also where the grid is stored and the result is read.
  for (int i = 1; i <= 64; ++i) subs << QStringLiteral(R"({"Name":"Sub %1"})").arg(i);
  db->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/subplaylists"), {},
                     JSONToPersistentStorage(u'[' + subs.join(u',') + u']'), nullptr);
  db->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/templates/hour/assignment/64"), {},
                     cells, nullptr);
  Ref<IPlaylistVersionInfo> version;
  auto title = [&] {
    Ref<IPlaylist> p = db->GetPlaylistEx(slot, db->GetStation(), 64, version);
    // Returns an empty string if nothing was stored, so the comparison fails cleanly.
    return p->GetCount() > 0 ? p->GetItem(0)->GetTitle() : QString();
  };
  // 2024-05-06 is an odd number of weeks after the default 2017-01-02; an invalid reference
  // counts from there too.
  db->SetConfigValue(QStringLiteral("WeekReference"), QStringLiteral("2017-13-40"));
  // From 2017-01-02 to 2024-05-06 are 2681 days, or 383 weeks. That is odd, so the second of the
  // two weeks applies.
  Run(slot - 0.5 * hour, 1, false, true, {}, 80);
  EXPECT_EQ(title(), QStringLiteral("Week2"));
  db->SetConfigValue(QStringLiteral("WeekReference"), QStringLiteral("2017-01-09"));
  // The reference is now a week later, which leaves 382 weeks, an even number, and selects the
  // first. Overwrite is needed because the run before has already stored this slot.
  Run(slot - 0.5 * hour, 1, false, true, {}, 80);
  EXPECT_EQ(title(), QStringLiteral("Week1"));
}

// The connection's own call generates the hour the instance's clock stands in.
TEST_P(DBGenerateAction, TheConnectionGeneratesTheCurrentHour) {
  const QString a = Song(songs, QStringLiteral("A"));
  const QString t = HourTemplate({Position<TSpecificDBTemplateItem>([&](TSpecificDBTemplateItem& s) {
    s.SetItem(a);
    s.SetTiming(timHard);
    s.SetFixTime(0.5 / 24);
  })});
  auto& services = dynamic_cast<IInstanceServices&>(*instance);
  services.SetTimeCorrection(0);
  // Sets the clock to 10:20, inside the hour and not at its start, to show that the slot is cut
  // down to 10:00.
  services.SetTimeCorrection(slot + 20.0 / 1440 - services.FakeNow());
  const Ref<IPlaylist> p = db->GeneratePlaylist(t, {}, 0);
  ASSERT_EQ(Titles(p), QStringList{"A"});
  // The half hour counts from 10:00 and gives 10:30; counted from the clock it would give 10:50.
  EXPECT_NEAR(p->GetItem(0)->GetFixTime(), 10.5 / 24, 1e-6);
  EXPECT_EQ(Count(QStringLiteral("playlist")), 0);  // generating stores nothing
}

// Runs the tests of the suite once for each dialect. The derived fixture is a suite of its own and
// needs the second instantiation; it does not repeat the tests of its base.
INSTANTIATE_TEST_SUITE_P(Dialects, DBGenerator, ::testing::ValuesIn(kTestDialects), DialectCaseName);
INSTANTIATE_TEST_SUITE_P(Dialects, DBGenerateAction, ::testing::ValuesIn(kTestDialects),
                         DialectCaseName);

}  // namespace
}  // namespace velora
