// The advertising scheduler on a music database of each dialect: the blocks it builds from booked
// campaigns (order, selection, regions, deleted spots, external sources, one campaign request per
// date) and the refresh of the advertising containers of a playlist.
#include "musicdb/db_ad_scheduler.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "application/base_database.h"
#include "application/crash_report.h"
#include "application/database_list.h"
#include "application/instance_services.h"
#include "framework/progress_indicator.h"
#include "model/container_items.h"
#include "model/core_module.h"
#include "model/database_actions.h"
#include "model/region_container.h"
#include "model/simple_items.h"
#include "musicdb/db_connection_fixture.h"

namespace velora {
namespace {

// Builds advertising blocks from campaigns booked in a music database of each dialect and checks
// what the scheduler, the refresh of a playlist and the database playlist action make of them. A
// test stores a configuration first, books campaigns over the connection's request interface, and
// only then asks a scheduler for a block, because a scheduler keeps the campaigns of a date once
// it has read them. The derived fixtures add the instance's database list, which the refresh
// searches by the ID in the container, and an instance with the advertising module. They share the
// connection, the slot and the log of this class.
class DBAdScheduler : public DBConnectionFixture {
 protected:
  void SetUp() override {
    DBConnectionFixture::SetUp();
    // GTEST_SKIP and ASSERT only leave the function they stand in, so a base SetUp that skipped
    // for want of a server still returns here. Connecting then would work on a half-made fixture.
    if (IsSkipped() || HasFatalFailure()) return;
    db = Connected();
  }

  // A spot of the library; its file is only named.
  QString Spot(const QString& iTitle) {
    // The database ID answered here is what Book, the reminder of a campaign and the opener,
    // closer and filler of a block refer to.
    return db
        ->SavePlaylistItemEx(
            FileItem(storageRoot + QStringLiteral("/pop/") + iTitle + QStringLiteral(".mp3"),
                     iTitle),
            {TDBSaveOption::soAddItem}, QStringLiteral("unsorted"))
        ->GetDatabaseID();
  }
  // A campaign of station 1 booked into (weekday, hour, block).
  std::unique_ptr<TDBCampaign> Campaign(int iWeekday = 1, int iHour = 10, int iBlock = 1) {
    // Nothing is in the database until Book uploads the campaign, so a test can still change its
    // fields. Until then it is enabled, has priority 0 and may stand anywhere in the block.
    auto c = std::make_unique<TDBCampaign>(instance);
    // Station 1 is the one the fixture's connection is set to.
    c->fStations->Add(QStringLiteral("1"));
    c->SetEntry(iWeekday, iHour, iBlock, true);
    return c;
  }
  // Save(false) leaves out the item's ID, since the request path already names the item. Several
  // campaigns of one item go up together in one array.
  void Book(const QString& iItem, std::initializer_list<TDBCampaign*> iCampaigns) {
    Ref<IPersistentArray> upload = CreatePersistentArray();
    for (TDBCampaign* c : iCampaigns) upload->Add(c->Save(false));
    db->ProcessRequest(QStringLiteral("PUT"), QStringLiteral("/items/%1/campaigns").arg(iItem), {},
                       upload, nullptr);
  }
  // Stores a configuration of iBlocks blocks, after iChange had its say.
  void Configure(int iBlocks, const std::function<void(TDBAdvertisingConfig&)>& iChange = {}) {
    // Each call starts from the default configuration, so settings made through an earlier
    // Configure are not carried over.
    TDBAdvertisingConfig config(instance, {});
    config.SetBlockCount(iBlocks);
    if (iChange) iChange(config);
    db->ProcessRequest(QStringLiteral("PUT"),
                       QStringLiteral("/stations/1/config/AdvertisingConfig"), {},
                       CreatePersistentString(config.Save()->AsJSon(false, false)), nullptr);
  }
  std::unique_ptr<TDBAdvertisingScheduler> Scheduler() {
    // Each call gives a scheduler that has read no campaigns yet; a test that wants the kept
    // answers must hold on to one.
    auto s = std::make_unique<TDBAdvertisingScheduler>(instance, db);
    // The fixed seed makes random choices repeat from run to run.
    s->SetRandomSeed(7);
    // The callback writes into the fixture's log, so the scheduler must not outlive the test.
    s->SetOnLog([this](TDBAdvertisingScheduler&, const QString& m) { log << m; });
    return s;
  }
  static QStringList Titles(const Ref<IPlaylist>& iPlaylist) {
    QStringList titles;
    for (int i = 0; i < iPlaylist->GetCount(); ++i) titles << iPlaylist->GetItem(i)->GetTitle();
    return titles;
  }
  // The content of a block with its single simple container.
  static Ref<IAdContainerPlaylistItem> Container(const Ref<IPlaylist>& iBlock) {
    EXPECT_EQ(iBlock->GetCount(), 1);
    // An ASSERT cannot be used in a function that returns a value, so a wrong count is recorded
    // and null returned. Null also comes back for an item of another type; callers that go on to
    // use the container have to expect it.
    if (iBlock->GetCount() != 1) return nullptr;
    return std::dynamic_pointer_cast<IAdContainerPlaylistItem>(iBlock->GetItem(0));
  }
  // Hides the fixture's function of the same name, which puts the code of a backend error before
  // its text. Here the bare message is compared, and an empty string means that nothing was
  // thrown.
  static QString Failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message();
    }
    return {};
  }

