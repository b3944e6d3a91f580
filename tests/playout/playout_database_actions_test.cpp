// The database playlist actions on the playout instance's own playback controls, with a test
// database that returns a prepared playlist per hour slot, in Berlin's zone (the corrected clock
// set by the time correction; every time compared lies at least 30 s from the next hour).
#include "model/database_actions.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <map>
#include <mutex>

#include "application/app_test_support.h"
#include "application/database_list.h"
#include "model/simple_items.h"
#include "playout_action_test_support.h"

using namespace velora;
using namespace velora::test;

namespace {

// Throws when the encoder rejects the date, so a mistyped case fails at once instead of being
// compared as day zero. Milliseconds are fixed at 0.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  TDateTime value = 0;
  if (!TryEncodeDateTime(y, mo, d, h, mi, s, 0, value)) throw std::runtime_error("bad date");
  return value;
}

// Slots are handled as text cut to the minute, both as the key of the prepared hours and in the
// recorded requests, so neither use needs two date values to be exactly equal.
QString SlotText(TDateTime slot) { return FormatDateTimeEx(QStringLiteral("yyyy-mm-dd hh:nn"), slot); }

// One entry of a prepared hour playlist: a dummy item (or an error item standing for one the
// scheduler could not make) with a title and a length.
struct THourEntry {
  QString title;
  // In seconds: an entry written as {"Hour A"} lasts one minute.
  TTimeValue duration = 60;
  bool error = false;
};

// A music database for the tests: the playlists of the hour slots it was given (an empty one for
// any other slot), and the slots it was asked for.
class TTestHourDatabase final : public TConfigObject, public virtual IDatabase {
public:
  explicit TTestHourDatabase(Ref<IInstanceData> instance) : TConfigObject(std::move(instance)) {
    fChangeMessage = kDatabaseChangeMessage;
  }
  // The call belongs in this destructor: once its body ends, mutex_, hours_ and requests_ are
  // destroyed and virtual calls no longer reach this class.
  ~TTestHourDatabase() override { StopBeforeDestruction(); }

  // The class ID is the name that the Type line of a database's configuration carries. The static
  // is built on the first call and shared afterwards.
  static const TClassInfo& ClassInfo() {
    static const TClassInfo info = TClassInfo::Make<TTestHourDatabase>(
        {ClassIDAttribute("TestHourDatabase"), ClassDescriptionAttribute("Test hour database")});
    return info;
  }
  // The two fields declared here match the UniqueID and Name lines the tests configure; the table
  // of TConfigObject is passed in as the parent.
  static const TPersistentClass& PersistentClass() {
    static const TPersistentClass cls = TPersistentClass::Declare<TTestHourDatabase>(
        &TConfigObject::PersistentClass(), [](TFieldTable<TTestHourDatabase>& f) {
          f.String(QStringLiteral("UniqueID"), &TTestHourDatabase::fUniqueID);
          f.String(QStringLiteral("Name"), &TTestHourDatabase::fName);
        });
    return cls;
  }
  const TPersistentClass& GetPersistentClass() const override { return PersistentClass(); }
  QString GetObjectClassID() const override { return ClassInfo().GetClassID(); }
  QString GetUniqueID() override { return GetLocked(fUniqueID); }
  QString GetCaption() override { return GetLocked(fName); }
  // Nothing to open or close, as the hours are held in memory.
  void SetActiveSync() override {}