  // Times count in days, so 10:00 is 10 / 24.0 of a day; with two integers the division would give
  // 0 and the slot would be midnight. Monday at ten matches the defaults of Campaign, weekday 1
  // and hour 10.
  const TDateTime slot = EncodeDate(QDate(2024, 5, 6)) + 10 / 24.0;  // a Monday, 10:00
  Ref<TBaseDBConnection> db;
  QStringList log;
};

TEST_P(DBAdScheduler, UndefinedAndEmptyBlocks) {
  Configure(3, [](TDBAdvertisingConfig& c) {
    // Block 2 alone gives up its container; blocks 1 and 3 keep the default, which is to have one
    // even when empty.
    c.Blocks[2].AlwaysContainer = false;
    c.Blocks[2].Opener = QStringLiteral("1");
  });
  auto s = Scheduler();
  Ref<IPlaylist> block;
  // Block numbers start at 1, so with three blocks 0 and 4 are the nearest numbers on either side
  // of the range.
  EXPECT_EQ(Failure([&] { s->GetAdBlock(0, block, slot); }),
            QStringLiteral("Advertising block 0 is not defined"));
  EXPECT_EQ(Failure([&] { s->GetAdBlock(4, block, slot); }),
            QStringLiteral("Advertising block 4 is not defined"));

  // Nothing is booked, yet the empty container carries the database, slot and block number. The
  // refresh needs these three to build the same block again later.
  s->GetAdBlock(1, block, slot);
  Ref<IAdContainerPlaylistItem> container = Container(block);
  ASSERT_TRUE(container);
  EXPECT_EQ(container->GetTitle(), s->GetAdConfig().GetBlockName(1, false));
  EXPECT_EQ(container->GetPlaylist()->GetCount(), 0);
  EXPECT_EQ(container->GetAdDatabase(), db->GetUniqueID());
  EXPECT_EQ(container->GetAdSlot(), slot);
  EXPECT_EQ(container->GetAdBlock(), 1);

  // Without a container nothing at all, not even the opener.
  s->GetAdBlock(2, block, slot);
  // The playlist variable still held block 1's container before the call, so the count of 0 also
  // shows that the result is replaced and not added to.
  EXPECT_EQ(block->GetCount(), 0);
}

TEST_P(DBAdScheduler, BlockOrderOpenerSpotsRemindersCloser) {
  const QString opener = Spot(QStringLiteral("Opener")), closer = Spot(QStringLiteral("Closer")),
                reminder = Spot(QStringLiteral("Reminder"));
  Configure(1, [&](TDBAdvertisingConfig& c) {
    c.Blocks[1].Opener = opener;
    c.Blocks[1].Closer = closer;
    // Without a container the spots lie directly in the block, where Titles can read them.
    c.Blocks[1].AlwaysContainer = false;
  });
  auto end = Campaign(), anywhere = Campaign(), beginning = Campaign(), withReminder = Campaign();
  // Position goes before priority. By priority alone the order would be End (0), Anywhere (9),
  // WithReminder (10), Beginning (20); the positions move Beginning to the front and End to the
  // back. In between the lower number comes first, and 9 before 10 holds only when they are
  // compared as numbers, not as text.
  end->fPosition = cpEnd;
  anywhere->fPriority = 9;
  beginning->fPosition = cpBeginning;
  beginning->fPriority = 20;
  withReminder->fPriority = 10;
  withReminder->fReminder = reminder;
  Book(Spot(QStringLiteral("End")), {end.get()});
  Book(Spot(QStringLiteral("Anywhere")), {anywhere.get()});
  Book(Spot(QStringLiteral("Beginning")), {beginning.get()});
  Book(Spot(QStringLiteral("WithReminder")), {withReminder.get()});
  Ref<IPlaylist> block;
  Scheduler()->GetAdBlock(1, block, slot);
  // The reminder does not follow its own spot: it comes after the last spot and before the closer.
  EXPECT_EQ(Titles(block), (QStringList{"Opener", "Beginning", "Anywhere", "WithReminder", "End",
                                        "Reminder", "Closer"}));
}

TEST_P(DBAdScheduler, SelectionByDatesStateCellAndBlock) {
  Configure(129, [](TDBAdvertisingConfig& c) {
    for (size_t b = 1; b < c.Blocks.size(); ++b) c.Blocks[b].AlwaysContainer = false;
  });
  // Each of these campaigns misses the slot in one respect or sits exactly on a limit, so a spot
  // that turns up wrongly tells by its title which condition failed.
  auto endsNow = Campaign(), startsNow = Campaign(), disabled = Campaign(),
       otherHour = Campaign(1, 11), otherDay = Campaign(2), otherBlock = Campaign(1, 10, 2);
  // The period includes its start and excludes its end: at 10:00 a campaign that ends at 10:00 is
  // over, while one that starts at 10:00 already runs.
  endsNow->fNotAfter = slot;
  startsNow->fNotBefore = slot;
  disabled->fEnabled = false;
  Book(Spot(QStringLiteral("EndsNow")), {endsNow.get()});
  Book(Spot(QStringLiteral("StartsNow")), {startsNow.get()});
  Book(Spot(QStringLiteral("Disabled")), {disabled.get()});
  Book(Spot(QStringLiteral("OtherHour")), {otherHour.get()});
  Book(Spot(QStringLiteral("OtherDay")), {otherDay.get()});
  Book(Spot(QStringLiteral("OtherBlock")), {otherBlock.get()});
  auto s = Scheduler();
  Ref<IPlaylist> block;
  s->GetAdBlock(1, block, slot);
  EXPECT_EQ(Titles(block), QStringList{"StartsNow"});
  s->GetAdBlock(2, block, slot);
  EXPECT_EQ(Titles(block), QStringList{"OtherBlock"});
  // The booking grid ends at block 128, so block 129 can be configured but no campaign can be
  // booked into it. It has to come out empty instead of failing.
  s->GetAdBlock(129, block, slot);
  EXPECT_EQ(block->GetCount(), 0);
}

TEST_P(DBAdScheduler, RegionsWithTheSameCampaignsShareOneGroup) {
  const QString filler = Spot(QStringLiteral("Filler"));
  Configure(1, [&](TDBAdvertisingConfig& c) {
    // With regions the block holds one region container, whose content is asked for by region
    // number.
    c.Blocks[1].RegionCount = 3;
    c.Blocks[1].ContainerAutoFillMethod = afmFillerFadeOut;
    c.Blocks[1].ContainerFiller = filler;
  });
  auto north = Campaign(), everywhereButTwo = Campaign();
  // The bit index is the region number. Both campaigns get regions 1 and 3, which leaves region 2
  // without a spot.
  north->fRegions.set(1).set(3);
  everywhereButTwo->fRegions.set(1).set(3);
  // Priority 1 puts B behind A, whose priority is 0, so the order of the titles is fixed.
  everywhereButTwo->fPriority = 1;
  Book(Spot(QStringLiteral("A")), {north.get()});
  Book(Spot(QStringLiteral("B")), {everywhereButTwo.get()});
  Ref<IPlaylist> block;
  Scheduler()->GetAdBlock(1, block, slot);
  ASSERT_EQ(block->GetCount(), 1);
  auto container = std::dynamic_pointer_cast<IAdRegionContainerPlaylistItem>(block->GetItem(0));
  ASSERT_TRUE(container);
  EXPECT_EQ(container->GetAdBlock(), 1);
  EXPECT_EQ(container->GetAdSlot(), slot);
  EXPECT_EQ(container->GetAdDatabase(), db->GetUniqueID());
  EXPECT_EQ(Titles(container->GetContent(1)), (QStringList{"A", "B"}));
  EXPECT_EQ(Titles(container->GetContent(3)), (QStringList{"A", "B"}));
  // The regions have equal content but not the same objects: each holds an item of its own.
  EXPECT_NE(container->GetContent(1)->GetItem(0), container->GetContent(3)->GetItem(0));
  EXPECT_FALSE(container->HasContent(2));
  EXPECT_EQ(container->GetAutoFillMethod(), afmFillerFadeOut);
  ASSERT_TRUE(container->GetFiller());
  // The configuration stores only the filler's ID; the container gets the library item found under
  // it.
  EXPECT_EQ(container->GetFiller()->GetTitle(), QStringLiteral("Filler"));
}