  // Builds a new playlist on each call, so an action may keep or change what it gets without
  // altering the prepared hour. The lock covers recording and lookup together.
  Ref<IPlaylist> GetPlaylist(TDateTime iSlot, int iSubPlaylist) override {
    std::lock_guard lock(mutex_);
    // Recorded before the lookup, so a request for an unprepared hour counts too. Sub-playlist 2
    // of the ten o'clock slot reads "2024-03-04 10:00/2".
    requests_ << QStringLiteral("%1/%2").arg(SlotText(iSlot)).arg(iSubPlaylist);
    Ref<IPlaylist> playlist = CreateObject<TPlaylist>(GetInstance());
    // For an unknown slot operator[] adds an empty vector, so the loop does nothing and the caller
    // gets an empty playlist, not null.
    for (const THourEntry& entry : hours_[SlotText(iSlot)]) {
      // Both branches are converted to the interface by hand, because the conditional operator
      // finds no common type for references to two different item classes.
      Ref<IPlaylistItem> item = entry.error ? Ref<IPlaylistItem>(CreateObject<TErrorPlaylistItem>(GetInstance()))
                                            : Ref<IPlaylistItem>(CreateObject<TDummyPlaylistItem>(GetInstance()));
      item->SetTitle(entry.title);
      item->SetDuration(entry.duration);
      playlist->Add(item);
    }
    return playlist;
  }

  // Replaces what was prepared for that slot. Pass the exact start of the hour: the lookup is by
  // equal text, so an entry set for 10:05 would not be found by a request for 10:00.
  void SetHour(TDateTime slot, std::vector<THourEntry> entries) {
    std::lock_guard lock(mutex_);
    hours_[SlotText(slot)] = std::move(entries);
  }
  // Returns a copy taken under the lock, so the caller's list does not grow with later requests.
  QStringList Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

private:
  QString fUniqueID, fName;
  // Guards hours_ and requests_, which the test body and an executing action both reach. fUniqueID
  // and fName are read through GetLocked instead.
  std::mutex mutex_;
  std::map<QString, std::vector<THourEntry>> hours_;
  QStringList requests_;
};

// The playout, with two playlists, is already started when SetUp runs, since the member's
// constructor does it. A test fills the database list first, because Database() looks things up
// there, then sets the clock and the hours, and executes an action last.
class PlayoutDatabaseActionsTest : public ::testing::Test {
protected:
  PlayoutDatabaseActionsTest() : zone_("Europe/Berlin") {}
  // Makes the class ID known to the factory before a test names it in a Type line.
  void SetUp() override {
    // The core module has registered the action kinds.
    Instance().GetFactory()->RegisterClass(QString::fromLatin1(IDatabase::IID), CreateAdapter<TTestHourDatabase>(), 0);
  }
  // Runs before the members are destroyed, so the list lets go of the test databases while the
  // instance is still whole.
  void TearDown() override { Instance().GetDatabases()->SetConfig(ConfigEntries({})); }
  TInstanceData& Instance() { return *fixture_.env.instance; }

  // The databases of the instance, each given as its configuration lines.
  void SetDatabases(std::initializer_list<QStringList> entries) {
    Instance().GetDatabases()->SetConfig(ConfigEntries(entries));
  }
  // The index counts the configured entries, disabled ones included. A database of another class
  // makes the cast throw std::bad_cast. The reference owns nothing, so fetch it again after
  // SetDatabases.
  TTestHourDatabase& Database(int index) {
    return dynamic_cast<TTestHourDatabase&>(*Instance().GetDatabases()->GetItem(index));
  }
  // The corrected clock reads `now` (for the next few seconds).
  void SetNow(TDateTime now) { Instance().SetTimeCorrection(now - LocalNow()); }

  template <class T>
  Ref<T> NewAction(TPlaylistActionOptions options = {}) {
    auto action = fixture_.NewAction<T>();
    action->SetPlaylistOptions(options);
    return action;
  }
  TPlaybackControl& Control(int index = 0) { return *fixture_.Control(index); }
  static QStringList Titles(IPlaylist& playlist) {
    QStringList titles;
    for (int i = 0; i < playlist.GetCount(); ++i) titles << playlist.GetItem(i)->GetTitle();
    return titles;
  }
  // The marker text keeps a run without an exception apart from one whose exception has an empty
  // message, which ErrorOf in the support header does not.
  static QString FailureOf(const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      return ErrorText(e);
    }
    return QStringLiteral("(no failure)");
  }

  // Must stay ahead of fixture_: members are built in this order and destroyed in reverse, so the
  // zone is set before the playout starts and lasts until it is gone.
  ScopedTimeZone zone_;
  TActionPlayout fixture_;
};