TEST_P(DBAdScheduler, DeletedItemsAndFailingSourcesBecomeErrorItems) {
  // The opener named by the configuration was deleted from the library.
  const QString gone = Spot(QStringLiteral("Gone"));
  // The ID is taken before the deletion, so the configuration below refers to an item that no
  // longer exists.
  db->DeleteItemByID(gone);
  Configure(2, [&](TDBAdvertisingConfig& c) {
    c.Blocks[1].AlwaysContainer = false;
    c.Blocks[1].Opener = gone;
    c.Blocks[2].AlwaysContainer = false;
    c.Blocks[2].Source = 1;  // an import source without a folder to read from
  });
  auto kept = Campaign();
  Book(Spot(QStringLiteral("Kept")), {kept.get()});
  auto s = Scheduler();
  Ref<IPlaylist> block;
  s->GetAdBlock(1, block, slot);
  // The error item stands in the place of the lost opener, and the booked spot still follows it:
  // one missing item does not cost the block its other content.
  ASSERT_EQ(block->GetCount(), 2);
  EXPECT_TRUE(std::dynamic_pointer_cast<IErrorPlaylistItem>(block->GetItem(0)));
  EXPECT_EQ(block->GetItem(1)->GetTitle(), QStringLiteral("Kept"));
  ASSERT_EQ(log.size(), 1);
  EXPECT_EQ(log[0], QStringLiteral("Error: ") + block->GetItem(0)->GetTitle());

  // The failing external source also leaves a crash report (the debug mode's bug report).
  TCrashReportSettings saved = GetCrashReportSettings(), settings = saved;
  QTemporaryDir reports;
  settings.ReportFile = reports.filePath(QStringLiteral("bugreport.txt"));
  settings.AutoSave = true;
  // These settings do not belong to the fixture, so the saved copy is put back below; otherwise
  // later tests would write into a directory that is gone.
  SetCrashReportSettings(settings);
  instance->SetOptions(instance->GetOptions().Include(goDebugMode));
  // EXPECT_NO_THROW catches what is thrown and carries on, so the options and the settings are
  // restored in either case.
  EXPECT_NO_THROW(s->GetAdBlock(2, block, slot));
  instance->SetOptions(instance->GetOptions().Exclude(goDebugMode));
  SetCrashReportSettings(saved);
  ASSERT_EQ(block->GetCount(), 1);
  EXPECT_TRUE(std::dynamic_pointer_cast<IErrorPlaylistItem>(block->GetItem(0)));
  // The logger takes its lines on another thread, so this waits for the line instead of reading
  // the log once.
  EXPECT_TRUE(SystemLogHas(QStringLiteral("Bug report saved as ") + settings.ReportFile));
  if (!IsCrashReporterPaused()) {
    EXPECT_TRUE(QFile::exists(settings.ReportFile));
  }
}

TEST_P(DBAdScheduler, CampaignsAreReadOncePerDate) {
  Configure(2, [](TDBAdvertisingConfig& c) {
    c.Blocks[1].AlwaysContainer = false;
    c.Blocks[2].AlwaysContainer = false;
  });
  auto first = Campaign();
  Book(Spot(QStringLiteral("First")), {first.get()});
  auto s = Scheduler();
  Ref<IPlaylist> block;
  s->GetAdBlock(1, block, slot);
  EXPECT_EQ(Titles(block), QStringList{"First"});
  // Booked after the date was read: the same date keeps its first answer, the next date reads anew.
  auto late = Campaign(1, 10, 2), tomorrow = Campaign(2, 10, 2);
  // Late is booked for Monday and for Tuesday, both at hour 10 in block 2. The Monday booking must
  // stay unseen, the Tuesday one must appear.
  Book(Spot(QStringLiteral("Late")), {late.get(), tomorrow.get()});
  s->GetAdBlock(2, block, slot);
  EXPECT_EQ(block->GetCount(), 0);
  // Two blocks of the same date were built from a single request.
  EXPECT_EQ(s->GetCampaignRequestCount(), 1);
  // Adding 1 moves the slot by a whole day, to Tuesday at 10:00.
  s->GetAdBlock(2, block, slot + 1);
  EXPECT_EQ(Titles(block), QStringList{"Late"});
  EXPECT_EQ(s->GetCampaignRequestCount(), 2);
}

// ---------------------------------------------------------------------------------------------

// A database that is not a music database.
class TOtherKindDatabase final : public TBaseAutoLockingDatabase {
 public:
  using TBaseAutoLockingDatabase::TBaseAutoLockingDatabase;
  // Shutting down has to happen here: once the base's destructor runs, virtual calls no longer
  // reach the overrides of this class.
  ~TOtherKindDatabase() override { ShutDownDatabase(); }
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TOtherKindDatabase>(
        {ClassIDAttribute("OtherKindDB"), ClassDescriptionAttribute("Other database")});
    return info;
  }
  const TClassInfo* GetClassInfo() const override { return &ClassInfo(); }
  // This is the ID under which a container can name this database.
  QString GetUniqueID() override { return QStringLiteral("Other:1"); }

 protected:
  void DoConnect() override {}
  void DoDisconnect() override {}
};

// Puts the connection into the instance's database list, where UpdateAdvertising looks up the
// database a container names.
class DBAdUpdate : public DBAdScheduler {
 protected:
  void SetUp() override {
    DBAdScheduler::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    databases = dynamic_cast<IInstanceServices&>(*instance).GetDatabases();
    databases->Add(db);
    db->SetActiveSync();  // joining the list left it inactive
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when the list was never fetched. The list is
    // emptied before the base drops the test's database.
    if (databases) databases->Clear();
    DBAdScheduler::TearDown();
  }
  Ref<IPlaylist> HourWith(const Ref<IPlaylist>& iBlock) {
    Ref<IPlaylist> hour =
        dynamic_cast<IInstanceServices&>(*instance).GetFactory()->CreatePlaylist();
    hour->Add(FileItem(storageRoot + QStringLiteral("/pop/song.mp3"), QStringLiteral("Song")));
    // The tests rely on the block's own items going into the hour: the container taken from the
    // block is the one at index 1, behind the song.
    hour->Append(iBlock, false);
    return hour;
  }
  Ref<IDatabaseList> databases;
};