// From 09:59:30 an offset of 60, whether the action's or the run's, leads into the 10:00 slot, and
// the next option then moves one slot further to 11:00. On the day of the spring change there is
// no 02:00 slot, so stepping on from the 01:00 hour must give 03:00.
TEST_F(PlayoutDatabaseActionsTest, TheHourSlotFollowsTheOffsetTheNextOptionAndTheClockChange) {
  SetDatabases({{"Type=TestHourDatabase", "UniqueID=music", "Name=Music"}});
  struct Case {
    const char* name;
    TDateTime now;
    int ownOffset;
    int runOffset;
    bool next;
    const char* slot;
  };
  // 31 March 2024: Berlin's clocks go from 02:00 straight to 03:00.
  const Case cases[] = {
      {"the current hour", At(2024, 3, 4, 9, 59, 30), 0, 0, false, "2024-03-04 09:00/0"},
      {"the action's offset reaches the next hour", At(2024, 3, 4, 9, 59, 30), 60, 0, false, "2024-03-04 10:00/0"},
      {"so does the run's offset", At(2024, 3, 4, 9, 59, 30), 0, 60, false, "2024-03-04 10:00/0"},
      {"the next playlist after the offset", At(2024, 3, 4, 9, 59, 30), 60, 0, true, "2024-03-04 11:00/0"},
      {"the next playlist across midnight", At(2024, 3, 4, 23, 10), 0, 0, true, "2024-03-05 00:00/0"},
      {"the skipped hour loads the one after it", At(2024, 3, 31, 1, 59, 30), 60, 0, false, "2024-03-31 03:00/0"},
      {"the next playlist skips the missing hour", At(2024, 3, 31, 1, 30), 0, 0, true, "2024-03-31 03:00/0"},
      {"the repeated hour in autumn is a slot of its own", At(2024, 10, 27, 1, 59, 30), 60, 0, false,
       "2024-10-27 02:00/0"},
  };
  // The database keeps its requests from case to case, so the expected size grows by one each
  // time. An action that asked twice, or not at all, fails the size check.
  int requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetNow(c.now);
    // A new action for each case, so no offset or option carries over from the one before.
    auto action = NewAction<TDatabaseLoadPlaylistAction>(c.next ? TPlaylistActionOptions{paoNextPlaylist}
                                                                : TPlaylistActionOptions{});
    action->SetTimeOffset(c.ownOffset);
    action->Execute(0, c.runOffset);
    const QStringList asked = Database(0).Requests();
    // Has to be fatal, because last() must not be called on an empty list.
    ASSERT_EQ(asked.size(), ++requests);
    EXPECT_EQ(asked.last().toStdString(), c.slot);
  }
}