TEST_P(DBAdUpdate, RefillsChangedContainersOnly) {
  Configure(1);
  auto first = Campaign();
  Book(Spot(QStringLiteral("First")), {first.get()});
  Ref<IPlaylist> block;
  Scheduler()->GetAdBlock(1, block, slot);
  Ref<IPlaylist> hour = HourWith(block);
  Ref<IAdContainerPlaylistItem> container = Container(block);

  TAdvertisingUpdate none = UpdateAdvertising(
      instance,
      HourWith(dynamic_cast<IInstanceServices&>(*instance).GetFactory()->CreatePlaylist()), db,
      nullptr);
  EXPECT_EQ(none.Inspected, 0);
  EXPECT_EQ(none.Changed, 0);

  // Nothing was booked since the block was built, so the container is looked at but left as it is.
  TAdvertisingUpdate same = UpdateAdvertising(instance, hour, nullptr, nullptr);
  EXPECT_EQ(same.Inspected, 1);
  EXPECT_EQ(same.Changed, 0);
  EXPECT_EQ(same.Messages->GetCount(), 0);

  // Title, artist and colour set by hand have to survive the refill, which replaces only the
  // content.
  container->SetTitle(QStringLiteral("Mine"));
  container->SetArtist(QStringLiteral("Sales"));
  container->SetColor(TColor(0x123456));
  auto second = Campaign();
  // Booked later but placed at the beginning, Second must come before First; a refill that merely
  // appended would give the reverse order.
  second->fPosition = cpBeginning;
  Book(Spot(QStringLiteral("Second")), {second.get()});
  TAdvertisingUpdate changed = UpdateAdvertising(instance, hour, nullptr, nullptr);
  EXPECT_EQ(changed.Inspected, 1);
  EXPECT_EQ(changed.Changed, 1);
  // The container remains the same object in the same place, so references to it stay valid.
  EXPECT_EQ(hour->GetItem(1), container);
  EXPECT_EQ(Titles(container->GetPlaylist()), (QStringList{"Second", "First"}));
  EXPECT_EQ(container->GetTitle(), QStringLiteral("Mine"));
  EXPECT_EQ(container->GetArtist(), QStringLiteral("Sales"));
  EXPECT_EQ(container->GetColor(), TColor(0x123456));
  EXPECT_EQ(container->GetAdDatabase(), db->GetUniqueID());
  EXPECT_EQ(container->GetAdSlot(), slot);
  EXPECT_EQ(container->GetAdBlock(), 1);
}

TEST_P(DBAdUpdate, FailuresEndTheRun) {
  Configure(2);
  Ref<IPlaylist> block;
  Scheduler()->GetAdBlock(2, block, slot);
  Ref<IPlaylist> hour = HourWith(block);
  Ref<IAdContainerPlaylistItem> container = Container(block);

  Configure(1);  // the container's block is gone
  EXPECT_EQ(Failure([&] { UpdateAdvertising(instance, hour, nullptr, nullptr); }),
            QStringLiteral("Advertising block 2 is not defined"));

  // Block 2 is still undefined here, yet the error is about the database: it is looked up before
  // the block is built.
  container->SetAdDatabase(QStringLiteral("VeloraDB:nowhere"));
  EXPECT_EQ(Failure([&] { UpdateAdvertising(instance, hour, nullptr, nullptr); }),
            QStringLiteral("Unknown database: VeloraDB:nowhere"));

  // A database of another kind cannot schedule advertising.
  auto other = CreateObject<TOtherKindDatabase>(instance);
  // Being in the list, this database is found by its ID, so the run gets as far as the check of
  // its type.
  databases->Add(other);
  container->SetAdDatabase(other->GetUniqueID());
  EXPECT_EQ(Failure([&] { UpdateAdvertising(instance, hour, nullptr, nullptr); }),
            QStringLiteral("Invalid database type"));

  container->SetAdDatabase({});
  // This case comes last because it empties the list the earlier ones need.
  databases->Clear();
  EXPECT_EQ(Failure([&] { UpdateAdvertising(instance, hour, nullptr, nullptr); }),
            QStringLiteral("No database found"));
}

TEST_P(DBAdUpdate, RefusesBlocksWithErrorsWhenTheDatabaseSaysSo) {
  Configure(1);
  Ref<IPlaylist> block;
  Scheduler()->GetAdBlock(1, block, slot);
  Ref<IPlaylist> hour = HourWith(block);
  auto spot = Campaign();
  Book(Spot(QStringLiteral("NoFile")), {spot.get()});  // its file does not exist
  db->SetOptions(db->GetOptions() + TDBOptions{dboUpdateAdvertisingRefuseOnError});
  TAdvertisingUpdate refused = UpdateAdvertising(instance, hour, nullptr, nullptr);
  EXPECT_EQ(refused.Inspected, 1);
  // A refused container counts as inspected but not as changed, and it keeps its old, empty
  // content.
  EXPECT_EQ(refused.Changed, 0);
  EXPECT_EQ(Container(block)->GetPlaylist()->GetCount(), 0);
  // The refusal is the last message, after at least one about the error itself.
  ASSERT_GE(refused.Messages->GetCount(), 2);
  EXPECT_EQ(refused.Messages->GetItem(refused.Messages->GetCount() - 1),
            FormatDateTimeEx(QStringLiteral("ttttt"), slot) +
                QStringLiteral(", block 1 has errors, refusing to update"));

  db->SetOptions(db->GetOptions() - TDBOptions{dboUpdateAdvertisingRefuseOnError});
  // Without the option the same missing file no longer prevents the refill.
  EXPECT_EQ(UpdateAdvertising(instance, hour, nullptr, nullptr).Changed, 1);
}