// Each case on a playout of its own.
TEST(PlayoutDatabaseActions, TheKindsPutTheHourIntoThePlaybackControl) {
  // Declared ahead of the loop, so the zone is set before each playout starts and stays until the
  // last one is gone.
  ScopedTimeZone zone("Europe/Berlin");
  const TDateTime slot = At(2024, 3, 4, 10);
  struct Case {
    const char* name;
    QString classID;
    // Written as {kind, played}: {TScene::Stopped, 1} marks the first item as played and leaves
    // automation stopped.
    TScene scene;
    QStringList titles;
    TAsked asked;
  };
  // The control holds "Played" (history), "Next" and "Later"; its next index is 1.
  const Case cases[] = {
      {"load", "DatabaseLoadPlaylist", {TScene::Stopped, 1}, {"Hour A", "Hour B"}, TAsked::Nothing},
      {"load and play while stopped", "DatabaseLoadAndPlayPlaylist", {TScene::Stopped, 1}, {"Hour A", "Hour B"},
       TAsked::Play},
      {"load and play while playing", "DatabaseLoadAndPlayPlaylist", {TScene::PlayingUnlisted, 1},
       {"Hour A", "Hour B"}, TAsked::Next},
      {"insert at the next index", "DatabaseInsertPlaylist", {TScene::Stopped, 1},
       {"Played", "Hour A", "Hour B", "Next", "Later"}, TAsked::Nothing},
      {"insert and play while playing", "DatabaseInsertAndPlayPlaylist", {TScene::PlayingUnlisted, 1},
       {"Played", "Hour A", "Hour B", "Next", "Later"}, TAsked::Next},
      {"insert and play while stopped", "DatabaseInsertAndPlayPlaylist", {TScene::Stopped, 1},
       {"Played", "Hour A", "Hour B", "Next", "Later"}, TAsked::Play},
      {"append", "DatabaseAppendPlaylist", {TScene::Stopped, 1}, {"Played", "Next", "Later", "Hour A", "Hour B"},
       TAsked::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TActionPlayout f;
    f.Factory().RegisterClass(QString::fromLatin1(IDatabase::IID), CreateAdapter<TTestHourDatabase>(), 0);
    f.env.instance->GetDatabases()->SetConfig(ConfigEntries({{"Type=TestHourDatabase", "UniqueID=music", "Name=Music"}}));
    // The clock reads 10:02, two minutes into the slot, so the current hour is the prepared one
    // and the actions need no option or offset.
    f.env.instance->SetTimeCorrection(slot + TimeValueToDateTime(120) - LocalNow());
    dynamic_cast<TTestHourDatabase&>(*f.env.instance->GetDatabases()->GetItem(0)).SetHour(slot, {{"Hour A"}, {"Hour B"}});
    // The second playlist is the target, so an action that fell back to the default one would show
    // in playlist 0, which is checked below.
    Ref<TPlaybackControl> control = f.Control(1);
    // The items have to be listed before Enter, which marks the topmost one as played.
    f.AddDummies(control, {QStringLiteral("Played"), QStringLiteral("Next"), QStringLiteral("Later")});
    f.Enter(control, c.scene);
    // The expected titles of the insert kinds rest on this index: the hour goes in behind "Played"
    // and ahead of "Next".
    ASSERT_EQ(control->GetNextIndex(), 1);
    auto action = f.NewKind(c.classID);
    ASSERT_TRUE(action);
    // Run judges by the players. In the playing scene the unlisted ramp is sounding beforehand;
    // once it is being faded it no longer counts as playing at full level, which gives "next". In
    // the stopped scene nothing sounds, so a start of automation gives "play".
    EXPECT_EQ(AskedName(f.Run(control, c.scene, [&] { action->Execute(1, 0); })), AskedName(c.asked));
    EXPECT_EQ(TActionPlayout::Titles(control), c.titles);
    EXPECT_EQ(TActionPlayout::Titles(f.Control(0)), QStringList()) << "the default playlist is left alone";
    // There is no TearDown for a plain TEST, so the databases are let go here, before f is
    // destroyed at the end of the pass.
    f.env.instance->GetDatabases()->SetConfig(ConfigEntries({}));
  }
}

// With the player marked as next holding an item outside the list, the control's next index is -1.
// The insert must treat that as position 0, so "Hour A" lands above "Old".
TEST_F(PlayoutDatabaseActionsTest, ANegativeNextIndexInsertsAtTheTop) {
  SetDatabases({{"Type=TestHourDatabase", "UniqueID=music", "Name=Music"}});
  const TDateTime slot = At(2024, 3, 4, 10);
  SetNow(slot);
  Database(0).SetHour(slot, {{"Hour A"}});
  Ref<TPlaybackControl> control = fixture_.Control(0);
  fixture_.AddDummies(control, {QStringLiteral("Old")});
  const TScene scene{TScene::UnlistedNext};
  fixture_.Enter(control, scene);
  // The action runs inside the bracket that Run holds, where the mark on the unlisted item stays
  // put. Outside it an evaluation could move the mark back to "Old".
  fixture_.Run(control, scene, [&] { NewAction<TDatabaseInsertPlaylistAction>()->Execute(0, 0); });
  EXPECT_EQ(Titles(Control()), (QStringList{"Hour A", "Old"}));
}

TEST_F(PlayoutDatabaseActionsTest, TheDatabaseIsFoundByItsIDOrAsTheFirstEnabledOne) {
  SetDatabases({{"Type=TestHourDatabase", "UniqueID=off", "Name=Off", "Enabled=off"},
                {"Type=TestHourDatabase", "UniqueID=music", "Name=Music"},
                {"Type=TestHourDatabase", "UniqueID=ads", "Name=Ads"}});
  SetNow(At(2024, 3, 4, 10));
  auto action = NewAction<TDatabaseLoadPlaylistAction>();
  action->Execute(0, 0);
  EXPECT_EQ(Database(1).Requests().size(), 1) << "the first enabled database";
  // The same action goes on, now with an ID, which decides regardless of the order in the list:
  // "ads" is the third entry.
  action->SetDatabaseID(QStringLiteral("ads"));
  action->SetSubPlaylist(2);
  action->Execute(0, 0);
  EXPECT_EQ(Database(2).Requests(), QStringList{"2024-03-04 10:00/2"});
  EXPECT_EQ(Database(0).Requests().size(), 0);

  action->SetDatabaseID(QStringLiteral("Ads"));  // unique IDs match exactly
  EXPECT_EQ(FailureOf([&] { action->Execute(0, 0); }), QStringLiteral("Unknown database: Ads"));
  // The one database left is disabled, so with the ID cleared there is nothing to choose.
  SetDatabases({{"Type=TestHourDatabase", "UniqueID=off", "Name=Off", "Enabled=off"}});
  action->SetDatabaseID(QString());
  EXPECT_EQ(FailureOf([&] { action->Execute(0, 0); }), QStringLiteral("No active database connection found."));
}

// No hour is prepared, so the database answers with a playlist without items. Inserting that
// changes nothing and raises nothing; with paoErrorIfEmpty the same answer is an error.
TEST_F(PlayoutDatabaseActionsTest, AnEmptyHourFailsOnlyWhenAskedTo) {
  SetDatabases({{"Type=TestHourDatabase", "UniqueID=music", "Name=Music"}});
  SetNow(At(2024, 3, 4, 10, 5));
  auto item = CreateObject<TDummyPlaylistItem>(fixture_.env.instance);
  item->SetTitle(QStringLiteral("Old"));
  Control().Add(item);

  NewAction<TDatabaseInsertPlaylistAction>()->Execute(0, 0);
  EXPECT_EQ(Titles(Control()), QStringList{"Old"}) << "nothing inserted";
  // A load would replace the list, so the check for emptiness must come before the old items are
  // removed. With paoFixedTime set as well, there is no first item to put a time on, and the
  // reported error is still the empty playlist.
  auto strict = NewAction<TDatabaseLoadPlaylistAction>({paoErrorIfEmpty, paoFixedTime});
  EXPECT_EQ(FailureOf([&] { strict->Execute(0, 0); }), QStringLiteral("The retrieved database playlist is empty."));
  EXPECT_EQ(Titles(Control()), QStringList{"Old"}) << "the playing list stays as it was";
}

TEST_F(PlayoutDatabaseActionsTest, AFixedTimeGoesOnTheFirstItemOrOnATopOfTheHourDummy) {
  SetDatabases({{"Type=TestHourDatabase", "UniqueID=music", "Name=Music"}});
  const TDateTime slot = At(2024, 3, 4, 10);
  // At 09:59:30 the current hour is 09:00, so paoNextPlaylist, set in each case, is what leads to
  // the prepared 10:00 slot.
  SetNow(slot - TimeValueToDateTime(30));
  Database(0).SetHour(slot, {{"Opener"}, {"Song"}});
  struct Case {
    const char* name;
    TPlaylistActionOptions options;
    QStringList titles;
    TTiming timing;
  };
  const Case cases[] = {
      {"hard on the first item", {paoNextPlaylist, paoFixedTime}, {"Opener", "Song"}, timHard},
      {"soft on the first item", {paoNextPlaylist, paoFixedTime, paoSoftFixedTime}, {"Opener", "Song"}, timSoft},
      {"hard on a dummy", {paoNextPlaylist, paoFixedTime, paoFixedTimeDummy}, {"Top of the hour", "Opener", "Song"},
       timHard},
      {"soft on a dummy", {paoNextPlaylist, paoFixedTime, paoFixedTimeDummy, paoSoftFixedTime},
       {"Top of the hour", "Opener", "Song"}, timSoft},
      {"a dummy without a fixed time is not made", {paoNextPlaylist, paoFixedTimeDummy}, {"Opener", "Song"}, timNormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading replaces the list, so the cases can follow each other on one control.
    NewAction<TDatabaseLoadPlaylistAction>(c.options)->Execute(0, 0);
    ASSERT_EQ(Titles(Control()), c.titles);
    Ref<IPlaylistItem> first = Control().GetItem(0);
    EXPECT_EQ(first->GetTiming(), c.timing);
    if (c.timing != timNormal) {
      EXPECT_EQ(FormatDateTimeEx(QStringLiteral("hh:nn:ss"), first->GetFixTime()), QStringLiteral("10:00:00"));
      // A time of day is a fraction of a day: 10:00 is 10/24, about 0.42. A value with the date in
      // it would count whole days and be far above 1.
      EXPECT_LT(first->GetFixTime(), 1.0) << "a time of day";
    }
    // The timing must stop at the first entry. Index 1 is "Song", or "Opener" where a dummy was
    // put on top.
    EXPECT_EQ(Control().GetItem(1)->GetTiming(), timNormal);
  }
  // Written after the start and used by the very next run, so the title must not be remembered
  // from the start or from the runs above.
  Instance().GetConfig()->WriteString(QStringLiteral("Velora"), QStringLiteral("Options"),
                                              QStringLiteral("FixTimeDummyTitle"), QStringLiteral("Stundenbeginn"));
  NewAction<TDatabaseLoadPlaylistAction>({paoNextPlaylist, paoFixedTime, paoFixedTimeDummy})->Execute(0, 0);
  EXPECT_EQ(Titles(Control()), (QStringList{"Stundenbeginn", "Opener", "Song"}));
}

// At 10:20 the third item is on, from 10:19 to 10:25, so the two before it are skipped and it
// stays normal itself. At 10:05 the first item is still running until 10:10, so none is skipped.
TEST_F(PlayoutDatabaseActionsTest, SkippingToTheCurrentTimeKeepsTheItemThatShouldBePlaying) {
  SetDatabases({{"Type=TestHourDatabase", "UniqueID=music", "Name=Music"}});
  const TDateTime slot = At(2024, 3, 4, 10);
  // Starts 10:00, 10:10, 10:19 and 10:25.
  Database(0).SetHour(slot, {{"A", 600}, {"B", 540}, {"C", 360}, {"D", 600}});
  struct Case {
    const char* name;
    TDateTime now;
    std::vector<TPlaylistItemState> states;
  };
  const Case cases[] = {
      {"at 10:20", At(2024, 3, 4, 10, 20), {pisSkipped, pisSkipped, pisNormal, pisNormal}},
      {"at 10:05 nothing has passed", At(2024, 3, 4, 10, 5), {pisNormal, pisNormal, pisNormal, pisNormal}},
      {"after the last start nothing is left to find", At(2024, 3, 4, 10, 30),
       {pisNormal, pisNormal, pisNormal, pisNormal}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetNow(c.now);
    // Each case loads the hour anew, so items skipped in the first case must come back as normal
    // in the second.
    NewAction<TDatabaseLoadPlaylistAction>({paoSkipToCurrentTime})->Execute(0, 0);
    ASSERT_EQ(Titles(Control()), (QStringList{"A", "B", "C", "D"}));
    std::vector<TPlaylistItemState> states;
    for (int i = 0; i < Control().GetCount(); ++i) states.push_back(Control().GetMetadata(i)->GetState());
    EXPECT_EQ(states, c.states);
  }
}

TEST_F(PlayoutDatabaseActionsTest, PostprocessingAndAdvertisingFailuresAreLoggedAndFailOnlyWhenAsked) {
  SetDatabases({{"Type=TestHourDatabase", "UniqueID=music", "Name=Music"}});
  const TDateTime slot = At(2024, 3, 4, 10);
  SetNow(slot);
  Database(0).SetHour(slot, {{"Song"}});
  // No scripting and no music database module are loaded here.
  auto lenient = NewAction<TDatabaseLoadPlaylistAction>({paoUpdateAdvertising, paoUpdateAdvertisingSave});
  lenient->SetPostprocessingScript(QStringLiteral("/studio/scripts/hour.vsc"));
  lenient->Execute(0, 0);
  EXPECT_EQ(Titles(Control()), QStringList{"Song"});
  const QStringList lines = fixture_.env.LogLines();
  EXPECT_TRUE(lines.contains(QStringLiteral("Error updating advertising: Module not found"))) << lines.join('\n').toStdString();
  // contains() compares whole entries, so the advertising line above cannot satisfy this check.
  // The script's failure is logged as the bare message.
  EXPECT_TRUE(lines.contains(QStringLiteral("Module not found"))) << lines.join('\n').toStdString();

  // Emptied so that the count of 0 at the end proves that the failed load put nothing in; "Song"
  // from the first run would hide it.
  Control().Clear();
  auto strict = NewAction<TDatabaseLoadPlaylistAction>({paoErrorIfPostprocessingFails});
  strict->SetPostprocessingScript(QStringLiteral("/studio/scripts/hour.vsc"));
  EXPECT_EQ(FailureOf([&] { strict->Execute(0, 0); }), QStringLiteral("Module not found"));
  EXPECT_EQ(Control().GetCount(), 0);
}

TEST_F(PlayoutDatabaseActionsTest, ErrorItemsAreReportedToTheSystemLogWhenAsked) {
  SetDatabases({{"Type=TestHourDatabase", "UniqueID=music", "Name=Music"}});
  const TDateTime slot = At(2024, 3, 4, 10);
  SetNow(slot);
  Database(0).SetHour(slot, {{"Song"}, {"Missing song", 60, true}, {"Missing jingle", 60, true}});
  // This run has to come first, because the log keeps its lines: after the second run the warning
  // would be there for both checks.
  NewAction<TDatabaseLoadPlaylistAction>()->Execute(0, 0);
  EXPECT_EQ(fixture_.env.LogLines().filter(QRegularExpression(QStringLiteral("^Playlist has"))), QStringList());
  NewAction<TDatabaseLoadPlaylistAction>({paoSystemLogWarnings})->Execute(0, 0);
  // Two error items give one line with their number, not a line for each.
  EXPECT_EQ(fixture_.env.LogLines().filter(QRegularExpression(QStringLiteral("^Playlist has"))), QStringList{"Playlist has 2 errors"});
  EXPECT_EQ(Control().GetCount(), 3) << "the playlist is still loaded";
}

}  // namespace