// The hour as the database playlist action loads it, in an instance with the advertising module.
class DBAdLoadAction : public DBAdUpdate {
 protected:
  DBAdLoadAction() {
    // The base constructor has already started an instance without the advertising module. It is
    // finalized before being replaced, and the base destructor then finalizes the new one. SetUp
    // runs after this, so the connection is made on the new instance.
    instance->Finalize();
    static const TModuleClassList classes{&TCoreModule::ModuleClass(),
                                          &TDBAdvertisingModule::ModuleClass()};
    instance = TInstanceData::Create(moduleRoot.path(), kAllInstanceConfigParts, {}, {}, &classes);
    instance->Initialize();
  }
  // The stored hour of the slot, loaded by the action with these options.
  Ref<IPlaylist> Load(TPlaylistActionOptions iOptions) {
    auto action = CreateObject<TDatabaseLoadPlaylistAction>(instance);
    action->SetDatabaseID(db->GetUniqueID());
    action->SetPlaylistOptions(iOptions);
    // Half past the slot's hour: seconds of drift while the test runs stay inside it.
    const auto offset =
        int(std::llround((slot + 0.5 / 24 - dynamic_cast<IInstanceServices&>(*instance).FakeNow()) *
                         kSecondsPerDay));
    // The action takes its time as seconds from the instance's clock. Were that clock at 12:00 on
    // the slot's day, 10:30 would be an offset of -5400.
    return action->GetDatabasePlaylist(offset);
  }
  // The advertising container after the song.
  static Ref<IAdContainerPlaylistItem> AdOf(const Ref<IPlaylist>& iHour) {
    EXPECT_EQ(iHour->GetCount(), 2);
    return std::dynamic_pointer_cast<IAdContainerPlaylistItem>(
        iHour->GetItem(iHour->GetCount() - 1));
  }
  QTemporaryDir moduleRoot;
};

TEST_P(DBAdLoadAction, TheLoadedHourGetsTheCurrentBookings) {
  Configure(2);
  Ref<IPlaylist> block;
  Scheduler()->GetAdBlock(1, block, slot);
  // The hour is stored before the spot is booked, so its container is empty in the database.
  db->SavePlaylist(slot, 0, HourWith(block));
  auto spot = Campaign();
  Book(Spot(QStringLiteral("Booked")), {spot.get()});

  Ref<IPlaylist> hour = Load({paoUpdateAdvertising});
  ASSERT_EQ(hour->GetCount(), 2);
  EXPECT_EQ(Titles(AdOf(hour)->GetPlaylist()), QStringList{"Booked"});
  // Without saving, the stored hour stays as it was.
  EXPECT_EQ(AdOf(Load({}))->GetPlaylist()->GetCount(), 0);
  // Only with the second option is the refilled hour written back, which the plain load after it
  // shows.
  Load({paoUpdateAdvertising, paoUpdateAdvertisingSave});
  EXPECT_EQ(Titles(AdOf(Load({}))->GetPlaylist()), QStringList{"Booked"});

  // A block the configuration no longer has: the hour loads as stored.
  Configure(0);
  // Called directly, UpdateAdvertising throws for an undefined block; the action still has to
  // answer the hour.
  hour = Load({paoUpdateAdvertising});
  ASSERT_EQ(hour->GetCount(), 2);
  EXPECT_EQ(Titles(AdOf(hour)->GetPlaylist()), QStringList{"Booked"});
}

// An instantiation covers only the fixture it names, so the derived fixtures need their own or
// their tests would not run.
INSTANTIATE_TEST_SUITE_P(Dialects, DBAdScheduler, ::testing::ValuesIn(kTestDialects),
                         DialectCaseName);
INSTANTIATE_TEST_SUITE_P(Dialects, DBAdUpdate, ::testing::ValuesIn(kTestDialects), DialectCaseName);

INSTANTIATE_TEST_SUITE_P(Dialects, DBAdLoadAction, ::testing::ValuesIn(kTestDialects),
                         DialectCaseName);

}  // namespace
}  // namespace velora
